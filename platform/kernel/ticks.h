#pragma once
// The programs' millisecond counters: the system tick counter and the
// multimedia timer. Both run on the monotonic clock from an arbitrary start
// and wrap after 2^32 ms, so a wait measures elapsed time as the unsigned
// difference of two readings.

#include "platform/kernel/wintypes.h"

DWORD GetTickCount();
DWORD timeGetTime();
