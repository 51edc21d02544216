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
        const unsigned input = cell(page, kInputSelectRegister) & 0x03;
        return signal_[input] ? 0x80 : 0x00;
    }
    return Chip::load(page, reg);
}

} // namespace zelcam::sim
