/*
 * Finds cameras on the USB bus by vendor:product id, opens them, and turns register requests,
 * setting changes and frame reads into libusb calls. The provider reads the id list, matches
 * attached devices against it and hands an open handle plus a share of its libusb context to a
 * transport. A frame read passes from readFrame through the frame reader's loop to bulkTransfer,
 * which submits one reused transfer object and handles libusb events on the calling thread until
 * it ends. One mutex covers claimed interfaces and video pipes, another the handshake between a
 * running read and cancelRead. Errors travel as negative libusb codes and become an NTSTATUS at
 * the outer calls.
 */
#include "platform/usbcamd/libusb_transport.h"
#include "platform/usbcamd/install_data.h"

#include <libusb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/kernel/log.h"

namespace zelcam::usbcamd {

namespace {

// Limits each control transfer; when it runs out, the request ends as STATUS_IO_DEVICE_ERROR
// through the table below. Bulk reads do not use it.
constexpr unsigned kControlTimeoutMs = 1000;
constexpr const char* kUsbIdsFileName = "usb-ids.txt";

struct ErrorStatus {
    int error;
    NTSTATUS status;
};

// A request that gets no answer, or a broken answer, is the device's fault;
// a stall is the bridge refusing the request.
constexpr ErrorStatus kErrorStatuses[] = {
    { LIBUSB_ERROR_IO, STATUS_IO_DEVICE_ERROR },
    { LIBUSB_ERROR_INVALID_PARAM, STATUS_INVALID_PARAMETER },
    { LIBUSB_ERROR_ACCESS, STATUS_ACCESS_DENIED },
    { LIBUSB_ERROR_NO_DEVICE, STATUS_DEVICE_NOT_CONNECTED },
    { LIBUSB_ERROR_NOT_FOUND, STATUS_NOT_FOUND },
    { LIBUSB_ERROR_BUSY, STATUS_DEVICE_BUSY },
    { LIBUSB_ERROR_TIMEOUT, STATUS_IO_DEVICE_ERROR },
    { LIBUSB_ERROR_OVERFLOW, STATUS_IO_DEVICE_ERROR },
    { LIBUSB_ERROR_PIPE, STATUS_UNSUCCESSFUL },
    { LIBUSB_ERROR_INTERRUPTED, STATUS_CANCELLED },
    { LIBUSB_ERROR_NO_MEM, STATUS_INSUFFICIENT_RESOURCES },
    { LIBUSB_ERROR_NOT_SUPPORTED, STATUS_NOT_SUPPORTED },
};

struct TransferError {
    int transferStatus;
    int error;
};

// Transfer statuses are numbered apart from libusb's negative error codes, so they must be
// translated before they can share the error path. The cancelled row matters most: it becomes
// LIBUSB_ERROR_INTERRUPTED, then STATUS_CANCELLED, which readFrame relies on to clear a pending
// cancel.
constexpr TransferError kTransferErrors[] = {
    { LIBUSB_TRANSFER_COMPLETED, LIBUSB_SUCCESS },
    { LIBUSB_TRANSFER_ERROR, LIBUSB_ERROR_IO },
    { LIBUSB_TRANSFER_TIMED_OUT, LIBUSB_ERROR_TIMEOUT },
    { LIBUSB_TRANSFER_CANCELLED, LIBUSB_ERROR_INTERRUPTED },
    { LIBUSB_TRANSFER_STALL, LIBUSB_ERROR_PIPE },
    { LIBUSB_TRANSFER_NO_DEVICE, LIBUSB_ERROR_NO_DEVICE },
    { LIBUSB_TRANSFER_OVERFLOW, LIBUSB_ERROR_OVERFLOW },
};

// Indexed by the low two bits of an endpoint's bmAttributes, so the order must follow libusb's
// type values 0 to 3. Four entries cover every value the mask can give.
constexpr USBD_PIPE_TYPE kPipeTypes[] = {
    UsbdPipeTypeControl,     // LIBUSB_TRANSFER_TYPE_CONTROL
    UsbdPipeTypeIsochronous, // LIBUSB_TRANSFER_TYPE_ISOCHRONOUS
    UsbdPipeTypeBulk,        // LIBUSB_TRANSFER_TYPE_BULK
    UsbdPipeTypeInterrupt,   // LIBUSB_TRANSFER_TYPE_INTERRUPT
};

// The result is a view into text and lives no longer than it. Stripping '\r' lets files with CRLF
// line ends parse like the others.
std::string_view trim(std::string_view text)
{
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Demands exactly four digits in either case, so the value cannot overflow 16 bits. "04D2" runs
// through 0, 4, 0x4D to 0x4D2; "4D2" is refused for its length.
std::optional<uint16_t> parseHex4(std::string_view text)
{
    if (text.size() != 4) {
        return std::nullopt;
    }
    uint16_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        value = static_cast<uint16_t>(value * 16 + digit);
    }
    return value;
}

// A decimal number from 1 to 255 without sign or leading zero.
std::optional<uint8_t> parseLocationNumber(std::string_view text)
{
    // Refusing a leading zero gives each number one spelling, so a parsed location formats back to
    // the same text. The three-digit limit keeps the sum at 999 or less before the range check.
    if (text.empty() || text.size() > 3 || text[0] == '0') {
        return std::nullopt;
    }
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255) {
        return std::nullopt;
    }
    return static_cast<uint8_t>(value);
}

// Only the direction bit of the address counts, not the endpoint number: 0x82 masked with 0x80
// leaves 0x80, which is IN.
bool isVideoInPipe(const PipeInfo& pipe)
{
    return (pipe.endpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN &&
           pipe.pipeType == UsbdPipeTypeBulk;
}

std::string locationOf(libusb_device* device)
{
    uint8_t ports[8] {};
    // A zero or negative count yields an empty port list, and the location is then the bus number
    // alone.
    const int count = libusb_get_port_numbers(device, ports, sizeof(ports));
    return formatUsbLocation(libusb_get_bus_number(device),
        std::span<const uint8_t>(ports, count > 0 ? static_cast<size_t>(count) : 0));
}

// The configuration the device runs, or its first one when it runs none.
libusb_config_descriptor* currentConfig(libusb_device* device)
{
    // The caller owns the returned descriptor and must free it with libusb_free_config_descriptor.
    // Null means that neither lookup worked.
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) == LIBUSB_SUCCESS) {
        return config;
    }
    if (libusb_get_config_descriptor(device, 0, &config) == LIBUSB_SUCCESS) {
        return config;
    }
    return nullptr;
}

// Runs inside libusb's event handling for every final status, cancelled and failed ones included.
// user_data points at a local variable of bulkTransfer, so that function must not return while a
// submitted transfer is still pending.
void LIBUSB_CALL onTransferDone(libusb_transfer* transfer)
{
    *static_cast<int*>(transfer->user_data) = 1;
}

// Owns one snapshot of the attached devices. Its pointers are good while the list lives, unless
// something else, such as an open handle, holds a reference to the device.
struct DeviceList {
    libusb_device** devices = nullptr;
    ssize_t count = 0;
    explicit DeviceList(libusb_context* context) { count = libusb_get_device_list(context, &devices); }
    ~DeviceList()
    {
        if (devices != nullptr) {
            // The 1 also drops the list's reference to each device, not just the array.
            libusb_free_device_list(devices, 1);
        }
    }
    // A copy would free the same list twice.
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;
    std::span<libusb_device*> items() const
    {
        // A failed listing leaves a negative count, which is shown as an empty range so that
        // callers need no error path.
        return { devices, count > 0 ? static_cast<size_t>(count) : 0 };
    }
};

} // namespace

// ---------------------------------------------------------------------------
// Vendor control requests

ControlSetup encodeVendorRequest(uint8_t request, uint16_t value, uint16_t index, uint16_t length,
    bool getData, VendorRecipient recipient)
{
    ControlSetup setup;
    const unsigned direction = getData ? LIBUSB_ENDPOINT_IN : LIBUSB_ENDPOINT_OUT;
    const unsigned target = recipient == VendorRecipient::Interface ? LIBUSB_RECIPIENT_INTERFACE
                                                                    : LIBUSB_RECIPIENT_DEVICE;
    // A read from the device gives 0x80 | 0x40 | 0x00 = 0xC0; a write to the interface gives 0x00
    // | 0x40 | 0x01 = 0x41.
    setup.requestType = static_cast<uint8_t>(direction | unsigned(LIBUSB_REQUEST_TYPE_VENDOR) | target);
    setup.request = request;
    setup.value = value;
    setup.index = index;
    setup.length = getData ? length : 0;
    return setup;
}

NTSTATUS runVendorRequest(uint8_t request, uint16_t value, uint16_t index, void* buffer,
    uint32_t* length, bool getData, VendorRecipient recipient, const ControlTransfer& transfer)
{
    // A write carries everything in the setup packet, so buffer and length are not looked at and
    // may be null.
    if (!getData) {
        const int result =
            transfer(encodeVendorRequest(request, value, index, 0, false, recipient), nullptr);
        return result < 0 ? statusFromLibusbError(result) : STATUS_SUCCESS;
    }
    // wLength has 16 bits: a length of 0x10000 would be cut to 0 by the cast below. A read of zero
    // bytes is allowed and needs no buffer.
    if (length == nullptr || *length > 0xFFFF || (*length > 0 && buffer == nullptr)) {
        return STATUS_INVALID_PARAMETER;
    }
    const auto wanted = static_cast<uint16_t>(*length);
    std::vector<uint8_t> answer(wanted);
    const int result =
        transfer(encodeVendorRequest(request, value, index, wanted, true, recipient), answer.data());
    if (result < 0) {
        return statusFromLibusbError(result);
    }
    // A short answer would leave stale bytes that the caller takes for the
    // register's value.
    if (result != wanted) {
        return STATUS_IO_DEVICE_ERROR;
    }
    // The caller's buffer is touched only here, after a complete answer. A zero-length read may
    // have a null buffer, which must not reach memcpy. *length is left as the caller set it.
    if (wanted > 0) {
        std::memcpy(buffer, answer.data(), wanted);
    }
    return STATUS_SUCCESS;
}

// Byte counts can be passed in directly, since zero and positive results all mean success. A
// negative code without a row in the table, such as LIBUSB_ERROR_OTHER, becomes
// STATUS_UNSUCCESSFUL.
NTSTATUS statusFromLibusbError(int error)
{
    if (error >= 0) {
        return STATUS_SUCCESS;
    }
    for (const auto& entry : kErrorStatuses) {
        if (entry.error == error) {
            return entry.status;
        }
    }
    return STATUS_UNSUCCESSFUL;
}

int errorFromTransferStatus(int transferStatus)
{
    for (const auto& entry : kTransferErrors) {
        if (entry.transferStatus == transferStatus) {
            return entry.error;
        }
    }
    return LIBUSB_ERROR_OTHER;
}

// ---------------------------------------------------------------------------
// Video frames

BulkFrameReader::BulkFrameReader(uint32_t maxTransferSize)
    : maxTransferSize_(std::max<uint32_t>(maxTransferSize, 1))
{
}

// The staging buffer keeps its size; offset and length alone say which of its bytes are still
// wanted.
void BulkFrameReader::discard()
{
    keptOffset_ = 0;
    keptLength_ = 0;
}

// Example with a length of 1000 and 512-byte packets: the first call asks for 1024 bytes into
// staging, copies 1000 and keeps 24. The next call starts with those 24, needs 976 more, asks for
// 1024 again and keeps 48.
NTSTATUS BulkFrameReader::read(uint8_t* frame, uint32_t length, uint32_t* actual,
    uint16_t packetSize, const Transfer& transfer)
{
    *actual = 0;
    const uint32_t packet = packetSize > 0 ? packetSize : 1;

    // Bytes kept from the last transfer come first in the stream. When they cover the whole
    // length, no transfer is made. Otherwise all of them are used up here, so the loop below may
    // overwrite the staging buffer.
    uint32_t filled = std::min(keptLength_, length);
    if (filled > 0) {
        std::memcpy(frame, staging_.data() + keptOffset_, filled);
        keptOffset_ += filled;
        keptLength_ -= filled;
    }

    while (filled < length) {
        const uint32_t wanted = std::min(length - filled, maxTransferSize_);
        // Rounds up to whole packets: for 1000 bytes and packets of 512, (1000 + 511) / 512 = 2,
        // so 1024 are requested. Asking for 1000 would let the second packet overflow the buffer.
        const uint32_t request = (wanted + packet - 1) / packet * packet;
        // Whole packets that fit in the frame go straight into it; only a
        // transfer that reaches past the frame's end lands in the staging
        // buffer, whose rest is kept for the next frame.
        const bool direct = request <= length - filled;
        // Grows when needed and does not shrink. The old contents need not survive, because no
        // kept bytes are left once the loop runs.
        if (!direct && staging_.size() < request) {
            staging_.resize(request);
        }
        int received = 0;
        const int result = transfer(direct ? frame + filled : staging_.data(), static_cast<int>(request), &received);
        if (result < 0) {
            // The partial frame is lost; nothing past it was kept yet.
            return statusFromLibusbError(result);
        }
        // Bounds the reported count to what was asked for, so that the unsigned arithmetic and the
        // copy below stay within the buffers.
        const auto got = static_cast<uint32_t>(std::clamp(received, 0, static_cast<int>(request)));
        const uint32_t taken = std::min(got, length - filled);
        if (!direct) {
            std::memcpy(frame + filled, staging_.data(), taken);
        }
        filled += taken;
        keptOffset_ = taken;
        // A direct transfer leaves nothing here, since got then equals taken. If a staged transfer
        // of 1024 ends early at exactly the frame's 1000 bytes, nothing is kept either and the
        // loop ends with a full frame.
        keptLength_ = got - taken;
        // The device ended the transfer early, with a short packet: its
        // frame ends there, short of the length when it lost data. Going on
        // would join the next frame's start to this one, and every frame
        // after it would be torn. A zero-length packet before any byte
        // closed the previous frame.
        if (got < request && filled < length && filled > 0) {
            // A frame cut short still returns STATUS_SUCCESS, so the caller has to compare *actual
            // with the length it asked for. With 4096 asked for and a transfer that ends after
            // 1536, *actual is 1536.
            break;
        }
    }
    *actual = filled;
    return STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Descriptors

std::vector<PipeInfo> pipesOfSetting(const libusb_interface_descriptor& setting)
{
    // The order of the endpoints is part of the result: readFrame picks the video pipe by its
    // position, not by its address.
    std::vector<PipeInfo> pipes;
    pipes.reserve(setting.bNumEndpoints);
    for (int i = 0; i < setting.bNumEndpoints; ++i) {
        const libusb_endpoint_descriptor& endpoint = setting.endpoint[i];
        PipeInfo pipe;
        // Stored as the descriptor gives it, with any bits above the packet size; readFrame masks
        // them off before use.
        pipe.maximumPacketSize = endpoint.wMaxPacketSize;
        pipe.endpointAddress = endpoint.bEndpointAddress;
        pipe.interval = endpoint.bInterval;
        pipe.pipeType = kPipeTypes[endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK];
        pipe.maximumTransferSize = kLibusbMaxTransferSize;
        pipes.push_back(pipe);
    }
    return pipes;
}

// Compares the numbers inside the descriptors rather than array positions, since interface numbers
// need not match their index. The result points into config and dies with it, so callers copy what
// they need before freeing config.
const libusb_interface_descriptor* findSetting(
    const libusb_config_descriptor& config, uint8_t interfaceNumber, uint8_t alternateSetting)
{
    for (int i = 0; i < config.bNumInterfaces; ++i) {
        const libusb_interface& interface = config.interface[i];
        for (int j = 0; j < interface.num_altsetting; ++j) {
            const libusb_interface_descriptor& setting = interface.altsetting[j];
            if (setting.bInterfaceNumber == interfaceNumber &&
                setting.bAlternateSetting == alternateSetting) {
                return &setting;
            }
        }
    }
    return nullptr;
}

NTSTATUS describeDevice(const libusb_device_descriptor& device,
    const libusb_config_descriptor& config, uint8_t interfaceNumber,
    DeviceDescription& description)
{
    // Looked up before anything is written, so a missing interface leaves description untouched.
    const libusb_interface_descriptor* setting = findSetting(config, interfaceNumber, 0);
    if (setting == nullptr) {
        return STATUS_NOT_FOUND;
    }

    USB_DEVICE_DESCRIPTOR& d = description.deviceDescriptor;
    d.bLength = device.bLength;
    d.bDescriptorType = device.bDescriptorType;
    d.bcdUSB = device.bcdUSB;
    d.bDeviceClass = device.bDeviceClass;
    d.bDeviceSubClass = device.bDeviceSubClass;
    d.bDeviceProtocol = device.bDeviceProtocol;
    d.bMaxPacketSize0 = device.bMaxPacketSize0;
    d.idVendor = device.idVendor;
    d.idProduct = device.idProduct;
    d.bcdDevice = device.bcdDevice;
    d.iManufacturer = device.iManufacturer;
    d.iProduct = device.iProduct;
    d.iSerialNumber = device.iSerialNumber;
    d.bNumConfigurations = device.bNumConfigurations;

    // Copied field by field because libusb's structure also holds pointers to its interfaces and
    // extra bytes, so it does not match the packed descriptor.
    USB_CONFIGURATION_DESCRIPTOR& c = description.configurationDescriptor;
    c.bLength = config.bLength;
    c.bDescriptorType = config.bDescriptorType;
    c.wTotalLength = config.wTotalLength;
    c.bNumInterfaces = config.bNumInterfaces;
    c.bConfigurationValue = config.bConfigurationValue;
    c.iConfiguration = config.iConfiguration;
    c.bmAttributes = config.bmAttributes;
    c.MaxPower = config.MaxPower;

    description.interfaceNumber = setting->bInterfaceNumber;
    description.interfaceClass = setting->bInterfaceClass;
    description.interfaceSubClass = setting->bInterfaceSubClass;
    description.interfaceProtocol = setting->bInterfaceProtocol;
    description.pipes = pipesOfSetting(*setting);
    return STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Names and ids

std::string formatUsbLocation(uint8_t bus, std::span<const uint8_t> ports)
{
    // The separator is a dash before the first port and a dot before later ones: bus 1 with ports
    // 4 and 2 gives "1-4.2".
    std::string text = std::to_string(bus);
    const char* separator = "-";
    for (uint8_t port : ports) {
        text += separator;
        text += std::to_string(port);
        separator = ".";
    }
    return text;
}

// "usb:1-4.2" gives bus 1 and leaves "4.2"; the loop takes 4 up to the dot, then 2, and stops as
// no dot remains.
std::optional<UsbLocation> parseUsbDeviceId(std::string_view deviceId)
{
    constexpr std::string_view prefix = "usb:";
    constexpr size_t kMaxPorts = 7; // the depth of a USB hub tree
    if (!deviceId.starts_with(prefix)) {
        return std::nullopt;
    }
    std::string_view rest = deviceId.substr(prefix.size());
    const auto dash = rest.find('-');
    if (dash == std::string_view::npos) {
        return std::nullopt;
    }
    const auto bus = parseLocationNumber(rest.substr(0, dash));
    if (!bus) {
        return std::nullopt;
    }
    UsbLocation location;
    location.bus = *bus;
    rest = rest.substr(dash + 1);
    while (true) {
        const auto dot = rest.find('.');
        const auto port = parseLocationNumber(rest.substr(0, dot));
        // The size is tested before the push, so seven ports pass and an eighth fails. An empty
        // piece, as in "1-" or "1-4.", is refused by the number parser.
        if (!port || location.ports.size() == kMaxPorts) {
            return std::nullopt;
        }
        location.ports.push_back(*port);
        if (dot == std::string_view::npos) {
            break;
        }
        rest = rest.substr(dot + 1);
    }
    return location;
}

// Splits at the first colon; a second one ends up in the product part and fails there. Blanks are
// not skipped, so callers trim first.
std::optional<UsbId> parseUsbId(std::string_view text)
{
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    const auto vendor = parseHex4(text.substr(0, colon));
    const auto product = parseHex4(text.substr(colon + 1));
    if (!vendor || !product) {
        return std::nullopt;
    }
    return UsbId { *vendor, *product };
}

std::vector<UsbId> parseUsbIdFile(std::string_view text, std::string_view source,
    std::ostream& errors)
{
    std::vector<UsbId> ids;
    size_t lineNumber = 0;
    while (!text.empty()) {
        // Counts blank and comment lines too, so that a reported number matches what an editor
        // shows.
        ++lineNumber;
        const auto end = text.find('\n');
        const std::string_view line = trim(text.substr(0, end));
        // The last line may lack a newline. npos + 1 wraps to 0, so without this test substr would
        // return the same text again and the loop would not end.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        // Anything after the first blank is a free description and is ignored; without a blank the
        // whole line is the token.
        const std::string_view token = line.substr(0, line.find_first_of(" \t"));
        if (const auto id = parseUsbId(token)) {
            ids.push_back(*id);
        } else {
            errors << source << ':' << lineNumber << ": not a vendor:product id (vvvv:pppp): '"
                   << token << "', line skipped\n";
        }
    }
    return ids;
}

// Unlike a line of the file, an entry cannot carry a description: "1234:abcd cam" is refused
// because its product part is not four characters long.
std::vector<UsbId> parseUsbIdList(std::string_view list, std::string_view source,
    std::ostream& errors)
{
    std::vector<UsbId> ids;
    while (!list.empty()) {
        const auto comma = list.find(',');
        const std::string_view entry = trim(list.substr(0, comma));
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        // Doubled or trailing commas and an empty list are accepted without a report.
        if (entry.empty()) {
            continue;
        }
        if (const auto id = parseUsbId(entry)) {
            ids.push_back(*id);
        } else {
            errors << source << ": not a vendor:product id (vvvv:pppp): '" << entry
                   << "', skipped\n";
        }
    }
    return ids;
}

std::string usbIdsFilePath()
{
    return installDataFile(kUsbIdsFileName);
}

// ---------------------------------------------------------------------------
// LibusbTransport

LibusbTransport::LibusbTransport(std::shared_ptr<libusb_context> context,
    libusb_device_handle* handle, LibusbTransportOptions options)
    : context_(std::move(context))
    , handle_(handle)
    , options_(options)
    , location_(locationOf(libusb_get_device(handle)))
    , transfer_(libusb_alloc_transfer(0))
{
    // Claiming an interface then takes it from a kernel driver that holds
    // it, and releasing gives it back.
    libusb_set_auto_detach_kernel_driver(handle_, 1);
    // Assumes setting 0 until another is selected, so readFrame can work without a prior
    // selectAlternateSetting. If the descriptor cannot be read the list stays empty and readFrame
    // answers STATUS_NOT_SUPPORTED.
    videoPipes_ = pipesOf(options_.videoInterface, 0);
}

// Interfaces are released while the handle is still open. context_ is destroyed after this body
// has run, so the libusb context outlasts the close.
LibusbTransport::~LibusbTransport()
{
    for (size_t i = 0; i < claimed_.size(); ++i) {
        if (claimed_.test(i)) {
            libusb_release_interface(handle_, static_cast<int>(i));
        }
    }
    libusb_free_transfer(transfer_);
    libusb_close(handle_);
}

// Must keep the form that listDevices reports and parseUsbDeviceId accepts. The location is read
// once at construction, so the id stays the same after an unplug.
std::string LibusbTransport::deviceId() const { return "usb:" + location_; }
std::string LibusbTransport::instanceId() const { return "usb-" + location_; }
std::string LibusbTransport::friendlyName() const { return cameraFriendlyName(); }

// Wraps libusb results and passes them through unchanged, recording a lost device on the way. The
// flag is not set back: a transport that has lost its device stays disconnected.
int LibusbTransport::note(int result)
{
    if (result == LIBUSB_ERROR_NO_DEVICE) {
        connected_ = false;
    }
    return result;
}

NTSTATUS LibusbTransport::describe(DeviceDescription& description)
{
    libusb_device* device = libusb_get_device(handle_);
    libusb_device_descriptor deviceDescriptor {};
    const int result = libusb_get_device_descriptor(device, &deviceDescriptor);
    if (result < 0) {
        return statusFromLibusbError(result);
    }
    libusb_config_descriptor* config = currentConfig(device);
    if (config == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    const NTSTATUS status =
        describeDevice(deviceDescriptor, *config, options_.videoInterface, description);
    // describeDevice has copied all it needs by now, so the descriptor is freed on success and
    // failure alike.
    libusb_free_config_descriptor(config);
    return status;
}

NTSTATUS LibusbTransport::controlVendor(uint8_t request, uint16_t value, uint16_t index,
    void* buffer, uint32_t* length, bool getData)
{
    // Takes neither mutex, so a register request need not wait for a frame read in progress. The
    // lambda sees the raw libusb result, which lets note catch a lost device before the code is
    // turned into a status.
    return runVendorRequest(request, value, index, buffer, length, getData, options_.recipient,
        [this](const ControlSetup& setup, uint8_t* data) {
            return note(libusb_control_transfer(handle_, setup.requestType, setup.request,
                setup.value, setup.index, data, setup.length, kControlTimeoutMs));
        });
}

// The caller must hold stateMutex_. libusb needs the claim before a setting change or a bulk
// transfer; it is made once and remembered, while a failed claim is not recorded and is tried
// again on the next call.
int LibusbTransport::claimLocked(uint8_t interfaceNumber)
{
    if (claimed_.test(interfaceNumber)) {
        return LIBUSB_SUCCESS;
    }
    const int result = note(libusb_claim_interface(handle_, interfaceNumber));
    if (result == LIBUSB_SUCCESS) {
        claimed_.set(interfaceNumber);
    }
    return result;
}

std::vector<PipeInfo> LibusbTransport::pipesOf(uint8_t interfaceNumber, uint8_t alternateSetting)
{
    std::vector<PipeInfo> pipes;
    libusb_config_descriptor* config = currentConfig(libusb_get_device(handle_));
    if (config != nullptr) {
        if (const auto* setting = findSetting(*config, interfaceNumber, alternateSetting)) {
            // Copies the endpoints out before the descriptor they live in is freed. An unknown
            // interface or setting gives an empty list.
            pipes = pipesOfSetting(*setting);
        }
        libusb_free_config_descriptor(config);
    }
    return pipes;
}

NTSTATUS LibusbTransport::selectAlternateSetting(uint8_t interfaceNumber,
    uint8_t alternateSetting, std::vector<PipeInfo>& pipes)
{
    std::lock_guard lock(stateMutex_);
    int result = claimLocked(interfaceNumber);
    if (result == LIBUSB_SUCCESS) {
        result = note(libusb_set_interface_alt_setting(handle_, interfaceNumber, alternateSetting));
    }
    // On failure the caller's pipes and the stored video pipes keep their old values.
    if (result != LIBUSB_SUCCESS) {
        return statusFromLibusbError(result);
    }
    pipes = pipesOf(interfaceNumber, alternateSetting);
    if (interfaceNumber == options_.videoInterface) {
        // readFrame takes its endpoint from this copy, so it must follow the video interface's
        // current setting. Other interfaces leave it alone.
        videoPipes_ = pipes;
        // The device restarts its endpoints, so bytes kept from the old
        // stream belong to no frame.
        streamReset_ = true;
    }
    return STATUS_SUCCESS;
}

// Waits until the submitted transfer has truly ended, whatever the outcome, because libusb writes
// to data and to the local completed flag until then.
int LibusbTransport::bulkTransfer(uint8_t endpoint, uint8_t* data, int length, int* received)
{
    *received = 0;
    int completed = 0;
    // No timeout: a frame comes when the camera sends it; cancelRead ends
    // the wait.
    libusb_fill_bulk_transfer(
        transfer_, handle_, endpoint, data, length, onTransferDone, &completed, 0);
    {
        // The check and the submit share one lock. Otherwise a cancelRead landing between them
        // would find nothing in flight to cancel, and the read, having no timeout, could wait
        // forever. The pending flag is left for readFrame to clear.
        std::lock_guard lock(cancelMutex_);
        if (cancelPending_) {
            return LIBUSB_ERROR_INTERRUPTED;
        }
        const int result = note(libusb_submit_transfer(transfer_));
        if (result < 0) {
            return result;
        }
        transferInFlight_ = true;
    }

    int eventError = LIBUSB_SUCCESS;
    while (completed == 0) {
        // One second bounds a single wait, not the transfer. Passing completed to libusb makes the
        // call return promptly even when another thread handled the event that finished the
        // transfer.
        timeval wait { 1, 0 };
        const int result = libusb_handle_events_timeout_completed(context_.get(), &wait, &completed);
        // An interrupted wait is simply repeated. The first other error cancels the transfer, and
        // the loop goes on until the callback reports its end.
        if (result < 0 && result != LIBUSB_ERROR_INTERRUPTED && eventError == LIBUSB_SUCCESS) {
            // The transfer must still finish before its memory is reused.
            eventError = result;
            libusb_cancel_transfer(transfer_);
        }
    }
    {
        // A cancel that arrives after completion but before this point still sets cancelPending_,
        // so the next transfer or the next readFrame picks it up.
        std::lock_guard lock(cancelMutex_);
        transferInFlight_ = false;
    }

    *received = transfer_->actual_length;
    const int error = errorFromTransferStatus(transfer_->status);
    // Here the cancel came from the failed event handling, so that error is reported instead of a
    // cancel nobody asked for. A transfer that finished before the cancel took hold keeps its own
    // status.
    if (error == LIBUSB_ERROR_INTERRUPTED && eventError != LIBUSB_SUCCESS) {
        return eventError;
    }
    return note(error);
}

NTSTATUS LibusbTransport::readFrame(void* buffer, uint32_t length, uint32_t* actual)
{
    if (actual == nullptr) {
        return STATUS_INVALID_PARAMETER;
    }
    *actual = 0;
    if (buffer == nullptr || length == 0) {
        return STATUS_INVALID_PARAMETER;
    }
    // The constructor does not report a failed allocation, so it surfaces here on the first read.
    if (transfer_ == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    {
        // A frame already kept in full needs no transfer, so the pending
        // cancel is taken here.
        std::lock_guard lock(cancelMutex_);
        if (cancelPending_) {
            cancelPending_ = false;
            return STATUS_CANCELLED;
        }
    }

    // Copied under the lock, which is then released, so a setting change need not wait for a frame
    // that may take long to arrive.
    PipeInfo video;
    {
        std::lock_guard lock(stateMutex_);
        // The video stream is expected on the second endpoint of the setting, and it must be bulk
        // IN; any other layout is refused before the interface is claimed.
        if (videoPipes_.size() < 2 || !isVideoInPipe(videoPipes_[1])) {
            return STATUS_NOT_SUPPORTED;
        }
        video = videoPipes_[1];
        const int result = claimLocked(options_.videoInterface);
        if (result != LIBUSB_SUCCESS) {
            return statusFromLibusbError(result);
        }
    }
    // Reads and clears the flag in one step, so a reset raised right afterwards stays set for the
    // next frame. The discard happens here because the reader belongs to the reading thread.
    if (streamReset_.exchange(false)) {
        reader_.discard();
    }

    const NTSTATUS status = reader_.read(static_cast<uint8_t*>(buffer), length, actual,
        static_cast<uint16_t>(video.maximumPacketSize & 0x7FF),
        [this, &video](uint8_t* data, int size, int* received) {
            return bulkTransfer(video.endpointAddress, data, size, received);
        });
    // Cleared only when this read reports the cancel. If the frame completes just as cancelRead is
    // called, the frame is returned and the next readFrame reports STATUS_CANCELLED.
    if (status == STATUS_CANCELLED) {
        std::lock_guard lock(cancelMutex_);
        cancelPending_ = false;
    }
    return status;
}

// Meant for a thread other than the reading one, and does not wait for it. The transfer ends later
// through its callback; with none in flight, the flag alone stops the next read.
void LibusbTransport::cancelRead()
{
    std::lock_guard lock(cancelMutex_);
    cancelPending_ = true;
    if (transferInFlight_) {
        libusb_cancel_transfer(transfer_);
    }
}

bool LibusbTransport::isConnected() const
{
    if (!connected_) {
        return false;
    }
    // libusb drops an unplugged device from its list; a device plugged back
    // in is a new device, so comparing the device itself is enough.
    libusb_device* self = libusb_get_device(handle_);
    const DeviceList list(context_.get());
    const auto items = list.items();
    // The open handle keeps a reference to its device, so the address cannot be reused by another
    // one while it is compared. A failed listing counts as disconnected.
    return std::find(items.begin(), items.end(), self) != items.end();
}

// ---------------------------------------------------------------------------
// LibusbTransportProvider

LibusbTransportProvider::LibusbTransportProvider(LibusbTransportOptions options)
    : options_(options)
{
}

std::shared_ptr<libusb_context> LibusbTransportProvider::context()
{
    std::lock_guard lock(mutex_);
    // Starts libusb on first use. A failure is remembered, so later calls return null without
    // another attempt or a repeated warning.
    if (!context_ && !initFailed_) {
        libusb_context* raw = nullptr;
        const int result = libusb_init(&raw);
        if (result < 0) {
            ZELCAM_LOG(Class, Warning, "libusb cannot start (%s), no USB cameras", libusb_error_name(result));
            initFailed_ = true;
        } else {
            // libusb_exit runs when the last owner lets go, which may be a transport that outlives
            // the provider.
            context_ = std::shared_ptr<libusb_context>(raw, libusb_exit);
        }
    }
    return context_;
}

namespace {

// Each line of a parser's report as a warning of its own.
void reportLines(const std::string& text)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            ZELCAM_LOG(Class, Warning, "%s", line.c_str());
}

} // namespace

// Combines both sources: ids from the environment add to those of the file and do not replace
// them. A missing file is passed over silently.
std::vector<UsbId> LibusbTransportProvider::wantedIds() const
{
    std::vector<UsbId> ids;
    const std::string path = usbIdsFilePath();
    if (std::ifstream file(path); file) {
        std::stringstream text;
        text << file.rdbuf();
        std::ostringstream problems;
        ids = parseUsbIdFile(text.str(), path, problems);
        reportLines(problems.str());
    }
    if (const char* list = std::getenv("ZELCAM_USB_IDS"); list != nullptr) {
        std::ostringstream problems;
        const auto extra = parseUsbIdList(list, "ZELCAM_USB_IDS", problems);
        reportLines(problems.str());
        ids.insert(ids.end(), extra.begin(), extra.end());
    }
    // The order is needed by the binary search in isWanted, and unique removes only neighbouring
    // duplicates, so the sort must come first.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

namespace {

// wanted must be sorted by vendor, then product. A device whose descriptor cannot be read counts
// as not wanted.
bool isWanted(libusb_device* device, const std::vector<UsbId>& wanted)
{
    libusb_device_descriptor descriptor {};
    if (libusb_get_device_descriptor(device, &descriptor) < 0) {
        return false;
    }
    return std::binary_search(
        wanted.begin(), wanted.end(), UsbId { descriptor.idVendor, descriptor.idProduct });
}

} // namespace

// Devices are matched by descriptor without being opened, so a camera that this process may not
// open is still listed.
std::vector<DeviceEntry> LibusbTransportProvider::listDevices()
{
    std::vector<DeviceEntry> entries;
    const auto wanted = wantedIds();
    const auto ctx = context();
    if (wanted.empty() || !ctx) {
        return entries;
    }
    const DeviceList list(ctx.get());
    for (libusb_device* device : list.items()) {
        if (isWanted(device, wanted)) {
            entries.push_back({ "usb:" + locationOf(device), cameraFriendlyName() });
        }
    }
    // Gives a stable order whatever order libusb reports. It compares text, so "usb:1-10" comes
    // before "usb:1-2".
    std::sort(entries.begin(), entries.end(),
        [](const DeviceEntry& a, const DeviceEntry& b) { return a.deviceId < b.deviceId; });
    return entries;
}

std::unique_ptr<Transport> LibusbTransportProvider::open(const std::string& deviceId)
{
    const auto location = parseUsbDeviceId(deviceId);
    if (!location) {
        return nullptr;
    }
    const auto wanted = wantedIds();
    const auto ctx = context();
    if (wanted.empty() || !ctx) {
        return nullptr;
    }
    // Formatted by the same function that names attached devices, so comparing the two strings is
    // enough.
    const std::string wantedLocation = formatUsbLocation(location->bus, location->ports);
    const DeviceList list(ctx.get());
    for (libusb_device* device : list.items()) {
        // Only a listed camera: vendor requests to any other device could
        // do it harm.
        if (locationOf(device) != wantedLocation || !isWanted(device, wanted)) {
            continue;
        }
        libusb_device_handle* handle = nullptr;
        const int result = libusb_open(device, &handle);
        if (result < 0) {
            ZELCAM_LOG(Class, Warning, "cannot open %s (%s)%s", deviceId.c_str(), libusb_error_name(result),
                result == LIBUSB_ERROR_ACCESS ? "; the device node needs write access" : "");
            // Gives up at once, since the location names a single device and no later entry could
            // match.
            return nullptr;
        }
        // The transport takes over the handle. The open handle holds its own reference to the
        // device, so freeing the list on return does no harm.
        return std::make_unique<LibusbTransport>(ctx, handle, options_);
    }
    return nullptr;
}

} // namespace zelcam::usbcamd
