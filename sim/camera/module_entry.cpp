// The simulated cameras as the module the device manager loads when a
// program asks for them (ZELCAM_SIMULATE, "sim:" ids). Only the entry point
// is visible; the module keeps its own copy of everything else.

#include "sim/camera/sim_transport_provider.h"

extern "C" __attribute__((visibility("default"))) zelcam::usbcamd::TransportProvider* zelcam_simulated_cameras()
{
    return new zelcam::sim::SimTransportProvider();
}
