// The report tables against files written here byte by byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "measure/report/report_tables.h"
#include "platform/text/textfile.h"

using namespace zelcam::measure;
namespace fs = std::filesystem;

namespace {

// Owns one temporary folder. The destructor removes it, so it also goes when a failed ASSERT
// leaves the test early.
class TempDir {
public:
    TempDir()
    {
        char name[] = "/tmp/zelcam-report-XXXXXX";
        path_ = mkdtemp(name);
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Binary reading keeps "\r\n" and the code page bytes as they are, which the byte comparisons
// depend on.
std::string readBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeBytes(const fs::path& file, const std::string& bytes)
{
    // Binary here too, so no line break is translated. The stream closes on return, and the bytes
    // are in the file before the code under test opens it.
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

// Lines come in threes, "cell 1", "1", "2", then "cell 2", "1", "2", so every whole triple defines
// mode 1 and kind 2. A count of 7 ends with the lone name "cell 3", which must not become a cell.
std::vector<std::string> numberedLines(int count)
{
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i)
        lines.push_back(i % 3 == 0 ? "cell " + std::to_string(i / 3 + 1) : std::to_string(i % 3));
    return lines;
}

// A map in place of real windows: kinds in `shown` are visible with the given text, all others
// answer as hidden.
class Panels : public ResultSource {
public:
    std::map<int, std::string> shown;
    std::optional<std::string> ResultText(int kind) const override
    {
        auto it = shown.find(kind);
        return it == shown.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
};

} // namespace

TEST(ResultPanelsTest, SeventyEightKindsInTheirWindows)
{
    const auto& panels = ResultPanels();
    // Fatal if it fails, because the cases below index up to the last entry.
    ASSERT_EQ(panels.size(), 78u);
    struct Case {
        int kind;
        std::string window, panel;
    } cases[] = { { 1, "RepForm", "DatePanel" }, { 8, "GrYForm", "XRPanel" }, { 15, "SignalForm", "RSKOPanel" },
        { 28, "SignalForm", "GSNpanel" }, { 31, "SignalForm", "NPanel" }, { 52, "NerForm", "L1Panel" },
        { 63, "ModForm", "LD9Panel" }, { 67, "DefForm", "Pole2Panel" }, { 76, "SDefForm", "Panel22" },
        { 77, "SDefForm", "ClassPanel" }, { 78, "Def1Form", "DefPanel" } };
    for (const Case& c : cases) {
        // The table is in order of kind, so kind k stands at index k - 1.
        EXPECT_EQ(panels[c.kind - 1].Kind, c.kind);
        EXPECT_EQ(panels[c.kind - 1].Window, c.window) << c.kind;
        EXPECT_EQ(panels[c.kind - 1].Panel, c.panel) << c.kind;
    }
}

// Cells are whole triples, at most 128. 7 lines make 2 cells with one line left over, and 400
// lines would make 133 but stop at 128.
TEST(ParIniTest, WholeTriplesDefineCellsForEveryInput)
{
    struct Case {
        int lines, cells;
    } cases[] = { { 0, 0 }, { 2, 0 }, { 3, 1 }, { 7, 2 }, { 400, 128 } };
    for (const Case& c : cases) {
        ReportTables tables;
        // An old name on an input that the loop below does not visit. It has to go even when the
        // lines define no cell at all.
        tables.ReportCellNames[5][0] = "old";
        DefineReportCells(numberedLines(c.lines), tables);
        // The first and the last input stand for all 16, which get the same definitions.
        for (int input : { 0, 15 }) {
            for (int k = 0; k < kReportCells; ++k) {
                const bool defined = k < c.cells;
                EXPECT_EQ(tables.ReportCellNames[input][k], defined ? "cell " + std::to_string(k + 1) : "") << c.lines;
                EXPECT_EQ(tables.ReportCellModes[input][k], defined ? 1 : 0);
                EXPECT_EQ(tables.ReportCellKinds[input][k], defined ? 2 : 0);
            }
        }
        EXPECT_EQ(tables.ReportCellNames[5][0], c.cells ? "cell 1" : "");
    }
    ReportTables tables;
    // Numbers are read leniently: "x" and "abc" become 0, and "15 " with its trailing blank is
    // still 15.
    DefineReportCells({ "Шум", "x", "15 ", "Дата", "2", "abc" }, tables);
    EXPECT_EQ(tables.ReportCellModes[3][0], 0);
    EXPECT_EQ(tables.ReportCellKinds[3][0], 15);
    EXPECT_EQ(tables.ReportCellKinds[3][1], 0);
}

// Reads a file in the Windows code page into UTF-8 names and writes it back, so both conversions
// have to be exact inverses for these letters.
TEST(ParIniTest, CyrillicFileReadsAndWritesBackByteForByte)
{
    TempDir dir;
    // "Шум" and "Дата" in the Windows Cyrillic code page.
    const std::string bytes = "\xD8\xF3\xEC\r\n1\r\n18\r\n\xC4\xE0\xF2\xE0\r\n2\r\n0\r\n";
    writeBytes(dir.path() / "Par.ini", bytes);
    ReportTables tables;
    std::string error;
    // The result is the number of cells defined, here 2 from six lines.
    ASSERT_EQ(LoadParIni(dir.path(), tables, error), 2) << error;
    EXPECT_EQ(tables.ReportCellNames[7][0], "Шум");
    EXPECT_EQ(tables.ReportCellKinds[7][0], 18);
    // The count tells how many cells to write. Without it the file could not come out at its first
    // length.
    ASSERT_TRUE(zelcam::text::writeTextLines(dir.path() / "back.ini", ParIniLines(tables, 2), error)) << error;
    EXPECT_EQ(readBytes(dir.path() / "back.ini"), bytes);

    ReportTables untouched;
    // A missing file gives 0 cells and leaves the tables alone.
    EXPECT_EQ(LoadParIni(dir.path() / "missing", untouched, error), 0);
    EXPECT_EQ(untouched.ReportCellModes[0][0], 0);
}

TEST(ResultToCellTest, CopiesOnlyShownPanelsOfKnownKinds)
{
    MeasureState state;
    // Inputs count from 1, so input 3 uses row 2 of the tables below.
    state.Inputs.CurrentInput = 3;
    auto& kinds = state.Reports.ReportCellKinds[2];
    // Kind 15 is a real panel; 0 and 79 lie just outside the range of 1 to 78.
    kinds[0] = 15;
    kinds[1] = 0;
    kinds[2] = 79;
    kinds[3] = 1;
    for (auto& v : state.Reports.ReportCellValues[2])
        v = "old";
    Panels panels;
    // Nothing is shown yet: the copy reports false and the cell keeps its old text instead of
    // being emptied.
    EXPECT_FALSE(ResultToCell(state, panels, 1)); // SignalForm hidden
    EXPECT_EQ(state.Reports.ReportCellValues[2][0], "old");
    panels.shown[15] = "0.734";
    // The source would now answer for kinds 0 and 79 too, so the refusals below must come from the
    // check of the kind itself.
    panels.shown[0] = panels.shown[79] = "never";
    EXPECT_TRUE(ResultToCell(state, panels, 1));
    EXPECT_EQ(state.Reports.ReportCellValues[2][0], "0.734");
    EXPECT_FALSE(ResultToCell(state, panels, 2));
    EXPECT_FALSE(ResultToCell(state, panels, 3));
    EXPECT_EQ(state.Reports.ReportCellValues[2][1], "old");
    EXPECT_EQ(state.Reports.ReportCellValues[2][2], "old");
    // Cells count from 1 to 128. The numbers next to both ends are refused without touching the
    // table.
    EXPECT_FALSE(ResultToCell(state, panels, 0));
    EXPECT_FALSE(ResultToCell(state, panels, 129));
    // Other inputs are left alone.
    EXPECT_EQ(state.Reports.ReportCellValues[0][0], "");
}

// Each of the 128 cells ends with a semicolon, empty ones included. The first three cells account
// for three of them and `rest` for the other 125.
TEST(ReportFileTest, TwoSavesMakeNamesAndTwoValueLinesExactly)
{
    TempDir dir;
    MeasureState state;
    state.Inputs.CurrentInput = 2;
    state.Reports.ReportCellNames[1][0] = "Шум";
    state.Reports.ReportCellNames[1][2] = "Итог";
    state.Reports.ReportCellValues[1][0] = "1.5";
    // This value holds the separator itself, which would shift the later columns if it were
    // written unchanged.
    state.Reports.ReportCellValues[1][2] = "НЕТ ( [5]=9.5<10; [7]=?>20 )";
    std::string error;
    ASSERT_TRUE(SaveReportFile(state, dir.path(), error)) << error;
    // Carriage return and line feed each become a blank, hence the two blanks between 2 and 3 in
    // the expected line.
    state.Reports.ReportCellValues[1][0] = "2\r\n3";
    ASSERT_TRUE(SaveReportFile(state, dir.path(), error)) << error;

    const std::string rest(125, ';');
    const std::string expected = "\xD8\xF3\xEC;;\xC8\xF2\xEE\xE3;" + rest + "\r\n" // names
        + "1.5;;\xCD\xC5\xD2 ( [5]=9.5<10, [7]=?>20 );" + rest + "\r\n"          // ';' inside becomes ','
        + "2  3;;\xCD\xC5\xD2 ( [5]=9.5<10, [7]=?>20 );" + rest + "\r\n";        // a line break a blank
    EXPECT_EQ(readBytes(dir.path() / "Report.txt"), expected);
    // The cell in memory keeps its text.
    EXPECT_EQ(state.Reports.ReportCellValues[1][2], "НЕТ ( [5]=9.5<10; [7]=?>20 )");

    // An existing file keeps every byte and gains one line.
    ASSERT_TRUE(SaveReportFile(state, dir.path(), error)) << error;
    // The line of names belongs to a new file, so the third save adds values alone.
    const std::string third = readBytes(dir.path() / "Report.txt");
    EXPECT_EQ(third.substr(0, expected.size()), expected);
    EXPECT_EQ(third.substr(expected.size()), "2  3;;\xCD\xC5\xD2 ( [5]=9.5<10, [7]=?>20 );" + rest + "\r\n");
}

TEST(ReportFileTest, AFolderThatCannotBeWrittenIsAnErrorAndLeavesNothing)
{
    TempDir dir;
    MeasureState state;
    std::string error;
    // The missing folder is not created for the report: the save fails and says why.
    EXPECT_FALSE(SaveReportFile(state, dir.path() / "missing", error));
    EXPECT_FALSE(error.empty());
    // A "Report.txt" that cannot be read is not overwritten.
    fs::create_directory(dir.path() / "Report.txt");
    error.clear();
    EXPECT_FALSE(SaveReportFile(state, dir.path(), error));
    EXPECT_TRUE(fs::is_directory(dir.path() / "Report.txt"));
}
