// The parameter file's fields, in file order, with the version that brought
// each group and the value an older file gets instead.
#include "measure/core/parameter_file.h"

namespace zelcam::measure {

namespace {

using E = ParameterEncoding;
using At = ParameterRef (*)(ParameterSet&, int);
// The version figure of the fields that are not tied to a later version. It lies below the other
// figures in the table, which start at 4, so it cannot be mistaken for one of them.
constexpr int kEvery = -1;

// The helpers keep the table to one short line per field and fix what is common to a kind of
// field. The figure for the version comes before the default and both are plain numbers, so
// swapping them would compile unnoticed: in the row for SampleSize, 4 is the version figure and
// 100 the default. Without a range the optional stays empty, which marks a field with no limits
// given here, such as the window positions.
ParameterField I32(int no, const char* name, int above, Extended def, At at, std::optional<IntRange> range = {})
{
    // The values go into ParameterField by position, not by name. A member added to or moved
    // within that type must be followed here, in the other helpers and in the "version" row, which
    // is written out by hand.
    return { no, name, E::Int32, 1, above, def, DefaultRule::Value, range, at };
}
// Differs from I32 only in the encoding. The encoding decides how a value stands in the file, so
// changing a row from I16 to I32 changes the file's layout and shifts what follows, even if the
// member itself could hold either.
ParameterField I16(int no, const char* name, int above, Extended def, At at, std::optional<IntRange> range = {})
{
    return { no, name, E::Int16, 1, above, def, DefaultRule::Value, range, at };
}
// Takes the default as a bool so that the rows read true or false. There is no range parameter,
// because a flag has no limits to give.
ParameterField B(int no, const char* name, int above, bool def, At at)
{
    // Defaults of all kinds share one numeric member, so the flag is turned into 1 or 0 here.
    return { no, name, E::Byte, 1, above, def ? 1.0L : 0.0L, DefaultRule::Value, {}, at };
}
// Takes a rule in place of a default, since a text cannot be held in the numeric default member.
// The cycle folder uses this to ask for DefaultRule::ProgramDir, while the print title and the
// graph comment use DefaultRule::Value.
ParameterField S(int no, const char* name, int above, DefaultRule rule, At at)
{
    // The 0 merely fills the numeric default's place.
    return { no, name, E::String, 1, above, 0, rule, {}, at };
}
// For single real numbers in the FloatText encoding. X also describes real numbers, but in the
// ExpText encoding, so the two are not interchangeable: the choice between them belongs to the
// file format and not to the member's type. Neither takes a range, so the table sets no limits on
// real values; a divisor such as FormulaK1 can be 0 as far as the table is concerned.
ParameterField F(int no, const char* name, int above, Extended def, At at)
{
    return { no, name, E::FloatText, 1, above, def, DefaultRule::Value, {}, at };
}
// The one helper that can describe an array: count tells how many values stand one after another
// under a single field number, and the accessor is then called with an index from 0 to count - 1.
// The rule comes last because only the kernel needs one other than DefaultRule::Value, and that
// row has to give its count of 25 to reach it.
ParameterField X(int no, const char* name, int above, Extended def, At at, int count = 1,
    DefaultRule rule = DefaultRule::Value)
{
    // The count and the rule change places between the parameters and the members: count goes
    // right after the encoding, the rule after the default. When the rule is IdentityKernel the
    // default of 0 alone does not describe the field, since an identity kernel has a 1 at its
    // centre.
    return { no, name, E::ExpText, count, above, def, rule, {}, at };
}

// Makes an accessor that returns the address of a member in whichever ParameterSet it is given, so
// one table serves both reading and writing and any number of sets. The lambda captures nothing,
// which is what allows it to become the plain function pointer At. The address is good only as
// long as that set exists. Rows for single values ignore i, hence the (void)i; rows for arrays use
// it, and nothing here checks it against the count. An expression with a comma outside round
// brackets would be split into two macro arguments.
#define AT(expr) [](ParameterSet& p, int i) -> ParameterRef { (void)i; return &(expr); }

// The order is the file format, so rows must not be sorted or regrouped, even where they look
// uneven: most windows store width and height before top and left, but TunerForm stores top and
// left first, and YKoef comes after XAdd and YAdd. Version figures never decrease down the table,
// so a new field belongs at the end with a figure no lower than the last. Numbers run from 1
// without gaps, so field no stands at index no - 1. The array's size is kParameterFields: too many
// rows fail to compile, but too few would leave blank entries at the end.
const std::array<ParameterField, kParameterFields> kFields = {
    ParameterField { 1, "version", E::Int32, 1, kEvery, kParameterFileVersion, DefaultRule::Value, {}, nullptr },
    I32(2, "CursorStyle", kEvery, 1, AT(p.CursorStyle), Range::CursorStyle),
    I32(3, "ReservedA", kEvery, 3, AT(p.Reserved.ReservedA)),
    I32(4, "ReservedB", kEvery, 32, AT(p.Reserved.ReservedB)),
    I32(5, "CurrentInput", kEvery, 1, AT(p.CurrentInput), Range::CurrentInput),
    I32(6, "ReservedC", kEvery, 0, AT(p.Reserved.ReservedC)),
    I32(7, "SumLimit", kEvery, 2, AT(p.Accumulation.SumLimit), Range::SumLimit),
    I32(8, "SumEndAction", kEvery, 1, AT(p.Accumulation.SumEndAction), Range::SumEndAction),
    I32(9, "SumProcessing", kEvery, 1, AT(p.Accumulation.SumProcessing), Range::SumProcessing),
    I32(10, "SumResultUse", kEvery, 1, AT(p.Accumulation.SumResultUse), Range::SumResultUse),
    F(11, "FormulaK1", kEvery, 1.0L, AT(p.Accumulation.FormulaK1)),
    F(12, "FormulaK2", kEvery, 0.0L, AT(p.Accumulation.FormulaK2)),
    F(13, "FormulaK3", kEvery, 1.0L, AT(p.Accumulation.FormulaK3)),
    F(14, "FormulaK4", kEvery, 0.0L, AT(p.Accumulation.FormulaK4)),
    F(15, "Threshold of SignalSettings", kEvery, 0.0L, AT(p.SignalThreshold)),
    I32(16, "KedMainForm width", kEvery, 400, AT(p.Windows.KedMainForm.Width)),
    I32(17, "KedMainForm height", kEvery, 350, AT(p.Windows.KedMainForm.Height)),
    I32(18, "KedMainForm top", kEvery, 100, AT(p.Windows.KedMainForm.Top)),
    I32(19, "KedMainForm left", kEvery, 100, AT(p.Windows.KedMainForm.Left)),
    B(20, "Repmenu checked", kEvery, false, AT(p.Windows.RepForm.Checked)),
    I32(21, "RepForm width", kEvery, 400, AT(p.Windows.RepForm.Width)),
    I32(22, "RepForm height", kEvery, 200, AT(p.Windows.RepForm.Height)),
    I32(23, "RepForm top", kEvery, 100, AT(p.Windows.RepForm.Top)),
    I32(24, "RepForm left", kEvery, 100, AT(p.Windows.RepForm.Left)),
    B(25, "RepForm OnTopBtn down", kEvery, false, AT(p.Windows.RepForm.OnTop)),
    B(26, "ZGRMenu checked", kEvery, false, AT(p.Windows.ZGrForm.Checked)),
    I32(27, "ZGrForm width", kEvery, 400, AT(p.Windows.ZGrForm.Width)),
    I32(28, "ZGrForm height", kEvery, 200, AT(p.Windows.ZGrForm.Height)),
    I32(29, "ZGrForm top", kEvery, 100, AT(p.Windows.ZGrForm.Top)),
    I32(30, "ZGrForm left", kEvery, 100, AT(p.Windows.ZGrForm.Left)),
    B(31, "ZGrForm OnTopBtn down", kEvery, false, AT(p.Windows.ZGrForm.OnTop)),
    B(32, "ZGrForm LiteCB checked", kEvery, false, AT(p.Windows.ZGrButtons.LiteCB)),
    B(33, "ZGrForm YB down", kEvery, false, AT(p.Windows.ZGrButtons.YB)),
    B(34, "ZGrForm RB down", kEvery, false, AT(p.Windows.ZGrButtons.RB)),
    B(35, "ZGrForm GB down", kEvery, false, AT(p.Windows.ZGrButtons.GB)),
    B(36, "ZGrForm BB down", kEvery, false, AT(p.Windows.ZGrButtons.BB)),
    B(37, "ZGrForm NormB down", kEvery, false, AT(p.Windows.ZGrButtons.NormB)),
    B(38, "ZGrYMenu checked", kEvery, false, AT(p.Windows.ZGrYForm.Checked)),
    I32(39, "ZGrYForm width", kEvery, 400, AT(p.Windows.ZGrYForm.Width)),
    I32(40, "ZGrYForm height", kEvery, 200, AT(p.Windows.ZGrYForm.Height)),
    I32(41, "ZGrYForm top", kEvery, 100, AT(p.Windows.ZGrYForm.Top)),
    I32(42, "ZGrYForm left", kEvery, 100, AT(p.Windows.ZGrYForm.Left)),
    B(43, "ZGrYForm OnTopBtn down", kEvery, false, AT(p.Windows.ZGrYForm.OnTop)),
    B(44, "ZGrYForm LiteCB checked", kEvery, false, AT(p.Windows.ZGrYButtons.LiteCB)),
    B(45, "ZGrYForm YB down", kEvery, false, AT(p.Windows.ZGrYButtons.YB)),
    B(46, "ZGrYForm RB down", kEvery, false, AT(p.Windows.ZGrYButtons.RB)),
    B(47, "ZGrYForm GB down", kEvery, false, AT(p.Windows.ZGrYButtons.GB)),
    B(48, "ZGrYForm BB down", kEvery, false, AT(p.Windows.ZGrYButtons.BB)),
    B(49, "ZGrYForm NormB down", kEvery, false, AT(p.Windows.ZGrYButtons.NormB)),
    B(50, "GrXMenu checked", kEvery, false, AT(p.Windows.GrForm.Checked)),
    I32(51, "GrForm width", kEvery, 400, AT(p.Windows.GrForm.Width)),
    I32(52, "GrForm height", kEvery, 200, AT(p.Windows.GrForm.Height)),
    I32(53, "GrForm top", kEvery, 100, AT(p.Windows.GrForm.Top)),
    I32(54, "GrForm left", kEvery, 100, AT(p.Windows.GrForm.Left)),
    B(55, "GrForm OnTopBtn down", kEvery, false, AT(p.Windows.GrForm.OnTop)),
    B(56, "GrForm LiteCB checked", kEvery, false, AT(p.Windows.GrButtons.LiteCB)),
    B(57, "GrForm YB down", kEvery, false, AT(p.Windows.GrButtons.YB)),
    B(58, "GrForm RB down", kEvery, false, AT(p.Windows.GrButtons.RB)),
    B(59, "GrForm GB down", kEvery, false, AT(p.Windows.GrButtons.GB)),
    B(60, "GrForm BB down", kEvery, false, AT(p.Windows.GrButtons.BB)),
    B(61, "GrForm NormB down", kEvery, false, AT(p.Windows.GrButtons.NormB)),
    B(62, "GrYMenu checked", kEvery, false, AT(p.Windows.GrYForm.Checked)),
    I32(63, "GrYForm width", kEvery, 400, AT(p.Windows.GrYForm.Width)),
    I32(64, "GrYForm height", kEvery, 200, AT(p.Windows.GrYForm.Height)),
    I32(65, "GrYForm top", kEvery, 100, AT(p.Windows.GrYForm.Top)),
    I32(66, "GrYForm left", kEvery, 100, AT(p.Windows.GrYForm.Left)),
    B(67, "GrYForm OnTopBtn down", kEvery, false, AT(p.Windows.GrYForm.OnTop)),
    B(68, "GrYForm LiteCB checked", kEvery, false, AT(p.Windows.GrYButtons.LiteCB)),
    B(69, "GrYForm YB down", kEvery, false, AT(p.Windows.GrYButtons.YB)),
    B(70, "GrYForm RB down", kEvery, false, AT(p.Windows.GrYButtons.RB)),
    B(71, "GrYForm GB down", kEvery, false, AT(p.Windows.GrYButtons.GB)),
    B(72, "GrYForm BB down", kEvery, false, AT(p.Windows.GrYButtons.BB)),
    B(73, "GrYForm NormB down", kEvery, false, AT(p.Windows.GrYButtons.NormB)),
    B(74, "ZoomMenu checked", kEvery, false, AT(p.Windows.ZoomForm.Checked)),
    I32(75, "ZoomForm width", kEvery, 100, AT(p.Windows.ZoomForm.Width)),
    I32(76, "ZoomForm height", kEvery, 140, AT(p.Windows.ZoomForm.Height)),
    I32(77, "ZoomForm top", kEvery, 100, AT(p.Windows.ZoomForm.Top)),
    I32(78, "ZoomForm left", kEvery, 100, AT(p.Windows.ZoomForm.Left)),
    B(79, "ZoomForm OnTopBtn down", kEvery, false, AT(p.Windows.ZoomForm.OnTop)),
    B(80, "SignalMenu checked", kEvery, false, AT(p.Windows.SignalForm.Checked)),
    I32(81, "SignalForm top", kEvery, 100, AT(p.Windows.SignalForm.Top)),
    I32(82, "SignalForm left", kEvery, 100, AT(p.Windows.SignalForm.Left)),
    B(83, "SignalForm OnTopBtn down", kEvery, false, AT(p.Windows.SignalForm.OnTop)),
    B(84, "ModMenu checked", kEvery, false, AT(p.Windows.ModForm.Checked)),
    I32(85, "ModForm top", kEvery, 100, AT(p.Windows.ModForm.Top)),
    I32(86, "ModForm left", kEvery, 100, AT(p.Windows.ModForm.Left)),
    B(87, "ModForm OnTopBtn down", kEvery, false, AT(p.Windows.ModForm.OnTop)),
    B(88, "NerMenu checked", kEvery, false, AT(p.Windows.NerForm.Checked)),
    I32(89, "NerForm top", kEvery, 100, AT(p.Windows.NerForm.Top)),
    I32(90, "NerForm left", kEvery, 100, AT(p.Windows.NerForm.Left)),
    B(91, "NerForm OnTopBtn down", kEvery, false, AT(p.Windows.NerForm.OnTop)),
    I32(92, "WeightR", kEvery, 1, AT(p.Weights.WeightR)),
    I32(93, "WeightG", kEvery, 1, AT(p.Weights.WeightG)),
    I32(94, "WeightB", kEvery, 1, AT(p.Weights.WeightB)),
    I32(95, "ZoomForm KZoom position", kEvery, 30, AT(p.Windows.KZoom), Range::KZoom),
    S(96, "PrintTitle", kEvery, DefaultRule::Value, AT(p.GraphPrint.PrintTitle)),
    S(97, "GraphComment", kEvery, DefaultRule::Value, AT(p.GraphPrint.GraphComment)),
    I32(98, "WidthR", kEvery, 2, AT(p.GraphPrint.WidthR), Range::PenWidth),
    I32(99, "WidthG", kEvery, 2, AT(p.GraphPrint.WidthG), Range::PenWidth),
    I32(100, "WidthB", kEvery, 2, AT(p.GraphPrint.WidthB), Range::PenWidth),
    I32(101, "WidthY", kEvery, 2, AT(p.GraphPrint.WidthY), Range::PenWidth),
    B(102, "GridFlag", kEvery, true, AT(p.GraphPrint.GridFlag)),
    B(103, "MarkerFlag", kEvery, true, AT(p.GraphPrint.MarkerFlag)),
    B(104, "AdjSaveForm ColorCB checked", kEvery, false, AT(p.Windows.AdjSave.ColorCB)),
    X(105, "InputScale[1]", kEvery, 1.0L, AT(p.InputScale[0])),
    I32(106, "SampleSize", 4, 100, AT(p.SampleSize), Range::SampleSize),
    B(107, "OneShot", 4, false, AT(p.OneShot)),
    B(108, "SdMenu checked", 5, false, AT(p.Windows.SdForm.Checked)),
    I32(109, "SdForm top", 5, 100, AT(p.Windows.SdForm.Top)),
    I32(110, "SdForm left", 5, 100, AT(p.Windows.SdForm.Left)),
    B(111, "SdForm OnTopBtn down", 5, false, AT(p.Windows.SdForm.OnTop)),
    X(112, "InputScale[2..16]", 6, 1.0L, AT(p.InputScale[i + 1]), 15),
    B(113, "PeriodicCopy", 7, false, AT(p.Accumulation.PeriodicCopy)),
    I32(114, "CopyPeriod", 7, 1, AT(p.Accumulation.CopyPeriod), Range::CopyPeriod),
    B(115, "DefMenu checked", 8, false, AT(p.Windows.DefForm.Checked)),
    I32(116, "DefForm top", 8, 100, AT(p.Windows.DefForm.Top)),
    I32(117, "DefForm left", 8, 100, AT(p.Windows.DefForm.Left)),
    B(118, "DefForm OnTopBtn down", 8, false, AT(p.Windows.DefForm.OnTop)),
    I32(119, "ZoneSize of DefectSettings1", 8, 50, AT(p.Defect1.ZoneSize), Range::ZoneSize),
    F(120, "Threshold1", 8, 0.0L, AT(p.Defect1.Threshold1)),
    F(121, "Threshold2", 8, 0.0L, AT(p.Defect1.Threshold2)),
    B(122, "Concatenate", 8, true, AT(p.Defect1.Concatenate)),
    I32(123, "ZoneOffsetX of DefectSettings1", 9, 25, AT(p.Defect1.ZoneOffsetX)),
    I32(124, "ZoneOffsetY of DefectSettings1", 9, 25, AT(p.Defect1.ZoneOffsetY)),
    I32(125, "ApertureSize", 10, 1, AT(p.ApertureSize), Range::ApertureSize),
    I32(126, "ReservedD", 11, 0, AT(p.Reserved.ReservedD)),
    B(127, "UseConvolution", 12, false, AT(p.Convolution.UseConvolution)),
    // Row index r outer, column index c inner: Kernel[c][r].
    X(128, "Kernel", 12, 0.0L, AT(p.Convolution.Kernel[i % 5][i / 5]), 25, DefaultRule::IdentityKernel),
    I32(129, "KernelSize", 13, 3, AT(p.Convolution.KernelSize)),
    B(130, "SDefMenu checked", 14, false, AT(p.Windows.SDefForm.Checked)),
    I32(131, "SDefForm top", 14, 100, AT(p.Windows.SDefForm.Top)),
    I32(132, "SDefForm left", 14, 100, AT(p.Windows.SDefForm.Left)),
    B(133, "SDefForm OnTopBtn down", 14, false, AT(p.Windows.SDefForm.OnTop)),
    B(134, "AdjTunerMenu checked", 15, false, AT(p.Windows.TunerForm.Checked)),
    I32(135, "TunerForm top", 15, 100, AT(p.Windows.TunerForm.Top)),
    I32(136, "TunerForm left", 15, 100, AT(p.Windows.TunerForm.Left)),
    I32(137, "TunerForm width", 15, 100, AT(p.Windows.TunerForm.Width)),
    I32(138, "TunerForm height", 15, 100, AT(p.Windows.TunerForm.Height)),
    B(139, "TunerForm OnTopBtn down", 15, false, AT(p.Windows.TunerForm.OnTop)),
    X(140, "LowFrequency", 16, 10.0L, AT(p.Windows.Tuner.LowFrequency)),
    X(141, "HighFrequency", 16, 800.0L, AT(p.Windows.Tuner.HighFrequency)),
    X(142, "FrequencyStep", 16, 10.0L, AT(p.Windows.Tuner.FrequencyStep)),
    X(143, "NormValue", 16, 10.0L, AT(p.Windows.Tuner.NormValue)),
    B(144, "TunerForm RB1 checked", 16, false, AT(p.Windows.Tuner.RB1)),
    X(145, "PresetFrequency", 16, 0.0L, AT(p.Windows.Tuner.PresetFrequency[i]), 12),
    B(146, "TunerForm RB2 checked", 17, false, AT(p.Windows.Tuner.RB2)),
    B(147, "TunerForm RB3 checked", 17, false, AT(p.Windows.Tuner.RB3)),
    B(148, "TunerForm YB down", 18, true, AT(p.Windows.Tuner.YB)),
    B(149, "TunerForm RB down", 18, true, AT(p.Windows.Tuner.RB)),
    B(150, "TunerForm GB down", 18, true, AT(p.Windows.Tuner.GB)),
    I16(151, "ReservedE", 19, 0, AT(p.Reserved.ReservedE)),
    I16(152, "ReservedF", 19, 0, AT(p.Reserved.ReservedF)),
    B(153, "AdjSaveForm UseJPEGCB checked", 20, false, AT(p.Windows.AdjSave.UseJPEGCB)),
    I32(154, "AdjSaveForm JpegQualitySB position", 20, 80, AT(p.Windows.AdjSave.JpegQuality), Range::JpegQuality),
    I32(155, "AdjSaveForm SaveIntervalSB position", 21, 0, AT(p.Windows.AdjSave.SaveInterval), Range::SaveInterval),
    I16(156, "CycleFrameCount", 21, 1, AT(p.CycleFrameCount), Range::CycleFrameCount),
    S(157, "AdjSaveForm DLB1 folder", 21, DefaultRule::ProgramDir, AT(p.Windows.AdjSave.CycleSaveFolder)),
    I32(158, "SumAlgorithm", 22, 1, AT(p.Accumulation.SumAlgorithm), Range::SumAlgorithm),
    F(159, "RecursionA", 22, 1.0L, AT(p.Accumulation.RecursionA)),
    F(160, "RecursionB", 22, 0.0L, AT(p.Accumulation.RecursionB)),
    I32(161, "SupplyLevel", 23, 0, AT(p.SupplyLevel), Range::PowerLevel),
    I32(162, "LightLevel", 23, 0, AT(p.LightLevel), Range::PowerLevel),
    I32(163, "PowerBlockAddress", 24, 0, AT(p.PowerBlockAddress), Range::PowerBlockAddress),
    I32(164, "ClassThreshold1", 25, 60, AT(p.Defect2.ClassThreshold1)),
    I32(165, "ClassThreshold2", 25, 30, AT(p.Defect2.ClassThreshold2)),
    I32(166, "ClassThreshold3", 25, 15, AT(p.Defect2.ClassThreshold3)),
    F(167, "XKoef", 26, 1.0L, AT(p.Zoom.XKoef)),
    I32(168, "XAdd", 26, 0, AT(p.Zoom.XAdd)),
    I32(169, "YAdd", 26, 0, AT(p.Zoom.YAdd)),
    F(170, "YKoef", 27, 1.0L, AT(p.Zoom.YKoef)),
    B(171, "Def1Menu checked", 28, false, AT(p.Windows.Def1Form.Checked)),
    I32(172, "Def1Form top", 28, 100, AT(p.Windows.Def1Form.Top)),
    I32(173, "Def1Form left", 28, 100, AT(p.Windows.Def1Form.Left)),
    B(174, "Def1Form OnTopBtn down", 28, false, AT(p.Windows.Def1Form.OnTop)),
    I32(175, "ZoneSize of DefectSettings3", 28, 50, AT(p.Defect3.ZoneSize), Range::ZoneSize),
    I32(176, "Threshold of DefectSettings3", 28, 1, AT(p.Defect3.Threshold), Range::DefectThreshold),
    I32(177, "ZoneOffsetX of DefectSettings3", 28, 25, AT(p.Defect3.ZoneOffsetX)),
    I32(178, "ZoneOffsetY of DefectSettings3", 28, 25, AT(p.Defect3.ZoneOffsetY)),
    I32(179, "DefectCount", 28, 15, AT(p.Defect3.DefectCount), Range::DefectCount),
    B(180, "ByCentralZone", 28, true, AT(p.Defect3.ByCentralZone)),
    B(181, "EvenLines", 28, true, AT(p.Defect3.EvenLines)),
    B(182, "OddLines", 28, true, AT(p.Defect3.OddLines)),
    B(183, "ByThreshold", 28, true, AT(p.Defect3.ByThreshold)),
    I32(184, "DisplayScale", 30, 0, AT(p.DisplayScale)),
};

#undef AT

} // namespace

// Hands out a view of the one static table, without copying; it stays valid while the program runs
// and cannot be used to change a field. Whoever walks it must test the accessor before calling it,
// because "version" has a null one: it belongs to the file and has no member in ParameterSet.
// Array fields need a loop over their count. For the kernel, index 7 leads to Kernel[2][1], column
// 2 of row 1, and index 12 to the centre, Kernel[2][2]. The input scales are split over two
// fields: 105 holds element 0, and indices 0 to 14 of field 112 lead to elements 1 to 15.
std::span<const ParameterField> ParameterFields() { return kFields; }

} // namespace zelcam::measure
