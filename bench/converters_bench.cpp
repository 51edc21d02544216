// Bayer colour converters: milliseconds per frame and megapixels per second
// at the sensor sizes, on one thread and on every core.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "driver/bayer.h"
#include "driver/driver_parts.h"

namespace {

struct Size {
    uint32_t w, h;
};
constexpr Size kSizes[] = { { 640, 480 }, { 1920, 1080 }, { 2592, 1944 }, { 3664, 2748 } };

void BM_Converter(benchmark::State& state)
{
    const int index = static_cast<int>(state.range(0));
    const Size size = kSizes[state.range(1)];
    const unsigned threads = static_cast<unsigned>(state.range(2));
    const bool wide = index >= 6;

    static std::vector<uint8_t> work(kWorkBufferBytes);
    auto context = std::make_unique<CameraContext>();
    context->FrameWidth = size.w;
    context->FrameHeight = size.h;
    context->BytesPerPixel = wide ? 4 : 3;
    context->BayerOffset = 0;
    context->Sharpness = 72; // the default, with its kernel
    const int32_t kernel[5] = { 64, 512, 384, 448, 64 };
    for (int i = 0; i < 5; ++i)
        context->SharpenKernel[i] = kernel[i];
    const int16_t matrix[4] = { -77, -150, -29, 512 }; // Saturation 96, the default
    for (int i = 0; i < 4; ++i)
        context->ColorMatrix[i] = matrix[i];
    context->Brightness = 10;
    context->Contrast = 20;
    context->Gamma = 2;
    context->WorkBuffer = work.data();

    std::vector<uint8_t> raw(size_t { size.w } * size.h);
    std::mt19937 rng(1);
    for (uint8_t& b : raw)
        b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> frame(raw.size() * (wide ? 4 : 3));

    SetConverterThreads(threads);
    ULONG bytes = 0;
    for (auto _ : state) {
        const NTSTATUS status = ConverterTable[index](nullptr, context.get(), nullptr, frame.data(),
            static_cast<ULONG>(frame.size()), raw.data(), static_cast<ULONG>(raw.size()), 0, &bytes,
            static_cast<ULONG>(raw.size()), 0);
        benchmark::DoNotOptimize(status);
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(raw.size()) * 1e-6 * state.iterations(),
        benchmark::Counter::kIsRate);
    state.counters["threads"] = ConverterThreads();
    SetConverterThreads(0);
}

void Arguments(benchmark::internal::Benchmark* b)
{
    for (int index : { 0, 1, 2, 3, 6, 7, 8, 9 })
        for (int size = 0; size < 4; ++size)
            for (int threads : { 1, 0 })
                b->Args({ index, size, threads });
}

BENCHMARK(BM_Converter)->Apply(Arguments)->ArgNames({ "converter", "size", "threads" })->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
