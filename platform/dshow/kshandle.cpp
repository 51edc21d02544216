/*
 * Keeps a process-wide table from handle numbers to weakly held objects and forwards property
 * requests to the object a number still names. The mutex guards the table and the counter but is
 * released before the request runs, so an object may open or close handles while it answers.
 */
#include "platform/dshow/kshandle.h"

#include <map>
#include <mutex>

namespace {

std::mutex gHandleMutex;
std::map<uintptr_t, std::weak_ptr<zelcam::dshow::KsDeviceObject>> gHandles;
uintptr_t gNextHandle = 0x100;

std::shared_ptr<zelcam::dshow::KsDeviceObject> objectOf(HANDLE handle)
{
    std::lock_guard lock(gHandleMutex);
    auto it = gHandles.find(reinterpret_cast<uintptr_t>(handle));
    // Locking the weak pointer gives the caller a strong reference, so the object outlives the
    // request even if its last owner lets go meanwhile.
    return it == gHandles.end() ? nullptr : it->second.lock();
}

} // namespace

HRESULT KsSynchronousDeviceControl(HANDLE handle, ULONG ioControl, PVOID inBuffer, ULONG inLength, PVOID outBuffer,
    ULONG outLength, ULONG* bytesReturned)
{
    ULONG ignored = 0;
    bytesReturned = bytesReturned ? bytesReturned : &ignored;
    *bytesReturned = 0;
    auto object = objectOf(handle);
    if (!object)
        return E_HANDLE;
    if (ioControl != IOCTL_KS_PROPERTY)
        return HRESULT_FROM_WIN32(ERROR_INVALID_FUNCTION);
    if ((inLength && !inBuffer) || (outLength && !outBuffer))
        return E_POINTER;
    return object->propertyRequest(inBuffer, inLength, outBuffer, outLength, bytesReturned);
}

namespace zelcam::dshow {

HANDLE OpenKsHandle(const std::shared_ptr<KsDeviceObject>& object)
{
    std::lock_guard lock(gHandleMutex);
    const uintptr_t value = gNextHandle;
    // Closing never rewinds the counter: handles run 0x100, 0x104, 0x108.
    gNextHandle += 4;
    gHandles.emplace(value, object);
    return reinterpret_cast<HANDLE>(value);
}

void CloseKsHandle(HANDLE handle)
{
    std::lock_guard lock(gHandleMutex);
    gHandles.erase(reinterpret_cast<uintptr_t>(handle));
}

} // namespace zelcam::dshow
