// Grey, decimating, decoder, analog and pass-through converters:
// milliseconds per frame at the sizes the cameras deliver.
#include <benchmark/benchmark.h>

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

// One converter with the frame it runs on. The buffer sizes are given apart from w and h because
// they don't always follow from them: the analog cases name 739 x 573 but take 739 * 575 raw bytes
// and a picture buffer for 740 x 576.
struct Case {
    const char* name;
    FrameConverter convert;
    uint32_t w, h;
    uint16_t bpp;
    size_t rawBytes;
    size_t frameBytes;
};

// The first benchmark argument indexes this table. The decimating cases take 1280 raw bytes a row
// for 320 or 640 pixels. The decoder cases take 414720 raw bytes, half of the 829440 in a two-byte
// 720 x 576 picture, which is why BM_Converter calls them twice a frame.
const Case kCases[] = {
    { "mono 640x480", ConvertMono, 640, 480, 3, 640 * 480, 640 * 480 * 3 },
    { "mono 1920x1080", ConvertMono, 1920, 1080, 3, 1920 * 1080, 1920 * 1080 * 3 },
    { "mono 3664x2748", ConvertMono, 3664, 2748, 3, 3664 * 2748, 3664 * 2748 * 3 },
    { "mono32 3664x2748", ConvertMono32, 3664, 2748, 4, 3664 * 2748, 3664 * 2748 * 4 },
    { "decimated 320x240", ConvertColorDecimated, 320, 240, 3, 1280 * 240, 320 * 240 * 3 },
    { "decimated gamma 640x480", ConvertColorDecimatedGamma, 640, 480, 3, 1280 * 480, 640 * 480 * 3 },
    { "decoder rgb24 720x576", ConvertDecoderRgb24, 720, 576, 3, 414720, 720 * 576 * 3 },
    { "decoder uyvy 720x576", ConvertDecoderUyvy, 720, 576, 2, 414720, 720 * 576 * 2 },
    { "analog24 739x573", ConvertAnalog24, 739, 573, 3, 739 * 575, 740 * 576 * 3 },
    { "analog32 739x573", ConvertAnalog32, 739, 573, 4, 739 * 575, 740 * 576 * 4 },
    { "copy 720x576 uyvy", ConvertCopy, 720, 576, 2, 720 * 576 * 2, 720 * 576 * 2 },
};

void BM_Converter(benchmark::State& state)
{
    const Case& c = kCases[state.range(0)];
    const unsigned threads = static_cast<unsigned>(state.range(1));
    // Static, so that the buffer is allocated once and shared by the cases, which run one after
    // another.
    static std::vector<uint8_t> work(kWorkBufferBytes);
    auto context = std::make_unique<CameraContext>();
    context->FrameWidth = c.w;
    context->FrameHeight = c.h;
    context->BytesPerPixel = c.bpp;
    context->Sharpness = 72;
    const int32_t kernel[5] = { 64, 512, 384, 448, 64 };
    for (int i = 0; i < 5; ++i)
        context->SharpenKernel[i] = kernel[i];
    const int16_t matrix[4] = { -77, -150, -29, 512 };
    for (int i = 0; i < 4; ++i)
        context->ColorMatrix[i] = matrix[i];
    context->Brightness = 10;
    context->Contrast = 20;
    context->Gamma = 2;
    context->ColorEnable = 1;
    context->DecoderLocked = 1;
    context->Compression = 0x59565955;
    context->WorkBuffer = work.data();

    std::vector<uint8_t> raw(c.rawBytes);
    // The fixed seed gives the same raw bytes in every run, so timings of data-dependent work stay
    // comparable.
    std::mt19937 rng(1);
    for (uint8_t& b : raw)
        b = static_cast<uint8_t>(rng());
    // A second copy of the raw data that opens with the first-field marker; only the field
    // decoders read it.
    std::vector<uint8_t> first = raw;
    const uint32_t marker = kFirstFieldMarker;
    std::memcpy(first.data(), &marker, 4);
    std::vector<uint8_t> frame(c.frameBytes);
    const bool fields = c.convert == ConvertDecoderRgb24 || c.convert == ConvertDecoderUyvy;

    SetConverterThreads(threads);
    ULONG bytes = 0;
    for (auto _ : state) {
        // For the decoders one iteration is two calls, marked field then unmarked one, so their
        // time is that of a whole frame.
        if (fields)
            c.convert(nullptr, context.get(), nullptr, frame.data(), static_cast<ULONG>(frame.size()), first.data(),
                static_cast<ULONG>(first.size()), 0, &bytes, 0, 0);
        const NTSTATUS status = c.convert(nullptr, context.get(), nullptr, frame.data(),
            static_cast<ULONG>(frame.size()), raw.data(), static_cast<ULONG>(raw.size()), 0, &bytes, 0, 0);
        benchmark::DoNotOptimize(status);
        benchmark::ClobberMemory();
    }
    state.SetLabel(c.name);
    // Read back from the pool rather than taken from the argument, so that a request of 0 shows
    // the count in use.
    state.counters["threads"] = ConverterThreads();
    // The thread count outlives this function, so it goes back to the default for the next
    // benchmark.
    SetConverterThreads(0);
}

void Arguments(benchmark::internal::Benchmark* b)
{
    for (int i = 0; i < static_cast<int>(std::size(kCases)); ++i)
        for (int threads : { 1, 0 })
            b->Args({ i, threads });
}

// Wall time, because work done on pool threads would be missing from the calling thread's CPU
// time.
BENCHMARK(BM_Converter)->Apply(Arguments)->ArgNames({ "case", "threads" })->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
