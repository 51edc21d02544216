// Accumulation and ProcessSum against plain transcriptions of the formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "measure/core/accumulation.h"
#include "measure/core/row_workers.h"

namespace zelcam::measure {
namespace {

constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();

// Clamps to 0..255 and drops the fraction, so 254.9 gives 254. The negated test also sends NaN to
// 0, which a plain v < 0 would let through to the cast.
uint8_t RefByte(Extended v)
{
    if (!(v >= 0))
        return 0;
    if (v > 255)
        return 255;
    return static_cast<uint8_t>(std::trunc(v));
}

// The range is checked before the cast, because converting a floating value that does not fit an
// int64_t is undefined. Both bounds are powers of two and therefore exact in an Extended.
int64_t RefTrunc(Extended v)
{
    if (std::isnan(v))
        return 0;
    if (v >= std::ldexp(1.0L, 63))
        return kMax64;
    if (v <= -std::ldexp(1.0L, 63))
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(std::trunc(v));
}

// The processed accumulator, written out formula by formula.
std::vector<uint8_t> ReferenceProcess(const AccumulationSettings& s, const AccumulationBuffers& b)
{
    const size_t w = static_cast<size_t>(b.SumWidth), h = static_cast<size_t>(b.SumHeight), n = w * h * 3;
    const std::vector<int64_t>& a = b.SumBuffer;
    std::vector<uint8_t> out(n);
    // The starting values take part in the result: max is never below 1, so mode 2 cannot divide
    // by zero, and min is never above 25500000. Samples are interleaved, so i % 3 is the channel.
    Extended max[3] = { 1, 1, 1 }, min[3] = { 25500000, 25500000, 25500000 }, mean[3] = {};
    for (size_t i = 0; i < n; ++i) {
        max[i % 3] = std::max(max[i % 3], static_cast<Extended>(a[i]));
        min[i % 3] = std::min(min[i % 3], static_cast<Extended>(a[i]));
    }
    // The central region leaves out a tenth of each side, rounded down, at both ends. A width of
    // 31 keeps columns 3..27, which is 25 columns; a side below 10 has no margin and is used
    // whole.
    const size_t x0 = w / 10, x1 = w - 1 - w / 10, y0 = h / 10, y1 = h - 1 - h / 10;
    for (int k = 0; k < 3; ++k) {
        // Samples may lie anywhere in the Int64 range, so adding up a region in 64 bits could
        // overflow.
        __int128 sum = 0;
        for (size_t y = y0; y <= y1; ++y)
            for (size_t x = x0; x <= x1; ++x)
                sum += a[(y * w + x) * 3 + k];
        mean[k] = static_cast<Extended>(sum) / static_cast<Extended>((w - 2 * (w / 10)) * (h - 2 * (h / 10)));
    }
    for (size_t i = 0; i < n; ++i) {
        const int k = static_cast<int>(i % 3);
        const Extended A = static_cast<Extended>(a[i]);
        // A second sum shorter than the first counts as zero beyond its end.
        const Extended A1 = i < b.Sum1Buffer.size() ? static_cast<Extended>(b.Sum1Buffer[i]) : 0;
        switch (s.SumProcessing) {
        // Integer division drops the fraction towards zero, and the clamp comes before the
        // narrowing, so 256 / 1 becomes 255 instead of wrapping to 0. SumCount must not be 0.
        case 1: out[i] = static_cast<uint8_t>(std::clamp<int64_t>(a[i] / b.SumCount, 0, 255)); break;
        // Results are compared for exact equality, so the order of the operations matters:
        // dividing first and multiplying by 255 afterwards can round differently from the reverse.
        case 2: out[i] = RefByte(A / max[k] * 255); break;
        // A channel without spread gives 0 instead of evaluating 0 / 0.
        case 3: out[i] = max[k] == min[k] ? 0 : RefByte((A - min[k]) / (max[k] - min[k]) * 255); break;
        case 4: out[i] = RefByte(A / s.FormulaK1 - s.FormulaK2); break;
        case 5: out[i] = RefByte((A / s.FormulaK1 - s.FormulaK2) - (A1 / s.FormulaK3 - s.FormulaK4)); break;
        case 6: out[i] = RefByte((A / s.FormulaK1 - s.FormulaK2) - (mean[k] / s.FormulaK3 - s.FormulaK4)); break;
        }
    }
    return out;
}

// samples must hold w x h x 3 values. The second sum and the running counters keep their defaults,
// so Sum1Buffer is a 100 x 100 picture of zeros unless a test replaces it.
AccumulationBuffers SumOf(int w, int h, std::vector<int64_t> samples, int64_t count)
{
    AccumulationBuffers b;
    b.SumWidth = w;
    b.SumHeight = h;
    b.SumBuffer = std::move(samples);
    b.SumCount = count;
    return b;
}

// The frame starts out filled with 0xEE instead of zeros, so a sample that ProcessSum leaves
// unwritten does not pass for a black result. The frame takes its size from the sum, as ProcessSum
// refuses a frame of another size.
std::vector<uint8_t> Processed(const AccumulationSettings& s, const AccumulationBuffers& b, RowWorkers* workers = nullptr)
{
    std::vector<uint8_t> frame(b.SumBuffer.size(), 0xEE);
    EXPECT_TRUE(ProcessSum(s, b, { frame.data(), static_cast<int32_t>(b.SumWidth), static_cast<int32_t>(b.SumHeight) },
        workers));
    return frame;
}

// Each case is computed without workers, with four threads and with one thread per core, and all
// three must equal the reference exactly. Cutting the picture into bands must therefore not change
// a single byte, even in the modes that need a maximum, minimum or mean of the whole picture.
TEST(ProcessSumTest, EveryModeMatchesTheFormulasBitForBitSingleAndMultiThreaded)
{
    // The fixed seed makes a failing case come back on the next run.
    std::mt19937_64 rng(27);
    // The count includes the calling thread, so four(4) has three helpers.
    RowWorkers four(4), every(0);
    // The sizes below 10 have no margin in mode 6, and 10 x 10 is the smallest with one. The small
    // pictures also have fewer rows than the workers would otherwise get bands.
    const std::pair<int, int> sizes[] = { { 1, 1 }, { 3, 2 }, { 10, 10 }, { 31, 23 }, { 64, 40 } };
    // Typical sums of up to 1000 frames, and anything a crafted file could hold.
    std::uniform_int_distribution<int64_t> typical(0, 255000), any(std::numeric_limits<int64_t>::min(), kMax64),
        small(-300, 300);
    const Extended ks[] = { 1, 2, 0.3L, -7, 1e-30L, 3.14159265358979323846L };
    int caseNo = 0;
    for (auto [w, h] : sizes) {
        for (int kind = 0; kind < 3; ++kind) {
            const size_t n = static_cast<size_t>(w) * h * 3;
            std::vector<int64_t> a(n), a1(n);
            for (size_t i = 0; i < n; ++i) {
                // Kind 0 draws sums as real frames give them, kind 1 the full Int64 range, and
                // kind 2 small values of both signs around the 0..255 clamp.
                a[i] = kind == 0 ? typical(rng) : kind == 1 ? any(rng) : small(rng);
                a1[i] = kind == 0 ? typical(rng) : small(rng);
            }
            const int64_t counts[] = { 1 + static_cast<int64_t>(rng() % 1000), 100000, int64_t { 1 } << 41 };
            AccumulationBuffers b = SumOf(w, h, a, counts[caseNo % 3]);
            b.Sum1Buffer = a1;
            for (int mode = 1; mode <= 6; ++mode) {
                AccumulationSettings s;
                s.SumProcessing = mode;
                s.FormulaK1 = ks[caseNo % 6];
                s.FormulaK2 = ks[(caseNo + 1) % 6] * 3;
                s.FormulaK3 = ks[(caseNo + 2) % 6];
                s.FormulaK4 = -ks[(caseNo + 4) % 6];
                ++caseNo;
                const auto expected = ReferenceProcess(s, b);
                EXPECT_EQ(Processed(s, b), expected) << "mode " << mode << " " << w << "x" << h << " kind " << kind;
                EXPECT_EQ(Processed(s, b, &four), expected);
                EXPECT_EQ(Processed(s, b, &every), expected);
            }
        }
    }
}

TEST(ProcessSumTest, ModeEdgeCases)
{
    AccumulationSettings s;
    s.SumProcessing = 1; // four frames of a constant 100
    EXPECT_EQ(Processed(s, SumOf(2, 1, std::vector<int64_t>(6, 400), 4)), std::vector<uint8_t>(6, 100));

    s.SumProcessing = 2; // the maximum of an all-zero sum stays 1
    EXPECT_EQ(Processed(s, SumOf(2, 1, std::vector<int64_t>(6, 0), 4)), std::vector<uint8_t>(6, 0));

    s.SumProcessing = 4;
    s.FormulaK1 = 2;
    s.FormulaK2 = 10;
    // 50 / 2 - 10 = 15, 10 / 2 - 10 = -5 is raised to 0, and 1000 / 2 - 10 = 490 is cut to 255.
    EXPECT_EQ(Processed(s, SumOf(1, 1, { 50, 10, 1000 }, 4)), (std::vector<uint8_t> { 15, 0, 255 }));

    s.SumProcessing = 3; // every sum of a channel alike: nothing to stretch
    // The channels are (5, 5), (7, 8) and (9, 9). Only the middle one has a spread, so its smaller
    // sum becomes 0 and its larger one 255, while the others stay 0.
    EXPECT_EQ(Processed(s, SumOf(2, 1, { 5, 7, 9, 5, 8, 9 }, 1)), (std::vector<uint8_t> { 0, 0, 0, 0, 255, 0 }));

    s.SumProcessing = 1; // sums outside a frame's range are clamped, not wrapped
    EXPECT_EQ(Processed(s, SumOf(1, 1, { 256, -1, 1000 }, 1)), (std::vector<uint8_t> { 255, 0, 255 }));
}

// The sums lie just below, on and just above multiples of the count, where a quotient that is off
// by the smallest amount would show. With a count of 3 and n = 2 they are 5, 6 and 7, giving 1, 2
// and 2.
TEST(ProcessSumTest, AveragesAreExactAtEveryStepOfTheQuotient)
{
    AccumulationSettings s; // mode 1: A div SumCount
    // The counts around 2^40 make sums up to about 2^48, so the quotient must stay exact for large
    // operands too.
    for (int64_t count : { int64_t { 1 }, int64_t { 3 }, int64_t { 7919 }, int64_t { 100000 },
             (int64_t { 1 } << 40) - 1, int64_t { 1 } << 40, (int64_t { 1 } << 40) + 1 }) {
        std::vector<int64_t> a;
        for (int64_t n : { 0, 1, 2, 127, 254, 255, 256 })
            for (int64_t d : { -1, 0, 1 })
                a.push_back(n * count + d);
        // Seven multiples with three offsets make 21 values, already seven whole pixels; the
        // padding matters only when either list changes.
        while (a.size() % 3)
            a.push_back(0);
        const AccumulationBuffers b = SumOf(static_cast<int32_t>(a.size() / 3), 1, a, count);
        const auto out = Processed(s, b);
        for (size_t i = 0; i < a.size(); ++i)
            EXPECT_EQ(out[i], std::clamp<int64_t>(a[i] / count, 0, 255)) << a[i] << " / " << count;
    }
}

TEST(ProcessSumTest, ModeSixTakesTheMeanOfTheCentralRegion)
{
    // 10 x 10: the region is columns and rows 1..8; the ring around it is 1000.
    std::vector<int64_t> a(10 * 10 * 3, 1000);
    for (int y = 1; y <= 8; ++y)
        for (int x = 1; x <= 8; ++x)
            for (int k = 0; k < 3; ++k)
                a[(y * 10 + x) * 3 + k] = 100 * (k + 1);
    AccumulationSettings s;
    // With these constants a sample becomes A + 50 - mean. If the ring leaked into the mean,
    // channel 0 would average (64 x 100 + 36 x 1000) / 100 = 424 and its centre would drop to 0
    // instead of 50.
    s.SumProcessing = 6;
    s.FormulaK1 = 1;
    s.FormulaK2 = -50;
    s.FormulaK3 = 1;
    s.FormulaK4 = 0;
    const auto out = Processed(s, SumOf(10, 10, a, 1));
    EXPECT_EQ(out[(5 * 10 + 5) * 3 + 0], 50); // 100 + 50 - 100
    EXPECT_EQ(out[(5 * 10 + 5) * 3 + 2], 50);
    // 1000 + 50 - 100 = 950, cut to 255.
    EXPECT_EQ(out[0], 255);                   // the ring

    // A single pixel is its own region.
    EXPECT_EQ(Processed(s, SumOf(1, 1, { 7, 8, 9 }, 1)), (std::vector<uint8_t> { 50, 50, 50 }));
}

// A refused call must return false and leave the frame alone, which the last check sees from the
// untouched 9s.
TEST(ProcessSumTest, NothingIsComputedWithoutFramesOrAModeOrForAnotherSize)
{
    AccumulationSettings s;
    std::vector<uint8_t> frame(6, 9);
    EXPECT_FALSE(ProcessSum(s, SumOf(2, 1, std::vector<int64_t>(6, 1), 0), { frame.data(), 2, 1 }));
    s.SumProcessing = 7;
    EXPECT_FALSE(ProcessSum(s, SumOf(2, 1, std::vector<int64_t>(6, 1), 1), { frame.data(), 2, 1 }));
    s.SumProcessing = 1;
    // A 1 x 2 sum and a 2 x 1 frame both have six samples, so comparing buffer lengths would not
    // be enough; the sides themselves must match.
    EXPECT_FALSE(ProcessSum(s, SumOf(1, 2, std::vector<int64_t>(6, 1), 1), { frame.data(), 2, 1 }));
    EXPECT_EQ(frame, std::vector<uint8_t>(6, 9));
}

TEST(SumStopFrameTest, RowsAreTurnedTopDown)
{
    AccumulationSettings s; // mode 1
    // The sum keeps the frame's bottom-up row order, so its second row, 4 5 6, is the top row of
    // the picture.
    const AccumulationBuffers b = SumOf(1, 2, { 1, 2, 3, 4, 5, 6 }, 1);
    Picture p;
    ASSERT_TRUE(BuildSumStopFrame(s, b, p));
    EXPECT_EQ(p.Width, 1);
    EXPECT_EQ(p.Height, 2);
    EXPECT_EQ(p.Pixels, (std::vector<uint8_t> { 4, 5, 6, 1, 2, 3 }));

    // Without frames the picture takes the sum's size and stays black.
    Picture q;
    EXPECT_FALSE(BuildSumStopFrame(s, SumOf(3, 2, std::vector<int64_t>(18, 5), 0), q));
    EXPECT_EQ(q.Pixels, std::vector<uint8_t>(18, 0));
}

// A frame run through the accumulation step, with a plain model of the sum beside it.
struct SumRun {
    // The model holds the expected SumBuffer, and modelCount the frames taken in the current run.
    // Tests set the settings first, then feed frames through add and compare.
    AccumulationSettings settings;
    AccumulationBuffers sums;
    std::vector<int64_t> model;
    int modelCount = 0;

    AccumulationOutcome add(std::vector<uint8_t>& frame, int w, int h, RowWorkers* workers = nullptr)
    {
        // The model is updated before the step is called, because the step gets a writable pointer
        // to the frame and the model needs the bytes as they were grabbed.
        if (modelCount < settings.SumLimit) {
            // The first frame of a run replaces the old sum instead of being added to it, and the
            // recursion weights do not apply to it.
            if (modelCount == 0 || model.size() != frame.size()) {
                model.assign(frame.begin(), frame.end());
            } else {
                for (size_t i = 0; i < frame.size(); ++i) {
                    // The recursion is truncated back to an integer after every frame, so the lost
                    // fractions affect all later frames; rounding only at the end would give other
                    // values.
                    model[i] = settings.SumAlgorithm == 2
                        ? RefTrunc(settings.RecursionA * frame[i] + settings.RecursionB * static_cast<Extended>(model[i]))
                        : model[i] + frame[i];
                }
            }
            ++modelCount;
        }
        const AccumulationOutcome outcome = AccumulationStep(settings, sums, { frame.data(), w, h }, workers);
        // A periodic run starts over with the next frame. With end action 1 the count stays at the
        // limit, and the model ignores further frames.
        if (modelCount >= settings.SumLimit && settings.SumEndAction == 2)
            modelCount = 0;
        return outcome;
    }
};

TEST(AccumulationStepTest, SimpleSumAndRecursionFollowThePlainModelOnRandomFrames)
{
    std::mt19937 rng(3);
    RowWorkers workers(4);
    for (int algorithm : { 1, 2 }) {
        for (RowWorkers* pool : { static_cast<RowWorkers*>(nullptr), &workers }) {
            SumRun run;
            run.settings.SumAlgorithm = algorithm;
            run.settings.SumLimit = 5;
            run.settings.SumEndAction = 2;
            run.settings.RecursionA = 0.3L;
            // The last digit is too fine for a 64-bit double but survives in the 80-bit Extended,
            // so computing in double would use another weight.
            run.settings.RecursionB = 0.7000000000000000001L;
            const int w = 37, h = 11;
            // Twelve frames with a limit of 5 cover two full runs and the start of a third, so the
            // restart is tested as well.
            for (int i = 0; i < 12; ++i) {
                std::vector<uint8_t> frame(static_cast<size_t>(w) * h * 3);
                for (auto& b : frame)
                    b = static_cast<uint8_t>(rng());
                run.add(frame, w, h, pool);
                // Comparing after each frame stops the test at the first one that differs, before
                // later frames blur the cause.
                ASSERT_EQ(run.sums.SumBuffer, run.model) << "algorithm " << algorithm << " frame " << i;
            }
        }
    }
}

TEST(AccumulationStepTest, RecursionWithHalfWeightsAveragesTowardsTheNewFrame)
{
    SumRun run;
    run.settings.SumAlgorithm = 2;
    run.settings.SumLimit = 10;
    run.settings.RecursionA = 0.5L;
    run.settings.RecursionB = 0.5L;
    // The first frame is taken whole: the sum starts at 100, not at 0.5 x 100 = 50.
    for (uint8_t v : { 100, 200, 200, 0 }) {
        std::vector<uint8_t> frame(3, v);
        run.add(frame, 1, 1);
    }
    // 100, then 150, 175, 87 (87.5 truncated).
    EXPECT_EQ(run.sums.SumBuffer, (std::vector<int64_t> { 87, 87, 87 }));
    EXPECT_EQ(run.sums.SumCount, 4);
}

// With a limit of 1 the same step both starts and ends the run, so all the end signals must come
// with the very first frame.
TEST(AccumulationStepTest, OneFrameRunWithEndActionOnceEndsWithTheFrameAsItsResult)
{
    SumRun run;
    run.settings.SumLimit = 1;
    run.settings.SumEndAction = 1;
    std::vector<uint8_t> frame = { 1, 2, 3, 4, 5, 6 };
    const AccumulationOutcome o = run.add(frame, 2, 1);
    EXPECT_TRUE(o.ShowFrame);
    EXPECT_TRUE(o.RunEnded);
    EXPECT_TRUE(o.ReleaseSumButton);
    EXPECT_TRUE(o.SumFreezeRequest);
    EXPECT_TRUE(o.ContinueScript);
    Picture p;
    ASSERT_TRUE(BuildSumStopFrame(run.settings, run.sums, p));
    // The frame has a single row, so turning the rows top-down leaves it unchanged.
    EXPECT_EQ(p.Pixels, frame);
}

TEST(AccumulationStepTest, ResultUseDecidesWhatIsShownAndProcessed)
{
    struct Case {
        int resultUse;
        std::vector<bool> shown;     // per frame of a run of 3
        std::vector<bool> processed;
    };
    const Case cases[] = {
        { 1, { true, true, true }, { false, false, false } },
        { 2, { true, true, true }, { true, true, true } },
        { 3, { false, false, true }, { false, false, true } },
    };
    for (const Case& c : cases) {
        SumRun run;
        run.settings.SumLimit = 3;
        run.settings.SumEndAction = 2;
        run.settings.SumResultUse = c.resultUse;
        // Six frames make two runs of three, so i % 3 is the place within a run and the second run
        // must behave like the first.
        for (int i = 0; i < 6; ++i) {
            // Equal frames keep the average at 90 throughout, for example 180 / 2 and 270 / 3, so
            // the frame must read 90 whether or not it was processed.
            std::vector<uint8_t> frame(3, 90);
            const AccumulationOutcome o = run.add(frame, 1, 1);
            EXPECT_EQ(o.ShowFrame, c.shown[i % 3]) << c.resultUse << " frame " << i;
            EXPECT_EQ(o.Processed, c.processed[i % 3]) << c.resultUse << " frame " << i;
            EXPECT_EQ(o.RunEnded, i % 3 == 2);
            EXPECT_FALSE(o.ReleaseSumButton); // periodic runs go on
            // The processed result of a sum of equal frames is the frame (mode 1).
            EXPECT_EQ(frame, std::vector<uint8_t>(3, 90));
        }
        EXPECT_EQ(run.sums.SumRunningCount, 0);
    }
}

TEST(AccumulationStepTest, AFrameOfAnotherSizeBeginsANewSum)
{
    SumRun run;
    run.settings.SumLimit = 10;
    std::vector<uint8_t> small(3, 10), large(12, 20);
    run.add(small, 1, 1);
    run.add(small, 1, 1);
    // The sum so far holds 20 per sample from two small frames. The larger frame must drop it and
    // count as frame 1 of a new sum.
    const AccumulationOutcome o = run.add(large, 2, 2);
    EXPECT_TRUE(o.RunRestarted);
    EXPECT_EQ(run.sums.SumWidth, 2);
    EXPECT_EQ(run.sums.SumBuffer, std::vector<int64_t>(12, 20));
    EXPECT_EQ(run.sums.SumCount, 1);
}

TEST(AccumulationStepTest, ASumNearTheTopOfItsRangeSaturates)
{
    AccumulationSettings s;
    s.SumLimit = 100;
    AccumulationBuffers b = SumOf(1, 1, { kMax64 - 10, 5, kMax64 }, 1);
    // A running count above 0 makes the step add to the prepared sum; at 0 the frame would replace
    // it.
    b.SumRunningCount = 1;
    std::vector<uint8_t> frame = { 200, 200, 1 };
    AccumulationStep(s, b, { frame.data(), 1, 1 });
    // Adding 200 to kMax64 - 10 and 1 to kMax64 would both overflow, so they stop at the top,
    // while 5 + 200 = 205 is unaffected.
    EXPECT_EQ(b.SumBuffer, (std::vector<int64_t> { kMax64, 205, kMax64 }));

    s.SumAlgorithm = 2; // a recursion that grows without bound stays at the top
    s.RecursionA = 1;
    s.RecursionB = 4;
    AccumulationStep(s, b, { frame.data(), 1, 1 });
    EXPECT_EQ(b.SumBuffer[0], kMax64);
    // 1 x 200 + 4 x 205 = 1020: a sample in range still follows the recursion exactly.
    EXPECT_EQ(b.SumBuffer[1], 1020);
}

TEST(AccumulationStepTest, PeriodicCopyAndCopyToTheSecondSum)
{
    AccumulationSettings s;
    s.PeriodicCopy = true;
    s.CopyPeriod = 3;
    // The second sum starts as 100 x 100 zeros, so the copy has to bring over the size and the
    // count along with the samples.
    AccumulationBuffers b = SumOf(1, 1, { 1, 2, 3 }, 7);
    EXPECT_FALSE(PeriodicCopyStep(s, b));
    EXPECT_FALSE(PeriodicCopyStep(s, b));
    // The first two calls only count; the third reaches CopyPeriod, copies the sum and sets the
    // counter back to 0.
    EXPECT_TRUE(PeriodicCopyStep(s, b));
    EXPECT_EQ(b.CopyFrameCounter, 0);
    EXPECT_EQ(b.Sum1Buffer, b.SumBuffer);
    EXPECT_EQ(b.Sum1Width, 1);
    EXPECT_EQ(b.Sum1Count, 7);
    s.PeriodicCopy = false;
    EXPECT_FALSE(PeriodicCopyStep(s, b));
}

TEST(AccumulationStepTest, TruncationSaturatesAndTakesNaNAsZero)
{
    // The fraction is dropped towards zero; rounding down would give -3.
    EXPECT_EQ(TruncToInt64(-2.9L), -2);
    EXPECT_EQ(TruncToInt64(1e30L), kMax64);
    EXPECT_EQ(TruncToInt64(-1e30L), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(TruncToInt64(std::numeric_limits<Extended>::quiet_NaN()), 0);
    EXPECT_EQ(TruncToInt64(std::numeric_limits<Extended>::infinity()), kMax64);
}

} // namespace
} // namespace zelcam::measure
