// Bayer colour converters: milliseconds per frame and megapixels per second
// at the sensor sizes, on one thread and on every core.
#include <benchmark/benchmark.h>
#include <tmmintrin.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "driver/convert/bayer.h"
#include "driver/convert/decoder.h"
#include "driver/convert/gamma.h"
#include "driver/convert/grey.h"
#include "driver/convert/passthrough.h"
#include "driver/convert/pool.h"
#include "driver/convert/select.h"

namespace {

struct Size {
    uint32_t w, h;
};
constexpr Size kSizes[] = { { 640, 480 }, { 1920, 1080 }, { 2592, 1944 }, { 3664, 2748 } };

// One converter on one frame size and thread count; where `path` is given,
// held to that instruction-set path (as a processor without the wider ones
// runs it).
void RunConverter(benchmark::State& state, int index, Size size, unsigned threads, const BayerPath* path = nullptr)
{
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

    const FrameConverter converter
        = path != nullptr ? BayerConverterOn(ConverterTable[index], *path) : ConverterTable[index];
    SetConverterThreads(threads);
    ULONG bytes = 0;
    for (auto _ : state) {
        const NTSTATUS status = converter(nullptr, context.get(), nullptr, frame.data(),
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

void BM_Converter(benchmark::State& state)
{
    RunConverter(state, static_cast<int>(state.range(0)), kSizes[state.range(1)],
        static_cast<unsigned>(state.range(2)));
}

// The interpolating converters held to one path (0 plain, 1 SSE4.1, 2 AVX2,
// 3 AVX-512; a path wider than the processor's runs as its widest).
void BM_ConverterOnPath(benchmark::State& state)
{
    const BayerPath path = static_cast<BayerPath>(state.range(3));
    if (path > WidestBayerPath()) {
        state.SkipWithError("the processor lacks this path");
        return;
    }
    RunConverter(state, static_cast<int>(state.range(0)), kSizes[state.range(1)],
        static_cast<unsigned>(state.range(2)), &path);
}

// Each of n bytes three times in a row, sixteen at a time; returns the bytes done.
__attribute__((target("ssse3"))) size_t Triple(const uint8_t* s, uint8_t* d, size_t n)
{
    const __m128i m0 = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
    const __m128i m1 = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
    const __m128i m2 = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * i), _mm_shuffle_epi8(v, m0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * i + 16), _mm_shuffle_epi8(v, m1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * i + 32), _mm_shuffle_epi8(v, m2));
    }
    return i;
}

// The memory floor: reads every raw byte once and writes every picture byte
// once (a grey pixel per raw byte), in the converters' row bands and thread
// pool, so a converter's time can be set against it.
void BM_MemoryFloor(benchmark::State& state)
{
    const size_t bpp = static_cast<size_t>(state.range(0));
    const Size size = kSizes[state.range(1)];
    const unsigned threads = static_cast<unsigned>(state.range(2));
    std::vector<uint8_t> raw(size_t { size.w } * size.h);
    std::mt19937 rng(1);
    for (uint8_t& b : raw)
        b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> frame(raw.size() * bpp);
    SetConverterThreads(threads);
    const unsigned pool = ConverterThreads();
    constexpr uint32_t kRows = 16;
    const size_t bands = (size.h + kRows - 1) / kRows;
    const uint8_t* in = raw.data();
    uint8_t* out = frame.data();
    for (auto _ : state) {
        zelcam::RunConverterBands(pool, bands, [&](unsigned, size_t band) {
            const size_t y0 = band * kRows;
            const size_t y1 = std::min<size_t>(size.h, y0 + kRows);
            const uint8_t* s = in + y0 * size.w;
            uint8_t* d = out + y0 * size.w * bpp;
            const size_t n = (y1 - y0) * size.w;
            if (bpp == 3) {
                const size_t i = Triple(s, d, n);
                for (size_t j = i; j < n; ++j) {
                    d[3 * j] = s[j];
                    d[3 * j + 1] = s[j];
                    d[3 * j + 2] = s[j];
                }
            } else {
                for (size_t i = 0; i < n; ++i) {
                    const uint32_t v = s[i] * 0x010101u;
                    std::memcpy(d + 4 * i, &v, 4);
                }
            }
        });
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(raw.size()) * 1e-6 * state.iterations(),
        benchmark::Counter::kIsRate);
    state.counters["threads"] = pool;
    SetConverterThreads(0);
}

void FloorArguments(benchmark::internal::Benchmark* b)
{
    for (int bpp : { 3, 4 })
        for (int size = 0; size < 4; ++size)
            for (int threads : { 1, 0 })
                b->Args({ bpp, size, threads });
}

BENCHMARK(BM_MemoryFloor)->Apply(FloorArguments)->ArgNames({ "bpp", "size", "threads" })->Unit(benchmark::kMillisecond)->UseRealTime();

void Arguments(benchmark::internal::Benchmark* b)
{
    for (int index : { 0, 1, 2, 3, 6, 7, 8, 9 })
        for (int size = 0; size < 4; ++size)
            for (int threads : { 1, 0 })
                b->Args({ index, size, threads });
}

BENCHMARK(BM_Converter)->Apply(Arguments)->ArgNames({ "converter", "size", "threads" })->Unit(benchmark::kMillisecond)->UseRealTime();

void PathArguments(benchmark::internal::Benchmark* b)
{
    for (int index : { 2, 3, 8 })
        for (int size : { 1, 3 })
            for (int path = 1; path < 4; ++path)
                b->Args({ index, size, 1, path });
}

BENCHMARK(BM_ConverterOnPath)->Apply(PathArguments)->ArgNames({ "converter", "size", "threads", "path" })->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
