// A lock only one running program can hold at a time: the single-instance
// guard of a program.
#pragma once

#include <string>

namespace platform {

// Holds an exclusive lock on the file "<folder>/<name>.lock" while the
// object lives. The lock (not the file) is what counts: the system drops it
// when the process ends, however it ends, so a file left behind by a crash
// keeps nobody from starting. Only the program's own user can take it: the
// file is made with mode 0600, and one that another user owns, or that is
// not a plain file (a link planted in its place), is refused with an error
// rather than followed. Choose a folder other users cannot write to (the
// user's runtime folder, the program's folder).
//
// Life cycle: the constructor tries to take the lock; Held() says whether it
// succeeded. The destructor releases it. Not copyable; any thread.
class InstanceLock {
public:
    InstanceLock(const std::string& folder, const std::string& name);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // True when this object holds the lock; false when another holder
    // (this or another process) has it, or when it could not be taken.
    bool Held() const { return FHandle >= 0; }
    // Why the lock could not be taken, when the reason was not another
    // holder; empty otherwise.
    const std::string& Error() const { return FError; }
    const std::string& Path() const { return FPath; }

    // The user's runtime folder ($XDG_RUNTIME_DIR) when it is set to an
    // absolute path of a folder this user owns and nobody else may write
    // to; empty otherwise.
    static std::string RuntimeFolder();
    // A lock every copy of a program run by this user finds, whatever its
    // environment: folder "/tmp" (kUserLockFolder) and the name followed by
    // "-" and the user's id; the owner and file checks above keep other
    // users from taking or planting it.
    static constexpr const char* kUserLockFolder = "/tmp";
    static std::string UserLockName(const std::string& name);

private:
    int FHandle = -1;
    std::string FPath;
    std::string FError;
};

} // namespace platform
