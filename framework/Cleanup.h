// Cleanup steps whose own failure must not be lost: the first error of a
// sequence of steps, and a destructor's cleanup whose failure is reported.
#pragma once

#include <exception>
#include <functional>

#include "platform/ScopeExit.h"

// Collects the first failure of a sequence of cleanup steps that must all
// run (close the portal, forget the statement, give the connection back):
// each step runs whether or not an earlier one failed, the first failure is
// kept and a later one goes to platform::KeepFirstError, the tree's one
// place for a second failure. Rethrow() at the end hands the first one on.
//
//     TFirstError first;
//     first.Run([&] { Close(); });
//     first.Run([&] { UnPrepare(); });
//     first.Rethrow();
//
// Not thread-safe: one collector belongs to one block.
class TFirstError {
public:
    TFirstError() = default;
    TFirstError(const TFirstError&) = delete;
    TFirstError& operator=(const TFirstError&) = delete;

    template <class F> void Run(F&& step) noexcept {
        try {
            step();
        } catch (...) {
            Keep();
        }
    }
    // Inside a catch block: keeps the exception being handled unless an
    // earlier one is kept.
    void Keep() noexcept;
    bool Failed() const noexcept { return static_cast<bool>(FFirst); }
    // Throws the kept failure, if any, and forgets it.
    void Rethrow();

private:
    std::exception_ptr FFirst;
};

// Runs one cleanup step whose failure an earlier error already explains: a
// step of a platform::ScopeFail body with several steps, or a step taken
// while handling an error that is thrown next. The step's failure goes to
// platform::KeepFirstError and the cleanup's next steps still run.
template <class F> void RunAfterFirstError(F&& step) noexcept {
    try {
        step();
    } catch (...) {
        platform::KeepFirstError();
    }
}

// Where a failure that no caller can be given is reported: the handler set
// by SetDroppedFailureHandler, or else standard error ("EPgError: ..."),
// the way a dataset reports a failure it catches. Never throws: a handler
// that fails is reported on standard error in its place.
void ReportDroppedFailure(std::exception_ptr Failure) noexcept;
// Replaces the handler (an empty one restores standard error); returns the
// previous one. Any thread may report; the handler is called unlocked.
std::function<void(std::exception_ptr)>
SetDroppedFailureHandler(std::function<void(std::exception_ptr)> Handler);

// Runs a destructor's cleanup (or one that, like it, has no caller left to
// take its failure): the failure goes to ReportDroppedFailure instead of
// vanishing.
template <class F> void RunInDestructor(F&& cleanup) noexcept {
    try {
        cleanup();
    } catch (...) {
        ReportDroppedFailure(std::current_exception());
    }
}
