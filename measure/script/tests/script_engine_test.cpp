// Whole scripts run against a host that records what the interpreter asks
// of the program; waits are released by the test as the program's events
// would release them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "measure/script/script_engine.h"
#include "platform/picture/picture.h"

using namespace zelcam::measure;
namespace fs = std::filesystem;

namespace {

// Writes the requests it is asked to trace as text, in order, and releases no wait by itself; the
// test decides when an event arrives. Results and window visibility come from maps the test fills,
// so an unset kind has no result and an unset window is hidden.
class RecordingHost : public ScriptHost {
public:
    std::vector<std::string> trace;
    std::map<int, std::string> results;
    std::map<ScriptWindow, bool> visible;
    ScriptEngine* engine = nullptr;
    bool stopInMessage = false;

    void log(const std::string& s) { trace.push_back(s); }
    std::optional<std::string> ResultText(int kind) const override
    {
        auto it = results.find(kind);
        return it == results.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    void StartPause(int32_t ms) override { log("pause " + std::to_string(ms)); }
    void StopPause() override { log("stop pause"); }
    bool WindowVisible(ScriptWindow w) override { return visible[w]; }
    void ReportChanged() override { }
    void SettingChanged(ScriptSetting s) override { log("setting " + std::to_string(static_cast<int>(s))); }
    void ShowComment(const std::string& t) override { log("comment " + t); }
    void LoadConfig(const fs::path& f) override { log("load " + f.string()); }
    void StartZoomTimeStat() override { log("statistics"); }
    void StartSum() override { log("sum"); }
    void SetCaptureMode() override { log("capture mode"); }
    void StopKadr() override { log("freeze"); }
    void WaitSpace() override { log("focus"); }
    void ShowMessage(const std::string& t) override
    {
        log("message " + t);
        // Calls Stop from inside the message, as if the user had stopped the script while the box
        // was open.
        if (stopInMessage)
            engine->Stop();
    }
    void ShowSumStopFrame() override { log("sum stop frame"); }
    void SetSupply(int32_t mv) override { log("supply " + std::to_string(mv)); }
    void SetLight(int32_t mv) override { log("light " + std::to_string(mv)); }
    void CursorMoved() override { log("cursor"); }
    void PushBtnZ() override { log("push z"); }
    void Crest() override { log("crest"); }
    std::string CurrentDateTime() override { return "01.02.2026 10:11:12"; }
    void ShowError(const std::string& t) override { log("error " + t); }
};

// Splits a script at its newlines. A newline at the end adds no further line, but an empty line at
// the start or in the middle is kept and counts in the line numbers.
std::vector<std::string> lines(const std::string& script)
{
    std::vector<std::string> out;
    std::istringstream in(script);
    std::string l;
    while (std::getline(in, l))
        out.push_back(l);
    return out;
}

class ScriptEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/zelcam-script-XXXXXX";
        dir_ = mkdtemp(name);
        state_.App.ProgramDir = dir_.string();
        // The engine was built with the host; this is the way back, used by stopInMessage.
        host_.engine = &engine_;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Ticks until the script ends or waits; the number of ticks.
    int runUntilIdle(int maxTicks = 100)
    {
        int ticks = 0;
        // Ends when the script is over, when it waits for an event the test must release, or after
        // maxTicks, so that a looping script cannot hang the test.
        while (engine_.Running() && engine_.Waiting() == ScriptWait::None && ticks < maxTicks) {
            engine_.Tick();
            ++ticks;
        }
        return ticks;
    }
    // Cells count from 1, as in scripts, but inputs from 0: cell(2, 1) is cell 2 of input 2.
    const std::string& cell(int n, int input = 0) { return state_.Reports.ReportCellValues[input][n - 1]; }

    fs::path dir_;
    MeasureState state_;
    RecordingHost host_;
    ScriptEngine engine_ { state_, host_ };
};

} // namespace

TEST_F(ScriptEngineTest, AtOnceLinesRunInOneTickAndTheScriptEnds)
{
    // CurrentInput counts from 1 and the tables from 0, so input 2 is index 1 in all that follows.
    state_.Inputs.CurrentInput = 2;
    state_.Inputs.Cameras.CameraNumber[1] = "  A-17 ";
    state_.Inputs.Cameras.Lens[1] = "F2";
    // Cell 3 of this input is set to show kind 15, so ResultToCell 3 must ask the host for that
    // kind and store its "0.25".
    state_.Reports.ReportCellKinds[1][2] = 15;
    host_.results[15] = "0.25";
    ASSERT_TRUE(engine_.Start(lines("ClearReport 0\n"
                                    "TextToCell 1 two words\n"
                                    "CameraNumberToCell 2 x\n"
                                    "ResultToCell 3 x\n"
                                    "LensToCell 4 x\n"
                                    "SetCounter 7 x\n"
                                    "CounterPlus 5 x\n"
                                    "CounterMinus 2 x\n")));
    // Refused with false, and the script already started goes on untouched.
    EXPECT_FALSE(engine_.Start(lines("Crest 0"))); // one at a time
    engine_.Tick();
    EXPECT_EQ(cell(1, 1), "two words");
    // The spaces around the stored number are gone.
    EXPECT_EQ(cell(2, 1), "A-17");
    EXPECT_EQ(cell(3, 1), "0.25");
    EXPECT_EQ(cell(4, 1), "F2");
    // 7 + 5 - 2.
    EXPECT_EQ(state_.Script.Counter, 10);
    // The step after the last line, at once too, ends the script.
    EXPECT_FALSE(engine_.Running());
    EXPECT_FALSE(state_.Script.ScriptLines.has_value());
    host_.trace.clear();
    engine_.Stop(); // nothing runs: nothing happens
    EXPECT_TRUE(host_.trace.empty());
}

TEST_F(ScriptEngineTest, NextTickCommandsAndCommentLinesEndTheTick)
{
    ASSERT_TRUE(engine_.Start(lines("InputSelect 3 x\n; a comment\nInputSelect 17 x\nTextToCell 1 a\n")));
    // InputSelect and a comment line each end the tick, so every Tick below moves one line.
    // LineIndex counts from 0 and names the line to run next.
    engine_.Tick();
    EXPECT_EQ(state_.Inputs.CurrentInput, 3);
    EXPECT_EQ(state_.Script.LineIndex, 1);
    engine_.Tick(); // the comment
    EXPECT_EQ(state_.Script.LineIndex, 2);
    engine_.Tick();
    EXPECT_EQ(state_.Inputs.CurrentInput, 3); // 17 is no input
    engine_.Tick();
    // The text lands with input 3, index 2, because the refused 17 left the selection alone.
    EXPECT_EQ(cell(1, 2), "a");
}

TEST_F(ScriptEngineTest, EachWaitIsReleasedOnlyByItsOwnEvent)
{
    // Each case gives a line, the wait it must enter and the request that must come last. Beep
    // pauses for its second number, and LoadConfig turns the backslash into a folder below the
    // program folder.
    struct Case {
        std::string line;
        ScriptWait wait;
        std::string asked;
    } cases[] = {
        { "Sleep 100 ms", ScriptWait::Pause, "pause 100" },
        { "Beep 1 250", ScriptWait::Pause, "pause 250" },
        { "LoadConfig sub\\Config.pdt", ScriptWait::Config, "load " + (dir_ / "sub/Config.pdt").string() },
        { "StartZoomTimeStat 40 x", ScriptWait::Statistics, "statistics" },
        { "StartSum 8 x", ScriptWait::Sum, "sum" },
        { "SetCaptureMode 0", ScriptWait::CaptureMode, "capture mode" },
        { "StopKadr 0", ScriptWait::Freeze, "freeze" },
        { "WaitSpace 0", ScriptWait::Space, "focus" },
    };
    const ScriptWait all[] = { ScriptWait::Pause, ScriptWait::Config, ScriptWait::Statistics, ScriptWait::Sum,
        ScriptWait::CaptureMode, ScriptWait::Freeze, ScriptWait::Space, ScriptWait::Message };
    for (const Case& c : cases) {
        host_.trace.clear();
        ASSERT_TRUE(engine_.Start(lines(c.line + "\nTextToCell 9 after\n")));
        // The case before has left "after" in this cell, which would hide a script that never gets
        // there.
        state_.Reports.ReportCellValues[0][8].clear();
        engine_.Tick();
        EXPECT_EQ(engine_.Waiting(), c.wait) << c.line;
        EXPECT_EQ(host_.trace.back(), c.asked);
        // Every other event is sent first, then a few ticks; the script must not move until its
        // own event comes.
        for (ScriptWait other : all) {
            if (other != c.wait)
                engine_.Release(other);
        }
        for (int i = 0; i < 3; ++i)
            engine_.Tick();
        EXPECT_EQ(cell(9), "") << c.line << ": went on before its event";
        engine_.Release(c.wait);
        runUntilIdle();
        EXPECT_EQ(cell(9), "after") << c.line;
        EXPECT_FALSE(engine_.Running());
    }
    // Left by the cases above: 40 from StartZoomTimeStat and 8 from StartSum.
    EXPECT_EQ(state_.Measurement.Signal.SampleSize, 40);
    EXPECT_TRUE(state_.Measurement.Signal.OneShot);
    EXPECT_EQ(state_.Accumulation.SumLimit, 8);
}

TEST_F(ScriptEngineTest, ALateEventOfAnEarlierWaitDoesNotReleaseTheNextOne)
{
    // Space during a pause, then the pause's timer, then a freeze: only the
    // freeze lets the script go on past StopKadr.
    ASSERT_TRUE(engine_.Start(lines("Sleep 100 ms\nStopKadr 0\nTextToCell 1 frozen\n")));
    engine_.Tick();
    // The space key comes during a pause. It must neither end the pause nor be kept for a later
    // wait.
    engine_.SpaceKey();
    engine_.Tick();
    EXPECT_EQ(engine_.Waiting(), ScriptWait::Pause);
    engine_.Release(ScriptWait::Pause);
    engine_.Tick();
    EXPECT_EQ(engine_.Waiting(), ScriptWait::Freeze);
    // The timer's event comes once more, now during the freeze, and must be ignored like the key
    // after it.
    engine_.Release(ScriptWait::Pause);
    engine_.SpaceKey();
    engine_.Tick();
    EXPECT_EQ(cell(1), "");
    engine_.Release(ScriptWait::Freeze);
    runUntilIdle();
    EXPECT_EQ(cell(1), "frozen");
}

TEST_F(ScriptEngineTest, ScriptsThatWouldHangGoOn)
{
    // A pause of no time, and one whose number landed in the text field.
    ASSERT_TRUE(engine_.Start(lines("Sleep 0 ms\nSleep 500\nBeep 1 -5\nTextToCell 1 done\n")));
    // If one of the three pauses did wait, the run would stop there and the cell would stay empty.
    // "Sleep 500" has no word after its number, so the number counts as 0.
    runUntilIdle();
    EXPECT_EQ(cell(1), "done");

    // An endless loop of lines that need no wait: each tick returns after
    // a bounded number of steps, and Stop ends it.
    ASSERT_TRUE(engine_.Start(lines("CounterPlus 1 x\nGoTo 1 x\n")));
    // Set after Start, so the count begins at 0 whatever the counter held before.
    state_.Script.Counter = 0;
    engine_.Tick();
    // One pass of the loop takes two steps, CounterPlus and GoTo, so a full tick adds half of
    // kStepsPerTick. The next tick goes on from there.
    EXPECT_EQ(state_.Script.Counter, ScriptEngine::kStepsPerTick / 2);
    engine_.Tick();
    EXPECT_EQ(state_.Script.Counter, ScriptEngine::kStepsPerTick);
    engine_.Stop();
    EXPECT_FALSE(engine_.Running());
    EXPECT_TRUE(state_.Script.Continue);
}

TEST_F(ScriptEngineTest, AFailingLineStopsTheScriptWithItsLineAndTheNextStartWorks)
{
    struct Case {
        std::string script, message;
    } cases[] = {
        { "TextToCell 1 a\nSetMinimumLevel 5 abc\nTextToCell 2 b\n", "Script line 2: \"abc\" is not a number" },
        { "SetMaximumLevel 5 1E99999\n", "Script line 1: \"1E99999\" is not a number" },
        { "TextToCell 129 x\n", "Script line 1: cell 129 is not one of the report's cells 1 to 128" },
        { "\nCompareOnePar 5 200\n", "Script line 2: cell 200 is not one of the report's cells 1 to 128" },
        { "Miss 17 2\n", "Script line 1: input 17 is not one of the inputs 1 to 16" },
        { "LoadConfig C:\\Bench\\a.pdt\n",
            "Script line 1: \"C:\\Bench\\a.pdt\" names a drive; give a file in the program folder or a full path" },
        { "TextToCell 5 9,5\nSetMinimumLevel 5 1\nCompare 6 x\n", "Script line 3: \"9,5\" is not a number" },
    };
    for (const Case& c : cases) {
        host_.trace.clear();
        ASSERT_TRUE(engine_.Start(lines(c.script))) << c.script;
        runUntilIdle();
        EXPECT_FALSE(engine_.Running());
        ASSERT_FALSE(host_.trace.empty());
        EXPECT_EQ(host_.trace.back(), "error " + c.message);
        // In the first case the line after the failing one would have filled this cell.
        EXPECT_EQ(cell(2), "");
        // Levels outlive a script, so one set by a case would still be checked by the Compare of a
        // later one.
        state_.Script.Levels = ScriptLevels {};
    }
    ASSERT_TRUE(engine_.Start(lines("TextToCell 3 again\n")));
    runUntilIdle();
    EXPECT_EQ(cell(3), "again");
}

TEST_F(ScriptEngineTest, JumpsGoToPhysicalLinesClampedToTheScript)
{
    struct Case {
        std::string jump;
        int line;
    } cases[] = { { "GoTo 3 x", 3 }, { "GoTo 0 x", 1 }, { "GoTo -5 x", 1 }, { "GoTo 999 x", 5 },
        { "IfGoTo 4 3", 3 }, { "IfGoTo 4 abc", 1 }, { "IfGoTo 5 3", 3 } };
    for (const Case& c : cases) {
        ASSERT_TRUE(engine_.Start(lines("; one\n" + c.jump + "\n; three\n; four\n; five\n")));
        // The value the IfGoTo cases are checked against.
        state_.Script.Counter = 4;
        // Steps over the first comment, which would use up a tick of its own.
        state_.Script.LineIndex = 1;
        engine_.Tick(); // the jump, and at once the comment line it leads to
        EXPECT_EQ(state_.Script.LineIndex, c.line) << c.jump;
        // Needed before the next case, since Start refuses while a script runs.
        engine_.Stop();
    }
}

TEST_F(ScriptEngineTest, MissSkipsLinesOfAnEmptyCameraPosition)
{
    const std::string script = "Miss 4 2\nTextToCell 1 a\nTextToCell 2 b\nTextToCell 3 c\n";
    ASSERT_TRUE(engine_.Start(lines(script)));
    // Position 4 has no camera data, so Miss 4 2 passes over two lines and only the third text is
    // written.
    runUntilIdle();
    EXPECT_EQ(cell(1), "");
    EXPECT_EQ(cell(2), "");
    EXPECT_EQ(cell(3), "c");

    // Emptied, so a text from the first run cannot pass for one from the second.
    state_.Reports = ReportTables {};
    // Index 3 is position 4. One filled field is enough for the position to count as occupied, and
    // nothing is skipped.
    state_.Inputs.Cameras.CardType[3] = "K";
    ASSERT_TRUE(engine_.Start(lines(script)));
    runUntilIdle();
    EXPECT_EQ(cell(1), "a");

    // By counter; a count past the end stops at the end; 0 skips nothing.
    state_.Reports = ReportTables {};
    // The counter asks for 5 lines but only one follows, so the skip ends at the end of the script
    // and the run finishes.
    ASSERT_TRUE(engine_.Start(lines("SetCounter 5 x\nMissByCounter 9\nTextToCell 1 a\n")));
    runUntilIdle();
    EXPECT_EQ(cell(1), "");
    EXPECT_FALSE(engine_.Running());
    ASSERT_TRUE(engine_.Start(lines("Miss 5 0\nTextToCell 1 a\n")));
    runUntilIdle();
    EXPECT_EQ(cell(1), "a");
}

TEST_F(ScriptEngineTest, CompareWritesTheVerdictAndMarksFailedCells)
{
    ASSERT_TRUE(engine_.Start(lines("ClearReport 0\nClearAllLevels 0\nSetMinimumLevel 5 10\nTextToCell 5 9.5\n"
                                    "Compare 20 x\n")));
    runUntilIdle();
    // The verdict lists each failed cell with its value and the limit it broke: 9.5 is below the
    // minimum of 10.
    EXPECT_EQ(cell(20), "НЕТ ( [5]=9.5<10 )");
    // Index 4 is cell 5, the cell that failed, and not cell 20, which holds the verdict.
    EXPECT_EQ(state_.Reports.ReportCellColors[0][4], kFailedCellColor);
    EXPECT_FALSE(state_.Script.Levels.InputPassed[0]);

    // Equality passes; after ClearReport the input passes again.
    ASSERT_TRUE(engine_.Start(lines("ClearReport 0\nTextToCell 5 10\nCompare 20 x\n")));
    runUntilIdle();
    EXPECT_EQ(cell(20), "ДА");
    EXPECT_EQ(state_.Reports.ReportCellColors[0][4], 0);

    // Empty cells, two failures, levels in the general form; the verdict
    // stays "НЕТ" for a later check of the same input.
    ASSERT_TRUE(engine_.Start(lines("SetMaximumLevel 7 20\nSetMaximumLevel 5 2.5\nCompare 20 x\n"
                                    "ClearAllLevels 0\nCompare 21 x\n")));
    runUntilIdle();
    // Cell 5 still holds 10 and is over its new maximum of 2.5. Cell 7 was never filled; it is
    // shown as "?" and counts as failed.
    EXPECT_EQ(cell(20), "НЕТ ( [5]=10>2.5; [7]=?>20 )");
    // With the levels cleared no cell fails, so the list is empty, but the failure noted by the
    // check before still decides the verdict.
    EXPECT_EQ(cell(21), "НЕТ (  )");

    // CompareOnePar starts its input afresh and checks one cell.
    ASSERT_TRUE(engine_.Start(lines("SetMinimumLevel 5 1\nCompareOnePar 5 22\nSetMinimumLevel 6 1\nCompareOnePar 6 23\n"
                                    "CompareOnePar 5 0\n")));
    runUntilIdle();
    // Cell 5 holds 10 against a minimum of 1, so it passes although the Compare before had failed
    // this input.
    EXPECT_EQ(cell(22), "ДА");
    EXPECT_EQ(cell(23), "НЕТ ( [6]=?<1 )");
    // The last CompareOnePar names cell 0, which stands for no cell, so its outcome shows only in
    // this flag.
    EXPECT_TRUE(state_.Script.Levels.InputPassed[0]); // the last check, of cell 5, passed

    // BeepNoCompare pauses only when the input failed.
    host_.trace.clear();
    ASSERT_TRUE(engine_.Start(lines("BeepNoCompare 1 300\nCompareOnePar 6 0\nBeepNoCompare 1 300\n")));
    runUntilIdle();
    // "stop pause" comes from Start. The first BeepNoCompare finds the input passed and asks for
    // nothing; the second follows the failed check of the empty cell 6 and pauses.
    EXPECT_EQ(host_.trace, (std::vector<std::string> { "stop pause", "pause 300" }));
}

TEST_F(ScriptEngineTest, ProgramCommandsReachTheHost)
{
    // The windows and the mode are set so that Comment, PushBtnZ and Crest are carried out; the
    // second half of the test takes both away.
    host_.visible[ScriptWindow::SdForm] = true;
    host_.visible[ScriptWindow::ModForm] = true;
    state_.Frame.WorkMode = 1;
    ASSERT_TRUE(engine_.Start(lines("Comment 0 Камера 3\nSetSupply 15000 mv\nSetLight 8103 mv\nPushBtnZ 0\nCrest 0\n"
                                    "StopKadrSum 0\nSetLevel3 30 x\nSetPar31 0 x\nSetPar32 -4 x\nSoundON 1 x\n"
                                    "Message 0 Вставьте камеру\nTextToCell 1 end\n")));
    runUntilIdle();
    runUntilIdle();
    // The settings are logged as the numbers of their ScriptSetting values, here for SetLevel3,
    // SetPar31 and SetPar32. SoundON asks the host for nothing.
    EXPECT_EQ(host_.trace,
        (std::vector<std::string> { "stop pause", "comment Камера 3", "supply 15000", "light 8103", "push z", "crest",
            "sum stop frame", "setting 2", "setting 3", "setting 4", "message Вставьте камеру" }));
    EXPECT_EQ(cell(1), "end");
    EXPECT_EQ(state_.Measurement.Defect3.Threshold, 30);
    EXPECT_EQ(state_.Accumulation.FormulaK1, 1.0L); // a divisor of 0 is taken as 1
    // Small whole numbers are exact in a long double, so they can be compared with ==.
    EXPECT_EQ(state_.Accumulation.FormulaK2, -4.0L);

    // Windows that are hidden, and capture mode, leave these out.
    host_.visible.clear();
    state_.Frame.WorkMode = 2;
    host_.trace.clear();
    ASSERT_TRUE(engine_.Start(lines("Comment 0 x\nPushBtnZ 0\nCrest 0\nSaveRTF 0 a\n")));
    runUntilIdle();
    runUntilIdle();
    // Only the "stop pause" of Start is left: none of the four lines reached the host.
    EXPECT_EQ(host_.trace, (std::vector<std::string> { "stop pause" }));
}

TEST_F(ScriptEngineTest, StopWhileAMessageIsOpenEndsTheRunSafely)
{
    host_.stopInMessage = true;
    // Stop comes while Tick is still inside the host's ShowMessage, so on its return the engine
    // must not go on with a script that is already gone.
    ASSERT_TRUE(engine_.Start(lines("Message stop me\nTextToCell 1 never\n")));
    runUntilIdle();
    EXPECT_FALSE(engine_.Running());
    // The stopped run must leave no Message wait behind either.
    EXPECT_EQ(engine_.Waiting(), ScriptWait::None);
    // Further ticks, such as the program timer would give, must not bring the script back.
    for (int i = 0; i < 3; ++i)
        engine_.Tick();
    EXPECT_EQ(cell(1), "");
}

TEST_F(ScriptEngineTest, CursorIsClampedToThePictureOfTheMode)
{
    // Mode 1 limits the point to the still picture: 500 becomes 99 and -3 becomes 0. Mode 2 takes
    // 640 x 480 from the frame header, so 700, 900 becomes 639, 479, and "abc" counts as 0. In
    // mode 0 the numbers are kept as written.
    struct Case {
        int mode;
        std::string line;
        int x, y;
    } cases[] = {
        { 1, "SetCursor 500 -3", 99, 0 }, // the 100 x 100 still picture
        { 2, "SetCursor 700 900", 639, 479 },
        { 2, "SetCursor 5 abc", 5, 0 },
        { 0, "SetCursor 700 -900", 700, -900 },
    };
    state_.Frame.Header.biWidth = 640;
    // A negative height marks a bitmap stored from the top row down; the limit must come from its
    // size without the sign.
    state_.Frame.Header.biHeight = -480;
    for (const Case& c : cases) {
        state_.Frame.WorkMode = c.mode;
        ASSERT_TRUE(engine_.Start(lines(c.line)));
        runUntilIdle();
        EXPECT_EQ(state_.Cursor.CursorX, c.x) << c.line;
        EXPECT_EQ(state_.Cursor.CursorY, c.y) << c.line;
    }
}

TEST_F(ScriptEngineTest, StillPicturesAreSavedUnderTheCounterWithoutChangingDirectory)
{
    // The current directory belongs to the whole process, so saving into a folder must not change
    // it.
    const fs::path before = fs::current_path();
    Picture& still = state_.Frame.StillBitmap;
    still.resize(4, 2);
    still.Pixels[0] = 30, still.Pixels[1] = 20, still.Pixels[2] = 10; // b, g, r of the top-left point
    // The weights are for red, green and blue in that order, which the grey value checked below
    // depends on.
    state_.Weights = { 3, 2, 1 };
    ASSERT_TRUE(engine_.Start(lines("SetCounter 12 x\nSaveStopKadr 0 shots\\day1\nSetCounter 13 x\nSaveStopKadr 0\n")));
    state_.Windows.AdjSave.ColorCB = true;
    runUntilIdle();
    runUntilIdle();
    runUntilIdle();
    EXPECT_EQ(fs::current_path(), before);
    zelcam::picture::Picture saved;
    std::string error;
    // The counter, 12, gives the file name, and the backslash in the script becomes a folder
    // inside a folder, created when needed.
    ASSERT_TRUE(zelcam::picture::readPicture(dir_ / "shots/day1/12.bmp", saved, error)) << error;
    // (30 + 40 + 30) / 6 is 16 in whole numbers.
    EXPECT_EQ(saved.bgr[0], (10 * 3 + 20 * 2 + 30) / 6);
    // "0" is a folder too.
    ASSERT_TRUE(fs::exists(dir_ / "0" / "13.bmp"));

    state_.Windows.AdjSave.UseJPEGCB = true;
    // The counter still holds 13 from the script before, so only the folder and the extension
    // differ.
    ASSERT_TRUE(engine_.Start(lines("SaveStopKadr 0 shots\n")));
    runUntilIdle();
    EXPECT_TRUE(zelcam::picture::readPicture(dir_ / "shots/13.jpg", saved, error)) << error;
}

TEST_F(ScriptEngineTest, RtfReportsStayInTheirFolder)
{
    host_.visible[ScriptWindow::Def1Form] = true;
    state_.Frame.WorkMode = 1;
    state_.Inputs.CurrentInput = 2;
    state_.Inputs.Cameras.CameraType[1] = " ../../etc ";
    state_.Inputs.Cameras.CameraNumber[1] = "7/8";
    // Type, number and the script's text are joined with underscores. Outer spaces are dropped and
    // each slash becomes an underscore, so "7/8" gives "7_8" and the result stays one file name
    // inside the RTF folder.
    EXPECT_EQ(engine_.RtfFileName("../x"), dir_ / "RTF" / ".._.._etc_7_8_.._x.rtf");
    state_.Inputs.Cameras.CameraType[1] = "KM-5";
    state_.Inputs.Cameras.CameraNumber[1] = "17";
    ASSERT_TRUE(engine_.Start(lines("SaveRTF 0 Ночь\n")));
    runUntilIdle();
    ASSERT_TRUE(fs::exists(dir_ / "RTF" / "KM-5_17_Ночь.rtf"));
    std::ifstream in(dir_ / "RTF" / "KM-5_17_Ночь.rtf", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    // Inside the file the name is in the Cyrillic code page, one byte a letter, while on disk it
    // is UTF-8. The date is the fixed one from the host.
    EXPECT_NE(s.str().find("FileName: KM-5_17_\xCD\xEE\xF7\xFC.rtf;Date, time: 01.02.2026 10:11:12"), std::string::npos);
}

TEST_F(ScriptEngineTest, FilesOfScriptsAreFoundInTheProgramFolderWhateverTheirCase)
{
    fs::create_directories(dir_ / "Sums");
    std::ofstream(dir_ / "Sums" / "Dark.sum") << "x";
    // The backslash and the different case both have to be resolved to the file that exists.
    EXPECT_EQ(engine_.ScriptPath("Sums\\dark.SUM"), dir_ / "Sums" / "Dark.sum");
    // No such file exists in any case, so the name is kept as written, ready for a file to be
    // created.
    EXPECT_EQ(engine_.ScriptPath("new.sum"), dir_ / "new.sum");
    // A full path is returned unchanged, without the program folder.
    EXPECT_EQ(engine_.ScriptPath("/abs/x.sum"), fs::path("/abs/x.sum"));

    // Report and sum files land there too.
    state_.Reports.ReportCellNames[0][0] = "N";
    // The fourth line reads back the file the third has just written, with folder and file name in
    // another case. The fifth opens Dark.sum, which holds a single letter.
    ASSERT_TRUE(engine_.Start(lines("TextToCell 1 v\nSaveReport 0\nSaveSumToFile 0 Sums\\Light.sum\n"
                                    "LoadSumFromFile 0 sums\\LIGHT.sum\nLoadSumFromFile 0 Sums\\Dark.sum\n")));
    runUntilIdle();
    EXPECT_TRUE(fs::exists(dir_ / "Report.txt"));
    EXPECT_TRUE(fs::exists(dir_ / "Sums" / "Light.sum"));
    // The damaged sum file stops the script on its line.
    EXPECT_NE(host_.trace.back().find("error Script line 5: "), std::string::npos) << host_.trace.back();
}
