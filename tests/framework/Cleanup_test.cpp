// Cleanup steps: the first failure of a sequence wins and every step runs;
// an undo step's failure does not stop the next one; a destructor's cleanup
// reports its failure instead of dropping it.
#include "framework/Cleanup.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Exception.h"

namespace {

TEST(Cleanup, FirstErrorRunsEveryStepAndRethrowsOnlyTheFirstFailure) {
    struct Case {
        const char* name;
        std::vector<const char*> failures; // per step: null runs cleanly
        const char* thrown;                // null: nothing thrown
    } cases[] = {
        {"no step fails", {nullptr, nullptr, nullptr}, nullptr},
        {"only the middle step fails", {nullptr, "unprepare failed", nullptr}, "unprepare failed"},
        {"the later failures are dropped",
         {"close failed", "unprepare failed", "release failed"},
         "close failed"},
    };
    for (const auto& c : cases) {
        // Each case gets its own collector, so a failure kept in one row cannot leak into the
        // next.
        TFirstError first;
        int ran = 0;
        for (const char* failure : c.failures)
            first.Run([&] {
                ++ran;
                if (failure) throw Exception(failure);
            });
        EXPECT_EQ(ran, static_cast<int>(c.failures.size())) << c.name;
        EXPECT_EQ(first.Failed(), c.thrown != nullptr) << c.name;
        // With nothing kept, Rethrow must simply return, so it can be called after the last step
        // without a check.
        if (!c.thrown) {
            EXPECT_NO_THROW(first.Rethrow()) << c.name;
            continue;
        }
        try {
            first.Rethrow();
            ADD_FAILURE() << c.name << ": nothing thrown";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.thrown) << c.name;
        }
        // Rethrown once: the collector is empty again.
        EXPECT_FALSE(first.Failed()) << c.name;
        EXPECT_NO_THROW(first.Rethrow()) << c.name;
    }
}

// Keep takes no argument and picks up the exception being handled, so it has to be called inside
// the catch block. The later failure in Run is then dropped. The type check has force because a
// plain logic_error would not match out_of_range, which derives from it.
TEST(Cleanup, FirstErrorKeepsTheFailureOfItsOwnCatchBlockAndKeepsItsType) {
    TFirstError first;
    try {
        throw std::out_of_range("fetch failed");
    } catch (...) {
        first.Keep();
    }
    first.Run([] { throw std::logic_error("close failed"); });
    EXPECT_THROW(first.Rethrow(), std::out_of_range);
}

TEST(Cleanup, AnUndoStepThatFailsLetsTheNextStepRunAndTheUnwindingErrorWin) {
    std::string steps;
    try {
        // The guard runs its function while the exception leaves the block. A second exception
        // escaping at that point would end the program, so RunAfterFirstError holds back the
        // rollback failure and lets the release step follow.
        platform::ScopeFail undo([&] {
            RunAfterFirstError([&] {
                steps += "rollback;";
                throw std::logic_error("rollback failed");
            });
            steps += "release;";
        });
        throw std::runtime_error("insert failed");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "insert failed");
    }
    EXPECT_EQ(steps, "rollback;release;");
}

class DroppedFailures : public ::testing::Test {
protected:
    void SetUp() override {
        // Setting a handler returns the previous one. TearDown must put that back, since this one
        // captures the fixture and would outlive it.
        FSaved = SetDroppedFailureHandler([this](std::exception_ptr e) {
            try {
                // An exception_ptr cannot be read directly, so it is thrown again to get at its
                // text.
                std::rethrow_exception(e);
            } catch (const std::exception& x) {
                FReported.push_back(x.what());
            }
        });
    }
    void TearDown() override { SetDroppedFailureHandler(FSaved); }

    std::vector<std::string> FReported;
    std::function<void(std::exception_ptr)> FSaved;
};

TEST_F(DroppedFailures, ADestructorsCleanupReportsItsFailureAndGoesOn) {
    struct Holder {
        std::string& Steps;
        // A destructor is noexcept by default, so a failure leaving it would end the program. Each
        // step has its own RunInDestructor, which is why the free step still runs. Steps is a
        // reference so that the text can be read once the holder is gone.
        ~Holder() {
            RunInDestructor([&] {
                Steps += "close;";
                throw Exception("socket already closed");
            });
            RunInDestructor([&] { Steps += "free;"; });
        }
    };
    std::string steps;
    { Holder h{steps}; }
    EXPECT_EQ(steps, "close;free;");
    EXPECT_EQ(FReported, std::vector<std::string>{"socket already closed"});
}

TEST_F(DroppedFailures, AFailingHandlerDoesNotEscapeTheDestructor) {
    // Both the handler's failure and the one it was given reach standard error.
    SetDroppedFailureHandler([](std::exception_ptr) { throw std::runtime_error("log is full"); });
    // Capturing has to begin before the call that writes, and reading the captured text ends it,
    // so the second half starts a new capture.
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(RunInDestructor([] { throw Exception("close failed"); }));
    // The handler's own failure is printed first, as bare text. The failure it was given follows
    // with its class name in front.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "log is full\nException: close failed\n");
    // Without a handler the report goes to standard error.
    SetDroppedFailureHandler(nullptr);
    testing::internal::CaptureStderr();
    RunInDestructor([] { throw EConvertError("bad value"); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "EConvertError: bad value\n");
}

} // namespace
