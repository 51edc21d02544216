#pragma once
// Format negotiation: the data intersection, the format check at stream
// open and at format changes, and the stream control hook.

#include "driver/camera_context.h"
#include "platform/ks/strmini.h"

BOOLEAN SameDataRange(const KSDATARANGE* a, const KSDATARANGE* b);
BOOLEAN MatchStreamFormat(CameraContext* context, const KSDATAFORMAT* format, ULONG streamNumber);
NTSTATUS GetDataIntersection(CameraContext* context, PHW_STREAM_REQUEST_BLOCK srb);
void StreamControlHook(PHW_STREAM_REQUEST_BLOCK srb, PVOID deviceContext, BOOLEAN* completed);
