// The custom property set: the 40-byte request, the preset protocol for
// register and option reads, the options and their hardware, and the
// decoder's input and output.
#include <array>
#include <cstring>
#include <vector>

#include "driver/bridge.h"
#include "driver/capture.h"
#include "driver/convert/select.h"
#include "driver/properties.h"
#include "driver/tests/driver_fixture.h"

using namespace zelcam;

namespace {

// Models without a case, such as 7 and 17 in the last test, get 0. A test that compares sensor
// registers needs its model listed here.
uint16_t slaveAddressOf(int model)
{
    switch (model) {
    case 1:
        return 0x4A;
    case 2:
        return 0x42;
    case 3:
    case 4:
    case 5:
    case 6:
    case 8:
    case 9:
    case 10:
        return 0x60;
    case 14:
    case 15:
        return 0xBA;
    case 21:
    case 27:
        return 0x6C;
    case 22:
        return 0x78;
    case 24:
        return 0x20;
    default:
        return 0;
    }
}

// Keeps each request just as the simulator recorded it, with the real bus address, because most
// checks here are about which chip was addressed.
struct Sent {
    uint8_t request;
    uint16_t value;
    uint16_t index;
    uint32_t length;
    uint8_t busAddress;

    friend bool operator==(const Sent&, const Sent&) = default;
};

std::ostream& operator<<(std::ostream& out, const Sent& s)
{
    return out << "{" << int(s.request) << ", " << s.value << ", " << s.index << ", len " << s.length << ", bus "
               << int(s.busAddress) << "}";
}

// The three payload words of a request. What they mean depends on the id: target, register and
// value for a register access, sub-id, value and extra for an option.
struct Words {
    LONG v0;
    LONG v1;
    LONG v2;
    friend bool operator==(const Words&, const Words&) = default;
};

std::ostream& operator<<(std::ostream& out, const Words& w)
{
    return out << "(" << w.v0 << ", " << w.v1 << ", " << w.v2 << ")";
}

} // namespace

class CustomPropertyTest : public DriverFixture {
protected:
    // Sets the model and address in the context after opening, so the handlers take that model's
    // branches. The bridge is pointed at the same address, since a mismatch would send transfers
    // to another chip than the context names.
    void open(int model)
    {
        ASSERT_TRUE(openModel(model)) << NtStatusName(lastOpenStatus_);
        context()->SensorModel = model;
        context()->SlaveAddress = slaveAddressOf(model);
        ASSERT_EQ(SelectSlaveAddress(context(), slaveAddressOf(model)), STATUS_SUCCESS);
        sim_->clearTrace();
    }

    // Sends the request as a program does: one buffer as property and data.
    NTSTATUS send(ULONG id, ULONG kind, Words words, Words* reply = nullptr, ULONG* actual = nullptr)
    {
        // Starts from zero so that the bytes a test does not set are known.
        CustomPropertyRequest request {};
        request.Set = CustomPropertySet;
        request.Id = id;
        request.Flags = kind;
        request.Value0 = words.v0;
        request.Value1 = words.v1;
        request.Value2 = words.v2;
        ULONG ignored = 0;
        // With one buffer for both roles, a reply overwrites the words of the request in place.
        const NTSTATUS status
            = camera_->deviceProperty(&request, sizeof(request), &request, sizeof(request), actual ? actual : &ignored);
        // Copied whatever the status is. That lets a test check that a failed GET left the
        // caller's words untouched.
        if (reply)
            *reply = { request.Value0, request.Value1, request.Value2 };
        return status;
    }

    // Sends a write of the three words and returns the status without checking it, as many tests
    // expect a refusal.
    NTSTATUS set(ULONG id, Words words) { return send(id, KSPROPERTY_TYPE_SET, words); }

    // For reads that must succeed. It sends zero words, so anything else in the reply came from
    // the driver, and it expects the full 40 bytes to be reported.
    Words get(ULONG id)
    {
        Words reply {};
        ULONG actual = 0;
        EXPECT_EQ(send(id, KSPROPERTY_TYPE_GET, {}, &reply, &actual), STATUS_SUCCESS) << "GET " << id;
        EXPECT_EQ(actual, 40u);
        return reply;
    }

    std::vector<Sent> sent() const
    {
        std::vector<Sent> out;
        for (const auto& r : sim_->trace())
            out.push_back({ r.request, r.value, r.index, r.length, r.busAddress });
        return out;
    }

    // Reads the simulated chip directly, which leaves no request to disturb a trace check. Without
    // an address it uses the context's current one. 0xDEAD stands for a register that does not
    // exist and cannot be mistaken for an 8-bit value.
    uint16_t reg(uint16_t r, uint8_t address = 0) const
    {
        return sim_->chipRegister(address ? address : static_cast<uint8_t>(context()->SlaveAddress.load()), r)
            .value_or(0xDEAD);
    }
};

// --- The request --------------------------------------------------------------------

TEST_F(CustomPropertyTest, GoldenRequestAndReplyBuffers)
{
    open(2);
    // Numbers are little-endian. The layout is 16 bytes of set identifier, the id, the type, three
    // 4-byte words and 4 spare bytes, which makes 40.
    const std::array<uint8_t, 40> setRequest = {
        0x15, 0xD0, 0xE5, 0x89, 0x3B, 0x22, 0x4D, 0x40, 0x8B, 0xD8, 0x01, 0x9A, 0x59, 0x87, 0x5B, 0x7E, // set
        0x07, 0x00, 0x00, 0x00,                                                                         // REQ_ADD
        0x02, 0x00, 0x00, 0x00,                                                                         // SET
        0x0D, 0x00, 0x00, 0x00,                                                                         // sub-id 13
        0x07, 0x00, 0x00, 0x00,                                                                         // value 7
        0x09, 0x00, 0x00, 0x00,                                                                         // extra 9
        0xAA, 0xAA, 0xAA, 0xAA,                                                                         // not used
    };
    CustomPropertyRequest decoded {};
    // Decoding the raw bytes through the structure ties its field offsets to the layout above,
    // independently of the driver call.
    std::memcpy(&decoded, setRequest.data(), sizeof(decoded));
    EXPECT_EQ(decoded.Set, CustomPropertySet);
    EXPECT_EQ(decoded.Id, REQ_ADD);
    EXPECT_EQ(decoded.Value0, 13);

    // Data and property are separate buffers here, unlike in send(). A SET must hand the data back
    // unchanged, including the 0xAA filler at the end.
    std::array<uint8_t, 40> data = setRequest;
    ULONG actual = 0;
    ASSERT_EQ(camera_->deviceProperty(setRequest.data(), 40, data.data(), 40, &actual), STATUS_SUCCESS);
    EXPECT_EQ(actual, 40u);
    EXPECT_EQ(data, setRequest);

    // clang-format off
    const std::array<uint8_t, 40> getRequest = {
        0x15, 0xD0, 0xE5, 0x89, 0x3B, 0x22, 0x4D, 0x40, 0x8B, 0xD8, 0x01, 0x9A, 0x59, 0x87, 0x5B, 0x7E,
        0x07, 0x00, 0x00, 0x00, // REQ_ADD
        0x01, 0x00, 0x00, 0x00, // GET
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, // not read by a GET
        0x55, 0x55, 0x55, 0x55,
    };
    // clang-format on
    const std::array<uint8_t, 40> getReply = {
        0x15, 0xD0, 0xE5, 0x89, 0x3B, 0x22, 0x4D, 0x40, 0x8B, 0xD8, 0x01, 0x9A, 0x59, 0x87, 0x5B, 0x7E, 0x07, 0x00,
        0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x0D, 0x00, 0x00, 0x00, // AddSelector
        0x07, 0x00, 0x00, 0x00,                                     // AddValue
        0x09, 0x00, 0x00, 0x00,                                     // AddExtra
        0x55, 0x55, 0x55, 0x55,                                     // left alone
    };
    // The words start as 0xFF, so the reply's 13, 7 and 9 can come just from what the SET above
    // stored. The spare bytes must stay 0x55.
    data = getRequest;
    ASSERT_EQ(camera_->deviceProperty(getRequest.data(), 40, data.data(), 40, &actual), STATUS_SUCCESS);
    EXPECT_EQ(actual, 40u);
    EXPECT_EQ(data, getReply);
}

TEST_F(CustomPropertyTest, IdsWithoutAHandlerAreNotSupported)
{
    open(2);
    // These three can be written but not read: a preset, a port write and a selector are read back
    // through other ids or not at all.
    for (ULONG id : { REQ_I2C_ADDR, REQ_PORT_D, REQ_ADD_SELECT }) {
        Words reply {};
        EXPECT_EQ(send(id, KSPROPERTY_TYPE_GET, {}, &reply), STATUS_NOT_SUPPORTED) << id;
    }
    for (ULONG id : { REQ_DEVICE_ID, REQ_DEVICE_STATE })
        EXPECT_NE(set(id, {}), STATUS_SUCCESS) << id;
}

TEST_F(CustomPropertyTest, DeviceIdAndState)
{
    open(2);
    // An arbitrary level on the input pins that must turn up in the second word of the device
    // state.
    sim_->setInputPort(0x5A);
    EXPECT_EQ(get(REQ_DEVICE_ID), (Words { 2, 0, 0 }));
    EXPECT_EQ(get(REQ_DEVICE_STATE), (Words { 0x42, 0x5A, 0 }));
    camera_.reset();

    open(14);
    // The pins are set here as well, so the 0 in the reply shows that the port was skipped and not
    // that it happened to read 0.
    sim_->setInputPort(0x5A);
    EXPECT_EQ(get(REQ_DEVICE_STATE), (Words { 0xBA, 0, 0 }));
    EXPECT_TRUE(sim_->trace().empty()) << "model 14 has no input port to read";
}

// --- Register access -------------------------------------------------------------------

TEST_F(CustomPropertyTest, PresetRegisterReadsAndWritesForEveryClass)
{
    struct Case {
        int model;
        uint16_t target;
        uint16_t reg;
        uint16_t value; // in the chip before the read; written after it
        uint8_t readCode;
        uint32_t length;
        uint8_t writeCode;
        uint16_t written; // what the chip holds after the write
    };
    // The low byte of the target is the bus address and the high byte picks the access. A 2 in its
    // upper nibble means a 16-bit register address, a 2 in its lower nibble 16-bit data, while 0,
    // 1 and 3 there mean 8 bits. So 0x02BA uses codes 35 and 34, 0x206C uses 51 and 50, and 0x2220
    // uses 67 and 66. In each row the write code is one less than the read code.
    const Case cases[] = {
        { 2, 0x0042, 0x11, 0x5C, 3, 1, 2, 0x5C },
        { 2, 0x1142, 0x11, 0x5C, 3, 1, 2, 0x5C },
        { 2, 0x3342, 0x11, 0x5C, 3, 1, 2, 0x5C },
        { 15, 0x02BA, 0x20, 0x1234, 35, 2, 34, 0x1234 },
        { 15, 0x12BA, 0x20, 0x1234, 35, 2, 34, 0x1234 },
        { 21, 0x206C, 0x3012, 0xA5, 51, 1, 50, 0xA5 },
        { 21, 0x216C, 0x3012, 0xA5, 51, 1, 50, 0xA5 },
        { 24, 0x2220, 0x3012, 0xBEEF, 67, 2, 66, 0xBEEF },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "target 0x" << std::hex << c.target);
        open(c.model);
        // The preset selects a device other than the one the bridge addresses.
        context()->SlaveAddress = 0x11;
        ASSERT_EQ(SelectSlaveAddress(context(), 0x11), STATUS_SUCCESS);
        const uint8_t address = static_cast<uint8_t>(c.target & 0xFF);
        ASSERT_TRUE(sim_->setChipRegister(address, c.reg, c.value));
        sim_->clearTrace();

        // The preset just stores target and register for later reads.
        ASSERT_EQ(set(REQ_I2C_ADDR, { c.target, c.reg, 0 }), STATUS_SUCCESS);
        EXPECT_TRUE(sim_->trace().empty()) << "the preset alone sends nothing";
        // Read twice because the preset has to outlast a read. A program may poll one register
        // without sending it again.
        for (int repeat = 0; repeat < 2; ++repeat)
            EXPECT_EQ(get(REQ_I2C_REG), (Words { c.target, c.reg, c.value }));
        // Each read is wrapped in two requests 10, one to select the target and one to go back.
        // The last entry is still seen at the target's address.
        const std::vector<Sent> read
            = { { 10, address, 0, 0, 0x11 }, { c.readCode, 0, c.reg, c.length, address }, { 10, 0x11, 0, 0, address } };
        std::vector<Sent> trace = sent();
        // Two reads of three requests each.
        ASSERT_EQ(trace.size(), 6u);
        EXPECT_EQ(std::vector<Sent>(trace.begin(), trace.begin() + 3), read);
        EXPECT_EQ(sim_->bridgeRegister(0), 0x11);

        sim_->clearTrace();
        // Zeroed so that the value found after the write cannot be left over from the preparation.
        ASSERT_TRUE(sim_->setChipRegister(address, c.reg, 0));
        // The write names its own target and register and does not depend on the preset.
        EXPECT_EQ(set(REQ_I2C_REG, { c.target, c.reg, c.value }), STATUS_SUCCESS);
        EXPECT_EQ(sent(),
            (std::vector<Sent> { { 10, address, 0, 0, 0x11 }, { c.writeCode, c.value, c.reg, 0, address },
                { 10, 0x11, 0, 0, address } }));
        EXPECT_EQ(sim_->chipRegister(address, c.reg), c.written);
        EXPECT_EQ(sim_->bridgeRegister(0), 0x11);
        camera_.reset();
    }
}

TEST_F(CustomPropertyTest, RegisterWritesCheckTheirWordsAndClampTheData)
{
    open(22);
    // A 16-bit write to the sensor at 0x78.
    EXPECT_EQ(set(REQ_I2C_REG, { 0x2278, 0x3012, 0x1234 }), STATUS_SUCCESS);
    // Entry 0 is the switch to the target, entry 1 the write. 0x22 in the target asks for both a
    // 16-bit address and 16-bit data.
    EXPECT_EQ(sent()[1], (Sent { 66, 0x1234, 0x3012, 0, 0x78 }));

    sim_->clearTrace();
    // Each word must fit 16 bits and not be negative. The four requests break this in the value,
    // the target, the register and the value again.
    for (Words refused :
        { Words { 0x2278, 0x3012, -1 }, Words { 0x10000, 1, 1 }, Words { 0x78, -1, 1 }, Words { 0x78, 1, 0x10000 } })
        EXPECT_EQ(set(REQ_I2C_REG, refused), STATUS_INVALID_PARAMETER) << refused;
    for (Words refused : { Words { 0x10000, 0, 0 }, Words { 0, -1, 0 } })
        EXPECT_EQ(set(REQ_I2C_ADDR, refused), STATUS_INVALID_PARAMETER) << refused;
    EXPECT_TRUE(sim_->trace().empty());

    // An 8-bit data register gets the widest byte, not the low byte.
    EXPECT_EQ(set(REQ_I2C_REG, { 0x2078, 0x5000, 0x1234 }), STATUS_SUCCESS);
    // The 0x20 in target 0x2078 means a 16-bit address with 8-bit data, so 0x1234 is clamped to
    // 0xFF and not cut to 0x34.
    EXPECT_EQ(sim_->chipRegister(0x78, 0x5000), 0xFF);
}

TEST_F(CustomPropertyTest, AFailedRegisterReadIsReported)
{
    open(2);
    // No preset: register 0 at bus address 0, where no chip answers.
    Words reply { 1, 2, 3 };
    EXPECT_EQ(send(REQ_I2C_REG, KSPROPERTY_TYPE_GET, { 1, 2, 3 }, &reply), STATUS_IO_DEVICE_ERROR);
    EXPECT_EQ(reply, (Words { 1, 2, 3 })) << "the caller's words stay as sent";
    // The switch back is sent even though the read failed. Otherwise the bridge would stay at
    // address 0 and later sensor transfers would go there.
    EXPECT_EQ(sent(), (std::vector<Sent> { { 10, 0, 0, 0, 0x42 }, { 3, 0, 0, 1, 0 }, { 10, 0x42, 0, 0, 0 } }));
    EXPECT_EQ(sim_->bridgeRegister(0), 0x42);
}

// --- Ports ---------------------------------------------------------------------------------

TEST_F(CustomPropertyTest, PortWritesUpdateTheLatchShadow)
{
    // The first word goes to the port control with request 22 and the second to the output pins
    // with request 6, in that order.
    open(2);
    EXPECT_EQ(set(REQ_PORT_D, { 0x1234, 0x5678, 0 }), STATUS_SUCCESS);
    EXPECT_EQ(sent(), (std::vector<Sent> { { 22, 0x1234, 22, 0, 0x42 }, { 6, 0x5678, 6, 0, 0x42 } }));
    EXPECT_EQ(sim_->portControl(), 0x1234);
    EXPECT_EQ(sim_->outputPort(), 0x5678);
    // The latch is the driver's own copy of the output pins. The model 10 analog gain builds its
    // port value from it, so it has to follow the hardware.
    EXPECT_EQ(context()->PortLatch.load(), 0x5678);

    sim_->clearTrace();
    // Both words are checked before either is sent, so a bad second word cannot leave the port
    // half changed.
    EXPECT_EQ(set(REQ_PORT_D, { 0x10000, 1, 0 }), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(set(REQ_PORT_D, { 1, -1, 0 }), STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(sim_->trace().empty());

    // Fails the output write alone. The latch must keep 0x5678, because 0x1111 never reached the
    // pins.
    sim_->failRequestCode(6);
    EXPECT_EQ(set(REQ_PORT_D, { 1, 0x1111, 0 }), STATUS_IO_DEVICE_ERROR);
    EXPECT_EQ(context()->PortLatch.load(), 0x5678);
}

// --- Decoder input and output -----------------------------------------------------------------

TEST_F(CustomPropertyTest, DecoderInputAndOutput)
{
    open(1);
    // The upper nibble 0xF is there to be kept: input 2 turns 0xF1 into 0xF2.
    ASSERT_TRUE(sim_->setChipRegister(0x4A, 2, 0xF1));
    // A new input has to clear this mark, as the check after the SET shows.
    context()->FrameDelivered = 1;
    EXPECT_EQ(set(REQ_VIDEO_INPUT, { 2, 0x1111, 0 }), STATUS_SUCCESS);
    EXPECT_EQ(sim_->chipRegister(0x4A, 2), 0xF2);
    EXPECT_EQ(context()->FrameDelivered.load(), 0);
    EXPECT_EQ(get(REQ_VIDEO_INPUT), (Words { 2, 0x1111, 0 }));

    // A failed read of the input register leaves the register alone.
    sim_->failRequestCode(BRIDGE_READ_A8_D8);
    sim_->clearTrace();
    EXPECT_EQ(set(REQ_VIDEO_INPUT, { 1, 0, 0 }), STATUS_IO_DEVICE_ERROR);
    EXPECT_EQ(sim_->chipRegister(0x4A, 2), 0xF2);
    // One request means the read was tried and no write followed. Writing without the old value
    // would destroy the register's other bits.
    EXPECT_EQ(sent().size(), 1u);
    sim_->clearFaults();
    // Selects the input once more without the fault, so that the reads at the end start from a
    // known stored state.
    EXPECT_EQ(set(REQ_VIDEO_INPUT, { 2, 0x1111, 0 }), STATUS_SUCCESS);

    // The codes are indexed by output number and are not in rising order: output 0 is 32 and
    // output 1 is 16. They go to a separate chip at 0x88, after which the bridge must be back at
    // the decoder, 0x4A.
    const uint16_t codes[] = { 32, 16, 64, 128 };
    for (LONG output = 0; output < 4; ++output) {
        EXPECT_EQ(set(REQ_VIDEO_OUTPUT, { output, 0, 0 }), STATUS_SUCCESS);
        EXPECT_EQ(sim_->chipRegister(0x88, 0), codes[output]);
        EXPECT_EQ(sim_->bridgeRegister(0), 0x4A);
        EXPECT_EQ(get(REQ_VIDEO_OUTPUT), (Words { output, 0, 0 }));
    }

    sim_->clearTrace();
    for (LONG refused : { 4, -1 }) {
        // The second word 7 comes with a refused input and must not be stored either. The GET
        // below still returns 0x1111.
        EXPECT_EQ(set(REQ_VIDEO_INPUT, { refused, 7, 0 }), STATUS_INVALID_PARAMETER);
        EXPECT_EQ(set(REQ_VIDEO_OUTPUT, { refused, 0, 0 }), STATUS_INVALID_PARAMETER);
    }
    EXPECT_TRUE(sim_->trace().empty());
    EXPECT_EQ(get(REQ_VIDEO_INPUT), (Words { 2, 0x1111, 0 }));
    EXPECT_EQ(get(REQ_VIDEO_OUTPUT), (Words { 3, 0, 0 }));
    camera_.reset();

    // Model 3 has no handling for either id and refuses even the valid value 0.
    open(3);
    EXPECT_EQ(set(REQ_VIDEO_INPUT, { 0, 0, 0 }), STATUS_NOT_SUPPORTED);
    EXPECT_EQ(set(REQ_VIDEO_OUTPUT, { 0, 0, 0 }), STATUS_NOT_SUPPORTED);
}

// --- Options ------------------------------------------------------------------------------------

TEST_F(CustomPropertyTest, OptionsAreStoredAndReadBackThroughTheSelector)
{
    open(2);
    struct Step {
        ULONG id;
        Words words;
        NTSTATUS status;
        Words reply; // GET REQ_ADD afterwards
    };
    // The steps build on each other, so their order matters: a refused step must still show the
    // reply of the last accepted one. REQ_ADD stores a value and also selects it for reading.
    // Sub-id 13 keeps the full extra 0x12345 with REQ_ADD, while REQ_ADD_SELECT cuts it to 0x2345.
    // The analog gain keeps 16 bits of each word, so 0x10007 reads back as 7. Options without an
    // extra word return 0 in its place.
    const Step steps[] = {
        { REQ_ADD, { 13, 7, 9 }, STATUS_SUCCESS, { 13, 7, 9 } },
        { REQ_ADD, { 13, 7, 0x12345 }, STATUS_SUCCESS, { 13, 7, 0x12345 } },
        { REQ_ADD_SELECT, { 13, 7, 0x12345 }, STATUS_SUCCESS, { 13, 7, 0x2345 } },
        { REQ_ADD_SELECT, { 3, 256, 0 }, STATUS_INVALID_PARAMETER, { 13, 7, 0x2345 } },
        { REQ_ADD_SELECT, { -1, 0, 0 }, STATUS_INVALID_PARAMETER, { 13, 7, 0x2345 } },
        { REQ_ADD, { 256, 1, 1 }, STATUS_INVALID_PARAMETER, { 13, 7, 0x2345 } },
        { REQ_ADD, { -1, 1, 1 }, STATUS_INVALID_PARAMETER, { 13, 7, 0x2345 } },
        { REQ_ADD, { REQADD_INTERPOLATION, 1, 5 }, STATUS_SUCCESS, { 1, 1, 0 } },
        { REQ_ADD, { REQADD_CANCELFRAME, 3, 5 }, STATUS_SUCCESS, { 10, 3, 0 } },
        { REQ_ADD, { REQADD_AGAIN, 0x10007, 0x20009 }, STATUS_SUCCESS, { 3, 7, 9 } },
        { REQ_ADD, { REQADD_JPEGQUALITY, 70, 0 }, STATUS_SUCCESS, { 8, 70, 0 } },
        { REQ_ADD, { REQADD_MIRROR, 1, 0 }, STATUS_SUCCESS, { 11, 1, 0 } },
        { REQ_ADD, { REQADD_SNAPSHOT, 1, 0 }, STATUS_SUCCESS, { 4, 1, 0 } },
        { REQ_ADD, { REQADD_SLAVEMODE, 2, 0 }, STATUS_SUCCESS, { 5, 2, 0 } },
        { REQ_ADD, { REQADD_NOISE, 5, 0 }, STATUS_SUCCESS, { 2, 5, 0 } },
        // Selecting an option reads its field, not the words of the select.
        { REQ_ADD_SELECT, { REQADD_CANCELFRAME, 0, 0 }, STATUS_SUCCESS, { 10, 3, 0 } },
        { REQ_ADD_SELECT, { REQADD_AGAIN, 0, 0 }, STATUS_SUCCESS, { 3, 7, 9 } },
        { REQ_ADD_SELECT, { REQADD_INTERPOLATION, 0, 0 }, STATUS_SUCCESS, { 1, 1, 0 } },
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "id " << s.id << " " << s.words);
        // The marker has to disappear on each step, refused ones included, because the converter
        // is chosen again each time.
        context()->ConverterIndex = 999;
        EXPECT_EQ(set(s.id, s.words), s.status);
        EXPECT_EQ(context()->ConverterIndex.load(), SelectConverter(context()));
        EXPECT_EQ(get(REQ_ADD), s.reply);
    }
}

TEST_F(CustomPropertyTest, NoiseReductionOnModel10ReadsBackThroughTheSelector)
{
    open(10);
    struct Case {
        LONG value;
        uint16_t reg99;
    };
    // 0 switches the register to 0. Small values are written with 64 added, 5 as 69 and 31 as 95,
    // but 32 gives 104 and so no longer follows that sum. 200 ends at the register's maximum, 255.
    // The 5 comes last because the read below expects it.
    for (const Case& c : { Case { 0, 0 }, Case { 31, 95 }, Case { 32, 104 }, Case { 200, 255 }, Case { 5, 69 } }) {
        EXPECT_EQ(set(REQ_ADD, { REQADD_NOISE, c.value, 0 }), STATUS_SUCCESS);
        EXPECT_EQ(reg(99), c.reg99) << "noise " << c.value;
    }
    EXPECT_EQ(set(REQ_ADD_SELECT, { 2, 0, 0 }), STATUS_SUCCESS);
    // The reply is the stored setting 5, not the coded register value 69.
    EXPECT_EQ(get(REQ_ADD), (Words { 2, 5, 0 }));
}

// One option write with the sensor registers before and after it. Register numbers and values are
// 16 bits wide so that one table serves chips of both widths.
struct OptionCase {
    const char* name;
    int model;
    Words words;
    std::vector<std::pair<uint16_t, uint16_t>> before; // (register, value) at the slave address
    std::vector<std::pair<uint16_t, uint16_t>> after;
    // With a code here the option must report the device error, and the after list repeats the
    // before list.
    uint8_t failingRead = 0; // a read request code that fails
};

TEST_F(CustomPropertyTest, OptionsProgramTheirModelsRegisters)
{
    // Starting values of all ones or all zeros show that no other bits change. Model 24 puts the
    // extra word into bits 4 and 5 of 0x30B0: 2 turns 0xFFCF into 0xFFEF, and 0x12 is limited to
    // 3, giving 0x30, where masking would give 0x20. On model 9, register 58 gains one bit when
    // switched on but loses two when switched off, 0xFF to 0xF3. The mirror bit of model 21 is
    // inverted: on clears 0x40.
    const OptionCase cases[] = {
        { "analog gain on, model 3", 3, { 3, 1, 0 }, { { 56, 0x01 } }, { { 56, 0x81 } } },
        { "analog gain 2 is off, model 8", 8, { 3, 2, 0 }, { { 56, 0xFF } }, { { 56, 0x7F } } },
        { "analog gain on, model 6", 6, { 3, 1, 0 }, {}, { { 69, 192 } } },
        { "analog gain off, model 6", 6, { 3, 0, 0 }, { { 69, 192 } }, { { 69, 0 } } },
        { "analog gain on, model 9", 9, { 3, 1, 0 }, { { 12, 0 }, { 56, 0 }, { 58, 0 } },
            { { 12, 0x30 }, { 56, 0x80 }, { 58, 0x08 } } },
        { "analog gain off, model 9", 9, { 3, 0, 0 }, { { 12, 0xFF }, { 56, 0xFF }, { 58, 0xFF } },
            { { 12, 0xCF }, { 56, 0x7F }, { 58, 0xF3 } } },
        { "analog gain, model 24", 24, { 3, 1, 2 }, { { 0x30B0, 0xFFCF }, { 0x3EE4, 0x0000 } },
            { { 0x30B0, 0xFFEF }, { 0x3EE4, 0x0100 } } },
        { "analog gain field clamped, model 24", 24, { 3, 1, 0x12 }, { { 0x30B0, 0x0000 } }, { { 0x30B0, 0x0030 } } },
        { "analog gain off, model 24", 24, { 3, 0, 0 }, { { 0x30B0, 0xFFFF }, { 0x3EE4, 0xFFFF } },
            { { 0x30B0, 0xFFCF }, { 0x3EE4, 0xFEFF } } },
        { "snapshot, model 4", 4, { 4, 1, 0 }, { { 12, 0x10 } }, { { 12, 0x11 } } },
        { "snapshot off, model 10", 10, { 4, 0, 0 }, { { 12, 0xFF } }, { { 12, 0xFE } } },
        { "slave mode, model 5", 5, { 5, 1, 0 }, { { 18, 0x00 } }, { { 18, 0x08 } } },
        { "snapshot has no register on model 2", 2, { 4, 1, 0 }, { { 12, 0x00 } }, { { 12, 0x00 } } },
        { "mirror, model 10", 10, { 11, 1, 0 }, { { 4, 0x01 } }, { { 4, 0x81 } } },
        { "mirror on, model 21", 21, { 11, 1, 0 }, { { 0x30F8, 0xFF } }, { { 0x30F8, 0xBF } } },
        { "mirror off, model 21", 21, { 11, 0, 0 }, { { 0x30F8, 0x00 } }, { { 0x30F8, 0x40 } } },
        { "mirror, model 24", 24, { 11, 1, 0 }, { { 0x3040, 0x0001 } }, { { 0x3040, 0x4001 } } },
        { "mirror, model 27", 27, { 11, 1, 0 }, { { 0x3818, 0x00 }, { 0x3621, 0x00 } },
            { { 0x3818, 0x40 }, { 0x3621, 0x10 } } },
        // A register whose read failed keeps its bits: nothing is written back.
        { "analog gain on, read fails, model 3", 3, { 3, 1, 0 }, { { 56, 0x01 } }, { { 56, 0x01 } }, 3 },
        { "analog gain on, read fails, model 9", 9, { 3, 1, 0 }, { { 12, 0x45 }, { 56, 0x02 }, { 58, 0x04 } },
            { { 12, 0x45 }, { 56, 0x02 }, { 58, 0x04 } }, 3 },
        { "mirror, read fails, model 10", 10, { 11, 1, 0 }, { { 4, 0x5A } }, { { 4, 0x5A } }, 3 },
        { "snapshot, read fails, model 4", 4, { 4, 1, 0 }, { { 12, 0x10 } }, { { 12, 0x10 } }, 3 },
        { "mirror, read fails, model 24", 24, { 11, 1, 0 }, { { 0x3040, 0x0001 } }, { { 0x3040, 0x0001 } }, 67 },
        { "mirror, read fails, model 21", 21, { 11, 1, 0 }, { { 0x30F8, 0xFF } }, { { 0x30F8, 0xFF } }, 51 },
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.model);
        const uint8_t slave = static_cast<uint8_t>(slaveAddressOf(c.model));
        for (auto [r, v] : c.before)
            ASSERT_TRUE(sim_->setChipRegister(slave, r, v));
        // Set after the registers are prepared, so the fault meets just the option's own reads.
        if (c.failingRead)
            sim_->failRequestCode(c.failingRead);
        EXPECT_EQ(set(REQ_ADD, c.words), c.failingRead ? STATUS_IO_DEVICE_ERROR : STATUS_SUCCESS);
        for (auto [r, v] : c.after)
            EXPECT_EQ(reg(r), v) << "register 0x" << std::hex << r;
        if (c.failingRead) {
            // A write request has the code of its read minus one, 3 and 2 or 67 and 66. Comparing
            // registers alone would miss a write-back that happened to carry the old value.
            for (const Sent& s : sent())
                EXPECT_NE(s.request, c.failingRead - 1) << "a write-back after the failed read: " << s;
        }
        // Whatever the option did, and also after a failed read, later transfers must find the
        // bridge at the sensor.
        EXPECT_EQ(sim_->bridgeRegister(0), slave);
        camera_.reset();
    }
}

TEST_F(CustomPropertyTest, Model14NoiseGoesToPageOne)
{
    open(14);
    // The last argument is the page. The high byte 0x12 has to survive, since the noise value 0x34
    // replaces the low byte alone.
    ASSERT_TRUE(sim_->setChipRegister(0xBA, 54, 0x1200, 1));
    EXPECT_EQ(set(REQ_ADD, { REQADD_NOISE, 0x34, 0 }), STATUS_SUCCESS);
    EXPECT_EQ(sim_->chipRegister(0xBA, 54, 1), 0x1234);
    // Writing 1 to register 240 switches the page and has to come first, or register 54 of another
    // page would be changed.
    EXPECT_EQ(sent()[0], (Sent { 34, 1, 240, 0, 0xBA }));
}

TEST_F(CustomPropertyTest, Mirror21MovesTheMosaic)
{
    // Mirroring reverses the columns, so the first pixel of a line has another colour. The
    // converter's starting offset must change with it, 0 when mirrored and 1 when not, or the
    // colours would be exchanged.
    open(21);
    EXPECT_EQ(set(REQ_ADD, { REQADD_MIRROR, 1, 0 }), STATUS_SUCCESS);
    EXPECT_EQ(context()->BayerOffset.load(), 0);
    EXPECT_EQ(set(REQ_ADD, { REQADD_MIRROR, 0, 0 }), STATUS_SUCCESS);
    EXPECT_EQ(context()->BayerOffset.load(), 1);
}

TEST_F(CustomPropertyTest, Model10AnalogGainUsesTheAuxiliaryChipWhenPresent)
{
    open(10);
    // Takes the branch for a fitted auxiliary chip. Register 6 starts as 0x8000, so the expected
    // 0x8004 shows that just bit 2 was added.
    context()->AuxChipType = 2;
    ASSERT_TRUE(sim_->setChipRegister(0xBC, 6, 0x8000));
    EXPECT_EQ(set(REQ_ADD, { REQADD_AGAIN, 1, 0 }), STATUS_SUCCESS);
    EXPECT_EQ(sim_->chipRegister(0xBC, 6), 0x8004);
    EXPECT_EQ(sent(),
        (std::vector<Sent> {
            { 10, 0xBC, 0, 0, 0x60 }, { 35, 0, 6, 2, 0xBC }, { 34, 0x8004, 6, 0, 0xBC }, { 10, 0x60, 0, 0, 0xBC } }));

    // The bridge could not be pointed at the auxiliary chip: the transfers
    // would reach register 6 of the sensor itself, so none are sent.
    sim_->clearTrace();
    ASSERT_TRUE(sim_->setChipRegister(0x60, 6, 0x5A));
    // Fails the bridge register write, request 10, with which the address is switched.
    sim_->failRequestCode(BRIDGE_WRITE_REGISTER);
    EXPECT_EQ(set(REQ_ADD, { REQADD_AGAIN, 0, 0 }), STATUS_IO_DEVICE_ERROR);
    // The second entry is seen at 0x60 because the first switch never took effect. The return is
    // sent all the same.
    EXPECT_EQ(sent(), (std::vector<Sent> { { 10, 0xBC, 0, 0, 0x60 }, { 10, 0x60, 0, 0, 0x60 } }));
    EXPECT_EQ(sim_->chipRegister(0x60, 6), 0x5A);
    EXPECT_EQ(sim_->chipRegister(0xBC, 6), 0x8004);
    sim_->clearFaults();

    sim_->clearTrace();
    // Without the chip, the gain is switched by an output pin. The latch 0x01 with 0x08 added
    // gives the 0x09 sent by request 6, and switching off leads back to 0x01, so the other pin is
    // never disturbed.
    context()->AuxChipType = 0;
    context()->PortLatch = 0x01;
    EXPECT_EQ(set(REQ_ADD, { REQADD_AGAIN, 1, 0 }), STATUS_SUCCESS);
    EXPECT_EQ(sent(), (std::vector<Sent> { { 6, 0x09, 6, 0, 0x60 } }));
    EXPECT_EQ(set(REQ_ADD, { REQADD_AGAIN, 0, 0 }), STATUS_SUCCESS);
    EXPECT_EQ(context()->PortLatch.load(), 0x01);
}

TEST_F(CustomPropertyTest, ReinitialisingDuringCaptureRestartsTheVideo)
{
    open(2);
    struct Case {
        USHORT controlWord;
        bool restarted;
    };
    for (const Case& c : { Case { kControlStreaming, true }, Case { kControlConfigured, false } }) {
        // Puts the bridge into the state being tested: capture running, or configured but not
        // running.
        ASSERT_EQ(WriteBridgeRegister(context(), kBridgeControl, c.controlWord), STATUS_SUCCESS);
        // Taken after the write above, so that write does not count as a restart.
        const size_t before = sim_->controlWordHistory().size();
        sim_->clearTrace();
        EXPECT_EQ(set(REQ_ADD, { REQADD_INIT, 0, 0 }), STATUS_SUCCESS);
        const std::vector<uint8_t> history = sim_->controlWordHistory();
        // Both conditions are needed. In the streaming case the last entry is already the
        // streaming word before the call, so the history must also have grown.
        const bool restarted = history.size() > before && history.back() == kControlStreaming;
        EXPECT_EQ(restarted, c.restarted) << "control word " << c.controlWord;
        // The control word is read before detection resets the bridge.
        ASSERT_FALSE(sent().empty());
        // Read any later, the control word would no longer tell whether capture was running.
        EXPECT_EQ(sent().front().request, BRIDGE_READ_REGISTER);
        EXPECT_EQ(sent().front().index, kBridgeControl);
    }
}

// Re-initialising runs the timing for the negotiated format. The analog
// front ends' raw geometry differs from the format, and feeding it back
// moved the window a little on every call while the raw length stayed.
TEST_F(CustomPropertyTest, ReinitialisingKeepsTheNegotiatedGeometry)
{
    for (int model : { 7, 17 }) {
        SCOPED_TRACE(testing::Message() << "model " << model);
        open(model);
        // The first format of the first stream is enough, as the test needs just some format the
        // driver itself offers.
        const auto* range = reinterpret_cast<const KS_DATARANGE_VIDEO*>(camera_->streams().at(0).formats.at(0));
        KS_DATAFORMAT_VIDEOINFOHEADER format {};
        // Turns the offered range into a concrete format, as happens when a capture program
        // connects.
        ASSERT_EQ(
            camera_->dataIntersection(0, range, sizeof(*range), &format, sizeof(format), nullptr), STATUS_SUCCESS);
        ULONG rawLength = 0;
        // Sets up the geometry for the format and returns the raw frame length that each later
        // call is compared with.
        ASSERT_EQ(CamAllocateBandwidth(nullptr, context(), &rawLength, &format), STATUS_SUCCESS);
        const uint32_t width = context()->FrameWidth;
        const uint32_t height = context()->FrameHeight;
        // Against a width of 0 the comparisons below would prove nothing.
        ASSERT_NE(width, 0u);
        // Repeated because a shift that is small after one call adds up over several.
        for (int call = 1; call <= 3; ++call) {
            EXPECT_EQ(set(REQ_ADD, { REQADD_INIT, 0, 0 }), STATUS_SUCCESS);
            EXPECT_EQ(context()->FrameWidth.load(), width) << "call " << call;
            EXPECT_EQ(context()->FrameHeight.load(), height) << "call " << call;
            // The raw length was fixed when bandwidth was allocated. If the geometry moved away
            // from it, frames would no longer match the length the stream was set up with.
            EXPECT_EQ(RawFrameLength(context(), format.VideoInfoHeader.bmiHeader.biWidth,
                          format.VideoInfoHeader.bmiHeader.biHeight),
                rawLength);
        }
        camera_.reset();
    }
}
