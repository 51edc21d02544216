#pragma once
// The convolution kernel editor: convolution on or off, a 3 x 3 or 5 x 5
// kernel, and the 5 x 5 kernel values in a grid (column c and row r show
// Kernel[c][r]). Created from the main menu, on top of the other windows in
// the screen's centre; it frees itself when closed.

#include <QPointer>
#include <QWidget>

#include "measure/core/state.h"
#include "platform/vcl/centredwindow.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QRadioButton;
class QTableWidget;
class QTableWidgetItem;

namespace zelcam::measure {

class TWrapForm : public vcl::CentredWindow<QWidget> {
    Q_OBJECT

public:
    // menuItem is enabled again when the window is freed.
    explicit TWrapForm(MeasureState& state, QAction* menuItem = nullptr);
    ~TWrapForm() override;

    QCheckBox* UseWrapCB;
    QGroupBox* KernelGB;
    QRadioButton* KS3RB;
    QRadioButton* KS5RB;
    QTableWidget* DG1;

    void FormShow() override;
    void FormDestroy();
    void UseWrapCBClick();
    void KS3RBClick();
    void KS5RBClick();
    // The text of a kernel cell, as drawn and as given to the editor.
    QString DG1GetEditText(int column, int row) const;
    // An edited cell's text; a text that is no number beeps and the element
    // keeps its value.
    void DG1SetEditText(int column, int row, const QString& text);

private:
    void showCells();

    MeasureState& state_;
    QPointer<QAction> menuItem_;
    bool showing_ = false;
};

// The window while it exists, else null.
extern TWrapForm* WrapForm;

// A kernel value: 4 significant digits shown with 4 decimals.
QString KernelText(Extended value);

} // namespace zelcam::measure
