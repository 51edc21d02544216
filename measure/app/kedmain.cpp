/*
 * Runs the main window: frames come from the capture control, go through convolution, accumulation
 * and drawing, and the window switches between live capture (WorkMode 2) and a still picture
 * (WorkMode 1). CapTimer asks for a frame, CapBitmapGrabbed copies a good one into FramePixels,
 * and ShowCapImage acts on it and on the request flags that buttons and keys leave behind. Forms,
 * dialogs and the script host share the one MeasureState given to the constructor. The constructor
 * builds the controls, the first show opens capture, ConfigTimer loads the settings and starts the
 * preview, and FormClose saves and shuts down once.
 */
#include "measure/app/kedmain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>
#include <filesystem>

#include "measure/app/adjsum.h"
#include "measure/app/kedscript.h"
#include "measure/app/language.h"
#include "measure/app/video_panel.h"
#include "measure/bus/adjbp.h"
#include "measure/bus/adjport.h"
#include "measure/bus/powercommands.h"
#include "measure/bus/prtprocs.h"
#include "measure/core/accumulation.h"
#include "measure/core/parameter_file.h"
#include "measure/core/row_workers.h"
#include "measure/core/sum_file.h"
#include "measure/dialogs/adjcard.h"
#include "measure/dialogs/adjsave.h"
#include "measure/dialogs/pr.h"
#include "measure/dialogs/uprint.h"
#include "measure/dialogs/wrap.h"
#include "measure/dialogs/yrgb.h"
#include "measure/graphs/graphforms.h"
#include "measure/graphs/graphpass.h"
#include "measure/report/def1.h"
#include "measure/report/rep.h"
#include "measure/report/report_tables.h"
#include "measure/script/sd.h"
#include "measure/tuner/tuner.h"
#include "platform/kernel/ticks.h"
#include "platform/print/printer.h"
#include "platform/text/inifile.h"
#include "platform/text/numbers.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/programfolder.h"

namespace zelcam::measure {

namespace {

constexpr char kVersion[] = "31.1";
// Read by the start-up timer and written again at close, both in the program folder, so a session
// starts with the settings the last one ended with.
constexpr char kConfigFile[] = "Config.pdt";
// Put on the live panel when CheckFrame finds another pixel format; the next frame that passes the
// check clears it in ShowCapImage.
constexpr char kNot24Bit[] = "Установите формат изображения 24 bit";
// Live frames are asked for at this interval. A shorter one only wakes the
// program more often: a camera delivers at most 50 frames a second.
constexpr int kCapTimerInterval = 5;

// The main window's language lines: (line, component name).
struct TextLine {
    // Counted from zero in LangStrings; a line past the end of the file gives an empty text.
    int line;
    const char* component;
    // True puts the text in the tool tip instead of on the face. applyTexts looks at it for
    // widgets only, not for menus and actions.
    bool hint;
};
// The names must equal the object names set in buildMenus and buildPanels. A name that matches
// nothing is passed over silently, so a misspelt row shows up only as an untranslated control.
constexpr TextLine kTexts[] = {
    { 1, "AdjMenu", false }, { 2, "ViewMenu", false }, { 3, "MeasMenu", false }, { 4, "InstrMenu", false },
    { 5, "DriverSelectMenu", false }, { 8, "AdjCardMenu", false }, { 9, "YMenu", false },
    { 12, "AdjSumMenu", false }, { 13, "SaveConfigMenu", false }, { 14, "LoadConfigMenu", false },
    { 15, "GrXMenu", false }, { 16, "GrYMenu", false }, { 17, "ZoomMenu", false }, { 18, "SignalMenu", false },
    { 19, "ZGRMenu", false }, { 20, "ZGrYMenu", false }, { 21, "NerMenu", false }, { 22, "ModMenu", false },
    { 23, "Repmenu", false }, { 24, "SdMenu", false }, { 25, "IzmBtn", true }, { 26, "CapBtn", true },
    { 28, "FreezeBtn", true }, { 29, "RdBtn", true }, { 30, "WrBtn", true }, { 31, "AdjPrintBut", true },
    { 32, "PrintBut", true }, { 33, "SumBtn", true }, { 34, "SumFreezeBtn", true }, { 35, "CursorBtn", true },
    { 36, "OnTopBtn", true }, { 217, "DefMenu", false }, { 238, "AdjWrapMenu", false }, { 241, "SDefMenu", false },
    { 259, "AdjSaveMenu", false }, { 264, "CycleSaveBtn", true }, { 268, "AccL", false }, { 269, "SaveL", false },
    { 274, "AdjPortMenu", false }, { 279, "AdjBPMenu", false },
};

// The window items that show and hide a window: (item, form, stored state).
struct WindowItem {
    const char* item;
    const char* form;
    // A pointer to member, so that one loop can reach the right entry of any WindowStates with
    // windows.*w.stored.
    StoredWindow WindowStates::*stored;
};
// Creation, loading, storing and hiding all walk this table. A new row needs an action of that
// object name added in buildMenus before its loop, because the result of findChild is used there
// without a test, and a form name that makeForm or the form factory knows.
constexpr WindowItem kWindowItems[] = {
    { "GrXMenu", "GrForm", &WindowStates::GrForm }, { "GrYMenu", "GrYForm", &WindowStates::GrYForm },
    { "ZoomMenu", "ZoomForm", &WindowStates::ZoomForm }, { "SignalMenu", "SignalForm", &WindowStates::SignalForm },
    { "ZGRMenu", "ZGrForm", &WindowStates::ZGrForm }, { "ZGrYMenu", "ZGrYForm", &WindowStates::ZGrYForm },
    { "NerMenu", "NerForm", &WindowStates::NerForm }, { "ModMenu", "ModForm", &WindowStates::ModForm },
    { "Repmenu", "RepForm", &WindowStates::RepForm }, { "SdMenu", "SdForm", &WindowStates::SdForm },
    { "DefMenu", "DefForm", &WindowStates::DefForm }, { "SDefMenu", "SDefForm", &WindowStates::SDefForm },
    { "Def1Menu", "Def1Form", &WindowStates::Def1Form }, { "AdjTunerMenu", "TunerForm", &WindowStates::TunerForm },
};

// The windows made at start, in their order; the measurement windows come
// from the factory when first asked for.
constexpr const char* kStartForms[] = { "YForm", "PrForm", "RepForm", "AdjCardForm", "CommentForm", "SdForm",
    "TunerForm", "AdjSaveForm", "Def1Form" };

// The windows the always-on-top button governs.
constexpr const char* kOnTopForms[] = { "ZGrForm", "ZGrYForm", "GrForm", "GrYForm", "ZoomForm", "SignalForm",
    "DefForm", "Def1Form", "SDefForm", "ModForm", "NerForm", "TunerForm" };

// The buttons stand in a row placed by hand, so only the left edge varies. The object name is what
// applyTexts later finds the tool tip's button by.
QToolButton* toolButton(QWidget* parent, const char* name, int left, const QString& face)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(left, 5, 24, 24);
    button->setText(face);
    button->setAutoRaise(false);
    return button;
}

// A small printer: a sheet coming out of the machine.
QIcon printerIcon()
{
    QPixmap pixmap(16, 16);
    // A new pixmap holds undefined pixels, so it is cleared before anything is drawn on it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    painter.drawRect(4, 1, 8, 5);
    painter.setBrush(QColor(160, 160, 160));
    // The drawing order gives the depth: the grey body covers the lower edge of the back sheet,
    // and the front sheet is then drawn over the body.
    painter.drawRect(1, 6, 14, 6);
    painter.setBrush(Qt::white);
    painter.drawRect(4, 10, 8, 5);
    return QIcon(pixmap);
}

// Sets its own plain font because child widgets would otherwise inherit the window's bold one. The
// label stays hidden until an accumulation or a save run shows it.
QLabel* indicatorLabel(QWidget* parent, const char* name, int left, int top)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(13);
    font.setBold(false);
    label->setFont(font);
    label->move(left, top);
    label->resize(80, 14);
    label->hide();
    return label;
}

QProgressBar* indicatorBar(QWidget* parent, const char* name, int top)
{
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setGeometry(386, top, 93, 12);
    bar->setTextVisible(false);
    bar->hide();
    return bar;
}

// Lets one caller serve both kinds of name: "Config.pdt" with the folder "/data" gives
// "/data/Config.pdt", while a full path from a file dialog such as "/tmp/a.pdt" comes back
// unchanged.
std::filesystem::path inFolder(const std::string& folder, const std::string& name)
{
    const std::filesystem::path file(name);
    return file.is_absolute() ? file : std::filesystem::path(folder) / file;
}

} // namespace

// ---------------------------------------------------------------- still image

void TStillImage::setPicture(const Picture& picture)
{
    image_ = QImage(picture.Width, picture.Height, QImage::Format_BGR888);
    // The picture's rows are packed, but QImage pads its scan lines to a multiple of 4 bytes, so
    // the rows are copied one at a time. At a width of 573 a row is 1719 bytes here and 1720 in
    // the image; a single block copy would slant the picture.
    const size_t row = size_t(picture.Width) * 3;
    for (int32_t y = 0; y < picture.Height; ++y)
        std::memcpy(image_.scanLine(y), picture.Pixels.data() + size_t(y) * row, row);
    update();
}

// The image is stretched to the widget's rectangle, so the scale on screen is decided entirely by
// the geometry that FormResize or FormKeyDown gives the widget. Before the first picture it is
// plain black.
void TStillImage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (image_.isNull())
        painter.fillRect(rect(), Qt::black);
    else
        painter.drawImage(rect(), image_);
}

// The kinds are 0 for press, 1 for move and 2 for release, the same codes that eventFilter hands
// to Panel2Mouse. Press and release count for the left button only.
void TStillImage::mousePressEvent(QMouseEvent* event)
{
    if (OnMouse && event->button() == Qt::LeftButton)
        OnMouse(0, event->position().toPoint());
}
// Without mouse tracking Qt sends moves only while a button is held. Which button it is does not
// matter here, as Image1Mouse drops moves outside a drag.
void TStillImage::mouseMoveEvent(QMouseEvent* event)
{
    if (OnMouse)
        OnMouse(1, event->position().toPoint());
}
void TStillImage::mouseReleaseEvent(QMouseEvent* event)
{
    if (OnMouse && event->button() == Qt::LeftButton)
        OnMouse(2, event->position().toPoint());
}

// ---------------------------------------------------------------- creation

TKedMainForm::TKedMainForm(MeasureState& state, KedMainEnvironment environment)
    : QMainWindow(nullptr), state_(state), env_(std::move(environment))
{
    setObjectName(QStringLiteral("KedMainForm"));
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(13);
    font.setBold(true);
    setFont(font);
    resize(573, 513);
    // After this env_.Passes is not null, and the rest of the class uses it without a test.
    if (!env_.Passes)
        env_.Passes = &countingPasses_;
    // The graph windows, and the graph drawing that begins every pass.
    env_.MakeForm = [this, others = env_.MakeForm ? env_.MakeForm : FormFactory(MakeStandInForm)](const std::string& name) {
        // The factory that came with the environment is kept in the capture before env_.MakeForm
        // is replaced by this lambda. A name for which MakeGraphForm gives null goes on to it, or
        // to MakeStandInForm when the environment brought none.
        const GraphWindowHost host { [this] { env_.Passes->GrShow(); }, [this] { env_.Passes->ResetTimeStats(); } };
        QWidget* form = MakeGraphForm(name, state_, host);
        return form ? form : others(name);
    };
    // The forms are looked up again on every call, because graph windows are made only when first
    // asked for. A form that does not exist yet is passed as null.
    env_.Passes->DrawGraphs = [this] {
        return DrawGraphWindows(state_,
            { qobject_cast<TZoomForm*>(ExistingForm("ZoomForm")), env_.Passes->TunerStep, qobject_cast<TGrForm*>(ExistingForm("GrForm")),
                qobject_cast<TGrYForm*>(ExistingForm("GrYForm")), qobject_cast<TZGrForm*>(ExistingForm("ZGrForm")),
                qobject_cast<TZGrYForm*>(ExistingForm("ZGrYForm")) });
    };

    // The lines below already use the tuner menu item and the still image, and applyTexts searches
    // for the controls by name, so both builders have to run first.
    buildMenus();
    buildPanels();

    FrameState& frame = state_.Frame;
    // A scale of 0 means the picture fills the window; 1, 2 and 3 stand for 1:1, 1:2 and 1:4.
    frame.DisplayScale = 0;
    // Zero sizes differ from those of a real frame, so the first one triggers a layout in
    // CapBitmapGrabbed.
    frame.LastFrameWidth = frame.LastFrameHeight = 0;
    state_.Measurement.Signal.WriteStatRequest = false;
    AdjTunerMenu->setVisible(false);
    CycleSaveSettings& cycle = state_.Measurement.CycleSave;
    cycle.CycleCounter = 1;
    cycle.CycleFirstSave = false;
    cycle.CycleMeanInterval = 0;
    state_.Script.Counter = 0;
    state_.Measurement.NonUniformity.ApertureSize = 1;

    // Set before anything else touches a file: the language file, the report cells and the
    // configuration are all found through this folder.
    state_.App.ProgramDir = env_.ProgramDir.empty() ? vcl::programFolder().toStdString() : env_.ProgramDir;
    const std::filesystem::path language = std::filesystem::path(state_.App.ProgramDir) / kLanguageFileName;
    // A per-user data folder starts with the files shipped beside the program.
    if (!std::filesystem::exists(language)) {
        const QString shipped = QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kLanguageFileName);
        // The result of the copy needs no test here, since a copy that failed makes the load below
        // fail.
        if (QFileInfo::exists(shipped))
            QFile::copy(shipped, QString::fromStdString(language.string()));
    }
    std::string error;
    if (!LoadLanguageFile(language, state_.App.LangStrings, error)) {
        vcl::showMessage(nullptr,
            { QStringLiteral("Error"),
                QStringLiteral("Language support file \"ZelCap.LNG\" not found, the program will be terminated"),
                vcl::MessageIcon::Warning, vcl::MessageButtons::Ok });
        // created_ is still false at this point. showEvent, closeEvent and the destructor test it,
        // so a window left in this state neither opens capture nor overwrites the saved settings.
        return;
    }
    // A short file is no reason to stop: text() gives an empty string for each line that is not
    // there.
    if (state_.App.LangStrings.size() < size_t(kLanguageLinesUsed)) {
        languageWarning_ = "The language file \"" + language.string() + "\" has "
            + std::to_string(state_.App.LangStrings.size()) + " lines; the program uses "
            + std::to_string(kLanguageLinesUsed) + ". The missing texts stay empty.";
        vcl::showMessage(nullptr,
            { QStringLiteral("Warning"), QString::fromStdString(languageWarning_), vcl::MessageIcon::Warning,
                vcl::MessageButtons::Ok });
    }

    state_.Bus.DirectPortIo = false;
    state_.Script.Levels = ScriptLevels();
    state_.Script.Running = false;
    state_.Script.Continue = true;
    state_.Script.InstructionFileName.clear();
    state_.Cursor.CursorStyle = 1;
    state_.Measurement.Signal.StoreMeanRequest = state_.Measurement.Signal.StoreMaxMinRequest = false;
    state_.Measurement.Modulation.DenominatorStored = false;
    frame.Closing = false;

    QApplication::setEffectEnabled(Qt::UI_FadeTooltip, false);
    QPalette tips = QToolTip::palette();
    tips.setColor(QPalette::ToolTipBase, QColor(0, 255, 255));
    QToolTip::setPalette(tips);

    // Gives the still mode something to show and a size to centre the cursor in before any frame
    // has been frozen or file read.
    frame.StillBitmap = FrameState::blackPicture();
    Image1->setPicture(frame.StillBitmap);
    state_.Cursor.ImageDrag = state_.Cursor.RowGraphDrag = state_.Cursor.ColumnGraphDrag = false;
    frame.FreezeRequest = frame.SumFreezeRequest = frame.StopFrameSaveRequest = false;
    // Serves as the file name in stopFrameSave, so numbering starts at 1 in each session.
    frame.StopFrameCounter = 1;

    // Shared by the convolution and the accumulation steps, which get it as a plain pointer; the
    // window keeps ownership.
    workers_ = std::make_unique<RowWorkers>();
    // Needs the loaded language lines as well as the finished controls.
    applyTexts();

    // The report cells for every input; a missing file defines none.
    std::string parError;
    // A negative result is the error case; the program then goes on after the message.
    if (LoadParIni(state_.App.ProgramDir, state_.Reports, parError) < 0)
        showError(parError);
    // The script host takes a bus by reference and so needs one in any case. The rest of this
    // class tests env_.Bus instead and does nothing on the bus when the environment brought none.
    if (!env_.Bus)
        ownBus_ = std::make_unique<SerialBus>(state_.Bus);
    scriptHost_ = new TKedScriptHost(*this, state_, env_.Bus ? *env_.Bus : *ownBus_);
    // A parameter file loaded by a script reaches the windows by the same path as one chosen from
    // the menu.
    scriptHost_->ConfigLoaded = [this](const ParameterLoadResult& result) {
        configLoaded(result);
        showPowerLevels();
    };
    env_.Passes->StatisticsDone = [this] {
        state_.Script.Continue = true;
        scriptHost_->Engine().Release(ScriptWait::Statistics);
    };
    // Gives true when the tuner window does not exist or is hidden, and otherwise what DrawPanels
    // returns. DrawGraphs was set earlier but still sees this function, because it reads the
    // member at each call.
    env_.Passes->TunerStep = [this] {
        auto* tuner = qobject_cast<TTunerForm*>(ExistingForm("TunerForm"));
        return !tuner || !tuner->isVisible() || tuner->DrawPanels();
    };
    // Has to follow the creation of the script host, since RepForm and SdForm are handed the host
    // or its engine.
    for (const char* name : kStartForms)
        Form(name);

    // Installed on the application, so eventFilter is called for events of all its objects and has
    // to pick out the ones it wants.
    qApp->installEventFilter(this); // key preview
    // Set last: from here on a show opens capture and a close saves the settings.
    created_ = true;
    // Fires once the event loop runs, which keeps the loading of the configuration and the start
    // of the preview out of the constructor.
    ConfigTimer->start();
}

TKedMainForm::~TKedMainForm()
{
    // Comes first, so that events raised while the forms are deleted no longer arrive through the
    // application.
    qApp->removeEventFilter(this);
    // A window destroyed without a close event still saves its settings and shuts down the devices
    // here.
    if (!closed_ && created_)
        FormClose();
    if (scriptHost_)
        scriptHost_->Engine().Stop();
    // These functions capture this window, while the passes object may belong to the environment
    // and outlive it. They are emptied before the forms they look up are deleted.
    env_.Passes->DrawGraphs = nullptr;
    env_.Passes->TunerStep = nullptr;
    env_.Passes->StatisticsDone = nullptr;
    // A pointer may already be null here, and deleting null does nothing.
    for (auto& [name, form] : forms_)
        delete form.data();
    delete adjSumForm_.data();
    delete wrapForm_.data();
    delete adjPortDlg_.data();
    delete adjBPForm_.data();
}

void TKedMainForm::buildMenus()
{
    // The object name ties the action to kTexts and kWindowItems. Most captions are left empty
    // here and filled in by applyTexts.
    auto item = [this](QMenu* menu, const char* name, const QString& caption = {}) {
        auto* action = menu->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    AdjMenu = menuBar()->addMenu(QString());
    AdjMenu->setObjectName(QStringLiteral("AdjMenu"));
    DriverSelectMenu = item(AdjMenu, "DriverSelectMenu");
    AdjPortMenu = item(AdjMenu, "AdjPortMenu");
    AdjPortMenu->setVisible(false);
    AdjCardMenu = item(AdjMenu, "AdjCardMenu");
    AdjCardMenu->setVisible(false);
    YMenu = item(AdjMenu, "YMenu");
    YMenu->setVisible(false);
    AdjSaveMenu = item(AdjMenu, "AdjSaveMenu");
    AdjWrapMenu = item(AdjMenu, "AdjWrapMenu");
    AdjWrapMenu->setVisible(false);
    AdjSumMenu = item(AdjMenu, "AdjSumMenu");
    AdjSumMenu->setVisible(false);
    AdjMenu->addSeparator()->setObjectName(QStringLiteral("N1"));
    SaveConfigMenu = item(AdjMenu, "SaveConfigMenu");
    LoadConfigMenu = item(AdjMenu, "LoadConfigMenu");
    AdjMenu->addSeparator()->setObjectName(QStringLiteral("N2"));
    M11Menu = item(AdjMenu, "M11Menu", QStringLiteral("1:1"));
    M12Menu = item(AdjMenu, "M12Menu", QStringLiteral("1:2"));
    M14Menu = item(AdjMenu, "M14Menu", QStringLiteral("1:4"));
    // The tags 1, 2 and 3 are the DisplayScale values, so 1:4 carries 3, not 4. M11MenuClick
    // compares the tag with the current scale.
    int tag = 1;
    for (QAction* scale : { M11Menu, M12Menu, M14Menu }) {
        scale->setCheckable(true);
        scale->setData(tag++);
        connect(scale, &QAction::triggered, this, [this, scale] { M11MenuClick(scale); });
    }

    ViewMenu = menuBar()->addMenu(QString());
    ViewMenu->setObjectName(QStringLiteral("ViewMenu"));
    // Hiding the menu's own action takes the whole menu off the bar. Its items still exist, and
    // their check marks are still loaded and stored with the configuration.
    ViewMenu->menuAction()->setVisible(false);
    GrXMenu = item(ViewMenu, "GrXMenu");
    GrYMenu = item(ViewMenu, "GrYMenu");
    ZoomMenu = item(ViewMenu, "ZoomMenu");
    SignalMenu = item(ViewMenu, "SignalMenu");
    ZGRMenu = item(ViewMenu, "ZGRMenu");
    ZGrYMenu = item(ViewMenu, "ZGrYMenu");
    NerMenu = item(ViewMenu, "NerMenu");
    ModMenu = item(ViewMenu, "ModMenu");
    Repmenu = item(ViewMenu, "Repmenu");
    SdMenu = item(ViewMenu, "SdMenu");
    DefMenu = item(ViewMenu, "DefMenu");
    SDefMenu = item(ViewMenu, "SDefMenu");
    Def1Menu = item(ViewMenu, "Def1Menu", QStringLiteral("Подсчет дефектов 3"));
    AdjBPMenu = item(ViewMenu, "AdjBPMenu");
    AdjTunerMenu = item(ViewMenu, "AdjTunerMenu", QStringLiteral("Управление тюнером"));
    for (const WindowItem& w : kWindowItems) {
        // The actions are children of their menu and not of the bar itself; findChild searches
        // through all levels.
        auto* action = menuBar()->findChild<QAction*>(QString::fromLatin1(w.item));
        action->setCheckable(true);
        // Copied into a string so that the lambda owns the name it uses later.
        const std::string form = w.form;
        connect(action, &QAction::triggered, this, [this, action, form] { ToggleWindow(action, form); });
    }

    MeasMenu = menuBar()->addMenu(QString());
    MeasMenu->setObjectName(QStringLiteral("MeasMenu"));
    MeasMenu->menuAction()->setVisible(false);
    // This menu and InstrMenu hold no entries; their commands hang on the action that stands for
    // the menu in the bar.
    connect(MeasMenu->menuAction(), &QAction::triggered, this, &TKedMainForm::MeasMenuClick);
    InstrMenu = menuBar()->addMenu(QString());
    InstrMenu->setObjectName(QStringLiteral("InstrMenu"));
    InstrMenu->menuAction()->setVisible(false);
    connect(InstrMenu->menuAction(), &QAction::triggered, this, &TKedMainForm::InstrMenuClick);

    connect(DriverSelectMenu, &QAction::triggered, this, &TKedMainForm::DriverSelectMenuClick);
    connect(AdjPortMenu, &QAction::triggered, this, &TKedMainForm::AdjPortMenuClick);
    connect(AdjCardMenu, &QAction::triggered, this, [this] { ShowWindow("AdjCardForm"); });
    connect(YMenu, &QAction::triggered, this, [this] { ShowWindow("YForm"); });
    connect(AdjSaveMenu, &QAction::triggered, this, [this] { ShowWindow("AdjSaveForm"); });
    connect(AdjWrapMenu, &QAction::triggered, this, &TKedMainForm::AdjWrapMenuClick);
    connect(AdjSumMenu, &QAction::triggered, this, &TKedMainForm::AdjSumMenuClick);
    connect(SaveConfigMenu, &QAction::triggered, this, &TKedMainForm::SaveConfigMenuClick);
    connect(LoadConfigMenu, &QAction::triggered, this, &TKedMainForm::LoadConfigMenuClick);
    connect(AdjBPMenu, &QAction::triggered, this, &TKedMainForm::AdjBPMenuClick);
}

void TKedMainForm::buildPanels()
{
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("Client"));
    setCentralWidget(client);
    // FormResize measures this widget, so the filter calls it again whenever the widget's size
    // changes.
    client->installEventFilter(this);

    Bevel1 = new QFrame(client);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::Box);
    Bevel1->setFrameShadow(QFrame::Sunken);

    SB1 = new QScrollArea(client);
    SB1->setObjectName(QStringLiteral("SB1"));
    SB1->setFrameShape(QFrame::NoFrame);
    // FormResize sizes the content itself: as large as the view when fitting, or as large as the
    // picture when scrolling.
    SB1->setWidgetResizable(false);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("SB1Content"));
    QPalette black = content->palette();
    black.setColor(QPalette::Window, Qt::black);
    content->setPalette(black);
    // Without this the palette's black would not be painted and the area around a small picture
    // would keep the default colour.
    content->setAutoFillBackground(true);
    SB1->setWidget(content);

    // The live panel and the still image lie in the same place. SetCapMode and SetIzmMode show one
    // and hide the other.
    Panel2 = new TVideoPanel(content);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    // The panel's mouse presses, moves and releases are picked up in eventFilter, whereas Image1
    // reports its own through OnMouse.
    Panel2->installEventFilter(this);
    Image1 = new TStillImage(content);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->hide();
    Image1->OnMouse = [this](int kind, QPoint p) { Image1Mouse(kind, p); };
    // The paint box over the picture: marks drawn on top, mouse to the picture.
    PB1 = new QWidget(Image1);
    PB1->setObjectName(QStringLiteral("PB1"));
    PB1->setAttribute(Qt::WA_TransparentForMouseEvents);
    PB1->hide();

    Panel1 = new QFrame(client);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Sunken);
    GroupBox3 = new QGroupBox(QStringLiteral("Dialogs"), Panel1);
    GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
    GroupBox3->setGeometry(2, 1, 163, 37);
    lbDialogs = new QComboBox(GroupBox3);
    lbDialogs->setObjectName(QStringLiteral("lbDialogs"));
    lbDialogs->setGeometry(4, 14, 153, 21);
    GroupBox1 = new QGroupBox(QStringLiteral("Video Mode"), Panel1);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(166, 1, 163, 37);
    cbVModes = new QComboBox(GroupBox1);
    cbVModes->setObjectName(QStringLiteral("cbVModes"));
    cbVModes->setGeometry(4, 14, 153, 21);
    for (QGroupBox* box : { GroupBox3, GroupBox1 }) {
        // Undoes the bold font inherited from the window, as a 37 pixel high box has little room.
        QFont small = box->font();
        small.setBold(false);
        small.setPixelSize(11);
        box->setFont(small);
    }
    // activated comes from a choice by the user and not from setCurrentIndex, so filling the list
    // by program does not restart the preview.
    connect(cbVModes, &QComboBox::activated, this, [this] { cbVModesChange(); });
    connect(lbDialogs, &QComboBox::activated, this, [this] { lbDialogsClick(); });

    // Has no fixed place: FormResize puts it beside the two boxes or, in a narrow window, below
    // them.
    Panel3 = new QFrame(Panel1);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->resize(526, 33);
    IzmBtn = toolButton(Panel3, "IzmBtn", 4, QStringLiteral("И"));
    CapBtn = toolButton(Panel3, "CapBtn", 29, QStringLiteral("▶"));
    FreezeBtn = toolButton(Panel3, "FreezeBtn", 54, QStringLiteral("❚❚"));
    RdBtn = toolButton(Panel3, "RdBtn", 79, {});
    RdBtn->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    WrBtn = toolButton(Panel3, "WrBtn", 103, {});
    WrBtn->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    AdjPrintBut = toolButton(Panel3, "AdjPrintBut", 128, QStringLiteral("⚙"));
    PrintBut = toolButton(Panel3, "PrintBut", 152, {});
    PrintBut->setIcon(printerIcon());
    CursorBtn = toolButton(Panel3, "CursorBtn", 205, QStringLiteral("+"));
    OnTopBtn = toolButton(Panel3, "OnTopBtn", 230, QStringLiteral("⊤"));
    SumBtn = toolButton(Panel3, "SumBtn", 256, QStringLiteral("Σ"));
    SumFreezeBtn = toolButton(Panel3, "SumFreezeBtn", 281, QStringLiteral("Σ❚"));
    CycleSaveBtn = toolButton(Panel3, "CycleSaveBtn", 305, QStringLiteral("⟳"));
    CycleSaveBtn->hide();
    // These buttons keep a state. The others act once per click; FreezeBtn and SumFreezeBtn just
    // leave a request for a coming frame.
    for (QToolButton* toggle : { IzmBtn, CapBtn, OnTopBtn, SumBtn, CycleSaveBtn })
        toggle->setCheckable(true);
    IzmBtn->setChecked(true);
    AccL = indicatorLabel(Panel3, "AccL", 308, 1);
    SaveL = indicatorLabel(Panel3, "SaveL", 336, 15);
    SumQuantL = indicatorLabel(Panel3, "SumQuantL", 484, 1);
    SaveQL = indicatorLabel(Panel3, "SaveQL", 484, 16);
    // Wider than the other labels because it holds the counter together with the save rate, as in
    // "5 - ( 2.00 frame/sec.)".
    SaveQL->resize(200, 14);
    G1 = indicatorBar(Panel3, "G1", 4);
    G2 = indicatorBar(Panel3, "G2", 18);
    AccL->setText(QStringLiteral("Накопление:"));
    SaveL->setText(QStringLiteral("Запись:"));

    connect(IzmBtn, &QToolButton::clicked, this, &TKedMainForm::IzmBtnClick);
    connect(CapBtn, &QToolButton::clicked, this, &TKedMainForm::CapBtnClick);
    connect(FreezeBtn, &QToolButton::clicked, this, &TKedMainForm::FreezeBtnClick);
    connect(RdBtn, &QToolButton::clicked, this, &TKedMainForm::RdBtnClick);
    connect(WrBtn, &QToolButton::clicked, this, &TKedMainForm::WrBtnClick);
    connect(AdjPrintBut, &QToolButton::clicked, this, &TKedMainForm::AdjPrintButClick);
    connect(PrintBut, &QToolButton::clicked, this, &TKedMainForm::PrintButClick);
    connect(CursorBtn, &QToolButton::clicked, this, &TKedMainForm::CursorBtnClick);
    connect(OnTopBtn, &QToolButton::clicked, this, &TKedMainForm::OnTopBtnClick);
    connect(SumBtn, &QToolButton::clicked, this, &TKedMainForm::SumBtnClick);
    connect(SumFreezeBtn, &QToolButton::clicked, this, &TKedMainForm::SumFreezeBtnClick);
    connect(CycleSaveBtn, &QToolButton::clicked, this, &TKedMainForm::CycleSaveBtnClick);

    ConfigTimer = new QTimer(this);
    ConfigTimer->setObjectName(QStringLiteral("ConfigTimer"));
    ConfigTimer->setInterval(1);
    ConfigTimer->setSingleShot(true);
    connect(ConfigTimer, &QTimer::timeout, this, &TKedMainForm::ConfigTimerTimer);
    CapTimer = new QTimer(this);
    CapTimer->setObjectName(QStringLiteral("CapTimer"));
    CapTimer->setInterval(kCapTimerInterval);
    connect(CapTimer, &QTimer::timeout, this, &TKedMainForm::CapTimerTimer);

    // A window without a capture control is allowed; the other uses of env_.Cap test it for null
    // too.
    if (env_.Cap) {
        env_.Cap->OnBitmapGrabbed = [this](const FrameHeader& h, const uint8_t* p, size_t n) { CapBitmapGrabbed(h, p, n); };
        env_.Cap->OnChangeDevice = [this] { capChangeDevice(); };
        env_.Cap->OnStartPreview = [this] { CapStartPreview(); };
    }
}

QString TKedMainForm::text(int line) const
{
    const auto& lines = state_.App.LangStrings;
    // The sign is tested before the cast, because a negative number would turn into a huge size_t.
    if (line < 0 || size_t(line) >= lines.size())
        return {};
    return QString::fromStdString(lines[size_t(line)]);
}

void TKedMainForm::applyTexts()
{
    setWindowTitle(text(0) + QLatin1Char(' ') + QLatin1String(kVersion));
    for (const TextLine& t : kTexts) {
        const QString name = QString::fromLatin1(t.component);
        // Menus are tried before widgets, as a QMenu is a widget too and would otherwise get a
        // tool tip instead of its title.
        if (auto* menu = findChild<QMenu*>(name)) {
            menu->setTitle(text(t.line));
        } else if (auto* action = findChild<QAction*>(name)) {
            action->setText(text(t.line));
        } else if (auto* widget = findChild<QWidget*>(name)) {
            if (t.hint)
                widget->setToolTip(text(t.line));
            else if (auto* label = qobject_cast<QLabel*>(widget))
                label->setText(text(t.line));
        }
    }
}

void TKedMainForm::updateCaption(const std::string& captionName)
{
    if (captionName.empty())
        setWindowTitle(text(0) + QLatin1Char(' ') + QLatin1String(kVersion));
    else
        setWindowTitle(QString::fromStdString(ParameterFileCaption(text(0).toStdString(), captionName)));
}

// Milliseconds, from the environment's clock when there is one, so that a test can set the time.
// The 32-bit count returns to zero after about 49.7 days.
uint32_t TKedMainForm::tick() const { return env_.TickCount ? env_.TickCount() : GetTickCount(); }

void TKedMainForm::showError(const std::string& message)
{
    vcl::showMessage(this, { QStringLiteral("Error"), QString::fromStdString(message), vcl::MessageIcon::Error,
                               vcl::MessageButtons::Ok });
}

// ---------------------------------------------------------------- start-up and close

std::string TKedMainForm::SettingsIniName() const
{
    if (!env_.SettingsFile.empty())
        return env_.SettingsFile;
    return (std::filesystem::path(state_.App.ProgramDir) / "ZelCap.ini").string();
}

// False both without a capture control and when the control finds no device.
bool TKedMainForm::InitCapture() { return env_.Cap && env_.Cap->InitGraphBuilder(); }

void TKedMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Show events come again after full screen changes, as FormKeyDown calls show() itself; shown_
    // keeps FormShow to the first one.
    if (!shown_ && created_) {
        shown_ = true;
        FormShow();
    }
}

void TKedMainForm::FormShow()
{
    if (!InitCapture()) {
        vcl::showMessage(this, { QStringLiteral("ZelCap"), QStringLiteral("Can't init capture!"),
                                   vcl::MessageIcon::Error, vcl::MessageButtons::Ok });
        // Queued so that the window closes after the show event has been dealt with. The lines
        // below still run before that.
        QTimer::singleShot(0, this, &QWidget::close);
    }
    const text::IniFile settings(SettingsIniName());
    const std::string config = settings.readString("Graph", "Config", "");
    // Chooses the device settings only; the preview starts later, in ConfigTimerTimer through
    // SetCapMode.
    if (!config.empty() && env_.Cap)
        env_.Cap->ApplyGraphConfig(config);
    activateWindow();
    setFocus();
}

void TKedMainForm::loadConfig(const std::string& fileName)
{
    // A missing file gives no message, which is the normal case at a first start, and configLoaded
    // still brings the windows in line with the state. A refused file ends here and leaves windows
    // and caption as they were.
    const ParameterLoadResult result = LoadConfigFile(inFolder(state_.App.ProgramDir, fileName), state_);
    if (!result.Message.empty() && result.LoadStatus != ParameterLoadResult::Status::Missing)
        vcl::showMessage(this, { QStringLiteral("ZelCap"), QString::fromStdString(result.Message),
                                   vcl::MessageIcon::Warning, vcl::MessageButtons::Ok });
    if (result.LoadStatus == ParameterLoadResult::Status::Refused)
        return;
    configLoaded(result);
}

void TKedMainForm::configLoaded(const ParameterLoadResult& result)
{
    updateCaption(result.CaptionName);
    // The windows follow what the file keeps of them.
    const WindowStates& windows = state_.Windows;
    if (auto* tuner = qobject_cast<TTunerForm*>(ExistingForm("TunerForm")))
        tuner->applyControls(windows.Tuner);
    // Any other scale leaves all three items unchecked, which is how fitting to the window appears
    // in the menu.
    M11Menu->setChecked(state_.Frame.DisplayScale == 1);
    M12Menu->setChecked(state_.Frame.DisplayScale == 2);
    M14Menu->setChecked(state_.Frame.DisplayScale == 3);
    for (const WindowItem& w : kWindowItems) {
        const StoredWindow& stored = windows.*w.stored;
        auto* action = menuBar()->findChild<QAction*>(QString::fromLatin1(w.item));
        // A form that is not wanted is looked up but not created just to be hidden. A checked one
        // is made if needed, so form is not null in the branch that shows it.
        QWidget* form = stored.Checked ? Form(w.form) : ExistingForm(w.form);
        if (form) {
            if (auto* onTop = form->findChild<QToolButton*>(QStringLiteral("OnTopBtn")); onTop && onTop->isCheckable())
                onTop->setChecked(stored.OnTop);
        }
        if (stored.Checked) {
            // Placed before it is shown, so that it does not appear at one spot and then jump to
            // another.
            form->setGeometry(stored.Left, stored.Top, stored.Width, stored.Height);
            form->show();
        } else if (form) {
            form->hide();
        }
        action->setChecked(stored.Checked);
    }
    // Without a file there is no stored placement to follow, and in full screen a new geometry
    // would break the display.
    if (result.LoadStatus != ParameterLoadResult::Status::Missing && !fullScreen_) {
        const StoredWindow& main = windows.KedMainForm;
        // The lower limits keep the window usable: a stored width of 0 gives 200, and a stored
        // height of 0 gives 150.
        setGeometry(main.Left, main.Top, std::max(main.Width, 200), std::max(main.Height, 150));
    }
    // The file may have changed the scale without changing the window's size, and then no resize
    // event would call for a new layout.
    FormResize();
}

// Sends the levels held in the state to the bus and then sets the sliders, so that the two agree
// after a load.
void TKedMainForm::sendPowerLevels()
{
    if (env_.Bus)
        SendPowerLevels(*env_.Bus);
    showPowerLevels();
}

void TKedMainForm::showPowerLevels()
{
    if (adjBPForm_ && adjBPForm_->isVisible()) {
        auto* power = static_cast<TAdjBPForm*>(adjBPForm_.data());
        power->SuppSB->setValue(state_.Bus.SupplyLevel);
        power->LightSB->setValue(state_.Bus.LightLevel);
    }
}

void TKedMainForm::ConfigTimerTimer()
{
    ConfigTimer->stop();
    // The window may have been closed before the timer fired; loading or starting the preview then
    // would undo the shutdown.
    if (state_.Frame.Closing)
        return;
    loadConfig(kConfigFile);
    // Set after the load, so these two values stand whatever the file put there.
    state_.Bus.PortNumber = 2;
    state_.Bus.PortRateIndex = 2;
    if (env_.Bus)
        env_.Bus->OpenPort(state_.Bus.PortNumber, state_.Bus.PortRateIndex, false);
    // Follows the opening of the port, because the levels go out over it.
    sendPowerLevels();
    // Makes SetCapMode use its default cursor position until the first frame of this run arrives.
    state_.Frame.FrameAvailable = false;
    SetCapMode();
}

void TKedMainForm::closeEvent(QCloseEvent* event)
{
    if (created_ && !closed_)
        FormClose();
    event->accept();
}

void TKedMainForm::storeWindows()
{
    WindowStates& windows = state_.Windows;
    // In full screen the window's own geometry is that of the screen; the bounds kept on entry are
    // what the next start should use.
    const QRect bounds = fullScreen_ ? savedBounds_ : geometry();
    windows.KedMainForm.Left = bounds.left();
    windows.KedMainForm.Top = bounds.top();
    windows.KedMainForm.Width = bounds.width();
    windows.KedMainForm.Height = bounds.height();
    for (const WindowItem& w : kWindowItems) {
        StoredWindow& stored = windows.*w.stored;
        auto* action = menuBar()->findChild<QAction*>(QString::fromLatin1(w.item));
        // The check mark is stored even for a form that was never made. Its placement then keeps
        // the values it had before, because there is no window to ask.
        stored.Checked = action->isChecked();
        if (QWidget* form = ExistingForm(w.form)) {
            stored.Left = form->x();
            stored.Top = form->y();
            stored.Width = form->width();
            stored.Height = form->height();
            if (auto* onTop = form->findChild<QToolButton*>(QStringLiteral("OnTopBtn")); onTop && onTop->isCheckable())
                stored.OnTop = onTop->isChecked();
        }
    }
    if (auto* tuner = qobject_cast<TTunerForm*>(ExistingForm("TunerForm")))
        windows.Tuner = tuner->controls();
}

void TKedMainForm::FormClose()
{
    // Set at once, so that neither another close event nor the destructor runs the shutdown a
    // second time.
    closed_ = true;
    // From here on frames are dropped, FormResize does nothing, and a form that is hidden no
    // longer clears its menu item.
    state_.Frame.Closing = true;
    CapTimer->stop();
    ConfigTimer->stop();
    if (state_.Script.Running)
        scriptHost_->Engine().Stop();
    // Has to come before the forms are hidden below and before the file is written, since the file
    // is made from the state that this fills.
    storeWindows();
    std::string error;
    if (!SaveConfigFile(inFolder(state_.App.ProgramDir, kConfigFile), state_, error))
        showError(error);
    std::string config;
    if (env_.Cap) {
        env_.Cap->StopPreview();
        env_.Cap->StopCapture();
        // Read after capture has stopped. Without a capture control the text stays empty, and
        // FormShow skips an empty one.
        config = env_.Cap->GetGraphConfig();
    }
    const std::string settingsName = SettingsIniName();
    std::error_code ignored;
    // The file is written anew, so it holds nothing but the Graph section. A file that is not
    // there is no error, hence the ignored code.
    std::filesystem::remove(settingsName, ignored);
    text::IniFile settings(settingsName);
    if (!settings.writeString("Graph", "Config", config))
        showError(settings.lastError());
    if (env_.Bus)
        env_.Bus->ClosePort();
    state_.Frame.FrameAvailable = false;
    // The forms are hidden here and deleted in the destructor.
    for (auto& [name, form] : forms_) {
        if (form)
            form->hide();
    }
    for (QWidget* w : { adjSumForm_.data(), wrapForm_.data(), adjPortDlg_.data(), adjBPForm_.data() }) {
        if (w)
            w->close();
    }
}

// ---------------------------------------------------------------- frame pipeline

void TKedMainForm::CapTimerTimer()
{
    // In still mode the timer goes on ticking without asking for anything. When a request fails in
    // live mode, capture is no longer running, so the timer stops and the window falls back to the
    // still picture.
    if (state_.Frame.WorkMode == 2 && (!env_.Cap || !env_.Cap->RequestBitmap())) {
        CapTimer->stop();
        SetIzmMode();
    }
}

void TKedMainForm::CapBitmapGrabbed(const FrameHeader& header, const uint8_t* pixels, size_t bytes)
{
    // Counted before the frame is checked, so the rate covers frames that are then refused as
    // well. The texts are updated only while the card window is visible.
    if (RecordFrameTick(rateStats_, tick())) {
        if (auto* card = qobject_cast<TAdjCardForm*>(ExistingForm("AdjCardForm")); card && card->isVisible()) {
            card->SpeedLabel->setText(QString::fromStdString(FrameRateText(rateStats_.MeasuredFrameRate)));
            if (rateCurve_)
                rateCurve_->setStats(rateStats_);
        }
    }
    FrameState& frame = state_.Frame;
    if (frame.Closing)
        return;
    // A wrong pixel format is reported on the live panel; a malformed frame is dropped without a
    // word. In both cases the previous frame stays the current one.
    switch (CheckFrame(header, bytes)) {
    case FrameCheck::NotRgb24:
        Panel2->setCaption(QString::fromUtf8(kNot24Bit));
        return;
    case FrameCheck::Malformed:
        return;
    case FrameCheck::Good:
        break;
    }
    // The source's bytes are valid only during this call, but the graphs and the later saves read
    // them afterwards, so they are copied.
    CopyFramePixels(header, pixels, bytes, FramePixels);
    // Taken again after each copy, because the buffer can move when a larger frame makes it grow.
    frame.FrameBits = FramePixels.data();
    frame.Header = header;
    frame.FrameAvailable = true;
    // A new layout is needed only when the size changes; doing it for each frame would also send
    // the scroll bars back to zero.
    if (header.biWidth != frame.LastFrameWidth || header.biHeight != frame.LastFrameHeight) {
        frame.LastFrameWidth = header.biWidth;
        frame.LastFrameHeight = header.biHeight;
        FormResize();
    }
    SignalProceed();
}

void TKedMainForm::SignalProceed() { ShowCapImage(); }

void TKedMainForm::ShowCapImage()
{
    FrameState& frame = state_.Frame;
    if (!frame.FrameAvailable || frame.Closing)
        return;
    // Removes the pixel format message that an earlier frame may have left.
    Panel2->setCaption(QString());
    const int32_t W = frame.Header.biWidth, H = frame.Header.biHeight;
    const FrameView view { frame.FrameBits, W, H };
    // Works on the frame's own bytes before the other steps, so the sum, the display and the saved
    // pictures all start from the filtered frame.
    if (state_.Measurement.Convolution.UseConvolution)
        ApplyConvolution(state_.Measurement.Convolution, view, convolution_, workers_.get());

    bool show = true;
    if (SumBtn->isChecked()) {
        const AccumulationOutcome outcome = AccumulationStep(state_.Accumulation, state_.Sums, view, workers_.get());
        // The accumulation decides whether this frame reaches the screen.
        show = outcome.ShowFrame;
        G1->setRange(0, state_.Accumulation.SumLimit);
        G1->setValue(state_.Sums.SumRunningCount);
        SumQuantL->setText(QString::number(state_.Sums.SumRunningCount));
        // Releasing the button here also makes the second test of SumBtn below fail, so the
        // periodic copy is skipped for a run that has just ended.
        if (outcome.ReleaseSumButton)
            releaseSumButton();
        // Only ever sets the flag; clearing it would lose a request made with the button.
        if (outcome.SumFreezeRequest)
            frame.SumFreezeRequest = true;
        if (outcome.ContinueScript) {
            state_.Script.Continue = true;
            scriptHost_->Engine().Release(ScriptWait::Sum);
        }
    }
    // The request comes from the accumulation or from SumFreezeBtn, and it is honoured even when
    // SumBtn is not pressed. The window then changes to the still mode, so this frame is not
    // drawn.
    if (frame.SumFreezeRequest) {
        frame.SumFreezeRequest = false;
        ShowSumStopFrame();
        show = false;
    }
    if (SumBtn->isChecked())
        PeriodicCopyStep(state_.Accumulation, state_.Sums);
    // Cycle saves, the single save and the freeze below wait as well: their requests stay set
    // until a frame that is displayed.
    if (!show)
        return;

    Panel2->DrawFrame(frame.FrameBits, W, H);
    GrShow();

    const CycleSaveSettings& cycle = state_.Measurement.CycleSave;
    // The counter starts at 1, so a frame count of 0 saves nothing and a count of 5 saves the
    // numbers 1 to 5.
    if (CycleSaveBtn->isChecked() && cycle.CycleCounter <= cycle.CycleFrameCount)
        cycleSave();
    if (frame.StopFrameSaveRequest)
        stopFrameSave();
    if (frame.FreezeRequest) {
        frame.FreezeRequest = false;
        // Converts the frame into a picture of its own, which stays unchanged when the next frame
        // overwrites the buffer.
        const picture::Picture still = FramePicture(frame.FrameBits, W, H);
        frame.StillBitmap.Width = W;
        frame.StillBitmap.Height = H;
        frame.StillBitmap.Pixels = still.bgr;
        Image1->setPicture(frame.StillBitmap);
        // Follows the update of StillBitmap because the cursor is centred by its size. The script
        // is released after that, when the still picture is ready for its next instruction.
        SetIzmMode();
        state_.Script.Continue = true;
        scriptHost_->Engine().Release(ScriptWait::Freeze);
    }
}

void TKedMainForm::cycleSave()
{
    CycleSaveSettings& cycle = state_.Measurement.CycleSave;
    const PictureSaveControls& save = state_.Windows.AdjSave;
    const uint32_t T = tick();
    // After the tick count has wrapped, the interval starts again instead of giving a huge
    // difference: with 4294967000 stored and 200 now, the elapsed time becomes 0 and a full
    // interval is waited.
    if (T < cycle.CycleLastTick)
        cycle.CycleLastTick = T;
    // The interval is in seconds and the ticks in milliseconds; with 5 a frame after 4999 ms is
    // passed over and one after 5000 ms is saved. The 64-bit product cannot overflow for long
    // intervals. The first save of a run does not wait.
    if (!cycle.CycleFirstSave && uint64_t(T - cycle.CycleLastTick) < uint64_t(save.SaveInterval) * 1000)
        return;
    cycle.CycleFirstSave = false;
    SaveL->show();
    G2->show();
    SaveQL->show();
    G2->setRange(0, cycle.CycleFrameCount);
    G2->setValue(cycle.CycleCounter);
    QString caption = QString::number(cycle.CycleCounter);
    if (cycle.CycleCounter > 1) {
        // Running mean of the seconds between saves: at counter n there are n - 2 earlier gaps and
        // one new one. With counter 3, a mean of 2 s and a new gap of 4 s, this is (1 * 2 + 4) / 2
        // = 3 s, shown as 0.33 frames per second.
        cycle.CycleMeanInterval = ((cycle.CycleCounter - 2) * cycle.CycleMeanInterval
                                      + Extended(T - cycle.CycleLastTick) / 1000)
            / (cycle.CycleCounter - 1);
        // A mean of 0, from saves within the same tick, has no reciprocal; the caption then shows
        // the counter alone.
        if (cycle.CycleMeanInterval > 0)
            caption += QStringLiteral(" - ( ")
                + QString::fromStdString(text::formatFixed(1 / cycle.CycleMeanInterval, 4, 2))
                + QStringLiteral(" frame/sec.)");
    }
    SaveQL->setText(caption);
    // Moved on after the mean has used the old value, since both the next wait and the next gap
    // are measured from here.
    cycle.CycleLastTick = T;

    std::string folder = save.CycleSaveFolder.empty() ? state_.App.ProgramDir : save.CycleSaveFolder;
    // Takes off trailing slashes but leaves a lone "/" intact, so "/pics//" becomes "/pics".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const FrameState& frame = state_.Frame;
    std::filesystem::path written;
    std::string error;
    // The file is named by the counter alone, so a new run into the same folder starts with the
    // name 1 again.
    if (!SavePicture(std::filesystem::path(folder) / std::to_string(cycle.CycleCounter),
            FramePicture(frame.FrameBits, frame.Header.biWidth, frame.Header.biHeight), save, state_.Weights, written,
            error)) {
        // A run that cannot write stops, once, rather than failing every frame.
        CycleSaveBtn->setChecked(false);
        cycle.CycleCounter = 1;
        SaveL->hide();
        G2->hide();
        SaveQL->hide();
        cycle.CycleMeanInterval = 0;
        // Comes after the reset, so that a frame arriving while the message is open finds the
        // button released and does not try to save again.
        showError(error);
        return;
    }
    cycle.CycleCounter += 1;
    // With a count of 5 the counter becomes 6 after the fifth save. The run then ends, and the
    // counter goes back to 1 for the next one.
    if (cycle.CycleCounter > cycle.CycleFrameCount) {
        CycleSaveBtn->setChecked(false);
        cycle.CycleCounter = 1;
        SaveL->hide();
        G2->hide();
        SaveQL->hide();
        cycle.CycleMeanInterval = 0;
    }
}

void TKedMainForm::stopFrameSave()
{
    FrameState& frame = state_.Frame;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Cleared before the work, so one key press gives one attempt even when the save fails.
    frame.StopFrameSaveRequest = false;
    const picture::Picture still = FramePicture(frame.FrameBits, frame.Header.biWidth, frame.Header.biHeight);
    frame.StillBitmap.Width = still.width;
    frame.StillBitmap.Height = still.height;
    frame.StillBitmap.Pixels = still.bgr;
    std::filesystem::path written;
    std::string error;
    const bool saved = SavePicture(std::filesystem::path(state_.App.ProgramDir) / std::to_string(frame.StopFrameCounter),
        still, state_.Windows.AdjSave, state_.Weights, written, error);
    // The number moves on only after a success, so a failed save leaves no gap in the names.
    if (saved)
        frame.StopFrameCounter += 1;
    // Restored before the error message, which would otherwise appear under the wait cursor.
    QApplication::restoreOverrideCursor();
    if (!saved)
        showError(error);
}

// True stands for the still mode, where files and printing make sense. The freeze, sum and cycle
// buttons are off then, because their requests are carried out in ShowCapImage, which needs
// arriving frames.
void TKedMainForm::setProcessingButtons(bool processing)
{
    for (QToolButton* b : { RdBtn, WrBtn, AdjPrintBut, PrintBut })
        b->setEnabled(processing);
    for (QToolButton* b : { FreezeBtn, SumFreezeBtn, SumBtn, CycleSaveBtn })
        b->setEnabled(!processing);
    for (const char* name : { "GrForm", "GrYForm", "Def1Form" }) {
        // Forms that do not exist yet are skipped and not created for this.
        if (QWidget* form = ExistingForm(name)) {
            for (const char* button : { "PrintBut", "WrBtn" }) {
                if (auto* b = form->findChild<QWidget*>(QString::fromLatin1(button)))
                    b->setEnabled(processing);
            }
        }
    }
}

void TKedMainForm::SetIzmMode()
{
    if (env_.Cap) {
        // The preview stops first, so that no new live picture is produced while the still one is
        // brought up.
        env_.Cap->StopPreview();
        env_.Cap->StopCapture();
    }
    Image1->show();
    PB1->show();
    // FormResize sizes the scroll content by whichever picture is not hidden, so the switch has to
    // come before it.
    Panel2->hide();
    setProcessingButtons(true);
    // Set ahead of FormResize, which draws the crest only in this mode. CapTimer needs no stop, as
    // it asks for nothing in mode 1.
    state_.Frame.WorkMode = 1;
    IzmBtn->setChecked(true);
    CapBtn->setChecked(false);
    // A cursor left over from a live frame of another size could lie outside the still picture, so
    // it goes to the middle: a width of 768 gives 384.
    state_.Cursor.CursorX = state_.Frame.StillBitmap.Width / 2;
    state_.Cursor.CursorY = state_.Frame.StillBitmap.Height / 2;
    state_.Cursor.RefX = state_.Cursor.RefY = 0;
    GrShow();
    FormResize();
}

void TKedMainForm::SetCapMode()
{
    env_.Passes->ResetTimeStats();
    // The result needs no test here: if the preview does not run, the next timer tick gets a
    // refused request and returns the window to the still mode.
    if (env_.Cap)
        env_.Cap->StartPreview();
    Image1->hide();
    PB1->hide();
    Panel2->show();
    setProcessingButtons(false);
    state_.Frame.WorkMode = 2;
    CapBtn->setChecked(true);
    IzmBtn->setChecked(false);
    const FrameState& frame = state_.Frame;
    // Until a frame has arrived its size is unknown, so a point near the corner is used instead of
    // the middle.
    state_.Cursor.CursorX = frame.FrameAvailable ? frame.Header.biWidth / 2 : 10;
    state_.Cursor.CursorY = frame.FrameAvailable ? frame.Header.biHeight / 2 : 10;
    state_.Cursor.RefX = state_.Cursor.RefY = 0;
    state_.Script.Continue = true;
    // Released once the mode is set, for a script that waits for live capture.
    scriptHost_->Engine().Release(ScriptWait::CaptureMode);
    CapTimer->start();
    FormResize();
}

void TKedMainForm::IzmBtnClick() { SetIzmMode(); }
void TKedMainForm::CapBtnClick() { SetCapMode(); }

// ---------------------------------------------------------------- accumulation

void TKedMainForm::showAccumulationIndicators(bool shown)
{
    G1->setVisible(shown);
    SumQuantL->setVisible(shown);
    AccL->setVisible(shown);
}

void TKedMainForm::releaseSumButton()
{
    // setChecked does not emit clicked, so SumBtnClick does not run and the sums gathered so far
    // are not reset.
    SumBtn->setChecked(false);
    showAccumulationIndicators(false);
}

void TKedMainForm::SumBtnClick()
{
    showAccumulationIndicators(SumBtn->isChecked());
    // Happens on pressing as well as on releasing the button, so a new run does not go on from an
    // old count.
    ResetAccumulationRun(state_.Sums);
}

// Leaves a request only; the sum is turned into a still picture when the next frame comes through
// ShowCapImage.
void TKedMainForm::SumFreezeBtnClick() { state_.Frame.SumFreezeRequest = true; }

void TKedMainForm::AdjSumMenuClick()
{
    // While the form exists a further click does nothing, so there are not two sets of controls
    // for the same settings.
    if (adjSumForm_)
        return;
    auto* form = new TAdjSumForm(state_, *this);
    adjSumForm_ = form;
    form->show();
}

void TKedMainForm::ShowSumStopFrame()
{
    // The still picture is built from the sums before the mode changes, because SetIzmMode takes
    // the cursor position and the layout from its size.
    BuildSumStopFrame(state_.Accumulation, state_.Sums, state_.Frame.StillBitmap, workers_.get());
    Image1->setPicture(state_.Frame.StillBitmap);
    SetIzmMode();
}

void TKedMainForm::ProcessSumIntoFrame()
{
    FrameState& frame = state_.Frame;
    // Without a frame there is no buffer to work on.
    if (frame.FrameAvailable)
        ProcessSum(state_.Accumulation, state_.Sums, { frame.FrameBits, frame.Header.biWidth, frame.Header.biHeight },
            workers_.get());
}

// The namespace is needed: inside the class the bare name would find this method and not the free
// function.
void TKedMainForm::CopySumToSum1() { measure::CopySumToSum1(state_.Sums); }

bool TKedMainForm::WriteSumFile(const std::string& fileName)
{
    std::string error;
    if (measure::WriteSumFile(inFolder(state_.App.ProgramDir, fileName), state_.Sums, error))
        return true;
    showError(error);
    return false;
}

void TKedMainForm::ReadSumFile(const std::string& fileName)
{
    std::string error;
    switch (measure::ReadSumFile(inFolder(state_.App.ProgramDir, fileName), state_.Sums, error)) {
    case SumFileStatus::Loaded:
        // In still mode the loaded sum is shown at once. In live mode it is only kept in memory,
        // so that loading does not interrupt the capture.
        if (state_.Frame.WorkMode == 1)
            ShowSumStopFrame();
        break;
    // A missing file is passed over silently; a file that exists but is refused gets a message.
    case SumFileStatus::Missing:
        break;
    case SumFileStatus::Refused:
        showError(error);
        break;
    }
}

// ---------------------------------------------------------------- layout, cursor, keys

void TKedMainForm::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    FormResize();
}

void TKedMainForm::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    // Before the window is visible a move calls for no layout.
    if (isVisible())
        FormResize();
}

void TKedMainForm::FormResize()
{
    // Setting the geometry below can raise resize events that lead back here; the flag stops that
    // recursion.
    if (state_.Frame.Closing || inLayout_)
        return;
    inLayout_ = true;
    QWidget* client = centralWidget();
    const int CW = client->width(), CH = client->height();
    const FrameState& frame = state_.Frame;
    // isHidden is false for a panel that merely waits for its window to be shown, so the layout
    // works before the first show. In full screen the panel is hidden, and the geometry set by
    // FormKeyDown is left alone.
    if (!Panel1->isHidden()) {
        Panel1->move(0, Panel1->y());
        Panel1->resize(CW, Panel1->height());
        int panelHeight;
        // The mode box ends at 166 + 163 = 329, so with the 429 added the limit is 758. A panel
        // 573 wide puts the buttons below the boxes and is 37 + 1 + 33 = 71 high; one 900 wide
        // puts them beside the boxes and is 38 high.
        if (GroupBox1->x() + GroupBox1->width() + 429 >= Panel1->width()) {
            Panel3->setGeometry(0, GroupBox3->y() + GroupBox3->height(), Panel1->width(), Panel3->height());
            panelHeight = GroupBox3->height() + GroupBox3->y() + Panel3->height();
        } else {
            const int left = GroupBox1->x() + GroupBox1->width();
            Panel3->setGeometry(left, 5, Panel1->width() - left, Panel3->height());
            panelHeight = GroupBox3->height() + GroupBox3->y();
        }
        Panel1->setGeometry(0, CH - panelHeight, CW, panelHeight);
        // The picture area takes what the button panel leaves, less one pixel: with a client
        // height of 480 and a panel of 71 it is 408.
        Bevel1->setGeometry(0, 0, CW, CH - panelHeight - 1);
        const QRect inner = Bevel1->geometry().adjusted(1, 1, -1, -1);
        SB1->setGeometry(inner);
        const QSize box = inner.size();
        QWidget* content = SB1->widget();
        // Any other scale fits the picture to the area. Width and height are stretched separately,
        // so the proportions follow the window.
        if (frame.DisplayScale < 1 || frame.DisplayScale > 3) {
            SB1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            SB1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            content->resize(box);
            Panel2->setGeometry(0, 0, box.width(), box.height());
            Image1->setGeometry(0, 0, box.width(), box.height());
        } else {
            // The divisor belonging to the scale: 1, 2 and 3 give 1, 2 and 4.
            const int d = frame.DisplayScale == 1 ? 1 : frame.DisplayScale == 2 ? 2 : 4;
            SB1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            SB1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            auto place = [&](int w, int h) {
                // Centres what is smaller than the area and starts at 0 when it is larger. In an
                // area 600 wide a picture of 384 begins at 108 and one of 768 at 0, where it is
                // scrolled.
                return QRect(box.width() > w ? (box.width() - w) / 2 : 0, box.height() > h ? (box.height() - h) / 2 : 0,
                    w, h);
            };
            const QRect live = place(frame.FrameAvailable ? frame.Header.biWidth / d : 400,
                frame.FrameAvailable ? frame.Header.biHeight / d : 300);
            const QRect still = place(frame.StillBitmap.Width / d, frame.StillBitmap.Height / d);
            Panel2->setGeometry(live);
            Image1->setGeometry(still);
            const QRect shown = Panel2->isHidden() ? still : live;
            // QRect::right() is the last pixel inside, hence the + 1: a picture 768 wide at 0 has
            // its right edge at 767 and needs a content width of 768.
            content->resize(std::max(box.width(), shown.right() + 1), std::max(box.height(), shown.bottom() + 1));
        }
        SB1->horizontalScrollBar()->setValue(0);
        SB1->verticalScrollBar()->setValue(0);
        // Relative to Image1, which is its parent, so the marks cover the picture exactly.
        PB1->setGeometry(0, 0, Image1->width(), Image1->height());
    }
    inLayout_ = false;
    // The marks over a still picture depend on its size on screen, and no new frame will come to
    // redraw them.
    if (frame.WorkMode == 1)
        env_.Passes->Crest();
}

void TKedMainForm::M11MenuClick(QAction* sender)
{
    FrameState& frame = state_.Frame;
    const int tag = sender->data().toInt();
    // Qt has already flipped the clicked item's mark before this runs, so the marks are set
    // outright. A click on the current scale clears it and goes back to fitting; from 1:2, a click
    // on 1:4 clears all three, checks that one and gives 3.
    if (frame.DisplayScale >= 1 && frame.DisplayScale <= 3) {
        if (tag == frame.DisplayScale) {
            sender->setChecked(false);
        } else {
            for (QAction* scale : { M11Menu, M12Menu, M14Menu })
                scale->setChecked(false);
            sender->setChecked(true);
        }
    } else {
        sender->setChecked(true);
    }
    frame.DisplayScale = M11Menu->isChecked() ? 1 : M12Menu->isChecked() ? 2 : M14Menu->isChecked() ? 3 : 0;
    FormResize();
}

void TKedMainForm::setCursorFrom(QPoint position, int W, int H, int PW, int PH)
{
    // A collapsed panel has no positions to map.
    if (PW <= 0 || PH <= 0 || W <= 0 || H <= 0)
        return;
    // Scales from the panel to the picture: with a picture 768 wide in a panel of 384, x = 100
    // becomes 200. The arithmetic is the same for a shrunken, stretched or enlarged view.
    int y = static_cast<int>(std::trunc(double(H * position.y()) / PH));
    int x = static_cast<int>(std::trunc(double(W * position.x()) / PW));
    // A drag may leave the panel, so the result is held within the picture: x = 384 in the example
    // gives 768 and is brought back to 767.
    state_.Cursor.CursorY = std::clamp(y, 0, H - 1);
    state_.Cursor.CursorX = std::clamp(x, 0, W - 1);
}

// Only moves the cursor; the graphs follow with the next live frame. Image1Mouse has to call
// GrShow itself, because a still picture brings no further frames.
void TKedMainForm::Panel2Mouse(int kind, QPoint position)
{
    const FrameState& frame = state_.Frame;
    if (!frame.FrameAvailable)
        return;
    // A move counts only between a left press and its release.
    if (kind == 1 && !state_.Cursor.ImageDrag)
        return;
    // The statistics over time start again with each press, move and release that gets this far.
    env_.Passes->ResetTimeStats();
    if (kind == 0)
        state_.Cursor.ImageDrag = true;
    if (kind == 2)
        state_.Cursor.ImageDrag = false;
    setCursorFrom(position, frame.Header.biWidth, frame.Header.biHeight, Panel2->width(), Panel2->height());
}

void TKedMainForm::Image1Mouse(int kind, QPoint position)
{
    if (kind == 1 && !state_.Cursor.ImageDrag)
        return;
    if (kind == 0)
        state_.Cursor.ImageDrag = true;
    if (kind == 2)
        state_.Cursor.ImageDrag = false;
    const Picture& still = state_.Frame.StillBitmap;
    setCursorFrom(position, still.Width, still.Height, Image1->width(), Image1->height());
    GrShow();
}

// Takes virtual key codes, which eventFilter maps from Qt's: 32 space, 27 Escape, 112 to 115 F1 to
// F4, and 121 F10.
void TKedMainForm::FormKeyDown(int K)
{
    if (K == 32) {
        state_.Script.Continue = true;
        scriptHost_->Engine().SpaceKey();
    }
    if (fullScreen_) {
        if (K == 112 || K == 27) {
            // Changing a window flag hides the window, which is why show() follows. shown_ keeps
            // that from running the start-up again.
            setWindowFlag(Qt::FramelessWindowHint, false);
            setGeometry(savedBounds_);
            show();
            fullScreen_ = false;
            Panel1->show();
            Bevel1->show();
            menuBar()->show();
            SB1->setGeometry(Bevel1->geometry().adjusted(1, 1, -1, -1));
        }
    } else if (K == 113 || K == 114 || K == 115) {
        // Kept before anything changes; leaving full screen and storeWindows both need the normal
        // bounds. In full screen, F2 to F4 do not come here again and only change the enlargement
        // below.
        savedBounds_ = geometry();
        fullScreen_ = true;
        Panel1->hide();
        Bevel1->hide();
        menuBar()->hide();
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        setWindowFlag(Qt::FramelessWindowHint, true);
        setGeometry(screen);
        show();
        SB1->setGeometry(0, 0, centralWidget()->width(), centralWidget()->height());
        SB1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        SB1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        SB1->horizontalScrollBar()->setValue(0);
        SB1->verticalScrollBar()->setValue(0);
    }
    const int CW = centralWidget()->width(), CH = centralWidget()->height();
    // F2 fills the view, F3 doubles it and F4 triples it, with the middle kept in place. In a view
    // 1920 wide, F3 gives x = -960 and width 3840, and F4 gives x = -1920 and width 5760.
    QRect place;
    if (K == 113)
        place = QRect(0, 0, CW, CH);
    else if (K == 114)
        place = QRect(-(CW / 2), -(CH / 2), 2 * CW, 2 * CH);
    else if (K == 115)
        place = QRect(-CW, -CH, 3 * CW, 3 * CH);
    // The default rectangle is invalid, so the other keys leave the picture's place alone.
    if (place.isValid()) {
        // The content stays as large as the view, so the parts of an enlarged picture that stick
        // out are cut off.
        SB1->widget()->resize(CW, CH);
        Panel2->setGeometry(place);
        Image1->setGeometry(place);
        PB1->setGeometry(0, 0, place.width(), place.height());
    }
    // Saved by stopFrameSave at the next live frame that is displayed.
    if (K == 121)
        state_.Frame.StopFrameSaveRequest = true;
    if (!fullScreen_)
        FormResize();
}

void TKedMainForm::keyPressEvent(QKeyEvent* event) { QMainWindow::keyPressEvent(event); }

bool TKedMainForm::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        // Every key of the window's controls is seen here first, once: at
        // its delivery to the control that has the focus.
        auto* widget = qobject_cast<QWidget*>(watched);
        QWidget* focus = QApplication::focusWidget();
        // A key that the focused control ignores travels on to its parents and passes the
        // application's filter again each time; comparing with the focus widget takes the first
        // delivery only. The window test leaves keys typed in other forms alone.
        if (widget && widget->window() == this && (widget == focus || (!focus && widget == this))) {
            static const std::map<int, int> codes = { { Qt::Key_Space, 32 }, { Qt::Key_F1, 112 }, { Qt::Key_F2, 113 },
                { Qt::Key_F3, 114 }, { Qt::Key_F4, 115 }, { Qt::Key_Escape, 27 }, { Qt::Key_F10, 121 } };
            const auto code = codes.find(static_cast<QKeyEvent*>(event)->key());
            if (code != codes.end())
                FormKeyDown(code->second);
        }
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        if (watched == Panel2) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const int kind = event->type() == QEvent::MouseButtonPress ? 0 : event->type() == QEvent::MouseMove ? 1 : 2;
            // A move event reports no button, so the left button can be asked for only at press
            // and release.
            if (kind == 1 || mouse->button() == Qt::LeftButton)
                Panel2Mouse(kind, mouse->position().toPoint());
        }
        break;
    case QEvent::Resize:
        if (watched == centralWidget())
            FormResize();
        break;
    case QEvent::Hide:
        // A form closed by its own controls clears its menu item this way. During the shutdown
        // this is skipped, as all forms are hidden then.
        if (auto item = toggleItems_.find(watched); item != toggleItems_.end() && !state_.Frame.Closing)
            item->second->setChecked(false);
        break;
    default:
        break;
    }
    // The events are only watched, not consumed, so the controls still receive their keys and
    // clicks.
    return QMainWindow::eventFilter(watched, event);
}

void TKedMainForm::CursorBtnClick()
{
    int32_t& style = state_.Cursor.CursorStyle;
    // Goes round 1, 2, 3 and back to 1; a stored value above 3 also returns to 1.
    style = style >= 3 ? 1 : style + 1;
    if (state_.Frame.WorkMode == 1)
        env_.Passes->Crest();
}

// ---------------------------------------------------------------- menus and file commands

QWidget* TKedMainForm::ExistingForm(const std::string& name) const
{
    // Looks up without creating. Null means the form was never made or no longer exists, so
    // callers test the result.
    const auto found = forms_.find(name);
    return found == forms_.end() ? nullptr : found->second.data();
}

void TKedMainForm::GrShow() { env_.Passes->GrShow(); }

TAdjSumForm* TKedMainForm::AdjSumForm() const { return static_cast<TAdjSumForm*>(adjSumForm_.data()); }

// A name not listed here goes to the environment's factory, which the constructor has extended
// with the graph windows.
QWidget* TKedMainForm::makeForm(const std::string& name)
{
    if (name == "YForm")
        return new TYForm(state_);
    if (name == "PrForm")
        return new TPrForm(state_);
    if (name == "RepForm")
        return new TRepForm(state_, scriptHost_);
    if (name == "AdjCardForm") {
        auto* card = new TAdjCardForm(state_);
        // The rate curve is drawn over the window's black panel.
        auto* curve = new TRatePanel(card->Panel1);
        curve->setObjectName(QStringLiteral("RateCurve"));
        QPalette black = curve->palette();
        black.setColor(QPalette::Window, Qt::black);
        curve->setPalette(black);
        auto* layout = new QVBoxLayout(card->Panel1);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(curve);
        card->Panel1->setMinimumSize(202, 60);
        // Kept so that CapBitmapGrabbed can pass on new rates without searching for the curve.
        rateCurve_ = curve;
        return card;
    }
    if (name == "CommentForm")
        return new TCommentForm(state_);
    if (name == "SdForm")
        return new TSdForm(state_, scriptHost_->Engine());
    if (name == "TunerForm") {
        auto* tuner = new TTunerForm(state_, AdjTunerMenu);
        // A form made after the configuration was read takes its controls from the state here; one
        // that existed before gets them from configLoaded.
        tuner->applyControls(state_.Windows.Tuner);
        tuner->GrShow = [this] { GrShow(); };
        return tuner;
    }
    if (name == "AdjSaveForm")
        return new TAdjSaveForm(state_);
    if (name == "Def1Form")
        return new TDef1Form(state_);
    return env_.MakeForm(name);
}

// Creates on first use and gives the same form afterwards. Those in kWindowItems are also watched
// from here on, so that hiding them clears their menu item.
QWidget* TKedMainForm::Form(const std::string& name)
{
    if (QWidget* form = ExistingForm(name))
        return form;
    QWidget* form = makeForm(name);
    forms_[name] = form;
    for (const WindowItem& w : kWindowItems) {
        if (name == w.form) {
            toggleItems_[form] = menuBar()->findChild<QAction*>(QString::fromLatin1(w.item));
            form->installEventFilter(this);
        }
    }
    return form;
}

void TKedMainForm::ToggleWindow(QAction* item, const std::string& name)
{
    QWidget* form = Form(name);
    // Goes by whether the form is visible and not by the check mark, which Qt has already flipped
    // by the time the click arrives.
    if (form->isVisible()) {
        form->hide();
        item->setChecked(false);
    } else {
        form->show();
        item->setChecked(true);
    }
}

void TKedMainForm::ShowWindow(const std::string& name)
{
    QWidget* form = Form(name);
    if (!form->isVisible())
        form->show();
}

void TKedMainForm::AdjWrapMenuClick()
{
    if (wrapForm_)
        return;
    auto* form = new TWrapForm(state_, AdjWrapMenu);
    wrapForm_ = form;
    form->show();
}

void TKedMainForm::AdjPortMenuClick()
{
    // Needs the environment's bus: the one made for scripts alone is not offered to this dialog.
    if (adjPortDlg_ || !env_.Bus)
        return;
    auto* dialog = new TAdjPortDlg(state_, *env_.Bus, AdjPortMenu);
    adjPortDlg_ = dialog;
    AdjPortMenu->setEnabled(false);
    dialog->show();
}

void TKedMainForm::AdjBPMenuClick()
{
    if (adjBPForm_ || !env_.Bus)
        return;
    auto* form = new TAdjBPForm(state_, *env_.Bus, AdjBPMenu);
    adjBPForm_ = form;
    AdjBPMenu->setEnabled(false);
    form->show();
}

void TKedMainForm::InstrMenuClick()
{
    QWidget* form = Form("CommentForm");
    // Hiding before showing makes a window that is already open, perhaps behind others, appear
    // anew in front.
    form->hide();
    form->show();
    form->raise();
}

void TKedMainForm::OnTopBtnClick()
{
    for (const char* name : kOnTopForms) {
        QWidget* form = ExistingForm(name);
        if (!form)
            continue;
        bool onTop = false;
        // While the main button is pressed no form stays on top. Once it is released, each form
        // goes back to what its own button says, or to false if it has none.
        if (!OnTopBtn->isChecked()) {
            auto* own = form->findChild<QToolButton*>(QStringLiteral("OnTopBtn"));
            onTop = own && own->isChecked();
        }
        // Leaves forms alone that need no change, since setting the flag would hide them for a
        // moment.
        if (form->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop)
            continue;
        // Read before the flag changes, because changing it hides the window; a form that was
        // hidden stays so.
        const bool visible = form->isVisible();
        form->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
        if (visible)
            form->show();
    }
    if (OnTopBtn->isChecked())
        raise();
}

void TKedMainForm::DriverSelectMenuClick()
{
    // The timer may have stopped after a failed request, so accepted settings start the requests
    // again.
    if (env_.Cap && env_.Cap->ExecuteGraphConfigDialog(this))
        CapTimer->start();
}

void TKedMainForm::capChangeDevice()
{
    if (!env_.Cap)
        return;
    // The lists are emptied and refilled below; blocked signals keep other listeners from reacting
    // to the states in between.
    const QSignalBlocker blockModes(cbVModes);
    const QSignalBlocker blockDialogs(lbDialogs);
    cbVModes->clear();
    const int current = env_.Cap->CurrentVideoModeIndex();
    for (const std::string& name : env_.Cap->VideoModeNames())
        cbVModes->addItem(QString::fromStdString(name));
    // An index beyond the list selects nothing, just like the -1 of a device without a current
    // mode.
    cbVModes->setCurrentIndex(current < cbVModes->count() ? current : -1);
    lbDialogs->clear();
    // The dialog's number goes in as item data, because it need not equal the row.
    for (const auto& [number, name] : env_.Cap->AvailableDialogs())
        lbDialogs->addItem(QString::fromStdString(name), number);
    lbDialogs->setCurrentIndex(lbDialogs->count() > 0 ? 0 : -1);
}

void TKedMainForm::CapStartPreview()
{
    if (!env_.Cap)
        return;
    const QSignalBlocker block(cbVModes);
    // Reads the mode back from the control, so the list shows what runs and not what was last
    // picked.
    cbVModes->setCurrentIndex(env_.Cap->CurrentVideoModeIndex());
}

void TKedMainForm::cbVModesChange()
{
    if (!env_.Cap)
        return;
    env_.Cap->SetVideoMode(cbVModes->currentIndex());
    // The new mode is set first and the preview then started with it. The timer is started in case
    // an earlier failure had stopped it.
    env_.Cap->StartPreview();
    CapTimer->start();
}

void TKedMainForm::lbDialogsClick()
{
    if (env_.Cap && lbDialogs->count() > 0 && lbDialogs->currentIndex() >= 0)
        env_.Cap->ShowCaptureDialog(lbDialogs->currentData().toInt());
    CapTimer->start();
}

std::string TKedMainForm::chooseFile(const QString& title, const QString& dir, const QString& name,
    const QString& filter, const QString& suffix, bool save)
{
    // A chooser from the environment replaces the dialog. Either way an empty string means
    // cancelled, and the callers then leave everything unchanged.
    if (env_.ChooseFile)
        return env_.ChooseFile(title, dir, name, filter, suffix, save);
    QFileDialog dialog(this, title, dir, filter);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(suffix);
    if (!name.isEmpty())
        dialog.selectFile(name);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first().toStdString();
}

// Serves two menu commands that differ only in the dialog's title.
void TKedMainForm::openConfig(const QString& title)
{
    const std::string file = chooseFile(title, QString::fromStdString(state_.App.ProgramDir), {},
        QString::fromStdString(DialogFilter(text(204).toStdString())), QStringLiteral("pdt"), false);
    if (file.empty())
        return;
    loadConfig(file);
    // The levels go out after the load, so the hardware follows the file just read.
    sendPowerLevels();
}

void TKedMainForm::LoadConfigMenuClick() { openConfig(text(206)); }

void TKedMainForm::MeasMenuClick() { openConfig(text(3)); }

void TKedMainForm::SaveConfigMenuClick()
{
    const std::string file = chooseFile(text(205), QString::fromStdString(state_.App.ProgramDir), {},
        QString::fromStdString(DialogFilter(text(204).toStdString())), QStringLiteral("pdt"), true);
    if (file.empty())
        return;
    std::string error;
    if (!SaveConfigFile(file, state_, error))
        showError(error);
}

void TKedMainForm::RdBtnClick()
{
    AppContext& app = state_.App;
    const std::string file = chooseFile(text(198),
        QString::fromStdString(app.ImageOpenDir.empty() ? app.ProgramDir : app.ImageOpenDir),
        QString::fromStdString(app.ImageOpenName), QStringLiteral("BMP files (*.bmp);;JPEG files (*.jpg)"),
        QStringLiteral("bmp"), false);
    if (file.empty())
        return;
    const std::filesystem::path path(file);
    // Remembered before the file is read, so the next dialog opens in the same folder even after a
    // failure.
    app.ImageOpenDir = path.parent_path().string();
    app.ImageOpenName = path.filename().string();
    // The file is told by its content; a picture that cannot be read leaves
    // the still picture as it was.
    picture::Picture loaded;
    std::string error;
    if (!picture::readPicture(path, loaded, error)) {
        showError(file + ": " + error);
        return;
    }
    Picture& still = state_.Frame.StillBitmap;
    still.Width = loaded.width;
    still.Height = loaded.height;
    // Moved, not copied, as the loaded picture is not used again.
    still.Pixels = std::move(loaded.bgr);
    Image1->setPicture(still);
    // The old cursor belonged to a picture that may have had another size.
    state_.Cursor.CursorX = still.Width / 2;
    state_.Cursor.CursorY = still.Height / 2;
    state_.Cursor.RefX = state_.Cursor.RefY = 0;
    GrShow();
    FormResize();
}

void TKedMainForm::WrBtnClick()
{
    AppContext& app = state_.App;
    const PictureSaveControls& save = state_.Windows.AdjSave;
    const QString title = (save.ColorCB ? text(200) : text(199)) + (save.UseJPEGCB ? QStringLiteral(" JPEG") : QStringLiteral(" BMP"));
    const QString filter = save.UseJPEGCB ? QStringLiteral("JPEG files (*.jpg)") : QStringLiteral("BMP files (*.bmp)");
    const std::string file = chooseFile(title,
        QString::fromStdString(app.ImageSaveDir.empty() ? app.ProgramDir : app.ImageSaveDir),
        QString::fromStdString(app.ImageSaveName), filter, save.UseJPEGCB ? QStringLiteral("JPG") : QStringLiteral("BMP"),
        true);
    if (file.empty())
        return;
    const std::filesystem::path chosen(file);
    app.ImageSaveDir = chosen.parent_path().string();
    app.ImageSaveName = chosen.filename().string();
    std::filesystem::path base = chosen;
    // The format setting decides the extension, not the name typed: "shot.png" with BMP chosen has
    // the base "shot" and the target "shot.bmp".
    base.replace_extension();
    std::filesystem::path target = base;
    target += save.UseJPEGCB ? ".jpg" : ".bmp";
    // The dialog asked about the name it was given; another file that the
    // extension now names is not overwritten unasked.
    if (target != chosen && std::filesystem::exists(target)
        && vcl::showMessage(this, { QStringLiteral("ZelCap"),
                                      QString::fromStdString(target.string()) + QStringLiteral(" already exists. Replace it?"),
                                      vcl::MessageIcon::Question, vcl::MessageButtons::YesNo })
            != vcl::MessageResult::Yes)
        return;
    std::filesystem::path written;
    std::string error;
    // Gets the base without an extension; target serves just for the question about replacing.
    if (!SavePicture(base, StillPicture(state_.Frame.StillBitmap), save, state_.Weights, written, error))
        showError(error);
}

void TKedMainForm::PrintButClick()
{
    // The form is kept after use, so its edit line is filled from the state each time. A cancelled
    // dialog leaves the stored title unchanged.
    auto* dialog = static_cast<TPrForm*>(Form("PrForm"));
    std::string& title = state_.Measurement.GraphPrint.PrintTitle;
    dialog->Edit1->setText(QString::fromStdString(title));
    if (dialog->exec() != TPrForm::mrOk)
        return;
    title = dialog->Edit1->text().toStdString();
    const QString caption = QString::fromStdString(title);
    if (env_.Print)
        env_.Print(state_.Frame.StillBitmap, caption);
    else
        PrintBitmap(this, state_.Frame.StillBitmap, caption, true);
}

void TKedMainForm::AdjPrintButClick() { zelcam::print::runPrinterSetup(this); }

// Leaves a request that ShowCapImage carries out on the next displayed frame, so the picture is
// taken whole from a single frame.
void TKedMainForm::FreezeBtnClick() { state_.Frame.FreezeRequest = true; }

void TKedMainForm::CycleSaveBtnClick()
{
    CycleSaveSettings& cycle = state_.Measurement.CycleSave;
    cycle.CycleCounter = 1;
    // Lets the first frame be saved at once instead of after a full interval. Pressing and
    // releasing both reset the run, so the numbering starts at 1 again.
    cycle.CycleFirstSave = true;
    cycle.CycleLastTick = tick();
}

} // namespace zelcam::measure
