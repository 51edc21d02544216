#pragma once
// What the benchmarks of the element and of the converters share: CPU
// clocks, busy neighbours on the machine, a converter's default context over
// a noise mosaic, and frames of a simulated camera read straight from the
// class library or through zelcamsrc into a fakesink.

// wintypes.h first: it declares TRUE and FALSE, which GLib would define as macros.
#include "platform/kernel/wintypes.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sys/types.h>

#include <gst/gst.h>

#include "driver/camera_context.h"
#include "driver/convert/frame_converter.h"
#include "platform/ks/ksmedia.h"
#include "platform/usbcamd/stream_class.h"

namespace zelcam::bench {

// Page faults the process has taken: memory touched for the first time.
long pageFaults();
// CPU time of the calling thread, and of the whole process, in seconds.
double threadCpuSeconds();
double processCpuSeconds();

// The middle value; the mean of the two middle ones for an even count.
double median(std::vector<double> values);

// Processes that keep a core each busy while they live.
class BusyProcesses {
public:
    explicit BusyProcesses(int count);
    ~BusyProcesses();
    BusyProcesses(const BusyProcesses&) = delete;
    BusyProcesses& operator=(const BusyProcesses&) = delete;

private:
    std::vector<pid_t> pids_;
};

// A converter's context as the driver sets it up by default (sharpening,
// saturation, brightness, contrast and gamma) over a noise mosaic, and a
// frame buffer for up to four bytes a pixel.
struct ConverterInput {
    ConverterInput(uint32_t width, uint32_t height);
    // Converts the mosaic into frame at bytesPerPixel.
    void convert(FrameConverter converter, unsigned bytesPerPixel);

    std::unique_ptr<CameraContext> context;
    std::vector<uint8_t> work;
    std::vector<uint8_t> raw;
    std::vector<uint8_t> frame;
};

// Frames counted at a pad, with the time, process CPU and page faults at the
// first and the last.
struct Probe {
    std::mutex mutex;
    int frames = 0;
    // The run's last frame when known: CPU and page faults are then read at
    // the first frame and that one only; at every frame otherwise.
    int lastFrame = 0;
    std::chrono::steady_clock::time_point firstAt, lastAt;
    double firstCpu = 0, lastCpu = 0;
    long firstFaults = 0, lastFaults = 0;
};
// A buffer probe; data is a Probe.
GstPadProbeReturn countFrame(GstPad*, GstPadProbeInfo*, gpointer data);

// GStreamer with the element registered, and a registry of the run's own;
// once per process, before any camera opens.
void setUpElement();

// The camera, or nullptr when it does not open.
std::shared_ptr<usbcamd::Camera> openCamera(const std::string& device);

// The model's range of that size, or its largest when width is 0; nullptr
// when it has none.
const KS_DATARANGE_VIDEO* pickRange(const usbcamd::Camera& camera, int width, int height);

struct Run {
    double cpuMsPerFrame = 0;
    double faultsPerFrame = 0;
    double fps = 0;
    double seconds = 0;         // from the first frame to the last
    gint64 driverInterval = 0;  // the rate step the driver ran, 100 ns units
    bool ok = false;
};

// `frames` frames of the format at its fastest rate step read straight
// from the class library, as many reads queued as the element's ring holds,
// RGB rows top row first where the element asks the driver for them so.
Run driverAlone(usbcamd::Camera& camera, const KS_DATARANGE_VIDEO& range, int frames);

// The same through the element into a fakesink that does not sync.
Run throughElement(
    const std::string& device, const KS_DATARANGE_VIDEO& range, const std::vector<int64_t>& steps, int frames);

// The element's process CPU a frame beside the driver and its converter
// alone, medians of rounds that each run both with and without two
// busy-looping processes beside them, in turns.
struct ElementBesideDriver {
    bool ok = false;
    std::string error;
    int width = 0, height = 0;
    double driverMs = 0, elementMs = 0;
    double driverMsBusy = 0, elementMsBusy = 0;
    double driverFaults = 0, elementFaults = 0;
    double fps = 0, fpsBusy = 0;
};
ElementBesideDriver measureElementBesideDriver(unsigned model, int width, int height, int rounds, int frames = 32);

} // namespace zelcam::bench
