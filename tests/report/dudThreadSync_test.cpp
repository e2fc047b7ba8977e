// Hand-over of work to the engine's GUI thread: the main thread of a
// program, the calling thread when switched off, and the engine's own
// thread inside a library.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/Dispatcher.h"
#include "platform/Exception.h"
#include "report/dudThreadSync.h"

TEST(GuiThreadHandOver, InAProgramTheMethodRunsOnTheMainThreadAlsoFromAWorker) {
    platform::Dispatcher::Instance().BindToCurrentThread();
    dudSetGUIThreadID(std::this_thread::get_id());
    const std::thread::id main = std::this_thread::get_id();
    std::thread::id ranOn;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        dudThreadSynchronize([&] { ranOn = std::this_thread::get_id(); });
        done = true;
    });
    platform::Dispatcher::Instance().RunUntil([&] { return done.load(); }, 30000);
    worker.join();
    EXPECT_EQ(ranOn, main);
    // On the main thread itself it runs at once.
    dudThreadSynchronize([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, main);
}

TEST(GuiThreadHandOver, SwitchedOffTheMethodRunsOnTheCallingThread) {
    dudSetDisableThreadSynchronizer(true);
    std::thread::id ranOn, caller;
    std::thread worker([&] {
        caller = std::this_thread::get_id();
        dudThreadSynchronize([&] { ranOn = std::this_thread::get_id(); });
    });
    worker.join();
    dudSetDisableThreadSynchronizer(false);
    EXPECT_EQ(ranOn, caller);
}

TEST(GuiThreadHandOver, InsideALibraryTheEngineRunsAGuiThreadOfItsOwn) {
    dudLibraryLoaded();
    EXPECT_FALSE(dudGuiThreadRunning());
    std::thread::id first, second;
    dudThreadSynchronize([&] { first = std::this_thread::get_id(); });
    EXPECT_TRUE(dudGuiThreadRunning());
    std::thread worker([&] { dudThreadSynchronize([&] { second = std::this_thread::get_id(); }); });
    worker.join();
    EXPECT_NE(first, std::this_thread::get_id());
    EXPECT_EQ(first, second);
    EXPECT_EQ(dudGUIThreadID(), first);
    // Failures of the method reach the caller.
    EXPECT_THROW(dudThreadSynchronize([] { throw EAbort("stop"); }), EAbort);
    dudLibraryUnloading();
    EXPECT_FALSE(dudGuiThreadRunning());
    EXPECT_EQ(dudGUIThreadID(), std::this_thread::get_id());
}
