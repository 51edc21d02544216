#pragma once
// The Bayer-mosaic colour converters (2 x 2 cells and interpolated, 24- and
// 32-bit, with and without gamma) and the gamma curves of their tone pass.

#include <cstdint>

#include "driver/driver_parts.h"

inline constexpr int kGammaCurves = 4;

// Curve g at entry x; curve 0 is the identity. The converters index it with
// Gamma limited to 0..3.
extern const uint8_t GammaLut[kGammaCurves][256];

#define ZELCAM_FRAME_CONVERTER(name)                                                                          \
    NTSTATUS name(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext, PVOID frameContext, PVOID frameBuffer, \
        ULONG frameLength, PVOID rawFrameBuffer, ULONG rawFrameLength, ULONG numberOfPackets,                 \
        ULONG* bytesReturned, ULONG actualBytesTransferred, ULONG streamNumber)

ZELCAM_FRAME_CONVERTER(ConvertColor24);
ZELCAM_FRAME_CONVERTER(ConvertColor24Gamma);
ZELCAM_FRAME_CONVERTER(ConvertColor32);
ZELCAM_FRAME_CONVERTER(ConvertColor32Gamma);
ZELCAM_FRAME_CONVERTER(ConvertColor24Interpolated);
ZELCAM_FRAME_CONVERTER(ConvertColor32Interpolated);
ZELCAM_FRAME_CONVERTER(ConvertColorInterpolatedGamma);

#undef ZELCAM_FRAME_CONVERTER

// Workers that share a frame's row bands, the calling thread included.
// 0 selects the hardware concurrency. Takes effect at the next frame.
void SetConverterThreads(unsigned count);
unsigned ConverterThreads();

// Whether the converters may use instructions beyond SSE2 where the processor
// has them (the default); off, they keep to SSE2, so tests can check both.
void UseConverterExtensions(bool allowed);
