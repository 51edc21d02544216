#pragma once
// Test devices of the capture control's tests, beside the media graph's own
// (media_env.h): two cameras of one name, a camera with a blank name, a
// camera whose first format nothing can show, and a gradient camera whose
// frames a test can check point by point and which fails once on demand as
// a device that vanished.

#include <atomic>
#include <cstdint>

namespace zelcam::capture::testing {

inline constexpr const char* kTwinCamera = "Twin Camera";
inline constexpr const char* kFaultyCamera = "Faulty Camera";
inline constexpr const char* kGradientCamera = "Gradient Camera";

// The gradient camera's picture: 322 x 240 BGR, top-down in GStreamer;
// the point at column x, row y is blue y, green x (both modulo 256), red the
// frame's number modulo 256.
inline constexpr int kGradientWidth = 322;
inline constexpr int kGradientHeight = 240;

// Set to make the gradient camera report once that it is gone.
extern std::atomic<bool> gGradientFailOnce;

// Registers the devices (after MediaEnvironment set GStreamer up).
void registerCaptureTestDevices();

} // namespace zelcam::capture::testing
