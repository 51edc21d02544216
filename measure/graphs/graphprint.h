#pragma once
// Printing a row or column graph: one page with the framed graph of the
// still picture's line through the cursor in black on white, an optional
// scale grid with labels, optional reference and cursor markers, two lines
// of text and a legend line per printed curve. Everything is placed in the
// printer's device pixels from the page's size.

#include <QPainter>
#include <QString>

#include <vector>

#include "measure/core/state.h"
#include "measure/graphs/graphdrawing.h"

namespace zelcam::print {
class Printer;
}

namespace zelcam::measure {

// The page's measures: u and v a hundredth of the width and height, the
// graph frame from (L, T) to (R, B), no flatter than 3:4.
struct GraphPage {
    int64_t u = 0, v = 0, L = 0, R = 0, T = 0, B = 0;
};
GraphPage GraphPageLayout(int64_t pageWidth, int64_t pageHeight);

struct GraphPrintJob {
    bool Column = false;             // the column graph: rows along the axis
    std::vector<GraphPoint> Points;  // the still picture's line through the cursor
    int32_t Width = 0, Height = 0;   // the still picture
    GraphButtons Buttons;            // curves printed, normalisation
    GraphPrintSettings Settings;
    int32_t CursorX = 0, CursorY = 0, RefX = 0, RefY = 0;
    YWeights Weights;
    Extended Scale = 1.0L;           // the current input's scale
    QString FileName;                // the picture's file, without folder
    QString DateTime;                // when it is printed
};

// The job's line: the row CursorY or column CursorX of the still picture,
// the cursor and reference kept inside it.
GraphPrintJob MakeGraphPrintJob(const MeasureState& state, bool column, const GraphButtons& buttons);

// The texts of the page, top to bottom: the two text lines, then a legend
// line per printed curve in the order R, G, B, Y.
std::vector<QString> GraphPageTexts(const GraphPrintJob& job);

// Draws the page on a canvas whose printable area is pageWidth x
// pageHeight device pixels.
void DrawGraphPage(QPainter& canvas, int64_t pageWidth, int64_t pageHeight, const GraphPrintJob& job);

// One job on the printer; false with a message.
bool PrintGraphOn(print::Printer& printer, const GraphPrintJob& job, QString& error);

} // namespace zelcam::measure
