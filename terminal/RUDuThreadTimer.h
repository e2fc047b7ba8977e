// A timer on a thread of its own whose ticks run on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <thread>

// Fires `OnTimer` every `Interval` ms while `Enabled`. The waiting happens on
// a private thread; each tick is handed to the main thread through the
// dispatcher and the timer thread waits until the handler has run, so
// handlers need no locks. Changing `Enabled` wakes the thread: a wait in
// progress ends early and the next one starts from the change, so a tick
// never fires early.
//
// Life cycle: the thread starts in the constructor, waiting while disabled.
// The destructor (main thread) disables the timer, stops the thread and
// waits for it. The thread never blocks inside the dispatcher (it waits for
// its tick on an event of its own), so that wait needs no pumping of the
// main loop and runs no other events in the middle of the destruction; a
// tick still queued then finds its timer gone and does nothing.
// Setters may be called from any thread; `OnTimer` is set before the timer
// is first enabled.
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

    TNotifyEvent OnTimer;

    // Shared with the timer's thread and its queued ticks (internal).
    struct State;

private:
    std::shared_ptr<State> FState;
    std::thread FThread;
};
