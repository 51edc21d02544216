// Any hive text either fails to parse or survives format and parse unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/kernel/registry_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zelcam::registry;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Hive hive;
    ParseError error;
    if (!parseHive(text, hive, error))
        return 0;
    Hive again;
    if (!parseHive(formatHive(hive), again, error) || !(again == hive))
        std::abort();
    return 0;
}
