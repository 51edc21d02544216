// The control block of the OmniVision sensors with 8-bit registers (models
// 3 to 6 and 8 to 12), with the zoom-window moves of models 6 and 9.
#include <array>
#include <mutex>

#include "driver/control_block.h"
#include "driver/controls.h"
#include "driver/models/models.h"

using namespace control_block;

namespace {

// An entry only sets the range; refusesWindowControls and the zoom test in applyPan can still turn
// down a value that fits.
constexpr Limit kOmniVisionLimits[] = {
    { CONTROL_BRIGHTNESS, -2047, 2047 },
    { CONTROL_CONTRAST, -511, 2047 },
    { CONTROL_SHARPNESS, 0, 255 },
    { CONTROL_SATURATION, 0, 255 },
    { CONTROL_WHITEBALANCE, -1024, 1023 },
    { CONTROL_HUE, -128, 127 },
    { CONTROL_GAMMA, 0, kNoLimit },
    { CONTROL_COLORENABLE, kLowest, kNoLimit },
    { CONTROL_BACKLIGHT, 0, 4095 },
    { CONTROL_GAIN, 0, 511 },
    { CONTROL_ZOOM, 0, 3 },
    { CONTROL_ROLL, 0, 65535 },
    { CONTROL_IRIS, 0, 4095 },
    { CONTROL_FOCUS, 0, 65535 },
    { CONTROL_EXPOSURE, 0, 131071 },
    { CONTROL_PAN, 0, 2047 },
    { CONTROL_TILT, 0, 2047 },
};

// Registers.
constexpr USHORT kGain = 0;
constexpr USHORT kBlue = 1;
constexpr USHORT kRed = 2;
// In the full-format tilt, bits 0-1 take the low bits of the row start and bits 2-3 those of the
// row end.
constexpr USHORT kRowLowBits = 3;
constexpr USHORT kExposureLow = 4;    // bits 0-2
constexpr USHORT kCommonControl = 12; // bit 0 holds the window while it moves
constexpr USHORT kBackLight = 15;
constexpr USHORT kExposure = 16;    // exposure bits 3-10
constexpr USHORT kAutoControl = 19; // bit 0 exposure, bit 1 white balance, bit 2 gain
constexpr USHORT kZoom = 22;
constexpr USHORT kWindowStart = 23;
constexpr USHORT kWindowEnd = 24;
constexpr USHORT kRowStart = 25;
constexpr USHORT kRowEnd = 26;
constexpr USHORT kLevelAE = 36;
constexpr USHORT kLoopAE = 37;
constexpr USHORT kLineIntervalHigh = 42; // high nibble
constexpr USHORT kLineInterval = 43;
// Bits 0-2 belong to the window start and bits 3-5 to the window end; kWindowStart and kWindowEnd
// hold the higher bits.
constexpr USHORT kWindowLowBits = 50;
constexpr USHORT kBackLight53 = 53;
constexpr USHORT kBackLight56 = 56;
constexpr USHORT kPanStep = 57;
constexpr USHORT kBackLight68 = 68;
constexpr USHORT kHighBits = 69; // bits 6-7 gain bits 8-9, bits 0-5 exposure bits 11-16
constexpr USHORT kTiltCoarse = 74;
constexpr USHORT kTiltFine = 75;
constexpr USHORT kBackLight80 = 80;

constexpr USHORT kAutoExposureBit = 1u << 0;
constexpr USHORT kAutoWhiteBalanceBit = 1u << 1;
constexpr USHORT kAutoGainBit = 1u << 2;

// Model 10's gamma: the auxiliary chip's register 6, or the port latch.
constexpr USHORT kAuxGamma = 6;
constexpr int32_t kAuxChipPresent = 2;
constexpr unsigned kLatchGammaShift = 4;

// Frames to wait before the next window move.
constexpr uint16_t kPanHoldOff = 2;
// Pan and tilt share HoldOffCount, so a move of either one also holds off the other.
constexpr uint16_t kTiltHoldOff = 3;

// Matched by exact value. The registers stand in the order of kBackLightRegisters, and the two
// must be changed together.
struct BackLightRow {
    LONG value;
    std::array<USHORT, 4> registers; // 15, 53, 68, 80
};
constexpr BackLightRow kBackLightRows[] = {
    { 1, { 67, 232, 128, 255 } },
    { 2, { 67, 224, 64, 255 } },
    { 3, { 67, 224, 192, 4 } },
};
// Used for 0 and for everything from 4 up.
constexpr std::array<USHORT, 4> kBackLightOther = { 66, 232, 64, 255 };
constexpr USHORT kBackLightRegisters[] = { kBackLight, kBackLight53, kBackLight68, kBackLight80 };

// The window of models 6 and 9 at the widths where the sensor's own window
// moves in steps of D pixels.
struct DirectWindow {
    int32_t model;
    uint32_t width;
    LONG limit;     // L
    LONG threshold; // T
    LONG step;      // D
    LONG start;     // S
    LONG end;       // E
};
// In both rows the window, end minus start, is half the width: 766 - 254 = 512 and 803 - 163 =
// 640. The threshold is one above the step.
constexpr DirectWindow kDirectWindows[] = {
    { 6, 1024, 390, 97, 96, 254, 766 },
    { 9, 1280, 500, 121, 120, 163, 803 },
};

// The decimated widths: the coarse move goes to register 57 and the rest
// stays in ZoomOffset for the converter. A row holds positions up to last;
// step 0 is the first row, where the window does not move.
struct SteppedRow {
    LONG last;
    LONG step; // D
    LONG base; // B
};
// Rows must ascend by last, since the first one that holds the position wins. Unused rows at the
// end are all zero and are not reached, because the limit never exceeds the last of the final
// filled row.
struct SteppedWindow {
    int32_t model;
    uint32_t width;
    LONG limit;
    std::array<SteppedRow, 5> rows;
};
constexpr SteppedWindow kSteppedWindows[] = {
    { 6, 512, 761, { { { 254, 0, 0 }, { 761, 127, 252 } } } },
    { 9, 640, kNoLimit, { { { 320, 0, 0 }, { kNoLimit, 160, 252 } } } },
    { 6, 256, 448, { { { 191, 0, 0 }, { 257, 96, 30 }, { 320, 85, 41 }, { 384, 80, 47 }, { 448, 76, 47 } } } },
    { 9, 320, 569, { { { 240, 0, 0 }, { 324, 120, 36 }, { 406, 106, 46 }, { 488, 101, 55 }, { 569, 97, 59 } } } },
};

// Model 9's full sensor format, where Pan moves the window at once.
constexpr uint32_t kFullWidth9 = 2136;
constexpr uint32_t kFullHeight9 = 1602;
constexpr LONG kFullPanLimit = 248;
constexpr uint32_t kFullTiltHeights9[] = { 1320, 1458, 1602 };
constexpr int64_t kSensorRows9 = 1950;

// A pair of model and width without a row keeps the tilt unlimited up to the 2047 of the control
// table.
struct TiltLimit {
    int32_t model;
    uint32_t width;
    LONG limit;
};
constexpr TiltLimit kTiltLimits[] = {
    { 9, 1280, 496 },
    { 9, 640, 738 },
    { 9, 320, 878 },
    { 6, 1024, 898 },
    { 6, 512, 511 },
    { 6, 256, 511 },
};

bool has(int32_t model, models::Feature feature) { return models::FactsOf(model).has(feature); }

bool hasZoomWindow(int32_t model) { return has(model, models::ZoomWindow); }

// Models whose gain and exposure reach into register 69.
bool hasWideGain(int32_t model) { return has(model, models::WideGain); }

// Some models have neither the zoom window nor the line-interval registers.
bool refusesWindowControls(int32_t model, ControlIndex control)
{
    return has(model, models::NoWindowControls)
        && (control == CONTROL_ZOOM || control == CONTROL_PAN || control == CONTROL_TILT || control == CONTROL_IRIS);
}

// A balance register: bit 7 set and the value for 0 or more, value + 128
// below 0; clamped to the register's 0..127 on either side.
USHORT balanceByte(LONG value)
{
    // 0 gives 128, 100 gives 228, and anything from 127 up gives 255.
    if (value >= 0)
        return static_cast<USHORT>(0x80 | std::min<LONG>(value, 127));
    // -1 gives 127 and -128 gives 0; lower values are negative here and are left to the clamp.
    return ClampByte(static_cast<int64_t>(value) + 128);
}

void writeA8D8(FirstFailure& result, CameraContext* context, USHORT reg, int64_t value)
{
    result(WriteRegister(context, Access::A8D8, reg, value));
}

// Reads two bytes and writes the changed register back.
template <typename Change> void modify(FirstFailure& result, CameraContext* context, USHORT reg, Change change)
{
    ReadModify(result, context, Access::A8D8, reg, 2, change);
}

void setBit(FirstFailure& result, CameraContext* context, USHORT reg, USHORT bit, bool on)
{
    modify(result, context, reg, [&](USHORT r) { return WithBits(r, bit, on); });
}

void writeGamma10(FirstFailure& result, CameraContext* context, int32_t gamma)
{
    // Either route has a two-bit field for gamma: bits 4-5 of the latch or bits 0-1 of the chip's
    // register. The chip route ORs the value in without masking it, so gamma must be 0 to 3 or it
    // would spill into the kept bits.
    if (context->AuxChipType != kAuxChipPresent) {
        context->PortLatch = WithField(context->PortLatch, 0x30, kLatchGammaShift, gamma);
        result(BridgeWrite(context, BRIDGE_WRITE_OUTPUT_PORT, context->PortLatch, BRIDGE_WRITE_OUTPUT_PORT));
        return;
    }
    result(AtBusAddress(context, models::FactsOf(context->SensorModel).auxChip, [&] {
        // A separate collector, because the lambda has to return one status; AtBusAddress hands it
        // on to the outer result.
        FirstFailure aux;
        ReadModify(aux, context, Access::A8D16, kAuxGamma, 0,
            [&](USHORT read) { return static_cast<USHORT>((read & 0xFC) | gamma); });
        return aux.status();
    }));
}

void writeBackLight(FirstFailure& result, CameraContext* context, LONG value)
{
    if (hasZoomWindow(context->SensorModel)) {
        const std::array<USHORT, 4>* row = &kBackLightOther;
        for (const BackLightRow& r : kBackLightRows)
            if (r.value == value)
                row = &r.registers;
        for (size_t i = 0; i < row->size(); ++i)
            writeA8D8(result, context, kBackLightRegisters[i], (*row)[i]);
        return;
    }
    // Without the zoom window, two single bits encode the level: 1 sets the one in register 56, 2
    // sets both, 3 sets the one in register 15, and any other value clears both.
    setBit(result, context, kBackLight, 1u << 6, value == 2 || value == 3);
    setBit(result, context, kBackLight56, 1u << 6, value == 1 || value == 2);
}

void writeGain(FirstFailure& result, CameraContext* context, LONG value, ULONG flags)
{
    // The automatic bit is changed before the gain is written. In automatic mode the gain
    // registers are not touched.
    setBit(result, context, kAutoControl, kAutoGainBit, IsAuto(flags));
    if (IsAuto(flags))
        return;
    if (!hasWideGain(context->SensorModel)) {
        // Skips the codes 32 to 47: 31 stays 31 and 32 becomes 48.
        writeA8D8(result, context, kGain, value > 31 ? value + 16 : value);
        return;
    }
    // Ten bits: register 0 and bits 6-7 of register 69.
    const int64_t gain = std::min<int64_t>(ExpandGain(value), 0x3FF);
    // A value of 96 expands to 1008 = 0x3F0, so register 0 gets 0xF0 and the two high bits become
    // 3. Anything that expands beyond 1023 was capped above. The exposure bits of register 69 are
    // kept.
    writeA8D8(result, context, kGain, gain & 0xFF);
    modify(result, context, kHighBits, [&](USHORT r) { return WithField(r, 0xC0, 6, gain >> 8); });
}

void writeExposure(FirstFailure& result, CameraContext* context, LONG value, ULONG flags)
{
    setBit(result, context, kAutoControl, kAutoExposureBit, IsAuto(flags));
    if (IsAuto(flags))
        return;
    // 17 bits where register 69 carries the top six, else 11.
    const bool wide = hasWideGain(context->SensorModel);
    // Capped before it is split, so that an exposure too long for the model becomes its maximum
    // instead of losing its top bits.
    const int64_t exposure = std::min<int64_t>(value, wide ? 0x1FFFF : 0x7FF);
    // The value is spread over up to three registers: 5005 gives 5 for bits 0-2, 113 for the
    // middle byte and 2 for the top bits, as 2 * 2048 + 113 * 8 + 5 = 5005.
    modify(result, context, kExposureLow, [&](USHORT r) { return WithField(r, 0x07, 0, exposure & 7); });
    writeA8D8(result, context, kExposure, (exposure >> 3) & 0xFF);
    if (wide)
        modify(result, context, kHighBits, [&](USHORT r) { return WithField(r, 0x3F, 0, exposure >> 11); });
}

void writeWindowEnds(FirstFailure& result, CameraContext* context, LONG start, LONG end)
{
    writeA8D8(result, context, kWindowEnd, end >> 3);
    writeA8D8(result, context, kWindowStart, start >> 3);
    // Both ends share this register for their low three bits, so it is written whole. Start 262
    // and end 774 are 32 * 8 + 6 and 96 * 8 + 6, which gives 6 << 3 | 6 = 54.
    writeA8D8(result, context, kWindowLowBits, ((end & 7) << 3) | (start & 7));
}

// Splits the position into whole sensor steps and a rest that shifts the window. Model 6 at width
// 1024 with value 200 writes step 2 and keeps a rest of 8, so the window runs from 262 to 774.
// Nothing is left over for the converter, hence the ZoomOffset of 0.
void panDirect(FirstFailure& result, CameraContext* context, const DirectWindow& window, LONG value)
{
    context->ZoomOffset = 0;
    const LONG v = std::min(value, window.limit);
    LONG rest = v;
    if (v < window.threshold) {
        writeA8D8(result, context, kPanStep, 0);
    } else {
        writeA8D8(result, context, kPanStep, v / window.step);
        rest = v - window.step * (v / window.step);
    }
    writeWindowEnds(result, context, rest + window.start, rest + window.end);
}

void panStepped(FirstFailure& result, CameraContext* context, const SteppedWindow& window, LONG value)
{
    setBit(result, context, kCommonControl, 1, true);
    const LONG v = std::min(value, window.limit);
    const SteppedRow* row = &window.rows.back();
    for (const SteppedRow& r : window.rows) {
        if (v <= r.last) {
            row = &r;
            break;
        }
    }
    // The first row leaves the whole move to the converter; this branch also keeps the zero step
    // out of the division below.
    if (row->step == 0) {
        writeA8D8(result, context, kPanStep, 0);
        context->ZoomOffset = v;
    } else {
        // Model 6 at width 512 with value 300 uses the row with step 127 and base 252: 300 / 127 -
        // 1 = 1 goes to the sensor, and 300 + 252 - 127 = 425 stays as ZoomOffset. In the tables
        // above, the positions of every later row start at two steps or more, so the result is not
        // negative.
        const LONG coarse = v / row->step - 1;
        writeA8D8(result, context, kPanStep, coarse);
        context->ZoomOffset = v + row->base - row->step * coarse;
    }
    // Releases the window held at the start. FirstFailure lets the sequence run on, so this is
    // attempted even if a write in between failed.
    setBit(result, context, kCommonControl, 1, false);
}

NTSTATUS applyPan(CameraContext* context, LONG value)
{
    // The window moves only while zoomed.
    if (context->Zoom == 0)
        return STATUS_INVALID_PARAMETER;
    FirstFailure result;
    const int32_t model = context->SensorModel;
    const uint32_t width = context->FrameWidth;
    // At this size the hold-off is neither tested nor started.
    if (has(model, models::FullFramePanTilt) && width == kFullWidth9 && context->FrameHeight == kFullHeight9) {
        const LONG v = std::min(value, kFullPanLimit);
        context->Pan = v;
        context->ZoomOffset = 0;
        // Pan 100 gives a start of 242 and an end of 1310, always 1068 apart. Start is written
        // before end here, the reverse of writeWindowEnds.
        const LONG start = v + 142;
        const LONG end = v + 1210;
        writeA8D8(result, context, kWindowStart, start >> 3);
        writeA8D8(result, context, kWindowEnd, end >> 3);
        writeA8D8(result, context, kWindowLowBits, ((end & 7) << 3) | (start & 7));
        return result.status();
    }
    // A move during the hold-off is dropped but reported as a success; Pan keeps its former value.
    if (context->HoldOffCount != 0)
        return STATUS_SUCCESS;
    context->HoldOffCount = kPanHoldOff;
    // The requested position is kept, even if the limit of the window table shortens the actual
    // move.
    context->Pan = value;
    if (!hasZoomWindow(model)) {
        writeA8D8(result, context, kPanStep, value);
        return result.status();
    }
    for (const DirectWindow& window : kDirectWindows) {
        if (window.model == model && window.width == width) {
            panDirect(result, context, window, value);
            return result.status();
        }
    }
    for (const SteppedWindow& window : kSteppedWindows) {
        if (window.model == model && window.width == width) {
            panStepped(result, context, window, value);
            return result.status();
        }
    }
    // No table row for this width: the position goes back to 0 instead of claiming a move that was
    // not made.
    context->Pan = 0;
    writeA8D8(result, context, kPanStep, 0);
    return result.status();
}

NTSTATUS applyTilt(CameraContext* context, LONG value)
{
    FirstFailure result;
    const int32_t model = context->SensorModel;
    const uint32_t height = context->FrameHeight;
    // Only the height selects this path, and unlike pan, tilt does not ask for zoom.
    if (has(model, models::FullFramePanTilt)
        && std::ranges::find(kFullTiltHeights9, height) != std::end(kFullTiltHeights9)) {
        const int64_t h = height;
        int64_t v = value;
        // With 1458 rows and a tilt of 400, 2258 exceeds 1950 and the tilt becomes 246. The listed
        // heights are all below 1950, so the result is never negative.
        if (h + 2 * v > kSensorRows9)
            v = (kSensorRows9 - h) / 2;
        context->Tilt = static_cast<int32_t>(v);
        writeA8D8(result, context, kRowStart, (v + 8) >> 2);
        writeA8D8(result, context, kRowEnd, (h / 2 + v + 8) >> 2);
        // The added 8 above does not change the low two bits, so they are taken without it. Tilt
        // 246 at height 1458 gives 3 for the end and 2 for the start, together 0x40 | 12 | 2 =
        // 0x4E.
        writeA8D8(result, context, kRowLowBits, 0x40 | (((v + h / 2) & 3) << 2) | (v & 3));
        return result.status();
    }
    if (context->HoldOffCount != 0)
        return STATUS_SUCCESS;
    context->HoldOffCount = kTiltHoldOff;
    context->Tilt = value;
    if (!hasZoomWindow(model))
        return STATUS_SUCCESS;
    LONG v = value;
    for (const TiltLimit& limit : kTiltLimits)
        if (limit.model == model && limit.width == context->FrameWidth)
            v = std::min(v, limit.limit);
    // Model 9 moves in steps of four rows, model 6 in steps of two.
    const unsigned shift = has(model, models::FullFramePanTilt) ? 2 : 1;
    // The coarse register counts steps and the fine one the rows left over: 203 gives 50 and 3 on
    // model 9, 101 and 1 on model 6.
    writeA8D8(result, context, kTiltCoarse, v >> shift);
    writeA8D8(result, context, kTiltFine, v & ((1 << shift) - 1));
    return result.status();
}

} // namespace

// The tests go from the top down on the growing number, so a value passes all the lower ones too
// and collects their steps: 96 becomes 592, 832, 944, 992 and 1008. In ascending order 32 would
// grow to 48 and wrongly pass the next test.
int32_t ExpandGain(LONG value)
{
    int32_t gain = value;
    if (gain > 95)
        gain += 496;
    if (gain > 79)
        gain += 240;
    if (gain > 63)
        gain += 112;
    if (gain > 47)
        gain += 48;
    if (gain > 31)
        gain += 16;
    return gain;
}

NTSTATUS ApplyOmniVisionControl(ControlIndex control, CameraContext* context, LONG value, ULONG flags)
{
    if (NTSTATUS check = CheckLimit(kOmniVisionLimits, control, value); !NT_SUCCESS(check))
        return check;
    const int32_t model = context->SensorModel;
    // Reported as an invalid parameter, unlike a control missing from the table, which is
    // unsupported.
    if (refusesWindowControls(model, control))
        return STATUS_INVALID_PARAMETER;
    std::lock_guard bus(context->BusGuard);
    // Pan and tilt come first because they decide themselves whether a value is stored, refused or
    // dropped. The lock taken above covers all the helpers.
    if (control == CONTROL_PAN)
        return applyPan(context, value);
    if (control == CONTROL_TILT)
        return applyTilt(context, value);
    if (StorePictureControl(control, context, value)) {
        FirstFailure result;
        // Writes the derived value that StorePictureControl has just put into Gamma. The other
        // picture controls send nothing to the sensor.
        if (control == CONTROL_GAMMA && has(model, models::GammaCurve))
            writeGamma10(result, context, context->Gamma);
        return result.status();
    }
    FirstFailure result;
    switch (control) {
    case CONTROL_WHITEBALANCE:
        context->WhiteBalance = value;
        context->WhiteBalanceFlag = IsAuto(flags) ? 1 : 0;
        setBit(result, context, kAutoControl, kAutoWhiteBalanceBit, IsAuto(flags));
        if (!IsAuto(flags))
            writeA8D8(result, context, kBlue, balanceByte(value));
        break;
    case CONTROL_HUE:
        context->Hue = value;
        writeA8D8(result, context, kRed, balanceByte(value));
        break;
    case CONTROL_BACKLIGHT:
        context->BackLightCompensation = value;
        writeBackLight(result, context, value);
        break;
    case CONTROL_GAIN:
        context->Gain = value;
        context->GainFlag = IsAuto(flags) ? 1 : 0;
        writeGain(result, context, value, flags);
        break;
    case CONTROL_ZOOM:
        // Only models 6 and 9 have the zoom window.
        if (!hasZoomWindow(model)) {
            // Any zoom value is accepted but kept as 0, which makes applyPan refuse to move.
            context->Zoom = 0;
            break;
        }
        context->Zoom = value;
        // Zoom 1, 2 and 3 look the same to the sensor; only the stored value tells them apart.
        // Going back to 0 also resets the pan step register.
        writeA8D8(result, context, kZoom, value != 0 ? 8 : 0);
        if (value == 0)
            writeA8D8(result, context, kPanStep, 0);
        break;
    case CONTROL_ROLL:
        context->LoopAE = value;
        writeA8D8(result, context, kLoopAE, value);
        break;
    case CONTROL_IRIS:
        context->TLine = value;
        // The limit of 4095 means twelve bits: 0xABC puts 0xBC here and 0xA into the high nibble
        // of register 42, whose low nibble is kept.
        writeA8D8(result, context, kLineInterval, value & 0xFF);
        modify(result, context, kLineIntervalHigh, [&](USHORT r) { return WithField(r, 0xF0, 4, value >> 8); });
        break;
    case CONTROL_FOCUS:
        context->LevelAE = value;
        writeA8D8(result, context, kLevelAE, value);
        break;
    case CONTROL_EXPOSURE:
        context->Exposure = value;
        context->ExposureFlag = IsAuto(flags) ? 1 : 0;
        writeExposure(result, context, value, flags);
        break;
    default:
        return STATUS_NOT_SUPPORTED;
    }
    return result.status();
}
