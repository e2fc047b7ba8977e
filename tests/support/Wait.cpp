// Waiting for a condition or for another thread to block, with a limit
// that only ends a hang.
#include "support/TestSupport.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace testsupport {

bool WaitUntil(const std::function<bool()>& Condition, int Milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Milliseconds);
    while (!Condition()) {
        if (std::chrono::steady_clock::now() >= end) return Condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

namespace {

// The scheduler state letter of a thread of this process ('R' running or
// ready, 'S' asleep in a wait...), or 0 when it cannot be read.
char ThreadState(long ThreadId) {
    std::ifstream in("/proc/self/task/" + std::to_string(ThreadId) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return 0;
    // The name in parentheses may hold spaces; the state follows the last ')'.
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return 0;
    return line[close + 2];
}

} // namespace

bool WaitUntilBlocked(long ThreadId, int Milliseconds) {
    return WaitUntil([&] { return ThreadState(ThreadId) == 'S'; }, Milliseconds);
}

long KernelThreadId() {
    return static_cast<long>(gettid());
}

} // namespace testsupport
