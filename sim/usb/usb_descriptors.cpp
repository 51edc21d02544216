/*
 * Turns a camera's description and its pipes into one run of descriptor bytes. The interface and
 * endpoint records of the alternate settings are gathered first, because the configuration record
 * that precedes them must state the length of the whole. The device record, the corrected
 * configuration and the gathered settings are then joined in that order.
 */
#include "sim/usb/usb_descriptors.h"

#include <bit>
#include <cstring>

namespace zelcam::sim::usb {

namespace {

// The descriptor records are the wire image on a little-endian host.
static_assert(std::endian::native == std::endian::little);

// Copies the record's memory as it lies, so Record must be a packed plain structure: padding would
// end up in the image.
template <typename Record>
void append(std::vector<uint8_t>& bytes, const Record& record)
{
    const auto* first = reinterpret_cast<const uint8_t*>(&record);
    bytes.insert(bytes.end(), first, first + sizeof(record));
}

// bmAttributes of an endpoint: its transfer type, as the pipe type numbers it.
constexpr uint8_t kTransferTypes[] = {
    0, // UsbdPipeTypeControl
    1, // UsbdPipeTypeIsochronous
    2, // UsbdPipeTypeBulk
    3, // UsbdPipeTypeInterrupt
};

} // namespace

std::vector<uint8_t> usbDescriptors(const SimCamera& camera)
{
    usbcamd::DeviceDescription description;
    // An empty result, not a partial image, tells the caller that there is no device.
    if (!NT_SUCCESS(camera.describe(description)))
        return {};

    std::vector<uint8_t> settings;
    for (uint8_t setting = 0; setting < SimCamera::kAlternateSettingCount; ++setting) {
        const auto pipes = camera.pipesOfSetting(setting);
        USB_INTERFACE_DESCRIPTOR interface {};
        interface.bLength = sizeof(interface);
        interface.bDescriptorType = USB_INTERFACE_DESCRIPTOR_TYPE;
        interface.bInterfaceNumber = description.interfaceNumber;
        interface.bAlternateSetting = setting;
        // Counts pipes without bandwidth too; they keep their endpoint record, with packet size 0.
        interface.bNumEndpoints = static_cast<UCHAR>(pipes.size());
        interface.bInterfaceClass = description.interfaceClass;
        interface.bInterfaceSubClass = description.interfaceSubClass;
        interface.bInterfaceProtocol = description.interfaceProtocol;
        append(settings, interface);
        for (const auto& pipe : pipes) {
            USB_ENDPOINT_DESCRIPTOR endpoint {};
            endpoint.bLength = sizeof(endpoint);
            endpoint.bDescriptorType = USB_ENDPOINT_DESCRIPTOR_TYPE;
            endpoint.bEndpointAddress = pipe.endpointAddress;
            // The mask keeps the index inside the four-entry table.
            endpoint.bmAttributes = kTransferTypes[pipe.pipeType & 3];
            endpoint.wMaxPacketSize = pipe.maximumPacketSize;
            endpoint.bInterval = pipe.interval;
            append(settings, endpoint);
        }
    }

    std::vector<uint8_t> bytes;
    append(bytes, description.deviceDescriptor);
    USB_CONFIGURATION_DESCRIPTOR configuration = description.configurationDescriptor;
    // Replaces whatever total the camera's description held. Eight settings with two endpoints
    // each give 9 + 8 x (9 + 7 + 7) = 193.
    configuration.wTotalLength = static_cast<USHORT>(sizeof(configuration) + settings.size());
    append(bytes, configuration);
    bytes.insert(bytes.end(), settings.begin(), settings.end());
    return bytes;
}

} // namespace zelcam::sim::usb
