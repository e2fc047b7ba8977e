// The main-thread event loop: call queue, waiting workers and loop timers.
#include "platform/Dispatcher.h"

#include "platform/Exception.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// One marshalled call. A Synchronize call carries a waiter; a queued call
// does not.
// Each waiter has its own condition, so a finished call wakes only the
// worker that made it (with one shared condition every finished call woke
// every waiting worker, which was the cost that grew with the terminals).
struct Waiter {
    bool done = false;
    bool aborted = false;
    std::exception_ptr error;
    std::condition_variable finished;
};

struct Call {
    std::function<void()> fn;
    std::shared_ptr<Waiter> waiter;
    // Set for a call of a sequence queued without the brief mark: the
    // sequence counts it as waiting until it leaves the queue.
    std::shared_ptr<CallSequence> sequence;
};

struct Timer {
    int interval = 1;
    Clock::time_point due;
    std::shared_ptr<std::function<void()>> tick;
};

const char* const kShutdownMessage = "Main thread is shutting down";

// The std::thread id of the process's initial thread, recorded while static
// objects are built (which the initial thread does, before main).
std::thread::id InitialThreadId();
const std::thread::id kInitialThread = std::this_thread::get_id();
std::thread::id InitialThreadId() {
    return kInitialThread;
}

} // namespace

struct Dispatcher::State {
    mutable std::mutex lock;
    std::condition_variable workArrived; // main thread waits here
    std::deque<Call> calls;
    std::deque<Call> briefCalls; // run ahead of `calls`
    std::map<int, Timer> timers;
    int nextTimerId = 1;
    std::atomic<std::thread::id> mainThread;
    std::atomic<bool> quit{false};
    std::atomic<bool> shutDown{false};
    std::function<void()> wake;
    std::mutex wakeLock;

    // Under `lock`.
    bool HasCalls() const { return !calls.empty() || !briefCalls.empty(); }

    // Under `lock`: puts a call in its lane.
    void Push(Call call, const std::shared_ptr<CallSequence>& sequence, bool brief) {
        if (sequence && brief && sequence->FWaiting == 0) {
            briefCalls.push_back(std::move(call));
            return;
        }
        if (sequence) {
            ++sequence->FWaiting;
            call.sequence = sequence;
        }
        calls.push_back(std::move(call));
    }

    void Wake() {
        std::function<void()> handler;
        {
            std::lock_guard<std::mutex> g(wakeLock);
            handler = wake;
        }
        if (handler) handler();
    }
};

Dispatcher& Dispatcher::Instance() {
    // Never destroyed: objects of static lifetime stop their threads in
    // their destructors (TThread::WaitFor runs the queued calls while it
    // waits on the main thread), and they may be destroyed after any other
    // static. A dispatcher that went first would leave them locking a freed
    // mutex, and the process would hang at exit.
    static Dispatcher* const instance = new Dispatcher;
    return *instance;
}

Dispatcher::Dispatcher() : FState(std::make_unique<State>()) {
    // The main thread is the process's initial thread, even when a worker
    // happens to reach the dispatcher first; a program whose loop runs on
    // another thread says so with BindToCurrentThread.
    FState->mainThread = InitialThreadId();
}

Dispatcher::~Dispatcher() = default;

void Dispatcher::BindToCurrentThread() {
    FState->mainThread = std::this_thread::get_id();
}

bool Dispatcher::IsMainThread() const {
    return FState->mainThread.load() == std::this_thread::get_id();
}

void Dispatcher::Synchronize(std::function<void()> fn) {
    Synchronize(std::move(fn), nullptr, false);
}

void Dispatcher::Synchronize(std::function<void()> fn, const std::shared_ptr<CallSequence>& sequence,
                             bool brief) {
    if (!fn) return;
    if (IsMainThread()) {
        fn();
        return;
    }
    auto waiter = std::make_shared<Waiter>();
    {
        std::unique_lock<std::mutex> g(FState->lock);
        if (FState->shutDown) throw EAbort(kShutdownMessage);
        FState->Push(Call{std::move(fn), waiter, nullptr}, sequence, brief);
    }
    FState->workArrived.notify_all();
    FState->Wake();
    std::unique_lock<std::mutex> g(FState->lock);
    waiter->finished.wait(g, [&] { return waiter->done; });
    if (waiter->aborted) throw EAbort(kShutdownMessage);
    if (waiter->error) std::rethrow_exception(waiter->error);
}

void Dispatcher::PauseForMemory() noexcept {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

void Dispatcher::Queue(std::function<void()> fn) {
    Queue(std::move(fn), nullptr, false);
}

void Dispatcher::Queue(std::function<void()> fn, const std::shared_ptr<CallSequence>& sequence, bool brief) {
    if (!fn) return;
    {
        std::lock_guard<std::mutex> g(FState->lock);
        if (FState->shutDown) return;
        FState->Push(Call{std::move(fn), nullptr, nullptr}, sequence, brief);
    }
    FState->workArrived.notify_all();
    FState->Wake();
}

bool Dispatcher::ProcessQueuedCalls() {
    // Only the calls present on entry run: a call that queues another one
    // must not keep this pass going forever. Brief calls go first, and
    // those that arrive while an ordinary call runs go right after it.
    size_t ordinary, brief;
    {
        std::lock_guard<std::mutex> g(FState->lock);
        ordinary = FState->calls.size();
        brief = FState->briefCalls.size();
    }
    bool ran = false;
    bool afterOrdinary = false;
    for (;;) {
        Call call;
        {
            std::lock_guard<std::mutex> g(FState->lock);
            if (afterOrdinary) brief = FState->briefCalls.size();
            afterOrdinary = false;
            if (brief > 0 && !FState->briefCalls.empty()) {
                --brief;
                call = std::move(FState->briefCalls.front());
                FState->briefCalls.pop_front();
            } else if (ordinary > 0 && !FState->calls.empty()) {
                --ordinary;
                afterOrdinary = true;
                call = std::move(FState->calls.front());
                FState->calls.pop_front();
                if (call.sequence) --call.sequence->FWaiting;
            } else {
                break;
            }
        }
        ran = true;
        std::exception_ptr error;
        try {
            call.fn();
        } catch (...) {
            error = std::current_exception();
        }
        if (call.waiter) {
            std::lock_guard<std::mutex> g(FState->lock);
            call.waiter->error = error;
            call.waiter->done = true;
            call.waiter->finished.notify_one();
        }
    }
    return ran;
}

bool Dispatcher::ProcessMessages() {
    bool ran = ProcessQueuedCalls();
    // Timers due now; each runs at most once per pass.
    std::vector<int> due;
    {
        std::lock_guard<std::mutex> g(FState->lock);
        auto now = Clock::now();
        for (auto& [id, timer] : FState->timers)
            if (timer.due <= now) due.push_back(id);
    }
    for (int id : due) {
        std::shared_ptr<std::function<void()>> tick;
        {
            std::lock_guard<std::mutex> g(FState->lock);
            auto it = FState->timers.find(id);
            if (it == FState->timers.end()) continue; // killed by an earlier tick of this pass
            tick = it->second.tick;
        }
        ran = true;
        try {
            (*tick)();
        } catch (...) {
            // A failing tick must not stop the loop or the other timers.
        }
        std::lock_guard<std::mutex> g(FState->lock);
        auto it = FState->timers.find(id);
        if (it != FState->timers.end())
            it->second.due = Clock::now() + std::chrono::milliseconds(it->second.interval);
    }
    return ran;
}

int Dispatcher::NextTimerDueMs() const {
    std::lock_guard<std::mutex> g(FState->lock);
    if (FState->timers.empty()) return -1;
    auto now = Clock::now();
    auto first = Clock::time_point::max();
    for (auto& [id, timer] : FState->timers)
        if (timer.due < first) first = timer.due;
    if (first <= now) return 0;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(first - now).count();
    return static_cast<int>(ms) + 1;
}

bool Dispatcher::WaitAndProcess(int timeoutMs) {
    if (ProcessMessages()) return true;
    {
        std::unique_lock<std::mutex> g(FState->lock);
        auto limit =
            timeoutMs < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (const auto& [id, timer] : FState->timers)
            if (timer.due < limit) limit = timer.due;
        auto ready = [&] { return FState->HasCalls() || FState->quit.load(); };
        if (limit == Clock::time_point::max())
            FState->workArrived.wait(g, ready);
        else
            FState->workArrived.wait_until(g, limit, ready);
    }
    return ProcessMessages();
}

bool Dispatcher::RunUntil(const std::function<bool()>& done, int timeoutMs) {
    auto start = Clock::now();
    while (!done()) {
        int slice = 10;
        if (timeoutMs >= 0) {
            auto elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            if (elapsed >= timeoutMs) return done();
            slice = static_cast<int>(std::min<long long>(slice, timeoutMs - elapsed));
        }
        WaitAndProcess(slice);
    }
    return true;
}

void Dispatcher::Run() {
    FState->quit = false;
    while (!FState->quit && !FState->shutDown)
        WaitAndProcess(-1);
    FState->quit = false;
}

void Dispatcher::Quit() {
    {
        std::lock_guard<std::mutex> g(FState->lock);
        FState->quit = true;
    }
    FState->workArrived.notify_all();
    FState->Wake();
}

int Dispatcher::SetTimer(int intervalMs, std::function<void()> tick) {
    int id;
    {
        std::lock_guard<std::mutex> g(FState->lock);
        id = FState->nextTimerId++;
        Timer timer;
        timer.interval = intervalMs < 1 ? 1 : intervalMs;
        timer.due = Clock::now() + std::chrono::milliseconds(timer.interval);
        timer.tick = std::make_shared<std::function<void()>>(std::move(tick));
        FState->timers.emplace(id, std::move(timer));
    }
    FState->workArrived.notify_all();
    FState->Wake();
    return id;
}

void Dispatcher::KillTimer(int id) {
    std::lock_guard<std::mutex> g(FState->lock);
    FState->timers.erase(id);
}

void Dispatcher::SetWakeHandler(std::function<void()> handler) {
    std::lock_guard<std::mutex> g(FState->wakeLock);
    FState->wake = std::move(handler);
}

void Dispatcher::Shutdown() {
    {
        std::lock_guard<std::mutex> g(FState->lock);
        FState->shutDown = true;
        for (auto* lane : {&FState->calls, &FState->briefCalls}) {
            for (auto& call : *lane) {
                if (call.sequence) --call.sequence->FWaiting;
                if (call.waiter) {
                    call.waiter->aborted = true;
                    call.waiter->done = true;
                    call.waiter->finished.notify_one();
                }
            }
            lane->clear();
        }
        FState->timers.clear();
    }
    FState->workArrived.notify_all();
}

void Dispatcher::Restart() {
    std::lock_guard<std::mutex> g(FState->lock);
    FState->shutDown = false;
    FState->quit = false;
}

bool Dispatcher::IsShutDown() const {
    return FState->shutDown;
}

} // namespace platform
