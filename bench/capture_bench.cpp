// The capture control's frame hand-over per frame, at the PAL size and at
// the largest camera's size, against a plain copy of the same bytes in the
// same run. BM_HandOver is the way an RGB frame takes: the grabber hands
// it over top-down as it travels and the callback turns the rows bottom-up
// while it copies them, with the header, into the back buffer.
// BM_HandOverStraight is the callback's copy alone (frames that need no
// turning). BM_HandOverTurnThenCopy is the older way, for comparison: the
// grabber turned the rows in place first and the callback copied them.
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

// Rows turned in place, each byte read and written once, as the grabber does
// for a callback that may change the frame.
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

enum class Way { TopDown, Straight, TurnThenCopy };

void handOver(benchmark::State& state, Way way)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const size_t size = frameBytes(width, height);
    std::vector<uint8_t> frame(size, 7);
    TypeOnlyGrabber grabber(width, height);
    TSampleGrabberCB callback;
    callback.setGrabber(&grabber);
    const LONG stride = static_cast<LONG>(size / height);
    for (auto _ : state) {
        callback.GrabRequested = true;
        if (way == Way::TopDown) {
            callback.TopDownBufferCB(0, frame.data(), static_cast<LONG>(size), stride);
        } else {
            if (way == Way::TurnThenCopy)
                flipRows(frame.data(), static_cast<size_t>(stride), height);
            callback.BufferCB(0, frame.data(), static_cast<LONG>(size));
        }
        benchmark::ClobberMemory();
    }
    callback.setGrabber(nullptr);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_HandOver(benchmark::State& state) { handOver(state, Way::TopDown); }
void BM_HandOverStraight(benchmark::State& state) { handOver(state, Way::Straight); }
void BM_HandOverTurnThenCopy(benchmark::State& state) { handOver(state, Way::TurnThenCopy); }

} // namespace

BENCHMARK(BM_PlainCopy)->Args({ 768, 576 })->Args({ 3664, 2748 });
BENCHMARK(BM_HandOver)->Args({ 768, 576 })->Args({ 3664, 2748 });
BENCHMARK(BM_HandOverStraight)->Args({ 768, 576 })->Args({ 3664, 2748 });
BENCHMARK(BM_HandOverTurnThenCopy)->Args({ 768, 576 })->Args({ 3664, 2748 });

BENCHMARK_MAIN();
