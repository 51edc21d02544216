#pragma once
// The lower side of the camera class library: one camera's USB device as the
// library uses it. A simulated camera and a real camera over libusb both
// implement it; the library cannot tell them apart.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/ntstatus.h"
#include "platform/ks/usb.h"

namespace zelcam::usbcamd {

// One endpoint of the video interface at its current alternate setting.
struct PipeInfo {
    uint16_t maximumPacketSize = 0;
    uint8_t endpointAddress = 0;
    uint8_t interval = 0;
    USBD_PIPE_TYPE pipeType = UsbdPipeTypeBulk;
    uint32_t maximumTransferSize = 0;
};

// What the library needs to configure the device: its descriptors and the
// video interface with its pipes at alternate setting 0.
// The video the host reads from the moment a stream has its bandwidth: the
// format it was opened with and the raw frame length the driver asked for.
struct VideoFormatInfo {
    uint32_t width = 0, height = 0; // the format's picture size
    uint32_t compression = 0;       // the format's fourcc; 0 for RGB
    uint16_t bitCount = 0;
    uint32_t rawFrameLength = 0;
    int64_t frameInterval = 0; // 100 ns units, as the format asks
};

struct DeviceDescription {
    USB_DEVICE_DESCRIPTOR deviceDescriptor {};
    USB_CONFIGURATION_DESCRIPTOR configurationDescriptor {};
    uint8_t interfaceNumber = 0;
    uint8_t interfaceClass = 0xFF;
    uint8_t interfaceSubClass = 0;
    uint8_t interfaceProtocol = 0;
    std::vector<PipeInfo> pipes; // pipe 0 first; pipe 1 carries the video
};

class Transport {
public:
    virtual ~Transport() = default;

    // Stable names: "sim:22" / "usb:1-4" to open it, "sim-22" / "usb-1-4" as
    // the registry's instance name.
    virtual std::string deviceId() const = 0;
    virtual std::string instanceId() const = 0;
    virtual std::string friendlyName() const = 0;

    virtual NTSTATUS describe(DeviceDescription& description) = 0;

    // One vendor control request to the bridge, synchronous. A write sends
    // no data stage (the value travels in value). A read fills exactly
    // *length bytes of buffer on success; on any failure, a short answer
    // included (STATUS_IO_DEVICE_ERROR), it reports an error and leaves
    // buffer untouched. A request
    // that gets no answer times out with STATUS_IO_DEVICE_ERROR; an unplugged
    // device answers STATUS_DEVICE_NOT_CONNECTED.
    virtual NTSTATUS controlVendor(uint8_t request, uint16_t value, uint16_t index, void* buffer,
        uint32_t* length, bool getData)
        = 0;

    // Selects an alternate setting of the video interface and reports its
    // pipes.
    virtual NTSTATUS selectAlternateSetting(uint8_t interfaceNumber, uint8_t alternateSetting,
        std::vector<PipeInfo>& pipes)
        = 0;

    // Reads the next raw frame of length bytes from the video pipe, waiting
    // for it. *actual is the number of bytes the camera sent: length, or
    // less for a compressed frame or one the camera cut short.
    // STATUS_CANCELLED after cancelRead(), STATUS_DEVICE_NOT_CONNECTED when
    // the camera is gone. The video flows only once the driver has started
    // it on the bridge.
    virtual NTSTATUS readFrame(void* buffer, uint32_t length, uint32_t* actual) = 0;
    // Makes the waiting readFrame, or the next one when none waits, return
    // STATUS_CANCELLED; the read after that waits again. A cancel is never
    // lost between two reads.
    virtual void cancelRead() = 0;

    virtual bool isConnected() const = 0;

    // Told before the video starts what the host will read. A camera on the
    // bus learns everything it needs from the driver's requests and ignores
    // it; the simulated camera lays out its picture and keeps its pace by it.
    virtual void videoFormatSet(const VideoFormatInfo&) { }
};

struct DeviceEntry {
    std::string deviceId;     // "sim:22"
    std::string friendlyName; // "ZelCam USB Camera"
};

// A source of cameras: the simulator, libusb.
class TransportProvider {
public:
    virtual ~TransportProvider() = default;
    virtual std::vector<DeviceEntry> listDevices() = 0;
    // nullptr when the id is not one of this provider's or cannot be opened.
    virtual std::unique_ptr<Transport> open(const std::string& deviceId) = 0;
    // Whether these are the simulated cameras: the device manager then loads
    // no simulator of its own.
    virtual bool simulated() const { return false; }
};

// Providers are registered once per process, before cameras are listed
// (static initialisers may register).
void registerTransportProvider(std::shared_ptr<TransportProvider> provider);
std::vector<std::shared_ptr<TransportProvider>> transportProviders();

} // namespace zelcam::usbcamd
