// Raw frames: the length and layout of every model's raw frame, and content
// that reads back as the pattern the way the driver's converters read it.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sim/camera/raw_frames.h"
#include "sim/camera/tests/bridge_client.h"

namespace zelcam::sim {
namespace {

using K = RawFormat::Kind;

// Holds the buffer a generator filled, slack included, together with the byte count it returned.
// `bytes.size()` is therefore the buffer's size and not the frame's length; tests that care where
// the frame ends go by `sent` or the format's raw length.
struct Frame {
    std::vector<uint8_t> bytes;
    uint32_t sent = 0;
};

// One frame of the generator, in a buffer with slack past the raw length.
Frame generate(const FrameGenerator& generator, uint32_t rawLength, uint64_t frameNumber = 0, uint32_t slack = 0)
{
    Frame frame;
    // The 0xEE fill makes untouched bytes visible. Tests that expect zeroed padding would pass
    // without any work by the generator if the buffer started as zeros.
    frame.bytes.assign(size_t { rawLength } + slack, 0xEE);
    // The generator is told the whole buffer's size, slack included, so it has to stop at the raw
    // length by itself and deal with the tail.
    frame.sent = generator(frame.bytes.data(), rawLength + slack, frameNumber);
    return frame;
}

// The conversion the decoder converters apply to a UYVY pair's first pixel.
Rgb rgbOfUyvy(uint8_t u, uint8_t y, uint8_t v)
{
    // Results can leave 0..255 for strong colours, so each channel is clamped before it is
    // narrowed; a plain cast would wrap 260 to 4.
    auto clamp = [](int x) { return static_cast<uint8_t>(std::clamp(x, 0, 255)); };
    const int du = u - 128, dv = v - 128;
    // Fixed-point factors over 256: 358 is about 1.40, 182 about 0.71, 88 about 0.34 and 453 about
    // 1.77. With u = v = 128 both differences are 0 and the result is grey at y. The shift rounds
    // negative products down, so dv = -1 gives -2 for red, one source of the small tolerance the
    // callers allow.
    return { clamp(y + ((358 * dv) >> 8)), clamp(y - ((182 * dv) >> 8) - ((88 * du) >> 8)),
        clamp(y + ((453 * du) >> 8)) };
}

// Compares channel by channel, so a failure names the channel that is off; `where` tells which
// case of a loop it came from.
void expectNear(Rgb actual, Rgb expected, int tolerance, const std::string& where)
{
    EXPECT_NEAR(actual.r, expected.r, tolerance) << where;
    EXPECT_NEAR(actual.g, expected.g, tolerance) << where;
    EXPECT_NEAR(actual.b, expected.b, tolerance) << where;
}

// A bar is width / 8 wide, so its centre lies at an odd number of sixteenths. Multiplying before
// dividing keeps the precision: at width 720 bar 0 gives 45 and bar 7 gives 675. The result may be
// odd, so callers that need the start of a two-pixel group or mosaic cell clear the lowest bit, 45
// becoming 44.
uint32_t barCentre(unsigned bar, uint32_t width) { return (2 * bar + 1) * width / 16; }

// --- Raw geometry per model and format -------------------------------------

struct GeometryCase {
    unsigned model;
    // The size asked for, which is passed to chooseRawFormat; the size it settles on is in
    // frameWidth and frameHeight.
    uint32_t width, height;
    Subtype subtype;
    K kind;
    // Mostly equal to the requested size, but the analog boards differ: model 7 asked for 740 x
    // 576 yields 739 x 573, and model 17 asked for 492 x 288 yields 493 x 285.
    uint32_t frameWidth, frameHeight;
    // Byte position in the raw frame of the mosaic's cell (0, 0), a blue one. It is 0, 1 for model
    // 21, or one line of pixels, as for model 13, where it equals the width.
    int32_t bayerOffset;
    // Bytes in one raw line, which depends on the kind as well as the width: 1440 for a decoder
    // field even at an output width of 352, and 1024 for model 5's 512-wide picture.
    uint32_t lineLength;
    // Bytes in one raw frame, not simply lines times lineLength. Model 24 at 640 x 480 has 482
    // lines, 482 * 640 = 308,480; an MJPG frame of 800 x 600 has room for 48,000 bytes; kind None
    // has 0.
    uint32_t rawLength;
};

// clang-format off
const GeometryCase kGeometry[] = {
    {  0,  640,  480, Subtype::Rgb24, K::Ramp,           640,  480,    0,  640,   307'200 },
    {  1,  720,  576, Subtype::Uyvy,  K::DecoderField,   720,  576,    0, 1440,   414'720 },
    {  1,  720,  480, Subtype::Uyvy,  K::DecoderField,   720,  480,    0, 1440,   345'600 },
    {  1,  352,  240, Subtype::Rgb24, K::DecoderField,   352,  240,    0, 1440,   345'600 },
    {  1,  352,  288, Subtype::Rgb24, K::DecoderField,   352,  288,    0, 1440,   414'720 },
    {  1,  720,  288, Subtype::Rgb32, K::DecoderField,   720,  288,    0, 1440,   414'720 },
    {  2,  320,  200, Subtype::Rgb24, K::Bayer,          320,  200,    0,  320,    64'000 },
    {  3, 1280, 1024, Subtype::Rgb32, K::Bayer,         1280, 1024,    0, 1280, 1'310'720 },
    {  4, 1600, 1200, Subtype::Rgb24, K::Bayer,         1600, 1200,    0, 1600, 1'920'000 },
    {  5,  512,  384, Subtype::Rgb24, K::FullWidthLines, 512,  384,    0, 1024,   393'216 },
    {  5, 1024,  510, Subtype::Rgb24, K::Bayer,         1024,  510,    0, 1024,   522'240 },
    {  6,  256,  192, Subtype::Rgb32, K::FullWidthLines, 256,  192,    0, 1024,   196'608 },
    {  6, 2048, 1536, Subtype::Rgb24, K::Bayer,         2048, 1536,    0, 2048, 3'145'728 },
    {  7,  740,  576, Subtype::Rgb24, K::AnalogFields,   739,  573,    0,  739,   424'925 },
    {  7,  740,  288, Subtype::Rgb32, K::AnalogFields,   739,  285,    0,  739,   424'925 },
    {  8,  320,  240, Subtype::Rgb24, K::Bayer,          320,  240,    0,  320,    76'800 },
    {  9,  640,  480, Subtype::Rgb24, K::FullWidthLines, 640,  480,    0, 1280,   614'400 },
    {  9,  320,  200, Subtype::Rgb32, K::FullWidthLines, 320,  200,    0, 1280,   256'000 },
    {  9, 2136, 1602, Subtype::Rgb24, K::Bayer,         2136, 1602,    0, 2136, 3'421'872 },
    {  9, 2592, 1458, Subtype::Rgb32, K::Bayer,         2592, 1458,    0, 2592, 3'779'136 },
    {  9, 2584, 1454, Subtype::Rgb24, K::None,          2584, 1454,    0, 2584,         0 },
    { 10,  864,  600, Subtype::Rgb24, K::Bayer,          864,  600,    0,  864,   518'400 },
    { 10, 1920, 1080, Subtype::Rgb32, K::Bayer,         1920, 1080,    0, 1920, 2'073'600 },
    { 13, 2048, 1536, Subtype::Rgb24, K::Bayer,         2048, 1536, 2048, 2048, 3'145'728 },
    { 13,  800,  600, Subtype::Rgb32, K::Bayer,          800,  600,  800,  800,   480'000 },
    { 14,  800,  600, Subtype::Mjpg,  K::Mjpg,           800,  600,  800,  800,    48'000 },
    { 14, 1280, 1024, Subtype::Mjpg,  K::Mjpg,          1280, 1024, 1280, 1280,   192'000 },
    { 14,  320,  240, Subtype::Uyvy,  K::Uyvy,           320,  240,  320,  640,   153'600 },
    { 14, 1600,  900, Subtype::Uyvy,  K::Uyvy,          1600,  900, 1600, 3200, 2'880'000 },
    { 15, 2592, 1944, Subtype::Rgb24, K::Bayer,         2592, 1944, 2592, 2592, 5'038'848 },
    { 15,  640,  480, Subtype::Rgb32, K::Bayer,          640,  480,  640,  640,   307'200 },
    { 17,  492,  288, Subtype::Rgb24, K::AnalogFields,   493,  285,    0,  492,   282'900 },
    { 17,  492,  576, Subtype::Rgb32, K::AnalogFields,   493,  573,    0,  492,   282'900 },
    { 18, 1280, 1024, Subtype::Uyvy,  K::Uyvy,          1280, 1024,    0, 2560, 2'621'440 },
    { 18,  640,  480, Subtype::Uyvy,  K::Uyvy,           640,  480,    0, 1280,   614'400 },
    { 18, 1280, 1024, Subtype::Rgb24, K::Bayer,         1280, 1024,    0, 1280, 1'310'720 },
    { 18,  640,  480, Subtype::Rgb24, K::Bayer,          640,  480,    0,  640,   307'200 },
    { 19, 3664, 2748, Subtype::Rgb24, K::Bayer,         3664, 2748, 3664, 3664, 10'068'672 },
    { 19,  916, 2748, Subtype::Rgb24, K::Bayer,          916, 2748,  916,  916, 2'517'168 },
    { 20, 1280, 1024, Subtype::Rgb24, K::Bayer,         1280, 1024,    0, 1280, 1'310'720 },
    { 21, 3264, 2448, Subtype::Rgb24, K::Bayer,         3264, 2448,    1, 3264, 7'990'272 },
    { 21,  800,  600, Subtype::Rgb32, K::Bayer,          800,  600,    1,  800,   480'000 },
    { 22, 2136, 1602, Subtype::Rgb24, K::Bayer,         2136, 1602,    0, 2136, 3'421'872 },
    { 23, 1840, 1840, Subtype::Rgb24, K::Bayer,         1840, 1840,    0, 1840, 3'385'600 },
    { 24, 1280,  960, Subtype::Rgb24, K::Grey,          1280,  960, 1280, 1280, 1'231'360 },
    { 24,  640,  480, Subtype::Rgb32, K::Grey,           640,  480,  640,  640,   308'480 },
    { 26,  320,  200, Subtype::Rgb24, K::Picture,        320,  200,    0,  960,    32'000 },
    { 26,  864,  625, Subtype::Uyvy,  K::Picture,        864,  625,    0, 1728,   270'000 },
    { 27, 1920, 1080, Subtype::Rgb24, K::Bayer,         1920, 1080,    0, 1920, 2'073'600 },
    { 27, 1440, 1080, Subtype::Rgb32, K::Bayer,         1440, 1080,    0, 1440, 1'555'200 },
    { 11,  640,  480, Subtype::Rgb24, K::None,           640,  480,    0,  640,         0 },
    { 25,  640,  480, Subtype::Rgb24, K::None,           640,  480,    0,  640,         0 },
};
// clang-format on

std::string describe(const GeometryCase& c)
{
    // Names a row by what was requested, not by the frame size derived from it, so a failing row
    // can be found in the table by its first columns.
    return "model " + std::to_string(c.model) + " " + std::to_string(c.width) + "x" + std::to_string(c.height)
        + " subtype " + std::to_string(static_cast<int>(c.subtype));
}

TEST(RawFormatTest, GeometryAndRawLengthFollowTheModelTables)
{
    for (const GeometryCase& c : kGeometry) {
        // The mirror argument is left at its default. Model 21's rows expect offset 1, which is
        // the unmirrored phase.
        const RawFormat f = chooseRawFormat(c.model, c.width, c.height, c.subtype);
        EXPECT_EQ(f.kind, c.kind) << describe(c);
        EXPECT_EQ(f.frameWidth, c.frameWidth) << describe(c);
        EXPECT_EQ(f.frameHeight, c.frameHeight) << describe(c);
        // A format of kind None has no raw frame, so its line length is not held to the table; the
        // frame size, offset and zero raw length still are.
        if (c.kind != K::None) {
            EXPECT_EQ(f.lineLength, c.lineLength) << describe(c);
        }
        EXPECT_EQ(f.bayerOffset, c.bayerOffset) << describe(c);
        EXPECT_EQ(f.rawLength, c.rawLength) << describe(c);
    }
}

TEST(RawFormatTest, MirroringShiftsModel21sMosaicByOneByte)
{
    // Unmirrored, one byte comes before the mosaic; mirrored, the mosaic starts at byte 0.
    // Shifting by one column swaps which cells of a line are green, so a wrong offset would
    // exchange colours in the converted picture.
    EXPECT_EQ(chooseRawFormat(21, 1920, 1080, Subtype::Rgb24, false).bayerOffset, 1);
    // The same size and subtype as the call before, so the mirror flag alone accounts for the
    // change.
    EXPECT_EQ(chooseRawFormat(21, 1920, 1080, Subtype::Rgb24, true).bayerOffset, 0);
    // Only model 21's phase follows the mirror.
    EXPECT_EQ(chooseRawFormat(13, 640, 480, Subtype::Rgb24, true).bayerOffset, 640);
}

TEST(RawFrameTest, EveryFormatFillsExactlyItsRawLength)
{
    // Room past the raw length, large enough to show both a generator that writes too far and one
    // that leaves the tail untouched.
    constexpr uint32_t kSlack = 64;
    for (const GeometryCase& c : kGeometry) {
        const RawFormat f = chooseRawFormat(c.model, c.width, c.height, c.subtype);
        // Rows of kind None go through here too: their raw length is 0, so the generator must
        // return 0 and still zero the 64 bytes of slack.
        const Frame frame = generate(makeGenerator(f, Pattern::bars()), f.rawLength, 0, kSlack);
        if (f.kind == K::Mjpg) {
            // A JPEG's size depends on its content, so the raw length is an upper limit here and
            // not the expected size. The lower limit matters as well: an encoder that produced
            // nothing would pass the other check.
            EXPECT_GT(frame.sent, 0u) << describe(c);
            EXPECT_LE(frame.sent, f.rawLength) << describe(c);
        } else {
            EXPECT_EQ(frame.sent, f.rawLength) << describe(c);
        }
        // Past the raw length nothing is sent: the buffer's tail is zeroed.
        for (uint32_t i = f.rawLength; i < f.rawLength + kSlack; ++i)
            ASSERT_EQ(frame.bytes[i], 0) << describe(c) << " byte " << i;
    }
}

TEST(RawFrameTest, AShortBufferTakesTheStartOfTheFrame)
{
    // 1000 is less than the frame and no multiple of the 640-pixel width, so the cut falls inside
    // a line. The short call must return the buffer's size and write the same bytes a full call
    // writes first.
    const RawFormat f = chooseRawFormat(3, 640, 480, Subtype::Rgb24);
    const auto generator = makeGenerator(f, Pattern::bars());
    const Frame whole = generate(generator, f.rawLength);
    std::vector<uint8_t> part(1000);
    EXPECT_EQ(generator(part.data(), 1000, 0), 1000u);
    EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.bytes.begin()));
}

// --- Bayer mosaic ------------------------------------------------------------

struct PhaseCase {
    unsigned model;
    uint32_t width, height;
    // Passed on to chooseRawFormat. Model 21 is listed with both values because its mosaic phase
    // depends on it.
    bool mirrored;
};

// Between them these rows cover each offset in use: 0 for models 2, 10 and 27 and for model 21
// mirrored, one full line for 13, 15 and 19, and a single byte for model 21 unmirrored.
const PhaseCase kPhases[] = {
    { 2, 640, 480, false },
    { 13, 640, 480, false },
    { 15, 800, 600, false },
    { 19, 916, 2748, false },
    { 21, 640, 480, false },
    { 21, 640, 480, true },
    { 27, 1280, 720, false },
    { 10, 864, 600, false },
};

TEST(BayerFrameTest, EachBarsColoursSitInTheCellsTheConvertersRead)
{
    for (const PhaseCase& c : kPhases) {
        const RawFormat f = chooseRawFormat(c.model, c.width, c.height, Subtype::Rgb24, c.mirrored);
        const Frame frame = generate(makeGenerator(f, Pattern::bars()), f.rawLength);
        // For kind Bayer the line length equals the frame width, so the width serves as the stride
        // from one mosaic row to the next.
        const uint32_t w = f.frameWidth;
        // Logical cell (y, x) at raw byte bayerOffset + y * w + x.
        auto cell = [&](uint32_t y, uint32_t x) { return frame.bytes.at(f.bayerOffset + y * w + x); };
        // The sampled rows stop at h - 4 and h - 3. With a one-line offset the last mosaic row is
        // not in the frame: model 13 at 640 x 480 would have row 479 start at 640 + 479 * 640 =
        // 307,200, which is the raw length, and `at` would throw.
        for (unsigned bar = 0; bar < 8; ++bar) {
            // The sensor sees the bars through its lens: the last one first.
            const uint32_t x = barCentre(bar, w) & ~1u;
            // The index runs backwards because of the lens. Frames that arrive as UYVY or as a
            // finished picture are compared with kBarColours[bar] instead.
            const Rgb want = kBarColours[7 - bar];
            // The 2 x 2 converters read rows up to h - 2; offset frames end there.
            for (uint32_t y : { 0u, 2u, f.frameHeight / 2 & ~1u, f.frameHeight - 4 }) {
                const std::string where = "model " + std::to_string(c.model) + (c.mirrored ? " mirrored" : "")
                    + " bar " + std::to_string(bar) + " row " + std::to_string(y);
                // One 2 x 2 cell carries a single blue, a single red and two greens. All four are
                // compared exactly, since a mosaic cell holds the colour's channel unchanged.
                EXPECT_EQ(cell(y, x), want.b) << where << " blue at even/even";
                EXPECT_EQ(cell(y, x + 1), want.g) << where << " green at even/odd";
                EXPECT_EQ(cell(y + 1, x), want.g) << where << " green at odd/even";
                EXPECT_EQ(cell(y + 1, x + 1), want.r) << where << " red at odd/odd";
            }
        }
    }
}

TEST(BayerFrameTest, TheOffsetDecidesWhereTheFirstRedCellsAre)
{
    // A red patch on a 64-pixel-wide mosaic: the first bytes of the raw
    // frame's lines 0 and 1.
    const struct {
        unsigned model;
        bool mirrored;
        uint8_t line0[4], line1[4];
    } cases[] = {
        { 3, false, { 0, 0, 0, 0 }, { 0, 200, 0, 200 } },
        // The frame opens with a G/R line.
        { 13, false, { 0, 200, 0, 200 }, { 0, 0, 0, 0 } },
        { 19, false, { 0, 200, 0, 200 }, { 0, 0, 0, 0 } },
        // One byte before the mosaic: the red of the line above, then blue.
        { 21, false, { 200, 0, 0, 0 }, { 0, 0, 200, 0 } },
        { 21, true, { 0, 0, 0, 0 }, { 0, 200, 0, 200 } },
    };
    for (const auto& c : cases) {
        // At 64 pixels a raw line is 64 bytes, which is the distance between the two comparisons
        // below.
        const RawFormat f = chooseRawFormat(c.model, 64, 16, Subtype::Rgb24, c.mirrored);
        // With green and blue at 0, a byte of 200 can come from a red cell alone. A flat colour
        // also makes the test independent of the lens turning the picture.
        const Frame frame = generate(makeGenerator(f, Pattern::flat({ 200, 0, 0 })), f.rawLength);
        const std::string where = "model " + std::to_string(c.model) + (c.mirrored ? " mirrored" : "");
        EXPECT_TRUE(std::equal(c.line0, c.line0 + 4, frame.bytes.begin())) << where;
        EXPECT_TRUE(std::equal(c.line1, c.line1 + 4, frame.bytes.begin() + 64)) << where;
    }
}

TEST(BayerFrameTest, FullWidthLinesSpreadEachBarOverItsShareOfTheSensorLine)
{
    const struct {
        unsigned model;
        uint32_t width, height;
    } cases[] = { { 5, 512, 384 }, { 6, 256, 192 }, { 9, 640, 480 }, { 9, 320, 200 } };
    for (const auto& c : cases) {
        const RawFormat f = chooseRawFormat(c.model, c.width, c.height, Subtype::Rgb24);
        const Frame frame = generate(makeGenerator(f, Pattern::bars()), f.rawLength);
        // The sensor sends its full line whatever the output width, so bar positions are computed
        // on the raw line. For model 5 at width 512 the line is 1024 and bar 0 is centred at byte
        // 64, twice its output column 32.
        const uint32_t line = f.lineLength;
        for (unsigned bar = 0; bar < 8; ++bar) {
            // The decimating converter reads output column c near sensor pixel c << s.
            const uint32_t x = barCentre(bar, line) & ~1u;
            const Rgb want = kBarColours[7 - bar]; // turned by the lens
            // Doubling the quarter height gives an even row near the middle, 192 for height 384.
            // It has to be even: blue and green are read from this row and red from the next, and
            // an odd row would exchange them.
            const uint32_t y = 2 * (c.height / 4);
            const std::string where = "model " + std::to_string(c.model) + " width " + std::to_string(c.width)
                + " bar " + std::to_string(bar);
            EXPECT_EQ(frame.bytes[y * line + x], want.b) << where;
            EXPECT_EQ(frame.bytes[y * line + x + 1], want.g) << where;
            EXPECT_EQ(frame.bytes[(y + 1) * line + x + 1], want.r) << where;
        }
    }
}

TEST(GreyFrameTest, Model24SendsTwoLinesMoreOfGrey)
{
    // The raw length for this size is 482 * 640 = 308,480, so row 481 is still inside the buffer.
    const RawFormat f = chooseRawFormat(24, 640, 480, Subtype::Rgb24);
    const Frame frame = generate(makeGenerator(f, Pattern::bars()), f.rawLength);
    // Rows are counted from byte 0 although the format reports an offset of one line. Vertical
    // bars look the same in each row, so this test checks the extra lines' content and not their
    // vertical position.
    for (uint32_t row : { 0u, 240u, 481u }) // 481: the last of the 482 lines
        for (unsigned bar = 0; bar < 8; ++bar)
            EXPECT_EQ(frame.bytes[row * 640 + barCentre(bar, 640)], lumaOf(kBarColours[7 - bar]))
                << "row " << row << " bar " << bar;
    // White must reach 255 and a grey must keep its own value. Luma weights that summed to
    // slightly less or more than one, or a careless rounding, would show up here.
    EXPECT_EQ(lumaOf({ 255, 255, 255 }), 255);
    EXPECT_EQ(lumaOf({ 0, 0, 0 }), 0);
    EXPECT_EQ(lumaOf({ 100, 100, 100 }), 100);
}

// --- UYVY and decoder fields ------------------------------------------------

TEST(UyvyFrameTest, BarsConvertBackToTheirColours)
{
    const struct {
        unsigned model;
        uint32_t width, height;
    } cases[] = { { 14, 320, 240 }, { 14, 1280, 1024 }, { 18, 640, 480 } };
    for (const auto& c : cases) {
        const RawFormat f = chooseRawFormat(c.model, c.width, c.height, Subtype::Uyvy);
        const Frame frame = generate(makeGenerator(f, Pattern::bars()), f.rawLength);
        // The first and last rows are checked, so a frame that stops short or uses a wrong line
        // length is noticed.
        for (uint32_t row : { 0u, c.height - 1 })
            for (unsigned bar = 0; bar < 8; ++bar) {
                // Two pixels share four bytes, so pixel x starts at byte 2x and the column must be
                // even to land on the start of a group. At width 320 bar 0 is centred at 20 and
                // its group starts at byte 40 of the line.
                const size_t at = size_t { row } * f.lineLength + (barCentre(bar, c.width) & ~1u) * 2;
                // The group holds U, the first pixel's Y, V, then the second pixel's Y.
                const uint8_t* g = &frame.bytes[at];
                EXPECT_EQ(g[1], g[3]) << "both pixels of a group inside a bar";
                // The bars appear in their original order here. A tolerance of 3 covers the
                // rounding to 8-bit Y, U and V and back again.
                expectNear(rgbOfUyvy(g[0], g[1], g[2]), kBarColours[bar], 3,
                    "model " + std::to_string(c.model) + " bar " + std::to_string(bar));
            }
    }
}

// Compares the four bytes at the start of the buffer; the frame must hold at least that many. In a
// first field they replace the picture's first two pixels, which is why tests of the content stay
// clear of them.
bool opensFirstField(const Frame& frame)
{
    const uint8_t marker[] = { 0x00, 0x80, 0x47, 0x02 };
    return std::memcmp(frame.bytes.data(), marker, 4) == 0;
}

TEST(DecoderFieldTest, OnlyFirstFieldsOpenWithTheMarker)
{
    const struct {
        FieldSequence sequence;
        // Indexed by frame number. FirstFieldTwice repeats every three frames, so six entries
        // cover two rounds of true, true, false.
        std::vector<bool> first; // frames 0, 1, 2 ...
    } cases[] = {
        { FieldSequence::Alternating, { true, false, true, false, true, false } },
        { FieldSequence::NoFirstField, { false, false, false, false } },
        { FieldSequence::FirstFieldTwice, { true, true, false, true, true, false } },
    };
    // Several pictures are tried so that a second field is shown not to open with the marker
    // because of its own content, black included.
    for (const auto& pattern : { Pattern::bars(), Pattern::ramp(), Pattern::flat({ 0, 0, 0 }) })
        for (const auto& c : cases) {
            const RawFormat f = chooseRawFormat(1, 720, 576, Subtype::Uyvy);
            GeneratorOptions options;
            options.fieldSequence = c.sequence;
            const auto generator = makeGenerator(f, pattern, options);
            for (size_t n = 0; n < c.first.size(); ++n) {
                // The rule and the generator are checked separately: isFirstField must give the
                // listed sequence, and the bytes generated for the same frame number must agree
                // with it.
                EXPECT_EQ(isFirstField(c.sequence, n), c.first[n]) << "frame " << n;
                EXPECT_EQ(opensFirstField(generate(generator, f.rawLength, n)), c.first[n])
                    << "sequence " << static_cast<int>(c.sequence) << " frame " << n;
            }
        }
}

TEST(DecoderFieldTest, FieldsHoldAlternateRowsOfThePicture)
{
    // 240 lines for the 480-line formats, 288 for the others.
    for (uint32_t height : { 576u, 480u }) {
        const RawFormat f = chooseRawFormat(1, 720, height, Subtype::Uyvy);
        // A decoder line is 1440 bytes, so 414,720 bytes are 288 lines and 345,600 bytes are 240.
        const uint32_t lines = f.rawLength / 1440;
        EXPECT_EQ(lines, height / 2);
        const auto generator = makeGenerator(f, Pattern::ramp());
        // With the default options the fields alternate: frame 0 carries picture rows 0, 2, 4 and
        // frame 1 carries rows 1, 3, 5.
        const Frame first = generate(generator, f.rawLength, 0);
        const Frame second = generate(generator, f.rawLength, 1);
        // Row 0 is left out because the marker covers its first pixels in a first field.
        for (uint32_t r : { 1u, 100u, lines - 1 })
            for (uint32_t x : { 0u, 10u, 300u, 718u }) {
                // Ramp grey (x + y) mod 256, Y at byte 2x + 1 of the line.
                EXPECT_EQ(first.bytes[r * 1440 + 2 * x + 1], static_cast<uint8_t>(x + 2 * r)) << r << "," << x;
                // Line r of the second field is picture row 2r + 1, one grey level above the first
                // field's line. For x = 718 and r = 287 the sums are 1292 and 1293, which wrap to
                // 12 and 13.
                EXPECT_EQ(second.bytes[r * 1440 + 2 * x + 1], static_cast<uint8_t>(x + 2 * r + 1)) << r << "," << x;
                // The sampled columns are even, so byte 2x is the group's U; 128 is its neutral
                // value.
                EXPECT_EQ(first.bytes[r * 1440 + 2 * x], 128) << "grey: no chroma";
            }
    }
}

TEST(DecoderFieldTest, BarsConvertBackToTheirColoursInBothFields)
{
    // An RGB24 output does not change what this decoder sends: the raw frame is still a UYVY field
    // of 1440-byte lines, which is why it is read with rgbOfUyvy.
    const RawFormat f = chooseRawFormat(1, 720, 288, Subtype::Rgb24);
    const auto generator = makeGenerator(f, Pattern::bars());
    for (uint64_t n : { 0u, 1u }) {
        const Frame field = generate(generator, f.rawLength, n);
        for (unsigned bar = 0; bar < 8; ++bar) {
            // Row 100 lies well inside the 288 lines and away from the marker, so both fields can
            // be read at the same place.
            const uint8_t* g = &field.bytes[100 * 1440 + (barCentre(bar, 720) & ~1u) * 2];
            expectNear(rgbOfUyvy(g[0], g[1], g[2]), kBarColours[bar], 3, "bar " + std::to_string(bar));
        }
    }
}

TEST(DecoderFieldTest, WithoutASignalTheFieldsAreNoiseButKeepTheirOrder)
{
    SimCamera camera(1);
    const RawFormat f = chooseRawFormat(1, 720, 576, Subtype::Uyvy);
    GeneratorOptions options;
    // The generator asks this probe about the signal as frames are made and does not fix the
    // answer at creation: the same generator switches to noise and back as the camera's input
    // changes below.
    options.signalPresent = decoderLockProbe(camera);
    const auto generator = makeGenerator(f, Pattern::bars(), options);
    const auto clean = makeGenerator(f, Pattern::bars());

    // While the signal is present the probe must not alter a single byte compared with a generator
    // that has none.
    EXPECT_EQ(generate(generator, f.rawLength, 1).bytes, generate(clean, f.rawLength, 1).bytes);

    ASSERT_TRUE(camera.setInputSignal(0, false));
    for (uint64_t n : { 2u, 3u }) {
        const Frame noisy = generate(generator, f.rawLength, n);
        // The order of fields comes from the frame number and not from the picture, so even frames
        // keep their marker even when the content is noise.
        EXPECT_EQ(opensFirstField(noisy), n % 2 == 0);
        const Frame bars = generate(clean, f.rawLength, n);
        size_t differing = 0;
        // The marker's four bytes are skipped, since they are the same in both frames of a first
        // field.
        for (size_t i = 4; i < noisy.bytes.size(); ++i)
            differing += noisy.bytes[i] != bars.bytes[i];
        // Noise can match the bars by chance in some bytes, so more than half differing is asked
        // for and not all of them.
        EXPECT_GT(differing, noisy.bytes.size() / 2) << "frame " << n;
    }

    ASSERT_TRUE(camera.setInputSignal(0, true));
    // Once the signal returns the frame is again byte for byte the clean one, so the spell of
    // noise leaves nothing behind in the generator.
    EXPECT_EQ(generate(generator, f.rawLength, 4).bytes, generate(clean, f.rawLength, 4).bytes);
}

// --- Analog board ----------------------------------------------------------

// Both boards send 575 lines a frame (739 pixels on model 7, 492 on model
// 17); the second field starts on the first whole line past half the frame,
// where the converters read it. At full height the fields interlace; at half
// height each field is the picture.
TEST(AnalogFieldTest, FieldsStartOnWholeLinesAndHoldTheirRows)
{
    const struct {
        unsigned model;
        uint32_t width, height;
        // Bytes in a raw line, one per pixel. It is stated here because the format's frame width
        // is not the same for model 17: 493 against a line of 492.
        uint32_t line;
    } cases[] = { { 7, 740, 576, 739 }, { 7, 740, 288, 739 }, { 17, 492, 576, 492 }, { 17, 492, 288, 492 } };
    for (const auto& c : cases) {
        const RawFormat f = chooseRawFormat(c.model, c.width, c.height, Subtype::Rgb24);
        ASSERT_EQ(f.rawLength, 575 * c.line);
        const Frame frame = generate(makeGenerator(f, Pattern::ramp()), f.rawLength);
        const uint32_t second = 288 * c.line;
        const bool interlaced = c.height == 576;
        const std::string where = "model " + std::to_string(c.model) + " " + std::to_string(c.height);
        // The second field has 575 - 288 = 287 lines, so 286 is its last row; together with the
        // last column it reaches the final byte of the frame.
        for (uint32_t r : { 0u, 7u, 100u, 286u })
            for (uint32_t x : { 0u, 1u, 200u, c.line - 1 }) {
                const uint32_t first = interlaced ? 2 * r : r;
                EXPECT_EQ(frame.bytes[r * c.line + x], static_cast<uint8_t>(x + first)) << where << " line " << r;
                EXPECT_EQ(frame.bytes[second + r * c.line + x], static_cast<uint8_t>(x + first + (interlaced ? 1 : 0)))
                    << where << " second field line " << r;
            }
    }
}

// --- MJPG ----------------------------------------------------------------

TEST(MjpgFrameTest, TheJpegFitsTheRawLengthAndDecodesToTheBars)
{
    const struct {
        uint32_t width, height;
    } sizes[] = { { 320, 240 }, { 800, 600 }, { 1280, 1024 }, { 1600, 1200 } };
    for (const auto& s : sizes) {
        const RawFormat f = chooseRawFormat(14, s.width, s.height, Subtype::Mjpg);
        const Frame frame = generate(makeGenerator(f, Pattern::bars()), f.rawLength);
        const std::string where = std::to_string(s.width) + "x" + std::to_string(s.height);
        // An assertion and not an expectation, because the lines below index back from `sent` and
        // would wrap below zero on an empty frame.
        ASSERT_GT(frame.sent, 4u) << where;
        ASSERT_LE(frame.sent, f.rawLength) << where;
        EXPECT_EQ(frame.bytes[0], 0xFF);
        EXPECT_EQ(frame.bytes[1], 0xD8) << "start of image";
        // The name follows the two-byte start marker, the two-byte APP0 marker and that segment's
        // two-byte length, so it begins at byte 6.
        EXPECT_EQ(std::string(frame.bytes.begin() + 6, frame.bytes.begin() + 10), "JFIF");
        EXPECT_EQ(frame.bytes[frame.sent - 2], 0xFF);
        EXPECT_EQ(frame.bytes[frame.sent - 1], 0xD9) << "end of image at the bytes sent";
        // The buffer was filled with 0xEE, so zeros here show that the generator cleared the
        // unused part of the raw length.
        for (uint32_t i = frame.sent; i < f.rawLength; ++i)
            ASSERT_EQ(frame.bytes[i], 0) << where << " padding byte " << i;

        const DecodedPicture d = decodeJpeg(frame.bytes.data(), frame.sent);
        // A failed decode reports width 0, so the size has to be settled before any pixel is read
        // from the picture.
        ASSERT_EQ(d.width, s.width);
        ASSERT_EQ(d.height, s.height);
        // The samples keep 8 rows away from the top and bottom edges and sit at the bars' centres,
        // where the compression blurs least. The tolerance is wider than for UYVY because JPEG is
        // lossy.
        for (uint32_t y : { 8u, s.height / 2, s.height - 8 })
            for (unsigned bar = 0; bar < 8; ++bar)
                expectNear(d.at(barCentre(bar, d.width), y), kBarColours[bar], 8,
                    where + " bar " + std::to_string(bar));
    }
}

TEST(MjpgFrameTest, AnOversizePictureIsCutAtTheRawLength)
{
    const RawFormat f = chooseRawFormat(14, 640, 480, Subtype::Mjpg);
    GeneratorOptions options;
    options.oversize = true;
    // The 100 bytes of slack leave space for more of the picture, so the cut must come from the
    // raw length and not from the end of the buffer.
    const Frame frame = generate(makeGenerator(f, Pattern::bars(), options), f.rawLength, 0, 100);
    EXPECT_EQ(frame.sent, f.rawLength);
    EXPECT_EQ(frame.bytes[0], 0xFF);
    EXPECT_EQ(frame.bytes[1], 0xD8);
    EXPECT_FALSE(frame.bytes[f.rawLength - 2] == 0xFF && frame.bytes[f.rawLength - 1] == 0xD9)
        << "a cut picture has no end";
    // The decoder reports a picture without an end as width 0, which is how a caller recognises
    // that nothing could be decoded.
    EXPECT_EQ(decodeJpeg(frame.bytes.data(), frame.sent).width, 0u);
}

TEST(MjpgFrameTest, TheCameraSendsOnlyTheJpegsBytes)
{
    SimCamera camera(14);
    test::BridgeClient bus(camera);
    // With manual pacing a frame is made when pumpFrame is called, so the test decides when there
    // is one to read.
    camera.setFramePacing(FramePacing::Manual);
    const RawFormat f = chooseRawFormat(14, 320, 240, Subtype::Mjpg);
    camera.setFrameGenerator(makeGenerator(f, Pattern::bars()));
    // The expected bytes are encoded separately with the same picture and size. The last argument,
    // 85, has to match what the generator encodes with, since the two JPEGs are compared byte for
    // byte.
    const std::vector<uint8_t> jpeg = encodeJpeg(Pattern::bars(), 320, 240, 85);
    // The JPEG must be strictly shorter than the raw length; otherwise the length check below
    // could not tell a short transfer from a full frame.
    ASSERT_LT(jpeg.size(), f.rawLength);

    // The video has to be running before the frame is pumped, and the frame pumped before it is
    // read.
    ASSERT_EQ(bus.write(10, 15, SimCamera::kVideoRunning), STATUS_SUCCESS);
    ASSERT_TRUE(camera.pumpFrame());
    std::vector<uint8_t> buffer(f.rawLength, 0xEE);
    uint32_t actual = 0;
    ASSERT_EQ(camera.readFrame(buffer.data(), f.rawLength, &actual), STATUS_SUCCESS);
    // The full raw length was asked for, but the count reported is the JPEG's own size: the zero
    // padding a generator adds is not delivered.
    EXPECT_EQ(actual, jpeg.size());
    EXPECT_TRUE(std::equal(jpeg.begin(), jpeg.end(), buffer.begin()));
}

// --- Copied pictures ---------------------------------------------------

// Model 26's frames are copied as they come: they hold the picture in the
// output's own layout, as far as their length goes (a sixth of an RGB24
// frame, a quarter of a UYVY one).
TEST(PictureFrameTest, Model26SendsThePictureAsTheOutputLaysItOut)
{
    {
        const RawFormat f = chooseRawFormat(26, 320, 200, Subtype::Rgb24);
        const Frame frame = generate(makeGenerator(f, Pattern::bars()), f.rawLength);
        // 32,000 bytes hold 33 whole lines of 960 bytes and a part of the next, so 33 - 1 = 32 is
        // the last row that can be read to its end.
        for (uint32_t row : { 0u, 10u, f.rawLength / 960 - 1 })
            for (unsigned bar = 0; bar < 8; ++bar) {
                const uint8_t* p = &frame.bytes[row * 960 + barCentre(bar, 320) * 3];
                // RGB24 output stores blue first, so the bytes are put back in order before
                // comparing. Nothing is converted on the way and the match is exact.
                EXPECT_EQ((Rgb { p[2], p[1], p[0] }), kBarColours[bar]) << "row " << row << " bar " << bar;
            }
    }
    {
        const RawFormat f = chooseRawFormat(26, 864, 625, Subtype::Uyvy);
        const Frame frame = generate(makeGenerator(f, Pattern::bars()), f.rawLength);
        for (unsigned bar = 0; bar < 8; ++bar) {
            // At 1728 bytes a line, 270,000 bytes hold 156 whole lines, so row 100 is inside the
            // frame.
            const uint8_t* p = &frame.bytes[100 * 1728 + (barCentre(bar, 864) & ~1u) * 2];
            // The expected values are converted in the same direction as the frame's, so no
            // tolerance for a way back is needed.
            const Yuv want = yuvOf(kBarColours[bar]);
            EXPECT_EQ(p[0], want.u) << "bar " << bar;
            EXPECT_EQ(p[1], want.y) << "bar " << bar;
            EXPECT_EQ(p[2], want.v) << "bar " << bar;
        }
    }
}

// The moving pattern: the bars with a grey stripe a sixteenth of the width
// wide, one step further every few frames, round again after the last; the
// frames of a generator follow it, JPEGs included.
TEST(MovingPatternTest, TheStripeStepsAcrossTheBarsFrameByFrame)
{
    constexpr uint32_t w = 320, h = 8;
    const Pattern moving = Pattern::moving();
    // These frames sit on the edges of the steps: 0 and 3 share step 0, 4 begins step 1, 63 is in
    // the last step, 15, 64 starts again at 0, and 200 gives 50 mod 16 = 2.
    for (uint64_t frame : { 0u, 3u, 4u, 63u, 64u, 200u }) {
        const Pattern shown = moving.atFrame(frame);
        const uint32_t step = static_cast<uint32_t>((frame / 4) % 16);
        EXPECT_EQ(shown.phase, step) << frame;
        for (uint32_t x = 0; x < w; ++x) {
            // A sixteenth of 320 is 20 pixels, half a bar. At step 2 the stripe covers columns 40
            // to 59, and column 60 shows its bar again.
            const bool inStripe = x >= step * 20 && x < (step + 1) * 20;
            const Rgb expected = inStripe ? Rgb { 128, 128, 128 } : kBarColours[x * 8 / w];
            ASSERT_EQ(patternColour(shown, x, h / 2, w, h), expected) << "frame " << frame << " x " << x;
        }
    }
    EXPECT_EQ(Pattern::bars().atFrame(40), Pattern::bars()) << "the still patterns stay still";

    // Two frames a step apart differ; a whole round later they are the same.
    const RawFormat bayer = chooseRawFormat(22, 640, 480, Subtype::Rgb24);
    // This local name hides the helper function above, so the calls below pass buffer, length and
    // frame number straight to the generator.
    const FrameGenerator generate = makeGenerator(bayer, moving);
    std::vector<uint8_t> a(bayer.rawLength), b(bayer.rawLength), c(bayer.rawLength);
    generate(a.data(), bayer.rawLength, 0);
    generate(b.data(), bayer.rawLength, 4);
    // Frame 64 is step 16, which wraps to 0 and must equal frame 0 byte for byte; frame 4 is step
    // 1 and must differ.
    generate(c.data(), bayer.rawLength, 64);
    EXPECT_NE(a, b);
    EXPECT_EQ(a, c);

    const RawFormat mjpg = chooseRawFormat(14, 640, 480, Subtype::Mjpg);
    ASSERT_EQ(mjpg.kind, RawFormat::Mjpg);
    const FrameGenerator jpegs = makeGenerator(mjpg, moving);
    std::vector<uint8_t> frame(mjpg.rawLength);
    // Frame 20 is the first of step 5. The returned length is kept because the decoder is to be
    // given the JPEG without its padding.
    const uint32_t sent = jpegs(frame.data(), mjpg.rawLength, 4 * 5);
    const DecodedPicture picture = decodeJpeg(frame.data(), sent);
    ASSERT_EQ(picture.width, 640u);
    // At width 640 the stripe is 40 pixels wide, so step 5 covers columns 200 to 239 and column
    // 220 is its middle, as far as possible from the bars' colours that compression mixes in at
    // the edges.
    const Rgb stripe = picture.at(5 * 40 + 20, 240);
    EXPECT_NEAR(stripe.r, 128, 12);
    EXPECT_NEAR(stripe.g, 128, 12);
    EXPECT_NEAR(stripe.b, 128, 12);
}

} // namespace
} // namespace zelcam::sim
