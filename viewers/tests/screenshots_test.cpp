// Both viewers on a real X server (run under Xvfb) previewing the simulated
// camera: the picture the X server shows holds the eight bars left to right
// in their colours, and a mark drawn into the first rows of each frame in
// memory (the bottom of a bottom-up frame) shows at the bottom: the
// picture is upright. The screenshots are written to the build folder.
// wintypes.h first: it declares TRUE and FALSE, which GLib would define as macros.
#include "platform/kernel/wintypes.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <cstdlib>
#include <atomic>
#include <filesystem>
#include <memory>

#include "driver/gst/zelcamsrc.h"
#include "platform/dshow/dshow.h"
#include "platform/dshow/videowindow.h"
#include "platform/text/inifile.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/programfolder.h"
#include "sim/camera/raw_frames.h"
#include "viewers/ZelCap2/VideoComFrm.h"
#include "viewers/ZelCapV3/VideoComFrm.h"

namespace {

constexpr int kTolerance = 48;
constexpr int kMarkRows = 24;

// Builds the one QApplication on the first call and returns the same one afterwards; it is never
// deleted. QApplication keeps a reference to argc and the argv pointers, so these are static and
// outlive every test.
QApplication& screenApplication()
{
    static int argc = 1;
    static char name[] = "test_viewer_screenshots";
    static char* argv[] = { name, nullptr };
    static QApplication* application = [] {
        // An array, not a pointer to a literal, because mkdtemp overwrites the X characters in
        // place. The result points into this array, which is enough here since setenv copies its
        // values.
        char pattern[] = "/tmp/zelcam-viewer-shots-XXXXXX";
        const char* dir = ::mkdtemp(pattern);
        ::setenv("ZELCAM_REGISTRY", dir, 1);
        ::setenv("ZELCAM_SIMULATE", "22", 1);
        ::setenv("ZELCAM_SIM_PATTERN", "bars", 1); // checked against the still bars
        ::setenv("GST_REGISTRY_1_0", (std::string(dir) + "/gst-registry.bin").c_str(), 1);
        // The environment must be complete before this call, since GStreamer takes its registry
        // path from there while it initialises.
        gst_init(nullptr, nullptr);
        zelcam::gst::registerStaticPlugin();
        auto* app = new QApplication(argc, argv);
        zelcam::dshow::RegisterMediaClasses();
        return app;
    }();
    return *application;
}

// Polls done about every 20 ms until it holds or the time is up. qWait runs the event loop in
// between, so painting and queued calls go on; a plain sleep would stall the window being waited
// for.
bool waitFor(const std::function<bool()>& done, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        // One last look after the deadline, so a condition that came true during the final wait
        // still counts.
        if (timer.elapsed() > milliseconds)
            return done();
        QTest::qWait(20);
    }
    return true;
}

// The mark: the first rows in memory of every frame turned red.
void markBottom(BYTE* buffer, LONG length, const BITMAPINFOHEADER& header)
{
    // A frame 640 points wide gives 640 * 3 * 24 = 46080 bytes, or the whole buffer if that is
    // shorter.
    const LONG end = std::min<LONG>(length, header.biWidth * 3 * kMarkRows);
    // Tests the last byte of the point, so an incomplete point at the end stays untouched.
    for (LONG i = 0; i + 2 < end; i += 3) {
        // The bytes of a point lie in the order blue, green, red.
        buffer[i] = 0;
        buffer[i + 1] = 0;
        buffer[i + 2] = 255;
    }
}

// Checks the X server's picture of the video: the bars along the middle,
// the mark along the bottom.
void checkPicture(QWidget* form, zelcam::dshow::VideoWidget* video, QSize frame, const QString& file)
{
    // A failed ASSERT leaves only this function; the calling test carries on behind it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    ASSERT_TRUE(waitFor([&] { return video->paintedFrames() > 5; }, 20000));
    QTest::qWait(300);
    // grabWindow counts from the form's corner, so the video's corner is mapped into the form.
    // Pixel 0, 0 of the shot is then the video's top left, and positions in video->rect() index
    // the shot directly.
    const QPoint origin = video->mapTo(form, QPoint(0, 0));
    const QImage shot = form->screen()
                            ->grabWindow(form->winId(), origin.x(), origin.y(), video->width(), video->height())
                            .toImage();
    // The saved file shows the whole form, while the checks below read only the cut-out of the
    // video.
    EXPECT_TRUE(form->screen()->grabWindow(form->winId()).save(file)) << file.toStdString();
    const QRect picture = zelcam::dshow::VideoWidget::pictureRect(video->rect(), frame, video->keepAspectRatio());
    ASSERT_GT(picture.width(), 64);
    ASSERT_GT(picture.height(), 64);
    for (int bar = 0; bar < 8; ++bar) {
        // The middle of each bar, furthest from blurred edges: in a picture 640 wide starting at
        // 0, bar 0 is read at 40 and bar 7 at 600.
        const int x = picture.left() + (2 * bar + 1) * picture.width() / 16;
        // Both heights stay clear of the mark: in a 480-row picture they are 160 and 320, and the
        // mark begins at 456.
        for (int y : { picture.top() + picture.height() / 3, picture.top() + picture.height() * 2 / 3 }) {
            const QColor c = shot.pixelColor(x, y);
            const auto want = zelcam::sim::kBarColours[bar];
            EXPECT_NEAR(c.red(), want.r, kTolerance) << "bar " << bar << " at " << x << "," << y;
            EXPECT_NEAR(c.green(), want.g, kTolerance) << "bar " << bar << " at " << x << "," << y;
            EXPECT_NEAR(c.blue(), want.b, kTolerance) << "bar " << bar << " at " << x << "," << y;
        }
    }
    // The mark is at the bottom, not at the top.
    const int markHeight = kMarkRows * picture.height() / frame.height();
    // The mark's height is scaled with the picture: 24 rows of a 480-row frame shown 360 high make
    // 18 pixels, so the point read lies 9 above the bottom.
    const QColor bottom = shot.pixelColor(picture.center().x(), picture.bottom() - markHeight / 2);
    EXPECT_GT(bottom.red(), 200);
    EXPECT_LT(bottom.green(), 60);
    EXPECT_LT(bottom.blue(), 60);
    // Read in the first bar. White and the red mark both have high red, so green tells them apart.
    const QColor top = shot.pixelColor(picture.left() + picture.width() / 16, picture.top() + markHeight / 2);
    EXPECT_GT(top.green(), 200) << "the top row is white, no mark";
}

class ScreenshotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        screenApplication();
        // A failure here skips the test body, but TearDown still runs.
        ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under an X server (xvfb-run)";
        ASSERT_TRUE(QDir().mkpath(QStringLiteral(VIEWER_SCREENSHOTS)));
        settings = dir.filePath(QStringLiteral("viewer.ini"));
        // Answers each message at once in place of a dialog that would wait for a person, and
        // counts it as a test failure.
        zelcam::vcl::setMessageHandler([](QWidget*, const zelcam::vcl::Message& message) {
            ADD_FAILURE() << message.text.toStdString();
            return zelcam::vcl::MessageResult::Ok;
        });
    }
    void TearDown() override
    {
        zelcam::vcl::setMessageHandler({});
    }

    QTemporaryDir dir;
    QString settings;

    // The position of the simulated camera among the video input devices, or -1 when it is not
    // listed.
    static int cameraIndex()
    {
        zelcam::dspack::TSysDevEnum devices(CLSID_VideoInputDeviceCategory);
        for (int i = 0; i < devices.CountFilters(); ++i) {
            if (devices.Filters(i).FriendlyName == u"ZelCam USB Camera")
                return i;
        }
        return -1;
    }
};

TEST_F(ScreenshotTest, ZelCapV3ShowsTheBarsUprightInTheirColours)
{
    const int index = cameraIndex();
    ASSERT_GE(index, 0);
    zelcam::text::IniFile ini(settings.toStdString());
    // The stored name carries the device index, as in "ZelCam USB Camera #0". The test picks no
    // menu item: the form connects the camera from this entry, so it is written before the form
    // exists.
    ini.writeString("VideoForm", "CurrentNameDevice1", "ZelCam USB Camera #" + std::to_string(index));
    ini.writeString("VideoForm", "Width", "900");
    ini.writeString("VideoForm", "Height", "640");
    zelcapv3::TVideoForm form(nullptr, settings);
    QSize frame;
    std::mutex mutex;
    // The form's own handler is kept, because the assignment below replaces it and the viewer's
    // marker would no longer be drawn.
    auto draw = form.SampleGrabber1->OnBuffer;
    // Atomic because the streaming thread reads it while the test switches it off.
    std::atomic<bool> mark { true };
    form.SampleGrabber1->OnBuffer = [&, draw](zelcam::dspack::TSampleGrabber* g, double t, BYTE* b, LONG l,
                                        const BITMAPINFOHEADER& h) {
        // The test's mark goes in before the form's handler runs, so the viewer's drawing ends up
        // on top.
        if (mark)
            markBottom(b, l, h);
        draw(g, t, b, l, h);
        std::lock_guard lock(mutex);
        frame = QSize(h.biWidth, h.biHeight);
    };
    form.show();
    ASSERT_TRUE(waitFor([&] { return form.VideoWindow1->VideoWidget() != nullptr; }, 10000));
    // A default QSize is invalid, so this waits for the first frame; the lock pairs with the one
    // in the handler.
    ASSERT_TRUE(waitFor([&] { std::lock_guard lock(mutex); return frame.isValid(); }, 20000));
    auto* video = static_cast<zelcam::dshow::VideoWidget*>(form.VideoWindow1->VideoWidget());
    checkPicture(&form, video, frame, QStringLiteral(VIEWER_SCREENSHOTS "/zelcapv3.png"));

    // With the marker on (and the test's mark off), the cross is drawn in
    // aqua across the middle.
    mark = false;
    form.MarkerButton->click();
    QTest::qWait(500);
    const QRect picture = zelcam::dshow::VideoWidget::pictureRect(video->rect(), frame, video->keepAspectRatio());
    const QPoint origin = video->mapTo(&form, picture.center());
    // Three by three pixels around the picture's centre, which makes pixel 1, 1 the centre itself.
    const QImage shot = form.screen()->grabWindow(form.winId(), origin.x() - 1, origin.y() - 1, 3, 3).toImage();
    const QColor centre = shot.pixelColor(1, 1);
    EXPECT_LT(centre.red(), 60);
    EXPECT_GT(centre.green(), 200);
    EXPECT_GT(centre.blue(), 200);
    EXPECT_TRUE(form.screen()->grabWindow(form.winId()).save(QStringLiteral(VIEWER_SCREENSHOTS "/zelcapv3-marker.png")));
    form.close();
}

TEST_F(ScreenshotTest, ZelCap2ShowsTheBarsUprightInTheirColours)
{
    zelcap2::TVideoForm form(nullptr, settings);
    QSize frame;
    std::mutex mutex;
    // Unlike in the other test, no earlier handler is called on.
    form.SampleGrabber->OnBuffer = [&](zelcam::dspack::TSampleGrabber*, double, BYTE* b, LONG l,
                                       const BITMAPINFOHEADER& h) {
        markBottom(b, l, h);
        std::lock_guard lock(mutex);
        frame = QSize(h.biWidth, h.biHeight);
    };
    form.resize(800, 600);
    form.show();
    QAction* camera = nullptr;
    for (QAction* item : form.deviceItems()) {
        // These items carry the bare friendly name without an index. With several of the same name
        // the last one is taken.
        if (item->text() == QStringLiteral("ZelCam USB Camera"))
            camera = item;
    }
    ASSERT_NE(camera, nullptr);
    camera->trigger();
    ASSERT_TRUE(waitFor([&] { std::lock_guard lock(mutex); return frame.isValid(); }, 20000));
    auto* video = static_cast<zelcam::dshow::VideoWidget*>(form.VideoWindow->VideoWidget());
    ASSERT_NE(video, nullptr);
    checkPicture(&form, video, frame, QStringLiteral(VIEWER_SCREENSHOTS "/zelcap2.png"));
    form.close();
}

} // namespace
