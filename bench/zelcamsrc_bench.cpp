// Simulated cameras through zelcamsrc. Two sets:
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
// conversion, the element's row flip and GStreamer). "fps" can reach
// "driver_fps" but not exceed it; below it, the pipeline cannot keep up.
// The simulator paces frames in real time at the interval the driver runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "driver/gst/caps.h"
#include "driver/gst/zelcamsrc.h"
#include "platform/usbcamd/stream_class.h"

#include <gst/gst.h>

namespace {

struct Probe {
    std::mutex mutex;
    int frames = 0;
    std::chrono::steady_clock::time_point firstAt, lastAt;
    double firstCpu = 0, lastCpu = 0;
};

double processCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

GstPadProbeReturn countFrame(GstPad*, GstPadProbeInfo*, gpointer data)
{
    auto* probe = static_cast<Probe*>(data);
    const auto now = std::chrono::steady_clock::now();
    const double cpu = processCpuSeconds();
    std::lock_guard lock(probe->mutex);
    if (probe->frames++ == 0) {
        probe->firstAt = now;
        probe->firstCpu = cpu;
    }
    probe->lastAt = now;
    probe->lastCpu = cpu;
    return GST_PAD_PROBE_OK;
}

void setUpOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        char pattern[] = "/tmp/zelcam-bench-registry-XXXXXX";
        if (::mkdtemp(pattern))
            ::setenv("ZELCAM_REGISTRY", pattern, 0);
        gst_init(nullptr, nullptr);
        zelcam::gst::registerStaticPlugin();
    });
}

// The camera, held for the whole run so that each pipeline finds the driver
// initialised; nullptr, and the benchmark skipped, when it does not open.
std::shared_ptr<zelcam::usbcamd::Camera> openCamera(benchmark::State& state, const std::string& device)
{
    setUpOnce();
    auto camera = zelcam::usbcamd::DeviceManager::open(device);
    if (!camera)
        state.SkipWithError("camera does not open");
    return camera;
}

// The model's range of that size, or its largest when width is 0.
const KS_DATARANGE_VIDEO* pickRange(const zelcam::usbcamd::Camera& camera, int width, int height)
{
    const KS_DATARANGE_VIDEO* best = nullptr;
    int64_t bestArea = -1;
    for (const KSDATARANGE* format : camera.streams().at(0).formats) {
        const auto* range = reinterpret_cast<const KS_DATARANGE_VIDEO*>(format);
        if (!zelcam::gst::packingOf(*range))
            continue;
        const int w = range->VideoInfoHeader.bmiHeader.biWidth;
        const int h = std::abs(range->VideoInfoHeader.bmiHeader.biHeight);
        if (width && (w != width || h != height))
            continue;
        if (int64_t { w } * h > bestArea) {
            best = range;
            bestArea = int64_t { w } * h;
        }
    }
    return best;
}

void BM_ZelcamsrcToFakesink(benchmark::State& state, unsigned model, int width, int height)
{
    const std::string device = "sim:" + std::to_string(model);
    auto camera = openCamera(state, device);
    if (!camera)
        return;
    const KS_DATARANGE_VIDEO* range = pickRange(*camera, width, height);
    if (!range) {
        state.SkipWithError("the model has no such format");
        return;
    }
    const std::vector<int64_t> steps = zelcam::gst::rateStepsOf(*camera, *range);
    GstStructure* s = zelcam::gst::structureForRange(*range, steps);
    int num = 0, den = 1;
    zelcam::gst::intervalToFraction(*std::min_element(steps.begin(), steps.end()), &num, &den);
    gst_structure_set(s, "framerate", GST_TYPE_FRACTION, num, den, nullptr);
    gchar* caps = gst_structure_to_string(s);
    gst_structure_free(s);
    const double nominal = static_cast<double>(num) / den;
    const int frames = std::max(30, static_cast<int>(nominal * 3));

    const std::string launch = "zelcamsrc name=src device=" + device + " num-buffers=" + std::to_string(frames)
        + " ! capsfilter caps=\"" + caps + "\" ! fakesink name=sink sync=false";
    g_free(caps);
    double fps = 0, cpuPerFrame = 0;
    gint64 driverInterval = 0;
    for (auto _ : state) {
        GError* error = nullptr;
        GstElement* pipeline = gst_parse_launch(launch.c_str(), &error);
        if (error) {
            state.SkipWithError(error->message);
            g_error_free(error);
            return;
        }
        Probe probe;
        GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
        GstPad* pad = gst_element_get_static_pad(sink, "sink");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, countFrame, &probe, nullptr);
        gst_object_unref(pad);
        gst_object_unref(sink);
        GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "src");
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        GstBus* bus = gst_element_get_bus(pipeline);
        GstMessage* message = gst_bus_timed_pop_filtered(bus, 120 * GST_SECOND,
            static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        const bool failed = !message || GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR;
        if (message)
            gst_message_unref(message);
        g_object_get(source, "frame-interval", &driverInterval, nullptr);
        gst_object_unref(source);
        gst_object_unref(bus);
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        if (failed || probe.frames < 2) {
            state.SkipWithError("the pipeline stopped before its frames");
            return;
        }
        const double seconds = std::chrono::duration<double>(probe.lastAt - probe.firstAt).count();
        state.SetIterationTime(seconds);
        fps = (probe.frames - 1) / seconds;
        cpuPerFrame = (probe.lastCpu - probe.firstCpu) / (probe.frames - 1);
    }
    state.counters["nominal_fps"] = nominal;
    state.counters["driver_fps"] = driverInterval > 0 ? 1e7 / static_cast<double>(driverInterval) : 0;
    state.counters["fps"] = fps;
    state.counters["cpu_ms_per_frame"] = cpuPerFrame * 1e3;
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
    auto camera = openCamera(state, device);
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

const int gDefaultFormats = [] {
    for (unsigned model : { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15, 17, 18, 19, 20, 21, 22, 23, 24, 26, 27 })
        benchmark::RegisterBenchmark(("BM_DefaultFormat/model" + std::to_string(model)).c_str(), BM_DefaultFormat,
            model)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    return 0;
}();

} // namespace

// Model 22 offers 1920 x 1080 among larger formats; model 19 is the largest
// camera (3664 x 2748).
BENCHMARK_CAPTURE(BM_ZelcamsrcToFakesink, model22_1920x1080, 22u, 1920, 1080)
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ZelcamsrcToFakesink, model22_largest, 22u, 0, 0)
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ZelcamsrcToFakesink, model19_largest, 19u, 0, 0)
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
