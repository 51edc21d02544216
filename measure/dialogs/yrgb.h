#pragma once
// The luminance weights and input scales window: the three integer weights
// that form a pixel's luminance (0..1000 each, their sum kept above 0), and
// the scale of each of the 16 inputs, by which measured values of that input
// are multiplied. The current input's scale is edited; all sixteen are
// listed. Created at program start, on top of the other windows in the
// screen's centre.

#include <QLineEdit>
#include <QWidget>

#include <array>

#include "measure/core/state.h"
#include "platform/vcl/centredwindow.h"

class QGroupBox;
class QLabel;

namespace zelcam::vcl {
class NumberEdit;
}

namespace zelcam::measure {

// The scale entry: digits, backspace, '.', 'e', 'E', '+' and '-' pass, any
// other key beeps and is dropped.
class ScaleEdit : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class TYForm : public vcl::CentredWindow<QWidget> {
    Q_OBJECT

public:
    explicit TYForm(MeasureState& state, QWidget* parent = nullptr);

    vcl::NumberEdit* REd;
    vcl::NumberEdit* GEd;
    vcl::NumberEdit* Bed;
    QLabel* Label1; // "Y =( R x"
    QLabel* Label2; // "+ G x"
    QLabel* Label3; // "+ B x"
    QLabel* Label4; // ") / " and the sum
    ScaleEdit* Edit1;
    QLabel* Label5;
    QLabel* Label6;
    QGroupBox* GroupBox1;
    std::array<QLabel*, kInputs> L {}; // L1..L16

    void FormShow() override;
    void REdChange();
    void GEdChange();
    void BedChange();
    // While typing: a text that is a usable scale takes effect at once.
    void Edit1Edited();
    // When editing ends: the text is read (a text that is not a usable
    // scale gives 1.0) and shown again in the exponent form.
    void Edit1Change();
    void KtReDraw();

private:
    void weightChange(vcl::NumberEdit* edit, int32_t& weight, int32_t other1, int32_t other2);
    void updateDefaults();
    void showSum();

    MeasureState& state_;
};

// The scale's text: 4 significant digits, a 4-digit exponent ("1.000E+0000").
QString ScaleText(Extended scale);

} // namespace zelcam::measure
