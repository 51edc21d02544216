#pragma once
// The gamma curves of the converters' tone pass.

#include <algorithm>
#include <cstdint>

inline constexpr int kGammaCurves = 4;

// Curve g at entry x; curve 0 is the identity.
extern const uint8_t GammaLut[kGammaCurves][256];

// The curve of a Gamma setting, limited to 0..3.
inline const uint8_t* GammaTable(int32_t gamma) { return GammaLut[std::clamp<int32_t>(gamma, 0, kGammaCurves - 1)]; }
