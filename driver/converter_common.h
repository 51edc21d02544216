#pragma once
// Small pieces every frame converter uses.

#include <cstdint>

#include "platform/kernel/ntstatus.h"

namespace converter {

// The frame is not delivered; its buffer waits for the next one.
inline NTSTATUS Drop(ULONG* bytesReturned)
{
    if (bytesReturned != nullptr)
        *bytesReturned = 0;
    return STATUS_CANCELLED;
}

inline NTSTATUS Deliver(ULONG* bytesReturned, ULONG length)
{
    if (bytesReturned != nullptr)
        *bytesReturned = length;
    return STATUS_SUCCESS;
}

inline uint8_t Clamp255(int64_t v)
{
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

} // namespace converter
