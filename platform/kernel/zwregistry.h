#pragma once
// The kernel's registry calls over the shared registry store. Kernel callers
// are trusted: handle access rights are recorded but not enforced, as for
// kernel-mode callers on the real platform. Absolute names start with
// "\Registry\Machine\"; relative names need a key handle as root.

#include "platform/kernel/device.h"
#include "platform/kernel/ntstatus.h"
#include "platform/kernel/wintypes.h"

using ACCESS_MASK = ULONG;

inline constexpr ACCESS_MASK KEY_QUERY_VALUE = 0x0001;
inline constexpr ACCESS_MASK KEY_SET_VALUE = 0x0002;
inline constexpr ACCESS_MASK KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr ACCESS_MASK KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr ACCESS_MASK KEY_NOTIFY = 0x0010;
inline constexpr ACCESS_MASK KEY_CREATE_LINK = 0x0020;
inline constexpr ACCESS_MASK DELETE = 0x00010000;
inline constexpr ACCESS_MASK READ_CONTROL = 0x00020000;
inline constexpr ACCESS_MASK KEY_READ = 0x00020019;
inline constexpr ACCESS_MASK KEY_WRITE = 0x00020006;
inline constexpr ACCESS_MASK KEY_ALL_ACCESS = 0x000F003F;

inline constexpr ULONG REG_NONE = 0;
inline constexpr ULONG REG_SZ = 1;
inline constexpr ULONG REG_EXPAND_SZ = 2;
inline constexpr ULONG REG_BINARY = 3;
inline constexpr ULONG REG_DWORD = 4;
inline constexpr ULONG REG_MULTI_SZ = 7;

inline constexpr ULONG REG_OPTION_NON_VOLATILE = 0;
inline constexpr ULONG REG_CREATED_NEW_KEY = 1;
inline constexpr ULONG REG_OPENED_EXISTING_KEY = 2;

inline constexpr ULONG OBJ_CASE_INSENSITIVE = 0x00000040;
inline constexpr ULONG OBJ_KERNEL_HANDLE = 0x00000200;

inline constexpr ULONG PLUGPLAY_REGKEY_DEVICE = 1;
inline constexpr ULONG PLUGPLAY_REGKEY_DRIVER = 2;

struct OBJECT_ATTRIBUTES {
    ULONG Length;
    HANDLE RootDirectory;
    UNICODE_STRING* ObjectName;
    ULONG Attributes;
    PVOID SecurityDescriptor;
    PVOID SecurityQualityOfService;
};

void InitializeObjectAttributes(OBJECT_ATTRIBUTES* attributes, UNICODE_STRING* name, ULONG flags, HANDLE root,
    PVOID securityDescriptor);

enum KEY_VALUE_INFORMATION_CLASS {
    KeyValueBasicInformation = 0,
    KeyValueFullInformation = 1,
    KeyValuePartialInformation = 2,
};

struct KEY_VALUE_BASIC_INFORMATION {
    ULONG TitleIndex;
    ULONG Type;
    ULONG NameLength; // bytes, without a terminator
    WCHAR Name[1];
};

// The name follows the fixed part; the data lies at DataOffset from the start.
struct KEY_VALUE_FULL_INFORMATION {
    ULONG TitleIndex;
    ULONG Type;
    ULONG DataOffset;
    ULONG DataLength;
    ULONG NameLength; // bytes, without a terminator
    WCHAR Name[1];
};

struct KEY_VALUE_PARTIAL_INFORMATION {
    ULONG TitleIndex;
    ULONG Type;
    ULONG DataLength;
    UCHAR Data[1];
};

static_assert(offsetof(KEY_VALUE_BASIC_INFORMATION, Name) == 12);
static_assert(offsetof(KEY_VALUE_FULL_INFORMATION, Name) == 20);
static_assert(sizeof(KEY_VALUE_FULL_INFORMATION) == 24);
static_assert(offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data) == 12);

// Creates the key (its parent must exist) or opens it.
NTSTATUS ZwCreateKey(HANDLE* keyHandle, ACCESS_MASK desiredAccess, OBJECT_ATTRIBUTES* objectAttributes,
    ULONG titleIndex, UNICODE_STRING* keyClass, ULONG createOptions, ULONG* disposition);
NTSTATUS ZwOpenKey(HANDLE* keyHandle, ACCESS_MASK desiredAccess, OBJECT_ATTRIBUTES* objectAttributes);

// REG_SZ data reads and writes as UTF-16 with its terminator. A buffer below
// the fixed part gives STATUS_BUFFER_TOO_SMALL, one below the whole answer
// STATUS_BUFFER_OVERFLOW with the fixed part filled; resultLength is always
// the size needed.
NTSTATUS ZwQueryValueKey(HANDLE keyHandle, UNICODE_STRING* valueName,
    KEY_VALUE_INFORMATION_CLASS keyValueInformationClass, PVOID keyValueInformation, ULONG length,
    ULONG* resultLength);
NTSTATUS ZwSetValueKey(HANDLE keyHandle, UNICODE_STRING* valueName, ULONG titleIndex, ULONG type, PVOID data,
    ULONG dataSize);
NTSTATUS ZwClose(HANDLE handle);

// Opens, creating it when missing, the device's hardware key
// (PLUGPLAY_REGKEY_DEVICE) or its driver key (PLUGPLAY_REGKEY_DRIVER), found
// by the device's instance name.
NTSTATUS IoOpenDeviceRegistryKey(DEVICE_OBJECT* deviceObject, ULONG devInstKeyType, ACCESS_MASK desiredAccess,
    HANDLE* devInstRegKey);

namespace zelcam::registry {

// One value for setKeyValues, as ZwSetValueKey takes it.
struct KeyValueWrite {
    const char16_t* name;
    ULONG type;
    const void* data;
    ULONG dataSize;
};

// Our store's own call beside the kernel's: the values of one open key set
// as one change (one lock, one replacement of the hive file), so a reader,
// or a crash in the middle, sees all of them or none. Each value follows
// ZwSetValueKey's rules.
NTSTATUS setKeyValues(HANDLE keyHandle, const KeyValueWrite* values, ULONG count);

// Where IoOpenDeviceRegistryKey keeps a device's keys, below
// HKEY_LOCAL_MACHINE.
std::string deviceDriverKeyPath(std::string_view instanceId);
std::string deviceHardwareKeyPath(std::string_view instanceId);
} // namespace zelcam::registry
