#pragma once
// Control defaults per model and the camera settings kept in the registry
// under the device's driver key, subkey "Settings".

#include "driver/camera_context.h"
#include "platform/kernel/zwregistry.h"

// The defaults of every control and option for the context's model.
void SetControlDefaults(CameraContext* context);

// Defaults, then the stored settings, then every control and option applied
// to the camera through the routines that serve property requests.
NTSTATUS LoadDefaultsAndRestore(PDEVICE_OBJECT busDeviceObject, CameraContext* context);
// 1 after reading; 0 when the keys cannot be opened (the defaults stand).
NTSTATUS LoadSettings(CameraContext* context);
// Writes every value as one change of the hive. 1 after writing them;
// otherwise the failing status of opening a key or of the write, and then
// none of the values changed.
NTSTATUS SaveSettings(CameraContext* context);

NTSTATUS OpenKeyRelative(HANDLE parent, ACCESS_MASK access, const char16_t* name, HANDLE* key);
NTSTATUS CreateKeyPath(HANDLE parent, ACCESS_MASK access, const char16_t* path, HANDLE* key);
// Reads one value into destination when it is a REG_DWORD of 4 bytes;
// STATUS_OBJECT_TYPE_MISMATCH for anything else.
NTSTATUS ReadDwordValue(HANDLE key, const char16_t* name, ULONG* destination);
NTSTATUS WriteDwordValue(HANDLE key, const char16_t* name, ULONG value);

// The names of the stored values, in the order they are written.
inline constexpr int kStoredValueCount = 28;
