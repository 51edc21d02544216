#pragma once
// INI files with the platform's behaviour, for the programs' settings:
//
//   [PRESET1]
//   VideoProcAmp_Brightness=120
//
// Section and key names are found without regard to case (Latin and
// Cyrillic letters); blanks around names and values are not part of them;
// lines starting with ';' are comments. The first section or key of a name
// counts. Writing updates a key's line in place, appends a new key at the
// end of its section and a new section at the end of the file, and leaves
// every other line as it was. Values are stored raw: nothing is quoted or
// escaped.
//
// IniFile reads its file at every call and rewrites it whole at every
// write (write beside, then rename); the file is created by the first
// write. The encoding is that of every text file (platform/text/textfile.h).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelcam::text {

// The text of an INI file, line by line, UTF-8.
class IniDocument {
public:
    IniDocument() = default;
    explicit IniDocument(std::vector<std::string> lines) : lines_(std::move(lines)) { }

    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    bool sectionExists(std::string_view section) const;
    std::vector<std::string> keys(std::string_view section) const;

    // False, changing nothing, for a section name holding ']' or a key name
    // holding '=' or starting with ';' or '[', or any name that is empty or
    // holds a line break. A line break inside a value becomes a blank, so a
    // value can never add lines of its own.
    bool setValue(std::string_view section, std::string_view key, std::string_view value);
    void deleteKey(std::string_view section, std::string_view key);
    void eraseSection(std::string_view section);

    const std::vector<std::string>& lines() const { return lines_; }

private:
    // [begin, end) of the section's lines after its header; nullopt when the
    // section is missing.
    std::optional<std::pair<size_t, size_t>> findSection(std::string_view section) const;
    std::optional<size_t> findKey(size_t begin, size_t end, std::string_view key) const;

    std::vector<std::string> lines_;
};

class IniFile {
public:
    explicit IniFile(std::filesystem::path file) : file_(std::move(file)) { }

    const std::filesystem::path& fileName() const { return file_; }

    std::string readString(std::string_view section, std::string_view key, std::string_view fallback) const;
    // Decimal integers; anything else gives the fallback.
    int32_t readInteger(std::string_view section, std::string_view key, int32_t fallback) const;
    // An integer other than 0 is true.
    bool readBool(std::string_view section, std::string_view key, bool fallback) const;
    bool sectionExists(std::string_view section) const;
    bool valueExists(std::string_view section, std::string_view key) const;
    std::vector<std::string> readSectionKeys(std::string_view section) const;

    // Each write returns false when the names are refused or the file cannot
    // be written; lastError() then says why.
    bool writeString(std::string_view section, std::string_view key, std::string_view value);
    bool writeInteger(std::string_view section, std::string_view key, int32_t value);
    bool writeBool(std::string_view section, std::string_view key, bool value);
    // Several keys of one section in a single rewrite.
    bool writeStrings(std::string_view section, const std::vector<std::pair<std::string, std::string>>& values);
    bool deleteKey(std::string_view section, std::string_view key);
    bool eraseSection(std::string_view section);

    const std::string& lastError() const { return lastError_; }

private:
    IniDocument load() const;
    bool store(const IniDocument& document);

    std::filesystem::path file_;
    std::string lastError_;
};

} // namespace zelcam::text
