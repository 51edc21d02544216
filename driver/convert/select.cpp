// Converter selection and the table of frame converters.
#include "driver/convert/select.h"

#include "driver/convert/bayer.h"
#include "driver/convert/decoder.h"
#include "driver/convert/grey.h"
#include "driver/convert/passthrough.h"
#include "driver/models/models.h"

namespace {

constexpr uint32_t kFourCcUyvy = 0x59565955; // "UYVY" as a little-endian word

// Index of the pass-through converter; also the choice for combinations that
// no offered format produces, so that such frames are copied within the
// buffers' lengths rather than shown as a picture they are not.
constexpr USHORT kCopy = 22;

} // namespace

const FrameConverter ConverterTable[kConverterCount] = {
    ConvertColor24,                // 0
    ConvertColor24Gamma,           // 1
    ConvertColor24Interpolated,    // 2
    ConvertColorInterpolatedGamma, // 3
    ConvertMono,                   // 4
    ConvertMono,                   // 5
    ConvertColor32,                // 6
    ConvertColor32Gamma,           // 7
    ConvertColor32Interpolated,    // 8
    ConvertColorInterpolatedGamma, // 9
    ConvertMono32,                 // 10
    ConvertMono,                   // 11
    ConvertColorDecimated,         // 12
    ConvertColorDecimatedGamma,    // 13
    ConvertDecoderUyvy,            // 14
    ConvertDecoderRgb24,           // 15
    ConvertDecoderWide,            // 16
    ConvertDecoderRgb32,           // 17
    ConvertAnalog24,               // 18
    ConvertAnalog32,               // 19
    ConvertNone,                   // 20
    ConvertNone,                   // 21
    ConvertCopy,                   // 22
};

USHORT SelectConverter(CameraContext* context)
{
    using models::ConverterRule;
    const uint16_t bitCount = context->BitCount;
    const uint32_t compression = context->Compression;
    const uint32_t width = context->FrameWidth;
    const bool c32 = bitCount == 32;
    const USHORT grey = c32 ? 10 : 4;
    const USHORT base
        = context->ColorEnable != 0 ? static_cast<USHORT>(6 * c32 + 2 * (context->Inerpolation == 1)) : grey;
    const USHORT g = context->Gamma != 0 ? 1 : 0;
    const bool uyvy = compression == kFourCcUyvy;

    switch (models::FactsOf(context->SensorModel).converter) {
    case ConverterRule::Bayer:
        return base + g;
    case ConverterRule::DecimatedAt256:
        return (width == 256 || width == 512 ? 12 : base) + g;
    case ConverterRule::DecimatedAt320:
        return (width == 320 || width == 640 ? 12 : base) + g;
    case ConverterRule::DecimatedOrCopy:
        return uyvy ? kCopy : width == 320 || width == 640 ? 12 : base;
    case ConverterRule::DecimatedOrMosaic: {
        // Its RGB raw frame at 640 x 480 is W x H, a full mosaic, not the
        // double-width lines the decimated converters read; any other
        // format at that width keeps the decimated converter.
        const bool rgb = compression == 0 && (bitCount == 24 || bitCount == 32);
        if (uyvy)
            return kCopy;
        return width == 320 || (width == 640 && !rgb) ? 12 : base;
    }
    case ConverterRule::BayerOrCopy:
        return uyvy ? kCopy : base;
    case ConverterRule::BayerNoGamma:
        return base;
    case ConverterRule::Grey:
        return grey + g;
    case ConverterRule::Decoder:
        if (width > 1000 && !uyvy)
            return 16;
        return bitCount == 16 ? 14 : bitCount == 24 ? 15 : bitCount == 32 ? 17 : kCopy;
    case ConverterRule::AnalogBoard:
        return bitCount == 24 ? 18 : bitCount == 32 ? 19 : kCopy;
    case ConverterRule::BayerRgbOrCopy:
        // Its controls take effect only through the Bayer converters.
        return compression == 0 ? base + g : kCopy;
    case ConverterRule::Copy:
        return kCopy; // for model 14: 0, UYVY and MJPG alike; nothing else is offered
    case ConverterRule::None:
        return c32 ? 21 : 20;
    }
    return kCopy;
}

bool ConverterWritesTopDown(USHORT index)
{
    // The mosaic, grey and decimating converters, 0 to 13.
    return index <= 13;
}
