#pragma once
// What the camera class library keeps for the whole process: the registered
// driver, the driver objects of its own layers, and which camera a driver's
// context record belongs to.

#include <cstdint>
#include <vector>

#include "platform/kernel/device.h"
#include "platform/ks/strmini.h"

namespace zelcam::usbcamd {

class Camera;

struct DriverRegistration {
    bool registered = false;
    ULONG deviceContextSize = 0;
    ULONG frameContextSize = 0;
    PHW_RECEIVE_DEVICE_SRB receivePacket = nullptr;
};

const DriverRegistration& registration();
// Runs the driver's entry once per process; false when it failed or no
// driver is set.
bool ensureDriverLoaded();

DRIVER_OBJECT* busDriverObject();
DRIVER_OBJECT* classDriverObject();

void registerContext(void* context, Camera* camera);
void unregisterContext(void* context);
Camera* cameraForContext(const void* context);

// Copies a caller's data format (or range) into 8-byte aligned storage,
// checking that FormatSize covers the header and lies within size.
bool copyDataFormat(const void* format, ULONG size, std::vector<uint64_t>& copy);

void markCompleted(PHW_STREAM_REQUEST_BLOCK srb);
bool wasCompleted(const HW_STREAM_REQUEST_BLOCK& srb);

} // namespace zelcam::usbcamd
