#pragma once
// Line errors as ClearCommError reports them, from the driver's running
// counts of frame, overrun, parity, break and buffer-overrun events.

#include <cstdint>

#include "platform/kernel/wintypes.h"

namespace zelcam::serial {

struct LineCounts {
    uint32_t frame = 0;
    uint32_t overrun = 0;
    uint32_t parity = 0;
    uint32_t brk = 0;
    uint32_t bufferOverrun = 0;
};

// The CE_ flags of every count that moved from before to after. Counts wrap,
// so any difference is a change.
DWORD commErrorsBetween(const LineCounts& before, const LineCounts& after);

} // namespace zelcam::serial
