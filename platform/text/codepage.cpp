/*
 * Converts text between the 8-bit code page and UTF-8, one character at a time, with a Unicode
 * code point as the middle step. Towards UTF-8, a byte is mapped to a code point and then encoded;
 * the other way, a sequence is decoded, mapped, and replaced by '?' when the page has no byte for
 * it. The two mapping functions share one table and must stay inverses, or text would change on a
 * round trip.
 */
#include "platform/text/codepage.h"

#include <array>

namespace zelcam::text {

namespace {

// Bytes 0x80 to 0xBF; from 0xC0 on the code page runs through the Cyrillic
// capitals and small letters А to я in order (U+0410 to U+044F).
constexpr std::array<char16_t, 64> kHighBytes = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // B8
};

} // namespace

char32_t cp1251ToUnicode(uint8_t byte)
{
    if (byte < 0x80)
        return byte;
    if (byte >= 0xC0)
        return 0x0410 + (byte - 0xC0);
    // The returns above leave 0x80 to 0xBF, so the index stays within 0 to 63; byte 0xA8 reads
    // entry 40, U+0401.
    return kHighBytes[byte - 0x80];
}

std::optional<uint8_t> unicodeToCp1251(char32_t c)
{
    if (c < 0x80)
        return static_cast<uint8_t>(c);
    if (c >= 0x0410 && c <= 0x044F)
        return static_cast<uint8_t>(0xC0 + (c - 0x0410));
    // No value occurs twice in the table, so the first match is the one byte that decodes to c.
    for (size_t i = 0; i < kHighBytes.size(); ++i) {
        if (kHighBytes[i] == c)
            return static_cast<uint8_t>(0x80 + i);
    }
    return std::nullopt;
}

// The caller must keep pos below text.size(), since the lead byte is read unchecked. For bytes D0
// 90 the lead leaves 0x10, and (0x10 << 6) | 0x10 is U+0410.
char32_t nextUtf8(std::string_view text, size_t& pos)
{
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(pos);
    int length = 0;
    char32_t c = 0;
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
    } else {
        // Stray continuation bytes end here, and so do 0xC0 and 0xC1, which could only start
        // overlong forms; the overlong test below therefore needs no two-byte case.
        ++pos;
        return 0xFFFD;
    }
    if (pos + length > text.size()) {
        ++pos;
        return 0xFFFD;
    }
    for (int i = 1; i < length; ++i) {
        const uint8_t next = byte(pos + i);
        if ((next & 0xC0) != 0x80) {
            // Stepping over the lead alone lets the next call start at the byte that broke the
            // sequence: E2 41 gives U+FFFD and then 'A'.
            ++pos;
            return 0xFFFD;
        }
        c = (c << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    const bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
    if (overlong || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
        ++pos;
        return 0xFFFD;
    }
    pos += length;
    return c;
}

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string cp1251ToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char b : bytes)
        appendUtf8(out, cp1251ToUnicode(static_cast<uint8_t>(b)));
    return out;
}

std::string utf8ToCp1251(std::string_view text, bool* lossless)
{
    std::string out;
    // Each pass consumes at least one byte and writes exactly one, so this capacity is enough.
    out.reserve(text.size());
    bool all = true;
    for (size_t pos = 0; pos < text.size();) {
        // A broken sequence decodes to U+FFFD, which the code page lacks.
        std::optional<uint8_t> byte = unicodeToCp1251(nextUtf8(text, pos));
        if (!byte) {
            all = false;
            byte = '?';
        }
        out += static_cast<char>(*byte);
    }
    if (lossless)
        *lossless = all;
    return out;
}

} // namespace zelcam::text
