#pragma once
// A pen on a panel's picture, as the platform's device-context pens draw:
// one pixel wide, MoveTo, and LineTo that leaves out its end point.
// Whatever falls outside the picture is clipped, so coordinates far off the
// panel are harmless.

#include <QImage>
#include <QRgb>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace zelcam::vcl {

class PanelPen {
public:
    PanelPen(QImage& image, QRgb colour) : image_(image), colour_(colour) {}

    void MoveTo(int64_t x, int64_t y)
    {
        x_ = x;
        y_ = y;
    }
    void LineTo(int64_t x, int64_t y)
    {
        if (x == x_ || y == y_) {
            // Steps and grids: straight lines, drawn directly.
            const int64_t dx = x > x_ ? 1 : x < x_ ? -1 : 0;
            const int64_t dy = y > y_ ? 1 : y < y_ ? -1 : 0;
            const int64_t steps = std::max(std::llabs(x - x_), std::llabs(y - y_));
            if (dy == 0 && (y_ < 0 || y_ >= image_.height())) {
                MoveTo(x, y);
                return;
            }
            if (dx == 0 && (x_ < 0 || x_ >= image_.width())) {
                MoveTo(x, y);
                return;
            }
            for (int64_t i = 0; i < steps; ++i)
                plot(x_ + dx * i, y_ + dy * i);
        } else {
            bresenham(x, y);
        }
        MoveTo(x, y);
    }

private:
    void plot(int64_t x, int64_t y)
    {
        if (x >= 0 && y >= 0 && x < image_.width() && y < image_.height())
            image_.setPixel(static_cast<int>(x), static_cast<int>(y), colour_);
    }
    void bresenham(int64_t x1, int64_t y1)
    {
        int64_t x = x_, y = y_;
        const int64_t dx = std::llabs(x1 - x), sx = x < x1 ? 1 : -1;
        const int64_t dy = -std::llabs(y1 - y), sy = y < y1 ? 1 : -1;
        int64_t err = dx + dy;
        while (x != x1 || y != y1) {
            plot(x, y);
            const int64_t e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y += sy;
            }
        }
    }

    QImage& image_;
    QRgb colour_;
    int64_t x_ = 0, y_ = 0;
};

} // namespace zelcam::vcl
