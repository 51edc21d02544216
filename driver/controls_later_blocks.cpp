// Helpers of the control blocks of the sensor groups (OmniVision, the
// sensors with 16-bit registers, the MT9D111).
#include "driver/control_block.h"

namespace control_block {

// The first entry for the control decides, and both bounds are inclusive. A control without an
// entry is unsupported, so a table also fixes which controls a block accepts.
NTSTATUS CheckLimit(std::span<const Limit> limits, ControlIndex control, LONG value)
{
    for (const Limit& limit : limits) {
        if (limit.control != control)
            continue;
        if (value < limit.minimum || value > limit.maximum)
            return STATUS_INVALID_PARAMETER;
        return STATUS_SUCCESS;
    }
    return STATUS_NOT_SUPPORTED;
}

// True means the control is stored and the caller's own switch can be skipped; false means the
// context was not touched. No register is written here.
bool StorePictureControl(ControlIndex control, CameraContext* context, LONG value)
{
    switch (control) {
    case CONTROL_BRIGHTNESS:
        context->Brightness = value;
        return true;
    case CONTROL_CONTRAST:
        context->Contrast = value;
        return true;
    case CONTROL_SHARPNESS:
        context->Sharpness = value;
        ComputeSharpenKernel(context, value);
        return true;
    case CONTROL_SATURATION:
        context->Saturation = value;
        ComputeColorMatrix(context, value);
        return true;
    case CONTROL_GAMMA:
        // Gamma holds the derived value afterwards, not the one requested.
        context->Gamma = GammaCurve(value);
        return true;
    case CONTROL_COLORENABLE:
        context->ColorEnable = value != 0 ? 1 : 0;
        return true;
    default:
        return false;
    }
}

} // namespace control_block
