#pragma once
// GUID constants written the way they appear in registry keys and property
// set tables ("C6E13360-30AC-11D0-A18C-00A0C9118956"), turned into the
// in-memory record at compile time. A typo in a constant is then a build
// error, not a property set nobody ever matches.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/kernel/wintypes.h"

namespace zelcam::ks {
namespace detail {

// 16 for a character that is no hexadecimal digit.
constexpr uint32_t HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<uint32_t>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<uint32_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<uint32_t>(c - 'A' + 10);
    return 16;
}

consteval uint32_t GuidHexDigit(char c)
{
    if (HexValue(c) > 15)
        throw "GUID text holds a character that is not a hexadecimal digit";
    return HexValue(c);
}

consteval uint32_t GuidHex(const char* text, int digits)
{
    uint32_t value = 0;
    for (int i = 0; i < digits; ++i)
        value = (value << 4) | GuidHexDigit(text[i]);
    return value;
}

} // namespace detail

// Accepts "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", optionally in braces, in
// either case. The first three groups are numbers (stored little-endian by
// the GUID record); the last two are the eight Data4 bytes in text order.
template <std::size_t N>
consteval GUID GuidFromText(const char (&text)[N])
{
    static_assert(N == 37 || N == 39, "a GUID is 36 characters, or 38 with braces");
    const char* s = text;
    if constexpr (N == 39) {
        if (text[0] != '{' || text[37] != '}')
            throw "GUID text of 38 characters must be enclosed in braces";
        s = text + 1;
    }
    if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-')
        throw "GUID text has its dashes in the wrong places";

    GUID guid{};
    guid.Data1 = detail::GuidHex(s, 8);
    guid.Data2 = static_cast<uint16_t>(detail::GuidHex(s + 9, 4));
    guid.Data3 = static_cast<uint16_t>(detail::GuidHex(s + 14, 4));
    guid.Data4[0] = static_cast<uint8_t>(detail::GuidHex(s + 19, 2));
    guid.Data4[1] = static_cast<uint8_t>(detail::GuidHex(s + 21, 2));
    for (int i = 0; i < 6; ++i)
        guid.Data4[2 + i] = static_cast<uint8_t>(detail::GuidHex(s + 24 + 2 * i, 2));
    return guid;
}

// The same text read at run time (registry keys, settings): false, leaving
// guid alone, for anything but 36 characters in the dashed pattern,
// optionally in braces.
inline bool ParseGuid(std::string_view text, GUID& guid)
{
    if (text.size() == 38) {
        if (text.front() != '{' || text.back() != '}')
            return false;
        text = text.substr(1, 36);
    }
    if (text.size() != 36)
        return false;
    uint8_t bytes[16];
    size_t at = 0;
    for (int i = 0; i < 16; ++i) {
        if (at == 8 || at == 13 || at == 18 || at == 23) {
            if (text[at] != '-')
                return false;
            ++at;
        }
        const uint32_t high = detail::HexValue(text[at]);
        const uint32_t low = detail::HexValue(text[at + 1]);
        if (high > 15 || low > 15)
            return false;
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
        at += 2;
    }
    guid.Data1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    guid.Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
    guid.Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
    for (int i = 0; i < 8; ++i)
        guid.Data4[i] = bytes[8 + i];
    return true;
}

// "{C6E13360-30AC-11D0-A18C-00A0C9118956}": upper case, in braces, as
// registry keys name classes.
inline std::string GuidToString(const GUID& guid)
{
    char text[39];
    std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2,
        guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
        guid.Data4[6], guid.Data4[7]);
    return text;
}

// An order for GUIDs as map keys.
struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

} // namespace zelcam::ks
