// The memory dataset: opening over a record store, navigation, record
// numbers, editing, constraints, cached updates, bookmarks and data links.
#include "MemDSTestSupport.h"

#include <gtest/gtest.h>

using namespace memdstest;

namespace {

using Strings = std::vector<std::string>;

// Opens an empty dataset with no required or read-only columns and without cached updates, so
// posts meet no constraint and go straight through.
std::unique_ptr<TMemDataSet> People() {
    auto ds =
        MakeDataSet({{"ID", dtInt32}, {"NAME", dtString, 20}, {"NOTE", dtExtString, 40}, {"PRICE", dtFloat}});
    ds->Open();
    return ds;
}

// Numbering starts at 1 on each call, so filling twice gives duplicate IDs. Only ID and NAME are
// set, the other columns stay null, and the last row added is left current.
void Fill(TMemDataSet& ds, int count) {
    for (int i = 1; i <= count; ++i)
        AddRow(ds, {i, std::string("name") + std::to_string(i)});
}

} // namespace

TEST(MemDataSet, CreatesDefaultFieldsFromTheStoreDescriptors) {
    auto ds = MakeDataSet({{"ID", dtInt32},
                           {"NAME", dtString, 20},
                           {"WNAME", dtWideString, 15},
                           {"AMOUNT", dtBCD, 18, false, false, 4},
                           {"SMALL", dtInt16},
                           {"BIG", dtInt64},
                           {"WHEN", dtDateTime},
                           {"DAY", dtDate},
                           {"OK", dtBoolean},
                           {"MEMO", dtMemo},
                           {"EMPTYLEN", dtString, 0}});
    ds->Open();
    struct Case {
        const char* name;
        const char* cls;
        TFieldType type;
        int size;
    };
    // Size means different things by type: the length for the string fields, the scale for the BCD
    // field (4, while its precision of 18 is kept in the field definition), and 0 for the rest. A
    // string declared with length 0 still gets size 1.
    const Case cases[] = {
        {"ID", "TIntegerField", ftInteger, 0},           {"NAME", "TStringField", ftString, 20},
        {"WNAME", "TWideStringField", ftWideString, 15}, {"AMOUNT", "TBCDField", ftBCD, 4},
        {"SMALL", "TSmallintField", ftSmallint, 0},      {"BIG", "TLargeintField", ftLargeint, 0},
        {"WHEN", "TDateTimeField", ftDateTime, 0},       {"DAY", "TDateField", ftDate, 0},
        {"OK", "TBooleanField", ftBoolean, 0},           {"MEMO", "TMemoField", ftMemo, 0},
        {"EMPTYLEN", "TStringField", ftString, 1}};
    ASSERT_EQ(ds->FieldCount(), int(std::size(cases)));
    for (const Case& c : cases) {
        TField* f = ds->FieldByName(c.name);
        EXPECT_STREQ(f->ClassName(), c.cls) << c.name;
        EXPECT_EQ(f->DataType(), c.type) << c.name;
        EXPECT_EQ(f->Size(), c.size) << c.name;
    }
    EXPECT_EQ(ds->FieldDefs().Find("AMOUNT")->Precision(), 18);
    ds->Close();
    EXPECT_EQ(ds->FieldCount(), 0) << "default fields go with the cursor";
}

TEST(MemDataSet, NavigatesAndNumbersRecords) {
    auto ds = People();
    EXPECT_TRUE(ds->Bof());
    EXPECT_TRUE(ds->Eof());
    EXPECT_EQ(ds->RecNo(), 0) << "an empty dataset has no record number";
    Fill(*ds, 5);
    EXPECT_EQ(ds->RecordCount(), 5);
    ds->First();
    EXPECT_TRUE(ds->Bof());
    EXPECT_EQ(ds->RecNo(), 1);
    // MoveBy returns how far it really went. From row 1 a step of 3 reaches row 4; asking for 10
    // more covers just the one row that is left and sets Eof.
    EXPECT_EQ(ds->MoveBy(3), 3);
    EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 4);
    EXPECT_EQ(ds->MoveBy(10), 1) << "stops at the last record";
    EXPECT_TRUE(ds->Eof());
    EXPECT_EQ(ds->RecNo(), 5);
    // Leaving the last row must clear Eof again, or a loop that tests it would stop early.
    ds->Prior();
    EXPECT_FALSE(ds->Eof());
    EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 4);
    ds->Last();
    EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 5);
    ds->SetRecNo(2);
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "name2");
    ds->Close();
    EXPECT_EQ(ds->RecordCount(), 0) << "a closed dataset counts no records";
}

TEST(MemDataSet, NewRecordIsNumberedWhenPosted) {
    auto ds = People();
    Fill(*ds, 2);
    ds->Append();
    // The row is not in the store until Post, so it has no place to be numbered by. Posting makes
    // it the third row.
    EXPECT_EQ(ds->RecNo(), -1) << "a new record has no number yet";
    EXPECT_EQ(ds->UpdateStatus(), usUnmodified) << "without cached updates every status is unmodified";
    ds->FieldByName("ID")->SetAsInteger(3);
    ds->Post();
    EXPECT_EQ(ds->RecNo(), 3);
    EXPECT_EQ(ds->RecordCount(), 3);
}

TEST(MemDataSet, InsertPutsTheRecordBeforeTheCurrentOne) {
    auto ds = People();
    Fill(*ds, 3);
    // The insert takes its place from the current record, so this step decides where 99 lands:
    // between 1 and 2.
    ds->SetRecNo(2);
    ds->Insert();
    ds->FieldByName("ID")->SetAsInteger(99);
    ds->Post();
    EXPECT_EQ(Values(*ds, "ID"), (Strings{"1", "99", "2", "3"}));
}

TEST(MemDataSet, EditPostsOrCancelsTheChange) {
    auto ds = People();
    Fill(*ds, 3);
    ds->SetRecNo(2);
    ds->Edit();
    ds->FieldByName("NAME")->SetAsString("changed");
    // NOTE was null before the edit, so the cancel must restore the null and not just an older
    // string.
    ds->FieldByName("NOTE")->SetAsString("a longer note kept on the heap");
    EXPECT_TRUE(ds->Modified());
    // While the edit is open, the old value still gives what was there before it, next to the
    // changed one.
    EXPECT_EQ(ds->FieldByName("NAME")->OldValue().AsString(), "name2");
    ds->Cancel();
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "name2");
    EXPECT_TRUE(ds->FieldByName("NOTE")->IsNull());
    ds->Edit();
    ds->FieldByName("NOTE")->SetAsString("kept");
    ds->Post();
    // Moves away and back, so the value read next is the one stored for the row and not what was
    // left from editing.
    ds->First();
    ds->SetRecNo(2);
    EXPECT_EQ(ds->FieldByName("NOTE")->AsString(), "kept");
    EXPECT_EQ(ds->State(), dsBrowse);
}

TEST(MemDataSet, DeleteRemovesTheCurrentRecord) {
    auto ds = People();
    Fill(*ds, 3);
    ds->SetRecNo(2);
    ds->Delete();
    EXPECT_EQ(Values(*ds, "ID"), (Strings{"1", "3"}));
    // Values walks to the end of the dataset, so the position has to be set again before the next
    // edit.
    ds->First();
    ds->Edit();
    ds->FieldByName("NOTE")->SetAsString("being edited");
    // Delete is called without Post or Cancel, so it has to end the open edit by itself.
    ds->Delete();
    EXPECT_EQ(Values(*ds, "ID"), (Strings{"3"})) << "a record being edited can be deleted";
    auto empty = People();
    EXPECT_EQ(ErrorOf([&] { empty->Delete(); }), "Cannot perform this operation on an empty dataset");
}

TEST(MemDataSet, RefusesWritesOutsideTheRulesAndKeepsTheRecord) {
    auto ds =
        MakeDataSet({{"ID", dtInt32, 0, true}, {"CODE", dtString, 10, false, true}, {"NAME", dtString, 10}});
    ds->Open();
    // The empty Variant makes AddRow skip CODE. A value there would be refused, because the field
    // is read-only.
    AddRow(*ds, {1, Variant(), "one"});
    EXPECT_EQ(ErrorOf([&] { ds->FieldByName("NAME")->SetAsString("x"); }),
              "Dataset not in edit or insert mode");
    ds->Edit();
    EXPECT_EQ(ErrorOf([&] { ds->FieldByName("CODE")->SetAsString("x"); }), "Field 'CODE' cannot be modified");
    ds->FieldByName("ID")->Clear();
    // Clearing a required field is allowed and is only checked on Post. The failed post leaves the
    // edit open, which is why a Cancel follows and brings back the old ID.
    EXPECT_EQ(ErrorOf([&] { ds->Post(); }), "Field 'ID' must have a value");
    ds->Cancel();
    EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 1);
    EXPECT_EQ(ErrorOf([&] { ds->Post(); }), "Dataset not in edit or insert mode");
}

TEST(MemDataSet, DefaultExpressionsFillNewRecordsEvenReadOnlyOnes) {
    auto ds = MakeDataSet({{"ID", dtInt32}, {"CODE", dtString, 10, false, true}, {"CITY", dtString, 20}});
    ds->Open();
    // Expressions are given as text, so string defaults carry their own quotes while the number
    // stands bare. They are set before Append because that is when they are used.
    ds->FieldByName("CODE")->SetDefaultExpression("'X-1'");
    ds->FieldByName("CITY")->SetDefaultExpression("'Rio'");
    ds->FieldByName("ID")->SetDefaultExpression("7");
    ds->Append();
    EXPECT_EQ(ds->FieldByName("CODE")->AsString(), "X-1") << "quotes are removed, read-only is written";
    EXPECT_EQ(ds->FieldByName("CITY")->AsString(), "Rio");
    EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 7);
    ds->Post();
}

TEST(MemDataSet, FailingNewRecordEventCancelsTheInsert) {
    auto ds = People();
    Fill(*ds, 2);
    // The handler throws while the insert is under way, so the dataset has to return to browsing
    // by itself, with no half-made row left behind.
    ds->OnNewRecord = [](TDataSet*) { throw EDatabaseError("no new rows"); };
    EXPECT_EQ(ErrorOf([&] { ds->Append(); }), "no new rows");
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(ds->RecordCount(), 2);
}

TEST(MemDataSet, CachedUpdateOperationsNeedCachedUpdates) {
    auto ds = People();
    Fill(*ds, 1);
    // Wrapped as functions so that one loop can check them all. The dataset is open and has a row,
    // so the missing mode is what makes them fail.
    const std::function<void()> operations[] = {
        [&] { ds->ApplyUpdates(); },   [&] { ds->CommitUpdates(); }, [&] { ds->CancelUpdates(); },
        [&] { ds->RestoreUpdates(); }, [&] { ds->RevertRecord(); },  [&] { (void)ds->UpdateRecordTypes(); }};
    for (const auto& op : operations)
        EXPECT_EQ(ErrorOf(op), "Not in cached update mode");
    // The mode is fixed while the dataset is open, so it has to be chosen before Open.
    EXPECT_EQ(ErrorOf([&] { ds->SetCachedUpdates(true); }),
              "Cannot perform this operation on an open dataset");
}

namespace {
// Returns true from each hook so that the dataset treats the change as done. The tests then judge
// by the counts whether, and how often, the updater was reached.
class CountingUpdater : public TDataSetUpdater {
public:
    using TDataSetUpdater::TDataSetUpdater;
    bool PerformAppend() override {
        ++appends;
        return true;
    }
    bool PerformUpdate() override {
        ++updates;
        return true;
    }
    bool PerformDelete() override {
        ++deletes;
        return true;
    }
    int appends = 0, updates = 0, deletes = 0;
};

// The service must exist before the updater can be built on it, hence the check first. The service
// then owns the updater, so the returned reference is good only as long as the dataset keeps that
// service and updater.
CountingUpdater& InstallCountingUpdater(TMemDataSet& ds) {
    ds.CheckDataSetService();
    auto updater = std::make_unique<CountingUpdater>(ds.DataSetService());
    CountingUpdater& ref = *updater;
    ds.DataSetService()->SetDataSetUpdater(std::move(updater));
    return ref;
}
} // namespace

TEST(MemDataSet, PostedChangesReachTheUpdaterAtOnceWithoutCachedUpdates) {
    auto ds = People();
    CountingUpdater& updater = InstallCountingUpdater(*ds);
    // Each row is posted by itself, so two rows make two append calls.
    Fill(*ds, 2);
    ds->Edit();
    ds->FieldByName("NAME")->SetAsString("x");
    ds->Post();
    ds->Delete();
    EXPECT_EQ(updater.appends, 2);
    EXPECT_EQ(updater.updates, 1);
    EXPECT_EQ(updater.deletes, 1);
    // With local update on, the post still adds the row but passes the updater by, so the count
    // stays at 2.
    ds->SetLocalUpdate(true);
    Fill(*ds, 1);
    EXPECT_EQ(updater.appends, 2) << "local updates stay in memory";
}

TEST(MemDataSet, CachedUpdatesAreAppliedCommittedOrCancelled) {
    auto ds = MakeDataSet({{"ID", dtInt32}, {"NAME", dtString, 20}});
    ds->SetCachedUpdates(true);
    ds->Open();
    CountingUpdater& updater = InstallCountingUpdater(*ds);
    Fill(*ds, 3);
    // Apply sends the three appends to the updater and commit makes them the unchanged state.
    // Without this, the CancelUpdates below would throw away the starting rows as well.
    ds->ApplyUpdates();
    ds->CommitUpdates();
    EXPECT_EQ(updater.appends, 3);
    EXPECT_FALSE(ds->UpdatesPending());

    ds->SetRecNo(2);
    ds->Edit();
    ds->FieldByName("NAME")->SetAsString("edited");
    ds->Post();
    EXPECT_EQ(ds->UpdateStatus(), usModified);
    // Adds a second "name1" at the end. With row 2 edited and the first row deleted, the visible
    // names become edited, name3, name1.
    Fill(*ds, 1);
    EXPECT_EQ(ds->UpdateStatus(), usInserted);
    ds->First();
    ds->Delete();
    EXPECT_TRUE(ds->UpdatesPending());
    EXPECT_EQ(Values(*ds, "NAME"), (Strings{"edited", "name3", "name1"}));

    // One cancel has to undo all three kinds of change at once: the edit, the append and the
    // delete. The updater saw no update or delete, because nothing was applied in between.
    ds->CancelUpdates();
    EXPECT_EQ(Values(*ds, "NAME"), (Strings{"name1", "name2", "name3"}));
    EXPECT_FALSE(ds->UpdatesPending());
    EXPECT_EQ(updater.updates + updater.deletes, 0);

    ds->SetRecNo(3);
    ds->Delete();
    // The record types choose which rows are visible by their update status, so a deleted row can
    // be looked at before it is applied.
    ds->SetUpdateRecordTypes(RecordTypeBit(rtDeleted));
    EXPECT_EQ(Values(*ds, "NAME"), (Strings{"name3"})) << "only the deleted rows are shown";
    // This hides the deleted row again, yet ApplyUpdates still reaches it: what is applied does
    // not depend on what is visible.
    ds->SetUpdateRecordTypes(RecordTypeBit(rtUnmodified));
    ds->ApplyUpdates();
    EXPECT_EQ(updater.deletes, 1);
    EXPECT_EQ(ds->UpdateResult(), uaApplied);
}

TEST(MemDataSet, RevertRecordUndoesOneCachedChange) {
    auto ds = MakeDataSet({{"ID", dtInt32}, {"NAME", dtString, 20}});
    ds->SetCachedUpdates(true);
    ds->Open();
    Fill(*ds, 2);
    ds->ApplyUpdates();
    ds->CommitUpdates();
    ds->First();
    ds->Edit();
    ds->FieldByName("NAME")->SetAsString("a");
    ds->Post();
    ds->Next();
    ds->Edit();
    ds->FieldByName("NAME")->SetAsString("b");
    ds->Post();
    // Only the current row goes back to its committed value. The change to the first row stays
    // pending and visible.
    ds->RevertRecord();
    EXPECT_EQ(Values(*ds, "NAME"), (Strings{"a", "name2"}));
}

TEST(MemDataSet, BookmarksReturnToTheirRecord) {
    auto ds = People();
    Fill(*ds, 50);
    ds->SetRecNo(17);
    const TBookmark mark = ds->GetBookmark();
    // The size is asserted first, since a shortened bookmark would make the comparison and the
    // jump below meaningless.
    ASSERT_EQ(mark.size(), sizeof(TRecBookmark)) << "the bookmark holds the store's whole bookmark";
    ds->Last();
    const TBookmark last = ds->GetBookmark();
    // The sign follows the row order: row 17 comes before row 50, so the result is negative.
    EXPECT_LT(ds->CompareBookmarks(mark, last), 0);
    ds->GotoBookmark(mark);
    EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 17);
    EXPECT_TRUE(ds->BookmarkValid(mark));
    ds->Close();
    EXPECT_FALSE(ds->BookmarkValid(mark)) << "a closed dataset has no valid bookmark";
}

TEST(MemDataSet, DeferredPostKeepsThePostedValuesAsOldValues) {
    auto ds = People();
    CountingUpdater& updater = InstallCountingUpdater(*ds);
    Fill(*ds, 1);
    ds->Edit();
    ds->FieldByName("NAME")->SetAsString("posted");
    // Sends the change to the updater but leaves the record in edit mode, which is why the next
    // assignment works without another Edit.
    ds->DeferredPost();
    EXPECT_EQ(updater.updates, 1);
    ds->FieldByName("NAME")->SetAsString("later");
    // The deferred post moves the baseline: the old value is now "posted" and no longer the
    // "name1" from before the edit.
    EXPECT_EQ(ds->FieldByName("NAME")->OldValue().AsString(), "posted");
    ds->Post();
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "later");
}

TEST(MemDataSet, OldValueOfAnInsertedRecordAndCurrentValuesAreNull) {
    auto ds = People();
    Fill(*ds, 1);
    ds->Append();
    ds->FieldByName("ID")->SetAsInteger(5);
    // A new record has no earlier version to report, even after its field has been given a value.
    EXPECT_TRUE(ds->FieldByName("ID")->OldValue().IsNull());
    EXPECT_TRUE(ds->FieldByName("ID")->CurValue().IsNull());
    ds->Cancel();
}

namespace {
// Writes each notification down as text, in the order it arrives, so a test can compare a whole
// sequence at once. The overrides do nothing else.
class RecordingLink : public TDataLink {
public:
    std::vector<std::string> events;

protected:
    void ActiveChanged() override { events.push_back(Active() ? "active" : "inactive"); }
    void DataSetChanged() override { events.push_back("changed"); }
    void DataSetScrolled(int distance) override { events.push_back("scrolled " + std::to_string(distance)); }
    void RecordChanged(TField* field) override {
        // A null field means that the whole record changed and not one field of it.
        events.push_back(field ? "field " + field->FieldName() : "record");
    }
    void EditingChanged() override { events.push_back(Editing() ? "editing" : "not editing"); }
};
} // namespace

TEST(MemDataSet, DataLinksFollowTheDatasetThroughItsWindow) {
    auto ds = People();
    Fill(*ds, 10);
    // Source and link are declared after the dataset, so they are destroyed before it.
    TDataSource source(nullptr);
    source.SetDataSet(ds.get());
    RecordingLink link;
    // The link shows four rows, and this is the window the scroll distances below are measured
    // against.
    link.SetBufferCount(4);
    link.SetDataSource(&source);
    ds->First();
    link.events.clear();
    ds->MoveBy(2);
    ds->MoveBy(3);
    // From row 1 the first move ends on row 3, inside rows 1 to 4, so the distance is 0. The
    // second ends on row 6, which shifts the window to rows 3 to 6, so the shown rows move up by
    // two.
    EXPECT_EQ(link.events, (Strings{"scrolled 0", "scrolled -2"}))
        << "moving inside the window scrolls nothing";
    EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 6);
    link.events.clear();
    ds->Edit();
    ds->FieldByName("NAME")->SetAsString("x");
    ds->Cancel();
    EXPECT_EQ(link.events, (Strings{"editing", "record", "field NAME", "not editing", "changed"}));
    link.events.clear();
    // While controls are disabled the moves are not reported one by one. Enabling them sends a
    // single "changed" that covers them all.
    ds->DisableControls();
    ds->First();
    ds->Last();
    EXPECT_TRUE(link.events.empty());
    ds->EnableControls();
    EXPECT_EQ(link.events, (Strings{"changed"}));
    EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 10);
    link.SetDataSource(nullptr);
}

TEST(MemDataSet, PreparesAndCopiesItsSettings) {
    auto ds = MakeDataSet({{"ID", dtInt32}, {"DATA", dtBlob}});
    EXPECT_EQ(ErrorOf([&] { ds->CheckPrepared(); }), "DataSet is not prepared");
    // Preparing is enough to describe the columns: the field definitions are there before the
    // dataset is opened.
    ds->Prepare();
    EXPECT_TRUE(ds->Prepared());
    EXPECT_EQ(ds->FieldDefs().Count(), 2);
    ds->SetIndexFieldNames("ID DESC");
    ds->Open();
    AddRow(*ds, {1});
    AddRow(*ds, {2});
    ds->Close();
    ds->SetLocalUpdate(true);
    ds->SetDetailFields("ID");
    TMemDataSet copy(nullptr);
    // The copy has no record set of its own, so this shows that the settings carry over without
    // any data.
    copy.Assign(ds.get());
    EXPECT_TRUE(copy.LocalUpdate());
    EXPECT_EQ(copy.DetailFields(), "ID");
    ds->Open();
    // Descriptor numbers count from one, so the second column is number 2.
    EXPECT_EQ(ds->GetFieldDescNo(ds->FieldByName("DATA")), 2);
    EXPECT_EQ(ErrorOf([&] { ds->GetBlob("ID"); }), "Field is not BLOB");
    // The rows were lost when the dataset was closed, so there is no record to take a blob from.
    // The answer is then null, while a field of the wrong type is an error.
    EXPECT_EQ(ds->GetBlob("DATA"), nullptr) << "no current record";
    // The dataset is still open here, so unpreparing has to close it first.
    ds->UnPrepare();
    EXPECT_FALSE(ds->Active());
    EXPECT_FALSE(ds->Prepared());
}

TEST(MemDataSet, MasterSourceCannotCloseACircle) {
    auto a = People();
    auto b = People();
    TDataSource sa(nullptr), sb(nullptr);
    sa.SetDataSet(a.get());
    sb.SetDataSet(b.get());
    // b now follows a. Making a follow b would have each wait for the other, so the second link is
    // refused.
    b->SetMasterSource(&sa);
    EXPECT_EQ(ErrorOf([&] { a->SetMasterSource(&sb); }), "Circular datalinks are not allowed");
    // Undoes the link while both ends exist, since the source is destroyed before the dataset that
    // follows it.
    b->SetMasterSource(nullptr);
}

TEST(MemDataSet, BuffersHoldingTheirOwnReferencesReleaseThem) {
    auto ds = MakeDataSet({{"ID", dtInt32}, {"NOTE", dtExtString, 40}, {"MEMO", dtMemo}});
    // Set before Open, so the row buffers work this way from the first record on.
    ds->SetNeedAddRef(true);
    ds->Open();
    TDataSource source(nullptr);
    source.SetDataSet(ds.get());
    RecordingLink link;
    // Six rows pass through a window of three, so buffers are reused for other rows and have to
    // let go of the strings and blobs they held.
    link.SetBufferCount(3);
    link.SetDataSource(&source);
    for (int i = 1; i <= 6; ++i)
        AddRow(*ds, {i, "note " + std::to_string(i), "memo " + std::to_string(i)});
    ds->First();
    ds->MoveBy(4);
    ds->Edit();
    ds->FieldByName("NOTE")->SetAsString("changed");
    ds->FieldByName("MEMO")->SetAsString("changed memo");
    // Both the heap string and the blob were replaced, so the cancel must release the new values
    // and bring back the old ones for row 5.
    ds->Cancel();
    EXPECT_EQ(ds->FieldByName("NOTE")->AsString(), "note 5");
    EXPECT_EQ(ds->FieldByName("MEMO")->AsString(), "memo 5");
    ds->Edit();
    ds->FieldByName("NOTE")->SetAsString("kept");
    ds->Post();
    ds->Last();
    ds->Prior();
    EXPECT_EQ(ds->FieldByName("NOTE")->AsString(), "kept");
    // Row 5 holds "kept" by now, so it is the one missing from the list below.
    ds->Delete();
    EXPECT_EQ(Values(*ds, "NOTE"), (Strings{"note 1", "note 2", "note 3", "note 4", "note 6"}));
    link.SetDataSource(nullptr);
    ds->Close();
}

TEST(MemDataSet, CloneSharesTheSourceRowsWithItsOwnCursor) {
    auto source = People();
    Fill(*source, 4);
    source->SetRecNo(2);
    // The clone starts as an open, empty dataset of its own, so the four names it lists can only
    // have come from the source.
    auto clone = People();
    clone->CloneCursor(source.get(), false);
    EXPECT_TRUE(clone->GetCloned());
    EXPECT_EQ(Values(*clone, "NAME"), (Strings{"name1", "name2", "name3", "name4"}));
    // The clone has walked through all rows and jumped to its end, while the source must still
    // stand on row 2.
    clone->Last();
    EXPECT_EQ(source->FieldByName("ID")->AsInteger(), 2) << "each keeps its own position";
    source->Close();
    EXPECT_FALSE(clone->Active()) << "closing the source closes its clones";
    auto closed = People();
    closed->Close();
    // The clone was closed together with its source, so the refusal concerns the closed dataset
    // passed in.
    EXPECT_EQ(ErrorOf([&] { clone->CloneCursor(closed.get(), false); }),
              "Cannot perform this operation on a closed dataset");
}

TEST(MemDataSet, EditingInsideAWideWindowKeepsRowsAndPosition) {
    auto ds = People();
    Fill(*ds, 8);
    TDataSource source(nullptr);
    source.SetDataSet(ds.get());
    RecordingLink link;
    link.SetBufferCount(5);
    link.SetDataSource(&source);
    // Looks the field up on each call and reads whichever record is current at that moment.
    auto current = [&] { return ds->FieldByName("ID")->AsInteger(); };

    ds->First();
    ds->MoveBy(2);
    // The new row goes in front of row 3, the third row, with rows on both sides of it in the
    // window of five.
    ds->Insert();
    ds->FieldByName("ID")->SetAsInteger(100);
    ds->Cancel();
    EXPECT_EQ(current(), 3) << "a cancelled insert returns to the record it stood before";

    ds->Insert();
    ds->FieldByName("ID")->SetAsInteger(100);
    ds->Post();
    EXPECT_EQ(current(), 100);
    ds->Next();
    EXPECT_EQ(current(), 3);
    // The order is now 1, 2, 100, 3, so two steps back from 3 pass over 100 and end on 2.
    ds->Prior();
    ds->Prior();
    EXPECT_EQ(current(), 2);

    ds->Last();
    ds->Append();
    ds->FieldByName("ID")->SetAsInteger(200);
    ds->Post();
    EXPECT_EQ(current(), 200);
    // The left side of && runs first, so Eof is read after the failed move. Posting at the end
    // does not set it by itself as far as this check goes; the move past the last row is what
    // counts.
    EXPECT_TRUE(ds->MoveBy(1) == 0 && ds->Eof());
    ds->Delete();
    EXPECT_EQ(current(), 8) << "deleting the last record shows the one before";
    // Four steps back from 8 pass 7, 6 and 5 and end on 4.
    ds->MoveBy(-4);
    EXPECT_EQ(current(), 4);
    ds->SetRecNo(1);
    ds->Delete();
    EXPECT_EQ(current(), 2) << "deleting the first record shows the next";
    EXPECT_EQ(Values(*ds, "ID"), (Strings{"2", "100", "3", "4", "5", "6", "7", "8"}));
    ds->First();
    // At the first row there is nowhere to go back to, so the distance moved is 0 and Bof holds.
    EXPECT_EQ(ds->MoveBy(-1), 0);
    EXPECT_TRUE(ds->Bof());
    link.SetDataSource(nullptr);
}

// A post that fails asks the post-error event what to do: give up with the
// error, abort, or try again (here after the handler supplied the value).
TEST(MemDataSet, PostErrorEventDecidesBetweenFailingAbortingAndRetrying) {
    struct Case {
        TDataAction action;
        const char* error; // nullptr: posted
        const char* className;
    } cases[] = {
        {daFail, "Field 'ID' must have a value", "EDatabaseError"},
        {daAbort, "Operation aborted", "EAbort"},
        {daRetry, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.action));
        auto ds = MakeDataSet({{"ID", dtInt32, 0, true}, {"NAME", dtString, 20}});
        ds->Open();
        int calls = 0;
        ds->OnPostError = [&](TDataSet* dataSet, EDatabaseError&, TDataAction& action) {
            ++calls;
            // Supplies the missing ID before asking for another try. Without it the repeated post
            // would break the same rule again.
            if (c.action == daRetry) dataSet->FieldByName("ID")->SetAsInteger(7);
            action = c.action;
        };
        ds->Append();
        ds->FieldByName("NAME")->SetAsString("x");
        // Post may throw or succeed, depending on the case. Each branch first checks that it is
        // the expected one, so a post that wrongly succeeds fails the test as surely as a wrong
        // error does.
        try {
            ds->Post();
            EXPECT_EQ(c.error, nullptr);
            EXPECT_EQ(ds->RecordCount(), 1);
            EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 7);
        } catch (const Exception& e) {
            ASSERT_NE(c.error, nullptr) << e.Message();
            EXPECT_EQ(e.Message(), c.error);
            // The class tells an abort from a real database error, which calling code may want to
            // handle differently.
            EXPECT_STREQ(e.ClassName(), c.className);
            // A failed or aborted post keeps the new record open, so its values can be corrected
            // or cancelled.
            EXPECT_EQ(ds->State(), dsInsert);
        }
        // One call is right for the retry too: the second attempt has a value for ID and does not
        // fail again.
        EXPECT_EQ(calls, 1);
    }
}
