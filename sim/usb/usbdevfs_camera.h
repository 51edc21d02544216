#pragma once
// One simulated camera behind the kernel's USB device interface (usbdevfs),
// as libusb uses it: umockdev hands over every ioctl on the camera's device
// node, and this answers it with the camera's own bridge and chips.
//
// Control transfers reach the bridge as vendor requests, and a failure shows
// as the kernel reports it (a stall, a broken transfer, a device gone).
// Bulk reads of the video endpoint carry the camera's frames; a frame ends
// the transfer it falls in, as the bridge's short packet does. Claiming,
// alternate settings, discarding, reaping and reset behave as the kernel's
// do, unplugging included.

#include <cstdint>
#include <memory>

#include "sim/camera/sim_camera.h"

typedef struct _UMockdevIoctlBase UMockdevIoctlBase;

namespace zelcam::sim::usb {

class UsbdevfsCamera {
public:
    explicit UsbdevfsCamera(std::shared_ptr<SimCamera> camera);
    // Stops the video; requests on a device node still open find the device
    // gone.
    ~UsbdevfsCamera();

    UsbdevfsCamera(const UsbdevfsCamera&) = delete;
    UsbdevfsCamera& operator=(const UsbdevfsCamera&) = delete;

    const std::shared_ptr<SimCamera>& camera() const { return camera_; }
    // The ioctl handler to attach to the camera's device node.
    UMockdevIoctlBase* handler() const { return handler_; }

    // Bytes in one frame of the video stream, which the driver's raw frame
    // length must match; a frame cut short ends early. 0 gives every
    // transfer a whole frame of its own length.
    void setFrameLength(uint32_t bytes);

    // Another program has the video interface: claiming it fails (EBUSY).
    void holdInterfaceElsewhere(bool held);

    // The camera leaves the bus: transfers in flight end as the kernel ends
    // them (ESHUTDOWN), and every later request but a reap finds no device
    // (ENODEV).
    void disconnect();

    bool isClaimed(uint8_t interfaceNumber) const;

    // What the host has asked for so far.
    struct Counters {
        unsigned claims = 0;
        unsigned releases = 0;
        unsigned settings = 0;
        unsigned controlTransfers = 0;
        unsigned bulkTransfers = 0;
        unsigned discards = 0;
        unsigned resets = 0;
    };
    Counters counters() const;

    struct State;

private:
    std::shared_ptr<SimCamera> camera_;
    std::shared_ptr<State> state_;
    UMockdevIoctlBase* handler_ = nullptr;
};

} // namespace zelcam::sim::usb
