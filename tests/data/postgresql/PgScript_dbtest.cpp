// SQL scripts on the PostgreSQL dialect against the throwaway cluster: the
// application's schema with a migration that adds functions in dollar
// quotes, how the text is cut, and what each error action does.
#include "data/access/DAScript.h"
#include "data/access/Uni.h"
#include "data/postgresql/PgScriptProcessor.h"
#include "data/postgresql/PostgreSQLUniProvider.h"

#include "framework/Streams.h"
#include "support/TestDb.h"
#include "support/TestSupport.h"
#include "support/UniTestConnection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <unistd.h>

using testsupport::TestDb;

namespace {

// Gives each test an empty schema and a connection that works in it. The process id in the name
// keeps test processes running side by side apart; tests within one process can reuse the name
// because TearDown drops the schema.
struct PgScript : ::testing::Test {
    std::unique_ptr<TUniConnection> Conn;
    std::string Schema = "script_" + std::to_string(::getpid());

    void SetUp() override {
        InitPostgreSQLUniProvider();
        const auto& db = TestDb();
        // The superuser creates the schema but ScramUser owns it, so that role can create tables
        // and functions there without further grants.
        testsupport::RunSuperuserSql("create schema " + Schema + " authorization " + db.ScramUser);
        Conn = std::make_unique<TUniConnection>(nullptr);
        pgtest::UseTestDb(*Conn);
        Conn->Connect();
        // Lets the scripts use unqualified table names. The setting belongs to the session, so a
        // reconnect would lose it.
        Conn->ExecSQL("set search_path to " + Schema);
    }
    void TearDown() override {
        // The session ends before the drop; a transaction it left open could hold locks that the
        // drop would wait for.
        Conn.reset();
        testsupport::RunSuperuserSql("drop schema " + Schema + " cascade");
    }
    // Returns the first column of the first row as text. It runs on the script's own connection,
    // so it also sees work that session has not committed.
    std::string Scalar(const std::string& SQL) {
        TUniQuery q(nullptr);
        q.SetConnection(Conn.get());
        q.SetSQLText(SQL);
        q.Open();
        return q.Fields()[0]->AsString();
    }
    // Only binds the connection and the text; nothing runs until the caller executes the script or
    // one of its statements.
    std::unique_ptr<TUniScript> Script(const std::string& Text) {
        auto s = std::make_unique<TUniScript>(nullptr);
        s->SetConnection(Conn.get());
        s->SetSQL(Text);
        return s;
    }
};

// A migration as the application would ship it: functions whose bodies hold
// ";" inside dollar quotes, strings and comments with ";" in them.
const char* const Migration = R"sql(
-- 2: order totals; kept by a trigger
alter table pedido add column totalitens numeric(12,2) not null default 0;

create function soma_pedido(p integer) returns numeric language plpgsql as $$
declare
    total numeric;
begin
    select coalesce(sum(valortotal), 0) into total from produtopedido where codpedido = p;
    return total;
end;
$$;

create or replace function atualiza_total() returns trigger language plpgsql as $body$
begin
    update pedido set totalitens = soma_pedido(new.codpedido) where codpedido = new.codpedido; -- ; here too
    return new;
end
$body$;

create trigger produtopedido_total after insert or update on produtopedido
    for each row execute function atualiza_total();

/* a block comment; with a delimiter */
comment on function soma_pedido(integer) is 'sum; of the order''s lines';
)sql";

} // namespace

TEST_F(PgScript, RunsTheSchemaAndAMigrationWithDollarQuotedFunctions) {
    // The schema has to come first: the migration alters pedido and puts a trigger on
    // produtopedido.
    const std::string schema =
        framework::ReadFileBytes(testsupport::SourceDir() + "/tests/fixtures/schema.sql");
    auto s = Script(schema + Migration);
    s->Execute();
    // The migration creates no tables, so all 18 come from the schema file.
    EXPECT_EQ(Scalar("select count(*) from information_schema.tables where table_schema = '" + Schema + "'"),
              "18");
    // The order must exist before its lines, since the trigger stores the total by updating this
    // row.
    Conn->ExecSQL("insert into pedido (codpedido, dataemisao, datasaida, horasaida, codmesa) values "
                  "(7, current_date, current_date, '12:00', 1)");
    // The trigger fires for each line and sums the order again: 12.5 + 2.25 = 14.75.
    Conn->ExecSQL("insert into produtopedido (codpedido, codprodutopedido, codproduto, valortotal) values "
                  "(7, 1, 1, 12.5), (7, 2, 1, 2.25)");
    EXPECT_EQ(Scalar("select totalitens from pedido where codpedido = 7"), "14.75");
    // The doubled quote comes back as one and the text after ";" is still there, so the literal
    // was not cut.
    EXPECT_EQ(Scalar("select obj_description('soma_pedido(integer)'::regprocedure)"),
              "sum; of the order's lines");
}

TEST_F(PgScript, CutsAtDelimitersOutsideStringsCommentsAndDollarQuotes) {
    struct Case {
        const char* Text;
        std::vector<std::string> Statements;
    };
    // Empty pieces between delimiters vanish, while a blank before ";" stays with its statement.
    // Inside $q$ a plain $$ closes nothing. A "/" alone on its line delimits, but the one in "2 /
    // 2" is a division. Line breaks outside literals come out as CR LF.
    const Case cases[] = {
        {"select 1; select 2", {"select 1", "select 2"}},
        {"select 1;;  ;\n\nselect 2;\n", {"select 1", "select 2"}},
        {"select 'a;b' ; select \"x;y\" from t", {"select 'a;b' ", "select \"x;y\" from t"}},
        {"select $$a;b$$; select $q$ $$; $q$", {"select $$a;b$$", "select $q$ $$; $q$"}},
        {"-- a ; in a comment\nselect 1 /* ; */ + 2", {"-- a ; in a comment\r\nselect 1 /* ; */ + 2"}},
        {"select 1\n/\nselect 2 / 2\n/", {"select 1\r\n", "select 2 / 2\r\n"}},
    };
    for (const Case& c : cases) {
        auto s = Script(c.Text);
        std::vector<std::string> got;
        for (const TDAStatement& st : s->Statements())
            got.push_back(st.SQL);
        EXPECT_EQ(got, c.Statements) << c.Text;
    }
    auto s = Script("-- note\n;select 1");
    // A piece holding only a comment still counts as a statement, unlike an empty one. The size is
    // asserted because the next lines index into the list.
    ASSERT_EQ(s->Statements().size(), 2u);
    EXPECT_EQ(s->Statements()[0].StatementType, ST_COMMENT) << "runs as nothing";
    EXPECT_EQ(s->Statements()[1].StatementType, ST_STATEMENT);
}

TEST_F(PgScript, ErrorActionsStopSkipOrRaise) {
    Conn->ExecSQL("create table ea (n int)");
    // The second statement starts at offset 28: the first takes 26 characters with its ";" and CR
    // LF adds two.
    const std::string text =
        "insert into ea values (1);\r\ninsert into nowhere values (2);\r\ninsert into ea values (3);";
    struct Case {
        const char* Name;
        bool HasHandler;
        TErrorAction Action;
        bool Raises;
        const char* Rows;
    };
    // The first row is stored in every case, and only eaContinue gets as far as the third
    // statement. eaAbort stops like eaFail and eaException but raises nothing. Without a handler
    // the outcome is that of eaException.
    const Case cases[] = {
        {"no handler", false, eaException, true, "1"}, {"fail", true, eaFail, true, "1"},
        {"exception", true, eaException, true, "1"},   {"abort", true, eaAbort, false, "1"},
        {"continue", true, eaContinue, false, "1,3"},
    };
    for (const Case& c : cases) {
        // The cases share one table, so rows of the previous case have to go first.
        Conn->ExecSQL("delete from ea");
        auto s = Script(text);
        std::string failed;
        // The handler answers through the Action reference and is given the failing statement
        // without its delimiter.
        if (c.HasHandler)
            s->OnError = [&](TObject*, const std::exception&, const std::string& SQL, TErrorAction& Action) {
                failed = SQL;
                Action = c.Action;
            };
        bool raised = false;
        try {
            s->Execute();
        } catch (const std::exception&) {
            raised = true;
        }
        EXPECT_EQ(raised, c.Raises) << c.Name;
        // string_agg over no rows gives null; coalesce turns that into an empty text so that it
        // can be compared.
        EXPECT_EQ(Scalar("select coalesce(string_agg(n::text, ',' order by n), '') from ea"), c.Rows)
            << c.Name;
        if (c.HasHandler) {
            EXPECT_EQ(failed, "insert into nowhere values (2)") << c.Name;
        }
        // Where the failing statement starts; a later statement that runs
        // clears it.
        EXPECT_EQ(s->ErrorOffset(), c.Action == eaContinue ? 0 : 28) << c.Name;
    }
}

TEST_F(PgScript, EventsSeeChangeAndSkipStatements) {
    Conn->ExecSQL("create table ev (n int)");
    auto s = Script("insert into ev values (1); insert into ev values (2); insert into ev values (&v)");
    // A macro is replaced in the SQL text itself, which is why AfterExecute later sees "(30)" and
    // not "(&v)".
    s->MacroByName("v")->SetValue("30");
    std::vector<std::string> ran;
    // Setting Omit skips the statement: row 2 is not stored and AfterExecute is not called for it.
    s->BeforeExecute = [](TObject*, std::string& SQL, bool& Omit) {
        if (SQL.find("(2)") != std::string::npos) Omit = true;
    };
    s->AfterExecute = [&](TObject*, const std::string& SQL) { ran.push_back(SQL); };
    s->Execute();
    EXPECT_EQ(ran, (std::vector<std::string>{"insert into ev values (1)", "insert into ev values (30)"}));
    EXPECT_EQ(Scalar("select string_agg(n::text, ',' order by n) from ev"), "1,30");
    // The count adds up over the script: one row from each of the two statements that ran, none
    // from the omitted one.
    EXPECT_EQ(s->RowsAffected(), 2);
}

TEST_F(PgScript, ScriptFilesAreReadByTheirByteOrderMark) {
    Conn->ExecSQL("create table bom (t text)");
    const std::string sql = "insert into bom values ('ação');";
    std::u16string wide = u"insert into bom values ('ação');";
    // FF FE marks little-endian UTF-16, so the loop writes the low byte first: U+00E7 becomes E7
    // 00.
    std::string utf16 = "\xFF\xFE";
    for (char16_t c : wide) {
        utf16.push_back(static_cast<char>(c & 0xFF));
        utf16.push_back(static_cast<char>(c >> 8));
    }
    struct Case {
        const char* Name;
        std::string Bytes;
    };
    // The last case has no mark and holds one byte per accented letter. All three must store the
    // same text.
    const Case cases[] = {
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + sql},
        {"UTF-16 little-endian", utf16},
        {"ANSI", "insert into bom values ('a\xE7\xE3o');"},
    };
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        Conn->ExecSQL("delete from bom");
        const std::string file = dir.File("script.sql");
        {
            // The inner block closes the file before the script opens it, so the bytes are written
            // out by then.
            TFileStream out(file, fmCreate);
            out.WriteBuffer(c.Bytes.data(), static_cast<std::int64_t>(c.Bytes.size()));
        }
        auto s = Script("");
        s->ExecuteFile(file);
        EXPECT_EQ(Scalar("select t from bom"), "ação") << c.Name;
    }
}

TEST_F(PgScript, AnAttachedDatasetRunsTheStatementsAndKeepsTheRowsOfTheLastSelect) {
    // Declared before the script, so it outlives it.
    TUniQuery rows(nullptr);
    rows.SetConnection(Conn.get());
    TUniScript s(nullptr); // no connection of its own: the dataset's is used
    s.SetDataSet(&rows);
    s.SetSQL("create table mesa (n int, nome text);\n"
             "insert into mesa values (:n, 'um'), (:n + 1, 'dois');\n"
             "select n, nome from mesa order by n;");
    // Values set on the script's parameters reach each statement naming them.
    rows.Params().CreateParam(ftInteger, "n", ptInput)->SetAsInteger(10);
    // With no connection set on the script, the one of the attached dataset is used, and the
    // parameters are the very same object as the dataset's.
    EXPECT_EQ(s.UsedConnection(), Conn.get());
    EXPECT_EQ(&s.Params(), &rows.Params());
    s.Execute();
    // The select is the last statement, so its result is still open in the dataset after the
    // script ends.
    ASSERT_TRUE(rows.Active());
    std::string seen;
    // With n = 10 the insert stores 10 and 10 + 1 = 11, which the select returns in that order.
    for (rows.First(); !rows.Eof(); rows.Next())
        seen += rows.FieldByName("n")->AsString() + rows.FieldByName("nome")->AsString() + ";";
    EXPECT_EQ(seen, "10um;11dois;");
    // Only the two inserted rows count; the two selected ones do not add to it.
    EXPECT_EQ(s.RowsAffected(), 2);

    // A dataset that goes leaves the script without one.
    {
        TUniQuery gone(nullptr);
        s.SetDataSet(&gone);
    }
    // The dataset was destroyed at the end of the block, and the script must not keep a pointer to
    // it. Having no connection of its own, it then has nothing to run on.
    EXPECT_EQ(s.DataSet(), nullptr);
    EXPECT_EQ(testsupport::ErrorOf([&] { s.Execute(); }), "Connection is not defined");
}

TEST_F(PgScript, AStatementRunsAloneWithItsOwnParameters) {
    Conn->ExecSQL("create table comanda (n int, obs text)");
    auto s = Script("insert into comanda values (1, 'a');\n"
                    "insert into comanda values (:n, :obs);\n"
                    "delete from comanda where n = :n;");
    auto& statements = s->Statements();
    ASSERT_EQ(statements.size(), 3u);
    // Each statement lists only the parameters it names, in order of appearance; the first
    // statement, which names none, has an empty list.
    TDAParams& own = statements[1].Params();
    ASSERT_EQ(own.Count(), 2);
    EXPECT_EQ(own.Items(0)->Name(), "n");
    EXPECT_EQ(own.Items(1)->Name(), "obs");
    EXPECT_EQ(statements[0].Params().Count(), 0);
    own.ParamByName("n")->SetAsInteger(7);
    own.ParamByName("obs")->SetAsString("sem sal");
    std::vector<std::string> seen;
    s->AfterExecute = [&](TObject*, const std::string& sql) { seen.push_back(sql); };
    // Runs this statement and no other: the row (1, 'a') of the first one never appears, and
    // AfterExecute fires once.
    statements[1].Execute();
    EXPECT_EQ(Scalar("select string_agg(n || ':' || obs, ',') from comanda"), "7:sem sal");
    ASSERT_EQ(seen.size(), 1u);
    // An omitted statement does not run.
    statements[2].Params().ParamByName("n")->SetAsInteger(7);
    // The parameter matches the stored row, so the delete would remove it if it ran; the count
    // staying at 1 is due to Omit alone.
    statements[2].Omit = true;
    statements[2].Execute();
    EXPECT_EQ(Scalar("select count(*) from comanda"), "1");
}

namespace {
// A script that runs on the provider's own processor instead of the
// universal one.
struct PgProcessorScript : TUniScript {
    using TUniScript::TUniScript;
    std::unique_ptr<TDAScriptProcessor> CreateProcessor() override {
        return std::make_unique<TPgScriptProcessor>(this);
    }
};
} // namespace

TEST_F(PgScript, TheProvidersProcessorCutsWithThePostgreSQLLexer) {
    // The provider hands out a class whose Create makes the processor; the cast gives null if it
    // is of another type.
    const std::unique_ptr<TDAScriptProcessor> made = Conn->GetProvider()->GetScriptProcessorClass().Create();
    EXPECT_NE(dynamic_cast<TPgScriptProcessor*>(made.get()), nullptr);

    PgProcessorScript s(nullptr);
    s.SetConnection(Conn.get());
    s.SetSQL("create function two() returns int language sql as $f$ select 1; select 2 $f$;\n"
             "select 'a;b'; select two()");
    std::vector<std::string> got;
    for (const TDAStatement& st : s.Statements())
        got.push_back(st.SQL);
    EXPECT_EQ(got, (std::vector<std::string>{
                       "create function two() returns int language sql as $f$ select 1; select 2 $f$",
                       "select 'a;b'", "select two()"}));
    s.Execute();
    // A SQL function returns the result of its last select, so 2 shows that the body arrived
    // whole, with both of its statements.
    EXPECT_EQ(Scalar("select two()"), "2");
}

namespace {
// A script in memory that counts the bytes taken from it and, when asked,
// fails to read past a given point (a file on a failing disk, a network
// stream that breaks off).
class MeteredStream : public TMemoryStream {
public:
    // Writing leaves the position at the end, so it is set back for the script to read from the
    // start. A negative FailAfter means that reads do not fail.
    explicit MeteredStream(const std::string& Text, std::int64_t FailAfter = -1) : FFailAfter(FailAfter) {
        WriteBuffer(Text.data(), static_cast<std::int64_t>(Text.size()));
        SetPosition(0);
    }
    // The limit is checked against the bytes asked for, before any are delivered: a request that
    // would cross it throws and yields nothing. BytesRead keeps the furthest position reached, so
    // seeking back does not lower it.
    std::int64_t Read(void* Buffer, std::int64_t Count) override {
        if (FFailAfter >= 0 && Position() + Count > FFailAfter) throw EReadError("Stream read error");
        const std::int64_t n = TMemoryStream::Read(Buffer, Count);
        BytesRead = std::max(BytesRead, Position());
        return n;
    }
    std::int64_t BytesRead = 0;

private:
    std::int64_t FFailAfter;
};
} // namespace

TEST_F(PgScript, AStreamIsReadAsItsStatementsRunNotWholeBeforeTheFirst) {
    Conn->ExecSQL("create table comanda (n int, obs text)");
    std::string text = "insert into comanda values (1, 'first');\n";
    const std::string padding(200, 'x');
    for (int i = 2; i <= 3000; ++i)
        text += "insert into comanda values (" + std::to_string(i) + ", '" + padding + "');\n";
    // The text has to be far larger than one read, or the check on partial reading would prove
    // nothing. The padding brings it to roughly 715,000 bytes.
    ASSERT_GT(text.size(), 500000u);

    MeteredStream stream(text);
    auto s = Script("");
    std::int64_t readAtFirst = -1;
    // Runs before each statement but records only once, with -1 meaning not yet set: how far the
    // stream had been read when the first statement was about to run.
    s->BeforeExecute = [&](TObject*, std::string&, bool&) {
        if (readAtFirst < 0) readAtFirst = stream.BytesRead;
    };
    s->ExecuteStream(stream);
    EXPECT_EQ(Scalar("select count(*) from comanda"), "3000");
    // Also fails if the handler was never called, since the value would still be -1.
    EXPECT_GT(readAtFirst, 0);
    EXPECT_LT(readAtFirst, static_cast<std::int64_t>(text.size()) / 4) << "read in pieces, not whole";

    // A stream that breaks off later: the statements before the break have
    // run, the failure reaches the caller, and the script can run again.
    Conn->ExecSQL("delete from comanda");
    // The break lies well inside the text, past many complete statements.
    MeteredStream broken(text, 300000);
    auto b = Script("");
    EXPECT_THROW(b->ExecuteStream(broken), EReadError);
    // Only bounds are checked, because how many statements run before the break depends on the
    // size of the pieces read.
    const int ran = std::stoi(Scalar("select count(*) from comanda"));
    EXPECT_GT(ran, 0);
    EXPECT_LT(ran, 3000);
    // Emptied so that the 3000 rows counted below come from the second run alone, made by the same
    // script object that failed.
    Conn->ExecSQL("delete from comanda");
    MeteredStream whole(text);
    b->ExecuteStream(whole);
    EXPECT_EQ(Scalar("select count(*) from comanda"), "3000");
}
