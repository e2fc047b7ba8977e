// The provider classes against the throwaway PostgreSQL 15 cluster, reached
// through the provider registry by the name "PostgreSQL": connection
// settings, record sets that fetch and navigate, commands with parameters
// and row counts, transactions, batches and every statement the
// order-taking application runs.
#include "data/access/Uni.h"
#include "data/postgresql/PostgreSQLUniProvider.h"

#include "support/TestDb.h"
#include "support/TestSupport.h"
#include "support/UniTestConnection.h"

#include <gtest/gtest.h>

#include <cmath>

using testsupport::TestDb;

namespace {

// The connection is handed over still closed, so a test can set its properties before it calls
// Connect.
std::unique_ptr<TPgSQLConnection> NewConnection() {
    return pgtest::TestDbProviderConnection();
}

// The rows of a record set as text ("<null>" for null), all of them.
std::vector<std::vector<std::string>> Rows(TCRRecordSet& rs) {
    std::vector<std::vector<std::string>> rows;
    // One buffer serves all rows: each GetNextRecord overwrites it, so the values are turned into
    // text before the next call.
    void* buf = rs.AllocRecBuf();
    // Starts before the first row, so the first GetNextRecord gives row one even if the record set
    // was read earlier.
    rs.SetToBegin();
    for (;;) {
        rs.GetNextRecord(buf);
        // The end shows only after a fetch has gone past the last row, so the test stands between
        // the fetch and the first use of the buffer. An empty result leaves here at once.
        if (rs.GetEOF()) break;
        auto& row = rows.emplace_back();
        for (const auto& f : rs.Fields()) {
            // Null is tested before the type, so a null bytea shows as "<null>" and not as
            // "<bytes>".
            if (rs.GetNull(*f, buf)) {
                row.push_back("<null>");
                continue;
            }
            // Binary content is not turned into text here; a test that needs the bytes reads them
            // through GetBlob.
            if (f->DataType() == dtBlob) {
                row.push_back("<bytes>");
                continue;
            }
            Variant v;
            rs.GetFieldAsVariant(*f, buf, v);
            row.push_back(VarToStr(v));
        }
    }
    TData::FreeRecBuf(buf);
    return rows;
}

// Runs one statement on a fresh command and gives its rows affected.
int Exec(TPgSQLConnection& c, const std::string& sql) {
    std::unique_ptr<TCRCommand> cmd = c.CreateCommand();
    // False does not force the extended protocol. The command still picks the simple one when it
    // can write the values into the text, as ExecutesWithParametersAndCountsRows shows through
    // prUseSimpleProtocol.
    cmd->SetProp(prSimpleQueryExecute, false);
    cmd->SetSQL(sql);
    cmd->Execute();
    Variant rows;
    // The count belongs to the last Execute, so it is read after the run and before the command
    // goes away.
    cmd->GetProp(prRowsProcessed, rows);
    return rows.AsInteger();
}

// Opens, reads to the end and closes a record set of its own, so the connection is free for the
// next statement when the rows are returned. A server error leaves as an exception from Open or
// from the fetches in Rows.
std::vector<std::vector<std::string>> Query(TPgSQLConnection& c, const std::string& sql) {
    auto rs = c.CreateRecordSet();
    rs->SetProp(prSimpleQueryExecute, false);
    rs->SetSQL(sql);
    rs->Open();
    auto rows = Rows(*rs);
    rs->Close();
    return rows;
}

std::string Scalar(TPgSQLConnection& c, const std::string& sql) {
    const auto rows = Query(c, sql);
    return rows.empty() || rows[0].empty() ? "<none>" : rows[0][0];
}

// A failed ASSERT leaves this helper but not the test that called it: the test goes on with the
// parameter unset. The type is set before the value, so the value is stored with its type already
// known.
void SetParam(TCRCommand& cmd, const std::string& name, TDataType type, const Variant& value) {
    TParamDesc* p = cmd.Params().FindParam(name);
    ASSERT_NE(p, nullptr) << name;
    p->SetDataType(type);
    p->SetValue(value);
}

} // namespace

TEST(PgProviderDb, ConnectsAndReadsServerSettings) {
    auto c = NewConnection();
    c->Connect("");
    EXPECT_TRUE(c->GetConnected());
    EXPECT_GE(c->GetMajorServerVersion(), 15);
    // The next three values decide how dates and bytea are decoded. Hex bytea output and ISO dates
    // are PostgreSQL's defaults, so these checks fail on a cluster configured otherwise.
    EXPECT_TRUE(c->IntegerDateTimes());
    EXPECT_TRUE(c->ByteaOutputAsHex());
    EXPECT_EQ(c->DateStyle(), dsISO);
    EXPECT_TRUE(c->UnicodeServer());
    EXPECT_EQ(c->GetCurrentSchema(), "public");
    c->Disconnect();
    EXPECT_FALSE(c->GetConnected());
}

TEST(PgProviderDb, RecordSetFetchesParameterisedQuery) {
    auto c = NewConnection();
    c->Connect("");
    auto rs = c->CreateRecordSet();
    rs->SetSQL("SELECT codmesa, nome, status FROM mesa where codmesa >= :lo order by codmesa");
    // SetSQL has already found :lo in the text and made its parameter, so it can be reached by
    // index. Setting the SQL after the value would leave the value without a parameter to go to.
    rs->GetCommand()->Params()[0]->SetDataType(dtInteger);
    rs->GetCommand()->Params()[0]->SetValue(10);
    rs->Open();
    const auto rows = Rows(*rs);
    // Stops the test here when the count is wrong, because rows[2] below would otherwise read past
    // the end. The order by makes mesa 50 the last of the three.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"10", "10", "LIVRE"}));
    EXPECT_EQ(rows[2][0], "50");
    rs->Close();
}

TEST(PgProviderDb, ConnectsOnTheDefaultOrAGivenPort) {
    auto c = NewConnection();
    c->SetProp(prPort, 0); // the cluster listens on 5432, the default
    c->Connect("");
    EXPECT_TRUE(c->GetConnected());
    c->Disconnect();
    c->SetProp(prPort, 1); // nobody listens there
    // Bounds the attempt to two seconds in case the port swallows the request instead of refusing
    // it.
    c->SetProp(prConnectionTimeout, 2);
    EXPECT_THROW(c->Connect(""), Exception);
    EXPECT_FALSE(c->GetConnected());
    // The failed attempt must leave nothing behind that blocks a new one: only the port is set
    // again before the same object connects.
    c->SetProp(prPort, TestDb().Port);
    c->Connect(""); // the same object connects again
    EXPECT_EQ(Scalar(*c, "select 1"), "1");
}

TEST(PgProviderDb, RefusedLoginsPassThroughTheErrorRoutine) {
    auto c = NewConnection();
    c->SetPassword("wrong");
    bool called = false;
    // The routine decides through Fail, which it gets by reference. True lets the server's
    // EPgError go on to the caller; false swaps it for the silent EAbort. Connect throws either
    // way, so a refused login can't be taken for an open connection.
    c->OnError = [&](Exception& E, bool& Fail, bool&, bool&, int, TConnLostCause&) {
        called = true;
        EXPECT_NE(dynamic_cast<EPgError*>(&E), nullptr);
        Fail = true;
    };
    EXPECT_THROW(c->Connect(""), EPgError);
    EXPECT_TRUE(called);
    EXPECT_FALSE(c->GetConnected());
    c->OnError = [&](Exception&, bool& Fail, bool&, bool&, int, TConnLostCause&) { Fail = false; };
    EXPECT_THROW(c->Connect(""), EAbort); // the routine chose silence
}

TEST(PgProviderDb, SetsTheSchemaSearchPath) {
    auto c = NewConnection();
    c->SetProp(prSchema, "public, pg_catalog"); // kept until connect
    c->Connect("");
    // Two names in the property make the schema list multiple, and the order given is kept,
    // because the server searches the path from left to right.
    EXPECT_TRUE(c->MultipleSchema());
    EXPECT_EQ(c->Schemas(), (std::vector<std::string>{"public", "pg_catalog"}));
    // Form 0 gives the names as quoted literals for an IN list. Form 1 gives the arms of a CASE
    // that ranks each schema by its place in the path, so public counts as 0 and pg_catalog as 1.
    EXPECT_EQ(c->GetSchemaNamesForSQL(0), "'public','pg_catalog'");
    EXPECT_EQ(c->GetSchemaNamesForSQL(1), "WHEN 'public' THEN 0 WHEN 'pg_catalog' THEN 1");
    EXPECT_EQ(Scalar(*c, "show search_path"), "public, pg_catalog");
    // On an open connection the change reaches the server at once, and the multiple flag and the
    // cached name follow it.
    c->SetCurrentSchema("");
    EXPECT_EQ(Scalar(*c, "show search_path"), "public");
    EXPECT_FALSE(c->MultipleSchema());
    EXPECT_EQ(c->GetCachedSchema(), "public");
}

TEST(PgProviderDb, TransactionsCommitAndRollBack) {
    auto c = NewConnection();
    c->Connect("");
    // Created before the transaction starts, so the rollback below undoes the insert but not the
    // table.
    Exec(*c, "create temp table tx (a int)");
    // The connection keeps this transaction object, and the same one is started again after it was
    // rolled back.
    TCRTransaction* t = c->GetInternalTransaction();
    t->StartTransaction();
    EXPECT_TRUE(c->GetInTransaction());
    Exec(*c, "insert into tx values (1)");
    t->Rollback();
    EXPECT_FALSE(c->GetInTransaction());
    EXPECT_EQ(Scalar(*c, "select count(*) from tx"), "0");

    t->StartTransaction();
    Exec(*c, "insert into tx values (2)");
    t->Savepoint("sp1");
    Exec(*c, "insert into tx values (3)");
    // Undoes the 3 but neither the 2, which was inserted before the savepoint, nor the transaction
    // itself. The commit then keeps one row, so the list reads "2".
    t->RollbackToSavepoint("sp1");
    t->Commit();
    EXPECT_EQ(Scalar(*c, "select string_agg(a::text, ',') from tx"), "2");
    EXPECT_THROW(t->Commit(), Exception); // inactive: nothing is sent
}

TEST(PgProviderDb, SavepointNamesAreSentAsOneIdentifier) {
    auto c = NewConnection();
    c->Connect("");
    Exec(*c, "create temp table sp (a int)");
    TCRTransaction* t = c->GetInternalTransaction();
    // Set with one spelling, rolled back to with another: an unquoted name
    // keeps the server's case folding, a quoted one its case and quotes;
    // a name with blanks or a statement inside stays a name.
    struct Case {
        // The spelling that sets the savepoint and later releases it; only the rollback uses the
        // other one.
        const char* Set;
        const char* RollBackTo;
    } cases[] = {
        {"Sp1", "SP1"},
        {"two words", "TWO WORDS"},
        {"\"Mixed \"\"Case\"\"\"", "\"Mixed \"\"Case\"\"\""},
        {"x; drop table sp", "x; DROP TABLE sp"},
    };
    // Each round inserts 1, sets the savepoint, inserts 2 and rolls back to it, so the commit
    // leaves "1". If the two spellings did not name the same savepoint, the rollback would fail;
    // if the name were sent as bare text, the last case would drop the table.
    for (const Case& k : cases) {
        t->StartTransaction();
        Exec(*c, "insert into sp values (1)");
        t->Savepoint(k.Set);
        Exec(*c, "insert into sp values (2)");
        t->RollbackToSavepoint(k.RollBackTo);
        // Rolling back to a savepoint does not remove it, so it can still be released here.
        t->ReleaseSavepoint(k.Set);
        t->Commit();
        EXPECT_EQ(Scalar(*c, "select string_agg(a::text, ',') from sp"), "1") << k.Set;
        // Empties the table for the next case, whose expected "1" would otherwise gain the row of
        // this one.
        Exec(*c, "delete from sp");
    }
    // Quoted names keep their case: another case is another savepoint.
    t->StartTransaction();
    // The quoted name is stored as Keep, while the unquoted one is folded to keep, so the server
    // finds no such savepoint. That error aborts the transaction, and a rollback is what ends it.
    t->Savepoint("\"Keep\"");
    EXPECT_THROW(t->RollbackToSavepoint("Keep"), Exception);
    t->Rollback();
}

TEST(PgProviderDb, ServerOfTheWrongKindIsRefusedAndItsLinkClosed) {
    auto c = NewConnection();
    // Makes the provider expect a Redshift server. The login to the plain PostgreSQL cluster
    // itself works, so the refusal comes when a session already exists on the server.
    c->SetProp(prRedshiftConnection, true);
    // Marks the session, so that the probe can find it among the others in pg_stat_activity.
    c->SetProp(prApplicationName, "refused-kind");
    EXPECT_THROW(c->Connect(""), Exception);
    EXPECT_FALSE(c->GetConnected());
    // The refused session is gone from the server, not left idle behind.
    auto probe = NewConnection();
    // The refused connection can't ask the server about itself, so a second one looks for what it
    // left behind.
    probe->Connect("");
    const std::string left = "select count(*) from pg_stat_activity where application_name = 'refused-kind'";
    // The server ends the session on its own time once the link is gone.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return Scalar(*probe, left) == "0"; })) << Scalar(*probe, left);
}

TEST(PgProviderDb, ExecutesWithParametersAndCountsRows) {
    auto c = NewConnection();
    c->Connect("");
    Exec(*c, "create temp table ex (a int, b text, f double precision)");
    auto cmd = c->CreateCommand();
    cmd->SetProp(prSimpleQueryExecute, false);
    cmd->SetSQL("insert into ex (a, b) values (:a, :b)");
    // The statement is set once and run three times with new values. The apostrophe in each text
    // must arrive doubled or escaped, since the value is written into the statement.
    for (int i = 1; i <= 3; ++i) {
        SetParam(*cmd, "a", dtInteger, i);
        SetParam(*cmd, "b", dtString, std::string("it's ") + std::to_string(i));
        cmd->Execute();
        Variant simple, rows;
        cmd->GetProp(prUseSimpleProtocol, simple);
        cmd->GetProp(prRowsProcessed, rows);
        EXPECT_TRUE(simple.AsBoolean()); // integers and texts are written into the statement
        EXPECT_EQ(rows.AsInteger(), 1);
    }
    // New SQL brings new parameters, so a has to be given again although the insert had one of the
    // same name.
    cmd->SetSQL("update ex set f = :f where a >= :a");
    SetParam(*cmd, "f", dtFloat, 0.1);
    SetParam(*cmd, "a", dtInteger, 2);
    cmd->Execute();
    Variant simple, rows;
    cmd->GetProp(prUseSimpleProtocol, simple);
    cmd->GetProp(prRowsProcessed, rows);
    EXPECT_FALSE(simple.AsBoolean()); // a double travels in a Bind message
    // The rows with a = 2 and a = 3 match, and the first row keeps its null in f.
    EXPECT_EQ(rows.AsInteger(), 2);
    EXPECT_EQ(
        Query(*c, "select b, f from ex order by a"),
        (std::vector<std::vector<std::string>>{{"it's 1", "<null>"}, {"it's 2", "0.1"}, {"it's 3", "0.1"}}));

    cmd->SetSQL("update ex set b = :b where a = :a");
    SetParam(*cmd, "a", dtInteger, 1);
    // The null is given a type first, as a real value would be, so the server can be told what
    // kind of null it is.
    cmd->Params().FindParam("b")->SetDataType(dtString);
    cmd->Params().FindParam("b")->SetNull(true);
    cmd->Execute();
    EXPECT_EQ(Scalar(*c, "select coalesce(b, 'was null') from ex where a = 1"), "was null");
}

TEST(PgProviderDb, ServerErrorsNameTheComponentAndLeaveTheConnectionUsable) {
    auto c = NewConnection();
    c->Connect("");
    try {
        Exec(*c, "select * from no_such_table");
        FAIL() << "no error";
    } catch (const EPgError& e) {
        EXPECT_EQ(e.ErrorCode(), "42P01");
        // The server counts positions from 1, so a value above 0 shows that its position field
        // reached the exception. In this text the unknown table name begins at character 15.
        EXPECT_GT(e.Position(), 0);
    }
    auto rs = c->CreateRecordSet();
    rs->SetSQL("select 1/0");
    EXPECT_THROW(rs->Open(), EPgError);
    // Runs on the connection that has just seen two errors, one from a command and one from a
    // record set. It would fail if either had left the session in the middle of an exchange.
    EXPECT_EQ(Scalar(*c, "select 'still here'"), "still here");
}

TEST(PgProviderDb, FetchesOnDemandWithReadAhead) {
    struct Case {
        const char* Name;
        // Rows to read ahead of the current block: 0 lets the record set choose, -1 switches it
        // off, and a positive number is the size itself.
        int Prefetch;
        bool WithHold;
        // False keeps the whole provider on one server session, so the open result and other
        // statements have to share it.
        bool Multiple;
    } cases[] = {
        {"automatic read-ahead", 0, false, true},
        {"no read-ahead", -1, false, true},
        {"large read-ahead", 100, false, true},
        {"cursor with hold through the simple flow", 0, true, true},
        {"one connection: background reader", 0, false, false},
    };
    // The five settings change how the rows travel but not what arrives: each must deliver the
    // same 1000 rows in order and leave the connection usable.
    for (const Case& k : cases) {
        auto c = NewConnection();
        c->SetProp(prMultipleConnections, k.Multiple);
        c->Connect("");
        auto rs = c->CreateRecordSet();
        // With fetch-all on, Open would read the whole result and the count check below would
        // fail.
        rs->SetProp(prFetchAll, false);
        rs->SetProp(prFetchRows, 25);
        rs->SetProp(prPrefetchRows, k.Prefetch);
        rs->SetProp(prCursorWithHold, k.WithHold);
        rs->SetSQL("select g, 'row ' || g as t from generate_series(1, 1000) g order by g");
        rs->Open();
        // The bound is one block of 25 plus the largest read-ahead of 100. The count covers rows
        // already fetched, not the size of the result, so it grows while Rows reads on.
        EXPECT_LE(rs->GetRecordCount(), 125) << k.Name; // not everything yet
        // Rows knows nothing of blocks: its GetNextRecord calls make the record set fetch the next
        // one whenever the rows at hand run out.
        const auto rows = Rows(*rs);
        ASSERT_EQ(rows.size(), 1000u) << k.Name;
        EXPECT_EQ(rows[0], (std::vector<std::string>{"1", "row 1"})) << k.Name;
        EXPECT_EQ(rows[999], (std::vector<std::string>{"1000", "row 1000"})) << k.Name;
        rs->Close();
        EXPECT_EQ(Scalar(*c, "select 'after'"), "after") << k.Name;
    }
}

TEST(PgProviderDb, ClosingAPartlyReadResultLeavesTheSessionReady) {
    auto c = NewConnection();
    // With one session, the unread rest of the result stands in the way of the next statement
    // until Close has dealt with it.
    c->SetProp(prMultipleConnections, false);
    c->Connect("");
    auto rs = c->CreateRecordSet();
    rs->SetProp(prFetchAll, false);
    rs->SetProp(prFetchRows, 10);
    rs->SetSQL("select g from generate_series(1, 500) g");
    // The result is opened inside a transaction that Close must leave alone. Commit throws on an
    // inactive transaction, so the last line of the test also shows that this one is still active.
    c->GetInternalTransaction()->StartTransaction();
    rs->Open();
    // Makes sure that rows are still unread at Close; a complete result would not test anything
    // here.
    EXPECT_LT(rs->GetRecordCount(), 500);
    rs->Close();
    EXPECT_EQ(Scalar(*c, "select 42"), "42");
    c->GetInternalTransaction()->Commit();
}

TEST(PgProviderDb, KeepsOnlyTheLastResultOfSeveralStatements) {
    auto c = NewConnection();
    c->Connect("");
    auto rs = c->CreateRecordSet();
    // Several statements in one text need the simple query protocol, because PostgreSQL accepts
    // only one statement in a prepared text.
    rs->SetProp(prSimpleQueryExecute, true);
    rs->SetSQL("select 1 as a; select 2 as b, 3 as c union all select 4, 5");
    rs->Open();
    // Two fields mean that the columns come from the second statement, b and c, and not from the
    // first, which has just a. The check stops the test before a missing field is used.
    ASSERT_EQ(rs->Fields().Count(), 2);
    EXPECT_EQ(rs->Fields()[0]->Name(), "b");
    EXPECT_EQ(Rows(*rs), (std::vector<std::vector<std::string>>{{"2", "3"}, {"4", "5"}}));
}

TEST(PgProviderDb, ReadsValuesOfEveryCommonTypeInBothFlows) {
    const std::string sql =
        "select 12::int2 as s, 123456::int4 as i, 9876543210::int8 as l, 1.5::float8 as d, 2.25::real as r, "
        "12345.67::numeric(10,2) as n, true as b, 'x'::char(3) as ch, 'abc'::varchar(10) as v, 'long "
        "text'::text "
        "as t, date '2024-02-29' as dt, timestamp '2024-02-29 13:14:15.5' as ts, time '01:02:03' as tm, "
        "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid as u, '\\x0102ff'::bytea as by, null::int as nu, "
        "'Válido'::varchar(13) as acc";
    // The simple protocol sends values as text, while the extended one can send them in binary.
    // Both rounds expect the same strings and types, so the two ways of decoding may not drift
    // apart.
    for (bool simple : {false, true}) {
        auto c = NewConnection();
        c->Connect("");
        auto rs = c->CreateRecordSet();
        rs->SetProp(prSimpleQueryExecute, simple);
        rs->SetSQL(sql);
        rs->Open();
        const auto rows = Rows(*rs);
        ASSERT_EQ(rows.size(), 1u);
        // An empty entry marks a column whose text is not compared here: the date, time and bytea
        // columns are checked by value further down. The char(3) comes back padded to three
        // characters, and the uuid gains braces.
        const std::vector<std::string> expected = {"12",         "123456",
                                                   "9876543210", "1.5",
                                                   "2.25",       "12345.67",
                                                   "True",       "x  ",
                                                   "abc",        "long text",
                                                   "",           "",
                                                   "",           "{a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11}",
                                                   "",           "<null>",
                                                   "Válido"};
        for (size_t i = 0; i < expected.size(); ++i) {
            if (expected[i].empty()) continue;
            EXPECT_EQ(rows[0][i], expected[i])
                << rs->Fields()[static_cast<int>(i)]->Name() << " simple=" << simple;
        }
        // The field types are part of the contract too: a numeric is read as a float, and a text
        // without a length becomes a memo.
        EXPECT_EQ(rs->FieldByName("n").DataType(), dtFloat);
        EXPECT_EQ(rs->FieldByName("t").DataType(), dtMemo);
        EXPECT_EQ(rs->FieldByName("by").DataType(), dtBlob);
        EXPECT_EQ(rs->FieldByName("ts").DataType(), dtDateTime);
        void* buf = rs->AllocRecBuf();
        // Rows has already run to the end of the result, so the first row is fetched again into a
        // buffer of its own.
        rs->SetToBegin();
        rs->GetNextRecord(buf);
        auto dateOf = [&](const char* name) {
            Variant v;
            rs->GetFieldAsVariant(rs->FieldByName(name), buf, v);
            return v.AsDateTime();
        };
        // Dates are numbers of days counted from 30 December 1899, with the time of day as the
        // fraction.
        const double day = 45351; // 29 February 2024
        EXPECT_DOUBLE_EQ(dateOf("dt"), day);
        // 13:14:15.5 is 47655.5 seconds, or about 0.5516 of a day. The tolerance of 1e-9 days is
        // just under a tenth of a millisecond.
        EXPECT_NEAR(dateOf("ts"), day + (13 * 3600 + 14 * 60 + 15.5) / 86400.0, 1e-9);
        // A time without a date has day 0, so 01:02:03 is 3723 seconds divided by 86400, about
        // 0.0431.
        EXPECT_NEAR(dateOf("tm"), (3600 + 2 * 60 + 3) / 86400.0, 1e-9);
        TBlob* blob = rs->GetBlob(rs->FieldByName("by"), buf);
        ASSERT_NE(blob, nullptr);
        std::uint8_t bytes[3] = {};
        // Reads three bytes from offset 0 and gives the number read. The text form \x0102ff would
        // be longer, so the last byte 0xff shows that the blob holds decoded bytes.
        EXPECT_EQ(blob->Read(0, 3, bytes), 3u);
        EXPECT_EQ(bytes[2], 0xff);
        // The blob was reached through this buffer, so the buffer is freed only after the bytes
        // have been read.
        TData::FreeRecBuf(buf);
    }
}

TEST(PgProviderDb, DescribesColumnOriginsKeysAndDefaults) {
    auto c = NewConnection();
    c->Connect("");
    auto rs = c->CreateRecordSet();
    // Asks for the origin of each column as well: its table, real name, key and default. The
    // condition 1 = 0 returns no rows, but the server still describes the columns.
    rs->SetProp(prExtendedFieldsInfo, true);
    rs->SetSQL("select m.codmicroterminal, m.ip as endereco, m.entrega, p.dataemisao, p.codpedido "
               "from microterminal m, pedido p where 1 = 0");
    rs->Open();
    // The pointer goes into the record set's own field list, so it is valid only while that record
    // set is open.
    auto field = [&](const char* name) { return static_cast<TPgSQLFieldDesc*>(&rs->FieldByName(name)); };
    EXPECT_TRUE(field("codmicroterminal")->IsAutoIncrement());
    // The server fills an auto-increment column itself, so an insert may leave it out and it does
    // not count as required.
    EXPECT_FALSE(field("codmicroterminal")->Required());
    EXPECT_TRUE(field("codmicroterminal")->IsKey());
    // The field goes by its alias endereco, while ActualName keeps the column name ip, which an
    // update of the table would need.
    EXPECT_EQ(field("endereco")->ActualName(), "ip");
    EXPECT_FALSE(field("endereco")->IsKey());
    EXPECT_EQ(field("entrega")->DefaultExpr(), "false");
    EXPECT_TRUE(field("dataemisao")->Required());
    // Checked with ASSERT because the next line goes through the pointer.
    ASSERT_NE(field("dataemisao")->TableInfo(), nullptr);
    EXPECT_EQ(field("dataemisao")->TableInfo()->TableName(), "pedido");
    EXPECT_EQ(field("endereco")->TableInfo()->TableName(), "microterminal");
}

TEST(PgProviderDb, IdentityColumnsCountAsAutoIncrementOnlyWhenGeneratedAlways) {
    auto c = NewConnection();
    c->Connect("");
    // Four ways to fill a column: a always gets a generated value, b only when none is given, c
    // takes its default from a sequence, and d has to be supplied.
    Exec(*c, "create temp table ident (a int generated always as identity, b int generated by default as "
             "identity, c bigserial, d int not null)");
    auto rs = c->CreateRecordSet();
    rs->SetProp(prExtendedFieldsInfo, true);
    rs->SetSQL("select * from ident");
    rs->Open();
    // A bigserial counts as auto-increment although it accepts a given value, while an identity by
    // default does not. Column d is required because it is not null and has no default.
    EXPECT_TRUE(rs->FieldByName("a").IsAutoIncrement());
    EXPECT_FALSE(rs->FieldByName("b").IsAutoIncrement());
    EXPECT_TRUE(rs->FieldByName("c").IsAutoIncrement());
    EXPECT_TRUE(rs->FieldByName("d").Required());
}

TEST(PgProviderDb, FunctionsFillTheirOutputParameters) {
    auto c = NewConnection();
    c->Connect("");
    // This function is not temporary: it outlives the connection, so the test drops it again
    // below. "Create or replace" copes with one left by a run that stopped early.
    Exec(*c, "create or replace function pgprov_split(a int, out half int, out label text) as "
             "$$ select a / 2, 'n' || a $$ language sql");
    auto cmd = c->CreateCommand();
    cmd->SetProp(prSimpleQueryExecute, false);
    // Looks the function up on the server and builds both the call and the parameters from what it
    // finds.
    const std::string call = cmd->CreateProcCall("pgprov_split", true, false);
    // The returned text keeps the named parameter, while SQL() holds the numbered form for the
    // server. Only the input a appears in the call; the outputs come back as columns.
    EXPECT_EQ(call, "SELECT * FROM pgprov_split(:a)");
    EXPECT_EQ(cmd->SQL(), "SELECT * FROM pgprov_split($1)");
    // One input and two outputs; the outputs are parameters of the command even though the call
    // does not mention them.
    ASSERT_EQ(cmd->Params().Count(), 3);
    // No type is set here, because the function's description has already supplied it.
    cmd->Params().FindParam("a")->SetValue(10);
    cmd->Execute();
    // The returned row is copied into the output parameters by Execute: 10 / 2 gives 5, and 'n' ||
    // 10 gives n10.
    EXPECT_EQ(cmd->Params().FindParam("half")->GetValue().AsInteger(), 5);
    EXPECT_EQ(cmd->Params().FindParam("label")->GetValue().AsString(), "n10");
    Exec(*c, "drop function pgprov_split(int)");
    // The name is looked up again for each call, so the dropped function is no longer found.
    EXPECT_THROW(cmd->CreateProcCall("pgprov_split", true, false), Exception);
    try {
        cmd->CreateProcCall("\"it's\"", true, false); // a quote in the name cannot end the literal
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Stored procedure \"public\".\"it's\" not found");
    }
}

TEST(PgProviderDb, RunsBatchesAsMultiRowInsertsAndJoinedStatements) {
    auto c = NewConnection();
    c->Connect("");
    Exec(*c, "create temp table bt (a int, b text)");
    auto cmd = c->CreateCommand();
    cmd->SetSQL("insert into bt (a, b) values (:a, :b)");
    constexpr int n = 1000;
    // One array per parameter, with one entry per row: entry i of a and entry i of b make up row
    // i.
    std::vector<Variant> a(n), b(n);
    for (int i = 0; i < n; ++i) {
        a[static_cast<size_t>(i)] = i;
        // Every seventh row has a null: i = 0, 7, ... 994 are 143 rows, the number counted below.
        b[static_cast<size_t>(i)] = i % 7 == 0 ? Null() : Variant("v" + std::to_string(i));
    }
    TParamDesc* pa = cmd->Params().FindParam("a");
    TParamDesc* pb = cmd->Params().FindParam("b");
    pa->SetDataType(dtInteger);
    pb->SetDataType(dtString);
    // The arrays are passed by address and have to stay alive until the batch has run.
    pa->SetValueArr(&a);
    pb->SetValueArr(&b);
    // Asks for the text of two rows from row 0 with placeholders. An insert is run as one
    // statement with several value lists, so two rows of two parameters are numbered $1 to $4.
    EXPECT_EQ(static_cast<TPgSQLCommand*>(cmd.get())->GetBatchSQL(false, 2, 0),
              "insert into bt (a, b) values ($1, $2),($3, $4)");
    cmd->ExecuteBatch(n, 0);
    // Counts the array rows that were worked off, which is n however many statements carried them.
    EXPECT_EQ(cmd->ParamsProcessed(), n);
    EXPECT_EQ(Scalar(*c, "select count(*) from bt"), "1000");
    EXPECT_EQ(Scalar(*c, "select count(*) from bt where b is null"), "143");
    EXPECT_EQ(Scalar(*c, "select b from bt where a = 999"), "v999");

    // An update can't be merged like an insert, so each row becomes a statement of its own, joined
    // by semicolons.
    auto upd = c->CreateCommand();
    upd->SetSQL("update bt set b = :b where a = :a");
    std::vector<Variant> keys{Variant(1), Variant(2), Variant(3)},
        texts{Variant("x"), Variant("y"), Variant("it's")};
    upd->Params().FindParam("b")->SetDataType(dtString);
    upd->Params().FindParam("a")->SetDataType(dtInteger);
    upd->Params().FindParam("b")->SetValueArr(&texts);
    upd->Params().FindParam("a")->SetValueArr(&keys);
    // Two rows from offset 1 skip the first key: the text covers keys 2 and 3 with the values
    // written in. The apostrophe is doubled, so the text stays one literal.
    EXPECT_EQ(static_cast<TPgSQLCommand*>(upd.get())->GetBatchSQL(true, 2, 1),
              "update bt set b = 'y' where a = 2;update bt set b = E'it''s' where a = 3;");
    upd->ExecuteBatch(3, 0);
    upd->ExecuteBatch(3, 0); // a plain command stays ready for the next batch
    Variant rows;
    upd->GetProp(prRowsProcessed, rows);
    // The count is the sum over the joined statements of the last batch: three rows of one change
    // each, not the six of both runs.
    EXPECT_EQ(rows.AsInteger(), 3);
    EXPECT_EQ(Scalar(*c, "select string_agg(b, ',' order by a) from bt where a between 1 and 3"), "x,y,it's");
    EXPECT_THROW(c->CreateCommand()->ExecuteBatch(1, 0), Exception); // no statement that can be batched
}

// ---- the application's statements ------------------------------------------------------------

namespace {

struct AppParam {
    const char* Name;
    TDataType Type;
    Variant Value;
};

// One line of the table that RunsEveryStatementOfTheApplication works through. A statement without
// a Check is judged by its number of rows alone.
struct AppStatement {
    const char* Query; // the component that runs it
    std::string SQL;
    std::vector<AppParam> Params;
    int Rows;          // rows returned, or rows affected for a change; -1: not checked
    std::string Check; // a query whose first value is Expected afterwards
    std::string Expected;
};

// The text ends in a blank because "FROM" is added straight after it. Without the blank, the last
// column and FROM would run together into one name.
constexpr const char* PedidoColumns =
    "codpedido, dataemisao, datasaida, horasaida, descontoacrescimoproduto, valortotalproduto, "
    "valoroutrasdespesas, valortotalnf, acrescimo, exportado, situacao, ccf, cooconferencia, fechado, "
    "codmesa, "
    "numpessoas, coocupom, cer, datahoraabertura, valortotalprod, valortotalcomissao, valortotalgeral, "
    "valortotalpago, tipo, codformapagamento, cancelado, troco, codvenda, acrescimopedido, descontopedido, "
    "codvendedor, alerta ";
// Ends in a blank for the same reason as PedidoColumns.
constexpr const char* ProdutoPedidoColumns =
    "codproduto, codpedido, quantidade, valorunitario, valortotal, desconto, acrescimo, codprodutopedido, "
    "situacao, codmesaorigem, datahorainsercao, impressao, observacoes, sequencia, sequenciaacrescimo, "
    "datateste, "
    "datafiltro, codvendedor, totalproduto, liberado ";

// The order matters, since all statements run in one transaction and later ones build on earlier
// ones. QAtualizaStatusMesa sets the table to ABERTA, which QLocalizaItemPedido asks for.
// QListaProdutoPedido expects two valid items, so it has to run before QCancelaProdutoPedido
// cancels the second.
std::vector<AppStatement> AppStatements() {
    const Variant when = Variant::FromDate(45351.5); // 29 February 2024, noon
    return {
        {"QMicroTerminal",
         "select codmicroterminal, IP, Status, codpedido, codmesa, entrega, liberaentrega, somentealerta "
         "from "
         "microterminal",
         {},
         1,
         "",
         ""},
        {"QInativaTerminais",
         "update microterminal set Status = 'Inativo' where status = 'Livre';",
         {},
         1,
         "select status from microterminal where ip = '10.1.1.1'",
         "Inativo"},
        {"QVerificaTipoTerminal",
         "select entrega, liberaentrega, somentealerta, usabalanca, modelobalanca, portabalanca from "
         "microterminal where IP =:ip",
         {{"ip", dtString, "10.1.1.1"}},
         1,
         "",
         ""},
        {"QMesa",
         "SELECT codmesa, nome, status,codpedido FROM mesa where nome = :nome",
         {{"nome", dtString, "10"}},
         1,
         "",
         ""},
        {"QAtualizaStatusMesa",
         "update mesa set status = 'ABERTA' WHERE CODMESA =:CODMESA",
         {{"CODMESA", dtInteger, 1}},
         1,
         "select status from mesa where codmesa = 1",
         "ABERTA"},
        {"CodPedidoMesa",
         "update mesa set codpedido=:codpedido where codmesa=:codmesa",
         {{"codmesa", dtInteger, 1}, {"codpedido", dtInteger, 900900}},
         1,
         "select codpedido from mesa where codmesa = 1",
         "900900"},
        {"TabPedido",
         std::string("SELECT ") + PedidoColumns + "FROM pedido where codpedido =:codpedido",
         {{"codpedido", dtInteger, 900900}},
         1,
         "",
         ""},
        {"AtualizaTotalPedido",
         "update pedido set valortotalproduto = q1.valortotal, acrescimo = q1.acrescimo, valortotalnf = "
         "q1.valortotal+q1.acrescimo from (select SUM(valortotal) as valortotal, COALESCE(sum(acrescimo),2) "
         "as "
         "acrescimo from produtopedido where codpedido =:codpedido and situacao ='Válido') as q1 where "
         "codpedido=:codpedido",
         {{"codpedido", dtInteger, 900900}},
         1,
         "select valortotalnf from pedido where codpedido = 900900",
         "29.5"}, // 27.5 and the surcharge 2,
        {"QVerMesa",
         "update pedido set ver = true where codpedido =:codpedido ",
         {{"codpedido", dtInteger, 900900}},
         1,
         "select ver from pedido where codpedido = 900900",
         "True"},
        {"QDesverMesa",
         "update pedido set ver = false where ver = true",
         {},
         1,
         "select ver from pedido where codpedido = 900900",
         "False"},
        {"QAlertaMesa",
         "update pedido set alerta = true where codpedido =:codpedido ",
         {{"codpedido", dtInteger, 900900}},
         1,
         "select alerta from pedido where codpedido = 900900",
         "True"},
        {"QRemoveAlertaMesa",
         "update pedido set alerta = false where codpedido =:codpedido ",
         {{"codpedido", dtInteger, 900900}},
         1,
         "select alerta from pedido where codpedido = 900900",
         "False"},
        {"QLocalizaProduto",
         "SELECT p.codproduto, p.descricao, p.comissao, p.preco, cb.codigobarra, p.codalternativoa, "
         "p.codalternativob, p.codalternativoc, p.tipo, p.unidademedida FROM produto p LEFT JOIN codigobarra "
         "cb ON "
         "cb.codproduto=p.codproduto left join unidademedida u on u.nomenclatura = p.unidademedida",
         {},
         7,
         "",
         ""},
        {"QCarregaInformacoesProdutoPedido",
         "SELECT p.cst, p.aliquotaicms, ( SELECT A.codcfopsaida FROM aliquotaecf A WHERE A.CTI=P.CTI AND "
         "A.aliquota=P.aliquotaicms ) AS CODCFOPSAIDA, p.ncm, p.cest, p.cstpis, p.cstcofins, "
         "p.unidademedida, '*' "
         "as operador, p.cti, p.descricao FROM produto p where p.codproduto =:codproduto",
         {{"codproduto", dtInteger, 3}},
         1,
         "",
         ""},
        {"QCodprodutoPedido",
         "select count(*)+1 as codprodutopedido from produtopedido where codpedido=:codpedido",
         {{"codpedido", dtInteger, 900900}},
         1,
         "",
         ""},
        {"TabProdutoPedido",
         std::string("SELECT ") + ProdutoPedidoColumns +
             "FROM produtopedido where codproduto =:codproduto and codpedido =:codpedido and "
             "codprodutopedido "
             "=:codprodutopedido",
         {{"codproduto", dtInteger, 1}, {"codpedido", dtInteger, 900900}, {"codprodutopedido", dtInteger, 1}},
         1,
         "",
         ""},
        {"QListaProdutoPedido",
         "SELECT pp.codproduto, pp.codpedido, p.descricao, pp.quantidade, pp.valorunitario, pp.valortotal, "
         "pp.situacao, pp.totalproduto, pp.codprodutopedido, pp.codvendedor, pp.sequencia, PP.LIBERADO FROM "
         "produtopedido pp inner join produto p on p.codproduto=pp.codproduto where pp.codpedido =:codpedido "
         "and "
         "pp.situacao = 'Válido' order by pp.codprodutopedido desc",
         {{"codpedido", dtInteger, 900900}},
         2,
         "",
         ""},
        {"QCancelaProdutoPedido",
         "update produtopedido set situacao = 'Cancelado' where codproduto =:codproduto and codpedido "
         "=:codpedido "
         "and codprodutopedido =:codprodutopedido",
         {{"codproduto", dtInteger, 2}, {"codpedido", dtInteger, 900900}, {"codprodutopedido", dtInteger, 2}},
         1,
         "select situacao from produtopedido where codpedido = 900900 and codprodutopedido = 2",
         "Cancelado"},
        {"QLocalizaItemPedido",
         "select p.codpedido, pp.codproduto, pp.codprodutopedido, pp.sequencia, pp.quantidade, "
         "pp.valorunitario, "
         "pp.valortotal, pp.situacao, pp.liberado from mesa m inner join pedido p on p.codmesa = m.codmesa "
         "inner "
         "join produtopedido pp on pp.codpedido = p.codpedido where m.nome=:mesa and "
         "pp.codprodutopedido=:item "
         "and pp.situacao = 'Válido' and p.fechado is FALSE and m.status = 'ABERTA'",
         {{"mesa", dtString, "1"}, {"item", dtInteger, 1}},
         1,
         "",
         ""},
        {"QGuiaComanda",
         "select e.razaosocial, e.telefone, m.nome, pp.quantidade, pp.valorunitario, pp.valortotal from "
         "emitente "
         "e, produtopedido pp inner join pedido p on p.codpedido=pp.codpedido inner join mesa m on m.codmesa "
         "= "
         "p.codmesa where sequencia =:sequencia",
         {{"sequencia", dtInteger, 90001}},
         1,
         "",
         ""},
        {"QVendedor",
         "select f.codfuncionario, v.codvendedor, f.nome, f.usuario, f.senha, f.administrador from "
         "funcionario f "
         "inner join vendedor v on v.codfuncionario=f.codfuncionario where f.usuario=:usuario",
         {{"usuario", dtString, "20"}},
         1,
         "",
         ""},
        {"QLocalizaUsuarioVendedor",
         "select f.codfuncionario, v.codvendedor, f.usuario from funcionario f inner join vendedor v on "
         "v.codfuncionario=f.codfuncionario where v.codvendedor =:codvendedor",
         {{"codvendedor", dtInteger, 3}},
         1,
         "",
         ""},
        {"QSolicitaConta",
         "INSERT INTO solicitacaoconta( codmesa, codpedido, impressao) VALUES ( :codmesa, :codpedido, "
         ":impressao);",
         {{"codmesa", dtInteger, 1}, {"codpedido", dtInteger, 900900}, {"impressao", dtString, "0"}},
         1,
         "select count(*) from solicitacaoconta where codpedido = 900900",
         "1"},
        {"QEntrega",
         "select codentrega, sequencia, horasaida, status, codfuncionarioentrega, liberada, ver, alerta, "
         "tipo from "
         "entrega where status ='Aberta' AND codentrega =:codentrega",
         {{"codentrega", dtInteger, 101}},
         1,
         "",
         ""},
        {"QLocalizaEntregaBalcao",
         "SELECT * FROM ( select codentrega,SEQUENCIADIARIABALCAO from entrega where "
         "SEQUENCIADIARIABALCAO=:CODENTREGA AND TIPO='BALCAO' and status = 'Aberta' union all select "
         "codentrega,SEQUENCIADIARIAENTREGA from entrega where SEQUENCIADIARIAENTREGA=:CODENTREGA and "
         "tipo='ENTREGA' and status = 'Aberta' ) AS Q1 ORDER BY CODENTREGA DESC LIMIT 1",
         {{"CODENTREGA", dtString, "1"}},
         1,
         "",
         ""},
        {"QAtualizaStatusEntrega",
         "update entrega set status = 'Encaminhado', "
         "horasaida=:horasaida,codfuncionarioentrega=:codfuncionarioentrega "
         "where codentrega=:codentrega",
         {{"horasaida", dtDateTime, when},
          {"codfuncionarioentrega", dtInteger, 1},
          {"codentrega", dtInteger, 100}},
         1,
         "select to_char(horasaida, 'YYYY-MM-DD HH24:MI') from entrega where codentrega = 100",
         "2024-02-29 12:00"},
        {"QLiberaEntrega",
         "update entrega set liberada = true where codentrega =:codentrega",
         {{"codentrega", dtInteger, 101}},
         1,
         "select liberada from entrega where codentrega = 101",
         "True"},
        {"QRecuperaEntrega",
         "update entrega set liberada = false where codentrega =:codentrega",
         {{"codentrega", dtInteger, 101}},
         1,
         "select liberada from entrega where codentrega = 101",
         "False"},
        {"QVerEntrega",
         "update entrega set ver = true where codentrega =:codentrega",
         {{"codentrega", dtInteger, 101}},
         1,
         "",
         ""},
        {"QDesverEntrega", "update entrega set ver = false where ver = true", {}, 1, "", ""},
        {"QAlertaEntrega",
         "update entrega set alerta = true where codentrega =:codentrega",
         {{"codentrega", dtInteger, 102}},
         1,
         "select alerta from entrega where codentrega = 102",
         "True"},
        {"QRemoveAlertaEntrega",
         "update entrega set alerta = false where codentrega =:codentrega",
         {{"codentrega", dtInteger, 102}},
         1,
         "select alerta from entrega where codentrega = 102",
         "False"},
        {"QTabAlertaSonoro",
         "SELECT codalertasonoro, texto, tocado FROM alertasonoro where codalertasonoro =0",
         {},
         0,
         "",
         ""},
        {"TabConfiguracao",
         "SELECT tipomesa, impressaoautomaticabalcao, cancelamentotablet, calculacomissao, comissaopedido, "
         "informavendedormesa, exibircodalternativoa, exibircodalternativob, exibircodalternativoc, "
         "sequenciaunificada, microterminalentregapedidovenda FROM CONFIGURACAO ",
         {},
         1,
         "",
         ""},
        {"TabConfiguracao2",
         "select codconfiguracao, naoimprimirprodutomicroterminal, mtimprimirprodutopedido, "
         "mtimpressoraproduto "
         "from configuracao2",
         {},
         1,
         "",
         ""},
        {"QEntregador",
         "SELECT codentregador, nome, usuario, senha FROM entregador WHERE usuario =77",
         {},
         1,
         "",
         ""},
        {"QPedidoVenda",
         "select codpedidovenda, codentregadorpedidovenda, datahorasaidaentrega, datahoraretornoentrega, "
         "entregue, "
         "status from pedidovenda where codpedidovenda =:codpedidovenda",
         {{"codpedidovenda", dtInteger, 501}},
         1,
         "",
         ""},
        {"QAtualizaSaidaEntrega",
         "update pedidovenda set codentregadorpedidovenda =:codentregadorpedidovenda, datahorasaidaentrega "
         "=:datahorasaidaentrega where codpedidovenda =:codpedidovenda",
         {{"codentregadorpedidovenda", dtInteger, 1},
          {"datahorasaidaentrega", dtDateTime, when},
          {"codpedidovenda", dtInteger, 500}},
         1,
         "select codentregadorpedidovenda from pedidovenda where codpedidovenda = 500",
         "1"},
        {"QAtualizaPedidoEntregue",
         "update pedidovenda set datahoraretornoentrega =:datahoraretornoentrega, entregue =true where "
         "codpedidovenda =:codpedidovenda",
         {{"datahoraretornoentrega", dtDateTime, when}, {"codpedidovenda", dtInteger, 500}},
         1,
         "select entregue from pedidovenda where codpedidovenda = 500",
         "True"},
    };
}

} // namespace

TEST(PgProviderDb, RunsEveryStatementOfTheApplication) {
    auto c = NewConnection();
    c->Connect("");
    TCRTransaction* t = c->GetInternalTransaction();
    t->StartTransaction(); // everything below is rolled back at the end
    // Order 900900 is far beyond what the order sequence draws in a test run:
    // orders other suites leave behind never collide with it.
    Exec(*c, "insert into microterminal (ip, status) values ('10.1.1.1', 'Livre')");
    // Puts the order on mesa 1, the table that the status, item and ticket statements look for.
    Exec(*c, "insert into pedido (codpedido, dataemisao, datasaida, horasaida, codmesa) values "
             "(900900, date '2024-02-29', date '2024-02-29', '12:00', 1)");
    // The first two items add up to 27.5 and have no surcharge, so their sum is null and the
    // statement AtualizaTotalPedido puts 2 in its place, giving 29.5. The cancelled item, with
    // 89.9 and a surcharge of 9, must stay out of both sums.
    Exec(*c,
         "insert into produtopedido (codproduto, codpedido, valortotal, acrescimo, codprodutopedido, "
         "situacao, sequencia) values (1, 900900, 8.5, null, 1, 'Válido', 90001), (2, 900900, 19, null, 2, "
         "'Válido', "
         "90002), (3, 900900, 89.9, 9, 3, 'Cancelado', 90003)");
    for (const AppStatement& s : AppStatements()) {
        SCOPED_TRACE(s.Query);
        // Every statement gets a fresh command, so no parameter or type is carried over from the
        // one before.
        auto cmd = c->CreateCommand();
        cmd->SetProp(prSimpleQueryExecute, false);
        cmd->SetSQL(s.SQL);
        for (const AppParam& p : s.Params)
            SetParam(*cmd, p.Name, p.Type, p.Value);
        // The parsed type decides the way: a select is opened as a record set, anything else is
        // executed by the command. For a select this command serves only to tell the type.
        if (cmd->ParsedSQLType() == qtSelect) {
            auto rs = c->CreateRecordSet();
            // Also fetches the column origins, so the additional lookups have to cope with each
            // select in the list, with its joins, subqueries and unions.
            rs->SetProp(prExtendedFieldsInfo, true);
            rs->SetSQL(s.SQL);
            // The record set has a command of its own, so the parameters are set again there;
            // those given to cmd above do not reach it.
            for (const AppParam& p : s.Params)
                SetParam(*rs->GetCommand(), p.Name, p.Type, p.Value);
            rs->Open();
            EXPECT_EQ(static_cast<int>(Rows(*rs).size()), s.Rows);
        } else {
            cmd->Execute();
            Variant rows;
            cmd->GetProp(prRowsProcessed, rows);
            EXPECT_EQ(rows.AsInteger(), s.Rows);
        }
        if (!s.Check.empty()) {
            // Runs on the same connection inside the open transaction, which is why it sees a
            // change that has not been committed. A boolean reads as "True" or "False".
            EXPECT_EQ(Scalar(*c, s.Check), s.Expected);
        }
    }
    // Takes back the inserted rows and every change above, so the other tests find the cluster's
    // data as it was. The count of 0 confirms it.
    t->Rollback();
    EXPECT_EQ(Scalar(*c, "select count(*) from pedido where codpedido = 900900"), "0");
}

TEST(PgProviderDb, AsksForARequestedClientCharacterSet) {
    auto c = NewConnection();
    // The blanks around the name are dropped before it is sent: the server reports plain LATIN1.
    c->SetProp(prCharset, " LATIN1 ");
    c->Connect("");
    EXPECT_EQ(Scalar(*c, "show client_encoding"), "LATIN1");
    // The á leaves as one LATIN1 byte inside the statement and comes back the same way. The test's
    // own strings are UTF-8, so a conversion missing on either side would change the text.
    EXPECT_EQ(Scalar(*c, "select 'Válido'::varchar(10)"), "Válido"); // converted both ways
    c->SetProp(prCharset, "UTF8");                                   // an open connection switches at once
    EXPECT_EQ(Scalar(*c, "show client_encoding"), "UTF8");
    EXPECT_THROW(c->SetProp(prCharset, "NO'SUCH"), EPgError); // refused by the server, not broken SQL
}

TEST(PgProvider, AConnectionAskedForProtocol20GetsTheServersRefusal) {
    TUniConnection conn(nullptr);
    pgtest::UseTestDb(conn);
    // The option is set by name on the component, so this also covers its way from the component's
    // options down to the first message sent to the server.
    conn.SpecificOptions().SetValue("ProtocolVersion", "pv20");
    try {
        conn.Connect();
        ADD_FAILURE() << "connected";
    } catch (const Exception& e) {
        // The words are the server's own, so finding them shows that the request for 2.0 really
        // reached it and that its answer could be read, although the session never got as far as a
        // login.
        EXPECT_NE(e.Message().find("unsupported frontend protocol 2.0"), std::string::npos) << e.Message();
    }
    EXPECT_FALSE(conn.GetConnected());
}
