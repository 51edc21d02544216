#pragma once
// The tuner window: a frequency sweep of a television tuner (a range in MHz
// with a step), twelve preset frequencies, and three curves of one value per
// sweep point (the current sweep and two stored copies), drawn by the graph
// pass in the window's panels. The window keeps and edits the sweep, resizes
// and clears the curves, stores and restores them in curve files, and moves
// the sweep cursor. There is no tuning back end: no sweep runs, presets do
// not tune, and the Fourier transform it owns is never run.

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>

#include "measure/core/state.h"
#include "measure/tuner/pyxfastfourier.h"
#include "measure/tuner/tunerdrawing.h"
#include "measure/tuner/tunersweep.h"
#include "platform/vcl/centredwindow.h"

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QToolButton;

namespace zelcam::vcl {
class NumberEdit;
}

namespace zelcam::measure {

// A black drawing panel backed by a picture of its size.
class TunerPanel : public QWidget {
    Q_OBJECT
public:
    explicit TunerPanel(QWidget* parent = nullptr);
    QImage& image() { return image_; }

signals:
    void resized();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QImage image_;
};

class TTunerForm : public vcl::CentredWindow<QWidget> {
    Q_OBJECT

public:
    // adjTunerMenu is the main menu's item that shows the window; it is
    // unchecked when the window hides.
    explicit TTunerForm(MeasureState& state, QAction* adjTunerMenu = nullptr, QWidget* parent = nullptr);

    vcl::NumberEdit* LFEdit;
    vcl::NumberEdit* MFEdit;
    vcl::NumberEdit* StepFEdit;
    vcl::NumberEdit* NormEdit;
    std::array<QPushButton*, 12> F {}; // F1..F12
    QPushButton* StartBtn;
    QToolButton* OnTopBtn;
    QPushButton* LeftB;
    QPushButton* RightB;
    QPushButton* MemBtn;
    QPushButton* ClrBtn;
    QPushButton* mem1btn;
    QPushButton* clr1btn;
    QPushButton* WrBtn;
    QPushButton* RdBtn;
    QToolButton* YB;
    QToolButton* RB;
    QToolButton* GB;
    QCheckBox* LiteCB;
    QCheckBox* FFTCB;
    QCheckBox* NormCB;
    QRadioButton* RB1;
    QRadioButton* RB2;
    QRadioButton* RB3;
    QLabel* FreqLabel;
    QLabel* DataLabel;
    QLabel* CurrentDataLabel;
    QLabel* Label4;
    QScrollBar* ZoomSb;
    TunerPanel* Panel3; // the whole sweep
    TunerPanel* Panel6; // the zoomed stretch
    TunerPanel* Panel4; // the spectrum
    QFrame* S1;         // cursor
    QFrame* S2;         // zoom marks
    QFrame* S3;
    QFrame* S4;         // the zoomed panel's centre
    TPyxFastFourier FFT1;

    // The main window's graph pass; until one is set the window draws its
    // own panels.
    std::function<void()> GrShow;

    const TunerSweep& sweep() const { return sweep_; }
    TunerSweep& sweep() { return sweep_; }
    const std::array<double, 12>& presets() const { return PresetFrequency; }
    TunerView view() const;
    // The tuner's step of the graph pass: false when the pass must end.
    bool DrawPanels();

    // The controls the parameter file keeps.
    void applyControls(const TunerControls& controls);
    TunerControls controls() const;

    void ShowPreset();
    void FormCreate();
    void FormShow() override;
    void FormHide();
    void FormResize();
    void LFEditChange();
    void MFEditChange();
    void StepFEditChange();
    void NormEditChange();
    void StartBtnClick();
    void OnTopBtnClick();
    void Panel3MouseDown() {}
    void Panel3MouseMove() {}
    void Panel3MouseUp() {}
    void F1MouseDown(int tag, Qt::MouseButton button);
    void LeftBClick();
    void RightBClick();
    void GetDD(int index, TComplex& value);
    void MemBtnClick();
    void ClrBtnClick();
    void mem1btnClick();
    void clr1btnClick();
    void WrBtnClick();
    void RdBtnClick();
    void ZoomSbChange();

protected:
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeZoomMarks();
    void showFields();
    void errorBox(const QString& text);
    QString dialogFolder(const std::string& folder) const;

    MeasureState& state_;
    QPointer<QAction> adjTunerMenu_;
    TunerSweep sweep_;
    std::array<double, 12> PresetFrequency {};
};

// The text of a preset: 4 significant digits shown with 2 decimals.
QString PresetText(double frequency);

} // namespace zelcam::measure
