#pragma once
// What the driver's fuzz targets share: the driver on simulated cameras,
// opened once before the first input with its waits costing nothing, and
// property requests of any shape cut from an input.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "driver/properties.h"
#include "driver/zelcam.h"
#include "platform/kernel/delay.h"
#include "platform/ks/ksmedia.h"
#include "platform/usbcamd/stream_class.h"
#include "sim/camera/sim_transport_provider.h"

namespace zelcam::fuzz {

// The driver's waits: recorded, never slept. Cleared after each input.
inline kernel::FakeClock& clock()
{
    static kernel::FakeClock fake;
    return fake;
}

using Cameras = std::map<unsigned, std::shared_ptr<usbcamd::Camera>>;

// A private registry folder, the fake clock, the driver and the simulator,
// and a camera of each model, opened here so that what an input allocates
// is its own and libFuzzer keeps its leak check on. A simulated camera
// always opens; one that does not ends the run.
inline Cameras& openCameras(std::span<const unsigned> models)
{
    static Cameras cameras;
    // Private to this process, so that runs side by side never share it,
    // and removed at exit (after the cameras below have closed).
    static const std::string registry = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "zelcam-fuzz-registry-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        return pattern;
    }();
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(registry, ec);
    });
    ::setenv("ZELCAM_REGISTRY", registry.c_str(), 1);
    kernel::setClock(&clock());
    usbcamd::setDriverEntry(DriverEntry);
    sim::registerSimulatedCameras();
    for (unsigned model : models) {
        cameras[model] = usbcamd::DeviceManager::open("sim:" + std::to_string(model));
        if (!cameras[model])
            std::abort();
    }
    // Close the cameras at exit while the class library is still whole:
    // registered after its first use, this runs before its teardown.
    std::atexit([] { cameras.clear(); });
    clock().clear();
    return cameras;
}

// A property request as a program could send it: buffers of exactly the
// given sizes, so that any overrun meets the sanitizer, filled from the
// input (zeros past its end), with the header's set, id and flags in place
// when the property buffer holds one.
struct PropertyRequest {
    std::vector<uint8_t> property;
    std::vector<uint8_t> value;

    PropertyRequest(
        const GUID& set, ULONG id, ULONG flags, ULONG propertySize, ULONG dataSize, const uint8_t* data, size_t size)
        : property(propertySize)
        , value(dataSize)
    {
        for (size_t i = 0; i < property.size(); ++i)
            property[i] = i < size ? data[i] : 0;
        for (size_t i = 0; i < value.size(); ++i)
            value[i] = propertySize + i < size ? data[propertySize + i] : 0;
        if (propertySize >= sizeof(KSPROPERTY)) {
            std::memcpy(property.data(), &set, sizeof(GUID));
            std::memcpy(property.data() + 16, &id, 4);
            std::memcpy(property.data() + 20, &flags, 4);
        }
    }
    void* propertyData() { return property.empty() ? nullptr : property.data(); }
    void* valueData() { return value.empty() ? nullptr : value.data(); }
    ULONG propertySize() const { return static_cast<ULONG>(property.size()); }
    ULONG valueSize() const { return static_cast<ULONG>(value.size()); }
};

// The request flags an input picks from.
inline constexpr ULONG kRequestFlags[]
    = { KSPROPERTY_TYPE_GET, KSPROPERTY_TYPE_SET, KSPROPERTY_TYPE_BASICSUPPORT, 0, 3 };
// A set no one declares.
inline constexpr GUID kForeignSet = { 1, 2, 3, { 4, 5, 6, 7, 8, 9, 10, 11 } };

} // namespace zelcam::fuzz
