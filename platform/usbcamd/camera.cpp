/*
 * Drives one camera through a stream-class driver by building request blocks and handing them to
 * the driver one at a time. Public calls take requestMutex_, check the state, copy the caller's
 * buffers and go through sendDevice. The driver may pass a request back to handleDevice, which
 * does the library's share, calls the driver's own routines and reports completion. start() must
 * succeed before properties, intersections or streams can be used, because it fills the stream and
 * property tables they consult. shutDown() ends the sequence and also runs from the destructor.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/kernel/irp.h"
#include "platform/kernel/log.h"
#include "platform/kernel/utf16.h"
#include "platform/usbcamd/library_state.h"
#include "platform/usbcamd/stream_class.h"

namespace zelcam::usbcamd {

namespace {

// Marks a request as completed by whoever finished it (driver or library).
struct Completion {
    // Lives on sendDevice's stack, so ClassReserved may point to it only until the driver's
    // receive routine has returned.
    bool done = false;
};

constexpr ULONG kMaxStreams = 2;

void reportProblem(const std::string& message)
{
    ZELCAM_LOG(Class, Warning, "%s", message.c_str());
}

} // namespace

// A null request, or one with no Completion attached, is ignored, so a notification that comes
// after sendDevice has detached its record changes nothing.
void markCompleted(PHW_STREAM_REQUEST_BLOCK srb)
{
    if (srb && srb->ClassReserved)
        static_cast<Completion*>(srb->ClassReserved)->done = true;
}

bool wasCompleted(const HW_STREAM_REQUEST_BLOCK& srb)
{
    return srb.ClassReserved && static_cast<const Completion*>(srb.ClassReserved)->done;
}

// Copies a format or range of variable length whose own FormatSize gives its length. Bytes of the
// buffer beyond FormatSize are dropped, and a FormatSize larger than the buffer is refused. On
// false, copy is unchanged.
bool copyDataFormat(const void* format, ULONG size, std::vector<uint64_t>& copy)
{
    if (!format || size < sizeof(KSDATAFORMAT))
        return false;
    KSDATAFORMAT header;
    // The header is copied out first because the caller's buffer need not be aligned for a
    // KSDATAFORMAT.
    std::memcpy(&header, format, sizeof(header));
    if (header.FormatSize < sizeof(KSDATAFORMAT) || header.FormatSize > size)
        return false;
    // Whole 8-byte words keep the copy aligned for the structures later read from it. A FormatSize
    // of 90 takes 12 words, 96 bytes, with the last six zero.
    copy.assign((header.FormatSize + 7) / 8, 0);
    std::memcpy(copy.data(), format, header.FormatSize);
    return true;
}

// The context comes from aligned_alloc, which has to be paired with free and not with delete.
void Camera::AlignedFree::operator()(void* p) const
{
    std::free(p);
}

Camera::Camera(std::unique_ptr<Transport> transport)
    : transport_(std::move(transport))
{
    deviceId_ = transport_->deviceId();
    friendlyName_ = transport_->friendlyName();
    const DriverRegistration& driver = registration();
    contextSize_ = driver.deviceContextSize;
    // Zero-filled and aligned for any record the driver keeps there.
    size_t bytes = (std::max<size_t>(contextSize_, 1) + 63) / 64 * 64;
    // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up to
    // 64: a context of 100 bytes gets 128, and one of 0 bytes still gets 64.
    context_.reset(static_cast<uint8_t*>(std::aligned_alloc(64, bytes)));
    std::memset(context_.get(), 0, bytes);

    busDevice_.DriverObject = busDriverObject();
    busDevice_.InstanceId = transport_->instanceId();
    physicalDevice_.DriverObject = busDriverObject();
    physicalDevice_.InstanceId = transport_->instanceId();
    classDevice_.DriverObject = classDriverObject();
    classDevice_.DeviceExtension = context_.get();
    classDevice_.InstanceId = transport_->instanceId();
    classDevice_.LowerDevice = &busDevice_;
    // The context is registered before any request is sent, and the destructor removes it only
    // after shutDown has sent the last one.
    registerContext(context_.get(), this);
}

Camera::~Camera()
{
    shutDown();
    unregisterContext(context_.get());
}

// Sends one request and waits for its result on the calling thread. The caller holds requestMutex_
// and has filled in the command and its data; the common fields are set here. The returned status
// is the one stored in the request, but only if someone marked it completed while the driver ran.
NTSTATUS Camera::sendDevice(HW_STREAM_REQUEST_BLOCK& srb)
{
    Completion completion;
    srb.SizeOfThisPacket = sizeof(srb);
    srb.HwDeviceExtension = context_.get();
    srb.ClassReserved = &completion;
    srb.Status = STATUS_PENDING;
    registration().receivePacket(&srb);
    srb.ClassReserved = nullptr;
    if (!completion.done) {
        // Our stream class completes every request synchronously; a driver
        // that returns without completing would hang the real system.
        reportProblem("the driver returned from request " + std::to_string(srb.Command) + " without completing it");
        return STATUS_UNSUCCESSFUL;
    }
    return srb.Status;
}

// Brings the device up in three requests: initialise, initialisation complete, stream information.
// A failure returns at once without undoing anything; the destructor's shutDown does that if the
// first request had succeeded.
NTSTATUS Camera::start()
{
    std::lock_guard lock(requestMutex_);

    PORT_CONFIGURATION_INFORMATION config {};
    config.SizeOfThisPacket = sizeof(config);
    config.ClassDeviceObject = &classDevice_;
    config.AdapterDeviceObject = &busDevice_;
    config.PhysicalDeviceObject = &physicalDevice_;
    config.RealPhysicalDeviceObject = &physicalDevice_;
    config.HwDeviceExtension = context_.get();
    HW_STREAM_REQUEST_BLOCK init {};
    init.Command = SRB_INITIALIZE_DEVICE;
    init.CommandData.ConfigInfo = &config;
    NTSTATUS status = sendDevice(init);
    if (!NT_SUCCESS(status))
        return status;
    // Set between the first and second request: from here on the driver holds an initialised
    // device, so even a later failure in start() must end in SRB_UNINITIALIZE_DEVICE.
    initialized_ = true;

    HW_STREAM_REQUEST_BLOCK complete {};
    complete.Command = SRB_INITIALIZATION_COMPLETE;
    status = sendDevice(complete);
    if (!NT_SUCCESS(status))
        return status;

    // The driver may ask for more room than two streams take, but never gets less. The loop below
    // relies on that minimum.
    ULONG descriptorSize = std::max(config.StreamDescriptorSize, ks::HwStreamDescriptorSize(kMaxStreams));
    std::vector<uint64_t> storage((descriptorSize + 7) / 8, 0);
    auto* descriptor = reinterpret_cast<HW_STREAM_DESCRIPTOR*>(storage.data());
    HW_STREAM_REQUEST_BLOCK info {};
    info.Command = SRB_GET_STREAM_INFO;
    info.CommandData.StreamBuffer = descriptor;
    status = sendDevice(info);
    if (!NT_SUCCESS(status))
        return status;
    // The count comes from the driver, and the buffer is only sure to hold kMaxStreams entries; a
    // driver that reports 3 streams has the third ignored.
    ULONG count = std::min(descriptor->StreamHeader.NumberOfStreams, kMaxStreams);
    streams_.clear();
    for (ULONG i = 0; i < count; ++i) {
        StreamDescription description;
        // Copied out because the descriptor's storage is gone when start() returns.
        description.information = descriptor->StreamInfo[i];
        for (ULONG f = 0; f < description.information.NumberOfFormatArrayEntries; ++f)
            description.formats.push_back(description.information.StreamFormatsArray[f]);
        streams_.push_back(std::move(description));
    }
    // Keeps the driver's pointer and not a copy, so that table must stay valid as long as this
    // camera uses it. A null table gets a count of 0, whatever the header says.
    propertySets_ = descriptor->StreamHeader.DevicePropertiesArray;
    propertySetCount_ = propertySets_ ? descriptor->StreamHeader.NumDevPropArrayEntries : 0;
    return STATUS_SUCCESS;
}

// Safe to repeat: it does nothing for a device that never initialised or is already shut down, so
// an explicit call and the destructor can both make it.
void Camera::shutDown()
{
    std::lock_guard lock(requestMutex_);
    if (!initialized_)
        return;
    initialized_ = false;
    // An unplugged device is announced as removed before it is uninitialised, so the driver learns
    // that the hardware is gone before it cleans up. The result of neither request stops the
    // shutdown.
    if (!isConnected()) {
        HW_STREAM_REQUEST_BLOCK removal {};
        removal.Command = SRB_SURPRISE_REMOVAL;
        sendDevice(removal);
    }
    HW_STREAM_REQUEST_BLOCK uninit {};
    uninit.Command = SRB_UNINITIALIZE_DEVICE;
    sendDevice(uninit);
}

// Reached from handleDevice while the sender of the request holds requestMutex_, so it only stores
// an atomic flag and takes no lock.
void Camera::markDisconnected()
{
    connected_.store(false);
}

std::vector<KSPROPERTY_SET> Camera::devicePropertySets() const
{
    return std::vector<KSPROPERTY_SET>(propertySets_, propertySets_ + propertySetCount_);
}

// Runs inside SRB_INITIALIZE_DEVICE: reads the descriptors, lets the driver configure itself,
// selects the setting it chose on the device, then lets it initialise. The order matters, since
// CamInitialize may already use the pipes of the selected setting. Without version 2, table must
// not be null.
NTSTATUS Camera::initializeDevice(HW_STREAM_REQUEST_BLOCK* srb, PUSBCAMD_DEVICE_DATA table)
{
    DeviceDescription description;
    NTSTATUS status = transport_->describe(description);
    if (!NT_SUCCESS(status))
        return status;
    const ULONG pipeCount = static_cast<ULONG>(description.pipes.size());
    interfaceInfo_.assign(GET_USBD_INTERFACE_SIZE(pipeCount), 0);
    auto* iface = reinterpret_cast<USBD_INTERFACE_INFORMATION*>(interfaceInfo_.data());
    iface->Length = GET_USBD_INTERFACE_SIZE(pipeCount);
    iface->InterfaceNumber = description.interfaceNumber;
    iface->AlternateSetting = 0;
    iface->Class = description.interfaceClass;
    iface->SubClass = description.interfaceSubClass;
    iface->Protocol = description.interfaceProtocol;
    iface->InterfaceHandle = &busDevice_;
    iface->NumberOfPipes = pipeCount;
    for (ULONG i = 0; i < pipeCount; ++i) {
        const PipeInfo& pipe = description.pipes[i];
        iface->Pipes[i].MaximumPacketSize = pipe.maximumPacketSize;
        iface->Pipes[i].EndpointAddress = pipe.endpointAddress;
        iface->Pipes[i].Interval = pipe.interval;
        iface->Pipes[i].PipeType = pipe.pipeType;
        // Handles count from 1 so that the first pipe does not get a null handle: pipe 0 has
        // handle 1, pipe 1 has handle 2.
        iface->Pipes[i].PipeHandle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(i + 1));
        iface->Pipes[i].MaximumTransferSize = pipe.maximumTransferSize;
    }

    if (useVersion2()) {
        // At least one element, so that the driver gets a real pointer even for an interface
        // without pipes.
        std::vector<USBCAMD_Pipe_Config_Descriptor> pipeConfig(std::max<ULONG>(pipeCount, 1));
        status = table2_->CamConfigureEx(&busDevice_, context_.get(), iface, &description.configurationDescriptor,
            pipeCount, pipeConfig.data(), &description.deviceDescriptor);
    } else {
        LONG dataPipe = -1;
        LONG syncPipe = -1;
        status = table->CamConfigure(&busDevice_, context_.get(), iface, &description.configurationDescriptor,
            &dataPipe, &syncPipe);
    }
    if (!NT_SUCCESS(status))
        return status;

    // The driver may have chosen the setting and the transfer sizes.
    std::vector<PipeInfo> pipes;
    status = transport_->selectAlternateSetting(iface->InterfaceNumber, iface->AlternateSetting, pipes);
    if (!NT_SUCCESS(status)) {
        // The device never comes up, so no un-initialisation follows; the
        // driver frees what it took for the configuration now.
        const auto routine = useVersion2() ? table2_->CamUnInitialize : table->CamUnInitialize;
        if (routine)
            routine(&busDevice_, context_.get());
        return status;
    }
    // The chosen setting can have other packet sizes and endpoints than setting 0. They replace
    // the old values before CamInitialize reads them; handles and transfer sizes stay as the
    // driver left them. If the two pipe lists differ in length, only the shared part is updated.
    for (ULONG i = 0; i < pipeCount && i < pipes.size(); ++i) {
        iface->Pipes[i].MaximumPacketSize = pipes[i].maximumPacketSize;
        iface->Pipes[i].EndpointAddress = pipes[i].endpointAddress;
        iface->Pipes[i].Interval = pipes[i].interval;
        iface->Pipes[i].PipeType = pipes[i].pipeType;
    }

    status = useVersion2() ? table2_->CamInitialize(&busDevice_, context_.get())
                           : table->CamInitialize(&busDevice_, context_.get());
    // start() reads this size back from its configuration record to allocate the stream
    // descriptor.
    if (NT_SUCCESS(status) && srb->CommandData.ConfigInfo)
        srb->CommandData.ConfigInfo->StreamDescriptorSize = ks::HwStreamDescriptorSize(kMaxStreams);
    return status;
}

// The library's share of a device request. Finishes every request itself, successful or not, so a
// driver that passes one here must not complete it again.
void Camera::handleDevice(HW_STREAM_REQUEST_BLOCK* srb, PUSBCAMD_DEVICE_DATA table)
{
    // Kept because later requests may come with a null table; the last one given stays in use.
    if (table)
        table1_ = table;
    NTSTATUS status = STATUS_SUCCESS;
    switch (srb->Command) {
    case SRB_INITIALIZE_DEVICE:
        status = initializeDevice(srb, table);
        break;
    case SRB_GET_STREAM_INFO:
    case SRB_OPEN_STREAM:
    case SRB_CLOSE_STREAM:
    case SRB_OPEN_DEVICE_INSTANCE:
    case SRB_CLOSE_DEVICE_INSTANCE:
    case SRB_INITIALIZATION_COMPLETE:
    case SRB_PAGING_OUT_DRIVER:
        break;
    case SRB_CHANGE_POWER_STATE: {
        // Only D0 restores the camera's state; any other power state saves it. A driver without
        // the routine counts as successful.
        auto routine = srb->CommandData.DeviceState == PowerDeviceD0
            ? (useVersion2() ? table2_->CamRestoreState : table1_->CamRestoreState)
            : (useVersion2() ? table2_->CamSaveState : table1_->CamSaveState);
        status = routine ? routine(&busDevice_, context_.get()) : STATUS_SUCCESS;
        break;
    }
    case SRB_SURPRISE_REMOVAL:
        removed_ = true;
        markDisconnected();
        break;
    case SRB_UNINITIALIZE_DEVICE: {
        auto routine = useVersion2() ? table2_->CamUnInitialize : (table1_ ? table1_->CamUnInitialize : nullptr);
        status = routine ? routine(&busDevice_, context_.get()) : STATUS_SUCCESS;
        break;
    }
    default:
        // Property requests, intersections and the like are the driver's.
        status = STATUS_NOT_IMPLEMENTED;
        break;
    }
    // The status is stored before the notification, because completion tells sendDevice that it
    // may return this value.
    srb->Status = status;
    StreamClassDeviceNotification(DeviceRequestComplete, srb->HwDeviceExtension, srb);
}

// Checks a request against the driver's property table before the driver sees it. setIndex is
// written only when the property is found, and actual, which may be null, only for a size query.
NTSTATUS Camera::validateProperty(const KSPROPERTY_SET* sets, ULONG count, const void* property, ULONG propertySize,
    ULONG dataSize, ULONG* setIndex, ULONG* actual) const
{
    if (!property || propertySize < sizeof(KSPROPERTY))
        return STATUS_INVALID_PARAMETER;
    KSPROPERTY header;
    std::memcpy(&header, property, sizeof(header));
    const KSPROPERTY_ITEM* item = nullptr;
    for (ULONG i = 0; i < count && !item; ++i) {
        if (!sets[i].Set || !(*sets[i].Set == header.Set))
            continue;
        for (ULONG k = 0; k < sets[i].PropertiesCount; ++k) {
            if (sets[i].PropertyItem[k].PropertyId == header.Id) {
                item = &sets[i].PropertyItem[k];
                *setIndex = i;
                break;
            }
        }
        // The first set with a matching identifier decides; a second entry for the same set
        // further on is not searched.
        if (!item)
            return STATUS_NOT_FOUND;
    }
    if (!item)
        return STATUS_NOT_FOUND;
    // Exactly one of get and set must be asked for. Both together, neither, or a basic-support
    // query falls through to the last branch and is not supported.
    const ULONG kind = header.Flags & (KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_BASICSUPPORT);
    if (kind == KSPROPERTY_TYPE_GET ? !item->GetSupported
            : kind == KSPROPERTY_TYPE_SET ? !item->SetSupported
                                          : true)
        return STATUS_NOT_SUPPORTED;
    if (propertySize < item->MinProperty)
        return STATUS_BUFFER_TOO_SMALL;
    // An empty buffer is a question about the size. With MinData 4, a dataSize of 0 overflows with
    // actual set to 4, a dataSize of 2 is too small, and 4 passes.
    if (dataSize == 0 && item->MinData > 0) {
        if (actual)
            *actual = item->MinData;
        return STATUS_BUFFER_OVERFLOW;
    }
    if (dataSize < item->MinData)
        return STATUS_BUFFER_TOO_SMALL;
    return STATUS_SUCCESS;
}

// Gets or sets one property of the device. actual starts at 0 and stays there on failure, except
// where a needed size is reported with STATUS_BUFFER_OVERFLOW.
NTSTATUS Camera::deviceProperty(const void* property, ULONG propertySize, void* data, ULONG dataSize, ULONG* actual)
{
    std::lock_guard lock(requestMutex_);
    ULONG ignored = 0;
    actual = actual ? actual : &ignored;
    *actual = 0;
    if (!initialized_ || !isConnected())
        return STATUS_DEVICE_NOT_CONNECTED;
    ULONG setIndex = 0;
    NTSTATUS status = validateProperty(propertySets_, propertySetCount_, property, propertySize, dataSize, &setIndex,
        actual);
    if (status != STATUS_SUCCESS)
        return status;
    // Checked after validation, so a size query with no buffer has already been answered above.
    if (dataSize && !data)
        return STATUS_INVALID_PARAMETER;

    // The driver works on copies: the caller's buffers change only when the
    // request succeeds.
    std::vector<uint64_t> propertyCopy((propertySize + 7) / 8, 0);
    std::memcpy(propertyCopy.data(), property, propertySize);
    std::vector<uint64_t> dataCopy((dataSize + 7) / 8, 0);
    if (dataSize)
        std::memcpy(dataCopy.data(), data, dataSize);

    KSPROPERTY header;
    std::memcpy(&header, property, sizeof(header));
    STREAM_PROPERTY_DESCRIPTOR descriptor {};
    descriptor.Property = reinterpret_cast<const KSPROPERTY*>(propertyCopy.data());
    descriptor.PropertySetID = setIndex;
    descriptor.PropertyInfo = dataSize ? dataCopy.data() : nullptr;
    descriptor.PropertyInputSize = propertySize;
    descriptor.PropertyOutputSize = dataSize;
    HW_STREAM_REQUEST_BLOCK srb {};
    // Validation let through only a pure get or a pure set, so testing the set flag alone is
    // enough.
    srb.Command = (header.Flags & KSPROPERTY_TYPE_SET) ? SRB_SET_DEVICE_PROPERTY : SRB_GET_DEVICE_PROPERTY;
    srb.CommandData.PropertyInfo = &descriptor;
    status = sendDevice(srb);
    if (NT_SUCCESS(status)) {
        // The driver's count is limited to the caller's buffer: if it reports 12 bytes for a
        // buffer of 8, 8 are copied and reported.
        const ULONG copied = std::min(srb.ActualBytesTransferred, dataSize);
        if (copied)
            std::memcpy(data, dataCopy.data(), copied);
        *actual = copied;
    } else if (status == STATUS_BUFFER_OVERFLOW) {
        *actual = srb.ActualBytesTransferred;
    }
    return status;
}

// Asks the driver for a format that fits the given range. Unlike deviceProperty, it reports the
// driver's byte count on failure too, so a caller can pass formatSize 0 and learn how much room
// the format needs.
NTSTATUS Camera::dataIntersection(ULONG streamNumber, const void* range, ULONG rangeSize, void* format,
    ULONG formatSize, ULONG* actual)
{
    std::lock_guard lock(requestMutex_);
    ULONG ignored = 0;
    actual = actual ? actual : &ignored;
    *actual = 0;
    if (!initialized_ || !isConnected())
        return STATUS_DEVICE_NOT_CONNECTED;
    std::vector<uint64_t> rangeCopy;
    // A data range begins with the same header as a data format, so the same copy routine serves
    // both.
    if (!copyDataFormat(range, rangeSize, rangeCopy) || (formatSize && !format))
        return STATUS_INVALID_PARAMETER;
    std::vector<uint64_t> out((formatSize + 7) / 8, 0);

    STREAM_DATA_INTERSECT_INFO info {};
    info.StreamNumber = streamNumber;
    info.DataRange = reinterpret_cast<KSDATARANGE*>(rangeCopy.data());
    info.DataFormatBuffer = formatSize ? out.data() : nullptr;
    info.SizeOfDataFormatBuffer = formatSize;
    HW_STREAM_REQUEST_BLOCK srb {};
    srb.Command = SRB_GET_DATA_INTERSECTION;
    srb.CommandData.IntersectInfo = &info;
    NTSTATUS status = sendDevice(srb);
    *actual = srb.ActualBytesTransferred;
    if (NT_SUCCESS(status)) {
        // A count above formatSize on success means memory behind the buffer may already be
        // overwritten, so the process stops here instead of carrying on with damaged data.
        if (srb.ActualBytesTransferred > formatSize) {
            reportProblem("the driver wrote past the format buffer it was given");
            std::abort();
        }
        std::memcpy(format, out.data(), srb.ActualBytesTransferred);
    }
    return status;
}

NTSTATUS Camera::changePowerState(DEVICE_POWER_STATE state)
{
    std::lock_guard lock(requestMutex_);
    if (!initialized_)
        return STATUS_DEVICE_NOT_CONNECTED;
    HW_STREAM_REQUEST_BLOCK srb {};
    srb.Command = SRB_CHANGE_POWER_STATE;
    srb.CommandData.DeviceState = state;
    return sendDevice(srb);
}

// Opens one stream with the given format. stream is assigned only on success; on failure the new
// object is destroyed here and the stream number stays free.
NTSTATUS Camera::openStream(ULONG streamNumber, const void* format, ULONG formatSize, std::unique_ptr<Stream>& stream)
{
    std::lock_guard lock(requestMutex_);
    if (!initialized_ || !isConnected())
        return STATUS_DEVICE_NOT_CONNECTED;
    if (streamNumber >= streams_.size())
        return STATUS_INVALID_PARAMETER;
    if (openStreams_[streamNumber])
        return STATUS_DEVICE_BUSY;
    std::vector<uint64_t> formatCopy;
    if (!copyDataFormat(format, formatSize, formatCopy))
        return STATUS_INVALID_PARAMETER;
    const ULONG bytes = reinterpret_cast<const KSDATAFORMAT*>(formatCopy.data())->FormatSize;

    // shared_from_this needs a Camera that a shared_ptr already owns, which is how
    // DeviceManager::open creates it.
    std::unique_ptr<Stream> opened(new Stream(shared_from_this(), streamNumber));
    // The stream takes its format before the request is sent, because the driver gets a writable
    // pointer to formatCopy.
    opened->format_.assign(reinterpret_cast<const uint8_t*>(formatCopy.data()),
        reinterpret_cast<const uint8_t*>(formatCopy.data()) + bytes);

    HW_STREAM_REQUEST_BLOCK srb {};
    srb.Command = SRB_OPEN_STREAM;
    srb.StreamObject = &opened->object_;
    srb.CommandData.OpenFormat = reinterpret_cast<KSDATAFORMAT*>(formatCopy.data());
    NTSTATUS status = sendDevice(srb);
    if (!NT_SUCCESS(status))
        return status;
    // Read after the request, since the driver fills in ReceiveControlPacket while it opens the
    // stream.
    opened->hook_ = UsbcamdStreamControlHookOf(opened->object_.ReceiveControlPacket);
    opened->open_ = true;
    // A plain pointer that marks the number as busy; the caller owns the stream.
    openStreams_[streamNumber] = opened.get();
    stream = std::move(opened);
    return STATUS_SUCCESS;
}

} // namespace zelcam::usbcamd
