/*
 * Sends the register writes that bring a sensor or video decoder into its working state. Small
 * constexpr helpers build tables of steps, kPowerUps ties model numbers to their tables, and
 * assertions check values and request counts at compile time. InitSensorRegisters looks up
 * SensorModel and hands the tables to StepRunner, which carries the last value read, the first
 * failure and the hold on BusGuard from step to step. A table may be followed by a wake-up list,
 * repeated with a fresh runner until the device echoes a given value, and then by a closing list.
 * Rows are sent in the order they are written.
 */
#include "driver/power_up.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <optional>
#include <span>

#include "driver/bridge.h"
#include "driver/mt9d111.h"
#include "driver/sensor_bus.h"

namespace {

// A new operation needs more than its case in runStep. There it counts as a transfer unless it is
// named in the exceptions, requestCount takes it for one request, and valuesFit passes over it
// until it is added.
enum class Op : UCHAR {
    Write,           // reg := value
    WriteRange,      // reg to last := value
    WriteWords,      // reg := each of words, one after the other
    Wait,            // value ms
    Read,            // read reg and keep the value for WriteKept
    ReadOrEnd,       // Read; a failure ends the sequence with its status
    WriteKept,       // reg := (kept AND mask) OR value
    IdentifyAuxChip, // read reg; AuxChipType := 2 when it reads value
    SelectBus,       // bridge register 0 := value
    SelectSlave,     // bridge register 0 := SlaveAddress
    OutputPort,      // PortLatch := value, then the bridge's output port
    Variable8,       // MT9D111 variable (driver, offset) := value
    Variable16,
};

// One row of a table. The operation decides which of the other fields are used, and the builders
// below fill in just those, leaving the rest at their defaults.
struct Step {
    Op op;
    Access access = Access::A8D8;
    USHORT reg = 0;
    USHORT value = 0;
    // Inclusive: the register numbered last is written too.
    USHORT last = 0;
    // The default keeps all bits of the value read, so a WriteKept without a mask can add bits but
    // not clear any.
    USHORT mask = 0xFFFF;
    UCHAR driver = 0;
    UCHAR offset = 0;
    // A view that owns nothing, so the array behind it has to live as long as the table; the one
    // in use is a constant at namespace scope.
    std::span<const USHORT> words {};
};

constexpr Step write(Access access, USHORT reg, USHORT value)
{
    return { .op = Op::Write, .access = access, .reg = reg, .value = value };
}
constexpr Step a8d8(USHORT reg, USHORT value) { return write(Access::A8D8, reg, value); }
constexpr Step a8d16(USHORT reg, USHORT value) { return write(Access::A8D16, reg, value); }
constexpr Step a16d8(USHORT reg, USHORT value) { return write(Access::A16D8, reg, value); }
constexpr Step a16d16(USHORT reg, USHORT value) { return write(Access::A16D16, reg, value); }

// Writes the same value to both ends and everything between them. Registers 0x13 to 0x1D make 11
// writes from one row.
constexpr Step range(Access access, USHORT first, USHORT last, USHORT value)
{
    return { .op = Op::WriteRange, .access = access, .reg = first, .value = value, .last = last };
}
constexpr Step a8d8Range(USHORT first, USHORT last, USHORT value) { return range(Access::A8D8, first, last, value); }

// Sends the values one after the other to a single register, unlike range, which moves on to the
// next register.
constexpr Step words(Access access, USHORT reg, std::span<const USHORT> values)
{
    return { .op = Op::WriteWords, .access = access, .reg = reg, .words = values };
}

constexpr Step waitMs(USHORT ms) { return { .op = Op::Wait, .value = ms }; }

constexpr Step read(Access access, USHORT reg) { return { .op = Op::Read, .access = access, .reg = reg }; }
constexpr Step readOrEnd(Access access, USHORT reg) { return { .op = Op::ReadOrEnd, .access = access, .reg = reg }; }
// The value kept by the last read, with bits set.
constexpr Step setKept(Access access, USHORT reg, USHORT bits)
{
    // A kept 0x10D8 with bits 0x0004 is written as 0x10DC. The kept value itself does not change,
    // so a second write after the same read starts from 0x10D8 again.
    return { .op = Op::WriteKept, .access = access, .reg = reg, .value = bits };
}
// The value kept by the last read, with only the bits of mask kept.
constexpr Step maskKept(Access access, USHORT reg, USHORT mask)
{
    // The value of 0 makes the OR add nothing. A kept 0x0024 with mask 0xFFDF is written as
    // 0x0004.
    return { .op = Op::WriteKept, .access = access, .reg = reg, .value = 0, .mask = mask };
}

// Here value is what the read is compared with; nothing is written to the register.
constexpr Step identifyAuxChip(Access access, USHORT reg, USHORT identification)
{
    return { .op = Op::IdentifyAuxChip, .access = access, .reg = reg, .value = identification };
}

// After this step the following transfers go to the device at address, until selectSlave points
// the bridge back. A list that uses it should therefore end with the sensor selected.
constexpr Step selectBus(USHORT address) { return { .op = Op::SelectBus, .value = address }; }
constexpr Step selectSlave() { return { .op = Op::SelectSlave }; }
constexpr Step outputPort(USHORT value) { return { .op = Op::OutputPort, .value = value }; }

// Variables are addressed by driver and offset, so access and reg stay at their defaults and mean
// nothing for these two operations.
constexpr Step var8(UCHAR driver, UCHAR offset, USHORT value)
{
    return { .op = Op::Variable8, .value = value, .driver = driver, .offset = offset };
}
constexpr Step var16(UCHAR driver, UCHAR offset, USHORT value)
{
    return { .op = Op::Variable16, .value = value, .driver = driver, .offset = offset };
}

// Bus requests a list sends when nothing fails; a variable write counts once.
constexpr size_t requestCount(std::span<const Step> steps)
{
    // Worked out at compile time for the assertions under the tables, which makes a row lost or
    // doubled while editing stop the build.
    size_t count = 0;
    for (const Step& step : steps) {
        switch (step.op) {
        case Op::Wait:
            break;
        case Op::WriteRange:
            // Both ends count: 0x1D - 0x13 + 1 = 11.
            count += step.last - step.reg + 1u;
            break;
        case Op::WriteWords:
            count += step.words.size();
            break;
        default:
            // Reads and the bridge's own writes, such as the bus selection, are counted as well.
            // So is a WriteKept, though it sends nothing when its read has failed.
            ++count;
        }
    }
    return count;
}

// Our own tables never rely on the clamp at the write.
constexpr bool valuesFit(std::span<const Step> steps)
{
    for (const Step& step : steps) {
        const bool writes = step.op == Op::Write || step.op == Op::WriteRange || step.op == Op::WriteWords;
        if (!writes)
            continue;
        // The limit depends on the access of the row, so the same value may fit one row and be
        // refused in another.
        const USHORT max = CodesOf(step.access).dataMax;
        // A range that runs backwards is refused too: runStep would send nothing for it, and the
        // subtraction in requestCount would wrap.
        if (step.value > max || (step.op == Op::WriteRange && step.last < step.reg))
            return false;
        // Empty for Write and WriteRange, so the loop matters for WriteWords alone.
        for (USHORT word : step.words)
            if (word > max)
                return false;
    }
    return true;
}

// --- Model 1: analog video decoder ------------------------------------------

// clang-format off
constexpr Step kVideoDecoder[] = {
    a8d8(0x01, 0x08), a8d8(0x02, 0xC0), a8d8(0x03, 0x33), a8d8(0x04, 0x00), a8d8(0x05, 0x00),
    a8d8(0x06, 0xE9), a8d8(0x07, 0x0D),
    a8d8(0x09, 0x01), a8d8(0x0A, 0x80), a8d8(0x0B, 0x47), a8d8(0x0C, 0x40), a8d8(0x0D, 0x00),
    a8d8(0x0E, 0x01), a8d8(0x0F, 0x2A), a8d8(0x10, 0x08), a8d8(0x11, 0x0C), a8d8(0x12, 0xB9),
    a8d8Range(0x13, 0x1D, 0x00),
    a8d8(0x1E, 0x00),
    a8d8Range(0x20, 0x3F, 0x00),
    a8d8(0x40, 0x02),
    a8d8Range(0x41, 0x55, 0xFF),
    a8d8(0x56, 0xF2), a8d8(0x57, 0xFF), a8d8(0x58, 0x00), a8d8(0x59, 0x54), a8d8(0x5A, 0x07),
    a8d8(0x5B, 0x83),
    a8d8Range(0x5C, 0x5F, 0x00),
    a8d8(0x08, 0x19),
    outputPort(1),
};
// clang-format on
static_assert(requestCount(kVideoDecoder) == 95);

// --- Models 2 to 9: OmniVision sensors --------------------------------------
// Only the opening rows, the rows that tell the models apart and the closing
// rows are fixed; the rest are moderate defaults. The identification
// registers are left alone.

// clang-format off
constexpr Step kOv7620[] = {
    a8d8(0x00, 0x00), a8d8(0x01, 0x80), a8d8(0x02, 0x80), a8d8(0x03, 0x80), a8d8(0x04, 0x00),
    a8d8Range(0x05, 0x08, 0x80),
    a8d8(0x0C, 0x20), a8d8(0x0D, 0x20),
    a8d8(0x10, 0x40), a8d8(0x11, 0x00), a8d8(0x12, 0x24), a8d8(0x13, 0x01), a8d8(0x14, 0x04),
    a8d8(0x15, 0x01), a8d8(0x16, 0x03),
    a8d8(0x17, 0x2F), a8d8(0x18, 0xCF), a8d8(0x19, 0x06), a8d8(0x1A, 0xF5),
    a8d8Range(0x20, 0x27, 0x00),
    a8d8(0x28, 0x20), a8d8(0x29, 0x00), a8d8(0x2A, 0x00), a8d8(0x2B, 0x00), a8d8(0x2D, 0x01),
    a8d8(0x2E, 0x80),
    a8d8(0x60, 0x06), a8d8(0x61, 0xE0), a8d8(0x62, 0x88), a8d8(0x63, 0x10), a8d8(0x64, 0x80),
    a8d8Range(0x65, 0x6F, 0x00),
    a8d8(0x70, 0x80), a8d8(0x71, 0x00),
    a8d8(0x7C, 0x00),
};
// Ranges count in full: 0x05 to 0x08 gives 4, 0x20 to 0x27 gives 8 and 0x65 to 0x6F gives 11,
// which with 32 single writes makes 55.
static_assert(requestCount(kOv7620) == 55);

// Stops being contiguous after 0x1A: from there on only a few registers are set and the others
// keep what the device has in them.
constexpr Step kOv9630[] = {
    a8d8(0x00, 0x00), a8d8(0x01, 0x80), a8d8(0x02, 0x80), a8d8(0x03, 0xF0), a8d8(0x04, 0x06),
    a8d8Range(0x05, 0x08, 0x80),
    a8d8(0x0C, 0x08), a8d8(0x0D, 0x00), a8d8(0x0E, 0x00), a8d8(0x0F, 0x42),
    a8d8(0x10, 0x40), a8d8(0x11, 0x00), a8d8(0x12, 0x14), a8d8(0x13, 0xE7),
    a8d8(0x14, 0x28), a8d8(0x15, 0x00), a8d8(0x16, 0x06),
    a8d8(0x17, 0x1A), a8d8(0x18, 0xBA), a8d8(0x19, 0x01), a8d8(0x1A, 0x81),
    a8d8(0x20, 0x80), a8d8(0x24, 0x70), a8d8(0x25, 0x60), a8d8(0x26, 0xC0),
    a8d8(0x33, 0x00),
    a8d8(0x38, 0x00), a8d8(0x39, 0x00),
};
// 27 single writes and one range of 4. Whoever adds or removes a row has to change this number
// with it.
static_assert(requestCount(kOv9630) == 31);

// The same values as kOv9630 up to register 0x1A. From 0x20 on it fills the gaps which that list
// leaves and goes on to 0x3C, with 0x38 at 0x40 instead of 0x00.
constexpr Step kOv2610[] = {
    a8d8(0x00, 0x00), a8d8(0x01, 0x80), a8d8(0x02, 0x80), a8d8(0x03, 0xF0), a8d8(0x04, 0x06),
    a8d8Range(0x05, 0x08, 0x80),
    a8d8(0x0C, 0x08), a8d8(0x0D, 0x00), a8d8(0x0E, 0x00), a8d8(0x0F, 0x42),
    a8d8(0x10, 0x40), a8d8(0x11, 0x00), a8d8(0x12, 0x14), a8d8(0x13, 0xE7),
    a8d8(0x14, 0x28), a8d8(0x15, 0x00), a8d8(0x16, 0x06),
    a8d8(0x17, 0x1A), a8d8(0x18, 0xBA), a8d8(0x19, 0x01), a8d8(0x1A, 0x81),
    a8d8(0x20, 0x80), a8d8Range(0x21, 0x23, 0x00),
    a8d8(0x24, 0x70), a8d8(0x25, 0x60), a8d8(0x26, 0xC0),
    a8d8Range(0x27, 0x2F, 0x80),
    a8d8Range(0x30, 0x35, 0x00),
    a8d8(0x36, 0x20), a8d8(0x37, 0x00), a8d8(0x38, 0x40), a8d8(0x39, 0x00), a8d8(0x3A, 0x00),
    a8d8(0x3B, 0x00), a8d8(0x3C, 0x1F),
};
static_assert(requestCount(kOv2610) == 53);

// Differs from kOv2610 in register 0x03 and in 0x24 to 0x26, and sets 0x1B and 0x1E as well. Those
// two extra writes are the difference between 53 and 55 requests.
constexpr Step kOv3610[] = {
    a8d8(0x00, 0x00), a8d8(0x01, 0x80), a8d8(0x02, 0x80), a8d8(0x03, 0x4A), a8d8(0x04, 0x06),
    a8d8Range(0x05, 0x08, 0x80),
    a8d8(0x0C, 0x08), a8d8(0x0D, 0x00), a8d8(0x0E, 0x00), a8d8(0x0F, 0x42),
    a8d8(0x10, 0x40), a8d8(0x11, 0x00), a8d8(0x12, 0x14), a8d8(0x13, 0xE7),
    a8d8(0x14, 0x28), a8d8(0x15, 0x00), a8d8(0x16, 0x06),
    a8d8(0x17, 0x1A), a8d8(0x18, 0xBA), a8d8(0x19, 0x01), a8d8(0x1A, 0x81), a8d8(0x1B, 0x00),
    a8d8(0x1E, 0x00),
    a8d8(0x20, 0x80), a8d8Range(0x21, 0x23, 0x00),
    a8d8(0x24, 0x78), a8d8(0x25, 0x68), a8d8(0x26, 0xD4),
    a8d8Range(0x27, 0x2F, 0x80),
    a8d8Range(0x30, 0x35, 0x00),
    a8d8(0x36, 0x20), a8d8(0x37, 0x00), a8d8(0x38, 0x40), a8d8(0x39, 0x00), a8d8(0x3A, 0x00),
    a8d8(0x3B, 0x00), a8d8(0x3C, 0x1F),
};
static_assert(requestCount(kOv3610) == 55);

// Follows kOv3610 with 0x04 at 0x00, adds 0x09, leaves 0x1E out and continues from 0x3D to 0x50.
// The tail is 20 registers, hence 75 requests against 55.
constexpr Step kOv3620[] = {
    a8d8(0x00, 0x00), a8d8(0x01, 0x80), a8d8(0x02, 0x80), a8d8(0x03, 0x4A), a8d8(0x04, 0x00),
    a8d8Range(0x05, 0x08, 0x80),
    a8d8(0x09, 0x00),
    a8d8(0x0C, 0x08), a8d8(0x0D, 0x00), a8d8(0x0E, 0x00), a8d8(0x0F, 0x42),
    a8d8(0x10, 0x40), a8d8(0x11, 0x00), a8d8(0x12, 0x14), a8d8(0x13, 0xE7),
    a8d8(0x14, 0x28), a8d8(0x15, 0x00), a8d8(0x16, 0x06),
    a8d8(0x17, 0x1A), a8d8(0x18, 0xBA), a8d8(0x19, 0x01), a8d8(0x1A, 0x81), a8d8(0x1B, 0x00),
    a8d8(0x20, 0x80), a8d8Range(0x21, 0x23, 0x00),
    a8d8(0x24, 0x78), a8d8(0x25, 0x68), a8d8(0x26, 0xD4),
    a8d8Range(0x27, 0x2F, 0x80),
    a8d8Range(0x30, 0x35, 0x00),
    a8d8(0x36, 0x20), a8d8(0x37, 0x00), a8d8(0x38, 0x40), a8d8(0x39, 0x00), a8d8(0x3A, 0x00),
    a8d8(0x3B, 0x00), a8d8(0x3C, 0x1F),
    a8d8Range(0x3D, 0x44, 0x00),
    a8d8Range(0x45, 0x4C, 0x80),
    a8d8(0x4D, 0x40), a8d8(0x4E, 0x20), a8d8(0x4F, 0x10),
    a8d8(0x50, 0x0F),
};
static_assert(requestCount(kOv3620) == 75);

// Equal to kOv2610 up to register 0x37. It then sets 0x38 to 0x12 and ends there, four registers
// earlier.
constexpr Step kOv9121[] = {
    a8d8(0x00, 0x00), a8d8(0x01, 0x80), a8d8(0x02, 0x80), a8d8(0x03, 0xF0), a8d8(0x04, 0x06),
    a8d8Range(0x05, 0x08, 0x80),
    a8d8(0x0C, 0x08), a8d8(0x0D, 0x00), a8d8(0x0E, 0x00), a8d8(0x0F, 0x42),
    a8d8(0x10, 0x40), a8d8(0x11, 0x00), a8d8(0x12, 0x14), a8d8(0x13, 0xE7),
    a8d8(0x14, 0x28), a8d8(0x15, 0x00), a8d8(0x16, 0x06),
    a8d8(0x17, 0x1A), a8d8(0x18, 0xBA), a8d8(0x19, 0x01), a8d8(0x1A, 0x81),
    a8d8(0x20, 0x80), a8d8Range(0x21, 0x23, 0x00),
    a8d8(0x24, 0x70), a8d8(0x25, 0x60), a8d8(0x26, 0xC0),
    a8d8Range(0x27, 0x2F, 0x80),
    a8d8Range(0x30, 0x35, 0x00),
    a8d8(0x36, 0x20), a8d8(0x37, 0x00), a8d8(0x38, 0x12),
};
static_assert(requestCount(kOv9121) == 49);

// Differs from kOv3620 only in 0x03 and in the range 0x05 to 0x08, which gets 0x40 instead of
// 0x80. A change to the shared rows may be needed in both.
constexpr Step kOv5610[] = {
    a8d8(0x00, 0x00), a8d8(0x01, 0x80), a8d8(0x02, 0x80), a8d8(0x03, 0x4F), a8d8(0x04, 0x00),
    a8d8Range(0x05, 0x08, 0x40),
    a8d8(0x09, 0x00),
    a8d8(0x0C, 0x08), a8d8(0x0D, 0x00), a8d8(0x0E, 0x00), a8d8(0x0F, 0x42),
    a8d8(0x10, 0x40), a8d8(0x11, 0x00), a8d8(0x12, 0x14), a8d8(0x13, 0xE7),
    a8d8(0x14, 0x28), a8d8(0x15, 0x00), a8d8(0x16, 0x06),
    a8d8(0x17, 0x1A), a8d8(0x18, 0xBA), a8d8(0x19, 0x01), a8d8(0x1A, 0x81), a8d8(0x1B, 0x00),
    a8d8(0x20, 0x80), a8d8Range(0x21, 0x23, 0x00),
    a8d8(0x24, 0x78), a8d8(0x25, 0x68), a8d8(0x26, 0xD4),
    a8d8Range(0x27, 0x2F, 0x80),
    a8d8Range(0x30, 0x35, 0x00),
    a8d8(0x36, 0x20), a8d8(0x37, 0x00), a8d8(0x38, 0x40), a8d8(0x39, 0x00), a8d8(0x3A, 0x00),
    a8d8(0x3B, 0x00), a8d8(0x3C, 0x1F),
    a8d8Range(0x3D, 0x44, 0x00),
    a8d8Range(0x45, 0x4C, 0x80),
    a8d8(0x4D, 0x40), a8d8(0x4E, 0x20), a8d8(0x4F, 0x10),
    a8d8(0x50, 0x0F),
};
// clang-format on
static_assert(requestCount(kOv5610) == 75);

// --- Model 10: OV5620 and its auxiliary device --------------------------------

constexpr USHORT kAuxDevice = 0xBC;
// Compared with register 0x0A of the auxiliary device during the wake-up; when it is found,
// AuxChipType becomes 2.
constexpr USHORT kAuxChipIdentification = 0x45;
// Used twice, as the value the wake-up writes to 0x11 and as the one its last read must return.
// Both have to stay the same or the wake-up would never be seen to succeed.
constexpr USHORT kOv5620Echo = 0x42;

// Kept apart from the wake-up list because it is sent once, while that list may be sent up to
// kMaxTries times.
constexpr Step kOv5620Prologue[] = {
    a8d8(0x09, 0x00),
};

// Repeated until the sensor echoes register 0x11.
// clang-format off
constexpr Step kOv5620Wakeup[] = {
    selectBus(kAuxDevice),
    a8d16(0x00, 8), waitMs(10), a8d16(0x00, 12), waitMs(10), a8d16(0x00, 36),
    selectBus(kAuxDevice),
    read(Access::A8D16, 0x00), maskKept(Access::A8D16, 0x00, 0xFFDF), waitMs(10), setKept(Access::A8D16, 0x00, 0x20),
    a8d16(0x07, 0xF0), a8d16(0x08, 0xFF), a8d16(0x09, 0x7F),
    identifyAuxChip(Access::A8D16, 0x0A, kAuxChipIdentification),
    selectSlave(),
    a8d8(0x11, kOv5620Echo), read(Access::A8D8, 0x11),
};

// Register 0x09 is set before the wake-up, and 0x11 by it.
constexpr Step kOv5620[] = {
    a8d8(0x00, 0x00), a8d8(0x01, 0x90), a8d8(0x02, 0x86), a8d8(0x03, 0x42), a8d8(0x04, 0x20),
    a8d8Range(0x05, 0x08, 0x80),
    a8d8(0x0C, 0x08), a8d8(0x0D, 0x00), a8d8(0x0E, 0x00), a8d8(0x0F, 0x42),
    a8d8(0x10, 0x40), a8d8(0x12, 0x00), a8d8(0x13, 0xE7), a8d8(0x14, 0x28), a8d8(0x15, 0x00),
    a8d8(0x16, 0x06),
    a8d8(0x17, 0x1A), a8d8(0x18, 0xBA), a8d8(0x19, 0x01), a8d8(0x1A, 0x81),
    a8d8Range(0x20, 0x27, 0x80),
    a8d8Range(0x28, 0x2F, 0x00),
    a8d8Range(0x30, 0x3F, 0x10),
    a8d8Range(0x40, 0x4F, 0x80),
    a8d8Range(0x50, 0x5F, 0x00),
    a8d8(0x60, 0x00), a8d8(0x61, 0x00), a8d8(0x80, 0x00), a8d8(0x90, 0x00), a8d8(0xC0, 0x00),
    a8d8(0xCA, 0x07), a8d8(0xCB, 0x09),
};
// clang-format on
static_assert(requestCount(kOv5620Prologue) + requestCount(kOv5620Wakeup) + requestCount(kOv5620) == 110);

// --- Models 13 to 26 ------------------------------------------------------------

constexpr Step kMt9t001[] = {
    a8d16(0x0A, 0x8000),
    a8d16(0x49, 0x0000),
};

// MT9D111: register 0xF0 selects the page of the registers that follow.
constexpr USHORT kPageRegister = 0xF0;
// The page stays selected for the rows that follow, so moving a register row past a page row sends
// it to another register of the same number.
constexpr Step page(USHORT number) { return a8d16(kPageRegister, number); }

// clang-format off
constexpr Step kMt9d111[] = {
    page(0), a8d16(0x65, 0xA000),
    page(1), a8d16(0xC3, 0x0501),
    page(0), a8d16(0x0D, 0x0021), a8d16(0x0D, 0x0000),
    waitMs(250),

    page(2), a8d16(0x1E, 0x0080), a8d16(0x1E, 0x0080), a8d16(0x1E, 0x8080), a8d16(0x1E, 0x0200),
    page(0), a8d16(0x2F, 0x0020), a8d16(0x2B, 0x0020),
    page(1), a8d16(0x08, 0x01F8),

    var8(2, 6, 28), var8(7, 68, 132), var16(7, 114, 545),
    waitMs(150),
    var16(7, 116, 258), var8(7, 118, 1), var16(7, 119, 1285), var16(7, 121, 1600), var16(7, 123, 120),
    waitMs(150),
    var8(9, 6, 0), var8(9, 7, 148), var8(9, 12, 148),
    waitMs(150),
    var8(3, 83, 4), var8(2, 14, 8), var8(2, 23, 8), var16(2, 20, 384), var8(2, 22, 128),

    page(0), a8d16(0x06, 0x002F), a8d16(0x08, 0x0014),
    page(0), a8d16(0x20, 0x0303), a8d16(0x67, 0x0501), a8d16(0x66, 0x3403), a8d16(0x65, 0xA000),
    waitMs(200),
    a8d16(0x65, 0x2000),

    var8(1, 3, 5), var8(1, 32, 2),
};

// Register numbers repeat across the two devices: 0x01 to 0x06 and 0x00 after selectBus belong to
// the auxiliary device, not to the sensor. The closing selectSlave brings later transfers back to
// the sensor and lets go of BusGuard.
constexpr Step kMt9p031[] = {
    a8d16(0x0A, 0x8000), a8d16(0x49, 0x0000), a8d16(0x11, 0x1401), a8d16(0x12, 0x0004), a8d16(0x10, 0x0053),
    range(Access::A8D16, 0x2B, 0x2E, 0x0008),
    selectBus(kAuxDevice),
    a8d16(0x01, 0x0030), a8d16(0x02, 0x00F0), a8d16(0x03, 0x00FF), a8d16(0x04, 0x00FF), a8d16(0x05, 0xFFFF),
    a8d16(0x06, 0x0002), a8d16(0x00, 0x0000),
    selectSlave(),
};
// clang-format on
static_assert(requestCount(kMt9p031) == 18);

// Plain writes without a read or a wait. If one of them fails the others are still sent, and the
// first failure is reported.
constexpr Step kPo3130r0[] = {
    a8d8(0x20, 0x44),
    a8d8(0x4D, 0x02),
    a8d8(0x4E, 0x40),
    a8d8(0xD5, 0x00),
};

// clang-format off
constexpr Step kMt9j001[] = {
    readOrEnd(Access::A16D16, 0x301A), setKept(Access::A16D16, 0x301A, 0x0001),
    waitMs(250),

    a16d16(0x301A, 0x90DC), a16d16(0x3EDC, 0xD7E4), a16d16(0x3178, 0), a16d16(0x3178, 0), a16d16(0x0400, 2),
    a16d16(0x306E, 0x9080),
    // PLL
    a16d16(0x0300, 4), a16d16(0x0302, 1), a16d16(0x0304, 1), a16d16(0x0306, 53), a16d16(0x0308, 8),
    a16d16(0x030A, 1),

    a16d16(0x3016, 0x0121), a16d16(0x3016, 0x0121),
    a16d16(0x3004, 112), a16d16(0x3008, 3775), a16d16(0x3002, 8), a16d16(0x3006, 2755),
    a16d16(0x3040, 0x0241), a16d16(0x3040, 0x0241), a16d16(0x3040, 0x0241), a16d16(0x3040, 0x0241),
    a16d16(0x3040, 0x0241), a16d16(0x3040, 0x0241), a16d16(0x3040, 0x0241),
    a16d16(0x3170, 113), a16d16(0x0400, 0), a16d16(0x0404, 16),
    a16d16(0x034C, 3664), a16d16(0x034E, 2748),
    a16d16(0x0342, 3776), a16d16(0x0340, 2892),
    a16d16(0x3010, 72), a16d16(0x020A, 0x3014), a16d16(0x3018, 0), a16d16(0x0202, 706), a16d16(0x30D4, 0xB080),

    a16d16(0x301A, 0x90DE), a16d16(0x301A, 0x10DC),
    // gains
    a16d16(0x305A, 0x1061), a16d16(0x3056, 0x1041), a16d16(0x305C, 0x1041), a16d16(0x3058, 0x1052),
    a16d16(0x0202, 998),

    // PLL again
    a16d16(0x0304, 2), a16d16(0x0306, 32), a16d16(0x0302, 2), a16d16(0x030A, 1), a16d16(0x0300, 2),
    a16d16(0x0308, 8),
    waitMs(250),

    a16d16(0x301A, 0x00DC), a16d16(0x3012, 2048),
};
// clang-format on
static_assert(requestCount(kMt9j001) == 54);

// Uses 8-bit register numbers with 16-bit values, so 1920 fits in one write.
constexpr Step kMt9v125[] = {
    a8d16(0xF0, 1),
    a8d16(0x13, 1920),
    a8d16(0x1D, 0),
};

constexpr Step kOv8810[] = {
    a16d8(0x3071, 0x60),
    a16d8(0x30F8, 0x40),
};

// clang-format off
constexpr Step kOv5642[] = {
    a16d8(0x3017, 0xFF), a16d8(0x3018, 0xFF), a16d8(0x3012, 0x02), a16d8(0x3103, 0x93), a16d8(0x471D, 0x01),
    a16d8(0x3A00, 0x78), a16d8(0x3818, 0xC0), a16d8(0x3621, 0x27), a16d8(0x3800, 0x00), a16d8(0x3801, 0xF0),
};
// clang-format on

constexpr Step kOv5653[] = {
    a16d8(0x3017, 0x7F),
    a16d8(0x3018, 0xFF),
};

// The sensor's sequencer program, written word by word through 0x3086. Only
// the opening and closing words are known; 0x2C2C pads the words between.
// clang-format off
constexpr USHORT kMt9m033SequencerProgram[] = {
    0x0225, 0x5050, 0x2D26, 0x0828, 0x0D17, 0x2C2C, 0x2C2C, 0x2C2C, 0x2C2C, 0x2C2C,
    0x2C2C, 0x2C2C, 0x2C2C, 0x2C2C, 0x2C2C, 0x2C2C, 0x2C2C, 0x2C2C, 0x2C2C, 0x2C2C,
    0x2C2C, 0x2C2C, 0x2C2C, 0x2C2C, 0x2C2C, 0x2C2C, 0x2C2C, 0x2C2C, 0x2C2C, 0x2C2C,
    0x2C2C, 0x2C2C, 0x2C2C, 0x2C2C, 0x2C2C, 0x2C2C, 0x2C2C, 0x2C2C, 0x2C2C, 0x2C2C,
    0x2C2C, 0x2C2C, 0x2C2C, 0x2C2C, 0x2C2C, 0x2C2C, 0x2C2C, 0x2C2C, 0x2C2C, 0x2C2C,
    0x2C2C, 0x2C2C, 0x2C2C, 0x2C2C, 0x2C2C, 0x2C2C, 0x2C2C, 0x2C2C, 0x2C2C, 0x2C2C,
    0x2C2C, 0x2C2C, 0x2C2C, 0x2C2C, 0x2C2C, 0x2C2C, 0x2C2C, 0x2C2C, 0x2C2C, 0x2C2C,
    0x2C2C, 0x2C2C, 0x2C2C, 0x2C2C, 0x2C2C, 0x2C2C, 0x0050, 0x2C2C, 0x2C2C,
};
// Each word is a request of its own, so this number is part of the 129 counted for kMt9m033 below.
static_assert(std::size(kMt9m033SequencerProgram) == 79);

// The waits add up to 150 + 250 + 550 + 550 = 1500 ms, during which the calling thread is held.
// Bit 0x0004 of register 0x301A is set, cleared and later set again, each time from a fresh read,
// because plain writes to the register come in between. The program words go to 0x3086 right after
// 0x3088 is set.
constexpr Step kMt9m033[] = {
    a16d16(0x301A, 0x0001), a16d16(0x301A, 0x10D8),
    waitMs(150),

    a16d16(0x3088, 0x8000), words(Access::A16D16, 0x3086, kMt9m033SequencerProgram),

    a16d16(0x309E, 0),
    // analog settings
    a16d16(0x30E4, 0x6372), a16d16(0x30E2, 0x7253), a16d16(0x30E0, 0x5470), a16d16(0x30E6, 0xC4CC),
    a16d16(0x30E8, 0x8050),
    waitMs(250),

    a16d16(0x3082, 0x0029), a16d16(0x30B0, 0x1300), a16d16(0x30D4, 0xE007),

    read(Access::A16D16, 0x301A), setKept(Access::A16D16, 0x301A, 0x0004),
    waitMs(550),
    read(Access::A16D16, 0x301A), maskKept(Access::A16D16, 0x301A, static_cast<USHORT>(~0x0004)),
    waitMs(550),

    a16d16(0x3044, 0x0400), a16d16(0x3EDA, 0x0F03), a16d16(0x3ED8, 0x01EF), a16d16(0x3058, 0x003F),
    a16d16(0x3012, 0x02A0), a16d16(0x3032, 0),
    // window 1280 x 960
    a16d16(0x3004, 0), a16d16(0x3002, 2), a16d16(0x3008, 1279), a16d16(0x3006, 960), a16d16(0x300A, 990),
    a16d16(0x300C, 1650),
    a16d16(0x301A, 0x10D8), a16d16(0x31D0, 1),
    // PLL
    a16d16(0x302A, 4), a16d16(0x302C, 2), a16d16(0x302E, 4), a16d16(0x3030, 109),

    read(Access::A16D16, 0x301A), setKept(Access::A16D16, 0x301A, 0x0004),
    read(Access::A16D16, 0x3064), setKept(Access::A16D16, 0x3064, 0x0180),

    // automatic exposure
    a16d16(0x3100, 0x001B), a16d16(0x3112, 0x029F), a16d16(0x3114, 0x008C), a16d16(0x3116, 0x02C0),
    a16d16(0x3118, 0x005B), a16d16(0x3102, 0x0384), a16d16(0x3104, 0x1000), a16d16(0x3126, 0x0080),
    a16d16(0x311C, 0x03DD), a16d16(0x311E, 0x0002),

    read(Access::A16D16, 0x301A), setKept(Access::A16D16, 0x301A, 0x0004),
};
// clang-format on
static_assert(requestCount(kMt9m033) == 129);

// Like the entry of model 1, the one for this table also clears FrameDelivered before the first
// write.
constexpr Step kTvp5146[] = {
    a8d8(0x34, 0x11),
    a8d8(0x36, 0xA0),
};

// A device that has not answered after this many tries is dead or absent;
// retrying longer would only hold up initialisation and every stream start.
constexpr int kMaxTries = 10;

// What one model needs: steps first, then retried if there is one, then after. For models with a
// single table the last two are empty spans, and running an empty span sends nothing.
struct PowerUp {
    // Compared with SensorModel by InitSensorRegisters. The first entry with the number is taken,
    // so a second one with the same number would have no effect.
    int model;
    std::span<const Step> steps;
    bool clearsFrameDelivered = false;
    // Then repeated until its last read returns `until`, and `after` once.
    std::span<const Step> retried = {};
    // Held against the value the runner has kept when the list is through, so the deciding read
    // has to be the last read in retried.
    USHORT until = 0;
    // With a retried list this is reached only after the echo has been seen, so the main settings
    // do not go to a device that is still asleep.
    std::span<const Step> after = {};
};

// The spans point into the tables above, which are constants and stay valid for the whole run.
// Numbers that are missing here, 7 for example, get no writes at all and count as success.
constexpr PowerUp kPowerUps[] = {
    { 1, kVideoDecoder, true },
    { 2, kOv7620 },
    { 3, kOv9630 },
    { 4, kOv2610 },
    { 5, kOv3610 },
    { 6, kOv3620 },
    { 8, kOv9121 },
    { 9, kOv5610 },
    { 10, kOv5620Prologue, false, kOv5620Wakeup, kOv5620Echo, kOv5620 },
    { 13, kMt9t001 },
    { 14, kMt9d111 },
    { 15, kMt9p031 },
    { 18, kPo3130r0 },
    { 19, kMt9j001 },
    { 20, kMt9v125 },
    { 21, kOv8810 },
    { 22, kOv5642 },
    { 23, kOv5653 },
    { 24, kMt9m033 },
    { 26, kTvp5146, true },
};

// Goes through the entries of kPowerUps rather than the tables themselves, so a new table is
// checked as soon as it is entered there. All three lists of an entry are covered.
constexpr bool allValuesFit()
{
    for (const PowerUp& p : kPowerUps)
        if (!valuesFit(p.steps) || !valuesFit(p.retried) || !valuesFit(p.after))
            return false;
    return true;
}
static_assert(allValuesFit());

// Runs steps in order and goes on after a failing request, with two
// exceptions: a write of a value read back is skipped when the read failed,
// as it would write a value the device never held; and while the bridge
// could not be moved to another device, the transfers meant for that device
// are skipped, since they would reach the sensor instead.
class StepRunner {
public:
    // BusGuard is attached here but not locked. A list without SelectBus goes through without this
    // lock being taken by the runner.
    explicit StepRunner(CameraContext* context)
        : context_(context)
        , bus_(context->BusGuard, std::defer_lock)
    {
    }

    // False when a step ended the sequence; status() then holds its status.
    bool run(std::span<const Step> steps)
    {
        // A failing request does not stop the loop; the runner only notes it. ReadOrEnd is the one
        // operation that makes runStep return false.
        for (const Step& step : steps)
            if (!runStep(step))
                return false;
        return true;
    }

    // The first failure among all requests of this runner, not the result of the last one.
    NTSTATUS status() const { return result_.status(); }
    // Empty when nothing was read, when the latest read failed or when the latest transfers were
    // skipped. Comparing it with a value is then false, which InitSensorRegisters relies on.
    const std::optional<USHORT>& kept() const { return kept_; }

private:
    bool runStep(const Step& step)
    {
        const Access access = step.access;
        // The four operations named here are carried out even while the other device cannot be
        // reached. SelectSlave has to be among them, or the runner could never get back to sending
        // transfers.
        const bool transfer = step.op != Op::Wait && step.op != Op::SelectBus && step.op != Op::SelectSlave
            && step.op != Op::OutputPort;
        if (transfer && elsewhereUnreachable_) {
            // Dropping the kept value matters for later rows: without it a WriteKept or the echo
            // test could use a value read before the skipped ones.
            kept_.reset();
            return true;
        }
        switch (step.op) {
        case Op::Write:
            writeRegister(access, step.reg, step.value);
            break;
        case Op::WriteRange:
            // Counted in unsigned, as a USHORT counter would wrap to 0 after 0xFFFF and the loop
            // would not end for a range that reaches it.
            for (unsigned reg = step.reg; reg <= step.last; ++reg)
                writeRegister(access, static_cast<USHORT>(reg), step.value);
            break;
        case Op::WriteWords:
            for (USHORT word : step.words)
                writeRegister(access, step.reg, word);
            break;
        case Op::Wait:
            WaitMilliseconds(step.value);
            break;
        case Op::Read:
            readRegister(access, step.reg);
            break;
        case Op::ReadOrEnd: {
            // The status is already noted by readRegister, so ending here leaves it for status().
            // In kMt9j001 this is the opening read, which spares an absent sensor the rest of the
            // list and its waits.
            const NTSTATUS status = readRegister(access, step.reg);
            if (!NT_SUCCESS(status))
                return false;
            break;
        }
        case Op::WriteKept:
            // Bits outside the mask are cleared first and value is added afterwards, so a bit that
            // is in value is set whatever the mask says.
            if (kept_)
                writeRegister(access, step.reg, static_cast<USHORT>((*kept_ & step.mask) | step.value));
            break;
        case Op::IdentifyAuxChip:
            readRegister(access, step.reg);
            // An empty kept value compares unequal, so a failed read leaves AuxChipType as it was.
            // The step does not clear the field either when another value is read.
            if (kept_ == step.value)
                context_->AuxChipType = 2;
            break;
        // The lock is taken before the bridge is moved, so that no other thread's transfer can
        // slip in between. The ownership test is needed because kOv5620Wakeup selects the bus
        // twice, and a unique_lock that is locked while it owns its mutex throws.
        case Op::SelectBus:
            // Held until the bridge addresses SlaveAddress again, so no other
            // transfer reaches the wrong device.
            if (!bus_.owns_lock())
                bus_.lock();
            // Set anew by every selection: a second SelectBus that succeeds lets transfers through
            // again after a first that failed.
            elsewhereUnreachable_ = !NT_SUCCESS(
                result_(WriteBridgeRegister(context_, kBridgeBusAddress, static_cast<USHORT>(step.value & 0xFF))));
            break;
        case Op::SelectSlave:
            // SlaveAddress is loaded when the step runs, not when the table is built, so the
            // constant tables work for whichever address the sensor has.
            result_(WriteBridgeRegister(
                context_, kBridgeBusAddress, static_cast<USHORT>(context_->SlaveAddress.load() & 0xFF)));
            elsewhereUnreachable_ = false;
            if (bus_.owns_lock())
                bus_.unlock();
            break;
        case Op::OutputPort:
            context_->PortLatch = step.value;
            result_(BridgeWrite(context_, BRIDGE_WRITE_OUTPUT_PORT, step.value, BRIDGE_WRITE_OUTPUT_PORT));
            break;
        case Op::Variable8:
            // Variables go through the MT9D111 code rather than writeRegister. The page is changed
            // and put back inside that call, so page rows around a variable row keep their
            // meaning.
            result_(Mt9d111WriteVariable(context_, 8, step.driver, step.offset, step.value));
            break;
        case Op::Variable16:
            result_(Mt9d111WriteVariable(context_, 16, step.driver, step.offset, step.value));
            break;
        }
        return true;
    }

    // A value wider than the register is clamped to it, not cut.
    void writeRegister(Access access, USHORT reg, USHORT value) { result_(WriteSensor(context_, access, reg, value)); }

    // Every read replaces the kept value, including the one done for IdentifyAuxChip. After a
    // failure it is empty, not the value of an earlier read, so a WriteKept cannot write the
    // contents of one register into another.
    NTSTATUS readRegister(Access access, USHORT reg)
    {
        USHORT value = 0;
        const NTSTATUS status = result_(ReadSensor(context_, access, reg, value));
        if (NT_SUCCESS(status))
            kept_ = value;
        else
            kept_.reset();
        return status;
    }

    CameraContext* context_;
    // The mutex is recursive, so this thread can lock it again while a SelectBus holds it. If a
    // list ends before SelectSlave, the destructor of the runner releases it.
    std::unique_lock<std::recursive_mutex> bus_;
    // Collects the status of each request and hands it back, which lets a call be recorded and
    // tested in one expression.
    FirstFailure result_;
    std::optional<USHORT> kept_;
    // Tells runStep to leave transfers out. It starts as false because a new runner assumes that
    // the bridge addresses the sensor.
    bool elsewhereUnreachable_ = false;
};

} // namespace

// Runs the lists for the context's model and returns the first failure that counts. A model
// without an entry is a success, since nothing needs to be sent. The call blocks for the waits in
// the tables.
NTSTATUS InitSensorRegisters(CameraContext* context)
{
    const int model = context->SensorModel;
    const auto* powerUp = std::ranges::find(kPowerUps, model, &PowerUp::model);
    if (powerUp == std::end(kPowerUps))
        return STATUS_SUCCESS;

    // Done before the first request, so the flag is cleared even if the writes that follow fail.
    if (powerUp->clearsFrameDelivered)
        context->FrameDelivered = 0;

    FirstFailure result;
    {
        // The inner scope ends this runner, and with it a lock it may still hold, before the
        // wake-up begins.
        StepRunner runner(context);
        const bool completed = runner.run(powerUp->steps);
        result(runner.status());
        // Only a ReadOrEnd that failed gets here. Other failures are recorded in result, and the
        // remaining lists are still run.
        if (!completed)
            return result.status();
    }

    if (!powerUp->retried.empty()) {
        // Failures of a try that is retried do not count: the retry exists
        // for a device that is not ready yet.
        bool echoed = false;
        NTSTATUS lastTry = STATUS_SUCCESS;
        // A try of kOv5620Wakeup waits three times 10 ms, so a device that does not answer costs
        // at least 300 ms over ten tries.
        for (int attempt = 0; attempt < kMaxTries && !echoed; ++attempt) {
            // A new runner for each try starts without a kept value or a recorded failure, so an
            // echo has to come from this try.
            StepRunner runner(context);
            runner.run(powerUp->retried);
            lastTry = runner.status();
            echoed = runner.kept() == powerUp->until;
        }
        // Recorded before the general error below, because the first failure wins: a failed
        // transfer in the last try is reported as such, and the device error shows when the
        // transfers worked but the echo was wrong. A failure in the opening list still comes
        // before both.
        result(lastTry);
        if (!echoed) {
            result(STATUS_IO_DEVICE_ERROR);
            return result.status();
        }
    }

    // For a model with an empty closing list this adds nothing, and the result of the earlier
    // lists is returned.
    StepRunner runner(context);
    runner.run(powerUp->after);
    result(runner.status());
    return result.status();
}
