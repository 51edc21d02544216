#pragma once
// Frame intervals (100 ns units, as formats carry them) and frame rates as
// fractions (as GStreamer's caps carry them), both ways.
//
// Two roundings are in use: the driver's rate tables cut an interval to
// whole units (30000/1001 is 333,666), applications round it to the nearest
// (333,667). A rate found for an interval gives that interval back under the
// same rounding.

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <climits>

namespace zelcam::ks {

inline constexpr int64_t kIntervalUnitsPerSecond = 10'000'000;

enum class IntervalRounding { Cut, Nearest };

namespace detail {

struct Fraction {
    int64_t numerator, denominator;
};

// The fraction with the smallest denominator between a/b and c/d (both
// non-negative, a/b below c/d); each end counts when it is not open.
inline Fraction simplestBetween(int64_t a, int64_t b, bool lowOpen, int64_t c, int64_t d, bool highOpen)
{
    const int64_t whole = a / b;
    const int64_t above = lowOpen || a % b != 0 ? whole + 1 : whole;
    if (highOpen ? above * d < c : above * d <= c)
        return { above, 1 };
    // No whole number between: x = whole + 1 / y, and y lies between the
    // reciprocals of what is left, their ends swapped.
    const int64_t lowRest = a - whole * b;
    const int64_t highRest = c - whole * d;
    if (lowRest == 0) {
        const int64_t y = highOpen ? d / highRest + 1 : (d + highRest - 1) / highRest;
        return { whole * y + 1, y };
    }
    const Fraction y = simplestBetween(d, highRest, highOpen, b, lowRest, lowOpen);
    return { whole * y.numerator + y.denominator, y.numerator };
}

} // namespace detail

// The interval of numerator/denominator frames a second; 0 for a rate that
// is not positive.
inline int64_t intervalOfRate(int numerator, int denominator, IntervalRounding rounding)
{
    if (numerator <= 0 || denominator <= 0)
        return 0;
    const int64_t units = kIntervalUnitsPerSecond * denominator;
    return rounding == IntervalRounding::Cut ? units / numerator : (units + numerator / 2) / numerator;
}

// The rate of an interval: the simplest fraction that gives the interval
// back. Rounded to the nearest, a television rate (N * 1000/1001) that gives
// it is taken before any fraction but a whole rate or a half, as
// applications name those rates. 0/1 for an interval that is not positive.
inline void rateOfInterval(int64_t interval, IntervalRounding rounding, int* numerator, int* denominator)
{
    if (interval <= 0) {
        *numerator = 0;
        *denominator = 1;
        return;
    }
    constexpr int64_t k = kIntervalUnitsPerSecond;
    // Cut: every rate in (k / (interval + 1), k / interval] gives the
    // interval. Nearest: every rate in (2k / (2 interval + 1), 2k / (2 interval - 1)].
    detail::Fraction r = rounding == IntervalRounding::Cut
        ? detail::simplestBetween(k, interval + 1, true, k, interval, false)
        : detail::simplestBetween(2 * k, 2 * interval + 1, true, 2 * k, 2 * interval - 1, false);
    if (rounding == IntervalRounding::Nearest && r.denominator > 2) {
        const double rate = static_cast<double>(k) / static_cast<double>(interval);
        const int64_t television = std::lround(rate * 1001.0 / 1000.0) * 1000;
        if (television > 0 && television < INT32_MAX
            && intervalOfRate(static_cast<int>(television), 1001, rounding) == interval)
            r = { television, 1001 };
    }
    while (r.denominator > INT32_MAX || r.numerator > INT32_MAX) {
        r.numerator /= 2;
        r.denominator /= 2;
    }
    *numerator = static_cast<int>(r.numerator);
    *denominator = static_cast<int>(std::max<int64_t>(r.denominator, 1));
}

} // namespace zelcam::ks
