// Threads, locks, events and the millisecond tick over the C++ thread library.
#include "platform/Threads.h"

#include "platform/Dispatcher.h"
#include "platform/Exception.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

// Wraps the C++ thread library in classes that keep their state behind Impl. A thread goes from
// Start into Run, which calls Execute, passes OnTerminate to the dispatcher, then publishes
// finished under the lock and wakes the waiters. WaitFor polls that flag in short slices, so the
// main thread can serve queued calls in between, and joins once it is set. Events share ownership
// of their Impl because a waiter may outlast the event object. Thread time-outs are measured on
// the monotonic tick.
std::uint64_t TickCount64() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::uint32_t GetTickCount() {
    return static_cast<std::uint32_t>(TickCount64());
}

std::uint32_t TickDiff(std::uint32_t older, std::uint32_t newer) {
    // Unsigned arithmetic is modulo 2^32: exactly one wrap-around allowed.
    return newer - older;
}

void Sleep(int ms) {
    if (ms <= 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::uint64_t CurrentThreadID() {
    return static_cast<std::uint64_t>(::syscall(SYS_gettid));
}

} // namespace platform

// ---------------------------------------------------------------- TCriticalSection

struct TCriticalSection::Impl {
    std::recursive_mutex mutex;
};

TCriticalSection::TCriticalSection() : FImpl(std::make_unique<Impl>()) {}
TCriticalSection::~TCriticalSection() = default;
void TCriticalSection::Enter() {
    FImpl->mutex.lock();
}
void TCriticalSection::Leave() {
    FImpl->mutex.unlock();
}
// Returns at once instead of blocking. The mutex is recursive, so the thread that already holds it
// can get true again and then owes one more Leave.
bool TCriticalSection::TryEnter() {
    return FImpl->mutex.try_lock();
}

// ---------------------------------------------------------------- TEvent

struct TEvent::Impl {
    std::mutex lock;
    std::condition_variable changed;
    bool manualReset = true;
    bool signaled = false;
    bool destroyed = false;
};

TEvent::TEvent(bool manualReset, bool initialState) : FImpl(std::make_shared<Impl>()) {
    FImpl->manualReset = manualReset;
    FImpl->signaled = initialState;
}

// Wakes the waiters with destroyed set. They hold their own reference to Impl, so they can still
// read it and unlock the mutex once this object is gone.
TEvent::~TEvent() {
    {
        std::lock_guard<std::mutex> g(FImpl->lock);
        FImpl->destroyed = true;
    }
    FImpl->changed.notify_all();
}

void TEvent::SetEvent() {
    {
        std::lock_guard<std::mutex> g(FImpl->lock);
        FImpl->signaled = true;
    }
    // manualReset is written only in the constructor, so it is read here without the lock. An
    // auto-reset event wakes one waiter because only one could consume the signal.
    if (FImpl->manualReset)
        FImpl->changed.notify_all();
    else
        FImpl->changed.notify_one();
}

void TEvent::ResetEvent() {
    std::lock_guard<std::mutex> g(FImpl->lock);
    FImpl->signaled = false;
}

// A signal that is already set returns without blocking, and a time-out of 0 merely polls.
TWaitResult TEvent::WaitFor(int timeoutMs) {
    // Keep the state alive even if the event object goes away meanwhile.
    std::shared_ptr<Impl> impl = FImpl;
    std::unique_lock<std::mutex> g(impl->lock);
    auto ready = [&] { return impl->signaled || impl->destroyed; };
    if (timeoutMs < 0)
        impl->changed.wait(g, ready);
    else if (!impl->changed.wait_for(g, std::chrono::milliseconds(timeoutMs), ready))
        return wrTimeout;
    // Destruction wins over a signal that is set at the same time.
    if (impl->destroyed) return wrAbandoned;
    // Cleared under the same lock that saw it set, so one SetEvent lets one wait through. Two
    // SetEvent calls before a wait also count as one.
    if (!impl->manualReset) impl->signaled = false;
    return wrSignaled;
}

// ---------------------------------------------------------------- TThread

struct TThread::Impl {
    std::thread thread;
    std::atomic<bool> terminated{false};
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> freeOnTerminate{false};
    std::atomic<std::uint64_t> threadId{0};
    std::atomic<int> returnValue{0};
    std::exception_ptr fatal;
    std::mutex lock;
    std::condition_variable ended;
    // Held by Start until the thread handle is stored, so a thread that
    // ends (and frees itself) at once never races with that store.
    std::mutex startGate;
};

TThread::TThread() : FImpl(std::make_unique<Impl>()) {}

TThread::~TThread() {
    // Covers a thread that was never started and one that WaitFor has already joined.
    if (!FImpl->thread.joinable()) return;
    // A thread cannot join itself, and destroying a std::thread that is still joinable calls
    // std::terminate, so the handle has to be detached.
    if (FImpl->thread.get_id() == std::this_thread::get_id()) {
        // Freeing itself at the end of its own run.
        FImpl->thread.detach();
        return;
    }
    // A derived class should have stopped the thread in its own destructor
    // (Execute is gone once we get here); this is the last safety net.
    Terminate();
    WaitFor();
}

void TThread::Run(TThread* self) {
    Impl& impl = *self->FImpl;
    { std::lock_guard<std::mutex> gate(impl.startGate); }
    impl.threadId = platform::CurrentThreadID();
    try {
        // A thread told to terminate before it got here skips Execute but still goes through
        // OnTerminate and finished.
        if (!impl.terminated) self->Execute();
    } catch (...) {
        impl.fatal = std::current_exception();
    }
    if (self->OnTerminate) {
        try {
            platform::Dispatcher::Instance().Synchronize([self] { self->OnTerminate(self); });
        } catch (...) {
            // The main loop is shut down or the handler failed: nobody to tell.
        }
    }
    bool freeIt = impl.freeOnTerminate;
    {
        // The lock keeps a waiter from missing the notification between testing finished and going
        // to sleep.
        std::lock_guard<std::mutex> g(impl.lock);
        impl.finished = true;
    }
    impl.ended.notify_all();
    if (freeIt) delete self;
}

void TThread::Start() {
    // The exchange lets one caller through even if two threads call Start together. The flag is
    // not cleared afterwards, so an object runs at most once.
    if (FImpl->started.exchange(true))
        throw EInvalidOperation("Cannot call Start on a running or terminated thread");
    std::lock_guard<std::mutex> gate(FImpl->startGate);
    FImpl->thread = std::thread(&TThread::Run, this);
}

void TThread::Terminate() {
    // Set before TerminatedSet, so a thread woken by that call already sees the flag.
    FImpl->terminated = true;
    TerminatedSet();
}

bool TThread::Terminated() const {
    return FImpl->terminated;
}
bool TThread::Started() const {
    return FImpl->started;
}
bool TThread::Finished() const {
    return FImpl->finished;
}

bool TThread::WaitFor(int timeoutMs) {
    if (!FImpl->started) return true;
    if (FImpl->thread.joinable() && FImpl->thread.get_id() == std::this_thread::get_id())
        throw EInvalidOperation("Thread cannot wait for itself");
    auto& dispatcher = platform::Dispatcher::Instance();
    bool onMain = dispatcher.IsMainThread();
    auto start = platform::TickCount64();
    for (;;) {
        // Runs before the lock is taken, because the worker needs that lock to set finished.
        if (onMain) dispatcher.ProcessQueuedCalls();
        std::unique_lock<std::mutex> g(FImpl->lock);
        int slice = onMain ? 5 : 50;
        if (timeoutMs >= 0) {
            auto elapsed = platform::TickCount64() - start;
            if (elapsed >= static_cast<std::uint64_t>(timeoutMs)) return FImpl->finished;
            // The last slice shrinks to the time left: with timeoutMs 120 and 100 ms elapsed, a
            // caller off the main thread waits 20 ms, not 50.
            slice = std::min<int>(slice, timeoutMs - static_cast<int>(elapsed));
        }
        if (FImpl->ended.wait_for(g, std::chrono::milliseconds(slice),
                                  [&] { return FImpl->finished.load(); }))
            break;
    }
    // finished is set shortly before Run returns; the join waits for the rest of it.
    if (FImpl->thread.joinable()) FImpl->thread.join();
    return true;
}

int TThread::WaitFor() {
    WaitFor(platform::kInfinite);
    return FImpl->returnValue;
}

void TThread::Synchronize(std::function<void()> fn) {
    platform::Dispatcher::Instance().Synchronize(std::move(fn));
}
void TThread::Queue(std::function<void()> fn) {
    platform::Dispatcher::Instance().Queue(std::move(fn));
}

bool TThread::FreeOnTerminate() const {
    return FImpl->freeOnTerminate;
}
void TThread::SetFreeOnTerminate(bool value) {
    FImpl->freeOnTerminate = value;
}

TThread* TThread::StartFreeOnTerminate(std::unique_ptr<TThread> thread) {
    thread->SetFreeOnTerminate(true);
    TThread* borrowed = thread.get();
    thread->Start();
    // Given up only after Start, so that a throw from Start still frees the object. release just
    // drops the pointer and does not touch the object, which may be gone already.
    thread.release(); // the thread deletes itself when Execute is done
    return borrowed;
}

std::uint64_t TThread::ThreadID() const {
    return FImpl->threadId;
}
int TThread::ReturnValue() const {
    return FImpl->returnValue;
}
void TThread::SetReturnValue(int value) {
    FImpl->returnValue = value;
}
std::exception_ptr TThread::FatalException() const {
    return FImpl->fatal;
}
