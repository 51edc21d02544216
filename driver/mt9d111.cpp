// The MT9D111 (model 14): its microcontroller variables, the control block
// that checks and stores the values, and the sequence that writes them all.
#include "driver/mt9d111.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "driver/bridge.h"
#include "driver/control_block.h"
#include "driver/controls.h"
#include "platform/kernel/delay.h"

using namespace control_block;

namespace {

// Registers: 0xF0 selects the page of the others.
constexpr USHORT kPageRegister = 0xF0;
// Page 0.
constexpr USHORT kExposure = 9;
constexpr USHORT kGlobalGain = 47;
// Page 1.
constexpr USHORT kAperture = 54; // high byte: sharpening
constexpr USHORT kRedGain = 106;
constexpr USHORT kGreenGain1 = 107;
constexpr USHORT kGreenGain2 = 108;
constexpr USHORT kBlueGain = 109;
constexpr USHORT kVariableAddress = 198;
constexpr USHORT kVariableData = 200;
constexpr USHORT kVariablePage = 1;

// CheckLimit tests a value against these ranges before storeControl touches the context. Gamma has
// no upper limit here because GammaCurve converts it before it is stored, and writeCurve clamps
// the stored number again.
constexpr Limit kMt9d111Limits[] = {
    { CONTROL_BRIGHTNESS, -2047, 2047 },
    { CONTROL_CONTRAST, -511, 2047 },
    { CONTROL_GAMMA, 0, kNoLimit },
    { CONTROL_SHARPNESS, 0, 35 },
    { CONTROL_SATURATION, 0, 255 },
    { CONTROL_WHITEBALANCE, -255, 1023 },
    { CONTROL_HUE, -255, 1023 },
    { CONTROL_COLORENABLE, kLowest, kNoLimit },
    { CONTROL_GAIN, 0, 4095 },
    { CONTROL_EXPOSURE, 1, 131071 },
    { CONTROL_ZOOM, 0, 3 },
    { CONTROL_PAN, 0, 2047 },
    { CONTROL_TILT, 0, 2047 },
    { CONTROL_IRIS, 0, 4095 },
    { CONTROL_FOCUS, 0, 65535 },
    { CONTROL_ROLL, 0, 65535 },
};

constexpr int kGammaPointCount = 19;
// The stored Gamma picks the row. Each row runs from 0 to 255 before brightness and contrast are
// applied.
constexpr uint8_t kGammaPoints[4][kGammaPointCount] = {
    { 0, 2, 3, 11, 27, 44, 60, 76, 92, 109, 125, 141, 157, 174, 190, 206, 222, 239, 255 },
    { 0, 3, 10, 24, 47, 67, 87, 106, 125, 143, 160, 175, 189, 202, 214, 225, 236, 246, 255 },
    { 0, 6, 19, 39, 68, 91, 112, 132, 150, 165, 179, 191, 203, 213, 223, 232, 240, 248, 255 },
    { 0, 10, 29, 55, 88, 113, 134, 152, 167, 181, 192, 203, 212, 221, 228, 236, 243, 249, 255 },
};

// Variables (driver, offset) that the sequence writes.
constexpr UCHAR kCurveDriver = 7;
constexpr UCHAR kCurveFirst = 69;  // 19 points
// Follows directly on the first curve: 69 + 19 = 88. More points would make the first curve
// overwrite the start of the second.
constexpr UCHAR kCurveSecond = 88; // the same 19 points
constexpr UCHAR kCurveSelectFirst = 67;
constexpr UCHAR kCurveSelectSecond = 68;
constexpr UCHAR kModeDriver = 1;
constexpr UCHAR kModeAuto = 2; // 15 automatic exposure, 0 manual
constexpr UCHAR kModeRefresh = 3;
constexpr UCHAR kModeCommand = 5;
constexpr UCHAR kWindowDriver = 2;
constexpr UCHAR kLevelVariable = 6; // LevelAE
constexpr UCHAR kLoopVariable = 7;  // LoopAE
constexpr UCHAR kTiltVariable = 22;
constexpr UCHAR kWindowMode = 26;
constexpr UCHAR kPanVariable = 47; // 16 bits
constexpr UCHAR kJpegDriver = 9;
constexpr UCHAR kJpegQuality = 12;

constexpr ULONG kSettleMs = 30;
constexpr LONGLONG kShortSettle100ns = 1000; // 100 µs

void waitShort()
{
    LARGE_INTEGER interval;
    // A negative interval is relative to now; a positive one would be taken as an absolute time.
    // The unit is 100 ns, and the thread may sleep longer than asked.
    interval.QuadPart = -kShortSettle100ns;
    KeDelayExecutionThread(KernelMode, FALSE, &interval);
}

// Marks the context's sequence as running for its length. Nothing else in
// the driver may take CancelFrame for this: it is the user's option.
class RunningMark {
public:
    explicit RunningMark(CameraContext* context)
        : context_(context)
    {
        context_->Mt9d111SequenceRunning = 1;
    }
    // Runs on each way out of the scope, so the mark cannot stay set after a return. It is a plain
    // 0 or 1 and not a count: a nested mark would clear the outer one early.
    ~RunningMark() { context_->Mt9d111SequenceRunning = 0; }
    // A copy would clear the mark when it is destroyed, while the original sequence is still
    // running.
    RunningMark(const RunningMark&) = delete;
    RunningMark& operator=(const RunningMark&) = delete;

private:
    CameraContext* context_;
};

// 1 for Flags 1, 0 for Flags 2, the old value for anything else.
int32_t flagFrom(ULONG flags, int32_t old)
{
    if (flags == KSPROPERTY_VIDEOPROCAMP_FLAGS_AUTO)
        return 1;
    if (flags == KSPROPERTY_VIDEOPROCAMP_FLAGS_MANUAL)
        return 0;
    // The tests compare the whole value, so flags of 0, or both bits together, also end here and
    // keep the present mode.
    return old;
}

// Stores a value; true when it differs from the one stored before.
bool storeChanged(Relaxed<int32_t>& field, int32_t value)
{
    // Comparing and storing are separate steps. They belong together because ApplyMt9d111Control
    // holds BusGuard around them.
    const bool changed = field != value;
    field = value;
    return changed;
}

// Changes the context only; Mt9d111ApplyAll sends the values later. Brightness, contrast and gamma
// mark the curve dirty only when the stored value really changes, since resending it costs 41
// variable writes and a wait of 30 ms.
NTSTATUS storeControl(ControlIndex control, CameraContext* context, LONG value, ULONG flags)
{
    // Comes before the switch so that a refused value leaves the fields and the dirty mark as they
    // were.
    if (NTSTATUS check = CheckLimit(kMt9d111Limits, control, value); !NT_SUCCESS(check))
        return check;
    switch (control) {
    case CONTROL_BRIGHTNESS:
        if (storeChanged(context->Brightness, value))
            context->GammaPointsDirty = 1;
        break;
    case CONTROL_CONTRAST:
        if (storeChanged(context->Contrast, value))
            context->GammaPointsDirty = 1;
        break;
    case CONTROL_GAMMA:
        // Compares the converted curve number, so two requests that convert to the same curve do
        // not cause a rewrite.
        if (storeChanged(context->Gamma, GammaCurve(value)))
            context->GammaPointsDirty = 1;
        break;
    case CONTROL_SHARPNESS:
        context->Sharpness = value;
        break;
    case CONTROL_SATURATION:
        context->Saturation = value;
        break;
    case CONTROL_WHITEBALANCE:
        context->WhiteBalance = value;
        // This flag decides in Mt9d111ApplyAll whether the manual gains are written at all.
        context->WhiteBalanceFlag = flagFrom(flags, context->WhiteBalanceFlag);
        break;
    case CONTROL_HUE:
        context->Hue = value;
        break;
    case CONTROL_COLORENABLE:
        context->ColorEnable = value != 0 ? 1 : 0;
        break;
    case CONTROL_GAIN:
        context->Gain = value;
        context->GainFlag = flagFrom(flags, context->GainFlag);
        break;
    case CONTROL_EXPOSURE:
        context->Exposure = value;
        context->ExposureFlag = flagFrom(flags, context->ExposureFlag);
        break;
    case CONTROL_ZOOM:
        context->Zoom = value;
        break;
    case CONTROL_PAN:
        context->Pan = value;
        break;
    case CONTROL_TILT:
        context->Tilt = value;
        break;
    case CONTROL_IRIS:
        // TLine is the base of the colour gains in Mt9d111ApplyAll: both greens get it as it is,
        // blue gets it plus WhiteBalance and red gets it plus Hue.
        context->TLine = value;
        break;
    case CONTROL_FOCUS:
        // The focus and roll controls carry LevelAE and LoopAE on this model, which end up in
        // variables 6 and 7 of the window driver.
        context->LevelAE = value;
        break;
    case CONTROL_ROLL:
        context->LoopAE = value;
        break;
    default:
        return STATUS_NOT_SUPPORTED;
    }
    return STATUS_SUCCESS;
}

void writeCurve(FirstFailure& result, CameraContext* context)
{
    // The clamp keeps the row index inside the four curves whatever number is stored.
    const uint8_t* curve = kGammaPoints[std::clamp<int32_t>(context->Gamma, 0, 3)];
    const int32_t brightness = context->Brightness;
    const int32_t contrast = context->Contrast;
    for (int i = 0; i < kGammaPointCount; ++i) {
        int32_t p = curve[i] + brightness;
        // Contrast turns about 128, where the added and subtracted parts cancel; contrast 0
        // changes nothing. With brightness 10 and contrast 64, a point of 109 becomes 119, then
        // 119 + 59 - 64 = 114. A point of 27 becomes 37 + 18 - 64 = -9 and is clamped to 0; 255
        // becomes 333 and is clamped to 255.
        p = p + ((p * contrast) >> 7) - contrast;
        const ULONG point = static_cast<ULONG>(std::clamp(p, 0, 255));
        result(Mt9d111WriteVariable(context, 8, kCurveDriver, static_cast<UCHAR>(kCurveFirst + i), point));
        result(Mt9d111WriteVariable(context, 8, kCurveDriver, static_cast<UCHAR>(kCurveSecond + i), point));
    }
    result(Mt9d111WriteVariable(context, 8, kCurveDriver, kCurveSelectFirst, 3));
    result(Mt9d111WriteVariable(context, 8, kCurveDriver, kCurveSelectSecond, 3));
    result(Mt9d111WriteVariable(context, 8, kModeDriver, kModeRefresh, 5));
}

// The number means a different register on each page, so the caller must have selected the page
// through kPageRegister first.
void writeRegister(FirstFailure& result, CameraContext* context, USHORT reg, int64_t value)
{
    result(WriteRegister(context, Access::A8D16, reg, value));
}

// The sharpening in the high byte of the aperture register.
void writeAperture(FirstFailure& result, CameraContext* context)
{
    const int32_t s = context->Sharpness;
    // Up to 7 the value passes unchanged; above that, each group of four skips the next four
    // codes. 8 gives 8 + 8 - 4 = 12, 11 gives 15, 12 gives 20, and the highest setting, 35, gives
    // 63.
    const int32_t h = s <= 7 ? s : s + (s & ~3) - 4;
    // Only the high byte is replaced; the low byte goes back as it was read. Page 1 must be
    // selected.
    ReadModify(result, context, Access::A8D16, kAperture, 2,
        [&](USHORT r) { return static_cast<USHORT>((ClampByte(h) << 8) | (r & 0xFF)); });
}

} // namespace

namespace {

// Selects the variable page and the variable's address, runs data() on the
// data register when both took, and puts the page back as it was read.
template <typename Data> NTSTATUS atVariable(CameraContext* context, int width, UCHAR driver, UCHAR offset, Data data)
{
    // Mt9d111ApplyAll already holds BusGuard when its variable writes arrive here, so the lock has
    // to be one that the same thread can take again.
    std::lock_guard bus(context->BusGuard);
    FirstFailure result;
    KeepingRegister(result, context, Access::A8D16, kPageRegister, [&] {
        // The data register acts on the variable addressed last. If the page or the address did
        // not take, data() is skipped, since it would read or write some other place.
        if (NT_SUCCESS(result(WriteSensor(context, Access::A8D16, kPageRegister, kVariablePage)))
            && NT_SUCCESS(result(
                WriteSensor(context, Access::A8D16, kVariableAddress, Mt9d111VariableAddress(width, driver, offset)))))
            result(data());
    });
    return result.status();
}

} // namespace

NTSTATUS Mt9d111ReadVariable(CameraContext* context, int width, UCHAR driver, UCHAR offset, USHORT& value)
{
    // Set before any bus access, so the caller sees 0 and not an old value when the read fails.
    // Mt9d111ReadStatus depends on this because it stores the value without testing the status.
    value = 0;
    return atVariable(context, width, driver, offset, [&] {
        USHORT read = 0;
        const NTSTATUS status = ReadSensor(context, Access::A8D16, kVariableData, read);
        if (NT_SUCCESS(status))
            value = read;
        return status;
    });
}

NTSTATUS Mt9d111WriteVariable(CameraContext* context, int width, UCHAR driver, UCHAR offset, ULONG value)
{
    // Too large a value is held at the maximum and does not wrap: 300 written to an 8-bit variable
    // becomes 255, not 44. Any width other than 8 counts as 16 bits.
    const ULONG maximum = width == 8 ? 0xFF : 0xFFFF;
    return atVariable(context, width, driver, offset, [&] {
        return WriteSensor(context, Access::A8D16, kVariableData, static_cast<USHORT>(std::min(value, maximum)));
    });
}

// Takes no lock, so it answers at once while another thread is in the middle of the sequence.
bool Mt9d111ApplyAllRunning(const CameraContext* context) { return context->Mt9d111SequenceRunning != 0; }

// Sends the whole stored state on each call, except a curve that has not changed. A failed write
// does not end the sequence; the later steps still run and the status is returned at the end.
NTSTATUS Mt9d111ApplyAll(CameraContext* context)
{
    // One sequence at a time on the bus: the page register is shared.
    std::lock_guard bus(context->BusGuard);
    // Declared after the lock, so it is destroyed first: the mark is cleared while BusGuard is
    // still held and cannot wipe out that of the next sequence.
    RunningMark running(context);
    FirstFailure result;
    auto variable8 = [&](UCHAR driver, UCHAR offset, int64_t value) {
        result(Mt9d111WriteVariable(context, 8, driver, offset, ClampByte(value)));
    };

    if (context->GammaPointsDirty != 0) {
        writeCurve(result, context);
        context->GammaPointsDirty = 0;
        WaitMilliseconds(kSettleMs);
    }

    variable8(kModeDriver, kModeCommand, 1);
    // The exposure mode is written between the two commands, and the pause follows the second one.
    // Keep this order when adding steps.
    variable8(kModeDriver, kModeAuto, context->ExposureFlag != 0 ? 15 : 0);
    variable8(kModeDriver, kModeCommand, 3);
    WaitMilliseconds(kSettleMs);

    // Variable writes put the page back as they found it, so the page in force here is whatever
    // was selected before the sequence. Direct register writes must therefore select their own.
    writeRegister(result, context, kPageRegister, 0);
    writeRegister(result, context, kExposure, context->Exposure);

    // With automatic white balance this block is skipped, the global gain included. Gain, TLine,
    // WhiteBalance and Hue then stay in the context and reach the sensor in the first sequence
    // after the flag returns to 0.
    if (context->WhiteBalanceFlag == 0) {
        const int64_t line = context->TLine;
        writeRegister(result, context, kPageRegister, 0);
        writeRegister(result, context, kGlobalGain, context->Gain);
        writeRegister(result, context, kPageRegister, 1);
        writeRegister(result, context, kGreenGain1, line);
        writeRegister(result, context, kGreenGain2, line);
        // WhiteBalance and Hue are offsets and may be negative. With TLine 100, a WhiteBalance of
        // -255 gives -155 and is written as 0; with TLine 300, a value of 900 gives 1200 and is
        // written as 1023.
        writeRegister(result, context, kBlueGain, std::clamp<int64_t>(context->WhiteBalance + line, 0, 1023));
        writeRegister(result, context, kRedGain, std::clamp<int64_t>(context->Hue + line, 0, 1023));
    }

    // Needed even though the block above ends on page 1: when that block is skipped, page 0 is
    // still selected and the aperture write would hit another register.
    writeRegister(result, context, kPageRegister, 1);
    writeAperture(result, context);

    // Pan is the one value here sent as a 16-bit variable; the others go through variable8 and are
    // held to a byte. The window mode is written again after pan and after tilt, each time
    // following a short wait.
    result(Mt9d111WriteVariable(context, 16, kWindowDriver, kPanVariable, ClampTo(context->Pan, 0xFFFF)));
    waitShort();
    variable8(kWindowDriver, kWindowMode, 192);
    variable8(kWindowDriver, kTiltVariable, context->Tilt);
    waitShort();
    variable8(kWindowDriver, kWindowMode, 192);
    variable8(kWindowDriver, kLevelVariable, context->LevelAE);
    variable8(kWindowDriver, kLoopVariable, context->LoopAE);
    return result.status();
}

// The lock covers both storing and sending, so no other control request can slip in between. The
// new value stays stored even when a bus write fails, and the next sequence sends it again.
NTSTATUS ApplyMt9d111Control(ControlIndex control, CameraContext* context, LONG value, ULONG flags)
{
    std::lock_guard bus(context->BusGuard);
    const NTSTATUS stored = storeControl(control, context, value, flags);
    // A refused request changes nothing, on the sensor either.
    if (!NT_SUCCESS(stored))
        return stored;
    return Mt9d111ApplyAll(context);
}

NTSTATUS ApplyMt9d111JpegQuality(CameraContext* context, USHORT quality)
{
    // Bit 7 is set along with the quality: 75 is written as 203. Mt9d111ReadStatus reads the same
    // variable with the mask 0x7F and gets 75 back. The quality is not kept in the context, so
    // Mt9d111ApplyAll does not resend it.
    return Mt9d111WriteVariable(context, 8, kJpegDriver, kJpegQuality, static_cast<ULONG>(quality) | 0x80);
}

// Fills slots 0 to 10 of Mt9d111Status: the state, eight words, a second reading of the state
// variable and a summary flag. Each read takes BusGuard by itself, so a control sequence may run
// between two of them.
NTSTATUS Mt9d111ReadStatus(CameraContext* context)
{
    FirstFailure failure;
    USHORT value = 0;
    failure(Mt9d111ReadVariable(context, 16, 7, 114, value));
    // Bit 0 decides first and bit 5 only refines it: 0x20 gives 0, 0x01 gives 1 and 0x21 gives 2.
    const USHORT state = (value & 1) == 0 ? 0 : ((value & 0x20) != 0 ? 2 : 1);
    context->Mt9d111Status[0] = state;
    struct Word {
        int width;
        UCHAR driver;
        UCHAR offset;
        USHORT mask;
    };
    // The order is the slot layout: the first entry lands in slot 1 and the last in slot 8. Moving
    // or inserting an entry shifts the meaning of the slots after it.
    static constexpr Word kWords[] = {
        { 8, 9, 6, 0xFFFF },
        { 16, 9, 8, 0xFFFF },
        { 16, 7, 121, 0xFFFF },
        { 16, 7, 123, 0xFFFF },
        { 8, 9, 10, 0x7F },
        { 8, 9, 11, 0x7F },
        { 8, 9, 12, 0x7F },
        { 8, 9, 7, 0xFFFF },
    };
    int slot = 1;
    for (const Word& word : kWords) {
        failure(Mt9d111ReadVariable(context, word.width, word.driver, word.offset, value));
        // A failed read leaves value at 0, so the slot is cleared and does not keep the word of an
        // earlier call.
        context->Mt9d111Status[slot++] = static_cast<uint16_t>(value & word.mask);
    }
    failure(Mt9d111ReadVariable(context, 16, 7, 114, value));
    context->Mt9d111Status[slot++] = value;
    // Combines two moments: state comes from the first reading and value from the one just made.
    // If the variable went from 0x21 to 0 in between, slot 0 says 2 but this flag is 0.
    context->Mt9d111Status[slot] = value != 0 && state != 0 ? 1 : 0;
    return failure.status();
}
