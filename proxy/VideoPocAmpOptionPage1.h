#pragma once
// Video page 1: the picture page of the digital sensor cameras and the
// analog cameras. Brightness, contrast, sharpness, colour balance (red,
// blue, and green on two models), saturation, gamma and colour on or off,
// a "Default" button and, on some models, a one-shot white-balance
// calibration. Each model's setup (enabled controls, captions, ranges,
// read-back, defaults) is one row of a table.

#include <array>
#include <cstdint>

#include "proxy/PageForm.h"
#include "proxy/ZelPropertyPage.h"

class QFrame;

class TCustomPropertyPageVideoProcAmp1 final : public ZelPropertyPage {
public:
    TCustomPropertyPageVideoProcAmp1();

    static constexpr QSize kClientSize { 365, 200 };

    // Form components.
    QLabel* StaticText1; // "Brightness:"
    QLabel* StaticText2; // "Contrast:"
    QLabel* StaticText3; // "Sharpness:"
    QLabel* StaticText8; // "Balance Green:"
    QLabel* StaticText4; // "Balance Red:"
    QLabel* StaticText5; // "Balance Blue:"
    QLabel* StaticText6; // "Saturation:"
    QLabel* StaticText7; // "Gamma:"
    QSlider* BrightnessSlider;
    QSlider* ContrastSlider;
    QSlider* SharpnessSlider;
    QSlider* GreenSlider;
    QSlider* RedSlider;
    QSlider* BlueSlider;
    QSlider* SaturationSlider;
    QSlider* GammaSlider;
    QLineEdit* BrightnessEdit;
    QLineEdit* ContrastEdit;
    QLineEdit* SharpnessEdit;
    QLineEdit* GreenEdit;
    QLineEdit* RedEdit;
    QLineEdit* BlueEdit;
    QLineEdit* SaturationEdit;
    QLineEdit* GammaEdit;
    QCheckBox* BalanceAuto;
    QCheckBox* ColorCheck;
    QPushButton* CalibrationButton;
    QPushButton* Button1;
    QFrame* Bevel1;
    QFrame* Bevel2;

    // Form events.
    void PropertyPageShow();
    void PropertyPageActivate();

    // Component events.
    void BrightnessSliderChange();
    void ContrastSliderChange();
    void SharpnessSliderChange();
    void SaturationSliderChange();
    void RedSliderChange();
    void GammaSliderChange();
    void BalanceAutoClick();
    void ColorCheckClick();
    void Button1Click();
    void CalibrationButtonClick();

    // Enables and reads back what the model has; enables nothing for a
    // model it does not serve.
    void SetupForSensorModel(int model);

    // The per-model defaults that "Default" restores, set by the setup.
    struct Defaults {
        int16_t brightness;
        int16_t contrast;
        int16_t sharpness;
        int16_t red;
        int16_t blue;
        int16_t green;
        int16_t saturation;
        int16_t gamma;
        int16_t mono; // nonzero: "Default" clears "Color"
    };
    const Defaults& defaults() const { return defaults_; }

    // The rows by their number on the form, 1 (brightness) to 8 (gamma).
    enum Row { RowBrightness = 1, RowContrast, RowSharpness, RowGreen, RowRed, RowBlue, RowSaturation, RowGamma };
    const TrackBarRow& row(Row number) const { return rows_[number - 1]; }

private:
    struct SetupGroup;
    enum class Read;

    static const SetupGroup* groupFor(int model);
    void applyRead(Read step);
    void setBalanceRowsEnabled(bool enabled);
    // A register's value through the custom set, or false.
    bool readRegister(LONG target, LONG reg, LONG& value);

    void calibrateModel10();
    void calibrateModel14();
    void calibrateModel15();

    std::array<TrackBarRow, 8> rows_;
    Defaults defaults_ {};
    // "Default" does nothing unless the last setup served the model.
    bool served_ = false;
};
