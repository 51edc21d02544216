// The capture control's frame hand-over per frame, at the PAL size and at
// the largest camera's size, against a plain copy of the same bytes in the
// same run. The hand-over is the grabber callback's copy of a requested
// frame with its header into the back buffer; "with flip" adds the
// grabber's turning of the rows bottom-up in place before the callback, as
// a frame meets both on its way.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "measure/capture/vcap.h"

using namespace zelcam::capture;

namespace {

// A grabber that only tells the connected type of 24-bit frames.
class TypeOnlyGrabber final : public ISampleGrabber {
public:
    TypeOnlyGrabber(int width, int height) : width_(width), height_(height) { }
    HRESULT QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT SetOneShot(BOOL) override { return S_OK; }
    HRESULT SetMediaType(const AM_MEDIA_TYPE*) override { return S_OK; }
    HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* type) override
    {
        *type = {};
        type->majortype = MEDIATYPE_Video;
        type->subtype = MEDIASUBTYPE_RGB24;
        type->formattype = FORMAT_VideoInfo;
        type->cbFormat = sizeof(VIDEOINFOHEADER);
        type->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
        VIDEOINFOHEADER info {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width_;
        info.bmiHeader.biHeight = height_;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        std::memcpy(type->pbFormat, &info, sizeof info);
        return S_OK;
    }
    HRESULT SetBufferSamples(BOOL) override { return S_OK; }
    HRESULT GetCurrentBuffer(LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT GetCurrentSample(IMediaSample**) override { return E_NOTIMPL; }
    HRESULT SetCallback(ISampleGrabberCB*, LONG) override { return S_OK; }

private:
    int width_, height_;
};

size_t frameBytes(int width, int height) { return static_cast<size_t>((width * 3 + 3) & ~3) * height; }

// Rows turned in place, each byte read and written once, as the grabber does.
void flipRows(uint8_t* data, size_t stride, int height)
{
    constexpr size_t kChunk = 64;
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = data + top * stride;
        uint8_t* b = data + bottom * stride;
        size_t i = 0;
        for (; i + kChunk <= stride; i += kChunk) {
            uint8_t x[kChunk], y[kChunk];
            std::memcpy(x, a + i, kChunk);
            std::memcpy(y, b + i, kChunk);
            std::memcpy(a + i, y, kChunk);
            std::memcpy(b + i, x, kChunk);
        }
        for (; i < stride; ++i)
            std::swap(a[i], b[i]);
    }
}

void BM_PlainCopy(benchmark::State& state)
{
    const size_t size = frameBytes(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::vector<uint8_t> from(size, 7), to(size);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), size);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void handOver(benchmark::State& state, bool flip)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const size_t size = frameBytes(width, height);
    std::vector<uint8_t> frame(size, 7);
    TypeOnlyGrabber grabber(width, height);
    TSampleGrabberCB callback;
    callback.setGrabber(&grabber);
    for (auto _ : state) {
        if (flip)
            flipRows(frame.data(), size / height, height);
        callback.GrabRequested = true;
        callback.BufferCB(0, frame.data(), static_cast<LONG>(size));
        benchmark::ClobberMemory();
    }
    callback.setGrabber(nullptr);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_HandOver(benchmark::State& state) { handOver(state, false); }
void BM_HandOverWithFlip(benchmark::State& state) { handOver(state, true); }

} // namespace

BENCHMARK(BM_PlainCopy)->Args({ 768, 576 })->Args({ 3664, 2748 });
BENCHMARK(BM_HandOver)->Args({ 768, 576 })->Args({ 3664, 2748 });
BENCHMARK(BM_HandOverWithFlip)->Args({ 768, 576 })->Args({ 3664, 2748 });

BENCHMARK_MAIN();
