/*
 * Builds parameter files of a chosen version in memory and holds, beside each written value, what
 * a ParameterSet should contain once it is read. Small factories turn a number or a text plus a
 * getter into a Row, and Rows() lists those rows in file order. HandWrittenFile puts the version
 * first, walks the rows, drops the ones Holds rejects for that version and appends the rest
 * through Bytes. The bytes carry no field numbers, so the order of the rows is the order in the
 * file: a row moved, added or dropped shifts everything after it.
 */
#pragma once
// The parameter file's layout written out by hand, field by field, apart
// from the reader's own table: what each field is written as in a test
// file, where it lands, and what an older file gets instead.
#include <functional>
#include <string>
#include <vector>

#include "measure/core/parameter_file.h"

namespace zelcam::measure::layout {

// How a value is stored: I32 takes four bytes, Byte takes one, and the other three are a length
// followed by characters. Float and Exp go into the file the same way and differ in the notation
// of the text, such as "12.75" against "1.235E+0000".
enum class Enc { I32, Byte, Str, Float, Exp };

// One field, or a run of count equal-typed values under one number. Which functions are set
// depends on enc: I32 and Byte leave text empty, Str leaves written, older and get empty, and the
// numeric kinds leave getText empty. Calling an empty std::function throws std::bad_function_call,
// so look at enc first. The factories fill the members by position, so a change of member order
// must be carried into each of them.
struct Row {
    int no;
    Enc enc;
    // Greater than 1 just for rows made by Run; the index handed to the functions goes from 0 to
    // count - 1.
    int count;
    std::function<std::string(int)> text;      // Str, Float, Exp: the text written for value i
    std::function<Extended(int)> written;       // the value read back (numbers and Booleans)
    // Asked per value, since a run need not have one default: field 128 gives 1 at i = 12 and 0
    // elsewhere.
    std::function<Extended(int)> older;         // the value of an older file
    std::function<Extended(const ParameterSet&, int)> get;
    std::function<std::string(const ParameterSet&)> getText; // Str
};

// The version a file must be above to hold field no; -1 for every file.
inline int ReadAbove(int no)
{
    // Each pair is the first field of a group and the version a file must be above; the group
    // reaches up to the field before the next pair. Keep the pairs ascending by field, because the
    // loop below lets the last match win. Versions may skip a number, as between 28 and 30.
    static const std::pair<int, int> groups[] = { { 106, 4 }, { 108, 5 }, { 112, 6 }, { 113, 7 }, { 115, 8 },
        { 123, 9 }, { 125, 10 }, { 126, 11 }, { 127, 12 }, { 129, 13 }, { 130, 14 }, { 134, 15 }, { 140, 16 },
        { 146, 17 }, { 148, 18 }, { 151, 19 }, { 153, 20 }, { 155, 21 }, { 158, 22 }, { 161, 23 }, { 163, 24 },
        { 164, 25 }, { 167, 26 }, { 170, 27 }, { 171, 28 }, { 184, 30 } };
    // Fields below 106 match no pair and keep -1, which Holds takes as present in every version.
    int above = -1;
    for (auto [first, version] : groups) {
        // There is no early exit: field 150 matches each pair from 106 to 148, overwriting above
        // every time, and ends with 18.
        if (no >= first)
            above = version;
    }
    return above;
}

// The comparison is strict: field 106 has threshold 4, so a version 4 file lacks it and a version
// 5 file has it. The test for a negative threshold comes first so that fields 2 to 105 are held
// whatever the version, even a negative one.
inline bool Holds(int version, int no) { return ReadAbove(no) < 0 || version > ReadAbove(no); }

// Makes a getter that reads one member as Extended, so integers, Booleans and floating values can
// be compared through a single type. The expression may use i to pick an element of a run: for
// field 128, i = 7 reads Kernel[2][1]. The cast to void keeps the compiler quiet where i is not
// used. A comma outside parentheses in expr would split it into two macro arguments.
#define G(expr) [](const ParameterSet& p, int i) -> Extended { (void)i; return static_cast<Extended>(expr); }

// An integer field; older is what stands in for it when the file's version is too low to hold it.
inline Row I(int no, int64_t value, Extended older, std::function<Extended(const ParameterSet&, int)> get)
{
    // The lambdas capture by copy because the rows live on in a static table long after these
    // parameters are gone.
    return { no, Enc::I32, 1, {}, [=](int) { return static_cast<Extended>(value); }, [=](int) { return older; }, get, {} };
}
// A Boolean field, stored as one byte. Both states become 1 or 0 here, so a comparison with the
// getter's result needs no special case.
inline Row B(int no, bool value, bool older, std::function<Extended(const ParameterSet&, int)> get)
{
    return { no, Enc::Byte, 1, {}, [=](int) { return value ? 1.0L : 0.0L; }, [=](int) { return older ? 1.0L : 0.0L; },
        get, {} };
}
// A number stored as text. The text and the value are given separately so that the expected number
// does not come out of any parser; change both together, as in "-2.500E-0001" with -0.25L. The L
// suffix matters for fractions such as 1.235, which would otherwise be rounded to double first.
inline Row N(int no, Enc enc, std::string text, Extended value, Extended older,
    std::function<Extended(const ParameterSet&, int)> get)
{
    return { no, enc, 1, [=](int) { return text; }, [=](int) { return value; }, [=](int) { return older; }, get, {} };
}
// A run of count values: value i is written "<i + 1>.5E+0001", that is 10 (i + 1) + 5.
inline Row Run(int no, int count, std::function<Extended(int)> older, std::function<Extended(const ParameterSet&, int)> get)
{
    // The elements differ from each other, so one landing in the wrong place shows up: i = 0 is
    // "1.5E+0001" or 15, and i = 24 is "25.5E+0001" or 255. From i = 9 on there are two digits
    // before the point, which also makes the text one character longer.
    return { no, Enc::Exp, count, [](int i) { return std::to_string(i + 1) + ".5E+0001"; },
        [](int i) { return 10.0L * (i + 1) + 5; }, older, get, {} };
}
// A string field, compared as text through getText. It has no older value in the row, so a test of
// an old file has to take the expected string from elsewhere.
inline Row S(int no, std::string text, std::function<std::string(const ParameterSet&)> get)
{
    return { no, Enc::Str, 1, [=](int) { return text; }, {}, {}, {}, get };
}

// Every field after the version, with distinct values in their ranges.
inline const std::vector<Row>& Rows()
{
    // Numbering starts at 2 because the version takes the place before it. Many window sizes and
    // positions are 1000 plus the field number, such as 1021 for field 21, so two swapped fields
    // give a visible mismatch. Field 105 fills InputScale[0] and the run at 112 goes on from
    // InputScale[1], hence the i + 1 in its getter. Where a Boolean has an older value of true,
    // the written one is false, so a default cannot pass for a value that was read.
    static const std::vector<Row> rows = {
        I(2, 2, 0, G(p.CursorStyle)),
        I(3, -7, 0, G(p.Reserved.ReservedA)),
        I(4, 123456, 0, G(p.Reserved.ReservedB)),
        I(5, 16, 0, G(p.CurrentInput)),
        I(6, 77, 0, G(p.Reserved.ReservedC)),
        I(7, 100000, 0, G(p.Accumulation.SumLimit)),
        I(8, 2, 0, G(p.Accumulation.SumEndAction)),
        I(9, 6, 0, G(p.Accumulation.SumProcessing)),
        I(10, 3, 0, G(p.Accumulation.SumResultUse)),
        N(11, Enc::Float, "2.5E-7", 2.5e-7L, 0, G(p.Accumulation.FormulaK1)),
        N(12, Enc::Float, "-0.5", -0.5L, 0, G(p.Accumulation.FormulaK2)),
        N(13, Enc::Float, "3", 3, 0, G(p.Accumulation.FormulaK3)),
        N(14, Enc::Float, "1E20", 1e20L, 0, G(p.Accumulation.FormulaK4)),
        N(15, Enc::Float, "12.75", 12.75L, 0, G(p.SignalThreshold)),
        I(16, 816, 0, G(p.Windows.KedMainForm.Width)),
        I(17, 617, 0, G(p.Windows.KedMainForm.Height)),
        I(18, -18, 0, G(p.Windows.KedMainForm.Top)),
        I(19, 1319, 0, G(p.Windows.KedMainForm.Left)),
        B(20, true, false, G(p.Windows.RepForm.Checked)),
        I(21, 1021, 0, G(p.Windows.RepForm.Width)),
        I(22, 1022, 0, G(p.Windows.RepForm.Height)),
        I(23, 1023, 0, G(p.Windows.RepForm.Top)),
        I(24, 1024, 0, G(p.Windows.RepForm.Left)),
        B(25, true, false, G(p.Windows.RepForm.OnTop)),
        B(26, true, false, G(p.Windows.ZGrForm.Checked)),
        I(27, 1027, 0, G(p.Windows.ZGrForm.Width)),
        I(28, 1028, 0, G(p.Windows.ZGrForm.Height)),
        I(29, 1029, 0, G(p.Windows.ZGrForm.Top)),
        I(30, 1030, 0, G(p.Windows.ZGrForm.Left)),
        B(31, true, false, G(p.Windows.ZGrForm.OnTop)),
        B(32, true, false, G(p.Windows.ZGrButtons.LiteCB)),
        B(33, false, false, G(p.Windows.ZGrButtons.YB)),
        B(34, true, false, G(p.Windows.ZGrButtons.RB)),
        B(35, false, false, G(p.Windows.ZGrButtons.GB)),
        B(36, true, false, G(p.Windows.ZGrButtons.BB)),
        B(37, true, false, G(p.Windows.ZGrButtons.NormB)),
        B(38, true, false, G(p.Windows.ZGrYForm.Checked)),
        I(39, 1039, 0, G(p.Windows.ZGrYForm.Width)),
        I(40, 1040, 0, G(p.Windows.ZGrYForm.Height)),
        I(41, 1041, 0, G(p.Windows.ZGrYForm.Top)),
        I(42, 1042, 0, G(p.Windows.ZGrYForm.Left)),
        B(43, false, false, G(p.Windows.ZGrYForm.OnTop)),
        B(44, true, false, G(p.Windows.ZGrYButtons.LiteCB)),
        B(45, true, false, G(p.Windows.ZGrYButtons.YB)),
        B(46, false, false, G(p.Windows.ZGrYButtons.RB)),
        B(47, true, false, G(p.Windows.ZGrYButtons.GB)),
        B(48, false, false, G(p.Windows.ZGrYButtons.BB)),
        B(49, true, false, G(p.Windows.ZGrYButtons.NormB)),
        B(50, true, false, G(p.Windows.GrForm.Checked)),
        I(51, 1051, 0, G(p.Windows.GrForm.Width)),
        I(52, 1052, 0, G(p.Windows.GrForm.Height)),
        I(53, 1053, 0, G(p.Windows.GrForm.Top)),
        I(54, 1054, 0, G(p.Windows.GrForm.Left)),
        B(55, true, false, G(p.Windows.GrForm.OnTop)),
        B(56, false, false, G(p.Windows.GrButtons.LiteCB)),
        B(57, true, false, G(p.Windows.GrButtons.YB)),
        B(58, true, false, G(p.Windows.GrButtons.RB)),
        B(59, true, false, G(p.Windows.GrButtons.GB)),
        B(60, false, false, G(p.Windows.GrButtons.BB)),
        B(61, false, false, G(p.Windows.GrButtons.NormB)),
        B(62, false, false, G(p.Windows.GrYForm.Checked)),
        I(63, 1063, 0, G(p.Windows.GrYForm.Width)),
        I(64, 1064, 0, G(p.Windows.GrYForm.Height)),
        I(65, 1065, 0, G(p.Windows.GrYForm.Top)),
        I(66, 1066, 0, G(p.Windows.GrYForm.Left)),
        B(67, true, false, G(p.Windows.GrYForm.OnTop)),
        B(68, true, false, G(p.Windows.GrYButtons.LiteCB)),
        B(69, false, false, G(p.Windows.GrYButtons.YB)),
        B(70, false, false, G(p.Windows.GrYButtons.RB)),
        B(71, true, false, G(p.Windows.GrYButtons.GB)),
        B(72, true, false, G(p.Windows.GrYButtons.BB)),
        B(73, false, false, G(p.Windows.GrYButtons.NormB)),
        B(74, true, false, G(p.Windows.ZoomForm.Checked)),
        I(75, 1075, 0, G(p.Windows.ZoomForm.Width)),
        I(76, 1076, 0, G(p.Windows.ZoomForm.Height)),
        I(77, 1077, 0, G(p.Windows.ZoomForm.Top)),
        I(78, 1078, 0, G(p.Windows.ZoomForm.Left)),
        B(79, true, false, G(p.Windows.ZoomForm.OnTop)),
        B(80, true, false, G(p.Windows.SignalForm.Checked)),
        I(81, 1081, 0, G(p.Windows.SignalForm.Top)),
        I(82, 1082, 0, G(p.Windows.SignalForm.Left)),
        B(83, false, false, G(p.Windows.SignalForm.OnTop)),
        B(84, true, false, G(p.Windows.ModForm.Checked)),
        I(85, 1085, 0, G(p.Windows.ModForm.Top)),
        I(86, 1086, 0, G(p.Windows.ModForm.Left)),
        B(87, true, false, G(p.Windows.ModForm.OnTop)),
        B(88, false, false, G(p.Windows.NerForm.Checked)),
        I(89, 1089, 0, G(p.Windows.NerForm.Top)),
        I(90, 1090, 0, G(p.Windows.NerForm.Left)),
        B(91, true, false, G(p.Windows.NerForm.OnTop)),
        I(92, 299, 0, G(p.Weights.WeightR)),
        I(93, 587, 0, G(p.Weights.WeightG)),
        I(94, 114, 0, G(p.Weights.WeightB)),
        I(95, 384, 0, G(p.Windows.KZoom)),
        S(96, "\xCA\xE0\xEC\xE5\xF0\xE0 1", [](const ParameterSet& p) { return p.GraphPrint.PrintTitle; }),
        S(97, "comment", [](const ParameterSet& p) { return p.GraphPrint.GraphComment; }),
        I(98, 0, 0, G(p.GraphPrint.WidthR)),
        I(99, 20, 0, G(p.GraphPrint.WidthG)),
        I(100, 7, 0, G(p.GraphPrint.WidthB)),
        I(101, 9, 0, G(p.GraphPrint.WidthY)),
        B(102, false, false, G(p.GraphPrint.GridFlag)),
        B(103, true, false, G(p.GraphPrint.MarkerFlag)),
        B(104, true, false, G(p.Windows.AdjSave.ColorCB)),
        N(105, Enc::Exp, "1.235E+0000", 1.235L, 0, G(p.InputScale[0])),
        I(106, 5000, 100, G(p.SampleSize)),
        B(107, true, false, G(p.OneShot)),
        B(108, true, false, G(p.Windows.SdForm.Checked)),
        I(109, 1109, 100, G(p.Windows.SdForm.Top)),
        I(110, 1110, 100, G(p.Windows.SdForm.Left)),
        B(111, true, false, G(p.Windows.SdForm.OnTop)),
        Run(112, 15, [](int) { return 1.0L; }, G(p.InputScale[i + 1])),
        B(113, true, false, G(p.Accumulation.PeriodicCopy)),
        I(114, 33, 1, G(p.Accumulation.CopyPeriod)),
        B(115, true, false, G(p.Windows.DefForm.Checked)),
        I(116, 1116, 100, G(p.Windows.DefForm.Top)),
        I(117, 1117, 100, G(p.Windows.DefForm.Left)),
        B(118, true, false, G(p.Windows.DefForm.OnTop)),
        I(119, 30, 50, G(p.Defect1.ZoneSize)),
        N(120, Enc::Float, "0.125", 0.125L, 0, G(p.Defect1.Threshold1)),
        N(121, Enc::Float, "-3", -3, 0, G(p.Defect1.Threshold2)),
        B(122, false, true, G(p.Defect1.Concatenate)),
        I(123, 60, 25, G(p.Defect1.ZoneOffsetX)),
        I(124, 70, 25, G(p.Defect1.ZoneOffsetY)),
        I(125, 10, 1, G(p.ApertureSize)),
        I(126, -126, 0, G(p.Reserved.ReservedD)),
        B(127, true, false, G(p.Convolution.UseConvolution)),
        Run(128, 25, [](int i) { return i == 12 ? 1.0L : 0.0L; }, G(p.Convolution.Kernel[i % 5][i / 5])),
        I(129, 5, 3, G(p.Convolution.KernelSize)),
        B(130, true, false, G(p.Windows.SDefForm.Checked)),
        I(131, 1131, 100, G(p.Windows.SDefForm.Top)),
        I(132, 1132, 100, G(p.Windows.SDefForm.Left)),
        B(133, true, false, G(p.Windows.SDefForm.OnTop)),
        B(134, true, false, G(p.Windows.TunerForm.Checked)),
        I(135, 1135, 100, G(p.Windows.TunerForm.Top)),
        I(136, 1136, 100, G(p.Windows.TunerForm.Left)),
        I(137, 1137, 100, G(p.Windows.TunerForm.Width)),
        I(138, 1138, 100, G(p.Windows.TunerForm.Height)),
        B(139, true, false, G(p.Windows.TunerForm.OnTop)),
        N(140, Enc::Exp, "2.000E+0001", 20, 10, G(p.Windows.Tuner.LowFrequency)),
        N(141, Enc::Exp, "1.500E+0003", 1500, 800, G(p.Windows.Tuner.HighFrequency)),
        N(142, Enc::Exp, "5.000E-0001", 0.5L, 10, G(p.Windows.Tuner.FrequencyStep)),
        N(143, Enc::Exp, "-2.500E-0001", -0.25L, 10, G(p.Windows.Tuner.NormValue)),
        B(144, true, false, G(p.Windows.Tuner.RB1)),
        Run(145, 12, [](int) { return 0.0L; }, G(p.Windows.Tuner.PresetFrequency[i])),
        B(146, true, false, G(p.Windows.Tuner.RB2)),
        B(147, true, false, G(p.Windows.Tuner.RB3)),
        B(148, false, true, G(p.Windows.Tuner.YB)),
        B(149, false, true, G(p.Windows.Tuner.RB)),
        B(150, false, true, G(p.Windows.Tuner.GB)),
        I(151, -2, 0, G(p.Reserved.ReservedE)),
        I(152, 32767, 0, G(p.Reserved.ReservedF)),
        B(153, true, false, G(p.Windows.AdjSave.UseJPEGCB)),
        I(154, 95, 80, G(p.Windows.AdjSave.JpegQuality)),
        I(155, 3600, 0, G(p.Windows.AdjSave.SaveInterval)),
        I(156, 10000, 1, G(p.CycleFrameCount)),
        S(157, "/cycle/folder", [](const ParameterSet& p) { return p.Windows.AdjSave.CycleSaveFolder; }),
        I(158, 2, 1, G(p.Accumulation.SumAlgorithm)),
        N(159, Enc::Float, "0.25", 0.25L, 1, G(p.Accumulation.RecursionA)),
        N(160, Enc::Float, "0.75", 0.75L, 0, G(p.Accumulation.RecursionB)),
        I(161, 1023, 0, G(p.SupplyLevel)),
        I(162, 512, 0, G(p.LightLevel)),
        I(163, 255, 0, G(p.PowerBlockAddress)),
        I(164, 61, 60, G(p.Defect2.ClassThreshold1)),
        I(165, 31, 30, G(p.Defect2.ClassThreshold2)),
        I(166, 16, 15, G(p.Defect2.ClassThreshold3)),
        N(167, Enc::Float, "1.5", 1.5L, 1, G(p.Zoom.XKoef)),
        I(168, -168, 0, G(p.Zoom.XAdd)),
        I(169, 169, 0, G(p.Zoom.YAdd)),
        N(170, Enc::Float, "0.5", 0.5L, 1, G(p.Zoom.YKoef)),
        B(171, true, false, G(p.Windows.Def1Form.Checked)),
        I(172, 1172, 100, G(p.Windows.Def1Form.Top)),
        I(173, 1173, 100, G(p.Windows.Def1Form.Left)),
        B(174, true, false, G(p.Windows.Def1Form.OnTop)),
        I(175, 20, 50, G(p.Defect3.ZoneSize)),
        I(176, 255, 1, G(p.Defect3.Threshold)),
        I(177, 80, 25, G(p.Defect3.ZoneOffsetX)),
        I(178, 5, 25, G(p.Defect3.ZoneOffsetY)),
        I(179, 16, 15, G(p.Defect3.DefectCount)),
        B(180, false, true, G(p.Defect3.ByCentralZone)),
        B(181, false, true, G(p.Defect3.EvenLines)),
        B(182, false, true, G(p.Defect3.OddLines)),
        B(183, false, true, G(p.Defect3.ByThreshold)),
        I(184, 3, 0, G(p.DisplayScale)),
    };
    // The table is built on the first call and shared afterwards, so references to its rows stay
    // valid until the program ends.
    return rows;
}

#undef G

// Little-endian values as the layout spells them.
struct Bytes {
    // The bytes so far; its size is the offset at which the next value will start.
    std::string s;
    // Appends the low 32 bits of v, least significant byte first, and drops the rest without
    // notice. For example, 123456 becomes 40 E2 01 00.
    Bytes& i32(int64_t v)
    {
        // Going through an unsigned type makes the shift plain for negative numbers and keeps
        // their two's complement form: -7 gives F9 FF FF FF.
        for (int i = 0; i < 4; ++i)
            s.push_back(static_cast<char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xFF));
        // Returning the object lets calls be chained.
        return *this;
    }
    Bytes& byte(uint8_t v)
    {
        s.push_back(static_cast<char>(v));
        return *this;
    }
    // Writes the length and then every character as a 32-bit value, so n characters take 4 + 4n
    // bytes: "3" becomes 01 00 00 00 33 00 00 00.
    Bytes& text(std::string_view t)
    {
        i32(static_cast<int64_t>(t.size()));
        // The cast to uint8_t stops sign extension where char is signed. Without it the byte CA in
        // the title of field 96 would be written as CA FF FF FF instead of CA 00 00 00.
        for (char c : t)
            i32(static_cast<uint8_t>(c));
        return *this;
    }
};

// A file of the given version holding what Rows() says, and the offset
// at which each value starts.
inline std::string HandWrittenFile(int version, std::vector<size_t>* starts = nullptr)
{
    // The version fills the first four bytes, so the first recorded start is 4. Fields 2 to 10
    // take 36 bytes, which puts field 11 at 40; its six characters need 28 bytes, so field 12
    // starts at 68.
    Bytes b;
    b.i32(version);
    for (const Row& row : Rows()) {
        // A field the version lacks leaves no gap and no entry in starts, so positions in starts
        // match field numbers in no fixed way.
        if (!Holds(version, row.no))
            continue;
        for (int i = 0; i < row.count; ++i) {
            // One entry per value and not per row: a run of 15 adds 15. The vector is appended to
            // without being cleared, so pass an empty one. For text the offset is that of the
            // length.
            if (starts)
                starts->push_back(b.s.size());
            // The kind decides which function may be called, since written is empty for Str and
            // text is empty for I32 and Byte.
            switch (row.enc) {
            case Enc::I32: b.i32(static_cast<int64_t>(row.written(i))); break;
            case Enc::Byte: b.byte(row.written(i) != 0 ? 1 : 0); break;
            case Enc::Str:
            case Enc::Float:
            case Enc::Exp: b.text(row.text(i)); break;
            }
        }
    }
    return b.s;
}

} // namespace zelcam::measure::layout
