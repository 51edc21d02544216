// Grey and decimating converters.
//
// Every read of the raw frame and of WorkBuffer, and every write to the
// frame, stays within the lengths the converter was handed; rows that a
// converter has no data for are written black in their colour bytes.
#include "driver/convert/grey.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "driver/convert/frame.h"
#include "driver/convert/gamma.h"
#include "driver/convert/pool.h"
#include "driver/convert/tone.h"

namespace {

using converter::BlackPixels;
using converter::Clamp255;
using converter::Deliver;
using converter::Drop;

// ---------------------------------------------------------------------------
// Grey pictures: the sharpened grey value of every interior pixel, rows
// bottom-up and columns mirrored like the colour converters, with a border
// of three rows and two columns black.

NTSTATUS ConvertGrey(PVOID deviceContext, PVOID frameBuffer, ULONG frameLength, PVOID rawFrameBuffer,
    ULONG rawFrameLength, ULONG* bytesReturned, bool gamma)
{
    converter::Frame f;
    if (!converter::Begin(f, deviceContext, frameBuffer, frameLength, rawFrameBuffer, rawFrameLength)
        || !converter::PictureFits(f, 3, 4, false))
        return Drop(bytesReturned);
    // A short raw frame is a partial one: it is dropped rather than padded.
    if (rawFrameLength < f.Area())
        return Drop(bytesReturned);
    const converter::SharpenWeights kernel = converter::SharpenWeightsOf(f.context);
    // Curve and brightness/contrast depend on the value alone: one table.
    uint8_t tone[256];
    converter::ToneTable(
        tone, gamma ? GammaTable(f.context->Gamma) : nullptr, f.context->Brightness, f.context->Contrast);

    // Interior pixels have all four neighbours (y - 1 and y + 1 exist for
    // rows 3 to h - 4); with weights of this size the sum fits 32 bits.
    const bool narrow
        = kernel.c4 >= -(1 << 22) && kernel.c4 <= (1 << 22) && kernel.n >= -(1 << 20) && kernel.n <= (1 << 20);
    const int32_t c32 = static_cast<int32_t>(kernel.c4);
    const int32_t n32 = static_cast<int32_t>(kernel.n);

    const uint32_t w = f.w;
    const uint32_t h = f.h;
    const size_t bpp = f.bpp;
    const size_t rowBytes = size_t { w } * bpp;
    const auto row = [&, raw = f.raw](uint32_t y) {
        uint8_t* o = f.OutRow(y, rowBytes);
        if (y < 3 || y + 4 > h || w < 5) {
            BlackPixels(o, w, bpp);
            return;
        }
        const uint8_t* p = raw + size_t { y } * w;
        const uint8_t* up = p - w;
        const uint8_t* down = p + w;
        // Columns w-1, w-2 (pixels 0, 1) and 1, 0 (pixels w-2, w-1) are the border.
        BlackPixels(o, 2, bpp);
        BlackPixels(o + (w - 2) * bpp, 2, bpp);
        // Grey values of a run of columns first, then the mirrored pixels.
        constexpr uint32_t kChunk = 1024;
        uint8_t values[kChunk];
        for (uint32_t x0 = 2; x0 + 2 < w; x0 += kChunk) {
            const uint32_t x1 = std::min(w - 2, x0 + kChunk);
            if (!kernel.sharpen) {
                for (uint32_t x = x0; x < x1; ++x)
                    values[x - x0] = tone[p[x]];
            } else if (narrow) {
                for (uint32_t x = x0; x < x1; ++x) {
                    const int32_t sum = p[x - 1] + p[x + 1] + up[x] + down[x];
                    const int32_t t = c32 * p[x] - n32 * sum;
                    // Negative gives 0, above 65535 gives 255, without a branch.
                    values[x - x0] = tone[std::min(std::max(t, 0), 65535) >> 8];
                }
            } else {
                for (uint32_t x = x0; x < x1; ++x) {
                    const int64_t sum = int64_t { p[x - 1] } + p[x + 1] + up[x] + down[x];
                    const int64_t t = kernel.c4 * p[x] - kernel.n * sum;
                    values[x - x0] = tone[t < 0 ? 0 : t > 65535 ? 255 : t >> 8];
                }
            }
            uint8_t* dst = o + (w - 1 - x0) * bpp;
            if (bpp == 3) {
                for (uint32_t i = 0; i < x1 - x0; ++i, dst -= 3)
                    dst[0] = dst[1] = dst[2] = values[i];
            } else {
                for (uint32_t i = 0; i < x1 - x0; ++i, dst -= 4)
                    dst[0] = dst[1] = dst[2] = values[i];
            }
        }
    };
    constexpr uint32_t kBandRows = 32;
    const size_t bands = (h + kBandRows - 1) / kBandRows;
    zelcam::RunConverterBands(
        zelcam::ConverterPoolSize(), bands,
        [&](unsigned, size_t band) {
            const uint32_t y1 = std::min<uint32_t>(h, static_cast<uint32_t>((band + 1) * kBandRows));
            for (uint32_t y = static_cast<uint32_t>(band * kBandRows); y < y1; ++y)
                row(y);
        },
        &f.context->ConverterBandCost);
    return Deliver(bytesReturned, frameLength);
}

// ---------------------------------------------------------------------------
// Decimating converters. The sensor delivers lines of L = w << s pixels; the
// picture takes one 2 x 2 cell in every 2^s along them, or, zoomed, a window
// of w pixels of each line (1:1).

NTSTATUS ConvertDecimated(PVOID deviceContext, PVOID frameBuffer, ULONG frameLength, PVOID rawFrameBuffer,
    ULONG rawFrameLength, ULONG* bytesReturned, bool gamma)
{
    // Frames are dropped until a window move has settled; every dropped
    // frame counts the hold-off down.
    converter::Frame f;
    if (!converter::Begin(f, deviceContext, frameBuffer, frameLength, rawFrameBuffer, rawFrameLength) || f.held
        || !converter::PictureFits(f, 3, 4, true))
        return Drop(bytesReturned);
    CameraContext* const context = f.context;
    const uint32_t w = f.w;
    const uint32_t h = f.h;
    const size_t bpp = f.bpp;
    const uint8_t* const raw = f.raw;
    uint8_t* const work = f.work;

    const uint32_t s = (w == 256 || w == 320) ? 2 : (w == 512 || w == 640) ? 1 : 0;
    const uint64_t line = uint64_t { w } << s;
    const uint64_t tones = line * h;
    if (rawFrameLength < tones || tones > kWorkBufferBytes)
        return Drop(bytesReturned);

    // Tone pass over the L x h mosaic; same-colour neighbours two pixels and
    // two lines away, where the mosaic has them.
    const converter::SharpenWeights kernel = converter::SharpenWeightsOf(context);
    const int64_t brightness = context->Brightness;
    const int64_t contrast = context->Contrast;
    const uint8_t* curve = GammaTable(context->Gamma);
    const auto finish = [&](int64_t u) {
        const uint8_t v = converter::Level(u, brightness, contrast);
        return gamma ? curve[v] : v;
    };
    if (!kernel.sharpen) {
        uint8_t tone[256];
        for (int32_t v = 0; v < 256; ++v)
            tone[v] = finish(v);
        for (uint64_t i = 0; i < tones; ++i)
            work[i] = tone[raw[i]];
    } else {
        const auto edge = [&](uint32_t y, uint64_t x) {
            const uint8_t* p = raw + y * line + x;
            int64_t sum = 0;
            int count = 0;
            if (x >= 2) {
                sum += p[-2];
                ++count;
            }
            if (x + 2 < line) {
                sum += p[2];
                ++count;
            }
            if (y >= 2) {
                sum += *(p - 2 * line);
                ++count;
            }
            if (y + 2 < h) {
                sum += p[2 * line];
                ++count;
            }
            const int64_t c = count == 4 ? kernel.c4 : count == 3 ? kernel.c3 : kernel.c2;
            return finish((c * p[0] - kernel.n * sum) >> 8);
        };
        for (uint32_t y = 0; y < h; ++y) {
            uint8_t* o = work + y * line;
            if (y < 2 || y + 2 >= h || line < 5) {
                for (uint64_t x = 0; x < line; ++x)
                    o[x] = edge(y, x);
                continue;
            }
            const uint8_t* p = raw + y * line;
            const uint8_t* up = p - 2 * line;
            const uint8_t* down = p + 2 * line;
            o[0] = edge(y, 0);
            o[1] = edge(y, 1);
            for (uint64_t x = 2; x + 2 < line; ++x) {
                const int64_t sum = int64_t { p[x - 2] } + p[x + 2] + up[x] + down[x];
                o[x] = finish((kernel.c4 * p[x] - kernel.n * sum) >> 8);
            }
            o[line - 2] = edge(y, line - 2);
            o[line - 1] = edge(y, line - 1);
        }
    }

    // Source stepping: the zoom window is a crop that stays inside the line.
    const int32_t zoom = context->Zoom;
    const bool zoomed = zoom >= 1 && zoom <= 3;
    uint64_t origin = 0;
    uint64_t pairStep = (uint64_t { 1 } << s | 3) + 1;
    if (zoomed) {
        const int64_t start = int64_t { context->ZoomOffset } * (int64_t { 1 } << s);
        origin = static_cast<uint64_t>(std::clamp<int64_t>(start, 0, static_cast<int64_t>(line - w)));
        pairStep = 2;
    }
    const bool colour = context->ColorEnable != 0;
    const int64_t rw = context->ColorMatrix[0];
    const int64_t gw = context->ColorMatrix[1];
    const int64_t bw = context->ColorMatrix[2];
    const int64_t k = context->ColorMatrix[3];
    // Past the tone data reads as black.
    const auto at = [&](uint64_t i) -> int64_t { return i < tones ? work[i] : 0; };
    const auto put = [&](uint8_t* dst, int64_t b, int64_t g, int64_t r) {
        const int64_t l = bw * b + rw * r + gw * g + 128;
        dst[0] = Clamp255((l + k * b) >> 8);
        dst[1] = Clamp255((l + k * g) >> 8);
        dst[2] = Clamp255((l + k * r) >> 8);
    };

    const size_t rowBytes = size_t { w } * bpp;
    const uint32_t rows = h >= 2 ? h - 2 : 0;
    for (uint32_t y = 0; y < rows; ++y) {
        uint8_t* o = f.OutRow(y, rowBytes);
        if (w % 2 != 0)
            BlackPixels(o, 1, bpp); // column w - 1 has no pair
        const uint64_t base = origin + y * line;
        const uint32_t pairs = w / 2;
        // Rows whose reads all fall inside the tone data take them directly.
        const bool inside = pairs == 0 || base + (pairs - 1) * pairStep + 2 + line < tones;
        for (uint32_t i = 0; i < pairs; ++i) {
            const uint64_t p = base + i * pairStep;
            const uint64_t q = p + line;
            int64_t a0, a1, a2, b0, b1, b2;
            if (inside) {
                a0 = work[p], a1 = work[p + 1], a2 = work[p + 2];
                b0 = work[q], b1 = work[q + 1], b2 = work[q + 2];
            } else {
                a0 = at(p), a1 = at(p + 1), a2 = at(p + 2);
                b0 = at(q), b1 = at(q + 1), b2 = at(q + 2);
            }
            uint8_t* first = o + (w - 1 - 2 * i) * bpp;
            uint8_t* second = first - bpp;
            if (!colour) {
                first[0] = first[1] = first[2] = static_cast<uint8_t>(a0);
                second[0] = second[1] = second[2] = static_cast<uint8_t>(a1);
            } else if (y % 2 == 0) {
                put(first, a0, (a1 + b0) / 2, b1);
                put(second, a2, (a1 + b2) / 2, b1);
            } else {
                put(first, b0, (a0 + b1) / 2, a1);
                put(second, b2, (a2 + b1) / 2, a1);
            }
        }
    }
    for (uint32_t y = rows; y < h; ++y)
        BlackPixels(f.OutRow(y, rowBytes), w, bpp);
    return Deliver(bytesReturned, frameLength);
}

} // namespace

NTSTATUS ConvertMono(PDEVICE_OBJECT, PVOID deviceContext, PVOID, PVOID frameBuffer, ULONG frameLength,
    PVOID rawFrameBuffer, ULONG rawFrameLength, ULONG, ULONG* bytesReturned, ULONG, ULONG)
{
    return ConvertGrey(deviceContext, frameBuffer, frameLength, rawFrameBuffer, rawFrameLength, bytesReturned, true);
}

NTSTATUS ConvertMono32(PDEVICE_OBJECT, PVOID deviceContext, PVOID, PVOID frameBuffer, ULONG frameLength,
    PVOID rawFrameBuffer, ULONG rawFrameLength, ULONG, ULONG* bytesReturned, ULONG, ULONG)
{
    return ConvertGrey(deviceContext, frameBuffer, frameLength, rawFrameBuffer, rawFrameLength, bytesReturned, false);
}

NTSTATUS ConvertColorDecimated(PDEVICE_OBJECT, PVOID deviceContext, PVOID, PVOID frameBuffer, ULONG frameLength,
    PVOID rawFrameBuffer, ULONG rawFrameLength, ULONG, ULONG* bytesReturned, ULONG, ULONG)
{
    return ConvertDecimated(
        deviceContext, frameBuffer, frameLength, rawFrameBuffer, rawFrameLength, bytesReturned, false);
}

NTSTATUS ConvertColorDecimatedGamma(PDEVICE_OBJECT, PVOID deviceContext, PVOID, PVOID frameBuffer, ULONG frameLength,
    PVOID rawFrameBuffer, ULONG rawFrameLength, ULONG, ULONG* bytesReturned, ULONG, ULONG)
{
    return ConvertDecimated(
        deviceContext, frameBuffer, frameLength, rawFrameBuffer, rawFrameLength, bytesReturned, true);
}
