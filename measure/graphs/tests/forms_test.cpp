// The graph windows driven as a user drives them, offscreen: the graph
// pass over the shown windows, the cursor from the mouse and the step
// buttons, the ".dat" files, the magnifier and its edits, and the print
// settings dialog with the print it leads to. Dialogs, boxes and the beep
// go to hooks that the tests answer.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "measure/graphs/graphforms.h"
#include "measure/graphs/graphpass.h"
#include "platform/print/printer.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/filedialogs.h"
#include "platform/vcl/numberedit.h"
#include "platform/vcl/tests/qt_application.h"

using namespace zelcam::measure;
namespace vcl = zelcam::vcl;

namespace {

// Each test builds graph windows on the fixture's MeasureState and GraphWindowHost, acts on their
// widgets or handlers, then compares the state, panel pixels and written files with numbers worked
// out by hand. The host's callbacks merely count, so a redraw request raises grShows_ and draws
// nothing by itself; tests that need pixels call DrawGraphWindows or ShowZoom. Boxes, beeps and
// file dialogs land in fixture members, and a test must queue its file answers before the click
// that opens the dialogs. WorkMode 1 stands for the still picture and 2 for the live frame, and
// several tests switch between them midway.
std::string bytesOf(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A still picture whose red rises along each row (x) and green down each column (y).
Picture ramp(int w, int h)
{
    // Pixels are three bytes each, rows stored top to bottom without padding, with red at offset 2
    // and green at offset 1. In the fixture's 8 x 6 picture red runs 0 to 70 and green 0 to 100.
    // The byte casts wrap from x = 26 or y = 13 on, so a larger ramp would no longer rise
    // steadily.
    Picture p;
    p.resize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* px = p.Pixels.data() + (static_cast<size_t>(y) * w + x) * 3;
            px[2] = static_cast<uint8_t>(x * 10);
            px[1] = static_cast<uint8_t>(y * 20);
        }
    return p;
}

// Masks off the top byte, so alpha does not count and just the colour must be black. An image with
// no pixels also passes as blank, which is why the tests give their windows a size first.
bool blank(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != 0)
                return false;
    return true;
}

// Owns the state and host that the windows take in their constructors. The windows are locals of
// the test bodies, so they are gone before these members are destroyed.
class GraphFormsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application object has to exist before a test constructs its first widget.
        qtApplication();
        // The process id keeps test processes running at the same time out of each other's files.
        // Tests within one process reuse the name, which works because TearDown removes the
        // directory.
        dir_ = std::filesystem::temp_directory_path() / ("graph-forms-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        state_.App.ProgramDir = dir_.string();
        state_.Frame.StillBitmap = ramp(8, 6);
        state_.Frame.WorkMode = 1;
        // The three handlers are global and capture this fixture, so the previous ones are kept
        // for TearDown to put back.
        previousMessages_ = vcl::setMessageHandler([this](QWidget*, const vcl::Message& m) {
            boxes_.push_back(m.text.toStdString());
            return vcl::MessageResult::Ok;
        });
        previousBeep_ = vcl::setBeepHandler([this] { ++beeps_; });
        previousDialogs_ = vcl::setFileDialogHandler([this](QWidget*, const vcl::FileDialog& d) -> std::optional<QString> {
            dialogs_.push_back(d);
            // An empty queue means the user cancelled. A queued nullopt does the same for one
            // dialog and lets a later one succeed; answers are used up in the order in which the
            // dialogs open.
            if (answers_.empty())
                return std::nullopt;
            auto a = answers_.front();
            answers_.erase(answers_.begin());
            return a;
        });
        host_.GrShow = [this] { ++grShows_; };
        host_.ResetTimeStats = [this] { ++resets_; };
    }
    void TearDown() override
    {
        // Without this the global handlers would still point into a destroyed fixture when the
        // next code shows a box or beeps.
        vcl::setMessageHandler(previousMessages_);
        vcl::setBeepHandler(previousBeep_);
        vcl::setFileDialogHandler(previousDialogs_);
        std::filesystem::remove_all(dir_);
    }

    MeasureState state_;
    GraphWindowHost host_;
    std::filesystem::path dir_;
    std::vector<std::string> boxes_;
    std::vector<vcl::FileDialog> dialogs_;
    // Answers for the coming file dialogs, first one first; dialogs_ keeps what each dialog was
    // asked with, answered or not.
    std::vector<std::optional<QString>> answers_;
    int beeps_ = 0, grShows_ = 0, resets_ = 0;
    vcl::MessageHandler previousMessages_;
    vcl::BeepHandler previousBeep_;
    vcl::FileDialogHandler previousDialogs_;
};

} // namespace

// Covers both ways of leaving the pass early, by the tuner's result and by the Closing flag, and
// tells a panel that was skipped from one that was cleared.
TEST_F(GraphFormsTest, ThePassDrawsTheShownWindowsAndStopsWhenClosing)
{
    TGrForm gr(state_, host_);
    TGrYForm grY(state_, host_);
    TZGrForm zgr(state_, host_);
    TZGrYForm zgrY(state_, host_);
    TZoomForm zoom(state_, host_);
    for (TGraphWindow* w : std::initializer_list<TGraphWindow*> { &gr, &grY, &zgr, &zgrY }) {
        w->YB->setChecked(true);
        w->resize(300, 200);
    }
    gr.show();
    zgrY.show();
    zoom.show();
    // The second entry is the tuner step, left empty here, and the null stands in the place of the
    // fifth window, so the pass must cope with both. grY is handed over without being shown, to
    // prove that visibility decides and not mere presence.
    const GraphWindows windows { &zoom, {}, &gr, &grY, nullptr, &zgrY };
    ASSERT_TRUE(DrawGraphWindows(state_, windows));
    EXPECT_FALSE(blank(gr.Panel3->image()));
    EXPECT_FALSE(blank(zgrY.Panel3->image()));
    EXPECT_TRUE(blank(grY.Panel3->image())) << "a hidden window is left alone";
    EXPECT_EQ(zoom.Image1->picture().size(), QSize(zoom.ZoomSpan(), zoom.ZoomSpan()));

    // The tuner's step can end the pass.
    GraphWindows withTuner = windows;
    int tunerSteps = 0;
    // The comma expression counts the call and then returns false, which the pass must hand on as
    // its own result.
    withTuner.Tuner = [&] { return ++tunerSteps, false; };
    EXPECT_FALSE(DrawGraphWindows(state_, withTuner));
    EXPECT_EQ(tunerSteps, 1);

    // Closing: nothing is drawn and the measurement pass is not to run.
    gr.Panel3->image().fill(qRgb(1, 2, 3));
    state_.Frame.Closing = true;
    EXPECT_FALSE(DrawGraphWindows(state_, windows));
    EXPECT_EQ(gr.Panel3->image().pixel(5, 5), qRgb(1, 2, 3));
    EXPECT_FALSE(gr.DrawGraph(GraphSource::Of(state_.Frame), state_, {}));
    EXPECT_TRUE(blank(gr.Panel3->image())) << "a step that finds the program closing only clears its panel";
}

// Pictures change size between passes, so the pass itself pulls the cursor and the reference back
// to the last column and row before a curve is read.
TEST_F(GraphFormsTest, ThePassKeepsTheCursorInsideAShrunkenPictureAndReadsTheLiveFrame)
{
    TGrForm gr(state_, host_);
    gr.RB->setChecked(true);
    gr.resize(300, 200);
    gr.show();
    // The order is CursorX, CursorY, RefX, RefY. With an 8 x 6 picture all four lie outside and
    // must come back as 7, 5, 7, 5.
    state_.Cursor = { 500, 400, 600, 700 };
    ASSERT_TRUE(DrawGraphWindows(state_, { nullptr, {}, &gr }));
    EXPECT_EQ(state_.Cursor.CursorX, 7);
    EXPECT_EQ(state_.Cursor.CursorY, 5);
    EXPECT_EQ(state_.Cursor.RefX, 7);
    EXPECT_EQ(state_.Cursor.RefY, 5);

    // Capture mode: the grabbed frame, bottom-up; its top row is all 255 red.
    std::vector<uint8_t> frame(4 * 2 * 3, 0);
    for (int x = 0; x < 4; ++x)
        frame[(4 + x) * 3 + 2] = 255;
    state_.Frame.WorkMode = 2;
    state_.Frame.FrameAvailable = true;
    state_.Frame.FrameBits = frame.data();
    state_.Frame.Header.biWidth = 4;
    state_.Frame.Header.biHeight = 2;
    state_.Cursor.CursorY = 0;
    ASSERT_TRUE(DrawGraphWindows(state_, { nullptr, {}, &gr }));
    const QImage& image = gr.Panel3->image();
    EXPECT_EQ(image.pixel(image.width() / 2, 0), qRgb(255, 0, 0)) << "255 reaches line 0";
    EXPECT_EQ(state_.Cursor.CursorX, 3);
}

TEST_F(GraphFormsTest, TheMouseAndTheStepButtonsMoveTheCursor)
{
    TGrForm gr(state_, host_);
    TGrYForm grY(state_, host_);
    gr.resize(300, 200);
    grY.resize(300, 200);
    // Taken after the resize, because the expected positions are computed from the real panel
    // sizes.
    const int pw = gr.Panel3->width(), ph = grY.Panel3->height();

    // Row window: Trunc(W (X - 1) / (Pw - 2)); a press sets the drag flag.
    gr.Panel3Mouse(0, Qt::LeftButton, QPoint(1, 10));
    EXPECT_EQ(state_.Cursor.CursorX, 0);
    EXPECT_TRUE(state_.Cursor.RowGraphDrag);
    // Here 8 * (pw - 2) / (pw - 2) = 8, one past the last column, hence the clamp to 7.
    gr.Panel3Mouse(1, Qt::NoButton, QPoint(pw - 1, 10));
    EXPECT_EQ(state_.Cursor.CursorX, 7) << "W clamped to W - 1";
    // Half the inner width gives 8 / 2 = 4 exactly when pw is even; for an odd width the
    // truncation would yield 3. The release still moves the cursor before it ends the drag.
    gr.Panel3Mouse(2, Qt::LeftButton, QPoint(1 + (pw - 2) / 2, 10));
    EXPECT_EQ(state_.Cursor.CursorX, 4);
    EXPECT_FALSE(state_.Cursor.RowGraphDrag);
    gr.Panel3Mouse(1, Qt::NoButton, QPoint(1, 10));
    EXPECT_EQ(state_.Cursor.CursorX, 4) << "no drag, no move";
    gr.Panel3Mouse(0, Qt::RightButton, QPoint(1, 10));
    EXPECT_EQ(state_.Cursor.CursorX, 4);
    // Press, move and release each asked for a pass and a reset of the time statistics. The move
    // without a drag and the right button asked for neither.
    EXPECT_EQ(grShows_, 3);
    EXPECT_EQ(resets_, 3);

    // Column window: Y, not Y - 1.
    grY.Panel3Mouse(0, Qt::LeftButton, QPoint(5, (ph - 2) / 2));
    EXPECT_EQ(state_.Cursor.CursorY, 3);
    // Ends the column window's drag, so that the capture part starts with no button held.
    grY.Panel3Mouse(2, Qt::LeftButton, QPoint(5, (ph - 2) / 2));

    // Capture mode: the frame's size, and no pass (the next frame redraws).
    state_.Frame.WorkMode = 2;
    state_.Frame.FrameAvailable = true;
    state_.Frame.Header.biWidth = 100;
    grShows_ = 0;
    gr.Panel3Mouse(0, Qt::LeftButton, QPoint(pw - 1, 10));
    // 100 * (pw - 2) / (pw - 2) = 100 is clamped to 99, which shows that the width came from the
    // frame header and not from the 8-column still picture.
    EXPECT_EQ(state_.Cursor.CursorX, 99);
    EXPECT_EQ(grShows_, 0);
    gr.Panel3Mouse(2, Qt::LeftButton, QPoint(pw - 1, 10));

    // Step buttons stop at the picture's edges.
    state_.Frame.WorkMode = 1;
    state_.Cursor.CursorX = 7;
    gr.RightB->click();
    EXPECT_EQ(state_.Cursor.CursorX, 7);
    gr.LeftB->click();
    EXPECT_EQ(state_.Cursor.CursorX, 6);
    state_.Cursor.CursorY = 0;
    // The column window reuses the members LeftB and RightB for up and down, so they change
    // CursorY.
    grY.LeftB->click(); // UpB
    EXPECT_EQ(state_.Cursor.CursorY, 0);
    grY.RightB->click(); // DownB
    EXPECT_EQ(state_.Cursor.CursorY, 1);
    EXPECT_EQ(grY.RightB->objectName(), QStringLiteral("DownB"));

    // The reference button.
    gr.RepB->click();
    grY.RepB->click();
    EXPECT_EQ(state_.Cursor.RefX, 6);
    EXPECT_EQ(state_.Cursor.RefY, 1);
}

TEST_F(GraphFormsTest, ButtonsAreKeptInTheStateAndRedrawOnlyInProcessingMode)
{
    TGrYForm grY(state_, host_);
    // A real click is sent so that the button's handler runs, storing the flag and asking for a
    // pass.
    QTest::mouseClick(grY.GB, Qt::LeftButton);
    QTest::mouseClick(grY.LiteCB, Qt::LeftButton);
    EXPECT_TRUE(state_.Windows.GrYButtons.GB);
    EXPECT_TRUE(state_.Windows.GrYButtons.LiteCB);
    EXPECT_FALSE(state_.Windows.GrButtons.GB);
    EXPECT_EQ(grShows_, 2);
    state_.Frame.WorkMode = 2;
    QTest::mouseClick(grY.NormB, Qt::LeftButton);
    EXPECT_TRUE(state_.Windows.GrYButtons.NormB);
    // Still 2: in capture mode the flag is stored but no pass is requested.
    EXPECT_EQ(grShows_, 2);

    // A window shown again follows the state (a parameter file read meanwhile).
    state_.Windows.GrYButtons = GraphButtons { false, true, false, false, true, false };
    grY.show();
    EXPECT_TRUE(grY.YB->isChecked());
    EXPECT_TRUE(grY.BB->isChecked());
    EXPECT_FALSE(grY.GB->isChecked());
    EXPECT_EQ(grY.windowTitle(), QStringLiteral("График по Y"));
}

TEST_F(GraphFormsTest, TheWriteButtonAsksAFilePerShownCurve)
{
    TGrForm gr(state_, host_);
    state_.Cursor = { 2, 3, 0, 0 };

    // All curves up: no dialog, nothing written.
    gr.WrBtn->click();
    EXPECT_TRUE(dialogs_.empty());

    // Y and R, the first dialog cancelled: only R is written.
    gr.YB->setChecked(true);
    gr.RB->setChecked(true);
    const auto file = dir_ / "row.dat";
    // One answer per curve in the order asked, Y before R. A cancelled dialog skips that curve and
    // goes on to the next.
    answers_ = { std::nullopt, QString::fromStdString(file.string()) };
    gr.WrBtn->click();
    ASSERT_EQ(dialogs_.size(), 2u);
    EXPECT_EQ(dialogs_[0].title, QStringLiteral("Y сигнал 3"));
    EXPECT_EQ(dialogs_[1].title, QStringLiteral("R сигнал 3"));
    EXPECT_EQ(dialogs_[1].defaultSuffix, QStringLiteral("dat"));
    EXPECT_EQ(dialogs_[1].filter, QStringLiteral("DAT files (*.dat)|*.dat"));
    EXPECT_EQ(dialogs_[1].folder, QString::fromStdString(dir_.string()));
    // A line holds the index, four spaces, the value and CR LF. The number 3 in the titles is the
    // cursor's row; red is the same in each row, so the values are x * 10.
    EXPECT_EQ(bytesOf(file), "0    0\r\n1    10\r\n2    20\r\n3    30\r\n4    40\r\n5    50\r\n6    60\r\n7    70\r\n");

    // The column window, language titles, normalised: the column's maximum (green 100) is 255.
    state_.App.LangStrings.assign(220, std::string());
    state_.App.LangStrings[209] = "G сигнал";
    state_.App.LangStrings[212] = "столбец";
    TGrYForm grY(state_, host_);
    grY.GB->setChecked(true);
    grY.NormB->setChecked(true);
    dialogs_.clear();
    answers_ = { QString::fromStdString(file.string()) };
    grY.WrBtn->click();
    ASSERT_EQ(dialogs_.size(), 1u);
    EXPECT_EQ(dialogs_[0].title, QStringLiteral("G сигнал 2 столбец"));
    // Each green value is scaled by 255 / 100: 20 becomes 51, 40 becomes 102, and 100 becomes 255.
    EXPECT_EQ(bytesOf(file), "0    0\r\n1    51\r\n2    102\r\n3    153\r\n4    204\r\n5    255\r\n");

    // Capture mode: still the still picture's line, the live cursor kept inside it.
    state_.Frame.WorkMode = 2;
    // Column 300 does not exist in the still picture. Green does not depend on the column, so the
    // expected values hold wherever inside it the cursor is kept.
    state_.Cursor = { 300, 200, 0, 0 };
    answers_ = { QString::fromStdString(file.string()) };
    grY.NormB->setChecked(false);
    grY.WrBtn->click();
    EXPECT_EQ(bytesOf(file), "0    0\r\n1    20\r\n2    40\r\n3    60\r\n4    80\r\n5    100\r\n");

    // A file that cannot be written is reported, and the other curves are not asked for.
    grY.RB->setChecked(true);
    dialogs_.clear();
    // The directory "no" is never created, so opening the file fails. The second answer stays in
    // the queue, which proves that the second curve was not asked for.
    answers_ = { QString::fromStdString((dir_ / "no" / "x.dat").string()), QString::fromStdString(file.string()) };
    grY.WrBtn->click();
    EXPECT_EQ(dialogs_.size(), 1u);
    EXPECT_EQ(boxes_.size(), 1u);
}

TEST_F(GraphFormsTest, TheMagnifierSquareFollowsItsScrollBar)
{
    TZoomForm zoom(state_, host_);
    zoom.show();
    // The square's side is 2 * KZoom + 1, an odd number that leaves one middle pixel for the
    // cursor: 1 gives 3 and 384 gives 769.
    zoom.KZoom->setValue(1);
    EXPECT_EQ(zoom.Label3->text(), QStringLiteral("3"));
    EXPECT_EQ(zoom.Image1->picture().size(), QSize(3, 3));
    EXPECT_EQ(state_.Windows.KZoom, 1);
    zoom.KZoom->setValue(384);
    EXPECT_EQ(zoom.Label3->text(), QStringLiteral("769"));
    EXPECT_EQ(zoom.Image1->picture().size(), QSize(769, 769));
    EXPECT_EQ(grShows_, 2);

    // The cursor at (0, 0): the upper left h rows and columns stay black.
    zoom.KZoom->setValue(2);
    state_.Cursor = { 0, 0, 0, 0 };
    // The cursor was set directly, which redraws nothing, so the magnifier is drawn by hand. With
    // KZoom 2 the square is 5 x 5 and its middle (2, 2) shows picture pixel (0, 0); (3, 3) then
    // shows (1, 1), red 10 and green 20.
    zoom.ShowZoom();
    const QImage& z = zoom.Image1->picture();
    EXPECT_EQ(z.pixel(1, 1), qRgb(0, 0, 0));
    EXPECT_EQ(z.pixel(1, 2), qRgb(0, 0, 0));
    EXPECT_EQ(z.pixel(2, 2), qRgb(0, 0, 0)) << "the picture's pixel (0, 0) is black too";
    EXPECT_EQ(z.pixel(3, 3), qRgb(10, 20, 0));

    // Layout: the image one pixel inside the bevel, the cross through its middle.
    zoom.resize(377, 326);
    EXPECT_EQ(zoom.Image1->geometry(), zoom.Bevel1->geometry().adjusted(1, 1, -1, -1));
    EXPECT_EQ(zoom.S1->x(), zoom.Image1->x() + zoom.Image1->width() / 2);
    EXPECT_EQ(zoom.S2->y(), zoom.Image1->y() + zoom.Image1->height() / 2);
    // QRect::bottom() is top + height - 1, so this says that the panel ends exactly at the
    // window's lower edge.
    EXPECT_EQ(zoom.Panel1->geometry().bottom(), zoom.height() - 1);

    // Steps stay inside the picture.
    zoom.LeftBClick();
    zoom.UpBClick();
    EXPECT_EQ(state_.Cursor.CursorX, 0);
    EXPECT_EQ(state_.Cursor.CursorY, 0);
    zoom.RightBClick();
    zoom.DownBClick();
    EXPECT_EQ(state_.Cursor.CursorX, 1);
    EXPECT_EQ(state_.Cursor.CursorY, 1);
}

TEST_F(GraphFormsTest, TheCorrectionEditsKeepValidFactorsAndOffsets)
{
    // The order is XKoef, YKoef, XAdd, YAdd; it is set before the window exists so that the edits
    // start from it.
    state_.Measurement.Zoom = { 2.5L, 1.0L, 7, -3 };
    TZoomForm zoom(state_, host_);
    zoom.show();
    EXPECT_EQ(zoom.XKoefEdit->text(), QStringLiteral("2.5"));
    EXPECT_EQ(zoom.XAddEdit->text(), QStringLiteral("7"));
    EXPECT_EQ(zoom.YAddEdit->text(), QStringLiteral("-3"));
    // A reference, so the later checks read what the edits have stored and not a copy.
    ZoomCorrection& z = state_.Measurement.Zoom;

    // A factor below 1 can be typed; 0 turns into 1 when the typing is done.
    zoom.XKoefEdit->clear(); // beeps and becomes "1"
    EXPECT_EQ(zoom.XKoefEdit->text(), QStringLiteral("1"));
    zoom.XKoefEdit->selectAll();
    // Typing passes through "0" and "0.", which must stay in the edit for the 5 to follow. 0.5 is
    // exact in binary, so comparing for equality is sound.
    QTest::keyClicks(zoom.XKoefEdit, "0.5");
    EXPECT_EQ(zoom.XKoefEdit->text(), QStringLiteral("0.5"));
    EXPECT_EQ(z.XKoef, 0.5L);
    zoom.XKoefEdit->selectAll();
    QTest::keyClicks(zoom.XKoefEdit, "0");
    EXPECT_EQ(z.XKoef, 0.5L) << "a factor of 0 is not taken";
    // Emitted by hand in place of the loss of focus or Enter that ends typing. Until then the text
    // is "0" while the stored factor is still 0.5.
    emit zoom.XKoefEdit->editingFinished();
    EXPECT_EQ(zoom.XKoefEdit->text(), QStringLiteral("1"));
    EXPECT_EQ(z.XKoef, 1.0L);
    beeps_ = 0;
    QTest::keyClicks(zoom.YKoefEdit, "x-");
    EXPECT_EQ(beeps_, 2);

    // Offsets: -100 .. 100; a lone "-" keeps the old offset.
    zoom.XAddEdit->selectAll();
    QTest::keyClicks(zoom.XAddEdit, "10");
    EXPECT_EQ(z.XAdd, 10);
    beeps_ = 0;
    // "101" would pass the limit of 100, so the key is refused with a beep and the text stays
    // "10".
    QTest::keyClicks(zoom.XAddEdit, "1");
    EXPECT_EQ(zoom.XAddEdit->text(), QStringLiteral("10"));
    EXPECT_EQ(beeps_, 1);
    zoom.XAddEdit->selectAll();
    QTest::keyClicks(zoom.XAddEdit, "-");
    EXPECT_EQ(zoom.XAddEdit->text(), QStringLiteral("-"));
    EXPECT_EQ(z.XAdd, 10);
    // After the lone "-" the text grows to "-1" and "-10"; the last 1 would make -101 and is
    // refused.
    QTest::keyClicks(zoom.XAddEdit, "101");
    EXPECT_EQ(zoom.XAddEdit->text(), QStringLiteral("-10"));
    EXPECT_EQ(z.XAdd, -10);
    QTest::keyClicks(zoom.XAddEdit, "-");
    EXPECT_EQ(zoom.XAddEdit->text(), QStringLiteral("-10")) << "'-' only leads";
    beeps_ = 0;
    zoom.YAddEdit->clear();
    EXPECT_EQ(zoom.YAddEdit->text(), QStringLiteral("0"));
    EXPECT_EQ(beeps_, 1);
    EXPECT_EQ(z.YAdd, 0);
}

// Pen widths are checked key by key, with 0 allowed, unlike the magnifier's factors.
TEST_F(GraphFormsTest, ThePrintSettingsDialogTakesPenWidthsUpToTwenty)
{
    TGrPrForm dialog(state_);
    EXPECT_EQ(dialog.size(), QSize(312, 200));
    EXPECT_TRUE(dialog.OKBtn->isDefault());
    struct Case {
        const char* typed;
        const char* text;
        int beeps;
    } cases[] = {
        { "25", "2", 1 },
        { "20", "20", 0 },
        { "0", "0", 0 },
        { "a-.7", "7", 3 },
    };
    for (const Case& c : cases) {
        dialog.REd->selectAll();
        beeps_ = 0;
        QTest::keyClicks(dialog.REd, c.typed);
        EXPECT_EQ(dialog.REd->text().toStdString(), c.text) << c.typed;
        EXPECT_EQ(beeps_, c.beeps) << c.typed;
    }
    beeps_ = 0;
    dialog.GEd->setText(QStringLiteral("5"));
    // Deleting the last digit would leave the edit empty, so it turns into "1" with a beep.
    QTest::keyClick(dialog.GEd, Qt::Key_Backspace);
    EXPECT_EQ(dialog.GEd->text(), QStringLiteral("1"));
    EXPECT_EQ(beeps_, 1);

    GraphPrintSettings s;
    s.GraphComment = "c";
    s.WidthB = 9;
    s.GridFlag = false;
    dialog.setSettings(s);
    EXPECT_EQ(dialog.BEd->text(), QStringLiteral("9"));
    EXPECT_FALSE(dialog.RazmCB->isChecked());
    dialog.Edit1->setText(QStringLiteral("Кадр"));
    dialog.YEd->setText(QStringLiteral("0"));
    dialog.CurCB->setChecked(false);
    // The widths and flags that were not edited must survive the round trip, such as WidthB 9,
    // while the edited ones come from the widgets.
    const GraphPrintSettings back = dialog.settings(s);
    EXPECT_EQ(back.GraphComment, "Кадр");
    EXPECT_EQ(back.WidthY, 0);
    EXPECT_EQ(back.WidthB, 9);
    EXPECT_FALSE(back.MarkerFlag);
}

TEST_F(GraphFormsTest, TheGraphIsPrintedOnThePrinterAndPaperOfTheSetup)
{
    namespace print = zelcam::print;
    // The chosen printer lives outside the fixture, so it is cleared here and again at the end to
    // keep the tests independent of each other.
    print::resetChosenPrinter();
    const auto setupPdf = QString::fromStdString((dir_ / "setup.pdf").string());
    print::setPrinterSetupHandler([&](QWidget*, QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(setupPdf);
        printer.setPageSize(QPageSize(QPageSize::A5));
        printer.setPageOrientation(QPageLayout::Landscape);
        return true;
    });
    // Runs the handler above, which stands for the user's choices; it must come before the print
    // for the choice to take effect.
    ASSERT_TRUE(print::runPrinterSetup(nullptr));
    boxes_.clear();

    // Even where the machine has a default printer, the setup's PDF is used.
    TGrForm gr(state_, host_);
    gr.RB->setChecked(true);
    gr.RunPrintDialog = [](TGrPrForm&) { return true; };
    const auto pdf = dir_ / "graph-a5.pdf";
    answers_ = { QString::fromStdString(pdf.string()) };
    gr.PrintBut->click();
    ASSERT_EQ(dialogs_.size(), 1u);
    // The setup's file name is offered as the suggestion, while the answer decides where the page
    // goes. The paper and orientation must still come from the setup.
    EXPECT_EQ(dialogs_[0].fileName, "setup.pdf");
    ASSERT_TRUE(std::filesystem::exists(pdf));
    EXPECT_TRUE(boxes_.empty()) << (boxes_.empty() ? "" : boxes_.front());

    QProcess info;
    // The page size is read back from the finished file by an outside tool, which has to be
    // installed or the wait fails.
    info.start(QStringLiteral("pdfinfo"), { QString::fromStdString(pdf.string()) });
    ASSERT_TRUE(info.waitForFinished(60000));
    const QString text = QString::fromUtf8(info.readAllStandardOutput());
    const auto size = QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+)")).match(text);
    ASSERT_TRUE(size.hasMatch()) << text.toStdString();
    // A5 landscape: 595 x 420 points.
    EXPECT_NEAR(size.captured(1).toDouble(), 595.0, 2.0);
    EXPECT_NEAR(size.captured(2).toDouble(), 420.0, 2.0);

    print::setPrinterSetupHandler({});
    print::resetChosenPrinter();
}

TEST_F(GraphFormsTest, ThePrintButtonPrintsAfterTheDialogAndNothingOnCancel)
{
    TGrForm gr(state_, host_);
    gr.RB->setChecked(true);
    gr.YB->setChecked(true);
    // A copy taken before the click. The dialog hook edits the pen width and then cancels, so the
    // edit must not reach the state.
    const GraphPrintSettings before = state_.Measurement.GraphPrint;
    gr.RunPrintDialog = [](TGrPrForm& d) {
        d.REd->setText(QStringLiteral("7"));
        return false;
    };
    gr.PrintBut->click();
    EXPECT_EQ(state_.Measurement.GraphPrint.WidthR, before.WidthR);
    EXPECT_TRUE(dialogs_.empty()) << "nothing printed, no file asked for";

    // OK: the settings are taken and a page printed, here to a PDF file (a
    // machine with a printer would print on it: not here).
    if (!QPrinterInfo::defaultPrinterName().isEmpty())
        GTEST_SKIP() << "a default printer is set up";
    gr.RunPrintDialog = [](TGrPrForm& d) {
        // The 7 typed before the cancel is gone: the dialog is filled from the state again each
        // time it opens.
        EXPECT_EQ(d.REd->text(), QStringLiteral("2"));
        d.REd->setText(QStringLiteral("7"));
        d.Edit1->setText(QStringLiteral("Проба"));
        return true;
    };
    const auto pdf = dir_ / "graph.pdf";
    answers_ = { QString::fromStdString(pdf.string()) };
    gr.PrintBut->click();
    EXPECT_EQ(state_.Measurement.GraphPrint.WidthR, 7);
    EXPECT_EQ(state_.Measurement.GraphPrint.GraphComment, "Проба");
    ASSERT_EQ(dialogs_.size(), 1u);
    ASSERT_TRUE(std::filesystem::exists(pdf));
    // A PDF file begins with this signature, so the job wrote a real document and not just an
    // empty file.
    EXPECT_EQ(bytesOf(pdf).substr(0, 5), "%PDF-");
    EXPECT_TRUE(boxes_.empty()) << (boxes_.empty() ? "" : boxes_.front());
}
