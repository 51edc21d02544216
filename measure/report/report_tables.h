#pragma once
// The reports of the sixteen inputs: up to 128 cells each, defined once for
// all inputs by "Par.ini" in the program folder (three lines a cell: name,
// entry mode, result kind), filled from the measurement windows' result
// panels, by hand or by a script, and appended one line a save to
// "Report.txt" in the program folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "measure/core/state.h"

namespace zelcam::measure {

inline constexpr int kResultKinds = 78;
inline constexpr int32_t kCellMeasured = 1; // filled from its result panel when selected
inline constexpr int32_t kCellTyped = 2;    // typed by hand
inline constexpr int32_t kFailedCellColor = 255; // red

// Where a result kind is shown: the window and its result panel.
struct ResultPanel {
    int Kind;
    const char* Window;
    const char* Panel;
};
// Kinds 1..78 in order.
const std::vector<ResultPanel>& ResultPanels();

// The measured results as the windows show them.
class ResultSource {
public:
    virtual ~ResultSource() = default;
    // The caption of the kind's panel while its window is shown; none when
    // the window is hidden or the kind names no panel.
    virtual std::optional<std::string> ResultText(int kind) const = 0;
};

// The cells that "Par.ini"'s lines define, for every input: whole triples
// only, at most 128; a mode or kind that is no integer reads as 0. Every
// cell's name, mode and kind is set (undefined cells empty and 0).
void DefineReportCells(const std::vector<std::string>& lines, ReportTables& tables);
// The lines of "Par.ini" that define the cells of input 1, as read.
std::vector<std::string> ParIniLines(const ReportTables& tables, int definedCells);

// Reads "Par.ini" from the folder; a missing file defines nothing and is no
// error. Returns the number of cells defined, or -1 with an error.
int LoadParIni(const std::filesystem::path& folder, ReportTables& tables, std::string& error);

// Copies the result named by the cell's kind into the cell of CurrentInput
// (cell 1..128); false when there was nothing to copy.
bool ResultToCell(MeasureState& state, const ResultSource& results, int cell);

// One line of "Report.txt": each text followed by ';'. A ';' inside a text
// is written as ',' and a line break as a blank, so the columns stay put.
std::string ReportLine(const std::array<std::string, kReportCells>& texts);

// Appends the values of CurrentInput to "Report.txt" in the folder, first
// with the names line when the file is new (or empty). The file is replaced
// whole, so a failed write leaves it as it was. False with an error.
bool SaveReportFile(const MeasureState& state, const std::filesystem::path& folder, std::string& error);

} // namespace zelcam::measure
