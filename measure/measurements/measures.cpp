#include "measure/measurements/measures.h"

#include <algorithm>
#include <cfenv>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>

#include "measure/core/row_workers.h"
#include "measure/report/defect_report.h"
#include "platform/text/numbers.h"

namespace zelcam::measure {

namespace {

constexpr long double kInt64Limit = 9.2e18L;

int64_t divOrZero(int64_t a, int64_t b) { return b == 0 ? 0 : a / b; }

// Trunc of a real into 64 bits; none when it is no finite number or too
// large.
std::optional<int64_t> truncated(Extended v)
{
    if (!std::isfinite(v) || std::fabs(v) >= kInt64Limit)
        return std::nullopt;
    return static_cast<int64_t>(v);
}

void closedPath(OverlaySink& sink, uint32_t color, int width, int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    OverlayShape s;
    s.Type = OverlayShape::Polyline;
    s.Color = color;
    s.Width = width;
    s.Points = { { x0, y0 }, { x1, y0 }, { x1, y1 }, { x0, y1 }, { x0, y0 } };
    sink.push_back(std::move(s));
}

void line(OverlaySink& sink, uint32_t color, int width, int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    OverlayShape s;
    s.Type = OverlayShape::Polyline;
    s.Color = color;
    s.Width = width;
    s.Points = { { x0, y0 }, { x1, y1 } };
    sink.push_back(std::move(s));
}

} // namespace

void CircleMark(OverlaySink& sink, const PanelGeometry& g, int32_t x, int32_t y, uint32_t color)
{
    const int64_t sx = divOrZero(int64_t { g.PanelWidth } * x, g.FrameWidth);
    const int64_t sy = divOrZero(int64_t { g.PanelHeight } * y, g.FrameHeight);
    OverlayShape s;
    s.Type = OverlayShape::Ellipse;
    s.Color = color;
    s.Points = { { sx - 10, sy - 10 }, { sx + 10, sy + 10 } };
    sink.push_back(std::move(s));
}

void PercentZoneOutline(OverlaySink& sink, const PanelGeometry& g, int32_t offsetX, int32_t offsetY, int32_t size,
    uint32_t color)
{
    const int64_t pw = int64_t { g.PanelWidth } - 1, ph = int64_t { g.PanelHeight } - 1;
    const int64_t zx = pw * offsetX / 100, zy = ph * offsetY / 100;
    const int64_t zw = pw * size / 100, zh = ph * size / 100;
    closedPath(sink, color, 1, zx, zy, zx + zw, zy + zh);
}

// ---- The cursor --------------------------------------------------------

void ClampCursor(CursorState& c, int32_t W, int32_t H)
{
    if (W <= 0 || H <= 0)
        return;
    c.CursorX = std::clamp(c.CursorX, 0, W - 1);
    c.CursorY = std::clamp(c.CursorY, 0, H - 1);
    c.RefX = std::clamp(c.RefX, 0, W - 1);
    c.RefY = std::clamp(c.RefY, 0, H - 1);
}

int64_t ScreenOffset(int64_t v, int64_t extent, int64_t size)
{
    // Trunc((v + 0.5) extent) in integers: the product is (2v + 1) extent / 2.
    return divOrZero((2 * v + 1) * extent / 2, size);
}

std::optional<int64_t> CorrectedCoordinate(int64_t v, Extended koef, int64_t add)
{
    const Extended product = static_cast<Extended>(v) * koef;
    if (!std::isfinite(product) || std::fabs(product) >= kInt64Limit)
        return std::nullopt;
    // Halves to even: the default rounding direction.
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const int64_t rounded = std::llrint(product);
    std::fesetround(saved);
    int64_t sum = 0;
    if (__builtin_add_overflow(rounded, add, &sum))
        return std::nullopt;
    return sum;
}

CursorMarks PlaceCursorMarks(int32_t style, int32_t cx, int32_t cy, int32_t K, const Rect& p, int32_t W, int32_t H)
{
    CursorMarks m;
    // The design sizes: arms 20 x 1 and 1 x 20, ticks 11 x 1 and 1 x 11.
    m.Shapes = { Rect { 0, 0, 20, 1 }, Rect { 0, 0, 20, 1 }, Rect { 0, 0, 1, 20 }, Rect { 0, 0, 1, 20 },
        Rect { 0, 0, 11, 1 }, Rect { 0, 0, 11, 1 }, Rect { 0, 0, 1, 11 }, Rect { 0, 0, 1, 11 } };
    if (style == 3) {
        m.Placed = true;
        return m;
    }
    if (style != 1 && style != 2)
        return m;
    m.Placed = m.Shown = true;
    auto dx = [&](int64_t x) { return ScreenOffset(x, p.Width, W); };
    auto dy = [&](int64_t y) { return ScreenOffset(y, p.Height, H); };
    auto sx = [&](int64_t x) { return p.Left + dx(x); };
    auto sy = [&](int64_t y) { return p.Top + dy(y); };
    auto& s = m.Shapes;
    s[4].Left = sx(cx) - s[4].Width / 2;
    s[4].Top = sy(int64_t { cy } - K);
    s[5].Left = sx(cx) - s[5].Width / 2;
    s[5].Top = sy(int64_t { cy } + K);
    s[6].Left = sx(int64_t { cx } - K);
    s[6].Top = sy(cy) - s[6].Height / 2;
    s[7].Left = sx(int64_t { cx } + K);
    s[7].Top = sy(cy) - s[7].Height / 2;
    if (style == 1) {
        s[0] = { p.Left, sy(cy), dx(cx) - 4, 1 };
        s[1] = { sx(cx) + 4, sy(cy), p.Width - dx(cx) - 4, 1 };
        s[2] = { sx(cx), p.Top, 1, dy(cy) - 4 };
        s[3] = { sx(cx), sy(cy) + 4, 1, p.Height - dy(cy) - 4 };
    } else {
        s[0] = { sx(cx) - 24, sy(cy), 20, 1 };
        s[1] = { sx(cx) + 4, sy(cy), 20, 1 };
        s[2] = { sx(cx), sy(cy) - 24, 1, 20 };
        s[3] = { sx(cx), sy(cy) + 4, 1, 20 };
    }
    return m;
}

// ---- Signal ------------------------------------------------------------

RegionStatistics MeasureZoomRegion(const PictureSource& source, const LumaPlane& luma, int32_t cx, int32_t cy,
    int32_t K, Extended scale, Extended threshold)
{
    RegionStatistics r;
    if (source.empty() || luma.Width != source.Width || luma.Height != source.Height)
        return r;
    K = std::max(K, 0);
    const int32_t x0 = int32_t(std::max<int64_t>(0, int64_t { cx } - K));
    const int32_t x1 = int32_t(std::min<int64_t>(source.Width - 1, int64_t { cx } + K));
    const int32_t y0 = int32_t(std::max<int64_t>(0, int64_t { cy } - K));
    const int32_t y1 = int32_t(std::min<int64_t>(source.Height - 1, int64_t { cy } + K));
    const bool countable = std::isfinite(threshold);
    std::array<int64_t, 4> sum {};
    std::array<int32_t, 4> maxima { 0, 0, 0, 0 }, minima { 255, 255, 255, 255 };
    int64_t above = 0, below = 0;
    for (int32_t y = y0; y <= y1; ++y) {
        for (int32_t x = x0; x <= x1; ++x) {
            const int32_t v[4] = { source.red(x, y), source.green(x, y), source.blue(x, y), luma.at(x, y) };
            ++r.Count;
            for (int c = 0; c < 4; ++c) {
                sum[c] += v[c];
                maxima[c] = std::max(maxima[c], v[c]);
                minima[c] = std::min(minima[c], v[c]);
            }
            if (static_cast<Extended>(v[3]) * scale > threshold)
                ++above;
            else
                ++below;
        }
    }
    if (countable) {
        r.CountAbove = above;
        r.CountAtOrBelow = below;
    }
    if (r.Count == 0)
        return r;
    for (int c = 0; c < 4; ++c) {
        r.Mean[c] = static_cast<Extended>(sum[c]) / static_cast<Extended>(r.Count);
        r.MaxMin[c] = static_cast<Extended>(int64_t { maxima[c] } - minima[c]);
    }
    std::array<Extended, 4> squares {};
    for (int32_t y = y0; y <= y1; ++y) {
        for (int32_t x = x0; x <= x1; ++x) {
            const int32_t v[4] = { source.red(x, y), source.green(x, y), source.blue(x, y), luma.at(x, y) };
            for (int c = 0; c < 4; ++c) {
                const Extended d = static_cast<Extended>(v[c]) - r.Mean[c];
                squares[c] += d * d;
            }
        }
    }
    for (int c = 0; c < 4; ++c)
        r.Rms[c] = std::sqrt(squares[c] / static_cast<Extended>(r.Count));
    return r;
}

namespace {

// Mean and population deviation from exact sums of n samples.
void meanAndRms(__int128 sum, __int128 squares, int64_t n, Extended& mean, Extended& rms)
{
    if (n <= 0) {
        mean = rms = 0;
        return;
    }
    mean = static_cast<Extended>(sum) / static_cast<Extended>(n);
    const __int128 spread = squares * n - sum * sum; // n^2 times the variance, never negative
    rms = std::sqrt(static_cast<Extended>(spread) / (static_cast<Extended>(n) * static_cast<Extended>(n)));
}

} // namespace

void TimeStatistics::add(int32_t r, int32_t g, int32_t b, int32_t y)
{
    const int32_t v[4] = { r, g, b, y };
    const int64_t n = int64_t(streams_[0].size()) + 1;
    for (size_t c = 0; c < 4; ++c) {
        streams_[c].push_back(v[c]);
        sum_[c] += v[c];
        squares_[c] += __int128 { v[c] } * v[c];
        meanAndRms(sum_[c], squares_[c], n, mean_[c], rms_[c]);
    }
}

void TimeStatistics::reset()
{
    for (auto& s : streams_)
        s.clear();
    sum_ = {};
    squares_ = {};
    mean_ = {};
    rms_ = {};
}

std::string TimeStatistics::statText(Extended scale) const
{
    std::string out;
    const std::vector<int32_t>& ys = streams_[3];
    out.reserve(ys.size() * 48);
    __int128 sum = 0, squares = 0;
    for (size_t i = 0; i < ys.size(); ++i) {
        sum += ys[i];
        squares += __int128 { ys[i] } * ys[i];
        Extended mean = 0, rms = 0;
        meanAndRms(sum, squares, int64_t(i + 1), mean, rms);
        out += std::to_string(i + 1);
        out += "    ";
        out += std::to_string(ys[i]);
        out += "    ";
        out += text::formatExponent(rms * scale, 4, 4);
        out += "    ";
        out += text::formatExponent(mean * scale, 4, 4);
        out += "\r\n";
    }
    return out;
}

// ---- Modulation --------------------------------------------------------

void MeasureModulation(const LumaPlane& luma, int32_t cx, int32_t cy, int32_t K, bool denominatorStored,
    ModulationValues& m)
{
    int32_t rowMax = 0, columnMax = 0, fieldMax = 0, rowMin = 255, columnMin = 255, fieldMin = 255;
    if (!luma.empty()) {
        K = std::max(K, 0);
        const int64_t x0 = std::max<int64_t>(0, int64_t { cx } - K), x1 = std::min<int64_t>(luma.Width - 1, int64_t { cx } + K);
        const int64_t y0 = std::max<int64_t>(0, int64_t { cy } - K), y1 = std::min<int64_t>(luma.Height - 1, int64_t { cy } + K);
        for (int64_t y = y0; y <= y1; ++y) {
            const int32_t* row = luma.row(int32_t(y));
            for (int64_t x = x0; x <= x1; ++x) {
                const int32_t v = row[x];
                fieldMax = std::max(fieldMax, v);
                fieldMin = std::min(fieldMin, v);
                if (y == cy) {
                    rowMax = std::max(rowMax, v);
                    rowMin = std::min(rowMin, v);
                }
                if (x == cx) {
                    columnMax = std::max(columnMax, v);
                    columnMin = std::min(columnMin, v);
                }
            }
        }
    }
    m.RowMaxDiff = static_cast<Extended>(int64_t { rowMax } - rowMin);
    m.ColumnMaxDiff = static_cast<Extended>(int64_t { columnMax } - columnMin);
    m.FieldMaxDiff = static_cast<Extended>(int64_t { fieldMax } - fieldMin);
    if (!denominatorStored)
        return;
    if (m.RowDenominator > 0)
        m.RowDepth = m.RowMaxDiff / m.RowDenominator;
    if (m.ColumnDenominator > 0)
        m.ColumnDepth = m.ColumnMaxDiff / m.ColumnDenominator;
    if (m.FieldDenominator > 0)
        m.FieldDepth = m.FieldMaxDiff / m.FieldDenominator;
}

// ---- Non-uniformity ----------------------------------------------------

void MeasureNonUniformity(const LumaPlane& luma, int32_t aperture, NonUniformityResult& r)
{
    if (luma.empty()) {
        r.Valid = false;
        return;
    }
    const int64_t A = std::clamp(aperture, Range::ApertureSize.Min, Range::ApertureSize.Max);
    const int64_t W = luma.Width, H = luma.Height;
    const int64_t mx = W / 50, my = H / 50;
    const int64_t sx = (W - 2 * mx) / 8, sy = (H - 2 * my) / 8;
    for (int k = 0; k < 9; ++k) {
        for (int m = 0; m < 9; ++m) {
            const int64_t cx = m * sx + mx, cy = k * sy + my;
            int64_t sum = 0, count = 0;
            for (int64_t rr = 1; rr <= 2 * A - 1; ++rr) {
                const int64_t y = cy - A + rr;
                if (y < 0 || y >= H)
                    continue;
                const int32_t* row = luma.row(int32_t(y));
                for (int64_t cc = 1; cc <= 2 * A - 1; ++cc) {
                    const int64_t x = cx - A + cc;
                    if (x < 0 || x >= W)
                        continue;
                    sum += row[x];
                    ++count;
                }
            }
            r.Counts[m][k] = count;
            r.Means[m][k] = count > 0 ? static_cast<Extended>(sum) / static_cast<Extended>(count) : 0;
        }
    }
    const Extended C = r.Means[4][4];
    if (!(C > 0) || r.Counts[4][4] == 0) {
        r.Valid = false;
        return;
    }
    r.Valid = true;
    r.ColumnMax = r.RowMax = r.FieldMax = 0;
    r.ColumnMaxRow = r.RowMaxColumn = r.FieldMaxColumn = r.FieldMaxRow = 5;
    for (int k = 1; k <= 9; ++k) {
        for (int m = 1; m <= 9; ++m) {
            if (r.Counts[m - 1][k - 1] == 0) {
                // An aperture that holds no point of the picture is left out.
                r.Deviation[m - 1][k - 1] = 0;
                continue;
            }
            const Extended d = std::fabs(r.Means[m - 1][k - 1] - C) / C;
            r.Deviation[m - 1][k - 1] = d;
            if (d > r.FieldMax) {
                r.FieldMax = d;
                r.FieldMaxRow = k;
                r.FieldMaxColumn = m;
            }
            if (m == 5 && d > r.ColumnMax) {
                r.ColumnMax = d;
                r.ColumnMaxRow = k;
            }
            if (k == 5 && d > r.RowMax) {
                r.RowMax = d;
                r.RowMaxColumn = m;
            }
        }
    }
}

void NonUniformityOverlay(OverlaySink& sink, const NonUniformityResult& r, int32_t aperture, const PanelGeometry& g,
    int32_t bevel)
{
    if (!r.Valid || g.FrameWidth <= 0 || g.FrameHeight <= 0)
        return;
    const int64_t A = std::clamp(aperture, Range::ApertureSize.Min, Range::ApertureSize.Max);
    const Extended b = bevel;
    const Extended w = Extended(g.PanelWidth) - 2 * b, h = Extended(g.PanelHeight) - 2 * b;
    const Extended mx = w / 50, my = h / 50;
    const Extended sx = (w - 2 * mx) / 8, sy = (h - 2 * my) / 8;
    const int64_t ax = std::max<int64_t>(1, int64_t { g.PanelWidth } * A / g.FrameWidth);
    const int64_t ay = std::max<int64_t>(1, int64_t { g.PanelHeight } * A / g.FrameHeight);
    auto X = [&](int m) { return static_cast<int64_t>(b + mx + m * sx); };
    auto Y = [&](int k) { return static_cast<int64_t>(b + my + k * sy); };
    for (int k = 0; k < 9; ++k)
        for (int m = 0; m < 9; ++m)
            closedPath(sink, kYellow, 1, X(m) - ax, Y(k) - ay, X(m) + ax, Y(k) + ay);
    auto cross = [&](int m, int k, uint32_t color) {
        line(sink, color, 2, X(m) - 6, Y(k), X(m) + 6, Y(k));
        line(sink, color, 2, X(m), Y(k) - 6, X(m), Y(k) + 6);
    };
    cross(4, r.ColumnMaxRow - 1, kLime);
    cross(r.RowMaxColumn - 1, 4, kBlue);
    cross(r.FieldMaxColumn - 1, r.FieldMaxRow - 1, kRed);
}

// ---- Defect count 1 ----------------------------------------------------

namespace {

// Rows of a picture cut into bands, run on the workers when there are any.
// The bands are fixed by the number of threads alone, so that the results
// a band gathers can be put together in band order.
size_t bandsFor(RowWorkers* workers, size_t rows, size_t rowsPerBand)
{
    if (!workers || workers->threads() <= 1 || rows < 2 * rowsPerBand)
        return 1;
    return std::min<size_t>(size_t { workers->threads() } * 4, rows / rowsPerBand);
}

void runBands(RowWorkers* workers, size_t bands, const std::function<void(size_t)>& task)
{
    if (workers && bands > 1)
        workers->run(bands, task);
    else
        for (size_t band = 0; band < bands; ++band)
            task(band);
}

// One cell of the merge over the map orig(raw) gives for the raw values. A
// cell's fate depends on the cells after it in scan order as they stand (its
// right neighbour and the row below) and on the cells before it as the merge
// left them (its left neighbour and the row above): a cell the merge keeps
// holds its value, one it cleared holds 0. keep[x] says whether cell x of a
// row keeps its value; the border cells at both ends always do, and so does
// every cell of the top row.
template <class Orig>
uint8_t mergeCell(const int32_t* up, const int32_t* cur, const int32_t* down, const uint8_t* upKeep,
    const uint8_t* keep, int32_t x, Orig orig)
{
    const int32_t v = orig(cur[x]);
    if (v == 0 || orig(cur[x + 1]) >= v || orig(down[x + 1]) >= v || orig(down[x]) >= v || orig(down[x - 1]) >= v)
        return 0;
    auto before = [v, orig](int32_t raw, uint8_t kept) { return (kept ? orig(raw) : 0) < v; };
    return before(cur[x - 1], keep[x - 1]) && before(up[x - 1], upKeep[x - 1]) && before(up[x], upKeep[x])
        && before(up[x + 1], upKeep[x + 1]);
}

// A row of the merge, cell by cell as the steps go.
template <class Orig>
void mergeRow(const int32_t* up, const int32_t* cur, const int32_t* down, const uint8_t* upKeep, uint8_t* keep,
    int32_t W, Orig orig)
{
    keep[0] = 1;
    keep[W - 1] = 1;
    for (int32_t x = 1; x + 1 < W; ++x)
        keep[x] = mergeCell(up, cur, down, upKeep, keep, x, orig);
}

// The same row when the row above is an inner row whose flags the merge
// gave. A kept inner cell is above all the cells after it, so a cell with a
// kept inner cell before it is cleared, and one whose inner neighbours
// before it were all cleared compares with zeros there: it is kept when it
// is above 0 and above its neighbours after it, and its left neighbour was
// not kept. The first step vectorises; the second is a chain of flags.
template <class Orig>
void mergeInnerRow(const int32_t* up, const int32_t* cur, const int32_t* down, const uint8_t* upKeep, uint8_t* keep,
    int32_t W, Orig orig)
{
    keep[0] = 1;
    keep[W - 1] = 1;
    keep[1] = mergeCell(up, cur, down, upKeep, keep, 1, orig);
    for (int32_t x = 2; x + 2 < W; ++x) {
        const int32_t v = orig(cur[x]);
        const bool after
            = (orig(cur[x + 1]) < v) & (orig(down[x + 1]) < v) & (orig(down[x]) < v) & (orig(down[x - 1]) < v);
        const bool above = (upKeep[x - 1] | upKeep[x] | upKeep[x + 1]) == 0;
        keep[x] = uint8_t((v > 0) & after & above);
    }
    for (int32_t x = 2; x + 2 < W; ++x)
        keep[x] = uint8_t(keep[x] & (keep[x - 1] ^ 1));
    if (W - 2 > 1)
        keep[W - 2] = mergeCell(up, cur, down, upKeep, keep, W - 2, orig);
}

// The merge's outcome as a flag a cell, keep[y W + x], for the map orig(raw)
// gives over the W x H raw values (W, H at least 3). Each band of rows first
// starts from a guess for the row above it (that row's cells taken as strict
// local maxima of the map as it stands); then, band after band, its rows are
// worked out again from the row above as the band before left it, until a
// row comes out as it was: every row after it depends only on that row and
// on the map, so the rest of the band stands. A guessed row, like a row the
// merge gave, keeps only cells above all the cells after them, so the rows
// below it may be worked out as inner rows.
template <class Orig>
void mergeFlags(const int32_t* raw, int32_t W, int32_t H, Orig orig, std::vector<uint8_t>& keep, RowWorkers* workers)
{
    const size_t w = size_t(W);
    keep.resize(w * size_t(H));
    const std::vector<uint8_t> allKept(w, 1);
    std::fill(keep.begin(), keep.begin() + ptrdiff_t(w), 1);
    auto row = [&](int32_t y) { return raw + size_t(y) * w; };
    auto flags = [&](int32_t y) { return keep.data() + size_t(y) * w; };
    const size_t inner = size_t(H - 2);
    const size_t bands = bandsFor(workers, inner, 16);
    std::vector<std::vector<uint8_t>> guesses(bands);
    runBands(workers, bands, [&](size_t band) {
        size_t first = 0, last = 0;
        bandRows(inner, bands, band, first, last);
        const int32_t y0 = int32_t(first) + 1, y1 = int32_t(last) + 1;
        const uint8_t* above = allKept.data();
        if (y0 > 1) {
            guesses[band].resize(w);
            mergeRow(row(y0 - 2), row(y0 - 1), row(y0), allKept.data(), guesses[band].data(), W, orig);
            above = guesses[band].data();
        }
        for (int32_t y = y0; y < y1; ++y) {
            if (y == 1)
                mergeRow(row(0), row(1), row(2), above, flags(1), W, orig);
            else
                mergeInnerRow(row(y - 1), row(y), row(y + 1), above, flags(y), W, orig);
            above = flags(y);
        }
    });
    std::vector<uint8_t> again(w);
    for (size_t band = 1; band < bands; ++band) {
        size_t first = 0, last = 0;
        bandRows(inner, bands, band, first, last);
        for (int32_t y = int32_t(first) + 1; y < int32_t(last) + 1; ++y) {
            mergeInnerRow(row(y - 1), row(y), row(y + 1), flags(y - 1), again.data(), W, orig);
            if (std::equal(again.begin(), again.end(), flags(y)))
                break;
            std::copy(again.begin(), again.end(), flags(y));
        }
    }
}

std::vector<uint8_t>& keepBuffer()
{
    thread_local std::vector<uint8_t> keep;
    return keep;
}

// Marks found in one band of rows, in scan order: the first 100 of each
// class there, and how many of each class the band holds.
struct BandMarks {
    std::array<int64_t, 3> Found {};
    std::vector<std::array<int32_t, 3>> Marks; // x, y, class

    void add(int32_t x, int32_t y, int c)
    {
        if (++Found[size_t(c)] <= 100)
            Marks.push_back({ x, y, c });
    }
};

// The marks of all bands in scan order, each while its class has been found
// at most 100 times in the whole picture.
template <class Emit> void emitMarks(const std::vector<BandMarks>& bands, Emit emit)
{
    std::array<int64_t, 3> before {};
    for (const BandMarks& band : bands) {
        std::array<int64_t, 3> seen = before;
        for (const auto& m : band.Marks)
            if (++seen[size_t(m[2])] <= 100)
                emit(m[0], m[1], m[2]);
        for (size_t c = 0; c < 3; ++c)
            before[c] += band.Found[c];
    }
}

// The map of the points above a threshold, as a function of a point's value:
// the value where it is above, else 0. body(orig) runs with a function in
// 32 bits, which the merge's rows vectorise.
template <class Body> void withMapAbove(int64_t lower, Body body)
{
    if (lower < INT32_MIN)
        body([](int32_t v) { return v; });
    else if (lower >= INT32_MAX)
        body([](int32_t) { return int32_t { 0 }; });
    else
        body([t = int32_t(lower)](int32_t v) { return v > t ? v : 0; });
}

// The first x in [x, end) whose flag is set, else end; eight flags at a time
// over the cleared ones, which are most.
inline int32_t nextKept(const uint8_t* flags, int32_t x, int32_t end)
{
    while (x + 8 <= end) {
        uint64_t eight = 0;
        std::memcpy(&eight, flags + x, 8);
        if (eight != 0)
            break;
        x += 8;
    }
    while (x < end && flags[x] == 0)
        ++x;
    return x;
}

} // namespace

void MergeLocalMaxima(std::vector<int32_t>& map, int32_t W, int32_t H, RowWorkers* workers)
{
    if (W < 3 || H < 3 || map.size() < size_t(W) * size_t(H))
        return;
    std::vector<uint8_t>& keep = keepBuffer();
    auto asItStands = [](int32_t v) { return v; };
    mergeFlags(map.data(), W, H, asItStands, keep, workers);
    const size_t inner = size_t(H - 2);
    const size_t bands = bandsFor(workers, inner, 16);
    runBands(workers, bands, [&](size_t band) {
        size_t first = 0, last = 0;
        bandRows(inner, bands, band, first, last);
        for (size_t i = (first + 1) * size_t(W); i < (last + 1) * size_t(W); ++i)
            if (!keep[i])
                map[i] = 0;
    });
}

namespace {

// The thresholds in luminance units: Trunc(T / Scale).
std::optional<int64_t> levelOf(Extended threshold, Extended scale)
{
    if (scale == 0)
        return std::nullopt;
    return truncated(threshold / scale);
}

} // namespace

Defect1Counts CountDefects1(const LumaPlane& luma, const DefectSettings1& s, Extended scale, bool capture,
    OverlaySink* marks, const PanelGeometry& g, RowWorkers* workers)
{
    Defect1Counts r;
    const auto t1 = levelOf(s.Threshold1, scale), t2 = levelOf(s.Threshold2, scale);
    if (!t1 || !t2 || luma.empty())
        return r;
    r.Valid = true;
    const int64_t T1 = *t1, T2 = *t2;
    const int64_t W = luma.Width, H = luma.Height;
    const int64_t x0 = (W - 1) * s.ZoneOffsetX / 100, x1 = x0 + (W - 1) * s.ZoneSize / 100;
    const int64_t y0 = (H - 1) * s.ZoneOffsetY / 100, y1 = y0 + (H - 1) * s.ZoneSize / 100;
    const bool marking = capture && marks;
    // Class 0 lies between the thresholds, class 1 above both.
    struct Band {
        std::array<int64_t, 2> Zone {};
        BandMarks Marks;
    };
    // Counts the cells of rows [from, to) and columns [left, right) of a
    // plane, as value(row, x) gives them, in bands; then puts the bands'
    // counts and marks together. With flags, only the cells whose flag is
    // set count (the others hold 0 and are skipped).
    auto countOver = [&](auto value, int32_t from, int32_t to, int32_t left, int32_t right, const uint8_t* flags) {
        const size_t rows = size_t(std::max(0, to - from));
        const size_t bands = bandsFor(workers, rows, 16);
        std::vector<Band> tally(bands);
        runBands(workers, bands, [&](size_t band) {
            size_t first = 0, last = 0;
            bandRows(rows, bands, band, first, last);
            Band& b = tally[band];
            for (int32_t y = from + int32_t(first); y < from + int32_t(last); ++y) {
                const uint8_t* kept = flags ? flags + size_t(y) * size_t(W) : nullptr;
                for (int32_t x = left; x < right; ++x) {
                    if (kept) {
                        x = nextKept(kept, x, right);
                        if (x == right)
                            break;
                    }
                    const int64_t v = value(y, x);
                    if (kept && v == 0)
                        continue;
                    int c = -1;
                    if (T1 < v && v <= T2)
                        c = 0;
                    else if (v > T2)
                        c = 1;
                    else
                        continue;
                    if (marking)
                        b.Marks.add(x, y, c);
                    else
                        ++b.Marks.Found[size_t(c)];
                    if (x0 < x && x < x1 && y0 < y && y < y1)
                        ++b.Zone[size_t(c)];
                }
            }
        });
        std::vector<BandMarks> found;
        for (Band& b : tally) {
            r.Field12 += b.Marks.Found[0];
            r.Field2 += b.Marks.Found[1];
            r.Zone12 += b.Zone[0];
            r.Zone2 += b.Zone[1];
            found.push_back(std::move(b.Marks));
        }
        if (marking)
            emitMarks(
                found, [&](int32_t x, int32_t y, int c) { CircleMark(*marks, g, x, y, c == 0 ? kYellow : kRed); });
    };
    if (!s.Concatenate) {
        // Only the points above a threshold count.
        countOver(
            [&](int32_t y, int32_t x) { return int64_t { luma.at(x, y) }; }, 0, int32_t(H), 0, int32_t(W), nullptr);
        return r;
    }
    auto above = [T1, T2](int32_t v) { return v > T1 || v > T2; };
    if (!capture) {
        // Without the merge every cell counts as it stands, a point below
        // the thresholds as a 0.
        countOver([&](int32_t y, int32_t x) { return above(luma.at(x, y)) ? int64_t { luma.at(x, y) } : 0; }, 0,
            int32_t(H), 0, int32_t(W), nullptr);
        return r;
    }
    if (W < 3 || H < 3)
        return r; // no inner cells
    // The map holds a point's value where it is above a threshold, else 0.
    withMapAbove(std::min(T1, T2), [&](auto orig) {
        std::vector<uint8_t>& keep = keepBuffer();
        mergeFlags(luma.Y.data(), int32_t(W), int32_t(H), orig, keep, workers);
        // A cell the merge cleared is no defect; the border is never counted.
        countOver([&](int32_t y, int32_t x) { return int64_t { orig(luma.Y[size_t(y) * size_t(W) + size_t(x)]) }; }, 1,
            int32_t(H) - 1, 1, int32_t(W) - 1, keep.data());
    });
    return r;
}

// ---- Defect count 2 ----------------------------------------------------

std::optional<std::array<int32_t, 12>> Defect2Zones(int32_t W, int32_t H)
{
    if (W == 768 && H == 576)
        return std::array<int32_t, 12> { 239, 290, 151, 274, 107, 554, 69, 438, 13, 744, 12, 552 };
    if (W == 640 && H == 480)
        return std::array<int32_t, 12> { 199, 242, 126, 228, 89, 462, 58, 364, 11, 618, 10, 460 };
    return std::nullopt;
}

int32_t QualityClass(const std::array<std::array<int64_t, 3>, 3>& c)
{
    const int64_t A0 = c[0][0], A1 = c[0][1], A2 = c[0][2];
    const int64_t S0 = c[1][0] + c[2][0], S1 = c[1][1] + c[2][1], S2 = c[1][2] + c[2][2];
    if (A0 > 0)
        return 6;
    if (S0 > 0)
        return 5;
    if (A1 > 0)
        return 4;
    if (S1 > 0)
        return 3;
    if (A2 > 0)
        return 2;
    if (S2 > 0)
        return 1;
    return 0;
}

Defect2Result CountDefects2(const LumaPlane& luma, const DefectSettings2& s, int32_t sumLimit, bool capture,
    OverlaySink* marks, const PanelGeometry& g, RowWorkers* workers)
{
    Defect2Result r;
    const auto zones = Defect2Zones(luma.Width, luma.Height);
    if (!zones)
        return r;
    r.Supported = true;
    r.Zones = *zones;
    const auto& z = r.Zones;
    const int32_t W = luma.Width, H = luma.Height;
    const Extended n = static_cast<Extended>(int64_t { z[1] } * z[3]);
    int64_t sum = 0;
    for (int32_t y = z[2]; y <= z[2] + z[3] - 1; ++y)
        for (int32_t x = z[0]; x <= z[0] + z[1] - 1; ++x)
            sum += luma.at(x, y);
    r.Mean = static_cast<Extended>(sum) / n;
    Extended squares = 0;
    for (int32_t y = z[2]; y <= z[2] + z[3] - 1; ++y)
        for (int32_t x = z[0]; x <= z[0] + z[1] - 1; ++x) {
            const Extended d = static_cast<Extended>(luma.at(x, y)) - r.Mean;
            squares += d * d;
        }
    r.Rms = std::sqrt(squares / n);
    const Extended root = std::sqrt(static_cast<Extended>(std::clamp(sumLimit, Range::SumLimit.Min, Range::SumLimit.Max)));
    auto level = [&](int32_t factor) {
        return truncated(r.Mean + root * r.Rms * static_cast<Extended>(factor) / 10).value_or(0);
    };
    r.Level0 = level(s.ClassThreshold1);
    r.Level1 = level(s.ClassThreshold2);
    r.Level2 = level(s.ClassThreshold3);
    const int64_t L0 = r.Level0, L1 = r.Level1, L2 = r.Level2;

    const bool marking = capture && marks;
    struct Band {
        std::array<std::array<int64_t, 3>, 3> Counts {};
        BandMarks Marks;
    };
    const size_t rows = size_t(std::max(0, H - 2));
    const size_t bands = bandsFor(workers, rows, 16);
    std::vector<Band> tally(bands);
    withMapAbove(L2, [&](auto orig) {
        std::vector<uint8_t>& keep = keepBuffer();
        mergeFlags(luma.Y.data(), W, H, orig, keep, workers);
        runBands(workers, bands, [&](size_t band) {
            size_t first = 0, last = 0;
            bandRows(rows, bands, band, first, last);
            Band& b = tally[band];
            for (int32_t y = int32_t(first) + 1; y < int32_t(last) + 1; ++y) {
                const uint8_t* kept = keep.data() + size_t(y) * size_t(W);
                for (int32_t x = nextKept(kept, 1, W - 1); x < W - 1; x = nextKept(kept, x + 1, W - 1)) {
                    const int64_t v = orig(luma.Y[size_t(y) * size_t(W) + size_t(x)]);
                    if (v == 0)
                        continue;
                    int c = -1;
                    if (L2 < v && v <= L1)
                        c = 2;
                    else if (L1 < v && v <= L0)
                        c = 1;
                    else if (v > L0)
                        c = 0;
                    if (marking && c >= 0)
                        b.Marks.add(x, y, c);
                    int zone = -1;
                    for (int k = 0; k < 3 && zone < 0; ++k) {
                        const int32_t zx = z[4 * k], zw = z[4 * k + 1], zy = z[4 * k + 2], zh = z[4 * k + 3];
                        if (zx < x && x < zx + zw && zy < y && y < zy + zh)
                            zone = k;
                    }
                    if (zone >= 0 && c >= 0)
                        ++b.Counts[size_t(zone)][size_t(c)];
                }
            }
        });
    });
    std::vector<BandMarks> found;
    for (Band& b : tally) {
        for (size_t k = 0; k < 3; ++k)
            for (size_t c = 0; c < 3; ++c)
                r.Counts[k][c] += b.Counts[k][c];
        found.push_back(std::move(b.Marks));
    }
    if (marking) {
        const uint32_t colors[3] = { kRed, kYellow, kLime };
        emitMarks(found, [&](int32_t x, int32_t y, int c) { CircleMark(*marks, g, x, y, colors[c]); });
    }
    r.Quality = QualityClass(r.Counts);
    return r;
}

void Defect2ZoneOutlines(OverlaySink& sink, const std::array<int32_t, 12>& z, const PanelGeometry& g)
{
    const uint32_t colors[3] = { kRed, kYellow, kLime };
    for (int k = 2; k >= 0; --k) {
        const int64_t sx = divOrZero((int64_t { g.PanelWidth } - 1) * z[4 * k], g.FrameWidth);
        const int64_t sw = divOrZero((int64_t { g.PanelWidth } - 1) * z[4 * k + 1], g.FrameWidth);
        const int64_t sy = divOrZero((int64_t { g.PanelHeight } - 1) * z[4 * k + 2], g.FrameHeight);
        const int64_t sh = divOrZero((int64_t { g.PanelHeight } - 1) * z[4 * k + 3], g.FrameHeight);
        closedPath(sink, colors[k], 1, sx, sy, sx + sw, sy + sh);
    }
}

// ---- Defect list 3 -----------------------------------------------------

DefectWindow Defect3Window(const DefectSettings3& s, int32_t W, int32_t H)
{
    DefectWindow w;
    if (W <= 0 || H <= 0)
        return w;
    if (!s.ByCentralZone)
        return { 0, W - 1, 0, H - 1 };
    const DefectZone z = CentralZone(s, W, H);
    return { std::max(0, z.Left), std::min(W - 1, z.Right), std::max(0, z.Top), std::min(H - 1, z.Bottom) };
}

std::vector<ListedRun> CountDefects3(const LumaPlane& luma, int32_t level, const DefectWindow& w, bool even, bool odd)
{
    std::vector<ListedRun> runs;
    if (luma.empty())
        return runs;
    const int32_t x0 = std::max(0, w.X0), x1 = std::min(luma.Width - 1, w.X1);
    const int32_t y0 = std::max(0, w.Y0), y1 = std::min(luma.Height - 1, w.Y1);
    for (int32_t y = y0; y <= y1; ++y) {
        if (!((even && y % 2 == 0) || (odd && y % 2 != 0)))
            continue;
        const int32_t* row = luma.row(y);
        bool inRun = false, recorded = false;
        for (int32_t x = x0; x <= x1; ++x) {
            const int32_t v = row[x] & 0xFF;
            if (v > level) {
                if (!inRun) {
                    inRun = true;
                    recorded = runs.size() < 100;
                    if (recorded)
                        runs.push_back({ v, x, y });
                } else if (recorded && v > runs.back().Value) {
                    runs.back().Value = v;
                }
            } else {
                inRun = false;
            }
        }
    }
    std::stable_sort(runs.begin(), runs.end(), [](const ListedRun& a, const ListedRun& b) { return a.Value > b.Value; });
    return runs;
}

int32_t SearchDefectLevel(const LumaPlane& luma, const DefectWindow& w, bool even, bool odd, int32_t wanted)
{
    // runs(L) for every level at once: a run starts at x for each level L
    // with prev <= L < v, prev being the value before x in the row (-1 at
    // the row's start).
    std::array<int64_t, 257> starts {};
    if (!luma.empty()) {
        const int32_t x0 = std::max(0, w.X0), x1 = std::min(luma.Width - 1, w.X1);
        const int32_t y0 = std::max(0, w.Y0), y1 = std::min(luma.Height - 1, w.Y1);
        for (int32_t y = y0; y <= y1; ++y) {
            if (!((even && y % 2 == 0) || (odd && y % 2 != 0)))
                continue;
            const int32_t* row = luma.row(y);
            int32_t prev = -1;
            for (int32_t x = x0; x <= x1; ++x) {
                const int32_t v = row[x] & 0xFF;
                const int32_t lowest = std::max(prev, 0);
                if (v > lowest) {
                    starts[size_t(lowest)] += 1;
                    starts[size_t(v)] -= 1;
                }
                prev = v;
            }
        }
    }
    std::array<int64_t, 256> runs {};
    int64_t acc = 0;
    for (int L = 0; L < 256; ++L) {
        acc += starts[size_t(L)];
        runs[size_t(L)] = acc;
    }
    for (int L = 255; L >= 0; --L)
        if (std::min<int64_t>(runs[size_t(L)], 100) >= wanted)
            return L;
    return 0;
}

std::string DefectReportLine(int i, const std::string& row, const std::string& column)
{
    return " STROKA" + std::to_string(i) + "=HD.Q[]==" + row + "; PIXEL" + std::to_string(i) + "=PIX.Q[]==" + column
        + ";";
}

} // namespace zelcam::measure
