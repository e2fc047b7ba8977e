// What a resolver of a client's changes asks of the dataset: statements with
// "?" placeholders, the default order, keys, table name, parameters and the
// update transaction.
#include "data/access/DADataSet.h"
#include "data/access/DASQLMonitor.h"

#include "support/DataSetFake.h"

#include "platform/ScopeExit.h"

#include <gtest/gtest.h>

namespace {

using dsfake::Column;

// The fake server finds its prepared answer by the statement's text, so the tests share this
// constant to ask for exactly the text set up in SetUp.
const char* const MesaSQL = "SELECT codmesa, nome, valor FROM mesa";

struct ResolverTest : ::testing::Test {
    // One server object serves all the tests, so SetUp resets it before anything else; otherwise
    // answers and logs of an earlier test would show up.
    dsfake::Server& Server = dsfake::Server::Get();
    std::unique_ptr<dsfake::DAConnection> Conn;
    std::unique_ptr<dsfake::DataSet> Q;

    void SetUp() override {
        Server.Reset();
        Conn = std::make_unique<dsfake::DAConnection>();
        Q = std::make_unique<dsfake::DataSet>(nullptr);
        Q->SetConnection(Conn.get());
        Mesa(MesaSQL);
    }
    // The dataset goes first because it still refers to the connection.
    void TearDown() override {
        Q.reset();
        Conn.reset();
    }
    // Prepares columns and two rows as the answer to this text and marks codmesa as the key. The
    // result is returned by reference, so a test can go on to change the rows.
    dsfake::Result& Mesa(const std::string& sql) {
        dsfake::Result& r = Server.On(sql);
        r.Columns = {Column("codmesa").InTable("mesa").Key(), Column("nome", dtString, 20).InTable("mesa"),
                     Column("valor", dtFloat).InTable("mesa")};
        r.Rows = {{1, "Um", 1.5}, {2, "Dois", 2.5}};
        return r;
    }
    // Adds a parameter without a name, so only its place ties it to a question mark.
    static void Add(TParams& params, const Variant& value) {
        TParam* p = params.AddParam();
        p->SetValue(value);
    }
};

TEST_F(ResolverTest, PlaceholdersBecomeNumberedParameters) {
    // The placeholders are numbered from left to right, so the first value goes to :1 and the
    // second to :2. The answer has to be prepared under this rewritten text, since that is what
    // reaches the server.
    const char* sent = "UPDATE mesa SET nome = :1 WHERE codmesa = :2 AND obs <> '?'";
    Server.On(sent).RowsAffected = 3;
    TParams args;
    Add(args, Variant("Novo"));
    Add(args, Variant(7));
    EXPECT_EQ(Q->PSExecuteStatement("UPDATE mesa SET nome = ? WHERE codmesa = ? AND obs <> '?'", args), 3);
    const dsfake::Statement& last = Server.Executed.back();
    EXPECT_EQ(last.SQL, sent) << "the quoted question mark stays";
    EXPECT_EQ(last.ParamNames, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(last.ParamValues[0].AsString(), "Novo");
    EXPECT_EQ(last.ParamValues[1].AsInteger(), 7);
    // The statement runs beside the dataset and leaves it closed.
    EXPECT_FALSE(Q->Active());
}

TEST_F(ResolverTest, AResultSetIsHandedOverOnlyWhenTheStatementRuns) {
    Mesa("SELECT codmesa, nome, valor FROM mesa WHERE codmesa > :1");
    TParams args;
    Add(args, Variant(0));
    std::unique_ptr<TCustomDADataSet> rows;
    // The open result goes to the caller through the unique_ptr, which owns it from then on.
    Q->PSExecuteStatement("SELECT codmesa, nome, valor FROM mesa WHERE codmesa > ?", args, rows);
    ASSERT_NE(rows, nullptr);
    EXPECT_TRUE(rows->Active());
    EXPECT_EQ(rows->RecordCount(), 2);

    Server.On("DELETE FROM mesa WHERE codmesa = :1").Fails = true;
    std::unique_ptr<TCustomDADataSet> none;
    EXPECT_THROW(Q->PSExecuteStatement("DELETE FROM mesa WHERE codmesa = ?", args, none), Exception);
    // The failure leaves the caller's pointer empty, so there is no half-made result to deal with.
    EXPECT_EQ(none, nullptr);
}

TEST_F(ResolverTest, DefaultOrderComesFromTheOrderByList) {
    struct Case {
        const char* sql;
        bool found;
        const char* fields;
        const char* desc;
    };
    // A number in ORDER BY stands for a column of the select list, so 2 DESC becomes nome and is
    // also listed as descending. There are three columns, so 9 names none and is left out while
    // valor remains.
    const Case cases[] = {
        {"SELECT codmesa, nome, valor FROM mesa ORDER BY 2 DESC, codmesa", true, "nome;codmesa", "nome"},
        {"SELECT codmesa, nome, valor FROM mesa ORDER BY 9, valor ASC", true, "valor", ""},
        {MesaSQL, false, "", ""},
    };
    for (const Case& c : cases) {
        Mesa(c.sql);
        Q->SetSQLText(c.sql);
        Q->Open();
        // Old text in both strings shows that they are emptied even when the query has no ORDER BY
        // and the answer is false.
        std::string fields = "stale", desc = "stale";
        EXPECT_EQ(Q->PSGetDefaultOrder(fields, desc), c.found) << c.sql;
        EXPECT_EQ(fields, c.fields) << c.sql;
        EXPECT_EQ(desc, c.desc) << c.sql;
        Q->Close();
    }
}

TEST_F(ResolverTest, KeyFieldsFromTheSettingOrDetectedWhenAllowed) {
    // The switch is global, so its value is kept and put back for the other tests.
    const bool saved = PreventPSKeyFields;
    Q->SetSQLText(MesaSQL);
    PreventPSKeyFields = true;
    EXPECT_EQ(Q->PSGetKeyFields(), "") << "detection is prevented";
    PreventPSKeyFields = false;
    // To find the key the dataset is opened and its columns are looked at; codmesa is the one the
    // fake server marks as key.
    EXPECT_EQ(Q->PSGetKeyFields(), "codmesa");
    EXPECT_FALSE(Q->Active()) << "the dataset opened for the question is closed again";
    PreventPSKeyFields = saved;

    // This dataset has no SQL at all, so the answer can only come from the setting.
    dsfake::DataSet keyed(nullptr);
    keyed.SetConnection(Conn.get());
    keyed.SetKeyFields("nome");
    EXPECT_EQ(keyed.PSGetKeyFields(), "nome");
}

TEST_F(ResolverTest, AOneRowOpenRunsUntracedAndPutsEverySettingBack) {
    int traced = 0;
    const TShowDebugFormProc savedProc = ShowDebugFormProc;
    ShowDebugFormProc = [&](TObject*, const std::string&, const std::string&, const std::string&) {
        ++traced;
    };
    // Puts the old hook back however the test ends, before the counter it refers to goes out of
    // scope.
    platform::ScopeExit restoreProc([&] { ShowDebugFormProc = savedProc; });
    // Three rows are prepared, so a fetch of a single row can be told from a full one.
    Mesa(MesaSQL).Rows = {{1, "Um", 1.5}, {2, "Dois", 2.5}, {3, "Tres", 3.5}};
    Q->SetSQLText(MesaSQL);
    Q->SetDebug(true);
    Q->SetFetchRows(40);
    // With this on, an ordinary open would read all the rows; QuickOpen has to switch it off for
    // its one row.
    Q->SetFetchAll(true);

    TQuickOpenInfo info;
    // The settings in force are noted in info for Restore. The false means that a dataset already
    // open is not to be refreshed.
    Q->QuickOpen(info, false);
    EXPECT_TRUE(Q->Active());
    EXPECT_EQ(Q->RecordCount(), 1) << "one row fetched";
    EXPECT_EQ(Q->FetchRows(), 1);
    EXPECT_FALSE(Q->FetchAll());
    EXPECT_EQ(traced, 0) << "the short open is not traced";
    EXPECT_EQ(Server.Executed.size(), 1u);
    // Closes the dataset because QuickOpen opened it, then puts back the 40 rows, FetchAll and the
    // tracing.
    Q->Restore(info, true);
    EXPECT_FALSE(Q->Active());
    EXPECT_EQ(Q->FetchRows(), 40);
    EXPECT_TRUE(Q->FetchAll());
    EXPECT_TRUE(Q->Debug());
    EXPECT_EQ(Server.Executed.size(), 1u) << "nothing fetched or run on the way back";

    // An open dataset is left as it is unless asked to refresh.
    Q->Open();
    EXPECT_EQ(Q->RecordCount(), 3);
    const size_t runs = Server.Executed.size();
    // Nothing is sent to the server this time, and Restore then knows to leave the dataset open
    // with its three rows.
    Q->QuickOpen(info, false);
    EXPECT_EQ(Server.Executed.size(), runs);
    Q->Restore(info, true);
    EXPECT_TRUE(Q->Active());
    EXPECT_EQ(Q->RecordCount(), 3);
    Q->Close();

    // A statement that fails puts the settings back and says so.
    Server.On(MesaSQL).Fails = true;
    // When the open fails QuickOpen puts the settings back itself, so the caller need not call
    // Restore after an exception.
    EXPECT_THROW(Q->QuickOpen(info, false), Exception);
    EXPECT_FALSE(Q->Active());
    EXPECT_EQ(Q->FetchRows(), 40);
    EXPECT_TRUE(Q->FetchAll());
    EXPECT_TRUE(Q->Debug());
}

TEST_F(ResolverTest, PSExecuteRunsTheDataSetsOwnStatement) {
    const char* sql = "DELETE FROM mesa WHERE codmesa = 9";
    Server.On(sql).RowsAffected = 1;
    Q->SetSQLText(sql);
    Q->PSExecute();
    // The text reaches the server unchanged and exactly once.
    ASSERT_EQ(Server.Texts(), (std::vector<std::string>{sql}));
    EXPECT_EQ(Q->RowsAffected(), 1);
}

TEST_F(ResolverTest, TableNameOfAClosedOrOpenDataSet) {
    Q->SetSQLText("SELECT m.codmesa FROM mesa m WHERE m.codmesa > 0");
    // While the dataset is closed the name is read from the statement, and it is the table's name,
    // not the alias m.
    EXPECT_EQ(Q->PSGetTableName(), "mesa");
    Q->SetSQLText(MesaSQL);
    Q->Open();
    EXPECT_EQ(Q->PSGetTableName(), "mesa");
    Q->Close();
    EXPECT_EQ(Q->PSGetTableName(), "mesa") << "remembered from the last open";
}

TEST_F(ResolverTest, FewerParameterValuesGoByNameOrPosition) {
    Q->SetSQLText("SELECT * FROM mesa WHERE a = :a AND b = :b AND c = :c");
    TParams values;
    TParam* c = values.AddParam();
    c->SetName("c");
    c->SetValue(Variant(3));
    TParam* unnamed = values.AddParam();
    unnamed->SetValue(Variant(9));
    // The value named c goes to :c. The unnamed one is second in the list and so goes to the
    // second parameter, :b. Nothing is left for :a, which stays Null.
    Q->PSSetParams(values);
    ASSERT_EQ(Q->Params().Count(), 3);
    EXPECT_EQ(Q->ParamByName("c")->Value().AsInteger(), 3);
    EXPECT_EQ(Q->ParamByName("b")->Value().AsInteger(), 9) << "by position, and the name stays";
    EXPECT_TRUE(Q->ParamByName("a")->IsNull());

    TParams all;
    for (const char* name : {"x", "y", "z", "w"}) {
        TParam* p = all.AddParam();
        p->SetName(name);
    }
    // Four values for three parameters are not fewer, so the list is taken over whole, names
    // included.
    Q->PSSetParams(all);
    ASSERT_EQ(Q->Params().Count(), 4) << "a full list replaces the parameters";
    EXPECT_EQ(Q->Params()[3]->Name(), "w");
}

TEST_F(ResolverTest, TransactionOnlyWhenBothCommitAutomatically) {
    Conn->Connect();
    // Connecting may leave entries of its own, so the log is emptied to hold only what the
    // transaction calls add.
    Server.Log.clear();
    Q->SetAutoCommit(false);
    // With the dataset's automatic commit off the call does nothing: no transaction is open
    // afterwards and the server saw no start.
    Q->PSStartTransaction();
    EXPECT_FALSE(Q->PSInTransaction());
    EXPECT_TRUE(Server.Log.empty());
    Q->SetAutoCommit(true);
    Q->PSStartTransaction();
    EXPECT_TRUE(Q->PSInTransaction());
    // False ends the transaction with a rollback, as the log shows.
    Q->PSEndTransaction(false);
    EXPECT_FALSE(Q->PSInTransaction());
    EXPECT_EQ(Server.Log, (std::vector<std::string>{"start", "rollback"}));
}

} // namespace
