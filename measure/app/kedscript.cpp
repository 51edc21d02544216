/*
 * Turns script commands into calls on the main window, using the handlers and measurement passes
 * that its own controls work with, so the host keeps no separate copy of their state. A changed
 * setting goes to ProgramScriptHost first, and the value then in state_ is copied into the open
 * window's edit field. Cursor moves and newly stored denominators trigger a measurement pass only
 * while WorkMode is 1.
 */
#include "measure/app/kedscript.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QToolButton>

#include "measure/app/adjsum.h"
#include "measure/app/kedmain.h"

namespace zelcam::measure {

namespace {

// Narrows to double and prints up to 15 significant digits, so 0.1 appears as "0.1" without binary
// rounding noise.
QString number(Extended value) { return QString::number(static_cast<double>(value), 'g', 15); }

} // namespace

TKedScriptHost::TKedScriptHost(TKedMainForm& form, MeasureState& state, SerialBus& bus)
    : ProgramScriptHost(state, bus, &form), form_(form)
{
    MainWindow = &form;
}

void TKedScriptHost::SettingChanged(ScriptSetting setting)
{
    ProgramScriptHost::SettingChanged(setting);
    const AccumulationSettings& acc = state_.Accumulation;
    // Handled before the accumulation window is looked up, because this field belongs to the
    // signal window. ExistingForm does not make the window, and a widget not found by its object
    // name is skipped. Unlike the accumulation fields below, it is updated even while its window
    // is hidden.
    if (setting == ScriptSetting::SampleSize) {
        if (QWidget* signal = form_.ExistingForm("SignalForm")) {
            if (auto* edit = signal->findChild<QLineEdit*>(QStringLiteral("WaitNEd")))
                edit->setText(QString::number(state_.Measurement.Signal.SampleSize));
            if (auto* box = signal->findChild<QAbstractButton*>(QStringLiteral("WaitModeCB")))
                box->setChecked(true);
        }
        return;
    }
    TAdjSumForm* sum = form_.AdjSumForm();
    if (!sum || !sum->isVisible())
        return;
    switch (setting) {
    case ScriptSetting::SumLimit: sum->SumQuantEd->setText(QString::number(acc.SumLimit)); break;
    case ScriptSetting::FormulaK1: sum->ZnObrEd->setText(number(acc.FormulaK1)); break;
    case ScriptSetting::FormulaK2: sum->MinusObrEd->setText(number(acc.FormulaK2)); break;
    case ScriptSetting::FormulaK3: sum->ZnObrEd1->setText(number(acc.FormulaK3)); break;
    case ScriptSetting::FormulaK4: sum->MinusObrEd1->setText(number(acc.FormulaK4)); break;
    default: break;
    }
}

void TKedScriptHost::StartZoomTimeStat() { form_.passes().ResetTimeStats(); }

void TKedScriptHost::StartSum()
{
    // setChecked does not emit clicked, so the handler is called explicitly after the button is
    // down.
    form_.SumBtn->setChecked(true);
    form_.SumBtnClick();
}

void TKedScriptHost::SetCaptureMode() { form_.CapBtnClick(); }

void TKedScriptHost::StopKadr() { form_.FreezeBtnClick(); }

void TKedScriptHost::WaitSpace()
{
    form_.activateWindow();
    // A child of this window that holds the focus gives it up, so that key presses reach the form
    // itself.
    if (QWidget* focused = QApplication::focusWidget(); focused && focused->window() == &form_)
        focused->clearFocus();
    form_.setFocus();
}

void TKedScriptHost::ShowSumStopFrame() { form_.ShowSumStopFrame(); }

void TKedScriptHost::CursorMoved()
{
    if (state_.Frame.WorkMode == 1)
        form_.GrShow();
}

void TKedScriptHost::PushBtnZ()
{
    // The denominators are stored before Crest runs, so the pass already sees them. Crest is
    // enough here: GrShow would also redraw the graphs.
    form_.passes().StoreDenominators();
    state_.Measurement.Modulation.DenominatorStored = true;
    if (state_.Frame.WorkMode == 1)
        form_.passes().Crest();
}

void TKedScriptHost::Crest() { form_.passes().Crest(); }

std::optional<std::string> TKedScriptHost::MeasuredResult(int kind) const
{
    return form_.passes().MeasuredResult(kind);
}

bool TKedScriptHost::OtherWindowVisible(ScriptWindow window)
{
    switch (window) {
    case ScriptWindow::AdjSumForm: return form_.AdjSumForm() && form_.AdjSumForm()->isVisible();
    case ScriptWindow::ModForm: {
        QWidget* form = form_.ExistingForm("ModForm");
        return form && form->isVisible();
    }
    case ScriptWindow::SignalForm: {
        QWidget* form = form_.ExistingForm("SignalForm");
        return form && form->isVisible();
    }
    default: return false;
    }
}

} // namespace zelcam::measure
