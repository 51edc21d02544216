/*
 * Computes a lamp's outlines and paints its picture from plain values, without a widget. The lens
 * is laid out unturned, pushed outward step by step to give the gap, inner and outer outlines, and
 * then all four are turned about the control's centre. LedBuildImage shades the whole buffer as a
 * dome and paints the gap ring and borders over it, filling the strips between neighbouring
 * outlines. The outlines passed to it must come from the same shape and control size, since it
 * derives its margin from the shape again. The halo functions are separate and work on a picture
 * of their own.
 */
#include "proxy/VexaLEDImage.h"

#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <numbers>

using zelcam::vcl::TColor;

namespace {

constexpr double kPi = std::numbers::pi;
// Below this, a cosine or sine counts as zero.
constexpr double kRightAngleTolerance = 0.0001;

// In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int roundEven(double value) { return static_cast<int>(std::nearbyint(value)); }

// TColor holds red in its lowest byte, so index 0 is red, 1 green and 2 blue, the reverse of
// QRgb's byte order.
int channel(TColor color, int index) { return static_cast<int>((color >> (8 * index)) & 0xFF); }

QRgb rgbOf(int red, int green, int blue) { return qRgb(red, green, blue); }

// Each channel of a colour moved by delta, kept within 0 .. 255.
QColor shifted(TColor color, int delta)
{
    return QColor(std::clamp(channel(color, 0) + delta, 0, 255), std::clamp(channel(color, 1) + delta, 0, 255),
        std::clamp(channel(color, 2) + delta, 0, 255));
}

// The lens, unrotated, at offset (m, m), and for each vertex the way it
// moves outward by one pixel of depth (before the depth is applied).
struct LensLayout {
    TVXxyPoly lens;
    // Outward direction per unit depth; for the rhombus, triangle and
    // trapezium as the fixed steps of their vertices.
    std::vector<TVXxyPoint> outward;
    // The trapezium's top corners step sideways by half the depth, whole
    // pixels only.
    std::vector<bool> halfSideways;
};

// The offset m leaves room for the gap and the borders, so a rectangle's outermost outline starts
// at (0, 0) once all depths are applied. Vertices run clockwise on screen in each shape, and
// LedEdgeShaded depends on this to tell lit edges from shaded ones.
LensLayout layLens(const LedShape& shape, int m)
{
    const double W = shape.ledWidth;
    const double H = shape.ledHeight;
    const int w = shape.ledWidth;
    const int h = shape.ledHeight;
    LensLayout layout;
    auto add = [&](double x, double y, double ox, double oy, bool half = false) {
        layout.lens.push_back({ x, y });
        layout.outward.push_back({ ox, oy });
        layout.halfSideways.push_back(half);
    };
    // The vertex count of the curved shapes grows with the longer side. The floor of 1 keeps the
    // divisions by N valid for an empty lens.
    const int N = std::max({ w, h, 1 });
    switch (shape.ledClass) {
    case vxlcRect:
        add(m, m, -1, -1);
        add(m + W, m, 1, -1);
        add(m + W, m + H, 1, 1);
        add(m, m + H, -1, 1);
        break;
    case vxlcRound:
        // Starts at the top and goes round in 2N equal steps: a 20 pixel lens gets 40 vertices, 9
        // degrees apart. The outward step is the unit direction from the centre, so a border has
        // the same depth all round on a circle.
        for (int i = 0; i < 2 * N; ++i) {
            const double p = i * kPi / N;
            add(m + W / 2 + std::sin(p) * W / 2, m + H / 2 - std::cos(p) * H / 2, std::sin(p), -std::cos(p));
        }
        break;
    case vxlcRomb:
        add(m + w / 2, m, 0, -1);
        add(m + W, m + h / 2, 1, 0);
        add(m + w / 2, m + H, 0, 1);
        add(m, m + h / 2, -1, 0);
        break;
    case vxlcHalfCircle:
        for (int i = 0; i < 2 * N; ++i) {
            // Dividing by 2N - 1 makes the last point land exactly at the bottom, at half a turn.
            const double p = i * kPi / (2 * N - 1);
            add(m + std::sin(p) * W, m + H / 2 - std::cos(p) * H / 2, std::sin(p), -std::cos(p));
        }
        // These two corners coincide with the arc's last and first points but step outward
        // diagonally, so the straight left side also moves out when a depth is applied.
        add(m, m + H, -1, 1);
        add(m, m, -1, -1);
        break;
    case vxlcTriangle:
        // Integer division puts the tip on a whole pixel: a width of 15 places it 7 from the left.
        add(m + w / 2, m, 0, -1);
        add(m + W, m + H, 1, 1);
        add(m, m + H, -1, 1);
        break;
    case vxlcTrapezium:
        add(m + w / 4, m, -1, -1, true);
        add(m + 3 * w / 4, m, 1, -1, true);
        add(m + W, m + H, 1, 1);
        add(m, m + H, -1, 1);
        break;
    }
    return layout;
}

// Vertex i of the polygon must match entry i of the layout, so this works on any outline derived
// from the same layout and still unturned.
TVXxyPoly movedOut(const TVXxyPoly& from, const LensLayout& layout, int d)
{
    TVXxyPoly moved = from;
    for (size_t i = 0; i < moved.size(); ++i) {
        const TVXxyPoint& step = layout.outward[i];
        // For a half-sideways vertex a depth of 3 moves 1 pixel sideways and 3 vertically, as d /
        // 2 drops the remainder.
        const double sideways = layout.halfSideways[i] ? step.x * (d / 2) : step.x * d;
        moved[i] = { from[i].x + sideways, from[i].y + step.y * d };
    }
    return moved;
}

QRegion polygonRegion(const QPolygon& polygon) { return QRegion(polygon, Qt::OddEvenFill); }

QPolygon quad(const QPolygon& inside, const QPolygon& outside, int i)
{
    // The modulo joins the last vertex to the first, closing the ring.
    const int next = (i + 1) % static_cast<int>(inside.size());
    return QPolygon({ inside[i], outside[i], outside[next], inside[next] });
}

// Runs draw clipped to the region, one of its rectangles at a time.
void within(QPainter& painter, const QRegion& region, const std::function<void()>& draw)
{
    // The draw function runs once per rectangle, so it must paint the same thing each time and
    // position itself by the whole buffer, not by the clip.
    for (const QRect& rect : region) {
        painter.setClipRect(rect);
        draw();
    }
    painter.setClipping(false);
}

// Draws a picture over the whole buffer, tiled or stretched.
void cover(QPainter& painter, QSize buffer, const QImage& picture, TVXglSubstanceMode mode)
{
    if (mode == vxsmStretch) {
        painter.drawImage(QRect(QPoint(0, 0), buffer), picture);
        return;
    }
    const int pw = picture.width();
    const int ph = picture.height();
    // The inclusive bound adds the partly visible last tile: a 50 pixel buffer and a 20 pixel
    // picture need tiles at 0, 20 and 40. The picture must not be empty, or the division by its
    // width fails; callers check holdsPicture first.
    for (int i = 0; i <= buffer.width() / pw; ++i) {
        for (int j = 0; j <= buffer.height() / ph; ++j)
            painter.drawImage(QPoint(i * pw, j * ph), picture);
    }
}

bool holdsPicture(const QImage& picture) { return !picture.isNull() && picture.height() > 0 && picture.width() > 0; }

// One bevelled border: its edges' quadrilaterals between the outline
// inside and the outline outside, lit or shaded by their direction.
void drawBorder(QPainter& painter, QSize buffer, const QPolygon& inside, const QPolygon& outside,
    TVXBorderLedStyle style, const LedLook& look)
{
    // Edge pieces are collected into two regions so that each tone is painted in one go. Where the
    // regions overlap, the shaded tone wins because it is painted second.
    QRegion lit, shaded;
    for (int i = 0; i < static_cast<int>(outside.size()); ++i) {
        const int next = (i + 1) % static_cast<int>(outside.size());
        const QRegion piece = polygonRegion(quad(inside, outside, i));
        if (LedEdgeShaded(LedEdgeDirection(outside[i], outside[next]), style))
            shaded += piece;
        else
            lit += piece;
    }
    // The pictures are used only if both exist; otherwise both tones come from the border colour,
    // moved 32 up or down.
    const bool copies = holdsPicture(look.borderLighter) && holdsPicture(look.borderDarker);
    const struct {
        const QRegion& region;
        int delta;
        const QImage& copy;
    } parts[] = { { lit, 32, look.borderLighter }, { shaded, -32, look.borderDarker } };
    for (const auto& part : parts) {
        within(painter, part.region, [&] {
            if (copies)
                cover(painter, buffer, part.copy, look.borderSubsMode);
            else
                painter.fillRect(QRect(QPoint(0, 0), buffer), shifted(look.borderColor, part.delta));
        });
    }
}

} // namespace

// Angles are tenths of a degree and end up in -1799 to 1800, so a half turn has a single form:
// 2700 becomes -900 and -1800 becomes 1800.
int NormaliseLedAngle(int angle)
{
    while (angle > 1800)
        angle -= 3600;
    while (angle < -1799)
        angle += 3600;
    return angle;
}

bool IsRightLedAngle(int angle)
{
    // Either function near zero means a multiple of 90 degrees. The tolerance is needed because
    // the computed cosine of 90 degrees is not exactly 0.
    const double t = angle * kPi / 1800;
    return std::fabs(std::cos(t)) < kRightAngleTolerance || std::fabs(std::sin(t)) < kRightAngleTolerance;
}

int LedMargin(const LedShape& shape)
{
    // The gap counts regardless of style, but a border's depth counts only when its style draws
    // it. LedBuildOutlines applies the same conditions, so margin and outlines agree.
    int m = shape.gap;
    if (shape.innerBorderStyle != vxblsNone)
        m += shape.innerBorderDepth;
    if (shape.outerBorderStyle != vxblsNone)
        m += shape.outerBorderDepth;
    return m;
}

QSize LedRequestedSize(const LedShape& shape)
{
    const int m = LedMargin(shape);
    const double bw = shape.ledWidth + 2 * m;
    const double bh = shape.ledHeight + 2 * m;
    const double t = shape.angle * kPi / 1800;
    const double c = std::cos(t);
    const double s = std::sin(t);
    // This is the bounding box of the turned rectangle. A 24 by 14 box becomes 14 by 24 at 900,
    // and 27 by 27 at 450, where both sides are 0.7071 times 38.
    return QSize(roundEven(std::fabs(c * bw) + std::fabs(s * bh)), roundEven(std::fabs(s * bw) + std::fabs(c * bh)));
}

LedOutlines LedBuildOutlines(const LedShape& shape, QSize control)
{
    const int m = LedMargin(shape);
    const LensLayout layout = layLens(shape, m);
    LedOutlines outlines;
    outlines.lens = layout.lens;
    // Each outline grows from the one before it, and this must happen before turning, because the
    // outward steps are given along the unturned axes. A border without a style repeats the
    // previous outline.
    outlines.gap = movedOut(outlines.lens, layout, shape.gap);
    outlines.inner = shape.innerBorderStyle == vxblsNone ? outlines.gap
                                                         : movedOut(outlines.gap, layout, shape.innerBorderDepth);
    outlines.outer = shape.outerBorderStyle == vxblsNone ? outlines.inner
                                                         : movedOut(outlines.inner, layout, shape.outerBorderDepth);

    const double t = shape.angle * kPi / 1800;
    const double c = std::cos(t);
    const double s = std::sin(t);
    const double bw = shape.ledWidth + 2 * m;
    const double bh = shape.ledHeight + 2 * m;
    const double cw = control.width();
    const double ch = control.height();
    // The shift carries the middle of the unturned box to the middle of the control, whatever the
    // control's size.
    const double fx = cw / 2 - (c * bw / 2 + s * bh / 2);
    const double fy = ch / 2 - (-s * bw / 2 + c * bh / 2);
    auto turn = [&](TVXxyPoly& poly, TVXglPoly& rounded) {
        rounded.clear();
        for (TVXxyPoint& point : poly) {
            // Both coordinates are computed from the old point before it is assigned. With y
            // pointing down, a positive angle turns the lamp counter-clockwise on screen.
            point = { c * point.x + s * point.y + fx, -s * point.x + c * point.y + fy };
            // The exact points stay in the polygon, while the rounded ones serve for regions and
            // the mask.
            rounded << QPoint(roundEven(point.x), roundEven(point.y));
        }
    };
    turn(outlines.lens, outlines.lensI);
    turn(outlines.gap, outlines.gapI);
    turn(outlines.inner, outlines.innerI);
    turn(outlines.outer, outlines.outerI);
    return outlines;
}

int LedEdgeDirection(QPoint from, QPoint to)
{
    const int dx = to.x() - from.x();
    const int dy = from.y() - to.y(); // y upward
    // Rounding can merge neighbouring vertices of a curve; such an edge has no direction and
    // counts as 0.
    if (dx == 0 && dy == 0)
        return 0;
    return roundEven(std::atan2(static_cast<double>(dy), static_cast<double>(dx)) * 1800 / kPi);
}

bool LedEdgeShaded(int direction, TVXBorderLedStyle style)
{
    // Half a turn swaps lit and shaded edges, which makes a raised border look sunken.
    const int a = style == vxblsDown ? direction + 1800 : direction;
    const double t = a * kPi / 1800;
    const double sine = std::sin(t);
    const double cosine = std::cos(t);
    // Light comes from the upper left. On a clockwise rectangle the top edge has direction 0 and
    // the left edge 900, and both are lit; the right edge at -900 and the bottom edge at 1800 are
    // shaded. With vxblsDown it is the other way round.
    return (sine > 0 && cosine <= -0.7071) || (sine <= 0 && cosine <= 0.7071);
}

void LedBorderCopies(const QImage& substance, QImage& lighter, QImage& darker)
{
    if (!holdsPicture(substance)) {
        lighter = QImage();
        darker = QImage();
        return;
    }
    // Format RGB32 stores one QRgb per pixel, which the direct row access below relies on.
    lighter = substance.convertToFormat(QImage::Format_RGB32);
    darker = lighter.copy();
    for (int y = 0; y < lighter.height(); ++y) {
        auto* up = reinterpret_cast<QRgb*>(lighter.scanLine(y));
        auto* down = reinterpret_cast<QRgb*>(darker.scanLine(y));
        for (int x = 0; x < lighter.width(); ++x) {
            // The original pixel is saved first because up is overwritten in place. A channel of
            // 220 gives 255 in the lighter copy and 156 in the darker one.
            const QRgb p = up[x];
            up[x] = rgbOf(std::min(qRed(p) + 64, 255), std::min(qGreen(p) + 64, 255), std::min(qBlue(p) + 64, 255));
            down[x] = rgbOf(std::max(qRed(p) - 64, 0), std::max(qGreen(p) - 64, 0), std::max(qBlue(p) - 64, 0));
        }
    }
}

QImage LedBuildImage(const LedShape& shape, const LedLook& look, const LedOutlines& outlines, QSize control,
    const LedRandom& random)
{
    QImage image(control, QImage::Format_RGB32);
    // An empty control size gives a null image, which cannot be painted on.
    if (image.isNull())
        return image;
    image.fill(Qt::black);
    const int m = LedMargin(shape);
    const double cw = control.width();
    const double ch = control.height();

    // The lens: brightest in the middle, darker toward the rim, with a
    // little noise; half as bright when off.
    const bool plastic = holdsPicture(look.ledPlasticSubstance);
    // The picture is laid into the buffer first, and the shading loop then reads it back as each
    // pixel's base colour. The painter's own scope ends it before the rows are written directly.
    if (plastic) {
        QPainter painter(&image);
        cover(painter, control, look.ledPlasticSubstance.convertToFormat(QImage::Format_RGB32),
            look.ledPlasticSubsMode);
    }
    const int f = look.ledOn ? 2 : 1;
    const double rx = cw / 2 - m;
    const double ry = ch / 2 - m;
    const double dp = look.ledPlasticDepth / 20.0 * std::min(rx, ry);
    // The distance over which brightness falls from 255 to 128. A 24 by 14 control with margin 2
    // and depth 10 has dp 2.5 and a divisor of 10; a smaller depth gives a larger divisor and a
    // flatter dome.
    const double divisor = cw / 2 + ch / 2 - 2 * m - 2 * dp;
    const int noise = 3 * look.ledPlasticDepth;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            int v = 0;
            // A tiny or negative inner size can make the divisor zero or the quotient huge. Such
            // pixels keep v at 0, because converting an out-of-range double to int is undefined.
            if (divisor != 0) {
                const double value = 255 - 127 * (std::fabs(x - cw / 2) + std::fabs(y - ch / 2)) / divisor;
                if (std::isfinite(value) && std::fabs(value) < 1e9)
                    v = roundEven(value);
            }
            // The offset of 15 centres the noise at depth 10, where the default source takes off 0
            // to 29.
            const int k = std::clamp(v + 15 - random(std::max(noise, 1)), 0, 255);
            int rgb[3];
            for (int c = 0; c < 3; ++c) {
                const int base = plastic ? (c == 0 ? qRed(line[x]) : c == 1 ? qGreen(line[x]) : qBlue(line[x]))
                                         : channel(look.ledPlasticColor, c);
                // For a base of 200 and k of 200, a lit lamp gives 156 and an unlit one 78.
                // Multiplying before dividing keeps the precision of the integer arithmetic.
                rgb[c] = (base * f) / 2 * k / 255;
            }
            line[x] = rgbOf(rgb[0], rgb[1], rgb[2]);
        }
    }

    QPainter painter(&image);
    // The gap ring between the lens and the inner border.
    if (shape.gap > 0) {
        // The ring is built edge by edge from quadrilaterals, in the same way as the borders, so
        // neighbouring strips meet along the same rounded vertices.
        QRegion ring;
        for (int i = 0; i < static_cast<int>(outlines.lensI.size()); ++i)
            ring += polygonRegion(quad(outlines.lensI, outlines.gapI, i));
        within(painter, ring, [&] {
            if (holdsPicture(look.borderSubstance))
                cover(painter, control, look.borderSubstance.convertToFormat(QImage::Format_RGB32),
                    look.borderSubsMode);
            else
                painter.fillRect(image.rect(), zelcam::vcl::toQColor(look.gapColor));
        });
    }
    if (shape.outerBorderStyle != vxblsNone)
        drawBorder(painter, control, outlines.innerI, outlines.outerI, shape.outerBorderStyle, look);
    // Painted after the outer border, so the inner one keeps the pixels along their shared
    // outline.
    if (shape.innerBorderStyle != vxblsNone)
        drawBorder(painter, control, outlines.gapI, outlines.innerI, shape.innerBorderStyle, look);
    return image;
}

int LedHaloAmount(int x, int y, int w, int h, int intensity)
{
    if (w <= 0 || h <= 0)
        return 0;
    // Coordinates are scaled to -1 to 1, so r is 1 on the ellipse that touches the picture's
    // sides. In a 40 by 40 picture at intensity 5, the amount is 128 at (20, 20) and 64 at (30,
    // 20); in the corners it would be negative and is clamped to 0.
    const double dx = 2.0 * x / w - 1;
    const double dy = 2.0 * y / h - 1;
    const double r = std::sqrt(dx * dx + dy * dy);
    return std::clamp(roundEven((255 - 255 * r) * intensity / 10), 0, 255);
}

void LedAddHalo(QImage& around, TColor color, int intensity)
{
    around = around.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < around.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(around.scanLine(y));
        for (int x = 0; x < around.width(); ++x) {
            const int a = LedHaloAmount(x, y, around.width(), around.height(), intensity);
            const QRgb p = line[x];
            // The glow colour is weighted by a / 255 and added, so pixels only get lighter, and
            // each channel stops at 255.
            line[x] = rgbOf(std::min(qRed(p) + a * channel(color, 0) / 255, 255),
                std::min(qGreen(p) + a * channel(color, 1) / 255, 255),
                std::min(qBlue(p) + a * channel(color, 2) / 255, 255));
        }
    }
}

QImage LedHaloImage(QSize size, TColor color, int intensity)
{
    QImage glow(size, QImage::Format_RGB32);
    // Starting from black leaves just the added light in the image, so it can later be added to
    // any background.
    glow.fill(Qt::black);
    LedAddHalo(glow, color, intensity);
    return glow;
}
