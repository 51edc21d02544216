#pragma once
// The camera class library as a camera driver sees it: registration, the
// request hand-over, vendor requests to the bridge, alternate settings, and
// the stream class's completion calls. A driver links this library and is
// driven through the callback tables it registers.

#include "platform/kernel/device.h"
#include "platform/kernel/ntstatus.h"
#include "platform/ks/strmini.h"
#include "platform/ks/usb.h"
#include "platform/ks/usbcamd.h"

// Registers the driver: the size of its per-device context record (handed
// to every callback, zero-filled when a device appears), the size of its
// per-frame context and its device request handler.
NTSTATUS USBCAMD_DriverEntry(PVOID DriverObject, PVOID RegistryPath, ULONG DeviceContextSize,
    ULONG FrameContextSize, PHW_RECEIVE_DEVICE_SRB ReceivePacket);

// Without a table and with NeedsCompletion FALSE: returns the request's
// device context (and, when asked, the bus device object) and does nothing
// else. With the version-1 table and TRUE: the library handles and completes
// the request; the caller must not touch it afterwards.
PVOID USBCAMD_AdapterReceivePacket(PHW_STREAM_REQUEST_BLOCK Srb, PUSBCAMD_DEVICE_DATA DeviceData,
    PDEVICE_OBJECT* DeviceObject, BOOLEAN NeedsCompletion);

// Switches the device to the version-2 table; returns the version taken.
ULONG USBCAMD_InitializeNewInterface(PVOID DeviceContext, PVOID DeviceData, ULONG Version, ULONG CamControlFlag);

// One vendor control request to the bridge, always synchronous. Reads
// (GetData TRUE) fill *BufferLength bytes; status 0 is success.
NTSTATUS USBCAMD_ControlVendorCommand(PVOID DeviceContext, UCHAR Request, USHORT Value, USHORT Index,
    PVOID Buffer, PULONG BufferLength, BOOLEAN GetData, PCOMMAND_COMPLETE_FUNCTION CommandComplete,
    PVOID CommandContext);

// Selects RequestInterface->AlternateSetting; on success the pipe records of
// RequestInterface are brought up to date.
NTSTATUS USBCAMD_SelectAlternateInterface(PVOID DeviceContext, PUSBD_INTERFACE_INFORMATION RequestInterface);

void StreamClassDeviceNotification(STREAM_MINIDRIVER_DEVICE_NOTIFICATION_TYPE NotificationType,
    PVOID HwDeviceExtension, PHW_STREAM_REQUEST_BLOCK Srb);
void StreamClassStreamNotification(STREAM_MINIDRIVER_STREAM_NOTIFICATION_TYPE NotificationType,
    PHW_STREAM_OBJECT StreamObject, PHW_STREAM_REQUEST_BLOCK Srb);

// The control routine a driver installs in HW_STREAM_OBJECT::ReceiveControlPacket
// at stream open has this form; the library calls it before its own handling
// of each stream control request and handles the request itself when the
// routine leaves *Completed FALSE. Install it with UsbcamdStreamControlHook().
using PUSBCAMD_STREAM_CONTROL_HOOK = void (*)(PHW_STREAM_REQUEST_BLOCK Srb, PVOID DeviceContext, BOOLEAN* Completed);

inline PHW_RECEIVE_STREAM_CONTROL_SRB UsbcamdStreamControlHook(PUSBCAMD_STREAM_CONTROL_HOOK hook)
{
    // Through the generic function pointer type, which converts to any other.
    return reinterpret_cast<PHW_RECEIVE_STREAM_CONTROL_SRB>(reinterpret_cast<void (*)()>(hook));
}

inline PUSBCAMD_STREAM_CONTROL_HOOK UsbcamdStreamControlHookOf(PHW_RECEIVE_STREAM_CONTROL_SRB routine)
{
    return reinterpret_cast<PUSBCAMD_STREAM_CONTROL_HOOK>(reinterpret_cast<void (*)()>(routine));
}
