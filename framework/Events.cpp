// Manual-reset events and the main-thread question (see Events.h).
#include "framework/Events.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "framework/Text.h"
#include "platform/Dispatcher.h"
#include "platform/Exception.h"

// An event here is a flag guarded by a mutex, with a condition variable to wake its waiters.
// SetEvent and ResetEvent change the flag under the same lock that WaitFor holds while testing it,
// so a set cannot slip in between the test and the sleep.
struct TCREvent::State {
    std::mutex Lock;
    std::condition_variable Signal;
    bool IsSet = false;
};

TCREvent::TCREvent(bool initialState) : FState(std::make_unique<State>()) {
    FState->IsSet = initialState;
}
TCREvent::~TCREvent() = default;

void TCREvent::SetEvent() {
    std::lock_guard<std::mutex> lock(FState->Lock);
    FState->IsSet = true;
    FState->Signal.notify_all();
}

void TCREvent::ResetEvent() {
    std::lock_guard<std::mutex> lock(FState->Lock);
    FState->IsSet = false;
}

bool TCREvent::WaitFor(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(FState->Lock);
    if (timeoutMs == 0xFFFFFFFFu) {
        // The predicate is tested before sleeping and again after a wake-up, so an event already
        // set returns at once and a spurious wake-up does not count.
        FState->Signal.wait(lock, [this] { return FState->IsSet; });
        return true;
    }
    return FState->Signal.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [this] { return FState->IsSet; });
}

std::unique_ptr<TCREvent> CreateEvent(bool initialState) {
    try {
        return std::make_unique<TCREvent>(initialState);
    } catch (const std::system_error& e) {
        char text[512];
        std::snprintf(text, sizeof text, "Cannot create event:\r\n%s.\r\nError Code: %d", e.what(),
                      e.code().value());
        throw Exception(text);
    }
}

bool IsMainThread() {
    return platform::Dispatcher::Instance().IsMainThread();
}
