#pragma once
// Capture modes of the capture control: one video mode (format, size, bit
// count, frame rates) and one audio mode (format, rate, sample size,
// channels), how two of them compare, and the name a video mode is listed
// by. Plain data: no device or graph is needed to use them.

// wintypes.h first: it declares TRUE and FALSE, which GLib would define as macros.
#include "platform/kernel/wintypes.h"

#include <cstdint>
#include <string>

namespace zelcam::capture {

// Pixel formats of the frames the grabber hands over, in their stored order.
enum TPixelFormat : uint8_t { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
// Display sizes of the DV decoder, in their stored order.
enum TDVResolution : uint8_t { dvrDontWorry, dvrFull, dvrHalf, dvrQuater, dvrDC };

struct VideoMode {
    GUID MajorType {};
    GUID SubType {};
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t BitCount = 0;
    double FrameRate = 0; // frames per second; 0 when unknown
    double MinFrameRate = 0;
    double MaxFrameRate = 0;
};

struct AudioMode {
    GUID MajorType {};
    GUID SubType {};
    int32_t SampleRate = 0;
    int32_t SampleSize = 0; // bits
    int32_t Channels = 0;
    int32_t AvgBytesPerSec = 0;
};

// Same format, size and bit count; the major type and the rates do not count.
bool SameVideoMode(const VideoMode& a, const VideoMode& b);
// Same format and channels; PCM also the same rate and sample size, any
// other format the same rate and bytes per second.
bool SameAudioMode(const AudioMode& a, const AudioMode& b);
// "640x480x24b (RGB24)": the short name only for the formats people know
// by one.
std::string VideoModeName(const VideoMode& mode);

// The DV decoder's four display sizes; row i is decoder code 1000 + i and
// display size i + 1.
struct DVModeRow {
    int32_t Width, Height, BitCount;
};
inline constexpr DVModeRow DVModeTable[4] = { { 720, 576, 24 }, { 360, 288, 24 }, { 180, 144, 24 }, { 88, 72, 24 } };

} // namespace zelcam::capture
