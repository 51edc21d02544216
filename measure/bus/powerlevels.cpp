/*
 * Converts millivolts to block levels along a falling line, so a higher voltage gives a lower
 * level.
 */
#include "measure/bus/powerlevels.h"

#include <cmath>

namespace zelcam::measure {

namespace {

int32_t levelOf(long double base, long double perVolt, int32_t millivolts)
{
    // Supply at 12010 mv: 2198 - 12.01 * 145 = 456.55, cut to 456 before limiting.
    const long double level = std::trunc(base - (millivolts / 1000.0L) * perVolt);
    if (level <= 0)
        return 0;
    return level >= kMaxPowerLevel ? kMaxPowerLevel : static_cast<int32_t>(level);
}

} // namespace

int32_t SupplyLevelOf(int32_t millivolts) { return levelOf(2198, 145, millivolts); }

int32_t LightLevelOf(int32_t millivolts) { return levelOf(1433, 105, millivolts); }

} // namespace zelcam::measure
