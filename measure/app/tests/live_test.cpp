// ZelCap on its capture control and the simulated camera, through the
// media graph (offscreen): the main window starts on the camera named in
// its settings file, live frames arrive and are drawn upright, freezing
// stops the camera's preview, and the settings go back to the file.
#include "platform/dshow/tests/media_env.h"

#include <QComboBox>
#include <QTemporaryDir>

#include <filesystem>

#include "measure/app/capture_source.h"
#include "measure/app/kedmain.h"
#include "measure/app/video_panel.h"
#include "platform/text/inifile.h"
#include "platform/vcl/dialogs.h"
#include "sim/camera/camera_registry.h"

using namespace zelcam::measure;
using namespace zelcam::dshow::testing;

namespace {

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new MediaEnvironment);

int sum(QRgb p) { return qRed(p) + qGreen(p) + qBlue(p); }

} // namespace

TEST(ZelCapLive, TheSimulatedCameraIsShownUprightAndFreezes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path folder = dir.path().toStdString();
    std::filesystem::copy_file(std::filesystem::path(ZELCAM_MEASURE_DATA) / "ZelCap.lng", folder / "ZelCap.lng");
    zelcam::text::IniFile settings(folder / "ZelCap.ini");
    // The settings as the capture settings dialog leaves them.
    zelcam::capture::TGraphConfig chosen;
    chosen.VCapSource = "ZelCam USB Camera";
    chosen.WantPreview = chosen.WantBitmaps = true;
    ASSERT_TRUE(settings.writeString("Graph", "Config", chosen.SaveGraphConfig()));
    zelcam::vcl::setMessageHandler([](QWidget*, const zelcam::vcl::Message& m) {
        ADD_FAILURE() << m.text.toStdString();
        return zelcam::vcl::MessageResult::Ok;
    });
    {
        MeasureState state;
        VideoCaptureSource cap;
        cap.Folder = folder;
        KedMainEnvironment env;
        env.ProgramDir = folder.string();
        env.Cap = &cap;
        TKedMainForm window(state, env);
        ASSERT_TRUE(window.Created());
        window.show();
        ASSERT_TRUE(waitFor([&] { return state.Frame.FrameAvailable; }, 30000));
        EXPECT_EQ(cap.CaptureConfig.VCapSource, "ZelCam USB Camera");
        // The device's modes are listed with the current one chosen.
        EXPECT_GT(window.cbVModes->count(), 0);
        EXPECT_EQ(window.cbVModes->currentIndex(), cap.Cap().CurrentVideoModeIndex());
        // A few more frames, then the picture: white bars at the left, black
        // at the right, magenta in the fifth eighth.
        const uint32_t before = window.frameRate().LastFrameTick;
        ASSERT_TRUE(waitFor([&] { return window.frameRate().LastFrameTick != before; }, 30000));
        const QImage& canvas = window.Panel2->canvas();
        ASSERT_EQ(canvas.width(), state.Frame.Header.biWidth);
        const int W = canvas.width(), y = canvas.height() / 2;
        EXPECT_GT(sum(canvas.pixel(W / 32, y)), 600);
        EXPECT_LT(sum(canvas.pixel(W - W / 32, y)), 150);
        const QRgb magenta = canvas.pixel(W * 9 / 16, y);
        EXPECT_GT(qRed(magenta), 150);
        EXPECT_GT(qBlue(magenta), 150);
        EXPECT_LT(qGreen(magenta), 100);

        window.FreezeBtnClick();
        ASSERT_TRUE(waitFor([&] { return state.Frame.WorkMode == 1; }, 30000));
        EXPECT_FALSE(cap.Previewing());
        EXPECT_EQ(state.Frame.StillBitmap.Width, W);
        window.close();
    }
    // The settings as the control keeps them, the capture file's name as
    // it was given.
    zelcam::capture::TGraphConfig stored;
    stored.LoadGraphConfig(zelcam::text::IniFile(folder / "ZelCap.ini").readString("Graph", "Config", ""));
    EXPECT_EQ(stored.VCapSource, "ZelCam USB Camera");
    EXPECT_FALSE(stored.WantCapture);
    EXPECT_TRUE(stored.WantBitmaps);
    EXPECT_EQ(stored.CaptureFileName, "capture.avi");
    zelcam::vcl::setMessageHandler({});
    zelcam::sim::forgetCameras();
}
