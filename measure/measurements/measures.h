#pragma once
// The measurements of the measurement program as functions over the
// current picture: the cursor's marks and values, the statistics in the
// magnifier square and over time, the modulation depth, the field
// non-uniformity, the two defect counts and the defect list. Each returns
// its results; the windows turn them into texts (measure_texts.h) and the
// overlays they draw go to an OverlaySink as plain shapes in the video
// panel's coordinates.
//
// None of them reads outside the picture, whatever the cursor, zone and
// settings say, and none throws: where nothing can be measured the result
// says so.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "measure/core/state.h"
#include "measure/measurements/picture_source.h"

namespace zelcam::measure {

// ---- Overlays ----------------------------------------------------------

inline constexpr uint32_t kYellow = 0xFFFF00, kRed = 0xFF0000, kLime = 0x00FF00, kBlue = 0x0000FF;

struct OverlayShape {
    enum Kind { Polyline, Ellipse };
    Kind Type = Polyline;
    uint32_t Color = 0; // 0xRRGGBB
    int Width = 1;
    // A polyline's points; an ellipse's bounding box as two corners.
    std::vector<std::array<int64_t, 2>> Points;
};
using OverlaySink = std::vector<OverlayShape>;

// The size of the picture and of the panel it is shown on.
struct PanelGeometry {
    int32_t FrameWidth = 0, FrameHeight = 0;
    int32_t PanelWidth = 0, PanelHeight = 0;
};

// The circle mark of a counted defect at picture point (x, y).
void CircleMark(OverlaySink& sink, const PanelGeometry& g, int32_t x, int32_t y, uint32_t color);
// The outline of a zone given in percent of the panel.
void PercentZoneOutline(OverlaySink& sink, const PanelGeometry& g, int32_t offsetX, int32_t offsetY, int32_t size,
    uint32_t color);

// ---- The cursor --------------------------------------------------------

// Keeps the cursor and the reference point inside a W x H picture.
void ClampCursor(CursorState& cursor, int32_t W, int32_t H);

// Trunc((v + 0.5) extent) div size: the screen offset of picture column or
// row v when `size` picture pixels are shown over `extent` screen pixels.
int64_t ScreenOffset(int64_t v, int64_t extent, int64_t size);

// Round(v koef) + add with halves to even; none when koef is no finite
// number or the result leaves 64 bits.
std::optional<int64_t> CorrectedCoordinate(int64_t v, Extended koef, int64_t add);

struct Rect {
    int64_t Left = 0, Top = 0, Width = 0, Height = 0;
};
// The eight marks over the picture: the cross arms S1..S4 and the magnifier
// ticks Z1..Z4 (index 0..3 and 4..7).
struct CursorMarks {
    bool Shown = false; // styles 1 and 2; style 3 hides them
    bool Placed = false; // false for a style that changes nothing
    std::array<Rect, 8> Shapes;
};
// picture: the rectangle the picture is shown in; W x H its size in pixels.
CursorMarks PlaceCursorMarks(int32_t style, int32_t cx, int32_t cy, int32_t K, const Rect& picture, int32_t W,
    int32_t H);

// ---- Signal in the magnifier -------------------------------------------

struct RegionStatistics {
    int64_t Count = 0; // points of the square inside the picture
    std::array<Extended, 4> Mean {}, Rms {}, MaxMin {}; // R, G, B, Y
    // Points with Y Scale above the threshold and the others; none when
    // the threshold is no finite number.
    std::optional<int64_t> CountAbove, CountAtOrBelow;
};
RegionStatistics MeasureZoomRegion(const PictureSource& source, const LumaPlane& luma, int32_t cx, int32_t cy,
    int32_t K, Extended scale, Extended threshold);

// The cursor pixel's samples frame after frame.
class TimeStatistics {
public:
    static constexpr int32_t kContinuousLimit = 100000;

    int32_t count() const { return static_cast<int32_t>(streams_[0].size()); }
    const std::array<Extended, 4>& mean() const { return mean_; }
    const std::array<Extended, 4>& rms() const { return rms_; }
    const std::vector<int32_t>& stream(int c) const { return streams_[size_t(c)]; }

    void add(int32_t r, int32_t g, int32_t b, int32_t y);
    void reset();
    // "Stat.txt": line i is i, Yi, the deviation and the mean of Y1..Yi
    // (both times scale), four blanks apart, each line ended by CR LF.
    std::string statText(Extended scale) const;

private:
    std::array<std::vector<int32_t>, 4> streams_;
    std::array<__int128, 4> sum_ {}, squares_ {};
    std::array<Extended, 4> mean_ {}, rms_ {};
};

// The signal window's values that live between passes.
struct SignalStatistics {
    TimeStatistics Time;
    std::array<Extended, 4> StoredMean { 255, 255, 255, 255 };
    std::array<Extended, 4> StoredMaxMin { 255, 255, 255, 255 };
    std::array<Extended, 4> NonUniformity {}, SignalNoise {};
    RegionStatistics Region;
};

// ---- Modulation depth --------------------------------------------------

struct ModulationValues {
    Extended RowMaxDiff = 0, ColumnMaxDiff = 0, FieldMaxDiff = 0;
    Extended RowDenominator = 0, ColumnDenominator = 0, FieldDenominator = 0;
    Extended RowDepth = 0, ColumnDepth = 0, FieldDepth = 0;
};
// Max - min of Y along the square's centre row and column and over the
// whole square, then the depths when the denominators are stored.
void MeasureModulation(const LumaPlane& luma, int32_t cx, int32_t cy, int32_t K, bool denominatorStored,
    ModulationValues& m);

// ---- Field non-uniformity ----------------------------------------------

struct NonUniformityResult {
    std::array<std::array<Extended, 9>, 9> Means {};     // [column][row]
    std::array<std::array<int64_t, 9>, 9> Counts {};     // points of each aperture
    std::array<std::array<Extended, 9>, 9> Deviation {}; // [column][row]
    bool Valid = false;
    Extended ColumnMax = 0, RowMax = 0, FieldMax = 0;
    int32_t ColumnMaxRow = 5, RowMaxColumn = 5, FieldMaxColumn = 5, FieldMaxRow = 5; // 1-based
    bool used(int m, int k) const { return Counts[size_t(m)][size_t(k)] > 0; }
};
// The 9 x 9 grid of aperture means and their deviations from the centre.
// An invalid measurement (centre mean 0) keeps the previous deviations.
void MeasureNonUniformity(const LumaPlane& luma, int32_t aperture, NonUniformityResult& r);
// The grid and its three maxima over the video panel (bevel b).
void NonUniformityOverlay(OverlaySink& sink, const NonUniformityResult& r, int32_t aperture, const PanelGeometry& g,
    int32_t bevel = 0);

// ---- Defect count 1 ----------------------------------------------------

struct Defect1Counts {
    bool Valid = false; // false when the thresholds cannot be formed (Scale 0)
    int64_t Zone12 = 0, Zone2 = 0, Field12 = 0, Field2 = 0;
};
// capture: merge with Concatenate and draw the circle marks into marks
// (when given). The work runs in row bands on the workers when given (not
// from inside one of their tasks); the results are the same.
Defect1Counts CountDefects1(const LumaPlane& luma, const DefectSettings1& s, Extended scale, bool capture,
    OverlaySink* marks, const PanelGeometry& g, RowWorkers* workers = nullptr);
// The map holds a cell's value or 0; nonzero cells not above all eight
// neighbours are cleared in scan order over the inner cells, each compared
// with the cells before it as already merged. In row bands on the workers
// when given, with the same outcome.
void MergeLocalMaxima(std::vector<int32_t>& map, int32_t W, int32_t H, RowWorkers* workers = nullptr);

// ---- Defect count 2 ----------------------------------------------------

struct Defect2Result {
    bool Supported = false; // 768 x 576 and 640 x 480 only
    std::array<int32_t, 12> Zones {}; // (x, width, y, height) of zones 0, 1, 2
    Extended Mean = 0, Rms = 0;
    int64_t Level0 = 0, Level1 = 0, Level2 = 0;
    std::array<std::array<int64_t, 3>, 3> Counts {}; // [zone][class]
    int32_t Quality = 0;
};
std::optional<std::array<int32_t, 12>> Defect2Zones(int32_t W, int32_t H);
Defect2Result CountDefects2(const LumaPlane& luma, const DefectSettings2& s, int32_t sumLimit, bool capture,
    OverlaySink* marks, const PanelGeometry& g, RowWorkers* workers = nullptr);
int32_t QualityClass(const std::array<std::array<int64_t, 3>, 3>& counts);
// The three zone outlines, zone 2 first.
void Defect2ZoneOutlines(OverlaySink& sink, const std::array<int32_t, 12>& zones, const PanelGeometry& g);

// ---- Defect list 3 -----------------------------------------------------

struct ListedRun {
    int32_t Value = 0; // peak of the run
    int32_t X = 0, Y = 0; // its first point
    bool operator==(const ListedRun&) const = default;
};
struct DefectWindow {
    int32_t X0 = 0, X1 = -1, Y0 = 0, Y1 = -1; // inclusive
};
// The window of the count: the central zone or the whole picture, inside
// the picture.
DefectWindow Defect3Window(const DefectSettings3& s, int32_t W, int32_t H);
// Runs above the level, at most 100, in row order, then sorted by value
// (largest first, equal values in their order).
std::vector<ListedRun> CountDefects3(const LumaPlane& luma, int32_t level, const DefectWindow& w, bool even, bool odd);
// The highest level from 255 down that gives at least `wanted` runs
// (counting at most 100), else 0.
int32_t SearchDefectLevel(const LumaPlane& luma, const DefectWindow& w, bool even, bool odd, int32_t wanted);

// " STROKA<i>=HD.Q[]==<row>; PIXEL<i>=PIX.Q[]==<column>;"
std::string DefectReportLine(int i, const std::string& row, const std::string& column);

} // namespace zelcam::measure
