#pragma once
// Talks to a simulated camera the way the driver does: one vendor request at
// a time, reads into a small buffer taken as a little-endian value.

#include <array>
#include <cstdint>
#include <optional>

#include "sim/camera/sim_camera.h"

namespace zelcam::sim::test {

// A read's status and the buffer as the request left it. The buffer starts
// filled with kUntouched so a test can see whether a failed read wrote it.
struct ReadResult {
    static constexpr uint8_t kUntouched = 0xEE;

    NTSTATUS status = STATUS_UNSUCCESSFUL;
    std::array<uint8_t, 4> bytes { kUntouched, kUntouched, kUntouched, kUntouched };

    bool untouched() const
    {
        return bytes == std::array<uint8_t, 4> { kUntouched, kUntouched, kUntouched, kUntouched };
    }
};

class BridgeClient {
public:
    explicit BridgeClient(SimCamera& camera)
        : camera_(camera)
    {
    }

    NTSTATUS write(uint8_t request, uint16_t index, uint16_t value)
    {
        uint32_t length = 0;
        return camera_.controlVendor(request, value, index, nullptr, &length, false);
    }

    // Bridge register 0 := address (request 10).
    NTSTATUS select(uint8_t address) { return write(10, 0, address); }

    ReadResult readRaw(uint8_t request, uint16_t index, uint32_t length)
    {
        ReadResult result;
        result.status = camera_.controlVendor(request, 0, index, result.bytes.data(), &length, true);
        return result;
    }

    // The value read (one or two bytes, low byte first), or nothing on failure.
    std::optional<uint16_t> read(uint8_t request, uint16_t index, uint32_t length)
    {
        const ReadResult result = readRaw(request, index, length);
        if (!NT_SUCCESS(result.status))
            return std::nullopt;
        return length == 1 ? result.bytes[0] : static_cast<uint16_t>(result.bytes[0] | (result.bytes[1] << 8));
    }

private:
    SimCamera& camera_;
};

} // namespace zelcam::sim::test
