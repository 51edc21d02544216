#pragma once
// The measurement script interpreter. It runs on the user-interface thread:
// a timer calls Tick every millisecond, and each tick runs lines while the
// script may go on. A line that waits (a pause, a parameter file being
// loaded, a statistic, an accumulation, a capture-mode change, a frozen
// frame, the Space key, a message box) stops the run until its own event
// arrives through Release; an event that nobody waits for changes nothing.
// Stop ends any wait.
//
// What lies outside the program's records (windows, timers, the frame
// pipeline, the power-supply block) is reached through ScriptHost, so that
// the interpreter runs the same against the program and against a test.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "measure/core/state.h"
#include "measure/report/report_tables.h"
#include "measure/script/script_parser.h"

namespace zelcam::measure {

enum class ScriptWait {
    None,
    Pause,        // Sleep, Beep: the pause timer
    Config,       // LoadConfig: the parameter file has been read
    Statistics,   // StartZoomTimeStat: the one-shot statistic is complete
    Sum,          // StartSum: the accumulation reached its limit
    CaptureMode,  // SetCaptureMode: capture mode is set
    Freeze,       // StopKadr: the frozen frame has been taken
    Space,        // WaitSpace: the Space key in the main window
    Message,      // Message: the box was closed
};

// Windows whose visibility a command depends on.
enum class ScriptWindow { RepForm, SdForm, Def1Form, ModForm, AdjSumForm, SignalForm, AdjBPForm };

// Settings a command changed that a shown window displays.
enum class ScriptSetting { SampleSize, SumLimit, Threshold3, FormulaK1, FormulaK2, FormulaK3, FormulaK4 };

class ScriptHost : public ResultSource {
public:
    // The pause timer: Release(Pause) when ms have passed.
    virtual void StartPause(int32_t ms) = 0;
    virtual void StopPause() = 0;

    virtual bool WindowVisible(ScriptWindow window) = 0;
    // The results grid is redrawn (when shown).
    virtual void ReportChanged() = 0;
    virtual void SettingChanged(ScriptSetting setting) = 0;
    virtual void ShowComment(const std::string& text) = 0;

    // Each of these ends in Release of its wait, now or later.
    virtual void LoadConfig(const std::filesystem::path& file) = 0;
    virtual void StartZoomTimeStat() = 0; // SampleSize and OneShot are set
    virtual void StartSum() = 0;          // SumLimit is set: SumBtn down and clicked
    virtual void SetCaptureMode() = 0;    // CapBtn clicked
    virtual void StopKadr() = 0;          // FreezeBtn clicked
    virtual void WaitSpace() = 0;         // the main window takes the focus
    // A modal box with the text; returns when it is closed.
    virtual void ShowMessage(const std::string& text) = 0;

    virtual void ShowSumStopFrame() = 0;
    virtual void SetSupply(int32_t millivolts) = 0;
    virtual void SetLight(int32_t millivolts) = 0;
    // The cursor moved (in processing mode the graphs are redrawn).
    virtual void CursorMoved() = 0;
    // ModForm: the current maximum differences become the denominators.
    virtual void PushBtnZ() = 0;
    virtual void Crest() = 0;
    virtual std::string CurrentDateTime() = 0;

    // A line failed; the script has been stopped.
    virtual void ShowError(const std::string& text) = 0;
};

// An error of one line: it stops the script.
class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ScriptEngine {
public:
    // Steps that need no wait run in one tick at most this often; then the
    // event loop gets its turn.
    static constexpr int kStepsPerTick = 1000;

    ScriptEngine(MeasureState& state, ScriptHost& host) : state_(state), host_(host) { }

    // Starts a script of these lines; false when one runs already.
    bool Start(std::vector<std::string> lines);
    // Ends the script, and any wait; nothing when none runs.
    void Stop();
    bool Running() const { return state_.Script.Running; }
    ScriptWait Waiting() const { return waiting_; }
    // 1-based line last run, 0 before the first.
    int CurrentLine() const { return currentLine_; }

    // One tick of the program timer.
    void Tick();
    // The awaited event arrived.
    void Release(ScriptWait event);
    void SpaceKey() { Release(ScriptWait::Space); }

    // Runs one line.
    void ExecScriptStep();
    ScriptLine ParseScriptLine();

    // A file name of a script: '\' read as '/', relative to the program
    // folder; an existing file is also found when only its case differs.
    std::filesystem::path ScriptPath(const std::string& name) const;
    // The RTF file of SaveRTF for the current input and name part.
    std::filesystem::path RtfFileName(const std::string& namePart) const;

private:
    void execute(const ScriptLine& line);
    void wait(ScriptWait event);
    void atOnce();
    void nextTick();
    int cellIndex(int32_t cell) const;
    int inputIndex() const;
    void skipLines(int32_t input, int32_t count);
    void checkCell(int cell, std::vector<std::string>& failures);
    void compare(int32_t verdictCell);
    void compareOne(int32_t cell, const std::string& verdictText);
    void pause(int32_t ms);
    Extended levelOf(const std::string& text) const;
    void saveStopKadr(const std::string& folder);
    void saveRtf(const std::string& namePart);
    void setCursor(int32_t x, const std::string& yText);
    void setCell(int32_t cell, std::string text);

    MeasureState& state_;
    ScriptHost& host_;
    ScriptWait waiting_ = ScriptWait::None;
    int currentLine_ = 0;
    uint64_t run_ = 0; // counts starts and stops, so a step can tell it was stopped
    bool inTick_ = false;
};

} // namespace zelcam::measure
