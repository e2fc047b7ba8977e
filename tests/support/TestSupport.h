// Helpers shared by the test suites: temporary folders and the settings of
// the throwaway PostgreSQL cluster.
#pragma once

#include <functional>
#include <string>

#include "platform/Exception.h"

namespace testsupport {

// Waits until Condition holds, looking again every few milliseconds, and
// returns it; false when it still does not hold after Milliseconds. The
// limit only ends a hang: a loaded machine may take seconds for what an
// idle one does at once, so a test waits for what it means, not for a time.
bool WaitUntil(const std::function<bool()>& Condition, int Milliseconds = 30000);

// Waits until the thread of that kernel thread id sleeps in the kernel
// (blocked in a wait, a poll or a lock); false after Milliseconds. A test that wants to act while
// another thread is inside a blocking call signals "about to call", then
// waits for this.
bool WaitUntilBlocked(long ThreadId, int Milliseconds = 30000);

// The calling thread's kernel thread id, for WaitUntilBlocked.
long KernelThreadId();

// The range of local ports the kernel gives outgoing connections (and
// binds to port 0), read from /proc/sys/net/ipv4/ip_local_port_range.
struct PortRange {
    int First = 0, Last = 0;
};
PortRange EphemeralPortRange();

// A TCP port for a test server that must be told its port before it starts
// (an INI file, a command line); a server of the test's own that can listen
// on port 0 should, and report the port the kernel gave it.
//
// The port lies outside EphemeralPortRange(), so no connection anywhere on
// the machine is given it as its local port, and nothing held it when it
// was chosen. It stays reserved while the object lives: no other
// reservation, in this process or another test process, gets it until the
// destructor lets it go, so a server may stop and start again on it.
// Throws std::runtime_error when no port is free.
//
// The locks are files in kPortLocks, one a port: a fixed folder, whatever
// a process's TMPDIR (a benchmark points it at a folder of its own), or
// they would keep nobody else away.
inline constexpr const char* kPortLocks = "/tmp/mt-test-ports";
class ReservedPort {
public:
    ReservedPort();
    ~ReservedPort();
    ReservedPort(ReservedPort&& other) noexcept;
    ReservedPort& operator=(ReservedPort&& other) noexcept;

    int Number() const { return FPort; }

private:
    int FPort = 0;
    int FLock = -1; // the reservation's lock file
};

// The root of the source tree (fixtures, scripts), fixed when the tests are
// configured: __FILE__ may be relative when the compiler cache rewrites paths.
inline std::string SourceDir() {
    return MT_SOURCE_DIR;
}

// The message of the exception f raises, or "no error".
template <class F> std::string ErrorOf(F f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "no error";
}

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return FPath; }
    // Path of a file inside the folder.
    std::string File(const std::string& name) const { return FPath + "/" + name; }

private:
    std::string FPath;
};

} // namespace testsupport
