#pragma once
// Conversions between the platform's UTF-16 strings and our UTF-8 strings.
// Unpaired surrogates and malformed UTF-8 become U+FFFD.

#include <string>
#include <string_view>

#include "platform/kernel/wintypes.h"

namespace zelcam {

std::string utf16ToUtf8(std::u16string_view text);
std::u16string utf8ToUtf16(std::string_view text);

// The characters of a counted string (Length is in bytes).
std::u16string_view unicodeStringView(const UNICODE_STRING* text);

} // namespace zelcam

// Points the string at a NUL-terminated UTF-16 text (nullptr gives an empty
// string).
void RtlInitUnicodeString(UNICODE_STRING* destination, const WCHAR* source);
