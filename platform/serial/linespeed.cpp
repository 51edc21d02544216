#include "platform/serial/linespeed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace zelcam::serial {

namespace {

// Rates with a code of their own; every other rate goes as an arbitrary one.
constexpr struct {
    uint32_t baud;
    unsigned code;
} kCodedRates[] = {
    { 50, B50 }, { 75, B75 }, { 110, B110 }, { 134, B134 }, { 150, B150 }, { 200, B200 },
    { 300, B300 }, { 600, B600 }, { 1200, B1200 }, { 1800, B1800 }, { 2400, B2400 },
    { 4800, B4800 }, { 9600, B9600 }, { 19200, B19200 }, { 38400, B38400 }, { 57600, B57600 },
    { 115200, B115200 }, { 230400, B230400 }, { 460800, B460800 }, { 921600, B921600 },
};

} // namespace

bool setLineSpeed(int fd, uint32_t baud)
{
    struct termios2 tio {};
    if (::ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    unsigned code = BOTHER;
    for (const auto& rate : kCodedRates) {
        if (rate.baud == baud)
            code = rate.code;
    }
    tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    // The input speed follows the output speed (input code 0).
    tio.c_cflag |= code;
    tio.c_ispeed = baud;
    tio.c_ospeed = baud;
    return ::ioctl(fd, TCSETS2, &tio) == 0;
}

std::optional<uint32_t> lineSpeed(int fd)
{
    struct termios2 tio {};
    if (::ioctl(fd, TCGETS2, &tio) != 0)
        return std::nullopt;
    return tio.c_ospeed;
}

} // namespace zelcam::serial
