/*
 * Finds and edits INI settings directly on the lines of the text, which are parsed again at each
 * lookup. A lookup first finds the section's range of lines, then the key within it; edits
 * replace, insert or erase whole lines and leave those around them alone. IniFile puts a file
 * behind this: reads load a fresh document, writes load, change and store one. Between calls it
 * keeps only the path and the last error, so a change made to the file elsewhere is seen by the
 * next call.
 */
#include "platform/text/inifile.h"

#include <system_error>

#include "platform/text/codepage.h"
#include "platform/text/numbers.h"
#include "platform/text/textfile.h"

namespace zelcam::text {

namespace {

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Case folding for the letters names are written in: Latin and Cyrillic.
char32_t fold(char32_t c)
{
    if (c >= 'A' && c <= 'Z')
        return c + 32;
    if (c >= 0x0410 && c <= 0x042F)
        return c + 0x20;
    // These capitals lie 0x50 below their small letters, not 0x20 like the main alphabet: U+0401
    // folds to U+0451.
    if (c >= 0x0400 && c <= 0x040F)
        return c + 0x50;
    return c;
}

bool namesEqual(std::string_view a, std::string_view b)
{
    // Names are walked by character, not by byte, because a Cyrillic letter takes two bytes in
    // UTF-8. Both strings must end together, so "abc" does not match "ab".
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (fold(nextUtf8(a, i)) != fold(nextUtf8(b, j)))
            return false;
    }
    return i == a.size() && j == b.size();
}

// The name of a section header line, or nullopt when the line is none.
std::optional<std::string_view> headerName(std::string_view line)
{
    line = trim(line);
    if (line.empty() || line.front() != '[')
        return std::nullopt;
    const size_t close = line.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    // With '[' at index 0, close is at least 1 and the subtraction cannot wrap. Text after the
    // first ']' is ignored: "[ A ] x" names section "A".
    return trim(line.substr(1, close - 1));
}

// Both views point into the line that was parsed, so a KeyLine must not outlive that line or a
// change to it.
struct KeyLine {
    std::string_view key;
    std::string_view value;
};

std::optional<KeyLine> keyLine(std::string_view line)
{
    const std::string_view trimmed = trim(line);
    if (trimmed.empty() || trimmed.front() == ';')
        return std::nullopt;
    // Only the first '=' divides: "a = b=c" has key "a" and value "b=c".
    const size_t equals = trimmed.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    return KeyLine { trim(trimmed.substr(0, equals)), trim(trimmed.substr(equals + 1)) };
}

bool hasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

bool validSection(std::string_view name)
{
    name = trim(name);
    return !name.empty() && !hasLineBreak(name) && name.find(']') == std::string_view::npos;
}

// Refuses names that could not be read back as written: "a=b" would split too early, ";a" would
// become a comment, and "[a" would turn into a header if the value held a ']'.
bool validKey(std::string_view name)
{
    name = trim(name);
    return !name.empty() && !hasLineBreak(name) && name.find('=') == std::string_view::npos && name.front() != ';'
        && name.front() != '[';
}

std::string oneLine(std::string_view value)
{
    std::string text(value);
    for (char& c : text) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    return text;
}

} // namespace

std::optional<std::pair<size_t, size_t>> IniDocument::findSection(std::string_view section) const
{
    section = trim(section);
    for (size_t i = 0; i < lines_.size(); ++i) {
        const auto name = headerName(lines_[i]);
        if (!name || !namesEqual(*name, section))
            continue;
        size_t end = i + 1;
        while (end < lines_.size() && !headerName(lines_[end]))
            ++end;
        return std::make_pair(i + 1, end);
    }
    return std::nullopt;
}

std::optional<size_t> IniDocument::findKey(size_t begin, size_t end, std::string_view key) const
{
    key = trim(key);
    for (size_t i = begin; i < end; ++i) {
        const auto line = keyLine(lines_[i]);
        if (line && namesEqual(line->key, key))
            return i;
    }
    return std::nullopt;
}

std::optional<std::string> IniDocument::value(std::string_view section, std::string_view key) const
{
    const auto range = findSection(section);
    if (!range)
        return std::nullopt;
    const auto index = findKey(range->first, range->second, key);
    if (!index)
        return std::nullopt;
    // findKey returns only lines that keyLine accepts, so the optional is filled here. The copy
    // lets the text outlive the document, which is a temporary in the IniFile reads.
    return std::string(keyLine(lines_[*index])->value);
}

bool IniDocument::sectionExists(std::string_view section) const { return findSection(section).has_value(); }

// Names come in line order with their own spelling; a key written twice is listed twice, though
// value() sees only the first.
std::vector<std::string> IniDocument::keys(std::string_view section) const
{
    std::vector<std::string> names;
    if (const auto range = findSection(section)) {
        for (size_t i = range->first; i < range->second; ++i) {
            if (const auto line = keyLine(lines_[i]))
                names.emplace_back(line->key);
        }
    }
    return names;
}

bool IniDocument::setValue(std::string_view section, std::string_view key, std::string_view value)
{
    if (!validSection(section) || !validKey(key))
        return false;
    section = trim(section);
    key = trim(key);
    const std::string text = oneLine(value);
    auto range = findSection(section);
    if (!range) {
        lines_.push_back("[" + std::string(section) + "]");
        lines_.push_back(std::string(key) + "=" + text);
        return true;
    }
    if (const auto index = findKey(range->first, range->second, key)) {
        // The key keeps the spelling it was first written with.
        const std::string name(keyLine(lines_[*index])->key);
        lines_[*index] = name + "=" + text;
        return true;
    }
    // After the section's last line that is not blank.
    size_t at = range->second;
    // Blank lines before the next section stay below the new key. The lower bound keeps the key
    // under its header even when the section holds only blanks.
    while (at > range->first && trim(lines_[at - 1]).empty())
        --at;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::string(key) + "=" + text);
    return true;
}

void IniDocument::deleteKey(std::string_view section, std::string_view key)
{
    const auto range = findSection(section);
    if (!range)
        return;
    if (const auto index = findKey(range->first, range->second, key))
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*index));
}

void IniDocument::eraseSection(std::string_view section)
{
    const auto range = findSection(section);
    if (!range)
        return;
    // The range starts after the header, so one is taken off to erase the header too. Only the
    // first section of that name goes; a later one of the same name is then the one found.
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(range->first - 1),
        lines_.begin() + static_cast<std::ptrdiff_t>(range->second));
}

IniDocument IniFile::load() const
{
    std::vector<std::string> lines;
    std::string error;
    // A missing or unreadable file reads as an empty one, as the platform's
    // INI calls behave.
    if (!readTextLines(file_, lines, error))
        lines.clear();
    return IniDocument(std::move(lines));
}

bool IniFile::store(const IniDocument& document)
{
    std::error_code ec;
    if (file_.has_parent_path())
        std::filesystem::create_directories(file_.parent_path(), ec);
    std::string error;
    if (!writeTextLines(file_, document.lines(), error)) {
        lastError_ = error;
        return false;
    }
    lastError_.clear();
    return true;
}

std::string IniFile::readString(std::string_view section, std::string_view key, std::string_view fallback) const
{
    return load().value(section, key).value_or(std::string(fallback));
}

int32_t IniFile::readInteger(std::string_view section, std::string_view key, int32_t fallback) const
{
    const auto text = load().value(section, key);
    return text ? strToIntDef(*text, fallback) : fallback;
}

bool IniFile::readBool(std::string_view section, std::string_view key, bool fallback) const
{
    // The fallback travels as 1 or 0. Text such as "true" is not an integer, so it gives the
    // fallback.
    return readInteger(section, key, fallback ? 1 : 0) != 0;
}

bool IniFile::sectionExists(std::string_view section) const { return load().sectionExists(section); }

bool IniFile::valueExists(std::string_view section, std::string_view key) const
{
    return load().value(section, key).has_value();
}

std::vector<std::string> IniFile::readSectionKeys(std::string_view section) const { return load().keys(section); }

bool IniFile::writeString(std::string_view section, std::string_view key, std::string_view value)
{
    return writeStrings(section, { { std::string(key), std::string(value) } });
}

bool IniFile::writeInteger(std::string_view section, std::string_view key, int32_t value)
{
    return writeString(section, key, std::to_string(value));
}

bool IniFile::writeBool(std::string_view section, std::string_view key, bool value)
{
    return writeString(section, key, value ? "1" : "0");
}

// All or nothing: pairs are set in memory, and a refused name returns before store(), so the file
// keeps its old contents even when earlier pairs were accepted. A key given twice ends with its
// last value.
bool IniFile::writeStrings(std::string_view section, const std::vector<std::pair<std::string, std::string>>& values)
{
    IniDocument document = load();
    for (const auto& [key, value] : values) {
        if (!document.setValue(section, key, value)) {
            lastError_ = "not a valid INI name: [" + std::string(section) + "] " + key;
            return false;
        }
    }
    return store(document);
}

bool IniFile::deleteKey(std::string_view section, std::string_view key)
{
    IniDocument document = load();
    // A missing key counts as done and nothing is written, so deleting from an absent file does
    // not create it.
    if (!document.value(section, key))
        return true;
    document.deleteKey(section, key);
    return store(document);
}

bool IniFile::eraseSection(std::string_view section)
{
    IniDocument document = load();
    if (!document.sectionExists(section))
        return true;
    document.eraseSection(section);
    return store(document);
}

} // namespace zelcam::text
