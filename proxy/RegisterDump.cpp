/*
 * Turns a run of registers into text. DumpRegisters takes digit counts, step and last address from
 * the width bits in the target word, then has DumpLine format each reply.
 */
#include "proxy/RegisterDump.h"

#include <cstdio>

namespace {

constexpr LONG kWideRegister = 0x2000;
constexpr LONG kWideValue = 0x0200;

std::string hex(LONG value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%0*X", digits, static_cast<unsigned>(value));
    return text;
}

} // namespace

std::string DumpLine(LONG target, LONG reg, LONG value, LONG widthBits)
{
    const int registerDigits = (widthBits & kWideRegister) ? 4 : 2;
    const int valueDigits = (widthBits & kWideValue) ? 4 : 2;
    return "0x" + hex(target & 0xFF, 2) + " 0x" + hex(reg, registerDigits) + " 0x" + hex(value, valueDigits) + "\r\n";
}

RegisterDump DumpRegisters(const RegisterRead& read, LONG target, LONG reg, LONG count, const DumpProgress& progress)
{
    RegisterDump dump;
    const LONG widthBits = target & (kWideRegister | kWideValue);
    const LONG step = (widthBits & kWideValue) ? 2 : 1;
    const LONG last = (widthBits & kWideRegister) ? 0xFFFF : 0xFF;
    LONG words[3] = { target, reg, count };
    for (LONG i = 0; i < count; ++i) {
        // The read overwrites words, so the requested register is kept for failedRegister.
        const LONG asked = words[1];
        if (FAILED(read(words))) {
            dump.failedRegister = asked;
            break;
        }
        dump.text += DumpLine(words[0], words[1], words[2], widthBits);
        // For target 0x2248 the step is 2 and the last address 0xFFFF, so a reply for 0xFFFE ends
        // the dump. A callback answering false then does not count as cancelling, since nothing
        // was left to read.
        const bool more = i + 1 < count && words[1] + step <= last;
        if (progress && !progress(i + 1) && more) {
            dump.cancelled = true;
            break;
        }
        if (!more)
            break;
        words[1] += step;
    }
    return dump;
}
