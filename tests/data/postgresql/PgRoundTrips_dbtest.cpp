// Round trips to the server for what a query with server defaults and
// cached updates does the first time on a connection (open, append, apply),
// counted by a loopback relay in front of the real server; and the kept
// catalogue answers behind them still follow a table whose definition
// changed, where they followed it before.
#include "data/access/Uni.h"
#include "data/postgresql/PgSQLServerWaits.h"
#include "data/postgresql/PostgreSQLUniProvider.h"

#include "support/TcpRelay.h"
#include "support/TestDb.h"
#include "support/UniTestConnection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

using testsupport::TestDb;

namespace {

struct PgRoundTrips : pgtest::RelayedUniQueryTest {
    void SetUp() override {
        ConnectThroughRelay();
        Exec("drop table if exists rt_line");
        Exec("create table rt_line (id serial primary key, code int4 not null, note text default 'new', "
             "made timestamp default now(), qty numeric(10,3) default 1, done bool default false)");
        // What follows starts on a connection that has asked nothing yet.
        Conn->Disconnect();
        Conn->Connect();
    }
    void TearDown() override {
        if (Conn && Conn->GetConnected()) {
            Exec("drop table if exists rt_line");
            Exec("drop function if exists rt_void(); drop function if exists rt_two(); "
                 "drop table if exists rt_calls");
        }
        Conn.reset();
    }

    long Trips(const std::function<void()>& Step) {
        const long before = Relay.RoundTrips();
        Step();
        return Relay.RoundTrips() - before;
    }

    std::unique_ptr<TUniQuery> Lines() {
        auto q = Query("select id, code, note, made, qty, done from rt_line where id = :id");
        q->SetCachedUpdates(true);
        q->Options().SetDefaultValues(true);
        q->ParamByName("id")->SetAsInteger(0);
        return q;
    }

    // Appends a line with the given code and applies it; returns its id.
    static int AddLine(TUniQuery& Q, int Code) {
        Q.Append();
        Q.FieldByName("code")->SetAsInteger(Code);
        const int id = Q.FieldByName("id")->AsInteger();
        Q.ApplyUpdates();
        return id;
    }
};

TEST_F(PgRoundTrips, FirstOpenAppendAndApplyOfATable) {
    auto q = Lines();
    EXPECT_EQ(Trips([&] { q->Open(); }), 1);   // the query, the catalogue ahead of it
    EXPECT_EQ(Trips([&] { q->Append(); }), 1); // the defaults
    EXPECT_EQ(q->FieldByName("note")->AsString(), "new");
    EXPECT_EQ(q->FieldByName("done")->AsBoolean(), false);
    q->FieldByName("code")->SetAsInteger(7);
    const int id = q->FieldByName("id")->AsInteger();
    // The insert, described first; the key columns came with the field
    // information.
    EXPECT_EQ(Trips([&] { q->ApplyUpdates(); }), 2);
    EXPECT_EQ(
        Scalar("select code || ' ' || note || ' ' || qty from rt_line where id = " + std::to_string(id)),
        "7 new 1.000");
    // Later lines: the defaults and the insert, one round trip each.
    EXPECT_EQ(Trips([&] { AddLine(*q, 8); }), 2);
}

// Inside a transaction the catalogue is asked after the query, in a round
// trip of its own (a failure of its own would end the transaction); the
// fields learn the same either way.
TEST_F(PgRoundTrips, TheCatalogueAheadOfAQueryTellsTheFieldsWhatItToldThemAfter) {
    auto describe = [&](bool InTransaction, long Trips) {
        Conn->Disconnect();
        Conn->Connect();
        if (InTransaction) Conn->StartTransaction();
        auto q = Lines();
        EXPECT_EQ(this->Trips([&] { q->Open(); }), Trips);
        std::string out;
        for (int i = 0; i < q->FieldCount(); ++i) {
            TField* f = q->Fields()[i];
            out +=
                f->FieldName() + (f->Required() ? " required" : "") + " [" + f->DefaultExpression() + "]; ";
        }
        q->Append();
        out += "new note " + q->FieldByName("note")->AsString();
        q->Cancel();
        if (InTransaction) Conn->Rollback();
        return out;
    };
    const std::string after = describe(true, 2);
    EXPECT_EQ(after, "id [nextval('rt_line_id_seq'::regclass)]; code required []; note ['new'::text]; "
                     "made [now()]; qty [1]; done [false]; new note new");
    EXPECT_EQ(describe(false, 1), after);
}

// The key columns of a table come with its field information, and are
// kept per connection as before: a change made through the connection is
// seen at the next open, one made by another session after reconnecting.
TEST_F(PgRoundTrips, KeyColumnsComeWithTheFieldInformationAndFollowTheTable) {
    Exec("insert into rt_line (id, code) values (1, 20), (2, 1)");
    auto q = Query("select id, code, note from rt_line order by id");
    q->SetCachedUpdates(true);
    // The code of the row that FindKey(1) finds (-1 without key columns).
    auto foundByOne = [&] {
        q->Close();
        q->Open();
        try {
            return q->FindKey({Variant(1)}) ? q->FieldByName("code")->AsInteger() : 0;
        } catch (const std::exception&) {
            return -1;
        }
    };
    long trips = Trips([&] { EXPECT_EQ(foundByOne(), 20); }); // by id
    EXPECT_EQ(trips, 1);                                      // the query, the catalogue ahead of it
    // An edit is stored by its key.
    q->Edit();
    q->FieldByName("note")->SetAsString("edited");
    EXPECT_EQ(Trips([&] { q->ApplyUpdates(); }), 2);
    EXPECT_EQ(Scalar("select string_agg(id || ':' || coalesce(note, '-'), ',' order by id) from rt_line"),
              "1:edited,2:new");

    Exec("alter table rt_line drop constraint rt_line_pkey, add primary key (code)");
    EXPECT_EQ(foundByOne(), 1); // by code
    {
        auto other = pgtest::TestDbConnection();
        other->Connect();
        auto alter = std::make_unique<TUniQuery>(nullptr);
        alter->SetConnection(other.get());
        alter->SetSQLText("alter table rt_line drop constraint rt_line_pkey, add primary key (id)");
        alter->ExecSQL();
    }
    EXPECT_EQ(foundByOne(), 1); // still by code: this connection has not been told
    Conn->Disconnect();
    Conn->Connect();
    EXPECT_EQ(foundByOne(), 20);
    // A table without a key has none; a unique index over plain columns is
    // one when there is no primary key.
    Exec("alter table rt_line drop constraint rt_line_pkey");
    EXPECT_EQ(foundByOne(), -1);
    Exec("create unique index rt_line_code on rt_line (code)");
    EXPECT_EQ(foundByOne(), 1);
}

// A select of function calls without a table is described by its first
// run only where it cannot be a function that returns nothing: such a call
// runs once and fails as a statement that returns no rows, as when the
// query is prepared first.
TEST_F(PgRoundTrips, SelectsOfFunctionCallsRunOnceAndAnswerAsWhenPrepared) {
    Exec("create table rt_calls (n int)");
    Exec("create function rt_void() returns void language sql as $$ insert into rt_calls values (1) $$");
    Exec("create function rt_two() returns int language sql as "
         "$$ insert into rt_calls values (2) returning 2 $$");
    struct Case {
        const char* SQL;
        long FirstRunTrips;
    };
    const Case cases[] = {
        {"select rt_void()", 2},
        {"select rt_two()", 2},
        {"select rt_two(), rt_void()", 1},
        {"select nextval('rt_line_id_seq')", 1},
        {"select nextval('rt_line_id_seq'), rt_two()", 1},
    };
    // What opening the query gives, and the calls it made; trips is set to
    // the round trips of the open (failed or not).
    long trips = 0;
    auto run = [&](const std::string& SQL, bool Prepared) {
        Exec("delete from rt_calls");
        auto q = Query(SQL);
        std::string out;
        const long before = Relay.RoundTrips();
        try {
            if (Prepared) q->Prepare();
            q->Open();
            trips = Relay.RoundTrips() - before;
            for (int i = 0; i < q->FieldCount(); ++i)
                out += q->Fields()[i]->FieldName() + (q->Fields()[i]->IsNull() ? "=<null> " : " ");
            out += std::to_string(q->RecordCount()) + " row(s)";
        } catch (const std::exception& e) {
            trips = Relay.RoundTrips() - before;
            out = e.what();
        }
        return out + "; calls " + Scalar("select string_agg(n::text, ',' order by n) from rt_calls");
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.SQL);
        Conn->Disconnect();
        Conn->Connect();
        const std::string prepared = run(c.SQL, true);
        Conn->Disconnect();
        Conn->Connect();
        const std::string first = run(c.SQL, false);
        EXPECT_EQ(first, prepared);
        EXPECT_EQ(trips, c.FirstRunTrips);
        EXPECT_EQ(run(c.SQL, false), prepared);
    }
}

// The calling thread's waits for the server: one request per round trip
// the relay sees, and at least the server's own time; another thread's
// totals are its own.
TEST_F(PgRoundTrips, TheThreadsServerWaitsCountItsRoundTrips) {
    auto q = Lines();
    const TPgSQLServerWaits before = PgSQLServerWaits();
    const long trips = Trips([&] {
        q->Open();
        AddLine(*q, 3);
        Scalar("select 1 from pg_sleep(0.05)");
    });
    const TPgSQLServerWaits after = PgSQLServerWaits();
    EXPECT_EQ(static_cast<long>(after.Requests - before.Requests), trips);
    EXPECT_GE(after.Waited - before.Waited, std::chrono::milliseconds(50));
    TPgSQLServerWaits other;
    std::thread([&] { other = PgSQLServerWaits(); }).join();
    EXPECT_EQ(other.Requests, 0u);
}

} // namespace
