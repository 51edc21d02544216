#pragma once
// Timed waits. Every wait of the driver goes through one process-wide clock:
// the real clock sleeps, a test's fake clock records the wait and returns at
// once, so a test of a sequence with long settling times runs instantly and
// can check the waits themselves.

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/kernel/ntstatus.h"

enum KPROCESSOR_MODE { KernelMode = 0, UserMode = 1 };

// Interval in 100 ns units: negative is relative to now, positive is an
// absolute time on the clock.
NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE waitMode, BOOLEAN alertable, LARGE_INTEGER* interval);

// Current time on the clock in 100 ns units.
void KeQuerySystemTime(LARGE_INTEGER* currentTime);

namespace zelcam::kernel {

class Clock {
public:
    virtual ~Clock() = default;
    virtual int64_t now100ns() = 0;
    virtual void sleep100ns(int64_t duration) = 0;
};

class RealClock final : public Clock {
public:
    int64_t now100ns() override;
    void sleep100ns(int64_t duration) override;
};

// Records each wait and advances its own time by it.
class FakeClock final : public Clock {
public:
    int64_t now100ns() override;
    void sleep100ns(int64_t duration) override;

    std::vector<int64_t> sleeps() const;
    int64_t totalSlept() const;
    void clear();
    void advance(int64_t duration);

private:
    mutable std::mutex mutex_;
    int64_t now_ = 0;
    std::vector<int64_t> sleeps_;
};

Clock& clock();
// Installs a clock (nullptr restores the real one). The caller keeps
// ownership and keeps it alive while installed.
void setClock(Clock* clock);

// Installs a clock for one scope.
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock) { setClock(&clock); }
    ~ScopedClock() { setClock(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

} // namespace zelcam::kernel
