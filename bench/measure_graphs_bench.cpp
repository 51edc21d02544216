// The graph pass per live frame at 768 x 576 with the row and column graph
// windows and the magnifier shown (and with the magnifier's two graphs as
// well), drawing only and with the windows repainted, printed beside the
// 10 ms aim of the whole pass (aim_ms).
#include <benchmark/benchmark.h>

#include <QApplication>

#include <memory>
#include <vector>

#include "measure/graphs/graphforms.h"
#include "measure/graphs/graphpass.h"

namespace {

using namespace zelcam::measure;

// Times DrawGraphWindows on a synthetic frame that GraphPass builds once and changes by one byte
// before each pass. The windows read their input through one MeasureState, so the frame, cursor
// and button settings are filled in before the windows are built. Application must run first,
// because Qt needs its application object before any widget exists.
QApplication& Application()
{
    // QApplication keeps references to argc and argv, so they are static and outlive this call.
    static int argc = 1;
    static char name[] = "bench_measure_graphs";
    static char* argv[] = { name, nullptr };
    static QApplication* application = [] {
        // Qt picks its platform plugin while QApplication is constructed, so this has to be set
        // before; offscreen needs no display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *application;
}

void GraphPass(benchmark::State& run, bool zoomGraphs, bool repaint, int kZoom)
{
    Application();
    constexpr int W = 768, H = 576;
    std::vector<uint8_t> frame(size_t(W) * H * 3);
    // A row is 768 * 3 = 2304 bytes and 2304 * 7 is a multiple of 256, so without the i / 2304
    // term every row would be identical; with it, row 1 starts at 1 instead of 0.
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = uint8_t(i * 7 + i / 2304);
    MeasureState state;
    state.Frame.WorkMode = 2;
    state.Frame.FrameAvailable = true;
    state.Frame.FrameBits = frame.data();
    state.Frame.Header.biWidth = W;
    state.Frame.Header.biHeight = H;
    state.Cursor = { W / 2, H / 2, 10, 10 };
    state.Windows.KZoom = kZoom;
    const GraphButtons all { true, true, true, true, true, false };
    state.Windows.GrButtons = state.Windows.GrYButtons = state.Windows.ZGrButtons = state.Windows.ZGrYButtons = all;

    TGrForm gr(state);
    TGrYForm grY(state);
    TZoomForm zoom(state);
    TZGrForm zgr(state);
    TZGrYForm zgrY(state);
    gr.resize(640, 300);
    grY.resize(300, 600);
    zoom.resize(377, 400);
    gr.show();
    grY.show();
    zoom.show();
    if (zoomGraphs) {
        zgr.resize(378, 322);
        zgrY.resize(378, 322);
        zgr.show();
        zgrY.show();
    }
    // Handles the events of the first showing here, outside the timed loop.
    QApplication::processEvents();
    // The magnifier's graphs are passed even when hidden; zoomGraphs changes only whether they are
    // shown.
    const GraphWindows windows { &zoom, {}, &gr, &grY, &zgr, &zgrY };
    for (auto _ : run) {
        frame[size_t(run.iterations()) % frame.size()] ^= 0x55; // a new frame each time
        benchmark::DoNotOptimize(DrawGraphWindows(state, windows));
        if (repaint)
            QApplication::processEvents();
    }
    run.counters["aim_ms"] = 10.0;
    run.SetLabel("768x576, KZoom " + std::to_string(kZoom));
}

void BM_GraphPass_RowColumnMagnifier(benchmark::State& run) { GraphPass(run, false, false, 30); }
void BM_GraphPass_RowColumnMagnifier_Repainted(benchmark::State& run) { GraphPass(run, false, true, 30); }
void BM_GraphPass_AllFiveWindows(benchmark::State& run) { GraphPass(run, true, false, 30); }
void BM_GraphPass_AllFiveWindows_Repainted(benchmark::State& run) { GraphPass(run, true, true, 30); }
// 384 is half the frame's width of 768.
void BM_GraphPass_AllFiveWindows_LargestMagnifier(benchmark::State& run) { GraphPass(run, true, false, 384); }

} // namespace

BENCHMARK(BM_GraphPass_RowColumnMagnifier)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphPass_RowColumnMagnifier_Repainted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphPass_AllFiveWindows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphPass_AllFiveWindows_Repainted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphPass_AllFiveWindows_LargestMagnifier)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
