/*
 * Converts a hive between its text file form and keys with values in memory. parseHive walks the
 * text line by line: a key line selects the key that the following value lines fill, and each
 * value line goes through readQuoted for its name and parseValueData for its data. formatHive
 * writes the same line forms, choosing for each value one that keeps its type and bytes. The end
 * mark as last line tells a whole file from one cut short. The name comparisons and validity
 * checks also serve the registry code, and nothing here keeps state between calls.
 */
#include "platform/kernel/registry_format.h"

#include <algorithm>
#include <cstdio>

namespace zelcam::registry {

namespace {

// parseHive skips this line as a comment. Its text must stay different from the first line of
// kUnmarkedHeader, or a cut file of this format could pass for one that never had an end mark.
constexpr std::string_view kHeader = "; zelcam registry hive, format 2";
constexpr std::string_view kEndMark = "; end of hive";
// The first two lines of every file the first format's writer made.
constexpr std::string_view kUnmarkedHeader = "; zelcam registry hive\n"
                                             "; Rewritten whole on every change; edit only while no zelcam program "
                                             "runs.\n";

// Folds ASCII letters only and ignores the locale, so names compare alike in every process; bytes
// of multi-byte characters stay as they are.
char foldCase(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The cast matters where char is signed: bytes from 0x80 up would be negative and count as control
// characters, which would refuse UTF-8 names.
bool isControl(char c)
{
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

// Escapes whatever would end the string or the line early, so any bytes fit on one line. A zero
// byte becomes \x00, which matters because parseHive refuses a file with a raw NUL.
void appendQuoted(std::string& out, std::string_view text)
{
    out.push_back('"');
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (isControl(c)) {
                char escape[8];
                std::snprintf(escape, sizeof(escape), "\\x%02x", static_cast<unsigned char>(c));
                out += escape;
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
}

// Returns -1 for a character that is no hex digit; callers test for that before they use the
// result.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = foldCase(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Reads a quoted string at text[pos]; pos ends after the closing quote.
bool readQuoted(std::string_view text, size_t& pos, std::string& out, std::string& reason)
{
    if (pos >= text.size() || text[pos] != '"') {
        reason = "expected '\"'";
        return false;
    }
    ++pos;
    out.clear();
    while (pos < text.size()) {
        char c = text[pos++];
        if (c == '"')
            return true;
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        // A backslash as the last character has nothing to escape and ends as an unterminated
        // string.
        if (pos >= text.size())
            break;
        char e = text[pos++];
        switch (e) {
        case '\\': out.push_back('\\'); break;
        case '"': out.push_back('"'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'x': {
            // Exactly two digits belong to the escape, so \x414 reads as the byte 0x41 followed by
            // the character 4.
            if (pos + 2 > text.size() || hexDigit(text[pos]) < 0 || hexDigit(text[pos + 1]) < 0) {
                reason = "bad \\x escape";
                return false;
            }
            out.push_back(static_cast<char>(hexDigit(text[pos]) * 16 + hexDigit(text[pos + 1])));
            pos += 2;
            break;
        }
        default:
            reason = "unknown escape";
            return false;
        }
    }
    reason = "unterminated string";
    return false;
}

// Reads pairs of hex digits separated by single commas: "01,ff" gives the bytes 1 and 255. Empty
// text is valid and gives no bytes, which is how appendHex writes empty data. On failure out may
// hold the bytes read so far.
bool readHexBytes(std::string_view text, std::vector<uint8_t>& out, std::string& reason)
{
    out.clear();
    size_t pos = 0;
    while (pos < text.size()) {
        if (pos + 2 > text.size() || hexDigit(text[pos]) < 0 || hexDigit(text[pos + 1]) < 0) {
            reason = "bad hex byte";
            return false;
        }
        out.push_back(static_cast<uint8_t>(hexDigit(text[pos]) * 16 + hexDigit(text[pos + 1])));
        pos += 2;
        if (pos == text.size())
            break;
        if (text[pos] != ',') {
            reason = "expected ',' between hex bytes";
            return false;
        }
        ++pos;
        if (pos == text.size()) {
            reason = "trailing ','";
            return false;
        }
    }
    return true;
}

// Picks the value's type from how the text starts. It sets type and data only, and on failure may
// leave them half filled, so the caller must drop the value then.
bool parseValueData(std::string_view text, Value& value, std::string& reason)
{
    if (!text.empty() && text.front() == '"') {
        size_t pos = 0;
        std::string s;
        if (!readQuoted(text, pos, s, reason))
            return false;
        if (pos != text.size()) {
            reason = "text after string";
            return false;
        }
        value.type = kRegSz;
        value.data.assign(s.begin(), s.end());
        return true;
    }
    if (text.starts_with("dword:")) {
        std::string_view digits = text.substr(6);
        // The fixed length keeps the sum below within 32 bits.
        if (digits.size() != 8) {
            reason = "dword needs 8 hex digits";
            return false;
        }
        uint32_t v = 0;
        for (char c : digits) {
            int d = hexDigit(c);
            if (d < 0) {
                reason = "bad dword digit";
                return false;
            }
            v = v * 16 + static_cast<uint32_t>(d);
        }
        // The number is stored low byte first, as readDword expects: dword:0000002a becomes the
        // bytes 2a 00 00 00.
        value.type = kRegDword;
        value.data = { static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24) };
        return true;
    }
    if (text.starts_with("hex:")) {
        value.type = kRegBinary;
        return readHexBytes(text.substr(4), value.data, reason);
    }
    if (text.starts_with("hex(")) {
        size_t close = text.find(')');
        // The digits start at index 4, so a closing bracket at 5 to 12 means one to eight of them,
        // and a colon must follow. In "hex(10):ff" the bracket is at 6, the type is 0x10 and the
        // data starts at 8.
        if (close == std::string_view::npos || close == 4 || close > 12 || close + 1 >= text.size()
            || text[close + 1] != ':') {
            reason = "bad hex(type)";
            return false;
        }
        uint64_t type = 0;
        for (size_t i = 4; i < close; ++i) {
            int d = hexDigit(text[i]);
            if (d < 0) {
                reason = "bad type digit";
                return false;
            }
            type = type * 16 + static_cast<uint64_t>(d);
        }
        if (type > 0xFFFFFFFFu) {
            reason = "type out of range";
            return false;
        }
        value.type = static_cast<uint32_t>(type);
        return readHexBytes(text.substr(close + 2), value.data, reason);
    }
    reason = "unknown value form";
    return false;
}

// Checks that each lead byte is followed by its number of continuation bytes. For C3 A9, C3 >> 5
// is 6, so one more byte is needed, and A9 >> 6 is 2, which marks a continuation.
bool isValidUtf8(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        size_t extra = 0;
        if (c < 0x80)
            extra = 0;
        else if ((c >> 5) == 6)
            extra = 1;
        else if ((c >> 4) == 14)
            extra = 2;
        else if ((c >> 3) == 30)
            extra = 3;
        else
            return false;
        // The sequence would run past the end of the text; without this test the loop below would
        // read beyond it.
        if (i + extra >= text.size() && extra > 0)
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2)
                return false;
        }
        i += extra + 1;
    }
    return true;
}

void appendHex(std::string& out, const std::vector<uint8_t>& data)
{
    static const char* digits = "0123456789abcdef";
    for (size_t i = 0; i < data.size(); ++i) {
        if (i)
            out.push_back(',');
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
    }
}

} // namespace

// Orders names without regard to ASCII case, a shorter name before a longer one that starts with
// it. It must fold exactly as namesEqual does, since hasSubkeys finds a position by order and then
// confirms it with namesEqual.
bool NameLess::operator()(std::string_view a, std::string_view b) const
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Compared as unsigned, so that the order does not depend on whether char is signed.
        auto x = static_cast<unsigned char>(foldCase(a[i]));
        auto y = static_cast<unsigned char>(foldCase(b[i]));
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

bool namesEqual(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (foldCase(a[i]) != foldCase(b[i]))
            return false;
    }
    return true;
}

// Each component must have 1 to 255 bytes, so a leading, trailing or doubled backslash is refused.
// Control characters are refused because formatHive writes paths without escapes, and a newline
// would split the key line.
bool isValidKeyPath(std::string_view path)
{
    if (path.empty())
        return true; // the hive's root
    size_t start = 0;
    while (true) {
        size_t end = path.find('\\', start);
        std::string_view part = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (part.empty() || part.size() > 255)
            return false;
        if (std::any_of(part.begin(), part.end(), isControl))
            return false;
        if (end == std::string_view::npos)
            return true;
        start = end + 1;
    }
}

// Only the length in bytes is limited. An empty name is allowed and is written as @, and control
// characters are allowed because names are escaped in the file.
bool isValidValueName(std::string_view name)
{
    return name.size() <= 16383;
}

// On false the hive is empty and error says why. On true with badLines given, lines may still have
// been dropped, so the caller must look at badLines before it rewrites the file, as loadHive does.
// Without badLines the first unreadable line fails the whole file. form is set only on success,
// and both pointers may be null.
bool parseHive(std::string_view text, Hive& hive, ParseError& error, HiveForm* form, std::vector<ParseError>* badLines)
{
    hive.keys.clear();
    if (badLines)
        badLines->clear();
    // The key that value lines go to; null before the first key and after a key line that did not
    // read.
    Key* current = nullptr;
    bool inBadKey = false; // the values under a key line that did not read are skipped with it
    int lineNumber = 0;
    size_t pos = 0;
    bool ended = false;
    auto fail = [&](std::string reason) {
        error.line = lineNumber;
        error.reason = std::move(reason);
        // The first damage is where a reader looks first.
        if (badLines && !badLines->empty()) {
            error.reason = badLines->front().reason + ", and at line " + std::to_string(error.line) + ": "
                + error.reason;
            error.line = badLines->front().line;
        }
        hive.keys.clear();
        if (badLines)
            badLines->clear();
        return false;
    };
    // A line that does not read: the whole file fails, or only the line.
    auto bad = [&](std::string reason) {
        if (!badLines)
            return fail(std::move(reason));
        badLines->push_back({ lineNumber, std::move(reason) });
        return true;
    };
    if (text.find('\0') != std::string_view::npos) {
        lineNumber = 1 + static_cast<int>(std::count(text.begin(), text.begin() + text.find('\0'), '\n'));
        return fail("NUL byte in the file");
    }
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        // A last line without a newline is still read; pos then stands at the end and stops the
        // loop.
        pos = end == std::string_view::npos ? text.size() : end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Blank lines may follow the end mark, but any other text fails the whole file, even when
        // badLines is given.
        if (ended) {
            if (!line.empty())
                return fail("text after the end mark");
            continue;
        }
        // Must come before the test for comments, since the end mark itself starts with a
        // semicolon and would be skipped as one.
        if (line == kEndMark) {
            ended = true;
            continue;
        }
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            // Both are set before the checks, so that values under a refused key line cannot land
            // in the previous key.
            current = nullptr;
            inBadKey = true;
            if (line.back() != ']' || line.size() < 2) {
                if (!bad("key line without ']'"))
                    return false;
                continue;
            }
            std::string_view path = line.substr(1, line.size() - 2);
            if (path.empty() || !isValidKeyPath(path) || !isValidUtf8(path)) {
                if (!bad("invalid key path"))
                    return false;
                continue;
            }
            // A key line that appears again adds its values to the key already there, which keeps
            // its first spelling.
            auto it = hive.keys.find(path);
            if (it == hive.keys.end())
                it = hive.keys.emplace(std::string(path), Key { std::string(path), {} }).first;
            current = &it->second;
            inBadKey = false;
            continue;
        }
        if (!current) {
            if (!bad(inBadKey ? "value of a key line that does not read" : "value before the first key"))
                return false;
            continue;
        }
        Value value;
        size_t at = 0;
        std::string reason;
        // @ stands for the empty name, which value.name already is; the equals sign is then
        // expected at index 1.
        if (line.front() == '@') {
            at = 1;
        } else if (!readQuoted(line, at, value.name, reason)) {
            if (!bad("value name: " + reason))
                return false;
            continue;
        }
        if (!isValidValueName(value.name)) {
            if (!bad("value name too long"))
                return false;
            continue;
        }
        if (at >= line.size() || line[at] != '=') {
            if (!bad("expected '=' after the value name"))
                return false;
            continue;
        }
        if (!parseValueData(line.substr(at + 1), value, reason)) {
            if (!bad(reason))
                return false;
            continue;
        }
        // A repeated name replaces the earlier value, spelling included.
        current->values.erase(value.name);
        // The map's key is a separate copy, as the value moved in the same call takes its own name
        // with it.
        std::string name = value.name;
        current->values.emplace(std::move(name), std::move(value));
    }
    if (ended) {
        if (form)
            *form = HiveForm::Marked;
        return true;
    }
    // No end mark. The first format's files never had one; they are taken
    // as they are when they start as that writer started every file and
    // end with a whole line. Anything else was cut short.
    if (text.starts_with(kUnmarkedHeader) && text.ends_with('\n')) {
        if (form)
            *form = HiveForm::Unmarked;
        return true;
    }
    ++lineNumber;
    return fail(text.empty() ? "empty file, no end mark" : "no end mark: the file is cut short");
}

// Builds the complete file text. The end mark goes last, so any cut that loses it is noticed on
// the next read.
std::string formatHive(const Hive& hive)
{
    std::string out;
    out += kHeader;
    out += "\n; Rewritten whole on every change; edit only while no zelcam program runs, and keep the last line:"
           "\n; a file without it is taken as cut short.\n";
    for (const auto& [unused, key] : hive.keys) {
        out += "\n[";
        out += key.path;
        out += "]\n";
        for (const auto& [unusedName, value] : key.values) {
            if (value.name.empty())
                out += "@";
            else
                appendQuoted(out, value.name);
            out += "=";
            std::string_view text(reinterpret_cast<const char*>(value.data.data()), value.data.size());
            // Text that is not valid UTF-8 is not written as a string; it falls through to the
            // last branch, which keeps its type and exact bytes.
            if (value.type == kRegSz && isValidUtf8(text)) {
                appendQuoted(out, text);
            } else if (value.type == kRegDword && value.data.size() == 4) {
                char digits[16];
                // The top byte is widened first, because shifting it by 24 as a signed int could
                // overflow.
                uint32_t v = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16)
                    | (static_cast<uint32_t>(value.data[3]) << 24);
                std::snprintf(digits, sizeof(digits), "dword:%08x", v);
                out += digits;
            } else if (value.type == kRegBinary) {
                out += "hex:";
                appendHex(out, value.data);
            } else {
                // Holds any remaining type, its number in hex: type 16 is written as hex(10): and
                // read back as 16.
                char prefix[24];
                std::snprintf(prefix, sizeof(prefix), "hex(%x):", value.type);
                out += prefix;
                appendHex(out, value.data);
            }
            out += "\n";
        }
    }
    out += "\n";
    out += kEndMark;
    out += "\n";
    return out;
}

} // namespace zelcam::registry
