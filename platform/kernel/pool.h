#pragma once
// Kernel pool allocation. Memory comes from the C heap; tests can make chosen
// allocations fail and can count what is still allocated.

#include <cstddef>
#include <cstdint>

#include "platform/kernel/wintypes.h"

enum POOL_TYPE {
    NonPagedPool = 0,
    PagedPool = 1,
    NonPagedPoolNx = 512,
};

// Returns nullptr when the allocation fails. The memory is not cleared.
PVOID ExAllocatePoolWithTag(POOL_TYPE poolType, SIZE_T numberOfBytes, ULONG tag);
PVOID ExAllocatePool(POOL_TYPE poolType, SIZE_T numberOfBytes);
void ExFreePoolWithTag(PVOID block, ULONG tag);
void ExFreePool(PVOID block);

namespace zelcam::pool {

// Makes the n-th allocation from now fail (1 = the next one); 0 clears it.
void failNth(uint64_t n);
// Makes every allocation fail after the next n have succeeded; clears with
// reset().
void failAllAfter(uint64_t n);
// Makes every allocation at least this large fail; 0 clears it.
void failAtLeast(SIZE_T bytes);
void reset();

// Blocks allocated and not yet freed, and their total size.
uint64_t outstandingBlocks();
uint64_t outstandingBytes();

} // namespace zelcam::pool
