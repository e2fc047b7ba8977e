// The in-memory record list: navigation, record numbers, bookmarks, inserts,
// deletes and rows hidden by a filter function.
#include "MemTestTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

using memtest::Table;

namespace {
// IDs start at 1 on every call, so in a fresh table without filter or sort the ID of a row equals
// its record number. The tests below rely on that.
void Fill(Table& t, int count) {
    for (int i = 1; i <= count; ++i)
        t.Int("ID", i).Append();
}
// Record number of every visible row, in list order.
std::vector<int> RecNos(Table& t) {
    // SetToBegin stands before the first row, so the first GetNextRecord reaches row 1. The end is
    // known only after a step, hence the test in the middle of the loop. A null buffer moves the
    // position without fetching the row.
    std::vector<int> out;
    t.data.SetToBegin();
    for (;;) {
        t.data.GetNextRecord(nullptr);
        if (t.data.GetEOF()) break;
        out.push_back(t.data.GetRecordNo());
    }
    return out;
}
// The numbers 1 to n that RecNos must return for n visible rows, whatever their IDs are.
std::vector<int> Sequence(int n) {
    std::vector<int> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[size_t(i)] = i + 1;
    return v;
}
} // namespace

TEST(RecordList, EmptyListIsAtBothEnds) {
    Table t({{"ID", dtInt32}});
    t.data.SetToBegin();
    // A step on an empty list finds no row, and both end flags must be set, not just the one in
    // the direction of the step.
    t.data.GetNextRecord(t.buf);
    EXPECT_TRUE(t.data.GetEOF());
    EXPECT_TRUE(t.data.GetBOF());
    EXPECT_EQ(t.data.GetRecordCount(), 0);
}

TEST(RecordList, WalksForwardAndBackward) {
    Table t({{"ID", dtInt32}});
    Fill(t, 3);
    EXPECT_EQ(t.Ints("ID"), (std::vector<int>{1, 2, 3}));
    t.Discard();
    // Mirror image of SetToBegin: the position is behind the last row, so the first step back
    // gives 3.
    t.data.SetToEnd();
    std::vector<int> back;
    for (;;) {
        t.data.GetPriorRecord(t.buf);
        if (t.data.GetBOF()) break;
        back.push_back(t.GetInt("ID"));
    }
    EXPECT_EQ(back, (std::vector<int>{3, 2, 1}));
}

TEST(RecordList, DeletingTheOnlyRowLeavesAnEmptyList) {
    Table t({{"ID", dtInt32}});
    Fill(t, 1);
    // DeleteRecord works on the current row, so the seek must succeed first. With no neighbour
    // left to move to, both ends are reached.
    ASSERT_TRUE(t.Seek("ID", 1));
    t.data.DeleteRecord();
    EXPECT_TRUE(t.data.GetBOF());
    EXPECT_TRUE(t.data.GetEOF());
    EXPECT_EQ(t.data.GetRecordCount(), 0);
}

TEST(RecordList, NumbersStayConsecutiveAfterInsertsAndDeletes) {
    Table t({{"ID", dtInt32}});
    Fill(t, 20);
    // Insert in the first half: only the rows before it are renumbered and
    // the offset carries the shift for the rest.
    ASSERT_TRUE(t.Seek("ID", 3));
    // The new row goes in before the current one. ID 100 takes number 3, and the old third row
    // becomes the fourth.
    t.Int("ID", 100);
    t.data.InsertRecord(t.buf);
    t.owned = false;
    t.NewRow();
    EXPECT_EQ(t.data.GetRecordCount(), 21);
    EXPECT_EQ(RecNos(t), Sequence(21));
    ASSERT_TRUE(t.Seek("ID", 100));
    EXPECT_EQ(t.data.GetRecordNo(), 3);

    // The list now runs 1, 2, 100, 3 and on to 20. The deletions hit the second row, the last but
    // one, the second again (100 has moved up), the last and the first, so both halves and both
    // ends are covered. 16 rows remain.
    struct Case {
        int id;
    } deletes[] = {{2}, {19}, {100}, {20}, {1}};
    int count = 21;
    for (const auto& c : deletes) {
        ASSERT_TRUE(t.Seek("ID", c.id));
        t.data.DeleteRecord();
        EXPECT_EQ(t.data.GetRecordCount(), --count);
        // The whole walk is compared after each deletion, because a wrong shift may show only in
        // rows far from the deleted one.
        EXPECT_EQ(RecNos(t), Sequence(count)) << "after deleting " << c.id;
    }
}

TEST(RecordList, PositionsByRecordNumber) {
    Table t({{"ID", dtInt32}});
    Fill(t, 50);
    // Both ends, both sides of the middle and the rows next to the ends, in an order that makes
    // the position jump back and forth.
    for (int n : {1, 50, 25, 26, 2, 49}) {
        t.data.SetRecordNo(n);
        t.Load();
        EXPECT_EQ(t.GetInt("ID"), n);
    }
    // Beyond the last row: without the cache the current row stays, with it
    // no row is current.
    t.data.SetRecordNo(10);
    t.data.SetRecordNo(99);
    EXPECT_EQ(t.data.GetRecordNo(), 10);
    int count = 0;
    // Builds the cache and returns the number of visible rows in count. From here on a number past
    // the end clears the current row instead of keeping it.
    t.data.PrepareRecNoCache(count);
    EXPECT_EQ(count, 50);
    t.data.SetRecordNo(99);
    EXPECT_EQ(t.data.GetCurrentItem(), nullptr);
    t.data.SetRecordNo(7);
    t.Load();
    EXPECT_EQ(t.GetInt("ID"), 7);
}

// However the record-number cache is built (by reading the blocks, kept
// from a sort, or by walking the chain), it lists the visible rows in list
// order, so positioning by number finds the row a walk would find.
TEST(RecordList, RecordNumberCacheListsTheVisibleRowsInListOrder) {
    struct Case {
        const char* what;
        // Brings a fresh table of 60 rows into the state under test, before the cache is asked
        // for.
        std::function<void(Table&)> change;
    } cases[] = {
        {"appended rows", [](Table&) {}},
        {"rows hidden by a filter",
         [](Table& t) {
             // The pointer is captured once, so the filter needs no lookup by name for each row.
             // It holds as long as the fields of the table do.
             const TFieldDesc* id = &t.F("ID");
             t.data.FilterFunc = [id](void* rec) {
                 std::int32_t v;
                 std::memcpy(&v, static_cast<std::uint8_t*>(rec) + id->DataOffset(), 4);
                 // Hides 3, 6 and on to 60, which is 20 rows, and leaves 40.
                 return v % 3 != 0;
             };
             t.data.FilterUpdated();
         }},
        {"rows inserted and deleted in the middle",
         [](Table& t) {
             // The new item is created last but linked before ID 30, so creation order and list
             // order now differ. One insert and one delete keep the count at 60, so a wrong order
             // shows only in the comparison of items.
             ASSERT_TRUE(t.Seek("ID", 30));
             t.Int("ID", 1000);
             t.data.InsertRecord(t.buf);
             ASSERT_TRUE(t.Seek("ID", 12));
             t.data.DeleteRecord();
         }},
        {"sorted rows behind a filter",
         [](Table& t) {
             // A filter that accepts everything runs first, so the second one has to replace
             // states that were already worked out. It hides 1, 5 and on to 57, 15 rows, before
             // the sort reverses the rest.
             t.data.FilterFunc = [](void*) { return true; };
             t.data.FilterUpdated();
             const TFieldDesc* id = &t.F("ID");
             t.data.FilterFunc = [id](void* rec) {
                 std::int32_t v;
                 std::memcpy(&v, static_cast<std::uint8_t*>(rec) + id->DataOffset(), 4);
                 return v % 4 != 1;
             };
             t.data.FilterUpdated();
             t.data.SetIndexFieldNames("ID DESC");
             // The sort's order is not in use yet: beyond the last row the
             // current row stays.
             t.data.SetRecordNo(5);
             t.data.SetRecordNo(500);
             EXPECT_EQ(t.data.GetRecordNo(), 5);
         }},
        {"filter states not known",
         [](Table& t) {
             t.data.FilterFunc = [](void*) { return true; };
             t.data.FilterUpdated();
             // ID is the first field, so byte 0 is its low byte on a little-endian machine, and
             // only ID 7 is hidden. FilterUpdated is not called after the swap: the states are
             // merely cleared, so they must be worked out when needed.
             t.data.FilterFunc = [](void* rec) { return static_cast<std::uint8_t*>(rec)[0] != 7; };
             t.data.ClearItemsOmittedStatus();
         }},
        {"cached changes",
         [](Table& t) {
             // With cached updates on, the edit and the deletion stay pending. OmitRecord then
             // decides which items of the chain count as rows.
             t.data.SetCachedUpdates(true);
             ASSERT_TRUE(t.Seek("ID", 20));
             t.Edit();
             t.Int("ID", 2000);
             t.Post();
             ASSERT_TRUE(t.Seek("ID", 21));
             t.data.DeleteRecord();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Table t({{"ID", dtInt32}});
        Fill(t, 60);
        c.change(t);
        int count = 0;
        t.data.PrepareRecNoCache(count);
        std::vector<TItemHeader*> visible;
        // The expected order comes from the chain and OmitRecord alone, independent of the cache.
        // Comparing item pointers below also catches a wrong row that happens to hold the same
        // value.
        for (TItemHeader* p = t.data.GetFirstItem(); p; p = p->Next)
            if (!t.data.OmitRecord(p)) visible.push_back(p);
        ASSERT_EQ(count, int(visible.size()));
        for (int n = 1; n <= count; ++n) {
            t.data.SetRecordNo(n);
            ASSERT_EQ(t.data.GetCurrentItem(), visible[size_t(n - 1)]) << n;
        }
        // One past the end leaves no current row, which also shows that the cache is in use.
        t.data.SetRecordNo(count + 1);
        EXPECT_EQ(t.data.GetCurrentItem(), nullptr);
    }
}

TEST(RecordList, BookmarksFindTheirRowOrFallBackToItsNumber) {
    Table t({{"ID", dtInt32}});
    Fill(t, 5);
    ASSERT_TRUE(t.Seek("ID", 4));
    TRecBookmark mark;
    t.data.GetBookmark(mark);
    EXPECT_EQ(mark.Order, 4);
    t.data.SetToBegin();
    t.data.SetToBookmark(&mark);
    t.Load();
    EXPECT_EQ(t.GetInt("ID"), 4);
    EXPECT_TRUE(t.data.BookmarkValid(&mark));

    TRecBookmark first;
    ASSERT_TRUE(t.Seek("ID", 1));
    t.data.GetBookmark(first);
    EXPECT_EQ(t.data.CompareBookmarks(&first, &mark), -1);
    EXPECT_EQ(t.data.CompareBookmarks(&mark, &mark), 0);
    // A missing bookmark on the left compares as 1 against a real one.
    EXPECT_EQ(t.data.CompareBookmarks(nullptr, &mark), 1);

    // After a reopen the rows are new: the bookmark goes by its number.
    t.data.Close();
    t.data.Open();
    // New IDs make the fallback visible: number 4 is now the row with ID 14, while the bookmark
    // was taken on ID 4.
    for (int i = 11; i <= 15; ++i)
        t.Int("ID", i).Append();
    t.data.SetToBegin();
    EXPECT_TRUE(t.data.BookmarkValid(&mark));
    t.data.SetToBookmark(&mark);
    t.Load();
    EXPECT_EQ(t.GetInt("ID"), 14);
}

TEST(RecordList, FilterFunctionHidesRowsAndPostedRowsItRejects) {
    Table t({{"ID", dtInt32}});
    Fill(t, 6);
    const TFieldDesc* id = &t.F("ID");
    t.data.FilterFunc = [&t, id](void* rec) {
        std::int32_t v;
        std::memcpy(&v, static_cast<std::uint8_t*>(rec) + id->DataOffset(), 4);
        (void)t;
        return v % 2 == 0;
    };
    // Setting the function alone does not go through the rows; this call applies it.
    t.data.FilterUpdated();
    EXPECT_EQ(t.data.GetRecordCount(), 3);
    EXPECT_EQ(t.Ints("ID"), (std::vector<int>{2, 4, 6}));
    EXPECT_EQ(RecNos(t), Sequence(3));

    ASSERT_TRUE(t.Seek("ID", 4));
    t.Edit();
    // 5 is odd, so the filter rejects the row as soon as it is posted. The count drops from 3 to 2
    // before FilterUpdated is called again.
    t.Int("ID", 5);
    t.Post();
    EXPECT_EQ(t.data.GetRecordCount(), 2);
    t.data.FilterUpdated();
    EXPECT_EQ(t.Ints("ID"), (std::vector<int>{2, 6}));
}

TEST(RecordList, EditingKeepsHeapStringsApartFromTheStoredRow) {
    Table t({{"ID", dtInt32}, {"NAME", dtExtString, 30}});
    t.Int("ID", 1).Str("NAME", "first").Append();
    ASSERT_TRUE(t.Seek("ID", 1));
    t.Edit();
    // The field keeps its text on the heap, so editing needs a copy of its own. If buffer and
    // stored row shared one, this write would change the row before Post.
    t.Str("NAME", "second");
    // Until posted the stored row keeps its value.
    void* stored = t.data.ItemRecBuf(t.data.GetCurrentItem());
    EXPECT_EQ(t.data.GetFieldString(t.F("NAME"), stored), "first");
    t.Post();
    ASSERT_TRUE(t.Seek("ID", 1));
    EXPECT_EQ(t.GetStr("NAME"), "second");
    // Cancelling an edit leaves the stored value.
    t.Edit();
    t.Str("NAME", "third");
    // Gives up the edit buffer, so NewRow has to set up a new one before the table is used again.
    t.data.CancelRecord(t.buf);
    t.NewRow();
    ASSERT_TRUE(t.Seek("ID", 1));
    EXPECT_EQ(t.GetStr("NAME"), "second");
}

TEST(RecordList, EditingCopiesVariableBinariesWhole) {
    Table t({{"ID", dtInt32}, {"BIN", dtExtVarBytes, 8}});
    // A two-byte length, low byte first, then the data: length 3 and the bytes 7, 8, 9. The copy
    // must take 2 + 3 = 5 bytes; taking 3 in all would lose 8 and 9.
    const std::uint8_t value[] = {3, 0, 7, 8, 9};
    t.Int("ID", 1);
    t.data.PutField(t.F("BIN"), t.buf, value, 5);
    t.Append();
    ASSERT_TRUE(t.Seek("ID", 1));
    t.Edit(); // the stored row gets its own copy of the heap buffer
    void* stored = t.data.ItemRecBuf(t.data.GetCurrentItem());
    Variant v;
    t.data.GetFieldAsVariant(t.F("BIN"), stored, v);
    EXPECT_EQ(v.AsBytes(), (std::vector<std::uint8_t>{7, 8, 9}));
    t.data.CancelRecord(t.buf);
    t.NewRow();
}

TEST(RecordList, ServerHooksRunBeforeTheListChanges) {
    Table t({{"ID", dtInt32}});
    Fill(t, 2);
    // The hook throws in place of a server that refuses the change. It must run before the row is
    // unlinked, so that the count is still 2.
    t.data.OnDelete = [] { throw Exception("rejected"); };
    ASSERT_TRUE(t.Seek("ID", 1));
    EXPECT_THROW(t.data.DeleteRecord(), Exception);
    EXPECT_EQ(t.data.GetRecordCount(), 2);
    // The same order holds for appending: the row with ID 3 must not be in the list after the
    // refusal.
    t.data.OnAppend = [] { throw Exception("rejected"); };
    t.Int("ID", 3);
    EXPECT_THROW(t.data.AppendRecord(t.buf), Exception);
    EXPECT_EQ(t.Ints("ID"), (std::vector<int>{1, 2}));
}
