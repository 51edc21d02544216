#pragma once
// The accumulation window: how many frames to sum, what happens at the end
// of a run, simple sum or recursion, how the sum becomes a picture (with the
// formulas' coefficients), what is shown while summing, the periodic copy
// to the second sum, and sum files. Created on demand, on top in the
// screen's centre, freed when closed.

#include <QWidget>

#include <functional>
#include <string>

#include "measure/core/state.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QCheckBox;
class QToolButton;

namespace zelcam::measure {

class TKedMainForm;

class TAdjSumForm : public QWidget {
    Q_OBJECT

public:
    TAdjSumForm(MeasureState& state, TKedMainForm& main);

    QGroupBox *GB1, *GB2, *GB3, *GB4, *GB5;
    QRadioButton *RB1, *RB2, *RB3, *RB4, *RB5, *RB6, *RB10, *RB13, *RB7, *RB8, *RB9, *RB11, *RB12;
    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8, *Label9, *Label10, *Elabel;
    QLineEdit *SumQuantEd, *ZnObrEd, *MinusObrEd, *ZnObrEd1, *MinusObrEd1, *RecAEd, *RecBEd, *EEdit;
    QCheckBox* ECB;
    QPushButton* BitBtn1;
    QToolButton *WrBtn, *RdBtn;

    void FormShow();
    void ApplyEnabling();
    void RB3Click(QRadioButton* sender);
    // The rule of the two count edits: 1..100000.
    void CountEditChange(QLineEdit* edit, int32_t& member);
    // The rule of the six number edits.
    void FloatEditChange(QLineEdit* edit, Extended& member, bool divisor, const char* fallback, bool redraw);
    void WrBtnClick();
    void RdBtnClick();

    // Chooses a sum file (save or open); empty for Cancel. Real dialogs when
    // not set.
    std::function<std::string(bool save)> ChooseSumFile;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MeasureState& state_;
    TKedMainForm& main_;
    bool showing_ = false;
};

} // namespace zelcam::measure
