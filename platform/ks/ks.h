#pragma once
// Kernel Streaming core records: property requests, data formats and ranges,
// allocator framing, stream headers and the property/event set tables a
// stream-class minidriver hands to its class.
//
// Records that cross to user mode keep the platform's 64-bit sizes and
// offsets (checked below). The table records (KSPROPERTY_ITEM and friends)
// never leave this process and follow the stream-class flavour: get/set
// "handlers" are plain supported flags.

#include <cstddef>
#include <type_traits>

#include "platform/kernel/pool.h"
#include "platform/kernel/wintypes.h"
#include "platform/ks/guid.h"

// ---------------------------------------------------------------------------
// Identifiers and property requests

// On the platform this is a union with a LONGLONG, so it is 8-aligned and
// records that embed it round their size up to a multiple of 8.
struct alignas(8) KSIDENTIFIER {
    GUID Set;
    ULONG Id;
    ULONG Flags;
};
using KSPROPERTY = KSIDENTIFIER;
using KSMETHOD = KSIDENTIFIER;
using KSEVENT = KSIDENTIFIER;
using PKSIDENTIFIER = KSIDENTIFIER*;
using PKSPROPERTY = KSPROPERTY*;

static_assert(sizeof(KSIDENTIFIER) == 24);
static_assert(alignof(KSIDENTIFIER) == 8);
static_assert(offsetof(KSIDENTIFIER, Set) == 0);
static_assert(offsetof(KSIDENTIFIER, Id) == 16);
static_assert(offsetof(KSIDENTIFIER, Flags) == 20);

inline constexpr ULONG KSPROPERTY_TYPE_GET = 0x00000001;
inline constexpr ULONG KSPROPERTY_TYPE_SET = 0x00000002;
inline constexpr ULONG KSPROPERTY_TYPE_BASICSUPPORT = 0x00000200;

// ---------------------------------------------------------------------------
// Data formats and ranges

// A format header; the format-specific part (e.g. a video info header)
// follows it in the same buffer and FormatSize covers both. 8-aligned for the
// same reason as KSIDENTIFIER.
struct alignas(8) KSDATAFORMAT {
    ULONG FormatSize;
    ULONG Flags;
    ULONG SampleSize;
    ULONG Reserved;
    GUID MajorFormat;
    GUID SubFormat;
    GUID Specifier;
};
using KSDATARANGE = KSDATAFORMAT;
using PKSDATAFORMAT = KSDATAFORMAT*;
using PKSDATARANGE = KSDATARANGE*;

static_assert(sizeof(KSDATAFORMAT) == 64);
static_assert(alignof(KSDATAFORMAT) == 8);
static_assert(offsetof(KSDATAFORMAT, FormatSize) == 0);
static_assert(offsetof(KSDATAFORMAT, Flags) == 4);
static_assert(offsetof(KSDATAFORMAT, SampleSize) == 8);
static_assert(offsetof(KSDATAFORMAT, Reserved) == 12);
static_assert(offsetof(KSDATAFORMAT, MajorFormat) == 16);
static_assert(offsetof(KSDATAFORMAT, SubFormat) == 32);
static_assert(offsetof(KSDATAFORMAT, Specifier) == 48);
static_assert(std::has_unique_object_representations_v<KSDATAFORMAT>,
              "formats are compared byte for byte, so they must have no padding");

// Header of a variable-length reply: Size covers the header and the Count
// items that follow it.
struct KSMULTIPLE_ITEM {
    ULONG Size;
    ULONG Count;
};
static_assert(sizeof(KSMULTIPLE_ITEM) == 8);

// ---------------------------------------------------------------------------
// Allocator framing (KSPROPERTY_CONNECTION_ALLOCATORFRAMING)

struct KSALLOCATOR_FRAMING {
    union {
        ULONG OptionsFlags;
        ULONG RequirementsFlags;
    };
    POOL_TYPE PoolType;
    ULONG Frames;
    ULONG FrameSize;
    ULONG FileAlignment;
    ULONG Reserved;
};
static_assert(sizeof(POOL_TYPE) == 4);
static_assert(sizeof(KSALLOCATOR_FRAMING) == 24);
static_assert(offsetof(KSALLOCATOR_FRAMING, OptionsFlags) == 0);
static_assert(offsetof(KSALLOCATOR_FRAMING, PoolType) == 4);
static_assert(offsetof(KSALLOCATOR_FRAMING, Frames) == 8);
static_assert(offsetof(KSALLOCATOR_FRAMING, FrameSize) == 12);
static_assert(offsetof(KSALLOCATOR_FRAMING, FileAlignment) == 16);
static_assert(offsetof(KSALLOCATOR_FRAMING, Reserved) == 20);

// ---------------------------------------------------------------------------
// Pin state and direction

enum KSSTATE {
    KSSTATE_STOP = 0,
    KSSTATE_ACQUIRE = 1,
    KSSTATE_PAUSE = 2,
    KSSTATE_RUN = 3,
};
static_assert(sizeof(KSSTATE) == 4);

enum KSPIN_DATAFLOW {
    KSPIN_DATAFLOW_IN = 1,
    KSPIN_DATAFLOW_OUT = 2,
};
static_assert(sizeof(KSPIN_DATAFLOW) == 4);

// ---------------------------------------------------------------------------
// Stream headers: one per buffer of a data request

struct KSTIME {
    LONGLONG Time;
    ULONG Numerator;
    ULONG Denominator;
};
static_assert(sizeof(KSTIME) == 16);

struct KSSTREAM_HEADER {
    ULONG Size;
    ULONG TypeSpecificFlags;
    KSTIME PresentationTime;
    LONGLONG Duration;
    ULONG FrameExtent; // bytes available at Data
    ULONG DataUsed;    // bytes filled
    PVOID Data;
    ULONG OptionsFlags;
    ULONG Reserved;
};
using PKSSTREAM_HEADER = KSSTREAM_HEADER*;
static_assert(offsetof(KSSTREAM_HEADER, PresentationTime) == 8);
static_assert(offsetof(KSSTREAM_HEADER, Duration) == 24);
static_assert(offsetof(KSSTREAM_HEADER, FrameExtent) == 32);
static_assert(offsetof(KSSTREAM_HEADER, DataUsed) == 36);
static_assert(offsetof(KSSTREAM_HEADER, Data) == 40);
static_assert(offsetof(KSSTREAM_HEADER, OptionsFlags) == 48);
static_assert(sizeof(KSSTREAM_HEADER) == 56);

inline constexpr ULONG KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT = 0x00000001;
inline constexpr ULONG KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY = 0x00000004;
inline constexpr ULONG KSSTREAM_HEADER_OPTIONSF_TIMEVALID = 0x00000010;
inline constexpr ULONG KSSTREAM_HEADER_OPTIONSF_DURATIONVALID = 0x00000100;
inline constexpr ULONG KSSTREAM_HEADER_OPTIONSF_ENDOFSTREAM = 0x00000200;

// ---------------------------------------------------------------------------
// Property value descriptions, reported for KSPROPERTY_TYPE_BASICSUPPORT

inline constexpr ULONG KSPROPERTY_MEMBER_RANGES = 0x00000001;
inline constexpr ULONG KSPROPERTY_MEMBER_STEPPEDRANGES = 0x00000002;
inline constexpr ULONG KSPROPERTY_MEMBER_VALUES = 0x00000003;
inline constexpr ULONG KSPROPERTY_MEMBER_FLAG_DEFAULT = 0x00000001;

// Variant type of a 32-bit signed member value.
inline constexpr ULONG VT_I4 = 3;

struct KSPROPERTY_MEMBERSHEADER {
    ULONG MembersFlags; // KSPROPERTY_MEMBER_*
    ULONG MembersSize;  // bytes of one member
    ULONG MembersCount;
    ULONG Flags; // KSPROPERTY_MEMBER_FLAG_*
};
static_assert(sizeof(KSPROPERTY_MEMBERSHEADER) == 16);

union KSPROPERTY_BOUNDS_LONG {
    struct {
        LONG SignedMinimum;
        LONG SignedMaximum;
    };
    struct {
        ULONG UnsignedMinimum;
        ULONG UnsignedMaximum;
    };
};
static_assert(sizeof(KSPROPERTY_BOUNDS_LONG) == 8);

struct KSPROPERTY_STEPPING_LONG {
    ULONG SteppingDelta;
    ULONG Reserved;
    KSPROPERTY_BOUNDS_LONG Bounds;
};
static_assert(sizeof(KSPROPERTY_STEPPING_LONG) == 16);
static_assert(offsetof(KSPROPERTY_STEPPING_LONG, Bounds) == 8);

struct KSPROPERTY_MEMBERSLIST {
    KSPROPERTY_MEMBERSHEADER MembersHeader;
    const void* Members; // MembersCount items of MembersSize bytes
};

struct KSPROPERTY_VALUES {
    KSIDENTIFIER PropTypeSet; // e.g. {KSPROPTYPESETID_General, VT_I4, 0}
    ULONG MembersListCount;
    const KSPROPERTY_MEMBERSLIST* MembersList;
};

// ---------------------------------------------------------------------------
// Property and event set tables

struct KSPROPERTY_ITEM {
    ULONG PropertyId;
    BOOLEAN GetSupported;
    ULONG MinProperty; // smallest property (request) buffer, in bytes
    ULONG MinData;     // smallest value buffer, in bytes
    BOOLEAN SetSupported;
    const KSPROPERTY_VALUES* Values;
    ULONG RelationsCount;
    const KSPROPERTY* Relations;
    void* SupportHandler;
    ULONG SerializedSize;
};

struct KSPROPERTY_SET {
    const GUID* Set;
    ULONG PropertiesCount;
    const KSPROPERTY_ITEM* PropertyItem;
    ULONG FastIoCount;
    const void* FastIoTable;
};
using PKSPROPERTY_SET = KSPROPERTY_SET*;

// Event items are not described further: the camera offers no events, and
// tables only ever hold a count of zero.
struct KSEVENT_ITEM;

struct KSEVENT_SET {
    const GUID* Set;
    ULONG EventsCount;
    const KSEVENT_ITEM* EventItem;
};
using PKSEVENT_SET = KSEVENT_SET*;

// Filter topology: categories and nodes; connections stay opaque.
struct KSTOPOLOGY {
    ULONG CategoriesCount;
    const GUID* Categories;
    ULONG TopologyNodesCount;
    const GUID* TopologyNodes;
    ULONG TopologyConnectionsCount;
    const void* TopologyConnections;
    const GUID* TopologyNodesNames;
    ULONG Reserved;
};

namespace zelcam::ks {

// One entry of a property item table; the rarely used members stay zero.
constexpr KSPROPERTY_ITEM PropertyItem(ULONG propertyId, bool getSupported, bool setSupported,
                                       ULONG minProperty, ULONG minData,
                                       const KSPROPERTY_VALUES* values = nullptr)
{
    KSPROPERTY_ITEM item{};
    item.PropertyId = propertyId;
    item.GetSupported = getSupported ? TRUE : FALSE;
    item.MinProperty = minProperty;
    item.MinData = minData;
    item.SetSupported = setSupported ? TRUE : FALSE;
    item.Values = values;
    return item;
}

// A property set over a whole item table, so the count cannot drift from the
// table.
template <std::size_t N>
constexpr KSPROPERTY_SET PropertySet(const GUID& set, const KSPROPERTY_ITEM (&items)[N])
{
    return KSPROPERTY_SET{&set, static_cast<ULONG>(N), items, 0, nullptr};
}

} // namespace zelcam::ks

// ---------------------------------------------------------------------------
// General property sets

inline constexpr GUID KSPROPTYPESETID_General = zelcam::ks::GuidFromText("97E99BA0-BDEA-11CF-A5D6-28DB04C10000");
inline constexpr GUID KSPROPSETID_Connection = zelcam::ks::GuidFromText("1D58C920-AC9B-11CF-A5D6-28DB04C10000");

enum KSPROPERTY_CONNECTION : ULONG {
    KSPROPERTY_CONNECTION_STATE = 0,
    KSPROPERTY_CONNECTION_PRIORITY = 1,
    KSPROPERTY_CONNECTION_DATAFORMAT = 2,
    KSPROPERTY_CONNECTION_ALLOCATORFRAMING = 3,
};
