// The whole measurement pass over a live frame with every measurement
// window shown (signal, modulation, non-uniformity, the defect counts and
// the defect list with its level search), at 768 x 576 and at 3664 x 2748,
// on every core and on the calling thread alone. Printed beside it: aim_ms, the time the pass
// is to take at most at 768 x 576.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include <map>
#include <memory>
#include <random>

#include "measure/core/row_workers.h"
#include "measure/measurements/measurement_pass.h"
#include "platform/vcl/dialogs.h"

namespace {

using namespace zelcam::measure;

QApplication& Application()
{
    static int argc = 1;
    static char name[] = "bench_measurements";
    static char* argv[] = { name, nullptr };
    static QApplication* application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *application;
}

// Bars of eight greys with noise and a few hot pixels, bottom-up.
std::vector<uint8_t> Frame(int w, int h)
{
    std::mt19937 random(1);
    std::vector<uint8_t> bits(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int bar = 30 + (x * 8 / w) * 25;
            const int v = (random() % 5000 == 0) ? 255 : bar + int(random() % 9) - 4;
            uint8_t* p = bits.data() + (size_t(y) * w + x) * 3;
            p[0] = p[1] = p[2] = uint8_t(v);
        }
    return bits;
}

void Pass(benchmark::State& run, int w, int h)
{
    const unsigned threads = unsigned(run.range(0));
    Application();
    zelcam::vcl::setBeepHandler([] { });
    MeasureState state;
    RowWorkers workers(threads);
    MeasurementContext context(state);
    TMeasurementPass pass(context, &workers);
    std::map<std::string, std::unique_ptr<QWidget>> forms;
    for (const char* name : { "SignalForm", "ModForm", "NerForm", "DefForm", "SDefForm", "Def1Form" }) {
        forms[name].reset(MakeMeasurementForm(context, name));
        forms[name]->show();
    }
    QWidget main;
    auto* image1 = new QWidget(&main);
    auto* panel2 = new QWidget(&main);
    panel2->setGeometry(0, 0, 768, 576);
    QImage canvas(w, h, QImage::Format_BGR888);
    pass.attach({ &main, image1, panel2, nullptr, [&] { return &canvas; },
        [&](const std::string& name) {
            auto it = forms.find(name);
            return it == forms.end() ? nullptr : it->second.get();
        } });
    main.show();
    std::vector<uint8_t> bits = Frame(w, h);
    state.Frame.WorkMode = 2;
    state.Frame.FrameAvailable = true;
    state.Frame.Header.biWidth = w;
    state.Frame.Header.biHeight = h;
    state.Frame.FrameBits = bits.data();
    state.Cursor.CursorX = w / 2;
    state.Cursor.CursorY = h / 2;
    state.Measurement.Defect1.Threshold1 = 100;
    state.Measurement.Defect1.Threshold2 = 200;
    state.Measurement.Defect3.ByThreshold = false; // the level search
    for (auto _ : run)
        pass.Crest();
    run.counters["aim_ms"] = 10.0;
    run.counters["threads"] = workers.threads();
    run.SetLabel(std::to_string(w) + "x" + std::to_string(h) + ", " + std::to_string(pass.LastOverlays().size()) + " marks");
    forms.clear();
    zelcam::vcl::setBeepHandler({});
}

void BM_MeasurementPass768(benchmark::State& run) { Pass(run, 768, 576); }
void BM_MeasurementPass3664(benchmark::State& run) { Pass(run, 3664, 2748); }

// threads:0 is every core, threads:1 the calling thread alone.
BENCHMARK(BM_MeasurementPass768)->ArgName("threads")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MeasurementPass3664)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

} // namespace

BENCHMARK_MAIN();
