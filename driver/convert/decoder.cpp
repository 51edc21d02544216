// Converters of the analog video decoder (model 1) and of the analog boards
// (models 7 and 17).
//
// The decoder sends a picture as two raw frames, one per field; the first
// carries a marker and is kept in WorkBuffer until the second arrives. The
// kept field is recorded at the end of WorkBuffer (its length and a check
// word), so that a second field without a kept first field is dropped
// instead of being woven with whatever WorkBuffer held, and a first field is
// woven once only. The second field is read where the bridge delivered it.
#include "driver/convert/decoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "driver/convert/frame.h"
#include "driver/convert/tone.h"

namespace {

using converter::Clamp255;
using converter::Deliver;
using converter::Drop;
using converter::FillPixels;
using converter::Frame;

constexpr size_t kRowBytes = 1440;  // one UYVY row of 720 pixels
constexpr size_t kNarrowStart = 20; // first byte of a 352-pixel row's data
constexpr uint32_t kNarrowGroups = 176;

// ---------------------------------------------------------------------------
// Field pairing

struct FieldRecord {
    uint32_t magic;
    uint32_t length;
    uint32_t check;
    uint32_t reserved;
};

// Records live in the last bytes of WorkBuffer, past any field or picture.
constexpr size_t kSingleRecord = kWorkBufferBytes - sizeof(FieldRecord);
constexpr size_t kQuadRecord = kSingleRecord - sizeof(FieldRecord);
constexpr size_t kQuadPictureRecord = kQuadRecord - sizeof(FieldRecord);
constexpr uint32_t kSingleMagic = 0x4B504946;  // "FIPK"
constexpr uint32_t kQuadMagic = 0x4B505146;    // "FQPK"
constexpr uint32_t kPictureMagic = 0x43505146; // "FQPC"

// Where a first field is kept: at its own length from the start of a
// buffer, so that the buffer holds twice the field.
struct FieldStore {
    uint8_t* record;
    uint8_t* data;
    size_t capacity;
    uint32_t magic;
};

FieldStore SingleStore(uint8_t* work) { return { work + kSingleRecord, work, kQuadPictureRecord, kSingleMagic }; }

struct Span {
    const uint8_t* data = nullptr;
    size_t length = 0;
};

bool IsFirstField(const uint8_t* raw, ULONG rawLength)
{
    if (rawLength < 4)
        return false;
    const uint32_t word = raw[0] | raw[1] << 8 | raw[2] << 16 | static_cast<uint32_t>(raw[3]) << 24;
    return word == kFirstFieldMarker;
}

void WriteRecord(uint8_t* at, const FieldRecord& record) { std::memcpy(at, &record, sizeof record); }

bool HasRecord(const uint8_t* at, uint32_t magic, uint32_t* length)
{
    FieldRecord record;
    std::memcpy(&record, at, sizeof record);
    if (record.magic != magic || record.check != (~record.length ^ magic))
        return false;
    *length = record.length;
    return true;
}

// Keeps a first field; a field the store cannot hold is not kept.
void KeepFirstField(const FieldStore& store, const uint8_t* raw, ULONG rawLength)
{
    WriteRecord(store.record, {}); // no pair while copying
    if (size_t { rawLength } * 2 > store.capacity)
        return;
    std::memcpy(store.data + rawLength, raw, rawLength);
    WriteRecord(store.record, { store.magic, rawLength, ~rawLength ^ store.magic, 0 });
}

// The kept first field, consumed; empty when there is none.
Span TakeFirstField(const FieldStore& store)
{
    uint32_t length = 0;
    if (!HasRecord(store.record, store.magic, &length) || size_t { length } * 2 > store.capacity)
        return {};
    WriteRecord(store.record, {});
    return { store.data + length, length };
}

// ---------------------------------------------------------------------------
// YUV to BGR

void PutYuv(uint8_t* dst, int32_t u, int32_t y, int32_t v)
{
    u -= 128;
    v -= 128;
    dst[0] = Clamp255(y + ((453 * u) >> 8));
    dst[1] = Clamp255(y - ((182 * v) >> 8) - ((88 * u) >> 8));
    dst[2] = Clamp255(y + ((358 * v) >> 8));
}

// A row of 720 pixels from 360 UYVY groups at byte `at` of the field; the
// second pixel of a group takes the next group's U, its own at the field's end.
void Row720(uint8_t* dst, size_t bpp, Span field, size_t at)
{
    const uint8_t* s = field.data + at;
    for (size_t g = 0; g < kRowBytes / 4; ++g, s += 4) {
        const bool last = at + 4 * g + 4 >= field.length;
        PutYuv(dst, s[0], s[1], s[2]);
        PutYuv(dst + bpp, last ? s[0] : s[4], s[3], s[2]);
        dst += 2 * bpp;
    }
}

// A row of 352 pixels: two from every 8 bytes, the second with the skipped
// group's U.
void Row352(uint8_t* dst, size_t bpp, const uint8_t* s)
{
    for (uint32_t g = 0; g < kNarrowGroups; ++g, s += 8) {
        PutYuv(dst, s[0], s[1], s[2]);
        PutYuv(dst + bpp, s[4], s[3], s[2]);
        dst += 2 * bpp;
    }
}

bool Holds720(Span field, size_t rows) { return field.data != nullptr && field.length >= rows * kRowBytes; }

bool Holds352(Span field, size_t rows)
{
    return field.data != nullptr && rows > 0
        && field.length >= kNarrowStart + (rows - 1) * kRowBytes + kNarrowGroups * 8;
}

// The first `rows` rows of the picture from the top, which is the buffer's
// end: rows of one field, or with `first`, pairs of rows woven from the two
// fields. False where a field is short.
bool RgbRows(const Frame& f, const Span* first, Span second, size_t rows)
{
    const size_t outRow = size_t { f.w } * f.bpp;
    const auto row = [&](size_t fromTop) { return f.out + (f.h - 1 - fromTop) * outRow; };
    if (f.w == 352) {
        if (!Holds352(second, rows))
            return false;
        for (size_t r = 0; r < rows; ++r)
            Row352(row(r), f.bpp, second.data + kNarrowStart + r * kRowBytes);
        return true;
    }
    if (first == nullptr) {
        if (!Holds720(second, rows))
            return false;
        for (size_t r = 0; r < rows; ++r)
            Row720(row(r), f.bpp, second, r * kRowBytes);
        return true;
    }
    const size_t pairs = rows / 2;
    if (!Holds720(*first, pairs) || !Holds720(second, pairs))
        return false;
    for (size_t i = 0; i < pairs; ++i) {
        Row720(row(2 * i), f.bpp, *first, i * kRowBytes);
        Row720(row(2 * i + 1), f.bpp, second, i * kRowBytes);
    }
    return true;
}

// Colour bytes of pixels bpp bytes apart, for the analog boards' walk; kept
// apart from converter::FillPixels, whose memset path changes how this
// converter's loop is compiled.
void FillAnalogPixels(uint8_t* out, size_t pixels, size_t bpp, uint8_t b, uint8_t g, uint8_t r)
{
    for (size_t i = 0; i < pixels; ++i, out += bpp) {
        out[0] = b;
        out[1] = g;
        out[2] = r;
    }
}

// Full-range black, as the rest of our UYVY is full range.
void FillUyvyBlack(uint8_t* out, size_t bytes)
{
    for (size_t i = 0; i < bytes; ++i)
        out[i] = i % 2 == 0 ? 0x80 : 0x00;
}

// The frame, after the checks all the decoder's converters make.
bool Start(Frame& f, PVOID deviceContext, PVOID frameBuffer, ULONG frameLength, PVOID rawFrameBuffer,
    ULONG rawFrameLength, size_t bpp)
{
    return converter::Begin(f, deviceContext, frameBuffer, frameLength, rawFrameBuffer, rawFrameLength, bpp)
        && converter::PictureFits(f, 2, 4, true);
}

// BGR pictures of the decoder. 24-bit ones take a field per raw frame and
// keep the first until the second arrives; 32-bit ones find both fields in
// one raw frame, the second from half its length, and leave the rows below
// the fields black.
NTSTATUS ConvertDecoderRgb(PVOID deviceContext, PVOID frameBuffer, ULONG frameLength, PVOID rawFrameBuffer,
    ULONG rawFrameLength, ULONG* bytesReturned, size_t bpp)
{
    Frame f;
    if (!Start(f, deviceContext, frameBuffer, frameLength, rawFrameBuffer, rawFrameLength, bpp))
        return Drop(bytesReturned);
    const bool wide = bpp == 4;
    if (f.context->DecoderLocked == 0) {
        if (wide)
            FillPixels(f.out, f.length / 4, 4, 0, 0, 200);
        else
            FillPixels(f.out, f.length / 3, 3, 197, 0, 0);
        return Deliver(bytesReturned, f.length);
    }
    Span first;
    Span second { f.raw, f.rawLength };
    size_t rows = f.h; // rows written from the buffer's end
    bool woven = false;
    if (!wide) {
        if (IsFirstField(f.raw, f.rawLength)) {
            KeepFirstField(SingleStore(f.work), f.raw, f.rawLength);
            return Drop(bytesReturned);
        }
        first = TakeFirstField(SingleStore(f.work));
        woven = f.w == 720 && (f.h == 480 || f.h == 576);
        if (!woven && !((f.w == 720 || f.w == 352) && (f.h == 240 || f.h == 288)))
            return Drop(bytesReturned);
    } else if (f.w == 720 && f.h == 572) {
        const size_t half = f.rawLength / 2;
        first = { f.raw, half };
        second = { f.raw + half, f.rawLength - half };
        rows = 572 - 2;
        woven = true;
    } else if ((f.w == 720 || f.w == 352) && f.h == 288) {
        rows = 284;
    } else {
        return Drop(bytesReturned);
    }
    if (!RgbRows(f, woven ? &first : nullptr, second, rows))
        return Drop(bytesReturned);
    FillPixels(f.out, (f.h - rows) * f.w, bpp, 0, 0, 0);
    return Deliver(bytesReturned, f.length);
}

// Four inputs in one picture of 1440 x h: the decoder steps through the
// inputs and each pair of fields rewrites the quarter of the input it came
// from. The picture is kept in WorkBuffer between frames; a quarter's rows
// past the picture's end are not written.
NTSTATUS QuadView(Frame& f, ULONG* bytesReturned)
{
    if (f.held)
        return Drop(bytesReturned);
    CameraContext* context = f.context;
    uint8_t* field = context->FieldBuffer;
    const size_t row = size_t { f.w } * 2;
    const size_t picture = row * f.h;
    if (field == nullptr || f.h < 2 || picture > kQuadPictureRecord)
        return Drop(bytesReturned);
    const bool locked = context->DecoderLocked != 0;
    const FieldStore store { f.work + kQuadRecord, field, kFieldBufferBytes, kQuadMagic };
    Span first, second;
    if (locked) {
        if (IsFirstField(f.raw, f.rawLength)) {
            KeepFirstField(store, f.raw, f.rawLength);
            context->FrameDelivered = 0;
            return Drop(bytesReturned);
        }
        second = { f.raw, f.rawLength };
        first = TakeFirstField(store);
    }
    const size_t quarterRows = (f.h - 2) / 2 + 4;
    const size_t pairs = (f.h - 2) / 2 / 2;
    if (locked && (!Holds720(first, pairs) || !Holds720(second, pairs) || second.length < 4))
        return Drop(bytesReturned);

    // A picture not composed at this size yet starts black.
    uint32_t composed = 0;
    if (!HasRecord(f.work + kQuadPictureRecord, kPictureMagic, &composed) || composed != picture) {
        FillUyvyBlack(f.work, picture);
        const uint32_t size = static_cast<uint32_t>(picture);
        WriteRecord(f.work + kQuadPictureRecord, { kPictureMagic, size, ~size ^ kPictureMagic, 0 });
    }
    const unsigned input = context->ScanInput & 3;
    const size_t top = input & 2 ? quarterRows : 0;
    uint8_t* quarter = f.work + (input & 1 ? kRowBytes : 0);
    const auto fill = [&](size_t r, const uint8_t* group) {
        if (top + r >= f.h)
            return;
        uint8_t* d = quarter + (top + r) * row;
        for (size_t i = 0; i < kRowBytes; i += 4)
            std::memcpy(d + i, group, 4);
    };
    const auto copy = [&](size_t r, const uint8_t* from) {
        if (top + r < f.h)
            std::memcpy(quarter + (top + r) * row, from, kRowBytes);
    };
    if (!locked) {
        const uint8_t noSignal[4] = { 0xD7, 0x23, 0x71, 0x23 };
        for (size_t r = 0; r < quarterRows; ++r)
            fill(r, noSignal);
    } else {
        const uint8_t* border = second.data;
        fill(0, border);
        fill(1, border);
        for (size_t i = 0; i < pairs; ++i) {
            copy(2 + 2 * i, first.data + i * kRowBytes);
            copy(3 + 2 * i, second.data + i * kRowBytes);
        }
        fill(2 + 2 * pairs, border);
        fill(3 + 2 * pairs, border);
        context->FrameDelivered = 1;
    }
    std::memcpy(f.out, f.work, picture);
    return Deliver(bytesReturned, f.length);
}

} // namespace

NTSTATUS ConvertDecoderUyvy(PDEVICE_OBJECT, PVOID deviceContext, PVOID, PVOID frameBuffer, ULONG frameLength,
    PVOID rawFrameBuffer, ULONG rawFrameLength, ULONG, ULONG* bytesReturned, ULONG, ULONG)
{
    Frame f;
    if (!Start(f, deviceContext, frameBuffer, frameLength, rawFrameBuffer, rawFrameLength, 2))
        return Drop(bytesReturned);
    CameraContext* context = f.context;
    if (f.w == 1440)
        return QuadView(f, bytesReturned);
    if (context->DecoderLocked == 0) {
        for (ULONG i = 0; i + 4 <= f.length; i += 4) {
            f.out[i] = 0xD7;
            f.out[i + 1] = 0x23;
            f.out[i + 2] = 0x71;
            f.out[i + 3] = 0x23;
        }
        return Deliver(bytesReturned, f.length);
    }
    if (IsFirstField(f.raw, f.rawLength)) {
        KeepFirstField(SingleStore(f.work), f.raw, f.rawLength);
        context->FrameDelivered = 0;
        return Drop(bytesReturned);
    }
    const Span second { f.raw, f.rawLength };
    const Span first = TakeFirstField(SingleStore(f.work));
    const size_t outRow = size_t { f.w } * 2;
    if (f.w == 720 && (f.h == 240 || f.h == 288)) {
        if (!Holds720(second, f.h))
            return Drop(bytesReturned);
        std::memcpy(f.out, second.data, f.h * kRowBytes);
    } else if (f.w == 720 && (f.h == 480 || f.h == 576 || f.h == 625)) {
        const size_t pairs = f.h / 2;
        if (!Holds720(first, pairs) || !Holds720(second, pairs))
            return Drop(bytesReturned);
        for (size_t i = 0; i < pairs; ++i) {
            std::memcpy(f.out + 2 * i * outRow, first.data + i * kRowBytes, kRowBytes);
            std::memcpy(f.out + (2 * i + 1) * outRow, second.data + i * kRowBytes, kRowBytes);
        }
        FillUyvyBlack(f.out + 2 * pairs * outRow, (f.h - 2 * pairs) * outRow);
    } else if (f.w == 352 && (f.h == 240 || f.h == 288)) {
        if (!Holds352(second, f.h))
            return Drop(bytesReturned);
        for (size_t r = 0; r < f.h; ++r) {
            const uint8_t* s = second.data + kNarrowStart + r * kRowBytes;
            uint8_t* d = f.out + r * outRow;
            for (uint32_t g = 0; g < kNarrowGroups; ++g)
                std::memcpy(d + 4 * g, s + 8 * g, 4);
        }
    } else {
        return Drop(bytesReturned);
    }
    context->FrameDelivered = 1;
    return Deliver(bytesReturned, f.length);
}

// A converter of the table that forms its picture with body(..., bpp).
#define ZELCAM_SIZED_CONVERTER(name, body, bpp)                                                                        \
    NTSTATUS name(PDEVICE_OBJECT, PVOID deviceContext, PVOID, PVOID frameBuffer, ULONG frameLength,                    \
        PVOID rawFrameBuffer, ULONG rawFrameLength, ULONG, ULONG* bytesReturned, ULONG, ULONG)                         \
    {                                                                                                                  \
        return body(deviceContext, frameBuffer, frameLength, rawFrameBuffer, rawFrameLength, bytesReturned, bpp);      \
    }

ZELCAM_SIZED_CONVERTER(ConvertDecoderRgb24, ConvertDecoderRgb, 3)

ZELCAM_SIZED_CONVERTER(ConvertDecoderRgb32, ConvertDecoderRgb, 4)

// Two fields of 8-bit luminance, each field row giving four picture rows.
NTSTATUS ConvertDecoderWide(PDEVICE_OBJECT, PVOID deviceContext, PVOID, PVOID frameBuffer, ULONG frameLength,
    PVOID rawFrameBuffer, ULONG rawFrameLength, ULONG, ULONG* bytesReturned, ULONG, ULONG)
{
    Frame f;
    if (!Start(f, deviceContext, frameBuffer, frameLength, rawFrameBuffer, rawFrameLength, 0))
        return Drop(bytesReturned);
    if ((f.w != 1440 && f.w != 1428) || (f.bpp != 3 && f.bpp != 4))
        return Drop(bytesReturned);
    if (f.context->DecoderLocked == 0 && f.context->InputMode != 0x1111) {
        FillPixels(f.out, f.length / f.bpp, f.bpp, 197, 0, 0);
        return Deliver(bytesReturned, f.length);
    }
    if (IsFirstField(f.raw, f.rawLength)) {
        KeepFirstField(SingleStore(f.work), f.raw, f.rawLength);
        return Drop(bytesReturned);
    }
    const Span second { f.raw, f.rawLength };
    const Span first = TakeFirstField(SingleStore(f.work));
    const size_t rows = f.h / 4;
    if (first.data == nullptr || first.length < rows * f.w || second.length < rows * f.w)
        return Drop(bytesReturned);

    uint8_t level[256];
    const int64_t brightness = f.context->Brightness;
    for (int32_t y = 0; y < 256; ++y)
        level[y] = Clamp255(brightness + y);
    const size_t outRow = size_t { f.w } * f.bpp;
    for (size_t i = 0; i < rows; ++i) {
        const uint8_t* a = first.data + i * f.w;
        const uint8_t* b = second.data + i * f.w;
        const uint8_t* above = i > 0 ? b - f.w : nullptr;
        uint8_t* r0 = f.out + (f.h - 1 - 4 * i) * outRow;
        uint8_t* r1 = r0 - outRow;
        uint8_t* r2 = r1 - outRow;
        uint8_t* r3 = r2 - outRow;
        for (size_t x = 0; x < f.w; ++x) {
            const uint32_t va = level[a[x]];
            const uint32_t vb = level[b[x]];
            const uint32_t vu = above != nullptr ? level[above[x]] : 255;
            const size_t o = x * f.bpp;
            r0[o] = r0[o + 1] = r0[o + 2] = static_cast<uint8_t>((va + vu) / 2);
            r1[o] = r1[o + 1] = r1[o + 2] = static_cast<uint8_t>(va);
            r2[o] = r2[o + 1] = r2[o + 2] = static_cast<uint8_t>((va + vb) / 2);
            r3[o] = r3[o + 1] = r3[o + 2] = static_cast<uint8_t>(vb);
        }
    }
    FillPixels(f.out, (f.h - 4 * rows) * f.w, f.bpp, 0, 0, 0);
    return Deliver(bytesReturned, f.length);
}

// ---------------------------------------------------------------------------
// Analog boards: both fields of a grey picture in one raw frame, walked
// backwards with constants per geometry.

namespace {

struct AnalogGeometry {
    int64_t product;
    int64_t s, a, k, j, x, d1, d2;
};

constexpr AnalogGeometry kAnalogGeometries[] = {
    { 140505, 0, 4, 1, -4, 125, 3, 0 },   // 493 x 285
    { 210615, -5, 1, -1, 0, 327, 4, 3 },  // 739 x 285
    { 282489, 1, 1, 1, -3, 245, 3, -1 },  // 493 x 573
    { 423447, -7, -3, -1, 0, 657, 4, 1 }, // 739 x 573
};
constexpr AnalogGeometry kOtherAnalogGeometry { 0, 0, 4, -1, 0, 6, 3, 0 };

NTSTATUS ConvertAnalog(PVOID deviceContext, PVOID frameBuffer, ULONG frameLength, PVOID rawFrameBuffer,
    ULONG rawFrameLength, ULONG* bytesReturned, int64_t bpp)
{
    CameraContext* context = ContextOf(deviceContext);
    if (context == nullptr || frameBuffer == nullptr || rawFrameBuffer == nullptr)
        return Drop(bytesReturned);
    context->HoldOffCount.decrementIfPositive();
    if (frameLength == 0 || rawFrameLength == 0)
        return Drop(bytesReturned);
    const int64_t t = context->FrameWidth;
    const int64_t h = context->FrameHeight;
    if (t == 0)
        return Drop(bytesReturned);
    const auto* raw = static_cast<const uint8_t*>(rawFrameBuffer);
    auto* out = static_cast<uint8_t*>(frameBuffer);
    const int64_t rawLength = rawFrameLength;
    const int64_t length = frameLength;

    AnalogGeometry g = kOtherAnalogGeometry;
    for (const AnalogGeometry& candidate : kAnalogGeometries)
        if (candidate.product == t * h)
            g = candidate;

    uint8_t tone[256];
    const int64_t brightness = context->Brightness;
    const int64_t contrast = context->Contrast;
    for (int64_t p = 0; p < 256; ++p)
        tone[p] = converter::Level(p, brightness, contrast);

    // Pixels the walk does not reach stay black.
    FillAnalogPixels(out, frameLength / bpp, static_cast<size_t>(bpp), 0, 0, 0);

    const bool tall = h == 573;
    const int64_t a0 = 2 * t - g.s;
    const int64_t half = a0 + rawLength / 2 + t / 2 - g.a;
    int64_t up = length - (tall ? 3 : 1) * t * bpp;
    int64_t lo = up - t * bpp;
    int64_t su = a0;
    int64_t sl = tall ? half : a0 + t - g.a + 2;
    // The field order flips at long exposures.
    if (context->Exposure >= 9) {
        su = tall ? half - g.d2 : half + g.d1 - t - g.d2 + 2;
        sl = tall ? half : half + g.d1;
    }
    int64_t pairs = g.x + ((rawLength - 4 * t) >> (tall ? 1 : 2));
    const int64_t jump = g.j + (tall ? 2 : 3) * t;
    const int64_t passStep = (t - g.k + 1) * bpp;
    int64_t limit = t - g.k + 1;
    int64_t count = 0;
    const auto put = [&](int64_t at, int64_t from) {
        if (at >= 0 && at + 3 <= length && from >= 0 && from < rawLength) {
            const uint8_t v = tone[raw[from]];
            out[at] = out[at + 1] = out[at + 2] = v;
        }
    };
    // Output positions only decrease, so the walk ends once both are below the buffer.
    for (; pairs > 0 && up >= 0; --pairs) {
        put(up, su);
        put(lo, sl);
        if (++count == limit) {
            up -= passStep;
            lo -= passStep;
            su += jump;
            sl += jump;
            count = 0;
            limit = t - g.k;
        } else {
            up -= bpp;
            lo -= bpp;
            --su;
            --sl;
        }
    }
    return Deliver(bytesReturned, frameLength);
}

} // namespace

ZELCAM_SIZED_CONVERTER(ConvertAnalog24, ConvertAnalog, 3)

ZELCAM_SIZED_CONVERTER(ConvertAnalog32, ConvertAnalog, 4)

#undef ZELCAM_SIZED_CONVERTER
