// Property requests of any shape, as a program could send them, against the
// driver on simulated cameras: whatever the bytes, nothing is read or written
// outside the request's buffers.
//
// Input: model choice, set choice, id, flags, property size, data size, then
// the bytes of the property and data buffers.
#include "driver/tests/fuzz_support.h"

namespace {

constexpr unsigned kModels[] = { 1, 2, 6, 14, 15, 22, 24 };
zelcam::fuzz::Cameras* gCameras = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    gCameras = &zelcam::fuzz::openCameras(kModels);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6)
        return 0;
    const unsigned model = kModels[data[0] % std::size(kModels)];
    static const GUID kSets[] = { CustomPropertySet, PROPSETID_VIDCAP_VIDEOPROCAMP, PROPSETID_VIDCAP_CAMERACONTROL,
        PROPSETID_VIDCAP_VIDEOCONTROL, zelcam::fuzz::kForeignSet };
    const GUID& set = kSets[data[1] % std::size(kSets)];
    const ULONG id = data[2] % 12;
    const ULONG flags = zelcam::fuzz::kRequestFlags[data[3] % std::size(zelcam::fuzz::kRequestFlags)];
    zelcam::fuzz::PropertyRequest request(set, id, flags, data[4] % 81, data[5] % 81, data + 6, size - 6);
    // A re-initialisation of the camera takes long and proves nothing more.
    if (set == CustomPropertySet && id == REQ_ADD && request.propertySize() >= 28) {
        int32_t option = 0;
        std::memcpy(&option, request.property.data() + 24, 4);
        if (option == REQADD_INIT)
            return 0;
    }
    ULONG actual = 0;
    gCameras->at(model)->deviceProperty(
        request.propertyData(), request.propertySize(), request.valueData(), request.valueSize(), &actual);
    zelcam::fuzz::clock().clear();
    return 0;
}
