#pragma once
// For test programs linked with the USB test main (usb_test_main.cpp): the
// process's bus of simulated cameras, made before the first test.

#include "sim/usb/usb_bus.h"

namespace zelcam::sim::usb {

UsbBus& testBus();

} // namespace zelcam::sim::usb
