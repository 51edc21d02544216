// The control blocks of the sensors whose registers have 16-bit addresses
// or 16-bit data: models 21 (OV8810), 27 (OV2710), 13 (MT9T001), 15
// (MT9P031) and 24 (MT9M033).
#include <array>
#include <iterator>
#include <mutex>

#include "driver/control_block.h"
#include "driver/controls.h"
#include "driver/models/models.h"

using namespace control_block;

namespace {

// Brightness, Contrast, Sharpness, Saturation, Gamma, ColorEnable and Zoom
// are stored alike on every model of the group.
constexpr Limit kPictureLimits[] = {
    { CONTROL_BRIGHTNESS, -2047, 2047 },
    { CONTROL_CONTRAST, -511, 2047 },
    { CONTROL_SHARPNESS, 0, 255 },
    { CONTROL_SATURATION, 0, 255 },
    { CONTROL_GAMMA, 0, kNoLimit },
    { CONTROL_COLORENABLE, kLowest, kNoLimit },
    { CONTROL_ZOOM, 0, 3 },
};

// Joins the shared picture rows and a model's own rows into one array at compile time. The seven
// shared rows come first and the own rows follow, so nine own rows give a table of sixteen. N is
// deduced from the array passed in, so adding a row needs no size to be changed.
template <size_t N> constexpr std::array<Limit, std::size(kPictureLimits) + N> withPictureLimits(const Limit (&own)[N])
{
    std::array<Limit, std::size(kPictureLimits) + N> all {};
    size_t i = 0;
    for (const Limit& limit : kPictureLimits)
        all[i++] = limit;
    for (const Limit& limit : own)
        all[i++] = limit;
    return all;
}

// The OV8810 and the OV2710 take the same ranges.
constexpr Limit kOv8810LimitsOwn[] = {
    { CONTROL_WHITEBALANCE, -512, 1535 },
    { CONTROL_HUE, -512, 1535 },
    { CONTROL_BACKLIGHT, 0, 4095 },
    { CONTROL_GAIN, 0, 511 },
    { CONTROL_EXPOSURE, 0, 131071 },
    { CONTROL_PAN, 0, 2047 },
    { CONTROL_TILT, 0, 2047 },
    { CONTROL_ROLL, 0, 65535 },
    { CONTROL_FOCUS, 0, 65535 },
    { CONTROL_IRIS, 0, 4095 },
};
// The joined tables have static storage, which the spans in kWideModels depend on, as a span does
// not keep its array alive.
constexpr auto kOv8810Limits = withPictureLimits(kOv8810LimitsOwn);
constexpr auto kOv2710Limits = kOv8810Limits;

// The gain ends at 127, the same bound as kMt9t001GainMax. The two greens take the gain without a
// clamp, so this range is what keeps them within it.
constexpr Limit kMt9t001LimitsOwn[] = {
    { CONTROL_WHITEBALANCE, -1023, 1023 },
    { CONTROL_HUE, -127, 127 },
    { CONTROL_GAIN, 0, 127 },
    { CONTROL_EXPOSURE, 1, 131071 },
    { CONTROL_PAN, 0, 2047 },
    { CONTROL_TILT, 0, 2047 },
    { CONTROL_ROLL, 0, 65535 },
    { CONTROL_FOCUS, 0, 65535 },
    { CONTROL_IRIS, 0, 4095 },
};
constexpr auto kMt9t001Limits = withPictureLimits(kMt9t001LimitsOwn);

// White balance and hue are seven-bit numbers from zero here, because applyMt9p031 shifts them
// into bits 8 to 14 of a gain register. The gain ends at 63, the largest value that fits its
// six-bit field mask of 0x3F.
constexpr Limit kMt9p031LimitsOwn[] = {
    { CONTROL_WHITEBALANCE, 0, 127 },
    { CONTROL_HUE, 0, 127 },
    { CONTROL_GAIN, 0, 63 },
    { CONTROL_EXPOSURE, 1, 131071 },
    { CONTROL_PAN, 0, 2047 },
    { CONTROL_TILT, 0, 2047 },
    { CONTROL_ROLL, 0, 65535 },
    { CONTROL_FOCUS, 0, 65535 },
    { CONTROL_IRIS, 0, 4095 },
};
constexpr auto kMt9p031Limits = withPictureLimits(kMt9p031LimitsOwn);

// The gain may fill a whole 16-bit register. The blue and red words derived from it have their
// own, much lower bound, kMt9m033BalanceMax.
constexpr Limit kMt9m033LimitsOwn[] = {
    { CONTROL_WHITEBALANCE, -1023, 1023 },
    { CONTROL_HUE, -127, 127 },
    { CONTROL_GAIN, 0, 65535 },
    { CONTROL_EXPOSURE, 1, 131071 },
    { CONTROL_PAN, 0, 2047 },
    { CONTROL_TILT, 0, 2047 },
    { CONTROL_ROLL, 0, 65535 },
    { CONTROL_FOCUS, 0, 65535 },
    { CONTROL_IRIS, 0, 4095 },
};
constexpr auto kMt9m033Limits = withPictureLimits(kMt9m033LimitsOwn);

// The zoom window's horizontal position and the sensor's rows, for the
// OmniVision sensors of this group.
constexpr LONG kPanWindowLimit = 248;
// Twice the tilt plus the frame height is held to this number in storeTilt.
constexpr int64_t kSensorRows = 1950;

// Passes the status of one write to the caller's collector and returns nothing, so callers go on
// with their next write even after one has failed.
void write(FirstFailure& result, CameraContext* context, Access access, USHORT reg, int64_t value)
{
    result(WriteRegister(context, access, reg, value));
}

// Keeps the pan in the context without writing a register. Without zoom it refuses the value and
// leaves both fields as they were. A new pan also resets ZoomOffset.
NTSTATUS storePan(CameraContext* context, LONG stored)
{
    // The window moves only while zoomed.
    if (context->Zoom == 0)
        return STATUS_INVALID_PARAMETER;
    context->Pan = stored;
    context->ZoomOffset = 0;
    return STATUS_SUCCESS;
}

// The rows below the window must fit the sensor; a format taller than the
// sensor's room leaves the window at the top.
void storeTilt(CameraContext* context, LONG value)
{
    // The sums are done in 64 bits so that doubling the tilt cannot overflow, whatever value comes
    // in.
    const int64_t height = context->FrameHeight;
    int64_t tilt = value;
    // With 1080 rows and a value of 600, 1080 + 1200 exceeds 1950, so the tilt becomes (1950 -
    // 1080) / 2 = 435. With 2448 rows the quotient is -249 and the clamp gives 0. The clamp needs
    // a value of at least 0, which the tilt limits ensure.
    if (height + 2 * tilt > kSensorRows)
        tilt = std::clamp<int64_t>((kSensorRows - height) / 2, 0, value);
    context->Tilt = static_cast<int32_t>(tilt);
}

int32_t autoFlag(ULONG flags) { return IsAuto(flags) ? 1 : 0; }

// --- Model 21 ----------------------------------------------------------------

constexpr USHORT kOv8810Gain = 0x3000;
constexpr USHORT kOv8810Exposure = 0x3002; // 16-bit data
// A set bit means automatic here, while in the manual white balance register below a set bit means
// manual.
constexpr USHORT kOv8810Auto = 0x3013;     // bit 0 exposure, bit 2 gain
constexpr USHORT kOv8810LevelAE = 0x3018;
constexpr USHORT kOv8810LoopAE = 0x3019;
constexpr USHORT kOv8810ManualWb = 0x3320; // bit 6
constexpr USHORT kOv8810Red = 0x3324;
constexpr USHORT kOv8810Blue = 0x3326;
constexpr USHORT kOv8810BalanceLow = 0x3327;    // high nibble red, low nibble blue
constexpr USHORT kOv8810BackLight = 0x3334;     // bit 4
constexpr USHORT kOv8810BackLightLow = 0x3336;  // to 0x333D
constexpr USHORT kOv8810BackLightHigh = 0x333E; // to 0x3341

// The change receives the register's present value and returns the new one, so a caller alters its
// own bits and carries the others over.
template <typename Change>
void modifyA16D8(FirstFailure& result, CameraContext* context, USHORT reg, ULONG length, Change change)
{
    ReadModify(result, context, Access::A16D8, reg, length, change);
}

// Runs behind ApplyWideRegisterControl, which has checked the range and holds the bus lock. The
// context takes the value before the bus is used, so it keeps the new setting even when a register
// access fails and the returned status is an error.
NTSTATUS applyOv8810(ControlIndex control, CameraContext* context, LONG value, ULONG flags)
{
    FirstFailure result;
    const Access a = Access::A16D8;
    switch (control) {
    case CONTROL_WHITEBALANCE: {
        context->WhiteBalance = value;
        context->WhiteBalanceFlag = autoFlag(flags);
        // The manual bit is cleared for automatic as well as set for manual, so this must come
        // before the early exit below. In automatic mode the blue registers are left as they are.
        modifyA16D8(
            result, context, kOv8810ManualWb, 2, [&](USHORT r) { return WithBits(r, 1u << 6, !IsAuto(flags)); });
        if (IsAuto(flags))
            break;
        // The offset moves -512..1535 to 0..2047, so the value shifted right by three fits a byte:
        // 2047 >> 3 is 255.
        const int64_t balance = static_cast<int64_t>(value) + 512;
        write(result, context, a, kOv8810Blue, balance >> 3);
        modifyA16D8(
            result, context, kOv8810BalanceLow, 2, [&](USHORT r) { return WithField(r, 0x0F, 0, balance & 0xF); });
        break;
    }
    case CONTROL_HUE: {
        context->Hue = value;
        // Same offset as for blue. There is no automatic case here: red is written whatever the
        // flags say.
        const int64_t balance = static_cast<int64_t>(value) + 512;
        write(result, context, a, kOv8810Red, balance >> 3);
        // Red and blue share this register, so only the high nibble is replaced and the blue
        // nibble written by the white balance control survives.
        modifyA16D8(
            result, context, kOv8810BalanceLow, 2, [&](USHORT r) { return WithField(r, 0xF0, 4, balance & 0xF); });
        break;
    }
    case CONTROL_BACKLIGHT:
        context->BackLightCompensation = value;
        // 4080 and above turn the compensation off.
        modifyA16D8(
            result, context, kOv8810BackLight, 2, [&](USHORT r) { return WithBits(r, 1u << 4, value <= 4079); });
        // Once the compensation is off, the level registers are not written and keep their earlier
        // contents.
        if (value > 4079)
            break;
        // The low byte of the value goes to eight registers in a row. For 0x5A3 each of them
        // receives 0xA3.
        for (USHORT reg = kOv8810BackLightLow; reg < kOv8810BackLightLow + 8; ++reg)
            write(result, context, a, reg, value & 0xFF);
        // Multiplying by 17 repeats the nibble in both halves of the byte, which spreads 0..15
        // over 0..255. For 0x5A3 the nibble is 5 and each of the four registers receives 0x55.
        for (USHORT reg = kOv8810BackLightHigh; reg < kOv8810BackLightHigh + 4; ++reg)
            write(result, context, a, reg, ((value >> 8) & 0xF) * 17);
        break;
    case CONTROL_GAIN:
        context->Gain = value;
        context->GainFlag = autoFlag(flags);
        // Gain and exposure share this register, so each changes its own bit by read and modify. A
        // plain write would switch the other one's mode.
        modifyA16D8(result, context, kOv8810Auto, 2, [&](USHORT r) { return WithBits(r, 1u << 2, IsAuto(flags)); });
        // The manual gain is written only after the automatic bit has been cleared. In automatic
        // mode the value is kept in the context alone.
        if (!IsAuto(flags))
            write(result, context, a, kOv8810Gain, ExpandGain(value));
        break;
    case CONTROL_EXPOSURE:
        context->Exposure = value;
        context->ExposureFlag = autoFlag(flags);
        modifyA16D8(result, context, kOv8810Auto, 2, [&](USHORT r) { return WithBits(r, 1u << 0, IsAuto(flags)); });
        if (!IsAuto(flags))
            write(result, context, Access::A16D16, kOv8810Exposure, value);
        break;
    case CONTROL_PAN:
        // Larger pans are cut and not refused: the limits admit 2047, which is stored as 248.
        return storePan(context, std::min(value, kPanWindowLimit));
    case CONTROL_TILT:
        storeTilt(context, value);
        break;
    // The roll, focus and iris controls serve as carriers for LoopAE, LevelAE and TLine. The other
    // models of this group use roll and focus the same way.
    case CONTROL_ROLL:
        context->LoopAE = value;
        write(result, context, a, kOv8810LoopAE, value);
        break;
    case CONTROL_FOCUS:
        context->LevelAE = value;
        write(result, context, a, kOv8810LevelAE, value);
        break;
    case CONTROL_IRIS:
        // The line interval is set by the timing on this sensor.
        context->TLine = value;
        break;
    default:
        return STATUS_NOT_SUPPORTED;
    }
    return result.status();
}

// --- Model 27 ----------------------------------------------------------------

constexpr USHORT kOv2710RedHigh = 0x3400;
constexpr USHORT kOv2710RedLow = 0x3401;
constexpr USHORT kOv2710GreenHigh = 0x3402;
constexpr USHORT kOv2710GreenLow = 0x3403;
constexpr USHORT kOv2710BlueHigh = 0x3404;
constexpr USHORT kOv2710BlueLow = 0x3405;
constexpr USHORT kOv2710ManualWb = 0x3406;     // bit 0
constexpr USHORT kOv2710ExposureHigh = 0x3500; // bits 8-11
constexpr USHORT kOv2710ExposureMid = 0x3501;
constexpr USHORT kOv2710ExposureLow = 0x3502;
// The sense is opposite to the automatic register of model 21: a set bit means manual here, so the
// callers pass the negated automatic flag.
constexpr USHORT kOv2710Manual = 0x3503; // bit 0 exposure, bit 1 gain
constexpr USHORT kOv2710GainHigh = 0x350A;
constexpr USHORT kOv2710GainLow = 0x350B;
constexpr USHORT kOv2710StableHigh = 0x3A0F;
constexpr USHORT kOv2710StableLow = 0x3A10;
constexpr USHORT kOv2710FastHigh = 0x3A1B;
constexpr USHORT kOv2710FastLow = 0x3A1E;
constexpr USHORT kOv2710BlackLevelHigh = 0x4006;
constexpr USHORT kOv2710BlackLevelLow = 0x4007;

// A channel gain as (value + 512) split over two registers.
void writeOv2710Balance(FirstFailure& result, CameraContext* context, USHORT high, USHORT low, int64_t balance)
{
    write(result, context, Access::A16D8, high, balance >> 7);
    write(result, context, Access::A16D8, low, balance & 0xFF);
}

// The automatic exposure's stable and fast windows around the target.
void writeOv2710Thresholds(FirstFailure& result, CameraContext* context)
{
    // Both numbers are read from the context and not passed in, so a change of either one rewrites
    // all four registers with the other's stored value. A level of 64 and a loop of 16 give 64 and
    // 56 for the stable window, 80 and 40 for the fast one.
    const int64_t level = context->LevelAE;
    const int64_t loop = context->LoopAE;
    write(result, context, Access::A16D8, kOv2710StableHigh, level);
    write(result, context, Access::A16D8, kOv2710StableLow, level - 8);
    write(result, context, Access::A16D8, kOv2710FastHigh, loop + level);
    write(result, context, Access::A16D8, kOv2710FastLow, level - loop - 8);
}

NTSTATUS applyOv2710(ControlIndex control, CameraContext* context, LONG value, ULONG flags)
{
    FirstFailure result;
    const Access a = Access::A16D8;
    switch (control) {
    case CONTROL_WHITEBALANCE:
        context->WhiteBalance = value;
        context->WhiteBalanceFlag = autoFlag(flags);
        // The mode bit is written in both modes, the blue gain only in manual mode.
        modifyA16D8(
            result, context, kOv2710ManualWb, 1, [&](USHORT r) { return WithBits(r, 1u << 0, !IsAuto(flags)); });
        if (!IsAuto(flags))
            writeOv2710Balance(result, context, kOv2710BlueHigh, kOv2710BlueLow, static_cast<int64_t>(value) + 512);
        break;
    case CONTROL_HUE:
        context->Hue = value;
        writeOv2710Balance(result, context, kOv2710RedHigh, kOv2710RedLow, static_cast<int64_t>(value) + 512);
        break;
    // One control value carries two settings. For 25601, which is 100 * 256 + 1, ColorEnable
    // becomes 1, the extra part 100 and the green balance 612. The shift keeps the sign, so a
    // value of -1 gives an extra part of -1 and a balance of 511.
    case CONTROL_COLORENABLE: {
        // The bits above bit 7 carry the green gain.
        context->ColorEnable = value & 1;
        context->ColorEnableExtra = value >> 8;
        const uint16_t green = static_cast<uint16_t>(context->ColorEnableExtra + 512);
        writeOv2710Balance(result, context, kOv2710GreenHigh, kOv2710GreenLow, green);
        break;
    }
    case CONTROL_BACKLIGHT: {
        context->BackLightCompensation = value;
        // A ten-bit black level.
        const int64_t level = std::min<int64_t>(value, 0x3FF);
        write(result, context, a, kOv2710BlackLevelLow, level & 0xFF);
        write(result, context, a, kOv2710BlackLevelHigh, level >> 8);
        break;
    }
    case CONTROL_GAIN:
        context->Gain = value;
        context->GainFlag = autoFlag(flags);
        // Exposure mode sits in bit 0 of the same register, so the gain must leave that bit alone.
        modifyA16D8(result, context, kOv2710Manual, 2, [&](USHORT r) { return WithBits(r, 1u << 1, !IsAuto(flags)); });
        if (!IsAuto(flags)) {
            // The expanded gain has nine bits at most. The top setting of 82 becomes 511, written
            // as 0xFF in the low register and 1 in the high one.
            const int32_t gain = ExpandGainOv2710(value);
            write(result, context, a, kOv2710GainLow, gain & 0xFF);
            write(result, context, a, kOv2710GainHigh, (gain >> 8) & 1);
        }
        break;
    case CONTROL_EXPOSURE:
        context->Exposure = value;
        context->ExposureFlag = autoFlag(flags);
        modifyA16D8(result, context, kOv2710Manual, 2, [&](USHORT r) { return WithBits(r, 1u << 0, !IsAuto(flags)); });
        if (!IsAuto(flags)) {
            // Twelve bits of lines.
            const int64_t lines = std::min<int64_t>(value, 0xFFF);
            write(result, context, a, kOv2710ExposureLow, 0);
            write(result, context, a, kOv2710ExposureMid, lines & 0xFF);
            write(result, context, a, kOv2710ExposureHigh, lines >> 8);
        }
        break;
    // Unlike model 21, the value is stored without a cut to the window limit.
    case CONTROL_PAN:
        return storePan(context, value);
    case CONTROL_TILT:
        storeTilt(context, value);
        break;
    case CONTROL_ROLL:
        context->LoopAE = value;
        writeOv2710Thresholds(result, context);
        break;
    // Level and loop feed the same four thresholds, so this ends in the same rewrite as the roll
    // control.
    case CONTROL_FOCUS:
        context->LevelAE = value;
        writeOv2710Thresholds(result, context);
        break;
    case CONTROL_IRIS:
        // Accepted for the property page; this sensor has no line interval
        // to set.
        break;
    default:
        return STATUS_NOT_SUPPORTED;
    }
    return result.status();
}

// --- Model 13 ----------------------------------------------------------------

constexpr USHORT kMt9t001Exposure = 9;
constexpr USHORT kMt9t001Green1 = 43;
constexpr USHORT kMt9t001Blue = 44;
constexpr USHORT kMt9t001Red = 45;
constexpr USHORT kMt9t001Green2 = 46;
constexpr USHORT kMt9t001Zoom = 22;
constexpr USHORT kMt9t001ZoomMode = 27;
constexpr USHORT kMt9t001Pan = 57;
constexpr USHORT kMt9t001Tilt = 74;
constexpr USHORT kMt9t001LevelAE = 36;
constexpr USHORT kMt9t001LoopAE = 37;
constexpr int64_t kMt9t001GainMax = 127;

// The two greens take the gain; blue and red add their balance to it.
void updateMt9t001Gains(FirstFailure& result, CameraContext* context)
{
    // The gain is taken from the context, so the caller must store its new value before the call.
    // The offsets may be negative and the sums are clamped: a gain of 100 with a white balance of
    // 50 gives blue 127, and with a hue of -127 red becomes 0.
    const int64_t gain = context->Gain;
    write(result, context, Access::A8D16, kMt9t001Green1, gain);
    write(result, context, Access::A8D16, kMt9t001Green2, gain);
    write(result, context, Access::A8D16, kMt9t001Blue,
        std::clamp<int64_t>(gain + context->WhiteBalance, 0, kMt9t001GainMax));
    write(result, context, Access::A8D16, kMt9t001Red, std::clamp<int64_t>(gain + context->Hue, 0, kMt9t001GainMax));
}

NTSTATUS applyMt9t001(ControlIndex control, CameraContext* context, LONG value, ULONG flags)
{
    FirstFailure result;
    // The default width for this model. The gains and the exposure name 16-bit data explicitly.
    const Access a = Access::A8D8;
    switch (control) {
    case CONTROL_WHITEBALANCE:
        // A balance change writes all four gain registers, since blue and red are sums with the
        // common gain.
        context->WhiteBalance = value;
        updateMt9t001Gains(result, context);
        break;
    case CONTROL_HUE:
        context->Hue = value;
        updateMt9t001Gains(result, context);
        break;
    case CONTROL_GAIN:
        context->Gain = value;
        context->GainFlag = autoFlag(flags);
        // In automatic mode the value and the flag are kept, but no gain register is written by
        // this control.
        if (!IsAuto(flags))
            updateMt9t001Gains(result, context);
        break;
    case CONTROL_EXPOSURE:
        context->Exposure = value;
        context->ExposureFlag = autoFlag(flags);
        if (!IsAuto(flags))
            write(result, context, Access::A8D16, kMt9t001Exposure, value);
        break;
    // Reached only when the model's facts include ZoomProgrammed. Otherwise
    // ApplyWideRegisterControl stores the zoom and returns first. The steps 1 to 3 all program the
    // same pair, 8 and 1, and zero clears both registers.
    case CONTROL_ZOOM:
        context->Zoom = value;
        write(result, context, a, kMt9t001Zoom, value != 0 ? 8 : 0);
        write(result, context, a, kMt9t001ZoomMode, value != 0 ? 1 : 0);
        break;
    // The pan goes straight to a register and does not depend on the zoom, unlike in storePan.
    case CONTROL_PAN:
        context->Pan = value;
        write(result, context, a, kMt9t001Pan, value);
        break;
    case CONTROL_TILT:
        context->Tilt = value;
        write(result, context, a, kMt9t001Tilt, value);
        break;
    case CONTROL_ROLL:
        context->LoopAE = value;
        write(result, context, a, kMt9t001LoopAE, value);
        break;
    case CONTROL_FOCUS:
        context->LevelAE = value;
        write(result, context, a, kMt9t001LevelAE, value);
        break;
    case CONTROL_IRIS:
        // Registers 42 and 43 of this sensor are its gains, not a line
        // interval: the value is only kept.
        context->TLine = value;
        break;
    default:
        return STATUS_NOT_SUPPORTED;
    }
    return result.status();
}

// --- Model 15 ----------------------------------------------------------------

constexpr USHORT kMt9p031Exposure = 9;
constexpr USHORT kMt9p031Green1 = 43;
constexpr USHORT kMt9p031Blue = 44;
constexpr USHORT kMt9p031Red = 45;
constexpr USHORT kMt9p031Green2 = 46;
// The auxiliary chip (16-bit data) and its registers.
USHORT auxTarget(const CameraContext* context)
{
    // The chip number is looked up from the model facts on each call, so the target follows the
    // model in the context.
    return static_cast<USHORT>(0x0200 | models::FactsOf(context->SensorModel).auxChip);
}
constexpr USHORT kAuxAutoExposure = 0;
constexpr USHORT kAuxLevelAE = 1;
constexpr USHORT kAuxGamma = 6;

template <typename Change> void modifyA8D16(FirstFailure& result, CameraContext* context, USHORT reg, Change change)
{
    ReadModify(result, context, Access::A8D16, reg, 2, change);
}

NTSTATUS applyMt9p031(ControlIndex control, CameraContext* context, LONG value, ULONG flags)
{
    FirstFailure result;
    const Access a = Access::A8D16;
    // Bits 8-15 of a colour gain register, bit 7 cleared.
    auto balance = [&](USHORT r) { return static_cast<USHORT>((value << 8) | (r & 0x7F)); };
    switch (control) {
    case CONTROL_WHITEBALANCE:
        context->WhiteBalance = value;
        context->WhiteBalanceFlag = autoFlag(flags);
        modifyA8D16(result, context, kMt9p031Blue, balance);
        break;
    case CONTROL_HUE:
        context->Hue = value;
        modifyA8D16(result, context, kMt9p031Red, balance);
        break;
    case CONTROL_COLORENABLE: {
        context->ColorEnable = value & 1;
        context->ColorEnableExtra = value >> 8;
        USHORT green = 0;
        // The gain bits of the first green are needed to build the new word. If the read fails,
        // both writes are skipped, because they would put a zero gain into the registers.
        if (!NT_SUCCESS(result(ReadSensor(context, Access::A8D16, kMt9p031Green1, green))))
            break;
        // Both greens receive one word made from the first green's gain bits, which keeps the two
        // channels equal.
        const USHORT word = static_cast<USHORT>((ClampByte(context->ColorEnableExtra) << 8) | (green & 0x7F));
        write(result, context, a, kMt9p031Green1, word);
        write(result, context, a, kMt9p031Green2, word);
        break;
    }
    case CONTROL_GAMMA:
        // The context keeps the result of the curve and not the control's own value. The chip is
        // then given that stored result.
        context->Gamma = GammaCurve(value);
        result(WriteRegisterTarget(context, auxTarget(context), kAuxGamma, static_cast<USHORT>(context->Gamma.load())));
        break;
    case CONTROL_GAIN: {
        context->Gain = value;
        context->GainFlag = autoFlag(flags);
        if (IsAuto(flags))
            break;
        // Replaces the low six bits only, so the colour balance in the upper byte survives a gain
        // change.
        auto gain = [&](USHORT r) { return WithField(r, 0x3F, 0, value); };
        USHORT green = 0;
        // One read serves both greens. If it fails, only the greens are skipped: blue and red are
        // still attempted, each with a read of its own.
        if (NT_SUCCESS(result(ReadSensor(context, Access::A8D16, kMt9p031Green1, green)))) {
            write(result, context, a, kMt9p031Green1, gain(green));
            write(result, context, a, kMt9p031Green2, gain(green));
        }
        modifyA8D16(result, context, kMt9p031Blue, gain);
        modifyA8D16(result, context, kMt9p031Red, gain);
        break;
    }
    case CONTROL_FOCUS:
        context->LevelAE = value;
        result(WriteRegisterTarget(context, auxTarget(context), kAuxLevelAE, static_cast<USHORT>(value)));
        break;
    case CONTROL_EXPOSURE:
        context->Exposure = value;
        context->ExposureFlag = autoFlag(flags);
        // The mode is sent to the auxiliary chip before the manual exposure is sent to the sensor.
        // In automatic mode the exposure register is not written here.
        result(WriteRegisterTarget(context, auxTarget(context), kAuxAutoExposure, IsAuto(flags) ? 1 : 0));
        if (!IsAuto(flags))
            write(result, context, a, kMt9p031Exposure, value);
        break;
    // Pan, tilt, roll and iris only update the context on this model and cause no bus traffic.
    case CONTROL_PAN:
        context->Pan = value;
        break;
    case CONTROL_TILT:
        context->Tilt = value;
        break;
    case CONTROL_ROLL:
        context->LoopAE = value;
        break;
    case CONTROL_IRIS:
        context->TLine = value;
        break;
    default:
        return STATUS_NOT_SUPPORTED;
    }
    return result.status();
}

// --- Model 24 ----------------------------------------------------------------

constexpr USHORT kMt9m033LineLength = 0x300C;
constexpr USHORT kMt9m033Exposure = 0x3012;
constexpr USHORT kMt9m033Blue = 0x3058;
constexpr USHORT kMt9m033Red = 0x305A;
constexpr USHORT kMt9m033Gain = 0x305E;
constexpr USHORT kMt9m033Auto = 0x3100; // bit 0 exposure, bit 4 gain
constexpr USHORT kMt9m033LevelAE = 0x3102;
constexpr USHORT kMt9m033LoopAE = 0x3106;
constexpr int64_t kMt9m033BalanceMax = 127;

NTSTATUS applyMt9m033(ControlIndex control, CameraContext* context, LONG value, ULONG flags)
{
    FirstFailure result;
    const Access a = Access::A16D16;
    // Exposure and gain modes share one register, so each change goes through read and modify to
    // preserve the other bit.
    auto modifyAuto = [&](USHORT bit, bool on) {
        ReadModify(result, context, a, kMt9m033Auto, 2, [&](USHORT r) { return WithBits(r, bit, on); });
    };
    switch (control) {
    // White balance and hue are only stored here. They reach the blue and red registers through
    // the next manual gain, which adds them to the gain.
    case CONTROL_WHITEBALANCE:
        context->WhiteBalance = value;
        break;
    case CONTROL_HUE:
        context->Hue = value;
        break;
    case CONTROL_GAIN: {
        // Only the flag changes in the context. The other models of this group store the value
        // even in automatic mode.
        if (IsAuto(flags)) {
            // The manual gain stays for the next manual setting.
            context->GainFlag = 1;
            modifyAuto(1u << 4, true);
            break;
        }
        context->Gain = value;
        context->GainFlag = 0;
        modifyAuto(1u << 4, false);
        write(result, context, a, kMt9m033Gain, value);
        const int64_t gain = value;
        // The general gain is written unclamped, but the sums for blue and red are held to 0..127.
        // A gain of 100 with a white balance of 50 gives 127, and a gain of 20 with -50 gives 0.
        write(
            result, context, a, kMt9m033Blue, std::clamp<int64_t>(context->WhiteBalance + gain, 0, kMt9m033BalanceMax));
        write(result, context, a, kMt9m033Red, std::clamp<int64_t>(context->Hue + gain, 0, kMt9m033BalanceMax));
        break;
    }
    case CONTROL_EXPOSURE:
        context->Exposure = value;
        context->ExposureFlag = autoFlag(flags);
        modifyAuto(1u << 0, IsAuto(flags));
        if (!IsAuto(flags))
            write(result, context, a, kMt9m033Exposure, value);
        break;
    case CONTROL_ROLL:
        context->LoopAE = value;
        write(result, context, a, kMt9m033LoopAE, value);
        break;
    case CONTROL_FOCUS:
        context->LevelAE = value;
        write(result, context, a, kMt9m033LevelAE, value);
        break;
    case CONTROL_IRIS:
        context->TLine = value;
        // The value is an addition to the base line length, so zero gives the base itself. With a
        // base of 1650, a value of 100 gives 1750. The widening cast keeps the sum from
        // overflowing 32 bits.
        write(result, context, a, kMt9m033LineLength, static_cast<int64_t>(value) + context->LineLengthBase);
        break;
    case CONTROL_PAN:
        context->Pan = value;
        break;
    case CONTROL_TILT:
        context->Tilt = value;
        break;
    default:
        return STATUS_NOT_SUPPORTED;
    }
    return result.status();
}

// Ties a model number to its range table and its apply function. The span does not own the table,
// so a row may only refer to an array that lives as long as the program.
struct WideModel {
    int32_t model;
    std::span<const Limit> limits;
    NTSTATUS (*apply)(ControlIndex, CameraContext*, LONG, ULONG);
};

// A new model of this group needs a row here. The search stops at the first match, so a second row
// for the same number would never be used.
const WideModel kWideModels[] = {
    { 21, kOv8810Limits, applyOv8810 },
    { 27, kOv2710Limits, applyOv2710 },
    { 13, kMt9t001Limits, applyMt9t001 },
    { 15, kMt9p031Limits, applyMt9p031 },
    { 24, kMt9m033Limits, applyMt9m033 },
};

} // namespace

// Maps the steps 0..82 to the sensor's gain codes, rising throughout but with gaps. Steps up to 15
// are unchanged, and the later segments end at 31, 63, 127, 255 and 511, for the steps 30, 44, 57,
// 69 and 82. Larger steps are treated as 82.
int32_t ExpandGainOv2710(LONG value)
{
    int32_t gain = std::min<LONG>(value, 82);
    // The tests must run from the highest threshold down, because each addition lifts the gain
    // above all thresholds that follow and so collects their additions too. Step 70 becomes 313,
    // 429, 480, 498 and finally 499, while step 16 meets only the last test and becomes 17.
    if (gain > 69)
        gain += 243;
    if (gain > 57)
        gain += 116;
    if (gain > 44)
        gain += 51;
    if (gain > 30)
        gain += 18;
    if (gain > 15)
        gain += 1;
    return gain;
}

// Finds the model's row, checks the value, deals with the controls that only need storing and
// passes the rest to the model's apply function.
NTSTATUS ApplyWideRegisterControl(ControlIndex control, CameraContext* context, LONG value, ULONG flags)
{
    const int32_t model = context->SensorModel;
    for (const WideModel& wide : kWideModels) {
        if (wide.model != model)
            continue;
        // The check comes before the lock and before any store, so a refused value changes neither
        // the context nor the sensor.
        if (NTSTATUS check = CheckLimit(wide.limits, control, value); !NT_SUCCESS(check))
            return check;
        // Held until the return, so a context update and its register accesses form one step for
        // others that take this lock. The apply functions rely on it and do not lock themselves.
        std::lock_guard bus(context->BusGuard);
        // Models 15 and 27 carry a green gain in the ColorEnable word, and
        // model 15 its gamma in the auxiliary chip.
        const models::ModelFacts& facts = models::FactsOf(model);
        const bool ownColorEnable = facts.has(models::ColorEnableExtra) && control == CONTROL_COLORENABLE;
        const bool ownGamma = facts.has(models::GammaInAuxChip) && control == CONTROL_GAMMA;
        // Without programmed zoom the step is only remembered. The value has passed the limit
        // check, so it lies in 0..3.
        if (control == CONTROL_ZOOM && !facts.has(models::ZoomProgrammed)) {
            context->Zoom = value;
            return STATUS_SUCCESS;
        }
        // The two exceptions are tested first, so that StorePictureControl is not called for them.
        // If it took such a control, the function would return here and the green gain or the
        // gamma would never reach the hardware.
        if (!ownColorEnable && !ownGamma && StorePictureControl(control, context, value))
            return STATUS_SUCCESS;
        return wide.apply(control, context, value, flags);
    }
    // A model that is not in the table counts as success, with nothing checked, stored or written.
    return STATUS_SUCCESS;
}
