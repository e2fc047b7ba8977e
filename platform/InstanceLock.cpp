// Single-instance guard over a lock file (see InstanceLock.h).
#include "platform/InstanceLock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

InstanceLock::InstanceLock(Refused, const std::string& error) : FError(error) {}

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

namespace {

// The home folder the user database gives for `uid`; empty when it has none.
std::string HomeFolder(uid_t uid) {
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<size_t>(size > 0 ? size : 16384));
    struct passwd pw {};
    struct passwd* found = nullptr;
    while (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    return found && found->pw_dir && found->pw_dir[0] == '/' ? found->pw_dir : std::string();
}

// A folder of `uid` nobody else may write to (the final folder, links
// followed or not).
bool FolderOfUser(const std::string& folder, uid_t uid, bool followLinks) {
    struct stat st {};
    const int r = followLinks ? ::stat(folder.c_str(), &st) : ::lstat(folder.c_str(), &st);
    return r == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 022) == 0;
}

} // namespace

std::string InstanceLock::UserFolder(const std::string& name, std::string& error) {
    error.clear();
    const uid_t uid = ::geteuid();
    // The home: a link to it is the user database's business, the folder
    // it leads to must be the user's.
    const std::string home = HomeFolder(uid);
    if (!home.empty() && FolderOfUser(home, uid, true) && ::access(home.c_str(), W_OK) == 0) return home;
    const std::string folder = std::string(kUserLockFolder) + "/" + name + "-" + std::to_string(uid);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = folder + ": " + std::strerror(errno);
        return {};
    }
    // Made by someone else before us, or a link in its place: whoever
    // could write there could take or remove the lock.
    if (!FolderOfUser(folder, uid, false)) {
        error = folder + ": not a folder of this user closed to others";
        return {};
    }
    return folder;
}

std::unique_ptr<InstanceLock> InstanceLock::OfUser(const std::string& name) {
    std::string error;
    const std::string folder = UserFolder(name, error);
    if (folder.empty()) return std::unique_ptr<InstanceLock>(new InstanceLock(Refused{}, error));
    return std::make_unique<InstanceLock>(folder, "." + name);
}

} // namespace platform
