#pragma once
// Small synthetic pictures for the measurement tests, and the luminance
// plane of a picture formed pixel by pixel with Luma().

#include <cstdint>
#include <functional>
#include <random>

#include "measure/core/luminance.h"
#include "measure/core/state.h"
#include "measure/measurements/picture_source.h"

namespace zelcam::measure::testing {

struct Rgb {
    int r, g, b;
};

inline Picture MakePicture(int w, int h, const std::function<Rgb(int x, int y)>& colour)
{
    Picture p;
    p.resize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgb c = colour(x, y);
            uint8_t* px = p.Pixels.data() + (size_t(y) * w + x) * 3;
            px[0] = uint8_t(c.b);
            px[1] = uint8_t(c.g);
            px[2] = uint8_t(c.r);
        }
    return p;
}

inline Picture Grey(int w, int h, const std::function<int(int x, int y)>& value)
{
    return MakePicture(w, h, [&](int x, int y) {
        const int v = value(x, y);
        return Rgb { v, v, v };
    });
}

inline Picture Noise(int w, int h, unsigned seed)
{
    std::mt19937 random(seed);
    return MakePicture(w, h, [&](int, int) {
        return Rgb { int(random() % 256), int(random() % 256), int(random() % 256) };
    });
}

// The plane the plain way: Luma() of every pixel read through the source.
inline LumaPlane ReferencePlane(const PictureSource& s, const YWeights& w)
{
    LumaPlane plane;
    plane.Width = s.Width;
    plane.Height = s.Height;
    plane.Y.resize(size_t(s.Width) * s.Height);
    for (int y = 0; y < s.Height; ++y)
        for (int x = 0; x < s.Width; ++x)
            plane.Y[size_t(y) * s.Width + x] = Luma(w, s.red(x, y), s.green(x, y), s.blue(x, y));
    return plane;
}

inline LumaPlane PlaneOf(const Picture& p, const YWeights& w = {})
{
    LumaPlane plane;
    BuildLumaPlane(PictureSource::still(p), w, plane);
    return plane;
}

} // namespace zelcam::measure::testing
