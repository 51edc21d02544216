/*
 * Runs the script engine from two Qt timers and carries out its requests on the program's windows
 * and the serial bus. The repeating timer calls Tick, and a request that makes a script wait ends
 * with a Release naming the same ScriptWait, as the pause timer and LoadConfig do here. Windows
 * are reached through global form pointers that can be null, so the handlers test the pointer
 * before they use it. A parameter file that cannot be used leaves LoadConfig as a ScriptError.
 */
#include "measure/script/script_program.h"

#include <QLabel>
#include <QTimer>

#include <ctime>

#include "measure/bus/adjbp.h"
#include "measure/bus/powercommands.h"
#include "measure/report/def1.h"
#include "measure/report/defect_report.h"
#include "measure/report/rep.h"
#include "measure/script/sd.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/numberedit.h"

namespace zelcam::measure {

ProgramScriptHost::ProgramScriptHost(MeasureState& state, SerialBus& bus, QObject* parent)
    : QObject(parent), state_(state), bus_(bus), engine_(state, *this)
{
    ProgramTimer = new QTimer(this);
    ProgramTimer->setObjectName(QStringLiteral("ProgramTimer"));
    ProgramTimer->setInterval(1);
    PauseTimer = new QTimer(this);
    PauseTimer->setObjectName(QStringLiteral("PauseTimer"));
    // One shot, so a StartPause gives at most one release; a repeating timer would go on firing
    // and cut later pauses short.
    PauseTimer->setSingleShot(true);
    connect(ProgramTimer, &QTimer::timeout, this, [this] { engine_.Tick(); });
    connect(PauseTimer, &QTimer::timeout, this, [this] { engine_.Release(ScriptWait::Pause); });
    ProgramTimer->start();
}

ProgramScriptHost::~ProgramScriptHost()
{
    // The timers are children of the QObject base and are deleted only after engine_ is gone, so
    // they are stopped here, while the engine they call still exists.
    ProgramTimer->stop();
    PauseTimer->stop();
}

std::optional<std::string> ProgramScriptHost::ResultText(int kind) const
{
    // Kinds 1 and 2 need only an existing report window, shown or not.
    if (kind == 1 || kind == 2)
        return RepForm ? RepForm->ResultText(kind) : std::nullopt;
    // The kind equal to kResultKinds is read from the defect panel, and only while that window is
    // visible; otherwise there is no result.
    if (kind == kResultKinds) {
        if (Def1Form && Def1Form->isVisible())
            return Def1Form->DefPanel->text().toStdString();
        return std::nullopt;
    }
    return MeasuredResult(kind);
}

// Starting a timer that already runs restarts it, so only the latest pause length counts.
void ProgramScriptHost::StartPause(int32_t ms) { PauseTimer->start(ms); }

void ProgramScriptHost::StopPause() { PauseTimer->stop(); }

bool ProgramScriptHost::WindowVisible(ScriptWindow window)
{
    switch (window) {
    case ScriptWindow::RepForm: return RepForm && RepForm->isVisible();
    case ScriptWindow::SdForm: return SdForm && SdForm->isVisible();
    case ScriptWindow::Def1Form: return Def1Form && Def1Form->isVisible();
    case ScriptWindow::AdjBPForm: return AdjBPForm && AdjBPForm->isVisible();
    default: return OtherWindowVisible(window);
    }
}

void ProgramScriptHost::ReportChanged()
{
    if (RepForm && RepForm->isVisible())
        RepForm->Refresh();
}

void ProgramScriptHost::SettingChanged(ScriptSetting setting)
{
    // The field is filled from state_, so the new threshold must be stored there before this is
    // called.
    if (setting == ScriptSetting::Threshold3 && Def1Form && Def1Form->isVisible())
        Def1Form->PorogEd1->setText(QString::number(state_.Measurement.Defect3.Threshold));
}

void ProgramScriptHost::ShowComment(const std::string& text)
{
    if (SdForm)
        SdForm->CommentLabel->setText(QString::fromStdString(text));
}

void ProgramScriptHost::LoadConfig(const std::filesystem::path& file)
{
    // A name that finds no file would put every setting back to its
    // default: a script stops on it instead.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        throw ScriptError("the parameter file " + file.string() + " does not exist");
    const ParameterLoadResult result = LoadConfigFile(file, state_);
    // A refused file ends the script with its message. With any other status a message is only a
    // warning, and the script goes on.
    if (result.LoadStatus == ParameterLoadResult::Status::Refused)
        throw ScriptError(result.Message);
    if (!result.Message.empty())
        vcl::showMessage(MainWindow, { QString(), QString::fromStdString(result.Message), vcl::MessageIcon::Warning });
    SendPowerLevels(bus_);
    if (ConfigLoaded)
        ConfigLoaded(result);
    // Released last: the script may go on from here, and SendPowerLevels and ConfigLoaded have run
    // by then.
    engine_.Release(ScriptWait::Config);
}

void ProgramScriptHost::ShowMessage(const std::string& text)
{
    vcl::showMessage(MainWindow, { QString(), QString::fromStdString(text), vcl::MessageIcon::Warning });
}

// The qualifier is needed: inside the class the plain name finds this method, which hides the free
// function of the same name.
void ProgramScriptHost::SetSupply(int32_t millivolts) { measure::SetSupply(bus_, millivolts); }

void ProgramScriptHost::SetLight(int32_t millivolts) { measure::SetLight(bus_, millivolts); }

std::string ProgramScriptHost::CurrentDateTime() { return ReportDateTime(std::time(nullptr)); }

void ProgramScriptHost::ShowError(const std::string& text)
{
    // The text also goes to the comment line, where it can still be read after the box is closed.
    if (SdForm)
        SdForm->CommentLabel->setText(QString::fromStdString(text));
    vcl::showMessage(MainWindow, { QString(), QString::fromStdString(text), vcl::MessageIcon::Error });
}

} // namespace zelcam::measure
