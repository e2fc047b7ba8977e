// GUI-thread hand-over: the platform's main-thread marshalling in a
// program, a dedicated thread with a call queue inside a library.
#include "report/dudThreadSync.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/Dispatcher.h"
#include "platform/Exception.h"
#include "platform/Threads.h"

namespace {

// One waiting hand-over. It lives on the stack of Send, the queue only points to it, and the
// synchronizer's lock guards its flags.
struct Call {
    std::function<void()> Method;
    bool Taken = false;
    bool Done = false;
    std::exception_ptr Error;
};

// The engine's process-wide hand-over state.
struct SyncState {
    // Guards Current, GuiThread and InLibrary, and the weak reference inside the GUI thread
    // object.
    std::mutex Lock;
    std::shared_ptr<TdudThreadSynchronizer> Current;
    std::unique_ptr<TThread> GuiThread;
    bool InLibrary = false;
    std::atomic<bool> Disabled{false};
    // Starts as the thread that first touches this state.
    std::atomic<std::thread::id> GuiThreadId{std::this_thread::get_id()};
    // The start-up event of the GUI thread.
    std::mutex StartLock;
    std::condition_variable Started;
    bool IsStarted = false;
};

SyncState& State() {
    static SyncState state;
    return state;
}

// A thread of the engine's own that serves hand-overs until it is stopped.
class TdudGuiThread : public TThread {
public:
    // Serve waits without a time limit, so Quit has to wake it before WaitFor can return. The wait
    // must come before the members are destroyed, as Execute still uses them.
    ~TdudGuiThread() override {
        Terminate();
        if (auto s = Synchronizer()) s->Quit();
        WaitFor();
    }

protected:
    void Execute() override {
        // Created inside the thread, because a synchronizer takes its constructing thread as
        // owner.
        auto sync = std::make_shared<TdudThreadSynchronizer>();
        {
            std::lock_guard<std::mutex> guard(State().Lock);
            State().Current = sync;
            FSync = sync;
        }
        State().GuiThreadId = std::this_thread::get_id();
        {
            std::lock_guard<std::mutex> guard(State().StartLock);
            // Set after Current is published, so whoever waits for the start finds the
            // synchronizer ready.
            State().IsStarted = true;
        }
        State().Started.notify_all();
        while (!Terminated() && sync->Serve(-1)) {
        }
        std::lock_guard<std::mutex> guard(State().Lock);
        // Clears the entry only if it is still this thread's own.
        if (State().Current == sync) State().Current.reset();
    }
    void TerminatedSet() override {
        if (auto s = Synchronizer()) s->Quit();
    }

private:
    std::shared_ptr<TdudThreadSynchronizer> Synchronizer() {
        // Gives null before Execute has created the synchronizer and after it is gone, so callers
        // must test the result.
        std::lock_guard<std::mutex> guard(State().Lock);
        return FSync.lock();
    }
    std::weak_ptr<TdudThreadSynchronizer> FSync;
};

// Starts the dedicated thread at most once, and only in a library whose current synchronizer is
// absent or the one made at load time.
void EnsureGuiThread() {
    SyncState& s = State();
    std::unique_lock<std::mutex> guard(s.Lock);
    const bool onlyLoadTime = !s.Current || s.Current->FIsMain;
    if (!s.InLibrary || !onlyLoadTime || s.GuiThread) return;
    s.Current.reset();
    {
        std::lock_guard<std::mutex> started(s.StartLock);
        s.IsStarted = false;
    }
    s.GuiThread = std::make_unique<TdudGuiThread>();
    // Execute takes the same lock to publish its synchronizer, so waiting with it held would stall
    // the start.
    guard.unlock();
    s.GuiThread->Start();
    std::unique_lock<std::mutex> wait(s.StartLock);
    // The flag covers a thread that was ready before the wait began. After 100 seconds the caller
    // goes on regardless.
    s.Started.wait_for(wait, std::chrono::milliseconds(100000), [&] { return s.IsStarted; });
}

} // namespace

// ---- TdudThreadSynchronizer ------------------------------------------------------------------

struct TdudThreadSynchronizer::Impl {
    std::mutex Lock;
    // Signals new work, finished calls and the stop alike, so waiters test their own condition and
    // notify_all is needed.
    std::condition_variable Changed;
    std::deque<Call*> Queue;
    bool Quit = false;
};

TdudThreadSynchronizer::TdudThreadSynchronizer(bool IsMain)
    : FIsMain(IsMain), FImpl(std::make_unique<Impl>()), FOwner(std::this_thread::get_id()) {}

TdudThreadSynchronizer::~TdudThreadSynchronizer() {
    Quit();
}

void TdudThreadSynchronizer::Send(const std::function<void()>& Method) {
    // The owner serves the queue itself; waiting for its own answer would block it for good.
    if (std::this_thread::get_id() == FOwner) {
        Method();
        return;
    }
    Call call;
    call.Method = Method;
    std::unique_lock<std::mutex> guard(FImpl->Lock);
    if (FImpl->Quit) throw EAbort("The GUI thread has stopped");
    FImpl->Queue.push_back(&call);
    FImpl->Changed.notify_all();
    // A call already taken runs to its end even when the queue stops.
    FImpl->Changed.wait(guard, [&] { return call.Done || (FImpl->Quit && !call.Taken); });
    if (!call.Done) {
        // The queue stopped before the call ran: it is no longer listed.
        throw EAbort("The GUI thread has stopped");
    }
    // An exception from the method surfaces in the sending thread, not in the serving one.
    if (call.Error) std::rethrow_exception(call.Error);
}

// Runs all queued calls in order. A negative timeout waits until there is work or a stop, 0 only
// polls, and false means the queue has stopped.
bool TdudThreadSynchronizer::Serve(int TimeoutMs) {
    std::unique_lock<std::mutex> guard(FImpl->Lock);
    auto ready = [&] { return FImpl->Quit || !FImpl->Queue.empty(); };
    if (TimeoutMs < 0)
        FImpl->Changed.wait(guard, ready);
    else
        FImpl->Changed.wait_for(guard, std::chrono::milliseconds(TimeoutMs), ready);
    while (!FImpl->Queue.empty()) {
        Call* call = FImpl->Queue.front();
        FImpl->Queue.pop_front();
        // Marked before unlocking, so a Quit during the method cannot release the sender while its
        // call is in use.
        call->Taken = true;
        // The method runs unlocked, so other threads can queue calls or stop the queue meanwhile.
        guard.unlock();
        try {
            call->Method();
        } catch (...) {
            call->Error = std::current_exception();
        }
        guard.lock();
        // Once the lock is released the sender may return and the call vanish, so it is not
        // touched after this.
        call->Done = true;
        FImpl->Changed.notify_all();
    }
    return !FImpl->Quit;
}

void TdudThreadSynchronizer::Quit() {
    std::lock_guard<std::mutex> guard(FImpl->Lock);
    FImpl->Quit = true;
    // The waiting senders leave with EAbort and take their calls with them, so no pointer may
    // remain listed.
    FImpl->Queue.clear();
    FImpl->Changed.notify_all();
}

// ---- Hand-over ----------------------------------------------------------------------------------

bool dudDisableThreadSynchronizer() {
    return State().Disabled;
}

void dudSetDisableThreadSynchronizer(bool Value) {
    State().Disabled = Value;
}

std::thread::id dudGUIThreadID() {
    return State().GuiThreadId;
}

void dudSetGUIThreadID(std::thread::id Value) {
    State().GuiThreadId = Value;
}

// Picks the route: directly when disabled, through the dedicated thread's queue, through the
// platform dispatcher from another thread of a program, or else directly in the calling thread.
void dudThreadSynchronize(const std::function<void()>& Method) {
    if (dudDisableThreadSynchronizer()) {
        if (Method) Method();
        return;
    }
    EnsureGuiThread();
    // Tested after EnsureGuiThread, so an empty method still starts the thread in a library.
    if (!Method) return;
    std::shared_ptr<TdudThreadSynchronizer> sync;
    bool inLibrary;
    {
        std::lock_guard<std::mutex> guard(State().Lock);
        // The copy keeps the synchronizer alive during Send. The lock is released first, because
        // the method may itself come back here.
        sync = State().Current;
        inLibrary = State().InLibrary;
    }
    if (sync && !sync->FIsMain) {
        sync->Send(Method);
        return;
    }
    if (!inLibrary && std::this_thread::get_id() != dudGUIThreadID()) {
        platform::Dispatcher::Instance().Synchronize(Method);
        return;
    }
    Method();
}

void dudLibraryLoaded() {
    std::lock_guard<std::mutex> guard(State().Lock);
    State().InLibrary = true;
    // Only a marker for load time: calls are not sent to it, and EnsureGuiThread replaces it at
    // the first hand-over.
    State().Current = std::make_shared<TdudThreadSynchronizer>(true);
}

void dudLibraryUnloading() {
    std::unique_ptr<TThread> thread;
    {
        std::lock_guard<std::mutex> guard(State().Lock);
        // Moved out under the lock but destroyed outside it, because the ending thread needs the
        // same lock and is waited for.
        thread = std::move(State().GuiThread);
    }
    thread.reset();
    std::lock_guard<std::mutex> guard(State().Lock);
    State().Current.reset();
    State().InLibrary = false;
    State().GuiThreadId = std::this_thread::get_id();
}

bool dudGuiThreadRunning() {
    std::lock_guard<std::mutex> guard(State().Lock);
    // The thread object alone is not enough: it exists before its synchronizer is published.
    return State().GuiThread != nullptr && State().Current && !State().Current->FIsMain;
}
