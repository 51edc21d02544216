#pragma once
// The driver's own property set as its clients see it: the set, its ids,
// the option sub-ids and the one 40-byte record that carries a request. The
// property pages and the viewer include this alone, without the driver.

#include <cstddef>

#include "platform/ks/guid.h"
#include "platform/kernel/wintypes.h"

inline constexpr GUID CustomPropertySet = zelcam::ks::GuidFromText("89E5D015-223B-404D-8BD8-019A59875B7E");

enum CustomPropertyId : ULONG {
    REQ_DEVICE_ID = 0,
    REQ_DEVICE_STATE = 1,
    REQ_VIDEO_INPUT = 2,
    REQ_I2C_REG = 3,
    REQ_I2C_ADDR = 4,
    REQ_PORT_D = 5,
    REQ_VIDEO_OUTPUT = 6,
    REQ_ADD = 7,
    REQ_ADD_SELECT = 8,
};

// Options of REQ_ADD (sub-id in Value0).
enum CustomOption : LONG {
    REQADD_INTERPOLATION = 1,
    REQADD_NOISE = 2,
    REQADD_AGAIN = 3,
    REQADD_SNAPSHOT = 4,
    REQADD_SLAVEMODE = 5,
    REQADD_JPEGQUALITY = 8,
    REQADD_CANCELFRAME = 10,
    REQADD_MIRROR = 11,
    REQADD_INIT = 12,
};

// One request of the custom set: the same 40 bytes serve as the property
// and as the data buffer, little-endian.
struct CustomPropertyRequest {
    GUID Set;
    ULONG Id;
    ULONG Flags; // KSPROPERTY_TYPE_GET or KSPROPERTY_TYPE_SET
    LONG Value0;
    LONG Value1;
    LONG Value2;
    ULONG Unused;
};
static_assert(sizeof(CustomPropertyRequest) == 40);
static_assert(offsetof(CustomPropertyRequest, Set) == 0);
static_assert(offsetof(CustomPropertyRequest, Id) == 16);
static_assert(offsetof(CustomPropertyRequest, Flags) == 20);
static_assert(offsetof(CustomPropertyRequest, Value0) == 24);
static_assert(offsetof(CustomPropertyRequest, Value1) == 28);
static_assert(offsetof(CustomPropertyRequest, Value2) == 32);
static_assert(offsetof(CustomPropertyRequest, Unused) == 36);
