#include "driver/detection.h"

#include "driver/bridge.h"
#include "driver/formats.h"
#include "driver/models/models.h"
#include "driver/sensor_bus.h"
#include "platform/kernel/log.h"
#include "platform/kernel/version.h"

namespace {

// Bus addresses, in probe order.
constexpr USHORT kDecoderAddress = 0x4A;
constexpr USHORT kTvp5146Address = 0xB9;
constexpr USHORT kOv7620Address = 0x42;
constexpr USHORT kPo3130Address = 0xEC;
constexpr USHORT kOmniVisionAddress = 0x60;
constexpr USHORT kFrontEndAddress = 0x19;
constexpr USHORT kMicronAddress = 0xBA;
constexpr USHORT kMicronAlternateAddress = 0x90;
constexpr USHORT kMicronA16Address = 0x20;
constexpr USHORT kOv8810Address = 0x6C;
constexpr USHORT kOv5642Address = 0x78;
constexpr USHORT kOv5653Address = 0x6D;
constexpr USHORT kFallbackAddress = 0x48;

// The page register of the Micron sensors at 0xBA / 0x90.
constexpr USHORT kPageRegister = 0xF0;

// Every read starts from 0 (the bridge helpers clear the value), so a chip
// that does not answer compares as 0 and the probe moves on.
USHORT Read(CameraContext* context, Access access, USHORT reg)
{
    USHORT value = 0;
    ReadSensor(context, access, reg, value);
    return value;
}

// Points the bridge at the next address to probe. A failure here only makes
// the probe's reads fail.
void ProbeAt(CameraContext* context, USHORT address)
{
    SelectSlaveAddress(context, address);
    context->SlaveAddress = address;
}

// The model that answers on the bus, or 0 when none does. Leaves the bridge
// and SlaveAddress at the chip that answered.
int FindModel(CameraContext* context)
{
    // A bridge that does not take the address still gets probed: a chip that
    // answers is what counts.
    context->SlaveAddress = kDecoderAddress;
    ResetBridge(context);
    if (Read(context, Access::A8D8, 0x00) == 0x11)
        return 1;

    ProbeAt(context, kTvp5146Address);
    {
        const USHORT first = Read(context, Access::A8D8, 0x80);
        const USHORT second = Read(context, Access::A8D8, 0x81);
        if (first == 0x51 && second == 0x46)
            return 26;
    }

    ProbeAt(context, kOv7620Address);
    if (Read(context, Access::A8D8, 0x2F) == 0x44)
        return 2;

    ProbeAt(context, kPo3130Address);
    {
        const USHORT first = Read(context, Access::A8D8, 0x00);
        const USHORT second = Read(context, Access::A8D8, 0x01);
        if (first == 0x31 && second == 0x30)
            return 18;
    }

    ProbeAt(context, kOmniVisionAddress);
    {
        const USHORT first = Read(context, Access::A8D8, 0x0A);
        const USHORT second = Read(context, Access::A8D8, 0x0B);
        if (first == 0x96) {
            if (second == 0xB1)
                return 8;
            if (second == 0xC2)
                return 3;
            if (second == 0x41)
                return 4;
        } else if (first == 0x36) {
            if (second == 0x10)
                return 5;
            if (second == 0x20)
                return 6;
        } else if (first == 0x56) {
            if (second == 0x11)
                return 9;
            if (second == 0x20 || second == 0x21)
                return 10;
        }
    }

    ProbeAt(context, kFrontEndAddress);
    if (Read(context, Access::A8D8, 0x00) == 0x20) {
        // The front end names its board in the high byte. Only 17 has a
        // model of its own; anything else is run as model 7, whose formats
        // the board gets either way.
        USHORT identification = 0;
        BridgeRead(context, BRIDGE_READ_FRONT_END_ID, 0, 2, identification);
        return (identification >> 8) == 17 ? 17 : 7;
    }

    ProbeAt(context, kMicronAddress);
    switch (Read(context, Access::A8D16, 0x00)) {
    case 0x1621:
        return 13;
    case 0x1801:
        return 15;
    case 0x129E:
        return 20;
    default:
        // The MT9D111 shows its identification on page 0 only.
        WriteSensor(context, Access::A8D16, kPageRegister, 0);
        if (Read(context, Access::A8D16, 0x00) == 0x1519)
            return 14;
        break;
    }

    ProbeAt(context, kMicronAlternateAddress);
    WriteSensor(context, Access::A8D16, kPageRegister, 0);
    switch (Read(context, Access::A8D16, 0x00)) {
    case 0x1519:
        return 14;
    case 0x129E:
        return 20;
    default:
        break;
    }

    ProbeAt(context, kMicronA16Address);
    switch (Read(context, Access::A16D16, 0x3000)) {
    case 0x2400:
        return 24;
    case 0x2C01:
        return 19;
    default:
        break;
    }

    ProbeAt(context, kOv8810Address);
    ResetBridge(context);
    {
        const USHORT first = Read(context, Access::A16D8, 0x300A);
        const USHORT second = Read(context, Access::A16D8, 0x300B);
        if ((second & 0xF0) == 0x10) {
            if (first == 0x88)
                return 21;
            if (first == 0x27)
                return 27;
        }
    }

    ProbeAt(context, kOv5642Address);
    if ((Read(context, Access::A16D16, 0x300A) & 0xFFF0) == 0x5640)
        return 22;

    ProbeAt(context, kOv5653Address);
    if ((Read(context, Access::A16D16, 0x300A) & 0xFFF0) == 0x5650)
        return 23;

    return 0;
}

// Puts the bridge back to idle with the configured control word. Stops at
// the first failing request.
void FinishBridge(CameraContext* context)
{
    USHORT control = 0;
    if (!NT_SUCCESS(BridgeRead(context, BRIDGE_READ_REGISTER, kBridgeControl, 1, control)))
        return;
    if (!NT_SUCCESS(WriteBridgeRegister(context, kBridgeIdle, 1)))
        return;
    WaitMilliseconds(2);
    WriteBridgeRegister(context, kBridgeControl, kControlConfigured);
}

} // namespace

void DetectSensor(CameraContext* context)
{
    // The probes move the bridge from address to address; no other request
    // may fall between them.
    std::lock_guard bus(context->BusGuard);

    context->Inerpolation = 0;
    context->AuxChipType = 0;

    int model = FindModel(context);
    if (model == 0) {
        // Nothing answered: run the camera as an MT9V125 at the address the
        // bridge falls back to.
        context->SlaveAddress = kFallbackAddress;
        ResetBridge(context);
        SelectSlaveAddress(context, kFallbackAddress);
        model = 20;
    }
    context->SensorModel = model;
    ZELCAM_LOG(Device, Info, "model %d at bus address 0x%02X", model, context->SlaveAddress.load());

    const models::ModelFacts& facts = models::FactsOf(model);
    const bool analogFrontEnd = facts.has(models::AnalogFrontEndBoard);
    context->InputMode = analogFrontEnd ? 1 : 0;
    context->FormatHalves = facts.formatHalves;

    const RateStepTable rates = RateStepTableFor(model);
    if (context->RateSteps.load() != rates.steps) {
        // A rate position of another model's table would point anywhere in
        // this one.
        context->RateGroupStart = 0;
        context->RateIndex = 0;
    }
    context->RateSteps = rates.steps;
    context->RateStepsPerGroup = rates.stepsPerGroup;
    context->RateStepCount = rates.count;

    const FormatList formats = FormatListFor(model, GetOsClass());
    for (HW_STREAM_INFORMATION& info : context->StreamInfo) {
        info.NumberOfFormatArrayEntries = formats.count;
        info.StreamFormatsArray = formats.formats;
    }

    if (facts.has(models::AnalogVideoDecoder)) {
        context->HoldOffCount = 0;
        context->CancelFrame = 3;
        context->StatusPollCountdown = 0; // the first frame polls the decoder at once
        context->ScanInput = 0;
        WriteSensor(context, Access::A8D8, 0x08, 0x9B);
    }
    if (analogFrontEnd) {
        context->PortLatch = 74;
        context->PortLatch2 = 0;
    }

    FinishBridge(context);
}

int GetOsClass()
{
    RTL_OSVERSIONINFOW version {};
    version.dwOSVersionInfoSize = sizeof(version);
    if (!NT_SUCCESS(RtlGetVersion(&version)))
        return 0;
    switch (version.dwMajorVersion) {
    case 5:
        return 1;
    case 6:
        return 2;
    case 10:
        return 3;
    default:
        return 0;
    }
}
