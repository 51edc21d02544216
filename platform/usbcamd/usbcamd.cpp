// The library's driver-facing calls and its process-wide state.
#include "platform/usbcamd/usbcamd.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "platform/kernel/irp.h"
#include "platform/kernel/log.h"
#include "platform/kernel/utf16.h"
#include "platform/usbcamd/library_state.h"
#include "platform/usbcamd/stream_class.h"

namespace zelcam::usbcamd {

namespace {

// Held for lookups and changes in the camera map, and by ensureDriverLoaded for its whole run, the
// driver's entry included. It is not recursive, so code reached from that entry must not call
// cameraForContext, registerContext or setDriverEntry, which would block on it.
std::mutex gStateMutex;
DriverRegistration gRegistration;
DriverEntryFunction gDriverEntry = nullptr;
bool gDriverLoaded = false;
DRIVER_OBJECT gDriverObject { "zelcam", {} };
DRIVER_OBJECT gBusDriver { "usb-bus", {} };
DRIVER_OBJECT gClassDriver { "stream-class", {} };
// Maps a driver's device context record to its camera. The driver hands the same pointer back in
// its calls, so the address alone finds the camera. The map does not own either pointer.
std::unordered_map<const void*, Camera*> gCameras;

// The interface points at functions that live as long as the process, so there is nothing to
// count.
void referenceInterface(PVOID) { }
void dereferenceInterface(PVOID) { }

// Refuses at once and does not call the completion function, so a caller must go by the returned
// status and not wait for a callback.
NTSTATUS waitOnDeviceEvent(PVOID, ULONG, PVOID, ULONG, PCOMMAND_COMPLETE_FUNCTION, PVOID, BOOLEAN)
{
    return STATUS_NOT_SUPPORTED;
}
NTSTATUS bulkReadWrite(PVOID, USHORT, PVOID, ULONG, PCOMMAND_COMPLETE_FUNCTION, PVOID)
{
    return STATUS_NOT_SUPPORTED;
}
// Accepts the request without touching the device.
NTSTATUS setIsoPipeState(PVOID, ULONG)
{
    return STATUS_SUCCESS;
}
NTSTATUS cancelBulkReadWrite(PVOID, ULONG)
{
    return STATUS_NOT_SUPPORTED;
}

} // namespace

// Reached through the interface table that classPnpDispatch fills in. The format goes to the open
// stream the request names; FALSE means that nothing was stored.
BOOLEAN setVideoFormatFromDriver(PVOID deviceContext, PHW_STREAM_REQUEST_BLOCK srb)
{
    Camera* camera = cameraForContext(deviceContext);
    if (!camera || !srb || !srb->StreamObject || !srb->CommandData.OpenFormat)
        return FALSE;
    ULONG number = srb->StreamObject->StreamNumber;
    // The stream number indexes openStreams_, so the range test must come before the lookup: 0 and
    // 1 pass, 2 is refused.
    if (number >= 2 || !camera->openStreams_[number])
        return FALSE;
    camera->openStreams_[number]->storeFormat(srb->CommandData.OpenFormat);
    return TRUE;
}

// The class device answers the query for the library's bus interface; any
// other request completes as its sender preset it.
NTSTATUS classPnpDispatch(DEVICE_OBJECT* deviceObject, IRP* irp)
{
    // The caller's record must be at least as large as the table, since all its fields below are
    // written, while the version must match exactly.
    IO_STACK_LOCATION* stack = &irp->Stack;
    if (stack->MinorFunction == IRP_MN_QUERY_INTERFACE && stack->Parameters.QueryInterface.InterfaceType
        && *stack->Parameters.QueryInterface.InterfaceType == GUID_USBCAMD_INTERFACE
        && stack->Parameters.QueryInterface.Size >= sizeof(USBCAMD_INTERFACE)
        && stack->Parameters.QueryInterface.Version == USBCAMD_VERSION_200 && stack->Parameters.QueryInterface.Interface) {
        auto* bus = reinterpret_cast<USBCAMD_INTERFACE*>(stack->Parameters.QueryInterface.Interface);
        bus->Interface.Size = sizeof(USBCAMD_INTERFACE);
        bus->Interface.Version = USBCAMD_VERSION_200;
        // The driver passes this context back as the first argument of the table's calls, where
        // cameraForContext looks it up.
        bus->Interface.Context = deviceObject->DeviceExtension;
        bus->Interface.InterfaceReference = referenceInterface;
        bus->Interface.InterfaceDereference = dereferenceInterface;
        bus->USBCAMD_WaitOnDeviceEvent = waitOnDeviceEvent;
        bus->USBCAMD_BulkReadWrite = bulkReadWrite;
        bus->USBCAMD_SetVideoFormat = setVideoFormatFromDriver;
        bus->USBCAMD_SetIsoPipeState = setIsoPipeState;
        bus->USBCAMD_CancelBulkReadWrite = cancelBulkReadWrite;
        irp->IoStatus.Status = STATUS_SUCCESS;
    }
    // Read before completion, because the request belongs to its sender again once
    // IoCompleteRequest has run.
    NTSTATUS status = irp->IoStatus.Status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

const DriverRegistration& registration()
{
    return gRegistration;
}

// Has to come before the first successful pass through ensureDriverLoaded; a later change has no
// effect, as the entry is not run again.
void setDriverEntry(DriverEntryFunction entry)
{
    std::lock_guard lock(gStateMutex);
    gDriverEntry = entry;
}

// Runs the driver's entry at most once and afterwards repeats the recorded outcome, so a failed
// entry is not retried. When no entry is set the loaded flag stays false, and a later call can
// still load the driver.
bool ensureDriverLoaded()
{
    std::lock_guard lock(gStateMutex);
    if (gDriverLoaded)
        return gRegistration.registered;
    if (!gDriverEntry) {
        ZELCAM_LOG(Class, Error, "no camera driver is set");
        return false;
    }
    gDriverLoaded = true;
    gClassDriver.MajorFunction[IRP_MJ_PNP] = classPnpDispatch;
    // The UNICODE_STRING points into this string instead of copying it, so the path is valid only
    // during the entry; a driver that needs it later must copy it.
    std::u16string path = u"\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Services\\zelcam";
    UNICODE_STRING registryPath;
    RtlInitUnicodeString(&registryPath, path.c_str());
    // The driver is expected to call USBCAMD_DriverEntry from here, which fills gRegistration.
    NTSTATUS status = gDriverEntry(&gDriverObject, &registryPath);
    if (!NT_SUCCESS(status)) {
        ZELCAM_LOG(Class, Error, "the driver's entry failed with %s", NtStatusName(status));
        // An entry can register and then fail in a later step, so the registration is withdrawn
        // here.
        gRegistration.registered = false;
    }
    return gRegistration.registered;
}

DRIVER_OBJECT* busDriverObject()
{
    return &gBusDriver;
}

DRIVER_OBJECT* classDriverObject()
{
    return &gClassDriver;
}

// A second registration of the same context replaces the first.
void registerContext(void* context, Camera* camera)
{
    std::lock_guard lock(gStateMutex);
    gCameras[context] = camera;
}

void unregisterContext(void* context)
{
    std::lock_guard lock(gStateMutex);
    gCameras.erase(context);
}

// Returns null for a context that was not registered or has been removed; the driver-facing calls
// below turn that into their own failure value.
Camera* cameraForContext(const void* context)
{
    std::lock_guard lock(gStateMutex);
    auto it = gCameras.find(context);
    return it == gCameras.end() ? nullptr : it->second;
}

} // namespace zelcam::usbcamd

using namespace zelcam::usbcamd;

NTSTATUS USBCAMD_DriverEntry(PVOID, PVOID, ULONG DeviceContextSize, ULONG FrameContextSize,
    PHW_RECEIVE_DEVICE_SRB ReceivePacket)
{
    // Checked before anything is stored, so a refused call leaves the registration as it was. A
    // frame context size of 0 is accepted.
    if (!ReceivePacket || DeviceContextSize == 0)
        return STATUS_INVALID_PARAMETER;
    // Called from the driver's entry, inside ensureDriverLoaded.
    gRegistration.registered = true;
    // Written without taking gStateMutex, which ensureDriverLoaded already holds on this thread;
    // locking it again would deadlock.
    gRegistration.deviceContextSize = DeviceContextSize;
    gRegistration.frameContextSize = FrameContextSize;
    gRegistration.receivePacket = ReceivePacket;
    return STATUS_SUCCESS;
}

// The request's device extension is the key to the camera. For an unknown one the result is null
// and *DeviceObject is left unwritten.
PVOID USBCAMD_AdapterReceivePacket(PHW_STREAM_REQUEST_BLOCK Srb, PUSBCAMD_DEVICE_DATA DeviceData,
    PDEVICE_OBJECT* DeviceObject, BOOLEAN NeedsCompletion)
{
    if (!Srb)
        return nullptr;
    Camera* camera = cameraForContext(Srb->HwDeviceExtension);
    if (!camera)
        return nullptr;
    if (DeviceObject)
        *DeviceObject = &camera->busDevice_;
    if (NeedsCompletion && DeviceData)
        camera->handleDevice(Srb, DeviceData);
    return Srb->HwDeviceExtension;
}

// Returns 0 when the table is refused, which includes any version other than USBCAMD_VERSION_200.
ULONG USBCAMD_InitializeNewInterface(PVOID DeviceContext, PVOID DeviceData, ULONG Version, ULONG)
{
    Camera* camera = cameraForContext(DeviceContext);
    if (!camera || !DeviceData || Version != USBCAMD_VERSION_200)
        return 0;
    // Only the pointer is kept, so the driver's table must stay in place for as long as the camera
    // uses it.
    camera->table2_ = static_cast<const USBCAMD_DEVICE_DATA2*>(DeviceData);
    return USBCAMD_VERSION_200;
}

NTSTATUS USBCAMD_ControlVendorCommand(PVOID DeviceContext, UCHAR Request, USHORT Value, USHORT Index, PVOID Buffer,
    PULONG BufferLength, BOOLEAN GetData, PCOMMAND_COMPLETE_FUNCTION CommandComplete, PVOID CommandContext)
{
    Camera* camera = cameraForContext(DeviceContext);
    if (!camera)
        return STATUS_INVALID_PARAMETER;
    uint32_t length = BufferLength ? *BufferLength : 0;
    // A null buffer is fine with length 0, as for a write whose data travels in Value. The
    // completion function is not called on these early returns.
    if (length && !Buffer)
        return STATUS_INVALID_PARAMETER;
    NTSTATUS status;
    {
        // One request at a time reaches the camera's transport, alternate setting changes
        // included. The lock ends before the completion function runs, so that function may send
        // the next vendor request.
        std::lock_guard bus(camera->busMutex_);
        status = camera->transport_->controlVendor(Request, Value, Index, Buffer, &length, GetData != 0);
    }
    if (status == STATUS_DEVICE_NOT_CONNECTED)
        camera->markDisconnected();
    // On failure the caller's length keeps the value it came in with.
    if (BufferLength && NT_SUCCESS(status))
        *BufferLength = length;
    // Runs on the caller's thread before this function returns, with the same status.
    if (CommandComplete)
        CommandComplete(DeviceContext, CommandContext, status);
    return status;
}

NTSTATUS USBCAMD_SelectAlternateInterface(PVOID DeviceContext, PUSBD_INTERFACE_INFORMATION RequestInterface)
{
    Camera* camera = cameraForContext(DeviceContext);
    if (!camera || !RequestInterface)
        return STATUS_INVALID_PARAMETER;
    std::vector<PipeInfo> pipes;
    NTSTATUS status;
    {
        std::lock_guard bus(camera->busMutex_);
        status = camera->transport_->selectAlternateSetting(RequestInterface->InterfaceNumber,
            RequestInterface->AlternateSetting, pipes);
    }
    if (!NT_SUCCESS(status))
        return status;
    // Only as many pipes as the caller's record holds.
    const ULONG room = RequestInterface->Length >= GET_USBD_INTERFACE_SIZE(0)
        ? (RequestInterface->Length - GET_USBD_INTERFACE_SIZE(0)) / sizeof(USBD_PIPE_INFORMATION)
        : 0;
    // The smallest of three limits wins: with NumberOfPipes 3, three pipes reported and a Length
    // that has room for two, two records are filled. A Length shorter than the bare header gives
    // room 0, which also keeps the unsigned subtraction from wrapping.
    const ULONG count = std::min<ULONG>({ RequestInterface->NumberOfPipes, room, static_cast<ULONG>(pipes.size()) });
    for (ULONG i = 0; i < count; ++i) {
        // The other fields of each pipe record keep what the caller put there.
        RequestInterface->Pipes[i].MaximumPacketSize = pipes[i].maximumPacketSize;
        RequestInterface->Pipes[i].EndpointAddress = pipes[i].endpointAddress;
        RequestInterface->Pipes[i].Interval = pipes[i].interval;
        RequestInterface->Pipes[i].PipeType = pipes[i].pipeType;
    }
    return STATUS_SUCCESS;
}

// Other notification types are ignored; the request itself is enough to mark completion, so the
// device extension goes unused.
void StreamClassDeviceNotification(STREAM_MINIDRIVER_DEVICE_NOTIFICATION_TYPE NotificationType, PVOID,
    PHW_STREAM_REQUEST_BLOCK Srb)
{
    if (NotificationType == DeviceRequestComplete)
        markCompleted(Srb);
}

void StreamClassStreamNotification(STREAM_MINIDRIVER_STREAM_NOTIFICATION_TYPE NotificationType, PHW_STREAM_OBJECT,
    PHW_STREAM_REQUEST_BLOCK Srb)
{
    if (NotificationType == StreamRequestComplete)
        markCompleted(Srb);
}
