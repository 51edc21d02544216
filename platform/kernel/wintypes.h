#pragma once
// The fixed-width types the driver and its platform layers are written in.
// Widths follow the platform's 64-bit data model (LLP64): LONG and ULONG are
// 32 bits wide even where the host's long is 64.

#include <cstddef>
#include <cstdint>
#include <cstring>

using BOOLEAN = uint8_t;
using UCHAR = uint8_t;
using CHAR = char;
using USHORT = uint16_t;
using SHORT = int16_t;
using ULONG = uint32_t;
using LONG = int32_t;
using ULONG64 = uint64_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using ULONG_PTR = uintptr_t;
using SIZE_T = size_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using WORD = uint16_t;
using BYTE = uint8_t;
using BOOL = int32_t;
using WCHAR = char16_t;
using PVOID = void*;
using PULONG = ULONG*;
using PUCHAR = UCHAR*;
using PUSHORT = USHORT*;
using PLONG = LONG*;
using HANDLE = void*;

inline constexpr BOOLEAN TRUE = 1;
inline constexpr BOOLEAN FALSE = 0;

union LARGE_INTEGER {
    struct {
        ULONG LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};
static_assert(sizeof(LARGE_INTEGER) == 8);

// A counted UTF-16 string; Length and MaximumLength are in bytes.
struct UNICODE_STRING {
    USHORT Length;
    USHORT MaximumLength;
    WCHAR* Buffer;
};

// A GUID as it lies in memory: Data1 to Data3 little-endian, Data4 as bytes.
struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];

    friend constexpr bool operator==(const GUID& a, const GUID& b)
    {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
            return false;
        for (int i = 0; i < 8; ++i) {
            if (a.Data4[i] != b.Data4[i])
                return false;
        }
        return true;
    }
};
static_assert(sizeof(GUID) == 16);

inline bool IsEqualGUID(const GUID& a, const GUID& b) { return a == b; }

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
static_assert(sizeof(RECT) == 16);

struct SIZE {
    LONG cx;
    LONG cy;
};
static_assert(sizeof(SIZE) == 8);

inline void RtlZeroMemory(void* destination, size_t length) { std::memset(destination, 0, length); }
inline void RtlCopyMemory(void* destination, const void* source, size_t length)
{
    if (length)
        std::memcpy(destination, source, length);
}
inline bool RtlEqualMemory(const void* a, const void* b, size_t length) { return std::memcmp(a, b, length) == 0; }
