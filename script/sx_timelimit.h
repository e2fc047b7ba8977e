// A host's limit on how long scripts may run on its thread.
#pragma once

#include "platform/Exception.h"

#include <chrono>
#include <cstdint>

// Raised on the script's thread when it runs past its host's limit.
MT_DECLARE_EXCEPTION(EsxTimeLimit, Exception);

// Bounds the running time of every script the current thread runs while the
// object lives: a host running a script it did not write (a report template
// from a file, say) creates one around Execute, CallFunction or Evaluate.
// Past the limit the next loop iteration or routine call of the script
// raises EsxTimeLimit, "Script stopped after running longer than N ms";
// the script's own try blocks do not catch it, so it unwinds to the host.
// Limits nest: an inner one never extends an outer one. Created and
// destroyed on the thread that runs the scripts.
class TsxTimeLimit {
public:
    explicit TsxTimeLimit(std::chrono::milliseconds Limit);
    ~TsxTimeLimit();
    TsxTimeLimit(const TsxTimeLimit&) = delete;
    TsxTimeLimit& operator=(const TsxTimeLimit&) = delete;

private:
    std::int64_t FSavedDeadline;
    std::int64_t FSavedLimit;
    int FSavedCountdown;
};

namespace script_detail {

// The thread's limit: a steady-clock deadline in nanoseconds (0: none), the
// limit it came from, and how many checks remain before the clock is read.
struct TimeLimitState {
    std::int64_t Deadline = 0;
    std::int64_t LimitMs = 0;
    int Countdown = 0;
};
// Initial-exec, as the stack accounting's (detail/sx_stack.h).
extern thread_local constinit TimeLimitState tTimeLimit __attribute__((tls_model("initial-exec")));

[[noreturn]] void TimeLimitExceeded();
bool TimeLimitPassed();

// Called by every loop iteration and routine call: reading the clock costs
// more than an iteration, so it is read only every few hundred checks.
inline void CheckTimeLimit() {
    TimeLimitState& t = tTimeLimit;
    if (t.Deadline == 0 || --t.Countdown > 0) return;
    if (TimeLimitPassed()) TimeLimitExceeded();
}

} // namespace script_detail
