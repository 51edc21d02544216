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
#include <string>

#include "measure/app/pipeline.h"
#include "measure/core/state.h"

namespace zelcam::measure {

class MeasurementPasses {
public:
    virtual ~MeasurementPasses() = default;
    // The graph and measurement pass over the current picture; it ends in
    // Crest.
    virtual void GrShow() = 0;
    // The cursor cross and the measurements at the cursor.
    virtual void Crest() = 0;
    virtual void ResetTimeStats() = 0;
    // The graph windows' drawing, with which GrShow begins; false when the
    // pass is to end there (the program is closing).
    std::function<bool()> DrawGraphs;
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

// The hardware settings window's frame-rate display: the rate as text and
// its curve (the full height is 50 frames per second).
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

class TAdjCardForm : public QWidget {
    Q_OBJECT

public:
    TAdjCardForm();
    QLabel* SpeedLabel;
    TRatePanel* Panel1;
};

// The measurement program's other windows, by form name ("GrForm", ...).
using FormFactory = std::function<QWidget*(const std::string& name)>;

// Makes TAdjCardForm for "AdjCardForm" and a stand-in for any other name.
QWidget* MakeStandInForm(const std::string& name);

} // namespace zelcam::measure
