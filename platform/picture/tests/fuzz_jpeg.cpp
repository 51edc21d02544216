// Any bytes as a JPEG file; a picture that reads is encoded again.
#include <cstdlib>

#include "platform/picture/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zelcam::picture;
    Picture picture;
    std::string error;
    if (!decodeJpeg(std::string_view(reinterpret_cast<const char*>(data), size), picture, error)) {
        if (error.empty())
            std::abort();
        return 0;
    }
    if (picture.bgr.size() != static_cast<size_t>(picture.width) * picture.height * 3)
        std::abort();
    std::string bytes;
    if (picture.width <= 1024 && picture.height <= 1024 && !encodeJpeg(picture, 75, bytes, error))
        std::abort();
    return 0;
}
