#pragma once
// Driver and device objects. The camera class library creates them; the
// driver treats them as opaque handles that it keeps and passes back. A
// device carries the instance name under which its registry keys live.

#include <string>

#include "platform/kernel/wintypes.h"

struct DEVICE_OBJECT;
struct IRP;

inline constexpr int IRP_MJ_MAXIMUM_FUNCTION = 0x1B;
using PDRIVER_DISPATCH = LONG (*)(DEVICE_OBJECT* deviceObject, IRP* irp);

struct DRIVER_OBJECT {
    std::string DriverName;
    // Request handlers by major function; empty slots reject the request.
    PDRIVER_DISPATCH MajorFunction[IRP_MJ_MAXIMUM_FUNCTION + 1] = {};
};

struct DEVICE_OBJECT {
    DRIVER_OBJECT* DriverObject = nullptr;
    // The per-device extension (the driver's context record), owned by the
    // class library.
    PVOID DeviceExtension = nullptr;
    // Stable instance name of the device, such as "sim-22" or "usb-1-4"; it
    // names the device's registry keys.
    std::string InstanceId;
    // The next lower device of the stack, if any.
    DEVICE_OBJECT* LowerDevice = nullptr;
};

using PDEVICE_OBJECT = DEVICE_OBJECT*;
using PDRIVER_OBJECT = DRIVER_OBJECT*;
