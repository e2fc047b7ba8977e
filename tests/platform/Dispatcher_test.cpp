// The main-thread loop: marshalled calls, their order, exceptions, timers.
#include "platform/Dispatcher.h"
#include "platform/Exception.h"
#include "platform/Threads.h"
#include "support/MainLoop.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using platformtest::FreshMainLoop;

TEST(Dispatcher, WorkerCallRunsOnMainThreadAndWorkerWaitsForIt) {
    auto& d = FreshMainLoop();
    std::atomic<bool> ranOnMain{false}, returned{false};
    std::thread worker([&] {
        EXPECT_FALSE(d.IsMainThread());
        d.Synchronize([&] { ranOnMain = d.IsMainThread(); });
        // Reached only after Synchronize has returned, so the flag also shows that the worker was
        // held until its call had run.
        returned = true;
    });
    // The loop has to run before the join: the worker is blocked until this thread executes its
    // call, and joining first would deadlock.
    EXPECT_TRUE(d.RunUntil([&] { return returned.load(); }, 5000));
    worker.join();
    EXPECT_TRUE(ranOnMain);
}

TEST(Dispatcher, ExceptionOfMarshalledCallReachesTheWorkerWithItsType) {
    auto& d = FreshMainLoop();
    std::string caught;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        try {
            d.Synchronize([] { throw EConvertError("bad value"); });
        } catch (const EConvertError& e) {
            // A plain string is enough, because the main thread reads it only after the join.
            caught = std::string(e.ClassName()) + ":" + e.Message();
        }
        done = true;
    });
    d.RunUntil([&] { return done.load(); }, 5000);
    worker.join();
    EXPECT_EQ("EConvertError:bad value", caught);
}

TEST(Dispatcher, SynchronizeOnMainThreadRunsAtOnce) {
    auto& d = FreshMainLoop();
    int n = 0;
    // No loop runs in this test, so a call that was queued and waited for would never return.
    d.Synchronize([&] { ++n; });
    EXPECT_EQ(1, n);
}

TEST(Dispatcher, QueuedCallsRunLaterInTheirOrder) {
    auto& d = FreshMainLoop();
    std::vector<int> order;
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            d.Queue([&order, i] { order.push_back(i); });
    });
    worker.join();
    // The worker has finished, yet nothing has run: Queue only stores the call until the main
    // thread processes messages.
    EXPECT_TRUE(order.empty());
    d.ProcessMessages();
    ASSERT_EQ(100u, order.size());
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(i, order[i]);
}

TEST(Dispatcher, FailingQueuedCallDoesNotStopTheOthers) {
    auto& d = FreshMainLoop();
    int ran = 0;
    d.Queue([] { throw std::runtime_error("x"); });
    d.Queue([&] { ++ran; });
    // The exception neither escapes from here nor drops the calls behind the failing one.
    d.ProcessMessages();
    EXPECT_EQ(1, ran);
}

TEST(Dispatcher, ManyWorkersSynchronizingAtOnceAllComplete) {
    auto& d = FreshMainLoop();
    constexpr int kWorkers = 16, kCalls = 50;
    int counter = 0; // only touched on the main thread: no lock needed
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&] {
            // Each worker waits for one call before making the next, so at most 16 are pending at
            // a time and 16 * 50 = 800 run in total.
            for (int i = 0; i < kCalls; ++i)
                d.Synchronize([&] { ++counter; });
            ++finished;
        });
    EXPECT_TRUE(d.RunUntil([&] { return finished.load() == kWorkers; }, 10000));
    for (auto& t : workers)
        t.join();
    EXPECT_EQ(kWorkers * kCalls, counter);
}

TEST(Dispatcher, TimersFireOnTheLoopUntilKilled) {
    auto& d = FreshMainLoop();
    int ticks = 0;
    bool onMain = true;
    int id = d.SetTimer(10, [&] {
        ++ticks;
        onMain = onMain && d.IsMainThread();
    });
    EXPECT_GT(id, 0);
    EXPECT_EQ(0, ticks); // nothing fires before the loop runs
    EXPECT_TRUE(d.RunUntil([&] { return ticks >= 3; }, 5000));
    EXPECT_TRUE(onMain);
    d.KillTimer(id);
    int seen = ticks;
    // The condition never holds, so the loop runs for the full 50 ms, time enough for a living 10
    // ms timer to tick again.
    d.RunUntil([] { return false; }, 50);
    EXPECT_EQ(seen, ticks);
}

TEST(Dispatcher, TimerMayKillItselfInItsTick) {
    auto& d = FreshMainLoop();
    int ticks = 0;
    // Declared ahead of the timer because the tick reads it by reference; it is set by then, since
    // ticks come only from the loop.
    int id = 0;
    id = d.SetTimer(1, [&] {
        ++ticks;
        d.KillTimer(id);
    });
    d.RunUntil([] { return false; }, 50);
    EXPECT_EQ(1, ticks);
}

TEST(Dispatcher, WaitAndProcessWakesWhenWorkArrives) {
    auto& d = FreshMainLoop();
    bool ran = false;
    std::thread worker([&] {
        platform::Sleep(20);
        d.Queue([&] { ran = true; });
    });
    auto start = platform::TickCount64();
    EXPECT_TRUE(d.WaitAndProcess(5000));
    // Well under the 5000 ms limit, so the wait ended because of the queued call and not by timing
    // out.
    EXPECT_LT(platform::TickCount64() - start, 2000u);
    worker.join();
    EXPECT_TRUE(ran);
}

TEST(Dispatcher, RunReturnsAfterQuitAndWakeHandlerSeesWork) {
    auto& d = FreshMainLoop();
    std::atomic<int> wakes{0};
    d.SetWakeHandler([&] { ++wakes; });
    // Queued before Run starts, so Run must pick up work that is already waiting, or it would
    // never return.
    d.Queue([&] { d.Quit(); });
    d.Run();
    d.SetWakeHandler(nullptr);
    EXPECT_GE(wakes.load(), 1);
}

TEST(Dispatcher, ShutdownReleasesWaitingAndLaterWorkersWithEAbort) {
    auto& d = FreshMainLoop();
    std::atomic<int> aborted{0};
    std::atomic<bool> ran{false}, queued{false};
    d.SetWakeHandler([&] { queued = true; });
    std::thread waiting([&] {
        try {
            d.Synchronize([&] { ran = true; });
        } catch (const EAbort&) {
            ++aborted;
        }
    });
    // Once the worker's call is queued (it wakes the loop), shut down
    // without running it.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return queued.load(); }));
    d.SetWakeHandler(nullptr);
    d.Shutdown();
    waiting.join();
    // This call arrives after the shutdown and must be refused rather than left waiting for a loop
    // that no longer serves it.
    std::thread late([&] {
        try {
            d.Synchronize([&] { ran = true; });
        } catch (const EAbort&) {
            ++aborted;
        }
    });
    late.join();
    // Only after both joins: restarted earlier, the dispatcher could accept the late call with
    // nobody running the loop.
    d.Restart();
    EXPECT_EQ(2, aborted.load());
    EXPECT_FALSE(ran);
}

// Calls of a sequence marked brief run ahead of ordinary work (also work
// queued while an ordinary call runs), but a sequence's calls never change
// places: one queued behind an ordinary call of its own sequence waits.
TEST(Dispatcher, BriefCallsGoAheadOfOtherWorkButNotOfTheirOwnSequence) {
    auto& d = FreshMainLoop();
    auto b = std::make_shared<platform::CallSequence>();
    auto c = std::make_shared<platform::CallSequence>();
    std::vector<std::string> order;
    auto note = [&](const char* name) { return [&order, name] { order.push_back(name); }; };
    d.Queue([&] {
        order.push_back("A1");
        d.Queue(note("C3"), c, true);
    });
    d.Queue(note("B1"), b, false);
    d.Queue(note("C1"), c, true);
    d.Queue(note("B2"), b, true); // behind B1
    d.Queue(note("A2"));
    d.Queue(note("C2"), c, true);
    d.ProcessMessages();
    // C1 and C2 overtake everything. A1 then queues C3, which passes B1 and A2. B2 is brief too,
    // but has to wait until B1 of its own sequence has run.
    EXPECT_EQ(order, (std::vector<std::string>{"C1", "C2", "A1", "C3", "B1", "B2", "A2"}));

    // Once its ordinary calls have left the queue, the sequence's brief
    // calls go ahead again; so they do from a worker waiting for its call.
    order.clear();
    d.Queue(note("A3"));
    std::atomic<bool> queued{false};
    d.SetWakeHandler([&] {
        // Wakes from the main thread are ignored, so the flag means that the worker's B3 is in the
        // queue behind A3.
        if (!d.IsMainThread()) queued = true;
    });
    std::thread worker([&] { d.Synchronize(note("B3"), b, true); });
    EXPECT_TRUE(testsupport::WaitUntil([&] { return queued.load(); }));
    d.SetWakeHandler(nullptr);
    d.ProcessMessages();
    worker.join();
    EXPECT_EQ(order, (std::vector<std::string>{"B3", "A3"}));
}

// Dropped calls leave their sequence as they would by running: after a
// shutdown the sequence's brief calls are not held behind calls gone.
TEST(Dispatcher, ShutdownForgetsTheDroppedCallsOfASequence) {
    auto& d = FreshMainLoop();
    auto s = std::make_shared<platform::CallSequence>();
    std::vector<std::string> order;
    d.Queue([&] { order.push_back("dropped"); }, s, false);
    d.Shutdown();
    d.Restart();
    d.Queue([&] { order.push_back("other"); });
    d.Queue([&] { order.push_back("brief"); }, s, true);
    d.ProcessMessages();
    // If the dropped call still counted as pending in its sequence, the brief one would lose its
    // precedence and run after the other.
    EXPECT_EQ(order, (std::vector<std::string>{"brief", "other"}));
}
