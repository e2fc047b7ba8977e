// Sorting the record list by index fields.
#include "MemTestTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using memtest::Table;

// Each text is either accepted with a given number of columns or refused with an exact message.
// Commas and semicolons both separate entries, empty entries count for nothing, and Date and A-B
// are refused bare but accepted in brackets.
TEST(IndexFieldNames, AcceptsTheListSyntaxAndRejectsTheRest) {
    Table t({{"Name", dtString, 20},
             {"Id", dtInt32},
             {"First Name", dtString, 20},
             {"Date", dtDate},
             {"A-B", dtInt32}});
    struct Case {
        const char* text;
        const char* error; // nullptr: accepted
        int columns;
    } cases[] = {
        {"Name DESC; Id", nullptr, 2},
        {"Name desc cis", nullptr, 1},
        {"Name, Id ASC BIN", nullptr, 2},
        {";Name;;", nullptr, 1},
        {"[First Name]", nullptr, 1},
        {"'Name'", nullptr, 1},
        {"\"Id\"", nullptr, 1},
        {"[Date]", nullptr, 1},
        {"[A-B]", nullptr, 1},
        {"Name DESC ASC", "Invalid IndexFieldNames format!", 0},
        {"Name CIS BIN", "Invalid IndexFieldNames format!", 0},
        {"Name FOO", "Invalid IndexFieldNames format!", 0},
        {"Name=Id", "Invalid IndexFieldNames format!", 0},
        {"Date", "Invalid IndexFieldNames format!", 0},
        {"A-B", "Invalid IndexFieldNames format!", 0},
        {"Missing", "Field Missing not found", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Clearing first keeps a column count left by the previous case from passing for this
        // one's.
        t.data.SetIndexFieldNames("");
        if (!c.error) {
            t.data.SetIndexFieldNames(c.text);
            EXPECT_EQ(t.data.IndexFieldCount(), c.columns);
            continue;
        }
        try {
            t.data.SetIndexFieldNames(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.error);
        }
    }
    // Modifiers belong to the entry they follow: Name turns descending and case-insensitive, while
    // Id keeps the ascending, case-sensitive defaults.
    t.data.SetIndexFieldNames("Name desc cis; Id");
    EXPECT_TRUE(t.data.GetIndexField(0).DescendingOrder);
    EXPECT_EQ(t.data.GetIndexField(0).SortType, stCaseInsensitive);
    EXPECT_FALSE(t.data.GetIndexField(1).DescendingOrder);
    EXPECT_EQ(t.data.GetIndexField(1).SortType, stCaseSensitive);
}

TEST(Sort, ByOneAndTwoFieldsWithNullsFirst) {
    Table t({{"G", dtInt32}, {"ID", dtInt32}, {"NAME", dtString, 10}, {"X", dtFloat}});
    struct Row {
        int g;
        int id;
        const char* name;
        double x;
    } rows[] = {{2, 1, "b", 1.5}, {1, 2, "a", -3}, {2, 3, nullptr, 0}, {1, 4, "C", 2}, {0, 5, "a", -0.0}};
    for (const auto& r : rows) {
        t.Int("G", r.g).Int("ID", r.id).Dbl("X", r.x);
        // Append leaves a fresh buffer with every field null, so skipping this call stores row 3
        // with a null NAME.
        if (r.name) t.Str("NAME", r.name);
        t.Append();
    }
    t.Null("G").Int("ID", 6).Str("NAME", "B").Dbl("X", 7);
    t.Append();
    struct Case {
        const char* index;
        std::vector<int> ids;
    } cases[] = {
        {"G", {6, 5, 2, 4, 1, 3}},      // nulls first, equal keys keep their order
        {"G DESC", {1, 3, 2, 4, 5, 6}}, // descending puts nulls last
        {"G; ID DESC", {6, 5, 4, 2, 3, 1}},
        {"G DESC; ID DESC", {3, 1, 4, 2, 5, 6}},
        {"NAME", {3, 2, 5, 1, 6, 4}}, // dictionary order, lower case first
        {"NAME CIS; ID DESC", {3, 5, 2, 6, 1, 4}},
        {"NAME BIN", {3, 6, 4, 5, 2, 1}}, // byte order: upper case first; ties stay put
        {"X", {2, 3, 5, 1, 4, 6}},
        {"X DESC", {6, 4, 1, 3, 5, 2}},
    };
    // The index is not cleared between cases, so rows with equal keys keep the order the previous
    // case left. NAME BIN expects 5 before 2, both named a, because NAME CIS; ID DESC has just put
    // them that way; from fetch order 2 would come first. Moving a case can therefore change the
    // result expected of the next one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        t.data.SetIndexFieldNames(c.index);
        EXPECT_EQ(t.Ints("ID"), c.ids);
    }
}

TEST(Sort, ClearingTheIndexRestoresFetchOrderWithLaterRowsAtTheEnd) {
    Table t({{"ID", dtInt32}});
    for (int id : {3, 1, 2})
        t.Int("ID", id).Append();
    t.data.SetIndexFieldNames("ID");
    for (int id : {0, 5})
        t.Int("ID", id).Append();
    EXPECT_EQ(t.Ints("ID"), (std::vector<int>{0, 1, 2, 3, 5}));
    t.data.SetIndexFieldNames("");
    EXPECT_EQ(t.Ints("ID").size(), 5u);
    const std::vector<int> restored = t.Ints("ID");
    // Only the three rows appended before the sort are checked by position; the size check covers
    // 0 and 5, whose mutual order is left open.
    EXPECT_EQ(std::vector<int>(restored.begin(), restored.begin() + 3), (std::vector<int>{3, 1, 2}));
}

TEST(Sort, ChangedAndNewRowsMoveToTheirPlace) {
    Table t({{"ID", dtInt32}});
    for (int id : {10, 20, 30, 40})
        t.Int("ID", id).Append();
    t.data.SetIndexFieldNames("ID DESC");
    t.Int("ID", 25).Append();
    EXPECT_EQ(t.Ints("ID"), (std::vector<int>{40, 30, 25, 20, 10}));
    // Row 40 leads the descending list; posting it as 5 must move it behind 10.
    ASSERT_TRUE(t.Seek("ID", 40));
    t.Edit();
    t.Int("ID", 5);
    t.Post();
    EXPECT_EQ(t.Ints("ID"), (std::vector<int>{30, 25, 20, 10, 5}));
    ASSERT_TRUE(t.Seek("ID", 20));
    EXPECT_EQ(t.data.GetRecordNo(), 3);
}

TEST(Sort, InvertedNullOrderPutsNullsLast) {
    struct NullsLast : TMemData {
        // Adding to the inherited options keeps what the base class chose for the column and
        // changes just the place of nulls.
        TCompareOptions GetSortOptions(const TSortColumn& c) const override {
            return TMemData::GetSortOptions(c).Include(coInvertNullOrder);
        }
    };
    NullsLast d;
    d.SetAutoInitFields(false);
    TFieldDesc& f = d.AddField("V", dtInt32);
    TFieldDesc& name = d.AddField("N", dtString, 5);
    d.InitFields();
    d.Open();
    void* rec = d.AllocRecBuf();
    for (int v : {2, -1, 1}) {
        // One buffer serves all three rows, so it is reset each time; otherwise the row for -1,
        // which skips PutField on V, could keep the 2 of the row before it instead of a null.
        d.InitRecord(rec);
        if (v >= 0) d.PutField(f, rec, &v, 4);
        const std::string n = std::to_string(v);
        d.PutField(name, rec, n.c_str(), int(n.size()));
        d.AppendRecord(rec);
    }
    // V DESC turns the whole order round, so the null that comes last under V comes first. In N; V
    // the texts are all different and decide alone: the row with the null V has -1 in N, which
    // sorts ahead of 1 and 2.
    struct Case {
        const char* index;
        std::vector<bool> nulls;
    } cases[] = {
        {"V", {false, false, true}}, {"V DESC", {true, false, false}}, {"N; V", {true, false, false}}};
    for (const auto& c : cases) {
        d.SetIndexFieldNames(c.index);
        d.SetToBegin();
        std::vector<bool> nulls;
        // SetToBegin stands before the first row, and the end shows only once a fetch finds no
        // row, so each fetch comes before its GetEOF test.
        for (d.GetNextRecord(rec); !d.GetEOF(); d.GetNextRecord(rec))
            nulls.push_back(d.GetNull(f, rec));
        EXPECT_EQ(nulls, c.nulls) << c.index;
    }
    TData::FreeRecBuf(rec);
}

TEST(Sort, ByACalculatedFieldThroughTheCachedBufferEvent) {
    Table t({{"ID", dtInt32}, {"QTY", dtInt32}, {"PRICE", dtFloat}, {"TOTAL", dtFloat, 0, fdkCalculated}});
    TFieldDesc& qty = t.F("QTY");
    TFieldDesc& price = t.F("PRICE");
    TFieldDesc& total = t.F("TOTAL");
    int computed = 0;
    // The handler copies source into buffer if there is one, and otherwise computes from the
    // fields buffer already holds. It then stores TOTAL and clears its null flag, since writing
    // the bytes alone would leave the flag as it was. For row 4 that gives 3 * 4.0 = 12.
    t.data.OnGetCachedBuffer = [&](void* buffer, void* source) {
        ++computed;
        if (source) std::memcpy(buffer, source, size_t(t.data.RecordSize()));
        std::int32_t q;
        double p;
        std::memcpy(&q, static_cast<std::uint8_t*>(buffer) + qty.DataOffset(), 4);
        std::memcpy(&p, static_cast<std::uint8_t*>(buffer) + price.DataOffset(), 8);
        const double v = q * p;
        std::memcpy(static_cast<std::uint8_t*>(buffer) + total.DataOffset(), &v, 8);
        t.data.SetNull(total, buffer, false);
    };
    struct Row {
        int id, qty;
        double price;
    } rows[] = {{1, 2, 5.0}, {2, 1, 3.0}, {3, 10, 0.5}, {4, 3, 4.0}};
    for (const auto& r : rows)
        t.Int("ID", r.id).Int("QTY", r.qty).Dbl("PRICE", r.price).Append();
    t.data.SetIndexFieldNames("TOTAL DESC");
    EXPECT_EQ(t.Ints("ID"), (std::vector<int>{4, 1, 3, 2})); // 12, 10, 5, 3
    EXPECT_GT(computed, 0);

    t.data.SetFilterText("TOTAL >= 5");
    ASSERT_TRUE(t.data.GetFilterExpression()->UseCalculatedFields);
    t.data.FilterUpdated();
    EXPECT_EQ(t.Ints("ID"), (std::vector<int>{4, 1, 3}));
}

TEST(Sort, HiddenRowsAreSortedToo) {
    Table t({{"ID", dtInt32}});
    for (int id : {5, 3, 8, 1, 9, 2})
        t.Int("ID", id).Append();
    t.data.SetFilterText("ID > 2");
    t.data.FilterUpdated();
    t.data.SetIndexFieldNames("ID DESC");
    EXPECT_EQ(t.Ints("ID"), (std::vector<int>{9, 8, 5, 3}));
    t.data.SetFilterText("");
    t.data.FilterUpdated();
    // Rows 2 and 1 were hidden during the sort, yet they come back in descending order; fetch
    // order would give 1 before 2.
    EXPECT_EQ(t.Ints("ID"), (std::vector<int>{9, 8, 5, 3, 2, 1}));
    // Inserted rows shift the numbering; the next sort still sees every row.
    ASSERT_TRUE(t.Seek("ID", 8));
    t.Int("ID", 7);
    t.data.InsertRecord(t.buf);
    // InsertRecord is called directly, so the ownership mark that Append would clear is cleared
    // here; NewRow frees the buffer's objects whenever the mark is set.
    t.owned = false;
    t.NewRow();
    t.data.SetIndexFieldNames("ID");
    EXPECT_EQ(t.Ints("ID"), (std::vector<int>{1, 2, 3, 5, 7, 8, 9}));
}

namespace {

// The rows of a list in chain order.
std::vector<TItemHeader*> Chain(const TMemData& data) {
    std::vector<TItemHeader*> items;
    for (TItemHeader* p = data.GetFirstItem(); p; p = p->Next)
        items.push_back(p);
    return items;
}

} // namespace

// Sorting by fixed-size keys must give exactly the order of the record
// comparison, stable for equal records, whatever the values: dates that lie
// within the comparison's tolerance (equal) or just outside it, negative
// dates, -0, NaN (equal to everything) and nulls.
TEST(Sort, KeyOrderIsTheOrderOfTheRecordComparison) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double ms = 1.0 / 86400000; // one millisecond in days
    struct RowSet {
        const char* what;
        std::vector<std::optional<double>> days; // also used for T, X and S
    } sets[] = {
        {"distinct and equal values",
         {45000, 45000 + ms, 45000, -700.25, -700.25 - ms, 0.0, -0.0, std::nullopt, 45000.5, -0.5, 2.5e6}},
        {"values within the tolerance",
         {45000, 45000 + 0.4 * ms, 45000 + 0.8 * ms, 45000 + 1.2 * ms, 45000, -1.0, -1.0 + 0.3 * ms,
          std::nullopt, 7.0}},
        {"NaN", {3.0, nan, 1.0, std::nullopt, 2.0, nan, -4.0, 1.0}},
    };
    const char* indexes[] = {"D", "D DESC", "D; X",      "X; D", "D; ID DESC", "T DESC; ID",
                             "X", "S",      "S DESC; D", "N; D", "D; N DESC",  "D; X; ID"};
    for (const RowSet& set : sets) {
        Table t({{"ID", dtInt32},
                 {"D", dtDate},
                 {"T", dtDateTime},
                 {"X", dtFloat},
                 {"S", dtSingle},
                 {"N", dtString, 10}});
        // Writes the value's bytes at the field's offset without going through PutField, so that
        // NaN and fractions of a millisecond reach the comparison as given. The null flag of the
        // fresh row then has to be cleared by hand.
        auto putRaw = [&](const char* name, const void* v, size_t size) {
            std::memcpy(static_cast<std::uint8_t*>(t.buf) + t.F(name).DataOffset(), v, size);
            t.data.SetNull(t.F(name), t.buf, false);
        };
        int id = 0;
        for (const auto& day : set.days) {
            ++id;
            t.Int("ID", id).Str("N", std::to_string(id % 3));
            if (day) {
                const double d = *day, x = *day / 3; // X follows D, with other ties
                // Single precision near 45000 moves in steps of about 0.004, so 45000 and 45000 +
                // ms become the same S and tie.
                const float s = float(*day);
                putRaw("D", &d, 8);
                putRaw("T", &d, 8);
                putRaw("X", &x, 8);
                putRaw("S", &s, 4);
            }
            t.Append();
        }
        for (const char* index : indexes) {
            SCOPED_TRACE(std::string(set.what) + ": " + index);
            // Going back to fetch order gives both sorts the same start; ties would otherwise
            // follow the previous index.
            t.data.SetIndexFieldNames("");
            std::vector<TItemHeader*> expected = Chain(t.data);
            t.data.SetIndexFieldNames(index);
            // CompareRecords is given no columns and goes by the current index, so the reference
            // sort has to run after SetIndexFieldNames. Comparing item pointers instead of values
            // also exposes equal rows that changed places.
            std::stable_sort(expected.begin(), expected.end(), [&](TItemHeader* a, TItemHeader* b) {
                return t.data.CompareRecords(t.data.ItemRecBuf(a), t.data.ItemRecBuf(b)) < 0;
            });
            EXPECT_EQ(Chain(t.data), expected);
        }
    }
}

// A tolerance on plain doubles makes their comparison tolerant too.
TEST(Sort, DoubleToleranceIsHonouredByTheKeyOrder) {
    // DoubleValueDelta is global, so it must be restored before the test ends. The check below
    // uses EXPECT, which carries on after a failure; an ASSERT would return early and leave 0.01
    // in force for other tests.
    const double saved = DoubleValueDelta;
    DoubleValueDelta = 0.01;
    Table t({{"ID", dtInt32}, {"X", dtFloat}});
    // With a tolerance of 0.01, 1.005 and 0.999 equal 1.0 while 1.02 and 2.0 do not. The two rows
    // of 1.0 share ID 1000 as well, so even X DESC; ID leaves a tie that only stability settles.
    for (double x : {1.0, 1.005, 0.999, 2.0, 1.02, 1.0})
        t.Int("ID", int(x * 1000)).Dbl("X", x).Append();
    for (const char* index : {"X", "X DESC; ID"}) {
        t.data.SetIndexFieldNames("");
        std::vector<TItemHeader*> expected = Chain(t.data);
        t.data.SetIndexFieldNames(index);
        std::stable_sort(expected.begin(), expected.end(), [&](TItemHeader* a, TItemHeader* b) {
            return t.data.CompareRecords(t.data.ItemRecBuf(a), t.data.ItemRecBuf(b)) < 0;
        });
        EXPECT_EQ(Chain(t.data), expected) << index;
    }
    DoubleValueDelta = saved;
}
