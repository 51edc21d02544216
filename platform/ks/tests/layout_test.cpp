// Pins the in-memory bytes of the records and constants that leave this
// process (property set GUIDs, property records, FourCCs, USB wire
// descriptors). Sizes and offsets are checked by the headers at compile time;
// these tests catch byte-order and padding slips that offsets cannot.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/ks/ks.h"
#include "platform/ks/ksmedia.h"
#include "platform/ks/strmini.h"
#include "platform/ks/usb.h"
#include "platform/ks/usbcamd.h"

namespace {

// Copies the first N bytes of an object, padding included, in memory order. The caller must make
// sure that N does not exceed the object's size, since nothing here checks it.
template <std::size_t N>
std::vector<uint8_t> BytesOf(const void* p)
{
    const auto* bytes = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(bytes, bytes + N);
}

// ---------------------------------------------------------------------------
// GUIDs

// The driver's own property set; not declared in these headers, but its text
// goes through the same parser and must land in memory the same way.
constexpr GUID kCustomPropertySet = zelcam::ks::GuidFromText("89E5D015-223B-404D-8BD8-019A59875B7E");

// One row of the GUID table. The guid member is a reference, so the bytes compared are those of
// the object named in the row, which must outlive it.
struct GuidBytesCase {
    const char* name;
    const GUID& guid;
    std::vector<uint8_t> expected;
};

// The first three groups of a GUID are integers and so lie low byte first, while the last eight
// bytes keep their written order. For the custom set, 89E5D015 becomes 15 D0 E5 89, 223B becomes
// 3B 22 and 404D becomes 4D 40, but 8BD8 stays 8B D8.
TEST(KsGuid, LiesInMemoryWithLittleEndianLeadingGroups)
{
    const GuidBytesCase cases[] = {
        {"custom property set", kCustomPropertySet,
         {0x15, 0xD0, 0xE5, 0x89, 0x3B, 0x22, 0x4D, 0x40, 0x8B, 0xD8, 0x01, 0x9A, 0x59, 0x87, 0x5B, 0x7E}},
        {"PROPSETID_VIDCAP_VIDEOPROCAMP", PROPSETID_VIDCAP_VIDEOPROCAMP,
         {0x60, 0x33, 0xE1, 0xC6, 0xAC, 0x30, 0xD0, 0x11, 0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}},
        {"PROPSETID_VIDCAP_CAMERACONTROL", PROPSETID_VIDCAP_CAMERACONTROL,
         {0x70, 0x33, 0xE1, 0xC6, 0xAC, 0x30, 0xD0, 0x11, 0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}},
        {"PROPSETID_VIDCAP_VIDEOCONTROL", PROPSETID_VIDCAP_VIDEOCONTROL,
         {0x70, 0x06, 0x2E, 0x6A, 0xE4, 0x28, 0xD0, 0x11, 0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}},
        // FourCC-based GUIDs start with the code's characters.
        {"KSDATAFORMAT_TYPE_VIDEO", KSDATAFORMAT_TYPE_VIDEO,
         {'v', 'i', 'd', 's', 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}},
        {"MEDIASUBTYPE_UYVY", MEDIASUBTYPE_UYVY,
         {'U', 'Y', 'V', 'Y', 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}},
        {"MEDIASUBTYPE_MJPG", MEDIASUBTYPE_MJPG,
         {'M', 'J', 'P', 'G', 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}},
    };
    for (const auto& c : cases) {
        // The loop shares one comparison, so the trace is what tells which row failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BytesOf<16>(&c.guid), c.expected);
    }
}

// Case and braces do not change the value.
static_assert(zelcam::ks::GuidFromText("c6e13360-30ac-11d0-a18c-00a0c9118956") == PROPSETID_VIDCAP_VIDEOPROCAMP);
static_assert(zelcam::ks::GuidFromText("{C6E13360-30AC-11D0-A18C-00A0C9118956}") == PROPSETID_VIDCAP_VIDEOPROCAMP);
// Guards against a comparison that accepts everything. These two sets differ only in the low byte
// of their first group, 0x60 against 0x70.
static_assert(!(PROPSETID_VIDCAP_VIDEOPROCAMP == PROPSETID_VIDCAP_CAMERACONTROL));

// ---------------------------------------------------------------------------
// Property records

struct ControlRecordCase {
    const char* name;
    // Holds a byte copy, so the record it was built from may be gone by the time of the
    // comparison.
    std::vector<uint8_t> built;
    std::vector<uint8_t> expected;
};

// Fills a proc-amp or camera-control record the way the driver does: zero
// the request, then set each member.
template <class Record>
std::vector<uint8_t> BuildControlRecord(const GUID& set, ULONG id, ULONG type, LONG value, ULONG flags,
                                        ULONG capabilities)
{
    // The record starts out indeterminate. Zeroing it first gives the tail padding, which no
    // assignment below names, a known value; without that the last four bytes could not be
    // compared.
    Record record;
    RtlZeroMemory(&record, sizeof(record));
    record.Property.Set = set;
    record.Property.Id = id;
    // There are two Flags members: this one, in the request header, says get or set, while the one
    // in the record itself says auto or manual.
    record.Property.Flags = type;
    record.Value = value;
    record.Flags = flags;
    record.Capabilities = capabilities;
    // Takes the full sizeof, so the tail padding is part of the result.
    return BytesOf<sizeof(Record)>(&record);
}

// Compares whole records with bytes written out by hand. The header takes 16 + 4 + 4 = 24 bytes,
// the three members after it 12, and 4 bytes of padding bring 36 up to 40. Negative values show
// two's complement order: -2 is FE FF FF FF.
TEST(KsPropertyRecord, ControlRecordsMatchGoldenBytes)
{
    const ControlRecordCase cases[] = {
        {"proc-amp gain, set, manual",
         BuildControlRecord<KSPROPERTY_VIDEOPROCAMP_S>(
             PROPSETID_VIDCAP_VIDEOPROCAMP, KSPROPERTY_VIDEOPROCAMP_GAIN, KSPROPERTY_TYPE_SET, -2,
             KSPROPERTY_VIDEOPROCAMP_FLAGS_MANUAL,
             KSPROPERTY_VIDEOPROCAMP_FLAGS_AUTO | KSPROPERTY_VIDEOPROCAMP_FLAGS_MANUAL),
         {
             0x60, 0x33, 0xE1, 0xC6, 0xAC, 0x30, 0xD0, 0x11, 0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56, // Set
             0x09, 0x00, 0x00, 0x00, // Id
             0x02, 0x00, 0x00, 0x00, // Flags (request type)
             0xFE, 0xFF, 0xFF, 0xFF, // Value
             0x02, 0x00, 0x00, 0x00, // Flags
             0x03, 0x00, 0x00, 0x00, // Capabilities
             0x00, 0x00, 0x00, 0x00, // tail padding to 8
         }},
        {"camera control exposure, get, auto",
         BuildControlRecord<KSPROPERTY_CAMERACONTROL_S>(
             PROPSETID_VIDCAP_CAMERACONTROL, KSPROPERTY_CAMERACONTROL_EXPOSURE, KSPROPERTY_TYPE_GET, -5,
             KSPROPERTY_CAMERACONTROL_FLAGS_AUTO, KSPROPERTY_CAMERACONTROL_FLAGS_AUTO),
         {
             0x70, 0x33, 0xE1, 0xC6, 0xAC, 0x30, 0xD0, 0x11, 0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56, // Set
             0x04, 0x00, 0x00, 0x00, // Id
             0x01, 0x00, 0x00, 0x00, // Flags (request type)
             0xFB, 0xFF, 0xFF, 0xFF, // Value
             0x01, 0x00, 0x00, 0x00, // Flags
             0x01, 0x00, 0x00, 0x00, // Capabilities
             0x00, 0x00, 0x00, 0x00, // tail padding to 8
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Checks the hand-written table itself, so a miscounted row is reported as such. Being an
        // ASSERT, it ends the whole test rather than just this row.
        ASSERT_EQ(c.expected.size(), 40u);
        EXPECT_EQ(c.built, c.expected);
    }
}

// ---------------------------------------------------------------------------
// Value-initialised records are all-zero bytes, padding slot included

// Construct over storage full of junk so that leftover bytes would show.
template <class Record>
bool ValueInitialisedOverJunkIsAllZero()
{
    // A plain byte array has no alignment beyond 1, so alignas is needed before a Record may be
    // constructed in it.
    alignas(Record) unsigned char storage[sizeof(Record)];
    // The fill must be non-zero, or bytes that the initialisation skips would look initialised.
    std::memset(storage, 0xA5, sizeof(storage));
    // The empty braces are what is under test: padding they do not reach would still read 0xA5. No
    // destructor is run, so this suits only records that own nothing.
    auto* record = ::new (static_cast<void*>(storage)) Record{};
    const auto* bytes = reinterpret_cast<const unsigned char*>(record);
    // Looks at each byte rather than each member, because a member-wise check would step over
    // padding.
    for (std::size_t i = 0; i < sizeof(Record); ++i) {
        if (bytes[i] != 0)
            return false;
    }
    return true;
}

TEST(KsMediaRecord, ValueInitialisedRecordsAreAllZeroBytes)
{
    // The helper returns only a bool, so a failure names the record type through the expression
    // text but not the offending byte.
    EXPECT_TRUE(ValueInitialisedOverJunkIsAllZero<KS_VIDEO_STREAM_CONFIG_CAPS>());
    EXPECT_TRUE(ValueInitialisedOverJunkIsAllZero<KS_DATARANGE_VIDEO>());
}

// ---------------------------------------------------------------------------
// FourCC codes

struct FourccCase {
    // The same code is given as a number and as text, so an error in one expectation shows up
    // against the other.
    ULONG code;
    ULONG expected;
    const char* text;
};

// A FourCC keeps its first character in the lowest byte. For UYVY, 'U' is 0x55, 'Y' 0x59 and 'V'
// 0x56, which gives 0x59565955; stored little-endian, this reads as the text again.
TEST(KsFourcc, CodesHaveTheirTextInMemoryOrder)
{
    const FourccCase cases[] = {
        {FOURCC_UYVY, 0x59565955, "UYVY"},
        {FOURCC_MJPG, 0x47504A4D, "MJPG"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.code, c.expected);
        // The fifth byte stays zero and terminates the four copied characters.
        char inMemory[5] = {};
        std::memcpy(inMemory, &c.code, 4);
        EXPECT_EQ(std::string(inMemory), c.text);
    }
}

// ---------------------------------------------------------------------------
// USB

TEST(UsbDescriptor, WireBytesReadBackAsFields)
{
    // Multi-byte fields arrive low byte first: 0x00, 0x02 must read as 0x0200, and 0x34, 0x12 as
    // 0x1234.
    const uint8_t deviceBytes[] = {0x12, 0x01, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 0x40, 0x34,
                                   0x12, 0x78, 0x56, 0x10, 0x01, 0x01, 0x02, 0x03, 0x01};
    // Keeps the copy below from reading past the array or leaving part of it unchecked.
    static_assert(sizeof(deviceBytes) == sizeof(USB_DEVICE_DESCRIPTOR));
    USB_DEVICE_DESCRIPTOR device;
    // Copying avoids reading the record through a cast pointer into a byte array, which would
    // break the aliasing rules.
    std::memcpy(&device, deviceBytes, sizeof(device));
    EXPECT_EQ(device.bLength, 18);
    EXPECT_EQ(device.bDescriptorType, USB_DEVICE_DESCRIPTOR_TYPE);
    EXPECT_EQ(device.bcdUSB, 0x0200);
    EXPECT_EQ(device.bMaxPacketSize0, 0x40);
    EXPECT_EQ(device.idVendor, 0x1234);
    EXPECT_EQ(device.idProduct, 0x5678);
    EXPECT_EQ(device.bcdDevice, 0x0110);
    EXPECT_EQ(device.iSerialNumber, 3);
    EXPECT_EQ(device.bNumConfigurations, 1);

    // A configuration blob: configuration, interface, then one endpoint.
    const uint8_t configBytes[] = {
        0x09, 0x02, 0x19, 0x00, 0x01, 0x01, 0x00, 0x80, 0x32, // configuration
        0x09, 0x04, 0x00, 0x01, 0x01, 0xFF, 0xFF, 0xFF, 0x00, // interface 0, alternate 1
        0x07, 0x05, 0x81, 0x01, 0x00, 0x03, 0x01,             // endpoint 0x81, isochronous, 768
    };
    USB_CONFIGURATION_DESCRIPTOR config;
    USB_INTERFACE_DESCRIPTOR iface;
    USB_ENDPOINT_DESCRIPTOR endpoint;
    // The blob is walked by each descriptor's own bLength, so the order matters: config must be
    // filled before its length can locate the interface, and iface before the endpoint. The
    // offsets come out as 0, 9 and 18.
    std::memcpy(&config, configBytes, sizeof(config));
    std::memcpy(&iface, configBytes + config.bLength, sizeof(iface));
    std::memcpy(&endpoint, configBytes + config.bLength + iface.bLength, sizeof(endpoint));
    // The total covers the nested descriptors as well: 9 + 9 + 7 = 25, which is 0x19.
    EXPECT_EQ(config.wTotalLength, sizeof(configBytes));
    EXPECT_EQ(config.bNumInterfaces, 1);
    EXPECT_EQ(config.bmAttributes, 0x80);
    EXPECT_EQ(config.MaxPower, 0x32);
    EXPECT_EQ(iface.bDescriptorType, USB_INTERFACE_DESCRIPTOR_TYPE);
    EXPECT_EQ(iface.bAlternateSetting, 1);
    EXPECT_EQ(iface.bNumEndpoints, 1);
    EXPECT_EQ(endpoint.bDescriptorType, USB_ENDPOINT_DESCRIPTOR_TYPE);
    // Bit 7 marks the IN direction and the low bits give endpoint 1.
    EXPECT_EQ(endpoint.bEndpointAddress, 0x81);
    // Bytes 0x00, 0x03 make 0x0300, the 768 of the table.
    EXPECT_EQ(endpoint.wMaxPacketSize, 0x0300);
    EXPECT_EQ(endpoint.bInterval, 1);
}

// Checks the size formula first as a number, then by placing a record in a buffer of exactly that
// size and seeing where its last pipe ends.
TEST(UsbInterfaceInformation, LengthHoldsExactlyTheRequestedPipes)
{
    struct Case {
        ULONG pipes;
        USHORT length;
    };
    // The header takes 24 bytes and each pipe another 24, so five pipes need 24 + 120 = 144.
    const Case cases[] = {{0, 24}, {1, 48}, {2, 72}, {5, 144}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pipes);
        const USHORT length = GET_USBD_INTERFACE_SIZE(c.pipes);
        EXPECT_EQ(length, c.length);
        // The record type declares one pipe, which makes it 48 bytes and too large for a 24-byte
        // buffer. The unsigned c.pipes - 1 below would also wrap.
        if (c.pipes == 0)
            continue;
        // Under AddressSanitizer a record one byte short would fault when the
        // last pipe is written.
        auto buffer = std::make_unique<unsigned char[]>(length);
        // The record only borrows the storage, which buffer owns and frees. An array allocated
        // this way is suitably aligned for it.
        auto* info = ::new (static_cast<void*>(buffer.get())) USBD_INTERFACE_INFORMATION{};
        info->Length = length;
        info->NumberOfPipes = c.pipes;
        // Pipes is declared with one element, but the buffer extends past it; with five pipes this
        // is entry 4.
        USBD_PIPE_INFORMATION* last = info->Pipes + (c.pipes - 1);
        last->PipeType = UsbdPipeTypeIsochronous;
        last->PipeFlags = 0;
        // One past the last pipe must be the end of the buffer, so the length is neither short nor
        // generous.
        EXPECT_EQ(reinterpret_cast<unsigned char*>(last + 1), buffer.get() + length);
    }
}

// ---------------------------------------------------------------------------
// Driver-shaped tables: these only have to compile as constant data with the
// documented signatures and initialiser shapes.

constexpr KSPROPERTY_STEPPING_LONG kBrightnessSteps[] = {{1, 0, {{-10, 10}}}};
// The member list below stores this constant's address, so it must be an object with static
// storage, not a literal.
constexpr LONG kBrightnessDefault = 0;
constexpr KSPROPERTY_MEMBERSLIST kBrightnessMembers[] = {
    {{KSPROPERTY_MEMBER_RANGES, sizeof(kBrightnessSteps[0]), 1, 0}, kBrightnessSteps},
    {{KSPROPERTY_MEMBER_VALUES, sizeof(kBrightnessDefault), 1, KSPROPERTY_MEMBER_FLAG_DEFAULT}, &kBrightnessDefault},
};
// The 2 is the number of entries in kBrightnessMembers and is written by hand, so it has to change
// with that list. VT_I4 matches the LONG type of the steps and the default.
constexpr KSPROPERTY_VALUES kBrightnessValues = {{KSPROPTYPESETID_General, VT_I4, 0}, 2, kBrightnessMembers};
// The brightness item carries a list of values, while gain leaves that argument out and passes
// false for set support.
constexpr KSPROPERTY_ITEM kProcAmpItems[] = {
    zelcam::ks::PropertyItem(KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, true, true, sizeof(KSPROPERTY_VIDEOPROCAMP_S),
                     sizeof(KSPROPERTY_VIDEOPROCAMP_S), &kBrightnessValues),
    zelcam::ks::PropertyItem(KSPROPERTY_VIDEOPROCAMP_GAIN, true, false, sizeof(KSPROPERTY_VIDEOPROCAMP_S),
                     sizeof(KSPROPERTY_VIDEOPROCAMP_S)),
};
// Only the array is passed, with no count, so the number of items comes from the array's type.
constexpr KSPROPERTY_SET kDeviceProperties[] = {zelcam::ks::PropertySet(PROPSETID_VIDCAP_VIDEOPROCAMP, kProcAmpItems)};
static_assert(kDeviceProperties[0].PropertiesCount == 2);
// Pins the order of the two booleans: gain passes true, then false, and it is the set side that
// must be off.
static_assert(kDeviceProperties[0].PropertyItem[1].SetSupported == FALSE);
// The bounds can also be viewed as unsigned; this proves that the braces fill the signed pair.
static_assert(kBrightnessSteps[0].Bounds.SignedMinimum == -10);

// These stubs are never called here. They exist so that each signature is checked against its
// slot; this one fits four slots, since starting, stopping, saving and restoring state share a
// type.
NTSTATUS Initialize(PDEVICE_OBJECT, PVOID) { return STATUS_SUCCESS; }
NTSTATUS Configure(PDEVICE_OBJECT, PVOID, USBD_INTERFACE_INFORMATION*, USB_CONFIGURATION_DESCRIPTOR*, ULONG,
                   USBCAMD_Pipe_Config_Descriptor*, USB_DEVICE_DESCRIPTOR*)
{
    return STATUS_SUCCESS;
}
// Fits the start, stop and free-bandwidth slots, which differ only in name.
NTSTATUS PerStream(PDEVICE_OBJECT, PVOID, ULONG) { return STATUS_SUCCESS; }
NTSTATUS AllocateBandwidth(PDEVICE_OBJECT, PVOID, ULONG*, PVOID, ULONG) { return STATUS_SUCCESS; }
void NewVideoFrame(PVOID, PVOID, ULONG, ULONG*) {}
NTSTATUS ProcessRawFrame(PDEVICE_OBJECT, PVOID, PVOID, PVOID, ULONG, PVOID, ULONG, ULONG, ULONG*, ULONG, ULONG)
{
    return STATUS_SUCCESS;
}

// Designated initialisers must follow declaration order, so this also pins
// the slot order.
constexpr USBCAMD_DEVICE_DATA2 kCallbacks = {
    .Reserved1 = 0,
    .CamInitialize = Initialize,
    .CamUnInitialize = Initialize,
    .CamProcessUSBPacketEx = nullptr,
    .CamNewVideoFrameEx = NewVideoFrame,
    .CamProcessRawVideoFrameEx = ProcessRawFrame,
    .CamStartCaptureEx = PerStream,
    .CamStopCaptureEx = PerStream,
    .CamConfigureEx = Configure,
    .CamSaveState = Initialize,
    .CamRestoreState = Initialize,
    .CamAllocateBandwidthEx = AllocateBandwidth,
    .CamFreeBandwidthEx = PerStream,
};
// A compile-time comparison of function addresses, showing that the table is constant data.
static_assert(kCallbacks.CamProcessRawVideoFrameEx == ProcessRawFrame);
// The flags are separate bits, 4 and 8, so adding them equals OR-ing them.
static_assert(USBCAMD_CamControlFlag_AssociatedFormat + USBCAMD_CamControlFlag_EnableDeviceEvents == 12);

} // namespace
