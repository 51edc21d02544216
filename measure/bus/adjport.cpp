/*
 * Switches the serial bus between ports and rates while the program runs. A radio button that
 * becomes checked, by the user or by FormShow, writes its 1-based number into the shared state,
 * and reopen then closes the port and opens it with the state's values. FormShow saves the port
 * and rate it finds before touching the buttons, and Cancel puts those back. A timer polls the
 * open flag for the label from showing until closing.
 */
#include "measure/bus/adjport.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "measure/bus/langtext.h"
#include "platform/vcl/colors.h"

namespace zelcam::measure {

TAdjPortDlg* AdjPortDlg = nullptr;

namespace {

// The captions name each port's UART base.
QString portCaption(size_t index)
{
    // The base is written in upper-case hexadecimal: 1016 would appear as 3F8h.
    return QStringLiteral("%1 - %2h").arg(QString::fromLatin1(kPortTable[index].Name),
        QString::number(kPortTable[index].IoBase, 16).toUpper());
}

} // namespace

TAdjPortDlg::TAdjPortDlg(MeasureState& state, SerialBus& bus, QAction* menuItem)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint), state_(state), bus_(bus), menuItem_(menuItem)
{
    setObjectName(QStringLiteral("AdjPortDlg"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);

    GroupBox1 = new QGroupBox(this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto* ports = new QGridLayout(GroupBox1);
    for (size_t i = 0; i < R.size(); ++i) {
        R[i] = new QRadioButton(portCaption(i), GroupBox1);
        R[i]->setObjectName(QStringLiteral("R%1").arg(i + 1));
        // Fills four rows downwards, then the next column: index 5 lands in row 1, column 1.
        ports->addWidget(R[i], static_cast<int>(i % 4), static_cast<int>(i / 4));
        // Checking a button, by a click or from code, is its click.
        connect(R[i], &QRadioButton::toggled, this, [this](bool on) {
            // A new choice toggles two buttons, the old one off and the new one on; without this
            // test the port would be reopened twice.
            if (on)
                RClick();
        });
    }
    // Radio buttons exclude each other within one parent, so a separate group box keeps the rate
    // choice independent of the port choice.
    GroupBox2 = new QGroupBox(this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    auto* rates = new QVBoxLayout(GroupBox2);
    for (size_t i = 0; i < B.size(); ++i) {
        B[i] = new QRadioButton(QString::number(kPortRates[i]), GroupBox2);
        B[i]->setObjectName(QStringLiteral("B%1").arg(i + 1));
        rates->addWidget(B[i]);
        connect(B[i], &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                BClick();
        });
    }
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));

    auto* groups = new QHBoxLayout;
    groups->addWidget(GroupBox1);
    groups->addWidget(GroupBox2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Label1, 1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(groups);
    layout->addLayout(buttons);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(100);

    connect(OKBtn, &QPushButton::clicked, this, &TAdjPortDlg::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TAdjPortDlg::CancelBtnClick);
    connect(Timer1, &QTimer::timeout, this, &TAdjPortDlg::Timer1Timer);
    AdjPortDlg = this;
}

TAdjPortDlg::~TAdjPortDlg() { FormDestroy(); }

void TAdjPortDlg::showEvent(QShowEvent* event)
{
    if (!placed_) {
        placed_ = true;
        // The size must be settled before rect() is read, or the dialog would be centred by the
        // wrong size.
        adjustSize();
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }
    QDialog::showEvent(event);
    FormShow();
}

// The base closeEvent is not called because it would call reject(), which here is Cancel and would
// bring back the old port.
void TAdjPortDlg::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept(); // closing is not Cancel: the port stays as it is
}

void TAdjPortDlg::reject() { CancelBtnClick(); }

void TAdjPortDlg::FormShow()
{
    setWindowTitle(LangText(state_, 274));
    GroupBox1->setTitle(LangText(state_, 275));
    GroupBox2->setTitle(LangText(state_, 276));
    Timer1->start();
    SerialBusState& bus = state_.Bus;
    // Saved before any button is checked, since setChecked can run RClick or BClick, which
    // overwrite these state fields.
    SavedPortNumber = bus.PortNumber;
    SavedPortRateIndex = bus.PortRateIndex;
    // A button that becomes checked here reopens the port, as its click does.
    if (SavedPortNumber >= 1 && SavedPortNumber <= static_cast<int32_t>(R.size()))
        R[static_cast<size_t>(SavedPortNumber - 1)]->setChecked(true);
    // Numbers are 1-based and the array 0-based, so rate index 3 checks B[2]. An index outside 1
    // to 4 checks nothing and leaves the rate alone.
    if (SavedPortRateIndex >= 1 && SavedPortRateIndex <= static_cast<int32_t>(B.size()))
        B[static_cast<size_t>(SavedPortRateIndex - 1)]->setChecked(true);
}

// Takes the port and rate from the state, so callers must store their values first.
void TAdjPortDlg::reopen()
{
    bus_.ClosePort();
    bus_.OpenPort(state_.Bus.PortNumber, state_.Bus.PortRateIndex, true);
}

void TAdjPortDlg::RClick()
{
    // Qt unchecks the old button before the new one reports toggled, so the loop finds a single
    // checked button.
    for (size_t i = 0; i < R.size(); ++i) {
        if (R[i]->isChecked())
            state_.Bus.PortNumber = static_cast<int32_t>(i + 1);
    }
    reopen();
}

void TAdjPortDlg::BClick()
{
    for (size_t i = 0; i < B.size(); ++i) {
        if (B[i]->isChecked())
            state_.Bus.PortRateIndex = static_cast<int32_t>(i + 1);
    }
    reopen();
}

void TAdjPortDlg::OKBtnClick()
{
    // The choice is already in the state; opening again gives a port that failed earlier another
    // try.
    reopen();
    close();
}

void TAdjPortDlg::CancelBtnClick()
{
    // Restoring the state directly, not through the buttons, reopens the port once with both old
    // values.
    state_.Bus.PortNumber = SavedPortNumber;
    state_.Bus.PortRateIndex = SavedPortRateIndex;
    reopen();
    close();
}

void TAdjPortDlg::Timer1Timer()
{
    const bool open = state_.Bus.PortOpen;
    Label1->setText(LangText(state_, open ? 277 : 278));
    // Changing a copy of the label's own palette leaves its other colours as they are.
    QPalette palette = Label1->palette();
    palette.setColor(QPalette::WindowText, vcl::toQColor(open ? vcl::RGB(0, 255, 0) : vcl::RGB(255, 0, 0)));
    Label1->setPalette(palette);
}

void TAdjPortDlg::FormClose() { Timer1->stop(); }

void TAdjPortDlg::FormDestroy()
{
    if (menuItem_)
        menuItem_->setEnabled(true);
    if (AdjPortDlg == this)
        AdjPortDlg = nullptr;
}

} // namespace zelcam::measure
