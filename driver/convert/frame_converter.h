#pragma once
// The signature every frame converter has: the class library hands it the
// raw frame of one transfer and the buffer of the picture to form.

#include "platform/kernel/device.h"
#include "platform/kernel/ntstatus.h"

using FrameConverter = NTSTATUS (*)(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext, PVOID frameContext,
    PVOID frameBuffer, ULONG frameLength, PVOID rawFrameBuffer, ULONG rawFrameLength, ULONG numberOfPackets,
    ULONG* bytesReturned, ULONG actualBytesTransferred, ULONG streamNumber);

// Declares or defines a converter with that signature.
#define ZELCAM_FRAME_CONVERTER(name)                                                                                   \
    NTSTATUS name(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext, PVOID frameContext, PVOID frameBuffer,          \
        ULONG frameLength, PVOID rawFrameBuffer, ULONG rawFrameLength, ULONG numberOfPackets, ULONG* bytesReturned,    \
        ULONG actualBytesTransferred, ULONG streamNumber)
