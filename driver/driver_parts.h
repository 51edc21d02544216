#pragma once
// Routines of the driver that the entry and the callbacks call on; each is
// defined beside the subject it belongs to.

#include "driver/camera_context.h"
#include "driver/convert/select.h"
#include "platform/ks/strmini.h"
#include "platform/ks/usbcamd.h"

// Formats and negotiation.
BOOLEAN SameDataRange(const KSDATARANGE* a, const KSDATARANGE* b);
BOOLEAN MatchStreamFormat(CameraContext* context, const KSDATAFORMAT* format, ULONG streamNumber);
NTSTATUS GetDataIntersection(CameraContext* context, PHW_STREAM_REQUEST_BLOCK srb);
void StreamControlHook(PHW_STREAM_REQUEST_BLOCK srb, PVOID deviceContext, BOOLEAN* completed);

// Sensor timing for a format.
NTSTATUS ConfigureSensorTiming(CameraContext* context, LONG width, LONG height, USHORT bitCount);
// Position 0, 1, 2 ... of RateSteps[RateIndex] within its group; 0xFFFF
// when there is none (RateIndex 0), which programs no clock.
USHORT RateStepInGroup(const CameraContext* context);

// Bandwidth and capture.
// Bytes of one raw frame of the running format (FrameWidth and FrameHeight
// as the timing left them; the format size for the models that need it).
ULONG RawFrameLength(const CameraContext* context, LONG formatWidth, LONG formatHeight);
NTSTATUS CamAllocateBandwidth(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext, ULONG* rawFrameLength,
    PVOID format);
NTSTATUS CamStartCapture(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext);
NTSTATUS CamStopCapture(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext);
void CamNewVideoFrameEx(PVOID deviceContext, PVOID frameContext, ULONG streamNumber, ULONG* frameLength);

// Properties.
const KSPROPERTY_SET* GetDevicePropertySets(ULONG* count);
void DispatchDeviceProperty(bool isSet, CameraContext* context, PHW_STREAM_REQUEST_BLOCK srb);

// Settings (declared with their helpers in settings.h).
NTSTATUS LoadDefaultsAndRestore(PDEVICE_OBJECT busDeviceObject, CameraContext* context);
NTSTATUS SaveSettings(CameraContext* context);
