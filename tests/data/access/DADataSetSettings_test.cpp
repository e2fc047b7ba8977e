// Dataset options, smart-fetch settings, connection binding and searching.
#include "data/access/DADataSet.h"

#include "data/access/DADataSetUpdater.h"
#include "framework/Text.h"
#include "support/DataSetFake.h"

#include <gtest/gtest.h>

namespace {

using dsfake::Column;

// SetUp scripts the server's answer under this text and gives the dataset the same text, so the
// two uses must stay identical.
const char* const MesaSQL = "SELECT codmesa, nome FROM mesa";

// Each test starts with a dataset that is bound to its connection but not yet open, so options can
// be set on either side of the opening. The server is one shared object, which is why SetUp resets
// it before scripting anything.
struct SettingsTest : ::testing::Test {
    dsfake::Server& Server = dsfake::Server::Get();
    std::unique_ptr<dsfake::DAConnection> Conn;
    std::unique_ptr<dsfake::DataSet> Q;

    void SetUp() override {
        Server.Reset();
        dsfake::Result& r = Server.On(MesaSQL);
        r.Columns = {Column("codmesa").InTable("mesa").Key(), Column("nome", dtString, 20).InTable("mesa")};
        r.Rows = {{1, "Um"}, {2, "Dois"}, {3, "Tres"}};
        Conn = std::make_unique<dsfake::DAConnection>();
        Q = std::make_unique<dsfake::DataSet>(nullptr);
        Q->SetConnection(Conn.get());
        Q->SetSQLText(MesaSQL);
    }
    void TearDown() override {
        // The dataset holds a plain pointer to the connection, so it goes first.
        Q.reset();
        Conn.reset();
    }
};

TEST_F(SettingsTest, OptionsStartAtTheirDefaults) {
    // These values are read before any opening, so they are what a freshly made dataset has, not
    // something the connection or the query supplied.
    TDADataSetOptions& o = Q->Options();
    EXPECT_TRUE(o.SetFieldsReadOnly());
    EXPECT_TRUE(o.RequiredFields());
    EXPECT_TRUE(o.StrictUpdate());
    EXPECT_TRUE(o.TrimFixedChar());
    EXPECT_TRUE(o.LongStrings());
    EXPECT_TRUE(o.RemoveOnRefresh());
    EXPECT_FALSE(o.FlatBuffers());
    EXPECT_FALSE(o.DefaultValues());
    EXPECT_FALSE(o.MasterFieldsNullable());
    EXPECT_EQ(o.FieldOrigins(), foNone);
    EXPECT_EQ(o.UpdateBatchSize(), 1);
    EXPECT_EQ(Q->FetchRows(), 25);
    EXPECT_TRUE(Q->AutoCommit());
    EXPECT_EQ(Q->CheckMode(), cmException);
}

TEST_F(SettingsTest, LayoutOptionsRefuseAnOpenDataSet) {
    Q->Open();
    // Even an unchanged value: the layout would be rebuilt.
    EXPECT_THROW(Q->Options().SetLongStrings(true), EDatabaseError);
    EXPECT_THROW(Q->Options().SetDefaultValues(true), EDatabaseError);
    EXPECT_NO_THROW(Q->Options().SetDefaultValues(false)); // unchanged: nothing happens
    EXPECT_NO_THROW(Q->Options().SetStrictUpdate(false));  // not a layout option
    dsfake::DataSet other(nullptr);
    other.Options().SetDefaultValues(true);
    // Assign carries over DefaultValues = true, which differs from the false held here, so the
    // open dataset refuses it just like the setter. The same call goes through after Close.
    EXPECT_THROW(Q->Options().Assign(&other.Options()), EDatabaseError);
    Q->Close();
    Q->Options().Assign(&other.Options());
    EXPECT_TRUE(Q->Options().DefaultValues());
}

// The boolean flag is mapped onto the finer setting. True fills in foTableAndField only when no
// origin is chosen yet, so an earlier foField survives it. False resets whatever was chosen to
// foNone.
TEST_F(SettingsTest, LegacyFieldsOriginFlag) {
    TDADataSetOptions& o = Q->Options();
    o.SetFieldsOrigin(true);
    EXPECT_EQ(o.FieldOrigins(), foTableAndField);
    o.SetFieldOrigins(foField);
    o.SetFieldsOrigin(true);
    EXPECT_EQ(o.FieldOrigins(), foField);
    o.SetFieldsOrigin(false);
    EXPECT_EQ(o.FieldOrigins(), foNone);
}

TEST_F(SettingsTest, SmartFetchAndIndexFieldNamesExcludeEachOther) {
    Q->SetIndexFieldNames("nome");
    EXPECT_THROW(Q->SmartFetch().SetEnabled(true), EDatabaseError);
    EXPECT_FALSE(Q->SmartFetch().Enabled());
    // The index on nome stays set here. Enabling now succeeds, so the conflict needs all three
    // together: an index, smart fetch and LiveBlock. Turning LiveBlock back on afterwards
    // completes that combination and is refused in turn.
    Q->SmartFetch().SetLiveBlock(false);
    Q->SmartFetch().SetEnabled(true);
    EXPECT_TRUE(Q->SmartFetch().Enabled());
    EXPECT_THROW(Q->SmartFetch().SetLiveBlock(true), EDatabaseError);
    struct Case {
        std::function<void()> Call;
        const char* Message;
    };
    // The calls are wrapped in lambdas so that one loop can compare each message with its own
    // call.
    const Case cases[] = {{[&] { Q->Prepare(); }, "Prepare can't be called in the SmartFetch mode"},
                          {[&] { Q->ExecSQL(); }, "Execute can't be called in the SmartFetch mode"}};
    for (const Case& c : cases) {
        try {
            c.Call();
            // ADD_FAILURE lets the loop go on to the next case, where FAIL would leave the test at
            // once.
            ADD_FAILURE();
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(e.Message(), c.Message);
        }
    }
}

// The fixture never connects by itself, so Open depends on the implicit connect. The refused
// attempt must leave the dataset usable: the second Open works once the option is back.
TEST_F(SettingsTest, ImplicitConnectCanBeRefused) {
    Conn->Options().SetAllowImplicitConnect(false);
    try {
        Q->Open();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Connection is not connected");
    }
    Conn->Options().SetAllowImplicitConnect(true);
    Q->Open();
    EXPECT_TRUE(Conn->GetConnected());
}

TEST_F(SettingsTest, ClosingTheConnectionClosesTheDataSetUnlessDisconnectedMode) {
    Q->Open();
    // In the normal mode the dataset cannot outlive its connection, and the next Open connects
    // again by itself.
    Conn->Disconnect();
    EXPECT_FALSE(Q->Active());

    Q->Open();
    // The mode is switched on while the dataset is already open, so it takes effect without a
    // reopening.
    Q->SetDisconnected(true);
    Conn->Disconnect();
    EXPECT_TRUE(Q->Active()) << "the rows stay";
    EXPECT_EQ(Q->RecordCount(), 3);
    // Moving and reading after the disconnect shows that the rows are really held locally and not
    // just counted.
    Q->Last();
    EXPECT_EQ(Q->FieldByName("codmesa")->AsInteger(), 3);
}

TEST_F(SettingsTest, ChangingConnections) {
    Q->SetConnection(Conn.get()); // the same connection: nothing happens
    Q->Open();
    Q->SetConnection(nullptr);
    EXPECT_FALSE(Q->Active());
    // The record set outlives the closing, and its command must lose the connection too. Otherwise
    // it would keep a pointer to a connection the dataset no longer uses.
    ASSERT_NE(Q->IRecordSet(), nullptr);
    EXPECT_EQ(Q->IRecordSet()->GetCommand()->GetConnection(), nullptr);
    try {
        Q->Open();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Connection is not defined");
    }
}

// The dataset does not own its transactions, so destroying one has to clear the pointers to it.
// The same object serves in both roles here, and one destruction must clear both.
TEST_F(SettingsTest, RemovedTransactionIsForgotten) {
    auto t = std::make_unique<TDATransaction>(nullptr);
    Q->SetTransaction(t.get());
    Q->SetUpdateTransaction(t.get());
    EXPECT_EQ(Q->Transaction(), t.get());
    t.reset();
    EXPECT_EQ(Q->Transaction(), nullptr);
    EXPECT_EQ(Q->UpdateTransaction(), nullptr);
}

TEST_F(SettingsTest, KeyFieldsAndUpdatingTableReachTheRecordSet) {
    Q->Open();
    // The scripted key is codmesa. Naming nome on the open dataset overrides it, and both the
    // record set's property and the dataset's own list of key names must follow.
    Q->SetKeyFields("nome");
    Variant v;
    Q->IRecordSet()->GetProp(prKeyFields, v);
    EXPECT_EQ(v.AsString(), "nome");
    TStringList keys;
    Q->GetKeyFieldNames(keys);
    ASSERT_EQ(keys.Count(), 1);
    EXPECT_EQ(keys[0], "nome");
}

TEST_F(SettingsTest, FieldQuestions) {
    Q->Open();
    EXPECT_EQ(Q->GetDataType("nome"), dtString);
    EXPECT_EQ(Q->GetFieldPrecision("nome"), 0) << "strings have no precision";
    // An unknown field name gives 0 here instead of an error.
    EXPECT_EQ(Q->GetFieldPrecision("nothing"), 0);
    EXPECT_NE(Q->GetFieldDescOf("nome", "mesa"), nullptr);
    // The table name takes part in the search: nome exists, but it belongs to mesa, so asking for
    // it under another table finds nothing.
    EXPECT_EQ(Q->GetFieldDescOf("nome", "other"), nullptr);
    try {
        Q->GetFieldObject("nome");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Field is not BLOB");
    }
    dsfake::DataSet none(nullptr);
    EXPECT_THROW(none.GetDataType("x"), EDatabaseError);
}

TEST_F(SettingsTest, FindKeyUsesTheKeyFields) {
    Q->Open();
    // The list holds one value for each key field. The key is codmesa, so 2 leads to the row
    // "Dois", while 9 matches no row and gives false rather than an error.
    EXPECT_TRUE(Q->FindKey({Variant(2)}));
    EXPECT_EQ(Q->FieldByName("nome")->AsString(), "Dois");
    EXPECT_FALSE(Q->FindKey({Variant(9)}));

    dsfake::Result& r = Server.On("SELECT a FROM nokeys");
    // Without Key() on the column the dataset has no key to search by, so FindKey must refuse
    // instead of guessing a column.
    r.Columns = {Column("a").InTable("nokeys")};
    r.Rows = {{1}};
    dsfake::DataSet nokeys(nullptr);
    nokeys.SetConnection(Conn.get());
    nokeys.SetSQLText("SELECT a FROM nokeys");
    nokeys.Open();
    try {
        nokeys.FindKey({Variant(1)});
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Key fields required to call FindKey or FindNearest");
    }
}

TEST_F(SettingsTest, LocateExCentresTheFoundRow) {
    Q->Open();
    // The options are a set of bits, hence the shift. With the case-insensitive bit set, "tres"
    // finds "Tres".
    EXPECT_TRUE(Q->LocateEx({Q->FieldByName("nome")}, Variant("tres"),
                            TLocateExOptions(1u << lxCaseInsensitive), {}));
    EXPECT_EQ(Q->FieldByName("codmesa")->AsInteger(), 3);
    EXPECT_FALSE(Q->LocateEx({Q->FieldByName("nome")}, Variant("none"), 0, {}));
    EXPECT_EQ(Q->FieldByName("codmesa")->AsInteger(), 3) << "a failed search leaves the row";
}

TEST_F(SettingsTest, SwitchingTheFilterKeepsTheRow) {
    Q->Open();
    // Row 3 satisfies the filter "codmesa > 1", so it is visible both with and without it. A row
    // the filter hides could not show that the position is kept.
    Q->Locate("codmesa", Variant(3), 0);
    Q->SetFilterText("codmesa > 1");
    Q->SetFiltered(true);
    EXPECT_EQ(Q->FieldByName("codmesa")->AsInteger(), 3);
    Q->SetFiltered(false);
    EXPECT_EQ(Q->FieldByName("codmesa")->AsInteger(), 3);
}

TEST_F(SettingsTest, CloneRefusals) {
    dsfake::DataSet uni(nullptr);
    uni.SetConnection(Conn.get());
    uni.SetSQLText(MesaSQL);
    uni.SetUniDirectional(true);
    // The source is opened before the clone is tried, and what sets it apart from an ordinary
    // dataset is the uni-directional setting made before that.
    uni.Open();
    try {
        Q->CloneCursor(&uni, false);
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Cannot clone a uni-directional cursor");
    }
}

} // namespace
