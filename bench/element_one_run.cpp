// One run of a simulated camera at a time, for looking at one side alone
// under a profiler (perf record, perf stat):
//
//   driver: frames read straight from the class library, as
//           BM_ElementBesideDriver reads them;
//   element: the same through zelcamsrc into a fakesink.
//
// Both print the process CPU a frame, the page faults a frame and the frame
// rate, counted from the second frame.
//
//   rows: one converter called straight on every core, with the caches
//         flushed before each frame as a frame interval does, into a frame
//         that starts on a cache line and one that starts 32 bytes past
//         one, writing its rows bottom-up and top-down; the median process
//         CPU of each.
//
// Usage: bench_element_one_run driver|element [model [width height [frames]]]
//        bench_element_one_run rows [converter index [width height [frames]]]
// (model 22, converter 1, 1920 x 1080 and 300 frames by default).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/element_runs.h"
#include "driver/convert/select.h"
#include "driver/gst/caps.h"

namespace {

using namespace zelcam::bench;

int convertRows(int index, int width, int height, int frames)
{
    if (index < 0 || index >= kConverterCount) {
        std::fprintf(stderr, "no converter %d\n", index);
        return 2;
    }
    ConverterInput input(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    std::vector<uint8_t> flush(size_t { 64 } << 20);
    std::vector<uint8_t> out(input.frame.size() + 128);
    uint8_t* line = out.data() + (64 - reinterpret_cast<uintptr_t>(out.data()) % 64);
    const auto rawBytes = static_cast<ULONG>(input.raw.size());
    input.context->BytesPerPixel = 3;
    // [starts on a line][top-down]
    std::vector<double> ms[2][2];
    for (int frame = 0; frame < frames; ++frame) {
        for (int onLine = 0; onLine < 2; ++onLine) {
            for (int topDown = 0; topDown < 2; ++topDown) {
                std::memset(flush.data(), frame, flush.size());
                input.context->TopDownRows = static_cast<uint8_t>(topDown);
                ULONG bytes = 0;
                const double start = processCpuSeconds();
                ConverterTable[index](nullptr, input.context.get(), nullptr, onLine ? line : line + 32,
                    static_cast<ULONG>(input.raw.size() * 3), input.raw.data(), rawBytes, 0, &bytes, rawBytes, 0);
                ms[onLine][topDown].push_back((processCpuSeconds() - start) * 1e3);
            }
        }
    }
    for (int onLine = 1; onLine >= 0; --onLine)
        std::printf("%s: bottom-up %.3f ms, top-down %.3f ms CPU a frame\n",
            onLine ? "on a cache line" : "32 bytes past one", median(ms[onLine][0]), median(ms[onLine][1]));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "element";
    const bool rows = mode == "rows";
    const int model = argc > 2 ? std::atoi(argv[2]) : rows ? 1 : 22;
    const int width = argc > 4 ? std::atoi(argv[3]) : 1920;
    const int height = argc > 4 ? std::atoi(argv[4]) : 1080;
    const int frames = argc > 5 ? std::atoi(argv[5]) : 300;
    if ((mode != "driver" && mode != "element" && !rows) || frames < 3 || width <= 0 || height <= 0) {
        std::fprintf(stderr,
            "usage: %s driver|element [model [width height [frames]]]\n"
            "       %s rows [converter index [width height [frames]]]\n",
            argv[0], argv[0]);
        return 2;
    }
    if (rows)
        return convertRows(model, width, height, frames);
    const std::string device = "sim:" + std::to_string(model);
    Run run;
    {
        auto camera = openCamera(device);
        if (!camera) {
            std::fprintf(stderr, "%s does not open\n", device.c_str());
            return 1;
        }
        const KS_DATARANGE_VIDEO* range = pickRange(*camera, width, height);
        if (!range) {
            std::fprintf(stderr, "%s has no %dx%d format\n", device.c_str(), width, height);
            return 1;
        }
        if (mode == "driver") {
            run = driverAlone(*camera, *range, frames);
        } else {
            const std::vector<int64_t> steps = zelcam::gst::rateStepsOf(*camera, *range);
            // Closed first: the element opens the camera as it would.
            camera.reset();
            run = throughElement(device, *range, steps, frames);
        }
    }
    if (!run.ok) {
        std::fprintf(stderr, "the run stopped before its frames\n");
        return 1;
    }
    std::printf("%s: %.3f ms CPU a frame, %.2f faults a frame, %.2f fps\n", mode.c_str(), run.cpuMsPerFrame,
        run.faultsPerFrame, run.fps);
    return 0;
}
