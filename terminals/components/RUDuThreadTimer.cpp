// Timers whose ticks run on the main thread, timed by one shared thread.
#include "terminals/components/RUDuThreadTimer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

#include "platform/Dispatcher.h"

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

struct TRUDuThreadTimer::State {
    std::atomic<bool> enabled{false};
    std::atomic<int> interval{100};
    // Read and cleared only on the main thread.
    TRUDuThreadTimer* owner = nullptr;
    // Guarded by the scheduler's lock.
    bool scheduled = false;
    bool tickQueued = false; // handed to the main thread, not yet run
    // Counts the switches on and off: a tick queued before the last switch
    // belongs to a wait that was dropped.
    uint64_t generation = 0;
    std::shared_ptr<platform::CallSequence> sequence;
    bool brief = false;
    std::multimap<Clock::time_point, std::shared_ptr<State>>::iterator slot;
};

namespace {

using State = TRUDuThreadTimer::State;

// The one thread that times every timer: the armed timers ordered by when
// they are due; a due timer's tick is queued on the main thread and the timer
// leaves the order until its tick has run.
class Scheduler {
public:
    static Scheduler& Instance() {
        // Never destroyed: timers may still be armed while the process ends,
        // and the thread must not outlive what it uses.
        static Scheduler* instance = new Scheduler;
        return *instance;
    }

    // Starts a fresh wait of the timer's interval, dropping one in progress.
    void Arm(const std::shared_ptr<State>& st) {
        bool first;
        {
            std::lock_guard<std::mutex> g(FLock);
            Unschedule(*st);
            ++st->generation;
            if (st->tickQueued) return; // the wait starts once the tick has run
            first = Schedule(st);
        }
        if (first) FChanged.notify_one();
    }

    void Disarm(State& st) {
        std::lock_guard<std::mutex> g(FLock);
        Unschedule(st);
        ++st.generation;
    }

    void SetSequence(State& st, std::shared_ptr<platform::CallSequence> sequence, bool brief) {
        std::lock_guard<std::mutex> g(FLock);
        st.sequence = std::move(sequence);
        st.brief = brief;
    }

private:
    Scheduler() {
        std::thread([this] { Run(); }).detach();
    }

    // True when the timer is now the first due: only then must the thread
    // wake, since it already waits for an earlier one otherwise (with many
    // terminals, nearly always).
    bool Schedule(const std::shared_ptr<State>& st) {
        const auto due = Clock::now() + std::chrono::milliseconds(st->interval.load());
        st->slot = FDue.emplace(due, st);
        st->scheduled = true;
        return st->slot == FDue.begin();
    }

    void Unschedule(State& st) {
        if (!st.scheduled) return;
        FDue.erase(st.slot);
        st.scheduled = false;
    }

    void Run() {
        std::unique_lock<std::mutex> g(FLock);
        for (;;) {
            if (FDue.empty()) {
                FChanged.wait(g);
                continue;
            }
            const auto first = FDue.begin()->first;
            if (Clock::now() < first) {
                FChanged.wait_until(g, first);
                continue;
            }
            std::shared_ptr<State> st = std::move(FDue.begin()->second);
            FDue.erase(FDue.begin());
            st->scheduled = false;
            if (!st->enabled) continue;
            st->tickQueued = true;
            std::shared_ptr<platform::CallSequence> sequence = st->sequence;
            const bool brief = st->brief;
            const uint64_t generation = st->generation;
            g.unlock();
            QueueTick(st, generation, sequence, brief);
            g.lock();
        }
    }

    // Hands a due tick to the main thread. It is never dropped (a tick
    // dropped here would stop its timer for good: it waits for its tick to
    // run), and nothing may leave the thread.
    static void QueueTick(const std::shared_ptr<State>& st, uint64_t generation,
                          const std::shared_ptr<platform::CallSequence>& sequence, bool brief) noexcept {
        platform::Dispatcher::Instance().QueueSurely([st, generation] { Tick(st, generation); }, sequence,
                                                     brief);
    }

    static void Tick(const std::shared_ptr<State>& st, uint64_t generation) {
        TRUDuThreadTimer* t = st->owner;
        Scheduler& s = Instance();
        bool current;
        {
            // A tick that waited on the main thread while the timer was
            // switched off (and perhaps on again for a new wait) is stale:
            // run, it would end the new wait at once. A reply time-out
            // queued while the main thread was busy, and run after the reply
            // came and the next command went out, cut that command's wait
            // short.
            std::lock_guard<std::mutex> g(s.FLock);
            current = st->generation == generation;
        }
        try {
            if (current && t && st->enabled && t->OnTimer) t->OnTimer(t);
        } catch (...) {
            // A failing handler does not end the timer.
        }
        bool first;
        {
            std::lock_guard<std::mutex> g(s.FLock);
            st->tickQueued = false;
            // The next wait starts now, unless the handler already started
            // one (by switching the timer off and on) or stopped the timer.
            if (!st->enabled || st->scheduled || !st->owner) return;
            first = s.Schedule(st);
        }
        if (first) s.FChanged.notify_one();
    }

    std::mutex FLock;
    std::condition_variable FChanged;
    std::multimap<Clock::time_point, std::shared_ptr<State>> FDue;
};

} // namespace

TRUDuThreadTimer::TRUDuThreadTimer() : FState(std::make_shared<State>()) {
    FState->owner = this;
}

TRUDuThreadTimer::~TRUDuThreadTimer() {
    FState->owner = nullptr;
    FState->enabled = false;
    Scheduler::Instance().Disarm(*FState);
}

bool TRUDuThreadTimer::Enabled() const {
    return FState->enabled.load();
}
int TRUDuThreadTimer::Interval() const {
    return FState->interval.load();
}

void TRUDuThreadTimer::SetEnabled(bool Value) {
    if (FState->enabled.exchange(Value) == Value) return;
    if (Value)
        Scheduler::Instance().Arm(FState);
    else
        Scheduler::Instance().Disarm(*FState);
}

void TRUDuThreadTimer::SetSequence(std::shared_ptr<platform::CallSequence> Sequence, bool Brief) {
    Scheduler::Instance().SetSequence(*FState, std::move(Sequence), Brief);
}

void TRUDuThreadTimer::SetInterval(int Value) {
    FState->interval.store(Value);
    if (Value == 0) SetEnabled(false);
}
