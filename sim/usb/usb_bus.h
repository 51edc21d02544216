#pragma once
// A USB bus of simulated cameras that libusb finds as it finds real ones. A
// umockdev test bed gives the process a private sysfs and /dev/bus/usb; a
// camera plugged in appears there with its descriptors and an add event,
// and a UsbdevfsCamera answers its device node. Unplugging sends the remove
// event and takes the device away.
//
// The process must run under umockdev's preload library (preload.h), and
// the bus must exist before anything starts libusb, which sets up its
// device monitor on first use.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/camera/sim_camera.h"
#include "sim/usb/usbdevfs_camera.h"

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace zelcam::sim::usb {

class UsbBus {
public:
    static constexpr uint8_t kBusNumber = 1;
    static constexpr uint8_t kPortCount = 7;

    UsbBus();
    ~UsbBus();

    UsbBus(const UsbBus&) = delete;
    UsbBus& operator=(const UsbBus&) = delete;

    // Plugs the camera into a root port (1 to kPortCount); it is then the
    // device "usb:1-<port>". A camera already at the port is unplugged
    // first. Faults that change the descriptors (a setting without
    // bandwidth) must be set on the camera before.
    UsbdevfsCamera& plug(std::shared_ptr<SimCamera> camera, uint8_t port);
    // The camera at the port leaves the bus; nothing when the port is empty.
    void unplug(uint8_t port);
    void unplugAll();

    // The camera at the port, or nullptr.
    UsbdevfsCamera* at(uint8_t port) const;

    // The device id the camera plugged into the port has: "usb:1-<port>".
    static std::string deviceId(uint8_t port);

private:
    struct Slot {
        std::unique_ptr<UsbdevfsCamera> camera;
        std::string sysfsPath;
    };

    UMockdevTestbed* testbed_ = nullptr;
    std::map<uint8_t, Slot> slots_;
    // An unplugged camera may still have its device node open somewhere.
    std::vector<std::unique_ptr<UsbdevfsCamera>> unplugged_;
    unsigned nextAddress_ = 2; // 1 is the root hub's
};

} // namespace zelcam::sim::usb
