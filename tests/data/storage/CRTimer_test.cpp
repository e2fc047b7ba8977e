// The main-thread timer and the coordinator loader.
#include "data/storage/CRTimer.h"

#include <gtest/gtest.h>

#include "platform/Dispatcher.h"

namespace {
// The dispatcher is one shared instance, so a timer left running by one test would show up in the
// NextTimerDueMs of the next. Each test therefore leaves its timers stopped or freed.
platform::Dispatcher& Loop() {
    auto& loop = platform::Dispatcher::Instance();
    loop.BindToCurrentThread();
    return loop;
}
} // namespace

TEST(TCRTimer, StartsOnlyWithAnEventAnIntervalAndEnabled) {
    auto& loop = Loop();
    TCRTimer timer(nullptr);
    timer.SetInterval(5);
    EXPECT_EQ(loop.NextTimerDueMs(), -1); // no event: no loop timer
    int ticks = 0;
    timer.SetOnTimer([&](TObject* sender) {
        EXPECT_EQ(sender, &timer);
        ++ticks;
    });
    // The 30000 ms is a ceiling for slow machines. Two ticks at 5 ms need about 10 ms, and the
    // predicate ends the run as soon as they have come.
    EXPECT_TRUE(loop.RunUntil([&] { return ticks >= 2; }, 30000));
    timer.SetInterval(0);
    EXPECT_EQ(loop.NextTimerDueMs(), -1);
    const int stopped = ticks;
    // The predicate is never true, so the loop runs for the full 30 ms, six times the old
    // interval. A timer that was still alive would have raised ticks.
    loop.RunUntil([] { return false; }, 30);
    EXPECT_EQ(ticks, stopped);
    timer.SetInterval(5);
    // Setting the interval is enough to restart, because the event and the enabled state outlast
    // an interval of 0.
    EXPECT_TRUE(loop.RunUntil([&] { return ticks > stopped; }, 30000));
    timer.SetEnabled(false);
    EXPECT_EQ(loop.NextTimerDueMs(), -1);
}

TEST(TCRTimer, FailingEventIsReportedAndTheTimerKeepsTicking) {
    auto& loop = Loop();
    std::vector<std::string> reported;
    TCRTimer::SetExceptionHandler([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const Exception& ex) {
            reported.push_back(ex.Message());
        }
    });
    int ticks = 0;
    {
        TCRTimer timer(nullptr);
        timer.SetInterval(2);
        timer.SetOnTimer([&](TObject*) {
            ++ticks;
            throw Exception("tick failed");
        });
        EXPECT_TRUE(loop.RunUntil([&] { return ticks >= 3; }, 30000));
    }
    // The handler belongs to the class and captures the local vector by reference, so it must be
    // taken off before the vector goes out of scope.
    TCRTimer::SetExceptionHandler(nullptr);
    EXPECT_GE(reported.size(), 3u);
    EXPECT_EQ(reported.front(), "tick failed");
    // Freeing the timer stopped it.
    EXPECT_EQ(loop.NextTimerDueMs(), -1);
}

TEST(TCRTimer, TwoTimersTickIndependently) {
    auto& loop = Loop();
    TComponent owner(nullptr);
    auto* a = new TCRTimer(&owner); // owned by owner
    auto* b = new TCRTimer(&owner);
    int ta = 0, tb = 0;
    a->SetInterval(3);
    b->SetInterval(4);
    a->SetOnTimer([&](TObject*) { ++ta; });
    b->SetOnTimer([&](TObject*) { ++tb; });
    EXPECT_TRUE(loop.RunUntil([&] { return ta >= 2 && tb >= 2; }, 30000));
    a->SetEnabled(false);
    const int before = ta;
    // The result is not checked. The run just gives a disabled timer time to tick by mistake while
    // the other one goes on.
    loop.RunUntil([&] { return tb >= 5; }, 2000);
    EXPECT_EQ(ta, before);
}

TEST(MSDTC, NotAvailableOnThisPlatform) {
    void* manager = nullptr;
    try {
        DtcGetTransactionManagerEx(nullptr, nullptr, IID_ITransactionDispenser, 0, nullptr, &manager);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Function is not linked");
    }
    try {
        InitMSDTC();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(),
                  "Can not find xolehlp.dll: distributed transactions are not available on this platform");
    }
    // This must also work after a failed InitMSDTC, since an exception here would fail the test.
    FreeMSDTC();
}
