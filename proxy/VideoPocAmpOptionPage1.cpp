/*
 * Lays out eight slider rows and a few buttons and boxes, then keeps them in step with the picture
 * settings of the bound camera. The model number picks a row of a static table, and
 * SetupForSensorModel applies it: controls are enabled, captions and ranges changed, values read
 * back in the listed order, and the defaults kept for the "Default" button. In the other
 * direction, the control handlers pack the slider and box states into proc-amp requests. Red and
 * blue share one mode, held in Flags, and green shares a request with the colour switch, so those
 * handlers send more than the control that moved.
 */
#include "proxy/VideoPocAmpOptionPage1.h"

#include <QFrame>

#include <algorithm>
#include <vector>

#include "proxy/ZCustomProperty.h"

using Page = TCustomPropertyPageVideoProcAmp1;

namespace {

// --- Form --------------------------------------------------------------------

constexpr TrackBarRowForm kRowForms[8] = {
    { "StaticText1", "Brightness:", "BrightnessSlider", "BrightnessEdit", -2047, 2047, 8, 0, "Brightness control" },
    { "StaticText2", "Contrast:", "ContrastSlider", "ContrastEdit", -511, 2047, 8, 0, "Contrast control" },
    { "StaticText3", "Sharpness:", "SharpnessSlider", "SharpnessEdit", 0, 128, 1, 0, "Sharpness control" },
    { "StaticText8", "Balance Green:", "GreenSlider", "GreenEdit", -127, 127, 1, 0, "Balance Green control" },
    { "StaticText4", "Balance Red:", "RedSlider", "RedEdit", -127, 127, 1, 0, "Balance Red control" },
    { "StaticText5", "Balance Blue:", "BlueSlider", "BlueEdit", -127, 127, 1, 0, "Balance Blue control" },
    { "StaticText6", "Saturation:", "SaturationSlider", "SaturationEdit", 0, 255, 1, 0, "Saturation control" },
    { "StaticText7", "Gamma:", "GammaSlider", "GammaEdit", 0, 3, 1, 0, "Gamma control" },
};

constexpr TrackBarRowPlace kRowPlace { 2, 82, 88, 164, 256, 44, 18 };
constexpr int kFirstRowTop = 19;
constexpr int kRowStep = 19;

// Rows count from 1, as in the Row enum: rowTop(1) is 19 and rowTop(8) is 19 + 7 * 19 = 152.
constexpr int rowTop(int number) { return kFirstRowTop + (number - 1) * kRowStep; }

// --- Per-model setup -----------------------------------------------------------

// Proc-amp property ids as the driver maps them for this page.
constexpr LONG kBrightness = VideoProcAmp_Brightness;
constexpr LONG kContrast = VideoProcAmp_Contrast;
// Red travels under the hue id and blue under the white-balance id. Model 1 uses the same two rows
// and ids, and its table entry just captions them "Hue" and "White Balance:".
constexpr LONG kRed = VideoProcAmp_Hue;
constexpr LONG kSaturation = VideoProcAmp_Saturation;
constexpr LONG kSharpness = VideoProcAmp_Sharpness;
constexpr LONG kGamma = VideoProcAmp_Gamma;
constexpr LONG kColorEnable = VideoProcAmp_ColorEnable;
constexpr LONG kBlue = VideoProcAmp_WhiteBalance;

// Models whose colour request carries the green balance above bit 7.
constexpr int kGreenInColorModels[] = { 15, 27 };
// The model whose "Auto" box also switches the red and blue rows.
constexpr int kBalanceSwitchModel = 14;
// Models with two gamma curves instead of four.
constexpr int kTwoGammaModels[] = { 7, 17 };

// N is deduced from the array, so a model list can grow without a count to keep in step.
template <size_t N>
bool isOneOf(int model, const int (&models)[N])
{
    return std::ranges::count(models, model) > 0;
}

} // namespace

// One step of a setup's read-back, in the order the setup runs them.
enum class Page::Read {
    // The numbers in these notes are the VideoProcAmp ids, from 0 for brightness to 7 for white
    // balance.
    Brightness,    // 0 into brightness
    Contrast,      // 1 into contrast
    Sharpness,     // 4 into sharpness
    Gamma,         // 5 into gamma
    GammaText,     // GammaSliderChange, so text and request follow
    Saturation,    // 3 into saturation
    Red,           // 2 into red
    Balance,       // 2 and 7 (with flags): "Auto", then red and blue
    BalanceSwitch, // as Balance, and the red and blue rows enabled only by hand
    RedThenBlue,   // 2 into red, 7 into blue, flags unused
    ColorOn,       // 6: "Color" when not 0
    ColorAndGreen, // 6: "Color" from bit 0, green from the bits above bit 7
};

// A new range for one row's slider. With maximumOnly set, the slider keeps the minimum it already
// has and the minimum here is ignored.
struct RangeChange {
    Page::Row row;
    int minimum;
    int maximum;
    bool maximumOnly;
};

constexpr RangeChange range(Page::Row row, int minimum, int maximum) { return { row, minimum, maximum, false }; }
// The 0 is a filler that is not applied. For a gamma row that starts as 0 .. 3,
// maximumOf(RowGamma, 1) gives 0 .. 1, enough for two curves.
constexpr RangeChange maximumOf(Page::Row row, int maximum) { return { row, 0, maximum, true }; }

struct CaptionChange {
    Page::Row row;
    const char* caption;
};

// One table entry, filled by position, so the member order here must match the order of the values
// in groupFor. The row numbers are those of the Row enum and are cast to it when applied.
struct Page::SetupGroup {
    std::vector<int> models;
    std::vector<int> labels; // labels enabled, by row number
    std::vector<int> rows;   // track bars and edits enabled, by row number
    // True enables the "Auto" box; false leaves it as it is rather than disabling it. The same
    // holds for colorCheck below.
    bool balanceAuto;
    bool colorCheck;
    std::vector<CaptionChange> captions;
    std::vector<RangeChange> ranges;
    // Run front to back. GammaText has to follow Gamma, because it formats the position that Gamma
    // has just put into the slider.
    std::vector<Read> reads;
    Defaults defaults;
    bool calibration; // the calibration button shown
};

// The table is built on the first call and lives until the program ends, so the returned pointer
// stays valid. In the defaults, red and blue come before green, unlike the row order, where green
// is row 4 and red and blue are 5 and 6.
const Page::SetupGroup* Page::groupFor(int model)
{
    using enum Read;
    // Defaults: brightness, contrast, sharpness, red, blue, green, saturation,
    // gamma, mono.
    // clang-format off
    static const std::vector<SetupGroup> groups = {
        { { 1 }, { 1, 2, 5, 7 }, { 1, 2, 5, 7 }, false, true,
          { { RowContrast, "Contrast:" }, { RowRed, "Hue" }, { RowBlue, "White Balance:" } },
          { range(RowContrast, -127, 127), range(RowRed, -80, 79), maximumOf(RowSaturation, 127) },
          { Brightness, Contrast, Saturation, Red, ColorOn },
          { 0, 80, 80, 0, 0, 0, 80, 0, 0 }, false },
        { { 7, 17 }, { 1, 2, 8 }, { 1, 2, 8 }, false, false,
          {},
          { maximumOf(RowGamma, 1) },
          { Brightness, Contrast, Sharpness, Gamma },
          { 0, 0, 100, 0, 0, 0, 0, 1, 0 }, false },
        { { 3, 4, 5, 6, 8, 9, 10, 11, 12, 18 }, { 1, 2, 3, 5, 6, 7, 8 }, { 1, 2, 3, 5, 6, 7, 8 }, true, true,
          {},
          {},
          { Brightness, Contrast, Sharpness, Gamma, GammaText, Balance, Saturation, ColorOn },
          { 0, 0, 80, 0, 0, 0, 96, 2, 0 }, true },
        { { 21, 22, 23 }, { 1, 2, 3, 5, 6, 7, 8 }, { 1, 2, 3, 5, 6, 7, 8 }, true, true,
          {},
          { range(RowRed, -512, 1535), range(RowBlue, -512, 1535) },
          { Brightness, Contrast, Sharpness, Gamma, GammaText, Balance, Saturation, ColorAndGreen },
          { 0, 0, 80, 0, 0, 0, 96, 2, 0 }, false },
        { { 27 }, { 1, 2, 3, 4, 5, 6, 7, 8 }, { 1, 2, 3, 4, 5, 6, 7, 8 }, true, true,
          {},
          { range(RowRed, -512, 1535), range(RowBlue, -512, 1535), range(RowGreen, -512, 1535) },
          { Brightness, Contrast, Sharpness, Gamma, GammaText, Balance, Saturation, ColorAndGreen },
          { 0, 0, 80, 0, 0, 0, 96, 2, 0 }, false },
        { { 13, 16, 20 }, { 1, 2, 3, 7, 8 }, { 1, 2, 3, 7, 8 }, true, true,
          {},
          {},
          { Brightness, Contrast, Sharpness, Gamma, GammaText, BalanceSwitch, Saturation, ColorOn },
          { 0, 0, 96, 0, 0, 0, 96, 3, 0 }, false },
        { { 24 }, { 1, 2, 3, 7, 8 }, { 1, 2, 3, 7, 8 }, true, true,
          {},
          {},
          { Brightness, Contrast, Sharpness, Gamma, GammaText, BalanceSwitch, Saturation, ColorOn },
          { 0, 0, 96, 0, 0, 0, 0, 3, 1 }, false },
        { { 15 }, { 1, 2, 3, 4, 5, 6, 7, 8 }, { 1, 2, 3, 4, 5, 6, 7, 8 }, false, true,
          {},
          { range(RowGreen, 0, 127), range(RowRed, 0, 127), range(RowBlue, 0, 127) },
          { Brightness, Contrast, Sharpness, Gamma, GammaText, RedThenBlue, Saturation, ColorAndGreen },
          { 0, 0, 96, 0, 0, 0, 96, 3, 0 }, true },
        { { 14 }, { 1, 2, 3, 7, 8 }, { 1, 2, 3, 7, 8 }, true, false,
          {},
          { maximumOf(RowSharpness, 35) },
          { Brightness, Contrast, Sharpness, Gamma, GammaText, BalanceSwitch, Saturation, ColorOn },
          { 0, 0, 9, 0, 0, 0, 96, 3, 0 }, true },
        { { 19 }, { 1, 2, 3, 7, 8 }, { 1, 2, 3, 7, 8 }, true, false,
          {},
          { maximumOf(RowSharpness, 35) },
          { Brightness, Contrast, Sharpness, Gamma, GammaText, BalanceSwitch, Saturation, ColorOn },
          { 0, 0, 9, 0, 0, 0, 96, 3, 0 }, false },
        { { 2 }, { 1, 2, 3, 5, 6, 7, 8 }, { 1, 2, 3, 5, 6, 7, 8 }, true, true,
          {},
          { range(RowContrast, -127, 63), maximumOf(RowGamma, 127) },
          { Brightness, Contrast, Sharpness, Gamma, Balance, Saturation, ColorOn },
          { 0, 0, 100, 0, 0, 0, 88, 17, 0 }, false },
    };
    // clang-format on
    for (const SetupGroup& group : groups) {
        // The first group that lists the model wins, so a model number belongs in one group; a
        // second entry further down would have no effect.
        if (std::ranges::count(group.models, model))
            return &group;
    }
    // A model that no group lists gets null, which SetupForSensorModel takes as "leave the page as
    // it is".
    return nullptr;
}

// --- Form construction -----------------------------------------------------------

Page::TCustomPropertyPageVideoProcAmp1()
    : ZelPropertyPage("CustomPropertyPageVideoProcAmp1", "Zel Video Option", kClientSize,
        Interfaces::WithCameraControl)
{
    // The array counts from 0 and the rows from 1, hence i + 1. kRowForms must stay in the order
    // of the Row enum, since row() finds a row by its number minus 1.
    for (int i = 0; i < 8; ++i)
        rows_[static_cast<size_t>(i)] = makeTrackBarRow(this, kRowForms[i], kRowPlace, rowTop(i + 1));
    // The named members point to the same widgets as rows_, so code may use either. The label
    // numbers do not follow the rows: green is StaticText8, and red to gamma are 4 to 7.
    StaticText1 = row(RowBrightness).label;
    StaticText2 = row(RowContrast).label;
    StaticText3 = row(RowSharpness).label;
    StaticText8 = row(RowGreen).label;
    StaticText4 = row(RowRed).label;
    StaticText5 = row(RowBlue).label;
    StaticText6 = row(RowSaturation).label;
    StaticText7 = row(RowGamma).label;
    BrightnessSlider = row(RowBrightness).slider;
    ContrastSlider = row(RowContrast).slider;
    SharpnessSlider = row(RowSharpness).slider;
    GreenSlider = row(RowGreen).slider;
    RedSlider = row(RowRed).slider;
    BlueSlider = row(RowBlue).slider;
    SaturationSlider = row(RowSaturation).slider;
    GammaSlider = row(RowGamma).slider;
    BrightnessEdit = row(RowBrightness).edit;
    ContrastEdit = row(RowContrast).edit;
    SharpnessEdit = row(RowSharpness).edit;
    GreenEdit = row(RowGreen).edit;
    RedEdit = row(RowRed).edit;
    BlueEdit = row(RowBlue).edit;
    SaturationEdit = row(RowSaturation).edit;
    GammaEdit = row(RowGamma).edit;

    // "Auto" beside the red and blue rows, between two bevels.
    const int autoLeft = kRowPlace.editLeft + kRowPlace.editWidth + 4;
    const int autoWidth = kClientSize.width() - autoLeft - 2;
    auto bevel = [&](const char* name, int top) {
        // The page is the Qt parent and deletes the line with itself.
        auto* line = new QFrame(this);
        line->setObjectName(QString::fromLatin1(name));
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        line->setGeometry(autoLeft, top, autoWidth, 3);
        return line;
    };
    // The red row starts at 19 + 4 * 19 = 95, so this 3-pixel line fills 92 to 94, directly above
    // it.
    Bevel1 = bevel("Bevel1", rowTop(RowRed) - 3);
    Bevel2 = bevel("Bevel2", rowTop(RowBlue) + kRowPlace.height + 1);
    // Centred between the top of the red row and the bottom of the blue one; the 9 is half the
    // height of the box.
    BalanceAuto = makeCheckBox(this, "BalanceAuto", "Auto",
        QRect(autoLeft + 4, (rowTop(RowRed) + rowTop(RowBlue) + kRowPlace.height) / 2 - 9, autoWidth - 4, 18));
    BalanceAuto->setToolTip(QString::fromLatin1("Auto White Balance"));

    const int bottom = rowTop(RowGamma) + kRowPlace.height + 5;
    ColorCheck = makeCheckBox(this, "ColorCheck", "Color", QRect(20, bottom + 1, 62, 20));
    ColorCheck->setLayoutDirection(Qt::RightToLeft); // caption left of the box
    ColorCheck->setToolTip(QString::fromLatin1("Color enable/RAW"));
    CalibrationButton = makeButton(this, "CalibrationButton", "Calibration", QRect(136, bottom, 90, 22));
    // Hidden and disabled until the setup meets a model whose table entry has calibration set.
    CalibrationButton->setVisible(false);
    CalibrationButton->setEnabled(false);
    Button1 = makeButton(this, "Button1", "Default", QRect(268, bottom, 84, 22));

    bindTrackBar(BrightnessSlider, [this] { BrightnessSliderChange(); });
    bindTrackBar(ContrastSlider, [this] { ContrastSliderChange(); });
    bindTrackBar(SharpnessSlider, [this] { SharpnessSliderChange(); });
    bindTrackBar(SaturationSlider, [this] { SaturationSliderChange(); });
    bindTrackBar(GammaSlider, [this] { GammaSliderChange(); });
    bindTrackBar(RedSlider, [this] { RedSliderChange(); });
    // Blue uses the red handler because the two values are sent as a pair with one mode. Green,
    // below, uses the colour box's handler because on some models it is part of the colour value.
    bindTrackBar(BlueSlider, [this] { RedSliderChange(); });
    bindTrackBar(GreenSlider, [this] { ColorCheckClick(); });
    bindCheckBox(ColorCheck, [this] { ColorCheckClick(); }, false);
    bindCheckBox(BalanceAuto, [this] { BalanceAutoClick(); }, true);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(CalibrationButton, &QPushButton::clicked, this, [this] { CalibrationButtonClick(); });

    OnShow = [this] { PropertyPageShow(); };
    OnActivate = [this] { PropertyPageActivate(); };
}

// --- Form events -------------------------------------------------------------------

void Page::PropertyPageShow()
{
    // Cleared before binding, because SetupForSensorModel returns without touching it when the
    // page is unbound or the model is not in the table. "Default" then cannot apply values left
    // from an earlier camera.
    served_ = false;
    if (BindCamera())
        SetupForSensorModel(SensorModel);
}

// Repeats the setup without binding again, so the controls are read back from the camera already
// bound. If nothing is bound, the setup returns at once and just the repaint is left.
void Page::PropertyPageActivate()
{
    SetupForSensorModel(SensorModel);
    update();
}

// Works by adding to the form's starting state: it enables controls and changes captions and
// ranges, but does not undo what an earlier call for another model set. The one step that can
// disable rows is BalanceSwitch.
void Page::SetupForSensorModel(int model)
{
    // An unbound page is treated like an unlisted model, so the table steps below can rely on a
    // bound camera.
    const SetupGroup* group = isBound() ? groupFor(model) : nullptr;
    if (!group)
        return;
    for (int number : group->labels)
        row(static_cast<Row>(number)).label->setEnabled(true);
    for (int number : group->rows) {
        row(static_cast<Row>(number)).slider->setEnabled(true);
        row(static_cast<Row>(number)).edit->setEnabled(true);
    }
    if (group->balanceAuto)
        BalanceAuto->setEnabled(true);
    if (group->colorCheck)
        ColorCheck->setEnabled(true);
    for (const CaptionChange& change : group->captions)
        row(change.row).label->setText(QString::fromLatin1(change.caption));
    // Ranges must be set before the values are read, because QSlider clamps to its range. On model
    // 21 a red value of 1000 fits -512 .. 1535, but with the form's -127 .. 127 it would become
    // 127.
    for (const RangeChange& change : group->ranges) {
        QSlider* slider = row(change.row).slider;
        if (change.maximumOnly)
            slider->setMaximum(change.maximum);
        else
            slider->setRange(change.minimum, change.maximum);
    }
    if (group->calibration) {
        CalibrationButton->setVisible(true);
        CalibrationButton->setEnabled(true);
    }
    for (Read step : group->reads)
        applyRead(step);
    defaults_ = group->defaults;
    // From here on defaults_ belongs to this model and "Default" may use it.
    served_ = true;
}

// Carries out one read-back step. In the balance and colour steps a failed read leaves the
// matching controls as they were, and the later steps still run.
void Page::applyRead(Read step)
{
    switch (step) {
    case Read::Brightness:
        ReadInto(kBrightness, BrightnessSlider);
        break;
    case Read::Contrast:
        ReadInto(kContrast, ContrastSlider);
        break;
    case Read::Sharpness:
        ReadInto(kSharpness, SharpnessSlider);
        break;
    case Read::Gamma:
        ReadInto(kGamma, GammaSlider);
        break;
    case Read::GammaText:
        // The edit shows a curve name instead of the slider position, so the text comes from the
        // gamma handler, which also sends the position back to the camera.
        GammaSliderChange();
        break;
    case Read::Saturation:
        ReadInto(kSaturation, SaturationSlider);
        break;
    case Read::Red:
        ReadInto(kRed, RedSlider);
        break;
    case Read::Balance:
    case Read::BalanceSwitch: {
        // Both values are fetched before a control is changed. The handler behind the red and blue
        // sliders sends both positions, so moving red first could send an outdated blue before the
        // camera's own value had been read.
        LONG red = 0, blue = 0;
        const bool haveRed = ProcAmpGet(kRed, red);
        const bool haveBlue = ProcAmpGet(kBlue, blue);
        if (haveBlue) {
            // Flags is examined only after a successful blue read; a value other than kFlagsManual
            // counts as automatic.
            const bool automatic = Flags != kFlagsManual;
            BalanceAuto->setChecked(automatic);
            // The groups that use BalanceSwitch leave rows 5 and 6 out of their lists, so within
            // the setup this is where red and blue become usable.
            if (step == Read::BalanceSwitch)
                setBalanceRowsEnabled(!automatic);
        }
        if (haveRed)
            RedSlider->setValue(red);
        if (haveBlue)
            BlueSlider->setValue(blue);
        break;
    }
    case Read::RedThenBlue:
        // Used by model 15, whose entry leaves "Auto" disabled, so the box is not touched here.
        ReadInto(kRed, RedSlider);
        ReadInto(kBlue, BlueSlider);
        break;
    case Read::ColorOn: {
        LONG value = 0;
        if (ProcAmpGet(kColorEnable, value))
            ColorCheck->setChecked(value != 0);
        break;
    }
    case Read::ColorAndGreen: {
        LONG value = 0;
        if (ProcAmpGet(kColorEnable, value)) {
            // Bit 0 is the colour switch and green starts at bit 8. A value of 0x4001 ticks
            // "Color" and gives green 0x40, which is 64.
            ColorCheck->setChecked((value & 1) != 0);
            GreenSlider->setValue(static_cast<int>(static_cast<uint32_t>(value) >> 8));
        }
        break;
    }
    }
}

// Switches the two rows together; called by the BalanceSwitch step and, on model 14, by the "Auto"
// box.
void Page::setBalanceRowsEnabled(bool enabled)
{
    row(RowRed).setEnabled(enabled);
    row(RowBlue).setEnabled(enabled);
}

// --- Component events ----------------------------------------------------------------

void Page::BrightnessSliderChange() { SendRow(row(RowBrightness), kBrightness); }

// Like brightness above, contrast, sharpness and saturation have a property to themselves and need
// just SendRow. Gamma, red, blue and green have handlers of their own because of their text or a
// shared request.
void Page::ContrastSliderChange() { SendRow(row(RowContrast), kContrast); }

void Page::SharpnessSliderChange() { SendRow(row(RowSharpness), kSharpness); }

void Page::SaturationSliderChange() { SendRow(row(RowSaturation), kSaturation); }

// Runs for the blue slider too. Both values go out whichever one moved, so that the camera holds
// red and blue under the same mode.
void Page::RedSliderChange()
{
    row(RowRed).showValue(RedSlider->value());
    row(RowBlue).showValue(BlueSlider->value());
    // Taken from the box before the two requests, since Flags may still hold what an earlier read
    // or click left there.
    Flags = BalanceAuto->isChecked() ? kFlagsAuto : kFlagsManual;
    ProcAmpSet(kRed, RedSlider->value(), Flags);
    ProcAmpSet(kBlue, BlueSlider->value(), Flags);
}

// Turns the slider position into a curve name and sends the position itself. Position 2 shows
// "0,57" on a four-curve model; position 1 shows "0,45" on a two-curve model and "0,7" on the
// others.
void Page::GammaSliderChange()
{
    static const char* const kFourCurves[] = { "1", "0,7", "0,57", "0,45" };
    static const char* const kTwoCurves[] = { "1", "0,45" };
    const bool two = isOneOf(SensorModel, kTwoGammaModels);
    const int position = GammaSlider->value();
    const int count = two ? 2 : 4;
    // Model 2 lets the slider go up to 127, so the check keeps the index inside the curve names.
    // Positions beyond them are still sent, but this handler sets no text for them.
    if (position >= 0 && position < count)
        GammaEdit->setText(QString::fromLatin1(two ? kTwoCurves[position] : kFourCurves[position]));
    ProcAmpSet(kGamma, position, kFlagsAuto);
}

// Mode and value travel in one request, so changing the mode means sending the present red and
// blue positions again with the new flag.
void Page::BalanceAutoClick()
{
    Flags = BalanceAuto->isChecked() ? kFlagsAuto : kFlagsManual;
    // On model 14 the two rows follow the box at once, and can be used only while it is clear. On
    // other models a click leaves their enabled state alone.
    if (SensorModel == kBalanceSwitchModel)
        setBalanceRowsEnabled(!BalanceAuto->isChecked());
    ProcAmpSet(kRed, RedSlider->value(), Flags);
    ProcAmpSet(kBlue, BlueSlider->value(), Flags);
    row(RowRed).showValue(RedSlider->value());
    row(RowBlue).showValue(BlueSlider->value());
}

// Serves both the "Color" box and the green slider. On the models in kGreenInColorModels the two
// share one value, so a change to either must send both, or the other would be lost.
void Page::ColorCheckClick()
{
    const LONG color = ColorCheck->isChecked() ? 1 : 0;
    if (isOneOf(SensorModel, kGreenInColorModels)) {
        row(RowGreen).showValue(GreenSlider->value());
        const auto green = static_cast<uint32_t>(GreenSlider->value());
        // Green 64 with "Color" ticked gives 64 * 256 + 1 = 16385, or 0x4001, the layout that the
        // ColorAndGreen step takes apart.
        ProcAmpSet(kColorEnable, static_cast<LONG>(green << 8) | color, kFlagsAuto);
    } else {
        ProcAmpSet(kColorEnable, color, kFlagsAuto);
    }
}

// Moves the controls and sends nothing itself; the requests come from the handlers bound to those
// controls.
void Page::Button1Click()
{
    if (!served_)
        return;
    BrightnessSlider->setValue(defaults_.brightness);
    ContrastSlider->setValue(defaults_.contrast);
    BlueSlider->setValue(defaults_.blue);
    RedSlider->setValue(defaults_.red);
    GreenSlider->setValue(defaults_.green);
    // Follows red and blue so that, when BalanceAutoClick runs, it finds the default positions in
    // both sliders.
    BalanceAuto->setChecked(true);
    GammaSlider->setValue(defaults_.gamma);
    SaturationSlider->setValue(defaults_.saturation);
    SharpnessSlider->setValue(defaults_.sharpness);
    // Model 24 is the one with mono set in the table, so there "Default" clears "Color"; on the
    // other listed models it ticks it.
    ColorCheck->setChecked(defaults_.mono == 0);
}

// --- White-balance calibration ---------------------------------------------------------

void Page::CalibrationButtonClick()
{
    struct Calibration {
        int model;
        void (Page::*run)();
    };
    // Pairs a model with the member function that calibrates it. A new calibration needs an entry
    // here and the calibration flag in the model's setup group.
    static constexpr Calibration kCalibrations[] = {
        { 10, &Page::calibrateModel10 },
        { 14, &Page::calibrateModel14 },
        { 15, &Page::calibrateModel15 },
    };
    CalibrationButton->setText(QString::fromLatin1("Wait...!"));
    CalibrationButton->setEnabled(false);
    // The wait below holds this thread; show the caption before it.
    CalibrationButton->repaint();
    for (const Calibration& calibration : kCalibrations) {
        // The button stays visible once shown, so the binding is checked again at the time of the
        // click.
        if (calibration.model == SensorModel && isBound())
            (this->*calibration.run)();
    }
    // The runs report no result, so the button returns to its normal state whether or not their
    // reads succeeded.
    CalibrationButton->setText(QString::fromLatin1("Calibration"));
    CalibrationButton->setEnabled(true);
}

// Leaves value unchanged when the read fails, so callers keep the result and set a slider only on
// true.
bool Page::readRegister(LONG target, LONG reg, LONG& value)
{
    // Device, register and value, the same three words that calibrateModel15 passes when it
    // writes. For a read the third word starts at 0 and holds the answer afterwards.
    LONG words[3] = { target, reg, 0 };
    const HRESULT hr = GetCustomProperty(KsHandle, REQ_I2C_REG, words);
    if (FAILED(hr)) {
        qCDebug(lcZelProxy, "register 0x%X of 0x%X not read (0x%08X)", reg, target, static_cast<unsigned>(hr));
        return false;
    }
    value = words[2];
    return true;
}

// The sensor's own automatic white balance runs for a while; its gains,
// offset by 128, become the manual balance.
void Page::calibrateModel10()
{
    constexpr LONG kSensor = 0x60;
    // The slider positions are sent along because a request needs a value; the point is the flag,
    // which switches the camera to automatic balance.
    ProcAmpSet(kRed, RedSlider->value(), kFlagsAuto);
    ProcAmpSet(kBlue, BlueSlider->value(), kFlagsAuto);
    DelayMs(12000);
    LONG blueGain = 0, redGain = 0;
    // Both gains are read before a slider moves, because moving one sends red and blue and could
    // disturb the gain not yet read.
    const bool haveBlue = readRegister(kSensor, 1, blueGain);
    const bool haveRed = readRegister(kSensor, 2, redGain);
    // A gain of 128 is the neutral 0, 100 becomes -28 and 255 becomes 127, the top of this model's
    // slider.
    if (haveRed)
        RedSlider->setValue(redGain - 128);
    if (haveBlue)
        BlueSlider->setValue(blueGain - 128);
    // Comes last: while the box is ticked, the slider handler still sends with the automatic flag.
    // Clearing it makes BalanceAutoClick send the new pair as manual.
    BalanceAuto->setChecked(false);
}

// The auxiliary device measures the picture while register 0 of 0x2BC is 1;
// the sensor's gains (high bytes) then hold the balance.
void Page::calibrateModel15()
{
    constexpr LONG kAuxiliary = 0x2BC;
    constexpr LONG kSensor = 0x2BA;
    const auto green = static_cast<uint32_t>(GreenSlider->value());
    ProcAmpSet(kRed, RedSlider->value(), kFlagsAuto);
    ProcAmpSet(kBlue, BlueSlider->value(), kFlagsAuto);
    // Packed as in ColorCheckClick, so the present green and colour state go out together.
    ProcAmpSet(kColorEnable, static_cast<LONG>(green << 8) | (ColorCheck->isChecked() ? 1 : 0), kFlagsAuto);
    // Starts the measuring before the wait. The write of 0 at the end of the function is its
    // counterpart and must stay paired with it.
    SetCustomProperty(KsHandle, REQ_I2C_REG, { kAuxiliary, 0, 1 });
    DelayMs(12000);
    LONG greenGain = 0, blueGain = 0, redGain = 0;
    const bool haveGreen = readRegister(kSensor, 0x2B, greenGain);
    const bool haveBlue = readRegister(kSensor, 0x2C, blueGain);
    const bool haveRed = readRegister(kSensor, 0x2D, redGain);
    // Shifting by 8 drops the low byte: a gain of 0x4000 becomes 64.
    if (haveRed)
        RedSlider->setValue(static_cast<int>(static_cast<uint32_t>(redGain) >> 8));
    if (haveBlue)
        BlueSlider->setValue(static_cast<int>(static_cast<uint32_t>(blueGain) >> 8));
    if (haveGreen)
        GreenSlider->setValue(static_cast<int>(static_cast<uint32_t>(greenGain) >> 8));
    // The setup leaves this box disabled for model 15, but "Default" ticks it. Clearing it lets
    // later red and blue changes go out as manual.
    BalanceAuto->setChecked(false);
    // There is no early return above, so measuring is switched off even if register reads failed.
    SetCustomProperty(KsHandle, REQ_I2C_REG, { kAuxiliary, 0, 0 });
}

// Automatic exposure and white balance run together for a moment; the
// balance they reach is read back, and exposure is left set by hand.
void Page::calibrateModel14()
{
    constexpr LONG kExposure = CameraControl_Exposure;
    // Exposure is sent with the same value here and at the end; only the flag differs, automatic
    // now and manual afterwards.
    CameraControlSet(kExposure, 256, kFlagsAuto);
    ProcAmpSet(kRed, RedSlider->value(), kFlagsAuto);
    ProcAmpSet(kBlue, BlueSlider->value(), kFlagsAuto);
    DelayMs(2500);
    LONG red = 0, blue = 0;
    // Unlike the other two calibrations, this one gets the balance from the proc-amp properties
    // and not from sensor registers, so no offset or shift is needed.
    const bool haveRed = ProcAmpGet(kRed, red);
    const bool haveBlue = ProcAmpGet(kBlue, blue);
    // As in the Balance step, the box follows the mode found after the blue read; it is not simply
    // cleared as in the other calibrations.
    if (haveBlue)
        BalanceAuto->setChecked(Flags != kFlagsManual);
    if (haveRed)
        RedSlider->setValue(red);
    if (haveBlue)
        BlueSlider->setValue(blue);
    // Reached even when both reads fail, so exposure does not stay automatic after a calibration.
    CameraControlSet(kExposure, 256, kFlagsManual);
}
