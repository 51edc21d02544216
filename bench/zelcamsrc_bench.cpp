// Simulated cameras through zelcamsrc:
//
// BM_DefaultFormat: each model's default format into a sink that syncs to
// the clock, as a viewer's does, for three seconds; the table shows the
// rate the caps name ("caps_fps"), the rate the frames came at by their
// timestamps ("fps"), the frames the element lost with its ring full
// ("dropped") and the process CPU time a frame costs.
//
// BM_ZelcamsrcToFakesink: a large format at its fastest rate step into a
// sink that does not sync: the rate the pipeline achieves against the
// driver's ("driver_fps"), and the CPU time a frame costs (driver
// conversion, the element's row flip for the converters that do not write
// rows top-down themselves, and GStreamer). "fps" can reach
// "driver_fps" but not exceed it; below it, the pipeline cannot keep up.
// The simulator paces frames in real time at the interval the driver runs.
//
// BM_ElementBesideDriver: the process CPU a frame costs through the element
// into a fakesink ("element_ms") beside the same format read straight from
// the class library with a ring of reads as the element keeps
// ("driver_ms": the simulated camera, the driver and its converter alone),
// and their ratio; then both again with two busy-looping processes beside
// them on the machine ("..._busy"), and how much slower the element's
// frames then come ("busy_fps_ratio"). Rounds take alone and busy in turns;
// bench_converters_opencv prints the same runs in its last table.
//
// BM_ConverterBesideBusyProcesses: one converter called straight on every
// core, wall time a frame alone and with two busy-looping processes beside
// it, and the slowdown.
//
// BM_StopStartCycles: 400 stop/start cycles of a pipeline; the process's
// resident memory before and after.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/element_runs.h"
#include "driver/convert/pool.h"
#include "driver/convert/select.h"
#include "driver/gst/caps.h"
#include "platform/usbcamd/stream_class.h"

#include <gst/gst.h>

namespace {

using namespace zelcam::bench;

// The camera, held for the whole run so that each pipeline finds the driver
// initialised; nullptr, and the benchmark skipped, when it does not open.
std::shared_ptr<zelcam::usbcamd::Camera> openOrSkip(benchmark::State& state, const std::string& device)
{
    auto camera = zelcam::bench::openCamera(device);
    if (!camera)
        state.SkipWithError("camera does not open");
    return camera;
}

void BM_ZelcamsrcToFakesink(benchmark::State& state, unsigned model, int width, int height)
{
    const std::string device = "sim:" + std::to_string(model);
    auto camera = openOrSkip(state, device);
    if (!camera)
        return;
    const KS_DATARANGE_VIDEO* range = pickRange(*camera, width, height);
    if (!range) {
        state.SkipWithError("the model has no such format");
        return;
    }
    const std::vector<int64_t> steps = zelcam::gst::rateStepsOf(*camera, *range);
    int num = 0, den = 1;
    zelcam::gst::intervalToFraction(*std::min_element(steps.begin(), steps.end()), &num, &den);
    const double nominal = static_cast<double>(num) / den;
    const int frames = std::max(30, static_cast<int>(nominal * 3));
    Run run;
    for (auto _ : state) {
        run = throughElement(device, *range, steps, frames);
        if (!run.ok) {
            state.SkipWithError("the pipeline stopped before its frames");
            return;
        }
        state.SetIterationTime(run.seconds);
    }
    state.counters["nominal_fps"] = nominal;
    state.counters["driver_fps"] = run.driverInterval > 0 ? 1e7 / static_cast<double>(run.driverInterval) : 0;
    state.counters["fps"] = run.fps;
    state.counters["cpu_ms_per_frame"] = run.cpuMsPerFrame;
    state.counters["width"] = range->VideoInfoHeader.bmiHeader.biWidth;
    state.counters["height"] = std::abs(range->VideoInfoHeader.bmiHeader.biHeight);
}

// What a sink saw of the stream, from the buffers' own timestamps. The
// first frame pays for the stream's start: the figures count from the
// second.
struct Arrivals {
    std::mutex mutex;
    int frames = 0;
    GstClockTime firstPts = GST_CLOCK_TIME_NONE, lastPts = GST_CLOCK_TIME_NONE;
    double firstCpu = 0, lastCpu = 0;
};

GstPadProbeReturn noteArrival(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto* arrivals = static_cast<Arrivals*>(data);
    const GstClockTime pts = GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info));
    const double cpu = processCpuSeconds();
    std::lock_guard lock(arrivals->mutex);
    if (++arrivals->frames == 2) {
        arrivals->firstPts = pts;
        arrivals->firstCpu = cpu;
    }
    arrivals->lastPts = pts;
    arrivals->lastCpu = cpu;
    return GST_PAD_PROBE_OK;
}

void BM_DefaultFormat(benchmark::State& state, unsigned model)
{
    const std::string device = "sim:" + std::to_string(model);
    auto camera = openOrSkip(state, device);
    if (!camera)
        return;
    const std::string launch = "zelcamsrc name=src device=" + device + " ! fakesink name=sink sync=true";
    double capsFps = 0, fps = 0, cpuPerFrame = 0;
    guint64 dropped = 0;
    int width = 0, height = 0;
    for (auto _ : state) {
        GstElement* pipeline = gst_parse_launch(launch.c_str(), nullptr);
        GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
        GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "src");
        GstPad* pad = gst_element_get_static_pad(sink, "sink");
        Arrivals arrivals;
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, noteArrival, &arrivals, nullptr);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        GstBus* bus = gst_element_get_bus(pipeline);
        // Three seconds of the stream's own time, unless it fails.
        GstMessage* message = nullptr;
        for (int polls = 0; polls < 3000 && !message; ++polls) {
            message = gst_bus_timed_pop_filtered(bus, 10 * GST_MSECOND, GST_MESSAGE_ERROR);
            std::lock_guard lock(arrivals.mutex);
            if (arrivals.frames >= 2 && arrivals.lastPts - arrivals.firstPts >= 3 * GST_SECOND)
                break;
        }
        if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
            const GstStructure* s = gst_caps_get_structure(caps, 0);
            int num = 0, den = 1;
            gst_structure_get_fraction(s, "framerate", &num, &den);
            gst_structure_get_int(s, "width", &width);
            gst_structure_get_int(s, "height", &height);
            capsFps = static_cast<double>(num) / den;
            gst_caps_unref(caps);
        }
        g_object_get(source, "dropped", &dropped, nullptr);
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(bus);
        gst_object_unref(pad);
        gst_object_unref(source);
        gst_object_unref(sink);
        gst_object_unref(pipeline);
        if (message) {
            gst_message_unref(message);
            state.SkipWithError("the stream failed");
            return;
        }
        if (arrivals.frames < 3) {
            state.SkipWithError("fewer than three frames");
            return;
        }
        const double seconds = static_cast<double>(arrivals.lastPts - arrivals.firstPts) / GST_SECOND;
        state.SetIterationTime(seconds);
        fps = (arrivals.frames - 2) / seconds;
        cpuPerFrame = (arrivals.lastCpu - arrivals.firstCpu) / (arrivals.frames - 2);
    }
    state.counters["caps_fps"] = capsFps;
    state.counters["fps"] = fps;
    state.counters["fps_vs_caps_%"] = capsFps > 0 ? 100.0 * fps / capsFps : 0;
    state.counters["dropped"] = static_cast<double>(dropped);
    state.counters["cpu_ms_per_frame"] = cpuPerFrame * 1e3;
    state.counters["width"] = width;
    state.counters["height"] = height;
}

void BM_ElementBesideDriver(benchmark::State& state, unsigned model, int width, int height)
{
    ElementBesideDriver run;
    for (auto _ : state) {
        run = measureElementBesideDriver(model, width, height, 3);
        if (!run.ok) {
            state.SkipWithError(run.error.c_str());
            return;
        }
    }
    state.counters["driver_ms"] = run.driverMs;
    state.counters["element_ms"] = run.elementMs;
    state.counters["element/driver"] = run.elementMs / run.driverMs;
    state.counters["driver_ms_busy"] = run.driverMsBusy;
    state.counters["element_ms_busy"] = run.elementMsBusy;
    state.counters["element/driver_busy"] = run.elementMsBusy / run.driverMsBusy;
    state.counters["driver_faults"] = run.driverFaults;
    state.counters["element_faults"] = run.elementFaults;
    state.counters["fps"] = run.fps;
    state.counters["busy_fps_ratio"] = run.fpsBusy > 0 ? run.fps / run.fpsBusy : 0;
    state.counters["width"] = run.width;
    state.counters["height"] = run.height;
}

void BM_ConverterBesideBusyProcesses(benchmark::State& state, int index, uint32_t w, uint32_t h)
{
    ConverterInput input(w, h);
    const auto convert = [&] {
        const auto start = std::chrono::steady_clock::now();
        input.convert(ConverterTable[index], 3);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    SetConverterThreads(0);
    std::vector<double> alone, beside;
    for (auto _ : state) {
        for (int i = 0; i < 60; ++i)
            alone.push_back(convert());
        BusyProcesses others(2);
        for (int i = 0; i < 60; ++i)
            beside.push_back(convert());
    }
    state.counters["ms"] = median(alone);
    state.counters["ms_busy"] = median(beside);
    state.counters["slowdown"] = median(beside) / median(alone);
    state.counters["threads"] = ConverterThreads();
}

// What a helper of the converters' pool costs a frame beyond the work it
// takes over: a frame of 64 bands of a fixed amount of CPU each, run on 1
// to 8 workers; the process CPU above the bands' own, per helper beyond
// the caller.
void BM_PoolHelperCost(benchmark::State& state)
{
    const unsigned workers = static_cast<unsigned>(state.range(0));
    const double bandMicros = static_cast<double>(state.range(1));
    constexpr size_t kBands = 64;
    const auto spin = [bandMicros] {
        const double until = threadCpuSeconds() + bandMicros * 1e-6;
        while (threadCpuSeconds() < until) {
        }
    };
    SetConverterThreads(8);
    std::vector<double> overhead;
    for (auto _ : state) {
        for (int frame = 0; frame < 50; ++frame) {
            const double start = processCpuSeconds();
            zelcam::RunConverterBands(workers, kBands, [&](unsigned, size_t) { spin(); });
            const double used = processCpuSeconds() - start;
            overhead.push_back((used - kBands * bandMicros * 1e-6) * 1e6);
        }
    }
    SetConverterThreads(0);
    // The caller's own overhead (the spin's clock reads, the frame's
    // bookkeeping), from the run on one worker just before.
    static std::map<int64_t, double> alone;
    if (workers == 1)
        alone[state.range(1)] = median(overhead);
    state.counters["overhead_us"] = median(overhead);
    state.counters["per_helper_us"] = workers > 1 ? (median(overhead) - alone[state.range(1)]) / (workers - 1) : 0;
}

size_t residentKiB()
{
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE)) / 1024;
}

void BM_StopStartCycles(benchmark::State& state, unsigned model)
{
    const std::string device = "sim:" + std::to_string(model);
    auto camera = openOrSkip(state, device);
    if (!camera)
        return;
    const std::string launch = "zelcamsrc device=" + device + " ! fakesink name=sink sync=false";
    GstElement* pipeline = gst_parse_launch(launch.c_str(), nullptr);
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    const auto cycle = [&] {
        Probe probe;
        const gulong id = gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, countFrame, &probe, nullptr);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        for (int polls = 0; polls < 1000; ++polls) {
            {
                std::lock_guard lock(probe.mutex);
                if (probe.frames >= 2)
                    break;
            }
            g_usleep(5000);
        }
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_pad_remove_probe(pad, id);
    };
    cycle();
    size_t before = 0, after = 0, after100 = 0;
    for (auto _ : state) {
        before = residentKiB();
        for (int i = 0; i < 400; ++i) {
            cycle();
            if (i == 99)
                after100 = residentKiB();
        }
        after = residentKiB();
    }
    gst_object_unref(pad);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    state.counters["rss_before_MiB"] = static_cast<double>(before) / 1024;
    state.counters["rss_after_100_MiB"] = static_cast<double>(after100) / 1024;
    state.counters["rss_after_400_MiB"] = static_cast<double>(after) / 1024;
}

const int gDefaultFormats = [] {
    for (unsigned model : { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15, 17, 18, 19, 20, 21, 22, 23, 24, 26, 27 })
        benchmark::RegisterBenchmark(
            ("BM_DefaultFormat/model" + std::to_string(model)).c_str(), BM_DefaultFormat, model)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    return 0;
}();

} // namespace

// Model 22 offers 1920 x 1080 among larger formats; model 19 is the largest
// camera (3664 x 2748).
BENCHMARK_CAPTURE(BM_ZelcamsrcToFakesink, model22_1920x1080, 22u, 1920, 1080)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ZelcamsrcToFakesink, model22_largest, 22u, 0, 0)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ZelcamsrcToFakesink, model19_largest, 19u, 0, 0)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ElementBesideDriver, model22_1920x1080, 22u, 1920, 1080)->Iterations(1);
BENCHMARK_CAPTURE(BM_ElementBesideDriver, model19_3664x2748, 19u, 3664, 2748)->Iterations(1);
BENCHMARK_CAPTURE(BM_ConverterBesideBusyProcesses, cells_1920x1080, 1, 1920u, 1080u)->Iterations(1);
BENCHMARK_CAPTURE(BM_ConverterBesideBusyProcesses, cells_3664x2748, 1, 3664u, 2748u)->Iterations(1);
BENCHMARK_CAPTURE(BM_ConverterBesideBusyProcesses, interpolated_1920x1080, 2, 1920u, 1080u)->Iterations(1);
BENCHMARK_CAPTURE(BM_ConverterBesideBusyProcesses, interpolated_3664x2748, 2, 3664u, 2748u)->Iterations(1);
BENCHMARK(BM_PoolHelperCost)->ArgsProduct({ { 1, 2, 4, 8 }, { 5, 20, 100 } })->Iterations(1);
BENCHMARK_CAPTURE(BM_StopStartCycles, model22, 22u)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
