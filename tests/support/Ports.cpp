// TCP ports for the tests' servers: reserved outside the range the kernel
// hands to outgoing connections, and locked against other test processes.
#include "support/TestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

namespace testsupport {

namespace {

// Whether nothing holds the port on any address: a listener, a connection
// (also one closing in TIME_WAIT) or a socket merely bound to it. Without
// SO_REUSEADDR, as a server that does not set it binds.
bool Bindable(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// The lock of a port, or -1 when another reservation holds it. A flock
// belongs to the open file, so two reservations of one process exclude
// each other as two processes do, and a process that dies lets its go.
int LockPort(int port) {
    if (::mkdir(kPortLocks, 01777) == 0) ::chmod(kPortLocks, 01777); // the umask must not keep others out
    const std::string path = std::string(kPortLocks) + "/" + std::to_string(port);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) throw std::runtime_error("cannot open the port lock " + path + ": " + std::strerror(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

PortRange EphemeralPortRange() {
    const char* const path = "/proc/sys/net/ipv4/ip_local_port_range";
    std::ifstream in(path);
    PortRange r;
    if (!(in >> r.First >> r.Last) || r.First < 1 || r.First > r.Last || r.Last > 65535)
        throw std::runtime_error(
            std::string("cannot read the range of ports for outgoing connections from ") + path);
    return r;
}

ReservedPort::ReservedPort() {
    const PortRange outgoing = EphemeralPortRange();
    // Ports below 1024 need privileges a test should not count on.
    std::vector<int> candidates;
    for (int p = 1024; p <= 65535; ++p)
        if (p < outgoing.First || p > outgoing.Last) candidates.push_back(p);
    if (candidates.empty())
        throw std::runtime_error("no port for a test server: outgoing connections may take every port from " +
                                 std::to_string(outgoing.First) + " to " + std::to_string(outgoing.Last) +
                                 " (/proc/sys/net/ipv4/ip_local_port_range)");
    // A random start keeps parallel processes from queuing at one lock.
    std::random_device random;
    const size_t start = random() % candidates.size();
    for (size_t i = 0; i < candidates.size(); ++i) {
        const int port = candidates[(start + i) % candidates.size()];
        const int lock = LockPort(port);
        if (lock < 0) continue;
        if (Bindable(port)) {
            FPort = port;
            FLock = lock;
            return;
        }
        ::close(lock);
    }
    throw std::runtime_error("no free port for a test server outside " + std::to_string(outgoing.First) +
                             "-" + std::to_string(outgoing.Last));
}

ReservedPort::~ReservedPort() {
    if (FLock >= 0) ::close(FLock);
}

ReservedPort::ReservedPort(ReservedPort&& other) noexcept
    : FPort(std::exchange(other.FPort, 0)), FLock(std::exchange(other.FLock, -1)) {}

ReservedPort& ReservedPort::operator=(ReservedPort&& other) noexcept {
    if (this != &other) {
        if (FLock >= 0) ::close(FLock);
        FPort = std::exchange(other.FPort, 0);
        FLock = std::exchange(other.FLock, -1);
    }
    return *this;
}

} // namespace testsupport
