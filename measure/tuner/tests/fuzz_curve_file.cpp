// Any bytes as a curve file. A file that is taken gives three curves of its
// count, and writing them again gives back the bytes the file held.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "measure/tuner/curvefile.h"

using namespace zelcam::measure;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    TunerSweep sweep;
    std::string error;
    if (!DecodeTunerCurveFile(bytes, sweep, error)) {
        if (error.empty() || sweep.PointCount != 0)
            std::abort();
        return 0;
    }
    const size_t n = static_cast<size_t>(sweep.PointCount);
    if (sweep.CurrentCurve.size() != n || sweep.StoredCurve1.size() != n || sweep.StoredCurve2.size() != n)
        std::abort();
    if (sweep.NormValue == 0.0)
        std::abort();
    const std::string written = EncodeTunerCurveFile(sweep);
    // Past the header (whose full scale may have been mended) every whole
    // value the file held comes back; points it lacked, or held only in
    // part, are 0.
    const size_t whole = kCurveFileHeaderBytes + (bytes.size() - kCurveFileHeaderBytes) / 8 * 8;
    const size_t common = std::min(written.size(), whole);
    if (written.compare(32, common - 32, bytes.substr(32, common - 32)) != 0)
        std::abort();
    for (size_t at = common; at < written.size(); ++at) {
        if (written[at] != 0)
            std::abort();
    }
    return 0;
}
