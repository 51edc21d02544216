#pragma once
// A small camera driver written against the class library the way a real
// one is: it registers, answers device requests, installs a stream control
// hook and converts raw frames by copying them. It records every callback so
// tests can pin the order in which the library drives a driver.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/device.h"
#include "platform/kernel/ntstatus.h"

namespace testdriver {

inline constexpr int kWidth = 64;
inline constexpr int kHeight = 48;
inline constexpr unsigned kFrameBytes = kWidth * kHeight * 3;
inline constexpr unsigned kRawBytes = kWidth * kHeight;

struct Context {
    char signature[4];
    uint32_t alternateSetting;
    std::atomic<uint32_t> framesConverted;
    std::atomic<uint32_t> dropEvery; // 0: never; n: the driver drops every n-th frame
    std::atomic<uint32_t> rawLengthOverride; // 0: the normal raw length; else 1 + the length to report
    uint32_t usbcamdInterfaceVersion;
    void* setVideoFormat;
};

NTSTATUS DriverEntry(DRIVER_OBJECT* driverObject, UNICODE_STRING* registryPath);

// What happened, in order: "CamInitialize", "SRB_OPEN_STREAM", ...
std::vector<std::string> trace();
void clearTrace();

// Property requests that reached the driver.
int propertyRequestsSeen();
// Set while two device requests overlap in the driver (never, if the
// library serialises them).
bool overlapSeen();

} // namespace testdriver
