#pragma once
// The windows of the measurement passes as the main window sees them: the
// graph and measurement pass run after every shown frame (GrShow, which ends
// in Crest), the cursor pass, and the time statistics. The windows
// themselves (row and column graphs, magnifier, signal, defects, reports
// and the others) are made by a factory so that each can be put in as it is
// built; until then a plain window stands in for it.

#include <QLabel>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "measure/app/pipeline.h"
#include "measure/core/state.h"

namespace zelcam::measure {

class MeasurementPasses {
public:
    virtual ~MeasurementPasses() = default;
    // The graph and measurement pass over the current picture; it ends in
    // Crest. Its tuner step is TunerStep.
    virtual void GrShow() = 0;
    // The cursor cross and the measurements at the cursor.
    virtual void Crest() = 0;
    virtual void ResetTimeStats() = 0;
    // The graph windows' drawing, with which GrShow begins; false when the
    // pass is to end there (the program is closing).
    std::function<bool()> DrawGraphs;
    // The text of a measured result (kinds 3 and above of the report
    // cells) as its window shows it; none when that window shows none.
    virtual std::optional<std::string> MeasuredResult(int kind) const { return std::nullopt; }
    // The modulation window's current maximum differences become its
    // denominators.
    virtual void StoreDenominators() { }

    // Set by the main window: draws the tuner window's panels while it is
    // shown; false when the pass must end there.
    std::function<bool()> TunerStep;
    // Set by the main window: to be called when a one-shot time statistic
    // has collected its samples (a script waits for it).
    std::function<void()> StatisticsDone;
};

// Counts the passes; what the program runs until the passes are built.
class CountingPasses : public MeasurementPasses {
public:
    void GrShow() override
    {
        ++GrShowCount;
        if (DrawGraphs && !DrawGraphs())
            return;
        Crest();
    }
    void Crest() override { ++CrestCount; }
    void ResetTimeStats() override { ++ResetCount; }
    int GrShowCount = 0, CrestCount = 0, ResetCount = 0;
};

// A window that stands in for one not built yet: its name as its caption.
class TStandInForm : public QWidget {
    Q_OBJECT

public:
    explicit TStandInForm(const QString& name);
};

// The hardware window's frame-rate curve (the full height is 50 frames
// per second), laid over the window's black panel.
class TRatePanel : public QWidget {
    Q_OBJECT

public:
    explicit TRatePanel(QWidget* parent = nullptr) : QWidget(parent) { }
    void setStats(const FrameRateStats& stats)
    {
        stats_ = stats;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FrameRateStats stats_;
};

// The measurement program's other windows, by form name ("GrForm", ...).
using FormFactory = std::function<QWidget*(const std::string& name)>;

// A stand-in for the window of that name.
QWidget* MakeStandInForm(const std::string& name);

} // namespace zelcam::measure
