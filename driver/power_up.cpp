#include "driver/power_up.h"

NTSTATUS InitSensorRegisters(CameraContext*)
{
    return STATUS_SUCCESS;
}
