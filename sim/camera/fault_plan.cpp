/*
 * Records requested faults and answers which of them applies as the camera works. Faults by
 * request position and frame cuts are used up once taken; those by request code, bus address or
 * alternate setting last until clear.
 */
#include "sim/camera/fault_plan.h"

namespace zelcam::sim {

void FaultPlan::failNthRequest(unsigned n, NTSTATUS status)
{
    // Positions are relative to requests already counted: after 5 requests, n = 2 stores key 7.
    // Zero is ignored, and a repeated position replaces the earlier status.
    if (n > 0)
        failingRequests_[requestCount_ + n] = status;
}

void FaultPlan::failRequestCode(uint8_t request, NTSTATUS status)
{
    failingCodes_[request] = status;
}

void FaultPlan::failBusAddress(uint8_t address, NTSTATUS status)
{
    failingAddresses_[address] = status;
}

void FaultPlan::shortenReads(uint8_t request)
{
    shortened_.insert(request);
}

void FaultPlan::failAlternateSetting(uint8_t setting)
{
    failedSettings_.insert(setting);
}

void FaultPlan::dropVideoBandwidth(uint8_t setting)
{
    noBandwidth_.insert(setting);
}

void FaultPlan::cutFrame(uint32_t bytes)
{
    frameCuts_.push_back(bytes);
}

std::optional<uint32_t> FaultPlan::takeFrameCut()
{
    if (frameCuts_.empty())
        return std::nullopt;
    const uint32_t bytes = frameCuts_.front();
    frameCuts_.pop_front();
    return bytes;
}

// requestCount_ keeps running, which is harmless because new positions are counted from it.
void FaultPlan::clear()
{
    failingRequests_.clear();
    failingCodes_.clear();
    failingAddresses_.clear();
    shortened_.clear();
    failedSettings_.clear();
    noBandwidth_.clear();
    frameCuts_.clear();
}

std::optional<NTSTATUS> FaultPlan::takeRequest(uint8_t request, std::optional<uint8_t> busAddress)
{
    ++requestCount_;
    // Position wins over code, and code over bus address.
    if (const auto it = failingRequests_.find(requestCount_); it != failingRequests_.end()) {
        const NTSTATUS status = it->second;
        failingRequests_.erase(it);
        return status;
    }
    if (const auto it = failingCodes_.find(request); it != failingCodes_.end())
        return it->second;
    if (busAddress) {
        if (const auto it = failingAddresses_.find(*busAddress); it != failingAddresses_.end())
            return it->second;
    }
    return std::nullopt;
}

} // namespace zelcam::sim
