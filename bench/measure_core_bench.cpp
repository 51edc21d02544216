// The measurement program's per-frame core at 768 x 576, 24-bit: the 5 x 5
// convolution on one thread and on every core, the accumulation of one
// frame, and the whole core of a frame (copy of the grabbed pixels,
// convolution, accumulation with the processed result), printed beside the
// aim of 10 ms per frame on every core.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "measure/core/accumulation.h"
#include "measure/core/convolution.h"
#include "measure/core/row_workers.h"

namespace {

using namespace zelcam::measure;

constexpr int kWidth = 768, kHeight = 576;
constexpr double kAimMs = 10.0;

unsigned Cores() { return std::max(1u, std::thread::hardware_concurrency()); }

std::vector<uint8_t> RandomFrame()
{
    std::vector<uint8_t> f(static_cast<size_t>(kWidth) * kHeight * 3);
    std::mt19937 rng(1);
    for (auto& b : f)
        b = static_cast<uint8_t>(rng());
    return f;
}

// Every weight in use, none of them a round number.
ConvolutionSettings BlurKernel()
{
    ConvolutionSettings s;
    s.UseConvolution = true;
    s.KernelSize = 5;
    for (int c = 0; c < 5; ++c)
        for (int r = 0; r < 5; ++r)
            s.Kernel[c][r] = 1.0L / (25 + c + r);
    return s;
}

RowWorkers* Workers(unsigned threads)
{
    static std::unique_ptr<RowWorkers> workers;
    if (!workers || workers->threads() != threads)
        workers = std::make_unique<RowWorkers>(threads);
    return workers.get();
}

void Report(benchmark::State& state, unsigned threads)
{
    state.counters["threads"] = threads;
}

void BM_Convolution5x5(benchmark::State& state)
{
    const unsigned threads = state.range(0) == 0 ? Cores() : static_cast<unsigned>(state.range(0));
    RowWorkers* workers = Workers(threads);
    const ConvolutionSettings settings = BlurKernel();
    std::vector<uint8_t> frame = RandomFrame();
    ConvolutionWorkspace workspace;
    for (auto _ : state) {
        ApplyConvolution(settings, { frame.data(), kWidth, kHeight }, workspace, workers);
        benchmark::ClobberMemory();
    }
    Report(state, threads);
}
BENCHMARK(BM_Convolution5x5)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// One frame added to a running sum, with nothing shown from the sum
// (result use 1) or with the averaged sum shown after every frame (2).
void BM_Accumulation(benchmark::State& state)
{
    const unsigned threads = state.range(0) == 0 ? Cores() : static_cast<unsigned>(state.range(0));
    RowWorkers* workers = Workers(threads);
    AccumulationSettings settings;
    settings.SumLimit = 100000;
    settings.SumEndAction = 2;
    settings.SumResultUse = static_cast<int32_t>(state.range(1));
    AccumulationBuffers sums;
    const std::vector<uint8_t> grabbed = RandomFrame();
    std::vector<uint8_t> frame = grabbed;
    AccumulationStep(settings, sums, { frame.data(), kWidth, kHeight }, workers);
    for (auto _ : state) {
        std::memcpy(frame.data(), grabbed.data(), frame.size());
        AccumulationStep(settings, sums, { frame.data(), kWidth, kHeight }, workers);
        benchmark::ClobberMemory();
    }
    Report(state, threads);
}
BENCHMARK(BM_Accumulation)->Args({ 1, 1 })->Args({ 0, 1 })->Args({ 1, 2 })->Args({ 0, 2 })
    ->Unit(benchmark::kMillisecond)->UseRealTime();

double gCoreMs = 0;
unsigned gCoreThreads = 0;

// The whole core of one frame: the grabbed pixels copied into the frame,
// the 5 x 5 convolution, and the accumulation with the averaged sum shown.
void BM_PerFrameCore(benchmark::State& state)
{
    const unsigned threads = Cores();
    RowWorkers* workers = Workers(threads);
    const ConvolutionSettings convolution = BlurKernel();
    AccumulationSettings accumulation;
    accumulation.SumLimit = 100000;
    accumulation.SumEndAction = 2;
    accumulation.SumResultUse = 2;
    AccumulationBuffers sums;
    ConvolutionWorkspace workspace;
    const std::vector<uint8_t> grabbed = RandomFrame();
    std::vector<uint8_t> frame(grabbed.size());
    for (auto _ : state) {
        std::memcpy(frame.data(), grabbed.data(), frame.size());
        ApplyConvolution(convolution, { frame.data(), kWidth, kHeight }, workspace, workers);
        AccumulationStep(accumulation, sums, { frame.data(), kWidth, kHeight }, workers);
        benchmark::ClobberMemory();
    }
    Report(state, threads);
    state.counters["aim ms"] = kAimMs;
    gCoreThreads = threads;
}
BENCHMARK(BM_PerFrameCore)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps the per-frame core's figure for the closing line.
class CoreFigure : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.benchmark_name().rfind("BM_PerFrameCore", 0) == 0 && run.run_type == Run::RT_Iteration)
                gCoreMs = run.GetAdjustedRealTime() * (run.time_unit == benchmark::kMillisecond ? 1.0 : 1e-6);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    CoreFigure reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (gCoreThreads) {
        std::printf("\nPer-frame core (copy, 5x5 convolution, accumulation with the averaged sum) at %dx%d on %u "
                    "threads: %.2f ms per frame; aim: within %.0f ms (%s)\n",
            kWidth, kHeight, gCoreThreads, gCoreMs, kAimMs, gCoreMs <= kAimMs ? "met" : "not met");
    }
    return 0;
}
