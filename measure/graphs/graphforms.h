#pragma once
// The graph windows of the measurement program: the row and column graphs
// of the line through the cursor (with their markers, value panels, ".dat"
// files and printing), the magnifier with its row and column graphs, and
// the graph print settings dialog. The curves are drawn by the main
// window's graph pass (graphpass.h); the markers and value panels are
// filled by its measurement pass.

#include <QDialog>
#include <QFrame>
#include <QImage>
#include <QWidget>

#include <functional>
#include <string>

#include "measure/core/graph_pens.h"
#include "measure/core/state.h"
#include "measure/graphs/graphdrawing.h"
#include "platform/vcl/centredwindow.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QToolButton;

namespace zelcam::vcl {
class NumberEdit;
}

namespace zelcam::measure {

// What the windows ask of the main window.
struct GraphWindowHost {
    std::function<void()> GrShow;         // the graph and measurement pass
    std::function<void()> ResetTimeStats; // the signal window's time statistics
};

// A black drawing panel backed by a picture of its size, kept between
// passes so that the graph survives a repaint.
class TGraphPanel : public QFrame {
    Q_OBJECT

public:
    explicit TGraphPanel(QWidget* parent = nullptr);
    QImage& image() { return image_; }
    // Mouse events in the panel's coordinates: kind 0 press, 1 move, 2 release.
    std::function<void(int kind, Qt::MouseButton button, QPoint position)> OnMouse;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage image_;
};

// What the four graph windows share: the panel, the curve buttons, the
// normalisation button, the grid box and the stay-on-top button.
class TGraphWindow : public QWidget {
    Q_OBJECT

public:
    GraphKind kind() const { return kind_; }
    GraphButtons buttons() const;
    void setButtons(const GraphButtons& buttons);

    // The pass's step for this window: the graph of the source's line
    // through the cursor. False when the program is closing: the panel is
    // only cleared and the pass is to end.
    bool DrawGraph(const GraphSource& source, const MeasureState& state, const GraphPens& pens);

    TGraphPanel* Panel3;
    QFrame* Panel1;
    QToolButton *YB, *RB, *GB, *BB, *NormB, *OnTopBtn;
    QCheckBox* LiteCB;

    virtual void FormShow();
    void FormResize();
    void YBClick();
    void LiteCBClick();

protected:
    TGraphWindow(MeasureState& state, GraphWindowHost host, GraphKind kind, int stripHeight);
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    QString text(int line, const QString& fallback) const;
    GraphButtons& storedButtons();
    void grShowInProcessing();
    // The picture's width (row graphs) or height (column graphs) in the
    // current working mode.
    int32_t lineCount() const;

    MeasureState& state_;
    GraphWindowHost host_;
    GraphKind kind_;
    int stripHeight_;
};

class TGrPrForm;

// The row graph window ("График по X"); TGrYForm is its column twin.
class TGrForm : public TGraphWindow {
    Q_OBJECT

public:
    explicit TGrForm(MeasureState& state, GraphWindowHost host = {}) : TGrForm(state, std::move(host), false) {}

    QFrame* S1; // cursor marker
    QFrame* S2; // reference marker
    QPushButton *RepB, *PrintBut, *WrBtn;
    QPushButton *LeftB, *RightB; // UpB and DownB in the column window
    QLabel *XRPanel, *XPanel, *DXPanel, *YRPanel, *YPanel;

    // The print settings dialog, run modally; true for OK. Tests replace it.
    std::function<bool(TGrPrForm& dialog)> RunPrintDialog;

    void FormShow() override;
    void RepBClick();
    void LeftBClick();
    void RightBClick();
    void Panel3Mouse(int kind, Qt::MouseButton button, QPoint position);
    void PrintButClick();
    void WrBtnClick();

protected:
    TGrForm(MeasureState& state, GraphWindowHost host, bool column);

private:
    void placeCursor(QPoint position);
    bool column_;
};

class TGrYForm : public TGrForm {
    Q_OBJECT

public:
    explicit TGrYForm(MeasureState& state, GraphWindowHost host = {}) : TGrForm(state, std::move(host), true) {}
};

// The row graph of the magnifier's span ("График по X в лупе"); TZGrYForm
// is its column twin.
class TZGrForm : public TGraphWindow {
    Q_OBJECT

public:
    explicit TZGrForm(MeasureState& state, GraphWindowHost host = {}) : TZGrForm(state, std::move(host), false) {}
    QLabel* Label1;
    void FormShow() override;

protected:
    TZGrForm(MeasureState& state, GraphWindowHost host, bool column);
};

class TZGrYForm : public TZGrForm {
    Q_OBJECT

public:
    explicit TZGrYForm(MeasureState& state, GraphWindowHost host = {}) : TZGrForm(state, std::move(host), true) {}
};

// The magnifier's picture: stretched over the widget, each picture pixel a
// block.
class TZoomImage : public QWidget {
    Q_OBJECT

public:
    explicit TZoomImage(QWidget* parent = nullptr) : QWidget(parent) {}
    void setPicture(QImage picture);
    const QImage& picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
};

// The magnifier ("Лупа"): an enlarged square of the picture around the
// cursor, the square's size, cursor steps and the coordinate correction.
class TZoomForm : public QWidget {
    Q_OBJECT

public:
    explicit TZoomForm(MeasureState& state, GraphWindowHost host = {});

    QFrame* Bevel1;
    TZoomImage* Image1;
    QFrame *S1, *S2;
    QFrame* Panel1;
    QScrollBar* KZoom;
    QLabel* Label3;
    QPushButton *LeftB, *UpB, *DownB, *RightB;
    QGroupBox* CoordGB;
    QLabel *CXPanel, *CYPanel, *XCorrPanel, *YCorrPanel;
    vcl::NumberEdit *XKoefEdit, *XAddEdit, *YKoefEdit, *YAddEdit;
    QToolButton* OnTopBtn;

    // The side of the square in picture pixels: 2 KZoom + 1.
    int32_t ZoomSpan() const;
    // Rebuilds the enlarged picture from the current source.
    void ShowZoom();

    void FormShow();
    void FormResize();
    void KZoomChange();
    void LeftBClick();
    void RightBClick();
    void UpBClick();
    void DownBClick();
    void XKoefEditChange();
    void YKoefEditChange();
    void XAddEditChange();
    void YAddEditChange();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void step(int dx, int dy);
    void factorChange(vcl::NumberEdit* edit, Extended& factor);

    MeasureState& state_;
    GraphWindowHost host_;
};

// The graph print settings: the comment, the four curves' pen widths
// (0 .. 20) and the grid and marker switches.
class TGrPrForm : public vcl::CentredWindow<QDialog> {
    Q_OBJECT

public:
    explicit TGrPrForm(const MeasureState& state, QWidget* parent = nullptr);
    // The OK button has the focus whenever the dialog shows.
    void FormShow() override;

    QLabel *Label1, *Label2, *Label3, *Label4, *Label5;
    QLineEdit* Edit1;
    vcl::NumberEdit *REd, *GEd, *BEd, *YEd;
    QCheckBox *RazmCB, *CurCB;
    QPushButton *OKBtn, *CancelBtn;

    void setSettings(const GraphPrintSettings& settings);
    // The dialog's values over the given settings (the title is kept).
    GraphPrintSettings settings(const GraphPrintSettings& base) const;
};

// The graph windows by form name ("GrForm", "GrYForm", "ZGrForm",
// "ZGrYForm", "ZoomForm"); none for any other name.
QWidget* MakeGraphForm(const std::string& name, MeasureState& state, const GraphWindowHost& host);

// Prints the row or column graph: the settings dialog, then one page on the
// default printer (or a PDF the user chooses). Cancel prints nothing and
// changes nothing; errors are shown in a message box.
void PrintGraph(QWidget* owner, MeasureState& state, bool column, const GraphButtons& buttons,
    const std::function<bool(TGrPrForm&)>& runDialog);

} // namespace zelcam::measure
