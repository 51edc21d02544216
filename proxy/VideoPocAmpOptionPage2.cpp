/*
 * Builds six slider rows, three check boxes and a button, fills them from the bound camera and
 * sends each change back at once. Showing the page runs PropertyPageShow, which binds the camera
 * and hands its model to SetupForSensorModel; the values read there go into the controls, whose
 * change handlers then run as if the user had moved them. Gain has handlers of its own because its
 * requests carry an automatic or manual mode, kept in the shared Flags. The colour standard goes
 * to a decoder register as a custom request.
 */
#include "proxy/VideoPocAmpOptionPage2.h"

#include "proxy/ZCustomProperty.h"

using Page = TCustomPropertyPageVideoProcAmp2;

namespace {

// The order must match enum Row, because the constructor fills rows_ by index and row() looks
// entries up by enumerator: entry 2 is RowGain. SetupForSensorModel sets the maxima of contrast,
// gain, saturation and sharpness again.
constexpr TrackBarRowForm kRowForms[6] = {
    { "StaticText1", "Brightness:", "BrightnessSlider", "BrightnessEdit", -127, 127, 1, 0, nullptr },
    { "ContrastLabel", "Contrast:", "ContrastSlider", "ContrastEdit", 0, 47, 1, 0, nullptr },
    { "GainLabel", "Gain:", "GainSlider", "GainEdit", 0, 511, 1, 255, "Gain control" },
    { "StaticText5", "Sharpness:", "SharpnessSlider", "SharpnessEdit", 0, 255, 1, 0, nullptr },
    { "StaticText3", "Saturation", "SaturationSlider", "SaturationEdit", 0, 100, 1, 0, nullptr },
    { "StaticText4", "Hue", "HueSlider", "HueEdit", -127, 127, 1, 0, nullptr },
};

constexpr TrackBarRowPlace kRowPlace { 2, 62, 66, 140, 210, 36, 18 };
constexpr int kFirstRowTop = 19;
constexpr int kRowStep = 19;

// Row 0 starts at 19 and row 5, hue, at 19 + 5 * 19 = 114.
constexpr int rowTop(int index) { return kFirstRowTop + index * kRowStep; }

constexpr LONG kBrightness = VideoProcAmp_Brightness;
constexpr LONG kContrast = VideoProcAmp_Contrast;
constexpr LONG kHue = VideoProcAmp_Hue;
constexpr LONG kSaturation = VideoProcAmp_Saturation;
constexpr LONG kSharpness = VideoProcAmp_Sharpness;
constexpr LONG kColorEnable = VideoProcAmp_ColorEnable;
constexpr LONG kGain = VideoProcAmp_Gain;

} // namespace

Page::TCustomPropertyPageVideoProcAmp2()
    : ZelPropertyPage("CustomPropertyPageVideoProcAmp2", "Zel Video Option", kClientSize,
        Interfaces::WithCameraControl)
{
    for (int i = 0; i < 6; ++i)
        rows_[static_cast<size_t>(i)] = makeTrackBarRow(this, kRowForms[i], kRowPlace, rowTop(i));
    StaticText1 = row(RowBrightness).label;
    ContrastLabel = row(RowContrast).label;
    GainLabel = row(RowGain).label;
    StaticText5 = row(RowSharpness).label;
    StaticText3 = row(RowSaturation).label;
    StaticText4 = row(RowHue).label;
    BrightnessSlider = row(RowBrightness).slider;
    ContrastSlider = row(RowContrast).slider;
    GainSlider = row(RowGain).slider;
    SharpnessSlider = row(RowSharpness).slider;
    SaturationSlider = row(RowSaturation).slider;
    HueSlider = row(RowHue).slider;
    BrightnessEdit = row(RowBrightness).edit;
    ContrastEdit = row(RowContrast).edit;
    GainEdit = row(RowGain).edit;
    SharpnessEdit = row(RowSharpness).edit;
    SaturationEdit = row(RowSaturation).edit;
    HueEdit = row(RowHue).edit;

    const int autoLeft = kRowPlace.editLeft + kRowPlace.editWidth + 4;
    GainAuto = makeCheckBox(this, "GainAuto", "Auto",
        QRect(autoLeft, rowTop(RowGain), kClientSize.width() - autoLeft - 1, kRowPlace.height));
    GainAuto->setToolTip(QString::fromLatin1("Auto gain control enable"));

    const int bottom = rowTop(RowHue) + kRowPlace.height + 6;
    ColorCheck = makeCheckBox(this, "ColorCheck", "Color", QRect(10, bottom + 1, 62, 20));
    SecamCheck = makeCheckBox(this, "SecamCheck", "SECAM/PAL", QRect(78, bottom + 1, 100, 20));
    SecamCheck->setEnabled(true);
    Button1 = makeButton(this, "Button1", "Default", QRect(212, bottom, 84, 22));

    bindTrackBar(BrightnessSlider, [this] { BrightnessSliderChange(); });
    bindTrackBar(ContrastSlider, [this] { ContrastSliderChange(); });
    bindTrackBar(GainSlider, [this] { GainSliderChange(); });
    bindTrackBar(SharpnessSlider, [this] { SharpnessSliderChange(); });
    bindTrackBar(SaturationSlider, [this] { SaturationSliderChange(); });
    bindTrackBar(HueSlider, [this] { HueSliderChange(); });
    bindCheckBox(GainAuto, [this] { GainAutoClick(); }, true);
    bindCheckBox(ColorCheck, [this] { ColorCheckClick(); }, false);
    bindCheckBox(SecamCheck, [this] { SecamCheckClick(); }, false);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

    OnShow = [this] { PropertyPageShow(); };
}

void Page::PropertyPageShow()
{
    // Cleared before binding, so that after a failed bind or on another model the "Default" button
    // does nothing, even if an earlier showing had succeeded.
    served_ = false;
    if (BindCamera())
        SetupForSensorModel(SensorModel);
}

void Page::SetupForSensorModel(int model)
{
    if (!isBound() || model != kServedModel)
        return;
    StaticText1->setEnabled(true);
    ContrastLabel->setEnabled(true);
    // The maxima must be set before the reads below, because a QSlider cuts a value to its range.
    // With the sharpness maximum of 4, a reply of 9 would become 4, and the change handler would
    // send that 4 to the camera.
    ContrastSlider->setMaximum(127);
    ContrastSlider->setEnabled(true);
    ContrastEdit->setEnabled(true);
    StaticText4->setText(QString::fromLatin1("Hue"));
    StaticText4->setEnabled(true);
    StaticText5->setEnabled(true);
    BrightnessSlider->setEnabled(true);
    BrightnessEdit->setEnabled(true);
    GainLabel->setEnabled(true);
    GainSlider->setMaximum(511);
    GainSlider->setEnabled(true);
    GainAuto->setEnabled(true);
    GainEdit->setEnabled(true);
    HueSlider->setEnabled(true);
    HueEdit->setEnabled(true);
    SaturationSlider->setMaximum(127);
    SaturationSlider->setEnabled(true);
    SaturationEdit->setEnabled(true);
    StaticText3->setEnabled(true);
    ColorCheck->setEnabled(true);
    SharpnessSlider->setMaximum(4);
    SharpnessSlider->setEnabled(true);
    SharpnessEdit->setEnabled(true);

    ReadInto(kBrightness, BrightnessSlider);
    ReadInto(kContrast, ContrastSlider);
    LONG gain = 0;
    if (ProcAmpGet(kGain, gain)) {
        // Flags must be used before the slider moves: GainSliderChange overwrites it with the mode
        // of the check box. With the box set first, the gain just read goes back in the mode the
        // camera reported.
        GainAuto->setChecked(Flags != kFlagsManual);
        GainSlider->setValue(gain);
    }
    ReadInto(kSharpness, SharpnessSlider);
    ReadInto(kSaturation, SaturationSlider);
    LONG color = 0;
    if (ProcAmpGet(kColorEnable, color))
        ColorCheck->setChecked(color != 0);
    // The box shows the decoder's colour standard; showing it sends nothing.
    LONG words[3] = { kDecoder, kStandardRegister, 0 };
    if (SUCCEEDED(GetCustomProperty(KsHandle, REQ_I2C_REG, words))) {
        // setChecked runs SecamCheckClick before it returns, and that handler would write the
        // register just read. A register value other than kSecam, not only 0, leaves the box
        // unchecked.
        showingStandard_ = true;
        SecamCheck->setChecked(words[2] == kSecam);
        showingStandard_ = false;
    }

    // In the order of struct Defaults, where hue comes before saturation, unlike in enum Row:
    // contrast 80, gain 117, sharpness 1, saturation 80.
    defaults_ = { 0, 80, 117, 1, 0, 80 };
    served_ = true;
}

void Page::BrightnessSliderChange() { SendRow(row(RowBrightness), kBrightness); }

void Page::ContrastSliderChange() { SendRow(row(RowContrast), kContrast); }

void Page::HueSliderChange() { SendRow(row(RowHue), kHue); }

void Page::SaturationSliderChange() { SendRow(row(RowSaturation), kSaturation); }

void Page::SharpnessSliderChange() { SendRow(row(RowSharpness), kSharpness); }

void Page::GainSliderChange()
{
    row(RowGain).showValue(GainSlider->value());
    // SendRow is not used here because it sends kFlagsAuto whatever the box says. At position 200
    // the request carries flag 1 with "Auto" checked and 2 without.
    Flags = GainAuto->isChecked() ? kFlagsAuto : kFlagsManual;
    ProcAmpSet(kGain, GainSlider->value(), Flags);
}

void Page::GainAutoClick()
{
    Flags = GainAuto->isChecked() ? kFlagsAuto : kFlagsManual;
    ProcAmpSet(kGain, GainSlider->value(), Flags);
    row(RowGain).showValue(GainSlider->value());
}

void Page::ColorCheckClick() { ProcAmpSet(kColorEnable, ColorCheck->isChecked() ? 1 : 0, kFlagsAuto); }

// The decoder of the served model only: another camera has no decoder
// there, or something else.
void Page::SecamCheckClick()
{
    // The box is enabled from the constructor on, whatever the camera, so the model has to be
    // tested here and not only in SetupForSensorModel.
    if (showingStandard_ || !isBound() || SensorModel != kServedModel)
        return;
    const HRESULT hr = SetCustomProperty(KsHandle, REQ_I2C_REG,
        { kDecoder, kStandardRegister, SecamCheck->isChecked() ? kSecam : 0 });
    if (FAILED(hr))
        qCDebug(lcZelProxy, "colour standard not set (0x%08X)", static_cast<unsigned>(hr));
}

void Page::Button1Click()
{
    if (!served_)
        return;
    // Nothing is sent from here directly: each control that changes runs its own handler, which
    // sends the value. A slider already at its default stays silent. The "Auto" and SECAM boxes
    // keep their state, so the default gain goes out in the current mode.
    BrightnessSlider->setValue(defaults_.brightness);
    ContrastSlider->setValue(defaults_.contrast);
    GainSlider->setValue(defaults_.gain);
    HueSlider->setValue(defaults_.hue);
    SaturationSlider->setValue(defaults_.saturation);
    SharpnessSlider->setValue(defaults_.sharpness);
    ColorCheck->setChecked(true);
}
