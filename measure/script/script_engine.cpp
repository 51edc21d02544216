/*
 * Runs a measuring script from a timer: Tick() has ExecScriptStep() parse the line at LineIndex
 * and pass it to execute(). A command then continues within the same tick (atOnce), leaves the
 * next line to the next tick (nextTick), or halts the script until Release() brings the matching
 * event (wait). Progress is kept in state_.Script, while run_ changes with every start and stop,
 * so code returning from the host can tell whether its own script is still the running one.
 * Commands report failure by throwing, and Tick() then stops the script and shows the line number.
 */
#include "measure/script/script_engine.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <system_error>

#include "measure/core/accumulation.h"
#include "measure/core/sum_file.h"
#include "measure/report/defect_report.h"
#include "platform/picture/picture.h"
#include "platform/text/numbers.h"

namespace zelcam::measure {

namespace fs = std::filesystem;

namespace {

// The sum is made in 64 bits and cut to the low 32, so it wraps without signed overflow:
// 2147483647 plus 1 becomes -2147483648.
int32_t wrapAdd(int32_t a, int64_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a + b)); }

// Strips blanks and control characters, codes up to 32, from both ends. The cast matters: where
// char is signed, bytes of UTF-8 letters are negative and would be stripped too.
std::string trimmed(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32)
        --e;
    return s.substr(b, e - b);
}

bool isBlank(const std::string& s) { return trimmed(s).empty(); }

// One part of a file name: no folder separators or characters a file name
// cannot hold on the platforms the reports travel to.
std::string fileNamePart(const std::string& s)
{
    std::string out;
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes above 127 pass, so Cyrillic names stay readable. "A/B:1" becomes "A_B_1".
        out += (u < 32 || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) ? '_' : c;
    }
    return out;
}

std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

// Refuses while a script is running and leaves that one alone. The counter and the level limits
// are not reset, so a new script begins with what the last one left in them.
bool ScriptEngine::Start(std::vector<std::string> lines)
{
    ScriptState& s = state_.Script;
    if (s.Running)
        return false;
    // A pause timer still pending must not reach the new script.
    host_.StopPause();
    s.ScriptLines = std::move(lines);
    s.LineIndex = 0;
    s.Running = true;
    s.Continue = true;
    s.RunNextAtOnce = false;
    waiting_ = ScriptWait::None;
    currentLine_ = 0;
    ++run_;
    return true;
}

// Does nothing when no script runs, so it can be called twice. Continue goes back to true so that
// the state is not left looking halted.
void ScriptEngine::Stop()
{
    ScriptState& s = state_.Script;
    if (!s.Running)
        return;
    host_.StopPause();
    s.ScriptLines.reset();
    s.Running = false;
    s.Continue = true;
    s.RunNextAtOnce = false;
    waiting_ = ScriptWait::None;
    // Tells a Tick() or message command still on the call stack that its script has ended.
    ++run_;
}

// Frees the script only for the event it waits for: a late end of a pause does not release a wait
// for the space key. None is refused separately because it would match waiting_ when nothing is
// awaited.
void ScriptEngine::Release(ScriptWait event)
{
    if (event == ScriptWait::None || event != waiting_ || !state_.Script.Running)
        return;
    waiting_ = ScriptWait::None;
    state_.Script.Continue = true;
}

void ScriptEngine::Tick()
{
    // A message box's own event loop ticks the timer too; the step that
    // opened it is still running.
    if (inTick_)
        return;
    inTick_ = true;
    ScriptState& s = state_.Script;
    int steps = 0;
    // Commands that continue at once share a tick, up to kStepsPerTick of them. The limit lets the
    // event loop run even when a script jumps in a circle.
    do {
        // Checked before every step, since the step before may have stopped the script or begun a
        // wait.
        if (!s.Running || !s.Continue)
            break;
        // Remembered because the step can call the host, which may stop this script and start
        // another before an exception arrives here.
        const uint64_t run = run_;
        try {
            ExecScriptStep();
        } catch (const std::exception& e) {
            const std::string text = "Script line " + std::to_string(currentLine_) + ": " + e.what();
            // The script is stopped before the error is shown, but only if it is still the one
            // that failed. A script started meanwhile goes on.
            if (run_ == run)
                Stop();
            // inTick_ is still set while the error is shown, so timer ticks during that time run
            // no step.
            host_.ShowError(text);
            break;
        }
    } while (s.RunNextAtOnce && ++steps < kStepsPerTick);
    inTick_ = false;
}

// Takes the line at LineIndex without a range check, so callers make sure that one is left.
ScriptLine ScriptEngine::ParseScriptLine()
{
    ScriptState& s = state_.Script;
    const std::string& line = (*s.ScriptLines)[static_cast<size_t>(s.LineIndex)];
    // Moved on before the command runs, so a jump can simply overwrite it. The increased index is
    // also the line's number counted from 1, which error messages use.
    ++s.LineIndex;
    currentLine_ = s.LineIndex;
    return ParseScriptText(line);
}

void ScriptEngine::ExecScriptStep()
{
    ScriptState& s = state_.Script;
    // Cleared for each step: unless this command calls atOnce(), the loop in Tick() ends after it.
    s.RunNextAtOnce = false;
    // Past the last line the script ends by itself. RunNextAtOnce is false here, so Tick() leaves
    // its loop too.
    if (!s.ScriptLines || s.LineIndex >= static_cast<int32_t>(s.ScriptLines->size())) {
        s.ScriptLines.reset();
        s.Running = false;
        return;
    }
    execute(ParseScriptLine());
}

// Has to be called before the host action it waits for. If the host finishes inside that call, its
// Release() must already find the event in waiting_, or the script would halt for good.
void ScriptEngine::wait(ScriptWait event)
{
    waiting_ = event;
    state_.Script.Continue = false;
}

void ScriptEngine::atOnce()
{
    state_.Script.Continue = true;
    state_.Script.RunNextAtOnce = true;
}

// ExecScriptStep() has already cleared RunNextAtOnce, so letting the script continue is enough to
// put the next line into the next tick.
void ScriptEngine::nextTick() { state_.Script.Continue = true; }

// Turns the script's cell number, from 1, into an index. A number outside the table throws, which
// ends the script with a message.
int ScriptEngine::cellIndex(int32_t cell) const
{
    if (cell < 1 || cell > kReportCells)
        throw ScriptError("cell " + std::to_string(cell) + " is not one of the report's cells 1 to 128");
    return cell - 1;
}

// CurrentInput is clamped before use, so a value of 0 uses the first input and 20 the sixteenth,
// and the table index stays in range.
int ScriptEngine::inputIndex() const { return std::clamp(state_.Inputs.CurrentInput, 1, kInputs) - 1; }

// Writes to the current input's row. A bad cell number throws before anything is stored or
// announced.
void ScriptEngine::setCell(int32_t cell, std::string text)
{
    state_.Reports.ReportCellValues[inputIndex()][cellIndex(cell)] = std::move(text);
    host_.ReportChanged();
}

void ScriptEngine::pause(int32_t ms)
{
    // There is nothing to time, so the script just goes on at the next tick.
    if (ms <= 0) {
        nextTick();
        return;
    }
    wait(ScriptWait::Pause);
    host_.StartPause(ms);
}

// NaN has to be refused: every comparison with it is false, so as a value or a limit it would pass
// each check.
Extended ScriptEngine::levelOf(const std::string& text) const
{
    const auto v = text::parseFloat(text);
    if (!v || !std::isfinite(*v))
        throw ScriptError("\"" + text + "\" is not a number");
    return *v;
}

void ScriptEngine::skipLines(int32_t input, int32_t count)
{
    if (input < 1 || input > kInputs)
        throw ScriptError("input " + std::to_string(input) + " is not one of the inputs 1 to 16");
    const CameraTable& t = state_.Inputs.Cameras;
    const size_t i = static_cast<size_t>(input - 1);
    // One filled field of the five is enough for the input to count as used; blanks alone do not
    // fill a field.
    if (!isBlank(t.CameraNumber[i]) || !isBlank(t.CameraType[i]) || !isBlank(t.CardNumber[i]) || !isBlank(t.Lens[i])
        || !isBlank(t.CardType[i]))
        return;
    ScriptState& s = state_.Script;
    // Stops at the end of the script, and a count of zero or less skips nothing.
    for (int32_t k = 0; k < count && s.LineIndex < static_cast<int32_t>(s.ScriptLines->size()); ++k)
        ParseScriptLine();
}

// Tests one cell, given as an index from 0, against the limits set for it. Limits belong to the
// cell and hold for every input, while the passed flag and the colour belong to the current input.
// A value equal to a limit passes, and a text that is not a number throws. The flag is only ever
// lowered here, so callers decide when it starts again at true.
void ScriptEngine::checkCell(int cell, std::vector<std::string>& failures)
{
    const int input = inputIndex();
    ScriptLevels& levels = state_.Script.Levels;
    const std::string& value = state_.Reports.ReportCellValues[input][cell];
    const bool empty = isBlank(value);
    auto fail = [&](const char* relation, Extended level) {
        // Index 4 with value 9.5 under a minimum of 10 gives "[5]=9.5<10". An empty cell shows a
        // question mark.
        failures.push_back("[" + std::to_string(cell + 1) + "]=" + (empty ? std::string("?") : value) + relation
            + text::formatGeneral(level));
        levels.InputPassed[input] = false;
        state_.Reports.ReportCellColors[input][cell] = kFailedCellColor;
    };
    if (levels.LevelMinSet[cell]) {
        // An empty cell fails each limit set for it, so with both limits it is listed twice.
        if (empty)
            fail("<", levels.LevelMin[cell]);
        else if (levelOf(trimmed(value)) < levels.LevelMin[cell])
            fail("<", levels.LevelMin[cell]);
    }
    if (levels.LevelMaxSet[cell]) {
        if (empty)
            fail(">", levels.LevelMax[cell]);
        else if (levelOf(trimmed(value)) > levels.LevelMax[cell])
            fail(">", levels.LevelMax[cell]);
    }
}

namespace {

std::string verdict(bool passed, const std::vector<std::string>& failures)
{
    if (passed)
        return "ДА";
    std::string list;
    // The separator goes before every entry but the first: "[5]=9.5<10; [7]=?>20".
    for (size_t i = 0; i < failures.size(); ++i)
        list += (i ? "; " : "") + failures[i];
    return "НЕТ ( " + list + " )";
}

} // namespace

// Checks all cells of the current input and writes one verdict. The passed flag is not reset
// first, so an earlier failure keeps the verdict negative until the report is cleared or a single
// cell is compared.
void ScriptEngine::compare(int32_t verdictCell)
{
    // Resolved first, so a bad target number throws before any cell is coloured.
    const int target = cellIndex(verdictCell);
    std::vector<std::string> failures;
    for (int cell = 0; cell < kReportCells; ++cell)
        checkCell(cell, failures);
    state_.Reports.ReportCellValues[inputIndex()][target] = verdict(state_.Script.Levels.InputPassed[inputIndex()], failures);
    host_.ReportChanged();
}

// Compares a single cell and restarts the passed flag, which afterwards speaks for this cell
// alone.
void ScriptEngine::compareOne(int32_t cell, const std::string& verdictText)
{
    const int checked = cellIndex(cell);
    const int32_t m = text::strToIntDef(verdictText, 0);
    // Zero, a negative number or text that is not a number means that no verdict is written; a
    // number above 128 throws.
    const int target = m > 0 ? cellIndex(m) : -1;
    state_.Script.Levels.InputPassed[inputIndex()] = true;
    std::vector<std::string> failures;
    checkCell(checked, failures);
    if (target >= 0)
        state_.Reports.ReportCellValues[inputIndex()][target] = verdict(state_.Script.Levels.InputPassed[inputIndex()], failures);
    host_.ReportChanged();
}

// Turns a name from a script into a path: "Data\Sum.txt" becomes Data/Sum.txt under the program
// folder, and a full path stays as it is. A file that does not exist is no error, since the name
// may be for one about to be written.
fs::path ScriptEngine::ScriptPath(const std::string& name) const
{
    std::string n = trimmed(name);
    std::replace(n.begin(), n.end(), '\\', '/');
    // A drive letter would otherwise count as a relative name and end up as a folder or file
    // called "C:" in the program folder.
    if (n.size() >= 2 && std::isalpha(static_cast<unsigned char>(n[0])) && n[1] == ':')
        throw ScriptError("\"" + name + "\" names a drive; give a file in the program folder or a full path");
    if (n.empty())
        throw ScriptError("no file name is given");
    fs::path p(n);
    if (p.is_relative())
        p = fs::path(state_.App.ProgramDir) / p;
    std::error_code ec;
    // Only the last part is matched without regard to case; the folder itself has to exist as
    // written. An exact match wins because the search runs only when there is none.
    if (!fs::exists(p, ec) && fs::is_directory(p.parent_path(), ec)) {
        // Scripts written for a system that ignores case.
        const std::string wanted = lower(p.filename().string());
        for (const auto& entry : fs::directory_iterator(p.parent_path(), ec)) {
            if (lower(entry.path().filename().string()) == wanted)
                return entry.path();
        }
    }
    return p;
}

// Each part is cleaned by itself, so a slash in the camera type cannot create a folder. Type
// "A/B", number " 7 " and part "x" give RTF/A_B_7_x.rtf.
fs::path ScriptEngine::RtfFileName(const std::string& namePart) const
{
    const size_t i = static_cast<size_t>(inputIndex());
    const CameraTable& t = state_.Inputs.Cameras;
    return fs::path(state_.App.ProgramDir) / "RTF"
        / (fileNamePart(trimmed(t.CameraType[i])) + "_" + fileNamePart(trimmed(t.CameraNumber[i])) + "_"
            + fileNamePart(namePart) + ".rtf");
}

void ScriptEngine::saveStopKadr(const std::string& folder)
{
    // The program folder is used unless the requested one exists or can be made, so an unusable
    // folder does not stop the script.
    fs::path dir(state_.App.ProgramDir);
    if (!trimmed(folder).empty()) {
        try {
            const fs::path wanted = ScriptPath(folder);
            std::error_code ec;
            fs::create_directories(wanted, ec);
            // Asks whether the folder is there now instead of relying on the result of creating
            // it, which also covers a file of that name.
            if (fs::is_directory(wanted, ec))
                dir = wanted;
        } catch (const ScriptError&) {
            // A folder that cannot be made: the program folder.
        }
    }
    const Picture& still = state_.Frame.StillBitmap;
    if (still.Width < 1 || still.Height < 1)
        throw ScriptError("there is no still picture to save");
    picture::Picture p(still.Width, still.Height);
    // Copies no more than the smaller buffer holds, so a still whose data does not fit its stated
    // size cannot run over either end.
    std::copy_n(still.Pixels.begin(), std::min(still.Pixels.size(), p.bgr.size()), p.bgr.begin());
    const PictureSaveControls& save = state_.Windows.AdjSave;
    // The counter is the file name, 12 giving 12.bmp, so scripts change it between saves to keep
    // the pictures apart.
    const std::string name = std::to_string(state_.Script.Counter);
    std::string error;
    bool ok;
    // As in the report, a set ColorCB means the grey picture. The bitmap writer takes it with its
    // palette, while for JPEG it is first turned back into a colour picture.
    if (save.ColorCB) {
        const picture::IndexedPicture grey = GreyPicture(p, state_.Weights, state_.Frame.GreyPalette);
        if (save.UseJPEGCB) {
            ok = picture::writeJpeg(dir / (name + ".jpg"), ColourPicture(grey), save.JpegQuality, error);
        } else {
            ok = picture::writeBmp(dir / (name + ".bmp"), grey, error);
        }
    } else {
        ok = save.UseJPEGCB ? picture::writeJpeg(dir / (name + ".jpg"), p, save.JpegQuality, error)
                            : picture::writeBmp(dir / (name + ".bmp"), p, error);
    }
    if (!ok)
        throw ScriptError(error);
}

// Leaves without an error when the defect window is closed, the mode is not 1 or the name is
// empty, so the script carries on without a report.
void ScriptEngine::saveRtf(const std::string& namePart)
{
    if (!host_.WindowVisible(ScriptWindow::Def1Form) || state_.Frame.WorkMode != 1 || namePart.empty())
        return;
    const fs::path file = RtfFileName(namePart);
    std::error_code ec;
    // Makes the RTF folder for the first report; one that already exists is no error.
    fs::create_directories(file.parent_path(), ec);
    std::string error;
    if (!WrRTF(state_, file, host_.CurrentDateTime(), error))
        throw ScriptError(error);
}

void ScriptEngine::setCursor(int32_t x, const std::string& yText)
{
    // A missing or unreadable y counts as 0.
    int32_t y = text::strToIntDef(yText, 0);
    const FrameState& f = state_.Frame;
    // The last valid point is side - 1: x 700 on a picture 640 wide becomes 639. The inner max
    // keeps the upper bound at 0 for an empty picture, as clamp requires its bounds in order.
    auto clampTo = [&](int32_t w, int32_t h) {
        x = std::clamp(x, 0, std::max(w - 1, 0));
        y = std::clamp(y, 0, std::max(h - 1, 0));
    };
    // Mode 1 is bounded by the still picture and mode 2 by the frame's header. In other modes the
    // position is stored as given.
    if (f.WorkMode == 1)
        clampTo(f.StillBitmap.Width, f.StillBitmap.Height);
    else if (f.WorkMode == 2)
        clampTo(f.Header.biWidth, f.Header.biHeight == INT32_MIN ? INT32_MAX : std::abs(f.Header.biHeight));
    state_.Cursor.CursorX = x;
    state_.Cursor.CursorY = y;
    host_.CursorMoved();
}

void ScriptEngine::execute(const ScriptLine& line)
{
    MeasureState& st = state_;
    ScriptState& s = st.Script;
    ScriptLevels& levels = s.Levels;
    const int32_t n = line.Number;
    const std::string& t = line.Text;
    // Taken once at the start, so commands below that select another input affect the lines after
    // them.
    const size_t input = static_cast<size_t>(inputIndex());
    const CameraTable& cameras = st.Inputs.Cameras;

    switch (line.Code) {
    case ResultToCellCmd:
        // Called for its check: ResultToCell would return false for a bad number, and the script
        // would go on without a word.
        cellIndex(n);
        // The result is ignored on purpose of the flow: with the panel hidden the cell keeps its
        // old value and the script continues.
        ResultToCell(st, host_, n);
        host_.ReportChanged();
        atOnce();
        break;
    case SleepCmd:
        pause(n);
        break;
    case TextToCellCmd:
        setCell(n, t);
        atOnce();
        break;
    case LoadConfigCmd: {
        const fs::path file = ScriptPath(t);
        wait(ScriptWait::Config);
        host_.LoadConfig(file);
        break;
    }
    case InputSelectCmd:
        // A number outside 1 to 16 leaves the input as it was and does not end the script.
        if (n >= 1 && n <= kInputs) {
            st.Inputs.CurrentInput = n;
            host_.ReportChanged();
        }
        nextTick();
        break;
    case SaveReportCmd: {
        std::string error;
        if (!SaveReportFile(st, st.App.ProgramDir, error))
            throw ScriptError(error);
        atOnce();
        break;
    }
    case ClearReportCmd:
        // Clears values, colours and the passed flag of this input. Names and level limits stay,
        // so the next camera is measured against the same limits.
        for (auto& v : st.Reports.ReportCellValues[input])
            v.clear();
        st.Reports.ReportCellColors[input].fill(0);
        levels.InputPassed[input] = true;
        host_.ReportChanged();
        atOnce();
        break;
    case MissCmd:
        // The number is the input to look at and the text is how many lines to skip.
        skipLines(n, text::strToIntDef(t, 0));
        atOnce();
        break;
    case MissByCounterCmd:
        skipLines(s.Counter, text::strToIntDef(t, 0));
        atOnce();
        break;
    case MessageCmd: {
        // The wait is set before the box opens, because the call may last until the user closes
        // it.
        wait(ScriptWait::Message);
        const uint64_t run = run_;
        host_.ShowMessage(t);
        // The script may have been stopped and another started while the box was open. Releasing
        // then could end a message wait of the new script.
        if (run_ == run)
            Release(ScriptWait::Message);
        break;
    }
    case BeepCmd:
        // The tone routines do nothing: the command is its pause, which
        // the event loop keeps running through.
        pause(text::strToIntDef(t, 100));
        break;
    case BeepNoCompareCmd:
        // Pauses only when the last comparison failed; after a pass the next line follows at once.
        if (!levels.InputPassed[input])
            pause(text::strToIntDef(t, 100));
        else
            atOnce();
        break;
    case StartZoomTimeStatCmd:
        // The size is brought into range and announced before the measurement starts, so that it
        // runs with the new value. The script resumes on the Statistics event.
        st.Measurement.Signal.SampleSize = Range::SampleSize.clamp(n);
        st.Measurement.Signal.OneShot = true;
        host_.SettingChanged(ScriptSetting::SampleSize);
        wait(ScriptWait::Statistics);
        host_.StartZoomTimeStat();
        break;
    case CameraNumberToCellCmd:
        setCell(n, trimmed(cameras.CameraNumber[input]));
        atOnce();
        break;
    case CardNumberToCellCmd:
        setCell(n, trimmed(cameras.CardNumber[input]));
        atOnce();
        break;
    case CameraTypeToCellCmd:
        setCell(n, trimmed(cameras.CameraType[input]));
        atOnce();
        break;
    case CardTypeToCellCmd:
        setCell(n, trimmed(cameras.CardType[input]));
        atOnce();
        break;
    case LensToCellCmd:
        setCell(n, trimmed(cameras.Lens[input]));
        atOnce();
        break;
    case StartSumCmd:
        // Same order as for the statistics: limit, announcement, wait, start.
        st.Accumulation.SumLimit = Range::SumLimit.clamp(n);
        host_.SettingChanged(ScriptSetting::SumLimit);
        wait(ScriptWait::Sum);
        host_.StartSum();
        break;
    case CommentCmd:
        if (host_.WindowVisible(ScriptWindow::SdForm))
            host_.ShowComment(t);
        atOnce();
        break;
    case SetCaptureModeCmd:
        wait(ScriptWait::CaptureMode);
        host_.SetCaptureMode();
        break;
    case SumToSum1Cmd:
        CopySumToSum1(st.Sums);
        atOnce();
        break;
    case SaveSumToFileCmd: {
        std::string error;
        if (!WriteSumFile(ScriptPath(t), st.Sums, error))
            throw ScriptError(error);
        atOnce();
        break;
    }
    case LoadSumFromFileCmd: {
        std::string error;
        // Of the possible outcomes only a refused file ends the script. With any other status the
        // next line follows.
        if (ReadSumFile(ScriptPath(t), st.Sums, error) == SumFileStatus::Refused)
            throw ScriptError(error);
        atOnce();
        break;
    }
    case StopKadrSumCmd:
        host_.ShowSumStopFrame();
        atOnce();
        break;
    // Accepted so that scripts containing them run, but they change nothing.
    case SoundONCmd:
    case SoundOFFCmd:
        atOnce();
        break;
    case SetMinimumLevelCmd: {
        const int c = cellIndex(n);
        // Parsed before the flag is set, so text that is not a number leaves no new limit behind.
        // The flag is separate because 0 is a valid limit.
        levels.LevelMin[c] = levelOf(t);
        levels.LevelMinSet[c] = true;
        atOnce();
        break;
    }
    case SetMaximumLevelCmd: {
        const int c = cellIndex(n);
        levels.LevelMax[c] = levelOf(t);
        levels.LevelMaxSet[c] = true;
        atOnce();
        break;
    }
    // The flags are what switches the checks off; zeros alone would still be limits.
    case ClearAllLevelsCmd:
        levels.LevelMin.fill(0);
        levels.LevelMax.fill(0);
        levels.LevelMinSet.fill(false);
        levels.LevelMaxSet.fill(false);
        atOnce();
        break;
    case CompareCmd:
        compare(n);
        atOnce();
        break;
    case CompareOneParCmd:
        compareOne(n, t);
        atOnce();
        break;
    case IfGoToCmd:
        if (s.Counter == n) {
            const int32_t target = std::clamp<int32_t>(text::strToIntDef(t, 0), 1, std::max<int32_t>(1, static_cast<int32_t>(s.ScriptLines->size())));
            s.LineIndex = target - 1;
        }
        atOnce();
        break;
    case GoToCmd:
        // Clamped as above. As LineIndex was already moved past this line, storing a new one is
        // the whole jump.
        s.LineIndex = std::clamp<int32_t>(n, 1, std::max<int32_t>(1, static_cast<int32_t>(s.ScriptLines->size()))) - 1;
        atOnce();
        break;
    case SetCounterCmd:
        s.Counter = n;
        atOnce();
        break;
    case CounterPlusCmd:
        s.Counter = wrapAdd(s.Counter, n);
        atOnce();
        break;
    case CounterMinusCmd:
        // Negated in 64 bits, since the negative of -2147483648 does not fit in 32.
        s.Counter = wrapAdd(s.Counter, -static_cast<int64_t>(n));
        atOnce();
        break;
    case SaveStopKadrCmd:
        saveStopKadr(t);
        nextTick();
        break;
    case StopKadrCmd:
        wait(ScriptWait::Freeze);
        host_.StopKadr();
        break;
    case WaitSpaceCmd:
        wait(ScriptWait::Space);
        host_.WaitSpace();
        break;
    case InputSelectFromCounterCmd:
        // Works like the direct selection: a counter outside 1 to 16 leaves the input unchanged,
        // which lets a counting loop run past the last one.
        if (s.Counter >= 1 && s.Counter <= kInputs) {
            st.Inputs.CurrentInput = s.Counter;
            host_.ReportChanged();
        }
        nextTick();
        break;
    case SetSupplyCmd:
        host_.SetSupply(n);
        atOnce();
        break;
    case SetLightCmd:
        host_.SetLight(n);
        atOnce();
        break;
    case SetCursorCmd:
        setCursor(n, t);
        nextTick();
        break;
    case PushBtnZCmd:
        // With the window closed the press is skipped, and the script moves on in the same way.
        if (host_.WindowVisible(ScriptWindow::ModForm))
            host_.PushBtnZ();
        nextTick();
        break;
    case SaveRTFCmd:
        saveRtf(t);
        atOnce();
        break;
    case SetLevel3Cmd:
        st.Measurement.Defect3.Threshold = Range::DefectThreshold.clamp(n);
        host_.SettingChanged(ScriptSetting::Threshold3);
        atOnce();
        break;
    case SetPar31Cmd:
    case SetPar33Cmd: {
        // Divisors of the accumulation formula: 0 would divide by zero.
        Extended& k = line.Code == SetPar31Cmd ? st.Accumulation.FormulaK1 : st.Accumulation.FormulaK3;
        // So a script's 0 is stored as 1, and every other number as given.
        k = n == 0 ? 1 : n;
        host_.SettingChanged(line.Code == SetPar31Cmd ? ScriptSetting::FormulaK1 : ScriptSetting::FormulaK3);
        atOnce();
        break;
    }
    case SetPar32Cmd:
        // Stored as given, 0 included, unlike K1 and K3.
        st.Accumulation.FormulaK2 = n;
        host_.SettingChanged(ScriptSetting::FormulaK2);
        atOnce();
        break;
    case SetPar34Cmd:
        st.Accumulation.FormulaK4 = n;
        host_.SettingChanged(ScriptSetting::FormulaK4);
        atOnce();
        break;
    case CrestCmd:
        if (st.Frame.WorkMode == 1)
            host_.Crest();
        atOnce();
        break;
    default:
        // No command: the next line at the next tick.
        break;
    }
}

} // namespace zelcam::measure
