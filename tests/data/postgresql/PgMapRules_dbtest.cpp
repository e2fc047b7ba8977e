// Mapping rules on TUniConnection and TUniQuery against the real server:
// columns presented as other types, edits converted back and stored, and
// a rule no converter can honour refused.
#include "data/access/DADataTypeMap.h"
#include "data/access/Uni.h"
#include "data/postgresql/PostgreSQLUniProvider.h"
#include "framework/DateTime.h"
#include "support/TestDb.h"
#include "support/UniTestConnection.h"

#include <gtest/gtest.h>

namespace {

// Each test starts with a newly made convmap and a connection of its own, because the tests edit
// rows and add rules to the connection itself, and either would change what the next test reads.
struct PgMapRules : pgtest::UniQueryTest {

    void SetUp() override {
        Conn = pgtest::TestDbConnection();
        Conn->Connect();
        // Clears a table left behind when an earlier run ended before its TearDown could drop it.
        Exec("drop table if exists convmap");
        Exec("create table convmap (id int4 primary key, qty int4, price numeric(12,2), big numeric(30,0), "
             "born text, photo bytea, stamped timestamptz)");
        // Row 1 carries a 30-digit big that no 64-bit integer holds, while row 2 has 1234, which
        // fits, and a null stamp. The born column is text, so a Date rule really has to parse it.
        Exec("insert into convmap values (1, 42, 12.5, 123456789012345678901234567890, '2021-05-06', "
             "'hello', '2021-03-04 05:06:07+00'), (2, -7, 3.25, 1234, '1999-12-31', '', null)");
    }
    void TearDown() override {
        // Changing the connection's rules disconnects it, so a test can end without a session. The
        // drop is then skipped and the next SetUp does it.
        if (Conn && Conn->GetConnected()) Exec("drop table if exists convmap");
        Conn.reset();
    }
};

} // namespace

TEST_F(PgMapRules, QueryRulesPresentValuesAndWriteEditsBack) {
    auto q = Query("select id, qty, price, born, photo from convmap order by id");
    // AddRules takes several rules parted by semicolons. The quoted format tells the Date rule how
    // to read the text in born, and id has no rule.
    q->DataTypeMap().AddRules("[qty] -> String(10); [price] -> Float; [born] -> Date, 'yyyy-mm-dd'; "
                              "[photo] -> Memo");
    // Post only keeps the edit in the client. ApplyUpdates is the step that converts the values
    // back and sends them.
    q->SetCachedUpdates(true);
    q->Open();
    EXPECT_EQ(q->FieldByName("qty")->DataType(), ftString);
    EXPECT_EQ(q->FieldByName("price")->DataType(), ftFloat);
    EXPECT_EQ(q->FieldByName("born")->DataType(), ftDate);
    EXPECT_EQ(q->FieldByName("photo")->DataType(), ftMemo);
    EXPECT_EQ(q->FieldByName("qty")->AsString(), "42");
    EXPECT_DOUBLE_EQ(q->FieldByName("price")->AsFloat(), 12.5);
    EXPECT_DOUBLE_EQ(q->FieldByName("born")->AsDateTime(), EncodeDate(2021, 5, 6));
    EXPECT_EQ(q->FieldByName("photo")->AsString(), "hello");

    q->Edit();
    q->FieldByName("qty")->SetAsString("1234");
    q->FieldByName("price")->SetAsFloat(99.75);
    q->FieldByName("born")->SetAsDateTime(EncodeDate(2024, 2, 29));
    q->FieldByName("photo")->SetAsString("world");
    q->Post();
    q->ApplyUpdates();
    // Reads the stored columns past the rules: price is still numeric, born is text in the rule's
    // format again, and the bytes of photo are decoded by the server.
    EXPECT_EQ(
        Scalar("select qty || ' ' || price || ' ' || born || ' ' || encode(photo, 'escape') from convmap "
               "where id = 1"),
        "1234 99.75 2024-02-29 world");

    // Read again through the same rules: unchanged.
    q->Close();
    q->Open();
    EXPECT_EQ(q->FieldByName("qty")->AsString(), "1234");
    EXPECT_DOUBLE_EQ(q->FieldByName("price")->AsFloat(), 99.75);
    EXPECT_DOUBLE_EQ(q->FieldByName("born")->AsDateTime(), EncodeDate(2024, 2, 29));

    // A text the stored type cannot take is the mapping error, not a
    // silent zero.
    q->Edit();
    // The refusal comes at the assignment, before any Post, so Cancel is enough to leave the edit.
    EXPECT_THROW(q->FieldByName("qty")->SetAsString("12x"), EDataMappingError);
    q->Cancel();
}

TEST_F(PgMapRules, NumericAsInt64ReportsOverflowAndZonedStampAsText) {
    auto q = Query("select id, big, stamped from convmap order by id");
    q->DataTypeMap().AddFieldNameRule("big", ftLargeint);
    q->DataTypeMap().AddRule("[stamped] -> String(40)");
    q->Open();
    EXPECT_EQ(q->FieldByName("big")->DataType(), ftLargeint);
    // Open succeeds with this row in the result, and the error appears only when the value is read
    // as an integer.
    EXPECT_THROW(q->FieldByName("big")->AsLargeInt(), EDataMappingError) << "30 digits do not fit 64 bits";
    EXPECT_FALSE(q->FieldByName("stamped")->AsString().empty());
    // The server writes a timestamptz in the session's time zone, so only the year is checked: 4
    // March 2021 falls in 2021 in every zone.
    EXPECT_NE(q->FieldByName("stamped")->AsString().find("2021"), std::string::npos);
    q->Next();
    EXPECT_EQ(q->FieldByName("big")->AsLargeInt(), 1234);
    EXPECT_TRUE(q->FieldByName("stamped")->IsNull());

    // Ignoring errors gives the substitute instead: a wide numeric travels
    // as a float, and a float beyond 64 bits becomes 0.
    auto lenient = Query("select big from convmap where id = 1");
    lenient->DataTypeMap().AddRule("[big] -> Largeint, IgnoreErrors");
    lenient->Open();
    EXPECT_EQ(lenient->FieldByName("big")->AsLargeInt(), 0);
}

TEST_F(PgMapRules, ConnectionRulesApplyToEveryQueryAfterReconnecting) {
    // This rule names a source type instead of a bracketed column, so it reaches integer columns
    // of any query on the connection.
    Conn->DataTypeMap().AddRule("Integer -> String(12)");
    EXPECT_FALSE(Conn->GetConnected()) << "changing the rules disconnects";
    Conn->Connect();
    auto q = Query("select qty from convmap where id = 2");
    q->Open();
    EXPECT_EQ(q->FieldByName("qty")->DataType(), ftString);
    EXPECT_EQ(q->FieldByName("qty")->AsString(), "-7");
}

TEST_F(PgMapRules, ChangingOneRuleClosesTheQueryOrDisconnectsTheConnection) {
    auto q = Query("select qty from convmap where id = 2");
    q->DataTypeMap().AddRule("[qty] -> String(10)");
    q->Open();
    // A rule changed in place takes effect at the next open, like a new one.
    q->DataTypeMap().Items(0).SetFieldType(ftFloat);
    EXPECT_FALSE(q->Active()) << "a changed rule closes the query";
    q->Open();
    EXPECT_EQ(q->FieldByName("qty")->DataType(), ftFloat);
    EXPECT_EQ(q->FieldByName("qty")->AsFloat(), -7.0);

    // Assigning another rule to one of the connection's rules disconnects it.
    Conn->DataTypeMap().AddRule("Integer -> String(12)");
    // Reconnecting matters for the check below: AddRule has just disconnected, and without this
    // line the connection would be found closed whatever AssignTo did.
    Conn->Connect();
    TDAMapRules other;
    other.AddRule("Integer -> Float");
    // The copy runs from other to the connection's rule, so Integer to String(12) becomes Integer
    // to Float.
    other.Items(0).AssignTo(Conn->DataTypeMap().Items(0));
    EXPECT_FALSE(Conn->GetConnected()) << "an assigned rule disconnects the connection";
    Conn->Connect();
    auto after = Query("select qty from convmap where id = 2");
    after->Open();
    EXPECT_EQ(after->FieldByName("qty")->DataType(), ftFloat);
}

TEST_F(PgMapRules, ARuleWithoutAConverterIsRefused) {
    auto q = Query("select born from convmap");
    // Adding the rule succeeds. It is refused at Open, when it meets the actual column, whose text
    // type is the "Text" in the message.
    q->DataTypeMap().AddRule("[born] -> Blob");
    try {
        q->Open();
        FAIL() << "opened with a rule nothing converts";
    } catch (const EUnsupportedDataTypeMapping& e) {
        EXPECT_STREQ(e.what(), "Unsupported data type mapping: \"Text\" to \"Blob\"");
    }
    // With IgnoreInvalidRules the column keeps its own type.
    auto lenient = Query("select born from convmap where id = 1");
    lenient->DataTypeMap().SetIgnoreInvalidRules(true);
    lenient->DataTypeMap().AddRule("[born] -> Blob");
    lenient->Open();
    EXPECT_EQ(lenient->FieldByName("born")->AsString(), "2021-05-06");
}
