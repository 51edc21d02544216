#pragma once
// The register dump of the service panel: consecutive registers of one bus
// address read through the driver's own set, one line each,
//
//   0x48 0x3000 0x1234
//
// the bus address in two hexadecimal digits, the register in four for
// 16-bit register addresses (else two), the value in four for 16-bit values
// (else two), upper case and wider when a number needs it, each line ended
// by CR LF. 16-bit values step the register by 2.

#include <functional>
#include <string>

#include "platform/com/com.h"

struct RegisterDump {
    std::string text;
    // The register whose read failed, which ended the dump; -1 when none.
    LONG failedRegister = -1;
    // Stopped by the progress callback; text holds the registers read before.
    bool cancelled = false;
};

// One line of the dump for a read's three reply words.
std::string DumpLine(LONG target, LONG reg, LONG value, LONG widthBits);

// Reads count registers from reg on. read sends a register read with the
// three words (target, register, extra) and replaces them by the reply. The
// dump ends early at a failed read and after the last register of the
// address space (0xFF for 8-bit, 0xFFFF for 16-bit register addresses).
// target carries the width bits (0x2000, 0x0200) above the bus address.
// progress, when given, hears how many registers are done after each one
// and stops the dump by answering false.
using RegisterRead = std::function<HRESULT(LONG (&words)[3])>;
using DumpProgress = std::function<bool(LONG done)>;
RegisterDump DumpRegisters(const RegisterRead& read, LONG target, LONG reg, LONG count,
    const DumpProgress& progress = {});
