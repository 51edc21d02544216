#pragma once
// A simulated camera: the USB bridge with its registers, ports and video
// pipe, and the chips of one camera model on the bridge's two-wire bus. It
// answers everything the transport asks of a camera, records every vendor
// request, and shows the faults a test injects.
//
// Thread-safe: the video is read on a streaming thread while requests arrive
// on another, and a reader waiting for a frame never holds up a request.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/kernel/ntstatus.h"
#include "platform/usbcamd/transport.h"
#include "sim/camera/chip.h"
#include "sim/camera/chip_table.h"
#include "sim/camera/fault_plan.h"

namespace zelcam::sim {

// USB ids of the simulated bridge. 0xFFFF is not a vendor id anyone holds, so
// the ids cannot be mistaken for a real device's.
inline constexpr uint16_t kSimVendorId = 0xFFFF;
inline constexpr uint16_t kSimProductId = 0x5A43;

// One vendor request as the bridge saw it.
struct RequestRecord {
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint32_t length = 0;
    bool getData = false;
    uint8_t busAddress = 0; // bridge register 0 when the request arrived
    NTSTATUS status = STATUS_SUCCESS;
    uint16_t answer = 0; // a successful read's bytes as a little-endian value

    friend bool operator==(const RequestRecord&, const RequestRecord&) = default;
};

struct SettingAttempt {
    uint8_t setting = 0;
    NTSTATUS status = STATUS_SUCCESS;

    friend bool operator==(const SettingAttempt&, const SettingAttempt&) = default;
};

enum class FramePacing {
    RealTime, // one frame per frame interval while the video runs
    Manual,   // one frame per pumpFrame(), for deterministic tests
};

// Fills data with one raw frame of the given length and returns how many
// bytes the camera sent (less than length only for compressed frames).
using FrameGenerator = std::function<uint32_t(uint8_t* data, uint32_t length, uint64_t frameNumber)>;

// The default content: byte i of frame n is (n + i) mod 256.
uint32_t countingFrame(uint8_t* data, uint32_t length, uint64_t frameNumber);

class SimCamera {
public:
    // Bridge registers.
    static constexpr uint8_t kBusAddressRegister = 0;
    static constexpr uint8_t kIdleFlagRegister = 2; // write-only
    static constexpr uint8_t kControlRegister = 15;
    // The control word with which the driver starts the video.
    static constexpr uint8_t kVideoRunning = 31;

    static constexpr uint8_t kVideoInterface = 0;
    static constexpr uint8_t kAlternateSettingCount = 8;
    static constexpr uint8_t kStatusEndpoint = 0x81;
    static constexpr uint8_t kVideoEndpoint = 0x82;
    static constexpr uint16_t kVideoPacketSize = 512;
    static constexpr std::chrono::microseconds kDefaultFrameInterval { 33'333 };

    // Throws std::invalid_argument for a model detection cannot find or a
    // variant the model does not have.
    explicit SimCamera(unsigned model, SimVariant variant = SimVariant::Standard);
    SimCamera(const SimCamera&) = delete;
    SimCamera& operator=(const SimCamera&) = delete;

    unsigned model() const { return model_; }
    SimVariant variant() const { return variant_; }

    // --- The device as the transport sees it -----------------------------
    NTSTATUS describe(usbcamd::DeviceDescription& description) const;
    NTSTATUS controlVendor(uint8_t request, uint16_t value, uint16_t index, void* buffer, uint32_t* length,
        bool getData);
    NTSTATUS selectAlternateSetting(uint8_t interfaceNumber, uint8_t alternateSetting,
        std::vector<usbcamd::PipeInfo>& pipes);
    // The pipes the video interface has at a setting, without selecting it.
    std::vector<usbcamd::PipeInfo> pipesOfSetting(uint8_t alternateSetting) const;

    // One vendor request as the bus carries it, for a host that sees the
    // bridge's data stage itself. A read writes the bridge's answer to data
    // (room for length bytes) and reports in sent how many bytes the bridge
    // sent: fewer than asked is a short answer, which the transport refuses.
    // status is the failure the request met (FaultPlan tells how each shows
    // on the bus). The trace records the status controlVendor would report.
    struct BusAnswer {
        NTSTATUS status = STATUS_SUCCESS;
        uint32_t sent = 0;
    };
    BusAnswer answerVendorRequest(uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
        uint32_t length, bool getData);
    NTSTATUS readFrame(void* buffer, uint32_t length, uint32_t* actual);
    // Ends a waiting readFrame with STATUS_CANCELLED; with none waiting, the
    // next readFrame returns it at once. The read after that waits again.
    void cancelRead();
    bool isConnected() const;

    // --- Bridge state ------------------------------------------------------
    uint8_t bridgeRegister(uint8_t reg) const;
    // Every value written to the control register, in order.
    std::vector<uint8_t> controlWordHistory() const;
    uint16_t portControl() const;
    uint16_t outputPort() const;
    void setInputPort(uint8_t value); // bit set: alarm input quiet
    void setFrontEndIdentification(std::optional<uint16_t> identification);
    uint8_t alternateSetting() const;
    std::vector<SettingAttempt> settingAttempts() const;
    bool isVideoRunning() const;

    // --- Chips -------------------------------------------------------------
    bool hasChipAt(uint8_t busAddress) const;
    // What a bus read would see; the page counts on paged chips only.
    std::optional<uint16_t> chipRegister(uint8_t busAddress, uint16_t reg, uint16_t page = 0) const;
    // Sets a register as the chip itself would, read-only or not.
    bool setChipRegister(uint8_t busAddress, uint16_t reg, uint16_t value, uint16_t page = 0);
    // MT9D111 variables; nothing on other models.
    std::optional<uint16_t> mcuVariable(uint8_t driver, uint8_t offset) const;
    bool setMcuVariable(uint8_t driver, uint8_t offset, uint16_t value);
    // Video decoder inputs 0-3; false on other models.
    bool setInputSignal(unsigned input, bool present);

    // --- Request trace -----------------------------------------------------
    std::vector<RequestRecord> trace() const;
    void clearTrace();
    // The trace keeps the newest entries up to this count.
    void setTraceCapacity(size_t entries);

    // --- Faults ------------------------------------------------------------
    void failNthRequest(unsigned n, NTSTATUS status = STATUS_IO_DEVICE_ERROR);
    void failRequestCode(uint8_t request, NTSTATUS status = STATUS_IO_DEVICE_ERROR);
    void failBusAddress(uint8_t busAddress, NTSTATUS status = STATUS_IO_DEVICE_ERROR);
    void shortenReads(uint8_t request);
    bool stickRegister(uint8_t busAddress, uint16_t reg);
    void failAlternateSetting(uint8_t setting);
    void dropVideoBandwidth(uint8_t setting);
    // The next frame read ends after this many bytes.
    void cutFrame(uint32_t bytes);
    // Removes every injected fault except an unplug.
    void clearFaults();
    // For good: every later request and read answers STATUS_DEVICE_NOT_CONNECTED.
    void unplug();

    // --- Video -------------------------------------------------------------
    void setFramePacing(FramePacing pacing);
    // The interval between frames in real time. A camera with a video
    // decoder paces its fields by the television standard the decoder was
    // set to instead: two fields a picture.
    void setFrameInterval(std::chrono::microseconds interval);
    // The interval real-time pacing keeps now.
    std::chrono::microseconds frameInterval() const;
    // nullptr restores countingFrame.
    void setFrameGenerator(FrameGenerator generator);
    // A camera that chooses its own video takes the picture and pace the
    // transport hands it for each format the host opens (adoptVideo), as a
    // camera on the bus sends what the driver set it up for. A test's own
    // generator or interval overrides that part for good. Off unless set:
    // a camera a test builds sends counting frames at the default pace.
    void setChoosesOwnVideo(bool chooses);
    void adoptVideo(FrameGenerator generator, std::chrono::microseconds interval);
    // Manual pacing: releases one frame to the reader. false (and nothing
    // released) while the video is not running or the pacing is real time.
    bool pumpFrame();
    // Waits until a readFrame waits with no released frame left for it, so
    // after pumpFrame() it returns once the reader has taken the frame and
    // come back for the next. false on timeout or when unplugged.
    bool awaitReader(std::chrono::milliseconds timeout);
    uint64_t framesDelivered() const;

private:
    struct RequestRow;
    static const RequestRow* findRequest(uint8_t request);

    Chip* chipAt(uint8_t busAddress) const;
    template <class ChipType> ChipType* chipOfType() const;
    BusAnswer answerLocked(uint8_t request, uint16_t value, uint16_t index, uint8_t* data, uint32_t length,
        bool getData);
    NTSTATUS execute(const RequestRow& row, const RequestRecord& record, uint16_t& answer);
    NTSTATUS writeBridgeRegister(uint16_t reg, uint16_t value);
    void appendTrace(const RequestRecord& record);
    std::vector<usbcamd::PipeInfo> pipesFor(uint8_t setting) const;
    bool videoRunningLocked() const;
    std::chrono::microseconds frameIntervalLocked() const;
    void videoStateChanged(bool wasRunning);
    NTSTATUS waitForFrame(std::unique_lock<std::mutex>& lock, uint64_t cancelSeen);
    bool readerIsStarvedLocked() const;

    const unsigned model_;
    const SimVariant variant_;

    mutable std::mutex mutex_;
    std::condition_variable videoChanged_;
    std::condition_variable readerChanged_;

    std::vector<std::unique_ptr<Chip>> chips_;
    std::array<uint8_t, 256> bridge_ {};
    std::vector<uint8_t> controlWords_;
    uint16_t portControl_ = 0;
    uint16_t outputPort_ = 0;
    uint8_t inputPort_ = 0xFF;
    std::optional<uint16_t> frontEndId_;
    uint8_t alternateSetting_ = 0;
    std::vector<SettingAttempt> settingAttempts_;

    std::deque<RequestRecord> trace_;
    size_t traceCapacity_ = 1 << 16;
    FaultPlan faults_;
    bool connected_ = true;

    FramePacing pacing_ = FramePacing::RealTime;
    std::chrono::microseconds frameInterval_ = kDefaultFrameInterval;
    bool ownPicture_ = false;
    bool ownPace_ = false;
    std::chrono::steady_clock::time_point nextFrameAt_;
    std::shared_ptr<const FrameGenerator> generator_;
    uint64_t pendingFrames_ = 0;
    uint64_t framesDelivered_ = 0;
    uint64_t cancelGeneration_ = 0;
    bool cancelPending_ = false;
    unsigned waitingReaders_ = 0; // waiting, and not yet let go by a cancel
};

} // namespace zelcam::sim
