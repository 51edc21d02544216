#pragma once
// The measurement windows and the measurement pass in the main window: the
// windows come from the form factory, and the main window's passes run the
// measurement pass.

#include <string>

#include "measure/app/kedmain.h"
#include "measure/app/video_panel.h"
#include "measure/core/row_workers.h"
#include "measure/measurements/measurement_pass.h"

namespace zelcam::measure {

class MainWindowMeasurements : public MeasurementPasses {
public:
    explicit MainWindowMeasurements(MeasureState& state) : Context(state), Pass(Context, &Workers)
    {
        Context.GrShow = [this] { GrShow(); };
        Context.Crest = [this] { Crest(); };
        Context.ResetTimeStats = [this] { ResetTimeStats(); };
        Context.StatisticsDone = [this] {
            if (StatisticsDone)
                StatisticsDone();
        };
    }
    // The graph windows are drawn first (the main window sets DrawGraphs);
    // the pass ends there while the program closes.
    void GrShow() override
    {
        if (DrawGraphs && !DrawGraphs())
            return;
        Pass.Crest();
    }
    void Crest() override { Pass.Crest(); }
    void ResetTimeStats() override { Pass.ResetTimeStats(); }
    std::optional<std::string> MeasuredResult(int kind) const override { return Pass.ResultText(kind); }
    void StoreDenominators() override { Context.storeDenominators(); }

    // Before the main window is made.
    void into(KedMainEnvironment& environment)
    {
        environment.Passes = this;
        environment.MakeForm = [this](const std::string& name) {
            QWidget* form = MakeMeasurementForm(Context, name);
            return form ? form : MakeStandInForm(name);
        };
    }
    // Once it is made.
    void attach(TKedMainForm& window)
    {
        Pass.attach({ &window, window.Image1, window.Panel2, window.PB1, [&window] { return &window.Panel2->canvas(); },
            [&window](const std::string& name) { return window.ExistingForm(name); } });
    }

    RowWorkers Workers; // every core
    MeasurementContext Context;
    TMeasurementPass Pass;
};

} // namespace zelcam::measure
