// The main of test programs that run libusb against simulated cameras
// behind umockdev: the program runs again under umockdev's preload library,
// or, when umockdev cannot be had, says why and exits with the status ctest
// takes for skipped.

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>

#include "sim/usb/preload.h"
#include "sim/usb/usb_test_environment.h"

namespace zelcam::sim::usb {

namespace {

std::unique_ptr<UsbBus> gBus;

class UsbBusEnvironment : public ::testing::Environment {
public:
    void SetUp() override { gBus = std::make_unique<UsbBus>(); }
    void TearDown() override { gBus.reset(); }
};

} // namespace

UsbBus& testBus()
{
    return *gBus;
}

} // namespace zelcam::sim::usb

// Exit status of a program whose tests cannot run here; ctest reports them
// as skipped.
constexpr int kSkipped = 77;

int main(int argc, char** argv)
{
    std::string why;
    const bool preloaded = zelcam::sim::usb::runUnderUmockdev(argv, why);
    ::testing::InitGoogleTest(&argc, argv);
    if (!preloaded && !GTEST_FLAG_GET(list_tests)) {
        std::cerr << "Skipped: the USB path tests need umockdev. " << why << "\n";
        return kSkipped;
    }
    ::testing::AddGlobalTestEnvironment(new zelcam::sim::usb::UsbBusEnvironment);
    return RUN_ALL_TESTS();
}
