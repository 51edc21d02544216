#pragma once
// GUID constants written the way they appear in registry keys and property
// set tables ("C6E13360-30AC-11D0-A18C-00A0C9118956"), turned into the
// in-memory record at compile time. A typo in a constant is then a build
// error, not a property set nobody ever matches.

#include <cstddef>
#include <cstdint>

#include "platform/kernel/wintypes.h"

namespace zelcam::ks {
namespace detail {

consteval uint32_t GuidHexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<uint32_t>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<uint32_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<uint32_t>(c - 'A' + 10);
    throw "GUID text holds a character that is not a hexadecimal digit";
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

} // namespace zelcam::ks
