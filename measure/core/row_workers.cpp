#include "measure/core/row_workers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace zelcam::measure {

struct RowWorkers::Shared {
    std::mutex runMutex; // one run at a time
    std::mutex mutex;
    std::condition_variable start;
    std::condition_variable done;
    bool stopping = false;
    uint64_t generation = 0;
    const std::function<void(size_t)>* task = nullptr;
    size_t bands = 0;
    unsigned pending = 0;
    std::atomic<size_t> next { 0 };
    std::vector<std::thread> helpers;

    void work()
    {
        for (;;) {
            const size_t band = next.fetch_add(1, std::memory_order_relaxed);
            if (band >= bands)
                return;
            (*task)(band);
        }
    }

    void helper()
    {
        uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                start.wait(lock, [&] { return stopping || generation != seen; });
                if (stopping)
                    return;
                seen = generation;
            }
            work();
            {
                std::lock_guard<std::mutex> lock(mutex);
                --pending;
            }
            done.notify_one();
        }
    }
};

RowWorkers::RowWorkers(unsigned threads) : shared_(std::make_unique<Shared>())
{
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 1; i < threads; ++i)
        shared_->helpers.emplace_back([s = shared_.get()] { s->helper(); });
}

RowWorkers::~RowWorkers()
{
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->stopping = true;
    }
    shared_->start.notify_all();
    for (std::thread& t : shared_->helpers)
        t.join();
}

unsigned RowWorkers::threads() const { return static_cast<unsigned>(shared_->helpers.size()) + 1; }

void RowWorkers::run(size_t bands, const std::function<void(size_t)>& task)
{
    Shared& s = *shared_;
    std::lock_guard<std::mutex> run(s.runMutex);
    if (s.helpers.empty() || bands <= 1) {
        for (size_t band = 0; band < bands; ++band)
            task(band);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.task = &task;
        s.bands = bands;
        s.next.store(0, std::memory_order_relaxed);
        s.pending = static_cast<unsigned>(s.helpers.size());
        ++s.generation;
    }
    s.start.notify_all();
    s.work();
    std::unique_lock<std::mutex> lock(s.mutex);
    s.done.wait(lock, [&] { return s.pending == 0; });
    s.task = nullptr;
}

void forRowBands(RowWorkers* workers, size_t rows, const std::function<void(size_t, size_t)>& task)
{
    if (rows == 0)
        return;
    if (!workers || workers->threads() == 1) {
        task(0, rows);
        return;
    }
    // Many small bands: a thread that starts late or is starved by other
    // work on the machine holds up only a few rows.
    const size_t bands = std::min<size_t>(rows, size_t { workers->threads() } * 16);
    workers->run(bands, [&](size_t band) {
        size_t first = 0, last = 0;
        bandRows(rows, bands, band, first, last);
        if (first < last)
            task(first, last);
    });
}

} // namespace zelcam::measure
