// Worker pool for the frame converters.
#include "driver/convert/pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace zelcam {
namespace {

unsigned HardwareThreads()
{
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

constexpr std::chrono::microseconds kSpin { 50 };

inline void Pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

class Pool {
public:
    ~Pool() { Stop(); }

    unsigned Size()
    {
        std::lock_guard<std::mutex> run(runMutex_);
        return Wanted();
    }

    void SetSize(unsigned count)
    {
        // Waits for a frame in progress; the new workers start with the next one.
        std::lock_guard<std::mutex> run(runMutex_);
        wanted_ = count;
        if (started_ && Wanted() != helpers_.size() + 1)
            Stop();
    }

    void Run(unsigned maxWorkers, size_t bands, const std::function<void(unsigned, size_t)>& task)
    {
        std::lock_guard<std::mutex> run(runMutex_);
        if (!started_)
            Start();
        const unsigned workers
            = std::max(1u, std::min<unsigned>(maxWorkers, static_cast<unsigned>(helpers_.size() + 1)));
        if (workers == 1 || bands <= 1) {
            for (size_t band = 0; band < bands; ++band)
                task(0, band);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            task_ = &task;
            bands_ = bands;
            next_.store(0, std::memory_order_relaxed);
            workers_ = workers;
            pending_ = workers - 1;
            ++generation_;
            published_.store(generation_, std::memory_order_release);
        }
        start_.notify_all();
        Work(0);
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return pending_ == 0; });
        task_ = nullptr;
    }

private:
    unsigned Wanted() const { return wanted_ == 0 ? HardwareThreads() : wanted_; }

    void Start()
    {
        const unsigned count = Wanted();
        stopping_ = false;
        const uint64_t current = generation_;
        for (unsigned i = 1; i < count; ++i)
            helpers_.emplace_back([this, i, current] { Helper(i, current); });
        started_ = true;
    }

    void Stop()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        start_.notify_all();
        for (std::thread& t : helpers_)
            t.join();
        helpers_.clear();
        started_ = false;
    }

    void Work(unsigned worker)
    {
        for (;;) {
            const size_t band = next_.fetch_add(1, std::memory_order_relaxed);
            if (band >= bands_)
                return;
            (*task_)(worker, band);
        }
    }

    void Helper(unsigned index, uint64_t seen)
    {
        for (;;) {
            // Frames come back to back while streaming: a short spin catches
            // the next one without the cost of a wake-up.
            const auto until = std::chrono::steady_clock::now() + kSpin;
            while (published_.load(std::memory_order_acquire) == seen && std::chrono::steady_clock::now() < until)
                Pause();
            {
                std::unique_lock<std::mutex> lock(mutex_);
                start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
                if (stopping_)
                    return;
                seen = generation_;
                if (index >= workers_)
                    continue;
            }
            Work(index);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                --pending_;
            }
            done_.notify_one();
        }
    }

    std::mutex runMutex_; // one frame at a time
    unsigned wanted_ = 0;
    bool started_ = false;
    std::vector<std::thread> helpers_;

    std::mutex mutex_;
    std::condition_variable start_;
    std::condition_variable done_;
    bool stopping_ = false;
    uint64_t generation_ = 0;
    const std::function<void(unsigned, size_t)>* task_ = nullptr;
    size_t bands_ = 0;
    unsigned workers_ = 0;
    unsigned pending_ = 0;
    std::atomic<size_t> next_ { 0 };
    std::atomic<uint64_t> published_ { 0 }; // generation_, readable without the lock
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

void RunConverterBands(unsigned maxWorkers, size_t bands, const std::function<void(unsigned, size_t)>& task)
{
    ThePool().Run(maxWorkers, bands, task);
}

unsigned ConverterPoolSize() { return ThePool().Size(); }

void SetConverterPoolSize(unsigned count) { ThePool().SetSize(count); }

} // namespace zelcam

void SetConverterThreads(unsigned count) { zelcam::SetConverterPoolSize(count); }

unsigned ConverterThreads() { return zelcam::ConverterPoolSize(); }
