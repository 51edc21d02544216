/*
 * Builds a page of camera options and carries each user action to the camera as a custom property
 * request through KsHandle or as a processing-amplifier setting. The constructor creates every
 * control and connects it, PropertyPageShow then restores the stored settings, binds the camera,
 * fills in the controls for its model and opens or closes the service panel, in that order.
 * Requests carry three words, and a reply comes back in the same array. WidthBits is the state
 * shared by the register handlers: the menus set it, the field checks take their limits from it,
 * and it is combined with the I2C address in the first word of a request.
 */
#include "proxy/AdditionalOptionPage1.h"

#include <QActionGroup>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QLayout>
#include <QProgressDialog>
#include <QScrollArea>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <mutex>
#include <string>

#include <unistd.h>

#include "platform/kernel/file_replace.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/onenter.h"
#include "platform/vcl/programfolder.h"
#include "proxy/RegisterDump.h"
#include "proxy/ServiceAccess.h"
#include "proxy/ZCustomProperty.h"

using Page = TCustomPropertyPageAdditional1;
using zelcam::vcl::CheckListBox;
using zelcam::vcl::RadioGroup;
using zelcam::vcl::SpinEdit;

namespace {

// Two controls end at this one property: BLCSlider sends its item index to it, and on models 21,
// 22, 23 and 27 JPEGSlider sends a level instead of a JPEG quality.
constexpr LONG kBlackLevel = VideoProcAmp_BacklightCompensation; // the black level on these models

bool isOneOf(int model, std::initializer_list<int> models)
{
    return std::find(models.begin(), models.end(), model) != models.end();
}

QString latin(const char* text) { return QString::fromLatin1(text); }

QLineEdit* makeValueEdit(QWidget* parent, const char* name, const QRect& place)
{
    auto* edit = new QLineEdit(latin("0"), parent);
    edit->setObjectName(latin(name));
    edit->setReadOnly(true);
    edit->setGeometry(place);
    return edit;
}

QSlider* makeSlider(QWidget* parent, const char* name, int minimum, int maximum, int position, const QRect& place)
{
    // The range is set before the value because a QSlider clamps its value to the current range, 0
    // to 99 by default.
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(latin(name));
    slider->setRange(minimum, maximum);
    slider->setValue(position);
    slider->setGeometry(place);
    return slider;
}

// A checkable menu item; items of one group exclude each other.
QAction* makeItem(QMenu* menu, const char* name, const char* caption, QActionGroup* group, bool checked)
{
    QAction* item = menu->addAction(latin(caption));
    item->setObjectName(latin(name));
    item->setCheckable(true);
    item->setChecked(checked);
    if (group)
        group->addAction(item);
    return item;
}

void attachMenu(QWidget* control, QMenu* menu)
{
    // Qt emits customContextMenuRequested only under this policy. The position arrives in the
    // control's own coordinates and is mapped to the screen for popup(). One menu can be attached
    // to several controls, and the connection ends with the menu, which is its context object.
    control->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(control, &QWidget::customContextMenuRequested, menu,
        [control, menu](const QPoint& at) { menu->popup(control->mapToGlobal(at)); });
}

// Joins the three words in upper-case hex, each at least two digits wide but never cut: 5, 0x1A2
// and 0 give "05  1A2  00". The cast to unsigned makes a negative word show its 32-bit pattern
// instead of a minus sign.
QString hexWords(const LONG (&words)[3])
{
    QStringList parts;
    for (LONG word : words)
        parts << QString::number(static_cast<uint32_t>(word), 16).toUpper().rightJustified(2, QLatin1Char('0'));
    return parts.join(QLatin1String("  "));
}

// Guards gChooser, which is shared by all instances of the page.
std::mutex gChooserMutex;
Page::SaveFileChooser gChooser;

// Asks the installed chooser, or the standard file dialog when none is installed. An empty result
// means that no file was chosen, and the caller stops there.
QString chooseSaveFile(QWidget* owner, const QString& proposed)
{
    // The chooser is copied under the lock and called after it is released. A chooser that called
    // setSaveFileChooser while the lock was held would wait for itself, since std::mutex is not
    // recursive.
    Page::SaveFileChooser chooser;
    {
        std::lock_guard lock(gChooserMutex);
        chooser = gChooser;
    }
    if (chooser)
        return chooser(owner, proposed);
    return QFileDialog::getSaveFileName(owner, QStringLiteral("Register dump"), proposed,
        QStringLiteral("Text files (*.txt);;All files (*)"));
}

// --- Layout --------------------------------------------------------------------------

constexpr int kPanelLeft = 130;
// 293 - 130 gives a width of 163, and the content is then 149 wide, which keeps it clear of the
// vertical scroll bar.
constexpr int kPanelWidth = 293 - kPanelLeft;
constexpr int kContentWidth = kPanelWidth - 14; // room for the scroll bar
// The variable controls start below the bit list, which ends at 76 + 64 = 140. The closed content
// is 142 high, so they come into reach only when showServicePanel makes the content taller.
constexpr int kMcuTop = 144;

} // namespace

// Installs a chooser for all pages and hands back the previous one, so a caller can put it back
// later. An empty chooser brings the standard file dialog back.
Page::SaveFileChooser Page::setSaveFileChooser(SaveFileChooser chooser)
{
    std::lock_guard lock(gChooserMutex);
    return std::exchange(gChooser, std::move(chooser));
}

// --- Form construction ----------------------------------------------------------------

Page::TCustomPropertyPageAdditional1()
    : ZelPropertyPage("CustomPropertyPageAdditional1", "Zel Additional Options", kClientSize,
        Interfaces::WithoutCameraControl)
{
    GetStateButton = makeButton(this, "GetStateButton", "Device State", QRect(2, 18, 76, 20));
    StateText = makeLabel(this, "StateText", "", QRect(80, 20, 48, 16));
    StateText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    GroupBox1 = new QGroupBox(this);
    GroupBox1->setObjectName(latin("GroupBox1"));
    GroupBox1->setGeometry(2, 39, 126, 56);
    SlaveModeCheckBox = makeCheckBox(GroupBox1, "SlaveModeCheckBox", "Slave", QRect(6, 3, 56, 17));
    SnapshotCheckBox = makeCheckBox(GroupBox1, "SnapshotCheckBox", "Snapshot", QRect(6, 20, 80, 17));
    FastModeCheckBox = makeCheckBox(GroupBox1, "FastModeCheckBox", "Fast Interpolation", QRect(6, 37, 118, 17));
    MirrorCheckBox = makeCheckBox(GroupBox1, "MirrorCheckBox", "Mirror", QRect(64, 3, 60, 17));

    Label1 = makeLabel(this, "Label1", "Noise compensation:", QRect(4, 96, 124, 14));
    noiseSlider = makeSlider(this, "noiseSlider", 0, 40, 0, QRect(2, 110, 88, 17));
    NoiseEdit = makeValueEdit(this, "NoiseEdit", QRect(92, 110, 36, 17));
    // The noise controls stay disabled until SetupForSensorModel meets model 10 or 14.
    for (QWidget* noise : { static_cast<QWidget*>(Label1), static_cast<QWidget*>(noiseSlider),
             static_cast<QWidget*>(NoiseEdit) })
        noise->setEnabled(false);

    // BLCSlider and JPEGPanel occupy the same strip at y = 127. Both start hidden, and
    // SetupForSensorModel shows one or the other because the models that use them do not overlap;
    // a model added to both groups would get two controls on top of each other.
    BLCSlider = new RadioGroup(this);
    BLCSlider->setObjectName(latin("BLCSlider"));
    BLCSlider->setTitle(latin("ABL Mode:"));
    BLCSlider->setFont(arialFont());
    BLCSlider->setColumns(4);
    BLCSlider->setItems({ latin("Off"), latin("- 1"), latin("- 2"), latin("- 3") });
    BLCSlider->setItemIndex(0);
    BLCSlider->setToolTip(latin("Auto Black Level Mode"));
    // Four choices side by side in the left column's width.
    BLCSlider->setStyleSheet(latin("QRadioButton { spacing: 1px; }"));
    BLCSlider->layout()->setContentsMargins(1, 0, 0, 0);
    BLCSlider->layout()->setSpacing(0);
    BLCSlider->setGeometry(0, 127, 130, 32);
    BLCSlider->setVisible(false);
    BLCSlider->setEnabled(false);

    JPEGPanel = new QFrame(this);
    JPEGPanel->setObjectName(latin("JPEGPanel"));
    JPEGPanel->setGeometry(2, 127, 126, 32);
    Label2 = makeLabel(JPEGPanel, "Label2", "JPEG Quality:", QRect(2, 0, 122, 14));
    JPEGSlider = makeSlider(JPEGPanel, "JPEGSlider", 16, 127, 20, QRect(0, 14, 88, 17));
    JPEGEdit = makeValueEdit(JPEGPanel, "JPEGEdit", QRect(90, 14, 36, 17));
    JPEGPanel->setVisible(false);

    // The service panel; it scrolls when model 14's variables join it.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(latin("I2CPanel"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setGeometry(kPanelLeft, 17, kPanelWidth, 142);
    // The content has no parent at first; setWidget gives it to the scroll area, which owns it
    // from then on. The area does not resize its widget by default, so the size set here, and
    // later in showServicePanel, decides whether there is anything to scroll.
    auto* content = new QWidget;
    content->setObjectName(latin("I2CPanelContent"));
    content->resize(kContentWidth, 142);
    scroll->setWidget(content);
    I2CPanel = scroll;
    I2CPanel->setVisible(false);

    constexpr int spinLeft = 52;
    constexpr int spinWidth = kContentWidth - spinLeft;
    StaticText2 = makeLabel(content, "StaticText2", "Addr I2C:", QRect(0, 0, 50, 17));
    I2CAddrSpinEdit = makeSpinEdit(content, "I2CAddrSpinEdit", 255, SpinEdit::vtHex, QRect(spinLeft, 0, spinWidth, 17));
    StaticText3 = makeLabel(content, "StaticText3", "Reg:", QRect(0, 18, 50, 17));
    I2CRegSpinEdit = makeSpinEdit(content, "I2CRegSpinEdit", 255, SpinEdit::vtHex, QRect(spinLeft, 18, spinWidth, 17));
    StaticText4 = makeLabel(content, "StaticText4", "Value:", QRect(0, 36, 50, 17));
    ValueSpinEdit = makeSpinEdit(content, "ValueSpinEdit", 255, SpinEdit::vtHex, QRect(spinLeft, 36, spinWidth, 17), 4);
    // The I2C pair and the Port D pair of buttons share these two places. Only one pair may be
    // visible at a time, which showServicePanel and setI2CFunction ensure by giving them opposite
    // visibility.
    const QRect getPlace(0, 55, kContentWidth / 2 - 1, 19), setPlace(kContentWidth / 2, 55, kContentWidth / 2, 19);
    GetI2CRegButton = makeButton(content, "GetI2CRegButton", "Get I2C Reg", getPlace);
    SetI2CRegButton = makeButton(content, "SetI2CRegButton", "Set I2C Reg", setPlace);
    GetPortDButton = makeButton(content, "GetPortDButton", "Get Port D", getPlace);
    SetPortDButton = makeButton(content, "SetPortDButton", "Set Port D", setPlace);
    QStringList bits;
    // The list runs from the highest bit to the lowest, with two-digit captions: "-15" first,
    // "-09" for bit 9 and "-00" last.
    for (int bit = 15; bit >= 0; --bit)
        bits << QStringLiteral("-%1").arg(bit, 2, 10, QLatin1Char('0'));
    BinCheck = makeBitList(content, "BinCheck", bits, 4, QRect(0, 76, kContentWidth, 64));

    LengthValueRadioGroup = new RadioGroup(content);
    LengthValueRadioGroup->setObjectName(latin("LengthValueRadioGroup"));
    LengthValueRadioGroup->setTitle(latin("Length Variable"));
    LengthValueRadioGroup->setFont(arialFont());
    LengthValueRadioGroup->setColumns(2);
    LengthValueRadioGroup->setItems({ latin("  8 bit"), latin("16 bit") });
    LengthValueRadioGroup->setItemIndex(0);
    LengthValueRadioGroup->layout()->setContentsMargins(2, 0, 2, 0);
    LengthValueRadioGroup->setGeometry(0, kMcuTop, kContentWidth, 32);
    StaticText9 = makeLabel(content, "StaticText9", "ID:", QRect(0, kMcuTop + 34, 20, 17));
    // The editor accepts up to 255 here, but mcuVariable takes no ID above 31, as the ID has five
    // bits in the variable's address.
    IDSpinEdit = makeSpinEdit(content, "IDSpinEdit", 255, SpinEdit::vtInteger, QRect(20, kMcuTop + 34, 40, 17));
    StaticText10 = makeLabel(content, "StaticText10", "Offset:", QRect(64, kMcuTop + 34, 34, 17));
    OffsSpinEdit = makeSpinEdit(content, "OffsSpinEdit", 255, SpinEdit::vtInteger,
        QRect(98, kMcuTop + 34, kContentWidth - 98, 17));
    StaticText11 = makeLabel(content, "StaticText11", "Value:", QRect(0, kMcuTop + 52, 34, 17));
    VarValueSpinEdit = makeSpinEdit(content, "VarValueSpinEdit", 255, SpinEdit::vtHex,
        QRect(36, kMcuTop + 52, kContentWidth - 36, 17), 4);
    GetVarButton = makeButton(content, "GetVarButton", "Get Variable", QRect(0, kMcuTop + 71, kContentWidth / 2 - 1, 19));
    SetVarButton = makeButton(content, "SetVarButton", "Set Variable",
        QRect(kContentWidth / 2, kMcuTop + 71, kContentWidth / 2, 19));
    // Each control is hidden by itself because showServicePanel later decides on each one
    // separately. The search stops at direct children: a radio button hidden explicitly inside
    // LengthValueRadioGroup would stay hidden when the group is shown again.
    for (QWidget* service : content->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        service->setVisible(false);

    // Pop-up menus.
    ControlFunctionPopupMenu = new QMenu(this);
    ControlFunctionPopupMenu->setObjectName(latin("ControlFunctionPopupMenu"));
    // The group makes the two functions exclusive. The checked state of I2CRegisterFunction is
    // what showServicePanel reads to choose between the I2C and the Port D controls.
    auto* function = new QActionGroup(ControlFunctionPopupMenu);
    PotrDFuncion = makeItem(ControlFunctionPopupMenu, "PotrDFuncion", "Port D Function", function, false);
    I2CRegisterFunction = makeItem(ControlFunctionPopupMenu, "I2CRegisterFunction", "I2C Register Function",
        function, true);
    N2 = ControlFunctionPopupMenu->addSeparator();
    N2->setObjectName(latin("N2"));
    GetRegtoLogfile = ControlFunctionPopupMenu->addAction(latin("Get Reg to Logfile"));
    GetRegtoLogfile->setObjectName(latin("GetRegtoLogfile"));
    N2->setVisible(false);
    GetRegtoLogfile->setVisible(false);
    for (QWidget* button : { GetI2CRegButton, SetI2CRegButton, GetPortDButton, SetPortDButton })
        attachMenu(button, ControlFunctionPopupMenu);

    auto menu = [this](const char* name) {
        auto* made = new QMenu(this);
        made->setObjectName(latin(name));
        return made;
    };
    RegPopupMenu = menu("RegPopupMenu");
    // The display type and the width are separate groups in one menu, so choosing one leaves the
    // other as it was. With a single group, picking "16 - bit" would uncheck "HEX".
    auto* regType = new QActionGroup(RegPopupMenu);
    MenuItem11 = makeItem(RegPopupMenu, "MenuItem11", "HEX", regType, true);
    MenuItem12 = makeItem(RegPopupMenu, "MenuItem12", "Integer", regType, false);
    RegPopupMenu->addSeparator();
    auto* regWidth = new QActionGroup(RegPopupMenu);
    MenuItem14 = makeItem(RegPopupMenu, "MenuItem14", " 8 - bit", regWidth, true);
    MenuItem15 = makeItem(RegPopupMenu, "MenuItem15", "16 - bit", regWidth, false);
    attachMenu(I2CRegSpinEdit, RegPopupMenu);

    ValueRegPopupMenu = menu("ValueRegPopupMenu");
    auto* valueType = new QActionGroup(ValueRegPopupMenu);
    MenuItem6 = makeItem(ValueRegPopupMenu, "MenuItem6", "HEX", valueType, true);
    MenuItem7 = makeItem(ValueRegPopupMenu, "MenuItem7", "Integer", valueType, false);
    ValueRegPopupMenu->addSeparator();
    auto* valueWidth = new QActionGroup(ValueRegPopupMenu);
    MenuItem9 = makeItem(ValueRegPopupMenu, "MenuItem9", " 8 - bit", valueWidth, true);
    MenuItem10 = makeItem(ValueRegPopupMenu, "MenuItem10", "16 - bit", valueWidth, false);
    attachMenu(ValueSpinEdit, ValueRegPopupMenu);

    ValueVarPopupMenu = menu("ValueVarPopupMenu");
    auto* varType = new QActionGroup(ValueVarPopupMenu);
    MenuItem1 = makeItem(ValueVarPopupMenu, "MenuItem1", "HEX", varType, true);
    MenuItem2 = makeItem(ValueVarPopupMenu, "MenuItem2", "Integer", varType, false);
    attachMenu(VarValueSpinEdit, ValueVarPopupMenu);

    OffsetVarPopupMenu = menu("OffsetVarPopupMenu");
    auto* offsetType = new QActionGroup(OffsetVarPopupMenu);
    OffsetSpinEditTypeHEX = makeItem(OffsetVarPopupMenu, "OffsetSpinEditTypeHEX", "HEX", offsetType, false);
    OffsetSpinEditTypeInteger = makeItem(OffsetVarPopupMenu, "OffsetSpinEditTypeInteger", "Integer", offsetType, true);
    for (QWidget* control : { static_cast<QWidget*>(I2CAddrSpinEdit), static_cast<QWidget*>(OffsSpinEdit),
             static_cast<QWidget*>(StaticText10) })
        attachMenu(control, OffsetVarPopupMenu);

    // What the page keeps from one use to the next.
    FormStorage1 = new zelcam::vcl::FormStorage(this, zelcam::vcl::librarySettingsFile(latin("ZelProxy")));
    FormStorage1->setStorePlacement(false);
    FormStorage1->setStoreActiveControl(false);
    // Each entry joins an object name given above to one of its properties, so renaming a control
    // means changing it here too. The value of ValueSpinEdit is not in the list, and WidthBits is
    // kept separately under "WRL".
    QStringList stored { latin("ValueSpinEdit.ValueType"), latin("ValueSpinEdit.MaxValue"),
        latin("I2CRegSpinEdit.ValueType"), latin("I2CRegSpinEdit.MaxValue"), latin("I2CRegSpinEdit.Value"),
        latin("I2CAddrSpinEdit.ValueType"), latin("I2CAddrSpinEdit.MaxValue"), latin("I2CAddrSpinEdit.Value") };
    for (const char* item : { "MenuItem1", "MenuItem2", "MenuItem6", "MenuItem7", "MenuItem9", "MenuItem10",
             "MenuItem11", "MenuItem12", "MenuItem14", "MenuItem15", "OffsetSpinEditTypeHEX",
             "OffsetSpinEditTypeInteger", "PotrDFuncion", "I2CRegisterFunction" })
        stored << latin(item) + latin(".Checked");
    FormStorage1->setStoredProps(stored);

    // Events.
    connect(GetStateButton, &QPushButton::clicked, this, [this] { GetStateButtonClick(); });
    bindCheckBox(SlaveModeCheckBox, [this] { SlaveModeCheckBoxClick(); }, true);
    bindCheckBox(SnapshotCheckBox, [this] { SnapshotCheckBoxClick(); }, true);
    bindCheckBox(FastModeCheckBox, [this] { FastModeCheckBoxClick(); }, true);
    bindCheckBox(MirrorCheckBox, [this] { MirrorCheckBoxClick(); }, true);
    bindTrackBar(noiseSlider, [this] { DeNoiseChange(); });
    // The handler is bound both to a click and through setOnEnter, so it can run without a new
    // choice having been made. It then sends the current index again.
    connect(BLCSlider, &RadioGroup::clicked, this, [this] { BLCSliderClick(); });
    zelcam::vcl::setOnEnter(BLCSlider, [this] { BLCSliderClick(); });
    bindTrackBar(JPEGSlider, [this] { JPEGSliderChange(); });
    connect(ValueSpinEdit, &SpinEdit::changed, this, [this] { ValueSpinEditChange(); });
    connect(BinCheck, &CheckListBox::clickCheck, this, [this] { BinCheckEnter(); });
    zelcam::vcl::setOnEnter(BinCheck, [this] { BinCheckEnter(); });
    // Binds a button to a member function, and also through setOnEnter when the last argument is
    // true. The Port D buttons pass false and act on a click alone.
    auto click = [this](QPushButton* button, void (Page::*handler)(), bool onEnterToo) {
        connect(button, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
        if (onEnterToo)
            zelcam::vcl::setOnEnter(button, [this, handler] { (this->*handler)(); });
    };
    click(GetI2CRegButton, &Page::GetI2CRegButtonClick, true);
    click(SetI2CRegButton, &Page::SetI2CRegButtonClick, true);
    click(GetPortDButton, &Page::GetPortDButtonClick, false);
    click(SetPortDButton, &Page::SetPortDButtonClick, false);
    click(GetVarButton, &Page::GetVarButtonClick, true);
    click(SetVarButton, &Page::SetVarButtonClick, true);
    connect(LengthValueRadioGroup, &RadioGroup::clicked, this, [this] { LengthValueRadioGroupClick(); });
    zelcam::vcl::setOnEnter(LengthValueRadioGroup, [this] { LengthValueRadioGroupClick(); });
    // QAction::triggered comes from the user's choice and not from setChecked, so restoring a
    // checked state does not run these handlers. That is why the limits and display types are
    // stored beside the check marks and showServicePanel reads the chosen function afresh.
    connect(I2CRegisterFunction, &QAction::triggered, this, [this] { I2CRegisterFunctionClick(); });
    connect(PotrDFuncion, &QAction::triggered, this, [this] { PotrDFuncionClick(); });
    connect(GetRegtoLogfile, &QAction::triggered, this, [this] { GetRegtoLogfileClick(); });
    connect(MenuItem14, &QAction::triggered, this, [this] { MenuItem14Click(); });
    connect(MenuItem15, &QAction::triggered, this, [this] { MenuItem15Click(); });
    connect(MenuItem9, &QAction::triggered, this, [this] { MenuItem9Click(); });
    connect(MenuItem10, &QAction::triggered, this, [this] { MenuItem10Click(); });
    // Pairs each HEX or Integer item with the editor it governs. These items change only how a
    // number is displayed; the limits and WidthBits stay as they are.
    const struct {
        QAction* item;
        SpinEdit* edit;
        SpinEdit::ValueType type;
    } displayTypes[] = {
        { MenuItem11, I2CRegSpinEdit, SpinEdit::vtHex }, { MenuItem12, I2CRegSpinEdit, SpinEdit::vtInteger },
        { MenuItem6, ValueSpinEdit, SpinEdit::vtHex }, { MenuItem7, ValueSpinEdit, SpinEdit::vtInteger },
        { MenuItem1, VarValueSpinEdit, SpinEdit::vtHex }, { MenuItem2, VarValueSpinEdit, SpinEdit::vtInteger },
        { OffsetSpinEditTypeHEX, OffsSpinEdit, SpinEdit::vtHex },
        { OffsetSpinEditTypeInteger, OffsSpinEdit, SpinEdit::vtInteger },
    };
    for (const auto& display : displayTypes) {
        // The lambda takes copies because the table is a local array that is gone once the
        // constructor returns. The editor is the context object, so the connection ends with it.
        SpinEdit* edit = display.edit;
        const SpinEdit::ValueType type = display.type;
        connect(display.item, &QAction::triggered, edit, [edit, type] { edit->setValueType(type); });
    }

    OnCreate = [this] { PropertyPageCreate(); };
    OnShow = [this] { PropertyPageShow(); };
    OnHide = [this] { PropertyPageHide(); };
}

// Saving works here because FormStorage1 and the controls are children of the page, and QObject
// deletes children only after this body has finished.
Page::~TCustomPropertyPageAdditional1() { FormStorage1->save(); }

// --- Form events -------------------------------------------------------------------------

void Page::PropertyPageCreate() { WidthBits = 0; }

void Page::PropertyPageShow()
{
    // A page shown in a frame that is not on the screen yet hears of no
    // show of its own.
    if (!FormStorage1->isRestored())
        FormStorage1->restore();
    // Only the two width bits mean anything; the file may have been edited.
    WidthBits = FormStorage1->readInteger(latin("WRL"), 0) & (kWideRegister | kWideValue);
    // Restored limits beyond a 16-bit register are no limits of ours.
    for (SpinEdit* edit : { ValueSpinEdit, I2CRegSpinEdit, I2CAddrSpinEdit }) {
        // The address field falls back to 255, since a device address is one byte here, and the
        // other two fall back to 65535. A stored maximum of 0 or 70000 is replaced, while 255 and
        // 65535 are kept.
        if (edit->maxValue() < 1 || edit->maxValue() > 65535)
            edit->setMaxValue(edit == I2CAddrSpinEdit ? 255 : 65535);
    }
    // The camera is bound first because the setup needs both the handle and SensorModel.
    // showServicePanel comes last, as it depends on the restored function item, the model and the
    // binding, and it runs without a camera too.
    if (BindCamera())
        SetupForSensorModel(SensorModel);
    showServicePanel();
}

// PropertyPageShow reads "WRL" again on each show, so the widths chosen in the menus have to be
// written here or the next show would return to the older ones.
void Page::PropertyPageHide() { FormStorage1->writeInteger(latin("WRL"), WidthBits); }

// --- Setup -----------------------------------------------------------------------------------

void Page::SetupForSensorModel(int model)
{
    // The blocks below are separate tests, not alternatives, so one model can pass several. Model
    // 10 gets the slave, snapshot, interpolation and ABL controls from the long list, then mirror
    // and noise from its own block.
    if (!isBound())
        return;
    // An option's value, element 1 of its reply; false when unread.
    auto option = [this](LONG subId, LONG& value) {
        // The option's number goes in as element 0 and the reply overwrites the same array. On
        // failure the output is left alone, so the control that was to be filled keeps what it
        // showed.
        LONG words[3] = { subId, 0, 0 };
        if (FAILED(GetCustomProperty(KsHandle, REQ_ADD, words)))
            return false;
        value = words[1];
        return true;
    };
    // The caller names the value that counts as checked, because the options differ: slave,
    // snapshot and mirror are on at 1, whereas FastModeCheckBox is checked when interpolation
    // reads 0.
    auto setWhen = [&](QCheckBox* box, LONG subId, LONG on) {
        LONG value = 0;
        if (option(subId, value))
            box->setChecked(value == on);
    };
    auto readInto = [&](QSlider* slider, LONG subId) {
        LONG value = 0;
        if (option(subId, value))
            slider->setValue(value);
    };
    if (model == 15) {
        FastModeCheckBox->setEnabled(true);
        setWhen(FastModeCheckBox, REQADD_INTERPOLATION, 0);
    }
    if (model == 14) {
        noiseSlider->setEnabled(true);
        NoiseEdit->setEnabled(true);
        Label1->setEnabled(true);
        readInto(noiseSlider, REQADD_NOISE);
        JPEGPanel->setVisible(true);
        readInto(JPEGSlider, REQADD_JPEGQUALITY);
    }
    if (isOneOf(model, { 21, 22, 23, 27 })) {
        setWhen(SlaveModeCheckBox, REQADD_SLAVEMODE, 1);
        setWhen(SnapshotCheckBox, REQADD_SNAPSHOT, 1);
        FastModeCheckBox->setEnabled(true);
        setWhen(FastModeCheckBox, REQADD_INTERPOLATION, 0);
        MirrorCheckBox->setEnabled(true);
        setWhen(MirrorCheckBox, REQADD_MIRROR, 1);
        // These models reuse the JPEG slider and its label for the black level. The lower end
        // moves from 16 to 0 so that low levels can be reached.
        JPEGSlider->setMinimum(0);
        Label2->setText(latin("Black Level"));
        JPEGPanel->setVisible(true);
        LONG level = 0;
        if (ProcAmpGet(kBlackLevel, level)) {
            // The maximum is raised before the value is set, or a position above 127 would be
            // clamped to the old range.
            JPEGSlider->setMaximum(255);
            // Models 21, 22 and 23 keep the level in steps of 16, the inverse of what
            // JPEGSliderChange sends. A level of 320 shows as 20, and 100 shows as 6, which would
            // go back as 96. Model 27 uses the level unscaled.
            JPEGSlider->setValue(model == 27 ? level : level / 16);
        }
    }
    if (isOneOf(model, { 3, 4, 5, 6, 8, 9, 10, 11, 12, 18 })) {
        SlaveModeCheckBox->setEnabled(true);
        setWhen(SlaveModeCheckBox, REQADD_SLAVEMODE, 1);
        SnapshotCheckBox->setEnabled(true);
        setWhen(SnapshotCheckBox, REQADD_SNAPSHOT, 1);
        FastModeCheckBox->setEnabled(true);
        setWhen(FastModeCheckBox, REQADD_INTERPOLATION, 0);
        BLCSlider->setVisible(true);
        BLCSlider->setEnabled(true);
        LONG mode = 0;
        // The mode is used directly as an item index, just as BLCSliderClick sends the index back:
        // 0 is "Off" and 2 is "- 2".
        if (ProcAmpGet(kBlackLevel, mode))
            BLCSlider->setItemIndex(mode);
    }
    if (model == 24) {
        MirrorCheckBox->setEnabled(true);
        setWhen(MirrorCheckBox, REQADD_MIRROR, 1);
    }
    if (model == 10) {
        MirrorCheckBox->setEnabled(true);
        setWhen(MirrorCheckBox, REQADD_MIRROR, 1);
        noiseSlider->setEnabled(true);
        NoiseEdit->setEnabled(true);
        Label1->setEnabled(true);
        readInto(noiseSlider, REQADD_NOISE);
    }
}

// The service panel, as the user's switches open it. The read-write
// value opens all of it; the write-only value opens nothing here (its
// controls lie inside the panel).
void Page::showServicePanel()
{
    const uint32_t access = ServiceSwitch("I2C Visible");
    // Anything other than the full-access value counts as closed, so every control below is hidden
    // in that case.
    const bool full = access == kServiceFullAccess;
    I2CPanel->setVisible(full);
    const bool i2c = I2CRegisterFunction->isChecked();
    for (QWidget* control : { static_cast<QWidget*>(StaticText2), static_cast<QWidget*>(I2CAddrSpinEdit),
             static_cast<QWidget*>(StaticText3), static_cast<QWidget*>(I2CRegSpinEdit) })
        control->setVisible(full && i2c);
    StaticText4->setVisible(full);
    ValueSpinEdit->setVisible(full);
    GetI2CRegButton->setVisible(full && i2c);
    SetI2CRegButton->setVisible(full && i2c);
    GetPortDButton->setVisible(full && !i2c);
    SetPortDButton->setVisible(full && !i2c);
    BinCheck->setVisible(full);
    // The variable controls need an open panel, model 14 and a bound camera together, since
    // mcuVariable can do nothing without a handle.
    const bool variables = full && SensorModel == 14 && isBound();
    for (QWidget* control : { static_cast<QWidget*>(GetVarButton), static_cast<QWidget*>(SetVarButton),
             static_cast<QWidget*>(StaticText9), static_cast<QWidget*>(StaticText10),
             static_cast<QWidget*>(StaticText11), static_cast<QWidget*>(IDSpinEdit),
             static_cast<QWidget*>(OffsSpinEdit), static_cast<QWidget*>(VarValueSpinEdit),
             static_cast<QWidget*>(LengthValueRadioGroup) })
        control->setVisible(variables);
    // With the variables the content is 144 + 92 = 236 high, more than the 142 of the scroll area,
    // so it scrolls. Without them it fits exactly.
    static_cast<QScrollArea*>(I2CPanel)->widget()->resize(kContentWidth, variables ? kMcuTop + 92 : 142);

    // The log item has its own switch. It is enabled only for the I2C function, because the dump
    // reads I2C registers and takes its start from fields that the Port D function hides.
    const bool log = ServiceSwitch("Log Visible") == kServiceFullAccess;
    N2->setVisible(log);
    GetRegtoLogfile->setVisible(log);
    GetRegtoLogfile->setEnabled(i2c);
}

// --- Component events ----------------------------------------------------------------------

void Page::GetStateButtonClick()
{
    LONG words[3] = { 0, 0, 0 };
    // The text changes only on success; after a failed request the last state stays on display.
    if (SUCCEEDED(GetCustomProperty(KsHandle, REQ_DEVICE_STATE, words)))
        StateText->setText(hexWords(words));
}

void Page::SlaveModeCheckBoxClick()
{
    SetCustomProperty(KsHandle, REQ_ADD, { REQADD_SLAVEMODE, SlaveModeCheckBox->isChecked() ? 1 : 0, 0 });
}

void Page::SnapshotCheckBoxClick()
{
    SetCustomProperty(KsHandle, REQ_ADD, { REQADD_SNAPSHOT, SnapshotCheckBox->isChecked() ? 1 : 0, 0 });
}

// The flag is inverted: checking the box sends 0 and unchecking it sends 1. SetupForSensorModel
// reads it back the same way round, and the two must stay in step.
void Page::FastModeCheckBoxClick()
{
    SetCustomProperty(KsHandle, REQ_ADD, { REQADD_INTERPOLATION, FastModeCheckBox->isChecked() ? 0 : 1, 0 });
}

void Page::MirrorCheckBoxClick()
{
    SetCustomProperty(KsHandle, REQ_ADD, { REQADD_MIRROR, MirrorCheckBox->isChecked() ? 1 : 0, 0 });
}

void Page::DeNoiseChange()
{
    NoiseEdit->setText(QString::number(noiseSlider->value()));
    SetCustomProperty(KsHandle, REQ_ADD, { REQADD_NOISE, noiseSlider->value(), 0 });
}

void Page::BLCSliderClick() { ProcAmpSet(kBlackLevel, BLCSlider->itemIndex(), kFlagsAuto); }

// The one slider serves several settings, chosen by the model, and the edit beside it shows the
// position rather than the value sent. On models 21, 22 and 23 position 20 sends 320. Position 255
// on model 21 reads "Auto" and sends 255 * 16 = 4080.
void Page::JPEGSliderChange()
{
    const int position = JPEGSlider->value();
    if (isOneOf(SensorModel, { 21, 22, 23 })) {
        JPEGEdit->setText(SensorModel == 21 && position == 255 ? latin("Auto") : QString::number(position));
        ProcAmpSet(kBlackLevel, position * 16, kFlagsAuto);
    } else if (SensorModel == 27) {
        JPEGEdit->setText(QString::number(position));
        ProcAmpSet(kBlackLevel, position, kFlagsAuto);
    } else {
        JPEGEdit->setText(QString::number(position));
        SetCustomProperty(KsHandle, REQ_ADD, { REQADD_JPEGQUALITY, position, 0 });
    }
}

// Swaps the I2C controls with the Port D buttons without asking for the access value again. The
// menu that leads here opens from the panel's own buttons, which are hidden unless access is full.
void Page::setI2CFunction(bool i2c)
{
    for (QWidget* control : { static_cast<QWidget*>(StaticText2), static_cast<QWidget*>(I2CAddrSpinEdit),
             static_cast<QWidget*>(StaticText3), static_cast<QWidget*>(I2CRegSpinEdit),
             static_cast<QWidget*>(GetI2CRegButton), static_cast<QWidget*>(SetI2CRegButton) })
        control->setVisible(i2c);
    GetPortDButton->setVisible(!i2c);
    SetPortDButton->setVisible(!i2c);
    GetRegtoLogfile->setEnabled(i2c);
}

void Page::I2CRegisterFunctionClick()
{
    // The current limit has to be saved before it is lowered, or PotrDFuncionClick would bring
    // back 255 instead of the earlier one. A limit of 65535 under Port D thus returns when the
    // user switches back.
    RememberedMaximum = static_cast<LONG>(std::lround(ValueSpinEdit->maxValue()));
    ValueSpinEdit->setMaxValue(255);
    setI2CFunction(true);
}

void Page::PotrDFuncionClick()
{
    ValueSpinEdit->setMaxValue(RememberedMaximum);
    setI2CFunction(false);
}

void Page::ValueSpinEditChange() { showBits(BinCheck, static_cast<uint32_t>(std::lround(ValueSpinEdit->value()))); }

void Page::BinCheckEnter()
{
    // With a maximum of 255 and the value at 1, checking bit 8 asks for 257. The field stops at
    // 255, and the list then shows bits 0 to 7.
    ValueSpinEdit->setValue(checkedBits(BinCheck));
    // A value the field cannot hold was clamped: the bits show what it holds.
    ValueSpinEditChange();
}

bool Page::fieldValue(const SpinEdit* field, const char* name, LONG maximum, LONG& value)
{
    return ServiceFieldValue(this, field, name, maximum, value);
}

// Collects the three words of a register request and returns false as soon as one field is
// refused. The outputs may be partly filled by then, so callers must not use them after false.
bool Page::registerFields(LONG& target, LONG& reg, LONG& value)
{
    LONG address = 0;
    // The limits follow WidthBits and not the editors' own maximum, so the number sent agrees with
    // the width flags that go with it.
    if (!fieldValue(I2CAddrSpinEdit, "Addr I2C", 255, address)
        || !fieldValue(I2CRegSpinEdit, "Reg", (WidthBits & kWideRegister) ? 65535 : 255, reg)
        || !fieldValue(ValueSpinEdit, "Value", (WidthBits & kWideValue) ? 65535 : 255, value))
        return false;
    // The address fills the low byte and the width flags are added to it. GetI2CRegButtonClick
    // masks the reply with 0xFF to get the bare address back.
    target = address | WidthBits;
    return true;
}

void Page::reportProblem(const QString& text)
{
    zelcam::vcl::showMessage(this, { latin("Zel Additional Options"), text, zelcam::vcl::MessageIcon::Warning });
}

void Page::GetI2CRegButtonClick()
{
    // The fields are written straight into the request array, which then receives the reply. The
    // fields on screen change only after success.
    LONG words[3] = { 0, 0, 0 };
    if (!isBound() || !registerFields(words[0], words[1], words[2]))
        return;
    const HRESULT hr = GetCustomProperty(KsHandle, REQ_I2C_REG, words);
    if (FAILED(hr)) {
        reportProblem(QStringLiteral("Register 0x%1 could not be read (0x%2).")
                          .arg(QString::number(words[1], 16).toUpper())
                          .arg(QString::number(static_cast<uint32_t>(hr), 16).toUpper()));
        return;
    }
    I2CAddrSpinEdit->setValue(words[0] & 0xFF);
    I2CRegSpinEdit->setValue(words[1]);
    ValueSpinEdit->setValue(words[2]);
}

void Page::SetI2CRegButtonClick()
{
    LONG target = 0, reg = 0, value = 0;
    if (!isBound() || !registerFields(target, reg, value))
        return;
    SetCustomProperty(KsHandle, REQ_I2C_REG, { target, reg, value });
}

// Element 1 of the device state is taken as the port's value. GetStateButtonClick shows this same
// reply in full, and mcuVariable takes the sensor's address from element 0 of it.
void Page::GetPortDButtonClick()
{
    LONG words[3] = { 0, 0, 0 };
    if (isBound() && SUCCEEDED(GetCustomProperty(KsHandle, REQ_DEVICE_STATE, words)))
        ValueSpinEdit->setValue(words[1]);
}

void Page::SetPortDButtonClick()
{
    LONG value = 0;
    // Port D takes two bytes: the control byte and the output byte.
    if (!isBound() || !fieldValue(ValueSpinEdit, "Value", 65535, value))
        return;
    // The upper byte goes first: 0x1234 is sent as 0x12 and 0x34. The limit is 65535 whatever
    // width is chosen for register values, because both bytes are needed.
    SetCustomProperty(KsHandle, REQ_PORT_D, { (value >> 8) & 0xFF, value & 0xFF, 0 });
}

void Page::GetVarButtonClick() { mcuVariable(false); }

void Page::SetVarButtonClick() { mcuVariable(true); }

// The MCU's variables through its page of registers: the page register
// 0xF0 on page 1, the address in 0xC6, the value in 0xC8; the page is put
// back afterwards.
void Page::mcuVariable(bool write)
{
    if (!isBound())
        return;
    LONG id = 0, offset = 0, value = 0;
    // The editor's maximum doubles as the record of the chosen length; LengthValueRadioGroupClick
    // keeps it at 255 or 65535. A different limit there would turn 8-bit access into 16-bit
    // access.
    const bool eightBit = VarValueSpinEdit->maxValue() == 255;
    // The variable's address holds the driver in 5 bits and the offset in 8.
    if (!fieldValue(IDSpinEdit, "ID", 31, id) || !fieldValue(OffsSpinEdit, "Offset", 255, offset))
        return;
    if (write && !fieldValue(VarValueSpinEdit, "Value", eightBit ? 255 : 65535, value))
        return;
    LONG state[3] = { 0, 0, 0 };
    if (FAILED(GetCustomProperty(KsHandle, REQ_DEVICE_STATE, state)))
        return;
    // Keeps only the device address from a reply and asks for 16-bit values, which the variable
    // addresses written to 0xC6 need. The register numbers used here fit in one byte, so
    // kWideRegister is not added.
    auto targetOf = [](LONG address) { return (address & 0xFF) | kWideValue; };
    LONG target = targetOf(state[0]);
    LONG words[3] = { target, 0xF0, 0 };
    // The page is read before anything is written. If that fails, the method can leave at once, as
    // there is nothing to put back yet.
    if (FAILED(GetCustomProperty(KsHandle, REQ_I2C_REG, words))) {
        reportProblem(latin("The sensor's page register could not be read."));
        return;
    }
    const LONG savedPage = words[2];
    target = targetOf(words[0]);
    // Page 1 must be selected before 0xC6 and 0xC8 are used, and the address must be in 0xC6
    // before 0xC8 is read or written, since the value register refers to the variable addressed
    // last.
    SetCustomProperty(KsHandle, REQ_I2C_REG, { target, 0xF0, 1 });
    // ID 3 and offset 10 give 0x300 + 0x0A = 0x30A, so the address is 0xA30A for 8 bits and 0x230A
    // for 16. The largest sum, 31 and 255, is 0x1FFF, so it never carries into the bits that
    // select the length.
    const LONG address = (id << 8) + offset + (eightBit ? 0xA000 : 0x2000);
    SetCustomProperty(KsHandle, REQ_I2C_REG, { target, 0xC6, address });
    if (write) {
        SetCustomProperty(KsHandle, REQ_I2C_REG, { target, 0xC8, value });
        VarValueSpinEdit->setValue(value);
    } else {
        LONG read[3] = { target, 0xC8, 0 };
        if (SUCCEEDED(GetCustomProperty(KsHandle, REQ_I2C_REG, read))) {
            VarValueSpinEdit->setValue(read[2]);
            target = targetOf(read[0]);
        } else {
            // A failed read is reported but does not return, so the line that restores the page
            // still runs.
            reportProblem(latin("The variable could not be read."));
        }
    }
    SetCustomProperty(KsHandle, REQ_I2C_REG, { target, 0xF0, savedPage });
}

// Besides limiting the entry, this sets the access length that mcuVariable uses for both reading
// and writing.
void Page::LengthValueRadioGroupClick()
{
    VarValueSpinEdit->setMaxValue(LengthValueRadioGroup->itemIndex() == 0 ? 255 : 65535);
}

// Switching back to 8-bit registers clears bits 12 to 15 of WidthBits and leaves the lower bits
// alone, so the value width chosen in the other menu survives. The flag and the editor's limit
// have to change together, because registerFields checks against the flag.
void Page::MenuItem14Click()
{
    WidthBits &= 0x0FFF;
    I2CRegSpinEdit->setMaxValue(255);
}

void Page::MenuItem15Click()
{
    WidthBits |= kWideRegister;
    I2CRegSpinEdit->setMaxValue(65535);
}

void Page::MenuItem9Click()
{
    // Only bits 8 to 11 are cleared here, which keeps the register width as it was.
    WidthBits &= 0xF0FF;
    ValueSpinEdit->setMaxValue(255);
}

void Page::MenuItem10Click()
{
    WidthBits |= kWideValue;
    ValueSpinEdit->setMaxValue(65535);
}

// Dumps a run of registers to a text file, starting at the Reg field. The Value field serves as
// the number of registers here, so it may go up to 65535 even when register values are 8 bits
// wide.
void Page::GetRegtoLogfileClick()
{
    if (!isBound())
        return;
    LONG address = 0, reg = 0, count = 0;
    if (!fieldValue(I2CAddrSpinEdit, "Addr I2C", 255, address)
        || !fieldValue(I2CRegSpinEdit, "Reg", (WidthBits & kWideRegister) ? 65535 : 255, reg)
        || !fieldValue(ValueSpinEdit, "Value (number of registers)", 65535, count))
        return;
    const QString file = chooseSaveFile(this, QDir::current().filePath(latin(kLogFileName)));
    if (file.isEmpty())
        return;
    // Whether the file can be written at all, before the camera is asked.
    const QFileInfo info(file);
    // The test is made on the folder, so a file that does not exist yet passes. A path that names
    // a folder itself is refused.
    if (info.isDir() || ::access(QFile::encodeName(info.absolutePath()).constData(), W_OK) != 0) {
        reportProblem(QStringLiteral("\"%1\" cannot be written.").arg(QDir::toNativeSeparators(file)));
        return;
    }
    // One request a register: a long dump shows how far it has come and
    // can be stopped, keeping the registers read so far.
    const LONG step = (WidthBits & kWideValue) ? 2 : 1;
    const LONG last = (WidthBits & kWideRegister) ? 0xFFFF : 0xFF;
    // The count is cut at the end of the register range. From 0xFA with 8-bit registers, a request
    // for 10 leaves 6 in steps of 1, or 3 in steps of 2 (0xFA, 0xFC and 0xFE). A count of 0 gives
    // 0.
    const LONG total = std::clamp<LONG>(std::min<LONG>(count, (last - reg) / step + 1), 0, count);
    QProgressDialog progress(QStringLiteral("Reading %1 registers into \"%2\"...")
                                 .arg(total)
                                 .arg(QDir::toNativeSeparators(file)),
        QStringLiteral("Cancel"), 0, static_cast<int>(total), this);
    progress.setObjectName(latin("DumpProgress"));
    progress.setWindowTitle(latin("Get Reg to Logfile"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(dumpProgressDelayMs_);
    // By default the dialog resets and hides itself on reaching its maximum. With both switched
    // off it stays until close() below, however the dump ends.
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    progress.setValue(0);
    const RegisterDump dump = DumpRegisters(
        [this](LONG (&words)[3]) { return GetCustomProperty(KsHandle, REQ_I2C_REG, words); }, address | WidthBits,
        reg, count, [&progress](LONG done) {
            // For a window-modal dialog setValue also processes pending events, which lets a click
            // on Cancel arrive while the loop is running. Returning false asks the dump to stop.
            progress.setValue(static_cast<int>(done));
            return !progress.wasCanceled();
        });
    progress.close();
    std::string error;
    // The text is written in one go after reading has ended, whether the dump was complete,
    // cancelled or stopped by a failed register, so the file is not touched while the camera is
    // being read.
    if (!zelcam::replaceFileContents(QFile::encodeName(file).toStdString(), dump.text, error)) {
        reportProblem(QStringLiteral("The register dump could not be written to \"%1\": %2")
                          .arg(QDir::toNativeSeparators(file), QString::fromStdString(error)));
        return;
    }
    // A negative number means that no register failed; 0 is a real register, hence the comparison.
    // The message comes after the write, when the registers read before the failure are already in
    // the file.
    if (dump.failedRegister >= 0)
        reportProblem(QStringLiteral("Register 0x%1 could not be read; the dump ends before it.")
                          .arg(QString::number(dump.failedRegister, 16).toUpper()));
}
