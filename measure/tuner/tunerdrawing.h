#pragma once
// The tuner window's three panels as the graph pass draws them: the whole
// sweep, a zoomed stretch around the current point, and the magnitude
// spectrum of the window's Fourier transform. Each panel is a picture the
// size of the panel; lines are drawn as the platform's pens draw them (one
// pixel wide, the end point left out), in the graph colours.

#include <QImage>
#include <QRgb>

#include "measure/core/graph_pens.h"
#include "measure/tuner/pyxfastfourier.h"
#include "measure/tuner/tunersweep.h"

namespace zelcam::measure {

// The pens of the graphs.
using TunerPens = GraphPens;

// The window's controls that the drawing follows.
struct TunerView {
    bool YB = true, RB = true, GB = true; // current, stored 1, stored 2 shown
    bool LiteCB = false;                  // scale grid
    bool NormCB = false;                  // NormValue is the full scale
    bool FFTCB = false;                   // spectrum shown ...
    bool RB2 = false;                     // ... while the method is "FFT"
    int ZoomPosition = 4;                 // ZoomSb: 2 P + 1 points zoomed
};

// The full scale of the curve panels: NormValue with NormCB (1 when it is
// 0 or no number), else the largest of 1 and the current curve.
long double TunerFullScale(const TunerSweep& sweep, const TunerView& view);

void DrawTunerSweepPanel(QImage& panel, const TunerSweep& sweep, const TunerView& view, const TunerPens& pens = {});
void DrawTunerZoomPanel(QImage& panel, const TunerSweep& sweep, const TunerView& view, const TunerPens& pens = {});
// Clears the panel; draws the spectrum only when RB2 and FFTCB are checked
// and the transform holds a result.
void DrawTunerSpectrumPanel(QImage& panel, const TPyxFastFourier& fft, double normValue, const TunerView& view,
    const TunerPens& pens = {});

// The graph pass's step for the tuner: the three panels in order. When
// `closing` is found set after the first or the second panel is cleared,
// the pass ends there and false is returned.
bool DrawTunerPanels(QImage& panel3, QImage& panel6, QImage& panel4, const TunerSweep& sweep, const TPyxFastFourier& fft,
    const TunerView& view, const bool& closing, const TunerPens& pens = {});

} // namespace zelcam::measure
