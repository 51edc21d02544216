// The class library driving a small driver on a simulated camera.
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <thread>

#include "platform/kernel/delay.h"
#include "platform/ks/ksmedia.h"
#include "platform/usbcamd/stream_class.h"
#include "platform/usbcamd/tests/test_driver.h"
#include "sim/camera/camera_registry.h"
#include "sim/camera/sim_camera.h"
#include "sim/camera/sim_transport_provider.h"

using namespace zelcam;
using namespace zelcam::usbcamd;
using namespace std::chrono_literals;

namespace {

// The number has to match the SimCamera(22) that SetUp installs, or opening this name finds no
// camera.
constexpr const char* kDevice = "sim:22";
// {5A0D9F4E-7C31-4B6A-9E52-3D8F1A2B4C6D}, the test driver's property set.
constexpr GUID kTestSet = { 0x5A0D9F4E, 0x7C31, 0x4B6A, { 0x9E, 0x52, 0x3D, 0x8F, 0x1A, 0x2B, 0x4C, 0x6D } };

// A property request with its payload directly behind the header: 24 bytes of KSPROPERTY plus four
// 4-byte words make 40. One record can serve both as the request and as the data buffer of the
// same call.
struct Record40 {
    KSPROPERTY property;
    int32_t value[4];
};
// The driver finds the value words at byte 24 and reports 40 bytes, so padding in this struct
// would shift the words the tests compare.
static_assert(sizeof(Record40) == 40);

// Puts the caller's number in value[1], the word the driver doubles on a GET, and leaves the other
// words zero. A GET sent with 21 therefore comes back with 42.
Record40 makeRecord(const GUID& set, ULONG id, ULONG flags, int32_t second = 0)
{
    Record40 r {};
    r.property.Set = set;
    r.property.Id = id;
    r.property.Flags = flags;
    r.value[1] = second;
    return r;
}

class ClassLibraryTest : public ::testing::Test {
protected:
    // Runs once for the whole suite. The driver entry has to be set before the first open, because
    // that open is what loads the driver.
    static void SetUpTestSuite()
    {
        setDriverEntry(testdriver::DriverEntry);
        sim::registerSimulatedCameras();
    }

    void SetUp() override
    {
        // Drops the camera of the test before, so faults, an unplug or a frame count left there
        // cannot reach this one.
        sim::forgetCameras();
        sim_ = std::make_shared<sim::SimCamera>(22);
        // With manual pacing frames come from pumpFrame alone, which lets the tests expect exact
        // drop and picture counts.
        sim_->setFramePacing(sim::FramePacing::Manual);
        // Byte i of frame n is (i + n) modulo 256, so byte 10 of frame 1 is 11. Byte 0 equals the
        // frame number, which lets a test tell from a buffer's first pixel which frame filled it.
        sim_->setFrameGenerator([](uint8_t* data, uint32_t length, uint64_t frame) {
            for (uint32_t i = 0; i < length; ++i)
                data[i] = static_cast<uint8_t>(i + frame);
            return length;
        });
        sim::installCamera(sim_);
        // The trace belongs to the process and not to a camera, so entries of earlier tests would
        // otherwise stay at its front.
        testdriver::clearTrace();
    }

    void TearDown() override { sim::forgetCameras(); }

    std::shared_ptr<Camera> openCamera()
    {
        // Starting from a failure code makes an open that never writes its status fail the check
        // below. The result may still be null, since EXPECT does not end the test; callers assert
        // on it before use.
        NTSTATUS status = STATUS_UNSUCCESSFUL;
        auto camera = DeviceManager::open(kDevice, &status);
        EXPECT_EQ(status, STATUS_SUCCESS) << NtStatusName(status);
        return camera;
    }

    // Negotiates the driver's one format the way a media element does.
    KS_DATAFORMAT_VIDEOINFOHEADER negotiate(Camera& camera)
    {
        // The cast relies on the driver publishing a KS_DATARANGE_VIDEO behind its KSDATAFORMAT
        // pointer, with the plain header as the first member.
        const auto* range = reinterpret_cast<const KS_DATARANGE_VIDEO*>(camera.streams().at(0).formats.at(0));
        ULONG needed = 0;
        // Two calls are needed: one without a buffer, which fails with STATUS_BUFFER_OVERFLOW but
        // gives the size, and one with a buffer of that size. That is why a single negotiation
        // shows up twice in the driver's trace.
        EXPECT_EQ(camera.dataIntersection(0, range, sizeof(*range), nullptr, 0, &needed), STATUS_BUFFER_OVERFLOW);
        EXPECT_EQ(needed, sizeof(KS_DATAFORMAT_VIDEOINFOHEADER));
        KS_DATAFORMAT_VIDEOINFOHEADER format {};
        ULONG actual = 0;
        EXPECT_EQ(camera.dataIntersection(0, range, sizeof(*range), &format, sizeof(format), &actual), STATUS_SUCCESS);
        EXPECT_EQ(actual, sizeof(format));
        return format;
    }

    // Takes the stream through PAUSE to RUN, as a client would. On return the camera is streaming,
    // but with manual pacing no frame has been sent yet. The camera has to outlive the stream
    // returned here.
    std::unique_ptr<Stream> openRunningStream(Camera& camera)
    {
        KS_DATAFORMAT_VIDEOINFOHEADER format = negotiate(camera);
        std::unique_ptr<Stream> stream;
        EXPECT_EQ(camera.openStream(0, &format, sizeof(format), stream), STATUS_SUCCESS);
        EXPECT_EQ(stream->setState(KSSTATE_PAUSE), STATUS_SUCCESS);
        EXPECT_EQ(stream->setState(KSSTATE_RUN), STATUS_SUCCESS);
        return stream;
    }

    // Reads one frame on a second thread while this one releases a frame.
    NTSTATUS pumpAndRead(Stream& stream, std::vector<uint8_t>& frame, ULONG* bytes = nullptr)
    {
        // Clearing the buffer for each read keeps pixels of an earlier picture from passing as
        // part of this one.
        frame.assign(testdriver::kFrameBytes, 0);
        // The lambda captures the arguments by reference, which works because this function does
        // not return before reader.get() has collected the result.
        auto reader = std::async(std::launch::async, [&] {
            ULONG got = 0;
            NTSTATUS status = stream.readFrame(frame.data(), static_cast<ULONG>(frame.size()), &got, 5s);
            if (bytes)
                *bytes = got;
            return status;
        });
        // Pump only while the streaming thread waits on the camera and the
        // reader's buffer waits for a frame, so no frame goes to nobody.
        for (int tries = 0; tries < 500 && reader.wait_for(0ms) != std::future_status::ready; ++tries) {
            // A frame the driver drops leaves the read pending, so the loop comes round and pumps
            // another. One call can thus use up two raw frames and still deliver one picture.
            if (sim_->awaitReader(10ms) && stream.pendingReads() > 0) {
                sim_->pumpFrame();
            } else {
                std::this_thread::sleep_for(1ms);
            }
        }
        // If the tries run out, this still blocks until the read ends through its own 5 second
        // timeout, and that status goes to the caller.
        return reader.get();
    }

    std::shared_ptr<sim::SimCamera> sim_;
};

// The inner block matters: the stream is declared after the camera and so is destroyed first,
// which yields SRB_CLOSE_STREAM and then the un-initialisation entries. Reading the trace inside
// the block would miss them.
TEST_F(ClassLibraryTest, DrivesTheDriverThroughItsWholeLifeInOrder)
{
    {
        auto camera = openCamera();
        ASSERT_TRUE(camera);
        EXPECT_EQ(camera->streams().size(), 1u);
        EXPECT_EQ(sim_->bridgeRegister(15), 21); // CamInitialize reached the bridge
        auto stream = openRunningStream(*camera);
        // Setting 3 is what the driver selects in camAllocateBandwidthEx, so seeing it here shows
        // that the request went all the way to the camera.
        EXPECT_EQ(sim_->alternateSetting(), 3);
        EXPECT_EQ(stream->rawFrameLength(), testdriver::kRawBytes);

        std::vector<uint8_t> frame;
        for (int n = 0; n < 3; ++n) {
            ULONG bytes = 0;
            ASSERT_EQ(pumpAndRead(*stream, frame, &bytes), STATUS_SUCCESS);
            EXPECT_EQ(bytes, testdriver::kFrameBytes);
        }
        // Converted grey from the raw pattern: pixel i has raw byte i.
        const uint8_t first = frame[0];
        // Comparing against the first pixel avoids depending on the frame number. For the third
        // frame, n = 2, pixel 0 is 2 and pixel 10 is 12; the cast keeps the sum right when it
        // wraps past 255.
        EXPECT_EQ(frame[3 * 10], static_cast<uint8_t>(first + 10));
        EXPECT_EQ(frame[3 * 10 + 2], frame[3 * 10]);

        // Stopping first puts CamStopCaptureEx and CamFreeBandwidthEx ahead of the power entries
        // in the expected list.
        EXPECT_EQ(stream->setState(KSSTATE_STOP), STATUS_SUCCESS);
        EXPECT_EQ(camera->changePowerState(PowerDeviceD3), STATUS_SUCCESS);
        EXPECT_EQ(camera->changePowerState(PowerDeviceD0), STATUS_SUCCESS);
    }
    std::vector<std::string> trace = testdriver::trace();
    if (!trace.empty() && trace.front() == "DriverEntry")
        trace.erase(trace.begin()); // only the first camera of the process sees it
    // The two intersection entries are the size query and the fetch in negotiate. D3 leads to
    // CamSaveState and D0 to CamRestoreState. The three frames leave nothing here, because the
    // driver's converter writes no trace entry.
    const std::vector<std::string> expected = {
        "SRB_INITIALIZE_DEVICE", "CamConfigureEx", "CamInitialize", "SRB_INITIALIZATION_COMPLETE",
        "SRB_GET_STREAM_INFO", "SRB_GET_DATA_INTERSECTION", "SRB_GET_DATA_INTERSECTION", "SRB_OPEN_STREAM",
        "CamAllocateBandwidthEx", "CamStartCaptureEx", "CamStopCaptureEx", "CamFreeBandwidthEx",
        "SRB_CHANGE_POWER_STATE", "CamSaveState", "SRB_CHANGE_POWER_STATE", "CamRestoreState", "SRB_CLOSE_STREAM",
        "SRB_UNINITIALIZE_DEVICE", "CamUnInitialize",
    };
    EXPECT_EQ(trace, expected);
}

// The camera's first setting cannot be had (another program has the
// interface, or no bandwidth): the open fails, and the driver is told to
// free what its configuration took, since no un-initialisation comes.
TEST_F(ClassLibraryTest, AFailedFirstSettingUndoesTheConfiguration)
{
    // Setting 0 is the one the driver asks for in camConfigureEx, so the fault strikes after that
    // callback and before CamInitialize.
    sim_->failAlternateSetting(0);
    // Starts as success so that a failing open which forgets to write the status is noticed.
    NTSTATUS status = STATUS_SUCCESS;
    EXPECT_EQ(DeviceManager::open(kDevice, &status), nullptr);
    EXPECT_EQ(status, STATUS_INSUFFICIENT_RESOURCES);
    std::vector<std::string> trace = testdriver::trace();
    if (!trace.empty() && trace.front() == "DriverEntry")
        trace.erase(trace.begin());
    EXPECT_EQ(trace, (std::vector<std::string> { "SRB_INITIALIZE_DEVICE", "CamConfigureEx", "CamUnInitialize" }));

    // The camera stays installed, so the same simulated device has to open normally once the fault
    // is gone.
    sim_->clearFaults();
    EXPECT_TRUE(openCamera()) << "the next open works";
}

// A frame the camera cut short reaches the converter with its own length:
// past it the raw buffer still holds the frame before, which must not
// become part of a picture.
TEST_F(ClassLibraryTest, TheConverterSeesOnlyTheBytesTheCameraSent)
{
    auto camera = openCamera();
    ASSERT_TRUE(camera);
    auto stream = openRunningStream(*camera);
    std::vector<uint8_t> frame;
    ASSERT_EQ(pumpAndRead(*stream, frame), STATUS_SUCCESS);
    // Pixel 20 of frame 0 carries grey 20. Checking it first proves that the zeros expected
    // further down come from the short frame and not from a converter that never gets that far.
    EXPECT_NE(frame[3 * 20], 0) << "a whole frame fills every pixel";

    // The second frame has n = 1, so pixels 0 to 9 must read 1 to 10 and pixels 10 to 19 must stay
    // 0. Were the full raw length handed over, pixel 10 would show 10, the byte left from frame 0.
    constexpr uint32_t kSent = 10;
    sim_->cutFrame(kSent);
    ASSERT_EQ(pumpAndRead(*stream, frame), STATUS_SUCCESS);
    for (uint32_t pixel = 0; pixel < 20; ++pixel) {
        // The test driver turns raw byte i of frame n into grey i + n.
        const uint8_t expected = pixel < kSent ? static_cast<uint8_t>(pixel + 1) : 0;
        EXPECT_EQ(frame[3 * pixel], expected) << "pixel " << pixel;
    }
}

TEST_F(ClassLibraryTest, TheDriverBindsTheBusInterfaceAndTheHookComesFirst)
{
    auto camera = openCamera();
    ASSERT_TRUE(camera);
    auto* context = static_cast<testdriver::Context*>(camera->deviceContext());
    // The driver stores this version only when its interface query to the bus succeeded, so the
    // check covers that whole exchange. The signature below is written separately, in
    // camConfigureEx.
    EXPECT_EQ(context->usbcamdInterfaceVersion, USBCAMD_VERSION_200);
    EXPECT_EQ(std::memcmp(context->signature, "ZELC", 4), 0);

    // Without a table the call only answers the context and the bus device.
    HW_STREAM_REQUEST_BLOCK srb {};
    srb.Command = SRB_GET_DEVICE_PROPERTY;
    srb.HwDeviceExtension = camera->deviceContext();
    PDEVICE_OBJECT bus = nullptr;
    // The driver makes the same kind of call, with a null table and FALSE, to find its context for
    // each request it receives.
    EXPECT_EQ(USBCAMD_AdapterReceivePacket(&srb, nullptr, &bus, FALSE), camera->deviceContext());
    EXPECT_NE(bus, nullptr);

    KS_DATAFORMAT_VIDEOINFOHEADER format = negotiate(*camera);
    std::unique_ptr<Stream> stream;
    ASSERT_EQ(camera->openStream(0, &format, sizeof(format), stream), STATUS_SUCCESS);

    // The hook refuses what the library alone would accept.
    KS_DATAFORMAT_VIDEOINFOHEADER small = format;
    // One byte below the smallest sample size the hook accepts, so the refusal has to come from
    // the hook's own comparison.
    small.DataFormat.SampleSize = testdriver::kFrameBytes - 1;
    EXPECT_EQ(stream->proposeFormat(&small, sizeof(small)), STATUS_NO_MATCH);
    EXPECT_EQ(stream->proposeFormat(&format, sizeof(format)), STATUS_SUCCESS);
    EXPECT_EQ(stream->getFormat(nullptr, 0, nullptr), STATUS_NOT_IMPLEMENTED);

    // A format change goes through the hook to the library's SetVideoFormat.
    KS_DATAFORMAT_VIDEOINFOHEADER changed = format;
    // Frame times count units of 100 ns, so 666666 is about 15 frames a second. It differs from
    // the driver's default of 333333 and lies inside the range it publishes.
    changed.VideoInfoHeader.AvgTimePerFrame = 666666;
    EXPECT_EQ(stream->setFormat(&changed, sizeof(changed)), STATUS_SUCCESS);
    std::vector<uint8_t> now = stream->format();
    ASSERT_EQ(now.size(), sizeof(changed));
    EXPECT_EQ(std::memcmp(now.data(), &changed, sizeof(changed)), 0);

    // A stream that is open already cannot be opened twice.
    std::unique_ptr<Stream> second;
    // The first stream is still held in this scope, and the driver declares a single possible
    // instance.
    EXPECT_EQ(camera->openStream(0, &format, sizeof(format), second), STATUS_DEVICE_BUSY);
}

// Each case goes in as a property size and a data size beside the same 40-byte records. Only the
// requests expected to succeed may raise the driver's counter; the others have to be answered from
// the item table the driver published.
TEST_F(ClassLibraryTest, PropertyRequestsAreCheckedBeforeTheDriverSeesThem)
{
    auto camera = openCamera();
    ASSERT_TRUE(camera);
    struct Case {
        const char* what;
        GUID set;
        ULONG id;
        ULONG flags;
        ULONG propertySize;
        ULONG dataSize;
        NTSTATUS expected;
    };
    const GUID other = { 1, 2, 3, { 4, 5, 6, 7, 8, 9, 10, 11 } };
    // The sizes sit right at the limits: 39 is one byte less than the 40 the table demands, and 23
    // is one less than a KSPROPERTY header. Id 1 is declared for GET alone, which is why a SET on
    // it is refused.
    const Case cases[] = {
        { "get", kTestSet, 0, KSPROPERTY_TYPE_GET, 40, 40, STATUS_SUCCESS },
        { "set", kTestSet, 0, KSPROPERTY_TYPE_SET, 40, 40, STATUS_SUCCESS },
        { "short property", kTestSet, 0, KSPROPERTY_TYPE_GET, 39, 40, STATUS_BUFFER_TOO_SMALL },
        { "short data", kTestSet, 0, KSPROPERTY_TYPE_GET, 40, 39, STATUS_BUFFER_TOO_SMALL },
        { "size query", kTestSet, 0, KSPROPERTY_TYPE_GET, 40, 0, STATUS_BUFFER_OVERFLOW },
        { "undeclared set", kTestSet, 1, KSPROPERTY_TYPE_SET, 40, 40, STATUS_NOT_SUPPORTED },
        { "basic support", kTestSet, 0, KSPROPERTY_TYPE_BASICSUPPORT, 40, 40, STATUS_NOT_SUPPORTED },
        { "unknown id", kTestSet, 7, KSPROPERTY_TYPE_GET, 40, 40, STATUS_NOT_FOUND },
        { "unknown set", other, 0, KSPROPERTY_TYPE_GET, 40, 40, STATUS_NOT_FOUND },
        { "no header", kTestSet, 0, KSPROPERTY_TYPE_GET, 23, 40, STATUS_INVALID_PARAMETER },
    };
    for (const Case& c : cases) {
        // The counter covers the whole process and is never reset, so only the difference across
        // one call means anything.
        const int seenBefore = testdriver::propertyRequestsSeen();
        Record40 request = makeRecord(c.set, c.id, c.flags, 21);
        Record40 data = request;
        // A copy from before the call, to show that a refused request leaves the caller's data as
        // it was.
        const Record40 sent = data;
        ULONG actual = 0;
        NTSTATUS status = camera->deviceProperty(&request, c.propertySize, c.dataSize ? &data : nullptr, c.dataSize,
            &actual);
        EXPECT_EQ(status, c.expected) << c.what << ": " << NtStatusName(status);
        const bool reached = testdriver::propertyRequestsSeen() != seenBefore;
        // STATUS_BUFFER_OVERFLOW is a warning code and NT_SUCCESS is false for it. The size query
        // therefore counts as not reached: it must report the 40 bytes without calling the driver.
        EXPECT_EQ(reached, NT_SUCCESS(c.expected)) << c.what;
        if (c.expected == STATUS_SUCCESS) {
            EXPECT_EQ(actual, 40u) << c.what;
        } else {
            EXPECT_EQ(std::memcmp(&data, &sent, sizeof(data)), 0) << c.what << ": a refused request changed the buffer";
        }
        if (c.expected == STATUS_BUFFER_OVERFLOW) {
            EXPECT_EQ(actual, 40u) << c.what;
        }
    }
    // The answer of a GET comes back in the caller's buffer.
    Record40 get = makeRecord(kTestSet, 0, KSPROPERTY_TYPE_GET, 21);
    // The record is request and answer buffer at once, so the reply overwrites the words sent: 21
    // goes in and 42 comes out.
    ASSERT_EQ(camera->deviceProperty(&get, sizeof(get), &get, sizeof(get), nullptr), STATUS_SUCCESS);
    EXPECT_EQ(get.value[1], 42);
}

TEST_F(ClassLibraryTest, StreamCountsFramesNobodyWaitedForAndFramesTheDriverDropped)
{
    auto camera = openCamera();
    ASSERT_TRUE(camera);
    auto stream = openRunningStream(*camera);

    // Two frames with no reader waiting are lost and counted.
    for (int n = 0; n < 2; ++n) {
        // The streaming thread has to be waiting on the camera before each frame is pumped, or the
        // count of lost frames would depend on timing.
        ASSERT_TRUE(sim_->awaitReader(2s));
        ASSERT_TRUE(sim_->pumpFrame());
    }
    ASSERT_TRUE(sim_->awaitReader(2s)); // the streaming thread took both
    EXPECT_EQ(stream->counters().dropCount, 2);

    // The driver drops every second frame; the buffer waits for the next one.
    static_cast<testdriver::Context*>(camera->deviceContext())->dropEvery.store(2);
    std::vector<uint8_t> frame;
    // The first read gets its frame at once. In the second the driver drops a frame and the next
    // one fills the buffer. That makes two pictures, and the two frames lost earlier plus this one
    // give a drop count of 3.
    ASSERT_EQ(pumpAndRead(*stream, frame), STATUS_SUCCESS);
    ASSERT_EQ(pumpAndRead(*stream, frame), STATUS_SUCCESS);
    FrameCounters counters = stream->counters();
    EXPECT_EQ(counters.pictureNumber, 2);
    EXPECT_EQ(counters.dropCount, 3);
    EXPECT_EQ(counters.averageFrameSize, testdriver::kFrameBytes);

    // The structure starts with its KSPROPERTY, so it can be passed as both request and result,
    // with the counters written behind the header.
    KSPROPERTY_DROPPEDFRAMES_CURRENT_S dropped {};
    dropped.Property.Set = PROPSETID_VIDCAP_DROPPEDFRAMES;
    dropped.Property.Id = KSPROPERTY_DROPPEDFRAMES_CURRENT;
    dropped.Property.Flags = KSPROPERTY_TYPE_GET;
    ULONG actual = 0;
    ASSERT_EQ(stream->streamProperty(&dropped, sizeof(dropped), &dropped, sizeof(dropped), &actual), STATUS_SUCCESS);
    EXPECT_EQ(actual, sizeof(dropped));
    EXPECT_EQ(dropped.PictureNumber, 2);
    EXPECT_EQ(dropped.DropCount, 3);

    KSPROPERTY framingRequest { KSPROPSETID_Connection, KSPROPERTY_CONNECTION_ALLOCATORFRAMING, KSPROPERTY_TYPE_GET };
    KSALLOCATOR_FRAMING framing {};
    ASSERT_EQ(stream->streamProperty(&framingRequest, sizeof(framingRequest), &framing, sizeof(framing), &actual),
        STATUS_SUCCESS);
    EXPECT_EQ(framing.FrameSize, testdriver::kFrameBytes);
    EXPECT_EQ(stream->streamProperty(&framingRequest, sizeof(framingRequest), &framing, 10, &actual),
        STATUS_BUFFER_TOO_SMALL);
}

// A client that keeps several buffers queued loses no frame while it is busy
// elsewhere: frames fill the buffers in queue order, and only a frame that
// finds none queued is lost, counted apart from the driver's own drops.
TEST_F(ClassLibraryTest, QueuedReadsTakeFramesInOrderAndOnlyAFrameWithoutOneIsLost)
{
    auto camera = openCamera();
    ASSERT_TRUE(camera);
    auto stream = openRunningStream(*camera);
    static_cast<testdriver::Context*>(camera->deviceContext())->dropEvery.store(3);

    // The queued reads hold raw pointers into these vectors, so neither the buffers nor the read
    // records may move or go away while a read is pending.
    std::vector<std::vector<uint8_t>> buffers(3, std::vector<uint8_t>(testdriver::kFrameBytes));
    std::vector<FrameRead> reads(3);
    for (size_t i = 0; i < reads.size(); ++i) {
        reads[i].buffer = buffers[i].data();
        reads[i].size = testdriver::kFrameBytes;
        ASSERT_EQ(stream->queueRead(reads[i]), STATUS_PENDING);
    }
    EXPECT_EQ(stream->pendingReads(), 3u);
    // Four raw frames: the driver drops the third, the three buffers take
    // the others, nobody has to come back for the next one in between.
    for (int n = 0; n < 4; ++n) {
        // Waiting here means the frame before has been dealt with, which fixes the order in which
        // frames meet buffers.
        ASSERT_TRUE(sim_->awaitReader(2s));
        ASSERT_TRUE(sim_->pumpFrame());
    }
    for (size_t i = 0; i < reads.size(); ++i)
        ASSERT_TRUE(stream->waitRead(reads[i], 5s)) << i;
    // The first pixel of a buffer equals the frame number. Frames 0 and 1 are conversions 1 and 2,
    // frame 2 is the third and is dropped, and frame 3 goes to the last buffer.
    const uint8_t expectedFrames[3] = { 0, 1, 3 };
    for (size_t i = 0; i < reads.size(); ++i) {
        EXPECT_EQ(reads[i].status, STATUS_SUCCESS);
        EXPECT_EQ(reads[i].bytes, testdriver::kFrameBytes);
        EXPECT_EQ(buffers[i][0], expectedFrames[i]) << "buffer " << i;
    }
    EXPECT_LE(reads[0].completedAt, reads[1].completedAt);
    EXPECT_LE(reads[1].completedAt, reads[2].completedAt);
    FrameCounters counters = stream->counters();
    EXPECT_EQ(counters.pictureNumber, 3);
    EXPECT_EQ(counters.dropCount, 1);
    EXPECT_EQ(counters.unbufferedCount, 0);

    // With every buffer taken, the next frame is lost.
    ASSERT_TRUE(sim_->awaitReader(2s));
    ASSERT_TRUE(sim_->pumpFrame());
    // The streaming thread comes back to the camera only after finishing the frame, so the
    // counters are settled once this returns.
    ASSERT_TRUE(sim_->awaitReader(2s));
    counters = stream->counters();
    // The drop count adds up both kinds of loss, the driver's one and this one, while the
    // unbuffered count holds just the frame that found no buffer.
    EXPECT_EQ(counters.dropCount, 2);
    EXPECT_EQ(counters.unbufferedCount, 1);

    // A waiting client can be let go at once; its buffer stays queued until
    // it takes it back.
    ASSERT_EQ(stream->queueRead(reads[0]), STATUS_PENDING);
    auto waiter = std::async(std::launch::async, [&] { return stream->waitRead(reads[0], 10s); });
    // The interrupt is repeated because the other thread may not have entered waitRead yet when
    // the first one is sent.
    while (waiter.wait_for(1ms) != std::future_status::ready)
        stream->interruptWaits();
    EXPECT_FALSE(waiter.get());
    EXPECT_EQ(stream->pendingReads(), 1u);
    EXPECT_TRUE(stream->withdrawRead(reads[0]));
    EXPECT_EQ(reads[0].status, STATUS_CANCELLED);
    EXPECT_EQ(stream->pendingReads(), 0u);
    EXPECT_FALSE(stream->withdrawRead(reads[0])) << "nothing left to take back";

    // A stopped stream completes a queued read at once.
    ASSERT_EQ(stream->setState(KSSTATE_STOP), STATUS_SUCCESS);
    // The result appears both as the return value and in the record, so a client that looks only
    // at its record also learns that the read is over.
    EXPECT_EQ(stream->queueRead(reads[1]), STATUS_CANCELLED);
    EXPECT_EQ(reads[1].status, STATUS_CANCELLED);
}

// The driver's setting change succeeds here and only the reported length of zero stops the start.
// The library must then give the bandwidth back, must not call CamStartCaptureEx, and must leave
// the stream in STOP.
TEST_F(ClassLibraryTest, StreamWithoutBandwidthDoesNotStart)
{
    auto camera = openCamera();
    ASSERT_TRUE(camera);
    // The override holds the wanted length plus one, since zero means that none is set.
    static_cast<testdriver::Context*>(camera->deviceContext())->rawLengthOverride.store(1); // reports 0 bytes
    KS_DATAFORMAT_VIDEOINFOHEADER format = negotiate(*camera);
    std::unique_ptr<Stream> stream;
    ASSERT_EQ(camera->openStream(0, &format, sizeof(format), stream), STATUS_SUCCESS);
    // Leaves out the opening sequence, so the comparison below covers the attempt to run and
    // nothing else.
    testdriver::clearTrace();
    EXPECT_EQ(stream->setState(KSSTATE_RUN), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(stream->state(), KSSTATE_STOP);
    EXPECT_EQ(testdriver::trace(), (std::vector<std::string> { "CamAllocateBandwidthEx", "CamFreeBandwidthEx" }));
    std::vector<uint8_t> frame(testdriver::kFrameBytes);
    // The read is cancelled because the stream is stopped; it does not run into its 10 ms timeout.
    EXPECT_EQ(stream->readFrame(frame.data(), static_cast<ULONG>(frame.size()), nullptr, 10ms), STATUS_CANCELLED);
}

TEST_F(ClassLibraryTest, UnplugWhileStreamingEndsTheStreamAndRemovesTheDevice)
{
    // The driver waits a second when its camera is removed. The fake clock records that wait
    // instead of sleeping, and it is installed outside the inner block so that it is still active
    // while stream and camera are torn down.
    kernel::FakeClock clock;
    kernel::ScopedClock scoped(clock);
    {
        auto camera = openCamera();
        ASSERT_TRUE(camera);
        auto stream = openRunningStream(*camera);
        std::vector<uint8_t> frame(testdriver::kFrameBytes);
        auto reader = std::async(std::launch::async, [&] {
            return stream->readFrame(frame.data(), static_cast<ULONG>(frame.size()), nullptr, 10s);
        });
        // Makes sure streaming has really begun, so the unplug hits a thread that is waiting for
        // data.
        ASSERT_TRUE(sim_->awaitReader(2s));
        testdriver::clearTrace();
        sim_->unplug();
        EXPECT_EQ(reader.get(), STATUS_DEVICE_NOT_CONNECTED);
        EXPECT_FALSE(camera->isConnected());
        EXPECT_EQ(stream->readFrame(frame.data(), static_cast<ULONG>(frame.size()), nullptr, 10ms),
            STATUS_DEVICE_NOT_CONNECTED);
        Record40 get = makeRecord(kTestSet, 0, KSPROPERTY_TYPE_GET);
        EXPECT_EQ(camera->deviceProperty(&get, 40, &get, 40, nullptr), STATUS_DEVICE_NOT_CONNECTED);
    }
    // The stream is stopped and closed before the driver hears of the removal, and
    // un-initialisation follows last. The list is checked after the block because closing the
    // objects belongs to the sequence.
    const std::vector<std::string> expected = { "CamStopCaptureEx", "CamFreeBandwidthEx", "SRB_CLOSE_STREAM",
        "SRB_SURPRISE_REMOVAL", "SRB_UNINITIALIZE_DEVICE", "CamUnInitialize" };
    EXPECT_EQ(testdriver::trace(), expected);
    EXPECT_EQ(clock.sleeps(), (std::vector<int64_t> { 10000000 })); // the driver's removal wait
    EXPECT_TRUE(DeviceManager::open(kDevice) == nullptr); // gone for good
}

TEST_F(ClassLibraryTest, DeviceRequestsAreSerialisedWhileFramesStream)
{
    auto camera = openCamera();
    ASSERT_TRUE(camera);
    auto stream = openRunningStream(*camera);
    std::atomic<bool> stop { false };
    std::thread frames([&] {
        std::vector<uint8_t> frame(testdriver::kFrameBytes);
        while (!stop.load())
            stream->readFrame(frame.data(), static_cast<ULONG>(frame.size()), nullptr, 5ms);
    });
    std::thread pumper([&] {
        while (!stop.load()) {
            if (sim_->awaitReader(5ms)) {
                sim_->pumpFrame();
            } else {
                std::this_thread::yield();
            }
        }
    });
    std::vector<std::thread> clients;
    std::atomic<int> failures { 0 };
    for (int t = 0; t < 4; ++t) {
        clients.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                // Clients use separate ranges, such as 0 to 19 for the first and 300 to 319 for
                // the last, so an answer handed to the wrong client shows up as a wrong double.
                Record40 get = makeRecord(kTestSet, 0, KSPROPERTY_TYPE_GET, t * 100 + i);
                if (camera->deviceProperty(&get, 40, &get, 40, nullptr) != STATUS_SUCCESS || get.value[1] != 2 * (t * 100 + i))
                    failures.fetch_add(1);
            }
        });
    }
    for (auto& client : clients)
        client.join();
    // Frames keep flowing until the last client has finished. All threads are joined before the
    // stream and the camera they refer to go out of scope.
    stop.store(true);
    frames.join();
    pumper.join();
    EXPECT_EQ(failures.load(), 0);
    // The flag is never cleared, so it also reports an overlap from any test that ran earlier in
    // the process.
    EXPECT_FALSE(testdriver::overlapSeen());
}

TEST_F(ClassLibraryTest, OneInstancePerCameraWhileItIsOpen)
{
    auto first = openCamera();
    auto second = openCamera();
    EXPECT_EQ(first.get(), second.get());
    // Both owners have to let go before the device closes. Clearing the trace after that removes
    // the closing entries and leaves those of the next open.
    first.reset();
    second.reset();
    testdriver::clearTrace();
    auto again = openCamera();
    ASSERT_TRUE(again);
    std::vector<std::string> trace = testdriver::trace();
    ASSERT_FALSE(trace.empty());
    // The entry is not preceded by DriverEntry: the driver stays loaded between opens and only the
    // device is set up anew.
    EXPECT_EQ(trace.front(), "SRB_INITIALIZE_DEVICE"); // a fresh start
    EXPECT_EQ(DeviceManager::open("sim:99"), nullptr);
}

} // namespace
