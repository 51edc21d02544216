/*
 * Each camera model's facts are spread over three constant tables, which the compiler joins into
 * one array of ModelFacts. A row's position is its model number, so FactsOf answers with a bounds
 * check and a plain array index. Two static assertions guard that scheme: the tables must be
 * equally long and numbered from 0 without gaps. Nothing is built or changed at run time, so
 * callers can share the returned rows without a lock. A new model needs a row at the same position
 * in each of the three tables.
 */
#include "driver/models/models.h"

#include <array>
#include <iterator>

namespace models {

namespace {

using enum ControlBlock;
using R = ConverterRule;

// clang-format off
struct Identity {
    // Repeats the row's position. Only NumberedInOrder and the joined row use it; the lookup goes
    // by position alone.
    int32_t model;
    const char* chip;
    // The controls column is written unqualified through the using enum above. None, Decoder and
    // AnalogBoard also exist in ConverterRule, so the converter column needs its R prefix.
    ControlBlock controls;
    ConverterRule converter;
};

// Row 0 is a real row, not the fallback: it has the AnalogBoard control block and the null
// converters, while kUnknown has no controls and copies frames.
constexpr Identity kIdentities[] = {
    // model  chip                       controls            converter
    {  0, "no camera identified",       AnalogBoard,        R::None              },
    {  1, "analog video decoder",       Decoder,            R::Decoder           },
    {  2, "OV7620",                     Ov7620,             R::BayerNoGamma      },
    {  3, "OV9630",                     OmniVision,         R::Bayer             },
    {  4, "OV2610",                     OmniVision,         R::Bayer             },
    {  5, "OV3610",                     OmniVision,         R::DecimatedAt256    },
    {  6, "OV3620",                     OmniVision,         R::DecimatedAt256    },
    {  7, "analog camera front end",    AnalogBoard,        R::AnalogBoard       },
    {  8, "OV9121",                     OmniVision,         R::Bayer             },
    {  9, "OV5610",                     OmniVision,         R::DecimatedAt320    },
    { 10, "OV5620",                     OmniVision,         R::DecimatedOrCopy   },
    { 11, "OV2620",                     OmniVision,         R::Copy              },
    { 12, "OV2630",                     OmniVision,         R::Copy              },
    { 13, "MT9T001",                    WideRegister,       R::Bayer             },
    { 14, "MT9D111",                    Mt9d111,            R::Copy              },
    { 15, "MT9P031",                    WideRegister,       R::BayerOrCopy       },
    { 16, "MT9V001",                    None,               R::Copy              },
    { 17, "analog camera front end",    AnalogBoard,        R::AnalogBoard       },
    { 18, "PO3130R0",                   None,               R::DecimatedOrMosaic },
    { 19, "MT9J001",                    StoreOnly,          R::Bayer             },
    { 20, "MT9V125",                    StoreOnly,          R::BayerRgbOrCopy    },
    { 21, "OV8810",                     WideRegister,       R::Bayer             },
    { 22, "OV5642",                     StoreOnlyWithFlags, R::Bayer             },
    { 23, "OV5653",                     StoreOnlyWithFlags, R::Bayer             },
    { 24, "MT9M033",                    WideRegister,       R::Grey              },
    { 25, "OV5620M",                    None,               R::Copy              },
    { 26, "TVP5146",                    None,               R::Copy              },
    { 27, "OV2710",                     WideRegister,       R::Bayer             },
};

// The columns are chosen independently, so a model can borrow one fact from a relative and differ
// in the next. Model 6 uses the Ov3610 formats and frame length with its own timing, and model 22
// uses the Mt9p031 formats with the Ov5642 timing.
struct Stream {
    int32_t model;
    FormatSet formats;
    TimingBranch timing;
    FrameLength frameLength;
    uint16_t formatHalves;
};

using F = FormatSet;
using T = TimingBranch;
using L = FrameLength;

// Models 11, 12, 16 and 25 have no formats, a timing branch that fails and a frame length of 0,
// although kIdentities gives them the Copy converter. Model 0 also has no formats, but its timing
// branch succeeds with nothing to program. Only model 24 has 1 in the last column.
constexpr Stream kStreams[] = {
    // model formats           timing                 raw frame length   halves
    {  0, F::None,             T::Nothing,            L::WidthByHeight,  2 },
    {  1, F::VideoDecoder,     T::VideoDecoder,       L::VideoDecoder,   2 },
    {  2, F::Ov7620,           T::Ov7620,             L::WidthByHeight,  2 },
    {  3, F::Ov9630,           T::Ov9630,             L::WidthByHeight,  2 },
    {  4, F::Ov2610,           T::Ov2610,             L::WidthByHeight,  2 },
    {  5, F::Ov3610,           T::Ov3610,             L::Ov3610,         2 },
    {  6, F::Ov3610,           T::Ov3620,             L::Ov3610,         2 },
    {  7, F::AnalogFrontEnd,   T::AnalogFrontEnd,     L::AnalogFrontEnd, 2 },
    {  8, F::Ov9630,           T::Ov9630,             L::WidthByHeight,  2 },
    {  9, F::Ov5610,           T::Ov5610,             L::Ov5610,         2 },
    { 10, F::Ov5620,           T::Ov5620,             L::Ov5620,         2 },
    { 11, F::None,             T::Unsupported,        L::None,           2 },
    { 12, F::None,             T::Unsupported,        L::None,           2 },
    { 13, F::Mt9t001,          T::Mt9t001,            L::WidthByHeight,  2 },
    { 14, F::Mt9d111,          T::Mt9d111,            L::Mt9d111,        2 },
    { 15, F::Mt9p031,          T::Mt9p031,            L::WidthByHeight,  2 },
    { 16, F::None,             T::Unsupported,        L::None,           2 },
    { 17, F::AnalogFrontEnd17, T::AnalogFrontEnd17,   L::AnalogFrontEnd, 2 },
    { 18, F::Po3130,           T::Nothing,            L::Po3130,         2 },
    { 19, F::Mt9j001,          T::MosaicOffsetOnly,   L::WidthByHeight,  2 },
    { 20, F::Mt9v125,          T::Mt9v125,            L::WidthByHeight,  2 },
    { 21, F::Ov8810,           T::Ov8810,             L::WidthByHeight,  2 },
    { 22, F::Mt9p031,          T::Ov5642,             L::WidthByHeight,  2 },
    { 23, F::Mt9p031,          T::Ov5642,             L::WidthByHeight,  2 },
    { 24, F::Mt9m033,          T::Mt9m033,            L::Mt9m033,        1 },
    { 25, F::None,             T::Unsupported,        L::None,           2 },
    { 26, F::Tvp5146,          T::Nothing,            L::Tvp5146,        2 },
    { 27, F::Ov2710,           T::Ov2710,             L::WidthByHeight,  2 },
};

struct Options {
    int32_t model;
    uint16_t auxChip;
    AnalogGain analogGain;
    Mirror mirror;
    Noise noise;
    DefaultSet defaults;
    // Feature values joined with |, which yields an integer and not a Feature, hence the type.
    // Model 6 holds 4 + 8 + 32 = 44: has(ZoomWindow) tests 44 & 8 and is true,
    // has(FullFramePanTilt) tests 44 & 16 and is false.
    uint32_t features;
};

using G = AnalogGain;
using M = Mirror;
using N = Noise;
using D = DefaultSet;

// Common to models 3 to 6 and 8 to 10, so a flag added here reaches those seven rows at once.
// Models 11 and 12 share their OmniVision control block but not these options.
constexpr uint32_t kOvOptions = OmniVisionOptions;

// Apart from number and chip name, models 22 and 23 differ in one fact over the three tables: the
// ClearColorExtra flag here.
constexpr Options kOptions[] = {
    // model aux chip analog gain  mirror     noise       defaults        features
    {  0,  24, G::None,    M::None,    N::None,    D::AnalogBoard,  0 },
    {  1,   0, G::None,    M::None,    N::None,    D::VideoDecoder, AnalogVideoDecoder },
    {  2,   0, G::None,    M::None,    N::None,    D::Common,       ContrastAutoGain },
    {  3,   0, G::Ov9630,  M::None,    N::None,    D::Common,       kOvOptions },
    {  4,   0, G::Ov9630,  M::None,    N::None,    D::Common,       kOvOptions },
    {  5,   0, G::Ov9630,  M::None,    N::None,    D::Common,       kOvOptions },
    {  6,   0, G::Ov3620,  M::None,    N::None,    D::Common,       kOvOptions | ZoomWindow | WideGain },
    {  7,  24, G::None,    M::None,    N::None,    D::AnalogBoard,  AnalogFrontEndBoard },
    {  8,   0, G::Ov9630,  M::None,    N::None,    D::Common,       kOvOptions },
    {  9,   0, G::Ov5610,  M::None,    N::None,    D::Common,       kOvOptions | ZoomWindow | FullFramePanTilt | WideGain },
    { 10, 188, G::Ov5620,  M::Ov5620,  N::Ov5620,  D::Common,       kOvOptions | WideGain | NoWindowControls | GammaCurve },
    { 11,   0, G::None,    M::None,    N::None,    D::Common,       0 },
    { 12,   0, G::None,    M::None,    N::None,    D::Common,       0 },
    { 13,   0, G::None,    M::None,    N::None,    D::Micron,       ZoomProgrammed },
    { 14,   0, G::None,    M::None,    N::Mt9d111, D::Mt9d111,      JpegQuality | NoInputPort },
    { 15, 188, G::None,    M::None,    N::None,    D::Micron,       GammaInAuxChip | ColorEnableExtra | ExposureReread },
    { 16,   0, G::None,    M::None,    N::None,    D::Common,       0 },
    { 17,  24, G::None,    M::None,    N::None,    D::AnalogBoard,  AnalogFrontEndBoard },
    { 18,   0, G::None,    M::None,    N::None,    D::Common,       0 },
    { 19,   0, G::None,    M::None,    N::None,    D::Micron,       0 },
    { 20,   0, G::None,    M::None,    N::None,    D::Micron,       0 },
    { 21,   0, G::None,    M::Ov8810,  N::None,    D::Ov8810,       ClearColorExtra },
    { 22,   0, G::None,    M::None,    N::None,    D::Ov5642,       ClearColorExtra },
    { 23,   0, G::None,    M::None,    N::None,    D::Ov5642,       0 },
    { 24,   0, G::Mt9m033, M::Mt9m033, N::None,    D::Mt9m033,      0 },
    { 25,   0, G::None,    M::None,    N::None,    D::Common,       0 },
    { 26,   0, G::None,    M::None,    N::None,    D::Common,       0 },
    { 27,   0, G::None,    M::Ov2710,  N::None,    D::Ov2710,       ColorEnableExtra | ClearColorExtra },
};
// clang-format on

constexpr int kCount = static_cast<int>(std::size(kIdentities));
// A row added to one table and forgotten in another stops the build here. Joined relies on it,
// because it reads the three tables with one index.
static_assert(std::size(kStreams) == kCount && std::size(kOptions) == kCount);

// Catches what the length check cannot: with rows 5 and 6 swapped there are still 28 rows, but
// position 5 holds model 6 and the result is false. Without this, model 5 would silently get the
// facts of its neighbour.
constexpr bool NumberedInOrder()
{
    for (int i = 0; i < kCount; ++i)
        if (kIdentities[i].model != i || kStreams[i].model != i || kOptions[i].model != i)
            return false;
    return true;
}
static_assert(NumberedInOrder());

constexpr std::array<ModelFacts, kCount> Joined()
{
    std::array<ModelFacts, kCount> facts {};
    for (int i = 0; i < kCount; ++i) {
        const Identity& id = kIdentities[i];
        const Stream& stream = kStreams[i];
        const Options& options = kOptions[i];
        // The values are matched to the ModelFacts members by position, so this order must follow
        // the declaration. The scoped enums would not compile in a wrong place, but formatHalves
        // and auxChip are neighbours of the same integer type and could be swapped unnoticed.
        facts[i] = { id.model, id.chip, id.controls, id.converter, stream.formats, stream.timing, stream.frameLength,
            stream.formatHalves, options.auxChip, options.analogGain, options.mirror, options.noise, options.defaults,
            options.features };
    }
    return facts;
}

// Being a compile-time constant, the array is ready before any dynamic initialiser runs, so
// FactsOf can be called from one.
constexpr std::array<ModelFacts, kCount> kModels = Joined();

// The number -1 belongs to no row, so a caller can tell this answer from model 0.
constexpr ModelFacts kUnknown { -1, "unknown", None, R::Copy, F::None, T::Unsupported, L::None, 2, 0, G::None, M::None,
    N::None, D::Common, 0 };

} // namespace

// The reference points to static storage and stays valid for the life of the program. FactsOf(6)
// gives the OV3620 row; FactsOf(28) and FactsOf(-1) both give kUnknown.
const ModelFacts& FactsOf(int32_t model)
{
    // The size is cast to a signed type so that both comparisons are signed. With 28 rows, 27 is
    // the last number that passes.
    if (model < 0 || model >= static_cast<int32_t>(std::size(kModels)))
        return kUnknown;
    // The array's index operator need not check its bounds, so the test above is what keeps the
    // read inside the table.
    return kModels[model];
}

} // namespace models
