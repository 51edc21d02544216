/*
 * Plays a small camera driver to the class library and records how it is called. DriverEntry
 * registers receivePacket, which answers some device requests itself and forwards the rest with a
 * callback table, through which the library reaches the cam functions. SRB_INITIALIZE_DEVICE has
 * to come first, since it registers the newer table and keeps the device object that
 * SRB_INITIALIZATION_COMPLETE queries for the bus interface. State of one camera lives in Context,
 * while the trace, the property counter and the overlap flag are shared by the whole process.
 */
#include "platform/usbcamd/tests/test_driver.h"

#include <cstring>
#include <thread>

#include "platform/kernel/delay.h"
#include "platform/kernel/irp.h"
#include "platform/ks/ksmedia.h"
#include "platform/usbcamd/usbcamd.h"

namespace testdriver {

namespace {

// Guards gTrace, which callbacks on library threads append to while a test copies or clears it.
std::mutex gTraceMutex;
std::vector<std::string> gTrace;
std::atomic<int> gPropertyRequests { 0 };
// Number of receivePacket calls in progress. Finding it above zero on entry means two requests
// overlap, and gOverlap then stays set for good.
std::atomic<int> gInside { 0 };
std::atomic<bool> gOverlap { false };

void note(std::string what)
{
    std::lock_guard lock(gTraceMutex);
    gTrace.push_back(std::move(what));
}

// {5A0D9F4E-7C31-4B6A-9E52-3D8F1A2B4C6D}: a property set of the test driver.
constexpr GUID kTestSet = { 0x5A0D9F4E, 0x7C31, 0x4B6A, { 0x9E, 0x52, 0x3D, 0x8F, 0x1A, 0x2B, 0x4C, 0x6D } };
constexpr ULONG kEchoId = 0;     // GET and SET, 40-byte record
constexpr ULONG kReadOnlyId = 1; // GET only

// The TRUE and FALSE columns declare GET and SET, and the two 40s are the least property and data
// sizes. The library can check against these, so a SET on kReadOnlyId or a 39-byte buffer never
// gets to receivePacket.
const KSPROPERTY_ITEM kTestItems[] = {
    { kEchoId, TRUE, 40, 40, TRUE, nullptr, 0, nullptr, nullptr, 4 },
    { kReadOnlyId, TRUE, 40, 40, FALSE, nullptr, 0, nullptr, nullptr, 4 },
};
// The 2 must equal the number of entries in kTestItems.
const KSPROPERTY_SET kDeviceSets[] = { { &kTestSet, 2, kTestItems, 0, nullptr } };

// Intervals count 100 ns units: 333333 is about 30 frames a second and 10000000 is one second.
// FormatSize covers the whole range structure, which is why the intersection answer has to replace
// it.
KS_DATARANGE_VIDEO makeRange()
{
    KS_DATARANGE_VIDEO r {};
    r.DataRange.FormatSize = sizeof(KS_DATARANGE_VIDEO);
    r.DataRange.SampleSize = kFrameBytes;
    r.DataRange.MajorFormat = KSDATAFORMAT_TYPE_VIDEO;
    r.DataRange.SubFormat = MEDIASUBTYPE_RGB24;
    r.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_VIDEOINFO;
    r.bFixedSizeSamples = TRUE;
    r.StreamDescriptionFlags = KS_VIDEOSTREAM_CAPTURE;
    r.ConfigCaps.guid = KSDATAFORMAT_SPECIFIER_VIDEOINFO;
    r.ConfigCaps.MinFrameInterval = 333333;
    r.ConfigCaps.MaxFrameInterval = 10000000;
    r.VideoInfoHeader.AvgTimePerFrame = 333333;
    r.VideoInfoHeader.bmiHeader.biSize = 40;
    r.VideoInfoHeader.bmiHeader.biWidth = kWidth;
    r.VideoInfoHeader.bmiHeader.biHeight = kHeight;
    r.VideoInfoHeader.bmiHeader.biPlanes = 1;
    r.VideoInfoHeader.bmiHeader.biBitCount = 24;
    r.VideoInfoHeader.bmiHeader.biSizeImage = kFrameBytes;
    return r;
}

const KS_DATARANGE_VIDEO kRange = makeRange();
// The library is given pointers to this table and to kRange, so both need static storage. The cast
// only satisfies the element type; nothing here writes through it.
KSDATAFORMAT* const kFormats[] = { const_cast<KSDATAFORMAT*>(&kRange.DataRange) };

// Without a table and with FALSE the call does not process the request; it just gives back the
// device context.
Context* contextOf(PHW_STREAM_REQUEST_BLOCK srb)
{
    return static_cast<Context*>(USBCAMD_AdapterReceivePacket(srb, nullptr, nullptr, FALSE));
}

// Returns a request that the driver answered itself. Status and byte count must be set before, and
// a request forwarded to USBCAMD_AdapterReceivePacket must not come here as well.
void complete(PHW_STREAM_REQUEST_BLOCK srb)
{
    StreamClassDeviceNotification(DeviceRequestComplete, srb->HwDeviceExtension, srb);
}

// --- callbacks -------------------------------------------------------------

NTSTATUS bridgeWrite(Context* context, USHORT reg, USHORT value)
{
    // The value goes before the register, the reverse of this function's own parameters. There is
    // no data stage and no completion routine, so the returned status is the whole result.
    return USBCAMD_ControlVendorCommand(context, 10, value, reg, nullptr, nullptr, FALSE, nullptr, nullptr);
}

NTSTATUS camInitialize(PDEVICE_OBJECT, PVOID deviceContext)
{
    note("CamInitialize");
    return bridgeWrite(static_cast<Context*>(deviceContext), 15, 21);
}

NTSTATUS camUnInitialize(PDEVICE_OBJECT, PVOID)
{
    note("CamUnInitialize");
    return STATUS_SUCCESS;
}

NTSTATUS camSaveState(PDEVICE_OBJECT, PVOID)
{
    note("CamSaveState");
    return STATUS_SUCCESS;
}

NTSTATUS camRestoreState(PDEVICE_OBJECT, PVOID)
{
    note("CamRestoreState");
    return STATUS_SUCCESS;
}

// Setting 0 is chosen for the idle camera; streaming moves to setting 3 later, in
// camAllocateBandwidthEx. Pipe 1 is marked for both video and still pictures and the others are
// left out of use. With fewer than two pipes the loop simply marks none.
NTSTATUS camConfigureEx(PDEVICE_OBJECT, PVOID deviceContext, USBD_INTERFACE_INFORMATION* iface,
    USB_CONFIGURATION_DESCRIPTOR*, ULONG pipeCount, USBCAMD_Pipe_Config_Descriptor* pipes, USB_DEVICE_DESCRIPTOR*)
{
    note("CamConfigureEx");
    auto* context = static_cast<Context*>(deviceContext);
    std::memcpy(context->signature, "ZELC", 4);
    iface->AlternateSetting = 0;
    for (ULONG i = 0; i < pipeCount; ++i) {
        pipes[i].StreamAssociation = i == 1 ? USBCAMD_VIDEO_STILL_STREAM : 0;
        pipes[i].PipeConfigFlags = i == 1 ? USBCAMD_MULTIPLEX_PIPE : USBCAMD_DONT_CARE_PIPE;
    }
    return STATUS_SUCCESS;
}

std::vector<uint8_t> gInterfaceCopy;

NTSTATUS camAllocateBandwidthEx(PDEVICE_OBJECT, PVOID deviceContext, ULONG* rawFrameLength, PVOID, ULONG stream)
{
    note("CamAllocateBandwidthEx");
    auto* context = static_cast<Context*>(deviceContext);
    *rawFrameLength = kRawBytes;
    // Zero means no override, so the stored number is the length plus one: 1 reports 0 bytes and
    // 101 would report 100.
    if (uint32_t override = context->rawLengthOverride.load())
        *rawFrameLength = override - 1;
    USBD_INTERFACE_INFORMATION iface {};
    // The structure ends in a pipe array, so its length has to be worked out for the one pipe
    // requested.
    iface.Length = GET_USBD_INTERFACE_SIZE(1);
    iface.AlternateSetting = 3;
    iface.NumberOfPipes = 1;
    NTSTATUS status = USBCAMD_SelectAlternateInterface(context, &iface);
    // After a failed selection the context shows 0, so it never claims a streaming setting that
    // was not reached.
    context->alternateSetting = NT_SUCCESS(status) ? iface.AlternateSetting : 0;
    return status;
}

NTSTATUS camFreeBandwidthEx(PDEVICE_OBJECT, PVOID, ULONG)
{
    note("CamFreeBandwidthEx");
    return STATUS_SUCCESS;
}

// Changes register 15 from the 21 of camInitialize to 31; camStopCaptureEx writes 21 back.
NTSTATUS camStartCaptureEx(PDEVICE_OBJECT, PVOID deviceContext, ULONG)
{
    note("CamStartCaptureEx");
    return bridgeWrite(static_cast<Context*>(deviceContext), 15, 31);
}

NTSTATUS camStopCaptureEx(PDEVICE_OBJECT, PVOID deviceContext, ULONG)
{
    note("CamStopCaptureEx");
    // The result is not looked at, so stopping reports success even when the camera is gone and
    // the write fails.
    bridgeWrite(static_cast<Context*>(deviceContext), 15, 21);
    return STATUS_SUCCESS;
}

void camNewVideoFrameEx(PVOID, PVOID, ULONG, ULONG*)
{
}

NTSTATUS camProcessRawVideoFrameEx(PDEVICE_OBJECT, PVOID deviceContext, PVOID, PVOID frameBuffer, ULONG frameLength,
    PVOID rawFrameBuffer, ULONG rawFrameLength, ULONG, ULONG* bytesReturned, ULONG, ULONG)
{
    auto* context = static_cast<Context*>(deviceContext);
    // fetch_add gives the old value, so adding one numbers conversions from 1. With dropEvery at 3
    // the conversions 3, 6 and 9 are dropped; the zero test in front also keeps the modulo from
    // dividing by zero.
    uint32_t n = context->framesConverted.fetch_add(1) + 1;
    if (uint32_t every = context->dropEvery.load(); every && n % every == 0)
        return STATUS_CANCELLED;
    // Each raw byte becomes one grey pixel.
    auto* out = static_cast<uint8_t*>(frameBuffer);
    const auto* raw = static_cast<const uint8_t*>(rawFrameBuffer);
    // Bounded by both buffers, as one raw byte fills three output bytes. A raw frame of 10 bytes
    // writes 30 bytes and leaves the rest of the picture untouched, yet the returned size is still
    // the full frame.
    ULONG pixels = std::min(rawFrameLength, frameLength / 3);
    for (ULONG i = 0; i < pixels; ++i)
        out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = raw[i];
    *bytesReturned = frameLength;
    return STATUS_SUCCESS;
}

// Stands in both the start and the stop slot of kTable1. It leaves no trace entry, so a test that
// expects the Ex callbacks sees a missing entry if the older table were used instead.
NTSTATUS camStartCapture(PDEVICE_OBJECT, PVOID)
{
    return STATUS_SUCCESS;
}
NTSTATUS camConfigure(PDEVICE_OBJECT, PVOID, USBD_INTERFACE_INFORMATION*, USB_CONFIGURATION_DESCRIPTOR*, LONG*, LONG*)
{
    return STATUS_SUCCESS;
}
NTSTATUS camAllocateBandwidth(PDEVICE_OBJECT, PVOID, ULONG*, PVOID)
{
    return STATUS_SUCCESS;
}
void camNewVideoFrame(PVOID, PVOID)
{
}
NTSTATUS camProcessRawVideoFrame(PDEVICE_OBJECT, PVOID, PVOID, PVOID, ULONG, PVOID, ULONG, ULONG, ULONG*)
{
    return STATUS_SUCCESS;
}

USBCAMD_DEVICE_DATA kTable1 = { 0, camInitialize, camUnInitialize, nullptr, camNewVideoFrame, camProcessRawVideoFrame,
    camStartCapture, camStartCapture, camConfigure, camSaveState, camRestoreState, camAllocateBandwidth,
    camSaveState };
const USBCAMD_DEVICE_DATA2 kTable2 = { 0, camInitialize, camUnInitialize, nullptr, camNewVideoFrameEx,
    camProcessRawVideoFrameEx, camStartCaptureEx, camStopCaptureEx, camConfigureEx, camSaveState, camRestoreState,
    camAllocateBandwidthEx, camFreeBandwidthEx };

// --- stream control hook ---------------------------------------------------

void streamControlHook(PHW_STREAM_REQUEST_BLOCK srb, PVOID deviceContext, BOOLEAN* completed)
{
    auto* context = static_cast<Context*>(deviceContext);
    *completed = TRUE;
    srb->Status = STATUS_SUCCESS;
    switch (srb->Command) {
    case SRB_PROPOSE_DATA_FORMAT:
        note("hook SRB_PROPOSE_DATA_FORMAT");
        if (srb->CommandData.OpenFormat->SampleSize < kFrameBytes)
            srb->Status = STATUS_NO_MATCH;
        break;
    case SRB_SET_DATA_FORMAT:
        note("hook SRB_SET_DATA_FORMAT");
        // setVideoFormat is filled in together with the version, so a zero version means there is
        // no function to call.
        if (context->usbcamdInterfaceVersion)
            reinterpret_cast<PFNUSBCAMD_SetVideoFormat>(context->setVideoFormat)(context, srb);
        break;
    case SRB_GET_DATA_FORMAT:
        srb->Status = STATUS_NOT_IMPLEMENTED;
        break;
    default:
        *completed = FALSE;
        // Returns before the notification below, because the library will complete this request
        // and it must not be completed twice.
        return;
    }
    StreamClassStreamNotification(StreamRequestComplete, srb->StreamObject, srb);
}

void doNothing(PHW_STREAM_REQUEST_BLOCK)
{
}

// --- device requests -------------------------------------------------------

NTSTATUS queryBusInterface(PDEVICE_OBJECT device, USBCAMD_INTERFACE* bus)
{
    // The event and the status block are on this stack and the request refers to them, so the
    // function may not return while the request is pending.
    KEVENT event;
    IO_STATUS_BLOCK ioStatus {};
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IRP* irp = IoBuildSynchronousFsdRequest(IRP_MJ_PNP, device, nullptr, 0, nullptr, &event, &ioStatus);
    if (!irp)
        return STATUS_INSUFFICIENT_RESOURCES;
    // A query nobody handles comes back with this status unchanged, which is how a bus without the
    // interface shows up as a failure.
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
    next->MinorFunction = IRP_MN_QUERY_INTERFACE;
    next->Parameters.QueryInterface.InterfaceType = &GUID_USBCAMD_INTERFACE;
    next->Parameters.QueryInterface.Size = sizeof(USBCAMD_INTERFACE);
    next->Parameters.QueryInterface.Version = USBCAMD_VERSION_200;
    next->Parameters.QueryInterface.Interface = &bus->Interface;
    next->Parameters.QueryInterface.InterfaceSpecificData = nullptr;
    NTSTATUS status = IoCallDriver(device, irp);
    // After a pending return the final status is in ioStatus. The request itself must not be
    // touched after the call, since the system frees it on completion.
    if (status == STATUS_PENDING) {
        KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
        status = ioStatus.Status;
    }
    return status;
}

PDEVICE_OBJECT gClassDevice = nullptr;

void receivePacket(PHW_STREAM_REQUEST_BLOCK srb)
{
    if (gInside.fetch_add(1) != 0)
        gOverlap.store(true);
    // Long enough for a second request to arrive if nothing serialises them.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    Context* context = contextOf(srb);
    switch (srb->Command) {
    case SRB_INITIALIZE_DEVICE:
        note("SRB_INITIALIZE_DEVICE");
        gClassDevice = srb->CommandData.ConfigInfo->ClassDeviceObject;
        // The newer table is registered before the request is forwarded, so the library already
        // knows the Ex callbacks when it configures the camera.
        USBCAMD_InitializeNewInterface(context, const_cast<USBCAMD_DEVICE_DATA2*>(&kTable2), USBCAMD_VERSION_200,
            USBCAMD_CamControlFlag_AssociatedFormat | USBCAMD_CamControlFlag_EnableDeviceEvents);
        USBCAMD_AdapterReceivePacket(srb, &kTable1, nullptr, TRUE);
        break;
    case SRB_INITIALIZATION_COMPLETE: {
        note("SRB_INITIALIZATION_COMPLETE");
        USBCAMD_INTERFACE bus {};
        NTSTATUS status = queryBusInterface(gClassDevice, &bus);
        // If the query fails, the version is not set here and the request still succeeds; the hook
        // then accepts format changes without passing them on.
        if (NT_SUCCESS(status) && bus.USBCAMD_SetIsoPipeState) {
            context->usbcamdInterfaceVersion = bus.Interface.Version;
            context->setVideoFormat = reinterpret_cast<void*>(bus.USBCAMD_SetVideoFormat);
        }
        srb->Status = STATUS_SUCCESS;
        complete(srb);
        break;
    }
    case SRB_GET_STREAM_INFO: {
        note("SRB_GET_STREAM_INFO");
        HW_STREAM_DESCRIPTOR* descriptor = srb->CommandData.StreamBuffer;
        descriptor->StreamHeader.NumberOfStreams = 1;
        descriptor->StreamHeader.SizeOfHwStreamInformation = sizeof(HW_STREAM_INFORMATION);
        descriptor->StreamHeader.DevicePropertiesArray = kDeviceSets;
        descriptor->StreamHeader.NumDevPropArrayEntries = 1;
        HW_STREAM_INFORMATION& info = descriptor->StreamInfo[0];
        info.NumberOfPossibleInstances = 1;
        info.DataFlow = KSPIN_DATAFLOW_OUT;
        info.DataAccessible = TRUE;
        info.NumberOfFormatArrayEntries = 1;
        info.StreamFormatsArray = kFormats;
        info.Category = &PINNAME_VIDEO_CAPTURE;
        info.Name = &PINNAME_VIDEO_CAPTURE;
        // The stream description has to be complete by now, as the library takes over the request
        // from here and completes it.
        USBCAMD_AdapterReceivePacket(srb, &kTable1, nullptr, TRUE);
        break;
    }
    case SRB_GET_DATA_INTERSECTION: {
        note("SRB_GET_DATA_INTERSECTION");
        STREAM_DATA_INTERSECT_INFO* info = srb->CommandData.IntersectInfo;
        const ULONG size = sizeof(KS_DATAFORMAT_VIDEOINFOHEADER);
        // An empty buffer is a size query, a short one is refused, and only a buffer of at least
        // the full size is written.
        if (info->SizeOfDataFormatBuffer == 0) {
            srb->ActualBytesTransferred = size;
            srb->Status = STATUS_BUFFER_OVERFLOW;
        } else if (info->SizeOfDataFormatBuffer < size) {
            srb->Status = STATUS_BUFFER_TOO_SMALL;
        } else {
            KS_DATAFORMAT_VIDEOINFOHEADER format {};
            format.DataFormat = kRange.DataRange;
            // The copied header still has the size of the larger range structure, so it is
            // replaced by the size of what is returned.
            format.DataFormat.FormatSize = size;
            format.VideoInfoHeader = kRange.VideoInfoHeader;
            std::memcpy(info->DataFormatBuffer, &format, size);
            srb->ActualBytesTransferred = size;
            srb->Status = STATUS_SUCCESS;
        }
        complete(srb);
        break;
    }
    case SRB_OPEN_STREAM:
        note("SRB_OPEN_STREAM");
        // Both handlers are set before the request is forwarded. Wrapping the hook lets the
        // library's own control handling run for whatever the hook leaves alone.
        srb->StreamObject->ReceiveDataPacket = doNothing;
        srb->StreamObject->ReceiveControlPacket = UsbcamdStreamControlHook(streamControlHook);
        USBCAMD_AdapterReceivePacket(srb, &kTable1, nullptr, TRUE);
        break;
    case SRB_GET_DEVICE_PROPERTY:
    case SRB_SET_DEVICE_PROPERTY: {
        gPropertyRequests.fetch_add(1);
        STREAM_PROPERTY_DESCRIPTOR* property = srb->CommandData.PropertyInfo;
        // Echo: a GET answers the request's Id in the first value word and
        // doubles the second; a SET only succeeds.
        if (srb->Command == SRB_GET_DEVICE_PROPERTY) {
            // The values start behind the 24-byte KSPROPERTY header, so the buffer must hold the
            // full 40 bytes; the sizes in kTestItems are what demands that.
            auto* words = reinterpret_cast<int32_t*>(static_cast<uint8_t*>(property->PropertyInfo) + 24);
            words[0] = static_cast<int32_t>(property->Property->Id);
            words[1] = words[1] * 2;
        }
        srb->ActualBytesTransferred = 40;
        srb->Status = STATUS_SUCCESS;
        complete(srb);
        break;
    }
    case SRB_SURPRISE_REMOVAL: {
        note("SRB_SURPRISE_REMOVAL");
        LARGE_INTEGER oneSecond;
        // Negative means relative to now, in 100 ns units, so this is one second. The library does
        // its part of the removal only after the wait.
        oneSecond.QuadPart = -10000000;
        KeDelayExecutionThread(KernelMode, FALSE, &oneSecond);
        USBCAMD_AdapterReceivePacket(srb, &kTable1, nullptr, TRUE);
        break;
    }
    default:
        note(srb->Command == SRB_UNINITIALIZE_DEVICE ? "SRB_UNINITIALIZE_DEVICE"
                : srb->Command == SRB_CHANGE_POWER_STATE ? "SRB_CHANGE_POWER_STATE"
                : srb->Command == SRB_CLOSE_STREAM       ? "SRB_CLOSE_STREAM"
                                                         : "SRB_OTHER");
        USBCAMD_AdapterReceivePacket(srb, &kTable1, nullptr, TRUE);
        break;
    }
    // The cases all leave through break so that this runs. A return inside the switch would keep
    // the count raised and make later requests look like overlaps.
    gInside.fetch_sub(1);
}

} // namespace

NTSTATUS DriverEntry(DRIVER_OBJECT* driverObject, UNICODE_STRING* registryPath)
{
    note("DriverEntry");
    // The context size tells the library how much per-camera memory to provide; receivePacket gets
    // it back through contextOf.
    return USBCAMD_DriverEntry(driverObject, registryPath, sizeof(Context), 4, receivePacket);
}

// Returns a copy made under the lock, so a caller can compare it while callbacks go on adding
// entries.
std::vector<std::string> trace()
{
    std::lock_guard lock(gTraceMutex);
    return gTrace;
}

void clearTrace()
{
    std::lock_guard lock(gTraceMutex);
    gTrace.clear();
}

int propertyRequestsSeen()
{
    return gPropertyRequests.load();
}

bool overlapSeen()
{
    return gOverlap.load();
}

} // namespace testdriver
