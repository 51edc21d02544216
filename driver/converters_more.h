#pragma once
// The frame converters that do not form a full-resolution Bayer picture: the
// grey converters, the decimating converters of the small formats, the
// pass-through and null converters, and the converters of the analog video
// decoder (model 1) and of the analog boards (models 7 and 17).

#include "driver/driver_parts.h"

#define ZELCAM_FRAME_CONVERTER(name)                                                                          \
    NTSTATUS name(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext, PVOID frameContext, PVOID frameBuffer, \
        ULONG frameLength, PVOID rawFrameBuffer, ULONG rawFrameLength, ULONG numberOfPackets,                 \
        ULONG* bytesReturned, ULONG actualBytesTransferred, ULONG streamNumber)

// Grey pictures (ConverterTable 4, 5, 11 and 10).
ZELCAM_FRAME_CONVERTER(ConvertMono);
ZELCAM_FRAME_CONVERTER(ConvertMono32);

// Reduced-width pictures from full-width sensor lines, or a zoom window (12, 13).
ZELCAM_FRAME_CONVERTER(ConvertColorDecimated);
ZELCAM_FRAME_CONVERTER(ConvertColorDecimatedGamma);

// Null (20, 21) and pass-through (22) converters.
ZELCAM_FRAME_CONVERTER(ConvertNone);
ZELCAM_FRAME_CONVERTER(ConvertCopy);

// Analog video decoder (14, 15, 16, 17).
ZELCAM_FRAME_CONVERTER(ConvertDecoderUyvy);
ZELCAM_FRAME_CONVERTER(ConvertDecoderRgb24);
ZELCAM_FRAME_CONVERTER(ConvertDecoderWide);
ZELCAM_FRAME_CONVERTER(ConvertDecoderRgb32);

// Analog boards (18, 19).
ZELCAM_FRAME_CONVERTER(ConvertAnalog24);
ZELCAM_FRAME_CONVERTER(ConvertAnalog32);

#undef ZELCAM_FRAME_CONVERTER

// First word (little-endian) of a decoder raw frame that carries the first field.
inline constexpr uint32_t kFirstFieldMarker = 0x02478000;
