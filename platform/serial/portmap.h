#pragma once
// Which device a serial port name stands for. "COMn" (also "\\.\COMn", any
// case, n from 1) is looked up in the registry under
// HKEY_LOCAL_MACHINE\SOFTWARE\ZelCam\Ports, value "COMn", a string holding
// the device path (a USB adapter is, for example, /dev/ttyUSB0). Without a
// value the port is the n-th UART, /dev/ttyS<n-1>.

#include <optional>
#include <string>
#include <string_view>

namespace zelcam::serial {

inline constexpr const char* kPortsKey = "SOFTWARE\\ZelCam\\Ports";

// The port number of a name, nothing when the name is not a port name.
std::optional<unsigned> portNumberOf(std::string_view name);
std::string devicePathOf(unsigned portNumber);
// Stores the device path of a port; false when the registry refuses it.
bool setDevicePath(unsigned portNumber, const std::string& path);

} // namespace zelcam::serial
