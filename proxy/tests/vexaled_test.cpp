// The indicator lamp: its outlines, size and turn, the shaded lens pinned
// pixel by pixel with a fixed noise, the bevels' light and shade, the glow,
// the writers' ranges, and the control cut to its outline and glowing over
// its parent.
#include <gtest/gtest.h>

#include <QImage>
#include <QRegion>
#include <QWidget>

#include <vector>

#include "platform/vcl/tests/qt_application.h"
#include "proxy/VexaLED.h"
#include "proxy/VexaLEDImage.h"

using namespace zelcam::vcl;

namespace {

// Checks an indicator lamp in three layers: plain functions that turn a shape and a control size
// into outlines, functions that paint those outlines into an image, and the widget that joins both
// and adds a glow over its parent. The first two layers are tested without a QApplication; the
// widget tests create one in their fixture. Lens shading takes its noise from a function argument,
// and the one returned here gives the same number each time, held below the limit asked for, so
// pixel values repeat from run to run. Angles are in tenths of a degree throughout.
LedRandom always(int value)
{
    return [value](int n) { return std::min(value, n - 1); };
}

// The red channel of every pixel, row by row.
std::vector<std::vector<int>> reds(const QImage& image)
{
    // Indexed as rows[y][x], so the expected tables below read like the picture.
    std::vector<std::vector<int>> rows;
    for (int y = 0; y < image.height(); ++y) {
        rows.emplace_back();
        for (int x = 0; x < image.width(); ++x)
            rows.back().push_back(qRed(image.pixel(x, y)));
    }
    return rows;
}

// A bare rectangular lens of 4 x 2 filling its control, no rings.
LedShape bareLens()
{
    LedShape shape;
    shape.ledWidth = 4;
    shape.ledHeight = 2;
    // The default border would take two pixels on each side; without it the requested size equals
    // the lens, 4 x 2.
    shape.outerBorderStyle = vxblsNone;
    return shape;
}

} // namespace

TEST(VexaLedGeometry, AnglesAreKeptWithinHalfATurnEitherWay)
{
    // The stored range leaves out -1800 and includes 1800. 1900 - 3600 gives -1700, and 7300 loses
    // two full turns to give 100.
    const struct {
        int given, stored;
    } cases[] = { { 1900, -1700 }, { -1800, 1800 }, { 3600, 0 }, { 1800, 1800 }, { -1799, -1799 }, { 7300, 100 } };
    for (const auto& c : cases)
        EXPECT_EQ(NormaliseLedAngle(c.given), c.stored) << c.given;
    EXPECT_TRUE(IsRightLedAngle(900));
    EXPECT_TRUE(IsRightLedAngle(-1800));
    EXPECT_FALSE(IsRightLedAngle(450));
}

TEST(VexaLedGeometry, OutlinesHaveTheVerticesOfTheirShape)
{
    // Curves are polygons too, with a fixed number of corners whatever the size. Lens and outer
    // outline have equal counts, so their edges can be paired one to one.
    const struct {
        TVXLedClass shape;
        size_t vertices;
    } cases[] = { { vxlcRect, 4 }, { vxlcRound, 28 }, { vxlcRomb, 4 }, { vxlcHalfCircle, 30 }, { vxlcTriangle, 3 },
        { vxlcTrapezium, 4 } };
    for (const auto& c : cases) {
        LedShape shape;
        shape.ledClass = c.shape;
        shape.ledWidth = shape.ledHeight = 14;
        const LedOutlines outlines = LedBuildOutlines(shape, QSize(18, 18));
        EXPECT_EQ(outlines.lens.size(), c.vertices) << c.shape;
        EXPECT_EQ(outlines.outer.size(), c.vertices) << c.shape;
        EXPECT_EQ(static_cast<size_t>(outlines.outerI.size()), c.vertices) << c.shape;
    }
}

TEST(VexaLedGeometry, RingsGrowOutwardByTheirDepths)
{
    LedShape shape;
    shape.ledClass = vxlcTrapezium;
    shape.ledWidth = 8;
    shape.ledHeight = 4;
    shape.gap = 1;
    shape.innerBorderStyle = vxblsUp;
    shape.innerBorderDepth = 3;
    shape.outerBorderStyle = vxblsNone;
    shape.outerBorderDepth = 5; // no border: no depth
    // The margin is gap 1 + inner border 3 + outer border 0, since a border of style none adds
    // nothing whatever its depth. The control is then 8 + 2 x 4 = 16 wide and 4 + 2 x 4 = 12 high.
    EXPECT_EQ(LedMargin(shape), 4);
    const LedOutlines outlines = LedBuildOutlines(shape, LedRequestedSize(shape));
    EXPECT_EQ(LedRequestedSize(shape), QSize(16, 12));
    EXPECT_EQ(outlines.lens, (TVXxyPoly { { 6, 4 }, { 10, 4 }, { 12, 8 }, { 4, 8 } }));
    // The top corners step sideways by half the depth, in whole pixels.
    EXPECT_EQ(outlines.gap, (TVXxyPoly { { 6, 3 }, { 10, 3 }, { 13, 9 }, { 3, 9 } }));
    // Three pixels out from the gap ring: the bottom corners move by 3, from 13 to 16, while the
    // top ones move by 3 / 2 = 1, from 10 to 11.
    EXPECT_EQ(outlines.inner, (TVXxyPoly { { 5, 0 }, { 11, 0 }, { 16, 12 }, { 0, 12 } }));
    EXPECT_EQ(outlines.outer, outlines.inner);
}

TEST(VexaLedGeometry, TurningSwapsOrWidensTheBoxAndKeepsTheLampCentred)
{
    LedShape shape; // 22 x 12 with a border of 2: a box of 26 x 16
    EXPECT_EQ(LedRequestedSize(shape), QSize(26, 16));
    shape.angle = 900;
    EXPECT_EQ(LedRequestedSize(shape), QSize(16, 26));
    shape.angle = 450;
    // (26 + 16) / sqrt(2) = 29.7 both ways.
    EXPECT_EQ(LedRequestedSize(shape), QSize(30, 30));

    // A quarter turn counter-clockwise: the top edge of the lens goes to
    // the left side.
    shape.angle = 900;
    const LedOutlines outlines = LedBuildOutlines(shape, QSize(16, 26));
    // The corners keep their order through the turn: the unturned top left (0, 0) lands at (0, 26)
    // and the top right (26, 0) at (0, 0).
    EXPECT_EQ(outlines.outerI, QPolygon({ { 0, 26 }, { 0, 0 }, { 16, 0 }, { 16, 26 } }));
    EXPECT_EQ(outlines.lensI, QPolygon({ { 2, 24 }, { 2, 2 }, { 14, 2 }, { 14, 24 } }));
}

TEST(VexaLedImage, TheLensIsPinnedPixelByPixel)
{
    const LedShape shape = bareLens();
    const LedOutlines outlines = LedBuildOutlines(shape, QSize(4, 2));
    LedLook look;
    look.ledPlasticDepth = 1;
    look.ledOn = true;
    // v = 255 - 127 (|x - 2| + |y - 1|) / 2.9, k = v + 15 - noise: lit, a
    // full channel gives k itself.
    QImage lit = LedBuildImage(shape, look, outlines, QSize(4, 2), always(0));
    // The pixel at (0, 0) is 2 + 1 = 3 steps from the middle: 255 - 131.4 + 15 = 138.6, stored as
    // 139. The middle would reach 270 and is capped at 255.
    EXPECT_EQ(reds(lit), (std::vector<std::vector<int>> { { 139, 182, 226, 182 }, { 182, 226, 255, 226 } }));
    EXPECT_EQ(qGreen(lit.pixel(2, 1)), 0);
    EXPECT_EQ(qBlue(lit.pixel(2, 1)), 0);
    // The most noise the depth allows: 3 x depth - 1 darker.
    QImage noisy = LedBuildImage(shape, look, outlines, QSize(4, 2), always(2));
    // The middle still reads 255, because 270 - 2 is above the cap; the noise shows only in the
    // other pixels.
    EXPECT_EQ(reds(noisy), (std::vector<std::vector<int>> { { 137, 180, 224, 180 }, { 180, 224, 255, 224 } }));
    // Off: half the colour, 127 x k div 255.
    look.ledOn = false;
    QImage off = LedBuildImage(shape, look, outlines, QSize(4, 2), always(0));
    // For the first pixel 127 x 139 div 255 = 69, and for the brightest 127 x 255 div 255 = 127.
    EXPECT_EQ(reds(off), (std::vector<std::vector<int>> { { 69, 90, 112, 90 }, { 90, 112, 127, 112 } }));
}

TEST(VexaLedImage, OffHalvesEveryChannelOfTheLitLens)
{
    LedShape shape;
    shape.ledClass = vxlcRound;
    shape.ledWidth = shape.ledHeight = 14;
    shape.outerBorderStyle = vxblsNone;
    const QSize size = LedRequestedSize(shape);
    const LedOutlines outlines = LedBuildOutlines(shape, size);
    LedLook look;
    // Even channel values halve exactly, to 127, 50 and 25, so only the later division can lose
    // anything.
    look.ledPlasticColor = RGB(254, 100, 50);
    look.ledOn = true;
    // Both pictures use the same noise, so a difference between them comes from ledOn alone.
    const QImage lit = LedBuildImage(shape, look, outlines, size, always(1));
    look.ledOn = false;
    const QImage off = LedBuildImage(shape, look, outlines, size, always(1));
    int brightest = 0;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const QRgb on = lit.pixel(x, y), dim = off.pixel(x, y);
            // Whole-number halves: at most one apart.
            EXPECT_LE(std::abs(qRed(on) - 2 * qRed(dim)), 1) << x << "," << y;
            // Rounding down twice causes the spare one. At k = 182 a channel of 254 gives 181 when
            // lit and 90 when off, and 2 x 90 is 180.
            EXPECT_LE(std::abs(qGreen(on) - 2 * qGreen(dim)), 1) << x << "," << y;
            EXPECT_LE(std::abs(qBlue(on) - 2 * qBlue(dim)), 1) << x << "," << y;
            brightest = std::max(brightest, qRed(on));
        }
    }
    EXPECT_EQ(brightest, 254); // the middle is at full colour
}

TEST(VexaLedImage, BevelsAreLitFromTheUpperLeft)
{
    // A 4 x 4 lens with a border of 2 on a control of 8 x 8: pixels in the
    // middle of each side lie on one edge's quadrilateral.
    LedShape shape;
    shape.ledWidth = shape.ledHeight = 4;
    LedLook look;
    look.borderColor = RGB(0x80, 0x70, 0x10);
    // Each channel moves by 0x20 up or down and stops at the ends of its range: 0x10 - 0x20
    // becomes 0.
    const QRgb light = qRgb(0xA0, 0x90, 0x30), shade = qRgb(0x60, 0x50, 0x00);
    const struct {
        TVXBorderLedStyle style;
        QRgb top, left, bottom, right;
    } cases[] = { { vxblsUp, light, light, shade, shade }, { vxblsDown, shade, shade, light, light } };
    for (const auto& c : cases) {
        shape.outerBorderStyle = c.style;
        const LedOutlines outlines = LedBuildOutlines(shape, QSize(8, 8));
        // The polygon's far corners lie at 8 while the last pixel is 7, so the bottom and right
        // sides are sampled at 7.
        ASSERT_EQ(outlines.outerI, QPolygon({ { 0, 0 }, { 8, 0 }, { 8, 8 }, { 0, 8 } }));
        const QImage image = LedBuildImage(shape, look, outlines, QSize(8, 8), always(0));
        EXPECT_EQ(image.pixel(4, 0), c.top) << c.style;
        EXPECT_EQ(image.pixel(0, 4), c.left) << c.style;
        EXPECT_EQ(image.pixel(4, 7), c.bottom) << c.style;
        EXPECT_EQ(image.pixel(7, 4), c.right) << c.style;
        // Both bevel colours have green in them and the red lens has none, so zero green proves
        // the ring did not reach the middle.
        EXPECT_EQ(qGreen(image.pixel(4, 4)), 0) << "the lens, red, inside";
    }
    // Directions: rightward 0, upward 900, downward -900; shaded within
    // 135 to 315 degrees, half a turn on for a sunken border.
    EXPECT_EQ(LedEdgeDirection({ 0, 0 }, { 5, 0 }), 0);
    // The y axis points down, so an edge from y = 5 to y = 0 runs upward.
    EXPECT_EQ(LedEdgeDirection({ 0, 5 }, { 0, 0 }), 900);
    EXPECT_EQ(LedEdgeDirection({ 0, 0 }, { 0, 5 }), -900);
    // An edge without length has no direction; the function settles on 0.
    EXPECT_EQ(LedEdgeDirection({ 3, 3 }, { 3, 3 }), 0);
    EXPECT_EQ(LedEdgeDirection({ 0, 0 }, { 1, 1 }), -450);
    // These values lie one degree either side of the limits: 134 and 136 degrees, then -46 and
    // -44, which are 314 and 316.
    EXPECT_FALSE(LedEdgeShaded(1340, vxblsUp));
    EXPECT_TRUE(LedEdgeShaded(1360, vxblsUp));
    EXPECT_TRUE(LedEdgeShaded(-460, vxblsUp));
    EXPECT_FALSE(LedEdgeShaded(-440, vxblsUp));
    // The half turn for a sunken border moves -440 to 1360, which is inside the shaded range.
    EXPECT_TRUE(LedEdgeShaded(-440, vxblsDown));
}

TEST(VexaLedImage, GapRingAndBorderPictures)
{
    LedShape shape;
    shape.ledWidth = shape.ledHeight = 4;
    shape.gap = 1;
    shape.outerBorderStyle = vxblsUp;
    shape.outerBorderDepth = 1;
    LedLook look;
    look.gapColor = RGB(1, 2, 3);
    // Gap 1 and border 1 on both sides of a 4 pixel lens make 8. Going down at x = 4, row 0 is
    // border, row 1 gap, and the lens starts at row 2.
    const QSize size = LedRequestedSize(shape);
    ASSERT_EQ(size, QSize(8, 8));
    QImage image = LedBuildImage(shape, look, LedBuildOutlines(shape, size), size, always(0));
    EXPECT_EQ(image.pixel(4, 1), qRgb(1, 2, 3)) << "the gap ring";
    EXPECT_EQ(image.pixel(4, 0), qRgb(0xA0, 0xA0, 0xA0)) << "the lit border";

    // With a picture the border shows its lighter and darker copies, the
    // gap the picture itself.
    QImage picture(2, 2, QImage::Format_RGB32);
    picture.fill(qRgb(100, 20, 240));
    // The copies are 64 lighter and 64 darker per channel, held within 0 to 255: 240 + 64 stops at
    // 255 and 20 - 64 at 0.
    LedBorderCopies(picture, look.borderLighter, look.borderDarker);
    look.borderSubstance = picture;
    EXPECT_EQ(look.borderLighter.pixel(0, 0), qRgb(164, 84, 255));
    EXPECT_EQ(look.borderDarker.pixel(1, 1), qRgb(36, 0, 176));
    image = LedBuildImage(shape, look, LedBuildOutlines(shape, size), size, always(0));
    // gapColor is still set here, so this also shows that a picture takes precedence over the
    // colour.
    EXPECT_EQ(image.pixel(4, 1), qRgb(100, 20, 240));
    EXPECT_EQ(image.pixel(4, 0), qRgb(164, 84, 255));
    EXPECT_EQ(image.pixel(4, 7), qRgb(36, 0, 176));
}

TEST(VexaLedImage, TheGlowIsStrongestInTheMiddleAndAddsTheLampsColour)
{
    EXPECT_EQ(LedHaloAmount(15, 15, 30, 30, 4), 102); // 255 x 4 / 10
    EXPECT_EQ(LedHaloAmount(15, 15, 30, 30, 10), 255);
    EXPECT_EQ(LedHaloAmount(0, 0, 30, 30, 10), 0);
    EXPECT_EQ(LedHaloAmount(0, 15, 30, 30, 10), 0); // on the rim
    // A glow area without width gives 0 instead of dividing by it.
    EXPECT_EQ(LedHaloAmount(0, 0, 0, 30, 10), 0);

    QImage around(30, 30, QImage::Format_RGB32);
    around.fill(qRgb(100, 100, 100));
    LedAddHalo(around, clLime, 4);
    // Lime has only green, so green alone rises, by the amount of 102 checked above.
    EXPECT_EQ(around.pixel(15, 15), qRgb(100, 202, 100));
    EXPECT_EQ(around.pixel(0, 0), qRgb(100, 100, 100));
    EXPECT_EQ(around.pixel(29, 29), qRgb(100, 100, 100));
    // Capped at full.
    around.fill(qRgb(200, 200, 200));
    LedAddHalo(around, clWhite, 10);
    EXPECT_EQ(around.pixel(15, 15), qRgb(255, 255, 255));
}

// Widgets cannot be created without a QApplication, so the tests that make a TVexaLED use this
// fixture.
class VexaLedControl : public ::testing::Test {
protected:
    void SetUp() override { qtApplication(); }
};

TEST_F(VexaLedControl, StartsAsDeclaredAndRefusesValuesOutsideItsRanges)
{
    TVexaLED led;
    EXPECT_EQ(led.size(), QSize(24, 14));
    EXPECT_EQ(led.LedWidth(), 22);
    EXPECT_EQ(led.LedHeight(), 12);
    EXPECT_EQ(led.LedPlasticColor(), clRed);
    EXPECT_EQ(led.OuterBorderStyle(), vxblsDown);
    EXPECT_EQ(led.OuterBorderDepth(), 2);
    EXPECT_EQ(led.GapColor(), clGray);
    EXPECT_FALSE(led.GaloON());

    // A refused value leaves the stored one alone; it is not moved to the nearest limit. For
    // plastic depth and glow intensity, 0 and 11 are both refused.
    led.setLedPlasticDepth(0);
    led.setLedPlasticDepth(11);
    led.setGaloIntensity(0);
    led.setGaloIntensity(11);
    led.setGaloSize(50);
    led.setGap(-1);
    led.setLedWidth(-1);
    led.setInnerBorderDepth(-2);
    EXPECT_EQ(led.LedPlasticDepth(), 5);
    EXPECT_EQ(led.GaloIntensity(), 5);
    EXPECT_EQ(led.GaloSize(), 10);
    EXPECT_EQ(led.Gap(), 0);
    EXPECT_EQ(led.LedWidth(), 22);
    EXPECT_EQ(led.InnerBorderDepth(), 0);
    // Zero is a valid glow size, unlike a glow intensity of zero.
    led.setGaloSize(0);
    EXPECT_EQ(led.GaloSize(), 0);
    // Angles are not refused but wrapped into range.
    led.setAngle(1900);
    EXPECT_EQ(led.Angle(), -1700);
}

TEST_F(VexaLedControl, TheAlarmLampNeedsNoResizeAndIsCutToItsOutline)
{
    QWidget form;
    form.resize(60, 40);
    auto* led = new TVexaLED(&form);
    led->setGeometry(10, 10, 18, 18);
    led->setLedClass(vxlcRound);
    led->setLedWidth(14);
    led->setLedHeight(14);
    led->setInnerBorderStyle(vxblsUp);
    led->setInnerBorderDepth(2);
    led->setOuterBorderStyle(vxblsNone);
    led->setOuterBorderDepth(1);
    // The lens of 14 and the inner border of 2 on both sides make 18, the size already set; the
    // outer border has style none, so its depth of 1 adds nothing.
    EXPECT_EQ(led->size(), QSize(18, 18));
    EXPECT_EQ(led->requestedSize(), QSize(18, 18));
    EXPECT_EQ(led->mask(), QRegion(led->outlines().outerI, Qt::OddEvenFill));
    // The corner of the control's box lies outside the round outline, so the parent shows through
    // there.
    EXPECT_FALSE(led->mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(led->mask().contains(QPoint(9, 9)));
}

TEST_F(VexaLedControl, WidthAndHeightFollowOnlyAtRightAngles)
{
    QWidget form;
    form.resize(100, 100);
    auto* led = new TVexaLED(&form);
    // Showing the control fits the lens to it, replacing the declared 22 x 12. The checks below
    // depend on this.
    form.show();
    // Shown at 24 x 14, the lens takes what the border of 2 leaves.
    EXPECT_EQ(led->LedWidth(), 20);
    EXPECT_EQ(led->LedHeight(), 10);
    led->setOuterBorderDepth(1);
    // Changing the border keeps the lens and moves the control: 20 + 2 x 1 = 22 and 10 + 2 x 1 =
    // 12.
    EXPECT_EQ(led->size(), QSize(22, 12));
    led->setWidth(40);
    EXPECT_EQ(led->size(), QSize(40, 12));
    // Setting the width works the other way round: the control is given and the lens takes the
    // rest, 40 - 2 x 1 = 38.
    EXPECT_EQ(led->LedWidth(), 38);
    led->setAngle(450);
    const QSize turned = led->requestedSize();
    EXPECT_EQ(led->size(), turned);
    // At an oblique angle the box mixes lens width and height, so a new width has no single lens
    // size to set and is ignored.
    led->setWidth(60);
    EXPECT_EQ(led->size(), turned);
    led->resize(70, 70); // put back
    EXPECT_EQ(led->size(), turned);
    led->setAngle(900);
    // The lens kept 38 x 10 through the refused sizes; with the border that is 40 x 12, swapped by
    // the quarter turn.
    EXPECT_EQ(led->size(), QSize(12, 40));
}

TEST_F(VexaLedControl, ALitLampGlowsOverItsParent)
{
    QWidget form;
    form.setAutoFillBackground(true);
    QPalette palette = form.palette();
    palette.setColor(QPalette::Window, QColor(100, 100, 100));
    form.setPalette(palette);
    form.resize(60, 60);
    auto* led = new TVexaLED(&form);
    led->setGeometry(21, 21, 18, 18);
    led->setLedClass(vxlcRound);
    led->setLedWidth(14);
    led->setLedHeight(14);
    led->setInnerBorderStyle(vxblsUp);
    led->setInnerBorderDepth(2);
    led->setOuterBorderStyle(vxblsNone);
    led->setLedPlasticColor(clLime);
    led->setGaloSize(6);
    led->setGaloIntensity(4);
    led->setGaloON(true);
    form.show();
    // The halo needs the glow switched on and the lamp lit; here only the first holds.
    EXPECT_EQ(led->halo(), nullptr) << "no glow while off";
    QImage shot = form.grab().toImage();
    EXPECT_EQ(shot.pixel(18, 30), qRgb(100, 100, 100));

    led->setLedOn(true);
    ASSERT_NE(led->halo(), nullptr);
    // The glow reaches 6 pixels past the control on each side: 21 - 6 = 15 and 18 + 2 x 6 = 30.
    EXPECT_EQ(led->halo()->geometry(), QRect(15, 15, 30, 30));
    shot = form.grab().toImage();
    // Beside the lamp, 3 pixels left of its edge: the glow of a 30 x 30
    // area at (3, 15) added to the grey.
    const int a = LedHaloAmount(3, 15, 30, 30, 4);
    // Were the amount zero, the next check would pass without any glow being drawn.
    ASSERT_GT(a, 0);
    EXPECT_EQ(shot.pixel(18, 30), qRgb(100, 100 + a, 100));
    EXPECT_EQ(shot.pixel(2, 2), qRgb(100, 100, 100)) << "far away";

    led->setGaloON(false);
    // The lamp is still lit, so switching the glow off is enough to remove the halo, and the
    // parent must be grey again where it was.
    EXPECT_EQ(led->halo(), nullptr);
    shot = form.grab().toImage();
    EXPECT_EQ(shot.pixel(18, 30), qRgb(100, 100, 100));
}
