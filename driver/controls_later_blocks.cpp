// Control blocks of the sensor groups whose programming is not in yet: the
// OmniVision group, the MT9D111 and the sensors with 16-bit register
// addresses or data. Until a group is programmed, its models behave like a
// model without a block: every SET answers success and nothing changes.
#include "driver/controls.h"

NTSTATUS ApplyOmniVisionControl(ControlIndex, CameraContext*, LONG, ULONG)
{
    return STATUS_SUCCESS;
}

NTSTATUS ApplyMt9d111Control(ControlIndex, CameraContext*, LONG, ULONG)
{
    return STATUS_SUCCESS;
}

NTSTATUS ApplyWideRegisterControl(ControlIndex, CameraContext*, LONG, ULONG)
{
    return STATUS_SUCCESS;
}

// The MT9D111 variable write is not in yet; the stored quality stands.
NTSTATUS ApplyMt9d111JpegQuality(CameraContext*, USHORT)
{
    return STATUS_SUCCESS;
}
