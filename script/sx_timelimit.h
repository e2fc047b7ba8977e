// A host's limit on how long scripts may run on its thread, and the poll
// through which it keeps its window answering while they run.
#pragma once

#include "platform/Exception.h"
#include "platform/HeapAccounting.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

// Raised on the script's thread when it passes a limit its host set (its
// running time, its memory budget): the host stops the script, whose own
// try blocks do not catch it.
MT_DECLARE_EXCEPTION(EsxLimit, Exception);
// Raised on the script's thread when it runs past its host's limit.
MT_DECLARE_EXCEPTION(EsxTimeLimit, EsxLimit);

// Bounds the running time of every script the current thread runs while the
// object lives: a host running a script it did not write (a report template
// from a file, say) creates one around Execute, CallFunction or Evaluate.
// Past the limit the next loop iteration or routine call of the script
// raises EsxTimeLimit, "Script stopped after running longer than N ms";
// the script's own try blocks do not catch it, so it unwinds to the host.
// Limits nest: an inner one never extends an outer one. Time spent in a
// host's poll (TsxScriptPoll) or waiting for the user (TsxUserWait) does
// not count. Created and destroyed on the thread that runs the scripts.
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
};

// While the object lives, the scripts the current thread runs call Poll
// about every Interval, from the same checks the time limit makes (every
// loop iteration and routine call), so that a host preparing a report on
// its window's thread can let the window take a Cancel click while a long
// script runs. Inside Poll no limit and no poll of this thread apply (a
// script that the window's handlers run there has its host's limits of its
// own), and neither the time Poll takes nor the memory it takes (the
// window's, a page it draws) is counted against the limits around it. An
// exception Poll raises unwinds the script as a host call's would.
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
};

namespace script_detail {

// The thread's limit: a steady-clock deadline in nanoseconds (0: nothing to
// check; kNoDeadline: checks run for the poll only), the limit it came
// from, the clock tick its checks last looked at, the poll with its
// interval and next time, and the time spent in polls so far.
struct TimeLimitState {
    std::int64_t Deadline = 0;
    std::int64_t LimitMs = 0;
    std::uint32_t SeenTick = 0;
    const std::function<void()>* Poll = nullptr;
    std::int64_t PollInterval = 0;
    std::int64_t NextPoll = 0;
    std::int64_t PausedNs = 0;
};
inline constexpr std::int64_t kNoDeadline = INT64_MAX;
// Initial-exec, as the stack accounting's (detail/sx_stack.h).
extern thread_local constinit TimeLimitState tTimeLimit __attribute__((tls_model("initial-exec")));

// Counted on by a thread of its own about every millisecond while any
// limit or poll lives anywhere in the process.
extern constinit std::atomic<std::uint32_t> gClockTick;

[[noreturn]] void TimeLimitExceeded();
bool TimeLimitPassed();

// Called by every loop iteration and routine call. Reading the clock costs
// more than a quick iteration, and a slow one (joining long texts) may take
// a second: the clock is read at the first check after each tick, so the
// limit and the poll are seen within a tick of their time plus the
// iteration that runs then.
inline void CheckTimeLimit() {
    TimeLimitState& t = tTimeLimit;
    if (t.Deadline == 0) return;
    const std::uint32_t tick = gClockTick.load(std::memory_order_relaxed);
    if (tick == t.SeenTick) return;
    t.SeenTick = tick;
    if (TimeLimitPassed()) TimeLimitExceeded();
}

} // namespace script_detail

// While the object lives, the thread waits for its user (a modal window a
// script opened: an input box, a form's or a dialog page's ShowModal): the
// limits and the poll of the thread stand aside as they do inside a poll,
// so a script the window's handlers run answers to its own limit only, and
// neither the time the object lives nor what the window takes meanwhile is
// counted against the limits around it.
// Created and destroyed on the thread that runs the scripts, around the
// wait only.
class TsxUserWait {
public:
    TsxUserWait();
    ~TsxUserWait();
    TsxUserWait(const TsxUserWait&) = delete;
    TsxUserWait& operator=(const TsxUserWait&) = delete;

private:
    script_detail::TimeLimitState FSaved;
    std::int64_t FStart;
    platform::HeapCounting FAside{nullptr};
};
