// A day in the life of a record list: ten thousand rows appended, edited,
// deleted, sorted and filtered, with cached updates applied and cancelled.
#include "MemTestTable.h"

#include <gtest/gtest.h>

#include <numeric>

using memtest::Table;

TEST(Scenario, TenThousandRowsThroughEveryOperation) {
    constexpr int N = 10000;
    Table t({{"ID", dtInt32},
             {"GRP", dtInt32},
             {"NAME", dtExtString, 30},
             {"PRICE", dtFloat},
             {"DAY", dtDateTime},
             {"NOTE", dtMemo}});
    for (int i = 1; i <= N; ++i) {
        t.Int("ID", i)
            .Int("GRP", i % 7)
            .Str("NAME", "item " + std::to_string(i))
            .Dbl("PRICE", i * 0.5)
            .DateTime("DAY", 45000 + i % 30);
        if (i % 110 == 0) t.data.GetBlob(t.F("NOTE"), t.buf)->SetAsAnsiString("note " + std::to_string(i));
        t.Append();
    }
    ASSERT_EQ(t.data.GetRecordCount(), N);

    // Edit every tenth row, delete every 25th.
    for (int i = 10; i <= N; i += 10) {
        ASSERT_TRUE(t.data.GetRecordNo() >= 0);
        t.data.SetRecordNo(i);
        t.Edit();
        t.Str("NAME", "edited " + std::to_string(i));
        t.Post();
    }
    int deleted = 0;
    for (int i = N; i >= 1; --i) {
        if (i % 25 != 0) continue;
        t.data.SetRecordNo(i);
        t.data.DeleteRecord();
        ++deleted;
    }
    EXPECT_EQ(t.data.GetRecordCount(), N - deleted);
    const auto ids = t.Ints("ID");
    ASSERT_EQ(int(ids.size()), N - deleted);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(std::count_if(ids.begin(), ids.end(), [](int v) { return v % 25 == 0; }), 0);

    // Sort by group then price descending; check the order holds row by row.
    t.data.SetIndexFieldNames("GRP; PRICE DESC");
    t.Discard(); // the loop below reads rows into the buffer
    t.data.SetToBegin();
    int prevGrp = -1;
    double prevPrice = 1e18;
    int seen = 0;
    for (t.data.GetNextRecord(t.buf); !t.data.GetEOF(); t.data.GetNextRecord(t.buf)) {
        const int grp = t.GetInt("GRP");
        const double price = t.GetDbl("PRICE");
        ASSERT_TRUE(grp > prevGrp || (grp == prevGrp && price < prevPrice));
        if (grp != prevGrp) prevPrice = 1e18;
        prevGrp = grp;
        prevPrice = price;
        EXPECT_EQ(t.data.GetRecordNo(), ++seen);
    }
    EXPECT_EQ(seen, N - deleted);

    // Filter: edited names in group 3.
    t.data.SetFilterText("GRP = 3 AND NAME LIKE 'edited%'");
    t.data.FilterUpdated();
    const auto edited = t.Ints("ID");
    for (int id : edited) {
        EXPECT_EQ(id % 7, 3);
        EXPECT_EQ(id % 10, 0);
    }
    int expected = 0;
    for (int i = 10; i <= N; i += 10)
        if (i % 7 == 3 && i % 25 != 0) ++expected;
    EXPECT_EQ(int(edited.size()), expected);
    t.data.SetFilterText("");
    t.data.FilterUpdated();

    // Cached updates: change some rows, cancel, change again and apply.
    t.data.SetIndexFieldNames("");
    t.data.SetCachedUpdates(true);
    int applied = 0;
    t.data.OnApplyRecord = [&](TUpdateRecKind, TUpdateRecAction& action, bool) {
        ++applied;
        action = urApplied;
    };
    auto changeSome = [&]() {
        for (int id : {1, 2, 3}) {
            ASSERT_TRUE(t.Seek("ID", id));
            t.Edit();
            t.Dbl("PRICE", 999);
            t.Post();
        }
        ASSERT_TRUE(t.Seek("ID", 4));
        t.data.DeleteRecord();
        t.NewRow(); // the buffer still points at the deleted row's values
        t.Int("ID", N + 1).Str("NAME", "new").Append();
    };
    changeSome();
    EXPECT_EQ(t.data.GetRecordCount(), N - deleted);
    t.data.CancelUpdates();
    EXPECT_EQ(t.Ints("ID"), ids);
    ASSERT_TRUE(t.Seek("ID", 1));
    EXPECT_DOUBLE_EQ(t.GetDbl("PRICE"), 0.5);

    changeSome();
    t.data.ApplyUpdates();
    EXPECT_EQ(applied, 5);
    t.data.CommitUpdates();
    EXPECT_FALSE(t.data.GetUpdatesPending());
    ASSERT_TRUE(t.Seek("ID", 2));
    EXPECT_DOUBLE_EQ(t.GetDbl("PRICE"), 999);
    EXPECT_FALSE(t.Seek("ID", 4));
    EXPECT_TRUE(t.Seek("ID", N + 1));
    EXPECT_EQ(t.data.GetRecordCount(), N - deleted);
    ASSERT_TRUE(t.Seek("ID", 330));
    EXPECT_EQ(t.GetStr("NOTE"), "note 330");
}
