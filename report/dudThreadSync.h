// Running work of the report engine on its GUI thread: the main thread of
// a program, or, for an engine inside a library whose host has no main
// window, a thread of the engine's own that serves hand-overs one by one.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <thread>

// A queue of calls served by the thread that created it. Send from another
// thread blocks until the call has run there (its exception is thrown again
// in the sender); Send from the owning thread runs the call at once.
class TdudThreadSynchronizer {
public:
    explicit TdudThreadSynchronizer(bool IsMain = false);
    ~TdudThreadSynchronizer();
    TdudThreadSynchronizer(const TdudThreadSynchronizer&) = delete;
    TdudThreadSynchronizer& operator=(const TdudThreadSynchronizer&) = delete;

    void Send(const std::function<void()>& Method);
    // Runs the waiting calls; waits up to TimeoutMs (-1: no limit) for one
    // when there is none. Answers False once Quit was called.
    bool Serve(int TimeoutMs);
    void Quit();
    std::thread::id Owner() const { return FOwner; }
    // Made on the loading thread of a library.
    bool FIsMain;

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
    std::thread::id FOwner;
};

// Runs Method on the engine's GUI thread and returns once it has finished
// (an empty method does nothing). With dudDisableThreadSynchronizer set it
// runs on the calling thread.
void dudThreadSynchronize(const std::function<void()>& Method);

// The host may switch the hand-over off.
bool dudDisableThreadSynchronizer();
void dudSetDisableThreadSynchronizer(bool Value);
// The engine's GUI thread (the start-up thread unless a GUI thread of the
// engine's own runs).
std::thread::id dudGUIThreadID();
void dudSetGUIThreadID(std::thread::id Value);

// An engine inside a library: made at load with a load-time synchronizer;
// the first hand-over then starts the engine's own GUI thread.
void dudLibraryLoaded();
// Stops the GUI thread and frees the current synchronizer.
void dudLibraryUnloading();
// The engine's own GUI thread is running.
bool dudGuiThreadRunning();
