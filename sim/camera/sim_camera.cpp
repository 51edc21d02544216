/*
 * Plays a USB camera in memory: it answers vendor requests from bridge registers and simulated
 * chips, and hands out video frames at a timed or manual pace. Both request entry points meet in
 * answerLocked, which applies injected faults, runs execute and records a trace entry. The control
 * register and the bandwidth of the selected alternate setting together decide whether video runs,
 * so code that changes either samples the old state first and then calls videoStateChanged. One
 * mutex guards the shared state; readers sleep on videoChanged_, while awaitReader sleeps on
 * readerChanged_. Frame bytes are generated after the mutex is released.
 */
#include "sim/camera/sim_camera.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "sim/camera/mt9d111_chip.h"
#include "sim/camera/video_decoder_chip.h"

namespace zelcam::sim {

namespace {

enum class Operation {
    BusWrite,
    BusRead,
    BridgeRegisterWrite,
    BridgeRegisterRead,
    FrontEndIdentification,
    InputPort,
    PortControl,
    OutputPort,
};

// Every read answers a 16-bit value; asking for more is answered short.
constexpr uint32_t kAnswerBytes = 2;

} // namespace

// For a bus request, registerBytes and dataBytes say how many bytes of the request's index and
// value go to the chip. Their sum must stay within the four-byte buffer in execute, and dataBytes
// within its two-byte read buffer.
struct SimCamera::RequestRow {
    uint8_t request;
    bool isRead;
    Operation operation;
    unsigned registerBytes; // bus requests only
    unsigned dataBytes;
};

// The result points into a static table, so it stays valid after the call. Null means the bridge
// does not know the code, which answerLocked turns into a stall.
const SimCamera::RequestRow* SimCamera::findRequest(uint8_t request)
{
    // clang-format off
    static constexpr RequestRow requests[] = {
        // code read   operation                            register data bytes
        {   2, false, Operation::BusWrite,                  1, 1 },
        {   3, true,  Operation::BusRead,                   1, 1 },
        {  34, false, Operation::BusWrite,                  1, 2 },
        {  35, true,  Operation::BusRead,                   1, 2 },
        {  50, false, Operation::BusWrite,                  2, 1 },
        {  51, true,  Operation::BusRead,                   2, 1 },
        {  66, false, Operation::BusWrite,                  2, 2 },
        {  67, true,  Operation::BusRead,                   2, 2 },
        {  10, false, Operation::BridgeRegisterWrite,       0, 0 },
        {  11, true,  Operation::BridgeRegisterRead,        0, 0 },
        { 129, true,  Operation::FrontEndIdentification,    0, 0 },
        {   9, true,  Operation::InputPort,                 0, 0 },
        {  22, false, Operation::PortControl,               0, 0 },
        {   6, false, Operation::OutputPort,                0, 0 },
    };
    // clang-format on
    const auto it = std::ranges::find(requests, request, &RequestRow::request);
    return it == std::end(requests) ? nullptr : it;
}

// Byte i of frame n is (n + i) mod 256, so frame 3 starts 03 04 05 and frame 255 starts FF 00. A
// test can tell from the first byte which frame it got, modulo 256. It fills whatever length it is
// given.
uint32_t countingFrame(uint8_t* data, uint32_t length, uint64_t frameNumber)
{
    for (uint32_t i = 0; i < length; ++i)
        data[i] = static_cast<uint8_t>(frameNumber + i);
    return length;
}

// The camera starts with the counting frames as its picture, so a read has a generator to call
// even if nobody sets one.
SimCamera::SimCamera(unsigned model, SimVariant variant)
    : model_(model)
    , variant_(variant)
    , chips_(makeChips(model, variant))
    , frontEndId_(frontEndIdentification(model))
    , generator_(std::make_shared<const FrameGenerator>(countingFrame))
{
    if (!hasVariant(model, variant))
        throw std::invalid_argument("no simulated camera model " + std::to_string(model) + " variant " +
                                    variantName(variant));
}

// ---------------------------------------------------------------------------
// Descriptors and alternate settings

NTSTATUS SimCamera::describe(usbcamd::DeviceDescription& description) const
{
    std::lock_guard lock(mutex_);
    // The description is left untouched when the camera is unplugged.
    if (!connected_)
        return STATUS_DEVICE_NOT_CONNECTED;

    auto& device = description.deviceDescriptor;
    device = {};
    device.bLength = sizeof(USB_DEVICE_DESCRIPTOR);
    device.bDescriptorType = USB_DEVICE_DESCRIPTOR_TYPE;
    device.bcdUSB = 0x0200;
    // 0xFF is the vendor-specific class code in USB, so no standard class driver claims the device
    // by its class.
    device.bDeviceClass = 0xFF;
    device.bDeviceSubClass = 0xFF;
    device.bDeviceProtocol = 0xFF;
    device.bMaxPacketSize0 = 64;
    device.idVendor = kSimVendorId;
    device.idProduct = kSimProductId;
    device.bcdDevice = 0x0100;
    device.bNumConfigurations = 1;

    // One interface whose every alternate setting has the status and the
    // video endpoint.
    constexpr unsigned settingBytes = sizeof(USB_INTERFACE_DESCRIPTOR) + 2 * sizeof(USB_ENDPOINT_DESCRIPTOR);
    auto& configuration = description.configurationDescriptor;
    configuration = {};
    configuration.bLength = sizeof(USB_CONFIGURATION_DESCRIPTOR);
    configuration.bDescriptorType = USB_CONFIGURATION_DESCRIPTOR_TYPE;
    // The total covers the configuration descriptor and every alternate setting, not just the 9
    // bytes of this structure. Each setting adds 9 bytes for its interface and 2 x 7 for its
    // endpoints, 23 in all, so the sum follows kAlternateSettingCount.
    configuration.wTotalLength =
        static_cast<USHORT>(sizeof(USB_CONFIGURATION_DESCRIPTOR) + kAlternateSettingCount * settingBytes);
    configuration.bNumInterfaces = 1;
    configuration.bConfigurationValue = 1;
    configuration.bmAttributes = 0x80; // bus powered
    configuration.MaxPower = 250;      // 500 mA

    description.interfaceNumber = kVideoInterface;
    description.interfaceClass = 0xFF;
    description.interfaceSubClass = 0;
    description.interfaceProtocol = 0;
    // These are the pipes of setting 0, whichever setting is selected at the time.
    description.pipes = pipesFor(0);
    return STATUS_SUCCESS;
}

// Needs the mutex held, because it reads faults_. Callers from outside go through pipesOfSetting,
// which takes the lock.
std::vector<usbcamd::PipeInfo> SimCamera::pipesFor(uint8_t setting) const
{
    // A setting that lost its bandwidth still lists the video pipe, but with packet size 0.
    // videoRunningLocked asks faults_ the same question, so the reported pipe and the stream
    // agree.
    const uint16_t videoPacket = faults_.hasVideoBandwidth(setting) ? kVideoPacketSize : 0;
    return {
        { 16, kStatusEndpoint, 8, UsbdPipeTypeInterrupt, 4096 },
        { videoPacket, kVideoEndpoint, 0, UsbdPipeTypeBulk, 1u << 16 },
    };
}

std::vector<usbcamd::PipeInfo> SimCamera::pipesOfSetting(uint8_t alternateSetting) const
{
    std::lock_guard lock(mutex_);
    return pipesFor(alternateSetting);
}

NTSTATUS SimCamera::selectAlternateSetting(uint8_t interfaceNumber, uint8_t alternateSetting,
    std::vector<usbcamd::PipeInfo>& pipes)
{
    std::lock_guard lock(mutex_);
    NTSTATUS status = STATUS_SUCCESS;
    if (!connected_)
        status = STATUS_DEVICE_NOT_CONNECTED;
    else if (interfaceNumber != kVideoInterface || alternateSetting >= kAlternateSettingCount)
        status = STATUS_INVALID_PARAMETER;
    else if (faults_.failsSetting(alternateSetting))
        status = STATUS_INSUFFICIENT_RESOURCES; // the bus cannot reserve its bandwidth
    // Failed attempts are recorded as well, with their status, so a test can follow a driver that
    // falls back from one setting to another.
    settingAttempts_.push_back({ alternateSetting, status });
    if (!NT_SUCCESS(status))
        return status;

    // Has to be sampled before alternateSetting_ changes, since the new setting may have bandwidth
    // where the old one had none, or the reverse. On the failure path above, the old setting and
    // the caller's pipes stay as they were.
    const bool wasRunning = videoRunningLocked();
    alternateSetting_ = alternateSetting;
    pipes = pipesFor(alternateSetting);
    videoStateChanged(wasRunning);
    return STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Vendor requests

namespace {

// What the transport reports for a request the bus carried: a read must
// come back whole.
NTSTATUS transportStatus(const SimCamera::BusAnswer& answer, uint32_t length, bool getData)
{
    // Only a read can come back short: 1 byte sent for 2 wanted becomes an I/O error. A write
    // passes its bus status through unchanged.
    if (NT_SUCCESS(answer.status) && getData && answer.sent < length)
        return STATUS_IO_DEVICE_ERROR;
    return answer.status;
}

} // namespace

// The driver's view of a request: a short read is an error here, while answerVendorRequest reports
// the same read as a success with fewer bytes sent. A null length counts as 0.
NTSTATUS SimCamera::controlVendor(uint8_t request, uint16_t value, uint16_t index, void* buffer,
    uint32_t* length, bool getData)
{
    const uint32_t wanted = length ? *length : 0;
    uint8_t answer[kAnswerBytes] = {};
    // A read with no buffer is still passed on, with a null data pointer, so that answerLocked
    // rejects it and the failed request appears in the trace.
    const bool noRoom = getData && wanted > 0 && buffer == nullptr;
    std::lock_guard lock(mutex_);
    const BusAnswer bus = answerLocked(request, value, index, noRoom ? nullptr : answer, wanted, getData);
    const NTSTATUS status = transportStatus(bus, wanted, getData);
    // The caller's buffer sees only a whole answer.
    if (NT_SUCCESS(status) && getData && wanted > 0)
        std::memcpy(buffer, answer, wanted);
    return status;
}

// Gives the bus's own view, with the number of bytes really sent, for a caller that does its own
// check for short reads. The data pointer is used by reads only.
SimCamera::BusAnswer SimCamera::answerVendorRequest(uint8_t request, uint16_t value, uint16_t index,
    uint8_t* data, uint32_t length, bool getData)
{
    std::lock_guard lock(mutex_);
    return answerLocked(request, value, index, data, length, getData);
}

// Expects the mutex to be held. Whatever the outcome, the request ends in one appendTrace call, so
// refused and failed requests are traced too.
SimCamera::BusAnswer SimCamera::answerLocked(uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
    uint32_t length, bool getData)
{
    RequestRecord record;
    record.request = request;
    record.value = value;
    record.index = index;
    record.length = length;
    record.getData = getData;
    // Taken before the request runs, so a write to the bus address register is traced with the old
    // address and the next request uses the new one.
    record.busAddress = bridge_[kBusAddressRegister];

    const RequestRow* row = findRequest(request);
    const bool reachesBus =
        row && (row->operation == Operation::BusRead || row->operation == Operation::BusWrite);
    // Only chip traffic has a target. A bridge register request therefore passes no address to the
    // fault check, even while the address register holds one that is set to fail.
    const std::optional<uint8_t> target = reachesBus ? std::optional(record.busAddress) : std::nullopt;
    uint16_t answer = 0;
    BusAnswer bus;
    if (!connected_) {
        bus.status = STATUS_DEVICE_NOT_CONNECTED;
    } else if (getData && length > 0 && data == nullptr) {
        bus.status = STATUS_INVALID_PARAMETER;
    } else if (auto failure = faults_.takeRequest(request, target)) {
        bus.status = *failure;
    } else if (!row || row->isRead != getData) {
        bus.status = STATUS_IO_DEVICE_ERROR; // the bridge stalls what it does not know
    } else {
        bus.status = execute(*row, record, answer);
    }

    if (NT_SUCCESS(bus.status) && getData) {
        // Every read answers a 16-bit value, so asking for more is answered
        // short; a shortened read sends one byte less than asked.
        bus.sent = std::min(length, kAnswerBytes);
        // A shortened read of 2 bytes sends 1 and a read of 1 sends none. A request for 3 would
        // send 2 either way. The length check keeps length - 1 from wrapping at zero.
        if (length > 0 && faults_.isShortened(request))
            bus.sent = std::min(bus.sent, length - 1);
        // The answer leaves the bridge low byte first, the opposite of the order on the chip bus:
        // 0x1234 is sent as 34 12.
        const uint8_t bytes[kAnswerBytes] = { static_cast<uint8_t>(answer), static_cast<uint8_t>(answer >> 8) };
        if (bus.sent > 0)
            std::memcpy(data, bytes, bus.sent);
    }
    // The trace holds the status after the short-read check, so a shortened read shows as failed
    // here although the returned BusAnswer still says success.
    record.status = transportStatus(bus, length, getData);
    // A one-byte read records just the byte the caller saw: 0x1234 is traced as 0x34. An answer
    // that did not arrive whole is not recorded.
    if (NT_SUCCESS(record.status) && getData)
        record.answer = record.length == 1 ? (answer & 0xFF) : answer;
    appendTrace(record);
    return bus;
}

// Runs once the fault and direction checks have passed. The chip address comes from the record,
// not from the bridge register again, so the trace names the chip that was really addressed.
NTSTATUS SimCamera::execute(const RequestRow& row, const RequestRecord& record, uint16_t& answer)
{
    switch (row.operation) {
    case Operation::BusWrite:
    case Operation::BusRead: {
        Chip* chip = chipAt(record.busAddress);
        if (!chip)
            return STATUS_IO_DEVICE_ERROR; // nobody acknowledged the address
        // Register address and data travel most significant byte first.
        uint8_t bytes[4];
        size_t count = 0;
        // The loop runs from the highest byte down. Request 66 with index 0x3012 and value 0xABCD
        // gives 30 12 here and AB CD below, four bytes in one chip write.
        for (unsigned b = row.registerBytes; b-- > 0;)
            bytes[count++] = static_cast<uint8_t>(record.index >> (8 * b));
        if (row.operation == Operation::BusWrite) {
            for (unsigned b = row.dataBytes; b-- > 0;)
                bytes[count++] = static_cast<uint8_t>(record.value >> (8 * b));
            return chip->write(std::span(bytes, count)) ? STATUS_SUCCESS : STATUS_IO_DEVICE_ERROR;
        }
        uint8_t data[2] = {};
        if (!chip->read(std::span(bytes, count), std::span(data, row.dataBytes)))
            return STATUS_IO_DEVICE_ERROR;
        // Chip data arrives high byte first, so 12 34 becomes 0x1234. A one-byte register lands in
        // the low half with the high half zero.
        answer = row.dataBytes == 2 ? static_cast<uint16_t>((data[0] << 8) | data[1]) : data[0];
        return STATUS_SUCCESS;
    }
    case Operation::BridgeRegisterWrite:
        return writeBridgeRegister(record.index, record.value);
    case Operation::BridgeRegisterRead:
        if (record.index >= bridge_.size())
            return STATUS_IO_DEVICE_ERROR;
        // The idle flag reads as 0 whatever was written to it, so code polling it sees the same
        // value each time. bridgeRegister returns the stored byte instead.
        answer = record.index == kIdleFlagRegister ? 0 : bridge_[record.index];
        return STATUS_SUCCESS;
    case Operation::FrontEndIdentification:
        if (!frontEndId_)
            return STATUS_IO_DEVICE_ERROR;
        answer = *frontEndId_;
        return STATUS_SUCCESS;
    case Operation::InputPort:
        answer = inputPort_;
        return STATUS_SUCCESS;
    case Operation::PortControl:
        portControl_ = record.value;
        return STATUS_SUCCESS;
    case Operation::OutputPort:
        outputPort_ = record.value;
        return STATUS_SUCCESS;
    }
    return STATUS_IO_DEVICE_ERROR;
}

// Bridge registers are 8 bits wide, so only the low byte of value is kept: writing 0x0180 stores
// 0x80.
NTSTATUS SimCamera::writeBridgeRegister(uint16_t reg, uint16_t value)
{
    if (reg >= bridge_.size())
        return STATUS_IO_DEVICE_ERROR;
    const bool wasRunning = videoRunningLocked();
    bridge_[reg] = static_cast<uint8_t>(value);
    if (reg == kControlRegister) {
        // Every write is logged, even one that repeats the current value, so the history shows the
        // driver's exact sequence of control words.
        controlWords_.push_back(bridge_[reg]);
        videoStateChanged(wasRunning);
    }
    return STATUS_SUCCESS;
}

// Drops the oldest entries until the new one fits. Capacity 0 returns early, because the loop
// below would otherwise call pop_front on an empty trace.
void SimCamera::appendTrace(const RequestRecord& record)
{
    if (traceCapacity_ == 0)
        return;
    while (trace_.size() >= traceCapacity_)
        trace_.pop_front();
    trace_.push_back(record);
}

bool SimCamera::isConnected() const
{
    std::lock_guard lock(mutex_);
    return connected_;
}

// ---------------------------------------------------------------------------
// Bridge state

uint8_t SimCamera::bridgeRegister(uint8_t reg) const
{
    std::lock_guard lock(mutex_);
    return bridge_[reg];
}

std::vector<uint8_t> SimCamera::controlWordHistory() const
{
    std::lock_guard lock(mutex_);
    return controlWords_;
}

uint16_t SimCamera::portControl() const
{
    std::lock_guard lock(mutex_);
    return portControl_;
}

uint16_t SimCamera::outputPort() const
{
    std::lock_guard lock(mutex_);
    return outputPort_;
}

void SimCamera::setInputPort(uint8_t value)
{
    std::lock_guard lock(mutex_);
    inputPort_ = value;
}

void SimCamera::setFrontEndIdentification(std::optional<uint16_t> identification)
{
    std::lock_guard lock(mutex_);
    frontEndId_ = identification;
}

uint8_t SimCamera::alternateSetting() const
{
    std::lock_guard lock(mutex_);
    return alternateSetting_;
}

std::vector<SettingAttempt> SimCamera::settingAttempts() const
{
    std::lock_guard lock(mutex_);
    return settingAttempts_;
}

bool SimCamera::isVideoRunning() const
{
    std::lock_guard lock(mutex_);
    return videoRunningLocked();
}

// ---------------------------------------------------------------------------
// Chips

Chip* SimCamera::chipAt(uint8_t busAddress) const
{
    for (const auto& chip : chips_)
        if (chip->busAddress() == busAddress)
            return chip.get();
    return nullptr;
}

// Returns the first chip of the given type, or null when this model has none. Callers hold the
// mutex for as long as they use the pointer.
template <class ChipType> ChipType* SimCamera::chipOfType() const
{
    for (const auto& chip : chips_)
        if (auto* typed = dynamic_cast<ChipType*>(chip.get()))
            return typed;
    return nullptr;
}

bool SimCamera::hasChipAt(uint8_t busAddress) const
{
    std::lock_guard lock(mutex_);
    return chipAt(busAddress) != nullptr;
}

// Looks at the chip directly, without a vendor request, so it adds no trace entry and meets none
// of the faults set for requests. Empty means no chip answers at that address.
std::optional<uint16_t> SimCamera::chipRegister(uint8_t busAddress, uint16_t reg, uint16_t page) const
{
    std::lock_guard lock(mutex_);
    const Chip* chip = chipAt(busAddress);
    if (!chip)
        return std::nullopt;
    return chip->peek(reg, page);
}

bool SimCamera::setChipRegister(uint8_t busAddress, uint16_t reg, uint16_t value, uint16_t page)
{
    std::lock_guard lock(mutex_);
    Chip* chip = chipAt(busAddress);
    if (!chip)
        return false;
    chip->poke(reg, value, page);
    return true;
}

std::optional<uint16_t> SimCamera::mcuVariable(uint8_t driver, uint8_t offset) const
{
    std::lock_guard lock(mutex_);
    const auto* chip = chipOfType<Mt9d111Chip>();
    if (!chip)
        return std::nullopt;
    return chip->variable(driver, offset);
}

bool SimCamera::setMcuVariable(uint8_t driver, uint8_t offset, uint16_t value)
{
    std::lock_guard lock(mutex_);
    auto* chip = chipOfType<Mt9d111Chip>();
    if (!chip)
        return false;
    chip->setVariable(driver, offset, value);
    return true;
}

bool SimCamera::setInputSignal(unsigned input, bool present)
{
    std::lock_guard lock(mutex_);
    auto* chip = chipOfType<VideoDecoderChip>();
    if (!chip || input >= VideoDecoderChip::kInputCount)
        return false;
    chip->setSignal(input, present);
    return true;
}

// ---------------------------------------------------------------------------
// Trace and faults

std::vector<RequestRecord> SimCamera::trace() const
{
    std::lock_guard lock(mutex_);
    return { trace_.begin(), trace_.end() };
}

void SimCamera::clearTrace()
{
    std::lock_guard lock(mutex_);
    trace_.clear();
}

void SimCamera::setTraceCapacity(size_t entries)
{
    std::lock_guard lock(mutex_);
    traceCapacity_ = entries;
    // Shrinking keeps the newest entries. Capacity 0 empties the trace and stops recording.
    while (trace_.size() > traceCapacity_)
        trace_.pop_front();
}

void SimCamera::failNthRequest(unsigned n, NTSTATUS status)
{
    std::lock_guard lock(mutex_);
    faults_.failNthRequest(n, status);
}

void SimCamera::failRequestCode(uint8_t request, NTSTATUS status)
{
    std::lock_guard lock(mutex_);
    faults_.failRequestCode(request, status);
}

void SimCamera::failBusAddress(uint8_t busAddress, NTSTATUS status)
{
    std::lock_guard lock(mutex_);
    faults_.failBusAddress(busAddress, status);
}

void SimCamera::shortenReads(uint8_t request)
{
    std::lock_guard lock(mutex_);
    faults_.shortenReads(request);
}

bool SimCamera::stickRegister(uint8_t busAddress, uint16_t reg)
{
    std::lock_guard lock(mutex_);
    Chip* chip = chipAt(busAddress);
    if (!chip)
        return false;
    chip->stick(reg);
    return true;
}

void SimCamera::failAlternateSetting(uint8_t setting)
{
    std::lock_guard lock(mutex_);
    faults_.failAlternateSetting(setting);
}

void SimCamera::dropVideoBandwidth(uint8_t setting)
{
    std::lock_guard lock(mutex_);
    // Dropping the selected setting's bandwidth stops a running stream at once, so
    // videoStateChanged must see the state from before. Dropping another setting's leaves the
    // stream running.
    const bool wasRunning = videoRunningLocked();
    faults_.dropVideoBandwidth(setting);
    videoStateChanged(wasRunning);
}

void SimCamera::cutFrame(uint32_t bytes)
{
    std::lock_guard lock(mutex_);
    faults_.cutFrame(bytes);
}

// Also frees the registers held by stickRegister, which live in the chips and not in faults_.
// Bandwidth that comes back can restart the stream, hence the state check around it. An unplugged
// camera stays unplugged.
void SimCamera::clearFaults()
{
    std::lock_guard lock(mutex_);
    const bool wasRunning = videoRunningLocked();
    faults_.clear();
    for (const auto& chip : chips_)
        chip->releaseStuck();
    videoStateChanged(wasRunning);
}

void SimCamera::unplug()
{
    std::lock_guard lock(mutex_);
    connected_ = false;
    // Sleeping readers have no other way to notice the unplug: they wake, find connected_ false
    // and return. awaitReader gives up in the same way.
    videoChanged_.notify_all();
    readerChanged_.notify_all();
}

// ---------------------------------------------------------------------------
// Video

bool SimCamera::videoRunningLocked() const
{
    // The bridge sends only once the driver has started it, and only over a
    // video pipe that has bandwidth.
    return bridge_[kControlRegister] == kVideoRunning && faults_.hasVideoBandwidth(alternateSetting_);
}

// A video decoder sets the pace by its own field interval, so for such a camera frameInterval_ has
// no effect on timing.
std::chrono::microseconds SimCamera::frameIntervalLocked() const
{
    if (const auto* decoder = chipOfType<VideoDecoderChip>())
        return decoder->fieldInterval();
    return frameInterval_;
}

// Must be called with the mutex held, after the change, with the state from before it. Only a
// start sets a new first-frame time; a stream that keeps running keeps its schedule.
void SimCamera::videoStateChanged(bool wasRunning)
{
    const bool running = videoRunningLocked();
    if (running && !wasRunning)
        nextFrameAt_ = std::chrono::steady_clock::now() + frameIntervalLocked(); // the first exposure
    if (!running)
        pendingFrames_ = 0; // frames of a stopped stream are gone
    videoChanged_.notify_all();
}

void SimCamera::setFramePacing(FramePacing pacing)
{
    std::lock_guard lock(mutex_);
    // Setting the same pacing again changes nothing. Without this return it would throw away
    // frames already pumped and delay the next timed one.
    if (pacing == pacing_)
        return;
    pacing_ = pacing;
    pendingFrames_ = 0;
    nextFrameAt_ = std::chrono::steady_clock::now() + frameIntervalLocked();
    videoChanged_.notify_all();
}

void SimCamera::setFrameInterval(std::chrono::microseconds interval)
{
    std::lock_guard lock(mutex_);
    // Values below 1 microsecond are raised to 1, so the due time in waitForFrame still moves
    // forward with each frame. A frame already scheduled keeps its time; the new interval counts
    // from the one after.
    frameInterval_ = std::max(interval, std::chrono::microseconds(1));
    ownPace_ = false;
    videoChanged_.notify_all();
}

std::chrono::microseconds SimCamera::frameInterval() const
{
    std::lock_guard lock(mutex_);
    return frameIntervalLocked();
}

void SimCamera::setFrameGenerator(FrameGenerator generator)
{
    std::lock_guard lock(mutex_);
    // An empty generator brings the counting frames back. The pointer is replaced and not the
    // function behind it, so a readFrame in progress finishes with the generator it copied.
    generator_ = std::make_shared<const FrameGenerator>(generator ? std::move(generator) : FrameGenerator(countingFrame));
    ownPicture_ = false;
}

void SimCamera::setChoosesOwnVideo(bool chooses)
{
    std::lock_guard lock(mutex_);
    ownPicture_ = ownPace_ = chooses;
}

// Offers a picture and a pace that count only while the camera chooses its own. The two are judged
// separately: after setFrameInterval the picture is still taken but the interval is not. An empty
// generator or an interval of 0 or less is ignored.
void SimCamera::adoptVideo(FrameGenerator generator, std::chrono::microseconds interval)
{
    std::lock_guard lock(mutex_);
    if (ownPicture_ && generator)
        generator_ = std::make_shared<const FrameGenerator>(std::move(generator));
    if (ownPace_ && interval.count() > 0) {
        frameInterval_ = interval;
        videoChanged_.notify_all();
    }
}

// Adds one frame to the count, and each read takes one, so frames pumped ahead of the reader wait
// for it. Returns false, adding nothing, under timed pacing, after an unplug or while video is
// stopped.
bool SimCamera::pumpFrame()
{
    std::lock_guard lock(mutex_);
    if (pacing_ != FramePacing::Manual || !connected_ || !videoRunningLocked())
        return false;
    ++pendingFrames_;
    videoChanged_.notify_all();
    return true;
}

bool SimCamera::readerIsStarvedLocked() const
{
    // A pumped frame that the reader has not yet taken makes this false. The reader takes the
    // frame and leaves the waiting count under one hold of the mutex, so a reader that was just
    // served is not mistaken for one waiting again.
    return waitingReaders_ > 0 && pendingFrames_ == 0;
}

// Lets a test pump one frame at a time: wait here, call pumpFrame, repeat. True means a reader is
// blocked with nothing left to take; false means the timeout passed or the camera was unplugged.
bool SimCamera::awaitReader(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    readerChanged_.wait_for(lock, timeout, [this] { return !connected_ || readerIsStarvedLocked(); });
    return connected_ && readerIsStarvedLocked();
}

uint64_t SimCamera::framesDelivered() const
{
    std::lock_guard lock(mutex_);
    return framesDelivered_;
}

void SimCamera::cancelRead()
{
    std::lock_guard lock(mutex_);
    // Waiting readers end now; with none waiting the next read takes the
    // cancel, as with a transfer cancelled just before it was submitted.
    cancelPending_ = true;
    // The generation tells each waiting reader that a cancel came after it started. The flag alone
    // could not, because the first reader to wake clears it.
    ++cancelGeneration_;
    waitingReaders_ = 0;
    videoChanged_.notify_all();
    readerChanged_.notify_all();
}

// Enter with the mutex held; it is released only during the waits and is held again on return.
// Unplug is checked first, then cancel, then frames, so a cancelled reader does not take a frame
// that is also due.
NTSTATUS SimCamera::waitForFrame(std::unique_lock<std::mutex>& lock, uint64_t cancelSeen)
{
    using Clock = std::chrono::steady_clock;
    for (;;) {
        if (!connected_)
            return STATUS_DEVICE_NOT_CONNECTED;
        if (cancelGeneration_ != cancelSeen)
            return STATUS_CANCELLED;
        if (videoRunningLocked()) {
            if (pacing_ == FramePacing::Manual) {
                if (pendingFrames_ > 0) {
                    --pendingFrames_;
                    return STATUS_SUCCESS;
                }
            } else {
                const auto now = Clock::now();
                if (now >= nextFrameAt_) {
                    // A reader more than a frame late resynchronises instead
                    // of receiving a burst.
                    const auto interval = frameIntervalLocked();
                    // With a 33 ms interval and a frame due at 100 ms, a read at 110 sets the next
                    // for 133, keeping the rhythm. A read at 140 is 40 ms late, so the next is due
                    // at 173.
                    nextFrameAt_ = now - nextFrameAt_ >= interval ? now + interval : nextFrameAt_ + interval;
                    return STATUS_SUCCESS;
                }
                // The wait may end early, through a notification or for no reason, so the loop
                // checks everything again instead of assuming the frame is due.
                videoChanged_.wait_until(lock, nextFrameAt_);
                continue;
            }
        }
        // Reached when video is stopped, or under manual pacing with no frame pending. There is no
        // deadline, so any code that could let a reader proceed has to notify videoChanged_.
        videoChanged_.wait(lock);
    }
}

NTSTATUS SimCamera::readFrame(void* buffer, uint32_t length, uint32_t* actual)
{
    if (actual == nullptr)
        return STATUS_INVALID_PARAMETER;
    *actual = 0;
    if (buffer == nullptr || length == 0)
        return STATUS_INVALID_PARAMETER;

    std::unique_lock lock(mutex_);
    if (!connected_)
        return STATUS_DEVICE_NOT_CONNECTED;
    if (cancelPending_) {
        // One read uses up the waiting cancel. Several cancels with no reader waiting set the same
        // flag, so they still end only one read.
        cancelPending_ = false;
        return STATUS_CANCELLED;
    }
    const uint64_t cancelSeen = cancelGeneration_;
    ++waitingReaders_;
    readerChanged_.notify_all();
    const NTSTATUS status = waitForFrame(lock, cancelSeen);
    // cancelRead has set the count to 0, so subtracting again would miscount, perhaps removing a
    // reader that arrived since.
    if (cancelGeneration_ == cancelSeen)
        --waitingReaders_; // a cancel has already let go of every waiting reader
    if (status == STATUS_CANCELLED)
        cancelPending_ = false;
    readerChanged_.notify_all();
    if (!NT_SUCCESS(status))
        return status;
    // Numbered under the mutex, so two readers never get the same frame number. The frame counts
    // as delivered before its bytes are generated.
    const uint64_t frameNumber = framesDelivered_++;
    // The copied pointer keeps the generator alive if setFrameGenerator replaces it while the
    // unlocked call below is running.
    const auto generator = generator_;
    const auto cut = faults_.takeFrameCut();
    lock.unlock();

    // Outside the lock, so a slow generator (or one that looks at the chips)
    // never holds up requests.
    const uint32_t sent = (*generator)(static_cast<uint8_t*>(buffer), length, frameNumber);
    *actual = std::min({ sent, length, cut.value_or(length) });
    return STATUS_SUCCESS;
}

} // namespace zelcam::sim
