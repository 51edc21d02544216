// A caller's format buffers of any shape against the driver on simulated
// cameras: data-intersection ranges with their output buffers, and formats
// a stream is opened with (then started to the point where bandwidth is
// allocated and the sensor timing programmed for that format, and stopped).
// Whatever the bytes, nothing is read or written outside the buffers.
//
// Input: model choice, operation, stream number, buffer size (two bytes),
// output size (two bytes), then the bytes of the range or format.
#include "driver/tests/fuzz_support.h"

namespace {

constexpr unsigned kModels[] = { 1, 2, 6, 7, 9, 10, 14, 15, 18, 22, 24 };
zelcam::fuzz::Cameras* gCameras = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    gCameras = &zelcam::fuzz::openCameras(kModels);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 7)
        return 0;
    zelcam::usbcamd::Camera& camera = *gCameras->at(kModels[data[0] % std::size(kModels)]);
    const unsigned operation = data[1] % 2;
    const ULONG streamNumber = data[2] % 3;
    const ULONG bufferSize = (data[3] | data[4] << 8) % 1024;
    const ULONG outputSize = (data[5] | data[6] << 8) % 1024;
    data += 7;
    size -= 7;

    // Exactly sized buffers, so that any overrun meets the sanitizer.
    std::vector<uint8_t> buffer(bufferSize);
    for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = i < size ? data[i] : 0;
    const void* input = buffer.empty() ? nullptr : buffer.data();

    if (operation == 0) {
        std::vector<uint8_t> output(outputSize);
        ULONG actual = 0;
        camera.dataIntersection(streamNumber, input, bufferSize, output.empty() ? nullptr : output.data(), outputSize,
            outputSize % 2 ? &actual : nullptr);
    } else {
        std::unique_ptr<zelcam::usbcamd::Stream> stream;
        if (NT_SUCCESS(camera.openStream(streamNumber, input, bufferSize, stream))) {
            stream->setState(KSSTATE_PAUSE);
            stream->setState(KSSTATE_STOP);
        }
    }
    zelcam::fuzz::clock().clear();
    return 0;
}
