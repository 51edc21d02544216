#pragma once
// Supply and illuminator levels (0..1023, as the block takes them) and the
// millivolts they stand for. The window shows a level's millivolts with
// integer arithmetic; a script gives millivolts, and the level is the
// inverse, worked in extended precision and truncated before it is held to
// 0..1023.

#include <cstdint>

namespace zelcam::measure {

inline constexpr int32_t kMaxPowerLevel = 1023;

inline int32_t SupplyMillivolts(int32_t level) { return (2198 - level) * 1000 / 145; }
inline int32_t LightMillivolts(int32_t level) { return (1433 - level) * 1000 / 105; }

int32_t SupplyLevelOf(int32_t millivolts);
int32_t LightLevelOf(int32_t millivolts);

} // namespace zelcam::measure
