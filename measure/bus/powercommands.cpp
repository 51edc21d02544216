/*
 * Stores a level in the bus's state, sends it to the power block and then moves the matching bar
 * of the power-supply window, if that is visible.
 */
#include "measure/bus/powercommands.h"

#include <QScrollBar>

#include "measure/bus/adjbp.h"
#include "measure/bus/powerlevels.h"

namespace zelcam::measure {

namespace {

// The window's bar follows a level set from elsewhere, while it is shown.
void follow(QScrollBar* TAdjBPForm::*bar, int32_t level)
{
    if (AdjBPForm && AdjBPForm->isVisible())
        (AdjBPForm->*bar)->setValue(level);
}

int32_t setLevel(SerialBus& bus, PowerChannel channel, int32_t& level, int32_t value, QScrollBar* TAdjBPForm::*bar)
{
    // level refers to the field in the bus's state, so it is current before the bar moves and sets
    // off the window's own change handler. The result returned is that of the first sending.
    level = value;
    const int32_t result = bus.SetPowerChannel(static_cast<int32_t>(channel), level);
    follow(bar, level);
    return result;
}

} // namespace

int32_t SetSupply(SerialBus& bus, int32_t millivolts)
{
    return setLevel(bus, PowerChannel::Supply, bus.state().SupplyLevel, SupplyLevelOf(millivolts), &TAdjBPForm::SuppSB);
}

int32_t SetLight(SerialBus& bus, int32_t millivolts)
{
    return setLevel(bus, PowerChannel::Light, bus.state().LightLevel, LightLevelOf(millivolts), &TAdjBPForm::LightSB);
}

int32_t SendPowerLevels(SerialBus& bus)
{
    SerialBusState& state = bus.state();
    const int32_t supply = bus.SetPowerChannel(static_cast<int32_t>(PowerChannel::Supply), state.SupplyLevel);
    const int32_t light = bus.SetPowerChannel(static_cast<int32_t>(PowerChannel::Light), state.LightLevel);
    follow(&TAdjBPForm::SuppSB, state.SupplyLevel);
    follow(&TAdjBPForm::LightSB, state.LightLevel);
    // The light level is sent even when the supply command fails. Results -1 and 0 give -1;
    // results 0 and -2 give -2.
    return supply < 0 ? supply : light;
}

} // namespace zelcam::measure
