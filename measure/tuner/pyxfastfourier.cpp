/*
 * Runs an iterative radix-2 Fourier transform over samples fetched through a callback. The sample
 * count and OnGetData must be set before FFTRun, which loads the samples in bit-reversed order and
 * then combines them in place in passes of doubling block size. Results stay in the output array
 * until the next run or the next change of count.
 */
#include "measure/tuner/pyxfastfourier.h"

#include <cmath>

namespace zelcam::measure {

namespace {
const char* const kNotPowerOf2 = "NumSamples is not a positive integer power of 2";
const char* const kNoHandler = "You must specify an OnGetData handler";
} // namespace

void TPyxFastFourier::setNumSamples(int32_t count)
{
    // Only the range is checked here; a count such as 6 is accepted and refused later by FFTRun.
    if (count < 0 || count > kMaxSamples)
        throw EFastFourierError(kNotPowerOf2);
    numSamples_ = count;
    input_.assign(static_cast<size_t>(count), TComplex {});
    output_.assign(static_cast<size_t>(count), TComplex {});
    computed_ = false;
}

// Tests 2, 4, 8 up to kMaxSamples, so 1 is refused as well.
bool TPyxFastFourier::IsPowerOf2(int32_t n)
{
    for (int32_t p = 2; p <= kMaxSamples; p *= 2) {
        if (p == n)
            return true;
    }
    return false;
}

// Returns the position of the lowest set bit, which is the base-2 logarithm only for a power of
// two: 8 gives 3.
int TPyxFastFourier::BitsForCount(int32_t n)
{
    for (int bit = 0; bit <= 16; ++bit) {
        if (n & (int32_t { 1 } << bit))
            return bit;
    }
    return 0;
}

// With 3 bits, index 3 (011) builds up 1, 3, then 6 (110).
int32_t TPyxFastFourier::ReverseIndexBits(int32_t index, int bits)
{
    int32_t reversed = 0;
    for (int b = 0; b < bits; ++b) {
        reversed = (reversed << 1) | (index & 1);
        index >>= 1;
    }
    return reversed;
}

void TPyxFastFourier::FFTRun(double angleNumerator)
{
    const int32_t n = numSamples_;
    if (!IsPowerOf2(n))
        throw EFastFourierError(kNotPowerOf2);
    if (!OnGetData)
        throw EFastFourierError(kNoHandler);

    const int bits = BitsForCount(n);
    for (int32_t i = 0; i < n; ++i) {
        const int32_t j = ReverseIndexBits(i, bits);
        // The handler receives the slot as the last run left it, so a sample it does not write
        // keeps its old value.
        OnGetData(i, input_[static_cast<size_t>(i)]);
        output_[static_cast<size_t>(j)] = input_[static_cast<size_t>(i)];
    }

    int32_t blockEnd = 1;
    for (int32_t blockSize = 2; blockSize <= n; blockSize *= 2) {
        const double delta = angleNumerator / blockSize;
        const double s = std::sin(0.5 * delta);
        // alpha equals 1 - cos(delta), but the half-angle form keeps its precision when delta is
        // small.
        const double alpha = 2.0 * s * s;
        const double beta = std::sin(delta);
        for (int32_t i = 0; i < n; i += blockSize) {
            double wr = 1.0;
            double wi = 0.0;
            for (int32_t j = i; j < i + blockEnd; ++j) {
                TComplex& a = output_[static_cast<size_t>(j)];
                TComplex& b = output_[static_cast<size_t>(j + blockEnd)];
                const double tr = wr * b.re - wi * b.im;
                const double ti = wr * b.im + wi * b.re;
                // b is written first because both results need the old value of a.
                b.re = a.re - tr;
                b.im = a.im - ti;
                a.re += tr;
                a.im += ti;
                // Turns the twiddle factor by delta without calling sin or cos again. Both new
                // parts must come from the old pair, hence the temporaries.
                const double nextWi = wi - (alpha * wi - beta * wr);
                const double nextWr = wr - (alpha * wr + beta * wi);
                wr = nextWr;
                wi = nextWi;
            }
        }
        // blockEnd is half the size of the next block, the distance between the two values of a
        // butterfly.
        blockEnd = blockSize;
    }
    computed_ = true;
}

void TPyxFastFourier::FFTTransform() { FFTRun(6.283185307179586); }

TComplex TPyxFastFourier::FFTOutput(int32_t index) const
{
    if (index < 0 || index >= numSamples_)
        return {};
    return output_[static_cast<size_t>(index)];
}

} // namespace zelcam::measure
