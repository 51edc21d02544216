/*
 * Works out the decoder's lock status and field timing from its register cells, leaving other
 * reads to the plain register file.
 */
#include "sim/camera/video_decoder_chip.h"

#include <utility>

namespace zelcam::sim {

VideoDecoderChip::VideoDecoderChip(std::string name, uint8_t busAddress)
    : Chip(std::move(name), busAddress, RegisterLayout::Address8Data8, false)
{
}

uint16_t VideoDecoderChip::load(uint16_t page, uint16_t reg) const
{
    if (reg == kStatusRegister) {
        // Two bits give 0 to 3, so the index stays inside the four-entry array.
        const unsigned input = cell(page, kInputSelectRegister) & 0x03;
        return signal_[input] ? 0x80 : 0x00;
    }
    return Chip::load(page, reg);
}

std::chrono::microseconds VideoDecoderChip::fieldInterval() const
{
    const bool lines525 = (cell(0, kStandardRegister) & 0x40) != 0;
    return std::chrono::microseconds(lines525 ? 16'667 : 20'000);
}

} // namespace zelcam::sim
