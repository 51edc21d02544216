/*
 * Turns the text of a measurement script into command codes with a number and a text, and reports
 * lines that would not act as written. ParseScriptText handles one line by itself and keeps no
 * state; a line it can't match yields ScriptNone rather than an error. CheckScript runs the same
 * parser over a whole script and then looks at the raw words again to tell why a line came out
 * empty or lost its number. The keyword table ties both to the command codes.
 */
#include "measure/script/script_parser.h"

#include <array>

#include "platform/text/codepage.h"
#include "platform/text/numbers.h"

namespace zelcam::measure {

namespace {

// The position is the code: entry i belongs to command i + 1, so the order must follow
// ScriptCommand exactly. A new command needs its enum value, its entry here and a higher
// kScriptCommands.
constexpr std::array<std::string_view, kScriptCommands> kKeywords = {
    "ResultToCell", "Sleep", "TextToCell", "LoadConfig", "InputSelect", "SaveReport", "ClearReport", "Miss",
    "Message", "Beep", "StartZoomTimeStat", "CameraNumberToCell", "StartSum", "Comment", "SetCaptureMode",
    "SumToSum1", "SaveSumToFile", "LoadSumFromFile", "StopKadrSum", "SoundON", "SoundOFF", "SetMinimumLevel",
    "SetMaximumLevel", "ClearAllLevels", "Compare", "BeepNoCompare", "CardNumberToCell", "CameraTypeToCell",
    "CardTypeToCell", "LensToCell", "IfGoTo", "SetCounter", "CounterPlus", "CounterMinus", "GoTo", "SaveStopKadr",
    "StopKadr", "WaitSpace", "MissByCounter", "InputSelectFromCounter", "SetSupply", "SetLight", "SetCursor",
    "PushBtnZ", "SaveRTF", "CompareOnePar", "SetLevel3", "SetPar31", "SetPar32", "SetPar33", "SetPar34", "Crest",
};

// Commands that take their number from the number field, and so need a
// further word after it.
bool takesNumber(int32_t code)
{
    // Only CheckScript asks this. The parser splits off a number field for every command alike, so
    // a command absent here merely gets no warning.
    switch (code) {
    case ResultToCellCmd: case SleepCmd: case InputSelectCmd: case MissCmd: case BeepCmd:
    case StartZoomTimeStatCmd: case CameraNumberToCellCmd: case StartSumCmd: case SoundONCmd:
    case SetMinimumLevelCmd: case SetMaximumLevelCmd: case CompareCmd: case BeepNoCompareCmd:
    case CardNumberToCellCmd: case CameraTypeToCellCmd: case CardTypeToCellCmd: case LensToCellCmd: case IfGoToCmd:
    case SetCounterCmd: case CounterPlusCmd: case CounterMinusCmd: case GoToCmd: case SetSupplyCmd: case SetLightCmd:
    case SetCursorCmd: case CompareOneParCmd: case SetLevel3Cmd: case SetPar31Cmd: case SetPar32Cmd: case SetPar33Cmd:
    case SetPar34Cmd:
        return true;
    default:
        return false;
    }
}

// Strips control characters and tabs as well as blanks. The cast keeps UTF-8 bytes of 128 and up
// from comparing as negative where char is signed.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32)
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32)
        s.remove_suffix(1);
    return s;
}

// Folds only a to z, independent of locale; other bytes must match exactly.
bool equalNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

// The first `count` characters of UTF-8 text.
std::string_view firstCharacters(std::string_view s, size_t count)
{
    // Counts characters, not bytes, so the cut can't fall inside a multi-byte one.
    size_t pos = 0;
    for (size_t n = 0; n < count && pos < s.size(); ++n)
        text::nextUtf8(s, pos);
    return s.substr(0, pos);
}

} // namespace

std::string_view ScriptKeyword(int32_t code)
{
    if (code < 1 || code > kScriptCommands)
        return {};
    return kKeywords[static_cast<size_t>(code - 1)];
}

ScriptLine ParseScriptText(std::string_view raw)
{
    // The cut comes before the search for ';'. The views below point into this string, so it must
    // not change once rest is taken.
    std::string line(firstCharacters(raw, 255));
    const size_t comment = line.find(';');
    if (comment != std::string::npos)
        line.resize(comment);
    std::string_view rest = trim(line);

    ScriptLine result;
    std::string_view keyword;
    // A keyword standing alone gives ScriptNone, even with blanks behind it, since they are
    // already trimmed: "Crest" does nothing, "Crest x" is command 52. Only a blank separates
    // fields; a tab stays part of the word.
    size_t blank = rest.find(' ');
    if (rest.empty() || blank == std::string_view::npos)
        return result;
    keyword = rest.substr(0, blank);
    rest = trim(rest.substr(blank + 1));

    // The first of several words always goes to the number field, and counts as 0 when it is no
    // number: "Message Hello big world" leaves the text "big world".
    blank = rest.find(' ');
    if (!rest.empty() && blank != std::string_view::npos) {
        result.Number = text::strToIntDef(trim(rest.substr(0, blank)), 0);
        rest = trim(rest.substr(blank + 1));
    }
    result.Text = std::string(trim(rest));
    for (int32_t code = 1; code <= kScriptCommands; ++code) {
        if (equalNoCase(keyword, kKeywords[static_cast<size_t>(code - 1)])) {
            result.Code = code;
            break;
        }
    }
    return result;
}

std::vector<ScriptProblem> CheckScript(const std::vector<std::string>& lines)
{
    std::vector<ScriptProblem> problems;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string line(firstCharacters(lines[i], 255));
        if (const size_t c = line.find(';'); c != std::string::npos)
            line.resize(c);
        const std::string_view body = trim(line);
        if (body.empty())
            continue;
        const int n = static_cast<int>(i + 1);
        const ScriptLine parsed = ParseScriptText(lines[i]);
        const std::string keyword(body.substr(0, body.find(' ')));
        // ScriptNone has two causes, an unknown keyword or a known one with nothing after it; the
        // table search picks the message.
        if (parsed.Code == ScriptNone) {
            bool known = false;
            for (std::string_view k : kKeywords)
                known = known || equalNoCase(keyword, k);
            problems.push_back({ n,
                known ? keyword + " needs a further field on its line: it does nothing as it stands"
                      : "unknown command \"" + keyword + "\": the line does nothing" });
            continue;
        }
        // "Sleep 500": the number is read from the text field as 0.
        const std::string_view afterKeyword = trim(body.substr(keyword.size()));
        if (takesNumber(parsed.Code) && afterKeyword.find(' ') == std::string_view::npos
            && text::parseInt(afterKeyword)) {
            problems.push_back({ n,
                keyword + " " + std::string(afterKeyword) + ": the number needs a further word after it, or it counts as 0" });
        }
    }
    return problems;
}

} // namespace zelcam::measure
