#pragma once
// The window of defect counting 3: the central zone (size and place in
// percent of the picture), the threshold or the number of defects, the
// lines used, the result, and the RTF report of the still picture.

#include <QWidget>

#include <functional>

#include "measure/core/state.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QTextEdit;
class QToolButton;

namespace zelcam::vcl {
class NumberEdit;
}

namespace zelcam::measure {

class TDef1Form : public QWidget {
    Q_OBJECT

public:
    explicit TDef1Form(MeasureState& state);
    ~TDef1Form() override;

    QScrollBar* ZoneSB;
    QLabel* ZoneL;
    QToolButton* UpB;
    QToolButton* DownB;
    QToolButton* LeftB;
    QToolButton* RightB;
    QPushButton* CenterBtn;
    vcl::NumberEdit* PorogEd1;
    vcl::NumberEdit* Edit1;
    QRadioButton* Rb1;
    QRadioButton* RB2;
    QCheckBox* CB1;
    QCheckBox* CB2;
    QRadioButton* RB3;
    QRadioButton* RB4;
    QLabel* DefPanel; // the result, kind 78
    QTextEdit* RE1;
    QToolButton* WrBtn;
    QToolButton* OnTopBtn;

    // The file the save button writes; empty when the user cancels. Tests
    // replace the dialog.
    std::function<QString(QWidget*)> SaveDialog;

    void FormShow();
    void ZoneSBChange();
    void PorogEd1Change();
    void Edit1Change();
    void UpBClick();
    void DownBClick();
    void LeftBClick();
    void RightBClick();
    void CenterBtnClick();
    void WrBtnClick();
    // Writes the report; errors are shown. True when written.
    bool WrRTF(const QString& fileName);

signals:
    void formHidden();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showZone();

    MeasureState& state_;
    bool showing_ = false;
};

extern TDef1Form* Def1Form;

} // namespace zelcam::measure
