#pragma once
// What the converter tests share: a picture with its rows in the opposite
// order, as a converter asked for the top row first writes the reference.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// Rows of rowBytes bytes in the opposite order.
inline std::vector<uint8_t> RowsReversed(const std::vector<uint8_t>& picture, size_t rowBytes)
{
    std::vector<uint8_t> out(picture.size());
    const size_t rows = picture.size() / rowBytes;
    for (size_t y = 0; y < rows; ++y)
        std::copy_n(picture.begin() + static_cast<std::ptrdiff_t>(y * rowBytes), rowBytes,
            out.begin() + static_cast<std::ptrdiff_t>((rows - 1 - y) * rowBytes));
    return out;
}
