/*
 * Offers simulated cameras to the class library as devices, chosen by a comma-separated list of
 * model numbers. The list comes from an override if one is set, otherwise from an environment
 * variable, and is parsed afresh at each listing. Opening a listed id wraps the registry's camera
 * in a new SimTransport. Nothing is offered until registerSimulatedCameras has run.
 */
#include "platform/usbcamd/install_data.h"
#include "sim/camera/sim_transport_provider.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <iostream>
#include <mutex>

#include "sim/camera/camera_registry.h"
#include "sim/camera/chip_table.h"
#include "sim/camera/sim_transport.h"

namespace zelcam::sim {

namespace {

std::mutex gOverrideMutex;
// Guarded by gOverrideMutex; with no value, the environment variable decides.
std::optional<std::string> gOverride;

std::string_view trim(std::string_view text)
{
    // The cast matters because std::isspace is undefined for negative char values other than EOF.
    const auto isBlank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

// Keeps the order of first mention and drops repeats silently: if 22 is a known model, "22, x,22"
// gives just 22 and one message about 'x'.
std::vector<unsigned> parseSimulatedModels(std::string_view list, std::ostream* errors)
{
    std::vector<unsigned> models;
    bool skipped = false;
    while (!list.empty()) {
        const size_t comma = list.find(',');
        const std::string_view entry = trim(list.substr(0, comma));
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        if (entry.empty())
            continue;

        unsigned model = 0;
        const auto [end, error] = std::from_chars(entry.data(), entry.data() + entry.size(), model);
        // The whole entry must be digits: "22a" stops at the 'a' and is refused, as are a sign and
        // a number too large for unsigned.
        const bool number = error == std::errc() && end == entry.data() + entry.size();
        if (!number || !isDetectableModel(model)) {
            if (errors)
                *errors << kSimulateVariable << ": '" << entry << "' is not "
                        << (number ? "a simulated camera model" : "a model number") << ", skipped\n";
            skipped = true;
            continue;
        }
        if (std::ranges::find(models, model) == models.end())
            models.push_back(model);
    }
    if (skipped && errors) {
        *errors << kSimulateVariable << ": the models are";
        const char* separator = " ";
        for (unsigned model : detectableModels()) {
            *errors << separator << model;
            separator = ", ";
        }
        *errors << '\n';
    }
    return models;
}

std::vector<usbcamd::DeviceEntry> SimTransportProvider::listDevices()
{
    std::vector<usbcamd::DeviceEntry> devices;
    std::string list;
    {
        // The lock covers only the copy of the text, so parsing and the camera lookup run without
        // it.
        std::lock_guard lock(gOverrideMutex);
        if (gOverride) {
            list = *gOverride;
        } else if (const char* variable = std::getenv(kSimulateVariable)) {
            list = variable;
        } else {
            return devices;
        }
    }
    // The list is read at every call (a device monitor polls): what it
    // skips is said once for each text it is set to.
    std::ostream* errors = nullptr;
    {
        static std::mutex warnedMutex;
        // Only the latest text is remembered, so switching to another list and back reports the
        // skipped entries again.
        static std::string warned;
        std::lock_guard lock(warnedMutex);
        if (list != warned) {
            warned = list;
            errors = &std::cerr;
        }
    }
    for (unsigned model : parseSimulatedModels(list, errors)) {
        // An unplugged camera has left the bus.
        const auto camera = findCamera(simDeviceId(model));
        // A model with no camera in the registry yet is listed too.
        if (!camera || camera->isConnected())
            devices.push_back({ simDeviceId(model), usbcamd::cameraFriendlyName() });
    }
    return devices;
}

std::unique_ptr<usbcamd::Transport> SimTransportProvider::open(const std::string& deviceId)
{
    auto camera = cameraFor(deviceId);
    // Checked again here, since the camera may have been unplugged after it was listed.
    if (!camera || !camera->isConnected())
        return nullptr;
    return std::make_unique<SimTransport>(std::move(camera));
}

void overrideSimulatedModels(std::optional<std::string> list)
{
    std::lock_guard lock(gOverrideMutex);
    gOverride = std::move(list);
}

void registerSimulatedCameras()
{
    static std::once_flag once;
    // Repeated calls register one provider; if registering throws, the next call tries again.
    std::call_once(once, [] { usbcamd::registerTransportProvider(std::make_shared<SimTransportProvider>()); });
}

} // namespace zelcam::sim
