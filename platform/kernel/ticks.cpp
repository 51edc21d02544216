/*
 * Both counters cut the same steady clock to 32 bits, so their readings can be compared with each
 * other.
 */
#include "platform/kernel/ticks.h"

#include <chrono>

namespace {

DWORD monotonicMilliseconds()
{
    using namespace std::chrono;
    return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

DWORD GetTickCount() { return monotonicMilliseconds(); }

DWORD timeGetTime() { return monotonicMilliseconds(); }
