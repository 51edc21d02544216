/*
 * Turns BMP bytes into a 24-bit picture, and pictures back into BMP or packed DIB bytes. The
 * decoder runs through the header fields first, and those checks keep the size arithmetic and the
 * later reads in range. For 8-bit files it then loads the palette, and it copies rows only once
 * they are known to lie inside the input. Each encoder builds the DIB first: header, palette if
 * there is one, padded rows from the bottom up. encodeBmp puts the 14-byte file header in front,
 * so a DIB and a BMP share the same body.
 */
#include <algorithm>
#include <cstring>

#include "platform/picture/picture.h"

namespace zelcam::picture {

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;
constexpr uint32_t kUncompressed = 0;

// Reads four bytes, lowest first; the caller must have checked that at + 3 is inside b. The step
// through uint8_t matters where char is signed: a byte 0xFF would otherwise widen to 0xFFFFFFFF
// and swamp the other three.
uint32_t u32(std::string_view b, size_t at)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8
        | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16
        | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}
uint16_t u16(std::string_view b, size_t at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

void put32(std::string& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put16(std::string& b, uint16_t v)
{
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>(v >> 8);
}

bool fail(std::string& error, const std::string& text)
{
    error = text;
    return false;
}

} // namespace

bool decodeBmp(std::string_view bytes, Picture& picture, std::string& error)
{
    // These 54 bytes cover the fixed offsets read below, the last being 46 to 49, and keep the
    // subtraction of the file header size from wrapping.
    if (bytes.size() < kFileHeaderSize + kInfoHeaderSize)
        return fail(error, "the BMP file is too short for its headers");
    if (bytes[0] != 'B' || bytes[1] != 'M')
        return fail(error, "not a BMP file");
    const uint32_t pixelOffset = u32(bytes, 10);
    const uint32_t infoSize = u32(bytes, 14);
    // Later header versions begin with the same 40 bytes.
    if (infoSize < kInfoHeaderSize || infoSize > bytes.size() - kFileHeaderSize)
        return fail(error, "the BMP file has an information header of " + std::to_string(infoSize) + " bytes");
    const int32_t width = static_cast<int32_t>(u32(bytes, 18));
    const int32_t height = static_cast<int32_t>(u32(bytes, 22));
    const uint16_t planes = u16(bytes, 26);
    const uint16_t bits = u16(bytes, 28);
    const uint32_t compression = u32(bytes, 30);
    uint32_t colours = u32(bytes, 46);
    if (planes != 1)
        return fail(error, "the BMP file has " + std::to_string(planes) + " planes");
    if (compression != kUncompressed)
        return fail(error, "compressed BMP files are not supported");
    if (bits != 24 && bits != 8)
        return fail(error, "BMP files of " + std::to_string(bits) + " bits per point are not supported");
    // A negative height is let through, because it marks rows stored top to bottom.
    if (width <= 0 || height == 0 || height == INT32_MIN)
        return fail(error, "the BMP file gives a size of " + std::to_string(width) + " x " + std::to_string(height));
    const bool topDown = height < 0;
    const int64_t rows = topDown ? -int64_t(height) : height;
    // The 64-bit product cannot overflow. Once it passes, width and rows are each at most 2^25, so
    // rows fits an int and the stride arithmetic stays small.
    if (int64_t(width) * rows > kMaxPoints)
        return fail(error, "the BMP picture is too large");

    std::vector<uint8_t> palette; // B, G, R per entry
    if (bits == 8) {
        // Zero stands for the full palette of 256 entries.
        if (colours == 0)
            colours = 256;
        if (colours > 256)
            return fail(error, "the BMP file names " + std::to_string(colours) + " palette colours");
        // Counted from the stated header size, not from 40, so the extra fields of a longer header
        // are skipped.
        const size_t paletteAt = kFileHeaderSize + infoSize;
        if (paletteAt + size_t(colours) * 4 > bytes.size())
            return fail(error, "the BMP file ends inside its palette");
        for (uint32_t i = 0; i < colours; ++i) {
            // The fourth byte of an entry is dropped, so entry i starts at i * 3 in palette.
            for (int k = 0; k < 3; ++k)
                palette.push_back(static_cast<uint8_t>(bytes[paletteAt + i * 4 + k]));
        }
    }
    // Rounds a row up to whole 32-bit words: 3 points of 24 bits are 72 bits, (72 + 31) / 32 = 3
    // words, 12 bytes for 9 bytes of colour.
    const size_t stride = ((size_t(width) * bits + 31) / 32) * 4;
    // The offset is compared first so that the subtraction cannot wrap. The last row needs its
    // padding too.
    if (pixelOffset > bytes.size() || stride * rows > bytes.size() - pixelOffset)
        return fail(error, "the BMP file is truncated: its points end past the end of the file");

    // Decoded into a local, so a bad palette index halfway down leaves the caller's picture as it
    // was.
    Picture out(width, static_cast<int>(rows));
    for (int64_t r = 0; r < rows; ++r) {
        const char* source = bytes.data() + pixelOffset + stride * r;
        uint8_t* target = out.row(static_cast<int>(topDown ? r : rows - 1 - r));
        if (bits == 24) {
            std::memcpy(target, source, size_t(width) * 3);
            continue;
        }
        for (int x = 0; x < width; ++x) {
            const uint8_t index = static_cast<uint8_t>(source[x]);
            // palette holds exactly colours entries, so a larger index would read past its end.
            if (index >= colours)
                return fail(error, "the BMP file uses colour " + std::to_string(index) + " of a palette of "
                        + std::to_string(colours));
            std::memcpy(target + x * 3, palette.data() + index * 3, 3);
        }
    }
    picture = std::move(out);
    return true;
}

namespace {

// The information header of an uncompressed DIB of `bits` per point.
void putInfoHeader(std::string& b, int width, int height, uint16_t bits, size_t imageSize, uint32_t colours)
{
    // The fields add up to 40 bytes, in the order in which decodeBmp looks for them.
    put32(b, kInfoHeaderSize);
    put32(b, static_cast<uint32_t>(width));
    // Written as a positive number, which promises bottom-up rows; both encodeDib loops keep that
    // promise.
    put32(b, static_cast<uint32_t>(height));
    put16(b, 1);
    put16(b, bits);
    put32(b, kUncompressed);
    put32(b, static_cast<uint32_t>(imageSize));
    put32(b, 0); // no resolution is known
    put32(b, 0);
    put32(b, colours);
    put32(b, 0);
}

size_t rowStride(int width, int bits) { return ((size_t(width) * bits + 31) / 32) * 4; }

// pixelOffset counts from the start of the DIB; the file header's own 14 bytes are added here, so
// 40 becomes 54.
void putFileHeader(std::string& b, size_t dibSize, size_t pixelOffset)
{
    b += "BM";
    put32(b, static_cast<uint32_t>(kFileHeaderSize + dibSize));
    put32(b, 0);
    put32(b, static_cast<uint32_t>(kFileHeaderSize + pixelOffset));
}

} // namespace

std::string encodeDib(const Picture& picture)
{
    const size_t stride = rowStride(picture.width, 24);
    const size_t imageSize = stride * picture.height;
    std::string b;
    b.reserve(kInfoHeaderSize + imageSize);
    putInfoHeader(b, picture.width, picture.height, 24, imageSize, 0);
    const std::string padding(stride - size_t(picture.width) * 3, '\0');
    for (int y = picture.height - 1; y >= 0; --y) {
        b.append(reinterpret_cast<const char*>(picture.row(y)), size_t(picture.width) * 3);
        b += padding;
    }
    return b;
}

std::string encodeDib(const IndexedPicture& picture)
{
    const size_t stride = rowStride(picture.width, 8);
    const size_t imageSize = stride * picture.height;
    // The division drops an incomplete last entry, and one index byte cannot reach beyond 256.
    const size_t colours = std::min<size_t>(picture.palette.size() / 3, 256);
    std::string b;
    b.reserve(kInfoHeaderSize + colours * 4 + imageSize);
    putInfoHeader(b, picture.width, picture.height, 8, imageSize, static_cast<uint32_t>(colours));
    for (size_t i = 0; i < colours; ++i) {
        b.append(reinterpret_cast<const char*>(picture.palette.data() + i * 3), 3);
        b += '\0';
    }
    const std::string padding(stride - size_t(picture.width), '\0');
    for (int y = picture.height - 1; y >= 0; --y) {
        b.append(reinterpret_cast<const char*>(picture.index.data() + size_t(y) * picture.width), size_t(picture.width));
        b += padding;
    }
    return b;
}

std::string encodeBmp(const Picture& picture)
{
    const std::string dib = encodeDib(picture);
    std::string b;
    b.reserve(kFileHeaderSize + dib.size());
    putFileHeader(b, dib.size(), kInfoHeaderSize);
    return b + dib;
}

std::string encodeBmp(const IndexedPicture& picture)
{
    const std::string dib = encodeDib(picture);
    // Must match the count in encodeDib, or the file header would point into the palette or past
    // the first row. Four entries give 40 + 16 = 56, stored as 70.
    const size_t colours = std::min<size_t>(picture.palette.size() / 3, 256);
    std::string b;
    b.reserve(kFileHeaderSize + dib.size());
    putFileHeader(b, dib.size(), kInfoHeaderSize + colours * 4);
    return b + dib;
}

} // namespace zelcam::picture
