#include "sim/camera/raw_frames.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <memory>

#include <jpeglib.h>

namespace zelcam::sim {

namespace {

uint8_t clampByte(double v)
{
    return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

bool isOneOf(unsigned value, std::initializer_list<unsigned> set)
{
    return std::find(set.begin(), set.end(), value) != set.end();
}

// The decoder sends 720 pixels of UYVY per field line.
constexpr uint32_t kDecoderLine = 720 * 2;

// Noise for fields without a signal: the same for the same frame number.
struct Noise {
    uint64_t state;
    explicit Noise(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint8_t next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<uint8_t>(state >> 24);
    }
};

// Mosaic cell of colour c at logical row parity yOdd, column parity xOdd:
// blue at even/even, red at odd/odd, green elsewhere.
uint8_t mosaicCell(Rgb c, bool yOdd, bool xOdd)
{
    if (!yOdd && !xOdd)
        return c.b;
    if (yOdd && xOdd)
        return c.r;
    return c.g;
}

uint32_t clampRow(int64_t y, uint32_t h)
{
    if (y < 0 || h == 0)
        return 0;
    return static_cast<uint32_t>(std::min<int64_t>(y, h - 1));
}

// Raw lines are built once and copied: consecutive lines alternate in
// mosaic phase, and except for the ramp every picture row is the same.
class LineCache {
public:
    LineCache(uint32_t length, const Pattern& p)
        : rowDependent_(p.kind == Pattern::Ramp)
    {
        for (auto& slot : slots_)
            slot.bytes.resize(length);
    }

    template <class Build> const uint8_t* get(uint32_t row, bool odd, Build build)
    {
        Slot& slot = slots_[odd ? 1 : 0];
        const uint32_t key = rowDependent_ ? row : 0;
        if (!slot.valid || slot.key != key) {
            build(slot.bytes.data());
            slot.key = key;
            slot.valid = true;
        }
        return slot.bytes.data();
    }

private:
    struct Slot {
        std::vector<uint8_t> bytes;
        uint32_t key = 0;
        bool valid = false;
    };
    bool rowDependent_;
    Slot slots_[2];
};

// An image sensor sees the scene through its lens turned by half a turn, and
// the mosaic and grey converters turn it back; a sensor frame therefore holds
// the picture rotated, so that the pattern comes out the right way up.
Rgb projected(const Pattern& p, uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    return patternColour(p, w - 1 - std::min(x, w - 1), h - 1 - std::min(y, h - 1), w, h);
}

// Bayer and full-width lines: raw byte i holds logical cell i - bayerOffset
// of a mosaic whose lines are lineLength pixels, each line standing for one
// picture row of frameWidth columns.
void fillMosaic(uint8_t* data, uint32_t n, const RawFormat& f, const Pattern& p)
{
    const int64_t line = f.lineLength;
    const uint32_t w = f.frameWidth;
    const uint32_t h = f.frameHeight;
    if (line == 0 || w == 0)
        return;
    LineCache cache(static_cast<uint32_t>(line), p);
    uint32_t i = 0;
    while (i < n) {
        const int64_t j = static_cast<int64_t>(i) - f.bayerOffset;
        const int64_t y = j >= 0 ? j / line : -((-j + line - 1) / line);
        const int64_t x = j - y * line;
        const uint32_t row = clampRow(y, h);
        const bool yOdd = (y & 1) != 0;
        const uint8_t* bytes = cache.get(row, yOdd, [&](uint8_t* out) {
            for (int64_t c = 0; c < line; ++c)
                out[c] = mosaicCell(projected(p, static_cast<uint32_t>(c * w / line), row, w, h), yOdd, (c & 1) != 0);
        });
        const auto count = static_cast<uint32_t>(std::min<int64_t>(line - x, n - i));
        std::memcpy(data + i, bytes + x, count);
        i += count;
    }
}

// Rows of `line` bytes from build(out, row) for rows 0, 1 ... of the run.
template <class Build> void fillRows(uint8_t* data, uint32_t n, uint32_t line, LineCache& cache, Build build)
{
    if (line == 0)
        return;
    for (uint32_t start = 0, r = 0; start < n; start += line, ++r) {
        const uint8_t* bytes = cache.get(r, false, [&](uint8_t* out) { build(out, r); });
        std::memcpy(data + start, bytes, std::min(line, n - start));
    }
}

void fillGrey(uint8_t* data, uint32_t n, const RawFormat& f, const Pattern& p)
{
    const uint32_t w = f.lineLength;
    LineCache cache(w, p);
    fillRows(data, n, w, cache, [&](uint8_t* out, uint32_t r) {
        for (uint32_t x = 0; x < w; ++x)
            out[x] = lumaOf(projected(p, x, clampRow(r, f.frameHeight), w, f.frameHeight));
    });
}

// Rows of `line` bytes holding a w-pixel UYVY picture row (picture row
// firstRow + r * rowStep); the rest of a row, and rows past h, are zero.
void fillUyvyRows(uint8_t* data, uint32_t n, uint32_t line, uint32_t w, uint32_t h, uint32_t firstRow,
    uint32_t rowStep, uint32_t pictureHeight, const Pattern& p)
{
    LineCache cache(line, p);
    fillRows(data, n, line, cache, [&](uint8_t* out, uint32_t r) {
        std::fill(out, out + line, 0);
        if (r >= h)
            return;
        const uint32_t y = clampRow(firstRow + int64_t { r } * rowStep, pictureHeight);
        for (uint32_t x = 0; x + 1 < w && 2 * x + 4 <= line; x += 2) {
            const Yuv a = yuvOf(patternColour(p, x, y, w, pictureHeight));
            const Yuv b = yuvOf(patternColour(p, x + 1, y, w, pictureHeight));
            out[2 * x] = a.u;
            out[2 * x + 1] = a.y;
            out[2 * x + 2] = a.v;
            out[2 * x + 3] = b.y;
        }
    });
}

void fillDecoderField(uint8_t* data, uint32_t n, const RawFormat& f, const Pattern& p, bool first,
    bool signal, uint64_t frameNumber)
{
    if (signal) {
        const uint32_t lines = f.rawLength / kDecoderLine;
        fillUyvyRows(data, n, kDecoderLine, 720, lines, first ? 0 : 1, 2, 2 * lines, p);
    } else {
        Noise noise(frameNumber);
        for (uint32_t i = 0; i < n; ++i)
            data[i] = noise.next();
    }
    uint8_t marker[4];
    for (int k = 0; k < 4; ++k)
        marker[k] = static_cast<uint8_t>(kFirstFieldMarker >> (8 * k));
    if (first)
        std::memcpy(data, marker, std::min<uint32_t>(4, n));
    else if (n >= 4 && std::memcmp(data, marker, 4) == 0)
        data[0] ^= 1; // a second field never opens like a first one
}

// Two grey fields of lines of lineLength bytes. A frame of an odd number of
// lines (575) splits after the larger half: the second field starts at the
// first whole line past half the raw frame. At full height field line r is
// picture row 2r (first field) or 2r + 1 (second); at half height each
// field is the whole picture, line r being row r.
void fillAnalogFields(uint8_t* data, uint32_t n, const RawFormat& f, const Pattern& p)
{
    const uint32_t line = f.lineLength;
    if (line == 0)
        return;
    const uint32_t second = std::min(n, (f.rawLength / 2 + line - 1) / line * line);
    const uint32_t h = f.height;
    const bool interlaced = h > 288;
    for (uint32_t field = 0; field < 2; ++field) {
        const uint32_t start = field == 0 ? 0 : second;
        const uint32_t end = field == 0 ? second : n;
        LineCache cache(line, p);
        fillRows(data + start, end - start, line, cache, [&](uint8_t* out, uint32_t r) {
            const uint32_t y = clampRow(interlaced ? int64_t { r } * 2 + field : int64_t { r }, h);
            for (uint32_t x = 0; x < line; ++x)
                out[x] = lumaOf(patternColour(p, x, y, line, h));
        });
    }
}

// The picture in the output's own layout, for a camera whose frames the
// driver copies as they come: RGB as a bottom-up DIB of BGR or BGRx pixels,
// UYVY rows top-down; as much of it as the raw frame holds.
void fillPicture(uint8_t* data, uint32_t n, const RawFormat& f, const Pattern& p)
{
    const uint32_t w = f.width;
    const uint32_t h = f.height;
    if (f.subtype == Subtype::Uyvy) {
        fillUyvyRows(data, n, 2 * w, w, h, 0, 1, h, p);
        return;
    }
    const uint32_t bytes = f.subtype == Subtype::Rgb32 ? 4 : 3;
    const uint32_t stride = f.lineLength;
    LineCache cache(stride, p);
    fillRows(data, n, stride, cache, [&](uint8_t* out, uint32_t r) {
        std::fill(out, out + stride, 0);
        const uint32_t y = h - 1 - clampRow(r, h);
        for (uint32_t x = 0; x < w; ++x) {
            const Rgb c = patternColour(p, x, y, w, h);
            out[x * bytes] = c.b;
            out[x * bytes + 1] = c.g;
            out[x * bytes + 2] = c.r;
        }
    });
}

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void onJpegError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Encodes w x h RGB pixels; empty on failure.
std::vector<uint8_t> encodeRgb(const std::vector<uint8_t>& rgb, uint32_t w, uint32_t h, int quality)
{
    jpeg_compress_struct info {};
    JpegError error {};
    info.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = onJpegError;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        std::free(out);
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = w;
    info.image_height = h;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, std::clamp(quality, 1, 100), TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        auto* row = const_cast<JSAMPLE*>(rgb.data() + size_t { info.next_scanline } * w * 3);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<uint8_t> jpeg(out, out + size);
    jpeg_destroy_compress(&info);
    std::free(out);
    return jpeg;
}

std::vector<uint8_t> patternPixels(const Pattern& p, uint32_t w, uint32_t h)
{
    std::vector<uint8_t> rgb(size_t { w } * h * 3);
    size_t i = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const Rgb c = patternColour(p, x, y, w, h);
            rgb[i++] = c.r;
            rgb[i++] = c.g;
            rgb[i++] = c.b;
        }
    return rgb;
}

// The JPEG the camera sends: the highest quality from the starting one, in
// steps of 10, that fits; noise at full quality when oversize is asked for.
std::vector<uint8_t> cameraJpeg(const RawFormat& f, const Pattern& p, const GeneratorOptions& options)
{
    if (options.oversize) {
        std::vector<uint8_t> rgb(size_t { f.width } * f.height * 3);
        Noise noise(1);
        for (auto& byte : rgb)
            byte = noise.next();
        return encodeRgb(rgb, f.width, f.height, 100);
    }
    const auto rgb = patternPixels(p, f.width, f.height);
    std::vector<uint8_t> jpeg;
    for (int q = options.jpegQuality; q > 0; q -= 10) {
        jpeg = encodeRgb(rgb, f.width, f.height, q);
        if (jpeg.size() <= f.rawLength)
            break;
    }
    return jpeg;
}

} // namespace

unsigned barAt(uint32_t x, uint32_t w)
{
    return w == 0 ? 0 : static_cast<unsigned>(std::min<uint64_t>(7, uint64_t { x } * 8 / w));
}

Rgb patternColour(const Pattern& pattern, uint32_t x, uint32_t y, uint32_t w, uint32_t)
{
    switch (pattern.kind) {
    case Pattern::ColourBars:
        return kBarColours[barAt(x, w)];
    case Pattern::MovingBars: {
        const uint64_t step = uint64_t { x } * Pattern::kMovingSteps / std::max(w, 1u);
        return step == pattern.phase % Pattern::kMovingSteps ? Pattern::kStripe : kBarColours[barAt(x, w)];
    }
    case Pattern::Flat:
        return pattern.colour;
    case Pattern::Ramp: {
        const auto v = static_cast<uint8_t>(x + y);
        return { v, v, v };
    }
    }
    return {};
}

uint8_t lumaOf(Rgb c)
{
    return static_cast<uint8_t>((77 * c.r + 150 * c.g + 29 * c.b + 128) >> 8);
}

Yuv yuvOf(Rgb c)
{
    const double y = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
    return { clampByte(y), clampByte(128 + (c.b - y) / 1.772), clampByte(128 + (c.r - y) / 1.402) };
}

RawFormat chooseRawFormat(unsigned model, uint32_t width, uint32_t height, Subtype subtype, bool mirrored)
{
    RawFormat f;
    f.model = model;
    f.width = width;
    f.height = height;
    f.subtype = subtype;
    f.frameWidth = width;
    f.frameHeight = height;
    f.lineLength = width;
    const uint32_t w = width;
    const uint32_t h = height;
    const bool uyvy = subtype == Subtype::Uyvy;

    auto bayer = [&](int32_t offset) {
        f.kind = RawFormat::Bayer;
        f.bayerOffset = offset;
        f.rawLength = w * h;
    };
    // The small formats of these sensors send whole sensor lines of
    // `line` pixels, which the converter decimates.
    auto fullWidth = [&](uint32_t line) {
        f.kind = RawFormat::FullWidthLines;
        f.lineLength = line;
        f.rawLength = h * line;
    };
    auto asUyvy = [&](uint32_t rawLength) {
        f.kind = RawFormat::Uyvy;
        f.lineLength = 2 * w;
        f.rawLength = rawLength;
    };

    switch (model) {
    case 0:
        f.kind = RawFormat::Ramp;
        f.rawLength = w * h;
        break;
    case 1:
        f.kind = RawFormat::DecoderField;
        f.lineLength = kDecoderLine;
        f.rawLength = (h == 240 || h == 480) ? 345'600 : h == 960 ? 342'720 : 414'720;
        break;
    case 2: case 3: case 4: case 8: case 22: case 23: case 27:
        bayer(0);
        break;
    case 13: case 15: case 19:
        // These sensors open the frame with a G/R line.
        bayer(static_cast<int32_t>(w));
        break;
    case 21:
        bayer(mirrored ? 0 : 1);
        break;
    case 5: case 6:
        if (w == 1024 || w == 2048)
            bayer(0);
        else if (w == 512 || w == 256)
            fullWidth(1024);
        break;
    case 9:
        if (isOneOf(w, { 864, 1280, 2136, 2592 }))
            bayer(0);
        else if (w == 640 || w == 320)
            fullWidth(1280);
        break;
    case 10:
        if (uyvy) {
            asUyvy(w == 640 || w == 320 ? h * 5120 : w * h * 2);
            if (w == 640 || w == 320)
                f.lineLength = 5120;
        } else if (w == 640 || w == 320) {
            fullWidth(1280);
        } else {
            bayer(0);
        }
        break;
    case 7: case 17:
        // Both boards send 575 lines a frame: model 7 of 739 pixels at its
        // 740-wide formats, model 17 of 492 at its 492-wide ones (its
        // 493 x 574 - 82 bytes are 575 such lines).
        f.kind = RawFormat::AnalogFields;
        f.frameWidth = model == 7 ? w - 1 : w + 1;
        f.frameHeight = h - 3;
        f.lineLength = model == 7 ? w - 1 : w;
        f.rawLength = w == 740 ? f.frameWidth * 575 : f.frameWidth * 574 - 82;
        break;
    case 14:
        f.bayerOffset = static_cast<int32_t>(w);
        if (subtype == Subtype::Mjpg) {
            f.kind = RawFormat::Mjpg;
            f.rawLength = w > 800 ? 192'000 : 48'000;
        } else if (uyvy) {
            asUyvy(w * h * 2);
        } else {
            f.kind = RawFormat::Bayer;
            f.rawLength = w > 800 ? 48'000 : w * h * 2;
        }
        break;
    case 18:
        if (uyvy) {
            asUyvy(w * h * 2);
        } else {
            // At 640 x 480 as at 1280 x 1024 the sensor sends a w x h mosaic
            // for the base colour converter.
            bayer(0);
        }
        break;
    case 24:
        f.kind = RawFormat::Grey;
        f.bayerOffset = static_cast<int32_t>(w);
        f.rawLength = (h + 2) * w;
        break;
    case 20:
        bayer(0);
        break;
    case 26:
        // The driver copies its frames as they come, and they hold half as
        // many bytes as the picture has pixels.
        f.kind = RawFormat::Picture;
        f.lineLength = uyvy ? 2 * w : (w * (subtype == Subtype::Rgb32 ? 4 : 3) + 3) / 4 * 4;
        f.rawLength = w * h / 2;
        break;
    default:
        break;
    }
    if (f.kind == RawFormat::None)
        f.rawLength = 0;
    return f;
}

Pattern patternFromEnvironment()
{
    const char* value = std::getenv(kPatternVariable);
    const std::string name = value ? value : "";
    if (name == "bars")
        return Pattern::bars();
    if (name == "ramp")
        return Pattern::ramp();
    if (!name.empty() && name != "moving") {
        static std::once_flag once;
        std::call_once(once, [&name] {
            std::cerr << kPatternVariable << ": '" << name << "' is not moving, bars or ramp; showing the moving bars\n";
        });
    }
    return Pattern::moving();
}

ScopedPattern::ScopedPattern(const char* name)
{
    if (const char* value = std::getenv(kPatternVariable))
        saved_ = value;
    ::setenv(kPatternVariable, name, 1);
}

ScopedPattern::~ScopedPattern()
{
    if (saved_)
        ::setenv(kPatternVariable, saved_->c_str(), 1);
    else
        ::unsetenv(kPatternVariable);
}

bool isFirstField(FieldSequence sequence, uint64_t frameNumber)
{
    switch (sequence) {
    case FieldSequence::Alternating:
        return frameNumber % 2 == 0;
    case FieldSequence::NoFirstField:
        return false;
    case FieldSequence::FirstFieldTwice:
        return frameNumber % 3 != 2;
    }
    return false;
}

std::function<bool()> decoderLockProbe(const SimCamera& camera, uint8_t decoderAddress)
{
    return [&camera, decoderAddress] {
        const auto status = camera.chipRegister(decoderAddress, 31);
        return status && (*status & 0x80) != 0;
    };
}

std::vector<uint8_t> encodeJpeg(const Pattern& pattern, uint32_t width, uint32_t height, int quality)
{
    return encodeRgb(patternPixels(pattern, width, height), width, height, quality);
}

DecodedPicture decodeJpeg(const uint8_t* data, size_t size)
{
    jpeg_decompress_struct info {};
    JpegError error {};
    info.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = onJpegError;
    // Warnings (a cut picture, say) are failures too: only whole JPEGs decode.
    error.mgr.emit_message = [](j_common_ptr common, int level) {
        if (level < 0)
            onJpegError(common);
    };
    DecodedPicture picture;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        picture.width = picture.height = 0;
        picture.rgb.clear();
        return picture;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    picture.rgb.resize(size_t { info.output_width } * info.output_height * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPLE* row = picture.rgb.data() + size_t { info.output_scanline } * info.output_width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    picture.width = info.output_width;
    picture.height = info.output_height;
    jpeg_destroy_decompress(&info);
    return picture;
}

FrameGenerator makeGenerator(const RawFormat& format, Pattern pattern, const GeneratorOptions& options)
{
    // A moving pattern's JPEGs are made once for each place of its stripe.
    std::vector<std::shared_ptr<const std::vector<uint8_t>>> jpegs;
    if (format.kind == RawFormat::Mjpg) {
        const uint32_t places = pattern.kind == Pattern::MovingBars ? Pattern::kMovingSteps : 1;
        for (uint32_t i = 0; i < places; ++i)
            jpegs.push_back(std::make_shared<const std::vector<uint8_t>>(
                cameraJpeg(format, pattern.atFrame(uint64_t { i } * Pattern::kFramesPerStep), options)));
    }

    return [format, pattern, options, jpegs](uint8_t* data, uint32_t length, uint64_t frameNumber) -> uint32_t {
        const uint32_t n = std::min(length, format.rawLength);
        std::fill(data + n, data + length, 0);
        uint32_t sent = n;
        const Pattern shown = pattern.atFrame(frameNumber);
        switch (format.kind) {
        case RawFormat::None:
            break;
        case RawFormat::Bayer:
        case RawFormat::FullWidthLines: {
            RawFormat mosaic = format;
            if (format.kind == RawFormat::Bayer)
                mosaic.lineLength = format.frameWidth;
            fillMosaic(data, n, mosaic, shown);
            break;
        }
        case RawFormat::Grey:
            fillGrey(data, n, format, shown);
            break;
        case RawFormat::Uyvy:
            fillUyvyRows(data, n, format.lineLength, format.width, format.height, 0, 1, format.height,
                shown);
            break;
        case RawFormat::Mjpg: {
            const auto& jpeg = jpegs[jpegs.size() > 1 ? shown.phase % jpegs.size() : 0];
            const auto size = static_cast<uint32_t>(std::min<size_t>(jpeg->size(), n));
            std::memcpy(data, jpeg->data(), size);
            std::fill(data + size, data + n, 0);
            sent = size;
            break;
        }
        case RawFormat::DecoderField: {
            const bool signal = !options.signalPresent || options.signalPresent();
            fillDecoderField(data, n, format, shown, isFirstField(options.fieldSequence, frameNumber), signal,
                frameNumber);
            break;
        }
        case RawFormat::AnalogFields:
            fillAnalogFields(data, n, format, shown);
            break;
        case RawFormat::Picture:
            fillPicture(data, n, format, shown);
            break;
        case RawFormat::Ramp:
            for (uint32_t i = 0; i < n; ++i)
                data[i] = static_cast<uint8_t>(i);
            break;
        }
        return sent;
    };
}

} // namespace zelcam::sim
