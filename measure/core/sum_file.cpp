/*
 * Turns an accumulator with its count and size into file bytes and back. Writing encodes the whole
 * sum into one string and hands it to replaceFileContents. Reading goes through stages that can
 * each refuse the file: stat checks its kind and size, the bytes are read, and the decoder checks
 * the header before it sizes or copies anything by it. The caller's sums change only after the
 * last stage, so a refused or missing file leaves the accumulator as it was.
 */
#include "measure/core/sum_file.h"

#include <sys/stat.h>

#include <bit>
#include <cerrno>
#include <cstring>

#include "platform/kernel/file_replace.h"
#include "platform/text/textfile.h"

namespace zelcam::measure {

// Header values and samples are copied as raw memory without byte swapping, so the layout holds
// only where the machine's own order is little-endian.
static_assert(std::endian::native == std::endian::little, "sum files are little-endian like this machine");

namespace {

// Copies instead of casting the pointer, since the bytes need not be aligned for an int64_t. The
// caller makes sure that offset + 8 lies inside the view.
int64_t ReadInt64(std::string_view bytes, size_t offset)
{
    int64_t v;
    std::memcpy(&v, bytes.data() + offset, sizeof(v));
    return v;
}

void AppendInt64(std::string& out, int64_t v)
{
    char b[8];
    std::memcpy(b, &v, sizeof(v));
    out.append(b, sizeof(b));
}

// The header's complaint, or empty when it describes a sum we can hold.
std::string CheckHeader(int64_t count, int64_t width, int64_t height)
{
    if (count < 0)
        return "the frame count " + std::to_string(count) + " is negative";
    if (width < 1 || width > kMaxSumSide || height < 1 || height > kMaxSumSide)
        return "the picture size " + std::to_string(width) + " x " + std::to_string(height) + " is not a picture size";
    // Both sides are at most 16384 here, so the product cannot overflow. 16384 x 768 just fits the
    // limit; 16384 x 769 does not.
    if (width * height > kMaxSumPixels)
        return "the picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels is too large";
    return {};
}

} // namespace

// SumBuffer goes out as it stands; its size is not compared with SumWidth x SumHeight x 3, so the
// caller must keep them in step.
std::string EncodeSumFile(const AccumulationBuffers& sums)
{
    std::string out;
    out.reserve(kSumHeaderBytes + sums.SumBuffer.size() * 8);
    AppendInt64(out, sums.SumCount);
    AppendInt64(out, sums.SumWidth);
    AppendInt64(out, sums.SumHeight);
    out.append(reinterpret_cast<const char*>(sums.SumBuffer.data()), sums.SumBuffer.size() * 8);
    return out;
}

bool DecodeSumFile(std::string_view bytes, SumFileContents& contents, std::string& error)
{
    if (bytes.size() < static_cast<size_t>(kSumHeaderBytes)) {
        error = "the file is shorter than its header (" + std::to_string(bytes.size()) + " bytes)";
        return false;
    }
    const int64_t count = ReadInt64(bytes, 0), width = ReadInt64(bytes, 8), height = ReadInt64(bytes, 16);
    error = CheckHeader(count, width, height);
    if (!error.empty())
        return false;
    const size_t samples = static_cast<size_t>(width * height * 3);
    const size_t need = static_cast<size_t>(kSumHeaderBytes) + samples * 8;
    // A 2 x 1 sum needs 24 + 6 x 8 = 72 bytes; a longer file passes.
    if (bytes.size() < need) {
        error = "the file holds " + std::to_string(bytes.size()) + " bytes where a sum of " + std::to_string(width)
            + " x " + std::to_string(height) + " needs " + std::to_string(need);
        return false;
    }
    contents.SumCount = count;
    contents.SumWidth = width;
    contents.SumHeight = height;
    contents.Samples.resize(samples);
    std::memcpy(contents.Samples.data(), bytes.data() + kSumHeaderBytes, samples * 8);
    return true;
}

bool WriteSumFile(const std::filesystem::path& file, const AccumulationBuffers& sums, std::string& error)
{
    return replaceFileContents(file, EncodeSumFile(sums), error);
}

SumFileStatus ReadSumFile(const std::filesystem::path& file, AccumulationBuffers& sums, std::string& error)
{
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return SumFileStatus::Missing;
        error = "cannot read " + file.string() + ": " + std::strerror(errno);
        return SumFileStatus::Refused;
    }
    // A file far beyond the largest sum is not read into memory at all.
    constexpr int64_t kMaxBytes = kSumHeaderBytes + kMaxSumPixels * 3 * 8 + 4096;
    if (!S_ISREG(info.st_mode)) {
        error = file.string() + " is not a file";
        return SumFileStatus::Refused;
    }
    // The limit comes to 24 + 12582912 x 24 + 4096 = 301994008 bytes, which leaves some room for a
    // tail that the decoder ignores.
    if (info.st_size > kMaxBytes) {
        error = file.string() + " is not a sum file: it is too large";
        return SumFileStatus::Refused;
    }
    std::string bytes;
    if (!text::readFileBytes(file, bytes, error))
        return SumFileStatus::Refused;
    SumFileContents contents;
    std::string why;
    if (!DecodeSumFile(bytes, contents, why)) {
        error = file.string() + " is not a whole sum file: " + why;
        return SumFileStatus::Refused;
    }
    sums.SumBuffer = std::move(contents.Samples);
    sums.SumCount = contents.SumCount;
    sums.SumWidth = contents.SumWidth;
    sums.SumHeight = contents.SumHeight;
    return SumFileStatus::Loaded;
}

} // namespace zelcam::measure
