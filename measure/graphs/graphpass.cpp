/*
 * Clamps the shared cursor and reference point to the current source, then hands that source and
 * state to the visible windows. The clamp comes first because the graphs follow the line through
 * that cursor.
 */
#include "measure/graphs/graphpass.h"

#include <algorithm>

#include "measure/graphs/graphdrawing.h"
#include "measure/graphs/graphforms.h"

namespace zelcam::measure {

bool DrawGraphWindows(MeasureState& state, const GraphWindows& windows, const GraphPens& pens)
{
    if (state.Frame.Closing)
        return false;
    const GraphSource source = GraphSource::Of(state.Frame);
    // With an empty source the points stay as they were: a width of 0 would give std::clamp an
    // upper bound of -1, below its lower bound.
    if (!source.Empty()) {
        CursorState& c = state.Cursor;
        c.CursorX = std::clamp(c.CursorX, 0, source.Width() - 1);
        c.CursorY = std::clamp(c.CursorY, 0, source.Height() - 1);
        c.RefX = std::clamp(c.RefX, 0, source.Width() - 1);
        c.RefY = std::clamp(c.RefY, 0, source.Height() - 1);
    }
    if (windows.Zoom && windows.Zoom->isVisible())
        windows.Zoom->ShowZoom();
    if (windows.Tuner && !windows.Tuner())
        return false;
    for (TGraphWindow* w : std::initializer_list<TGraphWindow*> { windows.Gr, windows.GrY, windows.ZGr, windows.ZGrY }) {
        if (w && w->isVisible() && !w->DrawGraph(source, state, pens))
            return false;
    }
    return true;
}

} // namespace zelcam::measure
