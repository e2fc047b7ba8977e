// Scope-exit guards: the one way this tree runs cleanup when a block ends,
// whether it ends normally or by an exception.
#pragma once

#include <exception>
#include <utility>

namespace platform {

// A cleanup that fails while an earlier error is already leaving the block
// cannot replace it: the earlier error is the one that says what went wrong,
// and the cleanup's failure is usually a consequence of it (a rollback on a
// dead link, a close of a half-opened cursor). Every guard below calls this
// one place for that second failure, which keeps the first error and drops
// the second.
void KeepFirstError() noexcept;

// Runs `cleanup` on every exit from the enclosing scope. On a normal exit a
// failing cleanup throws out of the scope like any other statement would;
// during unwinding its failure goes to KeepFirstError. Release() cancels it.
//
//     ScopeExit restore([&] { FState = saved; });
//     DoWork();
template <class F> class [[nodiscard]] ScopeExit {
public:
    explicit ScopeExit(F cleanup) : cleanup_(std::move(cleanup)) {}
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

    ~ScopeExit() noexcept(false) {
        if (!active_) return;
        try {
            cleanup_();
        } catch (...) {
            // Asked only when the cleanup failed, so the normal path costs
            // nothing (guards sit on the interpreter's call path). Throwing
            // while anything unwinds would end the process, so any unwinding
            // error counts as the first one here.
            if (std::uncaught_exceptions() > 0) {
                KeepFirstError();
                return;
            }
            throw;
        }
    }

    void Release() noexcept { active_ = false; }

private:
    F cleanup_;
    bool active_ = true;
};

// Runs `undo` only when the enclosing scope is left by an exception: the
// "roll back what was half done, then let the error go on" of a block.
template <class F> class [[nodiscard]] ScopeFail {
public:
    explicit ScopeFail(F undo) : undo_(std::move(undo)) {}
    ScopeFail(const ScopeFail&) = delete;
    ScopeFail& operator=(const ScopeFail&) = delete;

    ~ScopeFail() {
        if (!active_ || std::uncaught_exceptions() == uncaught_) return;
        try {
            undo_();
        } catch (...) {
            KeepFirstError();
        }
    }

    void Release() noexcept { active_ = false; }

private:
    F undo_;
    int uncaught_ = std::uncaught_exceptions();
    bool active_ = true;
};

} // namespace platform
