#pragma once
// The faults a test has asked a simulated camera to show. Not thread-safe:
// the camera guards it with its own lock.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>

#include "platform/kernel/ntstatus.h"

namespace zelcam::sim {

// The status a request fails with also says how the failure shows on the
// bus: STATUS_UNSUCCESSFUL is a stall (the bridge refuses the request with
// a STALL handshake), STATUS_DEVICE_NOT_CONNECTED a device that has left the
// bus, and any other status (STATUS_IO_DEVICE_ERROR by default) a transfer
// that broke off without a handshake.
class FaultPlan {
public:
    // n = 1 fails the next vendor request, 2 the one after, and so on; each
    // call schedules one more failure.
    void failNthRequest(unsigned n, NTSTATUS status);
    void failRequestCode(uint8_t request, NTSTATUS status);
    // Requests forwarded to the bus while the bridge addresses this device.
    void failBusAddress(uint8_t address, NTSTATUS status);
    // Reads with this code answer fewer bytes than asked.
    void shortenReads(uint8_t request);
    void failAlternateSetting(uint8_t setting);
    // Selecting this setting leaves the video pipe with no packet size.
    void dropVideoBandwidth(uint8_t setting);
    // The next frame ends after this many bytes, as when the bridge loses
    // part of a frame; each call cuts one more frame.
    void cutFrame(uint32_t bytes);
    void clear();

    // Counts one vendor request and returns the status it must fail with
    // before the device acts on it. busAddress is set for requests forwarded
    // to the bus.
    std::optional<NTSTATUS> takeRequest(uint8_t request, std::optional<uint8_t> busAddress);
    bool isShortened(uint8_t request) const { return shortened_.contains(request); }
    bool failsSetting(uint8_t setting) const { return failedSettings_.contains(setting); }
    bool hasVideoBandwidth(uint8_t setting) const { return !noBandwidth_.contains(setting); }
    // The length the next frame is cut to, if any; each frame takes one cut.
    std::optional<uint32_t> takeFrameCut();

private:
    uint64_t requestCount_ = 0;
    std::map<uint64_t, NTSTATUS> failingRequests_; // by 1-based request count
    std::map<uint8_t, NTSTATUS> failingCodes_;
    std::map<uint8_t, NTSTATUS> failingAddresses_;
    std::set<uint8_t> shortened_;
    std::set<uint8_t> failedSettings_;
    std::set<uint8_t> noBandwidth_;
    std::deque<uint32_t> frameCuts_;
};

} // namespace zelcam::sim
