#pragma once
// Handles of Kernel Streaming objects and the synchronous device control on
// them. One table serves the whole process: a program and the property-page
// servers it loads hand the same handle back and forth, so the table lives
// in a shared library that all of them link. Each object answers its own
// device controls; a handle is a number, never a pointer, so a stale one is
// refused rather than followed.

#include <memory>

#include "platform/com/com.h"

// Device type 0x2F (Kernel Streaming), function 0, no buffering, any access.
inline constexpr ULONG IOCTL_KS_PROPERTY = 0x002F0003;

// One synchronous request on a handle. For IOCTL_KS_PROPERTY the input is
// the property (KSPROPERTY and the set's fields) and the output the value
// buffer; the output is written only when the request succeeds, and
// *bytesReturned tells what was written (or, with 0x800700EA, the size the
// value needs). E_HANDLE for a handle that names no open object.
HRESULT KsSynchronousDeviceControl(HANDLE handle, ULONG ioControl, PVOID inBuffer, ULONG inLength, PVOID outBuffer,
    ULONG outLength, ULONG* bytesReturned);

namespace zelcam::dshow {

// What a handle names.
class KsDeviceObject {
public:
    virtual ~KsDeviceObject() = default;
    // A property request whose buffers are present as far as their lengths
    // say; *bytesReturned is 0 on entry.
    virtual HRESULT propertyRequest(PVOID inBuffer, ULONG inLength, PVOID outBuffer, ULONG outLength,
        ULONG* bytesReturned)
        = 0;
};

// A new handle for the object; the table does not keep the object alive, so
// a request after the last owner let go fails with E_HANDLE.
HANDLE OpenKsHandle(const std::shared_ptr<KsDeviceObject>& object);
void CloseKsHandle(HANDLE handle);

} // namespace zelcam::dshow
