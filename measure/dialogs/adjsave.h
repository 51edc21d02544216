#pragma once
// The picture-saving settings: black-and-white pictures, JPEG instead of
// bitmaps and its quality, and the cyclic saving's interval, folder and
// frame count (its group is hidden; its controls still hold their values).
// Other windows read the controls directly. Created at program start, on
// top of the other windows in the screen's centre.

#include <QWidget>

#include "measure/core/state.h"
#include "platform/vcl/centredwindow.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QScrollBar;
class QToolButton;

namespace zelcam::vcl {
class NumberEdit;
}

namespace zelcam::measure {

class TAdjSaveForm : public vcl::CentredWindow<QWidget> {
    Q_OBJECT

public:
    explicit TAdjSaveForm(MeasureState& state, QWidget* parent = nullptr);

    QGroupBox* ColorGB;
    QCheckBox* ColorCB;
    QGroupBox* JPEGGB;
    QCheckBox* UseJPEGCB;
    QLabel* JPEGQualityL;
    QScrollBar* JpegQualitySB;
    QLabel* JpegQualityL1;
    QGroupBox* CycleSaveGB;
    QLabel* IntL;
    QScrollBar* SaveIntervalSB;
    QLabel* SaveIntervalL;
    QLabel* DirL;
    QLineEdit* DLB1;   // the cyclic save folder
    QToolButton* DCB1; // chooses it
    QLabel* QLabel_;   // named "QLabel"
    vcl::NumberEdit* QEdit;

    void FormShow() override;
    void UseJPEGCBClick();
    void JpegQualitySBChange();
    void SaveIntervalSBChange();
    void QEditChange();
    void DCB1Click();

private:
    MeasureState& state_;
};

} // namespace zelcam::measure
