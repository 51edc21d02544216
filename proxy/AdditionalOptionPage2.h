#pragma once
// Additional page 2: the four-input analog camera (model 1). Video input
// with the four-channel quad mode, video output, the frame delay after an
// input switch, and four alarm inputs shown as lamps. While the page is
// shown on that camera it polls the alarms twice a second; an active alarm
// lights its lamp red and switches the video output to its input (the
// lowest active input when several are). For service staff a small panel
// of 8-bit register access shows when the user's registry holds the
// service switch.

#include <QMenu>
#include <QTimer>

#include <cstdint>

#include "platform/vcl/checklistbox.h"
#include "platform/vcl/radiogroup.h"
#include "platform/vcl/spinedit.h"
#include "proxy/PageForm.h"
#include "proxy/VexaLED.h"
#include "proxy/ZelPropertyPage.h"

class QFrame;
class QGroupBox;

class TCustomPropertyPageAdditional2 final : public ZelPropertyPage {
public:
    TCustomPropertyPageAdditional2();

    static constexpr QSize kClientSize { 258, 142 };
    // The camera model the page serves.
    static constexpr int kServedModel = 1;
    // The quad mode's word in the input request.
    static constexpr LONG kQuadMode = 15;
    static constexpr int kPollInterval = 500; // ms

    // Form components.
    zelcam::vcl::RadioGroup* VideoInputRadioGroup;
    QGroupBox* GroupBox1;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    TVexaLED* Led1;
    TVexaLED* Led2;
    TVexaLED* Led3;
    TVexaLED* Led4;
    zelcam::vcl::RadioGroup* VideoOutputRadioGroup;
    QFrame* QuadPanel;
    QCheckBox* CheckBox1;
    QLabel* Label5;
    QSlider* DelaySlider;
    QLineEdit* DelayEdit;
    QLabel* StaticText2;
    zelcam::vcl::SpinEdit* I2CAddrSpinEdit;
    QLabel* StaticText3;
    zelcam::vcl::SpinEdit* I2CRegSpinEdit;
    QLabel* StaticText4;
    zelcam::vcl::SpinEdit* ValueSpinEdit;
    QPushButton* GetI2CRegButton;
    QPushButton* SetI2CRegButton;
    zelcam::vcl::CheckListBox* BinCheck;
    QTimer* Timer1;

    // Form events.
    void PropertyPageShow();
    void PropertyPageHide();

    // Component events.
    void VideoInputRadioGroupEnter();
    void VideoOutputRadioGroupClick();
    void DelaySliderChange();
    void Timer1Timer();
    void GetI2CRegButtonClick();
    void SetI2CRegButtonClick();
    void ValueSpinEditChange();
    void BinCheckClickCheck();

    void SetupForSensorModel(int model);

    TVexaLED* led(int input) const; // input 1 to 4

private:
    void showServicePanel();
    bool registerFields(LONG& address, LONG& reg, LONG& value);
};
