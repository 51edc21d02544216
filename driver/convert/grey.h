#pragma once
// The grey converters, and the decimating converters of the small formats.

#include "driver/convert/frame_converter.h"

// Grey pictures (ConverterTable 4, 5, 11 and 10).
ZELCAM_FRAME_CONVERTER(ConvertMono);
ZELCAM_FRAME_CONVERTER(ConvertMono32);

// Reduced-width pictures from full-width sensor lines, or a zoom window (12, 13).
ZELCAM_FRAME_CONVERTER(ConvertColorDecimated);
ZELCAM_FRAME_CONVERTER(ConvertColorDecimatedGamma);
