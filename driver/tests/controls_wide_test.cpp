// Control application on the sensors with 16-bit register addresses or
// 16-bit data: models 21 (OV8810), 27 (OV2710), 13 (MT9T001), 15 (MT9P031)
// and 24 (MT9M033).
#include <functional>
#include <ostream>
#include <vector>

#include "driver/bridge.h"
#include "driver/controls.h"
#include "driver/convert/select.h"
#include "driver/properties.h"
#include "driver/tests/driver_fixture.h"

namespace {

// Decimal for 0xBC, the bus address that aux() makes the bridge select before its write and leave
// again after it.
constexpr uint8_t kAux = 188;

// open() asserts that the driver arrived at the same address. Any model without its own case falls
// into the default, so a model at another address needs a case here before its tables can be used.
uint8_t slaveOf(int model)
{
    switch (model) {
    case 21:
    case 27:
        return 0x6C;
    case 24:
        return 0x20;
    default:
        return 0xBA; // 13, 15
    }
}

// One request as the bridge saw it; reads have value 0 and their length.
struct Sent {
    // The expected lists and the recorded trace both take this form, and operator== compares the
    // five fields together. A wrong length or bus address therefore fails a case just as a wrong
    // value does.
    uint8_t request;
    uint16_t value;
    uint16_t index;
    // Stays 0 for a write. sent() fills it in from the trace when the request was a read.
    uint32_t length = 0;
    uint8_t busAddress = 0; // 0: the model's sensor

    friend bool operator==(const Sent&, const Sent&) = default;
};

// The test framework prints mismatching lists with this. The int casts keep the uint8_t fields
// from appearing as characters, and std::dec ends the hex output before the length.
std::ostream& operator<<(std::ostream& out, const Sent& s)
{
    return out << "{" << int(s.request) << ", 0x" << std::hex << s.value << ", 0x" << s.index << std::dec << ", len "
               << s.length << ", bus " << int(s.busAddress) << "}";
}

// Requests by access class: 16-bit address with 8-bit data (50/51) or
// 16-bit data (66/67), 8-bit address with 16-bit data (34/35) or 8-bit data
// (2).
Sent w50(uint16_t reg, uint16_t value) { return { 50, value, reg }; }
// The cases expect two bytes per read even though these registers hold 8 bits. The exception is
// 0x3406 on model 27, which is read with length 1 and passes it explicitly.
Sent r51(uint16_t reg, uint32_t length = 2) { return { 51, 0, reg, length }; }
Sent w66(uint16_t reg, uint16_t value) { return { 66, value, reg }; }
Sent r67(uint16_t reg) { return { 67, 0, reg, 2 }; }
Sent w34(uint16_t reg, uint16_t value) { return { 34, value, reg }; }
Sent r35(uint16_t reg) { return { 35, 0, reg, 2 }; }
Sent w2(uint16_t reg, uint16_t value) { return { 2, value, reg }; }
// A write of the auxiliary chip at 188 on model 15.
std::vector<Sent> aux(uint16_t reg, uint16_t value)
{
    // The address in each entry is the one in effect before the request runs. The first request 10
    // is therefore still seen at 0xBA, while the data write and the request that goes back to the
    // sensor are seen at kAux.
    return { { 10, kAux, 0, 0, 0xBA }, { 34, value, reg, 0, kAux }, { 10, 0xBA, 0, 0, kAux } };
}

// Joins lists in order, for a control that addresses both chips: the manual exposure of model 15
// is three auxiliary requests followed by one sensor write.
std::vector<Sent> cat(std::initializer_list<std::vector<Sent>> parts)
{
    std::vector<Sent> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// One control call with the requests it must cause. In the tables flags 2 is a manual setting and
// 1 an automatic one.
struct Case {
    const char* name;
    int model;
    ControlIndex control;
    LONG value;
    ULONG flags;
    // Known starting bits for registers that the driver reads, changes and writes back. The
    // expected write then shows which bits were changed and which were kept.
    std::vector<std::pair<uint16_t, uint16_t>> registers; // preset at the sensor
    std::vector<Sent> sent;
    // Sets context fields that the result depends on. run() calls it before the presets and before
    // the last clearing of the trace.
    std::function<void(CameraContext*)> before = nullptr;
};

class WideRegisterControlTest : public DriverFixture {
protected:
    // Starts the model and confirms the sensor address before a test relies on it. Clearing the
    // trace drops the requests of the start-up, so that tests see just their own.
    void open(int model)
    {
        ASSERT_TRUE(openModel(model)) << NtStatusName(lastOpenStatus_);
        ASSERT_EQ(context()->SlaveAddress.load(), slaveOf(model));
        sim_->clearTrace();
    }

    // Brings the simulator's trace into the form of the tables, in the order the bridge received
    // the requests.
    std::vector<Sent> sent(int model) const
    {
        std::vector<Sent> out;
        for (const auto& t : sim_->trace()) {
            // Traffic at the model's own sensor becomes 0, so tables need not repeat the address.
            // Request 10 keeps the real one, because there the address being left matters: on
            // model 15 a write to register 9 is listed with bus 0, a switch to the auxiliary chip
            // with bus 0xBA.
            const uint8_t bus = t.busAddress == slaveOf(model) && t.request != 10 ? 0 : t.busAddress;
            out.push_back({ t.request, t.value, t.index, t.getData ? t.length : 0, bus });
        }
        return out;
    }

    // Plays one case on a newly opened camera: context fields first, then the register presets,
    // then the control, whose status, requests and converter choice are compared.
    void run(const Case& c)
    {
        SCOPED_TRACE(c.name);
        open(c.model);
        if (c.before)
            c.before(context());
        for (auto [reg, value] : c.registers)
            ASSERT_TRUE(sim_->setChipRegister(slaveOf(c.model), reg, value));
        // The trace is cleared again here so that the preparation above cannot show up among the
        // control's requests.
        sim_->clearTrace();
        // A marker that the control has to replace. The comparison with SelectConverter() below
        // then proves that the converter was chosen again, even for a control that sends nothing.
        context()->ConverterIndex = 999;
        EXPECT_EQ(ApplyControl(c.control, context(), c.value, c.flags), STATUS_SUCCESS);
        EXPECT_EQ(sent(c.model), c.sent);
        EXPECT_EQ(context()->ConverterIndex.load(), SelectConverter(context()));
        // Gives up this camera so that the next case opens its own and inherits no stored control
        // values.
        camera_.reset();
    }
};

// Automatic modes are bits in shared registers here. In 0x3013 the bit 0x04 belongs to the gain
// and 0x01 to the exposure, set meaning automatic: a manual gain turns 0x05 into 0x01, a manual
// exposure turns it into 0x04. An automatic setting changes the bit and writes no value.
TEST_F(WideRegisterControlTest, Ov8810Registers)
{
    // White balance 100 is offset by 512 to 612, and 612 / 8 gives the 76 in 0x3326. Register
    // 0x3327 is shared: white balance changes its low nibble (0xA0 to 0xA4), hue its high one
    // (0xA4 to 0x04). Back-light 0x234 sends its low byte 0x34 to eight registers and its top
    // digit in both nibbles, 0x22 or 34, to four more. Gain 1012 is 0x3F4, and clamping gives 255
    // where cutting would give 0xF4.
    const Case cases[] = {
        { "white balance 100 manual", 21, CONTROL_WHITEBALANCE, 100, 2, { { 0x3320, 0x00 }, { 0x3327, 0xA0 } },
            { r51(0x3320), w50(0x3320, 0x40), w50(0x3326, 76), r51(0x3327), w50(0x3327, 0xA4) } },
        { "white balance auto", 21, CONTROL_WHITEBALANCE, 100, 1, { { 0x3320, 0x41 } },
            { r51(0x3320), w50(0x3320, 0x01) } },
        { "hue -512", 21, CONTROL_HUE, -512, 2, { { 0x3327, 0xA4 } },
            { w50(0x3324, 0), r51(0x3327), w50(0x3327, 0x04) } },
        { "hue 1535", 21, CONTROL_HUE, 1535, 2, { { 0x3327, 0x00 } },
            { w50(0x3324, 255), r51(0x3327), w50(0x3327, 0xF0) } },
        { "back-light 4080: off, nothing more", 21, CONTROL_BACKLIGHT, 4080, 2, { { 0x3334, 0x13 } },
            { r51(0x3334), w50(0x3334, 0x03) } },
        { "back-light 0x234", 21, CONTROL_BACKLIGHT, 0x234, 2, { { 0x3334, 0x00 } },
            { r51(0x3334), w50(0x3334, 0x10), w50(0x3336, 0x34), w50(0x3337, 0x34), w50(0x3338, 0x34),
                w50(0x3339, 0x34), w50(0x333A, 0x34), w50(0x333B, 0x34), w50(0x333C, 0x34), w50(0x333D, 0x34),
                w50(0x333E, 34), w50(0x333F, 34), w50(0x3340, 34), w50(0x3341, 34) } },
        { "gain 40 manual: expanded 56", 21, CONTROL_GAIN, 40, 2, { { 0x3013, 0x05 } },
            { r51(0x3013), w50(0x3013, 0x01), w50(0x3000, 56) } },
        { "gain 100 manual: 1012 clamped to the register", 21, CONTROL_GAIN, 100, 2, { { 0x3013, 0x00 } },
            { r51(0x3013), w50(0x3013, 0x00), w50(0x3000, 255) } },
        { "gain auto", 21, CONTROL_GAIN, 100, 1, { { 0x3013, 0x01 } }, { r51(0x3013), w50(0x3013, 0x05) } },
        { "exposure 70000 manual: sixteen bits", 21, CONTROL_EXPOSURE, 70000, 2, { { 0x3013, 0x05 } },
            { r51(0x3013), w50(0x3013, 0x04), w66(0x3002, 0xFFFF) } },
        { "exposure 0 manual", 21, CONTROL_EXPOSURE, 0, 2, { { 0x3013, 0x00 } },
            { r51(0x3013), w50(0x3013, 0x00), w66(0x3002, 0) } },
        { "roll 300: clamped", 21, CONTROL_ROLL, 300, 2, {}, { w50(0x3019, 255) } },
        { "focus 88", 21, CONTROL_FOCUS, 88, 2, {}, { w50(0x3018, 88) } },
        { "iris: kept only", 21, CONTROL_IRIS, 300, 2, {}, {} },
        { "zoom", 21, CONTROL_ZOOM, 3, 2, {}, {} },
    };
    for (const Case& c : cases)
        run(c);

    // The 16-bit exposure lands in the register pair.
    open(21);
    ASSERT_EQ(ApplyControl(CONTROL_EXPOSURE, context(), 0x1234, 2), STATUS_SUCCESS);
    // The high byte sits at the lower address. The traced request shows just the 16-bit value, so
    // the byte order has to be checked in the chip.
    EXPECT_EQ(sim_->chipRegister(0x6C, 0x3002), 0x12);
    EXPECT_EQ(sim_->chipRegister(0x6C, 0x3003), 0x34);
}

// The mode bits of 0x3503 work the other way round from model 21: 0x02 for the gain and 0x01 for
// the exposure mean manual when set. A manual gain on 0x01 gives 0x03, an automatic exposure on
// 0x03 gives 0x02.
TEST_F(WideRegisterControlTest, Ov2710Registers)
{
    // Values wider than a byte are split and clamped first: back-light 600 is 0x258, sent as 0x58
    // and 2, while 2000 is held at 1023, sent as 0xFF and 3. Exposure 5000 is held at 4095. Focus
    // and roll both program the window from level and loop: level 64 with loop 10 gives 64, 64 - 8
    // = 56, 64 + 10 = 74 and 56 - 10 = 46. With loop 100 the last would be -44 and becomes 0.
    const Case cases[] = {
        { "gain 50 manual: expanded 120", 27, CONTROL_GAIN, 50, 2, { { 0x3503, 0x00 } },
            { r51(0x3503), w50(0x3503, 0x02), w50(0x350B, 120), w50(0x350A, 0) } },
        { "gain 100 manual: limited to 82, expanded 511", 27, CONTROL_GAIN, 100, 2, { { 0x3503, 0x01 } },
            { r51(0x3503), w50(0x3503, 0x03), w50(0x350B, 0xFF), w50(0x350A, 1) } },
        { "gain auto", 27, CONTROL_GAIN, 100, 1, { { 0x3503, 0x03 } }, { r51(0x3503), w50(0x3503, 0x01) } },
        { "white balance -512 manual", 27, CONTROL_WHITEBALANCE, -512, 2, { { 0x3406, 0x00 } },
            { r51(0x3406, 1), w50(0x3406, 0x01), w50(0x3404, 0), w50(0x3405, 0) } },
        { "white balance auto", 27, CONTROL_WHITEBALANCE, 5, 1, { { 0x3406, 0x01 } },
            { r51(0x3406, 1), w50(0x3406, 0x00) } },
        { "hue 1000", 27, CONTROL_HUE, 1000, 2, {}, { w50(0x3400, 11), w50(0x3401, 0xE8) } },
        { "colour enable 0x301: green 515", 27, CONTROL_COLORENABLE, 0x301, 2, {}, { w50(0x3402, 4), w50(0x3403, 3) } },
        { "back-light 600", 27, CONTROL_BACKLIGHT, 600, 2, {}, { w50(0x4007, 0x58), w50(0x4006, 2) } },
        { "back-light 2000: ten bits", 27, CONTROL_BACKLIGHT, 2000, 2, {}, { w50(0x4007, 0xFF), w50(0x4006, 3) } },
        { "exposure 1000 manual", 27, CONTROL_EXPOSURE, 1000, 2, { { 0x3503, 0x00 } },
            { r51(0x3503), w50(0x3503, 0x01), w50(0x3502, 0), w50(0x3501, 0xE8), w50(0x3500, 3) } },
        { "exposure 5000 manual: twelve bits", 27, CONTROL_EXPOSURE, 5000, 2, { { 0x3503, 0x00 } },
            { r51(0x3503), w50(0x3503, 0x01), w50(0x3502, 0), w50(0x3501, 0xFF), w50(0x3500, 0x0F) } },
        { "exposure 0 auto", 27, CONTROL_EXPOSURE, 0, 1, { { 0x3503, 0x03 } }, { r51(0x3503), w50(0x3503, 0x02) } },
        { "focus 64 with loop 10", 27, CONTROL_FOCUS, 64, 2, {},
            { w50(0x3A0F, 64), w50(0x3A10, 56), w50(0x3A1B, 74), w50(0x3A1E, 46) },
            [](CameraContext* c) { c->LoopAE = 10; } },
        { "roll 100 with level 64: window clamped at 0", 27, CONTROL_ROLL, 100, 2, {},
            { w50(0x3A0F, 64), w50(0x3A10, 56), w50(0x3A1B, 164), w50(0x3A1E, 0) },
            [](CameraContext* c) { c->LevelAE = 64; } },
        { "iris 100: nothing", 27, CONTROL_IRIS, 100, 2, {}, {} },
    };
    for (const Case& c : cases)
        run(c);

    open(27);
    // A value the control could plausibly overwrite. On this model iris reports success yet leaves
    // TLine as it was.
    context()->TLine = 5;
    EXPECT_EQ(ApplyControl(CONTROL_IRIS, context(), 100, 2), STATUS_SUCCESS);
    EXPECT_EQ(context()->TLine.load(), 5);
    // The value packs two parts. -512 has a low byte of 0, stored as ColorEnable, and the signed
    // rest -512 / 256 = -2 goes to ColorEnableExtra.
    EXPECT_EQ(ApplyControl(CONTROL_COLORENABLE, context(), -512, 2), STATUS_SUCCESS);
    EXPECT_EQ(context()->ColorEnable.load(), 0);
    EXPECT_EQ(context()->ColorEnableExtra.load(), -2);
}

TEST_F(WideRegisterControlTest, Mt9t001Registers)
{
    // Chosen to push both ends of the range: with gain 100 the sums are 150, clamped to 127, and
    // -27, clamped to 0.
    auto balances = [](CameraContext* c) {
        c->WhiteBalance = 50;
        c->Hue = -127;
    };
    // Gain, white balance and hue each rewrite the same four registers from the stored values. 43
    // and 46 get the plain gain, 44 gets gain plus white balance, 45 gets gain plus hue. Gain 20
    // with hue -5 gives 20, 20, 20 and 15. An automatic gain or exposure sends nothing here.
    const Case cases[] = {
        { "gain 100 manual, balance 50 and -127", 13, CONTROL_GAIN, 100, 2, {},
            { w34(43, 100), w34(46, 100), w34(44, 127), w34(45, 0) }, balances },
        { "gain auto: nothing", 13, CONTROL_GAIN, 100, 1, {}, {} },
        { "white balance 10 with gain 20", 13, CONTROL_WHITEBALANCE, 10, 2, {},
            { w34(43, 20), w34(46, 20), w34(44, 30), w34(45, 20) },
            [](CameraContext* c) {
                // White balance writes sums that include the gain and the hue, so both are fixed
                // for the expected 30 and 20.
                c->Gain = 20;
                c->Hue = 0;
            } },
        { "hue -5 with gain 20", 13, CONTROL_HUE, -5, 1, {}, { w34(43, 20), w34(46, 20), w34(44, 20), w34(45, 15) },
            [](CameraContext* c) {
                c->Gain = 20;
                c->WhiteBalance = 0;
            } },
        { "exposure 70000 manual", 13, CONTROL_EXPOSURE, 70000, 2, {}, { w34(9, 0xFFFF) } },
        { "exposure auto: nothing", 13, CONTROL_EXPOSURE, 300, 1, {}, {} },
        { "zoom 1", 13, CONTROL_ZOOM, 1, 2, {}, { w2(22, 8), w2(27, 1) } },
        { "zoom 0", 13, CONTROL_ZOOM, 0, 2, {}, { w2(22, 0), w2(27, 0) } },
        { "pan 300: clamped", 13, CONTROL_PAN, 300, 2, {}, { w2(57, 255) } },
        { "tilt 12", 13, CONTROL_TILT, 12, 2, {}, { w2(74, 12) } },
        { "roll 16", 13, CONTROL_ROLL, 16, 2, {}, { w2(37, 16) } },
        { "focus 75", 13, CONTROL_FOCUS, 75, 2, {}, { w2(36, 75) } },
        { "iris: kept only, the gains stay", 13, CONTROL_IRIS, 300, 2, {}, {} },
    };
    for (const Case& c : cases)
        run(c);
}

TEST_F(WideRegisterControlTest, Mt9p031Registers)
{
    // Each colour register holds a balance in its high byte and the gain in its low one, so a
    // control must read before it writes. White balance 100 (0x64) turns 0x12FF into 0x647F, which
    // also clears bit 7, and gain 40 (0x28) turns 0x1234 into 0x1228. Register 46 gets the value
    // made from 43 without a read of its own. Manual exposure writes 0 to auxiliary register 0
    // before the sensor's register 9.
    const Case cases[] = {
        { "white balance 100 manual", 15, CONTROL_WHITEBALANCE, 100, 2, { { 44, 0x12FF } },
            { r35(44), w34(44, 0x647F) } },
        { "hue 5", 15, CONTROL_HUE, 5, 2, { { 45, 0x0080 } }, { r35(45), w34(45, 0x0500) } },
        { "colour enable 0x301", 15, CONTROL_COLORENABLE, 0x301, 2, { { 43, 0x00A5 } },
            { r35(43), w34(43, 0x0325), w34(46, 0x0325) } },
        { "gain 40 manual", 15, CONTROL_GAIN, 40, 2, { { 43, 0x1234 }, { 44, 0x0101 }, { 45, 0x0000 } },
            { r35(43), w34(43, 0x1228), w34(46, 0x1228), r35(44), w34(44, 0x0128), r35(45), w34(45, 0x0028) } },
        { "gain auto: nothing", 15, CONTROL_GAIN, 40, 1, {}, {} },
        { "gamma 2", 15, CONTROL_GAMMA, 2, 2, {}, aux(6, 2) },
        { "gamma 9: curve 3", 15, CONTROL_GAMMA, 9, 2, {}, aux(6, 3) },
        { "focus 1000", 15, CONTROL_FOCUS, 1000, 2, {}, aux(1, 1000) },
        { "exposure 5000 manual", 15, CONTROL_EXPOSURE, 5000, 2, {}, cat({ aux(0, 0), { w34(9, 5000) } }) },
        { "exposure auto", 15, CONTROL_EXPOSURE, 5000, 1, {}, aux(0, 1) },
        { "pan: kept only", 15, CONTROL_PAN, 2047, 2, {}, {} },
        { "roll: kept only", 15, CONTROL_ROLL, 65535, 2, {}, {} },
    };
    for (const Case& c : cases)
        run(c);

    open(15);
    // The low byte 2 is not stored as it is: ColorEnable becomes 0, while the upper part 3 is
    // still kept.
    EXPECT_EQ(ApplyControl(CONTROL_COLORENABLE, context(), 0x302, 2), STATUS_SUCCESS);
    EXPECT_EQ(context()->ColorEnable.load(), 0);
    EXPECT_EQ(context()->ColorEnableExtra.load(), 3);
}

TEST_F(WideRegisterControlTest, Mt9m033Registers)
{
    // Register 0x3100 holds both automatic bits, 0x10 for the gain and 0x01 for the exposure, and
    // each control leaves the other's alone. The balance registers get gain plus balance clamped
    // to 0..127, although the gain itself may be larger: gain 300 is written as 300, and both sums
    // as 127. Iris is added to the base line length, 1650 + 100 = 1750, and the sum 69095 is held
    // at 0xFFFF.
    const Case cases[] = {
        { "gain 100 manual with balance 20 and -127", 24, CONTROL_GAIN, 100, 2, { { 0x3100, 0x0011 } },
            { r67(0x3100), w66(0x3100, 0x0001), w66(0x305E, 100), w66(0x3058, 120), w66(0x305A, 0) },
            [](CameraContext* c) {
                c->WhiteBalance = 20;
                c->Hue = -127;
            } },
        { "gain 300 manual: balances clamped at 127", 24, CONTROL_GAIN, 300, 2, { { 0x3100, 0x0000 } },
            { r67(0x3100), w66(0x3100, 0x0000), w66(0x305E, 300), w66(0x3058, 127), w66(0x305A, 127) },
            [](CameraContext* c) {
                c->WhiteBalance = 0;
                c->Hue = 0;
            } },
        { "gain auto", 24, CONTROL_GAIN, 300, 1, { { 0x3100, 0x0001 } }, { r67(0x3100), w66(0x3100, 0x0011) } },
        { "exposure 70000 manual", 24, CONTROL_EXPOSURE, 70000, 2, { { 0x3100, 0x0011 } },
            { r67(0x3100), w66(0x3100, 0x0010), w66(0x3012, 0xFFFF) } },
        { "exposure auto", 24, CONTROL_EXPOSURE, 619, 1, { { 0x3100, 0x0000 } }, { r67(0x3100), w66(0x3100, 0x0001) } },
        { "roll 639", 24, CONTROL_ROLL, 639, 2, {}, { w66(0x3106, 639) } },
        { "focus 1279", 24, CONTROL_FOCUS, 1279, 2, {}, { w66(0x3102, 1279) } },
        { "iris 100 on line length 1650", 24, CONTROL_IRIS, 100, 2, {}, { w66(0x300C, 1750) },
            [](CameraContext* c) { c->LineLengthBase = 1650; } },
        { "iris 4095 on line length 65000: clamped", 24, CONTROL_IRIS, 4095, 2, {}, { w66(0x300C, 0xFFFF) },
            [](CameraContext* c) { c->LineLengthBase = 65000; } },
        { "white balance: kept only", 24, CONTROL_WHITEBALANCE, -1023, 1, {}, {} },
        { "tilt: kept only", 24, CONTROL_TILT, 2047, 2, {}, {} },
    };
    for (const Case& c : cases)
        run(c);

    // An automatic gain keeps the manual value for later.
    open(24);
    // Differs from the 500 passed below, so an overwritten gain would show.
    context()->Gain = 32;
    context()->GainFlag = 0;
    EXPECT_EQ(ApplyControl(CONTROL_GAIN, context(), 500, 1), STATUS_SUCCESS);
    EXPECT_EQ(context()->Gain.load(), 32);
    EXPECT_EQ(context()->GainFlag.load(), 1);
}

TEST_F(WideRegisterControlTest, StoredValuesFlagsAndWindows)
{
    open(21);
    // Pan moves the converter's window only while zoomed.
    context()->Zoom = 0;
    // A marker for the refusal below: with Zoom at 0 the Pan value must not even be stored.
    context()->Pan = 9;
    EXPECT_EQ(ApplyControl(CONTROL_PAN, context(), 10, 2), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(context()->Pan.load(), 9);
    ASSERT_EQ(ApplyControl(CONTROL_ZOOM, context(), 1, 2), STATUS_SUCCESS);
    // A stale window offset. The successful Pan has to bring it back to 0, and 300 is stored as
    // the clamped 248.
    context()->ZoomOffset = 40;
    EXPECT_EQ(ApplyControl(CONTROL_PAN, context(), 300, 2), STATUS_SUCCESS);
    EXPECT_EQ(context()->Pan.load(), 248);
    EXPECT_EQ(context()->ZoomOffset.load(), 0);
    // Tilt keeps the window on the sensor, and at 0 when the format is
    // taller than the sensor's room.
    context()->FrameHeight = 1200;
    EXPECT_EQ(ApplyControl(CONTROL_TILT, context(), 500, 2), STATUS_SUCCESS);
    EXPECT_EQ(context()->Tilt.load(), 375);
    context()->FrameHeight = 2448;
    EXPECT_EQ(ApplyControl(CONTROL_TILT, context(), 100, 2), STATUS_SUCCESS);
    EXPECT_EQ(context()->Tilt.load(), 0);
    EXPECT_EQ(ApplyControl(CONTROL_SHARPNESS, context(), 72, 2), STATUS_SUCCESS);
    // Sharpness and saturation also refresh tables in the context. One entry of each is sampled to
    // see that this happened.
    EXPECT_EQ(context()->SharpenKernel[0].load(), 64);
    EXPECT_EQ(ApplyControl(CONTROL_SATURATION, context(), 0, 2), STATUS_SUCCESS);
    EXPECT_EQ(context()->ColorMatrix[0].load(), 77);
    EXPECT_EQ(ApplyControl(CONTROL_WHITEBALANCE, context(), 5, 1), STATUS_SUCCESS);
    // The stored flag is 1 for an automatic setting. Flags 0 below must clear it again, not leave
    // the earlier mode in place.
    EXPECT_EQ(context()->WhiteBalanceFlag.load(), 1);
    EXPECT_EQ(ApplyControl(CONTROL_WHITEBALANCE, context(), 5, 0), STATUS_SUCCESS);
    EXPECT_EQ(context()->WhiteBalanceFlag.load(), 0);
    camera_.reset();

    // Model 27 keeps the Pan value.
    open(27);
    // Set directly rather than through the control, so no zoom request can get into the trace
    // checked below.
    context()->Zoom = 2;
    EXPECT_EQ(ApplyControl(CONTROL_PAN, context(), 300, 2), STATUS_SUCCESS);
    EXPECT_EQ(context()->Pan.load(), 300);
    EXPECT_EQ(context()->ZoomOffset.load(), 0);
    EXPECT_TRUE(sim_->trace().empty());
}

TEST_F(WideRegisterControlTest, RefusedAndUnsupportedControlsChangeNothing)
{
    struct Refusal {
        int model;
        ControlIndex control;
        LONG value;
        NTSTATUS status;
    };
    // Several values lie one step outside a range whose edge is accepted above, such as hue -513
    // on model 21. Limits differ between models: a manual exposure of 0 is refused on 13, 15 and
    // 24 but accepted on 21. A control that the model lacks gives a different status from a value
    // out of range.
    const Refusal refusals[] = {
        { 27, CONTROL_WHITEBALANCE, 1536, STATUS_INVALID_PARAMETER },
        { 27, CONTROL_IRIS, 5000, STATUS_INVALID_PARAMETER },
        { 27, CONTROL_GAIN, 512, STATUS_INVALID_PARAMETER },
        { 21, CONTROL_HUE, -513, STATUS_INVALID_PARAMETER },
        { 21, CONTROL_BACKLIGHT, 4096, STATUS_INVALID_PARAMETER },
        { 13, CONTROL_EXPOSURE, 0, STATUS_INVALID_PARAMETER },
        { 13, CONTROL_GAIN, 128, STATUS_INVALID_PARAMETER },
        { 13, CONTROL_BACKLIGHT, 1, STATUS_NOT_SUPPORTED },
        { 15, CONTROL_EXPOSURE, 0, STATUS_INVALID_PARAMETER },
        { 15, CONTROL_GAIN, 64, STATUS_INVALID_PARAMETER },
        { 15, CONTROL_WHITEBALANCE, -1, STATUS_INVALID_PARAMETER },
        { 15, CONTROL_BACKLIGHT, 1, STATUS_NOT_SUPPORTED },
        { 24, CONTROL_EXPOSURE, 0, STATUS_INVALID_PARAMETER },
        { 24, CONTROL_GAIN, 65536, STATUS_INVALID_PARAMETER },
        { 24, CONTROL_HUE, 128, STATUS_INVALID_PARAMETER },
        { 24, CONTROL_BACKLIGHT, 1, STATUS_NOT_SUPPORTED },
        { 24, CONTROL_CONTRAST, -512, STATUS_INVALID_PARAMETER },
        { 21, CONTROL_ZOOM, 4, STATUS_INVALID_PARAMETER },
    };
    for (const Refusal& c : refusals) {
        SCOPED_TRACE(testing::Message() << "model " << c.model << " control " << c.control << " value " << c.value);
        open(c.model);
        // A different number in each field, so a refused control that still stores something is
        // noticed and the field identified.
        context()->Exposure = 77;
        context()->Gain = 78;
        context()->TLine = 79;
        context()->WhiteBalance = 80;
        context()->Hue = 81;
        context()->BackLightCompensation = 82;
        context()->Zoom = 1;
        context()->ConverterIndex = 999;
        EXPECT_EQ(ApplyControl(c.control, context(), c.value, 2), c.status);
        EXPECT_TRUE(sim_->trace().empty());
        EXPECT_EQ(context()->Exposure.load(), 77);
        EXPECT_EQ(context()->Gain.load(), 78);
        EXPECT_EQ(context()->TLine.load(), 79);
        EXPECT_EQ(context()->WhiteBalance.load(), 80);
        EXPECT_EQ(context()->Hue.load(), 81);
        EXPECT_EQ(context()->BackLightCompensation.load(), 82);
        EXPECT_EQ(context()->Zoom.load(), 1);
        // The converter is chosen again after a refusal too, which is why the marker 999 must be
        // gone.
        EXPECT_EQ(context()->ConverterIndex.load(), SelectConverter(context()));
        camera_.reset();
    }
}

TEST_F(WideRegisterControlTest, AFailingRequestReportsTheFirstFailure)
{
    open(13);
    context()->WhiteBalance = 0;
    context()->Hue = 0;
    // The gain goes out as registers 43, 46, 44 and 45, so the second request is the write of 46.
    sim_->failNthRequest(2, STATUS_IO_DEVICE_ERROR); // green 2
    EXPECT_EQ(ApplyControl(CONTROL_GAIN, context(), 60, 2), STATUS_IO_DEVICE_ERROR);
    // The new gain is kept in the context although one of its writes failed.
    EXPECT_EQ(context()->Gain.load(), 60);
    // The later gains still went out.
    EXPECT_EQ(sim_->chipRegister(0xBA, 44), 60);
    EXPECT_EQ(sim_->chipRegister(0xBA, 45), 60);
    camera_.reset();

    // On model 15 the bridge goes back to the sensor after a failed
    // auxiliary write.
    open(15);
    // An auxiliary write is select, write, select back, so this fails the write itself and leaves
    // both address changes working.
    sim_->failNthRequest(2, STATUS_IO_DEVICE_ERROR);
    EXPECT_EQ(ApplyControl(CONTROL_FOCUS, context(), 5, 2), STATUS_IO_DEVICE_ERROR);
    EXPECT_EQ(context()->LevelAE.load(), 5);
    // Bridge register 0 holds the address that transfers go to. Left at the auxiliary chip, it
    // would send the following sensor accesses to the wrong device.
    EXPECT_EQ(sim_->bridgeRegister(0), 0xBA);
}

} // namespace
