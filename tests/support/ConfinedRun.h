// A child process for a test whose fault takes the machine's memory or
// never ends: the test's body runs in a fork, inside a memory cgroup
// smaller than the machine where one can be made, and its answer comes back
// through a pipe, so that a fault shows as the child's end ("killed by
// signal 9", "no answer within 60 s") instead of taking the test run down.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace testsupport {

// A memory cgroup of its own (v2, else v1) limited to Bytes, without swap,
// made when constructed and removed when destroyed; Made() is false when
// this machine gives none (not root, no memory controller).
class MemoryCgroup {
public:
    explicit MemoryCgroup(std::size_t Bytes);
    ~MemoryCgroup();
    MemoryCgroup(const MemoryCgroup&) = delete;
    MemoryCgroup& operator=(const MemoryCgroup&) = delete;

    bool Made() const { return !FDir.empty(); }
    // The file a process writes its id (or "0", itself) to, to enter.
    const std::string& Procs() const { return FProcs; }

private:
    std::string FDir, FProcs;
};

// What the instrumented build holds beside the program's own memory: the
// address checker keeps freed blocks aside (256 MB at most) and a shadow of
// an eighth of what is in use. A cgroup for the program's own memory adds it.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::size_t kInstrumentationBytes = std::size_t(320) << 20;
#else
inline constexpr std::size_t kInstrumentationBytes = 0;
#endif

// Runs Body in a child process (inside Cgroup when it is given and made)
// and answers what Body returned, or how the child ended without an
// answer: "cannot enter the cgroup", "killed by signal N" (the kernel's
// out-of-memory kill is signal 9), or "no answer within N s" when it ran
// past Deadline (it is killed then). The child has only the calling
// thread: a body must not wait for another thread of the test program
// (the script time limit's clock among them).
std::string RunInChild(const std::function<std::string()>& Body, std::chrono::seconds Deadline,
                       const MemoryCgroup* Cgroup = nullptr);

} // namespace testsupport
