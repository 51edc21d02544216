#pragma once
// The power-block commands that other parts of the program give: the
// script's SetSupply and SetLight (in millivolts), and the sending of both
// stored levels after start-up and after a parameter file is loaded. Each
// command goes to the block first; then, while the power-supply window is
// shown, its scroll bar follows, and a bar that moves sends its level once
// more, as any move of the bar does. Results are those of SetPowerChannel
// (0 or more done, negative failed); a failure also shows in the window's
// error label while the window exists.

#include <cstdint>

#include "measure/bus/prtprocs.h"
#include "measure/core/state.h"

namespace zelcam::measure {

int32_t SetSupply(SerialBus& bus, int32_t millivolts);
int32_t SetLight(SerialBus& bus, int32_t millivolts);
// SupplyLevel on channel 2, then LightLevel on channel 1; the first failure
// is the result.
int32_t SendPowerLevels(SerialBus& bus);

} // namespace zelcam::measure
