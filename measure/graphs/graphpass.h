#pragma once
// The graph pass: after every processed frame, and whenever something a
// graph depends on changes, it redraws the magnifier, the tuner's panels
// and the four picture graphs of the windows that are shown, from the still
// picture (processing mode) or the last grabbed frame (capture mode). The
// measurement pass that places the markers and fills the value panels runs
// after it.

#include <functional>

#include "measure/core/graph_pens.h"
#include "measure/core/state.h"

namespace zelcam::measure {

class TZoomForm;
class TGrForm;
class TGrYForm;
class TZGrForm;
class TZGrYForm;

// The windows the pass draws; a missing or hidden one is left out.
struct GraphWindows {
    TZoomForm* Zoom = nullptr;
    std::function<bool()> Tuner; // the tuner's step: false when the pass must end
    TGrForm* Gr = nullptr;
    TGrYForm* GrY = nullptr;
    TZGrForm* ZGr = nullptr;
    TZGrYForm* ZGrY = nullptr;
};

// Runs the pass. False when the program is closing: nothing more is drawn
// and the measurement pass is not to run. The cursor and the reference
// point are first kept inside the current picture.
bool DrawGraphWindows(MeasureState& state, const GraphWindows& windows, const GraphPens& pens = {});

} // namespace zelcam::measure
