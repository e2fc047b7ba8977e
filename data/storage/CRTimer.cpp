// The main-thread component timer and the coordinator loader.
#include "data/storage/CRTimer.h"

#include <cstdio>
#include <mutex>

#include "platform/Dispatcher.h"

namespace {

// Runs component timers on the main loop and stands in for the transaction coordinator. The
// setters of TCRTimer all lead to UpdateTimer, which drops the loop timer and starts a new one if
// the settings allow; each tick goes through Tick to Timer, and a failure goes to one process-wide
// handler behind a lock. The coordinator entry point is a function pointer that starts at a stub
// which raises, and InitMSDTC and FreeMSDTC share a second lock.
std::mutex& HandlerLock() {
    static std::mutex lock;
    return lock;
}

std::function<void(std::exception_ptr)>& ExceptionHandler() {
    static std::function<void(std::exception_ptr)> handler;
    return handler;
}

void ReportTimerException(std::exception_ptr e) {
    std::function<void(std::exception_ptr)> handler;
    {
        std::lock_guard<std::mutex> lock(HandlerLock());
        // The handler is copied under the lock and called outside it, so it may itself call
        // SetExceptionHandler without a deadlock.
        handler = ExceptionHandler();
    }
    if (handler) {
        handler(e);
        return;
    }
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        std::fprintf(stderr, "TCRTimer: %s\n", ex.what());
    } catch (...) {
        std::fprintf(stderr, "TCRTimer: unknown exception\n");
    }
}

} // namespace

TCRTimer::TCRTimer(TComponent* owner) : TComponent(owner) {}

TCRTimer::~TCRTimer() {
    // The loop's callback holds a bare this pointer, so the loop timer has to be killed before the
    // object goes away.
    FEnabled = false;
    UpdateTimer();
}

void TCRTimer::SetExceptionHandler(std::function<void(std::exception_ptr)> handler) {
    std::lock_guard<std::mutex> lock(HandlerLock());
    ExceptionHandler() = std::move(handler);
}

void TCRTimer::SetEnabled(bool value) {
    // Setting the same value again does not restart the running period.
    if (value == FEnabled) return;
    FEnabled = value;
    UpdateTimer();
}

void TCRTimer::SetInterval(uint32_t value) {
    if (value == FInterval) return;
    FInterval = value;
    UpdateTimer();
}

void TCRTimer::SetOnTimer(TNotifyEvent event) {
    // Unlike the other setters this one does not compare, so assigning an event starts a new
    // period. An empty event stops the timer.
    FOnTimer = std::move(event);
    UpdateTimer();
}

void TCRTimer::UpdateTimer() {
    auto& loop = platform::Dispatcher::Instance();
    if (FTimerId != 0) {
        loop.KillTimer(FTimerId);
        FTimerId = 0;
    }
    if (FInterval != 0 && FEnabled && FOnTimer) {
        // The loop takes a signed int: an interval of 3000000000 is held to 2147483647 instead of
        // turning negative.
        const int interval = FInterval > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(FInterval);
        FTimerId = loop.SetTimer(interval, [this] { Tick(); });
        if (FTimerId <= 0) {
            // The id is cleared before raising so that a later update does not try to kill a timer
            // that was never created.
            FTimerId = 0;
            throw EOutOfResources("Not enough timers available");
        }
    }
}

void TCRTimer::Tick() {
    try {
        Timer();
    } catch (...) {
        ReportTimerException(std::current_exception());
    }
}

void TCRTimer::Timer() {
    if (FOnTimer) FOnTimer(this);
}

// ---- Distributed-transaction coordinator ------------------------------------

namespace {

// Has the signature of the real entry point, so callers can call through the pointer without
// testing it for null.
int32_t NotLink(const char*, const char*, const TGUID&, uint32_t, void*, void**) {
    throw Exception("Function is not linked");
}

std::mutex hMSDTCInit;
bool MSDTCInited = false;

} // namespace

TDtcGetTransactionManagerEx DtcGetTransactionManagerEx = &NotLink;

void InitMSDTC() {
    std::lock_guard<std::mutex> lock(hMSDTCInit);
    if (MSDTCInited) return;
    // The coordinator's client library exists only on the system the data
    // layer was first written for; say so instead of failing later.
    throw Exception("Can not find xolehlp.dll: distributed transactions are not available on this platform");
}

void FreeMSDTC() {
    std::lock_guard<std::mutex> lock(hMSDTCInit);
    MSDTCInited = false;
    // Puts the stub back, so a call after this raises "Function is not linked".
    DtcGetTransactionManagerEx = &NotLink;
}
