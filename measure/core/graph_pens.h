#pragma once
// The pens of the program's graphs, made once at start: solid, one pixel
// wide, in these colours (0xAARRGGBB, as the drawing takes them), over the
// black brush of the graph panels.

#include <cstdint>

namespace zelcam::measure {

struct GraphPens {
    uint32_t GridPen = 0xFF808000; // olive (128, 128, 0): scale grid
    uint32_t YPen = 0xFFFFFFFF;    // white: Y curve
    uint32_t RPen = 0xFFFF0000;    // red: R curve
    uint32_t GPen = 0xFF00FF00;    // lime: G curve
    uint32_t BPen = 0xFF0000FF;    // blue: B curve
    uint32_t Background = 0xFF000000; // the panels' brush
};

} // namespace zelcam::measure
