// The provider classes against the throwaway PostgreSQL 15 cluster, reached
// through the provider registry by the name "PostgreSQL": connection
// settings, record sets that fetch and navigate, commands with parameters
// and row counts, transactions, batches and every statement the
// order-taking application runs.
#include "data/postgresql/PostgreSQLUniProvider.h"

#include "support/TestDb.h"

#include <gtest/gtest.h>

#include <cmath>

using testsupport::TestDb;

namespace {

std::unique_ptr<TPgSQLConnection> NewConnection() {
    InitPostgreSQLUniProvider();
    TUniProvider* provider = UniProviders().GetProvider("postgresql");
    EXPECT_NE(provider, nullptr);
    std::unique_ptr<TCRConnection> c = provider->GetConnectionClass().Create();
    std::unique_ptr<TPgSQLConnection> pg(static_cast<TPgSQLConnection*>(c.release()));
    const auto& db = TestDb();
    pg->SetServer(db.Host);
    pg->SetProp(prPort, db.Port);
    pg->SetProp(prDatabase, db.Database);
    pg->SetUsername(db.ScramUser);
    pg->SetPassword(db.ScramPassword);
    pg->SetProp(prConnectionTimeout, 15);
    return pg;
}

// The rows of a record set as text ("<null>" for null), all of them.
std::vector<std::vector<std::string>> Rows(TCRRecordSet& rs) {
    std::vector<std::vector<std::string>> rows;
    void* buf = rs.AllocRecBuf();
    rs.SetToBegin();
    for (;;) {
        rs.GetNextRecord(buf);
        if (rs.GetEOF()) break;
        auto& row = rows.emplace_back();
        for (const auto& f : rs.Fields()) {
            if (rs.GetNull(*f, buf)) {
                row.push_back("<null>");
                continue;
            }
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
    cmd->SetProp(prSimpleQueryExecute, false);
    cmd->SetSQL(sql);
    cmd->Execute();
    Variant rows;
    cmd->GetProp(prRowsProcessed, rows);
    return rows.AsInteger();
}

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
    rs->GetCommand()->Params()[0]->SetDataType(dtInteger);
    rs->GetCommand()->Params()[0]->SetValue(10);
    rs->Open();
    const auto rows = Rows(*rs);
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
    c->SetProp(prConnectionTimeout, 2);
    EXPECT_THROW(c->Connect(""), Exception);
    EXPECT_FALSE(c->GetConnected());
    c->SetProp(prPort, TestDb().Port);
    c->Connect(""); // the same object connects again
    EXPECT_EQ(Scalar(*c, "select 1"), "1");
}

TEST(PgProviderDb, RefusedLoginsPassThroughTheErrorRoutine) {
    auto c = NewConnection();
    c->SetPassword("wrong");
    bool called = false;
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
    EXPECT_TRUE(c->MultipleSchema());
    EXPECT_EQ(c->Schemas(), (std::vector<std::string>{"public", "pg_catalog"}));
    EXPECT_EQ(c->GetSchemaNamesForSQL(0), "'public','pg_catalog'");
    EXPECT_EQ(c->GetSchemaNamesForSQL(1), "WHEN 'public' THEN 0 WHEN 'pg_catalog' THEN 1");
    EXPECT_EQ(Scalar(*c, "show search_path"), "public, pg_catalog");
    c->SetCurrentSchema("");
    EXPECT_EQ(Scalar(*c, "show search_path"), "public");
    EXPECT_FALSE(c->MultipleSchema());
    EXPECT_EQ(c->GetCachedSchema(), "public");
}

TEST(PgProviderDb, TransactionsCommitAndRollBack) {
    auto c = NewConnection();
    c->Connect("");
    Exec(*c, "create temp table tx (a int)");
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
    t->RollbackToSavepoint("sp1");
    t->Commit();
    EXPECT_EQ(Scalar(*c, "select string_agg(a::text, ',') from tx"), "2");
    EXPECT_THROW(t->Commit(), Exception); // inactive: nothing is sent
}

TEST(PgProviderDb, ExecutesWithParametersAndCountsRows) {
    auto c = NewConnection();
    c->Connect("");
    Exec(*c, "create temp table ex (a int, b text, f double precision)");
    auto cmd = c->CreateCommand();
    cmd->SetProp(prSimpleQueryExecute, false);
    cmd->SetSQL("insert into ex (a, b) values (:a, :b)");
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
    cmd->SetSQL("update ex set f = :f where a >= :a");
    SetParam(*cmd, "f", dtFloat, 0.1);
    SetParam(*cmd, "a", dtInteger, 2);
    cmd->Execute();
    Variant simple, rows;
    cmd->GetProp(prUseSimpleProtocol, simple);
    cmd->GetProp(prRowsProcessed, rows);
    EXPECT_FALSE(simple.AsBoolean()); // a double travels in a Bind message
    EXPECT_EQ(rows.AsInteger(), 2);
    EXPECT_EQ(Query(*c, "select b, f from ex order by a"),
              (std::vector<std::vector<std::string>>{{"it's 1", "<null>"}, {"it's 2", "0.1"}, {"it's 3", "0.1"}}));

    cmd->SetSQL("update ex set b = :b where a = :a");
    SetParam(*cmd, "a", dtInteger, 1);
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
        EXPECT_GT(e.Position(), 0);
    }
    auto rs = c->CreateRecordSet();
    rs->SetSQL("select 1/0");
    EXPECT_THROW(rs->Open(), EPgError);
    EXPECT_EQ(Scalar(*c, "select 'still here'"), "still here");
}

TEST(PgProviderDb, FetchesOnDemandWithReadAhead) {
    struct Case {
        const char* Name;
        int Prefetch;
        bool WithHold;
        bool Multiple;
    } cases[] = {
        {"automatic read-ahead", 0, false, true},
        {"no read-ahead", -1, false, true},
        {"large read-ahead", 100, false, true},
        {"cursor with hold through the simple flow", 0, true, true},
        {"one connection: background reader", 0, false, false},
    };
    for (const Case& k : cases) {
        auto c = NewConnection();
        c->SetProp(prMultipleConnections, k.Multiple);
        c->Connect("");
        auto rs = c->CreateRecordSet();
        rs->SetProp(prFetchAll, false);
        rs->SetProp(prFetchRows, 25);
        rs->SetProp(prPrefetchRows, k.Prefetch);
        rs->SetProp(prCursorWithHold, k.WithHold);
        rs->SetSQL("select g, 'row ' || g as t from generate_series(1, 1000) g order by g");
        rs->Open();
        EXPECT_LE(rs->GetRecordCount(), 125) << k.Name; // not everything yet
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
    c->SetProp(prMultipleConnections, false);
    c->Connect("");
    auto rs = c->CreateRecordSet();
    rs->SetProp(prFetchAll, false);
    rs->SetProp(prFetchRows, 10);
    rs->SetSQL("select g from generate_series(1, 500) g");
    c->GetInternalTransaction()->StartTransaction();
    rs->Open();
    EXPECT_LT(rs->GetRecordCount(), 500);
    rs->Close();
    EXPECT_EQ(Scalar(*c, "select 42"), "42");
    c->GetInternalTransaction()->Commit();
}

TEST(PgProviderDb, KeepsOnlyTheLastResultOfSeveralStatements) {
    auto c = NewConnection();
    c->Connect("");
    auto rs = c->CreateRecordSet();
    rs->SetProp(prSimpleQueryExecute, true);
    rs->SetSQL("select 1 as a; select 2 as b, 3 as c union all select 4, 5");
    rs->Open();
    ASSERT_EQ(rs->Fields().Count(), 2);
    EXPECT_EQ(rs->Fields()[0]->Name(), "b");
    EXPECT_EQ(Rows(*rs), (std::vector<std::vector<std::string>>{{"2", "3"}, {"4", "5"}}));
}

TEST(PgProviderDb, ReadsValuesOfEveryCommonTypeInBothFlows) {
    const std::string sql =
        "select 12::int2 as s, 123456::int4 as i, 9876543210::int8 as l, 1.5::float8 as d, 2.25::real as r, "
        "12345.67::numeric(10,2) as n, true as b, 'x'::char(3) as ch, 'abc'::varchar(10) as v, 'long text'::text "
        "as t, date '2024-02-29' as dt, timestamp '2024-02-29 13:14:15.5' as ts, time '01:02:03' as tm, "
        "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid as u, '\\x0102ff'::bytea as by, null::int as nu, "
        "'Válido'::varchar(13) as acc";
    for (bool simple : {false, true}) {
        auto c = NewConnection();
        c->Connect("");
        auto rs = c->CreateRecordSet();
        rs->SetProp(prSimpleQueryExecute, simple);
        rs->SetSQL(sql);
        rs->Open();
        const auto rows = Rows(*rs);
        ASSERT_EQ(rows.size(), 1u);
        const std::vector<std::string> expected = {
            "12", "123456", "9876543210", "1.5", "2.25", "12345.67", "True", "x  ", "abc", "long text",
            "", "", "", "{a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11}", "", "<null>", "Válido"};
        for (size_t i = 0; i < expected.size(); ++i) {
            if (expected[i].empty()) continue;
            EXPECT_EQ(rows[0][i], expected[i]) << rs->Fields()[static_cast<int>(i)]->Name() << " simple=" << simple;
        }
        EXPECT_EQ(rs->FieldByName("n").DataType(), dtFloat);
        EXPECT_EQ(rs->FieldByName("t").DataType(), dtMemo);
        EXPECT_EQ(rs->FieldByName("by").DataType(), dtBlob);
        EXPECT_EQ(rs->FieldByName("ts").DataType(), dtDateTime);
        void* buf = rs->AllocRecBuf();
        rs->SetToBegin();
        rs->GetNextRecord(buf);
        auto dateOf = [&](const char* name) {
            Variant v;
            rs->GetFieldAsVariant(rs->FieldByName(name), buf, v);
            return v.AsDateTime();
        };
        const double day = 45351; // 29 February 2024
        EXPECT_DOUBLE_EQ(dateOf("dt"), day);
        EXPECT_NEAR(dateOf("ts"), day + (13 * 3600 + 14 * 60 + 15.5) / 86400.0, 1e-9);
        EXPECT_NEAR(dateOf("tm"), (3600 + 2 * 60 + 3) / 86400.0, 1e-9);
        TBlob* blob = rs->GetBlob(rs->FieldByName("by"), buf);
        ASSERT_NE(blob, nullptr);
        std::uint8_t bytes[3] = {};
        EXPECT_EQ(blob->Read(0, 3, bytes), 3u);
        EXPECT_EQ(bytes[2], 0xff);
        TData::FreeRecBuf(buf);
    }
}

TEST(PgProviderDb, DescribesColumnOriginsKeysAndDefaults) {
    auto c = NewConnection();
    c->Connect("");
    auto rs = c->CreateRecordSet();
    rs->SetProp(prExtendedFieldsInfo, true);
    rs->SetSQL("select m.codmicroterminal, m.ip as endereco, m.entrega, p.dataemisao, p.codpedido "
               "from microterminal m, pedido p where 1 = 0");
    rs->Open();
    auto field = [&](const char* name) { return static_cast<TPgSQLFieldDesc*>(&rs->FieldByName(name)); };
    EXPECT_TRUE(field("codmicroterminal")->IsAutoIncrement());
    EXPECT_FALSE(field("codmicroterminal")->Required());
    EXPECT_TRUE(field("codmicroterminal")->IsKey());
    EXPECT_EQ(field("endereco")->ActualName(), "ip");
    EXPECT_FALSE(field("endereco")->IsKey());
    EXPECT_EQ(field("entrega")->DefaultExpr(), "false");
    EXPECT_TRUE(field("dataemisao")->Required());
    ASSERT_NE(field("dataemisao")->TableInfo(), nullptr);
    EXPECT_EQ(field("dataemisao")->TableInfo()->TableName(), "pedido");
    EXPECT_EQ(field("endereco")->TableInfo()->TableName(), "microterminal");
}

TEST(PgProviderDb, IdentityColumnsCountAsAutoIncrementOnlyWhenGeneratedAlways) {
    auto c = NewConnection();
    c->Connect("");
    Exec(*c, "create temp table ident (a int generated always as identity, b int generated by default as "
             "identity, c bigserial, d int not null)");
    auto rs = c->CreateRecordSet();
    rs->SetProp(prExtendedFieldsInfo, true);
    rs->SetSQL("select * from ident");
    rs->Open();
    EXPECT_TRUE(rs->FieldByName("a").IsAutoIncrement());
    EXPECT_FALSE(rs->FieldByName("b").IsAutoIncrement());
    EXPECT_TRUE(rs->FieldByName("c").IsAutoIncrement());
    EXPECT_TRUE(rs->FieldByName("d").Required());
}

TEST(PgProviderDb, FunctionsFillTheirOutputParameters) {
    auto c = NewConnection();
    c->Connect("");
    Exec(*c, "create or replace function pgprov_split(a int, out half int, out label text) as "
             "$$ select a / 2, 'n' || a $$ language sql");
    auto cmd = c->CreateCommand();
    cmd->SetProp(prSimpleQueryExecute, false);
    const std::string call = cmd->CreateProcCall("pgprov_split", true, false);
    EXPECT_EQ(call, "SELECT * FROM pgprov_split(:a)");
    EXPECT_EQ(cmd->SQL(), "SELECT * FROM pgprov_split($1)");
    ASSERT_EQ(cmd->Params().Count(), 3);
    cmd->Params().FindParam("a")->SetValue(10);
    cmd->Execute();
    EXPECT_EQ(cmd->Params().FindParam("half")->GetValue().AsInteger(), 5);
    EXPECT_EQ(cmd->Params().FindParam("label")->GetValue().AsString(), "n10");
    Exec(*c, "drop function pgprov_split(int)");
    EXPECT_THROW(cmd->CreateProcCall("pgprov_split", true, false), Exception);
}

TEST(PgProviderDb, RunsBatchesAsMultiRowInsertsAndJoinedStatements) {
    auto c = NewConnection();
    c->Connect("");
    Exec(*c, "create temp table bt (a int, b text)");
    auto cmd = c->CreateCommand();
    cmd->SetSQL("insert into bt (a, b) values (:a, :b)");
    constexpr int n = 1000;
    std::vector<Variant> a(n), b(n);
    for (int i = 0; i < n; ++i) {
        a[static_cast<size_t>(i)] = i;
        b[static_cast<size_t>(i)] = i % 7 == 0 ? Null() : Variant("v" + std::to_string(i));
    }
    TParamDesc* pa = cmd->Params().FindParam("a");
    TParamDesc* pb = cmd->Params().FindParam("b");
    pa->SetDataType(dtInteger);
    pb->SetDataType(dtString);
    pa->SetValueArr(&a);
    pb->SetValueArr(&b);
    EXPECT_EQ(static_cast<TPgSQLCommand*>(cmd.get())->GetBatchSQL(false, 2, 0), "insert into bt (a, b) values ($1, $2),($3, $4)");
    cmd->ExecuteBatch(n, 0);
    EXPECT_EQ(cmd->ParamsProcessed(), n);
    EXPECT_EQ(Scalar(*c, "select count(*) from bt"), "1000");
    EXPECT_EQ(Scalar(*c, "select count(*) from bt where b is null"), "143");
    EXPECT_EQ(Scalar(*c, "select b from bt where a = 999"), "v999");

    auto upd = c->CreateCommand();
    upd->SetSQL("update bt set b = :b where a = :a");
    std::vector<Variant> keys{Variant(1), Variant(2), Variant(3)}, texts{Variant("x"), Variant("y"), Variant("it's")};
    upd->Params().FindParam("b")->SetDataType(dtString);
    upd->Params().FindParam("a")->SetDataType(dtInteger);
    upd->Params().FindParam("b")->SetValueArr(&texts);
    upd->Params().FindParam("a")->SetValueArr(&keys);
    EXPECT_EQ(static_cast<TPgSQLCommand*>(upd.get())->GetBatchSQL(true, 2, 1), "update bt set b = 'y' where a = 2;update bt set b = E'it''s' where a = 3;");
    upd->ExecuteBatch(3, 0);
    upd->ExecuteBatch(3, 0); // a plain command stays ready for the next batch
    Variant rows;
    upd->GetProp(prRowsProcessed, rows);
    EXPECT_EQ(rows.AsInteger(), 3);
    EXPECT_EQ(Scalar(*c, "select string_agg(b, ',' order by a) from bt where a between 1 and 3"), "x,y,it's");
    EXPECT_THROW(c->CreateCommand()->ExecuteBatch(1, 0), Exception); // no statement that can be batched
}
