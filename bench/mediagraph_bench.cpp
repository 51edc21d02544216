// The preview graph of a viewer (camera, sample grabber with a callback,
// video window painting offscreen) against the same camera into fakesink,
// in the same run, at 1920 x 1080: the process CPU time each frame costs
// and the frame rate each holds. "fakesink_*" is the camera alone,
// "graph_*" the preview graph; "added_percent" is how much more CPU a frame
// of the graph costs; "driver_fps" is the rate the driver runs at for the
// format (the camera's frame rate), which both should hold; "painted_fps"
// is how often the window painted. The two take turns three times and the
// medians are reported, so that other work on the machine weighs on both.
//
// Most of what the graph adds is the grabber turning each frame bottom-up
// for its callback and the window's painting; build Release for figures
// worth comparing.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>

#include "driver/gst/zelcamsrc.h"
#include "platform/dshow/mediatype.h"
#include "platform/dshow/videowindow.h"
#include "platform/dspack/dspack.h"

#include <gst/gst.h>

namespace {

using namespace zelcam;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr double kWarmUpSeconds = 1.5;
constexpr double kMeasureSeconds = 4.0;

double processCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Frames counted from the end of the warm-up on, with the CPU and wall
// time between the first and the last counted one.
struct Meter {
    std::mutex mutex;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    int frames = 0;
    std::chrono::steady_clock::time_point firstAt, lastAt;
    double firstCpu = 0, lastCpu = 0;

    void frame()
    {
        const auto now = std::chrono::steady_clock::now();
        if (std::chrono::duration<double>(now - start).count() < kWarmUpSeconds)
            return;
        const double cpu = processCpuSeconds();
        std::lock_guard lock(mutex);
        if (frames++ == 0) {
            firstAt = now;
            firstCpu = cpu;
        }
        lastAt = now;
        lastCpu = cpu;
    }
    bool done()
    {
        std::lock_guard lock(mutex);
        return frames > 1 && std::chrono::duration<double>(lastAt - firstAt).count() >= kMeasureSeconds;
    }
    double fps()
    {
        std::lock_guard lock(mutex);
        return frames > 1 ? (frames - 1) / std::chrono::duration<double>(lastAt - firstAt).count() : 0;
    }
    double cpuPerFrame()
    {
        std::lock_guard lock(mutex);
        return frames > 1 ? (lastCpu - firstCpu) / (frames - 1) : 0;
    }
};

GstPadProbeReturn countFrame(GstPad*, GstPadProbeInfo*, gpointer data)
{
    static_cast<Meter*>(data)->frame();
    return GST_PAD_PROBE_OK;
}

void setUpOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        char pattern[] = "/tmp/zelcam-bench-registry-XXXXXX";
        if (::mkdtemp(pattern))
            ::setenv("ZELCAM_REGISTRY", pattern, 0);
        ::setenv("ZELCAM_SIMULATE", "22", 0);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "bench_mediagraph";
        static char* argv[] = { name, nullptr };
        new QApplication(argc, argv);
        gst_init(nullptr, nullptr);
        gst::registerStaticPlugin();
        dshow::RegisterMediaClasses();
    });
}

// Runs the event loop (the window paints there) until done() or the time
// is up, looking every 50 ms: the loop sleeps between events, so its own
// cost stays out of the figures.
void pump(const std::function<bool()>& done, double seconds)
{
    QEventLoop loop;
    QTimer check;
    QElapsedTimer timer;
    timer.start();
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done() || timer.elapsed() >= seconds * 1000)
            loop.quit();
    });
    check.start(50);
    loop.exec();
}

// The camera's 1920 x 1080 RGB24 format, at its fastest rate, as a media type.
bool cameraFormat(dspack::TFilter& filter, AM_MEDIA_TYPE& format)
{
    dspack::TPinList pins(filter.BaseFilter());
    dspack::TEnumMediaType types;
    types.EnumMediaType(pins.First());
    for (int i = 0; i < types.Count(); ++i) {
        BITMAPINFOHEADER header {};
        const AM_MEDIA_TYPE& type = types.Items(i).AMMediaType;
        if (type.subtype == MEDIASUBTYPE_RGB24 && dshow::videoHeaderOf(type, header) && header.biWidth == kWidth
            && header.biHeight == kHeight)
            return SUCCEEDED(CopyMediaType(&format, &type));
    }
    return false;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One measurement of a running pipeline: warm up, then count.
struct Figures {
    double fps = 0, cpuPerFrame = 0;
};

void BM_PreviewGraphAgainstFakesink(benchmark::State& state)
{
    setUpOnce();
    dspack::TSysDevEnum devices(CLSID_VideoInputDeviceCategory);
    IMoniker* camera = nullptr;
    for (int i = 0; i < devices.CountFilters(); ++i) {
        if (devices.Filters(i).DisplayName == "@device:video:sim:22")
            camera = devices.GetMoniker(i);
    }
    if (!camera) {
        state.SkipWithError("no simulated camera");
        return;
    }

    // The preview graph of the viewer.
    dspack::TFilterGraph graph;
    dspack::TFilter filter;
    dspack::TSampleGrabber grabber;
    dspack::TVideoWindow window;
    filter.SetFilterGraph(&graph);
    grabber.SetFilterGraph(&graph);
    window.SetFilterGraph(&graph);
    window.resize(640, 360);
    window.show();
    filter.SetMoniker(camera);
    std::atomic<uint32_t> touched { 0 };
    grabber.OnBuffer = [&](dspack::TSampleGrabber*, double, BYTE* buffer, LONG length, const BITMAPINFOHEADER&) {
        // What a marker costs when it is off: a look at the frame.
        touched += buffer[length / 2];
    };
    graph.SetActive(true);
    AM_MEDIA_TYPE format {};
    if (!cameraFormat(filter, format)) {
        state.SkipWithError("the camera has no 1920 x 1080 RGB24 format");
        return;
    }
    ICaptureGraphBuilder2* builder = nullptr;
    graph.QueryInterface(IID_ICaptureGraphBuilder2, reinterpret_cast<void**>(&builder));
    IAMStreamConfig* config = nullptr;
    builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, filter.BaseFilter(), IID_IAMStreamConfig,
        reinterpret_cast<void**>(&config));
    config->SetFormat(&format);
    config->Release();
    const HRESULT hr = builder->RenderStream(&PIN_CATEGORY_CAPTURE, nullptr, filter.BaseFilter(),
        grabber.BaseFilter(), window.BaseFilter());
    builder->Release();
    if (FAILED(hr)) {
        state.SkipWithError("the preview graph does not build");
        return;
    }
    auto* video = dynamic_cast<dshow::VideoWidget*>(window.VideoWidget());
    // Frames are counted where they leave the grabber, as in the other
    // pipeline where they reach fakesink.
    Meter* graphMeter = nullptr;
    std::mutex meterMutex;
    {
        GstElement* element = dshow::filterOf(grabber.BaseFilter())->element();
        GstPad* out = gst_element_get_static_pad(element, "src");
        gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad*, GstPadProbeInfo*, gpointer data) {
                auto* self = static_cast<std::pair<std::mutex*, Meter**>*>(data);
                std::lock_guard lock(*self->first);
                if (*self->second)
                    (*self->second)->frame();
                return GST_PAD_PROBE_OK;
            },
            new std::pair<std::mutex*, Meter**>(&meterMutex, &graphMeter),
            [](gpointer data) { delete static_cast<std::pair<std::mutex*, Meter**>*>(data); });
        gst_object_unref(out);
    }

    // The same camera and format into fakesink.
    GstCaps* caps = dshow::capsFromMediaType(format);
    gchar* text = gst_caps_to_string(caps);
    gst_caps_unref(caps);
    FreeMediaType(format);
    const std::string launch
        = std::string("zelcamsrc device=sim:22 ! capsfilter caps=\"") + text + "\" ! fakesink name=sink sync=false";
    g_free(text);

    // The two take turns, so that a machine busy with other work weighs on
    // both alike; the medians of the rounds are reported.
    std::vector<double> graphFps, graphCpu, sinkFps, sinkCpu, paintedFps;
    gint64 driverInterval = 0;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            Meter meter;
            {
                std::lock_guard lock(meterMutex);
                graphMeter = &meter;
            }
            if (!graph.Play()) {
                state.SkipWithError("the preview graph does not run");
                return;
            }
            const int paintedBefore = video ? video->paintedFrames() : 0;
            const auto paintStart = std::chrono::steady_clock::now();
            pump([&] { return meter.done(); }, 60);
            if (video)
                paintedFps.push_back((video->paintedFrames() - paintedBefore)
                    / std::chrono::duration<double>(std::chrono::steady_clock::now() - paintStart).count());
            graphFps.push_back(meter.fps());
            graphCpu.push_back(meter.cpuPerFrame());
            auto* impl = dshow::filterOf(filter.BaseFilter());
            if (GstElement* source = gst_bin_get_by_name(GST_BIN(impl->element()), "source")) {
                g_object_get(source, "frame-interval", &driverInterval, nullptr);
                gst_object_unref(source);
            }
            graph.Stop();
            {
                std::lock_guard lock(meterMutex);
                graphMeter = nullptr;
            }

            GstElement* pipeline = gst_parse_launch(launch.c_str(), nullptr);
            Meter sinkMeter;
            GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
            GstPad* pad = gst_element_get_static_pad(sink, "sink");
            gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, countFrame, &sinkMeter, nullptr);
            gst_object_unref(pad);
            gst_object_unref(sink);
            gst_element_set_state(pipeline, GST_STATE_PLAYING);
            pump([&] { return sinkMeter.done(); }, 60);
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
            sinkFps.push_back(sinkMeter.fps());
            sinkCpu.push_back(sinkMeter.cpuPerFrame());
        }
        state.SetIterationTime(6 * (kWarmUpSeconds + kMeasureSeconds));
    }
    graph.SetActive(false);
    const double sink = median(sinkCpu), preview = median(graphCpu);
    state.counters["fakesink_cpu_ms_per_frame"] = sink * 1e3;
    state.counters["graph_cpu_ms_per_frame"] = preview * 1e3;
    state.counters["added_percent"] = sink > 0 ? (preview - sink) / sink * 100 : 0;
    state.counters["driver_fps"] = driverInterval > 0 ? 1e7 / static_cast<double>(driverInterval) : 0;
    state.counters["fakesink_fps"] = median(sinkFps);
    state.counters["graph_fps"] = median(graphFps);
    state.counters["painted_fps"] = median(paintedFps);
}

} // namespace

BENCHMARK(BM_PreviewGraphAgainstFakesink)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
