// Sensor timing and windowing: the geometry each model reports, the windows
// and clocks each sensor ends up with, and the order of the sequences where
// the order matters.
#include <algorithm>
#include <map>
#include <vector>

#include "driver/bridge.h"
#include "driver/formats.h"
#include "driver/tests/driver_fixture.h"
#include "driver/timing.h"
#include "platform/ks/ksmedia.h"

namespace {

using zelcam::sim::RequestRecord;

// Runs ConfigureSensorTiming, and in two tests RateStepInGroup, on a simulated camera and checks
// the context, the sensor's registers and the recorded trace of requests. A test first calls
// prepare, which opens the camera and empties the trace, then sets presets and a rate position
// where it needs them. SensorWindowTest compares end states from tables; where the sequence
// counts, the trace is compared request by request. Presets matter because several registers are
// read, changed in a few bits and written back. Loops that need a new camera call TearDown and
// SetUp themselves, as GoogleTest runs them only around a whole test.
struct Reg {
    USHORT reg;
    USHORT value;
};

// Marks a camera without an allocated rate step. Real positions start at 0, so the mark has to be
// negative; setPosition turns it into rate index 0.
constexpr int kNoPosition = -1;

// Looks up the bus address at which a model's simulated board answers. The map has no entry for 0,
// 11, 12, 16 and 25, and at() throws for those, so prepare asks for model 2's address instead.
uint8_t BusAddressOf(int model)
{
    // clang-format off
    static const std::map<int, uint8_t> kAddresses = {
        { 1, 0x4A }, { 2, 0x42 }, { 3, 0x60 }, { 4, 0x60 }, { 5, 0x60 }, { 6, 0x60 }, { 7, 0x19 }, { 8, 0x60 },
        { 9, 0x60 }, { 10, 0x60 }, { 13, 0xBA }, { 14, 0xBA }, { 15, 0xBA }, { 17, 0x19 }, { 18, 0xEC },
        { 19, 0x20 }, { 20, 0xBA }, { 21, 0x6C }, { 22, 0x78 }, { 23, 0x6D }, { 24, 0x20 }, { 26, 0xB9 },
        { 27, 0x6C },
    };
    // clang-format on
    return kAddresses.at(model);
}

// One expected request: code, Value, Index, length, and the
// bus address the bridge pointed at.
struct Expected {
    // In the traces below, a register write carries its data in value, the register in index and a
    // length of 0; a register read has value 0 and a length of 1 or 2. Codes 2 and 3 write and
    // read a byte, 34 and 35 a 16-bit word at an 8-bit register, 50 and 51 a byte and 66 and 67 a
    // word at a 16-bit register, while 10 moves the bridge to another bus address.
    uint8_t request;
    uint16_t value;
    uint16_t index;
    uint32_t length;
    uint8_t busAddress;
};

void ExpectRequests(const std::vector<RequestRecord>& trace, const std::vector<Expected>& expected)
{
    // Stops here on a different count, since the loop indexes trace by the length of expected.
    // ASSERT_EQ leaves only this helper; the calling test goes on.
    ASSERT_EQ(trace.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(trace[i].request, expected[i].request) << "request " << i;
        EXPECT_EQ(trace[i].value, expected[i].value) << "request " << i;
        EXPECT_EQ(trace[i].index, expected[i].index) << "request " << i;
        EXPECT_EQ(trace[i].length, expected[i].length) << "request " << i;
        EXPECT_EQ(trace[i].busAddress, expected[i].busAddress) << "request " << i;
    }
}

// Converts milliseconds to the 100-nanosecond units in which the test clock lists its sleeps: 10
// ms is 100000.
int64_t Ms(int64_t ms) { return ms * 10000; }

} // namespace

class TimingTest : public DriverFixture {
protected:
    // A camera of the model with its sensor selected; a model without a
    // simulated board runs on model 2's.
    void prepare(int model)
    {
        // These five models have no simulated board. Their number is written into the context of
        // an open model 2 camera, so the driver takes their branch while model 2's board answers.
        const bool simulated = model != 0 && model != 11 && model != 12 && model != 16 && model != 25;
        ASSERT_TRUE(openModel(simulated ? model : 2));
        address_ = BusAddressOf(simulated ? model : 2);
        context()->SensorModel = model;
        context()->SlaveAddress = address_;
        // Done before the trace is emptied, so that selecting the address does not show up in what
        // a test compares.
        ASSERT_EQ(SelectSlaveAddress(context(), address_), STATUS_SUCCESS);
        // A test that needs a compression has to set it after prepare.
        context()->Compression = 0;
        setPosition(kNoPosition);
        sim_->clearTrace();
        clock_.clear();
    }

    // A step of the second group at the position; kNoPosition: nothing
    // allocated yet.
    void setPosition(int position, int stepsPerGroup = 5)
    {
        // The group size counts one more than the steps in a group: 5 stands for four steps. The
        // second group then begins at index 5, so position 2 gives 5 + 2 = 7, which
        // RateStepInGroup turns back into 2.
        context()->RateStepsPerGroup = static_cast<uint16_t>(stepsPerGroup);
        context()->RateGroupStart = stepsPerGroup;
        context()->RateIndex = position == kNoPosition ? 0 : stepsPerGroup + position;
    }

    void preset(const std::vector<Reg>& registers)
    {
        for (const Reg& r : registers)
            ASSERT_TRUE(sim_->setChipRegister(address_, r.reg, r.value));
        sim_->clearTrace();
    }

    // Answers 0xDEAD when the simulator has no value for the register, which then shows up as a
    // plain mismatch instead of an exception.
    uint16_t reg(uint16_t r, uint16_t page = 0) const { return sim_->chipRegister(address_, r, page).value_or(0xDEAD); }

    // Writes to the sensor in order, as (register, value).
    std::vector<Reg> sensorWrites(uint8_t request) const
    {
        std::vector<Reg> writes;
        for (const RequestRecord& r : sim_->trace()) {
            // The address is compared too, because one trace can hold requests to a second device,
            // such as the one at 0xBC that model 10 pulses.
            if (r.request == request && r.busAddress == address_)
                writes.push_back({ r.index, r.value });
        }
        return writes;
    }

    uint8_t address_ = 0;
};

// --- Rate position ------------------------------------------------------------------

TEST_F(TimingTest, RatePositionCountsFromTheStartOfTheGroup)
{
    prepare(0);
    struct Case {
        int stepsPerGroup;
        int rateIndex;
        USHORT position;
    };
    // The expected positions follow (index - 1) modulo (group size - 1). For size 5 and index 7
    // that is 6 % 4 = 2; for size 7 and index 12 it is 11 % 6 = 5. Index 0 lies before the first
    // step and gives 0xFFFF.
    const Case cases[] = {
        { 5, 1, 0 },              // first step of group 0
        { 5, 4, 3 },              // last step of group 0
        { 5, 5, 0 },              // first step of group 1
        { 5, 7, 2 }, { 4, 6, 2 }, // groups of three
        { 3, 4, 1 },              // groups of two
        { 7, 12, 5 },             // groups of six
        { 5, 0x10001, 0 },        // only the low 16 bits count
        { 5, 0, 0xFFFF },         // nothing allocated
    };
    for (const Case& c : cases) {
        context()->RateStepsPerGroup = static_cast<uint16_t>(c.stepsPerGroup);
        context()->RateIndex = c.rateIndex;
        EXPECT_EQ(RateStepInGroup(context()), c.position) << c.stepsPerGroup << " " << c.rateIndex;
    }
}

// Sizes 0 and 1 leave no step in a group, and the modulus for size 1 would be 0, so the answer is
// 0xFFFF whatever the index.
TEST_F(TimingTest, RatePositionWithoutGroupsIsNone)
{
    prepare(0);
    context()->RateIndex = 3;
    context()->RateStepsPerGroup = 0;
    EXPECT_EQ(RateStepInGroup(context()), 0xFFFF);
    context()->RateStepsPerGroup = 1;
    EXPECT_EQ(RateStepInGroup(context()), 0xFFFF);
}

// --- Geometry --------------------------------------------------------------------------

TEST_F(TimingTest, RawGeometryByModel)
{
    struct Case {
        int model;
        LONG width;
        LONG height;
        USHORT bitCount;
        uint32_t frameWidth;
        uint32_t frameHeight;
        int32_t bayerOffset;
    };
    // Models 7 and 17 report a size a little off the requested one: 740 x 576 becomes 739 x 573
    // and 492 x 288 becomes 493 x 285. The other models here take the size as given, without its
    // sign. The Bayer offset is the width for models 13, 15, 19 and 24, -1 for model 21 and 0 for
    // the rest.
    const Case cases[] = {
        { 0, 640, 480, 24, 640, 480, 0 },
        { 7, 740, 576, 24, 739, 573, 0 },
        { 7, 740, 288, 32, 739, 285, 0 },
        { 17, 492, 288, 24, 493, 285, 0 },
        { 17, 492, 576, 32, 493, 573, 0 },
        { 18, 1280, 1024, 16, 1280, 1024, 0 },
        { 26, 864, 625, 16, 864, 625, 0 },
        { 19, 3664, 2748, 24, 3664, 2748, 3664 },
        { 19, 916, 2748, 24, 916, 2748, 916 },
        { 13, 640, 480, 32, 640, 480, 640 },
        { 15, 2592, 1944, 24, 2592, 1944, 2592 },
        { 24, 1280, 960, 24, 1280, 960, 1280 },
        { 21, 3264, 2448, 24, 3264, 2448, -1 },
        { 22, 640, 480, 24, 640, 480, 0 },
        { 9, 1280, 960, 24, 1280, 960, 0 },
        // A bottom-up format's height is negative.
        { 2, 640, -480, 32, 640, 480, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << c.model << " " << c.width << "x" << c.height);
        prepare(c.model);
        // A value no row expects, so that an expected 0 must have been written by the call and not
        // merely left over.
        context()->BayerOffset = 77;
        EXPECT_EQ(ConfigureSensorTiming(context(), c.width, c.height, c.bitCount), STATUS_SUCCESS);
        EXPECT_EQ(context()->FrameWidth, c.frameWidth);
        EXPECT_EQ(context()->FrameHeight, c.frameHeight);
        EXPECT_EQ(context()->BayerOffset, c.bayerOffset);
        EXPECT_EQ(context()->BitCount, c.bitCount);
        EXPECT_EQ(context()->BytesPerPixel, c.bitCount / 8);
        // Gives the next case a new camera. After the last case SetUp leaves the fixture ready for
        // the TearDown that GoogleTest still runs.
        TearDown();
        SetUp();
    }
}

TEST_F(TimingTest, GeometryOnlyModelsSendNothing)
{
    for (int model : { 0, 7, 17, 18, 19, 26 }) {
        SCOPED_TRACE(model);
        prepare(model);
        setPosition(1);
        EXPECT_EQ(ConfigureSensorTiming(context(), 640, 480, 24), STATUS_SUCCESS);
        EXPECT_TRUE(sim_->trace().empty());
        TearDown();
        SetUp();
    }
}

TEST_F(TimingTest, FrontEndsKeepAZeroSizeAtZero)
{
    // For model 7 a height of 576 loses three lines and a width of 740 one column. The same
    // subtraction from 0 would wrap round in the unsigned fields and give a size near 4294967295,
    // so 0 has to be passed through.
    prepare(7);
    EXPECT_EQ(ConfigureSensorTiming(context(), 0, 0, 24), STATUS_SUCCESS);
    EXPECT_EQ(context()->FrameWidth, 0u);
    EXPECT_EQ(context()->FrameHeight, 0u);
}

TEST_F(TimingTest, ModelsWithoutATimingBranchFail)
{
    // The geometry is stored even though the call fails, so the frame width is the requested 640
    // beside STATUS_UNSUCCESSFUL; no request goes out.
    for (int model : { 11, 12, 16, 25 }) {
        SCOPED_TRACE(model);
        prepare(model);
        EXPECT_EQ(ConfigureSensorTiming(context(), 640, 480, 24), STATUS_UNSUCCESSFUL);
        EXPECT_EQ(context()->FrameWidth, 640u);
        EXPECT_TRUE(sim_->trace().empty());
        TearDown();
        SetUp();
    }
}

// --- Analog video decoder (model 1) -------------------------------------------------------

TEST_F(TimingTest, DecoderLevelsForAUyvyPalFrame)
{
    prepare(1);
    context()->Compression = FOURCC_UYVY;
    EXPECT_EQ(ConfigureSensorTiming(context(), 720, 576, 16), STATUS_SUCCESS);
    std::vector<Expected> expected = { { 2, 0x19, 0x08, 0, 0x4A } };
    for (uint16_t r = 0x41; r <= 0x55; ++r)
        expected.push_back({ 2, 0xFF, r, 0, 0x4A });
    expected.push_back({ 2, 0xF2, 0x56, 0, 0x4A });
    expected.push_back({ 2, 0xFF, 0x57, 0, 0x4A });
    ExpectRequests(sim_->trace(), expected);
}

TEST_F(TimingTest, DecoderModeAndLevelsFollowTheFormat)
{
    struct Case {
        LONG width;
        LONG height;
        ULONG compression;
        USHORT mode;   // 0x08
        USHORT level;  // 0x41 to 0x55 and 0x57
        USHORT middle; // 0x56
    };
    // The mode goes with the height here: 480, 240 and 960 lines give 0x59, 288 and 576 lines give
    // 0x19. The lower level appears only in the 1440 x 960 row; 1440 x 576 in UYVY keeps 0xFF, so
    // the width alone does not decide it.
    const Case cases[] = {
        { 720, 480, 0, 0x59, 0xFF, 0xF2 },
        { 352, 240, 0, 0x59, 0xFF, 0xF2 },
        { 720, 288, 0, 0x19, 0xFF, 0xF2 },
        { 1440, 960, 0, 0x59, 0x77, 0x72 },
        { 1440, 576, FOURCC_UYVY, 0x19, 0xFF, 0xF2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        prepare(1);
        context()->Compression = c.compression;
        EXPECT_EQ(ConfigureSensorTiming(context(), c.width, c.height, 24), STATUS_SUCCESS);
        const std::vector<Reg> writes = sensorWrites(2);
        ASSERT_EQ(writes.size(), 24u);
        EXPECT_EQ(writes[0].reg, 0x08);
        EXPECT_EQ(writes[0].value, c.mode);
        for (size_t i = 1; i < writes.size(); ++i) {
            EXPECT_EQ(writes[i].reg, static_cast<USHORT>(0x40 + i));
            EXPECT_EQ(writes[i].value, writes[i].reg == 0x56 ? c.middle : c.level) << std::hex << writes[i].reg;
        }
        TearDown();
        SetUp();
    }
}

// --- OmniVision sensors with 8-bit registers -------------------------------------------------

struct WindowCase {
    int model;
    LONG width;
    LONG height;
    int position;
    std::vector<Reg> presets;
    std::vector<Reg> expected;
};

class SensorWindowTest : public TimingTest {
protected:
    // Runs each case on a new camera and compares final values of the listed registers only. Order
    // and repeated writes do not show here; the tests that compare the trace cover those.
    void run(const std::vector<WindowCase>& cases)
    {
        for (const WindowCase& c : cases) {
            SCOPED_TRACE(testing::Message()
                << "model " << c.model << " " << c.width << "x" << c.height << " position " << c.position);
            prepare(c.model);
            preset(c.presets);
            setPosition(c.position, c.model == 24 ? 7 : 5); // model 24 has six steps a group
            EXPECT_EQ(ConfigureSensorTiming(context(), c.width, c.height, 24), STATUS_SUCCESS);
            for (const Reg& r : c.expected)
                EXPECT_EQ(reg(r.reg), r.value) << "register 0x" << std::hex << r.reg;
            TearDown();
            SetUp();
        }
    }
};

// Mode register 0x12, the window's low bits in 0x32 and the clock 0x11 start
// with every bit that the driver may keep or clear.
const std::vector<Reg> kOvPresets = { { 0x12, 0xC5 }, { 0x14, 0x5A }, { 0x32, 0xFF }, { 0x11, 0x33 } };

// Bit 5 of 0x14 selects the quarter size and the other bits must survive: 0xFF becomes 0xDF at 640
// x 480, 0x00 becomes 0x20 at 320 x 240. The clock becomes 2 at the first rate step and 1 at the
// second.
TEST_F(SensorWindowTest, Ov7620QuarterSizeBitAndClock)
{
    run({
        { 2, 640, 480, 0, { { 0x14, 0xFF }, { 0x11, 0x33 } }, { { 0x14, 0xDF }, { 0x11, 2 } } },
        { 2, 320, 240, 1, { { 0x14, 0x00 }, { 0x11, 0x33 } }, { { 0x14, 0x20 }, { 0x11, 1 } } },
        // 320 x 200 is read out at quarter size like 320 x 240.
        { 2, 320, 200, 0, { { 0x14, 0x00 }, { 0x11, 0x33 } }, { { 0x14, 0x20 }, { 0x11, 2 } } },
    });
}

// Only bit 6 of the mode register may change: the full size clears it, 0xC5 to 0x85, and the
// smaller size sets it, 0x05 to 0x45. The two cases start from opposite values so that both
// directions are seen.
TEST_F(SensorWindowTest, Ov2610ModeAndClock)
{
    run({
        { 4, 1600, 1200, 0, kOvPresets, { { 0x2B, 0 }, { 0x12, 0x85 }, { 0x11, 1 } } },
        { 4, 800, 600, 2, { { 0x12, 0x05 }, { 0x11, 0x33 }, { 0x2B, 0x77 } },
            { { 0x2B, 0 }, { 0x12, 0x45 }, { 0x11, 0x80 } } },
    });
}

// The window registers hold coarse units. 0x18 minus 0x17 is the width over 8, as in 99 - 19 = 80
// for 640; 0x1A is 0x19 plus the height over 4, as in 2 + 120 = 122 for 480. For 1024 lines that
// is 1 + 256 = 257, more than a byte holds. The top two bits of 0x32 stay as preset. Rate position
// 3 keeps the clock as read, 0x33.
TEST_F(SensorWindowTest, Ov9630AndOv9121Windows)
{
    run({
        // 514 / 2 does not fit 0x1A: held at its largest value.
        { 3, 1280, 1024, 0, kOvPresets,
            { { 0x2B, 0 }, { 0x12, 0x85 }, { 0x17, 29 }, { 0x18, 189 }, { 0x1A, 255 }, { 0x19, 1 }, { 0x32, 0xCA },
                { 0x11, 1 } } },
        { 3, 640, 480, 1, kOvPresets,
            { { 0x12, 0xC5 }, { 0x17, 19 }, { 0x18, 99 }, { 0x1A, 122 }, { 0x19, 2 }, { 0x32, 0xCF }, { 0x11, 0 } } },
        { 8, 320, 240, 3, { { 0x12, 0x05 }, { 0x32, 0xFF }, { 0x11, 0x33 } },
            { { 0x12, 0x45 }, { 0x17, 39 }, { 0x18, 79 }, { 0x1A, 95 }, { 0x19, 35 }, { 0x32, 0xC0 },
                { 0x11, 0x33 } } },
        { 8, 640, 480, 2, kOvPresets, { { 0x17, 19 }, { 0x11, 0x80 } } },
    });
}

// Here the column unit is 16 pixels and the row unit 8 lines: 2048 x 1536 gives 144 - 16 = 128 and
// 192. Heights that do not divide evenly come out rounded up, 510 as 64 and 190 as 24. The low
// three bits of the mode survive, so 0xC5 becomes 5, with 0x40, 0x20 or 0x10 added for the smaller
// sizes. Clock values 2, 1, 0 and 0x80 belong to rate positions 0 to 3.
TEST_F(SensorWindowTest, Ov3610AndOv3620Windows)
{
    run({
        { 5, 2048, 1536, 0, kOvPresets,
            { { 0x2B, 0 }, { 0x12, 0x05 }, { 0x1A, 192 }, { 0x19, 0 }, { 0x03, 0x4A }, { 0x17, 16 }, { 0x18, 144 },
                { 0x32, 0x36 }, { 0x11, 2 } } },
        { 5, 1024, 768, 1, kOvPresets,
            { { 0x12, 0x45 }, { 0x1A, 96 }, { 0x19, 0 }, { 0x03, 0x45 }, { 0x17, 31 }, { 0x18, 95 }, { 0x32, 0x2D },
                { 0x11, 1 } } },
        // Model 6 starts one row later.
        { 6, 1024, 768, 2, kOvPresets,
            { { 0x12, 0x45 }, { 0x1A, 96 }, { 0x19, 0 }, { 0x03, 0x4A }, { 0x17, 31 }, { 0x18, 95 }, { 0x32, 0x2D },
                { 0x11, 0 } } },
        { 6, 1024, 510, 3, kOvPresets, { { 0x12, 0x25 }, { 0x1A, 64 }, { 0x19, 0 }, { 0x03, 0x46 }, { 0x11, 0x80 } } },
        { 6, 512, 384, 0, kOvPresets, { { 0x12, 0x25 }, { 0x1A, 48 }, { 0x19, 0 }, { 0x03, 0x4A } } },
        { 5, 256, 192, 0, kOvPresets,
            { { 0x12, 0x15 }, { 0x1A, 24 }, { 0x19, 0 }, { 0x03, 0x40 }, { 0x17, 31 }, { 0x18, 95 }, { 0x32, 0x2D } } },
        { 6, 1024, 190, 0, kOvPresets, { { 0x12, 0x15 }, { 0x1A, 24 }, { 0x19, 0 }, { 0x03, 0x41 } } },
    });
}

// Same units as for models 5 and 6: 2592 x 1944 gives 178 - 16 = 162 columns of 16 and 243 rows of
// 8. The 320 x 200 row opens the same 80 column units as 1280 x 960 and differs in the mode, 0x15
// against 0x45.
TEST_F(SensorWindowTest, Ov5610Windows)
{
    run({
        { 9, 1280, 960, 0, kOvPresets,
            { { 0x2B, 0 }, { 0x12, 0x45 }, { 0x17, 20 }, { 0x18, 100 }, { 0x19, 0 }, { 0x1A, 120 }, { 0x03, 0x4F },
                { 0x32, 0x1B }, { 0x1B, 0 }, { 0x11, 2 } } },
        { 9, 320, 200, 1, kOvPresets,
            { { 0x12, 0x15 }, { 0x1A, 25 }, { 0x19, 0 }, { 0x03, 0x4A }, { 0x17, 20 }, { 0x18, 100 }, { 0x32, 0x36 },
                { 0x11, 1 } } },
        { 9, 1280, 480, 2, kOvPresets,
            { { 0x12, 0x25 }, { 0x1A, 60 }, { 0x19, 0 }, { 0x03, 0x4A }, { 0x17, 20 }, { 0x18, 100 }, { 0x32, 0x1B },
                { 0x11, 0 } } },
        { 9, 2592, 1944, 3, kOvPresets,
            { { 0x12, 0x05 }, { 0x1A, 243 }, { 0x19, 0 }, { 0x03, 0x4F }, { 0x17, 16 }, { 0x18, 178 }, { 0x32, 0x36 },
                { 0x11, 0x80 } } },
        { 9, 2136, 1602, 0, kOvPresets,
            { { 0x12, 0x05 }, { 0x1A, 201 }, { 0x19, 0 }, { 0x03, 0x43 }, { 0x17, 16 }, { 0x18, 150 },
                { 0x32, 0x16 } } },
        // Centred like the other wide formats.
        { 9, 2584, 1454, 0, kOvPresets,
            { { 0x12, 0x05 }, { 0x1A, 182 }, { 0x19, 0 }, { 0x03, 0x4B }, { 0x17, 16 }, { 0x18, 178 },
                { 0x32, 0x16 } } },
        // A size no row lists: a window of zeros, the mode as read.
        { 9, 100, 100, 0, kOvPresets,
            { { 0x12, 0xC5 }, { 0x1A, 0 }, { 0x19, 0 }, { 0x03, 0x40 }, { 0x17, 0 }, { 0x18, 0 }, { 0x32, 0 } } },
    });
}

TEST_F(SensorWindowTest, Ov5620Windows)
{
    // The power-up sequence runs first and sets the mode register; the
    // mode written from it is checked against the trace in the next test.
    // Registers that only the 1280 x 720, 1296 x 972 and 1920 x 1080 rows
    // change keep the start values otherwise.
    const std::vector<Reg> startValues
        = { { 0x0C, 0xF0 }, { 0x2A, 0 }, { 0x2B, 0 }, { 0x5F, 0 }, { 0x60, 0x80 }, { 0x61, 0xC0 }, { 0x2C, 0x08 } };
    // The row end includes the start: 245 - 2 = 243 units of 8 lines for 1944, and in the next
    // list 76 - 1 = 75 for 600. Both lists begin with the start values because these sizes leave
    // those registers alone.
    std::vector<Reg> big = startValues;
    big.insert(big.end(),
        { { 0x49, 0 }, { 0x3D, 0x40 }, { 0x1A, 245 }, { 0x19, 2 }, { 0x03, 0x40 }, { 0x17, 17 }, { 0x18, 179 },
            { 0x32, 0x36 }, { 0x1B, 0 }, { 0x11, 0x41 } });
    std::vector<Reg> small = startValues;
    small.insert(small.end(),
        { { 0x49, 0 }, { 0x3D, 0x41 }, { 0x1A, 76 }, { 0x19, 1 }, { 0x03, 0x45 }, { 0x17, 17 }, { 0x18, 71 },
            { 0x32, 0x36 }, { 0x1B, 0 }, { 0x11, 0x80 } });
    run({
        { 10, 2592, 1944, 1, kOvPresets, big },
        { 10, 864, 600, 3, kOvPresets, small },
        { 10, 1280, 720, 0, kOvPresets,
            { { 0x5F, 0x20 }, { 0x60, 0x51 }, { 0x61, 0x79 }, { 0x0C, 0xFF }, { 0x2B, 0x80 }, { 0x2A, 0x30 },
                { 0x49, 0x1F }, { 0x3D, 0x40 }, { 0x1A, 91 }, { 0x19, 1 }, { 0x03, 0x45 }, { 0x17, 18 }, { 0x18, 98 },
                { 0x32, 0x12 }, { 0x11, 0x42 } } },
        { 10, 1280, 720, 3, kOvPresets, { { 0x11, 0x80 } } },
        { 10, 1920, 1080, 3, kOvPresets,
            { { 0x5F, 0 }, { 0x60, 0x69 }, { 0x61, 0x87 }, { 0x0C, 0xFF }, { 0x2B, 0xF0 }, { 0x2A, 0x10 },
                { 0x49, 0x36 }, { 0x1A, 137 }, { 0x19, 2 }, { 0x03, 0x40 }, { 0x17, 39 }, { 0x18, 159 }, { 0x32, 0x1B },
                { 0x11, 0x40 } } },
        { 10, 1296, 972, 2, kOvPresets,
            { { 0x2A, 0x30 }, { 0x49, 0 }, { 0x1A, 122 }, { 0x19, 1 }, { 0x03, 0x4D }, { 0x17, 17 }, { 0x18, 98 },
                { 0x32, 0x36 }, { 0x11, 0x40 } } },
        { 10, 2584, 1454, 2, kOvPresets,
            { { 0x49, 0x1F }, { 0x1A, 183 }, { 0x19, 2 }, { 0x03, 0x4C }, { 0x17, 18 }, { 0x18, 180 }, { 0x32, 0x0D },
                { 0x11, 0x40 } } },
    });
}

TEST_F(TimingTest, Ov5620EndsByPulsingTheAuxiliaryDevice)
{
    prepare(10);
    setPosition(3);
    EXPECT_EQ(ConfigureSensorTiming(context(), 864, 600, 24), STATUS_SUCCESS);
    // The tail after the power-up sequence. The mode and the auxiliary
    // register are written from what the power-up left in them.
    const std::vector<RequestRecord> trace = sim_->trace();
    // The number of requests listed below. Elements 8 and 23 of the tail are the reads of 0x12 and
    // of the auxiliary register, so adding or removing an expected request means adjusting the
    // count and these indexes.
    constexpr size_t kTail = 28;
    ASSERT_GE(trace.size(), kTail);
    const std::vector<RequestRecord> tail(trace.end() - kTail, trace.end());
    // The answers come from the trace because the power-up sequence decides the mode. The mode
    // keeps its low three bits and gains 0x20; the auxiliary word is written once with bit 5 clear
    // (& 0xFFDF) and once with it set, which makes the pulse.
    const uint16_t mode = tail[8].answer;
    const uint16_t aux = tail[23].answer;
    ExpectRequests(tail,
        {
            { 2, 0xF0, 0x0C, 0, 0x60 },
            { 2, 0x00, 0x2A, 0, 0x60 },
            { 2, 0x00, 0x2B, 0, 0x60 },
            { 2, 0x00, 0x5F, 0, 0x60 },
            { 2, 0x80, 0x60, 0, 0x60 },
            { 2, 0xC0, 0x61, 0, 0x60 },
            { 2, 0x00, 0x49, 0, 0x60 },
            { 3, 0, 0x14, 1, 0x60 },
            { 3, 0, 0x12, 1, 0x60 },
            { 2, 0x08, 0x2C, 0, 0x60 },
            { 2, 0x40, 0x3D, 0, 0x60 },
            { 2, 0x41, 0x3D, 0, 0x60 },
            { 2, static_cast<uint16_t>((mode & 7) | 0x20), 0x12, 0, 0x60 },
            { 2, 76, 0x1A, 0, 0x60 },
            { 2, 1, 0x19, 0, 0x60 },
            { 2, 0x45, 0x03, 0, 0x60 },
            { 2, 17, 0x17, 0, 0x60 },
            { 2, 71, 0x18, 0, 0x60 },
            { 2, 0x36, 0x32, 0, 0x60 },
            { 2, 0, 0x1B, 0, 0x60 },
            { 3, 0, 0x11, 1, 0x60 },
            { 2, 0x80, 0x11, 0, 0x60 },
            { 10, 0xBC, 0, 0, 0x60 },
            { 35, 0, 0, 2, 0xBC },
            { 34, static_cast<uint16_t>(aux & 0xFFDF), 0, 0, 0xBC },
            { 34, static_cast<uint16_t>(aux | 0x20), 0, 0, 0xBC },
            { 10, 0x60, 0, 0, 0xBC },
            { 11, 0, 0, 1, 0x60 },
        });
    ASSERT_FALSE(clock_.sleeps().empty());
    EXPECT_EQ(clock_.sleeps().back(), Ms(10));
    EXPECT_EQ(sim_->bridgeRegister(0), 0x60);
}

TEST_F(TimingTest, Ov5620LeavesTheAuxiliaryDeviceAloneWhenTheBridgeCannotReachIt)
{
    prepare(10);
    setPosition(0);
    EXPECT_EQ(ConfigureSensorTiming(context(), 1280, 720, 24), STATUS_SUCCESS);
    const size_t count = sim_->trace().size();

    // Again, with the move of the bridge to the auxiliary device failing
    // (the sixth request from the end).
    sim_->clearTrace();
    // Requests are counted from 1, so number count - 5 is element count - 6 of the trace. The last
    // six are the move to 0xBC, one read, two writes, the move back and one more request. When the
    // move fails, the read and the two writes must not be sent, as they would reach the sensor
    // instead; that leaves count - 3.
    sim_->failNthRequest(static_cast<unsigned>(count - 5), STATUS_IO_DEVICE_ERROR);
    EXPECT_EQ(ConfigureSensorTiming(context(), 1280, 720, 24), STATUS_IO_DEVICE_ERROR);
    const std::vector<RequestRecord> trace = sim_->trace();
    ASSERT_EQ(trace.size(), count - 3);
    EXPECT_EQ(trace[count - 6].request, 10);
    EXPECT_EQ(trace[count - 6].value, 0xBC);
    EXPECT_NE(trace[count - 6].status, STATUS_SUCCESS);
    // Only putting the sensor's address back follows.
    ExpectRequests(std::vector<RequestRecord>(trace.end() - 2, trace.end()),
        {
            { 10, 0x60, 0, 0, 0x60 },
            { 11, 0, 0, 1, 0x60 },
        });
}

TEST_F(TimingTest, WithoutARateStepEveryClockKeepsItsValue)
{
    for (int model : { 2, 3, 4, 5, 6, 8, 9, 10 }) {
        SCOPED_TRACE(model);
        prepare(model);
        preset({ { 0x11, 0x5C } });
        setPosition(kNoPosition);
        const LONG width = model == 2 ? 640 : 1280;
        const LONG height = model == 2 ? 480 : 720;
        EXPECT_EQ(ConfigureSensorTiming(context(), width, height, 24), STATUS_SUCCESS);
        // The clock is read and the same value written back. (Model 10's
        // power-up sets its own clock before.)
        const std::vector<RequestRecord> trace = sim_->trace();
        // Both searches run from the end, so they find the last read and the last write; the
        // smaller distance belongs to the later request.
        auto read = std::find_if(
            trace.rbegin(), trace.rend(), [](const RequestRecord& r) { return r.request == 3 && r.index == 0x11; });
        auto write = std::find_if(
            trace.rbegin(), trace.rend(), [](const RequestRecord& r) { return r.request == 2 && r.index == 0x11; });
        ASSERT_NE(read, trace.rend());
        ASSERT_NE(write, trace.rend());
        EXPECT_LT(write - trace.rbegin(), read - trace.rbegin()) << "written after it was read";
        EXPECT_EQ(write->value, read->answer);
        if (model != 10) {
            EXPECT_EQ(reg(0x11), 0x5C);
        }
        TearDown();
        SetUp();
    }
}

TEST_F(TimingTest, EveryOfferedFormatGetsAWindow)
{
    // Whether a format's window went out, by what the model writes only
    // from a row of its table.
    struct Case {
        int model;
        uint8_t request;
        USHORT reg;
    };
    // clang-format off
    const Case cases[] = {
        { 2, 2, 0x14 }, { 3, 2, 0x18 }, { 8, 2, 0x18 }, { 5, 2, 0x18 }, { 6, 2, 0x18 }, { 9, 2, 0x18 },
        { 10, 2, 0x18 }, { 13, 34, 0x04 }, { 15, 34, 0x04 }, { 21, 66, 0x3020 }, { 24, 66, 0x300A },
    };
    // clang-format on
    for (const Case& c : cases) {
        prepare(c.model);
        setPosition(0);
        for (int osClass : { 1, 2, 3 }) {
            const FormatList list = FormatListFor(c.model, osClass);
            ASSERT_GT(list.count, 0u) << "model " << c.model;
            for (ULONG i = 0; i < list.count; ++i) {
                const KS_BITMAPINFOHEADER& format = AsVideoRange(list.formats[i])->VideoInfoHeader.bmiHeader;
                SCOPED_TRACE(testing::Message()
                    << "model " << c.model << " list " << osClass << " " << format.biWidth << "x" << format.biHeight);
                sim_->clearTrace();
                context()->Compression = format.biCompression;
                EXPECT_EQ(ConfigureSensorTiming(context(), format.biWidth, format.biHeight, format.biBitCount),
                    STATUS_SUCCESS);
                const std::vector<Reg> writes = sensorWrites(c.request);
                // Nonzero matters: model 9 writes a window of zeros for a size it has no row for,
                // so a write to the register alone would prove nothing.
                EXPECT_TRUE(std::any_of(
                    writes.begin(), writes.end(), [&](const Reg& w) { return w.reg == c.reg && w.value != 0; }));
            }
        }
        TearDown();
        SetUp();
    }
}

// --- Failures -----------------------------------------------------------------------------

TEST_F(TimingTest, AFailingWriteIsReportedAndTheRestStillGoesOut)
{
    prepare(9);
    preset(kOvPresets);
    setPosition(0);
    // Reads of 0x14 and 0x12, 0x2B := 0, then 0x12 := M fails.
    sim_->failNthRequest(4, STATUS_IO_DEVICE_ERROR);
    // The error of the one failed write is returned, yet the writes after it still go out: 0x12
    // keeps its preset while window and clock reach their values for 1280 x 960.
    EXPECT_EQ(ConfigureSensorTiming(context(), 1280, 960, 24), STATUS_IO_DEVICE_ERROR);
    EXPECT_EQ(reg(0x12), 0xC5);
    EXPECT_EQ(reg(0x1A), 120);
    EXPECT_EQ(reg(0x32), 0x1B);
    EXPECT_EQ(reg(0x11), 2);
}

TEST_F(TimingTest, UnreadRegistersAreNotWrittenBack)
{
    prepare(3);
    preset(kOvPresets);
    setPosition(3); // a position whose clock is the value read
    // Fails the reads with code 3. A register that is read, changed and written back has no valid
    // basis then, and writing it would put made-up bits into the chip. Registers written whole,
    // such as 0x17 and 0x1A, do not depend on a read.
    sim_->failRequestCode(3, STATUS_IO_DEVICE_ERROR);
    EXPECT_EQ(ConfigureSensorTiming(context(), 640, 480, 24), STATUS_IO_DEVICE_ERROR);
    // The window still goes out; mode, low window bits and clock stay.
    EXPECT_EQ(reg(0x17), 19);
    EXPECT_EQ(reg(0x1A), 122);
    EXPECT_EQ(reg(0x12), 0xC5);
    EXPECT_EQ(reg(0x32), 0xFF);
    EXPECT_EQ(reg(0x11), 0x33);
    for (const Reg& w : sensorWrites(2))
        EXPECT_TRUE(w.reg != 0x12 && w.reg != 0x32 && w.reg != 0x11) << std::hex << w.reg;
}

TEST_F(TimingTest, ReadBackRegistersStayWhenTheirReadFails)
{
    struct Case {
        int model;
        LONG width;
        LONG height;
        uint8_t failingRead;
        std::vector<Reg> presets;
        std::vector<Reg> expected;
    };
    // Each row fails one read code. With 51 failing, 0x30F8 keeps 0x40, and the frame length, read
    // with 67, still becomes 1928 * 8 = 15424 at position 0. With 67 failing, 0x30F8 reaches 0x45
    // and the length stays at 1928. Model 13's 1599 is 800 * 2 - 1 and needs no read.
    const Case cases[] = {
        { 13, 800, 600, 35, { { 0x0A, 0xABCD } }, { { 0x04, 1599 }, { 0x0A, 0xABCD } } },
        // 0x30F8 keeps the start value, the frame length is still scaled.
        { 21, 1024, 768, 51, {}, { { 0x30F8, 0x40 }, { 0x3022, (1928 * 8) >> 8 }, { 0x3023, (1928 * 8) & 0xFF } } },
        { 21, 1024, 768, 67, {}, { { 0x30F8, 0x45 }, { 0x3022, 1928 >> 8 }, { 0x3023, 1928 & 0xFF } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << c.model << " failing read " << int { c.failingRead });
        prepare(c.model);
        preset(c.presets);
        setPosition(0);
        sim_->failRequestCode(c.failingRead, STATUS_IO_DEVICE_ERROR);
        EXPECT_EQ(ConfigureSensorTiming(context(), c.width, c.height, 24), STATUS_IO_DEVICE_ERROR);
        for (const Reg& r : c.expected)
            EXPECT_EQ(reg(r.reg), r.value) << "register 0x" << std::hex << r.reg;
        TearDown();
        SetUp();
    }
}

TEST_F(TimingTest, AWideValueIsClampedToTheRegisterButKeptAsLineLength)
{
    // No window row: the line length is scaled from what the sensor held.
    prepare(24);
    // At position 0 the line length is multiplied by 4: 20000 becomes 80000, more than the 65535 a
    // 16-bit register holds. The register is held at its largest value while the context keeps the
    // full number.
    preset({ { 0x300C, 20000 } });
    setPosition(0, 7);
    EXPECT_EQ(ConfigureSensorTiming(context(), 1024, 768, 24), STATUS_SUCCESS);
    EXPECT_EQ(reg(0x300C), 0xFFFF);
    EXPECT_EQ(context()->LineLengthBase, 80000);
}

// --- Micron sensors -------------------------------------------------------------------------

TEST_F(SensorWindowTest, Mt9t001WindowsAndClockDivider)
{
    // The upper twelve bits of 0x0A must survive: only the last digit changes, to 4, 2, 1 and 0
    // for positions 0 to 3, and 0xABCD stays whole without a rate step. The window registers hold
    // size minus one; 800 x 600 is read from 1600 x 1200 with 0x11 in 0x22 and 0x23, giving 1599
    // and 1199.
    const std::vector<Reg> presets = { { 0x0A, 0xABCD }, { 0x22, 0x77 }, { 0x23, 0x77 } };
    run({
        { 13, 800, 600, 2, presets,
            { { 0x04, 1599 }, { 0x03, 1199 }, { 0x22, 0x11 }, { 0x23, 0x11 }, { 0x0A, 0xABC1 } } },
        { 13, 2048, 1536, 0, presets, { { 0x04, 2047 }, { 0x03, 1535 }, { 0x22, 0 }, { 0x23, 0 }, { 0x0A, 0xABC4 } } },
        { 13, 1024, 768, 1, presets,
            { { 0x04, 2047 }, { 0x03, 1535 }, { 0x22, 0x11 }, { 0x23, 0x11 }, { 0x0A, 0xABC2 } } },
        { 13, 1280, 720, 3, presets, { { 0x04, 1279 }, { 0x03, 719 }, { 0x22, 0 }, { 0x23, 0 }, { 0x0A, 0xABC0 } } },
        { 13, 640, 480, kNoPosition, presets, { { 0x04, 639 }, { 0x03, 479 }, { 0x0A, 0xABCD } } },
    });
}

TEST_F(SensorWindowTest, Mt9p031WindowsAndPll)
{
    // The window again holds size minus one, over twice the size with 0x11 in 0x22 and four times
    // with 0x33: 640 * 4 - 1 = 2559. The low byte of 0x11 follows the rate position, 0x1F, 0x0F,
    // 0x07 and 0x03 for 0 to 3, and is 0x03 without a position. The first two presets show that
    // the window stays untouched when no row matches.
    const std::vector<Reg> presets = { { 0x04, 0x1111 }, { 0x03, 0x2222 }, { 0x11, 0x5555 } };
    run({
        { 15, 1024, 768, 0, presets,
            { { 0x04, 2047 }, { 0x03, 1535 }, { 0x02, 293 }, { 0x01, 258 }, { 0x22, 0x11 }, { 0x23, 0x11 },
                { 0x11, 0x2B1F }, { 0x12, 4 } } },
        { 15, 640, 480, 1, presets,
            { { 0x04, 2559 }, { 0x03, 1919 }, { 0x02, 30 }, { 0x01, 55 }, { 0x22, 0x33 }, { 0x23, 0x33 },
                { 0x11, 0x2E0F }, { 0x12, 4 } } },
        { 15, 2592, 1944, 2, presets,
            { { 0x04, 2591 }, { 0x03, 1943 }, { 0x02, 23 }, { 0x01, 53 }, { 0x22, 0 }, { 0x23, 0 },
                { 0x11, 0x2A07 } } },
        { 15, 1280, 720, 3, presets,
            { { 0x04, 2559 }, { 0x03, 1439 }, { 0x02, 42 }, { 0x01, 300 }, { 0x22, 0x11 }, { 0x11, 0x2E03 } } },
        // Centred in the array like the other 2592-wide formats.
        { 15, 2584, 1454, 3, presets,
            { { 0x04, 2583 }, { 0x03, 1453 }, { 0x02, 27 }, { 0x01, 298 }, { 0x22, 0 }, { 0x23, 0 },
                { 0x11, 0x2A03 } } },
        { 15, 1280, 1024, kNoPosition, presets, { { 0x04, 1279 }, { 0x01, 513 }, { 0x11, 0x2E03 } } },
        // No row: the window stays, the default PLL word goes out.
        { 15, 100, 100, 0, presets, { { 0x04, 0x1111 }, { 0x03, 0x2222 }, { 0x11, 0x2C1F }, { 0x12, 4 } } },
    });
}

// Start and end column both belong to the window: 1039 - 240 + 1 = 800. 0x300C holds the format's
// line length times a factor of the rate position. For 1280 x 960 the length is 1650; position 0
// makes it 6600 and position 3 makes it 3300.
TEST_F(SensorWindowTest, Mt9m033WindowsAndLineLength)
{
    run({
        { 24, 1280, 960, 0, {},
            { { 0x3032, 0 }, { 0x3004, 0 }, { 0x3002, 2 }, { 0x3008, 1279 }, { 0x3006, 960 }, { 0x300A, 990 },
                { 0x300C, 6600 } } },
        { 24, 1280, 720, 1, {}, { { 0x3002, 120 }, { 0x3006, 838 }, { 0x300A, 746 }, { 0x300C, 5136 } } },
        { 24, 800, 600, 2, {}, { { 0x3004, 240 }, { 0x3008, 1039 }, { 0x300A, 733 }, { 0x300C, 3480 } } },
        { 24, 1280, 960, 3, {}, { { 0x300C, 3300 } } },
        { 24, 640, 480, 4, {}, { { 0x3004, 319 }, { 0x3002, 241 }, { 0x3006, 718 }, { 0x300C, 1735 } } },
        { 24, 960, 720, 5, {}, { { 0x3004, 160 }, { 0x3008, 1119 }, { 0x300C, 1562 } } },
    });
}

TEST_F(TimingTest, Mt9m033KeepsTheLineLengthItProgrammed)
{
    struct Case {
        LONG width;
        LONG height;
        int position;
        int32_t lineLength;
    };
    // The context must hold the scaled length: 1735 * 2 = 3470 for 640 x 480 at position 2.
    // Without a rate position the 1562 of 960 x 720 is taken unscaled.
    const Case cases[] = { { 1280, 960, 0, 6600 }, { 640, 480, 2, 3470 }, { 960, 720, kNoPosition, 1562 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        prepare(24);
        setPosition(c.position, 7);
        EXPECT_EQ(ConfigureSensorTiming(context(), c.width, c.height, 24), STATUS_SUCCESS);
        EXPECT_EQ(context()->LineLengthBase, c.lineLength);
        TearDown();
        SetUp();
    }
}

TEST_F(TimingTest, Mt9m033WithAnUnreadableLineLengthLeavesItAlone)
{
    prepare(24);
    // A marker that must survive. The length is read back before it is scaled; if that read fails,
    // the register keeps the unscaled 1650 and the context its old value.
    context()->LineLengthBase = 1234;
    setPosition(0, 7);
    sim_->failRequestCode(67, STATUS_IO_DEVICE_ERROR);
    EXPECT_EQ(ConfigureSensorTiming(context(), 1280, 960, 24), STATUS_IO_DEVICE_ERROR);
    EXPECT_EQ(reg(0x300C), 1650);
    EXPECT_EQ(context()->LineLengthBase, 1234);
}

TEST_F(TimingTest, Mt9v125PageWritesByOutput)
{
    struct Case {
        ULONG compression;
        uint16_t readMode;
        uint16_t width;
        uint16_t format;
    };
    const Case cases[] = { { 0, 19, 1922, 0x1200 }, { FOURCC_UYVY, 21, 1920, 0x0200 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.compression);
        prepare(20);
        context()->Compression = c.compression;
        setPosition(2);
        EXPECT_EQ(ConfigureSensorTiming(context(), 1280, 1024, 24), STATUS_SUCCESS);
        // 0xF0 selects the register page, so it has to come before the registers it applies to:
        // 0x01 and 0x0A on page 0, then 0x15, 0x13 and 0x9B on page 1. The requested size appears
        // nowhere; the compression changes three of the values.
        ExpectRequests(sim_->trace(),
            {
                { 34, 0, 0xF0, 0, 0xBA },
                { 34, c.readMode, 0x01, 0, 0xBA },
                { 34, 0x0111, 0x0A, 0, 0xBA },
                { 34, 1, 0xF0, 0, 0xBA },
                { 34, 1, 0x15, 0, 0xBA },
                { 34, c.width, 0x13, 0, 0xBA },
                { 34, c.format, 0x9B, 0, 0xBA },
            });
        TearDown();
        SetUp();
    }
}

// --- OmniVision sensors with 16-bit addresses ---------------------------------------------------

TEST_F(TimingTest, Ov5642AndOv5653SetTheOutputSizeAndKeepTheirIdentification)
{
    struct Case {
        int model;
        uint16_t id;
    };
    for (const Case& c : { Case { 22, 0x5642 }, Case { 23, 0x5653 } }) {
        SCOPED_TRACE(c.model);
        prepare(c.model);
        setPosition(0);
        EXPECT_EQ(ConfigureSensorTiming(context(), 640, 480, 24), STATUS_SUCCESS);
        // One 16-bit write fills two registers, high byte first: 640 is 0x0280, so 0x3808 gets
        // 0x02 and 0x3809 gets 0x80.
        ExpectRequests(sim_->trace(),
            {
                { 66, 640, 0x3808, 0, BusAddressOf(c.model) },
                { 66, 480, 0x380A, 0, BusAddressOf(c.model) },
            });
        EXPECT_EQ(reg(0x3808), 0x02);
        EXPECT_EQ(reg(0x3809), 0x80);
        EXPECT_EQ(reg(0x380A), 0x01);
        EXPECT_EQ(reg(0x380B), 0xE0);
        EXPECT_EQ(reg(0x300A) << 8 | reg(0x300B), c.id);
        TearDown();
        SetUp();
    }
}

TEST_F(TimingTest, Ov8810At640KeepsItsRepeatedWritesInOrder)
{
    prepare(21);
    preset({ { 0x30F8, 0xA3 } });
    setPosition(2);
    EXPECT_EQ(ConfigureSensorTiming(context(), 640, 480, 24), STATUS_SUCCESS);
    // Several registers are written more than once, and the last value counts: 0x3028 gets 3294,
    // 2556 and then 3174. 0x30F8 is set to 0x40, which replaces the preset, and then read and
    // rewritten twice, to 0x49 and 0x45, so each read depends on the write before it. The last two
    // requests read the frame length 1730 back and double it to 3460 for position 2.
    ExpectRequests(sim_->trace(),
        {
            { 50, 0x28, 0x3010, 0, 0x6C },
            { 66, 0, 0x3024, 0, 0x6C },
            { 66, 0, 0x3026, 0, 0x6C },
            { 66, 3294, 0x3028, 0, 0x6C },
            { 66, 2462, 0x302A, 0, 0x6C },
            { 66, 640, 0x302C, 0, 0x6C },
            { 66, 480, 0x302E, 0, 0x6C },
            { 50, 0x40, 0x30F8, 0, 0x6C },
            { 50, 0, 0x3091, 0, 0x6C },
            { 50, 8, 0x3301, 0, 0x6C },
            { 50, 0, 0x3318, 0, 0x6C },
            { 50, 0, 0x3316, 0, 0x6C },
            { 50, 0, 0x33E5, 0, 0x6C },
            { 50, 0, 0x33E6, 0, 0x6C },
            { 66, 2556, 0x3028, 0, 0x6C },
            { 66, 1928, 0x302A, 0, 0x6C },
            { 51, 0, 0x30F8, 1, 0x6C },
            { 50, 0x49, 0x30F8, 0, 0x6C },
            { 66, 1898, 0x3022, 0, 0x6C },
            { 66, 492, 0x3020, 0, 0x6C },
            { 66, 976, 0x3024, 0, 0x6C },
            { 66, 750, 0x3026, 0, 0x6C },
            { 66, 3174, 0x3028, 0, 0x6C },
            { 66, 1718, 0x302A, 0, 0x6C },
            { 50, 1, 0x3318, 0, 0x6C },
            { 50, 186, 0x3316, 0, 0x6C },
            { 51, 0, 0x30F8, 1, 0x6C },
            { 50, 0x45, 0x30F8, 0, 0x6C },
            { 66, 1730, 0x3022, 0, 0x6C },
            { 66, 600, 0x3020, 0, 0x6C },
            { 67, 0, 0x3022, 2, 0x6C },
            { 66, 3460, 0x3022, 0, 0x6C },
        });
    EXPECT_EQ(context()->BayerOffset, -1);
}

// A 16-bit value takes two table entries, the number shifted down by 8 and the number masked with
// 0xFF. The frame length is multiplied by a factor of the rate position, 8 at position 0 (2220 * 8
// = 17760) and 2 at position 2 (3802 * 2 = 7604).
TEST_F(SensorWindowTest, Ov8810WindowsAndFrameLength)
{
    // Pairs are high byte first.
    run({
        { 21, 1920, 1080, 1, { { 0x30F8, 0xFF } },
            { { 0x3024, 692 >> 8 }, { 0x3025, 692 & 0xFF }, { 0x3318, 2 }, { 0x3316, 48 }, { 0x30F8, 0x40 },
                { 0x3020, 1107 >> 8 }, { 0x3021, 1107 & 0xFF }, { 0x3022, 12736 >> 8 }, { 0x3023, 12736 & 0xFF } } },
        { 21, 800, 600, 0, {},
            { { 0x3010, 0x4A }, { 0x30F8, 0x46 }, { 0x3301, 12 }, { 0x33E5, 5 }, { 0x3020, 1244 >> 8 },
                { 0x3021, 1244 & 0xFF }, { 0x3022, (2220 * 8) >> 8 }, { 0x3023, (2220 * 8) & 0xFF } } },
        { 21, 1280, 720, 3, {},
            { { 0x3024, 328 >> 8 }, { 0x3025, 328 & 0xFF }, { 0x3026, 514 >> 8 }, { 0x3027, 514 & 0xFF },
                { 0x3316, 116 }, { 0x30F8, 0x45 }, { 0x3022, 2054 >> 8 }, { 0x3023, 2054 & 0xFF } } },
        { 21, 1280, 1024, 3, {},
            { { 0x3024, 326 >> 8 }, { 0x3025, 326 & 0xFF }, { 0x3026, 210 >> 8 }, { 0x3027, 210 & 0xFF },
                { 0x302A, 2262 >> 8 }, { 0x302B, 2262 & 0xFF }, { 0x3020, 1038 >> 8 }, { 0x3021, 1038 & 0xFF },
                { 0x3022, 2056 >> 8 }, { 0x3023, 2056 & 0xFF } } },
        { 21, 3264, 2448, 2, {},
            { { 0x3010, 0x1B }, { 0x3028, 3264 >> 8 }, { 0x3029, 3264 & 0xFF }, { 0x302A, 2448 >> 8 },
                { 0x302B, 2448 & 0xFF }, { 0x302C, 3264 >> 8 }, { 0x302D, 3264 & 0xFF }, { 0x302E, 2448 >> 8 },
                { 0x302F, 2448 & 0xFF }, { 0x3022, (3802 * 2) >> 8 }, { 0x3023, (3802 * 2) & 0xFF } } },
        { 21, 2592, 1458, kNoPosition, {},
            { { 0x3010, 0x1B }, { 0x3028, 2592 >> 8 }, { 0x3029, 2592 & 0xFF }, { 0x302A, 1944 >> 8 },
                { 0x302B, 1944 & 0xFF }, { 0x3020, 1962 >> 8 }, { 0x3021, 1962 & 0xFF }, { 0x3022, 3164 >> 8 },
                { 0x3023, 3164 & 0xFF } } },
        // A width without a row: the frame length from the width alone.
        { 21, 1000, 700, 3, {}, { { 0x3022, 1602 >> 8 }, { 0x3023, 1602 & 0xFF } } },
    });
}

// Byte pairs are high byte first. 0x3808 to 0x380B hold the output size: 0x0780 by 0x0438 is 1920
// x 1080. For 1000 x 700 they hold 0x03E8 and 0x02BC, while 0x3804 and 0x3805 stay at the 0x0770
// of the large format. The 0x99 presets show that the 640 x 480 sequence leaves 0x3501 and 0x3502
// alone.
TEST_F(SensorWindowTest, Ov2710ModeSequences)
{
    run({
        { 27, 1920, 1080, 3, {},
            { { 0x3A19, 0xE0 }, { 0x3A13, 0x50 }, { 0x3804, 0x07 }, { 0x3805, 0x70 }, { 0x3806, 0x04 },
                { 0x3807, 0x38 }, { 0x3808, 0x07 }, { 0x3809, 0x80 }, { 0x380A, 0x04 }, { 0x380B, 0x38 },
                { 0x380C, 0x09 }, { 0x380D, 0x64 }, { 0x380E, 0x04 }, { 0x380F, 0x5E }, { 0x5684, 0x07 },
                { 0x5685, 0x80 }, { 0x5688, 0x03 }, { 0x3501, 0x46 }, { 0x3502, 0x20 }, { 0x3008, 0x02 },
                { 0x5000, 0x0E }, { 0x3503, 0x04 }, { 0x350C, 0 }, { 0x350D, 0x08 }, { 0x3011, 0x17 },
                { 0x3012, 0x02 } } },
        { 27, 640, 480, 0, { { 0x3501, 0x99 }, { 0x3502, 0x99 } },
            { { 0x3A19, 0x7A }, { 0x3A13, 0x54 }, { 0x3804, 0x02 }, { 0x3805, 0x80 }, { 0x3806, 0x01 },
                { 0x3807, 0xE0 }, { 0x380C, 0x05 }, { 0x380D, 0x30 }, { 0x380E, 0x01 }, { 0x380F, 0xF8 },
                { 0x381C, 0x30 }, { 0x381D, 0x34 }, { 0x3810, 0x18 }, { 0x3820, 0x09 }, { 0x3821, 0x2A },
                { 0x3621, 0x84 }, { 0x3818, 0x81 }, { 0x3605, 0x7F }, { 0x3606, 0x08 }, { 0x3501, 0x99 },
                { 0x3502, 0x99 }, { 0x3011, 0x14 }, { 0x3012, 4 }, { 0x350C, 3 }, { 0x350D, 0x86 } } },
        { 27, 1280, 720, 1, {},
            { { 0x380C, 0x07 }, { 0x380D, 0x40 }, { 0x380E, 0x02 }, { 0x380F, 0xE0 }, { 0x381D, 0xBC },
                { 0x3501, 0x2E }, { 0x3502, 0x00 }, { 0x3011, 0x17 }, { 0x3012, 4 }, { 0x350C, 0 },
                { 0x350D, 0xDC } } },
        { 27, 1280, 960, 2, {},
            { { 0x380C, 0x06 }, { 0x380D, 0xE8 }, { 0x380E, 0x04 }, { 0x380F, 0x5E }, { 0x381D, 0x46 },
                { 0x381F, 0xCC }, { 0x3012, 3 }, { 0x350D, 0x2E } } },
        { 27, 1440, 1080, 3, {},
            { { 0x3804, 0x05 }, { 0x3805, 0xA0 }, { 0x380C, 0x07 }, { 0x380D, 0x68 }, { 0x3820, 0x08 },
                { 0x3821, 0x2D }, { 0x5681, 0x30 }, { 0x5693, 0x00 } } },
        { 27, 800, 600, 3, {},
            { { 0x380C, 0x05 }, { 0x380D, 0x20 }, { 0x380E, 0x02 }, { 0x380F, 0x70 }, { 0x3820, 0x12 },
                { 0x3821, 0x19 }, { 0x3501, 0x46 } } },
        // Any other size runs the 1920 x 1080 sequence with its own size.
        { 27, 1000, 700, kNoPosition, {},
            { { 0x3804, 0x07 }, { 0x3805, 0x70 }, { 0x3808, 0x03 }, { 0x3809, 0xE8 }, { 0x380A, 0x02 },
                { 0x380B, 0xBC }, { 0x380C, 0x09 }, { 0x380D, 0x64 }, { 0x350D, 0 }, { 0x3012, 0x02 } } },
    });
}

TEST_F(TimingTest, Ov2710ResetsFirstAndSetsTheRateLast)
{
    prepare(27);
    setPosition(3);
    EXPECT_EQ(ConfigureSensorTiming(context(), 1920, 1080, 24), STATUS_SUCCESS);
    const std::vector<Reg> writes = sensorWrites(50);
    ASSERT_GT(writes.size(), 8u);
    EXPECT_EQ(writes[0].reg, 0x3103);
    EXPECT_EQ(writes[0].value, 0x93);
    EXPECT_EQ(writes[1].reg, 0x3008);
    EXPECT_EQ(writes[1].value, 0x82);
    const std::vector<Reg> tail(writes.end() - 5, writes.end());
    const std::vector<std::pair<USHORT, USHORT>> expectedTail
        = { { 0x3008, 0x02 }, { 0x5000, 0x0E }, { 0x3503, 0x04 }, { 0x350C, 0 }, { 0x350D, 0x08 } };
    for (size_t i = 0; i < tail.size(); ++i) {
        EXPECT_EQ(tail[i].reg, expectedTail[i].first) << i;
        EXPECT_EQ(tail[i].value, expectedTail[i].second) << i;
    }
    EXPECT_EQ(clock_.sleeps(), (std::vector<int64_t> { Ms(100), Ms(100) }));
}

// --- MT9D111 (model 14) ------------------------------------------------------------------------

class Mt9d111TimingTest : public TimingTest {
protected:
    // One step the sensor saw: a variable write (its address word) or a
    // register write on page 0.
    struct Event {
        // Tells the two kinds apart: where is the address word for a variable and the register
        // number otherwise. Without the flag a variable and a register with the same number could
        // compare equal.
        bool variable;
        uint16_t where;
        uint16_t value;
        friend bool operator==(const Event&, const Event&) = default;
    };

    // Builds the address word: the driver in bits 8 and up, the offset in the low byte, and 0xA000
    // to mark an 8-bit variable. Driver 1, offset 3 gives 0xA103.
    static Event var8(uint8_t driver, uint8_t offset, uint16_t value)
    {
        return { true, static_cast<uint16_t>(0xA000 | (driver << 8) | offset), value };
    }
    // As var8 but with 0x2000, the mark of a 16-bit variable: driver 7, offset 114 gives 0x2772.
    static Event var16(uint8_t driver, uint8_t offset, uint16_t value)
    {
        return { true, static_cast<uint16_t>(0x2000 | (driver << 8) | offset), value };
    }
    static Event page0(uint16_t reg, uint16_t value) { return { false, reg, value }; }

    // The writes of the trace as variable and register steps; page changes
    // are followed, not listed.
    std::vector<Event> events() const
    {
        // Replays the writes with two pieces of state, the page and the variable address. A
        // variable takes two writes on page 1, the address to register 198 and the data to 200,
        // and only the second yields an event. Reads are skipped by their request code. The walk
        // starts on page 0, so the trace must begin with the sensor on that page.
        std::vector<Event> out;
        uint16_t page = 0;
        uint16_t address = 0;
        for (const RequestRecord& r : sim_->trace()) {
            if (r.request != 34)
                continue;
            if (r.index == 0xF0)
                page = r.value;
            else if (page == 1 && r.index == 198)
                address = r.value;
            else if (page == 1 && r.index == 200)
                out.push_back({ true, address, r.value });
            else {
                EXPECT_EQ(page, 0) << "register " << r.index << " written on page " << page;
                out.push_back({ false, r.index, r.value });
            }
        }
        return out;
    }
};

// prepare leaves the compression at 0, and with that nothing is sent even though a rate step is
// set. The geometry is still stored, so the Bayer offset is the width, 800.
TEST_F(Mt9d111TimingTest, UncompressedFormatsLeaveTheSensorAlone)
{
    prepare(14);
    setPosition(0);
    EXPECT_EQ(ConfigureSensorTiming(context(), 800, 600, 24), STATUS_SUCCESS);
    EXPECT_TRUE(sim_->trace().empty());
    EXPECT_EQ(context()->BayerOffset, 800);
}

TEST_F(Mt9d111TimingTest, PreviewContextAtTheThirdRateStepOfASmallFormat)
{
    prepare(14);
    context()->Compression = FOURCC_UYVY;
    setPosition(2);
    EXPECT_EQ(ConfigureSensorTiming(context(), 640, 480, 16), STATUS_SUCCESS);
    // First comes the context switch, up to (1, 3) := 1, then the rate, then the two closing
    // writes. This rate step sends two groups of three writes, and the 12 of the second group
    // replaces the 8 in variable (2, 14).
    const std::vector<Event> expected = {
        var8(1, 32, 0),
        var8(1, 3, 4),
        var16(7, 114, 545),
        page0(0x21, 0x8400),
        var16(7, 39, 0),
        var16(7, 41, 640),
        var16(7, 43, 0),
        var16(7, 45, 480),
        var16(7, 3, 640),
        var16(7, 5, 480),
        var8(1, 3, 5),
        var8(1, 32, 112),
        var8(1, 3, 1),
        var8(2, 14, 8),
        var8(2, 23, 8),
        page0(0x08, 647),
        var8(2, 14, 12),
        var8(2, 23, 8),
        page0(0x06, 675),
        var8(1, 32, 0),
        var8(1, 3, 2),
    };
    EXPECT_EQ(events(), expected);
    EXPECT_EQ(clock_.sleeps(),
        (std::vector<int64_t> { Ms(400), Ms(100), Ms(10), Ms(10), Ms(100), Ms(100), Ms(200), Ms(100) }));
    EXPECT_EQ(sim_->chipRegister(0xBA, 0xF0).value_or(0xFFFF), 0); // page 0 again
}

TEST_F(Mt9d111TimingTest, CaptureContextForJpeg)
{
    prepare(14);
    context()->Compression = FOURCC_MJPG;
    context()->HoldOffCount = 5;
    ASSERT_TRUE(sim_->setMcuVariable(9, 10, 0xFF));
    sim_->clearTrace();
    setPosition(1);
    EXPECT_EQ(ConfigureSensorTiming(context(), 640, 480, 24), STATUS_SUCCESS);
    // JPEG fills the other context: variables 7, 9 and 53 to 59 in place of 3, 5 and 39 to 45, and
    // register 0x20 in place of 0x21. The switch ends with (1, 3) := 2, the same write that also
    // closes the sequence.
    const std::vector<Event> expected = {
        var8(1, 32, 0),
        var8(1, 3, 1),
        var16(7, 114, 513),
        page0(0x20, 0x8300),
        var16(7, 121, 800),
        var16(7, 123, 60),
        var16(7, 53, 0),
        var16(7, 55, 640),
        var16(7, 57, 0),
        var16(7, 59, 480),
        var16(7, 7, 640),
        var16(7, 9, 480),
        var8(1, 3, 5),
        var8(1, 32, 114),
        var8(1, 3, 2),
        var8(2, 14, 12),
        var8(2, 23, 8),
        page0(0x06, 675),
        var8(1, 32, 0),
        var8(1, 3, 2),
    };
    EXPECT_EQ(events(), expected);
    EXPECT_EQ(context()->HoldOffCount, 0);
    EXPECT_EQ(clock_.sleeps(), (std::vector<int64_t> { Ms(300), Ms(100) }));
    // The status words were read after the switch: mode 513 has bit 0 set
    // and bit 5 clear.
    EXPECT_EQ(context()->Mt9d111Status[0], 1);
    EXPECT_EQ(context()->Mt9d111Status[5], 0x7F);
}

TEST_F(Mt9d111TimingTest, RateSettingsByFormatAndPosition)
{
    struct Case {
        ULONG compression;
        LONG width;
        LONG height;
        int position;
        std::vector<Event> rate; // the writes between the context switch and the final two
    };
    const Case cases[] = {
        { FOURCC_MJPG, 1600, 1200, 0, { var8(2, 14, 24), var8(2, 23, 8), page0(0x06, 2558) } },
        { FOURCC_MJPG, 1280, 1024, 3, { var8(2, 14, 8), var8(2, 23, 8), page0(0x06, 47) } },
        { FOURCC_MJPG, 800, 600, 3, { var8(2, 14, 4), var8(2, 23, 4), page0(0x06, 20) } },
        { FOURCC_MJPG, 320, 240, 0, { var8(2, 14, 16), var8(2, 23, 8), page0(0x06, 1302) } },
        { FOURCC_UYVY, 1280, 720, 1, { var8(2, 14, 16), var8(2, 23, 8), page0(0x06, 1302) } },
        { FOURCC_UYVY, 800, 600, 0, { var8(2, 14, 16), var8(2, 23, 8), page0(0x08, 1903) } },
        { FOURCC_UYVY, 320, 240, 1, { var8(2, 14, 12), var8(2, 23, 8), page0(0x08, 1275) } },
        { FOURCC_UYVY, 640, 480, 3, { var8(2, 14, 4), var8(2, 23, 4), page0(0x08, 20) } },
        { FOURCC_UYVY, 640, 480, kNoPosition, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " position " << c.position);
        prepare(14);
        context()->Compression = c.compression;
        setPosition(c.position);
        EXPECT_EQ(ConfigureSensorTiming(context(), c.width, c.height, 24), STATUS_SUCCESS);
        const std::vector<Event> all = events();
        // The context switch ends with (1, 3) := 2 for JPEG and := 1 for YUV.
        const Event switched = var8(1, 3, c.compression == FOURCC_MJPG ? 2 : 1);
        // Takes the first match. For JPEG the closing write equals the switch write, so a search
        // from the end would find the wrong one.
        auto end = std::find(all.begin(), all.end(), switched);
        ASSERT_NE(end, all.end());
        // The switch itself and the two closing writes make three; with fewer, the range below
        // would run backwards.
        ASSERT_GE(all.end() - end, 3);
        const std::vector<Event> rate(end + 1, all.end() - 2);
        EXPECT_EQ(rate, c.rate);
        EXPECT_EQ(all[all.size() - 2], var8(1, 32, 0));
        EXPECT_EQ(all.back(), var8(1, 3, 2));
        TearDown();
        SetUp();
    }
}

TEST_F(Mt9d111TimingTest, AVariableWhosePageCouldNotBeSetIsNotWritten)
{
    prepare(14);
    context()->Compression = FOURCC_UYVY;
    setPosition(0);
    EXPECT_EQ(ConfigureSensorTiming(context(), 640, 480, 16), STATUS_SUCCESS);
    auto dataWrites = [&] {
        const std::vector<RequestRecord> trace = sim_->trace();
        return std::count_if(
            trace.begin(), trace.end(), [](const RequestRecord& r) { return r.request == 34 && r.index == 200; });
    };
    const auto all = dataWrites();

    // The first variable: the page is read, then selecting page 1 fails.
    sim_->clearTrace();
    // Request 1 reads the page and request 2 selects page 1. If the data write went out anyway, it
    // would land in a register of page 0. Only this one variable is lost, hence one data write
    // fewer, and the page ends at 0.
    sim_->failNthRequest(2, STATUS_IO_DEVICE_ERROR);
    EXPECT_EQ(ConfigureSensorTiming(context(), 640, 480, 16), STATUS_IO_DEVICE_ERROR);
    EXPECT_EQ(dataWrites(), all - 1);
    EXPECT_EQ(sim_->chipRegister(0xBA, 0xF0).value_or(0xFFFF), 0);
}

TEST_F(Mt9d111TimingTest, LargeFormatsSelectTheFullReadout)
{
    prepare(14);
    context()->Compression = FOURCC_MJPG;
    setPosition(0);
    EXPECT_EQ(ConfigureSensorTiming(context(), 1600, 1200, 24), STATUS_SUCCESS);
    // Compared with the 640 x 480 tests, bit 15 of the page 0 register is clear, 0x0300 instead of
    // 0x8300 and 0x0400 instead of 0x8400, and variables 121 and 123 double from 800 and 60 to
    // 1600 and 120. Only the presence of these steps is checked, not their place.
    const std::vector<Event> all = events();
    EXPECT_NE(std::find(all.begin(), all.end(), page0(0x20, 0x0300)), all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), var16(7, 121, 1600)), all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), var16(7, 123, 120)), all.end());

    TearDown();
    SetUp();
    prepare(14);
    context()->Compression = FOURCC_UYVY;
    setPosition(0);
    EXPECT_EQ(ConfigureSensorTiming(context(), 1280, 1024, 16), STATUS_SUCCESS);
    const std::vector<Event> preview = events();
    EXPECT_NE(std::find(preview.begin(), preview.end(), page0(0x21, 0x0400)), preview.end());
}
