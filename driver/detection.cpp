#include "driver/detection.h"

#include <span>

#include "driver/bridge.h"
#include "driver/formats.h"
#include "driver/models/models.h"
#include "driver/sensor_bus.h"
#include "platform/kernel/log.h"
#include "platform/kernel/version.h"

namespace {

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

// How a probe points the bridge at its address.
enum class Reach {
    Reset,       // SlaveAddress := address, then the bridge reset, which selects it
    Select,      // ProbeAt
    SelectReset, // ProbeAt, then the bridge reset
    Stay,        // where the probe before left it
};

// What a probe's registers read for a model, after the probe's masks.
struct Answer {
    USHORT first;
    USHORT second;
    int model;
};

constexpr USHORT kNone = 0xFFFF;

// One probe: the address, the page register := 0 first or not, the one or
// two identification registers and their masks, and the answers.
struct Probe {
    USHORT address;
    Reach reach;
    bool page0;
    Access access;
    USHORT firstRegister;
    USHORT secondRegister; // kNone: one register
    USHORT firstMask;
    USHORT secondMask;
    std::span<const Answer> answers;
    // The front end names its board in the high byte of its own bridge
    // request. Only 17 has a model of its own; anything else is run as
    // model 7, whose formats the board gets either way.
    bool boardNamesModel = false;
};

// clang-format off
constexpr Answer kDecoder[]         = { { 0x11, 0, 1 } };
constexpr Answer kTvp5146[]         = { { 0x51, 0x46, 26 } };
constexpr Answer kOv7620[]          = { { 0x44, 0, 2 } };
constexpr Answer kPo3130[]          = { { 0x31, 0x30, 18 } };
constexpr Answer kOmniVision[]      = { { 0x96, 0xB1, 8 }, { 0x96, 0xC2, 3 }, { 0x96, 0x41, 4 }, { 0x36, 0x10, 5 },
                                        { 0x36, 0x20, 6 }, { 0x56, 0x11, 9 }, { 0x56, 0x20, 10 }, { 0x56, 0x21, 10 } };
constexpr Answer kFrontEnd[]        = { { 0x20, 0, 7 } };
constexpr Answer kMicron[]          = { { 0x1621, 0, 13 }, { 0x1801, 0, 15 }, { 0x129E, 0, 20 } };
constexpr Answer kMicronPage0[]     = { { 0x1519, 0, 14 } };
constexpr Answer kMicronAlternate[] = { { 0x1519, 0, 14 }, { 0x129E, 0, 20 } };
constexpr Answer kMicronA16[]       = { { 0x2400, 0, 24 }, { 0x2C01, 0, 19 } };
constexpr Answer kOv8810[]          = { { 0x88, 0x10, 21 }, { 0x27, 0x10, 27 } };
constexpr Answer kOv5642[]          = { { 0x5640, 0, 22 } };
constexpr Answer kOv5653[]          = { { 0x5650, 0, 23 } };

// In probe order.
constexpr Probe kProbes[] = {
    // address  reach               page 0  access          registers          masks           answers
    { 0x4A, Reach::Reset,       false, Access::A8D8,   0x00,   kNone,  0xFFFF, 0,    kDecoder },
    { 0xB9, Reach::Select,      false, Access::A8D8,   0x80,   0x81,   0xFFFF, 0xFF, kTvp5146 },
    { 0x42, Reach::Select,      false, Access::A8D8,   0x2F,   kNone,  0xFFFF, 0,    kOv7620 },
    { 0xEC, Reach::Select,      false, Access::A8D8,   0x00,   0x01,   0xFFFF, 0xFF, kPo3130 },
    { 0x60, Reach::Select,      false, Access::A8D8,   0x0A,   0x0B,   0xFFFF, 0xFF, kOmniVision },
    { 0x19, Reach::Select,      false, Access::A8D8,   0x00,   kNone,  0xFFFF, 0,    kFrontEnd, true },
    { 0xBA, Reach::Select,      false, Access::A8D16,  0x00,   kNone,  0xFFFF, 0,    kMicron },
    // The MT9D111 shows its identification on page 0 only.
    { 0xBA, Reach::Stay,        true,  Access::A8D16,  0x00,   kNone,  0xFFFF, 0,    kMicronPage0 },
    { 0x90, Reach::Select,      true,  Access::A8D16,  0x00,   kNone,  0xFFFF, 0,    kMicronAlternate },
    { 0x20, Reach::Select,      false, Access::A16D16, 0x3000, kNone,  0xFFFF, 0,    kMicronA16 },
    { 0x6C, Reach::SelectReset, false, Access::A16D8,  0x300A, 0x300B, 0xFFFF, 0xF0, kOv8810 },
    { 0x78, Reach::Select,      false, Access::A16D16, 0x300A, kNone,  0xFFF0, 0,    kOv5642 },
    { 0x6D, Reach::Select,      false, Access::A16D16, 0x300A, kNone,  0xFFF0, 0,    kOv5653 },
};
// clang-format on

// Runs a probe: the model whose answer it reads, or 0.
int Ask(CameraContext* context, const Probe& probe)
{
    switch (probe.reach) {
    case Reach::Reset:
        // A bridge that does not take the address still gets probed: a chip
        // that answers is what counts.
        context->SlaveAddress = probe.address;
        ResetBridge(context);
        break;
    case Reach::Select:
        ProbeAt(context, probe.address);
        break;
    case Reach::SelectReset:
        ProbeAt(context, probe.address);
        ResetBridge(context);
        break;
    case Reach::Stay:
        break;
    }
    if (probe.page0)
        WriteSensor(context, Access::A8D16, kPageRegister, 0);
    const USHORT first = Read(context, probe.access, probe.firstRegister) & probe.firstMask;
    const USHORT second
        = probe.secondRegister == kNone ? 0 : Read(context, probe.access, probe.secondRegister) & probe.secondMask;
    for (const Answer& answer : probe.answers) {
        if (answer.first != first || answer.second != second)
            continue;
        if (!probe.boardNamesModel)
            return answer.model;
        USHORT identification = 0;
        BridgeRead(context, BRIDGE_READ_FRONT_END_ID, 0, 2, identification);
        return (identification >> 8) == 17 ? 17 : answer.model;
    }
    return 0;
}

// The model that answers on the bus, or 0 when none does. Leaves the bridge
// and SlaveAddress at the chip that answered.
int FindModel(CameraContext* context)
{
    for (const Probe& probe : kProbes)
        if (const int model = Ask(context, probe); model != 0)
            return model;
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
