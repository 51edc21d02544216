#pragma once
// ZelCapV3's main window: the video input devices in the Video menu, the
// chosen camera previewed through a sample grabber (which draws the marker)
// into the video window, its formats in the Set Format menu, brightness
// and contrast on the tool bar, two presets of the camera's settings, the
// property pages of the capture filter and its pin, frame saving, full
// screen, and a placement store that keeps the window, the last device and
// format and the marker settings from one run to the next.

// wintypes.h first: it declares TRUE and FALSE, which GLib would define as macros.
#include "platform/kernel/wintypes.h"


#include <memory>
#include <vector>

#include "platform/dshow/ksproxy.h"
#include "platform/dspack/dspack.h"
#include "platform/vcl/formstorage.h"
#include "platform/vcl/spinedit.h"
#include "viewers/common/ViewerCommon.h"

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QSlider;
class QTimer;
class QToolBar;
class QToolButton;

namespace zelcapv3 {

class TVideoForm : public zelcam::viewers::ViewerWindow {
    Q_OBJECT

public:
    // settingsFile: the INI file of the placement store and the presets;
    // empty for the program's own (<program>.ini in its folder).
    explicit TVideoForm(QWidget* parent = nullptr, const QString& settingsFile = {});
    ~TVideoForm() override;

    // Components, named as the placement store and the tests find them.
    zelcam::dspack::TFilterGraph* CaptureGraph1;
    zelcam::dspack::TFilter* VideoSourceFilter1;
    zelcam::dspack::TSampleGrabber* SampleGrabber1;
    zelcam::dspack::TVideoWindow* VideoWindow1;
    QWidget* ScrollBox1;
    QToolBar* ToolBar1;
    QMenu* Devices;
    QMenu* N10;
    QMenu* N21;
    QMenu* SetFormatMenu;
    QAction *N19, *N22;
    QAction *N7, *N13, *N24, *N20, *N23, *N18;
    QAction *N14, *MenuVideoCaptureFilter, *MenuVideoCapturePin, *PreSet1, *PreSet2, *SavePreSet1, *SavePreSet2;
    QAction *MenuMarker, *MenuMarker2, *MenuMarkerColor, *MenuMarkerSize, *MenuMarkerDepth, *MenuMarkerLen;
    QAction *VMR1, *VMR2, *KeepAspectRatio, *N111, *N11, *N121, *N141, *FullScreenMenu;
    QToolButton *SetFormatButton, *ToolButton1, *PreSet1Button, *PreSet2Button, *MarkerButton, *ToolButton2,
        *ToolButton4, *ToolButton5;
    QWidget *Separator1, *Separator2, *Separator3, *Separator4, *Separator5;
    QWidget* Panel1;
    QWidget* Panel2;
    zelcam::vcl::SpinEdit* BrightSpinEdit;
    zelcam::vcl::SpinEdit* ContrastSpinEdit;
    QSlider* BrightnessSlider;
    QSlider* ContrastSlider;
    QTimer* Timer1;
    zelcam::vcl::FormStorage* FormStorage1;
    // The marker colour, which the placement store keeps.
    QObject* ColorDialog1;

    // State.
    std::unique_ptr<zelcam::dspack::TSysDevEnum> DeviceEnumerator;
    int StartDeviceCount = 0;
    std::unique_ptr<zelcam::dspack::TEnumMediaType> FormatEnumerator;
    QString CurrentDeviceText;
    HANDLE CameraKsHandle = nullptr;
    IAMVideoProcAmp* CameraProcAmp = nullptr;
    IAMCameraControl* CameraControlIntf = nullptr;

    // Handlers.
    void FormCreate();
    void FormShow() override;
    void FormCloseQuery();
    void FormDestroy();
    bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers) override;
    void Timer1Timer();
    void N14Click();
    void N3Click();
    void N19Click();
    void VMR1Click();
    void VMR2Click();
    void KeepAspectRatioClick();
    void FullScreenMenuClick();
    void MenuVideoCaptureFilterClick();
    void MenuVideoCapturePinClick();
    void DeviceMenuItemClick(QAction* item);
    void FormatMenuItemClick(QAction* item);
    void BrightnessSliderChange();
    void BrightSpinEditChange();
    void ContrastSliderChange();
    void ContrastSpinEditChange();
    void SavePreSet1Click(QObject* sender);
    void PreSet1Click(QObject* sender);
    void FolderClick();
    void FileClick();
    void GrabClick();
    void GrabToClick();
    void MenuMarkerClick();
    void MarkerButtonClick();
    void MenuMarkerColorClick();
    void MenuMarkerSizeClick();
    void MenuMarkerDepthClick();
    void SampleGrabber1Buffer(double sampleTime, BYTE* buffer, LONG length, const BITMAPINFOHEADER& header);

    // The device items, top of the Video menu, and the format items.
    const std::vector<QAction*>& deviceItems() const { return deviceItems_; }
    const std::vector<QAction*>& formatItems() const { return formatItems_; }
    const zelcam::viewers::MarkerSettings& markerSettings() const { return marker_; }
    // A device to connect at start instead of the stored one: an item's
    // caption, or a friendly name (its first device).
    void setStartDevice(const QString& device) { startDevice_ = device; }
    // The file presets live in.
    QString presetsFile() const { return settingsFile_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    QWidget* keyVideo() const override;

private:
    void buildMenus();
    void buildToolBar();
    void listDevices();
    void buildFormatMenu();
    bool setFormat(int index);
    void renderAndPlay(const QString& what);
    void bindCameraInterfaces();
    void releaseCameraInterfaces();
    void showConnectedControls();
    void switchRenderer(QAction* item, zelcam::dspack::TVideoMode mode);
    void graphEvent(LONG code, LONG_PTR param1);
    void syncMarkerFromForm();
    void warn(const QString& text);
    void setToolVisible(QWidget* tool, bool visible);

    zelcam::viewers::MarkerSettings marker_;
    std::vector<QAction*> deviceItems_;
    std::vector<QAction*> formatItems_;
    QActionGroup* deviceGroup_;
    QActionGroup* formatGroup_;
    QActionGroup* rendererGroup_;
    int checkedFormat_ = -1;
    QString startDevice_;
    QString settingsFile_;
};

} // namespace zelcapv3
