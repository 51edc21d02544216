// Any bytes as a BMP file; a picture that reads is written and read again.
#include <cstdlib>

#include "platform/picture/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zelcam::picture;
    Picture picture;
    std::string error;
    if (!decodeBmp(std::string_view(reinterpret_cast<const char*>(data), size), picture, error)) {
        if (error.empty())
            std::abort();
        return 0;
    }
    Picture again;
    if (!decodeBmp(encodeBmp(picture), again, error) || !(again == picture))
        std::abort();
    return 0;
}
