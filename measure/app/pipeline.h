#pragma once
// The per-frame work of the main window that needs no window: the frame
// rate statistics and their curve, the check and copy of a handed-over
// frame, and the pictures a frame is saved as.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "measure/core/state.h"
#include "platform/picture/picture.h"

namespace zelcam::measure {

inline constexpr int kFrameIntervals = 200;

struct FrameRateStats {
    std::array<uint32_t, kFrameIntervals> FrameIntervals {}; // [0] is the newest, milliseconds
    uint32_t LastFrameTick = 0;
    double MeasuredFrameRate = 0.0;
};

// Counts a frame handed over at tick T. True when a new interval was
// recorded (T differs from the last tick); the rate is then new.
bool RecordFrameTick(FrameRateStats& stats, uint32_t T);

// The rate curve in a panel of W x H pixels, as the points of one polyline:
// the newest interval at the left, the full height for 50 frames per second,
// an empty entry drawn at the full height.
std::vector<std::pair<int, int>> RateCurvePoints(const FrameRateStats& stats, int W, int H);

// "12.50 fps".
std::string FrameRateText(double rate);

enum class FrameCheck {
    Good,      // 24-bit, one plane, uncompressed, of a sane size, all bytes there
    NotRgb24,  // another pixel format: asks the user to set a 24-bit format
    Malformed, // a size of 0 or below, or fewer bytes than the size needs: dropped
};

FrameCheck CheckFrame(const FrameHeader& header, size_t bytes);

// Copies a good frame's pixels into framePixels as rows of exactly width x 3
// bytes (bottom-up, as handed over). Rows padded to four bytes are taken
// without their padding.
void CopyFramePixels(const FrameHeader& header, const uint8_t* pixels, size_t bytes, std::vector<uint8_t>& framePixels);

// A frame (bottom-up rows of width x 3 bytes) as an upright picture.
picture::Picture FramePicture(const uint8_t* bits, int32_t width, int32_t height);
// The program's stored picture (top-down) as a picture file holds it.
picture::Picture StillPicture(const Picture& still);

// The black-and-white form: each point Y = (R WeightR + G WeightG + B WeightB)
// div (WeightR + WeightG + WeightB) in all three channels. Weights that add
// up to 0 are taken as 1, 1, 1.
void MakeGrey(picture::Picture& picture, const YWeights& weights);

// Saves a picture as the picture-save settings say: black-and-white when
// ColorCB is set, JPEG at JpegQuality when UseJPEGCB is set (the name gets
// ".jpg"), else a bitmap file (".bmp"). baseName has no extension. The name
// written is returned in written.
bool SavePicture(const std::filesystem::path& baseName, picture::Picture picture, const PictureSaveControls& save,
    const YWeights& weights, std::filesystem::path& written, std::string& error);

} // namespace zelcam::measure
