// Scripts run in the program's event loop from the script window, with the
// real timers; the camera table through its files; the instruction window.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>

#include "measure/script/camera_table.h"
#include "measure/script/script_program.h"
#include "measure/script/sd.h"
#include "platform/text/textfile.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/tests/qt_application.h"

using namespace zelcam::measure;
namespace fs = std::filesystem;
using zelcam::vcl::MessageResult;

namespace {

// The main window's part: a freeze is served a little later, as a frame
// arrives.
class TestHost : public ProgramScriptHost {
public:
    using ProgramScriptHost::ProgramScriptHost;
    // The requests in the order they came, so a test can tell both that one was made and that it
    // was made once.
    std::vector<std::string> asked;
    void StartZoomTimeStat() override { asked.push_back("statistics"); }
    void StartSum() override { asked.push_back("sum"); }
    void SetCaptureMode() override { asked.push_back("capture"); }
    void StopKadr() override
    {
        asked.push_back("freeze");
        // Released from the event loop 30 ms later, so the script really stands in its Freeze wait
        // while the program timer goes on ticking.
        QTimer::singleShot(30, this, [this] { engine_.Release(ScriptWait::Freeze); });
    }
    void WaitSpace() override { asked.push_back("focus"); }
    void ShowSumStopFrame() override { }
    void CursorMoved() override { }
    void PushBtnZ() override { }
    void Crest() override { }
};

class ScriptFormsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtApplication();
        char name[] = "/tmp/zelcam-sdform-XXXXXX";
        dir_ = mkdtemp(name);
        state_.App.ProgramDir = dir_.string();
        // Texts 0 to 300 cover the numbers the two forms ask for, of which 133 is the highest.
        for (int line = 0; line <= 300; ++line)
            state_.App.LangStrings.push_back("Строка " + std::to_string(line));
        // A real box would hold up the test. The handler notes the text and gives answer_ back at
        // once, so a test sets answer_ before the click that asks.
        previous_ = zelcam::vcl::setMessageHandler([this](QWidget*, const zelcam::vcl::Message& m) {
            boxes_.push_back(m.text.toStdString());
            return answer_;
        });
    }
    void TearDown() override
    {
        // The handler captures this fixture and must not outlive it.
        zelcam::vcl::setMessageHandler(previous_);
        fs::remove_all(dir_);
    }
    // A script file in the Cyrillic code page, as the bench keeps them.
    QString script(const std::string& name, const std::vector<std::string>& lines)
    {
        std::string error;
        EXPECT_TRUE(zelcam::text::writeTextLines(dir_ / name, lines, error)) << error;
        return QString::fromStdString((dir_ / name).string());
    }

    // The application exists before the host's timers.
    struct Application {
        Application() { qtApplication(); }
    } application_;
    fs::path dir_;
    // Declared before bus_ and host_, which keep references to it; members are destroyed in
    // reverse order, so the state goes last of the three.
    MeasureState state_;
    SerialBus bus_ { state_.Bus };
    TestHost host_ { state_, bus_ };
    std::vector<std::string> boxes_;
    MessageResult answer_ = MessageResult::Ok;
    zelcam::vcl::MessageHandler previous_;
};

} // namespace

TEST_F(ScriptFormsTest, StartRunsTheChosenScriptOnceThroughItsWaits)
{
    TSdForm form(state_, host_.Engine());
    const QString file = script("run.prg", { "; a bench run", "TextToCell 1 начало", "Sleep 50 ms", "StopKadr 0",
                                               "Comment 0 готово", "TextToCell 2 после" });
    // Stands in for the file dialog, which would wait for a user.
    form.OpenDialog = [&](QWidget*) { return file; };
    form.show();
    form.FileBtn->click();
    EXPECT_EQ(form.FileProgED->text(), file);
    form.StartBtn->click();
    // The second click finds the engine running and does nothing; a second run would ask for the
    // freeze twice.
    form.StartBtn->click();
    // qWaitFor keeps the event loop going, which the timers need. The 20 seconds are only a limit:
    // the wait ends as soon as the script does.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !host_.Engine().Running(); }, 20000))
        << "waits " << static_cast<int>(host_.Engine().Waiting()) << " at line " << host_.Engine().CurrentLine();
    EXPECT_EQ(state_.Reports.ReportCellValues[0][0], "начало");
    EXPECT_EQ(state_.Reports.ReportCellValues[0][1], "после");
    EXPECT_EQ(host_.asked, (std::vector<std::string> { "freeze" }));
    // The script's own comment has replaced whatever Start wrote to the label.
    EXPECT_EQ(form.CommentLabel->text(), QStringLiteral("готово"));
}

TEST_F(ScriptFormsTest, AnEndlessLoopLeavesTheWindowResponsiveAndStopEndsIt)
{
    TSdForm form(state_, host_.Engine());
    // The second line jumps back to the first, so the third is never reached; it is there for the
    // check of the lines at Start, which looks at all of them.
    form.FileProgED->setText(script("loop.prg", { "CounterPlus 1 x", "GoTo 1 x", "Sleep 500" }));
    form.show();
    form.StartBtn->click();
    // The event loop keeps running: a queued Stop gets its turn.
    QTimer::singleShot(100, form.StopBtn, &QPushButton::click);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !host_.Engine().Running(); }, 20000));
    // The counter shows that the loop really ran before Stop ended it.
    EXPECT_GT(state_.Script.Counter, 0);
    // The lines that will not do what they seem to are pointed out at start.
    EXPECT_EQ(form.CommentLabel->text(),
        QStringLiteral("Line 3: Sleep 500: the number needs a further word after it, or it counts as 0"));
}

TEST_F(ScriptFormsTest, AFailingLineIsShownAndTheNextStartRuns)
{
    TSdForm form(state_, host_.Engine());
    form.FileProgED->setText(script("bad.prg", { "LoadConfig missing.pdt", "TextToCell 1 never" }));
    form.show();
    form.StartBtn->click();
    // Start itself succeeds. The failure comes up only when the program timer reaches the line, so
    // the test waits for the box.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes_.empty(); }, 20000));
    // The name in the message is the full path: a bare name in a script is looked up in the
    // program folder.
    EXPECT_EQ(boxes_.back(), "Script line 1: the parameter file " + (dir_ / "missing.pdt").string() + " does not exist");
    EXPECT_FALSE(host_.Engine().Running());
    // The line after the failing one did not run.
    EXPECT_EQ(state_.Reports.ReportCellValues[0][0], "");
    form.FileProgED->setText(script("good.prg", { "TextToCell 1 ok" }));
    form.StartBtn->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state_.Reports.ReportCellValues[0][0] == "ok"; }, 20000));
    // A file that is not there starts nothing.
    form.FileProgED->setText(QString::fromStdString((dir_ / "none.prg").string()));
    // The earlier script has to be over for this to test the missing file, as Start ignores a
    // click during a run as well.
    form.StartBtn->click();
    EXPECT_FALSE(host_.Engine().Running());
}

TEST_F(ScriptFormsTest, CameraTableLivesInItsFilesAndSets)
{
    TSdForm form(state_, host_.Engine());
    form.show();
    // Changing the item's text emits cellChanged, the same way as an edit by hand, and that alone
    // must bring the text into the state.
    form.DG1->item(2, 1)->setText(QStringLiteral("КМ-5"));
    EXPECT_EQ(state_.Inputs.Cameras.CameraType[2], "КМ-5");
    form.hide();
    ASSERT_TRUE(fs::exists(dir_ / "Cameras.txt"));
    // With the state emptied, the value seen after the next showing can only come from the file.
    state_.Inputs.Cameras = CameraTable {};
    form.show();
    EXPECT_EQ(state_.Inputs.Cameras.CameraType[2], "КМ-5");
    EXPECT_EQ(form.DG1->item(2, 1)->text(), QStringLiteral("КМ-5"));

    // Writing a set asks; reading a set that was never stored keeps the table.
    answer_ = MessageResult::No;
    // Index 2 is the write button of set 3.
    form.BitBtns[2]->click();
    EXPECT_EQ(boxes_.back(), "Перезаписать 3 ?");
    EXPECT_FALSE(fs::exists(dir_ / "Cam_3.txt"));
    answer_ = MessageResult::Yes;
    form.BitBtns[2]->click();
    EXPECT_TRUE(fs::exists(dir_ / "Cam_3.txt"));
    // Index 14 is in the read row: 14 % 10 + 1 gives set 5, which nobody has written.
    form.BitBtns[10 + 4]->click();
    EXPECT_EQ(boxes_.back(), "Camera set 5 has not been stored.");
    EXPECT_EQ(state_.Inputs.Cameras.CameraType[2], "КМ-5");
    // A different value first, so that reading set 3 through index 12 has something to replace.
    state_.Inputs.Cameras.CameraType[2] = "other";
    form.BitBtns[10 + 2]->click();
    EXPECT_EQ(state_.Inputs.Cameras.CameraType[2], "КМ-5");
    form.hide();
}

TEST_F(ScriptFormsTest, InstructionWindowShowsTheTextOrSaysItIsMissing)
{
    TCommentForm form(state_);
    // A full path, so the program folder plays no part in the name or in the message.
    state_.Script.InstructionFileName = (dir_ / "Config.txt").string();
    form.show();
    EXPECT_EQ(form.RE1->toPlainText(), QStringLiteral("File ") + QString::fromStdString((dir_ / "Config.txt").string())
            + QStringLiteral(" not found."));
    form.hide();
    std::string error;
    ASSERT_TRUE(zelcam::text::writeTextLines(dir_ / "Config.txt", { "Шаг 1", "Шаг 2" }, error));
    // The file was written while the window was hidden; the second showing must read it and drop
    // the "not found" text.
    form.show();
    EXPECT_EQ(form.RE1->toPlainText(), QStringLiteral("Шаг 1\nШаг 2"));
    EXPECT_TRUE(form.RE1->isReadOnly());
}
