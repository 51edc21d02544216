/*
 * Paints the three tuner pictures from a sweep, a transform's output and a snapshot of the
 * switches. Each painter clears its panel, lays the optional grid, settles a full scale and passes
 * its values to steps(), which gets the heights from level(). The sweep and zoom pictures share
 * curvesInOrder, pointsOf and TunerFullScale, so they agree on order, length and scale, while the
 * spectrum finds its own. Nothing is kept between calls.
 */
#include "measure/tuner/tunerdrawing.h"

#include "platform/vcl/panelpen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

namespace zelcam::measure {

namespace {

using vcl::PanelPen;

void clear(QImage& panel, const TunerPens& pens)
{
    // A panel in another format is replaced by an RGB32 one, so the pens that follow always meet
    // the same pixel layout.
    if (panel.format() != QImage::Format_RGB32)
        panel = panel.convertToFormat(QImage::Format_RGB32);
    panel.fill(pens.Background);
}

// The level of v against the full scale, truncated toward zero. Levels far
// outside the panel are held just beyond its edge, which draws the same.
// NaN has no level.
std::optional<int64_t> level(long double v, long double scale, int64_t hc)
{
    if (std::isnan(v))
        return std::nullopt;
    // Zero lies at hc, the bottom, and the full scale at 0, the top: hc 98, scale 2 and v 0.5 give
    // 98 - 24.5 = 73.5, cut to 73.
    const long double y = std::trunc(hc - hc * v / scale);
    // An infinite v in a panel with hc 0 gets here as 0 times infinity.
    if (std::isnan(y))
        return std::nullopt;
    // The clamp comes before the cast, as converting a floating value outside the int64_t range is
    // undefined.
    return static_cast<int64_t>(std::clamp<long double>(y, -2.0L, hc + 4.0L));
}

void horizontalGrid(PanelPen& pen, int64_t pw, int64_t ph)
{
    for (int64_t k = 1; k <= 9; ++k) {
        pen.MoveTo(1, ph * k / 10);
        pen.LineTo(pw - 2, ph * k / 10);
    }
}

void verticalLine(PanelPen& pen, int64_t x, int64_t ph)
{
    pen.MoveTo(x, 1);
    pen.LineTo(x, ph - 2);
}

// One curve as steps: point k spans x(k) .. x(k + 1) at its level. A point
// without a level leaves a gap.
template <typename ValueOf, typename XOf>
void steps(PanelPen& pen, int64_t first, int64_t last, ValueOf value, XOf xOf, long double scale, int64_t hc)
{
    bool started = false;
    for (int64_t k = first; k <= last; ++k) {
        const auto y = level(value(k), scale, hc);
        if (!y) {
            started = false;
            continue;
        }
        // The first point after a gap starts at its own level. For later points the LineTo below
        // draws the riser from the previous level.
        if (!started) {
            pen.MoveTo(xOf(k), *y);
            started = true;
        }
        pen.LineTo(xOf(k), *y);
        pen.LineTo(xOf(k + 1), *y);
    }
}

struct Curve {
    // Points into the sweep, so a Curve must not outlive it.
    const std::vector<double>* values;
    bool shown;
    QRgb colour;
};

std::vector<Curve> curvesInOrder(const TunerSweep& sweep, const TunerView& view, const TunerPens& pens)
{
    // Later curves are painted over earlier ones, which leaves the current curve on top.
    return { { &sweep.StoredCurve1, view.RB, pens.RPen }, { &sweep.StoredCurve2, view.GB, pens.GPen },
        { &sweep.CurrentCurve, view.YB, pens.YPen } };
}

// Points the curves really hold: the count, bounded by every curve's length.
int64_t pointsOf(const TunerSweep& sweep)
{
    // A negative PointCount is raised to 0 before the cast, which would otherwise turn it into a
    // huge size.
    const size_t n = std::min({ sweep.CurrentCurve.size(), sweep.StoredCurve1.size(), sweep.StoredCurve2.size(),
        static_cast<size_t>(std::max(sweep.PointCount, 0)) });
    return static_cast<int64_t>(n);
}

} // namespace

long double TunerFullScale(const TunerSweep& sweep, const TunerView& view)
{
    if (view.NormCB)
        return std::isfinite(sweep.NormValue) && sweep.NormValue != 0.0 ? sweep.NormValue : 1.0L;
    // Without NormCB the scale is the largest finite value of the current curve, but at least 1: a
    // peak of 0.7 gives 1, a peak of 3.5 gives 3.5. Stored curves do not count and may run off the
    // top.
    long double scale = 1.0L;
    const int64_t n = pointsOf(sweep);
    for (int64_t k = 0; k < n; ++k) {
        const double v = sweep.CurrentCurve[static_cast<size_t>(k)];
        if (std::isfinite(v) && v > scale)
            scale = v;
    }
    return scale;
}

void DrawTunerSweepPanel(QImage& panel, const TunerSweep& sweep, const TunerView& view, const TunerPens& pens)
{
    clear(panel, pens);
    const int64_t pw = panel.width(), ph = panel.height();
    const int64_t wc = pw - 2, hc = ph - 2;
    const int64_t n = pointsOf(sweep);
    if (view.LiteCB) {
        PanelPen grid(panel, pens.GridPen);
        horizontalGrid(grid, pw, ph);
        // One line every 10 points: 200 points in a panel 400 wide give k from 1 to 19, at x = 20,
        // 40 and so on to 380.
        for (int64_t k = 1; n > 0 && k <= (n - 1) / 10; ++k)
            verticalLine(grid, pw * k * 10 / n, ph);
    }
    if (n == 0)
        return;
    const long double scale = TunerFullScale(sweep, view);
    for (const Curve& c : curvesInOrder(sweep, view, pens)) {
        if (!c.shown)
            continue;
        PanelPen pen(panel, c.colour);
        // Point n - 1 ends at x(n) = wc + 1, the panel's last column.
        steps(
            pen, 0, n - 1, [&](int64_t k) { return (*c.values)[static_cast<size_t>(k)]; },
            [&](int64_t k) { return wc * k / n + 1; }, scale, hc);
    }
}

void DrawTunerZoomPanel(QImage& panel, const TunerSweep& sweep, const TunerView& view, const TunerPens& pens)
{
    clear(panel, pens);
    const int64_t pw = panel.width(), ph = panel.height();
    const int64_t wc = pw - 2, hc = ph - 2;
    const int64_t p = std::max(view.ZoomPosition, 0);
    const int64_t z = 2 * p + 1;
    if (view.LiteCB) {
        PanelPen grid(panel, pens.GridPen);
        horizontalGrid(grid, pw, ph);
        for (int64_t k = 1; k <= z - 1; ++k)
            verticalLine(grid, pw * k / z, ph);
    }
    const int64_t n = pointsOf(sweep);
    // Clipped to existing points: with p 4 and the cursor on point 2, points 0 to 6 are drawn. The
    // x formula still counts from the unclipped start, so point 0 takes slot 2 and the cursor
    // stays in the middle slot.
    const int64_t first = std::max<int64_t>(int64_t { sweep.PointIndex } - p, 0);
    const int64_t last = std::min<int64_t>(int64_t { sweep.PointIndex } + p, n - 1);
    // True when there are no points, or when the cursor is more than p points outside the sweep.
    if (first > last)
        return;
    const long double scale = TunerFullScale(sweep, view);
    for (const Curve& c : curvesInOrder(sweep, view, pens)) {
        if (!c.shown)
            continue;
        PanelPen pen(panel, c.colour);
        steps(
            pen, first, last, [&](int64_t j) { return (*c.values)[static_cast<size_t>(j)]; },
            [&](int64_t j) { return wc * (j - sweep.PointIndex + p) / z + 1; }, scale, hc);
    }
}

void DrawTunerSpectrumPanel(QImage& panel, const TPyxFastFourier& fft, double normValue, const TunerView& view,
    const TunerPens& pens)
{
    clear(panel, pens);
    if (!view.RB2 || !view.FFTCB || !fft.hasOutput())
        return;
    const int64_t pw = panel.width(), ph = panel.height();
    const int64_t wc = pw - 2, hc = ph - 2;
    const int64_t m = fft.NumSamples();
    // The input is real, so the upper half of the output mirrors the lower and is left out.
    const int64_t h = m / 2;
    if (h == 0)
        return;
    std::vector<long double> magnitude(static_cast<size_t>(h));
    for (int64_t k = 0; k < h; ++k) {
        const TComplex x = fft.FFTOutput(static_cast<int32_t>(k));
        magnitude[static_cast<size_t>(k)] = std::sqrt(static_cast<long double>(x.re) * x.re + static_cast<long double>(x.im) * x.im);
    }
    long double scale = 1.0L;
    if (view.NormCB) {
        scale = std::isfinite(normValue) && normValue != 0.0 ? normValue : 1.0L;
    } else {
        // Starts at 1 because bin 0 holds the sum of all samples, which would dwarf the rest. It
        // is still drawn, held at the top edge if it exceeds the scale.
        for (int64_t k = 1; k < h; ++k) {
            if (std::isfinite(magnitude[static_cast<size_t>(k)]))
                scale = std::max(scale, magnitude[static_cast<size_t>(k)]);
        }
    }
    if (view.LiteCB) {
        PanelPen grid(panel, pens.GridPen);
        horizontalGrid(grid, pw, ph);
        // For 16384 samples this is 819, giving ten lines about a tenth of the width apart. Below
        // 20 samples it is 0 and no line is drawn.
        const int64_t every = m / 20;
        for (int64_t k = 1; every > 0 && k <= (h - 1) / every; ++k)
            verticalLine(grid, every * pw * k / h, ph);
    }
    PanelPen pen(panel, pens.GPen);
    steps(
        pen, 0, h - 1, [&](int64_t k) { return magnitude[static_cast<size_t>(k)]; }, [&](int64_t k) { return wc * k / h + 1; },
        scale, hc);
}

bool DrawTunerPanels(QImage& panel3, QImage& panel6, QImage& panel4, const TunerSweep& sweep, const TPyxFastFourier& fft,
    const TunerView& view, const bool& closing, const TunerPens& pens)
{
    // The pass ends when the program is closing, right after a panel is
    // cleared.
    if (closing) {
        clear(panel3, pens);
        return false;
    }
    DrawTunerSweepPanel(panel3, sweep, view, pens);
    // The flag comes by reference and is read again here, so a change made while the first panel
    // was drawn is noticed.
    if (closing) {
        clear(panel6, pens);
        return false;
    }
    DrawTunerZoomPanel(panel6, sweep, view, pens);
    DrawTunerSpectrumPanel(panel4, fft, sweep.NormValue, view, pens);
    return true;
}

} // namespace zelcam::measure
