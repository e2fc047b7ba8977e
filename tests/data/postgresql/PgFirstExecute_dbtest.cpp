// The first run of a query on a connection, described by the run itself
// (rows as text), against later runs that bind with the kept description
// (rows in binary): the same values and the same errors, and the session
// in step after a failure.
#include "data/access/Uni.h"
#include "data/postgresql/PostgreSQLUniProvider.h"
#include "support/TestDb.h"
#include "support/UniTestConnection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

void ExpectSame(const std::vector<std::string>& Got, const std::vector<std::string>& Want) {
    ASSERT_EQ(Got.size(), Want.size());
    for (size_t i = 0; i < Got.size(); ++i)
        EXPECT_EQ(Got[i], Want[i]);
}

struct PgFirstExecute : pgtest::UniQueryTest {
    void SetUp() override {
        Conn = pgtest::TestDbConnection();
        Conn->Connect();
        Exec("drop table if exists firstrun");
        Exec("drop type if exists firstrun_mood");
        Exec("create type firstrun_mood as enum ('calm', 'busy')");
        Exec("create table firstrun (id int4 primary key, s int2, b int8, n numeric(20,4), r float4, d "
             "float8, "
             "t text, v varchar(10), c char(3), ok bool, dt date, tm time, ts timestamp, tz timestamptz, "
             "iv interval, raw bytea, u uuid, j json, jb jsonb, bits bit(4), vb varbit, pt point, ip inet, "
             "mood firstrun_mood, arr int4[], nm name, x xml)");
        Exec("insert into firstrun values (1, -3, 9007199254740993, 1234.5678, 1.5, 2.25, 'hé', 'ab', 'x', "
             "true, '2021-05-06', '10:11:12.5', '2021-05-06 07:08:09.123456', '2021-05-06 07:08:09+02', "
             "'1 mon 2 days 03:04:05', '\\x00ff41', 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', '{\"a\": 1}', "
             "'{\"b\": [1, 2]}', '1010', '101', '(1.5,2)', '10.1.2.3/32', 'busy', '{1,2,3}', 'nom', "
             "'<a>1</a>'), (2, null, null, null, null, null, null, null, null, null, null, null, null, "
             "null, null, null, null, null, null, null, null, null, null, null, null, null, null)");
        // The connection asks afresh from here: nothing of the statements
        // above is kept for the queries below.
        Conn->Disconnect();
        Conn->Connect();
    }
    void TearDown() override {
        if (Conn && Conn->GetConnected()) {
            Exec("drop table if exists firstrun");
            Exec("drop type if exists firstrun_mood");
        }
        Conn.reset();
    }

    // Every value of every row, as the fields give them.
    std::vector<std::string> Values(const std::string& SQL, const std::string& Param = "") {
        auto q = Query(SQL);
        if (!Param.empty()) q->ParamByName("p")->SetAsString(Param);
        q->Open();
        return Values(*q);
    }
    static std::vector<std::string> Values(TUniQuery& Q) {
        TUniQuery* q = &Q;
        std::vector<std::string> out;
        for (q->First(); !q->Eof(); q->Next())
            for (int i = 0; i < q->FieldCount(); ++i)
                out.push_back(q->Fields()[i]->FieldName() + "=" +
                              (q->Fields()[i]->IsNull() ? "<null>" : q->Fields()[i]->AsString()));
        return out;
    }

    std::string ErrorOf(const std::string& SQL, bool Prepared) {
        auto q = Query(SQL);
        if (q->Params().Count() > 0) q->Params()[0]->SetAsInteger(7);
        try {
            if (Prepared) q->Prepare();
            q->Open();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no error";
    }
};

TEST_F(PgFirstExecute, TheFirstRunGivesTheValuesLaterRunsGive) {
    const std::string sql = "select * from firstrun order by id";
    const std::vector<std::string> first = Values(sql);
    ASSERT_EQ(first.size(), 54u);
    EXPECT_EQ(Values(sql), first);
    // The same query object run again keeps the fields the first run
    // built: refreshed, and reopened after a reconnect.
    Conn->Disconnect();
    Conn->Connect();
    auto same = Query(sql);
    same->Open();
    ExpectSame(Values(*same), first);
    same->Refresh();
    ExpectSame(Values(*same), first);
    same->Close();
    Conn->Disconnect();
    Conn->Connect();
    same->Open();
    ExpectSame(Values(*same), first);
    // Prepared first, then opened and run again while prepared.
    Conn->Disconnect();
    Conn->Connect();
    auto prepared = Query(sql);
    prepared->Prepare();
    prepared->Open();
    ExpectSame(Values(*prepared), first);
    prepared->Close();
    prepared->Open();
    ExpectSame(Values(*prepared), first);
    // With a parameter the server infers (an integer column compared with
    // a string value, a text column with an integer one).
    const std::string byId = "select id, t, raw, tz from firstrun where id = :p";
    const std::vector<std::string> one = Values(byId, "1");
    ASSERT_EQ(one.size(), 4u);
    EXPECT_EQ(Values(byId, "1"), one);
    EXPECT_EQ(one[0], "id=1");
    auto q = Query("select id from firstrun where t = :p");
    q->ParamByName("p")->SetAsInteger(5);
    q->Open();
    EXPECT_TRUE(q->IsEmpty());
}

TEST_F(PgFirstExecute, ErrorsAreTheOnesOfAPreparedRunAndTheSessionStaysInStep) {
    const char* const cases[] = {
        "selec id from firstrun",                    // syntax
        "select nosuchcolumn from firstrun",         // unknown column
        "select id from firstrun where t = :p + 1",  // text + integer: no such operator
        "select id from firstrun where id / 0 = :p", // fails while running
    };
    for (const char* sql : cases) {
        SCOPED_TRACE(sql);
        Conn->Disconnect();
        Conn->Connect();
        const std::string prepared = ErrorOf(sql, true);
        Conn->Disconnect();
        Conn->Connect();
        const std::string first = ErrorOf(sql, false);
        EXPECT_NE(first, "no error");
        EXPECT_EQ(first, prepared);
        EXPECT_EQ(Scalar("select count(*) from firstrun"), "2");
        EXPECT_EQ(ErrorOf(sql, false), first);
    }
}

TEST_F(PgFirstExecute, KeptDescriptionsAndCatalogueAnswersAreAskedAgainAfterReconnecting) {
    auto open = [&] {
        auto q = Query("select id, t from firstrun where id = 1");
        q->Open();
        return q;
    };
    {
        auto q = open();
        q->Append();
        EXPECT_TRUE(q->FieldByName("t")->IsNull());
        q->Cancel();
    }
    {
        auto other = pgtest::TestDbConnection();
        other->Connect();
        auto alter = std::make_unique<TUniQuery>(nullptr);
        alter->SetConnection(other.get());
        alter->SetSQLText("alter table firstrun alter column t set default 'fresh'; "
                          "alter table firstrun alter column id type int8");
        alter->ExecSQL();
    }
    Conn->Disconnect();
    Conn->Connect();
    auto q = open();
    EXPECT_EQ(q->FieldByName("id")->AsString(), "1");
    q->Append();
    q->FieldByName("id")->SetAsInteger(3);
    q->Post();
    EXPECT_EQ(Scalar("select t from firstrun where id = 3"), "fresh");
}

} // namespace
