// A process-wide name that only one running program can hold at a time: the
// single-instance guard of a program.
#pragma once

#include <string>

namespace platform {

// Holds the name while the object lives. The name is an abstract local
// socket address of this machine's network namespace, so it is released by
// the system when the process ends, however it ends: no stale lock file can
// keep a program from starting after a crash.
//
// Life cycle: the constructor tries to take the name; Held() says whether it
// succeeded. The destructor releases it. Not copyable; any thread.
class InstanceLock {
public:
    explicit InstanceLock(const std::string& name);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // True when this object holds the name; false when another holder
    // (this or another process) has it.
    bool Held() const { return FHandle >= 0; }
    // Why the name could not be taken, when the reason was not another holder.
    const std::string& Error() const { return FError; }

private:
    int FHandle = -1;
    std::string FError;
};

} // namespace platform
