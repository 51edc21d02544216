// The walk over a device's descriptors, as libusb hands them over, with
// descriptors of any shape a device could report: the video interface's
// description at alternate setting 0 and the pipes of every alternate
// setting. Whatever the descriptors, the walk reads only what they hold and
// describes exactly the endpoints of the setting it names.
//
// Input: the device descriptor's bytes, the video interface's number, then
// interfaces, their alternate settings and their endpoints, each count taken
// from the next byte.
#include <libusb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/usbcamd/libusb_transport.h"

namespace {

class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) { }
    uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t next16() { return static_cast<uint16_t>(next() | next() << 8); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void checkPipes(const std::vector<zelcam::usbcamd::PipeInfo>& pipes, const libusb_interface_descriptor& setting)
{
    check(pipes.size() == setting.bNumEndpoints);
    for (size_t i = 0; i < pipes.size(); ++i) {
        check(pipes[i].endpointAddress == setting.endpoint[i].bEndpointAddress);
        check(pipes[i].maximumPacketSize == setting.endpoint[i].wMaxPacketSize);
        check(pipes[i].interval == setting.endpoint[i].bInterval);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bytes bytes(data, size);
    libusb_device_descriptor device {};
    device.bLength = bytes.next();
    device.bDescriptorType = bytes.next();
    device.bcdUSB = bytes.next16();
    device.bDeviceClass = bytes.next();
    device.bMaxPacketSize0 = bytes.next();
    device.idVendor = bytes.next16();
    device.idProduct = bytes.next16();
    device.bNumConfigurations = bytes.next();
    const uint8_t videoInterface = bytes.next() % 4;

    // Arrays of exactly the sizes the counts give, as libusb builds them, so
    // that a read past one meets the sanitizer.
    std::vector<libusb_interface> interfaces(bytes.next() % 5);
    std::vector<std::vector<libusb_interface_descriptor>> settings(interfaces.size());
    std::vector<std::vector<std::vector<libusb_endpoint_descriptor>>> endpoints(interfaces.size());
    for (size_t i = 0; i < interfaces.size(); ++i) {
        settings[i].resize(bytes.next() % 4);
        endpoints[i].resize(settings[i].size());
        for (size_t j = 0; j < settings[i].size(); ++j) {
            libusb_interface_descriptor& setting = settings[i][j];
            setting.bInterfaceNumber = bytes.next() % 4;
            setting.bAlternateSetting = bytes.next() % 8;
            setting.bInterfaceClass = bytes.next();
            endpoints[i][j].resize(bytes.next() % 6);
            for (libusb_endpoint_descriptor& endpoint : endpoints[i][j]) {
                endpoint.bEndpointAddress = bytes.next();
                endpoint.bmAttributes = bytes.next();
                endpoint.wMaxPacketSize = bytes.next16();
                endpoint.bInterval = bytes.next();
            }
            setting.bNumEndpoints = static_cast<uint8_t>(endpoints[i][j].size());
            setting.endpoint = endpoints[i][j].empty() ? nullptr : endpoints[i][j].data();
        }
        interfaces[i].num_altsetting = static_cast<int>(settings[i].size());
        interfaces[i].altsetting = settings[i].empty() ? nullptr : settings[i].data();
    }
    libusb_config_descriptor config {};
    config.bNumInterfaces = static_cast<uint8_t>(interfaces.size());
    config.interface = interfaces.empty() ? nullptr : interfaces.data();
    config.wTotalLength = bytes.next16();

    zelcam::usbcamd::DeviceDescription description;
    const NTSTATUS status = zelcam::usbcamd::describeDevice(device, config, videoInterface, description);
    const libusb_interface_descriptor* first = zelcam::usbcamd::findSetting(config, videoInterface, 0);
    check(NT_SUCCESS(status) == (first != nullptr));
    if (first) {
        check(description.interfaceNumber == videoInterface);
        check(description.deviceDescriptor.idVendor == device.idVendor);
        checkPipes(description.pipes, *first);
    }
    for (uint8_t number = 0; number < 4; ++number) {
        for (uint8_t alternate = 0; alternate < 8; ++alternate) {
            const auto* setting = zelcam::usbcamd::findSetting(config, number, alternate);
            if (!setting)
                continue;
            check(setting->bInterfaceNumber == number && setting->bAlternateSetting == alternate);
            checkPipes(zelcam::usbcamd::pipesOfSetting(*setting), *setting);
        }
    }
    return 0;
}
