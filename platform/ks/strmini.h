#pragma once
// Stream-class minidriver records: the request block (SRB) the class sends to
// the minidriver, the stream and device descriptors the minidriver hands
// back, and the notification kinds it answers with.
//
// These records stay inside this process, so their layout is our own; only
// the member names and meanings follow the platform. The notification
// functions themselves belong to the class library.

#include <cstddef>

#include "platform/kernel/device.h"
#include "platform/kernel/ntstatus.h"
#include "platform/kernel/wintypes.h"
#include "platform/ks/ks.h"

struct HW_STREAM_REQUEST_BLOCK;
struct HW_STREAM_OBJECT;
struct HW_STREAM_DESCRIPTOR;
struct PORT_CONFIGURATION_INFORMATION;
struct STREAM_DATA_INTERSECT_INFO;
struct STREAM_PROPERTY_DESCRIPTOR;

using PHW_STREAM_REQUEST_BLOCK = HW_STREAM_REQUEST_BLOCK*;
using PHW_STREAM_OBJECT = HW_STREAM_OBJECT*;
using PHW_STREAM_DESCRIPTOR = HW_STREAM_DESCRIPTOR*;
using PPORT_CONFIGURATION_INFORMATION = PORT_CONFIGURATION_INFORMATION*;
using PSTREAM_DATA_INTERSECT_INFO = STREAM_DATA_INTERSECT_INFO*;
using PSTREAM_PROPERTY_DESCRIPTOR = STREAM_PROPERTY_DESCRIPTOR*;

// Entry points through which the class hands requests to the minidriver.
using PHW_RECEIVE_DEVICE_SRB = void (*)(HW_STREAM_REQUEST_BLOCK* Srb);
using PHW_RECEIVE_STREAM_DATA_SRB = void (*)(HW_STREAM_REQUEST_BLOCK* Srb);
using PHW_RECEIVE_STREAM_CONTROL_SRB = void (*)(HW_STREAM_REQUEST_BLOCK* Srb);

// ---------------------------------------------------------------------------
// Request codes

enum SRB_COMMAND : ULONG {
    // Stream requests, sent to a stream's data or control entry point.
    SRB_READ_DATA = 1,
    SRB_WRITE_DATA = 2,
    SRB_GET_STREAM_STATE = 3,
    SRB_SET_STREAM_STATE = 4,
    SRB_SET_STREAM_PROPERTY = 5,
    SRB_GET_STREAM_PROPERTY = 6,
    SRB_OPEN_MASTER_CLOCK = 7,
    SRB_INDICATE_MASTER_CLOCK = 8,
    SRB_UNKNOWN_STREAM_COMMAND = 9,
    SRB_SET_STREAM_RATE = 10,
    SRB_PROPOSE_DATA_FORMAT = 11,
    SRB_CLOSE_MASTER_CLOCK = 12,
    SRB_PROPOSE_STREAM_RATE = 13,
    SRB_SET_DATA_FORMAT = 14,
    SRB_GET_DATA_FORMAT = 15,
    SRB_BEGIN_FLUSH = 16,
    SRB_END_FLUSH = 17,

    // Device requests, sent to the adapter's entry point.
    SRB_GET_STREAM_INFO = 0x100,
    SRB_OPEN_STREAM = 0x101,
    SRB_CLOSE_STREAM = 0x102,
    SRB_OPEN_DEVICE_INSTANCE = 0x103,
    SRB_CLOSE_DEVICE_INSTANCE = 0x104,
    SRB_GET_DEVICE_PROPERTY = 0x105,
    SRB_SET_DEVICE_PROPERTY = 0x106,
    SRB_INITIALIZE_DEVICE = 0x107,
    SRB_CHANGE_POWER_STATE = 0x108,
    SRB_UNINITIALIZE_DEVICE = 0x109,
    SRB_UNKNOWN_DEVICE_COMMAND = 0x10A,
    SRB_PAGING_OUT_DRIVER = 0x10B,
    SRB_GET_DATA_INTERSECTION = 0x10C,
    SRB_INITIALIZATION_COMPLETE = 0x10D,
    SRB_SURPRISE_REMOVAL = 0x10E,
};

// HW_STREAM_REQUEST_BLOCK::Flags bits.
inline constexpr ULONG SRB_HW_FLAGS_DATA_TRANSFER = 0x00000001;
inline constexpr ULONG SRB_HW_FLAGS_STREAM_REQUEST = 0x00000002;

enum DEVICE_POWER_STATE {
    PowerDeviceUnspecified = 0,
    PowerDeviceD0,
    PowerDeviceD1,
    PowerDeviceD2,
    PowerDeviceD3,
    PowerDeviceMaximum,
};

// ---------------------------------------------------------------------------
// Request payloads

// Payload of SRB_GET/SET_DEVICE_PROPERTY and SRB_GET/SET_STREAM_PROPERTY.
struct STREAM_PROPERTY_DESCRIPTOR {
    // The request; its real type is the set's record (e.g.
    // KSPROPERTY_VIDEOPROCAMP_S), of PropertyInputSize bytes.
    const KSPROPERTY* Property;
    // Index of the matched set in the minidriver's property set table.
    ULONG PropertySetID;
    // The value buffer, of PropertyOutputSize bytes.
    PVOID PropertyInfo;
    ULONG PropertyInputSize;
    ULONG PropertyOutputSize;
};

// Payload of SRB_GET_DATA_INTERSECTION: pick a format inside DataRange for
// stream StreamNumber and write it to DataFormatBuffer.
struct STREAM_DATA_INTERSECT_INFO {
    ULONG StreamNumber;
    KSDATARANGE* DataRange;
    PVOID DataFormatBuffer;
    ULONG SizeOfDataFormatBuffer;
};

// Payload of SRB_INITIALIZE_DEVICE.
struct PORT_CONFIGURATION_INFORMATION {
    ULONG SizeOfThisPacket;
    PDEVICE_OBJECT ClassDeviceObject;
    PDEVICE_OBJECT AdapterDeviceObject;
    PDEVICE_OBJECT PhysicalDeviceObject;
    PDEVICE_OBJECT RealPhysicalDeviceObject;
    // Set by the minidriver: bytes the class must allocate for the
    // HW_STREAM_DESCRIPTOR it will ask for with SRB_GET_STREAM_INFO.
    ULONG StreamDescriptorSize;
    PVOID HwDeviceExtension;
};

// ---------------------------------------------------------------------------
// The request block

struct HW_STREAM_REQUEST_BLOCK {
    ULONG SizeOfThisPacket;
    SRB_COMMAND Command;
    NTSTATUS Status; // set by the minidriver before completing

    // Which member is meaningful depends on Command.
    union {
        PVOID Raw;
        KSSTREAM_HEADER* DataBufferArray;               // data requests (same as the member below)
        HW_STREAM_DESCRIPTOR* StreamBuffer;             // SRB_GET_STREAM_INFO
        KSDATAFORMAT* OpenFormat;                       // SRB_OPEN_STREAM, SRB_SET_DATA_FORMAT
        PORT_CONFIGURATION_INFORMATION* ConfigInfo;     // SRB_INITIALIZE_DEVICE
        STREAM_DATA_INTERSECT_INFO* IntersectInfo;      // SRB_GET_DATA_INTERSECTION
        STREAM_PROPERTY_DESCRIPTOR* PropertyInfo;       // property requests
        KSSTATE StreamState;                            // SRB_GET/SET_STREAM_STATE
        DEVICE_POWER_STATE DeviceState;                 // SRB_CHANGE_POWER_STATE
        HANDLE MasterClockHandle;                       // SRB_OPEN_MASTER_CLOCK
    } CommandData;

    HW_STREAM_OBJECT* StreamObject; // stream requests; for SRB_OPEN_STREAM the object to fill
    PVOID HwDeviceExtension;
    PVOID SRBExtension; // per-request scratch space of the minidriver's chosen size

    ULONG NumberOfBuffers;
    ULONG TimeoutCounter;  // seconds left; the class times the request out at zero
    ULONG TimeoutOriginal;
    KSSTREAM_HEADER* DataBufferArray; // NumberOfBuffers headers
    ULONG ActualBytesTransferred;
    ULONG NumberOfBytesToTransfer;
    ULONG Flags; // SRB_HW_FLAGS_*

    PVOID ClassReserved; // for the class's own bookkeeping; minidrivers leave it alone
};

// ---------------------------------------------------------------------------
// Stream objects and descriptors

struct HW_CLOCK_OBJECT {
    PVOID HwClockFunction;
    ULONG ClockSupportFlags;
    ULONG Reserved[2];
};

// Filled by the minidriver on SRB_OPEN_STREAM.
struct HW_STREAM_OBJECT {
    ULONG SizeOfThisPacket;
    ULONG StreamNumber;
    PVOID HwStreamExtension;
    PHW_RECEIVE_STREAM_DATA_SRB ReceiveDataPacket;
    PHW_RECEIVE_STREAM_CONTROL_SRB ReceiveControlPacket;
    HW_CLOCK_OBJECT HWClockObject;
    BOOLEAN Dma;
    BOOLEAN Pio;
    PVOID HwDeviceExtension;
    ULONG StreamHeaderMediaSpecific;
    ULONG StreamHeaderWorkspace;
    BOOLEAN Allocator;
    PVOID HwEventRoutine;
    ULONG Reserved[2];
};

// One entry per stream (pin) the device offers.
struct HW_STREAM_INFORMATION {
    ULONG NumberOfPossibleInstances;
    KSPIN_DATAFLOW DataFlow;
    BOOLEAN DataAccessible;
    ULONG NumberOfFormatArrayEntries;
    // Pointers to the offered ranges (each really a larger record such as
    // KS_DATARANGE_VIDEO, whose FormatSize says how large).
    KSDATAFORMAT* const* StreamFormatsArray;
    PVOID ClassReserved[4];
    ULONG NumStreamPropArrayEntries;
    const KSPROPERTY_SET* StreamPropertiesArray;
    ULONG NumStreamEventArrayEntries;
    const KSEVENT_SET* StreamEventsArray;
    const GUID* Category;
    const GUID* Name;
    ULONG MediumsCount;
    const void* Mediums;
    BOOLEAN BridgeStream;
    ULONG Reserved[2];
};

struct HW_STREAM_HEADER {
    ULONG NumberOfStreams;
    ULONG SizeOfHwStreamInformation; // sizeof(HW_STREAM_INFORMATION)
    ULONG NumDevPropArrayEntries;
    const KSPROPERTY_SET* DevicePropertiesArray;
    ULONG NumDevEventArrayEntries;
    const KSEVENT_SET* DeviceEventsArray;
    const KSTOPOLOGY* Topology;
    PVOID DeviceEventRoutine;
    ULONG NumDevMethodArrayEntries;
    const void* DeviceMethodsArray;
};

// Reply to SRB_GET_STREAM_INFO. The information array follows the header
// directly and has NumberOfStreams entries: the class allocates
// PORT_CONFIGURATION_INFORMATION::StreamDescriptorSize bytes, which the
// minidriver sets to sizeof(HW_STREAM_HEADER) + n * sizeof(HW_STREAM_INFORMATION)
// (see zelcam::ks::HwStreamDescriptorSize).
struct HW_STREAM_DESCRIPTOR {
    HW_STREAM_HEADER StreamHeader;
    HW_STREAM_INFORMATION StreamInfo[1];
};
static_assert(offsetof(HW_STREAM_DESCRIPTOR, StreamInfo) == sizeof(HW_STREAM_HEADER),
              "the header-plus-entries size computation relies on no gap after the header");

namespace zelcam::ks {

constexpr ULONG HwStreamDescriptorSize(ULONG numberOfStreams)
{
    return static_cast<ULONG>(sizeof(HW_STREAM_HEADER) + numberOfStreams * sizeof(HW_STREAM_INFORMATION));
}

} // namespace zelcam::ks

// ---------------------------------------------------------------------------
// Notifications from the minidriver to the class

enum STREAM_MINIDRIVER_DEVICE_NOTIFICATION_TYPE {
    ReadyForNextDeviceRequest,
    DeviceRequestComplete,
    SignalDeviceEvent,
    SignalMultipleDeviceEvents,
    DeleteDeviceEvent,
    DeviceNotificationMaximum,
};

enum STREAM_MINIDRIVER_STREAM_NOTIFICATION_TYPE {
    ReadyForNextStreamDataRequest,
    ReadyForNextStreamControlRequest,
    HardwareStarved,
    StreamRequestComplete,
    SignalMultipleStreamEvents,
    SignalStreamEvent,
    DeleteStreamEvent,
    StreamNotificationMaximum,
};
