// Threads, locks, events and the millisecond tick the system's components
// are built on.
//
// Where the classes of this folder live:
//   Bluetooth.h     BluetoothDevice
//   Dispatcher.h    Dispatcher
//   Exception.h     Exception
//   InstanceLock.h  InstanceLock
//   LibraryPairs.h  LibraryPairNames, LoadedLibraryPair
//   SerialPort.h    SerialSettings
//   Socket.h        SocketAddress
//   Threads.h       TCriticalSection, TCriticalSectionGuard, TEvent, TSimpleEvent, TThread
//   UsbDevices.h    UsbDevice
// The portable framework (datasets, variants, dates, streams, ...) is in framework/.
#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

// Milliseconds from a monotonic clock (never goes back, not the wall clock).
std::uint64_t TickCount64();
// The same tick cut to 32 bits: wraps around after about 49.7 days.
std::uint32_t GetTickCount();
// Milliseconds from older to newer on the 32-bit tick, allowing one
// wrap-around: TickDiff(4294967290, 5) == 11.
std::uint32_t TickDiff(std::uint32_t older, std::uint32_t newer);
// Suspends the calling thread; 0 only yields the processor.
void Sleep(int ms);
// An id of the calling thread, the same one TThread::ThreadID reports.
std::uint64_t CurrentThreadID();

// A time-out that never ends.
constexpr int kInfinite = -1;

} // namespace platform

// A recursive lock: the thread that holds it may enter it again, and must
// leave it as many times. Acquire/Release are the same as Enter/Leave.
class TCriticalSection {
public:
    TCriticalSection();
    ~TCriticalSection();
    TCriticalSection(const TCriticalSection&) = delete;
    TCriticalSection& operator=(const TCriticalSection&) = delete;

    void Enter();
    void Leave();
    bool TryEnter();
    void Acquire() { Enter(); }
    void Release() { Leave(); }

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};

// Holds a TCriticalSection for the life of a scope.
class TCriticalSectionGuard {
public:
    explicit TCriticalSectionGuard(TCriticalSection& cs) : FCS(cs) { FCS.Enter(); }
    ~TCriticalSectionGuard() { FCS.Leave(); }
    TCriticalSectionGuard(const TCriticalSectionGuard&) = delete;
    TCriticalSectionGuard& operator=(const TCriticalSectionGuard&) = delete;

private:
    TCriticalSection& FCS;
};

enum TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError, wrIOCompletion };

// An event threads wait on. A manual-reset event stays set until ResetEvent
// and releases every waiter; an auto-reset event releases one waiter and
// clears itself. WaitFor(ms) with platform::kInfinite waits without limit.
// wrAbandoned is returned to waiters when the event is destroyed under them
// (which the owner should avoid); any thread may call any method.
class TEvent {
public:
    explicit TEvent(bool manualReset = true, bool initialState = false);
    virtual ~TEvent();
    TEvent(const TEvent&) = delete;
    TEvent& operator=(const TEvent&) = delete;

    void SetEvent();
    void ResetEvent();
    TWaitResult WaitFor(int timeoutMs = platform::kInfinite);

private:
    struct Impl;
    std::shared_ptr<Impl> FImpl;
};

// A manual-reset event that starts cleared.
class TSimpleEvent : public TEvent {
public:
    TSimpleEvent() : TEvent(true, false) {}
};

// A thread object: derive, put the work in Execute, then Start.
//
// Life cycle: the constructor creates nothing; Start launches the system
// thread, which runs Execute, then OnTerminate (marshalled to the main
// thread). The destructor tells a running thread to terminate and waits for
// it. A thread with FreeOnTerminate deletes itself after OnTerminate; hand
// such an object over with StartFreeOnTerminate and never touch it after
// it may have ended.
//
// Errors: an exception that leaves Execute is kept (FatalException) and
// does not end the process. Synchronize throws what the marshalled call
// threw, or EAbort when the main loop is shut down.
//
// Threads: Terminate, Terminated, WaitFor and the getters may be called
// from any thread. WaitFor on the main thread keeps running queued calls
// so a worker that synchronizes while it is waited for still finishes.
class TThread {
public:
    using TNotifyEvent = std::function<void(TThread* Sender)>;

    TThread();
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    void Start();
    // Asks Execute to end: sets Terminated and calls TerminatedSet.
    void Terminate();
    bool Terminated() const;
    // Waits for the thread to end and returns its ReturnValue. Waiting for
    // a thread that was never started returns at once.
    int WaitFor();
    // Waits at most timeoutMs; returns whether the thread has ended.
    bool WaitFor(int timeoutMs);
    bool Started() const;
    bool Finished() const;

    void Synchronize(std::function<void()> fn);
    void Queue(std::function<void()> fn);

    bool FreeOnTerminate() const;
    void SetFreeOnTerminate(bool value);
    // Starts a thread that deletes itself when it ends; returns it borrowed.
    static TThread* StartFreeOnTerminate(std::unique_ptr<TThread> thread);

    std::uint64_t ThreadID() const;
    int ReturnValue() const;
    void SetReturnValue(int value);
    std::exception_ptr FatalException() const;

    // Runs on the main thread after Execute ended (not when the main loop is
    // shut down).
    TNotifyEvent OnTerminate;

protected:
    virtual void Execute() = 0;
    // Called by Terminate, on the caller's thread, so a thread blocked on an
    // event or socket can be woken.
    virtual void TerminatedSet() {}

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
    static void Run(TThread* self);
};

// A list guarded by a lock: LockList hands out the items while the lock is
// held, UnlockList releases it. Add ignores an item already present.
template <class T> class TThreadList {
public:
    std::vector<T>& LockList() {
        FLock.Enter();
        return FList;
    }
    void UnlockList() { FLock.Leave(); }

    void Add(const T& item) {
        TCriticalSectionGuard g(FLock);
        if (std::find(FList.begin(), FList.end(), item) == FList.end()) FList.push_back(item);
    }
    void Remove(const T& item) {
        TCriticalSectionGuard g(FLock);
        auto it = std::find(FList.begin(), FList.end(), item);
        if (it != FList.end()) FList.erase(it);
    }
    void Clear() {
        TCriticalSectionGuard g(FLock);
        FList.clear();
    }
    size_t Count() {
        TCriticalSectionGuard g(FLock);
        return FList.size();
    }

private:
    TCriticalSection FLock;
    std::vector<T> FList;
};
