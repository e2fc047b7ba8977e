// A memory cgroup smaller than the machine, and work run in a process of its
// own inside it: the tests of runaway memory see the budget stop the work
// with its error while the process lives, where without the budget the
// kernel would kill the process (and, outside a cgroup, take the machine's
// memory first).
#pragma once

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

// A memory cgroup of its own (v2, else v1) limited to Bytes without swap,
// for processes to enter by writing to Procs; Dir is empty when this
// machine gives none (not root, no memory controller). Removed by the
// destructor, once the processes in it have ended.
struct MemoryCgroup {
    std::string Dir, Procs;
    explicit MemoryCgroup(std::size_t Bytes);
    ~MemoryCgroup();
    MemoryCgroup(const MemoryCgroup&) = delete;
    MemoryCgroup& operator=(const MemoryCgroup&) = delete;
};

// Runs Work in a child of this process (fork) inside Cgroup and answers
// what Work answered there ("class: message" for what it raised), or how
// the child ended when it did not answer ("killed by signal 9": the
// kernel's, for its memory). Only for work that needs no other thread of
// this process (a fork has the calling thread alone).
std::string RunForkedIn(const MemoryCgroup& Cgroup, const std::function<std::string()>& Work);

// Runs the calling test again in a program of its own (this test program,
// started anew with a filter naming the running test) inside Cgroup, and
// answers what Work answered there, or how that program ended when it did
// not answer. There, the same call enters the cgroup, runs Work and ends
// the program with its answer; a test makes one such call. For work that
// needs the process as a test has it (Qt, the threads of the time limit).
std::string RunTestIn(const MemoryCgroup& Cgroup, const std::function<std::string()>& Work);

} // namespace testsupport
