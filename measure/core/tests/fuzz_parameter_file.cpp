// Any bytes as a parameter file. A file that is taken is saved again, and
// what is saved reads back as exactly the same values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "measure/core/parameter_file.h"

using namespace zelcam::measure;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const ParameterReadResult first = DecodeParameterFile(bytes, "/program");
    if (first.ReadStatus == ParameterReadResult::Status::Refused) {
        if (first.Problems.size() != 1)
            std::abort();
        return 0;
    }
    const std::string saved = EncodeParameterFile(first.Values);
    const ParameterReadResult again = DecodeParameterFile(saved, "/program");
    if (again.ReadStatus != ParameterReadResult::Status::Read || EncodeParameterFile(again.Values) != saved)
        std::abort();
    return 0;
}
