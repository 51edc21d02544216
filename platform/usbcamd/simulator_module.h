#pragma once
// The simulated cameras as a loadable module, so that no program needs the
// simulator linked in: the device manager loads it when simulated cameras
// are asked for (ZELCAM_SIMULATE, or a "sim:" device id).

#include <memory>
#include <string>
#include <vector>

#include "platform/usbcamd/transport.h"

namespace zelcam::usbcamd {

inline constexpr const char* kSimulateVariable = "ZELCAM_SIMULATE";
// A module file to load instead of the usual places.
inline constexpr const char* kSimulatorModuleVariable = "ZELCAM_SIM_MODULE";
inline constexpr const char* kSimulatorModuleFile = "libzelcam-sim.so";
// The module's one entry point: a provider made with new, which the caller
// owns.
inline constexpr const char* kSimulatorEntryPoint = "zelcam_simulated_cameras";
using SimulatorEntryPoint = TransportProvider* (*)();

// Where the module is looked for, in order: the file ZELCAM_SIM_MODULE
// names when set (and nowhere else then); beside the program or library
// that holds the camera class library; the build tree it was built in.
std::vector<std::string> simulatorModuleCandidates();

// Loads the module from the first candidate that exists and returns its
// provider; nullptr with *error saying what was looked for and why it
// failed. The module stays loaded for the life of the process.
std::shared_ptr<TransportProvider> loadSimulatorModule(std::string* error);

} // namespace zelcam::usbcamd
