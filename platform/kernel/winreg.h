#pragma once
// The user-mode registry calls, over the same store as the kernel's. Names
// and string data are UTF-8; access rights of a handle are enforced.

#include "platform/kernel/winerror.h"
#include "platform/kernel/wintypes.h"
#include "platform/kernel/zwregistry.h"

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = ACCESS_MASK;
using LSTATUS = LONG;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u));


LSTATUS RegOpenKeyEx(HKEY key, const char* subKey, DWORD options, REGSAM samDesired, PHKEY result);
LSTATUS RegCreateKeyEx(HKEY key, const char* subKey, DWORD reserved, char* keyClass, DWORD options,
    REGSAM samDesired, void* securityAttributes, PHKEY result, DWORD* disposition);
// With data nullptr only the type and size are returned. A buffer too small
// gives ERROR_MORE_DATA and the size needed. REG_SZ data comes with its
// terminating NUL, and the size counts it.
LSTATUS RegQueryValueEx(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data,
    DWORD* dataSize);
LSTATUS RegSetValueEx(HKEY key, const char* valueName, DWORD reserved, DWORD type, const BYTE* data,
    DWORD dataSize);
// Deletes a subkey that has no subkeys of its own.
LSTATUS RegDeleteKey(HKEY key, const char* subKey);
LSTATUS RegCloseKey(HKEY key);
