#pragma once
// What the two viewer programs share: the captions of their device and
// format menus, the marker drawn into frames, frame saving under numbered
// or chosen names, the property frames of the capture filter and its pin,
// the check of the settings file, the dialogs (through hooks, so tests run
// without a person), and the About box.

// wintypes.h first: it declares TRUE and FALSE, which GLib would define as macros.
#include "platform/kernel/wintypes.h"

#include <QColor>
#include <QDialog>
#include <QMainWindow>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/dspack/dspack.h"
#include "platform/picture/picture.h"

class QAction;
class QActionGroup;
class QEvent;
class QKeyEvent;
class QKeySequence;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;

namespace zelcam::viewers {

// --- Menus -----------------------------------------------------------------------------

// A menu item named as the form names it, its shortcut working wherever the
// window's keys go (the video in full screen too).
QAction* addMenuItem(QMenu* menu, const char* name, const QString& caption, const QKeySequence& keys = {});
QAction* addMenuSeparator(QMenu* menu, const char* name, bool visible = true);
// Whether a key event for watched is one the form sees first: the form, its
// controls, or its video in full screen.
bool isFormKeyTarget(QWidget* form, QWidget* video, QObject* watched);
// The key press a form's event filter sees first (see isFormKeyTarget), or
// nullptr for any other event.
const QKeyEvent* formKeyPress(QWidget* form, QWidget* video, QObject* watched, QEvent* event);

// A checkable device item, tagged with its device index, in group and in
// devices before the item before.
QAction* addDeviceItem(QMenu* devices, QAction* before, QActionGroup* group, const QString& caption, int index);
// A device item of the newer viewer: the friendly name, " #", the index.
QString deviceCaption(const QString& friendlyName, int index);
// A format item: the media type's description with both type prefixes
// removed wherever they stand (any case) and trimmed, then everything up to
// and including the first blank deleted.
QString formatCaption(const QString& description);

// --- Marker ----------------------------------------------------------------------------

// The marker's settings, read by the streaming thread while the window
// changes them; a change counts from the next frame.
struct MarkerSettings {
    std::atomic<bool> cross { false }; // centred cross
    std::atomic<bool> barPair { false }; // two vertical bars
    std::atomic<uint32_t> color { 0xFFFF00 }; // 0x00BBGGRR, aqua
    std::atomic<int> size { 35 }; // percent of the frame
    std::atomic<int> thickness { 3 }; // pixels
    std::atomic<int> halfDistance { 4 }; // between the two bars
};

// Settings as they come from a file: size 1..100 else 35, thickness 1..20
// else 1, half distance not negative.
int checkedMarkerSize(int size);
int checkedMarkerThickness(int thickness);
int checkedMarkerHalfDistance(int distance);
// The answers of the two input boxes: a text that is not a number gives 35
// (size) and 3 (thickness); a number out of range 35 and 1.
int markerSizeFromAnswer(const QString& answer);
int markerThicknessFromAnswer(const QString& answer);

// Draws the marker into one RGB24 frame in place: width x height points,
// rows bottom-up (row 0 in memory is the picture's bottom row), each row
// padded to four bytes. Points that would fall outside the frame or the
// buffer are skipped.
void drawMarker(uint8_t* buffer, size_t length, int width, int height, const MarkerSettings& settings);

// --- Frame saving ----------------------------------------------------------------------

// The number text of a numbered name: at least three digits (000, 042, 1234).
QString numberText(int number);
// The first "<base><number><extension>" of fileName that no file has, for
// numbers 0 to 65535; nothing when every one is taken.
std::optional<QString> freeNumberedName(const QString& fileName);
// A name without an extension gets ".bmp".
QString withBmpExtension(const QString& fileName);
// Writes the picture: a JPEG file for the extensions .jpg and .jpeg, a BMP
// file for any other. False with a readable error when it cannot be written.
bool saveFramePicture(const QString& fileName, const picture::Picture& frame, QString& error);
inline constexpr int kJpegQuality = 95;

// The commands of frame saving, on the window's file name and folder: the
// folder, the file, a numbered save and a save under a chosen name. The
// dialogs' settings live as properties of the window's dialog objects
// (FileName, InitialDir) for its placement store.
struct FrameSavingTexts {
    QString folderTitle;
    QString noFrame;
    QString cannotSave; // %1 the file, %2 why
    QString noFreeNumber; // %1 the file name
};

class FrameSaving {
public:
    FrameSaving(QWidget* owner, QString& fileName, QString& folder, QObject* saveDialog, QObject* openDialog,
        FrameSavingTexts texts, bool appendBmp);

    std::function<void(const QString&)> showFileName;
    std::function<void(const QString&)> warn;

    void chooseFolder();
    // The file dialog; the chosen name, or empty when cancelled.
    QString chooseFile();
    void saveNumbered(const dspack::TSampleGrabber& grabber);
    void saveAs(const dspack::TSampleGrabber& grabber);

private:
    QString askName();
    void saveTo(const dspack::TSampleGrabber& grabber, const QString& fileName);

    QWidget* owner_;
    QString& fileName_;
    QString& folder_;
    QObject* saveDialog_;
    QObject* openDialog_;
    FrameSavingTexts texts_;
    bool appendBmp_;
};

// What both windows have for their frame files: the File menu, the status
// bar whose second panel shows the file name, the dialogs' settings the
// placement store keeps (FileName, InitialDir), the file name and folder,
// and the saving commands on them. Named as the forms name them.
struct FileMenuTexts {
    QString title, folder, file, save, saveAs, open, exit;
};

class FileCommands {
public:
    QMenu* N1 = nullptr;
    QAction *N4 = nullptr, *N5 = nullptr, *N2 = nullptr, *N8 = nullptr, *N9 = nullptr, *N6 = nullptr,
            *N16 = nullptr, *N15 = nullptr, *N17 = nullptr, *N3 = nullptr;
    QLabel* StatusPanel0 = nullptr;
    QLabel* StatusPanel1 = nullptr;
    QObject* SaveDialog1 = nullptr;
    QObject* OpenDialog = nullptr;
    QObject* OpenDialog1 = nullptr;
    QString FrameFileName;
    QString FrameFolder;

protected:
    // The menu (the two saves hidden), the status bar and the dialogs'
    // settings; Exit closes the form. warn shows a saving failure.
    void buildFileCommands(QMainWindow* form, const FileMenuTexts& menu, FrameSavingTexts texts, bool appendBmp,
        std::function<void(const QString&)> warn);
    // The stored file name taken up when the form is shown: its folder, or
    // the save dialog's folder when there is no name.
    void takeStoredFileName();
    // The two saves, once a camera is connected and a file name is shown.
    void showSaveItems();
    void showFileName(const QString& name);

    std::unique_ptr<FrameSaving> frameSaving_;
};

// The main window both viewers build on: FormShow at the first show, and
// the window's keys (FormKeyDown) before any control's, its video's in full
// screen too.
class ViewerWindow : public QMainWindow, public FileCommands {
    Q_OBJECT

public:
    explicit ViewerWindow(QWidget* parent);
    ~ViewerWindow() override;

    virtual void FormShow() { }
    // True when the key was the window's.
    virtual bool FormKeyDown(int, Qt::KeyboardModifiers) { return false; }

protected:
    // The video, whose keys the window sees in full screen.
    virtual QWidget* keyVideo() const { return nullptr; }
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool shown_ = false;
};

// Picture files a viewer saves: "All (*.bmp)", "Bitmaps (*.bmp)" (chosen at
// first) and JPEG pictures.
extern const QString kSaveFilters;

// --- Settings file ---------------------------------------------------------------------

// Empty when the settings file is missing or sound; otherwise what is wrong
// with it, for a message (unreadable, not text, lines that are no setting).
QString settingsFileProblem(const QString& file);

// --- Property frames -------------------------------------------------------------------

// The menu commands for the filter's and the pin's pages: the pages, or the
// message "Error in call: ..." captioned with the program's name. True when
// the pages were shown.
bool DisplayVideoCaptureFilterProperty(IBaseFilter* filter, QWidget* owner, const QString& program);
bool DisplayVideoCapturePinProperty(IBaseFilter* filter, dspack::TFilterGraph* graph, QWidget* owner,
    const QString& program, const QString& caption);

// The filter's pages in a property frame at 0, 0 titled with the filter's
// name. E_FAIL without a filter; the failure of ISpecifyPropertyPages.
HRESULT ShowFilterPropertyPages(IBaseFilter* filter, QWidget* owner);
// The capture pin's pages titled with caption; the graph is stopped for the
// frame and played again afterwards in every case. E_FAIL without a graph.
HRESULT ShowPinPropertyPages(IBaseFilter* filter, dspack::TFilterGraph* graph, QWidget* owner, const QString& caption);

// Connects filter (capture pin) through grabber to window.
HRESULT RenderCapture(dspack::TFilterGraph& graph, dspack::TFilter& filter, dspack::TSampleGrabber& grabber,
    dspack::TVideoWindow& window);

// The capture pin's stream configuration of a filter, or nullptr.
IAMStreamConfig* StreamConfigOf(dspack::TFilterGraph& graph, IBaseFilter* filter);

// "0x8004020B"
QString hresultText(HRESULT hr);

// --- Dialogs ---------------------------------------------------------------------------

// The dialogs the viewers run, each replaceable by a test. An empty hook
// runs the real dialog. A cancelled dialog gives an empty text or no value.
struct Dialogs {
    // owner, caption, folder, file name, filter list ("A (*.x);;B (*.y)"), filter chosen
    std::function<QString(QWidget*, const QString&, const QString&, const QString&, const QString&, int)> saveFile;
    std::function<QString(QWidget*, const QString&, const QString&, const QString&)> openFile;
    std::function<QString(QWidget*, const QString&, const QString&)> folder;
    // owner, caption, prompt, default text
    std::function<std::optional<QString>(QWidget*, const QString&, const QString&, const QString&)> inputBox;
    std::function<std::optional<QColor>(QWidget*, const QColor&)> color;
};
Dialogs& dialogs();

QString runSaveDialog(QWidget* owner, const QString& caption, const QString& folder, const QString& fileName,
    const QString& filters, int filterIndex);
QString runOpenDialog(QWidget* owner, const QString& caption, const QString& folder, const QString& filters);
QString runFolderDialog(QWidget* owner, const QString& title, const QString& folder);
std::optional<QString> runInputBox(QWidget* owner, const QString& caption, const QString& prompt, const QString& value);
std::optional<QColor> runColorDialog(QWidget* owner, const QColor& initial);

// --- About -----------------------------------------------------------------------------

class TAboutBox : public QDialog {
    Q_OBJECT

public:
    TAboutBox(QWidget* owner, const QString& caption, const QString& product, const QString& version);

    QLabel* ProductName;
    QLabel* Version;
    QLabel* ProgramIcon;
    QPushButton* OKButton;

    void OKButtonClick();
};

} // namespace zelcam::viewers
