// Blob streams, the update hook with the cached-update events, and the XML
// rowset export of the memory dataset.
#include "MemDSTestSupport.h"

#include "framework/DateTime.h"
#include "framework/Streams.h"

#include <gtest/gtest.h>

using namespace memdstest;

namespace {

using Strings = std::vector<std::string>;

// Rewinds first, because a stream just written to stands at its end and would give nothing.
std::string ReadAll(TStream& s) {
    s.Seek(0, soBeginning);
    return s.ReadRemaining();
}

// Gives an open dataset with one posted record, which stays current. LOCKED is read-only and is
// left null, and nothing is in edit mode, so tests that write must call Edit themselves.
std::unique_ptr<TMemDataSet> Notes() {
    auto ds = MakeDataSet(
        {{"ID", dtInt32}, {"MEMO", dtMemo}, {"WIDE", dtWideMemo}, {"LOCKED", dtBlob, 0, false, true}});
    ds->Open();
    ds->Append();
    ds->FieldByName("ID")->SetAsInteger(1);
    ds->FieldByName("MEMO")->SetAsString("hello world");
    ds->FieldByName("WIDE")->SetAsString("日本");
    ds->Post();
    return ds;
}

} // namespace

TEST(TBlobStream, WriteModeEmptiesAndReadWriteKeeps) {
    auto ds = Notes();
    TField* memo = ds->FieldByName("MEMO");
    ds->Edit();
    {
        // The stream starts at the front with the old content in place, so five bytes replace the
        // first five of eleven and the tail stays. The inner block ends the stream before the
        // field is read.
        auto s = ds->CreateBlobStream(memo, bmReadWrite);
        s->WriteString("HELLO");
    }
    EXPECT_EQ(memo->AsString(), "HELLO world");
    {
        auto s = ds->CreateBlobStream(memo, bmWrite);
        EXPECT_EQ(s->Size(), 0) << "emptied before the first write";
        s->WriteString("new");
    }
    EXPECT_EQ(memo->AsString(), "new");
    ds->Post();
    EXPECT_EQ(memo->AsString(), "new");
}

TEST(TBlobStream, ReadsSizesAndSeeks) {
    auto ds = Notes();
    auto memo = ds->CreateBlobStream(ds->FieldByName("MEMO"), bmRead);
    // Seek returns the new position, which from the end equals the size: 11 bytes for "hello
    // world". The position stays there, so the read that follows finds nothing.
    EXPECT_EQ(memo->Seek(0, soEnd), 11);
    char buf[8];
    EXPECT_EQ(memo->Read(buf, 8), 0) << "nothing past the end";
    memo->Seek(6, soBeginning);
    // Eight bytes are asked for, but only 11 - 6 = 5 are left. A short count is the normal answer
    // at the end, and the buffer gets no terminator, hence the explicit length below.
    EXPECT_EQ(memo->Read(buf, 8), 5);
    EXPECT_EQ(std::string(buf, 5), "world");
    auto wide = ds->CreateBlobStream(ds->FieldByName("WIDE"), bmRead);
    EXPECT_EQ(wide->Seek(0, soEnd), 4) << "two UTF-16 characters";
}

TEST(TBlobStream, AskedOfAnotherDataSetReadsTheFieldsOwnRecord) {
    auto mine = Notes();
    auto other = Notes();
    other->Edit();
    // The two datasets start out alike, so this change is what shows whose record the stream
    // reads: taken from the first one, it would still say "hello world".
    other->FieldByName("MEMO")->SetAsString("the other one");
    other->Post();
    auto s = mine->CreateBlobStream(other->FieldByName("MEMO"), bmRead);
    EXPECT_EQ(s->ReadRemaining(), "the other one");
}

TEST(TBlobStream, WritingNeedsEditModeAndAWritableField) {
    auto ds = Notes();
    // ErrorOf turns the exception into its message, or into "no error" when nothing is thrown.
    EXPECT_EQ(ErrorOf([&] { ds->CreateBlobStream(ds->FieldByName("MEMO"), bmWrite); }),
              "Dataset not in edit or insert mode");
    ds->Edit();
    // Edit mode is on by now, so the read-only flag is the one thing left that can refuse the
    // stream.
    EXPECT_EQ(ErrorOf([&] { ds->CreateBlobStream(ds->FieldByName("LOCKED"), bmReadWrite); }),
              "Field 'LOCKED' cannot be modified");
    ds->Cancel();
    auto empty = MakeDataSet({{"M", dtMemo}});
    empty->Open();
    auto closed = empty->CreateBlobStream(empty->FieldByName("M"), bmRead);
    char c;
    EXPECT_EQ(closed->Read(&c, 1), 0) << "no record: the stream stays closed";
}

TEST(TBlobStream, CancelledEditRestoresTheBlob) {
    auto ds = Notes();
    ds->Edit();
    ds->FieldByName("MEMO")->SetAsString("replaced content");
    // One blob is replaced and the other set to null, so the cancel has to bring back both a
    // changed value and a cleared one.
    ds->FieldByName("WIDE")->Clear();
    ds->Cancel();
    EXPECT_EQ(ds->FieldByName("MEMO")->AsString(), "hello world");
    EXPECT_EQ(ds->FieldByName("WIDE")->AsString(), "日本");
    ds->Edit();
    ds->FieldByName("MEMO")->SetAsString("second");
    ds->Post();
    // The posted row lives only in the record set, which has no seeding callback here, so nothing
    // fills it again on the next open.
    ds->Close();
    ds->Open();
    EXPECT_EQ(ds->RecordCount(), 0) << "reopening a bare store starts empty";
}

namespace {
class FailingUpdater : public TDataSetUpdater {
public:
    using TDataSetUpdater::TDataSetUpdater;
    // The call is counted before the throw, so a refused update still shows in the count. The flag
    // starts off, and a test switches it on once the fixture is ready.
    bool PerformUpdate() override {
        ++calls;
        if (fail) throw EDatabaseError("server refused");
        return true;
    }
    int calls = 0;
    bool fail = false;
};

// Sets up two rows that are already applied and committed, then one posted but unapplied change to
// the first. That row stays current, so a test's ApplyUpdates has exactly one update to handle.
struct CachedFixture {
    std::unique_ptr<TMemDataSet> ds = MakeDataSet({{"ID", dtInt32}, {"NAME", dtString, 10}});
    FailingUpdater* updater = nullptr;
    CachedFixture() {
        // Must come before Open, since the mode cannot be changed on an open dataset.
        ds->SetCachedUpdates(true);
        ds->Open();
        AddRow(*ds, {1, "a"});
        AddRow(*ds, {2, "b"});
        // Local update is on only while the two starting rows are applied, which keeps that step
        // in memory. It has to be off again before the tests, or their changes would not reach the
        // updater.
        ds->SetLocalUpdate(true);
        ds->ApplyUpdates();
        ds->CommitUpdates();
        ds->SetLocalUpdate(false);
        ds->CheckDataSetService();
        auto u = std::make_unique<FailingUpdater>(ds->DataSetService());
        // A plain pointer for the tests. The service owns the updater after the move below, so the
        // pointer must not be used once the dataset is gone.
        updater = u.get();
        ds->DataSetService()->SetDataSetUpdater(std::move(u));
        ds->First();
        ds->Edit();
        ds->FieldByName("NAME")->SetAsString("x");
        ds->Post();
    }
};
} // namespace

TEST(TDataSetUpdater, UpdateRecordEventDecidesWhatIsApplied) {
    struct Case {
        const char* name;
        TUpdateAction action;
        const char* error;
        int updaterCalls;
        bool pending;
    };
    // Skipping and applying both end without an error and without the updater, but a skipped
    // change stays pending while an applied one counts as done. Only default processing calls the
    // updater.
    const Case cases[] = {{"handler leaves fail", uaFail, "Update failed", 0, true},
                          {"default processing", uaDefault, "no error", 1, false},
                          {"skip", uaSkip, "no error", 0, true},
                          {"applied by the handler", uaApplied, "no error", 0, false}};
    for (const Case& c : cases) {
        CachedFixture f;
        // Set after the fixture is built, so the fixture's own apply does not run the handler and
        // its ukUpdate check, which the two appended rows would fail.
        f.ds->OnUpdateRecord = [&](TDataSet*, TUpdateRecKind kind, TUpdateAction& action) {
            EXPECT_EQ(kind, ukUpdate);
            // The first case leaves the action as it arrives. That this gives "Update failed"
            // shows a handler must choose an action for the change to go through.
            if (c.action != uaFail) action = c.action;
        };
        EXPECT_EQ(ErrorOf([&] { f.ds->ApplyUpdates(); }), c.error) << c.name;
        EXPECT_EQ(f.updater->calls, c.updaterCalls) << c.name;
        EXPECT_EQ(f.ds->UpdatesPending(), c.pending) << c.name;
    }
}

TEST(TDataSetUpdater, UpdateErrorEventHandlesDatabaseErrors) {
    struct Case {
        TUpdateAction action;
        const char* error;
        bool pending;
    };
    // Failing passes on the updater's own message, while aborting replaces it with "Operation
    // aborted". Of the four actions, only uaApplied clears the pending change although the updater
    // threw.
    const Case cases[] = {{uaFail, "server refused", true},
                          {uaSkip, "no error", true},
                          {uaApplied, "no error", false},
                          {uaAbort, "Operation aborted", true}};
    for (const Case& c : cases) {
        CachedFixture f;
        f.updater->fail = true;
        std::string seen;
        f.ds->OnUpdateError = [&](TDataSet*, EDatabaseError& e, TUpdateRecKind, TUpdateAction& action) {
            seen = e.Message();
            action = c.action;
        };
        EXPECT_EQ(ErrorOf([&] { f.ds->ApplyUpdates(); }), c.error);
        EXPECT_EQ(seen, "server refused");
        EXPECT_EQ(f.ds->UpdatesPending(), c.pending);
        EXPECT_EQ(f.ds->State(), dsBrowse) << "the dataset is usable after a failed apply";
        // The edited value survives whatever the handler chose, so a failed change can be applied
        // again.
        EXPECT_EQ(f.ds->FieldByName("NAME")->AsString(), "x");
    }
}

namespace {
// The columns and values each press on one export rule: a name with a space, characters that need
// escaping, a time with milliseconds, raw bytes and nulls. The second row stays current for the
// position check.
std::unique_ptr<TMemDataSet> RowsetData() {
    auto ds = MakeDataSet({{"ID", dtInt32, 0, true},
                           {"FULL NAME", dtString, 20},
                           {"PRICE", dtFloat},
                           {"WHEN", dtDateTime},
                           {"OK", dtBoolean},
                           {"NOTE", dtMemo},
                           {"RAW", dtVarBytes, 4}});
    ds->Open();
    AddRow(*ds, {1, "O'Neil & <Co>", 2.5, Variant::FromDate(EncodeDateTime(2024, 3, 9, 7, 5, 3, 999)), true,
                 "memo \"text\"", Variant::FromBytes(std::vector<std::uint8_t>{0x0A, 0xFF})});
    // Only five values are given, so NOTE and RAW are never assigned and stay null, just like the
    // three explicit nulls. The exported row then has ID and OK alone.
    AddRow(*ds, {2, Null(), Null(), Null(), false});
    ds->First();
    ds->Next();
    return ds;
}

// Compared byte for byte, line breaks included: schema lines end in a carriage return and line
// feed, but each row follows a lone carriage return. The name with a space becomes c1 and keeps
// its real name in rs:name. The 999 milliseconds are cut off, not rounded up.
const char* const ExpectedRowset =
    "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' "
    "xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882' "
    "xmlns:rs='urn:schemas-microsoft-com:rowset' xmlns:z='#RowsetSchema'>\r\n"
    "  <s:Schema id='RowsetSchema'>\r\n"
    "    <s:ElementType name='row' content='eltOnly' rs:updatable='true'>\r\n"
    "      <s:AttributeType name='ID' rs:number='1' rs:writeunknown='true' rs:basecolumn='ID'>\r\n"
    "        <s:datatype dt:type='int' dt:maxLength='4' rs:precision='10' rs:maybenull='false' />\r\n"
    "      </s:AttributeType>\r\n"
    "      <s:AttributeType name='c1' rs:name='FULL NAME' rs:number='2' rs:nullable='true' "
    "rs:writeunknown='true' "
    "rs:basecolumn='FULL NAME'>\r\n"
    "        <s:datatype dt:type='string' dt:maxLength='20' rs:dbtype='str' />\r\n"
    "      </s:AttributeType>\r\n"
    "      <s:AttributeType name='PRICE' rs:number='3' rs:nullable='true' rs:writeunknown='true' "
    "rs:basecolumn='PRICE'>\r\n"
    "        <s:datatype dt:type='float' dt:maxLength='8' rs:precision='0' />\r\n"
    "      </s:AttributeType>\r\n"
    "      <s:AttributeType name='WHEN' rs:number='4' rs:nullable='true' rs:writeunknown='true' "
    "rs:basecolumn='WHEN'>\r\n"
    "        <s:datatype dt:type='datetime' rs:dbtype='variantdate' dt:maxLength='8' rs:scale='0' "
    "rs:precision='0' />\r\n"
    "      </s:AttributeType>\r\n"
    "      <s:AttributeType name='OK' rs:number='5' rs:nullable='true' rs:writeunknown='true' "
    "rs:basecolumn='OK'>\r\n"
    "        <s:datatype dt:type='boolean' dt:maxLength='2' />\r\n"
    "      </s:AttributeType>\r\n"
    "      <s:AttributeType name='NOTE' rs:number='6' rs:nullable='true' rs:writeunknown='true' "
    "rs:basecolumn='NOTE'>\r\n"
    "        <s:datatype dt:type='string' dt:maxLength='2147483647' rs:dbtype='str' rs:long='true' />\r\n"
    "      </s:AttributeType>\r\n"
    "      <s:AttributeType name='RAW' rs:number='7' rs:nullable='true' rs:writeunknown='true' "
    "rs:basecolumn='RAW'>\r\n"
    "        <s:datatype dt:type='bin.hex' dt:maxLength='4' />\r\n"
    "      </s:AttributeType>\r\n"
    "      <s:extends type='rs:rowbase' />\r\n"
    "    </s:ElementType>\r\n"
    "  </s:Schema>"
    "\r  <rs:data>"
    "\r    <z:row ID='1' c1='O&#x27;Neil &#x26; &#x3c;Co&#x3e;' PRICE='2.5' WHEN='2024-03-09T07:05:03' "
    "OK='True' "
    "NOTE='memo &#x22;text&#x22;' RAW='0AFF' />"
    "\r    <z:row ID='2' OK='False' />"
    "\r  </rs:data>\r\n"
    "</xml>";
} // namespace

TEST(XmlRowset, ExportsSchemaAndRowsAndKeepsThePosition) {
    auto ds = RowsetData();
    TMemoryStream out;
    ds->SaveToXML(out);
    EXPECT_EQ(ReadAll(out), ExpectedRowset);
    EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 2) << "back on the record it was on";
}

TEST(XmlRowset, ClosedDatasetIsOpenedForTheExportAndClosedAgain) {
    auto ds = RowsetData();
    ds->Close();
    // The new record set has one column and no seeding, so the export must open it, write an empty
    // data section and close it again.
    ds->SetIRecordSet(std::make_unique<TestRecordSet>(std::vector<Column>{{"ID", dtInt32}}));
    TMemoryStream out;
    ds->SaveToXML(out);
    EXPECT_FALSE(ds->Active());
    EXPECT_NE(ReadAll(out).find("<rs:data>\r  </rs:data>"), std::string::npos);
}

TEST(XmlRowset, UnsupportedColumnTypeStopsTheExport) {
    auto ds = MakeDataSet({{"ID", dtInt32}, {"V", dtVariant}, {"T", dtSQLTimeStampOffset}});
    ds->Open();
    AddRow(*ds, {1});
    ds->SetRecNo(1);
    TMemoryStream out;
    EXPECT_EQ(ErrorOf([&] { ds->SaveToXML(out); }), "Data type is not supported");
    EXPECT_TRUE(ds->Active());
    // The export ends in an exception, so this checks that controls are enabled again on the
    // failing path too. The dataset was open before the call and has to stay open.
    EXPECT_FALSE(ds->ControlsDisabled());
}
