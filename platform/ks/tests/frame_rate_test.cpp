/*
 * Checks the conversion between frame rates and frame intervals in both directions. The expected
 * fractions come either from fixed tables or from a slow exhaustive search, which relies only on
 * the rate-to-interval direction and so serves as an independent reference for the other. The
 * round-trip checks then feed each fraction found back through intervalOfRate under the same
 * rounding.
 */
#include "platform/ks/frame_rate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

using zelcam::ks::intervalOfRate;
using zelcam::ks::IntervalRounding;
using zelcam::ks::rateOfInterval;

namespace {

// The simplest rate that gives the interval back, by trying every
// denominator in turn.
std::pair<int, int> simplestByHand(int64_t interval, IntervalRounding rounding)
{
    // Denominators are tried in rising order, so the first hit has the smallest one.
    for (int64_t d = 1; d < 4'000'000; ++d) {
        const int64_t near = std::llround(10'000'000.0 * static_cast<double>(d) / static_cast<double>(interval));
        // Floating-point division only lands near the right numerator, so both neighbours are
        // tried too, never below 1.
        for (int64_t n = std::max<int64_t>(near - 1, 1); n <= near + 1; ++n) {
            if (intervalOfRate(static_cast<int>(n), static_cast<int>(d), rounding) == interval)
                return { static_cast<int>(n), static_cast<int>(d) };
        }
    }
    // No rate was found; 0/0 matches no valid answer.
    return { 0, 0 };
}

} // namespace

TEST(FrameRateTest, RatesGiveTheirIntervalBackUnderEachRounding)
{
    struct Case {
        int64_t interval;
        IntervalRounding rounding;
        int numerator, denominator;
    };
    const Case cases[] = {
        { 333'333, IntervalRounding::Cut, 30, 1 },
        { 333'333, IntervalRounding::Nearest, 30, 1 },
        { 333'666, IntervalRounding::Cut, 30000, 1001 }, // no simpler rate cuts to it? checked below
        { 333'667, IntervalRounding::Nearest, 30000, 1001 }, // television, before 2997/100
        { 1'333'333, IntervalRounding::Nearest, 15, 2 },
        { 7'490'636, IntervalRounding::Cut, 267, 200 },
        { 10'000'000'000, IntervalRounding::Cut, 1, 1000 },
        { 0, IntervalRounding::Nearest, 0, 1 },
        { -5, IntervalRounding::Cut, 0, 1 },
    };
    for (const Case& c : cases) {
        // An output left unwritten stays at -1 and fails every row.
        int n = -1, d = -1;
        rateOfInterval(c.interval, c.rounding, &n, &d);
        if (c.interval == 333'666) {
            // Cut rates are the simplest: whatever that is, it gives 333,666.
            EXPECT_EQ(std::make_pair(n, d), simplestByHand(c.interval, c.rounding));
        } else {
            EXPECT_EQ(n, c.numerator) << c.interval;
            EXPECT_EQ(d, c.denominator) << c.interval;
        }
        // Zero and negative intervals both become 0/1, so -5 could not come back.
        if (c.interval > 0) {
            EXPECT_EQ(intervalOfRate(n, d, c.rounding), c.interval) << n << "/" << d;
        }
    }
    // 1001 * 10,000,000 / 30000 is 333,666.67, hence the two results.
    EXPECT_EQ(intervalOfRate(30000, 1001, IntervalRounding::Cut), 333'666);
    EXPECT_EQ(intervalOfRate(30000, 1001, IntervalRounding::Nearest), 333'667);
    EXPECT_EQ(intervalOfRate(0, 1, IntervalRounding::Nearest), 0);
    EXPECT_EQ(intervalOfRate(30, -1, IntervalRounding::Cut), 0);
}

TEST(FrameRateTest, AwayFromTelevisionRatesTheSimplestFractionIsTaken)
{
    // 769,230 is 10,000,000 / 13 cut; rounded to nearest, 13/1 gives 769,231, so another fraction
    // must be found.
    for (int64_t interval : { 42'372LL, 322'580LL, 555'555LL, 769'230LL, 1'250'000LL, 2'857'142LL, 6'666'666LL }) {
        for (IntervalRounding rounding : { IntervalRounding::Cut, IntervalRounding::Nearest }) {
            int n = 0, d = 0;
            rateOfInterval(interval, rounding, &n, &d);
            EXPECT_EQ(std::make_pair(n, d), simplestByHand(interval, rounding)) << interval;
        }
    }
}
