// Grey, decimating, null and pass-through converters.
//
// Every read of the raw frame and of WorkBuffer, and every write to the
// frame, stays within the lengths the converter was handed; rows that a
// converter has no data for are written black in their colour bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "driver/bayer.h"
#include "driver/converter_common.h"
#include "driver/converters_more.h"
#include "driver/converters_pool.h"
#include "platform/ks/ksmedia.h"

namespace {

using converter::Clamp255;
using converter::Deliver;
using converter::Drop;

// Sharpening weights as the context holds them: neighbour, then the centre
// weights for 4, 2 and 3 neighbours. A kernel that was never derived (all
// zero) means the sensor sharpens and the converters take the raw values.
struct Kernel {
    bool sharpen = false;
    int64_t n = 0, c4 = 0, c3 = 0, c2 = 0;

    static Kernel Read(const CameraContext* context)
    {
        Kernel k;
        int32_t words[5];
        bool derived = false;
        for (int i = 0; i < 5; ++i) {
            words[i] = context->SharpenKernel[i];
            derived = derived || words[i] != 0;
        }
        k.sharpen = context->Sharpness != 0 && derived;
        k.n = words[0];
        k.c4 = words[1];
        k.c2 = words[2];
        k.c3 = words[3];
        return k;
    }
};

const uint8_t* Curve(const CameraContext* context)
{
    return GammaLut[std::clamp<int32_t>(context->Gamma, 0, kGammaCurves - 1)];
}

void BlackPixels(uint8_t* row, size_t pixels, size_t bpp)
{
    if (bpp == 3) {
        std::memset(row, 0, pixels * 3);
        return;
    }
    for (size_t x = 0; x < pixels; ++x)
        std::memset(row + x * bpp, 0, 3);
}

// ---------------------------------------------------------------------------
// Grey pictures: the sharpened grey value of every interior pixel, rows
// bottom-up and columns mirrored like the colour converters, with a border
// of three rows and two columns black.

NTSTATUS ConvertGrey(PVOID deviceContext, PVOID frameBuffer, ULONG frameLength, PVOID rawFrameBuffer,
    ULONG rawFrameLength, ULONG* bytesReturned, bool gamma)
{
    CameraContext* context = ContextOf(deviceContext);
    if (context == nullptr)
        return Drop(bytesReturned);
    context->HoldOffCount.decrementIfPositive();

    const uint32_t w = context->FrameWidth;
    const uint32_t h = context->FrameHeight;
    const size_t bpp = context->BytesPerPixel;
    const auto* raw = static_cast<const uint8_t*>(rawFrameBuffer);
    auto* out = static_cast<uint8_t*>(frameBuffer);
    const uint64_t area = uint64_t { w } * h;
    if (rawFrameLength == 0 || raw == nullptr || out == nullptr || area == 0 || (bpp != 3 && bpp != 4))
        return Drop(bytesReturned);
    // A short raw frame is a partial one: it is dropped rather than padded.
    if (frameLength < area * bpp || rawFrameLength < area)
        return Drop(bytesReturned);

    const Kernel kernel = Kernel::Read(context);
    // Curve and brightness/contrast depend on the value alone: one table.
    const int64_t brightness = context->Brightness;
    const int64_t contrast = context->Contrast;
    const uint8_t* curve = Curve(context);
    uint8_t tone[256];
    for (int32_t v = 0; v < 256; ++v) {
        const int64_t g = gamma ? curve[v] : v;
        tone[v] = Clamp255(g + ((contrast * g) >> 7) + brightness - contrast);
    }

    // Interior pixels have all four neighbours (y - 1 and y + 1 exist for
    // rows 3 to h - 4); with weights of this size the sum fits 32 bits.
    const bool narrow = kernel.c4 >= -(1 << 22) && kernel.c4 <= (1 << 22) && kernel.n >= -(1 << 20)
        && kernel.n <= (1 << 20);
    const int32_t c32 = static_cast<int32_t>(kernel.c4);
    const int32_t n32 = static_cast<int32_t>(kernel.n);

    const size_t rowBytes = size_t { w } * bpp;
    const auto row = [&](uint32_t y) {
        uint8_t* o = out + y * rowBytes;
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
    zelcam::RunConverterBands(zelcam::ConverterPoolSize(), bands, [&](unsigned, size_t band) {
        const uint32_t y1 = std::min<uint32_t>(h, static_cast<uint32_t>((band + 1) * kBandRows));
        for (uint32_t y = static_cast<uint32_t>(band * kBandRows); y < y1; ++y)
            row(y);
    });
    return Deliver(bytesReturned, frameLength);
}

// ---------------------------------------------------------------------------
// Decimating converters. The sensor delivers lines of L = w << s pixels; the
// picture takes one 2 x 2 cell in every 2^s along them, or, zoomed, a window
// of w pixels of each line (1:1).

NTSTATUS ConvertDecimated(PVOID deviceContext, PVOID frameBuffer, ULONG frameLength, PVOID rawFrameBuffer,
    ULONG rawFrameLength, ULONG* bytesReturned, bool gamma)
{
    CameraContext* context = ContextOf(deviceContext);
    if (context == nullptr)
        return Drop(bytesReturned);
    // Frames are dropped until a window move has settled; every dropped
    // frame counts the hold-off down.
    const bool holding = context->HoldOffCount.decrementIfPositive();

    const uint32_t w = context->FrameWidth;
    const uint32_t h = context->FrameHeight;
    const size_t bpp = context->BytesPerPixel;
    const auto* raw = static_cast<const uint8_t*>(rawFrameBuffer);
    auto* out = static_cast<uint8_t*>(frameBuffer);
    uint8_t* work = context->WorkBuffer;
    const uint64_t area = uint64_t { w } * h;
    if (holding || rawFrameLength == 0 || raw == nullptr || out == nullptr || work == nullptr || area == 0
        || (bpp != 3 && bpp != 4) || frameLength < area * bpp)
        return Drop(bytesReturned);

    const uint32_t s = (w == 256 || w == 320) ? 2 : (w == 512 || w == 640) ? 1 : 0;
    const uint64_t line = uint64_t { w } << s;
    const uint64_t tones = line * h;
    if (rawFrameLength < tones || tones > kWorkBufferBytes)
        return Drop(bytesReturned);

    // Tone pass over the L x h mosaic; same-colour neighbours two pixels and
    // two lines away, where the mosaic has them.
    const Kernel kernel = Kernel::Read(context);
    const int64_t brightness = context->Brightness;
    const int64_t contrast = context->Contrast;
    const uint8_t* curve = Curve(context);
    const auto finish = [&](int64_t u) {
        u += brightness;
        const uint8_t v = Clamp255(u + ((contrast * u) >> 7) - contrast);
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
        uint8_t* o = out + y * rowBytes;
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
        BlackPixels(out + y * rowBytes, w, bpp);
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

NTSTATUS ConvertColorDecimatedGamma(PDEVICE_OBJECT, PVOID deviceContext, PVOID, PVOID frameBuffer,
    ULONG frameLength, PVOID rawFrameBuffer, ULONG rawFrameLength, ULONG, ULONG* bytesReturned, ULONG, ULONG)
{
    return ConvertDecimated(
        deviceContext, frameBuffer, frameLength, rawFrameBuffer, rawFrameLength, bytesReturned, true);
}

// Model 0 has no picture to form. Its frames are reported black rather than
// with whatever the buffer held before.
NTSTATUS ConvertNone(PDEVICE_OBJECT, PVOID deviceContext, PVOID, PVOID frameBuffer, ULONG frameLength, PVOID,
    ULONG rawFrameLength, ULONG, ULONG* bytesReturned, ULONG, ULONG)
{
    CameraContext* context = ContextOf(deviceContext);
    if (context == nullptr || frameBuffer == nullptr)
        return Drop(bytesReturned);
    context->HoldOffCount.decrementIfPositive();
    if (frameLength == 0 || rawFrameLength == 0)
        return Drop(bytesReturned);
    auto* out = static_cast<uint8_t*>(frameBuffer);
    if (context->BytesPerPixel == 4)
        BlackPixels(out, frameLength / 4, 4);
    else
        std::memset(out, 0, frameLength);
    return Deliver(bytesReturned, frameLength);
}

// Formats the camera delivers finished. A compressed frame reports its own
// length; an uncompressed one fills the buffer, black past the raw bytes.
NTSTATUS ConvertCopy(PDEVICE_OBJECT, PVOID deviceContext, PVOID, PVOID frameBuffer, ULONG frameLength,
    PVOID rawFrameBuffer, ULONG rawFrameLength, ULONG, ULONG* bytesReturned, ULONG, ULONG)
{
    CameraContext* context = ContextOf(deviceContext);
    if (context == nullptr || frameBuffer == nullptr || rawFrameBuffer == nullptr)
        return Drop(bytesReturned);
    context->HoldOffCount.decrementIfPositive();
    if (rawFrameLength == 0)
        return Drop(bytesReturned);
    auto* out = static_cast<uint8_t*>(frameBuffer);
    const ULONG copied = std::min(rawFrameLength, frameLength);
    std::memcpy(out, rawFrameBuffer, copied);
    const uint32_t compression = context->Compression;
    if (compression != 0 && compression != FOURCC_UYVY)
        return Deliver(bytesReturned, copied);
    if (compression == FOURCC_UYVY) {
        // Black in UYVY: chroma 128, luma 0 (the full range our UYVY is in).
        for (ULONG i = copied; i < frameLength; ++i)
            out[i] = i % 2 == 0 ? 0x80 : 0x00;
    } else {
        std::memset(out + copied, 0, frameLength - copied);
    }
    return Deliver(bytesReturned, frameLength);
}
