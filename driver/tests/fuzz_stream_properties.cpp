// Stream property requests of any shape, as a program could send them to
// an open capture stream: whatever the bytes, nothing is read or written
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

constexpr unsigned kModels[] = { 1, 14, 22 };

struct Opened {
    std::shared_ptr<zelcam::usbcamd::Camera> camera;
    std::unique_ptr<zelcam::usbcamd::Stream> stream;
};

zelcam::kernel::FakeClock gClock;
std::map<unsigned, Opened> gOpened;

} // namespace

// Every camera and its capture stream, in its default format, is opened
// before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static std::string registry = (std::filesystem::temp_directory_path() / "zelcam-fuzz-registry").string();
    ::setenv("ZELCAM_REGISTRY", registry.c_str(), 1);
    zelcam::kernel::setClock(&gClock);
    zelcam::usbcamd::setDriverEntry(DriverEntry);
    zelcam::sim::registerSimulatedCameras();
    for (unsigned model : kModels) {
        Opened& opened = gOpened[model];
        opened.camera = zelcam::usbcamd::DeviceManager::open("sim:" + std::to_string(model));
        if (!opened.camera)
            std::abort();
        const KSDATARANGE* range = opened.camera->streams().at(0).formats.at(0);
        std::vector<uint64_t> format(1024 / 8);
        ULONG actual = 0;
        if (!NT_SUCCESS(opened.camera->dataIntersection(0, range, range->FormatSize, format.data(), 1024, &actual))
            || !NT_SUCCESS(opened.camera->openStream(0, format.data(), actual, opened.stream)))
            std::abort();
    }
    std::atexit([] { gOpened.clear(); });
    gClock.clear();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6)
        return 0;
    zelcam::usbcamd::Stream& stream = *gOpened.at(kModels[data[0] % std::size(kModels)]).stream;
    static const GUID kSets[] = { KSPROPSETID_Connection, PROPSETID_VIDCAP_DROPPEDFRAMES, CustomPropertySet,
        { 1, 2, 3, { 4, 5, 6, 7, 8, 9, 10, 11 } } };
    const GUID& set = kSets[data[1] % std::size(kSets)];
    const ULONG id = data[2] % 6;
    static const ULONG kFlags[] = { KSPROPERTY_TYPE_GET, KSPROPERTY_TYPE_SET, KSPROPERTY_TYPE_BASICSUPPORT, 0, 3 };
    const ULONG flags = kFlags[data[3] % std::size(kFlags)];
    const ULONG propertySize = data[4] % 81;
    const ULONG dataSize = data[5] % 81;
    data += 6;
    size -= 6;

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
    ULONG actual = 0;
    stream.streamProperty(property.empty() ? nullptr : property.data(), propertySize,
        value.empty() ? nullptr : value.data(), dataSize, &actual);
    gClock.clear();
    return 0;
}
