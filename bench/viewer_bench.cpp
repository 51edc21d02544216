// ZelCapV3's preview against gst-launch-1.0, on the simulated camera's
// 1920 x 1080 RGB24 format: frames per second and CPU time per frame.
//
// "viewer": the viewer's window (offscreen) connected to the camera, the
// frames counted in its grabber callback, the process's CPU time.
// "gst_launch": gst-launch-1.0 zelcamsrc ! fakesink as a child process with
// the zelcam plugin of this build, a fixed number of frames, the child's
// CPU time. Build Release for figures worth comparing.
// wintypes.h first: it declares TRUE and FALSE, which GLib would define as macros.
#include "platform/kernel/wintypes.h"

#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

#include <gst/gst.h>

#include "driver/gst/zelcamsrc.h"
#include "platform/dshow/dshow.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/programfolder.h"
#include "viewers/ZelCapV3/VideoComFrm.h"

namespace {

constexpr double kWarmUpSeconds = 1.5;
constexpr double kMeasureSeconds = 4.0;
constexpr int kLaunchFrames = 60;

// Counts user and system time of all the process's threads, so work done off the main thread is
// included.
double processCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The environment is set before GStreamer and Qt start, because Qt picks its platform when the
// QApplication is constructed. The final 0 of each setenv keeps a value the caller has already
// exported.
void setUpOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        char pattern[] = "/tmp/zelcam-viewer-bench-XXXXXX";
        if (::mkdtemp(pattern))
            ::setenv("ZELCAM_REGISTRY", pattern, 0);
        ::setenv("ZELCAM_SIMULATE", "22", 0);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // Static because QApplication keeps references to argc and argv for as long as it lives,
        // and it is left alive until the process ends.
        static int argc = 1;
        static char name[] = "bench_viewer";
        static char* argv[] = { name, nullptr };
        gst_init(nullptr, nullptr);
        new QApplication(argc, argv);
        zelcam::gst::registerStaticPlugin();
        zelcam::dshow::RegisterMediaClasses();
        // Messages go to stderr and are answered Ok at once, since nobody can click in an
        // offscreen run.
        zelcam::vcl::setMessageHandler([](QWidget*, const zelcam::vcl::Message& m) {
            fprintf(stderr, "viewer: %s\n", m.text.toUtf8().constData());
            return zelcam::vcl::MessageResult::Ok;
        });
    });
}

// Runs the event loop until done() holds or the time is up. Both are looked at every 50 ms, so a
// wait can overrun by about one tick; with a done() that is always false it is a plain timed wait.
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

void viewer(benchmark::State& state)
{
    setUpOnce();
    for (auto _ : state) {
        // Declared before the form, so that the directory holding its ini file is removed only
        // after the form is destroyed.
        QTemporaryDir dir;
        zelcapv3::TVideoForm form(nullptr, dir.filePath(QStringLiteral("viewer.ini")));
        std::mutex mutex;
        int frames = 0;
        double firstCpu = 0, lastCpu = 0;
        std::chrono::steady_clock::time_point firstAt, lastAt;
        bool measuring = false;
        // The viewer's own callback is kept and called first for each frame, so its work stays
        // part of the measured cost.
        auto draw = form.SampleGrabber1->OnBuffer;
        form.SampleGrabber1->OnBuffer = [&, draw](zelcam::dspack::TSampleGrabber* g, double t, BYTE* b, LONG l,
                                            const BITMAPINFOHEADER& h) {
            draw(g, t, b, l, h);
            std::lock_guard lock(mutex);
            // Frames of the warm-up, or of another width, are still drawn but not counted.
            if (!measuring || h.biWidth != 1920)
                return;
            const auto now = std::chrono::steady_clock::now();
            const double cpu = processCpuSeconds();
            // The first counted frame only sets the starting point, so n frames span n - 1
            // intervals: 101 frames over 4 seconds give 25 fps.
            if (frames++ == 0) {
                firstAt = now;
                firstCpu = cpu;
            }
            lastAt = now;
            lastCpu = cpu;
        };
        form.setStartDevice(QStringLiteral("ZelCam USB Camera"));
        form.resize(960, 600);
        form.show();
        QAction* full = nullptr;
        for (QAction* item : form.formatItems()) {
            if (item->text().startsWith(QStringLiteral("1920x1080, 24 bits")))
                full = item;
        }
        if (!full) {
            state.SkipWithError("the camera offers no 1920x1080 RGB24 format");
            return;
        }
        form.FormatMenuItemClick(full);
        pump([] { return false; }, kWarmUpSeconds);
        {
            // The flag and the figures are shared with the grabber callback, so they are touched
            // only under the mutex.
            std::lock_guard lock(mutex);
            measuring = true;
        }
        pump([] { return false; }, kMeasureSeconds);
        std::lock_guard lock(mutex);
        const double wall = std::chrono::duration<double>(lastAt - firstAt).count();
        state.counters["fps"] = frames > 1 && wall > 0 ? (frames - 1) / wall : 0;
        state.counters["cpu_ms_per_frame"] = frames > 1 ? 1000 * (lastCpu - firstCpu) / (frames - 1) : 0;
        measuring = false;
    }
}

void gstLaunch(benchmark::State& state)
{
    // The source ends the stream after this many buffers, which lets gst-launch-1.0 exit by
    // itself.
    const std::string frames = "num-buffers=" + std::to_string(kLaunchFrames);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = ::fork();
        // The variables are set in the child only and leave this process's environment alone. If
        // the exec fails, _exit ends the child without running the parent's exit handlers, and its
        // status 127 is caught by the check below.
        if (child == 0) {
            ::setenv("GST_PLUGIN_PATH", ZELCAM_GST_PLUGIN_BUILD_DIR, 1);
            ::setenv("ZELCAM_SIMULATE", "22", 1);
            ::execlp("gst-launch-1.0", "gst-launch-1.0", "-q", "zelcamsrc", "device=sim:22", frames.c_str(), "!",
                "video/x-raw,format=BGR,width=1920,height=1080", "!", "fakesink", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        // wait4 reports the usage of this one child, where RUSAGE_CHILDREN would add up all
        // children waited for so far.
        rusage usage {};
        ::wait4(child, &status, 0, &usage);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("gst-launch-1.0 failed (is the zelcam plugin built without sanitizers?)");
            return;
        }
        const double cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec
            + usage.ru_stime.tv_usec * 1e-6;
        // The whole run, start-up included: the rate is a floor.
        state.counters["fps"] = kLaunchFrames / wall;
        // Start-up is in this figure too, so it is a ceiling: 0.6 s of CPU over 60 frames shows as
        // 10 ms.
        state.counters["cpu_ms_per_frame"] = 1000 * cpu / kLaunchFrames;
    }
}

} // namespace

// One iteration already lasts through the warm-up and the measurement, so the library is kept from
// repeating it. The figures to compare are the counters, not the iteration time.
BENCHMARK(viewer)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(gstLaunch)->Name("gst_launch")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
