/*
 * Runs the viewer's main window: it lists the cameras, builds the preview graph for the chosen one
 * and keeps menus, tool bar, sliders and stored settings in step with it. Choosing a camera tears
 * the old graph down, opens the filter, fills the format menu, sets the stored format, renders,
 * plays and then applies a pressed preset. Frames pass through the sample grabber, whose callback
 * draws the marker into the buffer. The camera interfaces belong to one filter instance, so they
 * are bound again after the filter is made anew. Paired controls set each other and rely on Qt
 * signalling changes only.
 */
#include "viewers/ZelCapV3/VideoComFrm.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSlider>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "platform/dshow/mediatype.h"
#include "platform/text/inifile.h"
#include "platform/vcl/colors.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/programfolder.h"
#include "viewers/ZelCapV3/Presets.h"

namespace zelcapv3 {

using namespace zelcam;
using namespace zelcam::dspack;
using zelcam::viewers::hresultText;

namespace {

constexpr vcl::TColor kBackground = 8019740;
// The pointer is taken by reference so that it can be nulled; a second call then does nothing.
// Closing the window and destroying it both come through here.
template <class T>
void releaseInterface(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

// A null object and an object without the property both give 0, the same number as the first
// device or format, so items whose number matters must have their Tag set.
int tagOf(const QObject* object) { return object ? object->property("Tag").toInt() : 0; }

// Halves go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
int roundEven(double value) { return static_cast<int>(std::nearbyint(value)); }

} // namespace

// An empty settingsFile selects the program's own settings file. The parts are built in order of
// need: the graph before the video window that joins it, and the menus before the tool bar.
TVideoForm::TVideoForm(QWidget* parent, const QString& settingsFile)
    : ViewerWindow(parent)
    , settingsFile_(settingsFile.isEmpty() ? vcl::programSettingsFile() : settingsFile)
{
    setObjectName(QStringLiteral("VideoForm"));
    setWindowTitle(QStringLiteral("ZelCap V3"));
    QFont font(QStringLiteral("Segoe UI"));
    setFont(font);
    resize(800, 600);

    CaptureGraph1 = new TFilterGraph(this);
    CaptureGraph1->setObjectName(QStringLiteral("CaptureGraph1"));
    CaptureGraph1->SetMode(gmCapture);
    VideoSourceFilter1 = new TFilter(this);
    VideoSourceFilter1->setObjectName(QStringLiteral("VideoSourceFilter1"));
    VideoSourceFilter1->SetFilterGraph(CaptureGraph1);
    SampleGrabber1 = new TSampleGrabber(this);
    SampleGrabber1->setObjectName(QStringLiteral("SampleGrabber1"));
    // The marker is drawn on uncompressed 24-bit pixels, and SampleGrabber1Buffer passes over
    // frames in another layout, so the grabber asks for RGB24 here.
    SampleGrabber1->SetMediaType(MEDIATYPE_Video, MEDIASUBTYPE_RGB24);
    SampleGrabber1->SetFilterGraph(CaptureGraph1);
    SampleGrabber1->OnBuffer = [this](TSampleGrabber*, double time, BYTE* buffer, LONG length,
                                   const BITMAPINFOHEADER& header) { SampleGrabber1Buffer(time, buffer, length, header); };
    CaptureGraph1->OnGraphEvent = [this](TFilterGraph*, LONG code, LONG_PTR p1, LONG_PTR) { graphEvent(code, p1); };

    ScrollBox1 = new QWidget(this);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setAutoFillBackground(true);
    QPalette palette = ScrollBox1->palette();
    palette.setColor(QPalette::Window, vcl::toQColor(kBackground));
    ScrollBox1->setPalette(palette);
    auto* box = new QVBoxLayout(ScrollBox1);
    box->setContentsMargins(0, 0, 0, 0);
    VideoWindow1 = new TVideoWindow(ScrollBox1);
    VideoWindow1->setObjectName(QStringLiteral("VideoWindow1"));
    VideoWindow1->SetColor(vcl::toQColor(kBackground));
    VideoWindow1->SetFilterGraph(CaptureGraph1);
    // Stays hidden until DeviceMenuItemClick has a camera to show.
    VideoWindow1->hide();
    box->addWidget(VideoWindow1);
    setCentralWidget(ScrollBox1);

    // No dialog lives here. It is a bare object whose Color property carries the marker colour, so
    // that the settings can name it as ColorDialog1.Color like the other stored properties.
    ColorDialog1 = new QObject(this);
    ColorDialog1->setObjectName(QStringLiteral("ColorDialog1"));
    ColorDialog1->setProperty("Color", static_cast<int>(vcl::clAqua));

    // Has to run before buildMenus, which disables N16 and connects N4, N5, N8 and N9 and so needs
    // these actions to exist.
    buildFileCommands(this,
        { QStringLiteral("File"), QStringLiteral("Folder..."), QStringLiteral("File..."), QStringLiteral("Save frame"),
            QStringLiteral("Save frame as..."), QStringLiteral("Open"), QStringLiteral("Exit") },
        { QStringLiteral("Выберите пожалуйста папку!"),
            QStringLiteral("There is no frame to save yet: choose a camera in the Video menu first."),
            QStringLiteral("The frame cannot be saved as %1: %2"),
            QStringLiteral("No free number is left for %1: choose another file name.") },
        true, [this](const QString& text) { warn(text); });
    buildMenus();
    // Follows buildMenus because SetFormatButton takes SetFormatMenu as its drop-down menu.
    buildToolBar();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Polls the number of cameras once a second. The timer is not started here but at the end of
    // FormShow, when there is a first count to compare with.
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TVideoForm::Timer1Timer);

    FormStorage1 = new vcl::FormStorage(this, settingsFile_);
    // Entries join an object name to a property, for example MenuMarkerSize.Tag, so renaming an
    // object in buildMenus or buildToolBar means changing its entry here too. The camera's name
    // and its format are not in this list; they are read and written directly under
    // CurrentNameDevice1 and CurrentFormat1.
    FormStorage1->setStoredProps({ QStringLiteral("SaveDialog1.FileName"), QStringLiteral("SaveDialog1.InitialDir"),
        QStringLiteral("OpenDialog.InitialDir"), QStringLiteral("OpenDialog1.InitialDir"),
        QStringLiteral("MenuMarker.Checked"), QStringLiteral("MenuMarker2.Checked"), QStringLiteral("VMR1.Checked"),
        QStringLiteral("VMR2.Checked"), QStringLiteral("KeepAspectRatio.Checked"), QStringLiteral("ColorDialog1.Color"),
        QStringLiteral("MenuMarkerDepth.Tag"), QStringLiteral("MenuMarkerSize.Tag"), QStringLiteral("MenuMarkerLen.Tag"),
        QStringLiteral("PreSet1Button.Down"), QStringLiteral("PreSet2Button.Down") });

    FormCreate();
}

TVideoForm::~TVideoForm()
{
    // The graph goes first: no frame reaches the window's grabber callback
    // while the window is taken down.
    Timer1->stop();
    CaptureGraph1->ClearGraph();
    CaptureGraph1->SetActive(false);
    // After a normal close FormCloseQuery has already done this; the pointers are null by then and
    // nothing is released twice.
    releaseCameraInterfaces();
    FormDestroy();
}

void TVideoForm::buildMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));

    N16->setEnabled(false);
    connect(N4, &QAction::triggered, this, &TVideoForm::FolderClick);
    connect(N5, &QAction::triggered, this, &TVideoForm::FileClick);
    connect(N8, &QAction::triggered, this, &TVideoForm::GrabClick);
    connect(N9, &QAction::triggered, this, &TVideoForm::GrabToClick);

    Devices = bar->addMenu(QStringLiteral("Video"));
    Devices->setObjectName(QStringLiteral("Devices"));
    // An action group is exclusive by default, so checking one camera unchecks the one before it.
    deviceGroup_ = new QActionGroup(this);
    N7 = viewers::addMenuSeparator(Devices, "N7");
    N14 = viewers::addMenuItem(Devices, "N14", QStringLiteral("View/Stop"));
    MenuVideoCaptureFilter = viewers::addMenuItem(Devices, "MenuVideoCaptureFilter", QStringLiteral("Video setting"),
        QKeySequence(Qt::CTRL | Qt::Key_F));
    MenuVideoCapturePin = viewers::addMenuItem(Devices, "MenuVideoCapturePin", QStringLiteral("Resolution and frame rate"),
        QKeySequence(Qt::CTRL | Qt::Key_P));
    N13 = viewers::addMenuSeparator(Devices, "N13", false);
    PreSet1 = viewers::addMenuItem(Devices, "PreSet1", QStringLiteral("Preset 1"), QKeySequence(Qt::CTRL | Qt::Key_O));
    PreSet2 = viewers::addMenuItem(Devices, "PreSet2", QStringLiteral("Preset 2"), QKeySequence(Qt::CTRL | Qt::Key_W));
    N24 = viewers::addMenuSeparator(Devices, "N24", false);
    SavePreSet1 = viewers::addMenuItem(Devices, "SavePreSet1", QStringLiteral("Save Preset 1"));
    SavePreSet2 = viewers::addMenuItem(Devices, "SavePreSet2", QStringLiteral("Save Preset 2"));
    N20 = viewers::addMenuSeparator(Devices, "N20");
    N21 = Devices->addMenu(QStringLiteral("Setting"));
    N21->setObjectName(QStringLiteral("N21"));
    N21->menuAction()->setObjectName(QStringLiteral("N21Item"));
    N22 = viewers::addMenuItem(N21, "N22", QStringLiteral("Firmware update"));
    N21->menuAction()->setVisible(false);
    N21->menuAction()->setEnabled(false);
    // These commands need a camera; showConnectedControls shows them when a device is chosen.
    for (QAction* a : { N14, MenuVideoCaptureFilter, MenuVideoCapturePin, PreSet1, PreSet2, SavePreSet1, SavePreSet2 })
        a->setVisible(false);
    // The Tag is the preset's number and ends up in the section name: PreSet2 and SavePreSet2 both
    // carry 2 and so meet in PRESET2. The tool bar buttons carry the same numbers, which lets one
    // handler serve menu and button.
    PreSet1->setProperty("Tag", 1);
    PreSet2->setProperty("Tag", 2);
    SavePreSet1->setProperty("Tag", 1);
    SavePreSet2->setProperty("Tag", 2);
    connect(N14, &QAction::triggered, this, &TVideoForm::N14Click);
    connect(MenuVideoCaptureFilter, &QAction::triggered, this, &TVideoForm::MenuVideoCaptureFilterClick);
    connect(MenuVideoCapturePin, &QAction::triggered, this, &TVideoForm::MenuVideoCapturePinClick);
    connect(PreSet1, &QAction::triggered, this, [this] { PreSet1Click(PreSet1); });
    connect(PreSet2, &QAction::triggered, this, [this] { PreSet1Click(PreSet2); });
    connect(SavePreSet1, &QAction::triggered, this, [this] { SavePreSet1Click(SavePreSet1); });
    connect(SavePreSet2, &QAction::triggered, this, [this] { SavePreSet1Click(SavePreSet2); });

    N10 = bar->addMenu(QStringLiteral("Display"));
    N10->setObjectName(QStringLiteral("N10"));
    N10->menuAction()->setObjectName(QStringLiteral("N10Item"));
    N10->menuAction()->setVisible(false);
    MenuMarker = viewers::addMenuItem(N10, "MenuMarker", QStringLiteral("Marker"), QKeySequence(Qt::Key_F12));
    MenuMarker2 = viewers::addMenuItem(N10, "MenuMarker2", QStringLiteral("Marker (bisector)"), QKeySequence(Qt::Key_F11));
    MenuMarkerColor = viewers::addMenuItem(N10, "MenuMarkerColor", QStringLiteral("...Color"));
    MenuMarkerSize = viewers::addMenuItem(N10, "MenuMarkerSize", QStringLiteral("...Size"));
    MenuMarkerDepth = viewers::addMenuItem(N10, "MenuMarkerDepth", QStringLiteral("...Thickness"));
    MenuMarkerLen = viewers::addMenuItem(N10, "MenuMarkerLen", QStringLiteral("...Interval"));
    N23 = viewers::addMenuSeparator(N10, "N23");
    VMR1 = viewers::addMenuItem(N10, "VMR1", QStringLiteral("Normal"));
    VMR2 = viewers::addMenuItem(N10, "VMR2", QStringLiteral("Video Mixing Renderer"));
    KeepAspectRatio = viewers::addMenuItem(N10, "KeepAspectRatio", QStringLiteral("Keep aspect ratio"));
    N18 = viewers::addMenuSeparator(N10, "N18", false);
    N111 = viewers::addMenuItem(N10, "N111", QStringLiteral("Arbitrarily"), QKeySequence(Qt::Key_F1));
    N11 = viewers::addMenuItem(N10, "N11", QStringLiteral("1:1"), QKeySequence(Qt::Key_F2));
    N121 = viewers::addMenuItem(N10, "N121", QStringLiteral("1:2"), QKeySequence(Qt::Key_F3));
    N141 = viewers::addMenuItem(N10, "N141", QStringLiteral("1:4"), QKeySequence(Qt::Key_F4));
    FullScreenMenu = viewers::addMenuItem(N10, "FullScreenMenu", QStringLiteral("Full screen"), QKeySequence(Qt::Key_F5));
    for (QAction* a : { MenuMarker, MenuMarker2, VMR1, VMR2, KeepAspectRatio, N111, N11, N121, N141, FullScreenMenu })
        a->setCheckable(true);
    // The user cannot reach these two, but they remain among the stored properties, and
    // syncMarkerFromForm still copies their state into the marker.
    MenuMarker2->setVisible(false);
    MenuMarker2->setEnabled(false);
    MenuMarkerLen->setVisible(false);
    MenuMarkerLen->setEnabled(false);
    for (QAction* a : { N111, N11, N121, N141 })
        a->setVisible(false);
    for (QAction* a : { N11, N121, N141 })
        a->setEnabled(false);
    N111->setChecked(true);
    MenuMarkerSize->setProperty("Tag", 35);
    MenuMarkerDepth->setProperty("Tag", 3);
    MenuMarkerLen->setProperty("Tag", 4);
    // The renderer is one choice of two; the marker, the aspect ratio and
    // full screen are each on or off by themselves.
    rendererGroup_ = new QActionGroup(this);
    rendererGroup_->addAction(VMR1);
    rendererGroup_->addAction(VMR2);
    // The handlers of both renderers hang on triggered, which setChecked does not emit. Setting
    // the choice from code therefore moves the mark without rebuilding the graph.
    VMR1->setChecked(true);
    KeepAspectRatio->setChecked(true);
    // Connected to toggled, not triggered, so that a change made from code, such as by
    // MarkerButton, reaches marker_ as well.
    connect(MenuMarker, &QAction::toggled, this, &TVideoForm::MenuMarkerClick);
    connect(MenuMarker2, &QAction::toggled, this, [this](bool on) { marker_.barPair = on; });
    connect(MenuMarkerColor, &QAction::triggered, this, &TVideoForm::MenuMarkerColorClick);
    connect(MenuMarkerSize, &QAction::triggered, this, &TVideoForm::MenuMarkerSizeClick);
    connect(MenuMarkerDepth, &QAction::triggered, this, &TVideoForm::MenuMarkerDepthClick);
    connect(VMR1, &QAction::triggered, this, &TVideoForm::VMR1Click);
    connect(VMR2, &QAction::triggered, this, &TVideoForm::VMR2Click);
    connect(KeepAspectRatio, &QAction::triggered, this, &TVideoForm::KeepAspectRatioClick);
    connect(FullScreenMenu, &QAction::triggered, this, &TVideoForm::FullScreenMenuClick);

    N19 = bar->addAction(QStringLiteral("About"));
    N19->setObjectName(QStringLiteral("N19"));
    connect(N19, &QAction::triggered, this, &TVideoForm::N19Click);

    // This menu is not part of the menu bar; it opens from SetFormatButton, and buildFormatMenu
    // fills it for the camera in use.
    SetFormatMenu = new QMenu(this);
    SetFormatMenu->setObjectName(QStringLiteral("SetFormatMenu"));
    formatGroup_ = new QActionGroup(this);
}

void TVideoForm::buildToolBar()
{
    ToolBar1 = addToolBar(QStringLiteral("ToolBar1"));
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setIconSize(QSize(24, 24));
    ToolBar1->setMovable(false);
    const auto button = [this](const char* name, const QString& hint, QStyle::StandardPixmap icon) {
        auto* b = new QToolButton(ToolBar1);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(hint);
        b->setIcon(style()->standardIcon(icon));
        ToolBar1->addWidget(b);
        return b;
    };
    // An empty widget 8 pixels wide takes the place of a QToolBar separator, so that
    // setToolVisible can hide it like a button.
    const auto separatorWidget = [this](const char* name) {
        auto* s = new QWidget(ToolBar1);
        s->setObjectName(QString::fromLatin1(name));
        s->setFixedWidth(8);
        ToolBar1->addWidget(s);
        return s;
    };
    SetFormatButton = button("SetFormatButton", QStringLiteral("Resolution and frame rate"), QStyle::SP_FileDialogDetailedView);
    SetFormatButton->setText(QStringLiteral("Set Format"));
    SetFormatButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    SetFormatButton->setMenu(SetFormatMenu);
    // The button has two parts: its arrow opens the list of formats, while a click on the button
    // itself shows the property page of the capture pin.
    SetFormatButton->setPopupMode(QToolButton::MenuButtonPopup);
    ToolButton1 = button("ToolButton1", QStringLiteral("Video setting"), QStyle::SP_FileDialogInfoView);
    Separator1 = separatorWidget("Separator1");
    PreSet1Button = button("PreSet1Button", QStringLiteral("Preset 1 (Ctrl-O)"), QStyle::SP_DialogApplyButton);
    PreSet1Button->setText(QStringLiteral("1"));
    PreSet2Button = button("PreSet2Button", QStringLiteral("Preset 2 (Ctrl-W)"), QStyle::SP_DialogApplyButton);
    PreSet2Button->setText(QStringLiteral("2"));
    Separator2 = separatorWidget("Separator2");
    MarkerButton = button("MarkerButton", QStringLiteral("Marker - F12"), QStyle::SP_DialogYesButton);
    ToolButton2 = button("ToolButton2", QStringLiteral("Full Screen (F5)"), QStyle::SP_TitleBarMaxButton);
    Separator3 = separatorWidget("Separator3");
    ToolButton4 = button("ToolButton4", QStringLiteral("Save frame (Alt-C)"), QStyle::SP_DialogSaveButton);
    ToolButton5 = button("ToolButton5", QStringLiteral("Save frame as.. (Alt-K)"), QStyle::SP_DriveFDIcon);
    Separator4 = separatorWidget("Separator4");
    for (QToolButton* b : { PreSet1Button, PreSet2Button, MarkerButton })
        b->setCheckable(true);
    PreSet1Button->setProperty("Tag", 1);
    PreSet2Button->setProperty("Tag", 2);

    // spin and slider are references to the members, which the call fills in. Both controls get
    // the range -2047 to 2047, so a value set in one fits the other. The spin box holds a floating
    // value without decimals, hence the rounding in the spin handlers.
    const auto panel = [this](const char* name, const char* imageName, const char* spinName, const char* sliderName,
                           const QString& hint, int tick, vcl::SpinEdit*& spin, QSlider*& slider) {
        auto* p = new QWidget(ToolBar1);
        p->setObjectName(QString::fromLatin1(name));
        auto* layout = new QHBoxLayout(p);
        layout->setContentsMargins(2, 0, 2, 0);
        auto* image = new QLabel(p);
        image->setObjectName(QString::fromLatin1(imageName));
        image->setPixmap(style()->standardIcon(QStyle::SP_MediaVolume).pixmap(16, 16));
        spin = new vcl::SpinEdit(p);
        spin->setObjectName(QString::fromLatin1(spinName));
        spin->setValueType(vcl::SpinEdit::vtFloat);
        spin->setDecimal(0);
        spin->setMinValue(-2047);
        spin->setMaxValue(2047);
        spin->setToolTip(hint);
        spin->setFixedWidth(64);
        slider = new QSlider(Qt::Horizontal, p);
        slider->setObjectName(QString::fromLatin1(sliderName));
        slider->setRange(-2047, 2047);
        slider->setSingleStep(8);
        slider->setTickInterval(tick);
        slider->setToolTip(hint);
        slider->setFixedWidth(130);
        layout->addWidget(image);
        layout->addWidget(spin);
        layout->addWidget(slider);
        ToolBar1->addWidget(p);
        return p;
    };
    Panel2 = panel("Panel2", "Image2", "BrightSpinEdit", "BrightnessSlider", QStringLiteral("Brightness control"), 32,
        BrightSpinEdit, BrightnessSlider);
    Separator5 = separatorWidget("Separator5");
    Panel1 = panel("Panel1", "Image3", "ContrastSpinEdit", "ContrastSlider", QStringLiteral("Contrast adjustment"), 16,
        ContrastSpinEdit, ContrastSlider);

    // Shown once a device is connected.
    for (QWidget* w : std::initializer_list<QWidget*> { SetFormatButton, PreSet1Button, PreSet2Button, Separator1,
             Panel1, Panel2, Separator4 })
        setToolVisible(w, false);
    // showConnectedControls leaves this one out, so it stays hidden with a camera connected too.
    setToolVisible(Separator2, false);

    connect(SetFormatButton, &QToolButton::clicked, this, &TVideoForm::MenuVideoCapturePinClick);
    connect(ToolButton1, &QToolButton::clicked, this, &TVideoForm::MenuVideoCaptureFilterClick);
    // Connected to clicked, so a button pressed or released from code does not apply a preset;
    // DeviceMenuItemClick calls the handler itself when it wants that.
    connect(PreSet1Button, &QToolButton::clicked, this, [this] { PreSet1Click(PreSet1Button); });
    connect(PreSet2Button, &QToolButton::clicked, this, [this] { PreSet1Click(PreSet2Button); });
    connect(MarkerButton, &QToolButton::toggled, this, &TVideoForm::MarkerButtonClick);
    connect(ToolButton2, &QToolButton::clicked, this, &TVideoForm::FullScreenMenuClick);
    connect(ToolButton4, &QToolButton::clicked, this, &TVideoForm::GrabClick);
    connect(ToolButton5, &QToolButton::clicked, this, &TVideoForm::GrabToClick);
    // These four connections come after the ranges are set, so building the panels does not run
    // the handlers.
    connect(BrightnessSlider, &QSlider::valueChanged, this, &TVideoForm::BrightnessSliderChange);
    connect(BrightSpinEdit, &vcl::SpinEdit::changed, this, &TVideoForm::BrightSpinEditChange);
    connect(ContrastSlider, &QSlider::valueChanged, this, &TVideoForm::ContrastSliderChange);
    connect(ContrastSpinEdit, &vcl::SpinEdit::changed, this, &TVideoForm::ContrastSpinEditChange);
}

// QToolBar wraps an added widget in an action, and that action decides whether the widget shows;
// calling hide on the widget itself would not last. A tool that is not on the bar matches nothing
// and is left alone.
void TVideoForm::setToolVisible(QWidget* tool, bool visible)
{
    for (QAction* a : ToolBar1->actions()) {
        if (ToolBar1->widgetForAction(a) == tool)
            a->setVisible(visible);
    }
}

void TVideoForm::warn(const QString& text)
{
    vcl::showMessage(this, { QStringLiteral("ZelCap V3"), text, vcl::MessageIcon::Warning, vcl::MessageButtons::Ok });
}

// --- Start and close ----------------------------------------------------------------------

void TVideoForm::FormCreate() { FormatEnumerator = std::make_unique<TEnumMediaType>(); }

void TVideoForm::FormShow()
{
    // A damaged settings file is read as far as it goes; say so once.
    const QString problem = viewers::settingsFileProblem(FormStorage1->iniFileName());
    if (!problem.isEmpty())
        warn(problem + QStringLiteral(" Settings that cannot be read take their defaults."));
    syncMarkerFromForm();
    // Must be read before listDevices, which opens the camera whose caption equals this text.
    CurrentDeviceText = FormStorage1->readString(QStringLiteral("CurrentNameDevice1"), QString());
    listDevices();
    takeStoredFileName();
    // The graph is active here when listDevices has found the remembered camera and opened it.
    if (CaptureGraph1->Active())
        showSaveItems();
    VideoWindow1->SetKeepAspectRatio(KeepAspectRatio->isChecked());
    // The stored state belongs to the menu item, so the button follows it. The toggle this causes
    // sets the item to the value it already has and goes no further.
    MarkerButton->setChecked(MenuMarker->isChecked());
    // Started last, so the first tick finds the count listDevices has recorded.
    Timer1->start();
}

void TVideoForm::syncMarkerFromForm()
{
    // Values from the file are kept in their ranges.
    MenuMarkerSize->setProperty("Tag", viewers::checkedMarkerSize(tagOf(MenuMarkerSize)));
    MenuMarkerDepth->setProperty("Tag", viewers::checkedMarkerThickness(tagOf(MenuMarkerDepth)));
    MenuMarkerLen->setProperty("Tag", viewers::checkedMarkerHalfDistance(tagOf(MenuMarkerLen)));
    marker_.size = tagOf(MenuMarkerSize);
    marker_.thickness = tagOf(MenuMarkerDepth);
    marker_.halfDistance = tagOf(MenuMarkerLen);
    // The property is a signed int; the mask keeps the three colour bytes and drops the top one. A
    // stored -1, for example, becomes 0xFFFFFF.
    marker_.color = static_cast<uint32_t>(ColorDialog1->property("Color").toLongLong()) & 0xFFFFFF;
    marker_.cross = MenuMarker->isChecked();
    marker_.barPair = MenuMarker2->isChecked();
    // Equal states mean there is no choice, for instance when the settings uncheck both; the
    // normal renderer is taken then.
    if (VMR2->isChecked() == VMR1->isChecked())
        VMR1->setChecked(true);
}

void TVideoForm::closeEvent(QCloseEvent* event)
{
    // This call takes the graph down but has no way to refuse, so closing goes through in any
    // case.
    FormCloseQuery();
    event->accept();
}

void TVideoForm::FormCloseQuery()
{
    // The hot-plug timer first, so that no tick lists devices on a closing window.
    Timer1->stop();
    // DeviceMenuItemClick tests for this null before it asks for a moniker.
    DeviceEnumerator.reset();
    CaptureGraph1->ClearGraph();
    CaptureGraph1->SetActive(false);
    releaseCameraInterfaces();
}

void TVideoForm::FormDestroy() { FormatEnumerator.reset(); }

void TVideoForm::N3Click() { close(); }

void TVideoForm::N19Click()
{
    viewers::TAboutBox about(this, QStringLiteral("About"), QStringLiteral("LLC \"Qan\""), QStringLiteral("Version 3.0 Beta"));
    about.exec();
}

// --- Devices and formats ----------------------------------------------------------------

void TVideoForm::listDevices()
{
    // The actions are deleted outright. Their connections end with them, which matters because the
    // lambdas hold the bare action pointer.
    for (QAction* a : deviceItems_) {
        Devices->removeAction(a);
        deviceGroup_->removeAction(a);
        delete a;
    }
    deviceItems_.clear();
    // An item's number is an index into this enumerator, so list and enumerator are renewed
    // together. With an older enumerator the same number could mean another camera.
    DeviceEnumerator = std::make_unique<TSysDevEnum>(CLSID_VideoInputDeviceCategory);
    StartDeviceCount = DeviceEnumerator->CountFilters();
    QAction* connectTo = nullptr;
    // A device named on the command line goes before the stored one.
    for (int i = 0; !startDevice_.isEmpty() && i < StartDeviceCount; ++i) {
        const QString name = QString::fromStdU16String(DeviceEnumerator->Filters(i).FriendlyName);
        const QString caption = viewers::deviceCaption(name, i);
        if (startDevice_ == caption || startDevice_ == name) {
            // The caption is kept even when the plain name matched, because the loop below
            // compares captions. Clearing startDevice_ also ends this loop, so the first match
            // wins.
            CurrentDeviceText = caption;
            startDevice_.clear();
        }
    }
    // Cleared without a match too: the command line counts for the first listing, and later ones
    // go by CurrentDeviceText.
    startDevice_.clear();
    // The camera being previewed keeps its preview; its item is found by
    // its device, wherever the new list puts it.
    IMoniker* running = CaptureGraph1->Active() && VideoSourceFilter1->BaseFilter() ? VideoSourceFilter1->Moniker() : nullptr;
    for (int i = 0; i < StartDeviceCount; ++i) {
        const QString caption = viewers::deviceCaption(
            QString::fromStdU16String(DeviceEnumerator->Filters(i).FriendlyName), i);
        QAction* a = viewers::addDeviceItem(Devices, N7, deviceGroup_, caption, i);
        connect(a, &QAction::triggered, this, [this, a] { DeviceMenuItemClick(a); });
        deviceItems_.push_back(a);
        if (running) {
            // Monikers are compared, not captions. deviceCaption takes the index as well as the
            // name, so the same camera can get another caption when the list shifts;
            // CurrentDeviceText is brought up to date with it.
            if (DeviceEnumerator->GetMoniker(i)->IsEqual(running) == S_OK) {
                a->setChecked(true);
                CurrentDeviceText = caption;
            }
        } else if (!connectTo && caption == CurrentDeviceText) {
            // Just remembered for now, so that the camera is opened when the whole list is in
            // place. With equal captions the first one is taken.
            connectTo = a;
        }
    }
    // Null when a camera is already running or the remembered one is not plugged in. In the second
    // case its arrival changes the count, the timer lists again, and this line then connects it.
    if (connectTo)
        DeviceMenuItemClick(connectTo);
}

void TVideoForm::Timer1Timer()
{
    // A separate enumerator, so that the one the menu items index stays as it is.
    const TSysDevEnum now(CLSID_VideoInputDeviceCategory);
    // The number alone decides: going from one camera to two rebuilds the list, while an equal
    // number leaves the menu untouched.
    if (now.CountFilters() != StartDeviceCount)
        listDevices();
}

void TVideoForm::releaseCameraInterfaces()
{
    releaseInterface(CameraProcAmp);
    releaseInterface(CameraControlIntf);
    // The handle belongs to the filter, so it is forgotten here and not closed.
    CameraKsHandle = nullptr;
}

void TVideoForm::bindCameraInterfaces()
{
    // Drops what an earlier call obtained, so binding again after a filter change leaks no
    // reference.
    releaseCameraInterfaces();
    IKsObject* ks = nullptr;
    if (SUCCEEDED(VideoSourceFilter1->QueryInterface(IID_IKsObject, reinterpret_cast<void**>(&ks)))) {
        // The handle is kept after ks is released. It is good for as long as this filter lives,
        // which is why a new filter calls for a new binding.
        CameraKsHandle = ks->KsGetObjectHandle();
        ks->Release();
    }
    // A camera without this interface is no error: the pointer stays null, and the sliders and
    // presets test for that before they use it.
    if (FAILED(VideoSourceFilter1->QueryInterface(IID_IAMVideoProcAmp, reinterpret_cast<void**>(&CameraProcAmp))))
        CameraProcAmp = nullptr;
    if (FAILED(VideoSourceFilter1->QueryInterface(IID_IAMCameraControl, reinterpret_cast<void**>(&CameraControlIntf))))
        CameraControlIntf = nullptr;
}

void TVideoForm::buildFormatMenu()
{
    for (QAction* a : formatItems_) {
        formatGroup_->removeAction(a);
        delete a;
    }
    formatItems_.clear();
    SetFormatMenu->clear();
    // The number pointed into the old list. switchRenderer therefore saves it before it calls
    // here.
    checkedFormat_ = -1;
    TPinList pins(VideoSourceFilter1->BaseFilter());
    // The formats come from the filter's first pin. Their position is the item's Tag, the number
    // stored as CurrentFormat1 and the index setFormat expects, so the three must keep the same
    // order.
    FormatEnumerator->EnumMediaType(pins.First());
    for (int i = 0; i < FormatEnumerator->Count(); ++i) {
        const QString caption
            = viewers::formatCaption(QString::fromStdString(FormatEnumerator->Items(i).MediaDescription()));
        auto* a = new QAction(caption, SetFormatMenu);
        a->setObjectName(QStringLiteral("Format%1").arg(i));
        a->setProperty("Tag", i);
        a->setCheckable(true);
        formatGroup_->addAction(a);
        SetFormatMenu->addAction(a);
        connect(a, &QAction::triggered, this, [this, a] { FormatMenuItemClick(a); });
        formatItems_.push_back(a);
    }
}

bool TVideoForm::setFormat(int index)
{
    // No camera or a number outside the list fails silently: with five formats, 4 is accepted and
    // 5 is not. A refusal by the camera itself is reported further down.
    if (!VideoSourceFilter1->BaseFilter() || index < 0 || index >= FormatEnumerator->Count())
        return false;
    IAMStreamConfig* config = viewers::StreamConfigOf(*CaptureGraph1, VideoSourceFilter1->BaseFilter());
    // Stands as the result when the camera offers no stream configuration, so that case takes the
    // same path as a refusal.
    HRESULT hr = E_NOINTERFACE;
    if (config) {
        hr = config->SetFormat(&FormatEnumerator->Items(index).AMMediaType);
        // StreamConfigOf hands over a reference, which is given back here whether or not the
        // format was accepted.
        config->Release();
    }
    if (FAILED(hr)) {
        warn(QStringLiteral("The camera refused the format %1 (%2).")
                 .arg(formatItems_[static_cast<size_t>(index)]->text(), hresultText(hr)));
        return false;
    }
    // Changed on success alone, so after a refusal it still names the former format. The menu item
    // at this index exists because buildFormatMenu adds one for each format.
    checkedFormat_ = index;
    formatItems_[static_cast<size_t>(index)]->setChecked(true);
    return true;
}

// Used after a change of format or renderer. DeviceMenuItemClick takes the same two steps by
// itself, because it shows the controls and binds the camera interfaces between rendering and
// playing.
void TVideoForm::renderAndPlay(const QString& what)
{
    const HRESULT hr = viewers::RenderCapture(*CaptureGraph1, *VideoSourceFilter1, *SampleGrabber1, *VideoWindow1);
    if (FAILED(hr)) {
        warn(QStringLiteral("The preview of %1 cannot be built (%2).").arg(what, hresultText(hr)));
        return;
    }
    if (!CaptureGraph1->Play())
        warn(QStringLiteral("The preview of %1 cannot start: the camera does not run.").arg(what));
}

void TVideoForm::showConnectedControls()
{
    showSaveItems();
    for (QAction* a : { MenuVideoCapturePin, MenuVideoCaptureFilter, PreSet1, PreSet2, SavePreSet1, SavePreSet2,
             N10->menuAction(), N24, N13, N14, N6, N8, N9 })
        a->setVisible(true);
    for (QWidget* w : std::initializer_list<QWidget*> { SetFormatButton, PreSet1Button, PreSet2Button, Separator1,
             Panel1, Panel2, Separator4 })
        setToolVisible(w, true);
}

// Connects the camera behind a menu item, whether the user or listDevices chose it. A camera that
// does not open is reported and the method carries on; the steps that need the filter test
// BaseFilter themselves.
void TVideoForm::DeviceMenuItemClick(QAction* item)
{
    // The old graph is stopped, emptied and made inactive before the filter gets another moniker,
    // and the interface references to the old filter go as well, so nothing here still holds the
    // former camera.
    CaptureGraph1->Stop();
    CaptureGraph1->ClearGraph();
    CaptureGraph1->SetActive(false);
    releaseCameraInterfaces();
    // The renderer is chosen while the graph is inactive, in the same order as in switchRenderer.
    VideoWindow1->SetMode(VMR1->isChecked() ? vmNormal : vmVMR);
    VideoWindow1->show();
    const int index = tagOf(item);
    VideoSourceFilter1->SetMoniker(DeviceEnumerator ? DeviceEnumerator->GetMoniker(index) : nullptr);
    // Activating the graph is what creates the capture filter, so BaseFilter can be judged from
    // here on.
    CaptureGraph1->SetActive(true);
    if (!VideoSourceFilter1->BaseFilter())
        warn(QStringLiteral("The camera %1 cannot be opened (%2).")
                 .arg(item->text(), hresultText(VideoSourceFilter1->LastResult())));

    buildFormatMenu();
    // Without a stored number the first format is used. The number was saved for whichever camera
    // was in use then: if 7 is stored and this camera lists five formats, it is passed over and
    // the camera keeps its own format.
    const int stored = FormStorage1->readInteger(QStringLiteral("CurrentFormat1"), 0);
    if (VideoSourceFilter1->BaseFilter() && stored >= 0 && stored < FormatEnumerator->Count())
        setFormat(stored);

    CurrentDeviceText = item->text();
    if (VideoSourceFilter1->BaseFilter()) {
        const HRESULT hr = viewers::RenderCapture(*CaptureGraph1, *VideoSourceFilter1, *SampleGrabber1, *VideoWindow1);
        if (FAILED(hr))
            warn(QStringLiteral("The preview of %1 cannot be built (%2).").arg(CurrentDeviceText, hresultText(hr)));
    }
    showConnectedControls();
    FormStorage1->writeString(QStringLiteral("CurrentNameDevice1"), CurrentDeviceText);
    item->setChecked(true);
    // Comes after the filter has been created and before the presets below, which read and set the
    // camera through these interfaces.
    bindCameraInterfaces();
    if (VideoSourceFilter1->BaseFilter() && !CaptureGraph1->Play())
        warn(QStringLiteral("The preview of %1 cannot start: the camera does not run.").arg(CurrentDeviceText));
    // A pressed preset button applies its preset to the new camera, once it
    // runs: the camera takes up its stored settings when it starts, which
    // would undo a preset applied before. The handler is called, not the
    // button clicked, so that the button stays down.
    if (PreSet1Button->isChecked())
        PreSet1Click(PreSet1Button);
    // The two buttons do not exclude each other. With both down preset 2 is applied second, so its
    // values stand wherever both presets hold one.
    if (PreSet2Button->isChecked())
        PreSet1Click(PreSet2Button);
}

void TVideoForm::FormatMenuItemClick(QAction* item)
{
    const int index = tagOf(item);
    // The format is changed on a stopped graph; renderAndPlay at the end starts the preview again.
    CaptureGraph1->Stop();
    CaptureGraph1->SetActive(true);
    // Qt has already moved the check mark to the clicked item by now, so the former format must be
    // remembered to put the mark back.
    const int before = checkedFormat_;
    if (VideoSourceFilter1->BaseFilter() && !formatItems_.empty()) {
        if (setFormat(index)) {
            // A refused format is not stored, so the next start does not ask for it again.
            FormStorage1->writeInteger(QStringLiteral("CurrentFormat1"), index);
        } else if (before >= 0) {
            formatItems_[static_cast<size_t>(before)]->setChecked(true);
        } else {
            // No format had been set before, so there is no item to return the mark to.
            item->setChecked(false);
        }
    }
    // Runs after a refusal too, because the preview was stopped above and should go on with the
    // former format.
    renderAndPlay(CurrentDeviceText);
}

// --- Renderer, view, full screen ----------------------------------------------------------

void TVideoForm::switchRenderer(QAction* item, TVideoMode mode)
{
    // Saved first, because buildFormatMenu resets checkedFormat_ to -1 and setFormat needs the old
    // number.
    const int format = checkedFormat_;
    CaptureGraph1->ClearGraph();
    CaptureGraph1->SetActive(false);
    VideoWindow1->SetMode(mode);
    CaptureGraph1->SetActive(true);
    // The capture filter is made anew: it gets the chosen format again.
    if (format >= 0 && VideoSourceFilter1->BaseFilter()) {
        buildFormatMenu();
        setFormat(format);
    }
    // The interfaces still refer to the filter that was cleared away; the call releases them and
    // asks the new one.
    bindCameraInterfaces();
    item->setChecked(true);
    if (VideoSourceFilter1->BaseFilter())
        renderAndPlay(CurrentDeviceText);
    MenuMarker->setChecked(MarkerButton->isChecked());
}

void TVideoForm::VMR1Click() { switchRenderer(VMR1, vmNormal); }
void TVideoForm::VMR2Click() { switchRenderer(VMR2, vmVMR); }

void TVideoForm::KeepAspectRatioClick() { VideoWindow1->SetKeepAspectRatio(KeepAspectRatio->isChecked()); }

void TVideoForm::N14Click()
{
    const TGraphState state = CaptureGraph1->State();
    // A paused graph counts as not running, so the command starts it from either state and stops
    // it from the others.
    if (state == gsStopped || state == gsPaused)
        CaptureGraph1->Play();
    else
        CaptureGraph1->Stop();
}

void TVideoForm::FullScreenMenuClick()
{
    VideoWindow1->SetFullScreen(!VideoWindow1->FullScreen());
    // The mark is taken from the window's real state. A click in the menu has flipped it already,
    // while ToolButton2 comes here without touching it, and both must end with the right mark.
    FullScreenMenu->setChecked(VideoWindow1->FullScreen());
}

// Returns true for a key that has been dealt with and false for one that is left to others.
bool TVideoForm::FormKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    const bool altEnter = (key == Qt::Key_Return || key == Qt::Key_Enter) && (modifiers & Qt::AltModifier);
    if (altEnter) {
        if (VideoWindow1->FullScreen()) {
            VideoWindow1->SetFullScreen(false);
            FullScreenMenu->setChecked(false);
            activateWindow();
            setFocus();
        } else {
            // Goes through the menu action, which ends in FullScreenMenuClick. Leaving is done by
            // hand above, because this window must also become active and take the focus back.
            FullScreenMenu->trigger();
        }
        return true;
    }
    // Escape counts in full screen alone; otherwise it falls through and is reported as not
    // handled.
    if (key == Qt::Key_Escape && VideoWindow1->FullScreen()) {
        VideoWindow1->SetFullScreen(false);
        FullScreenMenu->setChecked(false);
        activateWindow();
        setFocus();
        return true;
    }
    return false;
}

QWidget* TVideoForm::keyVideo() const { return VideoWindow1->VideoWidget(); }

// Two events get a message and the others pass silently. For EC_ERRORABORT the first parameter is
// the HRESULT that stopped the graph.
void TVideoForm::graphEvent(LONG code, LONG_PTR param1)
{
    // The graph has stopped itself; say why.
    if (code == EC_DEVICE_LOST)
        warn(QStringLiteral("The camera %1 was disconnected. Choose a camera in the Video menu once it is back.")
                 .arg(CurrentDeviceText));
    else if (code == EC_ERRORABORT)
        warn(QStringLiteral("The preview of %1 stopped (%2).").arg(CurrentDeviceText, hresultText(static_cast<HRESULT>(param1))));
}

// --- Property pages -----------------------------------------------------------------------

void TVideoForm::MenuVideoCaptureFilterClick()
{
    // When the call reports false, the sliders and the preset buttons keep their state.
    if (!viewers::DisplayVideoCaptureFilterProperty(VideoSourceFilter1->BaseFilter(), this, QStringLiteral("ZelCap V3")))
        return;
    // The pages may have changed brightness and contrast; the presets no
    // longer hold.
    LONG value = 0, flags = 0;
    // A slider that moves runs its handler, so a value changed in the pages also updates the spin
    // box and is sent to the camera once more. An unchanged value causes nothing.
    if (CameraProcAmp && SUCCEEDED(CameraProcAmp->Get(VideoProcAmp_Brightness, &value, &flags)))
        BrightnessSlider->setValue(value);
    if (CameraProcAmp && SUCCEEDED(CameraProcAmp->Get(VideoProcAmp_Contrast, &value, &flags)))
        ContrastSlider->setValue(value);
    // Releasing the buttons from code emits no clicked signal, so no preset is applied by this.
    PreSet1Button->setChecked(false);
    PreSet2Button->setChecked(false);
}

void TVideoForm::MenuVideoCapturePinClick()
{
    viewers::DisplayVideoCapturePinProperty(
        VideoSourceFilter1->BaseFilter(), CaptureGraph1, this, QStringLiteral("ZelCap V3"), CurrentDeviceText);
}

// --- Brightness, contrast, presets --------------------------------------------------------

void TVideoForm::BrightnessSliderChange()
{
    // The slider's handler is the one place where the brightness control reaches the camera; the
    // spin box acts by moving the slider.
    BrightSpinEdit->setValue(BrightnessSlider->value());
    if (CameraProcAmp)
        CameraProcAmp->Set(VideoProcAmp_Brightness, BrightnessSlider->value(), VideoProcAmp_Flags_Auto);
}

// The round trip ends by itself. Typing 100 moves the slider to 100, whose handler sets the spin
// box to 100; if that leads back here, the slider already stands at 100 and signals nothing.
void TVideoForm::BrightSpinEditChange() { BrightnessSlider->setValue(roundEven(BrightSpinEdit->value())); }

void TVideoForm::ContrastSliderChange()
{
    // Contrast works like brightness: this handler updates the spin box and writes to the camera,
    // and the spin box comes in through the slider.
    ContrastSpinEdit->setValue(ContrastSlider->value());
    if (CameraProcAmp)
        CameraProcAmp->Set(VideoProcAmp_Contrast, ContrastSlider->value(), VideoProcAmp_Flags_Auto);
}

void TVideoForm::ContrastSpinEditChange() { ContrastSlider->setValue(roundEven(ContrastSpinEdit->value())); }

void TVideoForm::SavePreSet1Click(QObject* sender)
{
    text::IniFile ini(presetsFile().toStdString());
    std::string error;
    // The braces form a PresetCamera for this one call. Interfaces that are null simply leave
    // their properties out of the preset. The sender's Tag picks the section.
    if (!SavePreset(ini, tagOf(sender), { CameraProcAmp, CameraControlIntf, CameraKsHandle }, error))
        warn(QStringLiteral("Preset %1 cannot be saved in %2: %3")
                 .arg(tagOf(sender))
                 .arg(presetsFile(), QString::fromStdString(error)));
}

void TVideoForm::PreSet1Click(QObject* sender)
{
    const QString file = presetsFile();
    // Tells the user when there is no file yet, instead of leaving a click without visible effect.
    if (!QFileInfo::exists(file)) {
        vcl::showMessage(this, { QStringLiteral("ZelCap V3"), QFileInfo(file).absoluteFilePath() + QStringLiteral(" not found!") });
        return;
    }
    const text::IniFile ini(file.toStdString());
    // The sender may be a menu action or a tool button, since its Tag alone is used: 2 reads
    // PRESET2. Brightness and contrast go through the sliders, so that slider, spin box and camera
    // show the same value afterwards.
    ApplyPreset(ini, tagOf(sender), { CameraProcAmp, CameraControlIntf, CameraKsHandle },
        [this](LONG v) { BrightnessSlider->setValue(v); }, [this](LONG v) { ContrastSlider->setValue(v); });
}

// --- Frame saving ---------------------------------------------------------------------------

void TVideoForm::FolderClick() { frameSaving_->chooseFolder(); }

void TVideoForm::FileClick() { frameSaving_->chooseFile(); }

void TVideoForm::GrabClick() { frameSaving_->saveNumbered(*SampleGrabber1); }

void TVideoForm::GrabToClick() { frameSaving_->saveAs(*SampleGrabber1); }

// --- Marker --------------------------------------------------------------------------------

void TVideoForm::MenuMarkerClick()
{
    marker_.cross = MenuMarker->isChecked();
    // The item and the button follow each other. F12 checks the item, this line presses the
    // button, and its handler sets the item to the state it already has, which emits nothing and
    // ends the chain.
    MarkerButton->setChecked(MenuMarker->isChecked());
}

void TVideoForm::MarkerButtonClick()
{
    MenuMarker->setChecked(MarkerButton->isChecked());
    marker_.cross = MenuMarker->isChecked();
}

void TVideoForm::MenuMarkerColorClick()
{
    const auto color = viewers::runColorDialog(this, vcl::toQColor(static_cast<vcl::TColor>(ColorDialog1->property("Color").toLongLong())));
    // No answer means the dialog was cancelled, and the old colour stays.
    if (!color)
        return;
    const vcl::TColor value = vcl::fromQColor(*color);
    // The value is kept twice: the property is what the settings store and the next dialog starts
    // from, while marker_ is what the frame callback draws with. Both must change together, as for
    // size and thickness below.
    ColorDialog1->setProperty("Color", static_cast<int>(value));
    marker_.color = value;
}

void TVideoForm::MenuMarkerSizeClick()
{
    const auto answer = viewers::runInputBox(this, QStringLiteral("Marker size"),
        QStringLiteral("Percentage of window size (1-100)"), QString::number(tagOf(MenuMarkerSize)));
    if (!answer)
        return;
    const int size = viewers::markerSizeFromAnswer(*answer);
    // The Tag now holds the converted number, not the typed text, so the next input box starts
    // from the value really in use.
    MenuMarkerSize->setProperty("Tag", size);
    marker_.size = size;
}

void TVideoForm::MenuMarkerDepthClick()
{
    const auto answer = viewers::runInputBox(this, QStringLiteral("Line thickness"),
        QStringLiteral("Number of pixels (1-20)"), QString::number(tagOf(MenuMarkerDepth)));
    if (!answer)
        return;
    // The typed text becomes a number before either copy is set, so the Tag and marker_ receive
    // the same thickness.
    const int thickness = viewers::markerThicknessFromAnswer(*answer);
    MenuMarkerDepth->setProperty("Tag", thickness);
    marker_.thickness = thickness;
}

void TVideoForm::SampleGrabber1Buffer(double, BYTE* buffer, LONG length, const BITMAPINFOHEADER& header)
{
    // A frame in another layout, or an empty one, passes through without a marker, since the
    // drawing counts on three bytes per pixel.
    if (header.biBitCount != 24 || header.biCompression != BI_RGB || length <= 0)
        return;
    // A bitmap stored top row first has a negative height, so -480 must be taken as 480 rows. The
    // marker goes into the grabber's own buffer, and the length is handed over along with the
    // dimensions.
    viewers::drawMarker(buffer, static_cast<size_t>(length), header.biWidth, std::abs(header.biHeight), marker_);
}

} // namespace zelcapv3
