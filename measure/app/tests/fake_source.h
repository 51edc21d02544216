#pragma once
// A frame source for the main window's tests: a device with a few video
// modes and dialogs whose frames the test makes (colour bars by default),
// each handed over from the event loop after a request, as the capture
// control does.

#include <QObject>
#include <QTimer>

#include <cstring>
#include <functional>

#include "measure/app/frame_source.h"

namespace zelcam::measure::testing {

// Eight bars across the picture, left to right: white, yellow, cyan, green,
// magenta, red, blue, black (blue, green, red bytes).
inline constexpr uint8_t kBars[8][3] = { { 255, 255, 255 }, { 0, 255, 255 }, { 255, 255, 0 }, { 0, 255, 0 },
    { 255, 0, 255 }, { 0, 0, 255 }, { 255, 0, 0 }, { 0, 0, 0 } };

// A bottom-up 24-bit frame of the bars, with a grey bottom quarter so that
// a picture turned upside down shows.
inline std::vector<uint8_t> BarFrame(int width, int height)
{
    std::vector<uint8_t> pixels(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = pixels.data() + (size_t(y) * width + x) * 3;
            if (y < height / 4) {
                p[0] = p[1] = p[2] = 128;
            } else {
                std::memcpy(p, kBars[x * 8 / width], 3);
            }
        }
    }
    return pixels;
}

class FakeFrameSource : public QObject, public FrameSource {
public:
    bool InitGraphBuilder() override
    {
        ++Inits;
        if (HasDevice && OnChangeDevice)
            OnChangeDevice();
        return HasDevice;
    }
    bool StartPreview() override
    {
        ++Starts;
        previewing_ = HasDevice;
        if (previewing_ && OnStartPreview)
            OnStartPreview();
        return previewing_;
    }
    void StopPreview() override
    {
        if (previewing_)
            ++Stops;
        previewing_ = false;
    }
    void StopCapture() override { }
    bool Previewing() const override { return previewing_; }
    bool RequestBitmap() override
    {
        if (!previewing_)
            return false;
        ++Requests;
        if (!pending_ && (FramesLeft < 0 || FramesLeft > 0)) {
            pending_ = true;
            QTimer::singleShot(0, this, [this] {
                pending_ = false;
                if (!previewing_)
                    return;
                if (FramesLeft > 0)
                    --FramesLeft;
                Deliver();
            });
        }
        return true;
    }
    // Hands the current frame over at once.
    void Deliver()
    {
        ++Delivered;
        if (OnBitmapGrabbed)
            OnBitmapGrabbed(Header, Pixels.data(), Pixels.size());
    }
    void SetFrame(int width, int height, std::vector<uint8_t> pixels, uint16_t bits = 24)
    {
        Header = FrameHeader();
        Header.biWidth = width;
        Header.biHeight = height;
        Header.biBitCount = bits;
        Header.biSizeImage = static_cast<uint32_t>(pixels.size());
        Pixels = std::move(pixels);
    }
    std::string GetGraphConfig() override { return Config; }
    void ApplyGraphConfig(const std::string& config) override
    {
        Applied.push_back(config);
        Config = config;
    }
    bool ExecuteGraphConfigDialog(QWidget*) override { return false; }
    std::vector<std::string> VideoModeNames() override { return Modes; }
    int CurrentVideoModeIndex() override { return Mode; }
    bool SetVideoMode(int index) override
    {
        Mode = index;
        previewing_ = false;
        return true;
    }
    std::vector<std::pair<int, std::string>> AvailableDialogs() override { return Dialogs; }
    bool ShowCaptureDialog(int dialog) override
    {
        Shown.push_back(dialog);
        return true;
    }

    bool HasDevice = true;
    int FramesLeft = -1; // frames still to hand over; -1 without end
    FrameHeader Header;
    std::vector<uint8_t> Pixels;
    std::string Config = "0,Test Camera";
    std::vector<std::string> Applied;
    std::vector<std::string> Modes { "RGB24 320x240", "RGB24 640x480", "RGB24 768x576" };
    int Mode = 1;
    std::vector<std::pair<int, std::string>> Dialogs { { 0, "Video Capture Filter" }, { 3, "Video Capture Pin" } };
    std::vector<int> Shown;
    int Inits = 0, Starts = 0, Stops = 0, Requests = 0, Delivered = 0;

private:
    bool previewing_ = false;
    bool pending_ = false;
};

} // namespace zelcam::measure::testing
