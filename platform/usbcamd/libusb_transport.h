#pragma once
// A real camera over libusb-1.0: vendor control requests to the bridge,
// alternate settings of the video interface and bulk reads of whole raw
// frames. The protocol logic (request encoding, short reads, frame
// assembly, descriptor translation, the id list) is in plain functions
// over plain data, so it is tested without a device; the classes only
// bind that logic to libusb.

#include <atomic>
#include <bitset>
#include <compare>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/usbcamd/transport.h"

struct libusb_context;
struct libusb_device_handle;
struct libusb_transfer;
struct libusb_device_descriptor;
struct libusb_config_descriptor;
struct libusb_interface_descriptor;

namespace zelcam::usbcamd {

// ---------------------------------------------------------------------------
// Vendor control requests

// Which recipient the bridge's vendor requests name in bmRequestType. The
// bridge's choice is unknown, so it is an option; wIndex is sent as given
// either way because it carries the register, not an interface number.
enum class VendorRecipient : uint8_t { Device, Interface };

// The setup stage of one control transfer.
struct ControlSetup {
    uint8_t requestType = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint16_t length = 0;
    bool operator==(const ControlSetup&) const = default;
};

// Setup of one bridge request. A write has no data stage (its value travels
// in wValue), so its wLength is 0 whatever length is given.
ControlSetup encodeVendorRequest(uint8_t request, uint16_t value, uint16_t index, uint16_t length,
    bool getData, VendorRecipient recipient = VendorRecipient::Device);

// One control transfer to the device: sends setup, and for a read fills
// data (setup.length bytes). Returns the bytes of the data stage or a
// negative libusb error code, as libusb_control_transfer does.
using ControlTransfer = std::function<int(const ControlSetup& setup, uint8_t* data)>;

// Transport::controlVendor over any control transfer. A read lands in a
// scratch buffer first and reaches the caller's buffer only when the device
// answered with every byte asked for.
NTSTATUS runVendorRequest(uint8_t request, uint16_t value, uint16_t index, void* buffer,
    uint32_t* length, bool getData, VendorRecipient recipient, const ControlTransfer& transfer);

// The library's status for a libusb result (0 or more is success).
NTSTATUS statusFromLibusbError(int error);

// The libusb error code that an asynchronous transfer's final status means
// (LIBUSB_SUCCESS for a completed one).
int errorFromTransferStatus(int transferStatus);

// ---------------------------------------------------------------------------
// Video frames

// Cuts fixed-length raw frames out of a bulk IN stream. Each transfer asks
// for whole packets, so the device can never overflow it. A transfer that
// fits in the frame reads straight into it; one that reaches past the
// frame's end reads into a staging buffer, and the bytes past the end are
// kept for the next frame. A transfer that the device ends
// early (a short packet) ends the frame there, shorter than asked, and the
// next frame starts with the next transfer. A failure drops the partial
// frame; the next frame starts with whatever the device sends next.
class BulkFrameReader {
public:
    // One bulk IN transfer of up to length bytes into data. Returns a libusb
    // error code (0 on success) and the bytes received.
    using Transfer = std::function<int(uint8_t* data, int length, int* received)>;

    explicit BulkFrameReader(uint32_t maxTransferSize);

    // Fills frame with up to length bytes, using as many transfers as it
    // takes. *actual is the frame's length on success (length unless the
    // device ended the frame early) and 0 on failure.
    NTSTATUS read(uint8_t* frame, uint32_t length, uint32_t* actual, uint16_t packetSize,
        const Transfer& transfer);
    // Forgets the kept bytes, for a stream that starts anew.
    void discard();
    uint32_t keptBytes() const { return keptLength_; }

private:
    uint32_t maxTransferSize_;
    std::vector<uint8_t> staging_;
    uint32_t keptOffset_ = 0;
    uint32_t keptLength_ = 0;
};

// The largest single bulk transfer the transport submits, reported as every
// pipe's maximum transfer size; a longer frame takes several transfers.
inline constexpr uint32_t kLibusbMaxTransferSize = 1024 * 1024;

// ---------------------------------------------------------------------------
// Descriptors

// The endpoints of one alternate setting, in descriptor order, as pipes.
std::vector<PipeInfo> pipesOfSetting(const libusb_interface_descriptor& setting);

// The given alternate setting of the given interface, or nullptr.
const libusb_interface_descriptor* findSetting(
    const libusb_config_descriptor& config, uint8_t interfaceNumber, uint8_t alternateSetting);

// The library's description of a device whose video interface is
// interfaceNumber, at alternate setting 0. STATUS_NOT_FOUND when the
// configuration has no such interface.
NTSTATUS describeDevice(const libusb_device_descriptor& device,
    const libusb_config_descriptor& config, uint8_t interfaceNumber,
    DeviceDescription& description);

// ---------------------------------------------------------------------------
// Names and ids

// Where a device sits: its bus and the port path from the root hub.
struct UsbLocation {
    uint8_t bus = 0;
    std::vector<uint8_t> ports;
    bool operator==(const UsbLocation&) const = default;
};

// "1-4.2": bus, a dash, then the ports joined with dots.
std::string formatUsbLocation(uint8_t bus, std::span<const uint8_t> ports);
// The location named by a "usb:1-4.2" device id, or nothing.
std::optional<UsbLocation> parseUsbDeviceId(std::string_view deviceId);

struct UsbId {
    uint16_t vendor = 0;
    uint16_t product = 0;
    auto operator<=>(const UsbId&) const = default;
};

// "vvvv:pppp" with exactly four hexadecimal digits each.
std::optional<UsbId> parseUsbId(std::string_view text);
// The ids of a usb-ids.txt text: one "vvvv:pppp optional description" a
// line, '#' comment lines and blank lines. A bad line is reported to errors
// as "source:line: ..." and skipped.
std::vector<UsbId> parseUsbIdFile(std::string_view text, std::string_view source,
    std::ostream& errors);
// The ids of a comma list ("vvvv:pppp,vvvv:pppp"); bad entries are reported
// and skipped.
std::vector<UsbId> parseUsbIdList(std::string_view list, std::string_view source,
    std::ostream& errors);

// The install data file with the camera ids: in $ZELCAM_DATA_DIR when set,
// else in the source tree's data folder when this build knows it and the
// file is there, else in /usr/share/zelcam.
std::string usbIdsFilePath();

// ---------------------------------------------------------------------------
// Transport and provider

struct LibusbTransportOptions {
    uint8_t videoInterface = 0;
    VendorRecipient recipient = VendorRecipient::Device;
};

class LibusbTransport final : public Transport {
public:
    // Takes ownership of an open handle; context outlives it through the
    // shared pointer.
    LibusbTransport(std::shared_ptr<libusb_context> context, libusb_device_handle* handle,
        LibusbTransportOptions options = {});
    // Releases the claimed interfaces (giving them back to any kernel driver
    // that had them) and closes the device. No readFrame may be running.
    ~LibusbTransport() override;

    LibusbTransport(const LibusbTransport&) = delete;
    LibusbTransport& operator=(const LibusbTransport&) = delete;

    std::string deviceId() const override;
    std::string instanceId() const override;
    std::string friendlyName() const override;

    NTSTATUS describe(DeviceDescription& description) override;
    NTSTATUS controlVendor(uint8_t request, uint16_t value, uint16_t index, void* buffer,
        uint32_t* length, bool getData) override;
    NTSTATUS selectAlternateSetting(uint8_t interfaceNumber, uint8_t alternateSetting,
        std::vector<PipeInfo>& pipes) override;
    NTSTATUS readFrame(void* buffer, uint32_t length, uint32_t* actual) override;
    void cancelRead() override;
    bool isConnected() const override;

private:
    int note(int result);
    int claimLocked(uint8_t interfaceNumber);
    std::vector<PipeInfo> pipesOf(uint8_t interfaceNumber, uint8_t alternateSetting);
    int bulkTransfer(uint8_t endpoint, uint8_t* data, int length, int* received);

    std::shared_ptr<libusb_context> context_;
    libusb_device_handle* handle_;
    const LibusbTransportOptions options_;
    std::string location_;
    std::atomic<bool> connected_ { true };

    std::mutex stateMutex_;
    std::bitset<256> claimed_;
    std::vector<PipeInfo> videoPipes_; // of the current alternate setting
    std::atomic<bool> streamReset_ { false };

    // Used by the reading thread only.
    BulkFrameReader reader_ { kLibusbMaxTransferSize };
    libusb_transfer* transfer_ = nullptr;

    // A cancel stays pending until a readFrame has returned STATUS_CANCELLED
    // for it, so one that lands between two reads is not lost.
    std::mutex cancelMutex_;
    bool cancelPending_ = false;
    bool transferInFlight_ = false;
};

// Lists and opens the attached cameras whose vendor:product ids appear in
// the install data file or in $ZELCAM_USB_IDS. One libusb context serves
// the provider and every transport it opened.
class LibusbTransportProvider final : public TransportProvider {
public:
    explicit LibusbTransportProvider(LibusbTransportOptions options = {});

    std::vector<DeviceEntry> listDevices() override;
    std::unique_ptr<Transport> open(const std::string& deviceId) override;

    // The ids looked for, read afresh on every call so that an edit to the
    // file or the environment takes effect without a restart.
    std::vector<UsbId> wantedIds() const;

private:
    std::shared_ptr<libusb_context> context();

    const LibusbTransportOptions options_;
    std::mutex mutex_;
    std::shared_ptr<libusb_context> context_;
    bool initFailed_ = false;
};

} // namespace zelcam::usbcamd
