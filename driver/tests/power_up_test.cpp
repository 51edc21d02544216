// The power-up register sequences, run on the simulated cameras.
#include "driver/bridge.h"
#include "driver/power_up.h"
#include "driver/tests/driver_fixture.h"

#include <algorithm>
#include <optional>
#include <ostream>

using zelcam::sim::RequestRecord;
using zelcam::sim::SimVariant;

namespace {

// One request as it reached the bridge; a read has value 0.
struct Req {
    // In the expected lists below, 2, 34, 50 and 66 write a sensor register, 3, 35 and 67 read
    // one, 10 selects the bus address and 6 drives the output port.
    uint8_t request;
    uint16_t value;
    uint16_t index;
    // The address that was selected when the request went out. A request 10 therefore still
    // carries the old address, and its new one shows first on the request after it.
    uint8_t busAddress;

    // Compares all four fields, so a right value sent to the wrong device still fails. The
    // std::ranges::count calls below depend on it too.
    friend bool operator==(const Req&, const Req&) = default;
    // Test failures print requests through this operator. The casts to int keep the uint8_t fields
    // from printing as characters, and std::dec at the end undoes std::hex, which would otherwise
    // stick to the stream.
    friend std::ostream& operator<<(std::ostream& out, const Req& r)
    {
        return out << "{code " << int(r.request) << std::hex << ", value 0x" << r.value << ", index 0x" << r.index
                   << ", bus 0x" << int(r.busAddress) << std::dec << "}";
    }
};

// Leaves out the record's status, so the lists compare only what was sent. Tests that care about
// the outcome look at the trace itself.
Req toReq(const RequestRecord& record) { return { record.request, record.value, record.index, record.busAddress }; }

uint8_t busAddressOf(int model)
{
    // The default covers the OmniVision models 3 to 6 and 8 to 10, which share 0x60. A model added
    // with another address needs its own case, because both the setup and the expected requests
    // take the address from here.
    switch (model) {
    case 1:
        return 0x4A;
    case 2:
        return 0x42;
    case 7:
    case 17:
        return 0x19;
    case 13:
    case 14:
    case 15:
    case 20:
        return 0xBA;
    case 18:
        return 0xEC;
    case 19:
    case 24:
        return 0x20;
    case 21:
    case 27:
        return 0x6C;
    case 22:
        return 0x78;
    case 23:
        return 0x6D;
    case 26:
        return 0xB9;
    default:
        return 0x60;
    }
}

// Turns milliseconds into the 100 ns units in which the clock records sleeps: 250 ms becomes
// 2,500,000. An empty list stands for a run that does not sleep.
std::vector<int64_t> waitsOf(std::initializer_list<int64_t> ms)
{
    std::vector<int64_t> sleeps;
    for (int64_t m : ms)
        sleeps.push_back(m * 10'000);
    return sleeps;
}

} // namespace

class PowerUpTest : public DriverFixture {
protected:
    // Opens the model's camera with its sensor selected on the bridge, and
    // empties the trace and the clock.
    void prepare(int model, SimVariant variant = SimVariant::Standard)
    {
        // A model that detection cannot produce borrows the board of model 2, and with it the bus
        // address 0x42. Only the model number stored in the context then differs.
        const unsigned simModel = zelcam::sim::isDetectableModel(model) ? model : 2;
        ASSERT_TRUE(openModel(simModel, variant)) << NtStatusName(lastOpenStatus_);
        const uint8_t address = busAddressOf(static_cast<int>(simModel));
        // Set after opening, so that the model under test stays in place whatever detection stored
        // there.
        context()->SensorModel = model;
        context()->SlaveAddress = address;
        // Selecting the address is itself bridge traffic, so it has to come before the trace is
        // cleared. Otherwise all positions in the tests would shift.
        ASSERT_EQ(SelectSlaveAddress(context(), address), STATUS_SUCCESS);
        // From here on, position 0 of the trace is the first request of InitSensorRegisters, and
        // the recorded sleeps are its own.
        sim_->clearTrace();
        clock_.clear();
    }

    // Returns a copy, so a list taken from one run stays valid after the trace is cleared for the
    // next.
    std::vector<Req> requests() const
    {
        std::vector<Req> out;
        for (const RequestRecord& r : sim_->trace())
            out.push_back(toReq(r));
        return out;
    }
};

// Checks each sequence by its exact length, its first and last requests and some positions between
// them. The length catches a request added or lost in the stretches that are not listed.
TEST_F(PowerUpTest, EveryModelSendsItsSequence)
{
    // head: the first requests; at: requests by position from the start;
    // tail: the last requests.
    struct Case {
        int model;
        size_t count;
        std::vector<Req> head;
        std::vector<std::pair<size_t, Req>> at;
        std::vector<Req> tail;
        // Compared exactly and in order; the waits are not tied to positions among the requests.
        std::vector<int64_t> waits;
        // Sensor registers as they are before the run: (register, value).
        std::vector<std::pair<uint16_t, uint16_t>> before = {};
    };
    // Model 14 writes a variable in five requests: read page register 0xF0, select page 1, send
    // the address to 0xC6, send the value to 0xC8, restore the page that was read. The address
    // packs the variable: 0xA206 is 0xA000 plus driver 2 shifted left by 8 plus offset 6, for an
    // 8-bit value, while the 16-bit (7, 114) gives 0x2000 + 0x700 + 0x72 = 0x2772. Models 19 and
    // 24 build some values from a read, such as 0x10D8 with bit 2 set giving 0x10DC.
    const std::vector<Case> cases = {
        { 1, 95,
            { { 2, 0x08, 0x01, 0x4A }, { 2, 0xC0, 0x02, 0x4A }, { 2, 0x33, 0x03, 0x4A }, { 2, 0x00, 0x04, 0x4A },
                { 2, 0x00, 0x05, 0x4A }, { 2, 0xE9, 0x06, 0x4A }, { 2, 0x0D, 0x07, 0x4A }, { 2, 0x01, 0x09, 0x4A } },
            { { 16, { 2, 0xB9, 0x12, 0x4A } }, { 17, { 2, 0x00, 0x13, 0x4A } }, { 27, { 2, 0x00, 0x1D, 0x4A } },
                { 28, { 2, 0x00, 0x1E, 0x4A } }, { 29, { 2, 0x00, 0x20, 0x4A } }, { 60, { 2, 0x00, 0x3F, 0x4A } },
                { 61, { 2, 0x02, 0x40, 0x4A } }, { 62, { 2, 0xFF, 0x41, 0x4A } }, { 82, { 2, 0xFF, 0x55, 0x4A } },
                { 83, { 2, 0xF2, 0x56, 0x4A } }, { 88, { 2, 0x83, 0x5B, 0x4A } } },
            { { 2, 0x00, 0x5F, 0x4A }, { 2, 0x19, 0x08, 0x4A }, { 6, 1, 6, 0x4A } }, {} },
        { 13, 2, { { 34, 0x8000, 0x0A, 0xBA }, { 34, 0x0000, 0x49, 0xBA } }, {}, {}, {} },
        { 14, 116,
            { { 34, 0, 0xF0, 0xBA }, { 34, 0xA000, 0x65, 0xBA }, { 34, 1, 0xF0, 0xBA }, { 34, 0x0501, 0xC3, 0xBA },
                { 34, 0, 0xF0, 0xBA }, { 34, 0x0021, 0x0D, 0xBA }, { 34, 0x0000, 0x0D, 0xBA }, { 34, 2, 0xF0, 0xBA },
                { 34, 0x0080, 0x1E, 0xBA }, { 34, 0x0080, 0x1E, 0xBA }, { 34, 0x8080, 0x1E, 0xBA },
                { 34, 0x0200, 0x1E, 0xBA } },
            // The first variable, 8-bit (2, 6) := 28, and the 16-bit (7, 114) := 545.
            { { 17, { 35, 0, 0xF0, 0xBA } }, { 18, { 34, 1, 0xF0, 0xBA } }, { 19, { 34, 0xA206, 0xC6, 0xBA } },
                { 20, { 34, 28, 0xC8, 0xBA } }, { 21, { 34, 1, 0xF0, 0xBA } }, { 29, { 34, 0x2772, 0xC6, 0xBA } },
                { 30, { 34, 545, 0xC8, 0xBA } },
                // Page 0 again before 0x06 and before 0x20.
                { 97, { 34, 0, 0xF0, 0xBA } }, { 98, { 34, 0x002F, 0x06, 0xBA } }, { 100, { 34, 0, 0xF0, 0xBA } },
                { 101, { 34, 0x0303, 0x20, 0xBA } }, { 104, { 34, 0xA000, 0x65, 0xBA } },
                { 105, { 34, 0x2000, 0x65, 0xBA } } },
            { { 35, 0, 0xF0, 0xBA }, { 34, 1, 0xF0, 0xBA }, { 34, 0xA103, 0xC6, 0xBA }, { 34, 5, 0xC8, 0xBA },
                { 34, 0, 0xF0, 0xBA }, { 35, 0, 0xF0, 0xBA }, { 34, 1, 0xF0, 0xBA }, { 34, 0xA120, 0xC6, 0xBA },
                { 34, 2, 0xC8, 0xBA }, { 34, 0, 0xF0, 0xBA } },
            waitsOf({ 250, 150, 150, 150, 200 }) },
        { 15, 18,
            { { 34, 0x8000, 0x0A, 0xBA }, { 34, 0, 0x49, 0xBA }, { 34, 0x1401, 0x11, 0xBA }, { 34, 4, 0x12, 0xBA },
                { 34, 0x53, 0x10, 0xBA }, { 34, 8, 0x2B, 0xBA }, { 34, 8, 0x2C, 0xBA }, { 34, 8, 0x2D, 0xBA },
                { 34, 8, 0x2E, 0xBA }, { 10, 0xBC, 0, 0xBA }, { 34, 0x30, 0x01, 0xBC }, { 34, 0xF0, 0x02, 0xBC },
                { 34, 0xFF, 0x03, 0xBC }, { 34, 0xFF, 0x04, 0xBC }, { 34, 0xFFFF, 0x05, 0xBC },
                { 34, 0x02, 0x06, 0xBC }, { 34, 0x00, 0x00, 0xBC }, { 10, 0xBA, 0, 0xBC } },
            {}, {}, {} },
        { 18, 4, { { 2, 0x44, 0x20, 0xEC }, { 2, 0x02, 0x4D, 0xEC }, { 2, 0x40, 0x4E, 0xEC }, { 2, 0x00, 0xD5, 0xEC } },
            {}, {}, {} },
        { 19, 54,
            { { 67, 0, 0x301A, 0x20 }, { 66, 0x0001, 0x301A, 0x20 }, { 66, 0x90DC, 0x301A, 0x20 },
                { 66, 0xD7E4, 0x3EDC, 0x20 }, { 66, 0, 0x3178, 0x20 }, { 66, 0, 0x3178, 0x20 }, { 66, 2, 0x0400, 0x20 },
                { 66, 0x9080, 0x306E, 0x20 }, { 66, 4, 0x0300, 0x20 }, { 66, 1, 0x0302, 0x20 }, { 66, 1, 0x0304, 0x20 },
                { 66, 53, 0x0306, 0x20 }, { 66, 8, 0x0308, 0x20 }, { 66, 1, 0x030A, 0x20 } },
            { { 20, { 66, 0x0241, 0x3040, 0x20 } }, { 26, { 66, 0x0241, 0x3040, 0x20 } },
                { 27, { 66, 113, 0x3170, 0x20 } }, { 30, { 66, 3664, 0x034C, 0x20 } },
                { 31, { 66, 2748, 0x034E, 0x20 } }, { 38, { 66, 0xB080, 0x30D4, 0x20 } },
                { 39, { 66, 0x90DE, 0x301A, 0x20 } }, { 40, { 66, 0x10DC, 0x301A, 0x20 } },
                { 45, { 66, 998, 0x0202, 0x20 } }, { 46, { 66, 2, 0x0304, 0x20 } } },
            { { 66, 8, 0x0308, 0x20 }, { 66, 0x00DC, 0x301A, 0x20 }, { 66, 2048, 0x3012, 0x20 } },
            waitsOf({ 250, 250 }), { { 0x301A, 0x0000 } } },
        { 20, 3, { { 34, 1, 0xF0, 0xBA }, { 34, 1920, 0x13, 0xBA }, { 34, 0, 0x1D, 0xBA } }, {}, {}, {} },
        { 21, 2, { { 50, 0x60, 0x3071, 0x6C }, { 50, 0x40, 0x30F8, 0x6C } }, {}, {}, {} },
        { 22, 10,
            { { 50, 0xFF, 0x3017, 0x78 }, { 50, 0xFF, 0x3018, 0x78 }, { 50, 0x02, 0x3012, 0x78 },
                { 50, 0x93, 0x3103, 0x78 }, { 50, 0x01, 0x471D, 0x78 }, { 50, 0x78, 0x3A00, 0x78 },
                { 50, 0xC0, 0x3818, 0x78 }, { 50, 0x27, 0x3621, 0x78 }, { 50, 0x00, 0x3800, 0x78 },
                { 50, 0xF0, 0x3801, 0x78 } },
            {}, {}, {} },
        { 23, 2, { { 50, 0x7F, 0x3017, 0x6D }, { 50, 0xFF, 0x3018, 0x6D } }, {}, {}, {} },
        { 24, 129,
            { { 66, 0x0001, 0x301A, 0x20 }, { 66, 0x10D8, 0x301A, 0x20 }, { 66, 0x8000, 0x3088, 0x20 },
                { 66, 0x0225, 0x3086, 0x20 }, { 66, 0x5050, 0x3086, 0x20 }, { 66, 0x2D26, 0x3086, 0x20 },
                { 66, 0x0828, 0x3086, 0x20 }, { 66, 0x0D17, 0x3086, 0x20 } },
            { { 79, { 66, 0x0050, 0x3086, 0x20 } }, { 80, { 66, 0x2C2C, 0x3086, 0x20 } },
                { 81, { 66, 0x2C2C, 0x3086, 0x20 } }, { 82, { 66, 0, 0x309E, 0x20 } },
                { 87, { 66, 0x8050, 0x30E8, 0x20 } }, { 90, { 66, 0xE007, 0x30D4, 0x20 } },
                // bit 2 of 0x301A set, then cleared
                { 91, { 67, 0, 0x301A, 0x20 } }, { 92, { 66, 0x10DC, 0x301A, 0x20 } }, { 93, { 67, 0, 0x301A, 0x20 } },
                { 94, { 66, 0x10D8, 0x301A, 0x20 } }, { 103, { 66, 1279, 0x3008, 0x20 } },
                { 104, { 66, 960, 0x3006, 0x20 } }, { 112, { 66, 109, 0x3030, 0x20 } },
                { 113, { 67, 0, 0x301A, 0x20 } }, { 114, { 66, 0x10DC, 0x301A, 0x20 } },
                { 115, { 67, 0, 0x3064, 0x20 } }, { 116, { 66, 0x0180, 0x3064, 0x20 } },
                { 117, { 66, 0x001B, 0x3100, 0x20 } } },
            { { 66, 0x0002, 0x311E, 0x20 }, { 67, 0, 0x301A, 0x20 }, { 66, 0x10DC, 0x301A, 0x20 } },
            waitsOf({ 150, 250, 550, 550 }), { { 0x3064, 0x0000 } } },
        { 26, 2, { { 2, 0x11, 0x34, 0xB9 }, { 2, 0xA0, 0x36, 0xB9 } }, {}, {}, {} },
    };

    for (const Case& c : cases) {
        SCOPED_TRACE("model " + std::to_string(c.model));
        prepare(c.model);
        // Fixes the registers that a sequence reads and modifies, so the written values are known.
        // The presets go straight into the simulated chip and add nothing to the counted trace.
        for (const auto& [reg, value] : c.before)
            ASSERT_TRUE(sim_->setChipRegister(busAddressOf(c.model), reg, value));
        EXPECT_EQ(InitSensorRegisters(context()), STATUS_SUCCESS);
        const std::vector<Req> sent = requests();
        // Fatal on a mismatch, because the loops below index the list by position.
        ASSERT_EQ(sent.size(), c.count);
        for (size_t i = 0; i < c.head.size(); ++i)
            EXPECT_EQ(sent[i], c.head[i]) << "request " << i;
        for (const auto& [i, expected] : c.at)
            EXPECT_EQ(sent[i], expected) << "request " << i;
        for (size_t i = 0; i < c.tail.size(); ++i) {
            // Counts from the end: with 95 requests and a tail of three, the tail is compared with
            // positions 92, 93 and 94.
            const size_t position = sent.size() - c.tail.size() + i;
            EXPECT_EQ(sent[position], c.tail[i]) << "request " << position;
        }
        // Looks at the raw records, since Req has no status. A request may fail without ending the
        // sequence, so the right count alone does not prove that each one succeeded.
        EXPECT_TRUE(std::ranges::all_of(sim_->trace(), [](const RequestRecord& r) { return NT_SUCCESS(r.status); }));
        EXPECT_EQ(clock_.sleeps(), c.waits);
        // Bridge register 0 holds the selected bus address. Model 15 switches to 0xBC on the way
        // and has to come back to its sensor.
        EXPECT_EQ(sim_->bridgeRegister(0), busAddressOf(c.model));
        // Closes this camera before the next case opens its own, so that no register contents
        // carry over.
        camera_.reset();
    }
}

// These models send one ascending run of 8-bit register writes without waiting. The test pins the
// shared start, the values that differ between models and the last register.
TEST_F(PowerUpTest, OmniVisionListsRunUpwardFromTheirCommonStart)
{
    struct Case {
        int model;
        size_t count;
        // Left empty where the value is not checked, as for models 2 (both registers) only.
        std::optional<uint16_t> reg03;
        std::optional<uint16_t> reg04;
        bool reg05to08At80;
        uint16_t lastRegister;
        std::vector<Req> tail;
    };
    const std::vector<Case> cases = {
        { 2, 55, std::nullopt, std::nullopt, false, 0x7C, { { 2, 0x00, 0x7C, 0x42 } } },
        { 3, 31, 0xF0, 0x06, true, 0x39, { { 2, 0x00, 0x38, 0x60 }, { 2, 0x00, 0x39, 0x60 } } },
        { 4, 53, 0xF0, 0x06, true, 0x3C, {} },
        { 5, 55, 0x4A, 0x06, true, 0x3C, {} },
        { 6, 75, 0x4A, 0x00, true, 0x50, { { 2, 0x0F, 0x50, 0x60 } } },
        { 8, 49, 0xF0, 0x06, true, 0x38, { { 2, 0x12, 0x38, 0x60 } } },
        { 9, 75, 0x4F, 0x00, false, 0x50, { { 2, 0x0F, 0x50, 0x60 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("model " + std::to_string(c.model));
        prepare(c.model);
        EXPECT_EQ(InitSensorRegisters(context()), STATUS_SUCCESS);
        const std::vector<Req> sent = requests();
        ASSERT_EQ(sent.size(), c.count);
        const uint8_t bus = busAddressOf(c.model);
        EXPECT_EQ(sent[0], (Req { 2, 0x00, 0x00, bus }));
        EXPECT_EQ(sent[1], (Req { 2, 0x80, 0x01, bus }));
        EXPECT_EQ(sent[2], (Req { 2, 0x80, 0x02, bus }));
        if (c.reg03) {
            EXPECT_EQ(sent[3], (Req { 2, *c.reg03, 0x03, bus }));
        }
        if (c.reg04) {
            EXPECT_EQ(sent[4], (Req { 2, *c.reg04, 0x04, bus }));
        }
        if (c.reg05to08At80) {
            // The register number can serve as the position here because these lists begin with
            // registers 0x00 to 0x08 without a gap.
            for (uint16_t reg = 0x05; reg <= 0x08; ++reg)
                EXPECT_EQ(sent[reg], (Req { 2, 0x80, reg, bus }));
        }
        for (size_t i = 0; i < c.tail.size(); ++i)
            EXPECT_EQ(sent[sent.size() - c.tail.size() + i], c.tail[i]);
        // Every request an 8-bit write, each register once, upward to the last.
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].request, 2) << "request " << i;
            if (i > 0) {
                // Strictly greater rules out duplicates but allows gaps: model 3 sends 31 writes
                // although its last register is 0x39, or 57.
                EXPECT_GT(sent[i].index, sent[i - 1].index) << "request " << i;
            }
        }
        EXPECT_EQ(sent.back().index, c.lastRegister);
        EXPECT_TRUE(clock_.sleeps().empty());
        camera_.reset();
    }
}

TEST_F(PowerUpTest, ModelsWithoutASequenceSucceedSilently)
{
    // Models 7, 17 and 27 are real boards that need no register setup, while the others have no
    // sequence under their number. Both kinds must report success without a request or a wait.
    for (int model : { 7, 17, 27, 0, 11, 12, 16, 25, 28 }) {
        SCOPED_TRACE("model " + std::to_string(model));
        prepare(model);
        EXPECT_EQ(InitSensorRegisters(context()), STATUS_SUCCESS);
        EXPECT_TRUE(sim_->trace().empty());
        EXPECT_TRUE(clock_.sleeps().empty());
        camera_.reset();
    }
}

// The run has three parts: one opening write to the sensor, a 15-request try that wakes the device
// at 0xBC and checks that the sensor echoes a value, and the 94 writes of the sensor list.
// Together they make 110.
TEST_F(PowerUpTest, OV5620WakesItsAuxiliaryDeviceBeforeTheSensorList)
{
    prepare(10);
    EXPECT_EQ(InitSensorRegisters(context()), STATUS_SUCCESS);
    const std::vector<Req> sent = requests();
    ASSERT_EQ(sent.size(), 110u);
    // After the opening write, the try selects 0xBC, writes register 0 three times, selects it
    // again and reads register 0 back. The value read, 36, is written with bit 5 cleared (4) and
    // then set (36 again, since 36 already has that bit). After register 0x0A is read and the
    // sensor reselected, 0x42 goes to sensor register 0x11 and is read back. The last five entries
    // start the sensor list.
    const std::vector<Req> wakeup = {
        { 2, 0x00, 0x09, 0x60 },
        { 10, 0xBC, 0, 0x60 },
        { 34, 8, 0x00, 0xBC },
        { 34, 12, 0x00, 0xBC },
        { 34, 36, 0x00, 0xBC },
        { 10, 0xBC, 0, 0xBC },
        { 35, 0, 0x00, 0xBC },
        { 34, 36 & 0xFFDF, 0x00, 0xBC },
        { 34, 36 | 0x20, 0x00, 0xBC },
        { 34, 0xF0, 0x07, 0xBC },
        { 34, 0xFF, 0x08, 0xBC },
        { 34, 0x7F, 0x09, 0xBC },
        { 35, 0, 0x0A, 0xBC },
        { 10, 0x60, 0, 0xBC },
        { 2, 0x42, 0x11, 0x60 },
        { 3, 0, 0x11, 0x60 },
        { 2, 0x00, 0x00, 0x60 },
        { 2, 0x90, 0x01, 0x60 },
        { 2, 0x86, 0x02, 0x60 },
        { 2, 0x42, 0x03, 0x60 },
        { 2, 0x20, 0x04, 0x60 },
    };
    for (size_t i = 0; i < wakeup.size(); ++i)
        EXPECT_EQ(sent[i], wakeup[i]) << "request " << i;
    EXPECT_EQ(sent[108], (Req { 2, 0x07, 0xCA, 0x60 }));
    EXPECT_EQ(sent[109], (Req { 2, 0x09, 0xCB, 0x60 }));
    // Three waits belong to one try, so a run that needs more tries has three more for each.
    EXPECT_EQ(clock_.sleeps(), waitsOf({ 10, 10, 10 }));
    EXPECT_EQ(sim_->bridgeRegister(0), 0x60);
}

// Register 0x0A of the auxiliary device decides the mark: only 0x45 gives type 2. The case 0x4500
// shows that the same byte in the upper half does not count. The power-up succeeds either way.
TEST_F(PowerUpTest, OV5620MarksTheAuxiliaryChipOnlyWhenItIdentifiesItself)
{
    struct Case {
        uint16_t identification;
        int32_t auxChipType;
    };
    for (const Case& c : { Case { 0x45, 2 }, Case { 0x44, 0 }, Case { 0x4500, 0 } }) {
        SCOPED_TRACE(c.identification);
        prepare(10);
        ASSERT_TRUE(sim_->setChipRegister(0xBC, 0x0A, c.identification));
        // Starts from 0, so that a 2 afterwards can only come from this run.
        context()->AuxChipType = 0;
        EXPECT_EQ(InitSensorRegisters(context()), STATUS_SUCCESS);
        EXPECT_EQ(context()->AuxChipType.load(), c.auxChipType);
        camera_.reset();
    }
}

TEST_F(PowerUpTest, OV5620GivesUpAfterTenTriesWhenTheSensorNeverEchoes)
{
    prepare(10);
    ASSERT_TRUE(sim_->setChipRegister(0x60, 0x11, 0x00));
    // With register 0x11 stuck at 0, the 0x42 written by each try is never read back, so no try
    // can succeed.
    ASSERT_TRUE(sim_->stickRegister(0x60, 0x11));
    EXPECT_EQ(InitSensorRegisters(context()), STATUS_IO_DEVICE_ERROR);
    const std::vector<Req> sent = requests();
    // One write and one read-back per try, hence ten of each.
    EXPECT_EQ(std::ranges::count(sent, Req { 3, 0, 0x11, 0x60 }), 10);
    EXPECT_EQ(std::ranges::count(sent, Req { 2, 0x42, 0x11, 0x60 }), 10);
    // The prologue and ten tries of 15 requests; the sensor list is not sent.
    EXPECT_EQ(sent.size(), 1u + 10 * 15);
    // This is the last write of the sensor list; its absence confirms that the list was not
    // started.
    EXPECT_EQ(std::ranges::count(sent, Req { 2, 0x09, 0xCB, 0x60 }), 0);
    EXPECT_EQ(clock_.sleeps().size(), 30u);
    // The sensor must be selected again even after the run gives up.
    EXPECT_EQ(sim_->bridgeRegister(0), 0x60);
}

// A failed read-back counts as a failed try, and its status is dropped once a later try succeeds.
TEST_F(PowerUpTest, OV5620TryThatALaterTryMakesGoodDoesNotFailThePowerUp)
{
    prepare(10);
    // The read-back of the first try.
    sim_->failNthRequest(16);
    EXPECT_EQ(InitSensorRegisters(context()), STATUS_SUCCESS);
    const std::vector<Req> sent = requests();
    EXPECT_EQ(std::ranges::count(sent, Req { 3, 0, 0x11, 0x60 }), 2);
    // The opening write is not repeated: 1 + 2 * 15 + 94 = 125 requests.
    EXPECT_EQ(sent.size(), 1u + 2 * 15 + 94);
    EXPECT_EQ(sent.back(), (Req { 2, 0x09, 0xCB, 0x60 }));
}

// A sequence runs to its end after a failing request and returns the status of the first failure.
TEST_F(PowerUpTest, AFailingRequestDoesNotStopTheSequenceAndIsReported)
{
    struct Case {
        int model;
        unsigned failing; // 1-based position in the sequence
        size_t count;
    };
    const Case cases[] = {
        { 1, 40, 95 },                                  // a decoder register
        { 1, 95, 95 },                                  // the output port, last
        { 2, 10, 55 }, { 13, 1, 2 }, { 14, 61, 116 },   // the value of a variable write
        { 19, 30, 54 }, { 22, 5, 10 }, { 24, 40, 129 }, // a sequencer word
        { 24, 128, 129 },                               // the last read: its write-back is skipped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("model " + std::to_string(c.model) + " request " + std::to_string(c.failing));
        prepare(c.model);
        sim_->failNthRequest(c.failing, STATUS_IO_DEVICE_ERROR);
        // Adds a second failure with another status at the last request, which shows that a later
        // failure does not replace the first. Cases that already fail at the last request get only
        // one.
        if (c.failing < c.count)
            sim_->failNthRequest(c.count, STATUS_DEVICE_NOT_CONNECTED);
        EXPECT_EQ(InitSensorRegisters(context()), STATUS_IO_DEVICE_ERROR);
        const auto trace = sim_->trace();
        // In that case the failing request is the read before the final write. Without its value
        // there is nothing to write back, so 128 requests go out instead of 129.
        const size_t expected = c.model == 24 && c.failing == 128 ? c.count - 1 : c.count;
        ASSERT_EQ(trace.size(), expected);
        EXPECT_EQ(trace[c.failing - 1].status, STATUS_IO_DEVICE_ERROR);
        camera_.reset();
    }
}

// An exception to the rule above: model 19 builds its first write from this read, and when the
// read fails it stops at once, with neither further requests nor waits. A failure later in its
// sequence, such as at request 30, does not stop it.
TEST_F(PowerUpTest, MT9J001EndsWhenItsFirstReadFails)
{
    prepare(19);
    sim_->failNthRequest(1, STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(InitSensorRegisters(context()), STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(sim_->trace().size(), 1u);
    EXPECT_TRUE(clock_.sleeps().empty());
}

// The presets hold bits that the sequence does not set itself: 0x0040 with bit 0 added gives
// 0x0041, and 0x1802 with 0x0180 added gives 0x1982.
TEST_F(PowerUpTest, ReadModifyWriteKeepsTheOtherBits)
{
    struct Case {
        int model;
        uint16_t reg;
        uint16_t before;
        // Counted from 0, unlike the failing positions in the other tests, which count from 1.
        size_t position; // of the write-back
        uint16_t written;
    };
    const Case cases[] = {
        { 19, 0x301A, 0x0040, 1, 0x0041 },
        { 24, 0x3064, 0x1802, 116, 0x1982 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("model " + std::to_string(c.model));
        prepare(c.model);
        ASSERT_TRUE(sim_->setChipRegister(0x20, c.reg, c.before));
        EXPECT_EQ(InitSensorRegisters(context()), STATUS_SUCCESS);
        const std::vector<Req> sent = requests();
        ASSERT_GT(sent.size(), c.position);
        EXPECT_EQ(sent[c.position], (Req { 66, c.written, c.reg, 0x20 }));
        camera_.reset();
    }
}

// A write whose value or target depends on a failed request must not go out, while the independent
// rest of the sequence does. The count shows how many were dropped: two from 110 gives 108, and
// seven from 18 gives 11.
TEST_F(PowerUpTest, WritesThatDependOnAFailedRequestAreSkipped)
{
    struct Case {
        const char* what;
        int model;
        unsigned failing; // 1-based position in the sequence
        size_t count;
        // For a failed selection this entry still carries the sensor's address, since the bus
        // never switched.
        Req next; // the request after the failing one
    };
    const Case cases[] = {
        // Reading the auxiliary device's register 0: its two write-backs.
        { "read-modify-write", 10, 7, 108, { 34, 0xF0, 0x07, 0xBC } },
        // Selecting the auxiliary device: its three writes would reach the sensor.
        { "bus address", 10, 2, 107, { 10, 0xBC, 0, 0x60 } },
        { "bus address", 15, 10, 11, { 10, 0xBA, 0, 0xBA } },
        // The address of variable (2, 6): its value would land in another variable.
        { "variable address", 14, 20, 115, { 34, 1, 0xF0, 0xBA } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", model " + std::to_string(c.model));
        prepare(c.model);
        sim_->failNthRequest(c.failing);
        // A failed step on the auxiliary device is reported although the sensor echoes and the
        // list is sent. Only a failed try that is repeated has its status dropped.
        EXPECT_EQ(InitSensorRegisters(context()), STATUS_IO_DEVICE_ERROR);
        const std::vector<Req> sent = requests();
        ASSERT_EQ(sent.size(), c.count);
        // The failing position counts from 1, so used as an index from 0 it names the request
        // right after the failing one.
        EXPECT_EQ(sent[c.failing], c.next);
        EXPECT_EQ(sim_->bridgeRegister(0), busAddressOf(c.model));
        camera_.reset();
    }
}

// Looks at the register contents where the test above looks at the requests: a skipped write must
// not have reached its own target or another one.
TEST_F(PowerUpTest, SkippedWritesLeaveTheirTargetsAlone)
{
    prepare(10);
    // Request 7 is the read of register 0 at 0xBC; the last value written there before it is 36.
    sim_->failNthRequest(7);
    InitSensorRegisters(context());
    EXPECT_EQ(sim_->chipRegister(0xBC, 0x00), 36);
    EXPECT_EQ(clock_.sleeps(), waitsOf({ 10, 10, 10 }));
    camera_.reset();

    prepare(15);
    // Sensor registers 1 to 6 have the same numbers as the auxiliary registers that the sequence
    // writes with nonzero values. Zeroed first, they would show any write that reached the sensor
    // instead.
    for (uint16_t reg = 0x01; reg <= 0x06; ++reg)
        ASSERT_TRUE(sim_->setChipRegister(0xBA, reg, 0));
    // Request 10 selects the auxiliary device.
    sim_->failNthRequest(10);
    InitSensorRegisters(context());
    for (uint16_t reg = 0x01; reg <= 0x06; ++reg)
        EXPECT_EQ(sim_->chipRegister(0xBA, reg), 0) << reg;
    camera_.reset();

    prepare(14);
    ASSERT_TRUE(sim_->setMcuVariable(2, 6, 0));
    ASSERT_TRUE(sim_->setMcuVariable(7, 68, 0));
    // Request 20 sends the address of variable (2, 6), so its value 28 must be held back.
    sim_->failNthRequest(20);
    InitSensorRegisters(context());
    EXPECT_EQ(sim_->mcuVariable(2, 6), 0);
    // The next variable still gets its value, so one failed address costs only that one variable.
    EXPECT_EQ(sim_->mcuVariable(7, 68), 132);
}

TEST_F(PowerUpTest, AuxiliaryDeviceStepsLeaveTheSensorSelected)
{
    struct Case {
        int model;
        unsigned failing; // 0: none
    };
    // The failures fall while 0xBC is selected. The request that selects the sensor again has to
    // follow all the same, or later register accesses would go to the auxiliary device.
    for (const Case& c : { Case { 15, 0 }, Case { 15, 12 }, Case { 15, 17 }, Case { 10, 0 }, Case { 10, 9 } }) {
        SCOPED_TRACE("model " + std::to_string(c.model) + " request " + std::to_string(c.failing));
        prepare(c.model);
        if (c.failing)
            sim_->failNthRequest(c.failing);
        EXPECT_EQ(InitSensorRegisters(context()), c.failing ? STATUS_IO_DEVICE_ERROR : STATUS_SUCCESS);
        EXPECT_EQ(sim_->bridgeRegister(0), busAddressOf(c.model));
        camera_.reset();
    }
}

// Besides the requests, the power-up resets FrameDelivered and, on model 1, records the port value
// in PortLatch so that it matches the output port.
TEST_F(PowerUpTest, SideEffectsOnTheContext)
{
    prepare(1);
    context()->FrameDelivered = 5;
    context()->PortLatch = 0;
    EXPECT_EQ(InitSensorRegisters(context()), STATUS_SUCCESS);
    EXPECT_EQ(context()->FrameDelivered.load(), 0);
    EXPECT_EQ(context()->PortLatch.load(), 1);
    EXPECT_EQ(sim_->outputPort(), 1);
    camera_.reset();

    // Model 26 has no port write in its sequence, so only the reset of FrameDelivered is checked.
    prepare(26);
    context()->FrameDelivered = 5;
    EXPECT_EQ(InitSensorRegisters(context()), STATUS_SUCCESS);
    EXPECT_EQ(context()->FrameDelivered.load(), 0);
}

// Reads the variables back from the simulated sensor, which proves that each address and value
// pair arrived as intended. Starting on page 1 must make no difference, because the sequence
// selects its pages itself.
TEST_F(PowerUpTest, MT9D111VariablesArriveAndThePageIsKept)
{
    struct Variable {
        uint8_t driver;
        uint8_t offset;
        uint16_t value;
    };
    // clang-format off
    const Variable expected[] = {
        { 2, 6, 28 }, { 7, 68, 132 }, { 7, 114, 545 }, { 7, 116, 258 }, { 7, 119, 1285 }, { 7, 121, 1600 },
        { 9, 7, 148 }, { 3, 83, 4 }, { 2, 20, 384 }, { 2, 22, 128 }, { 1, 3, 5 }, { 1, 32, 2 },
    };
    // clang-format on
    for (SimVariant variant : { SimVariant::Standard, SimVariant::StartsOnPage1 }) {
        SCOPED_TRACE(zelcam::sim::variantName(variant));
        prepare(14, variant);
        EXPECT_EQ(InitSensorRegisters(context()), STATUS_SUCCESS);
        for (const Variable& v : expected)
            EXPECT_EQ(sim_->mcuVariable(v.driver, v.offset), v.value) << int(v.driver) << ", " << int(v.offset);
        // The third argument is the register page. Register 0x65 is written 0xA000 and then
        // 0x2000, and the last value has to remain.
        EXPECT_EQ(sim_->chipRegister(0xBA, 0x65, 0), 0x2000);
        EXPECT_EQ(sim_->chipRegister(0xBA, 0xC3, 1), 0x0501);
        // The last register page selected, page 0, is where the variable
        // writes leave the sensor.
        EXPECT_EQ(sim_->chipRegister(0xBA, 0xF0), 0);
        camera_.reset();
    }
}

// The second run starts from the registers and context that the first one left, without reopening
// the camera.
TEST_F(PowerUpTest, RunningTwiceSendsTheSameRequests)
{
    for (int model : { 1, 2, 10, 14, 15, 19, 24, 26 }) {
        SCOPED_TRACE("model " + std::to_string(model));
        prepare(model);
        EXPECT_EQ(InitSensorRegisters(context()), STATUS_SUCCESS);
        const std::vector<Req> first = requests();
        const auto firstWaits = clock_.sleeps();
        // Cleared between the runs so that the second list and its waits start at position 0
        // again.
        sim_->clearTrace();
        clock_.clear();
        EXPECT_EQ(InitSensorRegisters(context()), STATUS_SUCCESS);
        std::vector<Req> second = requests();
        ASSERT_EQ(second.size(), first.size());
        // Model 19 writes back what the last run left in 0x301A.
        if (model == 19) {
            // The first run ends with 0x00DC in 0x301A, and setting bit 0 of that gives 0x00DD.
            EXPECT_EQ(second[1], (Req { 66, 0x00DD, 0x301A, 0x20 }));
        }
        // Model 19 is compared from position 2, past the read and the write-back that depends on
        // it. Model 24 needs no exception, since setting bits that are already set writes the same
        // word.
        for (size_t i = model == 19 ? 2 : 0; i < first.size(); ++i)
            EXPECT_EQ(second[i], first[i]) << "request " << i;
        EXPECT_EQ(clock_.sleeps(), firstWaits);
        camera_.reset();
    }
}
