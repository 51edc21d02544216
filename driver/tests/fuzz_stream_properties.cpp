// Stream property requests of any shape, as a program could send them to
// an open capture stream: whatever the bytes, nothing is read or written
// outside the request's buffers.
//
// Input: model choice, set choice, id, flags, property size, data size, then
// the bytes of the property and data buffers.
#include "driver/tests/fuzz_support.h"

namespace {

constexpr unsigned kModels[] = { 1, 14, 22 };
std::map<unsigned, std::unique_ptr<zelcam::usbcamd::Stream>> gStreams;

} // namespace

// Every camera and its capture stream, in its default format, is opened
// before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    zelcam::fuzz::Cameras& cameras = zelcam::fuzz::openCameras(kModels);
    for (unsigned model : kModels) {
        zelcam::usbcamd::Camera& camera = *cameras.at(model);
        const KSDATARANGE* range = camera.streams().at(0).formats.at(0);
        std::vector<uint64_t> format(1024 / 8);
        ULONG actual = 0;
        if (!NT_SUCCESS(camera.dataIntersection(0, range, range->FormatSize, format.data(), 1024, &actual))
            || !NT_SUCCESS(camera.openStream(0, format.data(), actual, gStreams[model])))
            std::abort();
    }
    // Registered after the cameras' own close, so it runs before it.
    std::atexit([] { gStreams.clear(); });
    zelcam::fuzz::clock().clear();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6)
        return 0;
    zelcam::usbcamd::Stream& stream = *gStreams.at(kModels[data[0] % std::size(kModels)]);
    static const GUID kSets[]
        = { KSPROPSETID_Connection, PROPSETID_VIDCAP_DROPPEDFRAMES, CustomPropertySet, zelcam::fuzz::kForeignSet };
    const GUID& set = kSets[data[1] % std::size(kSets)];
    const ULONG id = data[2] % 6;
    const ULONG flags = zelcam::fuzz::kRequestFlags[data[3] % std::size(zelcam::fuzz::kRequestFlags)];
    zelcam::fuzz::PropertyRequest request(set, id, flags, data[4] % 81, data[5] % 81, data + 6, size - 6);
    ULONG actual = 0;
    stream.streamProperty(
        request.propertyData(), request.propertySize(), request.valueData(), request.valueSize(), &actual);
    zelcam::fuzz::clock().clear();
    return 0;
}
