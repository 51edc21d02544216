#pragma once
// Bandwidth allocation, capture start and stop, and the decoder poll.

#include "driver/camera_context.h"
#include "platform/kernel/device.h"

// Bytes of one raw frame of the running format (FrameWidth and FrameHeight
// as the timing left them; the format size for the models that need it).
ULONG RawFrameLength(const CameraContext* context, LONG formatWidth, LONG formatHeight);
NTSTATUS CamAllocateBandwidth(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext, ULONG* rawFrameLength, PVOID format);
NTSTATUS CamStartCapture(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext);
NTSTATUS CamStopCapture(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext);
void CamNewVideoFrameEx(PVOID deviceContext, PVOID frameContext, ULONG streamNumber, ULONG* frameLength);
