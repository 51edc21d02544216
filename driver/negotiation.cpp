// Format negotiation: the data intersection, the format check at stream
// open and at format changes, and the stream control hook.
#include "driver/driver_parts.h"

#include "platform/ks/ksmedia.h"
#include "platform/usbcamd/usbcamd.h"

BOOLEAN MatchStreamFormat(CameraContext*, const KSDATAFORMAT* format, ULONG streamNumber)
{
    return format && streamNumber < 2 ? TRUE : FALSE;
}

NTSTATUS GetDataIntersection(CameraContext*, PHW_STREAM_REQUEST_BLOCK)
{
    return STATUS_NOT_IMPLEMENTED;
}

void StreamControlHook(PHW_STREAM_REQUEST_BLOCK, PVOID, BOOLEAN* completed)
{
    *completed = FALSE;
}
