#pragma once
// Raw frames with known content, laid out as the bridge sends them for each
// camera model and format: a Bayer mosaic, grey lines, full-width sensor
// lines, UYVY, JPEG, decoder fields or the analog board's paired fields.
//
// The sim knows the raw geometry of every model on its own, from plain
// numbers, so that it never depends on the driver it is there to test; the
// driver's tests compare the two.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/camera/sim_camera.h"

namespace zelcam::sim {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;

    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The eight bars, left to right.
inline constexpr Rgb kBarColours[8] = {
    { 255, 255, 255 }, // white
    { 255, 255, 0 },   // yellow
    { 0, 255, 255 },   // cyan
    { 0, 255, 0 },     // green
    { 255, 0, 255 },   // magenta
    { 255, 0, 0 },     // red
    { 0, 0, 255 },     // blue
    { 0, 0, 0 },       // black
};

struct Pattern {
    enum Kind {
        ColourBars, // kBarColours, eight equal vertical bars
        Flat,       // one colour everywhere
        Ramp,       // grey (x + y) mod 256
        MovingBars, // the bars with a grey stripe that steps across them, so a live picture moves
    };
    Kind kind = ColourBars;
    Rgb colour;         // Flat only
    uint32_t phase = 0; // MovingBars: where the stripe stands, 0 to kMovingSteps - 1

    // The stripe is a sixteenth of the width and steps on every few frames.
    static constexpr uint32_t kMovingSteps = 16;
    static constexpr uint32_t kFramesPerStep = 4;
    static constexpr Rgb kStripe { 128, 128, 128 };

    static Pattern bars() { return {}; }
    static Pattern flat(Rgb colour) { return { Flat, colour }; }
    static Pattern ramp() { return { Ramp, {} }; }
    static Pattern moving() { return { MovingBars, {} }; }

    friend bool operator==(const Pattern&, const Pattern&) = default;

    // The pattern as frame n shows it.
    Pattern atFrame(uint64_t frameNumber) const
    {
        Pattern p = *this;
        if (kind == MovingBars)
            p.phase = static_cast<uint32_t>((frameNumber / kFramesPerStep) % kMovingSteps);
        return p;
    }
};

// What the simulated cameras show, from ZELCAM_SIM_PATTERN: "moving" (the
// default), "bars" or "ramp". Another value is said once on stderr and shows
// the moving bars.
inline constexpr const char* kPatternVariable = "ZELCAM_SIM_PATTERN";
Pattern patternFromEnvironment();

// Sets ZELCAM_SIM_PATTERN while in scope, for a test whose pictures are
// checked against a still pattern; restores what was set before.
class ScopedPattern {
public:
    explicit ScopedPattern(const char* name);
    ~ScopedPattern();
    ScopedPattern(const ScopedPattern&) = delete;
    ScopedPattern& operator=(const ScopedPattern&) = delete;

private:
    std::optional<std::string> saved_;
};

// The pattern's colour at picture column x, row y of a w x h picture.
Rgb patternColour(const Pattern& pattern, uint32_t x, uint32_t y, uint32_t w, uint32_t h);
// Which bar column x of a w-wide picture lies in.
unsigned barAt(uint32_t x, uint32_t w);
// The grey a sensor without colour gives for this colour.
uint8_t lumaOf(Rgb colour);

struct Yuv {
    uint8_t y = 0, u = 0, v = 0;
};
// Full-range YUV, the inverse of the conversion the decoder converters apply.
Yuv yuvOf(Rgb colour);

enum class Subtype { Rgb24, Rgb32, Uyvy, Mjpg };

// The raw frame of one model and format. Plain numbers, so that a test can
// also build one by hand.
struct RawFormat {
    enum Kind {
        None,           // the camera sends nothing (raw length 0)
        Bayer,          // 1 byte per pixel, rows of frameWidth, mosaic at bayerOffset
        Grey,           // 8-bit grey, rawLength / lineLength rows
        FullWidthLines, // Bayer lines of lineLength pixels, the picture decimated from them
        Uyvy,           // rows of lineLength bytes, U Y0 V Y1 groups
        Mjpg,           // a JPEG of width x height, zero-padded to rawLength
        DecoderField,   // one UYVY field of 720 pixels per frame, first or second
        AnalogFields,   // two grey fields, the second from the first whole line past rawLength / 2
        Picture,        // the picture as the format lays it out: a bottom-up DIB, or UYVY rows
        Ramp,           // byte i is i mod 256
    };

    unsigned model = 0;
    uint32_t width = 0, height = 0; // the format's picture size
    Subtype subtype = Subtype::Rgb24;
    Kind kind = None;
    uint32_t frameWidth = 0, frameHeight = 0; // the raw geometry the converters use
    int32_t bayerOffset = 0;                  // raw byte of mosaic cell (0, 0)
    uint32_t lineLength = 0;                  // bytes from one raw line to the next
    uint32_t rawLength = 0;                   // bytes in one raw frame
};

// The raw frame the bridge sends for a model and format. Model 21's mosaic
// phase follows its mirror setting. Unknown models give Kind None.
RawFormat chooseRawFormat(unsigned model, uint32_t width, uint32_t height, Subtype subtype,
    bool mirrored = false);

// Order of first (F) and second (S) fields from the decoder.
enum class FieldSequence {
    Alternating,     // F S F S ...
    NoFirstField,    // S S S ...
    FirstFieldTwice, // F F S F F S ...
};

struct GeneratorOptions {
    // DecoderField: the field order, and whether the decoder sees a signal
    // (no probe: always). Without a signal the fields carry noise.
    FieldSequence fieldSequence = FieldSequence::Alternating;
    std::function<bool()> signalPresent;
    // Mjpg: the starting quality, lowered until the picture fits the raw
    // length. Oversize sends a picture that cannot fit, cut at the raw length.
    int jpegQuality = 85;
    bool oversize = false;
};

// Generates the format's raw frames with the pattern. Fills the whole buffer
// (zeros past rawLength) and reports rawLength bytes sent, or the JPEG's
// length, never more than the buffer.
FrameGenerator makeGenerator(const RawFormat& format, Pattern pattern, const GeneratorOptions& options = {});

// The LE word that opens a decoder's first field: bytes 00 80 47 02.
inline constexpr uint32_t kFirstFieldMarker = 0x02478000;
// Whether frame n of the sequence is a first field.
bool isFirstField(FieldSequence sequence, uint64_t frameNumber);

// A probe for GeneratorOptions::signalPresent that reads the lock bit of the
// camera's video decoder, as the driver does. The camera must outlive it.
std::function<bool()> decoderLockProbe(const SimCamera& camera, uint8_t decoderAddress = 0x4A);

// The JPEG the Mjpg generator sends for the pattern at this size and quality.
std::vector<uint8_t> encodeJpeg(const Pattern& pattern, uint32_t width, uint32_t height, int quality);

// A decoded JPEG, RGB byte triples row by row; width 0 when the data is not a
// whole JPEG.
struct DecodedPicture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;

    Rgb at(uint32_t x, uint32_t y) const
    {
        const size_t i = (size_t { y } * width + x) * 3;
        return { rgb[i], rgb[i + 1], rgb[i + 2] };
    }
};
DecodedPicture decodeJpeg(const uint8_t* data, size_t size);

} // namespace zelcam::sim
