// Grey, decimating, null, pass-through, decoder and analog-board converters.
// Each is compared byte for byte with a plain reference written below, pixel
// by pixel, with none of the converters' own code. Every buffer is framed by
// guard bytes that must come back untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "driver/convert/bayer.h"
#include "driver/convert/decoder.h"
#include "driver/convert/gamma.h"
#include "driver/convert/grey.h"
#include "driver/convert/passthrough.h"
#include "driver/convert/pool.h"
#include "driver/convert/select.h"
#include "driver/convert/tests/rows_reversed.h"

namespace {

// Runs the converters on guarded buffers and checks status, reported length and output bytes. A
// test fills a Params, MakeContext turns it into a device context, Convert makes the call and
// looks at the guards, and a Ref function works out the expected bytes from the same Params and
// raw data. The tests share the work and field buffers and the size of the converter pool. So
// MakeContext clears the state a two-field converter keeps between calls, and a test that changes
// the pool size puts it back to 0. Random input comes from fixed seeds, so a failing round can be
// run again.
constexpr uint32_t kUyvy = 0x59565955;
constexpr uint32_t kMjpg = 0x47504A4D;
constexpr size_t kGuard = 64;
// Differs from kStale and from black, so a dump of a failed buffer shows which region a byte
// belongs to. A converter that happened to write this same value into a guard would go unnoticed.
constexpr uint8_t kGuardByte = 0xEE;
constexpr uint8_t kStale = 0xCD; // what a frame buffer held before the call

// A buffer with guard bytes before and after it.
class Guarded {
public:
    // The whole vector starts as guard bytes, then the middle is overwritten with fill. A size of
    // 0 is allowed: data() is then still a real pointer, to the first byte of the rear guard,
    // which lets a test pass an empty buffer that is not null.
    explicit Guarded(size_t size, uint8_t fill = kStale)
        : bytes_(size + 2 * kGuard, kGuardByte)
        , size_(size)
    {
        std::fill(data(), data() + size, fill);
    }
    uint8_t* data() { return bytes_.data() + kGuard; }
    const uint8_t* data() const { return bytes_.data() + kGuard; }
    size_t size() const { return size_; }
    ULONG length() const { return static_cast<ULONG>(size_); }
    // Returns a copy, so a test can compare it with a reference vector and keep it across a later
    // conversion into the same buffer.
    std::vector<uint8_t> contents() const { return { data(), data() + size_ }; }
    // Checks both guards in one loop. For a size of 10 the front guard is bytes 0 to 63 and the
    // rear one bytes 74 to 137. It notices writes up to 64 bytes outside the buffer; reads
    // outside, or writes farther away, leave no trace here.
    bool intact() const
    {
        for (size_t i = 0; i < kGuard; ++i)
            if (bytes_[i] != kGuardByte || bytes_[kGuard + size_ + i] != kGuardByte)
                return false;
        return true;
    }

private:
    std::vector<uint8_t> bytes_;
    size_t size_;
};

// The driver's WorkBuffer, shared by the tests, with its own guards.
Guarded& Work()
{
    // Built at the first call and kept until the process ends, so contexts may hold plain pointers
    // into it. What one conversion leaves here is still here for the next.
    static Guarded work(kWorkBufferBytes, 0);
    return work;
}

// The driver's FieldBuffer, likewise.
Guarded& Fields()
{
    static Guarded fields(kFieldBufferBytes, 0);
    return fields;
}

// The defaults describe a picture that passes through unchanged: no sharpening, curve 0, no
// brightness or contrast, decoder locked. The matrix is neutral because (256 * v + 128) >> 8 gives
// v again. A test therefore sets just the values it is about.
struct Params {
    uint32_t w = 8;
    uint32_t h = 8;
    uint16_t bpp = 3;
    int32_t sharpness = 0;
    int32_t kernel[5] = { 0, 0, 0, 0, 0 }; // neighbour, c4, c2, c3, divisor
    int32_t brightness = 0;
    int32_t contrast = 0;
    int32_t gamma = 0;
    int16_t matrix[4] = { 0, 0, 0, 256 }; // Rw, Gw, Bw, k: identity
    int32_t colour = 1;
    int32_t zoom = 0;
    int32_t zoomOffset = 0;
    uint32_t compression = 0;
    int32_t locked = 1;
    int32_t inputMode = 0;
    int32_t exposure = 0;
};

// Copies the values out of Params, so changing p afterwards does not reach the context; tests that
// vary a setting between calls write to the context itself. TopDownRows, HoldOffCount, ScanInput
// and FrameDelivered have no entry in Params and are set by the tests that need them. Contexts
// share one work buffer, so making a second one also wipes the field state the first relied on.
std::unique_ptr<CameraContext> MakeContext(const Params& p)
{
    auto c = std::make_unique<CameraContext>();
    c->FrameWidth = p.w;
    c->FrameHeight = p.h;
    c->BytesPerPixel = p.bpp;
    // Derived, so that the two descriptions of the pixel size agree: 3 bytes give 24 bits. The
    // bounds test passes 0 to 5 bytes and so reaches depths such as 0 and 40.
    c->BitCount = static_cast<uint16_t>(p.bpp * 8);
    c->Sharpness = p.sharpness;
    for (int i = 0; i < 5; ++i)
        c->SharpenKernel[i] = p.kernel[i];
    c->Brightness = p.brightness;
    c->Contrast = p.contrast;
    c->Gamma = p.gamma;
    for (int i = 0; i < 4; ++i)
        c->ColorMatrix[i] = p.matrix[i];
    c->ColorEnable = p.colour;
    c->Zoom = p.zoom;
    c->ZoomOffset = p.zoomOffset;
    c->Compression = p.compression;
    c->DecoderLocked = p.locked;
    c->InputMode = p.inputMode;
    c->Exposure = p.exposure;
    c->WorkBuffer = Work().data();
    c->FieldBuffer = Fields().data();
    // A new device has no field kept from an earlier test.
    std::fill(Work().data() + kWorkBufferBytes - 64, Work().data() + kWorkBufferBytes, 0);
    return c;
}

struct Result {
    NTSTATUS status;
    ULONG bytes;
};

// rawLength is separate from the buffer's own size so that a test can announce fewer bytes than
// the buffer holds. The guard checks are EXPECTs because the ASSERT macros return without a value
// and cannot be used in a function that returns a Result. They cover the guards of the raw buffer,
// not a change to the raw bytes themselves.
Result Convert(FrameConverter convert, CameraContext* context, Guarded& frame, Guarded& raw, ULONG rawLength)
{
    // Starts at a value no test expects, so a converter that returns without setting the count
    // fails the comparison with 0 or with the frame length.
    ULONG bytes = 0xFFFFFFFF;
    const NTSTATUS status = convert(
        nullptr, context, nullptr, frame.data(), frame.length(), raw.data(), rawLength, 0, &bytes, rawLength, 0);
    EXPECT_TRUE(frame.intact());
    EXPECT_TRUE(raw.intact());
    EXPECT_TRUE(Work().intact());
    EXPECT_TRUE(Fields().intact());
    return { status, bytes };
}

Result Convert(FrameConverter convert, CameraContext* context, Guarded& frame, Guarded& raw)
{
    return Convert(convert, context, frame, raw, raw.length());
}

// Takes one generator word for each four bytes and cuts the last one to fit: 10 bytes are written
// as 4, 4 and 2. The number of draws depends on the size, so changing one buffer's size alters all
// the random data drawn after it from the same generator.
Guarded RandomRaw(size_t size, std::mt19937& rng)
{
    Guarded raw(size);
    for (size_t i = 0; i < size; i += 4) {
        const uint32_t word = static_cast<uint32_t>(rng());
        std::memcpy(raw.data() + i, &word, std::min<size_t>(4, size - i));
    }
    return raw;
}

// ---------------------------------------------------------------------------
// Plain arithmetic of the reference

int64_t FloorShift(int64_t v, int bits)
{
    // Gives what an arithmetic right shift gives, rounding towards minus infinity, in plain
    // division. Plain division alone would round negative values towards zero: for v = -5 and one
    // bit, (5 + 1) / 2 = 3 gives -3, where -5 / 2 would give -2.
    const int64_t d = int64_t { 1 } << bits;
    return v >= 0 ? v / d : -((-v + d - 1) / d);
}

uint8_t Limit(int64_t v) { return static_cast<uint8_t>(std::min<int64_t>(255, std::max<int64_t>(0, v))); }

// Curve g: 255 (x / 255)^e rounded half up.
uint8_t RefCurve(int32_t gamma, int x)
{
    // Exponent 1.0 makes curve 0 the identity, so a converter with the curve and Gamma 0 must give
    // the same tones as one without. Curve 3 lifts the dark tones most: 64 becomes 137.
    const double e[] = { 1.0, 0.7, 0.57, 0.45 };
    // Values outside 0 to 3 take the nearest curve, so 127 behaves as 3.
    const int g = std::min(std::max(gamma, 0), 3);
    return static_cast<uint8_t>(std::floor(255.0 * std::pow(x / 255.0, e[g]) + 0.5));
}

// Both conditions are needed. With sharpness set but a kernel of zeros, the weighted sum would be
// 0 for each pixel and the picture black, so the plain value is used instead.
bool Sharpens(const Params& p)
{
    return p.sharpness != 0 && std::any_of(std::begin(p.kernel), std::end(p.kernel), [](int32_t v) { return v; });
}

// Writes three bytes whatever the pixel size. In 32-bit output the fourth byte of the reference
// keeps kStale, so the comparison also demands that the converters leave that byte alone.
void PutPixel(std::vector<uint8_t>& out, size_t at, uint8_t b, uint8_t g, uint8_t r)
{
    out[at] = b;
    out[at + 1] = g;
    out[at + 2] = r;
}

// ---------------------------------------------------------------------------
// Grey

std::vector<uint8_t> RefGrey(const Params& p, const uint8_t* raw, size_t frameSize, bool curve)
{
    std::vector<uint8_t> out(frameSize, kStale);
    const int64_t w = p.w, h = p.h;
    const auto P = [&](int64_t x, int64_t y) -> int64_t { return raw[y * w + x]; };
    for (int64_t y = 0; y < h; ++y) {
        for (int64_t pos = 0; pos < w; ++pos) {
            const size_t at = static_cast<size_t>((y * w + pos) * p.bpp);
            // The picture keeps a black border of three rows at top and bottom and two columns at
            // each side. At 8 x 8, rows 3 and 4 and columns 2 to 5 remain; at a width of 4 no
            // column meets the condition and the frame is all black. The border also guarantees
            // that the four neighbours read below exist.
            const bool inside = y >= 3 && y <= h - 4 && pos >= 2 && pos <= w - 3;
            if (!inside) {
                PutPixel(out, at, 0, 0, 0);
                continue;
            }
            // Rows keep their order but each one is mirrored: at width 8, output column 2 shows
            // raw column 5.
            const int64_t x = w - 1 - pos;
            int64_t v = P(x, y);
            if (Sharpens(p)) {
                // The sum is formed in 64 bits, as the cases include weights of 1 << 23. For
                // ordinary weights a flat area keeps its tone: with 512 and 64, a flat 100 gives
                // 51200 - 25600 = 25600, and 25600 / 256 = 100.
                const int64_t t = int64_t { p.kernel[1] } * P(x, y)
                    - int64_t { p.kernel[0] } * (P(x - 1, y) + P(x + 1, y) + P(x, y - 1) + P(x, y + 1));
                v = t < 0 ? 0 : t > 65535 ? 255 : t / 256;
            }
            // The curve comes before contrast and brightness here, and v is already within 0 to
            // 255, as the curve needs. The decimated reference applies its curve last, so the two
            // formulas cannot be exchanged.
            if (curve)
                v = RefCurve(p.gamma, static_cast<int>(v));
            // Brightness is added outside the contrast product. With v = 100, contrast 60 and
            // brightness -40 the product 6000 shifts down to 46, and 100 + 46 - 40 - 60 = 46.
            const uint8_t tone = Limit(v + FloorShift(int64_t { p.contrast } * v, 7) + p.brightness - p.contrast);
            PutPixel(out, at, tone, tone, tone);
        }
    }
    return out;
}

struct GreyCase {
    uint32_t w, h;
    uint16_t bpp;
    int32_t sharpness;
    int32_t kernel[5];
    int32_t brightness, contrast, gamma;
};

TEST(GreyConverterTest, MatchesTheReference)
{
    // Each row gives width, height, bytes per pixel, sharpness, the five kernel entries,
    // brightness, contrast and gamma. ConvertMono and ConvertMono32 both run on each row, so both
    // are tried with 3 and with 4 bytes per pixel.
    const GreyCase cases[] = {
        { 8, 8, 3, 0, { 0, 0, 0, 0, 0 }, 0, 0, 0 }, { 8, 8, 4, 72, { 64, 512, 384, 448, 64 }, 0, 0, 1 },
        { 13, 9, 3, 128, { 512, 2304, 1280, 1792, 8 }, -40, 60, 3 },
        { 16, 11, 4, 1, { 30, 377, 316, 347, 135 }, 200, -100, 2 },
        { 9, 7, 3, 50, { 0, 0, 0, 0, 0 }, 10, 128, 1 },         // never derived: no sharpening
        { 10, 10, 3, 0, { 64, 512, 384, 448, 64 }, 0, 0, 127 }, // curve 3 for any Gamma above it
        { 5, 7, 3, 72, { 64, 512, 384, 448, 64 }, 0, 0, 0 },
        { 4, 6, 4, 0, { 0, 0, 0, 0, 0 }, 5, 5, 0 },                // too small for an interior
        { 12, 9, 3, 9, { 1 << 21, 1 << 23, 0, 0, 0 }, 0, 0, 0 },   // weights beyond 32-bit sums
        { 200, 150, 4, 72, { 64, 512, 384, 448, 64 }, -3, 17, 2 }, // several row bands
    };
    std::mt19937 rng(7);
    for (const GreyCase& c : cases) {
        for (bool curve : { true, false }) {
            // One pass shares the bands among as many workers as the hardware offers, the other
            // runs on the calling thread alone. The setting belongs to the whole process, which is
            // why the test sets it back to 0 at the end.
            SetConverterThreads(curve ? 0 : 1);
            Params p;
            p.w = c.w;
            p.h = c.h;
            p.bpp = c.bpp;
            p.sharpness = c.sharpness;
            std::copy(std::begin(c.kernel), std::end(c.kernel), p.kernel);
            p.brightness = c.brightness;
            p.contrast = c.contrast;
            p.gamma = c.gamma;
            auto context = MakeContext(p);
            Guarded raw = RandomRaw(size_t { c.w } * c.h, rng);
            Guarded frame(size_t { c.w } * c.h * c.bpp + 5); // a few spare bytes stay as they were
            const Result r = Convert(curve ? ConvertMono : ConvertMono32, context.get(), frame, raw);
            SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " curve " + std::to_string(curve));
            EXPECT_EQ(r.status, STATUS_SUCCESS);
            // The reported length is that of the whole buffer, the five spare bytes included,
            // although these are not written.
            EXPECT_EQ(r.bytes, frame.length());
            EXPECT_EQ(frame.contents(), RefGrey(p, raw.data(), frame.size(), curve));
        }
    }
    SetConverterThreads(0);
}

TEST(GreyConverterTest, BordersOfAWideFrameAreBlack)
{
    Params p;
    p.w = 640;
    p.h = 12;
    auto context = MakeContext(p);
    Guarded raw(640 * 12, 200);
    Guarded frame(640 * 12 * 3);
    ASSERT_EQ(Convert(ConvertMono, context.get(), frame, raw).status, STATUS_SUCCESS);
    const auto pixel = [&](uint32_t y, uint32_t x) { return frame.data()[(y * 640 + x) * 3]; };
    for (uint32_t y = 0; y < 12; ++y) {
        // With 12 rows the picture spans rows 3 to 8, since 12 - 4 = 8. Raw 200 passes unchanged
        // because the default Params apply no curve, contrast or brightness, so a wrong border
        // shows up as 200 where 0 belongs or the reverse.
        const bool picture = y >= 3 && y <= 8;
        for (uint32_t x : { 0u, 1u, 638u, 639u })
            EXPECT_EQ(pixel(y, x), 0) << y << "," << x;
        EXPECT_EQ(pixel(y, 2), picture ? 200 : 0) << y;
        EXPECT_EQ(pixel(y, 637), picture ? 200 : 0) << y;
    }
}

TEST(GreyConverterTest, DropsWithoutWriting)
{
    struct Case {
        FrameConverter convert;
        uint16_t bpp;
        size_t rawSize;
        size_t frameShort; // bytes missing from the frame buffer
    };
    // At 8 x 8 a raw frame is 64 bytes. The cases are an empty raw frame, a frame buffer one byte
    // short for each pixel size, and a raw frame one byte short. A drop means STATUS_CANCELLED, a
    // count of 0 and a frame buffer left as it was.
    const Case cases[] = {
        { ConvertMono, 3, 0, 0 }, { ConvertMono, 3, 64, 1 }, { ConvertMono32, 4, 64, 1 },
        { ConvertMono, 4, 63, 0 }, // a partial raw frame
    };
    for (const Case& c : cases) {
        Params p;
        p.bpp = c.bpp;
        auto context = MakeContext(p);
        Guarded raw(c.rawSize, 9);
        Guarded frame(64 * c.bpp - c.frameShort);
        const Result r = Convert(c.convert, context.get(), frame, raw);
        EXPECT_EQ(r.status, STATUS_CANCELLED);
        EXPECT_EQ(r.bytes, 0u);
        EXPECT_EQ(frame.contents(), std::vector<uint8_t>(frame.size(), kStale));
    }
}

// ---------------------------------------------------------------------------
// Decimated

uint32_t Shift(uint32_t w) { return w == 256 || w == 320 ? 2 : w == 512 || w == 640 ? 1 : 0; }

std::vector<uint8_t> RefDecimated(const Params& p, const uint8_t* raw, size_t frameSize, bool curve)
{
    std::vector<uint8_t> out(frameSize, kStale);
    // L is the length of a raw line in bytes, so the raw frame holds L * h bytes.
    const int64_t w = p.w, h = p.h, s = Shift(p.w), L = w << s;
    const auto tone = [&](int64_t i) -> int64_t {
        if (i < 0 || i >= L * h)
            return 0;
        const int64_t x = i % L, y = i / L, P = raw[i];
        int64_t u = p.brightness + P;
        if (Sharpens(p)) {
            // Sharpening uses samples two columns or two rows away, because those have the same
            // colour in the mosaic; direct neighbours do not. At the edges the missing ones are
            // left out and counted.
            int64_t sum = 0, n = 0;
            if (x >= 2)
                sum += raw[i - 2], ++n;
            if (x + 2 < L)
                sum += raw[i + 2], ++n;
            if (y >= 2)
                sum += raw[i - 2 * L], ++n;
            if (y + 2 < h)
                sum += raw[i + 2 * L], ++n;
            // The centre weight follows the number of neighbours found, so that a flat area keeps
            // its tone at the edges too. With neighbour weight 64 and a flat 100: four neighbours
            // give 512 - 256, three give 448 - 192 and two give 384 - 128, which is 256 each time
            // and so 100 after the shift.
            const int64_t c = n == 4 ? p.kernel[1] : n == 3 ? p.kernel[3] : p.kernel[2];
            u = p.brightness + FloorShift(c * P - int64_t { p.kernel[0] } * sum, 8);
        }
        // Brightness is already in u, so contrast scales it too, unlike in the grey reference. For
        // P = 100, brightness 10 and contrast 64, u is 110, the product shifts down to 55, and 110
        // + 55 - 64 = 101; the grey formula gives 96. The limit must come before the curve, which
        // takes 0 to 255.
        int64_t v = Limit(u + FloorShift(int64_t { p.contrast } * u, 7) - p.contrast);
        return curve ? RefCurve(p.gamma, static_cast<int>(v)) : v;
    };
    const bool zoomed = p.zoom >= 1 && p.zoom <= 3;
    // Without zoom the step spreads the output pairs over the whole raw line: 160 pairs times 8
    // bytes, or 320 pairs times 4, are both 1280.
    int64_t origin = 0, step = s == 2 ? 8 : 4;
    if (zoomed) {
        // Zoom reads neighbouring cells instead, from an offset scaled to raw pixels and held so
        // that w samples still fit in the line. At width 320 an offset of 100 gives 400, while 649
        // gives 2596 and is held at 960. At the widths with a shift the origin comes out even,
        // which keeps the window on the same mosaic colour.
        origin = std::min<int64_t>(std::max<int64_t>(int64_t { p.zoomOffset } << s, 0), L - w);
        step = 2;
    }
    const auto mix = [&](size_t at, int64_t b, int64_t g, int64_t r) {
        // The 128 rounds the later shift by 8 to nearest. The weighted sum l is common to the
        // three channels and k scales each one's own value. So { 77, 150, 29, 0 } turns the
        // picture grey, and { -77, -150, -29, 512 } strengthens colour while leaving a grey of 100
        // at -25600 + 51200, that is 100.
        const int64_t l = int64_t { p.matrix[2] } * b + int64_t { p.matrix[0] } * r + int64_t { p.matrix[1] } * g + 128;
        const int64_t k = p.matrix[3];
        PutPixel(
            out, at, Limit(FloorShift(l + k * b, 8)), Limit(FloorShift(l + k * g, 8)), Limit(FloorShift(l + k * r, 8)));
    };
    for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x) {
            const size_t at = static_cast<size_t>((y * w + (w - 1 - x)) * p.bpp);
            // The last two rows are black, and so is the unpaired last pixel of an odd width.
            // Because of the mirroring that pixel lands in output column 0. A frame of two rows is
            // therefore black throughout.
            if (y >= h - 2 || (x == w - 1 && w % 2 == 1)) {
                PutPixel(out, at, 0, 0, 0);
                continue;
            }
            // Two output pixels share one cell: pixels 4 and 5 both start from origin + 2 * step.
            // pp lies on the pixel's own raw line and q directly below it, so no pixel of the last
            // raw line is ever a starting point.
            const int64_t pp = origin + y * L + (x / 2) * step, q = pp + L;
            const bool second = x % 2 == 1;
            if (p.colour == 0) {
                const uint8_t v = static_cast<uint8_t>(tone(pp + (second ? 1 : 0)));
                PutPixel(out, at, v, v, v);
            } else if (y % 2 == 0) {
                // On even lines blue lies at pp, green at pp + 1 and q, and red at q + 1. The
                // second pixel takes its blue from pp + 2, the next raw cell, even when the step
                // skips that cell as a starting point. The two greens are averaged after their
                // tone steps, and the half is cut off.
                if (!second)
                    mix(at, tone(pp), (tone(pp + 1) + tone(q)) / 2, tone(q + 1));
                else
                    mix(at, tone(pp + 2), (tone(pp + 1) + tone(q + 2)) / 2, tone(q + 1));
            } else {
                // On odd lines the mosaic is one line on, so the roles of pp and q change over:
                // blue now comes from the line below and red from the pixel's own line.
                if (!second)
                    mix(at, tone(q), (tone(pp) + tone(q + 1)) / 2, tone(pp + 1));
                else
                    mix(at, tone(q + 2), (tone(pp + 2) + tone(q + 1)) / 2, tone(pp + 1));
            }
        }
    }
    return out;
}

Params RandomDecimatedParams(std::mt19937& rng, uint32_t w, uint32_t h)
{
    // The draws follow one another in a fixed order. Adding, removing or moving one changes the
    // parameters of all later rounds of the tests that use this function.
    Params p;
    p.w = w;
    p.h = h;
    p.bpp = rng() % 2 ? 3 : 4;
    const int32_t kernels[][5]
        = { { 0, 0, 0, 0, 0 }, { 64, 512, 384, 448, 64 }, { 512, 2304, 1280, 1792, 8 }, { 30, 377, 316, 347, 135 } };
    const int pick = static_cast<int>(rng() % 4);
    std::copy(std::begin(kernels[pick]), std::end(kernels[pick]), p.kernel);
    // The zero kernel is paired with sharpness 0 or 72, so the case of sharpness without weights
    // is drawn as well.
    p.sharpness = pick == 0 ? static_cast<int32_t>(rng() % 2) * 72 : 72;
    p.brightness = static_cast<int32_t>(rng() % 401) - 200;
    p.contrast = static_cast<int32_t>(rng() % 257) - 128;
    p.gamma = static_cast<int32_t>(rng() % 5);
    const int16_t matrices[][4]
        = { { 0, 0, 0, 256 }, { 77, 150, 29, 0 }, { -77, -150, -29, 512 }, { -332, -646, -125, 1360 } };
    const int16_t* matrix = matrices[rng() % 4];
    std::copy(matrix, matrix + 4, p.matrix);
    p.colour = static_cast<int32_t>(rng() % 3 != 0);
    p.zoom = static_cast<int32_t>(rng() % 4);
    // Ranges from -50 to 649, which reaches both limits of the zoom window as well as offsets
    // between them.
    p.zoomOffset = static_cast<int32_t>(rng() % 700) - 50;
    return p;
}

TEST(DecimatedConverterTest, MatchesTheReference)
{
    struct Size {
        uint32_t w, h;
    };
    // At 320 x 2 each row is one of the last two, so the expected picture is all black. Five sizes
    // against the alternating curve repeat after ten rounds, so 40 rounds try each combination
    // four times with fresh parameters.
    const Size sizes[] = { { 320, 6 }, { 640, 7 }, { 256, 5 }, { 512, 4 }, { 320, 2 } };
    std::mt19937 rng(11);
    for (int round = 0; round < 40; ++round) {
        const Size size = sizes[round % std::size(sizes)];
        const Params p = RandomDecimatedParams(rng, size.w, size.h);
        const bool curve = round % 2 == 1;
        auto context = MakeContext(p);
        Guarded raw = RandomRaw((size_t { size.w } << Shift(size.w)) * size.h, rng);
        Guarded frame(size_t { size.w } * size.h * p.bpp);
        const Result r = Convert(curve ? ConvertColorDecimatedGamma : ConvertColorDecimated, context.get(), frame, raw);
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(r.status, STATUS_SUCCESS);
        EXPECT_EQ(r.bytes, frame.length());
        EXPECT_EQ(frame.contents(), RefDecimated(p, raw.data(), frame.size(), curve));
    }
}

// The grey and decimating converters asked for the top row first write
// the reference's rows in the opposite order.
TEST(TopDownRowsTest, GreyAndDecimatedWriteTheReferenceTurned)
{
    std::mt19937 rng(23);
    for (const bool curve : { false, true }) {
        SCOPED_TRACE(curve ? "with the curve" : "without the curve");
        // ConverterTable holds ConvertMono at 4 and ConvertMono32 at 10, and the decimating
        // converters at 12 and 13. The check ties the table's promise about row order to the
        // converters called below.
        ASSERT_TRUE(ConverterWritesTopDown(curve ? 4 : 10));
        ASSERT_TRUE(ConverterWritesTopDown(curve ? 13 : 12));
        Params g;
        // An odd height leaves a middle row that must stay in place when the order is turned, and
        // three workers make the bands land correctly from the other end.
        g.w = 37;
        g.h = 41;
        g.bpp = curve ? 3 : 4;
        g.sharpness = 72;
        const int32_t kernel[5] = { 64, 512, 384, 448, 64 };
        std::copy(std::begin(kernel), std::end(kernel), g.kernel);
        g.gamma = 2;
        auto context = MakeContext(g);
        context->TopDownRows = 1;
        Guarded raw = RandomRaw(size_t { g.w } * g.h, rng);
        Guarded frame(size_t { g.w } * g.h * g.bpp);
        SetConverterThreads(3);
        Result r = Convert(curve ? ConvertMono : ConvertMono32, context.get(), frame, raw);
        SetConverterThreads(0);
        ASSERT_EQ(r.status, STATUS_SUCCESS);
        EXPECT_TRUE(frame.intact());
        // The reference is always formed in its usual row order and turned afterwards, by whole
        // rows of w * bpp bytes, so the mirroring within a row is unaffected.
        EXPECT_EQ(frame.contents(), RowsReversed(RefGrey(g, raw.data(), frame.size(), curve), size_t { g.w } * g.bpp));

        const Params d = RandomDecimatedParams(rng, 320, 7);
        context = MakeContext(d);
        context->TopDownRows = 1;
        Guarded mosaic = RandomRaw((size_t { d.w } << Shift(d.w)) * d.h, rng);
        Guarded picture(size_t { d.w } * d.h * d.bpp);
        r = Convert(curve ? ConvertColorDecimatedGamma : ConvertColorDecimated, context.get(), picture, mosaic);
        ASSERT_EQ(r.status, STATUS_SUCCESS);
        EXPECT_TRUE(picture.intact());
        EXPECT_EQ(picture.contents(),
            RowsReversed(RefDecimated(d, mosaic.data(), picture.size(), curve), size_t { d.w } * d.bpp));
    }
}

TEST(DecimatedConverterTest, TakesOneCellInEveryFourOrTwoAlongTheLine)
{
    // Grey output shows the sampled raw bytes themselves: the pair of output
    // pixels i comes from raw bytes step * i and step * i + 1 of the line.
    struct Case {
        uint32_t w;
        uint32_t step;
    };
    for (const Case c : { Case { 320, 8 }, Case { 640, 4 } }) {
        Params p;
        p.w = c.w;
        p.h = 4;
        p.colour = 0;
        auto context = MakeContext(p);
        Guarded raw(1280 * 4);
        // Each raw byte holds its column modulo 251, which names the column sampled. At width 320
        // the pair i = 1 must show 8 and 9, in output columns 317 and 316 because rows are
        // mirrored. Of the four rows only the first two are compared, the others being black.
        for (size_t i = 0; i < 1280 * 4; ++i)
            raw.data()[i] = static_cast<uint8_t>(i % 1280 % 251);
        Guarded frame(size_t { c.w } * 4 * 3);
        ASSERT_EQ(Convert(ConvertColorDecimated, context.get(), frame, raw).status, STATUS_SUCCESS);
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t i = 0; i < c.w / 2; ++i) {
                const uint8_t* row = frame.data() + y * c.w * 3;
                EXPECT_EQ(row[(c.w - 1 - 2 * i) * 3], c.step * i % 251);
                EXPECT_EQ(row[(c.w - 2 - 2 * i) * 3], (c.step * i + 1) % 251);
            }
    }
}

TEST(DecimatedConverterTest, ZoomCropsTheLineAtTheOffset)
{
    // The three zoom values must give the same picture: zoom acts as a switch here, and the offset
    // alone places the window.
    for (int32_t zoom : { 1, 2, 3 }) {
        Params p;
        p.w = 320;
        p.h = 4;
        p.colour = 0;
        p.zoom = zoom;
        p.zoomOffset = 100; // pixel 400 of the 1280-pixel line
        auto context = MakeContext(p);
        Guarded raw(1280 * 4);
        // The pattern is 0 at column 400, so output pixel x, counted from the right, must show x
        // modulo 256. The subtraction wraps for columns below 400, which does no harm because 256
        // divides the range of size_t.
        for (size_t i = 0; i < 1280 * 4; ++i)
            raw.data()[i] = static_cast<uint8_t>((i % 1280 - 400) % 256);
        Guarded frame(320 * 4 * 3);
        ASSERT_EQ(Convert(ConvertColorDecimated, context.get(), frame, raw).status, STATUS_SUCCESS);
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 320; ++x)
                EXPECT_EQ(frame.data()[(y * 320 + 319 - x) * 3], x % 256) << y << "," << x;
    }
}

TEST(DecimatedConverterTest, HoldOffDropsFramesWhileItCountsDown)
{
    Params p;
    p.w = 320;
    p.h = 4;
    auto context = MakeContext(p);
    Guarded raw(1280 * 4, 50);
    Guarded frame(320 * 4 * 3);
    // Two complete frames are dropped, one by each converter, since both count down the same field
    // of the context. The third is converted.
    context->HoldOffCount = 2;
    EXPECT_EQ(Convert(ConvertColorDecimated, context.get(), frame, raw).status, STATUS_CANCELLED);
    EXPECT_EQ(context->HoldOffCount, 1);
    EXPECT_EQ(Convert(ConvertColorDecimatedGamma, context.get(), frame, raw).status, STATUS_CANCELLED);
    EXPECT_EQ(context->HoldOffCount, 0);
    EXPECT_EQ(frame.contents(), std::vector<uint8_t>(frame.size(), kStale));
    EXPECT_EQ(Convert(ConvertColorDecimated, context.get(), frame, raw).status, STATUS_SUCCESS);

    // An empty raw frame is dropped and counts only a pending hold-off down.
    EXPECT_EQ(Convert(ConvertColorDecimated, context.get(), frame, raw, 0).status, STATUS_CANCELLED);
    // The count must stay at 0 when an empty frame arrives with no hold-off pending; counting
    // below zero would start a new one.
    EXPECT_EQ(context->HoldOffCount, 0);
    context->HoldOffCount = 1;
    EXPECT_EQ(Convert(ConvertColorDecimated, context.get(), frame, raw, 0).status, STATUS_CANCELLED);
    EXPECT_EQ(context->HoldOffCount, 0);
}

TEST(DecimatedConverterTest, DropsShortBuffersWithoutWriting)
{
    Params p;
    p.w = 640;
    p.h = 4;
    auto context = MakeContext(p);
    struct Case {
        size_t raw, frame;
    };
    // A 640-pixel row is read from a 1280-byte raw line, so the raw frame needs 5120 bytes. Each
    // case is one byte short in one buffer and exact in the other.
    for (const Case c : { Case { 1280 * 4 - 1, 640 * 4 * 3 }, Case { 1280 * 4, 640 * 4 * 3 - 1 } }) {
        Guarded raw(c.raw, 1);
        Guarded frame(c.frame);
        EXPECT_EQ(Convert(ConvertColorDecimated, context.get(), frame, raw).status, STATUS_CANCELLED);
        EXPECT_EQ(frame.contents(), std::vector<uint8_t>(frame.size(), kStale));
    }
}

// ---------------------------------------------------------------------------
// Null and pass-through

TEST(NullConverterTest, ReportsABlackFrame)
{
    for (uint16_t bpp : { uint16_t { 3 }, uint16_t { 4 } }) {
        Params p;
        p.bpp = bpp;
        auto context = MakeContext(p);
        Guarded raw(64, 1);
        Guarded frame(64 * bpp);
        const Result r = Convert(ConvertNone, context.get(), frame, raw);
        EXPECT_EQ(r.status, STATUS_SUCCESS);
        EXPECT_EQ(r.bytes, frame.length());
        // In 32-bit output ConvertNone blackens three bytes of each pixel and leaves the fourth,
        // while in 24-bit output it clears the whole buffer.
        for (size_t i = 0; i < frame.size(); ++i)
            EXPECT_EQ(frame.data()[i], bpp == 4 && i % 4 == 3 ? kStale : 0) << i;

        // A Guarded of size 0 still has a pointer that is not null, so it is the zero length that
        // causes the drop, first for the raw frame and then for the frame buffer.
        Guarded empty(0);
        EXPECT_EQ(Convert(ConvertNone, context.get(), frame, empty).status, STATUS_CANCELLED);
        Guarded none(0);
        EXPECT_EQ(Convert(ConvertNone, context.get(), none, raw).status, STATUS_CANCELLED);
    }
}

TEST(CopyConverterTest, CopiesWithinTheFrameBuffer)
{
    struct Case {
        uint32_t compression;
        size_t raw, frame;
        ULONG reported;
        uint8_t rest[2]; // what follows the copy, at even and odd offsets
    };
    // A compressed frame reports the bytes copied and leaves the rest stale: 20000 of 921600. When
    // it does not fit, the count is cut to the buffer, 5000 to 3000. UYVY and uncompressed frames
    // report the full buffer and are filled up with their own black. Where the raw frame is at
    // least as long as the buffer, the rest column is not looked at.
    const Case cases[] = {
        { kMjpg, 20000, 921600, 20000, { kStale, kStale } },
        { kMjpg, 5000, 3000, 3000, { 0, 0 } },
        { kUyvy, 6000, 8000, 8000, { 0x80, 0x00 } }, // full-range black
        { kUyvy, 9000, 8000, 8000, { 0, 0 } },
        { 0, 1000, 1500, 1500, { 0, 0 } },
        { 0, 1500, 1500, 1500, { 0, 0 } },
    };
    std::mt19937 rng(3);
    for (const Case& c : cases) {
        Params p;
        p.compression = c.compression;
        auto context = MakeContext(p);
        Guarded raw = RandomRaw(c.raw, rng);
        Guarded frame(c.frame);
        const Result r = Convert(ConvertCopy, context.get(), frame, raw);
        EXPECT_EQ(r.status, STATUS_SUCCESS);
        EXPECT_EQ(r.bytes, c.reported);
        const size_t copied = std::min(c.raw, c.frame);
        EXPECT_EQ(0, std::memcmp(frame.data(), raw.data(), copied));
        // The parity is that of the offset in the buffer, not of the distance from the end of the
        // copy, as chroma sits at even offsets of a UYVY row.
        for (size_t i = copied; i < c.frame; ++i)
            ASSERT_EQ(frame.data()[i], c.rest[i % 2]) << i;
    }
    Params p;
    auto context = MakeContext(p);
    Guarded raw(10, 1), frame(10);
    EXPECT_EQ(Convert(ConvertCopy, context.get(), frame, raw, 0).status, STATUS_CANCELLED);
}

// ---------------------------------------------------------------------------
// Decoder

void RefYuv(uint8_t* dst, int u, int y, int v)
{
    // Bytes are written in the order blue, green, red. Each product is rounded down by itself
    // before it is added, so adding the two green products first could give another result. With U
    // = 0, 453 * -128 / 256 is -226.5 and becomes -227.
    dst[0] = Limit(y + FloorShift(453 * (u - 128), 8));
    dst[1] = Limit(y - FloorShift(182 * (v - 128), 8) - FloorShift(88 * (u - 128), 8));
    dst[2] = Limit(y + FloorShift(358 * (v - 128), 8));
}

TEST(DecoderConverterTest, ConvertsYuvGroups)
{
    struct Case {
        uint8_t group[8]; // a group and the next group's U
        uint8_t first[3], second[3];
    };
    const Case cases[] = {
        { { 128, 100, 128, 50, 128, 0, 128, 0 }, { 100, 100, 100 }, { 50, 50, 50 } },
        { { 255, 100, 128, 100, 255, 0, 128, 0 }, { 255, 57, 100 }, { 255, 57, 100 } },
        { { 0, 100, 0, 100, 0, 0, 0, 0 }, { 0, 235, 0 }, { 0, 235, 0 } },        // 100-227, 100+91+44, 100-179
        { { 128, 200, 255, 10, 0, 0, 0, 0 }, { 200, 110, 255 }, { 0, 0, 187 } }, // 200-90, 10-90+44, 10+177
    };
    for (const Case& c : cases) {
        // Check the reference first, then the converter on a 352-wide row,
        // where pixel two takes the U four bytes on.
        uint8_t a[3], b[3];
        // The first pixel uses its own group's U, the second the U of the group that follows; both
        // share the V of their own group.
        RefYuv(a, c.group[0], c.group[1], c.group[2]);
        RefYuv(b, c.group[4], c.group[3], c.group[2]);
        EXPECT_EQ(std::vector<uint8_t>(a, a + 3), std::vector<uint8_t>(c.first, c.first + 3));
        EXPECT_EQ(std::vector<uint8_t>(b, b + 3), std::vector<uint8_t>(c.second, c.second + 3));

        Params p;
        p.w = 352;
        p.h = 240;
        auto context = MakeContext(p);
        Guarded raw(345600, 0);
        // At width 352 the picture begins 20 bytes into each 1440-byte line, so the group placed
        // there forms the first two pixels of the first row. The raw frame holds 240 such lines,
        // 345600 bytes.
        std::memcpy(raw.data() + 20, c.group, 8);
        Guarded frame(352 * 240 * 3);
        ASSERT_EQ(Convert(ConvertDecoderRgb24, context.get(), frame, raw).status, STATUS_SUCCESS);
        // RGB output is stored bottom-up, so the first raw line appears in the buffer's last row.
        const uint8_t* top = frame.data() + 239 * 352 * 3; // the buffer's last row
        EXPECT_EQ(std::vector<uint8_t>(top, top + 6),
            std::vector<uint8_t>({ c.first[0], c.first[1], c.first[2], c.second[0], c.second[1], c.second[2] }));
    }
}

TEST(DecoderConverterTest, FillsTheNoSignalColour)
{
    struct Case {
        FrameConverter convert;
        uint32_t w, h;
        uint16_t bpp;
        int32_t inputMode;
        std::vector<uint8_t> pattern; // repeated over the frame; 0xFF: left as it was
    };
    // Patterns are in memory order, so the 32-bit decoder format expects red and the other RGB
    // formats blue. kStale in a pattern stands for a fourth byte that must not be written. Each
    // pattern is as long as one pixel, or one UYVY group, which lets the check index it by offset.
    const Case cases[] = {
        { ConvertDecoderUyvy, 720, 576, 2, 0, { 0xD7, 0x23, 0x71, 0x23 } },
        { ConvertDecoderRgb24, 720, 576, 3, 0, { 197, 0, 0 } },
        { ConvertDecoderRgb32, 720, 288, 4, 0, { 0, 0, 200, kStale } },
        { ConvertDecoderWide, 1440, 8, 3, 0, { 197, 0, 0 } },
        { ConvertDecoderWide, 1428, 8, 4, 0, { 197, 0, 0, kStale } },
    };
    for (const Case& c : cases) {
        Params p;
        p.w = c.w;
        p.h = c.h;
        p.bpp = c.bpp;
        p.locked = 0;
        p.inputMode = c.inputMode;
        auto context = MakeContext(p);
        // Sixteen bytes are far less than a field. Without a lock the fill must not depend on the
        // raw length.
        Guarded raw(16, 1);
        Guarded frame(size_t { c.w } * c.h * c.bpp);
        const Result r = Convert(c.convert, context.get(), frame, raw);
        EXPECT_EQ(r.status, STATUS_SUCCESS);
        EXPECT_EQ(r.bytes, frame.length());
        for (size_t i = 0; i < frame.size(); ++i)
            ASSERT_EQ(frame.data()[i], c.pattern[i % c.pattern.size()]) << i;
    }
}

Guarded Field(size_t size, bool first, std::mt19937& rng)
{
    Guarded field = RandomRaw(size, rng);
    // These four bytes at the start mark a first field; a field that begins otherwise counts as a
    // second one. Random data could match by chance, but the seeds are fixed, so the outcome does
    // not vary between runs.
    if (first) {
        const uint8_t marker[4] = { 0x00, 0x80, 0x47, 0x02 };
        std::memcpy(field.data(), marker, 4);
    }
    return field;
}

TEST(DecoderConverterTest, WeavesTheFieldsOfAUyvyFrame)
{
    for (uint32_t h : { 480u, 576u }) {
        Params p;
        p.w = 720;
        p.h = h;
        p.bpp = 2;
        auto context = MakeContext(p);
        std::mt19937 rng(h);
        const size_t fieldSize = size_t { h } / 2 * 1440;
        Guarded first = Field(fieldSize, true, rng);
        Guarded second = Field(fieldSize, false, rng);
        Guarded frame(size_t { 720 } * h * 2);
        // Preset to 1 so that the first field is seen to clear it; the second field then has to
        // set it again. The first field is kept by the converter and the call reports no frame, so
        // the frame buffer must still be stale.
        context->FrameDelivered = 1;
        Result r = Convert(ConvertDecoderUyvy, context.get(), frame, first);
        EXPECT_EQ(r.status, STATUS_CANCELLED);
        EXPECT_EQ(r.bytes, 0u);
        EXPECT_EQ(context->FrameDelivered, 0);
        EXPECT_EQ(frame.contents(), std::vector<uint8_t>(frame.size(), kStale));
        r = Convert(ConvertDecoderUyvy, context.get(), frame, second);
        EXPECT_EQ(r.status, STATUS_SUCCESS);
        EXPECT_EQ(r.bytes, frame.length());
        EXPECT_EQ(context->FrameDelivered, 1);
        // UYVY rows are stored top-down. Field row i of the first field becomes frame row 2 * i
        // and that of the second 2 * i + 1, so 240 or 288 rows of each make 480 or 576.
        for (size_t i = 0; i < h / 2; ++i) {
            EXPECT_EQ(0, std::memcmp(frame.data() + 2 * i * 1440, first.data() + i * 1440, 1440)) << i;
            EXPECT_EQ(0, std::memcmp(frame.data() + (2 * i + 1) * 1440, second.data() + i * 1440, 1440)) << i;
        }
        // A second field without a first one is not woven with old data.
        EXPECT_EQ(Convert(ConvertDecoderUyvy, context.get(), frame, second).status, STATUS_CANCELLED);
    }
}

TEST(DecoderConverterTest, SamplesUyvyAtWidth352AndCopiesSingleFields)
{
    std::mt19937 rng(5);
    Params p;
    p.w = 352;
    p.h = 288;
    p.bpp = 2;
    auto context = MakeContext(p);
    Guarded raw = Field(414720, false, rng);
    Guarded frame(352 * 288 * 2);
    ASSERT_EQ(Convert(ConvertDecoderUyvy, context.get(), frame, raw).status, STATUS_SUCCESS);
    for (size_t r = 0; r < 288; ++r)
        for (size_t g = 0; g < 176; ++g)
            ASSERT_EQ(0, std::memcmp(frame.data() + r * 704 + 4 * g, raw.data() + 20 + r * 1440 + 8 * g, 4));

    // The same context is switched to one field of full-width rows: 240 rows of 1440 bytes are
    // 345600, exactly the raw size, and the output must be an unchanged copy.
    context->FrameWidth = 720;
    context->FrameHeight = 240;
    Guarded single = Field(345600, false, rng);
    Guarded out(720 * 240 * 2);
    ASSERT_EQ(Convert(ConvertDecoderUyvy, context.get(), out, single).status, STATUS_SUCCESS);
    EXPECT_EQ(out.contents(), single.contents());

    // Geometries the decoder does not deliver, and fields too short for theirs.
    context->FrameHeight = 300;
    EXPECT_EQ(Convert(ConvertDecoderUyvy, context.get(), out, single).status, STATUS_CANCELLED);
    context->FrameHeight = 240;
    EXPECT_EQ(Convert(ConvertDecoderUyvy, context.get(), out, single, 345599).status, STATUS_CANCELLED);
}

TEST(DecoderConverterTest, QuadViewComposesOneQuarterPerInput)
{
    // 1440 x 12: quarters of 1440 bytes across and (12 - 2) / 2 + 4 = 9 rows
    // down, of which the lower ones keep 3.
    constexpr size_t kRow = 2880;
    Params p;
    p.w = 1440;
    p.h = 12;
    p.bpp = 2;
    auto context = MakeContext(p);
    std::mt19937 rng(41);
    Guarded frame(kRow * 12);
    // Kept across the inputs on purpose: each call is expected to add its quarter to those
    // composed before, so a converter that cleared the others would fail at input 1.
    std::vector<uint8_t> expected(kRow * 12);
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = i % 2 == 0 ? 0x80 : 0x00; // UYVY black where nothing was composed yet
    const auto fillRow = [&](size_t r, size_t column, const uint8_t* group) {
        for (size_t i = 0; i < 1440; ++i)
            expected[r * kRow + column + i] = group[i % 4];
    };

    // Input 0 fills the upper left quarter and input 1 the upper right one, 1440 bytes farther
    // along the row.
    for (uint16_t input : { uint16_t { 0 }, uint16_t { 1 } }) {
        context->ScanInput = input;
        // Two whole field rows plus 100 bytes. The expected picture has no trace of a partial
        // third row.
        Guarded first = Field(2 * 1440 + 100, true, rng);
        Guarded second = Field(2 * 1440 + 100, false, rng);
        EXPECT_EQ(Convert(ConvertDecoderUyvy, context.get(), frame, first).status, STATUS_CANCELLED);
        EXPECT_EQ(context->FrameDelivered, 0);
        ASSERT_EQ(Convert(ConvertDecoderUyvy, context.get(), frame, second).status, STATUS_SUCCESS);
        EXPECT_EQ(context->FrameDelivered, 1);
        const size_t column = input * 1440;
        // Two rows above and two below the woven rows repeat the first four bytes of the second
        // field. Row 8, the last of the quarter, is expected to keep its initial black.
        for (size_t r : { 0u, 1u, 6u, 7u })
            fillRow(r, column, second.data());
        // The woven part is rows 2 to 5: first-field rows go to 2 and 4, second-field rows to 3
        // and 5.
        for (size_t i = 0; i < 2; ++i) {
            std::copy_n(first.data() + i * 1440, 1440, expected.begin() + (2 + 2 * i) * kRow + column);
            std::copy_n(second.data() + i * 1440, 1440, expected.begin() + (3 + 2 * i) * kRow + column);
        }
        EXPECT_EQ(frame.contents(), expected) << input;
    }

    // Input 2 is the lower left quarter, of which rows 9 to 11 fit in the frame. Without a lock a
    // single short field completes it, and the two quarters above must stay as composed.
    context->ScanInput = 2;
    context->DecoderLocked = 0;
    Guarded any = Field(64, false, rng);
    ASSERT_EQ(Convert(ConvertDecoderUyvy, context.get(), frame, any).status, STATUS_SUCCESS);
    const uint8_t noSignal[4] = { 0xD7, 0x23, 0x71, 0x23 };
    for (size_t r = 9; r < 12; ++r)
        fillRow(r, 0, noSignal);
    EXPECT_EQ(frame.contents(), expected);

    context->HoldOffCount = 1;
    // A fresh buffer, because the other one already holds the composed picture and could not show
    // that a held-off call wrote nothing.
    Guarded untouched(kRow * 12);
    EXPECT_EQ(Convert(ConvertDecoderUyvy, context.get(), untouched, any).status, STATUS_CANCELLED);
    EXPECT_EQ(context->HoldOffCount, 0);
    EXPECT_EQ(untouched.contents(), std::vector<uint8_t>(untouched.size(), kStale));
}

TEST(DecoderConverterTest, DropsFramesItCannotForm)
{
    struct Case {
        const char* what;
        FrameConverter convert;
        uint32_t w, h;
        uint16_t bpp;
        size_t raw;
    };
    // The cases are sizes the converter does not form, second fields that have no first one, and
    // raw frames just too short. A 352-wide row uses 1408 bytes after its 20-byte lead, so ending
    // at 1407 lacks one byte. For 720 x 572 each half must hold 285 rows, and the length given
    // leaves each half one byte short.
    const Case cases[] = {
        { "uyvy 640x480", ConvertDecoderUyvy, 640, 480, 2, 345600 },
        { "uyvy 352x480", ConvertDecoderUyvy, 352, 480, 2, 345600 },
        { "uyvy woven without a first field", ConvertDecoderUyvy, 720, 480, 2, 345600 },
        { "rgb24 720x300", ConvertDecoderRgb24, 720, 300, 3, 432000 },
        { "rgb24 woven without a first field", ConvertDecoderRgb24, 720, 576, 3, 414720 },
        { "rgb24 short field", ConvertDecoderRgb24, 720, 288, 3, 414719 },
        { "rgb24 short 352 field", ConvertDecoderRgb24, 352, 288, 3, 20 + 287 * 1440 + 1407 },
        { "rgb32 720x576", ConvertDecoderRgb32, 720, 576, 4, 829440 },
        { "rgb32 short halves", ConvertDecoderRgb32, 720, 572, 4, 2 * 285 * 1440 - 2 },
        { "rgb32 short 352 frame", ConvertDecoderRgb32, 352, 288, 4, 20 + 283 * 1440 + 1407 },
        { "wide 1280", ConvertDecoderWide, 1280, 8, 3, 1280 * 2 },
        { "wide 16-bit", ConvertDecoderWide, 1440, 8, 2, 1440 * 2 },
        { "wide without a first field", ConvertDecoderWide, 1440, 8, 3, 1440 * 2 },
    };
    std::mt19937 rng(51);
    for (const Case& c : cases) {
        Params p;
        p.w = c.w;
        p.h = c.h;
        p.bpp = c.bpp;
        // A new context for each case clears the kept field, so no case can be woven with what an
        // earlier one left.
        auto context = MakeContext(p);
        Guarded raw = Field(c.raw, false, rng);
        Guarded frame(size_t { c.w } * c.h * c.bpp);
        const Result r = Convert(c.convert, context.get(), frame, raw);
        EXPECT_EQ(r.status, STATUS_CANCELLED) << c.what;
        EXPECT_EQ(r.bytes, 0u) << c.what;
        EXPECT_EQ(frame.contents(), std::vector<uint8_t>(frame.size(), kStale)) << c.what;
    }
}

// Bottom-up BGR rows from the top-down UYVY rows of a field; the second
// pixel of a group takes the next group's U, its own at the field's end.
void RefRgbRow(std::vector<uint8_t>& out, size_t outRow, size_t bpp, const uint8_t* field, size_t fieldSize, size_t at,
    bool narrow)
{
    for (size_t x = 0; x < (narrow ? 352u : 720u); x += 2) {
        // Full-width rows use each 4-byte group, narrow rows every second one: x = 2 reads at + 4
        // or at + 8.
        const size_t g = narrow ? at + 4 * x : at + 2 * x;
        const int u = field[g], y0 = field[g + 1], v = field[g + 2], y1 = field[g + 3];
        // The limit is the end of the field, not of the row. The last group of a full-width row,
        // at offset 1436, therefore borrows the U at 1440, which is the first one of the next row.
        const int u2 = g + 4 < fieldSize ? field[g + 4] : u;
        RefYuv(&out[outRow + x * bpp], u, y0, v);
        RefYuv(&out[outRow + (x + 1) * bpp], u2, y1, v);
    }
}

TEST(DecoderConverterTest, Rgb24MatchesTheReference)
{
    struct Case {
        uint32_t w, h;
        size_t field;
    };
    const Case cases[] = { { 720, 240, 345600 }, { 720, 576, 414720 }, { 352, 288, 414720 } };
    std::mt19937 rng(21);
    for (const Case& c : cases) {
        Params p;
        p.w = c.w;
        p.h = c.h;
        auto context = MakeContext(p);
        Guarded first = Field(c.field, true, rng);
        Guarded second = Field(c.field, false, rng);
        Guarded frame(size_t { c.w } * c.h * 3);
        // A marked first field is dropped at each of these sizes, even at 720 x 240 and 352 x 288,
        // where the picture is then formed from the second field alone.
        EXPECT_EQ(Convert(ConvertDecoderRgb24, context.get(), frame, first).status, STATUS_CANCELLED);
        ASSERT_EQ(Convert(ConvertDecoderRgb24, context.get(), frame, second).status, STATUS_SUCCESS);
        std::vector<uint8_t> expected(frame.size(), kStale);
        const size_t row = size_t { c.w } * 3;
        // r counts picture rows from the top and outRow turns them to bottom-up. In the woven
        // size, even rows come from the first field and odd rows from the second, each at field
        // row r / 2.
        for (size_t r = 0; r < c.h; ++r) {
            const size_t outRow = (c.h - 1 - r) * row;
            if (c.w == 352)
                RefRgbRow(expected, outRow, 3, second.data(), c.field, 20 + r * 1440, true);
            else if (c.h <= 288)
                RefRgbRow(expected, outRow, 3, second.data(), c.field, r * 1440, false);
            else
                RefRgbRow(expected, outRow, 3, (r % 2 ? second : first).data(), c.field, r / 2 * 1440, false);
        }
        EXPECT_EQ(frame.contents(), expected) << c.w << "x" << c.h;
    }
}

TEST(DecoderConverterTest, Rgb32MatchesTheReference)
{
    struct Case {
        uint32_t w, h;
        size_t raw;
    };
    const Case cases[] = { { 720, 572, 2 * 286 * 1440 }, { 720, 288, 414720 }, { 352, 288, 414720 } };
    std::mt19937 rng(22);
    for (const Case& c : cases) {
        Params p;
        p.w = c.w;
        p.h = c.h;
        p.bpp = 4;
        auto context = MakeContext(p);
        Guarded raw = Field(c.raw, true, rng); // no marker check here
        Guarded frame(size_t { c.w } * c.h * 4);
        ASSERT_EQ(Convert(ConvertDecoderRgb32, context.get(), frame, raw).status, STATUS_SUCCESS);
        std::vector<uint8_t> expected(frame.size(), kStale);
        const size_t row = size_t { c.w } * 4;
        // The 32-bit converter leaves rows out at the bottom of the picture: 570 of 572 are
        // formed, 285 from each half, and 284 of 288. The others must be black in three bytes,
        // with the fourth left stale. As output is bottom-up, they lie at the start of the buffer.
        const size_t written = c.h == 572 ? 570 : 284;
        for (size_t r = 0; r < c.h; ++r) {
            const size_t outRow = (c.h - 1 - r) * row;
            if (r >= written) {
                for (size_t x = 0; x < c.w; ++x)
                    PutPixel(expected, outRow + 4 * x, 0, 0, 0);
            } else if (c.w == 352) {
                RefRgbRow(expected, outRow, 4, raw.data(), c.raw, 20 + r * 1440, true);
            } else if (c.h == 288) {
                RefRgbRow(expected, outRow, 4, raw.data(), c.raw, r * 1440, false);
            } else {
                // One raw frame carries both fields, one after the other, so the second starts at
                // half its length. The half is also passed as the field's end, so that a group
                // there does not borrow a U from the other field.
                const size_t half = c.raw / 2;
                const uint8_t* field = raw.data() + (r % 2 ? half : 0);
                RefRgbRow(expected, outRow, 4, field, half, r / 2 * 1440, false);
            }
        }
        EXPECT_EQ(frame.contents(), expected) << c.w << "x" << c.h;
    }
}

TEST(DecoderConverterTest, WideWeavesFourRowsPerFieldRow)
{
    for (int32_t locked : { 1, 0 }) {
        Params p;
        p.w = 1428;
        p.h = 10; // two field rows, two rows left black
        p.bpp = 4;
        p.brightness = 30;
        p.locked = locked;
        p.inputMode = 0x1111; // converts without a signal too
        auto context = MakeContext(p);
        std::mt19937 rng(9);
        Guarded first = Field(1428 * 5, true, rng);
        Guarded second = Field(1428 * 5, false, rng);
        Guarded frame(1428 * 10 * 4);
        EXPECT_EQ(Convert(ConvertDecoderWide, context.get(), frame, first).status, STATUS_CANCELLED);
        ASSERT_EQ(Convert(ConvertDecoderWide, context.get(), frame, second).status, STATUS_SUCCESS);
        std::vector<uint8_t> expected(frame.size(), kStale);
        // Raw bytes are grey levels here, with brightness added and the result limited to 0 to 255
        // before averaging.
        const auto level = [&](const Guarded& f, size_t row, size_t x) { return Limit(30 + f.data()[row * 1428 + x]); };
        for (size_t x = 0; x < 1428; ++x) {
            for (size_t i = 0; i < 2; ++i) {
                const int a = level(first, i, x), b = level(second, i, x);
                // The first output row averages with the second-field row above it. At the top
                // there is none, and white, 255, stands in for it.
                const int above = i == 0 ? 255 : level(second, i - 1, x);
                // Field rows a and b give four output rows: a mixed with the row above, a, a mixed
                // with b, and b. Bottom-up, i = 0 and k = 0 land in buffer row 9 and i = 1 and k =
                // 3 in row 2, which leaves rows 0 and 1 black.
                const int rows[4] = { (a + above) / 2, a, (a + b) / 2, b };
                for (int k = 0; k < 4; ++k) {
                    const uint8_t v = static_cast<uint8_t>(rows[k]);
                    PutPixel(expected, ((9 - 4 * i - k) * 1428 + x) * 4, v, v, v);
                }
            }
            PutPixel(expected, x * 4, 0, 0, 0);
            PutPixel(expected, (1428 + x) * 4, 0, 0, 0);
        }
        EXPECT_EQ(frame.contents(), expected);
    }
}

// ---------------------------------------------------------------------------
// Analog boards

struct AnalogConstants {
    int64_t s, a, k, j, x, d1, d2;
};

AnalogConstants RefAnalogConstants(int64_t t, int64_t h)
{
    // Four geometries have offsets of their own. The others, such as 640 x 480 or 100 x 40 in the
    // tests below, share the last set.
    if (t == 493 && h == 285)
        return { 0, 4, 1, -4, 125, 3, 0 };
    if (t == 739 && h == 285)
        return { -5, 1, -1, 0, 327, 4, 3 };
    if (t == 493 && h == 573)
        return { 1, 1, 1, -3, 245, 3, -1 };
    if (t == 739 && h == 573)
        return { -7, -3, -1, 0, 657, 4, 1 };
    return { 0, 4, -1, 0, 6, 3, 0 };
}

// Passes of pixel pairs: the first of t - k + 1 pixels, later ones of t - k.
// Within a pass the sources and outputs step back one; between passes the
// outputs step back t - k + 1 pixels and the sources forward.
std::vector<uint8_t> RefAnalog(const Params& p, const uint8_t* raw, int64_t rawSize, int64_t frameSize, int64_t bpp)
{
    std::vector<uint8_t> out(static_cast<size_t>(frameSize), kStale);
    // Blackens whole pixels. Up to bpp - 1 bytes left over at the end of an odd-sized buffer, and
    // the fourth bytes of 32-bit pixels, stay stale.
    for (int64_t i = 0; i + bpp <= frameSize; i += bpp)
        PutPixel(out, static_cast<size_t>(i), 0, 0, 0);
    const int64_t t = p.w, h = p.h;
    const AnalogConstants c = RefAnalogConstants(t, h);
    const bool tall = h == 573;
    const int64_t a0 = 2 * t - c.s;
    // hh is a0 moved on by half the raw length, so it starts reading in the second field. For 493
    // x 285 with 282900 raw bytes, a0 is 986 and hh is 986 + 141450 + 246 - 4 = 142678.
    const int64_t hh = a0 + rawSize / 2 + t / 2 - c.a;
    // Writing begins at the first pixel of the last row, or of the third last in tall frames, and
    // runs backwards from there. Pixels beyond that point keep the black set above.
    int64_t upper = frameSize - (tall ? 3 : 1) * t * bpp;
    int64_t srcU = a0, srcL = tall ? hh : a0 + t - c.a + 2;
    // From exposure 9 on, both sources start in the second half of the raw frame. Tall frames
    // already read the lower output from hh, so there just the upper source moves.
    if (p.exposure >= 9) {
        srcU = tall ? hh - c.d2 : hh + c.d1 - t - c.d2 + 2;
        srcL = tall ? hh : hh + c.d1;
    }
    // Counts pixel pairs and ends the loop even if the outputs have not yet left the buffer.
    int64_t remaining = c.x + FloorShift(rawSize - 4 * t, tall ? 1 : 2);
    const auto put = [&](int64_t at, int64_t from) {
        // A read or write that falls outside is skipped on its own: the other half of the pair may
        // still be written, and the pair still counts. This is what defines the picture for
        // buffers of odd or short length.
        if (at < 0 || at + 3 > frameSize || from < 0 || from >= rawSize)
            return;
        const int64_t v = raw[from] + p.brightness;
        const uint8_t g = Limit(v + FloorShift(int64_t { p.contrast } * v, 7) - p.contrast);
        PutPixel(out, static_cast<size_t>(at), g, g, g);
    };
    for (int64_t pass = 0; remaining > 0 && upper + t * bpp >= 0; ++pass) {
        const int64_t length = pass == 0 ? t - c.k + 1 : t - c.k;
        for (int64_t n = 0; n < length && remaining > 0; ++n, --remaining) {
            put(upper - n * bpp, srcU - n);
            put(upper - t * bpp - n * bpp, srcL - n);
        }
        // For t = 493 and k = 1 the first pass has 493 pairs, and upper moves back 492 + 493 = 985
        // pixels. The next pass thus starts on the very pixel at which the lower output ended and
        // overwrites it, so the order of the writes matters.
        upper -= (length - 1 + t - c.k + 1) * bpp;
        srcU += -(length - 1) + c.j + (tall ? 2 : 3) * t;
        srcL += -(length - 1) + c.j + (tall ? 2 : 3) * t;
    }
    return out;
}

TEST(AnalogConverterTest, MatchesTheReference)
{
    struct Case {
        uint32_t t, h;
        size_t raw, frame;
    };
    const Case cases[] = {
        { 493, 285, 493 * 574 - 82, 493 * 285 },
        { 739, 285, 739 * 574 - 82, 739 * 285 },
        { 493, 573, 493 * 575, 493 * 573 },
        { 739, 573, 739 * 575, 739 * 573 },
        { 640, 480, 640 * 480, 640 * 480 },
    };
    std::mt19937 rng(31);
    for (const Case& c : cases)
        for (bool wide : { false, true })
            for (int32_t exposure : { 3, 9 }) {
                Params p;
                p.w = c.t;
                p.h = c.h;
                p.brightness = 20;
                p.contrast = 40;
                p.exposure = exposure;
                // The pixel size given to the reference follows the converter called. The context
                // keeps its default of 3 bytes in both cases, so ConvertAnalog32 has to write
                // 4-byte pixels regardless of it.
                const int64_t bpp = wide ? 4 : 3;
                auto context = MakeContext(p);
                Guarded raw = RandomRaw(c.raw, rng);
                Guarded frame(c.frame * bpp);
                const Result r = Convert(wide ? ConvertAnalog32 : ConvertAnalog24, context.get(), frame, raw);
                SCOPED_TRACE(std::to_string(c.t) + "x" + std::to_string(c.h) + " exposure " + std::to_string(exposure));
                EXPECT_EQ(r.status, STATUS_SUCCESS);
                EXPECT_EQ(r.bytes, frame.length());
                EXPECT_EQ(frame.contents(),
                    RefAnalog(p, raw.data(), static_cast<int64_t>(c.raw), static_cast<int64_t>(frame.size()), bpp));
            }
}

TEST(AnalogConverterTest, ShortAndLongBuffersMatchTheReference)
{
    struct Geometry {
        uint32_t t, h;
    };
    const Geometry geometries[] = { { 493, 285 }, { 739, 285 }, { 493, 573 }, { 739, 573 }, { 100, 40 } };
    std::mt19937 rng(77);
    for (int round = 0; round < 60; ++round) {
        const Geometry g = geometries[round % std::size(geometries)];
        Params p;
        p.w = g.t;
        p.h = g.h;
        p.brightness = static_cast<int32_t>(rng() % 201) - 100;
        p.contrast = static_cast<int32_t>(rng() % 257) - 128;
        p.exposure = static_cast<int32_t>(rng() % 16);
        const bool wide = rng() % 2;
        const int64_t bpp = wide ? 4 : 3;
        const size_t nominal = size_t { g.t } * g.h;
        auto context = MakeContext(p);
        // Lengths run from one byte to twice the nominal size, for raw and frame alike. Unlike the
        // other converters that need a full frame, these must report success for each of them and
        // write just what fits.
        Guarded raw = RandomRaw(1 + rng() % (2 * nominal), rng);
        Guarded frame(1 + rng() % (2 * nominal * bpp));
        const Result r = Convert(wide ? ConvertAnalog32 : ConvertAnalog24, context.get(), frame, raw);
        SCOPED_TRACE("round " + std::to_string(round));
        EXPECT_EQ(r.status, STATUS_SUCCESS);
        EXPECT_EQ(frame.contents(),
            RefAnalog(p, raw.data(), static_cast<int64_t>(raw.size()), static_cast<int64_t>(frame.size()), bpp));
    }
}

TEST(AnalogConverterTest, LongExposuresSwapTheFields)
{
    // Both fields uniform but different: the row written first (the buffer's
    // last written pixel) shows the first field, or at long exposures the second.
    for (bool wide : { false, true })
        for (int32_t exposure : { 8, 9 }) {
            Params p;
            p.w = 493;
            p.h = 285;
            p.exposure = exposure;
            auto context = MakeContext(p);
            const size_t size = 493 * 574 - 82;
            Guarded raw(size, 10);
            // The halves hold 10 and 240, and both pass unchanged with no brightness or contrast.
            // The first pixel written reads raw byte 986, in the first half, or at exposure 9 byte
            // 142678 + 3 - 493 + 2 = 142190, past the middle at 141450.
            std::fill(raw.data() + size / 2, raw.data() + size, 240);
            const size_t bpp = wide ? 4 : 3;
            Guarded frame(493 * 285 * bpp);
            ASSERT_EQ(
                Convert(wide ? ConvertAnalog32 : ConvertAnalog24, context.get(), frame, raw).status, STATUS_SUCCESS);
            EXPECT_EQ(frame.data()[frame.size() - 493 * bpp], exposure >= 9 ? 240 : 10);
        }
}

// ---------------------------------------------------------------------------
// Random geometry, parameters and lengths: nothing outside the buffers.

TEST(ConverterBoundsTest, RandomFramesStayInsideTheBuffers)
{
    // No reference is used here. The real check is Convert looking at the guards of all four
    // buffers after each call; below it, just the rule linking status and reported length is
    // tested.
    const FrameConverter converters[] = { ConvertMono, ConvertMono32, ConvertColorDecimated, ConvertColorDecimatedGamma,
        ConvertNone, ConvertCopy, ConvertDecoderUyvy, ConvertDecoderRgb24, ConvertDecoderWide, ConvertDecoderRgb32,
        ConvertAnalog24, ConvertAnalog32 };
    const uint32_t widths[] = { 1, 2, 3, 5, 8, 17, 256, 320, 352, 493, 512, 640, 720, 739, 1428, 1440 };
    const uint32_t heights[] = { 1, 2, 3, 4, 7, 9, 240, 285, 288, 480, 572, 573, 576, 625 };
    std::mt19937 rng(1234);
    for (int round = 0; round < 600; ++round) {
        const FrameConverter convert = converters[round % std::size(converters)];
        const uint32_t w = widths[rng() % std::size(widths)];
        uint32_t h = heights[rng() % std::size(heights)];
        if (w > 100 && h > 100 && rng() % 2)
            h = 1 + rng() % 12; // keep most frames small
        Params p = RandomDecimatedParams(rng, w, h);
        // 0, 1 and 5 bytes per pixel are drawn too, so converters also meet formats they have no
        // picture for.
        p.bpp = static_cast<uint16_t>(rng() % 6);
        p.compression = std::array<uint32_t, 3> { 0, kUyvy, kMjpg }[rng() % 3];
        p.locked = static_cast<int32_t>(rng() % 4 != 0);
        p.inputMode = rng() % 2 ? 0x1111 : 0;
        p.exposure = static_cast<int32_t>(rng() % 20);
        auto context = MakeContext(p);
        context->HoldOffCount = static_cast<uint16_t>(rng() % 3);
        const size_t need = size_t { w } * h * 4;
        // Random lengths are capped at 1 MiB and 2 MiB, as the largest geometry would otherwise
        // ask for several times that in each round.
        size_t rawSize = std::min<size_t>(rng() % (need + 64), 1 << 20);
        size_t frameSize = std::min<size_t>(rng() % (need + 64), 1 << 21);
        if (rng() % 2) {
            // Lengths at the edge of what the geometry needs.
            const int64_t typical[] = { 345600, 414720, 342720, int64_t { w } * h, (int64_t { w } << Shift(w)) * h,
                int64_t { w } * 575, int64_t { w } * 574 - 82 };
            // Gives a length within four bytes of v, never below 0, because a wrong bound shows
            // itself right at the edge. For frames a pixel size of 0 counts as 1, so the buffer is
            // not empty merely because of it.
            const auto near = [&](int64_t v) { return static_cast<size_t>(std::max<int64_t>(0, v + rng() % 9 - 4)); };
            rawSize = near(typical[rng() % std::size(typical)]);
            frameSize = near(int64_t { w } * h * std::max<uint16_t>(p.bpp, 1));
        }
        Guarded raw = RandomRaw(rawSize, rng);
        // Half of the raw frames that can hold the marker carry it, so the decoder converters take
        // their first-field path as well.
        if (rawSize >= 4 && rng() % 2) {
            const uint8_t marker[4] = { 0x00, 0x80, 0x47, 0x02 };
            std::memcpy(raw.data(), marker, 4);
        }
        Guarded frame(frameSize);
        const Result r = Convert(convert, context.get(), frame, raw);
        SCOPED_TRACE("round " + std::to_string(round));
        if (r.status == STATUS_SUCCESS)
            EXPECT_LE(r.bytes, frame.length());
        else
            EXPECT_EQ(r.bytes, 0u);
    }
}

} // namespace
