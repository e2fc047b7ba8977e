// A timer on a thread of its own whose ticks run on the main thread.
#include "terminal/RUDuThreadTimer.h"

#include <atomic>

#include "platform/Dispatcher.h"
#include "platform/Threads.h"

struct TRUDuThreadTimer::State {
    std::atomic<bool> enabled{false};
    std::atomic<int> interval{100};
    std::atomic<bool> terminated{false};
    TEvent event{true, false};    // Enabled changed, or the end
    TEvent tickDone{true, false}; // the main thread ran (or dropped) a tick
    // Read and cleared only on the main thread.
    TRUDuThreadTimer* owner = nullptr;
};

namespace {

void Run(const std::shared_ptr<TRUDuThreadTimer::State>& st) {
    for (;;) {
        st->event.ResetEvent();
        // The owner sets a flag before it signals: reading the flags after
        // the reset means a change made in between is either seen here or
        // wakes the wait below (checked before the reset, an end could be
        // signalled, wiped out by the reset, and waited for forever).
        if (st->terminated) break;
        if (!st->enabled) {
            st->event.WaitFor(platform::kInfinite);
            continue;
        }
        // Only a wait that ran its course ticks; a change of Enabled signals
        // the event and starts the wait again.
        if (st->event.WaitFor(st->interval.load()) != wrTimeout || !st->enabled || st->terminated) continue;
        st->tickDone.ResetEvent();
        // The destructor sets `terminated` before it signals tickDone: seen
        // here, or its signal is still ahead of the wait below.
        if (st->terminated) break;
        platform::Dispatcher::Instance().Queue([st] {
            TRUDuThreadTimer* t = st->owner;
            try {
                if (t && st->enabled && t->OnTimer) t->OnTimer(t);
            } catch (...) {
                // A failing handler does not end the timer.
            }
            st->tickDone.SetEvent();
        });
        // The destructor signals tickDone too, so a tick that will never run
        // (the main loop has stopped) does not hold the thread.
        st->tickDone.WaitFor(platform::kInfinite);
    }
}

} // namespace

TRUDuThreadTimer::TRUDuThreadTimer() : FState(std::make_shared<State>()) {
    FState->owner = this;
    FThread = std::thread([st = FState] { Run(st); });
}

TRUDuThreadTimer::~TRUDuThreadTimer() {
    FState->owner = nullptr;
    FState->enabled = false;
    FState->terminated = true;
    FState->event.SetEvent();
    FState->tickDone.SetEvent();
    FThread.join();
}

bool TRUDuThreadTimer::Enabled() const {
    return FState->enabled.load();
}
int TRUDuThreadTimer::Interval() const {
    return FState->interval.load();
}

void TRUDuThreadTimer::SetEnabled(bool Value) {
    if (FState->enabled.exchange(Value) != Value) FState->event.SetEvent();
}

void TRUDuThreadTimer::SetInterval(int Value) {
    FState->interval.store(Value);
    if (Value == 0) SetEnabled(false);
}
