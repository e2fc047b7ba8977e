// The first error of a cleanup sequence, and where dropped failures are reported.
#include "framework/Cleanup.h"

#include <iostream>
#include <mutex>
#include <utility>

#include "platform/Exception.h"

void TFirstError::Keep() noexcept {
    if (FFirst) {
        platform::KeepFirstError();
        return;
    }
    FFirst = std::current_exception();
}

void TFirstError::Rethrow() {
    if (!FFirst) return;
    std::exception_ptr first = std::exchange(FFirst, nullptr);
    std::rethrow_exception(first);
}

namespace {

std::mutex& HandlerLock() {
    static std::mutex lock;
    return lock;
}

std::function<void(std::exception_ptr)>& CurrentHandler() {
    static std::function<void(std::exception_ptr)> handler;
    return handler;
}

void WriteToStandardError(const std::exception_ptr& Failure) noexcept {
    try {
        std::rethrow_exception(Failure);
    } catch (const Exception& e) {
        std::cerr << e.ClassName() << ": " << e.Message() << std::endl;
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
    } catch (...) {
        std::cerr << "Unknown exception" << std::endl;
    }
}

} // namespace

void ReportDroppedFailure(std::exception_ptr Failure) noexcept {
    if (!Failure) return;
    std::function<void(std::exception_ptr)> handler;
    try {
        std::lock_guard<std::mutex> lock(HandlerLock());
        handler = CurrentHandler();
    } catch (...) {
        // The handler could not be copied (no memory): standard error still works.
        handler = nullptr;
    }
    if (handler) {
        try {
            handler(Failure);
            return;
        } catch (...) {
            WriteToStandardError(std::current_exception());
        }
    }
    WriteToStandardError(Failure);
}

std::function<void(std::exception_ptr)>
SetDroppedFailureHandler(std::function<void(std::exception_ptr)> Handler) {
    std::lock_guard<std::mutex> lock(HandlerLock());
    return std::exchange(CurrentHandler(), std::move(Handler));
}
