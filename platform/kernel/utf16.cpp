/*
 * Converts between UTF-16 and UTF-8 and handles counted strings. Malformed input never stops a
 * conversion; U+FFFD takes its place. The counted-string functions borrow the caller's buffer
 * instead of copying it.
 */
#include "platform/kernel/utf16.h"

namespace zelcam {

namespace {

// Picks one to four bytes by the size of c. For U+0401, 0xC0 | 0x10 gives D0 and 0x80 | 0x01 gives
// 81. The caller must have replaced surrogates already.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

constexpr char32_t kReplacement = 0xFFFD;

} // namespace

std::string utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        appendUtf8(out, c);
    }
    return out;
}

std::u16string utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        char32_t c = kReplacement;
        // The lead byte's top bits give the number of bytes that follow; 9 marks a byte that
        // cannot start a character.
        size_t extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : 9;
        if (extra == 0) {
            c = b;
            i += 1;
        } else if (extra <= 3 && i + extra < text.size()) {
            c = extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
            bool good = true;
            for (size_t k = 1; k <= extra; ++k) {
                auto t = static_cast<unsigned char>(text[i + k]);
                if ((t >> 6) != 2) {
                    good = false;
                    break;
                }
                c = (c << 6) | (t & 0x3F);
            }
            if (good && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF)) {
                i += extra + 1;
            } else {
                c = kReplacement;
                // Skips only the lead byte, so C3 41 yields U+FFFD and then "A" instead of losing
                // the letter.
                i += 1;
            }
        } else {
            i += 1;
        }
        // UTF-16 needs a surrogate pair here: U+1F600 leaves 0xF600, split into D83D and DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::u16string_view unicodeStringView(const UNICODE_STRING* text)
{
    if (!text || !text->Buffer)
        return {};
    // Length counts bytes, and no terminator is needed.
    return std::u16string_view(text->Buffer, text->Length / sizeof(WCHAR));
}

} // namespace zelcam

void RtlInitUnicodeString(UNICODE_STRING* destination, const WCHAR* source)
{
    size_t length = 0;
    if (source) {
        while (source[length])
            ++length;
    }
    // Keeps both sizes within 16 bits: 32766 characters and a terminator take 65534 bytes, while
    // one more would wrap MaximumLength to 0. A longer source is cut short.
    if (length > 32766)
        length = 32766;
    destination->Buffer = const_cast<WCHAR*>(source);
    destination->Length = static_cast<USHORT>(length * sizeof(WCHAR));
    destination->MaximumLength = source ? static_cast<USHORT>((length + 1) * sizeof(WCHAR)) : 0;
}
