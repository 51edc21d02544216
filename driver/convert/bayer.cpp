// Bayer-mosaic colour converters.
//
// Every frame runs in row bands on the converter pool. A band computes the
// tone data it reads (sharpening, gamma, brightness, contrast) into its own
// slot of WorkBuffer just ahead of its use, so that the data is still in
// cache, and forms the colour rows from it. The tone data is addressed as
// one flat run of w x h bytes starting BayerOffset bytes before the mosaic,
// so a read past a row's end lands in the next row; reads before the start
// or past the end of the tone data see zero.
//
// The widest instruction set the processor has is chosen once (BayerPath):
// with SSE4.1 or wider, a colour row is formed sixteen pixels per 16-byte
// lane, the even and odd columns apart, and written straight into the
// picture; otherwise (and where the weights are too wide for 16-bit lanes)
// the row goes through pixel words first. Every path gives the same bytes.
#include "driver/convert/bayer.h"

#include <emmintrin.h>
#include <immintrin.h>
#include <tmmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "driver/convert/frame.h"
#include "driver/convert/gamma.h"
#include "driver/convert/pool.h"
#include "driver/convert/tone.h"

namespace {

using converter::Clamp255;

// Output rows per band of the 2 x 2-cell pass: enough that the row each band
// recomputes at its edge costs little, few enough for its scratch to stay in
// cache and for every worker to get several bands.
constexpr uint32_t kMinBandRows = 16;
constexpr uint32_t kMaxBandRows = 32;
// The interpolated pass recomputes six tone rows and two green rows at each
// band edge, so its bands are long: four for each worker, enough for the
// workers to end close together; its tone and green rows pass through
// windows of these many rows.
constexpr uint32_t kInterpolatedBandsPerWorker = 4;
constexpr uint32_t kToneWindowRows = 40;
constexpr uint32_t kGreenWindowRows = 34;
constexpr size_t kSlotAlign = 64;

// ColorMatrix as weights of (blue, green) and (red, 1) word pairs.
struct PairWeights {
    __m128i bgB, bgG, bgL; // (Bw + k, Gw), (Bw, Gw + k), (Bw, Gw)
    __m128i r1, r1R;       // (Rw, 128), (Rw + k, 128)
    __m128i m;             // k / 256, for whole (see MixWeights)
    bool whole;
    // Narrow: whole, and L >> 8 exact in 16-bit lanes as
    // (((Bw*b + Rw*r + 128) >> e) + (Gw >> e)*g) >> (8 - e), Gw divisible by
    // 2^e, e < 8; also as ((Bw*b + Rw*r) >> e) + (Gw >> e)*g shifted right
    // by 8 - e with rounding, which the rounding high product by 2^(7 + e) does.
    bool narrow;
    __m128i br8;               // (Bw, Rw) as signed bytes
    __m128i gw16;              // Gw >> e
    __m128i shiftE, shiftRest; // e and 8 - e
    __m128i round;             // 2^(7 + e)
    __m128i mBlue, mRed;       // (k / 256, 0) and (0, k / 256) as signed bytes
};

// A tone table that is a clamped line: tone[v] = ((scale * v) >> 7) + bias
// limited to 0..255, exact in unsigned 16-bit products (0 <= scale <= 256),
// so that vectors work it out instead of looking it up.
struct ToneLine {
    int16_t scale = 0, bias = 0;
};

// Everything a converter reads from the context, taken once at frame start.
struct Frame {
    BayerPath path = BayerPath::Plain;
    uint32_t w = 0;
    uint32_t h = 0;
    size_t bpp = 0;
    int64_t offset = 0; // BayerOffset
    const uint8_t* raw = nullptr;
    uint8_t* out = nullptr;
    bool topDown = false; // row m at row h - 1 - m

    bool sharpen = false;
    bool sharpenVector = false;
    int32_t n = 0, c4 = 0, c3 = 0, c2 = 0;
    // Narrow kernel: n, c4, c3 and c2 share the factor 2^e, and the reduced
    // sums c/2^e * p - n/2^e * sum fit 16 bits; t >> 8 is then the reduced
    // sum shifted right by 8 - e.
    bool sharpenNarrow = false;
    int32_t sharpenShift = 0;                 // e
    uint8_t tone[256] = {};                   // gamma curve and brightness/contrast fused
    alignas(16) uint8_t toneSlices[256] = {}; // see ToneSlices
    const uint16_t* tonePairs = nullptr;      // tone of two bytes at once, see BuildTonePairs
    bool toneLine = false;                    // tone is `line` (see ToneLine)
    ToneLine line;

    int32_t rw = 0, gw = 0, bw = 0, k = 0;
    bool mixVector = false;
    bool mixWhole = false; // see MixWeights
    PairWeights pairs {};  // see PairWeightsOf

    bool toneIdentity = false; // no sharpening and an identity tone table

    uint8_t* work = nullptr;
    uint32_t bandRows = kMinBandRows;
    size_t slotBytes = 0;
};

inline bool FitsInt16(int64_t v) { return v >= -32768 && v <= 32767; }

#define ZELCAM_AVX2 __attribute__((target("avx2")))

// Shuffle masks from the channel bytes of sixteen pixels to Bpp-byte pixels
// in reverse order: mask[v][c] gathers channel c into output vector v.
template <size_t Bpp> struct PairGather {
    alignas(16) int8_t mask[Bpp][3][16];
};

template <size_t Bpp> constexpr PairGather<Bpp> MakePairGather()
{
    PairGather<Bpp> g {};
    for (size_t q = 0; q < 16 * Bpp; ++q) {
        const size_t pixel = 15 - q / Bpp;
        const size_t channel = q % Bpp;
        const int8_t from = static_cast<int8_t>((pixel & 1) != 0 ? 8 + pixel / 2 : pixel / 2);
        for (size_t c = 0; c < 3; ++c)
            g.mask[q / 16][c][q % 16] = c == channel ? from : int8_t { -128 };
    }
    return g;
}

template <size_t Bpp> constexpr PairGather<Bpp> kPairGather = MakePairGather<Bpp>();

// The same gathering over four lanes at once, for byte permutes across a
// 64-byte vector: output vector k of the Bpp * 64 bytes takes byte t from
// blue (index < 64) or green (index - 64) by bg[k][t], or from red by
// red[k][t] where bit t of isRed[k] is set; bit t of keep[k] says whether
// byte t is a channel byte at all (the fourth byte of a 32-bit pixel is not).
template <size_t Bpp> struct WholeGather {
    alignas(64) uint8_t bg[Bpp][64];
    alignas(64) uint8_t red[Bpp][64];
    uint64_t isRed[Bpp];
    uint64_t keep[Bpp];
};

template <size_t Bpp> constexpr WholeGather<Bpp> MakeWholeGather()
{
    // Lane L's sixteen pixels run backwards from byte 16 * Bpp * (3 - L).
    const PairGather<Bpp>& lane = kPairGather<Bpp>;
    WholeGather<Bpp> g {};
    for (size_t p = 0; p < 64 * Bpp; ++p) {
        const size_t k = p / 64, t = p % 64;
        const size_t l = 3 - p / (16 * Bpp), r = p % (16 * Bpp);
        for (size_t c = 0; c < 3; ++c) {
            const int8_t from = lane.mask[r / 16][c][r % 16];
            if (from < 0)
                continue;
            const uint8_t s = static_cast<uint8_t>(16 * l + static_cast<size_t>(from));
            g.keep[k] |= uint64_t { 1 } << t;
            if (c == 2) {
                g.red[k][t] = s;
                g.isRed[k] |= uint64_t { 1 } << t;
            } else {
                g.bg[k][t] = static_cast<uint8_t>(c == 0 ? s : 64 + s);
            }
        }
    }
    return g;
}

template <size_t Bpp> constexpr WholeGather<Bpp> kWholeGather = MakeWholeGather<Bpp>();

// --- Row kernels per vector width ----------------------------------------------
// The kernels of bayer_rows.inc for 16-, 32- and 64-byte vectors; each is
// called only where the frame's path has its instruction set.

// Every function defined between ZELCAM_TARGET_PUSH(set) and
// ZELCAM_TARGET_POP() may use the instruction set `set`.
#define ZELCAM_PRAGMA(text) _Pragma(#text)
#ifdef __clang__
#define ZELCAM_TARGET_PUSH(set) ZELCAM_PRAGMA(clang attribute push(__attribute__((target(set))), apply_to = function))
#define ZELCAM_TARGET_POP() _Pragma("clang attribute pop")
#else
#define ZELCAM_TARGET_PUSH(set) _Pragma("GCC push_options") ZELCAM_PRAGMA(GCC target(set))
#define ZELCAM_TARGET_POP() _Pragma("GCC pop_options")
#endif

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#ifndef __clang__
// GCC 12's AVX-512 headers start some results from an undefined vector.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

ZELCAM_TARGET_PUSH("sse4.1")
namespace rows128 {
using V = __m128i;
constexpr int kLanes = 1;
#define ZELCAM_MM _mm
#define ZELCAM_SI si128
inline V Wide(__m128i v) { return v; }
template <int L> inline __m128i LaneAt(V v) { return v; }
inline V Less16(V a, V b) { return _mm_cmplt_epi16(a, b); }
inline V Pick(V mask, V yes, V no) { return _mm_blendv_epi8(no, yes, mask); }
inline V EvenOdd(V a, V b) { return _mm_blendv_epi8(a, b, _mm_set1_epi16(static_cast<int16_t>(0xFF00))); }
constexpr bool kRoundingProduct = true;
#include "driver/convert/bayer_rows.inc"
} // namespace rows128
ZELCAM_TARGET_POP()

ZELCAM_TARGET_PUSH("avx2")
namespace rows256 {
using V = __m256i;
constexpr int kLanes = 2;
#define ZELCAM_MM _mm256
#define ZELCAM_SI si256
inline V Wide(__m128i v) { return _mm256_broadcastsi128_si256(v); }
template <int L> inline __m128i LaneAt(V v) { return _mm256_extracti128_si256(v, L); }
inline V Less16(V a, V b) { return _mm256_cmpgt_epi16(b, a); }
inline V Pick(V mask, V yes, V no) { return _mm256_blendv_epi8(no, yes, mask); }
inline V EvenOdd(V a, V b) { return _mm256_blendv_epi8(a, b, _mm256_set1_epi16(static_cast<int16_t>(0xFF00))); }
constexpr bool kRoundingProduct = true;
// The pixels of a whole step, written from `at` on: the sixteen-column
// pieces of both lanes gathered by byte shuffles, then paired across the
// lanes into whole 32-byte stores (the upper lane's pixels come first in the
// row); the fourth byte of a 32-bit pixel is left as it was.
template <size_t Bpp> [[gnu::always_inline]] inline void StoreStep(V blue, V green, V red, uint8_t* at)
{
    const PairGather<Bpp>& g = kPairGather<Bpp>;
    V o[Bpp];
    for (size_t v = 0; v < Bpp; ++v) {
        auto mask = [&](size_t c) { return Wide(_mm_load_si128(reinterpret_cast<const __m128i*>(g.mask[v][c]))); };
        o[v] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(blue, mask(0)), _mm256_shuffle_epi8(green, mask(1))),
            _mm256_shuffle_epi8(red, mask(2)));
    }
    if constexpr (Bpp == 3) {
        _mm256_storeu_si256(reinterpret_cast<V*>(at), _mm256_permute2x128_si256(o[0], o[1], 0x31));
        _mm256_storeu_si256(reinterpret_cast<V*>(at + 32), _mm256_permute2x128_si256(o[2], o[0], 0x21));
        _mm256_storeu_si256(reinterpret_cast<V*>(at + 64), _mm256_permute2x128_si256(o[1], o[2], 0x20));
    } else {
        const V keep = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
        const V pieces[4] = { _mm256_permute2x128_si256(o[0], o[1], 0x31), _mm256_permute2x128_si256(o[2], o[3], 0x31),
            _mm256_permute2x128_si256(o[0], o[1], 0x20), _mm256_permute2x128_si256(o[2], o[3], 0x20) };
        for (size_t k = 0; k < 4; ++k) {
            V* d = reinterpret_cast<V*>(at + 32 * k);
            _mm256_storeu_si256(d, _mm256_or_si256(pieces[k], _mm256_and_si256(_mm256_loadu_si256(d), keep)));
        }
    }
}
#define ZELCAM_STORE_STEP
#include "driver/convert/bayer_rows.inc"
#undef ZELCAM_STORE_STEP

// dst[i] = tone[src[i]] for i in [0, n) in thirty-twos by byte shuffles over
// the sixteen 16-byte slices of the table, given as ToneSlices builds them;
// returns the bytes done. src may be dst.
inline size_t LookUp(const uint8_t* slices, const uint8_t* src, uint8_t* dst, size_t n)
{
    const V step = _mm256_set1_epi8(16);
    const V highBit = _mm256_set1_epi8(static_cast<char>(0x80));
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const V index = Load(src + i);
        // At slice h, index - 16h has its top bit clear (and so shuffles in the
        // slice's byte) just where index >> 4 >= h: the slices up to index's
        // own, whose differences add up to its entry. The upper half likewise
        // from index - 128.
        V lowAt = index, highAt = _mm256_xor_si256(index, highBit);
        V low = Zero(), high = Zero();
        for (int h = 0; h < 8; ++h) {
            low = _mm256_xor_si256(
                low, Shuffle8(Wide(_mm_load_si128(reinterpret_cast<const __m128i*>(slices + 16 * h))), lowAt));
            high = _mm256_xor_si256(
                high, Shuffle8(Wide(_mm_load_si128(reinterpret_cast<const __m128i*>(slices + 128 + 16 * h))), highAt));
            lowAt = _mm256_sub_epi8(lowAt, step);
            highAt = _mm256_sub_epi8(highAt, step);
        }
        Store(dst + i, _mm256_blendv_epi8(low, high, index));
    }
    return i;
}
} // namespace rows256
ZELCAM_TARGET_POP()

ZELCAM_TARGET_PUSH("avx512bw,avx512vbmi")
namespace rows512 {
using V = __m512i;
constexpr int kLanes = 4;
#define ZELCAM_MM _mm512
#define ZELCAM_SI si512
inline V Wide(__m128i v) { return _mm512_broadcast_i32x4(v); }
template <int L> inline __m128i LaneAt(V v) { return _mm512_extracti32x4_epi32(v, L); }
inline __mmask32 Less16(V a, V b) { return _mm512_cmplt_epi16_mask(a, b); }
inline V Pick(__mmask32 mask, V yes, V no) { return _mm512_mask_blend_epi16(mask, no, yes); }
inline V EvenOdd(V a, V b) { return _mm512_mask_blend_epi8(0xAAAAAAAAAAAAAAAAull, a, b); }
// The two shifts measured faster here than the rounding product.
constexpr bool kRoundingProduct = false;
// The pixels of a whole step, written from `at` on: Bpp vectors of byte
// permutes, the fourth byte of a 32-bit pixel left as it was.
template <size_t Bpp> [[gnu::always_inline]] inline void StoreStep(V blue, V green, V red, uint8_t* at)
{
    const WholeGather<Bpp>& g = kWholeGather<Bpp>;
    for (size_t k = 0; k < Bpp; ++k) {
        const V bg = _mm512_permutex2var_epi8(blue, _mm512_load_si512(g.bg[k]), green);
        const V o = _mm512_mask_permutexvar_epi8(bg, g.isRed[k], _mm512_load_si512(g.red[k]), red);
        if constexpr (Bpp == 4)
            _mm512_mask_storeu_epi8(at + 64 * k, g.keep[k], o);
        else
            _mm512_storeu_si512(at + 64 * k, o);
    }
}
#define ZELCAM_STORE_STEP
#include "driver/convert/bayer_rows.inc"
#undef ZELCAM_STORE_STEP

// dst[i] = tone[src[i]] for i in [0, n) in sixty-fours, from two 128-entry
// halves of the table picked by each index's top bit; returns the bytes
// done. src may be dst.
inline size_t LookUp(const uint8_t* tone, const uint8_t* src, uint8_t* dst, size_t n)
{
    const V t0 = Load(tone), t1 = Load(tone + 64), t2 = Load(tone + 128), t3 = Load(tone + 192);
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const V index = Load(src + i);
        const V low = _mm512_permutex2var_epi8(t0, index, t1);
        const V high = _mm512_permutex2var_epi8(t2, index, t3);
        Store(dst + i, _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), low, high));
    }
    return i;
}
} // namespace rows512
ZELCAM_TARGET_POP()

#pragma GCC diagnostic pop
#undef ZELCAM_TARGET_POP
#undef ZELCAM_TARGET_PUSH
#undef ZELCAM_PRAGMA

// One pixel of the tone pass, with whichever same-colour neighbours exist.
inline uint8_t ToneAt(const Frame& f, const uint8_t* row, uint32_t y, uint32_t x)
{
    const int32_t p = row[x];
    if (!f.sharpen)
        return f.tone[p];
    int32_t sum = 0;
    int count = 0;
    if (x >= 2) {
        sum += row[x - 2];
        ++count;
    }
    if (x + 2 < f.w) {
        sum += row[x + 2];
        ++count;
    }
    if (y >= 2) {
        sum += row[static_cast<ptrdiff_t>(x) - 2 * static_cast<ptrdiff_t>(f.w)];
        ++count;
    }
    if (y + 2 < f.h) {
        sum += row[x + 2 * static_cast<size_t>(f.w)];
        ++count;
    }
    const int64_t c = count == 4 ? f.c4 : count == 3 ? f.c3 : f.c2;
    const int64_t t = c * p - static_cast<int64_t>(f.n) * sum;
    return f.tone[t < 0 ? 0 : t > 65535 ? 255 : static_cast<int32_t>(t >> 8)];
}

// The tone table as sixteen 16-byte slices for look-ups by byte shuffles:
// in each half of the table, the first slice as it is and every other the
// bytewise difference (exclusive or) from the slice before it.
void ToneSlices(const uint8_t* tone, uint8_t* slices)
{
    for (int v = 0; v < 256; ++v)
        slices[v] = (v & 0x70) == 0 ? tone[v] : static_cast<uint8_t>(tone[v] ^ tone[v - 16]);
}

// The tone table for byte pairs: entry a + 256 * b holds the tone of a in
// its low byte and the tone of b in its high byte (128 KiB).
constexpr size_t kTonePairsBytes = 65536 * sizeof(uint16_t);

void BuildTonePairs(const uint8_t* tone, uint16_t* pairs)
{
    __m128i low[16];
    for (int i = 0; i < 16; ++i)
        low[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tone + 16 * i));
    for (int b = 0; b < 256; ++b) {
        const __m128i high = _mm_set1_epi8(static_cast<char>(tone[b]));
        __m128i* row = reinterpret_cast<__m128i*>(pairs + 256 * b);
        for (int i = 0; i < 16; ++i) {
            _mm_storeu_si128(row + 2 * i, _mm_unpacklo_epi8(low[i], high));
            _mm_storeu_si128(row + 2 * i + 1, _mm_unpackhi_epi8(low[i], high));
        }
    }
}

// dst[i] = tone[src[i]] for i in [0, n), by byte permutes, the tone line or
// the pair table (two bytes per look-up) where the frame has them; src may be dst.
inline void LookUp(const Frame& f, const uint8_t* src, uint8_t* dst, size_t n)
{
    const uint16_t* pairs = f.tonePairs;
    size_t i = 0;
    if (f.path >= BayerPath::Avx512) {
        i = rows512::LookUp(f.tone, src, dst, n);
    } else if (f.toneLine && f.path >= BayerPath::Sse41) {
        const ptrdiff_t end = static_cast<ptrdiff_t>(n);
        ptrdiff_t at = 0;
        if (f.path >= BayerPath::Avx2)
            at = rows256::LookUpLine(f.line, src, dst, at, end);
        i = static_cast<size_t>(rows128::LookUpLine(f.line, src, dst, at, end));
    } else if (f.path >= BayerPath::Avx2) {
        i = rows256::LookUp(f.toneSlices, src, dst, n);
    }
    for (; pairs != nullptr && i + 8 <= n; i += 8) {
        uint64_t q;
        std::memcpy(&q, src + i, 8);
        const uint64_t v = uint64_t { pairs[q & 0xFFFF] } | (uint64_t { pairs[(q >> 16) & 0xFFFF] } << 16)
            | (uint64_t { pairs[(q >> 32) & 0xFFFF] } << 32) | (uint64_t { pairs[q >> 48] } << 48);
        std::memcpy(dst + i, &v, 8);
    }
    for (; i < n; ++i)
        dst[i] = f.tone[src[i]];
}

// Sharpened look-up indices (t clamped to 0..65535, shifted down 8) of
// columns [x, xb) in 32s from row and its same-colour neighbours; above and
// below are row itself where the neighbour is missing and up/down say so.
// Returns the columns done. Mirrors the SSE2 loop in ToneRow.
ZELCAM_AVX2 inline __m256i Widen16(const uint8_t* q)
{
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)));
}

// Sixteen sharpened values t >> 8 from column at, saturated to int16, in order.
ZELCAM_AVX2 inline __m256i SharpenHalf(
    const uint8_t* row, const uint8_t* above, const uint8_t* below, bool up, bool down, uint32_t at, __m256i weights)
{
    const __m256i p = Widen16(row + at);
    __m256i sum = _mm256_add_epi16(Widen16(row + at - 2), Widen16(row + at + 2));
    if (up)
        sum = _mm256_add_epi16(sum, Widen16(above + at));
    if (down)
        sum = _mm256_add_epi16(sum, Widen16(below + at));
    const __m256i t0 = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(p, sum), weights), 8);
    const __m256i t1 = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(p, sum), weights), 8);
    return _mm256_packs_epi32(t0, t1);
}

ZELCAM_AVX2 uint32_t SharpenAvx2(const uint8_t* row, const uint8_t* above, const uint8_t* below, bool up, bool down,
    uint32_t x, uint32_t xb, int32_t c, int32_t n, uint8_t* dst)
{
    const __m256i weights = _mm256_set1_epi32(
        static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(-n)) << 16) | static_cast<uint16_t>(c)));
    for (; x + 32 <= xb; x += 32) {
        const __m256i v = _mm256_packus_epi16(SharpenHalf(row, above, below, up, down, x, weights),
            SharpenHalf(row, above, below, up, down, x + 16, weights));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), _mm256_permute4x64_epi64(v, 0xD8));
    }
    return x;
}

// Tone values of columns [xa, xb) of mosaic row y into dst.
void ToneRow(const Frame& f, uint32_t y, uint32_t xa, uint32_t xb, uint8_t* dst)
{
    const uint8_t* row = f.raw + static_cast<size_t>(y) * f.w;
    if (f.toneIdentity) {
        std::memcpy(dst, row + xa, xb - xa);
        return;
    }
    if (!f.sharpen) {
        LookUp(f, row + xa, dst, xb - xa);
        return;
    }
    // Columns 2..w-3 have both horizontal neighbours; the row decides the rest.
    const uint32_t ia = std::clamp<uint32_t>(2, xa, xb);
    const uint32_t ib = f.w >= 2 ? std::clamp<uint32_t>(f.w - 2, ia, xb) : ia;
    uint32_t x = xa;
    for (; x < ia; ++x)
        dst[x - xa] = ToneAt(f, row, y, x);
    if (f.sharpenVector) {
        const bool up = y >= 2;
        const bool down = y + 2 < f.h;
        const int32_t c = up && down ? f.c4 : up || down ? f.c3 : f.c2;
        const uint8_t* above = up ? row - 2 * static_cast<size_t>(f.w) : row;
        const uint8_t* below = down ? row + 2 * static_cast<size_t>(f.w) : row;
        // The mosaic row read for the first time here comes from memory: ask
        // for the one a few rows on now, so that it is in cache by its turn.
        if (y + 6 < f.h)
            for (uint32_t at = ia; at < ib; at += 64)
                _mm_prefetch(reinterpret_cast<const char*>(row + 6 * static_cast<size_t>(f.w) + at), _MM_HINT_T0);
        // Indices first, then the look-ups over the whole run.
        uint8_t* idx = dst - xa;
        // Columns from ia up to `toned` hold tone values already, the rest up to x indices.
        uint32_t toned = ia;
        if (f.sharpenNarrow && f.path >= BayerPath::Sse41) {
            const int e = f.sharpenShift;
            const int16_t cw = static_cast<int16_t>(c >> e), nw = static_cast<int16_t>(f.n >> e);
            const __m128i shift = _mm_cvtsi32_si128(8 - e);
            ptrdiff_t at = x;
            if (f.path >= BayerPath::Avx512) {
                at = rows512::SharpenNarrow<false>(row, above, below, up, down, at, ib, cw, nw, shift, f.line, idx);
            } else if (f.toneLine) {
                // Without byte permutes the tone line is cheaper than a look-up.
                if (f.path >= BayerPath::Avx2)
                    at = rows256::SharpenNarrow<true>(row, above, below, up, down, at, ib, cw, nw, shift, f.line, idx);
                at = rows128::SharpenNarrow<true>(row, above, below, up, down, at, ib, cw, nw, shift, f.line, idx);
                toned = static_cast<uint32_t>(at);
            }
            if (f.path >= BayerPath::Avx2)
                at = rows256::SharpenNarrow<false>(row, above, below, up, down, at, ib, cw, nw, shift, f.line, idx);
            at = rows128::SharpenNarrow<false>(row, above, below, up, down, at, ib, cw, nw, shift, f.line, idx);
            // The columns short of a whole step before ib: one more step that
            // ends at ib, over columns already done (the same values again).
            const ptrdiff_t back = static_cast<ptrdiff_t>(ib) - 16;
            if (at < static_cast<ptrdiff_t>(ib) && back >= static_cast<ptrdiff_t>(ia)) {
                if (toned == static_cast<uint32_t>(at)) {
                    rows128::SharpenNarrow<true>(row, above, below, up, down, back, ib, cw, nw, shift, f.line, idx);
                    toned = ib;
                } else {
                    rows128::SharpenNarrow<false>(row, above, below, up, down, back, ib, cw, nw, shift, f.line, idx);
                }
                at = ib;
            }
            x = static_cast<uint32_t>(at);
        } else if (f.path >= BayerPath::Avx2) {
            x = SharpenAvx2(row, above, below, up, down, x, ib, c, f.n, idx);
        }
        // Pairs (pixel, neighbour sum) times (c, -n): exact in 32 bits.
        const __m128i weights = _mm_set1_epi32(static_cast<int32_t>(
            (static_cast<uint32_t>(static_cast<uint16_t>(-f.n)) << 16) | static_cast<uint16_t>(c)));
        const __m128i zero = _mm_setzero_si128();
        for (; x + 16 <= ib; x += 16) {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
            const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x - 2));
            const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x + 2));
            __m128i sumLo = _mm_add_epi16(_mm_unpacklo_epi8(l, zero), _mm_unpacklo_epi8(r, zero));
            __m128i sumHi = _mm_add_epi16(_mm_unpackhi_epi8(l, zero), _mm_unpackhi_epi8(r, zero));
            if (up) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + x));
                sumLo = _mm_add_epi16(sumLo, _mm_unpacklo_epi8(a, zero));
                sumHi = _mm_add_epi16(sumHi, _mm_unpackhi_epi8(a, zero));
            }
            if (down) {
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(below + x));
                sumLo = _mm_add_epi16(sumLo, _mm_unpacklo_epi8(b, zero));
                sumHi = _mm_add_epi16(sumHi, _mm_unpackhi_epi8(b, zero));
            }
            const __m128i pLo = _mm_unpacklo_epi8(p, zero);
            const __m128i pHi = _mm_unpackhi_epi8(p, zero);
            const __m128i t0 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(pLo, sumLo), weights), 8);
            const __m128i t1 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(pLo, sumLo), weights), 8);
            const __m128i t2 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(pHi, sumHi), weights), 8);
            const __m128i t3 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(pHi, sumHi), weights), 8);
            // Saturating packs give 0 for t < 0 and 255 for t > 65535.
            const __m128i v = _mm_packus_epi16(_mm_packs_epi32(t0, t1), _mm_packs_epi32(t2, t3));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(idx + x), v);
        }
        LookUp(f, idx + toned, idx + toned, x - toned);
    }
    for (; x < xb; ++x)
        dst[x - xa] = ToneAt(f, row, y, x);
}

// Tone values of flat positions [lo, hi) into dst; zero outside the frame.
void FillTone(const Frame& f, int64_t lo, int64_t hi, uint8_t* dst)
{
    const int64_t area = static_cast<int64_t>(f.w) * f.h;
    int64_t j = lo;
    if (j < 0) {
        const int64_t end = std::min<int64_t>(hi, 0);
        std::memset(dst, 0, static_cast<size_t>(end - j));
        j = end;
    }
    while (j < hi && j < area) {
        const uint32_t y = static_cast<uint32_t>(j / f.w);
        const uint32_t x = static_cast<uint32_t>(j % f.w);
        const uint32_t xb = static_cast<uint32_t>(std::min<int64_t>(f.w, x + (hi - j)));
        ToneRow(f, y, x, xb, dst + (j - lo));
        j += xb - x;
    }
    if (j < hi)
        std::memset(dst + (j - lo), 0, static_cast<size_t>(hi - j));
}

inline uint8_t* RowOut(const Frame& f, uint32_t m)
{
    return f.out + static_cast<size_t>(f.topDown ? f.h - 1 - m : m) * f.w * f.bpp;
}

void BlackRow(const Frame& f, uint32_t m)
{
    uint8_t* row = RowOut(f, m);
    if (f.bpp == 3) {
        std::memset(row, 0, static_cast<size_t>(f.w) * 3);
        return;
    }
    for (uint32_t x = 0; x < f.w; ++x)
        std::memset(row + x * f.bpp, 0, 3);
}

// ColorMatrix as SSE2 pair weights: (L + k*c) >> 8 is (b, r).(Bw, Rw) +
// (g, 1).(Gw, 128) with k added to the weight of the channel c being formed.
// With whole set (k a multiple of 256 and no 16-bit overflow possible),
// (L + k*c) >> 8 is (L >> 8) + (k / 256)*c: L once, then 16-bit lanes;
// brG and g1B then hold L's pair weights and m k / 256.
struct MixWeights {
    __m128i brB, brG, brR, g1B, g1G, m;
    bool whole;
};

MixWeights WeightsOf(const Frame& f)
{
    auto pair = [](int32_t lo, int32_t hi) {
        return _mm_set1_epi32(
            static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16) | static_cast<uint16_t>(lo)));
    };
    return { pair(f.bw + f.k, f.rw), pair(f.bw, f.rw), pair(f.bw, f.rw + f.k), pair(f.gw, 128), pair(f.gw + f.k, 128),
        _mm_set1_epi16(static_cast<int16_t>(f.k / 256)), f.mixWhole };
}

// Eight pixels of 16-bit blue, green and red to eight (blue, green, red, 0)
// words, pixels 0-3 in lo and 4-7 in hi.
inline void MixWords8(const MixWeights& m, __m128i b, __m128i g, __m128i r, __m128i& lo, __m128i& hi)
{
    const __m128i one = _mm_set1_epi16(1);
    const __m128i brLo = _mm_unpacklo_epi16(b, r), brHi = _mm_unpackhi_epi16(b, r);
    const __m128i g1Lo = _mm_unpacklo_epi16(g, one), g1Hi = _mm_unpackhi_epi16(g, one);
    auto channel = [&](__m128i br, __m128i g1) {
        const __m128i l = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(brLo, br), _mm_madd_epi16(g1Lo, g1)), 8);
        const __m128i h = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(brHi, br), _mm_madd_epi16(g1Hi, g1)), 8);
        return _mm_packs_epi32(l, h);
    };
    __m128i cb, cg, cr;
    if (m.whole) {
        const __m128i lh = channel(m.brG, m.g1B);
        cb = _mm_add_epi16(lh, _mm_mullo_epi16(b, m.m));
        cg = _mm_add_epi16(lh, _mm_mullo_epi16(g, m.m));
        cr = _mm_add_epi16(lh, _mm_mullo_epi16(r, m.m));
    } else {
        cb = channel(m.brB, m.g1B);
        cg = channel(m.brG, m.g1G);
        cr = channel(m.brR, m.g1B);
    }
    // Bytes limited to 0..255: blue 0-7 and green 0-7, then red 0-7.
    const __m128i bg = _mm_packus_epi16(cb, cg);
    const __m128i rr = _mm_packus_epi16(cr, _mm_setzero_si128());
    const __m128i bgPairs = _mm_unpacklo_epi8(bg, _mm_srli_si128(bg, 8));
    const __m128i r0 = _mm_unpacklo_epi8(rr, _mm_setzero_si128());
    lo = _mm_unpacklo_epi16(bgPairs, r0);
    hi = _mm_unpackhi_epi16(bgPairs, r0);
}

inline void Mix8(const MixWeights& m, __m128i b, __m128i g, __m128i r, uint32_t* px)
{
    __m128i lo, hi;
    MixWords8(m, b, g, r, lo, hi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(px), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(px + 4), hi);
}

// --- Column pairs -------------------------------------------------------------
// The fused rows take sixteen pixels at a time, the eight even columns in one
// vector of words and the eight odd ones in another. The three channels end
// as bytes (even columns in 0-7, odd ones in 8-15) and byte shuffles place
// them straight into the output row, whose pixels run backwards.

PairWeights PairWeightsOf(const Frame& f)
{
    auto pair = [](int32_t lo, int32_t hi) {
        return _mm_set1_epi32(
            static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16) | static_cast<uint16_t>(lo)));
    };
    PairWeights w { pair(f.bw + f.k, f.gw), pair(f.bw, f.gw + f.k), pair(f.bw, f.gw), pair(f.rw, 128),
        pair(f.rw + f.k, 128), _mm_set1_epi16(static_cast<int16_t>(f.k / 256)), f.mixWhole, false, {}, {}, {}, {}, {},
        {}, {} };
    if (!f.mixWhole || f.bw < -128 || f.bw > 127 || f.rw < -128 || f.rw > 127)
        return w;
    const int64_t s1lo = 255 * (int64_t { std::min(f.bw, 0) } + std::min(f.rw, 0));
    const int64_t s1hi = 255 * (int64_t { std::max(f.bw, 0) } + std::max(f.rw, 0));
    const int e = f.gw == 0 ? 7 : std::min(7, __builtin_ctz(static_cast<uint32_t>(f.gw)));
    const int64_t gp = f.gw >> e;
    const int64_t glo = 255 * std::min<int64_t>(gp, 0), ghi = 255 * std::max<int64_t>(gp, 0);
    const bool fits = s1lo >= -32768 && s1hi + 128 <= 32767 && FitsInt16(glo) && FitsInt16(ghi)
        && FitsInt16((s1lo >> e) + glo) && FitsInt16(((s1hi + 128) >> e) + ghi) && f.k / 256 >= -128
        && f.k / 256 <= 127;
    if (!fits)
        return w;
    w.narrow = true;
    w.br8 = _mm_set1_epi16(
        static_cast<int16_t>((static_cast<uint16_t>(static_cast<uint8_t>(f.rw)) << 8) | static_cast<uint8_t>(f.bw)));
    w.gw16 = _mm_set1_epi16(static_cast<int16_t>(gp));
    w.shiftE = _mm_cvtsi32_si128(e);
    w.shiftRest = _mm_cvtsi32_si128(8 - e);
    w.round = _mm_set1_epi16(static_cast<int16_t>(1 << (7 + e)));
    const uint8_t m = static_cast<uint8_t>(static_cast<int8_t>(f.k / 256));
    w.mBlue = _mm_set1_epi16(m);
    w.mRed = _mm_set1_epi16(static_cast<int16_t>(m << 8));
    return w;
}

inline uint32_t MixOne(const Frame& f, int32_t b, int32_t g, int32_t r)
{
    const int32_t l = f.bw * b + f.rw * r + f.gw * g + 128;
    return Clamp255((l + f.k * b) >> 8) | (uint32_t { Clamp255((l + f.k * g) >> 8) } << 8)
        | (uint32_t { Clamp255((l + f.k * r) >> 8) } << 16);
}

// Mixes 16-bit blue, green and red of columns from..w-1 into pixel words.
void MixRow(
    const Frame& f, const int16_t* blue, const int16_t* green, const int16_t* red, uint32_t* px, uint32_t from = 0)
{
    uint32_t x = from;
    if (f.mixVector) {
        const MixWeights m = WeightsOf(f);
        for (; x + 8 <= f.w; x += 8)
            Mix8(m, _mm_loadu_si128(reinterpret_cast<const __m128i*>(blue + x)),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(green + x)),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(red + x)), px + x);
    }
    for (; x < f.w; ++x)
        px[x] = MixOne(f, blue[x], green[x], red[x]);
}

// 24-bit pixels of columns 0..w-1 in fours, reversed with one byte shuffle;
// returns the columns done.
__attribute__((target("ssse3"))) uint32_t StoreRow24Ssse3(const uint32_t* px, uint8_t* row, uint32_t w)
{
    const __m128i order = _mm_setr_epi8(12, 13, 14, 8, 9, 10, 4, 5, 6, 0, 1, 2, -1, -1, -1, -1);
    uint32_t x = 0;
    // Sixteen pixels as three 16-byte stores: fewer stores per pixel.
    for (; x + 16 <= w; x += 16) {
        uint8_t* d = row + static_cast<size_t>(w - 16 - x) * 3;
        const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px + x)), order);
        const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px + x + 4)), order);
        const __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px + x + 8)), order);
        const __m128i e = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px + x + 12)), order);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_or_si128(e, _mm_slli_si128(c, 12)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_or_si128(_mm_srli_si128(c, 4), _mm_slli_si128(b, 8)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32), _mm_or_si128(_mm_srli_si128(b, 8), _mm_slli_si128(a, 4)));
    }
    for (; x + 4 <= w; x += 4) {
        uint8_t* d = row + static_cast<size_t>(w - 4 - x) * 3;
        const __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px + x)), order);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d), v);
        const uint32_t last = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 8)));
        std::memcpy(d + 8, &last, 4);
    }
    return x;
}

// Writes pixel words of columns 0..w-1 from the row's end towards its start;
// a fourth byte of the output is left as it was.
void StoreRow(const Frame& f, const uint32_t* px, uint8_t* row)
{
    const uint32_t w = f.w;
    uint32_t x = 0;
    if (f.bpp == 4) {
        const __m128i keep = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
        for (; x + 4 <= w; x += 4) {
            uint8_t* d = row + static_cast<size_t>(w - 4 - x) * 4;
            const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
            const __m128i reversed = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px + x)), 0x1B);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_or_si128(_mm_and_si128(old, keep), reversed));
        }
    } else {
        if (f.path >= BayerPath::Sse41)
            x = StoreRow24Ssse3(px, row, w);
        for (; x + 4 <= w; x += 4) {
            uint8_t* d = row + static_cast<size_t>(w - 4 - x) * 3;
            const uint64_t d0 = px[x + 3], d1 = px[x + 2], d2 = px[x + 1], d3 = px[x];
            const uint64_t lo = d0 | (d1 << 24) | (d2 << 48);
            const uint32_t hi = static_cast<uint32_t>(d2 >> 16) | static_cast<uint32_t>(d3 << 8);
            std::memcpy(d, &lo, 8);
            std::memcpy(d + 8, &hi, 4);
        }
    }
    for (; x < w; ++x) {
        uint8_t* d = row + static_cast<size_t>(w - 1 - x) * f.bpp;
        d[0] = static_cast<uint8_t>(px[x]);
        d[1] = static_cast<uint8_t>(px[x] >> 8);
        d[2] = static_cast<uint8_t>(px[x] >> 16);
    }
}

uint8_t* Align(uint8_t* p)
{
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + kSlotAlign - 1) & ~(kSlotAlign - 1));
}

size_t AlignUp(size_t n) { return (n + kSlotAlign - 1) & ~(kSlotAlign - 1); }

// Rows of tone data and green rows in a worker's scratch.
struct SlotRows {
    size_t tone;
    size_t green;
};

SlotRows RowsOf(uint32_t bandRows, bool interpolated)
{
    if (interpolated)
        return { kToneWindowRows, kGreenWindowRows };
    return { size_t { bandRows } + 2, 0 };
}

// Scratch of one worker: tone rows, green rows, three channel rows, pixel words.
size_t SlotBytes(uint32_t w, SlotRows rows)
{
    const size_t tone = AlignUp(rows.tone * w + 8);
    const size_t green = AlignUp(rows.green * (w + 2));
    const size_t channels = 3 * AlignUp(static_cast<size_t>(w) * sizeof(int16_t) + 16);
    const size_t pixels = AlignUp(static_cast<size_t>(w) * sizeof(uint32_t) + 16);
    return tone + green + channels + pixels + kSlotAlign;
}

struct Slot {
    uint8_t* tone;
    uint8_t* green;
    int16_t* blue;
    int16_t* grn;
    int16_t* red;
    uint32_t* px;
};

Slot SlotOf(const Frame& f, unsigned worker, SlotRows rows)
{
    uint8_t* p = Align(f.work + worker * f.slotBytes);
    Slot s {};
    s.tone = p;
    p += AlignUp(rows.tone * f.w + 8);
    s.green = p;
    p += AlignUp(rows.green * (f.w + 2));
    const size_t channel = AlignUp(static_cast<size_t>(f.w) * sizeof(int16_t) + 16);
    s.blue = reinterpret_cast<int16_t*>(p);
    s.grn = reinterpret_cast<int16_t*>(p + channel);
    s.red = reinterpret_cast<int16_t*>(p + 2 * channel);
    s.px = reinterpret_cast<uint32_t*>(p + 3 * channel);
    return s;
}

// Pixel of column x of a 2 x 2-cell row (see CellRow).
inline uint32_t CellPixel(const Frame& f, const uint8_t* top, const uint8_t* bot, uint32_t x)
{
    const bool odd = (x & 1) != 0;
    const int32_t blue = odd ? top[x + 1] : top[x];
    const int32_t red = odd ? bot[x] : bot[x + 1];
    const int32_t green = odd ? (top[x] + bot[x + 1]) >> 1 : (top[x + 1] + bot[x]) >> 1;
    return MixOne(f, blue, green, red);
}

// Writes the pixel word px as column x of output row out.
inline void PutPixel(const Frame& f, uint8_t* out, uint32_t x, uint32_t px)
{
    uint8_t* d = out + static_cast<size_t>(f.w - 1 - x) * f.bpp;
    d[0] = static_cast<uint8_t>(px);
    d[1] = static_cast<uint8_t>(px >> 8);
    d[2] = static_cast<uint8_t>(px >> 16);
}

// Pixel words of one 2 x 2-cell row: blue from the top row at even columns
// (the next cell's at odd ones), red from the bottom row, green between.
void CellRow(const Frame& f, const uint8_t* top, const uint8_t* bot, const Slot& s)
{
    const uint32_t w = f.w;
    uint32_t x = 0;
    if (f.mixVector) {
        const MixWeights m = WeightsOf(f);
        const __m128i even = _mm_set1_epi16(0x00FF);
        const __m128i zero = _mm_setzero_si128();
        const __m128i low = _mm_set1_epi8(1);
        auto pick = [&](__m128i atEven, __m128i atOdd) {
            return _mm_or_si128(_mm_and_si128(even, atEven), _mm_andnot_si128(even, atOdd));
        };
        // Reads top[x + 16] and bot[x + 16], at most index w of the flat run.
        for (; x + 16 <= w; x += 16) {
            const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + x));
            const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + x + 1));
            const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bot + x));
            const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bot + x + 1));
            const __m128i blue = pick(t0, t1);
            const __m128i red = pick(b1, b0);
            const __m128i ga = pick(t1, t0), gb = pick(b0, b1);
            // Truncating mean: the rounding mean less the carried low bit.
            const __m128i green = _mm_sub_epi8(_mm_avg_epu8(ga, gb), _mm_and_si128(_mm_xor_si128(ga, gb), low));
            Mix8(m, _mm_unpacklo_epi8(blue, zero), _mm_unpacklo_epi8(green, zero), _mm_unpacklo_epi8(red, zero),
                s.px + x);
            Mix8(m, _mm_unpackhi_epi8(blue, zero), _mm_unpackhi_epi8(green, zero), _mm_unpackhi_epi8(red, zero),
                s.px + x + 8);
        }
    }
    for (; x < w; ++x)
        s.px[x] = CellPixel(f, top, bot, x);
}

// The output row of a 2 x 2-cell row from the tone rows in the widest steps
// the frame's path has; returns the columns done.
template <size_t Bpp> uint32_t CellRowPairsOn(const Frame& f, const uint8_t* top, const uint8_t* bot, uint8_t* out)
{
    ptrdiff_t x = 0;
    if (f.path >= BayerPath::Avx512)
        x = rows512::CellRowPairs<Bpp>(f.pairs, top, bot, out, f.w, x);
    if (f.path >= BayerPath::Avx2)
        x = rows256::CellRowPairs<Bpp>(f.pairs, top, bot, out, f.w, x);
    return static_cast<uint32_t>(rows128::CellRowPairs<Bpp>(f.pairs, top, bot, out, f.w, x));
}

// Output rows [m0, m1) of the 2 x 2-cell pass. Row y is built from tone rows
// y and y + 1; the row whose blue sits at even columns is the "top" row. The
// tone data is formed a row ahead of its use, so it is still in cache.
void CellBand(const Frame& f, const Slot& s, uint32_t m0, uint32_t m1)
{
    const uint32_t w = f.w;
    const uint32_t colourEnd = f.h >= 2 ? std::min(m1, f.h - 2) : m0;
    if (m0 < colourEnd) {
        const bool pairs = f.mixVector && f.path >= BayerPath::Sse41;
        const int64_t lo = f.offset + static_cast<int64_t>(m0) * w;
        int64_t filled = lo;
        auto fillTo = [&](int64_t hi) {
            FillTone(f, filled, hi, s.tone + (filled - lo));
            filled = hi;
        };
        for (uint32_t y = m0; y < colourEnd; ++y) {
            fillTo(f.offset + static_cast<int64_t>(y + 2) * w + 2);
            const uint8_t* a = s.tone + static_cast<size_t>(y - m0) * w;
            const uint8_t* b = a + w;
            const uint8_t* top = (y & 1) ? b : a;
            const uint8_t* bot = (y & 1) ? a : b;
            uint8_t* out = RowOut(f, y);
            if (!pairs) {
                CellRow(f, top, bot, s);
                StoreRow(f, s.px, out);
                continue;
            }
            uint32_t x = f.bpp == 3 ? CellRowPairsOn<3>(f, top, bot, out) : CellRowPairsOn<4>(f, top, bot, out);
            for (; x < w; ++x)
                PutPixel(f, out, x, CellPixel(f, top, bot, x));
        }
    }
    for (uint32_t m = std::max(m0, colourEnd); m < m1; ++m)
        BlackRow(f, m);
}

inline int32_t Abs(int32_t v) { return v < 0 ? -v : v; }

// Green of mosaic row y (2..h-3) from the tone row c (flat neighbours).
void GreenRow(const Frame& f, const uint8_t* c, uint32_t y, uint8_t* green)
{
    const ptrdiff_t w = f.w;
    const uint8_t* u1 = c - w;
    const uint8_t* u2 = c - 2 * w;
    const uint8_t* d1 = c + w;
    const uint8_t* d2 = c + 2 * w;
    ptrdiff_t x = 0;
    if (f.path >= BayerPath::Sse41) {
        const bool even = (y & 1) == 0;
        if (f.path >= BayerPath::Avx512)
            x = even ? rows512::GreenRowSplit<0>(c, w, green, x) : rows512::GreenRowSplit<1>(c, w, green, x);
        if (f.path >= BayerPath::Avx2)
            x = even ? rows256::GreenRowSplit<0>(c, w, green, x) : rows256::GreenRowSplit<1>(c, w, green, x);
        x = even ? rows128::GreenRowSplit<0>(c, w, green, x) : rows128::GreenRowSplit<1>(c, w, green, x);
    }
    for (; x < w; ++x) {
        if (((y + x) & 1) != 0) {
            green[x] = c[x];
            continue;
        }
        const int32_t p2 = 2 * c[x];
        const int32_t lh = p2 - c[x - 2] - c[x + 2];
        const int32_t lv = p2 - u2[x] - d2[x];
        const int32_t eh = Abs(c[x - 1] - c[x + 1]) + Abs(lh);
        const int32_t ev = Abs(u1[x] - d1[x]) + Abs(lv);
        int32_t g;
        if (eh < ev)
            g = ((c[x - 1] + c[x + 1]) >> 1) + (lh >> 2);
        else if (ev < eh)
            g = ((u1[x] + d1[x]) >> 1) + (lv >> 2);
        else
            g = ((c[x - 1] + c[x + 1] + u1[x] + d1[x]) >> 2) + ((lh + lv) >> 3);
        green[x] = Clamp255(g);
    }
}

// Blue and red of mosaic row y from the tone row c and the green rows gm, g0,
// gp (above, same, below; each readable at -1 and w, where it is zero).
// Where mixing is exact in 16-bit lanes, the pixels of columns [0, returned)
// go straight to the output row out; the channel rows hold the rest.
uint32_t ColourRow(const Frame& f, const uint8_t* c, uint32_t y, const uint8_t* gm, const uint8_t* g0,
    const uint8_t* gp, const Slot& s, uint8_t* out)
{
    const ptrdiff_t w = f.w;
    const uint8_t* u1 = c - w;
    const uint8_t* d1 = c + w;
    const bool evenRow = (y & 1) == 0;
    ptrdiff_t x = 0;
    uint32_t mixed = 0;
    if (f.path >= BayerPath::Sse41) {
        const PairWeights* mix = f.mixVector ? &f.pairs : nullptr;
        if (f.path >= BayerPath::Avx512)
            x = rows512::ColourRowRun(c, w, gm, g0, gp, s.blue, s.grn, s.red, mix, out, f.bpp, evenRow, x);
        if (f.path >= BayerPath::Avx2)
            x = rows256::ColourRowRun(c, w, gm, g0, gp, s.blue, s.grn, s.red, mix, out, f.bpp, evenRow, x);
        x = rows128::ColourRowRun(c, w, gm, g0, gp, s.blue, s.grn, s.red, mix, out, f.bpp, evenRow, x);
        mixed = f.mixVector ? static_cast<uint32_t>(x) : 0;
    }
    for (; x < w; ++x) {
        const int32_t g2 = 2 * g0[x];
        int32_t blue, red;
        if (((y + x) & 1) != 0) {
            const int32_t hori = ((c[x - 1] + c[x + 1]) >> 1) + ((g2 - g0[x - 1] - g0[x + 1]) >> 2);
            const int32_t vert = ((u1[x] + d1[x]) >> 1) + ((g2 - gm[x] - gp[x]) >> 2);
            blue = evenRow ? hori : vert;
            red = evenRow ? vert : hori;
        } else {
            const int32_t d1v = u1[x - 1], d2v = d1[x + 1], a1 = u1[x + 1], a2 = d1[x - 1];
            const int32_t i = g2 - gp[x + 1] - gm[x - 1];
            const int32_t e = g2 - gm[x + 1] - gp[x - 1];
            const int32_t gd = Abs(d1v - d2v) + Abs(e);
            const int32_t ga = Abs(a1 - a2) + Abs(i);
            int32_t diag;
            if (gd < ga)
                diag = ((d1v + d2v) >> 1) + (i >> 1);
            else if (ga < gd)
                diag = ((a1 + a2) >> 1) + (e >> 1);
            else
                diag = ((d1v + d2v + a1 + a2) >> 2) + ((e + i) >> 2);
            blue = evenRow ? c[x] : diag;
            red = evenRow ? diag : c[x];
        }
        s.blue[x] = Clamp255(blue);
        s.red[x] = Clamp255(red);
        s.grn[x] = g0[x];
    }
    return mixed;
}

// Output rows [m0, m1) of the interpolated pass; output row m shows mosaic
// row m + 2. Green comes from stage A's own plane, zero outside it. Tone rows
// and green rows are formed just ahead of their use in windows that slide
// down the band; rows no longer read are dropped from a window's front.
void InterpolatedBand(const Frame& f, const Slot& s, uint32_t m0, uint32_t m1)
{
    const uint32_t w = f.w;
    const uint32_t h = f.h;
    // Output rows with content: 0 (green only) and 1..h-4; none below 5 rows.
    const uint32_t contentEnd = h >= 5 ? std::min(m1, h - 3) : m0;
    if (m0 < contentEnd) {
        const int64_t ya = m0 + 2; // mosaic rows [ya, yb)
        const int64_t yb = contentEnd + 2;

        // Tone rows from toneBase on, held from two bytes before that row's
        // start up to the flat position filled.
        int64_t toneBase = ya - 3;
        auto toneFrom = [&] { return f.offset + toneBase * static_cast<int64_t>(w) - 2; };
        int64_t filled = toneFrom();
        auto toneRow = [&](int64_t y) { return s.tone + 2 + (y - toneBase) * static_cast<int64_t>(w); };
        // Tone rows through `last` and two bytes beyond, keeping rows from `keep` on.
        auto toneThrough = [&](int64_t last, int64_t keep) {
            if (last - toneBase + 1 > static_cast<int64_t>(kToneWindowRows)) {
                const int64_t drop = (keep - toneBase) * static_cast<int64_t>(w);
                std::memmove(s.tone, s.tone + drop, static_cast<size_t>(filled - toneFrom() - drop));
                toneBase = keep;
            }
            const int64_t hi = f.offset + (last + 1) * static_cast<int64_t>(w) + 2;
            FillTone(f, filled, hi, s.tone + (filled - toneFrom()));
            filled = hi;
        };

        // Green rows from greenBase on, stride w + 2 with a zero at each end.
        const size_t stride = static_cast<size_t>(w) + 2;
        int64_t greenBase = ya - 1;
        auto greenRow = [&](int64_t y) { return s.green + 1 + static_cast<size_t>(y - greenBase) * stride; };

        for (int64_t y = ya - 1; y < yb + 1; ++y) {
            // Green row y reads tone rows y - 2..y + 2; colour row y - 1 reads
            // tone rows y - 2..y and green rows y - 2..y.
            toneThrough(y + 2, y - 2);
            if (y - greenBase + 1 > static_cast<int64_t>(kGreenWindowRows)) {
                std::memmove(s.green, s.green + static_cast<size_t>(y - 2 - greenBase) * stride, 2 * stride);
                greenBase = y - 2;
            }
            uint8_t* g = greenRow(y);
            g[-1] = 0;
            g[w] = 0;
            if (y >= 2 && y <= static_cast<int64_t>(h) - 3)
                GreenRow(f, toneRow(y), static_cast<uint32_t>(y), g);
            else
                std::memset(g, 0, w);

            const int64_t row = y - 1; // the colour row now complete
            if (row < ya)
                continue;
            const uint32_t m = static_cast<uint32_t>(row - 2);
            uint8_t* out = RowOut(f, m);
            if (m == 0) {
                // Stage A's green without the second stage: blue and red stay black.
                const uint8_t* gr = greenRow(row);
                uint8_t* last = out + (static_cast<size_t>(w) - 1) * f.bpp;
                for (uint32_t x = 0; x < w; ++x) {
                    uint8_t* p = last - x * f.bpp;
                    p[0] = 0;
                    p[1] = gr[x];
                    p[2] = 0;
                }
                continue;
            }
            const uint32_t mixed = ColourRow(f, toneRow(row), static_cast<uint32_t>(row), greenRow(row - 1),
                greenRow(row), greenRow(row + 1), s, out);
            if (mixed == 0) {
                MixRow(f, s.blue, s.grn, s.red, s.px);
                StoreRow(f, s.px, out);
                continue;
            }
            for (uint32_t x = mixed; x < w; ++x)
                PutPixel(f, out, x, MixOne(f, s.blue[x], s.grn[x], s.red[x]));
        }
    }
    for (uint32_t m = std::max(m0, contentEnd); m < m1; ++m)
        BlackRow(f, m);
}

enum class Pass { Cells, Interpolated };

NTSTATUS Convert(PVOID deviceContext, PVOID frameBuffer, ULONG frameLength, PVOID rawFrameBuffer, ULONG rawFrameLength,
    ULONG* bytesReturned, Pass pass, bool gamma, size_t fixedBpp, BayerPath path)
{
    const auto drop = [bytesReturned] { return converter::Drop(bytesReturned); };
    converter::Frame in;
    if (!converter::Begin(in, deviceContext, frameBuffer, frameLength, rawFrameBuffer, rawFrameLength, fixedBpp))
        return drop();
    CameraContext* const context = in.context;

    Frame f;
    f.path = path;
    f.w = in.w;
    f.h = in.h;
    f.bpp = in.bpp;
    f.offset = context->BayerOffset;
    f.raw = in.raw;
    f.out = in.out;
    f.topDown = in.topDown;
    // WorkBuffer: the tone pairs table, then a scratch slot per worker.
    uint8_t* const work = in.work;
    f.work = work != nullptr ? Align(work) + kTonePairsBytes : nullptr;
    if (!converter::PictureFits(in, 3, 4, true) || rawFrameLength < in.Area())
        return drop();
    const bool interpolated = pass == Pass::Interpolated;
    const unsigned poolSize = zelcam::ConverterPoolSize();
    const uint32_t interpolatedBands = kInterpolatedBandsPerWorker * poolSize;
    f.bandRows = interpolated ? std::max<uint32_t>(kMinBandRows, (f.h + interpolatedBands - 1) / interpolatedBands)
                              : std::clamp<uint32_t>(f.h / (3 * poolSize), kMinBandRows, kMaxBandRows);
    const SlotRows rows = RowsOf(f.bandRows, interpolated);
    f.slotBytes = SlotBytes(f.w, rows);
    const size_t slots = (kWorkBufferBytes - kTonePairsBytes - kSlotAlign) / f.slotBytes;
    if (slots == 0)
        return drop();

    const converter::SharpenWeights kernel = converter::SharpenWeightsOf(context);
    f.sharpen = kernel.sharpen;
    f.n = static_cast<int32_t>(kernel.n);
    f.c4 = static_cast<int32_t>(kernel.c4);
    f.c2 = static_cast<int32_t>(kernel.c2);
    f.c3 = static_cast<int32_t>(kernel.c3);
    f.sharpenVector
        = FitsInt16(f.c4) && FitsInt16(f.c3) && FitsInt16(f.c2) && FitsInt16(f.n) && FitsInt16(-int64_t { f.n });
    {
        const uint32_t bits = static_cast<uint32_t>(f.n | f.c4 | f.c3 | f.c2);
        const int e = bits == 0 ? 8 : std::min(8, __builtin_ctz(bits));
        bool fits = true;
        for (const int32_t c : { f.c4, f.c3, f.c2 })
            fits = fits && std::abs(int64_t { c >> e }) * 255 + std::abs(int64_t { f.n >> e }) * 1020 <= 32767;
        f.sharpenNarrow = f.sharpenVector && fits;
        f.sharpenShift = e;
    }

    converter::ToneTable(f.tone, gamma ? GammaTable(context->Gamma) : nullptr, context->Brightness, context->Contrast);

    f.toneIdentity = !f.sharpen;
    for (int32_t v = 0; v < 256; ++v)
        f.toneIdentity = f.toneIdentity && f.tone[v] == v;
    {
        // Without a curve the table is v stretched and brightened:
        // v + (contrast * v >> 7) is (128 + contrast) * v >> 7.
        const int64_t scale = 128 + int64_t { context->Contrast };
        const int64_t bias = int64_t { context->Brightness } - context->Contrast;
        f.toneLine = scale >= 0 && scale <= 256 && bias >= -16384 && bias <= 16384;
        for (int32_t v = 0; v < 256 && f.toneLine; ++v)
            f.toneLine = f.tone[v] == Clamp255(((scale * v) >> 7) + bias);
        if (f.toneLine)
            f.line = { static_cast<int16_t>(scale), static_cast<int16_t>(bias) };
    }
    // The tone line, byte permutes (AVX-512) or shuffles over the table's
    // slices (AVX2) look the tone up where they can; the pair table elsewhere.
    if (!f.toneIdentity && f.path == BayerPath::Avx2 && !f.toneLine)
        ToneSlices(f.tone, f.toneSlices);
    if (!f.toneIdentity && !(f.toneLine && f.path >= BayerPath::Sse41) && f.path != BayerPath::Avx2) {
        uint16_t* pairs = reinterpret_cast<uint16_t*>(Align(work));
        BuildTonePairs(f.tone, pairs);
        f.tonePairs = pairs;
    }

    f.rw = context->ColorMatrix[0];
    f.gw = context->ColorMatrix[1];
    f.bw = context->ColorMatrix[2];
    f.k = context->ColorMatrix[3];
    f.mixVector = FitsInt16(f.rw + f.k) && FitsInt16(f.gw + f.k) && FitsInt16(f.bw + f.k);
    {
        // L >> 8 and (k / 256) * c both exact in 16 bits, their sum too.
        const int64_t lmax = 255 * (int64_t { std::max(f.rw, 0) } + std::max(f.gw, 0) + std::max(f.bw, 0)) + 128;
        const int64_t lmin = 255 * (int64_t { std::min(f.rw, 0) } + std::min(f.gw, 0) + std::min(f.bw, 0)) + 128;
        const int64_t kc = 255 * std::abs(int64_t { f.k / 256 });
        f.mixWhole = f.k % 256 == 0 && (lmax >> 8) + kc <= 32767 && (lmin >> 8) - kc >= -32768;
    }
    f.pairs = PairWeightsOf(f);

    const size_t bands = (f.h + f.bandRows - 1) / f.bandRows;
    const unsigned workers = static_cast<unsigned>(std::min<size_t>(slots, poolSize));
    zelcam::RunConverterBands(
        workers, bands,
        [&f, interpolated, rows](unsigned worker, size_t band) {
            const uint32_t m0 = static_cast<uint32_t>(band * f.bandRows);
            const uint32_t m1 = std::min(f.h, m0 + f.bandRows);
            const Slot slot = SlotOf(f, worker, rows);
            if (interpolated)
                InterpolatedBand(f, slot, m0, m1);
            else
                CellBand(f, slot, m0, m1);
        },
        &context->ConverterBandCost);
    return converter::Deliver(bytesReturned, frameLength);
}

// A member of the family held to one path.
template <Pass P, bool Gamma, size_t Bpp, BayerPath Path>
NTSTATUS ConvertOn(PDEVICE_OBJECT, PVOID deviceContext, PVOID, PVOID frameBuffer, ULONG frameLength,
    PVOID rawFrameBuffer, ULONG rawFrameLength, ULONG, ULONG* bytesReturned, ULONG, ULONG)
{
    return Convert(
        deviceContext, frameBuffer, frameLength, rawFrameBuffer, rawFrameLength, bytesReturned, P, Gamma, Bpp, Path);
}

} // namespace

BayerPath WidestBayerPath()
{
    static const BayerPath widest = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi"))
            return BayerPath::Avx512;
        if (__builtin_cpu_supports("avx2"))
            return BayerPath::Avx2;
        if (__builtin_cpu_supports("sse4.1"))
            return BayerPath::Sse41;
        return BayerPath::Plain;
    }();
    return widest;
}

#define ZELCAM_BAYER_CONVERTER(name, pass, gamma, bpp)                                                                 \
    NTSTATUS name(PDEVICE_OBJECT, PVOID deviceContext, PVOID, PVOID frameBuffer, ULONG frameLength,                    \
        PVOID rawFrameBuffer, ULONG rawFrameLength, ULONG, ULONG* bytesReturned, ULONG, ULONG)                         \
    {                                                                                                                  \
        return Convert(deviceContext, frameBuffer, frameLength, rawFrameBuffer, rawFrameLength, bytesReturned, pass,   \
            gamma, bpp, WidestBayerPath());                                                                            \
    }                                                                                                                  \
    template <BayerPath Path> constexpr FrameConverter name##On = ConvertOn<pass, gamma, bpp, Path>;

ZELCAM_BAYER_CONVERTER(ConvertColor24, Pass::Cells, false, 3)
ZELCAM_BAYER_CONVERTER(ConvertColor24Gamma, Pass::Cells, true, 3)
ZELCAM_BAYER_CONVERTER(ConvertColor32, Pass::Cells, false, 4)
ZELCAM_BAYER_CONVERTER(ConvertColor32Gamma, Pass::Cells, true, 4)
ZELCAM_BAYER_CONVERTER(ConvertColor24Interpolated, Pass::Interpolated, false, 3)
ZELCAM_BAYER_CONVERTER(ConvertColor32Interpolated, Pass::Interpolated, false, 4)
ZELCAM_BAYER_CONVERTER(ConvertColorInterpolatedGamma, Pass::Interpolated, true, 0)

#undef ZELCAM_BAYER_CONVERTER

FrameConverter BayerConverterOn(FrameConverter converter, BayerPath path)
{
    // clang-format off
#define ZELCAM_PATHS(name) { name, { name##On<BayerPath::Plain>, name##On<BayerPath::Sse41>, name##On<BayerPath::Avx2>, name##On<BayerPath::Avx512> } }
    static constexpr struct {
        FrameConverter converter;
        FrameConverter on[4];
    } kFamily[] = {
        ZELCAM_PATHS(ConvertColor24),
        ZELCAM_PATHS(ConvertColor24Gamma),
        ZELCAM_PATHS(ConvertColor32),
        ZELCAM_PATHS(ConvertColor32Gamma),
        ZELCAM_PATHS(ConvertColor24Interpolated),
        ZELCAM_PATHS(ConvertColor32Interpolated),
        ZELCAM_PATHS(ConvertColorInterpolatedGamma),
    };
#undef ZELCAM_PATHS
    // clang-format on
    const BayerPath held = std::min(path, WidestBayerPath());
    for (const auto& member : kFamily)
        if (member.converter == converter)
            return member.on[static_cast<size_t>(held)];
    return converter;
}
