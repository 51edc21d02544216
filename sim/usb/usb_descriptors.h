#pragma once
// A simulated camera's descriptors as it sends them when the host asks, and
// as sysfs keeps them in a device's "descriptors" file: the device
// descriptor, then the configuration with every alternate setting of the
// video interface and the endpoints of each.

#include <cstdint>
#include <vector>

#include "sim/camera/sim_camera.h"

namespace zelcam::sim::usb {

// Built from the camera's own description and its pipes at each setting, so
// a setting the camera has no bandwidth for shows a video endpoint with no
// packet size. Empty when the camera cannot describe itself (unplugged).
std::vector<uint8_t> usbDescriptors(const SimCamera& camera);

} // namespace zelcam::sim::usb
