// A memory cgroup smaller than the machine, and work run in a process of its
// own inside it: the tests of runaway memory and of sizes an author sets see
// the budget, a limit or a bound stop the work with its error while the
// process lives, where without them the kernel would kill the process (and,
// outside a cgroup, take the machine's memory first).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace testsupport {

// What the instrumented build holds beside the program's own memory: the
// address checker keeps freed blocks aside (256 MB at most) and a shadow of
// an eighth of what is in use. A cgroup for a test adds it to its size.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::size_t kInstrumentationBytes = std::size_t(320) << 20;
#else
inline constexpr std::size_t kInstrumentationBytes = 0;
#endif

// A generated table of sizes: far below the machine, far above what an
// ordinary report or script takes.
inline constexpr std::size_t kTableBytes = (std::size_t(768) << 20) + kInstrumentationBytes;

// A memory cgroup of its own (v2, else v1) limited to Bytes without swap,
// for processes to enter by writing to Procs; Dir is empty when this
// machine gives none (not root, no memory controller). Removed by the
// destructor, once the processes in it have ended. In the program that
// RunTestIn starts, the same declaration stands for the cgroup that program
// runs in (made by its parent, which removes it).
class MemoryCgroup {
public:
    std::string Dir, Procs;
    explicit MemoryCgroup(std::size_t Bytes);
    ~MemoryCgroup();
    MemoryCgroup(const MemoryCgroup&) = delete;
    MemoryCgroup& operator=(const MemoryCgroup&) = delete;
    bool Made() const { return !Dir.empty(); }

private:
    bool FOwned = false;
};

// Runs the calling test again in a program of its own (this test program,
// started anew with a filter naming the running test) inside Cgroup, and
// answers what Work answered there ("class: message" for what it raised),
// or how that program ended when it did not answer ("killed by signal 9":
// the kernel's, for its memory). There, the same call enters the cgroup,
// runs Work and ends the program with its answer, followed by " (with
// failed expectations)" when Work's own checks failed (their messages are
// in the test's output); a test makes one such call. For work that needs
// the process as a test has it (Qt, the threads of the time limit).
std::string RunTestIn(const MemoryCgroup& Cgroup, const std::function<std::string()>& Work);

// Runs Table (a test's whole body) as RunTestIn runs work, inside a memory
// cgroup of Bytes, when this machine gives one (the test fails unless that
// program ran Table to its end, its checks passing), else in this process.
void RunTestConfined(std::size_t Bytes, const std::function<void()>& Table);

// Runs Work in a child of this process (fork, no new program) inside
// Cgroup and answers as RunTestIn does, or "no answer within N s" when the
// child ran past Deadline (it is killed then); for tables that confine each
// row on its own, and for work whose fault is to never end. Only for work
// that needs no other thread of this process (a fork has the calling thread
// alone: not the script time limit's clock).
std::string RunForkedIn(const MemoryCgroup& Cgroup, const std::function<std::string()>& Work,
                        std::chrono::seconds Deadline = std::chrono::seconds(600));

} // namespace testsupport
