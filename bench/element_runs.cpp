/*
 * Measures what a simulated camera's frames cost in process CPU, page faults and time, read
 * straight from the driver and through the GStreamer element. measureElementBesideDriver picks a
 * format, then runs driverAlone and throughElement in turns, with and without busy child
 * processes, and reduces the samples to medians. In the element's run, countFrame fills a Probe on
 * the streaming thread, and the figures are worked out once the pipeline has stopped. GStreamer
 * and the registry directory must be set up before any of this, which openCamera sees to.
 * ConverterInput stands apart from the cameras and feeds a converter with fixed random data.
 */
#include "bench/element_runs.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <random>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "driver/gst/caps.h"
#include "driver/gst/zelcamsrc.h"

namespace zelcam::bench {

namespace {

double secondsOf(clockid_t clock)
{
    timespec t {};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

} // namespace

// Faults of the whole process since it started, with and without disk reads, so callers take the
// difference of two readings.
long pageFaults()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

double threadCpuSeconds()
{
    return secondsOf(CLOCK_THREAD_CPUTIME_ID);
}

double processCpuSeconds()
{
    return secondsOf(CLOCK_PROCESS_CPUTIME_ID);
}

// Takes its own copy, so sorting leaves the caller's samples in order. An even count gives the
// mean of the middle two: 1, 2, 4, 9 gives 3. No samples give 0.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 != 0 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Forks children that spin until the destructor kills them. A fork that fails is passed over, so
// there may be fewer than count.
BusyProcesses::BusyProcesses(int count)
{
    for (int i = 0; i < count; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Gone with the bench, however it ends.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // Volatile, so that the compiler has to keep the endless loop's work. The child never
            // leaves this loop and so never runs the parent's code.
            volatile uint64_t spin = 0;
            for (;;)
                spin = spin + 1;
        }
        if (pid > 0)
            pids_.push_back(pid);
    }
}

// Waits for each child after killing it, so that none still takes CPU, or stays behind as a
// zombie, when the next measurement starts alone.
BusyProcesses::~BusyProcesses()
{
    for (const pid_t pid : pids_) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

// The frame buffer has room for four bytes a pixel, so that 24-bit and 32-bit converters can share
// one input. Its size is taken from raw, which therefore has to be declared before it in the
// class.
ConverterInput::ConverterInput(uint32_t width, uint32_t height)
    : context(std::make_unique<CameraContext>())
    , work(kWorkBufferBytes)
    , raw(size_t { width } * height)
    , frame(raw.size() * 4)
{
    context->FrameWidth = width;
    context->FrameHeight = height;
    context->BytesPerPixel = 3;
    context->BayerOffset = 0;
    context->Sharpness = 72; // the default, with its kernel
    const int32_t kernel[5] = { 64, 512, 384, 448, 64 };
    std::copy(std::begin(kernel), std::end(kernel), context->SharpenKernel);
    const int16_t matrix[4] = { -77, -150, -29, 512 }; // Saturation 96, the default
    std::copy(std::begin(matrix), std::end(matrix), context->ColorMatrix);
    context->Brightness = 10;
    context->Contrast = 20;
    context->Gamma = 2;
    // The context points into work's storage, so work must not be resized while the context is in
    // use.
    context->WorkBuffer = work.data();
    std::mt19937 rng(1);
    for (uint8_t& b : raw)
        b = static_cast<uint8_t>(rng());
}

// Tells the converter the size of the picture at this depth, not that of the whole buffer: 1920 x
// 1080 at 3 bytes is 6220800 of the 8294400 allocated. The converter's status is not looked at.
void ConverterInput::convert(FrameConverter converter, unsigned bytesPerPixel)
{
    context->BytesPerPixel = bytesPerPixel;
    ULONG bytes = 0;
    const auto rawBytes = static_cast<ULONG>(raw.size());
    converter(nullptr, context.get(), nullptr, frame.data(), static_cast<ULONG>(raw.size() * bytesPerPixel),
        raw.data(), rawBytes, 0, &bytes, rawBytes, 0);
}

// Runs on the streaming thread for each buffer that reaches the sink. The times are noted at every
// frame, while CPU and faults are read at the first and at lastFrame; a lastFrame of 0 has them
// read at every frame.
GstPadProbeReturn countFrame(GstPad*, GstPadProbeInfo*, gpointer data)
{
    auto* probe = static_cast<Probe*>(data);
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(probe->mutex);
    const int frame = ++probe->frames;
    if (frame == 1)
        probe->firstAt = now;
    probe->lastAt = now;
    // The process's CPU clock sums every thread in the kernel: read on the
    // streaming thread at every frame, it would weigh on the element's
    // figure, while the driver's own run reads it twice.
    if (frame != 1 && probe->lastFrame != 0 && frame != probe->lastFrame)
        return GST_PAD_PROBE_OK;
    const double cpu = processCpuSeconds();
    const long faults = pageFaults();
    // The first frame is the baseline, so the pipeline's start-up stays out of the figures.
    if (frame == 1) {
        probe->firstCpu = cpu;
        probe->firstFaults = faults;
    }
    probe->lastCpu = cpu;
    probe->lastFaults = faults;
    return GST_PAD_PROBE_OK;
}

// Runs its body once per process, however often it is called. The registry variable is set before
// GStreamer and the plugin start, and one already in the environment is kept.
void setUpElement()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/zelcam-bench-registry-XXXXXX";
        if (::mkdtemp(pattern))
            ::setenv("ZELCAM_REGISTRY", pattern, 0);
        gst_init(nullptr, nullptr);
        gst::registerStaticPlugin();
    });
}

std::shared_ptr<usbcamd::Camera> openCamera(const std::string& device)
{
    setUpElement();
    return usbcamd::DeviceManager::open(device);
}

// Finds the largest format of the first stream that has a known packing, or null if none fits. A
// width of 0 accepts every size and leaves height unread; otherwise both must match exactly. Of
// equal areas the first listed wins.
const KS_DATARANGE_VIDEO* pickRange(const usbcamd::Camera& camera, int width, int height)
{
    const KS_DATARANGE_VIDEO* best = nullptr;
    int64_t bestArea = -1;
    for (const KSDATARANGE* format : camera.streams().at(0).formats) {
        const auto* range = reinterpret_cast<const KS_DATARANGE_VIDEO*>(format);
        if (!gst::packingOf(*range))
            continue;
        const int w = range->VideoInfoHeader.bmiHeader.biWidth;
        // A negative height in a bitmap header marks row order, not size, so it is compared
        // without its sign.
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

// Reads frames through a ring of queued buffers and counts from the second frame to the last. It
// needs at least three frames, since it divides by frames - 2. Any failure returns a Run whose ok
// was never set.
Run driverAlone(usbcamd::Camera& camera, const KS_DATARANGE_VIDEO& range, int frames)
{
    KS_DATARANGE_VIDEO wanted = range;
    const std::vector<int64_t> steps = gst::rateStepsOf(camera, range);
    // The shortest interval is the fastest rate, the one throughElement asks for too, so both
    // sides run at the same speed.
    if (!steps.empty())
        wanted.VideoInfoHeader.AvgTimePerFrame = *std::min_element(steps.begin(), steps.end());
    // Held as 64-bit words so that the format structure laid over the 1024 bytes is aligned.
    std::vector<uint64_t> format(1024 / 8, 0);
    ULONG actual = 0;
    Run run;
    if (!NT_SUCCESS(camera.dataIntersection(
            0, &wanted, sizeof(wanted), format.data(), static_cast<ULONG>(format.size() * 8), &actual)))
        return run;
    std::unique_ptr<usbcamd::Stream> stream;
    if (!NT_SUCCESS(camera.openStream(0, format.data(), actual, stream)))
        return run;
    const auto* header = reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(format.data());
    const size_t size = std::max<size_t>(header->DataFormat.SampleSize, header->VideoInfoHeader.bmiHeader.biSizeImage);
    // As many reads as the element's ring holds: a quarter of a second of
    // frames, four to 32.
    const int64_t interval = std::max<int64_t>(1, wanted.VideoInfoHeader.AvgTimePerFrame);
    // Intervals are in units of 100 ns, so 2500000 is the quarter second, divided rounding up. An
    // interval of 333333 gives 8 reads; 1000000 gives 3, raised to 4.
    const int kReads = static_cast<int>(std::clamp<int64_t>((2'500'000 + interval - 1) / interval, 4, 32));
    std::vector<std::vector<uint8_t>> buffers(kReads, std::vector<uint8_t>(size, 0));
    std::vector<usbcamd::FrameRead> reads(kReads);
    for (int i = 0; i < kReads; ++i) {
        reads[i].buffer = buffers[i].data();
        reads[i].size = static_cast<ULONG>(size);
    }
    if (!NT_SUCCESS(stream->setState(KSSTATE_PAUSE)))
        return run;
    // The element has the driver write RGB rows top row first where the
    // picture is the negotiated one row for row: the same here, so that the
    // converter does the same work on both sides (its stores to rows that
    // run down through memory cost more than to rows that run up).
    CameraContext* context = ContextOf(camera.deviceContext());
    const auto packing = gst::packingOf(range);
    const KS_BITMAPINFOHEADER& bitmap = header->VideoInfoHeader.bmiHeader;
    const bool topDown = context && packing && *packing != gst::Packing::Uyvy && *packing != gst::Packing::Jpeg
        && context->FrameHeight == static_cast<uint32_t>(std::abs(bitmap.biHeight))
        && size_t { context->FrameWidth } * context->BytesPerPixel
            == gst::dibStride(static_cast<uint32_t>(bitmap.biWidth), bitmap.biBitCount);
    // The flag sits in the camera's own context, which outlasts this call, so every way out from
    // here on has to clear it.
    const auto bottomUpAgain = [&] {
        if (topDown)
            context->TopDownRows = 0;
    };
    if (topDown)
        context->TopDownRows = 1;
    // The whole ring is queued before the stream runs, so that the first frames find buffers
    // waiting.
    for (auto& read : reads)
        stream->queueRead(read);
    if (!NT_SUCCESS(stream->setState(KSSTATE_RUN))) {
        bottomUpAgain();
        return run;
    }
    double firstCpu = 0;
    long firstFaults = 0;
    auto firstAt = std::chrono::steady_clock::now();
    for (int frame = 0; frame < frames; ++frame) {
        // Reads are waited for in the order they were queued; with 8 reads, frame 9 uses read 1
        // again.
        usbcamd::FrameRead& read = reads[frame % kReads];
        if (!stream->waitRead(read, std::chrono::seconds(10)) || !NT_SUCCESS(read.status)) {
            bottomUpAgain();
            return run;
        }
        // Baseline at the second frame, after its wait: 300 frames leave 298 to count, hence
        // frames - 2 below.
        if (frame == 1) {
            firstCpu = processCpuSeconds();
            firstFaults = pageFaults();
            firstAt = std::chrono::steady_clock::now();
        }
        read.status = STATUS_PENDING;
        stream->queueRead(read);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - firstAt).count();
    run.cpuMsPerFrame = (processCpuSeconds() - firstCpu) * 1e3 / (frames - 2);
    bottomUpAgain();
    run.faultsPerFrame = static_cast<double>(pageFaults() - firstFaults) / (frames - 2);
    run.fps = (frames - 2) / seconds;
    run.seconds = seconds;
    run.ok = true;
    return run;
}

// Plays the same format through a pipeline that ends by itself after the given number of frames.
// The steps must not be empty, since the shortest is read without a check, and GStreamer must
// already be set up.
Run throughElement(
    const std::string& device, const KS_DATARANGE_VIDEO& range, const std::vector<int64_t>& steps, int frames)
{
    GstStructure* s = gst::structureForRange(range, steps);
    int num = 0, den = 1;
    gst::intervalToFraction(*std::min_element(steps.begin(), steps.end()), &num, &den);
    gst_structure_set(s, "framerate", GST_TYPE_FRACTION, num, den, nullptr);
    gchar* caps = gst_structure_to_string(s);
    gst_structure_free(s);
    // The sink doesn't sync to the clock, so it takes each buffer as it comes and adds no waiting
    // of its own.
    const std::string launch = "zelcamsrc name=src device=" + device + " num-buffers=" + std::to_string(frames)
        + " ! capsfilter caps=\"" + caps + "\" ! fakesink name=sink sync=false";
    g_free(caps);
    Run run;
    GstElement* pipeline = gst_parse_launch(launch.c_str(), nullptr);
    if (!pipeline)
        return run;
    Probe probe;
    probe.lastFrame = frames;
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    // Added before the pipeline plays, so that the first buffer is counted as well.
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, countFrame, &probe, nullptr);
    gst_object_unref(pad);
    gst_object_unref(sink);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    // No message within 120 seconds counts as a failure, just as an error does.
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, 120 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool failed = !message || GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR;
    if (message)
        gst_message_unref(message);
    gst_object_unref(bus);
    GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    // Read while the pipeline is still up, before the change to NULL stops the source.
    g_object_get(source, "frame-interval", &run.driverInterval, nullptr);
    gst_object_unref(source);
    // Stopping the pipeline ends the streaming thread, so countFrame no longer runs and the probe
    // can be read below without its mutex.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    if (failed || probe.frames < 3 || probe.frames != frames)
        return run;
    const double seconds = std::chrono::duration<double>(probe.lastAt - probe.firstAt).count();
    run.seconds = seconds;
    // The baseline is the first frame here, so 300 frames span 299 intervals, one more than
    // driverAlone counts. Both divide by the frames they span.
    run.cpuMsPerFrame = (probe.lastCpu - probe.firstCpu) * 1e3 / (probe.frames - 1);
    run.faultsPerFrame = static_cast<double>(probe.lastFaults - probe.firstFaults) / (probe.frames - 1);
    run.fps = (probe.frames - 1) / seconds;
    run.ok = true;
    return run;
}

// Each round gives every side one sample alone and one beside two busy processes. One failed run
// ends the whole measurement with an error and no medians.
ElementBesideDriver measureElementBesideDriver(unsigned model, int width, int height, int rounds, int frames)
{
    ElementBesideDriver result;
    const std::string device = "sim:" + std::to_string(model);
    const KS_DATARANGE_VIDEO* range = nullptr;
    std::vector<int64_t> steps;
    {
        // Closed again before the runs: each opens the camera as it would.
        auto camera = openCamera(device);
        if (!camera) {
            result.error = "camera does not open";
            return result;
        }
        range = pickRange(*camera, width, height);
        if (!range) {
            result.error = "the model has no such format";
            return result;
        }
        steps = gst::rateStepsOf(*camera, *range);
    }
    std::vector<double> driver, element, driverBusy, elementBusy, fps, fpsBusy, driverFaults, elementFaults;
    for (int round = 0; round < rounds; ++round) {
        // Alone first in even rounds, busy first in odd ones, so that a load
        // passing on the machine meets both alike.
        for (int turn = 0; turn < 2; ++turn) {
            const bool busy = (turn + round) % 2 != 0;
            // Lives to the end of the turn, so the same neighbours run beside both the driver's
            // run and the element's.
            std::unique_ptr<BusyProcesses> others;
            if (busy)
                others = std::make_unique<BusyProcesses>(2);
            Run alone;
            {
                // The inner scope closes the camera before throughElement has the element open the
                // same device.
                auto camera = usbcamd::DeviceManager::open(device);
                if (camera)
                    alone = driverAlone(*camera, *range, frames);
            }
            const Run through = throughElement(device, *range, steps, frames);
            if (!alone.ok || !through.ok) {
                result.error = "a run stopped before its frames";
                return result;
            }
            (busy ? driverBusy : driver).push_back(alone.cpuMsPerFrame);
            (busy ? elementBusy : element).push_back(through.cpuMsPerFrame);
            (busy ? fpsBusy : fps).push_back(through.fps);
            // Page faults are collected from the turns alone only, so their medians say nothing of
            // the busy case.
            if (!busy) {
                driverFaults.push_back(alone.faultsPerFrame);
                elementFaults.push_back(through.faultsPerFrame);
            }
        }
    }
    result.width = range->VideoInfoHeader.bmiHeader.biWidth;
    result.height = std::abs(range->VideoInfoHeader.bmiHeader.biHeight);
    result.driverMs = median(driver);
    result.elementMs = median(element);
    result.driverMsBusy = median(driverBusy);
    result.elementMsBusy = median(elementBusy);
    result.driverFaults = median(driverFaults);
    result.elementFaults = median(elementFaults);
    result.fps = median(fps);
    result.fpsBusy = median(fpsBusy);
    result.ok = true;
    return result;
}

} // namespace zelcam::bench
