// Fail-over of a universal connection when the server itself goes away: the
// open that meets the stopped server reconnects a bounded number of times,
// each later attempt waiting longer, and then fails with the connection's
// error; a server that is back before the attempts run out is taken and the
// open repeats without an error.
#include "data/access/Uni.h"
#include "data/postgresql/PostgreSQLUniProvider.h"

#include "support/TestDb.h"
#include "support/UniTestConnection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using testsupport::TestDb;

namespace {

std::unique_ptr<TUniConnection> FailOverConnection() {
    auto conn = pgtest::TestDbConnection();
    conn->Options().SetLocalFailover(true);
    return conn;
}

} // namespace

TEST(PgFailOver, WithTheServerDownTheOpenRetriesBoundedThenFailsAndABackServerIsTaken) {
    using clock = std::chrono::steady_clock;
    struct Case {
        const char* name;
        int startAtCall; // the server is started inside this call of the handler; 0: never
    };
    for (const Case& c : {Case{"stays down", 0}, Case{"back at the third attempt", 3}}) {
        SCOPED_TRACE(c.name);
        testsupport::TestDbServerRestarter server;
        auto conn = FailOverConnection();
        conn->Connect();
        int calls = 0;
        conn->OnConnectionLost = [&](TObject*, TComponent*, TConnLostCause cause, TRetryMode& mode) {
            EXPECT_EQ(cause, clOpen);
            EXPECT_EQ(mode, rmReconnectExecute);
            if (++calls == c.startAtCall) server.Start();
        };
        TUniQuery q(nullptr);
        q.SetConnection(conn.get());
        q.SetSQLText("select 42 as answer");
        server.Stop("fast");
        const auto started = clock::now();
        std::string error = "no error";
        try {
            q.Open();
        } catch (const EDAError& e) {
            error = std::string(e.IsFatalError() ? "fatal: " : "not fatal: ") + e.Message();
        }
        const auto took = clock::now() - started;
        if (c.startAtCall == 0) {
            EXPECT_EQ(error.rfind("fatal: ", 0), 0u) << error;
            EXPECT_EQ(calls, TCRConnection::MaxReconnectAttempts);
            EXPECT_FALSE(conn->GetConnected());
            std::chrono::milliseconds waited{0};
            for (int i = 1; i < TCRConnection::MaxReconnectAttempts; ++i)
                waited += TCRConnection::ReconnectDelay(i);
            EXPECT_GE(took, waited);
            EXPECT_LT(took, std::chrono::seconds(30));
            server.Start();
            // The component connects again on the next use.
            q.Open();
        } else {
            EXPECT_EQ(error, "no error");
            EXPECT_EQ(calls, c.startAtCall);
        }
        ASSERT_TRUE(q.Active());
        EXPECT_EQ(q.FieldByName("answer")->AsInteger(), 42);
        EXPECT_TRUE(conn->GetConnected());
    }
}
