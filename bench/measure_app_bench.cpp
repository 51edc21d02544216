// The main window's per-frame handler (check and copy of the grabbed frame,
// the video panel's picture, the passes after it) at 768 x 576 and at the
// largest 24-bit format a simulated camera offers, plain and with the 5 x 5
// convolution and accumulation on, each printed beside that camera format's
// frame interval (interval_ms): the time a frame may take at most.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QToolButton>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "driver/detection.h"
#include "driver/formats.h"
#include "measure/app/kedmain.h"
#include "measure/app/tests/fake_source.h"
#include "platform/vcl/dialogs.h"

namespace {

using namespace zelcam::measure;
using namespace zelcam::measure::testing;

struct CameraFormat {
    int width = 768, height = 576;
    double intervalMs = 40.0; // 25 frames a second, the program's rate
    int model = 0;
};

// The largest RGB24 format of every simulated model, at its shortest
// interval.
CameraFormat LargestFormat()
{
    CameraFormat largest { 0, 0, 0, 0 };
    for (int model = 1; model <= 40; ++model) {
        const FormatList list = FormatListFor(model, GetOsClass());
        for (ULONG i = 0; i < list.count; ++i) {
            const KS_DATARANGE_VIDEO* range = AsVideoRange(list.formats[i]);
            const auto& bmi = range->VideoInfoHeader.bmiHeader;
            if (bmi.biBitCount != 24 || bmi.biCompression != 0)
                continue;
            if (int64_t(bmi.biWidth) * bmi.biHeight > int64_t(largest.width) * largest.height)
                largest = { bmi.biWidth, std::abs(bmi.biHeight), range->ConfigCaps.MinFrameInterval / 10000.0, model };
        }
    }
    return largest;
}

QApplication& Application()
{
    static int argc = 1;
    static char name[] = "bench_measure_app";
    static char* argv[] = { name, nullptr };
    static QApplication* application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *application;
}

void PerFrame(benchmark::State& run, CameraFormat format, bool processing)
{
    Application();
    zelcam::vcl::setMessageHandler([](QWidget*, const zelcam::vcl::Message&) { return zelcam::vcl::MessageResult::Ok; });
    QTemporaryDir dir;
    std::filesystem::copy_file(std::filesystem::path(ZELCAM_MEASURE_DATA) / "ZelCap.lng",
        std::filesystem::path(dir.path().toStdString()) / "ZelCap.lng");
    FakeFrameSource source;
    source.FramesLeft = 0;
    source.SetFrame(format.width, format.height, BarFrame(format.width, format.height));
    MeasureState state;
    KedMainEnvironment env;
    env.ProgramDir = dir.path().toStdString();
    env.Cap = &source;
    auto window = std::make_unique<TKedMainForm>(state, env);
    window->resize(800, 700);
    window->show();
    while (state.Frame.WorkMode != 2)
        QApplication::processEvents();
    if (processing) {
        ConvolutionSettings& convolution = state.Measurement.Convolution;
        convolution.UseConvolution = true;
        convolution.KernelSize = 5;
        for (auto& column : convolution.Kernel)
            column.fill(0.04L);
        state.Accumulation.SumLimit = 100000;
        state.Accumulation.SumResultUse = 2; // the processed sum after every frame
        window->SumBtn->click();
    }
    for (auto _ : run) {
        source.Deliver();
        QApplication::processEvents(); // the panel's paint
    }
    run.counters["interval_ms"] = format.intervalMs;
    run.SetLabel(std::to_string(format.width) + "x" + std::to_string(format.height)
        + (format.model ? " (model " + std::to_string(format.model) + ")" : std::string(" (25 fps)")));
    window->close();
    window.reset();
    zelcam::vcl::setMessageHandler({});
}

void BM_PerFrame768(benchmark::State& run) { PerFrame(run, CameraFormat {}, false); }
void BM_PerFrame768Processing(benchmark::State& run) { PerFrame(run, CameraFormat {}, true); }
void BM_PerFrameLargest(benchmark::State& run) { PerFrame(run, LargestFormat(), false); }
void BM_PerFrameLargestProcessing(benchmark::State& run) { PerFrame(run, LargestFormat(), true); }

BENCHMARK(BM_PerFrame768)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PerFrame768Processing)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PerFrameLargest)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_PerFrameLargestProcessing)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
