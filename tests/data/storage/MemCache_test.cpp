// Cached updates: recording changes, applying them through the handler,
// committing, restoring, reverting and cancelling.
#include "MemTestTable.h"

#include <gtest/gtest.h>

using memtest::Table;

namespace {

// One call of the apply handler, with the ID found in the new and in the old record buffer at that
// moment.
struct Applied {
    TUpdateRecKind kind;
    int newId, oldId;
};

// A cached table with rows 1..n already in place (unmodified) and an apply
// handler that records what it was given and answers from a script.
struct Cached : Table {
    std::vector<Applied> log;
    std::vector<TUpdateRecAction> answers; // consumed front to back; urApplied when empty
    void* newBuf;
    void* oldBuf;

    explicit Cached(int rows) : Table({{"ID", dtInt32}, {"NAME", dtExtString, 20}, {"M", dtMemo}}) {
        for (int i = 1; i <= rows; ++i)
            Int("ID", i).Str("NAME", "n" + std::to_string(i)).Append();
        // Caching is turned on after the rows are in. The other way round they would be recorded
        // as appended rows and be pending in each test.
        data.SetCachedUpdates(true);
        newBuf = data.AllocRecBuf();
        oldBuf = data.AllocRecBuf();
        // The table fills these two buffers with the new and the old version of a row before it
        // calls the handler, which reads the IDs from them. They have to stay allocated as long as
        // updates can be applied.
        data.SetCacheRecBuf(newBuf, oldBuf);
        data.OnApplyRecord = [this](TUpdateRecKind kind, TUpdateRecAction& action, bool) {
            log.push_back({kind, IdOf(newBuf), IdOf(oldBuf)});
            if (answers.empty())
                action = urApplied;
            else {
                action = answers.front();
                answers.erase(answers.begin());
            }
        };
    }
    ~Cached() {
        TData::FreeRecBuf(newBuf);
        TData::FreeRecBuf(oldBuf);
    }
    int IdOf(void* rec) {
        std::int32_t v;
        // The value is copied out because its offset in the record need not be aligned for a
        // 32-bit read.
        std::memcpy(&v, static_cast<std::uint8_t*>(rec) + F("ID").DataOffset(), 4);
        return v;
    }
    void Update(int id, int newId) {
        // A failed ASSERT leaves this helper and not the test that called it, so the test goes on
        // with the row unchanged.
        ASSERT_TRUE(Seek("ID", id));
        Edit();
        Int("ID", newId);
        Post();
    }
    void Delete(int id) {
        ASSERT_TRUE(Seek("ID", id));
        data.DeleteRecord();
    }
    // Walks the raw item list, so it also finds deleted rows, which Seek and Ints pass over. The
    // ID it compares is that of the item's current version.
    TItemHeader* ItemOf(int id) {
        for (TItemHeader* p = data.GetFirstItem(); p; p = p->Next)
            if (IdOf(data.ItemRecBuf(p)) == id) return p;
        return nullptr;
    }
    int Pending() {
        int n = 0;
        for (TCacheItem* c = data.FirstCacheItem(); c; c = c->Next)
            ++n;
        return n;
    }
};

} // namespace

TEST(CachedUpdates, ChangesAreMarkedAndCancelledAsTheStateTableSays) {
    Cached t(4);
    t.Int("ID", 10).Append();
    t.Update(2, 20);
    t.Delete(3);
    struct Case {
        int id;
        TItemStatus status;
    } cases[] = {{1, isUnmodified}, {20, isUpdated}, {3, isDeleted}, {10, isAppended}};
    for (const auto& c : cases) {
        ASSERT_NE(t.ItemOf(c.id), nullptr) << c.id;
        EXPECT_EQ(t.ItemOf(c.id)->Status, c.status) << c.id;
        EXPECT_EQ(t.ItemOf(c.id)->UpdateResult, urNone) << c.id;
    }
    EXPECT_EQ(t.Ints("ID"), (std::vector<int>{1, 20, 4, 10})); // the deleted row is hidden
    // Four rows plus one appended minus one deleted: the hidden item is not counted.
    EXPECT_EQ(t.data.GetRecordCount(), 4);
    EXPECT_TRUE(t.data.GetUpdatesPending());
    EXPECT_TRUE(t.data.HasUpdatedOrDeletedRecords());

    // The old version of an updated row is still there.
    ASSERT_TRUE(t.Seek("ID", 20));
    t.data.GetOldRecord(t.buf);
    EXPECT_EQ(t.GetInt("ID"), 2);

    // Deleting an appended row that was never applied leaves no trace.
    t.Delete(10);
    EXPECT_EQ(t.ItemOf(10), nullptr);
    // The append took its cache entry with it. What remains pending is the update of 2 and the
    // deletion of 3.
    EXPECT_EQ(t.Pending(), 2);
    EXPECT_EQ(t.data.GetRecordCount(), 3);

    t.data.CancelUpdates();
    EXPECT_EQ(t.Ints("ID"), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(t.data.GetRecordCount(), 4);
    EXPECT_EQ(t.Pending(), 0);
    EXPECT_FALSE(t.data.GetUpdatesPending());
}

TEST(CachedUpdates, ApplyOnlyTheKindsAskedFor) {
    Cached t(3);
    t.Update(1, 11);
    t.Int("ID", 4).Append();
    t.Delete(2);
    t.data.ApplyUpdates(UpdateKindBit(ukInsert));
    ASSERT_EQ(t.log.size(), 1u);
    EXPECT_EQ(t.log[0].kind, ukInsert);
    EXPECT_EQ(t.ItemOf(4)->UpdateResult, urApplied);
    // Rows of a kind that was not asked for are marked urFail and not left at urNone. They still
    // count as pending, so the next ApplyUpdates sends these two and does not repeat the insert.
    EXPECT_EQ(t.ItemOf(11)->UpdateResult, urFail);
    EXPECT_EQ(t.ItemOf(2)->UpdateResult, urFail);
    EXPECT_TRUE(t.data.GetUpdatesPending());

    t.data.ApplyUpdates();
    ASSERT_EQ(t.log.size(), 3u);
    EXPECT_EQ(t.log[1].kind, ukUpdate);
    EXPECT_EQ(t.log[1].newId, 11);
    EXPECT_EQ(t.log[1].oldId, 1);
    EXPECT_EQ(t.log[2].kind, ukDelete);
    EXPECT_FALSE(t.data.GetUpdatesPending());

    t.data.CommitUpdates();
    EXPECT_EQ(t.Pending(), 0);
    EXPECT_EQ(t.ItemOf(2), nullptr); // a committed delete leaves the list
    EXPECT_EQ(t.ItemOf(11)->Status, isUnmodified);
    EXPECT_EQ(t.Ints("ID"), (std::vector<int>{11, 3, 4}));
}

TEST(CachedUpdates, SuspendedResultsFollowTheRowThatDecides) {
    // A suspended row waits for the next row that gets a definite answer and takes that over.
    // First case: 14 is applied, and 11 to 13 with it. Second: the retry at 14 sends all four
    // again, and with the answers used up each is applied. Third: 12 fails and takes 11 along,
    // while 13 and 14 are still sent and applied.
    struct Case {
        std::vector<TUpdateRecAction> answers;
        std::vector<int> applyOrder;
        TUpdateRecAction final;
    } cases[] = {
        {{urSuspended, urSuspended, urSuspended, urApplied}, {11, 12, 13, 14}, urApplied},
        {{urSuspended, urSuspended, urSuspended, urRetry}, {11, 12, 13, 14, 11, 12, 13, 14}, urApplied},
        {{urSuspended, urFail}, {11, 12, 13, 14}, urApplied},
    };
    for (const auto& c : cases) {
        Cached t(4);
        for (int id = 1; id <= 4; ++id)
            t.Update(id, id + 10);
        t.answers = c.answers;
        t.data.ApplyUpdates();
        std::vector<int> order;
        for (const auto& a : t.log)
            order.push_back(a.newId);
        EXPECT_EQ(order, c.applyOrder);
        EXPECT_EQ(t.ItemOf(14)->UpdateResult, c.final);
        if (c.answers.back() == urFail) {
            EXPECT_EQ(t.ItemOf(11)->UpdateResult, urFail);
            EXPECT_EQ(t.ItemOf(12)->UpdateResult, urFail);
        } else {
            EXPECT_EQ(t.ItemOf(11)->UpdateResult, urApplied);
        }
    }
}

TEST(CachedUpdates, RestoreSendsTheVersionsFromBeforeTheFirstApply) {
    Cached t(2);
    t.Update(1, 5);
    t.data.ApplyUpdates();
    ASSERT_EQ(t.log.size(), 1u);
    // Applied: the applied version is the new base...
    ASSERT_TRUE(t.Seek("ID", 5));
    t.data.GetOldRecord(t.buf);
    EXPECT_EQ(t.GetInt("ID"), 5);
    // ...until the transaction fails and the changes are restored.
    t.data.RestoreUpdates();
    EXPECT_EQ(t.ItemOf(5)->UpdateResult, urNone);
    t.data.ApplyUpdates();
    ASSERT_EQ(t.log.size(), 2u);
    EXPECT_EQ(t.log[1].newId, 5);
    EXPECT_EQ(t.log[1].oldId, 1);
}

TEST(CachedUpdates, CommitAppliesFirstAndKeepsFailedRows) {
    Cached t(3);
    t.Update(1, 11);
    t.Update(2, 12);
    t.answers = {urApplied, urFail};
    // Commit sends pending rows to the handler itself before it settles them. Row 11 is applied
    // and leaves the cache. Row 12 fails and stays there as an update that can be tried again.
    t.data.CommitUpdates();
    EXPECT_EQ(t.Pending(), 1);
    EXPECT_EQ(t.ItemOf(11)->Status, isUnmodified);
    EXPECT_EQ(t.ItemOf(12)->Status, isUpdated);
    EXPECT_EQ(t.ItemOf(12)->UpdateResult, urFail);
}

TEST(CachedUpdates, HandlerErrorStopsAtTheFailingRow) {
    Cached t(3);
    t.Update(1, 11);
    t.Update(2, 12);
    t.Update(3, 13);
    int calls = 0;
    t.data.OnApplyRecord = [&](TUpdateRecKind, TUpdateRecAction& action, bool) {
        if (++calls == 2) throw Exception("server said no");
        action = urApplied;
    };
    EXPECT_THROW(t.data.ApplyUpdates(), Exception);
    EXPECT_EQ(t.ItemOf(11)->UpdateResult, urApplied);
    EXPECT_EQ(t.ItemOf(12)->UpdateResult, urFail);
    // The run stopped at the second row, so the third was not sent and keeps urNone. That tells it
    // apart from the row that failed.
    EXPECT_EQ(t.ItemOf(13)->UpdateResult, urNone);
    // The current item is left on the failing row, so the caller can tell which one it was. The
    // processing flag must be cleared on the way out of the exception as well.
    EXPECT_EQ(t.data.GetCurrentItem(), t.ItemOf(12));
    EXPECT_FALSE(t.data.InCacheProcessing());
}

TEST(CachedUpdates, AppliedRowsChangedAgainStartOver) {
    Cached t(1);
    t.Int("ID", 2).Append();
    t.data.ApplyUpdates();
    // The apply made 2 the base version of this row, so the edit starts a new change with old ID 2
    // and no result yet.
    t.Update(2, 3); // an applied insert that is edited is an update now
    EXPECT_EQ(t.ItemOf(3)->Status, isUpdated);
    EXPECT_EQ(t.ItemOf(3)->UpdateResult, urNone);
    t.data.ApplyUpdates();
    EXPECT_EQ(t.log.back().kind, ukUpdate);
    EXPECT_EQ(t.log.back().oldId, 2);
    t.Delete(3); // deleting it afterwards deletes the applied values
    ASSERT_NE(t.ItemOf(3), nullptr);
    // An appended row that was not applied vanishes when it is deleted. This one has been applied,
    // so it has to stay as a deletion, and cancelling brings back the applied 3.
    EXPECT_EQ(t.ItemOf(3)->Status, isDeleted);
    t.data.CancelUpdates();
    EXPECT_EQ(t.Ints("ID"), (std::vector<int>{1, 3}));
}

TEST(CachedUpdates, CancelPutsRevertedRowsBackInSortedPlace) {
    Cached t(5);
    t.data.SetIndexFieldNames("ID");
    t.Update(2, 50);
    t.Update(4, 0);
    EXPECT_EQ(t.Ints("ID"), (std::vector<int>{0, 1, 3, 5, 50}));
    // Restoring the values is not enough, as the rows also have to move. Left where the edits had
    // put them, they would read 4, 1, 3, 5, 2.
    t.data.CancelUpdates();
    EXPECT_EQ(t.Ints("ID"), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(CachedUpdates, RevertRecordAndLocalUpdate) {
    Cached t(3);
    t.Update(2, 22);
    ASSERT_TRUE(t.Seek("ID", 22));
    t.data.RevertRecord();
    EXPECT_EQ(t.Ints("ID"), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(t.Pending(), 0);

    // With local updates on, changes take effect at once and are not recorded, although cached
    // mode is still on. There is then nothing to apply or to cancel.
    t.data.SetLocalUpdate(true);
    t.Update(3, 33);
    t.Delete(1);
    EXPECT_EQ(t.Pending(), 0);
    EXPECT_EQ(t.Ints("ID"), (std::vector<int>{2, 33}));
}

TEST(CachedUpdates, BlobEditsKeepTheirOldContentForCancel) {
    Cached t(1);
    ASSERT_TRUE(t.Seek("ID", 1));
    t.Edit();
    // The memo had no value before, so cancelling has to bring back an empty one, along with the
    // old NAME from the same edit.
    t.data.WriteBlob(t.F("M"), t.buf, 0, 3, "new");
    t.Str("NAME", "changed");
    t.Post();
    ASSERT_TRUE(t.Seek("ID", 1));
    EXPECT_EQ(t.GetStr("M"), "new");
    EXPECT_EQ(t.GetStr("NAME"), "changed");
    t.data.CancelUpdates();
    ASSERT_TRUE(t.Seek("ID", 1));
    EXPECT_EQ(t.GetStr("M"), "");
    EXPECT_EQ(t.GetStr("NAME"), "n1");
}

TEST(CachedUpdates, LeavingCachedModeDiscardsPendingChanges) {
    Cached t(2);
    t.Update(1, 10);
    t.Delete(2);
    // Turning the mode off works like CancelUpdates: the edited row gets its old ID back and the
    // deleted one reappears. Changes worth keeping have to be committed first.
    t.data.SetCachedUpdates(false);
    EXPECT_EQ(t.Ints("ID"), (std::vector<int>{1, 2}));
    EXPECT_EQ(t.Pending(), 0);
}
