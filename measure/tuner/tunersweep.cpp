/*
 * Turns a frequency range and step into a bounded point count, and sizes the three curves and
 * PointCount together so that they agree.
 */
#include "measure/tuner/tunersweep.h"

#include <cmath>

namespace zelcam::measure {

bool TunerPointCount(const TunerSweep& sweep, int32_t extra, int32_t& count, std::string& error)
{
    const double span = sweep.HighFrequency - sweep.LowFrequency;
    // Written as a negated comparison so that NaN is refused too.
    if (!(sweep.FrequencyStep > 0.0)) {
        error = "Шаг частоты должен быть больше 0";
        return false;
    }
    if (!(span >= 0.0)) {
        error = "Верхняя частота меньше нижней";
        return false;
    }
    const double steps = std::trunc(span / sweep.FrequencyStep);
    // Checked as a double before the cast, so a huge or infinite quotient never reaches int32_t.
    // 10 to 800 by 10 gives 79 + extra.
    if (!(steps + extra <= kMaxTunerPoints)) {
        error = "Слишком много точек: шаг частоты мал для этого диапазона";
        return false;
    }
    count = static_cast<int32_t>(steps) + extra;
    return true;
}

void ResizeTunerCurves(TunerSweep& sweep, int32_t count)
{
    const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    sweep.CurrentCurve.resize(n, 0.0);
    sweep.StoredCurve1.resize(n, 0.0);
    sweep.StoredCurve2.resize(n, 0.0);
    sweep.PointCount = static_cast<int32_t>(n);
}

} // namespace zelcam::measure
