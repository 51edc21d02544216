// Script lines as the parser reads them, and the problems it points out.
#include <gtest/gtest.h>

#include "measure/script/script_parser.h"

using namespace zelcam::measure;

// Each row pairs an input line with the code, number and text expected from ParseScriptText. The
// last field on a line counts as text, so "Sleep 500" gives number 0 and text "500", while "Sleep
// 500 ms" gives 500 and "ms".
TEST(ScriptParserTest, LinesGiveCodeNumberAndText)
{
    struct Case {
        std::string line;
        int32_t code, number;
        std::string text;
    } cases[] = {
        { "TextToCell 12 two words", TextToCellCmd, 12, "two words" },
        { "Sleep 500", SleepCmd, 0, "500" },
        { "Sleep 500 ms", SleepCmd, 500, "ms" },
        { "ClearReport", ScriptNone, 0, "" },
        { "ClearReport 0", ClearReportCmd, 0, "0" },
        { "crest 0", CrestCmd, 0, "0" },
        { "  GOTO   3   x ; back to the start", GoToCmd, 3, "x" },
        { "Sleep\t500 x", ScriptNone, 0, "x" }, // only the blank separates
        { "; Sleep 500 x", ScriptNone, 0, "" },
        { "", ScriptNone, 0, "" },
        { "TextToCell abc def", TextToCellCmd, 0, "def" },
        { "SetCounter 99999999999 x", SetCounterCmd, 0, "x" },
        { "Message Вставьте камеру   2", MessageCmd, 0, "камеру   2" },
        { "Sleepy 5 x", ScriptNone, 5, "x" },
    };
    // All rows share these assertions, so the streamed line is what tells which row failed.
    for (const Case& c : cases) {
        const ScriptLine l = ParseScriptText(c.line);
        EXPECT_EQ(l.Code, c.code) << c.line;
        EXPECT_EQ(l.Number, c.number) << c.line;
        EXPECT_EQ(l.Text, c.text) << c.line;
    }
    // Cut at 255 characters, Cyrillic ones counted as one each.
    const ScriptLine l = ParseScriptText("Comment 1 " + std::string(300, 'x'));
    // The prefix "Comment 1 " takes 10 of the 255 characters, which leaves 245.
    EXPECT_EQ(l.Text, std::string(245, 'x'));
    std::string cyrillic;
    for (int i = 0; i < 300; ++i)
        cyrillic += "ж";
    // The size is in bytes, and each of the 245 Cyrillic letters takes two in UTF-8.
    EXPECT_EQ(ParseScriptText("Comment 1 " + cyrillic).Text.size(), 245u * 2);
    EXPECT_EQ(ScriptKeyword(CrestCmd), "Crest");
    // A code without a keyword gives an empty string.
    EXPECT_EQ(ScriptKeyword(53), "");
}

TEST(ScriptParserTest, CheckPointsOutLinesThatDoNothingOrLoseTheirNumber)
{
    const std::vector<std::string> script = {
        "; a comment",
        "Slep 500 x",
        "Sleep 500",
        "Crest",
        "Sleep 500 x",
        "Comment hello",
        "",
        "GoTo 2",
    };
    const auto problems = CheckScript(script);
    // The fatal assertion ends the test here on a wrong count, before the indexing below could run
    // past the vector.
    ASSERT_EQ(problems.size(), 4u);
    EXPECT_EQ(problems[0].Line, 2);
    EXPECT_EQ(problems[0].Text, "unknown command \"Slep\": the line does nothing");
    EXPECT_EQ(problems[1].Line, 3);
    EXPECT_EQ(problems[1].Text, "Sleep 500: the number needs a further word after it, or it counts as 0");
    EXPECT_EQ(problems[2].Line, 4);
    EXPECT_EQ(problems[2].Text, "Crest needs a further field on its line: it does nothing as it stands");
    EXPECT_EQ(problems[3].Line, 8);
}
