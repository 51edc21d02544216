#pragma once
// What the viewers' window tests share: the media test environment (a
// simulated camera of model 22 and GStreamer's test devices), every message
// box and dialog answered by the test, a fresh settings file, and frames
// counted as the window's grabber sees them.

#include "platform/dshow/tests/media_env.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <mutex>

#include "platform/vcl/dialogs.h"
#include "platform/vcl/programfolder.h"
#include "sim/camera/camera_registry.h"
#include "sim/camera/sim_transport_provider.h"
#include "viewers/common/ViewerCommon.h"

namespace viewer_testing {

inline ::testing::Environment* const gEnvironment
    = ::testing::AddGlobalTestEnvironment(new zelcam::dshow::testing::MediaEnvironment);

using zelcam::dshow::testing::waitFor;

// Frames as a grabber's callback saw them.
struct FrameCounter {
    std::mutex mutex;
    int count = 0;
    int width = 0, height = 0;

    void count_frame(const BITMAPINFOHEADER& header)
    {
        std::lock_guard lock(mutex);
        ++count;
        width = header.biWidth;
        height = header.biHeight;
    }
    int frames()
    {
        std::lock_guard lock(mutex);
        return count;
    }
    std::pair<int, int> size()
    {
        std::lock_guard lock(mutex);
        return { width, height };
    }
    // Waits for n frames more, of the size when one is given.
    bool waitFrames(int n, int width = 0, int height = 0)
    {
        const int before = frames();
        return waitFor(
            [&] {
                std::lock_guard lock(mutex);
                return count >= before + n && (width == 0 || (this->width == width && this->height == height));
            },
            30000);
    }
};

class ViewerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = settingsDir.filePath(QStringLiteral("viewer.ini"));
        zelcam::vcl::setMessageHandler([this](QWidget*, const zelcam::vcl::Message& message) {
            messages.push_back(message.text);
            return zelcam::vcl::MessageResult::Ok;
        });
    }
    void TearDown() override
    {
        zelcam::vcl::setMessageHandler({});
        zelcam::viewers::dialogs() = {};
        zelcam::sim::overrideSimulatedModels(std::nullopt);
        zelcam::sim::forgetCameras();
    }

    // The caption the newer viewer gives the simulated camera.
    static QString cameraCaption(int which = 0)
    {
        zelcam::dspack::TSysDevEnum devices(CLSID_VideoInputDeviceCategory);
        int seen = 0;
        for (int i = 0; i < devices.CountFilters(); ++i) {
            if (devices.Filters(i).FriendlyName == u"ZelCam USB Camera" && seen++ == which)
                return zelcam::viewers::deviceCaption(QStringLiteral("ZelCam USB Camera"), i);
        }
        return {};
    }

    // "640x480, 24 bits, 30 fps" -> 640, 480
    static std::pair<int, int> sizeOf(const QString& caption)
    {
        const auto match = QRegularExpression(QStringLiteral("^(\\d+)x(\\d+),")).match(caption);
        return { match.captured(1).toInt(), match.captured(2).toInt() };
    }

    QStringList messages;
    // Each test has a settings file of its own: tests run side by side.
    QTemporaryDir settingsDir;
    QString settings;
};

} // namespace viewer_testing
