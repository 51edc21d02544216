#pragma once
// The converters of the analog video decoder (model 1) and of the analog
// boards (models 7 and 17).

#include <cstdint>

#include "driver/convert/frame_converter.h"

// Analog video decoder (ConverterTable 14, 15, 16, 17).
ZELCAM_FRAME_CONVERTER(ConvertDecoderUyvy);
ZELCAM_FRAME_CONVERTER(ConvertDecoderRgb24);
ZELCAM_FRAME_CONVERTER(ConvertDecoderWide);
ZELCAM_FRAME_CONVERTER(ConvertDecoderRgb32);

// Analog boards (18, 19).
ZELCAM_FRAME_CONVERTER(ConvertAnalog24);
ZELCAM_FRAME_CONVERTER(ConvertAnalog32);

// First word (little-endian) of a decoder raw frame that carries the first field.
inline constexpr uint32_t kFirstFieldMarker = 0x02478000;
