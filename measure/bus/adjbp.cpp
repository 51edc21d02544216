/*
 * Edits the power block's settings live: moving a level bar writes the shared state and sends the
 * level over the bus, while typing an address only changes a stored number. FormShow fills the
 * widgets from the state each time the window is shown, and the bars it moves go through the same
 * handlers as a user's move. The search is a timer loop that steps the stored address until a
 * command succeeds. The constructor takes over the bus's error handler and the global pointer, and
 * FormDestroy, run from the destructor, releases both.
 */
#include "measure/bus/adjbp.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "measure/bus/langtext.h"
#include "measure/bus/powerlevels.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/numberedit.h"

namespace zelcam::measure {

TAdjBPForm* AdjBPForm = nullptr;

namespace {

vcl::NumberEdit* addressEdit(QWidget* parent, const char* name)
{
    auto* edit = new vcl::NumberEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMaxLength(3);
    // Three digits alone would admit 999; the limit of 255 matches the highest address Timer1Timer
    // tries before it wraps.
    edit->setMaximum(255);
    edit->setDefaultText(QStringLiteral("0"));
    return edit;
}

QScrollBar* levelBar(QWidget* parent, const char* name)
{
    auto* bar = new QScrollBar(Qt::Horizontal, parent);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setRange(0, kMaxPowerLevel);
    bar->setPageStep(10);
    return bar;
}

QLabel* label(QWidget* parent, const char* name, const QString& text = {})
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

QString millivolts(int32_t value) { return QString::number(value) + QStringLiteral(" mv"); }

} // namespace

TAdjBPForm::TAdjBPForm(MeasureState& state, SerialBus& bus, QAction* menuItem)
    : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint), state_(state), bus_(bus), menuItem_(menuItem)
{
    setObjectName(QStringLiteral("AdjBPForm"));
    // The window has no parent and is deleted on closing, so it must be created with new; state
    // and bus are held by reference and must outlive it.
    setAttribute(Qt::WA_DeleteOnClose);

    Adr555GB = new QGroupBox(this);
    Adr555GB->setObjectName(QStringLiteral("Adr555GB"));
    Adr555Edit = addressEdit(Adr555GB, "Adr555Edit");
    NewVBSAdrEdit = addressEdit(Adr555GB, "NewVBSAdrEdit");
    SearchBtn = new QToolButton(Adr555GB);
    SearchBtn->setObjectName(QStringLiteral("SearchBtn"));
    SearchBtn->setCheckable(true); // stays down until released
    SetupAdrBtn = new QPushButton(Adr555GB);
    SetupAdrBtn->setObjectName(QStringLiteral("SetupAdrBtn"));
    Label15 = label(Adr555GB, "Label15");
    auto* addressGrid = new QGridLayout(Adr555GB);
    addressGrid->addWidget(Adr555Edit, 0, 0);
    addressGrid->addWidget(SearchBtn, 0, 1);
    addressGrid->addWidget(Label15, 1, 0, 1, 2);
    addressGrid->addWidget(NewVBSAdrEdit, 2, 0);
    addressGrid->addWidget(SetupAdrBtn, 2, 1);

    ControlGB = new QGroupBox(this);
    ControlGB->setObjectName(QStringLiteral("ControlGB"));
    Label1 = label(ControlGB, "Label1");
    SuppSB = levelBar(ControlGB, "SuppSB");
    SuppL = label(ControlGB, "SuppL");
    Label2 = label(ControlGB, "Label2");
    LightSB = levelBar(ControlGB, "LightSB");
    LightL = label(ControlGB, "LightL");
    ErrLabel = label(ControlGB, "ErrLabel");
    ErrLabel->setAlignment(Qt::AlignCenter);
    auto* controlGrid = new QGridLayout(ControlGB);
    controlGrid->addWidget(Label1, 0, 0);
    controlGrid->addWidget(SuppL, 0, 1, Qt::AlignRight);
    controlGrid->addWidget(SuppSB, 1, 0, 1, 2);
    controlGrid->addWidget(Label2, 2, 0);
    controlGrid->addWidget(LightL, 2, 1, Qt::AlignRight);
    controlGrid->addWidget(LightSB, 3, 0, 1, 2);
    controlGrid->addWidget(ErrLabel, 4, 0, 1, 2);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Adr555GB);
    layout->addWidget(ControlGB);
    resize(360, 260);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // One millisecond only sets the shortest gap between tries. The bus call runs inside the tick,
    // so a slow answer stretches the pace.
    Timer1->setInterval(1);

    // The handlers are connected after the bars have their range and starting value 0, so building
    // the window sends nothing to the block; the first sending can come from FormShow.
    connect(Adr555Edit, &vcl::NumberEdit::changed, this, &TAdjBPForm::Adr555EditChange);
    connect(NewVBSAdrEdit, &vcl::NumberEdit::changed, this, &TAdjBPForm::NewVBSAdrEditChange);
    connect(SearchBtn, &QToolButton::clicked, this, &TAdjBPForm::SearchBtnClick);
    connect(SetupAdrBtn, &QPushButton::clicked, this, &TAdjBPForm::SetupAdrBtnClick);
    connect(Timer1, &QTimer::timeout, this, &TAdjBPForm::Timer1Timer);
    connect(SuppSB, &QScrollBar::valueChanged, this, &TAdjBPForm::SuppSBChange);
    connect(LightSB, &QScrollBar::valueChanged, this, &TAdjBPForm::LightSBChange);

    // The handler captures this window and writes to its label, so it must be removed before the
    // label is destroyed; FormDestroy does that.
    bus_.setBusErrorHandler([this](const std::string& text) { ErrLabel->setText(QString::fromStdString(text)); });
    AdjBPForm = this;
}

TAdjBPForm::~TAdjBPForm() { FormDestroy(); }

void TAdjBPForm::showEvent(QShowEvent* event)
{
    // Centred on the first showing only, so a window hidden and shown again keeps the place the
    // user gave it.
    if (!placed_) {
        placed_ = true;
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }
    QWidget::showEvent(event);
    FormShow();
}

void TAdjBPForm::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    FormHide();
}

void TAdjBPForm::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept(); // and the window frees itself
}

void TAdjBPForm::FormShow()
{
    setWindowTitle(LangText(state_, 279));
    Adr555GB->setTitle(LangText(state_, 280));
    SearchBtn->setText(LangText(state_, 281));
    Label15->setText(LangText(state_, 282));
    SetupAdrBtn->setText(LangText(state_, 283));
    ControlGB->setTitle(LangText(state_, 284));
    Label1->setText(LangText(state_, 285));
    Label2->setText(LangText(state_, 286));
    SerialBusState& bus = state_.Bus;
    Adr555Edit->setText(QString::number(bus.PowerBlockAddress));
    NewAddress = 0;
    NewVBSAdrEdit->setText(QStringLiteral("0"));
    // Each bar that moves sends its level, as a move by the user does.
    const int32_t supply = bus.SupplyLevel;
    // Both levels are read before either bar moves, because setValue can run a change handler that
    // writes the state. A bar already at its level emits no valueChanged, for example at level 0
    // on the first showing, so the labels are also set here directly.
    const int32_t light = bus.LightLevel;
    SuppSB->setValue(supply);
    SuppL->setText(millivolts(SupplyMillivolts(supply)));
    LightSB->setValue(light);
    LightL->setText(millivolts(LightMillivolts(light)));
}

void TAdjBPForm::FormHide() { Timer1->stop(); }

void TAdjBPForm::FormClose() { Timer1->stop(); }

// Runs from the destructor body, while the child widgets still exist. The menu item is held by a
// QPointer, which turns null if the action was deleted first, and the global is cleared only if it
// still names this window.
void TAdjBPForm::FormDestroy()
{
    bus_.setBusErrorHandler({});
    if (menuItem_)
        menuItem_->setEnabled(true);
    if (AdjBPForm == this)
        AdjBPForm = nullptr;
}

void TAdjBPForm::Adr555EditChange() { state_.Bus.PowerBlockAddress = static_cast<int32_t>(Adr555Edit->value()); }

void TAdjBPForm::NewVBSAdrEditChange() { NewAddress = static_cast<int32_t>(NewVBSAdrEdit->value()); }

// Stores the level before sending it, so the state keeps the bar's position even when the command
// fails. The result is not used here; a failure reaches the user through the bus's error handler.
void TAdjBPForm::SuppSBChange()
{
    state_.Bus.SupplyLevel = SuppSB->value();
    SuppL->setText(millivolts(SupplyMillivolts(state_.Bus.SupplyLevel)));
    bus_.SetPowerChannel(static_cast<int32_t>(PowerChannel::Supply), state_.Bus.SupplyLevel);
}

void TAdjBPForm::LightSBChange()
{
    state_.Bus.LightLevel = LightSB->value();
    LightL->setText(millivolts(LightMillivolts(state_.Bus.LightLevel)));
    bus_.SetPowerChannel(static_cast<int32_t>(PowerChannel::Light), state_.Bus.LightLevel);
}

void TAdjBPForm::SetupAdrBtnClick()
{
    // The command goes out while the state still holds the old address, and the new one is adopted
    // only on success. With the block at 5 and 9 typed, a failure leaves 5 in use.
    if (bus_.SetPowerChannel(static_cast<int32_t>(PowerChannel::SetAddress), NewAddress) >= 0) {
        state_.Bus.PowerBlockAddress = NewAddress;
        Adr555Edit->setText(QString::number(NewAddress));
    }
}

void TAdjBPForm::SearchBtnClick()
{
    // The button is checkable and clicked arrives after its state has flipped, so isChecked tells
    // whether this click pressed or released it.
    if (SearchBtn->isChecked())
        Timer1->start();
    else
        Timer1->stop();
}

void TAdjBPForm::Timer1Timer()
{
    int32_t& address = state_.Bus.PowerBlockAddress;
    // The step comes before the try, so a search from 5 starts at 6, and 255 is followed by 0.
    // With no answer it goes round again until the button is released or the window is hidden or
    // closed.
    address = address >= 255 ? 0 : address + 1;
    Adr555Edit->setText(QString::number(address));
    if (bus_.SetPowerChannel(static_cast<int32_t>(PowerChannel::Search), 0) >= 0) {
        // Found: the address stays where the block answered.
        SearchBtn->setChecked(false);
        // setChecked does not emit clicked, so SearchBtnClick does not run and the timer has to be
        // stopped here.
        Timer1->stop();
    } else {
        vcl::beep();
    }
}

} // namespace zelcam::measure
