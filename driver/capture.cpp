// Bandwidth allocation, capture start and stop, and the decoder poll.
#include "driver/bridge.h"
#include "driver/driver_parts.h"

NTSTATUS CamAllocateBandwidth(PDEVICE_OBJECT, PVOID, ULONG* rawFrameLength, PVOID)
{
    *rawFrameLength = 0;
    return STATUS_NOT_IMPLEMENTED;
}

NTSTATUS CamStartCapture(PDEVICE_OBJECT, PVOID deviceContext)
{
    CameraContext* context = ContextOf(deviceContext);
    context->FrameDelivered = 0;
    context->HoldOffCount = 0;
    return WriteBridgeRegister(context, kBridgeControl, kControlStreaming);
}

NTSTATUS CamStopCapture(PDEVICE_OBJECT, PVOID deviceContext)
{
    return SaveSettings(ContextOf(deviceContext));
}

void CamNewVideoFrameEx(PVOID, PVOID, ULONG, ULONG*)
{
}
