#pragma once
// The script interpreter in the main window: the commands that act on the
// main window's buttons, its picture and cursor, and the measurement
// windows, on top of what the program's other parts carry out.

#include "measure/script/script_program.h"

namespace zelcam::measure {

class TKedMainForm;

class TKedScriptHost : public ProgramScriptHost {
    Q_OBJECT

public:
    TKedScriptHost(TKedMainForm& form, MeasureState& state, SerialBus& bus);

    void SettingChanged(ScriptSetting setting) override;
    void StartZoomTimeStat() override;
    void StartSum() override;
    void SetCaptureMode() override;
    void StopKadr() override;
    void WaitSpace() override;
    void ShowSumStopFrame() override;
    void CursorMoved() override;
    void PushBtnZ() override;
    void Crest() override;

protected:
    std::optional<std::string> MeasuredResult(int kind) const override;
    bool OtherWindowVisible(ScriptWindow window) override;

private:
    TKedMainForm& form_;
};

} // namespace zelcam::measure
