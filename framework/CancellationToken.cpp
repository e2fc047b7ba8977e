// Cancellation of operations on other threads (see CancellationToken.h).
#include "framework/CancellationToken.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "framework/Events.h"
#include "platform/ScopeExit.h"

namespace {
// Text of the exception that ThrowIfCancellationRequested raises, and so also of a cancelled
// Delay.
const char* const SOperationCanceled = "Operation canceled";
}

// FState is atomic so that it can be read without the lock. Its changes are made under FLock,
// together with those to the handler list.
struct TScCancellationToken::State {
    std::atomic<int> FState{ctsInited};
    std::unique_ptr<TCREvent> FWaiter = CreateEvent(false);
    std::mutex FLock;
    std::vector<TScCancelEvent> FOnCancelEventList;
};

TScCancellationToken::TScCancellationToken() : FState(std::make_unique<State>()) {}

TScCancellationToken::~TScCancellationToken() {
    // Releases a thread still waiting in Delay before the event goes away.
    FState->FWaiter->SetEvent();
}

// Drops the registered handlers as well, so they must be registered again for the next round.
void TScCancellationToken::ReInit() {
    {
        std::lock_guard<std::mutex> lock(FState->FLock);
        FState->FState = ctsInited;
        FState->FOnCancelEventList.clear();
    }
    FState->FWaiter->ResetEvent();
}

void TScCancellationToken::Cancel() {
    NotifyOnCancelEvents();
}

bool TScCancellationToken::IsCancellationRequested() const {
    return FState->FState != ctsInited;
}

void TScCancellationToken::ThrowIfCancellationRequested() const {
    if (IsCancellationRequested()) throw OperationCanceledException(SOperationCanceled);
}

// A timeout returns normally. The reset is reached only when the event was set without a
// cancellation.
void TScCancellationToken::Delay(uint32_t timeoutMs) {
    ThrowIfCancellationRequested();
    if (!FState->FWaiter->WaitFor(timeoutMs)) return;
    ThrowIfCancellationRequested();
    FState->FWaiter->ResetEvent();
}

// A handler equal to one already listed is not added twice. The state is tested under the same
// lock that guards the hand-over in NotifyOnCancelEvents, so a handler is either in the list taken
// there or runs here.
void TScCancellationToken::Register(const TScCancelEvent& handler) {
    if (!handler.Assigned()) return;
    {
        std::lock_guard<std::mutex> lock(FState->FLock);
        if (FState->FState == ctsInited) {
            auto& list = FState->FOnCancelEventList;
            if (std::find(list.begin(), list.end(), handler) == list.end()) list.push_back(handler);
            return;
        }
    }
    // Runs on the registering thread, and its exceptions go straight to the caller of Register.
    handler();
}

// Does nothing for a handler that NotifyOnCancelEvents has already taken from the list; that one
// still runs.
void TScCancellationToken::Unregister(const TScCancelEvent& handler) {
    if (!handler.Assigned()) return;
    std::lock_guard<std::mutex> lock(FState->FLock);
    auto& list = FState->FOnCancelEventList;
    auto it = std::find(list.begin(), list.end(), handler);
    if (it != list.end()) list.erase(it);
}

// Only the first call after construction or ReInit does the work. A second one returns at once,
// even while the first is still running handlers.
void TScCancellationToken::NotifyOnCancelEvents() {
    std::vector<TScCancelEvent> handlers;
    {
        std::lock_guard<std::mutex> lock(FState->FLock);
        if (FState->FState != ctsInited) return;
        // The state changes before the waiter wakes, so a Delay that wakes
        // always sees the cancellation.
        FState->FState = ctsNotifying;
        FState->FWaiter->SetEvent();
        // Taking the list leaves the member empty and lets the handlers run without the lock,
        // which std::mutex could not take again on the same thread.
        handlers.swap(FState->FOnCancelEventList);
    }
    // Failures are collected so that one handler cannot stop the rest: if the second of three
    // throws, the third still runs.
    std::vector<std::unique_ptr<Exception>> failures;
    for (const auto& handler : handlers) {
        try {
            handler();
        } catch (const Exception& e) {
            failures.push_back(CloneException(&e));
        } catch (const std::exception& e) {
            // Failures from outside the system's hierarchy keep their text.
            failures.push_back(std::make_unique<Exception>(e.what()));
        }
    }
    {
        std::lock_guard<std::mutex> lock(FState->FLock);
        FState->FState = ctsCanceled;
    }
    if (!failures.empty()) throw AggregateException(std::move(failures));
}
