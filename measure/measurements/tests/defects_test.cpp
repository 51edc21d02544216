// The defect counts and the defect list on small pictures, and against
// plainly written references on noise with a fixed seed.
#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "measure/core/row_workers.h"
#include "measure/measurements/measures.h"
#include "measure/measurements/tests/pictures.h"

namespace zelcam::measure {
namespace {

using testing::Grey;
using testing::PlaneOf;

// A plane from a function, without going through pixels.
LumaPlane Plane(int w, int h, const std::function<int(int x, int y)>& value)
{
    LumaPlane p;
    p.Width = w;
    p.Height = h;
    // Rows form the outer loop because the plane is row-major and push_back appends the cells in
    // that order. A value function that draws random numbers is therefore called in a fixed order
    // too.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.Y.push_back(value(x, y));
    return p;
}

LumaPlane WithPoints(int w, int h, int background, const std::vector<std::tuple<int, int, int>>& points)
{
    LumaPlane p = Plane(w, h, [&](int, int) { return background; });
    // A later entry overwrites an earlier one at the same place. The coordinates are not checked,
    // so every point has to lie inside the plane.
    for (auto [x, y, v] : points)
        p.Y[size_t(y) * w + x] = v;
    return p;
}

// The zone fields keep their defaults, which the tests below count on unless they set the fields
// themselves.
DefectSettings1 Settings1(Extended t1, Extended t2, bool concatenate)
{
    DefectSettings1 s;
    s.Threshold1 = t1;
    s.Threshold2 = t2;
    s.Concatenate = concatenate;
    return s;
}

// Field counts come before zone counts here, unlike the order in the struct; the expected tuples
// follow this order.
auto Counts(const Defect1Counts& c) { return std::make_tuple(c.Field12, c.Field2, c.Zone12, c.Zone2); }

// ---- The merge ---------------------------------------------------------

// The merge as the steps say it, on a map indexed [x][y].
void ReferenceMerge(std::vector<std::vector<int>>& map, int W, int H)
{
    const int order[8][2] = { { 1, 0 }, { 1, 1 }, { 0, 1 }, { -1, 1 }, { -1, 0 }, { -1, -1 }, { 0, -1 }, { 1, -1 } };
    // Only inner cells are visited, so all eight neighbours exist. The map is changed in place:
    // the row above and the cell to the left are already merged, while the cell to the right and
    // the row below still hold their first values.
    for (int y = 1; y <= H - 2; ++y)
        for (int x = 1; x <= W - 2; ++x) {
            const int v = map[x][y];
            if (v == 0)
                continue;
            bool keep = true;
            // A tie clears the cell too, since it must be strictly above every neighbour. In a
            // plateau each cell falls until the last one in scan order, whose equals have all been
            // cleared by then.
            for (const auto& d : order)
                if (!(v > map[x + d[0]][y + d[1]]))
                    keep = false;
            if (!keep)
                map[x][y] = 0;
        }
}

TEST(Merge, KeepsLocalMaximaInScanOrder)
{
    std::mt19937 random(11);
    for (int round = 0; round < 20; ++round) {
        // Sizes start at 3, the smallest that has an inner cell.
        const int W = 3 + int(random() % 20), H = 3 + int(random() % 15);
        std::vector<int32_t> map(size_t(W) * H);
        std::vector<std::vector<int>> ref(W, std::vector<int>(H));
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // Two cells in three are 0 on average and the rest take one of five levels, so
                // equal neighbours turn up often.
                const int v = random() % 3 == 0 ? int(random() % 5) * 40 : 0;
                map[size_t(y) * W + x] = v;
                ref[x][y] = v;
            }
        MergeLocalMaxima(map, W, H);
        ReferenceMerge(ref, W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                ASSERT_EQ(map[size_t(y) * W + x], ref[x][y]) << round << " " << x << " " << y;
    }
    // A 3 x 3 plateau leaves its last cell; a falling ramp leaves two.
    std::vector<int32_t> plateau(25, 0);
    // The block covers cells 1 to 3 in both directions. Cell (3, 3) is visited last and by then
    // sees only zeros around it, so it alone stays.
    for (int y = 1; y <= 3; ++y)
        for (int x = 1; x <= 3; ++x)
            plateau[size_t(y) * 5 + x] = 200;
    MergeLocalMaxima(plateau, 5, 5);
    EXPECT_EQ(std::count(plateau.begin(), plateau.end(), 200), 1);
    EXPECT_EQ(plateau[3 * 5 + 3], 200);
    // The inner row is 200, 150, 100. 200 stays, 150 falls because of the 200 on its left, and 100
    // then stands beside two zeros and stays.
    std::vector<int32_t> ramp = { 0, 0, 0, 0, 0, 0, 200, 150, 100, 0, 0, 0, 0, 0, 0 };
    MergeLocalMaxima(ramp, 5, 3);
    EXPECT_EQ(ramp, (std::vector<int32_t> { 0, 0, 0, 0, 0, 0, 200, 0, 100, 0, 0, 0, 0, 0, 0 }));
}

// Random maps whose merge reaches far: plateaus and ties, values of any
// sign, and columns falling row after row, whose cells keep or lose their
// value by the fate of the cell above, across any cut into bands.
std::vector<int32_t> RandomMap(std::mt19937& random, int kind, int W, int H)
{
    std::vector<int32_t> map(size_t(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            int32_t v = 0;
            switch (kind) {
            case 0: // few levels: plateaus and ties
                v = random() % 3 == 0 ? int32_t(random() % 4) * 50 : 0;
                break;
            case 1: // falling columns with a little noise
                // The noise is at most 2 against a step of 4, so a cell is always below the one
                // above it. Row 0 is not merged, so row 1 of an inner column falls, row 2 then
                // stays, row 3 falls, and so on downwards. The fate of a cell deep in the picture
                // thus depends on all the rows above it.
                v = x % 3 == 1 ? 5000 - 4 * y + int32_t(random() % 3) : int32_t(random() % 2);
                break;
            case 2: // both signs
                v = int32_t(random() % 9) - 4;
                break;
            default: // anything, the extremes included
                v = random() % 7 == 0 ? (random() % 2 ? INT32_MAX : INT32_MIN) : int32_t(random());
                break;
            }
            map[size_t(y) * W + x] = v;
        }
    return map;
}

TEST(Merge, InBandsOnWorkersAsInScanOrder)
{
    std::mt19937 random(29);
    // Two pools of different size, so that the outcome is shown not to depend on the number of
    // workers.
    RowWorkers four(4), seven(7);
    for (int round = 0; round < 40; ++round) {
        const int kind = round % 4;
        // Heights up to 402 leave plenty of rows to share out, and small heights give fewer rows
        // than the larger pool has workers.
        const int W = 3 + int(random() % 60), H = 3 + int(random() % 400);
        const std::vector<int32_t> map = RandomMap(random, kind, W, H);
        std::vector<std::vector<int>> ref(W, std::vector<int>(H));
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                ref[x][y] = map[size_t(y) * W + x];
        ReferenceMerge(ref, W, H);
        // The null entry is the run without workers. It is cast because the list needs one element
        // type, and a bare nullptr has a type of its own.
        for (RowWorkers* workers : { static_cast<RowWorkers*>(nullptr), &four, &seven }) {
            // The merge works in place, so each run gets a fresh copy of the same map.
            std::vector<int32_t> merged = map;
            MergeLocalMaxima(merged, W, H, workers);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    ASSERT_EQ(merged[size_t(y) * W + x], ref[x][y]) << "round " << round << " at " << x << ", " << y
                                                                    << " on " << (workers ? workers->threads() : 1);
        }
    }
}

// ---- Defect count 1 ----------------------------------------------------

TEST(Defects1, CountsBetweenAndAboveTheThresholdsInFieldAndZone)
{
    const PanelGeometry g { 100, 100, 100, 100 };
    // Zone of a 100 x 100 picture at 25 %, 50 %: x0 24, x1 73 (exclusive).
    struct Case {
        const char* name;
        std::vector<std::tuple<int, int, int>> points;
        Extended t1, t2;
        bool concatenate;
        std::tuple<int64_t, int64_t, int64_t, int64_t> expected; // field12, field2, zone12, zone2
    };
    // With T1 150 and T2 100 no value can be above T1 and at most T2, so 120 and 210 both count as
    // above T2. The zone excludes its edges: columns 24 and 73 count in the field only, column 25
    // counts in both. The "between" case asks for the merge but runs in processing mode, where no
    // merge takes place.
    const Case cases[] = {
        { "hot pixel", { { 50, 50, 200 } }, 100, 150, false, { 0, 1, 0, 1 } },
        { "between", { { 50, 50, 120 } }, 100, 150, true, { 1, 0, 1, 0 } },
        { "on the zone's border", { { 24, 50, 120 }, { 73, 50, 120 } }, 100, 150, false, { 2, 0, 0, 0 } },
        { "just inside", { { 25, 72, 120 } }, 100, 150, false, { 1, 0, 1, 0 } },
        { "T1 above T2", { { 50, 50, 120 }, { 60, 60, 210 } }, 150, 100, false, { 0, 2, 0, 2 } },
        { "border point", { { 0, 50, 200 } }, 100, 150, false, { 0, 1, 0, 0 } },
    };
    for (const Case& c : cases) {
        const LumaPlane p = WithPoints(100, 100, 10, c.points);
        EXPECT_EQ(Counts(CountDefects1(p, Settings1(c.t1, c.t2, c.concatenate), 1.0L, false, nullptr, g)), c.expected)
            << c.name;
    }

    // Even at 100 percent the zone leaves out the picture's edge: it runs from 0 to 99 with both
    // ends excluded. All three points count in the field, but only the one at column 50 counts in
    // the zone.
    DefectSettings1 whole = Settings1(100, 150, false);
    whole.ZoneSize = 100;
    whole.ZoneOffsetX = whole.ZoneOffsetY = 0;
    EXPECT_EQ(Counts(CountDefects1(WithPoints(100, 100, 10, { { 0, 50, 200 }, { 99, 50, 200 }, { 50, 50, 200 } }),
                  whole, 1.0L, false, nullptr, g)),
        std::make_tuple(0, 3, 0, 1));
}

TEST(Defects1, MergeInCaptureModeOnly)
{
    const PanelGeometry g { 20, 20, 20, 20 };
    // A 3 x 3 block and a hot pixel on the border.
    std::vector<std::tuple<int, int, int>> points { { 0, 5, 200 } };
    // The block holds nine equal cells, so the merge brings it down to one.
    for (int y = 10; y < 13; ++y)
        for (int x = 10; x < 13; ++x)
            points.push_back({ x, y, 200 });
    const LumaPlane p = WithPoints(20, 20, 10, points);
    const DefectSettings1 s = Settings1(100, 150, true);
    // The block gives 1 and the hot pixel in column 0 gives nothing, because after a merge only
    // inner cells are counted. The two other runs count 9 + 1 = 10.
    EXPECT_EQ(CountDefects1(p, s, 1.0L, true, nullptr, g).Field2, 1);
    // Processing mode counts every cell, as without the merge.
    EXPECT_EQ(CountDefects1(p, s, 1.0L, false, nullptr, g).Field2, 10);
    EXPECT_EQ(CountDefects1(p, Settings1(100, 150, false), 1.0L, true, nullptr, g).Field2, 10);
}

TEST(Defects1, ThresholdsInShownUnitsAndTheirGuards)
{
    const PanelGeometry g { 10, 10, 10, 10 };
    const LumaPlane p = WithPoints(10, 10, 0, { { 5, 5, 100 } });
    // 30 / 0.3 is 99.999... in the extended type: the point is above it.
    EXPECT_EQ(CountDefects1(p, Settings1(30, 1000, false), 0.3L, false, nullptr, g).Field12, 1);
    // T2 becomes 200 / 2 = 100, which the point equals. The upper end belongs to the first class,
    // so it still counts there.
    EXPECT_EQ(CountDefects1(p, Settings1(60, 200, false), 2.0L, false, nullptr, g).Field12, 1); // T1 = 30
    // Scale 0 or a threshold that is no number: nothing is counted.
    EXPECT_FALSE(CountDefects1(p, Settings1(30, 100, false), 0.0L, false, nullptr, g).Valid);
    EXPECT_FALSE(CountDefects1(p, Settings1(NAN, 100, false), 1.0L, false, nullptr, g).Valid);
    // 1e30 is a finite number, but far beyond what a 64-bit integer holds, so no threshold can be
    // formed from it.
    EXPECT_FALSE(CountDefects1(p, Settings1(1e30L, 100, false), 1.0L, false, nullptr, g).Valid);
    // The same picture with ordinary settings is valid, which ties the refusals above to the scale
    // and the thresholds.
    EXPECT_TRUE(CountDefects1(p, Settings1(30, 100, false), 1.0L, false, nullptr, g).Valid);
}

TEST(Defects1, MarksTheFirstHundredOfEachClass)
{
    std::vector<std::tuple<int, int, int>> points;
    // Points lie three columns and three rows apart, 30 to a row, so none touches another and the
    // merge keeps all 150.
    for (int i = 0; i < 150; ++i)
        points.push_back({ 2 + (i % 30) * 3, 2 + (i / 30) * 3, 200 });
    // Five points of the lower class in row 40, which the scan reaches after all the bright ones.
    for (int i = 0; i < 5; ++i)
        points.push_back({ 2 + i * 3, 40, 120 });
    const LumaPlane p = WithPoints(100, 50, 10, points);
    OverlaySink marks;
    // The panel is twice the picture's size. Picture point (2, 2) falls on panel point (4, 4), and
    // the mark's box starts 10 to the left and above, at (-6, -6).
    const Defect1Counts c = CountDefects1(p, Settings1(100, 150, true), 1.0L, true, &marks, { 100, 50, 200, 100 });
    // The limit of one hundred applies to the marks only; the count goes on to 150.
    EXPECT_EQ(c.Field2, 150);
    EXPECT_EQ(c.Field12, 5);
    EXPECT_EQ(std::count_if(marks.begin(), marks.end(), [](const OverlayShape& s) { return s.Color == kRed; }), 100);
    // Each class has its own limit, so the five yellow marks are drawn although a hundred red ones
    // came before them.
    EXPECT_EQ(std::count_if(marks.begin(), marks.end(), [](const OverlayShape& s) { return s.Color == kYellow; }), 5);
    // The first mark is at the first point, on the panel's scale.
    EXPECT_EQ(marks[0].Points[0], (std::array<int64_t, 2> { -6, -6 }));
    // Processing mode draws nothing.
    marks.clear();
    CountDefects1(p, Settings1(100, 150, true), 1.0L, false, &marks, { 100, 50, 200, 100 });
    EXPECT_TRUE(marks.empty());
}

TEST(Defects1, PicturesOfEverySize)
{
    // Larger than the old fixed map, and the smallest: counted, no
    // read or write outside.
    const LumaPlane big = WithPoints(1000, 800, 10, { { 900, 700, 200 }, { 999, 799, 200 } });
    DefectSettings1 s = Settings1(100, 150, true);
    // The point at (999, 799) is the picture's last corner. Capture mode with the merge counts
    // inner cells only and finds one point, processing mode finds both.
    EXPECT_EQ(CountDefects1(big, s, 1.0L, true, nullptr, { 1000, 800, 500, 400 }).Field2, 1);
    EXPECT_EQ(CountDefects1(big, s, 1.0L, false, nullptr, { 1000, 800, 500, 400 }).Field2, 2);
    for (auto [w, h] : { std::pair { 1, 1 }, { 2, 1 }, { 1, 3 }, { 3, 3 } }) {
        const LumaPlane tiny = Plane(w, h, [](int, int) { return 255; });
        // Even the 3 x 3 one: its centre is not above its equal neighbours.
        EXPECT_EQ(CountDefects1(tiny, s, 1.0L, true, nullptr, { w, h, 10, 10 }).Field2, 0);
        // Processing mode counts border cells as well, so every cell of 255 is above T2 and the
        // count is the picture's area.
        EXPECT_EQ(CountDefects1(tiny, s, 1.0L, false, nullptr, { w, h, 10, 10 }).Field2, w * h);
    }
    // An empty plane gives an invalid result, which sets it apart from a picture in which nothing
    // was found.
    EXPECT_FALSE(CountDefects1(LumaPlane {}, s, 1.0L, false, nullptr, {}).Valid);
}

// ---- Defect count 2 ----------------------------------------------------

TEST(Defects2, ClassesZonesAndGrade)
{
    const DefectSettings2 defaults;
    // Other sizes are not counted.
    EXPECT_FALSE(CountDefects2(Plane(800, 600, [](int, int) { return 10; }), defaults, 2, false, nullptr, {}).Supported);

    // Flat: every level is Trunc(M); nothing is above it.
    const Defect2Result flat = CountDefects2(Plane(768, 576, [](int, int) { return 100; }), defaults, 2, false, nullptr, {});
    EXPECT_TRUE(flat.Supported);
    // A flat picture has deviation 0, so all three levels fall on the mean. A value must be
    // strictly above a level to count, hence grade 0.
    EXPECT_EQ(std::make_tuple(flat.Level0, flat.Level1, flat.Level2), std::make_tuple(100, 100, 100));
    EXPECT_EQ(flat.Quality, 0);

    // Checkerboard 15 / 17: M 16, S 1.
    auto board = [](int x, int y) { return (x + y) % 2 ? 17 : 15; };
    // Both sides of the picture are even, so 15 and 17 occur equally often and the mean and
    // deviation come out exact.
    const Defect2Result two = CountDefects2(Plane(768, 576, board), defaults, 2, false, nullptr, {});
    EXPECT_EQ(two.Mean, 16.0L);
    EXPECT_EQ(two.Rms, 1.0L);
    // The levels lie 8, 4 and 2 above the mean of 16 here; with the limit 1 below they lie 6, 3
    // and 1 above it.
    EXPECT_EQ(std::make_tuple(two.Level0, two.Level1, two.Level2), std::make_tuple(24, 20, 18));
    const Defect2Result one = CountDefects2(Plane(768, 576, board), defaults, 1, false, nullptr, {});
    EXPECT_EQ(std::make_tuple(one.Level0, one.Level1, one.Level2), std::make_tuple(22, 19, 17));

    // Dark flat with single bright points.
    struct Case {
        int x, y;
        std::pair<int, int> zoneClass;
        int quality;
    };
    // One point of 255 on 442368 pixels of 10 leaves the mean near 10 and the deviation near 0.37.
    // All levels stay far below 255 and the point is of class 0. The pair names the zone and class
    // expected to hold it.
    for (const Case& c : { Case { 400, 300, { 0, 0 }, 6 }, Case { 50, 300, { 2, 0 }, 5 }, Case { 200, 300, { 1, 0 }, 5 } }) {
        const Defect2Result r = CountDefects2(WithPoints(768, 576, 10, { { c.x, c.y, 255 } }), defaults, 2, false, nullptr, {});
        // The whole table is compared, so a point counted in a second zone or class as well would
        // fail the test.
        std::array<std::array<int64_t, 3>, 3> expected {};
        expected[c.zoneClass.first][c.zoneClass.second] = 1;
        EXPECT_EQ(r.Counts, expected) << c.x;
        EXPECT_EQ(r.Quality, c.quality) << c.x;
    }
    // On the border, and in the margin outside every zone: not counted.
    EXPECT_EQ(CountDefects2(WithPoints(768, 576, 10, { { 0, 300, 255 }, { 5, 300, 255 } }), defaults, 2, false, nullptr, {})
                  .Quality,
        0);

    // Points of each class in zone 0 of the 640 x 480 checkerboard, N = 1
    // (levels 17, 19, 22). Odd places keep the board's 17 around them.
    const LumaPlane classes = [&] {
        // The three points add 23 in total over 307200 pixels, too little to move the truncated
        // levels.
        LumaPlane p = Plane(640, 480, board);
        // The places have an even sum of coordinates, where the board holds 15. Their neighbours
        // of 17 are not above level 17 and enter the merge as 0, so each point stands alone.
        p.Y[size_t(301) * 640 + 301] = 18; // class 2
        p.Y[size_t(301) * 640 + 311] = 20; // class 1
        p.Y[size_t(311) * 640 + 301] = 30; // class 0
        return p;
    }();
    OverlaySink marks;
    const Defect2Result r = CountDefects2(classes, defaults, 1, true, &marks, { 640, 480, 640, 480 });
    EXPECT_EQ(r.Counts[0], (std::array<int64_t, 3> { 1, 1, 1 }));
    EXPECT_EQ(r.Quality, 6);
    // The marks come in scan order: 18 and 20 lie in row 301, 30 lies in row 311. This gives lime
    // for class 2, yellow for class 1 and red for class 0.
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_EQ(marks[0].Color, kLime);
    EXPECT_EQ(marks[1].Color, kYellow);
    EXPECT_EQ(marks[2].Color, kRed);

    // The grade is the worst class present, zone 0 worse than the rings.
    using C = std::array<std::array<int64_t, 3>, 3>;
    // Rows are zones and columns are classes. The values follow 5 - 2 * class, plus 1 in zone 0:
    // class 2 gives 1 or 2, class 1 gives 3 or 4, class 0 gives 5 or 6. How many points a class
    // has makes no difference, as the four in the next line show.
    EXPECT_EQ(QualityClass(C {}), 0);
    EXPECT_EQ(QualityClass(C { { { 0, 0, 0 }, { 0, 0, 0 }, { 0, 0, 4 } } }), 1);
    EXPECT_EQ(QualityClass(C { { { 0, 0, 1 }, { 0, 0, 3 }, { 0, 0, 0 } } }), 2);
    EXPECT_EQ(QualityClass(C { { { 0, 0, 1 }, { 0, 2, 0 }, { 0, 0, 0 } } }), 3);
    EXPECT_EQ(QualityClass(C { { { 0, 1, 0 }, { 0, 2, 0 }, { 0, 0, 0 } } }), 4);
    // A class 0 point in zone 2 outweighs the class 1 point in zone 0, 5 against 4: the class
    // decides first, the zone second.
    EXPECT_EQ(QualityClass(C { { { 0, 1, 0 }, { 0, 0, 0 }, { 1, 0, 0 } } }), 5);
    EXPECT_EQ(QualityClass(C { { { 1, 0, 0 }, { 0, 0, 0 }, { 0, 0, 0 } } }), 6);

    OverlaySink outlines;
    Defect2ZoneOutlines(outlines, *Defect2Zones(768, 576), { 768, 576, 768, 576 });
    ASSERT_EQ(outlines.size(), 3u);
    // Zone 2 is outlined first, so index 0 is zone 2 in lime and index 2 is zone 0 in red, the
    // colours the classes of the same number have in reverse.
    EXPECT_EQ(outlines[0].Color, kLime);
    EXPECT_EQ(outlines[2].Color, kRed);
    // Zone 0 at 767/768 of its place: (238, 150) to (238 + 289, 150 + 273).
    EXPECT_EQ(outlines[2].Points[0], (std::array<int64_t, 2> { 238, 150 }));
    // Point 2 of the outline is the corner opposite point 0.
    EXPECT_EQ(outlines[2].Points[2], (std::array<int64_t, 2> { 527, 423 }));
}

// ---- Both counts in bands ---------------------------------------------

// A mark as colour and centre: the panels below show the picture 1:1.
using MarkList = std::vector<std::tuple<uint32_t, int64_t, int64_t>>;

MarkList MarksOf(const OverlaySink& sink)
{
    MarkList out;
    // The first point of a mark is its box's upper left corner, 10 pixels from the centre both
    // ways. Adding 10 gives the picture point only on a panel of the picture's own size.
    for (const OverlayShape& s : sink)
        out.emplace_back(s.Color, s.Points[0][0] + 10, s.Points[0][1] + 10);
    return out;
}

// Count 1 as the steps say it: the map, the merge in capture mode, then one
// scan; a mark for each of the first 100 of a class.
Defect1Counts ReferenceDefects1(
    const LumaPlane& p, int64_t T1, int64_t T2, const DefectSettings1& s, bool capture, MarkList& marks)
{
    const int W = p.Width, H = p.Height;
    // Start and extent are truncated separately. For W 768, offset 10 and size 50, x0 is 76 and x1
    // is 76 + 383 = 459, whereas 60 percent taken in one step would give 460.
    const int64_t x0 = (W - 1) * int64_t { s.ZoneOffsetX } / 100, x1 = x0 + (W - 1) * int64_t { s.ZoneSize } / 100;
    const int64_t y0 = (H - 1) * int64_t { s.ZoneOffsetY } / 100, y1 = y0 + (H - 1) * int64_t { s.ZoneSize } / 100;
    Defect1Counts r;
    r.Valid = true;
    // The range up to T2 is tested first. A cell of 0 falls through both tests at the thresholds
    // used here, so the callers can pass the whole map. Counts go on after the hundredth point,
    // only the marks stop.
    auto count = [&](int64_t v, int x, int y) {
        const bool inZone = x0 < x && x < x1 && y0 < y && y < y1;
        if (T1 < v && v <= T2) {
            if (++r.Field12 <= 100 && capture)
                marks.emplace_back(kYellow, x, y);
            r.Zone12 += inZone;
        } else if (v > T2) {
            if (++r.Field2 <= 100 && capture)
                marks.emplace_back(kRed, x, y);
            r.Zone2 += inZone;
        }
    };
    std::vector<std::vector<int>> map(W, std::vector<int>(H));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int v = p.at(x, y);
            // Either threshold lets a value in, which matters when T1 is the larger one: a value
            // between the two must still be kept.
            map[x][y] = (v > T1 || v > T2) ? v : 0;
            // Without the merge each point is counted as it is met, border included, and capture
            // only decides whether it is marked.
            if (!s.Concatenate && (v > T1 || v > T2))
                count(v, x, y);
        }
    if (!s.Concatenate)
        return r;
    // Processing mode counts the unmerged map over the whole picture, border included.
    if (!capture) {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                count(map[x][y], x, y);
        return r;
    }
    ReferenceMerge(map, W, H);
    // The merge never tests border cells, so they are left out of the count; otherwise they would
    // count without having been compared.
    for (int y = 1; y <= H - 2; ++y)
        for (int x = 1; x <= W - 2; ++x)
            if (map[x][y] != 0)
                count(map[x][y], x, y);
    return r;
}

// Count 2's classes over its merged map, as the steps say them.
std::array<std::array<int64_t, 3>, 3> ReferenceDefects2(
    const LumaPlane& p, const Defect2Result& levels, MarkList& marks)
{
    const int W = p.Width, H = p.Height;
    // Zones and levels are taken from the result under test. This reference therefore checks the
    // merge, the classes, the zones' membership and the marks, but not how the levels were formed.
    const auto& z = levels.Zones;
    std::vector<std::vector<int>> map(W, std::vector<int>(H));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            map[x][y] = p.at(x, y) > levels.Level2 ? p.at(x, y) : 0;
    ReferenceMerge(map, W, H);
    std::array<std::array<int64_t, 3>, 3> counts {};
    int64_t marked[3] = {};
    const uint32_t colors[3] = { kRed, kYellow, kLime };
    for (int y = 1; y <= H - 2; ++y)
        for (int x = 1; x <= W - 2; ++x) {
            const int64_t v = map[x][y];
            if (v == 0)
                continue;
            // Each class includes its upper level and excludes its lower one. With levels 24, 20
            // and 18, values 19 and 20 are class 2, 21 to 24 are class 1, and 25 is class 0.
            int c = -1;
            if (levels.Level2 < v && v <= levels.Level1)
                c = 2;
            else if (levels.Level1 < v && v <= levels.Level0)
                c = 1;
            else if (v > levels.Level0)
                c = 0;
            if (c < 0)
                continue;
            // The mark comes before the zone test, so a point outside all three zones is marked
            // though it is not counted in any.
            if (++marked[c] <= 100)
                marks.emplace_back(colors[c], x, y);
            // A zone is stored as x, width, y, height, and its edges are excluded. The break gives
            // a point to the first zone that holds it, so a point inside several zones counts
            // once, in the lowest numbered.
            for (int k = 0; k < 3; ++k)
                if (z[4 * k] < x && x < z[4 * k] + z[4 * k + 1] && z[4 * k + 2] < y
                    && y < z[4 * k + 2] + z[4 * k + 3]) {
                    ++counts[k][c];
                    break;
                }
        }
    return counts;
}

TEST(DefectCounts, InBandsOnWorkersAsInOneScan)
{
    std::mt19937 random(57);
    RowWorkers workers(5);
    for (int round = 0; round < 6; ++round) {
        // Noise over a ramp, bright points and small plateaus; at 768 x 576
        // for count 2, at other sizes for count 1.
        const int W = round < 3 ? 768 : 100 + int(random() % 500), H = round < 3 ? 576 : 40 + int(random() % 400);
        // The spread grows from 5 to 40. The ramp ends near 139, so its bright side passes the
        // threshold of 120 without any added point, and in the last round the noise can also pass
        // 170.
        const int spread = 5 + round * 7;
        LumaPlane p = Plane(W, H, [&](int x, int) { return 40 + x * 100 / W + int(random() % spread); });
        // Blocks of one to three columns and two rows with one value make ties for the merge, and
        // they are cut off at the picture's edge. Their values of 150 to 255 fall on both sides of
        // the upper threshold.
        for (int i = 0; i < 300 + round * 100; ++i) {
            const int x = int(random() % W), y = int(random() % H), v = 150 + int(random() % 106);
            for (int dy = 0; dy < 2 && y + dy < H; ++dy)
                for (int dx = 0; dx < 1 + i % 3 && x + dx < W; ++dx)
                    p.Y[size_t(y + dy) * W + x + dx] = v;
        }
        // Panel and picture have the same size, which MarksOf needs to recover the picture points.
        const PanelGeometry g { W, H, W, H };
        for (bool concatenate : { true, false })
            for (bool capture : { true, false }) {
                DefectSettings1 s = Settings1(120, 170, concatenate);
                // The horizontal offset changes with the round and the vertical one does not, so a
                // mix-up of the two axes would show in the zone counts.
                s.ZoneOffsetX = 10 + round;
                s.ZoneSize = 50;
                MarkList expectedMarks;
                const Defect1Counts expected = ReferenceDefects1(p, 120, 170, s, capture, expectedMarks);
                for (RowWorkers* w : { static_cast<RowWorkers*>(nullptr), &workers }) {
                    // The marks are compared in order, not only in number. A run in bands must
                    // give the marks in scan order and stop at the first hundred of a class in the
                    // whole picture, not in each band.
                    OverlaySink marks;
                    const Defect1Counts c = CountDefects1(p, s, 1.0L, capture, &marks, g, w);
                    EXPECT_EQ(Counts(c), Counts(expected)) << round << concatenate << capture;
                    EXPECT_EQ(MarksOf(marks), expectedMarks) << round << concatenate << capture;
                }
            }
        if (W != 768)
            continue;
        const DefectSettings2 s2;
        // This run has capture off, yet its counts are compared with the merged reference: count 2
        // merges in both modes.
        const Defect2Result serial = CountDefects2(p, s2, 1 + round, false, nullptr, g);
        MarkList expectedMarks;
        const auto expected = ReferenceDefects2(p, serial, expectedMarks);
        EXPECT_EQ(serial.Counts, expected) << round;
        OverlaySink marks;
        const Defect2Result banded = CountDefects2(p, s2, 1 + round, true, &marks, g, &workers);
        EXPECT_EQ(banded.Counts, expected) << round;
        EXPECT_EQ(banded.Quality, QualityClass(expected)) << round;
        EXPECT_EQ(MarksOf(marks), expectedMarks) << round;
        // One class gives at most a hundred marks, so more than that proves that at least two
        // classes were marked and compared.
        EXPECT_GT(expectedMarks.size(), 100u) << round;
    }
}

// ---- Defect list 3 -----------------------------------------------------

// Runs above the level on the rows taken, as the steps say, and the level
// search by counting at every level from 255 down.
std::vector<ListedRun> ReferenceRuns(const LumaPlane& p, int level, const DefectWindow& w, bool even, bool odd)
{
    std::vector<ListedRun> runs;
    for (int y = w.Y0; y <= w.Y1; ++y) {
        // Even and odd refer to the row number in the picture, not to its distance from the
        // window's top.
        if (!((even && y % 2 == 0) || (odd && y % 2 == 1)))
            continue;
        bool inRun = false;
        int recorded = -1;
        for (int x = w.X0; x <= w.X1; ++x) {
            // Only the low byte counts: 300 becomes 44 and is not above a level of 100.
            const int v = p.at(x, y) & 0xFF;
            if (v > level && !inRun) {
                inRun = true;
                // Once the list holds 100 runs a new run is followed but not recorded. Without
                // this reset its points would raise the peak of an earlier run.
                recorded = -1;
                if (runs.size() < 100) {
                    runs.push_back({ v, x, y });
                    recorded = int(runs.size()) - 1;
                }
            } else if (v > level && inRun) {
                if (recorded >= 0 && v > runs[size_t(recorded)].Value)
                    runs[size_t(recorded)].Value = v;
            } else if (v <= level) {
                inRun = false;
            }
        }
    }
    // Bubble passes: swap neighbours while a later value is greater.
    bool swapped = true;
    // The swap asks for a strictly greater value, so equal peaks keep their row order. Sorting
    // comes after the cut at 100, so a brighter run found later never replaces a listed one.
    while (swapped) {
        swapped = false;
        for (size_t i = 1; i < runs.size(); ++i)
            if (runs[i].Value > runs[i - 1].Value) {
                std::swap(runs[i], runs[i - 1]);
                swapped = true;
            }
    }
    return runs;
}

int ReferenceSearch(const LumaPlane& p, const DefectWindow& w, bool even, bool odd, int wanted)
{
    int level = 255;
    for (;; --level) {
        // No byte is above 255, so the first count is 0 and only a wanted number of 0 stops there.
        // At level 0 the walk ends whether or not enough runs were found.
        if (int(ReferenceRuns(p, level, w, even, odd).size()) >= wanted || level == 0)
            break;
    }
    return level;
}

TEST(Defects3, RunsAboveTheLevel)
{
    // 200 and 210 form one run. It is listed with its peak 210 but at column 1, where it begins,
    // not at column 2, where the peak lies.
    const LumaPlane row = Plane(5, 1, [](int x, int) { return std::array { 10, 200, 210, 10, 220 }[x]; });
    EXPECT_EQ(CountDefects3(row, 100, { 0, 4, 0, 0 }, true, true),
        (std::vector<ListedRun> { { 220, 4, 0 }, { 210, 1, 0 } }));

    // A run reaching the row's end ends there; the next row starts anew.
    const LumaPlane two = Plane(4, 2, [](int x, int y) { return (y == 0 && x >= 2) || (y == 1 && x == 0) ? 150 : 0; });
    // The run at the end of row 0 and the one at the start of row 1 are neighbours in memory;
    // joined, they would count as one.
    EXPECT_EQ(CountDefects3(two, 100, { 0, 3, 0, 1 }, true, true).size(), 2u);
    EXPECT_EQ(CountDefects3(two, 100, { 0, 3, 0, 1 }, false, true).size(), 1u);
    EXPECT_EQ(CountDefects3(two, 100, { 0, 3, 0, 1 }, true, false).size(), 1u);

    // Equal values keep their order; only the first 100 runs are listed,
    // whatever comes later.
    std::vector<std::tuple<int, int, int>> points;
    // Each row holds 50 separate points, so the first 100 runs fill rows 0 and 1 and end at column
    // 1 + 2 * 49 = 99. The points of 250 begin at the 121st and are never listed, although they
    // are brighter.
    for (int i = 0; i < 150; ++i)
        points.push_back({ 1 + 2 * (i % 50), i / 50, i < 120 ? 150 : 250 });
    const std::vector<ListedRun> many = CountDefects3(WithPoints(101, 3, 0, points), 100, { 0, 100, 0, 2 }, true, true);
    ASSERT_EQ(many.size(), 100u);
    EXPECT_EQ(many[0], (ListedRun { 150, 1, 0 }));
    EXPECT_EQ(many[99], (ListedRun { 150, 99, 1 }));

    // The luminance counts by its low byte.
    EXPECT_EQ(CountDefects3(Plane(2, 1, [](int x, int) { return x ? 300 : 200; }), 100, { 0, 1, 0, 0 }, true, true),
        (std::vector<ListedRun> { { 200, 0, 0 } }));
}

TEST(Defects3, WindowInsideThePicture)
{
    DefectSettings3 s;
    const DefectWindow zone = Defect3Window(s, 100, 100);
    // Both ends are inclusive here, so columns 24 and 73 belong to the window, while count 1
    // leaves the same two columns out of its zone.
    EXPECT_EQ(std::make_tuple(zone.X0, zone.X1, zone.Y0, zone.Y1), std::make_tuple(24, 73, 24, 73));
    s.ByCentralZone = false;
    const DefectWindow all = Defect3Window(s, 100, 50);
    EXPECT_EQ(std::make_tuple(all.X0, all.X1, all.Y0, all.Y1), std::make_tuple(0, 99, 0, 49));
    // Out-of-range settings from a file stay inside the picture.
    s.ByCentralZone = true;
    // The checks below ask only for the bounds of the picture, not for particular values.
    s.ZoneSize = 250;
    s.ZoneOffsetX = -40;
    const DefectWindow wild = Defect3Window(s, 100, 50);
    EXPECT_GE(wild.X0, 0);
    EXPECT_LE(wild.X1, 99);
    EXPECT_LE(wild.Y1, 49);
}

TEST(Defects3, LevelSearchEqualsCountingAtEveryLevel)
{
    std::mt19937 random(17);
    for (int round = 0; round < 12; ++round) {
        const int W = 1 + int(random() % 40), H = 1 + int(random() % 30);
        // Odd rounds add 180, so with the wide spread values reach 435 and the low byte wraps. The
        // narrow spread crowds the values together, and many runs then share a peak.
        const int spread = round % 3 == 0 ? 256 : 40;
        const LumaPlane p = Plane(W, H, [&](int, int) { return int(random() % spread) + (round % 2 ? 180 : 0); });
        DefectSettings3 s;
        s.ByCentralZone = round % 4 != 0;
        const DefectWindow w = Defect3Window(s, W, H);
        for (int wanted : { 0, 1, 5, 16 })
            for (auto [even, odd] : { std::pair { true, true }, { true, false }, { false, true } })
                ASSERT_EQ(SearchDefectLevel(p, w, even, odd, wanted), ReferenceSearch(p, w, even, odd, wanted))
                    << round << " " << wanted;
        ASSERT_EQ(CountDefects3(p, 100, w, true, true), ReferenceRuns(p, 100, w, true, true));
    }
    // Black: down to 0 with no defect. Nothing wanted: 255 at once.
    const LumaPlane black = Plane(10, 10, [](int, int) { return 0; });
    EXPECT_EQ(SearchDefectLevel(black, { 0, 9, 0, 9 }, true, true, 5), 0);
    EXPECT_EQ(SearchDefectLevel(black, { 0, 9, 0, 9 }, true, true, 0), 255);
    // More than 100 runs count as 100.
    const LumaPlane dots = Plane(300, 3, [](int x, int) { return x % 2 ? 200 : 0; });
    // At level 200 no dot is above the level; at 199 all 450 are, the count stops at 100, and that
    // is still at least 16.
    EXPECT_EQ(SearchDefectLevel(dots, { 0, 299, 0, 2 }, true, true, 16), 199);
}

TEST(Defects3, ReportLine)
{
    // The index is printed as given, from 0, in both halves of the line, and the leading blank
    // belongs to the text.
    EXPECT_EQ(DefectReportLine(0, "120", "340"), " STROKA0=HD.Q[]==120; PIXEL0=PIX.Q[]==340;");
    EXPECT_EQ(DefectReportLine(15, "0", "0"), " STROKA15=HD.Q[]==0; PIXEL15=PIX.Q[]==0;");
}

} // namespace
} // namespace zelcam::measure
