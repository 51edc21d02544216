// The Bayer converters beside OpenCV doing comparable work on the same
// mosaic: its bilinear and edge-aware demosaic, and a whole pipeline of
// sharpening (filter2D 3x3), tone table (LUT), demosaic and colour matrix
// (transform 3x3). Prints milliseconds per megapixel on one thread and on
// every core at two frame sizes, with each converter's ratio to OpenCV.
//
// Every figure is the median of interleaved rounds, so that a passing load
// on the machine touches all columns alike.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "driver/convert/bayer.h"
#include "driver/convert/pool.h"
#include "driver/convert/select.h"

namespace {

struct Size {
    uint32_t w, h;
};

struct Job {
    std::string name;
    bool opencv;
    std::function<void()> run;
};

double Seconds(const std::function<void()>& run, int repeats)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i)
        run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / repeats;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 != 0 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void RunSize(Size size, int rounds)
{
    const double mp = static_cast<double>(size.w) * size.h * 1e-6;
    static std::vector<uint8_t> work(kWorkBufferBytes);
    auto context = std::make_unique<CameraContext>();
    context->FrameWidth = size.w;
    context->FrameHeight = size.h;
    context->BayerOffset = 0;
    context->Sharpness = 72; // the default, with its kernel
    const int32_t kernel[5] = { 64, 512, 384, 448, 64 };
    std::copy(std::begin(kernel), std::end(kernel), context->SharpenKernel);
    const int16_t matrix[4] = { -77, -150, -29, 512 }; // Saturation 96, the default
    std::copy(std::begin(matrix), std::end(matrix), context->ColorMatrix);
    context->Brightness = 10;
    context->Contrast = 20;
    context->Gamma = 2;
    context->WorkBuffer = work.data();

    std::vector<uint8_t> raw(size_t { size.w } * size.h);
    std::mt19937 rng(1);
    for (uint8_t& b : raw)
        b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> frame(raw.size() * 4);

    const cv::Mat mosaic(static_cast<int>(size.h), static_cast<int>(size.w), CV_8UC1, raw.data());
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
        const bool wide = c.index >= 6;
        jobs.push_back({ std::to_string(c.index) + " " + c.name, false, [&, c, wide] {
                            context->BytesPerPixel = wide ? 4 : 3;
                            ULONG bytes = 0;
                            const ULONG length = static_cast<ULONG>(raw.size() * (wide ? 4 : 3));
                            ConverterTable[c.index](nullptr, context.get(), nullptr, frame.data(), length, raw.data(),
                                static_cast<ULONG>(raw.size()), 0, &bytes, static_cast<ULONG>(raw.size()), 0);
                        } });
    }
    // The plain interpolation on the narrower paths, as processors without
    // the widest instructions run it.
    for (const auto& [path, name] : { std::pair { BayerPath::Avx2, "AVX2" }, std::pair { BayerPath::Sse41, "SSE4.1" },
             std::pair { BayerPath::Plain, "plain" } }) {
        if (path >= WidestBayerPath())
            continue;
        const FrameConverter held = BayerConverterOn(ConverterTable[2], path);
        jobs.push_back({ std::string("2 interpolated 24, ") + name, false, [&, held] {
                            context->BytesPerPixel = 3;
                            ULONG bytes = 0;
                            held(nullptr, context.get(), nullptr, frame.data(), static_cast<ULONG>(raw.size() * 3),
                                raw.data(), static_cast<ULONG>(raw.size()), 0, &bytes, static_cast<ULONG>(raw.size()),
                                0);
                        } });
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
    std::printf("\n%u x %u (%.2f MP), ms/MP, median of %d rounds\n", size.w, size.h, mp, rounds);
    std::printf("%-26s %10s %10s %9s %9s %9s %9s\n", "path", "1 thread", "all cores", "/bilin 1", "/EA 1", "/pipe 1",
        "/EA all");
    // times[job][0 = one thread, 1 = all cores]
    std::vector<std::vector<double>> samples[2];
    for (auto& s : samples)
        s.assign(jobs.size(), {});
    for (int round = 0; round < rounds; ++round) {
        for (int t = 0; t < 2; ++t) {
            SetConverterThreads(t == 0 ? 1 : 0);
            cv::setNumThreads(t == 0 ? 1 : static_cast<int>(cores));
            for (size_t j = 0; j < jobs.size(); ++j) {
                jobs[j].run(); // warm
                samples[t][j].push_back(Seconds(jobs[j].run, 3) * 1e3 / mp);
            }
        }
    }
    SetConverterThreads(0);
    std::vector<double> median[2];
    for (int t = 0; t < 2; ++t)
        for (const auto& s : samples[t])
            median[t].push_back(Median(s));
    const size_t bilinear = jobs.size() - 3, ea = jobs.size() - 2, pipeline = jobs.size() - 1;
    for (size_t j = 0; j < jobs.size(); ++j) {
        const double one = median[0][j], all = median[1][j];
        std::printf("%-26s %10.3f %10.3f %9.2f %9.2f %9.2f %9.2f\n", jobs[j].name.c_str(), one, all,
            one / median[0][bilinear], one / median[0][ea], one / median[0][pipeline], all / median[1][ea]);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    std::printf("Converters beside OpenCV %s; ratios are ours / theirs (below 1: ours faster)\n", CV_VERSION);
    for (const Size size : { Size { 1920, 1080 }, Size { 3664, 2748 } })
        RunSize(size, rounds);
    return 0;
}
