#pragma once
// The serial port calls of the programs, on termios. A port is opened by its
// name, "COM1", "COM2" and so on (also "\\.\COMn"); the name is mapped to a
// device path through the registry (portmap.h). Handles are those of serial
// ports only, and a port is always opened exclusively: a second open of the
// same device fails with ERROR_ACCESS_DENIED, also across processes.
//
// Line settings are applied raw (no echo, no line editing, no translation),
// with CLOCAL so that a missing carrier never blocks; any baud rate the
// driver accepts is set, the non-standard ones (28800) through the kernel's
// arbitrary-rate call.
//
// The modem lines (RTS, DTR, break) are switched where the port has them.
// A pseudo-terminal and some USB adapters have none: their line calls
// succeed and change nothing, so a program written for a real UART runs on
// them unchanged.
//
// Failures answer FALSE (or INVALID_HANDLE_VALUE) and leave the reason in
// GetLastError.

#include "platform/kernel/lasterror.h"
#include "platform/kernel/winerror.h"
#include "platform/kernel/wintypes.h"

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

// CreateFileA access, creation and flags.
inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

// DCB values.
inline constexpr BYTE NOPARITY = 0;
inline constexpr BYTE ODDPARITY = 1;
inline constexpr BYTE EVENPARITY = 2;
inline constexpr BYTE MARKPARITY = 3;
inline constexpr BYTE SPACEPARITY = 4;
inline constexpr BYTE ONESTOPBIT = 0;
inline constexpr BYTE ONE5STOPBITS = 1;
inline constexpr BYTE TWOSTOPBITS = 2;
inline constexpr DWORD DTR_CONTROL_DISABLE = 0;
inline constexpr DWORD DTR_CONTROL_ENABLE = 1;
inline constexpr DWORD DTR_CONTROL_HANDSHAKE = 2;
inline constexpr DWORD RTS_CONTROL_DISABLE = 0;
inline constexpr DWORD RTS_CONTROL_ENABLE = 1;
inline constexpr DWORD RTS_CONTROL_HANDSHAKE = 2;

// The line settings of a port (device control block). Flags are whole
// members here; no stored format depends on the layout.
struct DCB {
    DWORD DCBlength = sizeof(DCB);
    DWORD BaudRate = 0;
    DWORD fBinary = 1;
    DWORD fParity = 0;            // check the parity of received bytes
    DWORD fOutxCtsFlow = 0;       // CTS gates sending
    DWORD fOutxDsrFlow = 0;       // DSR gates sending (not available: refused)
    DWORD fDtrControl = DTR_CONTROL_ENABLE;
    DWORD fOutX = 0;              // XON/XOFF when sending
    DWORD fInX = 0;               // XON/XOFF when receiving
    DWORD fRtsControl = RTS_CONTROL_ENABLE;
    BYTE ByteSize = 8;            // 5..8
    BYTE Parity = NOPARITY;
    BYTE StopBits = ONESTOPBIT;
};

struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout;
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
};
inline constexpr DWORD MAXDWORD = 0xFFFFFFFFu;

struct COMSTAT {
    DWORD cbInQue;  // bytes received and not yet read
    DWORD cbOutQue; // bytes not yet sent; a byte still in the transmitter counts
};

// PurgeComm flags.
inline constexpr DWORD PURGE_TXABORT = 0x1;
inline constexpr DWORD PURGE_RXABORT = 0x2;
inline constexpr DWORD PURGE_TXCLEAR = 0x4;
inline constexpr DWORD PURGE_RXCLEAR = 0x8;

// EscapeCommFunction codes.
inline constexpr DWORD SETXOFF = 1;
inline constexpr DWORD SETXON = 2;
inline constexpr DWORD SETRTS = 3;
inline constexpr DWORD CLRRTS = 4;
inline constexpr DWORD SETDTR = 5;
inline constexpr DWORD CLRDTR = 6;
inline constexpr DWORD SETBREAK = 8;
inline constexpr DWORD CLRBREAK = 9;

// ClearCommError flags: line errors since the previous call.
inline constexpr DWORD CE_RXOVER = 0x1;   // the driver's receive buffer overflowed
inline constexpr DWORD CE_OVERRUN = 0x2;  // the UART lost a byte
inline constexpr DWORD CE_RXPARITY = 0x4;
inline constexpr DWORD CE_FRAME = 0x8;
inline constexpr DWORD CE_BREAK = 0x10;

// Opens a serial port by name. Only OPEN_EXISTING is accepted and the share
// mode is ignored (ports are always exclusive); security, flags and template
// are ignored, no overlapped input and output is offered. The port starts
// with the line settings the device has and timeouts all zero.
HANDLE CreateFileA(const char* fileName, DWORD desiredAccess, DWORD shareMode, void* securityAttributes,
    DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
BOOL CloseHandle(HANDLE handle);

// Fills a DCB from a mode text such as "COM2:9600,n,8,1" ("COMn:" is
// optional; baud, parity n/e/o/m/s, data bits 5..8, stop bits 1, 1.5 or 2,
// and an optional x (XON/XOFF) or p (hardware handshake)). Fields left out
// keep the DCB's values. Flow control is switched off unless named.
BOOL BuildCommDCBA(const char* definition, DCB* dcb);
BOOL GetCommState(HANDLE port, DCB* dcb);
BOOL SetCommState(HANDLE port, DCB* dcb);

// Read timeouts as the platform defines them: all zero waits until every
// byte has come; an interval of MAXDWORD with both totals zero returns at
// once with what has come; otherwise the total is multiplier x count +
// constant from the start, and the interval the longest gap between bytes.
// A write waits at most multiplier x count + constant (0: no limit).
BOOL GetCommTimeouts(HANDLE port, COMMTIMEOUTS* timeouts);
BOOL SetCommTimeouts(HANDLE port, const COMMTIMEOUTS* timeouts);

BOOL PurgeComm(HANDLE port, DWORD flags);
BOOL EscapeCommFunction(HANDLE port, DWORD function);
// Line errors since the previous call (or since opening) and the queue
// counts. A port whose device has gone away answers FALSE with
// ERROR_DEVICE_NOT_CONNECTED.
BOOL ClearCommError(HANDLE port, DWORD* errors, COMSTAT* status);

// Overlapped input and output is not offered: overlapped must be null.
BOOL ReadFile(HANDLE port, void* buffer, DWORD count, DWORD* bytesRead, void* overlapped);
BOOL WriteFile(HANDLE port, const void* buffer, DWORD count, DWORD* bytesWritten, void* overlapped);
