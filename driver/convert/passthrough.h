#pragma once
// The null converter of a camera without a picture, and the pass-through
// converter of the formats the camera delivers finished.

#include "driver/convert/frame_converter.h"

// Null (ConverterTable 20, 21) and pass-through (22) converters.
ZELCAM_FRAME_CONVERTER(ConvertNone);
ZELCAM_FRAME_CONVERTER(ConvertCopy);
