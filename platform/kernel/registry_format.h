#pragma once
// The text form of one registry hive, and the in-memory hive it holds.
//
//   ; zelcam registry hive, format 2
//   [Software\ZelCamDrv]
//   "I2C Visible"=dword:00000001
//   "Name"="ZelCam USB Camera"
//   "Blob"=hex:01,02,ff
//   "Odd"=hex(4):01,02
//   @="default value"
//   ; end of hive
//
// The last line marks the end: a file cut short anywhere, even at a line
// end or to nothing, lacks it and does not parse. Only blank lines may
// follow it. Files of the first format (first line "; zelcam registry
// hive", no end mark) are still read, as HiveForm::Unmarked; their
// completeness cannot be told. A key exists when its section exists. Key paths and value names compare
// without regard to ASCII case and keep the case they were created with.
// REG_SZ data is kept as UTF-8 text without its terminator; every other type
// is kept as raw bytes.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zelcam::registry {

inline constexpr uint32_t kRegNone = 0;
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;

// Orders names as the registry compares them: ASCII letters without case.
struct NameLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};
bool namesEqual(std::string_view a, std::string_view b);

struct Value {
    std::string name; // as created
    uint32_t type = kRegNone;
    std::vector<uint8_t> data;

    bool operator==(const Value&) const = default;
};

struct Key {
    std::string path; // as created, components separated by '\'
    std::map<std::string, Value, NameLess> values;

    bool operator==(const Key&) const = default;
};

struct Hive {
    std::map<std::string, Key, NameLess> keys;

    bool operator==(const Hive&) const = default;
};

struct ParseError {
    int line = 0;
    std::string reason;
};

enum class HiveForm {
    Marked, // ends with the end mark, as every file is written now
    Unmarked, // written by the first format's writer, which set no end mark
};

// Parses a hive file. On failure returns false and says where and why; the
// hive is then left empty. form, when given, tells how a parsed file ended.
// With badLines, a line that does not read (and the values of a key line
// that does not) is skipped and listed there instead, and the rest of the
// hive is kept; a file cut short or with a NUL byte still fails whole.
bool parseHive(std::string_view text, Hive& hive, ParseError& error, HiveForm* form = nullptr,
    std::vector<ParseError>* badLines = nullptr);

// Writes the text form, end mark included; parseHive of the result gives
// the same hive.
std::string formatHive(const Hive& hive);

// A key path is a '\'-separated list of non-empty components without control
// characters, at most 255 characters each. Leading and trailing separators
// are not part of a valid path.
bool isValidKeyPath(std::string_view path);
bool isValidValueName(std::string_view name);

} // namespace zelcam::registry
