// A transaction's BEGIN, COMMIT and ROLLBACK over a link that goes silent
// (through a loopback relay): each fails within the connection's command
// time-out with the error a statement gets, and the connection works again
// once the link is back.
#include "data/access/Uni.h"
#include "data/postgresql/PostgreSQLUniProvider.h"

#include "support/TcpRelay.h"
#include "support/TestDb.h"
#include "support/UniTestConnection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>

using testsupport::TestDb;

namespace {

constexpr int kTimeout = 2; // seconds

struct PgTransactionTimeout : pgtest::RelayedUniQueryTest {
    void SetUp() override {
        testsupport::RunSuperuserSql("drop table if exists silent_link;"
                                     "create table silent_link (id int primary key);"
                                     "grant all on silent_link to " +
                                     TestDb().ScramUser);
        ConnectThroughRelay([](TUniConnection& c) {
            c.SpecificOptions().SetValue("CommandTimeout", std::to_string(kTimeout));
        });
    }
    void TearDown() override {
        Conn.reset();
        Relay.Stop();
        testsupport::RunSuperuserSql("drop table if exists silent_link");
    }

    std::unique_ptr<TUniQuery> Query(const std::string& SQL) {
        auto q = std::make_unique<TUniQuery>(nullptr);
        q->SetConnection(Conn.get());
        q->SetSQLText(SQL);
        q->SpecificOptions().SetValue("CommandTimeout", std::to_string(kTimeout));
        return q;
    }

    // Runs f and gives what it raised ("fatal: <message>", "not fatal: ...",
    // "no error") and how long it took. A call still waiting well past the
    // time-out is freed by cutting the relay and reported as "hung".
    std::pair<std::string, double> Timed(const std::function<void()>& f) {
        const auto start = std::chrono::steady_clock::now();
        auto result = std::async(std::launch::async, [&] { return pgtest::RaisedBy(f); });
        if (result.wait_for(std::chrono::seconds(kTimeout + 8)) != std::future_status::ready) {
            Relay.Stop();
            result.wait();
            return {"hung", 0};
        }
        const std::string what = result.get();
        return {what, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
    }
};

} // namespace

TEST_F(PgTransactionTimeout, ASilentLinkFailsBeginCommitAndRollbackWithinTheTimeoutAndTheConnectionRecovers) {
    // The error a statement meets on a silent link, for comparison.
    auto probe = Query("select 1");
    probe->Options().SetAutoPrepare(true);
    probe->Open();
    probe->Close();
    Relay.Blackhole();
    const auto [statementError, statementTook] = Timed([&] { probe->Open(); });
    ASSERT_EQ(statementError.rfind("fatal: ", 0), 0u) << statementError;
    EXPECT_LT(statementTook, kTimeout + 3);
    Relay.Resume();

    auto insert = Query("insert into silent_link values (:id)");
    int id = 0;
    const auto addRow = [&] {
        insert->ParamByName("id")->SetAsInteger(++id);
        insert->ExecSQL();
    };
    struct Case {
        const char* what;
        const char* silentAt; // the request that meets the silence
        std::function<void()> before, call;
    };
    const Case cases[] = {
        {"begin", "BEGIN", [] {}, [&] { Conn->StartTransaction(); }},
        {"commit", "COMMIT",
         [&] {
             Conn->StartTransaction();
             addRow();
         },
         [&] { Conn->Commit(); }},
        {"rollback", "ROLLBACK",
         [&] {
             Conn->StartTransaction();
             addRow();
         },
         [&] { Conn->Rollback(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!Conn->GetConnected()) Conn->Connect();
        c.before();
        Relay.BlackholeAtRequestWith(c.silentAt);
        const auto [error, took] = Timed(c.call);
        EXPECT_EQ(error, statementError);
        EXPECT_GE(took, kTimeout - 0.5);
        EXPECT_LT(took, kTimeout + 3);
        EXPECT_TRUE(Relay.Silent());
        EXPECT_FALSE(Conn->GetInTransaction());

        // Back: the connection takes a whole transaction again.
        Relay.Resume();
        if (!Conn->GetConnected()) Conn->Connect();
        const auto [again, tookAgain] = Timed([&] {
            Conn->StartTransaction();
            addRow();
            Conn->Commit();
        });
        EXPECT_EQ(again, "no error");
    }
    // The rows of the silenced commit and rollback never reached the server;
    // each recovered transaction stored its own.
    EXPECT_EQ(testsupport::RunSuperuserSql("select string_agg(id::text, ',' order by id) from silent_link"),
              "1,3,5");
}
