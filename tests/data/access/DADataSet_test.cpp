// The SQL dataset over the scripted provider: opening with parameters,
// executing, SQL editing, cached updates through generated statements,
// default values, refresh, locks and master/detail links.
#include "data/access/DADataSet.h"

#include "data/access/DADataSetUpdater.h"
#include "framework/FormatSettings.h"
#include "framework/Text.h"
#include "support/DataSetFake.h"

#include <gtest/gtest.h>

namespace {

using dsfake::Column;

// Mesa() scripts its answer under this text by default, so a test that opens with it needs a call
// to Mesa() first.
const char* const MesaSQL = "SELECT codmesa, nome, valor FROM mesa";

// The dataset is bound to the connection but has no SQL, and the server has no scripted answers.
// Each test scripts what it needs, mostly through Mesa(), before it opens or executes.
struct DataSetTest : ::testing::Test {
    dsfake::Server& Server = dsfake::Server::Get();
    std::unique_ptr<dsfake::DAConnection> Conn;
    std::unique_ptr<dsfake::DataSet> Q;

    void SetUp() override {
        Server.Reset();
        Conn = std::make_unique<dsfake::DAConnection>();
        Q = std::make_unique<dsfake::DataSet>(nullptr);
        Q->SetConnection(Conn.get());
    }
    void TearDown() override {
        Q.reset();
        Conn.reset();
    }
    // The same three columns and rows can be scripted under another text, for queries with a WHERE
    // clause. The result is returned by reference, so a caller can add or change rows. The third
    // row has a null valor for tests that need one.
    dsfake::Result& Mesa(const std::string& sql = MesaSQL) {
        dsfake::Result& r = Server.On(sql);
        r.Columns = {Column("codmesa").InTable("mesa").Key(), Column("nome", dtString, 20).InTable("mesa"),
                     Column("valor", dtFloat).InTable("mesa")};
        r.Rows = {{1, "Um", 1.5}, {2, "Dois", 2.5}, {3, "Tres", Null()}};
        return r;
    }
    // Call this only after something was executed, as taking the last element of an empty list is
    // undefined.
    const dsfake::Statement& Last() const { return Server.Executed.back(); }
};

TEST_F(DataSetTest, OpenWithoutConnectionFails) {
    dsfake::DataSet lonely(nullptr);
    lonely.SetSQLText("SELECT 1");
    try {
        lonely.Open();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Connection is not defined");
    }
    // The open fails before a record set is made, so nothing is left behind to clean up.
    EXPECT_EQ(lonely.IRecordSet(), nullptr);
    EXPECT_FALSE(lonely.Active());
}

// Fields the user made bind to the columns by name, whatever their order
// and the case of their names, every time the query opens; a field without
// its column stops the open.
TEST_F(DataSetTest, OwnFieldsBindToTheirColumnsByName) {
    Mesa();
    Q->SetSQLText(MesaSQL);
    // The dataset given as owner frees the field, so the test does not delete it. The same holds
    // for the other fields made here.
    auto* valor = new TFloatField(Q.get());
    valor->SetFieldName("VALOR");
    auto* codmesa = new TIntegerField(Q.get());
    codmesa->SetFieldName("CodMesa");
    // The two pointers have different types, and a braced list needs one common type, hence the
    // casts. valor is attached before codmesa, the reverse of the column order, so binding by
    // position would mix them up.
    for (TField* f : {static_cast<TField*>(valor), static_cast<TField*>(codmesa)})
        f->SetDataSet(Q.get());
    // The second pass shows that closing undoes the binding without harming the fields, and that
    // reopening binds them anew.
    for (int open = 0; open < 2; ++open) {
        Q->Open();
        // The query returns three columns, but fields the user made replace the automatic ones, so
        // nome gets no field.
        ASSERT_EQ(Q->FieldCount(), 2);
        EXPECT_EQ(codmesa->AsInteger(), 1);
        EXPECT_DOUBLE_EQ(valor->AsFloat(), 1.5);
        Q->Next();
        EXPECT_EQ(codmesa->AsInteger(), 2);
        EXPECT_DOUBLE_EQ(valor->AsFloat(), 2.5);
        Q->Close();
    }
    auto* missing = new TStringField(Q.get());
    missing->SetFieldName("mesa_nome");
    missing->SetDataSet(Q.get());
    try {
        Q->Open();
        FAIL();
    } catch (const EDatabaseError& e) {
        // Only the presence of the field's name in the message matters, not its wording.
        EXPECT_NE(e.Message().find("mesa_nome"), std::string::npos) << e.Message();
    }
    EXPECT_FALSE(Q->Active());
}

// Another component the dataset owns still hears of every field the
// dataset makes on opening and frees on closing.
TEST_F(DataSetTest, OwnedComponentsHearOfDefaultFieldsMadeAndFreed) {
    struct Listener : TComponent {
        using TComponent::TComponent;
        int Inserted = 0, Removed = 0;
        void Notification(TComponent* AComponent, TOperation Operation) override {
            TComponent::Notification(AComponent, Operation);
            // The listener may hear of its own insertion or removal, which must not count as a
            // field.
            if (AComponent == this) return;
            // The conditional yields one of the two counters itself, so the increment changes the
            // chosen one. Anything other than an insertion counts as a removal.
            ++(Operation == opInsert ? Inserted : Removed);
        }
    };
    Mesa();
    Q->SetSQLText(MesaSQL);
    auto* listener = new Listener(Q.get());
    // The counters run on over both rounds: three columns give 3 after the first opening and 6
    // after the second, and the same for closing.
    for (int round = 1; round <= 2; ++round) {
        Q->Open();
        EXPECT_EQ(listener->Inserted, 3 * round);
        Q->Close();
        EXPECT_EQ(listener->Removed, 3 * round);
    }
    // With the listener gone the dataset owns only its fields, so its component count is 3 while
    // open and 0 once closed.
    delete listener;
    Q->Open(); // only fields owned again
    EXPECT_EQ(Q->FieldCount(), 3);
    EXPECT_EQ(Q->ComponentCount(), 3);
    Q->Close();
    EXPECT_EQ(Q->ComponentCount(), 0);
}

TEST_F(DataSetTest, OpensWithParametersAndNavigates) {
    Mesa("SELECT codmesa, nome, valor FROM mesa WHERE nome = :nome");
    Q->SetSQLText("SELECT codmesa, nome, valor FROM mesa WHERE nome = :nome");
    ASSERT_EQ(Q->ParamCount(), 1);
    // Parameter names are matched without regard to case: the text says nome.
    Q->ParamByName("NOME")->SetAsString("Dois");
    Q->Open();
    ASSERT_TRUE(Q->Active());
    EXPECT_EQ(Last().SQL, "SELECT codmesa, nome, valor FROM mesa WHERE nome = :nome");
    EXPECT_EQ(Last().Param("nome").AsString(), "Dois");
    // The scripted server does not evaluate the WHERE clause. All three rows come back although
    // the parameter asks for "Dois", so the parameter is checked only in the recorded statement.
    EXPECT_EQ(Q->RecordCount(), 3);
    EXPECT_EQ(Q->FieldByName("nome")->AsString(), "Um");
    Q->Next();
    EXPECT_EQ(Q->FieldByName("codmesa")->AsInteger(), 2);
    EXPECT_TRUE(Q->Locate("nome", Variant("Tres"), 0));
    EXPECT_EQ(Q->FieldByName("codmesa")->AsInteger(), 3);
    EXPECT_TRUE(Q->FieldByName("valor")->IsNull());
    // A query that only reads has no affected rows, and -1 says that the count is unknown, unlike
    // a real 0.
    EXPECT_EQ(Q->RowsAffected(), -1);
    EXPECT_TRUE(Conn->GetConnected());
    Q->Close();
    EXPECT_FALSE(Q->Active());
}

TEST_F(DataSetTest, RowsArriveInBlocksOfFetchRows) {
    dsfake::Result& r = Mesa();
    // This adds 57 rows to the 3 that Mesa() supplies, which makes 60, or six blocks of ten.
    for (int i = 4; i <= 60; ++i)
        r.Rows.push_back({i, "n", 0.0});
    Q->SetSQLText(MesaSQL);
    Q->SetFetchRows(10);
    Q->Open();
    // Opening reads only part of the rows. Last has to fetch the remaining blocks before it can
    // stand on row 60, and only then is everything fetched.
    EXPECT_FALSE(Q->Fetched());
    Q->Last();
    EXPECT_EQ(Q->FieldByName("codmesa")->AsInteger(), 60);
    EXPECT_TRUE(Q->Fetched());
    EXPECT_EQ(Q->RecordCount(), 60);
}

TEST_F(DataSetTest, FetchRowsMustBeInRange) {
    // The values lie just outside both ends of the range. A refused value must leave the default
    // of 25 in place.
    for (int bad : {0, -1, 65536}) {
        try {
            Q->SetFetchRows(bad);
            ADD_FAILURE() << bad;
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(e.Message(), "FetchRows must be 1..65535");
        }
        EXPECT_EQ(Q->FetchRows(), 25);
    }
    Mesa();
    Q->SetSQLText(MesaSQL);
    Q->Open();
    Q->SetFetchRows(25); // the current value on an open dataset: nothing happens
    // A new value is valid in itself, but an open dataset has already begun fetching in blocks of
    // the old size, so it is refused until closing.
    EXPECT_THROW(Q->SetFetchRows(30), EDatabaseError);
}

TEST_F(DataSetTest, ExecSQLRunsStatementsAndOpensQueries) {
    Server.On("UPDATE mesa SET nome = :nome WHERE codmesa = :cod").RowsAffected = 4;
    Q->SetSQLText("UPDATE mesa SET nome = :nome WHERE codmesa = :cod");
    Q->ParamByName("nome")->SetValue(Variant("X"));
    Q->ParamByName("cod")->SetAsInteger(7);
    Q->ExecSQL();
    EXPECT_FALSE(Q->Active());
    EXPECT_EQ(Q->RowsAffected(), 4);
    EXPECT_EQ(Last().Param("cod").AsInteger(), 7);
    // Nothing had connected before, so ExecSQL connected by itself. A count of 0 afterwards shows
    // that each use it took was released.
    EXPECT_EQ(Conn->ConnectCount(), 0) << "the execution gave its connection use back";

    Mesa();
    Q->SetSQLText(MesaSQL);
    // The earlier UPDATE is removed from the record, so the count at the end covers the SELECT
    // alone.
    Server.Executed.clear();
    Q->ExecSQL();
    EXPECT_TRUE(Q->Active());
    EXPECT_EQ(Q->RecordCount(), 3);
    // Running the SELECT and then opening it would run it twice (twice the
    // side effects of a SELECT that calls a function).
    EXPECT_EQ(Server.Executed.size(), 1u);
}

// With several transactions, a statement run outside an explicit
// transaction starts one and commits it only when both the connection and
// the dataset commit automatically.
TEST_F(DataSetTest, ExecutedStatementCommitsOnlyWithBothAutoCommits) {
    struct Case {
        bool connection, dataset;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {true, true, {"start", "commit"}},
        {false, true, {"start"}},
        {true, false, {"start"}},
    };
    const char* update = "UPDATE mesa SET nome = 'x'";
    for (const Case& c : cases) {
        // The dataset points to the old connection, so it must go before that connection is
        // replaced.
        Q.reset();
        Conn = std::make_unique<dsfake::DAConnection>();
        Conn->MultipleTransactions = true;
        Conn->SetAutoCommit(c.connection);
        // Connecting ahead of the execution, and clearing the log after it, leaves only the
        // entries that ExecSQL itself causes.
        Conn->Connect();
        Q = std::make_unique<dsfake::DataSet>(nullptr);
        Q->SetConnection(Conn.get());
        Q->SetAutoCommit(c.dataset);
        Q->SetSQLText(update);
        Server.Log.clear();
        Q->ExecSQL();
        // The two flags are printed one after the other, so a failure shown as 01 means the case
        // with the connection's auto-commit off and the dataset's on.
        EXPECT_EQ(Server.Log, c.log) << c.connection << c.dataset;
        EXPECT_FALSE(Q->Active());
        EXPECT_EQ(Q->RowsAffected(), 1);
    }
}

TEST_F(DataSetTest, FailedExecuteGivesItsConnectionUseBack) {
    Server.On("DELETE FROM mesa").Fails = true;
    Q->SetSQLText("DELETE FROM mesa");
    Conn->Connect();
    // The count is taken while the connection is already in use, so the checks compare against
    // this baseline and not against zero.
    const int before = Conn->ConnectCount();
    EXPECT_THROW(Q->ExecSQL(), EDAError);
    EXPECT_EQ(Conn->ConnectCount(), before);
    // The first failure came from the server while the statement ran. This one comes earlier, from
    // the event handler. The script's failure is switched off as well, so the handler is the only
    // source of the error.
    Q->BeforeExecute = [](TObject*) { throw Exception("refused"); };
    Server.On("DELETE FROM mesa").Fails = false;
    EXPECT_THROW(Q->ExecSQL(), Exception);
    EXPECT_EQ(Conn->ConnectCount(), before) << "a failure before the statement ran must not keep the use";
}

TEST_F(DataSetTest, ExecuteWhileExecutingFailsInsteadOfDoingNothing) {
    Q->SetSQLText("UPDATE mesa SET nome = 'x'");
    std::string inner;
    // The hook runs while the server executes the outer statement and calls the same dataset
    // again. It catches the error itself, as one that escaped would break the outer execution too.
    // It refers to the local variable inner, so it may run only during this test.
    Server.DuringExecute = [&] {
        try {
            Q->Execute();
            inner = "no error";
        } catch (const EDatabaseError& e) {
            inner = e.Message();
        }
    };
    Q->ExecSQL();
    EXPECT_EQ(inner, "The previous execution has not ended yet");
    // The inner call was refused before it reached the server, so only the outer statement is
    // recorded.
    EXPECT_EQ(Server.Executed.size(), 1u);
    EXPECT_NO_THROW(Q->ExecSQL()) << "once ended, the next execution runs";
}

TEST_F(DataSetTest, EditsTheWhereAndOrderByClauses) {
    Q->SetSQLText("SELECT * FROM mesa WHERE nome = :nome ORDER BY 1");
    Q->AddWhere("codmesa > 0");
    // The existing condition is put in parentheses before AND is added, so a condition containing
    // OR would keep its meaning. ORDER BY stays behind the new clause.
    EXPECT_EQ(Q->SQL().Text(), "SELECT * FROM mesa WHERE (nome = :nome) AND codmesa > 0  ORDER BY 1\r\n");
    EXPECT_NE(Q->FindParam("nome"), nullptr) << "parameters of the new text are available";
    Q->DeleteWhere();
    EXPECT_EQ(Q->SQL().Text(), "SELECT * FROM mesa  ORDER BY 1\r\n");
    // Semicolons between the names are accepted and turned into commas, as SQL needs them.
    Q->SetOrderBy("nome;codmesa");
    EXPECT_EQ(Q->GetOrderBy(), "nome,codmesa");
    // Restoring goes back to the text before the first edit, not just one step: the added
    // condition, the removed WHERE and the new order are undone together. A second call finds
    // nothing more to undo.
    Q->RestoreSQL();
    EXPECT_EQ(Q->SQL().Text(), "SELECT * FROM mesa WHERE nome = :nome ORDER BY 1\r\n");
    Q->RestoreSQL();
    EXPECT_EQ(Q->SQL().Text(), "SELECT * FROM mesa WHERE nome = :nome ORDER BY 1\r\n");

    Q->SetSQLText("SELECT * FROM t WHERE a");
    // A blank condition changes nothing, so no original text is saved either.
    Q->AddWhere("  ");
    EXPECT_FALSE(Q->SQLSaved());
    Q->AddWhere("b");
    Q->AddWhere("c");
    // Each addition wraps all that was there before: "a" becomes "(a) AND b", and then "((a) AND
    // b) AND c".
    EXPECT_EQ(Trim(Q->SQL().Text()), "SELECT * FROM t WHERE ((a) AND b) AND c");
    Q->SetSQLText("SELECT * FROM t");
    EXPECT_FALSE(Q->SQLSaved()) << "assigning the text forgets the saved one";
}

TEST_F(DataSetTest, FilterSQLReachesTheServerOnly) {
    // The script is registered under the text the server will receive, including the line break
    // before WHERE and the space after the condition.
    Mesa("SELECT codmesa, nome, valor FROM mesa\r\nWHERE codmesa > 1 ");
    Q->SetSQLText(MesaSQL);
    Q->SetFilterSQL("  codmesa > 1 ");
    EXPECT_EQ(Q->FilterSQL(), "codmesa > 1");
    Q->Open();
    EXPECT_EQ(Last().SQL, "SELECT codmesa, nome, valor FROM mesa\r\nWHERE codmesa > 1 ");
    // The filter is added only to the statement that is sent. The SQL property keeps the user's
    // text, so changing the filter later does not pile up conditions in it.
    EXPECT_EQ(Trim(Q->SQL().Text()), MesaSQL);
}

TEST_F(DataSetTest, MacrosAreExpandedInTheStatement) {
    Mesa();
    Q->SetSQLText("SELECT codmesa, nome, valor FROM &tab");
    ASSERT_EQ(Q->MacroCount(), 1);
    // With "mesa" in place of &tab the text becomes exactly MesaSQL, which is why the answer
    // scripted by Mesa() fits.
    Q->MacroByName("tab")->SetValue("mesa");
    Q->Open();
    EXPECT_EQ(Last().SQL, MesaSQL);
}

// ---- editing and cached updates ------------------------------------------------------

struct CachedTest : DataSetTest {
    // Caching is switched on before the opening, and the opening SELECT is dropped from the
    // record, so tests see only the statements their changes cause.
    void SetUp() override {
        DataSetTest::SetUp();
        Mesa();
        Q->SetSQLText(MesaSQL);
        Q->SetCachedUpdates(true);
        Q->Open();
        Server.Executed.clear();
    }
};

TEST_F(CachedTest, AppliesGeneratedStatementsWithTheirParameters) {
    // The cursor is on the first row after opening, so this changes codmesa 1. With the insert of
    // 9 and the deletion of 2, one ApplyUpdates has to send all three kinds of statement, here in
    // the order in which the changes were made.
    Q->Edit();
    Q->FieldByName("nome")->SetAsString("Uno");
    Q->Post();
    EXPECT_TRUE(Server.Executed.empty()) << "cached changes stay in the dataset";
    Q->Append();
    Q->FieldByName("codmesa")->SetAsInteger(9);
    Q->FieldByName("nome")->SetAsString("Nove");
    Q->Post();
    Q->Locate("codmesa", Variant(2), 0);
    Q->Delete();
    Q->ApplyUpdates();

    ASSERT_EQ(Server.Executed.size(), 3u);
    const dsfake::Statement& update = Server.Executed[0];
    EXPECT_EQ(update.SQL, "UPDATE mesa\r\nSET\r\n  nome = ?\r\nWHERE\r\n  codmesa = ?");
    // Only the changed column is set, and valor does not appear. The key parameter has the prefix
    // Old_ because the record must be found by the value it had when it was read.
    EXPECT_EQ(update.ParamNames, (std::vector<std::string>{"nome", "Old_codmesa"}));
    EXPECT_EQ(update.ParamValues[0].AsString(), "Uno");
    EXPECT_EQ(update.ParamValues[1].AsInteger(), 1);
    const dsfake::Statement& insert = Server.Executed[1];
    EXPECT_EQ(insert.SQL, "INSERT INTO mesa\r\n  (codmesa, nome)\r\nVALUES\r\n  (?, ?)");
    EXPECT_EQ(insert.ParamValues[0].AsInteger(), 9);
    EXPECT_EQ(insert.ParamValues[1].AsString(), "Nove");
    const dsfake::Statement& del = Server.Executed[2];
    EXPECT_EQ(del.SQL, "DELETE FROM mesa\r\nWHERE\r\n  codmesa = ?");
    EXPECT_EQ(del.ParamValues[0].AsInteger(), 2);

    Q->ApplyUpdates();
    EXPECT_EQ(Server.Executed.size(), 3u) << "applied changes are not written twice";
    // Applied changes still sit in the cache until CommitUpdates clears them. Without this step
    // they could be taken back locally, although the server has them already.
    Q->CommitUpdates();
    EXPECT_FALSE(Q->UpdatesPending());
}

TEST_F(CachedTest, CancelUpdatesRestoresTheRows) {
    Q->Edit();
    Q->FieldByName("nome")->SetAsString("Changed");
    Q->Post();
    // The stored original values come back, and since nothing is pending any more, the following
    // ApplyUpdates has nothing to send.
    Q->CancelUpdates();
    EXPECT_EQ(Q->FieldByName("nome")->AsString(), "Um");
    Q->ApplyUpdates();
    EXPECT_TRUE(Server.Executed.empty());
}

TEST_F(CachedTest, UpdateThatTouchesNoRowFails) {
    Server.DefaultRowsAffected = 0;
    Q->Edit();
    Q->FieldByName("nome")->SetAsString("Gone");
    Q->Post();
    try {
        Q->ApplyUpdates();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Update failed. Found 0 records");
    }
    // A failed write loses nothing: the new value stays visible and pending, so the user can
    // correct the cause and apply again.
    EXPECT_EQ(Q->FieldByName("nome")->AsString(), "Gone");
    EXPECT_TRUE(Q->UpdatesPending());
    // The same pending change goes out again, still with 0 rows affected, and now counts as
    // written because the check is off.
    Q->Options().SetStrictUpdate(false);
    Q->ApplyUpdates();
    Server.DefaultRowsAffected = -1; // an unknown count is no proof the row was written
    Q->Options().SetStrictUpdate(true);
    // The former change has been applied, so a new one is needed for ApplyUpdates to send
    // anything.
    Q->Edit();
    Q->FieldByName("nome")->SetAsString("Again");
    Q->Post();
    EXPECT_THROW(Q->ApplyUpdates(), EDatabaseError);
}

TEST_F(DataSetTest, PostWithoutCachedUpdatesWritesAtOnce) {
    Mesa();
    Q->SetSQLText(MesaSQL);
    Q->Open();
    Server.Executed.clear();
    Q->Edit();
    Q->FieldByName("valor")->SetAsFloat(9.5);
    Q->Post();
    // Without caching there is no separate apply step: Post sends the one statement itself, and
    // only the changed column is in it.
    ASSERT_EQ(Server.Executed.size(), 1u);
    EXPECT_EQ(Last().SQL, "UPDATE mesa\r\nSET\r\n  valor = ?\r\nWHERE\r\n  codmesa = ?");
    EXPECT_DOUBLE_EQ(Last().ParamValues[0].AsDouble(), 9.5);
}

TEST_F(DataSetTest, ReadOnlyDataSetRefusesEdits) {
    Mesa();
    Q->SetSQLText(MesaSQL);
    // The setting is made before opening, and Edit must refuse at once instead of letting the user
    // type changes that could not be posted.
    Q->SetReadOnly(true);
    Q->Open();
    EXPECT_FALSE(Q->CanModify());
    EXPECT_THROW(Q->Edit(), EDatabaseError);
}

TEST_F(DataSetTest, DefaultValuesComeFromTheServerInOneSelect) {
    dsfake::Result& r = Server.On("SELECT codpedido, data, total, fechado, obs FROM pedido");
    r.Columns = {
        Column("codpedido").InTable("pedido").Key().Default("nextval('pedido_codpedido_seq'::regclass)"),
        Column("data", dtDateTime).InTable("pedido").Default("now()"),
        Column("total", dtFloat).InTable("pedido").Default("(0)"),
        Column("fechado", dtString, 5).InTable("pedido").Default("false"),
        Column("obs", dtString, 10).InTable("pedido").Default("'x'")};
    // Only the two defaults that are function calls need the server. They are gathered into one
    // SELECT in column order, while (0), false and 'x' are literals and are worked out locally.
    dsfake::Result& values = Server.On("SELECT nextval('pedido_codpedido_seq'::regclass), now()");
    values.Columns = {Column("nextval"), Column("now", dtDateTime)};
    values.Rows = {{42, Variant::FromDate(44000.5)}};
    Q->SetSQLText("SELECT codpedido, data, total, fechado, obs FROM pedido");
    // This option changes the layout of the rows, so it has to be set before Open.
    Q->Options().SetDefaultValues(true);
    Q->SetCachedUpdates(true);
    Q->Open();
    EXPECT_EQ(Q->FieldByName("data")->DefaultExpression(), "now()");
    bool newRecordSawKey = false;
    // The comparison is stored, not the key: the flag becomes true only if codpedido already reads
    // 42 when the event runs.
    Q->OnNewRecord = [&](TDataSet* ds) { newRecordSawKey = ds->FieldByName("codpedido")->AsInteger() == 42; };
    Q->Append();
    EXPECT_TRUE(newRecordSawKey) << "the key is known before OnNewRecord";
    EXPECT_EQ(Last().SQL, "SELECT nextval('pedido_codpedido_seq'::regclass), now()");
    EXPECT_DOUBLE_EQ(Q->FieldByName("data")->AsDateTime(), 44000.5);
    EXPECT_DOUBLE_EQ(Q->FieldByName("total")->AsFloat(), 0.0);
    // Together with the check above this tells a real zero from an empty field.
    EXPECT_FALSE(Q->FieldByName("total")->IsNull());
    EXPECT_EQ(Q->FieldByName("fechado")->AsString(), "false");
    EXPECT_EQ(Q->FieldByName("obs")->AsString(), "x");
    Q->Post();
    Q->ApplyUpdates();
    // All five columns are listed although the user set none of them: a default that was filled in
    // counts as a value to be written. The key 42 is sent as it was fetched, so the server does
    // not draw a second one.
    EXPECT_EQ(
        Last().SQL,
        "INSERT INTO pedido\r\n  (codpedido, data, total, fechado, obs)\r\nVALUES\r\n  (?, ?, ?, ?, ?)");
    EXPECT_EQ(Last().ParamValues[0].AsInteger(), 42);
}

// A server that refuses the default values leaves no row half made and no
// connection use behind; the next row gets its values once it answers.
TEST_F(DataSetTest, RefusedDefaultValuesCancelTheRowAndTheNextOneGetsThem) {
    dsfake::Result& r = Server.On("SELECT codpedido, data FROM pedido");
    r.Columns = {
        Column("codpedido").InTable("pedido").Key().Default("nextval('pedido_codpedido_seq'::regclass)"),
        Column("data", dtDateTime).InTable("pedido").Default("now()")};
    dsfake::Result& values = Server.On("SELECT nextval('pedido_codpedido_seq'::regclass), now()");
    values.Columns = {Column("nextval"), Column("now", dtDateTime)};
    values.Fails = true;
    Q->SetSQLText("SELECT codpedido, data FROM pedido");
    Q->Options().SetDefaultValues(true);
    Q->SetCachedUpdates(true);
    Q->Open();
    // Taken after opening, this is the baseline for the failed as well as the successful attempts.
    const int before = Conn->ConnectCount();
    EXPECT_THROW(Q->Append(), EDAError);
    // The failure comes in the middle of Append. The dataset must fall back to browse state
    // without a record, or the user would be left in a row with no key.
    EXPECT_EQ(Q->State(), dsBrowse);
    EXPECT_EQ(Q->RecordCount(), 0);
    EXPECT_EQ(Conn->ConnectCount(), before);
    // The variable refers to the script, so the same SELECT succeeds the next time. The earlier
    // failure must not have been remembered by the dataset.
    values.Fails = false;
    values.Rows = {{7, Variant::FromDate(44000.25)}};
    Q->Append();
    EXPECT_EQ(Q->FieldByName("codpedido")->AsInteger(), 7);
    EXPECT_DOUBLE_EQ(Q->FieldByName("data")->AsDateTime(), 44000.25);
    Q->Cancel();
    // An answer without rows is not an error, unlike a refused statement.
    values.Rows.clear();
    Q->Append(); // no row: the values stay empty
    EXPECT_TRUE(Q->FieldByName("codpedido")->IsNull());
    EXPECT_TRUE(Q->FieldByName("data")->IsNull());
    EXPECT_EQ(Conn->ConnectCount(), before);
}

// Literal defaults are written in SQL notation; under a decimal comma a
// number still lands as the number, while a quoted text stays as written.
// Nothing is asked of the server for them.
TEST_F(DataSetTest, LiteralDefaultsFollowTheDecimalSeparator) {
    // The guard changes the default format for the whole program, so its destructor puts the old
    // one back even when a check or an exception ends the test early. The saved copy is made
    // before the constructor's body changes anything.
    struct DecimalComma {
        TFormatSettings saved = FormatSettings();
        DecimalComma() {
            TFormatSettings s = saved;
            s.DecimalSeparator = ',';
            s.ThousandSeparator = '.';
            SetDefaultFormatSettings(s);
        }
        ~DecimalComma() { SetDefaultFormatSettings(saved); }
    } comma;
    dsfake::Result& r = Server.On("SELECT preco, qtd, versao FROM item");
    // Read with a decimal comma and a point for thousands, "1.5" would not give 1.5, so the
    // literal must be converted by SQL rules. The nested parentheses around 0 have to be removed
    // first.
    r.Columns = {Column("preco", dtFloat).InTable("item").Default("1.5"),
                 Column("qtd").InTable("item").Default("((0))"),
                 Column("versao", dtString, 10).InTable("item").Default("'1.5'")};
    Q->SetSQLText("SELECT preco, qtd, versao FROM item");
    Q->Options().SetDefaultValues(true);
    Q->SetCachedUpdates(true);
    Q->Open();
    // The count includes the opening SELECT. It must not grow during Append, as literals need no
    // query.
    const size_t executed = Server.Executed.size();
    Q->Append();
    EXPECT_DOUBLE_EQ(Q->FieldByName("preco")->AsFloat(), 1.5);
    EXPECT_EQ(Q->FieldByName("qtd")->AsInteger(), 0);
    EXPECT_FALSE(Q->FieldByName("qtd")->IsNull());
    EXPECT_EQ(Q->FieldByName("versao")->AsString(), "1.5");
    EXPECT_EQ(Server.Executed.size(), executed);
    Q->Cancel();
}

TEST_F(DataSetTest, RefreshRunsTheQueryAgainAndKeepsTheRow) {
    Mesa();
    Q->SetSQLText(MesaSQL);
    Q->Open();
    Q->Locate("codmesa", Variant(2), 0);
    // Row index 1 and column index 1 are the name of codmesa 2, the row the cursor is on.
    Server.On(MesaSQL).Rows[1][1] = Variant("Dois novo");
    Q->Refresh();
    // One execution is the opening and the other the refresh. The cursor returns to codmesa 2 and
    // not to the first row, and the new name shows that the rows were really read again.
    EXPECT_EQ(Server.Executed.size(), 2u);
    EXPECT_EQ(Q->FieldByName("codmesa")->AsInteger(), 2);
    EXPECT_EQ(Q->FieldByName("nome")->AsString(), "Dois novo");
    EXPECT_EQ(Q->RowsAffected(), -1);
}

TEST_F(DataSetTest, RefreshRecordReadsTheRowByItsKey) {
    Mesa();
    Q->SetSQLText(MesaSQL);
    Q->Open();
    Q->Next();
    // The columns are renamed by position, so the answer can be matched to the fields whatever the
    // columns are called. The key in WHERE limits it to one row.
    const char* refresh = "SELECT codmesa AS _0, nome AS _1, valor AS _2 FROM mesa\r\nWHERE\r\n  codmesa = ?";
    dsfake::Result& r = Server.On(refresh);
    r.Columns = {Column("_0"), Column("_1", dtString, 20), Column("_2", dtFloat)};
    r.Rows = {{2, "Renamed", 7.0}};
    Q->RefreshRecord();
    EXPECT_EQ(Last().SQL, refresh);
    EXPECT_EQ(Last().ParamValues[0].AsInteger(), 2);
    EXPECT_EQ(Q->FieldByName("nome")->AsString(), "Renamed");
    // The row read is merged into the existing record and not added, so the count stays at 3.
    EXPECT_EQ(Q->RecordCount(), 3);

    r.Rows.clear(); // the row is gone on the server
    // Strict mode is switched off first, so that finding no row is accepted. The record then
    // leaves the dataset, which takes the count from 3 to 2.
    Q->Options().SetStrictUpdate(false);
    Q->RefreshRecord();
    EXPECT_EQ(Q->RecordCount(), 2);

    Q->Append();
    // A new row has no counterpart on the server that could be read.
    Q->RefreshRecord(); // during insert: the insert is cancelled, nothing else
    EXPECT_EQ(Q->State(), dsBrowse);
}

TEST_F(DataSetTest, PessimisticLockTakesASavepointAndTheLockStatement) {
    Mesa();
    // The dataset's name becomes part of the savepoint name checked at the end.
    Q->SetName("Mesas");
    Q->SetSQLText(MesaSQL);
    Q->SQLLock().SetText("SELECT codmesa FROM mesa WHERE codmesa = :Old_codmesa FOR UPDATE");
    Q->SetLockMode(lmPessimistic);
    dsfake::Result& lock = Server.On("SELECT codmesa FROM mesa WHERE codmesa = :Old_codmesa FOR UPDATE");
    lock.Columns = {Column("codmesa")};
    lock.Rows = {{1}};
    Q->Open();
    Server.Executed.clear();
    // In pessimistic mode the lock is taken here and not at Post, so the one statement recorded is
    // the lock, with the key of the current row as its parameter.
    Q->Edit();
    ASSERT_EQ(Server.Executed.size(), 1u);
    EXPECT_EQ(Last().Param("Old_codmesa").AsInteger(), 1);
    EXPECT_EQ(Server.Log.back(), "start") << "the lock starts the transaction it needs";
    Q->FieldByName("nome")->SetAsString("Locked");
    Q->Post();
    // Post writes the change and then ends the transaction that the lock had started, which also
    // releases the lock.
    EXPECT_EQ(Server.Log.back(), "commit");
    Q->Edit();
    // Giving up the edit must release the lock as well, and since nothing was written this ends in
    // a rollback.
    Q->Cancel();
    EXPECT_EQ(Server.Log.back(), "rollback");
    EXPECT_EQ(Q->Updater()->GetLockSavepointName(), "LOCK_Mesas");
}

TEST_F(DataSetTest, DetailFollowsItsMaster) {
    Mesa();
    // The parameter has the same name as the master's field, and that is how the detail finds the
    // value to use.
    dsfake::Result& items = Server.On("SELECT item, codmesa FROM itens WHERE codmesa = :codmesa");
    items.Columns = {Column("item").InTable("itens").Key(), Column("codmesa").InTable("itens")};
    items.Rows = {{10, 1}};
    // The source is declared before the detail and so is destroyed after it, which keeps the
    // detail's link valid for its whole life.
    TDataSource source(nullptr);
    Q->SetSQLText(MesaSQL);
    source.SetDataSet(Q.get());
    dsfake::DataSet detail(nullptr);
    detail.SetConnection(Conn.get());
    detail.SetSQLText("SELECT item, codmesa FROM itens WHERE codmesa = :codmesa");
    detail.SetMasterSource(&source);
    Q->Open();
    detail.Open();
    EXPECT_EQ(Last().Param("codmesa").AsInteger(), 1);
    // Moving the master runs the detail's query again without a call to the detail. The script
    // answers with the same row each time, so the parameter is checked, going from 1 to 2, and not
    // the detail's rows.
    Q->Next();
    EXPECT_EQ(Last().SQL, "SELECT item, codmesa FROM itens WHERE codmesa = :codmesa");
    EXPECT_EQ(Last().Param("codmesa").AsInteger(), 2);
    detail.Close();
}

// Key columns asked of the database come from the table's first unique
// index; the columns of a second index are not mixed in.
TEST_F(DataSetTest, KeyColumnsOfATableComeFromItsFirstUniqueIndex) {
    // The script's key describes a catalogue request instead of SQL. "caixa.conta" is split into
    // schema and table, and only unique indexes are asked for.
    dsfake::Result& r = Server.On("catalogue indexcolumns table_schema=caixa table_name=conta unique=1");
    r.Columns = {Column("INDEX_SCHEMA", dtString, 30), Column("INDEX_NAME", dtString, 30),
                 Column("COLUMN_NAME", dtString, 30)};
    r.Rows = {
        {"caixa", "pk_conta", "codmesa"}, {"caixa", "pk_conta", "numero"}, {"caixa", "uq_conta", "codigo"}};
    // The rows are taken while the index name stays pk_conta, which gives codmesa and numero.
    // codigo belongs to uq_conta and would make the key too wide.
    EXPECT_EQ(Q->GetDBKeyList("caixa.conta", ""), "codmesa;numero");
    EXPECT_EQ(Q->GetDBKeyList("caixa.semindice", ""), "") << "no unique index: no key";
}

} // namespace
