// Single-instance guard over a lock file (see InstanceLock.h).
#include "platform/InstanceLock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

InstanceLock::InstanceLock(const std::string& folder, const std::string& name) {
    FPath = folder.empty() || folder.back() == '/' ? folder + name + ".lock" : folder + "/" + name + ".lock";
    // O_NOFOLLOW: a link planted under the name is not opened through.
    const int fd = ::open(FPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        FError = FPath + ": " + std::strerror(errno);
        return;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        // Someone else's file: whoever could open it could hold the lock.
        FError = FPath + ": not a plain file of this user";
        ::close(fd);
        return;
    }
    if ((st.st_mode & 077) != 0) ::fchmod(fd, 0600);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) FError = FPath + ": " + std::strerror(errno);
        ::close(fd);
        return;
    }
    FHandle = fd;
}

InstanceLock::~InstanceLock() {
    if (FHandle >= 0) ::close(FHandle);
}

std::string InstanceLock::RuntimeFolder() {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (!dir || dir[0] != '/') return {};
    struct stat st {};
    if (::stat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0)
        return {};
    return dir;
}

std::string InstanceLock::UserLockName(const std::string& name) {
    return name + "-" + std::to_string(::geteuid());
}

} // namespace platform
