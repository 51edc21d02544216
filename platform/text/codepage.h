#pragma once
// The Windows Cyrillic 8-bit code page (1251), in which the programs' text
// files were written. Text inside the system is UTF-8; these convert at the
// file's edge. Every one of the 256 bytes decodes to a character that
// encodes back to the same byte: the one byte the code page leaves unused,
// 0x98, stands for the control character U+0098.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelcam::text {

char32_t cp1251ToUnicode(uint8_t byte);
std::optional<uint8_t> unicodeToCp1251(char32_t c);

std::string cp1251ToUtf8(std::string_view bytes);

// Characters the code page lacks become '?', as the platform writes them;
// lossless tells whether none did. A byte that is not valid UTF-8 counts as
// such a character.
std::string utf8ToCp1251(std::string_view text, bool* lossless = nullptr);

// Decodes one UTF-8 sequence at text[pos], advancing pos; an invalid or
// truncated sequence gives U+FFFD and advances by one byte.
char32_t nextUtf8(std::string_view text, size_t& pos);
void appendUtf8(std::string& out, char32_t c);

} // namespace zelcam::text
