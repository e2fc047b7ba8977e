// Ends the test program when the test it guards has not finished in time:
// for tests whose fault is a hang (a script that never stops), so that the
// hang shows as a failure with the test's name rather than a stuck run.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace reporttest {

class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds Limit) : FThread([this, Limit] { Watch(Limit); }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> g(FLock);
            FDone = true;
        }
        FWake.notify_one();
        FThread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    void Watch(std::chrono::seconds Limit) {
        std::unique_lock<std::mutex> g(FLock);
        if (FWake.wait_for(g, Limit, [this] { return FDone; })) return;
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::fprintf(stderr, "%s.%s hung: still running after %lld s\n", test ? test->test_suite_name() : "?",
                     test ? test->name() : "?", static_cast<long long>(Limit.count()));
        std::_Exit(3);
    }
    std::mutex FLock;
    std::condition_variable FWake;
    bool FDone = false;
    std::thread FThread;
};

} // namespace reporttest
