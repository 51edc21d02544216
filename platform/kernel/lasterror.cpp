/*
 * Keeps one error value per thread, starting at zero.
 */
#include "platform/kernel/lasterror.h"

namespace {

thread_local DWORD gLastError = 0;

} // namespace

DWORD GetLastError() { return gLastError; }

void SetLastError(DWORD error) { gLastError = error; }
