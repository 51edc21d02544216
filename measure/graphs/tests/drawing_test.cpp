// The graph drawing on small panels, pixel by pixel against pictures worked
// out by hand: the staircases of the row and column graphs, normalisation,
// the grids, the magnifier graphs' gaps and the magnifier's square.
#include <gtest/gtest.h>

#include <QImage>

#include <string>
#include <vector>

#include "measure/graphs/graphdrawing.h"

using namespace zelcam::measure;

namespace {

// A still picture of one row (or one column) whose pixels have the given
// red, green and blue values.
Picture line(const std::vector<std::array<int, 3>>& rgb, bool column = false)
{
    Picture p;
    const int n = static_cast<int>(rgb.size());
    p.resize(column ? 1 : n, column ? n : 1);
    for (int i = 0; i < n; ++i) {
        uint8_t* px = p.Pixels.data() + i * 3;
        px[0] = static_cast<uint8_t>(rgb[i][2]);
        px[1] = static_cast<uint8_t>(rgb[i][1]);
        px[2] = static_cast<uint8_t>(rgb[i][0]);
    }
    return p;
}

std::vector<std::array<int, 3>> reds(std::initializer_list<int> values)
{
    std::vector<std::array<int, 3>> v;
    for (int r : values)
        v.push_back({ r, 0, 0 });
    return v;
}

QRgb colourOf(char c)
{
    switch (c) {
    case 'R':
        return qRgb(255, 0, 0);
    case 'G':
        return qRgb(0, 255, 0);
    case 'B':
        return qRgb(0, 0, 255);
    case 'Y':
        return qRgb(255, 255, 255);
    case 'o':
        return qRgb(128, 128, 0);
    default:
        return qRgb(0, 0, 0);
    }
}

char charOf(QRgb c)
{
    for (char k : std::string("RGBYo."))
        if (colourOf(k) == (c | 0xFF000000u))
            return k;
    return '?';
}

std::string ascii(const QImage& image)
{
    std::string s;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            s += charOf(image.pixel(x, y));
        s += '\n';
    }
    return s;
}

std::string joined(const std::vector<std::string>& rows)
{
    std::string s;
    for (const auto& r : rows)
        s += r + '\n';
    return s;
}

QImage panel(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(qRgb(90, 90, 90)); // anything: the drawing clears it
    return image;
}

GraphButtons only(char curve, bool norm = false, bool grid = false)
{
    GraphButtons b;
    b.RB = curve == 'R';
    b.GB = curve == 'G';
    b.BB = curve == 'B';
    b.YB = curve == 'Y';
    b.NormB = norm;
    b.LiteCB = grid;
    return b;
}

std::vector<GraphPoint> rowOf(const Picture& p, YWeights w = {})
{
    return GraphLine(GraphSource::Still(p), GraphKind::Row, 0, 0, 0, w);
}

// Row graph, 4 points on a 12 x 8 panel: pos(i) = 10 i div 4 + 1, levels
// 6 - 6 v div M.
const std::vector<std::string> kRowStairs = {
    "...RRRR.....",
    "...R..R.....",
    "...R..R.....",
    "...R..RRR...",
    "...R....R...",
    "...R....RRR.",
    ".RRR........",
    "............",
};

} // namespace

TEST(GraphDrawing, RowGraphIsAStaircaseWithoutEndPoints)
{
    QImage image = panel(12, 8);
    DrawGraph(image, GraphKind::Row, rowOf(line(reds({ 0, 255, 128, 51 }))), only('R'));
    EXPECT_EQ(ascii(image), joined(kRowStairs));
}

TEST(GraphDrawing, NormalisationTakesTheLinesMaximumToTheTop)
{
    // The same steps as 0, 255, 128, 51 against 255: 100 is the top.
    QImage image = panel(12, 8);
    DrawGraph(image, GraphKind::Row, rowOf(line(reds({ 0, 100, 50, 25 }))), only('R', true));
    EXPECT_EQ(ascii(image), joined(kRowStairs));

    // An all-black line stays on the bottom line: its maxima stay 1.
    for (bool norm : { false, true }) {
        QImage flat = panel(12, 8);
        DrawGraph(flat, GraphKind::Row, rowOf(line(reds({ 0, 0, 0, 0 }))), only('R', norm));
        EXPECT_EQ(ascii(flat), joined({ "............", "............", "............", "............", "............",
                                   "............", ".RRRRRRRRRR.", "............" }))
            << norm;
    }
}

TEST(GraphDrawing, ColumnGraphRunsTheValueToTheRight)
{
    // 4 rows on an 8 x 12 panel: levels 6 v div M from x 0, pos(i) = 10 i div 4 + 1 down.
    const Picture p = line({ { 0, 0, 0 }, { 0, 255, 0 }, { 0, 128, 0 }, { 0, 51, 0 } }, true);
    QImage image = panel(8, 12);
    DrawGraph(image, GraphKind::Column, GraphLine(GraphSource::Still(p), GraphKind::Column, 0, 0, 0, {}), only('G'));
    EXPECT_EQ(ascii(image), joined({
                                "........",
                                "G.......",
                                "G.......",
                                "GGGGGGG.",
                                "......G.",
                                "......G.",
                                "...GGGG.",
                                "...G....",
                                ".GGG....",
                                ".G......",
                                ".G......",
                                "........",
                            }));
}

TEST(GraphDrawing, CurvesAreDrawnInTheOrderRGBYAndYUsesTheWeights)
{
    // Every channel at the same level: the curve drawn last covers the others.
    const Picture grey = line({ { 200, 200, 200 }, { 200, 200, 200 } });
    GraphButtons all = only('R');
    all.GB = all.BB = all.YB = true;
    QImage image = panel(12, 8);
    DrawGraph(image, GraphKind::Row, rowOf(grey), all);
    EXPECT_EQ(image.pixel(2, 6 - 6 * 200 / 255), qRgb(255, 255, 255));
    all.YB = false;
    DrawGraph(image, GraphKind::Row, rowOf(grey), all);
    EXPECT_EQ(image.pixel(2, 6 - 6 * 200 / 255), qRgb(0, 0, 255));

    // Y = (R wR + G wG + B wB) div (wR + wG + wB); weights summing to 0 count as 1, 1, 1.
    const Picture p = line({ { 10, 20, 255 } });
    EXPECT_EQ(rowOf(p, { 1, 2, 1 })[0].Y, (10 + 40 + 255) / 4);
    EXPECT_EQ(rowOf(p, { 3, 0, 0 })[0].Y, 10);
    EXPECT_EQ(rowOf(p, { 0, 0, 0 })[0].Y, (10 + 20 + 255) / 3);
}

TEST(GraphDrawing, RowGridHasNineValueLinesAndOneLineEveryTenColumns)
{
    Picture black;
    black.resize(20, 1);
    QImage image = panel(12, 20);
    DrawGraph(image, GraphKind::Row, rowOf(black), only(' ', false, true));
    std::vector<std::string> rows;
    for (int y = 0; y < 20; ++y) {
        if (y % 2 == 0 && y >= 2 && y <= 18)
            rows.push_back(".ooooooooo..");
        else if (y >= 1 && y <= 17)
            rows.push_back("......o.....");
        else
            rows.push_back("............");
    }
    EXPECT_EQ(ascii(image), joined(rows));

    // A picture 768 wide: 76 lines, the last at Pw 760 div 768.
    Picture wide;
    wide.resize(768, 1);
    QImage big = panel(500, 100);
    DrawGraph(big, GraphKind::Row, rowOf(wide), only(' ', false, true));
    std::vector<int> columns;
    for (int x = 0; x < 500; ++x)
        if (big.pixel(x, 5) == qRgb(128, 128, 0))
            columns.push_back(x);
    ASSERT_EQ(columns.size(), 76u);
    EXPECT_EQ(columns.front(), 500 * 10 / 768);
    EXPECT_EQ(columns.back(), 500 * 760 / 768);
}

TEST(GraphDrawing, MagnifierGraphsLeaveThePointsOutsideThePictureEmpty)
{
    // KZoom 10: 21 points; the cursor at column 3 leaves points 0 .. 6 empty.
    Picture p;
    p.resize(40, 1);
    for (int x = 0; x < 40; ++x)
        p.Pixels[x * 3 + 2] = 255;
    const auto points = GraphLine(GraphSource::Still(p), GraphKind::ZoomRow, 3, 0, 21, {});
    ASSERT_EQ(points.size(), 21u);
    for (size_t i = 0; i < 21; ++i)
        EXPECT_EQ(points[i].Inside, i >= 7) << i;

    // On a 44 x 10 panel pos(i) = 2 i + 1: the curve starts at x 15 on line 0.
    QImage image = panel(44, 10);
    DrawGraph(image, GraphKind::ZoomRow, points, only('R'));
    for (int x = 0; x < 44; ++x)
        EXPECT_EQ(image.pixel(x, 0) == qRgb(255, 0, 0), x >= 15 && x < 43) << x;
    for (int y = 1; y < 10; ++y)
        EXPECT_EQ(image.pixel(15, y), qRgb(0, 0, 0)) << "a move, not a line, starts the curve: y " << y;

    // A gap inside the span breaks the curve and restarts it with a move.
    std::vector<GraphPoint> gapped(5);
    for (int i : { 0, 1, 3, 4 })
        gapped[i] = { true, 255, 0, 0, 0 };
    gapped[0].R = 0;
    QImage gap = panel(12, 8);
    DrawGraph(gap, GraphKind::ZoomRow, gapped, only('R'));
    // pos = 1, 3, 5, 7, 9, 11: point 0 on the bottom, point 1 up at x 3, nothing at 5 .. 6.
    EXPECT_EQ(ascii(gap), joined({ "...RR..RRRR.", "...R........", "...R........", "...R........", "...R........",
                              "...R........", ".RRR........", "............" }));
}

TEST(GraphDrawing, MagnifierColumnGraphDrawsZeroOnePixelFurtherRight)
{
    Picture p;
    p.resize(1, 30); // black
    const GraphSource s = GraphSource::Still(p);
    QImage full = panel(10, 22), zoom = panel(10, 22);
    DrawGraph(full, GraphKind::Column, GraphLine(s, GraphKind::Column, 0, 0, 0, {}), only('Y'));
    DrawGraph(zoom, GraphKind::ZoomColumn, GraphLine(s, GraphKind::ZoomColumn, 0, 15, 21, {}), only('Y'));
    const QRgb white = qRgb(255, 255, 255);
    EXPECT_EQ(full.pixel(0, 5), white);
    EXPECT_NE(full.pixel(1, 5), white);
    EXPECT_NE(zoom.pixel(0, 5), white);
    EXPECT_EQ(zoom.pixel(1, 5), white);
}

TEST(GraphDrawing, MagnifierGridsHaveLinesOnBothSidesOfTheCentre)
{
    // 41 points on a 100 x 20 panel: k = 0 .. 2 at 50 +- 100 10 k div 41.
    std::vector<GraphPoint> none(41);
    QImage image = panel(100, 20);
    DrawGraph(image, GraphKind::ZoomRow, none, only(' ', false, true));
    std::vector<int> columns;
    for (int x = 0; x < 100; ++x)
        if (image.pixel(x, 1) == qRgb(128, 128, 0))
            columns.push_back(x);
    EXPECT_EQ(columns, (std::vector<int> { 50 - 48, 50 - 24, 50, 50 + 24, 50 + 48 }));
}

TEST(GraphDrawing, SourcesReadTheStillPictureTopDownAndTheFrameBottomUp)
{
    // 2 x 2: the frame's first bytes are its bottom row.
    const uint8_t frame[] = { 1, 2, 3, 4, 5, 6, /* bottom */ 7, 8, 9, 10, 11, 12 /* top */ };
    const GraphSource f = GraphSource::Frame(frame, 2, 2);
    EXPECT_EQ(f.At(0, 0)[0], 7);
    EXPECT_EQ(f.At(1, 1)[2], 6);
    FrameState state;
    state.WorkMode = 2;
    EXPECT_TRUE(GraphSource::Of(state).Empty()) << "no frame yet";
    state.WorkMode = 0;
    EXPECT_TRUE(GraphSource::Of(state).Empty());
    state.WorkMode = 1;
    EXPECT_EQ(GraphSource::Of(state).Width(), 100);

    // The magnifier's square copies the pixels, black beyond the picture.
    const QImage z = ZoomImage(f, 0, 0, 3);
    ASSERT_EQ(z.size(), QSize(3, 3));
    EXPECT_EQ(z.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(z.pixel(1, 0), qRgb(0, 0, 0));
    EXPECT_EQ(z.pixel(0, 1), qRgb(0, 0, 0));
    EXPECT_EQ(z.pixel(1, 1), qRgb(9, 8, 7));
    EXPECT_EQ(z.pixel(2, 2), qRgb(6, 5, 4));
    EXPECT_EQ(ZoomImage(f, 0, 0, 769).size(), QSize(769, 769));
}

TEST(GraphDrawing, MouseMapsToTheCursorClampedIntoThePicture)
{
    struct Case {
        int count, mouse, panel, row, column;
    } cases[] = {
        // Row graph: Trunc(W (X - 1) / (Pw - 2)); column graph: Trunc(H Y / (Ph - 2)).
        { 100, 1, 202, 0, 0 },
        { 100, 201, 202, 99, 99 },
        { 100, 200, 202, 99, 99 },
        { 100, 101, 202, 50, 50 },
        { 100, 0, 202, 0, 0 },
        { 100, 2, 202, 0, 1 },
        { 100, 5000, 202, 99, 99 },
        { 100, 10, 2, -1, -1 }, // a panel of 2 pixels maps nothing
        { 0, 10, 202, -1, -1 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RowGraphCursor(c.count, c.mouse, c.panel), c.row) << c.mouse;
        EXPECT_EQ(ColumnGraphCursor(c.count, c.mouse, c.panel), c.column) << c.mouse;
    }
}
