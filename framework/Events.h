// Manual-reset events, the main-thread question and tick intervals.
#pragma once

#include <cstdint>
#include <memory>

// A manual-reset event: SetEvent releases every waiter until ResetEvent.
// Any thread may call any method.
class TCREvent {
public:
    explicit TCREvent(bool initialState);
    ~TCREvent();
    TCREvent(const TCREvent&) = delete;
    TCREvent& operator=(const TCREvent&) = delete;

    void SetEvent();
    void ResetEvent();
    // True when the event was (or became) set within timeoutMs;
    // 0xFFFFFFFF waits without limit.
    bool WaitFor(uint32_t timeoutMs);

private:
    struct State;
    std::unique_ptr<State> FState;
};

// A manual-reset event in the given state. Raises Exception "Cannot create
// event:\r\n%s.\r\nError Code: %d" when the system refuses one.
std::unique_ptr<TCREvent> CreateEvent(bool initialState);

bool IsMainThread();
// Milliseconds from start to finish of the 32-bit tick counter, right
// across its wrap-around.
inline uint32_t GetTickInterval(uint32_t startTick, uint32_t finishTick) {
    return finishTick - startTick;
}
