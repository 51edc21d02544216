#pragma once
// Still pictures as the viewers and the measurement program save and open
// them: BMP (24-bit written; 24-bit and 8-bit palettised read, bottom-up or
// top-down) and JPEG (through libjpeg). A picture in memory is always 24-bit:
// rows top to bottom, three bytes per point in the order blue, green, red,
// no padding. A damaged, truncated or unsupported file gives an error text,
// never a crash; files are written whole or not at all.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zelcam::picture {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgr; // height rows of 3 x width bytes, top row first

    Picture() = default;
    Picture(int w, int h) : width(w), height(h), bgr(static_cast<size_t>(w) * h * 3) { }
    uint8_t* row(int y) { return bgr.data() + static_cast<size_t>(y) * width * 3; }
    const uint8_t* row(int y) const { return bgr.data() + static_cast<size_t>(y) * width * 3; }
    bool operator==(const Picture&) const = default;
};

// An 8-bit palettised picture: one palette index per point, rows top to
// bottom; palette entries are blue, green, red.
struct IndexedPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> index; // height rows of width bytes
    std::vector<uint8_t> palette; // 3 bytes per entry, at most 256 entries

    IndexedPicture() = default;
    IndexedPicture(int w, int h) : width(w), height(h), index(static_cast<size_t>(w) * h) { }
};

// Pictures larger than this many points are refused rather than allocated.
inline constexpr int64_t kMaxPoints = int64_t(1) << 25;

bool decodeBmp(std::string_view bytes, Picture& picture, std::string& error);
// Bottom-up rows padded to four bytes, behind the 14-byte file header and
// the 40-byte information header.
std::string encodeBmp(const Picture& picture);
// The same with the palette (four bytes an entry) before the 8-bit rows.
std::string encodeBmp(const IndexedPicture& picture);
// A packed device-independent bitmap, as pictures travel inside other
// files: the BMP file without its 14-byte file header.
std::string encodeDib(const Picture& picture);
std::string encodeDib(const IndexedPicture& picture);

bool decodeJpeg(std::string_view bytes, Picture& picture, std::string& error);
// quality 1 to 100 (values outside are clamped), baseline.
bool encodeJpeg(const Picture& picture, int quality, std::string& bytes, std::string& error);

// Opens a BMP or JPEG file, told apart by its first bytes.
bool readPicture(const std::filesystem::path& file, Picture& picture, std::string& error);
bool writeBmp(const std::filesystem::path& file, const Picture& picture, std::string& error);
bool writeBmp(const std::filesystem::path& file, const IndexedPicture& picture, std::string& error);
bool writeJpeg(const std::filesystem::path& file, const Picture& picture, int quality, std::string& error);

} // namespace zelcam::picture
