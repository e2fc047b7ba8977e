// Locate and lookup: bisection over a sorted store, scanning, partial and
// case-insensitive keys, nearest and directional searches, nulls and keys
// that do not convert.
#include "MemDSTestSupport.h"

#include "framework/Text.h"

#include <gtest/gtest.h>

using namespace memdstest;

namespace {

// The enumerator is a bit position, so the shift turns it into a mask and several options can be
// joined with |. A plain 0 asks for an exact, case-sensitive search.
constexpr TLocateExOptions Opt(TLocateExOption o) {
    return TLocateExOptions(1u << o);
}

// ID NAME CITY; one row without an ID.
std::unique_ptr<TMemDataSet> Cities(const std::string& index) {
    // ID 2 occurs three times, 4 is absent, and Santos and santos differ only in case. The
    // expected answers below depend on these values and on the order of the rows.
    auto ds = MakeDataSet({{"ID", dtInt32}, {"NAME", dtString, 20}, {"CITY", dtString, 20}});
    ds->Open();
    const struct {
        Variant id;
        const char* name;
        const char* city;
    } rows[] = {{5, "e", "Recife"}, {2, "b1", "Santos"}, {1, "a", "Natal"},     {2, "b2", "Belem"},
                {3, "c", "santos"}, {2, "b3", "Olinda"}, {Null(), "n", "Natal"}};
    for (const auto& r : rows)
        AddRow(*ds, {r.id, r.name, r.city});
    // Sorting comes after the rows are in. By ID they stand as n, a, b1, b2, b3, c, e, with the
    // null first and the three 2s in the order they were added. An empty index keeps the order of
    // adding.
    ds->SetIndexFieldNames(index);
    ds->First();
    return ds;
}

// NAME is unique, while ID and CITY repeat, so it tells which row of a run was found.
std::string Name(TMemDataSet& ds) {
    return ds.FieldByName("NAME")->AsString();
}

} // namespace

TEST(MemDataSetLocate, FindsTheEdgeOfARunOfEqualIndexedKeys) {
    auto ds = Cities("ID");
    EXPECT_TRUE(ds->LocateEx("ID", 2, 0));
    EXPECT_EQ(Name(*ds), "b1") << "first of the run";
    // An upward search runs back from the current record, so it has to start at the end: from e it
    // passes c and meets b3 first.
    ds->Last();
    EXPECT_TRUE(ds->LocateEx("ID", 2, Opt(lxUp)));
    EXPECT_EQ(Name(*ds), "b3") << "searching upwards from the end ends on the last of the run";
    EXPECT_TRUE(ds->Locate("ID", 5, 0));
    EXPECT_EQ(Name(*ds), "e");
    EXPECT_TRUE(ds->Locate("ID", 1, 0));
    EXPECT_EQ(Name(*ds), "a");
    EXPECT_FALSE(ds->Locate("ID", 4, 0));
    EXPECT_EQ(Name(*ds), "a") << "a failed locate stays put";
}

TEST(MemDataSetLocate, DescendingIndexStillFindsEveryKey) {
    auto ds = Cities("ID DESC");
    for (int id : {1, 2, 3, 5})
        EXPECT_TRUE(ds->Locate("ID", id, 0)) << id;
    // Descending order turns the keys round, yet the row expected from the run of 2s is still b1.
    ds->Locate("ID", 2, 0);
    EXPECT_EQ(Name(*ds), "b1");
    EXPECT_FALSE(ds->Locate("ID", 4, 0));
}

TEST(MemDataSetLocate, KeysBeyondTheIndexAreScannedWithinTheRun) {
    auto ds = Cities("ID");
    EXPECT_TRUE(ds->Locate("ID;CITY", VarArrayOf({2, "Olinda"}), 0));
    EXPECT_EQ(Name(*ds), "b3");
    EXPECT_TRUE(ds->Locate("CITY;ID", VarArrayOf({"Belem", 2}), 0)) << "key order does not matter";
    EXPECT_EQ(Name(*ds), "b2");
    // ID 3 and Olinda both exist, but in different rows; one row has to match all keys.
    EXPECT_FALSE(ds->Locate("ID;CITY", VarArrayOf({3, "Olinda"}), 0));
    // Many keys (a field may be named twice): the index leads, the rest scan.
    EXPECT_TRUE(ds->Locate("CITY;NAME;ID;CITY;NAME", VarArrayOf({"Belem", "b2", 2, "Belem", "b2"}), 0));
    EXPECT_EQ(Name(*ds), "b2");
    // NAME is asked to be both b2 and b3, which no row can satisfy, so a repeated field's second
    // value must be compared too.
    EXPECT_FALSE(ds->Locate("CITY;NAME;ID;CITY;NAME", VarArrayOf({"Belem", "b2", 2, "Belem", "b3"}), 0));
}

TEST(MemDataSetLocate, PartialAndCaseInsensitiveKeys) {
    auto ds = Cities("NAME");
    EXPECT_TRUE(ds->Locate("NAME", "b", LocateBit(loPartialKey)));
    EXPECT_EQ(Name(*ds), "b1");
    auto byCity = Cities("CITY");
    EXPECT_TRUE(byCity->Locate("CITY", "SANTOS", LocateBit(loCaseInsensitive)))
        << "a case-sensitive index is scanned for a case-insensitive key";
    // Santos and santos both match, so the check accepts either one.
    EXPECT_TRUE(SameText(byCity->FieldByName("CITY")->AsString(), "santos"));
    EXPECT_FALSE(byCity->Locate("CITY", "SANTOS", 0));
    // A partial compare matches inside the value: "lin" is found in Olinda, where a partial key
    // would need it at the start.
    EXPECT_TRUE(byCity->LocateEx("CITY", "lin", Opt(lxPartialCompare)));
    EXPECT_EQ(Name(*byCity), "b3");
}

TEST(MemDataSetLocate, NearestStopsOnTheNextLargerKey) {
    auto ds = Cities("ID");
    EXPECT_TRUE(ds->LocateEx("ID", 4, Opt(lxNearest)));
    EXPECT_EQ(Name(*ds), "e") << ds->FieldByName("ID")->AsString();
    // LocateRecord is called directly here to see the store left at its end, before LocateEx
    // settles the dataset on a record.
    EXPECT_TRUE(ds->LocateRecord("ID", 9, Opt(lxNearest), false)) << "past every key: true, at the end";
    EXPECT_TRUE(ds->Data()->GetEOF());
    EXPECT_TRUE(ds->LocateEx("ID", 9, Opt(lxNearest)));
    EXPECT_EQ(Name(*ds), "e") << "the dataset shows the last record";
}

TEST(MemDataSetLocate, NextFromTheLastRecordFindsNothingAndStays) {
    auto ds = Cities("ID");
    ds->Last();
    const std::string last = Name(*ds);
    // The search starts after the current record, so e does not count although its ID is 5.
    EXPECT_FALSE(ds->LocateEx("ID", 5, Opt(lxNext)));
    EXPECT_EQ(Name(*ds), last);
    ds->First();
    ASSERT_TRUE(ds->LocateEx("ID", 2, 0));
    EXPECT_TRUE(ds->LocateEx("ID", 2, Opt(lxNext)));
    EXPECT_EQ(Name(*ds), "b2");
}

TEST(MemDataSetLocate, NullKeyMatchesOnlyNullValues) {
    // Once by scanning, where the null row comes last, and once by the index, where it sorts
    // first.
    for (const char* index : {"", "ID"}) {
        auto ds = Cities(index);
        EXPECT_TRUE(ds->Locate("ID", Null(), 0)) << index;
        EXPECT_EQ(Name(*ds), "n") << index;
    }
}

TEST(MemDataSetLocate, TextKeyOnAnIntegerIndexIsConverted) {
    auto ds = Cities("ID");
    EXPECT_TRUE(ds->Locate("ID", "3", 0));
    EXPECT_EQ(Name(*ds), "c");
    ds->First();
    // A text that is no number matches nothing, not the row whose ID is null.
    EXPECT_FALSE(ds->Locate("ID", "abc", 0));
    EXPECT_EQ(Name(*ds), "n") << "the null ID sorts first and stays current";
    auto unsorted = Cities("");
    EXPECT_TRUE(unsorted->Locate("ID", "3", 0)) << "unsorted: text compared with the value's text";
    EXPECT_FALSE(unsorted->Locate("ID", "abc", 0));
}

TEST(MemDataSetLocate, EmptyDatasetFindsNothingButNearestSucceeds) {
    auto ds = MakeDataSet({{"ID", dtInt32}});
    ds->Open();
    EXPECT_FALSE(ds->Locate("ID", 1, 0));
    // This agrees with a nearest search past every key, which also succeeds without a matching
    // record.
    EXPECT_TRUE(ds->LocateEx("ID", 1, Opt(lxNearest)));
}

TEST(MemDataSetLocate, UnknownKeyFieldIsReported) {
    auto ds = Cities("");
    try {
        ds->Locate("NOPE", 1, 0);
        // Reached only if no error was thrown; FAIL leaves the test at once.
        FAIL() << "expected an error";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Field NOPE not found");
    }
}

TEST(MemDataSetLocate, LookupReadsResultFieldsWithoutMoving) {
    auto ds = Cities("ID");
    // The starting record is neither of the rows looked up below, e and b3, so a lookup that moved
    // the dataset would show in the last check.
    ds->SetRecNo(3);
    const std::string current = Name(*ds);
    EXPECT_EQ(ds->Lookup("ID", 5, "CITY").AsString(), "Recife");
    // Several result fields come back as an array in the order they were named, here NAME and then
    // ID.
    const Variant both = ds->Lookup("ID;CITY", VarArrayOf({2, "Olinda"}), "NAME;ID");
    ASSERT_TRUE(both.IsArray());
    EXPECT_EQ(both.GetElement(0).AsString(), "b3");
    EXPECT_EQ(both.GetElement(1).AsInteger(), 2);
    EXPECT_TRUE(ds->Lookup("ID", 42, "CITY").IsNull());
    EXPECT_EQ(Name(*ds), current);
}

TEST(MemDataSetLocate, FindNextStepsThroughRecordsPassingTheFilter) {
    auto ds = Cities("");
    // The filter text is set but not switched on. Only a and n, the third and seventh rows added,
    // pass it.
    ds->SetFilter("CITY = 'Natal'");
    EXPECT_TRUE(ds->FindFirst());
    EXPECT_EQ(Name(*ds), "a");
    EXPECT_TRUE(ds->FindNext());
    EXPECT_EQ(Name(*ds), "n");
    EXPECT_FALSE(ds->FindNext());
    EXPECT_EQ(Name(*ds), "n");
    EXPECT_FALSE(ds->Filtered()) << "the search filters without filtering the dataset";
    EXPECT_EQ(ds->RecordCount(), 7);
}
