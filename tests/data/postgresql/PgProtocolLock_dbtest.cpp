// The session's lock around a statement's run: a run that fails on the
// server, at prepare, at execution or half way through its rows, gives the
// lock back, so a statement from another thread on the same connection
// runs (the lock is recursive: the failing thread itself would get through
// a lock left behind).
#include "data/postgresql/PostgreSQLUniProvider.h"

#include "support/TestDb.h"
#include "support/UniTestConnection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

std::string Scalar(TPgSQLConnection& c, const std::string& sql) {
    auto rs = c.CreateRecordSet();
    rs->SetSQL(sql);
    rs->Open();
    void* buf = rs->AllocRecBuf();
    rs->SetToBegin();
    rs->GetNextRecord(buf);
    Variant v;
    if (!rs->GetEOF()) rs->GetFieldAsVariant(*rs->Fields()[0], buf, v);
    TData::FreeRecBuf(buf);
    rs->Close();
    return VarToStr(v);
}

// The statement's answer on a thread of its own, or "<blocked>" when it
// waited for the session's lock for five seconds.
std::string ScalarOnAnotherThread(TPgSQLConnection& c, const std::string& sql) {
    auto answer = std::make_shared<std::promise<std::string>>();
    std::future<std::string> result = answer->get_future();
    std::thread([&c, sql, answer] {
        try {
            answer->set_value(Scalar(c, sql));
        } catch (const std::exception& e) {
            answer->set_value(std::string("<failed: ") + e.what() + ">");
        }
    }).detach();
    if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return "<blocked>";
    return result.get();
}

TEST(PgProtocolLock, AStatementThatFailsGivesTheSessionBackToOtherThreads) {
    struct Case {
        const char* name;
        bool recordSet; // opened as a record set (rows fetched), else run as a command
        const char* sql;
        const char* code; // the server's error
    } cases[] = {
        {"a fetch of all rows that fails half way", true,
         "select 100 / (2000 - g), repeat('v', 50) from generate_series(1, 4000) g", "22012"},
        {"an execution that fails", false, "select 1 / 0", "22012"},
        {"a prepare that fails", false, "select * from no_such_table_here", "42P01"},
        {"a record set whose prepare fails", true, "select no_such_column from pg_class", "42703"},
    };
    std::unique_ptr<TPgSQLConnection> c = pgtest::TestDbProviderConnection();
    c->Connect("");
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        try {
            if (tc.recordSet) {
                auto rs = c->CreateRecordSet();
                rs->SetProp(prFetchAll, true);
                rs->SetSQL(tc.sql);
                rs->Open();
            } else {
                auto cmd = c->CreateCommand();
                cmd->SetProp(prSimpleQueryExecute, false);
                cmd->SetSQL(tc.sql);
                cmd->Execute();
            }
            ADD_FAILURE() << "no error";
        } catch (const EPgError& e) {
            EXPECT_EQ(e.ErrorCode(), tc.code) << e.Message();
        }
        const std::string answer = ScalarOnAnotherThread(*c, "select 42");
        if (answer == "<blocked>") {
            // The other thread still waits on the connection: it must outlive it.
            (void)c.release();
            FAIL() << "the session's lock was left held";
        }
        EXPECT_EQ(answer, "42");
        EXPECT_EQ(Scalar(*c, "select 43"), "43");
    }
}

} // namespace
