#pragma once
// What every frame converter shares: the frame as it sees it after the
// checks they all make, dropping and delivering, the sharpening weights,
// and plain pixel fills.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "driver/camera_context.h"
#include "platform/kernel/ntstatus.h"

namespace converter {

// The frame is not delivered; its buffer waits for the next one.
inline NTSTATUS Drop(ULONG* bytesReturned)
{
    if (bytesReturned != nullptr)
        *bytesReturned = 0;
    return STATUS_CANCELLED;
}

inline NTSTATUS Deliver(ULONG* bytesReturned, ULONG length)
{
    if (bytesReturned != nullptr)
        *bytesReturned = length;
    return STATUS_SUCCESS;
}

template <typename T> inline uint8_t Clamp255(T v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// The frame as a converter sees it.
struct Frame {
    CameraContext* context = nullptr;
    uint32_t w = 0; // FrameWidth and FrameHeight: the raw frame's geometry
    uint32_t h = 0;
    size_t bpp = 0;
    const uint8_t* raw = nullptr;
    ULONG rawLength = 0;
    uint8_t* out = nullptr;
    ULONG length = 0;
    uint8_t* work = nullptr; // WorkBuffer
    bool held = false;       // a hold-off was pending and has been counted down
    bool topDown = false;    // TopDownRows: picture row m goes to buffer row h - 1 - m

    uint64_t Area() const { return uint64_t { w } * h; }
    // Where picture row m (bottom-up, as a DIB counts) of rowBytes bytes goes.
    uint8_t* OutRow(uint32_t m, size_t rowBytes) const { return out + size_t { topDown ? h - 1 - m : m } * rowBytes; }
};

// Takes the frame from the context and counts a pending hold-off down: a
// waiting window move counts completed frames, whatever is done with them.
// fixedBpp 0 takes BytesPerPixel. False, with nothing counted, when there
// is no context.
bool Begin(Frame& f, PVOID deviceContext, PVOID frameBuffer, ULONG frameLength, PVOID rawFrameBuffer,
    ULONG rawFrameLength, size_t fixedBpp = 0);

// Both buffers and a raw frame are there, the picture has an area and
// minBpp..maxBpp bytes per pixel, and the frame buffer holds it; with
// usesWork, WorkBuffer is there too.
bool PictureFits(const Frame& f, size_t minBpp, size_t maxBpp, bool usesWork);

// Sharpening weights as the context holds them: neighbour, then the centre
// weights for 4, 2 and 3 neighbours. A kernel never derived from Sharpness
// (all zero) means the sensor sharpens and the converters take the raw values.
struct SharpenWeights {
    bool sharpen = false;
    int64_t n = 0, c4 = 0, c3 = 0, c2 = 0;
};
SharpenWeights SharpenWeightsOf(const CameraContext* context);

// Colour bytes (b, g, r) of `pixels` pixels bpp bytes apart; a fourth byte
// is left as it is.
inline void FillPixels(uint8_t* out, size_t pixels, size_t bpp, uint8_t b, uint8_t g, uint8_t r)
{
    if (bpp == 3 && b == g && g == r) {
        std::memset(out, b, pixels * 3);
        return;
    }
    for (size_t i = 0; i < pixels; ++i, out += bpp) {
        out[0] = b;
        out[1] = g;
        out[2] = r;
    }
}

inline void BlackPixels(uint8_t* out, size_t pixels, size_t bpp) { FillPixels(out, pixels, bpp, 0, 0, 0); }

} // namespace converter
