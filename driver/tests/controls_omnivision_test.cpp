// Control application on the OmniVision sensors with 8-bit registers
// (models 3 to 6 and 8 to 10 on the simulated cameras): register encodings,
// the wide gain and exposure, back-light, model 10's gamma path, and the
// zoom-window moves of models 6 and 9 with their hold-off.
#include <ostream>
#include <vector>

#include "driver/bridge.h"
#include "driver/controls.h"
#include "driver/convert/select.h"
#include "driver/properties.h"
#include "driver/tests/driver_fixture.h"

namespace {

constexpr uint8_t S = 0x60; // the sensor's bus address
// Bus address of model 10's auxiliary chip. Request 10 switches the bridge between it and the
// sensor.
constexpr uint8_t kAux = 188;

// One request as the bridge saw it; reads have value 0 and their length.
struct Sent {
    uint8_t request;
    uint16_t value;
    uint16_t index;
    uint32_t length;
    // The address in force when the request was sent, so a switching request still shows the old
    // one.
    uint8_t busAddress;

    friend bool operator==(const Sent&, const Sent&) = default;
};

// Used when a comparison fails. The two byte-sized fields are cast because they would otherwise
// print as characters.
std::ostream& operator<<(std::ostream& out, const Sent& s)
{
    return out << "{" << int(s.request) << ", " << s.value << ", " << s.index << ", len " << s.length << ", bus "
               << int(s.busAddress) << "}";
}

// Register write and read as the sensor sees them, requests 2 and 3. The auxiliary chip is reached
// with 34 and 35, so its requests are written out in full.
Sent w(uint16_t reg, uint16_t value) { return { 2, value, reg, 0, S }; }
Sent r(uint16_t reg) { return { 3, 0, reg, 2, S }; }

// The frame size a row runs at. Pan and Tilt choose their registers by it; rows for other controls
// can leave the default.
struct Geometry {
    uint32_t width = 640;
    uint32_t height = 480;
};

// One control applied to one model. `sent` is the complete trace the call may leave, in order, so
// an extra read fails the row as much as a wrong value does. Geometry and zoom come last with
// defaults, so rows that do not need them can end early.
struct Case {
    const char* name;
    int model;
    ControlIndex control;
    LONG value;
    // 1 asks for automatic control; the rows use 2 for manual.
    ULONG flags;
    std::vector<std::pair<uint16_t, uint16_t>> registers; // preset at the sensor
    std::vector<Sent> sent;
    Geometry geometry {};
    int32_t zoom = 0;
};

// Opens a model afresh for a row, applies one control and compares the whole trace. The tests with
// their own loops use the same opening step and release the camera themselves.
class OmniVisionControlTest : public DriverFixture {
protected:
    void open(int model)
    {
        ASSERT_TRUE(openModel(model)) << NtStatusName(lastOpenStatus_);
        ASSERT_EQ(context()->SlaveAddress.load(), S);
        // Pan and Tilt are ignored while frames are being held off, so a count left by the opening
        // would change the result.
        context()->HoldOffCount = 0;
        sim_->clearTrace();
    }

    std::vector<Sent> sent() const
    {
        std::vector<Sent> out;
        for (const auto& t : sim_->trace())
            out.push_back({ t.request, t.value, t.index, t.getData ? t.length : 0, t.busAddress });
        return out;
    }

    // The order counts: geometry and zoom must be in the context and the register presets in the
    // sensor before the control is applied, and the trace is cleared last so that it holds just
    // that call's requests.
    void run(const Case& c)
    {
        SCOPED_TRACE(c.name);
        open(c.model);
        context()->FrameWidth = c.geometry.width;
        context()->FrameHeight = c.geometry.height;
        context()->Zoom = c.zoom;
        for (auto [reg, value] : c.registers)
            ASSERT_TRUE(sim_->setChipRegister(S, reg, value));
        sim_->clearTrace();
        EXPECT_EQ(ApplyControl(c.control, context(), c.value, c.flags), STATUS_SUCCESS);
        EXPECT_EQ(sent(), c.sent);
        EXPECT_EQ(context()->ConverterIndex.load(), SelectConverter(context()));
        // Releases the camera so that the next row starts with fresh registers and a fresh
        // context.
        camera_.reset();
    }
};

TEST_F(OmniVisionControlTest, PictureControlRegisters)
{
    // Gain 100 expands to 1012 = 0x3F4: 0xF4 goes to register 0, and the upper bits, 3, to bits
    // 6-7 of register 69, turning 0x15 into 0xD5. Exposure 109517 splits into 5, 0x79 and 0x35,
    // and the presets 0xF8 and 0xC0 keep their other bits. White balance and hue are offset by
    // 128, so -5 becomes 123. Iris 0x5A7 puts 0xA7 in register 43 and 5 in the high half of
    // register 42.
    const Case cases[] = {
        // Gain: auto bit 2 of register 19; models 6, 9 and 10 expand the
        // gain over register 0 and bits 6-7 of register 69.
        { "gain 100 manual, model 9: expanded 1012", 9, CONTROL_GAIN, 100, 2, { { 19, 0x07 }, { 69, 0x15 } },
            { r(19), w(19, 0x03), w(0, 0xF4), r(69), w(69, 0xD5) } },
        { "gain 112 manual, model 6: 1024 clamped to ten bits", 6, CONTROL_GAIN, 112, 2, { { 19, 0x00 }, { 69, 0x00 } },
            { r(19), w(19, 0x00), w(0, 0xFF), r(69), w(69, 0xC0) } },
        { "gain 40 manual, model 3: value + 16", 3, CONTROL_GAIN, 40, 2, { { 19, 0x04 } },
            { r(19), w(19, 0x00), w(0, 56) } },
        { "gain 300 manual, model 8: clamped to the register", 8, CONTROL_GAIN, 300, 2, { { 19, 0x00 } },
            { r(19), w(19, 0x00), w(0, 0xFF) } },
        { "gain auto, model 4", 4, CONTROL_GAIN, 7, 1, { { 19, 0x01 } }, { r(19), w(19, 0x05) } },
        // White balance: auto bit 1 of register 19, blue balance in register 1.
        { "white balance 20 manual", 3, CONTROL_WHITEBALANCE, 20, 2, { { 19, 0x03 } },
            { r(19), w(19, 0x01), w(1, 0x94) } },
        { "white balance -5 manual", 5, CONTROL_WHITEBALANCE, -5, 2, { { 19, 0x00 } },
            { r(19), w(19, 0x00), w(1, 123) } },
        { "white balance 1023 manual: clamped", 9, CONTROL_WHITEBALANCE, 1023, 2, { { 19, 0x00 } },
            { r(19), w(19, 0x00), w(1, 0xFF) } },
        { "white balance -1024 manual: clamped", 9, CONTROL_WHITEBALANCE, -1024, 2, { { 19, 0x00 } },
            { r(19), w(19, 0x00), w(1, 0) } },
        { "white balance auto", 4, CONTROL_WHITEBALANCE, 300, 1, { { 19, 0x00 } }, { r(19), w(19, 0x02) } },
        { "hue -128", 8, CONTROL_HUE, -128, 2, {}, { w(2, 0) } },
        { "hue 127", 8, CONTROL_HUE, 127, 2, {}, { w(2, 0xFF) } },
        // Exposure: bits 0-2 in register 4, 3-10 in 16, 11-16 in 69.
        { "exposure 109517 manual, model 9", 9, CONTROL_EXPOSURE, 109517, 2,
            { { 19, 0x01 }, { 4, 0xF8 }, { 69, 0xC0 } },
            { r(19), w(19, 0x00), r(4), w(4, 0xFD), w(16, 0x79), r(69), w(69, 0xF5) } },
        { "exposure 3000 manual, model 3: eleven bits", 3, CONTROL_EXPOSURE, 3000, 2, { { 19, 0x01 }, { 4, 0x00 } },
            { r(19), w(19, 0x00), r(4), w(4, 0x07), w(16, 0xFF) } },
        { "exposure auto", 10, CONTROL_EXPOSURE, 500, 1, { { 19, 0x00 } }, { r(19), w(19, 0x01) } },
        // Back-light.
        { "back-light 3, model 6", 6, CONTROL_BACKLIGHT, 3, 2, {}, { w(15, 67), w(53, 224), w(68, 192), w(80, 4) } },
        { "back-light 1, model 9", 9, CONTROL_BACKLIGHT, 1, 2, {}, { w(15, 67), w(53, 232), w(68, 128), w(80, 255) } },
        { "back-light 7, model 9", 9, CONTROL_BACKLIGHT, 7, 2, {}, { w(15, 66), w(53, 232), w(68, 64), w(80, 255) } },
        { "back-light 2, model 3", 3, CONTROL_BACKLIGHT, 2, 2, { { 15, 0x01 }, { 56, 0x00 } },
            { r(15), w(15, 0x41), r(56), w(56, 0x40) } },
        { "back-light 3, model 10", 10, CONTROL_BACKLIGHT, 3, 2, { { 15, 0x00 }, { 56, 0x40 } },
            { r(15), w(15, 0x40), r(56), w(56, 0x00) } },
        // Roll, Focus and Iris.
        { "roll 300: clamped", 3, CONTROL_ROLL, 300, 2, {}, { w(37, 0xFF) } },
        { "focus 88", 4, CONTROL_FOCUS, 88, 2, {}, { w(36, 88) } },
        { "iris 0x5A7", 5, CONTROL_IRIS, 0x5A7, 2, { { 42, 0x3C } }, { w(43, 0xA7), r(42), w(42, 0x5C) } },
        // Zoom: only models 6 and 9 keep it.
        { "zoom 3, model 9", 9, CONTROL_ZOOM, 3, 2, {}, { w(22, 8) } },
        { "zoom 0, model 6", 6, CONTROL_ZOOM, 0, 2, {}, { w(22, 0), w(57, 0) } },
        { "zoom 2, model 4: nothing", 4, CONTROL_ZOOM, 2, 2, {}, {} },
        // Stored only.
        { "brightness", 3, CONTROL_BRIGHTNESS, -2047, 2, {}, {} },
        { "gamma on model 9", 9, CONTROL_GAMMA, 2, 2, {}, {} },
    };
    for (const Case& c : cases)
        run(c);
}

TEST_F(OmniVisionControlTest, StoresValuesFlagsAndWeights)
{
    open(4);
    // Model 4 accepts the control but does not keep it, so the caller sees success while Zoom
    // stays 0.
    EXPECT_EQ(ApplyControl(CONTROL_ZOOM, context(), 2, 2), STATUS_SUCCESS);
    EXPECT_EQ(context()->Zoom.load(), 0);
    EXPECT_EQ(ApplyControl(CONTROL_GAMMA, context(), 9, 2), STATUS_SUCCESS);
    EXPECT_EQ(context()->Gamma.load(), 3);
    EXPECT_EQ(ApplyControl(CONTROL_SATURATION, context(), 48, 2), STATUS_SUCCESS);
    // The matrix weights are worked out when Saturation is stored, not when a frame is converted.
    // The sharpening kernel below is handled alike.
    EXPECT_EQ(context()->ColorMatrix[3].load(), 256);
    EXPECT_EQ(ApplyControl(CONTROL_SHARPNESS, context(), 72, 2), STATUS_SUCCESS);
    EXPECT_EQ(context()->SharpenKernel[0].load(), 64);
    EXPECT_EQ(context()->SharpenKernel[4].load(), 64);
    // The value is kept even though automatic gain is requested, and without the clamping that the
    // register write applies.
    EXPECT_EQ(ApplyControl(CONTROL_GAIN, context(), 300, 1), STATUS_SUCCESS);
    EXPECT_EQ(context()->Gain.load(), 300);
    EXPECT_EQ(context()->GainFlag.load(), 1);
    // Only Flags 1 means automatic.
    EXPECT_EQ(ApplyControl(CONTROL_EXPOSURE, context(), 1234, 0), STATUS_SUCCESS);
    EXPECT_EQ(context()->Exposure.load(), 1234);
    EXPECT_EQ(context()->ExposureFlag.load(), 0);
    // The switch is stored as 0 or 1, so -5 becomes 1.
    EXPECT_EQ(ApplyControl(CONTROL_COLORENABLE, context(), -5, 2), STATUS_SUCCESS);
    EXPECT_EQ(context()->ColorEnable.load(), 1);
}

TEST_F(OmniVisionControlTest, RefusedValuesChangeNothing)
{
    struct Refusal {
        int model;
        ControlIndex control;
        LONG value;
        int32_t zoom;
    };
    // Several rows lie just outside a limit whose last valid value is used in the register test:
    // 1023 and -1024 for white balance, 127 for hue. Pan also needs a zoomed view, so the same
    // sort of value is refused at zoom 0.
    const Refusal refusals[] = {
        { 3, CONTROL_WHITEBALANCE, 1024, 0 },
        { 3, CONTROL_WHITEBALANCE, -1025, 0 },
        { 4, CONTROL_HUE, 128, 0 },
        { 5, CONTROL_GAIN, 512, 0 },
        { 6, CONTROL_CONTRAST, -512, 0 },
        { 8, CONTROL_SHARPNESS, 256, 0 },
        { 9, CONTROL_EXPOSURE, 131072, 0 },
        { 9, CONTROL_BACKLIGHT, 4096, 0 },
        { 9, CONTROL_ZOOM, 4, 0 },
        { 6, CONTROL_PAN, 2048, 1 },
        { 6, CONTROL_PAN, -1, 1 },
        { 6, CONTROL_PAN, 10, 0 }, // not zoomed
        { 9, CONTROL_TILT, -1, 1 },
        { 10, CONTROL_ZOOM, 1, 0 },
        { 10, CONTROL_PAN, 10, 1 },
        { 10, CONTROL_TILT, 10, 1 },
        { 10, CONTROL_IRIS, 10, 1 },
    };
    for (const Refusal& c : refusals) {
        SCOPED_TRACE(testing::Message() << "model " << c.model << " control " << c.control << " value " << c.value);
        open(c.model);
        context()->Zoom = c.zoom;
        // Distinct values in the neighbouring fields show a store into any of them, even one meant
        // for another control.
        context()->Pan = 77;
        context()->Tilt = 78;
        context()->TLine = 79;
        context()->Gain = 80;
        // A refused value still leads to a new choice of converter, which has to replace this
        // impossible index.
        context()->ConverterIndex = 999;
        // Compared afterwards because a refused move must not start a hold-off.
        const uint16_t holdOff = context()->HoldOffCount;
        EXPECT_EQ(ApplyControl(c.control, context(), c.value, 2), STATUS_INVALID_PARAMETER);
        EXPECT_TRUE(sim_->trace().empty());
        EXPECT_EQ(context()->Zoom.load(), c.zoom);
        EXPECT_EQ(context()->Pan.load(), 77);
        EXPECT_EQ(context()->Tilt.load(), 78);
        EXPECT_EQ(context()->TLine.load(), 79);
        EXPECT_EQ(context()->Gain.load(), 80);
        EXPECT_EQ(context()->HoldOffCount.load(), holdOff);
        EXPECT_EQ(context()->ConverterIndex.load(), SelectConverter(context()));
        camera_.reset();
    }
}

// The gamma curve of model 10 is selected outside the sensor. Both ways of doing it are run on one
// camera by changing AuxChipType.
TEST_F(OmniVisionControlTest, Model10GammaGoesToTheAuxiliaryChipOrThePortLatch)
{
    open(10);
    ASSERT_EQ(context()->AuxChipType.load(), 2);
    // The low two bits hold the curve number: 0xF7 with curve 2 becomes 0xF6, and bit 2 has to
    // stay set.
    ASSERT_TRUE(sim_->setChipRegister(kAux, 6, 0x00F7));
    sim_->clearTrace();
    EXPECT_EQ(ApplyControl(CONTROL_GAMMA, context(), 2, 2), STATUS_SUCCESS);
    // Switch to the chip, read, write, switch back. Without the last request, later sensor
    // accesses would go to the auxiliary chip.
    EXPECT_EQ(sent(),
        (std::vector<Sent> {
            { 10, kAux, 0, 0, S }, { 35, 0, 6, 2, kAux }, { 34, 0x00F6, 6, 0, kAux }, { 10, S, 0, 0, kAux } }));
    EXPECT_EQ(sim_->chipRegister(kAux, 6), 0x00F6);

    // Without the chip the curve number goes to bits 4-5 of the port latch.
    context()->AuxChipType = 0;
    // The other latch bits must survive: 0x0F with curve 3 in bits 4-5 gives 0x3F. Gamma 7 has
    // been cut to 3 by then.
    context()->PortLatch = 0x0F;
    sim_->clearTrace();
    EXPECT_EQ(ApplyControl(CONTROL_GAMMA, context(), 7, 2), STATUS_SUCCESS);
    EXPECT_EQ(context()->Gamma.load(), 3);
    EXPECT_EQ(context()->PortLatch.load(), 0x3F);
    // A single request: the latch is kept in the context, so nothing is read back and the bus
    // address is not switched.
    EXPECT_EQ(sent(), (std::vector<Sent> { { 6, 0x3F, 6, 0, S } }));
}

TEST_F(OmniVisionControlTest, PanMovesTheWindow)
{
    const Geometry w256 { 256, 192 };
    // In the direct rows, register 23 x 8 plus bits 0-2 of register 50 is the start, and register
    // 24 x 8 plus bits 3-5 the end. For model 9 at 1280 that is 21 x 8 + 5 = 173 and 101 x 8 + 5 =
    // 813, 640 apart, half the frame width. The full format gives 390 and 1458, 1068 apart, half
    // of 2136.
    const Case cases[] = {
        // Stepped window: coarse steps to register 57 while bit 0 of
        // register 12 holds the window; the rest goes to the converter.
        { "model 6 at 256, pan 300", 6, CONTROL_PAN, 300, 2, { { 12, 0x10 } },
            { r(12), w(12, 0x11), w(57, 2), r(12), w(12, 0x10) }, w256, 1 },
        { "model 6 at 256, pan 100", 6, CONTROL_PAN, 100, 2, { { 12, 0x10 } },
            { r(12), w(12, 0x11), w(57, 0), r(12), w(12, 0x10) }, w256, 1 },
        { "model 6 at 256, pan 1000 limited to 448", 6, CONTROL_PAN, 1000, 2, { { 12, 0x10 } },
            { r(12), w(12, 0x11), w(57, 4), r(12), w(12, 0x10) }, w256, 2 },
        { "model 9 at 320, pan 300", 9, CONTROL_PAN, 300, 2, { { 12, 0x00 } },
            { r(12), w(12, 0x01), w(57, 1), r(12), w(12, 0x00) }, { 320, 240 }, 1 },
        // Direct window: start and end in registers 23, 24 and 50.
        { "model 9 at 1280, pan 250", 9, CONTROL_PAN, 250, 2, {}, { w(57, 2), w(24, 101), w(23, 21), w(50, 45) },
            { 1280, 960 }, 1 },
        { "model 6 at 1024, pan 50", 6, CONTROL_PAN, 50, 2, {}, { w(57, 0), w(24, 102), w(23, 38), w(50, 0) },
            { 1024, 768 }, 1 },
        { "model 9 full format, pan 300 limited to 248", 9, CONTROL_PAN, 300, 2, {},
            { w(23, 48), w(24, 182), w(50, 22) }, { 2136, 1602 }, 3 },
        { "model 6 at another width", 6, CONTROL_PAN, 300, 2, {}, { w(57, 0) }, { 2048, 1536 }, 1 },
        { "model 3", 3, CONTROL_PAN, 40, 2, {}, { w(57, 40) }, {}, 1 },
    };
    for (const Case& c : cases)
        run(c);

    // Where the first table checks the registers, this one checks what the context keeps: the
    // position, the part left to the converter and the frames to hold off.
    struct Stored {
        int model;
        Geometry geometry;
        LONG value;
        int32_t pan;
        int32_t zoomOffset;
        uint16_t holdOff;
    };
    // Pan 300 at width 256 uses two coarse steps and leaves 171 to the converter. Pan 1000 is
    // stored unchanged though the move stops at 448, whereas the full format stores the limited
    // 248 and starts no hold-off. A direct window leaves an offset of 0. At width 2048 Pan is
    // stored as 0 and the offset stays at its preset of 5.
    const Stored stored[] = {
        { 6, w256, 300, 300, 171, 2 },
        { 6, w256, 100, 100, 100, 2 },
        { 6, w256, 1000, 1000, 191, 2 },
        { 6, { 512, 384 }, 600, 600, 600 + 252 - 127 * 3, 2 },
        { 9, { 640, 480 }, 2047, 2047, 2047 + 252 - 160 * 11, 2 },
        { 9, { 1280, 960 }, 250, 250, 0, 2 },
        { 9, { 2136, 1602 }, 300, 248, 0, 0 },
        { 6, { 2048, 1536 }, 300, 0, 5, 2 },
    };
    for (const Stored& s : stored) {
        SCOPED_TRACE(testing::Message() << "model " << s.model << " width " << s.geometry.width << " pan " << s.value);
        open(s.model);
        context()->FrameWidth = s.geometry.width;
        context()->FrameHeight = s.geometry.height;
        // Pan is refused at zoom 0.
        context()->Zoom = 1;
        // Not a result the other rows expect, so it shows whether the call wrote the offset.
        context()->ZoomOffset = 5;
        EXPECT_EQ(ApplyControl(CONTROL_PAN, context(), s.value, 2), STATUS_SUCCESS);
        EXPECT_EQ(context()->Pan.load(), s.pan);
        EXPECT_EQ(context()->ZoomOffset.load(), s.zoomOffset);
        EXPECT_EQ(context()->HoldOffCount.load(), s.holdOff);
        camera_.reset();
    }
}

TEST_F(OmniVisionControlTest, TiltMovesTheWindowRows)
{
    // Register 25 x 4 plus bits 0-1 of register 3 is the first row: 45 x 4 + 2 = 182, which is
    // tilt 174 + 8. Register 26 with bits 2-3 gives the end, 245 x 4 + 3 = 983, and the distance
    // 801 is half of 1602. The stepped rows divide instead: on model 9 tilt 7 is 1 x 4 + 3, on
    // model 6 tilt 511 is 255 x 2 + 1. Zoom stays 0 here, since Tilt does not require it.
    const Case cases[] = {
        { "model 9 at 1602 lines, tilt 300 limited to 174", 9, CONTROL_TILT, 300, 2, {},
            { w(25, 45), w(26, 245), w(3, 0x4E) }, { 2136, 1602 } },
        { "model 9 at 1320 lines, tilt 10", 9, CONTROL_TILT, 10, 2, {}, { w(25, 4), w(26, 169), w(3, 0x4A) },
            { 1760, 1320 } },
        { "model 9 at 1280, tilt 600 limited to 496", 9, CONTROL_TILT, 600, 2, {}, { w(74, 124), w(75, 0) },
            { 1280, 960 } },
        { "model 9 at 640, tilt 7", 9, CONTROL_TILT, 7, 2, {}, { w(74, 1), w(75, 3) }, { 640, 480 } },
        { "model 6 at 512, tilt 600 limited to 511", 6, CONTROL_TILT, 600, 2, {}, { w(74, 255), w(75, 1) },
            { 512, 384 } },
        { "model 6 at 1024, tilt 898: clamped to the register", 6, CONTROL_TILT, 2000, 2, {}, { w(74, 255), w(75, 0) },
            { 1024, 768 } },
        { "model 8: nothing", 8, CONTROL_TILT, 100, 2, {}, {} },
    };
    for (const Case& c : cases)
        run(c);

    // The first row again, now for the stored values: in the full format Tilt keeps the limited
    // position and no hold-off starts, as with Pan.
    open(9);
    context()->FrameWidth = 2136;
    context()->FrameHeight = 1602;
    EXPECT_EQ(ApplyControl(CONTROL_TILT, context(), 300, 2), STATUS_SUCCESS);
    EXPECT_EQ(context()->Tilt.load(), 174);
    EXPECT_EQ(context()->HoldOffCount.load(), 0);
}

TEST_F(OmniVisionControlTest, AMoveWaitsForTheHoldOffFrames)
{
    open(6);
    context()->FrameWidth = 512;
    context()->FrameHeight = 384;
    context()->Zoom = 1;
    // An ASSERT because the rest of the test depends on the hold-off this move starts.
    ASSERT_EQ(ApplyControl(CONTROL_PAN, context(), 300, 2), STATUS_SUCCESS);
    EXPECT_EQ(context()->HoldOffCount.load(), 2);

    // Within the hold-off a Tilt is accepted and does nothing.
    sim_->clearTrace();
    // A mark that differs from the requested 100, so an ignored Tilt can be told from one that was
    // stored.
    context()->Tilt = 9;
    EXPECT_EQ(ApplyControl(CONTROL_TILT, context(), 100, 2), STATUS_SUCCESS);
    EXPECT_EQ(context()->Tilt.load(), 9);
    EXPECT_TRUE(sim_->trace().empty());

    // Two completed frames later it moves the window.
    context()->HoldOffCount.decrementIfPositive();
    context()->HoldOffCount.decrementIfPositive();
    EXPECT_EQ(ApplyControl(CONTROL_TILT, context(), 100, 2), STATUS_SUCCESS);
    EXPECT_EQ(context()->Tilt.load(), 100);
    // Tilt holds off one frame more than Pan does.
    EXPECT_EQ(context()->HoldOffCount.load(), 3);
    // Model 6 splits the row by two: 100 gives 50 with remainder 0.
    EXPECT_EQ(sent(), (std::vector<Sent> { w(74, 50), w(75, 0) }));

    // And a Pan within that hold-off is ignored too.
    sim_->clearTrace();
    EXPECT_EQ(ApplyControl(CONTROL_PAN, context(), 20, 2), STATUS_SUCCESS);
    // The position of the first move stays, so an ignored request also leaves no trace in the
    // context.
    EXPECT_EQ(context()->Pan.load(), 300);
    EXPECT_TRUE(sim_->trace().empty());
}

TEST_F(OmniVisionControlTest, AFailingRequestKeepsTheValueAndTheSequenceGoesOn)
{
    open(9);
    ASSERT_TRUE(sim_->setChipRegister(S, 69, 0x00));
    sim_->clearTrace();
    context()->ConverterIndex = 999;
    // The sequence is read 19, write 19, write 0, read 69, write 69, so the two requests for
    // register 69 still follow the failure.
    sim_->failNthRequest(3, STATUS_IO_DEVICE_ERROR); // the write of register 0
    EXPECT_EQ(ApplyControl(CONTROL_GAIN, context(), 100, 2), STATUS_IO_DEVICE_ERROR);
    // The stored value is not rolled back, so after an error the context can be ahead of the
    // sensor.
    EXPECT_EQ(context()->Gain.load(), 100);
    EXPECT_EQ(context()->ConverterIndex.load(), SelectConverter(context()));
    EXPECT_EQ(sim_->chipRegister(S, 69), 0xC0);

    // A read-modify whose read failed writes nothing back.
    sim_->clearTrace();
    // Fails the read of register 19. Writing back without it would overwrite the other automatic
    // bits with a guess, so the read stays the sole request.
    sim_->failNthRequest(1, STATUS_IO_DEVICE_ERROR);
    EXPECT_EQ(ApplyControl(CONTROL_GAIN, context(), 0, 1), STATUS_IO_DEVICE_ERROR);
    EXPECT_EQ(sim_->trace().size(), 1u);
}

TEST_F(OmniVisionControlTest, Models11And12TakeTheNarrowGainAndNoZoom)
{
    // No simulated board carries these sensors; model 3's register map
    // stands in.
    for (int model : { 11, 12 }) {
        SCOPED_TRACE(testing::Message() << "model " << model);
        open(3);
        // Changed after the opening, so the camera is set up as model 3 and just the control code
        // takes the other model's path.
        context()->SensorModel = model;
        ASSERT_TRUE(sim_->setChipRegister(S, 19, 0x04));
        sim_->clearTrace();
        EXPECT_EQ(ApplyControl(CONTROL_GAIN, context(), 100, 2), STATUS_SUCCESS);
        EXPECT_EQ(ApplyControl(CONTROL_EXPOSURE, context(), 2100, 2), STATUS_SUCCESS);
        EXPECT_EQ(ApplyControl(CONTROL_ZOOM, context(), 1, 2), STATUS_SUCCESS);
        EXPECT_EQ(context()->Zoom.load(), 0);
        // Refused because the Zoom call before it, though successful, left the view unzoomed.
        EXPECT_EQ(ApplyControl(CONTROL_PAN, context(), 5, 2), STATUS_INVALID_PARAMETER);
        // Gain 100 + 16 = 116, with no expansion into register 69.
        EXPECT_EQ(sim_->chipRegister(S, 0), 116);
        // Exposure 2100 is clamped to 2047, whose bits 3-10 are 0xFF. Cutting it to eleven bits
        // instead would leave 6 here.
        EXPECT_EQ(sim_->chipRegister(S, 16), 0xFF);
        EXPECT_EQ(sim_->chipRegister(S, 19), 0x00);
        camera_.reset();
    }
}

// The same gain as in the register table, but sent as a client's property request. It checks that
// the property and its manual flag reach the control code with their meaning intact.
TEST_F(OmniVisionControlTest, ThroughThePropertySet)
{
    open(9);
    ASSERT_TRUE(sim_->setChipRegister(S, 19, 0x07));
    sim_->clearTrace();
    KSPROPERTY_VIDEOPROCAMP_S record {};
    record.Property = KSPROPERTY { PROPSETID_VIDCAP_VIDEOPROCAMP, KSPROPERTY_VIDEOPROCAMP_GAIN, KSPROPERTY_TYPE_SET };
    record.Value = 100;
    record.Flags = KSPROPERTY_VIDEOPROCAMP_FLAGS_MANUAL;
    ULONG actual = 0;
    // The one record serves as both the request and its data, so its header and value travel
    // together.
    EXPECT_EQ(camera_->deviceProperty(&record, sizeof(record), &record, sizeof(record), &actual), STATUS_SUCCESS);
    // As in the direct call: the low byte of 1012, and the automatic bit cleared from 0x07.
    EXPECT_EQ(sim_->chipRegister(S, 0), 0xF4);
    EXPECT_EQ(sim_->chipRegister(S, 19), 0x03);
    EXPECT_EQ(context()->Gain.load(), 100);
}

} // namespace
