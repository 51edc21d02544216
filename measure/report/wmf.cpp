#include "measure/report/wmf.h"

#include <cstdint>
#include <vector>

namespace zelcam::measure {

namespace {

constexpr uint16_t META_SETMAPMODE = 0x0103;
constexpr uint16_t META_SETWINDOWORG = 0x020B;
constexpr uint16_t META_SETWINDOWEXT = 0x020C;
constexpr uint16_t META_STRETCHDIB = 0x0F43;
constexpr uint16_t META_EOF = 0x0000;
constexpr uint16_t MM_ANISOTROPIC = 8;
constexpr uint32_t SRCCOPY = 0x00CC0020;
constexpr uint16_t DIB_RGB_COLORS = 0;

void put16(std::string& b, uint16_t v)
{
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>(v >> 8);
}
void put32(std::string& b, uint32_t v)
{
    put16(b, static_cast<uint16_t>(v & 0xFFFF));
    put16(b, static_cast<uint16_t>(v >> 16));
}

// A record: its size in words, its function, its parameters (already in
// the order the file holds them).
void record(std::string& b, uint32_t& largest, uint16_t function, const std::vector<uint16_t>& words,
    std::string_view tail = {})
{
    const uint32_t size = 3 + static_cast<uint32_t>(words.size()) + static_cast<uint32_t>(tail.size() / 2);
    largest = std::max(largest, size);
    put32(b, size);
    put16(b, function);
    for (uint16_t w : words)
        put16(b, w);
    b.append(tail);
}

} // namespace

std::string MetafileOfDib(std::string_view dib, int width, int height)
{
    if (width < 1 || height < 1 || width > kMaxMetafileSide || height > kMaxMetafileSide || dib.size() % 2 != 0)
        return {};
    const auto w = static_cast<uint16_t>(width);
    const auto h = static_cast<uint16_t>(height);
    std::string body;
    uint32_t largest = 0;
    record(body, largest, META_SETMAPMODE, { MM_ANISOTROPIC });
    // Points are given y first.
    record(body, largest, META_SETWINDOWORG, { 0, 0 });
    record(body, largest, META_SETWINDOWEXT, { h, w });
    // Raster operation, colour use, source height, width, y, x, then the
    // target's height, width, y, x.
    record(body, largest, META_STRETCHDIB,
        { static_cast<uint16_t>(SRCCOPY & 0xFFFF), static_cast<uint16_t>(SRCCOPY >> 16), DIB_RGB_COLORS, h, w, 0, 0, h,
            w, 0, 0 },
        dib);
    record(body, largest, META_EOF, {});

    constexpr uint16_t kHeaderWords = 9;
    std::string file;
    file.reserve(kHeaderWords * 2 + body.size());
    put16(file, 1); // in memory
    put16(file, kHeaderWords);
    put16(file, 0x0300);
    put32(file, static_cast<uint32_t>(kHeaderWords + body.size() / 2));
    put16(file, 0); // no objects
    put32(file, largest);
    put16(file, 0);
    return file + body;
}

} // namespace zelcam::measure
