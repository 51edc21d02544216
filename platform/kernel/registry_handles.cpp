/*
 * Keeps the table of open key handles: opening allocates an entry and hands out its address as the
 * handle, lookups and closing find it by that address, and one mutex guards the table.
 */
#include "platform/kernel/registry_handles.h"

#include <memory>
#include <mutex>
#include <unordered_map>

namespace zelcam::registry::detail {

namespace {

std::mutex gHandlesMutex;
std::unordered_map<const void*, std::unique_ptr<KeyHandle>>& handles()
{
    static std::unordered_map<const void*, std::unique_ptr<KeyHandle>> table;
    return table;
}

} // namespace

void* openHandle(HiveId hive, std::string path, uint32_t access)
{
    auto key = std::make_unique<KeyHandle>(KeyHandle { hive, std::move(path), access });
    // Taken before the move, which leaves key null; a rehash of the table does not move the entry.
    void* handle = key.get();
    std::lock_guard lock(gHandlesMutex);
    handles().emplace(handle, std::move(key));
    return handle;
}

const KeyHandle* lookupHandle(const void* handle)
{
    std::lock_guard lock(gHandlesMutex);
    auto it = handles().find(handle);
    // Good only until closeHandle erases the entry.
    return it == handles().end() ? nullptr : it->second.get();
}

bool closeHandle(void* handle)
{
    std::lock_guard lock(gHandlesMutex);
    return handles().erase(handle) == 1;
}

bool joinPath(const std::string& base, std::string_view relative, std::string& joined)
{
    // An empty name means the base key itself, which is not checked again.
    if (relative.empty()) {
        joined = base;
        return true;
    }
    std::string path = base.empty() ? std::string(relative) : base + "\\" + std::string(relative);
    if (!isValidKeyPath(path))
        return false;
    joined = std::move(path);
    return true;
}

} // namespace zelcam::registry::detail
