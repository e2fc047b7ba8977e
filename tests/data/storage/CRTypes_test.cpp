// Key/value lists, exception cloning and the cancellation token.
#include "data/storage/CRTypes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

TEST(TIntValueStringList, SortedListRefusesDuplicateKeyIgnoringCase) {
    TIntValueStringList list;
    list.Add("SELECT", 147);
    list.Add("FROM", 116);
    // Sorting is what turns on the refusal of duplicates. An unsorted list takes both spellings of
    // a key.
    list.Sort();
    try {
        list.Add("Select", 1);
        FAIL() << "duplicate accepted";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "String \"Select\" is already in the list");
    }
    EXPECT_EQ(list.Count(), 2);
    // Add keeps a sorted list sorted.
    list.Add("AS", 102);
    EXPECT_EQ(list.Keys(0), "AS");
    // The order is now AS, FROM, SELECT, so "from" is found at 1 whatever its case.
    EXPECT_EQ(list.IndexOf("from"), 1);
}

TEST(TIntValueStringList, UnsortedListKeepsBothAndFindsTheFirst) {
    TIntValueStringList list;
    list.Add("SELECT", 1);
    list.Add("Select", 2);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.IndexOf("select"), 0);
    int32_t value = -1;
    EXPECT_FALSE(list.TryGetValue("absent", value));
    // A failed lookup overwrites the output with 0, so a default placed there beforehand is lost.
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(list.TryGetValue("sElEcT", value));
    EXPECT_EQ(value, 1);
}

TEST(TIntValueStringList, FindOnSortedListGivesInsertPosition) {
    TIntValueStringList list;
    for (const char* k : {"d", "b", "f"}) list.Add(k, 0);
    list.Sort();
    int index = -1;
    EXPECT_FALSE(list.Find("c", index));
    // The sorted keys are b, d, f. "c" belongs before "d" at index 1, and "z" belongs past the
    // end, at index 3, which equals the count.
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(list.Find("z", index));
    EXPECT_EQ(index, 3);
    // Non-letters compare by code: "_" (95) sorts after "Z" (90) once "z" is raised.
    list.Add("_", 0);
    // Raised to upper case the keys are B (66), D (68) and F (70), all below 95, so "_" goes last.
    // Compared as typed, "b" (98) would come after it and "_" would land at 0.
    EXPECT_EQ(list.Keys(3), "_");
}

TEST(TIntValueStringList, BadIndexRaisesListError) {
    TIntValueStringList list;
    list.Add("a", 1);
    EXPECT_THROW(list.GetKey(1), EListError);
    EXPECT_THROW(list.Delete(-1), EListError);
    // With one entry, 0 is the one index that can be read. Insert at 2 fails because it lies
    // beyond even the append position, 1.
    EXPECT_THROW(list.Insert(2, "x", 0), EListError);
}

TEST(CloneException, KeepsKnownClassesAndMakesOthersPlain) {
    OperationCanceledException canceled("c");
    EConvertError convert("x");
    auto a = CloneException(&canceled);
    auto b = CloneException(&convert);
    EXPECT_STREQ(a->ClassName(), "OperationCanceledException");
    EXPECT_EQ(a->Message(), "c");
    // The class is lost here and the text is kept, so code that receives a clone can't count on
    // finding an EConvertError.
    EXPECT_STREQ(b->ClassName(), "Exception");
    EXPECT_EQ(b->Message(), "x");
    EXPECT_EQ(CloneException(nullptr), nullptr);
}

namespace {
struct Counter {
    int Calls = 0;
    void Hit() { ++Calls; }
    // Adding 100 tells an unwanted call of this handler (101) apart from a repeated Hit (2).
    void Other() { Calls += 100; }
    void Fail() { throw InvalidOperationException("first"); }
    void FailToo() { throw EConvertError("second"); }
};
} // namespace

TEST(TScCancellationToken, SameHandlerRegisteredTwiceRunsOnceAndCancelTwiceRunsOnce) {
    TScCancellationToken token;
    Counter c;
    token.Register(TScCancelEvent(&c, &Counter::Hit));
    token.Register(TScCancelEvent(&c, &Counter::Hit));
    token.Register(TScCancelEvent(&c, &Counter::Other));
    token.Unregister(TScCancelEvent(&c, &Counter::Other));
    EXPECT_FALSE(token.IsCancellationRequested());
    token.Cancel();
    token.Cancel();
    // A count of 1 proves three things at once: the second registration was dropped, Other was
    // really removed, and the second Cancel did not run the handlers again.
    EXPECT_EQ(c.Calls, 1);
    EXPECT_TRUE(token.IsCancellationRequested());
    EXPECT_THROW(token.ThrowIfCancellationRequested(), OperationCanceledException);
}

TEST(TScCancellationToken, HandlerRegisteredAfterCancelRunsAtOnceAndIsNotKept) {
    TScCancellationToken token;
    token.Cancel();
    Counter c;
    token.Register(TScCancelEvent(&c, &Counter::Hit));
    EXPECT_EQ(c.Calls, 1);
    token.ReInit();
    EXPECT_FALSE(token.IsCancellationRequested());
    token.Cancel();
    // ReInit made the token cancellable again, but the handler that ran at once was not stored, so
    // this second Cancel finds nothing to call.
    EXPECT_EQ(c.Calls, 1);
    token.Register(TScCancelEvent()); // unassigned: ignored
}

TEST(TScCancellationToken, FailingHandlersAreCollectedAfterAllRan) {
    TScCancellationToken token;
    Counter c;
    token.Register(TScCancelEvent(&c, &Counter::Fail));
    // Hit stands between two failing handlers, so its count shows that a failure does not stop
    // those registered after it.
    token.Register(TScCancelEvent(&c, &Counter::Hit));
    token.Register(TScCancelEvent(&c, &Counter::FailToo));
    try {
        token.Cancel();
        FAIL() << "no AggregateException";
    } catch (const AggregateException& e) {
        // The messages are joined by CR LF in the order of registration.
        EXPECT_EQ(e.Message(), "first\r\nsecond");
        ASSERT_EQ(e.InnerExceptions().size(), 2u);
        EXPECT_STREQ(e.InnerExceptions()[0]->ClassName(), "InvalidOperationException");
        // FailToo threw an EConvertError. The collected copy is a plain Exception, just as
        // CloneException makes it.
        EXPECT_STREQ(e.InnerExceptions()[1]->ClassName(), "Exception");
    }
    EXPECT_EQ(c.Calls, 1);
    // The request stays set although Cancel itself ended with an exception.
    EXPECT_TRUE(token.IsCancellationRequested());
}

TEST(TScCancellationToken, DelayEndsEarlyWhenCancelledFromAnotherThread) {
    TScCancellationToken token;
    const auto start = std::chrono::steady_clock::now();
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        token.Cancel();
    });
    try {
        token.Delay(5000);
        // ADD_FAILURE lets the test go on to the join. FAIL would return at once and destroy a
        // joinable std::thread, which ends the whole process through std::terminate.
        ADD_FAILURE() << "Delay returned without cancellation";
    } catch (const OperationCanceledException& e) {
        EXPECT_EQ(e.Message(), "Operation canceled");
    }
    canceller.join();
    // The limit lies far above the 10 ms before the cancel and far below the 5000 ms delay, so a
    // slow machine passes and a delay that ignores the cancel does not.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
}

TEST(TScCancellationToken, DelayWithoutCancellationWaitsItsTime) {
    TScCancellationToken token;
    const auto start = std::chrono::steady_clock::now();
    token.Delay(50);
    // 45 rather than 50 leaves room for the granularity of the system timer.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
}
