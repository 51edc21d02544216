/*
 * Defines the status codes that the kernel calls return and the test that sorts them into success
 * and failure. Codes are signed, so the top bit alone decides: a set bit makes the value negative.
 * Callers that need more than pass or fail compare with a particular code.
 */
#pragma once
// Status codes with the platform's numeric values. The top two bits carry the
// severity: success (00) and informational (01) are NT_SUCCESS, warnings (10)
// and errors (11) are not.

#include "platform/kernel/wintypes.h"

using NTSTATUS = LONG;

// Informational codes pass too, so true doesn't mean STATUS_SUCCESS.
constexpr bool NT_SUCCESS(NTSTATUS status) { return status >= 0; }

inline constexpr NTSTATUS STATUS_SUCCESS = 0x00000000;
// Counts as success for NT_SUCCESS: after a wait with a limit, compare with this code to learn
// whether the event was really signalled.
inline constexpr NTSTATUS STATUS_TIMEOUT = 0x00000102;
// Also passes NT_SUCCESS, though the request isn't finished; its final status arrives in the
// sender's status block.
inline constexpr NTSTATUS STATUS_PENDING = 0x00000103;
// The literal is unsigned and too large for a 32-bit signed value, hence the cast; 0x80000005
// becomes -2147483643. As a warning it fails NT_SUCCESS, so code that accepts partial data must
// test for it by name.
inline constexpr NTSTATUS STATUS_BUFFER_OVERFLOW = static_cast<NTSTATUS>(0x80000005u);
inline constexpr NTSTATUS STATUS_DEVICE_BUSY = static_cast<NTSTATUS>(0x80000011u);
inline constexpr NTSTATUS STATUS_NO_MORE_ENTRIES = static_cast<NTSTATUS>(0x8000001Au);
inline constexpr NTSTATUS STATUS_UNSUCCESSFUL = static_cast<NTSTATUS>(0xC0000001u);
inline constexpr NTSTATUS STATUS_NOT_IMPLEMENTED = static_cast<NTSTATUS>(0xC0000002u);
inline constexpr NTSTATUS STATUS_INVALID_HANDLE = static_cast<NTSTATUS>(0xC0000008u);
inline constexpr NTSTATUS STATUS_INVALID_PARAMETER = static_cast<NTSTATUS>(0xC000000Du);
inline constexpr NTSTATUS STATUS_ACCESS_DENIED = static_cast<NTSTATUS>(0xC0000022u);
inline constexpr NTSTATUS STATUS_BUFFER_TOO_SMALL = static_cast<NTSTATUS>(0xC0000023u);
inline constexpr NTSTATUS STATUS_OBJECT_TYPE_MISMATCH = static_cast<NTSTATUS>(0xC0000024u);
inline constexpr NTSTATUS STATUS_INFO_LENGTH_MISMATCH = static_cast<NTSTATUS>(0xC0000004u);
inline constexpr NTSTATUS STATUS_OBJECT_NAME_INVALID = static_cast<NTSTATUS>(0xC0000033u);
inline constexpr NTSTATUS STATUS_OBJECT_NAME_NOT_FOUND = static_cast<NTSTATUS>(0xC0000034u);
inline constexpr NTSTATUS STATUS_INSUFFICIENT_RESOURCES = static_cast<NTSTATUS>(0xC000009Au);
// IoBuildSynchronousFsdRequest presets this, so a sender also sees it when no driver took the
// request.
inline constexpr NTSTATUS STATUS_NOT_SUPPORTED = static_cast<NTSTATUS>(0xC00000BBu);
inline constexpr NTSTATUS STATUS_CANCELLED = static_cast<NTSTATUS>(0xC0000120u);
inline constexpr NTSTATUS STATUS_KEY_DELETED = static_cast<NTSTATUS>(0xC000017Cu);
inline constexpr NTSTATUS STATUS_IO_DEVICE_ERROR = static_cast<NTSTATUS>(0xC0000185u);
inline constexpr NTSTATUS STATUS_NOT_FOUND = static_cast<NTSTATUS>(0xC0000225u);
inline constexpr NTSTATUS STATUS_NO_MATCH = static_cast<NTSTATUS>(0xC0000272u);
inline constexpr NTSTATUS STATUS_DEVICE_NOT_CONNECTED = static_cast<NTSTATUS>(0xC000009Du);
inline constexpr NTSTATUS STATUS_REGISTRY_CORRUPT = static_cast<NTSTATUS>(0xC000014Cu);
inline constexpr NTSTATUS STATUS_REGISTRY_IO_FAILED = static_cast<NTSTATUS>(0xC000014Du);
inline constexpr NTSTATUS STATUS_CANNOT_DELETE = static_cast<NTSTATUS>(0xC0000121u);

// A short readable name for logs and test failures ("STATUS_NOT_FOUND"), or
// the value in hexadecimal when the code has no name here.
const char* NtStatusName(NTSTATUS status);
