/*
 * Builds the page of the four-input camera, fills its controls from that camera and sends each
 * change back as a custom property request. PropertyPageShow binds the camera, lets
 * SetupForSensorModel read its state and opens the register panel as far as the service switch
 * allows. The polling timer starts last, and only for a bound camera of the served model. Its
 * handler turns one port word into lamp states and a video output choice, so PropertyPageHide has
 * to stop it. In the register panel the value field and the bit list mirror each other.
 */
#include "proxy/AdditionalOptionPage2.h"

#include <QFrame>
#include <QGroupBox>
#include <QLayout>
#include <QPalette>

#include <cmath>

#include "platform/vcl/colors.h"
#include "platform/vcl/onenter.h"
#include "proxy/ServiceAccess.h"
#include "proxy/ZCustomProperty.h"

using Page = TCustomPropertyPageAdditional2;
using zelcam::vcl::CheckListBox;
using zelcam::vcl::RadioGroup;
using zelcam::vcl::SpinEdit;

namespace {

QString latin(const char* text) { return QString::fromLatin1(text); }

// Both channel groups come from here. They stay disabled until SetupForSensorModel has read their
// setting, so the user can't send a choice while the camera's own is unknown.
RadioGroup* makeChannelGroup(QWidget* parent, const char* name, const char* caption, const QRect& place)
{
    auto* group = new RadioGroup(parent);
    group->setObjectName(latin(name));
    group->setTitle(latin(caption));
    group->setFont(ZelPropertyPage::arialFont());
    group->setColumns(4);
    group->setItems({ latin("- 1"), latin("- 2"), latin("- 3"), latin("- 4") });
    group->setItemIndex(0);
    group->layout()->setContentsMargins(4, 0, 2, 0);
    group->layout()->setSpacing(0);
    group->setGeometry(place);
    group->setEnabled(false);
    return group;
}

// An 8-bit register field of the service panel, hidden until the switch
// opens it.
SpinEdit* makeRegisterEdit(QWidget* parent, const char* name, const QRect& place, int maxLength = 0)
{
    // 255 is the largest value of an 8-bit register, so an address, a register number and a value
    // all fit the same field.
    SpinEdit* edit = makeSpinEdit(parent, name, 255, SpinEdit::vtHex, place, maxLength);
    edit->setVisible(false);
    return edit;
}

// The alarm lamp as the form sets it: a round green lens of 14 with a
// raised ring of 2, glowing when lit.
TVexaLED* makeLamp(QWidget* parent, const char* name, QPoint at)
{
    auto* lamp = new TVexaLED(parent);
    lamp->setObjectName(latin(name));
    lamp->setGeometry(at.x(), at.y(), 18, 18);
    lamp->setLedClass(vxlcRound);
    lamp->setLedWidth(14);
    lamp->setLedHeight(14);
    lamp->setLedPlasticColor(zelcam::vcl::clLime);
    lamp->setLedPlasticDepth(4);
    lamp->setLedPlasticSubsMode(vxsmStretch);
    // Unlit and green is the look of a quiet input; Timer1Timer changes it from the first answered
    // poll on.
    lamp->setLedOn(false);
    // The gap takes the button colour of the parent's palette so that it blends with the box
    // around it.
    lamp->setGapColor(zelcam::vcl::fromQColor(parent->palette().color(QPalette::Button)));
    lamp->setInnerBorderStyle(vxblsUp);
    lamp->setInnerBorderDepth(2);
    lamp->setOuterBorderStyle(vxblsNone);
    lamp->setOuterBorderDepth(1);
    lamp->setGaloON(true);
    lamp->setGaloSize(6);
    lamp->setGaloIntensity(4);
    return lamp;
}

// The service panel on the right of the channel groups.
constexpr int kServiceLeft = 150;
constexpr int kServiceSpinLeft = 198;
// 258 is the client width, so the panel is 258 - 150 - 2 = 106 wide. The spin edits end at the
// same edge: 198 + 58 = 256 = 150 + 106.
constexpr int kServiceWidth = 258 - kServiceLeft - 2;

} // namespace

Page::TCustomPropertyPageAdditional2()
    : ZelPropertyPage("CustomPropertyPageAdditional2", "Zel Additional Options", kClientSize,
        Interfaces::WithoutCameraControl)
{
    VideoInputRadioGroup = makeChannelGroup(this, "VideoInputRadioGroup", "Video Input:", QRect(0, 17, 148, 29));

    GroupBox1 = new QGroupBox(latin("Alarm Input:"), this);
    GroupBox1->setObjectName(latin("GroupBox1"));
    GroupBox1->setFont(arialFont());
    GroupBox1->setGeometry(0, 46, 148, 34);
    // These five arrays run in parallel: index i stands for alarm input i + 1 in each, and the
    // loop fills the members through the pointers.
    const char* labelNames[] = { "Label1", "Label2", "Label3", "Label4" };
    const char* labelCaptions[] = { "- 1", "- 2", "- 3", "- 4" };
    const char* lampNames[] = { "Led1", "Led2", "Led3", "Led4" };
    QLabel** labels[] = { &Label1, &Label2, &Label3, &Label4 };
    TVexaLED** lamps[] = { &Led1, &Led2, &Led3, &Led4 };
    for (int i = 0; i < 4; ++i) {
        // Label and lamp pairs are 36 apart. The last pair starts at 6 + 3 * 36 = 114, its lamp at
        // 129, and the lamp's 18 end at 147, just inside the box's width of 148.
        const int left = 6 + i * 36;
        *labels[i] = makeLabel(GroupBox1, labelNames[i], labelCaptions[i], QRect(left, 14, 15, 18));
        *lamps[i] = makeLamp(GroupBox1, lampNames[i], QPoint(left + 15, 14));
    }

    VideoOutputRadioGroup = makeChannelGroup(this, "VideoOutputRadioGroup", "Video Output:", QRect(0, 80, 148, 29));

    // Under the groups: the quad box, then the frame delay.
    QuadPanel = new QFrame(this);
    QuadPanel->setObjectName(latin("QuadPanel"));
    QuadPanel->setGeometry(0, 109, 148, 16);
    CheckBox1 = makeCheckBox(QuadPanel, "CheckBox1", "4-ch. quad compressor", QRect(2, 0, 146, 16));
    // Only a starting state: SetupForSensorModel replaces it with the mode the camera reports.
    CheckBox1->setChecked(true);
    CheckBox1->setEnabled(false);
    Label5 = makeLabel(this, "Label5", "Frame delay:", QRect(2, 125, 64, 16));
    DelaySlider = new QSlider(Qt::Horizontal, this);
    DelaySlider->setObjectName(latin("DelaySlider"));
    DelaySlider->setRange(0, 5);
    DelaySlider->setGeometry(66, 125, 56, 16);
    DelayEdit = new QLineEdit(latin("0"), this);
    DelayEdit->setObjectName(latin("DelayEdit"));
    DelayEdit->setReadOnly(true);
    DelayEdit->setGeometry(124, 125, 24, 16);

    StaticText2 = makeLabel(this, "StaticText2", "Addr I2C:", QRect(kServiceLeft, 17, 48, 16));
    I2CAddrSpinEdit = makeRegisterEdit(this, "I2CAddrSpinEdit", QRect(kServiceSpinLeft, 17, 58, 16));
    StaticText3 = makeLabel(this, "StaticText3", "Reg:", QRect(kServiceLeft, 34, 48, 16));
    I2CRegSpinEdit = makeRegisterEdit(this, "I2CRegSpinEdit", QRect(kServiceSpinLeft, 34, 58, 16));
    StaticText4 = makeLabel(this, "StaticText4", "Value:", QRect(kServiceLeft, 51, 48, 16));
    ValueSpinEdit = makeRegisterEdit(this, "ValueSpinEdit", QRect(kServiceSpinLeft, 51, 58, 16), 4);
    GetI2CRegButton = makeButton(this, "GetI2CRegButton", "Get I2C", QRect(kServiceLeft, 68, kServiceWidth / 2, 19));
    SetI2CRegButton = makeButton(this, "SetI2CRegButton", "Set I2C",
        QRect(kServiceLeft + kServiceWidth / 2, 68, kServiceWidth - kServiceWidth / 2, 19));
    // One box for each bit of the 8-bit value, the highest first.
    BinCheck = makeBitList(this, "BinCheck",
        { latin("7"), latin("6"), latin("5"), latin("4"), latin("3"), latin("2"), latin("1"), latin("0") }, 4,
        QRect(kServiceLeft, 88, kServiceWidth, 30));
    // The casts give the list a single element type. The three spin edits are left out because
    // makeRegisterEdit has hidden them already.
    for (QWidget* service : { static_cast<QWidget*>(StaticText2), static_cast<QWidget*>(StaticText3),
             static_cast<QWidget*>(StaticText4), static_cast<QWidget*>(GetI2CRegButton),
             static_cast<QWidget*>(SetI2CRegButton), static_cast<QWidget*>(BinCheck) })
        service->setVisible(false);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(latin("Timer1"));
    // The interval is set but the timer isn't started here; PropertyPageShow decides whether there
    // is anything to poll.
    Timer1->setInterval(kPollInterval);

    // Most controls run the same handler on entering as on a click. A request can therefore go out
    // with unchanged values, and the handlers must bear being run twice in a row.
    connect(VideoInputRadioGroup, &RadioGroup::clicked, this, [this] { VideoInputRadioGroupEnter(); });
    zelcam::vcl::setOnEnter(VideoInputRadioGroup, [this] { VideoInputRadioGroupEnter(); });
    bindCheckBox(CheckBox1, [this] { VideoInputRadioGroupEnter(); }, true);
    connect(VideoOutputRadioGroup, &RadioGroup::clicked, this, [this] { VideoOutputRadioGroupClick(); });
    zelcam::vcl::setOnEnter(VideoOutputRadioGroup, [this] { VideoOutputRadioGroupClick(); });
    bindTrackBar(DelaySlider, [this] { DelaySliderChange(); });
    connect(GetI2CRegButton, &QPushButton::clicked, this, [this] { GetI2CRegButtonClick(); });
    zelcam::vcl::setOnEnter(GetI2CRegButton, [this] { GetI2CRegButtonClick(); });
    connect(SetI2CRegButton, &QPushButton::clicked, this, [this] { SetI2CRegButtonClick(); });
    zelcam::vcl::setOnEnter(SetI2CRegButton, [this] { SetI2CRegButtonClick(); });
    connect(ValueSpinEdit, &SpinEdit::changed, this, [this] { ValueSpinEditChange(); });
    connect(BinCheck, &CheckListBox::clickCheck, this, [this] { BinCheckClickCheck(); });
    zelcam::vcl::setOnEnter(BinCheck, [this] { BinCheckClickCheck(); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

    OnShow = [this] { PropertyPageShow(); };
    OnHide = [this] { PropertyPageHide(); };
}

// Inputs count from 1 while the array counts from 0. A number outside 1 to 4 gives null, so a
// caller must keep to that range before it uses the result.
TVexaLED* Page::led(int input) const
{
    TVexaLED* const lamps[] = { Led1, Led2, Led3, Led4 };
    return input >= 1 && input <= 4 ? lamps[input - 1] : nullptr;
}

// --- Form events -----------------------------------------------------------------------

void Page::PropertyPageShow()
{
    // Stopped before binding: if the page is shown again and binding fails or finds another model,
    // no polling is left over from the earlier camera.
    Timer1->stop();
    if (BindCamera())
        SetupForSensorModel(SensorModel);
    // Runs whether or not a camera was bound, since the panel depends on the registry switch
    // alone. The button handlers check the binding themselves.
    showServicePanel();
    // Only the four-input camera has alarm inputs to watch.
    if (isBound() && SensorModel == kServedModel)
        Timer1->start();
}

// A poll can change the video output, so it must not go on behind a hidden page.
void Page::PropertyPageHide() { Timer1->stop(); }

void Page::SetupForSensorModel(int model)
{
    if (!isBound())
        return;
    if (model == kServedModel) {
        // The answer holds the selected input in word 0, counted from 0 like the group's items,
        // and the quad mode in word 1. If the request fails, the group stays disabled.
        LONG input[3] = { 0, 0, 0 };
        if (SUCCEEDED(GetCustomProperty(KsHandle, REQ_VIDEO_INPUT, input))) {
            CheckBox1->setChecked(input[1] == kQuadMode);
            VideoInputRadioGroup->setEnabled(true);
            VideoInputRadioGroup->setItemIndex(input[0]);
        }
        LONG output[1] = { 0 };
        if (SUCCEEDED(GetCustomProperty(KsHandle, REQ_VIDEO_OUTPUT, output))) {
            VideoOutputRadioGroup->setItemIndex(output[0]);
            VideoOutputRadioGroup->setEnabled(true);
        }
        // REQ_ADD carries several settings, and word 0 names the one wanted. The delay in word 1
        // is taken only if the answer still names the same setting.
        LONG delay[3] = { REQADD_CANCELFRAME, 0, 0 };
        if (SUCCEEDED(GetCustomProperty(KsHandle, REQ_ADD, delay)) && delay[0] == REQADD_CANCELFRAME)
            DelaySlider->setValue(delay[1]);
    }
    if (model == 13)
        ValueSpinEdit->setMaxValue(65535);
}

void Page::showServicePanel()
{
    // There are three outcomes. Full access shows everything, write-only access shows the three
    // fields and the Set button, and any other value hides the whole panel.
    const uint32_t access = ServiceSwitch("I2C Visible");
    const bool full = access == kServiceFullAccess;
    const bool writing = full || access == kServiceWriteOnly;
    for (QWidget* control : { static_cast<QWidget*>(StaticText2), static_cast<QWidget*>(I2CAddrSpinEdit),
             static_cast<QWidget*>(StaticText3), static_cast<QWidget*>(I2CRegSpinEdit),
             static_cast<QWidget*>(StaticText4), static_cast<QWidget*>(ValueSpinEdit),
             static_cast<QWidget*>(SetI2CRegButton) })
        control->setVisible(writing);
    // Reading back and the bit list belong to full access only.
    GetI2CRegButton->setVisible(full);
    BinCheck->setVisible(full);
}

// --- Component events -----------------------------------------------------------------------

void Page::VideoInputRadioGroupEnter()
{
    // The request always carries both the input and the mode. With the third item chosen it is {
    // 2, 0, 0 } without quad and { 2, 15, 0 } with it. In quad mode the single input has no
    // meaning, so its group is disabled.
    const bool quad = CheckBox1->isChecked();
    SetCustomProperty(KsHandle, REQ_VIDEO_INPUT, { VideoInputRadioGroup->itemIndex(), quad ? kQuadMode : 0, 0 });
    VideoInputRadioGroup->setEnabled(!quad);
}

void Page::VideoOutputRadioGroupClick()
{
    SetCustomProperty(KsHandle, REQ_VIDEO_OUTPUT, { VideoOutputRadioGroup->itemIndex() });
}

void Page::DelaySliderChange()
{
    // Uses the same word order in which SetupForSensorModel reads the delay: the setting's name,
    // then the value.
    SetCustomProperty(KsHandle, REQ_ADD, { REQADD_CANCELFRAME, DelaySlider->value(), 0 });
    DelayEdit->setText(QString::number(DelaySlider->value()));
}

// The alarm inputs are the low four bits of the port byte, a bit clear
// while its alarm is active. An active alarm lights its lamp red and
// switches the video output to its input; of several, the lowest input.
void Page::Timer1Timer()
{
    LONG state[3] = { 0, 0, 0 };
    // A failed poll leaves the lamps and the output as they were; the next tick tries again.
    if (!isBound() || FAILED(GetCustomProperty(KsHandle, REQ_DEVICE_STATE, state)))
        return;
    const LONG port = state[1];
    for (int input = 1; input <= 4; ++input)
        led(input)->setGaloON(false);
    GroupBox1->update();
    int lowestActive = 0;
    // Runs from input 4 down to 1 so that the last active input stored is the lowest. With the low
    // bits 1001, inputs 2 and 3 are active: lowestActive becomes 3, then 2, and the output group
    // gets item 1.
    for (int input = 4; input >= 1; --input) {
        const bool quiet = (port >> (input - 1)) & 1;
        TVexaLED* lamp = led(input);
        if (quiet) {
            lamp->setLedOn(false);
            lamp->setLedPlasticColor(zelcam::vcl::clLime);
        } else {
            lowestActive = input;
            lamp->setLedOn(true);
            lamp->setLedPlasticColor(zelcam::vcl::clRed);
        }
    }
    // With no alarm active the output stays where it is; it doesn't return to an earlier choice.
    if (lowestActive > 0)
        VideoOutputRadioGroup->setItemIndex(lowestActive - 1);
    for (int input = 1; input <= 4; ++input)
        led(input)->setGaloON(true);
}

// The fields are checked in order and the first refusal ends the check. After false, some of the
// results may be set and others not, so callers must use none of them.
bool Page::registerFields(LONG& address, LONG& reg, LONG& value)
{
    // The panel's registers are 8-bit registers with 8-bit values.
    return ServiceFieldValue(this, I2CAddrSpinEdit, "Addr I2C", 255, address)
        && ServiceFieldValue(this, I2CRegSpinEdit, "Reg", 255, reg)
        && ServiceFieldValue(this, ValueSpinEdit, "Value", 255, value);
}

void Page::GetI2CRegButtonClick()
{
    LONG words[3] = { 0, 0, 0 };
    // The value field must hold a valid number even for a read, because all three words go into
    // the request.
    if (!isBound() || !registerFields(words[0], words[1], words[2]))
        return;
    if (FAILED(GetCustomProperty(KsHandle, REQ_I2C_REG, words)))
        return;
    // Only the low byte of the returned address goes back into the field, which holds 8 bits.
    I2CAddrSpinEdit->setValue(words[0] & 0xFF);
    I2CRegSpinEdit->setValue(words[1]);
    // The change signal of this field also brings the bit list up to date.
    ValueSpinEdit->setValue(words[2]);
}

void Page::SetI2CRegButtonClick()
{
    LONG address = 0, reg = 0, value = 0;
    if (!isBound() || !registerFields(address, reg, value))
        return;
    SetCustomProperty(KsHandle, REQ_I2C_REG, { address, reg, value });
}

// The field's value is a floating-point number and is rounded before it is split into bits. A
// value of 5 checks boxes 2 and 0.
void Page::ValueSpinEditChange() { showBits(BinCheck, static_cast<uint32_t>(std::lround(ValueSpinEdit->value()))); }

// The reverse of ValueSpinEditChange: the checked boxes become the field's number, which is what
// Set I2C sends.
void Page::BinCheckClickCheck() { ValueSpinEdit->setValue(checkedBits(BinCheck)); }
