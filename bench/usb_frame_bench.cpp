// Reading one raw frame from the camera's bulk pipe, at a mid-size sensor's
// and the largest camera's frame, against the device's transfers alone
// filling the same bytes in the same run. The endpoint is a stand-in that
// copies a prepared stream into each transfer as the kernel hands a
// completed transfer's bytes over; the difference is what the frame
// reader adds on top.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/usbcamd/libusb_transport.h"

using namespace zelcam::usbcamd;

namespace {

constexpr uint16_t kPacketSize = 512;

// The device's side: each transfer gets the next bytes of a stream longer
// than a frame, so that they come from memory, not from the cache.
struct Endpoint {
    explicit Endpoint(size_t frameBytes) : stream(frameBytes + 2 * kLibusbMaxTransferSize, 0x5A) { }
    int transfer(uint8_t* data, int length, int* received)
    {
        const size_t count = static_cast<size_t>(length);
        if (position + count > stream.size())
            position = 0;
        std::memcpy(data, stream.data() + position, count);
        position += count;
        *received = length;
        return 0;
    }
    std::vector<uint8_t> stream;
    size_t position = 0;
};

void BM_DeviceTransfersAlone(benchmark::State& state)
{
    const uint32_t length = static_cast<uint32_t>(state.range(0) * state.range(1));
    Endpoint endpoint(length);
    std::vector<uint8_t> frame(length);
    for (auto _ : state) {
        for (uint32_t filled = 0; filled < length;) {
            const uint32_t request = std::min(length - filled, kLibusbMaxTransferSize);
            int received = 0;
            endpoint.transfer(frame.data() + filled, static_cast<int>(request), &received);
            filled += static_cast<uint32_t>(received);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}

void BM_ReadFrame(benchmark::State& state)
{
    const uint32_t length = static_cast<uint32_t>(state.range(0) * state.range(1));
    Endpoint endpoint(length);
    std::vector<uint8_t> frame(length);
    BulkFrameReader reader(kLibusbMaxTransferSize);
    const BulkFrameReader::Transfer transfer
        = [&](uint8_t* data, int size, int* received) { return endpoint.transfer(data, size, received); };
    for (auto _ : state) {
        uint32_t actual = 0;
        reader.read(frame.data(), length, &actual, kPacketSize, transfer);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}

} // namespace

// Raw frames of one byte a point.
BENCHMARK(BM_DeviceTransfersAlone)->Args({ 1280, 1024 })->Args({ 3664, 2748 });
BENCHMARK(BM_ReadFrame)->Args({ 1280, 1024 })->Args({ 3664, 2748 });

BENCHMARK_MAIN();
