// The capture settings dialog on a real X server (run under Xvfb): the
// settings as the server shows them (checked, unchecked, grayed, the chosen
// device), each control where the form puts it and nothing drawn in the
// gaps between them; the picture is written to the build folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>

#include "measure/capture/graphconfigdialog.h"
#include "measure/capture/vcap.h"

using namespace zelcam::capture;

namespace {

QApplication& screenApplication()
{
    static int argc = 1;
    static char name[] = "test_capture_screenshot";
    static char* argv[] = { name, nullptr };
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

int lightness(QRgb pixel) { return qGray(pixel); }

// Pixels of the rectangle (in the picture) unlike the background.
int inkIn(const QImage& shot, const QRect& rect, QRgb background)
{
    int ink = 0;
    const QRect inside = rect.intersected(shot.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ink += std::abs(lightness(shot.pixel(x, y)) - lightness(background)) > 40;
    return ink;
}

int darkestIn(const QImage& shot, const QRect& rect)
{
    int darkest = 255;
    const QRect inside = rect.intersected(shot.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            darkest = std::min(darkest, lightness(shot.pixel(x, y)));
    return darkest;
}

// The check box's indicator and its text, in the form's coordinates.
QRect indicatorOf(QCheckBox* box, QWidget* form)
{
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect rect = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    return rect.translated(box->mapTo(form, QPoint(0, 0)));
}

QRect textOf(QCheckBox* box, QWidget* form)
{
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    const QRect rect = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
    return rect.translated(box->mapTo(form, QPoint(0, 0)));
}

} // namespace

TEST(CaptureSettingsScreenshot, TheDialogShowsTheSettingsWhereTheFormPutsThem)
{
    screenApplication();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under an X server (xvfb-run)";
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(ZELCAM_SCREENSHOTS)));
    // Two devices listed, without asking the media framework.
    ClearDeviceLists();
    VideoInputDevices.push_back(std::make_unique<TCapDeviceInfo>("Bench camera", nullptr, "Bench camera"));
    VideoInputDevices.push_back(std::make_unique<TCapDeviceInfo>("ZelCam USB Camera", nullptr, "ZelCam USB Camera"));

    TGraphConfig config;
    config.WantPreview = false;
    config.WantCapture = true;
    config.WantBitmaps = true;
    config.VCapSource = "ZelCam USB Camera";
    const std::string before = config.SaveGraphConfig();
    bool checked = false;
    QTimer::singleShot(0, [&] {
        auto* form = qobject_cast<TFGraphConfig*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
        QTest::qWait(200); // painted by the X server
        const QImage shot = form->screen()->grabWindow(form->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_TRUE(shot.save(QStringLiteral(ZELCAM_SCREENSHOTS "/capture-settings.png")));
        ASSERT_EQ(shot.size(), QSize(511, 60));
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Capture graph configuration"));
        // Centred on the screen (Xvfb has no window manager to move it).
        const QPoint offset = form->geometry().center() - form->screen()->geometry().center();
        EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();

        // The places of the form.
        EXPECT_EQ(form->cbWantPreview->geometry(), QRect(4, 3, 145, 17));
        EXPECT_EQ(form->cbWantCapture->geometry(), QRect(4, 21, 145, 17));
        EXPECT_EQ(form->cbWantBitmaps->geometry(), QRect(4, 40, 145, 17));
        EXPECT_EQ(form->GroupBox1->geometry(), QRect(153, 2, 264, 55));
        EXPECT_EQ(form->Button1->geometry(), QRect(431, 2, 75, 25));
        EXPECT_EQ(form->Button2->geometry(), QRect(431, 29, 75, 25));

        // Nothing is drawn in the gaps: left of the group box, between it
        // and the buttons, between the two buttons.
        const QRgb background = shot.pixel(151, 30);
        EXPECT_EQ(inkIn(shot, QRect(150, 0, 3, 60), background), 0);
        EXPECT_EQ(inkIn(shot, QRect(418, 0, 12, 60), background), 0);
        EXPECT_EQ(inkIn(shot, QRect(436, 27, 65, 2), background), 0);

        // WantPreview unchecked, WantCapture checked: only the checked
        // indicator holds a mark; WantBitmaps keeps its mark, grayed with
        // its text, as previewing is not wanted.
        const QRect unchecked = indicatorOf(form->cbWantPreview, form);
        const QRect capture = indicatorOf(form->cbWantCapture, form);
        const QRect bitmaps = indicatorOf(form->cbWantBitmaps, form);
        ASSERT_FALSE(unchecked.isEmpty());
        ASSERT_LT(unchecked.right(), 149);
        const QRect inner(2, 2, unchecked.width() - 4, unchecked.height() - 4);
        const int plain = inkIn(shot, inner.translated(unchecked.topLeft()), shot.pixel(unchecked.center()));
        const int mark = inkIn(shot, inner.translated(capture.topLeft()), shot.pixel(unchecked.center()));
        const int grayMark
            = inkIn(shot, inner.translated(bitmaps.topLeft()), shot.pixel(bitmaps.left() + 2, bitmaps.top() + 2));
        EXPECT_EQ(plain, 0);
        EXPECT_GE(mark, 8);
        EXPECT_GE(grayMark, 4);
        EXPECT_FALSE(form->cbWantBitmaps->isEnabled());
        const int enabledText = darkestIn(shot, textOf(form->cbWantCapture, form));
        const int grayedText = darkestIn(shot, textOf(form->cbWantBitmaps, form));
        EXPECT_LT(enabledText, 90);
        EXPECT_GT(grayedText, enabledText + 40);

        // The chosen device's name shows in the list box, the captions on
        // the group box and the buttons.
        EXPECT_EQ(form->cbVSources->currentText(), QStringLiteral("ZelCam USB Camera"));
        const QRect list = form->cbVSources->geometry().translated(form->GroupBox1->pos());
        EXPECT_GT(inkIn(shot, list.adjusted(4, 3, -24, -3), shot.pixel(list.left() + 3, list.center().y())), 40);
        EXPECT_GT(inkIn(shot, QRect(160, 2, 90, 12), background), 20) << "the group box's caption";
        EXPECT_GT(inkIn(shot, QRect(155, 14, 60, 20), background), 20) << "the label Video";
        for (QPushButton* button : { form->Button1, form->Button2 }) {
            const QRect face = button->geometry().adjusted(4, 4, -4, -4);
            EXPECT_GT(inkIn(shot, face, shot.pixel(face.left(), face.top())), 15) << button->text().toStdString();
        }
        checked = true;
        form->Button2->click();
    });
    EXPECT_FALSE(ExecuteGraphConfigDialog(&config));
    EXPECT_TRUE(checked);
    EXPECT_EQ(config.SaveGraphConfig(), before) << "Cancel leaves the settings";
    ClearDeviceLists();
}
