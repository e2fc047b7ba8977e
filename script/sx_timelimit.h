// A host's limit on how long scripts may run on its thread, and the poll
// through which it keeps its window answering while they run.
#pragma once

#include "platform/Exception.h"

#include <chrono>
#include <cstdint>
#include <functional>

// Raised on the script's thread when it runs past its host's limit.
MT_DECLARE_EXCEPTION(EsxTimeLimit, Exception);

// Bounds the running time of every script the current thread runs while the
// object lives: a host running a script it did not write (a report template
// from a file, say) creates one around Execute, CallFunction or Evaluate.
// Past the limit the next loop iteration or routine call of the script
// raises EsxTimeLimit, "Script stopped after running longer than N ms";
// the script's own try blocks do not catch it, so it unwinds to the host.
// Limits nest: an inner one never extends an outer one. Time spent in a
// host's poll (TsxScriptPoll) does not count. Created and destroyed on the
// thread that runs the scripts.
class TsxTimeLimit {
public:
    explicit TsxTimeLimit(std::chrono::milliseconds Limit);
    ~TsxTimeLimit();
    TsxTimeLimit(const TsxTimeLimit&) = delete;
    TsxTimeLimit& operator=(const TsxTimeLimit&) = delete;

private:
    std::int64_t FSavedDeadline;
    std::int64_t FSavedLimit;
    std::int64_t FSavedPaused;
    int FSavedCountdown;
};

// While the object lives, the scripts the current thread runs call Poll
// about every Interval, from the same checks the time limit makes (every
// loop iteration and routine call), so that a host preparing a report on
// its window's thread can let the window take a Cancel click while a long
// script runs. Inside Poll no limit and no poll of this thread apply (a
// script that the window's handlers run there has its host's limits of its
// own), and the time Poll takes is not counted against the limits around
// it. An exception Poll raises unwinds the script as a host call's would.
// Polls nest: the inner one replaces the outer one while it lives. Created
// and destroyed on the thread that runs the scripts.
class TsxScriptPoll {
public:
    TsxScriptPoll(std::function<void()> Poll, std::chrono::milliseconds Interval);
    ~TsxScriptPoll();
    TsxScriptPoll(const TsxScriptPoll&) = delete;
    TsxScriptPoll& operator=(const TsxScriptPoll&) = delete;

private:
    std::function<void()> FPoll;
    const std::function<void()>* FSavedPoll;
    std::int64_t FSavedInterval;
    std::int64_t FSavedNextPoll;
    std::int64_t FSavedDeadline;
    int FSavedCountdown;
};

namespace script_detail {

// The thread's limit: a steady-clock deadline in nanoseconds (0: nothing to
// check; kNoDeadline: checks run for the poll only), the limit it came
// from, how many checks remain before the clock is read, the poll with its
// interval and next time, and the time spent in polls so far.
struct TimeLimitState {
    std::int64_t Deadline = 0;
    std::int64_t LimitMs = 0;
    int Countdown = 0;
    const std::function<void()>* Poll = nullptr;
    std::int64_t PollInterval = 0;
    std::int64_t NextPoll = 0;
    std::int64_t PausedNs = 0;
};
inline constexpr std::int64_t kNoDeadline = INT64_MAX;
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
