/*
 * Fills the caller's version record from the registry, reading each number on its own so that a
 * missing one falls back without affecting the others.
 */
#include "platform/kernel/version.h"

#include "platform/kernel/registry.h"

namespace {

ULONG readNumber(const char* name, ULONG fallback)
{
    uint32_t value = 0;
    NTSTATUS status = zelcam::registry::readDword(
        zelcam::registry::HiveId::LocalMachine, zelcam::kernel::kPlatformKey, name, value);
    return NT_SUCCESS(status) ? value : fallback;
}

} // namespace

NTSTATUS RtlGetVersion(RTL_OSVERSIONINFOW* versionInformation)
{
    // A larger size passes too, but only the fields below are written, and the size stays as the
    // caller set it.
    if (!versionInformation || versionInformation->dwOSVersionInfoSize < sizeof(RTL_OSVERSIONINFOW))
        return STATUS_INVALID_PARAMETER;
    using namespace zelcam::kernel;
    versionInformation->dwMajorVersion = readNumber("MajorVersion", kDefaultMajorVersion);
    versionInformation->dwMinorVersion = readNumber("MinorVersion", kDefaultMinorVersion);
    versionInformation->dwBuildNumber = readNumber("BuildNumber", kDefaultBuildNumber);
    versionInformation->dwPlatformId = 2;
    // Only the first character is cleared, which makes an empty string.
    versionInformation->szCSDVersion[0] = 0;
    return STATUS_SUCCESS;
}
