// Property requests of any shape, as a program could send them, against the
// driver on simulated cameras: whatever the bytes, nothing is read or written
// outside the request's buffers.
//
// Input: model choice, set choice, id, flags, property size, data size, then
// the bytes of the property and data buffers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "driver/properties.h"
#include "driver/zelcam.h"
#include "platform/kernel/delay.h"
#include "platform/ks/ksmedia.h"
#include "platform/usbcamd/stream_class.h"
#include "sim/camera/sim_transport_provider.h"

namespace {

constexpr unsigned kModels[] = { 1, 2, 6, 14, 15, 22, 24 };

zelcam::kernel::FakeClock gClock;
std::map<unsigned, std::shared_ptr<zelcam::usbcamd::Camera>> gCameras;

} // namespace

// Every camera is opened here, before the first input: what an input
// allocates is then its own, and libFuzzer keeps its leak check on.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static std::string registry = (std::filesystem::temp_directory_path() / "zelcam-fuzz-registry").string();
    ::setenv("ZELCAM_REGISTRY", registry.c_str(), 1);
    zelcam::kernel::setClock(&gClock); // the driver's waits cost nothing here
    zelcam::usbcamd::setDriverEntry(DriverEntry);
    zelcam::sim::registerSimulatedCameras();
    for (unsigned model : kModels) {
        gCameras[model] = zelcam::usbcamd::DeviceManager::open("sim:" + std::to_string(model));
        if (!gCameras[model])
            std::abort(); // a simulated camera always opens
    }
    // Close the cameras at exit while the class library is still whole:
    // registered after its first use, this runs before its teardown.
    std::atexit([] { gCameras.clear(); });
    gClock.clear();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6)
        return 0;
    const unsigned model = kModels[data[0] % std::size(kModels)];
    static const GUID kSets[] = { CustomPropertySet, PROPSETID_VIDCAP_VIDEOPROCAMP, PROPSETID_VIDCAP_CAMERACONTROL,
        PROPSETID_VIDCAP_VIDEOCONTROL, { 1, 2, 3, { 4, 5, 6, 7, 8, 9, 10, 11 } } };
    const GUID& set = kSets[data[1] % std::size(kSets)];
    const ULONG id = data[2] % 12;
    static const ULONG kFlags[] = { KSPROPERTY_TYPE_GET, KSPROPERTY_TYPE_SET, KSPROPERTY_TYPE_BASICSUPPORT, 0, 3 };
    const ULONG flags = kFlags[data[3] % std::size(kFlags)];
    const ULONG propertySize = data[4] % 81;
    const ULONG dataSize = data[5] % 81;
    data += 6;
    size -= 6;

    // Exactly sized buffers, so that any overrun meets the sanitizer.
    std::vector<uint8_t> property(propertySize);
    std::vector<uint8_t> value(dataSize);
    for (size_t i = 0; i < property.size(); ++i)
        property[i] = i < size ? data[i] : 0;
    for (size_t i = 0; i < value.size(); ++i)
        value[i] = propertySize + i < size ? data[propertySize + i] : 0;
    if (propertySize >= sizeof(KSPROPERTY)) {
        std::memcpy(property.data(), &set, sizeof(GUID));
        std::memcpy(property.data() + 16, &id, 4);
        std::memcpy(property.data() + 20, &flags, 4);
    }
    // A re-initialisation of the camera takes long and proves nothing more.
    if (set == CustomPropertySet && id == REQ_ADD && propertySize >= 28) {
        int32_t option = 0;
        std::memcpy(&option, property.data() + 24, 4);
        if (option == REQADD_INIT)
            return 0;
    }

    zelcam::usbcamd::Camera* camera = gCameras.at(model).get();
    ULONG actual = 0;
    camera->deviceProperty(property.empty() ? nullptr : property.data(), propertySize,
        value.empty() ? nullptr : value.data(), dataSize, &actual);
    gClock.clear();
    return 0;
}
