// The tuner window driven as a user drives it, offscreen; dialogs and
// message boxes go to hooks that the tests answer.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "measure/tuner/curvefile.h"
#include "measure/tuner/tuner.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/filedialogs.h"
#include "platform/vcl/numberedit.h"
#include "platform/vcl/tests/qt_application.h"

using namespace zelcam::measure;
namespace vcl = zelcam::vcl;

namespace {

// Replaces the process-wide message, beep and file dialog hooks with ones that record into
// members, so a test clicks a button and then checks what the user would have seen or heard.
// Nothing waits for a person to answer.
class TunerFormTest : public ::testing::Test {
protected:
    // The folder, the range and the hooks are in place before the form is built, so it finds the
    // test's settings and no real dialog can open.
    void SetUp() override
    {
        qtApplication();
        dir_ = std::filesystem::temp_directory_path() / ("tuner-form-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        // The form starts its file dialogs in the program folder, so files go to the temporary
        // one.
        state_.App.ProgramDir = dir_.string();
        state_.Windows.Tuner.LowFrequency = 10;
        state_.Windows.Tuner.HighFrequency = 800;
        state_.Windows.Tuner.FrequencyStep = 10;
        // Each setter returns the handler it replaces, which is kept so that TearDown can put it
        // back.
        previousMessages_ = vcl::setMessageHandler([this](QWidget*, const vcl::Message& m) {
            boxes_.push_back(m.text.toStdString());
            return vcl::MessageResult::Ok;
        });
        previousBeep_ = vcl::setBeepHandler([this] { ++beeps_; });
        previousDialogs_ = vcl::setFileDialogHandler([this](QWidget*, const vcl::FileDialog& d) {
            // The dialog is recorded before it is answered, so cancelled ones are in the list too.
            dialogs_.push_back(d);
            return answer_;
        });
        menu_.setCheckable(true);
        menu_.setChecked(true);
        // The form keeps using state_ after this: tests that change the frame or the weights later
        // see the effect. state_ and menu_ must therefore outlive it.
        form_ = std::make_unique<TTunerForm>(state_, &menu_);
    }
    void TearDown() override
    {
        // The form goes first, while the state, the menu action and the hooks it may use still
        // exist. The hooks capture this fixture, so the previous ones must be back before it is
        // destroyed.
        form_.reset();
        vcl::setMessageHandler(previousMessages_);
        vcl::setBeepHandler(previousBeep_);
        vcl::setFileDialogHandler(previousDialogs_);
        std::filesystem::remove_all(dir_);
    }

    // A failed assertion in here returns from this helper alone; the calling test goes on.
    void showForm()
    {
        form_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    }

    // The application comes before any object of the widget kit.
    struct Application {
        // Members are built in the order they are declared and before SetUp runs, so the call in
        // SetUp would come too late for menu_.
        Application() { qtApplication(); }
    } application_;
    MeasureState state_;
    QAction menu_;
    std::unique_ptr<TTunerForm> form_;
    std::filesystem::path dir_;
    std::vector<std::string> boxes_;
    std::vector<vcl::FileDialog> dialogs_;
    // What the file dialog hook returns: a path stands for the file chosen, and no value for a
    // cancelled dialog.
    std::optional<QString> answer_;
    int beeps_ = 0;
    vcl::MessageHandler previousMessages_;
    vcl::BeepHandler previousBeep_;
    vcl::FileDialogHandler previousDialogs_;
};

} // namespace

TEST_F(TunerFormTest, ShowingGivesOnePointMoreThanStart)
{
    showForm();
    EXPECT_EQ(form_->windowTitle(), "Управление тюнером ");
    EXPECT_EQ(form_->LFEdit->text(), "10");
    EXPECT_EQ(form_->MFEdit->text(), "800");
    // From 10 to 800 in steps of 10 there are 79 steps. Showing the form adds two to that, Start
    // adds one, and both resize all the curves.
    EXPECT_EQ(form_->sweep().PointCount, 81);
    EXPECT_EQ(form_->sweep().CurrentCurve.size(), 81u);
    EXPECT_EQ(form_->sweep().StoredCurve2.size(), 81u);
    form_->StartBtn->click();
    EXPECT_EQ(form_->sweep().PointCount, 80);
    EXPECT_EQ(form_->sweep().StoredCurve1.size(), 80u);
    EXPECT_EQ(form_->sweep().PointIndex, 0);
    // The label gives the points in the zoom panel: the scroll bar's value on either side of the
    // cursor plus the cursor's own, so 9 to 101 over the bar's range.
    EXPECT_EQ(form_->Label4->text(), QString::number(2 * form_->ZoomSb->value() + 1));
    EXPECT_EQ(form_->ZoomSb->minimum(), 4);
    EXPECT_EQ(form_->ZoomSb->maximum(), 50);
    EXPECT_EQ(form_->ZoomSb->toolTip(), "Размер лупы");
}

TEST_F(TunerFormTest, EditsRefuseWhatIsNoNumber)
{
    showForm();
    // With the old text selected, the first key replaces it instead of adding to "10".
    form_->LFEdit->selectAll();
    beeps_ = 0;
    // The first four keys make 12.5. The second point would make it no number, so it is dropped
    // with one beep.
    QTest::keyClicks(form_->LFEdit, "12.5.");
    EXPECT_EQ(form_->LFEdit->text(), "12.5");
    EXPECT_EQ(beeps_, 1);
    // An accepted edit reaches the sweep at once, without Start.
    EXPECT_EQ(form_->sweep().LowFrequency, 12.5);
    QTest::keyClicks(form_->LFEdit, "x");
    EXPECT_EQ(form_->LFEdit->text(), "12.5");
    EXPECT_EQ(beeps_, 2);

    // An emptied field shows 0, so there is always a number to read. A step of 0 is accepted here
    // and refused only when Start counts the points.
    form_->StepFEdit->clear();
    EXPECT_EQ(form_->StepFEdit->text(), "0");
    EXPECT_EQ(form_->sweep().FrequencyStep, 0.0);

    // The full scale is never 0.
    form_->NormEdit->clear();
    EXPECT_EQ(form_->NormEdit->text(), "1");
    EXPECT_EQ(form_->sweep().NormValue, 1.0);
    form_->NormEdit->setText("0");
    EXPECT_EQ(form_->NormEdit->text(), "1");
    form_->NormEdit->setText("2.5");
    EXPECT_EQ(form_->sweep().NormValue, 2.5);
}

TEST_F(TunerFormTest, ARangeWithoutPointsIsReportedAndChangesNothing)
{
    showForm();
    // A zero step, a reversed range, and 100000 / 0.00001 = 1e10 points. Each must give exactly
    // one box and leave the 81 points from showing the form.
    const struct {
        const char* low;
        const char* high;
        const char* step;
    } cases[] = { { "10", "800", "0" }, { "800", "10", "10" }, { "0", "100000", "0.00001" } };
    for (const auto& c : cases) {
        form_->LFEdit->setText(c.low);
        form_->MFEdit->setText(c.high);
        form_->StepFEdit->setText(c.step);
        boxes_.clear();
        form_->StartBtn->click();
        EXPECT_EQ(boxes_.size(), 1u) << c.low << " " << c.high << " " << c.step;
        EXPECT_EQ(form_->sweep().PointCount, 81);
        EXPECT_EQ(form_->sweep().CurrentCurve.size(), 81u);
    }
}

TEST_F(TunerFormTest, RightClickOnAPresetStoresTheCursorFrequency)
{
    showForm();
    // Point 5 lies at 10 + 5 x 10 = 60.
    form_->sweep().PointIndex = 5;
    QTest::mouseClick(form_->F[2], Qt::RightButton);
    EXPECT_EQ(form_->presets()[2], 60.0);
    EXPECT_EQ(form_->F[2]->text(), "60.00");
    // A left click does nothing; a cursor outside the sweep stores nothing.
    form_->sweep().PointIndex = 6;
    QTest::mouseClick(form_->F[2], Qt::LeftButton);
    EXPECT_EQ(form_->presets()[2], 60.0);
    form_->sweep().PointIndex = -1;
    QTest::mouseClick(form_->F[3], Qt::RightButton);
    // With 81 points the last index is 80, so this is the first one past the end; -1 above is the
    // first one before the start.
    form_->sweep().PointIndex = 81;
    QTest::mouseClick(form_->F[3], Qt::RightButton);
    EXPECT_EQ(form_->presets()[3], 0.0);
    // Single precision: 10 + 3 x 0.1 is stored as the float nearest 10.3.
    form_->StepFEdit->setText("0.1");
    form_->sweep().PointIndex = 3;
    QTest::mouseClick(form_->F[0], Qt::RightButton);
    EXPECT_EQ(form_->presets()[0], static_cast<double>(10.3f));
    EXPECT_EQ(form_->F[0]->text(), "10.30");
}

TEST_F(TunerFormTest, PresetCaptions)
{
    // The captions fit four significant digits, then two decimals: 863.71 becomes 863.7 and shows
    // as 863.70. 12345 has more whole digits than that and turns to an exponent.
    const struct {
        double value;
        const char* text;
    } cases[] = { { 49.75, "49.75" }, { 863.71, "863.70" }, { 0, "0.00" }, { 0.125, "0.13" }, { 12345, "1.235E4" } };
    for (const auto& c : cases)
        EXPECT_EQ(PresetText(c.value), c.text) << c.value;
}

TEST_F(TunerFormTest, CurvesAreStoredClearedAndKeptWhenShownAgain)
{
    showForm();
    // This reference is used to the end of the test, across hiding and showing, so the form must
    // keep the same sweep object.
    auto& sweep = form_->sweep();
    // Each point gets its own index as value, so a curve copied with a shift or cut short would
    // not match.
    for (size_t k = 0; k < sweep.CurrentCurve.size(); ++k)
        sweep.CurrentCurve[k] = static_cast<double>(k);
    // Both buttons are pressed before anything is compared, as each fills one stored curve.
    form_->MemBtn->click();
    form_->mem1btn->click();
    EXPECT_EQ(sweep.StoredCurve1, sweep.CurrentCurve);
    EXPECT_EQ(sweep.StoredCurve2, sweep.CurrentCurve);
    form_->ClrBtn->click();
    EXPECT_EQ(sweep.StoredCurve1, std::vector<double>(81, 0.0));
    // Clearing one stored curve leaves the other as it was.
    EXPECT_EQ(sweep.StoredCurve2[80], 80.0);

    form_->hide();
    EXPECT_FALSE(menu_.isChecked());
    // Showing the form counts the points again. The range is unchanged, so there are 81 once more
    // and the curves keep their values.
    showForm();
    EXPECT_EQ(sweep.StoredCurve2[80], 80.0);
    EXPECT_EQ(sweep.CurrentCurve[5], 5.0);
    form_->clr1btn->click();
    EXPECT_EQ(sweep.StoredCurve2, std::vector<double>(81, 0.0));
}

TEST_F(TunerFormTest, CursorButtonsMoveThePointAndRedraw)
{
    showForm();
    int passes = 0;
    // The buttons redraw through this hook, so a counter in its place sees one pass for each
    // click.
    form_->GrShow = [&] { ++passes; };
    form_->LeftB->click();
    form_->LeftB->click();
    // The cursor is not held inside the sweep: two steps left from point 0 give -2, and code that
    // uses it as an index has to check it first.
    EXPECT_EQ(form_->sweep().PointIndex, -2);
    form_->RightB->click();
    EXPECT_EQ(form_->sweep().PointIndex, -1);
    EXPECT_EQ(passes, 3);
}

TEST_F(TunerFormTest, ZoomMarksFollowTheScrollBar)
{
    showForm();
    form_->ZoomSb->setValue(10);
    EXPECT_EQ(form_->Label4->text(), "21");
    // Ten points' share of the panel width, with 81 points across it, in whole pixels: a panel 405
    // wide would give 4050 / 81 = 50.
    const int d = form_->Panel3->width() * 10 / 81;
    EXPECT_EQ(form_->S1->x(), 0);
    // The cursor is at point 0, so the left mark lands at a negative x, outside the panel. That is
    // expected and not clamped.
    EXPECT_EQ(form_->S2->x(), -d);
    EXPECT_EQ(form_->S3->x(), d);
    EXPECT_EQ(form_->S1->height(), form_->Panel3->height());
    EXPECT_EQ(form_->S2->y(), 4);
    EXPECT_EQ(form_->S3->height(), form_->Panel3->height() - 8);
    // The zoom panel keeps the current point in the middle, so its mark depends on the width alone
    // and not on the cursor.
    EXPECT_EQ(form_->S4->x(), form_->Panel6->width() / 2);
}

TEST_F(TunerFormTest, CurvesGoToAFileAndComeBack)
{
    showForm();
    auto& sweep = form_->sweep();
    // One value in each curve, at the first, last and a middle point, so swapped curves or a lost
    // end would be noticed.
    sweep.CurrentCurve[0] = 3.5;
    sweep.StoredCurve1[80] = -1;
    sweep.StoredCurve2[40] = 7;
    const QString file = QString::fromStdString((dir_ / "sweep.gdt").string());
    answer_ = file;
    form_->WrBtn->click();
    ASSERT_EQ(dialogs_.size(), 1u);
    EXPECT_EQ(dialogs_[0].kind, vcl::FileDialog::Kind::Save);
    EXPECT_EQ(dialogs_[0].title, "Запись файла графиков");
    EXPECT_EQ(dialogs_[0].filter, "Файлы графиков (*.gdt)|*.gdt");
    EXPECT_TRUE(dialogs_[0].overwritePrompt);
    EXPECT_EQ(dialogs_[0].folder.toStdString(), dir_.string()); // the program folder at first
    EXPECT_EQ(state_.Measurement.TunerDirs.TunerSaveName, "sweep.gdt");
    // The 36-byte header and three doubles for each of 81 points: 36 + 24 x 81 = 1980 bytes.
    EXPECT_EQ(std::filesystem::file_size(dir_ / "sweep.gdt"), 36u + 24u * 81u);
    EXPECT_TRUE(boxes_.empty());

    // The range and the cursor are moved away from what was saved, so the values checked after
    // reading can only come from the file.
    form_->LFEdit->setText("5");
    form_->StartBtn->click();
    form_->sweep().PointIndex = 9;
    // answer_ still holds the path, so the open dialog picks the file just written.
    form_->RdBtn->click();
    ASSERT_EQ(dialogs_.size(), 2u);
    EXPECT_EQ(dialogs_[1].title, "Чтение файла графиков");
    // The open filter has two spaces before the bracket where the save filter has one; the texts
    // are compared exactly.
    EXPECT_EQ(dialogs_[1].filter, "Файлы графиков  (*.gdt)|*.gdt");
    EXPECT_EQ(state_.Measurement.TunerDirs.TunerOpenDir, dir_.string());
    EXPECT_EQ(sweep.PointCount, 81);
    EXPECT_EQ(sweep.PointIndex, 0);
    EXPECT_EQ(sweep.LowFrequency, 10.0);
    EXPECT_EQ(form_->LFEdit->text(), "10");
    EXPECT_EQ(sweep.CurrentCurve[0], 3.5);
    EXPECT_EQ(sweep.StoredCurve1[80], -1.0);
    EXPECT_EQ(sweep.StoredCurve2[40], 7.0);

    // The next dialog starts where the last one ended.
    answer_.reset();
    // This dialog is cancelled. It is opened just to see the folder and file name it is offered.
    form_->WrBtn->click();
    EXPECT_EQ(dialogs_.back().folder.toStdString(), dir_.string());
    EXPECT_EQ(dialogs_.back().fileName, "sweep.gdt");
}

TEST_F(TunerFormTest, ADamagedFileIsReportedAndChangesNothing)
{
    showForm();
    const auto file = dir_ / "bad.gdt";
    {
        // The inner block closes the stream at its end, so the bytes are on disk before the form
        // reads them.
        std::ofstream out(file, std::ios::binary);
        // The four doubles are acceptable, and the whole 36-byte header is there, so the negative
        // count is what gets the file refused.
        const double header[4] = { 1, 2, 1, 5 };
        const int32_t n = -7;
        out.write(reinterpret_cast<const char*>(header), sizeof header);
        out.write(reinterpret_cast<const char*>(&n), 4);
    }
    // A marker that would be lost if the form touched the curves before the whole header had been
    // accepted.
    form_->sweep().CurrentCurve[3] = 9;
    answer_ = QString::fromStdString(file.string());
    form_->RdBtn->click();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].find("bad.gdt"), std::string::npos);
    EXPECT_EQ(form_->sweep().PointCount, 81);
    EXPECT_EQ(form_->sweep().CurrentCurve[3], 9.0);
    EXPECT_EQ(form_->LFEdit->text(), "10");

    // Cancelling changes nothing either.
    answer_.reset();
    form_->RdBtn->click();
    EXPECT_EQ(boxes_.size(), 1u);
}

TEST_F(TunerFormTest, SamplesOfTheTransformAreTheFramesLuminance)
{
    // A 2 x 2 frame, rows bottom-up: the top row is the second in memory.
    std::vector<uint8_t> bits = {
        10, 20, 30, 40, 50, 60,  // bottom row: (0,1), (1,1)
        1, 2, 3, 200, 100, 0,    // top row: (0,0), (1,0)
    };
    // Rows follow each other without padding, 2 x 3 = 6 bytes each, and a pixel is stored as blue,
    // green, red.
    state_.Frame.Header.biWidth = 2;
    state_.Frame.Header.biHeight = 2;
    // The state borrows the buffer; the vector in this test remains its owner.
    state_.Frame.FrameBits = bits.data();
    state_.Frame.FrameAvailable = true;
    state_.Weights = { 2, 1, 1 }; // R, G, B
    // Samples run along the rows from the top, so index 2 is the left pixel of the bottom row. The
    // division is in whole numbers: (30 x 2 + 20 + 10) / 4 = 22, not 22.5.
    const struct {
        int index;
        double y;
    } cases[] = {
        { 0, (3 * 2 + 2 + 1) / 4 },
        { 1, (0 * 2 + 100 + 200) / 4 },
        { 2, (30 * 2 + 20 + 10) / 4 },
        { 3, (60 * 2 + 50 + 40) / 4 },
        { 4, 0 }, // past the frame
        { 16383, 0 },
    };
    for (const auto& c : cases) {
        // Starting both parts at -1 shows that the handler writes them each time, past the frame
        // as well.
        TComplex v { -1, -1 };
        form_->GetDD(c.index, v);
        EXPECT_EQ(v.re, c.y) << c.index;
        EXPECT_EQ(v.im, 0.0) << c.index;
    }
    // The transform asks for this many samples whatever the frame size, which is why indexes past
    // the frame must answer with 0.
    EXPECT_EQ(form_->FFT1.NumSamples(), 16384);
    // Weights that sum to 0 count as 1, 1, 1.
    state_.Weights = { 0, 0, 0 };
    TComplex v;
    // The pixel is 200, 100, 0, so equal weights give (0 + 100 + 200) / 3 = 100.
    form_->GetDD(1, v);
    EXPECT_EQ(v.re, 100.0);
}

TEST_F(TunerFormTest, StoredControlsComeInAndGoOut)
{
    TunerControls c;
    c.LowFrequency = 48.25;
    c.PresetFrequency[11] = 863.71;
    c.RB1 = true;
    c.RB2 = false;
    c.RB3 = false;
    c.GB = false;
    form_->applyControls(c);
    // Only the caption is rounded; the value itself comes back below as 863.71.
    EXPECT_EQ(form_->F[11]->text(), "863.70");
    EXPECT_TRUE(form_->RB1->isChecked());
    EXPECT_FALSE(form_->GB->isChecked());
    const TunerControls out = form_->controls();
    EXPECT_EQ(out.LowFrequency, 48.25L);
    // The expected value is the double 863.71 widened, since the long double literal would differ
    // in its last bits. Unlike a frequency stored by right click, it is not cut to single
    // precision.
    EXPECT_EQ(out.PresetFrequency[11], static_cast<long double>(863.71));
    EXPECT_FALSE(out.RB2);
    EXPECT_FALSE(out.GB);
    // YB was not set above, so this is its default making the round trip.
    EXPECT_TRUE(out.YB);
}

TEST_F(TunerFormTest, PanelsAreDrawnFromTheSweep)
{
    showForm();
    form_->LiteCB->setChecked(true);
    // With all other points at 0, the single 10 sets the scale and only the first step reaches the
    // top row.
    form_->sweep().CurrentCurve.assign(81, 0.0);
    form_->sweep().CurrentCurve[0] = 10; // the full scale
    form_->DrawPanels();
    const QImage& p3 = form_->Panel3->image();
    ASSERT_EQ(p3.size(), form_->Panel3->size());
    // The first step is at the top of the panel, in white.
    EXPECT_EQ(p3.pixel(1, 0) | 0xFF000000u, qRgb(255, 255, 255) | 0xFF000000u);
    // Column 0 is left of the curve, which starts at x = 1.
    EXPECT_EQ(p3.pixel(0, 0) | 0xFF000000u, qRgb(0, 0, 0) | 0xFF000000u);
    // The spectrum stays cleared: nothing runs the transform.
    form_->FFTCB->setChecked(true);
    // Both controls are needed for a spectrum, so with both on, the missing result is what keeps
    // the panel black.
    form_->RB2->setChecked(true);
    const QImage& p4 = form_->Panel4->image();
    for (int y = 0; y < p4.height(); ++y)
        for (int x = 0; x < p4.width(); ++x)
            ASSERT_EQ(p4.pixel(x, y) | 0xFF000000u, 0xFF000000u);
}
