#pragma once
// Routines of the driver that the entry and the callbacks call on; each is
// defined beside the subject it belongs to.

#include "driver/camera_context.h"
#include "platform/ks/strmini.h"
#include "platform/ks/usbcamd.h"

// Formats and negotiation.
BOOLEAN MatchStreamFormat(CameraContext* context, const KSDATAFORMAT* format, ULONG streamNumber);
NTSTATUS GetDataIntersection(CameraContext* context, PHW_STREAM_REQUEST_BLOCK srb);
void StreamControlHook(PHW_STREAM_REQUEST_BLOCK srb, PVOID deviceContext, BOOLEAN* completed);

// Sensor timing for a format.
NTSTATUS ConfigureSensorTiming(CameraContext* context, LONG width, LONG height, USHORT bitCount);

// Bandwidth and capture.
NTSTATUS CamAllocateBandwidth(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext, ULONG* rawFrameLength,
    PVOID format);
NTSTATUS CamStartCapture(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext);
NTSTATUS CamStopCapture(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext);
void CamNewVideoFrameEx(PVOID deviceContext, PVOID frameContext, ULONG streamNumber, ULONG* frameLength);

// Properties.
const KSPROPERTY_SET* GetDevicePropertySets(ULONG* count);
void DispatchDeviceProperty(bool isSet, CameraContext* context, PHW_STREAM_REQUEST_BLOCK srb);

// Settings.
NTSTATUS LoadDefaultsAndRestore(PDEVICE_OBJECT busDeviceObject, CameraContext* context);
NTSTATUS SaveSettings(CameraContext* context);

// Converters.
USHORT SelectConverter(CameraContext* context);
using FrameConverter = NTSTATUS (*)(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext, PVOID frameContext,
    PVOID frameBuffer, ULONG frameLength, PVOID rawFrameBuffer, ULONG rawFrameLength, ULONG numberOfPackets,
    ULONG* bytesReturned, ULONG actualBytesTransferred, ULONG streamNumber);
inline constexpr int kConverterCount = 23;
extern const FrameConverter ConverterTable[kConverterCount];
