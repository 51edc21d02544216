/*
 * Serves pool allocations from malloc and keeps a record of each live block with its size, so that
 * callers can count what is still allocated. An allocation first passes shouldFail, which applies
 * the failure rules set through zelcam::pool, and only then reaches malloc and the record. A free
 * must find its block in that record or the process aborts. Everything shares one PoolState,
 * touched only under its mutex.
 */
#include "platform/kernel/pool.h"

#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "platform/kernel/log.h"

namespace {

struct PoolState {
    std::mutex mutex;
    // Maps each live block to the size asked for, which the free path needs to lower bytes again.
    std::unordered_map<void*, SIZE_T> blocks;
    uint64_t bytes = 0;
    uint64_t failNth = 0; // countdown; fails when it reaches 1
    // Needed beside failAfter, because a count of 0 there means fail at once, not off.
    bool failAfterArmed = false;
    uint64_t failAfter = 0;
    SIZE_T failAtLeast = 0;
};

PoolState& state()
{
    static PoolState instance;
    return instance;
}

// Called with the mutex held. There is no early return, so both countdowns move on every request,
// even one that another rule fails. With failNth at 3, two requests lower it to 1, the third fails
// and leaves 0, which is off.
bool shouldFail(PoolState& s, SIZE_T size)
{
    bool fail = false;
    if (s.failNth) {
        if (s.failNth == 1)
            fail = true;
        --s.failNth;
    }
    if (s.failAfterArmed) {
        if (s.failAfter == 0)
            fail = true;
        else
            --s.failAfter;
    }
    if (s.failAtLeast && size >= s.failAtLeast)
        fail = true;
    return fail;
}

} // namespace

PVOID ExAllocatePoolWithTag(POOL_TYPE, SIZE_T numberOfBytes, ULONG)
{
    PoolState& s = state();
    std::lock_guard lock(s.mutex);
    if (shouldFail(s, numberOfBytes))
        return nullptr;
    // malloc(0) may return null, which would look like a failure, so an empty request takes one
    // byte but is recorded as 0.
    void* block = std::malloc(numberOfBytes ? numberOfBytes : 1);
    if (!block)
        return nullptr;
    s.blocks.emplace(block, numberOfBytes);
    s.bytes += numberOfBytes;
    return block;
}

PVOID ExAllocatePool(POOL_TYPE poolType, SIZE_T numberOfBytes)
{
    return ExAllocatePoolWithTag(poolType, numberOfBytes, 0);
}

void ExFreePoolWithTag(PVOID block, ULONG)
{
    if (!block)
        return;
    PoolState& s = state();
    {
        std::lock_guard lock(s.mutex);
        auto it = s.blocks.find(block);
        if (it == s.blocks.end()) {
            // Freeing what the pool never gave out corrupts memory on the
            // real platform; stop here where the fault is visible.
            ZELCAM_LOG(Kernel, Error, "ExFreePool: %p was not allocated from the pool", block);
            std::abort();
        }
        s.bytes -= it->second;
        s.blocks.erase(it);
    }
    // The record is erased before this point; freed first, the address could be handed to another
    // thread while its old entry still stood.
    std::free(block);
}

void ExFreePool(PVOID block)
{
    ExFreePoolWithTag(block, 0);
}

namespace zelcam::pool {

void failNth(uint64_t n)
{
    std::lock_guard lock(state().mutex);
    state().failNth = n;
}

void failAllAfter(uint64_t n)
{
    std::lock_guard lock(state().mutex);
    state().failAfterArmed = true;
    state().failAfter = n;
}

void failAtLeast(SIZE_T bytes)
{
    std::lock_guard lock(state().mutex);
    state().failAtLeast = bytes;
}

// Clears the failure rules only; the records of live blocks stay, so the outstanding counts remain
// true.
void reset()
{
    std::lock_guard lock(state().mutex);
    state().failNth = 0;
    state().failAfterArmed = false;
    state().failAfter = 0;
    state().failAtLeast = 0;
}

uint64_t outstandingBlocks()
{
    std::lock_guard lock(state().mutex);
    return state().blocks.size();
}

uint64_t outstandingBytes()
{
    std::lock_guard lock(state().mutex);
    return state().bytes;
}

} // namespace zelcam::pool
