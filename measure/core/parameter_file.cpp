/*
 * Turns a ParameterSet into the bytes of a parameter file and back, both ways by walking the same
 * ParameterFields() table, so the table's order is the file's layout. A load runs from the file's
 * bytes through DecodeParameterFile, which fills defaults, parses and clamps, to ApplyParameters,
 * which copies the finished set into MeasureState. A save runs the other way: CollectParameters,
 * EncodeParameterFile, then one replacement of the file. Decoding works on its own ParameterSet,
 * so a refused file leaves the measurement settings in MeasureState as they were. A damaged file
 * is copied aside before its values are applied.
 */
#include "measure/core/parameter_file.h"

#include <sys/stat.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/kernel/file_replace.h"
#include "platform/text/numbers.h"
#include "platform/text/textfile.h"

namespace zelcam::measure {

// ReadInt and WriteInt copy the machine's own int32_t bytes with memcpy, so the file's byte order
// is the machine's.
static_assert(std::endian::native == std::endian::little, "parameter files are little-endian like this machine");

namespace {

// A parameter file is a few kilobytes; anything this large is no such file.
constexpr off_t kMaxFileBytes = 16 << 20;

// Groups a program without any file takes differently from an older file.
struct MissingFileValue {
    // Matched against ParameterField::No; the value then holds for each index of that field's run.
    int No;
    Extended Value;
};
constexpr MissingFileValue kMissingFileValues[] = {
    { 143, 255.0L }, // NormValue
    { 144, 1 },      // RB1 checked
    { 146, 1 },      // RB2 checked
    { 147, 1 },      // RB3 checked
};

// With five values to a row, row 2 and column 2, both counted from 0, give index 12, the middle of
// the 25.
constexpr int kKernelCentre = 2 * 5 + 2; // Kernel[3][3]

// For a missing file, an entry in kMissingFileValues wins over the field's rule and its Default.
// Without an entry, or with missingFile false, the rule decides first and Default comes last.
Extended DefaultValue(const ParameterField& f, int index, bool missingFile)
{
    if (missingFile) {
        for (const auto& m : kMissingFileValues) {
            if (m.No == f.No)
                return m.Value;
        }
    }
    // A lone 1 in the middle makes a convolution that gives each pixel back unchanged.
    if (f.Rule == DefaultRule::IdentityKernel)
        return index == kKernelCentre ? 1.0L : 0.0L;
    return f.Default;
}

// Joins several lambdas into one callable, so that std::visit picks the one whose pointer type
// matches the alternative held in a ParameterRef.
template <class... Ts> struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Lets Overloaded { ... } deduce its bases from the lambdas in the braces.
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

// Writes one default through the field's accessor, converted to the type the accessor points at. A
// string takes nothing from the numeric default: it becomes programDir or empty, depending on the
// rule.
void SetDefault(const ParameterField& f, ParameterSet& p, int index, const std::string& programDir, bool missingFile)
{
    const Extended value = DefaultValue(f, index, missingFile);
    std::visit(Overloaded {
                   [&](int32_t* v) { *v = static_cast<int32_t>(value); },
                   [&](int16_t* v) { *v = static_cast<int16_t>(value); },
                   [&](bool* v) { *v = value != 0; },
                   [&](std::string* v) { *v = f.Rule == DefaultRule::ProgramDir ? programDir : std::string(); },
                   [&](Extended* v) { *v = value; },
               },
        f.Access(p, index));
}

// Gives text that the reader can parse again. For example, a NaN leaves number empty, which
// selects the default, and that is formatted the same way as an ordinary value.
std::string NumberText(const ParameterField& f, int index, Extended value)
{
    const auto format = [&](Extended v) {
        return f.Encoding == ParameterEncoding::ExpText ? text::formatExponent(v, 4, 4) : text::formatGeneral(v, 15);
    };
    // A value that would not read back as a number (not finite, or rounded
    // up past the largest value of the type) is written as the default.
    std::string number = std::isfinite(value) ? format(value) : std::string();
    // The test for empty comes first, so parseFloat sees formatted text only. The fallback passes
    // false because a written file carries the field's ordinary default, not the missing-file
    // value.
    if (number.empty() || !text::parseFloat(number))
        number = format(DefaultValue(f, index, false));
    return number;
}

std::string FieldLabel(const ParameterField& f, int index)
{
    std::string label = f.Name;
    // The index counts from 0 and the label from 1: index 12 of a 25-value run reads "(value 13)".
    // A single value gets the bare name.
    if (f.Count > 1)
        label += " (value " + std::to_string(index + 1) + ")";
    return label;
}

// Quotes text from a damaged file for a message. The limit of 40 counts bytes before decoding, so
// a 41-byte text shows its first 40 bytes and then dots.
std::string Printable(std::string_view bytes)
{
    std::string shown = text::decodeText(bytes.substr(0, 40));
    return "\"" + shown + (bytes.size() > 40 ? "...\"" : "\"");
}

// Looks at index 0 alone, so a Range belongs to a field with a single value. Types other than the
// two integers fall to the empty generic lambda, which overload resolution picks only when no
// exact match exists.
void ClampInt(const ParameterField& f, ParameterSet& p, std::vector<std::string>& problems)
{
    if (!f.Range)
        return;
    const IntRange range = *f.Range;
    std::visit(Overloaded {
                   [&](int32_t* v) {
                       if (!range.contains(*v)) {
                           problems.push_back(std::string(f.Name) + " " + std::to_string(*v) + " read as "
                               + std::to_string(range.clamp(*v)));
                           *v = range.clamp(*v);
                       }
                   },
                   [&](int16_t* v) {
                       if (!range.contains(*v)) {
                           problems.push_back(std::string(f.Name) + " " + std::to_string(*v) + " read as "
                               + std::to_string(range.clamp(*v)));
                           *v = static_cast<int16_t>(range.clamp(*v));
                       }
                   },
                   [](auto*) {},
               },
        f.Access(p, 0));
}

// Offset and zone size together must not exceed 100. With zoneSize 30, an offset of -5 becomes 0
// and is listed, while 80 becomes 70 without an entry, so that change alone doesn't mark the file
// as repaired. The result stays at 0 or above as long as zoneSize is at most 100.
void ClampZone(const char* name, int32_t zoneSize, int32_t& offsetX, int32_t& offsetY,
    std::vector<std::string>& problems)
{
    for (int32_t* offset : { &offsetX, &offsetY }) {
        if (*offset < 0) {
            problems.push_back(std::string("ZoneOffset") + (offset == &offsetX ? "X" : "Y") + " of " + name + " "
                + std::to_string(*offset) + " read as 0");
            *offset = 0;
        }
        // The zone stays inside the picture; this is how every file has always read.
        if (*offset > 100 - zoneSize)
            *offset = 100 - zoneSize;
    }
}

// Brings every value into its range; what had to change is listed.
void ClampValues(ParameterSet& p, std::vector<std::string>& problems)
{
    // The single-field ranges come first, so the checks below that combine several values work on
    // numbers already brought into range.
    for (const ParameterField& f : ParameterFields()) {
        if (f.Access)
            ClampInt(f, p, problems);
    }
    // Two separate sizes are allowed, which a range from low to high can't express: 4 lies between
    // them and still becomes 3.
    if (p.Convolution.KernelSize != 3 && p.Convolution.KernelSize != 5) {
        problems.push_back("KernelSize " + std::to_string(p.Convolution.KernelSize) + " read as 3");
        p.Convolution.KernelSize = 3;
    }
    // An unknown scale goes to 0 rather than to the nearest end of the range, unlike the values
    // handled by ClampInt.
    if (!Range::DisplayScale.contains(p.DisplayScale)) {
        problems.push_back("DisplayScale " + std::to_string(p.DisplayScale) + " read as 0");
        p.DisplayScale = 0;
    }
    YWeights& w = p.Weights;
    // Summing in 64 bits keeps three large int32_t weights from overflowing. Weights such as 1, -1
    // and 0 are caught too, since it is the sum that must not be 0.
    if (int64_t { w.WeightR } + w.WeightG + w.WeightB == 0) {
        problems.push_back("luminance weights " + std::to_string(w.WeightR) + ", " + std::to_string(w.WeightG) + ", "
            + std::to_string(w.WeightB) + " sum to 0; read as 1, 1, 1");
        // The message above has to be built first, as this wipes the old weights. Assigning a
        // fresh YWeights also returns its other members, if it has them, to their initial values.
        w = YWeights {};
        w.WeightR = w.WeightG = w.WeightB = 1;
    }
    // Each pair holds a pointer into p, so the loop changes the set itself and not a copy.
    for (auto [divisor, name] : { std::pair { &p.Accumulation.FormulaK1, "FormulaK1" },
             std::pair { &p.Accumulation.FormulaK3, "FormulaK3" } }) {
        if (*divisor == 0) {
            problems.push_back(std::string(name) + " 0 read as 1");
            *divisor = 1.0L;
        }
    }
    ClampZone("DefectSettings1", p.Defect1.ZoneSize, p.Defect1.ZoneOffsetX, p.Defect1.ZoneOffsetY, problems);
    ClampZone("DefectSettings3", p.Defect3.ZoneSize, p.Defect3.ZoneOffsetX, p.Defect3.ZoneOffsetY, problems);
}

std::filesystem::path BackupPath(const std::filesystem::path& file)
{
    std::filesystem::path backup = file;
    // Appends to the whole name instead of replacing the extension: "Config.pdt" gives
    // "Config.pdt.bak", so files that differ only in extension get separate backups.
    backup += ".bak";
    return backup;
}

} // namespace

// On too few bytes the position stays where it was, so a failed read consumes nothing.
std::optional<int32_t> ParameterReader::ReadInt()
{
    if (remaining() < 4)
        return std::nullopt;
    int32_t v;
    // The position need not be a multiple of 4, since single-byte values and strings mix in the
    // stream; memcpy reads from any alignment.
    std::memcpy(&v, bytes_.data() + pos_, 4);
    pos_ += 4;
    return v;
}

std::optional<bool> ParameterReader::ReadBool()
{
    if (remaining() < 1)
        return std::nullopt;
    return static_cast<uint8_t>(bytes_[pos_++]) == 1;
}

std::optional<std::string> ParameterReader::ReadString()
{
    // Remembered so that a bad count is given back as well, leaving the reader as if nothing had
    // been read.
    const size_t start = pos_;
    const auto count = ReadInt();
    // Dividing what remains, rather than multiplying the count, can't overflow: a count of 3 with
    // 11 bytes left fails because 11 / 4 is 2. The check also stands before the allocation, so a
    // damaged count can't ask for a huge string, and the negative test has to precede the cast to
    // size_t.
    if (!count || *count < 0 || static_cast<size_t>(*count) > remaining() / 4) {
        pos_ = start;
        return std::nullopt;
    }
    std::string text(static_cast<size_t>(*count), '\0');
    for (char& c : text) {
        c = bytes_[pos_]; // the low byte of the cell
        pos_ += 4;
    }
    return text;
}

void WriteInt(std::string& out, int32_t value)
{
    char b[4];
    std::memcpy(b, &value, 4);
    out.append(b, 4);
}

// True must be exactly 1, the one byte ReadBool takes as true.
void WriteBool(std::string& out, bool value) { out.push_back(value ? 1 : 0); }

void WriteString(std::string& out, std::string_view bytes)
{
    WriteInt(out, static_cast<int32_t>(bytes.size()));
    // The cast to uint8_t stops sign extension where char is signed: byte 0xE0 is written as 224,
    // not as -32.
    for (char c : bytes)
        WriteInt(out, static_cast<uint8_t>(c));
}

// Runs through the table with missingFile set, so the result has the special values of
// kMissingFileValues. DecodeParameterFile also starts from this set.
ParameterSet MissingFileDefaults(const std::string& programDir)
{
    ParameterSet p;
    for (const ParameterField& f : ParameterFields()) {
        if (!f.Access)
            continue;
        for (int i = 0; i < f.Count; ++i)
            SetDefault(f, p, i, programDir, true);
    }
    return p;
}

std::string EncodeParameterFile(const ParameterSet& values)
{
    ParameterSet p = values; // the accessors hand out references to change
    std::string out;
    // The version is written here because its table entry has no accessor and the loop skips it.
    WriteInt(out, kParameterFileVersion);
    for (const ParameterField& f : ParameterFields()) {
        if (!f.Access)
            continue;
        for (int i = 0; i < f.Count; ++i) {
            // The accessor's pointer type must agree with the field's Encoding; std::get throws
            // bad_variant_access when they differ.
            const ParameterRef ref = f.Access(p, i);
            switch (f.Encoding) {
            case ParameterEncoding::Int32:
                WriteInt(out, *std::get<int32_t*>(ref));
                break;
            case ParameterEncoding::Int16:
                WriteInt(out, *std::get<int16_t*>(ref));
                break;
            case ParameterEncoding::Byte:
                WriteBool(out, *std::get<bool*>(ref));
                break;
            case ParameterEncoding::String:
                // The text is encoded before WriteString counts it, so the stored count is in
                // encoded bytes, not in characters.
                WriteString(out, text::encodeText(*std::get<std::string*>(ref)));
                break;
            case ParameterEncoding::FloatText:
            case ParameterEncoding::ExpText:
                WriteString(out, NumberText(f, i, *std::get<Extended*>(ref)));
                break;
            }
        }
    }
    return out;
}

// Must consume the fields in exactly the order EncodeParameterFile writes them; with no tags in
// the stream, one field skipped or read twice would shift everything after it.
ParameterReadResult DecodeParameterFile(std::string_view bytes, const std::string& programDir)
{
    ParameterReadResult result;
    result.Values = MissingFileDefaults(programDir);
    ParameterSet& p = result.Values;
    ParameterReader reader(bytes);
    const auto version = reader.ReadInt();
    if (!version) {
        // ReadStatus begins as Refused, so the early returns need not set it.
        result.Problems.push_back("the file ends before its version");
        return result;
    }
    result.Version = *version;
    // Kept apart from result.Problems so that a file that breaks off reports that alone, without
    // the smaller repairs found on the way.
    std::vector<std::string> problems;
    for (const ParameterField& f : ParameterFields()) {
        if (!f.Access)
            continue;
        // An older file has no bytes for this field, so none are read. With ReadAbove 12, version
        // 12 takes the defaults and version 13 reads the values.
        if (f.ReadAbove >= 0 && *version <= f.ReadAbove) {
            // Has to overwrite what MissingFileDefaults put there: for fields such as 144 an older
            // file can mean something else than no file at all.
            for (int i = 0; i < f.Count; ++i)
                SetDefault(f, p, i, programDir, false);
            continue;
        }
        for (int i = 0; i < f.Count; ++i) {
            const ParameterRef ref = f.Access(p, i);
            bool read = true;
            switch (f.Encoding) {
            case ParameterEncoding::Int32:
            case ParameterEncoding::Int16: {
                const auto v = reader.ReadInt();
                if ((read = v.has_value())) {
                    // The narrowing cast keeps the low 16 bits, which restores values written from
                    // an int16_t, negative ones included.
                    if (f.Encoding == ParameterEncoding::Int32)
                        *std::get<int32_t*>(ref) = *v;
                    else
                        *std::get<int16_t*>(ref) = static_cast<int16_t>(*v);
                }
                break;
            }
            case ParameterEncoding::Byte: {
                const auto v = reader.ReadBool();
                if ((read = v.has_value()))
                    *std::get<bool*>(ref) = *v;
                break;
            }
            case ParameterEncoding::String: {
                const auto v = reader.ReadString();
                if ((read = v.has_value()))
                    *std::get<std::string*>(ref) = text::decodeText(*v);
                break;
            }
            case ParameterEncoding::FloatText:
            case ParameterEncoding::ExpText: {
                const auto v = reader.ReadString();
                // Leaves the switch with read false, so the common check below refuses the file.
                if (!(read = v.has_value()))
                    break;
                if (const auto number = text::parseFloat(*v)) {
                    *std::get<Extended*>(ref) = *number;
                } else {
                    // The string was consumed in full, so the stream is still in step and the next
                    // field can be read.
                    SetDefault(f, p, i, programDir, false);
                    problems.push_back(FieldLabel(f, i) + " " + Printable(*v) + " is no number; read as "
                        + text::formatGeneral(*std::get<Extended*>(ref), 15));
                }
                break;
            }
            }
            if (!read) {
                // Replaces the list instead of adding to it. The values read so far stay in the
                // result, but its status remains Refused and LoadConfigFile doesn't apply them.
                result.Problems = { "the file breaks off at " + FieldLabel(f, i) + " (field " + std::to_string(f.No)
                    + " of version " + std::to_string(*version) + ")" };
                return result;
            }
        }
    }
    // Runs once every field is in place, because several checks compare values from different
    // fields. Defaults pass through it as well.
    ClampValues(p, problems);
    result.Problems = std::move(problems);
    // Whether anything was listed decides the status, so a repair that adds no problem leaves the
    // file counted as read.
    result.ReadStatus = result.Problems.empty() ? ParameterReadResult::Status::Read
                                                : ParameterReadResult::Status::Repaired;
    return result;
}

// The mirror of ApplyParameters. A setting must appear in both: left out here, a save would write
// its initial value; left out there, a load would drop it.
ParameterSet CollectParameters(const MeasureState& s)
{
    ParameterSet p;
    p.CursorStyle = s.Cursor.CursorStyle;
    p.Reserved = s.Measurement.Reserved;
    p.CurrentInput = s.Inputs.CurrentInput;
    p.InputScale = s.Inputs.InputScale;
    p.Accumulation = s.Accumulation;
    p.SignalThreshold = s.Measurement.Signal.Threshold;
    p.SampleSize = s.Measurement.Signal.SampleSize;
    p.OneShot = s.Measurement.Signal.OneShot;
    p.Weights = s.Weights;
    p.GraphPrint = s.Measurement.GraphPrint;
    p.Defect1 = s.Measurement.Defect1;
    p.Defect2 = s.Measurement.Defect2;
    p.Defect3 = s.Measurement.Defect3;
    p.ApertureSize = s.Measurement.NonUniformity.ApertureSize;
    p.Convolution = s.Measurement.Convolution;
    p.CycleFrameCount = s.Measurement.CycleSave.CycleFrameCount;
    p.SupplyLevel = s.Bus.SupplyLevel;
    p.LightLevel = s.Bus.LightLevel;
    p.PowerBlockAddress = s.Bus.PowerBlockAddress;
    p.Zoom = s.Measurement.Zoom;
    p.DisplayScale = s.Frame.DisplayScale;
    p.Windows = s.Windows;
    return p;
}

// Copies without checking, so the values should already be in range, as those from
// DecodeParameterFile and MissingFileDefaults are meant to be.
void ApplyParameters(const ParameterSet& p, MeasureState& s)
{
    s.Cursor.CursorStyle = p.CursorStyle;
    s.Measurement.Reserved = p.Reserved;
    s.Inputs.CurrentInput = p.CurrentInput;
    s.Inputs.InputScale = p.InputScale;
    s.Accumulation = p.Accumulation;
    s.Measurement.Signal.Threshold = p.SignalThreshold;
    s.Measurement.Signal.SampleSize = p.SampleSize;
    s.Measurement.Signal.OneShot = p.OneShot;
    s.Weights = p.Weights;
    s.Measurement.GraphPrint = p.GraphPrint;
    s.Measurement.Defect1 = p.Defect1;
    s.Measurement.Defect2 = p.Defect2;
    s.Measurement.Defect3 = p.Defect3;
    s.Measurement.NonUniformity.ApertureSize = p.ApertureSize;
    s.Measurement.Convolution = p.Convolution;
    s.Measurement.CycleSave.CycleFrameCount = p.CycleFrameCount;
    s.Bus.SupplyLevel = p.SupplyLevel;
    s.Bus.LightLevel = p.LightLevel;
    s.Bus.PowerBlockAddress = p.PowerBlockAddress;
    s.Measurement.Zoom = p.Zoom;
    s.Frame.DisplayScale = p.DisplayScale;
    s.Windows = p.Windows;
}

// Works in the order find, read, decode, back up, apply. Each early return before ApplyParameters
// leaves the settings alone and, apart from a missing file, puts the reason in Message.
ParameterLoadResult LoadConfigFile(const std::filesystem::path& fileName, MeasureState& state)
{
    // Every load, taken or not, lets a script step that waits for it go on.
    state.Script.Continue = true;
    ParameterLoadResult result;
    const std::string& programDir = state.App.ProgramDir;
    const std::filesystem::path file
        = fileName.is_relative() && !programDir.empty() ? std::filesystem::path(programDir) / fileName : fileName;

    struct stat info {};
    // ENOENT alone counts as a missing file and brings in the defaults. After another stat failure
    // info is still zeroed, so the size test is passed over and readFileBytes gets to report the
    // error.
    if (::stat(file.c_str(), &info) != 0 && errno == ENOENT) {
        ApplyParameters(MissingFileDefaults(programDir), state);
        result.LoadStatus = ParameterLoadResult::Status::Missing;
        return result;
    }
    std::string bytes, error;
    // Tested before reading, so an oversized file never reaches memory. The size is consulted for
    // regular files only, where st_size is the content's length.
    if (S_ISREG(info.st_mode) && info.st_size > kMaxFileBytes) {
        result.Message = file.string() + " was not loaded: it is too large for a parameter file";
        return result;
    }
    if (!text::readFileBytes(file, bytes, error)) {
        result.Message = file.string() + " was not loaded: " + error;
        return result;
    }

    ParameterReadResult read = DecodeParameterFile(bytes, programDir);
    std::string problems;
    for (const auto& problem : read.Problems)
        problems += (problems.empty() ? "" : "; ") + problem;
    if (read.ReadStatus != ParameterReadResult::Status::Read) {
        // Keep the file as it was before a save can replace it.
        result.Backup = BackupPath(file);
        std::string backupError;
        // Writes the bytes already in memory, so the backup holds exactly what was decoded. A
        // failed backup doesn't stop a repaired file from being applied; it only changes the
        // message and leaves Backup empty.
        const bool kept = replaceFileContents(result.Backup, bytes, backupError);
        const std::string keptText = kept ? "; the file is kept as " + result.Backup.string()
                                          : "; it could not be kept: " + backupError;
        if (!kept)
            result.Backup.clear();
        if (read.ReadStatus == ParameterReadResult::Status::Refused) {
            result.Message = file.string() + " is damaged and was not loaded: " + problems + keptText;
            return result;
        }
        result.Message = file.string() + " is damaged and was loaded with changes: " + problems + keptText;
        result.LoadStatus = ParameterLoadResult::Status::Repaired;
    } else {
        result.LoadStatus = ParameterLoadResult::Status::Loaded;
    }

    // A reference into the decoded set, so the replacement takes effect when the set is applied
    // below.
    std::string& folder = read.Values.Windows.AdjSave.CycleSaveFolder;
    std::error_code ec;
    // The error_code overload returns false instead of throwing, so a folder that can't be
    // examined is treated like one that doesn't exist. This change adds no message and doesn't
    // alter the status.
    if (folder.empty() || !std::filesystem::is_directory(folder, ec))
        folder = programDir;
    ApplyParameters(read.Values, state);
    // Works on a copy because replace_extension changes its path: "Config.pdt" in some folder
    // gives "Config.txt" in the same folder, and file stays intact for the caption.
    state.Script.InstructionFileName = std::filesystem::path(file).replace_extension(".txt").string();
    result.CaptionName = file.stem().string();
    return result;
}

// The whole content is built in memory before the file is touched. Nothing is clamped here; a
// value out of range is written as it stands and corrected at the next load.
bool SaveConfigFile(const std::filesystem::path& fileName, const MeasureState& state, std::string& error)
{
    return replaceFileContents(fileName, EncodeParameterFile(CollectParameters(state)), error);
}

std::string ParameterFileCaption(std::string_view title, std::string_view captionName)
{
    // The number is fixed text and doesn't follow the version of the file that was loaded.
    return std::string(title) + " 31.1 (" + std::string(captionName) + ")";
}

} // namespace zelcam::measure
