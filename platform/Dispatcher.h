// The process's one main-thread event loop: calls marshalled from worker
// threads, queued calls and loop timers all run here, in order.
#pragma once

#include <functional>
#include <memory>

namespace platform {

// The calls of one client of the loop (a terminal's connection: its bytes,
// its timer ticks, its dialog steps) that must run in the order they were
// queued. A call of a sequence may be marked brief: it then runs ahead of
// every call queued without that mark (another client's long work), unless
// a call of its own sequence without the mark is still waiting; then it
// waits behind that one, so a sequence's calls never change places.
// Made with std::make_shared and handed to Queue and Synchronize; its state
// is the dispatcher's (guarded by its lock).
class CallSequence {
public:
    CallSequence() = default;
    CallSequence(const CallSequence&) = delete;
    CallSequence& operator=(const CallSequence&) = delete;

private:
    friend class Dispatcher;
    int FWaiting = 0; // calls of this sequence queued without the mark
};

// Dispatcher is the queue the main thread works through. Worker threads hand
// it calls (Synchronize waits for the result, Queue does not); the thread
// that owns the loop runs them in ProcessMessages/WaitAndProcess/Run, along
// with the loop timers that are due.
//
// Life cycle: one instance per process (Instance()), created by its first
// caller; that caller's thread is the main thread until BindToCurrentThread
// names another one. It is never destroyed before the process ends.
//
// Threads: every method may be called from any thread. Calls and timer ticks
// run only on the main thread, and only inside ProcessMessages and the
// routines built on it (WaitAndProcess, RunUntil, Run, and TThread::WaitFor
// on the main thread, which runs queued calls while it waits).
//
// Shutting down: Shutdown() stops the loop for good. Every Synchronize that
// is still waiting, and every later one, fails at once in its worker with
// EAbort ("Main thread is shutting down") without running its call, and
// queued calls are dropped; so a worker that marshals while the main thread
// tears things down never deadlocks, it sees an exception instead.
class Dispatcher {
public:
    static Dispatcher& Instance();

    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // --- main thread
    // Makes the calling thread the one that runs the loop.
    void BindToCurrentThread();
    bool IsMainThread() const;

    // --- marshalling
    // From a worker: runs fn on the main thread and waits for it; an
    // exception fn throws is thrown again here. On the main thread fn runs at
    // once. Throws EAbort when the dispatcher is shut down.
    void Synchronize(std::function<void()> fn);
    // Runs fn later on the main thread, after everything queued before it.
    // Exceptions of a queued call are caught and dropped (nobody waits for it).
    void Queue(std::function<void()> fn);
    // The same, for a call of a sequence (see CallSequence): `brief` calls
    // go ahead of other work, never ahead of their own sequence's.
    void Synchronize(std::function<void()> fn, const std::shared_ptr<CallSequence>& sequence, bool brief);
    void Queue(std::function<void()> fn, const std::shared_ptr<CallSequence>& sequence, bool brief);
    // Queue, for a thread that may neither drop the call nor let an
    // exception out (where it would end the process): a stop signal, a
    // timer's tick. Where memory has run out, the call is tried again every
    // 50 ms until it is taken.
    template <typename Fn>
    void QueueSurely(const Fn& fn, const std::shared_ptr<CallSequence>& sequence = nullptr,
                     bool brief = false) noexcept {
        for (;;) {
            try {
                Queue(std::function<void()>(fn), sequence, brief);
                return;
            } catch (...) {
                PauseForMemory();
            }
        }
    }

    // --- running the loop (main thread only)
    // Runs the calls queued so far and the timers that are due; returns
    // whether anything ran. A call that itself pumps the loop is allowed.
    bool ProcessMessages();
    // Waits up to timeoutMs (-1: no limit) for work, then processes it.
    bool WaitAndProcess(int timeoutMs);
    // Pumps until done() holds or timeoutMs (-1: no limit) passes; returns
    // done(). For tests and modal waits.
    bool RunUntil(const std::function<bool()>& done, int timeoutMs);
    // Pumps until Quit() is called (from any thread, or from a call).
    void Run();
    void Quit();
    // Runs only the queued calls (no timers); used while the main thread
    // waits for a worker so that the worker's Synchronize can finish.
    bool ProcessQueuedCalls();

    // --- timers on the loop
    // Calls tick every intervalMs (at least 1) on the main thread; returns
    // an id above 0. A tick that takes longer than the interval does not
    // pile up: the next one is due intervalMs after it ends.
    int SetTimer(int intervalMs, std::function<void()> tick);
    // Stops a timer; unknown ids are ignored. Safe from inside the tick.
    void KillTimer(int id);

    // --- integration with another event loop
    // Called (on the thread that queued the work) whenever a call is queued
    // or a timer is set, so that a foreign loop can schedule
    // ProcessMessages. Pass an empty function to remove it.
    void SetWakeHandler(std::function<void()> handler);

    // --- shutting down
    void Shutdown();
    bool IsShutDown() const;
    // Opens the loop again after Shutdown (a program that restarts its loop,
    // and tests).
    void Restart();

    // Milliseconds until the next timer is due (-1: no timer). For foreign
    // loops that drive the timers themselves.
    int NextTimerDueMs() const;

private:
    static void PauseForMemory() noexcept;
    Dispatcher();
    ~Dispatcher();
    struct State;
    std::unique_ptr<State> FState;
};

} // namespace platform
