// Control defaults and the settings kept in the registry.
#include "driver/driver_parts.h"

NTSTATUS LoadDefaultsAndRestore(PDEVICE_OBJECT, CameraContext*)
{
    return STATUS_SUCCESS;
}

NTSTATUS SaveSettings(CameraContext*)
{
    return 1;
}
