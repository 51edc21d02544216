#pragma once
// A Windows metafile that draws one picture: the header, an anisotropic
// mapping of a W x H window, and one stretch of a packed device-independent
// bitmap into it. Little-endian throughout, as the format is.

#include <string>
#include <string_view>

namespace zelcam::measure {

// Metafile coordinates are 16-bit.
inline constexpr int kMaxMetafileSide = 32767;

// The metafile of a packed bitmap (platform/picture encodeDib) of width x
// height points, drawn at (0, 0, width, height); empty when a side is not
// 1..kMaxMetafileSide or the bitmap is not of whole 16-bit words.
std::string MetafileOfDib(std::string_view dib, int width, int height);

} // namespace zelcam::measure
