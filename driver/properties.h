#pragma once
// The device property sets: the standard proc-amp, camera-control and
// video-control sets and the driver's own custom set, with the driver's
// internal control numbers.

#include <cstddef>

#include "driver/camera_context.h"
#include "platform/ks/ks.h"
#include "platform/ks/ksmedia.h"
#include "platform/ks/strmini.h"

// The driver's number of a camera control. Some standard properties carry a
// different camera function than their name says (Hue is the red balance,
// White balance the blue balance, Roll, Iris and Focus the automatic
// exposure hysteresis, line interval and target level).
enum ControlIndex : int {
    CONTROL_BRIGHTNESS = 1,
    CONTROL_SHARPNESS = 3,
    CONTROL_CONTRAST = 4,
    CONTROL_PAN = 6,
    CONTROL_SATURATION = 8,
    CONTROL_WHITEBALANCE = 11,
    CONTROL_HUE = 12,
    CONTROL_GAMMA = 13,
    CONTROL_COLORENABLE = 14,
    CONTROL_BACKLIGHT = 15,
    CONTROL_GAIN = 16,
    CONTROL_ZOOM = 17,
    CONTROL_ROLL = 18,   // LoopAE
    CONTROL_IRIS = 19,   // TLine
    CONTROL_FOCUS = 20,  // LevelAE
    CONTROL_TILT = 21,
    CONTROL_EXPOSURE = 22,
};

// --- Standard sets -----------------------------------------------------------

// Routes one GET (isSet false) or SET request of a device property. Every
// path writes srb->Status and srb->ActualBytesTransferred.
void DispatchDeviceProperty(bool isSet, CameraContext* context, PHW_STREAM_REQUEST_BLOCK srb);
// The four sets the driver declares, in the order the stream class sees them.
const KSPROPERTY_SET* GetDevicePropertySets(ULONG* count);

void HandleVideoProcAmpGet(CameraContext* context, PHW_STREAM_REQUEST_BLOCK srb);
void HandleVideoProcAmpSet(CameraContext* context, PHW_STREAM_REQUEST_BLOCK srb);
void HandleCameraControlGet(CameraContext* context, PHW_STREAM_REQUEST_BLOCK srb);
void HandleCameraControlSet(CameraContext* context, PHW_STREAM_REQUEST_BLOCK srb);
void HandleVideoControlGet(CameraContext* context, PHW_STREAM_REQUEST_BLOCK srb);
void HandleVideoControlSet(CameraContext* context, PHW_STREAM_REQUEST_BLOCK srb);

void GetControlProperty(ControlIndex control, CameraContext* context, PHW_STREAM_REQUEST_BLOCK srb);
// The value and auto flag a GET replies for one control.
void ReadControlValue(CameraContext* context, LONG* value, bool* automatic, ControlIndex control);
// Writes Value, Flags and Capabilities of the 40-byte reply.
void FillControlReply(PHW_STREAM_REQUEST_BLOCK srb, LONG value, bool automatic, ControlIndex control);

// The control number that a standard property id stands for; 0 for an id
// outside the set.
ControlIndex ProcAmpControl(ULONG propertyId);
ControlIndex CameraControlControl(ULONG propertyId);

// --- Control application -----------------------------------------------------

// Checks, stores and programs one control from a SET request's Value and
// Flags, then recomputes ConverterIndex. STATUS_INVALID_PARAMETER for a
// value outside the model's limit (nothing changes), STATUS_NOT_SUPPORTED
// for a control the model does not carry, or the first failing bus request.
NTSTATUS ApplyControl(ControlIndex control, CameraContext* context, PHW_STREAM_REQUEST_BLOCK srb);
// The same for a value and Flags word given directly (settings replay).
NTSTATUS ApplyControl(ControlIndex control, CameraContext* context, LONG value, ULONG flags);

// Weights the converters derive from Saturation and Sharpness.
void ComputeColorMatrix(CameraContext* context, LONG saturation);
void ComputeSharpenKernel(CameraContext* context, LONG sharpness);

// --- Custom set --------------------------------------------------------------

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

struct CustomReply {
    LONG Value0;
    LONG Value1;
    LONG Value2;
};

void HandleCustomGet(CameraContext* context, PHW_STREAM_REQUEST_BLOCK srb);
void HandleCustomSet(CameraContext* context, PHW_STREAM_REQUEST_BLOCK srb);
NTSTATUS CustomPropertyGetter(ULONG id, CameraContext* context, PHW_STREAM_REQUEST_BLOCK srb);
// Executes one SET from its three words; ends with ConverterIndex :=
// SelectConverter on every path.
NTSTATUS CustomPropertySetter(ULONG id, CameraContext* context, PHW_STREAM_REQUEST_BLOCK srb);
NTSTATUS CustomPropertySetter(ULONG id, CameraContext* context, LONG value0, LONG value1, LONG value2);
void FillCustomReply(PHW_STREAM_REQUEST_BLOCK srb, const CustomReply& reply, ULONG id);

// The item table of the custom set.
const KSPROPERTY_ITEM* CustomPropertyItems(ULONG* count);
