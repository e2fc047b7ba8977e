// Cancellation of operations on other threads.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

#include "framework/SharedExceptions.h"

// One registered cancel handler: a receiver object and its method, compared
// as the pair, called without arguments.
class TScCancelEvent {
public:
    TScCancelEvent() = default;
    template <class T>
    TScCancelEvent(T* object, void (T::*method)())
        : FObject(object), FCall([object, method] { (object->*method)(); }) {
        static_assert(sizeof(method) <= sizeof(FMethod));
        std::memcpy(FMethod, &method, sizeof(method));
    }
    bool Assigned() const { return static_cast<bool>(FCall); }
    void operator()() const { FCall(); }
    bool operator==(const TScCancelEvent& other) const {
        return FObject == other.FObject && std::memcmp(FMethod, other.FMethod, sizeof(FMethod)) == 0;
    }

private:
    const void* FObject = nullptr;
    unsigned char FMethod[2 * sizeof(void*)] = {};
    std::function<void()> FCall;
};

enum TScCancellationTokenState { ctsInited = 0, ctsNotifying = 1, ctsCanceled = 2 };

// Lets one thread ask operations on other threads to stop. Handlers
// registered before Cancel run once, on the cancelling thread, outside the
// lock (so a handler may Register or Unregister); handlers registered after
// it run at once. Their failures come back together as AggregateException.
// Every method may be called from any thread. The destructor wakes waiters.
class TScCancellationToken {
public:
    TScCancellationToken();
    ~TScCancellationToken();
    TScCancellationToken(const TScCancellationToken&) = delete;
    TScCancellationToken& operator=(const TScCancellationToken&) = delete;

    void ReInit();
    bool CanBeCanceled() const { return true; }
    void Cancel();
    bool IsCancellationRequested() const;
    // Raises OperationCanceledException "Operation canceled".
    void ThrowIfCancellationRequested() const;
    // Waits up to timeoutMs; raises "Operation canceled" when cancelled
    // before or during the wait.
    void Delay(uint32_t timeoutMs);
    void Register(const TScCancelEvent& handler);
    void Unregister(const TScCancelEvent& handler);

private:
    void NotifyOnCancelEvents();
    struct State;
    std::unique_ptr<State> FState;
};
