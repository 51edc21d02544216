#pragma once
// The power-supply window: the supply and illuminator levels on two scroll
// bars that show millivolts, the block's bus address, a search for the
// block over every address, and the setting of a new address. Created from
// the main menu when it does not exist (its menu item is disabled while it
// does), shown without being modal, on top of the other windows in the
// screen's centre; it frees itself when closed, enabling the menu item
// again. Every change of a level goes to the block at once; the bus's
// failures show in the window's error label while the window exists.

#include <QAction>
#include <QPointer>
#include <QWidget>

#include <cstdint>

#include "measure/bus/prtprocs.h"
#include "measure/core/state.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QScrollBar;
class QTimer;
class QToolButton;

namespace zelcam::vcl {
class NumberEdit;
}

namespace zelcam::measure {

class TAdjBPForm : public QWidget {
    Q_OBJECT

public:
    // menuItem is enabled again when the window is freed.
    TAdjBPForm(MeasureState& state, SerialBus& bus, QAction* menuItem = nullptr);
    ~TAdjBPForm() override;

    QGroupBox* Adr555GB;
    vcl::NumberEdit* Adr555Edit;
    vcl::NumberEdit* NewVBSAdrEdit;
    QToolButton* SearchBtn;
    QPushButton* SetupAdrBtn;
    QLabel* Label15;
    QGroupBox* ControlGB;
    QScrollBar* SuppSB;
    QScrollBar* LightSB;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* SuppL;
    QLabel* LightL;
    QLabel* ErrLabel;
    QTimer* Timer1;

    void FormShow();
    void FormHide();
    void FormClose();
    void FormDestroy();
    void Adr555EditChange();
    void NewVBSAdrEditChange();
    void SearchBtnClick();
    void SetupAdrBtnClick();
    void Timer1Timer();
    void SuppSBChange();
    void LightSBChange();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    MeasureState& state_;
    SerialBus& bus_;
    QPointer<QAction> menuItem_;
    bool placed_ = false;
    int32_t NewAddress = 0;
};

// The window while it exists, else null.
extern TAdjBPForm* AdjBPForm;

} // namespace zelcam::measure
