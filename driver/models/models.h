#pragma once
// What differs from one camera model to the next, one row per SensorModel
// number, so that the code looks a model's facts up instead of testing its
// number. The rows read like the model table of the camera list: number,
// chip, then which control block serves it and how its converter is chosen.

#include <cstdint>

namespace models {

// The block of ApplyControl that checks, stores and programs a control.
enum class ControlBlock {
    None,        // no control is carried
    AnalogBoard, // port latch and the auxiliary chip at bus address 24
    Decoder,     // the analog video decoder
    Ov7620,
    StoreOnly,          // values only kept; the converters use some
    StoreOnlyWithFlags, // the same with auto flags and the zoom window's limits
    OmniVision,         // the OmniVision sensor group
    Mt9d111,            // microcontroller variables
    WideRegister,       // the sensors with 16-bit registers or addresses
};

// How SelectConverter picks a converter for the running format. base is the
// Bayer or grey index of BitCount, ColorEnable and Inerpolation; g the gamma
// term.
enum class ConverterRule {
    Bayer,             // base + g
    DecimatedAt256,    // 12 at widths 256 and 512, else base; + g
    DecimatedAt320,    // 12 at widths 320 and 640, else base; + g
    DecimatedOrCopy,   // UYVY copied; 12 at widths 320 and 640, else base
    DecimatedOrMosaic, // as DecimatedOrCopy, but RGB at 640 is a full mosaic
    BayerOrCopy,       // UYVY copied, else base
    BayerNoGamma,      // base
    Grey,              // the grey index of BitCount, whatever ColorEnable; + g
    Decoder,           // the analog decoder's converters
    AnalogBoard,       // the analog boards' converters
    BayerRgbOrCopy,    // RGB: base + g; anything else copied
    Copy,              // the camera delivers the picture finished
    None,              // no picture: the null converters
};

// The format list a model offers, and with it the table of frame-rate
// steps its formats run at (formats.cpp holds both).
enum class FormatSet {
    None,
    VideoDecoder,
    Ov7620,
    Ov9630,
    Ov2610,
    Ov3610,
    AnalogFrontEnd,
    AnalogFrontEnd17,
    Ov5610, // one list for XP and Windows 10, one for Vista
    Ov5620,
    Mt9t001,
    Mt9d111,
    Mt9p031, // one list each for XP, Vista and Windows 10
    Po3130,
    Mt9j001,
    Mt9v125,
    Ov8810,
    Mt9m033,
    Tvp5146,
    Ov2710,
};

// How ConfigureSensorTiming sets the sensor up for a format.
enum class TimingBranch {
    Unsupported, // no sensor this driver can program: the call fails
    Nothing,     // nothing to program
    VideoDecoder,
    Ov7620,
    Ov9630,
    Ov2610,
    Ov3610,
    Ov3620,
    AnalogFrontEnd,   // one pixel less per line, three lines less per frame
    AnalogFrontEnd17, // one pixel more per line, three lines less per frame
    Ov5610,
    Ov5620,
    Mt9t001,
    Mt9d111,
    Mt9p031,
    MosaicOffsetOnly, // window set at power-up; the mosaic starts a line in
    Mt9v125,
    Ov8810,
    Ov5642,
    Mt9m033,
    Ov2710,
};

// How RawFrameLength works out the bytes of one raw frame.
enum class FrameLength {
    None,           // 0
    WidthByHeight,  // w * h
    VideoDecoder,   // fixed lengths by format height
    Ov3610,         // w * h at the full widths, h * 1024 when decimated
    AnalogFrontEnd, // by format width: w * 575 or w * 574 - 82
    Ov5610,         // w * h at the full widths, h * 1280 when decimated
    Ov5620,         // as Ov5610, UYVY four times that
    Mt9d111,        // fixed lengths for JPEG, w * h * 2 for UYVY
    Po3130,         // UYVY w * h * 2, else w * h
    Mt9m033,        // (h + 2) * w: two status lines
    Tvp5146,        // w * h / 2
};

// The register sets behind the custom property's sensor options.
enum class AnalogGain { None, Ov9630, Ov3620, Ov5610, Ov5620, Mt9m033 };
enum class Mirror { None, Ov5620, Ov8810, Mt9m033, Ov2710 };
enum class Noise { None, Ov5620, Mt9d111 };

// The column of the default controls a model takes where it differs from
// the common default (settings.cpp).
enum class DefaultSet { Common, AnalogBoard, VideoDecoder, Micron, Mt9d111, Ov5642, Mt9m033, Ov8810, Ov2710 };

// Smaller facts, as flags.
enum Feature : uint32_t {
    AnalogVideoDecoder = 1u << 0,  // the decoder: its input, lock and output switch
    AnalogFrontEndBoard = 1u << 1, // the analog boards: input mode and port latches
    OmniVisionOptions = 1u << 2,   // slave mode and the other options of register 18
    ZoomWindow = 1u << 3,          // the sensor's own zoom window and its pan and tilt
    FullFramePanTilt = 1u << 4,    // pan and tilt move the full frame; tilt in steps of four rows
    WideGain = 1u << 5,            // gain and exposure reach into register 69
    NoWindowControls = 1u << 6,    // zoom, pan, tilt and iris are refused
    GammaCurve = 1u << 7,          // gamma set in the auxiliary chip, else the port latch
    GammaInAuxChip = 1u << 8,      // gamma programmed in the auxiliary chip
    ColorEnableExtra = 1u << 9,    // ColorEnable carries a green gain above bit 7
    ClearColorExtra = 1u << 10,    // the defaults clear ColorEnableExtra
    ExposureReread = 1u << 11,     // the exposure reply reads the sensor's own
    ZoomProgrammed = 1u << 12,     // the wide-register block programs the zoom (else kept)
    ContrastAutoGain = 1u << 13,   // the contrast control carries the automatic gain
    JpegQuality = 1u << 14,        // JPEG quality reaches the sensor
    NoInputPort = 1u << 15,        // the device state leaves the bridge's input port unread
};

struct ModelFacts {
    int32_t model;
    const char* chip;
    ControlBlock controls;
    ConverterRule converter;
    FormatSet formats;
    TimingBranch timing;
    FrameLength frameLength;
    // 2: the list's two halves share their rate groups; 1: each format has
    // a rate group of its own.
    uint16_t formatHalves;
    uint16_t auxChip; // bus address of the auxiliary chip, 0 for none
    AnalogGain analogGain;
    Mirror mirror;
    Noise noise;
    DefaultSet defaults;
    uint32_t features;

    bool has(Feature feature) const { return (features & feature) != 0; }
};

// The row of a model; a number without one gets a row with no controls
// whose frames are copied.
const ModelFacts& FactsOf(int32_t model);

} // namespace models
