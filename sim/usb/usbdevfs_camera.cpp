// wintypes.h (through the camera) first: it declares TRUE and FALSE, which
// GLib would define as macros.
#include "sim/usb/usbdevfs_camera.h"

#include <umockdev.h>

#include <sys/ioctl.h>

#include <linux/usbdevice_fs.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace zelcam::sim::usb {

namespace {

// What a usbdevfs of a high-speed host controller offers: one URB per bulk
// transfer of any length, and reaping after an unplug.
constexpr uint32_t kCapabilities =
    USBDEVFS_CAP_BULK_SCATTER_GATHER | USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
constexpr unsigned kUsbSpeedHigh = 3;
constexpr size_t kSetupLength = 8;

// A reap with nothing to take waits this long for a transfer to finish
// before it says so. libusb polls the device node, which umockdev cannot make
// wait for a finished transfer, so without the pause it reaps in a busy loop.
constexpr auto kReapPause = std::chrono::milliseconds(2);

// How a failed vendor request shows on the bus (see FaultPlan): the URB
// status the kernel gives the transfer.
struct FailureErrno {
    NTSTATUS status;
    int error;
};
constexpr FailureErrno kRequestFailures[] = {
    { STATUS_UNSUCCESSFUL, EPIPE },             // the bridge stalls the request
    { STATUS_DEVICE_NOT_CONNECTED, ESHUTDOWN }, // the device has left the bus
};
constexpr int kBrokenTransfer = EPROTO; // any other failure: no handshake

int urbErrorFor(NTSTATUS status)
{
    for (const auto& entry : kRequestFailures) {
        if (entry.status == status)
            return entry.error;
    }
    return kBrokenTransfer;
}

// The kernel's answer to a refused alternate setting.
constexpr FailureErrno kSettingFailures[] = {
    { STATUS_DEVICE_NOT_CONNECTED, ENODEV },
    { STATUS_INVALID_PARAMETER, EINVAL },
    { STATUS_INSUFFICIENT_RESOURCES, ENOSPC }, // the bus has no bandwidth for it
};

int settingErrorFor(NTSTATUS status)
{
    for (const auto& entry : kSettingFailures) {
        if (entry.status == status)
            return entry.error;
    }
    return EIO;
}

struct Reply {
    long result = 0;
    int error = 0;
};

Reply success(long result = 0) { return { result, 0 }; }
Reply failure(int error) { return { -1, error }; }

// The client's memory behind an ioctl argument, as umockdev resolves it; one
// reference, dropped with the holder.
class ResolvedData {
public:
    ResolvedData() = default;
    ResolvedData(UMockdevIoctlData* parent, size_t offset, size_t length)
    {
        GError* error = nullptr;
        data_ = umockdev_ioctl_data_resolve(parent, offset, length, &error);
        if (error)
            g_error_free(error);
    }
    ~ResolvedData() { reset(); }
    ResolvedData(ResolvedData&& other) noexcept
        : data_(std::exchange(other.data_, nullptr))
    {
    }
    ResolvedData& operator=(ResolvedData&& other) noexcept
    {
        if (this != &other) {
            reset();
            data_ = std::exchange(other.data_, nullptr);
        }
        return *this;
    }

    UMockdevIoctlData* get() const { return data_; }
    explicit operator bool() const { return data_ != nullptr; }
    uint8_t* bytes() const { return data_->data; }
    size_t size() const { return static_cast<size_t>(data_->data_len); }
    template <typename Record> Record* as() const
    {
        return size() >= sizeof(Record) ? reinterpret_cast<Record*>(data_->data) : nullptr;
    }

private:
    void reset()
    {
        if (data_)
            g_object_unref(data_);
        data_ = nullptr;
    }
    UMockdevIoctlData* data_ = nullptr;
};

} // namespace

// One submitted URB. The client's record and buffer are only touched on
// umockdev's thread; the video engine fills `bytes` under the state's lock.
struct Urb {
    ResolvedData record;
    ResolvedData buffer;
    unsigned long clientAddress = 0;
    uint8_t type = 0;
    uint8_t endpoint = 0;
    uint32_t length = 0;
    bool in = false;            // the device sends: IN endpoint, or a control read
    size_t dataOffset = 0;      // the data stage of a control transfer follows its setup
    std::vector<uint8_t> bytes; // what the device sent
    uint32_t actual = 0;
    int status = 0;
    bool done = false;
};

struct UsbdevfsCamera::State {
    explicit State(std::shared_ptr<SimCamera> cam)
        : camera(std::move(cam))
        , videoEndpoint(SimCamera::kVideoEndpoint)
        , videoInterface(SimCamera::kVideoInterface)
    {
    }

    bool handle(UMockdevIoctlClient* client);
    Reply dispatch(unsigned long request, UMockdevIoctlData* arg);
    Reply claim(unsigned interfaceNumber);
    Reply release(unsigned interfaceNumber);
    Reply setInterface(UMockdevIoctlData* arg);
    Reply reset();
    Reply submit(UMockdevIoctlData* arg);
    void runControl(Urb& urb);
    Reply reap(UMockdevIoctlData* arg);
    Reply discard(UMockdevIoctlData* arg);
    void finish(Urb& urb, int status);
    void dropPartialFrame();
    void runVideo();
    void endEverything(int status);

    const std::shared_ptr<SimCamera> camera;
    const uint8_t videoEndpoint;
    const uint8_t videoInterface;

    mutable std::mutex mutex;
    std::condition_variable changed;
    bool gone = false;     // unplugged
    bool stopping = false; // the engine is to end
    bool heldElsewhere = false;
    std::bitset<32> claimed;
    uint32_t frameLength = 0;
    UsbdevfsCamera::Counters counters;

    std::list<Urb> urbs;                 // submitted and not reaped, in order of submission
    std::deque<Urb*> videoQueue;         // video URBs waiting for bytes, oldest first
    std::deque<Urb*> finished;           // ready to reap, in order of completion

    // The frame the bridge is sending: bytes [framePosition, frameSent).
    std::vector<uint8_t> frame;
    uint32_t frameSent = 0;
    uint32_t framePosition = 0;
    bool readingFrame = false;

    std::thread engine;
};

bool UsbdevfsCamera::State::handle(UMockdevIoctlClient* client)
{
    const Reply reply =
        dispatch(umockdev_ioctl_client_get_request(client), umockdev_ioctl_client_get_arg(client));
    umockdev_ioctl_client_complete(client, reply.result, reply.error);
    return TRUE;
}

Reply UsbdevfsCamera::State::dispatch(unsigned long request, UMockdevIoctlData* arg)
{
    // Reaping goes on after an unplug, until nothing is left.
    if (request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY)
        return reap(arg);
    {
        std::lock_guard lock(mutex);
        if (gone)
            return failure(ENODEV);
    }
    switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
        ResolvedData capabilities(arg, 0, sizeof(uint32_t));
        if (!capabilities)
            return failure(EFAULT);
        std::memcpy(capabilities.bytes(), &kCapabilities, sizeof(kCapabilities));
        return success();
    }
    case USBDEVFS_GET_SPEED:
        return success(kUsbSpeedHigh);
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE: {
        ResolvedData number(arg, 0, sizeof(unsigned));
        if (!number)
            return failure(EFAULT);
        const unsigned interfaceNumber = *number.as<unsigned>();
        return request == USBDEVFS_CLAIMINTERFACE ? claim(interfaceNumber) : release(interfaceNumber);
    }
    case USBDEVFS_DISCONNECT_CLAIM: {
        // No kernel driver has the interface, so there is nothing to take it from.
        ResolvedData claimRequest(arg, 0, sizeof(usbdevfs_disconnect_claim));
        if (!claimRequest)
            return failure(EFAULT);
        return claim(claimRequest.as<usbdevfs_disconnect_claim>()->interface);
    }
    case USBDEVFS_GETDRIVER:
        return failure(ENODATA);
    case USBDEVFS_IOCTL: {
        ResolvedData command(arg, 0, sizeof(usbdevfs_ioctl));
        if (!command)
            return failure(EFAULT);
        switch (command.as<usbdevfs_ioctl>()->ioctl_code) {
        case USBDEVFS_CONNECT:
            return success();
        case USBDEVFS_DISCONNECT:
            return failure(ENODATA);
        default:
            return failure(ENOTTY);
        }
    }
    case USBDEVFS_SETINTERFACE:
        return setInterface(arg);
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESETEP:
        return success();
    case USBDEVFS_RESET:
        return reset();
    case USBDEVFS_SUBMITURB:
        return submit(arg);
    case USBDEVFS_DISCARDURB:
        return discard(arg);
    default:
        return failure(ENOTTY);
    }
}

Reply UsbdevfsCamera::State::claim(unsigned interfaceNumber)
{
    std::lock_guard lock(mutex);
    if (interfaceNumber != videoInterface)
        return failure(ENOENT);
    if (claimed.test(interfaceNumber))
        return success();
    if (heldElsewhere)
        return failure(EBUSY);
    claimed.set(interfaceNumber);
    ++counters.claims;
    return success();
}

Reply UsbdevfsCamera::State::release(unsigned interfaceNumber)
{
    std::lock_guard lock(mutex);
    if (interfaceNumber >= claimed.size() || !claimed.test(interfaceNumber))
        return failure(EINVAL);
    claimed.reset(interfaceNumber);
    ++counters.releases;
    return success();
}

void UsbdevfsCamera::State::dropPartialFrame()
{
    // The endpoint starts anew: the rest of the frame being sent is gone.
    framePosition = frameSent;
}

Reply UsbdevfsCamera::State::setInterface(UMockdevIoctlData* arg)
{
    ResolvedData setting(arg, 0, sizeof(usbdevfs_setinterface));
    if (!setting)
        return failure(EFAULT);
    const auto* request = setting.as<usbdevfs_setinterface>();
    // The kernel claims an interface that is not claimed yet.
    const Reply claimReply = claim(request->interface);
    if (claimReply.result < 0)
        return claimReply;
    std::vector<usbcamd::PipeInfo> pipes;
    const NTSTATUS status = camera->selectAlternateSetting(static_cast<uint8_t>(request->interface),
        static_cast<uint8_t>(request->altsetting), pipes);
    std::lock_guard lock(mutex);
    ++counters.settings;
    if (!NT_SUCCESS(status))
        return failure(settingErrorFor(status));
    dropPartialFrame();
    return success();
}

Reply UsbdevfsCamera::State::reset()
{
    // The device comes back from a port reset at setting 0, its endpoints
    // empty; the kernel keeps the claims.
    std::vector<usbcamd::PipeInfo> pipes;
    camera->selectAlternateSetting(videoInterface, 0, pipes);
    std::lock_guard lock(mutex);
    ++counters.resets;
    dropPartialFrame();
    return success();
}

void UsbdevfsCamera::State::finish(Urb& urb, int status)
{
    urb.status = status;
    urb.done = true;
    finished.push_back(&urb);
    changed.notify_all();
}

Reply UsbdevfsCamera::State::submit(UMockdevIoctlData* arg)
{
    Urb urb;
    urb.record = ResolvedData(arg, 0, sizeof(usbdevfs_urb));
    if (!urb.record)
        return failure(EFAULT);
    const auto* record = urb.record.as<usbdevfs_urb>();
    if (record->buffer_length < 0)
        return failure(EINVAL);
    urb.clientAddress = urb.record.get()->client_addr;
    urb.type = record->type;
    urb.endpoint = record->endpoint;
    urb.length = static_cast<uint32_t>(record->buffer_length);
    if (urb.length > 0) {
        urb.buffer = ResolvedData(urb.record.get(), offsetof(usbdevfs_urb, buffer), urb.length);
        if (!urb.buffer)
            return failure(EFAULT);
    }

    if (urb.type == USBDEVFS_URB_TYPE_CONTROL) {
        if ((urb.endpoint & 0x7F) != 0 || urb.length < kSetupLength)
            return failure(EINVAL);
        runControl(urb);
        std::lock_guard lock(mutex);
        if (gone)
            return failure(ENODEV);
        ++counters.controlTransfers;
        urbs.push_back(std::move(urb));
        finish(urbs.back(), urbs.back().status);
        return success();
    }
    if (urb.type != USBDEVFS_URB_TYPE_BULK && urb.type != USBDEVFS_URB_TYPE_INTERRUPT)
        return failure(EINVAL);

    // Only the endpoints of the setting in force exist.
    const auto pipes = camera->pipesOfSetting(camera->alternateSetting());
    const auto pipe = std::find_if(pipes.begin(), pipes.end(),
        [&](const usbcamd::PipeInfo& p) { return p.endpointAddress == urb.endpoint; });
    const bool bulk = pipe != pipes.end() && pipe->pipeType == UsbdPipeTypeBulk;
    if (pipe == pipes.end() || bulk != (urb.type == USBDEVFS_URB_TYPE_BULK))
        return failure(ENOENT);
    if (pipe->maximumPacketSize == 0)
        return failure(EMSGSIZE); // a setting without bandwidth for the pipe
    const Reply claimReply = claim(videoInterface);
    if (claimReply.result < 0)
        return claimReply;

    urb.in = (urb.endpoint & 0x80) != 0;
    urb.bytes.resize(urb.length);
    std::lock_guard lock(mutex);
    if (gone)
        return failure(ENODEV); // unplugged since the request arrived
    urbs.push_back(std::move(urb));
    if (urbs.back().endpoint == videoEndpoint) {
        ++counters.bulkTransfers;
        videoQueue.push_back(&urbs.back());
        changed.notify_all();
    }
    // The status endpoint never has news: its URBs wait to be discarded.
    return success();
}

void UsbdevfsCamera::State::runControl(Urb& urb)
{
    const uint8_t* setup = urb.buffer.bytes();
    const uint8_t requestType = setup[0];
    const uint8_t request = setup[1];
    const auto value = static_cast<uint16_t>(setup[2] | setup[3] << 8);
    const auto index = static_cast<uint16_t>(setup[4] | setup[5] << 8);
    const auto wanted = static_cast<uint32_t>(setup[6] | setup[7] << 8);
    const bool in = (requestType & 0x80) != 0;
    urb.in = in;
    urb.dataOffset = kSetupLength;
    if (wanted > urb.length - kSetupLength) {
        urb.status = -EOVERFLOW;
        return;
    }
    constexpr uint8_t kTypeMask = 0x60;
    constexpr uint8_t kVendor = 0x40;
    if ((requestType & kTypeMask) != kVendor) {
        urb.status = -EPIPE; // the bridge answers vendor requests only
        return;
    }
    urb.bytes.assign(in ? wanted : 0, 0);
    const auto answer = camera->answerVendorRequest(request, value, index, in ? urb.bytes.data() : nullptr,
        in ? wanted : 0, in);
    if (!NT_SUCCESS(answer.status)) {
        urb.status = -urbErrorFor(answer.status);
        return;
    }
    urb.actual = in ? answer.sent : wanted;
    urb.status = 0;
}

// libusb reaps without waiting (it polls first); a reap that would wait is
// answered the same way, since this thread must not block for long.
Reply UsbdevfsCamera::State::reap(UMockdevIoctlData* arg)
{
    std::unique_lock lock(mutex);
    if (finished.empty() && !gone && !videoQueue.empty())
        changed.wait_for(lock, kReapPause, [&] { return !finished.empty() || gone; });
    if (finished.empty())
        return failure(gone ? ENODEV : EAGAIN);
    Urb* urb = finished.front();
    finished.pop_front();
    const auto it = std::find_if(urbs.begin(), urbs.end(), [&](const Urb& u) { return &u == urb; });
    Urb done = std::move(*it);
    urbs.erase(it);
    lock.unlock();

    // Back into the client's memory when the reap completes.
    auto* record = done.record.as<usbdevfs_urb>();
    record->status = done.status;
    record->actual_length = static_cast<int>(done.actual);
    const uint32_t count = std::min<uint32_t>(done.actual, static_cast<uint32_t>(done.bytes.size()));
    if (done.buffer && count > 0 && done.in)
        std::memcpy(done.buffer.bytes() + done.dataOffset, done.bytes.data(), count);
    ResolvedData pointer(arg, 0, sizeof(void*));
    if (!pointer)
        return failure(EFAULT);
    umockdev_ioctl_data_set_ptr(pointer.get(), 0, done.record.get());
    return success();
}

Reply UsbdevfsCamera::State::discard(UMockdevIoctlData* arg)
{
    const unsigned long clientAddress = *reinterpret_cast<const unsigned long*>(arg->data);
    std::lock_guard lock(mutex);
    const auto it = std::find_if(urbs.begin(), urbs.end(),
        [&](const Urb& u) { return u.clientAddress == clientAddress && !u.done; });
    if (it == urbs.end())
        return failure(EINVAL); // finished already, or never submitted
    ++counters.discards;
    videoQueue.erase(std::remove(videoQueue.begin(), videoQueue.end(), &*it), videoQueue.end());
    finish(*it, -ENOENT);
    return success();
}

void UsbdevfsCamera::State::endEverything(int status)
{
    for (Urb& urb : urbs) {
        if (!urb.done)
            finish(urb, status);
    }
    videoQueue.clear();
}

// The bridge's side of the video pipe: a frame is read from the camera when
// the host asks for bytes, and poured into the waiting URBs; its last bytes
// end the URB they land in.
void UsbdevfsCamera::State::runVideo()
{
    std::unique_lock lock(mutex);
    while (true) {
        changed.wait(lock, [&] { return stopping || (!gone && !videoQueue.empty()); });
        if (stopping)
            return;
        if (framePosition >= frameSent) {
            const uint32_t length = frameLength > 0 ? frameLength : videoQueue.front()->length;
            frame.resize(length);
            readingFrame = true;
            lock.unlock();
            uint32_t sent = 0;
            const NTSTATUS status = camera->readFrame(frame.data(), length, &sent);
            lock.lock();
            readingFrame = false;
            if (!NT_SUCCESS(status))
                continue; // stopped, or unplugged: disconnect() has ended the URBs
            frameSent = sent;
            framePosition = 0;
            continue; // the URB may have been discarded meanwhile
        }
        Urb& urb = *videoQueue.front();
        const uint32_t count = std::min(urb.length - urb.actual, frameSent - framePosition);
        std::memcpy(urb.bytes.data() + urb.actual, frame.data() + framePosition, count);
        urb.actual += count;
        framePosition += count;
        if (urb.actual == urb.length || framePosition == frameSent) {
            videoQueue.pop_front();
            finish(urb, 0);
        }
    }
}

namespace {

gboolean onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data)
{
    auto& state = *static_cast<std::shared_ptr<UsbdevfsCamera::State>*>(data);
    return state->handle(client);
}

void dropState(gpointer data, GClosure*)
{
    delete static_cast<std::shared_ptr<UsbdevfsCamera::State>*>(data);
}

} // namespace

UsbdevfsCamera::UsbdevfsCamera(std::shared_ptr<SimCamera> camera)
    : camera_(std::move(camera))
    , state_(std::make_shared<State>(camera_))
    , handler_(umockdev_ioctl_base_new())
{
    // The handler may outlive this object while a device node is open, so
    // it keeps the state alive itself.
    g_signal_connect_data(handler_, "handle-ioctl", G_CALLBACK(onIoctl), new std::shared_ptr<State>(state_),
        dropState, GConnectFlags(0));
    state_->engine = std::thread([state = state_.get()] { state->runVideo(); });
}

UsbdevfsCamera::~UsbdevfsCamera()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        state_->gone = true;
        state_->endEverything(-ESHUTDOWN);
        state_->changed.notify_all();
    }
    camera_->cancelRead(); // a reader waiting for the next frame
    state_->engine.join();
    g_object_unref(handler_);
}

void UsbdevfsCamera::setFrameLength(uint32_t bytes)
{
    std::lock_guard lock(state_->mutex);
    state_->frameLength = bytes;
}

void UsbdevfsCamera::holdInterfaceElsewhere(bool held)
{
    std::lock_guard lock(state_->mutex);
    state_->heldElsewhere = held;
}

void UsbdevfsCamera::disconnect()
{
    camera_->unplug();
    std::lock_guard lock(state_->mutex);
    state_->gone = true;
    state_->endEverything(-ESHUTDOWN);
}

bool UsbdevfsCamera::isClaimed(uint8_t interfaceNumber) const
{
    std::lock_guard lock(state_->mutex);
    return interfaceNumber < state_->claimed.size() && state_->claimed.test(interfaceNumber);
}

UsbdevfsCamera::Counters UsbdevfsCamera::counters() const
{
    std::lock_guard lock(state_->mutex);
    return state_->counters;
}

} // namespace zelcam::sim::usb
