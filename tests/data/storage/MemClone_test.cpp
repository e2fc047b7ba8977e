// Clones: record lists that share another list's fields, heap and rows.
#include "MemTestTable.h"

#include <gtest/gtest.h>

using memtest::Table;

namespace {
// Works for a clone with the source's field descriptor, because both use the same field list and
// so the same offsets. The four bytes are taken without a null check, so the rows read must hold
// an ID.
std::vector<int> Ids(TMemData& d, const TFieldDesc& id) {
    std::vector<int> out;
    void* rec = d.AllocRecBuf();
    d.SetToBegin();
    // The fetch comes before the end test: the fetch that finds no more rows sets EOF, so the
    // stale buffer is not pushed a second time.
    for (d.GetNextRecord(rec); !d.GetEOF(); d.GetNextRecord(rec)) {
        std::int32_t v;
        std::memcpy(&v, static_cast<std::uint8_t*>(rec) + id.DataOffset(), 4);
        out.push_back(v);
    }
    TData::FreeRecBuf(rec);
    return out;
}
} // namespace

TEST(Clones, ShareRowsAndFollowTheSource) {
    Table t({{"ID", dtInt32}, {"NAME", dtExtString, 10}});
    for (int i = 1; i <= 3; ++i)
        t.Int("ID", i).Str("NAME", "n" + std::to_string(i)).Append();
    TMemData clone;
    clone.BindData(&t.data);
    EXPECT_TRUE(clone.GetCloned());
    EXPECT_TRUE(clone.Active());
    EXPECT_EQ(&clone.Fields(), &t.data.Fields());
    EXPECT_EQ(clone.GetRecordCount(), 3);
    EXPECT_EQ(Ids(clone, t.F("ID")), (std::vector<int>{1, 2, 3}));

    t.Int("ID", 4).Append();
    EXPECT_EQ(clone.GetRecordCount(), 4);
    EXPECT_EQ(Ids(clone, t.F("ID")), (std::vector<int>{1, 2, 3, 4}));
    clone.SetFilterText("ID > 1"); // a clone keeps its source's filter
    EXPECT_EQ(t.data.GetFilterText(), "");

    // Closing the source closes the clone, which lets go of the rows.
    t.data.Close();
    EXPECT_FALSE(clone.Active());
    EXPECT_FALSE(clone.GetCloned());
    EXPECT_EQ(clone.GetFirstItem(), nullptr);
    EXPECT_EQ(t.data.ClonedDataCount(), 0);
}

TEST(Clones, AClonesDatasetClosesItThroughItsHandler) {
    Table t({{"ID", dtInt32}});
    TMemData clone;
    clone.BindData(&t.data);
    int closed = 0;
    clone.OnClose = [&] {
        ++closed;
        // The handler closes the clone itself while the source is closing. A count of 1 shows that
        // this nested Close does not raise OnClose again.
        clone.Close();
    };
    t.data.Close();
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(clone.GetCloned());
}

TEST(Clones, MoveDataHandsTheRowsOver) {
    Table t({{"ID", dtInt32}, {"NAME", dtExtString, 10}});
    for (int i = 1; i <= 3; ++i)
        t.Int("ID", i).Str("NAME", "x").Append();
    t.Discard();
    TMemData dest;
    dest.SetAutoInitFields(false);
    t.data.MoveData(dest);
    EXPECT_FALSE(dest.GetCloned());
    EXPECT_EQ(t.data.ClonedDataCount(), 0);
    EXPECT_EQ(dest.GetRecordCount(), 3);
    // The descriptor has to come from dest, since the source's field list is empty after the move.
    EXPECT_EQ(Ids(dest, dest.FieldByName("ID")), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(t.data.GetFirstItem(), nullptr);
    EXPECT_EQ(t.data.Fields().Count(), 0);
}

TEST(Clones, BindingToNothingOnlyCloses) {
    Table t({{"ID", dtInt32}});
    t.Int("ID", 1).Append();
    // The table is open and holds a row of its own, which must go even though there is no new
    // source to bind to.
    t.data.BindData(nullptr);
    EXPECT_FALSE(t.data.Active());
    EXPECT_EQ(t.data.GetFirstItem(), nullptr);
}

TEST(Clones, DestroyingTheSourceReleasesItsClones) {
    // Held by pointer so the source can be destroyed while the clone still lives.
    auto source = std::make_unique<Table>(std::initializer_list<memtest::FieldSpec>{{"ID", dtInt32}});
    source->Int("ID", 1).Append();
    TMemData clone;
    clone.BindData(&source->data);
    EXPECT_EQ(source->data.ClonedDataCount(), 1);
    std::mutex* section = source->data.AcquireCloneSection();
    ASSERT_NE(section, nullptr);
    // The mutex comes back locked, so it must be released before the source is destroyed below.
    section->unlock();
    source.reset();
    EXPECT_FALSE(clone.GetCloned());
    EXPECT_EQ(clone.GetFirstItem(), nullptr);
}
