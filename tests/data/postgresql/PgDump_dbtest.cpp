// The dump of a database as an SQL script and its restore, against the
// test cluster: the demo database dumped and restored into an empty one
// holds the same rows and objects as the server's own dump tool sees them.
#include "data/access/Uni.h"
#include "data/access/UniDump.h"
#include "data/postgresql/PgDump.h"
#include "data/postgresql/PostgreSQLUniProvider.h"

#include "framework/Streams.h"
#include "support/TestDb.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <sstream>

#include <unistd.h>

namespace {

using testsupport::TestDb;

// Runs a shell command and returns all it printed. Error output is merged in, so the exception for
// a failed command carries the tool's own message. The result keeps its trailing newline, which
// does no harm where two outputs of the same command are compared.
std::string Shell(const std::string& Command) {
    std::string out;
    FILE* p = popen((Command + " 2>&1").c_str(), "r");
    if (!p) throw std::runtime_error("cannot run " + Command);
    char buf[4096];
    size_t n;
    // The output is read to its end before pclose; closing the pipe early could end a command that
    // is still writing.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    if (pclose(p) != 0) throw std::runtime_error(Command + " failed: " + out);
    return out;
}

// The single quotes make the whole string one shell word, so none of the values may hold a quote
// or a blank. The host is a socket directory, while Connect below goes through host and port.
std::string Conninfo(const std::string& Database) {
    return "'host=" + TestDb().SocketDir + " dbname=" + Database + " user=" + TestDb().Superuser + "'";
}

// The SQL stands in double quotes on a shell command line, so it must not contain double quotes,
// dollar signs, backticks or backslashes that the shell would interpret; such SQL goes through
// PsqlFile. Statements in one call share a transaction, which CREATE DATABASE and DROP DATABASE do
// not allow, so those get calls of their own. ON_ERROR_STOP turns an SQL error into a failing exit
// code and thus an exception.
std::string Psql(const std::string& Database, const std::string& SQL) {
    return Shell("psql -X -q -A -t -v ON_ERROR_STOP=1 " + Conninfo(Database) + " -c \"" + SQL + "\"");
}

// The path is not quoted for the shell, so it must not contain blanks.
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
    // The sort is also what std::set_difference in Difference requires of both its inputs.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Lines only in A, then lines only in B, each with its side marked.
std::vector<std::string> Difference(const std::vector<std::string>& A, const std::vector<std::string>& B) {
    // Repeated lines count: a row found three times in A and twice in B is reported once. Two
    // identical rows of which only one was restored are therefore noticed.
    std::vector<std::string> onlyA, onlyB;
    std::set_difference(A.begin(), A.end(), B.begin(), B.end(), std::back_inserter(onlyA));
    std::set_difference(B.begin(), B.end(), A.begin(), A.end(), std::back_inserter(onlyB));
    std::vector<std::string> out;
    // The labels fix the argument order: A must be the dump of the restored database and B that of
    // the source. An empty result means both hold the same lines.
    for (const auto& l : onlyA)
        out.push_back("restored only: " + l);
    for (const auto& l : onlyB)
        out.push_back("dumped only: " + l);
    return out;
}

// Each test runs in a process of its own, and the processes of this file may
// run side by side: the databases carry the process id.
std::string Named(const char* Base) {
    return std::string(Base) + "_" + std::to_string(getpid());
}
const std::string kSource = Named("mt_dump_src");
const std::string kTarget = Named("mt_dump_dst");

// Holds the demo database and the helpers for the dump tests. The source is created once for the
// whole suite; the target is created by the test itself, because the restore has to start from an
// empty database.
struct PgDump : ::testing::Test {
    static void SetUpTestSuite() {
        // Clears what an aborted run with the same process id may have left. The commands connect
        // to "postgres", since a database cannot be dropped from a session of its own.
        for (const std::string& db : {kSource, kTarget})
            Psql("postgres", "drop database if exists " + db);
        Psql("postgres", "create database " + kSource);
        // The schema goes in before the data, whose rows need its tables.
        PsqlFile(kSource, testsupport::SourceDir() + "/tests/fixtures/schema.sql");
        PsqlFile(kSource, testsupport::SourceDir() + "/tests/fixtures/demo-data.sql");
        // A sequence that has handed out values: its next value must not be
        // one of them after the restore.
        Psql(kSource, "select nextval('pedido_codpedido_seq'); select nextval('pedido_codpedido_seq')");
    }
    static void TearDownTestSuite() {
        // Without force the drop fails while a session is open. It works here because the tests
        // hold their connections in local pointers, which are gone by now.
        for (const std::string& db : {kSource, kTarget})
            Psql("postgres", "drop database if exists " + db);
    }

    static std::unique_ptr<TUniConnection> Connect(const std::string& Database) {
        // The provider is initialized before the connection names it.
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
        // A new dump object for each call keeps the options of one call out of the next.
        TUniDump dump(nullptr);
        dump.SetConnection(&Conn);
        // AddDrop belongs to the general options, while everything in Options is a "Name=Value"
        // line for the provider.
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
    // The script names no database to create, so it can be restored under another name, and the
    // test creates the target itself.
    EXPECT_EQ(script.find("CREATE DATABASE"), std::string::npos);

    Psql("postgres", "create database " + kTarget);
    auto target = Connect(kTarget);
    TUniDump restore(nullptr);
    restore.SetConnection(target.get());
    restore.SetSQL(script);
    // Starting at -1 tells a callback that never ran from one that reported 0.
    int lastPercent = -1;
    restore.OnRestoreProgress = [&](TObject*, int Percent) { lastPercent = Percent; };
    restore.Restore();
    EXPECT_EQ(lastPercent, 100);

    // Rows and definitions are compared apart, so a failure says which half differs.
    for (const char* what : {"--data-only", "--schema-only"}) {
        SCOPED_TRACE(what);
        EXPECT_EQ(Difference(ServerDump(kTarget, what), ServerDump(kSource, what)),
                  std::vector<std::string>());
    }
    // The restored sequence goes on where the dumped one stopped.
    EXPECT_EQ(Psql(kTarget, "select nextval('pedido_codpedido_seq')"),
              Psql(kSource, "select nextval('pedido_codpedido_seq')"));
}

namespace {

const std::string kKinds = Named("mt_dump_kinds");
const std::string kKindsTarget = Named("mt_dump_kinds_dst");

// One schema with the cases that are hard to write back as SQL: quotes inside enum labels and
// names, a function body that contains a dollar-quote tag, a descending sequence, arrays,
// composite values, nulls beside empty values, and bytes that include zero, a backslash and a
// quote. The serial column numbers the pedido rows 1 to 3, which the item rows refer to. The final
// nextval moves the descending sequence off its start.
constexpr const char* kKindsSchema = R"SQL(
create schema vendas;
set search_path = vendas, public;
create domain preco as numeric(10,2) default 0 check (value >= 0);
create type situacao as enum ('nova', 'feita', 'it''s');
create type endereco as (rua text, numero integer);
create sequence regressiva increment -1;
create table pedido (
    id serial primary key,
    cliente text not null,
    total preco,
    sit situacao,
    ender endereco,
    tags int4[],
    quando timestamp(3),
    "MixedCase" varchar(10) unique,
    dados bytea
);
create table item (
    id integer primary key,
    pedido integer references pedido (id),
    qty integer check (qty > 0)
);
create index item_qty_desc on item (qty desc);
create view abertos as select id, cliente from pedido where sit = 'nova';
create function total(p integer) returns numeric language plpgsql as $$
begin
    -- a body that holds the usual quote tag: $BODY$
    return (select sum(qty) from item where pedido = p);
end $$;
create function linhas(a integer, out b text, out c integer) returns setof record language sql as $$ select 'x'::text, a $$;
create function marca() returns trigger language plpgsql as $$ begin new.qty := coalesce(new.qty, 1); return new; end $$;
create trigger item_marca before insert on item for each row execute function marca();
insert into pedido (cliente, total, sit, ender, tags, quando, "MixedCase", dados) values
    ('O''Hara', 12.5, 'nova', row('Rua A, 1', 10), '{1,2,3}', '2026-12-12 18:30:15.125', 'Mx', '\x00ff5c27'),
    (E'linha\nnova \\ barra', null, 'it''s', null, null, null, null, null),
    ('Ação', 0, 'feita', row(null, null), '{}', '2026-01-01', 'Zz', '');
insert into item values (1, 1, 2), (2, 1, 5), (3, 2, 1);
select nextval('regressiva');
)SQL";

// Its static set-up and tear-down hide those of PgDump, so these tests get the database of kinds
// and not the demo data, while Connect and Dump are inherited.
struct PgDumpKinds : PgDump {
    static void SetUpTestSuite() {
        for (const std::string& db : {kKinds, kKindsTarget})
            Psql("postgres", "drop database if exists " + db);
        Psql("postgres", "create database " + kKinds);
        // The schema goes through a file because its dollar quotes and double quotes would not
        // survive the command line that Psql builds.
        const std::string file = ::testing::TempDir() + kKinds + ".sql";
        FILE* f = std::fopen(file.c_str(), "w");
        std::fputs(kKindsSchema, f);
        // Closing flushes the text to disk before psql opens the file.
        std::fclose(f);
        PsqlFile(kKinds, file);
        std::remove(file.c_str());
    }
    static void TearDownTestSuite() {
        for (const std::string& db : {kKinds, kKindsTarget})
            Psql("postgres", "drop database if exists " + db);
    }
};

} // namespace

TEST_F(PgDumpKinds, EveryKindOfObjectAndValueSurvivesTheRoundTrip) {
    auto source = Connect(kKinds);
    const std::string script = Dump(*source);
    // The body of total contains $BODY$, which would end a string quoted with that tag in the
    // middle of the function. The dump must therefore pick another one.
    EXPECT_NE(script.find("$_BODY$"), std::string::npos);
    EXPECT_NE(script.find("CREATE SEQUENCE regressiva INCREMENT BY -1;"), std::string::npos) << script;

    // The file dump test uses the same target, so each test starts by dropping it, and force ends
    // any session still attached to it.
    Psql("postgres", "drop database if exists " + kKindsTarget + " with (force)");
    Psql("postgres", "create database " + kKindsTarget);
    auto target = Connect(kKindsTarget);
    TUniDump restore(nullptr);
    restore.SetConnection(target.get());
    restore.SetSQL(script);
    restore.Restore();
    for (const char* what : {"--data-only", "--schema-only"}) {
        SCOPED_TRACE(what);
        EXPECT_EQ(Difference(ServerDump(kKindsTarget, what), ServerDump(kKinds, what)),
                  std::vector<std::string>());
    }
}

TEST_F(PgDumpKinds, OptionsChooseWhatTheScriptHolds) {
    auto source = Connect(kKinds);
    // Each row gives the provider options, the AddDrop flag, and the texts that the script must
    // and must not contain. The row with SchemaNames=public leaves only the header settings,
    // because every object of this database lives in vendas.
    const struct {
        std::initializer_list<const char*> Options;
        bool AddDrop;
        std::vector<std::string> Present, Absent;
    } cases[] = {
        {{"Mode=dmData"},
         true,
         {"INSERT INTO item VALUES (", "DELETE FROM item;"},
         {"CREATE ", "DROP ", "setval"}},
        {{"Mode=dmSchema"},
         true,
         {"CREATE TABLE item (", "DROP TABLE IF EXISTS item cascade;"},
         {"INSERT INTO", "DELETE FROM"}},
        {{}, false, {"CREATE TABLE item (", "INSERT INTO item VALUES ("}, {"DROP "}},
        {{"AddDelete=False"}, true, {"INSERT INTO item VALUES ("}, {"DELETE FROM"}},
        {{"BackupViews=False", "BackupStoredProcs=False", "BackupTriggers=False"},
         true,
         {"CREATE TABLE item ("},
         {"CREATE VIEW", "CREATE FUNCTION", "CREATE TRIGGER"}},
        {{"SchemaNames=public"}, true, {"SET standard_conforming_strings = off;"}, {"item", "vendas"}},
    };
    for (const auto& c : cases) {
        // The row without options has no first element to read, so it gets a fixed label.
        SCOPED_TRACE(c.Options.size() ? *c.Options.begin() : "AddDrop off");
        const std::string script = Dump(*source, c.Options, c.AddDrop);
        for (const auto& p : c.Present)
            EXPECT_NE(script.find(p), std::string::npos) << p;
        for (const auto& a : c.Absent)
            EXPECT_EQ(script.find(a), std::string::npos) << a;
    }

    TUniDump dump(nullptr);
    dump.SetConnection(source.get());
    // Adding an unknown option is accepted; the error comes only when Backup runs.
    dump.SpecificOptions().Add("NoSuchOption=1");
    EXPECT_THROW(dump.Backup(), Exception);

    // Identity columns the server generates: with UseIdentity the table
    // recreates them, the rows leave them out and their sequence is not
    // written on its own.
    Psql(kKinds,
         "create table vendas.ident (id integer generated always as identity, nome text); insert into "
         "vendas.ident (nome) values ('a'), ('b')");
    const std::string script = Dump(*source, {"UseIdentity=True"});
    // The database is shared by the tests of this suite, so the extra table is removed as soon as
    // the script is in hand.
    Psql(kKinds, "drop table vendas.ident");
    EXPECT_NE(
        script.find("    id int4 NOT NULL GENERATED ALWAYS AS IDENTITY ( INCREMENT 1 START 1 MINVALUE 1 "
                    "MAXVALUE 2147483647),"),
        std::string::npos)
        << script;
    // The generated id is left out, so the statement has to list its columns.
    EXPECT_NE(script.find("INSERT INTO ident(nome) VALUES ('a');"), std::string::npos);
    // item has no identity column, and in this mode its rows name all columns, id included.
    EXPECT_NE(script.find("INSERT INTO item(id, pedido, qty) VALUES ('1', '1', '2');"), std::string::npos);
    EXPECT_EQ(script.find("ident_id_seq"), std::string::npos);
}

TEST_F(PgDumpKinds, QueryBackupHoldsOnlyTheQuerysRows) {
    auto source = Connect(kKinds);
    TUniDump dump(nullptr);
    dump.SetConnection(source.get());
    dump.SpecificOptions().Add("Mode=dmData");
    // Of the quantities 2, 5 and 1 the condition drops only the 5, so rows 1 and 3 remain and the
    // text '5' must appear nowhere.
    dump.BackupQuery("SELECT * FROM vendas.item WHERE qty < 3");
    const std::string script = dump.SQL().Text();
    EXPECT_NE(script.find("INSERT INTO item VALUES ('1', '1', '2');"), std::string::npos) << script;
    EXPECT_NE(script.find("INSERT INTO item VALUES ('3', '2', '1');"), std::string::npos) << script;
    EXPECT_EQ(script.find("'5'"), std::string::npos) << script;

    // The entries run in order on the same dump object, except the last, which makes one without a
    // connection.
    const struct {
        std::function<void()> Run;
        const char* Message;
    } failures[] = {
        {[&] { dump.BackupQuery("  "); }, "No SQL statement provided"},
        {[&] { dump.BackupQuery("SELECT * FROM vendas.item i JOIN vendas.pedido p ON p.id = i.pedido"); },
         "Query must contain one table"},
        // BackupQuery sets the table names aside; a query given with a
        // backup to a stream does not.
        {[&] {
             // Two names are already more than the one table that a query backup allows, so
             // neither table needs to exist.
             dump.SetTableNames("a;b");
             TMemoryStream stream;
             dump.BackupToStream(stream, "SELECT * FROM vendas.item");
         },
         "To execute BackupQuery TableNames must have not more than one table"},
        {[&] {
             TUniDump none(nullptr);
             none.Backup();
         },
         "Connection is not defined"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.Message);
        try {
            f.Run();
            // Records the failure without leaving the loop, so the remaining entries still run.
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.Message()), f.Message);
        }
    }
    // The names set by the third entry are still there: the refused backup did not clear them.
    EXPECT_EQ(dump.GetTableNames(), "a;b");
}

// A file dump of a Unicode connection is UTF-8 with its byte-order mark and
// CR LF line ends, and restores like the SQL lines do.
TEST_F(PgDumpKinds, FileDumpOfAUnicodeConnectionRestoresTheSameRows) {
    auto source = Connect(kKinds);
    // The option is changed while disconnected, so that the new session is opened with it.
    source->Disconnect();
    source->SpecificOptions().SetValue("UseUnicode", "True");
    source->Connect();
    TUniDump dump(nullptr);
    dump.SetConnection(source.get());
    const std::string file = ::testing::TempDir() + kKinds + ".dump.sql";
    dump.BackupToFile(file);
    std::string bytes;
    {
        // The inner scope closes the stream before the file is restored from and removed.
        TFileStream in(file, fmOpenRead);
        bytes.resize(static_cast<size_t>(in.Size()));
        in.Read(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    }
    EXPECT_EQ(bytes.compare(0, 3, "\xEF\xBB\xBF"), 0);
    EXPECT_NE(bytes.find("SET client_encoding = 'UTF8';\r\n"), std::string::npos);
    EXPECT_TRUE(dump.SQL().Count() == 0) << "a file dump leaves the SQL lines alone";

    Psql("postgres", "drop database if exists " + kKindsTarget + " with (force)");
    Psql("postgres", "create database " + kKindsTarget);
    auto target = Connect(kKindsTarget);
    TUniDump restore(nullptr);
    restore.SetConnection(target.get());
    // The file is passed as written, so the restore itself has to deal with the byte-order mark
    // and the line ends.
    restore.RestoreFromFile(file);
    std::remove(file.c_str());
    for (const char* what : {"--data-only", "--schema-only"}) {
        SCOPED_TRACE(what);
        EXPECT_EQ(Difference(ServerDump(kKindsTarget, what), ServerDump(kKinds, what)),
                  std::vector<std::string>());
    }
}

namespace {

// The provider-neutral processor: INSERT lines with values in the formats
// every database reads.
class PlainDump : public TDADump {
public:
    PlainDump() : TDADump(nullptr) {}
    // A fixed header without date or server data lets the test compare the complete script as one
    // string.
    std::string GenerateHeaderText() override { return "-- plain"; }

protected:
    TDADumpProcessorClass GetProcessorClass() override {
        // Names the base processor itself, so the values are written by the common code and not by
        // the PostgreSQL provider.
        return ClassRefOf<TDADumpProcessor, TDADumpProcessor>();
    }
    std::unique_ptr<TCustomDADataSet> CreateDataSet() override {
        auto q = std::make_unique<TUniQuery>(nullptr);
        // The cast gives null for any other kind of connection, so this class works only with a
        // TUniConnection, which is what Connect returns.
        q->SetConnection(dynamic_cast<TUniConnection*>(Connection()));
        return q;
    }
    std::unique_ptr<TDAScript> CreateScript() override { return std::make_unique<TUniScript>(nullptr); }
};

} // namespace

TEST_F(PgDumpKinds, PlainProcessorWritesValuesInPortableFormats) {
    auto source = Connect(kKinds);
    // A temporary table is visible only to its own session, so it must be created on the
    // connection that is dumped. It vanishes with that session and leaves the shared database as
    // it was.
    source->ExecSQL(
        "create temp table plain (id integer, nome text, ok boolean, peso float8, quando timestamp, "
        "dia date)");
    source->ExecSQL(
        "insert into plain values (1, 'O''Hara', true, 1.5, '2026-12-12 18:30:15.250', '2026-12-12'), "
        "(2, null, false, -0.25, '2026-12-12 18:30:15', null)");
    PlainDump dump;
    dump.SetConnection(source.get());
    // Limits the dump to this table; the others of the database would otherwise end up in the text
    // that is compared whole.
    dump.SetTableNames("plain");
    dump.Backup();
    // True becomes -1 and false 0, numbers stand without quotes, and a null is the bare word NULL.
    // Milliseconds are written only when there are some: 18:30:15.250 in the first row, plain
    // 18:30:15 in the second.
    EXPECT_EQ(dump.SQL().Text(),
              "-- plain\r\n"
              "\r\n"
              "DELETE FROM plain;\r\n"
              "INSERT INTO plain VALUES (1, 'O''Hara', -1, 1.5, '2026-12-12 18:30:15.250', "
              "'2026-12-12');\r\n"
              "INSERT INTO plain VALUES (2, NULL, 0, -0.25, '2026-12-12 18:30:15', NULL);\r\n");

    dump.Options().CompleteInsert = true;
    // For this processor the flag governs the DELETE line, since it writes no DROP.
    dump.Options().AddDrop = false;
    dump.Options().GenerateHeader = false;
    // Runs again on the same object: the new script must replace the earlier lines, for if they
    // were kept, no INSERT would stand at index 1.
    dump.Backup();
    EXPECT_EQ(dump.SQL()[1],
              "INSERT INTO plain(id, nome, ok, peso, quando, dia) VALUES (1, 'O''Hara', -1, 1.5, "
              "'2026-12-12 18:30:15.250', '2026-12-12');");
}
