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

// The instruction sets the Bayer converters can work with, each adding to
// the one before: the baseline alone, SSE4.1, AVX2, and AVX-512 with byte
// permutes. Every path gives the same bytes.
enum class BayerPath { Plain, Sse41, Avx2, Avx512 };

// The widest path this processor runs, found once; the converters above
// take it.
BayerPath WidestBayerPath();

// `converter`, where it is one of the converters above, held to `path` (or
// to the widest this processor runs, where `path` is wider); any other
// converter as it is. For checking the paths against each other.
FrameConverter BayerConverterOn(FrameConverter converter, BayerPath path);
