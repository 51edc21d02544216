#pragma once
// The baud rate of a terminal device, any rate the driver accepts. Kept apart
// from the rest of the port code: the kernel's arbitrary-rate interface
// (termios2) cannot share a translation unit with <termios.h>.

#include <cstdint>
#include <optional>

namespace zelcam::serial {

// Sets input and output speed; false with errno set when the driver refuses.
bool setLineSpeed(int fd, uint32_t baud);
// The output speed in baud, as the driver holds it.
std::optional<uint32_t> lineSpeed(int fd);

} // namespace zelcam::serial
