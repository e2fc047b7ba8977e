// Filters, sort order, key ranges and local master/detail of the memory
// dataset.
#include "MemDSTestSupport.h"

#include "platform/Dispatcher.h"

#include <gtest/gtest.h>

using namespace memdstest;

namespace {

using Strings = std::vector<std::string>;

// Returns an open dataset on its first row. The rows are out of order in each column and the names
// mix upper and lower case, so sorting, filtering and case rules all leave a visible trace.
std::unique_ptr<TMemDataSet> Items() {
    auto ds = MakeDataSet({{"GRP", dtInt32}, {"SEQ", dtInt32}, {"NAME", dtString, 20}});
    ds->Open();
    const struct {
        int grp, seq;
        const char* name;
    } rows[] = {{2, 1, "Dd"}, {1, 5, "bb"}, {1, 7, "Cc"}, {3, 1, "ee"}, {1, 3, "aa"}, {2, 2, "ff"}};
    for (const auto& r : rows)
        AddRow(*ds, {r.grp, r.seq, r.name});
    ds->First();
    return ds;
}

} // namespace

// Text and event are combined with a logical and. The text leaves SEQ 5, 7 and 3 of group 1, then
// the event drops the 3. Each change takes effect at once while filtering is on, without
// reopening.
TEST(MemDataSetFilter, FilterTextAndEventRestrictTheRows) {
    auto ds = Items();
    ds->SetFiltered(true);
    EXPECT_EQ(ds->RecordCount(), 6) << "an empty filter text shows every row";
    ds->SetFilter("GRP = 1");
    EXPECT_EQ(Values(*ds, "NAME"), (Strings{"bb", "Cc", "aa"}));
    ds->SetOnFilterRecord([](TDataSet* d, bool& accept) { accept = d->FieldByName("SEQ")->AsInteger() > 3; });
    EXPECT_EQ(Values(*ds, "NAME"), (Strings{"bb", "Cc"}));
    ds->SetFilter("");
    EXPECT_EQ(Values(*ds, "NAME"), (Strings{"bb", "Cc"})) << "the event alone still applies";
    ds->SetFiltered(false);
    EXPECT_EQ(ds->RecordCount(), 6);
}

TEST(MemDataSetFilter, CaseInsensitiveFilterOption) {
    auto ds = Items();
    ds->SetFilter("NAME = 'CC'");
    ds->SetFiltered(true);
    EXPECT_EQ(ds->RecordCount(), 0);
    // Changing the options re-evaluates the active filter, so "Cc" now equals 'CC'.
    ds->SetFilterOptions(FilterBit(foCaseInsensitive));
    EXPECT_EQ(Values(*ds, "NAME"), (Strings{"Cc"}));
}

TEST(MemDataSetFilter, FailingFilterEventIsReportedAndFilteringGoesOn) {
    auto ds = Items();
    std::vector<std::string> reported;
    // The handler is shared by all datasets and refers to a local vector, so it must be removed
    // before the test ends.
    TDataSet::SetExceptionHandler([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const Exception& x) {
            reported.push_back(x.Message());
        }
    });
    ds->SetOnFilterRecord([](TDataSet* d, bool& accept) {
        // Throws before accept is assigned, so the row keeps the value that accept had on entry.
        if (d->FieldByName("NAME")->AsString() == "ee") throw EDatabaseError("bad row");
        accept = d->FieldByName("GRP")->AsInteger() != 1;
    });
    ds->SetFiltered(true);
    EXPECT_EQ(Values(*ds, "NAME"), (Strings{"Dd", "ee", "ff"})) << "the failing row counts as accepted";
    // One report, although Values walks the rows afterwards: the outcome of the filter is kept and
    // moving through the rows does not run the event again.
    EXPECT_EQ(reported, (Strings{"bad row"}));
    TDataSet::SetExceptionHandler(nullptr);
}

TEST(MemDataSetFilter, IndexFieldNamesSortTheRows) {
    auto ds = Items();
    struct Case {
        const char* index;
        Strings names;
    };
    // Fields are separated by semicolons and DESC applies to the field it follows. Neither form of
    // the NAME index sorts by byte value, which would put "Cc" and "Dd" before "aa". Equal keys
    // keep insertion order, as "Dd" and "ee" do with SEQ 1, and an empty index restores insertion
    // order for all rows.
    const Case cases[] = {{"NAME", {"aa", "bb", "Cc", "Dd", "ee", "ff"}},
                          {"NAME CS", {"aa", "bb", "Cc", "Dd", "ee", "ff"}},
                          {"SEQ DESC", {"Cc", "bb", "aa", "ff", "Dd", "ee"}},
                          {"GRP;SEQ DESC", {"Cc", "bb", "aa", "ff", "Dd", "ee"}},
                          {"GRP DESC;SEQ", {"ee", "Dd", "ff", "aa", "bb", "Cc"}},
                          {"", {"Dd", "bb", "Cc", "ee", "aa", "ff"}}};
    for (const Case& c : cases) {
        ds->SetIndexFieldNames(c.index);
        EXPECT_EQ(Values(*ds, "NAME"), c.names) << c.index;
    }
    ds->SetIndexFieldNames("SEQ");
    AddRow(*ds, {9, 4, "new"});
    EXPECT_EQ(Values(*ds, "SEQ"), (Strings{"1", "1", "2", "3", "4", "5", "7"}))
        << "new rows take their sorted place";
}

// A bound may name fewer fields than the index, and then just those leading fields are compared.
// In index order the rows are (1,3) aa, (1,5) bb, (1,7) Cc, (2,1) Dd, (2,2) ff and (3,1) ee. From
// (1,5) to (2,1) gives bb, Cc and Dd, or Cc alone when both ends are exclusive. An exclusive start
// of 1 skips the whole of group 1.
TEST(MemDataSetFilter, RangesKeepTheRowsBetweenTheBounds) {
    auto ds = Items();
    ds->SetIndexFieldNames("GRP;SEQ");
    struct Case {
        std::vector<Variant> start, end;
        bool startExclusive, endExclusive;
        Strings names;
    };
    const Case cases[] = {
        {{1}, {1}, false, false, {"aa", "bb", "Cc"}},
        {{1, 5}, {2, 1}, false, false, {"bb", "Cc", "Dd"}},
        {{1, 5}, {2, 1}, true, true, {"Cc"}},
        {{1}, {2}, true, false, {"Dd", "ff"}},
        {{1, 4}, {3}, true, true, {"bb", "Cc", "Dd", "ff"}},
    };
    for (const Case& c : cases) {
        ds->SetRange(c.start, c.end, c.startExclusive, c.endExclusive);
        EXPECT_TRUE(ds->Ranged());
        EXPECT_EQ(Values(*ds, "NAME"), c.names);
    }
    ds->CancelRange();
    EXPECT_EQ(ds->RecordCount(), 6);
    ds->SetRange({2}, {3});
    // The bounds are values of the old index fields and mean nothing under another order, so all
    // six rows return.
    ds->SetIndexFieldNames("NAME");
    EXPECT_FALSE(ds->Ranged()) << "a new sort order removes the range";
    EXPECT_EQ(ds->RecordCount(), 6);
}

TEST(MemDataSetFilter, RangeEditingNeedsAnIndexAndTheSetKeyState) {
    auto ds = Items();
    EXPECT_EQ(ErrorOf([&] { ds->SetRangeStart(); }), "No index currently active");
    ds->SetIndexFieldNames("SEQ");
    EXPECT_EQ(ErrorOf([&] { ds->SetKeyExclusive(true); }), "Dataset not in edit or insert mode");
    // Enters the key-editing state, where assignments to fields fill the bound and leave the
    // current record alone.
    ds->SetRangeStart();
    ds->FieldByName("SEQ")->SetAsInteger(3);
    // Applies to the bound being edited, here the start. The end stays inclusive, so the range is
    // 3 < SEQ <= 5 and holds just the row with 5.
    ds->SetKeyExclusive(true);
    ds->SetRangeEnd();
    ds->FieldByName("SEQ")->SetAsInteger(5);
    ds->ApplyRange();
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(Values(*ds, "NAME"), (Strings{"bb"}));
    // Reopens the start bound with its value 3 and its exclusive flag intact. Clearing the flag is
    // enough to bring in "aa", whose SEQ is 3.
    ds->EditRangeStart();
    EXPECT_TRUE(ds->KeyExclusive());
    ds->SetKeyExclusive(false);
    ds->ApplyRange();
    EXPECT_EQ(Values(*ds, "NAME"), (Strings{"aa", "bb"}));
}

namespace {
// The detail rows are added before the link is made, so their MASTER_ID values are the ones given
// here and not the key of the current master row.
struct MasterDetail {
    std::unique_ptr<TMemDataSet> master = MakeDataSet({{"ID", dtInt32}, {"NAME", dtString, 10}});
    std::unique_ptr<TMemDataSet> detail =
        MakeDataSet({{"LINE", dtInt32}, {"MASTER_ID", dtInt64}, {"TEXT", dtString, 10}});
    TDataSource source{nullptr};
    MasterDetail() {
        master->Open();
        AddRow(*master, {1, "one"});
        AddRow(*master, {2, "two"});
        AddRow(*master, {Null(), "none"});
        detail->Open();
        AddRow(*detail, {1, 1, "a"});
        AddRow(*detail, {2, 2, "b"});
        AddRow(*detail, {3, 1, "c"});
        AddRow(*detail, {4, Null(), "d"});
        source.SetDataSet(master.get());
        detail->SetMasterSource(&source);
        detail->SetMasterFields("ID");
        detail->SetDetailFields("MASTER_ID");
        // Adding rows leaves the master on the last one, so it is moved back to ID 1, where the
        // tests start.
        master->First();
    }
    // Members are destroyed in reverse order, the source before the detail. Unlinking first keeps
    // the detail from holding a pointer to a destroyed source.
    ~MasterDetail() { detail->SetMasterSource(nullptr); }
};
} // namespace

TEST(MemDataSetMasterDetail, DetailFollowsTheMasterRecord) {
    MasterDetail md;
    EXPECT_EQ(Values(*md.detail, "TEXT"), (Strings{"a", "c"})) << "integer master, large-integer detail";
    md.master->Next();
    EXPECT_EQ(Values(*md.detail, "TEXT"), (Strings{"b"}));
    md.master->Next();
    EXPECT_EQ(Values(*md.detail, "TEXT"), (Strings{"d"})) << "a null master value shows the null rows";
    md.master->First();
    // The master stands on ID 1 again, and Append copies that key into MASTER_ID before any field
    // is set, so the posted row still belongs to the visible detail rows.
    md.detail->Append();
    EXPECT_EQ(md.detail->FieldByName("MASTER_ID")->AsLargeInt(), 1) << "new detail rows take the master key";
    md.detail->FieldByName("TEXT")->SetAsString("e");
    md.detail->Post();
    EXPECT_EQ(Values(*md.detail, "TEXT"), (Strings{"a", "c", "e"}));
}

// A master without rows differs from a master row with a null key: here even the detail row with a
// null MASTER_ID stays hidden.
TEST(MemDataSetMasterDetail, EmptyMasterShowsNoDetailRows) {
    MasterDetail md;
    md.master->SetFilter("ID = 99");
    md.master->SetFiltered(true);
    EXPECT_TRUE(md.master->IsEmpty());
    EXPECT_EQ(md.detail->RecordCount(), 0);
    md.master->SetFiltered(false);
    EXPECT_EQ(Values(*md.detail, "TEXT"), (Strings{"a", "c"}));
}

TEST(MemDataSetMasterDetail, DelayedRefreshRunsOnceAfterQuickMasterMoves) {
    auto& loop = platform::Dispatcher::Instance();
    // The delayed refresh is run by this loop, so the test thread must own it before a delay is
    // set.
    loop.BindToCurrentThread();
    MasterDetail md;
    md.detail->SetDetailDelay(300);
    int refreshes = 0;
    md.detail->AfterScroll = [&](TDataSet*) { ++refreshes; };
    md.master->Next();
    md.master->Prior();
    md.master->Next();
    // The loop has not run since the moves, so the refresh is still pending.
    EXPECT_EQ(refreshes, 0);
    // The 30000 is an upper limit for slow machines; the call returns as soon as the first refresh
    // has happened.
    EXPECT_TRUE(loop.RunUntil([&] { return refreshes > 0; }, 30000));
    // Runs on for longer than the 300 delay, so a second refresh left over from the three moves
    // would be counted too.
    loop.RunUntil([] { return false; }, 400);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(Values(*md.detail, "TEXT"), (Strings{"b"}));
}

TEST(MemDataSetMasterDetail, MasterMustBeAMemoryDataSet) {
    MasterDetail md;
    // A master of another dataset class is refused when the links are built.
    struct Other : TDataSet {
        using TDataSet::TDataSet;
        bool GetFieldData(TField*, void*) override { return false; }
        void SetFieldData(TField*, const void*) override {}
        TRecordBuffer AllocRecordBuffer() override { return nullptr; }
        void FreeRecordBuffer(TRecordBuffer&) override {}
        // Reports the end at once, which makes this a dataset that can be opened but has no rows.
        TGetResult GetRecord(TRecordBuffer, TGetMode, bool) override { return grEOF; }
        void InternalOpen() override { open = true; }
        void InternalClose() override { open = false; }
        bool IsCursorOpen() const override { return open; }
        void InternalInitFieldDefs() override {}
        void InternalFirst() override {}
        void InternalLast() override {}
        void InternalGotoBookmark(const void*) override {}
        void InternalAddRecord(TRecordBuffer, bool) override {}
        bool open = false;
    } other(nullptr);
    other.Open();
    TDataSource otherSource(nullptr);
    otherSource.SetDataSet(&other);
    EXPECT_EQ(ErrorOf([&] { md.detail->SetMasterSource(&otherSource); }),
              "Master dataset must be inherited from TMemDataSet");
    // Unlinks the detail while otherSource still exists, because it is destroyed before md.
    md.detail->SetMasterSource(nullptr);
    // Closes while the object is still an Other, since a base class destructor can no longer reach
    // the overrides here.
    other.Close();
}
