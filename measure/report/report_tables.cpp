/*
 * Keeps the cell definitions and values of the reports and moves them between "Par.ini", the
 * result panels and "Report.txt". LoadParIni defines the cells, ResultToCell then fills one by its
 * kind, and SaveReportFile writes the values as a row. Definitions are the same for every input,
 * while values belong to the input chosen by CurrentInput.
 */
#include "measure/report/report_tables.h"

#include <algorithm>
#include <system_error>

#include "platform/text/numbers.h"
#include "platform/text/textfile.h"

namespace zelcam::measure {

const std::vector<ResultPanel>& ResultPanels()
{
    // Built once, on the first call. A kind is nothing but a panel's place in this list, and
    // "Par.ini" stores kinds as numbers, so inserting or reordering entries changes what existing
    // files mean; new panels belong at the end, with kResultKinds raised.
    static const std::vector<ResultPanel> panels = [] {
        struct Group {
            const char* window;
            std::vector<const char*> panels;
        };
        const Group groups[] = {
            { "RepForm", { "DatePanel", "TimePanel" } },
            { "GrForm", { "XRPanel", "XPanel", "DXPanel", "YRPanel", "YPanel" } },
            { "GrYForm", { "XRPanel", "XPanel", "DXPanel", "YRPanel", "YPanel" } },
            { "ZoomForm", { "CXPanel", "CYPanel" } },
            { "SignalForm", { "RSKOPanel", "GSKOPanel", "BSKOPanel", "YSKOPanel" } },
            { "SignalForm", { "RSRPanel", "GSRPanel", "BSRPanel", "YSRPanel" } },
            { "SignalForm", { "RPanel", "GPanel", "BPanel", "YPanel" } },
            { "SignalForm", { "RSNPanel", "GSNpanel", "BSNPanel", "YSNPanel" } },
            { "SignalForm", { "NPanel" } },
            { "SignalForm", { "RSKOPolePanel", "GSKOPolePanel", "BSKOPolePanel", "YSKOPolePanel" } },
            { "SignalForm", { "RSRPolePanel", "GSRPolePanel", "BSRPolePanel", "YSRPolePanel" } },
            { "SignalForm", { "RMaxMinPolePanel", "GMaxMinPolePanel", "BMaxMinPolePanel", "YMaxMinPolePanel" } },
            { "SignalForm", { "RNerPolePanel", "GNerPolePanel", "BNerPolePanel", "YNerPolePanel" } },
            { "SignalForm", { "RSNPolePanel", "GSNPolePanel", "BSNPolePanel", "YSNPolePanel" } },
            { "NerForm", { "L1Panel", "L2Panel", "L3Panel" } },
            { "ModForm",
                { "LD1Panel", "LD2Panel", "LD3Panel", "LD4Panel", "LD5Panel", "LD6Panel", "LD7Panel", "LD8Panel",
                    "LD9Panel" } },
            { "DefForm", { "Zone12Panel", "Zone2Panel", "Pole12Panel", "Pole2Panel" } },
            { "SDefForm",
                { "Panel00", "Panel01", "Panel02", "Panel10", "Panel11", "Panel12", "Panel20", "Panel21", "Panel22",
                    "ClassPanel" } },
            { "Def1Form", { "DefPanel" } },
        };
        std::vector<ResultPanel> list;
        for (const Group& g : groups) {
            // The size before the push gives the number: RepForm's two panels are 1 and 2, GrForm
            // takes 3 to 7, GrYForm 8 to 12, so ZoomForm's CXPanel is 13. The last, DefPanel, is
            // 78.
            for (const char* panel : g.panels)
                list.push_back({ static_cast<int>(list.size()) + 1, g.window, panel });
        }
        return list;
    }();
    return panels;
}

void DefineReportCells(const std::vector<std::string>& lines, ReportTables& tables)
{
    // Division drops an unfinished triple: 8 lines define 2 cells and the last 2 lines are
    // ignored. 400 lines would give 133, cut to 128.
    const int defined = lines.size() < 3 ? 0 : static_cast<int>(std::min<size_t>(lines.size() / 3, kReportCells));
    for (int input = 0; input < kInputs; ++input) {
        for (int k = 0; k < kReportCells; ++k) {
            // Cells past the defined ones are reset too, so a shorter file leaves no names from an
            // earlier one. Values and colours are not touched.
            const bool on = k < defined;
            tables.ReportCellNames[input][k] = on ? lines[3 * k] : std::string();
            tables.ReportCellModes[input][k] = on ? text::strToIntDef(lines[3 * k + 1], 0) : 0;
            tables.ReportCellKinds[input][k] = on ? text::strToIntDef(lines[3 * k + 2], 0) : 0;
        }
    }
}

// Input 1 stands for all, since DefineReportCells gives every input the same cells. A mode or kind
// that was no integer comes out as 0, not as its original text.
std::vector<std::string> ParIniLines(const ReportTables& tables, int definedCells)
{
    std::vector<std::string> lines;
    for (int k = 0; k < std::clamp(definedCells, 0, kReportCells); ++k) {
        lines.push_back(tables.ReportCellNames[0][k]);
        lines.push_back(std::to_string(tables.ReportCellModes[0][k]));
        lines.push_back(std::to_string(tables.ReportCellKinds[0][k]));
    }
    return lines;
}

// A missing file leaves the tables as they are, while an empty one clears the definitions; both
// return 0.
int LoadParIni(const std::filesystem::path& folder, ReportTables& tables, std::string& error)
{
    const std::filesystem::path file = folder / "Par.ini";
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        return 0;
    std::vector<std::string> lines;
    if (!text::readTextLines(file, lines, error))
        return -1;
    DefineReportCells(lines, tables);
    return lines.size() < 3 ? 0 : static_cast<int>(std::min<size_t>(lines.size() / 3, kReportCells));
}

bool ResultToCell(MeasureState& state, const ResultSource& results, int cell)
{
    if (cell < 1 || cell > kReportCells)
        return false;
    const int input = std::clamp(state.Inputs.CurrentInput, 1, kInputs) - 1;
    const int kind = state.Reports.ReportCellKinds[input][cell - 1];
    // Kind 0, which undefined cells have, ends here, so the source is asked for kinds 1 to 78
    // only.
    if (kind < 1 || kind > kResultKinds)
        return false;
    std::optional<std::string> text = results.ResultText(kind);
    // No text means nothing is shown for the kind and the old value stays. An empty text is still
    // a result and replaces it.
    if (!text)
        return false;
    state.Reports.ReportCellValues[input][cell - 1] = std::move(*text);
    return true;
}

// Empty texts keep their ';', so each line has exactly 128 of them. Texts beginning "a;b", "" give
// a line beginning "a,b;;", and a "\r\n" becomes two blanks.
std::string ReportLine(const std::array<std::string, kReportCells>& texts)
{
    std::string line;
    for (const std::string& t : texts) {
        for (char c : t) {
            if (c == ';')
                c = ',';
            else if (c == '\r' || c == '\n')
                c = ' ';
            line += c;
        }
        line += ';';
    }
    return line;
}

bool SaveReportFile(const MeasureState& state, const std::filesystem::path& folder, std::string& error)
{
    const std::filesystem::path file = folder / "Report.txt";
    const int input = std::clamp(state.Inputs.CurrentInput, 1, kInputs) - 1;
    std::vector<std::string> lines;
    std::error_code ec;
    // The old lines are read first because the file is written whole. If they cannot be read,
    // stopping here keeps the earlier reports from being replaced by the new row alone.
    if (std::filesystem::exists(file, ec) && !text::readTextLines(file, lines, error))
        return false;
    if (lines.empty())
        lines.push_back(ReportLine(state.Reports.ReportCellNames[input]));
    lines.push_back(ReportLine(state.Reports.ReportCellValues[input]));
    return text::writeTextLines(file, lines, error);
}

} // namespace zelcam::measure
