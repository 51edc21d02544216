#pragma once
// The Bayer-mosaic colour converters: 2 x 2 cells and interpolated, 24- and
// 32-bit, with and without gamma.

#include "driver/convert/frame_converter.h"

ZELCAM_FRAME_CONVERTER(ConvertColor24);
ZELCAM_FRAME_CONVERTER(ConvertColor24Gamma);
ZELCAM_FRAME_CONVERTER(ConvertColor32);
ZELCAM_FRAME_CONVERTER(ConvertColor32Gamma);
ZELCAM_FRAME_CONVERTER(ConvertColor24Interpolated);
ZELCAM_FRAME_CONVERTER(ConvertColor32Interpolated);
ZELCAM_FRAME_CONVERTER(ConvertColorInterpolatedGamma);

// Whether the converters may use instructions beyond SSE2 where the processor
// has them (the default); off, they keep to SSE2, so tests can check both.
void UseConverterExtensions(bool allowed);
