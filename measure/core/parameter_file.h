#pragma once
// The parameter file ("Config.pdt" and the files the user saves): the
// measurement settings and the layout of the measurement windows, as a
// versioned sequence of little-endian values with no tags:
//   Int32      4 bytes, two's complement
//   Byte       1 byte; 1 is true, anything else false
//   String     an Int32 count n, then n Int32 cells, each an 8-bit character
//              in its low byte (the Cyrillic code page; UTF-8 after a byte-
//              order mark when a text does not fit it)
//   FloatText  a String: the general number form, 15 significant digits
//   ExpText    a String: the exponent form, 4 digits, 4-digit exponent
// The writer always writes version 31. The reader takes every version: a
// group of values that an older file lacks gets the group's defaults.
//
// Reading never half-applies a file. It reads into a staging copy; a value
// that is no number takes its default and the reading goes on; values are
// brought into their ranges; a file that ends early or holds a text running
// past its end is refused whole. A file that needed any of this is kept
// beside itself as "<name>.bak" before anything can overwrite it.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "measure/core/state.h"

namespace zelcam::measure {

inline constexpr int32_t kParameterFileVersion = 31;
inline constexpr int kParameterFields = 184;

// Every value the parameter file holds.
struct ParameterSet {
    int32_t CursorStyle = 1;
    ReservedValues Reserved;
    int32_t CurrentInput = 1;
    std::array<Extended, kInputs> InputScale {};
    AccumulationSettings Accumulation;
    Extended SignalThreshold = 0.0L;
    int32_t SampleSize = 100;
    bool OneShot = false;
    YWeights Weights;
    GraphPrintSettings GraphPrint;
    DefectSettings1 Defect1;
    DefectSettings2 Defect2;
    DefectSettings3 Defect3;
    int32_t ApertureSize = 1;
    ConvolutionSettings Convolution;
    int16_t CycleFrameCount = 1;
    int32_t SupplyLevel = 0, LightLevel = 0, PowerBlockAddress = 0;
    ZoomCorrection Zoom;
    int32_t DisplayScale = 0;
    WindowStates Windows;
};

ParameterSet CollectParameters(const MeasureState& state);
void ApplyParameters(const ParameterSet& values, MeasureState& state);

// The values of a program that finds no parameter file. The cycle-save
// folder is the program's folder.
ParameterSet MissingFileDefaults(const std::string& programDir);

enum class ParameterEncoding { Int32, Int16, Byte, String, FloatText, ExpText };

using ParameterRef = std::variant<int32_t*, int16_t*, bool*, std::string*, Extended*>;

enum class DefaultRule {
    Value,          // Default
    IdentityKernel, // 1 for the pixel itself, 0 elsewhere
    ProgramDir,     // the program's folder
};

// One line of the file's table. Int16 values are written sign-extended as
// Int32 and read back into 16 bits.
struct ParameterField {
    int No;
    const char* Name;
    ParameterEncoding Encoding;
    int Count;      // values in the run
    int ReadAbove;  // the file's version must be above this; -1 for every file
    Extended Default; // for an older file, a value that is no number, and a non-finite value to write
    DefaultRule Rule;
    std::optional<IntRange> Range;
    ParameterRef (*Access)(ParameterSet&, int index); // null for the version
};

// The 184 fields in file order.
std::span<const ParameterField> ParameterFields();

// The stream routines.
class ParameterReader {
public:
    explicit ParameterReader(std::string_view bytes) : bytes_(bytes) { }
    size_t remaining() const { return bytes_.size() - pos_; }
    std::optional<int32_t> ReadInt();
    std::optional<bool> ReadBool();
    // The 8-bit cells as they are; none when the count is negative or the
    // cells run past the end.
    std::optional<std::string> ReadString();

private:
    std::string_view bytes_;
    size_t pos_ = 0;
};
void WriteInt(std::string& out, int32_t value);
void WriteBool(std::string& out, bool value);
// Cells of the 8-bit characters, as they are.
void WriteString(std::string& out, std::string_view bytes);

// The file of these values, version 31.
std::string EncodeParameterFile(const ParameterSet& values);

struct ParameterReadResult {
    enum class Status { Read, Repaired, Refused };
    Status ReadStatus = Status::Refused;
    int32_t Version = 0;
    ParameterSet Values;               // whole only unless refused
    std::vector<std::string> Problems; // what was defaulted or clamped, or why the file was refused
};

// Reads a file's bytes into a staging copy. programDir is the default of
// the cycle-save folder.
ParameterReadResult DecodeParameterFile(std::string_view bytes, const std::string& programDir);

struct ParameterLoadResult {
    enum class Status {
        Loaded,   // applied as it was
        Repaired, // applied with values defaulted or clamped; see Message
        Missing,  // no such file: the missing-file defaults are applied
        Refused,  // not applied; see Message
    };
    Status LoadStatus = Status::Refused;
    std::string Message;               // for the user, once; empty when loaded as it was
    std::filesystem::path Backup;      // where a damaged file was kept, if it was
    std::string CaptionName;           // the file's name without folder and extension, when applied
};

// Loads a parameter file into the program's records. A relative name lies
// in the program's folder. A cycle-save folder that does not exist becomes
// the program's folder. InstructionFileName becomes the file's name with
// ".txt" when a file is applied.
ParameterLoadResult LoadConfigFile(const std::filesystem::path& fileName, MeasureState& state);

// Writes a version 31 file of the records, replacing any file of that name
// whole; false with an error when it cannot.
bool SaveConfigFile(const std::filesystem::path& fileName, const MeasureState& state, std::string& error);

// The main window's caption after a load: language line 0, the version and
// the file's name ("... 31.1 (Config)").
std::string ParameterFileCaption(std::string_view title, std::string_view captionName);

} // namespace zelcam::measure
