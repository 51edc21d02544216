#pragma once
// ZelCap2's main window, the earlier and smaller viewer: the video input
// devices in its camera menu, the chosen one previewed through a sample
// grabber into the video window, the property pages of the capture filter
// and its pin, full screen, frame saving, and a picture file shown in place
// of the preview. Its texts are Russian.

// wintypes.h first: it declares TRUE and FALSE, which GLib would define as macros.
#include "platform/kernel/wintypes.h"


#include <memory>
#include <vector>

#include "platform/dspack/dspack.h"
#include "platform/vcl/formstorage.h"
#include "viewers/common/ViewerCommon.h"

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QToolBar;

namespace zelcap2 {

class TVideoForm : public zelcam::viewers::ViewerWindow {
    Q_OBJECT

public:
    // settingsFile: the placement store's INI file; empty for the program's
    // own (<program>.ini in its folder).
    explicit TVideoForm(QWidget* parent = nullptr, const QString& settingsFile = {});
    ~TVideoForm() override;

    zelcam::dspack::TFilterGraph* FilterGraph;
    zelcam::dspack::TFilter* Filter;
    zelcam::dspack::TSampleGrabber* SampleGrabber;
    zelcam::dspack::TVideoWindow* VideoWindow;
    QWidget* ScrollBox1;
    QLabel* Image;
    QToolBar* ToolBar1;
    QMenu* Devices;
    QMenu* N10;
    QMenu* N21;
    QAction *N19, *N22;
    QAction *N7, *N13, *N20, *N18;
    QAction *N14, *MenuVideoCaptureFilter, *MenuVideoCapturePin;
    QAction *VMR1, *VMR2, *KeepAspectRatio, *N111, *N11, *N121, *N141, *N12;
    zelcam::vcl::FormStorage* FormStorage1;

    std::unique_ptr<zelcam::dspack::TSysDevEnum> DeviceEnumerator;
    QString CurrentDeviceText;

    void FormCreate();
    void FormShow() override;
    void FormCloseQuery();
    bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers) override;
    void DeviceMenuItemClick(QAction* item);
    void N4Click();
    void N5Click();
    void N8Click();
    void N9Click();
    void N16Click();
    void N14Click();
    void N12Click();
    void N111Click();
    void N19Click();
    void MenuVideoCaptureFilterClick();
    void MenuVideoCapturePinClick();

    const std::vector<QAction*>& deviceItems() const { return deviceItems_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    QWidget* keyVideo() const override;

private:
    void buildMenus();
    void warn(const QString& text);
    void leaveFullScreen();

    std::vector<QAction*> deviceItems_;
    QActionGroup* deviceGroup_;
};

} // namespace zelcap2
