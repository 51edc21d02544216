// The descriptors a simulated camera sends, checked against the wire image
// written out by hand from the USB layout.

#include <gtest/gtest.h>

#include <vector>

#include "sim/usb/usb_descriptors.h"

namespace zelcam::sim::usb {
namespace {

std::vector<uint8_t> expectedImage(uint8_t settingWithoutBandwidth)
{
    std::vector<uint8_t> bytes = {
        // device: USB 2.0, vendor class, 64-byte control pipe, ffff:5a43
        // release 1.00, no strings, one configuration
        18, 1, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 64, 0xFF, 0xFF, 0x43, 0x5A, 0x00, 0x01, 0, 0, 0, 1,
        // configuration 1: 193 bytes in all, one interface, bus powered, 500 mA
        9, 2, 193, 0, 1, 1, 0, 0x80, 250,
    };
    for (uint8_t setting = 0; setting < 8; ++setting) {
        const uint8_t packetHigh = setting == settingWithoutBandwidth ? 0x00 : 0x02; // 512 or 0
        const std::vector<uint8_t> one = {
            // interface 0 at this setting, two endpoints, vendor class
            9, 4, 0, setting, 2, 0xFF, 0, 0, 0,
            // status: interrupt IN 0x81, 16 bytes, every 8 frames
            7, 5, 0x81, 3, 16, 0, 8,
            // video: bulk IN 0x82, 512 bytes, none without bandwidth
            7, 5, 0x82, 2, 0x00, packetHigh, 0,
        };
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    return bytes;
}

TEST(UsbDescriptors, DeviceConfigurationAndEverySetting)
{
    SimCamera camera(22);
    EXPECT_EQ(usbDescriptors(camera), expectedImage(0xFF));
}

TEST(UsbDescriptors, ASettingWithoutBandwidthHasAnEmptyVideoEndpoint)
{
    SimCamera camera(2);
    camera.dropVideoBandwidth(3);
    EXPECT_EQ(usbDescriptors(camera), expectedImage(3));
}

TEST(UsbDescriptors, AnUnpluggedCameraHasNone)
{
    SimCamera camera(2);
    camera.unplug();
    EXPECT_TRUE(usbDescriptors(camera).empty());
}

} // namespace
} // namespace zelcam::sim::usb
