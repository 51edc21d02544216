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

struct ModelFacts {
    int32_t model;
    const char* chip;
    ControlBlock controls;
    ConverterRule converter;
};

// The row of a model; a number without one gets a row with no controls
// whose frames are copied.
const ModelFacts& FactsOf(int32_t model);

} // namespace models
