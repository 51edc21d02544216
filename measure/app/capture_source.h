#pragma once
// The main window's frame source on the program's capture control: the
// control's devices, modes, dialogs and frame hand-over as the window asks
// for them, and the capture settings kept as the one-line text of the
// settings file.

// vcap.h first: it brings wintypes.h, which must come before GLib.
#include "measure/capture/vcap.h"

#include <filesystem>

#include "measure/app/frame_source.h"

namespace zelcam::measure {

class VideoCaptureSource : public FrameSource {
public:
    // The control becomes a hidden child of the owner (the main window), or
    // a window of its own when there is none.
    explicit VideoCaptureSource(QWidget* owner = nullptr);
    ~VideoCaptureSource() override;

    bool InitGraphBuilder() override;
    bool StartPreview() override;
    void StopPreview() override;
    void StopCapture() override;
    bool Previewing() const override;
    bool RequestBitmap() override;
    std::string GetGraphConfig() override;
    void ApplyGraphConfig(const std::string& config) override;
    bool ExecuteGraphConfigDialog(QWidget* owner) override;
    std::vector<std::string> VideoModeNames() override;
    int CurrentVideoModeIndex() override;
    bool SetVideoMode(int index) override;
    std::vector<std::pair<int, std::string>> AvailableDialogs() override;
    bool ShowCaptureDialog(int dialog) override;

    capture::TVideoCapture& Cap() { return *cap_; }
    // Where capture file names without a folder lie: the program's data
    // folder. The settings keep such names as they were given.
    std::filesystem::path Folder;
    // The settings last read from or handed to the control.
    capture::TGraphConfig CaptureConfig;

private:
    std::string inFolder(const std::string& name) const;
    // The settings with their relative file names as given.
    void keepRelativeNames(capture::TGraphConfig& config) const;

    capture::TVideoCapture* cap_;
    std::string givenCaptureFile_, givenTempFile_;
    bool owned_;
};

} // namespace zelcam::measure
