// The dump of a database as an SQL script and its restore, against the
// test cluster: the demo database dumped and restored into an empty one
// holds the same rows and objects as the server's own dump tool sees them.
#include "data/access/Uni.h"
#include "data/access/UniDump.h"
#include "data/postgresql/PgDump.h"
#include "data/postgresql/PostgreSQLUniProvider.h"

#include "platform/Streams.h"
#include "support/TestDb.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <sstream>

namespace {

using testsupport::TestDb;

std::string Shell(const std::string& Command) {
    std::string out;
    FILE* p = popen((Command + " 2>&1").c_str(), "r");
    if (!p) throw std::runtime_error("cannot run " + Command);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    if (pclose(p) != 0) throw std::runtime_error(Command + " failed: " + out);
    return out;
}

std::string Conninfo(const std::string& Database) {
    return "'host=" + TestDb().SocketDir + " dbname=" + Database + " user=" + TestDb().Superuser + "'";
}

std::string Psql(const std::string& Database, const std::string& SQL) {
    return Shell("psql -X -q -A -t -v ON_ERROR_STOP=1 " + Conninfo(Database) + " -c \"" + SQL + "\"");
}

void PsqlFile(const std::string& Database, const std::string& File) {
    Shell("psql -X -q -v ON_ERROR_STOP=1 " + Conninfo(Database) + " -f " + File);
}

// The server's own dump, comments, blank lines and session keys left out,
// sorted: the
// order of rows and statements is not what is compared.
std::vector<std::string> ServerDump(const std::string& Database, const std::string& Option) {
    std::istringstream in(Shell("pg_dump " + Option + " --no-comments " + Conninfo(Database)));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        // \restrict lines carry a random key of each run.
        if (!line.empty() && line.rfind("--", 0) != 0 && line.rfind("\\restrict", 0) != 0 &&
            line.rfind("\\unrestrict", 0) != 0)
            lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Lines only in A, then lines only in B, each with its side marked.
std::vector<std::string> Difference(const std::vector<std::string>& A, const std::vector<std::string>& B) {
    std::vector<std::string> onlyA, onlyB;
    std::set_difference(A.begin(), A.end(), B.begin(), B.end(), std::back_inserter(onlyA));
    std::set_difference(B.begin(), B.end(), A.begin(), A.end(), std::back_inserter(onlyB));
    std::vector<std::string> out;
    for (const auto& l : onlyA)
        out.push_back("restored only: " + l);
    for (const auto& l : onlyB)
        out.push_back("dumped only: " + l);
    return out;
}

constexpr const char* kSource = "mt_dump_src";
constexpr const char* kTarget = "mt_dump_dst";

struct PgDump : ::testing::Test {
    static void SetUpTestSuite() {
        for (const char* db : {kSource, kTarget})
            Psql("postgres", std::string("drop database if exists ") + db);
        Psql("postgres", std::string("create database ") + kSource);
        PsqlFile(kSource, testsupport::SourceDir() + "/tests/fixtures/schema.sql");
        PsqlFile(kSource, testsupport::SourceDir() + "/tests/fixtures/demo-data.sql");
        // A sequence that has handed out values: its next value must not be
        // one of them after the restore.
        Psql(kSource, "select nextval('pedido_codpedido_seq'); select nextval('pedido_codpedido_seq')");
    }
    static void TearDownTestSuite() {
        for (const char* db : {kSource, kTarget})
            Psql("postgres", std::string("drop database if exists ") + db);
    }

    static std::unique_ptr<TUniConnection> Connect(const std::string& Database) {
        InitPostgreSQLUniProvider();
        auto c = std::make_unique<TUniConnection>(nullptr);
        c->SetProviderName("PostgreSQL");
        c->SetServer(TestDb().Host);
        c->SetPort(TestDb().Port);
        c->SetDatabase(Database);
        c->SetUsername(TestDb().Superuser);
        c->SetLoginPrompt(false);
        c->Connect();
        return c;
    }

    static std::string Dump(TUniConnection& Conn, std::initializer_list<const char*> Options = {},
                            bool AddDrop = true) {
        TUniDump dump(nullptr);
        dump.SetConnection(&Conn);
        dump.Options().AddDrop = AddDrop;
        for (const char* o : Options)
            dump.SpecificOptions().Add(o);
        dump.Backup();
        return dump.SQL().Text();
    }
};

} // namespace

TEST_F(PgDump, DemoDatabaseRestoredIntoAnEmptyOneHasTheSameRowsAndObjects) {
    auto source = Connect(kSource);
    int progressCalls = 0;
    TUniDump dump(nullptr);
    dump.SetConnection(source.get());
    dump.OnBackupProgress = [&](TObject*, const std::string&, int, int, int) { ++progressCalls; };
    dump.Backup();
    const std::string script = dump.SQL().Text();
    EXPECT_GT(progressCalls, 0);
    EXPECT_EQ(script.find("CREATE DATABASE"), std::string::npos);

    Psql("postgres", std::string("create database ") + kTarget);
    auto target = Connect(kTarget);
    TUniDump restore(nullptr);
    restore.SetConnection(target.get());
    restore.SetSQL(script);
    int lastPercent = -1;
    restore.OnRestoreProgress = [&](TObject*, int Percent) { lastPercent = Percent; };
    restore.Restore();
    EXPECT_EQ(lastPercent, 100);

    for (const char* what : {"--data-only", "--schema-only"}) {
        SCOPED_TRACE(what);
        EXPECT_EQ(Difference(ServerDump(kTarget, what), ServerDump(kSource, what)),
                  std::vector<std::string>());
    }
    // The restored sequence goes on where the dumped one stopped.
    EXPECT_EQ(Psql(kTarget, "select nextval('pedido_codpedido_seq')"),
              Psql(kSource, "select nextval('pedido_codpedido_seq')"));
}
