/*
 * Adds frames sample by sample into 64-bit sums and maps those sums back to bytes.
 * AccumulationStep drives a run and may call ProcessSum at once, while BuildSumStopFrame makes a
 * separate picture from the same sums later. Both first check with CanProcess, then let
 * GatherStats finish its pass over the whole sum, and only then convert rows with ProcessRow. All
 * state between frames lives in AccumulationBuffers: SumRunningCount is the progress of the
 * current run, SumCount the number of frames the stored sum holds.
 */
#include "measure/core/accumulation.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#include "measure/core/row_workers.h"

namespace zelcam::measure {

namespace {

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

// Per channel figures over the whole sum that modes 2, 3 and 6 need.
struct ChannelStats {
    // Starting at 1 keeps the maximum from ever being 0, so mode 2 can divide by it: an all-black
    // channel gives 0 / 1 * 255 = 0.
    std::array<Extended, 3> Max { 1.0L, 1.0L, 1.0L };
    // Also an upper bound: a channel whose sums all exceed this start value keeps it as its
    // minimum.
    std::array<Extended, 3> Min { 25500000.0L, 25500000.0L, 25500000.0L };
    std::array<Extended, 3> RegionMean {};
};

inline uint8_t ClampToByte(Extended v)
{
    // NaN is not >= 0 and becomes 0; the clamp comes before the truncation,
    // which gives the same byte and keeps huge values in range.
    if (!(v >= 0))
        return 0;
    // Infinity ends here too: in mode 4 with FormulaK1 = 0 a positive sum divides to infinity and
    // gives 255, while 0 / 0 is NaN and gives 0.
    if (v > 255)
        return 255;
    return static_cast<uint8_t>(static_cast<int>(v));
}

// Needs w and h of at least 1 and a SumBuffer of w * h * 3 samples, which CanProcess has
// established for both callers. With w = 0 the unsigned w - 1 below would wrap round.
ChannelStats GatherStats(int mode, const AccumulationBuffers& sums, size_t w, size_t h, RowWorkers* workers)
{
    ChannelStats stats;
    if (mode != 2 && mode != 3 && mode != 6)
        return stats;
    const int64_t* a = sums.SumBuffer.data();
    std::mutex merge;
    constexpr int64_t kLeast = std::numeric_limits<int64_t>::min();
    constexpr std::array<int64_t, 3> kNoMax { kLeast, kLeast, kLeast };
    constexpr std::array<int64_t, 3> kNoMin { kInt64Max, kInt64Max, kInt64Max };
    std::array<int64_t, 3> max = kNoMax, min = kNoMin;
    // The region's sums are exact, so they do not depend on how rows are shared out.
    std::array<__int128, 3> regionSum {};
    // Both ends are inclusive and a tenth is cut from each side: w = 640 gives columns 64 to 575.
    // Below 10 pixels nothing is cut, so the region is never empty.
    const size_t x0 = w / 10, x1 = w - 1 - w / 10;
    const size_t y0 = h / 10, y1 = h - 1 - h / 10;
    forRowBands(workers, h, [&](size_t first, size_t last) {
        // Each band starts afresh; the shared figures are touched only under the lock.
        std::array<int64_t, 3> bandMax = kNoMax, bandMin = kNoMin;
        // 128 bits, because two sums near the top of int64_t would already overflow 64.
        std::array<__int128, 3> bandSum {};
        for (size_t y = first; y < last; ++y) {
            const int64_t* row = a + y * w * 3;
            if (mode != 6) {
                for (size_t x = 0; x < w; ++x) {
                    for (int k = 0; k < 3; ++k) {
                        bandMax[k] = std::max(bandMax[k], row[x * 3 + k]);
                        bandMin[k] = std::min(bandMin[k], row[x * 3 + k]);
                    }
                }
            } else if (y >= y0 && y <= y1) {
                for (size_t x = x0; x <= x1; ++x) {
                    for (int k = 0; k < 3; ++k)
                        bandSum[k] += row[x * 3 + k];
                }
            }
        }
        // Taken once per band, after its loops, so the workers do not wait for each other at every
        // sample.
        std::lock_guard<std::mutex> lock(merge);
        for (int k = 0; k < 3; ++k) {
            max[k] = std::max(max[k], bandMax[k]);
            min[k] = std::min(min[k], bandMin[k]);
            regionSum[k] += bandSum[k];
        }
    });
    const Extended regionPixels = static_cast<Extended>((x1 - x0 + 1) * (y1 - y0 + 1));
    for (int k = 0; k < 3; ++k) {
        // In mode 6 no maximum was gathered; max[k] is still the lowest int64_t and the start
        // value of 1 stands.
        stats.Max[k] = std::max(stats.Max[k], static_cast<Extended>(max[k]));
        stats.Min[k] = std::min(stats.Min[k], static_cast<Extended>(min[k]));
        stats.RegionMean[k] = static_cast<Extended>(regionSum[k]) / regionPixels;
    }
    return stats;
}

// One accumulator row into one picture row.
void ProcessRow(const AccumulationSettings& s, const AccumulationBuffers& sums, const ChannelStats& stats,
    size_t w, size_t y, uint8_t* out)
{
    const size_t base = y * w * 3;
    const int64_t* a = sums.SumBuffer.data() + base;
    const size_t n = w * 3;
    // There is no default: a mode outside 1..6 would leave the row unwritten, so CanProcess must
    // have passed first.
    switch (s.SumProcessing) {
    case 1: {
        const int64_t count = sums.SumCount;
        // Up to this count, 256 * count is at most 2^48, well within the 2^53 up to which a double
        // holds every integer. For example, 599 over 3 frames is 199.67 and gives 199.
        if (count <= (int64_t { 1 } << 40)) {
            // Below 256 x count both sides are exact doubles and the true
            // quotient stays further than one rounding step from the next
            // integer, so truncating the double quotient gives A div count.
            const int64_t top = 256 * count;
            const double divisor = static_cast<double>(count);
            for (size_t i = 0; i < n; ++i) {
                const int64_t v = a[i];
                // Negative sums can come from a recursion with a negative factor.
                out[i] = v < 0 ? 0 : v >= top ? 255 : static_cast<uint8_t>(static_cast<int>(static_cast<double>(v) / divisor));
            }
        } else {
            for (size_t i = 0; i < n; ++i)
                out[i] = static_cast<uint8_t>(std::clamp<int64_t>(a[i] / count, 0, 255));
        }
        break;
    }
    // Scales each channel by its own maximum: a sum of 1000 with a maximum of 2000 gives 127.5,
    // stored as 127. Rows start on a pixel boundary, so i % 3 is the channel.
    case 2:
        for (size_t i = 0; i < n; ++i)
            out[i] = ClampToByte(static_cast<Extended>(a[i]) / stats.Max[i % 3] * 255);
        break;
    // Stretches each channel from its minimum to its maximum: with 100 and 300, a sum of 200 gives
    // 0.5 * 255, stored as 127.
    case 3:
        for (size_t i = 0; i < n; ++i) {
            const int k = static_cast<int>(i % 3);
            const Extended range = stats.Max[k] - stats.Min[k];
            // A channel whose every sum is the same has no contrast to stretch.
            out[i] = range == 0 ? 0 : ClampToByte((static_cast<Extended>(a[i]) - stats.Min[k]) / range * 255);
        }
        break;
    case 4:
        for (size_t i = 0; i < n; ++i)
            out[i] = ClampToByte(static_cast<Extended>(a[i]) / s.FormulaK1 - s.FormulaK2);
        break;
    // The clamp comes after the subtraction. With FormulaK1 = FormulaK3 = 2 and the other two 0,
    // sums of 600 and 400 give 300 - 200 = 100; clamping each part first would give 55.
    case 5: {
        // A second sum smaller than this one counts as zero where it has no sample.
        const size_t size1 = sums.Sum1Buffer.size();
        for (size_t i = 0; i < n; ++i) {
            const int64_t a1 = base + i < size1 ? sums.Sum1Buffer[base + i] : 0;
            out[i] = ClampToByte((static_cast<Extended>(a[i]) / s.FormulaK1 - s.FormulaK2)
                - (static_cast<Extended>(a1) / s.FormulaK3 - s.FormulaK4));
        }
        break;
    }
    // FormulaK4 sets the level at which the mean appears. With FormulaK1 = FormulaK3 = 4,
    // FormulaK2 = 0 and FormulaK4 = 128, a sum of 500 against a mean of 400 gives 125 - (100 -
    // 128) = 153.
    case 6:
        for (size_t i = 0; i < n; ++i) {
            const int k = static_cast<int>(i % 3);
            out[i] = ClampToByte((static_cast<Extended>(a[i]) / s.FormulaK1 - s.FormulaK2)
                - (stats.RegionMean[k] / s.FormulaK3 - s.FormulaK4));
        }
        break;
    }
}

bool CanProcess(const AccumulationSettings& s, const AccumulationBuffers& sums)
{
    // The exact size match keeps ProcessRow and GatherStats inside SumBuffer; the factors are
    // widened before multiplying so that the product is not formed in a narrower type.
    return sums.SumCount > 0 && s.SumProcessing >= 1 && s.SumProcessing <= 6 && sums.SumWidth > 0
        && sums.SumHeight > 0
        && sums.SumBuffer.size() == static_cast<size_t>(sums.SumWidth) * static_cast<size_t>(sums.SumHeight) * 3;
}

} // namespace

// Converting an out-of-range floating value to an integer is undefined in C++, so the limits are
// tested before the cast.
int64_t TruncToInt64(Extended v)
{
    if (!(v == v))
        return 0;
    // 2^63 itself no longer fits int64_t, hence >= and not >.
    if (v >= 9223372036854775808.0L)
        return kInt64Max;
    if (v <= -9223372036854775808.0L)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

AccumulationOutcome AccumulationStep(const AccumulationSettings& settings, AccumulationBuffers& sums,
    FrameView frame, RowWorkers* workers)
{
    AccumulationOutcome outcome;
    if (!frame.Bits || frame.Width <= 0 || frame.Height <= 0)
        return outcome;
    // After end action 1 the count stays at the limit, so later frames are not added, but the
    // steps below still run and report the end again for each of them.
    if (sums.SumRunningCount < settings.SumLimit) {
        const size_t n = frame.samples();
        if (sums.SumWidth != frame.Width || sums.SumHeight != frame.Height || sums.SumBuffer.size() != n) {
            // Only a size change in the middle of a run counts as a restart; between runs the
            // buffer is just reallocated.
            if (sums.SumRunningCount > 0) {
                sums.SumRunningCount = 0;
                outcome.RunRestarted = true;
            }
            sums.SumBuffer.assign(n, 0);
        }
        sums.SumWidth = frame.Width;
        sums.SumHeight = frame.Height;
        int64_t* a = sums.SumBuffer.data();
        const uint8_t* f = frame.Bits;
        const size_t rowSamples = static_cast<size_t>(frame.Width) * 3;
        // Read before the count goes up. The first frame overwrites the buffer, which is why a new
        // run needs no clearing.
        const bool first = sums.SumRunningCount == 0;
        const bool recursion = settings.SumAlgorithm == 2;
        const Extended ra = settings.RecursionA, rb = settings.RecursionB;
        forRowBands(workers, static_cast<size_t>(frame.Height), [&](size_t firstRow, size_t lastRow) {
            const size_t begin = firstRow * rowSamples, end = lastRow * rowSamples;
            if (first) {
                for (size_t i = begin; i < end; ++i)
                    a[i] = f[i];
            } else if (recursion) {
                // The fraction is dropped at every frame, not just at the end: factors of 0.5, a
                // sample of 201 and a stored 100 give 150.5, kept as 150.
                for (size_t i = begin; i < end; ++i)
                    a[i] = TruncToInt64(ra * static_cast<Extended>(f[i]) + rb * static_cast<Extended>(a[i]));
            } else {
                // A loaded sum may already stand near the top of the range.
                for (size_t i = begin; i < end; ++i)
                    a[i] = a[i] > kInt64Max - f[i] ? kInt64Max : a[i] + f[i];
            }
        });
        ++sums.SumRunningCount;
        // Kept apart because SumRunningCount may return to 0 below while the finished sum still
        // needs its divisor.
        sums.SumCount = sums.SumRunningCount;
    }
    // Must be taken before the end action resets the count, since ShowFrame depends on it.
    const bool complete = sums.SumRunningCount == settings.SumLimit;
    // Runs after the summing because it overwrites the frame's pixels; the other way round the
    // result would be added to its own sum. Use 2 shows the sum so far, use 3 only the finished
    // one.
    if (settings.SumResultUse == 2 || (settings.SumResultUse == 3 && complete))
        outcome.Processed = ProcessSum(settings, sums, frame, workers);
    outcome.ShowFrame = !(settings.SumResultUse == 3 && !complete);
    if (sums.SumRunningCount >= settings.SumLimit) {
        outcome.RunEnded = true;
        if (settings.SumEndAction == 1) {
            outcome.ReleaseSumButton = true;
            outcome.SumFreezeRequest = true;
        } else {
            // With a limit of 3, the fourth frame therefore starts the next sum.
            sums.SumRunningCount = 0;
        }
        outcome.ContinueScript = true;
    }
    return outcome;
}

void ResetAccumulationRun(AccumulationBuffers& sums)
{
    // SumBuffer and SumCount stay, so the last sum can still be processed or copied until the next
    // frame replaces it.
    sums.SumRunningCount = 0;
    sums.CopyFrameCounter = 0;
}

bool PeriodicCopyStep(const AccumulationSettings& settings, AccumulationBuffers& sums)
{
    if (!settings.PeriodicCopy)
        return false;
    // With a period of 3, two calls only count and the third copies; a period of 1 or less copies
    // at each call. While PeriodicCopy is off the counter stands still.
    if (++sums.CopyFrameCounter < settings.CopyPeriod)
        return false;
    sums.CopyFrameCounter = 0;
    CopySumToSum1(sums);
    return true;
}

bool ProcessSum(const AccumulationSettings& settings, const AccumulationBuffers& sums, FrameView frame,
    RowWorkers* workers)
{
    if (!frame.Bits || !CanProcess(settings, sums) || frame.Width != sums.SumWidth || frame.Height != sums.SumHeight)
        return false;
    const size_t w = static_cast<size_t>(frame.Width), h = static_cast<size_t>(frame.Height);
    const ChannelStats stats = GatherStats(settings.SumProcessing, sums, w, h, workers);
    forRowBands(workers, h, [&](size_t first, size_t last) {
        for (size_t y = first; y < last; ++y)
            ProcessRow(settings, sums, stats, w, y, frame.Bits + y * w * 3);
    });
    return true;
}

bool BuildSumStopFrame(const AccumulationSettings& settings, const AccumulationBuffers& sums, Picture& picture,
    RowWorkers* workers)
{
    const int32_t w = static_cast<int32_t>(std::clamp<int64_t>(sums.SumWidth, 0, std::numeric_limits<int32_t>::max()));
    const int32_t h = static_cast<int32_t>(std::clamp<int64_t>(sums.SumHeight, 0, std::numeric_limits<int32_t>::max()));
    // Done before the check, so the picture has the sum's size even when false is returned.
    picture.resize(w, h);
    if (!CanProcess(settings, sums))
        return false;
    const size_t width = static_cast<size_t>(w), height = static_cast<size_t>(h);
    const ChannelStats stats = GatherStats(settings.SumProcessing, sums, width, height, workers);
    forRowBands(workers, height, [&](size_t first, size_t last) {
        // The sum's row 0 goes to the picture's last row: of 4 rows, row 0 lands in row 3.
        for (size_t y = first; y < last; ++y)
            ProcessRow(settings, sums, stats, width, y, picture.Pixels.data() + (height - 1 - y) * width * 3);
    });
    return true;
}

void CopySumToSum1(AccumulationBuffers& sums)
{
    // A copy and not a swap, because the running sum goes on in SumBuffer.
    sums.Sum1Buffer = sums.SumBuffer;
    sums.Sum1Width = sums.SumWidth;
    sums.Sum1Height = sums.SumHeight;
    sums.Sum1Count = sums.SumCount;
}

} // namespace zelcam::measure
