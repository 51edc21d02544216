#pragma once
// One read interface over the two pictures the measurements work on: the
// live frame (bottom-up rows of exactly width x 3 bytes) and the still
// picture (top-down rows). Any stride and row order: row y starts at
// First + y * Stride, and pixels are blue, green, red.
//
// The luminance plane holds the luminance of every pixel of a source, formed
// once per pass with the program's weights, so that each measurement reads
// one number a pixel.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "measure/core/state.h"

namespace zelcam::measure {

class RowWorkers;

struct PictureSource {
    const uint8_t* First = nullptr; // row 0, the top row
    ptrdiff_t Stride = 0;           // bytes from row y to row y + 1
    int32_t Width = 0, Height = 0;

    bool empty() const { return First == nullptr || Width <= 0 || Height <= 0; }
    bool contains(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < Width && y < Height; }
    const uint8_t* pixel(int32_t x, int32_t y) const { return First + y * Stride + ptrdiff_t(x) * 3; }
    int32_t blue(int32_t x, int32_t y) const { return pixel(x, y)[0]; }
    int32_t green(int32_t x, int32_t y) const { return pixel(x, y)[1]; }
    int32_t red(int32_t x, int32_t y) const { return pixel(x, y)[2]; }

    // A grabbed frame: bottom-up rows of width x 3 bytes.
    static PictureSource frame(const uint8_t* bits, int32_t width, int32_t height);
    // The still picture: top-down rows of width x 3 bytes.
    static PictureSource still(const Picture& picture);
    // Any layout: the first stored row, the stored stride, and whether the
    // rows are stored bottom-up.
    static PictureSource rows(const uint8_t* bits, int32_t width, int32_t height, ptrdiff_t stride, bool bottomUp);
};

// The luminance of every pixel, row-major, top row first.
struct LumaPlane {
    int32_t Width = 0, Height = 0;
    std::vector<int32_t> Y;

    bool empty() const { return Width <= 0 || Height <= 0; }
    int32_t at(int32_t x, int32_t y) const { return Y[size_t(y) * size_t(Width) + size_t(x)]; }
    const int32_t* row(int32_t y) const { return Y.data() + size_t(y) * size_t(Width); }
};

// Fills the plane from the source with the weights (each pixel exactly as
// Luma() forms it), on the workers when given.
void BuildLumaPlane(const PictureSource& source, const YWeights& weights, LumaPlane& plane,
    RowWorkers* workers = nullptr);

} // namespace zelcam::measure
