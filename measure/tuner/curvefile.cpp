/*
 * Converts a tuner sweep to and from a flat binary image, and moves that image to and from disk.
 * Writing builds the whole image in memory before the file is replaced. Reading checks the file's
 * type and size, loads it, then decodes it. Failures come back as false plus a message in Russian,
 * each layer wrapping the reason given by the one below.
 */
#include "measure/tuner/curvefile.h"

#include <sys/stat.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/kernel/file_replace.h"
#include "platform/text/textfile.h"

namespace zelcam::measure {

// Numbers are copied byte for byte with no swapping, so a big-endian build would produce files
// that others misread.
static_assert(std::endian::native == std::endian::little, "curve files are written in the machine's byte order");

namespace {

void putDouble(std::string& out, double v)
{
    char bytes[8];
    std::memcpy(bytes, &v, 8);
    out.append(bytes, 8);
}

// Does no bounds check: the caller must make sure that offset + 8 lies within the input. The copy
// through memcpy matters because curve data starts at byte 36, which is not a multiple of 8.
double getDouble(std::string_view in, size_t offset)
{
    double v;
    std::memcpy(&v, in.data() + offset, 8);
    return v;
}

// As many points of one curve as the bytes from offset hold, the rest left
// as they are.
void readCurve(std::string_view bytes, size_t offset, std::vector<double>& curve)
{
    for (size_t k = 0; k < curve.size(); ++k) {
        const size_t at = offset + 8 * k;
        // A double cut off by the end of the file is dropped whole. With N = 2 and a 50-byte file,
        // the first point (bytes 36 to 43) is read, but the second would need 52 bytes, so it
        // keeps its value.
        if (at + 8 > bytes.size())
            return;
        curve[k] = getDouble(bytes, at);
    }
}

} // namespace

std::string EncodeTunerCurveFile(const TunerSweep& sweep)
{
    const int32_t n = sweep.PointCount;
    std::string out;
    // A negative count must not reach the cast, where it would become a huge size to reserve.
    out.reserve(kCurveFileHeaderBytes + 24 * static_cast<size_t>(n > 0 ? n : 0));
    putDouble(out, sweep.LowFrequency);
    putDouble(out, sweep.HighFrequency);
    putDouble(out, sweep.FrequencyStep);
    putDouble(out, sweep.NormValue);
    char count[4];
    std::memcpy(count, &n, 4);
    out.append(count, 4);
    for (const auto* curve : { &sweep.CurrentCurve, &sweep.StoredCurve1, &sweep.StoredCurve2 }) {
        // Every curve takes exactly n slots, because the reader finds the second and third by
        // stride. Short curves are padded with 0.0 and points past n are not written.
        for (int32_t k = 0; k < n; ++k)
            putDouble(out, static_cast<size_t>(k) < curve->size() ? (*curve)[static_cast<size_t>(k)] : 0.0);
    }
    return out;
}

bool DecodeTunerCurveFile(std::string_view bytes, TunerSweep& sweep, std::string& error)
{
    // The header reads below are unchecked and rely on these 36 bytes being present.
    if (bytes.size() < kCurveFileHeaderBytes) {
        error = "файл короче заголовка (" + std::to_string(bytes.size()) + " байт из 36)";
        return false;
    }
    const double low = getDouble(bytes, 0);
    const double high = getDouble(bytes, 8);
    const double step = getDouble(bytes, 16);
    double norm = getDouble(bytes, 24);
    int32_t n;
    std::memcpy(&n, bytes.data() + 32, 4);
    if (!std::isfinite(low) || !std::isfinite(high) || !std::isfinite(step)) {
        error = "частоты в заголовке не являются числами";
        return false;
    }
    // Must come before n is used to size the curves and compute the stride.
    if (n < 0 || n > kMaxTunerPoints) {
        error = "число точек " + std::to_string(n) + " вне пределов 0.." + std::to_string(kMaxTunerPoints);
        return false;
    }
    if (!std::isfinite(norm) || norm == 0.0)
        norm = 1.0;

    // Nothing below refuses the image, so a failed decode leaves the sweep as it was.
    sweep.LowFrequency = low;
    sweep.HighFrequency = high;
    sweep.FrequencyStep = step;
    sweep.NormValue = norm;
    sweep.PointIndex = 0;
    // readCurve fills only as many points as a vector already holds, so the resize has to come
    // first.
    ResizeTunerCurves(sweep, n);
    // With n = 100 the stride is 800, and the curves start at bytes 36, 836 and 1636.
    const size_t stride = 8 * static_cast<size_t>(n);
    readCurve(bytes, kCurveFileHeaderBytes, sweep.CurrentCurve);
    readCurve(bytes, kCurveFileHeaderBytes + stride, sweep.StoredCurve1);
    readCurve(bytes, kCurveFileHeaderBytes + 2 * stride, sweep.StoredCurve2);
    return true;
}

bool WriteTunerCurveFile(const std::filesystem::path& file, const TunerSweep& sweep, std::string& error)
{
    std::string why;
    if (!replaceFileContents(file, EncodeTunerCurveFile(sweep), why)) {
        error = "Файл " + file.string() + " не записан: " + why;
        return false;
    }
    return true;
}

bool ReadTunerCurveFile(const std::filesystem::path& file, TunerSweep& sweep, std::string& error)
{
    // A file far larger than the largest curve set is not loaded at all.
    constexpr off_t kMaxBytes = kCurveFileHeaderBytes + 24 * static_cast<off_t>(kMaxTunerPoints) + 4096;
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        error = "Файл " + file.string() + " не прочитан: " + std::strerror(errno);
        return false;
    }
    // Directories, pipes and devices are refused too. Bytes beyond the three curves, within the
    // size limit, are ignored by the decoder.
    if (!S_ISREG(info.st_mode) || info.st_size > kMaxBytes) {
        error = "Файл " + file.string() + " не является файлом графиков";
        return false;
    }
    std::string bytes;
    std::string why;
    if (!text::readFileBytes(file, bytes, why)) {
        error = "Файл " + file.string() + " не прочитан: " + why;
        return false;
    }
    if (!DecodeTunerCurveFile(bytes, sweep, why)) {
        error = "Файл графиков " + file.string() + " повреждён: " + why;
        return false;
    }
    return true;
}

} // namespace zelcam::measure
