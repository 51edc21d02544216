// The device property sets and the routing of property requests.
#include "driver/driver_parts.h"

const KSPROPERTY_SET* GetDevicePropertySets(ULONG* count)
{
    *count = 0;
    return nullptr;
}

void DispatchDeviceProperty(bool, CameraContext*, PHW_STREAM_REQUEST_BLOCK srb)
{
    srb->ActualBytesTransferred = 0;
    srb->Status = STATUS_NOT_SUPPORTED;
}
