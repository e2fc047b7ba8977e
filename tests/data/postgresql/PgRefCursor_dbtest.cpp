// Reference cursors against the throwaway cluster: a function that opens two
// cursors and returns their names through output parameters; the query's
// rows come from the first, the dataset service moves on to the second, and
// a cursor that came back null is passed over.
#include "data/postgresql/PgLargeObject.h"
#include "data/postgresql/PgServicesUni.h"

#include "support/UniTestConnection.h"

#include <gtest/gtest.h>

namespace {

struct PgRefCursors : ::testing::Test {
    std::unique_ptr<TUniConnection> Conn;

    void SetUp() override {
        Conn = pgtest::TestDbConnection();
        Conn->Connect();
        Exec("create or replace function pg_temp.cursors(skip_second boolean, out a refcursor, out b "
             "refcursor, "
             "out c refcursor) language plpgsql as $$ begin "
             "open a for select x from generate_series(1, 3) x; "
             "if not skip_second then open b for select 'second' as y; end if; "
             "open c for select 'third' as z, 3 as n; end $$");
    }
    void TearDown() override {
        if (Conn->GetInTransaction()) Conn->Rollback();
        Conn.reset();
    }
    void Exec(const std::string& SQL) {
        TUniQuery q(nullptr);
        q.SetConnection(Conn.get());
        q.SetSQLText(SQL);
        q.ExecSQL();
    }
    // The call with its three cursors as output parameters.
    std::unique_ptr<TUniQuery> Call(bool skipSecond) {
        auto q = std::make_unique<TUniQuery>(nullptr);
        q->SetConnection(Conn.get());
        q->SetParamCheck(false); // the parameters are not in the text
        q->SetSQLText(std::string("select * from pg_temp.cursors(") + (skipSecond ? "true" : "false") + ")");
        for (const char* name : {"a", "b", "c"})
            q->Params().CreateParam(ftCursor, name, ptOutput);
        return q;
    }
    static bool OpenNext(TUniQuery& q) {
        return static_cast<TCustomPgDataSetService*>(q.DataSetService())->OpenNext();
    }
    static std::string Column(TUniQuery& q) {
        std::string out;
        for (q.First(); !q.Eof(); q.Next())
            out += q.Fields()[0]->AsString() + ";";
        return out;
    }
};

} // namespace

TEST_F(PgRefCursors, RowsComeFromEachReturnedCursorInTurn) {
    Conn->StartTransaction();
    auto q = Call(false);
    q->Open();
    EXPECT_EQ(q->Fields()[0]->FieldName(), "x");
    EXPECT_EQ(Column(*q), "1;2;3;");
    ASSERT_TRUE(OpenNext(*q));
    EXPECT_EQ(q->Fields()[0]->FieldName(), "y");
    EXPECT_EQ(Column(*q), "second;");
    ASSERT_TRUE(OpenNext(*q));
    EXPECT_EQ(Column(*q), "third;");
    EXPECT_EQ(q->FieldByName("n")->AsInteger(), 3);
    // No cursor is left: the dataset stays open on the last one.
    EXPECT_FALSE(OpenNext(*q));
    EXPECT_TRUE(q->Active());
    EXPECT_EQ(Column(*q), "third;");
}

TEST_F(PgRefCursors, ACursorReturnedNullIsPassedOver) {
    Conn->StartTransaction();
    auto q = Call(true);
    q->Open();
    EXPECT_EQ(Column(*q), "1;2;3;");
    ASSERT_TRUE(OpenNext(*q));
    EXPECT_EQ(Column(*q), "third;");
    EXPECT_FALSE(OpenNext(*q));
}

TEST_F(PgRefCursors, OneCursorHasNoNext) {
    Exec("create or replace function pg_temp.one(out a refcursor) language plpgsql as $$ begin "
         "open a for select 'only' as v; end $$");
    Conn->StartTransaction();
    TUniQuery q(nullptr);
    q.SetConnection(Conn.get());
    q.SetParamCheck(false);
    q.SetSQLText("select * from pg_temp.one()");
    q.Params().CreateParam(ftCursor, "a", ptOutput);
    q.Open();
    EXPECT_EQ(Column(q), "only;");
    EXPECT_FALSE(OpenNext(q));
    EXPECT_TRUE(q.Active());
}

TEST_F(PgRefCursors, ReturnedCursorsNeedATransaction) {
    auto q = Call(false);
    std::string message = "no error";
    try {
        q->Open();
    } catch (const std::exception& e) {
        message = e.what();
    }
    EXPECT_EQ(message, "Active transaction is required for operations with REFCURSOR");
}

TEST_F(PgRefCursors, ARowOfCursorsIsReadAndTheSessionGoesOn) {
    // Cursor columns are read as cursor values in binary and in text
    // results; the rows stay in step with the server.
    for (const bool unprepared : {true, false}) {
        Conn->StartTransaction();
        TUniQuery q(nullptr);
        q.SetConnection(Conn.get());
        q.SetSQLText("select * from pg_temp.cursors(false), (select 42 as after) t");
        q.SpecificOptions().SetValue("UnpreparedExecute", unprepared ? "True" : "False");
        q.Open();
        EXPECT_EQ(q.FieldByName("after")->AsInteger(), 42);
        q.Close();
        TUniQuery next(nullptr);
        next.SetConnection(Conn.get());
        next.SetSQLText("select 1");
        next.Open();
        EXPECT_EQ(next.Fields()[0]->AsInteger(), 1);
        Conn->Commit();
    }
}

// A column of type refcursor is a cursor field whose value is the provider's
// cursor of each row; a null column has none.
TEST_F(PgRefCursors, ARefcursorColumnIsACursorField) {
    Exec("create or replace function pg_temp.one_cursor(n int) returns refcursor language plpgsql as $$ "
         "declare c refcursor := 'cur' || n; begin open c for select n * 10; return c; end $$");
    Conn->StartTransaction();
    TUniQuery q(nullptr);
    q.SetConnection(Conn.get());
    q.SetSQLText(
        "select n, case when n < 3 then pg_temp.one_cursor(n) end as c from generate_series(1, 3) n");
    q.Open();
    auto* field = dynamic_cast<TDACursorField*>(q.FieldByName("c"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->DataType(), ftCursor);
    EXPECT_TRUE(field->ReadOnly());
    struct Row {
        const char* name; // the cursor's name; nullptr for a null column
    };
    const Row rows[] = {{"cur1"}, {"cur2"}, {nullptr}};
    int i = 0;
    for (q.First(); !q.Eof(); q.Next(), ++i) {
        auto* cursor = dynamic_cast<TPgRefCursor*>(field->AsCursor());
        if (!rows[i].name) {
            EXPECT_EQ(cursor, nullptr) << "row " << i;
            EXPECT_TRUE(field->IsNull());
            continue;
        }
        ASSERT_NE(cursor, nullptr) << "row " << i;
        EXPECT_EQ(cursor->CursorName(), rows[i].name);
        EXPECT_TRUE(cursor->CanFetch());
        // The server cursor is open in the transaction: its rows can be read.
        TUniQuery fetch(nullptr);
        fetch.SetConnection(Conn.get());
        fetch.SetSQLText("fetch all from " + cursor->CursorName());
        fetch.Open();
        EXPECT_EQ(fetch.Fields()[0]->AsInteger(), (i + 1) * 10);
    }
    EXPECT_EQ(i, 3);
}

// A query opened over a server cursor fetches that cursor's rows instead of
// running its own SQL, whether the cursor came from a cursor field or from
// an output parameter of a statement that ran before.
TEST_F(PgRefCursors, AQueryOpensOverACursorFromAFieldOrAParameter) {
    Exec("create or replace function pg_temp.one_cursor(n int) returns refcursor language plpgsql as $$ "
         "declare c refcursor := 'cur' || n; begin open c for select n * 10 as v, 'r' || n as s "
         "union all select n * 10 + 1, 'ção'; return c; end $$");
    Conn->StartTransaction();

    TUniQuery source(nullptr);
    source.SetConnection(Conn.get());
    source.SetSQLText("select pg_temp.one_cursor(2) as c");
    source.Open();
    auto* field = dynamic_cast<TDACursorField*>(source.FieldByName("c"));
    ASSERT_NE(field, nullptr);

    TUniQuery overField(nullptr);
    overField.SetConnection(Conn.get());
    overField.SetCursor(field->AsCursor());
    EXPECT_EQ(overField.Cursor(), field->AsCursor());
    overField.Open();
    EXPECT_EQ(overField.Fields()[0]->FieldName(), "v");
    EXPECT_EQ(Column(overField), "20;21;");
    EXPECT_EQ(overField.FieldByName("s")->AsString(), "ção");
    // The same cursor again changes nothing: the dataset stays open.
    overField.SetCursor(field->AsCursor());
    EXPECT_TRUE(overField.Active());

    // Output parameters of a call that ran: the third cursor's rows.
    auto call = Call(false);
    call->Execute();
    TCRCursor* third = call->ParamByName("c")->GetAsCursor();
    ASSERT_NE(third, nullptr);
    TUniQuery overParam(nullptr);
    overParam.SetConnection(Conn.get());
    overParam.SetSQLText("select 'not this' as z");
    overParam.SetCursor(third);
    overParam.Open();
    EXPECT_EQ(Column(overParam), "third;");
    EXPECT_EQ(overParam.FieldByName("n")->AsInteger(), 3);
}

TEST_F(PgRefCursors, ACursorParameterWhoseStatementDidNotRunIsRefused) {
    TUniQuery q(nullptr);
    q.SetConnection(Conn.get());
    q.SetParamCheck(false);
    q.SetSQLText("select 1");
    TDAParam* p = q.Params().CreateParam(ftCursor, "a", ptOutput);
    TCRCursor* neutral = p->GetAsCursor();
    ASSERT_NE(neutral, nullptr);
    TUniQuery over(nullptr);
    over.SetConnection(Conn.get());
    over.SetSQLText("select 1");
    std::string message = "no error";
    try {
        over.SetCursor(neutral);
    } catch (const std::exception& e) {
        message = e.what();
    }
    EXPECT_EQ(message, "The cursor is not opened on the server");
    EXPECT_EQ(over.Cursor() == neutral, false);
}

// A function that returns a refcursor, called with its argument as a query
// parameter: the rows are the cursor's, as with a literal argument, whether
// the parameter list is derived from the text or written by hand.
TEST_F(PgRefCursors, ACursorFunctionCalledWithAParameterGivesTheCursorsRows) {
    Exec("create or replace function pg_temp.tens(n int) returns refcursor language plpgsql as $$ "
         "declare c refcursor; begin open c for select x * 10 as v from generate_series(1, n) x; "
         "return c; end $$");
    struct Case {
        const char* sql;
        bool paramCheck;
    };
    const Case cases[] = {
        {"select * from pg_temp.tens(3)", true},
        {"select * from pg_temp.tens(3)", false},
        {"select * from pg_temp.tens(:n)", true},
        {"select * from pg_temp.tens(:n)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sql) + (c.paramCheck ? " (ParamCheck)" : " (no ParamCheck)"));
        Conn->StartTransaction();
        TUniQuery q(nullptr);
        q.SetConnection(Conn.get());
        q.SetParamCheck(c.paramCheck);
        q.SetSQLText(c.sql);
        if (std::string(c.sql).find(":n") != std::string::npos) {
            if (!c.paramCheck) q.Params().CreateParam(ftInteger, "n", ptInput);
            q.ParamByName("n")->SetAsInteger(3);
        }
        q.Params().CreateParam(ftCursor, "result", ptOutput);
        q.Open();
        EXPECT_EQ(q.Fields()[0]->FieldName(), "v");
        EXPECT_EQ(Column(q), "10;20;30;");
        q.Close();
        Conn->Commit();
    }
    // Taken off the list, the output parameter leaves nothing behind: the
    // call gives its own column again.
    Conn->StartTransaction();
    TUniQuery q(nullptr);
    q.SetConnection(Conn.get());
    q.SetSQLText("select * from pg_temp.tens(:n)");
    q.ParamByName("n")->SetAsInteger(2);
    TDAParam* result = q.Params().CreateParam(ftCursor, "result", ptOutput);
    q.Open();
    EXPECT_EQ(Column(q), "10;20;");
    q.Close();
    q.Params().RemoveParam(result);
    q.Open();
    EXPECT_EQ(q.Fields()[0]->FieldName(), "tens");
    q.Close();
    Conn->Commit();
}
