/*
 * Provides the Win32 serial calls on top of Linux terminal devices. CreateFileA turns a port name
 * into a device path, opens and locks the device and registers a Port whose address is the handle;
 * later calls look that handle up before they touch the descriptor, and CloseHandle removes and
 * frees it. Line settings are translated between DCB and termios, with the baud rate set
 * separately through termios2. The descriptor is non-blocking, so ReadFile and WriteFile try the
 * transfer first and then wait in poll as long as the port's timeouts allow.
 */
#include "platform/serial/serial.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include "platform/serial/linecounts.h"
#include "platform/serial/linespeed.h"
#include "platform/serial/portmap.h"

namespace zelcam::serial {

// Several kinds can show at once: frame 2 to 3 and parity 0 to 4 give CE_FRAME | CE_RXPARITY. How
// many events came is not told.
DWORD commErrorsBetween(const LineCounts& before, const LineCounts& after)
{
    DWORD errors = 0;
    if (after.frame != before.frame)
        errors |= CE_FRAME;
    if (after.overrun != before.overrun)
        errors |= CE_OVERRUN;
    if (after.parity != before.parity)
        errors |= CE_RXPARITY;
    if (after.brk != before.brk)
        errors |= CE_BREAK;
    if (after.bufferOverrun != before.bufferOverrun)
        errors |= CE_RXOVER;
    return errors;
}

} // namespace zelcam::serial

namespace {

using namespace zelcam::serial;
using Clock = std::chrono::steady_clock;

// One open port. CreateFileA allocates it and CloseHandle deletes it; in between its address
// serves as the handle.
struct Port {
    int fd = -1;
    bool tty = false;
    // Read by PurgeComm, which must not flush the output of a pseudo-terminal.
    bool pseudoTerminal = false;
    COMMTIMEOUTS timeouts {};
    // The DTR and RTS modes last accepted by SetCommState. termios has no field for them, so
    // GetCommState answers from here.
    DWORD dtrControl = DTR_CONTROL_ENABLE;
    DWORD rtsControl = RTS_CONTROL_ENABLE;
    // False when the driver gave no counts at opening; ClearCommError then finds no line errors.
    bool countsKnown = false;
    LineCounts counts;
};

// Guards the set of open ports, not the fields of the ports in it.
std::mutex gPortsMutex;
std::set<Port*> gPorts;

// The port behind a handle, or null (with ERROR_INVALID_HANDLE) when the
// handle is not an open port of ours.
Port* portOf(HANDLE handle)
{
    // The handle is compared as an address and not followed, so a null or foreign value simply is
    // not found. The lock ends with the look-up: the caller may use the port only as long as
    // nobody closes that handle.
    std::lock_guard lock(gPortsMutex);
    auto it = gPorts.find(static_cast<Port*>(handle));
    if (it == gPorts.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return *it;
}

// A port that is not a terminal device takes no line calls.
Port* ttyOf(HANDLE handle)
{
    // On null the last error is already set, either by portOf or here, so callers just return 0.
    Port* port = portOf(handle);
    if (port && !port->tty) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return nullptr;
    }
    return port;
}

// Returns 0 so that a call can set the error and leave in one statement.
BOOL fail(DWORD error)
{
    SetLastError(error);
    return 0;
}

DWORD errorOfErrno(int error)
{
    // A port held by another program arrives as EBUSY or EWOULDBLOCK and becomes "access denied",
    // which is what Windows programs expect for a port in use. EIO counts as disconnected because
    // a terminal that hung up answers with it.
    switch (error) {
    case ENOENT:
    case ENOTDIR: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EBUSY:
    case EWOULDBLOCK: return ERROR_ACCESS_DENIED;
    case ENXIO:
    case ENODEV:
    case EIO:
    case EPIPE: return ERROR_DEVICE_NOT_CONNECTED;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOMEM: return ERROR_OUTOFMEMORY;
    default: return ERROR_GEN_FAILURE;
    }
}

// A line call the device does not offer: pseudo-terminals and some adapters
// have no modem lines, no line status and no error counts.
bool notOffered(int error) { return error == ENOTTY || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

// The near side of a pseudo-terminal (device majors 136 to 143).
bool isPseudoTerminal(int fd)
{
    // Majors mean something else for block devices, so the node must be a character device first.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode))
        return false;
    const unsigned m = major(info.st_rdev);
    return m >= 136 && m <= 143;
}

// Leaves counts untouched when the driver has none to give.
bool readCounts(int fd, LineCounts& counts)
{
    serial_icounter_struct icount {};
    if (::ioctl(fd, TIOCGICOUNT, &icount) != 0)
        return false;
    counts.frame = static_cast<uint32_t>(icount.frame);
    counts.overrun = static_cast<uint32_t>(icount.overrun);
    counts.parity = static_cast<uint32_t>(icount.parity);
    counts.brk = static_cast<uint32_t>(icount.brk);
    counts.bufferOverrun = static_cast<uint32_t>(icount.buf_overrun);
    return true;
}

// Switches a modem line; a port without that line takes the call as done.
bool setModemLine(int fd, int line, bool on)
{
    // These requests set or clear just the bits in line, so switching DTR leaves RTS alone and the
    // other way round.
    if (::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line) == 0 || notOffered(errno))
        return true;
    SetLastError(errorOfErrno(errno));
    return false;
}

// True when the device reports a hang-up or an error condition: it has gone
// away (a USB adapter pulled out, the far side of a pseudo-terminal closed).
bool hasVanished(int fd)
{
    // With a timeout of 0 poll only looks and does not wait. Hang-up and error are reported
    // without being asked for. A poll that itself fails does not count as a vanished device.
    pollfd p { fd, POLLIN, 0 };
    if (::poll(&p, 1, 0) < 0)
        return false;
    return p.revents & (POLLHUP | POLLERR | POLLNVAL);
}

// Waits until fd is ready for events or the deadline passes (no deadline:
// waits as long as it takes). False when the deadline passed.
bool waitReady(int fd, short events, const Clock::time_point* deadline, short& revents)
{
    for (;;) {
        // Negative means no limit to poll.
        int timeoutMs = -1;
        if (deadline) {
            // Rounded up, so that 0.4 ms left waits 1 ms; rounded down it would be 0 and count as
            // passed too early.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            // Keeps the value within int. The cap is about 12 days; a longer wait comes round the
            // loop again with the rest.
            timeoutMs = static_cast<int>(std::min<long long>(left, 1 << 30));
        }
        pollfd p { fd, events, 0 };
        const int n = ::poll(&p, 1, timeoutMs);
        // A signal does not lengthen the wait, because the deadline is a fixed point in time and
        // the rest is computed anew.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // A failed poll is passed on as an error condition without POLLIN or POLLOUT, which
            // ReadFile and WriteFile report as a disconnected device.
            revents = POLLERR;
            return true;
        }
        if (n == 0)
            continue; // the deadline is checked at the top
        revents = p.revents;
        return true;
    }
}

} // namespace

HANDLE CreateFileA(const char* fileName, DWORD desiredAccess, DWORD shareMode, void* securityAttributes,
    DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile)
{
    // A port can be opened but not created, so the other dispositions are refused.
    if (!fileName || creationDisposition != OPEN_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const auto number = portNumberOf(fileName);
    if (!number) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const std::string path = devicePathOf(*number);
    const bool reading = desiredAccess & GENERIC_READ;
    const bool writing = desiredAccess & GENERIC_WRITE;
    // With neither access bit set the device is opened for reading.
    const int mode = reading && writing ? O_RDWR : writing ? O_WRONLY : O_RDONLY;
    // Non-blocking, so that opening never waits for a carrier; the reads and
    // writes below wait with poll.
    const int fd = ::open(path.c_str(), mode | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        SetLastError(errorOfErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    // Exclusive between the programs of the system (and for root too, whom
    // the terminal's own exclusive mode lets through).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        // The lock attempt does not wait, so a port in use is reported at once.
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    auto* port = new Port;
    port->fd = fd;
    port->tty = ::isatty(fd);
    port->pseudoTerminal = isPseudoTerminal(fd);
    if (port->tty) {
        ::ioctl(fd, TIOCEXCL); // keeps other programs out while it is open
        // The driver's counts run on from before this opening. Taking them as the starting point
        // keeps old errors out of the first ClearCommError.
        port->countsKnown = readCounts(fd, port->counts);
    }
    // Registered last, when every field is filled, because from here on other calls can find the
    // port.
    std::lock_guard lock(gPortsMutex);
    gPorts.insert(port);
    return port;
}

BOOL CloseHandle(HANDLE handle)
{
    Port* port = nullptr;
    {
        std::lock_guard lock(gPortsMutex);
        auto it = gPorts.find(static_cast<Port*>(handle));
        if (it == gPorts.end())
            return fail(ERROR_INVALID_HANDLE);
        // Taken out of the set under the lock before anything is closed: later look-ups fail, and
        // of two closes of the same handle only one gets past this point.
        port = *it;
        gPorts.erase(it);
    }
    // The exclusive mode belongs to the device, not to this descriptor: it
    // would outlive the close while another descriptor (the far side's) is
    // open and keep the next open out.
    if (port->tty)
        ::ioctl(port->fd, TIOCNXCL);
    ::close(port->fd);
    delete port;
    return 1;
}

// Parses "baud,parity,data,stop" with an optional fifth field for flow control, for example
// "COM2:9600,n,8,1". The work is done on a copy, so a definition that is refused leaves the
// caller's DCB as it was.
BOOL BuildCommDCBA(const char* definition, DCB* dcb)
{
    if (!definition || !dcb)
        return fail(ERROR_INVALID_PARAMETER);
    std::string_view text(definition);
    // An optional "COMn:" (or "COMn") in front.
    if (const auto colon = text.find(':'); colon != std::string_view::npos) {
        // What stands before the colon must be a port name; the number itself is not used.
        if (!portNumberOf(text.substr(0, colon)))
            return fail(ERROR_INVALID_PARAMETER);
        text.remove_prefix(colon + 1);
    } else if (portNumberOf(text)) {
        // A port name alone leaves no fields, so only the flow control settings below are reset.
        text = {};
    }
    auto trim = [](std::string_view s) {
        while (!s.empty() && s.front() == ' ')
            s.remove_prefix(1);
        while (!s.empty() && s.back() == ' ')
            s.remove_suffix(1);
        return s;
    };
    // Starts from the caller's values, because an empty or absent field keeps what was there: ",e"
    // changes only the parity. Flow control is the exception and goes back to none unless the
    // fifth field asks for it.
    DCB result = *dcb;
    result.fOutX = result.fInX = 0;
    result.fOutxCtsFlow = result.fOutxDsrFlow = 0;
    result.fDtrControl = DTR_CONTROL_ENABLE;
    result.fRtsControl = RTS_CONTROL_ENABLE;
    int field = 0;
    // The field test lets an empty text through once; the first field is then empty and changes
    // nothing.
    while (!text.empty() || field == 0) {
        const auto comma = text.find(',');
        const std::string_view item = trim(text.substr(0, comma));
        // Moves on to the next field before this one is judged. After the last comma nothing is
        // left, so a trailing comma as in "9600," ends the loop.
        text = comma == std::string_view::npos ? std::string_view {} : text.substr(comma + 1);
        if (!item.empty()) {
            switch (field) {
            case 0: {
                DWORD baud = 0;
                for (char c : item) {
                    // The bound is tested before the multiplication: the largest value let through
                    // is 100000000, which gives at most 1000000009 and fits 32 bits. Anything but
                    // digits is refused, spaces inside the number too.
                    if (c < '0' || c > '9' || baud > 100000000)
                        return fail(ERROR_INVALID_PARAMETER);
                    baud = baud * 10 + static_cast<DWORD>(c - '0');
                }
                if (baud == 0)
                    return fail(ERROR_INVALID_PARAMETER);
                result.BaudRate = baud;
                break;
            }
            case 1: {
                if (item.size() != 1)
                    return fail(ERROR_INVALID_PARAMETER);
                switch (item[0] | 0x20) {
                case 'n': result.Parity = NOPARITY; break;
                case 'o': result.Parity = ODDPARITY; break;
                case 'e': result.Parity = EVENPARITY; break;
                case 'm': result.Parity = MARKPARITY; break;
                case 's': result.Parity = SPACEPARITY; break;
                default: return fail(ERROR_INVALID_PARAMETER);
                }
                // Parity checking follows the parity: on for every kind but none.
                result.fParity = result.Parity != NOPARITY;
                break;
            }
            case 2:
                if (item.size() != 1 || item[0] < '5' || item[0] > '8')
                    return fail(ERROR_INVALID_PARAMETER);
                result.ByteSize = static_cast<BYTE>(item[0] - '0');
                break;
            case 3:
                if (item == "1")
                    result.StopBits = ONESTOPBIT;
                else if (item == "1.5")
                    result.StopBits = ONE5STOPBITS;
                else if (item == "2")
                    result.StopBits = TWOSTOPBITS;
                else
                    return fail(ERROR_INVALID_PARAMETER);
                break;
            case 4:
                if (item.size() != 1)
                    return fail(ERROR_INVALID_PARAMETER);
                // x turns on XON/XOFF in both directions, p the RTS/CTS handshake.
                if ((item[0] | 0x20) == 'x') {
                    result.fOutX = result.fInX = 1;
                } else if ((item[0] | 0x20) == 'p') {
                    result.fOutxCtsFlow = 1;
                    result.fRtsControl = RTS_CONTROL_HANDSHAKE;
                } else {
                    return fail(ERROR_INVALID_PARAMETER);
                }
                break;
            // A sixth or later field may be present only when it is empty.
            default: return fail(ERROR_INVALID_PARAMETER);
            }
        }
        ++field;
        if (comma == std::string_view::npos)
            break;
    }
    *dcb = result;
    return 1;
}

BOOL GetCommState(HANDLE handle, DCB* dcb)
{
    Port* port = ttyOf(handle);
    if (!port)
        return 0;
    if (!dcb)
        return fail(ERROR_INVALID_PARAMETER);
    termios tio {};
    if (::tcgetattr(port->fd, &tio) != 0)
        return fail(errorOfErrno(errno));
    DCB result;
    // Read through termios2, which can express rates that have no code of their own. A rate that
    // cannot be read is given as 0.
    result.BaudRate = lineSpeed(port->fd).value_or(0);
    switch (tio.c_cflag & CSIZE) {
    case CS5: result.ByteSize = 5; break;
    case CS6: result.ByteSize = 6; break;
    case CS7: result.ByteSize = 7; break;
    default: result.ByteSize = 8; break;
    }
    // Mark and space parity are the CMSPAR variants of odd and even, so CMSPAR is tested before
    // PARODD gets its usual meaning.
    if (!(tio.c_cflag & PARENB))
        result.Parity = NOPARITY;
    else if (tio.c_cflag & CMSPAR)
        result.Parity = tio.c_cflag & PARODD ? MARKPARITY : SPACEPARITY;
    else
        result.Parity = tio.c_cflag & PARODD ? ODDPARITY : EVENPARITY;
    // termios has one flag for more than one stop bit; with 5 data bits it means 1.5, otherwise 2.
    // SetCommState accepts the same pairs only.
    if (tio.c_cflag & CSTOPB)
        result.StopBits = result.ByteSize == 5 ? ONE5STOPBITS : TWOSTOPBITS;
    result.fParity = (tio.c_iflag & INPCK) != 0;
    result.fOutxCtsFlow = (tio.c_cflag & CRTSCTS) != 0;
    result.fOutX = (tio.c_iflag & IXON) != 0;
    result.fInX = (tio.c_iflag & IXOFF) != 0;
    // The modes come from the port's record, not from the present state of the lines, which
    // EscapeCommFunction may have switched since.
    result.fDtrControl = port->dtrControl;
    result.fRtsControl = port->rtsControl;
    *dcb = result;
    return 1;
}

BOOL SetCommState(HANDLE handle, DCB* dcb)
{
    Port* port = ttyOf(handle);
    if (!port)
        return 0;
    // Everything is checked before the device is touched. The range of ByteSize also protects the
    // table index below, and 1.5 stop bits go with 5 data bits only, 2 with 6 to 8.
    if (!dcb || dcb->BaudRate == 0 || dcb->ByteSize < 5 || dcb->ByteSize > 8 || dcb->Parity > SPACEPARITY
        || dcb->StopBits > TWOSTOPBITS || (dcb->StopBits == ONE5STOPBITS && dcb->ByteSize != 5)
        || (dcb->StopBits == TWOSTOPBITS && dcb->ByteSize == 5) || dcb->fDtrControl > DTR_CONTROL_HANDSHAKE
        || dcb->fRtsControl > RTS_CONTROL_HANDSHAKE)
        return fail(ERROR_INVALID_PARAMETER);
    // Linux has no DSR flow control and no DTR handshake.
    if (dcb->fOutxDsrFlow || dcb->fDtrControl == DTR_CONTROL_HANDSHAKE)
        return fail(ERROR_NOT_SUPPORTED);
    termios tio {};
    if (::tcgetattr(port->fd, &tio) != 0)
        return fail(errorOfErrno(errno));
    // Takes away what a terminal does to the bytes, such as turning CR into NL, stripping the
    // eighth bit or acting on XON. Binary data would arrive changed otherwise.
    tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK | IGNPAR);
    // Without this, output processing could rewrite bytes on their way out, for example NL into CR
    // NL.
    tio.c_oflag &= ~OPOST;
    // No echo, no waiting for a whole line and no signals from control characters: each byte is
    // passed on as it comes.
    tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // These fields are cleared first because the new values are put in with OR; a leftover bit of
    // the old size would give a wrong one.
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    // CLOCAL ignores the carrier line, so a device without one does not count as hung up; CREAD
    // turns the receiver on.
    tio.c_cflag |= CLOCAL | CREAD;
    static constexpr tcflag_t kSizes[] = { CS5, CS6, CS7, CS8 };
    // The table starts at 5 bits: a ByteSize of 7 takes index 2, CS7.
    tio.c_cflag |= kSizes[dcb->ByteSize - 5];
    switch (dcb->Parity) {
    case ODDPARITY: tio.c_cflag |= PARENB | PARODD; break;
    case EVENPARITY: tio.c_cflag |= PARENB; break;
    case MARKPARITY: tio.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case SPACEPARITY: tio.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    if (dcb->StopBits != ONESTOPBIT)
        tio.c_cflag |= CSTOPB;
    if (dcb->fParity)
        tio.c_iflag |= INPCK;
    // Linux has one flag for both directions of RTS/CTS, so asking for either turns on both.
    if (dcb->fOutxCtsFlow || dcb->fRtsControl == RTS_CONTROL_HANDSHAKE)
        tio.c_cflag |= CRTSCTS;
    if (dcb->fOutX)
        tio.c_iflag |= IXON;
    if (dcb->fInX)
        tio.c_iflag |= IXOFF;
    // With at least one byte to wait for, a read of an empty queue answers
    // "try again" (the descriptor is non-blocking) instead of 0, which stays
    // the sign of a hang-up.
    tio.c_cc[VMIN] = 1;
    // No timer in the driver; the time limits are kept by ReadFile through poll.
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(port->fd, TCSANOW, &tio) != 0)
        return fail(errorOfErrno(errno));
    // The speed goes last. tcsetattr writes back the whole structure read above, with the old
    // speed in it, and would undo a rate set earlier; setLineSpeed reads the new settings and
    // changes the speed alone.
    if (!setLineSpeed(port->fd, dcb->BaudRate))
        return fail(errorOfErrno(errno));
    if (!setModemLine(port->fd, TIOCM_DTR, dcb->fDtrControl == DTR_CONTROL_ENABLE))
        return 0;
    // Under handshake the driver moves RTS itself, so the line is not set by hand.
    if (dcb->fRtsControl != RTS_CONTROL_HANDSHAKE
        && !setModemLine(port->fd, TIOCM_RTS, dcb->fRtsControl == RTS_CONTROL_ENABLE))
        return 0;
    // Recorded after every step has succeeded, so a failed call leaves the earlier modes on
    // record.
    port->dtrControl = dcb->fDtrControl;
    port->rtsControl = dcb->fRtsControl;
    return 1;
}

// Timeouts are kept in the port and not in the driver, so a device that is no terminal takes them
// too.
BOOL GetCommTimeouts(HANDLE handle, COMMTIMEOUTS* timeouts)
{
    Port* port = portOf(handle);
    if (!port)
        return 0;
    if (!timeouts)
        return fail(ERROR_INVALID_PARAMETER);
    *timeouts = port->timeouts;
    return 1;
}

BOOL SetCommTimeouts(HANDLE handle, const COMMTIMEOUTS* timeouts)
{
    Port* port = portOf(handle);
    if (!port)
        return 0;
    if (!timeouts)
        return fail(ERROR_INVALID_PARAMETER);
    // Takes effect with the next ReadFile or WriteFile.
    port->timeouts = *timeouts;
    return 1;
}

BOOL PurgeComm(HANDLE handle, DWORD flags)
{
    Port* port = ttyOf(handle);
    if (!port)
        return 0;
    // No flag at all is refused, as is any bit outside the four.
    if (flags == 0 || (flags & ~(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR)))
        return fail(ERROR_INVALID_PARAMETER);
    // No transfer runs in the background, so aborting one clears its queue.
    // A pseudo-terminal has no output queue of its own: a byte written has
    // reached the far side, and flushing the output would take it back from
    // there.
    const bool output = (flags & (PURGE_TXABORT | PURGE_TXCLEAR)) && !port->pseudoTerminal;
    const bool input = flags & (PURGE_RXABORT | PURGE_RXCLEAR);
    // Reached when only the output of a pseudo-terminal was to be cleared; the call succeeds
    // without a flush.
    if (!output && !input)
        return 1;
    // One flush covers both queues when both are asked for. On a pseudo-terminal the output part
    // has dropped out, so PURGE_TXCLEAR with PURGE_RXCLEAR flushes the input alone.
    const int queue = output && input ? TCIOFLUSH : output ? TCOFLUSH : TCIFLUSH;
    if (::tcflush(port->fd, queue) != 0)
        return fail(errorOfErrno(errno));
    return 1;
}

BOOL EscapeCommFunction(HANDLE handle, DWORD function)
{
    Port* port = ttyOf(handle);
    if (!port)
        return 0;
    int result = 0;
    switch (function) {
    case SETRTS:
    // Changes the line now without touching the mode that SetCommState recorded.
    case CLRRTS: return setModemLine(port->fd, TIOCM_RTS, function == SETRTS);
    case SETDTR:
    case CLRDTR: return setModemLine(port->fd, TIOCM_DTR, function == SETDTR);
    case SETBREAK: result = ::ioctl(port->fd, TIOCSBRK); break;
    case CLRBREAK: result = ::ioctl(port->fd, TIOCCBRK); break;
    // Suspends and resumes this side's output, as if the far side had sent XOFF or XON; no
    // character is sent.
    case SETXOFF: result = ::tcflow(port->fd, TCOOFF); break;
    case SETXON: result = ::tcflow(port->fd, TCOON); break;
    default: return fail(ERROR_INVALID_PARAMETER);
    }
    // A function the device does not have counts as done, as in setModemLine, so programs also run
    // on pseudo-terminals. errno is looked at only after a failed call.
    if (result != 0 && !notOffered(errno))
        return fail(errorOfErrno(errno));
    return 1;
}

BOOL ClearCommError(HANDLE handle, DWORD* errors, COMSTAT* status)
{
    Port* port = ttyOf(handle);
    if (!port)
        return 0;
    // Asked first, so that a program that polls the port learns of a device pulled out and does
    // not just see empty queues.
    if (hasVanished(port->fd))
        return fail(ERROR_DEVICE_NOT_CONNECTED);
    DWORD found = 0;
    LineCounts counts;
    if (port->countsKnown && readCounts(port->fd, counts)) {
        // Each error is reported once: when frame goes from 3 to 5 this call gives CE_FRAME, and
        // the next one starts from 5 and gives nothing.
        found = commErrorsBetween(port->counts, counts);
        port->counts = counts;
    }
    if (status) {
        int input = 0;
        int output = 0;
        if (::ioctl(port->fd, FIONREAD, &input) != 0 || ::ioctl(port->fd, TIOCOUTQ, &output) != 0)
            return fail(errorOfErrno(errno));
        // The driver's queue can be empty while the last byte is still being
        // shifted out; a UART tells that apart, and then one byte counts.
        unsigned int lineStatus = 0;
        if (output == 0 && ::ioctl(port->fd, TIOCSERGETLSR, &lineStatus) == 0 && !(lineStatus & TIOCSER_TEMT))
            output = 1;
        status->cbInQue = static_cast<DWORD>(input);
        status->cbOutQue = static_cast<DWORD>(output);
    }
    if (errors)
        *errors = found;
    return 1;
}

// Collects up to count bytes under the port's timeouts. Running out of time is a success with
// fewer bytes, possibly none, so the caller must look at bytesRead. With all three read timeouts
// at 0 it waits until count bytes have come.
BOOL ReadFile(HANDLE handle, void* buffer, DWORD count, DWORD* bytesRead, void* overlapped)
{
    Port* port = portOf(handle);
    if (!port)
        return 0;
    if (overlapped || (count && !buffer))
        return fail(ERROR_INVALID_PARAMETER);
    DWORD got = 0;
    // Set before anything can go wrong in the transfer and kept current after each piece, so a
    // call that fails halfway still tells how much arrived.
    if (bytesRead)
        *bytesRead = 0;
    const COMMTIMEOUTS& t = port->timeouts;
    const auto start = Clock::now();
    // Interval MAXDWORD with both totals 0: take what is queued and return without waiting.
    const bool immediate = t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0
        && t.ReadTotalTimeoutConstant == 0;
    // Interval MAXDWORD with both totals set: return as soon as anything came.
    const bool firstByteEnds = t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == MAXDWORD
        && t.ReadTotalTimeoutConstant != 0 && t.ReadTotalTimeoutConstant != MAXDWORD;
    // The deadline for the whole call, fixed at its start. A multiplier of 10, a constant of 100
    // and a count of 5 give 5 * 10 + 100 = 150 ms; the product is formed in 64 bits so that it
    // cannot overflow.
    std::optional<Clock::time_point> total;
    if (firstByteEnds)
        total = start + std::chrono::milliseconds(t.ReadTotalTimeoutConstant);
    else if (!immediate && (t.ReadTotalTimeoutMultiplier || t.ReadTotalTimeoutConstant))
        total = start
            + std::chrono::milliseconds(static_cast<uint64_t>(t.ReadTotalTimeoutMultiplier) * count
                + t.ReadTotalTimeoutConstant);
    const bool intervalTimed = !immediate && !firstByteEnds && t.ReadIntervalTimeout != 0;
    auto* out = static_cast<uint8_t*>(buffer);
    // Reads before it waits, so bytes already queued are delivered even when the time allowed is
    // very short. A count of 0 succeeds at once.
    while (got < count) {
        const ssize_t n = ::read(port->fd, out + got, count - got);
        if (n > 0) {
            got += static_cast<DWORD>(n);
            if (bytesRead)
                *bytesRead = got;
            // One successful read is enough in this mode, even if it brought fewer bytes than
            // asked for.
            if (firstByteEnds)
                break;
            continue;
        }
        // A read of 0 bytes alone is not taken for a hang-up; the device is asked as well.
        if (n == 0 && hasVanished(port->fd))
            return fail(ERROR_DEVICE_NOT_CONNECTED); // the device hung up
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return fail(errorOfErrno(errno));
        // The queue is empty here, and this mode does not wait for more.
        if (immediate)
            break;
        std::optional<Clock::time_point> deadline = total;
        // The gap between bytes is timed only after the first one has come; until then the total
        // limit alone applies. With 20 ms between bytes and 150 ms in all, silence before the
        // first byte lasts up to 150 ms, after it 20 ms.
        if (intervalTimed && got > 0) {
            const auto interval = Clock::now() + std::chrono::milliseconds(t.ReadIntervalTimeout);
            // The earlier of the two limits ends the wait.
            if (!deadline || interval < *deadline)
                deadline = interval;
        }
        short revents = 0;
        if (!waitReady(port->fd, POLLIN, deadline ? &*deadline : nullptr, revents))
            break; // timed out: what came is the result
        // When a hang-up comes together with readable data, the loop goes on and reads the data
        // first.
        if ((revents & (POLLHUP | POLLERR | POLLNVAL)) && !(revents & POLLIN))
            return fail(ERROR_DEVICE_NOT_CONNECTED);
    }
    return 1;
}

BOOL WriteFile(HANDLE handle, const void* buffer, DWORD count, DWORD* bytesWritten, void* overlapped)
{
    Port* port = portOf(handle);
    if (!port)
        return 0;
    if (overlapped || (count && !buffer))
        return fail(ERROR_INVALID_PARAMETER);
    if (bytesWritten)
        *bytesWritten = 0;
    const COMMTIMEOUTS& t = port->timeouts;
    // Stays empty when both write timeouts are 0, and the call then waits until the device has
    // taken everything. Otherwise the limit is formed as in ReadFile, from the count and the
    // constant.
    std::optional<Clock::time_point> deadline;
    if (t.WriteTotalTimeoutMultiplier || t.WriteTotalTimeoutConstant)
        deadline = Clock::now()
            + std::chrono::milliseconds(static_cast<uint64_t>(t.WriteTotalTimeoutMultiplier) * count
                + t.WriteTotalTimeoutConstant);
    const auto* in = static_cast<const uint8_t*>(buffer);
    DWORD done = 0;
    // The driver may take just part of the data when its queue is nearly full; the next turn goes
    // on behind what was taken.
    while (done < count) {
        const ssize_t n = ::write(port->fd, in + done, count - done);
        if (n > 0) {
            done += static_cast<DWORD>(n);
            if (bytesWritten)
                *bytesWritten = done;
            continue;
        }
        // Interrupted before a byte was taken, so the same piece is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return fail(errorOfErrno(errno));
        // The queue is full: wait for room and then write again. Success means that the driver
        // accepted the bytes, not that they have left the line; ClearCommError tells how many are
        // still queued.
        short revents = 0;
        if (!waitReady(port->fd, POLLOUT, deadline ? &*deadline : nullptr, revents))
            break; // timed out: the count tells how far it came
        // A device that is gone and takes nothing more ends the call; bytesWritten keeps the count
        // reached so far.
        if ((revents & (POLLHUP | POLLERR | POLLNVAL)) && !(revents & POLLOUT))
            return fail(ERROR_DEVICE_NOT_CONNECTED);
    }
    return 1;
}
