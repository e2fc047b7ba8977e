// A lock only one running program can hold at a time: the single-instance
// guard of a program.
#pragma once

#include <memory>
#include <string>

namespace platform {

// Holds an exclusive lock on the file "<folder>/<name>.lock" while the
// object lives. The lock (not the file) is what counts: the system drops it
// when the process ends, however it ends, so a file left behind by a crash
// keeps nobody from starting. Only the program's own user can take it: the
// file is made with mode 0600, and one that another user owns, or that is
// not a plain file (a link planted in its place), is refused with an error
// rather than followed. Choose a folder other users cannot write to
// (OfUser below finds one).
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
    // The lock `name` of the user running the program: one place every copy
    // the user starts finds, whatever its environment (neither $HOME nor
    // $XDG_RUNTIME_DIR counts), where no other account can plant or remove
    // anything and no cleaner of the temporary folder reaches. The file is
    // ".<name>.lock" in the user's home folder as the user database gives
    // it, when that is a folder of this user that only the user may write
    // to. Without such a home it is in the folder "/tmp/<name>-<uid>",
    // made with mode 0700 and refused (the lock is not taken, Error() says
    // why) unless it is a real folder of this user that nobody else may
    // write to.
    static std::unique_ptr<InstanceLock> OfUser(const std::string& name);
    // The folder of OfUser's lock: the home folder, or the one under
    // kUserLockFolder; empty (and `error` said) when neither can be used.
    static std::string UserFolder(const std::string& name, std::string& error);
    static constexpr const char* kUserLockFolder = "/tmp";

private:
    struct Refused {};
    InstanceLock(Refused, const std::string& error);

    int FHandle = -1;
    std::string FPath;
    std::string FError;
};

} // namespace platform
