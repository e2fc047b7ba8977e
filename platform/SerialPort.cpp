// Serial lines through termios.
#include "platform/SerialPort.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

namespace {

// Drives serial lines as raw, non-blocking termios descriptors and turns errno values into the
// Windows-style codes callers expect. A line is opened and made raw first, then configured; reads
// and writes rely on the O_NONBLOCK mode set at opening and leave the waiting to poll. Nothing is
// kept here between calls: the descriptor carries the state, and the caller owns it until it is
// closed. Rates without a termios constant are set in a second step after the other settings. A
// pty pair with small read and write helpers simulates equipment, and a scan of /dev lists ports.
int MapErrno(int e) {
    switch (e) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
        return kSerialFileNotFound;
    case EACCES:
    case EPERM:
    case EBUSY:
        return kSerialAccessDenied;
    case EBADF:
        return kSerialInvalidHandle;
    case ENOTTY:
    case EINVAL:
        return kSerialInvalidParameter;
    case EIO:
        return kSerialWriteFault;
    default:
        return e;
    }
}

// Termios speeds are coded constants, hence the lookup. An unlisted rate such as 250000 gives ok =
// false with B9600, a valid constant that lets SerialConfigure carry on with the other settings.
speed_t SpeedOf(int baud, bool& ok) {
    struct Entry {
        int baud;
        speed_t speed;
    } static const table[] = {
        {50, B50},           {75, B75},           {110, B110},         {134, B134},
        {150, B150},         {200, B200},         {300, B300},         {600, B600},
        {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
        {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
        {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
        {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
        {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
        {3500000, B3500000}, {4000000, B4000000},
    };
    for (const auto& e : table)
        if (e.baud == baud) {
            ok = true;
            return e.speed;
        }
    ok = false;
    return B9600;
}

} // namespace

// This layer's codes win over errno values with the same number: 5 reads as access denied, while
// errno 5 (EIO) has already become 29 in MapErrno. Whatever matches no case is taken as an errno.
std::string SerialErrorText(int code) {
    switch (code) {
    case kSerialFileNotFound:
        return "The system cannot find the file specified.";
    case kSerialAccessDenied:
        return "Access is denied.";
    case kSerialInvalidHandle:
        return "The handle is invalid.";
    case kSerialInvalidData:
        return "The data is invalid.";
    case kSerialWriteFault:
        return "The system cannot write to the specified device.";
    case kSerialReadFault:
        return "The system cannot read from the specified device.";
    case kSerialNotSupported:
        return "The request is not supported.";
    case kSerialInvalidParameter:
        return "The parameter is incorrect.";
    default:
        return std::strerror(code);
    }
}

// The handle stays -1 until the end, so a failed open leaves the caller nothing to close.
int SerialOpen(const std::string& device, int& handle) {
    handle = -1;
    // O_NONBLOCK keeps the open from waiting for carrier and stays in force for later reads and
    // writes. O_NOCTTY keeps the line from becoming the controlling terminal, and O_CLOEXEC keeps
    // it out of programs run later.
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return MapErrno(errno);
    // Ordinary files and /dev/null open without trouble too; they are turned away here.
    if (!::isatty(fd)) {
        ::close(fd);
        return kSerialInvalidParameter;
    }
    // Exclusive use, as the port is opened unshared elsewhere: a second
    // opener gets "in use".
    if (::ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY && errno != EINVAL) {
        // Mapped before the close, which may change errno.
        const int e = MapErrno(errno);
        ::close(fd);
        return e;
    }
    termios tio{};
    // When the settings cannot be read the open still succeeds, with the line left as it was.
    if (::tcgetattr(fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        // CLOCAL ignores the carrier line, so a cable that does not wire it still works; CREAD
        // turns the receiver on.
        tio.c_cflag |= CLOCAL | CREAD;
        // With both at 0 a read returns at once with what is there, even if that is nothing.
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        ::tcsetattr(fd, TCSANOW, &tio);
    }
    handle = fd;
    return 0;
}

void SerialClose(int handle) {
    if (handle >= 0) ::close(handle);
}

// Starts from the line's current settings, changes them in memory and applies them in one
// tcsetattr, so a rejected rate (zero or negative) leaves the line untouched.
int SerialConfigure(int handle, const SerialSettings& s) {
    termios tio{};
    if (::tcgetattr(handle, &tio) != 0) return MapErrno(errno);
    if (s.baud <= 0) return kSerialInvalidParameter;
    // A rate outside the table is set exactly once the rest is in place.
    bool ok = false;
    const speed_t speed = SpeedOf(s.baud, ok); // B9600 until the exact rate is set
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    // The fields set below are OR-ed in, so they must be zero first. cfmakeraw has just set CS8,
    // whose bits cover those of CS7: without this, asking for 7 data bits would still give 8.
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    tio.c_cflag |= CLOCAL | CREAD;
    switch (s.dataBits) {
    case 5:
        tio.c_cflag |= CS5;
        break;
    case 6:
        tio.c_cflag |= CS6;
        break;
    case 7:
        tio.c_cflag |= CS7;
        break;
    // Any count other than 5, 6 or 7 is taken as 8.
    default:
        tio.c_cflag |= CS8;
        break;
    }
    // PARENB turns parity on and PARODD picks odd. With CMSPAR the parity bit is constant instead:
    // PARODD then means mark (3), its absence space (4).
    switch (s.parity) {
    case 1:
        tio.c_cflag |= PARENB | PARODD;
        break;
    case 2:
        tio.c_cflag |= PARENB;
        break;
    case 3:
        tio.c_cflag |= PARENB | PARODD | CMSPAR;
        break;
    case 4:
        tio.c_cflag |= PARENB | CMSPAR;
        break;
    default:
        break;
    }
    // Without INPCK the parity bit is sent, but that of received bytes is not checked.
    if (s.parity != 0) tio.c_iflag |= INPCK;
    if (s.stopBits != 0) tio.c_cflag |= CSTOPB;
    if (s.hardFlow) tio.c_cflag |= CRTSCTS;
    if (s.softFlow) tio.c_iflag |= IXON | IXOFF;
    // XON (Ctrl+Q) and XOFF (Ctrl+S); they have no effect unless IXON or IXOFF is on.
    tio.c_cc[VSTART] = 17;
    tio.c_cc[VSTOP] = 19;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(handle, TCSANOW, &tio) != 0) return MapErrno(errno);
    // The exact rate must come last, since the tcsetattr above writes B9600 for it. For 250000 the
    // line is at 9600 for a moment; if the driver then refuses, its code is returned and the other
    // settings stay applied.
    return ok ? 0 : SerialSetExactSpeed(handle, s.baud);
}

// Undoes the parity switch of SerialConfigure: PARENB with CMSPAR and PARODD reads back as 3,
// PARENB alone as 2. `parity` is left alone on failure.
int SerialCurrentParity(int handle, int& parity) {
    termios tio{};
    if (::tcgetattr(handle, &tio) != 0) return MapErrno(errno);
    if (!(tio.c_cflag & PARENB))
        parity = 0;
    else if (tio.c_cflag & CMSPAR)
        parity = (tio.c_cflag & PARODD) ? 3 : 4;
    else
        parity = (tio.c_cflag & PARODD) ? 1 : 2;
    return 0;
}

// Running out of time is not an error: the result is then a count below `size`. A real failure
// gives -1 even if some bytes had already gone out.
long SerialWrite(int handle, const char* data, size_t size, int timeoutMs, int& error) {
    error = 0;
    size_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (done < size) {
        // Tried before the clock is looked at, so a time-out of 0 still hands over what the driver
        // can take now. Of 1000 bytes it may take 600; the next round offers the remaining 400.
        const ssize_t n = ::write(handle, data + done, size - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            error = MapErrno(errno);
            return -1;
        }
        // Measured against the one deadline, so repeated waits do not add up to more than
        // timeoutMs. Less than a whole millisecond rounds down to 0 and ends the loop.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0) break;
        pollfd p{handle, POLLOUT, 0};
        ::poll(&p, 1, static_cast<int>(left));
    }
    return static_cast<long>(done);
}

long SerialReadNow(int handle, char* data, size_t size, int& error) {
    error = 0;
    for (;;) {
        const ssize_t n = ::read(handle, data, size);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        // An empty queue may show as EAGAIN or as a read of 0; the caller sees 0 for both.
        if (errno == EAGAIN) return 0;
        error = MapErrno(errno);
        return -1;
    }
}

int SerialWaiting(int handle, int& error) {
    error = 0;
    int n = 0;
    if (::ioctl(handle, FIONREAD, &n) != 0) {
        error = MapErrno(errno);
        return -1;
    }
    return n;
}

// Counts what the driver still holds, without waiting; SerialDrain is the call that waits for it
// to leave.
int SerialPending(int handle, int& error) {
    error = 0;
    int n = 0;
    if (::ioctl(handle, TIOCOUTQ, &n) != 0) {
        error = MapErrno(errno);
        return -1;
    }
    return n;
}

bool SerialWaitReadable(int handle, int timeoutMs, int& error) {
    error = 0;
    pollfd p{handle, POLLIN, 0};
    for (;;) {
        // A signal restarts the poll, so it is not mistaken for a time-out or a failure.
        const int r = ::poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            error = MapErrno(errno);
            return false;
        }
        // A hung-up line has nothing more to give: only data counts.
        return r > 0 && (p.revents & POLLIN);
    }
}

// Unsent output is lost along with unread input; call SerialDrain first if it still matters.
int SerialPurge(int handle) {
    return ::tcflush(handle, TCIOFLUSH) == 0 ? 0 : MapErrno(errno);
}

int SerialDrain(int handle) {
    return ::tcdrain(handle) == 0 ? 0 : MapErrno(errno);
}

// The bits are zeroed first, so a failed query shows no line as active.
int SerialModemStatus(int handle, uint32_t& bits) {
    bits = 0;
    int m = 0;
    if (::ioctl(handle, TIOCMGET, &m) != 0) return MapErrno(errno);
    if (m & TIOCM_CTS) bits |= kModemCTS;
    if (m & TIOCM_DSR) bits |= kModemDSR;
    if (m & TIOCM_RNG) bits |= kModemRing;
    if (m & TIOCM_CAR) bits |= kModemCarrier;
    return 0;
}

namespace {
// TIOCMBIS and TIOCMBIC change just the lines named in the mask, so switching RTS leaves DTR as it
// is, with no need to read the state first.
int SetLine(int handle, int line, bool on) {
    return ::ioctl(handle, on ? TIOCMBIS : TIOCMBIC, &line) == 0 ? 0 : MapErrno(errno);
}
} // namespace

int SerialSetRTS(int handle, bool on) {
    return SetLine(handle, TIOCM_RTS, on);
}

int SerialSetDTR(int handle, bool on) {
    return SetLine(handle, TIOCM_DTR, on);
}

// Holds the calling thread for the whole break. A negative duration counts as 0, which switches
// the break on and straight off again.
int SerialBreak(int handle, int durationMs) {
    if (::ioctl(handle, TIOCSBRK) != 0) return MapErrno(errno);
    ::usleep(static_cast<useconds_t>(std::max(durationMs, 0)) * 1000);
    return ::ioctl(handle, TIOCCBRK) == 0 ? 0 : MapErrno(errno);
}

int OpenPtyPair(int& master, std::string& slavePath) {
    master = -1;
    const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return MapErrno(errno);
    // The slave end cannot be opened until the pair is unlocked, so this comes before its path is
    // given out.
    if (::grantpt(fd) != 0 || ::unlockpt(fd) != 0) {
        const int e = MapErrno(errno);
        ::close(fd);
        return e;
    }
    char name[128] = {};
    // The _r form fills a local buffer; ptsname's shared one could be overwritten by another
    // thread.
    if (::ptsname_r(fd, name, sizeof name) != 0) {
        const int e = MapErrno(errno);
        ::close(fd);
        return e;
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(fd, TCSANOW, &tio);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // The outputs are set only now, so after a failure master is -1 and slavePath is unchanged.
    master = fd;
    slavePath = name;
    return 0;
}

// Allows 2 seconds in all; a partial write counts as failure, an empty string as success.
bool WriteAll(int handle, const std::string& bytes) {
    int err = 0;
    return SerialWrite(handle, bytes.data(), bytes.size(), 2000, err) == static_cast<long>(bytes.size());
}

// Collects until the time is up and does not return at the first bytes, so a pause between two
// pieces does not split them. Errors are not reported: the caller gets what had arrived.
std::string ReadFor(int handle, int timeoutMs) {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        char buf[512];
        const ssize_t n = ::read(handle, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<size_t>(n));
            continue;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0) break;
        // Waits in slices of at most 20 ms, then reads again.
        pollfd p{handle, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 20)));
    }
    return out;
}

std::vector<std::string> SerialDevices() {
    std::vector<std::string> out;
    DIR* d = ::opendir("/dev");
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        const bool usb = name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0;
        const bool uart = name.rfind("ttyS", 0) == 0;
        if (!usb && !uart) continue;
        const std::string path = "/dev/" + name;
        if (uart) {
            // The kernel makes ttyS nodes for every possible UART; only
            // those with hardware behind them answer the serial query.
            const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) {
                // Refused or in use still means the port exists, so it is listed; other failures
                // leave it out.
                if (errno == EACCES || errno == EBUSY) out.push_back(path);
                continue;
            }
            int m = 0;
            const bool present = ::ioctl(fd, TIOCMGET, &m) == 0;
            ::close(fd);
            if (!present) continue;
        }
        out.push_back(path);
    }
    ::closedir(d);
    // readdir gives no useful order. The sort is by text, so ttyS10 comes before ttyS2.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace platform
