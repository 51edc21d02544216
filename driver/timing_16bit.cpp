// Sensor timing branches of the sensors with 16-bit data or 16-bit register
// addresses: the Micron sensors, the MT9D111 system-on-chip camera and the
// OmniVision sensors with 16-bit addresses.
#include <array>
#include <span>

#include "driver/bridge.h"
#include "driver/mt9d111.h"
#include "driver/sensor_bus.h"
#include "driver/timing.h"
#include "platform/ks/ksmedia.h"

namespace {

// --- MT9T001 (model 13) -----------------------------------------------------------

struct Mt9t001Row {
    LONG width;
    LONG height;
    // Sizes are stored less one: a width of 1280 gives 1279. Where the mode registers are 0x11,
    // the size here is the area read from the array, twice the picture each way.
    USHORT columnSize; // 0x04
    USHORT rowSize;    // 0x03
    USHORT rowMode;    // 0x22
    USHORT columnMode; // 0x23
};

// 1024 x 768 reads 2048 x 1536 and 800 x 600 reads 1600 x 1200, both with 0x11 in the two mode
// registers; the other rows read exactly the picture's size. A size missing here gets no window
// writes, but its clock is still set.
constexpr Mt9t001Row kMt9t001Windows[] = {
    // width height  0x04  0x03  0x22  0x23
    { 2048, 1536, 2047, 1535, 0x00, 0x00 },
    { 1600, 1200, 1599, 1199, 0x00, 0x00 },
    { 1280, 1024, 1279, 1023, 0x00, 0x00 },
    { 1024, 768, 2047, 1535, 0x11, 0x11 },
    { 800, 600, 1599, 1199, 0x11, 0x11 },
    { 640, 480, 639, 479, 0x00, 0x00 },
    { 1920, 1080, 1919, 1079, 0x00, 0x00 },
    { 1280, 720, 1279, 719, 0x00, 0x00 },
};

// Low bits of 0x0A (pixel clock divider) by rate position.
constexpr USHORT kMt9t001ClockDivider[] = { 4, 2, 1, 0 };

// --- MT9P031 (model 15) ---------------------------------------------------------

struct Mt9p031Row {
    LONG width;
    LONG height;
    USHORT columnSize;  // 0x04
    USHORT rowSize;     // 0x03
    // A smaller window starts further in. From the full array's row start of 53, 2592 x 1458
    // starts at 53 + (1944 - 1458) / 2 = 296.
    USHORT columnStart; // 0x02
    USHORT rowStart;    // 0x01
    // Goes with the size fields: 0x11 reads twice the picture each way, 0x33 four times. 640 x 480
    // therefore has sizes 2559 and 1919, for 2560 x 1920.
    USHORT rowMode;     // 0x22
    USHORT columnMode;  // 0x23
    // Base word for 0x11. Its low byte is 0x03 in every row, and the rate position then replaces
    // the low bits.
    USHORT pll;         // P
};

// 2584 x 1454 is centred in the full array like the other wide formats.
constexpr Mt9p031Row kMt9p031Windows[] = {
    // width height  0x04  0x03  0x02  0x01  0x22  0x23  P
    { 2592, 1944, 2591, 1943, 23, 53, 0x00, 0x00, 0x2A03 },
    { 2592, 1458, 2591, 1457, 23, 296, 0x00, 0x00, 0x2A03 },
    { 2592, 1320, 2591, 1319, 23, 365, 0x00, 0x00, 0x2A03 },
    { 2584, 1454, 2583, 1453, 27, 298, 0x00, 0x00, 0x2A03 },
    { 2136, 1602, 2135, 1601, 251, 224, 0x00, 0x00, 0x2A03 },
    { 2048, 1536, 2047, 1535, 295, 257, 0x00, 0x00, 0x2B03 },
    { 1840, 1840, 1839, 1839, 399, 105, 0x00, 0x00, 0x2B03 },
    { 1600, 1200, 1599, 1199, 519, 425, 0x00, 0x00, 0x2B03 },
    { 1280, 1024, 1279, 1023, 674, 513, 0x00, 0x00, 0x2E03 },
    { 1024, 768, 2047, 1535, 293, 258, 0x11, 0x11, 0x2B03 },
    { 800, 600, 1599, 1199, 520, 426, 0x11, 0x11, 0x2E03 },
    { 1920, 1080, 1919, 1079, 359, 485, 0x00, 0x00, 0x2B03 },
    { 1280, 720, 2559, 1439, 42, 300, 0x11, 0x11, 0x2E03 },
    { 640, 480, 2559, 1919, 30, 55, 0x33, 0x33, 0x2E03 },
};
// Used for a size without a row, so that 0x11 still gets a complete word although no window is
// written.
constexpr USHORT kMt9p031DefaultPll = 0x2C03;

// The PLL word's divider bits by rate position: P := (P AND keep) OR set.
struct PllBits {
    // Clears the bits that may be set in the word but not wanted at this position; set then
    // supplies the wanted ones.
    USHORT keep;
    USHORT set;
};
// Worked on 0x2A03: position 0 gives 0x2A1F, position 1 0x2A0F, position 2 0x2A07, and position 3
// leaves 0x2A03 as it is.
constexpr PllBits kMt9p031PllByPosition[] = {
    { 0xFFDF, 0x1F },
    { 0xFFCF, 0x0F },
    { 0xFFC7, 0x07 },
    { 0xFFC3, 0x03 },
};

// --- MT9M033 (model 24) ---------------------------------------------------------

struct Mt9m033Row {
    LONG width;
    LONG height;
    // Start and end columns are both inside the window: 160 to 1119 is 960 columns for the 960 x
    // 720 row.
    USHORT xStart;      // 0x3004
    USHORT yStart;      // 0x3002
    USHORT xEnd;        // 0x3008
    USHORT yEnd;        // 0x3006
    USHORT frameLength; // 0x300A
    // Unscaled value. ConfigureMt9m033 writes it, reads it back and multiplies it for the rate.
    USHORT lineLength;  // 0x300C
};

constexpr Mt9m033Row kMt9m033Windows[] = {
    // width height  0x3004 0x3002 0x3008 0x3006 0x300A 0x300C
    { 1280, 960, 0, 2, 1279, 960, 990, 1650 },
    { 1280, 720, 0, 120, 1279, 838, 746, 1712 },
    { 960, 720, 160, 120, 1119, 838, 746, 1562 },
    { 800, 600, 240, 180, 1039, 778, 733, 1392 },
    { 640, 480, 319, 241, 959, 718, 588, 1388 },
};

// Line length scale by rate position: L × times ÷ per.
struct Scale {
    // A ratio of whole numbers, so that factors such as 2.5 and 1.25 need no floating point in the
    // driver.
    ULONG times;
    ULONG per;
};
// Positions 0 to 4 stand for factors 4, 3, 2.5, 2 and 1.25. A length of 1650 becomes 6600 at
// position 0 and 4125 at position 2; any later position leaves it unscaled.
constexpr Scale kMt9m033LineScale[] = { { 4, 1 }, { 3, 1 }, { 250, 100 }, { 2, 1 }, { 125, 100 } };

// Exact match on both dimensions, first row wins, null when there is none. Callers name Row
// explicitly because it cannot be deduced through the conversion from array to span. The result
// points into a static table and stays valid.
template <typename Row> const Row* FindFormat(std::span<const Row> table, LONG width, LONG height)
{
    for (const Row& row : table) {
        if (row.width == width && row.height == height)
            return &row;
    }
    return nullptr;
}

} // namespace

// The size arrives without a sign, since ConfigureSensorTiming strips it before the call. The
// window comes from the table, while the clock divider is changed inside the register's present
// value.
void ConfigureMt9t001(TimingBus& bus, LONG width, LONG height)
{
    // Replaces the 0 that ConfigureSensorTiming stored: the mosaic starts one line in.
    bus.context()->BayerOffset = width;
    if (const Mt9t001Row* row = FindFormat<Mt9t001Row>(kMt9t001Windows, width, height)) {
        bus.writeA8D16(0x04, row->columnSize);
        bus.writeA8D16(0x03, row->rowSize);
        bus.writeA8D16(0x22, row->rowMode);
        bus.writeA8D16(0x23, row->columnMode);
    }
    USHORT v = 0;
    // The failed read is already recorded in the bus, so ConfigureSensorTiming still returns the
    // error after this early exit.
    if (!bus.readA8D16(0x0A, v))
        return; // nothing trustworthy to write back
    const USHORT position = RateStepInGroup(bus.context());
    // Only the low six bits change: 0x8004 read at position 1 becomes 0x8000 + 2 = 0x8002. A
    // position past the table, kNoRatePosition included, writes back the value as read.
    if (position < std::size(kMt9t001ClockDivider))
        v = static_cast<USHORT>((v & 0xFFC0) + kMt9t001ClockDivider[position]);
    bus.writeA8D16(0x0A, v);
}

// Unlike the MT9T001 branch this one reads nothing back: the PLL word is built from the table and
// the rate position, so a failed read cannot hold up the clock setting.
void ConfigureMt9p031(TimingBus& bus, LONG width, LONG height)
{
    bus.context()->BayerOffset = width;
    USHORT pll = kMt9p031DefaultPll;
    if (const Mt9p031Row* row = FindFormat<Mt9p031Row>(kMt9p031Windows, width, height)) {
        bus.writeA8D16(0x04, row->columnSize);
        bus.writeA8D16(0x03, row->rowSize);
        bus.writeA8D16(0x02, row->columnStart);
        bus.writeA8D16(0x01, row->rowStart);
        bus.writeA8D16(0x22, row->rowMode);
        bus.writeA8D16(0x23, row->columnMode);
        pll = row->pll;
    }
    const USHORT position = RateStepInGroup(bus.context());
    // The bound check must come before the indexing, because kNoRatePosition is 0xFFFF. In that
    // case the row's own word, or the default, goes out unchanged.
    if (position < std::size(kMt9p031PllByPosition))
        pll = static_cast<USHORT>((pll & kMt9p031PllByPosition[position].keep) | kMt9p031PllByPosition[position].set);
    bus.writeA8D16(0x11, pll);
    bus.writeA8D16(0x12, 4);
}

// Takes no size, because its settings depend only on whether the stream is UYVY; every other
// compression gets the second value of each pair. BayerOffset keeps the 0 set by the caller.
void ConfigureMt9v125(TimingBus& bus)
{
    const bool uyvy = bus.context()->Compression == FOURCC_UYVY;
    // 0xF0 selects the register page, so the order matters: 0x01 and 0x0A are written on page 0,
    // and 0x15, 0x13 and 0x9B on page 1.
    bus.writeA8D16(0xF0, 0);
    bus.writeA8D16(0x01, uyvy ? 21 : 19);
    bus.writeA8D16(0x0A, 0x0111);
    bus.writeA8D16(0xF0, 1);
    bus.writeA8D16(0x15, 1);
    bus.writeA8D16(0x13, uyvy ? 1920 : 1922);
    bus.writeA8D16(0x9B, uyvy ? 0x0200 : 0x1200);
}

// Works for sizes without a table, as the two dimensions go straight to the sensor. No rate
// position is applied here.
void ConfigureOv5642(TimingBus& bus, LONG width, LONG height)
{
    // Output size registers; 0x300A/0x300B hold the chip's identification.
    bus.writeA16D16(0x3808, static_cast<ULONG>(width));
    bus.writeA16D16(0x380A, static_cast<ULONG>(height));
}

// The row's line length goes to the sensor first and is then read back as the base for the rate,
// so the window writes must stay ahead of the read.
void ConfigureMt9m033(TimingBus& bus, LONG width, LONG height)
{
    CameraContext* context = bus.context();
    context->BayerOffset = width;
    bus.writeA16D16(0x3032, 0);
    if (const Mt9m033Row* row = FindFormat<Mt9m033Row>(kMt9m033Windows, width, height)) {
        bus.writeA16D16(0x3004, row->xStart);
        bus.writeA16D16(0x3002, row->yStart);
        bus.writeA16D16(0x3008, row->xEnd);
        bus.writeA16D16(0x3006, row->yEnd);
        bus.writeA16D16(0x300A, row->frameLength);
        bus.writeA16D16(0x300C, row->lineLength);
    }
    // For a listed size this returns the length just written; for another size it is whatever the
    // sensor holds.
    USHORT read = 0;
    // Leaving here also keeps LineLengthBase at its former value.
    if (!bus.readA16D16(0x300C, read))
        return; // a line length of 0 would stall the sensor
    // Widened before scaling, because the product outgrows 16 bits: 1650 × 250 is 412500.
    ULONG lineLength = read;
    const USHORT position = RateStepInGroup(context);
    // Multiplies before dividing so that only the final fraction is lost: 1650 at position 4 gives
    // 206250 / 100 = 2062.
    if (position < std::size(kMt9m033LineScale))
        lineLength = lineLength * kMt9m033LineScale[position].times / kMt9m033LineScale[position].per;
    bus.writeA16D16(0x300C, lineLength);
    // Despite its name this holds the length after scaling: a row value of 1712 at position 3 is
    // stored as 3424.
    context->LineLengthBase = static_cast<int32_t>(lineLength);
}

// --- MT9D111 (model 14) -------------------------------------------------------------

namespace {

// Selects the page that the other 8-bit register addresses refer to.
constexpr USHORT kPageRegister = 0xF0;

// The first argument is the variable's width in bits. A failure is kept by the bus and does not
// stop the sequence.
void WriteVar8(TimingBus& bus, UCHAR driver, UCHAR offset, ULONG value) { bus.writeVariable(8, driver, offset, value); }

void WriteVar16(TimingBus& bus, UCHAR driver, UCHAR offset, ULONG value)
{
    bus.writeVariable(16, driver, offset, value);
}

// Selects the page each time instead of remembering it, because the variable accesses made in
// between set the page too.
void WritePage0Register(TimingBus& bus, USHORT reg, ULONG value)
{
    bus.writeA8D16(kPageRegister, 0);
    bus.writeA8D16(reg, value);
}

// The microcontroller's state words after a context switch.
// One rate step's settings: variables (2, 14) and (2, 23), then a register
// on page 0.
struct Mt9d111RateWrite {
    // WriteRateStep sends the fields in the order they are declared.
    USHORT divider;  // variable (2, 14)
    USHORT readMode; // variable (2, 23)
    USHORT reg;
    USHORT value;
};

struct Mt9d111RatePosition {
    Mt9d111RateWrite first;
    // Sent after first, so its two variable values are the ones that remain. Only position 2 of
    // the narrow UYVY table has one.
    Mt9d111RateWrite second; // reg 0: none
};

using Mt9d111RateTable = std::array<Mt9d111RatePosition, 4>;

// MJPG and UYVY above 800 pixels.
constexpr Mt9d111RateTable kMt9d111RatesWide = { {
    { { 24, 8, 0x06, 2558 }, {} },
    { { 16, 8, 0x06, 1302 }, {} },
    { { 12, 8, 0x06, 675 }, {} },
    { { 8, 8, 0x06, 47 }, {} },
} };

// Runs one step ahead of the wide table: positions 0 to 2 here equal positions 1 to 3 there, and
// position 3 adds a faster step with divider 4.
constexpr Mt9d111RateTable kMt9d111RatesMjpgNarrow = { {
    { { 16, 8, 0x06, 1302 }, {} },
    { { 12, 8, 0x06, 675 }, {} },
    { { 8, 8, 0x06, 47 }, {} },
    { { 4, 4, 0x06, 20 }, {} },
} };

// Uses register 0x08 where the MJPG tables use 0x06; only the second write at position 2 goes to
// 0x06.
constexpr Mt9d111RateTable kMt9d111RatesUyvyNarrow = { {
    { { 16, 8, 0x08, 1903 }, {} },
    { { 12, 8, 0x08, 1275 }, {} },
    { { 8, 8, 0x08, 647 }, { 12, 8, 0x06, 675 } },
    { { 4, 4, 0x08, 20 }, {} },
} };

// Must not be called with reg 0 meaning "none"; the caller checks that for the second write.
void WriteRateStep(TimingBus& bus, const Mt9d111RateWrite& write)
{
    WriteVar8(bus, 2, 14, write.divider);
    WriteVar8(bus, 2, 23, write.readMode);
    WritePage0Register(bus, write.reg, write.value);
}

// Capture context (JPEG output).
void SetCaptureContext(TimingBus& bus, LONG width, LONG height)
{
    // Variable (1, 3) takes 1, then 5, then 2 in the course of this function. The sizes are
    // written between the first and the second of these, so the blocks cannot be reordered freely.
    WriteVar8(bus, 1, 32, 0);
    WriteVar8(bus, 1, 3, 1);
    WaitMilliseconds(300);
    WriteVar16(bus, 7, 114, 513);
    // This limit differs from the 800 used to choose the rate table: 1024 counts as small here,
    // yet takes the wide rates.
    const bool small = width < 1280;
    WritePage0Register(bus, 0x20, small ? 0x8300 : 0x0300);
    WriteVar16(bus, 7, 121, small ? 800 : 1600);
    WriteVar16(bus, 7, 123, small ? 60 : 120);
    // Offsets 53 to 59 hold a range from 0 to the width and from 0 to the height; offsets 7 and 9
    // then take the same size, so both describe the same picture.
    WriteVar16(bus, 7, 53, 0);
    WriteVar16(bus, 7, 55, static_cast<ULONG>(width));
    WriteVar16(bus, 7, 57, 0);
    WriteVar16(bus, 7, 59, static_cast<ULONG>(height));
    WriteVar16(bus, 7, 7, static_cast<ULONG>(width));
    WriteVar16(bus, 7, 9, static_cast<ULONG>(height));
    WriteVar8(bus, 1, 3, 5);
    WriteVar8(bus, 1, 32, 114);
    WriteVar8(bus, 1, 3, 2);
    // Cleared only for this context; SetPreviewContext leaves the count alone.
    bus.context()->HoldOffCount = 0;
    // The call makes its own requests outside the bus, so its result has to be recorded for a
    // failure to reach status().
    bus.record(Mt9d111ReadStatus(bus.context()));
}

// Preview context (YUV output).
void SetPreviewContext(TimingBus& bus, LONG width, LONG height)
{
    // The waits in this function add up to 920 ms, and the caller adds another 100 ms, so a UYVY
    // format change blocks the thread for over a second.
    WriteVar8(bus, 1, 32, 0);
    WriteVar8(bus, 1, 3, 4);
    WaitMilliseconds(400);
    WriteVar16(bus, 7, 114, 545);
    WaitMilliseconds(100);
    // The whole register is replaced without a read. The limit is the one for the rate tables: 800
    // itself still counts as narrow.
    WritePage0Register(bus, 0x21, width > 800 ? 0x0400 : 0x8400);
    WaitMilliseconds(10);
    // Same layout as in the capture context at other offsets: ranges from 0 in 39 to 45, and the
    // size again in 3 and 5.
    WriteVar16(bus, 7, 39, 0);
    WriteVar16(bus, 7, 41, static_cast<ULONG>(width));
    WriteVar16(bus, 7, 43, 0);
    WriteVar16(bus, 7, 45, static_cast<ULONG>(height));
    WriteVar16(bus, 7, 3, static_cast<ULONG>(width));
    WriteVar16(bus, 7, 5, static_cast<ULONG>(height));
    WaitMilliseconds(10);
    WriteVar8(bus, 1, 3, 5);
    WaitMilliseconds(100);
    WriteVar8(bus, 1, 32, 112);
    WaitMilliseconds(100);
    WriteVar8(bus, 1, 3, 1);
    WaitMilliseconds(200);
}

} // namespace

// The compression decides both the context to set up and the rate table. The context goes first,
// then the rate step, then a closing command common to both formats.
void ConfigureMt9d111(TimingBus& bus, LONG width, LONG height)
{
    CameraContext* context = bus.context();
    context->BayerOffset = width;
    const ULONG compression = context->Compression;
    // Never null where it is used below: both formats assign it and any other returns.
    const Mt9d111RateTable* rates = nullptr;
    if (compression == FOURCC_MJPG) {
        SetCaptureContext(bus, width, height);
        rates = width > 800 ? &kMt9d111RatesWide : &kMt9d111RatesMjpgNarrow;
    } else if (compression == FOURCC_UYVY) {
        SetPreviewContext(bus, width, height);
        rates = width > 800 ? &kMt9d111RatesWide : &kMt9d111RatesUyvyNarrow;
    } else {
        return; // the sensor's own RGB path needs nothing per format
    }
    const USHORT position = RateStepInGroup(context);
    // Without a usable position only the rate writes are skipped; the closing command still goes
    // out.
    if (position < rates->size()) {
        const Mt9d111RatePosition& step = (*rates)[position];
        WriteRateStep(bus, step.first);
        if (step.second.reg != 0)
            WriteRateStep(bus, step.second);
    }
    // Replaces the value each context function left in (1, 32), 114 or 112, and then writes the
    // command variable once more.
    WriteVar8(bus, 1, 32, 0);
    WriteVar8(bus, 1, 3, 2);
    WaitMilliseconds(100);
}

// --- OV8810 (model 21) ---------------------------------------------------------------

namespace {

// One step of an OV8810 width row. 0x3020 to 0x302F are 16-bit registers
// written as pairs; the others take one byte.
struct Ov8810Step {
    enum Kind : UCHAR {
        Set,        // reg := value
        // The value is ORed in, so it must stay below 16. With 0x40 read, a value of 5 writes
        // 0x45.
        LowBits,    // low four bits of reg := value (read first)
        FromWidth,  // reg := width + value
        FromHeight, // reg := (height + value) × times
    };
    Kind kind;
    USHORT reg;
    USHORT value;
    // Used by FromHeight alone; the default lets the other kinds leave it out.
    USHORT times = 1;
};

constexpr Ov8810Step set(USHORT reg, USHORT value) { return { Ov8810Step::Set, reg, value }; }
constexpr Ov8810Step lowBits(USHORT reg, USHORT value) { return { Ov8810Step::LowBits, reg, value }; }
constexpr Ov8810Step fromWidth(USHORT reg, USHORT plus) { return { Ov8810Step::FromWidth, reg, plus }; }
// The addition comes before the multiplication: plus 2 and times 4 at height 480 give 482 × 4 =
// 1928.
constexpr Ov8810Step fromHeight(USHORT reg, USHORT plus, USHORT times = 1)
{
    return { Ov8810Step::FromHeight, reg, plus, times };
}

// clang-format off
constexpr Ov8810Step kOv8810Start[] = {
    set(0x3010, 0x28),
    set(0x3024, 0), set(0x3026, 0), set(0x3028, 3294), set(0x302A, 2462), fromWidth(0x302C, 0), fromHeight(0x302E, 0),
    set(0x30F8, 0x40), set(0x3091, 0), set(0x3301, 8), set(0x3318, 0), set(0x3316, 0), set(0x33E5, 0),
    set(0x33E6, 0),
};

// Five registers are set twice, so order decides the outcome: 0x3028, 0x302A, 0x3022 and 0x3020
// end at 3174, 1718, 1730 and 600, and the low bits of 0x30F8 at 5.
constexpr Ov8810Step kOv8810Width640[] = {
    set(0x3028, 2556), fromHeight(0x302A, 2, 4), lowBits(0x30F8, 9), set(0x3022, 1898), fromHeight(0x3020, 12),
    set(0x3024, 976), set(0x3026, 750), set(0x3028, 3174), set(0x302A, 1718), set(0x3318, 1), set(0x3316, 186),
    lowBits(0x30F8, 5), set(0x3022, 1730), set(0x3020, 600),
};
// Does not touch 0x3024 to 0x302A, so the values from kOv8810Start stay in force, 3294 and 2462
// among them.
constexpr Ov8810Step kOv8810Width800[] = {
    set(0x3010, 0x4A), set(0x30F8, 0x46), set(0x3091, 0), set(0x3301, 12), set(0x33E5, 5), set(0x33E6, 0),
    set(0x3318, 0), set(0x3316, 0), set(0x3020, 1244), set(0x3022, 2220),
};
constexpr Ov8810Step kOv8810Width1024[] = {
    set(0x3024, 582), set(0x3028, 3170), set(0x3026, 466), set(0x302A, 2006), set(0x3318, 0), set(0x3316, 244),
    lowBits(0x30F8, 5), set(0x3022, 1928), set(0x3020, 780),
};
// 0x3026 and 0x302A lie 1444 apart here, against 2052 in the general row for width 1280.
constexpr Ov8810Step kOv8810Width1280Height720[] = {
    set(0x3024, 328), set(0x3028, 3170), set(0x3026, 514), set(0x302A, 1958), set(0x3318, 0), set(0x3316, 116),
    lowBits(0x30F8, 5), set(0x3022, 2054), set(0x3020, 734),
};
constexpr Ov8810Step kOv8810Width1280[] = {
    set(0x3024, 326), set(0x3028, 3170), set(0x3026, 210), set(0x302A, 2262), set(0x3318, 0), set(0x3316, 116),
    lowBits(0x30F8, 5), set(0x3022, 2056), set(0x3020, 1038),
};
// Leaves 0x3318 and 0x3316 at the zeros written by kOv8810Start.
constexpr Ov8810Step kOv8810Width1600[] = {
    set(0x3024, 56), set(0x3028, 3254), set(0x3026, 30), set(0x302A, 2434), lowBits(0x30F8, 5),
    set(0x3022, 2224), set(0x3020, 1266),
};
constexpr Ov8810Step kOv8810Width1920[] = {
    set(0x3024, 692), set(0x3028, 3171), set(0x3026, 696), set(0x302A, 1786), set(0x3318, 2), set(0x3316, 48),
    lowBits(0x30F8, 0), set(0x3022, 3184), set(0x3020, 1107),
};
constexpr Ov8810Step kOv8810Width2048[] = {
    set(0x3024, 574), set(0x3028, 3169), set(0x3026, 464), set(0x302A, 2002), set(0x3318, 1), set(0x3316, 238),
    set(0x3020, 1554), set(0x3022, 3228),
};
constexpr Ov8810Step kOv8810Width2592[] = {
    set(0x3010, 0x1B), set(0x3024, 0), set(0x3028, 2592), set(0x3026, 0), set(0x302A, 1944), set(0x3318, 0),
    set(0x3316, 0), set(0x3020, 1962), set(0x3022, 3164),
};
// 0x302A takes the format's height as given, so one row serves different heights at this width.
constexpr Ov8810Step kOv8810Width3264[] = {
    set(0x3010, 0x1B), set(0x3024, 0), set(0x3026, 0), set(0x3028, 3264), fromHeight(0x302A, 0), set(0x3318, 0),
    set(0x3316, 0), set(0x3020, 2464), set(0x3022, 3802),
};
// clang-format on

struct Ov8810Row {
    LONG width;
    LONG height; // 0: any height
    std::span<const Ov8810Step> steps;
};

// The first match wins, so 1280 x 720 must stand before the row for width 1280 at any height, or
// it would never be reached.
constexpr Ov8810Row kOv8810Rows[] = {
    { 640, 0, kOv8810Width640 },
    { 800, 0, kOv8810Width800 },
    { 1024, 0, kOv8810Width1024 },
    { 1280, 720, kOv8810Width1280Height720 },
    { 1280, 0, kOv8810Width1280 },
    { 1600, 0, kOv8810Width1600 },
    { 1920, 0, kOv8810Width1920 },
    { 2048, 0, kOv8810Width2048 },
    { 2592, 0, kOv8810Width2592 },
    { 3264, 0, kOv8810Width3264 },
};

// Any other width: only the frame length, from the width.
constexpr Ov8810Step kOv8810OtherWidth[] = { fromWidth(0x3022, 602) };

// Each width row, and the one for other widths, sets this register. A new row must do so too, or
// the rate scaling would multiply a length that was already scaled.
constexpr USHORT kOv8810FrameLength = 0x3022;
// Frame length multiplier by rate position.
constexpr ULONG kOv8810FrameLengthScale[] = { 8, 4, 2 };

bool IsOv8810PairRegister(USHORT reg) { return reg >= 0x3020 && reg <= 0x302F; }

// The width of the transfer follows from the address, which lets the step tables mix pairs and
// single bytes.
void WriteOv8810(TimingBus& bus, USHORT reg, ULONG value)
{
    if (IsOv8810PairRegister(reg))
        bus.writeA16D16(reg, value);
    else
        bus.writeA16D8(reg, value);
}

void RunOv8810Steps(TimingBus& bus, std::span<const Ov8810Step> steps, LONG width, LONG height)
{
    for (const Ov8810Step& step : steps) {
        switch (step.kind) {
        case Ov8810Step::Set:
            WriteOv8810(bus, step.reg, step.value);
            break;
        case Ov8810Step::LowBits: {
            USHORT current = 0;
            // A failed read drops just this step, as the upper four bits would be unknown; the
            // remaining steps still run.
            if (bus.readA16D8(step.reg, current))
                WriteOv8810(bus, step.reg, (current & 0xF0) | step.value);
            break;
        }
        case Ov8810Step::FromWidth:
            // For a width without a row, such as 1440, this writes 1440 + 602 = 2042 to 0x3022.
            WriteOv8810(bus, step.reg, static_cast<ULONG>(width) + step.value);
            break;
        case Ov8810Step::FromHeight:
            WriteOv8810(bus, step.reg, static_cast<ULONG>(height + step.value) * step.times);
            break;
        }
    }
}

} // namespace

void ConfigureOv8810(TimingBus& bus, LONG width, LONG height)
{
    CameraContext* context = bus.context();
    // The mosaic of this sensor starts one byte early.
    context->BayerOffset = -1;
    // Must run before the width row, which relies on it: the LowBits steps read back the 0x40 it
    // puts in 0x30F8, and some rows leave other registers at these values.
    RunOv8810Steps(bus, kOv8810Start, width, height);

    std::span<const Ov8810Step> steps = kOv8810OtherWidth;
    for (const Ov8810Row& row : kOv8810Rows) {
        if (row.width == width && (row.height == 0 || row.height == height)) {
            steps = row.steps;
            break;
        }
    }
    RunOv8810Steps(bus, steps, width, height);

    // Read only after the row's steps, so that the unscaled length just written is what gets
    // multiplied.
    USHORT frameLength = 0;
    if (!bus.readA16D16(kOv8810FrameLength, frameLength))
        return; // a frame length of 0 would stall the sensor
    ULONG scaled = frameLength;
    const USHORT position = RateStepInGroup(context);
    // At width 1024 the length 1928 becomes 15424 at position 0. Position 3 and beyond keep the
    // row's value.
    if (position < std::size(kOv8810FrameLengthScale))
        scaled *= kOv8810FrameLengthScale[position];
    WriteOv8810(bus, kOv8810FrameLength, scaled);
}

// --- OV2710 (model 27) ----------------------------------------------------------------

namespace {

struct RegisterByte {
    USHORT reg;
    UCHAR value;
};

constexpr RegisterByte kOv2710StartReset[] = { { 0x3103, 0x93 }, { 0x3008, 0x82 } };
// clang-format off
constexpr RegisterByte kOv2710Start[] = {
    { 0x3011, 0x17 }, { 0x3012, 0x02 }, { 0x3010, 0x00 }, { 0x3017, 0x7F }, { 0x3018, 0xFC }, { 0x3706, 0x61 },
    { 0x3712, 0x0C }, { 0x3630, 0x6D }, { 0x3621, 0x04 }, { 0x3604, 0x60 }, { 0x3603, 0xA7 }, { 0x3631, 0x26 },
    { 0x3600, 0x04 }, { 0x3620, 0x37 }, { 0x3623, 0x00 }, { 0x3702, 0x9E }, { 0x3703, 0x5C }, { 0x3704, 0x40 },
    { 0x370D, 0x0F }, { 0x3713, 0x9F }, { 0x3714, 0x4C }, { 0x3710, 0x9E }, { 0x3800, 0x01 }, { 0x3801, 0xC4 },
    { 0x3821, 0x00 }, { 0x3605, 0x05 }, { 0x3606, 0x3F }, { 0x302D, 0x90 }, { 0x370B, 0x40 }, { 0x3716, 0x31 },
    { 0x3707, 0x52 }, { 0x5181, 0x20 }, { 0x518F, 0x00 }, { 0x4301, 0xFF }, { 0x4303, 0x00 }, { 0x3A00, 0x18 },
    { 0x300F, 0x88 },
};
// clang-format on
constexpr RegisterByte kOv2710ModeCommon[] = {
    { 0x3A1A, 0x06 },
    { 0x3A18, 0x00 },
    { 0x382E, 0x0F },
    { 0x381A, 0x1A },
    { 0x401D, 0x02 },
};
// clang-format off
constexpr RegisterByte kOv2710End[] = {
    { 0x350B, 0x10 }, { 0x350A, 0x00 }, { 0x3503, 0x00 }, { 0x3406, 0x00 }, { 0x5001, 0x4F }, { 0x3A0F, 0x40 },
    { 0x3A10, 0x38 }, { 0x3A1B, 0x48 }, { 0x3A1E, 0x30 }, { 0x3A11, 0x90 }, { 0x3A1F, 0x10 }, { 0x5000, 0x00 },
    { 0x578B, 0x00 }, { 0x5781, 0x7F }, { 0x3008, 0x02 },
};
// clang-format on

constexpr RegisterByte kOv2710Other640x480[]
    = { { 0x381C, 0x30 }, { 0x381D, 0x34 }, { 0x381E, 0x03 }, { 0x381F, 0xD6 }, { 0x3810, 0x18 }, { 0x3820, 0x09 },
          { 0x3821, 0x2A }, { 0x3621, 0x84 }, { 0x3818, 0x81 }, { 0x3605, 0x7F }, { 0x3606, 0x08 } };
// Changes 0x3821, which kOv2710Start set to 0, so these lists must follow the start list.
constexpr RegisterByte kOv2710Other800x600[] = { { 0x381C, 0x10 }, { 0x381D, 0xF8 }, { 0x381E, 0x02 }, { 0x381F, 0x5E },
    { 0x3810, 0x00 }, { 0x3820, 0x12 }, { 0x3821, 0x19 } };
constexpr RegisterByte kOv2710Other1280x720[]
    = { { 0x381C, 0x10 }, { 0x381D, 0xBC }, { 0x381E, 0x02 }, { 0x381F, 0xD6 }, { 0x3820, 0x0A }, { 0x3821, 0x29 } };
// Differs from the 1280 x 720 list only in 0x381D to 0x381F.
constexpr RegisterByte kOv2710Other1280x960[]
    = { { 0x381C, 0x10 }, { 0x381D, 0x46 }, { 0x381E, 0x03 }, { 0x381F, 0xCC }, { 0x3820, 0x0A }, { 0x3821, 0x29 } };
constexpr RegisterByte kOv2710Other1440x1080[]
    = { { 0x381C, 0x30 }, { 0x381D, 0x06 }, { 0x381E, 0x04 }, { 0x381F, 0x3E }, { 0x3810, 0x00 }, { 0x3820, 0x08 },
          { 0x3821, 0x2D }, { 0x5680, 0x00 }, { 0x5681, 0x30 }, { 0x5682, 0x00 }, { 0x5683, 0x30 }, { 0x5684, 0x07 },
          { 0x5685, 0x80 }, { 0x5686, 0x04 }, { 0x5687, 0x00 }, { 0x5688, 0x03 }, { 0x5693, 0x00 } };
// The same ten writes end the 1440 x 1080 list. The smaller sizes leave these registers alone.
constexpr RegisterByte kOv2710Other1920x1080[]
    = { { 0x5680, 0x00 }, { 0x5681, 0x30 }, { 0x5682, 0x00 }, { 0x5683, 0x30 }, { 0x5684, 0x07 }, { 0x5685, 0x80 },
          { 0x5686, 0x04 }, { 0x5687, 0x00 }, { 0x5688, 0x03 }, { 0x5693, 0x00 } };

struct Ov2710Mode {
    LONG width;
    LONG height;
    UCHAR aec3A19;
    UCHAR aec3A13;
    // Sent by WritePair to 0x380C, and vts to 0x380E, high byte first.
    USHORT hts;
    USHORT vts;
    std::span<const RegisterByte> other;
    // Set only for 1920 x 1080, where 0x3804 gets 1904 while 0x3808 still gets the full 1920.
    USHORT pictureWidth; // for 0x3804/0x3805; 0: the format's width
    // False only for 640 x 480, whose two zero exposure bytes are therefore never sent.
    bool exposure;
    UCHAR exposure3501;
    UCHAR exposure3502;
};

// The last row also serves every size without a row of its own.
constexpr Ov2710Mode kOv2710Modes[] = {
    // width height 0x3A19 0x3A13 HTS VTS other registers   0x3804 exposure
    { 640, 480, 0x7A, 0x54, 1328, 504, kOv2710Other640x480, 0, false, 0, 0 },
    { 800, 600, 0x7A, 0x54, 1312, 624, kOv2710Other800x600, 0, true, 0x46, 0x20 },
    { 1280, 720, 0x7A, 0x54, 1856, 736, kOv2710Other1280x720, 0, true, 0x2E, 0x00 },
    { 1280, 960, 0x7A, 0x54, 1768, 1118, kOv2710Other1280x960, 0, true, 0x46, 0x20 },
    { 1440, 1080, 0xE0, 0x50, 1896, 1118, kOv2710Other1440x1080, 0, true, 0x46, 0x20 },
    { 1920, 1080, 0xE0, 0x50, 2404, 1118, kOv2710Other1920x1080, 1904, true, 0x46, 0x20 },
};

// Rate writes by position, after 0x3503 := 0x04 (manual exposure).
constexpr RegisterByte kOv2710Rate0[] = { { 0x3011, 0x14 }, { 0x3012, 4 }, { 0x350C, 3 }, { 0x350D, 0x86 } };
// Leaves 0x3011 at the 0x17 from kOv2710Start; only position 0 changes it.
constexpr RegisterByte kOv2710Rate1[] = { { 0x3012, 4 }, { 0x350C, 0 }, { 0x350D, 0xDC } };
constexpr RegisterByte kOv2710Rate2[] = { { 0x3012, 3 }, { 0x350C, 0 }, { 0x350D, 0x2E } };
// Also leaves 0x3012 at the start list's 0x02.
constexpr RegisterByte kOv2710Rate3[] = { { 0x350C, 0 }, { 0x350D, 0x08 } };
constexpr std::span<const RegisterByte> kOv2710Rates[] = { kOv2710Rate0, kOv2710Rate1, kOv2710Rate2, kOv2710Rate3 };

void WriteBytes(TimingBus& bus, std::span<const RegisterByte> writes)
{
    for (const RegisterByte& write : writes)
        bus.writeA16D8(write.reg, write.value);
}

// A 16-bit value into a register pair, high byte first.
void WritePair(TimingBus& bus, USHORT reg, ULONG value)
{
    // 1280 is 0x0500, so 0x05 goes to the first register and 0x00 to the next. The masks drop
    // anything above 16 bits instead of clamping it.
    bus.writeA16D8(reg, (value >> 8) & 0xFF);
    bus.writeA16D8(static_cast<USHORT>(reg + 1), value & 0xFF);
}

} // namespace

// Reprograms the sensor from its start list at each format and waits 200 ms in total. BayerOffset
// keeps the caller's 0.
void ConfigureOv2710(TimingBus& bus, LONG width, LONG height)
{
    WriteBytes(bus, kOv2710StartReset);
    WaitMilliseconds(100);
    WriteBytes(bus, kOv2710Start);

    // A size without a row gets this row's timing and 1904 in 0x3804, but its own width and height
    // in the pairs at 0x3806 to 0x380A.
    const Ov2710Mode* mode = &kOv2710Modes[std::size(kOv2710Modes) - 1];
    for (const Ov2710Mode& row : kOv2710Modes) {
        if (row.width == width && row.height == height) {
            mode = &row;
            break;
        }
    }
    WriteBytes(bus, kOv2710ModeCommon);
    bus.writeA16D8(0x3A19, mode->aec3A19);
    bus.writeA16D8(0x3A13, mode->aec3A13);
    WritePair(bus, 0x3804, mode->pictureWidth != 0 ? mode->pictureWidth : static_cast<ULONG>(width));
    WritePair(bus, 0x3806, static_cast<ULONG>(height));
    WritePair(bus, 0x3808, static_cast<ULONG>(width));
    WritePair(bus, 0x380A, static_cast<ULONG>(height));
    WritePair(bus, 0x380C, mode->hts);
    WritePair(bus, 0x380E, mode->vts);
    // Comes after kOv2710Start on purpose: for 640 x 480 it replaces start values such as 0x3621,
    // 0x3605 and 0x3606.
    WriteBytes(bus, mode->other);
    if (mode->exposure) {
        bus.writeA16D8(0x3501, mode->exposure3501);
        bus.writeA16D8(0x3502, mode->exposure3502);
    }

    WriteBytes(bus, kOv2710End);
    WaitMilliseconds(100);
    // kOv2710End set this register to 0; it gets its working value only after the wait.
    bus.writeA16D8(0x5000, 0x0E);

    // Has to follow kOv2710End, which writes 0 to the same register. It is sent even when no rate
    // position applies.
    bus.writeA16D8(0x3503, 0x04);
    const USHORT position = RateStepInGroup(bus.context());
    if (position < std::size(kOv2710Rates))
        WriteBytes(bus, kOv2710Rates[position]);
}
