#pragma once
// What the two additional pages share for service staff: the switches in
// the user's registry that open the register panels, and the check that a
// typed register, value or count fits before anything is sent.

#include <cstdint>

#include "platform/com/com.h"

class QWidget;

namespace zelcam::vcl {
class SpinEdit;
}

// REG_DWORD values under the current user's key, read only, never written
// by the system. "I2C Visible" opens the register panels with
// kServiceFullAccess; with kServiceWriteOnly the second additional page
// offers writing alone. "Log Visible" opens the register dump with
// kServiceFullAccess.
inline constexpr const char* kServiceKey = "Software\\ZelCamDrv";
inline constexpr uint32_t kServiceFullAccess = 1;
inline constexpr uint32_t kServiceWriteOnly = 2;

// The switch's value, or 0 when the key or the value is missing or is no
// 4-byte number.
uint32_t ServiceSwitch(const char* name);

// The number typed in a field when it lies within 0 .. maximum; otherwise a
// message to the user naming the field and its range, and false.
bool ServiceFieldValue(QWidget* owner, const zelcam::vcl::SpinEdit* field, const char* name, LONG maximum,
    LONG& value);
