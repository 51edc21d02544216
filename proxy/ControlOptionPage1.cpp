/*
 * Maps one set of sliders, boxes and groups onto camera properties whose meaning changes with the
 * sensor model. Showing the page binds the camera, and SetupForSensorModel then runs the setup of
 * each group the model belongs to, which sets ranges, reads the camera's values into the controls
 * and stores the defaults. From then on each control's handler writes its value, with an automatic
 * or manual flag, straight to the camera. Moving a slider from code runs the same handlers, so the
 * order matters: ranges come before values, and Auto boxes before the sliders whose flag they
 * supply. The Default button works only by moving the controls after a setup has served the model.
 */
#include "proxy/ControlOptionPage1.h"

#include <QFrame>
#include <QLayout>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <vector>

#include "platform/vcl/onenter.h"
#include "proxy/ZCustomProperty.h"

using Page = TCustomPropertyPageControl1;
using zelcam::vcl::RadioGroup;

namespace {

// --- Form ----------------------------------------------------------------------

constexpr TrackBarRowForm kRowForms[7] = {
    { "GainLabel", "Gain:", "GainSlider", "GainEdit", 0, 47, 1, 0, "Gain control" },
    { "ExposureLabel", "Exposure:", "ExposureSlider", "ExposureEdit", 0, 255, 1, 1, "Exposure control" },
    { "TLineLabel", "T Line:", "TLineSlider", "TLineEdit", 0, 4095, 1, 0, "Line interval adjustment control" },
    { "AECLevelControlLabel", "Level AE/AG:", "LevelAECTrackBar", "AECLevelControlText", 0, 255, 1, 0,
        "Level of auto exposure/gain control" },
    { "HysteresisLabel", "Loop AE/AG:", "HysteresisTrackBar", "HysteresisText", 2, 100, 1, 2,
        "Hysteresis of auto exposure/gain control" },
    { "VerticalWindowLabel", "X Pan:", "HorizontalWindowTrackBar", "HorizontalWindowText", 0, 959, 1, 0,
        "Horizontal window control in zoom mode" },
    { "HorizontalWindowLabel", "Y Pan:", "VerticalWindowTrackBar", "VerticalWindowText", 0, 898, 1, 0,
        "Vertical window control in zoom mode" },
};

// These rows have no tool tips. The maxima here are only a start, as setupAnalog sets its own
// before the panel is used.
constexpr TrackBarRowForm kAnalogRowForms[5] = {
    { "AGainLabel", "Gain:", "AGainSlider", "AGainEdit", 0, 47, 1, 0, nullptr },
    { "AExposureLabel", "Exposure:", "AExposureSlider", "AExposureEdit", 0, 255, 1, 0, nullptr },
    { "BLManualLabel", "BL Manual:", "BLManualSlider", "BLManualEdit", 0, 4095, 1, 0, nullptr },
    { "GainADCLabel", "Gain ADC:", "GainADCSlider", "GainADCEdit", 0, 959, 1, 0, nullptr },
    { "BLADCLabel", "BL ADC::", "BLADCSlider", "BLADCEdit", 0, 898, 1, 0, nullptr },
};

constexpr TrackBarRowPlace kRowPlace { 2, 78, 82, 170, 254, 40, 17 };
constexpr int kRightLeft = 298;
constexpr int kRightWidth = 64;
// Both panels take the same place, so a setup must show only one of them. They end at 17 + 130 =
// 147, just above the controls placed at 148.
constexpr QRect kPanelPlace { 0, 17, 364, 130 };

// Rows are 18 apart: row 0 starts at 2 and row 6, the last one, at 110.
constexpr int rowTop(int index) { return 2 + index * 18; }
// The analog panel's rows: two, the black-level group, three more.
constexpr int analogRowTop(int index) { return index < 2 ? rowTop(index) : 74 + (index - 2) * 18; }

// Where model 2 puts "Auto" of gain and model 14 "Auto" of exposure.
constexpr int kGainAutoTopModel2 = 64;
constexpr int kExposureAutoTopModel14 = 16;

// The analog panel's exposure steps, by position.
constexpr const char* kExposureTexts[25] = { "10u", "100u", "200u", "500u", "1m", "2m", "4m", "10m", "20m",
    "40m", "80m", "160m", "320m", "640m", "1.3s", "2.6s", "5.2s", "10s", "20s", "40s", "1.5M", "3M", "6M", "12M",
    "24M" };

// --- Camera properties as this page uses them ---------------------------------------

constexpr LONG kGain = VideoProcAmp_Gain;
// The same property means different things on different models. kPan, for example, is the window's
// X on models 5, 6 and 9, the ADC gain on 7 and 17, and the exposure limit on 14. A handler must
// therefore know its model before it writes one of these.
constexpr LONG kPan = CameraControl_Pan;         // zoom window X; gain ADC; maximum exposure
constexpr LONG kTilt = CameraControl_Tilt;       // zoom window Y; black-level ADC; maximum gain
constexpr LONG kRoll = CameraControl_Roll;       // loop of the automatic exposure; manual black level
constexpr LONG kZoom = CameraControl_Zoom;       // zoom on or off; black-level mode
constexpr LONG kExposure = CameraControl_Exposure;
constexpr LONG kIris = CameraControl_Iris;       // line interval; digital gain
constexpr LONG kFocus = CameraControl_Focus;     // level of the automatic exposure

bool isOneOf(int model, std::initializer_list<int> models)
{
    return std::find(models.begin(), models.end(), model) != models.end();
}

// Each write carries the state of its Auto box, so the box must be right before its slider moves.
LONG autoFlags(const QCheckBox* box) { return box->isChecked() ? kFlagsAuto : kFlagsManual; }

// Two bits of the gain word as a radio item: none set 0, one 1, both 2.
int itemOfBits(LONG word, int lowBit)
{
    const int bits = static_cast<int>((word >> lowBit) & 3);
    // 01 and 10 both give item 1 and 11 gives item 2. This undoes gainWord, which writes 01 for x2
    // and 11 for x4.
    return bits == 0 ? 0 : bits == 3 ? 2 : 1;
}

RadioGroup* makeRadioGroup(QWidget* parent, const char* name, const char* caption, const QStringList& items,
    int columns, const QRect& place)
{
    auto* group = new RadioGroup(parent);
    group->setObjectName(QString::fromLatin1(name));
    group->setTitle(QString::fromLatin1(caption));
    group->setFont(ZelPropertyPage::arialFont());
    group->setColumns(columns);
    group->setItems(items);
    // The handler is bound only later, so this first selection sends nothing to a camera.
    group->setItemIndex(0);
    group->layout()->setContentsMargins(4, 0, 4, 0);
    group->layout()->setSpacing(0);
    group->setGeometry(place);
    return group;
}

QStringList texts(std::initializer_list<const char*> items)
{
    QStringList list;
    for (const char* item : items)
        list << QString::fromLatin1(item);
    return list;
}

// A slider whose change runs its handler; enter too when asked.
void bindSlider(QSlider* slider, const std::function<void()>& handler, bool onEnterToo)
{
    // valueChanged comes from setValue as well as from the user, but not when the value stays the
    // same. Loading a slider from the camera thus usually writes the value back, and setting an
    // equal value sends nothing.
    QObject::connect(slider, &QSlider::valueChanged, slider, [handler](int) { handler(); });
    if (onEnterToo)
        zelcam::vcl::setOnEnter(slider, handler);
}

void bindGroup(RadioGroup* group, const std::function<void()>& handler, bool onEnterToo)
{
    QObject::connect(group, &RadioGroup::clicked, group, handler);
    if (onEnterToo)
        zelcam::vcl::setOnEnter(group, handler);
}

} // namespace

// --- Form construction -------------------------------------------------------------------

Page::TCustomPropertyPageControl1()
    : ZelPropertyPage("CustomPropertyPageControl1", "Zel Control Options", kClientSize, Interfaces::WithCameraControl)
{
    auto panel = [this](const char* name) {
        auto* frame = new QFrame(this);
        frame->setObjectName(QString::fromLatin1(name));
        frame->setGeometry(kPanelPlace);
        // Hidden until the setup of the bound model chooses its panel.
        frame->setVisible(false);
        return frame;
    };
    Panel1 = panel("Panel1");
    Panel2 = panel("Panel2");

    // The forms must stand in the order of the Row constants, because the assignments below pick
    // the rows by those constants.
    for (int i = 0; i < 7; ++i)
        rows_[i] = makeTrackBarRow(Panel1, kRowForms[i], kRowPlace, rowTop(i));
    GainLabel = rows_[RowGain].label;
    GainSlider = rows_[RowGain].slider;
    GainEdit = rows_[RowGain].edit;
    ExposureLabel = rows_[RowExposure].label;
    ExposureSlider = rows_[RowExposure].slider;
    ExposureEdit = rows_[RowExposure].edit;
    TLineLabel = rows_[RowTLine].label;
    TLineSlider = rows_[RowTLine].slider;
    TLineEdit = rows_[RowTLine].edit;
    AECLevelControlLabel = rows_[RowLevel].label;
    LevelAECTrackBar = rows_[RowLevel].slider;
    AECLevelControlText = rows_[RowLevel].edit;
    HysteresisLabel = rows_[RowHysteresis].label;
    HysteresisTrackBar = rows_[RowHysteresis].slider;
    HysteresisText = rows_[RowHysteresis].edit;
    // The label names are crossed with the slider names: VerticalWindowLabel belongs to the
    // horizontal row and HorizontalWindowLabel to the vertical one. setupModel14 changes the
    // captions through these names.
    VerticalWindowLabel = rows_[RowHorizontal].label;
    HorizontalWindowTrackBar = rows_[RowHorizontal].slider;
    HorizontalWindowText = rows_[RowHorizontal].edit;
    HorizontalWindowLabel = rows_[RowVertical].label;
    VerticalWindowTrackBar = rows_[RowVertical].slider;
    VerticalWindowText = rows_[RowVertical].edit;

    auto right = [](int top) { return QRect(kRightLeft, top, kRightWidth, 17); };
    GainAuto = makeCheckBox(Panel1, "GainAuto", "Auto", right(rowTop(RowGain)));
    GainAuto->setToolTip(QString::fromLatin1("Auto gain control enable"));
    ExposureAuto = makeCheckBox(Panel1, "ExposureAuto", "Auto", right(rowTop(RowExposure)));
    ExposureAuto->setToolTip(QString::fromLatin1("Auto eposure control enable"));
    ZoomCheck = makeCheckBox(Panel1, "ZoomCheck", "Zoom", right(rowTop(RowHorizontal)));
    ZoomCheck->setToolTip(QString::fromLatin1("Zoom enable"));
    // The two buttons show only where zoom does not (models 14 and 24).
    Button2 = makeButton(Panel1, "Button2", "Speed", QRect(kRightLeft, rowTop(RowHorizontal) - 1, kRightWidth, 19));
    Button3 = makeButton(Panel1, "Button3", "Quality", QRect(kRightLeft, rowTop(RowVertical), kRightWidth, 19));
    // setupModel14 shows both buttons and setupModel24 only the second; both hide ZoomCheck, which
    // lies in the same place.
    Button2->setVisible(false);
    Button3->setVisible(false);

    for (int i = 0; i < 5; ++i) {
        analogRows_[i] = makeTrackBarRow(Panel2, kAnalogRowForms[i], kRowPlace, analogRowTop(i));
        // The analog rows are enabled from the start, whereas each setup on Panel1 enables just
        // the rows its model has.
        analogRows_[i].setEnabled(true);
    }
    AGainLabel = analogRows_[RowAGain].label;
    AGainSlider = analogRows_[RowAGain].slider;
    AGainEdit = analogRows_[RowAGain].edit;
    AExposureLabel = analogRows_[RowAExposure].label;
    AExposureSlider = analogRows_[RowAExposure].slider;
    AExposureEdit = analogRows_[RowAExposure].edit;
    BLManualLabel = analogRows_[RowBLManual].label;
    BLManualSlider = analogRows_[RowBLManual].slider;
    BLManualEdit = analogRows_[RowBLManual].edit;
    GainADCLabel = analogRows_[RowGainADC].label;
    GainADCSlider = analogRows_[RowGainADC].slider;
    GainADCEdit = analogRows_[RowGainADC].edit;
    BLADCLabel = analogRows_[RowBLADC].label;
    BLADCSlider = analogRows_[RowBLADC].slider;
    BLADCEdit = analogRows_[RowBLADC].edit;
    AGainAuto = makeCheckBox(Panel2, "AGainAuto", "Auto", right(analogRowTop(RowAGain)));
    AExposureAuto = makeCheckBox(Panel2, "AExposureAuto", "Auto", right(analogRowTop(RowAExposure)));
    AGainAuto->setEnabled(true);
    AExposureAuto->setEnabled(true);
    BLRadioGroup = makeRadioGroup(Panel2, "BLRadioGroup", "Black Level:", texts({ "Default", "Auto", "Manual" }), 3,
        QRect(kRowPlace.sliderLeft - 40, 37, 250, 35));

    constexpr int bottom = 148;
    GainRadioGroup = makeRadioGroup(this, "GainRadioGroup", "Gain", texts({ "x1", "x2", "x4" }), 3,
        QRect(2, bottom, 118, 40));
    DGainRadioGroup = makeRadioGroup(this, "DGainRadioGroup", "Digital Gain", texts({ "x1", "x2", "x4" }), 3,
        QRect(122, bottom, 118, 40));
    GainRadioGroup2 = makeRadioGroup(this, "GainRadioGroup2", "Analog Gain add:", texts({ "x1", "x2", "x4", "x8" }),
        4, QRect(122, bottom, 150, 40));
    // These four controls share two places: the check box lies over GainRadioGroup, and
    // GainRadioGroup2 over DGainRadioGroup. Model 14 shows the two multiplier groups, model 24 the
    // check box with GainRadioGroup2, so the pairs must not be shown together.
    AnalogGain2Check = makeCheckBox(this, "AnalogGain2Check", "Analog Gain x2", QRect(6, bottom + 12, 114, 20));
    for (QWidget* below : { static_cast<QWidget*>(GainRadioGroup), static_cast<QWidget*>(DGainRadioGroup),
             static_cast<QWidget*>(GainRadioGroup2), static_cast<QWidget*>(AnalogGain2Check) }) {
        below->setVisible(false);
        below->setEnabled(false);
    }
    Button1 = makeButton(this, "Button1", "Default", QRect(276, bottom + 11, 84, 22));

    // Bound only now that all controls exist, since a handler may read several of them:
    // GainSliderEnter needs the slider, the Auto box and both multiplier groups. The last argument
    // says whether entering the control also sends its value, as all the analog controls do.
    bindSlider(GainSlider, [this] { GainSliderEnter(); }, false);
    bindGroup(GainRadioGroup, [this] { GainSliderEnter(); }, false);
    bindGroup(DGainRadioGroup, [this] { GainSliderEnter(); }, false);
    bindCheckBox(GainAuto, [this] { GainAutoClick(); }, false);
    bindSlider(ExposureSlider, [this] { ExposureSliderEnter(); }, false);
    bindCheckBox(ExposureAuto, [this] { ExposureAutoClick(); }, false);
    bindSlider(TLineSlider, [this] { TLineSliderEnter(); }, false);
    bindSlider(LevelAECTrackBar, [this] { LevelAECTrackBarEnter(); }, false);
    bindSlider(HysteresisTrackBar, [this] { HysteresisTrackBarEnter(); }, false);
    bindSlider(HorizontalWindowTrackBar, [this] { HorizontalWindowTrackBarEnter(); }, false);
    bindSlider(VerticalWindowTrackBar, [this] { VerticalWindowTrackBarEnter(); }, false);
    bindCheckBox(ZoomCheck, [this] { ZoomCheckClick(); }, true);
    bindCheckBox(AnalogGain2Check, [this] { AnalogGain2CheckClick(); }, true);
    bindGroup(GainRadioGroup2, [this] { AnalogGain2CheckClick(); }, true);
    bindSlider(AGainSlider, [this] { AGainSliderChange(); }, true);
    bindCheckBox(AGainAuto, [this] { AGainAutoClick(); }, true);
    bindSlider(AExposureSlider, [this] { AExposureSliderChange(); }, true);
    bindCheckBox(AExposureAuto, [this] { AExposureAutoClick(); }, true);
    bindSlider(BLManualSlider, [this] { BLManualSliderChange(); }, true);
    bindSlider(GainADCSlider, [this] { GainADCSliderChange(); }, true);
    bindSlider(BLADCSlider, [this] { BLADCSliderChange(); }, true);
    bindGroup(BLRadioGroup, [this] { BLRadioGroupClick(); }, true);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });

    OnShow = [this] { PropertyPageShow(); };
    OnActivate = [this] { PropertyPageActivate(); };
}

// --- Form events ---------------------------------------------------------------------

void Page::PropertyPageShow()
{
    // Cleared first, so that after a failed binding, or with a model no group serves, Default does
    // nothing instead of using an earlier camera's values.
    served_ = false;
    if (BindCamera())
        SetupForSensorModel(SensorModel);
}

void Page::PropertyPageActivate()
{
    // Reads the camera again for the model found when the page was shown, so values changed
    // elsewhere appear on return. Without a bound camera the setup returns at once.
    SetupForSensorModel(SensorModel);
    update();
}

// --- Setup ------------------------------------------------------------------------------

void Page::SetupForSensorModel(int model)
{
    if (!isBound())
        return;
    Panel1->update();
    struct Group {
        std::vector<int> models;
        // A plain function pointer, so the lambdas in the table can't capture; the page comes in
        // as an argument instead.
        void (*setup)(Page&, int model);
        std::optional<Defaults> defaults; // none: the model's other group sets them
    };
    // Defaults: gain, exposure, line interval, level, hysteresis, manual
    // black level, gain ADC, black-level ADC, horizontal and vertical
    // window. Models 5, 6 and 9 are in two groups.
    // clang-format off
    static const Group kGroups[] = {
        { { 7, 17 }, [](Page& p, int m) { p.setupAnalog(m); }, Defaults { 0, 7, 0, 0, 0, 127, 127, 127, 0, 0 } },
        { { 5, 6, 9 }, [](Page& p, int) { p.setupZoomWindow(); }, std::nullopt },
        { { 3, 4, 5, 6, 8, 9, 10, 11, 12, 18, 21, 22, 23 }, [](Page& p, int m) { p.setupOmniVision(m); },
          Defaults { 0, 500, 0, 88, 20, 0, 0, 0, 0, 0 } },
        { { 27 }, [](Page& p, int m) { p.setupOmniVision(m); }, Defaults { 0, 500, 0, 64, 10, 0, 0, 0, 0, 0 } },
        { { 2 }, [](Page& p, int) { p.setupModel2(); }, Defaults { 0, 100, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { { 13, 16, 20, 19 }, [](Page& p, int) { p.setupGainAndExposureOnly(); },
          Defaults { 8, 619, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { { 24 }, [](Page& p, int) { p.setupModel24(); }, Defaults { 32, 619, 0, 1279, 639, 0, 0, 0, 0, 0 } },
        { { 15 }, [](Page& p, int) { p.setupModel15(); }, Defaults { 8, 619, 0, 40, 0, 0, 0, 0, 0, 0 } },
        { { 14 }, [](Page& p, int) { p.setupModel14(); }, Defaults { 55, 256, 140, 75, 16, 0, 0, 0, 47, 80 } },
    };
    // clang-format on
    for (const Group& group : kGroups) {
        // The search goes on after a match because a model may be in two groups. Model 5 first
        // gets the zoom window and then the OmniVision setup, which also supplies its defaults.
        if (std::ranges::count(group.models, model) == 0)
            continue;
        group.setup(*this, model);
        if (group.defaults)
            defaults_ = *group.defaults;
        // Set only after a group has run its setup; Button1Click relies on it to know that
        // defaults_ fits the model.
        served_ = true;
    }
}

// Loads a value together with its automatic flag. A failed read leaves both controls untouched.
void Page::readWithAuto(QCheckBox* box, bool procAmp, LONG property, QSlider* slider)
{
    LONG value = 0;
    const bool read = procAmp ? ProcAmpGet(property, value) : CameraControlGet(property, value);
    if (!read)
        return;
    // The read leaves the property's flag in Flags, so it must be used before another read. The
    // box comes before the slider because the slider's handler sends the flag the box shows; in
    // the other order a camera in automatic mode could be switched to manual.
    box->setChecked(Flags != kFlagsManual);
    slider->setValue(value);
}

void Page::readCameraControl(LONG property, QSlider* slider)
{
    // For properties without an Auto box. If the read fails, the slider keeps its place and
    // nothing is written.
    LONG value = 0;
    if (CameraControlGet(property, value))
        slider->setValue(value);
}

// The level, and the loop as its distance from the level.
void Page::readLevelAndLoop()
{
    // Both values are read before either slider moves, because a moving slider writes level and
    // loop to the camera and would spoil the second read.
    LONG level = 0, loop = 0;
    const bool haveLevel = CameraControlGet(kFocus, level);
    const bool haveLoop = CameraControlGet(kRoll, loop);
    // The loop goes first, since its handler narrows the range of the level slider. A level of 88
    // and a loop edge of 68 give a distance of 20 and a range of 20 to 235, into which 88 then
    // fits.
    if (haveLevel && haveLoop)
        HysteresisTrackBar->setValue(std::abs(level - loop));
    if (haveLevel)
        LevelAECTrackBar->setValue(level);
}

void Page::setupAnalog(int)
{
    Panel2->setVisible(true);
    Panel1->setVisible(false);
    // Maxima come before the values, because a slider cuts a value beyond its range, and its
    // handler would send the cut value to the camera.
    AGainSlider->setMaximum(255);
    // The exposure is a position in kExposureTexts, whose 25 entries run from 0 to 24.
    AExposureSlider->setMaximum(24);
    BLManualSlider->setMaximum(255);
    GainADCSlider->setMaximum(255);
    BLADCSlider->setMaximum(255);
    for (const TrackBarRow& row : analogRows_)
        row.setEnabled(true);
    AGainAuto->setEnabled(true);
    AExposureAuto->setEnabled(true);
    BLRadioGroup->setEnabled(true);
    readWithAuto(AGainAuto, true, kGain, AGainSlider);
    readWithAuto(AExposureAuto, false, kExposure, AExposureSlider);
    readCameraControl(kRoll, BLManualSlider);
    readCameraControl(kPan, GainADCSlider);
    readCameraControl(kTilt, BLADCSlider);
    LONG mode = 0;
    // An unknown mode is shown as Auto, item 1, the same fallback BLRadioGroupClick uses when it
    // writes.
    if (CameraControlGet(kZoom, mode))
        BLRadioGroup->setItemIndex(mode >= 0 && mode <= 2 ? mode : 1);
}

void Page::setupZoomWindow()
{
    Panel1->setVisible(true);
    LONG zoom = 0;
    if (CameraControlGet(kZoom, zoom)) {
        // ZoomOn is set before the box because ZoomCheckClick looks at it to decide whether the
        // window has to be fetched.
        ZoomOn = zoom != 0;
        ZoomCheck->setChecked(zoom != 0);
    }
    ZoomCheck->setEnabled(true);
    readCameraControl(kPan, HorizontalWindowTrackBar);
    readCameraControl(kTilt, VerticalWindowTrackBar);
}

// Serves the largest family; its models differ here only in the ranges of gain and exposure.
void Page::setupOmniVision(int model)
{
    Panel1->setVisible(true);
    const bool wide = isOneOf(model, { 21, 22, 23, 27 });
    // The tests go from the special to the general, and model 27 must come first because it also
    // counts as wide. It gets 82, model 21 gets 63, model 6 gets 111 and model 3 gets 47.
    GainSlider->setMaximum(model == 27 ? 82 : wide ? 63 : isOneOf(model, { 6, 10 }) ? 111 : 47);
    rows_[RowGain].setEnabled(true);
    GainAuto->setEnabled(true);
    // The longer range is not for the wide models alone: 6, 9 and 10 have it too.
    ExposureSlider->setMaximum(wide || isOneOf(model, { 6, 9, 10 }) ? 3071 : 2047);
    rows_[RowExposure].setEnabled(true);
    ExposureAuto->setEnabled(true);
    AnalogGain2Check->setVisible(true);
    AnalogGain2Check->setEnabled(true);
    // Word 0 names the setting within REQ_ADD, and word 1 comes back as 1 while the extra analog
    // gain is on.
    LONG words[3] = { REQADD_AGAIN, 0, 0 };
    if (SUCCEEDED(GetCustomProperty(KsHandle, REQ_ADD, words)))
        AnalogGain2Check->setChecked(words[1] == 1);
    readLevelAndLoop();
    rows_[RowLevel].setEnabled(true);
    rows_[RowHysteresis].setEnabled(true);
    readWithAuto(GainAuto, true, kGain, GainSlider);
    readWithAuto(ExposureAuto, false, kExposure, ExposureSlider);
    readCameraControl(kIris, TLineSlider);
    rows_[RowTLine].setEnabled(true);
}

void Page::setupModel2()
{
    Panel1->setVisible(true);
    GainSlider->setMaximum(63);
    GainSlider->setEnabled(true);
    GainEdit->setEnabled(true);
    // The gain's Auto box leaves its own row and moves further down the panel.
    GainAuto->move(GainAuto->x(), kGainAutoTopModel2);
    GainAuto->setEnabled(true);
    ExposureSlider->setEnabled(true);
    ExposureEdit->setEnabled(true);
    // The hidden box still holds the exposure's flag: readWithAuto sets it below and
    // ExposureSliderEnter sends it with each new exposure.
    ExposureAuto->setVisible(false);
    readWithAuto(GainAuto, true, kGain, GainSlider);
    readWithAuto(ExposureAuto, false, kExposure, ExposureSlider);
}

void Page::setupGainAndExposureOnly()
{
    Panel1->setVisible(true);
    GainSlider->setMaximum(255);
    rows_[RowGain].setEnabled(true);
    // Gain is read without its flag here. The box is cleared first, so the slider's handler sends
    // the value as manual.
    GainAuto->setChecked(false);
    ExposureSlider->setMaximum(4096);
    rows_[RowExposure].setEnabled(true);
    ExposureAuto->setChecked(false);
    LONG value = 0;
    if (ProcAmpGet(kGain, value))
        GainSlider->setValue(value);
    readCameraControl(kExposure, ExposureSlider);
}

void Page::setupModel24()
{
    Panel1->setVisible(true);
    ZoomCheck->setVisible(false);
    // On this model the button runs the register sequence in Button3Click, hence the other
    // caption.
    Button3->setText(QString::fromLatin1("DarkC."));
    Button3->setVisible(true);
    GainSlider->setMaximum(255);
    rows_[RowGain].setEnabled(true);
    GainAuto->setEnabled(true);
    rows_[RowExposure].setEnabled(true);
    ExposureAuto->setEnabled(true);
    // The exposure starts at 1 here, so the slider can't send zero. A single step of 64 makes the
    // wide range usable from the keyboard.
    ExposureSlider->setRange(1, 32767);
    ExposureSlider->setSingleStep(64);
    AnalogGain2Check->setText(QString::fromLatin1("Analog Gain x1.5"));
    AnalogGain2Check->setVisible(true);
    AnalogGain2Check->setEnabled(true);
    GainRadioGroup2->setVisible(true);
    GainRadioGroup2->setEnabled(true);
    LONG words[3] = { REQADD_AGAIN, 0, 0 };
    if (SUCCEEDED(GetCustomProperty(KsHandle, REQ_ADD, words))) {
        AnalogGain2Check->setChecked(words[1] == 1);
        // Word 2 is the item of the x1 to x8 group; a number outside its four items leaves the
        // group as it is.
        if (words[2] >= 0 && words[2] <= 3)
            GainRadioGroup2->setItemIndex(words[2]);
    }
    readWithAuto(GainAuto, true, kGain, GainSlider);
    readWithAuto(ExposureAuto, false, kExposure, ExposureSlider);
    // This model needs its ranges set before the reads below: its default level of 1279 and loop
    // of 639 lie far beyond the 255 and 100 the rows start with.
    TLineSlider->setMaximum(2048);
    readCameraControl(kIris, TLineSlider);
    rows_[RowTLine].setEnabled(true);
    LevelAECTrackBar->setRange(0, 4096);
    HysteresisTrackBar->setRange(0, 4096);
    // Level and loop are two independent values on this model, so they are read one by one and not
    // as a distance.
    readCameraControl(kFocus, LevelAECTrackBar);
    readCameraControl(kRoll, HysteresisTrackBar);
    rows_[RowLevel].setEnabled(true);
    rows_[RowHysteresis].setEnabled(true);
}

void Page::setupModel15()
{
    Panel1->setVisible(true);
    GainSlider->setMaximum(63);
    rows_[RowGain].setEnabled(true);
    GainAuto->setChecked(false);
    ExposureSlider->setMaximum(4096);
    rows_[RowExposure].setEnabled(true);
    ExposureAuto->setEnabled(true);
    // The loop is read as well, but only the level's row is enabled for the user.
    readLevelAndLoop();
    rows_[RowLevel].setEnabled(true);
    readWithAuto(GainAuto, true, kGain, GainSlider);
    readWithAuto(ExposureAuto, false, kExposure, ExposureSlider);
}

void Page::setupModel14()
{
    Panel1->setVisible(true);
    // Gain has no Auto box of its own on this model. The exposure's box moves up and governs gain,
    // digital gain and exposure together, as setRowsForModel14Exposure shows.
    GainAuto->setVisible(false);
    ExposureAuto->move(ExposureAuto->x(), kExposureAutoTopModel14);
    GainSlider->setMaximum(127);
    ExposureSlider->setMaximum(4096);
    ExposureAuto->setEnabled(true);
    Button2->setVisible(true);
    Button3->setVisible(true);
    GainRadioGroup->setVisible(true);
    DGainRadioGroup->setVisible(true);
    ZoomCheck->setVisible(false);
    // Set before the reads, because the loop's row starts with a range of only 2 to 100.
    LevelAECTrackBar->setRange(0, 255);
    HysteresisTrackBar->setRange(0, 255);
    readCameraControl(kFocus, LevelAECTrackBar);
    readCameraControl(kRoll, HysteresisTrackBar);
    rows_[RowLevel].setEnabled(true);
    rows_[RowHysteresis].setEnabled(true);
    // One word holds three settings: bits 0 to 6 are the slider, bits 7 and 8 the analog
    // multiplier, bits 9 and 10 the digital one. The word 0x3B7 gives 55, x4 and x2.
    LONG word = 0;
    if (ProcAmpGet(kGain, word)) {
        GainSlider->setValue(word & 0x7F);
        GainRadioGroup->setItemIndex(itemOfBits(word, 7));
        DGainRadioGroup->setItemIndex(itemOfBits(word, 9));
    }
    // The line interval's row is put to another use here: the same property carries the digital
    // gain on this model.
    TLineLabel->setText(QString::fromLatin1("Digital Gain"));
    TLineSlider->setMaximum(1023);
    readCameraControl(kIris, TLineSlider);
    LONG exposure = 0;
    if (CameraControlGet(kExposure, exposure)) {
        // Flags belongs to the latest read, so it is kept before any other property is asked for.
        const bool automatic = Flags != kFlagsManual;
        ExposureAuto->setChecked(automatic);
        setRowsForModel14Exposure(automatic);
        ExposureSlider->setValue(exposure);
    }
    // The two window rows become the limits of automatic exposure and gain. Their ranges must be
    // set before the reads that follow.
    VerticalWindowLabel->setText(QString::fromLatin1("AE max:"));
    HorizontalWindowTrackBar->setMaximum(1023);
    HorizontalWindowLabel->setText(QString::fromLatin1("AG max:"));
    VerticalWindowTrackBar->setMaximum(255);
    readCameraControl(kPan, HorizontalWindowTrackBar);
    readCameraControl(kTilt, VerticalWindowTrackBar);
}

// Model 14 in automatic exposure: gain, digital gain and exposure are the
// camera's, its limits (the window rows) the user's; by hand the other way.
void Page::setRowsForModel14Exposure(bool automatic)
{
    // The rows for manual values and the rows for limits are never enabled together; one call
    // switches both sides, so they can't drift apart.
    for (Row row : { RowGain, RowTLine, RowExposure })
        rows_[row].setEnabled(!automatic);
    GainRadioGroup->setEnabled(!automatic);
    DGainRadioGroup->setEnabled(!automatic);
    setWindowRowsEnabled(automatic);
}

void Page::setWindowRowsEnabled(bool enabled)
{
    rows_[RowHorizontal].setEnabled(enabled);
    rows_[RowVertical].setEnabled(enabled);
}

// --- Component events -----------------------------------------------------------------

LONG Page::gainWord() const
{
    // On models other than 14 the word is simply the slider's value.
    LONG word = GainSlider->value();
    if (SensorModel == 14) {
        // The multipliers occupy bits above the slider's 0 to 127, so adding can't carry into
        // them. Slider 55 with x4 analog and x2 digital gives 55 + 0x180 + 0x200 = 0x3B7. Item 0,
        // or no selection, adds nothing.
        static constexpr LONG kAnalog[] = { 0, 0x80, 0x180 };
        static constexpr LONG kDigital[] = { 0, 0x200, 0x600 };
        const int analog = GainRadioGroup->itemIndex();
        const int digital = DGainRadioGroup->itemIndex();
        if (analog > 0 && analog < 3)
            word += kAnalog[analog];
        if (digital > 0 && digital < 3)
            word += kDigital[digital];
    }
    return word;
}

void Page::GainSliderEnter()
{
    GainEdit->setText(QString::number(GainSlider->value()));
    // The multiplier groups run this handler too, because the camera takes all parts of the gain
    // in one word.
    ProcAmpSet(kGain, gainWord(), autoFlags(GainAuto));
}

// Sends the whole word again and not just the flag, since a property is written as value and flag
// together.
void Page::GainAutoClick() { ProcAmpSet(kGain, gainWord(), autoFlags(GainAuto)); }

void Page::ExposureSliderEnter()
{
    const int position = ExposureSlider->value();
    if (!isOneOf(SensorModel, { 7, 17 }))
        ExposureEdit->setText(QString::number(position));
    else if (position >= 0 && position < 25)
        ExposureEdit->setText(QString::fromLatin1(kExposureTexts[position]));
    // Sent with the box's flag, so moving the slider doesn't by itself leave automatic mode.
    CameraControlSet(kExposure, position, autoFlags(ExposureAuto));
}

void Page::ExposureAutoClick()
{
    CCFlags = autoFlags(ExposureAuto);
    if (SensorModel == 14)
        setRowsForModel14Exposure(ExposureAuto->isChecked());
    // On this model the camera's current exposure is fetched first, so that the write below
    // carries the value the camera is using and not an old slider position.
    if (SensorModel == 15)
        readCameraControl(kExposure, ExposureSlider);
    CameraControlSet(kExposure, ExposureSlider->value(), CCFlags);
}

void Page::TLineSliderEnter()
{
    TLineEdit->setText(QString::number(TLineSlider->value()));
    // This row has no Auto box, so the flag is fixed. The level, loop and window rows do the same.
    CameraControlSet(kIris, TLineSlider->value(), kFlagsAuto);
}

// Level and loop on the models whose loop is the lower edge of a band
// around the level: the level stays inside the band.
void Page::levelAndLoopOfOtherModels()
{
    const int hysteresis = HysteresisTrackBar->value();
    // Keeps the level at least one loop width from either end. A loop of 20 allows 20 to 235, and
    // the widest, 100, leaves 100 to 155. The lower bound also keeps level - hysteresis from going
    // below zero.
    LevelAECTrackBar->setRange(hysteresis, 255 - hysteresis);
    // Read only after the range is set, because narrowing it may have moved the slider. Such a
    // move runs this function once more from inside setRange; the inner call finds the range
    // already in place, so it ends there.
    const int level = LevelAECTrackBar->value();
    AECLevelControlText->setText(QString::number(level));
    HysteresisText->setText(QString::number(HysteresisTrackBar->value()));
    CameraControlSet(kFocus, level, kFlagsAuto);
    // The camera gets the band's lower edge and not its width: level 88 with a loop of 20 sends
    // 68. The edge depends on both sliders, so both handlers end here.
    CameraControlSet(kRoll, level - hysteresis, kFlagsAuto);
}

void Page::LevelAECTrackBarEnter()
{
    // On these models and on 24 the level doesn't depend on the loop, so the slider keeps its full
    // range and only the level is written.
    const bool fullRange = isOneOf(SensorModel, { 14, 15, 27 });
    if (fullRange || SensorModel == 24) {
        LevelAECTrackBar->setRange(0, fullRange ? 255 : 4096);
        AECLevelControlText->setText(QString::number(LevelAECTrackBar->value()));
        CameraControlSet(kFocus, LevelAECTrackBar->value(), kFlagsAuto);
        return;
    }
    levelAndLoopOfOtherModels();
}

void Page::HysteresisTrackBarEnter()
{
    if (isOneOf(SensorModel, { 14, 15, 24, 27 })) {
        // Here the slider's own value is sent, not an edge computed from the level.
        HysteresisText->setText(QString::number(HysteresisTrackBar->value()));
        CameraControlSet(kRoll, HysteresisTrackBar->value(), kFlagsAuto);
        return;
    }
    levelAndLoopOfOtherModels();
}

void Page::HorizontalWindowTrackBarEnter()
{
    // Also carries the exposure limit of model 14, whose setup gives this row another caption and
    // range.
    CameraControlSet(kPan, HorizontalWindowTrackBar->value(), kFlagsAuto);
    HorizontalWindowText->setText(QString::number(HorizontalWindowTrackBar->value()));
}

void Page::VerticalWindowTrackBarEnter()
{
    CameraControlSet(kTilt, VerticalWindowTrackBar->value(), kFlagsAuto);
    VerticalWindowText->setText(QString::number(VerticalWindowTrackBar->value()));
}

void Page::ZoomCheckClick()
{
    const bool on = ZoomCheck->isChecked();
    // For these models pan and tilt aren't a zoom window but ADC settings or automatic limits, so
    // the window rows and their values must be left alone.
    if (isOneOf(SensorModel, { 7, 17, 14 })) {
        CameraControlSet(kZoom, on ? 1 : 0, kFlagsAuto);
        return;
    }
    if (!on) {
        setWindowRowsEnabled(false);
        CameraControlSet(kZoom, 0, kFlagsAuto);
        // Clearing this makes the next switch-on fetch the window from the camera again.
        ZoomOn = 0;
        return;
    }
    setWindowRowsEnabled(true);
    CameraControlSet(kZoom, 1, kFlagsAuto);
    // Turned on for the first time: the window where the camera has it.
    if (!ZoomOn) {
        readCameraControl(kPan, HorizontalWindowTrackBar);
        // Written explicitly because the slider sends nothing when the value read equals its
        // position.
        CameraControlSet(kPan, HorizontalWindowTrackBar->value(), kFlagsAuto);
        readCameraControl(kTilt, VerticalWindowTrackBar);
        CameraControlSet(kTilt, VerticalWindowTrackBar->value(), kFlagsAuto);
    }
    ZoomOn = 1;
}

void Page::AnalogGain2CheckClick()
{
    // The check box and the x1 to x8 group share one request, so each sends the state of both.
    // Only model 24 has the group; the others send 0 in its place.
    const LONG extra = SensorModel == 24 ? GainRadioGroup2->itemIndex() : 0;
    SetCustomProperty(KsHandle, REQ_ADD, { REQADD_AGAIN, AnalogGain2Check->isChecked() ? 1 : 0, extra });
}

void Page::AGainSliderChange()
{
    AGainEdit->setText(QString::number(AGainSlider->value()));
    // The analog panel has its own gain slider and Auto box but writes the same property as
    // GainSliderEnter.
    ProcAmpSet(kGain, AGainSlider->value(), autoFlags(AGainAuto));
}

void Page::AGainAutoClick() { ProcAmpSet(kGain, AGainSlider->value(), autoFlags(AGainAuto)); }

void Page::AExposureSliderChange()
{
    const int position = AExposureSlider->value();
    if (position >= 0 && position < 25)
        AExposureEdit->setText(QString::fromLatin1(kExposureTexts[position]));
    // The camera gets the position and not a time: position 7 is shown as "10m" and sent as 7.
    CameraControlSet(kExposure, position, autoFlags(AExposureAuto));
}

void Page::AExposureAutoClick() { CameraControlSet(kExposure, AExposureSlider->value(), autoFlags(AExposureAuto)); }

void Page::BLManualSliderChange()
{
    BLManualEdit->setText(QString::number(BLManualSlider->value()));
    // Roll is the manual black level on the analog models; HysteresisTrackBarEnter uses the same
    // property for the loop.
    CameraControlSet(kRoll, BLManualSlider->value(), kFlagsAuto);
}

void Page::GainADCSliderChange()
{
    CameraControlSet(kPan, GainADCSlider->value(), kFlagsAuto);
    GainADCEdit->setText(QString::number(GainADCSlider->value()));
}

void Page::BLADCSliderChange()
{
    CameraControlSet(kTilt, BLADCSlider->value(), kFlagsAuto);
    BLADCEdit->setText(QString::number(BLADCSlider->value()));
}

void Page::BLRadioGroupClick()
{
    const int index = BLRadioGroup->itemIndex();
    // The items Default, Auto and Manual are sent as 0, 1 and 2. An index outside them, such as no
    // selection, is sent as Auto.
    CameraControlSet(kZoom, index >= 0 && index <= 2 ? index : 1, kFlagsAuto);
}

void Page::Button1Click()
{
    if (!served_)
        return;
    // Nothing is written here directly: setting a slider runs its handler, which updates the text
    // and sends the value. A slider already at its default stays silent.
    const Defaults& d = defaults_;
    if (isOneOf(SensorModel, { 7, 17 })) {
        // The Auto boxes are checked before their sliders move, so that the defaults go out with
        // the automatic flag.
        AGainAuto->setChecked(true);
        AGainSlider->setValue(d.gain);
        AExposureAuto->setChecked(true);
        AExposureSlider->setValue(d.exposure);
        BLManualSlider->setValue(d.blackLevel);
        BLRadioGroup->setItemIndex(0);
        GainADCSlider->setValue(d.gainAdc);
        BLADCSlider->setValue(d.blackLevelAdc);
        return;
    }
    const bool megapixel = isOneOf(SensorModel, { 13, 14, 15, 16 });
    if (megapixel) {
        GainAuto->setChecked(false);
        ExposureAuto->setChecked(true);
        // Takes the last item, x4. The groups are set before the gain slider so that its handler
        // builds the word from the new multipliers; on model 14 the default gain of 55 then gives
        // 55 + 0x180.
        GainRadioGroup->setItemIndex(GainRadioGroup->items().size() - 1);
        DGainRadioGroup->setItemIndex(0);
    } else {
        GainAuto->setChecked(true);
        ExposureAuto->setChecked(true);
    }
    AnalogGain2Check->setChecked(false);
    GainSlider->setValue(d.gain);
    ExposureSlider->setValue(d.exposure);
    TLineSlider->setValue(d.lineInterval);
    ZoomCheck->setChecked(true);
    LevelAECTrackBar->setValue(d.level);
    HysteresisTrackBar->setValue(d.hysteresis);
    ZoomCheck->setChecked(false);
    // Only model 14 has limits other than zero among its defaults, 47 and 80, the same pair
    // Button2Click sets. Elsewhere the window goes back to the corner.
    HorizontalWindowTrackBar->setValue(megapixel ? d.horizontalWindow : 0);
    VerticalWindowTrackBar->setValue(megapixel ? d.verticalWindow : 0);
}

void Page::Button2Click()
{
    // On model 14 these sliders are the limits of automatic exposure and gain, so the short
    // exposure limit of 47 is what makes the "Speed" setting.
    HorizontalWindowTrackBar->setValue(47);
    VerticalWindowTrackBar->setValue(80);
}

void Page::Button3Click()
{
    if (SensorModel == 24 && isBound()) {
        // Each step needs the one before; a register that cannot be read
        // ends the sequence rather than write a guess into it.
        const struct {
            LONG reg;
            int bit;
            bool on;
            int32_t waitAfter;
        } kSteps[] = {
            { kResetRegister, 2, false, 100 },
            { kDarkCurrentRegister, 15, false, 0 },
            { kResetRegister, 2, true, 2000 },
            { kResetRegister, 2, false, 0 },
            { kDarkCurrentRegister, 15, true, 100 },
            { kResetRegister, 2, true, 0 },
        };
        // The table is worked through strictly in order: the dark-current bit is cleared and set
        // again, with the reset bit switched around it. A full run waits 100 + 2000 + 100 = 2200
        // ms between its steps.
        for (const auto& step : kSteps) {
            if (!changeRegisterBit(step.reg, step.bit, step.on))
                break;
            if (step.waitAfter > 0)
                DelayMs(step.waitAfter);
        }
    }
    // For model 14's "Quality" button: the exposure limit rises from the 47 of "Speed" to 157,
    // while the gain limit stays at 80.
    HorizontalWindowTrackBar->setValue(157);
    VerticalWindowTrackBar->setValue(80);
}

// Changes one bit and keeps the register's others by reading the register first. Without a
// successful read nothing is written and the result is false.
bool Page::changeRegisterBit(LONG reg, int bit, bool on)
{
    // Target, register and value, the word order of a REQ_I2C_REG request; the read fills in the
    // value.
    LONG words[3] = { kDarkCurrentTarget, reg, 0 };
    const HRESULT hr = GetCustomProperty(KsHandle, REQ_I2C_REG, words);
    if (FAILED(hr)) {
        qCDebug(lcZelProxy, "register 0x%X not read (0x%08X): dark-current sequence stopped", reg,
            static_cast<unsigned>(hr));
        return false;
    }
    // Bit 2 gives the mask 4, so a value of 0x000F becomes 0x000B when the bit is switched off.
    // Bit 15 gives 0x8000, which fits a LONG without reaching its sign.
    const LONG mask = LONG { 1 } << bit;
    words[2] = on ? (words[2] | mask) : (words[2] & ~mask);
    SetCustomProperty(KsHandle, REQ_I2C_REG, { words[0], words[1], words[2] });
    return true;
}
