#pragma once
// The device property sets: the standard proc-amp, camera-control and
// video-control sets and the driver's own custom set, with the driver's
// internal control numbers.

#include <cstddef>

#include "driver/camera_context.h"
#include "driver/custom_property_set.h"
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
    CONTROL_ROLL = 18,  // LoopAE
    CONTROL_IRIS = 19,  // TLine
    CONTROL_FOCUS = 20, // LevelAE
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
