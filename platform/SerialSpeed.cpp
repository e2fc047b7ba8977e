// Exact line rates and line-error counters: the serial calls that need the
// kernel's own structures (termios2, the interrupt counters), kept apart
// from the C library's termios that SerialPort.cpp uses, since the two
// declare the same names.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <linux/serial.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "platform/SerialPort.h"

namespace platform {

int SerialSetExactSpeed(int handle, int baud) {
    if (baud <= 0) return kSerialInvalidParameter;
    termios2 tio{};
    if (::ioctl(handle, TCGETS2, &tio) != 0)
        return errno == EBADF ? kSerialInvalidHandle : kSerialInvalidParameter;
    tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = static_cast<speed_t>(baud);
    tio.c_ospeed = static_cast<speed_t>(baud);
    if (::ioctl(handle, TCSETS2, &tio) != 0)
        return errno == EBADF ? kSerialInvalidHandle : kSerialInvalidParameter;
    return 0;
}

int SerialCurrentSpeed(int handle, int& baud) {
    termios2 tio{};
    if (::ioctl(handle, TCGETS2, &tio) != 0)
        return errno == EBADF ? kSerialInvalidHandle : kSerialInvalidParameter;
    baud = static_cast<int>(tio.c_ospeed);
    return 0;
}

int SerialLineErrors(int handle, SerialLineCounts& counts) {
    serial_icounter_struct ic{};
    if (::ioctl(handle, TIOCGICOUNT, &ic) != 0)
        return errno == EBADF ? kSerialInvalidHandle : kSerialNotSupported;
    counts.frame = static_cast<uint32_t>(ic.frame);
    counts.overrun = static_cast<uint32_t>(ic.overrun);
    counts.parity = static_cast<uint32_t>(ic.parity);
    counts.brk = static_cast<uint32_t>(ic.brk);
    counts.bufferOverrun = static_cast<uint32_t>(ic.buf_overrun);
    return 0;
}

} // namespace platform
