// The driver's own property set: camera model and state, the decoder's
// input and output, raw register access through a preset, the bridge's
// ports, and the camera options that have no standard property.
#include <algorithm>
#include <cstring>

#include "driver/bridge.h"
#include "driver/controls.h"
#include "driver/convert/select.h"
#include "driver/detection.h"
#include "driver/models/models.h"
#include "driver/power_up.h"
#include "driver/properties.h"
#include "driver/sensor_bus.h"
#include "driver/timing.h"

namespace {

// Length reported for each request that succeeds: HandleCustomSet uses it after a SET,
// FillCustomReply for a reply. By the asserts on the record it is 40.
constexpr ULONG kRequestSize = sizeof(CustomPropertyRequest);

// The analog video decoder's input register and its output switch.
constexpr USHORT kDecoderInputRegister = 2;
constexpr USHORT kOutputSwitchAddress = 136;
constexpr USHORT kOutputSwitchRegister = 0;
// Indexed by the output number 0 to 3. The codes do not rise in order: output 0 sends 32, output 1
// sends 16.
constexpr USHORT kOutputCodes[4] = { 32, 16, 64, 128 };

// The auxiliary chip counts only when AuxChipType says it answered.
constexpr int32_t kAuxChipPresent = 2;

// Looked up again on each call, so a model change made by reinitialise takes effect with the next
// request.
const models::ModelFacts& factsOf(const CameraContext* context) { return models::FactsOf(context->SensorModel); }

// Both ends belong to the range, and negative values fail whenever the minimum is 0.
bool inRange(LONG value, LONG minimum, LONG maximum) { return value >= minimum && value <= maximum; }

// The cast folds two checks into one: -1 becomes 0xFFFFFFFF and is rejected along with values that
// are too large.
bool aboveUnsigned(LONG value, ULONG maximum) { return static_cast<ULONG>(value) > maximum; }

struct Words {
    LONG value0;
    LONG value1;
    LONG value2;
};

// The words come from the data buffer, not from the property header. It must hold the whole
// 40-byte record, since all of it is copied; memcpy spares it any alignment requirement.
Words wordsOf(PHW_STREAM_REQUEST_BLOCK srb)
{
    CustomPropertyRequest request {};
    std::memcpy(&request, srb->CommandData.PropertyInfo->PropertyInfo, sizeof(request));
    return { request.Value0, request.Value1, request.Value2 };
}

// Truncates without rejecting: 0x12345 becomes 0x2345 and -1 becomes 0xFFFF. Callers that care
// about the range check it first.
uint16_t low16(LONG value) { return static_cast<uint16_t>(value & 0xFFFF); }

// --- Register bits by read-modify-write -----------------------------------------

void updateBit(FirstFailure& result, CameraContext* context, Access access, USHORT reg, int bit, bool on)
{
    // Bit 7 gives the mask 0x80. The mask doubles as the new value when the bit goes on, and 0
    // clears it; the other bits of the register stay.
    const USHORT mask = static_cast<USHORT>(1u << bit);
    UpdateBits(result, context, access, reg, mask, on ? mask : 0);
}

// --- Options ----------------------------------------------------------------------

NTSTATUS applyNoise(CameraContext* context, LONG value)
{
    FirstFailure result;
    switch (factsOf(context).noise) {
    case models::Noise::Ov5620: {
        // Zero turns the register off entirely. Other levels start at 64, with a jump of eight
        // after 31: 31 gives 95, 32 gives 104. From 183 on the result stays at 255.
        const LONG level = value == 0 ? 0 : value > 31 ? value + 72 : value + 64;
        result(WriteSensor(context, Access::A8D8, 99, static_cast<USHORT>(std::clamp<LONG>(level, 0, 255))));
        break;
    }
    case models::Noise::Mt9d111:
        // Register 240 is 0xF0, the page register that detection also uses. Page 1 has to be
        // selected before register 54 is touched, or the update would land on whichever page was
        // left active.
        result(WriteSensor(context, Access::A8D16, 240, 1));
        // Only the low byte carries the level, so the high byte is kept. Out-of-range values
        // saturate: 300 writes 255 and -5 writes 0.
        UpdateBits(result, context, Access::A8D16, 54, 0x00FF, static_cast<USHORT>(std::clamp<LONG>(value, 0, 255)));
        break;
    case models::Noise::None:
        break;
    }
    return result.status();
}

// The extra word matters to the Mt9m033 alone; the other sensors take just the on or off state.
NTSTATUS applyAnalogGain(CameraContext* context, bool on, LONG extra)
{
    FirstFailure result;
    const models::ModelFacts& facts = factsOf(context);
    switch (facts.analogGain) {
    case models::AnalogGain::Ov9630:
        updateBit(result, context, Access::A8D8, 56, 7, on);
        break;
    case models::AnalogGain::Ov3620:
        result(WriteSensor(context, Access::A8D8, 69, on ? 192 : 0));
        break;
    case models::AnalogGain::Ov5610:
        UpdateBits(result, context, Access::A8D8, 12, 0x30, on ? 0x30 : 0);
        updateBit(result, context, Access::A8D8, 56, 7, on);
        // Off clears bit 2 with bit 3.
        UpdateBits(result, context, Access::A8D8, 58, on ? 0x08 : 0x0C, on ? 0x08 : 0);
        break;
    case models::AnalogGain::Ov5620:
        if (context->AuxChipType == kAuxChipPresent) {
            // The bit sits in the auxiliary chip at its own bus address. The inner block collects
            // its own status and returns it, so that a failure there reaches the outer result.
            result(AtBusAddress(context, facts.auxChip, [&] {
                FirstFailure aux;
                updateBit(aux, context, Access::A8D16, 6, 2, on);
                return aux.status();
            }));
        } else {
            // The output port is written as a whole, so the bit is changed in the shadow and the
            // other lines keep their levels. Switching off with a latch of 0x0A writes 0x02.
            context->PortLatch = static_cast<uint16_t>(on ? (context->PortLatch | 0x08) : (context->PortLatch & ~0x08));
            result(BridgeWrite(context, BRIDGE_WRITE_OUTPUT_PORT, context->PortLatch, BRIDGE_WRITE_OUTPUT_PORT));
        }
        break;
    case models::AnalogGain::Mt9m033:
        // The extra word selects one of four steps in bits 4 and 5: 2 writes 0x20, and 7 is
        // clamped to 3 and writes 0x30. This is written whether the gain is switched on or off.
        UpdateBits(
            result, context, Access::A16D16, 0x30B0, 0x0030, static_cast<USHORT>(std::clamp<LONG>(extra, 0, 3) << 4));
        updateBit(result, context, Access::A16D16, 0x3EE4, 8, on);
        break;
    case models::AnalogGain::None:
        break;
    }
    return result.status();
}

bool hasOmniVisionOptions(const CameraContext* context) { return factsOf(context).has(models::OmniVisionOptions); }

NTSTATUS applyMirror(CameraContext* context, bool on)
{
    FirstFailure result;
    switch (factsOf(context).mirror) {
    case models::Mirror::Ov5620:
        updateBit(result, context, Access::A8D8, 4, 7, on);
        break;
    case models::Mirror::Ov8810:
        // This bit works the other way round: mirroring clears it. BayerOffset changes along with
        // it, because a line read from the other end starts with the other colour of the pattern.
        updateBit(result, context, Access::A16D8, 0x30F8, 6, !on);
        context->BayerOffset = on ? 0 : 1;
        break;
    case models::Mirror::Mt9m033:
        updateBit(result, context, Access::A16D16, 0x3040, 14, on);
        break;
    case models::Mirror::Ov2710:
        // Both registers carry a mirror bit on this sensor and must agree, so they are switched
        // together.
        updateBit(result, context, Access::A16D8, 0x3818, 6, on);
        updateBit(result, context, Access::A16D8, 0x3621, 4, on);
        break;
    case models::Mirror::None:
        break;
    }
    return result.status();
}

// Runs detection, power-up and timing again. A camera that was streaming
// is left streaming: detection resets the bridge's control word. The timing
// is run for the negotiated format, as a restore of state does: the raw
// geometry it left behind differs from the format on some sensors, and
// feeding it back would move the window on every call.
NTSTATUS reinitialise(CameraContext* context)
{
    // Held over the whole sequence so that no other bus user meets a half-initialised sensor.
    // DetectSensor takes the same guard again on this thread, so BusGuard must be recursive.
    std::lock_guard bus(context->BusGuard);
    USHORT controlWord = 0;
    // Must be read before detection overwrites the control word. A failed read counts as not
    // streaming.
    const bool streaming = NT_SUCCESS(BridgeRead(context, BRIDGE_READ_REGISTER, kBridgeControl, 1, controlWord))
        && controlWord == kControlStreaming;
    FirstFailure result;
    // Comes first because it sets the model and bus address. It returns no status: if no chip
    // answers, the camera goes on as model 20 and this call does not report it.
    DetectSensor(context);
    result(InitSensorRegisters(context));
    // A width of 0 means that no format has been negotiated yet, so there is no timing to restore.
    if (context->NegotiatedWidth != 0)
        result(ConfigureSensorTiming(
            context, context->NegotiatedWidth, context->NegotiatedHeight, context->NegotiatedBitCount));
    // Streaming resumes last, once registers and timing are in place.
    if (streaming)
        result(WriteBridgeRegister(context, kBridgeControl, kControlStreaming));
    return result.status();
}

NTSTATUS applyOption(CameraContext* context, LONG option, LONG value, LONG extra)
{
    // Only exactly 1 switches an option on. A mirror value of 2 is stored and reported as 2, yet
    // turns mirroring off.
    const bool on = value == 1;
    FirstFailure result;
    switch (option) {
    case REQADD_INTERPOLATION:
        // No register is involved; CustomPropertySetter chooses the converter anew after the value
        // is stored.
        context->Inerpolation = low16(value);
        break;
    case REQADD_NOISE:
        context->DeNoise = low16(value);
        result(applyNoise(context, value));
        break;
    case REQADD_AGAIN:
        context->AGain = value & 0xFFFF;
        context->AGainExtra = extra & 0xFFFF;
        result(applyAnalogGain(context, on, extra));
        break;
    case REQADD_SNAPSHOT:
        // Stored for every model, so a GET returns it even where the sensor has no such register
        // bit.
        context->SnapShot = low16(value);
        if (hasOmniVisionOptions(context))
            updateBit(result, context, Access::A8D8, 12, 0, on);
        break;
    case REQADD_SLAVEMODE:
        context->SlaveMode = low16(value);
        if (hasOmniVisionOptions(context))
            updateBit(result, context, Access::A8D8, 18, 3, on);
        break;
    case REQADD_JPEGQUALITY:
        context->JPEGQuality = low16(value);
        if (factsOf(context).has(models::JpegQuality)) {
            context->HoldOffCount = 0;
            result(ApplyMt9d111JpegQuality(context, low16(value)));
        }
        break;
    case REQADD_CANCELFRAME:
        context->CancelFrame = low16(value);
        break;
    case REQADD_MIRROR:
        context->Mirror = low16(value);
        result(applyMirror(context, on));
        break;
    // The value words are ignored; the request alone triggers the run.
    case REQADD_INIT:
        result(reinitialise(context));
        break;
    // An unknown option writes nothing and is no error. Its words were already stored by
    // setOption, and optionReply hands them back.
    default:
        break;
    }
    return result.status();
}

// The words a GET of REQ_ADD replies for the stored selector.
CustomReply optionReply(CameraContext* context)
{
    const LONG selector = context->AddSelector;
    // The first word echoes the selector, so the client can tell which option the reply belongs
    // to. The third stays 0 unless a case fills it.
    CustomReply reply { selector, 0, 0 };
    switch (selector) {
    case REQADD_INTERPOLATION:
        reply.Value1 = context->Inerpolation;
        break;
    case REQADD_NOISE:
        reply.Value1 = context->DeNoise;
        break;
    case REQADD_AGAIN:
        reply.Value1 = context->AGain;
        reply.Value2 = context->AGainExtra;
        break;
    case REQADD_SNAPSHOT:
        reply.Value1 = context->SnapShot;
        break;
    case REQADD_SLAVEMODE:
        reply.Value1 = context->SlaveMode;
        break;
    case REQADD_JPEGQUALITY:
        reply.Value1 = context->JPEGQuality;
        break;
    case REQADD_CANCELFRAME:
        reply.Value1 = context->CancelFrame;
        break;
    case REQADD_MIRROR:
        reply.Value1 = context->Mirror;
        break;
    // REQADD_INIT and unknown selectors have no field of their own, so the words last stored with
    // the selector are returned.
    default:
        reply.Value1 = context->AddValue;
        reply.Value2 = context->AddExtra;
        break;
    }
    return reply;
}

// --- SETs ---------------------------------------------------------------------------

NTSTATUS setVideoInput(CameraContext* context, const Words& words)
{
    // The model is checked before the value, so a camera without the decoder answers not supported
    // even for a bad input number.
    if (!factsOf(context).has(models::AnalogVideoDecoder))
        return STATUS_NOT_SUPPORTED;
    if (!inRange(words.value0, 0, 3))
        return STATUS_INVALID_PARAMETER;
    // Keeps the stored input and the decoder register in step for others that take the guard.
    std::lock_guard bus(context->BusGuard);
    FirstFailure result;
    context->InputMode = words.value1;
    context->InputSelect = static_cast<uint16_t>(words.value0);
    // Replaces the two low bits and keeps the rest: 0xC1 with input 2 becomes 0xC2. The addition
    // cannot carry, since bits 0 and 1 are cleared and the input is at most 3.
    ReadModify(result, context, Access::A8D8, kDecoderInputRegister, 2,
        [&](USHORT reg) { return static_cast<USHORT>((reg & 0xFC) + words.value0); });
    context->FrameDelivered = 0;
    return result.status();
}

NTSTATUS setVideoOutput(CameraContext* context, const Words& words)
{
    if (!factsOf(context).has(models::AnalogVideoDecoder))
        return STATUS_NOT_SUPPORTED;
    if (!inRange(words.value0, 0, 3))
        return STATUS_INVALID_PARAMETER;
    context->OutputSelect = static_cast<uint16_t>(words.value0);
    // The range check above keeps the index within the four codes.
    return WriteRegisterTarget(context, kOutputSwitchAddress, kOutputSwitchRegister, kOutputCodes[words.value0]);
}

NTSTATUS setRegister(CameraContext* context, const Words& words)
{
    // All three words must fit 16 bits; nothing is written if one does not.
    if (!inRange(words.value0, 0, 0xFFFF) || !inRange(words.value1, 0, 0xFFFF) || !inRange(words.value2, 0, 0xFFFF))
        return STATUS_INVALID_PARAMETER;
    const USHORT target = static_cast<USHORT>(words.value0);
    // For targets with one-byte registers the data saturates instead of losing its high byte:
    // 0x1FF writes 0xFF. Other targets take all 16 bits.
    const USHORT data = RegisterAccessFor(target).readLength == 1
        ? static_cast<USHORT>(std::min<LONG>(words.value2, 0xFF))
        : static_cast<USHORT>(words.value2);
    return WriteRegisterTarget(context, target, static_cast<USHORT>(words.value1), data);
}

// Nothing goes over the bus here. The target and register are kept for the next GET of
// REQ_I2C_REG, which does the read. The third word is truncated, not checked.
NTSTATUS setReadPreset(CameraContext* context, const Words& words)
{
    if (aboveUnsigned(words.value0, 0xFFFF) || aboveUnsigned(words.value1, 0xFFFF))
        return STATUS_INVALID_PARAMETER;
    context->ReadPreset[0] = low16(words.value0);
    context->ReadPreset[1] = low16(words.value1);
    context->ReadPreset[2] = low16(words.value2);
    return STATUS_SUCCESS;
}

NTSTATUS setPorts(CameraContext* context, const Words& words)
{
    if (aboveUnsigned(words.value0, 0xFFFF) || aboveUnsigned(words.value1, 0xFFFF))
        return STATUS_INVALID_PARAMETER;
    FirstFailure result;
    // The port control goes out before the output value. If it fails, the output port is still
    // written.
    result(BridgeWrite(context, BRIDGE_WRITE_PORT_CONTROL, low16(words.value0), BRIDGE_WRITE_PORT_CONTROL));
    // The latch shadow follows the port, so that the next control SET that
    // rewrites the latch keeps what the client wrote.
    if (NT_SUCCESS(
            result(BridgeWrite(context, BRIDGE_WRITE_OUTPUT_PORT, low16(words.value1), BRIDGE_WRITE_OUTPUT_PORT))))
        context->PortLatch = low16(words.value1);
    return result.status();
}

NTSTATUS setOption(CameraContext* context, const Words& words)
{
    if (aboveUnsigned(words.value0, 255))
        return STATUS_INVALID_PARAMETER;
    // Stored before the option is applied, so a following GET of REQ_ADD answers for this option
    // even when its register write failed.
    context->AddSelector = words.value0;
    context->AddValue = words.value1;
    context->AddExtra = words.value2;
    return applyOption(context, words.value0, words.value1, words.value2);
}

// Only points the next GET of REQ_ADD at an option; nothing is applied. For an option with its own
// field, that GET returns the field and not the value given here.
NTSTATUS selectOption(CameraContext* context, const Words& words)
{
    if (!inRange(words.value0, 0, 255) || !inRange(words.value1, 0, 255))
        return STATUS_INVALID_PARAMETER;
    context->AddSelector = words.value0;
    context->AddValue = words.value1;
    context->AddExtra = words.value2 & 0xFFFF;
    return STATUS_SUCCESS;
}

} // namespace

// --- Entry points ----------------------------------------------------------------------

void HandleCustomGet(CameraContext* context, PHW_STREAM_REQUEST_BLOCK srb)
{
    // Stands for the ids that have no reply, such as REQ_I2C_ADDR and REQ_PORT_D, which can only
    // be set.
    NTSTATUS status = STATUS_NOT_SUPPORTED;
    KSPROPERTY header {};
    std::memcpy(&header, srb->CommandData.PropertyInfo->Property, sizeof(header));
    switch (header.Id) {
    case REQ_DEVICE_ID:
    case REQ_DEVICE_STATE:
    case REQ_VIDEO_INPUT:
    case REQ_I2C_REG:
    case REQ_VIDEO_OUTPUT:
    case REQ_ADD:
        status = CustomPropertyGetter(header.Id, context, srb);
        break;
    default:
        break;
    }
    srb->Status = status;
    // On success FillCustomReply has already set the count.
    if (!NT_SUCCESS(status))
        srb->ActualBytesTransferred = 0;
}

void HandleCustomSet(CameraContext* context, PHW_STREAM_REQUEST_BLOCK srb)
{
    KSPROPERTY header {};
    std::memcpy(&header, srb->CommandData.PropertyInfo->Property, sizeof(header));
    // Ids 0 and 1 are read-only. The range test relies on the ids from REQ_VIDEO_INPUT to
    // REQ_ADD_SELECT being consecutive.
    const NTSTATUS status = header.Id >= REQ_VIDEO_INPUT && header.Id <= REQ_ADD_SELECT
        ? CustomPropertySetter(header.Id, context, srb)
        : STATUS_NOT_SUPPORTED;
    srb->Status = status;
    srb->ActualBytesTransferred = NT_SUCCESS(status) ? kRequestSize : 0;
}

NTSTATUS CustomPropertyGetter(ULONG id, CameraContext* context, PHW_STREAM_REQUEST_BLOCK srb)
{
    CustomReply reply {};
    switch (id) {
    case REQ_DEVICE_ID:
        reply = { context->SensorModel, 0, 0 };
        break;
    case REQ_DEVICE_STATE: {
        USHORT port = 0;
        if (!factsOf(context).has(models::NoInputPort))
            BridgeRead(context, BRIDGE_READ_INPUT_PORT, BRIDGE_READ_INPUT_PORT, 1, port); // a failed read reads 0
        // Only the low byte of the bus address is reported. The port word is 0 on models without
        // an input port.
        reply = { context->SlaveAddress & 0xFF, port, 0 };
        break;
    }
    case REQ_VIDEO_INPUT:
        reply = { context->InputSelect, context->InputMode, 0 };
        break;
    case REQ_I2C_REG: {
        // Second half of a two-step read: a SET of REQ_I2C_ADDR must have chosen the target and
        // register beforehand.
        const USHORT target = context->ReadPreset[0];
        const USHORT reg = context->ReadPreset[1];
        USHORT value = 0;
        // A failed read is reported, so a client cannot take it for the value 0.
        if (NTSTATUS status = ReadRegisterTarget(context, target, reg, value); !NT_SUCCESS(status))
            return status;
        reply = { target, reg, value };
        break;
    }
    case REQ_VIDEO_OUTPUT:
        reply = { context->OutputSelect, 0, 0 };
        break;
    case REQ_ADD:
        reply = optionReply(context);
        break;
    default:
        return STATUS_NOT_SUPPORTED;
    }
    FillCustomReply(srb, reply, id);
    return STATUS_SUCCESS;
}

// Unpacks the record and forwards to the overload below, which needs no request block and so also
// serves callers that hold plain values.
NTSTATUS CustomPropertySetter(ULONG id, CameraContext* context, PHW_STREAM_REQUEST_BLOCK srb)
{
    const Words words = wordsOf(srb);
    return CustomPropertySetter(id, context, words.value0, words.value1, words.value2);
}

NTSTATUS CustomPropertySetter(ULONG id, CameraContext* context, LONG value0, LONG value1, LONG value2)
{
    const Words words { value0, value1, value2 };
    NTSTATUS status = STATUS_NOT_SUPPORTED;
    switch (id) {
    case REQ_VIDEO_INPUT:
        status = setVideoInput(context, words);
        break;
    case REQ_I2C_REG:
        status = setRegister(context, words);
        break;
    case REQ_I2C_ADDR:
        status = setReadPreset(context, words);
        break;
    case REQ_PORT_D:
        status = setPorts(context, words);
        break;
    case REQ_VIDEO_OUTPUT:
        status = setVideoOutput(context, words);
        break;
    case REQ_ADD:
        status = setOption(context, words);
        break;
    case REQ_ADD_SELECT:
        status = selectOption(context, words);
        break;
    default:
        break;
    }
    // Runs after failed requests too, because an option is stored in the context before its
    // register is written and may have changed although the SET failed.
    context->ConverterIndex = SelectConverter(context);
    return status;
}

// Writes just the three value words, at offsets 24, 28 and 32; the rest of the client's record
// stays as it was. The buffer must hold the full 40 bytes that are reported.
void FillCustomReply(PHW_STREAM_REQUEST_BLOCK srb, const CustomReply& reply, ULONG)
{
    STREAM_PROPERTY_DESCRIPTOR* descriptor = srb->CommandData.PropertyInfo;
    auto* out = static_cast<uint8_t*>(descriptor->PropertyInfo);
    std::memcpy(out + offsetof(CustomPropertyRequest, Value0), &reply.Value0, sizeof(LONG));
    std::memcpy(out + offsetof(CustomPropertyRequest, Value1), &reply.Value1, sizeof(LONG));
    std::memcpy(out + offsetof(CustomPropertyRequest, Value2), &reply.Value2, sizeof(LONG));
    // The length is reported in two places, the request block and the property descriptor, and
    // both must agree.
    srb->ActualBytesTransferred = kRequestSize;
    descriptor->PropertyOutputSize = kRequestSize;
}
