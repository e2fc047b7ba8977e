// The thread timer: ticks on the main thread, one wait per change of
// Enabled, and a clean end while a tick is still on its way.
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "components/RUDuThreadTimer.h"
#include "platform/Dispatcher.h"

namespace {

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
    ASSERT_TRUE(Pump([&] { return ticks == 3; }, 2000));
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
    t.SetInterval(300);
    t.SetEnabled(true);
    Pump([] { return false; }, 150);
    const auto rearmed = Clock::now();
    t.SetEnabled(false);
    t.SetEnabled(true);
    ASSERT_TRUE(Pump([&] { return fired != Clock::time_point{}; }, 2000));
    EXPECT_GE(fired - rearmed, std::chrono::milliseconds(250));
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
    ASSERT_TRUE(Pump([&] { return fired.size() == 3; }, 2000));
    EXPECT_LT(fired.back() - armed, std::chrono::milliseconds(1000));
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
    t->SetInterval(5);
    t->SetEnabled(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // not pumping
    const auto start = Clock::now();
    t.reset();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
    Pump([] { return false; }, 30);
    EXPECT_FALSE(ran);
}

} // namespace
