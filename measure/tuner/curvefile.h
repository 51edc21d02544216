#pragma once
// Curve files (extension "gdt"), little-endian:
//    0  double   LowFrequency
//    8  double   HighFrequency
//   16  double   FrequencyStep
//   24  double   NormValue
//   32  int32    N = PointCount
//   36  N doubles CurrentCurve, then N StoredCurve1, then N StoredCurve2
// A file shorter than its N promises is read as far as it goes: points past
// its end keep what the curve held (0 for new points). A file without a
// whole header, with N outside 0..kMaxTunerPoints, or with a frequency that
// is not a finite number is refused. A NormValue of 0 or not finite is
// read as 1.

#include <filesystem>
#include <string>
#include <string_view>

#include "measure/tuner/tunersweep.h"

namespace zelcam::measure {

inline constexpr size_t kCurveFileHeaderBytes = 36;

std::string EncodeTunerCurveFile(const TunerSweep& sweep);

// Reads the file image into sweep (PointIndex becomes 0). False with a
// message, and sweep unchanged, when the image is refused.
bool DecodeTunerCurveFile(std::string_view bytes, TunerSweep& sweep, std::string& error);

// Replaces the file whole; false with a message when it cannot be written.
bool WriteTunerCurveFile(const std::filesystem::path& file, const TunerSweep& sweep, std::string& error);
// Loads the whole file and decodes it; false with a message.
bool ReadTunerCurveFile(const std::filesystem::path& file, TunerSweep& sweep, std::string& error);

} // namespace zelcam::measure
