#include "measure/core/row_workers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace zelcam::measure {

// One run: its bands are handed out one by one, and it is over when every
// band is done. A helper that wakes after the last band was taken goes back
// to sleep without touching the run's task, so a run never waits for a
// helper that is slow to wake (the machine may be busy with other work); the
// run itself stays alive while a helper still holds it.
struct Job {
    const std::function<void(size_t)>* task = nullptr;
    size_t bands = 0;
    std::atomic<size_t> next { 0 };
    std::atomic<size_t> done { 0 };
    std::mutex mutex;
    std::condition_variable finished;

    // Takes bands until none is left; true when this thread finished the
    // run's last band.
    bool work()
    {
        bool last = false;
        for (;;) {
            const size_t band = next.fetch_add(1, std::memory_order_relaxed);
            if (band >= bands)
                return last;
            (*task)(band);
            last = done.fetch_add(1, std::memory_order_acq_rel) + 1 == bands;
        }
    }
};

struct RowWorkers::Shared {
    std::mutex runMutex; // one run at a time
    std::mutex mutex;
    std::condition_variable start;
    bool stopping = false;
    uint64_t generation = 0;
    std::shared_ptr<Job> job;
    std::vector<std::thread> helpers;

    void helper()
    {
        uint64_t seen = 0;
        for (;;) {
            std::shared_ptr<Job> current;
            {
                std::unique_lock<std::mutex> lock(mutex);
                start.wait(lock, [&] { return stopping || generation != seen; });
                if (stopping)
                    return;
                seen = generation;
                current = job;
            }
            if (current && current->work()) {
                std::lock_guard<std::mutex> lock(current->mutex);
                current->finished.notify_one();
            }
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
    auto job = std::make_shared<Job>();
    job->task = &task;
    job->bands = bands;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.job = job;
        ++s.generation;
    }
    // Wake no more helpers than there are bands for besides this thread.
    if (bands - 1 >= s.helpers.size())
        s.start.notify_all();
    else
        for (size_t i = 0; i + 1 < bands; ++i)
            s.start.notify_one();
    job->work();
    {
        std::unique_lock<std::mutex> lock(job->mutex);
        job->finished.wait(lock, [&] { return job->done.load(std::memory_order_acquire) == bands; });
    }
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.job == job)
        s.job.reset();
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
