#pragma once
// Sum files (extension "sum"): an accumulator on disk. Little-endian:
//   0  Int64  SumCount, frames in the sum
//   8  Int64  SumWidth, pixels
//  16  Int64  SumHeight, pixels
//  24  Int64 x W x H x 3, the samples in the accumulator's order.
// A file is taken only whole: its header must describe a picture that fits
// (sizes 1..kMaxSumSide, at most kMaxSumPixels pixels, a count not below 0)
// and its body must hold every sample. Bytes after the body are ignored.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "measure/core/state.h"

namespace zelcam::measure {

inline constexpr int64_t kSumHeaderBytes = 24;
inline constexpr int64_t kMaxSumSide = 16384;
// The largest camera picture (3664 x 2748) with room to spare.
inline constexpr int64_t kMaxSumPixels = 4096 * 3072;

struct SumFileContents {
    int64_t SumCount = 0;
    int64_t SumWidth = 0;
    int64_t SumHeight = 0;
    std::vector<int64_t> Samples;
};

std::string EncodeSumFile(const AccumulationBuffers& sums);

// False with a reason when the bytes are not a whole, sane sum file.
bool DecodeSumFile(std::string_view bytes, SumFileContents& contents, std::string& error);

// Replaces the file whole; false with an error when it cannot be written.
bool WriteSumFile(const std::filesystem::path& file, const AccumulationBuffers& sums, std::string& error);

enum class SumFileStatus {
    Loaded,  // SumBuffer, SumCount, SumWidth and SumHeight now hold the file
    Missing, // no such file: nothing changed
    Refused, // unreadable or not a sane, whole sum file: nothing changed; see error
};

// Loads a sum file into SumBuffer. SumRunningCount is left as it is.
SumFileStatus ReadSumFile(const std::filesystem::path& file, AccumulationBuffers& sums, std::string& error);

} // namespace zelcam::measure
