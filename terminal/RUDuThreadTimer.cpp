// A timer on a thread of its own whose ticks run on the main thread.
#include "terminal/RUDuThreadTimer.h"

#include "platform/Dispatcher.h"
#include "platform/Exception.h"
#include "platform/Threads.h"

struct TRUDuThreadTimer::Worker : public TThread {
    explicit Worker(TRUDuThreadTimer& owner) : FOwner(owner) {}
    ~Worker() override
    {
        Terminate();
        FEvent.SetEvent();
        WaitFor();
    }

    void Execute() override
    {
        while (!Terminated()) {
            FEvent.ResetEvent();
            if (FOwner.Enabled()) {
                // A change of Enabled signals the event and ends the wait
                // early; the tick only runs when the wait ran its course.
                if (FEvent.WaitFor(FOwner.Interval()) == wrTimeout && FOwner.Enabled() && !Terminated() &&
                    FOwner.OnTimer) {
                    try {
                        platform::Dispatcher::Instance().Synchronize([this] {
                            if (FOwner.Enabled() && FOwner.OnTimer)
                                FOwner.OnTimer(&FOwner);
                        });
                    } catch (const EAbort&) {
                        return; // the main loop is shutting down
                    } catch (...) {
                        // A failing handler must not end the timer.
                    }
                }
            } else {
                FEvent.WaitFor(platform::kInfinite);
            }
        }
    }

    void TerminatedSet() override { FEvent.SetEvent(); }

    TRUDuThreadTimer& FOwner;
    TEvent FEvent{true, false};
};

TRUDuThreadTimer::TRUDuThreadTimer() : FWorker(std::make_unique<Worker>(*this)) { FWorker->Start(); }

TRUDuThreadTimer::~TRUDuThreadTimer()
{
    SetEnabled(false);
    FWorker.reset();
}

void TRUDuThreadTimer::SetEnabled(bool Value)
{
    if (FEnabled.exchange(Value) != Value)
        FWorker->FEvent.SetEvent();
}

void TRUDuThreadTimer::SetInterval(int Value)
{
    FInterval.store(Value);
    if (Value == 0)
        SetEnabled(false);
}
