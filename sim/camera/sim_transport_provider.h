#pragma once
// The simulator as a source of cameras: the models listed in ZELCAM_SIMULATE
// appear as attached cameras, and any simulated model can be opened by id.

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/usbcamd/simulator_module.h"
#include "platform/usbcamd/transport.h"

namespace zelcam::sim {

inline constexpr const char* kSimulateVariable = usbcamd::kSimulateVariable;

// The models of a comma list such as "22" or "1,14": blanks around entries
// are ignored, an entry that is not a model detection can find is skipped
// (and named on errors, followed by the models there are), and a model
// listed twice appears once.
std::vector<unsigned> parseSimulatedModels(std::string_view list, std::ostream* errors = nullptr);

class SimTransportProvider final : public usbcamd::TransportProvider {
public:
    // One entry per model in ZELCAM_SIMULATE, read at every call, except a
    // camera a test has unplugged.
    std::vector<usbcamd::DeviceEntry> listDevices() override;
    // Any "sim:<model>" of a detectable model, listed or not; the transport
    // shares the camera that cameraFor() returns for the id. nullptr for an
    // unplugged camera.
    std::unique_ptr<usbcamd::Transport> open(const std::string& deviceId) override;
    bool simulated() const override { return true; }
};

// Lists these models instead of ZELCAM_SIMULATE's, until called with
// nothing. For a test that plugs simulated cameras in and out while a
// device monitor polls on its own thread: changing the environment then
// would race with the monitor's reads of it.
void overrideSimulatedModels(std::optional<std::string> list);

// Registers the simulator with the camera class library; later calls do
// nothing. Linking the simulator in does it before main (camera_registry.cpp).
void registerSimulatedCameras();

} // namespace zelcam::sim
