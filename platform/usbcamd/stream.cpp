/*
 * Runs one video stream of a camera: control requests pass through the driver under the camera's
 * requestMutex_, while frames are read and converted on a thread of their own. A control call
 * builds a request block, sendControl offers it to the driver's hook, and handleControl answers
 * when the hook does not. Entering KSSTATE_RUN starts pump(), which reads raw frames and has the
 * driver convert each into the oldest queued FrameRead. frameMutex_ guards that queue, the
 * counters and the read statuses. Where both mutexes are held, requestMutex_ is taken first.
 */
#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "platform/kernel/log.h"
#include "platform/ks/ksmedia.h"
#include "platform/usbcamd/library_state.h"
#include "platform/usbcamd/stream_class.h"

namespace zelcam::usbcamd {

namespace {

// The stream properties the library answers itself, whatever the driver
// declared for the stream.
const KSPROPERTY_ITEM kConnectionItems[] = {
    { KSPROPERTY_CONNECTION_ALLOCATORFRAMING, TRUE, sizeof(KSPROPERTY), sizeof(KSALLOCATOR_FRAMING), FALSE, nullptr,
        0, nullptr, nullptr, sizeof(KSALLOCATOR_FRAMING) },
};
// The minimum input is the whole structure, not just a KSPROPERTY, since the caller passes the
// same structure, which begins with that header, as request and as result.
const KSPROPERTY_ITEM kDroppedFramesItems[] = {
    { KSPROPERTY_DROPPEDFRAMES_CURRENT, TRUE, sizeof(KSPROPERTY_DROPPEDFRAMES_CURRENT_S),
        sizeof(KSPROPERTY_DROPPEDFRAMES_CURRENT_S), FALSE, nullptr, 0, nullptr, nullptr, 0 },
};
// streamProperty passes the number of sets as a literal 2, so adding a set here means raising that
// number too.
const KSPROPERTY_SET kStreamPropertySets[] = {
    { &KSPROPSETID_Connection, 1, kConnectionItems, 0, nullptr },
    { &PROPSETID_VIDCAP_DROPPEDFRAMES, 1, kDroppedFramesItems, 0, nullptr },
};

// Waits while a transport reports a passing error, so a failing camera does
// not spin the streaming thread.
constexpr auto kErrorBackoff = std::chrono::milliseconds(20);

} // namespace

// The driver is given the address of object_ with stream requests, so a Stream has to stay at one
// place in memory. open_ is still false here, and setState refuses until it has been set.
Stream::Stream(std::shared_ptr<Camera> camera, ULONG number)
    : camera_(std::move(camera))
    , number_(number)
{
    object_.SizeOfThisPacket = sizeof(object_);
    object_.StreamNumber = number;
    object_.HwDeviceExtension = camera_->context_.get();
}

// Stops before closing, so the pump thread has been joined and the bandwidth returned by the time
// the driver gets SRB_CLOSE_STREAM. changeState is called directly, which means the driver's hook
// is not asked about this stop. A stream that was never opened only gives up its slot in
// openStreams_.
Stream::~Stream()
{
    std::lock_guard lock(camera_->requestMutex_);
    if (open_) {
        changeState(KSSTATE_STOP);
        HW_STREAM_REQUEST_BLOCK srb {};
        srb.Command = SRB_CLOSE_STREAM;
        srb.StreamObject = &object_;
        camera_->sendDevice(srb);
        open_ = false;
    }
    camera_->openStreams_[number_] = nullptr;
}

KSSTATE Stream::state() const
{
    return state_.load();
}

std::vector<uint8_t> Stream::format() const
{
    std::lock_guard lock(camera_->requestMutex_);
    return format_;
}

// Copies as many bytes as FormatSize says, so that field must not exceed the memory behind the
// pointer.
void Stream::storeFormat(const KSDATAFORMAT* format)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(format);
    format_.assign(bytes, bytes + format->FormatSize);
}

// Offers the request to the driver's hook first. A hook that sets completed replaces the default
// handling entirely, and its srb.Status is the result; it must also have finished the request
// before returning, because the completion record lives on this stack frame. Otherwise
// handleControl decides. The caller must hold requestMutex_.
NTSTATUS Stream::sendControl(HW_STREAM_REQUEST_BLOCK& srb)
{
    struct {
        bool done = false;
    } completion;
    srb.SizeOfThisPacket = sizeof(srb);
    srb.StreamObject = &object_;
    srb.HwDeviceExtension = camera_->context_.get();
    srb.ClassReserved = &completion;
    srb.Status = STATUS_SUCCESS;
    BOOLEAN completed = FALSE;
    if (hook_)
        hook_(&srb, camera_->context_.get(), &completed);
    if (completed) {
        srb.ClassReserved = nullptr;
        if (!completion.done)
            ZELCAM_LOG(Class, Error, "the driver kept stream request %u without completing it",
                static_cast<unsigned>(srb.Command));
        return completion.done ? srb.Status : STATUS_UNSUCCESSFUL;
    }
    srb.ClassReserved = nullptr;
    srb.Status = handleControl(srb);
    return srb.Status;
}

NTSTATUS Stream::handleControl(HW_STREAM_REQUEST_BLOCK& srb)
{
    switch (srb.Command) {
    case SRB_SET_STREAM_STATE:
        return changeState(srb.CommandData.StreamState);
    case SRB_GET_STREAM_STATE:
        srb.CommandData.StreamState = state_.load();
        return STATUS_SUCCESS;
    case SRB_PROPOSE_DATA_FORMAT:
        return STATUS_SUCCESS;
    case SRB_SET_DATA_FORMAT:
        if (srb.CommandData.OpenFormat)
            storeFormat(srb.CommandData.OpenFormat);
        return STATUS_SUCCESS;
    // There is no default answer, so getFormat succeeds only if the driver's hook handles the
    // request.
    case SRB_GET_DATA_FORMAT:
        return STATUS_NOT_IMPLEMENTED;
    case SRB_GET_STREAM_PROPERTY: {
        ULONG actual = 0;
        NTSTATUS status = answerStreamProperty(*srb.CommandData.PropertyInfo, &actual);
        srb.ActualBytesTransferred = actual;
        return status;
    }
    default:
        return STATUS_NOT_IMPLEMENTED;
    }
}

NTSTATUS Stream::setState(KSSTATE state)
{
    std::lock_guard lock(camera_->requestMutex_);
    if (!open_)
        return STATUS_INVALID_PARAMETER;
    HW_STREAM_REQUEST_BLOCK srb {};
    srb.Command = SRB_SET_STREAM_STATE;
    srb.CommandData.StreamState = state;
    return sendControl(srb);
}

// Moves one step at a time through the blocks below. From stop to run, the bandwidth block leaves
// the stream paused and the start block then runs it; from run to stop, capture stops first and
// bandwidth is freed second. A target equal to the current state calls no driver function and
// succeeds. The caller must hold requestMutex_.
NTSTATUS Stream::changeState(KSSTATE target)
{
    const Camera& camera = *camera_;
    auto* context = camera_->context_.get();
    DEVICE_OBJECT* bus = &camera_->busDevice_;
    const bool v2 = camera.useVersion2();
    const USBCAMD_DEVICE_DATA2* t2 = camera.table2_;
    const USBCAMD_DEVICE_DATA* t1 = camera.table1_;
    KSSTATE current = state_.load();

    // Down: running → paused → stopped.
    if (current == KSSTATE_RUN && target != KSSTATE_RUN) {
        // The pump has to be joined before capture stops and before rawBuffer_ is released further
        // down, since it calls the driver and reads into that buffer without requestMutex_.
        stopPump();
        NTSTATUS status = v2 ? t2->CamStopCaptureEx(bus, context, number_) : t1->CamStopCapture(bus, context);
        // Stored even if the driver reported a failure, so the way down goes on and a stop still
        // frees the bandwidth.
        state_.store(KSSTATE_PAUSE);
        current = KSSTATE_PAUSE;
        // A driver that could not save its settings on the way down has had
        // the registry say so; anything else is said here.
        if (!NT_SUCCESS(status) && status != STATUS_REGISTRY_IO_FAILED)
            ZELCAM_LOG(Class, Warning, "stopping capture failed with %s", NtStatusName(status));
    }
    if (current != KSSTATE_STOP && target == KSSTATE_STOP) {
        if (v2)
            t2->CamFreeBandwidthEx(bus, context, number_);
        else
            t1->CamFreeBandwidth(bus, context);
        rawBuffer_.clear();
        rawBuffer_.shrink_to_fit();
        rawFrameLength_ = 0;
        // Must come before failReaders. A concurrent queueRead then either sees the stop and
        // refuses, or has already queued its read, which failReaders cancels; in the other order a
        // read could be queued after the sweep and left waiting.
        state_.store(KSSTATE_STOP);
        failReaders(STATUS_CANCELLED);
        return STATUS_SUCCESS;
    }

    // Up: stopped → paused (bandwidth and raw frame size) → running.
    if (current == KSSTATE_STOP && target != KSSTATE_STOP) {
        if (!camera_->isConnected())
            return STATUS_DEVICE_NOT_CONNECTED;
        ULONG rawLength = 0;
        // Built from 64-bit words so that the driver gets 8-byte aligned memory. The size is
        // rounded up: 88 bytes take 11 words, 90 bytes take 12.
        std::vector<uint64_t> formatCopy((format_.size() + 7) / 8, 0);
        std::memcpy(formatCopy.data(), format_.data(), format_.size());
        NTSTATUS status = v2 ? t2->CamAllocateBandwidthEx(bus, context, &rawLength, formatCopy.data(), number_)
                             : t1->CamAllocateBandwidth(bus, context, &rawLength, formatCopy.data());
        if (!NT_SUCCESS(status))
            return status;
        if (rawLength == 0) {
            // Nothing could be read from a pipe without bandwidth.
            if (v2)
                t2->CamFreeBandwidthEx(bus, context, number_);
            else
                t1->CamFreeBandwidth(bus, context);
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        rawFrameLength_ = rawLength;
        rawBuffer_.assign(rawLength, 0);
        // A format too short to hold a whole video header is not an error; the transport is simply
        // not told about the picture.
        if (format_.size() >= sizeof(KS_DATAFORMAT_VIDEOINFOHEADER)) {
            KS_DATAFORMAT_VIDEOINFOHEADER video;
            std::memcpy(&video, format_.data(), sizeof(video));
            const KS_BITMAPINFOHEADER& bitmap = video.VideoInfoHeader.bmiHeader;
            VideoFormatInfo info;
            info.width = static_cast<uint32_t>(std::abs(bitmap.biWidth));
            // A negative height marks a top-down picture, so -480 is reported as 480 rows.
            info.height = static_cast<uint32_t>(std::abs(bitmap.biHeight));
            info.compression = bitmap.biCompression;
            info.bitCount = bitmap.biBitCount;
            info.rawFrameLength = rawLength;
            info.frameInterval = video.VideoInfoHeader.AvgTimePerFrame;
            camera_->transport_->videoFormatSet(info);
        }
        {
            std::lock_guard frames(frameMutex_);
            // Forgets the failure of an earlier run; otherwise queueRead would go on refusing
            // reads with it after the restart.
            streamError_ = STATUS_SUCCESS;
        }
        // A target of run is stored as pause for now, because capture has not started; the next
        // block takes it from there.
        state_.store(target == KSSTATE_ACQUIRE ? KSSTATE_ACQUIRE : KSSTATE_PAUSE);
        current = state_.load();
    }
    if (current != KSSTATE_RUN && target == KSSTATE_RUN) {
        NTSTATUS status = v2 ? t2->CamStartCaptureEx(bus, context, number_) : t1->CamStartCapture(bus, context);
        // A failed start leaves the stream paused with its bandwidth allocated, so the caller can
        // try again or has to stop it to give the bandwidth back.
        if (!NT_SUCCESS(status))
            return status;
        state_.store(KSSTATE_RUN);
        startPump();
        return STATUS_SUCCESS;
    }
    // Moving between acquire and pause changes only the recorded state, as the bandwidth is held
    // in both.
    if (target == KSSTATE_ACQUIRE || target == KSSTATE_PAUSE)
        state_.store(target);
    return STATUS_SUCCESS;
}

// The driver sees an aligned copy, and the default handling stores nothing, so a proposal leaves
// format_ alone. If the hook does not take the request, a format that copyDataFormat accepts is
// accepted here as well.
NTSTATUS Stream::proposeFormat(const void* format, ULONG size)
{
    std::lock_guard lock(camera_->requestMutex_);
    std::vector<uint64_t> copy;
    if (!copyDataFormat(format, size, copy))
        return STATUS_INVALID_PARAMETER;
    HW_STREAM_REQUEST_BLOCK srb {};
    srb.Command = SRB_PROPOSE_DATA_FORMAT;
    srb.CommandData.OpenFormat = reinterpret_cast<KSDATAFORMAT*>(copy.data());
    return sendControl(srb);
}

NTSTATUS Stream::setFormat(const void* format, ULONG size)
{
    std::lock_guard lock(camera_->requestMutex_);
    std::vector<uint64_t> copy;
    if (!copyDataFormat(format, size, copy))
        return STATUS_INVALID_PARAMETER;
    if (state_.load() != KSSTATE_STOP)
        return STATUS_INVALID_PARAMETER; // a running stream keeps its format
    HW_STREAM_REQUEST_BLOCK srb {};
    srb.Command = SRB_SET_DATA_FORMAT;
    srb.CommandData.OpenFormat = reinterpret_cast<KSDATAFORMAT*>(copy.data());
    return sendControl(srb);
}

// The driver writes into a zeroed copy of the caller's size. The count it reports is capped: with
// size 100 and a reported 120, both *actual and the bytes copied are 100. On failure *actual is 0
// and format is left untouched.
NTSTATUS Stream::getFormat(void* format, ULONG size, ULONG* actual)
{
    std::lock_guard lock(camera_->requestMutex_);
    std::vector<uint64_t> copy((size + 7) / 8, 0);
    HW_STREAM_REQUEST_BLOCK srb {};
    srb.Command = SRB_GET_DATA_FORMAT;
    srb.CommandData.OpenFormat = reinterpret_cast<KSDATAFORMAT*>(copy.data());
    NTSTATUS status = sendControl(srb);
    if (actual)
        *actual = NT_SUCCESS(status) ? std::min(srb.ActualBytesTransferred, size) : 0;
    if (NT_SUCCESS(status) && format)
        std::memcpy(format, copy.data(), std::min(srb.ActualBytesTransferred, size));
    return status;
}

// Works on aligned copies of property and data, and writes data back only on success, so a failed
// request leaves the caller's buffer as it was. validateProperty also gets actual, which lets it
// report a size while refusing the request.
NTSTATUS Stream::streamProperty(const void* property, ULONG propertySize, void* data, ULONG dataSize, ULONG* actual)
{
    std::lock_guard lock(camera_->requestMutex_);
    ULONG ignored = 0;
    actual = actual ? actual : &ignored;
    *actual = 0;
    ULONG setIndex = 0;
    NTSTATUS status = camera_->validateProperty(kStreamPropertySets, 2, property, propertySize, dataSize, &setIndex,
        actual);
    if (status != STATUS_SUCCESS)
        return status;
    std::vector<uint64_t> propertyCopy((propertySize + 7) / 8, 0);
    std::memcpy(propertyCopy.data(), property, propertySize);
    std::vector<uint64_t> dataCopy((dataSize + 7) / 8, 0);
    std::memcpy(dataCopy.data(), data, dataSize);
    STREAM_PROPERTY_DESCRIPTOR descriptor {};
    descriptor.Property = reinterpret_cast<const KSPROPERTY*>(propertyCopy.data());
    descriptor.PropertySetID = setIndex;
    descriptor.PropertyInfo = dataCopy.data();
    descriptor.PropertyInputSize = propertySize;
    descriptor.PropertyOutputSize = dataSize;
    HW_STREAM_REQUEST_BLOCK srb {};
    srb.Command = SRB_GET_STREAM_PROPERTY;
    srb.CommandData.PropertyInfo = &descriptor;
    status = sendControl(srb);
    if (NT_SUCCESS(status)) {
        *actual = std::min(srb.ActualBytesTransferred, dataSize);
        std::memcpy(data, dataCopy.data(), *actual);
    }
    return status;
}

// Writes whole result structures without checking the room for them; the minimum data sizes in the
// item tables above must therefore match what is copied here. The framing answer also needs
// format_ to hold at least a KSDATAFORMAT.
NTSTATUS Stream::answerStreamProperty(const STREAM_PROPERTY_DESCRIPTOR& descriptor, ULONG* actual)
{
    KSPROPERTY header = *descriptor.Property;
    if (header.Set == KSPROPSETID_Connection && header.Id == KSPROPERTY_CONNECTION_ALLOCATORFRAMING) {
        KSALLOCATOR_FRAMING framing {};
        framing.PoolType = NonPagedPool;
        framing.Frames = 2;
        KSDATAFORMAT format;
        std::memcpy(&format, format_.data(), sizeof(format));
        framing.FrameSize = format.SampleSize;
        std::memcpy(descriptor.PropertyInfo, &framing, sizeof(framing));
        *actual = sizeof(framing);
        return STATUS_SUCCESS;
    }
    if (header.Set == PROPSETID_VIDCAP_DROPPEDFRAMES && header.Id == KSPROPERTY_DROPPEDFRAMES_CURRENT) {
        KSPROPERTY_DROPPEDFRAMES_CURRENT_S dropped {};
        dropped.Property = header;
        FrameCounters now = counters();
        dropped.PictureNumber = now.pictureNumber;
        dropped.DropCount = now.dropCount;
        dropped.AverageFrameSize = now.averageFrameSize;
        std::memcpy(descriptor.PropertyInfo, &dropped, sizeof(dropped));
        *actual = sizeof(dropped);
        return STATUS_SUCCESS;
    }
    return STATUS_NOT_FOUND;
}

FrameCounters Stream::counters() const
{
    std::lock_guard lock(frameMutex_);
    return counters_;
}

size_t Stream::pendingReads() const
{
    std::lock_guard lock(frameMutex_);
    return pending_.size();
}

// The FrameRead lives on this stack, so it must be out of the queue or completed before returning.
// withdrawRead settles that: true means no frame came in time, while false means the read
// completed, possibly just after the timeout, and its own status is returned.
NTSTATUS Stream::readFrame(void* buffer, ULONG size, ULONG* bytes, std::chrono::milliseconds timeout)
{
    if (bytes)
        *bytes = 0;
    FrameRead read;
    read.buffer = buffer;
    read.size = size;
    NTSTATUS status = queueRead(read);
    if (status != STATUS_PENDING)
        return status;
    {
        std::unique_lock lock(frameMutex_);
        frameDone_.wait_for(lock, timeout, [&] { return read.status != STATUS_PENDING; });
    }
    // Waits for a buffer being filled right now.
    if (withdrawRead(read))
        return STATUS_TIMEOUT;
    if (bytes)
        *bytes = read.bytes;
    return read.status;
}

// The checks and the push happen under one lock, so a stop or a disconnection cannot slip in
// between and miss the read. A stored stream error takes precedence over the cancelled status of a
// stopped stream. A refused read is not queued and carries the same status as the return value.
NTSTATUS Stream::queueRead(FrameRead& read)
{
    read.bytes = 0;
    read.taken = false;
    read.status = STATUS_PENDING;
    if (!read.buffer || read.size == 0)
        read.status = STATUS_INVALID_PARAMETER;
    std::lock_guard lock(frameMutex_);
    if (read.status == STATUS_PENDING && !NT_SUCCESS(streamError_))
        read.status = streamError_;
    else if (read.status == STATUS_PENDING && state_.load() == KSSTATE_STOP)
        read.status = STATUS_CANCELLED;
    if (read.status != STATUS_PENDING)
        return read.status;
    pending_.push_back(&read);
    return STATUS_PENDING;
}

// Compares interrupts_ with its value on entry, so an interruption wakes only the calls already
// waiting; one made earlier is not remembered.
bool Stream::waitRead(FrameRead& read, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(frameMutex_);
    const uint64_t interrupts = interrupts_;
    frameDone_.wait_for(lock, timeout, [&] { return read.status != STATUS_PENDING || interrupts_ != interrupts; });
    return read.status != STATUS_PENDING;
}

// A read being converted is not in pending_, so this waits for taken to clear. The read has then
// either completed, or been put back after a failed conversion and can be erased. Once this
// returns, the pump no longer holds the buffer.
bool Stream::withdrawRead(FrameRead& read)
{
    std::unique_lock lock(frameMutex_);
    frameDone_.wait(lock, [&] { return !read.taken; });
    if (read.status != STATUS_PENDING)
        return false;
    std::erase(pending_, &read);
    read.status = STATUS_CANCELLED;
    return true;
}

void Stream::interruptWaits()
{
    std::lock_guard lock(frameMutex_);
    ++interrupts_;
    frameDone_.notify_all();
}

// A cancellation is not kept as the stream's error, since the stop state already makes queueRead
// refuse. Other failures stay in force until the stream next leaves stop.
void Stream::failReaders(NTSTATUS status)
{
    std::lock_guard lock(frameMutex_);
    if (status != STATUS_CANCELLED)
        streamError_ = status;
    for (FrameRead* request : pending_)
        request->status = status;
    pending_.clear();
    frameDone_.notify_all();
}

// The previous thread must have been joined, because assigning to a joinable std::thread ends the
// process. changeState ensures this by calling stopPump whenever it leaves run.
void Stream::startPump()
{
    stopPump_.store(false);
    pumpThread_ = std::thread([this] { pump(); });
}

// The flag is set before the read is cancelled, so that a pump woken by the cancellation sees it
// and leaves instead of reading again. setState holds requestMutex_ during the join, so work on
// the pump thread must not wait for that mutex.
void Stream::stopPump()
{
    stopPump_.store(true);
    camera_->transport_->cancelRead();
    if (pumpThread_.joinable())
        pumpThread_.join();
}

void Stream::pump()
{
    Camera& camera = *camera_;
    Transport& transport = *camera.transport_;
    auto* context = camera.context_.get();
    DEVICE_OBJECT* bus = &camera.busDevice_;
    const bool v2 = camera.useVersion2();
    const USBCAMD_DEVICE_DATA2* t2 = camera.table2_;
    const USBCAMD_DEVICE_DATA* t1 = camera.table1_;
    std::vector<uint8_t> frameContext(std::max<ULONG>(registration().frameContextSize, 1), 0);
    // One copy serves the whole run, as setFormat refuses a change unless the stream is stopped.
    KSDATAFORMAT format;
    std::memcpy(&format, format_.data(), sizeof(format));

    while (!stopPump_.load()) {
        uint32_t actual = 0;
        NTSTATUS status = transport.readFrame(rawBuffer_.data(), rawFrameLength_, &actual);
        // A stop may have come during the read; its frame is then discarded without being counted.
        if (stopPump_.load())
            break;
        if (status == STATUS_CANCELLED)
            continue;
        // Ends the thread but leaves state_ at run. Queued reads fail now and later ones are
        // refused through streamError_, while the thread itself is joined by the next stopPump.
        if (status == STATUS_DEVICE_NOT_CONNECTED || !transport.isConnected()) {
            camera.markDisconnected();
            failReaders(STATUS_DEVICE_NOT_CONNECTED);
            return;
        }
        if (!NT_SUCCESS(status)) {
            std::lock_guard lock(frameMutex_);
            ++counters_.dropCount;
            std::this_thread::sleep_for(kErrorBackoff);
            continue;
        }

        std::fill(frameContext.begin(), frameContext.end(), 0);
        ULONG frameLength = format.SampleSize;
        if (v2)
            t2->CamNewVideoFrameEx(context, frameContext.data(), number_, &frameLength);
        else if (t1->CamNewVideoFrame)
            t1->CamNewVideoFrame(context, frameContext.data());

        FrameRead* request = nullptr;
        {
            std::lock_guard lock(frameMutex_);
            if (!pending_.empty()) {
                request = pending_.front();
                pending_.pop_front();
                // Out of the queue and marked as taken, the buffer can be filled without holding
                // frameMutex_: failReaders no longer finds it, and withdrawRead waits for it.
                request->taken = true;
            } else {
                // Nobody is waiting for this frame.
                ++counters_.dropCount;
                ++counters_.unbufferedCount;
            }
        }
        if (!request)
            continue;

        // The converter sees only the bytes the camera sent: past them the
        // buffer still holds an older frame, which must never reach a
        // picture. A short frame is the converter's to drop (or, for a
        // compressed one, its whole length).
        const ULONG rawLength = std::min<ULONG>(actual, rawFrameLength_);
        ULONG bytesReturned = 0;
        status = v2 ? t2->CamProcessRawVideoFrameEx(bus, context, frameContext.data(), request->buffer, request->size,
                          rawBuffer_.data(), rawLength, 1, &bytesReturned, actual, number_)
                    : t1->CamProcessRawVideoFrame(bus, context, frameContext.data(), request->buffer, request->size,
                          rawBuffer_.data(), rawLength, 1, &bytesReturned);
        const auto completedAt = std::chrono::steady_clock::now();
        std::lock_guard lock(frameMutex_);
        request->taken = false;
        if (!NT_SUCCESS(status)) {
            // Dropped by the driver: the buffer waits for the next frame.
            ++counters_.dropCount;
            // Goes back to the front to keep the order: with A and B queued, a failed conversion
            // into A leaves A first for the next frame.
            pending_.push_front(request);
            frameDone_.notify_all(); // a withdrawal may wait for it
            continue;
        }
        request->bytes = std::min(bytesReturned, request->size);
        request->completedAt = completedAt;
        request->status = STATUS_SUCCESS;
        ++counters_.pictureNumber;
        bytesDelivered_ += request->bytes;
        // Averages delivered frames only, rounded down: frames of 100, 200 and 301 bytes give 601
        // / 3 = 200. pictureNumber has just been raised, so it is at least 1.
        counters_.averageFrameSize = static_cast<uint32_t>(bytesDelivered_ / counters_.pictureNumber);
        frameDone_.notify_all();
    }
}

} // namespace zelcam::usbcamd
