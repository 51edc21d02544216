#pragma once
// The RTF report of defect counting 3: the still picture with the central
// zone and every defect found outlined in white, the search settings and
// the list of defects.

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "measure/core/state.h"
#include "measure/report/ctltortf.h"
#include "platform/picture/picture.h"

namespace zelcam::measure {

// The defect lists of MeasurementSettings, by index.
enum DefectList {
    DefectValues = 0,
    DefectLevels = 1,
    DefectColumns = 2,
    DefectRows = 3,
    DefectX = 4,
    DefectY = 5,
    DefectReportLines = 6,
};

// The central zone's pixel bounds in a picture of width x height.
struct DefectZone {
    int Left = 0, Right = 0, Top = 0, Bottom = 0;
};
// Size and offsets are first brought into 1..100 and 0..100 - size.
DefectZone CentralZone(const DefectSettings3& settings, int width, int height);

// One defect as the lists give it.
struct ListedDefect {
    int X = 0, Y = 0;
    std::string XText, YText, LevelText;
};
// The defects of the lists: as many as DefectValues has entries, and no
// more than the coordinate and level lists describe. False with an error
// naming the defect when a coordinate is no integer.
bool ListedDefects(const std::array<std::vector<std::string>, 7>& lists, std::vector<ListedDefect>& defects,
    std::string& error);

// The still picture with the zone (when searched by zone) and a 21 x 21
// square around each defect drawn in white; points outside are skipped.
picture::Picture MarkedPicture(const Picture& still, const DefectSettings3& settings,
    const std::vector<ListedDefect>& defects);

// The 8-bit copy through the grey palette: Y = (R wR + G wG + B wB) div
// (wR + wG + wB), weights summing to 0 taken as 1, 1, 1.
picture::IndexedPicture GreyPicture(const picture::Picture& picture, const YWeights& weights,
    const std::array<uint8_t, 256>& greyPalette);

// The 24-bit picture of an 8-bit one, through its palette (for JPEG).
picture::Picture ColourPicture(const picture::IndexedPicture& picture);

// The report's text lines after the picture, in order.
std::vector<std::string> DefectReportText(const Picture& still, const DefectSettings3& settings,
    const std::vector<ListedDefect>& defects);

// "dd.mm.yyyy hh:mm:ss" in local time.
std::string ReportDateTime(std::time_t when);

// The label every report line is written with: Arial, 10 points.
RtfLabel ReportLabel(std::string caption);

// Writes the report of the state's still picture and defect lists to the
// file; the first line names the file and the time given. Nothing is
// written when the picture is empty, a coordinate is no integer or the file
// cannot be written; false with an error then.
bool WrRTF(const MeasureState& state, const std::filesystem::path& fileName, const std::string& dateTime,
    std::string& error);

} // namespace zelcam::measure
