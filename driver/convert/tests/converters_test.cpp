// Converter selection, the gamma curves and the Bayer colour converters.
// The converters are compared byte for byte with a plain reference written
// below, pixel by pixel, with none of the converters' own code.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "driver/convert/bayer.h"
#include "driver/convert/decoder.h"
#include "driver/convert/gamma.h"
#include "driver/convert/grey.h"
#include "driver/convert/passthrough.h"
#include "driver/convert/pool.h"
#include "driver/convert/select.h"
#include "driver/convert/tests/rows_reversed.h"

namespace {

// Checks which converter index a camera context selects, what the gamma tables hold, and what the
// Bayer converters write. In the frame comparisons a Params value completed by Derived is copied
// into the context by Convert and run through a ConverterTable entry on a chosen instruction path,
// while Expected builds the same frame with ReferenceCells or ReferenceInterpolated. Both
// reference passes take their input from ReferenceTone, read it through FlatTone and write it
// through ReferencePicture. Derived overwrites the kernel and the matrix, so a test that wants
// unusual weights sets them after that call. The work buffer and the thread count live outside the
// context, and the fixture resets only the thread count between tests.
constexpr uint32_t kUyvy = 0x59565955;
constexpr uint32_t kMjpg = 0x47504A4D;

// ---------------------------------------------------------------------------
// Selection

struct SelectCase {
    int model;
    uint16_t bitCount;
    uint32_t compression;
    uint32_t width;
    int colour;
    int gamma;
    uint16_t interpolation;
    // Expected result of SelectConverter. In the Bayer rows with colour on, gamma adds 1,
    // interpolation adds 2 and 32 bits adds 6, so a 32-bit row with both is 9.
    USHORT index;
};

TEST(SelectConverterTest, PicksTheConverterOfEachModelAndFormat)
{
    // Each row supplies all seven inputs the loop stores, so rows can be added or reordered
    // without one affecting the next.
    const SelectCase cases[] = {
        // Bayer models: base + gamma term.
        { 3, 24, 0, 640, 1, 2, 1, 3 },
        { 3, 32, 0, 640, 1, 2, 1, 9 },
        { 3, 24, 0, 640, 0, 2, 1, 5 },
        { 3, 32, 0, 640, 0, 2, 1, 11 },
        { 3, 24, 0, 640, 1, 0, 0, 0 },
        { 3, 32, 0, 640, 1, 0, 0, 6 },
        { 19, 24, 0, 3664, 1, 1, 0, 1 },
        { 21, 32, 0, 3264, 1, 3, 0, 7 },
        { 27, 24, 0, 1920, 1, 0, 1, 2 },
        { 22, 32, 0, 1920, 1, 0, 1, 8 },
        { 13, 24, 0, 2048, 1, 0, 2, 0 }, // only Inerpolation 1 interpolates
        // Decimating widths.
        { 6, 24, 0, 512, 1, 0, 0, 12 },
        { 6, 24, 0, 512, 1, 1, 0, 13 },
        { 6, 24, 0, 1024, 1, 0, 0, 0 },
        { 5, 24, 0, 256, 1, 0, 0, 12 },
        { 9, 24, 0, 320, 1, 2, 0, 13 },
        { 9, 24, 0, 2592, 1, 2, 1, 3 },
        { 10, 24, 0, 640, 1, 3, 0, 12 },
        { 10, 24, kUyvy, 640, 1, 3, 0, 22 },
        { 10, 32, 0, 2592, 1, 3, 1, 8 },
        { 18, 24, 0, 640, 1, 0, 0, 0 }, // a full mosaic at 640 x 480
        { 18, 32, 0, 640, 1, 1, 0, 6 },
        { 18, 24, kMjpg, 640, 1, 0, 0, 12 }, // only RGB takes the full mosaic
        { 18, 16, 0, 640, 1, 0, 0, 12 },
        { 18, 24, 0, 320, 1, 0, 0, 12 },
        { 18, 24, kUyvy, 640, 1, 0, 0, 22 },
        { 15, 24, kUyvy, 2592, 1, 1, 0, 22 },
        { 15, 32, 0, 2592, 1, 1, 0, 6 },
        { 2, 24, 0, 640, 0, 100, 0, 4 },
        { 2, 24, 0, 640, 1, 100, 0, 0 },
        { 24, 24, 0, 1280, 1, 0, 0, 4 },
        { 24, 32, 0, 1280, 1, 1, 1, 11 },
        // Analog decoder and boards.
        { 1, 24, 0, 1440, 1, 0, 0, 16 },
        { 1, 16, 0, 720, 1, 0, 0, 14 },
        { 1, 16, kUyvy, 1440, 1, 0, 0, 14 },
        { 1, 24, 0, 720, 1, 0, 0, 15 },
        { 1, 32, 0, 720, 1, 0, 0, 17 },
        { 1, 8, 0, 720, 1, 0, 0, 22 },
        { 7, 8, 0, 768, 1, 0, 0, 22 },
        { 17, 16, 0, 768, 1, 0, 0, 22 },
        { 7, 24, 0, 768, 1, 0, 0, 18 },
        { 17, 32, 0, 768, 1, 0, 0, 19 },
        { 7, 12, 0, 768, 1, 0, 0, 22 },
        // Pass-through and null.
        { 20, 24, 0, 640, 1, 1, 0, 1 },
        { 20, 16, kUyvy, 640, 1, 1, 0, 22 },
        { 26, 24, 0, 640, 1, 0, 0, 22 },
        { 14, 16, kUyvy, 1600, 1, 0, 0, 22 },
        { 14, 24, kMjpg, 1600, 1, 0, 0, 22 },
        { 14, 24, 0, 1600, 1, 0, 0, 22 },
        { 0, 24, 0, 640, 1, 0, 0, 20 },
        { 0, 32, 0, 640, 1, 0, 0, 21 },
        // Models detection never reports.
        { 11, 24, 0, 640, 1, 1, 0, 22 },
        { 25, 24, 0, 640, 1, 1, 0, 22 },
        { 99, 24, 0, 640, 1, 1, 0, 22 },
        { -1, 24, 0, 640, 1, 1, 0, 22 },
    };
    auto context = std::make_unique<CameraContext>();
    for (const SelectCase& c : cases) {
        context->SensorModel = c.model;
        context->BitCount = c.bitCount;
        context->Compression = c.compression;
        context->FrameWidth = c.width;
        context->ColorEnable = c.colour;
        context->Gamma = c.gamma;
        context->Inerpolation = c.interpolation;
        // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports every
        // row that fails.
        EXPECT_EQ(SelectConverter(context.get()), c.index)
            << "model " << c.model << " bits " << c.bitCount << " width " << c.width << " colour " << c.colour
            << " gamma " << c.gamma << " interpolation " << c.interpolation;
    }
}

TEST(SelectConverterTest, AlwaysNamesAnEntryOfTheTable)
{
    // A fixed seed makes the 20000 combinations the same on each run, so a failure can be
    // repeated.
    std::mt19937 rng(7);
    auto context = std::make_unique<CameraContext>();
    const uint16_t bits[] = { 0, 8, 12, 16, 24, 32, 48 };
    const uint32_t compressions[] = { 0, kUyvy, kMjpg, 0x32595559 };
    const uint32_t widths[] = { 0, 256, 320, 512, 640, 720, 1000, 1001, 1440, 3664 };
    for (int i = 0; i < 20000; ++i) {
        // The remainder is cast to signed before 4 is subtracted; in unsigned arithmetic a small
        // draw would wrap. Models run from -4 to 35, which takes in negative and unknown ones.
        context->SensorModel = static_cast<int32_t>(rng() % 40) - 4;
        context->BitCount = bits[rng() % std::size(bits)];
        context->Compression = compressions[rng() % std::size(compressions)];
        context->FrameWidth = widths[rng() % std::size(widths)];
        context->ColorEnable = static_cast<int32_t>(rng() % 3);
        context->Gamma = static_cast<int32_t>(rng() % 130);
        context->Inerpolation = static_cast<uint16_t>(rng() % 3);
        // An index at or past kConverterCount would read beyond the converter table, so this bound
        // must hold even for combinations no camera reports.
        EXPECT_LT(SelectConverter(context.get()), kConverterCount);
    }
}

// ---------------------------------------------------------------------------
// Gamma curves

int CurveEntry(int curve, int x)
{
    // Curve 0 has exponent 1 and so is the identity; the smaller the exponent, the more the dark
    // end is lifted. The array has four entries, so curve must be 0 to 3.
    const double exponents[] = { 1.0, 0.7, 0.57, 0.45 };
    // Adding 0.5 before floor rounds to the nearest integer. For curve 1 and x 128, 255 * (128 /
    // 255)^0.7 is about 157.4, which gives 157.
    return static_cast<int>(std::floor(255.0 * std::pow(x / 255.0, exponents[curve]) + 0.5));
}

TEST(GammaLutTest, HoldsTheFourCurves)
{
    for (int g = 0; g < kGammaCurves; ++g)
        for (int x = 0; x < 256; ++x)
            ASSERT_EQ(GammaLut[g][x], CurveEntry(g, x)) << "curve " << g << " entry " << x;
    // Literal values pin the tables independently of CurveEntry, so a mistake shared by the
    // formula and the table would still show.
    EXPECT_EQ(GammaLut[1][1], 5);
    EXPECT_EQ(GammaLut[1][128], 157);
    EXPECT_EQ((std::array<int, 5> { GammaLut[3][0], GammaLut[3][1], GammaLut[3][2], GammaLut[3][3], GammaLut[3][4] }),
        (std::array<int, 5> { 0, 21, 29, 35, 39 }));
    for (int x = 0; x < 256; ++x)
        EXPECT_EQ(GammaLut[0][x], x);
}

// ---------------------------------------------------------------------------
// Reference converters

struct Params {
    // The defaults describe a 4 x 4 frame of 3-byte pixels with a neutral tone. The kernel and
    // matrix stay zero until Derived fills them, and a zero matrix would turn each mixed colour
    // black.
    uint32_t w = 4;
    uint32_t h = 4;
    int bpp = 3;
    // Position in the flat tone data where the mosaic starts, in pixels; it may be negative or
    // larger than a row.
    int32_t offset = 0;
    int32_t sharpness = 0;
    // The centre weight is chosen by how many neighbours exist: c4 for four, c3 for three, c2 for
    // two or fewer. The divisor is already worked into the weights, and the reference does not
    // divide by it again.
    std::array<int32_t, 5> kernel {}; // n, c4, c2, c3, divisor
    // 48 is the neutral setting: MatrixFor then gives 0, 0, 0, 256, which passes colours through
    // unchanged.
    int32_t saturation = 48;
    std::array<int16_t, 4> matrix {}; // Rw, Gw, Bw, k
    int32_t brightness = 0;
    int32_t contrast = 0;
    int32_t gamma = 0;
};

// Blends between grey and colour. Saturation 0 gives 77, 150, 29, 0, a pure grey mix; 48 gives 0,
// 0, 0, 256; 96 gives -77, -150, -29, 512, which pushes colours away from grey. In these three
// cases the four weights add up to 256, so a grey pixel keeps its value. Integer division
// truncates for settings in between.
std::array<int16_t, 4> MatrixFor(int32_t s)
{
    return { static_cast<int16_t>(77 - (77 * s) / 48), static_cast<int16_t>(150 - (150 * s) / 48),
        static_cast<int16_t>(29 - (29 * s) / 48), static_cast<int16_t>((256 * s) / 48) };
}

// Produces weights in units of 1/256. For s 72, k is 56, n 16 and d 64, giving n 64, c4 512, c2
// 384, c3 448. Each centre weight less its neighbours' share is 256 (512 - 4 * 64, 448 - 3 * 64,
// 384 - 2 * 64), so a flat area keeps its value.
std::array<int32_t, 5> KernelFor(int32_t s)
{
    // The 16-bit cast wraps for s above 128: 129 gives 65535, d becomes 65543, and n * 256 / d
    // truncates to 0 while the centre weights come out as 256. Such settings therefore leave
    // pixels unchanged, whereas 128 gives the strongest kernel, with n 512.
    const int32_t k = static_cast<uint16_t>(128 - s);
    const int32_t n = s != 0 ? 16 : 0;
    const int32_t d = k + 8;
    return { n * 256 / d, (k + 4 * n + 8) * 256 / d, (k + 2 * n + 8) * 256 / d, (k + 3 * n + 8) * 256 / d, d };
}

// Takes its argument by value and replaces only matrix and kernel. Call it again after changing
// saturation or sharpness, or the old weights stay in force.
Params Derived(Params p)
{
    p.matrix = MatrixFor(p.saturation);
    p.kernel = KernelFor(p.sharpness);
    return p;
}

// One Bayer entry of ConverterTable, with the facts the reference needs in order to imitate it.
struct Member {
    int index;
    bool interpolated;
    bool gamma;
    int bpp; // 0: BytesPerPixel of the context
};

// Tests pick from this array by position, which is not the converter index: kMembers[4] is
// converter 6, kMembers[6] is 8 and kMembers[7] is 9. Inserting a row changes what those tests
// run.
const Member kMembers[] = {
    { 0, false, false, 3 },
    { 1, false, true, 3 },
    { 2, true, false, 3 },
    { 3, true, true, 0 },
    { 6, false, false, 4 },
    { 7, false, true, 4 },
    { 8, true, false, 4 },
    { 9, true, true, 0 },
};

// Takes 64 bits so that sums with extreme weights or brightness reach the clamp without
// overflowing first.
int Clamp(int64_t v) { return static_cast<int>(std::min<int64_t>(255, std::max<int64_t>(0, v))); }

// Tone pass: sharpening against same-colour neighbours, curve, brightness
// and contrast, for every pixel of the mosaic.
std::vector<int> ReferenceTone(const Params& p, bool gamma, const std::vector<uint8_t>& raw)
{
    const int64_t w = p.w, h = p.h;
    // A kernel of all zeros counts as not derived and switches sharpening off. Applied as weights,
    // it would turn the whole picture black.
    const bool kernelSet = std::any_of(p.kernel.begin(), p.kernel.end(), [](int32_t v) { return v != 0; });
    const bool sharpen = p.sharpness != 0 && kernelSet;
    std::array<int, 256> curve {};
    for (int x = 0; x < 256; ++x)
        curve[static_cast<size_t>(x)] = gamma ? CurveEntry(std::min(std::max(p.gamma, 0), 3), x) : x;
    std::vector<int> tone(static_cast<size_t>(w * h));
    for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x) {
            const int64_t pixel = raw[static_cast<size_t>(y * w + x)];
            int64_t v = pixel;
            if (sharpen) {
                int64_t sum = 0;
                int count = 0;
                // Same-colour sites in the mosaic are two apart, hence steps of 2. Neighbours are
                // found in the raw frame's own rows and columns, without the mosaic offset.
                const int64_t dy[] = { 0, 0, -2, 2 };
                const int64_t dx[] = { -2, 2, 0, 0 };
                for (int i = 0; i < 4; ++i) {
                    const int64_t ny = y + dy[i], nx = x + dx[i];
                    // Neighbours outside the frame are left out of the sum and the count, neither
                    // read as zero nor taken from the adjoining row. Very small frames can leave
                    // one neighbour or none.
                    if (ny >= 0 && ny < h && nx >= 0 && nx < w) {
                        sum += raw[static_cast<size_t>(ny * w + nx)];
                        ++count;
                    }
                }
                const int64_t n = p.kernel[0];
                const int64_t c = count == 4 ? p.kernel[1] : count == 3 ? p.kernel[3] : p.kernel[2];
                const int64_t t = c * pixel - n * sum;
                // Limits the result to 0 to 255 before it indexes the curve. 65535 is the largest
                // value that divides down to 255; anything above it saturates.
                v = t < 0 ? 0 : t > 65535 ? 255 : t / 256;
            }
            v = curve[static_cast<size_t>(v)];
            const int64_t contrast = p.contrast;
            const int64_t scaled = contrast * v;
            // Division in C++ truncates towards zero, so negative products are rounded down by
            // hand. For contrast -64 and v 3 the product is -192 and the result -2, where plain
            // division would give -1.
            const int64_t shifted = scaled >= 0 ? scaled / 128 : -((-scaled + 127) / 128); // floor
            // Contrast turns around 128, because subtracting it cancels the scaled term there.
            // With contrast 128, a value of 100 becomes 100 + 100 - 128 = 72, and 200 becomes 272,
            // which clamps to 255.
            tone[static_cast<size_t>(y * w + x)] = Clamp(v + shifted + p.brightness - contrast);
        }
    }
    return tone;
}

// Rounds towards minus infinity, as an arithmetic right shift does for powers of two: FloorDiv(-5,
// 4) is -2. The divisor must be positive.
int FloorDiv(int64_t v, int64_t d) { return static_cast<int>(v >= 0 ? v / d : -((-v + d - 1) / d)); }

// Writes the expected frame and remembers which bytes were written, so that the remaining colour
// bytes can be blackened at the end. It keeps references to the parameters and the output, and
// both must outlive it.
class ReferencePicture {
public:
    ReferencePicture(const Params& p, std::vector<uint8_t>& out)
        : p_(p)
        , out_(out)
        , written_(out.size(), 0)
    {
    }

    void Put(int64_t row, int64_t x, int byte, int value)
    {
        // Columns are mirrored: mosaic column x lands at w - 1 - x. In a 4-pixel row of 3-byte
        // pixels, x 0 starts at byte 9. Within a pixel, byte 0 is blue, 1 green and 2 red.
        const size_t at = static_cast<size_t>(row * p_.w * p_.bpp + (p_.w - 1 - x) * p_.bpp + byte);
        out_[at] = static_cast<uint8_t>(value);
        written_[at] = 1;
    }

    // Adds a weighted sum of all three colours to k times each colour, then divides by 256. The
    // matrix is stored in the order red, green, blue, k, unlike the argument order. The 128 in the
    // sum rounds to nearest; with the neutral matrix, (256 * blue + 128) / 256 gives blue back.
    void PutMixed(int64_t row, int64_t x, int blue, int green, int red)
    {
        const int64_t l
            = int64_t { p_.matrix[2] } * blue + int64_t { p_.matrix[0] } * red + int64_t { p_.matrix[1] } * green + 128;
        const int64_t k = p_.matrix[3];
        Put(row, x, 0, Clamp(FloorDiv(l + k * blue, 256)));
        Put(row, x, 1, Clamp(FloorDiv(l + k * green, 256)));
        Put(row, x, 2, Clamp(FloorDiv(l + k * red, 256)));
    }

    // Colour bytes no stage wrote are black.
    void BlackenTheRest()
    {
        for (size_t pixel = 0; pixel < size_t { p_.w } * p_.h; ++pixel)
            for (int byte = 0; byte < 3; ++byte)
                if (!written_[pixel * p_.bpp + byte])
                    out_[pixel * p_.bpp + byte] = 0;
    }

private:
    const Params& p_;
    std::vector<uint8_t>& out_;
    std::vector<uint8_t> written_;
};

// Tone data read as one flat run from BayerOffset; zero outside it.
struct FlatTone {
    const Params& p;
    const std::vector<int>& tone;
    int operator()(int64_t y, int64_t x) const
    {
        // No column check is made: column w is the first pixel of the next row and column -1 the
        // last of the row before. Only positions outside the whole run read as zero.
        const int64_t at = p.offset + y * p.w + x;
        return at >= 0 && at < static_cast<int64_t>(tone.size()) ? tone[static_cast<size_t>(at)] : 0;
    }
};

// Builds each pixel from the 2 x 2 window whose upper left corner is at y, x. That window always
// holds one blue, one red and two greens, and the parity of y and x tells where they are. Nothing
// is carried from one pixel to the next.
void ReferenceCells(const Params& p, bool gamma, const std::vector<uint8_t>& raw, std::vector<uint8_t>& out)
{
    const std::vector<int> tone = ReferenceTone(p, gamma, raw);
    const FlatTone W { p, tone };
    ReferencePicture picture(p, out);
    // A row needs the one below it, yet the pass stops two rows before the end; the last two
    // output rows are therefore black.
    for (int64_t y = 0; y + 2 < p.h; ++y) {
        for (int64_t x = 0; x < p.w; ++x) {
            int blue, red, green;
            // Blue sits at even rows and columns, red at odd rows and columns, and green at the
            // other two sites. The four branches follow from that layout.
            if (y % 2 == 0 && x % 2 == 0) {
                blue = W(y, x);
                red = W(y + 1, x + 1);
                green = (W(y, x + 1) + W(y + 1, x)) / 2;
            } else if (y % 2 == 0) {
                blue = W(y, x + 1);
                red = W(y + 1, x);
                green = (W(y, x) + W(y + 1, x + 1)) / 2;
            } else if (x % 2 == 0) {
                blue = W(y + 1, x);
                red = W(y, x + 1);
                green = (W(y, x) + W(y + 1, x + 1)) / 2;
            } else {
                blue = W(y + 1, x + 1);
                red = W(y, x);
                green = (W(y, x + 1) + W(y + 1, x)) / 2;
            }
            picture.PutMixed(y, x, blue, green, red);
        }
    }
    picture.BlackenTheRest();
}

// Works in two stages, because blue and red are estimated with the help of the finished green
// plane. Output row r comes from mosaic row r + 2. Row 0 gets only the unmixed green of stage A,
// rows 1 to h - 4 get all three mixed colours, and the rest is black. At height 4 neither stage
// has a row to do, so the whole picture is black.
void ReferenceInterpolated(const Params& p, bool gamma, const std::vector<uint8_t>& raw, std::vector<uint8_t>& out)
{
    const std::vector<int> tone = ReferenceTone(p, gamma, raw);
    const FlatTone W { p, tone };
    const int64_t w = p.w, h = p.h;
    ReferencePicture picture(p, out);

    // Stage A: green for mosaic rows 2..h-3.
    std::vector<int> plane(static_cast<size_t>(w * h), 0);
    for (int64_t y = 2; y <= h - 3; ++y) {
        for (int64_t x = 0; x < w; ++x) {
            const bool greenSite = (y % 2 == 1 && x % 2 == 0) || (y % 2 == 0 && x % 2 == 1);
            int green;
            if (greenSite) {
                green = W(y, x);
            } else {
                // At a blue or red site green is estimated along the direction with less change.
                // The score adds the difference of the two greens to the curvature of the site's
                // own colour. For P 100, same-colour neighbours of 90 and greens of 50 and 54, lh
                // is 20, eh is 24, and the horizontal estimate is 52 + 5 = 57.
                const int P = W(y, x);
                const int lh = 2 * P - W(y, x - 2) - W(y, x + 2);
                const int lv = 2 * P - W(y - 2, x) - W(y + 2, x);
                const int eh = std::abs(W(y, x - 1) - W(y, x + 1)) + std::abs(lh);
                const int ev = std::abs(W(y - 1, x) - W(y + 1, x)) + std::abs(lv);
                if (eh < ev)
                    green = (W(y, x - 1) + W(y, x + 1)) / 2 + FloorDiv(lh, 4);
                else if (ev < eh)
                    green = (W(y - 1, x) + W(y + 1, x)) / 2 + FloorDiv(lv, 4);
                else
                    green = (W(y, x - 1) + W(y, x + 1) + W(y - 1, x) + W(y + 1, x)) / 4 + FloorDiv(lh + lv, 8);
            }
            // The clamped value is stored, so stage B works from the same green that is shown and
            // not from an overshoot.
            plane[static_cast<size_t>(y * w + x)] = Clamp(green);
            // Stage B overwrites this byte with a mixed green in the rows it covers, so the plain
            // value survives only in output row 0.
            picture.Put(y - 2, x, 1, Clamp(green));
        }
    }
    auto Gp = [&](int64_t y, int64_t x) {
        // Unlike W, the green plane does not run on into the next row: a column or row it lacks
        // reads as zero. Border pixels therefore differ from the interior even in a uniform
        // mosaic.
        if (x < 0 || x >= w || y < 2 || y > h - 3)
            return 0;
        return plane[static_cast<size_t>(y * w + x)];
    };

    // Stage B: blue and red for mosaic rows 3..h-2.
    for (int64_t y = 3; y <= h - 2; ++y) {
        for (int64_t x = 0; x < w; ++x) {
            const int g = Gp(y, x);
            // The average of the two neighbours is corrected by how far green here departs from
            // green at those neighbours. The correction can be negative, hence FloorDiv; the
            // averages cannot, so plain division will do.
            const int horizontal = (W(y, x - 1) + W(y, x + 1)) / 2 + FloorDiv(2 * g - Gp(y, x - 1) - Gp(y, x + 1), 4);
            const int vertical = (W(y - 1, x) + W(y + 1, x)) / 2 + FloorDiv(2 * g - Gp(y - 1, x) - Gp(y + 1, x), 4);
            const int d1 = W(y - 1, x - 1), d2 = W(y + 1, x + 1), a1 = W(y - 1, x + 1), a2 = W(y + 1, x - 1);
            const int i = 2 * g - Gp(y + 1, x + 1) - Gp(y - 1, x - 1);
            const int e = 2 * g - Gp(y - 1, x + 1) - Gp(y + 1, x - 1);
            const int gd = std::abs(d1 - d2) + std::abs(e);
            const int ga = std::abs(a1 - a2) + std::abs(i);
            // The diagonal with the lower score supplies the average, and a tie uses all four
            // corners.
            const int diagonal = gd < ga ? (d1 + d2) / 2 + FloorDiv(i, 2)
                : ga < gd                ? (a1 + a2) / 2 + FloorDiv(e, 2)
                                         : (d1 + d2 + a1 + a2) / 4 + FloorDiv(e + i, 4);
            int blue, red;
            // At a green site in an even row, blue lies to the left and right and red above and
            // below; in an odd row it is the other way round. At a blue or red site the site's own
            // value is used and the other colour comes from the diagonals.
            if (y % 2 == 0 && x % 2 == 1) {
                blue = horizontal;
                red = vertical;
            } else if (y % 2 == 1 && x % 2 == 0) {
                blue = vertical;
                red = horizontal;
            } else if (y % 2 == 0) {
                blue = W(y, x);
                red = diagonal;
            } else {
                red = W(y, x);
                blue = diagonal;
            }
            // Both colours are clamped before mixing, since a corrected average can leave 0 to
            // 255. In mosaic row h - 2 the plane has no entry, so green enters the mix as zero.
            picture.PutMixed(y - 2, x, Clamp(blue), g, Clamp(red));
        }
    }
    picture.BlackenTheRest();
}

// ---------------------------------------------------------------------------
// Running the converters

uint8_t* SharedWorkBuffer()
{
    // Allocated on first use and then shared by all the tests. It starts as 0x5A and is not
    // refilled, so a conversion finds whatever the last one left and must not count on zeros.
    static std::vector<uint8_t> buffer(kWorkBufferBytes, 0x5A);
    return buffer.data();
}

constexpr size_t kCanary = 64;
// Not zero, so an untouched byte can be told from a black one. Convert and Expected prefill their
// frames with the same value, which makes untouched bytes compare equal.
constexpr uint8_t kSentinel = 0xAB;

struct Outcome {
    NTSTATUS status = STATUS_SUCCESS;
    ULONG bytesReturned = 0;
    std::vector<uint8_t> frame; // kCanary bytes, the frame, kCanary bytes
};

// Gives each test a fresh context. Convert stores the parameters before each run, while
// HoldOffCount and TopDownRows are left for the tests to set directly.
class ConverterTest : public ::testing::Test {
protected:
    void SetUp() override { context_ = std::make_unique<CameraContext>(); }
    // The thread count is not part of the context and would otherwise carry over into the next
    // test.
    void TearDown() override { SetConverterThreads(0); }

    // The pixel size a member really writes: its fixed one, or that of the parameters for
    // converters 3 and 9.
    int Bpp(const Member& m, const Params& p) const { return m.bpp != 0 ? m.bpp : p.bpp; }

    // Calls the table entry with a frame buffer of frameLength bytes (the
    // exact size when 0) framed by canaries, prefilled with the sentinel.
    Outcome Convert(
        const Member& m, const Params& p, const std::vector<uint8_t>& raw, ULONG rawLength, size_t frameLength = 0)
    {
        const size_t bpp = static_cast<size_t>(Bpp(m, p));
        // 0 stands for the exact size, so a test cannot ask for an empty frame buffer through this
        // argument.
        if (frameLength == 0)
            frameLength = size_t { p.w } * p.h * bpp;
        context_->FrameWidth = p.w;
        context_->FrameHeight = p.h;
        // Stores the requested size even for members with a fixed one. Converter 0 run with 4 here
        // must still write 3 bytes per pixel.
        context_->BytesPerPixel = static_cast<uint16_t>(p.bpp);
        context_->BayerOffset = p.offset;
        context_->Sharpness = p.sharpness;
        context_->Saturation = p.saturation;
        for (int i = 0; i < 5; ++i)
            context_->SharpenKernel[i] = p.kernel[static_cast<size_t>(i)];
        for (int i = 0; i < 4; ++i)
            context_->ColorMatrix[i] = p.matrix[static_cast<size_t>(i)];
        context_->Brightness = p.brightness;
        context_->Contrast = p.contrast;
        context_->Gamma = p.gamma;
        context_->WorkBuffer = SharedWorkBuffer();

        Outcome run;
        run.frame.assign(frameLength + 2 * kCanary, kSentinel);
        // A value no test expects, so the checks for 48 and for 0 prove that the converter set the
        // count itself.
        run.bytesReturned = 0xDEAD;
        // The frame starts after the leading canary and its stated length excludes both canaries,
        // so a write just outside it changes a byte that Body checks. The raw length is passed
        // separately from the vector, which lets a test claim fewer bytes than it holds.
        run.status = BayerConverterOn(ConverterTable[m.index], path_)(nullptr, context_.get(), nullptr,
            run.frame.data() + kCanary, static_cast<ULONG>(frameLength), const_cast<uint8_t*>(raw.data()), rawLength, 0,
            &run.bytesReturned, rawLength, 0);
        return run;
    }

    std::vector<uint8_t> Expected(const Member& m, Params p, const std::vector<uint8_t>& raw)
    {
        // The parameters are a copy, so the size can be replaced by the one the member writes
        // without changing the caller's.
        p.bpp = Bpp(m, p);
        std::vector<uint8_t> out(size_t { p.w } * p.h * static_cast<size_t>(p.bpp), kSentinel);
        if (m.interpolated)
            ReferenceInterpolated(p, m.gamma, raw, out);
        else
            ReferenceCells(p, m.gamma, raw, out);
        return out;
    }

    // The frame as converted, without canaries; checks the canaries.
    static std::vector<uint8_t> Body(const Outcome& run)
    {
        for (size_t i = 0; i < kCanary; ++i) {
            EXPECT_EQ(run.frame[i], kSentinel);
            EXPECT_EQ(run.frame[run.frame.size() - 1 - i], kSentinel);
        }
        return { run.frame.begin() + kCanary, run.frame.end() - kCanary };
    }

    std::unique_ptr<CameraContext> context_;
    BayerPath path_ = WidestBayerPath(); // the instruction set the Bayer members use
};

// Takes four bytes from each draw, low byte first; a size that is not a multiple of four drops the
// rest of the last draw. Shifts rather than a memory copy keep the bytes the same whatever the
// byte order of the machine.
std::vector<uint8_t> RandomRaw(std::mt19937& rng, size_t size)
{
    std::vector<uint8_t> raw(size);
    for (size_t i = 0; i < size; i += 4) {
        const uint32_t bits = rng();
        for (size_t j = i; j < std::min(size, i + 4); ++j)
            raw[j] = static_cast<uint8_t>(bits >> (8 * (j - i)));
    }
    return raw;
}

std::string Describe(const Member& m, const Params& p)
{
    return "converter " + std::to_string(m.index) + " " + std::to_string(p.w) + "x" + std::to_string(p.h) + " bpp "
        + std::to_string(p.bpp) + " offset " + std::to_string(p.offset) + " sharpness " + std::to_string(p.sharpness)
        + " saturation " + std::to_string(p.saturation) + " B " + std::to_string(p.brightness) + " C "
        + std::to_string(p.contrast) + " gamma " + std::to_string(p.gamma);
}

// Returns the size of a when the frames are equal. b must be at least as long as a, because the
// comparison is bounded by a alone.
size_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    return static_cast<size_t>(std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin());
}

// ---------------------------------------------------------------------------
// Hand-made frames

TEST_F(ConverterTest, FourByFourGolden)
{
    // With offset 0 the first output pixel is mosaic column 3 of row 0. Its blue is read one past
    // the row, which is 70 in row 1; red is 85, and green is (35 + 120) / 2 = 77. The last pixel
    // of that output row is column 0, with 20, (25 + 70) / 2 = 47 and 75.
    const std::vector<uint8_t> raw = { 20, 25, 30, 35, 70, 75, 80, 85, 120, 125, 130, 135, 170, 175, 180, 185 };
    const Params p = Derived(Params {});
    const Outcome run = Convert(kMembers[0], p, raw, 16);
    ASSERT_EQ(run.status, STATUS_SUCCESS);
    EXPECT_EQ(run.bytesReturned, 48u);
    const std::vector<uint8_t> expected = {
        70, 77, 85, 30, 57, 85, 30, 52, 75, 20, 47, 75,        //
        170, 127, 85, 130, 107, 85, 130, 102, 75, 120, 97, 75, //
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                    //
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                    //
    };
    EXPECT_EQ(Body(run), expected);
}

TEST_F(ConverterTest, UniformMosaicGivesAUniformPicture)
{
    struct Case {
        int value;
        int32_t contrast;
        int expected;
    };
    for (const Case& c : { Case { 100, 0, 100 }, Case { 100, 128, 72 }, Case { 200, 128, 255 } }) {
        for (const Member& m : kMembers) {
            // Gamma members are left out because the expected values are those of contrast alone.
            if (m.gamma)
                continue;
            Params p = Derived(Params { .w = 12, .h = 10 });
            p.contrast = c.contrast;
            const std::vector<uint8_t> raw(120, static_cast<uint8_t>(c.value));
            const std::vector<uint8_t> out = Body(Convert(m, p, raw, 120));
            const size_t bpp = static_cast<size_t>(Bpp(m, p));
            // Interpolated edges read zero green beyond the rows and columns it has.
            const uint32_t firstRow = m.interpolated ? 1 : 0, lastRow = m.interpolated ? p.h - 6 : p.h - 3;
            const uint32_t firstColumn = m.interpolated ? 1 : 0, lastColumn = m.interpolated ? p.w - 2 : p.w - 1;
            // The limits keep to pixels whose green neighbours all exist. At height 10 the last
            // interpolated row checked is 4, which is mosaic row 6; its lower neighbour 7 is the
            // last row of the green plane.
            for (uint32_t row = firstRow; row <= lastRow; ++row)
                for (uint32_t x = firstColumn; x <= lastColumn; ++x)
                    for (size_t byte = 0; byte < 3; ++byte)
                        ASSERT_EQ(out[(row * p.w + x) * bpp + byte], c.expected)
                            << "converter " << m.index << " value " << c.value << " row " << row << " pixel " << x;
        }
    }
}

TEST_F(ConverterTest, SaturationZeroMixesTheCellIntoGrey)
{
    std::mt19937 rng(11);
    const Params colour = Derived(Params { .w = 16, .h = 12 });
    Params grey = colour;
    grey.saturation = 0;
    // Derived has to run again, since the copy still carries the matrix for saturation 48.
    grey = Derived(grey);
    const std::vector<uint8_t> raw = RandomRaw(rng, 16 * 12);
    for (const Member& m : kMembers) {
        const std::vector<uint8_t> plain = Body(Convert(m, colour, raw, 16 * 12));
        const std::vector<uint8_t> mixed = Body(Convert(m, grey, raw, 16 * 12));
        const size_t bpp = static_cast<size_t>(Bpp(m, colour));
        // Row 0 of the interpolated pass holds only unmixed green, so the grey formula does not
        // apply to it.
        const uint32_t firstRow = m.interpolated ? 1 : 0;
        const uint32_t rows = m.interpolated ? colour.h - 4 : colour.h - 2;
        for (uint32_t row = firstRow; row < rows; ++row) {
            for (uint32_t x = 0; x < colour.w; ++x) {
                const size_t at = (row * colour.w + x) * bpp;
                const int b = plain[at], g = plain[at + 1], r = plain[at + 2];
                // The neutral run shows the colours as they enter the mix, so its output can serve
                // as input here. The weights add up to 256 and the sum cannot exceed 255 after the
                // shift.
                const int expected = (77 * r + 150 * g + 29 * b + 128) >> 8;
                ASSERT_EQ(mixed[at], expected) << "converter " << m.index << " row " << row << " pixel " << x;
                ASSERT_EQ(mixed[at + 1], expected);
                ASSERT_EQ(mixed[at + 2], expected);
            }
        }
    }
}

TEST_F(ConverterTest, SharpeningWeighsTheNeighboursThatExist)
{
    // One pixel of 100 on black, default sharpness (n 64, c4 512, c3 448, c2 384):
    // the pixel itself shows its centre weight, a neighbour goes to 0.
    struct Case {
        uint32_t y, x;
        int expected;
    };
    // The count of neighbours sets the result: the corner 0, 0 has two, giving 384 * 100 / 256 =
    // 150; an edge has three, giving 175; and 4, 4 has four, giving 200. The other positions
    // repeat this at the far edges.
    const Case cases[] = { { 0, 0, 150 }, { 0, 4, 175 }, { 4, 0, 175 }, { 4, 4, 200 }, { 6, 6, 150 }, { 2, 6, 175 } };
    Params p = Derived(Params { .w = 8, .h = 8, .sharpness = 72 });
    for (const Case& c : cases) {
        std::vector<uint8_t> raw(64, 0);
        raw[c.y * 8 + c.x] = 100;
        // Rows 6 and 7 are not shown by the cell pass; start the mosaic two rows on.
        p.offset = c.y >= 6 ? 16 : 0;
        // An offset of 16 is two rows of 8, so mosaic row 6 appears in output row 4. Its
        // neighbours are still counted in the raw frame, where it lies at the bottom edge.
        const uint32_t row = c.y - (c.y >= 6 ? 2 : 0);
        const std::vector<uint8_t> out = Body(Convert(kMembers[0], p, raw, 64));
        // Blue sits at even rows and columns: output row y, column x takes it as is.
        const size_t at = (row * 8 + (7 - c.x)) * 3;
        EXPECT_EQ(out[at], c.expected) << c.y << "," << c.x;
    }
}

TEST_F(ConverterTest, KernelNeverDerivedMeansNoSharpening)
{
    std::mt19937 rng(5);
    const std::vector<uint8_t> raw = RandomRaw(rng, 20 * 10);
    Params plain = Derived(Params { .w = 20, .h = 10 });
    Params unset = plain;
    // Set after Derived, so the kernel is still the one for sharpness 0: n is 0 and each centre
    // weight is 256. Raising the setting alone must leave the pixels as they are.
    unset.sharpness = 72;
    for (const Member& m : { kMembers[0], kMembers[2] })
        EXPECT_EQ(Body(Convert(m, unset, raw, 200)), Body(Convert(m, plain, raw, 200)));
}

// ---------------------------------------------------------------------------
// Dropped frames

TEST_F(ConverterTest, DropsFramesItCannotFillAndLeavesTheBufferAlone)
{
    std::mt19937 rng(3);
    Params p = Derived(Params { .w = 10, .h = 8 });
    const std::vector<uint8_t> raw = RandomRaw(rng, 80);
    // Both sizes are tried because converters 3 and 9 take theirs from the context, and the exact
    // frame length changes with it.
    for (int bpp : { 3, 4 }) {
        p.bpp = bpp;
        for (const Member& m : kMembers) {
            const size_t full = size_t { p.w } * p.h * static_cast<size_t>(Bpp(m, p));
            struct Case {
                const char* what;
                ULONG rawLength;
                size_t frameLength;
            };
            // Each case misses the requirement by the least amount or entirely: 79 of 80 raw
            // bytes, or one byte short of a full frame. The check covers the canaries too, so not
            // a single byte may change.
            for (const Case& c : { Case { "empty raw frame", 0, full }, Case { "short raw frame", 79, full },
                     Case { "short frame buffer", 80, full - 1 } }) {
                const Outcome run = Convert(m, p, raw, c.rawLength, c.frameLength);
                EXPECT_EQ(run.status, STATUS_CANCELLED) << c.what << ", converter " << m.index;
                EXPECT_EQ(run.bytesReturned, 0u);
                EXPECT_TRUE(std::all_of(run.frame.begin(), run.frame.end(), [](uint8_t b) { return b == kSentinel; }))
                    << c.what << ", converter " << m.index;
            }
        }
    }
}

TEST_F(ConverterTest, InterpolatedGammaDropsOtherPixelSizes)
{
    std::mt19937 rng(4);
    Params p = Derived(Params { .w = 8, .h = 8, .bpp = 2 });
    const std::vector<uint8_t> raw = RandomRaw(rng, 64);
    // The buffer would hold 4-byte pixels, so the drop comes from the pixel size of 2 and not from
    // a lack of space.
    const Outcome run = Convert(kMembers[3], p, raw, 64, 64 * 4);
    EXPECT_EQ(run.status, STATUS_CANCELLED);
    EXPECT_TRUE(std::all_of(run.frame.begin(), run.frame.end(), [](uint8_t b) { return b == kSentinel; }));
}

TEST_F(ConverterTest, EveryFrameCountsTheHoldOffDown)
{
    std::mt19937 rng(9);
    const Params p = Derived(Params { .w = 8, .h = 8 });
    const std::vector<uint8_t> raw = RandomRaw(rng, 64);
    context_->HoldOffCount = 2;
    EXPECT_EQ(Convert(kMembers[0], p, raw, 64).status, STATUS_SUCCESS);
    EXPECT_EQ(context_->HoldOffCount.load(), 1);
    // A dropped frame counts down as well, and the next conversion shows that the counter stops at
    // 0 instead of going negative.
    EXPECT_EQ(Convert(kMembers[2], p, raw, 0).status, STATUS_CANCELLED);
    EXPECT_EQ(context_->HoldOffCount.load(), 0);
    EXPECT_EQ(Convert(kMembers[6], p, raw, 64).status, STATUS_SUCCESS);
    EXPECT_EQ(context_->HoldOffCount.load(), 0);
}

// ---------------------------------------------------------------------------
// Random frames against the reference

TEST_F(ConverterTest, MatchesTheReferenceOnRandomFrames)
{
    std::mt19937 rng(2026);
    struct Size {
        uint32_t w, h;
    };
    // Includes heights of 3 and 4, where little or nothing is shown, and widths of 1 and 2, where
    // neighbour reads run into other rows.
    const Size sizes[] = { { 4, 4 }, { 6, 4 }, { 5, 7 }, { 4, 5 }, { 17, 9 }, { 33, 21 }, { 64, 48 }, { 131, 67 },
        { 2, 3 }, { 1, 6 }, { 640, 37 } };
    const int32_t sharpness[] = { 0, 1, 72, 127, 128, 129, 200, 255 };
    const int32_t saturation[] = { 0, 1, 48, 49, 96, 255 };
    const int32_t brightness[] = { -2047, -100, 0, 37, 2047 };
    const int32_t contrast[] = { -511, -64, 0, 128, 2047 };
    const int32_t gamma[] = { 0, 1, 2, 3, 100 };
    auto pick = [&](const auto& table) { return table[rng() % std::size(table)]; };

    int cases = 0;
    for (const Size& size : sizes) {
        for (int round = 0; round < 12; ++round) {
            Params p;
            p.w = size.w;
            p.h = size.h;
            p.bpp = 3 + static_cast<int>(rng() % 2);
            const int32_t offsets[] = { -1, 0, 1, static_cast<int32_t>(size.w) };
            p.offset = pick(offsets);
            p.sharpness = pick(sharpness);
            p.saturation = pick(saturation);
            // Must follow the choice of sharpness and saturation and come before rounds 5 and 6,
            // which replace the derived weights.
            p = Derived(p);
            p.brightness = pick(brightness);
            p.contrast = pick(contrast);
            p.gamma = pick(gamma);
            if (round == 5) {
                // Weights outside what Sharpness and Saturation derive.
                std::uniform_int_distribution<int32_t> weight(-40000, 40000);
                std::uniform_int_distribution<int> word(-32768, 32767);
                for (int32_t& v : p.kernel)
                    v = weight(rng);
                // Any setting other than 0 will do: it turns sharpening on, so the random kernel
                // is really applied.
                p.sharpness = 9;
                for (int16_t& v : p.matrix)
                    v = static_cast<int16_t>(word(rng));
            }
            if (round == 6) {
                p.kernel = {}; // never derived
                // A nonzero setting with an all-zero kernel reaches the case in which the kernel,
                // not the setting, keeps sharpening off.
                p.sharpness = 50;
            }
            if (round == 8) {
                // A mosaic start far outside the frame reads zero.
                const int64_t far = int64_t { p.w } * p.h / 2 + 3;
                // About half the frame away in either direction, so part of the reads fall before
                // or after the tone data. For 4 x 4 the distance is 11.
                p.offset = static_cast<int32_t>(rng() % 2 == 0 ? far : -far);
            }
            if (round == 7) {
                // Tone pass that changes nothing.
                p = Derived(
                    Params { .w = p.w, .h = p.h, .bpp = p.bpp, .offset = p.offset, .saturation = p.saturation });
            }
            // Up to two extra bytes: a raw frame longer than width times height must be accepted
            // and the surplus ignored.
            const std::vector<uint8_t> raw = RandomRaw(rng, size_t { p.w } * p.h + rng() % 3);
            const Member& m = kMembers[(round + cases) % std::size(kMembers)];
            const unsigned threads[] = { 1, 3, 8 };
            SetConverterThreads(threads[round % 3]);
            path_ = round % 2 == 0 ? WidestBayerPath() : BayerPath::Plain;
            const Outcome run = Convert(m, p, raw, static_cast<ULONG>(raw.size()));
            ASSERT_EQ(run.status, STATUS_SUCCESS) << Describe(m, p);
            const std::vector<uint8_t> expected = Expected(m, p, raw);
            const std::vector<uint8_t> got = Body(run);
            ASSERT_EQ(got, expected) << Describe(m, p) << " first difference at byte "
                                     << FirstDifference(got, expected);
            ++cases;
        }
    }
}

TEST_F(ConverterTest, MatchesTheReferenceForColourWeightsAtTheEdgesOfTheirClasses)
{
    // Weights on either side of the limits that decide how the colour mix is
    // computed: byte-sized blue and red weights, the power of two in the green
    // weight, k a multiple of 256 or not, sums near the 16-bit range.
    // clang-format off
    const std::array<int16_t, 4> matrices[] = {
        { -77, -150, -29, 512 }, { 77, 150, 29, 0 }, { 127, 0, -128, 256 }, { 128, 2, 0, 256 },
        { -128, -256, -128, 768 }, { -128, -255, 127, -512 }, { 0, 1, 0, 256 }, { 40, 3, -5, 255 },
        { 127, 127, 127, 32512 }, { -20, -32000, 10, 0 }, { 100, -30000, 100, 256 }, { 5, 12, 5, -32768 },
        { -128, 384, 127, 1024 }, { -1, 32767, -1, 0 }, { 10, -101, 20, 256 }, { 30, 96, -40, 0 },
    };
    // clang-format on
    std::mt19937 rng(256);
    const std::vector<uint8_t> raw = RandomRaw(rng, 70 * 21);
    for (const auto& matrix : matrices) {
        for (const Member& m : kMembers) {
            Params p = Derived(Params { .w = 70, .h = 21, .bpp = 3 + static_cast<int>(rng() % 2), .sharpness = 72 });
            // Replaces the derived matrix, so this must stay after Derived. Sharpness keeps its
            // kernel.
            p.matrix = matrix;
            p.gamma = 2;
            // The reference knows nothing of instruction paths, so one result serves both runs.
            const std::vector<uint8_t> expected = Expected(m, p, raw);
            for (bool extensions : { true, false }) {
                path_ = extensions ? WidestBayerPath() : BayerPath::Plain;
                const Outcome run = Convert(m, p, raw, 70 * 21);
                ASSERT_EQ(run.status, STATUS_SUCCESS);
                const std::vector<uint8_t> got = Body(run);
                EXPECT_TRUE(got == expected) << Describe(m, p) << " matrix " << matrix[0] << " " << matrix[1] << " "
                                             << matrix[2] << " " << matrix[3] << " extensions " << extensions
                                             << " first difference at byte " << FirstDifference(got, expected);
            }
        }
    }
}

TEST_F(ConverterTest, MatchesTheReferenceForEveryMemberAndThreadCount)
{
    std::mt19937 rng(77);
    Params p = Derived(Params { .w = 96, .h = 70, .bpp = 4, .offset = 1, .sharpness = 72, .saturation = 96 });
    p.brightness = 20;
    p.contrast = 40;
    p.gamma = 2;
    const std::vector<uint8_t> raw = RandomRaw(rng, 96 * 70);
    for (const Member& m : kMembers) {
        const std::vector<uint8_t> expected = Expected(m, p, raw);
        // Whatever the split of the 70 rows, each thread count must give the same bytes, including
        // where one thread's rows meet another's.
        for (unsigned threads : { 1u, 2u, 5u, 16u }) {
            for (bool extensions : { true, false }) {
                SetConverterThreads(threads);
                path_ = extensions ? WidestBayerPath() : BayerPath::Plain;
                const Outcome run = Convert(m, p, raw, 96 * 70);
                ASSERT_EQ(run.status, STATUS_SUCCESS);
                EXPECT_EQ(Body(run), expected)
                    << Describe(m, p) << " threads " << threads << " extensions " << extensions;
            }
        }
    }
}

TEST_F(ConverterTest, EveryInstructionPathMatchesTheReference)
{
    // Each path this processor runs, on frames of odd sizes whose widths leave
    // every remainder of the 64-, 32- and 16-column steps to the narrower ones.
    struct Size {
        uint32_t w, h;
    };
    // 119, for instance, is 64 + 32 + 16 + 7, so each step width gets work and seven columns are
    // left over.
    const Size sizes[]
        = { { 7, 9 }, { 19, 11 }, { 37, 13 }, { 53, 9 }, { 119, 15 }, { 209, 7 }, { 255, 17 }, { 333, 11 } };
    const int32_t sharpness[] = { 0, 72, 128, 200 };
    const int32_t saturation[] = { 0, 48, 96, 255 };
    std::mt19937 rng(4141);
    auto pick = [&](const auto& table) { return table[rng() % std::size(table)]; };
    std::vector<BayerPath> paths { BayerPath::Plain };
    // The comparison relies on the enumerators being ordered from narrow to wide. Paths wider than
    // the processor offers are left out, since running their instructions would fault.
    for (BayerPath path : { BayerPath::Sse41, BayerPath::Avx2, BayerPath::Avx512 })
        if (path <= WidestBayerPath())
            paths.push_back(path);
    int round = 0;
    for (const Size& size : sizes) {
        for (const Member& m : kMembers) {
            // Initialisers in braces are evaluated from left to right, so the draws come in a
            // fixed order. Adding or moving one changes all later cases.
            Params p = Derived(Params { .w = size.w,
                .h = size.h,
                .bpp = 3 + static_cast<int>(rng() % 2),
                .offset = static_cast<int32_t>(rng() % 3) - 1,
                .sharpness = pick(sharpness),
                .saturation = pick(saturation) });
            p.brightness = static_cast<int32_t>(rng() % 81) - 40;
            p.contrast = static_cast<int32_t>(rng() % 129) - 64;
            p.gamma = static_cast<int32_t>(rng() % 4);
            // No comment
            if (++round % 5 == 0) {
                // Colour weights too wide for the narrow mix, and a kernel past 16 bits.
                std::uniform_int_distribution<int> word(-32768, 32767);
                for (int16_t& v : p.matrix)
                    v = static_cast<int16_t>(word(rng));
                for (int32_t& v : p.kernel)
                    v = static_cast<int32_t>(rng() % 80001) - 40000;
            }
            const std::vector<uint8_t> raw = RandomRaw(rng, size_t { p.w } * p.h);
            const std::vector<uint8_t> expected = Expected(m, p, raw);
            SetConverterThreads(1 + round % 3);
            for (BayerPath path : paths) {
                path_ = path;
                const Outcome run = Convert(m, p, raw, static_cast<ULONG>(raw.size()));
                ASSERT_EQ(run.status, STATUS_SUCCESS) << Describe(m, p);
                const std::vector<uint8_t> got = Body(run);
                ASSERT_TRUE(got == expected) << Describe(m, p) << " path " << static_cast<int>(path)
                                             << " first difference at byte " << FirstDifference(got, expected);
            }
        }
    }
}

TEST_F(ConverterTest, TopDownRowsAreTheReferenceTurnedOnEveryPath)
{
    std::vector<BayerPath> paths { BayerPath::Plain };
    for (BayerPath path : { BayerPath::Sse41, BayerPath::Avx2, BayerPath::Avx512 })
        if (path <= WidestBayerPath())
            paths.push_back(path);
    std::mt19937 rng(2021);
    for (const Member& m : kMembers) {
        ASSERT_TRUE(ConverterWritesTopDown(static_cast<USHORT>(m.index)));
        Params p = Derived(Params { .w = 37, .h = 23, .bpp = m.bpp != 0 ? m.bpp : 4, .offset = 1, .sharpness = 72 });
        p.gamma = 2;
        const std::vector<uint8_t> raw = RandomRaw(rng, size_t { p.w } * p.h);
        // The row length is in bytes and must use the member's own pixel size, or the rows would
        // be cut in the wrong places.
        const std::vector<uint8_t> expected
            = RowsReversed(Expected(m, p, raw), size_t { p.w } * static_cast<size_t>(Bpp(m, p)));
        for (unsigned threads : { 1u, 3u }) {
            SetConverterThreads(threads);
            for (BayerPath path : paths) {
                path_ = path;
                // Convert does not store this field, so it is set just before the call and cleared
                // straight after, ahead of any assertion that could leave the test.
                context_->TopDownRows = 1;
                const Outcome run = Convert(m, p, raw, static_cast<ULONG>(raw.size()));
                context_->TopDownRows = 0;
                ASSERT_EQ(run.status, STATUS_SUCCESS) << Describe(m, p);
                const std::vector<uint8_t> got = Body(run);
                ASSERT_TRUE(got == expected)
                    << Describe(m, p) << " path " << static_cast<int>(path) << " threads " << threads
                    << " first difference at byte " << FirstDifference(got, expected);
            }
        }
    }
}

TEST_F(ConverterTest, MatchesTheReferenceAtSensorWidth)
{
    // The whole largest frame once, and a band of its width for the interpolated pass.
    std::mt19937 rng(3664);
    const std::vector<uint8_t> raw = RandomRaw(rng, 3664u * 2748u);
    struct Case {
        Member member;
        Params params;
    };
    Params cells
        = Derived(Params { .w = 3664, .h = 2748, .bpp = 3, .offset = 3664, .sharpness = 72, .saturation = 96 });
    cells.gamma = 3;
    cells.contrast = 30;
    Params interpolated
        = Derived(Params { .w = 3664, .h = 300, .bpp = 4, .offset = -1, .sharpness = 128, .saturation = 255 });
    interpolated.brightness = -20;
    interpolated.gamma = 1;
    SetConverterThreads(0);
    for (const Case& c : { Case { kMembers[1], cells }, Case { kMembers[7], interpolated } }) {
        // The interpolated case uses only the first 300 rows of the raw frame but still passes its
        // full length.
        const Outcome run = Convert(c.member, c.params, raw, static_cast<ULONG>(raw.size()));
        ASSERT_EQ(run.status, STATUS_SUCCESS);
        const std::vector<uint8_t> expected = Expected(c.member, c.params, raw);
        const std::vector<uint8_t> got = Body(run);
        EXPECT_TRUE(got == expected) << Describe(c.member, c.params) << " first difference at byte "
                                     << FirstDifference(got, expected);
    }
}

} // namespace
