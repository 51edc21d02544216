#pragma once
// Video page 2: the picture page of the analog video decoder camera with
// four inputs (model 1): brightness, contrast, gain with automatic mode,
// sharpness, saturation, hue, colour on or off and the decoder's colour
// standard, with a "Default" button. On every other model it shows the
// model's name and leaves its controls alone.

#include <array>
#include <cstdint>

#include "proxy/PageForm.h"
#include "proxy/ZelPropertyPage.h"

class TCustomPropertyPageVideoProcAmp2 final : public ZelPropertyPage {
public:
    TCustomPropertyPageVideoProcAmp2();

    static constexpr QSize kClientSize { 305, 165 };
    // The camera model the page serves.
    static constexpr int kServedModel = 1;

    // Form components.
    QLabel* StaticText1;   // "Brightness:"
    QLabel* ContrastLabel; // "Contrast:"
    QLabel* GainLabel;     // "Gain:"
    QLabel* StaticText5;   // "Sharpness:"
    QLabel* StaticText3;   // "Saturation"
    QLabel* StaticText4;   // "Hue"
    QSlider* BrightnessSlider;
    QSlider* ContrastSlider;
    QSlider* GainSlider;
    QSlider* SharpnessSlider;
    QSlider* SaturationSlider;
    QSlider* HueSlider;
    QLineEdit* BrightnessEdit;
    QLineEdit* ContrastEdit;
    QLineEdit* GainEdit;
    QLineEdit* SharpnessEdit;
    QLineEdit* SaturationEdit;
    QLineEdit* HueEdit;
    QCheckBox* GainAuto;
    QCheckBox* ColorCheck;
    QCheckBox* SecamCheck;
    QPushButton* Button1;

    // Form events.
    void PropertyPageShow();

    // Component events.
    void BrightnessSliderChange();
    void ContrastSliderChange();
    void HueSliderChange();
    void SaturationSliderChange();
    void SharpnessSliderChange();
    void GainSliderChange();
    void GainAutoClick();
    void ColorCheckClick();
    void SecamCheckClick();
    void Button1Click();

    void SetupForSensorModel(int model);

    struct Defaults {
        int16_t brightness;
        int16_t contrast;
        int16_t gain;
        int16_t sharpness;
        int16_t hue;
        int16_t saturation;
    };
    const Defaults& defaults() const { return defaults_; }

    // The decoder register that selects the colour standard, and its
    // value for SECAM (0 is PAL).
    static constexpr LONG kDecoder = 0x4A;
    static constexpr LONG kStandardRegister = 0x0E;
    static constexpr LONG kSecam = 0x50;

private:
    enum Row { RowBrightness, RowContrast, RowGain, RowSharpness, RowSaturation, RowHue };
    const TrackBarRow& row(Row number) const { return rows_[number]; }

    std::array<TrackBarRow, 6> rows_;
    Defaults defaults_ {};
    bool served_ = false;
    bool showingStandard_ = false; // the box shows what the decoder holds
};
