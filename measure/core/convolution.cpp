/*
 * Filters a frame in place by reading from a saved copy of it. ApplyConvolution turns the non-zero
 * weights into terms with ready-made product tables, copies the frame, and then lets bands of rows
 * run through ConvolveRows. Within a band the terms and the copy are only read and each row writes
 * only itself, so the bands need no lock.
 */
#include "measure/core/convolution.h"

#include <algorithm>
#include <cstring>

#include "measure/core/row_workers.h"

namespace zelcam::measure {

namespace {

// One non-zero weight: its neighbour's offset and its products with every
// sample value. weight x sample is the same product whether it is computed
// here once or for every pixel, so the sums stay bit for bit those of the
// plain loop.
struct Term {
    int dx;
    int dy;
    const Extended* products; // 256 entries
};

struct RowTerm {
    const uint8_t* row; // the neighbour row, shifted by dx pixels
    int dx;
    const Extended* products;
};

inline uint8_t ClampSample(Extended v)
{
    if (!(v >= 0))
        v = 0;
    if (v > 255)
        v = 255;
    return static_cast<uint8_t>(static_cast<int>(v));
}

void ConvolveRows(const std::vector<Term>& terms, const uint8_t* source, FrameView frame, size_t firstRow,
    size_t lastRow)
{
    const int w = frame.Width;
    const int h = frame.Height;
    const size_t stride = static_cast<size_t>(w) * 3;
    // A 5 x 5 kernel has at most 25 terms.
    RowTerm active[25];
    for (size_t y = firstRow; y < lastRow; ++y) {
        // The weights whose neighbour row lies inside the frame, in kernel order.
        int count = 0;
        // Starting at 0 makes a kernel without left or right neighbours leave no border on that
        // side. Only rows inside the frame count, so the border can be narrower on the top and
        // bottom rows.
        int minDx = 0, maxDx = 0;
        for (const Term& t : terms) {
            // Signed, because row 0 with dy = -2 must give -2 and not wrap round.
            const long ny = static_cast<long>(y) + t.dy;
            if (ny < 0 || ny >= h)
                continue;
            active[count++] = { source + static_cast<size_t>(ny) * stride, t.dx, t.products };
            minDx = std::min(minDx, t.dx);
            maxDx = std::max(maxDx, t.dx);
        }
        uint8_t* out = frame.Bits + y * stride;
        // Columns whose every neighbour lies inside need no test per weight.
        const int innerFirst = std::min(w, -minDx);
        // With w = 10 and offsets -2 to 2 the inner columns are 2 to 7. With w = 3, innerFirst is
        // 2 and the max keeps innerLast at 2 as well, so the two edge loops still cover each
        // column exactly once.
        const int innerLast = std::max(innerFirst, w - maxDx); // exclusive
        auto edgePixel = [&](int x) {
            Extended a0 = 0, a1 = 0, a2 = 0;
            for (int i = 0; i < count; ++i) {
                const int nx = x + active[i].dx;
                // A missing neighbour is left out without scaling up the rest, so a kernel of
                // positive weights darkens the border.
                if (nx < 0 || nx >= w)
                    continue;
                const uint8_t* p = active[i].row + static_cast<size_t>(nx) * 3;
                a0 += active[i].products[p[0]];
                a1 += active[i].products[p[1]];
                a2 += active[i].products[p[2]];
            }
            uint8_t* o = out + static_cast<size_t>(x) * 3;
            o[0] = ClampSample(a0);
            o[1] = ClampSample(a1);
            o[2] = ClampSample(a2);
        };
        for (int x = 0; x < innerFirst; ++x)
            edgePixel(x);
        // Adds in the same order as edgePixel; another order could round differently and make the
        // border visible.
        for (int x = innerFirst; x < innerLast; ++x) {
            Extended a0 = 0, a1 = 0, a2 = 0;
            for (int i = 0; i < count; ++i) {
                const uint8_t* p = active[i].row + static_cast<ptrdiff_t>(x + active[i].dx) * 3;
                const Extended* products = active[i].products;
                a0 += products[p[0]];
                a1 += products[p[1]];
                a2 += products[p[2]];
            }
            uint8_t* o = out + static_cast<size_t>(x) * 3;
            o[0] = ClampSample(a0);
            o[1] = ClampSample(a1);
            o[2] = ClampSample(a2);
        }
        for (int x = innerLast; x < w; ++x)
            edgePixel(x);
    }
}

} // namespace

// Indices are 1-based with the centre at 3, so size 3 covers offsets -1 to 1.
int KernelFirstIndex(int32_t kernelSize) { return kernelSize == 5 ? 1 : 2; }
int KernelLastIndex(int32_t kernelSize) { return kernelSize == 5 ? 5 : 4; }

void ApplyConvolution(const ConvolutionSettings& settings, FrameView frame, ConvolutionWorkspace& workspace,
    RowWorkers* workers)
{
    if (!frame.Bits || frame.Width <= 0 || frame.Height <= 0)
        return;
    const int first = KernelFirstIndex(settings.KernelSize);
    const int last = KernelLastIndex(settings.KernelSize);

    // Sized for the largest kernel before any pointer into it is taken; a later resize could move
    // the tables away from under the terms.
    workspace.Products.resize(25 * 256);
    std::vector<Term> terms;
    for (int r = first; r <= last; ++r) {
        for (int c = first; c <= last; ++c) {
            const Extended k = settings.Kernel[c - 1][r - 1];
            // If every weight is 0 no term remains and the frame becomes black.
            if (k == 0)
                continue;
            // Tables are packed by term number, not by kernel position, so skipped weights leave
            // no gaps.
            Extended* products = workspace.Products.data() + terms.size() * 256;
            for (int v = 0; v < 256; ++v)
                products[v] = k * static_cast<Extended>(v);
            terms.push_back({ c - 3, r - 3, products });
        }
    }

    const size_t bytes = frame.samples();
    // Only grows, so a smaller frame reuses the larger buffer.
    if (workspace.Source.size() < bytes)
        workspace.Source.resize(bytes);
    // Must be finished before the bands start, because a band reads up to two rows beyond its own,
    // which another band may be overwriting.
    std::memcpy(workspace.Source.data(), frame.Bits, bytes);
    const uint8_t* source = workspace.Source.data();
    forRowBands(workers, static_cast<size_t>(frame.Height),
        [&](size_t firstRow, size_t lastRow) { ConvolveRows(terms, source, frame, firstRow, lastRow); });
}

} // namespace zelcam::measure
