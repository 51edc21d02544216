/*
 * Gives pictures of different row orders one pointer-and-stride view whose row 0 is the top row,
 * then reduces such a view to a plane of one luminance number a pixel. The frame and still
 * factories both end in rows, which answers an unusable input with an empty view. BuildLumaPlane
 * clears the plane for an empty view; otherwise it sizes the plane first and then has lumaRows
 * fill it band by band, each band writing its own rows.
 */
#include "measure/measurements/picture_source.h"

#include "measure/core/luminance.h"
#include "measure/core/row_workers.h"

namespace zelcam::measure {

PictureSource PictureSource::frame(const uint8_t* bits, int32_t width, int32_t height)
{
    return rows(bits, width, height, ptrdiff_t(width) * 3, true);
}

PictureSource PictureSource::still(const Picture& picture)
{
    // The signs are tested before the casts, since a negative size would turn into a huge size_t.
    // A longer buffer is accepted.
    if (picture.Width <= 0 || picture.Height <= 0
        || picture.Pixels.size() < size_t(picture.Width) * size_t(picture.Height) * 3)
        return {};
    return rows(picture.Pixels.data(), picture.Width, picture.Height, ptrdiff_t(picture.Width) * 3, false);
}

PictureSource PictureSource::rows(const uint8_t* bits, int32_t width, int32_t height, ptrdiff_t stride, bool bottomUp)
{
    if (bits == nullptr || width <= 0 || height <= 0)
        return {};
    PictureSource s;
    s.Width = width;
    s.Height = height;
    // With 3 stored rows of 12 bytes the view starts at byte 24 and steps by -12.
    s.First = bottomUp ? bits + (height - 1) * stride : bits;
    s.Stride = bottomUp ? -stride : stride;
    return s;
}

namespace {

void lumaRows(const PictureSource& s, const YWeights& w, LumaPlane& plane, size_t first, size_t last)
{
    const int64_t sum = int64_t { w.WeightR } + w.WeightG + w.WeightB;
    const bool equal = w.WeightR == w.WeightG && w.WeightG == w.WeightB;
    const bool positive = w.WeightR >= 0 && w.WeightG >= 0 && w.WeightB >= 0 && sum > 0;
    for (size_t y = first; y < last; ++y) {
        const uint8_t* p = s.pixel(0, int32_t(y));
        int32_t* out = plane.Y.data() + y * size_t(s.Width);
        if (equal || sum == 0) {
            // (r w + g w + b w) div 3w is (r + g + b) div 3; a zero sum
            // counts as weights 1, 1, 1.
            for (int32_t x = 0; x < s.Width; ++x, p += 3)
                out[x] = (int32_t(p[0]) + p[1] + p[2]) / 3;
        } else if (positive && sum <= (int64_t(1) << 31)) {
            // The quotient from a reciprocal, set right by one step either way.
            const double inverse = 1.0 / double(sum);
            for (int32_t x = 0; x < s.Width; ++x, p += 3) {
                const int64_t n = int64_t(p[2]) * w.WeightR + int64_t(p[1]) * w.WeightG + int64_t(p[0]) * w.WeightB;
                // Here n is at most 255 * 2^31, which a double holds exactly, so the rounded
                // product misses the true quotient by at most one.
                int64_t q = int64_t(double(n) * inverse);
                if (q * sum > n)
                    --q;
                else if ((q + 1) * sum <= n)
                    ++q;
                out[x] = int32_t(q);
            }
        } else {
            for (int32_t x = 0; x < s.Width; ++x, p += 3)
                out[x] = Luma(w, p[2], p[1], p[0]);
        }
    }
}

} // namespace

void BuildLumaPlane(const PictureSource& source, const YWeights& weights, LumaPlane& plane, RowWorkers* workers)
{
    if (source.empty()) {
        plane.Width = plane.Height = 0;
        plane.Y.clear();
        return;
    }
    plane.Width = source.Width;
    plane.Height = source.Height;
    // The size is set before the bands start, because a reallocation during the fill would leave
    // their row pointers dangling.
    plane.Y.resize(size_t(source.Width) * size_t(source.Height));
    forRowBands(workers, size_t(source.Height),
        [&](size_t first, size_t last) { lumaRows(source, weights, plane, first, last); });
}

} // namespace zelcam::measure
