#pragma once
// Pieces shared by the control blocks of the sensor groups: the limit
// tables, the auto flag, and clamps of wide values to the register field
// they are written to.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>

#include "driver/sensor_bus.h"
#include "driver/properties.h"

namespace control_block {

inline constexpr LONG kNoLimit = std::numeric_limits<LONG>::max();
inline constexpr LONG kLowest = std::numeric_limits<LONG>::min();

// The values a model accepts for one control; a control missing from a
// block's table is not carried by the model.
struct Limit {
    ControlIndex control;
    LONG minimum;
    LONG maximum;
};

// STATUS_NOT_SUPPORTED for a control the table does not hold,
// STATUS_INVALID_PARAMETER for a value outside its limit, else success.
NTSTATUS CheckLimit(std::span<const Limit> limits, ControlIndex control, LONG value);

inline bool IsAuto(ULONG flags) { return flags == KSPROPERTY_VIDEOPROCAMP_FLAGS_AUTO; }

inline int32_t GammaCurve(LONG value) { return std::min<LONG>(value, 3); }

inline USHORT ClampTo(int64_t value, int64_t maximum)
{
    return static_cast<USHORT>(std::clamp<int64_t>(value, 0, maximum));
}

inline USHORT ClampByte(int64_t value) { return ClampTo(value, 0xFF); }

// Brightness, Contrast, Sharpness (with the kernel), Saturation (with the
// colour matrix), Gamma and ColorEnable as the sensor groups store them.
// false for any other control.
bool StorePictureControl(ControlIndex control, CameraContext* context, LONG value);

// Writes a register; a value wider than the register's data is clamped to
// it.
inline NTSTATUS WriteRegister(CameraContext* context, Access access, USHORT reg, int64_t value)
{
    return WriteSensor(context, access, reg, ClampTo(value, CodesOf(access).dataMax));
}

inline USHORT WithBits(USHORT word, USHORT bits, bool on)
{
    return static_cast<USHORT>(on ? (word | bits) : (word & ~bits));
}

// Replaces the bits of mask with field, shifted to the mask's position.
inline USHORT WithField(USHORT word, USHORT mask, unsigned shift, int64_t field)
{
    return static_cast<USHORT>((word & ~mask) | ((static_cast<USHORT>(field) << shift) & mask));
}

} // namespace control_block
