// ZelCap2's window offscreen: its devices under their bare names, the
// simulated camera previewed and its frames saved, a picture shown in place
// of the video and the video brought back, pause and play, and the keys of
// full screen.
#include "viewers/tests/viewer_fixture.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QTemporaryDir>

#include "viewers/ZelCap2/VideoComFrm.h"

using namespace viewer_testing;
using zelcap2::TVideoForm;

namespace {

class ZelCap2Test : public ViewerFixture {
protected:
    // Installs the frame counter before the window is shown. The callback keeps a pointer to the
    // fixture, so the window must be destroyed first; the tests hold it in a local variable, which
    // ensures that.
    std::unique_ptr<TVideoForm> open()
    {
        auto form = std::make_unique<TVideoForm>(nullptr, settings);
        form->SampleGrabber->OnBuffer = [this](zelcam::dspack::TSampleGrabber*, double, BYTE*, LONG,
                                            const BITMAPINFOHEADER& h) { frames.count_frame(h); };
        form->show();
        return form;
    }
    // Matches the whole text, so a caption with a number after the name would not be found.
    // Returns null when the camera is not listed, which callers check before use.
    QAction* cameraItem(TVideoForm& form)
    {
        for (QAction* item : form.deviceItems()) {
            if (item->text() == QStringLiteral("ZelCam USB Camera"))
                return item;
        }
        return nullptr;
    }
    FrameCounter frames;
};

// The steps build on each other: the graph started here runs to the end, and the file saved
// halfway is the picture opened later.
TEST_F(ZelCap2Test, DevicesByNamePreviewSaveAndAPictureInsteadOfTheVideo)
{
    auto form = open();
    QStringList names;
    for (QAction* item : form->deviceItems())
        names << item->text();
    EXPECT_TRUE(names.contains(QStringLiteral("ZelCam USB Camera")));
    EXPECT_TRUE(names.contains(QStringLiteral("Test Pattern Camera")));
    EXPECT_EQ(form->FilterGraph->Active(), false); // nothing connected by itself
    EXPECT_EQ(form->N16->text(), QStringLiteral("Открыть"));
    EXPECT_TRUE(form->N16->isEnabled());

    QAction* camera = cameraItem(*form);
    ASSERT_NE(camera, nullptr);
    camera->trigger();
    // Stops the test if no frames come, since everything below needs a running preview.
    ASSERT_TRUE(frames.waitFrames(3));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_TRUE(form->MenuVideoCapturePin->isVisible());
    EXPECT_TRUE(form->N14->isVisible());

    // Pause and play.
    form->N14Click();
    // The state is polled for up to five seconds, as the change need not be complete when the
    // click returns.
    EXPECT_TRUE(waitFor([&] { return form->FilterGraph->State() == zelcam::dspack::gsPaused; }, 5000));
    form->N14Click();
    EXPECT_TRUE(waitFor([&] { return form->FilterGraph->State() == zelcam::dspack::gsPlaying; }, 5000));
    // The playing state alone does not prove that video flows, so two frames beyond those already
    // counted are awaited.
    ASSERT_TRUE(frames.waitFrames(2));

    // "Save as" writes exactly the name given, as a bitmap.
    QTemporaryDir dir;
    zelcam::viewers::dialogs().saveFile = [&](QWidget*, const QString&, const QString&, const QString&,
                                              const QString&, int) { return dir.filePath(QStringLiteral("frame")); };
    form->N9Click();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("frame"))));
    // The numbered name derives from the one just saved. It has no extension, so the number goes
    // at its end.
    form->N8Click();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("frame000"))));
    zelcam::picture::Picture saved;
    std::string error;
    // Reading the file back shows that it holds a whole picture, not merely that it exists.
    ASSERT_TRUE(zelcam::picture::readPicture(dir.filePath(QStringLiteral("frame")).toStdString(), saved, error)) << error;
    EXPECT_GT(saved.width, 0);

    // A picture instead of the video, the video back without touching the graph.
    zelcam::viewers::dialogs().openFile = [&](QWidget*, const QString&, const QString&, const QString&) {
        return dir.filePath(QStringLiteral("frame"));
    };
    form->N16Click();
    // Visibility is asked relative to the form, so the answer depends on the widgets' own state
    // and not on the window being on screen.
    EXPECT_TRUE(form->Image->isVisibleTo(form.get()));
    EXPECT_FALSE(form->VideoWindow->isVisibleTo(form.get()));
    EXPECT_EQ(form->FilterGraph->State(), zelcam::dspack::gsPlaying);
    // The same command that paused the video earlier now only removes the picture. The graph has
    // to be still playing afterwards, so this click must not count as a pause.
    form->N14Click();
    EXPECT_FALSE(form->Image->isVisibleTo(form.get()));
    EXPECT_TRUE(form->VideoWindow->isVisibleTo(form.get()));
    EXPECT_EQ(form->FilterGraph->State(), zelcam::dspack::gsPlaying);

    // A file that is no picture: told, and the video stays.
    {
        // The inner block closes the file, so its bytes are on disk before the viewer opens it.
        QFile junk(dir.filePath(QStringLiteral("junk.bmp")));
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write("not a picture");
    }
    zelcam::viewers::dialogs().openFile = [&](QWidget*, const QString&, const QString&, const QString&) {
        return dir.filePath(QStringLiteral("junk.bmp"));
    };
    form->N16Click();
    // The list has not been cleared since the window opened, so exactly one message also means
    // that no earlier step complained.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(form->VideoWindow->isVisibleTo(form.get()));
}

TEST_F(ZelCap2Test, AltEnterTogglesFullScreenAndEscapeOnlyLeavesIt)
{
    auto form = open();
    QAction* camera = cameraItem(*form);
    ASSERT_NE(camera, nullptr);
    form->DeviceMenuItemClick(camera);
    ASSERT_TRUE(frames.waitFrames(2));
    // sendEvent delivers the key before it returns, so the result can be checked at once, and the
    // event may live on the stack.
    const auto press = [&](QWidget* target, int key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(target, &event);
    };
    // Escape in the normal window must change nothing; a plain toggle would enter full screen
    // here.
    press(form.get(), Qt::Key_Escape, Qt::NoModifier);
    EXPECT_FALSE(form->VideoWindow->FullScreen());
    press(form.get(), Qt::Key_Return, Qt::AltModifier);
    EXPECT_TRUE(form->VideoWindow->FullScreen());
    // The menu marks must follow the keys: N12 is checked in full screen, N111 after leaving it.
    EXPECT_TRUE(form->N12->isChecked());
    // The video has the keys now.
    press(form->VideoWindow->VideoWidget(), Qt::Key_Return, Qt::AltModifier);
    EXPECT_FALSE(form->VideoWindow->FullScreen());
    EXPECT_TRUE(form->N111->isChecked());
    // Enters full screen again, so that Escape is tried from the video widget, the one that
    // receives keys there.
    press(form.get(), Qt::Key_Return, Qt::AltModifier);
    EXPECT_TRUE(form->VideoWindow->FullScreen());
    press(form->VideoWindow->VideoWidget(), Qt::Key_Escape, Qt::NoModifier);
    EXPECT_FALSE(form->VideoWindow->FullScreen());
}

} // namespace
