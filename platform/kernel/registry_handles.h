#pragma once
// Open key handles, shared by the kernel and the user registry calls. A
// handle names a key by hive and path; the key itself lives in the hive file.

#include <cstdint>
#include <string>

#include "platform/kernel/registry.h"

namespace zelcam::registry::detail {

struct KeyHandle {
    HiveId hive;
    std::string path; // as opened; the store compares without case
    uint32_t access;
};

void* openHandle(HiveId hive, std::string path, uint32_t access);
// The handle's key, or nullptr when the value is no open handle.
const KeyHandle* lookupHandle(const void* handle);
bool closeHandle(void* handle);

// Joins a relative key name to a base path; a name with empty components
// ("a\\b", a trailing '\') gives false.
bool joinPath(const std::string& base, std::string_view relative, std::string& joined);

} // namespace zelcam::registry::detail
