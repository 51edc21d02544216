#include "driver/detection.h"

void DetectSensor(CameraContext* context)
{
    context->SensorModel = 0;
}

int GetOsClass()
{
    return 3;
}
