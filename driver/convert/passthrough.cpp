// Null and pass-through converters.
#include "driver/convert/passthrough.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "driver/convert/frame.h"
#include "platform/ks/ksmedia.h"

using converter::Deliver;
using converter::Drop;

// Model 0 has no picture to form. Its frames are reported black rather than
// with whatever the buffer held before.
NTSTATUS ConvertNone(PDEVICE_OBJECT, PVOID deviceContext, PVOID, PVOID frameBuffer, ULONG frameLength, PVOID,
    ULONG rawFrameLength, ULONG, ULONG* bytesReturned, ULONG, ULONG)
{
    converter::Frame f;
    if (frameBuffer == nullptr
        || !converter::Begin(f, deviceContext, frameBuffer, frameLength, nullptr, rawFrameLength))
        return Drop(bytesReturned);
    if (frameLength == 0 || rawFrameLength == 0)
        return Drop(bytesReturned);
    uint8_t* const out = f.out;
    if (f.bpp == 4)
        converter::BlackPixels(out, frameLength / 4, 4);
    else
        std::memset(out, 0, frameLength);
    return Deliver(bytesReturned, frameLength);
}

// Formats the camera delivers finished. A compressed frame reports its own
// length; an uncompressed one fills the buffer, black past the raw bytes.
NTSTATUS ConvertCopy(PDEVICE_OBJECT, PVOID deviceContext, PVOID, PVOID frameBuffer, ULONG frameLength,
    PVOID rawFrameBuffer, ULONG rawFrameLength, ULONG, ULONG* bytesReturned, ULONG, ULONG)
{
    converter::Frame f;
    if (frameBuffer == nullptr || rawFrameBuffer == nullptr
        || !converter::Begin(f, deviceContext, frameBuffer, frameLength, rawFrameBuffer, rawFrameLength))
        return Drop(bytesReturned);
    if (rawFrameLength == 0)
        return Drop(bytesReturned);
    uint8_t* const out = f.out;
    const ULONG copied = std::min(rawFrameLength, frameLength);
    std::memcpy(out, f.raw, copied);
    const uint32_t compression = f.context->Compression;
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
