// Curve files: the byte layout, the round trip, short and hostile files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include <unistd.h>

#include "measure/tuner/curvefile.h"

using namespace zelcam::measure;

namespace {

// A file image built field by field, apart from the writer.
struct Image {
    std::string bytes;
    // Appends the eight bytes of v in the machine's own order, so the image matches the file
    // layout on a little-endian host. It returns the object itself, which lets a chain of calls
    // read in file order.
    Image& d(double v)
    {
        char b[8];
        std::memcpy(&b, &v, 8);
        bytes.append(b, 8);
        return *this;
    }
    // The count takes four bytes with no padding after it, so whatever follows starts at an offset
    // that is no multiple of eight.
    Image& i(int32_t v)
    {
        char b[4];
        std::memcpy(&b, &v, 4);
        bytes.append(b, 4);
        return *this;
    }
};

// PointCount must agree with the length of each curve. All values differ, so two fields or curves
// swapped by the writer or reader show up in a comparison.
TunerSweep twoPoints()
{
    TunerSweep s;
    s.LowFrequency = 49.75;
    s.HighFrequency = 863.25;
    s.FrequencyStep = 0.5;
    s.NormValue = 100.0;
    s.PointCount = 2;
    s.CurrentCurve = { 1.5, -2.0 };
    s.StoredCurve1 = { 3.0, 4.0 };
    // 1e300 is far beyond the range of a float, so a value that went through single precision on
    // its way would not compare equal.
    s.StoredCurve2 = { 0.25, 1e300 };
    return s;
}

} // namespace

TEST(CurveFile, LayoutIsLittleEndianDoublesACountAndThreeCurves)
{
    const std::string bytes = EncodeTunerCurveFile(twoPoints());
    // d and i return a reference to the temporary Image. Copying it into expected within the same
    // statement is what keeps the bytes, as the temporary is gone at its end.
    const Image expected = Image {}.d(49.75).d(863.25).d(0.5).d(100.0).i(2).d(1.5).d(-2.0).d(3.0).d(4.0).d(0.25).d(1e300);
    EXPECT_EQ(bytes, expected.bytes);
    // The header is 4 x 8 + 4 = 36 bytes, and three curves of two doubles take 3 x 2 x 8 = 48. The
    // size is asserted because the checks below index up to byte 32.
    ASSERT_EQ(bytes.size(), 36u + 48u);
    // 49.75 is 0x4048E00000000000; the count follows the four doubles.
    EXPECT_EQ(static_cast<uint8_t>(bytes[5]), 0xE0);
    EXPECT_EQ(static_cast<uint8_t>(bytes[6]), 0x48);
    EXPECT_EQ(static_cast<uint8_t>(bytes[7]), 0x40);
    EXPECT_EQ(static_cast<uint8_t>(bytes[32]), 2);
}

TEST(CurveFile, RoundTripsThroughADiskFile)
{
    // The process id in the name keeps test programs that run at the same time out of each other's
    // folder.
    const auto dir = std::filesystem::temp_directory_path() / ("gdt-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "sweep.gdt";
    std::string error;
    ASSERT_TRUE(WriteTunerCurveFile(file, twoPoints(), error)) << error;
    TunerSweep read;
    // The cursor is no part of the file. Starting at 7 shows that a successful read sets it back
    // to 0.
    read.PointIndex = 7;
    ASSERT_TRUE(ReadTunerCurveFile(file, read, error)) << error;
    const TunerSweep expected = twoPoints();
    EXPECT_EQ(read.LowFrequency, expected.LowFrequency);
    EXPECT_EQ(read.HighFrequency, expected.HighFrequency);
    EXPECT_EQ(read.FrequencyStep, expected.FrequencyStep);
    EXPECT_EQ(read.NormValue, expected.NormValue);
    EXPECT_EQ(read.PointCount, 2);
    EXPECT_EQ(read.PointIndex, 0);
    EXPECT_EQ(read.CurrentCurve, expected.CurrentCurve);
    EXPECT_EQ(read.StoredCurve1, expected.StoredCurve1);
    EXPECT_EQ(read.StoredCurve2, expected.StoredCurve2);

    // The path has to appear in the error text, since that text is how the user learns which file
    // failed.
    EXPECT_FALSE(ReadTunerCurveFile(dir / "missing.gdt", read, error));
    EXPECT_NE(error.find("missing.gdt"), std::string::npos);
    EXPECT_FALSE(ReadTunerCurveFile(dir, read, error)); // a folder
    std::filesystem::remove_all(dir);
}

TEST(CurveFile, NoPointsIs36BytesAndEmptiesTheCurves)
{
    TunerSweep none = twoPoints();
    ResizeTunerCurves(none, 0);
    const std::string bytes = EncodeTunerCurveFile(none);
    EXPECT_EQ(bytes.size(), 36u);
    // The target starts with two points in each curve, so empty curves afterwards can only come
    // from the decoder.
    TunerSweep s = twoPoints();
    std::string error;
    ASSERT_TRUE(DecodeTunerCurveFile(bytes, s, error)) << error;
    EXPECT_EQ(s.PointCount, 0);
    EXPECT_TRUE(s.CurrentCurve.empty() && s.StoredCurve1.empty() && s.StoredCurve2.empty());
}

TEST(CurveFile, AShortFileFillsWhatItHoldsAndKeepsTheRest)
{
    // Three points promised, the current curve whole and one stored point.
    const Image image = Image {}.d(1).d(2).d(1).d(5).i(3).d(10).d(11).d(12).d(20);
    // The old curves hold a different negative number each, so every slot of the result shows
    // whether it was read, kept or newly added.
    TunerSweep s;
    s.CurrentCurve = { -1, -1 };
    s.StoredCurve1 = { -2, -2 };
    s.StoredCurve2 = { -3, -3 };
    s.PointCount = 2;
    std::string error;
    ASSERT_TRUE(DecodeTunerCurveFile(image.bytes, s, error)) << error;
    EXPECT_EQ(s.CurrentCurve, (std::vector<double> { 10, 11, 12 }));
    // The file ends after one value of this curve: slot 0 becomes 20, slot 1 keeps its old -2, and
    // slot 2, which the old curve lacked, is 0.
    EXPECT_EQ(s.StoredCurve1, (std::vector<double> { 20, -2, 0 }));
    EXPECT_EQ(s.StoredCurve2, (std::vector<double> { -3, -3, 0 }));
}

TEST(CurveFile, RefusesDamagedHeadersAndLeavesTheSweepAlone)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A short file is accepted, so a large count is not refused merely because the points are
    // missing; it needs a bound of its own. A count of 1 << 30 would ask for 24 GiB over the three
    // curves.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        { "empty", "" },
        { "cut header", Image {}.d(1).d(2).d(1).d(5).bytes },
        { "negative count", Image {}.d(1).d(2).d(1).d(5).i(-1).bytes },
        { "huge count", Image {}.d(1).d(2).d(1).d(5).i(1 << 30).bytes },
        { "largest count", Image {}.d(1).d(2).d(1).d(5).i(INT32_MAX).bytes },
        { "NaN low", Image {}.d(nan).d(2).d(1).d(5).i(0).bytes },
        { "infinite step", Image {}.d(1).d(2).d(inf).d(5).i(0).bytes },
    };
    for (const auto& c : cases) {
        TunerSweep s = twoPoints();
        // A successful read leaves the cursor at 0, so 1 tells an untouched sweep from one that
        // was partly filled.
        s.PointIndex = 1;
        std::string error;
        EXPECT_FALSE(DecodeTunerCurveFile(c.bytes, s, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_EQ(s.PointCount, 2) << c.what;
        EXPECT_EQ(s.PointIndex, 1) << c.what;
        EXPECT_EQ(s.LowFrequency, 49.75) << c.what;
    }
}

TEST(CurveFile, AFullScaleOfZeroOrNoNumberReadsAsOne)
{
    // Negative zero compares equal to 0.0, but NaN compares unequal to everything, itself
    // included, so a plain test against zero does not catch the last two values.
    for (double norm : { 0.0, -0.0, std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity() }) {
        TunerSweep s;
        std::string error;
        ASSERT_TRUE(DecodeTunerCurveFile(Image {}.d(1).d(2).d(1).d(norm).i(0).bytes, s, error));
        EXPECT_EQ(s.NormValue, 1.0) << norm;
    }
}

TEST(TunerPoints, CountFromTheRangeAndItsRefusals)
{
    TunerSweep s;
    s.LowFrequency = 10;
    s.HighFrequency = 800;
    s.FrequencyStep = 10;
    int32_t count = -5;
    std::string error;
    // The range holds (800 - 10) / 10 = 79 steps, and the second argument is added to that: 79 + 2
    // = 81 here, 79 + 1 = 80 below.
    ASSERT_TRUE(TunerPointCount(s, 2, count, error));
    EXPECT_EQ(count, 81);
    ASSERT_TRUE(TunerPointCount(s, 1, count, error));
    EXPECT_EQ(count, 80);

    // In order: a zero step, a negative step, a reversed range, a range of 1e12 points, and a NaN
    // step, for which a comparison such as step <= 0 is false.
    const struct {
        double low, high, step;
    } refused[] = { { 10, 800, 0 }, { 10, 800, -1 }, { 800, 10, 10 }, { 0, 1e9, 1e-3 }, { 0, 1, std::nan("") } };
    for (const auto& r : refused) {
        s.LowFrequency = r.low;
        s.HighFrequency = r.high;
        s.FrequencyStep = r.step;
        // A refusal must leave the caller's count as it was, and 42 is the marker for that.
        count = 42;
        error.clear();
        EXPECT_FALSE(TunerPointCount(s, 2, count, error)) << r.low << " " << r.high << " " << r.step;
        EXPECT_EQ(count, 42);
        EXPECT_FALSE(error.empty());
    }
}
