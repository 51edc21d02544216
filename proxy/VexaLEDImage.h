#pragma once
// The indicator lamp's geometry and picture as plain functions: the outline
// of the lens and of the rings around it (gap, inner and outer bevelled
// border), turned by the lamp's angle; the size the turned lamp needs; the
// shaded lens with its bevels; and the glow around a lit lamp. The control
// TVexaLED draws what these give.
//
// Coordinates are those of the control, y growing downward; colours are
// 0x00BBGGRR. Round means to the nearest integer, halves to the even one.

#include <QImage>
#include <QPolygon>
#include <QSize>

#include <functional>
#include <vector>

#include "platform/vcl/colors.h"

enum TVXLedClass { vxlcRect, vxlcRound, vxlcRomb, vxlcHalfCircle, vxlcTriangle, vxlcTrapezium };
enum TVXBorderLedStyle { vxblsUp, vxblsDown, vxblsNone };
enum TVXglSubstanceMode { vxsmTile, vxsmStretch };

struct TVXxyPoint {
    double x;
    double y;
    friend bool operator==(const TVXxyPoint&, const TVXxyPoint&) = default;
};
using TVXxyPoly = std::vector<TVXxyPoint>;
using TVXglPoly = QPolygon;

// What decides the lamp's outline.
struct LedShape {
    TVXLedClass ledClass = vxlcRect;
    int ledWidth = 22;
    int ledHeight = 12;
    int gap = 0;
    TVXBorderLedStyle innerBorderStyle = vxblsNone;
    int innerBorderDepth = 0;
    TVXBorderLedStyle outerBorderStyle = vxblsDown;
    int outerBorderDepth = 2;
    int angle = 0; // tenths of a degree, -1799 .. 1800
};

// What decides the picture besides the outline. A picture with no pixels
// counts as none.
struct LedLook {
    zelcam::vcl::TColor ledPlasticColor = zelcam::vcl::clRed;
    int ledPlasticDepth = 5; // 1 .. 10
    bool ledOn = false;
    zelcam::vcl::TColor gapColor = zelcam::vcl::clGray;
    zelcam::vcl::TColor borderColor = zelcam::vcl::clGray;
    QImage ledPlasticSubstance;
    TVXglSubstanceMode ledPlasticSubsMode = vxsmTile;
    // The border picture and its lighter and darker copies
    // (BorderSubstanceCopies).
    QImage borderSubstance;
    QImage borderLighter;
    QImage borderDarker;
    TVXglSubstanceMode borderSubsMode = vxsmTile;
};

// The four outlines of the lamp, turned into place, and their integer
// copies; one vertex per vertex of the lens.
struct LedOutlines {
    TVXxyPoly lens, gap, inner, outer;
    TVXglPoly lensI, gapI, innerI, outerI;
};

// A uniform random integer in 0 .. n - 1 (n at least 1).
using LedRandom = std::function<int(int n)>;

// An angle brought into -1799 .. 1800 by whole turns.
int NormaliseLedAngle(int angle);
// Whether an angle (tenths of a degree) is a multiple of 90 degrees.
bool IsRightLedAngle(int angle);
// Gap, plus each border whose style is not vxblsNone.
int LedMargin(const LedShape& shape);
// The bounding box of the turned lamp.
QSize LedRequestedSize(const LedShape& shape);
// The outlines for a control of the given size, the lamp centred in it.
LedOutlines LedBuildOutlines(const LedShape& shape, QSize control);
// The direction of an edge in tenths of a degree, y turned upward: 0
// rightward, 900 upward, -900 downward.
int LedEdgeDirection(QPoint from, QPoint to);
// Whether a border edge of that direction lies in the shade (light from the
// upper left).
bool LedEdgeShaded(int direction, TVXBorderLedStyle style);
// The lighter (+64) and darker (-64) copies of a border picture.
void LedBorderCopies(const QImage& substance, QImage& lighter, QImage& darker);
// The lamp's picture for a control of the given size (RGB32).
QImage LedBuildImage(const LedShape& shape, const LedLook& look, const LedOutlines& outlines, QSize control,
    const LedRandom& random);

// The glow's strength at (x, y) of a w x h area around the lamp, 0 .. 255.
int LedHaloAmount(int x, int y, int w, int h, int intensity);
// The glow of a lamp of the colour added to what lies around it: each
// channel gains amount x lamp channel div 255, capped at 255.
void LedAddHalo(QImage& around, zelcam::vcl::TColor color, int intensity);
// The glow alone, as what is added (RGB32), for drawing in plus mode.
QImage LedHaloImage(QSize size, zelcam::vcl::TColor color, int intensity);
