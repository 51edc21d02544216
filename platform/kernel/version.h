#pragma once
// The version of the operating system as the driver asks for it. The numbers
// come from the registry, HKEY_LOCAL_MACHINE\SOFTWARE\ZelCam\Platform, values
// "MajorVersion", "MinorVersion" and "BuildNumber" (REG_DWORD); a missing or
// unreadable value gives the numbers of Windows 10 (10.0).

#include "platform/kernel/ntstatus.h"

struct RTL_OSVERSIONINFOW {
    ULONG dwOSVersionInfoSize;
    ULONG dwMajorVersion;
    ULONG dwMinorVersion;
    ULONG dwBuildNumber;
    ULONG dwPlatformId;
    WCHAR szCSDVersion[128];
};
static_assert(sizeof(RTL_OSVERSIONINFOW) == 276);

// dwOSVersionInfoSize must be set to the record's size first.
NTSTATUS RtlGetVersion(RTL_OSVERSIONINFOW* versionInformation);

namespace zelcam::kernel {
inline constexpr const char* kPlatformKey = "SOFTWARE\\ZelCam\\Platform";
inline constexpr ULONG kDefaultMajorVersion = 10;
inline constexpr ULONG kDefaultMinorVersion = 0;
inline constexpr ULONG kDefaultBuildNumber = 19045;
} // namespace zelcam::kernel
