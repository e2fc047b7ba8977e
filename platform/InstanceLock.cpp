// Single-instance guard over an abstract local socket address.
#include "platform/InstanceLock.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

InstanceLock::InstanceLock(const std::string& name) {
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        FError = std::strerror(errno);
        return;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A leading NUL puts the address in the abstract namespace: no file is
    // made, and the address goes away with the last descriptor.
    const size_t len = std::min(name.size(), sizeof(addr.sun_path) - 1);
    std::memcpy(addr.sun_path + 1, name.data(), len);
    const auto addrLen = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + len);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&addr), addrLen) != 0) {
        if (errno != EADDRINUSE) FError = std::strerror(errno);
        ::close(s);
        return;
    }
    FHandle = s;
}

InstanceLock::~InstanceLock() {
    if (FHandle >= 0) ::close(FHandle);
}

} // namespace platform
