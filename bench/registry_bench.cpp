// What a settings load and a settings save cost on the file-backed registry:
// the driver reads 28 values at every capture start and writes them at stop.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/kernel/registry.h"

namespace {

using namespace zelcam::registry;

constexpr const char* kSettings = "SYSTEM\\CurrentControlSet\\Control\\Class\\Image\\sim-22\\Settings";

// Points ZELCAM_REGISTRY at a fresh directory under /tmp and stores Value0 to Value27 there,
// holding 0 to 27. The variable is set before the key is created, so that the settings land in
// that directory. The destructor removes the directory but leaves the variable, which the next
// instance overwrites.
struct TempRegistry {
    TempRegistry()
    {
        char pattern[] = "/tmp/zelcam-bench-XXXXXX";
        dir = ::mkdtemp(pattern);
        ::setenv("ZELCAM_REGISTRY", dir.c_str(), 1);
        createKey(HiveId::LocalMachine, kSettings, true);
        for (int i = 0; i < 28; ++i)
            writeDword(HiveId::LocalMachine, kSettings, "Value" + std::to_string(i), i);
    }
    ~TempRegistry() { std::filesystem::remove_all(dir); }
    std::string dir;
};

void BM_Read28Values(benchmark::State& state)
{
    TempRegistry registry;
    for (auto _ : state) {
        uint32_t sum = 0;
        for (int i = 0; i < 28; ++i) {
            uint32_t value = 0;
            readDword(HiveId::LocalMachine, kSettings, "Value" + std::to_string(i), value);
            sum += value;
        }
        // Uses the sum, so that the compiler cannot drop the values read.
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_Read28Values);

void BM_Write28ChangedValues(benchmark::State& state)
{
    TempRegistry registry;
    uint32_t round = 0;
    for (auto _ : state) {
        // Raised before the writes, so that each value differs from the stored one: Value5 holds 5
        // after set-up, 6 after the first pass and 7 after the second.
        ++round;
        for (int i = 0; i < 28; ++i)
            writeDword(HiveId::LocalMachine, kSettings, "Value" + std::to_string(i), round + i);
    }
}
BENCHMARK(BM_Write28ChangedValues)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
