// The chips' register files as the driver reaches them through the bridge.

#include <gtest/gtest.h>

#include <vector>

#include "sim/camera/tests/bridge_client.h"

namespace zelcam::sim {
namespace {

using test::BridgeClient;
using test::ReadResult;

// The tests select a chip by its bus address, then write and read its registers with requests
// whose code fixes the widths. Codes 2 and 3 write and read 8-bit registers with 8-bit values, 34
// and 35 use 16-bit values, 50 and 51 use 16-bit register addresses with 8-bit values, and 66 and
// 67 are 16-bit in both. Results are checked by reading back or by looking straight into the
// camera with chipRegister() and mcuVariable(). Later tests cover chips where one register changes
// what others mean, such as a page or an input selector.
struct Write {
    uint8_t request;
    uint16_t reg;
    uint16_t value;
};

TEST(ChipRegisters, ReadsAnswerLowByteFirst)
{
    struct Case {
        unsigned model;
        uint8_t address;
        uint8_t request;
        uint16_t reg;
        uint32_t length;
        std::vector<uint8_t> bytes;
    };
    // On a chip with 8-bit registers, a two-byte read joins two neighbours with the first as the
    // high byte. Register 0x300A holds 0x56 and 0x300B holds 0x42, which makes 0x5642 and arrives
    // as 0x42, 0x56. An 8-bit read request asked for two bytes fills the second with zero instead.
    const Case cases[] = {
        { 13, 0xBA, 35, 0x00, 2, { 0x21, 0x16 } },     // MT9T001 identification 0x1621
        { 22, 0x78, 67, 0x300A, 2, { 0x42, 0x56 } },   // register pair 0x300A, 0x300B
        { 19, 0x20, 67, 0x3000, 2, { 0x01, 0x2C } },
        { 1, 0x4A, 3, 0x00, 1, { 0x11 } },
        { 1, 0x4A, 3, 0x00, 2, { 0x11, 0x00 } },       // the decoder status poll's two-byte form
        { 2, 0x42, 11, 0x00, 1, { 0x42 } },            // bridge register 0
        { 2, 0x42, 11, 0x00, 2, { 0x42, 0x00 } },
        { 13, 0xBA, 35, 0x00, 1, { 0x21 } },           // one byte of a 16-bit answer: the low one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "model " << c.model << " request " << int(c.request) << " reg 0x"
                                          << std::hex << c.reg << " length " << c.length);
        SimCamera camera(c.model);
        BridgeClient bus(camera);
        ASSERT_EQ(bus.select(c.address), STATUS_SUCCESS);
        const ReadResult result = bus.readRaw(c.request, c.reg, c.length);
        ASSERT_EQ(result.status, STATUS_SUCCESS);
        EXPECT_EQ(std::vector<uint8_t>(result.bytes.begin(), result.bytes.begin() + c.length), c.bytes);
        // The lengths are 1 or 2 and the buffer holds four bytes, so this index is always the
        // first byte past the answer.
        EXPECT_EQ(result.bytes[c.length], ReadResult::kUntouched) << "wrote past the asked length";
    }
}

// Requests travel over the bus as bytes, so a request whose widths differ
// from the chip's registers does what the wire makes of it.
TEST(ChipRegisters, WidthsActAsOnTheWire)
{
    struct Case {
        const char* what;
        unsigned model;
        uint8_t address;
        std::vector<Write> writes;
        uint8_t readRequest;
        uint16_t readReg;
        uint32_t readLength;
        // An empty value means that the read itself must fail, which is different from reading 0.
        std::optional<uint16_t> expected;
    };
    // A 16-bit value goes out high byte first and an 8-bit chip stores the bytes in successive
    // registers: 0xABCD written at 0x11 leaves 0xAB there and 0xCD in 0x12. A 16-bit register
    // needs both bytes, so a one-byte write leaves it at 0.
    const Case cases[] = {
        { "8/8 write and read", 2, 0x42, { { 2, 0x11, 0x5A } }, 3, 0x11, 1, 0x5A },
        { "8/8 write sends the value's low byte", 2, 0x42, { { 2, 0x11, 0x1FF } }, 3, 0x11, 1, 0xFF },
        { "8/8 two-byte read is a register pair", 2, 0x42, { { 2, 0x11, 0x12 }, { 2, 0x12, 0x34 } }, 35, 0x11, 2,
            0x1234 },
        { "8/8 two-byte write fills a register pair", 3, 0x60, { { 34, 0x11, 0xABCD } }, 3, 0x12, 1, 0xCD },
        { "8/16 write and read", 13, 0xBA, { { 34, 0x0A, 0x8000 } }, 35, 0x0A, 2, 0x8000 },
        { "8/16 one-byte write is dropped", 13, 0xBA, { { 2, 0x2B, 0x55 } }, 35, 0x2B, 2, 0 },
        { "16/8 write and read", 22, 0x78, { { 50, 0x3808, 0x05 } }, 51, 0x3808, 1, 0x05 },
        { "16/8 two-byte write, high half", 22, 0x78, { { 66, 0x3808, 0x0A20 } }, 51, 0x3808, 1, 0x0A },
        { "16/8 two-byte write, low half", 22, 0x78, { { 66, 0x3808, 0x0A20 } }, 51, 0x3809, 1, 0x20 },
        { "16/8 two-byte read", 22, 0x78, { { 66, 0x3808, 0x0A20 } }, 67, 0x3808, 2, 0x0A20 },
        { "16/8 refuses an 8-bit register address", 22, 0x78, {}, 3, 0x0A, 1, std::nullopt },
        { "16/16 write and read", 24, 0x20, { { 66, 0x301A, 0x10DC } }, 67, 0x301A, 2, 0x10DC },
        { "16/16 8-bit address write lands nowhere", 24, 0x20, { { 34, 0x3058, 0x1234 } }, 67, 0x3058, 2, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimCamera camera(c.model);
        BridgeClient bus(camera);
        ASSERT_EQ(bus.select(c.address), STATUS_SUCCESS);
        // Writes that have no effect must succeed too. The chip acknowledges them, so the driver
        // learns of the loss only by reading the register.
        for (const auto& w : c.writes)
            ASSERT_EQ(bus.write(w.request, w.reg, w.value), STATUS_SUCCESS);
        EXPECT_EQ(bus.read(c.readRequest, c.readReg, c.readLength), c.expected);
    }
}

TEST(ChipRegisters, IdentificationRegistersIgnoreWrites)
{
    struct Case {
        unsigned model;
        uint8_t address;
        Write write;
        uint8_t readRequest;
        uint16_t readReg;
        uint16_t identification;
    };
    // Each row writes something other than the identification, so a write that landed would change
    // the answer. Some rows aim at one byte of the pair: for model 23 a stored 0x00 at 0x300B
    // would turn 0x5653 into 0x5600.
    const Case cases[] = {
        { 21, 0x6C, { 66, 0x300A, 0x01E0 }, 67, 0x300A, 0x8810 },
        { 22, 0x78, { 66, 0x300A, 0x01E0 }, 67, 0x300A, 0x5642 },
        { 23, 0x6D, { 50, 0x300B, 0x00 }, 67, 0x300A, 0x5653 },
        { 27, 0x6C, { 50, 0x300A, 0x00 }, 67, 0x300A, 0x2710 },
        { 19, 0x20, { 66, 0x3000, 0x0000 }, 67, 0x3000, 0x2C01 },
        { 24, 0x20, { 66, 0x3000, 0xFFFF }, 67, 0x3000, 0x2400 },
        { 13, 0xBA, { 34, 0x00, 0x0000 }, 35, 0x00, 0x1621 },
        { 3, 0x60, { 34, 0x0A, 0x0000 }, 35, 0x0A, 0x96C2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "model " << c.model);
        SimCamera camera(c.model);
        BridgeClient bus(camera);
        ASSERT_EQ(bus.select(c.address), STATUS_SUCCESS);
        // The write is acknowledged like any other, so its status does not show that the register
        // is read-only.
        EXPECT_EQ(bus.write(c.write.request, c.write.reg, c.write.value), STATUS_SUCCESS);
        EXPECT_EQ(bus.read(c.readRequest, c.readReg, 2), c.identification);
    }

    // A write that spans a writable neighbour still changes the neighbour.
    SimCamera camera(22);
    BridgeClient bus(camera);
    bus.select(0x78);
    // 0x11 goes to 0x3009 and 0xAA to 0x300A. Protection works per register: the first byte is
    // stored and the second is dropped, leaving 0x56.
    EXPECT_EQ(bus.write(66, 0x3009, 0x11AA), STATUS_SUCCESS);
    EXPECT_EQ(bus.read(51, 0x3009, 1), 0x11);
    EXPECT_EQ(bus.read(51, 0x300A, 1), 0x56);
}

TEST(Mt9d111, IdentificationAnswersOnPage0Only)
{
    SimCamera camera(14);
    BridgeClient bus(camera);
    ASSERT_EQ(bus.select(0xBA), STATUS_SUCCESS);
    EXPECT_EQ(bus.read(35, 0x00, 2), 0x1519);
    // Register 0xF0 selects the page that later requests see. On page 1, register 0 reads as 0
    // with a successful status, so a probe there finds a chip but no identification.
    EXPECT_EQ(bus.write(34, 0xF0, 1), STATUS_SUCCESS);
    EXPECT_EQ(bus.read(35, 0xF0, 2), 1);
    EXPECT_EQ(bus.read(35, 0x00, 2), 0);

    // Each page has its own registers; the page register is on all of them.
    EXPECT_EQ(bus.write(34, 54, 0x0A0B), STATUS_SUCCESS);
    EXPECT_EQ(bus.write(34, 0xF0, 0), STATUS_SUCCESS);
    EXPECT_EQ(bus.read(35, 54, 2), 0);
    EXPECT_EQ(bus.read(35, 0x00, 2), 0x1519);
    // The third argument names the page, so page 1 can be inspected while page 0 is the selected
    // one.
    EXPECT_EQ(camera.chipRegister(0xBA, 54, 1), 0x0A0B);

    // This variant powers up on page 1, so its identification appears only after 0 is written to
    // register 0xF0.
    SimCamera onPage1(14, SimVariant::StartsOnPage1);
    BridgeClient bus1(onPage1);
    bus1.select(0xBA);
    EXPECT_EQ(bus1.read(35, 0x00, 2), 0);
    EXPECT_EQ(bus1.read(35, 0xF0, 2), 1);
    bus1.write(34, 0xF0, 0);
    EXPECT_EQ(bus1.read(35, 0x00, 2), 0x1519);
}

TEST(Mt9d111, VariablesThroughAddressAndDataRegisters)
{
    SimCamera camera(14);
    BridgeClient bus(camera);
    bus.select(0xBA);
    // The order matters: registers 198 and 200 reach the variables only on page 1, and the address
    // must be set before the data is written. Page 0 is restored last because the code after each
    // call expects it.
    auto writeVariable = [&](uint16_t addressWord, uint16_t value) {
        bus.write(34, 0xF0, 1);
        bus.write(34, 198, addressWord);
        bus.write(34, 200, value);
        bus.write(34, 0xF0, 0);
    };
    auto readVariable = [&](uint16_t addressWord) {
        bus.write(34, 0xF0, 1);
        bus.write(34, 198, addressWord);
        // The value has to be fetched before the page is switched back, since register 200 on page
        // 0 is a different register.
        const auto value = bus.read(35, 200, 2);
        bus.write(34, 0xF0, 0);
        return value;
    };

    // In the address word, bit 15 asks for 8 bits, bits 8 to 12 give the driver and the low byte
    // gives the offset: 0xA745 is driver 7, offset 0x45 = 69. Only the low byte of 0x1234 is
    // stored.
    writeVariable(0xA745, 0x1234); // 8-bit, driver 7, offset 69
    EXPECT_EQ(camera.mcuVariable(7, 69), 0x34);
    EXPECT_EQ(readVariable(0xA745), 0x34);

    writeVariable(0x222F, 0x0BCD); // 16-bit, driver 2, offset 47
    EXPECT_EQ(camera.mcuVariable(2, 47), 0x0BCD);
    EXPECT_EQ(readVariable(0x222F), 0x0BCD);
    // 0xA22F is 0x222F with bit 15 set, so it names the same variable at the narrower width.
    EXPECT_EQ(readVariable(0xA22F), 0xCD) << "an 8-bit read sees the low byte";

    EXPECT_EQ(readVariable(0x2772), 0x0001) << "the sequencer's mode word after power-up";
    writeVariable(0x80FF, 0x77); // 8-bit at physical address 0xFF, which the driver calls driver 255
    EXPECT_EQ(camera.mcuVariable(255, 0xFF), 0x77);

    // On page 0, registers 198 and 200 are ordinary registers.
    bus.write(34, 198, 0x2772);
    // The address word 0x2772 names driver 7, offset 0x72 = 114. If page 0 reached the variables,
    // 0x5555 would replace the 1 stored there.
    bus.write(34, 200, 0x5555);
    EXPECT_EQ(camera.mcuVariable(7, 114), 0x0001);
    EXPECT_EQ(camera.chipRegister(0xBA, 200, 0), 0x5555);
    EXPECT_EQ(bus.read(35, 0xF0, 2), 0) << "the variable routine put page 0 back";
}

TEST(VideoDecoder, StatusBit7IsTheLockOfTheSelectedInput)
{
    SimCamera camera(1);
    BridgeClient bus(camera);
    bus.select(0x4A);
    const bool signal[4] = { true, false, false, true };
    for (unsigned input = 0; input < 4; ++input)
        ASSERT_TRUE(camera.setInputSignal(input, signal[input]));

    for (unsigned input = 0; input < 4; ++input) {
        // The low two bits of register 2 select the input and 0x9C has both clear, so input 3 is
        // written as 0x9F.
        SCOPED_TRACE(::testing::Message() << "input " << input);
        // The driver keeps the other bits of register 2 when it switches.
        ASSERT_EQ(bus.write(2, 2, 0x9C | input), STATUS_SUCCESS);
        const ReadResult status = bus.readRaw(3, 31, 2);
        ASSERT_EQ(status.status, STATUS_SUCCESS);
        EXPECT_EQ(status.bytes[0], signal[input] ? 0x80 : 0x00);
        EXPECT_EQ(status.bytes[1], 0x00);
    }

    // Input 3 is still selected after the loop, so removing its signal must clear the lock without
    // another write to register 2.
    camera.setInputSignal(3, false);
    EXPECT_EQ(bus.read(3, 31, 1), 0x00) << "the lock follows the signal";
    // Inputs run from 0 to 3. A number past the end is refused through the result, as is a camera
    // without a decoder.
    EXPECT_FALSE(camera.setInputSignal(4, true));
    EXPECT_FALSE(SimCamera(22).setInputSignal(0, true)) << "no decoder on a sensor camera";
}

// The decoder sends a field every 1/50 s in the 625-line standard and every
// 1/60 s in the 525-line one, two a picture, whatever frame interval the
// camera was given; a sensor camera keeps the interval it was given.
TEST(VideoDecoder, FieldsComeAtTheRateOfTheStandardItWasSetTo)
{
    using std::chrono::microseconds;
    SimCamera camera(1);
    BridgeClient bus(camera);
    bus.select(0x4A);
    camera.setFrameInterval(microseconds(40'000));
    // 0x59 differs from 0x19 in bit 0x40 and gives the 60 Hz field, 1,000,000 / 60 rounded to
    // 16,667 microseconds. The last row goes back to 20,000, so the interval follows the latest
    // write. None of the rows yields the 40,000 that was set.
    const struct {
        uint16_t standard;
        microseconds field;
    } cases[] = { { 0x19, microseconds(20'000) }, { 0x59, microseconds(16'667) }, { 0x00, microseconds(20'000) } };
    for (const auto& c : cases) {
        ASSERT_EQ(bus.write(2, 8, c.standard), STATUS_SUCCESS);
        EXPECT_EQ(camera.frameInterval(), c.field) << "register 8 = " << c.standard;
    }
    SimCamera sensor(22);
    sensor.setFrameInterval(microseconds(40'000));
    EXPECT_EQ(sensor.frameInterval(), microseconds(40'000));
}

} // namespace
} // namespace zelcam::sim
