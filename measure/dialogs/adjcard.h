#pragma once
// The hardware window: the main window writes the input frame rate into its
// label and draws it on its black panel. Created at program start, on top of
// the other windows in the screen's centre.

#include <QWidget>

#include "measure/core/state.h"
#include "platform/vcl/centredwindow.h"

class QFrame;
class QGroupBox;
class QLabel;

namespace zelcam::measure {

class TAdjCardForm : public vcl::CentredWindow<QWidget> {
    Q_OBJECT

public:
    explicit TAdjCardForm(MeasureState& state, QWidget* parent = nullptr);

    QGroupBox* SpeedGB;
    QLabel* SpeedLabel;
    QFrame* Panel1; // black
    QFrame* S4;     // aqua

    void FormShow() override;

private:
    MeasureState& state_;
};

} // namespace zelcam::measure
