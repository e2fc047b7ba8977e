// A host's limit on how long scripts may run on its thread.
#include "script/sx_timelimit.h"

#include <algorithm>
#include <string>

namespace script_detail {

thread_local constinit TimeLimitState tTimeLimit __attribute__((tls_model("initial-exec")));

namespace {
constexpr int kChecksPerClockRead = 256;

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

bool TimeLimitPassed() {
    TimeLimitState& t = tTimeLimit;
    if (NowNs() < t.Deadline) {
        t.Countdown = kChecksPerClockRead;
        return false;
    }
    // Once passed, every further check raises again: a script that goes on
    // after the error (in a finally part, say) is stopped at its next loop.
    t.Countdown = 1;
    return true;
}

void TimeLimitExceeded() {
    throw EsxTimeLimit("Script stopped after running longer than " + std::to_string(tTimeLimit.LimitMs) +
                       " ms");
}

} // namespace script_detail

TsxTimeLimit::TsxTimeLimit(std::chrono::milliseconds Limit) {
    script_detail::TimeLimitState& t = script_detail::tTimeLimit;
    FSavedDeadline = t.Deadline;
    FSavedLimit = t.LimitMs;
    FSavedCountdown = t.Countdown;
    const std::int64_t ms = std::max<std::int64_t>(Limit.count(), 0);
    const std::int64_t deadline = script_detail::NowNs() + ms * 1000000;
    if (t.Deadline == 0 || deadline < t.Deadline) {
        t.Deadline = deadline;
        t.LimitMs = ms;
        t.Countdown = 1; // a limit of 0 stops at the first check
    }
}

TsxTimeLimit::~TsxTimeLimit() {
    script_detail::TimeLimitState& t = script_detail::tTimeLimit;
    t.Deadline = FSavedDeadline;
    t.LimitMs = FSavedLimit;
    t.Countdown = FSavedCountdown;
}
