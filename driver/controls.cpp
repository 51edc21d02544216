// ApplyControl: the common order of every control SET, the derived
// converter weights, and the blocks of the bridge-driven models, the
// store-only models and the models without a block.
#include "driver/controls.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "driver/bridge.h"
#include "driver/control_block.h"
#include "driver/convert/select.h"
#include "driver/models/models.h"
#include "driver/sensor_bus.h"
#include "platform/kernel/log.h"

using namespace control_block;

namespace {

// The white balance of the analog boards and the decoder compares the whole flag word with this
// constant, so a word of 0 counts as automatic there; the gain and exposure cases ask IsAuto
// instead.
constexpr ULONG kFlagsManual = KSPROPERTY_VIDEOPROCAMP_FLAGS_MANUAL;

// --- Models 0, 7 and 17 --------------------------------------------------------

constexpr Limit kAnalogBoardLimits[] = {
    { CONTROL_BRIGHTNESS, -2047, 2047 },
    { CONTROL_CONTRAST, -2047, 2047 },
    { CONTROL_SHARPNESS, 0, 255 },
    { CONTROL_SATURATION, 0, 255 },
    { CONTROL_WHITEBALANCE, -1023, 1023 },
    { CONTROL_GAMMA, 0, kNoLimit },
    { CONTROL_COLORENABLE, -kNoLimit - 1, kNoLimit },
    { CONTROL_GAIN, 0, 511 },
    { CONTROL_ZOOM, 0, 2 },
    { CONTROL_PAN, 0, 2047 },
    { CONTROL_TILT, 0, 2047 },
    { CONTROL_ROLL, 0, 65535 },
    { CONTROL_EXPOSURE, 0, 131071 },
};

// The registers of the analog boards' auxiliary chip.
constexpr USHORT kAuxGain = 17;
constexpr USHORT kAuxRoll = 18;
constexpr USHORT kAuxPan = 20;
constexpr USHORT kAuxTilt = 24;
// Unlike the auxiliary registers above, this one is written through WriteSensor and takes the
// value uninverted.
constexpr USHORT kAnalogSaturation = 12;

// PortLatch is shared: bits 0-4 hold the exposure code, bit 5 manual gain, bit 6 gamma and bit 7
// zoom. The fields do not overlap, so each control must change its own bits and keep the rest.
constexpr uint16_t kLatchGamma = 1u << 6;
constexpr uint16_t kLatchManualGain = 1u << 5;
constexpr uint16_t kLatchZoom = 1u << 7; // in PortLatch and in PortLatch2
constexpr uint16_t kLatchExposureMask = 0x1F;
// No manual exposure yields this code: exposureCode returns 0 to 8 or 16 to 31.
constexpr uint16_t kExposureCodeAuto = 15;

// The auxiliary chip gets the value inverted: 0 writes 255 and 200 writes 55. Pan, tilt, roll and
// gain may exceed 255; the difference is then negative and ClampByte has to bring it back into a
// byte.
NTSTATUS writeAux(CameraContext* context, USHORT reg, LONG value)
{
    return WriteRegisterTarget(context, models::FactsOf(context->SensorModel).auxChip, reg, ClampByte(255 - value));
}

// The latch code of a manual exposure.
uint16_t exposureCode(LONG value)
{
    // Values 1 to 8 are their own code, and 9 to 24 become 16 to 31 (9 + 7 = 16, 24 + 7 = 31),
    // which still fits the five bits of kLatchExposureMask.
    if (value >= 1 && value <= 8)
        return static_cast<uint16_t>(value);
    if (value >= 9 && value <= 24)
        return static_cast<uint16_t>(value + 7);
    // Zero and everything from 25 up to the table's limit share code 0.
    return 0;
}

// The load and the store are separate accesses, so a change made between them would be lost. The
// callers hold BusGuard across the call.
void setBits(Relaxed<uint16_t>& word, uint16_t bits, bool on)
{
    word = static_cast<uint16_t>(on ? (word | bits) : (word & ~bits));
}

// --- Model 1 -------------------------------------------------------------------

constexpr Limit kDecoderLimits[] = {
    { CONTROL_BRIGHTNESS, -2047, 2047 },
    { CONTROL_SHARPNESS, 0, 255 },
    { CONTROL_CONTRAST, 0, 2047 },
    { CONTROL_SATURATION, 0, 127 },
    { CONTROL_WHITEBALANCE, 0, 1023 },
    { CONTROL_HUE, -127, 127 },
    { CONTROL_GAMMA, 0, kNoLimit },
    { CONTROL_COLORENABLE, -kNoLimit - 1, kNoLimit },
    { CONTROL_GAIN, 0, 511 },
};

constexpr USHORT kDecoderGainMode = 3;
constexpr USHORT kDecoderGain1 = 4;
constexpr USHORT kDecoderGain2 = 5;
// Shared by sharpness (bits 0, 1 and 6) and color enable (bit 7). Both read it before writing, so
// that neither wipes out the other's bits.
constexpr USHORT kDecoderLuma = 9;
constexpr USHORT kDecoderBrightness = 10;
constexpr USHORT kDecoderContrast = 11;
constexpr USHORT kDecoderSaturation = 12;
constexpr USHORT kDecoderHue = 13;

// --- Model 2 -------------------------------------------------------------------

constexpr Limit kOv7620Limits[] = {
    { CONTROL_BRIGHTNESS, -2047, 2047 },
    { CONTROL_SHARPNESS, 0, 255 },
    { CONTROL_CONTRAST, 0, 2047 },
    { CONTROL_SATURATION, 0, 255 },
    { CONTROL_WHITEBALANCE, -1023, 1023 },
    { CONTROL_HUE, -127, 127 },
    { CONTROL_GAMMA, 0, 127 },
    { CONTROL_COLORENABLE, -kNoLimit - 1, kNoLimit },
};

constexpr USHORT kOvGain = 0;
// The white balance control drives this register and the hue control drives kOvRed; both encode
// the value with balanceByte.
constexpr USHORT kOvBlue = 1;
constexpr USHORT kOvRed = 2;
constexpr USHORT kOvSharpness = 16;
constexpr USHORT kOvAutoWhiteBalance = 18;
constexpr USHORT kOvAutoGain = 19;
constexpr USHORT kOvGammaEnable = 20;
constexpr USHORT kOvGamma = 98;

// A balance register: magnitude in bits 0-6, bit 7 set for a negative
// value; positive values count down from 127.
USHORT balanceByte(LONG value)
{
    // 0 gives 127, 100 gives 27, and anything from 127 up gives 0.
    if (value >= 0)
        return static_cast<USHORT>(std::max<LONG>(127 - value, 0));
    // -20 gives 20 | 0x80 = 148, and everything from -127 down gives 255. The value is widened
    // before the sign change because the lowest LONG has no positive counterpart.
    return static_cast<USHORT>(std::min<int64_t>(-static_cast<int64_t>(value), 127) | 0x80);
}

// --- Models 19, 20, 22 and 23 ----------------------------------------------------

constexpr Limit kStored1920Limits[] = {
    { CONTROL_BRIGHTNESS, -2047, 2047 },
    { CONTROL_CONTRAST, -511, 2047 },
    { CONTROL_SHARPNESS, 0, 255 },
    { CONTROL_SATURATION, 0, 255 },
    { CONTROL_WHITEBALANCE, -1023, 1023 },
    { CONTROL_HUE, -127, 127 },
    { CONTROL_GAMMA, 0, kNoLimit },
    { CONTROL_COLORENABLE, -kNoLimit - 1, kNoLimit },
    { CONTROL_GAIN, 0, 127 },
    { CONTROL_ZOOM, 0, 3 },
    { CONTROL_PAN, 0, 2047 },
    { CONTROL_TILT, 0, 2047 },
    { CONTROL_IRIS, 0, 4095 },
    { CONTROL_FOCUS, 0, 65535 },
    { CONTROL_ROLL, 0, 65535 },
    { CONTROL_EXPOSURE, 1, 131071 },
};

// Differs from the table above in the wider white balance, hue and gain ranges, in an exposure
// that may be 0, and in the backlight entry. Without that entry, models 19 and 20 refuse backlight
// as unsupported.
constexpr Limit kStored2223Limits[] = {
    { CONTROL_BRIGHTNESS, -2047, 2047 },
    { CONTROL_CONTRAST, -511, 2047 },
    { CONTROL_SHARPNESS, 0, 255 },
    { CONTROL_SATURATION, 0, 255 },
    { CONTROL_WHITEBALANCE, -512, 1535 },
    { CONTROL_HUE, -512, 1535 },
    { CONTROL_GAMMA, 0, kNoLimit },
    { CONTROL_COLORENABLE, -kNoLimit - 1, kNoLimit },
    { CONTROL_GAIN, 0, 511 },
    { CONTROL_ZOOM, 0, 3 },
    { CONTROL_PAN, 0, 2047 },
    { CONTROL_TILT, 0, 2047 },
    { CONTROL_IRIS, 0, 4095 },
    { CONTROL_FOCUS, 0, 65535 },
    { CONTROL_ROLL, 0, 65535 },
    { CONTROL_EXPOSURE, 0, 131071 },
    { CONTROL_BACKLIGHT, 0, 4095 },
};

// Models 22 and 23: the zoom window's horizontal position and the sensor
// window's vertical room.
constexpr LONG kPanWindowLimit = 248;
constexpr LONG kSensorRows = 1950;

// Tells apart the two groups that share ApplyStoredControl. Where this is true, the automatic
// flags are recorded, pan needs zoom and is capped, and tilt is fitted into the sensor rows.
bool isStoreOnlyWithFlags(int32_t model)
{
    return models::FactsOf(model).controls == models::ControlBlock::StoreOnlyWithFlags;
}

} // namespace

// --- Derived values ------------------------------------------------------------------

void ComputeColorMatrix(CameraContext* context, LONG saturation)
{
    // Saturation 48 is the neutral point. At 0 the weights are 77, 150, 29 and 0, the usual luma
    // weights out of 256, which means grey; at 48 they are 0, 0, 0 and 256, which leaves the color
    // alone. Above 48 the first three turn negative: 96 gives -77, -150, -29 and 512. The limit of
    // 255 keeps all four within 16 bits.
    const int32_t s = saturation;
    context->ColorMatrix[0] = static_cast<int16_t>(77 - (77 * s) / 48);
    context->ColorMatrix[1] = static_cast<int16_t>(150 - (150 * s) / 48);
    context->ColorMatrix[2] = static_cast<int16_t>(29 - (29 * s) / 48);
    context->ColorMatrix[3] = static_cast<int16_t>((256 * s) / 48);
}

// Weights are scaled so that 256 means one. Before rounding, entries 1, 2 and 3 exceed 256 by
// four, two and three times entry 0, so taking away that many neighbours at weight 0 leaves 256.
// Sharpness 64 gives k = 64 and a divisor of 72, hence 56, 483, 369 and 426.
void ComputeSharpenKernel(CameraContext* context, LONG sharpness)
{
    // K runs from 128 down to 0 over 0..128; above 128 it wraps as a 16-bit
    // number and the kernel becomes practically the identity.
    const int32_t k = static_cast<uint16_t>(128 - sharpness);
    // With n at 0, sharpness 0 gives exactly 0, 256, 256 and 256, which changes nothing in the
    // picture.
    const int32_t n = sharpness != 0 ? 16 : 0;
    // At least 8, because k is never negative after the 16-bit cast; the divisions below cannot
    // hit zero, even at sharpness 128.
    const int32_t divisor = k + 8;
    context->SharpenKernel[0] = (n * 256) / divisor;
    context->SharpenKernel[1] = ((k + 4 * n + 8) * 256) / divisor;
    context->SharpenKernel[2] = ((k + 2 * n + 8) * 256) / divisor;
    context->SharpenKernel[3] = ((k + 3 * n + 8) * 256) / divisor;
    // The last entry is the divisor itself, not a weight.
    context->SharpenKernel[4] = divisor;
}

// Both latch words go out in one request, so callers update their bits in the context first and
// then call this. It takes no lock; the analog-board block calls it with BusGuard held.
NTSTATUS WritePortLatch(CameraContext* context)
{
    return BridgeWrite(context, BRIDGE_WRITE_OUTPUT_PORT, context->PortLatch, context->PortLatch2);
}

// --- Common order ---------------------------------------------------------------------

NTSTATUS ApplyControl(ControlIndex control, CameraContext* context, PHW_STREAM_REQUEST_BLOCK srb)
{
    // The proc-amp and camera-control records share one layout.
    KSPROPERTY_VIDEOPROCAMP_S record {};
    // Copied out instead of cast, so the payload needs no particular alignment. It must hold at
    // least sizeof(record) bytes. Only the value and the flags are passed on.
    std::memcpy(&record, srb->CommandData.PropertyInfo->PropertyInfo, sizeof(record));
    return ApplyControl(control, context, record.Value, record.Flags);
}

// Dispatches on the control block of the model, not on the model number. The analog-board,
// decoder, OV7620 and OmniVision blocks take BusGuard themselves and have released it by the time
// the converter is selected.
NTSTATUS ApplyControl(ControlIndex control, CameraContext* context, LONG value, ULONG flags)
{
    NTSTATUS status = STATUS_SUCCESS;
    // There is no default label, so a compiler that warns about unhandled enumerators will point
    // here when a block is added.
    switch (models::FactsOf(context->SensorModel).controls) {
    case models::ControlBlock::AnalogBoard:
        status = ApplyAnalogBoardControl(control, context, value, flags);
        break;
    case models::ControlBlock::Decoder:
        status = ApplyDecoderControl(control, context, value, flags);
        break;
    case models::ControlBlock::Ov7620:
        status = ApplyOv7620Control(control, context, value, flags);
        break;
    case models::ControlBlock::StoreOnly:
    case models::ControlBlock::StoreOnlyWithFlags:
        status = ApplyStoredControl(control, context, value, flags);
        break;
    case models::ControlBlock::OmniVision:
        status = ApplyOmniVisionControl(control, context, value, flags);
        break;
    case models::ControlBlock::Mt9d111:
        status = ApplyMt9d111Control(control, context, value, flags);
        break;
    case models::ControlBlock::WideRegister:
        status = ApplyWideRegisterControl(control, context, value, flags);
        break;
    // A model without a block accepts any control with STATUS_SUCCESS, and nothing is stored.
    case models::ControlBlock::None:
        break;
    }
    // Also after a refusal or a failure: the converter follows the state.
    context->ConverterIndex = SelectConverter(context);
    // Logs the requested value, which can differ from the stored one, for example after a pan was
    // capped.
    ZELCAM_LOG(Control, Debug, "control %d := %ld, flags %lu: %s", static_cast<int>(control), static_cast<long>(value),
        static_cast<unsigned long>(flags), NtStatusName(status));
    return status;
}

// --- Models 0, 7 and 17 ------------------------------------------------------------------

NTSTATUS ApplyAnalogBoardControl(ControlIndex control, CameraContext* context, LONG value, ULONG flags)
{
    // Checked before the lock and before any store, so a refusal touches neither the context nor
    // the bus.
    if (NTSTATUS check = CheckLimit(kAnalogBoardLimits, control, value); !NT_SUCCESS(check))
        return check;
    // Held to the end of the function, so that changing a latch word and sending it form one step
    // for other holders of the lock.
    std::lock_guard bus(context->BusGuard);
    FirstFailure result;
    switch (control) {
    // Brightness, contrast, sharpness, white balance and color enable end in the context here; no
    // register is written for them. The other cases store first and write afterwards, so a failed
    // transfer still leaves the requested value in the context.
    case CONTROL_BRIGHTNESS:
        context->Brightness = value;
        break;
    case CONTROL_CONTRAST:
        context->Contrast = value;
        break;
    case CONTROL_SHARPNESS:
        context->Sharpness = value;
        break;
    case CONTROL_SATURATION:
        context->Saturation = value;
        result(WriteSensor(context, Access::A8D8, kAnalogSaturation, static_cast<USHORT>(value)));
        break;
    case CONTROL_WHITEBALANCE:
        context->WhiteBalanceFlag = flags != kFlagsManual ? 1 : 0;
        context->WhiteBalance = value;
        break;
    case CONTROL_GAMMA:
        context->Gamma = GammaCurve(value);
        // The latch bit follows the raw value, because Gamma already holds the result of
        // GammaCurve.
        setBits(context->PortLatch, kLatchGamma, value != 0);
        result(WritePortLatch(context));
        break;
    case CONTROL_COLORENABLE:
        context->ColorEnable = value != 0 ? 1 : 0;
        break;
    case CONTROL_GAIN:
        context->Gain = value;
        context->GainFlag = IsAuto(flags) ? 1 : 0;
        // The bit means manual, so it is the inverse of GainFlag. The latch is sent before the
        // gain itself, and in automatic mode the gain register is left as it was.
        setBits(context->PortLatch, kLatchManualGain, !IsAuto(flags));
        result(WritePortLatch(context));
        if (!IsAuto(flags))
            result(writeAux(context, kAuxGain, value));
        break;
    case CONTROL_ZOOM:
        context->Zoom = value;
        // 0 clears the zoom bit in PortLatch2 and leaves the one in PortLatch as it was; 1 sets
        // only the PortLatch2 bit; 2 sets both.
        if (value == 0) {
            setBits(context->PortLatch2, kLatchZoom, false);
        } else {
            setBits(context->PortLatch, kLatchZoom, value == 2);
            setBits(context->PortLatch2, kLatchZoom, true);
        }
        result(WritePortLatch(context));
        break;
    case CONTROL_PAN:
        context->Pan = value;
        result(writeAux(context, kAuxPan, value));
        break;
    case CONTROL_TILT:
        context->Tilt = value;
        result(writeAux(context, kAuxTilt, value));
        break;
    case CONTROL_ROLL:
        // Roll is kept in LoopAE, as in the store-only and OmniVision blocks.
        context->LoopAE = value;
        result(writeAux(context, kAuxRoll, value));
        break;
    case CONTROL_EXPOSURE: {
        context->Exposure = value;
        context->ExposureFlag = IsAuto(flags) ? 1 : 0;
        const uint16_t code = IsAuto(flags) ? kExposureCodeAuto : exposureCode(value);
        // Replaces only the five exposure bits. A manual exposure of 10 has code 17, so a latch of
        // 0xE3 becomes 0xE0 | 0x11 = 0xF1.
        context->PortLatch = static_cast<uint16_t>((context->PortLatch & ~kLatchExposureMask) | code);
        result(WritePortLatch(context));
        break;
    }
    // CheckLimit has already refused controls missing from the table, so this is reached only if
    // the table gains an entry that the switch lacks.
    default:
        return STATUS_NOT_SUPPORTED;
    }
    return result.status();
}

// --- Model 1 ---------------------------------------------------------------------------------

NTSTATUS ApplyDecoderControl(ControlIndex control, CameraContext* context, LONG value, ULONG flags)
{
    if (NTSTATUS check = CheckLimit(kDecoderLimits, control, value); !NT_SUCCESS(check))
        return check;
    std::lock_guard bus(context->BusGuard);
    FirstFailure result;
    // Filled by the read-modify-write cases below. After a failed read it is no basis for a write,
    // so those writes depend on the read's status.
    USHORT reg = 0;
    switch (control) {
    case CONTROL_BRIGHTNESS:
        context->Brightness = value;
        // Centers the range on 128: -128 to 127 cover 0 to 255, 50 writes 178, and values further
        // out go through the clamp.
        result(WriteSensor(context, Access::A8D8, kDecoderBrightness, ClampByte(value + 128)));
        break;
    case CONTROL_SHARPNESS: {
        context->Sharpness = value;
        // A register whose read failed is not written back from a guess.
        const bool read = NT_SUCCESS(result(ReadSensor(context, Access::A8D8, kDecoderLuma, reg)));
        // Clears bits 0, 1 and 6 and keeps the rest, including the grey bit 7. As the two lowest
        // bits are now 0, adding up to 3 cannot carry: 0xC7 with sharpness 2 gives 0x84 + 2 =
        // 0x86.
        const USHORT kept = reg & 0xBC;
        // The setting for sharpness 1 and for everything from 5 to 255; only 0, 2, 3 and 4 have
        // their own.
        USHORT sharpened = static_cast<USHORT>(kept + 1);
        if (value == 0)
            sharpened = kept;
        else if (value == 2)
            sharpened = static_cast<USHORT>(kept + 2);
        else if (value == 3)
            sharpened = static_cast<USHORT>(kept + 3);
        else if (value == 4)
            sharpened = static_cast<USHORT>(kept | 0x43);
        if (read)
            result(WriteSensor(context, Access::A8D8, kDecoderLuma, sharpened));
        break;
    }
    case CONTROL_CONTRAST:
        context->Contrast = value;
        result(WriteSensor(context, Access::A8D8, kDecoderContrast, ClampByte(value)));
        break;
    case CONTROL_SATURATION:
        context->Saturation = value;
        result(WriteSensor(context, Access::A8D8, kDecoderSaturation, static_cast<USHORT>(value)));
        break;
    case CONTROL_WHITEBALANCE:
        context->WhiteBalanceFlag = flags != kFlagsManual ? 1 : 0;
        context->WhiteBalance = value;
        break;
    case CONTROL_HUE:
        context->Hue = value;
        // A negative hue is sent as a two's complement byte: -1 becomes 255 and -127 becomes 129.
        result(WriteSensor(context, Access::A8D8, kDecoderHue, static_cast<USHORT>(value & 0xFF)));
        break;
    case CONTROL_GAMMA:
        context->Gamma = GammaCurve(value);
        break;
    case CONTROL_COLORENABLE:
        context->ColorEnable = value != 0 ? 1 : 0;
        // Bit 7 set: grey picture.
        if (NT_SUCCESS(result(ReadSensor(context, Access::A8D8, kDecoderLuma, reg))))
            result(WriteSensor(context, Access::A8D8, kDecoderLuma, value != 0 ? (reg & ~0x80) : (reg | 0x80)));
        break;
    case CONTROL_GAIN: {
        context->Gain = value;
        context->GainFlag = IsAuto(flags) ? 1 : 0;
        const bool read = NT_SUCCESS(result(ReadSensor(context, Access::A8D8, kDecoderGainMode, reg)));
        // Bit 2 of the mode register is clear for automatic and set for manual gain; bits 0 and 1
        // are set from 256 up. Manual 100 therefore makes the low three bits 4, and manual 300
        // makes them 7.
        if (IsAuto(flags)) {
            reg = value < 256 ? (reg & ~0x07) : ((reg & ~0x04) | 0x03);
            if (read)
                result(WriteSensor(context, Access::A8D8, kDecoderGainMode, reg));
        } else {
            reg = value < 256 ? ((reg & ~0x07) | 0x04) : (reg | 0x07);
            if (read)
                result(WriteSensor(context, Access::A8D8, kDecoderGainMode, reg));
            // Both gain registers get the same byte, even when the mode register could not be
            // read; only the mode write is skipped then.
            result(WriteSensor(context, Access::A8D8, kDecoderGain1, ClampByte(value)));
            result(WriteSensor(context, Access::A8D8, kDecoderGain2, ClampByte(value)));
        }
        break;
    }
    default:
        return STATUS_NOT_SUPPORTED;
    }
    return result.status();
}

// --- Model 2 ------------------------------------------------------------------------------------

NTSTATUS ApplyOv7620Control(ControlIndex control, CameraContext* context, LONG value, ULONG flags)
{
    if (NTSTATUS check = CheckLimit(kOv7620Limits, control, value); !NT_SUCCESS(check))
        return check;
    std::lock_guard bus(context->BusGuard);
    FirstFailure result;
    USHORT reg = 0;
    switch (control) {
    case CONTROL_BRIGHTNESS:
        context->Brightness = value;
        // Only the sign reaches the bridge: 1 and 2047 both send 128, while 0 and negative values
        // send 0.
        result(BridgeWrite(context, BRIDGE_WRITE_PORT_CONTROL, value > 0 ? 128 : 0, 0));
        break;
    case CONTROL_SHARPNESS:
        context->Sharpness = value;
        result(WriteSensor(context, Access::A8D8, kOvSharpness, static_cast<USHORT>(value)));
        break;
    case CONTROL_CONTRAST: {
        // This sensor's contrast slider drives its gain.
        context->Contrast = value;
        // The table of this model has no CONTROL_GAIN, so within this block the gain flag is set
        // only here.
        context->GainFlag = IsAuto(flags) ? 1 : 0;
        const bool read = NT_SUCCESS(result(ReadSensor(context, Access::A8D8, kOvAutoGain, reg)));
        if (IsAuto(flags)) {
            if (read)
                result(WriteSensor(context, Access::A8D8, kOvAutoGain, reg | 0x01));
        } else {
            // Bit 0 is cleared before the gain is written, so the sensor's automatic is asked to
            // let go first. The gain itself does not depend on the read.
            if (read)
                result(WriteSensor(context, Access::A8D8, kOvAutoGain, reg & ~0x01));
            result(WriteSensor(context, Access::A8D8, kOvGain, ClampByte(value)));
        }
        break;
    }
    case CONTROL_SATURATION:
        context->Saturation = value;
        // Saturation writes no register on this model; it acts through the color matrix alone.
        ComputeColorMatrix(context, value);
        break;
    case CONTROL_WHITEBALANCE: {
        context->WhiteBalance = value;
        context->WhiteBalanceFlag = IsAuto(flags) ? 1 : 0;
        const bool read = NT_SUCCESS(result(ReadSensor(context, Access::A8D8, kOvAutoWhiteBalance, reg)));
        // Bit 2 turns the automatic on. The blue register is written in manual mode only, whereas
        // the hue case below writes red whatever the flags say.
        if (IsAuto(flags)) {
            if (read)
                result(WriteSensor(context, Access::A8D8, kOvAutoWhiteBalance, reg | 0x04));
        } else {
            if (read)
                result(WriteSensor(context, Access::A8D8, kOvAutoWhiteBalance, reg & ~0x04));
            result(WriteSensor(context, Access::A8D8, kOvBlue, balanceByte(value)));
        }
        break;
    }
    case CONTROL_HUE:
        context->Hue = value;
        result(WriteSensor(context, Access::A8D8, kOvRed, balanceByte(value)));
        break;
    case CONTROL_GAMMA:
        // Stored raw, unlike in the other blocks of this file, which keep the result of
        // GammaCurve.
        context->Gamma = value;
        if (value == 0) {
            result(WriteSensor(context, Access::A8D8, kOvGammaEnable, 0));
        } else {
            result(WriteSensor(context, Access::A8D8, kOvGammaEnable, 4));
            // The limit of 127 keeps the doubled value at 254 or less, within the 8-bit register.
            // With gamma 0 this register is not touched.
            result(WriteSensor(context, Access::A8D8, kOvGamma, static_cast<USHORT>(2 * value)));
        }
        break;
    case CONTROL_COLORENABLE:
        context->ColorEnable = value != 0 ? 1 : 0;
        break;
    default:
        return STATUS_NOT_SUPPORTED;
    }
    return result.status();
}

// --- Models 19, 20, 22 and 23 ------------------------------------------------------------------------

NTSTATUS ApplyStoredControl(ControlIndex control, CameraContext* context, LONG value, ULONG flags)
{
    const bool withFlags = isStoreOnlyWithFlags(context->SensorModel);
    // The arrays have 16 and 17 entries and thus different types, so both are turned into spans
    // for the conditional expression.
    const std::span<const Limit> limits
        = withFlags ? std::span<const Limit>(kStored2223Limits) : std::span<const Limit>(kStored1920Limits);
    if (NTSTATUS check = CheckLimit(limits, control, value); !NT_SUCCESS(check))
        return check;
    // Takes care of brightness, contrast, sharpness, saturation, gamma and color enable, with the
    // derived weights. Nothing in this block goes over the bus, and it does not take BusGuard.
    if (StorePictureControl(control, context, value))
        return STATUS_SUCCESS;
    switch (control) {
    case CONTROL_WHITEBALANCE:
        context->WhiteBalance = value;
        // For models 19 and 20 the flag stays as it was, here and for gain and exposure.
        if (withFlags)
            context->WhiteBalanceFlag = IsAuto(flags) ? 1 : 0;
        break;
    case CONTROL_HUE:
        context->Hue = value;
        break;
    case CONTROL_GAIN:
        context->Gain = value;
        if (withFlags)
            context->GainFlag = IsAuto(flags) ? 1 : 0;
        break;
    case CONTROL_ZOOM:
        context->Zoom = value;
        break;
    case CONTROL_PAN:
        if (withFlags) {
            // The window moves only while zoomed.
            if (context->Zoom == 0)
                return STATUS_INVALID_PARAMETER;
            // A pan above 248 is accepted and stored as 248, while a pan without zoom is refused
            // above and leaves the old position.
            context->Pan = std::min(value, kPanWindowLimit);
            context->ZoomOffset = 0;
        } else {
            context->Pan = value;
        }
        break;
    case CONTROL_TILT: {
        LONG tilt = value;
        if (withFlags) {
            // Signed 64 bits, so that the room left below can come out negative for a tall frame
            // instead of wrapping.
            const int64_t height = context->FrameHeight;
            // The frame plus the tilt on both sides has to fit into 1950 rows. Height 1458 with
            // tilt 400 needs 2258, so the tilt becomes (1950 - 1458) / 2 = 246. A frame taller
            // than the sensor rows gets 0. The table's minimum of 0 keeps the bounds of the clamp
            // in order.
            if (height + 2 * static_cast<int64_t>(value) > kSensorRows)
                tilt = static_cast<LONG>(std::clamp<int64_t>((kSensorRows - height) / 2, 0, value));
        }
        context->Tilt = tilt;
        break;
    }
    case CONTROL_IRIS:
        context->TLine = value;
        break;
    case CONTROL_FOCUS:
        context->LevelAE = value;
        break;
    case CONTROL_ROLL:
        context->LoopAE = value;
        break;
    case CONTROL_EXPOSURE:
        context->Exposure = value;
        if (withFlags)
            context->ExposureFlag = IsAuto(flags) ? 1 : 0;
        break;
    // Reached only for models 22 and 23, whose table lists this control.
    case CONTROL_BACKLIGHT:
        context->BackLightCompensation = value;
        break;
    default:
        return STATUS_NOT_SUPPORTED;
    }
    return STATUS_SUCCESS;
}
