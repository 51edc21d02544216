#pragma once
// The analog video decoder of the four-input camera: a plain 8-bit register
// file whose status register reports whether the selected input carries a
// signal the decoder has locked to.

#include <array>
#include <chrono>

#include "sim/camera/chip.h"

namespace zelcam::sim {

class VideoDecoderChip final : public Chip {
public:
    static constexpr uint16_t kInputSelectRegister = 2; // bits 0-1
    static constexpr uint16_t kStandardRegister = 8;    // bit 6: the 525-line standard
    static constexpr uint16_t kStatusRegister = 31;     // bit 7: locked
    static constexpr unsigned kInputCount = 4;

    VideoDecoderChip(std::string name, uint8_t busAddress);

    void setSignal(unsigned input, bool present) { signal_.at(input) = present; }
    bool hasSignal(unsigned input) const { return signal_.at(input); }
    // A field every 1/60 s in the 525-line standard, every 1/50 s in the
    // 625-line one: two fields a picture.
    std::chrono::microseconds fieldInterval() const;

protected:
    uint16_t load(uint16_t page, uint16_t reg) const override;

private:
    // Every input is wired to a source until a test pulls one.
    std::array<bool, kInputCount> signal_ { true, true, true, true };
};

} // namespace zelcam::sim
