// The video pipe: frames flow only while the driver has started the video,
// one per pump in manual pacing; cancel and unplug wake a waiting reader.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "sim/camera/camera_registry.h"
#include "sim/camera/raw_frames.h"
#include "sim/camera/sim_transport.h"
#include "sim/camera/tests/bridge_client.h"

namespace zelcam::sim {
namespace {

using namespace std::chrono_literals;
using test::BridgeClient;

// Generous: only reached when a reader never arrives, that is on a failure.
constexpr auto kReaderTimeout = 10s;
// Longer than 256, so the counting pattern wraps inside a frame: byte 256 of frame 0 is 0 again.
constexpr uint32_t kFrameLength = 300;

struct Frame {
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    uint32_t actual = 0;
    std::vector<uint8_t> bytes;
};

// Byte i holds the low eight bits of number + i, so frame 1 starts 1, 2, 3 and the last byte of a
// 300-byte frame 0 is 299 - 256 = 43. Only the bytes are checked, not the reported length, and
// frames 256 apart look the same.
bool isCountingFrame(const Frame& frame, uint64_t number)
{
    for (uint32_t i = 0; i < frame.bytes.size(); ++i)
        if (frame.bytes[i] != static_cast<uint8_t>((number + i) & 0xFF))
            return false;
    return true;
}

class VideoTest : public ::testing::Test {
protected:
    VideoTest() { camera.setFramePacing(FramePacing::Manual); }

    // Blocks the calling thread until a frame, a cancel or an unplug ends the read. The buffer is
    // zeroed first, so a read that writes nothing cannot pass for a counting frame.
    Frame read()
    {
        Frame frame;
        frame.bytes.assign(kFrameLength, 0);
        frame.status = camera.readFrame(frame.bytes.data(), kFrameLength, &frame.actual);
        return frame;
    }

    // std::launch::async gives the read its own thread; a deferred one would not start before
    // get(). The future's destructor waits for that thread, so a test has to end the read by a
    // pump, a cancel or an unplug before it returns.
    std::future<Frame> readInBackground()
    {
        return std::async(std::launch::async, [this] { return read(); });
    }

    // In these tests 31 starts the video and 21 leaves it stopped, or stops it if it was running.
    NTSTATUS setControlWord(uint16_t word) { return bus.write(10, 15, word); }

    SimCamera camera { 22 };
    BridgeClient bus { camera };
};

TEST_F(VideoTest, ReadWaitsUntilTheDriverStartsTheVideo)
{
    auto reader = readInBackground();
    // Makes sure the read is already waiting; otherwise the refused pumps below could run before
    // the reader arrived and prove nothing about it.
    ASSERT_TRUE(camera.awaitReader(kReaderTimeout));

    // Requests go on while the reader waits.
    EXPECT_FALSE(camera.pumpFrame()) << "no video before the start";
    ASSERT_EQ(setControlWord(21), STATUS_SUCCESS);
    EXPECT_FALSE(camera.pumpFrame());
    EXPECT_EQ(camera.framesDelivered(), 0u);

    ASSERT_EQ(setControlWord(31), STATUS_SUCCESS);
    EXPECT_TRUE(camera.pumpFrame());
    const Frame frame = reader.get();
    EXPECT_EQ(frame.status, STATUS_SUCCESS);
    EXPECT_EQ(frame.actual, kFrameLength);
    EXPECT_TRUE(isCountingFrame(frame, 0));
}

TEST_F(VideoTest, EachPumpReleasesExactlyOneFrame)
{
    ASSERT_EQ(setControlWord(31), STATUS_SUCCESS);
    // Both pumps come before any read, so released frames must queue and come out in order.
    ASSERT_TRUE(camera.pumpFrame());
    ASSERT_TRUE(camera.pumpFrame());
    const Frame first = read();
    const Frame second = read();
    EXPECT_TRUE(isCountingFrame(first, 0));
    EXPECT_TRUE(isCountingFrame(second, 1));

    // A third read finds nothing and waits until cancelled.
    auto third = readInBackground();
    ASSERT_TRUE(camera.awaitReader(kReaderTimeout));
    camera.cancelRead();
    EXPECT_EQ(third.get().status, STATUS_CANCELLED);
    EXPECT_EQ(camera.framesDelivered(), 2u);

    // After a cancel the next read waits again and gets the next frame.
    auto fourth = readInBackground();
    ASSERT_TRUE(camera.awaitReader(kReaderTimeout));
    ASSERT_TRUE(camera.pumpFrame());
    const Frame frame = fourth.get();
    EXPECT_EQ(frame.status, STATUS_SUCCESS);
    // Number 2 follows on from the second frame, so the cancelled read took no number.
    EXPECT_TRUE(isCountingFrame(frame, 2));
}

TEST_F(VideoTest, StoppingTheVideoDropsFramesNotYetRead)
{
    ASSERT_EQ(setControlWord(31), STATUS_SUCCESS);
    ASSERT_TRUE(camera.pumpFrame());
    ASSERT_EQ(setControlWord(21), STATUS_SUCCESS); // re-detection resets the bridge
    ASSERT_EQ(setControlWord(31), STATUS_SUCCESS);

    // Had the pumped frame survived the stop, this read would succeed at once instead of waiting
    // for the cancel.
    auto reader = readInBackground();
    ASSERT_TRUE(camera.awaitReader(kReaderTimeout));
    camera.cancelRead();
    EXPECT_EQ(reader.get().status, STATUS_CANCELLED);
    EXPECT_EQ(camera.framesDelivered(), 0u);
}

// A cancel between two reads must not be lost, or a streaming thread that
// is being stopped could wait for good.
TEST_F(VideoTest, CancelWithoutAWaitingReaderEndsTheNextRead)
{
    ASSERT_EQ(setControlWord(31), STATUS_SUCCESS);
    ASSERT_TRUE(camera.pumpFrame());
    camera.cancelRead();
    camera.cancelRead();
    EXPECT_EQ(read().status, STATUS_CANCELLED) << "at once, though a frame is ready";
    const Frame frame = read();
    EXPECT_EQ(frame.status, STATUS_SUCCESS) << "one cancel, however often asked";
    EXPECT_TRUE(isCountingFrame(frame, 0));
}

TEST_F(VideoTest, AwaitReaderReturnsOnceThePumpedFrameIsTaken)
{
    ASSERT_EQ(setControlWord(31), STATUS_SUCCESS);
    std::atomic<unsigned> taken = 0;
    std::thread streaming([&] {
        std::vector<uint8_t> buffer(kFrameLength);
        uint32_t actual = 0;
        while (camera.readFrame(buffer.data(), kFrameLength, &actual) == STATUS_SUCCESS)
            ++taken;
    });
    for (unsigned n = 1; n <= 3; ++n) {
        ASSERT_TRUE(camera.awaitReader(kReaderTimeout));
        ASSERT_TRUE(camera.pumpFrame());
        // Returns only when the reader is back for another frame. As taken is raised before that
        // next readFrame, the count is exactly n here; a wait satisfied by a reader still due to
        // take the pumped frame could see n - 1.
        ASSERT_TRUE(camera.awaitReader(kReaderTimeout));
        EXPECT_EQ(taken.load(), n);
    }
    camera.cancelRead();
    streaming.join();
    EXPECT_FALSE(camera.awaitReader(0ms)) << "nobody reads any more";
}

TEST_F(VideoTest, NoFramesOverAPipeWithoutBandwidth)
{
    camera.dropVideoBandwidth(2);
    std::vector<usbcamd::PipeInfo> pipes;
    ASSERT_EQ(camera.selectAlternateSetting(0, 2, pipes), STATUS_SUCCESS);
    ASSERT_EQ(setControlWord(31), STATUS_SUCCESS);
    EXPECT_FALSE(camera.isVideoRunning());
    EXPECT_FALSE(camera.pumpFrame());

    // No second start is needed: the control word written above still holds, and the video runs
    // once the selected setting has bandwidth again.
    ASSERT_EQ(camera.selectAlternateSetting(0, 0, pipes), STATUS_SUCCESS);
    EXPECT_TRUE(camera.pumpFrame());
}

TEST_F(VideoTest, UnplugWakesAWaitingReaderAndEndsEverything)
{
    ASSERT_EQ(setControlWord(31), STATUS_SUCCESS);
    auto reader = readInBackground();
    ASSERT_TRUE(camera.awaitReader(kReaderTimeout));
    camera.unplug();
    EXPECT_EQ(reader.get().status, STATUS_DEVICE_NOT_CONNECTED);

    EXPECT_FALSE(camera.isConnected());
    EXPECT_EQ(read().status, STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(setControlWord(31), STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_FALSE(camera.pumpFrame());
    usbcamd::DeviceDescription description;
    EXPECT_EQ(camera.describe(description), STATUS_DEVICE_NOT_CONNECTED);
    std::vector<usbcamd::PipeInfo> pipes;
    EXPECT_EQ(camera.selectAlternateSetting(0, 0, pipes), STATUS_DEVICE_NOT_CONNECTED);
}

TEST_F(VideoTest, GeneratorFillsTheFrameAndReportsWhatWasSent)
{
    std::vector<uint64_t> numbers;
    camera.setFrameGenerator([&numbers](uint8_t* data, uint32_t length, uint64_t frameNumber) {
        numbers.push_back(frameNumber);
        std::fill(data, data + length, 0x5A);
        // Of 300 bytes, frame 0 reports 100 and frame 1 claims 400, which readFrame has to cap at
        // 300.
        return frameNumber == 0 ? length / 3 : length + 100; // a compressed frame, then an oversize claim
    });
    ASSERT_EQ(setControlWord(31), STATUS_SUCCESS);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(camera.pumpFrame());

    const Frame compressed = read();
    EXPECT_EQ(compressed.status, STATUS_SUCCESS);
    EXPECT_EQ(compressed.actual, kFrameLength / 3);
    EXPECT_EQ(compressed.bytes, std::vector<uint8_t>(kFrameLength, 0x5A));
    EXPECT_EQ(read().actual, kFrameLength) << "never more than the buffer";

    // Removes the generator, which refers to the local numbers, and shows when frames are made:
    // the third was pumped while the generator was set, yet comes out as counting frame 2, so the
    // bytes are filled in at the read and not at the pump.
    camera.setFrameGenerator(nullptr);
    EXPECT_TRUE(isCountingFrame(read(), 2));
    EXPECT_EQ(numbers, (std::vector<uint64_t> { 0, 1 }));
}

TEST_F(VideoTest, ACutFrameReportsOnlyWhatWasSent)
{
    ASSERT_EQ(setControlWord(31), STATUS_SUCCESS);
    // Cuts queue up and each is spent on one frame: 100 on the first, 301 on the second, where it
    // changes nothing, and none is left for the third.
    camera.cutFrame(100);
    camera.cutFrame(kFrameLength + 1); // no shorter than asked: a whole frame
    for (uint32_t expected : { 100u, kFrameLength, kFrameLength }) {
        ASSERT_TRUE(camera.pumpFrame());
        const Frame frame = read();
        EXPECT_EQ(frame.status, STATUS_SUCCESS);
        EXPECT_EQ(frame.actual, expected);
    }
    camera.cutFrame(10);
    camera.clearFaults();
    ASSERT_TRUE(camera.pumpFrame());
    EXPECT_EQ(read().actual, kFrameLength) << "cleared with the other faults";
}

TEST_F(VideoTest, RealTimePacingDeliversSuccessiveFrames)
{
    camera.setFramePacing(FramePacing::RealTime);
    camera.setFrameInterval(1ms);
    EXPECT_FALSE(camera.pumpFrame()) << "the clock paces the frames";
    ASSERT_EQ(setControlWord(31), STATUS_SUCCESS);
    for (uint64_t n = 0; n < 3; ++n) {
        const Frame frame = read();
        EXPECT_EQ(frame.status, STATUS_SUCCESS);
        EXPECT_TRUE(isCountingFrame(frame, n));
    }
}

// Streaming and requests on separate threads, as in the library; run under
// the thread sanitizer this is the race check.
TEST_F(VideoTest, RequestsAndStreamingRunConcurrently)
{
    camera.setFramePacing(FramePacing::RealTime);
    camera.setFrameInterval(100us);
    ASSERT_EQ(setControlWord(31), STATUS_SUCCESS);
    std::atomic<unsigned> frames = 0;
    std::thread streaming([&] {
        std::vector<uint8_t> buffer(kFrameLength);
        uint32_t actual = 0;
        // A cancel only sends the loop round again, as the requests below cancel repeatedly; the
        // unplug's status breaks it.
        for (;;) {
            const NTSTATUS status = camera.readFrame(buffer.data(), kFrameLength, &actual);
            if (status == STATUS_SUCCESS)
                ++frames;
            else if (status != STATUS_CANCELLED)
                break;
        }
    });
    bus.select(0x78);
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(bus.write(50, 0x3808, i & 0xFF), STATUS_SUCCESS);
        ASSERT_EQ(bus.read(51, 0x3808, 1), i & 0xFF);
        // Twenty times in the 2000 rounds, a cancel and a change of generator are issued while the
        // other thread streams, so both are exercised against a running readFrame.
        if (i % 100 == 0) {
            camera.cancelRead();
            camera.setFrameGenerator(nullptr);
        }
    }
    camera.unplug(); // ends the streaming loop whatever it was doing
    streaming.join();
    EXPECT_EQ(camera.framesDelivered(), frames.load());
}

} // namespace
} // namespace zelcam::sim

namespace zelcam::sim {
namespace {

// One frame of a camera whose video runs in manual pacing.
std::vector<uint8_t> nextFrame(SimCamera& camera, uint32_t length)
{
    std::vector<uint8_t> bytes(length, 0);
    uint32_t actual = 0;
    // The pump has to come first, as the read on the same thread would otherwise wait with nobody
    // to release a frame.
    EXPECT_TRUE(camera.pumpFrame());
    EXPECT_EQ(camera.readFrame(bytes.data(), length, &actual), STATUS_SUCCESS);
    EXPECT_EQ(actual, length);
    return bytes;
}

// A camera plugged in (the registry's) sends the pattern in the raw layout
// of the format its transport was told of, at that format's pace; what a
// test gave a camera itself stays.
TEST(CameraChoosingItsVideo, ShowsThePatternOfTheOpenedFormatUnlessATestSetItsOwn)
{
    using namespace std::chrono_literals;
    // Other tests may have left a camera under this id; a leftover could carry its own generator
    // and interval and would keep them.
    forgetCameras();
    const ScopedPattern bars("bars");
    const auto camera = cameraFor("sim:22");
    ASSERT_TRUE(camera);
    camera->setFramePacing(FramePacing::Manual);
    SimTransport transport(camera);
    usbcamd::VideoFormatInfo format;
    format.width = 640;
    format.height = 480;
    format.bitCount = 24;
    // One raw byte per pixel, 307200 in all, though the opened format has 24 bits.
    format.rawFrameLength = 640 * 480;
    // In units of 100 ns: 666,666 of them are 66,666.6 us, cut to the 66,666 us expected below,
    // about 15 frames a second.
    format.frameInterval = 666'666;
    transport.videoFormatSet(format);
    EXPECT_EQ(camera->frameInterval(), 66'666us);

    test::BridgeClient bus(*camera);
    ASSERT_EQ(bus.write(10, SimCamera::kControlRegister, SimCamera::kVideoRunning), STATUS_SUCCESS);
    const RawFormat raw = chooseRawFormat(22, 640, 480, Subtype::Rgb24);
    std::vector<uint8_t> expected(raw.rawLength, 0);
    makeGenerator(raw, Pattern::bars())(expected.data(), raw.rawLength, 0);
    EXPECT_TRUE(nextFrame(*camera, raw.rawLength) == expected) << "the still bars in model 22's mosaic";

    // Setting even a null generator counts as the test's own choice, so the second videoFormatSet
    // brings back neither the bars nor the 66,666 us.
    camera->setFrameGenerator(nullptr);
    camera->setFrameInterval(10ms);
    transport.videoFormatSet(format);
    std::vector<uint8_t> counting(raw.rawLength, 0);
    // Number 1, because the bars frame above was number 0.
    countingFrame(counting.data(), raw.rawLength, 1);
    EXPECT_TRUE(nextFrame(*camera, raw.rawLength) == counting) << "the test's own frames";
    EXPECT_EQ(camera->frameInterval(), 10ms);
    forgetCameras();

    // A camera a test builds keeps its counting frames and default pace.
    auto own = std::make_shared<SimCamera>(22);
    // Built directly and not by cameraFor, so being told the format changes nothing in it.
    SimTransport(own).videoFormatSet(format);
    EXPECT_EQ(own->frameInterval(), SimCamera::kDefaultFrameInterval);
}

} // namespace
} // namespace zelcam::sim
