/*
 * Runs the main window of a camera viewer built around one filter graph. The constructor wires
 * graph, capture filter, frame grabber and video window together, builds the menus, restores the
 * stored settings and then lists the cameras as menu items. Choosing a camera tears the graph
 * down, gives the filter a new moniker and builds and runs the graph again. A still picture opened
 * from a file takes the video's place in the same box, while the graph keeps its state underneath.
 * Frame saving is left to frameSaving_, which gets the grabber with each save.
 */
#include "viewers/ZelCap2/VideoComFrm.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "platform/vcl/dialogs.h"
#include "platform/vcl/programfolder.h"

namespace zelcap2 {

using namespace zelcam;
using namespace zelcam::dspack;

namespace {

const QString kOpenFilters = QStringLiteral("Pictures (*.bmp *.jpg *.jpeg);;Bitmaps (*.bmp);;JPEG pictures (*.jpg *.jpeg)");
// Renderer preferences: off-screen, overlays and the mixer forced, the
// initial monitor only.
constexpr int kVmrOptions = 0x1 | 0x2 | 0x4 | 0x8;

} // namespace

TVideoForm::TVideoForm(QWidget* parent, const QString& settingsFile) : ViewerWindow(parent)
{
    setObjectName(QStringLiteral("VideoForm"));
    setWindowTitle(QStringLiteral("ZelCap2"));
    setFont(QFont(QStringLiteral("MS Sans Serif")));
    resize(720, 560);

    FilterGraph = new TFilterGraph(this);
    FilterGraph->setObjectName(QStringLiteral("FilterGraph"));
    FilterGraph->SetMode(gmCapture);
    Filter = new TFilter(this);
    Filter->setObjectName(QStringLiteral("Filter"));
    Filter->SetFilterGraph(FilterGraph);
    SampleGrabber = new TSampleGrabber(this);
    SampleGrabber->setObjectName(QStringLiteral("SampleGrabber"));
    SampleGrabber->SetMediaType(MEDIATYPE_Video, MEDIASUBTYPE_RGB24);
    SampleGrabber->SetFilterGraph(FilterGraph);
    // Both messages name the camera by CurrentDeviceText, so that text has to be set before the
    // graph runs. For EC_ERRORABORT the first parameter carries the HRESULT of the failure.
    FilterGraph->OnGraphEvent = [this](TFilterGraph*, LONG code, LONG_PTR p1, LONG_PTR) {
        // The graph has stopped itself; say why.
        if (code == EC_DEVICE_LOST) {
            warn(QStringLiteral("Камера %1 отключена.").arg(CurrentDeviceText));
        } else if (code == EC_ERRORABORT) {
            warn(QStringLiteral("Просмотр %1 остановлен (%2).").arg(CurrentDeviceText, viewers::hresultText(static_cast<HRESULT>(p1))));
        }
    };

    ScrollBox1 = new QWidget(this);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    auto* box = new QVBoxLayout(ScrollBox1);
    box->setContentsMargins(0, 0, 0, 0);
    // VideoWindow and Image share one layout, and the code that shows one hides the other; with
    // both visible they would split the box between them.
    VideoWindow = new TVideoWindow(ScrollBox1);
    VideoWindow->setObjectName(QStringLiteral("VideoWindow"));
    VideoWindow->setProperty("VMROptions", kVmrOptions);
    VideoWindow->SetKeepAspectRatio(false);
    VideoWindow->SetColor(Qt::black);
    VideoWindow->SetFilterGraph(FilterGraph);
    box->addWidget(VideoWindow);
    Image = new QLabel(ScrollBox1);
    Image->setObjectName(QStringLiteral("Image"));
    Image->setScaledContents(true);
    // An explicit minimum overrides the label's own hint, which is the size of its pixmap. Without
    // it a large picture would keep the window from being made smaller than the picture.
    Image->setMinimumSize(1, 1);
    Image->hide();
    box->addWidget(Image);
    setCentralWidget(ScrollBox1);

    ToolBar1 = addToolBar(QStringLiteral("ToolBar1"));
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->hide();

    // Has to come before buildMenus, which connects N4, N5, N8, N9 and N16 without creating them.
    buildFileCommands(this,
        { QStringLiteral("Файл"), QStringLiteral("Папка..."), QStringLiteral("Файл..."), QStringLiteral("Захват кадра"),
            QStringLiteral("Захват кадра как..."), QStringLiteral("Открыть"), QStringLiteral("Выход") },
        { QStringLiteral("Выберите пожалуйста папку!"),
            QStringLiteral("Кадра ещё нет: выберите камеру в меню «Видеокамера»."),
            QStringLiteral("Кадр не удаётся записать в %1: %2"),
            QStringLiteral("Для %1 не осталось свободных номеров: выберите другое имя файла.") },
        false, [this](const QString& text) { warn(text); });
    buildMenus();

    FormStorage1 = new vcl::FormStorage(this, settingsFile);
    // Each entry is an object name, a dot and a property name, so renaming an object or property
    // here loses its stored value. VideoWindow.VMROptions starts as kVmrOptions, 1 + 2 + 4 + 8 =
    // 15, and a stored value may replace it.
    FormStorage1->setStoredProps({ QStringLiteral("SaveDialog1.FileName"), QStringLiteral("SaveDialog1.InitialDir"),
        QStringLiteral("VideoWindow.VMROptions") });
    FormStorage1->restore();

    // Runs after restore(), because it copies the file name and folder out of SaveDialog1's
    // properties.
    FormCreate();
}

TVideoForm::~TVideoForm()
{
    // The filter, grabber and video window are children of the form and are deleted after this
    // body, so the graph is emptied while they still exist.
    FilterGraph->ClearGraph();
    FilterGraph->SetActive(false);
}

void TVideoForm::buildMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    connect(N4, &QAction::triggered, this, &TVideoForm::N4Click);
    connect(N5, &QAction::triggered, this, &TVideoForm::N5Click);
    connect(N8, &QAction::triggered, this, &TVideoForm::N8Click);
    connect(N9, &QAction::triggered, this, &TVideoForm::N9Click);
    connect(N16, &QAction::triggered, this, &TVideoForm::N16Click);

    Devices = bar->addMenu(QStringLiteral("Видеокамера"));
    Devices->setObjectName(QStringLiteral("Devices"));
    // A QActionGroup is exclusive by default, so ticking one camera unticks the one before.
    deviceGroup_ = new QActionGroup(this);
    // FormCreate passes N7 to addDeviceItem as the place in the menu where the camera items
    // belong.
    N7 = viewers::addMenuSeparator(Devices, "N7");
    N14 = viewers::addMenuItem(Devices, "N14", QStringLiteral("Просмотр/Стоп"), QKeySequence(Qt::CTRL | Qt::Key_P));
    MenuVideoCaptureFilter = viewers::addMenuItem(Devices, "MenuVideoCaptureFilter", QStringLiteral("Video Capture Filter"),
        QKeySequence(Qt::CTRL | Qt::Key_F));
    MenuVideoCapturePin = viewers::addMenuItem(Devices, "MenuVideoCapturePin", QStringLiteral("Video Capture Pin"),
        QKeySequence(Qt::CTRL | Qt::Key_R));
    N13 = viewers::addMenuSeparator(Devices, "N13", false);
    N20 = viewers::addMenuSeparator(Devices, "N20", false);
    N21 = Devices->addMenu(QStringLiteral("Сервис"));
    N21->setObjectName(QStringLiteral("N21"));
    N22 = viewers::addMenuItem(N21, "N22", QStringLiteral("Обновление микропрограммы"));
    N22->setEnabled(false);
    N21->menuAction()->setVisible(false);
    // Hidden until DeviceMenuItemClick shows them. Qt also disables a hidden action, so Ctrl+P,
    // Ctrl+F and Ctrl+R do nothing before a camera is chosen.
    for (QAction* a : { N14, MenuVideoCaptureFilter, MenuVideoCapturePin })
        a->setVisible(false);
    connect(N14, &QAction::triggered, this, &TVideoForm::N14Click);
    connect(MenuVideoCaptureFilter, &QAction::triggered, this, &TVideoForm::MenuVideoCaptureFilterClick);
    connect(MenuVideoCapturePin, &QAction::triggered, this, &TVideoForm::MenuVideoCapturePinClick);

    N10 = bar->addMenu(QStringLiteral("Отображение"));
    N10->setObjectName(QStringLiteral("N10"));
    VMR1 = viewers::addMenuItem(N10, "VMR1", QStringLiteral("Нормально"));
    VMR2 = viewers::addMenuItem(N10, "VMR2", QStringLiteral("Video Mixing Renderer"));
    KeepAspectRatio = viewers::addMenuItem(N10, "KeepAspectRatio", QStringLiteral("Сохранять соотношение сторон"));
    N18 = viewers::addMenuSeparator(N10, "N18", false);
    N111 = viewers::addMenuItem(N10, "N111", QStringLiteral("Произвольно"), QKeySequence(Qt::Key_F1));
    N11 = viewers::addMenuItem(N10, "N11", QStringLiteral("1:1"), QKeySequence(Qt::Key_F2));
    N121 = viewers::addMenuItem(N10, "N121", QStringLiteral("1:2"), QKeySequence(Qt::Key_F3));
    N141 = viewers::addMenuItem(N10, "N141", QStringLiteral("1:4"), QKeySequence(Qt::Key_F4));
    N12 = viewers::addMenuItem(N10, "N12", QStringLiteral("Полный экран"), QKeySequence(Qt::Key_F5));
    for (QAction* a : { VMR1, VMR2, KeepAspectRatio })
        a->setVisible(false);
    // The five view modes exclude one another; N111, the mode outside full screen, is the starting
    // choice.
    auto* group = new QActionGroup(this);
    for (QAction* a : { N111, N11, N121, N141, N12 }) {
        a->setCheckable(true);
        group->addAction(a);
    }
    KeepAspectRatio->setCheckable(true);
    for (QAction* a : { N11, N121, N141 }) {
        a->setVisible(false);
        // Disabled explicitly as well as hidden: making one of these visible again does not enable
        // it, so F2 to F4 stay without effect until setEnabled(true) is called too.
        a->setEnabled(false);
    }
    N111->setChecked(true);
    connect(N111, &QAction::triggered, this, &TVideoForm::N111Click);
    connect(N12, &QAction::triggered, this, &TVideoForm::N12Click);

    N19 = bar->addAction(QStringLiteral("О программе"));
    N19->setObjectName(QStringLiteral("N19"));
    connect(N19, &QAction::triggered, this, &TVideoForm::N19Click);
}

void TVideoForm::warn(const QString& text)
{
    vcl::showMessage(this, { QStringLiteral("ZelCap2"), text, vcl::MessageIcon::Warning, vcl::MessageButtons::Ok });
}

// --- Start and close ----------------------------------------------------------------------

void TVideoForm::FormCreate()
{
    FrameFileName.clear();
    FrameFolder = vcl::programFolder();
    // Drops any folder stored with the name: "shots/frame1.bmp" gives "frame1.bmp". The folder
    // comes from InitialDir alone.
    FrameFileName = QFileInfo(SaveDialog1->property("FileName").toString()).fileName();
    FrameFolder = SaveDialog1->property("InitialDir").toString();
    showFileName(QDir::toNativeSeparators(FrameFolder + QLatin1Char('/') + FrameFileName));
    DeviceEnumerator = std::make_unique<TSysDevEnum>(CLSID_VideoInputDeviceCategory);
    for (int i = 0; i < DeviceEnumerator->CountFilters(); ++i) {
        // The position i comes back as the item's Tag in DeviceMenuItemClick, which hands it to
        // GetMoniker. Items and enumerator must therefore stay in the same order.
        QAction* a = viewers::addDeviceItem(
            Devices, N7, deviceGroup_, QString::fromStdU16String(DeviceEnumerator->Filters(i).FriendlyName), i);
        connect(a, &QAction::triggered, this, [this, a] { DeviceMenuItemClick(a); });
        deviceItems_.push_back(a);
    }
}

void TVideoForm::FormShow()
{
    // The settings were already restored in the constructor; a problem with their file is reported
    // here, when the form is shown.
    const QString problem = viewers::settingsFileProblem(FormStorage1->iniFileName());
    if (!problem.isEmpty())
        warn(problem);
    takeStoredFileName();
    if (FilterGraph->Active())
        showSaveItems();
    KeepAspectRatio->setChecked(VideoWindow->KeepAspectRatio());
}

void TVideoForm::closeEvent(QCloseEvent* event)
{
    // FormCloseQuery returns nothing, so it cannot refuse the close; it takes the graph down
    // before the event is accepted.
    FormCloseQuery();
    event->accept();
}

void TVideoForm::FormCloseQuery()
{
    // From here on DeviceMenuItemClick finds no enumerator and gives the filter a null moniker.
    DeviceEnumerator.reset();
    FilterGraph->ClearGraph();
    FilterGraph->SetActive(false);
}

void TVideoForm::N19Click()
{
    viewers::TAboutBox about(this, QStringLiteral("О программе"), QStringLiteral("ZelCap2"), QStringLiteral("Версия 0.1"));
    about.exec();
}

// --- Devices and view -----------------------------------------------------------------------

void TVideoForm::DeviceMenuItemClick(QAction* item)
{
    // Stopped before it is cleared: a running graph loses no element mid-frame.
    FilterGraph->Stop();
    FilterGraph->ClearGraph();
    FilterGraph->SetActive(false);
    // The moniker is exchanged while the graph is inactive. After SetActive(true), a null
    // BaseFilter() means the camera did not open, and LastResult() says why.
    Filter->SetMoniker(DeviceEnumerator ? DeviceEnumerator->GetMoniker(item->property("Tag").toInt()) : nullptr);
    FilterGraph->SetActive(true);
    // Set before Play(), so that an event from the new graph names this camera and not the
    // previous one.
    CurrentDeviceText = item->text();
    if (!Filter->BaseFilter()) {
        warn(QStringLiteral("Камеру %1 не удаётся открыть (%2).").arg(CurrentDeviceText, viewers::hresultText(Filter->LastResult())));
    } else {
        // Opening, building and running are checked in that order, and the first failure ends the
        // sequence with its own warning.
        const HRESULT hr = viewers::RenderCapture(*FilterGraph, *Filter, *SampleGrabber, *VideoWindow);
        if (FAILED(hr))
            warn(QStringLiteral("Просмотр %1 не удаётся построить (%2).").arg(CurrentDeviceText, viewers::hresultText(hr)));
        else if (!FilterGraph->Play())
            warn(QStringLiteral("Просмотр %1 не запускается: камера не работает.").arg(CurrentDeviceText));
    }
    // Reached after a failure too: the item stays ticked and the video commands appear, so
    // choosing the same camera again repeats the whole attempt.
    item->setChecked(true);
    showSaveItems();
    for (QAction* a : { MenuVideoCapturePin, MenuVideoCaptureFilter, N13, N14 })
        a->setVisible(true);
    // isVisibleTo looks no further up than ScrollBox1, so it gives the right answer even while the
    // form itself is hidden; isVisible would then be false.
    if (Image->isVisible() || !VideoWindow->isVisibleTo(ScrollBox1)) {
        Image->hide();
        VideoWindow->show();
    }
}

void TVideoForm::N14Click()
{
    // With a still picture in front, the first use just brings the video back and leaves the
    // graph's state alone. The next one pauses a running graph or plays a stopped or paused one.
    if (Image->isVisibleTo(ScrollBox1)) {
        Image->hide();
        VideoWindow->show();
        return;
    }
    const TGraphState state = FilterGraph->State();
    if (state == gsStopped || state == gsPaused)
        FilterGraph->Play();
    else
        FilterGraph->Pause();
}

void TVideoForm::N16Click()
{
    // An empty name means no file was chosen, and the view stays as it was.
    const QString file = viewers::runOpenDialog(this, QStringLiteral("Открыть"), OpenDialog->property("InitialDir").toString(), kOpenFilters);
    if (file.isEmpty())
        return;
    picture::Picture picture;
    std::string error;
    if (!picture::readPicture(file.toStdString(), picture, error)) {
        warn(QStringLiteral("Файл %1 не удаётся открыть: %2").arg(file, QString::fromStdString(error)));
        return;
    }
    // Rows are packed without padding, so the stride is given explicitly: a picture 5 pixels wide
    // has 15 bytes per row, where QImage would otherwise assume rows aligned to 4 bytes, here 16.
    // The image borrows picture.bgr and must not outlive picture.
    const QImage image(picture.bgr.data(), picture.width, picture.height, picture.width * 3, QImage::Format_BGR888);
    VideoWindow->hide();
    // copy() gives the image pixels of its own, independent of the buffer that is freed when this
    // method returns.
    Image->setPixmap(QPixmap::fromImage(image.copy()));
    Image->show();
}

void TVideoForm::leaveFullScreen()
{
    VideoWindow->SetFullScreen(false);
    // setChecked does not emit triggered, so this moves the mark without calling N111Click again.
    N111->setChecked(true);
}

void TVideoForm::N12Click()
{
    VideoWindow->SetFullScreen(true);
    // Reads the state back instead of assuming success. Triggering N12 has already ticked it, so
    // if full screen was not entered the mark has to return to N111.
    N12->setChecked(VideoWindow->FullScreen());
    if (!VideoWindow->FullScreen())
        N111->setChecked(true);
}

void TVideoForm::N111Click() { leaveFullScreen(); }

bool TVideoForm::FormKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    // Qt reports the main Enter key as Key_Return and the keypad's as Key_Enter; both count.
    // Alt+Enter switches either way, while Escape only leaves full screen and is otherwise passed
    // on by returning false.
    const bool altEnter = (key == Qt::Key_Return || key == Qt::Key_Enter) && (modifiers & Qt::AltModifier);
    if (altEnter || (key == Qt::Key_Escape && VideoWindow->FullScreen())) {
        if (VideoWindow->FullScreen()) {
            // Goes through the action, not leaveFullScreen directly, so the key takes the same
            // path as the menu. The form then takes activation and focus back, so that further
            // keys reach it.
            N111->trigger();
            activateWindow();
            setFocus();
        } else {
            N12->trigger();
        }
        return true;
    }
    return false;
}

QWidget* TVideoForm::keyVideo() const { return VideoWindow->VideoWidget(); }

void TVideoForm::MenuVideoCaptureFilterClick()
{
    viewers::DisplayVideoCaptureFilterProperty(Filter->BaseFilter(), this, QStringLiteral("ZelCap2"));
}

void TVideoForm::MenuVideoCapturePinClick()
{
    viewers::DisplayVideoCapturePinProperty(Filter->BaseFilter(), FilterGraph, this, QStringLiteral("ZelCap2"), CurrentDeviceText);
}

// --- Frame saving ---------------------------------------------------------------------------

// The file choices keep the name as given: no ".bmp" is added.
void TVideoForm::N4Click() { frameSaving_->chooseFolder(); }

void TVideoForm::N5Click() { frameSaving_->chooseFile(); }

// Both save commands take their frame from the grabber that DeviceMenuItemClick puts into the
// graph, set up for RGB24.
void TVideoForm::N8Click() { frameSaving_->saveNumbered(*SampleGrabber); }

void TVideoForm::N9Click() { frameSaving_->saveAs(*SampleGrabber); }

} // namespace zelcap2
