// The picture source and luminance plane, the cursor, the magnifier's
// statistics, modulation and non-uniformity on small pictures whose answers
// are known exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "measure/core/row_workers.h"
#include "measure/measurements/measures.h"
#include "measure/measurements/tests/pictures.h"
#include "platform/text/numbers.h"

namespace zelcam::measure {
namespace {

using testing::Grey;
using testing::Noise;
using testing::PlaneOf;
using testing::ReferencePlane;

// Four significant digits, as in 2.582E+0000, so comparisons through this text ignore rounding in
// the later digits.
std::string level(Extended v) { return text::formatExponent(v, 4, 4); }

TEST(PictureSource, FrameRowsAreStoredBottomUpWithoutPadding)
{
    // 3 x 2: rows of 9 bytes, not a multiple of 4.
    std::vector<uint8_t> bits(18);
    // Each byte holds its own offset, so a value read back names the place it came from. The top
    // row is stored second and starts at 9, and red of (2, 1) is at 0 + 2 * 3 + 2 = 8.
    std::iota(bits.begin(), bits.end(), uint8_t(0));
    const PictureSource s = PictureSource::frame(bits.data(), 3, 2);
    EXPECT_EQ(s.blue(0, 0), 9);
    EXPECT_EQ(s.green(0, 0), 10);
    EXPECT_EQ(s.red(0, 0), 11);
    EXPECT_EQ(s.red(2, 1), 8);
    // The same bytes as a top-down picture with a padded stride of 12.
    std::vector<uint8_t> padded(24, 0xEE);
    // The rows are copied in reverse order, and each leaves three bytes of 0xEE behind it. A
    // reader that took the stride for 9 would run into them in the second row.
    for (int y = 0; y < 2; ++y)
        std::copy_n(bits.begin() + (1 - y) * 9, 9, padded.begin() + y * 12);
    const PictureSource t = PictureSource::rows(padded.data(), 3, 2, 12, false);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(std::make_tuple(t.red(x, y), t.green(x, y), t.blue(x, y)),
                std::make_tuple(s.red(x, y), s.green(x, y), s.blue(x, y)));
    // No width or no data gives an empty source, which callers can test before reading pixels.
    EXPECT_TRUE(PictureSource::frame(bits.data(), 0, 2).empty());
    EXPECT_TRUE(PictureSource::frame(nullptr, 3, 2).empty());
}

TEST(LumaPlane, EqualsTheLuminanceOfEveryPixelForAnyWeights)
{
    // The weighted sum is divided by the sum of weights and cut down: 61 / 3 gives 20, and 299 *
    // 255 / 1000 = 76.245 gives 76.
    EXPECT_EQ(Luma({ 1, 1, 1 }, 10, 20, 31), 20);
    EXPECT_EQ(Luma({ 299, 587, 114 }, 255, 0, 0), 76);
    EXPECT_EQ(Luma({ 0, 1, 0 }, 7, 9, 11), 9);

    const Picture still = Noise(37, 11, 5);
    // The same pixels stored bottom-up, as a frame.
    std::vector<uint8_t> frame(still.Pixels.size());
    for (int y = 0; y < 11; ++y)
        std::copy_n(still.Pixels.begin() + y * 111, 111, frame.begin() + (10 - y) * 111);
    RowWorkers workers(3);
    // Besides ordinary weights the table has sums of zero, where a plain division would fail,
    // negative weights, and a sum of 2147483649, which does not fit in a signed 32-bit integer.
    const YWeights table[] = { { 1, 1, 1 }, { 299, 587, 114 }, { 0, 1, 0 }, { 0, 0, 0 }, { -1, 2, 0 },
        { 1000, 0, 1 }, { 2147483647, 1, 1 }, { 5, -5, 0 }, { -7, -7, -7 } };
    for (const YWeights& w : table) {
        SCOPED_TRACE(std::to_string(w.WeightR) + "," + std::to_string(w.WeightG) + "," + std::to_string(w.WeightB));
        const PictureSource s = PictureSource::still(still);
        const LumaPlane expected = ReferencePlane(s, w);
        LumaPlane plane, fromFrame;
        // One plane is built with row workers from top-down pixels, the other without workers from
        // the bottom-up copy. Both must equal the reference, so neither the split of rows nor the
        // storage order may change a value.
        BuildLumaPlane(s, w, plane, &workers);
        BuildLumaPlane(PictureSource::frame(frame.data(), 37, 11), w, fromFrame);
        EXPECT_EQ(plane.Y, expected.Y);
        EXPECT_EQ(fromFrame.Y, expected.Y);
    }
}

TEST(Cursor, ClampedIntoThePictureAndMappedToTheScreen)
{
    CursorState c;
    c.CursorX = 700;
    c.CursorY = 500;
    c.RefX = -3;
    c.RefY = 9999;
    // Each coordinate is held to 0 up to size - 1, and the reference point is clamped by the same
    // rule as the cursor.
    ClampCursor(c, 320, 240);
    EXPECT_EQ(std::make_tuple(c.CursorX, c.CursorY, c.RefX, c.RefY), std::make_tuple(319, 239, 0, 239));

    EXPECT_EQ(ScreenOffset(0, 384, 768), 0);
    EXPECT_EQ(ScreenOffset(767, 384, 768), 383);
    // The middle of the pixel is mapped, with the product cut to an integer before the integer
    // division. For x = 767 and extent 384 that is 767.5 * 384 = 294720, and 294720 / 768 gives
    // 383.
    for (int64_t x : { 0, 1, 5, 99, 100, 767 })
        for (int64_t extent : { 1, 383, 384, 1536 })
            EXPECT_EQ(ScreenOffset(x, extent, 768), int64_t((x + 0.5L) * extent) / 768) << x << " " << extent;
    // A picture of no size gives offset 0 instead of a division by zero.
    EXPECT_EQ(ScreenOffset(5, 100, 0), 0);
}

TEST(Cursor, CorrectedCoordinatesRoundHalvesToEven)
{
    struct Case {
        int64_t v;
        Extended koef;
        int64_t add;
        std::optional<int64_t> expected;
    };
    // The product is rounded before the addend is applied: 7 * 0.5 = 3.5 goes to 4, and 4 - 3 = 1,
    // whereas rounding 0.5 at the end would give 0. In the last case the product 9e18 fits in 64
    // bits but the sum does not, so there is no result.
    const Case cases[] = { { 5, 0.5L, 0, 2 }, { 7, 0.5L, 0, 4 }, { 3, 0.5L, 0, 2 }, { 7, 0.5L, -3, 1 },
        { 10, 1.26L, 5, 18 }, { -5, 0.5L, 0, -2 }, { 5, NAN, 0, std::nullopt }, { 5, 1e30L, 0, std::nullopt },
        { 1, 9.0e18L, 9000000000000000000, std::nullopt } };
    for (const Case& c : cases)
        EXPECT_EQ(CorrectedCoordinate(c.v, c.koef, c.add), c.expected) << c.v << " " << double(c.koef);
}

TEST(Cursor, MarksOfEachStyle)
{
    const Rect picture { 10, 20, 384, 288 };
    auto rect = [](const Rect& r) { return std::make_tuple(r.Left, r.Top, r.Width, r.Height); };
    // The picture is shown at half size, so (100, 50) lands at offset (50, 25), which is (60, 45)
    // with the corner (10, 20) added. The size 30 becomes 15 on the screen.
    const CursorMarks full = PlaceCursorMarks(1, 100, 50, 30, picture, 768, 576);
    EXPECT_TRUE(full.Placed && full.Shown);
    // The left arm covers 10 to 55 and the right one 64 to 393, the last column of the picture,
    // leaving a gap around the cursor. The vertical arms leave the same gap.
    EXPECT_EQ(rect(full.Shapes[0]), std::make_tuple(10, 45, 46, 1));
    EXPECT_EQ(rect(full.Shapes[1]), std::make_tuple(64, 45, 330, 1));
    EXPECT_EQ(rect(full.Shapes[2]), std::make_tuple(60, 20, 1, 21));
    EXPECT_EQ(rect(full.Shapes[3]), std::make_tuple(60, 49, 1, 259));
    // The four ticks lie 15 from the centre on each side, at y = 30 and 60 and at x = 45 and 75.
    // Each is 11 long and centred on the cursor's axis.
    EXPECT_EQ(rect(full.Shapes[4]), std::make_tuple(55, 30, 11, 1));
    EXPECT_EQ(rect(full.Shapes[5]), std::make_tuple(55, 60, 11, 1));
    EXPECT_EQ(rect(full.Shapes[6]), std::make_tuple(45, 40, 1, 11));
    EXPECT_EQ(rect(full.Shapes[7]), std::make_tuple(75, 40, 1, 11));

    const CursorMarks shortCross = PlaceCursorMarks(2, 100, 50, 30, picture, 768, 576);
    // The short arms end at the same gap as the full ones but are 20 long: 36 to 55 on the left
    // and 64 to 83 on the right.
    EXPECT_EQ(rect(shortCross.Shapes[0]), std::make_tuple(36, 45, 20, 1));
    EXPECT_EQ(rect(shortCross.Shapes[1]), std::make_tuple(64, 45, 20, 1));
    EXPECT_EQ(rect(shortCross.Shapes[2]), std::make_tuple(60, 21, 1, 20));
    EXPECT_EQ(rect(shortCross.Shapes[3]), std::make_tuple(60, 49, 1, 20));
    EXPECT_EQ(rect(shortCross.Shapes[4]), rect(full.Shapes[4]));

    // At column 0 the left arm's width is dx(0) - 4, as computed.
    EXPECT_EQ(PlaceCursorMarks(1, 0, 50, 30, picture, 768, 576).Shapes[0].Width, -4);
    const CursorMarks hidden = PlaceCursorMarks(3, 100, 50, 30, picture, 768, 576);
    EXPECT_TRUE(hidden.Placed);
    EXPECT_FALSE(hidden.Shown);
    // Style 3 is placed but not shown, while an unknown style is not placed at all. Callers have
    // to tell the two apart.
    EXPECT_FALSE(PlaceCursorMarks(7, 100, 50, 30, picture, 768, 576).Placed);
}

// ---- The magnifier's statistics ----------------------------------------

// Mean, deviation and max - min of the plane's values in the square, the
// plain way.
struct Plain {
    int64_t count = 0;
    long double mean = 0, rms = 0, maxMin = 0;
};
Plain PlainStats(const LumaPlane& y, int cx, int cy, int K)
{
    std::vector<int> values;
    for (int j = 0; j <= 2 * K; ++j)
        for (int i = 0; i <= 2 * K; ++i) {
            // The square has 2K + 1 points a side around (cx, cy). Points outside the plane are
            // skipped rather than repeated from the edge, so the count shrinks near a border.
            const int x = cx + i - K, yy = cy + j - K;
            if (x >= 0 && yy >= 0 && x < y.Width && yy < y.Height)
                values.push_back(y.at(x, yy));
        }
    Plain p;
    p.count = int64_t(values.size());
    // Without values the zeros stand, as the divisions and the dereferenced iterators below need
    // at least one.
    if (values.empty())
        return p;
    long double sum = 0, sq = 0;
    for (int v : values)
        sum += v;
    p.mean = sum / values.size();
    for (int v : values)
        sq += (v - p.mean) * (v - p.mean);
    // Divided by the full count, not by one less, so a single value has deviation 0.
    p.rms = std::sqrt(sq / values.size());
    // This equals a search that starts the maximum at 0 and the minimum at 255, and the limits
    // change nothing for values within 0 to 255.
    p.maxMin = std::max(0, *std::max_element(values.begin(), values.end()))
        - std::min(255, *std::min_element(values.begin(), values.end()));
    return p;
}

TEST(ZoomRegion, StatisticsOfTheSquareInsideThePicture)
{
    const Picture ramp = Grey(3, 3, [](int x, int y) { return 3 * y + x; });
    const LumaPlane y = PlaneOf(ramp);
    const PictureSource s = PictureSource::still(ramp);
    // The nine values are 0 to 8, with mean 4 and squared deviations summing to 60, so the
    // deviation is the root of 60 / 9, or 2.582. With threshold 0 only the value 0 itself is not
    // above.
    const RegionStatistics r = MeasureZoomRegion(s, y, 1, 1, 1, 1.0L, 0.0L);
    EXPECT_EQ(r.Count, 9);
    EXPECT_EQ(level(r.Mean[3]), "4.000E+0000");
    EXPECT_EQ(level(r.Rms[3]), "2.582E+0000");
    EXPECT_EQ(level(r.MaxMin[3]), "8.000E+0000");
    EXPECT_EQ(r.Mean[0], r.Mean[3]);
    EXPECT_EQ(r.CountAbove, 8);
    EXPECT_EQ(r.CountAtOrBelow, 1);

    // A corner square: only the four points inside.
    const RegionStatistics corner = MeasureZoomRegion(s, y, 0, 0, 1, 1.0L, 0.0L);
    EXPECT_EQ(corner.Count, 4);
    EXPECT_EQ(corner.Mean[3], 2.0L); // 0, 1, 3, 4

    // The threshold is compared with Y Scale, strictly; no counts for a
    // threshold that is no number.
    const Picture flat = Grey(5, 5, [](int, int) { return 100; });
    const LumaPlane fy = PlaneOf(flat);
    const PictureSource fs = PictureSource::still(flat);
    EXPECT_EQ(MeasureZoomRegion(fs, fy, 2, 2, 1, 1.0L, 100.0L).CountAbove, 0);
    // 100 * 2 = 200 is above 199 at all nine points, while in the line before 100 is not above
    // 100.
    EXPECT_EQ(MeasureZoomRegion(fs, fy, 2, 2, 1, 2.0L, 199.0L).CountAbove, 9);
    EXPECT_FALSE(MeasureZoomRegion(fs, fy, 2, 2, 1, 1.0L, NAN).CountAbove);
    const RegionStatistics flatStats = MeasureZoomRegion(fs, fy, 2, 2, 2, 1.0L, 0.0L);
    EXPECT_EQ(flatStats.Rms[3], 0.0L);
    EXPECT_EQ(flatStats.MaxMin[3], 0.0L);

    // Noise with a fixed seed against the plain reference, squares of
    // every size, some past the edges.
    const Picture noise = Noise(23, 17, 9);
    const LumaPlane ny = PlaneOf(noise, { 2, 5, 1 });
    // K = 30 covers the whole 23 x 17 picture from each of the centres, so the count is 391 there.
    // K = 8 at (11, 8) just fits from top to bottom.
    for (int K : { 1, 3, 8, 30 })
        for (auto [cx, cy] : { std::pair { 0, 0 }, { 11, 8 }, { 22, 16 }, { 20, 1 } }) {
            const RegionStatistics got = MeasureZoomRegion(PictureSource::still(noise), ny, cx, cy, K, 1.0L, 0.0L);
            const Plain want = PlainStats(ny, cx, cy, K);
            EXPECT_EQ(got.Count, want.count);
            // Mean and deviation may differ in the last digits with the order of summation, so
            // they get a tolerance. The span comes from whole numbers and must match exactly.
            EXPECT_NEAR(double(got.Mean[3]), double(want.mean), 1e-12);
            EXPECT_NEAR(double(got.Rms[3]), double(want.rms), 1e-12);
            EXPECT_EQ(got.MaxMin[3], want.maxMin);
        }
}

TEST(TimeStatistics, MeanDeviationAndTheStatisticsFile)
{
    TimeStatistics t;
    // Five samples lie 5 below 200 and five lie 5 above, so mean and deviation come out exact.
    for (int i = 0; i < 10; ++i)
        t.add(i % 2 ? 205 : 195, 0, 0, i % 2 ? 205 : 195);
    EXPECT_EQ(t.count(), 10);
    EXPECT_EQ(t.mean()[0], 200.0L);
    EXPECT_EQ(t.rms()[0], 5.0L);
    // Against the mean 255 stored at the start: (255 - 200) / 5.
    EXPECT_EQ(level((255 - t.mean()[3]) / t.rms()[3]), "1.100E+0001");
    t.reset();
    EXPECT_EQ(t.count(), 0);
    EXPECT_EQ(t.mean()[3], 0.0L);

    t.add(0, 0, 0, 100);
    t.add(0, 0, 0, 102);
    // A line holds the sample's number, its value, then the deviation and the mean of all samples
    // so far. After 100 and 102 these are 1 and 101.
    EXPECT_EQ(t.statText(1.0L), "1    100    0.000E+0000    1.000E+0002\r\n"
                                "2    102    1.000E+0000    1.010E+0002\r\n");
    EXPECT_EQ(TimeStatistics().statText(1.0L), "");

    // Random samples, scaled: each line as recomputed from the stream.
    std::mt19937 random(3);
    TimeStatistics n;
    std::vector<int> ys;
    for (int i = 0; i < 300; ++i) {
        ys.push_back(int(random() % 256));
        n.add(1, 2, 3, ys.back());
    }
    std::string expected;
    // Line i describes only the first i samples, so each prefix is summed afresh, independent of
    // any running totals in the class.
    for (size_t i = 1; i <= ys.size(); ++i) {
        long double sum = 0, sq = 0;
        for (size_t k = 0; k < i; ++k)
            sum += ys[k];
        const long double mean = sum / i;
        for (size_t k = 0; k < i; ++k)
            sq += (ys[k] - mean) * (ys[k] - mean);
        // The scale applies to the deviation and the mean, while the sample itself is written
        // unscaled.
        expected += std::to_string(i) + "    " + std::to_string(ys[i - 1]) + "    " + level(std::sqrt(sq / i) * 2.5L)
            + "    " + level(mean * 2.5L) + "\r\n";
    }
    EXPECT_EQ(n.statText(2.5L), expected);
}

// ---- Modulation --------------------------------------------------------

TEST(Modulation, DifferencesAlongTheCentreRowColumnAndField)
{
    ModulationValues m;
    const LumaPlane stripes = PlaneOf(Grey(9, 9, [](int x, int) { return x % 2 ? 150 : 50; }));
    // The row through (4, 4) crosses stripes of 50 and 150, while its column stays within one
    // stripe and differs by 0. Without the depth flag the depths keep their initial 0.
    MeasureModulation(stripes, 4, 4, 2, false, m);
    EXPECT_EQ(std::make_tuple(m.RowMaxDiff, m.ColumnMaxDiff, m.FieldMaxDiff), std::make_tuple(100.0L, 0.0L, 100.0L));
    EXPECT_EQ(m.RowDepth, 0.0L);

    // Depth against a stored reference; a zero denominator keeps the old depth.
    m.RowDenominator = 200;
    m.ColumnDenominator = 0;
    m.FieldDenominator = 400;
    // A recognisable old value, so that a depth overwritten with 0 would be noticed.
    m.ColumnDepth = 7;
    MeasureModulation(stripes, 4, 4, 2, true, m);
    EXPECT_EQ(text::formatFixed(m.RowDepth, 4, 2), "0.50");
    EXPECT_EQ(m.ColumnDepth, 7.0L);
    EXPECT_EQ(text::formatFixed(m.FieldDepth, 4, 2), "0.25");

    // A sine grating of period 3: 128, 183, 73.
    const LumaPlane grating = PlaneOf(Grey(12, 5, [](int x, int) {
        return int(std::lround(128 + 64 * std::sin(2 * M_PI * x / 3)));
    }));
    ModulationValues g;
    g.RowDenominator = 128;
    // Columns 4 to 8 hold more than one period, so both extremes are met: 183 - 73 = 110, and 110
    // / 128 = 0.859 is shown as 0.86.
    MeasureModulation(grating, 6, 2, 2, true, g);
    EXPECT_EQ(g.RowMaxDiff, 110.0L);
    EXPECT_EQ(text::formatFixed(g.RowDepth, 4, 2), "0.86");

    // A square past the corner: the cursor's row and column hold 0 and 1.
    ModulationValues c;
    MeasureModulation(PlaneOf(Grey(4, 4, [](int x, int y) { return 10 * x + 100 * y; })), 0, 0, 1, false, c);
    EXPECT_EQ(std::make_tuple(c.RowMaxDiff, c.ColumnMaxDiff, c.FieldMaxDiff), std::make_tuple(10.0L, 100.0L, 110.0L));
}

// ---- Non-uniformity ----------------------------------------------------

TEST(NonUniformity, GridPlacesAndApertures)
{
    // With the aperture a single pixel of value x + 1000 y, each mean tells
    // where its grid point lies.
    for (auto [w, h, x0, dx, y0, dy] : { std::tuple { 100, 100, 2, 12, 2, 12 }, { 768, 576, 15, 92, 11, 69 },
             { 640, 480, 12, 77, 9, 57 } }) {
        NonUniformityResult r;
        // The plane is filled directly because values such as 11015, for x = 15 and y = 11, do not
        // fit the 8-bit channels of a picture.
        const LumaPlane p = [&] {
            LumaPlane plane;
            plane.Width = w;
            plane.Height = h;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    plane.Y.push_back(x + 1000 * y);
            return plane;
        }();
        MeasureNonUniformity(p, 1, r);
        for (int k = 0; k < 9; ++k)
            for (int m = 0; m < 9; ++m)
                ASSERT_EQ(r.Means[m][k], Extended(x0 + m * dx + 1000 * (y0 + k * dy))) << w << " " << m << " " << k;
    }
}

TEST(NonUniformity, DeviationsFromTheCentreAndTheirMaxima)
{
    NonUniformityResult r;
    MeasureNonUniformity(PlaneOf(Grey(100, 100, [](int, int) { return 100; })), 3, r);
    EXPECT_TRUE(r.Valid);
    EXPECT_EQ(r.FieldMax, 0.0L);
    // Positions count from 1, so 5 is the centre of the nine. With no deviation anywhere the
    // maxima stay there.
    EXPECT_EQ(std::make_tuple(r.ColumnMaxRow, r.RowMaxColumn, r.FieldMaxColumn, r.FieldMaxRow),
        std::make_tuple(5, 5, 5, 5));

    // A 3 x 3 block of 80 around grid point (0, 0) = pixel (2, 2).
    const LumaPlane dark = PlaneOf(Grey(100, 100, [](int x, int y) { return x <= 3 && y <= 3 && x >= 1 && y >= 1 ? 80 : 100; }));
    MeasureNonUniformity(dark, 2, r);
    // The deviation is relative to the centre's mean: 80 against 100 gives 0.20. The block touches
    // neither the centre row nor the centre column, so their own maxima remain at 5.
    EXPECT_EQ(text::formatFixed(r.Deviation[0][0], 4, 2), "0.20");
    EXPECT_EQ(std::make_tuple(r.FieldMaxColumn, r.FieldMaxRow), std::make_tuple(1, 1));
    EXPECT_EQ(std::make_tuple(r.ColumnMaxRow, r.RowMaxColumn), std::make_tuple(5, 5));

    // A bright spot on the centre row and one, brighter, on the centre
    // column: each maximum finds its own.
    const LumaPlane spots = PlaneOf(Grey(100, 100, [](int x, int y) {
        if (x == 86 && y == 50)
            return 130;
        if (x == 50 && y == 14)
            return 160;
        return 100;
    }));
    // Column 86 is 2 + 7 * 12, the eighth grid point, and row 14 is the second. The deviations are
    // 0.30 and 0.60, so the field maximum follows the larger one, on the centre column.
    MeasureNonUniformity(spots, 1, r);
    EXPECT_EQ(std::make_tuple(r.RowMaxColumn, r.ColumnMaxRow, r.FieldMaxColumn, r.FieldMaxRow),
        std::make_tuple(8, 2, 5, 2));

    // 48 wide: the last grid column lies at x = 48, outside the picture. Its
    // apertures hold nothing and take no part.
    MeasureNonUniformity(PlaneOf(Grey(48, 60, [](int, int) { return 100; })), 1, r);
    EXPECT_TRUE(r.Valid);
    EXPECT_FALSE(r.used(8, 0));
    EXPECT_TRUE(r.used(7, 0));
    EXPECT_EQ(r.FieldMax, 0.0L);
    EXPECT_EQ(r.FieldMaxColumn, 5);

    // A black centre: invalid, and the last deviations stay.
    MeasureNonUniformity(dark, 2, r);
    MeasureNonUniformity(PlaneOf(Grey(100, 100, [](int, int) { return 0; })), 2, r);
    EXPECT_FALSE(r.Valid);
    EXPECT_EQ(text::formatFixed(r.Deviation[0][0], 4, 2), "0.20");

    // Out-of-range apertures are brought into 1..10; a 1 x 1 picture works.
    MeasureNonUniformity(PlaneOf(Grey(1, 1, [](int, int) { return 9; })), 0, r);
    EXPECT_TRUE(r.Valid);
    // The aperture 1000 is cut to 10, which still covers the whole 7 x 3 picture, so the centre's
    // count is its 21 pixels.
    MeasureNonUniformity(PlaneOf(Grey(7, 3, [](int, int) { return 9; })), 1000, r);
    EXPECT_EQ(r.Counts[4][4], 21);
}

TEST(Overlays, MarksZonesAndTheGrid)
{
    const PanelGeometry g { 768, 576, 384, 289 };
    OverlaySink sink;
    // Pixel (100, 51) maps to (50, 25) on the panel, and the ellipse reaches 10 to each side of
    // it.
    CircleMark(sink, g, 100, 51, kRed);
    ASSERT_EQ(sink.size(), 1u);
    EXPECT_EQ(sink[0].Type, OverlayShape::Ellipse);
    EXPECT_EQ(sink[0].Points, (std::vector<std::array<int64_t, 2>> { { 40, 15 }, { 60, 35 } }));

    sink.clear();
    // Position and size are each cut to whole pixels before they are added. Vertically 10 % of 289
    // gives 28 and 50 % gives 144, so the bottom is 172, while 60 % taken at once would give 173.
    // The first corner is repeated to close the outline.
    PercentZoneOutline(sink, { 768, 576, 385, 289 }, 25, 10, 50, kLime);
    ASSERT_EQ(sink.size(), 1u);
    EXPECT_EQ(sink[0].Color, kLime);
    EXPECT_EQ(sink[0].Points,
        (std::vector<std::array<int64_t, 2>> { { 96, 28 }, { 288, 28 }, { 288, 172 }, { 96, 172 }, { 96, 28 } }));

    NonUniformityResult r;
    MeasureNonUniformity(PlaneOf(Grey(100, 100, [](int x, int) { return 100 + x; })), 2, r);
    sink.clear();
    NonUniformityOverlay(sink, r, 2, { 100, 100, 500, 500 });
    ASSERT_EQ(sink.size(), 81u + 6u);
    // The first square: X = 500/50 = 10, half-size 500 * 2 div 100 = 10.
    EXPECT_EQ(sink[0].Points.front(), (std::array<int64_t, 2> { 0, 0 }));
    EXPECT_EQ(sink[0].Points[2], (std::array<int64_t, 2> { 20, 20 }));
    // The six marks follow the 81 squares, so a change in the drawing order moves these indices.
    EXPECT_EQ(sink[81].Color, kLime);
    EXPECT_EQ(sink[83].Color, kBlue);
    EXPECT_EQ(sink[85].Color, kRed);
    EXPECT_EQ(sink[85].Width, 2);
    // An invalid result draws nothing, although its earlier means and deviations are still stored
    // in it.
    r.Valid = false;
    sink.clear();
    NonUniformityOverlay(sink, r, 2, { 100, 100, 500, 500 });
    EXPECT_TRUE(sink.empty());
}

} // namespace
} // namespace zelcam::measure
