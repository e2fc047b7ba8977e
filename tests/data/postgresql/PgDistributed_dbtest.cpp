// Distributed transactions over two databases of the test cluster: each
// connection one branch, committed by two-phase commit, also when a branch
// fails before it is prepared or its link is cut between the two phases.
#include "data/postgresql/PostgreSQLUniProvider.h"

#include "support/TestDb.h"
#include "support/UniTestConnection.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using testsupport::RunSuperuserSql;

namespace {

std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

// A distributed transaction that lets the test act between the two phases.
class PausingTransaction : public TMTSTransaction {
public:
    std::function<void()> BetweenPhases;

protected:
    void PrepareBranches(const std::vector<TCRConnection*>& Links, const std::vector<std::string>& BranchIds,
                         size_t& Prepared) override {
        TMTSTransaction::PrepareBranches(Links, BranchIds, Prepared);
        if (BetweenPhases) BetweenPhases();
    }
};

class PgDistributedTest : public ::testing::Test {
protected:
    // Two databases of their own, owned by the test's login so it can make
    // its table in each; made by the first test (in SetUp, so that a
    // failure fails it), dropped after the last.
    static void MakeDatabases() {
        if (!Databases.empty()) return;
        const std::string suffix = std::to_string(std::random_device()() % 1000000);
        for (const std::string& name : {"mt_branch_a_" + suffix, "mt_branch_b_" + suffix}) {
            RunSuperuserSql("drop database if exists " + name);
            RunSuperuserSql("create database " + name + " owner " + testsupport::TestDb().ScramUser);
            Databases.push_back(name);
        }
    }

    static void TearDownTestSuite() {
        for (const auto& name : Databases)
            RunSuperuserSql("drop database if exists " + name + " with (force)");
    }

    void SetUp() override {
        MakeDatabases();
        for (size_t i = 0; i < 2; ++i) {
            Links[i] = pgtest::TestDbProviderConnection();
            Links[i]->SetProp(prDatabase, Databases[i]);
            Links[i]->Connect("");
            Links[i]->ExecuteSQL("drop table if exists items");
            Links[i]->ExecuteSQL("create table items (id int primary key)");
        }
    }

    void TearDown() override {
        // A branch a failing case left prepared would hold its database.
        for (size_t i = 0; i < 2; ++i) {
            const std::string left =
                RunSuperuserSql("select string_agg(gid, ' ') from pg_prepared_xacts where "
                                "database = '" +
                                Databases[i] + "'");
            EXPECT_EQ(left.find("mt_"), std::string::npos) << "left prepared: " << left;
            for (size_t at = 0; (at = left.find("mt_", at)) != std::string::npos;) {
                const size_t end = left.find_first_of(" \n", at);
                FinishElsewhere(i, "rollback prepared '" + left.substr(at, end - at) + "'");
                at = end;
            }
        }
    }

    // Runs SQL on a session of its own in database i, as the login that
    // prepared the branches there.
    static void FinishElsewhere(size_t i, const std::string& sql) {
        auto c = pgtest::TestDbProviderConnection();
        c->SetProp(prDatabase, Databases[i]);
        c->Connect("");
        c->ExecuteSQL(sql);
    }

    // What a session of its own sees in database i.
    static std::string RowsIn(size_t i) {
        const auto& db = testsupport::TestDb();
        return Trim(testsupport::RunPsql(
                        "select coalesce(string_agg(id::text, ',' order by id), '') from items",
                        "user=" + db.ScramUser + " password=" + db.ScramPassword + " dbname=" + Databases[i])
                        .Output);
    }

    static std::string PreparedCount() {
        return Trim(RunSuperuserSql("select count(*) from pg_prepared_xacts where database in ('" +
                                    Databases[0] + "', '" + Databases[1] + "')"));
    }

    void Start(TMTSTransaction& t) {
        t.AddConnection(Links[0].get());
        t.AddConnection(Links[1].get());
        t.StartTransaction();
        Links[0]->ExecuteSQL("insert into items values (1)");
        Links[1]->ExecuteSQL("insert into items values (2)");
    }

    static std::vector<std::string> Databases;
    std::unique_ptr<TPgSQLConnection> Links[2];
};

std::vector<std::string> PgDistributedTest::Databases;

TEST_F(PgDistributedTest, CommitStoresEveryBranchAndRollbackNone) {
    {
        TMTSTransaction t;
        Start(t);
        EXPECT_EQ(RowsIn(0), "");
        EXPECT_EQ(RowsIn(1), "");
        t.Rollback();
        EXPECT_FALSE(t.GetInTransaction());
    }
    EXPECT_EQ(RowsIn(0), "");
    EXPECT_EQ(RowsIn(1), "");
    TMTSTransaction t;
    Start(t);
    t.Commit();
    EXPECT_EQ(RowsIn(0), "1");
    EXPECT_EQ(RowsIn(1), "2");
    EXPECT_EQ(PreparedCount(), "0");
    // The links are back in autocommit and go on working.
    Links[0]->ExecuteSQL("insert into items values (3)");
    EXPECT_EQ(RowsIn(0), "1,3");
}

TEST_F(PgDistributedTest, ABranchThatFailedBeforePreparingRollsBackTheOthers) {
    TMTSTransaction t;
    Start(t);
    EXPECT_THROW(Links[1]->ExecuteSQL("insert into items values (2)"), Exception); // duplicate key
    try {
        t.Commit();
        FAIL() << "a failed branch was committed";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("cannot be committed"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(t.GetInTransaction());
    EXPECT_EQ(RowsIn(0), "");
    EXPECT_EQ(RowsIn(1), "");
    EXPECT_EQ(PreparedCount(), "0");
    Links[1]->ExecuteSQL("insert into items values (5)");
    EXPECT_EQ(RowsIn(1), "5");
}

// Between the phases the second branch's session is ended by the server;
// what else happens to its prepared branch decides the outcome.
TEST_F(PgDistributedTest, ALinkCutBetweenPrepareAndCommit) {
    struct Case {
        const char* Name;
        bool RolledBackElsewhere; // someone finishes the branch the other way
        const char* Error;        // expected in the error; "" for none
    };
    const Case cases[] = {
        {"the branch is committed over a new link", false, ""},
        {"a branch rolled back by someone else is reported", true,
         "was not committed (the server says: aborted)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        SetUp();
        PausingTransaction t;
        std::string id;
        t.BetweenPhases = [&] {
            EXPECT_EQ(PreparedCount(), "2");
            const std::string pid = std::to_string(Links[1]->GetProcessID());
            EXPECT_EQ(Trim(RunSuperuserSql("select pg_terminate_backend(" + pid + ", 10000)")), "t");
            if (c.RolledBackElsewhere) FinishElsewhere(1, "rollback prepared '" + id + "_2'");
        };
        Start(t);
        id = t.GlobalId();
        std::string error;
        try {
            t.Commit();
        } catch (const Exception& e) {
            error = e.what();
        }
        EXPECT_FALSE(t.GetInTransaction());
        if (*c.Error) {
            EXPECT_NE(error.find(c.Error), std::string::npos) << error;
            EXPECT_NE(error.find(id + "_2"), std::string::npos) << error;
            EXPECT_EQ(RowsIn(1), "");
        } else {
            EXPECT_EQ(error, "");
            EXPECT_EQ(RowsIn(1), "2");
        }
        EXPECT_EQ(RowsIn(0), "1");
        EXPECT_EQ(PreparedCount(), "0");
    }
}

} // namespace
