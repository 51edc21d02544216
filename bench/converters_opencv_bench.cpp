// One table of the frame converters' speed, in one run.
//
// The Bayer converters beside OpenCV doing comparable work on the same
// mosaic: its bilinear and edge-aware demosaic, and a whole pipeline of
// sharpening (filter2D 3x3), tone table (LUT), demosaic and colour matrix
// (transform 3x3). Prints milliseconds per megapixel on one thread and on
// every core at two frame sizes, with each converter's ratio to OpenCV; then,
// for every row, ours and OpenCV's alike, the time on every core with two
// busy-looping processes beside it on the machine and the slowdown that
// makes (busy / alone).
//
// Last, the element's process CPU a frame (zelcamsrc into a fakesink) beside
// the same format read straight from the class library (the simulated
// camera, the driver and its converter alone), for model 22 at 1920 x 1080
// and model 19 at 3664 x 2748, with their ratio, alone and beside two busy
// processes.
//
// Every figure is the median of interleaved rounds (alone and busy in turns),
// so that a passing load on the machine touches all columns alike.
//
// Usage: bench_converters_opencv [rounds [element rounds]]; 11 and 5 by
// default, a small count for a quick look.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/element_runs.h"
#include "driver/convert/bayer.h"
#include "driver/convert/pool.h"
#include "driver/convert/select.h"

namespace {

using namespace zelcam::bench;

struct Size {
    uint32_t w, h;
};

struct Job {
    std::string name;
    bool opencv;
    std::function<void()> run;
};

// Seconds a call takes, over at least three calls and 30 ms: a sample much
// shorter than the scheduler's time slice would either miss a busy
// neighbour or pay for it whole.
double Seconds(const std::function<void()>& run)
{
    const auto start = std::chrono::steady_clock::now();
    int calls = 0;
    std::chrono::duration<double> elapsed {};
    do {
        run();
        ++calls;
        elapsed = std::chrono::steady_clock::now() - start;
    } while (calls < 3 || elapsed < std::chrono::milliseconds(30));
    return elapsed.count() / calls;
}

void RunSize(Size size, int rounds)
{
    const double mp = static_cast<double>(size.w) * size.h * 1e-6;
    ConverterInput input(size.w, size.h);

    const cv::Mat mosaic(static_cast<int>(size.h), static_cast<int>(size.w), CV_8UC1, input.raw.data());
    cv::Mat bgr, sharpened, toned, mixed;
    cv::Mat lut(1, 256, CV_8UC1);
    for (int v = 0; v < 256; ++v)
        lut.at<uint8_t>(v) = static_cast<uint8_t>(std::clamp((v + 10) * 120 / 100, 0, 255));
    const cv::Mat sharpen = (cv::Mat_<float>(3, 3) << 0, -0.25f, 0, -0.25f, 2.0f, -0.25f, 0, -0.25f, 0);
    const cv::Mat mix = (cv::Mat_<float>(3, 3) << 1.7f, -0.6f, -0.1f, -0.3f, 1.4f, -0.1f, -0.3f, -0.6f, 1.9f);

    const struct {
        int index;
        const char* name;
    } converters[] = {
        { 0, "cells 24" },
        { 1, "cells 24 gamma" },
        { 2, "interpolated 24" },
        { 3, "interpolated gamma" },
        { 6, "cells 32" },
        { 8, "interpolated 32" },
    };
    std::vector<Job> jobs;
    for (const auto& c : converters) {
        jobs.push_back({ std::to_string(c.index) + " " + c.name, false,
            [&input, c] { input.convert(ConverterTable[c.index], c.index >= 6 ? 4 : 3); } });
    }
    // The plain interpolation on the narrower paths, as processors without
    // the widest instructions run it.
    for (const auto& [path, name] : { std::pair { BayerPath::Avx2, "AVX2" }, std::pair { BayerPath::Sse41, "SSE4.1" },
             std::pair { BayerPath::Plain, "plain" } }) {
        if (path >= WidestBayerPath())
            continue;
        const FrameConverter held = BayerConverterOn(ConverterTable[2], path);
        jobs.push_back({ std::string("2 interpolated 24, ") + name, false, [&input, held] { input.convert(held, 3); } });
    }
    jobs.push_back({ "OpenCV bilinear", true, [&] { cv::cvtColor(mosaic, bgr, cv::COLOR_BayerBG2BGR); } });
    jobs.push_back({ "OpenCV EA", true, [&] { cv::cvtColor(mosaic, bgr, cv::COLOR_BayerBG2BGR_EA); } });
    jobs.push_back({ "OpenCV pipeline", true, [&] {
                        cv::filter2D(mosaic, sharpened, -1, sharpen);
                        cv::LUT(sharpened, lut, toned);
                        cv::cvtColor(toned, bgr, cv::COLOR_BayerBG2BGR);
                        cv::transform(bgr, mixed, mix);
                    } });

    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::printf("\n%u x %u (%.2f MP), ms/MP, median of %d rounds; busy: beside two busy-looping processes\n", size.w,
        size.h, mp, rounds);
    std::printf("%-26s %9s %9s %9s %8s %8s %8s %8s %8s\n", "path", "1 thread", "all cores", "busy all", "slowdown",
        "/bilin 1", "/EA 1", "/pipe 1", "/EA all");
    // samples[kOne | kAll | kBusy][job]
    enum { kOne, kAll, kBusy, kKinds };
    std::vector<std::vector<double>> samples[kKinds];
    for (auto& s : samples)
        s.assign(jobs.size(), {});
    const auto measure = [&](int kind) {
        SetConverterThreads(kind == kOne ? 1 : 0);
        cv::setNumThreads(kind == kOne ? 1 : static_cast<int>(cores));
        for (size_t j = 0; j < jobs.size(); ++j) {
            jobs[j].run(); // warm
            samples[kind][j].push_back(Seconds(jobs[j].run) * 1e3 / mp);
        }
    };
    for (int round = 0; round < rounds; ++round) {
        // Alone first in even rounds, busy first in odd ones.
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn + round) % 2 == 0) {
                measure(kOne);
                measure(kAll);
            } else {
                const BusyProcesses others(2);
                measure(kBusy);
            }
        }
    }
    SetConverterThreads(0);
    std::vector<double> medians[kKinds];
    for (int kind = 0; kind < kKinds; ++kind)
        for (const auto& s : samples[kind])
            medians[kind].push_back(median(s));
    const size_t bilinear = jobs.size() - 3, ea = jobs.size() - 2, pipeline = jobs.size() - 1;
    for (size_t j = 0; j < jobs.size(); ++j) {
        const double one = medians[kOne][j], all = medians[kAll][j], busy = medians[kBusy][j];
        std::printf("%-26s %9.3f %9.3f %9.3f %8.2f %8.2f %8.2f %8.2f %8.2f\n", jobs[j].name.c_str(), one, all, busy,
            busy / all, one / medians[kOne][bilinear], one / medians[kOne][ea], one / medians[kOne][pipeline],
            all / medians[kAll][ea]);
    }
    std::fflush(stdout);
}

// The element's CPU a frame beside the driver and its converter alone.
void RunElement(int rounds)
{
    std::printf("\nThe element (zelcamsrc into a fakesink) beside the simulated camera, driver and converter alone:\n"
                "process CPU ms a frame, median of %d rounds; busy: beside two busy-looping processes\n",
        rounds);
    std::printf("%-10s %-12s %9s %9s %8s %9s %9s %8s %7s %7s\n", "camera", "size", "alone", "element", "ratio",
        "alone b.", "elem. b.", "ratio b.", "fps", "fps b.");
    const struct {
        unsigned model;
        int width, height;
    } formats[] = { { 22, 1920, 1080 }, { 19, 3664, 2748 } };
    for (const auto& f : formats) {
        const ElementBesideDriver run = measureElementBesideDriver(f.model, f.width, f.height, rounds);
        const std::string camera = "model " + std::to_string(f.model);
        const std::string size = std::to_string(f.width) + " x " + std::to_string(f.height);
        if (!run.ok) {
            std::printf("%-10s %-12s %s\n", camera.c_str(), size.c_str(), run.error.c_str());
            continue;
        }
        std::printf("%-10s %-12s %9.3f %9.3f %8.2f %9.3f %9.3f %8.2f %7.1f %7.1f\n", camera.c_str(), size.c_str(),
            run.driverMs, run.elementMs, run.elementMs / run.driverMs, run.driverMsBusy, run.elementMsBusy,
            run.elementMsBusy / run.driverMsBusy, run.fps, run.fpsBusy);
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    const int elementRounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : std::min(rounds, 5);
    std::printf("Converters beside OpenCV %s; ratios are ours / theirs (below 1: ours faster)\n", CV_VERSION);
    for (const Size size : { Size { 1920, 1080 }, Size { 3664, 2748 } })
        RunSize(size, rounds);
    RunElement(elementRounds);
    return 0;
}
