/*
 * Adds the microcontroller's variables to the paged register file. The host writes an address word
 * to one register of page 1, and load and store then redirect the data register to the variable
 * that word names. All other registers fall through to Chip.
 */
#include "sim/camera/mt9d111_chip.h"

#include <utility>

namespace zelcam::sim {

namespace {

constexpr uint16_t kEightBitFlag = 0x8000;
constexpr uint16_t kLogicalFlag = 0x2000;

// Variables the sensor's firmware has set by the time the host first looks.
struct PowerOnVariable {
    uint8_t driver;
    uint8_t offset;
    uint16_t value;
};
constexpr PowerOnVariable kPowerOnVariables[] = {
    { 7, 114, 0x0001 }, // sequencer mode word: running, preview context
};

} // namespace

Mt9d111Chip::Mt9d111Chip(std::string name, uint8_t busAddress)
    : Chip(std::move(name), busAddress, RegisterLayout::Address8Data16, true)
{
    for (const auto& v : kPowerOnVariables)
        setVariable(v.driver, v.offset, v.value);
}

// Driver 7, offset 114 gives 0x2000 | 0x0700 | 0x72 = 0x2772.
uint16_t Mt9d111Chip::variableKey(uint8_t driver, uint8_t offset)
{
    // Driver 255 names a physical address: the offset itself.
    if (driver == kPhysicalDriver)
        return offset;
    return static_cast<uint16_t>(kLogicalFlag | ((driver & 0x1F) << 8) | offset);
}

// Both 0xA772 (8-bit) and 0x2772 (16-bit) become 0x2772, the key variableKey builds.
uint16_t Mt9d111Chip::storeKey(uint16_t addressWord)
{
    return static_cast<uint16_t>(addressWord & ~kEightBitFlag);
}

uint16_t Mt9d111Chip::variable(uint8_t driver, uint8_t offset) const
{
    const auto it = variables_.find(variableKey(driver, offset));
    return it == variables_.end() ? 0 : it->second;
}

void Mt9d111Chip::setVariable(uint8_t driver, uint8_t offset, uint16_t value)
{
    variables_[variableKey(driver, offset)] = value;
}

uint16_t Mt9d111Chip::load(uint16_t page, uint16_t reg) const
{
    if (!isVariableData(page, reg))
        return Chip::load(page, reg);
    // The address word stays in its cell, so repeated accesses reach the same variable until the
    // host writes another word.
    const uint16_t word = cell(kVariablePage, kVariableAddressRegister);
    const auto it = variables_.find(storeKey(word));
    const uint16_t value = it == variables_.end() ? 0 : it->second;
    return (word & kEightBitFlag) ? (value & 0xFF) : value;
}

void Mt9d111Chip::store(uint16_t page, uint16_t reg, uint16_t value)
{
    if (!isVariableData(page, reg)) {
        Chip::store(page, reg, value);
        return;
    }
    const uint16_t word = cell(kVariablePage, kVariableAddressRegister);
    // An 8-bit write replaces the whole entry, leaving its high byte zero.
    variables_[storeKey(word)] = (word & kEightBitFlag) ? (value & 0xFF) : value;
}

} // namespace zelcam::sim
