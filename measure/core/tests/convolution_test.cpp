// The convolution against a plain transcription of the filter: every sample
// summed from the unchanged frame into its own accumulator, then clamped.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "measure/core/convolution.h"
#include "measure/core/row_workers.h"

namespace zelcam::measure {
namespace {

using Kernel = std::array<std::array<Extended, 5>, 5>;

// The kernel's first index is the column and its second the row, so kernel[c - 1][r - 1] weighs
// the pixel c - 3 places to the right and r - 3 rows further on. Any kernelSize other than 5 is
// taken as 3.
std::vector<uint8_t> ReferenceConvolution(const std::vector<uint8_t>& frame, int w, int h, const Kernel& kernel,
    int kernelSize)
{
    // Counted from 1, size 3 uses weights 2 to 4 in each direction, the middle nine of the stored
    // 5 by 5.
    const int lo = kernelSize == 5 ? 1 : 2, hi = kernelSize == 5 ? 5 : 4;
    std::vector<Extended> acc(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int s = 0; s < 3; ++s) {
                Extended a = 0;
                for (int r = lo; r <= hi; ++r) {
                    for (int c = lo; c <= hi; ++c) {
                        const Extended k = kernel[c - 1][r - 1];
                        if (k == 0)
                            continue;
                        // Neighbours outside the frame add nothing, and the weights that remain
                        // are not scaled up to make good the loss. At y = 0, r = 2 gives ny = -1
                        // and is skipped.
                        const int ny = y + r - 3, nx = x + c - 3;
                        if (ny < 0 || ny > h - 1 || nx < 0 || nx > w - 1)
                            continue;
                        a += k * frame[(static_cast<size_t>(ny) * w + nx) * 3 + s];
                    }
                }
                acc[(static_cast<size_t>(y) * w + x) * 3 + s] = a;
            }
        }
    }
    std::vector<uint8_t> out(frame.size());
    for (size_t i = 0; i < acc.size(); ++i) {
        Extended v = acc[i];
        // The negated comparison catches NaN as well as negative sums, since NaN fails every
        // ordered comparison and would otherwise reach the cast below.
        if (!(v >= 0))
            v = 0;
        if (v > 255)
            v = 255;
        out[i] = static_cast<uint8_t>(std::trunc(v));
    }
    return out;
}

// The frame comes in by value because ApplyConvolution changes the samples in place. The caller's
// frame stays as it was and can still feed the reference and further runs.
std::vector<uint8_t> Convolve(std::vector<uint8_t> frame, int w, int h, const Kernel& kernel, int kernelSize,
    RowWorkers* workers = nullptr)
{
    ConvolutionSettings settings;
    settings.UseConvolution = true;
    settings.KernelSize = kernelSize;
    settings.Kernel = kernel;
    // A workspace made for each call keeps one run's buffers from influencing the next result.
    ConvolutionWorkspace workspace;
    ApplyConvolution(settings, { frame.data(), w, h }, workspace, workers);
    return frame;
}

std::vector<uint8_t> RandomFrame(std::mt19937& rng, int w, int h)
{
    std::vector<uint8_t> f(static_cast<size_t>(w) * h * 3);
    for (auto& b : f)
        b = static_cast<uint8_t>(rng());
    return f;
}

// Weights of every kind: zero, negative, round, and reals that use every bit
// of the type, so that the order of the sums shows in the last bit.
Kernel RandomKernel(std::mt19937& rng)
{
    std::uniform_real_distribution<double> real(-0.6, 0.6);
    std::uniform_int_distribution<int> pick(0, 5);
    Kernel k {};
    for (auto& column : k) {
        for (auto& weight : column) {
            // Picks 0, 1 and 2 have their own case, so half of the weights fall to the default.
            // There the second draw, scaled by 1e-12, adds digits below those a single double can
            // hold.
            switch (pick(rng)) {
            case 0: weight = 0; break;
            case 1: weight = 1.0L / (1 + pick(rng)); break;
            case 2: weight = -0.25L; break;
            default: weight = static_cast<Extended>(real(rng)) + static_cast<Extended>(real(rng)) * 1e-12L; break;
            }
        }
    }
    return k;
}

TEST(ConvolutionTest, MatchesThePlainFilterBitForBitOnRandomFramesSingleAndMultiThreaded)
{
    std::mt19937 rng(27);
    RowWorkers one(1), four(4), every(0);
    // Frames of one or two pixels are narrower than the kernel's reach, so neighbours drop out on
    // both sides at once. The larger ones have rows to share out between workers.
    const std::pair<int, int> sizes[] = { { 1, 1 }, { 1, 9 }, { 9, 1 }, { 2, 2 }, { 4, 3 }, { 7, 5 }, { 33, 17 },
        { 64, 48 } };
    for (int round = 0; round < 6; ++round) {
        const Kernel kernel = RandomKernel(rng);
        for (int kernelSize : { 3, 5 }) {
            for (auto [w, h] : sizes) {
                const auto frame = RandomFrame(rng, w, h);
                const auto expected = ReferenceConvolution(frame, w, h, kernel, kernelSize);
                EXPECT_EQ(Convolve(frame, w, h, kernel, kernelSize), expected) << w << "x" << h << " k" << kernelSize;
                EXPECT_EQ(Convolve(frame, w, h, kernel, kernelSize, &one), expected);
                EXPECT_EQ(Convolve(frame, w, h, kernel, kernelSize, &four), expected);
                EXPECT_EQ(Convolve(frame, w, h, kernel, kernelSize, &every), expected);
            }
        }
    }
}

TEST(ConvolutionTest, AFrameLargerThanTheOldFixedBuffersIsFilteredWhole)
{
    std::mt19937 rng(5);
    const int w = 1000, h = 700;
    const auto frame = RandomFrame(rng, w, h);
    Kernel kernel {};
    // Equal weights of 1/25 make a plain mean inside the frame. A corner pixel has only 9 of its
    // 25 neighbours, so its result is the sum of those nine over 25.
    for (auto& column : kernel)
        column.fill(1.0L / 25);
    RowWorkers workers(0);
    EXPECT_EQ(Convolve(frame, w, h, kernel, 5, &workers), ReferenceConvolution(frame, w, h, kernel, 5));
}

TEST(ConvolutionTest, KernelEdgeCases)
{
    std::mt19937 rng(9);
    const int w = 6, h = 5;
    const auto frame = RandomFrame(rng, w, h);

    Kernel identity {};
    identity[2][2] = 1;
    EXPECT_EQ(Convolve(frame, w, h, identity, 3), frame);
    EXPECT_EQ(Convolve(frame, w, h, identity, 5), frame);

    // Size 3 never reaches the outer ring of weights.
    Kernel ring = identity;
    // Index 0 or 4 in either direction is the outer ring. The sevens would push nearly every
    // sample to 255 if they were used, so an unchanged frame shows that they were not.
    for (int i = 0; i < 5; ++i)
        ring[0][i] = ring[4][i] = ring[i][0] = ring[i][4] = 7;
    EXPECT_EQ(Convolve(frame, w, h, ring, 3), frame);

    EXPECT_EQ(Convolve(frame, w, h, Kernel {}, 5), std::vector<uint8_t>(frame.size(), 0));

    // A kernel size that no window offers works as 3.
    EXPECT_EQ(Convolve(frame, w, h, ring, 4), frame);
}

TEST(ConvolutionTest, AOnePixelWideFrameTakesOnlyTheMiddleColumnOfWeights)
{
    const std::vector<uint8_t> frame = { 10, 20, 30, 40, 50, 60, 70, 80, 90 }; // 1 x 3
    Kernel kernel {};
    for (auto& column : kernel)
        column.fill(100); // everything off the middle column would saturate
    kernel[2] = { 0, 0.5L, 0, 0.25L, 0 }; // column 3: rows 2 and 4
    // Row y takes half of row y - 1 and a quarter of row y + 1.
    const std::vector<uint8_t> expected = { 10, 12, 15, 22, 30, 37, 20, 25, 30 };
    // First samples: row 0 has no row above and takes 40 / 4 = 10; row 1 takes 10 / 2 + 70 / 4 =
    // 22.5, cut to 22; row 2 takes only 40 / 2 = 20.
    EXPECT_EQ(Convolve(frame, 1, 3, kernel, 5), expected);
}

TEST(ConvolutionTest, ResultsAreClampedThenTruncated)
{
    struct Case {
        Extended weight;
        uint8_t sample;
        uint8_t expected;
    };
    // The products are 255.9, 400, -3, 127.9, 0.5 and -0.0255. Rounding to nearest would give 128
    // for the fourth, so the table tells truncation from rounding.
    const Case cases[] = {
        { 255.9L / 200, 200, 255 }, // 255.9
        { 2, 200, 255 },
        { -3.0L / 200, 200, 0 },
        { 127.9L / 200, 200, 127 },
        { 0.5L, 1, 0 },
        { -0.0001L, 255, 0 },
    };
    // In a 1 by 1 frame only the centre weight meets a pixel, so the result is exactly weight
    // times sample.
    for (const Case& c : cases) {
        Kernel kernel {};
        kernel[2][2] = c.weight;
        const std::vector<uint8_t> frame(3, c.sample);
        EXPECT_EQ(Convolve(frame, 1, 1, kernel, 3)[0], c.expected) << static_cast<double>(c.weight);
    }
}

TEST(ConvolutionTest, RowIndexAboveTheMiddleReachesTheNextStoredRow)
{
    // Kernel[3][4] weighs the pixel one stored row further on: a bright pixel
    // in stored row 2 lands in stored row 1.
    const int w = 3, h = 4;
    std::vector<uint8_t> frame(static_cast<size_t>(w) * h * 3, 0);
    for (int s = 0; s < 3; ++s)
        frame[(2 * w + 1) * 3 + s] = 200;
    Kernel kernel {};
    // Zero-based [2][3] is column 3, row 4 in the reference's count, an offset of no columns and
    // one row on. The pixel at row 1 therefore reads row 2.
    kernel[2][3] = 1;
    std::vector<uint8_t> expected(frame.size(), 0);
    for (int s = 0; s < 3; ++s)
        expected[(1 * w + 1) * 3 + s] = 200;
    EXPECT_EQ(Convolve(frame, w, h, kernel, 3), expected);
}

} // namespace
} // namespace zelcam::measure
