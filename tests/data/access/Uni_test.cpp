// The universal components over the scripted provider registered as
// "TestDB": choosing the provider, the application's road through
// TUniConnection and TUniQuery, universal escapes and macros, parameters
// without a provider connection, specific options and error wrapping.
#include "data/access/Uni.h"

#include "data/access/DAConsts.h"
#include "framework/Text.h"
#include "support/DataSetFake.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using testsupport::ErrorOf;

using dsfake::Column;

// Runs the universal connection, query, SQL, metadata and data source components against a
// scripted fake server. A test scripts the answer to a statement with Server.On, drives a
// component, then reads what arrived from Server.Executed or Server.Log. The fixture supplies a
// connection bound to the "TestDB" provider and a query on that connection; tests that need other
// states create their own components. The server object is only referenced here, so its scripts
// and records have to be reset before each test.
struct UniTest : ::testing::Test {
    dsfake::Server& Server = dsfake::Server::Get();
    std::unique_ptr<TUniConnection> Conn;
    std::unique_ptr<TUniQuery> Q;

    // The provider is registered before the connection gets its name. The login prompt is off so
    // that Connect goes ahead without waiting for a user.
    void SetUp() override {
        dsfake::UniProvider::Register();
        Server.Reset();
        Conn = std::make_unique<TUniConnection>(nullptr);
        Conn->SetProviderName("TestDB");
        Conn->SetLoginPrompt(false);
        Q = std::make_unique<TUniQuery>(nullptr);
        Q->SetConnection(Conn.get());
    }
    // The query goes first because it refers to the connection, and both are gone before their
    // provider is unregistered.
    void TearDown() override {
        Q.reset();
        Conn.reset();
        dsfake::UniProvider::Unregister();
    }
    // Scripts the answer for exactly this SELECT text, so a test must send the same text to get
    // these rows. The columns carry their table and the key mark; the cached insert test expects
    // an INSERT into produto from this result.
    void Produtos() {
        dsfake::Result& r = Server.On("SELECT codproduto, descricao FROM produto");
        r.Columns = {Column("codproduto").InTable("produto").Key(),
                     Column("descricao", dtString, 40).InTable("produto")};
        r.Rows = {{1, "Cafe"}, {2, "Suco"}};
    }
    // Valid only after a statement has reached the server, as back() on an empty container is
    // undefined.
    const dsfake::Statement& Last() const { return Server.Executed.back(); }
};

TEST_F(UniTest, ProviderNameIsTrimmedAndComparedIgnoringCase) {
    TUniConnection c(nullptr);
    c.SetProviderName(" testdb ");
    EXPECT_EQ(c.ProviderName(), "testdb");
    ASSERT_NE(c.FindProvider(), nullptr);
    c.Connect();
    EXPECT_TRUE(c.GetConnected());
    c.SetProviderName("TestDB"); // the same name: no change, still connected
    EXPECT_TRUE(c.GetConnected());
    // The spelling set first stays: an equal name in another case is not stored again.
    EXPECT_EQ(c.ProviderName(), "testdb");
    // A name that really differs is refused while connected.
    EXPECT_EQ(ErrorOf([&] { c.SetProviderName("Other"); }),
              "This operation is not allowed on active connection");
    c.Disconnect();
}

TEST_F(UniTest, MissingProvidersFailAtFirstUse) {
    struct Case {
        const char* Name;
        std::string Message;
    };
    const Case cases[] = {
        {"", "Provider is not defined"},
        {"NoSuchDatabase", "NoSuchDatabase is not a valid provider name"},
    };
    for (const Case& c : cases) {
        TUniConnection conn(nullptr);
        conn.SetProviderName(c.Name); // accepted here
        EXPECT_EQ(ErrorOf([&] { conn.Connect(); }), c.Message) << c.Name;
        // The query meets the same error through its connection, without a Connect call of its
        // own.
        TUniQuery q(nullptr);
        q.SetConnection(&conn);
        q.SetSQLText("SELECT 1");
        EXPECT_EQ(ErrorOf([&] { q.Open(); }), c.Message) << c.Name;
    }
    TUniConnection mysql(nullptr);
    mysql.SetProviderName("MySQL");
    const std::string message = ErrorOf([&] { mysql.Connect(); });
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the rest of the message is left open.
    EXPECT_EQ(message.rfind("MySQL provider is not registered", 0), 0u) << message;
}

TEST_F(UniTest, QueryWithoutConnectionScansParametersButCannotOpen) {
    TUniQuery q(nullptr);
    q.SetSQLText("select * from t where a = :a or b = :A and c = x::integer and d = :\"Quoted Name\"");
    // :a and :A are one parameter that keeps the first spelling, the :: of a cast starts none, and
    // a quoted name is stored without its quotes. That leaves two.
    ASSERT_EQ(q.ParamCount(), 2);
    EXPECT_EQ(q.Params()[0]->Name(), "a");
    EXPECT_EQ(q.Params()[1]->Name(), "Quoted Name");
    // Values can be set without a connection; only opening needs one.
    q.ParamByName("A")->SetAsInteger(1);
    EXPECT_EQ(ErrorOf([&] { q.Open(); }), "Connection is not defined");
}

TEST_F(UniTest, ApplicationRoadOpenLocateAndCachedInsert) {
    Conn->SetServer("127.0.0.1");
    Conn->SetDatabase(" vorlane ");
    EXPECT_EQ(Conn->Database(), "vorlane");
    Conn->SetPort(5432);
    Conn->SetUsername("postgres");
    Conn->SetPassword("secret");
    Conn->Connect();
    Produtos();
    Q->SetSQLText("SELECT codproduto, descricao FROM produto");
    // With cached updates Post keeps the new row on the client, and the INSERT is sent by
    // ApplyUpdates.
    Q->SetCachedUpdates(true);
    Q->Open();
    EXPECT_TRUE(Q->Locate("descricao", Variant("Suco"), 0));
    // Locate moved the current row to the match, the second scripted row {2, "Suco"}.
    EXPECT_EQ(Q->FieldByName("codproduto")->AsInteger(), 2);
    Q->Append();
    Q->FieldByName("codproduto")->SetAsInteger(3);
    Q->FieldByName("descricao")->SetAsString("Agua");
    Q->Post();
    Q->ApplyUpdates();
    EXPECT_EQ(Last().SQL, "INSERT INTO produto\r\n  (codproduto, descricao)\r\nVALUES\r\n  (?, ?)");
    // The values follow the column list of the INSERT, so index 1 is descricao.
    EXPECT_EQ(Last().ParamValues[1].AsString(), "Agua");
    Q->Close();
    Q->SQL().Clear();
    Q->SQL().Add("UPDATE produto SET descricao = :d WHERE codproduto = :c");
    Q->ParamByName("d")->SetValue(Variant("Cha"));
    Q->ParamByName("c")->SetValue(Variant(1));
    Q->ExecSQL();
    EXPECT_EQ(Last().SQL, "UPDATE produto SET descricao = :d WHERE codproduto = :c");
    // Values arrive in the order of their places in the text: "Cha" for :d, then 1 for :c.
    EXPECT_EQ(Last().ParamValues, (std::vector<Variant>{Variant("Cha"), Variant(1)}));
}

TEST_F(UniTest, OneParameterFeedsEveryPlaceItStands) {
    Server.On("select * from t where a = ? or b = ?").RowsAffected = 0;
    TUniSQL sql(nullptr);
    sql.SetConnection(Conn.get());
    sql.SetSQLText("select * from t where a = :a or b = :a");
    ASSERT_EQ(sql.ParamCount(), 1);
    sql.ParamByName("a")->SetAsInteger(5);
    sql.Execute();
    // The value was set once but goes out once per place, giving {5, 5}. The assertion also guards
    // the two index reads below.
    ASSERT_EQ(Last().ParamValues.size(), 2u);
    EXPECT_EQ(Last().ParamValues[0].AsInteger(), 5);
    EXPECT_EQ(Last().ParamValues[1].AsInteger(), 5);
}

TEST_F(UniTest, SQLExecuteWhileExecutingFailsInsteadOfDoingNothing) {
    TUniSQL sql(nullptr);
    sql.SetConnection(Conn.get());
    sql.SetSQLText("update t set a = 1");
    std::string inner;
    // The hook runs while the outer Execute is still busy and calls the same component again. It
    // catches the error itself, so the outer execution can finish normally.
    Server.DuringExecute = [&] {
        try {
            sql.Execute();
            // Tells a nested call that wrongly succeeded from a hook that never ran, which would
            // leave the text empty.
            inner = "no error";
        } catch (const EDatabaseError& e) {
            inner = e.Message();
        }
    };
    sql.Execute();
    EXPECT_EQ(inner, "The previous execution has not ended yet");
    // Only the outer statement got through; the nested one was refused before reaching the server.
    EXPECT_EQ(Server.Executed.size(), 1u);
}

TEST_F(UniTest, UniversalEscapesAndMacrosAreExpandedBeforeSending) {
    // The script is keyed by the expanded text, blank after the bracket included, because that is
    // what the query sends.
    Server.On("SELECT STRPOS( nome, 'a'), DATE '2020-01-31' FROM mesa").Columns = {Column("p"),
                                                                                   Column("d", dtDate)};
    Q->SetSQLText("SELECT {fn LOCATE('a', nome)}, {date '2020-01-31'} FROM mesa");
    Q->Open();
    EXPECT_EQ(Last().SQL, "SELECT STRPOS( nome, 'a'), DATE '2020-01-31' FROM mesa");
    Q->Close();

    Conn->MacroByName("tab")->SetValue("produto");
    Produtos();
    Q->SetSQLText("SELECT codproduto, descricao FROM {tab}");
    Q->Open();
    EXPECT_EQ(Last().SQL, "SELECT codproduto, descricao FROM produto");
    Q->Close();
    // A changed macro reaches the next execution without touching the query.
    Conn->MacroByName("tab")->SetValue("produto2");
    Server.On("SELECT codproduto, descricao FROM produto2").Columns = {Column("codproduto"),
                                                                       Column("descricao", dtString, 40)};
    Q->Open();
    EXPECT_EQ(Last().SQL, "SELECT codproduto, descricao FROM produto2");
    Q->Close();

    Q->SetSQLText("SELECT codproduto, descricao FROM produto");
    // AddWhere expands the escape at once: the SQL property already shows UPPER('x') although
    // nothing has been executed. Trim removes the line end that closes the list's text.
    Q->AddWhere("UPPER(descricao) = {fn UPPER('x')}");
    EXPECT_EQ(Trim(Q->SQL().Text()),
              "SELECT codproduto, descricao FROM produto\r\nWHERE UPPER(descricao) = UPPER('x')");
}

TEST_F(UniTest, MacroConditionsChooseTheActiveValue) {
    Conn->Macros().Add("A", "1");
    // The third argument is a condition. "TESTDB" matches the provider name regardless of case, so
    // this value wins over the unconditional "1".
    Conn->Macros().Add("A", "2", "TESTDB");
    EXPECT_EQ(VarToStr(Conn->ActiveMacroValueByName("a")), "2");
    Conn->Macros().Clear();
    Conn->Macros().Add("A", "1");
    Conn->Macros().Add("A", "2", "UNDEFINED");
    // UNDEFINED does not hold, so the lookup falls back to the entry without a condition.
    EXPECT_EQ(VarToStr(Conn->ActiveMacroValueByName("A")), "1");
    EXPECT_TRUE(Conn->ActiveMacroValueByName("B").IsEmpty());
    Conn->Macros().Clear();
    // X is active only if Y is, and Y only if X is; the lookup has to notice the circle instead of
    // following it forever.
    Conn->Macros().Add("X", "1", "Y");
    Conn->Macros().Add("Y", "1", "X");
    EXPECT_EQ(ErrorOf([&] { Conn->ActiveMacroValueByName("X"); }), "Cyclic macros conditions");
}

TEST_F(UniTest, SpecificOptionsAreValidatedAndQualified) {
    Conn->SpecificOptions().Add("useunicode=True");
    // The entry is stored with the provider's own spelling and prefix, which is why reading works
    // with the short and the full name.
    EXPECT_EQ(Conn->SpecificOptions()[0], "TestDB.UseUnicode=True");
    EXPECT_EQ(Conn->SpecificOptions().GetValue("UseUnicode"), "True");
    EXPECT_EQ(Conn->SpecificOptions().GetValue("TestDB.UseUnicode"), "True");
    EXPECT_EQ(ErrorOf([&] { Conn->SpecificOptions().Add("NoSuchOption=1"); }),
              "\"NoSuchOption\" is not a valid option name for TestDB UniProvider");
    EXPECT_EQ(ErrorOf([&] { Conn->SpecificOptions().Add("UseUnicode=maybe"); }),
              "Invalid value: maybe for option UseUnicode");
    // Both refused entries left the list as it was.
    EXPECT_EQ(Conn->SpecificOptions().Count(), 1);
    Conn->Connect();
    auto* ic = dynamic_cast<dsfake::Connection*>(Conn->IConnection());
    ASSERT_NE(ic, nullptr);
    // The option set before connecting has reached the provider's connection object.
    EXPECT_TRUE(ic->UseUnicode);
    // Changing the options of a connected connection disconnects it.
    Conn->SpecificOptions().SetValue("UseUnicode", "False");
    EXPECT_FALSE(Conn->GetConnected());

    Produtos();
    Q->SetSQLText("SELECT codproduto, descricao FROM produto");
    Q->Open();
    // An open query refuses option changes; after Close the same entry is accepted.
    EXPECT_THROW(Q->SpecificOptions().Add("FetchAll=True"), EDatabaseError);
    Q->Close();
    Q->SpecificOptions().Add("FetchAll=True");
    EXPECT_EQ(Q->SpecificOptions()[0], "TestDB.FetchAll=True");
}

TEST_F(UniTest, DatabaseErrorsSurfaceWrapped) {
    Server.On("DELETE FROM produto").Fails = true;
    Q->SetSQLText("DELETE FROM produto");
    try {
        Q->ExecSQL();
        FAIL();
    } catch (const EUniError& e) {
        EXPECT_EQ(e.Message(), "statement failed: DELETE FROM produto");
        // The wrapper carries the server's error inside, so callers can still find its class. The
        // assertion stops the test before a null pointer is read.
        ASSERT_NE(e.InnerError(), nullptr);
        EXPECT_STREQ(e.InnerError()->ClassName(), "EServerError");
    }
    EXPECT_FALSE(Q->Active());
}

TEST_F(UniTest, PortAndDatabaseChangesDisconnectOnlyWhenTheyDiffer) {
    Conn->SetPort(5432);
    Conn->Connect();
    Conn->SetPort(5432);
    EXPECT_TRUE(Conn->GetConnected());
    Conn->SetDatabase("db1");
    EXPECT_TRUE(Conn->GetConnected()) << "the provider connection can change databases";
    // A changed port disconnects, while setting 5432 a second time above did not.
    Conn->SetPort(5433);
    EXPECT_FALSE(Conn->GetConnected());
}

TEST_F(UniTest, TransactionsOfTheDefaultTransaction) {
    Conn->Connect();
    ASSERT_NE(Conn->DefaultTransaction(), nullptr);
    Conn->StartTransaction();
    EXPECT_TRUE(Conn->GetInTransaction());
    Conn->Commit();
    EXPECT_FALSE(Conn->GetInTransaction());
    // The comparison covers the whole log, so an extra or misplaced server call would fail it too.
    EXPECT_EQ(Server.Log, (std::vector<std::string>{"connect", "start", "commit"}));
}

TEST_F(UniTest, MetaDataReadsThroughTheUniversalConnection) {
    dsfake::Server& server = Server;
    // The fake server gets a metadata request as text: the kind in lower case, followed by the
    // restriction.
    dsfake::Result& r = server.On("catalogue indexcolumns TABLE_NAME=mesa");
    r.Columns = {Column("INDEX_NAME", dtString, 30), Column("COLUMN_NAME", dtString, 30)};
    r.Rows = {{"pk_mesa", "codmesa"}};
    TUniConnection& conn = *Conn;
    // Declared before the metadata component that uses it, so it is destroyed after it; both go
    // before the fixture's connection.
    TUniTransaction tr(nullptr);
    tr.SetDefaultConnection(&conn);
    TUniMetaData meta(nullptr);
    meta.SetConnection(&conn);
    meta.SetTransaction(&tr);
    EXPECT_EQ(meta.Connection(), &conn);
    EXPECT_EQ(meta.Transaction(), &tr);
    meta.SetMetaDataKind("IndexColumns");
    meta.Restrictions().Add("TABLE_NAME=mesa");
    meta.Open();
    EXPECT_EQ(meta.FieldByName("COLUMN_NAME")->AsString(), "codmesa");
    meta.Close();
}

TEST_F(UniTest, DataSourceFollowsItsQueryAndCopiesOntoAnotherSource) {
    Produtos();
    TUniDataSource source(nullptr);
    source.SetDataSet(Q.get());
    source.SetAutoEdit(false);
    Q->SetSQLText("SELECT codproduto, descricao FROM produto");
    Q->Open();
    EXPECT_EQ(source.State(), dsBrowse);
    TDataSource copy(nullptr);
    // Copying works onto the plain base class and takes along the data set and the AutoEdit value
    // switched off above.
    copy.Assign(&source);
    EXPECT_EQ(copy.DataSet(), Q.get());
    EXPECT_FALSE(copy.AutoEdit());
    EXPECT_TRUE(copy.Enabled());
    Q->Close();
    EXPECT_EQ(source.State(), dsInactive);
}

} // namespace
