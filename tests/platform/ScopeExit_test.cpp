// Scope-exit guards: cleanup on both paths, cleanup only on failure, and the
// first error winning over a cleanup that fails during unwinding.
#include "platform/ScopeExit.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using platform::ScopeExit;
using platform::ScopeFail;

struct Trace {
    std::string steps;
};

void Work(Trace& t, bool fail) {
    ScopeExit always([&] { t.steps += "exit;"; });
    ScopeFail undo([&] { t.steps += "undo;"; });
    t.steps += "work;";
    if (fail) throw std::runtime_error("work failed");
}

TEST(ScopeExit, RunsCleanupOnEveryExitAndUndoOnlyOnFailure) {
    struct Case {
        bool fail;
        const char* steps;
    } cases[] = {
        {false, "work;exit;"},
        // Guards unwind in reverse order of construction, as the hand-made
        // blocks they replace did.
        {true, "work;undo;exit;"},
    };
    for (const auto& c : cases) {
        Trace t;
        if (c.fail)
            EXPECT_THROW(Work(t, true), std::runtime_error);
        else
            Work(t, false);
        EXPECT_EQ(t.steps, c.steps) << "fail=" << c.fail;
    }
}

TEST(ScopeExit, ReleasedGuardsDoNothing) {
    int runs = 0;
    try {
        ScopeExit a([&] { ++runs; });
        ScopeFail b([&] { ++runs; });
        a.Release();
        b.Release();
        throw std::runtime_error("x");
    } catch (const std::runtime_error&) {
        // Thrown only to leave the block by an exception.
    }
    EXPECT_EQ(runs, 0);
}

TEST(ScopeExit, CleanupFailureOnNormalExitReachesTheCaller) {
    auto body = [] { ScopeExit close([] { throw std::logic_error("close failed"); }); };
    EXPECT_THROW(body(), std::logic_error);
}

TEST(ScopeExit, FirstErrorWinsOverAFailingCleanup) {
    auto body = [](bool useFail) {
        if (useFail) {
            ScopeFail undo([] { throw std::logic_error("rollback failed"); });
            throw std::runtime_error("insert failed");
        }
        ScopeExit close([] { throw std::logic_error("close failed"); });
        throw std::runtime_error("insert failed");
    };
    for (bool useFail : {false, true}) {
        try {
            body(useFail);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "insert failed");
        } catch (...) {
            ADD_FAILURE() << "the cleanup's failure replaced the first error";
        }
    }
}

TEST(ScopeExit, GuardInsideCatchHandlerSeesOnlyItsOwnScope) {
    // A guard made while another exception is being handled must still run
    // its "normal exit" path when its own scope ends normally.
    int undone = 0;
    try {
        throw std::runtime_error("outer");
    } catch (...) {
        ScopeFail undo([&] { ++undone; });
    }
    EXPECT_EQ(undone, 0);
}

} // namespace
