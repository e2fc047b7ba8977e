// Threads, events, locks and the wrap-safe tick.
#include "platform/Dispatcher.h"
#include "platform/Threads.h"
#include "support/MainLoop.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

using platform::Dispatcher;
using platformtest::FreshMainLoop;

namespace {

// Runs a given callable as the thread body and hands it the thread itself, so that a test's lambda
// can ask Terminated, set the return value or marshal a call. The using line below makes
// Synchronize public for those lambdas.
class FnThread : public TThread {
public:
    explicit FnThread(std::function<void(FnThread&)> fn) : FFn(std::move(fn)) {}
    // Stops and joins here rather than in the base: FFn is destroyed as soon as this body ends,
    // and Execute may still be running it. It also covers a test that leaves early through a
    // failed ASSERT. Locals a lambda captures must be declared before the thread, so that they
    // outlive this join.
    ~FnThread() override {
        Terminate();
        WaitFor();
    }
    using TThread::Synchronize;

protected:
    void Execute() override { FFn(*this); }

private:
    std::function<void(FnThread&)> FFn;
};

} // namespace

TEST(Tick, DiffAllowsOneWrapAround) {
    struct Case {
        // The difference is taken modulo 2^32: from 4294967290 it is 6 ticks to the wrap and 5
        // more after it, which makes 11. The last case is the largest distance that 32 bits can
        // tell.
        std::uint32_t older, newer, diff;
    } cases[] = {{4294967290u, 5u, 11u}, {100u, 100u, 0u}, {5u, 105u, 100u}, {0u, 4294967295u, 4294967295u}};
    for (const auto& c : cases)
        EXPECT_EQ(c.diff, platform::TickDiff(c.older, c.newer)) << c.older << " -> " << c.newer;
}

TEST(Tick, IsMonotonicAndSleepWaits) {
    auto a = platform::TickCount64();
    platform::Sleep(30);
    auto b = platform::TickCount64();
    // One tick of slack, because both readings are whole ticks and a sleep of 30 may show as 29.
    EXPECT_GE(b - a, 29u);
}

TEST(Event, ManualResetReleasesEveryWaiterAndStaysSet) {
    // The first argument chooses manual reset, the second whether the event starts set.
    TEvent ev(true, false);
    EXPECT_EQ(wrTimeout, ev.WaitFor(10));
    std::atomic<int> released{0};
    std::thread a([&] {
        if (ev.WaitFor(5000) == wrSignaled) ++released;
    });
    std::thread b([&] {
        if (ev.WaitFor(5000) == wrSignaled) ++released;
    });
    // Gives both threads time to block first. The result does not hang on it: a thread that comes
    // late still finds the event set.
    platform::Sleep(20);
    ev.SetEvent();
    a.join();
    b.join();
    EXPECT_EQ(2, released.load());
    EXPECT_EQ(wrSignaled, ev.WaitFor(0));
    ev.ResetEvent();
    EXPECT_EQ(wrTimeout, ev.WaitFor(0));
}

TEST(Event, AutoResetReleasesOneWaiterAndClears) {
    TEvent ev(false, true);
    // This wait uses up the initial set, so the next one, with no time to wait, must fail.
    EXPECT_EQ(wrSignaled, ev.WaitFor(0));
    EXPECT_EQ(wrTimeout, ev.WaitFor(0));
    ev.SetEvent();
    std::atomic<int> released{0};
    std::thread a([&] {
        // The thread that loses has to time out before its join can return. Which one wins is
        // open, only the count of one is fixed.
        if (ev.WaitFor(200) == wrSignaled) ++released;
    });
    std::thread b([&] {
        if (ev.WaitFor(200) == wrSignaled) ++released;
    });
    a.join();
    b.join();
    EXPECT_EQ(1, released.load());
}

TEST(Event, WaitForTimesOutAfterAboutTheTime) {
    TSimpleEvent ev;
    auto start = platform::TickCount64();
    EXPECT_EQ(wrTimeout, ev.WaitFor(50));
    auto took = platform::TickCount64() - start;
    // The lower bound forgives a wait that ends a little early, the upper one leaves room for a
    // loaded machine.
    EXPECT_GE(took, 45u);
    EXPECT_LT(took, 1000u);
}

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
    TCriticalSection cs;
    cs.Enter();
    EXPECT_TRUE(cs.TryEnter()); // the owner may enter again
    bool other = true;
    // The try must come from another thread, as the owner's would succeed. The flag starts true,
    // so a false shows that the try really ran and failed.
    std::thread t([&] { other = cs.TryEnter(); });
    t.join();
    EXPECT_FALSE(other);
    // One Leave for Enter and one for TryEnter: after the first the section is still owned.
    cs.Leave();
    cs.Leave();
    std::thread t2([&] {
        other = cs.TryEnter();
        if (other) cs.Leave();
    });
    t2.join();
    EXPECT_TRUE(other);
}

TEST(Thread, RunsExecuteOnItsOwnThreadAndReportsReturnValue) {
    Dispatcher::Instance().BindToCurrentThread();
    std::uint64_t seen = 0;
    FnThread t([&](FnThread& self) {
        seen = platform::CurrentThreadID();
        self.SetReturnValue(42);
    });
    t.Start();
    EXPECT_EQ(42, t.WaitFor());
    EXPECT_TRUE(t.Finished());
    // Read only after WaitFor has returned, so the worker's plain write to it is already complete.
    EXPECT_NE(platform::CurrentThreadID(), seen);
    EXPECT_EQ(seen, t.ThreadID());
}

TEST(Thread, TerminateIsSeenByExecuteLoop) {
    // Declared before the thread, whose destructor joins, so the event outlives the loop that sets
    // it.
    TEvent looping(true, false);
    FnThread t([&](FnThread& self) {
        while (!self.Terminated()) {
            looping.SetEvent();
            platform::Sleep(1);
        }
    });
    t.Start();
    // Terminate only once the loop runs: a loaded machine may start the
    // thread later than any fixed delay.
    ASSERT_EQ(looping.WaitFor(5000), wrSignaled);
    t.Terminate();
    EXPECT_TRUE(t.WaitFor(5000));
}

TEST(Thread, ExceptionInExecuteIsKeptNotFatal) {
    FnThread t([](FnThread&) { throw std::runtime_error("boom"); });
    t.Start();
    t.WaitFor();
    // An ASSERT, because rethrowing a null exception pointer is undefined.
    ASSERT_TRUE(t.FatalException());
    EXPECT_THROW(std::rethrow_exception(t.FatalException()), std::runtime_error);
}

// The main thread waits for a worker that marshals to the main thread:
// WaitFor must run the worker's call instead of deadlocking.
TEST(Thread, WaitForOnMainThreadLetsTheWorkerSynchronize) {
    auto& d = FreshMainLoop();
    bool ran = false;
    // The flag takes the answer of IsMainThread, so a true proves both that the call ran and that
    // it ran on the main thread.
    FnThread t([&](FnThread& self) { self.Synchronize([&] { ran = d.IsMainThread(); }); });
    t.Start();
    t.WaitFor();
    EXPECT_TRUE(ran);
}

TEST(Thread, OnTerminateRunsOnMainAndFreeOnTerminateDeletesTheObject) {
    auto& d = FreshMainLoop();
    // Static because a local struct cannot use the automatic variables of the function around it.
    // It is therefore reset below for a repeated run in the same process.
    static std::atomic<int> destroyed{0};
    struct SelfFreeing : TThread {
        ~SelfFreeing() override { ++destroyed; }
        void Execute() override {}
    };
    destroyed = 0;
    bool onMain = false;
    auto owned = std::make_unique<SelfFreeing>();
    owned->OnTerminate = [&](TThread*) { onMain = d.IsMainThread(); };
    // Ownership goes to the thread, which deletes itself: from here on the test may look only at
    // the counter, not at the object.
    TThread::StartFreeOnTerminate(std::move(owned));
    // The loop has to be run while waiting, since OnTerminate is delivered on this thread.
    EXPECT_TRUE(d.RunUntil([&] { return destroyed.load() == 1; }, 5000));
    EXPECT_TRUE(onMain);
}

TEST(ThreadList, AddIgnoresDuplicatesAndLockGuardsTheItems) {
    TThreadList<int*> list;
    int a = 0, b = 0;
    list.Add(&a);
    list.Add(&b);
    list.Add(&a);
    EXPECT_EQ(2u, list.Count());
    auto& items = list.LockList();
    // A second thread blocks until the list is unlocked: while it is
    // locked, the removal has not happened, however long it is given.
    std::atomic<bool> removing{false}, removed{false};
    std::thread t([&] {
        removing = true;
        list.Remove(&a);
        removed = true;
    });
    // Makes sure the worker has reached its Remove before the pause below, otherwise an unchanged
    // list could just mean a late start.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return removing.load(); }));
    platform::Sleep(60);
    EXPECT_FALSE(removed);
    EXPECT_EQ(2u, items.size());
    // Has to come before the join: the worker cannot end while the list is locked.
    list.UnlockList();
    t.join();
    EXPECT_TRUE(removed);
    EXPECT_EQ(1u, list.Count());
}
