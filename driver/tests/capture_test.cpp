// Bandwidth allocation, capture start and stop, and the decoder poll.
#include "driver/bridge.h"
#include "driver/capture.h"
#include "driver/tests/driver_fixture.h"
#include "platform/ks/ksmedia.h"

using namespace zelcam;

// Adds one helper to the fixture, which turns an advertised range of stream 0 into the format
// record that capture starts with. The tests call the driver's entry points directly and then
// compare context fields and the simulated bridge with what the call should have left there.
class CaptureTest : public DriverFixture {
protected:
    // Runs a data intersection instead of filling the record by hand, so the context is left as a
    // client's negotiation would leave it. That side effect matters to callers: a later call
    // replaces what the context took from the earlier one. Both `at` calls throw on an index
    // outside their list.
    KS_DATAFORMAT_VIDEOINFOHEADER negotiated(size_t index, LONGLONG interval)
    {
        const auto* range = reinterpret_cast<const KS_DATARANGE_VIDEO*>(camera_->streams().at(0).formats.at(index));
        KS_DATARANGE_VIDEO wanted = *range;
        wanted.VideoInfoHeader.AvgTimePerFrame = interval;
        KS_DATAFORMAT_VIDEOINFOHEADER format {};
        EXPECT_EQ(
            camera_->dataIntersection(0, &wanted, sizeof(wanted), &format, sizeof(format), nullptr), STATUS_SUCCESS);
        format.VideoInfoHeader.AvgTimePerFrame = interval; // as the client asks, unclamped
        return format;
    }
};

TEST_F(CaptureTest, RawFrameLengthsFollowTheModelAndFormat)
{
    // Model 2 merely provides a context. The loop overwrites the fields the length depends on, so
    // rows for other models need no camera of their own.
    ASSERT_TRUE(openModel(2));
    struct Case {
        int model;
        uint32_t width; // FrameWidth and FrameHeight as the timing left them
        uint32_t height;
        ULONG compression;
        // Passed as an argument beside the context's own frame size because the two can differ:
        // the second row has 288 lines in the context and 576 in the format.
        LONG formatWidth;
        LONG formatHeight;
        ULONG expected;
    };
    // The length is not simply width x height x pixel size. Model 1 at 1440 x 960 expects 342720,
    // which is 720 x 476; model 17 expects 493 x 574 - 82 = 282900; model 10 at 640 x 480 UYVY
    // expects 5120 bytes for a line of 640 pixels. Sizes such as 1000 x 10 on model 5 give 0.
    const Case cases[] = {
        { 2, 640, 480, 0, 640, 480, 640 * 480 },
        { 1, 720, 288, FOURCC_UYVY, 720, 576, 414720 },
        { 1, 720, 240, FOURCC_UYVY, 720, 480, 345600 },
        { 1, 720, 240, 0, 720, 240, 345600 },
        { 1, 1440, 480, FOURCC_UYVY, 1440, 960, 342720 },
        { 5, 512, 384, 0, 512, 384, 384 * 1024 },
        { 5, 1024, 768, 0, 1024, 768, 1024 * 768 },
        { 5, 1000, 10, 0, 1000, 10, 0 },
        { 7, 739, 573, 0, 740, 576, 739 * 575 },
        { 17, 493, 285, 0, 492, 288, 493 * 574 - 82 },
        { 9, 640, 480, 0, 640, 480, 480 * 1280 },
        { 9, 2592, 1944, 0, 2592, 1944, 2592 * 1944 },
        { 9, 2584, 1454, 0, 2584, 1454, 2584 * 1454 }, // the windowed size of the Vista-to-8 list
        { 9, 700, 10, 0, 700, 10, 0 },
        { 10, 640, 480, FOURCC_UYVY, 640, 480, 480 * 5120 },
        { 10, 1280, 720, FOURCC_UYVY, 1280, 720, 1280 * 720 * 2 },
        { 10, 320, 240, 0, 320, 240, 240 * 1280 },
        { 10, 1280, 720, 0, 1280, 720, 1280 * 720 },
        { 14, 1600, 1200, FOURCC_MJPG, 1600, 1200, 192000 },
        { 14, 1280, 720, FOURCC_UYVY, 1280, 720, 1280 * 720 * 2 },
        { 14, 1280, 720, 0, 1280, 720, 48000 },
        { 14, 800, 600, FOURCC_MJPG, 800, 600, 48000 },
        { 14, 640, 480, FOURCC_UYVY, 640, 480, 640 * 480 * 2 },
        { 18, 640, 480, FOURCC_UYVY, 640, 480, 640 * 480 * 2 },
        { 18, 640, 480, 0, 640, 480, 640 * 480 },
        { 24, 1280, 960, 0, 1280, 960, 962 * 1280 },
        { 26, 640, 480, 0, 640, 480, 640 * 480 / 2 },
        { 11, 640, 480, 0, 640, 480, 0 },
    };
    for (const Case& c : cases) {
        context()->SensorModel = c.model;
        context()->FrameWidth = c.width;
        context()->FrameHeight = c.height;
        context()->Compression = c.compression;
        EXPECT_EQ(RawFrameLength(context(), c.formatWidth, c.formatHeight), c.expected)
            << "model " << c.model << " " << c.width << "x" << c.height;
    }
}

TEST_F(CaptureTest, TheRateStepIsTheSlowestThatIsFastEnough)
{
    ASSERT_TRUE(openModel(2));
    struct Case {
        size_t format;
        // In units of 100 ns. Clearing the lowest four bits turns both 666666 and 666667 into
        // 666656, which is why the latter still fits, and turns 9 into 0, which is refused just as
        // 0 is.
        LONGLONG interval;
        NTSTATUS status;
        int32_t rateIndex;
        int32_t groupStart;
    };
    // Model 2, RGB24 640 x 480 (format 1): group 1 holds entries 3 (333,333)
    // and 4 (666,666). RGB24 320 x 200 (format 0) has group 0, entries 1 and 2.
    // Each case negotiates format 1 first, then starts its own format.
    const Case cases[] = {
        { 1, 333333, STATUS_SUCCESS, 4, 3 }, // the walk starts at the last entry, which qualifies
        { 1, 666666, STATUS_SUCCESS, 4, 3 }, { 1, 100, STATUS_SUCCESS, 4, 3 },
        { 1, 666667, STATUS_SUCCESS, 4, 3 },            // equal once the lowest four bits are cleared
        { 1, 700000, STATUS_INVALID_PARAMETER, -1, 3 }, // slower than every step
        { 1, 0, STATUS_INVALID_PARAMETER, -1, 3 }, { 1, 9, STATUS_INVALID_PARAMETER, -1, 3 },
        { 0, 100, STATUS_SUCCESS, 2, 1 },                      // the started format's group, not the negotiated one
        { 0, 1'000'000'000, STATUS_INVALID_PARAMETER, -1, 3 }, // refused: the group stays
    };
    for (const Case& c : cases) {
        // Kept from the first negotiation, because the second one leaves the context in the group
        // of format 1. A format 0 row therefore shows that allocation takes the group from the
        // format it is handed.
        KS_DATAFORMAT_VIDEOINFOHEADER format = negotiated(c.format, c.interval);
        negotiated(1, c.interval);
        // Not an index of the table, so a refused row that still reads -1 shows that no step was
        // stored.
        context()->RateIndex = -1;
        // A value no row expects, so the 0 of a refused row must have been written by the call.
        ULONG rawLength = 99;
        EXPECT_EQ(CamAllocateBandwidth(nullptr, context(), &rawLength, &format), c.status) << c.interval;
        EXPECT_EQ(context()->RateIndex.load(), c.rateIndex) << c.interval;
        EXPECT_EQ(context()->RateGroupStart.load(), c.groupStart) << c.interval;
        if (c.status == STATUS_SUCCESS) {
            // Model 2 is read at one byte per pixel although the format is RGB24: 640 x 480 gives
            // 307200.
            EXPECT_EQ(rawLength, context()->FrameWidth * context()->FrameHeight);
            EXPECT_EQ(context()->RateFallback.load(), 0);
        } else {
            EXPECT_EQ(rawLength, 0u);
        }
    }
}

TEST_F(CaptureTest, AnAlternateSettingThatCannotBeSelectedFallsBack)
{
    ASSERT_TRUE(openModel(2));
    KS_DATAFORMAT_VIDEOINFOHEADER format = negotiated(1, 333333);
    sim_->failAlternateSetting(0); // every step of the table uses setting 0
    ULONG rawLength = 0;
    EXPECT_EQ(CamAllocateBandwidth(nullptr, context(), &rawLength, &format), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(context()->RateFallback.load(), 1);
    // A step whose setting is refused does not end the search; at least one more attempt follows
    // before the call gives up.
    EXPECT_EQ(sim_->settingAttempts().size() >= 2, true);

    sim_->clearFaults();
    // Having no bandwidth is a different outcome from a refused setting: the call succeeds, so a
    // caller has to look at the length as well as the status.
    sim_->dropVideoBandwidth(0);
    EXPECT_EQ(CamAllocateBandwidth(nullptr, context(), &rawLength, &format), STATUS_SUCCESS);
    EXPECT_EQ(rawLength, 0u); // no bandwidth: nothing to read, settings not reloaded
}

TEST_F(CaptureTest, StartWritesTheStreamingControlWord)
{
    ASSERT_TRUE(openModel(2));
    // This and the delivered mark start non-zero so that the zeros below prove the start cleared
    // them.
    context()->HoldOffCount = 5;
    context()->FrameDelivered = 1;
    EXPECT_EQ(CamStartCapture(nullptr, context()), STATUS_SUCCESS);
    EXPECT_EQ(sim_->bridgeRegister(15), 31);
    EXPECT_EQ(context()->HoldOffCount.load(), 0);
    EXPECT_EQ(context()->FrameDelivered.load(), 0);
}

TEST_F(CaptureTest, TheDecoderIsPolledOnOneFrameIn21)
{
    ASSERT_TRUE(openModel(1));
    context()->SensorModel = 1;
    context()->SlaveAddress = 0x4A;
    ASSERT_EQ(SelectSlaveAddress(context(), 0x4A), STATUS_SUCCESS);
    context()->FrameWidth = 720;
    context()->BytesPerPixel = 2;
    // Zero makes the first frame poll. The next polls fall on 1 + 21 = 22 and 22 + 21 = 43, so 43
    // frames are the fewest that show two full periods.
    context()->StatusPollCountdown = 0;
    sim_->setInputSignal(0, true);
    sim_->clearTrace();
    std::vector<int> polledFrames;
    for (int frame = 1; frame <= 43; ++frame) {
        // A frame counts as polled when it added requests to the trace.
        const size_t before = sim_->trace().size();
        CamNewVideoFrameEx(context(), nullptr, 0, nullptr);
        if (sim_->trace().size() != before)
            polledFrames.push_back(frame);
    }
    EXPECT_EQ(polledFrames, (std::vector<int> { 1, 22, 43 }));
    EXPECT_EQ(context()->DecoderLocked.load(), 1);
    const auto trace = sim_->trace();
    ASSERT_FALSE(trace.empty());
    // The trace was cleared before the loop, so its first entry belongs to the poll of frame 1: a
    // two-byte read of register 31.
    EXPECT_EQ(trace[0].request, 3);
    EXPECT_EQ(trace[0].index, 31);
    EXPECT_EQ(trace[0].length, 2u);

    sim_->setInputSignal(0, false);
    // Frame 43 has just polled, so without this the lost signal would not be seen until frame 64.
    context()->StatusPollCountdown = 0;
    CamNewVideoFrameEx(context(), nullptr, 0, nullptr);
    EXPECT_EQ(context()->DecoderLocked.load(), 0);
}

TEST_F(CaptureTest, TheFourInputViewStepsThroughTheInputs)
{
    ASSERT_TRUE(openModel(1));
    context()->SensorModel = 1;
    context()->SlaveAddress = 0x4A;
    ASSERT_EQ(SelectSlaveAddress(context(), 0x4A), STATUS_SUCCESS);
    context()->FrameWidth = 1440;
    context()->BytesPerPixel = 2;
    // Gives a hold-off of 1 x 2 = 2 frames: frame 1 steps to input 1, frames 2 and 3 wait, frame 4
    // steps to input 2 and frame 7 to input 3.
    context()->CancelFrame = 1;
    context()->ScanInput = 0;
    context()->HoldOffCount = 0;
    for (unsigned input = 0; input < 4; ++input)
        sim_->setInputSignal(input, false);
    // No signal anywhere: every frame without hold-off steps to the next input.
    std::vector<int> inputs;
    for (int frame = 0; frame < 9; ++frame) {
        CamNewVideoFrameEx(context(), nullptr, 0, nullptr);
        inputs.push_back(context()->ScanInput);
    }
    // A step holds off CancelFrame x 2 frames before the next one.
    EXPECT_EQ(inputs, (std::vector<int> { 1, 1, 1, 2, 2, 2, 3, 3, 3 }));
    // The low two bits of register 2 select the input, so the chip has followed ScanInput to 3.
    EXPECT_EQ(*sim_->chipRegister(0x4A, 2) & 3, 3);

    // The input register cannot be read: the step is counted, but the
    // register keeps its other bits rather than being written from a guess.
    ASSERT_TRUE(sim_->setChipRegister(0x4A, 2, 0xF3));
    sim_->failRequestCode(BRIDGE_READ_A8_D8);
    // Lets the next frame step at once. ScanInput wraps from 3 to 0 while the register keeps 0xF3,
    // whose low bits still select input 3.
    context()->HoldOffCount = 0;
    sim_->clearTrace();
    CamNewVideoFrameEx(context(), nullptr, 0, nullptr);
    EXPECT_EQ(context()->ScanInput.load(), 0);
    EXPECT_EQ(sim_->chipRegister(0x4A, 2), 0xF3);
    for (const auto& r : sim_->trace())
        EXPECT_NE(r.request, BRIDGE_WRITE_A8_D8);
}
