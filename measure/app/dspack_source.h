#pragma once
// The program's frame source until its own capture control takes its
// place: a video input device previewed through the media graph's viewer
// components, one grabbed frame handed over per request. The capture
// settings it keeps are the device's name and the chosen format.

#include <QObject>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "measure/app/frame_source.h"

namespace zelcam::dspack {
class TFilterGraph;
class TFilter;
class TSampleGrabber;
class TVideoWindow;
class TSysDevEnum;
}

namespace zelcam::measure {

class DspackFrameSource : public QObject, public FrameSource {
    Q_OBJECT

public:
    DspackFrameSource();
    ~DspackFrameSource() override;

    bool InitGraphBuilder() override;
    bool StartPreview() override;
    void StopPreview() override;
    void StopCapture() override { }
    bool Previewing() const override { return previewing_; }
    bool RequestBitmap() override;
    std::string GetGraphConfig() override;
    void ApplyGraphConfig(const std::string& config) override;
    bool ExecuteGraphConfigDialog(QWidget* owner) override;
    std::vector<std::string> VideoModeNames() override;
    int CurrentVideoModeIndex() override { return mode_; }
    bool SetVideoMode(int index) override;
    std::vector<std::pair<int, std::string>> AvailableDialogs() override { return {}; }
    bool ShowCaptureDialog(int) override { return false; }

private:
    struct Frame {
        FrameHeader Header;
        std::vector<uint8_t> Pixels;
    };
    void selectDevice(int index);
    void teardown();
    void deliver();

    std::unique_ptr<dspack::TSysDevEnum> devices_;
    std::unique_ptr<dspack::TFilterGraph> graph_;
    std::unique_ptr<dspack::TFilter> filter_;
    std::unique_ptr<dspack::TSampleGrabber> grabber_;
    std::unique_ptr<dspack::TVideoWindow> window_;
    int device_ = -1;
    int mode_ = -1;
    bool previewing_ = false;
    bool built_ = false;
    std::atomic<bool> armed_ { false };
    std::mutex lock_;
    Frame back_, front_;
    bool backFull_ = false;
};

} // namespace zelcam::measure
