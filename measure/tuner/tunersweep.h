#pragma once
// The tuner window's sweep: a frequency range with its step, the number of
// sweep points, the cursor, and three curves of one value per point (the
// current sweep and two stored copies). Plain data, read by the drawing and
// the curve files.

#include <cstdint>
#include <string>
#include <vector>

namespace zelcam::measure {

struct TunerSweep {
    double LowFrequency = 10.0;  // MHz
    double HighFrequency = 800.0; // MHz
    double FrequencyStep = 10.0;  // MHz
    double NormValue = 255.0;     // never 0
    int32_t PointCount = 0;
    int32_t PointIndex = 0;
    std::vector<double> CurrentCurve, StoredCurve1, StoredCurve2;
};

// More points than this are refused, from the edits and from files.
inline constexpr int32_t kMaxTunerPoints = 1000000;

// The number of sweep points for the range and step: Trunc((High - Low) /
// Step) + extra. False with a message when the step is not above 0, the
// range runs backwards, or the count would pass kMaxTunerPoints.
bool TunerPointCount(const TunerSweep& sweep, int32_t extra, int32_t& count, std::string& error);

// Gives the three curves `count` points: leading values stay, new points
// are 0.
void ResizeTunerCurves(TunerSweep& sweep, int32_t count);

} // namespace zelcam::measure
