// The main window on a real X server (run under Xvfb) with live colour-bar
// frames: its picture, as the X server shows it, is written to the build
// folder and its pixels checked against the bars, upright and stretched
// over the video panel; then the same after freezing, in processing mode.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>

#include "measure/app/kedmain.h"
#include "measure/app/tests/fake_source.h"
#include "measure/app/video_panel.h"
#include "platform/vcl/dialogs.h"

using namespace zelcam::measure;
using namespace zelcam::measure::testing;

namespace {

QApplication& screenApplication()
{
    static int argc = 1;
    static char name[] = "test_measure_app_screenshots";
    static char* argv[] = { name, nullptr };
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

// How far a shown colour may be from the bar's.
bool near(QRgb shown, const uint8_t bgr[3])
{
    return std::abs(qBlue(shown) - bgr[0]) <= 8 && std::abs(qGreen(shown) - bgr[1]) <= 8
        && std::abs(qRed(shown) - bgr[2]) <= 8;
}

std::string describe(QRgb p)
{
    return "(" + std::to_string(qRed(p)) + ", " + std::to_string(qGreen(p)) + ", " + std::to_string(qBlue(p)) + ")";
}

// The bars in a picture of the panel: the middle of each bar on a row in
// the upper half, the grey quarter at the bottom.
void expectBars(const QImage& shot, QRect panel)
{
    const int y = panel.top() + panel.height() / 3;
    for (int i = 0; i < 8; ++i) {
        const int x = panel.left() + (2 * i + 1) * panel.width() / 16;
        EXPECT_TRUE(near(shot.pixel(x, y), kBars[i])) << "bar " << i << " at " << x << "," << y << " shows "
                                                       << describe(shot.pixel(x, y));
    }
    const uint8_t grey[3] = { 128, 128, 128 };
    const QPoint low(panel.center().x(), panel.bottom() - panel.height() / 10);
    EXPECT_TRUE(near(shot.pixel(low), grey)) << describe(shot.pixel(low));
}

} // namespace

TEST(MainWindowScreen, LiveBarsFillTheVideoPanelUprightAndTheFrozenPictureToo)
{
    screenApplication();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under an X server (xvfb-run)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path data = std::filesystem::path(ZELCAM_MEASURE_DATA) / "ZelCap.lng";
    std::filesystem::copy_file(data, std::filesystem::path(dir.path().toStdString()) / "ZelCap.lng");
    zelcam::vcl::setMessageHandler([](QWidget*, const zelcam::vcl::Message& m) {
        ADD_FAILURE() << m.text.toStdString();
        return zelcam::vcl::MessageResult::Ok;
    });
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(ZELCAM_SCREENSHOTS)));

    FakeFrameSource source;
    source.SetFrame(640, 480, BarFrame(640, 480));
    MeasureState state;
    KedMainEnvironment env;
    env.ProgramDir = dir.path().toStdString();
    env.Cap = &source;
    {
        TKedMainForm window(state, env);
        ASSERT_TRUE(window.Created());
        window.move(40, 40);
        window.resize(700, 600);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(QTest::qWaitFor([&] { return source.Delivered > 10; }, 20000));
        QTest::qWait(200); // painted by the X server

        const QRect panel(window.Panel2->mapTo(&window, QPoint(0, 0)), window.Panel2->size());
        const QImage live = window.screen()->grabWindow(window.winId()).toImage();
        EXPECT_TRUE(live.save(QStringLiteral(ZELCAM_SCREENSHOTS "/zelcap-live.png")));
        ASSERT_GT(panel.width(), 600);
        ASSERT_TRUE(QRect(QPoint(0, 0), live.size()).contains(panel));
        expectBars(live, panel);
        // The tool panel below the picture is no part of it.
        const QRect tools(window.Panel1->mapTo(&window, QPoint(0, 0)), window.Panel1->size());
        EXPECT_GE(tools.top(), panel.bottom());
        EXPECT_FALSE(near(live.pixel(tools.left() + 5, tools.center().y()), kBars[7]));

        window.FreezeBtnClick();
        ASSERT_TRUE(QTest::qWaitFor([&] { return state.Frame.WorkMode == 1; }, 20000));
        QTest::qWait(200);
        const QRect still(window.Image1->mapTo(&window, QPoint(0, 0)), window.Image1->size());
        const QImage frozen = window.screen()->grabWindow(window.winId()).toImage();
        EXPECT_TRUE(frozen.save(QStringLiteral(ZELCAM_SCREENSHOTS "/zelcap-frozen.png")));
        expectBars(frozen, still);

        // 1:2: the picture at half size in the middle of the black box.
        window.M12Menu->trigger();
        QTest::qWait(200);
        const QRect half(window.Image1->mapTo(&window, QPoint(0, 0)), window.Image1->size());
        EXPECT_EQ(half.size(), QSize(320, 240));
        const QImage scaled = window.screen()->grabWindow(window.winId()).toImage();
        EXPECT_TRUE(scaled.save(QStringLiteral(ZELCAM_SCREENSHOTS "/zelcap-half.png")));
        expectBars(scaled, half);
        const uint8_t black[3] = { 0, 0, 0 };
        EXPECT_TRUE(near(scaled.pixel(half.left() - 10, half.center().y()), black));
        window.close();
    }
    zelcam::vcl::setMessageHandler({});
}
