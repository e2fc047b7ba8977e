// The signals that ask the program to stop: handed to the main loop with
// their number, the process left running to end as its own exit does.
#include <signal.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "support/MainLoop.h"

using platformtest::FreshMainLoop;

namespace {

struct StopSignal {
    const char* name;
    int number;
};

void PrintTo(const StopSignal& s, std::ostream* os) {
    *os << s.name;
}

class StopSignals : public ::testing::TestWithParam<StopSignal> {
protected:
    void TearDown() override { platform::HandleStopSignals({}); }
};

} // namespace

// Each of them, left to its default, ends the process at once (SIGQUIT with
// a core dump): the test would not live to check anything.
TEST_P(StopSignals, ReachTheMainLoopWithTheirNumberInsteadOfEndingTheProcess) {
    auto& d = FreshMainLoop();
    std::vector<int> received;
    bool onMainThread = false;
    platform::HandleStopSignals([&](int signal) {
        received.push_back(signal);
        onMainThread = d.IsMainThread();
    });
    ASSERT_EQ(::raise(GetParam().number), 0);
    EXPECT_TRUE(d.RunUntil([&] { return !received.empty(); }, 5000));
    EXPECT_EQ(received, std::vector<int>{GetParam().number});
    EXPECT_TRUE(onMainThread);
    // A second one while the stop runs is handed over too, not fatal.
    ASSERT_EQ(::raise(GetParam().number), 0);
    EXPECT_TRUE(d.RunUntil([&] { return received.size() == 2; }, 5000));
}

INSTANTIATE_TEST_SUITE_P(Each, StopSignals,
                         ::testing::Values(StopSignal{"SIGTERM", SIGTERM}, StopSignal{"SIGINT", SIGINT},
                                           StopSignal{"SIGHUP", SIGHUP}, StopSignal{"SIGQUIT", SIGQUIT}),
                         [](const ::testing::TestParamInfo<StopSignal>& i) {
                             return std::string(i.param.name);
                         });
