#include "sim/camera/camera_registry.h"

#include <charconv>
#include <map>
#include <mutex>

#include "sim/camera/sim_transport.h"
#include "sim/camera/sim_transport_provider.h"

namespace zelcam::sim {

namespace {

struct Registry {
    std::mutex mutex;
    std::map<unsigned, std::shared_ptr<SimCamera>> cameras;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

// A program or test that has the simulator built in lists and opens its
// cameras in process: the device manager then loads no module.
[[maybe_unused]] const bool gRegistered = (registerSimulatedCameras(), true);

} // namespace

std::optional<unsigned> modelFromDeviceId(std::string_view deviceId)
{
    constexpr std::string_view prefix = "sim:";
    if (!deviceId.starts_with(prefix))
        return std::nullopt;
    const std::string_view digits = deviceId.substr(prefix.size());
    unsigned model = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), model);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    // One camera has one id: "sim:022" is not "sim:22".
    if (simDeviceId(model) != deviceId || !isDetectableModel(model))
        return std::nullopt;
    return model;
}

std::shared_ptr<SimCamera> cameraFor(const std::string& deviceId)
{
    const auto model = modelFromDeviceId(deviceId);
    if (!model)
        return nullptr;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto& camera = r.cameras[*model];
    if (!camera) {
        // A camera plugged in: it shows a picture of what it is set up for.
        camera = std::make_shared<SimCamera>(*model);
        camera->setChoosesOwnVideo(true);
    }
    return camera;
}

std::shared_ptr<SimCamera> findCamera(const std::string& deviceId)
{
    const auto model = modelFromDeviceId(deviceId);
    if (!model)
        return nullptr;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.cameras.find(*model);
    return it == r.cameras.end() ? nullptr : it->second;
}

void installCamera(std::shared_ptr<SimCamera> camera)
{
    if (!camera)
        return;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    const unsigned model = camera->model();
    r.cameras[model] = std::move(camera);
}

void forgetCameras()
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.cameras.clear();
}

} // namespace zelcam::sim
