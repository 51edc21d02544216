// wintypes.h (through the camera) first: it declares TRUE and FALSE, which
// GLib would define as macros.
#include "sim/usb/usb_bus.h"

#include <umockdev.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "sim/usb/usb_descriptors.h"

namespace zelcam::sim::usb {

namespace {

// Two lowercase digits for each byte with nothing between them, so 12 01 00 stays "120100", the
// form the H: line of a device description takes.
std::string hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    char digits[3];
    for (uint8_t b : bytes) {
        std::snprintf(digits, sizeof(digits), "%02x", b);
        text += digits;
    }
    return text;
}

// The format must take exactly one unsigned value. "%03u" with 2 gives "002"; text beyond 15
// characters would be cut.
std::string printed(const char* format, unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

} // namespace

UsbBus::UsbBus()
    : testbed_(umockdev_testbed_new())
{
}

// The order matters: unplugAll needs the test bed and only moves the cameras to unplugged_;
// clearing that destroys them, and the test bed goes last.
UsbBus::~UsbBus()
{
    unplugAll();
    unplugged_.clear();
    g_object_unref(testbed_);
}

std::string UsbBus::deviceId(uint8_t port)
{
    return "usb:" + std::to_string(kBusNumber) + "-" + std::to_string(port);
}

// The returned reference stays valid after an unplug, until the bus itself is destroyed. Throws
// invalid_argument for a bad port or an unplugged camera, and runtime_error when umockdev refuses.
UsbdevfsCamera& UsbBus::plug(std::shared_ptr<SimCamera> camera, uint8_t port)
{
    if (port < 1 || port > kPortCount)
        throw std::invalid_argument("no root port " + std::to_string(port));
    // Comes before the descriptors are read, so plugging the same camera into its own port again
    // unplugs it and then throws below. The port is empty after such a failure.
    unplug(port);
    const std::vector<uint8_t> descriptors = usbDescriptors(*camera);
    if (descriptors.size() < sizeof(USB_DEVICE_DESCRIPTOR))
        throw std::invalid_argument("an unplugged camera cannot be plugged in again");
    USB_DEVICE_DESCRIPTOR device;
    std::memcpy(&device, descriptors.data(), sizeof(device));

    // Addresses are not reused: the first camera gets /dev/bus/usb/001/002, and plugging another
    // in its place gives 003, so a node still open on the old camera cannot be mistaken for the
    // new one.
    const unsigned address = nextAddress_++;
    const std::string bus = printed("%03u", kBusNumber);
    const std::string number = printed("%03u", address);
    const std::string devnode = "/dev/bus/usb/" + bus + "/" + number;
    Slot slot;
    slot.camera = std::make_unique<UsbdevfsCamera>(std::move(camera));
    slot.sysfsPath = "/sys/devices/usb" + std::to_string(kBusNumber) + "/" + std::to_string(kBusNumber) + "-"
        + std::to_string(port);

    // The handler first, so that the node answers as soon as the add event
    // tells libusb about it.
    GError* error = nullptr;
    // The slot is still a local here, so a throw destroys the new UsbdevfsCamera, and at() finds
    // nothing at the port.
    if (!umockdev_testbed_attach_ioctl(testbed_, devnode.c_str(), slot.camera->handler(), &error)) {
        const std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        throw std::runtime_error("umockdev cannot attach to " + devnode + ": " + message);
    }
    // The sysfs attributes pad the ids to four digits, while PRODUCT below takes them unpadded:
    // release 0x0100 becomes "100".
    const std::string vendor = printed("%04x", device.idVendor);
    const std::string product = printed("%04x", device.idProduct);
    // The P: path leaves out "/sys", hence substr(4). The A: values hold a backslash and an n,
    // which umockdev turns into the newline a sysfs attribute ends with.
    const std::string description = "P: " + slot.sysfsPath.substr(4) + "\n"
        + "N: bus/usb/" + bus + "/" + number + "\n"
        + "E: SUBSYSTEM=usb\n"
        + "E: DEVTYPE=usb_device\n"
        + "E: DEVNAME=" + devnode + "\n"
        + "E: BUSNUM=" + bus + "\n"
        + "E: DEVNUM=" + number + "\n"
        + "E: PRODUCT=" + printed("%x", device.idVendor) + "/" + printed("%x", device.idProduct) + "/"
        + printed("%x", device.bcdDevice) + "\n"
        + "A: busnum=" + std::to_string(kBusNumber) + "\\n\n"
        + "A: devnum=" + std::to_string(address) + "\\n\n"
        + "A: speed=480\\n\n"
        + "A: idVendor=" + vendor + "\\n\n"
        + "A: idProduct=" + product + "\\n\n"
        + "A: bNumConfigurations=1\\n\n"
        + "A: bConfigurationValue=1\\n\n"
        + "H: descriptors=" + hex(descriptors) + "\n";
    if (!umockdev_testbed_add_from_string(testbed_, description.c_str(), &error)) {
        const std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        throw std::runtime_error("umockdev cannot add " + slot.sysfsPath + ": " + message);
    }
    // Taken before the slot moves into the map; moving the unique_ptr leaves the camera where it
    // is.
    UsbdevfsCamera& plugged = *slot.camera;
    slots_[port] = std::move(slot);
    return plugged;
}

void UsbBus::unplug(uint8_t port)
{
    const auto it = slots_.find(port);
    if (it == slots_.end())
        return;
    Slot& slot = it->second;
    // Transfers in flight end first, as the kernel ends them when the
    // device goes; then libusb hears of the removal.
    slot.camera->disconnect();
    umockdev_testbed_uevent(testbed_, slot.sysfsPath.c_str(), "remove");
    umockdev_testbed_remove_device(testbed_, slot.sysfsPath.c_str());
    // Must precede the erase, which would otherwise destroy the camera along with its slot.
    unplugged_.push_back(std::move(slot.camera));
    slots_.erase(it);
}

void UsbBus::unplugAll()
{
    // Each unplug erases its entry, so the loop starts from the first one again instead of
    // advancing an iterator. The port is passed by value and outlives the erased key.
    while (!slots_.empty())
        unplug(slots_.begin()->first);
}

UsbdevfsCamera* UsbBus::at(uint8_t port) const
{
    const auto it = slots_.find(port);
    return it == slots_.end() ? nullptr : it->second.camera.get();
}

} // namespace zelcam::sim::usb
