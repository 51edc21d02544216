// Sensor timing and windowing for a format.
#include "driver/driver_parts.h"

NTSTATUS ConfigureSensorTiming(CameraContext* context, LONG width, LONG height, USHORT bitCount)
{
    context->BitCount = bitCount;
    context->BytesPerPixel = static_cast<uint16_t>(bitCount / 8);
    context->BayerOffset = 0;
    context->FrameWidth = static_cast<uint32_t>(width < 0 ? -width : width);
    context->FrameHeight = static_cast<uint32_t>(height < 0 ? -height : height);
    return STATUS_SUCCESS;
}
