#pragma once
// What the main window needs of its capture control: the device's preview
// started and stopped, one frame asked for at a time, the capture settings
// as one line of text, the device's video modes and dialogs, and the
// control's events. The capture control of the program implements it; tests
// use a source that hands out frames they make.

#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "measure/core/state.h"

namespace zelcam::measure {

class FrameSource {
public:
    virtual ~FrameSource() = default;

    // Builds the graph builder; true when a video capture device exists.
    virtual bool InitGraphBuilder() = 0;
    // Runs the preview; false when nothing could be built or run.
    virtual bool StartPreview() = 0;
    virtual void StopPreview() = 0;
    virtual void StopCapture() = 0;
    virtual bool Previewing() const = 0;
    // Asks for one frame, delivered later through OnBitmapGrabbed on the
    // window's thread; false when the graph does not run.
    virtual bool RequestBitmap() = 0;

    // The capture settings as the settings file keeps them.
    virtual std::string GetGraphConfig() = 0;
    virtual void ApplyGraphConfig(const std::string& config) = 0;
    // The settings dialog for the current settings, applied on OK; true then.
    virtual bool ExecuteGraphConfigDialog(QWidget* owner) = 0;

    // The current device's video modes by name, and the current one (-1 for
    // none).
    virtual std::vector<std::string> VideoModeNames() = 0;
    virtual int CurrentVideoModeIndex() = 0;
    virtual bool SetVideoMode(int index) = 0;
    // The device dialogs that the current graph offers, in number order:
    // (dialog number, name).
    virtual std::vector<std::pair<int, std::string>> AvailableDialogs() = 0;
    virtual bool ShowCaptureDialog(int dialog) = 0;

    // A frame: its 44-byte header, its pixel bytes and their count. The
    // bytes are valid during the call only.
    std::function<void(const FrameHeader& header, const uint8_t* pixels, size_t bytes)> OnBitmapGrabbed;
    std::function<void()> OnChangeDevice;
    std::function<void()> OnStartPreview;
};

} // namespace zelcam::measure
