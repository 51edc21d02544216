// The converters' worker pool: every band of a frame runs once, on a worker
// number below the frame's limit, and nothing of a frame is touched after
// it returns, also with frames of several cameras at once and the pool
// resized between them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "driver/camera_context.h"
#include "driver/convert/pool.h"

namespace {

// Spends about `micros` of CPU, so that a band is worth a helper.
void Busy(int micros)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(micros);
    volatile unsigned sink = 0;
    while (std::chrono::steady_clock::now() < until)
        for (int i = 0; i < 64; ++i)
            sink = sink + 1;
}

struct Outcome {
    std::vector<int> runs;    // times each band ran
    std::vector<int> workers; // the worker of each band
    std::atomic<bool> inRange { true };
};

// Runs a frame of `bands` bands whose writes go to memory freed as soon as
// the call returns: a band run after that is a use after free.
// `limit` is the worker numbers' bound: the pool's size when nothing
// resizes it meanwhile, else maxWorkers.
std::unique_ptr<Outcome> RunFrame(
    unsigned maxWorkers, size_t bands, int micros, unsigned limit, BandCost* cost = nullptr)
{
    auto outcome = std::make_unique<Outcome>();
    outcome->runs.assign(bands, 0);
    outcome->workers.assign(bands, -1);
    Outcome& o = *outcome;
    zelcam::RunConverterBands(
        maxWorkers, bands,
        [&](unsigned worker, size_t band) {
            if (worker >= std::max(1u, limit))
                o.inRange = false;
            Busy(micros);
            ++o.runs[band];
            o.workers[band] = static_cast<int>(worker);
        },
        cost);
    return outcome;
}

class PoolTest : public ::testing::Test {
protected:
    void TearDown() override { SetConverterThreads(0); }
};

TEST_F(PoolTest, RunsEveryBandOnceOnAWorkerBelowTheLimit)
{
    struct Case {
        unsigned poolSize, maxWorkers;
        size_t bands;
        int micros;
    };
    // Tiny frames that the caller keeps, large ones that helpers join, a
    // limit below the pool and one above it.
    const Case cases[] = { { 4, 4, 0, 0 }, { 4, 4, 1, 500 }, { 4, 4, 2, 500 }, { 4, 4, 200, 0 }, { 4, 4, 64, 300 },
        { 8, 3, 64, 300 }, { 2, 16, 40, 300 }, { 1, 8, 20, 100 }, { 0, 100, 64, 200 } };
    for (const Case& c : cases) {
        SetConverterThreads(c.poolSize);
        // Without a kept cost, then with the cost each frame leaves the next.
        BandCost cost;
        for (int round = 0; round < 4; ++round) {
            const auto o = RunFrame(c.maxWorkers, c.bands, c.micros,
                std::min(c.maxWorkers, zelcam::ConverterPoolSize()), round == 0 ? nullptr : &cost);
            EXPECT_TRUE(o->inRange) << "pool " << c.poolSize << " limit " << c.maxWorkers << " bands " << c.bands;
            for (size_t band = 0; band < c.bands; ++band)
                ASSERT_EQ(o->runs[band], 1) << "band " << band << " of " << c.bands << ", pool " << c.poolSize;
            if (c.poolSize == 1 || c.maxWorkers == 1) {
                for (int worker : o->workers)
                    EXPECT_EQ(worker, 0);
            }
        }
    }
}

TEST_F(PoolTest, AKeptBandCostCallsTheHelpersBeforeTheFirstBand)
{
    SetConverterThreads(4);
    BandCost cost;
    RunFrame(4, 8, 2000, 4, &cost); // leaves about 2 ms a band
    EXPECT_EQ(cost.bands, 8u);
    EXPECT_GT(cost.nanos, 0);
    // The band that starts first waits for another to start: only a helper
    // called before it can. (Without the kept cost it would wait in vain
    // until the deadline.)
    std::atomic<int> started { 0 };
    std::atomic<bool> sawAnother { false };
    zelcam::RunConverterBands(
        4, 8,
        [&](unsigned, size_t) {
            if (started.fetch_add(1) != 0)
                return;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (started.load() < 2 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            sawAnother = started.load() >= 2;
        },
        &cost);
    EXPECT_TRUE(sawAnother);
    EXPECT_EQ(started.load(), 8);
}

TEST_F(PoolTest, FramesOfSeveralCamerasRunAtOnceWhileThePoolIsResized)
{
    SetConverterThreads(4);
    std::atomic<bool> failed { false };
    std::vector<std::thread> cameras;
    for (int camera = 0; camera < 3; ++camera) {
        cameras.emplace_back([&failed, camera] {
            BandCost cost; // every other frame keeps its cost
            for (int frame = 0; frame < 40; ++frame) {
                const size_t bands = 1 + static_cast<size_t>((frame * 7 + camera * 5) % 48);
                const auto o = RunFrame(4, bands, frame % 3 == 0 ? 0 : 150, 4, frame % 2 == 0 ? &cost : nullptr);
                for (size_t band = 0; band < bands; ++band)
                    if (o->runs[band] != 1)
                        failed = true;
                if (!o->inRange)
                    failed = true;
            }
        });
    }
    for (unsigned size : { 2u, 6u, 1u, 3u, 0u, 4u })
        SetConverterThreads(size);
    for (std::thread& t : cameras)
        t.join();
    EXPECT_FALSE(failed);
    EXPECT_EQ(ConverterThreads(), 4u);
}

TEST(PoolLoad, WorkersKeepToTheFreeCoresButTakeMoreThanHalfThePool)
{
    struct Case {
        unsigned size, cores, others, workers;
    };
    const Case cases[] = {
        { 8, 8, 0, 8 },
        { 8, 8, 1, 7 },
        { 8, 8, 2, 6 },
        { 8, 8, 3, 5 },
        { 8, 8, 6, 5 },
        { 8, 8, 40, 5 },
        { 4, 16, 3, 4 }, // a pool smaller than the machine
        { 16, 8, 0, 9 }, // a pool larger than the machine
        { 2, 2, 5, 2 },
        { 1, 8, 0, 1 },
        { 1, 1, 9, 1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(zelcam::WorkersBeside(c.size, c.cores, c.others), c.workers)
            << c.size << " workers, " << c.cores << " cores, " << c.others << " others";
}

TEST(PoolLoad, ReadsTheRunningThreadsOfTheLoadAverage)
{
    const std::pair<const char*, unsigned> cases[] = {
        { "0.52 0.58 0.59 3/467 12345\n", 3 },
        { "12.00 9.50 7.25 17/2048 99", 17 },
        { "0.00 0.00 0.00 1/1 1", 1 },
        { "", 0 },
        { "0.52 0.58 0.59", 0 },
        { "0.52 0.58 0.59 x/467 1", 0 },
        { "0.52 0.58 0.59 3", 0 },
        { "0.52 0.58 0.59 99999999999/4 1", 0 },
    };
    for (const auto& [text, running] : cases)
        EXPECT_EQ(zelcam::RunningInLoadAverage(text), running) << '"' << text << '"';
}

} // namespace
