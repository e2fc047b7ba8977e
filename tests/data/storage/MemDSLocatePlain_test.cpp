// Locate over a plain store, which reads the keys' values in place in its
// rows, against a store class of its own, which compares them through the
// store's calls: every option, key type, sort order and filtered or ranged
// view finds the same record and leaves the same position on both.
#include "MemDSTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

using namespace memdstest;

namespace {

constexpr TLocateExOptions Opt(TLocateExOption o) {
    return TLocateExOptions(1u << o);
}

const std::vector<Column> Columns = {{"ROW", dtInt32},       {"ID", dtInt32},     {"NAME", dtString, 20},
                                     {"CITY", dtString, 20}, {"PRICE", dtFloat},  {"SOLD", dtDate},
                                     {"BIG", dtInt64},       {"FLAG", dtBoolean}, {"WIDE", dtWideString, 10}};

Variant Day(double d) {
    return Variant::FromDate(d);
}

// ROW numbers the rows; every other column has runs of equal values, nulls
// and text that differs only in case or lies above ASCII.
void Fill(TMemDataSet& ds) {
    const Variant n = Null();
    const std::vector<std::vector<Variant>> rows = {
        {1, 5, "e", "Recife", 10.5, Day(45000), 5000000000LL, true, "we"},
        {2, 2, "b1", "Santos", 2.25, Day(45001), -1LL, false, "wb"},
        {3, 1, "a", "Natal", 1.0, Day(45002), 7LL, true, "wa"},
        {4, 2, "B2", "Belem", 2.25, Day(45001), 8LL, true, "WB"},
        {5, 3, "c", "santos", n, Day(45003), n, false, "wc"},
        {6, 2, "b3", "Olinda", 3.5, n, 9LL, false, n},
        {7, n, "n", "Natal", 0.5, Day(45004), 10LL, true, "wn"},
        {8, 4, "d", "\xC3\x81vila", 4.0, Day(45005), 11LL, n, "wd"},
        {9, 2, n, "Olinda", 2.25, Day(45001), 9LL, false, "wb"},
    };
    for (const auto& r : rows) {
        ds.Append();
        for (size_t i = 0; i < r.size(); ++i)
            ds.Fields()[int(i)]->SetAsVariant(r[i]);
        ds.Post();
    }
}

struct View {
    const char* name;
    const char* index;
    const char* filter;
    std::vector<Variant> rangeFrom, rangeTo;
};

void Apply(TMemDataSet& ds, const View& v) {
    ds.SetIndexFieldNames(v.index);
    if (*v.filter) {
        ds.SetFilter(v.filter);
        ds.SetFiltered(true);
    }
    if (!v.rangeFrom.empty()) ds.SetRange(v.rangeFrom, v.rangeTo);
    ds.First();
}

// Where a dataset stands: its ends, the store's, and the record shown.
std::string Position(TMemDataSet& ds) {
    std::string s = "row " + (ds.IsEmpty() ? std::string("-") : ds.FieldByName("ROW")->AsString());
    s += ds.Eof() ? " eof" : "";
    s += ds.Bof() ? " bof" : "";
    s += ds.Data()->GetEOF() ? " store-eof" : "";
    s += ds.Data()->GetBOF() ? " store-bof" : "";
    return s;
}

std::string Outcome(TMemDataSet& ds, bool found) {
    return (found ? "found, " : "not found, ") + Position(ds);
}

struct Case {
    const char* name;
    const char* fields;
    Variant values;
    TLocateExOptions options;
    std::function<void(TMemDataSet&)> start; // the position the locate starts from
};

void FromFirst(TMemDataSet& ds) {
    ds.First();
}
void FromLast(TMemDataSet& ds) {
    ds.Last();
}
void FromTheFirstTwo(TMemDataSet& ds) {
    ds.First();
    ds.LocateEx("ID", 2, 0);
}

const Case Cases[] = {
    {"integer", "ID", 2, 0, FromFirst},
    {"integer upwards from the end", "ID", 2, Opt(lxUp), FromLast},
    {"integer, the next one", "ID", 2, Opt(lxNext), FromTheFirstTwo},
    {"integer nobody has", "ID", 6, 0, FromLast},
    {"integer nearest", "ID", 4, Opt(lxNearest), FromFirst},
    {"integer nearest past every key", "ID", 99, Opt(lxNearest), FromFirst},
    {"integer below every key", "ID", -5, 0, FromLast},
    {"null integer", "ID", Null(), 0, FromLast},
    {"integer as text", "ID", "3", 0, FromFirst},
    {"text that is no integer", "ID", "abc", 0, FromFirst},
    {"two keys, the index first", "ID;CITY", VarArrayOf({2, "Olinda"}), 0, FromLast},
    {"two keys, the index second", "CITY;ID", VarArrayOf({"Belem", 2}), 0, FromFirst},
    {"two keys, one null", "NAME;CITY", VarArrayOf({Null(), "Olinda"}), 0, FromFirst},
    {"two keys nobody has", "ID;NAME", VarArrayOf({2, "b9"}), 0, FromFirst},
    {"text", "NAME", "b1", 0, FromLast},
    {"text in the other case", "NAME", "B1", 0, FromLast},
    {"text, case-insensitive", "NAME", "B1", Opt(lxCaseInsensitive), FromLast},
    {"text, partial key", "NAME", "b", Opt(lxPartialKey), FromLast},
    {"text, partial key and case-insensitive", "NAME", "B", Opt(lxPartialKey) | Opt(lxCaseInsensitive),
     FromLast},
    {"text, partial compare", "CITY", "lin", Opt(lxPartialCompare), FromFirst},
    {"text nearest", "NAME", "b15", Opt(lxNearest), FromFirst},
    {"text above ASCII", "CITY", "\xC3\x81vila", 0, FromFirst},
    {"text above ASCII, case-insensitive", "CITY", "\xC3\xA1VILA", Opt(lxCaseInsensitive), FromFirst},
    {"text, a prefix of the value", "CITY", "Sant", 0, FromFirst},
    {"empty text", "NAME", "", 0, FromFirst},
    {"null text", "NAME", Null(), 0, FromFirst},
    {"double", "PRICE", 2.25, 0, FromLast},
    {"double, as text", "PRICE", "3.5", 0, FromFirst},
    {"double nearest", "PRICE", 3.0, Opt(lxNearest), FromFirst},
    {"null double", "PRICE", Null(), 0, FromFirst},
    {"date", "SOLD", Day(45001), 0, FromLast},
    {"date upwards", "SOLD", Day(45001), Opt(lxUp), FromLast},
    {"large integer", "BIG", 5000000000LL, 0, FromLast},
    {"large integer from a small one", "BIG", 9, 0, FromFirst},
    {"boolean", "FLAG", false, 0, FromLast},
    {"wide text", "WIDE", "wb", 0, FromLast},
    {"wide text, case-insensitive", "WIDE", "WB", Opt(lxCaseInsensitive), FromFirst},
};

const View Views[] = {
    {"store order", "", "", {}, {}},
    {"by ID", "ID", "", {}, {}},
    {"by ID descending", "ID DESC", "", {}, {}},
    {"by ID and NAME", "ID;NAME", "", {}, {}},
    {"by NAME", "NAME", "", {}, {}},
    {"by NAME, case-insensitive", "NAME CIS", "", {}, {}},
    {"by NAME, binary", "NAME BIN", "", {}, {}},
    {"by CITY descending", "CITY DESC", "", {}, {}},
    {"by PRICE", "PRICE", "", {}, {}},
    {"by SOLD descending", "SOLD DESC", "", {}, {}},
    {"by BIG", "BIG", "", {}, {}},
    {"by FLAG", "FLAG", "", {}, {}},
    {"store order, filtered", "", "CITY <> 'Natal'", {}, {}},
    {"by ID, filtered", "ID", "ROW > 2", {}, {}},
    {"by ID, ranged", "ID", "", {2}, {3}},
    {"by ID, filtered and ranged", "ID", "NAME <> 'b1'", {2}, {4}},
};

void CompareEveryCase(TMemDataSet& plain, TMemDataSet& general, const View& view) {
    for (const Case& c : Cases) {
        SCOPED_TRACE(std::string(view.name) + ": " + c.name);
        c.start(plain);
        c.start(general);
        ASSERT_EQ(Position(plain), Position(general)) << "the same start";
        const bool generalFound = general.LocateEx(c.fields, c.values, c.options);
        const bool plainFound = plain.LocateEx(c.fields, c.values, c.options);
        EXPECT_EQ(Outcome(plain, plainFound), Outcome(general, generalFound));
        // Lookup keeps the position; its answer is the located record's.
        c.start(plain);
        c.start(general);
        const Variant plainValue = plain.Lookup(c.fields, c.values, "ROW");
        const Variant generalValue = general.Lookup(c.fields, c.values, "ROW");
        EXPECT_EQ(plainValue.IsNull() ? "null" : plainValue.AsString(),
                  generalValue.IsNull() ? "null" : generalValue.AsString());
        EXPECT_EQ(Position(plain), Position(general)) << "after the lookup";
    }
}

} // namespace

TEST(MemDataSetLocatePlain, FindsWhatTheStoresOwnComparisonsFind) {
    for (const View& view : Views) {
        SCOPED_TRACE(view.name);
        auto plain = MakePlainDataSet(Columns);
        auto general = MakeDataSet(Columns);
        for (TMemDataSet* ds : {plain.get(), general.get()}) {
            ds->Open();
            Fill(*ds);
            Apply(*ds, view);
        }
        CompareEveryCase(*plain, *general, view);
        // A changed list: a key moved, a row added, one removed; the
        // positions by record number are taken afresh.
        for (TMemDataSet* ds : {plain.get(), general.get()}) {
            ds->CancelRange();
            ds->Locate("ROW", 4, 0);
            ds->Edit();
            ds->FieldByName("ID")->SetAsInteger(3);
            ds->FieldByName("NAME")->SetAsString("b0");
            ds->Post();
            ds->Append();
            ds->FieldByName("ROW")->SetAsInteger(10);
            ds->FieldByName("ID")->SetAsInteger(2);
            ds->FieldByName("NAME")->SetAsString("b1");
            ds->Post();
            ds->Locate("ROW", 3, 0);
            ds->Delete();
            Apply(*ds, view);
        }
        CompareEveryCase(*plain, *general, view);
    }
}

// The answers themselves on a plain store, for the options whose reading in
// place differs most from the store's calls.
TEST(MemDataSetLocatePlain, FindsTheExpectedRecords) {
    struct Expect {
        const char* index;
        const char* fields;
        Variant values;
        TLocateExOptions options;
        const char* outcome;
    };
    const Expect cases[] = {
        {"ID", "ID", 2, 0, "found, row 2"},
        {"ID", "ID", 4, Opt(lxNearest), "found, row 8"},
        {"ID", "ID", Null(), 0, "found, row 7"},
        {"ID", "ID;CITY", VarArrayOf({2, "Olinda"}), 0, "found, row 6"},
        {"", "ID", 2, 0, "found, row 2"},
        {"", "ID", 4, Opt(lxNearest), "found, row 1"},
        {"NAME", "NAME", "B2", 0, "found, row 4"},
        {"NAME", "NAME", "b2", 0, "not found, row 9 bof"},
        {"NAME CIS", "NAME", "b2", Opt(lxCaseInsensitive), "found, row 4"},
        {"", "NAME", "B", Opt(lxPartialKey) | Opt(lxCaseInsensitive), "found, row 2"},
        {"", "CITY", "SANTOS", Opt(lxCaseInsensitive), "found, row 2"},
        {"", "CITY", "ndA", Opt(lxPartialCompare) | Opt(lxCaseInsensitive), "found, row 6"},
        {"PRICE", "PRICE", 2.25, 0, "found, row 2"},
        {"", "BIG", 5000000000LL, 0, "found, row 1"},
        {"", "FLAG", false, 0, "found, row 2"},
        {"SOLD DESC", "SOLD", Day(45001), 0, "found, row 2"},
    };
    for (const Expect& c : cases) {
        SCOPED_TRACE(std::string(c.index) + ": " + c.fields);
        auto ds = MakePlainDataSet(Columns);
        ds->Open();
        Fill(*ds);
        ds->SetIndexFieldNames(c.index);
        ds->First();
        const bool found = ds->LocateEx(c.fields, c.values, c.options);
        EXPECT_EQ(Outcome(*ds, found), c.outcome);
    }
}

// A long list sorted by an integer column is searched through a sorted copy
// of the column, made after a few locates; every answer is checked against
// the rows, so a row whose value changes in place without the list
// hearing of it (as when applied updates bring back a server's values) is
// still found by its new value and not by its old one.
TEST(MemDataSetLocatePlain, LongSortedListAnswersAsItsRowsDo) {
    const std::vector<Column> columns = {{"ROW", dtInt32}, {"ID", dtInt32}, {"BIG", dtInt64}};
    auto plain = MakePlainDataSet(columns);
    auto general = MakeDataSet(columns);
    for (TMemDataSet* ds : {plain.get(), general.get()}) {
        ds->Open();
        // Runs of three equal values, 0 to 990 by tens, and two nulls.
        for (int row = 1; row <= 302; ++row) {
            ds->Append();
            ds->FieldByName("ROW")->SetAsInteger(row);
            if (row <= 300) {
                ds->FieldByName("ID")->SetAsInteger((row - 1) / 3 * 10);
                ds->FieldByName("BIG")->SetAsVariant(Variant(5000000000LL - (row - 1) / 3));
            }
            ds->Post();
        }
    }
    struct Probe {
        const char* index;
        const char* field;
        Variant key;
        TLocateExOptions options;
    };
    const Probe probes[] = {
        {"ID", "ID", 500, 0},
        {"ID", "ID", 505, 0},
        {"ID", "ID", 0, 0},
        {"ID", "ID", 990, 0},
        {"ID", "ID", -1, 0},
        {"ID", "ID", 1000, 0},
        {"ID", "ID", 500, Opt(lxNext)},
        {"ID", "ID", "730", 0},
        {"ID DESC", "ID", 500, 0},
        {"ID DESC", "ID", 505, 0},
        {"ID DESC", "ID", 0, 0},
        {"ID DESC", "ID", 1000, 0},
        {"BIG", "BIG", 4999999950LL, 0},
        {"BIG", "BIG", 4999999900LL, 0},
        {"BIG", "BIG", 7, 0},
    };
    // Each index alone, and the ID order ranged and filtered.
    struct Order {
        const char* index;
        std::vector<Variant> rangeFrom, rangeTo;
        const char* filter;
    };
    const Order orders[] = {{"ID", {}, {}, ""},          {"ID DESC", {}, {}, ""},
                            {"BIG", {}, {}, ""},         {"ID", {300}, {600}, ""},
                            {"ID", {}, {}, "ROW > 100"}, {"ID", {505}, {990}, "ROW <> 200"}};
    auto compareProbes = [&](const char* when) {
        for (const Order& order : orders) {
            for (TMemDataSet* ds : {plain.get(), general.get()}) {
                ds->SetIndexFieldNames(order.index);
                ds->SetFilter(order.filter);
                ds->SetFiltered(*order.filter != 0);
                if (!order.rangeFrom.empty()) ds->SetRange(order.rangeFrom, order.rangeTo);
            }
            // The same probes three times: the copy is made on the way.
            for (int round = 0; round < 3; ++round) {
                for (const Probe& p : probes) {
                    if (std::string(p.index) != order.index) continue;
                    SCOPED_TRACE(std::string(when) + ", by " + order.index + " " + order.filter + ": " +
                                 p.key.AsString());
                    plain->First();
                    general->First();
                    const bool generalFound = general->LocateEx(p.field, p.key, p.options);
                    const bool plainFound = plain->LocateEx(p.field, p.key, p.options);
                    EXPECT_EQ(Outcome(*plain, plainFound), Outcome(*general, generalFound));
                }
            }
            for (TMemDataSet* ds : {plain.get(), general.get()}) {
                if (!order.rangeFrom.empty()) ds->CancelRange();
                ds->SetFiltered(false);
            }
        }
    };
    compareProbes("as filled");
    // ID 500 (rows 151 to 153) becomes 505 in row 152, which stays where
    // it is; undone, it is 500 again in the same place.
    for (TMemDataSet* ds : {plain.get(), general.get()}) {
        ds->SetIndexFieldNames("ID");
        ASSERT_TRUE(ds->Locate("ROW", 152, 0));
        ds->Edit();
        ds->FieldByName("ID")->SetAsInteger(505);
        ds->Post();
    }
    compareProbes("changed");
    // Row 152's 505 is overwritten with 507 in the row itself, which the
    // list does not hear of (the order still holds): the copy made before
    // still says 505.
    for (TMemDataSet* ds : {plain.get(), general.get()}) {
        ds->SetIndexFieldNames("ID");
        for (int round = 0; round < 3; ++round)
            ASSERT_TRUE(ds->LocateEx("ID", 505, 0));
        auto* store = dynamic_cast<TMemData*>(ds->Data());
        ASSERT_NE(store, nullptr);
        const std::int32_t written = 507;
        std::memcpy(store->ItemRecBuf(store->GetCurrentItem()) + store->FindField("ID")->DataOffset(),
                    &written, sizeof written);
    }
    for (const int key : {505, 507, 500, 510}) {
        SCOPED_TRACE("written in place: " + std::to_string(key));
        plain->First();
        general->First();
        const bool generalFound = general->LocateEx("ID", key, 0);
        const bool plainFound = plain->LocateEx("ID", key, 0);
        EXPECT_EQ(Outcome(*plain, plainFound), Outcome(*general, generalFound));
    }
    EXPECT_FALSE(plain->LocateEx("ID", 505, 0));
    EXPECT_TRUE(plain->LocateEx("ID", 507, 0));
    EXPECT_EQ(plain->FieldByName("ROW")->AsInteger(), 152);
}
