// Memo and blob values as fetched rows hold them: read any number of times
// and any way (as text, as bytes, through a stream), NULL kept apart from
// empty, edits cancelled, posted, reverted and applied, large and non-ASCII
// values, and a query closed and opened again.
#include "data/access/Uni.h"
#include "support/UniTestConnection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// SetUp passes this size to repeat() on the server, so row 4 and this string stay equal if the
// length changes.
const std::string Large(2 * 1024 * 1024 + 17, 'L');

struct PgFetchedMemo : pgtest::UniQueryTest {
    void SetUp() override {
        Conn = pgtest::TestDbConnection();
        Conn->Connect();
        Exec("drop table if exists mt_fetched_memo");
        Exec("create table mt_fetched_memo (k integer primary key, m text, b bytea)");
        // Rows 2 and 3 differ only in NULL against empty. The bytea of row 1 begins with a zero
        // byte, so code that treats the value as a terminated string would lose it.
        Exec("insert into mt_fetched_memo values (1, 'first', '\\x0001ff'), (2, null, null), (3, '', ''), "
             "(4, repeat('L', " +
             std::to_string(Large.size()) + "), null), (5, 'ação café', null)");
        // Enough rows for the fetch to fill several blocks of values.
        Exec("insert into mt_fetched_memo select g, 'row ' || g, null from generate_series(6, 3000) g");
    }
    void TearDown() override {
        // The drop needs the connection, so it comes before the reset.
        Exec("drop table if exists mt_fetched_memo");
        Conn.reset();
    }
    std::unique_ptr<TUniQuery> Rows() {
        auto q = Query("select k, m, b from mt_fetched_memo order by k");
        q->Open();
        return q;
    }
    // ASSERT_TRUE returns from the enclosing function on failure, which requires Go to return
    // void.
    static void Go(TUniQuery& Q, int Key) { ASSERT_TRUE(Q.Locate("k", Variant(Key), {})); }
    // Reads the table with its own select, not the open dataset, so it shows what has reached the
    // server. The coalesce makes NULL visible as "<null>", apart from an empty string.
    std::string Stored(int Key) {
        return Scalar("select coalesce(m, '<null>') from mt_fetched_memo where k = " + std::to_string(Key));
    }
};

struct Expected {
    int Key;
    // Needed beside Text because rows 2 and 3 both read as "" and differ only here.
    bool Null;
    std::string Text;
};

TEST_F(PgFetchedMemo, ValuesReadAlikeEveryWayEveryTimeAndAfterReopening) {
    const std::vector<Expected> cases = {
        {1, false, "first"},       {2, true, ""},           {3, false, ""},
        {4, false, Large},         {5, false, "ação café"}, {6, false, "row 6"},
        {3000, false, "row 3000"},
    };
    auto q = Rows();
    // The second turn repeats every check on rows fetched anew, after the Close and Open that end
    // the first.
    for (int turn = 0; turn < 2; ++turn) {
        for (const auto& c : cases) {
            SCOPED_TRACE("k=" + std::to_string(c.Key) + " turn " + std::to_string(turn));
            Go(*q, c.Key);
            TField* m = q->FieldByName("m");
            EXPECT_EQ(m->IsNull(), c.Null);
            EXPECT_EQ(m->AsString(), c.Text);
            EXPECT_EQ(m->AsString(), c.Text); // the same record twice
            if (c.Key == 5) {
                // The 8-bit form has one byte for each accented letter, so it differs from the
                // UTF-8 text that AsString gives.
                EXPECT_EQ(m->AsAnsiString(), "a\xe7\xe3o caf\xe9");
            }
            EXPECT_EQ(m->Value().IsNull(), c.Null);
            const std::string ansi = m->AsAnsiString();
            EXPECT_EQ(m->AsBytes(), std::vector<std::uint8_t>(ansi.begin(), ansi.end()));
            // The variant type is checked only for rows with a value; an empty memo is still a
            // varString.
            if (!c.Null) {
                EXPECT_EQ(m->Value().VType(), varString);
                EXPECT_EQ(m->Value().AsAnsiString(), ansi);
            }
            auto stream = q->CreateBlobStream(m, bmRead);
            ASSERT_TRUE(stream);
            // The stream gives the stored 8-bit bytes.
            EXPECT_EQ(stream->ReadRemaining(), m->AsAnsiString());
        }
        q->Close();
        q->Open();
    }
    // Every row in order, as a walk reads them.
    int rows = 0;
    // Each matching row adds 1 and a wrong text adds 0. Keys 6 to 3000 are 3000 - 6 + 1 = 2995
    // rows, so a single bad or skipped row changes the total.
    for (q->First(); !q->Eof(); q->Next())
        if (q->FieldByName("k")->AsInteger() >= 6)
            rows += q->FieldByName("m")->AsString() == "row " + q->FieldByName("k")->AsString();
    EXPECT_EQ(rows, 2995);
}

TEST_F(PgFetchedMemo, ByteaValuesKeepNullApartFromEmpty) {
    auto q = Rows();
    Go(*q, 1);
    EXPECT_EQ(q->FieldByName("b")->AsBytes(), (std::vector<std::uint8_t>{0x00, 0x01, 0xff}));
    Go(*q, 2);
    EXPECT_TRUE(q->FieldByName("b")->IsNull());
    // The text of an empty value and of NULL would look the same, so IsNull is what separates row
    // 3 from row 2.
    Go(*q, 3);
    EXPECT_FALSE(q->FieldByName("b")->IsNull());
    EXPECT_TRUE(q->FieldByName("b")->AsBytes().empty());
}

TEST_F(PgFetchedMemo, AnEditCancelledKeepsTheFetchedValueAndOnePostedIsSent) {
    auto q = Rows();
    Go(*q, 1);
    q->Edit();
    q->FieldByName("m")->SetAsString(std::string(5000, 'e')); // grows past the fetched bytes
    // The new value is visible while the edit is still open, which shows that Cancel really had
    // something to undo.
    EXPECT_EQ(q->FieldByName("m")->AsString(), std::string(5000, 'e'));
    q->Cancel();
    EXPECT_EQ(q->FieldByName("m")->AsString(), "first");

    q->Edit();
    auto stream = q->CreateBlobStream(q->FieldByName("m"), bmReadWrite);
    // Moving to the end makes the write append: the 9 bytes of " and more" follow the 5 of
    // "first". Writing from the start would overwrite the fetched text instead.
    stream->Seek(0, soFromEnd);
    stream->WriteBuffer(" and more", 9);
    // The stream is released before Post, so none is open on the field when the record is sent.
    stream.reset();
    q->Post();
    EXPECT_EQ(q->FieldByName("m")->AsString(), "first and more");
    EXPECT_EQ(Stored(1), "first and more");

    // A NULL memo given a value, an empty one made NULL.
    Go(*q, 2);
    q->Edit();
    q->FieldByName("m")->SetAsString("was null");
    q->Post();
    Go(*q, 3);
    q->Edit();
    // Clear stores NULL, not an empty string, so row 3 changes from '' to NULL on the server.
    q->FieldByName("m")->Clear();
    q->Post();
    EXPECT_EQ(Stored(2), "was null");
    EXPECT_EQ(Stored(3), "<null>");
}

TEST_F(PgFetchedMemo, CachedEditsRevertAndApply) {
    auto q = Query("select k, m, b from mt_fetched_memo order by k");
    // Set before Open, so that Post keeps changes in the dataset until ApplyUpdates.
    q->SetCachedUpdates(true);
    q->Open();
    Go(*q, 5);
    q->Edit();
    q->FieldByName("m")->SetAsString("reverted");
    q->Post();
    EXPECT_EQ(q->FieldByName("m")->AsString(), "reverted");
    // The edit is already posted, so this undoes a cached change, where Cancel above dropped an
    // open edit.
    q->RevertRecord();
    EXPECT_EQ(q->FieldByName("m")->AsString(), "ação café");

    Go(*q, 6);
    q->Edit();
    q->FieldByName("m")->SetAsString("applied");
    q->Post();
    EXPECT_EQ(Stored(6), "row 6"); // not sent before ApplyUpdates
    q->ApplyUpdates();
    EXPECT_EQ(Stored(6), "applied");
    // Row 5 was reverted before the apply, so only the change to row 6 was left to send.
    EXPECT_EQ(Stored(5), "ação café");
    // Reopening fetches the rows again, so the last check reads the value from the table and not
    // the cached edit.
    q->Close();
    q->Open();
    Go(*q, 6);
    EXPECT_EQ(q->FieldByName("m")->AsString(), "applied");
}

} // namespace
