#pragma once
// The luminance of a pixel from its red, green and blue values and the
// program's weights: (R WeightR + G WeightG + B WeightB) div the weights'
// sum, in integers. Weights that sum to 0 count as 1, 1, 1.

#include <cstdint>

#include "measure/core/state.h"

namespace zelcam::measure {

inline int32_t Luma(const YWeights& w, int32_t r, int32_t g, int32_t b)
{
    const int64_t sum = int64_t { w.WeightR } + w.WeightG + w.WeightB;
    if (sum == 0)
        return static_cast<int32_t>((int64_t { r } + g + b) / 3);
    return static_cast<int32_t>((int64_t { r } * w.WeightR + int64_t { g } * w.WeightG + int64_t { b } * w.WeightB) / sum);
}

} // namespace zelcam::measure
