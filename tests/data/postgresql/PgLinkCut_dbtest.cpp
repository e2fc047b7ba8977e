// A thread's database links cut from another thread: the statement waiting
// for its answer fails at once, the server rolls back what was not
// committed, and the thread opens no new link.
#include "data/access/Uni.h"
#include "data/postgresql/PgSQLLinkCut.h"

#include "support/TestDb.h"
#include "support/TestSupport.h"
#include "support/UniTestConnection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testsupport::RunSuperuserSql;

namespace {

struct PgLinkCut : ::testing::Test {
    void SetUp() override {
        RunSuperuserSql(
            "drop table if exists link_cut; create table link_cut (id int); grant all on link_cut to " +
            testsupport::TestDb().ScramUser);
    }
    void TearDown() override { RunSuperuserSql("drop table if exists link_cut"); }

    // The sessions of the test's user running `text` right now.
    static std::string Running(const std::string& text) {
        return RunSuperuserSql("select count(*) from pg_stat_activity where usename = '" +
                               testsupport::TestDb().ScramUser + "' and query = '" + text + "'");
    }
};

// What the worker saw.
struct Seen {
    std::string setUp, sleep, reconnect;
    double seconds = -1;
};

} // namespace

// The sleep stands for a server that does not answer: the statement would
// wait for it (the command time-out) if nothing cut its link.
TEST_F(PgLinkCut, AStatementWaitingForItsAnswerFailsAtOnceAndNothingItsTransactionDidIsKept) {
    const std::string sleepSql = "select pg_sleep(4)";
    TPgSQLLinkCut cut;
    Seen seen;
    std::jthread worker([&] {
        const TPgSQLLinkCut::Scope scope(cut);
        auto conn = pgtest::TestDbConnection();
        const auto exec = [&](const std::string& sql) {
            TUniQuery q(nullptr);
            q.SetConnection(conn.get());
            q.SetSQLText(sql);
            q.ExecSQL();
        };
        seen.setUp = pgtest::RaisedBy([&] {
            conn->Connect();
            conn->StartTransaction();
            exec("insert into link_cut values (1)");
        });
        if (seen.setUp != "no error") return;
        const auto start = std::chrono::steady_clock::now();
        seen.sleep = pgtest::RaisedBy([&] { exec(sleepSql); });
        seen.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // A reconnect (the step's own, or one of the connection's error
        // routine) never reaches the server.
        seen.reconnect = pgtest::RaisedBy([&] {
            conn->Disconnect();
            conn->Connect();
        });
    });
    const bool sleeping = testsupport::WaitUntil([&] { return Running(sleepSql) == "1"; }, 10000);
    cut.Cut();
    worker.join();
    ASSERT_EQ(seen.setUp, "no error");
    ASSERT_TRUE(sleeping);
    EXPECT_TRUE(cut.IsCut());
    EXPECT_THAT(seen.sleep, StartsWith("fatal: "));
    EXPECT_LT(seen.seconds, 1.5);
    EXPECT_THAT(seen.reconnect, HasSubstr("The connection was cut by its owner"));
    // The server ends the sleep, finds the link closed and rolls back.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return Running(sleepSql) == "0"; }, 15000));
    EXPECT_EQ(RunSuperuserSql("select count(*) from link_cut"), "0");
}

// Links of other threads, and of this thread before its cut is installed
// or after it is gone, are no business of the cut.
TEST_F(PgLinkCut, ReachesOnlyTheLinksOfTheThreadThatInstalledIt) {
    TPgSQLLinkCut cut;
    auto other = pgtest::TestDbConnection();
    other->Connect();
    std::string after;
    std::jthread worker([&] {
        {
            const TPgSQLLinkCut::Scope scope(cut);
            cut.Cut();
        }
        auto conn = pgtest::TestDbConnection();
        after = pgtest::RaisedBy([&] { conn->Connect(); });
    });
    worker.join();
    EXPECT_EQ(after, "no error");
    TUniQuery q(nullptr);
    q.SetConnection(other.get());
    q.SetSQLText("select 1");
    EXPECT_EQ(pgtest::RaisedBy([&] { q.Open(); }), "no error");
}

// A thread cut short in one piece of work goes on with the next: once the
// cut is lifted it connects again, and a cut after that reaches its new
// links as the first reached the old ones.
TEST_F(PgLinkCut, OnceLiftedTheThreadConnectsAgainAndTheNextCutReachesItsNewLinks) {
    TPgSQLLinkCut cut;
    Seen seen;
    std::string whileCut, select;
    std::jthread worker([&] {
        const TPgSQLLinkCut::Scope scope(cut);
        cut.Cut();
        auto conn = pgtest::TestDbConnection();
        whileCut = pgtest::RaisedBy([&] { conn->Connect(); });
        cut.Restore();
        TUniQuery q(nullptr);
        q.SetConnection(conn.get());
        seen.setUp = pgtest::RaisedBy([&] {
            conn->Connect();
            q.SetSQLText("select 1");
            q.Open();
            q.Close();
        });
        if (seen.setUp != "no error") return;
        cut.Cut();
        const auto start = std::chrono::steady_clock::now();
        seen.sleep = pgtest::RaisedBy([&] {
            q.SetSQLText("select pg_sleep(4)");
            q.Open();
        });
        seen.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
    worker.join();
    EXPECT_THAT(whileCut, HasSubstr("The connection was cut by its owner"));
    EXPECT_EQ(seen.setUp, "no error");
    EXPECT_TRUE(cut.IsCut());
    EXPECT_THAT(seen.sleep, StartsWith("fatal: "));
    EXPECT_LT(seen.seconds, 1.5);
}
