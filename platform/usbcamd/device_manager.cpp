/*
 * Finds cameras through registered transport providers and opens them by id. Both public calls
 * register the providers first, then ask each in turn. Opening also loads the driver, wraps the
 * transport in a Camera and starts it. Cameras in use are remembered, so a second open of the same
 * id shares the running one.
 */
#include <dlfcn.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string_view>

#include "platform/kernel/log.h"
#include "platform/usbcamd/libusb_transport.h"
#include "platform/usbcamd/library_state.h"
#include "platform/usbcamd/simulator_module.h"
#include "platform/usbcamd/stream_class.h"

namespace zelcam::usbcamd {

namespace {
std::mutex gOpenMutex;
// Weak pointers, so this table never keeps a camera running; it closes when its last user lets go.
std::map<std::string, std::weak_ptr<Camera>> gOpenCameras;

// Real cameras are always looked for.
void registerBuiltInProviders()
{
    static std::once_flag once;
    std::call_once(once, [] { registerTransportProvider(std::make_shared<LibusbTransportProvider>()); });
}

bool simulatorRegistered()
{
    for (const auto& provider : transportProviders()) {
        if (provider->simulated())
            return true;
    }
    return false;
}

// Simulated cameras are asked for by ZELCAM_SIMULATE or by a "sim:" id. The
// simulator is then loaded from its module, once; a process that has it
// built in has registered it already.
void registerSimulatorIfAsked(std::string_view deviceId = {})
{
    const char* simulate = std::getenv(kSimulateVariable);
    // A variable that is set but empty counts as not set. Returning before call_once leaves the
    // load available to a later call that does ask.
    if (!(simulate && *simulate) && !deviceId.starts_with("sim:"))
        return;
    static std::once_flag once;
    // A failed load is logged and not tried again in this process.
    std::call_once(once, [] {
        if (simulatorRegistered())
            return;
        std::string error;
        if (auto provider = loadSimulatorModule(&error))
            registerTransportProvider(std::move(provider));
        else
            ZELCAM_LOG(Class, Error, "simulated cameras were asked for, but %s", error.c_str());
    });
}
} // namespace

std::vector<DeviceEntry> DeviceManager::listDevices()
{
    registerBuiltInProviders();
    // No id is given here, so for a listing only the environment variable can ask for the
    // simulator.
    registerSimulatorIfAsked();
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
    registerSimulatorIfAsked(deviceId);
    // Held until the camera has started, so two threads opening the same id cannot both start it.
    std::lock_guard lock(gOpenMutex);
    if (auto it = gOpenCameras.find(deviceId); it != gOpenCameras.end()) {
        // A disconnected camera is not handed out again even if someone still holds it; a new one
        // takes its place in the table.
        if (auto camera = it->second.lock(); camera && camera->isConnected()) {
            *status = STATUS_SUCCESS;
            return camera;
        }
    }
    // Must come before the Camera is built, whose constructor reads the driver's registration.
    if (!ensureDriverLoaded()) {
        *status = STATUS_UNSUCCESSFUL;
        return nullptr;
    }
    std::unique_ptr<Transport> transport;
    // The first provider that returns a transport wins.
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
    // Stored only after a successful start, so a later open cannot find a half-started camera.
    gOpenCameras[deviceId] = camera;
    return camera;
}

} // namespace zelcam::usbcamd
