#pragma once
// The calling thread's last error: the user-mode calls that answer FALSE or
// an invalid handle (the serial port calls) leave their reason here.

#include "platform/kernel/wintypes.h"

DWORD GetLastError();
void SetLastError(DWORD error);
