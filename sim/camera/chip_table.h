#pragma once
// Which chips sit on the bus of each camera model, at which bus address,
// with which identification.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "sim/camera/chip.h"

namespace zelcam::sim {

// Board variants that detection must cope with.
enum class SimVariant {
    Standard,
    AlternateAddress, // models 14 and 20: the sensor strapped to 0x90 instead of 0xBA
    StartsOnPage1,    // model 14: powers up with register page 1 selected
    SecondRevision,   // model 10: identification 0x56 0x21
    EmptyBus,         // model 20: no chip answers at all
};

const char* variantName(SimVariant variant);

// The model numbers detection can find, ascending.
const std::vector<unsigned>& detectableModels();
bool isDetectableModel(unsigned model);
bool hasVariant(unsigned model, SimVariant variant);

// The chips of one board in their power-up state; empty for a combination
// that hasVariant refuses.
std::vector<std::unique_ptr<Chip>> makeChips(unsigned model, SimVariant variant);

// What the analog front end reports to the bridge's identification request;
// nothing on boards without one.
std::optional<uint16_t> frontEndIdentification(unsigned model);

} // namespace zelcam::sim
