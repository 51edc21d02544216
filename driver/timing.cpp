// Sensor timing and windowing for a format: the common steps, the rate
// position, and the branches of the sensors with 8-bit register addresses.
#include <algorithm>
#include <array>
#include <mutex>
#include <span>

#include "driver/bridge.h"
#include "driver/models/models.h"
#include "driver/mt9d111.h"
#include "driver/power_up.h"
#include "driver/sensor_bus.h"
#include "driver/timing.h"
#include "platform/ks/ksmedia.h"

// --- TimingBus ----------------------------------------------------------------

NTSTATUS TimingBus::track(NTSTATUS status)
{
    if (NT_SUCCESS(first_) && !NT_SUCCESS(status))
        first_ = status;
    return status;
}

void TimingBus::record(NTSTATUS status) { track(status); }

void TimingBus::write(Access access, USHORT reg, ULONG value)
{
    // A value wider than the register is clamped to it.
    track(WriteSensor(context_, access, reg, static_cast<USHORT>(std::min<ULONG>(value, CodesOf(access).dataMax))));
}

bool TimingBus::read(Access access, USHORT reg, USHORT& value)
{
    return NT_SUCCESS(track(ReadSensor(context_, access, reg, value)));
}

// The MT9D111's variables go through the shared access, which leaves out
// the data transfer when the page or the address could not be set.
void TimingBus::writeVariable(int width, UCHAR driver, UCHAR offset, ULONG value)
{
    track(Mt9d111WriteVariable(context_, width, driver, offset, value));
}

bool TimingBus::readVariable(int width, UCHAR driver, UCHAR offset, USHORT& value)
{
    return NT_SUCCESS(track(Mt9d111ReadVariable(context_, width, driver, offset, value)));
}

// --- Rate position --------------------------------------------------------------

USHORT RateStepInGroup(const CameraContext* context)
{
    const int stepsPerGroup = context->RateStepsPerGroup;
    if (stepsPerGroup < 2)
        return kNoRatePosition;
    // A RateIndex of 0 (nothing allocated) leaves -1, which no model maps.
    const int index = static_cast<USHORT>(context->RateIndex.load() & 0xFFFF);
    return static_cast<USHORT>((index - 1) % (stepsPerGroup - 1));
}

// --- Common steps -----------------------------------------------------------------

NTSTATUS ConfigureSensorTiming(CameraContext* context, LONG width, LONG height, USHORT bitCount)
{
    width = width < 0 ? -width : width;
    height = height < 0 ? -height : height;

    context->BitCount = bitCount;
    context->BytesPerPixel = static_cast<uint16_t>(bitCount / 8);
    context->BayerOffset = 0;
    context->FrameWidth = static_cast<uint32_t>(width);
    context->FrameHeight = static_cast<uint32_t>(height);

    TimingBus bus(context);
    using models::TimingBranch;
    switch (models::FactsOf(context->SensorModel).timing) {
    case TimingBranch::Nothing:
        break;
    case TimingBranch::VideoDecoder:
        ConfigureAnalogDecoder(bus, width, height);
        break;
    case TimingBranch::Ov7620:
        ConfigureOv7620(bus, width, height);
        break;
    case TimingBranch::Ov9630:
        ConfigureOv9630(bus, width, height);
        break;
    case TimingBranch::Ov2610:
        ConfigureOv2610(bus, width, height);
        break;
    case TimingBranch::Ov3610:
        ConfigureOv3610(bus, width, height, 0);
        break;
    case TimingBranch::Ov3620:
        ConfigureOv3610(bus, width, height, 1);
        break;
    case TimingBranch::AnalogFrontEnd:
        // The front end delivers one pixel less per line and three lines
        // less per frame than the picture. A zero size (no format yet)
        // stays zero rather than wrapping.
        context->FrameWidth = static_cast<uint32_t>(std::max<LONG>(width - 1, 0));
        context->FrameHeight = static_cast<uint32_t>(std::max<LONG>(height - 3, 0));
        break;
    case TimingBranch::AnalogFrontEnd17:
        context->FrameWidth = static_cast<uint32_t>(width + 1);
        context->FrameHeight = static_cast<uint32_t>(std::max<LONG>(height - 3, 0));
        break;
    case TimingBranch::Ov5610:
        ConfigureOv5610(bus, width, height);
        break;
    case TimingBranch::Ov5620:
        ConfigureOv5620(bus, width, height);
        break;
    case TimingBranch::Mt9t001:
        ConfigureMt9t001(bus, width, height);
        break;
    case TimingBranch::Mt9d111:
        ConfigureMt9d111(bus, width, height);
        break;
    case TimingBranch::Mt9p031:
        ConfigureMt9p031(bus, width, height);
        break;
    case TimingBranch::MosaicOffsetOnly:
        // The window was set at power-up; only the mosaic starts a line in.
        context->BayerOffset = width;
        break;
    case TimingBranch::Mt9v125:
        ConfigureMt9v125(bus);
        break;
    case TimingBranch::Ov8810:
        ConfigureOv8810(bus, width, height);
        break;
    case TimingBranch::Ov5642:
        ConfigureOv5642(bus, width, height);
        break;
    case TimingBranch::Mt9m033:
        ConfigureMt9m033(bus, width, height);
        break;
    case TimingBranch::Ov2710:
        ConfigureOv2710(bus, width, height);
        break;
    case TimingBranch::Unsupported:
        // A model without a sensor this driver can program.
        return STATUS_UNSUCCESSFUL;
    }
    return bus.status();
}

// --- 8-bit-register sensors -----------------------------------------------------

namespace {

constexpr USHORT kClockRegister = 0x11;

// Clock register values by rate position 0 to 3; kKeep: the value read.
constexpr int kKeep = -1;
using ClockRow = std::array<int, 4>;
constexpr ClockRow kClockOv7620Family = { 2, 1, 0, 0x80 };     // models 2, 5, 6, 9
constexpr ClockRow kClockOv9630Family = { 1, 0, 0x80, kKeep }; // models 3, 4, 8
constexpr ClockRow kClockOv5620 = { 0x42, 0x41, 0x40, 0x40 };  // model 10, but for:
constexpr int kClockOv5620SmallFastest = 0x80;                 // model 10 at 864 x 600 and 1280 x 720, position 3

// Reads the clock register, then writes the position's value, or what was
// read for a position without one.
void WriteClock(TimingBus& bus, const ClockRow& row, int positionOverride3 = kKeep)
{
    USHORT current = 0;
    const bool haveCurrent = bus.readA8D8(kClockRegister, current);
    const USHORT position = RateStepInGroup(bus.context());
    int value = position < row.size() ? row[position] : kKeep;
    if (position == 3 && positionOverride3 != kKeep)
        value = positionOverride3;
    if (value != kKeep)
        bus.writeA8D8(kClockRegister, static_cast<ULONG>(value));
    else if (haveCurrent)
        bus.writeA8D8(kClockRegister, current);
    // A failed read gives nothing to write back: writing 0 would select
    // the fastest clock.
}

// A window coordinate: a fixed value, optionally plus half the picture's
// width or height, optionally plus the model's row shift d (models 5, 6).
struct Coord {
    enum Half : UCHAR { None, HalfWidth, HalfHeight };
    USHORT base = 0;
    Half half = None;
    bool shifted = false;

    ULONG at(LONG width, LONG height, int shift) const
    {
        ULONG value = base;
        if (half == HalfWidth)
            value += static_cast<ULONG>(width / 2);
        else if (half == HalfHeight)
            value += static_cast<ULONG>(height / 2);
        if (shifted)
            value += static_cast<ULONG>(shift);
        return value;
    }
};

constexpr Coord fixed(USHORT v) { return { v, Coord::None, false }; }
constexpr Coord plusD(USHORT v) { return { v, Coord::None, true }; }
constexpr Coord halfWidthPlus(USHORT v) { return { v, Coord::HalfWidth, false }; }
constexpr Coord halfHeightPlus(USHORT v) { return { v, Coord::HalfHeight, false }; }
constexpr Coord halfHeightPlusD(USHORT v) { return { v, Coord::HalfHeight, true }; }

// One row of a window table: mode M := (M AND modeKeep) OR modeSet, the
// horizontal start and stop, the vertical start and stop.
struct WindowRow {
    LONG width;
    LONG height;
    UCHAR modeKeep;
    UCHAR modeSet;
    Coord hs, he, vs, ve;
};

struct Window {
    USHORT mode; // with the read value applied
    ULONG hs, he, vs, ve;
};

const WindowRow* FindRow(std::span<const WindowRow> table, LONG width, LONG height)
{
    for (const WindowRow& row : table) {
        if (row.width == width && row.height == height)
            return &row;
    }
    return nullptr;
}

// The window of a format; a size the table does not list gets zeros and the
// mode as read.
Window WindowFor(std::span<const WindowRow> table, LONG width, LONG height, USHORT mode, int shift = 0)
{
    const WindowRow* row = FindRow(table, width, height);
    if (row == nullptr)
        return { mode, 0, 0, 0, 0 };
    return { static_cast<USHORT>((mode & row->modeKeep) | row->modeSet), row->hs.at(width, height, shift),
        row->he.at(width, height, shift), row->vs.at(width, height, shift), row->ve.at(width, height, shift) };
}

// The window writes W of models 5, 6, 9 and 10 (without 0x1B). The mode is
// written only when it was read.
void WriteWindowW(TimingBus& bus, const Window& w, bool haveMode)
{
    if (haveMode)
        bus.writeA8D8(0x12, w.mode);
    bus.writeA8D8(0x1A, w.ve / 4);
    bus.writeA8D8(0x19, w.vs / 4);
    bus.writeA8D8(0x03, 0x40 | ((w.ve & 3) * 4) | (w.vs & 3));
    bus.writeA8D8(0x17, w.hs / 8);
    bus.writeA8D8(0x18, w.he / 8);
    bus.writeA8D8(0x32, ((w.he & 7) * 8) | (w.hs & 7));
}

} // namespace

void ConfigureAnalogDecoder(TimingBus& bus, LONG width, LONG height)
{
    const bool fullFrameLines = height == 240 || height == 480 || height == 960;
    bus.writeA8D8(0x08, fullFrameLines ? 0x59 : 0x19);
    const bool narrow = width <= 1000 || bus.context()->Compression == FOURCC_UYVY;
    const USHORT level = narrow ? 0xFF : 0x77;
    const USHORT middle = narrow ? 0xF2 : 0x72;
    for (USHORT reg = 0x41; reg <= 0x54; ++reg)
        bus.writeA8D8(reg, level);
    bus.writeA8D8(0x55, level);
    bus.writeA8D8(0x56, middle);
    bus.writeA8D8(0x57, level);
}

void ConfigureOv7620(TimingBus& bus, LONG width, LONG height)
{
    USHORT control = 0;
    USHORT mode = 0;
    const bool haveControl = bus.readA8D8(0x14, control);
    bus.readA8D8(0x12, mode);
    // Bit 5 of 0x14 selects the quarter-size readout; 320 x 200 is read out
    // as 320 x 240 like the other quarter size.
    if (haveControl) {
        if (width == 640 && height == 480)
            bus.writeA8D8(0x14, control & 0xDF);
        else if (width == 320 && (height == 240 || height == 200))
            bus.writeA8D8(0x14, control | 0x20);
    }
    WriteClock(bus, kClockOv7620Family);
}

void ConfigureOv2610(TimingBus& bus, LONG width, LONG height)
{
    USHORT control = 0;
    USHORT mode = 0;
    bus.readA8D8(0x14, control);
    const bool haveMode = bus.readA8D8(0x12, mode);
    // Bit 6 of the mode register: half-size readout.
    if (width == 1600 && height == 1200)
        mode &= 0xBF;
    else if (width == 800 && height == 600)
        mode |= 0x40;
    bus.writeA8D8(0x2B, 0);
    if (haveMode)
        bus.writeA8D8(0x12, mode);
    WriteClock(bus, kClockOv9630Family);
}

namespace {

// Models 3 and 8.
constexpr WindowRow kOv9630Windows[] = {
    // width height  M AND  M OR   HS          HE          VS         VE
    { 1280, 1024, 0xBF, 0x00, fixed(118), fixed(758), fixed(2), fixed(514) },
    { 640, 480, 0xFF, 0x40, fixed(79), fixed(399), fixed(4), fixed(244) },
    { 320, 240, 0xFF, 0x40, fixed(156), fixed(316), fixed(70), fixed(190) },
};

} // namespace

void ConfigureOv9630(TimingBus& bus, LONG width, LONG height)
{
    USHORT control = 0;
    USHORT mode = 0;
    bus.readA8D8(0x14, control);
    const bool haveMode = bus.readA8D8(0x12, mode);
    const Window w = WindowFor(kOv9630Windows, width, height, mode);
    bus.writeA8D8(0x2B, 0);
    if (haveMode)
        bus.writeA8D8(0x12, w.mode);
    bus.writeA8D8(0x17, w.hs / 4);
    bus.writeA8D8(0x18, w.he / 4);
    bus.writeA8D8(0x1A, w.ve / 2);
    bus.writeA8D8(0x19, w.vs / 2);
    // 0x32 holds the low bits of the window next to two unrelated bits.
    USHORT low = 0;
    if (bus.readA8D8(0x32, low))
        bus.writeA8D8(0x32, (low & 0xC0) | ((((w.vs & 1) * 8) | (w.he & 3)) * 4) | (w.hs & 3));
    WriteClock(bus, kClockOv9630Family);
}

namespace {

// Models 5 and 6; d is 1 on model 6.
constexpr WindowRow kOv3610Windows[] = {
    // width height  M AND  M OR   HS          HE          VS          VE
    { 2048, 1536, 0x0F, 0x00, fixed(134), fixed(1158), fixed(2), fixed(770) },
    { 1024, 768, 0x0F, 0x40, fixed(253), fixed(765), plusD(1), plusD(385) },
    { 1024, 510, 0x0F, 0x20, fixed(253), fixed(765), plusD(1), halfHeightPlusD(1) },
    { 512, 384, 0x0F, 0x20, fixed(253), fixed(765), plusD(1), halfHeightPlusD(1) },
    { 1024, 190, 0x0F, 0x10, fixed(253), fixed(765), plusD(0), halfHeightPlusD(0) },
    { 256, 192, 0x0F, 0x10, fixed(253), fixed(765), plusD(0), halfHeightPlusD(0) },
};

} // namespace

void ConfigureOv3610(TimingBus& bus, LONG width, LONG height, int rowShift)
{
    USHORT control = 0;
    USHORT mode = 0;
    bus.readA8D8(0x14, control);
    const bool haveMode = bus.readA8D8(0x12, mode);
    bus.writeA8D8(0x2B, 0);
    WriteWindowW(bus, WindowFor(kOv3610Windows, width, height, mode, rowShift), haveMode);
    WriteClock(bus, kClockOv7620Family);
}

namespace {

// Model 9. 2584 x 1454 follows the centred rows of the large formats.
constexpr WindowRow kOv5610Windows[] = {
    // width height  M AND  M OR   HS          HE                   VS        VE
    { 320, 200, 0x0F, 0x10, fixed(166), fixed(806), fixed(2), fixed(102) },
    { 1280, 200, 0x0F, 0x10, fixed(166), fixed(806), fixed(2), fixed(102) },
    { 640, 480, 0x0F, 0x20, fixed(163), fixed(803), fixed(2), fixed(242) },
    { 1280, 480, 0x0F, 0x20, fixed(163), fixed(803), fixed(2), fixed(242) },
    { 1280, 960, 0x0F, 0x40, fixed(163), fixed(803), fixed(3), fixed(483) },
    { 2136, 1602, 0x0F, 0x00, fixed(134), halfWidthPlus(134), fixed(3), halfHeightPlus(3) },
    { 2592, 1320, 0x0F, 0x00, fixed(134), halfWidthPlus(134), fixed(3), halfHeightPlus(3) },
    { 2592, 1458, 0x0F, 0x00, fixed(134), halfWidthPlus(134), fixed(3), halfHeightPlus(3) },
    { 2584, 1454, 0x0F, 0x00, fixed(134), halfWidthPlus(134), fixed(3), halfHeightPlus(3) },
    { 2592, 1944, 0x0F, 0x00, fixed(134), fixed(1430), fixed(3), fixed(975) },
};

} // namespace

void ConfigureOv5610(TimingBus& bus, LONG width, LONG height)
{
    USHORT control = 0;
    USHORT mode = 0;
    bus.readA8D8(0x14, control);
    const bool haveMode = bus.readA8D8(0x12, mode);
    bus.writeA8D8(0x2B, 0);
    WriteWindowW(bus, WindowFor(kOv5610Windows, width, height, mode), haveMode);
    bus.writeA8D8(0x1B, static_cast<ULONG>(bus.context()->BayerOffset.load()));
    WriteClock(bus, kClockOv7620Family);
}

namespace {

struct RegisterValue {
    USHORT reg;
    USHORT value;
};

// Model 10: per format, register writes before the window.
struct Ov5620Row {
    WindowRow window;
    std::span<const RegisterValue> extra;
};

constexpr RegisterValue kOv5620Extra864x600[] = { { 0x3D, 0x41 } };
constexpr RegisterValue kOv5620Extra1280x720[] = { { 0x5F, 0x20 }, { 0x60, 0x51 }, { 0x61, 0x79 }, { 0x0C, 0xFF },
    { 0x2B, 0x80 }, { 0x2A, 0x30 }, { 0x49, 0x1F } };
constexpr RegisterValue kOv5620Extra1296x972[]
    = { { 0x5F, 0x20 }, { 0x60, 0x51 }, { 0x61, 0x79 }, { 0x0C, 0xFF }, { 0x2B, 0x80 }, { 0x2A, 0x30 } };
constexpr RegisterValue kOv5620Extra2584x1454[] = { { 0x49, 0x1F } };
constexpr RegisterValue kOv5620Extra1920x1080[] = { { 0x5F, 0x00 }, { 0x60, 0x69 }, { 0x61, 0x87 }, { 0x0C, 0xFF },
    { 0x2B, 0xF0 }, { 0x2A, 0x10 }, { 0x49, 0x36 } };

constexpr Ov5620Row kOv5620Windows[] = {
    // width height  M AND  M OR   HS          HE                   VS        VE
    { { 864, 600, 0x07, 0x20, fixed(142), fixed(574), fixed(5), fixed(305) }, kOv5620Extra864x600 },
    { { 1280, 720, 0x07, 0x40, fixed(146), fixed(786), fixed(5), fixed(365) }, kOv5620Extra1280x720 },
    { { 1296, 972, 0x07, 0x40, fixed(142), fixed(790), fixed(5), fixed(491) }, kOv5620Extra1296x972 },
    { { 2584, 1454, 0x07, 0x00, fixed(149), fixed(1441), fixed(8), fixed(735) }, kOv5620Extra2584x1454 },
    { { 1920, 1080, 0x07, 0x00, fixed(315), fixed(1275), fixed(8), fixed(548) }, kOv5620Extra1920x1080 },
    { { 2136, 1602, 0x07, 0x00, fixed(142), halfWidthPlus(142), fixed(8), halfHeightPlus(8) }, {} },
    { { 2592, 1944, 0x07, 0x00, fixed(142), halfWidthPlus(142), fixed(8), halfHeightPlus(8) }, {} },
};

constexpr RegisterValue kOv5620Start[] = { { 0x0C, 0xF0 }, { 0x2A, 0x00 }, { 0x2B, 0x00 }, { 0x5F, 0x00 },
    { 0x60, 0x80 }, { 0x61, 0xC0 }, { 0x49, 0x00 } };

} // namespace

void ConfigureOv5620(TimingBus& bus, LONG width, LONG height)
{
    CameraContext* context = bus.context();
    // The sensor only takes a new window cleanly from its power-up state.
    bus.record(InitSensorRegisters(context));

    for (const RegisterValue& rv : kOv5620Start)
        bus.writeA8D8(rv.reg, rv.value);
    USHORT control = 0;
    USHORT mode = 0;
    bus.readA8D8(0x14, control);
    const bool haveMode = bus.readA8D8(0x12, mode);
    bus.writeA8D8(0x2C, 0x08);
    bus.writeA8D8(0x3D, 0x40);

    Window w { mode, 0, 0, 0, 0 };
    for (const Ov5620Row& row : kOv5620Windows) {
        if (row.window.width == width && row.window.height == height) {
            for (const RegisterValue& rv : row.extra)
                bus.writeA8D8(rv.reg, rv.value);
            w = WindowFor(std::span(&row.window, 1), width, height, mode);
            break;
        }
    }
    WriteWindowW(bus, w, haveMode);
    bus.writeA8D8(0x1B, static_cast<ULONG>(context->BayerOffset.load()));
    const bool small = (width == 864 && height == 600) || (width == 1280 && height == 720);
    WriteClock(bus, kClockOv5620, small ? kClockOv5620SmallFastest : kKeep);

    // Pulse bit 5 of the auxiliary chip's register 0; a register whose read
    // failed is left alone.
    const USHORT auxChip = models::FactsOf(context->SensorModel).auxChip;
    bus.record(AtBusAddress(
        context, auxChip,
        [&] {
            USHORT aux = 0;
            const bool haveAux = bus.readA8D16(0, aux);
            if (haveAux)
                bus.writeA8D16(0, aux & 0xFFDF);
            WaitMilliseconds(10);
            if (haveAux)
                bus.writeA8D16(0, aux | 0x20);
            return bus.status();
        },
        BackToSensor::WriteAndReadBack));
}
