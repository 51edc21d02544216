#pragma once
// A radix-2 fast Fourier transform of a power-of-two number of complex
// samples. It holds no input of its own: while it loads, it asks its owner
// for each sample through OnGetData, and it keeps the transformed values for
// reading with FFTOutput. Transforms use e^(+2 pi i nk / N) and are not
// scaled by 1/N.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

namespace zelcam::measure {

struct TComplex {
    double re = 0.0;
    double im = 0.0;
};
static_assert(sizeof(TComplex) == 16);

using TOnGetDataEvent = std::function<void(int index, TComplex& value)>;

class EFastFourierError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TPyxFastFourier {
public:
    // The counters of the transform are sized for this many samples.
    static constexpr int32_t kMaxSamples = 16384;

    TOnGetDataEvent OnGetData;

    int32_t NumSamples() const { return numSamples_; }
    int32_t SampleCount() const { return numSamples_; }
    // Allocates both arrays anew, zero-filled, and forgets the last
    // transform. A count below 0 or above kMaxSamples raises
    // EFastFourierError and keeps everything as it was.
    void setNumSamples(int32_t count);

    // The transform with twiddle angle AngleNumerator / BlockSize; raises
    // EFastFourierError when NumSamples is no power of two from 2 to
    // kMaxSamples or when no OnGetData handler is set.
    void FFTRun(double angleNumerator);
    // The forward transform (AngleNumerator 2 pi).
    void FFTTransform();
    // Result index; {0, 0} for an index outside 0..NumSamples - 1.
    TComplex FFTOutput(int32_t index) const;
    // True once a transform has filled the output, until NumSamples is set.
    bool hasOutput() const { return computed_; }

    static bool IsPowerOf2(int32_t n);
    static int BitsForCount(int32_t n);
    static int32_t ReverseIndexBits(int32_t index, int bits);

private:
    int32_t numSamples_ = 0;
    std::vector<TComplex> input_;
    std::vector<TComplex> output_;
    bool computed_ = false;
};

} // namespace zelcam::measure
