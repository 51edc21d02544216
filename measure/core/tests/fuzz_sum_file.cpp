// Any bytes as a sum file. A file that is taken holds exactly its header's
// picture, and writing it again gives back its first bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "measure/core/accumulation.h"
#include "measure/core/sum_file.h"

using namespace zelcam::measure;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    SumFileContents contents;
    std::string error;
    if (!DecodeSumFile(bytes, contents, error)) {
        if (error.empty())
            std::abort();
        return 0;
    }
    AccumulationBuffers sums;
    sums.SumCount = contents.SumCount;
    sums.SumWidth = contents.SumWidth;
    sums.SumHeight = contents.SumHeight;
    sums.SumBuffer = std::move(contents.Samples);
    if (sums.SumBuffer.size() != static_cast<size_t>(sums.SumWidth * sums.SumHeight * 3))
        std::abort();
    const std::string written = EncodeSumFile(sums);
    if (bytes.substr(0, written.size()) != written)
        std::abort();
    // The loaded sum goes through every processing mode without harm.
    AccumulationSettings settings;
    Picture picture;
    for (int mode = 1; mode <= 6; ++mode) {
        settings.SumProcessing = mode;
        BuildSumStopFrame(settings, sums, picture);
    }
    return 0;
}
