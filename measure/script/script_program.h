#pragma once
// The interpreter in the program: its two timers (the program timer, every
// millisecond, and the pause timer) and the commands that the program's own
// parts carry out: parameter files, the power-supply block, message boxes,
// the results, script and defect windows. What only the main window can do
// (its buttons, the measurement windows, the cursor's graphs) is left to it:
// it derives from this class.

#include <QObject>
#include <QPointer>

#include <functional>

#include "measure/bus/prtprocs.h"
#include "measure/core/parameter_file.h"
#include "measure/script/script_engine.h"

class QTimer;
class QWidget;

namespace zelcam::measure {

class ProgramScriptHost : public QObject, public ScriptHost {
    Q_OBJECT

public:
    ProgramScriptHost(MeasureState& state, SerialBus& bus, QObject* parent = nullptr);
    ~ProgramScriptHost() override;

    ScriptEngine& Engine() { return engine_; }
    QTimer* ProgramTimer;
    QTimer* PauseTimer;
    // The owner of message boxes.
    QPointer<QWidget> MainWindow;
    // Runs after a script loaded a parameter file (the caption, the windows).
    std::function<void(const ParameterLoadResult&)> ConfigLoaded;

    std::optional<std::string> ResultText(int kind) const override;
    void StartPause(int32_t ms) override;
    void StopPause() override;
    bool WindowVisible(ScriptWindow window) override;
    void ReportChanged() override;
    void SettingChanged(ScriptSetting setting) override;
    void ShowComment(const std::string& text) override;
    void LoadConfig(const std::filesystem::path& file) override;
    void ShowMessage(const std::string& text) override;
    void SetSupply(int32_t millivolts) override;
    void SetLight(int32_t millivolts) override;
    std::string CurrentDateTime() override;
    void ShowError(const std::string& text) override;

protected:
    // The measurement windows' results (kinds 3 and above) and visibility
    // of the windows this part of the program does not own.
    virtual std::optional<std::string> MeasuredResult(int kind) const { return std::nullopt; }
    virtual bool OtherWindowVisible(ScriptWindow window) { return false; }

    MeasureState& state_;
    SerialBus& bus_;
    ScriptEngine engine_;
};

} // namespace zelcam::measure
