/*
 * Backs the timed waits and time queries with whichever clock is installed, falling back to a
 * static real clock when none is. KeDelayExecutionThread turns its interval into a relative
 * duration and hands it to that clock, which either blocks the thread or just moves its own time.
 * The fake clock guards its time and its list of waits with one mutex, so several threads can
 * share it.
 */
#include "platform/kernel/delay.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace zelcam::kernel {

namespace {

RealClock gRealClock;
std::atomic<Clock*> gClock { nullptr };

} // namespace

int64_t RealClock::now100ns()
{
    using namespace std::chrono;
    // A steady clock has an arbitrary epoch, so these values serve for differences and deadlines,
    // not for calendar dates.
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() / 100;
}

void RealClock::sleep100ns(int64_t duration)
{
    if (duration > 0)
        std::this_thread::sleep_for(std::chrono::nanoseconds(duration * 100));
}

int64_t FakeClock::now100ns()
{
    std::lock_guard lock(mutex_);
    return now_;
}

void FakeClock::sleep100ns(int64_t duration)
{
    std::lock_guard lock(mutex_);
    sleeps_.push_back(duration);
    if (duration > 0)
        now_ += duration;
}

std::vector<int64_t> FakeClock::sleeps() const
{
    std::lock_guard lock(mutex_);
    return sleeps_;
}

int64_t FakeClock::totalSlept() const
{
    std::lock_guard lock(mutex_);
    int64_t total = 0;
    for (int64_t s : sleeps_)
        total += s;
    return total;
}

void FakeClock::clear()
{
    std::lock_guard lock(mutex_);
    // Only the record is emptied; now_ keeps its value, so time doesn't run backwards.
    sleeps_.clear();
}

void FakeClock::advance(int64_t duration)
{
    std::lock_guard lock(mutex_);
    now_ += duration;
}

Clock& clock()
{
    Clock* installed = gClock.load(std::memory_order_acquire);
    return installed ? *installed : gRealClock;
}

void setClock(Clock* clock)
{
    gClock.store(clock, std::memory_order_release);
}

} // namespace zelcam::kernel

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE, BOOLEAN, LARGE_INTEGER* interval)
{
    if (!interval)
        return STATUS_INVALID_PARAMETER;
    auto& clock = zelcam::kernel::clock();
    // Relative -50000 gives 50000 units, or 5 ms; absolute 1500 with the clock at 1000 gives 500.
    // A deadline already past becomes 0 below, which a fake clock still records.
    int64_t duration = interval->QuadPart < 0 ? -interval->QuadPart : interval->QuadPart - clock.now100ns();
    clock.sleep100ns(duration > 0 ? duration : 0);
    return STATUS_SUCCESS;
}

void KeQuerySystemTime(LARGE_INTEGER* currentTime)
{
    if (currentTime)
        currentTime->QuadPart = zelcam::kernel::clock().now100ns();
}
