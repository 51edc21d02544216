// The measurement windows and their marks on a real X server (run under
// Xvfb): the main window with the cursor cross, the non-uniformity grid, the
// defect zone and a defect's circle over the live picture, and the signal
// and non-uniformity windows. The pictures go to the build folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>

#include "measure/app/measurements.h"
#include "measure/app/tests/fake_source.h"
#include "platform/vcl/dialogs.h"

namespace zelcam::measure {
namespace {

QApplication& screenApplication()
{
    static int argc = 1;
    static char name[] = "test_measurements_screenshots";
    static char* argv[] = { name, nullptr };
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

// A grey frame, brighter to the right, with one hot pixel; bottom-up.
std::vector<uint8_t> GreyFrame(int w, int h, int hotX, int hotY)
{
    std::vector<uint8_t> bits(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t v = x == hotX && y == hotY ? 255 : uint8_t(60 + x / 8);
            std::fill_n(bits.begin() + (size_t(h - 1 - y) * w + x) * 3, 3, v);
        }
    return bits;
}

// Points of the colour in the area, give or take a little.
int count(const QImage& shot, QRect area, QRgb colour)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = shot.pixel(x, y);
            n += std::abs(qRed(p) - qRed(colour)) <= 40 && std::abs(qGreen(p) - qGreen(colour)) <= 40
                && std::abs(qBlue(p) - qBlue(colour)) <= 40;
        }
    return n;
}

TEST(MeasurementScreens, MarksOverTheLivePictureAndTheWindows)
{
    screenApplication();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under an X server (xvfb-run)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::filesystem::copy_file(std::filesystem::path(ZELCAM_MEASURE_DATA) / "ZelCap.lng",
        std::filesystem::path(dir.path().toStdString()) / "ZelCap.lng");
    vcl::setMessageHandler([](QWidget*, const vcl::Message& m) {
        ADD_FAILURE() << m.text.toStdString();
        return vcl::MessageResult::Ok;
    });
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(ZELCAM_SCREENSHOTS)));

    testing::FakeFrameSource source;
    source.SetFrame(640, 480, GreyFrame(640, 480, 500, 100));
    MeasureState state;
    state.Measurement.Defect1.Threshold1 = 200;
    state.Measurement.Defect1.Threshold2 = 250;
    MainWindowMeasurements measurements(state);
    KedMainEnvironment env;
    env.ProgramDir = dir.path().toStdString();
    env.Cap = &source;
    measurements.into(env);
    {
        TKedMainForm window(state, env);
        ASSERT_TRUE(window.Created());
        measurements.attach(window);
        window.move(20, 20);
        window.resize(700, 600);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        for (const char* name : { "NerForm", "DefForm", "SignalForm" })
            window.ShowWindow(name);
        window.Form("SignalForm")->move(740, 20);
        window.Form("NerForm")->move(740, 560);
        window.Form("DefForm")->move(1000, 300);
        state.Cursor.CursorX = 200;
        state.Cursor.CursorY = 300;
        const int goal = source.Delivered + 10;
        ASSERT_TRUE(QTest::qWaitFor([&] { return source.Delivered > goal; }, 20000));
        QTest::qWait(300); // painted by the X server

        const QRect panel(window.Panel2->mapTo(&window, QPoint(0, 0)), window.Panel2->size());
        const QImage live = window.screen()->grabWindow(window.winId()).toImage();
        EXPECT_TRUE(live.save(QStringLiteral(ZELCAM_SCREENSHOTS "/measurements-live.png")));
        // The cross in aqua, the grid in yellow, the zone in green, the
        // defect's circle in red.
        EXPECT_GT(count(live, panel, qRgb(0, 255, 255)), panel.width() / 2);
        EXPECT_GT(count(live, panel, qRgb(255, 255, 0)), 81 * 4);
        EXPECT_GT(count(live, panel, qRgb(0, 255, 0)), panel.width() / 2);
        const QPoint hot(panel.left() + 500 * panel.width() / 640, panel.top() + 100 * panel.height() / 480);
        EXPECT_GT(count(live, QRect(hot - QPoint(15, 15), QSize(31, 31)), qRgb(255, 0, 0)), 20);
        // The cross passes through the cursor's column.
        const int cx = panel.left() + (2 * 200 + 1) * panel.width() / 2 / 640;
        EXPECT_EQ(live.pixel(cx, panel.top() + 5), qRgb(0, 255, 255));

        for (const char* name : { "SignalForm", "NerForm" }) {
            QWidget* form = window.Form(name);
            const QImage shot = form->grab().toImage();
            EXPECT_TRUE(shot.save(QStringLiteral(ZELCAM_SCREENSHOTS "/measurements-") + QString::fromLatin1(name) + ".png"));
        }
        // The grid shows the largest deviation in red.
        auto* ner = static_cast<TNerForm*>(window.Form("NerForm"));
        const QImage grid = ner->DG1->grab().toImage();
        EXPECT_GT(count(grid, grid.rect(), qRgb(255, 0, 0)), 10);
        window.close();
    }
    vcl::setMessageHandler({});
}

} // namespace
} // namespace zelcam::measure
