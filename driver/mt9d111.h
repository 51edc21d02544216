#pragma once
// The MT9D111's microcontroller variables and the picture settings that the
// driver keeps in them.

#include "driver/camera_context.h"
#include "platform/kernel/ntstatus.h"

// The driver number of a physical address: the offset is the address.
inline constexpr UCHAR kMt9d111PhysicalDriver = 255;

// The address word of a variable in register 198: bit 15 for an 8-bit
// variable; a logical variable has bit 13 set, the driver in bits 8-12 and
// the offset in bits 0-7.
constexpr USHORT Mt9d111VariableAddress(int width, UCHAR driver, UCHAR offset)
{
    const USHORT address
        = driver == kMt9d111PhysicalDriver ? offset : static_cast<USHORT>((driver << 8) + offset + 0x2000);
    return static_cast<USHORT>(width == 8 ? address | 0x8000 : address);
}

// Reads a variable of width 8 or 16 through page 1 and puts the page back.
// value is 0 unless the read succeeded. The status is the first failure.
NTSTATUS Mt9d111ReadVariable(CameraContext* context, int width, UCHAR driver, UCHAR offset, USHORT& value);
// Writes a variable the same way; a value wider than the variable is clamped
// to it. When the page or the address could not be set the value is not
// written: it would land in another register or another variable.
NTSTATUS Mt9d111WriteVariable(CameraContext* context, int width, UCHAR driver, UCHAR offset, ULONG value);

// Reads the camera's status variables into Mt9d111Status: the state of the
// mode word, eight status variables and the mode word again with a flag
// (set when it is non-zero in a running state). Reports the first failure.
NTSTATUS Mt9d111ReadStatus(CameraContext* context);

// Writes the stored picture settings (gamma curve when GammaPointsDirty,
// exposure mode, exposure, manual gains, aperture, window and automatic
// exposure variables) in one sequence. Goes on after a failing request and
// reports the first failure. Leaves CancelFrame alone.
NTSTATUS Mt9d111ApplyAll(CameraContext* context);
// True while Mt9d111ApplyAll runs for the context.
bool Mt9d111ApplyAllRunning(const CameraContext* context);
