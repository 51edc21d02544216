#pragma once
// Measurement scripts (".prg"): one command a line, a keyword, a number
// field and a text field separated by blanks; ';' starts a comment. A
// number field exists only when a further word follows it, so "Sleep 500"
// carries its 500 in the text field and "Sleep 500 ms" in the number field.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelcam::measure {

enum ScriptCommand : int32_t {
    ScriptNone = 0,
    ResultToCellCmd = 1,
    SleepCmd,
    TextToCellCmd,
    LoadConfigCmd,
    InputSelectCmd,
    SaveReportCmd,
    ClearReportCmd,
    MissCmd,
    MessageCmd,
    BeepCmd,
    StartZoomTimeStatCmd,
    CameraNumberToCellCmd,
    StartSumCmd,
    CommentCmd,
    SetCaptureModeCmd,
    SumToSum1Cmd,
    SaveSumToFileCmd,
    LoadSumFromFileCmd,
    StopKadrSumCmd,
    SoundONCmd,
    SoundOFFCmd,
    SetMinimumLevelCmd,
    SetMaximumLevelCmd,
    ClearAllLevelsCmd,
    CompareCmd,
    BeepNoCompareCmd,
    CardNumberToCellCmd,
    CameraTypeToCellCmd,
    CardTypeToCellCmd,
    LensToCellCmd,
    IfGoToCmd,
    SetCounterCmd,
    CounterPlusCmd,
    CounterMinusCmd,
    GoToCmd,
    SaveStopKadrCmd,
    StopKadrCmd,
    WaitSpaceCmd,
    MissByCounterCmd,
    InputSelectFromCounterCmd,
    SetSupplyCmd,
    SetLightCmd,
    SetCursorCmd,
    PushBtnZCmd,
    SaveRTFCmd,
    CompareOneParCmd,
    SetLevel3Cmd,
    SetPar31Cmd,
    SetPar32Cmd,
    SetPar33Cmd,
    SetPar34Cmd,
    CrestCmd = 52,
};
inline constexpr int32_t kScriptCommands = 52;

// The keyword of a code 1..52, else empty.
std::string_view ScriptKeyword(int32_t code);

struct ScriptLine {
    int32_t Code = ScriptNone;
    int32_t Number = 0;
    std::string Text; // at most 255 characters
};

// One line of a script (UTF-8).
ScriptLine ParseScriptText(std::string_view line);

// What a script holds that will not do what its writer meant: unknown
// keywords and commands whose number ended up in the text field. Lines are
// 1-based.
struct ScriptProblem {
    int Line;
    std::string Text;
};
std::vector<ScriptProblem> CheckScript(const std::vector<std::string>& lines);

} // namespace zelcam::measure
