#pragma once
// The print caption dialog: the caption line printed below a picture. The
// main window shows it modally before printing; OK gives 1 and keeps the
// caption as the print title, Cancel gives 2.

#include <QDialog>

#include "measure/core/state.h"
#include "platform/vcl/centredwindow.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace zelcam::measure {

class TPrForm : public vcl::CentredWindow<QDialog> {
    Q_OBJECT

public:
    static constexpr int mrOk = 1;
    static constexpr int mrCancel = 2;

    explicit TPrForm(MeasureState& state, QWidget* parent = nullptr);

    QLineEdit* Edit1;
    QLabel* Label1;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

    void FormShow() override;
    // Closing the dialog counts as Cancel.
    void reject() override { done(mrCancel); }

private:
    MeasureState& state_;
};

} // namespace zelcam::measure
