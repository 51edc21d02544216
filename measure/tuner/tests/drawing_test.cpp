// The tuner panels pinned by small pictures: '#' is the pen being checked,
// '.' the black background.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "measure/tuner/tunerdrawing.h"

using namespace zelcam::measure;

namespace {

const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kLime = qRgb(0, 255, 0);
const QRgb kOlive = qRgb(128, 128, 0);
const QRgb kBlack = qRgb(0, 0, 0);

// The picture as rows of '#' where the pixel has the colour, '.' where it
// is black and '?' elsewhere.
std::vector<std::string> rows(const QImage& image, QRgb colour)
{
    std::vector<std::string> out;
    for (int y = 0; y < image.height(); ++y) {
        std::string row;
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y) | 0xFF000000u;
            row += p == (colour | 0xFF000000u) ? '#' : p == (kBlack | 0xFF000000u) ? '.' : '?';
        }
        out.push_back(row);
    }
    return out;
}

QImage panel(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(qRgb(10, 20, 30)); // anything but the background
    return image;
}

TunerSweep sweepOf(std::vector<double> current, std::vector<double> stored1 = {}, std::vector<double> stored2 = {})
{
    TunerSweep s;
    s.PointCount = static_cast<int32_t>(current.size());
    stored1.resize(current.size());
    stored2.resize(current.size());
    s.CurrentCurve = std::move(current);
    s.StoredCurve1 = std::move(stored1);
    s.StoredCurve2 = std::move(stored2);
    return s;
}

TunerView onlyCurrent()
{
    TunerView v;
    v.RB = v.GB = false;
    return v;
}

} // namespace

TEST(TunerDrawing, SweepIsAStaircaseAgainstTheLargestCurrentValue)
{
    QImage p = panel(10, 6);
    DrawTunerSweepPanel(p, sweepOf({ 2, 4 }), onlyCurrent());
    const std::vector<std::string> expected = {
        ".....####.",
        ".....#....",
        ".#####....",
        "..........",
        "..........",
        "..........",
    };
    EXPECT_EQ(rows(p, kWhite), expected);
}

TEST(TunerDrawing, OnePointIsOneFlatStepAndNoVerticalGrid)
{
    QImage p = panel(8, 5);
    TunerView view = onlyCurrent();
    view.LiteCB = true;
    DrawTunerSweepPanel(p, sweepOf({ 1 }), view);
    EXPECT_EQ(rows(p, kWhite)[0], ".######.");
    // Horizontal grid lines at Ph k div 10 from x = 1, none upright.
    // Row 0 is under the curve ('?').
    const std::vector<std::string> grid = {
        ".??????.",
        ".#####..",
        ".#####..",
        ".#####..",
        ".#####..",
    };
    EXPECT_EQ(rows(p, kOlive), grid);
}

TEST(TunerDrawing, SweepGridHasALineEveryTenPoints)
{
    QImage p = panel(20, 20);
    TunerView view = onlyCurrent();
    view.YB = false;
    view.LiteCB = true;
    DrawTunerSweepPanel(p, sweepOf(std::vector<double>(21, 0.0)), view);
    const auto g = rows(p, kOlive);
    // Vertical lines at 20 k 10 div 21 = 9 and 19, from y = 1 to 17.
    for (int y = 1; y <= 17; ++y) {
        EXPECT_EQ(g[static_cast<size_t>(y)][9], '#') << y;
        EXPECT_EQ(g[static_cast<size_t>(y)][19], '#') << y;
    }
    EXPECT_EQ(g[18][9], '#'); // the horizontal line at 18 crosses it
    EXPECT_EQ(g[18][19], '.');
    EXPECT_EQ(g[0][9], '.');
    // Horizontal lines every second row, x = 1 .. 17.
    EXPECT_EQ(g[2], ".#################.#");
    EXPECT_EQ(g[3], ".........#.........#");
}

TEST(TunerDrawing, ZoomCentresTheCurrentPointAndDropsPointsOutsideTheSweep)
{
    QImage p = panel(13, 6);
    TunerSweep s = sweepOf({ 0, 4, 2, 4 });
    s.PointIndex = 2;
    TunerView view = onlyCurrent();
    view.ZoomPosition = 5; // 11 points; -3 .. -1 are not drawn
    DrawTunerZoomPanel(p, s, view);
    const std::vector<std::string> expected = {
        ".....###.....",
        ".....###.....",
        ".....###.....",
        ".....#.......",
        "....##.......",
        ".............",
    };
    EXPECT_EQ(rows(p, kWhite), expected);
}

TEST(TunerDrawing, CurvesKeepTheirPensAndValuesAboveTheScaleAreClipped)
{
    // Stored 1 far above the current curve's scale, stored 2 below it.
    QImage p = panel(8, 5);
    DrawTunerSweepPanel(p, sweepOf({ 2 }, { 1e300 }, { 1 }), TunerView {});
    EXPECT_EQ(rows(p, kWhite)[0], ".######.");
    EXPECT_EQ(rows(p, kLime)[1], ".######."); // y = Trunc(3 - 3 / 2) = 1
    for (const auto& row : rows(p, kRed))
        EXPECT_EQ(row.find('#'), std::string::npos);

    // With the full scale fixed at 4 the stored curve 1 at 4 reaches the top.
    TunerView norm;
    norm.NormCB = true;
    TunerSweep s = sweepOf({ 2 }, { 4 }, { 1 });
    s.NormValue = 4;
    DrawTunerSweepPanel(p, s, norm);
    EXPECT_EQ(rows(p, kRed)[0], ".######.");
    EXPECT_EQ(rows(p, kWhite)[1], ".######."); // Trunc(3 - 3 * 2 / 4) = 1
    EXPECT_EQ(rows(p, kLime)[2], ".######.");
}

TEST(TunerDrawing, DamagedValuesNeitherCrashNorDivideByZero)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    TunerView norm = onlyCurrent();
    norm.NormCB = true;
    TunerSweep s = sweepOf({ nan, 1, inf, -inf, -1e300 });
    for (double scale : { 0.0, nan, 1.0 }) {
        s.NormValue = scale;
        EXPECT_EQ(TunerFullScale(s, norm), 1.0L);
        QImage p = panel(12, 6);
        DrawTunerSweepPanel(p, s, norm);
        DrawTunerZoomPanel(p, s, norm);
    }
    // No points at all: cleared, with the grid only.
    TunerSweep empty = sweepOf({});
    TunerView lit = onlyCurrent();
    lit.LiteCB = true;
    QImage p = panel(8, 5);
    DrawTunerSweepPanel(p, empty, lit);
    DrawTunerZoomPanel(p, empty, lit);
    for (const auto& row : rows(p, kWhite))
        EXPECT_EQ(row.find('#'), std::string::npos);
    // A count larger than the curves is bounded by them.
    TunerSweep lying = sweepOf({ 1, 1 });
    lying.PointCount = 1000;
    DrawTunerSweepPanel(p, lying, onlyCurrent());
}

TEST(TunerDrawing, SpectrumOnlyWithTheMethodAndACheckedBoxAndAResult)
{
    TPyxFastFourier fft;
    fft.setNumSamples(64);
    fft.OnGetData = [](int i, TComplex& v) { v = { std::cos(2 * M_PI * 8 * i / 64.0), 0.0 }; };
    TunerView view;
    view.FFTCB = true;
    view.RB2 = false;
    QImage p = panel(34, 12);
    fft.FFTTransform();
    DrawTunerSpectrumPanel(p, fft, 255, view);
    for (const auto& row : rows(p, kLime))
        EXPECT_EQ(row, std::string(34, '.'));

    view.RB2 = true;
    DrawTunerSpectrumPanel(p, fft, 255, view);
    // The tone at bin 8 of 32 reaches the full scale.
    // It rises at x = 32 * 8 / 32 + 1 = 9 and falls again at 10.
    EXPECT_EQ(rows(p, kLime)[0], ".........##.......................");

    TPyxFastFourier idle;
    idle.setNumSamples(64);
    DrawTunerSpectrumPanel(p, idle, 255, view);
    for (const auto& row : rows(p, kLime))
        EXPECT_EQ(row, std::string(34, '.'));
}

TEST(TunerDrawing, PassStopsWhenTheProgramIsClosing)
{
    TunerSweep s = sweepOf({ 1 });
    TPyxFastFourier fft;
    QImage p3 = panel(8, 5), p6 = panel(8, 5), p4 = panel(8, 5);
    bool closing = true;
    EXPECT_FALSE(DrawTunerPanels(p3, p6, p4, s, fft, TunerView {}, closing));
    EXPECT_EQ(rows(p3, kWhite)[0], "........");
    EXPECT_EQ(rows(p6, kWhite)[0], "????????"); // untouched
    closing = false;
    EXPECT_TRUE(DrawTunerPanels(p3, p6, p4, s, fft, TunerView {}, closing));
    EXPECT_EQ(rows(p3, kWhite)[0], ".######.");
    EXPECT_EQ(rows(p4, kWhite)[0], "........");
}
