// A host's limit on how long scripts may run on its thread, and its poll.
#include "script/sx_timelimit.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/ScopeExit.h"

namespace script_detail {

thread_local constinit TimeLimitState tTimeLimit __attribute__((tls_model("initial-exec")));
constinit std::atomic<std::uint32_t> gClockTick{0};

namespace {

using namespace std::chrono_literals;

// How often the checks look at the clock: the limit and the poll are late
// by at most this (plus the iteration running then).
constexpr auto kTickInterval = 1ms;

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The checks see time pass through gClockTick, which a thread of its own
// counts up while a limit or a poll lives somewhere: a check then costs one load of a
// shared word, where reading the clock at every check would slow a quick
// loop several times, and reading it every so many checks let a slow loop
// run on for minutes past its limit. With nothing armed the thread sleeps.
// Started by the first limit or poll and never stopped: a limit may still
// end on another thread while the program's statics are destroyed, so the
// ticker and its lock outlive them (the thread touches nothing else).
class Ticker {
public:
    static Ticker& Instance() {
        static Ticker* const ticker = new Ticker; // lives as long as the process
        return *ticker;
    }
    void Arm() {
        std::lock_guard lock(FMutex);
        if (FArmed++ == 0) {
            if (!FStarted) {
                std::thread([this] { Run(); }).detach();
                FStarted = true;
            }
            FWake.notify_one();
        }
    }
    void Disarm() {
        std::lock_guard lock(FMutex);
        --FArmed;
    }

private:
    Ticker() = default;
    void Run() {
        std::unique_lock lock(FMutex);
        for (;;) {
            FWake.wait(lock, [this] { return FArmed > 0; });
            FWake.wait_for(lock, kTickInterval);
            gClockTick.fetch_add(1, std::memory_order_relaxed);
        }
    }

    std::mutex FMutex;
    std::condition_variable FWake;
    int FArmed = 0;
    bool FStarted = false;
};

// The next check of this thread reads the clock, whatever the tick.
void CheckAtOnce(TimeLimitState& t) {
    t.SeenTick = gClockTick.load(std::memory_order_relaxed) - 1;
}

// Takes the thread's limit and poll out of the way for a poll or a wait for
// the user: a script run meanwhile (a window's handler) is not the
// interrupted one.
void StandAside(TimeLimitState& t) {
    t.Deadline = 0;
    t.LimitMs = 0;
    t.Poll = nullptr;
}

// Puts back what StandAside took. What passed since Start moves the
// deadline on and counts as paused time, which the limits made before add
// to their own deadlines when they end.
void ComeBack(TimeLimitState& t, const TimeLimitState& saved, std::int64_t start) {
    const std::int64_t spent = NowNs() - start;
    t = saved;
    t.PausedNs = saved.PausedNs + spent;
    if (t.Deadline != 0 && t.Deadline != kNoDeadline) t.Deadline += spent;
    t.NextPoll = NowNs() + t.PollInterval;
    CheckAtOnce(t);
}

void RunPoll(TimeLimitState& t) {
    const TimeLimitState saved = t;
    const std::int64_t start = NowNs();
    StandAside(t);
    // What the window takes (its painting, a page it shows) is not the
    // script's.
    platform::HeapCounting aside(nullptr);
    platform::ScopeExit restore([&] { ComeBack(t, saved, start); });
    (*saved.Poll)();
}

} // namespace

bool TimeLimitPassed() {
    TimeLimitState& t = tTimeLimit;
    std::int64_t now = NowNs();
    if (t.Poll && now >= t.NextPoll) {
        RunPoll(t);
        now = NowNs();
    }
    if (now < t.Deadline) return false;
    // Once passed, every further check raises again: a script that goes on
    // after the error (in a finally part, say) is stopped at its next loop.
    CheckAtOnce(t);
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
    FSavedPaused = t.PausedNs;
    const std::int64_t ms = std::max<std::int64_t>(Limit.count(), 0);
    const std::int64_t deadline = script_detail::NowNs() + ms * 1000000;
    if (t.Deadline == 0 || deadline < t.Deadline) {
        t.Deadline = deadline;
        t.LimitMs = ms;
        script_detail::CheckAtOnce(t); // a limit of 0 stops at the first check
    }
    script_detail::Ticker::Instance().Arm();
}

TsxTimeLimit::~TsxTimeLimit() {
    script_detail::Ticker::Instance().Disarm();
    script_detail::TimeLimitState& t = script_detail::tTimeLimit;
    // The outer limit's deadline moves on by what the polls took meanwhile.
    const std::int64_t paused = t.PausedNs - FSavedPaused;
    t.Deadline = FSavedDeadline == 0 || FSavedDeadline == script_detail::kNoDeadline
                     ? FSavedDeadline
                     : FSavedDeadline + paused;
    t.LimitMs = FSavedLimit;
    script_detail::CheckAtOnce(t);
}

TsxScriptPoll::TsxScriptPoll(std::function<void()> Poll, std::chrono::milliseconds Interval)
    : FPoll(std::move(Poll)) {
    script_detail::TimeLimitState& t = script_detail::tTimeLimit;
    FSavedPoll = t.Poll;
    FSavedInterval = t.PollInterval;
    FSavedNextPoll = t.NextPoll;
    FSavedDeadline = t.Deadline;
    t.Poll = &FPoll;
    t.PollInterval = std::max<std::int64_t>(Interval.count(), 1) * 1000000;
    t.NextPoll = script_detail::NowNs() + t.PollInterval;
    if (t.Deadline == 0) t.Deadline = script_detail::kNoDeadline;
    script_detail::CheckAtOnce(t);
    script_detail::Ticker::Instance().Arm();
}

TsxScriptPoll::~TsxScriptPoll() {
    script_detail::Ticker::Instance().Disarm();
    script_detail::TimeLimitState& t = script_detail::tTimeLimit;
    t.Poll = FSavedPoll;
    t.PollInterval = FSavedInterval;
    t.NextPoll = FSavedNextPoll;
    if (FSavedDeadline == 0) t.Deadline = 0;
    script_detail::CheckAtOnce(t);
}

TsxUserWait::TsxUserWait() : FSaved(script_detail::tTimeLimit), FStart(script_detail::NowNs()) {
    script_detail::StandAside(script_detail::tTimeLimit);
}

TsxUserWait::~TsxUserWait() {
    script_detail::ComeBack(script_detail::tTimeLimit, FSaved, FStart);
}
