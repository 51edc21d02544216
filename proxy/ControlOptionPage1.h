#pragma once
// The control page: gain and exposure with their automatic modes, line
// interval, the level and loop of the automatic exposure, the zoom window,
// and on the analog cameras (models 7 and 17) their own panel of gain,
// exposure and black level. Each model's setup enables, ranges and reads
// back what the model has; "Default" restores the model's defaults.

#include <cstdint>

#include "platform/vcl/radiogroup.h"
#include "proxy/PageForm.h"
#include "proxy/ZelPropertyPage.h"

class QFrame;

class TCustomPropertyPageControl1 final : public ZelPropertyPage {
public:
    TCustomPropertyPageControl1();

    static constexpr QSize kClientSize { 364, 191 };

    // Form components: the digital sensors' panel.
    QFrame* Panel1;
    QLabel* GainLabel;
    QSlider* GainSlider;
    QLineEdit* GainEdit;
    QCheckBox* GainAuto;
    QLabel* ExposureLabel;
    QSlider* ExposureSlider;
    QLineEdit* ExposureEdit;
    QCheckBox* ExposureAuto;
    QLabel* TLineLabel;
    QSlider* TLineSlider;
    QLineEdit* TLineEdit;
    QLabel* AECLevelControlLabel;
    QSlider* LevelAECTrackBar;
    QLineEdit* AECLevelControlText;
    QLabel* HysteresisLabel;
    QSlider* HysteresisTrackBar;
    QLineEdit* HysteresisText;
    QLabel* VerticalWindowLabel; // "X Pan:", beside the horizontal window
    QSlider* HorizontalWindowTrackBar;
    QLineEdit* HorizontalWindowText;
    QCheckBox* ZoomCheck;
    QLabel* HorizontalWindowLabel; // "Y Pan:", beside the vertical window
    QSlider* VerticalWindowTrackBar;
    QLineEdit* VerticalWindowText;
    QPushButton* Button2; // "Speed"
    QPushButton* Button3; // "Quality", "DarkC." on model 24
    // The analog cameras' panel.
    QFrame* Panel2;
    QLabel* AGainLabel;
    QSlider* AGainSlider;
    QLineEdit* AGainEdit;
    QCheckBox* AGainAuto;
    QLabel* AExposureLabel;
    QSlider* AExposureSlider;
    QLineEdit* AExposureEdit;
    QCheckBox* AExposureAuto;
    zelcam::vcl::RadioGroup* BLRadioGroup;
    QLabel* BLManualLabel;
    QSlider* BLManualSlider;
    QLineEdit* BLManualEdit;
    QLabel* GainADCLabel;
    QSlider* GainADCSlider;
    QLineEdit* GainADCEdit;
    QLabel* BLADCLabel;
    QSlider* BLADCSlider;
    QLineEdit* BLADCEdit;
    // Below the panels.
    zelcam::vcl::RadioGroup* GainRadioGroup;
    zelcam::vcl::RadioGroup* DGainRadioGroup;
    zelcam::vcl::RadioGroup* GainRadioGroup2;
    QCheckBox* AnalogGain2Check;
    QPushButton* Button1; // "Default"

    // Form events.
    void PropertyPageShow();
    void PropertyPageActivate();

    // Component events.
    void GainSliderEnter();
    void GainAutoClick();
    void ExposureSliderEnter();
    void ExposureAutoClick();
    void TLineSliderEnter();
    void LevelAECTrackBarEnter();
    void HysteresisTrackBarEnter();
    void HorizontalWindowTrackBarEnter();
    void VerticalWindowTrackBarEnter();
    void ZoomCheckClick();
    void AnalogGain2CheckClick();
    void AGainSliderChange();
    void AGainAutoClick();
    void AExposureSliderChange();
    void AExposureAutoClick();
    void BLManualSliderChange();
    void GainADCSliderChange();
    void BLADCSliderChange();
    void BLRadioGroupClick();
    void Button1Click();
    void Button2Click();
    void Button3Click();

    // Enables, ranges and reads back what the model has; nothing for a
    // model it does not serve.
    void SetupForSensorModel(int model);

    struct Defaults {
        int16_t gain;
        int16_t exposure;
        int16_t lineInterval;
        int16_t level;
        int16_t hysteresis;
        int16_t blackLevel; // the analog panel's manual black level
        int16_t gainAdc;
        int16_t blackLevelAdc;
        int16_t horizontalWindow;
        int16_t verticalWindow;
    };
    const Defaults& defaults() const { return defaults_; }
    bool zoomOn() const { return ZoomOn != 0; }

    // The sensor registers of model 24's dark-current sequence.
    static constexpr LONG kDarkCurrentTarget = 0x2220;
    static constexpr LONG kResetRegister = 0x301A;
    static constexpr LONG kDarkCurrentRegister = 0x30D4;

private:
    enum Row { RowGain, RowExposure, RowTLine, RowLevel, RowHysteresis, RowHorizontal, RowVertical };
    enum AnalogRow { RowAGain, RowAExposure, RowBLManual, RowGainADC, RowBLADC };

    LONG gainWord() const;
    void readWithAuto(QCheckBox* box, bool procAmp, LONG property, QSlider* slider);
    void readCameraControl(LONG property, QSlider* slider);
    void readLevelAndLoop();
    void setRowsForModel14Exposure(bool automatic);
    void setWindowRowsEnabled(bool enabled);
    void levelAndLoopOfOtherModels();
    // One read-modify-write of a 16-bit register bit on model 24; false
    // when the register could not be read (nothing is written then).
    bool changeRegisterBit(LONG reg, int bit, bool on);

    void setupAnalog(int model);
    void setupZoomWindow();
    void setupOmniVision(int model);
    void setupModel2();
    void setupGainAndExposureOnly();
    void setupModel24();
    void setupModel15();
    void setupModel14();

    TrackBarRow rows_[7];
    TrackBarRow analogRows_[5];
    Defaults defaults_ {};
    uint8_t ZoomOn = 0;
    LONG CCFlags = 0;
    bool served_ = false;
};
