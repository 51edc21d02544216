// The MT9D111 (model 14): checking and storing the controls, the sequence
// that writes them all into the sensor and its microcontroller, and the
// variable access it shares with the power-up and the timing.
#include <ostream>
#include <vector>

#include "driver/bridge.h"
#include "driver/controls.h"
#include "driver/convert/select.h"
#include "driver/mt9d111.h"
#include "driver/properties.h"
#include "driver/sensor_bus.h"
#include "driver/tests/driver_fixture.h"

namespace {

// Bus address of the model 14 sensor; SetUp checks that the driver arrived at the same one.
constexpr uint8_t S = 0xBA;
// The register that selects the page. The same register number means something else on another
// page, so the expected sequences spell out each page write.
constexpr uint16_t kPage = 0xF0;

// One request in comparable form. Writes keep length 0 and reads carry value 0, so a read and a
// write of the same register cannot compare equal.
struct Sent {
    uint8_t request;
    uint16_t value;
    uint16_t index;
    uint32_t length = 0;

    friend bool operator==(const Sent&, const Sent&) = default;
};

// Lets a failed comparison print readable requests. The request is cast because a uint8_t would
// print as a character, and the stream goes back to decimal before the length.
std::ostream& operator<<(std::ostream& out, const Sent& s)
{
    return out << "{" << int(s.request) << ", 0x" << std::hex << s.value << ", 0x" << s.index << std::dec << ", len "
               << s.length << "}";
}

Sent w(uint16_t reg, uint16_t value) { return { 34, value, reg }; }
Sent r(uint16_t reg) { return { 35, 0, reg, 2 }; }

// A variable write: the page is read and kept, page 1 selected, the address
// word into register 198, the value into 200, the kept page back.
std::vector<Sent> variable(uint16_t addressWord, uint16_t value, uint16_t page)
{
    return { r(kPage), w(kPage, 1), w(198, addressWord), w(200, value), w(kPage, page) };
}

void append(std::vector<Sent>& to, const std::vector<Sent>& more) { to.insert(to.end(), more.begin(), more.end()); }

// Opens model 14 and gives the context and sensor a known state, so that a test can list the exact
// requests one control causes. The helpers turn the simulator's trace and microcontroller
// variables into vectors to compare.
class Mt9d111ControlTest : public DriverFixture {
protected:
    void SetUp() override
    {
        DriverFixture::SetUp();
        ASSERT_TRUE(openModel(14)) << NtStatusName(lastOpenStatus_);
        ASSERT_EQ(context()->SlaveAddress.load(), S);
        CameraContext* c = context();
        // The controls are stored straight into the context, which sends nothing. The values are
        // picked to tell cases apart: LoopAE 300 does not fit an 8-bit variable, and Hue -200
        // drives a gain below zero.
        c->Brightness = 0;
        c->Contrast = 0;
        c->Gamma = 2;
        // Zero keeps the tone curve out of the sequence until a test changes Brightness, Contrast
        // or Gamma.
        c->GammaPointsDirty = 0;
        c->WhiteBalanceFlag = 0;
        c->GainFlag = 0;
        c->ExposureFlag = 1;
        c->Exposure = 300;
        c->Gain = 40;
        c->TLine = 100;
        c->WhiteBalance = 50;
        c->Hue = -200;
        c->Sharpness = 12;
        c->Pan = 157;
        c->Tilt = 80;
        c->LevelAE = 75;
        c->LoopAE = 300;
        // Register 54 on page 1. Sharpness replaces the high byte 0x33, and the low byte 0x77 must
        // survive, which shows that the driver reads before it writes.
        ASSERT_TRUE(sim_->setChipRegister(S, 54, 0x3377, 1));
        ASSERT_EQ(WriteSensor(context(), Access::A8D16, kPage, 0), STATUS_SUCCESS);
        // Last on purpose: opening the camera and selecting page 0 also produce requests and
        // sleeps, which the expected lists leave out.
        sim_->clearTrace();
        clock_.clear();
    }

    std::vector<Sent> sent() const
    {
        std::vector<Sent> out;
        for (const auto& t : sim_->trace())
            out.push_back({ t.request, t.value, t.index, t.getData ? t.length : 0 });
        return out;
    }

    // Reads the 19 points of one curve from driver 7, starting at variable `first`. A point that
    // was not written reads as 0xFFFF, which no 8-bit point can equal.
    std::vector<uint16_t> curve(uint8_t first) const
    {
        std::vector<uint16_t> points;
        for (uint8_t i = 0; i < 19; ++i)
            points.push_back(sim_->mcuVariable(7, static_cast<uint8_t>(first + i)).value_or(0xFFFF));
        return points;
    }

    // Looks for the address word of the first curve's first point, 0xA745, in register 198. That
    // is enough to tell whether the curve was sent.
    bool curveWritten() const
    {
        for (const auto& t : sim_->trace())
            if (t.request == 34 && t.index == 198 && t.value == 0xA745)
                return true;
        return false;
    }
};

TEST_F(Mt9d111ControlTest, GoldenSequenceWithoutTheCurve)
{
    // Saturation is only stored; the whole set goes out after it.
    EXPECT_EQ(ApplyControl(CONTROL_SATURATION, context(), 200, 2), STATUS_SUCCESS);
    EXPECT_EQ(context()->Saturation.load(), 200);

    std::vector<Sent> expected;
    append(expected, variable(0xA105, 1, 0));
    append(expected, variable(0xA102, 15, 0)); // automatic exposure
    append(expected, variable(0xA105, 3, 0));
    // Exposure 300 goes to register 9 on page 0. The page is written outright here, not read and
    // put back as in a variable write.
    append(expected, { w(kPage, 0), w(9, 300) });
    // Manual white balance: global gain, then the colour gains on page 1.
    append(expected, { w(kPage, 0), w(47, 40), w(kPage, 1), w(107, 100), w(108, 100), w(109, 150), w(106, 0) });
    // Sharpness 12: 12 + 12 - 4 = 20 into the high byte.
    append(expected, { w(kPage, 1), r(54), w(54, 0x1477) });
    // From here the kept page is 1, because the sharpness step left it selected. 0x222F addresses
    // 16-bit variable 47 of driver 2, which takes Pan; Tilt goes to variable 22 below, and a write
    // of 192 to variable 26 follows both.
    append(expected, variable(0x222F, 157, 1));
    append(expected, variable(0xA21A, 192, 1));
    append(expected, variable(0xA216, 80, 1));
    append(expected, variable(0xA21A, 192, 1));
    append(expected, variable(0xA206, 75, 1));
    append(expected, variable(0xA207, 255, 1)); // LoopAE 300 clamped to the variable
    EXPECT_EQ(sent(), expected);
    EXPECT_EQ(clock_.sleeps(), (std::vector<int64_t> { 300000, 1000, 1000 }));
    EXPECT_EQ(sim_->chipRegister(S, 54, 1), 0x1477);
    EXPECT_EQ(sim_->mcuVariable(2, 47), 157);
    // The converter choice depends on the controls, so it has to agree with the context after the
    // sequence too.
    EXPECT_EQ(context()->ConverterIndex.load(), SelectConverter(context()));
}

TEST_F(Mt9d111ControlTest, AutomaticWhiteBalanceLeavesTheGainsAlone)
{
    // With the flag set, registers 47 and 106 to 109 are skipped and sharpness follows the
    // exposure directly.
    context()->WhiteBalanceFlag = 1;
    context()->ExposureFlag = 0;
    context()->Sharpness = 5;
    EXPECT_EQ(ApplyControl(CONTROL_ZOOM, context(), 3, 2), STATUS_SUCCESS);
    EXPECT_EQ(context()->Zoom.load(), 3);
    std::vector<Sent> expected;
    append(expected, variable(0xA105, 1, 0));
    append(expected, variable(0xA102, 0, 0));
    append(expected, variable(0xA105, 3, 0));
    append(expected, { w(kPage, 0), w(9, 300) });
    // Sharpness 5 goes out as 0x05, while 12 became 20: doubling applies to the larger values, not
    // to this one.
    append(expected, { w(kPage, 1), r(54), w(54, 0x0577) });
    const std::vector<Sent> all = sent();
    // Stops the test before the iterator below could run past the end of a shorter trace. Just the
    // first part is compared; the rest is covered by the golden sequence.
    ASSERT_GE(all.size(), expected.size());
    EXPECT_EQ(std::vector<Sent>(all.begin(), all.begin() + static_cast<long>(expected.size())), expected);
}

TEST_F(Mt9d111ControlTest, TheCurveIsWrittenWhenBrightnessContrastOrGammaChange)
{
    // Gamma 2, Brightness 10, Contrast 0.
    EXPECT_EQ(ApplyControl(CONTROL_BRIGHTNESS, context(), 10, 2), STATUS_SUCCESS);
    // Brightness is added to each point: the first is 0 + 10, and the last two reach the limit of
    // 255.
    const std::vector<uint16_t> expected
        = { 10, 16, 29, 49, 78, 101, 122, 142, 160, 175, 189, 201, 213, 223, 233, 242, 250, 255, 255 };
    EXPECT_EQ(curve(69), expected);
    // The second curve starts right behind the first, at 69 + 19 = 88, and holds the same points.
    EXPECT_EQ(curve(88), expected);
    EXPECT_EQ(sim_->mcuVariable(7, 67), 3);
    EXPECT_EQ(sim_->mcuVariable(7, 68), 3);
    EXPECT_EQ(sim_->mcuVariable(1, 3), 5);
    EXPECT_EQ(context()->GammaPointsDirty.load(), 0);
    // One more long sleep than in the golden sequence, which sends no curve.
    EXPECT_EQ(clock_.sleeps(), (std::vector<int64_t> { 300000, 300000, 1000, 1000 }));
    // The points go out in pairs, the first curve's point before the second's.
    const std::vector<Sent> all = sent();
    const std::vector<Sent> head = { r(kPage), w(kPage, 1), w(198, 0xA745), w(200, 10), w(kPage, 0), r(kPage),
        w(kPage, 1), w(198, 0xA758), w(200, 10), w(kPage, 0) };
    ASSERT_GE(all.size(), head.size());
    EXPECT_EQ(std::vector<Sent>(all.begin(), all.begin() + static_cast<long>(head.size())), head);

    // The same value again, or another control: no curve.
    sim_->clearTrace();
    EXPECT_EQ(ApplyControl(CONTROL_BRIGHTNESS, context(), 10, 2), STATUS_SUCCESS);
    EXPECT_EQ(ApplyControl(CONTROL_HUE, context(), 10, 2), STATUS_SUCCESS);
    EXPECT_FALSE(curveWritten());

    // Contrast 64 on curve 0 with Brightness 0: clamped at both ends.
    context()->Gamma = 0;
    context()->Brightness = 0;
    sim_->clearTrace();
    EXPECT_EQ(ApplyControl(CONTROL_CONTRAST, context(), 64, 2), STATUS_SUCCESS);
    EXPECT_TRUE(curveWritten());
    EXPECT_EQ(curve(69),
        (std::vector<uint16_t> { 0, 0, 0, 0, 0, 2, 26, 50, 74, 99, 123, 147, 171, 197, 221, 245, 255, 255, 255 }));

    // Gamma is stored as at most 3 and a change rewrites the curve.
    sim_->clearTrace();
    // 7 is cut to 3, which differs from the stored 0. Sending 3 afterwards is no change, so the
    // curve stays as it is.
    EXPECT_EQ(ApplyControl(CONTROL_GAMMA, context(), 7, 2), STATUS_SUCCESS);
    EXPECT_EQ(context()->Gamma.load(), 3);
    EXPECT_TRUE(curveWritten());
    sim_->clearTrace();
    EXPECT_EQ(ApplyControl(CONTROL_GAMMA, context(), 3, 2), STATUS_SUCCESS);
    EXPECT_FALSE(curveWritten());
}

TEST_F(Mt9d111ControlTest, FlagsOneSetTwoClearsOthersKeep)
{
    struct Case {
        ControlIndex control;
        // A pointer to member lets one loop check three different flags of the context.
        Relaxed<int32_t> CameraContext::*flag;
    };
    for (const Case& c : { Case { CONTROL_WHITEBALANCE, &CameraContext::WhiteBalanceFlag },
             Case { CONTROL_GAIN, &CameraContext::GainFlag },
             Case { CONTROL_EXPOSURE, &CameraContext::ExposureFlag } }) {
        SCOPED_TRACE(testing::Message() << "control " << c.control);
        EXPECT_EQ(ApplyControl(c.control, context(), 100, 1), STATUS_SUCCESS);
        EXPECT_EQ((context()->*c.flag).load(), 1);
        // The values without a meaning are tried against the state they would have to disturb: 0
        // while the flag is set, 3 while it is clear.
        EXPECT_EQ(ApplyControl(c.control, context(), 100, 0), STATUS_SUCCESS);
        EXPECT_EQ((context()->*c.flag).load(), 1);
        EXPECT_EQ(ApplyControl(c.control, context(), 100, 2), STATUS_SUCCESS);
        EXPECT_EQ((context()->*c.flag).load(), 0);
        EXPECT_EQ(ApplyControl(c.control, context(), 100, 3), STATUS_SUCCESS);
        EXPECT_EQ((context()->*c.flag).load(), 0);
    }
}

TEST_F(Mt9d111ControlTest, RefusedValuesChangeNothingAndSendNothing)
{
    struct Refusal {
        ControlIndex control;
        LONG value;
        NTSTATUS status;
    };
    const Refusal refusals[] = {
        { CONTROL_SHARPNESS, 36, STATUS_INVALID_PARAMETER },
        { CONTROL_WHITEBALANCE, -256, STATUS_INVALID_PARAMETER },
        { CONTROL_HUE, 1024, STATUS_INVALID_PARAMETER },
        { CONTROL_GAIN, 4096, STATUS_INVALID_PARAMETER },
        { CONTROL_EXPOSURE, 0, STATUS_INVALID_PARAMETER },
        { CONTROL_CONTRAST, -512, STATUS_INVALID_PARAMETER },
        { CONTROL_ZOOM, 4, STATUS_INVALID_PARAMETER },
        { CONTROL_BACKLIGHT, 1, STATUS_NOT_SUPPORTED },
    };
    // A run of the whole sequence would clear this mark, so it also shows that a refusal stops
    // before the sequence.
    context()->GammaPointsDirty = 1;
    for (const Refusal& c : refusals) {
        SCOPED_TRACE(testing::Message() << "control " << c.control << " value " << c.value);
        // An impossible index shows that the converter is chosen again even when the value is
        // refused.
        context()->ConverterIndex = 999;
        EXPECT_EQ(ApplyControl(c.control, context(), c.value, 1), c.status);
        EXPECT_TRUE(sim_->trace().empty());
        EXPECT_EQ(context()->GammaPointsDirty.load(), 1);
        EXPECT_EQ(context()->Sharpness.load(), 12);
        EXPECT_EQ(context()->WhiteBalanceFlag.load(), 0);
        EXPECT_EQ(context()->Gain.load(), 40);
        EXPECT_EQ(context()->Exposure.load(), 300);
        EXPECT_EQ(context()->ConverterIndex.load(), SelectConverter(context()));
    }
    // The largest value accepted: 35 + 35 - 4 = 66 is cut to 63, so it cannot spill out of its
    // field in register 54.
    EXPECT_EQ(ApplyControl(CONTROL_SHARPNESS, context(), 35, 2), STATUS_SUCCESS);
    EXPECT_EQ(sim_->chipRegister(S, 54, 1), (63 << 8) | 0x77);
}

TEST_F(Mt9d111ControlTest, TheUsersCancelFrameOptionStays)
{
    context()->CancelFrame = 5;
    EXPECT_EQ(ApplyControl(CONTROL_PAN, context(), 200, 2), STATUS_SUCCESS);
    EXPECT_EQ(context()->Pan.load(), 200);
    EXPECT_EQ(context()->CancelFrame.load(), 5);
    // The mark that the sequence is running must be gone once the call returns.
    EXPECT_FALSE(Mt9d111ApplyAllRunning(context()));
}

TEST_F(Mt9d111ControlTest, AFailureIsReportedAndTheSequenceGoesOn)
{
    // Request 1 is the read of the page at the start of the first variable write. Its error
    // becomes the result, yet the later variables are still written.
    sim_->failNthRequest(1, STATUS_IO_DEVICE_ERROR);
    EXPECT_EQ(ApplyControl(CONTROL_FOCUS, context(), 90, 2), STATUS_IO_DEVICE_ERROR);
    EXPECT_EQ(context()->LevelAE.load(), 90);
    EXPECT_EQ(sim_->mcuVariable(2, 6), 90);
    // LoopAE 300 is clamped; cutting it to eight bits would give 44 instead.
    EXPECT_EQ(sim_->mcuVariable(2, 7), 255);

    // When the address could not be set, the data is not written to the
    // variable that register 200 happens to address.
    sim_->clearTrace();
    ASSERT_TRUE(sim_->setMcuVariable(9, 12, 0x11));
    // Request 3 writes the address word. The value is then left out, but the page is still put
    // back.
    sim_->failNthRequest(3, STATUS_IO_DEVICE_ERROR);
    EXPECT_EQ(ApplyMt9d111JpegQuality(context(), 40), STATUS_IO_DEVICE_ERROR);
    // The sequence before left page 1 selected.
    EXPECT_EQ(sent(), (std::vector<Sent> { r(kPage), w(kPage, 1), w(198, 0xA90C), w(kPage, 1) }));
    EXPECT_EQ(sim_->mcuVariable(9, 12), 0x11);
}

TEST_F(Mt9d111ControlTest, JpegQualityOption)
{
    context()->HoldOffCount = 2;
    EXPECT_EQ(CustomPropertySetter(REQ_ADD, context(), REQADD_JPEGQUALITY, 40, 0), STATUS_SUCCESS);
    // Bit 7 is set along with the quality: 40 | 0x80 = 0xA8.
    EXPECT_EQ(sim_->mcuVariable(9, 12), 40 | 0x80);
    EXPECT_EQ(context()->JPEGQuality.load(), 40);
    EXPECT_EQ(context()->HoldOffCount.load(), 0);
    EXPECT_EQ(sent(), variable(0xA90C, 0xA8, 0));
}

TEST_F(Mt9d111ControlTest, VariableAccessKeepsThePage)
{
    // 0x8000 marks an 8-bit variable, 0x2000 a driver's variable, then come the driver in bits 8
    // and up and the offset in the low byte: 0x8000 + 0x2000 + 0x700 + 0x45. A 16-bit variable
    // lacks 0x8000, and driver 255 yields the bare offset without 0x2000.
    static_assert(Mt9d111VariableAddress(8, 7, 69) == 0xA745);
    static_assert(Mt9d111VariableAddress(16, 2, 47) == 0x222F);
    static_assert(Mt9d111VariableAddress(8, 255, 0x34) == 0x8034);

    // A page other than 0 and 1, so that putting back a fixed page would show.
    ASSERT_EQ(WriteSensor(context(), Access::A8D16, kPage, 2), STATUS_SUCCESS);
    ASSERT_TRUE(sim_->setMcuVariable(7, 114, 0x1234));
    sim_->clearTrace();
    USHORT value = 0;
    EXPECT_EQ(Mt9d111ReadVariable(context(), 16, 7, 114, value), STATUS_SUCCESS);
    EXPECT_EQ(value, 0x1234);
    EXPECT_EQ(sent(), (std::vector<Sent> { r(kPage), w(kPage, 1), w(198, 0x2772), r(200), w(kPage, 2) }));

    EXPECT_EQ(Mt9d111WriteVariable(context(), 8, 2, 6, 0x1FF), STATUS_SUCCESS);
    EXPECT_EQ(sim_->mcuVariable(2, 6), 0xFF);

    // A failed read reads 0.
    sim_->failNthRequest(4, STATUS_IO_DEVICE_ERROR);
    EXPECT_EQ(Mt9d111ReadVariable(context(), 16, 7, 114, value), STATUS_IO_DEVICE_ERROR);
    EXPECT_EQ(value, 0);
}

TEST_F(Mt9d111ControlTest, APageThatCouldNotBeReadIsNotWrittenBack)
{
    ASSERT_EQ(WriteSensor(context(), Access::A8D16, kPage, 2), STATUS_SUCCESS);
    ASSERT_TRUE(sim_->setMcuVariable(7, 114, 0x1234));
    sim_->clearTrace();
    sim_->failNthRequest(1, STATUS_IO_DEVICE_ERROR);
    USHORT value = 0;
    EXPECT_EQ(Mt9d111ReadVariable(context(), 16, 7, 114, value), STATUS_IO_DEVICE_ERROR);
    // The variable is still read; page 1 stays rather than a page guessed
    // from the failed read.
    EXPECT_EQ(value, 0x1234);
    // Four requests instead of five: the closing page write is left out.
    EXPECT_EQ(sent(), (std::vector<Sent> { r(kPage), w(kPage, 1), w(198, 0x2772), r(200) }));

    sim_->clearTrace();
    sim_->failNthRequest(1, STATUS_IO_DEVICE_ERROR);
    EXPECT_EQ(Mt9d111WriteVariable(context(), 8, 2, 6, 0x42), STATUS_IO_DEVICE_ERROR);
    // The page error is reported although the value did arrive, so a failure status does not mean
    // the variable is unchanged.
    EXPECT_EQ(sim_->mcuVariable(2, 6), 0x42);
    EXPECT_EQ(sent(), (std::vector<Sent> { r(kPage), w(kPage, 1), w(198, 0xA206), w(200, 0x42) }));
}

} // namespace
