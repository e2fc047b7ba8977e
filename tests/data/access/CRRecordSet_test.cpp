// The provider record set: open and block fetch into the record store,
// navigation, cancelled and failing fetches, property ids, key and data
// fields, the updating table and read-only columns.
#include "data/access/CRRecordSet.h"
#include "framework/NumberFormat.h"
#include "support/FakeProvider.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

using fake::Column;

// Resets the shared fake server before each test, so that results and counters of an earlier test
// do not leak in. RS is declared after Conn and so is destroyed while its connection still exists.
class RecordSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::Server::Get().Reset();
        Conn.Connect("");
        RS.SetConnection(&Conn);
    }

    // A result of n rows (id 1..n, name "r<id>").
    void Rows(const std::string& sql, int n) {
        fake::Result r;
        r.Columns = {Column("id", dtInt32), Column("name", dtString, 10)};
        for (int i = 1; i <= n; ++i)
            r.Rows.push_back({i, "r" + std::to_string(i)});
        // Stored under the SQL text, which the test must pass to SetSQL unchanged.
        fake::Server::Get().Results[sql] = r;
    }

    // Walks the whole result; returns the ids seen.
    std::vector<int> Walk() {
        std::vector<int> ids;
        void* buf = RS.AllocRecBuf();
        RS.SetToBegin();
        // SetToBegin stands before the first row, so the loop moves first and then tests for the
        // end. At the end the buffer holds no new row and must not be read.
        for (;;) {
            RS.GetNextRecord(buf);
            if (RS.GetEOF()) break;
            Variant v;
            RS.GetFieldAsVariant(*RS.Fields()[0], buf, v);
            ids.push_back(v.AsInteger());
        }
        TData::FreeRecBuf(buf);
        return ids;
    }

    // Counts the blocks in the store's linked list, which shows whether old blocks are kept or
    // given up.
    int BlocksHeld() {
        int n = 0;
        for (TBlockHeader* b = RS.BlockManager().FirstBlock; b; b = b->Next)
            ++n;
        return n;
    }

    fake::Connection Conn;
    fake::RecordSet RS;
};

TEST_F(RecordSetTest, OpenFetchesTheFirstBlockAndDescribesFields) {
    Rows("SELECT * FROM t", 60);
    // The block size is set before Open because Open itself fetches the first block: 25 of the 60
    // rows arrive, and the rest wait for later fetches.
    RS.SetProp(prFetchRows, 25);
    RS.SetSQL("SELECT * FROM t");
    RS.Open();
    ASSERT_EQ(RS.Fields().Count(), 2);
    EXPECT_NE(dynamic_cast<TCRFieldDesc*>(RS.Fields()[0]), nullptr);
    EXPECT_EQ(RS.GetRecordCount(), 25);
    EXPECT_EQ(RS.RowsFetched(), 25);
    EXPECT_EQ(RS.LastRowsObtained(), 25);
    EXPECT_TRUE(RS.RowsReturn());
}

// Open brings rows 1 to 25 and each Fetch one more block. The third block has only 10 of 25 rows,
// which ends the result: the cursor is csFetched, and a further Fetch returns false without
// changing the count.
TEST_F(RecordSetTest, BlocksOf25And25And10ThenTheCounterStops) {
    Rows("SELECT * FROM t", 60);
    RS.SetProp(prFetchRows, 25);
    RS.SetSQL("SELECT * FROM t");
    RS.Open();
    EXPECT_TRUE(RS.Fetch());
    EXPECT_EQ(RS.LastRowsObtained(), 25);
    EXPECT_TRUE(RS.Fetch());
    EXPECT_EQ(RS.LastRowsObtained(), 10);
    EXPECT_EQ(RS.RowsFetched(), 60);
    EXPECT_EQ(RS.GetRecordCount(), 60);
    EXPECT_FALSE(RS.Fetch()); // fully fetched: nothing happens
    EXPECT_EQ(RS.GetCommand()->GetCursorState(), csFetched);
    // Reading from the start after everything was fetched shows that the blocks were linked in
    // order.
    std::vector<int> ids = Walk();
    ASSERT_EQ(ids.size(), 60u);
    EXPECT_EQ(ids.front(), 1);
    EXPECT_EQ(ids.back(), 60);
}

// Seven rows in blocks of three need the blocks 3, 3 and 1. Open fetches the first, and moving
// past the last held row fetches the next. The count of 3 also shows that the short last block is
// not followed by an empty fetch.
TEST_F(RecordSetTest, NavigationFetchesOnDemandInOrder) {
    Rows("SELECT * FROM t", 7);
    RS.SetProp(prFetchRows, 3);
    RS.SetSQL("SELECT * FROM t");
    RS.Open();
    EXPECT_EQ(RS.GetRecordCount(), 3);
    EXPECT_EQ(Walk(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(RS.GetRecordCount(), 7);
    EXPECT_EQ(fake::Server::Get().BlocksFetched, 3);
}

TEST_F(RecordSetTest, FetchAllReadsEverythingAtOpen) {
    Rows("SELECT * FROM t", 10);
    RS.SetProp(prFetchRows, 4);
    // With this property Open goes on until the result is complete, here 4, 4 and 2 rows, so no
    // cursor stays open for later fetches.
    RS.SetProp(prFetchAll, true);
    RS.SetSQL("SELECT * FROM t");
    RS.Open();
    EXPECT_EQ(RS.GetRecordCount(), 10);
    EXPECT_EQ(RS.GetCommand()->GetCursorState(), csFetched);
}

// No rows is not an error: Open succeeds, there is no first item, and the first move already
// reports the end.
TEST_F(RecordSetTest, EmptyResultGivesEofAtOnce) {
    Rows("SELECT * FROM t", 0);
    RS.SetProp(prFetchRows, 5);
    RS.SetSQL("SELECT * FROM t");
    RS.Open();
    EXPECT_EQ(RS.GetRecordCount(), 0);
    EXPECT_EQ(RS.GetFirstItem(), nullptr);
    EXPECT_TRUE(Walk().empty());
    EXPECT_TRUE(RS.GetEOF());
}

// In forward-only mode a new block replaces the one held, so memory stays at one block however
// long the result is. The price is that going back and sorting locally are not possible.
TEST_F(RecordSetTest, UniDirectionalHoldsOneBlockAndCannotGoBack) {
    Rows("SELECT * FROM t", 60);
    RS.SetProp(prFetchRows, 25);
    RS.SetProp(prUniDirectional, true);
    RS.SetSQL("SELECT * FROM t");
    RS.Open();
    void* buf = RS.AllocRecBuf();
    std::vector<int> ids;
    int maxBlocks = 0;
    RS.SetToBegin();
    for (;;) {
        RS.GetNextRecord(buf);
        if (RS.GetEOF()) break;
        // Measured at each row, so a block kept too long after a change would show.
        maxBlocks = std::max(maxBlocks, BlocksHeld());
        Variant v;
        RS.GetFieldAsVariant(*RS.Fields()[0], buf, v);
        ids.push_back(v.AsInteger());
    }
    EXPECT_EQ(ids.size(), 60u);
    // Index 25 is the first row of the second block; 26 there means that no row was lost or
    // repeated when the blocks changed.
    EXPECT_EQ(ids[25], 26);
    EXPECT_EQ(ids.back(), 60);
    EXPECT_EQ(maxBlocks, 1);
    RS.SetToBegin();
    RS.GetNextRecord(buf);
    // Going back from the first row reached ends at BOF instead of fetching anything.
    RS.GetPriorRecord(buf);
    EXPECT_TRUE(RS.GetBOF());
    TData::FreeRecBuf(buf);
    // Sorting by index fields would need all rows at hand, so it is refused.
    EXPECT_THROW(RS.SetIndexFieldNames("id"), Exception);
}

TEST_F(RecordSetTest, CancelledFetchMarksTheResultComplete) {
    Rows("SELECT * FROM t", 30);
    RS.SetProp(prFetchRows, 10);
    RS.SetSQL("SELECT * FROM t");
    RS.Open();
    // Set after Open, so the first 10 rows are already in and only the second block is cancelled.
    RS.OnBeforeFetch = [](bool& cancel) { cancel = true; };
    EXPECT_FALSE(RS.Fetch());
    EXPECT_EQ(RS.GetCommand()->GetCursorState(), csFetched);
    // Removing the handler does not resume the fetch: the cancel already marked the cursor as
    // finished, and the remaining 20 rows stay unread until the query is opened again.
    RS.OnBeforeFetch = nullptr;
    EXPECT_FALSE(RS.Fetch());
    EXPECT_EQ(RS.GetRecordCount(), 10);
}

TEST_F(RecordSetTest, BreakFetchStopsTheNextBlock) {
    Rows("SELECT * FROM t", 30);
    RS.SetProp(prFetchRows, 10);
    RS.SetSQL("SELECT * FROM t");
    RS.Open();
    // Unlike a cancel through OnBeforeFetch, which makes Fetch return false, this request makes
    // the next Fetch raise.
    RS.BreakFetch();
    try {
        RS.Fetch();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Query opening was canceled during data fetching");
    }
    // A new open clears the request.
    RS.Close();
    RS.Open();
    EXPECT_EQ(RS.GetRecordCount(), 10);
}

TEST_F(RecordSetTest, FailureInASecondBlockKeepsTheFirstBlockCurrent) {
    Rows("SELECT * FROM t", 30);
    // The block number counts from 0: 1 fails the second block, and 0, used in a later test, fails
    // the one read by Open.
    fake::Server::Get().Results["SELECT * FROM t"].FailAtBlock = 1;
    RS.SetProp(prFetchRows, 10);
    RS.SetSQL("SELECT * FROM t");
    RS.Open();
    void* buf = RS.AllocRecBuf();
    RS.SetToBegin();
    // Ten moves use up the first block, so the next move has to fetch and meets the failure.
    for (int i = 0; i < 10; ++i)
        RS.GetNextRecord(buf);
    EXPECT_THROW(RS.GetNextRecord(buf), fake::EFakeError);
    EXPECT_EQ(RS.GetRecordCount(), 10);
    EXPECT_EQ(BlocksHeld(), 1);
    // The failed fetch must leave no half-filled block behind and must not lose the position: the
    // current row is still row 10 and can be read again.
    ASSERT_NE(RS.GetCurrentItem(), nullptr);
    RS.GetRecord(buf);
    Variant v;
    RS.GetFieldAsVariant(*RS.Fields()[0], buf, v);
    EXPECT_EQ(v.AsInteger(), 10);
    TData::FreeRecBuf(buf);
}

// The callback runs once per Open. On failure it is told false before the exception reaches the
// caller, and the record set ends up closed.
TEST_F(RecordSetTest, AfterExecFetchReportsSuccessAndFailure) {
    Rows("SELECT * FROM t", 3);
    std::vector<bool> calls;
    RS.AfterExecFetch = [&](bool ok) { calls.push_back(ok); };
    RS.SetProp(prFetchRows, 10);
    RS.SetSQL("SELECT * FROM t");
    RS.Open();
    RS.Close();
    fake::Server::Get().Results["SELECT * FROM t"].FailAtBlock = 0;
    EXPECT_THROW(RS.Open(), fake::EFakeError);
    EXPECT_EQ(calls, (std::vector<bool>{true, false}));
    EXPECT_FALSE(RS.Active());
}

// ---- keys and updating table ------------------------------------------------------

class KeyTest : public RecordSetTest {
protected:
    // Opens a join with one row: id and code come from orders, descr from lines. The table named
    // on each column decides which columns count as key, data or foreign ones in the tests below.
    void OpenJoin(bool autoIncrement) {
        fake::Result r;
        r.Columns = {Column("id", dtInt32), Column("code", dtString, 10), Column("descr", dtString, 20)};
        r.Columns[0].Table = "orders";
        r.Columns[0].AutoIncrement = autoIncrement;
        r.Columns[1].Table = "orders";
        r.Columns[2].Table = "lines";
        r.Rows = {{1, "a", "x"}};
        const std::string sql = "SELECT o.id, o.code, l.descr FROM orders o JOIN lines l ON l.o = o.id";
        fake::Server::Get().Results[sql] = r;
        RS.SetProp(prFetchRows, 10);
        RS.SetSQL(sql);
        RS.Open();
    }
    std::vector<std::string> Names(const TFieldDescArray& list) {
        std::vector<std::string> n;
        for (auto* f : list)
            n.push_back(f->Name());
        return n;
    }
};

TEST_F(KeyTest, UserKeyFieldsComeInTheGivenOrder) {
    OpenJoin(false);
    RS.SetProp(prKeyFields, "id; code");
    // The key list is read when the descriptors are asked for, so it can be changed on an open
    // record set. The blank after the semicolon is ignored, and a name that is not in the result
    // raises an error.
    TFieldDescArray keys;
    RS.GetKeyFieldDescs(keys);
    EXPECT_EQ(Names(keys), (std::vector<std::string>{"id", "code"}));
    RS.SetProp(prKeyFields, "id;nope");
    try {
        RS.GetKeyFieldDescs(keys);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Field nope not found");
    }
}

// With no key fields named, the auto-increment column alone serves as the key and is left out of
// the data fields, since the server fills it. The extra argument also lets in columns of other
// tables, which adds descr.
TEST_F(KeyTest, AutoIncrementColumnIsTheOnlyKeyAndNoDataField) {
    OpenJoin(true);
    TFieldDescArray keys, data;
    RS.GetKeyFieldDescs(keys);
    RS.GetDataFieldDescs(data);
    EXPECT_EQ(Names(keys), (std::vector<std::string>{"id"}));
    EXPECT_EQ(Names(data), (std::vector<std::string>{"code"}));
    // The list is refilled, not extended: code appears once although the array already held it.
    RS.GetDataFieldDescs(data, true);
    EXPECT_EQ(Names(data), (std::vector<std::string>{"code", "descr"}));
}

TEST_F(KeyTest, KeyListOfTheUpdatingTableComesFromTheDataset) {
    OpenJoin(false);
    std::string asked;
    // Stands in for the data set's key lookup. The name "gone" is not in the result and is skipped
    // silently, while an unknown name in prKeyFields raises.
    RS.GetDBKeyList = [&](const std::string& table, const std::string&) {
        asked = table;
        return std::string("code;gone");
    };
    TFieldDescArray keys;
    RS.GetKeyFieldDescs(keys);
    EXPECT_EQ(asked, "orders");
    EXPECT_EQ(Names(keys), (std::vector<std::string>{"code"}));
}

TEST_F(KeyTest, UpdatingTableMustBeInTheQuery) {
    OpenJoin(false);
    // The alias is accepted and leads to the real table name. On an open record set a table
    // outside the query is refused as soon as the property is set.
    RS.SetProp(prUpdatingTable, "l");
    EXPECT_EQ(RS.GetUpdatingTableInfo()->TableName(), "lines");
    try {
        RS.SetProp(prUpdatingTable, "customers");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Wrong UpdatingTable value - table customers is unknown");
    }
}

TEST_F(KeyTest, WithoutTablesTheUpdatingTableIsArtificial) {
    Rows("SELECT 1 AS id", 1);
    // Set before Open, when there is no table list to check it against. The query names no table,
    // so the given name itself becomes the table info.
    RS.SetProp(prUpdatingTable, "target");
    RS.SetSQL("SELECT 1 AS id");
    RS.Open();
    TCRTableInfo* t = RS.GetUpdatingTableInfo();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->TableName(), "target");
}

TEST_F(KeyTest, ColumnsOfOtherTablesBecomeReadOnlyOrNotRequired) {
    OpenJoin(false);
    // Every column starts as required, so that the second half of the test can see which ones lose
    // the mark.
    for (const auto& f : RS.Fields())
        f->SetRequired(true);
    RS.SetProp(prSetFieldsReadOnly, true);
    RS.SetFieldsReadOnly();
    EXPECT_FALSE(RS.Fields()[0]->ReadOnly());
    EXPECT_TRUE(RS.Fields()[2]->ReadOnly());
    // The same call with the property off takes the read-only mark back and makes the foreign
    // column not required instead, so that a post is not held up by a column that is not written.
    // The id column belongs to the updating table and keeps its mark.
    RS.SetProp(prSetFieldsReadOnly, false);
    RS.SetFieldsReadOnly();
    EXPECT_FALSE(RS.Fields()[2]->ReadOnly());
    EXPECT_FALSE(RS.Fields()[2]->Required());
    EXPECT_TRUE(RS.Fields()[0]->Required());
}

TEST_F(RecordSetTest, ChangedBitsArePartOfTheRecordWhenAsked) {
    Rows("SELECT * FROM t", 1);
    // Set before Open and before the buffer is allocated, because the changed marks are kept
    // inside the record buffer and take room there.
    RS.SetProp(prInsertAllSetFields, true);
    RS.SetSQL("SELECT * FROM t");
    RS.SetProp(prFetchRows, 5);
    RS.Open();
    void* buf = RS.AllocRecBuf();
    RS.InitRecord(buf);
    EXPECT_FALSE(RS.GetChanged(*RS.Fields()[1], buf));
    RS.SetChanged(*RS.Fields()[1], buf, true);
    EXPECT_TRUE(RS.GetChanged(*RS.Fields()[1], buf));
    EXPECT_FALSE(RS.GetChanged(*RS.Fields()[0], buf));
    // Starting the record anew clears the marks, so a reused buffer does not carry over changes of
    // the row before.
    RS.InitRecord(buf);
    EXPECT_FALSE(RS.GetChanged(*RS.Fields()[1], buf));
    TData::FreeRecBuf(buf);
}

} // namespace

// ---- values through mapping rules ------------------------------------------------------

namespace {

// The stock table: integers presented as decimal text and back.
TConverterManager& TextManager() {
    // One manager for all mapped record sets, created on first use and kept until the program
    // ends, so the pointer the rules hand out stays valid.
    static TConverterManager manager;
    return manager;
}

// Links the parts of the mapping: the record set creates a mapped command, the command names this
// rules class, and the rules lead to the shared converter manager.
class TextRules : public TCRMapRules {
public:
    TConverterManager* GetConverterManager() const override { return &TextManager(); }
};

class MappedCommand : public fake::Command {
public:
    TCRMapRulesClass GetMapRulesClass() override { return ClassRefOf<TextRules, TCRMapRules>(); }
};

// Installs the mapped command in place of the plain fake one; without it the record set would not
// find the text converters.
class MappedRecordSet : public fake::RecordSet {
public:
    void CreateCommand() override { SetCommand(std::make_unique<MappedCommand>()); }
};

} // namespace

TEST(RecordSetMapping, RuleConvertsReadsAndWritesOfAField) {
    fake::Server::Get().Reset();
    fake::Connection conn;
    conn.Connect("");
    MappedRecordSet rs;
    rs.SetConnection(&conn);
    // The rule is in place before Open, so the fields have their converters once they are
    // described. It names only id, and the column n therefore stays without one.
    rs.DataTypeMap().AddRule("id", 0, -1, -1, -1, -1, dtString, 12, -1, false, "");
    fake::Result r;
    r.Columns = {Column("id", dtInt32), Column("n", dtInt32)};
    r.Rows = {{42, 1}};
    fake::Server::Get().Results["SELECT * FROM t"] = r;
    rs.SetProp(prFetchRows, 5);
    rs.SetSQL("SELECT * FROM t");
    rs.Open();

    auto* id = dynamic_cast<TCRFieldDesc*>(rs.Fields()[0]);
    ASSERT_NE(id->OnDemandConverter(), nullptr);
    EXPECT_EQ(id->GetMapDataType(), dtString);
    EXPECT_EQ(id->GetMapLength(), 12);
    EXPECT_EQ(dynamic_cast<TCRFieldDesc*>(rs.Fields()[1])->OnDemandConverter(), nullptr);

    void* buf = rs.AllocRecBuf();
    rs.SetToBegin();
    rs.GetNextRecord(buf);
    char text[32] = {};
    int len = 0;
    bool blank = true;
    // The integer 42 in the record is delivered as text; len comes back as 2, and only that many
    // characters are compared.
    rs.GetField(*id, buf, text, len, true, blank);
    EXPECT_EQ(std::string(text, size_t(len)), "42");

    // The other direction: one character of text is converted and stored, then read back as the
    // number 7.
    rs.PutField(*id, buf, "7", 1, true);
    Variant stored;
    rs.GetFieldAsVariant(*id, buf, stored);
    EXPECT_EQ(stored.AsInteger(), 7);

    // Text that is no number cannot be stored in the integer column. The error starts with the
    // field's name, which tells the user which column was wrong; rfind at position 0 tests for
    // that beginning.
    try {
        rs.PutField(*id, buf, "x", 1, true);
        FAIL();
    } catch (const EDataMappingError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Field: id\r\n", 0), 0u) << e.what();
    }
    TData::FreeRecBuf(buf);
}

// The mapping turned round: the column holds text and the program sees an integer. This text type
// keeps a reference to its characters in the record, so the converter has to follow it to get at
// "17".
TEST(RecordSetMapping, HeapTextReachesItsConverterThroughTheCell) {
    fake::Server::Get().Reset();
    fake::Connection conn;
    conn.Connect("");
    MappedRecordSet rs;
    rs.SetConnection(&conn);
    rs.DataTypeMap().AddRule("code", 0, -1, -1, -1, -1, dtInt32, -1, -1, false, "");
    fake::Result r;
    r.Columns = {Column("code", dtExtString, 10)};
    r.Rows = {{Variant("17")}};
    fake::Server::Get().Results["SELECT * FROM t"] = r;
    rs.SetProp(prFetchRows, 5);
    rs.SetSQL("SELECT * FROM t");
    rs.Open();
    auto* code = dynamic_cast<TCRFieldDesc*>(rs.Fields()[0]);
    ASSERT_EQ(code->DataType(), dtExtString);
    ASSERT_NE(code->OnDemandConverter(), nullptr);
    void* buf = rs.AllocRecBuf();
    rs.SetToBegin();
    rs.GetNextRecord(buf);
    std::int32_t value = 0;
    int len = 0;
    bool blank = true;
    rs.GetField(*code, buf, &value, len, true, blank);
    EXPECT_EQ(value, 17);
    const std::int32_t written = -4;
    // The length is that of the 4-byte integer passed in, not of the text "-4" that ends up in the
    // column.
    rs.PutField(*code, buf, &written, 4, true);
    Variant stored;
    rs.GetFieldAsVariant(*code, buf, stored);
    EXPECT_EQ(stored.AsString(), "-4");
    TData::FreeRecBuf(buf);
}

// ---- field encryption -------------------------------------------------------------------

namespace {

// Stored form: "ENC:" and the bytes reversed; "BAD" cannot be read.
class ReversingEncryptor : public TFieldEncryptor {
public:
    // "abc" is stored as "ENC:cba". The index is unsigned, so it is compared before it is lowered,
    // and the loop ends at 0 without wrapping round.
    std::vector<std::uint8_t> Encrypt(const std::vector<std::uint8_t>& plain) override {
        std::string out = "ENC:";
        for (size_t i = plain.size(); i-- > 0;)
            out += static_cast<char>(plain[i]);
        return std::vector<std::uint8_t>(out.begin(), out.end());
    }
    // Covers each outcome the record set has to handle: unreadable, not encrypted and decrypted.
    // The first two leave plain untouched. For "ENC:cba" the loop takes the bytes 6, 5 and 4 and
    // stops before the four-byte prefix, giving "abc".
    TDecryptStatus Decrypt(const std::vector<std::uint8_t>& stored,
                           std::vector<std::uint8_t>& plain) override {
        const std::string text(stored.begin(), stored.end());
        if (text == "BAD") return ddtError;
        if (text.rfind("ENC:", 0) != 0) return ddtNonEncrypted;
        plain.clear();
        for (size_t i = stored.size(); i-- > 4;)
            plain.push_back(stored[i]);
        return ddtDecrypted;
    }
};

} // namespace

TEST_F(RecordSetTest, EncryptedFieldsAreDecryptedAsRowsArrive) {
    ReversingEncryptor encryptor;
    fake::Result r;
    r.Columns = {Column("id", dtInt32), Column("secret", dtString, 20)};
    r.Rows = {
        {1, Variant::FromAnsi("ENC:cba")}, {2, Variant::FromAnsi("plain")}, {3, Variant::FromAnsi("BAD")}};
    fake::Server::Get().Results["SELECT * FROM s"] = r;
    // Encryptor and field list are set before Open, because the first block is decrypted while it
    // is being fetched. The field name is matched without regard to case.
    RS.SetEncryptor(&encryptor);
    RS.SetProp(prEncryptedFields, "Secret");
    RS.SetProp(prFetchRows, 10);
    RS.SetSQL("SELECT * FROM s");
    RS.Open();
    TFieldDesc& secret = *RS.Fields()[1];
    EXPECT_TRUE(RS.FieldIsEncrypted("secret"));
    EXPECT_FALSE(RS.FieldIsEncrypted("id"));

    void* buf = RS.AllocRecBuf();
    struct Row {
        std::string Text;
        bool Null, Decrypted;
    } expected[] = {{"abc", false, true}, {"plain", false, false}, {"", true, false}};
    RS.SetToBegin();
    // A value without the stored form passes through unchanged and is not marked as encrypted. An
    // unreadable value becomes null, so one bad row does not stop the whole fetch.
    for (const Row& e : expected) {
        RS.GetNextRecord(buf);
        Variant v;
        RS.GetFieldAsVariant(secret, buf, v);
        EXPECT_EQ(RS.GetNull(secret, buf), e.Null);
        if (!e.Null) {
            EXPECT_EQ(v.AsString(), e.Text);
        }
        EXPECT_EQ(RS.GetEncrypted(secret, buf), e.Decrypted) << e.Text;
    }
    TData::FreeRecBuf(buf);
}

// The column type is checked during Open, before a row is delivered. The integer column raises an
// error, and the record set stays closed.
TEST_F(RecordSetTest, OnlyTextBytesAndBlobsCanBeEncrypted) {
    ReversingEncryptor encryptor;
    Rows("SELECT * FROM t", 1);
    RS.SetEncryptor(&encryptor);
    RS.SetProp(prEncryptedFields, "id");
    RS.SetProp(prFetchRows, 10);
    RS.SetSQL("SELECT * FROM t");
    try {
        RS.Open();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Data type can't be encrypted: 9");
    }
    EXPECT_FALSE(RS.Active());
}

TEST_F(RecordSetTest, DeletingInAForwardOnlyResultKeepsTheNumbering) {
    Rows("SELECT * FROM t", 4);
    RS.SetProp(prFetchRows, 2);
    RS.SetProp(prUniDirectional, true);
    RS.SetSQL("SELECT * FROM t");
    RS.Open();
    void* buf = RS.AllocRecBuf();
    RS.SetToBegin();
    RS.GetNextRecord(buf);
    RS.GetNextRecord(buf); // row 2, the last of the held block
    ASSERT_EQ(RS.GetCurrentItem()->Order, 2);
    RS.DeleteRecord();
    // The next block came in and its first row took the deleted row's place.
    ASSERT_NE(RS.GetCurrentItem(), nullptr);
    EXPECT_EQ(RS.GetCurrentItem()->Order, 2);
    RS.GetRecord(buf);
    Variant v;
    RS.GetFieldAsVariant(*RS.Fields()[0], buf, v);
    EXPECT_EQ(v.AsInteger(), 3);
    // Rows 3 and 4 share a block, so this delete needs no fetch. Row 4 moves up and takes number
    // 2, as row 3 did before it.
    RS.DeleteRecord(); // row 3, followed by row 4
    RS.GetRecord(buf);
    RS.GetFieldAsVariant(*RS.Fields()[0], buf, v);
    EXPECT_EQ(v.AsInteger(), 4);
    EXPECT_EQ(RS.GetCurrentItem()->Order, 2);
    TData::FreeRecBuf(buf);
}

TEST_F(RecordSetTest, ReopenExecutesAgainAndKeepsTheFields) {
    Rows("SELECT * FROM t", 3);
    RS.SetProp(prFetchRows, 10);
    RS.SetSQL("SELECT * FROM t");
    RS.Open();
    TFieldDesc* first = RS.Fields()[0];
    int reopened = 0;
    RS.OnReopen = [&] { ++reopened; };
    // The new row is added on the server only, so a count of 4 proves that Reopen ran the query
    // again instead of rereading the held rows.
    fake::Server::Get().Results["SELECT * FROM t"].Rows.push_back({4, "r4"});
    RS.Reopen();
    EXPECT_EQ(reopened, 1);
    // The field objects survive, so pointers that callers hold to them remain valid after Reopen.
    EXPECT_EQ(RS.Fields()[0], first);
    EXPECT_EQ(RS.GetRecordCount(), 4);
    EXPECT_EQ(fake::Server::Get().Executed.size(), 2u);
}

// ---- smart fetch ---------------------------------------------------------------------------

namespace {

// Texts of the three stages; the by-key text names one parameter per row.
class StageGenerator : public TSQLGenerator {
public:
    std::unique_ptr<TSQLGenerator> CloneGenerator() override {
        return std::make_unique<StageGenerator>(*this);
    }
    std::string GenerateTableSQL(const std::string&, const std::string&) override { return {}; }
    std::string GenerateRecCountSQL(bool) override { return {}; }
    std::string GenerateSelectValues(const std::string&) override { return {}; }
    std::string GenerateEmptyTableSQL(const std::string&) override { return {}; }
    std::string GenerateSmartFetchMetaInfoSQL() override { return "META"; }
    std::string GenerateSmartFetchKeyOnlySQL(const std::string&) override { return "KEYS"; }
    // Adds one named parameter per key and refers to each in the text; a count of 3 gives "BYKEY
    // WHERE id IN (:k0, :k1, :k2)". The names in the text and in the list must match.
    std::string GenerateSmartFetchDataByKeySQL(TSmartFetchInfo&, TDAParamsInfo& params, TItemHeader*,
                                               int count) override {
        std::string sql = "BYKEY WHERE id IN (";
        for (int i = 0; i < count; ++i) {
            TDAParamInfo* p = params.Add();
            p->ParamName = "k" + std::to_string(i);
            sql += (i ? ", :" : ":") + p->ParamName;
        }
        return sql + ")";
    }
    // Keeps the text in the fetch info and returns it unchanged, as these fixed texts need no
    // rewriting.
    std::string PrepareSmartFetchDataByKeySQL(const std::string& sql, TSmartFetchInfo& info) override {
        info.SqlBeforeWhere = sql;
        return sql;
    }
};

} // namespace

// Open runs only META for the fields and KEYS for the rows, so all 7 rows are counted before their
// data is read. Touching a row then fetches a block of whole rows by key: keys 1 to 3, 4 to 6, and
// 7.
TEST_F(RecordSetTest, SmartFetchReadsKeysFirstAndWholeRowsByKeyWhenTouched) {
    fake::Result meta;
    meta.Columns = {Column("id", dtInt32), Column("name", dtString, 10)};
    fake::Result keys;
    keys.Columns = {Column("id", dtInt32)};
    fake::Result data = meta;
    // Set on the copy only, so that META still behaves as an ordinary result.
    data.ByKey = true;
    for (int i = 1; i <= 7; ++i) {
        keys.Rows.push_back({i});
        if (i != 5) data.Rows.push_back({i, "r" + std::to_string(i)}); // row 5 was deleted meanwhile
    }
    auto& results = fake::Server::Get().Results;
    results["META"] = meta;
    results["KEYS"] = keys;
    results["BYKEY"] = data;

    StageGenerator generator;
    RS.SetSQLGenerator(&generator);
    // Starting in this state is what makes Open go through the stages instead of running the plain
    // query.
    RS.SetSmartFetchState(sfMetaInfo);
    RS.SetProp(prKeyFields, "id");
    RS.SetProp(prFetchRows, 3);
    RS.SetSQL("SELECT * FROM t WHERE a = :a");
    RS.Open();
    EXPECT_EQ(RS.SmartFetchState(), sfDataByKey);
    EXPECT_EQ(RS.GetRecordCount(), 7);
    EXPECT_EQ(fake::Server::Get().Executed, (std::vector<std::string>{"META", "KEYS"}));

    int changed = 0;
    RS.OnDataChanged = [&] { ++changed; };
    void* buf = RS.AllocRecBuf();
    std::vector<std::string> names;
    RS.SetToBegin();
    for (;;) {
        RS.GetNextRecord(buf);
        if (RS.GetEOF()) break;
        Variant v;
        RS.GetFieldAsVariant(*RS.Fields()[1], buf, v);
        names.push_back(v.AsString());
        EXPECT_EQ(RS.FetchState(buf), fsFetched);
    }
    TData::FreeRecBuf(buf);
    // Row 5 still had a key at Open but no data when its block was read. It is dropped from the
    // record set, the count falls from 7 to 6, and the change is reported once.
    EXPECT_EQ(names, (std::vector<std::string>{"r1", "r2", "r3", "r4", "r6", "r7"}));
    EXPECT_EQ(RS.GetRecordCount(), 6);
    EXPECT_EQ(changed, 1);
    // The data set's own parameter stays first; each run adds its keys.
    const auto& executed = fake::Server::Get().Executed;
    // META and KEYS plus three runs by key, for 3, 3 and 1 keys. The last run had one key, so next
    // to the data set's own parameter only one more is left.
    ASSERT_EQ(executed.size(), 5u);
    EXPECT_EQ(executed[2], "BYKEY WHERE id IN (?, ?, ?)");
    EXPECT_EQ(RS.GetCommand()->Params().Count(), 1 + 1);

    // Close takes back the rewritten text, the added key parameters and the stage, so the next
    // Open starts from the user's own query.
    RS.Close();
    EXPECT_EQ(RS.SmartFetchState(), sfMetaInfo);
    EXPECT_EQ(RS.GetCommand()->SQL(), "SELECT * FROM t WHERE a = ?");
    EXPECT_EQ(RS.GetCommand()->Params().Count(), 1);
}

// The key query returns code, but the described fields are id and name, so its rows cannot be
// matched to fields. Open must fail here, and it must also put back the query text and the first
// stage.
TEST_F(RecordSetTest, SmartFetchNeedsMatchingKeyColumns) {
    fake::Result meta;
    meta.Columns = {Column("id", dtInt32), Column("name", dtString, 10)};
    fake::Result keys;
    keys.Columns = {Column("code", dtInt32)};
    fake::Server::Get().Results["META"] = meta;
    fake::Server::Get().Results["KEYS"] = keys;
    StageGenerator generator;
    RS.SetSQLGenerator(&generator);
    RS.SetSmartFetchState(sfMetaInfo);
    RS.SetProp(prFetchRows, 3);
    RS.SetSQL("SELECT * FROM t");
    try {
        RS.Open();
        FAIL();
    } catch (const ESmartFetchError& e) {
        EXPECT_STREQ(e.what(), "Key fields not found");
    }
    EXPECT_EQ(RS.GetCommand()->SQL(), "SELECT * FROM t");
    EXPECT_EQ(RS.SmartFetchState(), sfMetaInfo);
}
