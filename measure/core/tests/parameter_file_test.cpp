// The parameter file: files of every version written by hand from the
// layout, the round trip, the crafted-file table and the file rules.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>

#include "measure/core/parameter_file.h"
#include "measure/core/tests/parameter_layout.h"
#include "platform/text/numbers.h"
#include "platform/text/textfile.h"

namespace zelcam::measure {
namespace {

namespace fs = std::filesystem;
using namespace layout;

// The folder handed to every decode and default below. It need not exist, as these tests only
// compare it as text.
const std::string kProgramDir = "/opt/zelcap";

// Every value of p as the layout places it: read from the file, or the older-file value.
void ExpectFileValues(const ParameterSet& p, int version)
{
    // Walks the layout table, not the program's own field list, so that an error in the reader
    // cannot also hide in the expectation. Each row says whether the given version holds it.
    for (const Row& row : Rows()) {
        const bool held = Holds(version, row.no);
        if (row.enc == Enc::Str) {
            // Texts lie in the file in an 8-bit code page, so the expectation is decoded before
            // the comparison. Of the texts a version lacks, only field 157 has a default that is
            // not empty: the program's folder.
            const std::string expected
                = held ? text::decodeText(row.text(0)) : (row.no == 157 ? kProgramDir : std::string());
            EXPECT_EQ(row.getText(p), expected) << "field " << row.no << " version " << version;
            continue;
        }
        for (int i = 0; i < row.count; ++i) {
            const Extended expected = held ? row.written(i) : row.older(i);
            EXPECT_EQ(row.get(p, i), expected) << "field " << row.no << " value " << i << " version " << version;
        }
    }
}

ParameterReadResult Decode(std::string_view bytes) { return DecodeParameterFile(bytes, kProgramDir); }

TEST(ParameterFileTest, AFileOfEveryVersionReadsIntoItsValuesAndTheDefaultsOfTheGroupsItLacks)
{
    // The range goes one step beyond versions 0 to 31 at each end. The number is reported as
    // stored, even when the values are read by the rules of another version.
    for (int version = -1; version <= 32; ++version) {
        const ParameterReadResult r = Decode(HandWrittenFile(version));
        ASSERT_EQ(r.ReadStatus, ParameterReadResult::Status::Read) << version << ": " << testing::PrintToString(r.Problems);
        EXPECT_EQ(r.Version, version);
        ExpectFileValues(r.Values, version);
    }
}

TEST(ParameterFileTest, OlderVersionsGiveTheirGroupsDefaults)
{
    const ParameterSet v4 = Decode(HandWrittenFile(4)).Values;
    // Versions 4 and 5 are tested as a pair, as are 30 and 31 below: the value changes exactly
    // where the version starts to hold it, so a limit that is off by one shows up.
    EXPECT_EQ(v4.SampleSize, 100);
    EXPECT_FALSE(v4.OneShot);
    EXPECT_EQ(Decode(HandWrittenFile(5)).Values.SampleSize, 5000);

    const ParameterSet v28 = Decode(HandWrittenFile(28)).Values;
    EXPECT_FALSE(v28.Windows.Def1Form.Checked);
    EXPECT_EQ(v28.Defect3.ZoneSize, 50);
    EXPECT_EQ(v28.Defect3.DefectCount, 15);
    EXPECT_TRUE(v28.Defect3.ByThreshold);

    EXPECT_EQ(Decode(HandWrittenFile(30)).Values.DisplayScale, 0);
    EXPECT_EQ(Decode(HandWrittenFile(31)).Values.DisplayScale, 3);

    // An older file's tuner defaults are not those of a program without a file.
    const ParameterSet v15 = Decode(HandWrittenFile(15)).Values;
    // With no file at all the same fields are 255, true and so on, as the missing-file test on
    // disk checks. The two sets of defaults must stay apart.
    EXPECT_EQ(v15.Windows.Tuner.NormValue, 10.0L);
    EXPECT_FALSE(v15.Windows.Tuner.RB1);
    EXPECT_FALSE(v15.Windows.Tuner.RB2);
    EXPECT_EQ(v15.Windows.AdjSave.CycleSaveFolder, kProgramDir);
}

TEST(ParameterFileTest, ANewerVersionReadsAs31AndIgnoresWhatFollows)
{
    std::string bytes = HandWrittenFile(31);
    // The version is the first Int32 of the file, so replacing four bytes changes it and leaves
    // every later value where it was.
    bytes.replace(0, 4, Bytes().i32(99).s);
    bytes += "whatever a newer program adds";
    const ParameterReadResult r = Decode(bytes);
    ASSERT_EQ(r.ReadStatus, ParameterReadResult::Status::Read);
    // The caller sees the stored 99, while the values are taken by the layout of version 31.
    EXPECT_EQ(r.Version, 99);
    ExpectFileValues(r.Values, 31);
}

TEST(ParameterFileTest, TheDefaultFileStartsAsTheLayoutSaysAndHasItsSize)
{
    const std::string file = EncodeParameterFile(MissingFileDefaults(kProgramDir));
    Bytes golden;
    // The first number is the version. Each text after that is an Int32 count followed by one
    // Int32 per character, so "1" takes eight bytes.
    golden.i32(31).i32(1).i32(3).i32(32).i32(1).i32(0).i32(2).i32(1).i32(1).i32(1);
    golden.text("1").text("0").text("1").text("0").text("0");
    golden.i32(400).i32(350).i32(100).i32(100).byte(0);
    EXPECT_EQ(file.substr(0, golden.s.size()), golden.s);
    // 92 Int32, 70 Bytes, two empty texts, the folder, eleven one-digit
    // FloatTexts and 57 ExpTexts of eleven characters.
    EXPECT_EQ(file.size(), 3274u + 4 * kProgramDir.size());
}

TEST(ParameterFileTest, NumberTextsAreWrittenInTheirTwoForms)
{
    ParameterSet p = MissingFileDefaults(kProgramDir);
    // The formula factors use the short general form. The input scales use the exponent form, with
    // four significant digits and a four-digit exponent.
    p.Accumulation.FormulaK1 = 2.5e-7L;
    p.Accumulation.FormulaK2 = 0.5L;
    p.Accumulation.FormulaK4 = 1e20L;
    p.InputScale[0] = 10;
    p.InputScale[1] = -0.25L;
    p.InputScale[2] = 1.23456L;
    const ParameterSet back = Decode(EncodeParameterFile(p)).Values;
    const std::string file = EncodeParameterFile(p);
    // The search string includes the character count, so "0.5" cannot match as the tail or the
    // start of a longer number.
    for (const char* text : { "2.5E-7", "0.5", "1E20" })
        EXPECT_NE(file.find(Bytes().text(text).s), std::string::npos) << text;
    for (const char* text : { "1.000E+0001", "-2.500E-0001", "1.235E+0000" })
        EXPECT_NE(file.find(Bytes().text(text).s), std::string::npos) << text;
    // 1.23456 is written as 1.235E+0000, so what comes back is the rounded value. A value in an
    // ExpText field survives a save unchanged only if four digits are enough for it.
    EXPECT_EQ(back.InputScale[2], 1.235L); // four significant digits stay
    EXPECT_EQ(back.Accumulation.FormulaK1, 2.5e-7L);
}

// A random state with every value in range and every number as its text keeps it.
ParameterSet RandomValues(std::mt19937& rng)
{
    ParameterSet p = MissingFileDefaults(kProgramDir);
    std::uniform_int_distribution<int> small(0, 9999);
    // A whole number from -5000 to 4999 is scaled by a power of two from -20 to 19, then passed
    // through the 15-digit text form. Without that last step, digits lost in saving would look
    // like a failed round trip.
    const auto real = [&] { return text::parseFloat(text::formatGeneral(std::ldexp(static_cast<Extended>(small(rng)) - 5000, small(rng) % 40 - 20), 15)).value(); };
    // Same idea for the exponent form: 1/7 becomes 0.1429 here, which the file can hold exactly as
    // text.
    const auto exp4 = [&] { return text::parseFloat(text::formatExponent((small(rng) - 5000) / 7.0L, 4, 4)).value(); };
    for (const ParameterField& f : ParameterFields()) {
        // An entry without an accessor gives no pointer into the set, so there is nothing to fill
        // or compare.
        if (!f.Access)
            continue;
        for (int i = 0; i < f.Count; ++i) {
            // The accessor returns a variant of typed pointers, and the visitor chooses a value by
            // the type behind it. A new field type falls into the last branch and is treated as a
            // real number unless it gets a branch of its own.
            std::visit([&](auto* v) {
                using T = std::remove_pointer_t<decltype(v)>;
                // Ranged integers get Min plus a remainder, so both ends can occur; others lie
                // between -5000 and 4999. Texts carry Cyrillic letters so that character
                // conversion is part of the round trip.
                if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, int16_t>)
                    *v = static_cast<T>(f.Range ? f.Range->Min + small(rng) % (f.Range->Max - f.Range->Min + 1) : small(rng) - 5000);
                else if constexpr (std::is_same_v<T, bool>)
                    *v = small(rng) % 2;
                else if constexpr (std::is_same_v<T, std::string>)
                    *v = "text " + std::to_string(small(rng)) + " Камера";
                else
                    *v = f.Encoding == ParameterEncoding::ExpText ? exp4() : real();
            }, f.Access(p, i));
        }
    }
    // The rules in these lines go beyond a plain range, so the loop above cannot meet them. A
    // kernel size of 4 or a FormulaK1 of zero would be repaired on reading, and the round trip
    // would then report Repaired.
    p.Convolution.KernelSize = small(rng) % 2 ? 3 : 5;
    p.Weights.WeightR = 1 + small(rng);
    p.Accumulation.FormulaK1 = 1 + small(rng);
    p.Accumulation.FormulaK3 = -1 - small(rng);
    p.DisplayScale = small(rng) % 4;
    // An offset and its zone size may come to at most 100. With a size of 30 the remainder by 71
    // gives 0 to 70. The size must already have its final value here, because the limit depends on
    // it.
    for (auto* zone : { &p.Defect1.ZoneOffsetX, &p.Defect1.ZoneOffsetY })
        *zone = small(rng) % (101 - p.Defect1.ZoneSize);
    for (auto* zone : { &p.Defect3.ZoneOffsetX, &p.Defect3.ZoneOffsetY })
        *zone = small(rng) % (101 - p.Defect3.ZoneSize);
    return p;
}

TEST(ParameterFileTest, SaveThenLoadIsTheIdentity)
{
    std::mt19937 rng(31);
    for (int round = 0; round < 20; ++round) {
        ParameterSet p = RandomValues(rng);
        const ParameterReadResult r = Decode(EncodeParameterFile(p));
        ASSERT_EQ(r.ReadStatus, ParameterReadResult::Status::Read) << testing::PrintToString(r.Problems);
        for (const ParameterField& f : ParameterFields()) {
            if (!f.Access)
                continue;
            for (int i = 0; i < f.Count; ++i) {
                // The accessor wants a mutable set even for reading. Nothing is written through
                // it, so the const result keeps its values.
                ParameterSet& back = const_cast<ParameterSet&>(r.Values);
                const bool same = std::visit([&](auto* v) {
                    // The value read back is fetched as the same pointer type as the original. If
                    // the accessor gave another type for it, std::get would throw and the test
                    // would fail.
                    return *v == *std::get<std::remove_reference_t<decltype(v)>>(f.Access(back, i));
                }, f.Access(p, i));
                EXPECT_TRUE(same) << f.Name << " value " << i;
            }
        }
        // Comparing the encoded bytes as well covers whatever the field loop skipped. A plain
        // truth check keeps a failure from printing two whole binary files.
        EXPECT_TRUE(EncodeParameterFile(r.Values) == EncodeParameterFile(p));
    }
}

TEST(ParameterFileTest, NonFiniteValuesAreWrittenAsTheFieldsDefault)
{
    ParameterSet p = MissingFileDefaults(kProgramDir);
    p.Accumulation.FormulaK1 = std::numeric_limits<Extended>::quiet_NaN();
    p.Accumulation.RecursionB = -std::numeric_limits<Extended>::infinity();
    p.InputScale[3] = std::numeric_limits<Extended>::infinity();
    p.Convolution.Kernel[2][2] = std::numeric_limits<Extended>::quiet_NaN();
    p.Convolution.Kernel[0][0] = std::numeric_limits<Extended>::infinity();
    p.Windows.Tuner.HighFrequency = std::numeric_limits<Extended>::max(); // 1.190E+4932 would not read
    const ParameterReadResult r = Decode(EncodeParameterFile(p));
    // The status is Read and not Repaired, because the writer has already put the defaults in. A
    // saved file must never need repair on its next load.
    ASSERT_EQ(r.ReadStatus, ParameterReadResult::Status::Read);
    EXPECT_EQ(r.Values.Accumulation.FormulaK1, 1.0L);
    EXPECT_EQ(r.Values.Accumulation.RecursionB, 0.0L);
    EXPECT_EQ(r.Values.InputScale[3], 1.0L);
    // The kernel's default depends on the position: 1 in the centre and 0 elsewhere, which leaves
    // a picture unchanged.
    EXPECT_EQ(r.Values.Convolution.Kernel[2][2], 1.0L);
    EXPECT_EQ(r.Values.Convolution.Kernel[0][0], 0.0L);
    EXPECT_EQ(r.Values.Windows.Tuner.HighFrequency, 800.0L);
}

TEST(ParameterFileTest, AFileCutAnywhereIsRefusedWhole)
{
    // Every version cut before each of its values and inside its version;
    // the newest also at every byte.
    for (int version = 0; version <= 31; ++version) {
        // Cuts at 1 and 3 fall inside the four-byte version, and 0 is the empty file. The layout
        // supplies the offsets where the values start.
        std::vector<size_t> cuts = { 0, 1, 3 };
        const std::string bytes = HandWrittenFile(version, &cuts);
        if (version == 31) {
            // The loop stops before bytes.size(), since a cut there would leave the file whole and
            // it would be read.
            for (size_t cut = 0; cut < bytes.size(); ++cut)
                cuts.push_back(cut);
        }
        for (size_t cut : cuts) {
            const ParameterReadResult r = Decode(std::string_view(bytes).substr(0, cut));
            ASSERT_EQ(r.ReadStatus, ParameterReadResult::Status::Refused) << "version " << version << " cut " << cut;
            // A refusal reports a single problem: reading ends at the first missing value and does
            // not list all that follow.
            ASSERT_EQ(r.Problems.size(), 1u);
        }
    }
}

// The hand-written version 31 file with one value replaced.
std::string WithValue(int no, const std::string& bytes, int index = 0)
{
    // The starts are listed per value and not per field, so a field of 25 values takes 25 entries.
    // The loop below therefore adds up row counts. The field number must be one in the layout, and
    // index must be below its count.
    std::vector<size_t> starts;
    std::string file = HandWrittenFile(31, &starts);
    size_t value = 0;
    for (const Row& row : Rows()) {
        if (row.no == no)
            break;
        value += row.count;
    }
    value += index;
    // A value ends where the next one begins, and the last one ends with the file.
    const size_t end = value + 1 < starts.size() ? starts[value + 1] : file.size();
    // The replacement may be longer or shorter than the old value. Later values then shift, which
    // is harmless because the file is read in sequence.
    file.replace(starts[value], end - starts[value], bytes);
    return file;
}

TEST(ParameterFileTest, CraftedFiles)
{
    using Status = ParameterReadResult::Status;
    // An empty check means that only the status matters, as for refused files, which have no
    // values to look at.
    struct Case {
        const char* what;
        std::string bytes;
        Status status;
        std::function<void(const ParameterSet&)> check;
    };
    const auto text = [](std::string_view t) { return Bytes().text(t).s; };
    const auto i32 = [](int64_t v) { return Bytes().i32(v).s; };
    // Three outcomes are kept apart. A count that cannot be satisfied refuses the file, since
    // nothing after it can be found. A number text that cannot be read takes the field's default.
    // A number outside its range mostly goes to the nearest end, as 99 to 16 or 5000 to 1023, but
    // DisplayScale 7 becomes 0. Narrow fields are cut first: 0x1FFFF in 16 bits is -1, which then
    // rises to 1.
    const Case cases[] = {
        { "an empty file", "", Status::Refused, {} },
        { "a title of 2^31 - 1 characters", WithValue(96, i32(0x7FFFFFFF)), Status::Refused, {} },
        { "a title of a negative count", WithValue(96, i32(-1)), Status::Refused, {} },
        { "a FloatText count running past the end", WithValue(11, i32(1 << 20) + "1"), Status::Refused, {} },
        { "FloatText abc", WithValue(11, text("abc")), Status::Repaired,
            [](const ParameterSet& p) { EXPECT_EQ(p.Accumulation.FormulaK1, 1.0L); } },
        { "FloatText NAN", WithValue(12, text("NAN")), Status::Repaired,
            [](const ParameterSet& p) { EXPECT_EQ(p.Accumulation.FormulaK2, 0.0L); } },
        { "FloatText INF", WithValue(159, text("INF")), Status::Repaired,
            [](const ParameterSet& p) { EXPECT_EQ(p.Accumulation.RecursionA, 1.0L); } },
        { "FloatText beyond the type", WithValue(167, text("1E99999")), Status::Repaired,
            [](const ParameterSet& p) { EXPECT_EQ(p.Zoom.XKoef, 1.0L); } },
        { "an empty FloatText", WithValue(15, text("")), Status::Repaired,
            [](const ParameterSet& p) { EXPECT_EQ(p.SignalThreshold, 0.0L); } },
        { "a decimal comma", WithValue(120, text("1,5")), Status::Repaired,
            [](const ParameterSet& p) { EXPECT_EQ(p.Defect1.Threshold1, 0.0L); } },
        { "ExpText -INF in the kernel centre", WithValue(128, text("-INF"), 12), Status::Repaired,
            [](const ParameterSet& p) {
                // The file runs through the first index fastest: value 12 is [2][2], the centre,
                // and value 13 is [3][2]. Checking the second shows that the reader kept its place
                // after the bad text.
                EXPECT_EQ(p.Convolution.Kernel[2][2], 1.0L);
                EXPECT_EQ(p.Convolution.Kernel[3][2], 145.0L); // the value after it still read
            } },
        { "CurrentInput 99", WithValue(5, i32(99)), Status::Repaired,
            [](const ParameterSet& p) { EXPECT_EQ(p.CurrentInput, 16); } },
        { "CursorStyle 0", WithValue(2, i32(0)), Status::Repaired,
            [](const ParameterSet& p) { EXPECT_EQ(p.CursorStyle, 1); } },
        { "SumLimit -5", WithValue(7, i32(-5)), Status::Repaired,
            [](const ParameterSet& p) { EXPECT_EQ(p.Accumulation.SumLimit, 1); } },
        { "SumProcessing 9", WithValue(9, i32(9)), Status::Repaired,
            [](const ParameterSet& p) { EXPECT_EQ(p.Accumulation.SumProcessing, 6); } },
        { "FormulaK1 0", WithValue(11, text("0")), Status::Repaired,
            [](const ParameterSet& p) { EXPECT_EQ(p.Accumulation.FormulaK1, 1.0L); } },
        { "FormulaK3 -0", WithValue(13, text("-0")), Status::Repaired,
            [](const ParameterSet& p) { EXPECT_EQ(p.Accumulation.FormulaK3, 1.0L); } },
        { "a negative luminance weight is no fault", WithValue(93, i32(-5)), Status::Read,
            [](const ParameterSet& p) { EXPECT_EQ(p.Weights.WeightG, -5); } },
        { "KernelSize 4", WithValue(129, i32(4)), Status::Repaired,
            [](const ParameterSet& p) { EXPECT_EQ(p.Convolution.KernelSize, 3); } },
        { "DefectCount 17", WithValue(179, i32(17)), Status::Repaired,
            [](const ParameterSet& p) { EXPECT_EQ(p.Defect3.DefectCount, 16); } },
        { "CycleFrameCount 0", WithValue(156, i32(0)), Status::Repaired,
            [](const ParameterSet& p) { EXPECT_EQ(p.CycleFrameCount, 1); } },
        { "CycleFrameCount -1 in 16 bits", WithValue(156, i32(0x1FFFF)), Status::Repaired,
            [](const ParameterSet& p) { EXPECT_EQ(p.CycleFrameCount, 1); } },
        { "ReservedE keeps its low 16 bits", WithValue(151, i32(0x12345)), Status::Read,
            [](const ParameterSet& p) { EXPECT_EQ(p.Reserved.ReservedE, 0x2345); } },
        { "DisplayScale 7", WithValue(184, i32(7)), Status::Repaired,
            [](const ParameterSet& p) { EXPECT_EQ(p.DisplayScale, 0); } },
        { "JPEG quality 0", WithValue(154, i32(0)), Status::Repaired,
            [](const ParameterSet& p) { EXPECT_EQ(p.Windows.AdjSave.JpegQuality, 1); } },
        { "power levels out of range", WithValue(161, i32(5000)), Status::Repaired,
            [](const ParameterSet& p) { EXPECT_EQ(p.SupplyLevel, 1023); } },
        { "zone 30 with an offset of 90 is kept inside", WithValue(123, i32(90)), Status::Read,
            [](const ParameterSet& p) { EXPECT_EQ(p.Defect1.ZoneOffsetX, 70); } },
        { "a negative zone offset", WithValue(178, i32(-4)), Status::Repaired,
            [](const ParameterSet& p) { EXPECT_EQ(p.Defect3.ZoneOffsetY, 0); } },
        { "a Boolean byte of 2 is false", WithValue(20, "\x02"), Status::Read,
            [](const ParameterSet& p) { EXPECT_FALSE(p.Windows.RepForm.Checked); } },
        { "text cells use only their low byte", WithValue(97, i32(2) + i32(0x7741) + i32(0xFFFFFF42)), Status::Read,
            [](const ParameterSet& p) { EXPECT_EQ(p.GraphPrint.GraphComment, "AB"); } },
        { "8-bit text in the code page", WithValue(97, text("\x98\xFF\xC0")), Status::Read,
            [](const ParameterSet& p) { EXPECT_EQ(p.GraphPrint.GraphComment, "\xC2\x98яА"); } },
    };
    for (const Case& c : cases) {
        const ParameterReadResult r = Decode(c.bytes);
        EXPECT_EQ(r.ReadStatus, c.status) << c.what << ": " << testing::PrintToString(r.Problems);
        // Problems are listed exactly when the status is not Read, so a caller can rely on either
        // one.
        EXPECT_EQ(r.Problems.empty(), c.status == Status::Read) << c.what;
        if (c.check && r.ReadStatus != Status::Refused)
            c.check(r.Values);
    }
}

TEST(ParameterFileTest, LuminanceWeightsSummingToZeroBecomeOnes)
{
    std::string file = HandWrittenFile(31);
    std::vector<size_t> starts;
    HandWrittenFile(31, &starts);
    // Adds up the values before field 92, the first of the three weights, to find its place in
    // starts.
    size_t value = 0;
    for (const Row& row : Rows()) {
        if (row.no == 92)
            break;
        value += row.count;
    }
    // Twelve bytes are three Int32 values in a row. Each weight is acceptable alone, even the
    // negative one; only their sum, 7 - 7 + 0, is at fault, so all three are replaced together.
    file.replace(starts[value], 12, Bytes().i32(7).i32(-7).i32(0).s);
    const ParameterReadResult r = Decode(file);
    EXPECT_EQ(r.ReadStatus, ParameterReadResult::Status::Repaired);
    EXPECT_EQ(r.Values.Weights.WeightR, 1);
    EXPECT_EQ(r.Values.Weights.WeightG, 1);
    EXPECT_EQ(r.Values.Weights.WeightB, 1);
}

TEST(ParameterFileTest, ZoneOffsetsOfAnOlderFileFollowItsZoneSize)
{
    // Version 9 holds the zone size (80 here) but not the offsets; their
    // default of 25 does not fit beside 80 and becomes 20.
    std::vector<size_t> starts;
    std::string file = HandWrittenFile(9, &starts);
    size_t value = 0;
    // The count does not ask which rows version 9 holds. It is right as long as all rows before
    // field 119 are in that version's file.
    for (const Row& row : Rows()) {
        if (row.no == 119)
            break;
        value += row.count;
    }
    file.replace(starts[value], 4, Bytes().i32(80).s);
    const ParameterReadResult r = Decode(file);
    // Moving the offsets inside is not counted as a repair: 25 + 80 is over 100, so each offset
    // becomes 100 - 80 = 20 and the status stays Read.
    EXPECT_EQ(r.ReadStatus, ParameterReadResult::Status::Read);
    EXPECT_EQ(r.Values.Defect1.ZoneOffsetX, 20);
    EXPECT_EQ(r.Values.Defect1.ZoneOffsetY, 20);
}

// Gives each test a folder of its own that also serves as the program's folder, and a new state.
// Relative file names are resolved there.
class ParameterFileOnDiskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process number and the test's name keep parallel runs apart. A leftover folder with
        // the same name is removed before use.
        dir_ = fs::temp_directory_path() / ("zelcam-pdt-" + std::to_string(::getpid()) + "-"
            + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        state_ = std::make_unique<MeasureState>();
        state_->App.ProgramDir = dir_.string();
        // Markers: a load that must leave the name alone can be checked against "before.txt", and
        // Continue starts as false so that a change to true can be seen.
        state_->Script.InstructionFileName = "before.txt";
        state_->Script.Continue = false;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Binary mode keeps line-end bytes as they are. The temporary stream closes at the end of the
    // statement, so the file is complete before a load opens it.
    void write(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }
    std::string read(const fs::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    fs::path dir_;
    std::unique_ptr<MeasureState> state_;
};

TEST_F(ParameterFileOnDiskTest, AMissingFileGivesTheDefaultsAndLeavesTheNamesAlone)
{
    // Both values differ from the defaults, so the checks below fail if a missing file merely
    // leaves the state as it was.
    state_->Windows.KedMainForm.Width = 1234;
    state_->Windows.GrForm.Checked = true;
    const ParameterLoadResult r = LoadConfigFile("Config.pdt", *state_);
    EXPECT_EQ(r.LoadStatus, ParameterLoadResult::Status::Missing);
    EXPECT_TRUE(r.Message.empty());
    EXPECT_EQ(state_->Windows.KedMainForm.Width, 400);
    EXPECT_EQ(state_->Windows.KedMainForm.Height, 350);
    EXPECT_FALSE(state_->Windows.GrForm.Checked);
    EXPECT_EQ(state_->Windows.Tuner.NormValue, 255.0L);
    EXPECT_TRUE(state_->Windows.Tuner.RB1);
    EXPECT_EQ(state_->Windows.AdjSave.CycleSaveFolder, dir_.string());
    EXPECT_EQ(state_->Script.InstructionFileName, "before.txt");
    EXPECT_TRUE(r.CaptionName.empty());
}

TEST_F(ParameterFileOnDiskTest, ALoadedFileNamesTheCaptionAndTheInstructionFile)
{
    write(dir_ / "Test.pdt", HandWrittenFile(31));
    const ParameterLoadResult r = LoadConfigFile("Test.pdt", *state_); // relative: in the program's folder
    ASSERT_EQ(r.LoadStatus, ParameterLoadResult::Status::Loaded) << r.Message;
    EXPECT_EQ(r.CaptionName, "Test");
    EXPECT_EQ(ParameterFileCaption("L0", r.CaptionName), "L0 31.1 (Test)");
    // The instruction file takes the parameter file's full path with .txt as its extension.
    EXPECT_EQ(state_->Script.InstructionFileName, (dir_ / "Test.txt").string());
    EXPECT_EQ(state_->Accumulation.SumLimit, 100000);
    EXPECT_EQ(state_->Cursor.CursorStyle, 2);
    EXPECT_EQ(state_->Frame.DisplayScale, 3);
    EXPECT_EQ(state_->Measurement.Convolution.KernelSize, 5);
    // The stored folder does not exist here.
    EXPECT_EQ(state_->Windows.AdjSave.CycleSaveFolder, dir_.string());
    // A backup is made only for a file that was refused or repaired, so a good load leaves none.
    EXPECT_FALSE(fs::exists(dir_ / "Test.pdt.bak"));
}

TEST_F(ParameterFileOnDiskTest, AnExistingCycleSaveFolderIsKept)
{
    // The folder has to exist before the load, because a stored folder that is not there is
    // replaced by the program's folder.
    fs::create_directories(dir_ / "frames");
    const std::string folder = (dir_ / "frames").string();
    write(dir_ / "Config.pdt", WithValue(157, Bytes().text(folder).s));
    ASSERT_EQ(LoadConfigFile("Config.pdt", *state_).LoadStatus, ParameterLoadResult::Status::Loaded);
    EXPECT_EQ(state_->Windows.AdjSave.CycleSaveFolder, folder);
}

TEST_F(ParameterFileOnDiskTest, ARefusedFileChangesNothingAndIsKeptBesideItself)
{
    const std::string cut = HandWrittenFile(31).substr(0, 1000);
    write(dir_ / "Config.pdt", cut);
    // The hand-written file holds 100000 here, so 77 would be lost if the load applied the values
    // it read before the cut.
    state_->Accumulation.SumLimit = 77;
    // The encoded form serves as a snapshot of every saved parameter, taken before the load and
    // compared after it.
    const std::string before = EncodeParameterFile(CollectParameters(*state_));
    const ParameterLoadResult r = LoadConfigFile("Config.pdt", *state_);
    EXPECT_EQ(r.LoadStatus, ParameterLoadResult::Status::Refused);
    EXPECT_NE(r.Message.find("not loaded"), std::string::npos) << r.Message;
    EXPECT_TRUE(EncodeParameterFile(CollectParameters(*state_)) == before);
    EXPECT_EQ(state_->Script.InstructionFileName, "before.txt");
    // Continue becomes true even though the parameters are refused; it is not part of the
    // snapshot.
    EXPECT_TRUE(state_->Script.Continue);
    EXPECT_EQ(r.Backup, dir_ / "Config.pdt.bak");
    EXPECT_EQ(read(dir_ / "Config.pdt.bak"), cut);

    // The close then saves the state; the damaged file survives as the copy.
    std::string error;
    ASSERT_TRUE(SaveConfigFile(dir_ / "Config.pdt", *state_, error)) << error;
    // Saving over the damaged file must not refresh the backup, or the only copy of the user's
    // original bytes would be gone.
    EXPECT_EQ(read(dir_ / "Config.pdt.bak"), cut);
    EXPECT_EQ(LoadConfigFile("Config.pdt", *state_).LoadStatus, ParameterLoadResult::Status::Loaded);
    EXPECT_EQ(state_->Accumulation.SumLimit, 77);
}

TEST_F(ParameterFileOnDiskTest, ARepairedFileIsAppliedReportedAndKept)
{
    const std::string bytes = WithValue(11, Bytes().text("abc").s);
    write(dir_ / "Config.pdt", bytes);
    // A full path works as well as a bare name.
    const ParameterLoadResult r = LoadConfigFile(dir_ / "Config.pdt", *state_);
    EXPECT_EQ(r.LoadStatus, ParameterLoadResult::Status::Repaired);
    EXPECT_NE(r.Message.find("FormulaK1"), std::string::npos) << r.Message;
    EXPECT_EQ(state_->Accumulation.FormulaK1, 1.0L);
    // One bad field costs only itself; the values after it are still applied.
    EXPECT_EQ(state_->Accumulation.SumLimit, 100000);
    // The backup holds the bytes as they were before the repair, with the unreadable text still in
    // it.
    EXPECT_EQ(read(dir_ / "Config.pdt.bak"), bytes);
}

TEST_F(ParameterFileOnDiskTest, SavingReplacesTheFileWholeAndReadsBack)
{
    write(dir_ / "Config.pdt", "old contents");
    state_->Accumulation.SumLimit = 12;
    // 2.5 fits in four significant digits, so it can be compared exactly after the round trip.
    state_->Inputs.InputScale[15] = 2.5L;
    state_->Measurement.GraphPrint.PrintTitle = "Камера 日本";
    // An existing folder is needed here, since the load would otherwise replace the value and the
    // byte comparison below would fail.
    state_->Windows.AdjSave.CycleSaveFolder = dir_.string();
    std::string error;
    ASSERT_TRUE(SaveConfigFile(dir_ / "Config.pdt", *state_, error)) << error;
    // Loading into a second state proves that the values come from the file and not from what was
    // already in memory.
    MeasureState loaded;
    loaded.App.ProgramDir = dir_.string();
    ASSERT_EQ(LoadConfigFile("Config.pdt", loaded).LoadStatus, ParameterLoadResult::Status::Loaded);
    EXPECT_EQ(loaded.Accumulation.SumLimit, 12);
    EXPECT_EQ(loaded.Inputs.InputScale[15], 2.5L);
    EXPECT_EQ(loaded.Measurement.GraphPrint.PrintTitle, "Камера 日本"); // nothing lost
    EXPECT_TRUE(EncodeParameterFile(CollectParameters(loaded)) == read(dir_ / "Config.pdt"));

    // Saving does not create a missing folder. It fails and says why in error.
    EXPECT_FALSE(SaveConfigFile(dir_ / "no-such-folder" / "Config.pdt", *state_, error));
    EXPECT_FALSE(error.empty());
}

TEST_F(ParameterFileOnDiskTest, AFolderOrAnOversizedFileIsRefused)
{
    // A folder under the file's name exists but cannot be read as a file, so it counts as refused
    // and not as missing.
    fs::create_directories(dir_ / "Config.pdt");
    EXPECT_EQ(LoadConfigFile("Config.pdt", *state_).LoadStatus, ParameterLoadResult::Status::Refused);
    fs::remove(dir_ / "Config.pdt");
    // A whole version 31 file followed by 17 MiB of filler, so the refusal does not come from a
    // value that is cut short.
    write(dir_ / "Big.pdt", HandWrittenFile(31) + std::string(17 << 20, 'x'));
    EXPECT_EQ(LoadConfigFile("Big.pdt", *state_).LoadStatus, ParameterLoadResult::Status::Refused);
}

} // namespace
} // namespace zelcam::measure
