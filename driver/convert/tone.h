#pragma once
// Brightness and contrast of the converters' tone pass. Contrast stretches a
// value v to v + contrast * v / 128 - contrast (the shift floors); the Bayer
// and grey converters apply it after the gamma curve and add brightness
// last, the decimating and analog converters add brightness first.

#include <cstdint>

#include "driver/convert/frame.h"

namespace converter {

inline int64_t Stretch(int64_t v, int64_t contrast) { return v + ((contrast * v) >> 7) - contrast; }

// Entry v: v through curve (nullptr: v as it is), stretched, then brightened.
inline void ToneTable(uint8_t tone[256], const uint8_t* curve, int64_t brightness, int64_t contrast)
{
    for (int32_t v = 0; v < 256; ++v)
        tone[v] = Clamp255(Stretch(curve != nullptr ? curve[v] : v, contrast) + brightness);
}

// A value brightened, then stretched.
inline uint8_t Level(int64_t v, int64_t brightness, int64_t contrast)
{
    return Clamp255(Stretch(v + brightness, contrast));
}

} // namespace converter
