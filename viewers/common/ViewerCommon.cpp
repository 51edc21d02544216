/*
 * Draws the marker into 24-bit frames, saves grabbed frames, and gives the viewer windows their
 * file menu, key handling, property pages and dialogs. FileCommands builds the menu and status bar
 * and hands the dialog settings to FrameSaving, which takes a picture from the sample grabber,
 * writes it and reports through two callbacks. buildFileCommands must run first, then
 * takeStoredFileName, then showSaveItems, which looks at the name shown by then. ViewerWindow
 * filters the application's events to pass key presses in the form or its video to FormKeyDown.
 * The file, folder, text and colour dialogs first look for a replacement in dialogs().
 */
#include "viewers/common/ViewerCommon.h"

#include <QActionGroup>
#include <QApplication>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QInputDialog>
#include <QKeySequence>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/com/propertyframe.h"
#include "platform/dshow/mediatype.h"
#include <QLineEdit>
#include "platform/text/numbers.h"
#include "platform/text/textfile.h"
#include "platform/vcl/dialogs.h"

namespace zelcam::viewers {

// --- Menus -----------------------------------------------------------------------------

QAction* addMenuItem(QMenu* menu, const char* name, const QString& caption, const QKeySequence& keys)
{
    QAction* a = menu->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    a->setShortcut(keys);
    // The application-wide context lets the keys work while another window of the program is
    // active, not just the one that holds the menu.
    a->setShortcutContext(Qt::ApplicationShortcut);
    return a;
}

QAction* addMenuSeparator(QMenu* menu, const char* name, bool visible)
{
    QAction* a = menu->addSeparator();
    a->setObjectName(QString::fromLatin1(name));
    a->setVisible(visible);
    return a;
}

// Qt's isAncestorOf is true only within one window, so widgets of a dialog owned by the form are
// no targets and keep their keys. For the same reason the video is tested separately: once it is a
// window of its own, the form no longer counts as its ancestor.
bool isFormKeyTarget(QWidget* form, QWidget* video, QObject* watched)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget)
        return false;
    return widget == form || form->isAncestorOf(widget) || (video && (widget == video || video->isAncestorOf(widget)));
}

const QKeyEvent* formKeyPress(QWidget* form, QWidget* video, QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !isFormKeyTarget(form, video, watched))
        return nullptr;
    // The cast relies on the type test above; KeyPress events are QKeyEvent objects.
    return static_cast<const QKeyEvent*>(event);
}

// Puts the item in front of "before", or at the end of the menu when that is null. The menu owns
// the item, and its Tag property carries the index for whoever handles the click.
QAction* addDeviceItem(QMenu* devices, QAction* before, QActionGroup* group, const QString& caption, int index)
{
    auto* a = new QAction(caption, devices);
    a->setObjectName(QStringLiteral("Device%1").arg(index));
    a->setProperty("Tag", index);
    a->setCheckable(true);
    group->addAction(a);
    devices->insertAction(before, a);
    return a;
}

QString deviceCaption(const QString& friendlyName, int index) { return friendlyName + QStringLiteral(" #") + QString::number(index); }

// Cuts the two fixed phrases out, then drops the first word of the rest. For example "Major Type:
// Video - Sub Type: YUY2 Format: VideoInfo 640x480" becomes "YUY2 640x480" and then "640x480". A
// text left with no blank gives an empty caption.
QString formatCaption(const QString& description)
{
    QString text = description;
    text.remove(QStringLiteral("Major Type: Video - Sub Type:"), Qt::CaseInsensitive);
    text = text.trimmed();
    text.remove(QStringLiteral("Format: VideoInfo "), Qt::CaseInsensitive);
    text = text.trimmed();
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    return blank < 0 ? QString() : text.mid(blank + 1);
}

// --- Marker ----------------------------------------------------------------------------

int checkedMarkerSize(int size) { return size >= 1 && size <= 100 ? size : 35; }
// A number outside 1 to 20 gives 1, while markerThicknessFromAnswer gives 3 for text that is no
// number: an answer of 50 ends as 1, an answer of abc as 3.
int checkedMarkerThickness(int thickness) { return thickness >= 1 && thickness <= 20 ? thickness : 1; }
// There is no upper limit here; bars that land outside the frame are cut off by Canvas::point.
int checkedMarkerHalfDistance(int distance) { return distance >= 0 ? distance : 4; }

// Both a non-number and a number outside 1 to 100 end as 35, so the result can be stored without
// another check.
int markerSizeFromAnswer(const QString& answer)
{
    const auto number = text::parseInt(answer.toStdString());
    return number ? checkedMarkerSize(*number) : 35;
}

int markerThicknessFromAnswer(const QString& answer)
{
    const auto number = text::parseInt(answer.toStdString());
    return number ? checkedMarkerThickness(*number) : 3;
}

namespace {

// Rounding to the nearest integer, halves to the even neighbour.
int roundEven(double value) { return static_cast<int>(std::nearbyint(value)); }

// A view of a frame of three-byte pixels in blue, green, red order. It does not own the buffer,
// and y counts rows in buffer order.
struct Canvas {
    uint8_t* buffer;
    size_t length;
    int width, height;
    size_t stride;
    uint8_t blue, green, red;

    // Coordinates are 64-bit and may lie outside the frame; such points are dropped. Callers can
    // therefore compute bar positions without clipping them first.
    void point(int64_t x, int64_t y) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return;
        const size_t at = static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3;
        // The buffer may be shorter than stride times height, so the byte position is checked as
        // well as the coordinates.
        if (at + 3 > length)
            return;
        buffer[at] = blue;
        buffer[at + 1] = green;
        buffer[at + 2] = red;
    }
};

} // namespace

// Reads its settings from atomics, so they may be changed from another thread while frames are
// drawn. Each value is loaded once per call, but the values are not taken as one set: a frame can
// mix an old colour with a new size.
void drawMarker(uint8_t* buffer, size_t length, int width, int height, const MarkerSettings& settings)
{
    const bool cross = settings.cross.load(std::memory_order_relaxed);
    const bool pair = settings.barPair.load(std::memory_order_relaxed);
    if ((!cross && !pair) || !buffer || width <= 0 || height <= 0)
        return;
    const uint32_t color = settings.color.load(std::memory_order_relaxed);
    // The colour holds red in its lowest byte and blue in its third, so 0x0000FF draws pure red.
    // The stride comes from dibStride because rows of a 24-bit DIB are padded to a multiple of
    // four bytes.
    const Canvas canvas { buffer, length, width, height, dshow::dibStride(width, 24),
        static_cast<uint8_t>(color >> 16), static_cast<uint8_t>(color >> 8), static_cast<uint8_t>(color) };
    const double d = checkedMarkerSize(settings.size.load(std::memory_order_relaxed)) / 100.0;
    const int t = checkedMarkerThickness(settings.thickness.load(std::memory_order_relaxed));
    const int64_t w = width, h = height;
    // The bars are centred and cover the size as a percentage, less a pixel at the ends. With
    // height 480 and size 35, d * h is 168, so the rows run from 156 + 1 = 157 to 324 - 1 = 323.
    const int firstRow = roundEven((h - d * h) / 2) + 1;
    const int lastRow = roundEven((h + d * h) / 2) - 1;
    if (cross) {
        for (int64_t y = firstRow; y <= lastRow; ++y) {
            // Integer halves place the upright: with width 640 and thickness 3 it fills columns
            // 320 to 322.
            for (int i = 1; i <= t; ++i)
                canvas.point(w / 2 - t / 2 + i, y);
        }
        const int firstColumn = roundEven((w - d * w) / 2) + 1;
        const int lastColumn = roundEven((w + d * w) / 2) - 1;
        for (int64_t x = firstColumn; x <= lastColumn; ++x) {
            // Here the count starts at 0: with height 480 and thickness 3 the level bar fills rows
            // 239 to 241.
            for (int j = 0; j < t; ++j)
                canvas.point(x, h / 2 - t / 2 + j);
        }
    }
    // The pair is independent of the cross, and both can be drawn into one frame. It uses the same
    // rows as the cross's upright.
    if (pair) {
        // Kept in 64 bits so that adding even the largest int distance to the middle cannot
        // overflow. With width 640, distance 4 and thickness 1, the bars stand in columns 317 and
        // 325.
        const int64_t l = checkedMarkerHalfDistance(settings.halfDistance.load(std::memory_order_relaxed));
        for (int64_t y = firstRow; y <= lastRow; ++y) {
            for (int i = 1; i <= t; ++i)
                canvas.point(w / 2 - l - t / 2 + i, y);
            for (int j = 1; j <= t; ++j)
                canvas.point(w / 2 + l - t / 2 + j, y);
        }
    }
}

// --- Frame saving ----------------------------------------------------------------------

QString numberText(int number) { return QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0')); }

namespace {

// Base and extension (with its dot) of a file name; the dot of a folder
// name is no extension.
void splitExtension(const QString& fileName, QString& base, QString& extension)
{
    const QString suffix = QFileInfo(fileName).suffix();
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // The last dot counts only after the last slash, so "shots.d/frame" has no extension. A name
    // that ends in a dot gets "." as its extension, which is not empty, and base plus extension
    // always give the name back.
    if (dot > slash && (!suffix.isEmpty() || dot == fileName.size() - 1)) {
        base = fileName.left(dot);
        extension = fileName.mid(dot);
    } else {
        base = fileName;
        extension.clear();
    }
}

} // namespace

// Tries numbers from 0 upward between base and extension: "shot.bmp" gives "shot000.bmp", or
// "shot001.bmp" if that exists. Numbers over 999 simply grow wider. The search starts at 0 on each
// call, so gaps left by deleted files are filled again. The file is not created here; nothing is
// returned once all numbers to 65535 are taken.
std::optional<QString> freeNumberedName(const QString& fileName)
{
    QString base, extension;
    splitExtension(fileName, base, extension);
    for (int n = 0; n <= 0xFFFF; ++n) {
        const QString candidate = base + numberText(n) + extension;
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
    return std::nullopt;
}

// Whatever extension is present is kept, even a lone dot; ".bmp" is added only when splitExtension
// finds none.
QString withBmpExtension(const QString& fileName)
{
    QString base, extension;
    splitExtension(fileName, base, extension);
    return extension.isEmpty() ? fileName + QStringLiteral(".bmp") : fileName;
}

// The suffix alone picks the format, whatever its case: jpg and jpeg are written as JPEG, and
// other suffixes, or none, as BMP. The error text is touched only on failure.
bool saveFramePicture(const QString& fileName, const picture::Picture& frame, QString& error)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    const std::filesystem::path path(fileName.toStdString());
    std::string text;
    const bool ok = suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")
        ? picture::writeJpeg(path, frame, kJpegQuality, text)
        : picture::writeBmp(path, frame, text);
    if (!ok)
        error = QString::fromStdString(text);
    return ok;
}

const QString kSaveFilters = QStringLiteral("All (*.bmp);;Bitmaps (*.bmp);;JPEG pictures (*.jpg *.jpeg)");

// The callbacks showFileName and warn are not constructor arguments. They must be set before the
// first command runs, as buildFileCommands does straight after construction.
FrameSaving::FrameSaving(QWidget* owner, QString& fileName, QString& folder, QObject* saveDialog, QObject* openDialog,
    FrameSavingTexts texts, bool appendBmp)
    : owner_(owner)
    , fileName_(fileName)
    , folder_(folder)
    , saveDialog_(saveDialog)
    , openDialog_(openDialog)
    , texts_(std::move(texts))
    , appendBmp_(appendBmp)
{
}

void FrameSaving::chooseFolder()
{
    const QString folder = runFolderDialog(owner_, texts_.folderTitle, folder_);
    // An empty answer means the dialog was cancelled; name, folder and dialog settings then stay
    // as they were.
    if (folder.isEmpty())
        return;
    folder_ = folder;
    saveDialog_->setProperty("InitialDir", folder);
    // Only the folder part is replaced: "/a/shot.bmp" with the folder "/b" becomes "/b/shot.bmp".
    fileName_ = folder + QLatin1Char('/') + QFileInfo(fileName_).fileName();
    saveDialog_->setProperty("FileName", fileName_);
    showFileName(fileName_);
    openDialog_->setProperty("InitialDir", folder_);
}

QString FrameSaving::askName()
{
    // Filter index 2 counts from one and preselects the "Bitmaps" entry of kSaveFilters.
    QString name = runSaveDialog(owner_, QString(), folder_, fileName_, kSaveFilters, 2);
    if (name.isEmpty())
        return {};
    // The extension is added before the name is stored, so the name remembered, shown and returned
    // is the same one.
    if (appendBmp_)
        name = withBmpExtension(name);
    fileName_ = name;
    folder_ = QFileInfo(name).absolutePath();
    saveDialog_->setProperty("FileName", name);
    saveDialog_->setProperty("InitialDir", folder_);
    showFileName(name);
    return name;
}

QString FrameSaving::chooseFile()
{
    const QString name = askName();
    if (!name.isEmpty())
        openDialog_->setProperty("InitialDir", folder_);
    return name;
}

// The name reaches the status bar only after a successful write; when there is no frame or the
// write fails, the bar keeps its former text.
void FrameSaving::saveTo(const dspack::TSampleGrabber& grabber, const QString& fileName)
{
    picture::Picture frame;
    if (!grabber.GetBitmap(frame)) {
        warn(texts_.noFrame);
        return;
    }
    QString error;
    if (!saveFramePicture(fileName, frame, error)) {
        // Passing both values in one arg call keeps a percent sign in the file name from being
        // taken for a placeholder.
        warn(texts_.cannotSave.arg(fileName, error));
        return;
    }
    showFileName(fileName);
}

// The first save without a name asks for one; the second test catches a cancelled dialog. The
// numbered name is shown but never stored as the base, so saves from "shot.bmp" run "shot000.bmp",
// "shot001.bmp" and do not pile up digits.
void FrameSaving::saveNumbered(const dspack::TSampleGrabber& grabber)
{
    if (fileName_.isEmpty())
        chooseFile();
    if (fileName_.isEmpty())
        return;
    const auto name = freeNumberedName(fileName_);
    if (!name) {
        warn(texts_.noFreeNumber.arg(fileName_));
        return;
    }
    saveTo(grabber, *name);
}

// Writes under the very name chosen, without a number. askName also stores it, so it becomes the
// base for later numbered saves.
void FrameSaving::saveAs(const dspack::TSampleGrabber& grabber)
{
    const QString name = askName();
    if (!name.isEmpty())
        saveTo(grabber, name);
}

// --- The windows' file commands ------------------------------------------------------------

namespace {

// The result is a plain object, not a dialog: it only carries dynamic properties. They are created
// as empty strings so that they exist, with the string type, before anything reads or restores
// them. The owner deletes it.
QObject* dialogSettings(QObject* owner, const char* name, std::initializer_list<const char*> properties)
{
    auto* dialog = new QObject(owner);
    dialog->setObjectName(QString::fromLatin1(name));
    for (const char* property : properties)
        dialog->setProperty(property, QString());
    return dialog;
}

} // namespace

// Menu items, labels and settings objects become children of the form or its menus. Only the exit
// item is connected here; the window must connect the other commands itself.
void FileCommands::buildFileCommands(QMainWindow* form, const FileMenuTexts& menu, FrameSavingTexts texts,
    bool appendBmp, std::function<void(const QString&)> warn)
{
    N1 = form->menuBar()->addMenu(menu.title);
    N1->setObjectName(QStringLiteral("N1"));
    N4 = addMenuItem(N1, "N4", menu.folder, QKeySequence(Qt::ALT | Qt::Key_P));
    N5 = addMenuItem(N1, "N5", menu.file, QKeySequence(Qt::ALT | Qt::Key_F));
    N2 = addMenuSeparator(N1, "N2");
    N8 = addMenuItem(N1, "N8", menu.save, QKeySequence(Qt::ALT | Qt::Key_C));
    N9 = addMenuItem(N1, "N9", menu.saveAs, QKeySequence(Qt::ALT | Qt::Key_K));
    N6 = addMenuSeparator(N1, "N6", false);
    N16 = addMenuItem(N1, "N16", menu.open, QKeySequence(Qt::ALT | Qt::Key_O));
    N15 = addMenuSeparator(N1, "N15");
    N17 = addMenuSeparator(N1, "N17");
    N3 = addMenuItem(N1, "N3", menu.exit, QKeySequence(Qt::ALT | Qt::Key_X));
    // Hiding an action in Qt also disables it, so Alt+C and Alt+K do nothing until showSaveItems
    // makes the items visible.
    N8->setVisible(false);
    N9->setVisible(false);
    QObject::connect(N3, &QAction::triggered, form, &QWidget::close);

    StatusPanel0 = new QLabel(form);
    StatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
    StatusPanel0->setFixedWidth(50);
    StatusPanel1 = new QLabel(form);
    StatusPanel1->setObjectName(QStringLiteral("StatusPanel1"));
    form->statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    form->statusBar()->addWidget(StatusPanel0);
    form->statusBar()->addWidget(StatusPanel1, 1);

    SaveDialog1 = dialogSettings(form, "SaveDialog1", { "FileName", "InitialDir" });
    OpenDialog = dialogSettings(form, "OpenDialog", { "InitialDir" });
    OpenDialog1 = dialogSettings(form, "OpenDialog1", { "InitialDir" });

    // This has to follow the settings objects, whose pointers it is given.
    frameSaving_ = std::make_unique<FrameSaving>(
        form, FrameFileName, FrameFolder, SaveDialog1, OpenDialog, std::move(texts), appendBmp);
    // The callback captures this object's address, so the object must stay in place for as long as
    // frameSaving_ may call it.
    frameSaving_->showFileName = [this](const QString& name) { showFileName(name); };
    frameSaving_->warn = std::move(warn);
}

// To be called once stored values are back in the SaveDialog1 properties. A stored file name
// decides the folder; the stored InitialDir counts only when there is no name.
void FileCommands::takeStoredFileName()
{
    FrameFileName = SaveDialog1->property("FileName").toString();
    FrameFolder = FrameFileName.isEmpty() ? SaveDialog1->property("InitialDir").toString()
                                          : QFileInfo(FrameFileName).absolutePath();
    showFileName(FrameFileName);
    OpenDialog->setProperty("InitialDir", FrameFolder);
}

// The status text serves as the test for a known file name, so the items stay hidden until one has
// been shown. Nothing here hides them again.
void FileCommands::showSaveItems()
{
    if (StatusPanel1->text().isEmpty())
        return;
    N6->setVisible(true);
    N8->setVisible(true);
    N9->setVisible(true);
}

void FileCommands::showFileName(const QString& name) { StatusPanel1->setText(name); }

// The filter sits on the application because key presses go to the widget with the focus, which
// may be a child of the form or lie in a separate video window.
ViewerWindow::ViewerWindow(QWidget* parent) : QMainWindow(parent) { qApp->installEventFilter(this); }

ViewerWindow::~ViewerWindow() { qApp->removeEventFilter(this); }

void ViewerWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Qt sends a show event each time the window appears again, but FormShow must run once. The
    // flag is set before the call so that a show event raised inside FormShow does not start it a
    // second time.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

bool ViewerWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The video is asked for only at a key press: the filter sees events
    // while the window is still being built.
    if (event->type() == QEvent::KeyPress) {
        // A true answer from FormKeyDown ends the event, and the focused widget never sees the
        // key. After a false answer Qt may offer the same press to the parent widgets in turn, so
        // FormKeyDown can be called more than once for one press and should change nothing when it
        // declines.
        if (const QKeyEvent* key = formKeyPress(this, keyVideo(), watched, event))
            if (FormKeyDown(key->key(), key->modifiers()))
                return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// --- Settings file ---------------------------------------------------------------------

QString settingsFileProblem(const QString& file)
{
    const QFileInfo info(file);
    // A file that does not exist yet is no problem; an empty result means the settings can be
    // used.
    if (!info.exists())
        return {};
    std::string bytes, error;
    if (!info.isFile() || !text::readFileBytes(file.toStdString(), bytes, error))
        return QStringLiteral("The settings file %1 cannot be read%2.")
            .arg(file, error.empty() ? QString() : QStringLiteral(": ") + QString::fromStdString(error));
    // A zero byte marks the content as binary, and is looked for before the bytes are decoded and
    // split into lines.
    if (bytes.find('\0') != std::string::npos)
        return QStringLiteral("The settings file %1 is damaged: it is not a text file.").arg(file);
    const std::vector<std::string> lines = text::splitLines(text::decodeText(bytes));
    for (size_t i = 0; i < lines.size(); ++i) {
        const QString line = QString::fromStdString(lines[i]).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']')))
            continue;
        // The equals sign must not come first: "Width=5" passes, while "=5" has no key and is
        // reported. The check stops at the first bad line and counts lines from one.
        if (line.indexOf(QLatin1Char('=')) > 0)
            continue;
        return QStringLiteral("The settings file %1 is damaged: line %2 is no setting.").arg(file).arg(i + 1);
    }
    return {};
}

// --- Property frames -------------------------------------------------------------------

namespace {

// Asks the object for its page list and shows those pages in one frame. The object stays the
// caller's; the interface fetched here is released as soon as the list has been read.
HRESULT showPages(IUnknown* object, QWidget* owner, const std::u16string& caption)
{
    ISpecifyPropertyPages* specify = nullptr;
    HRESULT hr = object->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&specify));
    if (FAILED(hr))
        return hr;
    CAUUID pages {};
    hr = specify->GetPages(&pages);
    specify->Release();
    if (FAILED(hr))
        return hr;
    hr = OleCreatePropertyFrame(reinterpret_cast<HWND>(owner), 0, 0, caption.c_str(), 1, &object, pages.cElems,
        pages.pElems, 0, 0, nullptr);
    // GetPages allocates the array and leaves it to the caller to free, whether or not the frame
    // could be shown.
    CoTaskMemFree(pages.pElems);
    return hr;
}

} // namespace

// The filter's name only serves as the caption: if it cannot be read, the pages are still shown,
// with an empty title.
HRESULT ShowFilterPropertyPages(IBaseFilter* filter, QWidget* owner)
{
    if (!filter)
        return E_FAIL;
    FILTER_INFO info {};
    std::u16string name;
    if (SUCCEEDED(filter->QueryFilterInfo(&info))) {
        name = info.achName;
        // QueryFilterInfo adds a reference to the graph it returns; without this release the graph
        // would be kept alive.
        if (info.pGraph)
            info.pGraph->Release();
    }
    return showPages(filter, owner, name);
}

// The caller owns the interface returned and must release it. Null stands for a missing filter as
// well as for a failed query.
IAMStreamConfig* StreamConfigOf(dspack::TFilterGraph& graph, IBaseFilter* filter)
{
    if (!filter)
        return nullptr;
    ICaptureGraphBuilder2* builder = nullptr;
    if (FAILED(graph.QueryInterface(IID_ICaptureGraphBuilder2, reinterpret_cast<void**>(&builder))))
        return nullptr;
    IAMStreamConfig* config = nullptr;
    if (FAILED(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, filter, IID_IAMStreamConfig,
            reinterpret_cast<void**>(&config))))
        config = nullptr;
    builder->Release();
    return config;
}

// Needs an active graph and otherwise fails without touching it. The graph is stopped while the
// pages are open, since a capture pin generally refuses a format change while it is streaming, and
// played again even if no pages could be shown.
HRESULT ShowPinPropertyPages(IBaseFilter* filter, dspack::TFilterGraph* graph, QWidget* owner, const QString& caption)
{
    if (!graph || !graph->Active())
        return E_FAIL;
    graph->Stop();
    HRESULT hr = E_FAIL;
    if (IAMStreamConfig* config = StreamConfigOf(*graph, filter)) {
        hr = showPages(config, owner, caption.toStdU16String());
        config->Release();
    }
    graph->Play();
    return hr;
}

bool DisplayVideoCaptureFilterProperty(IBaseFilter* filter, QWidget* owner, const QString& program)
{
    if (SUCCEEDED(ShowFilterPropertyPages(filter, owner)))
        return true;
    vcl::showMessage(owner, { program, QStringLiteral("Error in call: DisplayVideoCaptureFilterProperty") });
    return false;
}

// The message box comes after ShowPinPropertyPages has returned, so the picture is already playing
// again behind it. A graph that was not active is reported in the same way.
bool DisplayVideoCapturePinProperty(IBaseFilter* filter, dspack::TFilterGraph* graph, QWidget* owner,
    const QString& program, const QString& caption)
{
    if (SUCCEEDED(ShowPinPropertyPages(filter, graph, owner, caption)))
        return true;
    vcl::showMessage(owner, { program, QStringLiteral("Error in call: DisplayVideoCapturePinProperty") });
    return false;
}

// Builds the chain from the capture pin through the grabber to the window, so the grabber handles
// frames before they are displayed. The null media type leaves the choice of stream type open.
// Success codes other than S_OK are passed on as they are.
HRESULT RenderCapture(dspack::TFilterGraph& graph, dspack::TFilter& filter, dspack::TSampleGrabber& grabber,
    dspack::TVideoWindow& window)
{
    if (!filter.BaseFilter())
        return E_FAIL;
    ICaptureGraphBuilder2* builder = nullptr;
    HRESULT hr = graph.QueryInterface(IID_ICaptureGraphBuilder2, reinterpret_cast<void**>(&builder));
    if (FAILED(hr))
        return hr;
    hr = builder->RenderStream(&PIN_CATEGORY_CAPTURE, nullptr, filter.BaseFilter(), grabber.BaseFilter(),
        window.BaseFilter());
    builder->Release();
    return hr;
}

QString hresultText(HRESULT hr)
{
    // The cast to 32 unsigned bits keeps failure codes, which are negative, at eight digits:
    // E_FAIL becomes 0x80004005. Only the digits are made upper case, not the "0x".
    return QStringLiteral("0x") + QStringLiteral("%1").arg(static_cast<uint32_t>(hr), 8, 16, QLatin1Char('0')).toUpper();
}

// --- Dialogs ---------------------------------------------------------------------------

Dialogs& dialogs()
{
    // One set of replacements for the whole program, created at first use. A replacement that is
    // set answers instead of the real dialog, which lets a caller run the commands without a user.
    static Dialogs hooks;
    return hooks;
}

QString runSaveDialog(QWidget* owner, const QString& caption, const QString& folder, const QString& fileName,
    const QString& filters, int filterIndex)
{
    if (dialogs().saveFile)
        return dialogs().saveFile(owner, caption, folder, fileName, filters, filterIndex);
    QFileDialog dialog(owner, caption, folder, filters);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const QStringList list = filters.split(QStringLiteral(";;"));
    // The index counts from one; a value outside the list leaves the dialog's own choice of
    // filter.
    if (filterIndex >= 1 && filterIndex <= list.size())
        dialog.selectNameFilter(list.at(filterIndex - 1));
    // Only the last part of the name is preselected, because the folder is given separately.
    if (!fileName.isEmpty())
        dialog.selectFile(QFileInfo(fileName).fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QString runOpenDialog(QWidget* owner, const QString& caption, const QString& folder, const QString& filters)
{
    if (dialogs().openFile)
        return dialogs().openFile(owner, caption, folder, filters);
    return QFileDialog::getOpenFileName(owner, caption, folder, filters, nullptr, QFileDialog::DontUseNativeDialog);
}

QString runFolderDialog(QWidget* owner, const QString& title, const QString& folder)
{
    if (dialogs().folder)
        return dialogs().folder(owner, title, folder);
    return QFileDialog::getExistingDirectory(owner, title, folder,
        QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
}

std::optional<QString> runInputBox(QWidget* owner, const QString& caption, const QString& prompt, const QString& value)
{
    if (dialogs().inputBox)
        return dialogs().inputBox(owner, caption, prompt, value);
    bool ok = false;
    const QString answer = QInputDialog::getText(owner, caption, prompt, QLineEdit::Normal, value, &ok);
    // A confirmed empty text differs from a cancelled box: the first returns an empty string, the
    // second no value at all.
    return ok ? std::optional<QString>(answer) : std::nullopt;
}

std::optional<QColor> runColorDialog(QWidget* owner, const QColor& initial)
{
    if (dialogs().color)
        return dialogs().color(owner, initial);
    const QColor color = QColorDialog::getColor(initial, owner);
    // QColorDialog reports a cancelled choice as an invalid colour, which is turned into no value
    // here.
    return color.isValid() ? std::optional<QColor>(color) : std::nullopt;
}

// --- About -----------------------------------------------------------------------------

TAboutBox::TAboutBox(QWidget* owner, const QString& caption, const QString& product, const QString& version)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(caption);
    auto* layout = new QVBoxLayout(this);
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::StyledPanel);
    auto* inner = new QVBoxLayout(panel);
    ProgramIcon = new QLabel(panel);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    ProductName = new QLabel(product, panel);
    ProductName->setObjectName(QStringLiteral("ProductName"));
    Version = new QLabel(version, panel);
    Version->setObjectName(QStringLiteral("Version"));
    inner->addWidget(ProgramIcon);
    inner->addWidget(ProductName);
    inner->addWidget(Version);
    layout->addWidget(panel);
    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    // As the default button, OK also answers the Enter key.
    OKButton->setDefault(true);
    layout->addWidget(OKButton, 0, Qt::AlignHCenter);
    connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
    if (owner)
        move(owner->geometry().center() - rect().center());
}

void TAboutBox::OKButtonClick() { accept(); }

} // namespace zelcam::viewers
