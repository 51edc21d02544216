/*
 * Turns pictures into graph panels in stages: a GraphSource gives one view of still and grabbed
 * pixels, GraphLine samples it along the cursor's row or column, and DrawGraph scales and paints
 * the samples. Points outside the picture stay in the list without values, so positions remain
 * aligned with the panel and curves break there. ZoomImage reads the same source for the
 * magnifier, and the cursor functions map a mouse position back to a picture index. Coordinates
 * are computed in 64 bits before they are tested against the picture.
 */
#include "measure/graphs/graphdrawing.h"

#include <algorithm>
#include <cmath>

#include "measure/core/luminance.h"
#include "platform/vcl/panelpen.h"

namespace zelcam::measure {

using vcl::PanelPen;

GraphSource GraphSource::Still(const Picture& still)
{
    GraphSource s;
    // A buffer shorter than width x height x 3 bytes gives an empty source, so At cannot read past
    // its end. The source only points to the pixels, so the picture must outlive it.
    if (still.Width > 0 && still.Height > 0
        && still.Pixels.size() >= static_cast<size_t>(still.Width) * static_cast<size_t>(still.Height) * 3) {
        s.bits_ = still.Pixels.data();
        s.width_ = still.Width;
        s.height_ = still.Height;
    }
    return s;
}

GraphSource GraphSource::Frame(const uint8_t* bits, int32_t width, int32_t height)
{
    GraphSource s;
    // No buffer length is known here: the caller must supply width x height x 3 bytes, with rows
    // following each other without padding. A height of zero or less gives an empty source.
    if (bits && width > 0 && height > 0) {
        s.bits_ = bits;
        s.width_ = width;
        s.height_ = height;
        s.bottomUp_ = true;
    }
    return s;
}

GraphSource GraphSource::Of(const FrameState& frame)
{
    if (frame.WorkMode == 1)
        return Still(frame.StillBitmap);
    if (frame.WorkMode == 2 && frame.FrameAvailable)
        return Frame(frame.FrameBits, frame.Header.biWidth, frame.Header.biHeight);
    return {};
}

std::vector<GraphPoint> GraphLine(const GraphSource& source, GraphKind kind, int32_t cursorX, int32_t cursorY,
    int32_t zoomSpan, const YWeights& weights)
{
    const bool column = IsColumnGraph(kind);
    const bool zoom = kind == GraphKind::ZoomRow || kind == GraphKind::ZoomColumn;
    const int64_t n = zoom ? std::max(zoomSpan, 0) : column ? source.Height() : source.Width();
    std::vector<GraphPoint> points(static_cast<size_t>(n));
    // The cursor is element n / 2: with cursorX = 100 and a span of 40 the points run from column
    // 80 to 119.
    const int64_t first = zoom ? (column ? int64_t { cursorY } : int64_t { cursorX }) - n / 2 : 0;
    for (int64_t i = 0; i < n; ++i) {
        const int64_t x = column ? cursorX : first + i;
        const int64_t y = column ? first + i : cursorY;
        if (!source.Inside(x, y))
            continue;
        const uint8_t* px = source.At(static_cast<int32_t>(x), static_cast<int32_t>(y));
        GraphPoint& p = points[static_cast<size_t>(i)];
        p.Inside = true;
        p.B = px[0];
        p.G = px[1];
        p.R = px[2];
        p.Y = Luma(weights, p.R, p.G, p.B);
    }
    return points;
}

NormMax LineMaxima(const std::vector<GraphPoint>& points, bool normalise)
{
    if (!normalise)
        return {};
    // Starting at 1 keeps drawCurve's division valid for an entirely black line.
    NormMax m { 1, 1, 1, 1 };
    for (const GraphPoint& p : points) {
        if (!p.Inside)
            continue;
        m.R = std::max(m.R, p.R);
        m.G = std::max(m.G, p.G);
        m.B = std::max(m.B, p.B);
        m.Y = std::max(m.Y, p.Y);
    }
    return m;
}

void ClearGraph(QImage& panel, const GraphPens& pens)
{
    if (panel.format() != QImage::Format_RGB32)
        panel = panel.convertToFormat(QImage::Format_RGB32);
    panel.fill(pens.Background);
}

namespace {

void horizontalLine(PanelPen& pen, int64_t y, int64_t pw)
{
    // The pen leaves out the end point, so the last pixel drawn is at pw - 3.
    pen.MoveTo(1, y);
    pen.LineTo(pw - 2, y);
}

void verticalLine(PanelPen& pen, int64_t x, int64_t ph)
{
    pen.MoveTo(x, 1);
    pen.LineTo(x, ph - 2);
}

void drawGrid(QImage& panel, GraphKind kind, int64_t n, const GraphPens& pens)
{
    const int64_t pw = panel.width(), ph = panel.height();
    PanelPen pen(panel, pens.GridPen);
    // Across the value axis: nine lines at the tenths of the panel.
    for (int64_t k = 1; k <= 9; ++k) {
        // A column graph shows its values along x, so its value lines are vertical.
        if (IsColumnGraph(kind))
            verticalLine(pen, pw * k / 10, ph);
        else
            horizontalLine(pen, ph * k / 10, pw);
    }
    // Along the points: one line every 10 points.
    switch (kind) {
    case GraphKind::Row:
        for (int64_t k = 1; n > 0 && k <= n / 10; ++k)
            verticalLine(pen, pw * k * 10 / n, ph);
        break;
    case GraphKind::Column:
        for (int64_t k = 1; n > 0 && k <= n / 10; ++k)
            horizontalLine(pen, ph * k * 10 / n, pw);
        break;
    case GraphKind::ZoomRow:
        // The lines spread from the centre to both sides. For n = 41 and pw = 205, k runs from 0
        // to 2 with offsets 0, 50 and 100 around x = 102; k = 0 draws the centre line twice.
        for (int64_t k = 0; n > 0 && k <= (n - 1) / 20; ++k) {
            verticalLine(pen, pw / 2 + pw * k * 10 / n, ph);
            verticalLine(pen, pw / 2 - pw * k * 10 / n, ph);
        }
        break;
    case GraphKind::ZoomColumn:
        for (int64_t k = 0; n > 0 && k <= (n - 1) / 20; ++k) {
            horizontalLine(pen, ph / 2 + ph * k * 10 / n, pw);
            horizontalLine(pen, ph / 2 - ph * k * 10 / n, pw);
        }
        break;
    }
}

void drawCurve(QImage& panel, GraphKind kind, const std::vector<GraphPoint>& points, Channel channel, int64_t max,
    QRgb colour)
{
    const int64_t wc = panel.width() - 2, hc = panel.height() - 2;
    const int64_t n = static_cast<int64_t>(points.size());
    const bool column = IsColumnGraph(kind);
    const int64_t levelSpan = column ? wc : hc;
    const int64_t posSpan = column ? hc : wc;
    const int64_t levelOffset = kind == GraphKind::ZoomColumn ? 1 : 0;
    // Row graphs grow upwards: with hc = 100 and max = 255, the value 255 gives y = 0, 128 gives
    // 50 and 0 gives 100. Column graphs grow to the right. max must not be zero, which LineMaxima
    // ensures.
    auto level = [&](int64_t v) { return column ? levelSpan * v / max + levelOffset : hc - hc * v / max; };
    // Point i covers the pixels from pos(i) up to pos(i + 1); with posSpan = 100 and n = 10, point
    // 3 runs from 31 to 41.
    auto pos = [&](int64_t i) { return posSpan * i / n + 1; };
    PanelPen pen(panel, colour);
    auto move = [&](int64_t p, int64_t l) { column ? pen.MoveTo(l, p) : pen.MoveTo(p, l); };
    auto line = [&](int64_t p, int64_t l) { column ? pen.LineTo(l, p) : pen.LineTo(p, l); };
    bool started = false;
    for (int64_t i = 0; i < n; ++i) {
        const GraphPoint& p = points[static_cast<size_t>(i)];
        // A point without a value ends the stroke, so the next valid one starts afresh and no line
        // bridges the gap.
        if (!p.Inside) {
            started = false;
            continue;
        }
        const int64_t l = level(p.Of(channel));
        if (!started) {
            move(pos(i), l);
            started = true;
        }
        // First the riser from the previous level at the same position, then the tread to the
        // start of the next point.
        line(pos(i), l);
        line(pos(i + 1), l);
    }
}

} // namespace

void DrawGraph(QImage& panel, GraphKind kind, const std::vector<GraphPoint>& points, const GraphButtons& buttons,
    const GraphPens& pens)
{
    const NormMax max = LineMaxima(points, buttons.NormB);
    ClearGraph(panel, pens);
    if (panel.width() < 1 || panel.height() < 1)
        return;
    if (buttons.LiteCB)
        drawGrid(panel, kind, static_cast<int64_t>(points.size()), pens);
    // Tested after the grid call, which still draws the value lines when there are no points.
    if (points.empty())
        return;
    const struct {
        bool shown;
        Channel channel;
        QRgb colour;
    } curves[] = {
        { buttons.RB, Channel::R, pens.RPen },
        { buttons.GB, Channel::G, pens.GPen },
        { buttons.BB, Channel::B, pens.BPen },
        { buttons.YB, Channel::Y, pens.YPen },
    };
    for (const auto& c : curves) {
        if (c.shown)
            drawCurve(panel, kind, points, c.channel, max.Of(c.channel), c.colour);
    }
}

QImage ZoomImage(const GraphSource& source, int32_t cursorX, int32_t cursorY, int32_t span)
{
    span = std::max(span, 1);
    QImage image(span, span, QImage::Format_RGB32);
    image.fill(qRgb(0, 0, 0));
    // The cursor's pixel lands at (h, h): a span of 5 around column 100 shows columns 98 to 102, a
    // span of 4 shows 98 to 101.
    const int64_t h = span / 2;
    for (int32_t r = 0; r < span; ++r) {
        const int64_t y = int64_t { cursorY } + r - h;
        if (y < 0 || y >= source.Height())
            continue;
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(r));
        for (int32_t c = 0; c < span; ++c) {
            const int64_t x = int64_t { cursorX } + c - h;
            if (!source.Inside(x, y))
                continue;
            const uint8_t* px = source.At(static_cast<int32_t>(x), static_cast<int32_t>(y));
            // The source stores blue first, while qRgb takes red first.
            line[c] = qRgb(px[2], px[1], px[0]);
        }
    }
    return image;
}

namespace {

int32_t cursorFromMouse(int32_t count, double offset, int32_t span)
{
    if (count <= 0 || span <= 0)
        return -1;
    // Computed in double, so the product cannot overflow an int. Positions before the start clamp
    // to 0 and those past the end to count - 1.
    const double v = std::trunc(count * offset / span);
    return static_cast<int32_t>(std::clamp(v, 0.0, static_cast<double>(count - 1)));
}

} // namespace

int32_t RowGraphCursor(int32_t count, int32_t mouseX, int32_t panelWidth)
{
    // Curves start at pixel 1, hence the shift: for 640 columns on a panel 302 wide, mouse x = 151
    // gives 640 * 150 / 300 = 320.
    return cursorFromMouse(count, double(mouseX) - 1.0, panelWidth - 2);
}

int32_t ColumnGraphCursor(int32_t count, int32_t mouseY, int32_t panelHeight)
{
    return cursorFromMouse(count, double(mouseY), panelHeight - 2);
}

} // namespace zelcam::measure
