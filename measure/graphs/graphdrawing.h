#pragma once
// The drawing of the picture graphs: the values along the line through the
// cursor (a row or a column of the picture, or the magnifier's span of it),
// their per-channel full scale, and the staircase curves and scale grid on a
// graph panel's picture, drawn with the graph pens as the platform draws
// lines (one pixel wide, the end point left out). Also the magnifier's
// enlarged square and the mouse-to-cursor mapping of the graph panels.

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "measure/core/graph_pens.h"
#include "measure/core/state.h"

namespace zelcam::measure {

// The picture the graphs read: the still picture (rows top-down) or the
// grabbed frame (rows bottom-up), 3 bytes a pixel in the order blue, green,
// red. Empty when there is none.
class GraphSource {
public:
    GraphSource() = default;
    static GraphSource Still(const Picture& still);
    static GraphSource Frame(const uint8_t* bits, int32_t width, int32_t height);
    // By the working mode: 1 the still picture, 2 the last grabbed frame;
    // none in any other mode or before the first frame.
    static GraphSource Of(const FrameState& frame);

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    bool Empty() const { return width_ <= 0 || height_ <= 0; }
    bool Inside(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
    // The pixel's blue, green and red bytes; (x, y) must be inside.
    const uint8_t* At(int32_t x, int32_t y) const
    {
        const int64_t row = bottomUp_ ? height_ - 1 - y : y;
        return bits_ + (row * width_ + x) * 3;
    }

private:
    const uint8_t* bits_ = nullptr;
    int32_t width_ = 0, height_ = 0;
    bool bottomUp_ = false;
};

enum class GraphKind {
    Row,        // the picture row through the cursor
    Column,     // the picture column through the cursor
    ZoomRow,    // the magnifier's span of that row
    ZoomColumn, // the magnifier's span of that column
};

inline bool IsColumnGraph(GraphKind kind) { return kind == GraphKind::Column || kind == GraphKind::ZoomColumn; }

enum class Channel { R, G, B, Y };

// One point of a graph; a point outside the picture has no value.
struct GraphPoint {
    bool Inside = false;
    int32_t R = 0, G = 0, B = 0, Y = 0;
    int32_t Of(Channel c) const { return c == Channel::R ? R : c == Channel::G ? G : c == Channel::B ? B : Y; }
};

// The points of a graph: the whole row CursorY or column CursorX, or for
// the magnifier graphs zoomSpan points centred on the cursor. A row or
// column outside the picture gives points without values.
std::vector<GraphPoint> GraphLine(const GraphSource& source, GraphKind kind, int32_t cursorX, int32_t cursorY,
    int32_t zoomSpan, const YWeights& weights);

// The full scale of each channel: 255, or with normalisation the largest
// value along the line and never below 1.
struct NormMax {
    int32_t R = 255, G = 255, B = 255, Y = 255;
    int32_t Of(Channel c) const { return c == Channel::R ? R : c == Channel::G ? G : c == Channel::B ? B : Y; }
};
NormMax LineMaxima(const std::vector<GraphPoint>& points, bool normalise);

// Draws one graph panel: clears it with the panel brush, draws the grid
// when LiteCB is checked, then the curves whose buttons are down in the
// order R, G, B, Y. The panel is made a 32-bit picture if it is not one.
void DrawGraph(QImage& panel, GraphKind kind, const std::vector<GraphPoint>& points, const GraphButtons& buttons,
    const GraphPens& pens = {});
// Only clears the panel.
void ClearGraph(QImage& panel, const GraphPens& pens = {});

// The magnifier's square: span x span pixels centred on the cursor, black
// where it reaches beyond the picture.
QImage ZoomImage(const GraphSource& source, int32_t cursorX, int32_t cursorY, int32_t span);

// The picture column (row graph) or row (column graph) under a mouse
// position on a panel of the given size, clamped into 0 .. count - 1;
// -1 when the panel is too small to map or the picture is empty.
int32_t RowGraphCursor(int32_t count, int32_t mouseX, int32_t panelWidth);
int32_t ColumnGraphCursor(int32_t count, int32_t mouseY, int32_t panelHeight);

} // namespace zelcam::measure
