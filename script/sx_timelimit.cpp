// A host's limit on how long scripts may run on its thread, and its poll.
#include "script/sx_timelimit.h"

#include <algorithm>
#include <string>

#include "platform/ScopeExit.h"

namespace script_detail {

thread_local constinit TimeLimitState tTimeLimit __attribute__((tls_model("initial-exec")));

namespace {
constexpr int kChecksPerClockRead = 256;

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Runs the host's poll with the thread's limit and poll out of the way: a
// script the poll runs (a window's handler) is not the interrupted one.
// What the poll took moves the deadline on and counts as paused time, which
// the limits made before it add to their own deadlines when they end.
void RunPoll(TimeLimitState& t) {
    const TimeLimitState saved = t;
    const std::function<void()>* poll = t.Poll;
    const std::int64_t start = NowNs();
    t.Deadline = 0;
    t.LimitMs = 0;
    t.Countdown = 0;
    t.Poll = nullptr;
    platform::ScopeExit restore([&] {
        const std::int64_t spent = NowNs() - start;
        t = saved;
        t.PausedNs = saved.PausedNs + spent;
        if (t.Deadline != kNoDeadline) t.Deadline += spent;
        t.NextPoll = NowNs() + t.PollInterval;
    });
    (*poll)();
}
} // namespace

bool TimeLimitPassed() {
    TimeLimitState& t = tTimeLimit;
    std::int64_t now = NowNs();
    if (t.Poll && now >= t.NextPoll) {
        RunPoll(t);
        now = NowNs();
    }
    if (now < t.Deadline) {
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
    FSavedPaused = t.PausedNs;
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
    // The outer limit's deadline moves on by what the polls took meanwhile.
    const std::int64_t paused = t.PausedNs - FSavedPaused;
    t.Deadline = FSavedDeadline == 0 || FSavedDeadline == script_detail::kNoDeadline
                     ? FSavedDeadline
                     : FSavedDeadline + paused;
    t.LimitMs = FSavedLimit;
    t.Countdown = FSavedCountdown;
}

TsxScriptPoll::TsxScriptPoll(std::function<void()> Poll, std::chrono::milliseconds Interval)
    : FPoll(std::move(Poll)) {
    script_detail::TimeLimitState& t = script_detail::tTimeLimit;
    FSavedPoll = t.Poll;
    FSavedInterval = t.PollInterval;
    FSavedNextPoll = t.NextPoll;
    FSavedDeadline = t.Deadline;
    FSavedCountdown = t.Countdown;
    t.Poll = &FPoll;
    t.PollInterval = std::max<std::int64_t>(Interval.count(), 1) * 1000000;
    t.NextPoll = script_detail::NowNs() + t.PollInterval;
    if (t.Deadline == 0) {
        t.Deadline = script_detail::kNoDeadline;
        t.Countdown = 1;
    }
}

TsxScriptPoll::~TsxScriptPoll() {
    script_detail::TimeLimitState& t = script_detail::tTimeLimit;
    t.Poll = FSavedPoll;
    t.PollInterval = FSavedInterval;
    t.NextPoll = FSavedNextPoll;
    if (FSavedDeadline == 0) {
        t.Deadline = 0;
        t.Countdown = FSavedCountdown;
    }
}
