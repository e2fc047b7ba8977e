// Long work of the library reports as it goes, so a host that bounds what
// runs on its thread can stop it in the middle: a list's text forms, its
// sorting, a formatted text. A single call of the kind can take seconds and
// gigabytes when handed millions of lines.
#pragma once

#include <atomic>
#include <cstddef>

namespace framework {

// Called by long work every few thousand steps, and before it takes a large
// block of memory, with the bytes it is about to take (0 when it only
// reports its progress). A check raises to stop the work; the work leaves
// its objects valid when it does (a list keeps the lines it has).
using WorkCheck = void (*)(std::size_t Bytes);

// Sets the process's check (the script engine sets one that applies its
// time limit and memory budget on the thread that runs a script). Set once,
// at start-up.
void SetWorkCheck(WorkCheck Check);

} // namespace framework

namespace framework_detail {
extern constinit std::atomic<framework::WorkCheck> gWorkCheck;
}

namespace framework {

inline void CheckWork(std::size_t Bytes = 0) {
    if (const WorkCheck check = framework_detail::gWorkCheck.load(std::memory_order_relaxed)) check(Bytes);
}

// Counts the steps of one piece of work and reports every 4096th.
class WorkSteps {
public:
    void Step() {
        if ((++FSteps & 4095u) == 0) CheckWork();
    }

private:
    unsigned FSteps = 0;
};

} // namespace framework
