/*
 * Routes the stream class requests of a USB camera and supplies the callbacks through which the
 * USBCAMD library runs the device. A request is answered here and completed, passed to the
 * library, or prepared here and then passed on. The library calls back through two tables, and the
 * shared state is the CameraContext kept in its per-device memory. Device initialization must come
 * first, because it builds that context and registers the newer callbacks. Configuration then
 * stores the interface description and initialization the work buffers. A restore brings the
 * sensor back and picks the converter index that raw frame processing uses.
 */
#include "driver/zelcam.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "driver/bridge.h"
#include "driver/capture.h"
#include "driver/convert/select.h"
#include "driver/detection.h"
#include "driver/formats.h"
#include "driver/negotiation.h"
#include "driver/power_up.h"
#include "driver/properties.h"
#include "driver/sensor_bus.h"
#include "driver/settings.h"
#include "driver/timing.h"
#include "platform/kernel/delay.h"
#include "platform/kernel/irp.h"
#include "platform/kernel/pool.h"
#include "platform/usbcamd/usbcamd.h"

namespace {

// Every pool allocation and free in these functions uses this one tag; ExFreePoolWithTag needs the
// tag the block was allocated with.
constexpr ULONG kPoolTag = kContextSignature;
constexpr ULONG kFrameContextSize = 4;
constexpr USHORT kVideoPacketSize = 512;
constexpr ULONG kTransferSizeWindows10 = 4193280;
constexpr ULONG kTransferSizeOther = 7996800;

// A removed camera gets a second to go before the library tears it down.
// A camera that is gone already (its requests answer that it is not
// connected) needs none of it.
void waitForRemoval(CameraContext* context)
{
    // The loop makes at most 20 reads, 50 ms apart (1000 / 50). The value read is discarded, as
    // only the status matters. A failure other than "not connected" keeps the wait going.
    constexpr ULONG kSecond = 1000;
    constexpr ULONG kSlice = 50;
    for (ULONG waited = 0; waited < kSecond; waited += kSlice) {
        USHORT control = 0;
        if (BridgeRead(context, BRIDGE_READ_REGISTER, kBridgeControl, 1, control) == STATUS_DEVICE_NOT_CONNECTED)
            return;
        WaitMilliseconds(kSlice);
    }
}

NTSTATUS saveStateDoesNothing(PDEVICE_OBJECT, PVOID) { return STATUS_SUCCESS; }

NTSTATUS startCaptureV1(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext)
{
    return CamStartCapture(busDeviceObject, deviceContext);
}

NTSTATUS allocateBandwidthV1(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext, ULONG* rawFrameLength, PVOID format)
{
    return CamAllocateBandwidth(busDeviceObject, deviceContext, rawFrameLength, format);
}

// The entries are positional, so their order must follow the library's structure. This table goes
// along with each request handed over by handToLibrary, whereas gDeviceData2 is registered once,
// in OnInitializeDevice.
USBCAMD_DEVICE_DATA gDeviceData = {
    0,
    CamInitialize,
    CamUnInitialize,
    nullptr,
    CamNewVideoFrame,
    CamProcessRawVideoFrame,
    startCaptureV1,
    CamStopCapture,
    CamConfigure,
    CamSaveState,
    CamRestoreState,
    allocateBandwidthV1,
    saveStateDoesNothing,
};

// The Ex callbacks receive a stream number. Those for capture and bandwidth send stream 0 to the
// same routines the older table uses.
USBCAMD_DEVICE_DATA2 gDeviceData2 = {
    0,
    CamInitialize,
    CamUnInitialize,
    nullptr,
    CamNewVideoFrameEx,
    CamProcessRawVideoFrameEx,
    CamStartCaptureEx,
    CamStopCaptureEx,
    CamConfigureEx,
    CamSaveState,
    CamRestoreState,
    CamAllocateBandwidthEx,
    CamFreeBandwidthEx,
};

// The pipe configuration of the video interface.
constexpr USBCAMD_Pipe_Config_Descriptor kPipeConfig[2] = {
    { 0, USBCAMD_DONT_CARE_PIPE },
    { USBCAMD_VIDEO_STILL_STREAM, USBCAMD_MULTIPLEX_PIPE },
};

// The final FALSE makes the library return its device context without processing the request, so
// this can be called before deciding who completes it.
CameraContext* getContext(PHW_STREAM_REQUEST_BLOCK srb)
{
    return ContextOf(USBCAMD_AdapterReceivePacket(srb, nullptr, nullptr, FALSE));
}

// The final TRUE gives the request to the library, which then completes it. Calling
// completeRequest for the same request as well would complete it twice.
void handToLibrary(PHW_STREAM_REQUEST_BLOCK srb) { USBCAMD_AdapterReceivePacket(srb, &gDeviceData, nullptr, TRUE); }

// The stream class takes the request back here, so srb->Status must be final before the call and
// srb must not be touched after it.
void completeRequest(PHW_STREAM_REQUEST_BLOCK srb)
{
    StreamClassDeviceNotification(DeviceRequestComplete, srb->HwDeviceExtension, srb);
}

void doNothing(PHW_STREAM_REQUEST_BLOCK) { }

// Clearing the pointer makes a repeated call harmless, which matters because reconfiguration,
// failed initialization and uninitialization all come through here.
void freeInterfaceInfo(CameraContext* context)
{
    if (USBD_INTERFACE_INFORMATION* info = context->InterfaceInfo.load()) {
        ExFreePoolWithTag(info, kPoolTag);
        context->InterfaceInfo = nullptr;
    }
}

// Each buffer is tested on its own, since CamInitialize can end up with one allocation made and
// the other failed.
void freeWorkBuffers(CameraContext* context)
{
    if (uint8_t* work = context->WorkBuffer.load()) {
        ExFreePoolWithTag(work, kPoolTag);
        context->WorkBuffer = nullptr;
    }
    if (uint8_t* field = context->FieldBuffer.load()) {
        ExFreePoolWithTag(field, kPoolTag);
        context->FieldBuffer = nullptr;
    }
}

} // namespace

// The size of CameraContext tells the library how much memory to reserve per device.
// OnInitializeDevice later constructs the record in that memory.
NTSTATUS DriverEntry(DRIVER_OBJECT* driverObject, UNICODE_STRING* registryPath)
{
    return USBCAMD_DriverEntry(
        driverObject, registryPath, sizeof(CameraContext), kFrameContextSize, AdapterReceivePacket);
}

void AdapterReceivePacket(PHW_STREAM_REQUEST_BLOCK srb)
{
    switch (srb->Command) {
    case SRB_GET_STREAM_INFO: {
        CameraContext* context = getContext(srb);
        HW_STREAM_DESCRIPTOR* descriptor = srb->CommandData.StreamBuffer;
        // At most two descriptors are copied, whatever StreamCount says. CamConfigureEx sets it to
        // 1, so normally only StreamInfo[0] is reported.
        const ULONG count = std::min<ULONG>(context->StreamCount, 2);
        descriptor->StreamHeader.NumberOfStreams = count;
        descriptor->StreamHeader.SizeOfHwStreamInformation = sizeof(HW_STREAM_INFORMATION);
        for (ULONG i = 0; i < count; ++i)
            descriptor->StreamInfo[i] = context->StreamInfo[i];
        ULONG sets = 0;
        descriptor->StreamHeader.DevicePropertiesArray = GetDevicePropertySets(&sets);
        descriptor->StreamHeader.NumDevPropArrayEntries = sets;
        handToLibrary(srb);
        break;
    }
    case SRB_OPEN_STREAM: {
        srb->StreamObject->ReceiveDataPacket = doNothing;
        srb->StreamObject->ReceiveControlPacket = UsbcamdStreamControlHook(StreamControlHook);
        CameraContext* context = getContext(srb);
        // A format that does not match is refused here and the library never sees the request. On
        // a match, only the context is touched after the hand-over, because srb may already be
        // complete by then.
        if (MatchStreamFormat(context, srb->CommandData.OpenFormat, srb->StreamObject->StreamNumber)) {
            handToLibrary(srb);
            context->StreamOpen = 1;
        } else {
            srb->Status = STATUS_INVALID_PARAMETER;
            completeRequest(srb);
        }
        break;
    }
    case SRB_GET_DEVICE_PROPERTY:
    case SRB_SET_DEVICE_PROPERTY:
        // No status is assigned in this case, so the completion reports whatever srb->Status holds
        // after the dispatch.
        DispatchDeviceProperty(srb->Command == SRB_SET_DEVICE_PROPERTY, getContext(srb), srb);
        completeRequest(srb);
        break;
    case SRB_INITIALIZE_DEVICE:
        // This must precede the hand-over: it clears the context and registers gDeviceData2, which
        // the library needs for its own initialization.
        OnInitializeDevice(srb);
        handToLibrary(srb);
        break;
    case SRB_GET_DATA_INTERSECTION:
        srb->Status = GetDataIntersection(getContext(srb), srb);
        completeRequest(srb);
        break;
    case SRB_INITIALIZATION_COMPLETE:
        srb->Status = OnInitializationComplete(srb);
        completeRequest(srb);
        break;
    case SRB_SURPRISE_REMOVAL:
        // The wait delays the library's teardown, so the order of these two calls is the point of
        // this case.
        waitForRemoval(getContext(srb));
        handToLibrary(srb);
        break;
    default:
        handToLibrary(srb);
        break;
    }
}

// Placement new constructs the context in memory the library owns, so it must never be deleted
// here. Running this again would wipe all pointers and settings held in the record.
BOOLEAN OnInitializeDevice(PHW_STREAM_REQUEST_BLOCK srb)
{
    // The library hands over zero-filled memory; the record's fields start
    // as zeros either way.
    CameraContext* context = new (getContext(srb)) CameraContext {};
    const PORT_CONFIGURATION_INFORMATION* config = srb->CommandData.ConfigInfo;
    context->DeviceObject = config->ClassDeviceObject;
    // The real physical device object is preferred; the ordinary one serves when the port supplies
    // none.
    context->PhysicalDeviceObject
        = config->RealPhysicalDeviceObject ? config->RealPhysicalDeviceObject : config->PhysicalDeviceObject;
    USBCAMD_InitializeNewInterface(context, &gDeviceData2, USBCAMD_VERSION_200,
        USBCAMD_CamControlFlag_AssociatedFormat | USBCAMD_CamControlFlag_EnableDeviceEvents);
    return TRUE;
}

// Fetches the library's function table into the context. A failed query does not fail the request;
// only a failed allocation does.
NTSTATUS OnInitializationComplete(PHW_STREAM_REQUEST_BLOCK srb)
{
    CameraContext* context = getContext(srb);
    auto* buffer
        = static_cast<USBCAMD_INTERFACE*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(USBCAMD_INTERFACE), kPoolTag));
    if (!buffer)
        return STATUS_INSUFFICIENT_RESOURCES;
    // Zeroing lets the function pointer test below stand in for the query's status: if nobody
    // fills the table, USBCAMD_SetIsoPipeState stays null and Version is set to 0 to mark the
    // interface as absent.
    RtlZeroMemory(buffer, sizeof(*buffer));
    QueryUsbcamdInterface(context->DeviceObject, buffer);
    if (buffer->USBCAMD_SetIsoPipeState)
        std::memcpy(&context->UsbcamdInterface, buffer, sizeof(USBCAMD_INTERFACE));
    else
        context->UsbcamdInterface.Interface.Version = 0;
    ExFreePoolWithTag(buffer, kPoolTag);
    return STATUS_SUCCESS;
}

// Sends a query-interface request down the device stack and waits for the answer. It must run at
// PASSIVE_LEVEL. The I/O manager frees the IRP on completion, so it is not freed here.
NTSTATUS QueryUsbcamdInterface(PDEVICE_OBJECT deviceObject, USBCAMD_INTERFACE* buffer)
{
    KEVENT event;
    IO_STATUS_BLOCK ioStatus {};
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IRP* irp = IoBuildSynchronousFsdRequest(IRP_MJ_PNP, deviceObject, nullptr, 0, nullptr, &event, &ioStatus);
    if (!irp)
        return STATUS_INSUFFICIENT_RESOURCES;
    // Plug and Play requests must start out as not supported; a driver that does not know the
    // request leaves this status as it is.
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
    next->MinorFunction = IRP_MN_QUERY_INTERFACE;
    next->Parameters.QueryInterface.InterfaceType = &GUID_USBCAMD_INTERFACE;
    next->Parameters.QueryInterface.Size = sizeof(USBCAMD_INTERFACE);
    next->Parameters.QueryInterface.Version = USBCAMD_VERSION_200;
    next->Parameters.QueryInterface.Interface = &buffer->Interface;
    next->Parameters.QueryInterface.InterfaceSpecificData = nullptr;
    NTSTATUS status = IoCallDriver(deviceObject, irp);
    if (status == STATUS_PENDING) {
        // The event and ioStatus live on this stack frame, so returning before completion would
        // let the I/O manager write to dead memory. After a pending return, the final status is
        // found only in ioStatus.
        KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
        status = ioStatus.Status;
    }
    return status;
}

// Keeps a private pool copy of the interface description. The old copy is released first, so after
// a null or rejected interface the context holds none.
NTSTATUS CamConfigure(PDEVICE_OBJECT, PVOID deviceContext, USBD_INTERFACE_INFORMATION* interfaceInfo,
    USB_CONFIGURATION_DESCRIPTOR*, LONG* dataPipeIndex, LONG* syncPipeIndex)
{
    CameraContext* context = ContextOf(deviceContext);
    context->Signature = kContextSignature;
    // A new configuration replaces the old copy.
    freeInterfaceInfo(context);
    if (!interfaceInfo)
        return STATUS_SUCCESS;
    // The video travels on pipe 1; an interface without it cannot stream.
    if (interfaceInfo->NumberOfPipes < 2 || interfaceInfo->Length < GET_USBD_INTERFACE_SIZE(2))
        return STATUS_INVALID_PARAMETER;
    auto* copy = static_cast<USBD_INTERFACE_INFORMATION*>(
        ExAllocatePoolWithTag(NonPagedPool, interfaceInfo->Length, kPoolTag));
    if (dataPipeIndex)
        *dataPipeIndex = 1;
    if (syncPipeIndex)
        *syncPipeIndex = 0;
    if (!copy)
        return STATUS_INSUFFICIENT_RESOURCES;
    // The caller's structure is edited before the copy is taken, so the library and the context
    // hold the same settings. The length check above guarantees that Pipes[1] lies inside the
    // structure.
    interfaceInfo->AlternateSetting = 0;
    interfaceInfo->Pipes[1].MaximumPacketSize = kVideoPacketSize;
    interfaceInfo->Pipes[1].MaximumTransferSize = GetOsClass() == 3 ? kTransferSizeWindows10 : kTransferSizeOther;
    std::memcpy(copy, interfaceInfo, interfaceInfo->Length);
    context->InterfaceInfo = copy;
    return STATUS_SUCCESS;
}

NTSTATUS CamConfigureEx(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext, USBD_INTERFACE_INFORMATION* interfaceInfo,
    USB_CONFIGURATION_DESCRIPTOR* configurationDescriptor, ULONG pipeConfigListSize,
    USBCAMD_Pipe_Config_Descriptor* pipeConfig, USB_DEVICE_DESCRIPTOR*)
{
    // These indexes are discarded, because this version of the callback reports pipe roles through
    // pipeConfig instead.
    LONG dataPipe = 0;
    LONG syncPipe = 0;
    NTSTATUS status
        = CamConfigure(busDeviceObject, deviceContext, interfaceInfo, configurationDescriptor, &dataPipe, &syncPipe);
    if (interfaceInfo) {
        ContextOf(deviceContext)->StreamCount = 1;
        // Entries beyond the two known pipes are marked as unused: with a list of three, entries 0
        // and 1 come from kPipeConfig and entry 2 gets the don't-care role. A null list is
        // skipped.
        for (ULONG i = 0; pipeConfig && i < pipeConfigListSize; ++i)
            pipeConfig[i] = i < 2 ? kPipeConfig[i] : USBCAMD_Pipe_Config_Descriptor { 0, USBCAMD_DONT_CARE_PIPE };
    }
    return status;
}

NTSTATUS CamInitialize(PDEVICE_OBJECT, PVOID deviceContext)
{
    CameraContext* context = ContextOf(deviceContext);
    // Buffers from an earlier initialization are released first; otherwise the new pointers would
    // overwrite them and leak the memory.
    freeWorkBuffers(context);
    context->RateFallback = 0;
    context->StreamInfo[0] = kCapturePinTemplate;
    context->StreamInfo[1] = kStillPinTemplate;
    context->StreamOpen = 0;
    context->GammaPointsDirty = 1;
    DetectSensor(context);
    NTSTATUS status = InitSensorRegisters(context);
    auto* work = static_cast<uint8_t*>(ExAllocatePoolWithTag(NonPagedPool, kWorkBufferBytes, kPoolTag));
    auto* field = static_cast<uint8_t*>(ExAllocatePoolWithTag(NonPagedPool, kFieldBufferBytes, kPoolTag));
    // Both pointers are stored before either is checked, so freeWorkBuffers can clean up a
    // half-successful allocation. A sensor error takes precedence over a memory error.
    context->WorkBuffer = work;
    context->FieldBuffer = field;
    if (NT_SUCCESS(status) && (!work || !field))
        status = STATUS_INSUFFICIENT_RESOURCES; // the converters cannot run without them
    if (!NT_SUCCESS(status)) {
        freeWorkBuffers(context);
        // Failure also drops the copy made by CamConfigure, so a new configuration is needed
        // before InterfaceInfo is set again.
        freeInterfaceInfo(context);
    }
    return status;
}

NTSTATUS CamUnInitialize(PDEVICE_OBJECT, PVOID deviceContext)
{
    CameraContext* context = ContextOf(deviceContext);
    freeWorkBuffers(context);
    freeInterfaceInfo(context);
    return STATUS_SUCCESS;
}

NTSTATUS CamSaveState(PDEVICE_OBJECT, PVOID) { return STATUS_SUCCESS; }

// Repeats the sensor setup but leaves the work buffers alone. Only the status of
// LoadDefaultsAndRestore is returned; the result of InitSensorRegisters is not.
NTSTATUS CamRestoreState(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext)
{
    CameraContext* context = ContextOf(deviceContext);
    DetectSensor(context);
    InitSensorRegisters(context);
    // The width is zero until a format has been negotiated, since OnInitializeDevice clears the
    // record; there is then no timing to put back.
    if (context->NegotiatedWidth != 0)
        ConfigureSensorTiming(
            context, context->NegotiatedWidth, context->NegotiatedHeight, context->NegotiatedBitCount);
    NTSTATUS status = LoadDefaultsAndRestore(busDeviceObject, context);
    // The converter is chosen after the settings are restored, and even when that restore failed.
    context->ConverterIndex = SelectConverter(context);
    return status;
}

// Only stream 0 starts the hardware; other streams report success without touching it.
// CamStopCaptureEx mirrors this.
NTSTATUS CamStartCaptureEx(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext, ULONG streamNumber)
{
    return streamNumber == 0 ? CamStartCapture(busDeviceObject, deviceContext) : STATUS_SUCCESS;
}

NTSTATUS CamStopCaptureEx(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext, ULONG streamNumber)
{
    return streamNumber == 0 ? CamStopCapture(busDeviceObject, deviceContext) : STATUS_SUCCESS;
}

NTSTATUS CamAllocateBandwidthEx(
    PDEVICE_OBJECT busDeviceObject, PVOID deviceContext, ULONG* rawFrameLength, PVOID format, ULONG streamNumber)
{
    if (streamNumber == 0)
        return CamAllocateBandwidth(busDeviceObject, deviceContext, rawFrameLength, format);
    // Other streams take their raw length from the current frame size: 640 by 480 gives 307200.
    CameraContext* context = ContextOf(deviceContext);
    *rawFrameLength = context->FrameWidth * context->FrameHeight;
    return STATUS_SUCCESS;
}

NTSTATUS CamFreeBandwidthEx(PDEVICE_OBJECT, PVOID, ULONG) { return STATUS_SUCCESS; }

void CamNewVideoFrame(PVOID, PVOID) { }

NTSTATUS CamProcessRawVideoFrameEx(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext, PVOID frameContext,
    PVOID frameBuffer, ULONG frameLength, PVOID rawFrameBuffer, ULONG rawFrameLength, ULONG numberOfPackets,
    ULONG* bytesReturned, ULONG actualBytesTransferred, ULONG streamNumber)
{
    // An empty raw or output buffer is cancelled before any converter is looked up.
    if (rawFrameLength == 0 || frameLength == 0)
        return STATUS_CANCELLED;
    const USHORT index = ContextOf(deviceContext)->ConverterIndex;
    // The index is unsigned, so this one comparison keeps the table lookup in bounds.
    if (index >= kConverterCount)
        return STATUS_CANCELLED;
    return ConverterTable[index](busDeviceObject, deviceContext, frameContext, frameBuffer, frameLength, rawFrameBuffer,
        rawFrameLength, numberOfPackets, bytesReturned, actualBytesTransferred, streamNumber);
}

NTSTATUS CamProcessRawVideoFrame(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext, PVOID frameContext,
    PVOID frameBuffer, ULONG frameLength, PVOID rawFrameBuffer, ULONG rawFrameLength, ULONG numberOfPackets,
    ULONG* bytesReturned)
{
    const USHORT index = ContextOf(deviceContext)->ConverterIndex;
    if (index >= kConverterCount)
        return STATUS_CANCELLED;
    // This older callback has no transferred byte count or stream number, so the converter gets 0
    // for both.
    return ConverterTable[index](busDeviceObject, deviceContext, frameContext, frameBuffer, frameLength, rawFrameBuffer,
        rawFrameLength, numberOfPackets, bytesReturned, 0, 0);
}
