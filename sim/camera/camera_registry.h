#pragma once
// The simulated cameras of this process, one per device id, so a test can
// reach the camera behind a transport the library opened, or prepare a
// camera before the library opens it. A camera stays while the process runs,
// as a plugged-in camera stays powered between opens, until forgotten.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sim/camera/sim_camera.h"

namespace zelcam::sim {

// The model of a device id "sim:<model>" written in canonical form, for a
// model detection can find.
std::optional<unsigned> modelFromDeviceId(std::string_view deviceId);

// The camera behind a device id, made in its standard variant on first use;
// nullptr for an id that names no simulated camera.
std::shared_ptr<SimCamera> cameraFor(const std::string& deviceId);

// The camera behind a device id if one was made or installed; nullptr
// otherwise.
std::shared_ptr<SimCamera> findCamera(const std::string& deviceId);

// Puts a prepared camera (a variant, faults) under "sim:<its model>",
// replacing any camera there.
void installCamera(std::shared_ptr<SimCamera> camera);

// Drops every camera; later opens start from power-up.
void forgetCameras();

} // namespace zelcam::sim
