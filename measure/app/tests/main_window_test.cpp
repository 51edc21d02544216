// The main window offscreen on a fake frame source: start-up with and
// without its files, the frames' road (drawing, formats, freeze,
// accumulation, cycle and stop-frame saving), close and restart, layout,
// cursor and keys, and the menus.
#include "measure/app/tests/main_window_fixture.h"
#include "measure/dialogs/adjcard.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <fstream>

#include "measure/app/adjsum.h"
#include "measure/app/pipeline.h"
#include "measure/app/video_panel.h"
#include "measure/core/parameter_file.h"
#include "platform/picture/picture.h"
#include "platform/text/inifile.h"
#include "platform/text/textfile.h"

using namespace zelcam::measure;
using namespace zelcam::measure::testing;
namespace fs = std::filesystem;

namespace {

// The colour (blue, green, red) of a point of a QImage.
std::array<int, 3> bgrAt(const QImage& image, int x, int y)
{
    // Blue comes first to match the byte order of the frames, so the result can be compared
    // directly with bar().
    const QRgb p = image.pixel(x, y);
    return { qBlue(p), qGreen(p), qRed(p) };
}

std::array<int, 3> bar(int i) { return { kBars[i][0], kBars[i][1], kBars[i][2] }; }

} // namespace

TEST_F(MainWindowTest, WithoutTheLanguageFileTheUserIsToldOnceAndNothingStarts)
{
    fs::remove(fs::path(folder) / "ZelCap.lng");
    MeasureState s;
    // Built by hand, since start() asserts that creation succeeded.
    TKedMainForm form(s, environment());
    EXPECT_FALSE(form.Created());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].caption, "Error");
    EXPECT_EQ(messages[0].text, "Language support file \"ZelCap.LNG\" not found, the program will be terminated");
    EXPECT_EQ(messages[0].icon, zelcam::vcl::MessageIcon::Warning);
    // The failed start must end before the capture source is touched.
    EXPECT_EQ(source.Inits, 0);
}

TEST_F(MainWindowTest, AShortLanguageFileIsWarnedAboutOnceAndItsMissingTextsAreEmpty)
{
    std::string error;
    // Three lines give texts 0 to 2 only: the title, the first menu and one more. Items whose line
    // lies beyond them show an empty text.
    ASSERT_TRUE(zelcam::text::writeTextLines(fs::path(folder) / "ZelCap.lng", { "Short", "Menu one", "Menu two" }, error));
    start();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].caption, "Warning");
    EXPECT_NE(messages[0].text.indexOf("3 lines"), -1);
    EXPECT_EQ(window->AdjMenu->title(), "Menu one");
    EXPECT_EQ(window->AdjSumMenu->text(), "");
    EXPECT_EQ(window->windowTitle(), "Short 31.1");
}

TEST_F(MainWindowTest, AFirstStartFindsNoFilesAndShowsLiveFramesWithTheLanguageTexts)
{
    start();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(window->windowTitle(), "ZelCap 31.1");
    EXPECT_TRUE(source.Applied.empty()); // no settings file: nothing applied
    EXPECT_EQ(window->AdjMenu->title(), "Настройка");
    EXPECT_EQ(window->DriverSelectMenu->text(), "Выбор устройства захвата видеосигнала");
    EXPECT_EQ(window->SumBtn->toolTip(), "Режим накопления");
    EXPECT_EQ(window->CycleSaveBtn->toolTip(), "Режим циклической записи");
    EXPECT_EQ(window->Def1Menu->text(), "Подсчет дефектов 3");
    EXPECT_FALSE(window->ViewMenu->menuAction()->isVisible());
    EXPECT_TRUE(window->CapBtn->isChecked());
    EXPECT_FALSE(window->RdBtn->isEnabled());
    EXPECT_TRUE(window->FreezeBtn->isEnabled());

    ASSERT_TRUE(frames(3));
    EXPECT_TRUE(state->Frame.FrameAvailable);
    EXPECT_EQ(state->Frame.LastFrameWidth, 640);
    // A row of 640 x 3 = 1920 bytes is a multiple of four and has no padding, so the copy equals
    // the source byte for byte, still bottom-up.
    EXPECT_EQ(window->framePixels(), source.Pixels);
    EXPECT_GE(passes.GrShowCount, 3);
    // The panel keeps the picture upright: bars above, the grey quarter below.
    const QImage& canvas = window->Panel2->canvas();
    ASSERT_EQ(canvas.size(), QSize(640, 480));
    // Each bar is 640 / 8 = 80 pixels wide and is sampled at its middle: bar 2 at x = 200.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(bgrAt(canvas, i * 80 + 40, 100), bar(i)) << i;
    // The grey quarter fills rows 0 to 119 of the bottom-up frame, which are rows 360 to 479 of
    // the upright picture. Row 470 lies inside it.
    EXPECT_EQ(bgrAt(canvas, 40, 470), (std::array<int, 3> { 128, 128, 128 }));
}

TEST_F(MainWindowTest, CloseWritesBothFilesAndARestartReadsThemBack)
{
    start();
    ASSERT_TRUE(frames(1));
    // Changes the display scale to a value that the restart can be seen to restore.
    window->M12Menu->trigger();
    // Changed after the start, so the text in the settings file shows that closing asks the source
    // for its current configuration.
    source.Config = "2,Test Camera";
    closeWindow();
    EXPECT_TRUE(fs::exists(fs::path(folder) / "Config.pdt"));
    const zelcam::text::IniFile settings(fs::path(folder) / "ZelCap.ini");
    EXPECT_EQ(settings.readString("Graph", "Config", ""), "2,Test Camera");

    // With another text in the source, the string applied after the restart can only come from the
    // settings file. start() also makes a new state, so the scale must come from the parameter
    // file.
    source.Config = "0,Other";
    start();
    EXPECT_EQ(window->windowTitle(), "ZelCap 31.1 (Config)");
    // The source outlives both windows and the first start applied nothing, so exactly one entry
    // belongs to the restart.
    ASSERT_EQ(source.Applied.size(), 1u);
    EXPECT_EQ(source.Applied[0], "2,Test Camera");
    EXPECT_EQ(state->Frame.DisplayScale, 2);
    EXPECT_TRUE(window->M12Menu->isChecked());
}

TEST_F(MainWindowTest, NoCaptureDeviceIsReported)
{
    source.HasDevice = false;
    state = std::make_unique<MeasureState>();
    // Built by hand, because start() waits for capture mode while this test waits for a message.
    window = std::make_unique<TKedMainForm>(*state, environment());
    window->show();
    ASSERT_TRUE(waitFor([&] { return !messages.empty(); }));
    EXPECT_EQ(messages[0].text, "Can't init capture!");
    // The program ends, storing its files as at every close.
    ASSERT_TRUE(waitFor([&] { return !window->isVisible(); }));
    EXPECT_TRUE(fs::exists(fs::path(folder) / "Config.pdt"));
}

TEST_F(MainWindowTest, AFrameOfAnotherFormatAsksForTwentyFourBitsAndChangesNothing)
{
    start();
    // Four bytes for each of the 640 x 480 points: the size and the byte count agree, and only the
    // pixel format is wrong.
    source.SetFrame(640, 480, std::vector<uint8_t>(640 * 480 * 4), 32);
    const int before = passes.GrShowCount;
    ASSERT_TRUE(frames(2));
    EXPECT_EQ(window->Panel2->caption(), "Установите формат изображения 24 bit");
    EXPECT_FALSE(state->Frame.FrameAvailable);
    // The passes must not run on a refused frame, as their counter shows.
    EXPECT_EQ(passes.GrShowCount, before);
    // A frame with fewer bytes than its size needs is dropped.
    source.SetFrame(640, 480, std::vector<uint8_t>(640 * 100 * 3));
    ASSERT_TRUE(frames(2));
    EXPECT_FALSE(state->Frame.FrameAvailable);
    // A good frame, here of another size, clears the caption and makes the frame available again
    // without a restart.
    source.SetFrame(320, 240, BarFrame(320, 240));
    ASSERT_TRUE(frames(1));
    EXPECT_EQ(window->Panel2->caption(), "");
    EXPECT_TRUE(state->Frame.FrameAvailable);
}

TEST_F(MainWindowTest, FreezeTakesTheNextFrameAndEntersProcessingModeWithTheCursorAtItsCentre)
{
    start();
    ASSERT_TRUE(frames(1));
    window->FreezeBtn->click();
    // The click only asks for the freeze. The mode changes when the next frame arrives, so the
    // event loop has to run.
    ASSERT_TRUE(waitFor([&] { return state->Frame.WorkMode == 1; }));
    EXPECT_FALSE(source.Previewing());
    const Picture& still = state->Frame.StillBitmap;
    ASSERT_EQ(still.Width, 640);
    ASSERT_EQ(still.Height, 480);
    // Upright: row 0 is the frame's last stored row.
    EXPECT_EQ(std::vector<uint8_t>(still.Pixels.begin(), still.Pixels.begin() + 3),
        std::vector<uint8_t>(kBars[0], kBars[0] + 3));
    // The first byte of the last row: grey here and white in row 0 prove that the rows were turned
    // over.
    EXPECT_EQ(still.Pixels[(479 * 640) * 3], 128);
    EXPECT_EQ(state->Cursor.CursorX, 320);
    EXPECT_EQ(state->Cursor.CursorY, 240);
    // The still image and the live panel take each other's place. isVisibleTo asks about
    // visibility within the window, whatever the state of the window itself.
    EXPECT_TRUE(window->Image1->isVisibleTo(window.get()));
    EXPECT_FALSE(window->Panel2->isVisibleTo(window.get()));
    EXPECT_TRUE(window->RdBtn->isEnabled());
    EXPECT_TRUE(window->IzmBtn->isChecked());
    // Back to capture mode only by the capture button.
    window->CapBtn->click();
    EXPECT_EQ(state->Frame.WorkMode, 2);
    EXPECT_TRUE(source.Previewing());
}

TEST_F(MainWindowTest, AccumulationOfNFramesEndsInTheStopFrameOfTheSum)
{
    start();
    // The settings must be in place before the button starts the run: four frames, averaged,
    // ending in processing mode.
    state->Accumulation.SumLimit = 4;
    state->Accumulation.SumEndAction = 1;
    state->Accumulation.SumProcessing = 1;
    state->Accumulation.SumResultUse = 3;
    ASSERT_TRUE(frames(1));
    const int drawn = passes.GrShowCount;
    // Four frames of 100, averaged.
    source.SetFrame(64, 48, std::vector<uint8_t>(64 * 48 * 3, 100));
    // Stops the fake source from sending frames of its own accord, so that the calls of Deliver()
    // below are the only frames counted.
    source.FramesLeft = 0;
    window->SumBtn->click();
    EXPECT_TRUE(window->G1->isVisibleTo(window.get()));
    for (int i = 0; i < 3; ++i) {
        source.Deliver();
        EXPECT_EQ(window->SumQuantL->text(), QString::number(i + 1));
    }
    // Result use 3: nothing drawn until the run's last frame.
    EXPECT_EQ(passes.GrShowCount, drawn);
    // The fourth frame reaches the limit, and within this one call the button is released, the
    // progress group hidden and the stop frame set.
    source.Deliver();
    EXPECT_FALSE(window->SumBtn->isChecked());
    EXPECT_FALSE(window->G1->isVisibleTo(window.get()));
    EXPECT_EQ(state->Sums.SumCount, 4);
    EXPECT_EQ(state->Frame.WorkMode, 1);
    const Picture& still = state->Frame.StillBitmap;
    ASSERT_EQ(still.Width, 64);
    // 4 x 100 / 4 = 100 in each byte, so the average loses nothing.
    EXPECT_EQ(still.Pixels, std::vector<uint8_t>(64 * 48 * 3, 100));
}

TEST_F(MainWindowTest, CycleSavingWritesOneFileAFrameUntilTheCountThenReleasesItsButton)
{
    start();
    fs::create_directory(fs::path(folder) / "cycle");
    // With an interval of 0 each frame is written until three files exist.
    state->Measurement.CycleSave.CycleFrameCount = 3;
    state->Windows.AdjSave.SaveInterval = 0;
    state->Windows.AdjSave.CycleSaveFolder = folder + "/cycle/";
    ASSERT_TRUE(frames(1));
    window->CycleSaveBtn->setVisible(true);
    window->CycleSaveBtn->click();
    ASSERT_TRUE(window->CycleSaveBtn->isChecked());
    source.FramesLeft = 0;
    // Two frames more than the count, to show that nothing is written after the third.
    for (int i = 0; i < 5; ++i) {
        ticks += 40;
        source.Deliver();
    }
    EXPECT_FALSE(window->CycleSaveBtn->isChecked());
    for (const char* name : { "1.bmp", "2.bmp", "3.bmp" })
        EXPECT_TRUE(fs::exists(fs::path(folder) / "cycle" / name)) << name;
    EXPECT_FALSE(fs::exists(fs::path(folder) / "cycle" / "4.bmp"));
    zelcam::picture::Picture saved;
    std::string error;
    ASSERT_TRUE(zelcam::picture::readPicture(fs::path(folder) / "cycle" / "2.bmp", saved, error)) << error;
    // A bitmap keeps the pixels exactly, so the file read back must equal the upright form of the
    // delivered frame.
    EXPECT_EQ(saved, FramePicture(source.Pixels.data(), 640, 480));

    // JPEG, black-and-white, one file every second.
    state->Windows.AdjSave.UseJPEGCB = true;
    // Despite its name, setting this flag turns the colours off.
    state->Windows.AdjSave.ColorCB = true;
    state->Windows.AdjSave.SaveInterval = 1;
    state->Measurement.CycleSave.CycleFrameCount = 2;
    // A new run numbers its files from 1 again. The interval counts from the last file: one is
    // written at once, none after 500 ms, and the second after 1000 ms, which reaches the count of
    // 2.
    window->CycleSaveBtn->click();
    source.Deliver(); // the first saves at once
    ticks += 500;
    source.Deliver(); // too early
    EXPECT_FALSE(fs::exists(fs::path(folder) / "cycle" / "2.jpg"));
    ticks += 500;
    source.Deliver();
    EXPECT_TRUE(fs::exists(fs::path(folder) / "cycle" / "1.jpg"));
    EXPECT_TRUE(fs::exists(fs::path(folder) / "cycle" / "2.jpg"));
    EXPECT_FALSE(window->CycleSaveBtn->isChecked());
    ASSERT_TRUE(zelcam::picture::readPicture(fs::path(folder) / "cycle" / "1.jpg", saved, error)) << error;
    // Point (200, 240) lies in bar 2, which has blue 255 and red 0 in colour. Nearly equal bytes
    // therefore prove the grey form, and the tolerance of 3 allows for JPEG loss.
    const uint8_t* p = saved.row(240) + 200 * 3;
    EXPECT_NEAR(p[0], p[2], 3); // grey
}

TEST_F(MainWindowTest, F10SavesTheNextShownFrameAsNumberedFilesInTheProgramFolder)
{
    start();
    ASSERT_TRUE(frames(1));
    // 121 is the key code of F10. The key only sets a request, and the file is written when the
    // next frame comes through, so each press is followed by a frame.
    window->FormKeyDown(121);
    ASSERT_TRUE(frames(1));
    EXPECT_TRUE(fs::exists(fs::path(folder) / "1.bmp"));
    window->FormKeyDown(121);
    ASSERT_TRUE(frames(1));
    EXPECT_TRUE(fs::exists(fs::path(folder) / "2.bmp"));
    // The counter holds the number of the next file: 3 after 1.bmp and 2.bmp.
    EXPECT_EQ(state->Frame.StopFrameCounter, 3);
    EXPECT_EQ(state->Frame.WorkMode, 2);
}

TEST_F(MainWindowTest, TheWindowSeesTheKeysOfItsControlsOnce)
{
    start();
    window->activateWindow();
    window->cbVModes->setFocus();
    // The focus may arrive only through the event loop, and a key sent earlier would not test the
    // path from the focused control to the window.
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == window->cbVModes; }));
    QTest::keyClick(window->cbVModes, Qt::Key_F10);
    EXPECT_TRUE(state->Frame.StopFrameSaveRequest);
    // Both flags are cleared so that the space key has to set Continue itself, and so that a
    // second handling of F10 would show.
    state->Frame.StopFrameSaveRequest = false;
    state->Script.Continue = false;
    QTest::keyClick(window->cbVModes, Qt::Key_Space);
    EXPECT_TRUE(state->Script.Continue);
    EXPECT_FALSE(state->Frame.StopFrameSaveRequest);
}

TEST_F(MainWindowTest, TheRateOfHandedOverFramesReachesTheHardwareWindow)
{
    start();
    window->AdjCardMenu->trigger();
    auto* card = qobject_cast<TAdjCardForm*>(window->ExistingForm("AdjCardForm"));
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isVisible());
    source.FramesLeft = 0;
    // The clock stands at 1000 here. Further frames at the same tick add no interval, so frames
    // already delivered during start() do not disturb the count.
    source.Deliver();
    ticks += 40;
    source.Deliver();
    // Two intervals so far: 1000 ms from tick 0, then 40 ms.
    EXPECT_EQ(window->frameRate().FrameIntervals[0], 40u);
    EXPECT_EQ(window->frameRate().FrameIntervals[1], 1000u);
    // The mean is taken over all 200 entries, including the 198 still at 0: 1040 / 200 = 5.2 ms.
    // The rate therefore reads high until the table has filled.
    EXPECT_EQ(card->SpeedLabel->text(), "192.31 fps"); // 1000 / (1040 / 200)
}

TEST_F(MainWindowTest, TheLayoutFollowsTheWindowWidthAndTheDisplayScale)
{
    start();
    window->resize(800, 600);
    // Called directly so that the layout is done before the checks, without waiting for a resize
    // event.
    window->FormResize();
    // Wide: the tool bar beside the group boxes.
    EXPECT_EQ(window->Panel3->x(), 329);
    EXPECT_EQ(window->Panel1->height(), 38);
    window->resize(700, 600);
    window->FormResize();
    // 166 + 163 + 429 >= 700: the tool bar below.
    EXPECT_EQ(window->Panel3->x(), 0);
    EXPECT_EQ(window->Panel3->y(), 38);
    EXPECT_EQ(window->Panel1->height(), 38 + 33);
    const QWidget* client = window->centralWidget();
    EXPECT_EQ(window->Panel1->y() + window->Panel1->height(), client->height());
    EXPECT_EQ(window->Bevel1->height(), client->height() - window->Panel1->height() - 1);
    // The scroll box lies one pixel inside the bevel on each side, so the frame of the bevel stays
    // visible.
    EXPECT_EQ(window->SB1->geometry(), window->Bevel1->geometry().adjusted(1, 1, -1, -1));

    // Fit: the picture fills the scroll box.
    EXPECT_EQ(window->Panel2->size(), window->SB1->size());
    // 1:1 with no frame yet: 400 x 300, centred.
    window->M11Menu->trigger();
    EXPECT_EQ(state->Frame.DisplayScale, 1);
    EXPECT_EQ(window->Panel2->size(), QSize(400, 300));
    EXPECT_EQ(window->Panel2->x(), (window->SB1->width() - 400) / 2);
    // 1:2 with a 640 x 480 frame: 320 x 240, centred.
    ASSERT_TRUE(frames(1));
    window->M12Menu->trigger();
    EXPECT_EQ(state->Frame.DisplayScale, 2);
    EXPECT_FALSE(window->M11Menu->isChecked());
    EXPECT_EQ(window->Panel2->geometry(),
        QRect((window->SB1->width() - 320) / 2, (window->SB1->height() - 240) / 2, 320, 240));
    // The checked item again: back to fit.
    window->M12Menu->trigger();
    EXPECT_EQ(state->Frame.DisplayScale, 0);
    EXPECT_FALSE(window->M12Menu->isChecked());
}

TEST_F(MainWindowTest, TheMouseSetsTheCursorWithinThePicture)
{
    start();
    ASSERT_TRUE(frames(1));
    const QSize panel = window->Panel2->size();
    // The first argument is 0 for a press, 1 for a move and 2 for a release. This x is one past
    // the panel's last pixel and would scale to 640, so it is held at 639.
    window->Panel2Mouse(0, QPoint(panel.width(), panel.height() / 2));
    EXPECT_EQ(state->Cursor.CursorX, 639);
    EXPECT_EQ(state->Cursor.CursorY, 480 * (panel.height() / 2) / panel.height());
    EXPECT_TRUE(state->Cursor.ImageDrag);
    window->Panel2Mouse(1, QPoint(-5, 0));
    EXPECT_EQ(state->Cursor.CursorX, 0);
    // A release still places the cursor, held at the last row, and then ends the drag.
    window->Panel2Mouse(2, QPoint(0, panel.height() + 10));
    EXPECT_EQ(state->Cursor.CursorY, 479);
    EXPECT_FALSE(state->Cursor.ImageDrag);
    // A move without a press does nothing.
    window->Panel2Mouse(1, QPoint(panel.width() / 2, 0));
    // Had the move counted, the cursor would be near column 320.
    EXPECT_EQ(state->Cursor.CursorX, 0);

    // Each click goes on by one style, and 3 is followed by 1.
    for (int expected : { 2, 3, 1, 2 }) {
        window->CursorBtn->click();
        EXPECT_EQ(state->Cursor.CursorStyle, expected);
    }
}

TEST_F(MainWindowTest, MagnifyingKeysGoFullScreenAndEscapeComesBack)
{
    start();
    const QRect before = window->geometry();
    window->FormKeyDown(114); // F3
    EXPECT_TRUE(window->FullScreen());
    EXPECT_FALSE(window->Panel1->isVisibleTo(window.get()));
    const QWidget* client = window->centralWidget();
    // Has to be read after the switch, since full screen changes the client size.
    const int CW = client->width(), CH = client->height();
    // Twice the client size, shifted by half of it: a client of 800 x 600 gives a panel of 1600 x
    // 1200 at (-400, -300), which shows the middle of the picture at double size.
    EXPECT_EQ(window->Panel2->geometry(), QRect(-(CW / 2), -(CH / 2), 2 * CW, 2 * CH));
    EXPECT_EQ(window->Image1->geometry(), QRect(-(CW / 2), -(CH / 2), 2 * CW, 2 * CH));
    window->FormKeyDown(27);
    EXPECT_FALSE(window->FullScreen());
    EXPECT_TRUE(window->Panel1->isVisibleTo(window.get()));
    // Only the size is compared; the position is left unchecked.
    EXPECT_EQ(window->geometry().size(), before.size());
    window->FormKeyDown(32);
    EXPECT_TRUE(state->Script.Continue);
}

TEST_F(MainWindowTest, WindowItemsToggleTheirWindowsAndOnDemandWindowsOpenOnce)
{
    start();
    window->GrXMenu->trigger();
    QWidget* gr = window->ExistingForm("GrForm");
    ASSERT_NE(gr, nullptr);
    EXPECT_TRUE(gr->isVisible());
    EXPECT_TRUE(window->GrXMenu->isChecked());
    window->GrXMenu->trigger();
    EXPECT_FALSE(gr->isVisible());
    EXPECT_FALSE(window->GrXMenu->isChecked());
    // A window hidden by its own means unchecks its item.
    window->ZoomMenu->trigger();
    // Hidden directly, past the menu item, so the item has to learn of it from the window.
    window->ExistingForm("ZoomForm")->hide();
    EXPECT_FALSE(window->ZoomMenu->isChecked());

    window->AdjSumMenu->trigger();
    auto* sum = window->findChild<TAdjSumForm*>();
    EXPECT_EQ(sum, nullptr); // no owner
    QWidget* first = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == "AdjSumForm" && w->isVisible())
            first = w;
    }
    ASSERT_NE(first, nullptr);
    window->AdjSumMenu->trigger();
    int open = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        open += w->objectName() == "AdjSumForm" && w->isVisible();
    // The second choice of the item must reuse the open window rather than add another.
    EXPECT_EQ(open, 1);
    first->close();
    // Closing must also destroy the window, not just hide it. That happens through the event loop,
    // and first may not be used afterwards.
    EXPECT_TRUE(waitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == "AdjSumForm")
                return false;
        }
        return true;
    }));
}

TEST_F(MainWindowTest, TheDeviceListsFollowTheCaptureControl)
{
    start();
    // The device was announced when the graph builder was made.
    ASSERT_EQ(window->cbVModes->count(), 3);
    EXPECT_EQ(window->cbVModes->currentIndex(), 1);
    ASSERT_EQ(window->lbDialogs->count(), 2);
    EXPECT_EQ(window->lbDialogs->itemText(1), "Video Capture Pin");
    // The list's position and the dialog's number differ: entry 1 carries number 3, and that
    // number is what the source must receive.
    EXPECT_EQ(window->lbDialogs->itemData(1).toInt(), 3);
    window->lbDialogs->setCurrentIndex(1);
    window->lbDialogsClick();
    EXPECT_EQ(source.Shown, std::vector<int> { 3 });

    window->cbVModes->setCurrentIndex(2);
    // The handler is called by hand, as for a choice made by the user.
    window->cbVModesChange();
    EXPECT_EQ(source.Mode, 2);
    // The fake source stops its preview when the mode is set, so a running preview shows that the
    // handler started it again.
    EXPECT_TRUE(source.Previewing());
    EXPECT_TRUE(window->CapTimer->isActive());
    // The mode changes without the window knowing. Starting the preview announces it, and the list
    // must then follow.
    source.Mode = 0;
    source.StopPreview();
    source.StartPreview();
    EXPECT_EQ(window->cbVModes->currentIndex(), 0);
}

TEST_F(MainWindowTest, PicturesOpenAndSaveAndADamagedFileKeepsTheStillPicture)
{
    start();
    ASSERT_TRUE(frames(1));
    window->FreezeBtn->click();
    ASSERT_TRUE(waitFor([&] { return state->Frame.WorkMode == 1; }));
    // A copy of its own, as the still picture is replaced several times below.
    const Picture frozen = state->Frame.StillBitmap;

    chosenFile = folder + "/saved.bmp";
    window->WrBtn->click();
    ASSERT_TRUE(fs::exists(chosenFile));
    // A JPEG named .jpeg opens too: files are told by their content.
    state->Windows.AdjSave.UseJPEGCB = true;
    chosenFile = folder + "/photo.jpg";
    window->WrBtn->click();
    fs::rename(folder + "/photo.jpg", folder + "/photo.jpeg");
    chosenFile = folder + "/photo.jpeg";
    window->RdBtn->click();
    // Only the width is compared, because JPEG does not keep the pixels exactly.
    EXPECT_EQ(state->Frame.StillBitmap.Width, 640);
    EXPECT_TRUE(messages.empty());

    {
        // The inner block closes the stream, so the bytes are in the file before it is opened.
        // They begin with the bitmap signature but hold no valid header.
        std::ofstream bad(folder + "/bad.bmp", std::ios::binary);
        bad << "BM this is no picture";
    }
    chosenFile = folder + "/saved.bmp";
    window->RdBtn->click();
    // The bitmap brings the frozen pixels back after the JPEG had replaced them, so the next check
    // starts from a known picture.
    EXPECT_EQ(state->Frame.StillBitmap.Pixels, frozen.Pixels);
    EXPECT_EQ(state->App.ImageOpenName, "saved.bmp");
    chosenFile = folder + "/bad.bmp";
    window->RdBtn->click();
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(state->Frame.StillBitmap.Pixels, frozen.Pixels);

    // Cancel changes nothing.
    chosenFile.clear();
    // An empty name stands for a cancelled dialog. The name shown is still that of the damaged
    // file, since it was taken over even though its picture was not.
    window->RdBtn->click();
    EXPECT_EQ(state->App.ImageOpenName, "bad.bmp");
}

TEST_F(MainWindowTest, ParameterFilesSavedAndLoadedFromTheMenu)
{
    start();
    state->Accumulation.SumLimit = 77;
    chosenFile = folder + "/bench.pdt";
    window->SaveConfigMenu->trigger();
    ASSERT_TRUE(fs::exists(chosenFile));
    // Changed after saving, so the 77 below can only come from the file.
    state->Accumulation.SumLimit = 5;
    window->LoadConfigMenu->trigger();
    EXPECT_EQ(state->Accumulation.SumLimit, 77);
    // The title takes the file's name without folder or extension.
    EXPECT_EQ(window->windowTitle(), "ZelCap 31.1 (bench)");
}
