#include <map>
#include <mutex>

#include "platform/usbcamd/libusb_transport.h"
#include "platform/usbcamd/library_state.h"
#include "platform/usbcamd/stream_class.h"

namespace zelcam::usbcamd {

namespace {
std::mutex gOpenMutex;
std::map<std::string, std::weak_ptr<Camera>> gOpenCameras;

// Real cameras are always looked for; simulated ones come from a provider
// that a program registers itself.
void registerBuiltInProviders()
{
    static std::once_flag once;
    std::call_once(once, [] { registerTransportProvider(std::make_shared<LibusbTransportProvider>()); });
}
} // namespace

std::vector<DeviceEntry> DeviceManager::listDevices()
{
    registerBuiltInProviders();
    std::vector<DeviceEntry> devices;
    for (const auto& provider : transportProviders()) {
        for (auto& entry : provider->listDevices())
            devices.push_back(std::move(entry));
    }
    return devices;
}

std::shared_ptr<Camera> DeviceManager::open(const std::string& deviceId, NTSTATUS* status)
{
    NTSTATUS ignored = STATUS_SUCCESS;
    status = status ? status : &ignored;
    registerBuiltInProviders();
    std::lock_guard lock(gOpenMutex);
    if (auto it = gOpenCameras.find(deviceId); it != gOpenCameras.end()) {
        if (auto camera = it->second.lock(); camera && camera->isConnected()) {
            *status = STATUS_SUCCESS;
            return camera;
        }
    }
    if (!ensureDriverLoaded()) {
        *status = STATUS_UNSUCCESSFUL;
        return nullptr;
    }
    std::unique_ptr<Transport> transport;
    for (const auto& provider : transportProviders()) {
        transport = provider->open(deviceId);
        if (transport)
            break;
    }
    if (!transport) {
        *status = STATUS_OBJECT_NAME_NOT_FOUND;
        return nullptr;
    }
    std::shared_ptr<Camera> camera(new Camera(std::move(transport)));
    *status = camera->start();
    if (!NT_SUCCESS(*status))
        return nullptr; // the destructor un-initialises what did start
    gOpenCameras[deviceId] = camera;
    return camera;
}

} // namespace zelcam::usbcamd
