/*
 * Serves the user-mode registry calls by turning a key into a hive, a path and its access rights,
 * joining any subkey name to that path and passing the result to the shared store. The store's
 * NTSTATUS results are translated to Win32 errors on the way out. The three predefined roots work
 * without being opened and carry full access. Other keys must come from an open or create call
 * here, and stay in the handle table until RegCloseKey.
 */
#include "platform/kernel/winreg.h"

#include <cstring>
#include <string>

#include "platform/kernel/registry.h"
#include "platform/kernel/registry_handles.h"

using namespace zelcam::registry;

namespace {

// A copy of what a key stands for, the same for roots and opened handles. The path is relative to
// the hive, and empty for a root.
struct ResolvedKey {
    HiveId hive;
    std::string path;
    uint32_t access;
};

// A status without a case of its own comes out as ERROR_INVALID_PARAMETER, so a new store status
// that callers must tell apart needs a line here.
LSTATUS toError(NTSTATUS status)
{
    switch (status) {
    case STATUS_SUCCESS: return ERROR_SUCCESS;
    case STATUS_OBJECT_NAME_NOT_FOUND: return ERROR_FILE_NOT_FOUND;
    case STATUS_KEY_DELETED: return ERROR_KEY_DELETED;
    case STATUS_CANNOT_DELETE:
    case STATUS_ACCESS_DENIED: return ERROR_ACCESS_DENIED;
    case STATUS_OBJECT_NAME_INVALID: return ERROR_BADKEY;
    case STATUS_INVALID_HANDLE: return ERROR_INVALID_HANDLE;
    case STATUS_REGISTRY_IO_FAILED: return ERROR_CANTWRITE;
    case STATUS_REGISTRY_CORRUPT: return ERROR_REGISTRY_CORRUPT;
    default: return ERROR_INVALID_PARAMETER;
    }
}

// The predefined roots are constants, not entries made by openHandle, so they are matched before
// the handle table is searched. On false, out is left unchanged.
bool resolve(HKEY key, ResolvedKey& out)
{
    if (key == HKEY_CLASSES_ROOT)
        out = { HiveId::ClassesRoot, {}, KEY_ALL_ACCESS };
    else if (key == HKEY_CURRENT_USER)
        out = { HiveId::CurrentUser, {}, KEY_ALL_ACCESS };
    else if (key == HKEY_LOCAL_MACHINE)
        out = { HiveId::LocalMachine, {}, KEY_ALL_ACCESS };
    else if (const auto* handle = detail::lookupHandle(key))
        out = { handle->hive, handle->path, handle->access };
    else
        return false;
    return true;
}

// A sub key name; a leading '\' is taken as relative as well.
std::string_view subKeyName(const char* subKey)
{
    // A string_view must not be built from a null pointer, so null is treated as an empty name.
    std::string_view name = subKey ? subKey : "";
    if (!name.empty() && name.front() == '\\')
        name.remove_prefix(1);
    return name;
}

// Each needed bit must be granted, not just one of them: KEY_READ (0x20019) allows KEY_QUERY_VALUE
// (0x1) but not KEY_SET_VALUE (0x2).
bool allows(uint32_t granted, uint32_t needed)
{
    return (granted & needed) == needed;
}

} // namespace

// The new handle records samDesired as asked; the rights of the base key play no part in it.
LSTATUS RegOpenKeyEx(HKEY key, const char* subKey, DWORD, REGSAM samDesired, PHKEY result)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    ResolvedKey base;
    if (!resolve(key, base))
        return ERROR_INVALID_HANDLE;
    std::string path;
    if (!detail::joinPath(base.path, subKeyName(subKey), path))
        return ERROR_BADKEY;
    if (!keyExists(base.hive, path))
        return ERROR_FILE_NOT_FOUND;
    *result = static_cast<HKEY>(detail::openHandle(base.hive, std::move(path), samDesired));
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyEx(HKEY key, const char* subKey, DWORD, char*, DWORD, REGSAM samDesired, void*, PHKEY result,
    DWORD* disposition)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    ResolvedKey base;
    if (!resolve(key, base))
        return ERROR_INVALID_HANDLE;
    std::string path;
    if (!detail::joinPath(base.path, subKeyName(subKey), path))
        return ERROR_BADKEY;
    bool created = false;
    if (!keyExists(base.hive, path)) {
        // The right to create subkeys matters only when the key is missing; an existing key is
        // opened without it.
        if (!allows(base.access, KEY_CREATE_SUB_KEY))
            return ERROR_ACCESS_DENIED;
        NTSTATUS status = createKey(base.hive, path, true, &created);
        if (!NT_SUCCESS(status))
            return toError(status);
    }
    *result = static_cast<HKEY>(detail::openHandle(base.hive, std::move(path), samDesired));
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueEx(HKEY key, const char* valueName, DWORD*, DWORD* type, BYTE* data, DWORD* dataSize)
{
    ResolvedKey base;
    if (!resolve(key, base))
        return ERROR_INVALID_HANDLE;
    if (data && !dataSize)
        return ERROR_INVALID_PARAMETER;
    if (!allows(base.access, KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    // A null value name selects the value with the empty name.
    Value value;
    NTSTATUS status = queryValue(base.hive, base.path, valueName ? valueName : "", value);
    if (!NT_SUCCESS(status))
        return toError(status);
    std::vector<uint8_t> bytes = value.data;
    // The store keeps strings without a terminator, so one is added before the size is taken:
    // "abc" is stored as 3 bytes and reported as 4.
    if (value.type == kRegSz)
        bytes.push_back(0);
    // The type is written before the buffer is checked, so the caller has it even with
    // ERROR_MORE_DATA.
    if (type)
        *type = value.type;
    if (!dataSize)
        return ERROR_SUCCESS;
    const auto needed = static_cast<DWORD>(bytes.size());
    if (data && *dataSize < needed) {
        *dataSize = needed;
        return ERROR_MORE_DATA;
    }
    if (data && needed)
        std::memcpy(data, bytes.data(), needed);
    *dataSize = needed;
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueEx(HKEY key, const char* valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize)
{
    ResolvedKey base;
    if (!resolve(key, base))
        return ERROR_INVALID_HANDLE;
    if (base.path.empty())
        return ERROR_ACCESS_DENIED; // the hive roots hold no values here
    if (!allows(base.access, KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    if (dataSize && !data)
        return ERROR_INVALID_PARAMETER;
    size_t size = dataSize;
    // Strips every trailing NUL to match the stored form, so "abc" passed with 3, 4 or 5 bytes,
    // the extra ones NUL, is stored as the same 3. Other types keep their bytes unchanged.
    if (type == REG_SZ) {
        while (size && data[size - 1] == 0)
            --size;
    }
    return toError(setValue(base.hive, base.path, valueName ? valueName : "", type, data, size));
}

LSTATUS RegDeleteKey(HKEY key, const char* subKey)
{
    ResolvedKey base;
    if (!resolve(key, base))
        return ERROR_INVALID_HANDLE;
    std::string_view name = subKeyName(subKey);
    // Without this check an empty name, or a lone backslash, would stand for the base key itself.
    if (name.empty())
        return ERROR_INVALID_PARAMETER;
    std::string path;
    if (!detail::joinPath(base.path, name, path))
        return ERROR_BADKEY;
    return toError(deleteKey(base.hive, path));
}

LSTATUS RegCloseKey(HKEY key)
{
    // Roots have no table entry to release, so closing one succeeds and changes nothing.
    if (key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE)
        return ERROR_SUCCESS;
    return detail::closeHandle(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
