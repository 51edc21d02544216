// The transform against a plainly written discrete Fourier transform with
// the same sign (e^(+2 pi i nk / N)) and no scaling.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "measure/tuner/pyxfastfourier.h"

using namespace zelcam::measure;

namespace {

using Complex = std::complex<long double>;

// Sums all n samples for one bin, so a whole spectrum costs n squared steps. Working in long
// double keeps the reference at least as precise as the doubles it is compared with.
Complex dftBin(const std::vector<Complex>& x, size_t k)
{
    const size_t n = x.size();
    Complex sum = 0;
    for (size_t t = 0; t < n; ++t) {
        // Reduce nk mod n first, so the angle stays exact for large n.
        const long double angle = 2.0L * std::numbers::pi_v<long double> * static_cast<long double>((t * k) % n) / n;
        sum += x[t] * Complex(std::cos(angle), std::sin(angle));
    }
    return sum;
}

// The handler holds x by reference and travels with the returned object. The transform has
// finished by then, so callers may read the output, but must not run it again once x is gone.
TPyxFastFourier transformOf(const std::vector<Complex>& x)
{
    TPyxFastFourier fft;
    fft.setNumSamples(static_cast<int32_t>(x.size()));
    fft.OnGetData = [&](int i, TComplex& v) {
        // at() throws on an index outside the signal, so a request for a sample that does not
        // exist fails the test instead of reading stray memory.
        v.re = static_cast<double>(x.at(static_cast<size_t>(i)).real());
        v.im = static_cast<double>(x.at(static_cast<size_t>(i)).imag());
    };
    fft.FFTTransform();
    return fft;
}

std::vector<Complex> randomSignal(size_t n, unsigned seed)
{
    // A fixed seed gives the same signal on each run, so a failure can be repeated.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-255.0, 255.0);
    std::vector<Complex> x(n);
    for (auto& v : x)
        v = Complex(d(rng), d(rng));
    return x;
}

} // namespace

TEST(FastFourier, MatchesThePlainTransformForEverySizeUpTo1024)
{
    for (size_t n = 2; n <= 1024; n *= 2) {
        const auto x = randomSignal(n, static_cast<unsigned>(n));
        const TPyxFastFourier fft = transformOf(x);
        // Without output FFTOutput returns zeros, so this is checked first to keep a missing
        // result from looking like a wrong one.
        ASSERT_TRUE(fft.hasOutput());
        // Values reach 255 n; the twiddle recurrence loses a few bits per pass.
        const double tolerance = 1e-9 * 255.0 * static_cast<double>(n);
        for (size_t k = 0; k < n; ++k) {
            const Complex expected = dftBin(x, k);
            const TComplex got = fft.FFTOutput(static_cast<int32_t>(k));
            EXPECT_NEAR(got.re, static_cast<double>(expected.real()), tolerance) << "n " << n << " k " << k;
            EXPECT_NEAR(got.im, static_cast<double>(expected.imag()), tolerance) << "n " << n << " k " << k;
        }
    }
}

TEST(FastFourier, LargestSizeMatchesThePlainTransformAtSampledBins)
{
    const size_t n = TPyxFastFourier::kMaxSamples;
    const auto x = randomSignal(n, 7);
    const TPyxFastFourier fft = transformOf(x);
    // Comparing all bins would take n squared steps in long double. The sample takes both ends,
    // some low bins, one in between and the pair at the middle.
    for (size_t k : { size_t { 0 }, size_t { 1 }, size_t { 2 }, size_t { 777 }, n / 2, n / 2 + 1, n - 1 }) {
        const Complex expected = dftBin(x, k);
        const TComplex got = fft.FFTOutput(static_cast<int32_t>(k));
        // The allowance per sample is about four times that of the smaller sizes, 1e-6 against
        // 255e-9.
        EXPECT_NEAR(got.re, static_cast<double>(expected.real()), 1e-6 * n) << k;
        EXPECT_NEAR(got.im, static_cast<double>(expected.imag()), 1e-6 * n) << k;
    }
}

TEST(FastFourier, SmallCasesAndTheSignOfTheExponent)
{
    // An impulse spreads evenly over the bins, and four ones add up to 4 in bin 0 because nothing
    // is scaled. In the third case a negative exponent would put the 4 in bin 3. In the last, bin
    // 1 is 0 + 1 x e^(pi i) = -1.
    const struct {
        std::vector<Complex> in;
        std::vector<Complex> out;
    } cases[] = {
        { { 1, 0, 0, 0 }, { 1, 1, 1, 1 } },
        { { 1, 1, 1, 1 }, { 4, 0, 0, 0 } },
        // e^(-2 pi i n / 4) meets the positive exponent at bin 1.
        { { Complex(1, 0), Complex(0, -1), Complex(-1, 0), Complex(0, 1) }, { 0, 4, 0, 0 } },
        { { 0, 1 }, { 1, -1 } },
    };
    for (const auto& c : cases) {
        const TPyxFastFourier fft = transformOf(c.in);
        for (size_t k = 0; k < c.out.size(); ++k) {
            EXPECT_NEAR(fft.FFTOutput(static_cast<int32_t>(k)).re, static_cast<double>(c.out[k].real()), 1e-12);
            EXPECT_NEAR(fft.FFTOutput(static_cast<int32_t>(k)).im, static_cast<double>(c.out[k].imag()), 1e-12);
        }
    }
}

TEST(FastFourier, AsksForEverySampleOnceInOrder)
{
    TPyxFastFourier fft;
    fft.setNumSamples(16);
    std::vector<int> asked;
    fft.OnGetData = [&](int i, TComplex& v) {
        asked.push_back(i);
        v = { 1.0, 0.0 };
    };
    fft.FFTTransform();
    // Asserted, because the loop below indexes sixteen entries.
    ASSERT_EQ(asked.size(), 16u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(asked[static_cast<size_t>(i)], i);
}

TEST(FastFourier, BitReversal)
{
    // BitsForCount gives the exponent: 2^14 = 16384.
    EXPECT_EQ(TPyxFastFourier::BitsForCount(16384), 14);
    EXPECT_EQ(TPyxFastFourier::BitsForCount(2), 1);
    // Within three bits 001 becomes 100, which is 4, and 110 becomes 011, which is 3. Within
    // fourteen bits the lowest bit moves to the top, 2^13 = 8192.
    EXPECT_EQ(TPyxFastFourier::ReverseIndexBits(1, 3), 4);
    EXPECT_EQ(TPyxFastFourier::ReverseIndexBits(6, 3), 3);
    EXPECT_EQ(TPyxFastFourier::ReverseIndexBits(1, 14), 8192);
}

TEST(FastFourier, RefusesBadSetupWithItsTexts)
{
    const std::string notPower = "NumSamples is not a positive integer power of 2";
    // The setter takes these counts, and the transform refuses them when it runs. 1 is among them
    // although it is 2^0, so the smallest usable count is 2.
    for (int32_t n : { 0, 1, 3, 1000, 16383 }) {
        TPyxFastFourier fft;
        fft.setNumSamples(n);
        // A handler is present, so the count is the one reason left for the refusal.
        fft.OnGetData = [](int, TComplex& v) { v = {}; };
        try {
            fft.FFTTransform();
            ADD_FAILURE() << n << " was taken";
        } catch (const EFastFourierError& e) {
            EXPECT_EQ(e.what(), notPower) << n;
        }
        EXPECT_FALSE(fft.hasOutput());
    }
    // Counts the transform's counters cannot hold are refused when set,
    // and the component keeps its arrays.
    for (int32_t n : { -4, 32768, 65540 }) {
        // 32768 is a power of two but one more than a signed 16-bit counter holds, and 65540 cut
        // to 16 bits would be 4, a count that looks valid.
        TPyxFastFourier fft;
        fft.setNumSamples(8);
        EXPECT_THROW(fft.setNumSamples(n), EFastFourierError) << n;
        EXPECT_EQ(fft.NumSamples(), 8);
    }

    TPyxFastFourier fft;
    fft.setNumSamples(16384);
    try {
        fft.FFTTransform();
        ADD_FAILURE() << "ran without a handler";
    } catch (const EFastFourierError& e) {
        EXPECT_STREQ(e.what(), "You must specify an OnGetData handler");
    }
}

TEST(FastFourier, SettingTheCountAgainDiscardsTheOutput)
{
    TPyxFastFourier fft = transformOf({ 1, 1, 1, 1 });
    EXPECT_EQ(fft.FFTOutput(0).re, 4.0);
    // The count stays 4, yet the old result must go: bin 0 held the sum 4 and now reads 0.
    fft.setNumSamples(4);
    EXPECT_FALSE(fft.hasOutput());
    EXPECT_EQ(fft.FFTOutput(0).re, 0.0);
    EXPECT_EQ(fft.SampleCount(), 4);
    // Outside the samples there is nothing to read.
    EXPECT_EQ(fft.FFTOutput(4).re, 0.0);
    EXPECT_EQ(fft.FFTOutput(-1).im, 0.0);
}
