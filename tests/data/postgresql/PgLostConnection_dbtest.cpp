// A universal connection over the PostgreSQL provider whose link to the
// server is cut (through a loopback relay) while queries are open: the
// statement that meets the cut fails with the connection error and frees
// nothing its caller still uses, open queries keep their rows, and the next
// statement connects again.
#include "data/access/Uni.h"
#include "data/postgresql/PostgreSQLUniProvider.h"

#include "support/TcpRelay.h"
#include "support/TestDb.h"
#include "support/UniTestConnection.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using testsupport::TestDb;

namespace {

struct PgLostConnection : pgtest::RelayedUniQueryTest {
    void SetUp() override { ConnectThroughRelay(); }
    void TearDown() override {
        Conn.reset();
        testsupport::RunSuperuserSql("drop table if exists lost_link");
    }

    std::unique_ptr<TUniQuery> Query(const std::string& SQL, bool Cached = false) {
        auto q = std::make_unique<TUniQuery>(nullptr);
        q->SetConnection(Conn.get());
        q->SetSQLText(SQL);
        q->SetCachedUpdates(Cached);
        return q;
    }
};

using pgtest::RaisedBy;

} // namespace

TEST_F(PgLostConnection, TheStatementThatMeetsTheCutFailsAndTheNextOneConnectsAgain) {
    testsupport::RunSuperuserSql("drop table if exists lost_link;"
                                 "create table lost_link (id int primary key, name text);"
                                 "insert into lost_link values (1, 'one'), (2, 'two');"
                                 "grant all on lost_link to " +
                                 TestDb().ScramUser);
    auto settings = Query("select id, name from lost_link order by id");
    settings->Open();
    auto lookup = Query("select id, name from lost_link where id = 2");
    auto rows = Query("select id, name from lost_link order by id", true);
    rows->Open();
    auto change = Query("update lost_link set name = 'changed' where id = 1");
    int lastId = 10;
    // A line query kept from one line to the next, its INSERT prepared in
    // the session the cut ends: the next session prepares it again.
    auto kept = Query("select id, name from lost_link where id = 0", true);
    kept->Options().SetAutoPrepare(true);
    kept->Options().SetPrepareUpdateSQL(true);
    int keptId = 99;
    const auto applyKept = [&] {
        kept->Close();
        kept->Open();
        kept->Append();
        kept->FieldByName("id")->SetAsInteger(++keptId);
        kept->FieldByName("name")->SetAsString("kept");
        kept->ApplyUpdates();
    };
    applyKept();
    // A statement prepared once and run again and again (as the order
    // totals are), prepared in the session the cut ends.
    auto preparedChange = Query("update lost_link set name = 'changed' where id = 1");
    preparedChange->Options().SetAutoPrepare(true);
    preparedChange->ExecSQL();

    struct Step {
        const char* what;
        std::function<void()> run;
    };
    const Step steps[] = {
        {"open", [&] { lookup->Close(), lookup->Open(); }},
        // A refresh that fails leaves its query closed: the next one opens it.
        {"refresh", [&] { rows->Active() ? rows->Refresh() : rows->Open(); }},
        {"execute", [&] { change->ExecSQL(); }},
        {"execute a prepared statement", [&] { preparedChange->ExecSQL(); }},
        // As the application stores a line: a query of its own, one row
        // appended and applied; a failed row goes with its query.
        {"apply",
         [&] {
             auto line = Query("select id, name from lost_link where id = 0", true);
             line->Open();
             line->Append();
             line->FieldByName("id")->SetAsInteger(++lastId);
             line->FieldByName("name")->SetAsString("new");
             line->ApplyUpdates();
         }},
        {"apply through a kept query", applyKept},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Cut while the server stays away: the statement fails with the
        // connection's error, the link is closed, and nothing else changes.
        Relay.Stop();
        EXPECT_NE(RaisedBy(step.run).rfind("fatal: ", 0), std::string::npos);
        EXPECT_FALSE(Conn->GetConnected());
        ASSERT_TRUE(settings->Active());
        EXPECT_EQ(settings->RecordCount(), 2);
        EXPECT_EQ(settings->FieldByName("name")->AsString(), "one");
        Relay.Start();
        EXPECT_EQ(RaisedBy(step.run), "no error");
        EXPECT_TRUE(Conn->GetConnected());

        // Cut and back before the statement: it meets the dead link, the
        // connection reconnects at once, and it is the next one that runs.
        Relay.Stop();
        Relay.Start();
        EXPECT_NE(RaisedBy(step.run).rfind("fatal: ", 0), std::string::npos);
        EXPECT_EQ(RaisedBy(step.run), "no error");
        EXPECT_TRUE(settings->Active());
    }
    lookup->Close();
    lookup->Open();
    EXPECT_EQ(lookup->FieldByName("name")->AsString(), "two");
    EXPECT_EQ(testsupport::RunSuperuserSql("select name from lost_link where id = 1"), "changed");
    // Only the applies that reported success stored a row (a failed one met
    // the cut at its open, before it drew a key).
    EXPECT_EQ(testsupport::RunSuperuserSql("select string_agg(id::text, ',' order by id) from lost_link"),
              "1,2,11,12,100,101,102");
}
