// Key/value lists, exception cloning and the cancellation token.
#include "framework/CancellationToken.h"
#include "framework/KeyValueLists.h"
#include "framework/ObjectList.h"
#include "framework/SharedExceptions.h"
#include "framework/Strings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

// The duplicate check applies once the list has been sorted: "Select" meets "SELECT" regardless of
// case, the add raises, and the count stays at 2. The message quotes the key as the caller wrote
// it, not as stored.
TEST(TIntValueStringList, SortedListRefusesDuplicateKeyIgnoringCase) {
    TIntValueStringList list;
    list.Add("SELECT", 147);
    list.Add("FROM", 116);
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
    // "AS" went in at index 0 and pushed "FROM" from 0 to 1, so indexes kept from before an Add to
    // a sorted list may be stale.
    EXPECT_EQ(list.IndexOf("from"), 1);
}

// Without sorting, keys that differ only in case may stand side by side. Lookups then stop at the
// first, so the second entry with value 2 can be reached only by its index.
TEST(TIntValueStringList, UnsortedListKeepsBothAndFindsTheFirst) {
    TIntValueStringList list;
    list.Add("SELECT", 1);
    list.Add("Select", 2);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.IndexOf("select"), 0);
    // The -1 shows that a failed lookup writes 0 to the output and does not leave it alone.
    int32_t value = -1;
    EXPECT_FALSE(list.TryGetValue("absent", value));
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(list.TryGetValue("sElEcT", value));
    EXPECT_EQ(value, 1);
}

TEST(TIntValueStringList, FindOnSortedListGivesInsertPosition) {
    TIntValueStringList list;
    for (const char* k : {"d", "b", "f"})
        list.Add(k, 0);
    list.Sort();
    int index = -1;
    // The order is b, d, f. A missing "c" reports 1, the place where it would have to be inserted;
    // "z" reports 3, which equals the count and is not a valid index for reading.
    EXPECT_FALSE(list.Find("c", index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(list.Find("z", index));
    EXPECT_EQ(index, 3);
    // Non-letters compare by code: "_" (95) sorts after "Z" (90) once "z" is raised.
    list.Add("_", 0);
    // Comparing in lower case instead would place "_" (95) before "b" (98), at index 0.
    EXPECT_EQ(list.Keys(3), "_");
}

TEST(TIntValueStringList, BadIndexRaisesListError) {
    TIntValueStringList list;
    list.Add("a", 1);
    EXPECT_THROW(list.GetKey(1), EListError);
    EXPECT_THROW(list.Delete(-1), EListError);
    // With one item, inserting at 2 would leave a hole at index 1.
    EXPECT_THROW(list.Insert(2, "x", 0), EListError);
}

TEST(CloneException, KeepsKnownClassesAndMakesOthersPlain) {
    OperationCanceledException canceled("c");
    EConvertError convert("x");
    auto a = CloneException(&canceled);
    auto b = CloneException(&convert);
    EXPECT_STREQ(a->ClassName(), "OperationCanceledException");
    EXPECT_EQ(a->Message(), "c");
    // A class that is not kept is reduced to the base Exception with its message intact, so code
    // handling a clone cannot rely on catching the original type.
    EXPECT_STREQ(b->ClassName(), "Exception");
    EXPECT_EQ(b->Message(), "x");
    EXPECT_EQ(CloneException(nullptr), nullptr);
}

namespace {
// Hit adds 1 and Other adds 100, so the total tells which handlers ran and how often. The two
// failing methods throw one class that cloning keeps and one that it does not.
struct Counter {
    int Calls = 0;
    void Hit() { ++Calls; }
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
    // Handlers are matched by object and method, so a newly built event removes the one registered
    // earlier.
    token.Unregister(TScCancelEvent(&c, &Counter::Other));
    EXPECT_FALSE(token.IsCancellationRequested());
    token.Cancel();
    token.Cancel();
    // A total of 2 would mean a double registration or a second run on the repeated Cancel, and
    // 101 would mean that Unregister had no effect.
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
    // The count stays at 1 after ReInit and a new Cancel: the late handler was called directly and
    // never stored, so it has to be registered again to be called again.
    EXPECT_EQ(c.Calls, 1);
    token.Register(TScCancelEvent()); // unassigned: ignored
}

// An exception from one handler does not stop the others: Hit stands between two failing handlers
// and still runs. The errors are gathered in order of registration, their messages joined by line
// breaks, and raised together at the end. The inner exceptions have the classes that
// CloneException would give, so the EConvertError appears as a plain Exception.
TEST(TScCancellationToken, FailingHandlersAreCollectedAfterAllRan) {
    TScCancellationToken token;
    Counter c;
    token.Register(TScCancelEvent(&c, &Counter::Fail));
    token.Register(TScCancelEvent(&c, &Counter::Hit));
    token.Register(TScCancelEvent(&c, &Counter::FailToo));
    try {
        token.Cancel();
        FAIL() << "no AggregateException";
    } catch (const AggregateException& e) {
        EXPECT_EQ(e.Message(), "first\r\nsecond");
        ASSERT_EQ(e.InnerExceptions().size(), 2u);
        EXPECT_STREQ(e.InnerExceptions()[0]->ClassName(), "InvalidOperationException");
        EXPECT_STREQ(e.InnerExceptions()[1]->ClassName(), "Exception");
    }
    EXPECT_EQ(c.Calls, 1);
    // The token counts as cancelled even though Cancel itself raised.
    EXPECT_TRUE(token.IsCancellationRequested());
}

TEST(TScCancellationToken, DelayEndsEarlyWhenCancelledFromAnotherThread) {
    TScCancellationToken token;
    const auto start = std::chrono::steady_clock::now();
    // The thread uses the token by reference, so it must be joined before the token goes out of
    // scope.
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        token.Cancel();
    });
    try {
        token.Delay(5000);
        // ADD_FAILURE records the error and carries on. FAIL would return from the test before the
        // join, and destroying a thread that is still joinable ends the process.
        ADD_FAILURE() << "Delay returned without cancellation";
    } catch (const OperationCanceledException& e) {
        EXPECT_EQ(e.Message(), "Operation canceled");
    }
    canceller.join();
    // The bound lies far above the 10 ms before the cancel and far below the full 5 s, so a slow
    // machine does not break the test.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
}

TEST(TScCancellationToken, DelayWithoutCancellationWaitsItsTime) {
    TScCancellationToken token;
    const auto start = std::chrono::steady_clock::now();
    token.Delay(50);
    // The 5 ms of slack allow for coarse timers.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
}

TEST(TStrValueStringList, LooksUpKeysIgnoringCaseAndSetsByName) {
    TStrValueStringList list;
    list.Add("Host", "db");
    // SetName adds the key if it is absent and otherwise replaces its value, ignoring case: "PORT"
    // is new while "host" updates "Host", hence two entries.
    list.SetName("PORT", "5432");
    list.SetName("host", "server");
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Names("HOST"), "server");
    // An absent key reads as an empty text, just like a key with an empty value; TryGetValue tells
    // them apart.
    EXPECT_EQ(list.Names("absent"), "");
    std::string value = "x";
    EXPECT_FALSE(list.TryGetValue("absent", value));
    EXPECT_EQ(value, "");
    list.Remove("port");
    EXPECT_EQ(list.IndexOf("Port"), -1);
    list.Sort();
    EXPECT_THROW(list.Add("HOST", "y"), Exception);
}

TEST(TStrValueStringList, AddStringsSplitsAtTheFirstEqualsSign) {
    TStringList lines;
    lines.Add("a=b=c");
    lines.Add("flag");
    lines.Add("=v");
    TStrValueStringList list;
    int updates = 0;
    list.SetOnUpdate([&](TObject* sender) {
        EXPECT_EQ(sender, &list);
        ++updates;
    });
    list.AddStrings(lines);
    // Three lines were added but the handler ran once, after the whole batch.
    EXPECT_EQ(updates, 1);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Keys(0), "a");
    EXPECT_EQ(list.Values(0), "b=c");
    // A line without "=" keeps its text as the key.
    EXPECT_EQ(list.Keys(1), "flag");
    EXPECT_EQ(list.Values(1), "");
    // An "=" at the start of a line gives an empty key; the line is not skipped.
    EXPECT_EQ(list.Keys(2), "");
    EXPECT_EQ(list.Values(2), "v");
}

// A single change outside a bracket notifies at once. Inside BeginUpdate and EndUpdate the three
// changes are held back and reported together, so the count goes from 1 to 2 and not to 4. A
// missing EndUpdate would leave the listener without news.
TEST(TStrValueStringList, UpdateBracketNotifiesOnceAtTheEnd) {
    TStrValueStringList list;
    int updates = 0;
    list.SetOnUpdate([&](TObject*) { ++updates; });
    list.Add("k", "1");
    EXPECT_EQ(updates, 1);
    list.BeginUpdate();
    list.SetValue(0, "2");
    list.SetName("k", "3");
    list.Add("j", "4");
    EXPECT_EQ(updates, 1);
    list.EndUpdate();
    EXPECT_EQ(updates, 2);
}

TEST(TStrValueStringList, AssignsOnlyToItsOwnKind) {
    TStrValueStringList source, dest;
    source.Add("a", "1");
    source.Add("b", "2");
    dest.Add("old", "x");
    dest.Assign(&source);
    ASSERT_EQ(dest.Count(), 2);
    EXPECT_EQ(dest.Keys(1), "b");
    TStringList other;
    EXPECT_THROW(other.Assign(&source), Exception);
}

namespace {
// Counts destructions in a variable owned by the test. It holds a reference, so the counter must
// outlive every object, which is why freed is declared outside the inner block.
struct Tracked : TObject {
    explicit Tracked(int& counter) : Counter(counter) {}
    ~Tracked() override { ++Counter; }
    int& Counter;
};
} // namespace

TEST(TCRObjectList, FreesObjectsOnDeleteReplaceClearAndDestruction) {
    int freed = 0;
    {
        TCRObjectList list;
        list.Add(std::make_unique<Tracked>(freed));
        list.Add(std::make_unique<Tracked>(freed));
        list.Add(std::make_unique<Tracked>(freed));
        list.Delete(0);
        EXPECT_EQ(freed, 1);
        // Replacing an item frees the old object at that index; the list owns whatever it is
        // given.
        list.SetItems(0, std::make_unique<Tracked>(freed));
        EXPECT_EQ(freed, 2);
        // Extract hands ownership to the caller, so nothing is freed yet. At the end of the block
        // this object and the one left in the list both go, which takes the count from 2 to 4, one
        // for each object created.
        auto kept = list.Extract(1);
        EXPECT_EQ(freed, 2);
        EXPECT_EQ(list.Count(), 1);
        EXPECT_THROW(list.Items(1), EListError);
    }
    EXPECT_EQ(freed, 4);
}
