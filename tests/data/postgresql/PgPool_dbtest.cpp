// Pooled universal connections against the throwaway cluster: a returned
// connection is reused (the backend pid repeats), the size limit holds under
// many threads, validation drops a connection whose backend was terminated,
// and a connection comes back without its last user's transaction.
#include "data/access/CRConnectionPool.h"
#include "data/access/Uni.h"
#include "data/postgresql/PgConnectionPool.h"
#include "data/postgresql/PostgreSQLUniProvider.h"

#include "platform/Dispatcher.h"
#include "platform/Threads.h"
#include "support/TestDb.h"
#include "support/UniTestConnection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using testsupport::TestDb;

namespace {

std::unique_ptr<TUniConnection> Pooled(int PoolId, int MaxPoolSize = 100) {
    auto conn = pgtest::TestDbConnection();
    conn->PoolingOptions().PoolId = PoolId;
    conn->PoolingOptions().MaxPoolSize = MaxPoolSize;
    conn->SetPooling(true);
    return conn;
}

std::string Scalar(TUniConnection& Conn, const std::string& SQL) {
    TUniQuery q(nullptr);
    q.SetConnection(&Conn);
    q.SetSQLText(SQL);
    q.Open();
    return q.Fields()[0]->AsString();
}

int BackendPid(TUniConnection& Conn) {
    return std::stoi(Scalar(Conn, "select pg_backend_pid()"));
}

} // namespace

TEST(PgPool, AReturnedConnectionIsReusedByTheNextConnect) {
    auto a = Pooled(101);
    a->Connect();
    const int pid = BackendPid(*a);
    a->Disconnect();
    EXPECT_FALSE(a->GetConnected());

    auto b = Pooled(101);
    b->Connect();
    EXPECT_EQ(BackendPid(*b), pid) << "the second component got the first one's server session";

    // Another key (here: the pool id) is another pool.
    auto c = Pooled(102);
    c->Connect();
    EXPECT_NE(BackendPid(*c), pid);

    // The connection-string keys pool as well.
    b->Disconnect();
    auto d = std::make_unique<TUniConnection>(nullptr);
    const auto& db = TestDb();
    d->SetConnectString("Provider Name=PostgreSQL;Server=" + db.Host + ";Port=" + std::to_string(db.Port) +
                        ";Database=" + db.Database + ";User ID=" + db.ScramUser +
                        ";Password=" + db.ScramPassword + ";Login Prompt=False;Pooling=True;Pool Id=101");
    EXPECT_TRUE(d->Pooling());
    d->Connect();
    EXPECT_EQ(BackendPid(*d), pid);
}

TEST(PgPool, FiftyThreadsNeverHoldMoreThanTheMaximum) {
    constexpr int MaxPoolSize = 4;
    constexpr int Threads = 50;
    std::atomic<int> holding{0}, most{0}, failures{0};
    std::mutex pidsLock;
    std::set<int> pids;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&] {
            try {
                auto conn = Pooled(103, MaxPoolSize);
                conn->Connect();
                const int now = ++holding;
                int seen = most.load();
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                const int pid = std::stoi(Scalar(*conn, "select pg_backend_pid() from pg_sleep(0.02)"));
                {
                    std::lock_guard<std::mutex> guard(pidsLock);
                    pids.insert(pid);
                }
                --holding;
                conn->Disconnect();
            } catch (const std::exception& e) {
                ++failures;
                ADD_FAILURE() << e.what();
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_LE(most.load(), MaxPoolSize);
    EXPECT_LE(pids.size(), size_t(MaxPoolSize)) << "no more server sessions than the pool allows";
    EXPECT_GE(pids.size(), 1u);
}

TEST(PgPool, ValidationDropsAConnectionWhoseBackendWasTerminated) {
    auto a = Pooled(104);
    a->Connect();
    const int pid = BackendPid(*a);
    a->Disconnect();

    auto killer = Pooled(105);
    killer->Connect();
    EXPECT_EQ(Scalar(*killer, "select pg_terminate_backend(" + std::to_string(pid) + ")"), "True");
    killer->Disconnect();

    // The first pass keeps what came back since the pass before without a
    // round trip; the next one checks it and finds it dead.
    TCRConnectionPoolManager::ValidateNow();
    TCRConnectionPoolManager::ValidateNow();

    auto b = Pooled(104);
    b->Connect();
    EXPECT_NE(BackendPid(*b), pid) << "a fresh session, not the dead one";
}

TEST(PgPool, AConnectionComesBackWithoutItsLastUsersTransaction) {
    auto a = Pooled(106);
    a->Connect();
    const int pid = BackendPid(*a);
    a->ExecSQL("create temp table pooled_tx (n int)");
    a->ExecSQL("begin");
    a->ExecSQL("insert into pooled_tx values (1)");
    a->Disconnect();

    auto b = Pooled(106);
    b->Connect();
    ASSERT_EQ(BackendPid(*b), pid);
    EXPECT_EQ(Scalar(*b, "select count(*) from pooled_tx"), "0") << "the open insert was rolled back";
    EXPECT_EQ(Scalar(*b, "select count(*) from pg_stat_activity where pid = pg_backend_pid() and "
                         "backend_xid is not null"),
              "0");
}

TEST(PgPool, PostgreSQLSettingsAreOfTheKeyAndReachThePooledConnection) {
    auto a = Pooled(108);
    a->SpecificOptions().SetValue("ApplicationName", "till-1");
    a->SpecificOptions().SetValue("Schema", "pg_catalog");
    a->Connect();
    ASSERT_NE(a->IConnection(), nullptr);
    EXPECT_NE(dynamic_cast<TPgLocalConnectionPool*>(a->IConnection()->Pool()), nullptr)
        << "the provider's own pool serves the component";
    // The first connect already ran with the key's values.
    EXPECT_EQ(Scalar(*a, "select current_setting('application_name')"), "till-1");
    EXPECT_EQ(Scalar(*a, "select current_schema()"), "pg_catalog");
    const int pid = BackendPid(*a);
    a->Disconnect();

    struct Case {
        const char* Name;
        const char* Value;
        bool Shared;
    } cases[] = {
        {"ApplicationName", "TILL-1", true}, // a label: its case does not matter
        {"ApplicationName", "till-2", false}, {"Schema", "public", false},
        {"UseUnicode", "True", false},        {"ConnectionTimeout", "7", false},
    };
    for (const Case& c : cases) {
        auto b = Pooled(108);
        b->SpecificOptions().SetValue("ApplicationName", "till-1");
        b->SpecificOptions().SetValue("Schema", "pg_catalog");
        b->SpecificOptions().SetValue(c.Name, c.Value);
        b->Connect();
        EXPECT_EQ(BackendPid(*b) == pid, c.Shared) << c.Name << "=" << c.Value;
        b->Disconnect();
    }
}

TEST(PgPool, ADatabaseNameInAnotherCaseIsAnotherDatabase) {
    auto a = Pooled(109);
    a->Connect();
    a->Disconnect();
    // The server knows no "VORLANE": the component must hear so rather
    // than get the idle session of "vorlane".
    auto b = Pooled(109);
    b->SetDatabase("VORLANE");
    EXPECT_THROW(b->Connect(), std::exception);
    EXPECT_FALSE(b->GetConnected());
}

// A process that pooled a connection ends: the pool manager stops its
// validation thread and closes the idle connection at exit, after statics
// made later than the manager (here the main-thread dispatcher) are gone.
// The work runs in a child process so that a hang at exit shows as the
// child's time-out instead of hanging this run.
TEST(PgPool, AProcessThatPooledAConnectionEndsAtOnce) {
    if (std::getenv("MT_POOL_EXIT_CHILD")) {
        auto a = Pooled(107);
        a->Connect();
        EXPECT_GT(BackendPid(*a), 0);
        a->Disconnect();
        platform::Dispatcher::Instance().Queue([] {});
        return;
    }
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    const std::string command =
        std::string("MT_POOL_EXIT_CHILD=1 timeout 30 '") + self +
        "' --gtest_filter=PgPool.AProcessThatPooledAConnectionEndsAtOnce >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 124) << "the child hung at exit";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child failed";
}
