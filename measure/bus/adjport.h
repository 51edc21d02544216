#pragma once
// The serial port dialog: the COM port and the baud rate of the bus. Every
// choice closes the port and opens it again at once, with messages when
// that fails; Cancel goes back to the port and rate the dialog found. A
// label shows, ten times a second, whether the port is open. Created from
// the main menu when it does not exist (its menu item is disabled while it
// does), shown without being modal, on top in the screen's centre; it frees
// itself when closed. The choice is not stored.

#include <QAction>
#include <QDialog>
#include <QPointer>

#include <array>
#include <cstdint>

#include "measure/bus/prtprocs.h"
#include "measure/core/state.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTimer;

namespace zelcam::measure {

class TAdjPortDlg : public QDialog {
    Q_OBJECT

public:
    // menuItem is enabled again when the dialog is freed.
    TAdjPortDlg(MeasureState& state, SerialBus& bus, QAction* menuItem = nullptr);
    ~TAdjPortDlg() override;

    QGroupBox* GroupBox1;
    std::array<QRadioButton*, 8> R {}; // R1 to R8
    QGroupBox* GroupBox2;
    std::array<QRadioButton*, 4> B {}; // B1 to B4
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QLabel* Label1;
    QTimer* Timer1;

    void FormShow();
    void OKBtnClick();
    void CancelBtnClick();
    void RClick();
    void BClick();
    void Timer1Timer();
    void FormClose();
    void FormDestroy();

    // Esc is the Cancel button, as the dialog's Cancel key.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void reopen();

    MeasureState& state_;
    SerialBus& bus_;
    QPointer<QAction> menuItem_;
    bool placed_ = false;
    int32_t SavedPortNumber = 0;
    int32_t SavedPortRateIndex = 0;
};

// The dialog while it exists, else null.
extern TAdjPortDlg* AdjPortDlg;

} // namespace zelcam::measure
