#pragma once
// The measurement pass (Crest): run after every shown frame and after every
// cursor or view change, it places the cursor cross and the magnifier ticks
// over the picture, fills the graph windows' cursor panels and the
// magnifier's coordinates, and runs the measurement of every measurement
// window that is shown, in a fixed order, filling its panels. In capture
// mode the measurements' marks are drawn over the live frame on the video
// panel, until the next frame replaces them; in processing mode the defect
// list's boxes are drawn over the still picture.
//
// The windows are found by form name, and their panels and marks by object
// name, so a window built elsewhere is served as long as it names them as
// the reports do.

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "measure/measurements/measurement_forms.h"
#include "measure/report/report_tables.h"

namespace zelcam::measure {

class RowWorkers;

// What the pass needs of the main window.
struct MainWindowView {
    QWidget* MainWindow = nullptr;
    QWidget* Image1 = nullptr; // the still picture
    QWidget* Panel2 = nullptr; // the live video panel
    QWidget* PB1 = nullptr;    // the paint box over the still picture
    // The video panel's image, which holds the last frame drawn.
    std::function<QImage*()> Canvas;
    // A window by form name, when it has been made.
    std::function<QWidget*(const std::string&)> ExistingForm;
};

class TMeasurementPass : public QObject, public ResultSource {
    Q_OBJECT

public:
    explicit TMeasurementPass(MeasurementContext& context, RowWorkers* workers = nullptr);
    ~TMeasurementPass() override;

    void attach(const MainWindowView& view);
    void Crest();
    void ResetTimeStats();

    // The text of a result kind's panel while its window is shown.
    std::optional<std::string> ResultText(int kind) const override;

    // The cursor marks S1..S4 and Z1..Z4 (made on attach).
    std::array<QPointer<QWidget>, 8> CursorShapes {};
    // The overlays the last pass drew over the video panel.
    const OverlaySink& LastOverlays() const { return overlays_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* form(const char* name) const;
    bool shown(const char* name) const;
    const LumaPlane& luma();
    Extended scale() const;
    void placeCursorMarks();
    void graphWindow(bool rows);
    void magnifier();
    void signalStep();
    void nonUniformityStep();
    void defect1Step();
    void defect3Step();
    void defect2Step();
    void modulationStep();
    void computeMeasurements(bool ner, bool def1, bool def3, bool def2, bool mod);
    void drawOverlays();
    void paintDefectBoxes(QWidget* box);

    MeasurementContext& context_;
    MeasureState& state_;
    RowWorkers* workers_;
    MainWindowView view_;
    PictureSource source_;
    LumaPlane luma_;
    bool lumaReady_ = false;
    bool capture_ = false;
    PanelGeometry panel_;
    OverlaySink overlays_;
    // The measurements of this pass, computed side by side before the
    // windows show them in their order.
    struct Computed {
        Defect1Counts Defect1;
        OverlaySink Defect1Marks;
        Defect2Result Defect2;
        OverlaySink Defect2Marks;
        int32_t Defect3Level = 0;
        std::vector<ListedRun> Defect3Runs;
    } computed_;
};

} // namespace zelcam::measure
