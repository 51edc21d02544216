// Worker pool for the frame converters.
#include "driver/convert/pool.h"

#include "driver/camera_context.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace zelcam {
namespace {

unsigned HardwareThreads()
{
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

// The CPU a helper costs a frame whatever its share: its wake-up, the
// sleep after it, and the cache lines it pulls over; 60 to 140 us on a
// shared virtual machine (bench/zelcamsrc_bench.cpp, BM_PoolHelperCost). A
// helper joins a frame only when it has at least this much work to take
// over, so that helpers add no more than about half their work; below it
// the caller alone is cheaper.
constexpr std::chrono::nanoseconds kHelperPays { 250'000 };

// Threads running on the machine now besides the caller, as the kernel
// counts them; 0 where the count cannot be read. A few microseconds.
unsigned RunningElsewhere()
{
    static const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[128];
    const ssize_t n = ::pread(fd, text, sizeof text, 0);
    if (n <= 0)
        return 0;
    const unsigned running = RunningInLoadAverage(std::string_view(text, static_cast<size_t>(n)));
    return running > 0 ? running - 1 : 0;
}

// One frame's bands. Lives on the caller's stack; helpers reach it only
// through Pool::job_, under the pool's mutex, and leave it before the
// caller returns.
struct Job {
    const std::function<void(unsigned, size_t)>* task = nullptr;
    size_t bands = 0;
    std::atomic<size_t> next { 0 };
    uint64_t serial = 0; // tells frames apart for helpers that joined one
    unsigned wanted = 0; // helpers 1..wanted are asked to join as workers 1..wanted
    unsigned inside = 0; // helpers still taking bands
};

// Runs bands until none is left; returns how many it ran.
size_t TakeBands(Job& job, unsigned worker)
{
    for (size_t ran = 0;; ++ran) {
        const size_t band = job.next.fetch_add(1, std::memory_order_relaxed);
        if (band >= job.bands)
            return ran;
        (*job.task)(worker, band);
    }
}

class Pool {
    struct Helper {
        std::condition_variable wake; // the helper waits here for a frame
        std::thread thread;
    };

public:
    unsigned Size()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return Wanted();
    }

    void SetSize(unsigned count)
    {
        std::lock_guard<std::mutex> config(configMutex_);
        std::vector<std::unique_ptr<Helper>> old;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            wanted_ = count;
            if (helpers_.size() + 1 == Wanted())
                return;
            stopping_ = true;
            old.swap(helpers_);
        }
        // Helpers in a frame finish its bands first; frames that come
        // meanwhile run on their own thread.
        for (const auto& helper : old)
            helper->wake.notify_all();
        for (const auto& helper : old)
            helper->thread.join();
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = false;
    }

    void Run(unsigned maxWorkers, size_t bands, const std::function<void(unsigned, size_t)>& task, BandCost* cost)
    {
        if (bands == 0)
            return;
        Job job;
        job.task = &task;
        job.bands = bands;
        // A band's cost as the last frame of as many bands found it calls
        // the helpers before the first band; without it the first band
        // alone tells what the frame costs.
        const int64_t known = cost != nullptr && cost->bands == bands ? cost->nanos.load() : 0;
        bool called = known > 0 && Call(job, maxWorkers, std::chrono::nanoseconds(known), bands);
        const auto start = std::chrono::steady_clock::now();
        size_t ran = 0;
        const size_t first = job.next.fetch_add(1, std::memory_order_relaxed);
        if (first < bands) {
            task(0, first);
            ran = 1;
        }
        if (!called)
            called = Call(job, maxWorkers, std::chrono::steady_clock::now() - start, bands - 1);
        ran += TakeBands(job, 0);
        if (cost != nullptr && ran > 0) {
            // The caller's bands on average: bands need not be alike.
            const auto spent
                = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
            cost->nanos = std::max<int64_t>(1, spent.count() / static_cast<int64_t>(ran));
            cost->bands = bands;
        }
        if (!called)
            return;
        // Every band is taken; wait only for helpers still in one.
        std::unique_lock<std::mutex> lock(mutex_);
        job_ = nullptr;
        left_.wait(lock, [&] { return job.inside == 0; });
    }

private:
    unsigned Wanted() const { return wanted_ == 0 ? HardwareThreads() : wanted_; }

    // Asks as many helpers to join as `left` bands of `band` each pay for;
    // false when none join.
    bool Call(Job& job, unsigned maxWorkers, std::chrono::nanoseconds band, size_t left)
    {
        if (left < 2 || maxWorkers <= 1)
            return false;
        const auto pays = static_cast<size_t>(band * left / kHelperPays);
        if (pays == 0)
            return false;
        const unsigned others = RunningElsewhere();
        unsigned helpers = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const unsigned workers = WorkersBeside(Wanted(), HardwareThreads(), others);
            helpers = static_cast<unsigned>(
                std::min<size_t>({ pays, left - 1, size_t { maxWorkers } - 1, size_t { workers } - 1 }));
            if (helpers > 0 && (job_ != nullptr || stopping_))
                helpers = 0; // the helpers are another camera's now
            if (helpers == 0)
                return false;
            if (helpers_.empty())
                for (unsigned i = 1; i < Wanted(); ++i) {
                    auto helper = std::make_unique<Helper>();
                    helper->thread = std::thread([this, i, h = helper.get()] { Serve(i, *h); });
                    helpers_.push_back(std::move(helper));
                }
            job.serial = ++serial_;
            job.wanted = helpers;
            job_ = &job;
            // The same helpers each time, so that they keep to their cores;
            // those not asked sleep on. Under the mutex: a resize may take
            // the helpers away as soon as it is free.
            for (unsigned i = 0; i < helpers; ++i)
                helpers_[i]->wake.notify_one();
        }
        return true;
    }

    // Helper `number` joins the frames that ask for it, as that worker.
    void Serve(unsigned number, Helper& self)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        uint64_t served = 0;
        for (;;) {
            self.wake.wait(lock,
                [&] { return stopping_ || (job_ != nullptr && job_->serial != served && number <= job_->wanted); });
            if (stopping_)
                return;
            Job& job = *job_;
            served = job.serial;
            ++job.inside;
            lock.unlock();
            TakeBands(job, number);
            lock.lock();
            if (--job.inside == 0)
                left_.notify_all();
        }
    }

    std::mutex configMutex_; // one resize at a time
    std::mutex mutex_;
    std::condition_variable left_; // a frame's caller waits here for its last helper
    unsigned wanted_ = 0;
    bool stopping_ = false;
    std::vector<std::unique_ptr<Helper>> helpers_; // helper i + 1
    Job* job_ = nullptr;
    uint64_t serial_ = 0;
};

// The pool lives as long as the process: a stream may still be converting a
// frame while the process exits, and static destructors must not take the
// workers from under it.
Pool& ThePool()
{
    static Pool* pool = new Pool;
    return *pool;
}

} // namespace

// No more workers than there are cores nobody else runs on: a worker that
// shares its core with a busy process runs at half speed and is taken off
// it for whole time slices while holding a band that the frame waits for.
// But more than half the pool: on a machine busy everywhere, shared cores
// still do more than the caller alone.
unsigned WorkersBeside(unsigned size, unsigned cores, unsigned others)
{
    const unsigned free = others >= cores ? 0 : cores - others;
    return std::clamp(free, std::min(size, size / 2 + 1), size);
}

unsigned RunningInLoadAverage(std::string_view text)
{
    // The fourth field: running/total.
    size_t at = 0;
    for (int field = 0; field < 3; ++field) {
        at = text.find(' ', at);
        if (at == std::string_view::npos)
            return 0;
        ++at;
    }
    unsigned running = 0;
    const char* end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data() + at, end, running);
    if (error != std::errc {} || next == end || *next != '/')
        return 0;
    return running;
}

void RunConverterBands(
    unsigned maxWorkers, size_t bands, const std::function<void(unsigned, size_t)>& task, BandCost* cost)
{
    ThePool().Run(maxWorkers, bands, task, cost);
}

unsigned ConverterPoolSize() { return ThePool().Size(); }

void SetConverterPoolSize(unsigned count) { ThePool().SetSize(count); }

} // namespace zelcam

void SetConverterThreads(unsigned count) { zelcam::SetConverterPoolSize(count); }

unsigned ConverterThreads() { return zelcam::ConverterPoolSize(); }
