// The main window with the program's other windows: scripts run from the
// script window against the window and its simulated frames, the results
// of the measurement passes reach the report, the tuner window comes and
// goes with the parameter file and draws in the graph pass, and a picture
// is printed with its caption.
#include "measure/app/tests/main_window_fixture.h"

#include <QLineEdit>
#include <QMenuBar>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <fstream>

#include "measure/app/kedscript.h"
#include "measure/bus/adjbp.h"
#include "measure/core/parameter_file.h"
#include "measure/dialogs/adjcard.h"
#include "measure/dialogs/adjsave.h"
#include "measure/dialogs/pr.h"
#include "measure/dialogs/yrgb.h"
#include "measure/report/def1.h"
#include "measure/report/rep.h"
#include "measure/script/sd.h"
#include "measure/tuner/tuner.h"
#include "platform/print/printer.h"
#include "platform/vcl/numberedit.h"

using namespace zelcam::measure;
using namespace zelcam::measure::testing;

namespace {

// Passes with a result of their own: kind 5 reads "12.5".
class ResultPasses : public CountingPasses {
public:
    // Scripts fetch a result through this call. Giving nothing for every kind but 5 means a "12.5"
    // in the report can only have come by way of that kind.
    std::optional<std::string> MeasuredResult(int kind) const override
    {
        if (kind == 5)
            return std::string("12.5");
        return std::nullopt;
    }
    // Counts the calls, so that a test can tell one request from none or from a repeated one.
    void StoreDenominators() override { ++Stored; }
    int Stored = 0;
};

// Binary mode keeps the line ends exactly as given on every platform. An existing file is
// replaced, and the stream closes on return, so the text is complete on disk before the caller
// goes on to open the file.
void writeFile(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary);
    out << text;
}

class ProgramWindowsTest : public MainWindowTest {
protected:
    // Starts the script through the script window, as the user does.
    void runScript(const std::string& text)
    {
        // Each call overwrites the same run.prg, so a test lets one script end before it starts
        // the next.
        const std::filesystem::path file = std::filesystem::path(folder) / "run.prg";
        writeFile(file, text);
        auto* sd = qobject_cast<TSdForm*>(window->ExistingForm("SdForm"));
        // A failed ASSERT leaves only this helper. The calling test carries on, and its own waits
        // then report the failure.
        ASSERT_NE(sd, nullptr);
        sd->FileProgED->setText(QString::fromStdString(file.string()));
        sd->StartBtnClick();
        // The flag has to be set by the time the click returns. Tests wait for it to clear, and
        // that wait would pass at once if the script had not yet begun.
        ASSERT_TRUE(state->Script.Running);
    }
    // Cells count from 1 as in the script commands, while the values are stored from 0: cell(2)
    // reads ReportCellValues[0][1]. The number must be at least 1.
    std::string cell(int number) const { return state->Reports.ReportCellValues[0][size_t(number - 1)]; }
};

} // namespace

TEST_F(ProgramWindowsTest, TheProgramsWindowsExistFromTheStart)
{
    start();
    // The cast gives null for a missing form and also for a form of another class, so each of
    // these checks covers both the name and the type.
    EXPECT_NE(qobject_cast<TYForm*>(window->ExistingForm("YForm")), nullptr);
    EXPECT_NE(qobject_cast<TPrForm*>(window->ExistingForm("PrForm")), nullptr);
    EXPECT_NE(qobject_cast<TRepForm*>(window->ExistingForm("RepForm")), nullptr);
    EXPECT_NE(qobject_cast<TAdjCardForm*>(window->ExistingForm("AdjCardForm")), nullptr);
    EXPECT_NE(qobject_cast<TCommentForm*>(window->ExistingForm("CommentForm")), nullptr);
    EXPECT_NE(qobject_cast<TSdForm*>(window->ExistingForm("SdForm")), nullptr);
    EXPECT_NE(qobject_cast<TTunerForm*>(window->ExistingForm("TunerForm")), nullptr);
    EXPECT_NE(qobject_cast<TAdjSaveForm*>(window->ExistingForm("AdjSaveForm")), nullptr);
    EXPECT_NE(qobject_cast<TDef1Form*>(window->ExistingForm("Def1Form")), nullptr);
    // The global pointers must lead to the window's own forms, not to second copies.
    EXPECT_EQ(RepForm, window->ExistingForm("RepForm"));
    EXPECT_EQ(SdForm, window->ExistingForm("SdForm"));
    for (QWidget* form : { window->ExistingForm("RepForm"), window->ExistingForm("TunerForm") })
        EXPECT_FALSE(form->isVisible());
    // The measurement windows still come from the factory when first asked for.
    EXPECT_EQ(window->ExistingForm("GrForm"), nullptr);
    // The menu entry is a toggle: the first trigger shows the report window, the second hides it
    // and takes the check mark away.
    window->Repmenu->trigger();
    EXPECT_TRUE(RepForm->isVisible());
    window->Repmenu->trigger();
    EXPECT_FALSE(RepForm->isVisible());
    EXPECT_FALSE(window->Repmenu->isChecked());
    // The hardware window draws the rate over its black panel.
    window->AdjCardMenu->trigger();
    ASSERT_NE(window->RateCurve(), nullptr);
    EXPECT_TRUE(window->RateCurve()->isVisible());
}

// The report cells serve as progress marks. Commands run in order, so "frozen" in cell 2 means
// that the summing and the freeze before it are finished.
TEST_F(ProgramWindowsTest, AScriptDrivesTheWindowThroughCaptureAccumulationFreezeAndTheSpaceKey)
{
    start();
    runScript("SetCaptureMode 0\n"
              "StartSum 3 x\n"
              "TextToCell 1 summed\n"
              "SetCaptureMode 0\n"
              "StopKadr 0\n"
              "TextToCell 2 frozen\n"
              "WaitSpace 0\n"
              "TextToCell 3 done\n");
    // The wait is for cell 2 and not for the end of the script, which stays in WaitSpace until the
    // key press below.
    ASSERT_TRUE(waitFor([&] { return cell(2) == "frozen"; }));
    EXPECT_EQ(cell(1), "summed");
    // The limit comes from the command's argument. A count of 3 as well shows that summing stopped
    // exactly there, neither early nor one frame late.
    EXPECT_EQ(state->Accumulation.SumLimit, 3);
    EXPECT_EQ(state->Sums.SumCount, 3);
    EXPECT_FALSE(window->SumBtn->isChecked());
    // The freeze took a frame and left the camera.
    EXPECT_EQ(state->Frame.WorkMode, 1);
    // Both checks are needed: a stopped source alone would also fit a freeze that never received a
    // picture.
    EXPECT_FALSE(source.Previewing());
    EXPECT_EQ(state->Frame.StillBitmap.Width, 640);
    // The script waits for the Space key in the main window, and for nothing else.
    EXPECT_EQ(window->ScriptHost().Engine().Waiting(), ScriptWait::Space);
    // qWait keeps the event loop running, so a script that wrongly went on would have time to fill
    // cell 3.
    QTest::qWait(50);
    EXPECT_TRUE(cell(3).empty());
    QTest::keyClick(window.get(), Qt::Key_Space);
    ASSERT_TRUE(waitFor([&] { return !state->Script.Running; }));
    EXPECT_EQ(cell(3), "done");
}

TEST_F(ProgramWindowsTest, ScriptCommandsReachTheMeasurementPassesAndTheReport)
{
    // Cell 1 takes result kind 5.
    writeFile(std::filesystem::path(folder) / "Par.ini", "Resolution\n0\n5\n");
    // A local of this test, while the window is a member of the fixture and would outlive it. This
    // is why the test resets the window itself at the end.
    ResultPasses results;
    KedMainEnvironment env = environment();
    env.Passes = &results;
    // The window works on this very object, so the state is made first and has to stay in place as
    // long as the window exists.
    state = std::make_unique<MeasureState>();
    window = std::make_unique<TKedMainForm>(*state, env);
    ASSERT_TRUE(window->Created());
    window->show();
    ASSERT_TRUE(waitFor([&] { return state->Frame.WorkMode == 2; }));
    // Shows that the window has read Par.ini, which therefore had to be written before the window
    // was built.
    EXPECT_EQ(state->Reports.ReportCellNames[0][0], "Resolution");

    window->ModMenu->trigger(); // PushBtnZ acts only while the window is shown
    // ResultToCell 1 goes from cell 1 to kind 5 and on to MeasuredResult, which gives "12.5".
    // PushBtnZ ends in StoreDenominators, and SetCursor sets the two cursor fields.
    runScript("ResultToCell 1 x\nPushBtnZ 0 x\nSetCursor 10 20\n");
    ASSERT_TRUE(waitFor([&] { return !state->Script.Running; }));
    EXPECT_EQ(cell(1), "12.5");
    EXPECT_EQ(results.Stored, 1);
    EXPECT_TRUE(state->Measurement.Modulation.DenominatorStored);
    EXPECT_EQ(state->Cursor.CursorX, 10);
    EXPECT_EQ(state->Cursor.CursorY, 20);

    // A one-shot statistic: the script waits until the passes say it is complete.
    const int resets = results.ResetCount;
    runScript("StartZoomTimeStat 5 x\nTextToCell 2 counted\n");
    ASSERT_TRUE(waitFor([&] { return window->ScriptHost().Engine().Waiting() == ScriptWait::Statistics; }));
    EXPECT_EQ(state->Measurement.Signal.SampleSize, 5);
    // Compared with the count taken before the script, because earlier steps may have reset the
    // passes too. Only a further reset matters, not how many.
    EXPECT_GT(results.ResetCount, resets);
    QTest::qWait(50);
    EXPECT_TRUE(cell(2).empty());
    // The test plays the part of the passes and reports completion itself. The callback is checked
    // first, since an unset one cannot be called.
    ASSERT_TRUE(results.StatisticsDone);
    results.StatisticsDone();
    ASSERT_TRUE(waitFor([&] { return !state->Script.Running; }));
    EXPECT_EQ(cell(2), "counted");
    // The streamed text is evaluated only when the check fails, so front() is not reached while
    // the list is empty.
    EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
    window.reset(); // before the passes it uses
}

TEST_F(ProgramWindowsTest, TheTunerWindowComesWithTheParameterFileAndKeepsItsControls)
{
    start();
    auto* tuner = qobject_cast<TTunerForm*>(window->ExistingForm("TunerForm"));
    ASSERT_NE(tuner, nullptr);
    EXPECT_FALSE(window->AdjTunerMenu->isVisible());
    EXPECT_FALSE(tuner->isVisible());
    // The window's controls and its check go into the parameter file ...
    window->AdjTunerMenu->trigger();
    ASSERT_TRUE(tuner->isVisible());
    tuner->LFEdit->setText(QStringLiteral("49.75"));
    tuner->OnTopBtn->setChecked(true);
    // The tuner form goes away with its window, so the old pointer is not used after this and is
    // looked up again after the restart.
    closeWindow();
    // ... and a restart shows the window with them.
    start();
    tuner = qobject_cast<TTunerForm*>(window->ExistingForm("TunerForm"));
    ASSERT_NE(tuner, nullptr);
    EXPECT_TRUE(tuner->isVisible());
    EXPECT_TRUE(window->AdjTunerMenu->isChecked());
    // Read through sweep() and not from the edit field, which shows that the restored text also
    // arrives as a number.
    EXPECT_DOUBLE_EQ(tuner->sweep().LowFrequency, 49.75);
    EXPECT_TRUE(tuner->OnTopBtn->isChecked());

    // The graph pass draws the tuner's panels while the window is shown.
    ASSERT_TRUE(passes.TunerStep);
    // A reference to the panel's own image: filling a copy would leave the panel untouched and
    // prove nothing.
    QImage& sweep = tuner->Panel3->image();
    ASSERT_FALSE(sweep.isNull());
    // Red is a marker. Drawing has to replace it at the corner pixel, and a pass that skips the
    // panel leaves it there.
    sweep.fill(Qt::red);
    window->GrShow();
    EXPECT_NE(sweep.pixel(0, 0), QColor(Qt::red).rgb());
    tuner->hide();
    EXPECT_FALSE(window->AdjTunerMenu->isChecked());
    sweep.fill(Qt::red);
    // With the window hidden the same pass must leave the image alone, so the marker survives.
    window->GrShow();
    EXPECT_EQ(sweep.pixel(0, 0), QColor(Qt::red).rgb());
}

TEST_F(ProgramWindowsTest, PrintingAsksForTheCaptionAndPrintsTheStillPicture)
{
    std::vector<std::pair<int, QString>> printed;
    KedMainEnvironment env = environment();
    // Takes the place of real printing and notes only the width and caption. It refers to a local
    // list, so the window is reset before the test returns.
    env.Print = [&](const Picture& picture, const QString& caption) { printed.emplace_back(picture.Width, caption); };
    state = std::make_unique<MeasureState>();
    window = std::make_unique<TKedMainForm>(*state, env);
    window->show();
    ASSERT_TRUE(waitFor([&] { return state->Frame.WorkMode == 2; }));
    state->Measurement.GraphPrint.PrintTitle = "old";
    window->FreezeBtn->click();
    ASSERT_TRUE(waitFor([&] { return state->Frame.WorkMode == 1; }));
    ASSERT_TRUE(window->PrintBut->isEnabled());

    // Cancel prints nothing and keeps the caption.
    auto answer = [&](bool ok, const QString& text) {
        // The click on PrintBut does not return until the dialog is closed, so the answer is
        // queued beforehand and runs in the dialog's own event loop. The two arguments are copied
        // because answer() has returned by then.
        QTimer::singleShot(0, [&, ok, text] {
            auto* dialog = qobject_cast<TPrForm*>(window->ExistingForm("PrForm"));
            ASSERT_NE(dialog, nullptr);
            ASSERT_TRUE(dialog->isVisible());
            // The field opens with the stored caption, which is "old" both times because the first
            // round is cancelled.
            EXPECT_EQ(dialog->Edit1->text(), QString::fromStdString(state->Measurement.GraphPrint.PrintTitle));
            dialog->Edit1->setText(text);
            (ok ? dialog->OKBtn : dialog->CancelBtn)->click();
        });
    };
    answer(false, QStringLiteral("ignored"));
    window->PrintBut->click();
    EXPECT_TRUE(printed.empty());
    EXPECT_EQ(state->Measurement.GraphPrint.PrintTitle, "old");
    answer(true, QStringLiteral("Camera 7"));
    window->PrintBut->click();
    // One entry over both rounds: the confirmed one.
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0].first, 640);
    EXPECT_EQ(printed[0].second, QStringLiteral("Camera 7"));
    EXPECT_EQ(state->Measurement.GraphPrint.PrintTitle, "Camera 7");
    window.reset();
}

TEST_F(ProgramWindowsTest, ThePrinterSetupButtonKeepsTheChosenPrinter)
{
    namespace print = zelcam::print;
    // The chosen printer is kept outside the window and would carry over between tests, so it is
    // cleared here and again at the end.
    print::resetChosenPrinter();
    const QString pdf = QString::fromStdString(folder) + QStringLiteral("/setup.pdf");
    std::vector<QWidget*> owners;
    // Answers in place of the setup dialog. Returning true stands for OK, and the PDF output makes
    // the test independent of installed printers.
    print::setPrinterSetupHandler([&](QWidget* owner, QPrinter& printer) {
        owners.push_back(owner);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        // Landscape differs from QPrinter's default portrait, so finding it later proves that the
        // choice was kept.
        printer.setPageOrientation(QPageLayout::Landscape);
        return true;
    });
    state = std::make_unique<MeasureState>();
    window = std::make_unique<TKedMainForm>(*state, environment());
    window->show();
    ASSERT_TRUE(waitFor([&] { return state->Frame.WorkMode == 2; }));
    window->FreezeBtn->click();
    ASSERT_TRUE(waitFor([&] { return state->Frame.WorkMode == 1; }));
    ASSERT_TRUE(window->AdjPrintBut->isEnabled());
    window->AdjPrintBut->click();
    ASSERT_EQ(owners.size(), 1u);
    EXPECT_EQ(owners[0], window.get());
    const auto chosen = print::chosenPrinter();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->pdfFile, pdf);
    EXPECT_EQ(chosen->pageLayout.orientation(), QPageLayout::Landscape);
    window.reset();
    // The handler refers to locals of this test and must not stay installed after it.
    print::setPrinterSetupHandler({});
    print::resetChosenPrinter();
}

TEST_F(ProgramWindowsTest, ALoadedParameterFileMovesThePowerWindowsLevels)
{
    // A parameter file with its own levels.
    MeasureState saved;
    // The two files hold 700 and 300, then 100 and 900. Both levels change each time and differ
    // from each other, so a stuck or swapped scroll bar would show.
    saved.Bus.SupplyLevel = 700;
    saved.Bus.LightLevel = 300;
    const std::filesystem::path file = std::filesystem::path(folder) / "levels.pdt";
    std::string error;
    ASSERT_TRUE(SaveConfigFile(file, saved, error)) << error;

    state = std::make_unique<MeasureState>();
    // Built on the state's bus data, so it comes after the state. The window uses it through a
    // pointer and is therefore reset before it goes out of scope.
    SerialBus bus(state->Bus); // no port: the block does not answer
    KedMainEnvironment env = environment();
    env.Bus = &bus;
    window = std::make_unique<TKedMainForm>(*state, env);
    window->show();
    ASSERT_TRUE(waitFor([&] { return state->Frame.WorkMode == 2; }));
    window->AdjBPMenu->trigger();
    ASSERT_NE(AdjBPForm, nullptr);
    // The entry is disabled while the power window is open and comes back once that window has
    // gone.
    EXPECT_FALSE(window->AdjBPMenu->isEnabled());
    // Names the file that the load command will be given, so it is set before the trigger.
    chosenFile = file.string();
    window->LoadConfigMenu->trigger();
    EXPECT_EQ(state->Bus.SupplyLevel, 700);
    // The state alone is not enough: the open window must also move its scroll bars to the loaded
    // levels.
    EXPECT_EQ(AdjBPForm->SuppSB->value(), 700);
    EXPECT_EQ(AdjBPForm->LightSB->value(), 300);
    // A script's parameter file does the same.
    saved.Bus.SupplyLevel = 100;
    saved.Bus.LightLevel = 900;
    ASSERT_TRUE(SaveConfigFile(std::filesystem::path(folder) / "script.pdt", saved, error)) << error;
    runScript("LoadConfig script.pdt\n");
    ASSERT_TRUE(waitFor([&] { return !state->Script.Running; }));
    EXPECT_EQ(AdjBPForm->SuppSB->value(), 100);
    EXPECT_EQ(AdjBPForm->LightSB->value(), 900);
    AdjBPForm->close();
    // Closing may finish only in the event loop, so the test waits for the global pointer to
    // become null before it looks at the menu entry.
    ASSERT_TRUE(waitFor([&] { return AdjBPForm == nullptr; }));
    EXPECT_TRUE(window->AdjBPMenu->isEnabled());
    window.reset();
}
