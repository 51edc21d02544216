// Any bytes as a script file: each line parses within its bounds, and the
// whole script runs (its file commands left out) without a fault, ending or
// stopping within a bounded number of ticks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "measure/script/script_engine.h"
#include "platform/text/textfile.h"

using namespace zelcam::measure;

namespace {

// Every wait is released at once.
class PromptHost : public ScriptHost {
public:
    // Set after construction, since the engine takes the host in its constructor and the host
    // needs the engine; it must be in place before Start.
    ScriptEngine* engine = nullptr;
    std::optional<std::string> ResultText(int kind) const override { return std::to_string(kind); }
    // The release comes from inside the request itself, while the engine is still carrying out the
    // command that waits.
    void StartPause(int32_t) override { engine->Release(ScriptWait::Pause); }
    void StopPause() override { }
    bool WindowVisible(ScriptWindow) override { return true; }
    void ReportChanged() override { }
    void SettingChanged(ScriptSetting) override { }
    void ShowComment(const std::string&) override { }
    void LoadConfig(const std::filesystem::path&) override { engine->Release(ScriptWait::Config); }
    void StartZoomTimeStat() override { engine->Release(ScriptWait::Statistics); }
    void StartSum() override { engine->Release(ScriptWait::Sum); }
    void SetCaptureMode() override { engine->Release(ScriptWait::CaptureMode); }
    void StopKadr() override { engine->Release(ScriptWait::Freeze); }
    // Goes through the space key's own entry and not through Release.
    void WaitSpace() override { engine->SpaceKey(); }
    void ShowMessage(const std::string&) override { }
    void ShowSumStopFrame() override { }
    void SetSupply(int32_t) override { }
    void SetLight(int32_t) override { }
    void CursorMoved() override { }
    void PushBtnZ() override { }
    void Crest() override { }
    std::string CurrentDateTime() override { return "01.01.2026 00:00:00"; }
    void ShowError(const std::string&) override { }
};

// The commands that read or write files, which random input must not be able to start.
bool writesFiles(int32_t code)
{
    return code == SaveReportCmd || code == SaveSumToFileCmd || code == LoadSumFromFileCmd || code == SaveStopKadrCmd
        || code == SaveRTFCmd || code == LoadConfigCmd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines = zelcam::text::splitLines(zelcam::text::decodeText(bytes));
    for (std::string& line : lines) {
        const ScriptLine parsed = ParseScriptText(line);
        // A line must give a code from 0 to kScriptCommands and a text of at most 255 characters;
        // at up to 4 bytes each in UTF-8 that is 1020 bytes.
        if (parsed.Code < 0 || parsed.Code > kScriptCommands || parsed.Text.size() > 255 * 4)
            std::abort();
        // Emptied and not removed, so the lines after it keep their numbers and jumps still lead
        // where the input says.
        if (writesFiles(parsed.Code))
            line.clear();
    }
    CheckScript(lines);

    MeasureState state;
    // A folder that should not exist, so a path built from it finds nothing.
    state.App.ProgramDir = "/nonexistent-zelcam-fuzz";
    PromptHost host;
    ScriptEngine engine(state, host);
    host.engine = &engine;
    engine.Start(lines);
    // An endless loop is a valid script, so the number of ticks is limited and Stop has to end
    // whatever still runs.
    for (int tick = 0; tick < 50 && engine.Running(); ++tick)
        engine.Tick();
    engine.Stop();
    // After Stop the engine must be idle and the script's lines gone from the state, however the
    // run went.
    if (engine.Running() || state.Script.ScriptLines)
        std::abort();
    return 0;
}
