// Any bytes as a capture settings line. Whatever a line reads as is written
// out, and that line reads back as exactly the same settings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "measure/capture/graphconfig.h"

using namespace zelcam::capture;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TGraphConfig config;
    config.LoadGraphConfig(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string line = config.SaveGraphConfig();
    TGraphConfig again;
    again.LoadGraphConfig(line);
    if (again.SaveGraphConfig() != line)
        std::abort();
    return 0;
}
