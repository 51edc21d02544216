#pragma once
// The convolution filter of live frames: a 3 x 3 or 5 x 5 kernel of
// extended reals, applied in place to a 24-bit frame (blue, green, red,
// rows as stored, stride width x 3). Every sample sums, in kernel order,
// weight x neighbour sample over the non-zero weights whose neighbour lies
// inside the frame, from the frame as it was before the call; the sum is
// clamped to 0..255 and truncated. The kernel is applied as stored, without
// normalisation.

#include <cstdint>
#include <vector>

#include "measure/core/state.h"

namespace zelcam::measure {

class RowWorkers;

// A frame in memory: Width x Height pixels of 3 bytes, row stride Width x 3.
struct FrameView {
    uint8_t* Bits = nullptr;
    int32_t Width = 0;
    int32_t Height = 0;

    size_t samples() const { return static_cast<size_t>(Width) * static_cast<size_t>(Height) * 3; }
};

// Buffers kept from one frame to the next and grown to the frame's size:
// the frame as it was before the call, and the products weight x sample.
struct ConvolutionWorkspace {
    std::vector<uint8_t> Source;
    std::vector<Extended> Products;
};

// The rows and columns of Kernel that a kernel size uses: 2..4 for 3, 1..5
// for 5 (1-based). Sizes other than 3 and 5 use 2..4.
int KernelFirstIndex(int32_t kernelSize);
int KernelLastIndex(int32_t kernelSize);

// Filters the frame in place. With workers, bands of rows run on them; the
// result is the same bit for bit.
void ApplyConvolution(const ConvolutionSettings& settings, FrameView frame, ConvolutionWorkspace& workspace,
    RowWorkers* workers = nullptr);

} // namespace zelcam::measure
