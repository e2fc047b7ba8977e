// Calls bound to a main-thread object's lifetime: they run while it lives,
// never once it is gone, whichever thread queued them.
#include "platform/Dispatcher.h"
#include "platform/Lifetime.h"
#include "support/MainLoop.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using platform::Dispatcher;
using platform::Lifetime;
using platform::LiveRef;
using platformtest::FreshMainLoop;

namespace {

// An object of the main thread. The calls below write into a log of the
// test's own, never into the object: a call that wrongly ran after the
// object's death shows in the log instead of touching freed memory.
struct Owner {
    Lifetime<Owner> lifetime{*this};
};

struct Log {
    std::vector<std::string> calls;
    bool onMainThread = true;
};

// Worker threads each queue one call for the owner; all of them are queued
// when this returns.
void QueueFromWorkers(const LiveRef<Owner>& ref, Log& log, int workers) {
    std::vector<std::thread> threads;
    for (int i = 0; i < workers; ++i)
        threads.emplace_back([ref, &log, i] {
            ref.Queue([&log, i](Owner&) {
                log.onMainThread = log.onMainThread && Dispatcher::Instance().IsMainThread();
                log.calls.push_back("worker " + std::to_string(i));
            });
        });
    for (std::thread& t : threads)
        t.join();
}

} // namespace

TEST(Lifetime, CallsQueuedFromWorkersRunOnTheMainThreadWhileTheOwnerLives) {
    auto& d = FreshMainLoop();
    Owner owner;
    Log log;
    QueueFromWorkers(owner.lifetime.Ref(), log, 8);
    EXPECT_TRUE(log.calls.empty()); // not before the loop runs them
    d.ProcessMessages();
    EXPECT_EQ(log.calls.size(), 8u);
    EXPECT_TRUE(log.onMainThread);
}

TEST(Lifetime, CallsQueuedForAnOwnerThatDiedBeforeTheyRunAreDropped) {
    auto& d = FreshMainLoop();
    auto owner = std::make_unique<Owner>();
    const LiveRef<Owner> ref = owner->lifetime.Ref();
    Log log;
    QueueFromWorkers(ref, log, 8);
    owner.reset();
    // A worker that still holds the reference queues after the death too.
    std::thread late([ref, &log] { ref.Queue([&log](Owner&) { log.calls.push_back("late"); }); });
    late.join();
    d.ProcessMessages();
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(ref.Get(), nullptr);
}

TEST(Lifetime, EndingInTheDestructorKeepsCallsRunMeanwhileAwayFromTheObject) {
    auto& d = FreshMainLoop();
    // A destructor that waits for its threads runs the queued calls while
    // it waits: those calls must not reach the half-destroyed object.
    struct Waiting {
        Lifetime<Waiting> lifetime{*this};
        std::optional<std::string> member = std::string("alive");
        ~Waiting() {
            lifetime.End();
            member.reset(); // torn down first
            Dispatcher::Instance().ProcessMessages();
        }
    };
    std::vector<std::string> seenByCalls;
    {
        Waiting w;
        std::thread t([ref = w.lifetime.Ref(), &seenByCalls] {
            ref.Queue([&seenByCalls](Waiting& o) { seenByCalls.push_back(*o.member); });
        });
        t.join();
    }
    d.ProcessMessages();
    EXPECT_TRUE(seenByCalls.empty());
}

TEST(Lifetime, GetSeesTheOwnerUntilItEnds) {
    FreshMainLoop();
    LiveRef<Owner> none;
    EXPECT_EQ(none.Get(), nullptr);
    bool ran = false;
    none.Queue([&ran](Owner&) { ran = true; }); // refers to nothing: dropped
    Dispatcher::Instance().ProcessMessages();
    EXPECT_FALSE(ran);

    LiveRef<Owner> ref;
    {
        Owner owner;
        ref = owner.lifetime.Ref();
        EXPECT_EQ(ref.Get(), &owner);
        owner.lifetime.End();
        EXPECT_EQ(ref.Get(), nullptr);
    }
    EXPECT_EQ(ref.Get(), nullptr);
}

TEST(Lifetime, CallsOfASequenceKeepTheirOrderAndStopAtTheOwnersDeath) {
    auto& d = FreshMainLoop();
    auto sequence = std::make_shared<platform::CallSequence>();
    auto owner = std::make_unique<Owner>();
    const LiveRef<Owner> ref = owner->lifetime.Ref();
    std::vector<std::string> order;
    std::thread worker([&] {
        ref.Queue([&order](Owner&) { order.push_back("first"); }, sequence, false);
        ref.Queue([&order](Owner&) { order.push_back("second"); }, sequence, true);
        // The owner dies on the main thread in its turn; what follows it in
        // the sequence finds it gone.
        Dispatcher::Instance().Queue([&owner] { owner.reset(); }, sequence, false);
        ref.Queue([&order](Owner&) { order.push_back("after death"); }, sequence, true);
    });
    worker.join();
    d.ProcessMessages();
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
}
