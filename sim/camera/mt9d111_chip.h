#pragma once
// The MT9D111 sensor: paged 16-bit registers, and the variables of its
// microcontroller reached through two registers of page 1: 198 takes the
// variable's address word, 200 reads or writes the variable.
//
// Address word: bit 15 set for an 8-bit variable; a logical variable has
// bit 13 set, the driver number in bits 8-12 and the offset in bits 0-7.
// The store is keyed by the word without its width bit, so an 8-bit and a
// 16-bit access of the same variable meet; an 8-bit access sees the low byte.

#include <map>

#include "sim/camera/chip.h"

namespace zelcam::sim {

class Mt9d111Chip final : public Chip {
public:
    static constexpr uint16_t kVariablePage = 1;
    static constexpr uint16_t kVariableAddressRegister = 198;
    static constexpr uint16_t kVariableDataRegister = 200;

    Mt9d111Chip(std::string name, uint8_t busAddress);

    // The variable (driver, offset) as a 16-bit value; driver 255 names a
    // physical address.
    uint16_t variable(uint8_t driver, uint8_t offset) const;
    void setVariable(uint8_t driver, uint8_t offset, uint16_t value);

protected:
    uint16_t load(uint16_t page, uint16_t reg) const override;
    void store(uint16_t page, uint16_t reg, uint16_t value) override;

private:
    static constexpr uint8_t kPhysicalDriver = 255;
    static uint16_t variableKey(uint8_t driver, uint8_t offset);
    static uint16_t storeKey(uint16_t addressWord);
    bool isVariableData(uint16_t page, uint16_t reg) const
    {
        return page == kVariablePage && reg == kVariableDataRegister;
    }

    std::map<uint16_t, uint16_t> variables_;
};

} // namespace zelcam::sim
