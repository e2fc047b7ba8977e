// A timer on a thread of its own whose ticks run on the main thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

// Fires `OnTimer` every `Interval` ms while `Enabled`. The waiting happens on
// a private thread; each tick is marshalled to the main thread through the
// dispatcher and the timer thread waits until the handler has run, so
// handlers need no locks. Changing `Enabled` wakes the thread: a wait in
// progress ends early and the next one starts from the change.
//
// Life cycle: the thread starts in the constructor, waiting while disabled.
// The destructor disables the timer, stops the thread and waits for it.
// Setters may be called from any thread; `OnTimer` must be set before the
// timer is first enabled and not changed while enabled.
class TRUDuThreadTimer {
public:
    using TNotifyEvent = std::function<void(TRUDuThreadTimer* Sender)>;

    TRUDuThreadTimer();
    ~TRUDuThreadTimer();
    TRUDuThreadTimer(const TRUDuThreadTimer&) = delete;
    TRUDuThreadTimer& operator=(const TRUDuThreadTimer&) = delete;

    bool Enabled() const { return FEnabled.load(); }
    void SetEnabled(bool Value);
    int Interval() const { return FInterval.load(); }
    // 0 also disables the timer.
    void SetInterval(int Value);

    TNotifyEvent OnTimer;

private:
    struct Worker;
    std::atomic<bool> FEnabled{false};
    std::atomic<int> FInterval{100};
    std::unique_ptr<Worker> FWorker;
};
