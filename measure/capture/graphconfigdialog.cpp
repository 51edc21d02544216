/*
 * Builds a fixed-size dialog in code and runs it over a settings object the caller owns. The
 * constructor creates the controls, connects them and fills the device list.
 * ExecuteGraphConfigDialog then copies the settings into the controls, runs the dialog and, if it
 * was accepted, copies the choices back.
 */
#include "measure/capture/graphconfigdialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "measure/capture/vcap.h"

namespace zelcam::capture {

TFGraphConfig::TFGraphConfig(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("FGraphConfig"));
    setWindowTitle(QStringLiteral("Capture graph configuration"));
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(13);
    setFont(font);
    setFixedSize(511, 60);

    // The dialog is each box's parent and deletes it. The object name is "cb" plus the caption, as
    // in cbWantPreview.
    const auto check = [this](const char* name, int y) {
        auto* box = new QCheckBox(QString::fromLatin1(name), this);
        box->setObjectName(QStringLiteral("cb") + QString::fromLatin1(name));
        box->setGeometry(4, y, 145, 17);
        // Grayed until the settings give it a value.
        box->setTristate(true);
        box->setCheckState(Qt::PartiallyChecked);
        return box;
    };
    cbWantPreview = check("WantPreview", 3);
    cbWantCapture = check("WantCapture", 21);
    cbWantBitmaps = check("WantBitmaps", 40);

    GroupBox1 = new QGroupBox(QStringLiteral(" Capture Sources "), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(153, 2, 264, 55);
    Label1 = new QLabel(QStringLiteral("Video"), GroupBox1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(8, 19);
    // Placed in the group box's coordinates: x 66 here is 153 + 66 = 219 in the dialog.
    cbVSources = new QComboBox(GroupBox1);
    cbVSources->setObjectName(QStringLiteral("cbVSources"));
    cbVSources->setGeometry(66, 16, 190, cbVSources->sizeHint().height());
    Label1->setBuddy(cbVSources);

    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(431, 29, 75, 25);
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(431, 2, 75, 25);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    // Each call puts its second widget right after its first, so the chain has to be built from
    // front to back.
    setTabOrder(cbWantPreview, cbWantCapture);
    setTabOrder(cbWantCapture, cbWantBitmaps);
    setTabOrder(cbWantBitmaps, cbVSources);
    setTabOrder(cbVSources, Button2);
    setTabOrder(Button2, Button1);

    connect(cbWantPreview, &QCheckBox::clicked, this, &TFGraphConfig::cbWantPreviewClick);
    connect(cbWantCapture, &QCheckBox::clicked, this, &TFGraphConfig::cbWantCaptureClick);

    // Middle minus half the size gives the top left corner: on a 1920 x 1080 screen at the origin,
    // (959, 539) - (255, 29) = (704, 510).
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
    FormCreate();
}

// Needs cbVSources to exist, and a second call would list the names twice. The index is cleared at
// the end because a combo box selects the first item it is given.
void TFGraphConfig::FormCreate()
{
    for (const std::string& name : GetVideoCaptureDevices(false))
        cbVSources->addItem(QString::fromStdString(name));
    cbVSources->setCurrentIndex(-1);
}

// Disabling the box keeps its check mark, so its value is still read back on OK.
void TFGraphConfig::cbWantPreviewClick() { cbWantBitmaps->setEnabled(cbWantPreview->isChecked()); }

void TFGraphConfig::cbWantCaptureClick() { }

bool ExecuteGraphConfigDialog(TGraphConfig* config)
{
    if (!config)
        return false;
    TFGraphConfig form(QApplication::activeWindow());
    const auto set = [](QCheckBox* box, bool value) {
        // Without the third state a click can only switch between checked and unchecked.
        box->setTristate(false);
        box->setChecked(value);
    };
    set(form.cbWantPreview, config->WantPreview);
    set(form.cbWantCapture, config->WantCapture);
    set(form.cbWantBitmaps, config->WantBitmaps);
    // A name not in the list gives index -1: nothing is selected, and OK then stores an empty
    // VCapSource.
    form.cbVSources->setCurrentIndex(
        form.cbVSources->findText(QString::fromStdString(config->VCapSource), Qt::MatchExactly | Qt::MatchCaseSensitive));
    // setChecked emits no clicked signal, so the handler is called by hand to match WantBitmaps to
    // WantPreview.
    form.cbWantPreviewClick();
    if (form.exec() != QDialog::Accepted)
        return false;
    // The reset comes first, as it would overwrite the choices stored below.
    config->SetGraphConfigDefaults();
    config->WantPreview = form.cbWantPreview->isChecked();
    config->WantCapture = form.cbWantCapture->isChecked();
    config->WantBitmaps = form.cbWantBitmaps->isChecked();
    config->VCapSource = form.cbVSources->currentText().toStdString();
    // SetGraphConfigDefaults leaves this field alone, so it is emptied here along with the reset
    // of the compressor's name.
    config->VCompState.clear();
    return true;
}

} // namespace zelcam::capture
