/*
 * Declares the two levels at which the driver is called: stream requests come in as SRBs through
 * AdapterReceivePacket, and camera work comes in through the Cam functions. Those functions share
 * the untyped deviceContext pointer, which lets a callback reach the camera's state. The capture
 * and bandwidth callbacks and the second frame-processing callback also take a stream number, so
 * one device can serve more than one stream.
 */
#pragma once
// The camera driver's entry, its device request handler and the callbacks
// the camera class library drives it through.

#include "driver/camera_context.h"
#include "platform/kernel/device.h"
#include "platform/ks/strmini.h"
#include "platform/ks/usbcamd.h"

NTSTATUS DriverEntry(DRIVER_OBJECT* driverObject, UNICODE_STRING* registryPath);
void AdapterReceivePacket(PHW_STREAM_REQUEST_BLOCK srb);

BOOLEAN OnInitializeDevice(PHW_STREAM_REQUEST_BLOCK srb);
NTSTATUS OnInitializationComplete(PHW_STREAM_REQUEST_BLOCK srb);
NTSTATUS QueryUsbcamdInterface(PDEVICE_OBJECT deviceObject, USBCAMD_INTERFACE* buffer);

NTSTATUS CamInitialize(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext);
NTSTATUS CamUnInitialize(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext);
NTSTATUS CamSaveState(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext);
NTSTATUS CamRestoreState(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext);
// Has room for one data pipe and one sync pipe, whose indexes go back through the two pointers.
// CamConfigureEx instead takes an array of pipeConfigListSize descriptors, one for a pipe.
NTSTATUS CamConfigure(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext, USBD_INTERFACE_INFORMATION* interfaceInfo,
    USB_CONFIGURATION_DESCRIPTOR* configurationDescriptor, LONG* dataPipeIndex, LONG* syncPipeIndex);
NTSTATUS CamConfigureEx(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext, USBD_INTERFACE_INFORMATION* interfaceInfo,
    USB_CONFIGURATION_DESCRIPTOR* configurationDescriptor, ULONG pipeConfigListSize,
    USBCAMD_Pipe_Config_Descriptor* pipeConfig, USB_DEVICE_DESCRIPTOR* deviceDescriptor);
NTSTATUS CamStartCaptureEx(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext, ULONG streamNumber);
NTSTATUS CamStopCaptureEx(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext, ULONG streamNumber);
// rawFrameLength is a pointer because the raw frame size for the chosen format goes back to the
// library through it.
NTSTATUS CamAllocateBandwidthEx(
    PDEVICE_OBJECT busDeviceObject, PVOID deviceContext, ULONG* rawFrameLength, PVOID format, ULONG streamNumber);
NTSTATUS CamFreeBandwidthEx(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext, ULONG streamNumber);
void CamNewVideoFrame(PVOID deviceContext, PVOID frameContext);
NTSTATUS CamProcessRawVideoFrame(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext, PVOID frameContext,
    PVOID frameBuffer, ULONG frameLength, PVOID rawFrameBuffer, ULONG rawFrameLength, ULONG numberOfPackets,
    ULONG* bytesReturned);
NTSTATUS CamProcessRawVideoFrameEx(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext, PVOID frameContext,
    PVOID frameBuffer, ULONG frameLength, PVOID rawFrameBuffer, ULONG rawFrameLength, ULONG numberOfPackets,
    ULONG* bytesReturned, ULONG actualBytesTransferred, ULONG streamNumber);
