/*
 * Serves the kernel-style registry calls by translating between UTF-16 object names, values and
 * structures and the UTF-8 store shared with the user-mode calls. Creating or opening a key
 * resolves its name to a hive and path and records both behind a handle, which the value calls
 * look up again. Strings are converted to the stored form on writing and back on reading, while
 * other types pass through as raw bytes. Handles from the create, open and device-key calls are
 * released with ZwClose.
 */
#include "platform/kernel/zwregistry.h"

#include <cstring>

#include "platform/kernel/registry.h"
#include "platform/kernel/registry_handles.h"
#include "platform/kernel/utf16.h"

using namespace zelcam::registry;
using zelcam::registry::detail::KeyHandle;

namespace {

// Has no trailing backslash, so that the machine root itself can be named as well as the keys
// below it.
constexpr std::string_view kMachinePrefix = "\\Registry\\Machine";

// Resolves an object name to a hive and a path below its root.
NTSTATUS resolveName(const OBJECT_ATTRIBUTES* attributes, HiveId& hive, std::string& path)
{
    if (!attributes || !attributes->ObjectName)
        return STATUS_INVALID_PARAMETER;
    std::string name = zelcam::utf16ToUtf8(zelcam::unicodeStringView(attributes->ObjectName));
    if (attributes->RootDirectory) {
        const KeyHandle* root = detail::lookupHandle(attributes->RootDirectory);
        if (!root)
            return STATUS_INVALID_HANDLE;
        // A name under a root handle must be relative, so a leading backslash is an error here,
        // whereas the user-mode calls strip it.
        if (!name.empty() && name.front() == '\\')
            return STATUS_OBJECT_NAME_INVALID;
        hive = root->hive;
        return detail::joinPath(root->path, name, path) ? STATUS_SUCCESS : STATUS_OBJECT_NAME_INVALID;
    }
    if (name.size() < kMachinePrefix.size() || !namesEqual(name.substr(0, kMachinePrefix.size()), kMachinePrefix))
        return STATUS_OBJECT_NAME_NOT_FOUND;
    std::string rest = name.substr(kMachinePrefix.size());
    // The prefix must end at a component boundary: "\Registry\MachineX" leaves "X" and is not
    // found.
    if (!rest.empty() && rest.front() != '\\')
        return STATUS_OBJECT_NAME_NOT_FOUND;
    // Drops the separator, since store paths are relative to the hive:
    // "\Registry\Machine\SOFTWARE" becomes "SOFTWARE". The bare prefix leaves an empty path, the
    // hive root.
    if (!rest.empty())
        rest.erase(0, 1);
    hive = HiveId::LocalMachine;
    if (!isValidKeyPath(rest))
        return STATUS_OBJECT_NAME_INVALID;
    path = std::move(rest);
    return STATUS_SUCCESS;
}

// The alignment must be a power of two, because the mask clears the low bits: alignUp(26, 4) is 29
// with its two low bits cleared, 28.
ULONG alignUp(ULONG value, ULONG alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

// The bytes a kernel caller sees for a stored value.
std::vector<uint8_t> kernelData(const Value& value)
{
    if (value.type != kRegSz)
        return value.data;
    std::u16string text = zelcam::utf8ToUtf16(
        std::string_view(reinterpret_cast<const char*>(value.data.data()), value.data.size()));
    // One extra unit, already zero, is the terminator: "ab" takes 6 bytes, and an empty string
    // still takes 2.
    std::vector<uint8_t> bytes((text.size() + 1) * 2, 0);
    for (size_t i = 0; i < text.size(); ++i) {
        // Writes the low byte first, so the result is UTF-16LE whatever the byte order of the
        // host.
        bytes[2 * i] = static_cast<uint8_t>(text[i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    }
    return bytes;
}

} // namespace

// Only pointers are stored, so the name must stay alive and unchanged until the call that uses
// these attributes has returned.
void InitializeObjectAttributes(OBJECT_ATTRIBUTES* attributes, UNICODE_STRING* name, ULONG flags, HANDLE root,
    PVOID securityDescriptor)
{
    attributes->Length = sizeof(OBJECT_ATTRIBUTES);
    attributes->RootDirectory = root;
    attributes->ObjectName = name;
    attributes->Attributes = flags;
    attributes->SecurityDescriptor = securityDescriptor;
    attributes->SecurityQualityOfService = nullptr;
}

// The title index, class and create options are ignored. The handle is written only on success.
NTSTATUS ZwCreateKey(HANDLE* keyHandle, ACCESS_MASK desiredAccess, OBJECT_ATTRIBUTES* objectAttributes, ULONG,
    UNICODE_STRING*, ULONG, ULONG* disposition)
{
    if (!keyHandle)
        return STATUS_INVALID_PARAMETER;
    HiveId hive;
    std::string path;
    NTSTATUS status = resolveName(objectAttributes, hive, path);
    if (!NT_SUCCESS(status))
        return status;
    bool created = false;
    // Passing false makes a missing parent an error. An existing key also succeeds, and created
    // then tells the two outcomes apart.
    status = createKey(hive, path, false, &created);
    if (!NT_SUCCESS(status))
        return status;
    *keyHandle = detail::openHandle(hive, std::move(path), desiredAccess);
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return STATUS_SUCCESS;
}

NTSTATUS ZwOpenKey(HANDLE* keyHandle, ACCESS_MASK desiredAccess, OBJECT_ATTRIBUTES* objectAttributes)
{
    if (!keyHandle)
        return STATUS_INVALID_PARAMETER;
    HiveId hive;
    std::string path;
    NTSTATUS status = resolveName(objectAttributes, hive, path);
    if (!NT_SUCCESS(status))
        return status;
    // Opening never creates, so a missing key is reported before any handle is made.
    if (!keyExists(hive, path))
        return STATUS_OBJECT_NAME_NOT_FOUND;
    *keyHandle = detail::openHandle(hive, std::move(path), desiredAccess);
    return STATUS_SUCCESS;
}

// Each class works in the same order: report the full size, refuse a buffer below the fixed part,
// write the fixed part, then copy the rest only if all of it fits. A caller can therefore pass
// length 0 to learn the size and call again. If the lookup itself fails, resultLength is not
// written.
NTSTATUS ZwQueryValueKey(HANDLE keyHandle, UNICODE_STRING* valueName,
    KEY_VALUE_INFORMATION_CLASS keyValueInformationClass, PVOID keyValueInformation, ULONG length,
    ULONG* resultLength)
{
    const KeyHandle* key = detail::lookupHandle(keyHandle);
    if (!key)
        return STATUS_INVALID_HANDLE;
    if (!resultLength || (length && !keyValueInformation))
        return STATUS_INVALID_PARAMETER;
    // The name handed back in the answers is the caller's own spelling, not the one in the store.
    std::u16string_view name16 = zelcam::unicodeStringView(valueName);
    Value value;
    NTSTATUS status = queryValue(key->hive, key->path, zelcam::utf16ToUtf8(name16), value);
    if (!NT_SUCCESS(status))
        return status;
    // Converted before any size is computed, since a string's UTF-16 length differs from its
    // stored length.
    std::vector<uint8_t> data = kernelData(value);
    const auto nameBytes = static_cast<ULONG>(name16.size() * sizeof(WCHAR));
    const auto dataBytes = static_cast<ULONG>(data.size());
    auto* out = static_cast<uint8_t*>(keyValueInformation);

    switch (keyValueInformationClass) {
    case KeyValueBasicInformation: {
        // The offset of the name is used rather than the size of the structure, which also counts
        // the one-element array and any padding.
        const ULONG fixed = offsetof(KEY_VALUE_BASIC_INFORMATION, Name);
        *resultLength = fixed + nameBytes;
        if (length < fixed)
            return STATUS_BUFFER_TOO_SMALL;
        KEY_VALUE_BASIC_INFORMATION head {};
        head.Type = value.type;
        head.NameLength = nameBytes;
        std::memcpy(out, &head, fixed);
        if (length < *resultLength)
            return STATUS_BUFFER_OVERFLOW;
        std::memcpy(out + fixed, name16.data(), nameBytes);
        return STATUS_SUCCESS;
    }
    case KeyValueFullInformation: {
        const ULONG fixed = offsetof(KEY_VALUE_FULL_INFORMATION, Name);
        // The data starts on a 4-byte boundary after the name. A three-character name takes 6
        // bytes, so 20 + 6 = 26 becomes 28, and a REG_DWORD behind it makes the answer 32 bytes.
        const ULONG dataOffset = alignUp(fixed + nameBytes, 4);
        *resultLength = dataOffset + dataBytes;
        if (length < fixed)
            return STATUS_BUFFER_TOO_SMALL;
        KEY_VALUE_FULL_INFORMATION head {};
        head.Type = value.type;
        head.DataOffset = dataOffset;
        head.DataLength = dataBytes;
        head.NameLength = nameBytes;
        std::memcpy(out, &head, fixed);
        if (length < *resultLength)
            return STATUS_BUFFER_OVERFLOW;
        std::memcpy(out + fixed, name16.data(), nameBytes);
        // Clears the gap between name and data, so that no old buffer contents remain inside the
        // answer.
        std::memset(out + fixed + nameBytes, 0, dataOffset - fixed - nameBytes);
        if (dataBytes)
            std::memcpy(out + dataOffset, data.data(), dataBytes);
        return STATUS_SUCCESS;
    }
    case KeyValuePartialInformation: {
        // For a REG_DWORD the answer is 12 + 4 = 16 bytes: a length of 8 is too small, 12 gets the
        // fixed part only, and 16 gets everything.
        const ULONG fixed = offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data);
        *resultLength = fixed + dataBytes;
        if (length < fixed)
            return STATUS_BUFFER_TOO_SMALL;
        KEY_VALUE_PARTIAL_INFORMATION head {};
        head.Type = value.type;
        head.DataLength = dataBytes;
        std::memcpy(out, &head, fixed);
        if (length < *resultLength)
            return STATUS_BUFFER_OVERFLOW;
        if (dataBytes)
            std::memcpy(out + fixed, data.data(), dataBytes);
        return STATUS_SUCCESS;
    }
    }
    // Reached for a class outside the enumeration; resultLength is then left unwritten.
    return STATUS_INVALID_PARAMETER;
}

// A value as the store keeps it: REG_SZ from UTF-16 with its terminators
// to UTF-8 without, anything else byte for byte.
static Value storedValue(std::u16string_view name, ULONG type, const void* data, ULONG dataSize)
{
    Value value { zelcam::utf16ToUtf8(name), type, {} };
    if (type == REG_SZ) {
        // Copying into a string of its own avoids relying on the alignment of data. The halved
        // size drops an odd last byte.
        std::u16string text(dataSize / 2, u'\0');
        std::memcpy(text.data(), data, text.size() * 2);
        // All trailing NULs go, and kernelData puts exactly one back on reading. "abc" with its
        // terminator arrives as 8 bytes and is stored as 3.
        while (!text.empty() && text.back() == u'\0')
            text.pop_back();
        const std::string utf8 = zelcam::utf16ToUtf8(text);
        value.data.assign(utf8.begin(), utf8.end());
    } else if (dataSize) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        value.data.assign(bytes, bytes + dataSize);
    }
    return value;
}

NTSTATUS ZwSetValueKey(HANDLE keyHandle, UNICODE_STRING* valueName, ULONG, ULONG type, PVOID data, ULONG dataSize)
{
    const KeyHandle* key = detail::lookupHandle(keyHandle);
    if (!key)
        return STATUS_INVALID_HANDLE;
    if (dataSize && !data)
        return STATUS_INVALID_PARAMETER;
    const Value value = storedValue(zelcam::unicodeStringView(valueName), type, data, dataSize);
    return setValue(key->hive, key->path, value.name, value.type, value.data.data(), value.data.size());
}

namespace zelcam::registry {

// All entries are checked and converted before the store is called, so a bad entry anywhere in the
// list means that nothing is written.
NTSTATUS setKeyValues(HANDLE keyHandle, const KeyValueWrite* values, ULONG count)
{
    const KeyHandle* key = detail::lookupHandle(keyHandle);
    if (!key)
        return STATUS_INVALID_HANDLE;
    if (count && !values)
        return STATUS_INVALID_PARAMETER;
    std::vector<Value> stored;
    stored.reserve(count);
    for (ULONG i = 0; i < count; ++i) {
        const KeyValueWrite& write = values[i];
        // Names here are NUL-terminated, not counted as in ZwSetValueKey, and their length is
        // found by scanning, so a null name must be refused first.
        if (!write.name || (write.dataSize && !write.data))
            return STATUS_INVALID_PARAMETER;
        stored.push_back(storedValue(write.name, write.type, write.data, write.dataSize));
    }
    return setValues(key->hive, key->path, stored);
}

} // namespace zelcam::registry

// Releases handles from the same table that RegCloseKey uses, but gives the predefined user-mode
// roots no special treatment.
NTSTATUS ZwClose(HANDLE handle)
{
    return detail::closeHandle(handle) ? STATUS_SUCCESS : STATUS_INVALID_HANDLE;
}

namespace zelcam::registry {

// The path is relative to the hive, so it has no leading backslash. Backslashes within the
// instance name become further key levels.
std::string deviceDriverKeyPath(std::string_view instanceId)
{
    return "SYSTEM\\CurrentControlSet\\Control\\Class\\Image\\" + std::string(instanceId);
}

std::string deviceHardwareKeyPath(std::string_view instanceId)
{
    return "SYSTEM\\CurrentControlSet\\Enum\\" + std::string(instanceId) + "\\Device Parameters";
}

} // namespace zelcam::registry

NTSTATUS IoOpenDeviceRegistryKey(DEVICE_OBJECT* deviceObject, ULONG devInstKeyType, ACCESS_MASK desiredAccess,
    HANDLE* devInstRegKey)
{
    // An empty instance name would leave an empty component in the path, so it is refused before a
    // path is built.
    if (!deviceObject || !devInstRegKey || deviceObject->InstanceId.empty())
        return STATUS_INVALID_PARAMETER;
    std::string path;
    if (devInstKeyType == PLUGPLAY_REGKEY_DRIVER)
        path = deviceDriverKeyPath(deviceObject->InstanceId);
    else if (devInstKeyType == PLUGPLAY_REGKEY_DEVICE)
        path = deviceHardwareKeyPath(deviceObject->InstanceId);
    else
        return STATUS_INVALID_PARAMETER;
    // Passes true, unlike ZwCreateKey, so the levels above need not exist yet. The caller is not
    // told whether the key is new.
    NTSTATUS status = createKey(HiveId::LocalMachine, path, true);
    if (!NT_SUCCESS(status))
        return status;
    *devInstRegKey = detail::openHandle(HiveId::LocalMachine, std::move(path), desiredAccess);
    return STATUS_SUCCESS;
}
