// The tuner window on a real X server (run under Xvfb): its panels as the
// server shows them must be the pictures the drawing made, with the curves
// where their values put them; the window's picture is written to the
// build folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <cmath>

#include "measure/tuner/tuner.h"

using namespace zelcam::measure;

namespace {

QApplication& screenApplication()
{
    static int argc = 1;
    static char name[] = "test_tuner_screenshot";
    static char* argv[] = { name, nullptr };
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

} // namespace

TEST(TunerScreenshot, PanelsShowTheCurvesOnScreen)
{
    screenApplication();
    MeasureState state;
    state.Windows.Tuner.LowFrequency = 48;
    state.Windows.Tuner.HighFrequency = 862;
    state.Windows.Tuner.FrequencyStep = 8;
    TTunerForm form(state);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_EQ(form.sweep().PointCount, 103);

    // A resonance curve, a copy of it stored, and a lower one.
    auto& sweep = form.sweep();
    for (int k = 0; k < sweep.PointCount; ++k) {
        const double d = (k - 50) / 12.0;
        sweep.CurrentCurve[static_cast<size_t>(k)] = 200.0 / (1.0 + d * d);
    }
    form.MemBtn->click();
    for (double& v : sweep.StoredCurve2)
        v = 60.0;
    form.sweep().PointIndex = 50;
    form.LiteCB->setChecked(true); // redraws
    QTest::qWait(200);             // painted by the X server

    for (TunerPanel* panel : { form.Panel3, form.Panel6 }) {
        SCOPED_TRACE(panel->objectName().toStdString());
        const QPoint origin = panel->mapTo(&form, QPoint(0, 0));
        const QImage shot = form.screen()
                                ->grabWindow(form.winId(), origin.x(), origin.y(), panel->width(), panel->height())
                                .toImage()
                                .convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shot.size(), panel->size());
        const QImage& drawn = panel->image();
        // Where no cursor mark covers it, the screen shows what was drawn.
        const auto marks = panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        const auto covered = [&](int x, int y) {
            for (const QWidget* mark : marks)
                if (mark->isVisible() && mark->geometry().contains(x, y))
                    return true;
            return false;
        };
        int differ = 0, white = 0, lime = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                if (covered(x, y))
                    continue;
                const QRgb s = shot.pixel(x, y) | 0xFF000000u;
                if (s != (drawn.pixel(x, y) | 0xFF000000u) && differ++ < 5)
                    ADD_FAILURE() << x << "," << y << " shows " << std::hex << s << " drawn " << drawn.pixel(x, y);
                white += s == 0xFFFFFFFFu;
                lime += s == 0xFF00FF00u;
            }
        }
        EXPECT_EQ(differ, 0);
        EXPECT_GT(white, panel->width() / 2); // the current curve
        EXPECT_GT(lime, panel->width() / 2);  // stored curve 2
        // The peak of the current curve touches the top of the sweep panel.
        if (panel == form.Panel3) {
            const int wc = panel->width() - 2;
            const int x = wc * 50 / 103 + 1;
            EXPECT_EQ(shot.pixel(x, 0) | 0xFF000000u, 0xFFFFFFFFu);
        }
    }
    QDir().mkpath(QStringLiteral(ZELCAM_SCREENSHOTS));
    EXPECT_TRUE(form.screen()->grabWindow(form.winId()).save(QStringLiteral(ZELCAM_SCREENSHOTS "/tuner.png")));
}
