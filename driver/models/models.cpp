#include "driver/models/models.h"

#include <iterator>

namespace models {

namespace {

using enum ControlBlock;
using R = ConverterRule;

// clang-format off
constexpr ModelFacts kModels[] = {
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
// clang-format on

constexpr ModelFacts kUnknown { -1, "unknown", None, R::Copy };

constexpr bool NumberedInOrder()
{
    for (int i = 0; i < static_cast<int>(std::size(kModels)); ++i)
        if (kModels[i].model != i)
            return false;
    return true;
}
static_assert(NumberedInOrder());

} // namespace

const ModelFacts& FactsOf(int32_t model)
{
    if (model < 0 || model >= static_cast<int32_t>(std::size(kModels)))
        return kUnknown;
    return kModels[model];
}

} // namespace models
