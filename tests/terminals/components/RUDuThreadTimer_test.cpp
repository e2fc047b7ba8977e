// The thread timer: ticks on the main thread, one wait per change of
// Enabled, and a clean end while a tick is still on its way.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Dispatcher.h"
#include "support/TestSupport.h"
#include "terminals/components/RUDuThreadTimer.h"

namespace {

// How long a wait for a tick that must come may take before the test gives
// up: it only ends a hang, and a loaded machine may need seconds.
constexpr int kLimitMs = 30000;

bool Pump(const std::function<bool()>& done, int ms) {
    return platform::Dispatcher::Instance().RunUntil(done, ms);
}

using Clock = std::chrono::steady_clock;

TEST(ThreadTimer, TicksRunOnTheMainThreadUntilDisabled) {
    TRUDuThreadTimer t;
    int ticks = 0;
    bool offMain = false;
    t.OnTimer = [&](TRUDuThreadTimer* sender) {
        EXPECT_EQ(sender, &t);
        offMain |= !platform::Dispatcher::Instance().IsMainThread();
        if (++ticks == 3) sender->SetEnabled(false);
    };
    t.SetInterval(10);
    t.SetEnabled(true);
    ASSERT_TRUE(Pump([&] { return ticks == 3; }, kLimitMs));
    Pump([] { return false; }, 60);
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(offMain);
}

TEST(ThreadTimer, ReArmingRestartsTheWaitInsteadOfFiringEarly) {
    TRUDuThreadTimer t;
    Clock::time_point fired{};
    t.OnTimer = [&](TRUDuThreadTimer* s) {
        s->SetEnabled(false);
        fired = Clock::now();
    };
    // The first wait would end 700 ms after the re-arm, the new one 1000 ms
    // after it; the re-arm comes long before the first wait ends, even on
    // a loaded machine.
    t.SetInterval(1000);
    t.SetEnabled(true);
    Pump([] { return false; }, 300);
    const auto rearmed = Clock::now();
    t.SetEnabled(false);
    t.SetEnabled(true);
    ASSERT_TRUE(Pump([&] { return fired != Clock::time_point{}; }, kLimitMs));
    EXPECT_GE(fired - rearmed, std::chrono::milliseconds(900));
}

// Timers share one waiting thread: a short timer armed while that thread
// waits for a long one fires after its own interval, not the long one's,
// whether it is armed from the main thread or re-armed by its own tick.
TEST(ThreadTimer, AShortTimerArmedBehindALongWaitFiresOnTime) {
    TRUDuThreadTimer longo, curto;
    longo.OnTimer = [](TRUDuThreadTimer* s) { s->SetEnabled(false); };
    longo.SetInterval(5000);
    longo.SetEnabled(true);
    Pump([] { return false; }, 30);

    std::vector<Clock::time_point> fired;
    curto.OnTimer = [&](TRUDuThreadTimer* s) {
        fired.push_back(Clock::now());
        if (fired.size() == 3) s->SetEnabled(false);
    };
    curto.SetInterval(20);
    const auto armed = Clock::now();
    curto.SetEnabled(true);
    ASSERT_TRUE(Pump([&] { return fired.size() == 3; }, kLimitMs));
    // Behind the long wait the third tick would come after 5 s; three
    // 20 ms ticks take far less, with room for a loaded machine.
    EXPECT_LT(fired.back() - armed, std::chrono::milliseconds(3000));
    EXPECT_TRUE(longo.Enabled());
}

TEST(ThreadTimer, IntervalZeroDisables) {
    TRUDuThreadTimer t;
    t.SetEnabled(true);
    t.SetInterval(0);
    EXPECT_FALSE(t.Enabled());
}

// The main thread is busy when the tick comes due, then destroys the timer:
// the destruction must not wait for the main thread, and the stale tick
// must not run.
TEST(ThreadTimer, DestroyedWhileATickWaitsForTheMainThread) {
    bool ran = false;
    auto t = std::make_unique<TRUDuThreadTimer>();
    t->OnTimer = [&](TRUDuThreadTimer*) { ran = true; };
    // The timer's thread wakes the loop when it hands its tick over.
    std::atomic<bool> queued{false};
    platform::Dispatcher::Instance().SetWakeHandler([&] {
        if (!platform::Dispatcher::Instance().IsMainThread()) queued = true;
    });
    t->SetInterval(5);
    t->SetEnabled(true);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return queued.load(); })); // not pumping
    platform::Dispatcher::Instance().SetWakeHandler(nullptr);
    const auto start = Clock::now();
    t.reset();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
    Pump([] { return false; }, 30);
    EXPECT_FALSE(ran);
}

// The main thread is busy when the tick comes due; meanwhile the timer is
// switched off and on again for a new wait (a reply came, the next command
// went out). The old tick must not end the new wait.
TEST(ThreadTimer, ATickQueuedBeforeASwitchOffAndOnDoesNotEndTheNewWait) {
    auto& d = platform::Dispatcher::Instance();
    d.ProcessMessages();
    TRUDuThreadTimer t;
    Clock::time_point fired{};
    t.OnTimer = [&](TRUDuThreadTimer* s) {
        s->SetEnabled(false);
        fired = Clock::now();
    };
    std::atomic<bool> queued{false};
    d.SetWakeHandler([&] {
        if (!d.IsMainThread()) queued = true;
    });
    t.SetInterval(5);
    t.SetEnabled(true);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return queued.load(); })); // not pumping
    d.SetWakeHandler(nullptr);
    t.SetEnabled(false);
    t.SetInterval(600);
    const auto rearmed = Clock::now();
    t.SetEnabled(true);
    ASSERT_TRUE(Pump([&] { return fired != Clock::time_point{}; }, kLimitMs));
    EXPECT_GE(fired - rearmed, std::chrono::milliseconds(500));
}

} // namespace

// A timer of a sequence queues its ticks as that sequence's calls: brief
// ticks go ahead of ordinary work queued before them.
TEST(ThreadTimer, BriefTicksOfASequenceGoAheadOfOrdinaryWork) {
    auto& d = platform::Dispatcher::Instance();
    d.ProcessMessages();
    std::vector<std::string> order;
    TRUDuThreadTimer t;
    t.OnTimer = [&](TRUDuThreadTimer* sender) {
        order.push_back("tick");
        sender->SetEnabled(false);
    };
    t.SetSequence(std::make_shared<platform::CallSequence>(), true);
    d.Queue([&] { order.push_back("queued first"); });
    std::atomic<bool> handedOver{false};
    d.SetWakeHandler([&] {
        if (!d.IsMainThread()) handedOver = true;
    });
    t.SetInterval(1);
    t.SetEnabled(true);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return handedOver.load(); }));
    d.SetWakeHandler(nullptr);
    d.ProcessMessages();
    EXPECT_EQ(order, (std::vector<std::string>{"tick", "queued first"}));
}
