// A timer whose ticks run on the main thread, timed by one thread that every
// timer of the process shares.
#pragma once

#include <functional>
#include <memory>

namespace platform {
class CallSequence;
}

// Fires `OnTimer` every `Interval` ms while `Enabled`. The waiting happens on
// the shared timer thread; each tick is handed to the main thread through the
// dispatcher's queue, and the next wait of that timer starts only once the
// handler has run, so ticks never pile up and handlers need no locks.
// Changing `Enabled` restarts the wait: a wait in progress is dropped and the
// next one starts from the change, so a tick never fires early; a tick
// already handed to the main thread when the timer is switched off is
// dropped, even when the timer is on again by the time it would run. A new
// `Interval` applies from the next wait.
//
// Life cycle: the destructor (main thread) disables the timer and returns at
// once; it never waits for the main thread, so it runs no other events in the
// middle of a destruction, and a tick still queued then finds its timer gone
// and does nothing. Setters may be called from any thread; `OnTimer` is set
// before the timer is first enabled.
//
// Costs: no thread per timer. A server with hundreds of terminals, each with
// several timers, keeps one timer thread.
class TRUDuThreadTimer {
public:
    using TNotifyEvent = std::function<void(TRUDuThreadTimer* Sender)>;

    TRUDuThreadTimer();
    ~TRUDuThreadTimer();
    TRUDuThreadTimer(const TRUDuThreadTimer&) = delete;
    TRUDuThreadTimer& operator=(const TRUDuThreadTimer&) = delete;

    bool Enabled() const;
    void SetEnabled(bool Value);
    int Interval() const;
    // 0 also disables the timer.
    void SetInterval(int Value);
    // Makes the ticks calls of `Sequence` (see platform::CallSequence),
    // brief or not; none: ordinary calls of no sequence. Applies from the
    // next tick queued.
    void SetSequence(std::shared_ptr<platform::CallSequence> Sequence, bool Brief);

    TNotifyEvent OnTimer;

    // Shared with the timer's thread and its queued ticks (internal).
    struct State;

private:
    std::shared_ptr<State> FState;
};
