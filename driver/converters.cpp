// Converter selection and the table of frame converters.
#include "driver/driver_parts.h"

namespace {

// Reports zero bytes with STATUS_CANCELLED, as converter::Drop does, but writes bytesReturned
// unchecked, so it must not be null.
NTSTATUS ConvertNone(PDEVICE_OBJECT, PVOID, PVOID, PVOID, ULONG, PVOID, ULONG, ULONG, ULONG* bytesReturned, ULONG,
    ULONG)
{
    *bytesReturned = 0;
    return STATUS_CANCELLED;
}

} // namespace

// A slot missing from this list would be null rather than ConvertNone.
const FrameConverter ConverterTable[kConverterCount] = {
    ConvertNone, ConvertNone, ConvertNone, ConvertNone, ConvertNone, ConvertNone, ConvertNone, ConvertNone,
    ConvertNone, ConvertNone, ConvertNone, ConvertNone, ConvertNone, ConvertNone, ConvertNone, ConvertNone,
    ConvertNone, ConvertNone, ConvertNone, ConvertNone, ConvertNone, ConvertNone, ConvertNone,
};

USHORT SelectConverter(CameraContext*)
{
    // Index 0 whatever the camera; the context is never read.
    return 0;
}
