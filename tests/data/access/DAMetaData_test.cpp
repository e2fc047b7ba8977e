// The metadata component over the scripted provider's reader: rows of a
// kind and its restrictions, closing on changes, the connection's use, the
// transaction it reads in.
#include "data/access/DAMetaData.h"

#include "framework/DB.h"
#include "support/DataSetFake.h"

#include <gtest/gtest.h>

namespace {

using dsfake::Column;

// SetUp joins a metadata component to a connection of the scripted server and scripts two
// catalogue answers. The component turns its kind and restrictions into a request text, and the
// server answers by that text. A test therefore sets both before it opens, and then reads the
// rows, the server's log or the state of the component.
struct DAMetaDataTest : ::testing::Test {
    dsfake::Server& Server = dsfake::Server::Get();
    std::unique_ptr<dsfake::DAConnection> Conn;
    std::unique_ptr<TDAMetaData> Meta;

    void SetUp() override {
        // The server is one object shared by the tests, so it is reset before anything is scripted
        // for this one.
        Server.Reset();
        Conn = std::make_unique<dsfake::DAConnection>(nullptr);
        Conn->SetLoginPrompt(false);
        Meta = std::make_unique<TDAMetaData>(nullptr);
        Meta->SetConnection(Conn.get());
        // The key must match the request exactly: the kind in lower case, then the restriction.
        // Opening with another combination would not find these rows.
        dsfake::Result& tables = Server.On("catalogue tables TABLE_NAME=mesa");
        tables.Columns = {Column("TABLE_SCHEMA", dtString, 30), Column("TABLE_NAME", dtString, 30)};
        tables.Rows = {{"public", "mesa"}, {"caixa", "mesa"}};
        dsfake::Result& columns = Server.On("catalogue columns TABLE_NAME=mesa");
        columns.Columns = {Column("TABLE_NAME", dtString, 30), Column("COLUMN_NAME", dtString, 30),
                           Column("POSITION")};
        columns.Rows = {{"mesa", "codmesa", 1}, {"mesa", "nome", 2}, {"mesa", "lugares", 3}};
    }
    void TearDown() override {
        // The component goes first, while the connection it refers to still exists. The opposite
        // order is tried in a test of its own.
        Meta.reset();
        Conn.reset();
    }
    // The walk moves the component's own cursor and leaves it at the end; the values come in the
    // order the server scripted them.
    std::vector<std::string> Values(const char* field) {
        std::vector<std::string> out;
        for (Meta->First(); !Meta->Eof(); Meta->Next())
            out.push_back(Meta->FieldByName(field)->AsString());
        return out;
    }
};

TEST_F(DAMetaDataTest, ShowsTheReadersRowsForTheKindAndRestrictions) {
    Meta->SetMetaDataKind("Tables");
    Meta->Restrictions().Add("TABLE_NAME=mesa");
    Meta->Open();
    // The kind was set as "Tables" but reaches the server in lower case.
    EXPECT_EQ(Server.Texts().back(), "catalogue tables TABLE_NAME=mesa");
    EXPECT_EQ(Values("TABLE_SCHEMA"), (std::vector<std::string>{"public", "caixa"}));

    // Another kind brings other columns and rows into the same component.
    Meta->SetMetaDataKind("columns");
    // The restriction was not touched, so it carries over to the new kind and the request matches
    // the second scripted answer.
    Meta->Open();
    EXPECT_EQ(Meta->FieldCount(), 3);
    // The fields of the first kind are replaced, not kept beside the new three.
    EXPECT_EQ(Meta->FindField("TABLE_SCHEMA"), nullptr);
    EXPECT_EQ(Values("COLUMN_NAME"), (std::vector<std::string>{"codmesa", "nome", "lugares"}));
    Meta->Close();
    Meta->Open();
    EXPECT_EQ(Meta->RecordCount(), 3) << "reopening reads the rows again";
}

TEST_F(DAMetaDataTest, ChangingTheKindOrARestrictionClosesIt) {
    Meta->SetMetaDataKind("tables");
    Meta->Restrictions().Add("TABLE_NAME=mesa");
    Meta->Open();
    TCRMetaData* reader = Meta->IMetaData();
    Meta->SetMetaDataKind("tables"); // the same kind
    EXPECT_TRUE(Meta->Active());
    Meta->Restrictions().Add("TABLE_SCHEMA=public");
    EXPECT_FALSE(Meta->Active());
    // Index 1 is the restriction just added. Without removing it the next request would no longer
    // match the scripted text.
    Meta->Restrictions().Delete(1);
    Meta->Open();
    Meta->SetMetaDataKind("columns");
    EXPECT_FALSE(Meta->Active());
    Meta->Open();
    EXPECT_EQ(Meta->IMetaData(), reader) << "the reader serves every opening";
}

TEST_F(DAMetaDataTest, WithoutAConnectionOpeningFails) {
    TDAMetaData lonely(nullptr);
    lonely.SetMetaDataKind("tables");
    try {
        lonely.Open();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Connection is not defined");
    }
    EXPECT_FALSE(lonely.Active());
}

// In disconnected mode the connection closes as soon as nobody uses it: the
// component's use ends after each reading, successful or not, and its rows
// stay.
TEST_F(DAMetaDataTest, ConnectionUseEndsAfterReadingAndRowsStayInDisconnectedMode) {
    Conn->Options().SetDisconnectedMode(true);
    Meta->SetMetaDataKind("tables");
    Meta->Restrictions().Add("TABLE_NAME=mesa");
    Meta->Open();
    // Both entries are there before a single row is looked at: Open connected by itself and let
    // the connection go once the rows were in memory.
    EXPECT_EQ(Server.Log, (std::vector<std::string>{"connect", "disconnect"}));
    EXPECT_FALSE(Conn->GetConnected());
    ASSERT_TRUE(Meta->Active());
    EXPECT_EQ(Meta->RecordCount(), 2);

    Meta->Close();
    // The log is emptied so that the second comparison covers the failed opening alone.
    Server.Log.clear();
    Server.On("catalogue tables TABLE_NAME=mesa").Fails = true;
    // The use of the connection must end on the way out of the exception too; otherwise a failed
    // reading would hold the connection open in this mode.
    EXPECT_THROW(Meta->Open(), Exception);
    EXPECT_EQ(Server.Log, (std::vector<std::string>{"connect", "disconnect"}));
    EXPECT_FALSE(Meta->Active());
}

TEST_F(DAMetaDataTest, ClosesWhenItsConnectionCloses) {
    Conn->Connect();
    Meta->SetMetaDataKind("tables");
    Meta->Restrictions().Add("TABLE_NAME=mesa");
    Meta->Open();
    Conn->Disconnect();
    EXPECT_FALSE(Meta->Active());
    // The connection was closed explicitly, yet opening the component works again: Open brings the
    // connection back.
    Meta->Open();
    // The dying connection clears the component's reference to it, so the next Open raises an
    // error instead of following a dangling pointer.
    Conn.reset(); // the connection goes away
    EXPECT_EQ(Meta->Connection(), nullptr);
    EXPECT_FALSE(Meta->Active());
    EXPECT_THROW(Meta->Open(), EDatabaseError);
}

TEST_F(DAMetaDataTest, ReadsInTheChosenTransactionOnlyWithSeveralTransactions) {
    auto chosen = std::make_unique<dsfake::DATransaction>(nullptr);
    chosen->SetDefaultConnection(Conn.get());
    // The choice is stored at once but takes effect only when the connection allows several
    // transactions; until then UsedTransaction answers with the connection's own.
    Meta->SetTransaction(chosen.get());
    EXPECT_TRUE(Meta->IsTransactionStored());
    EXPECT_EQ(Meta->UsedTransaction(), Conn->UsedTransaction()) << "one transaction per connection";
    Conn->MultipleTransactions = true;
    EXPECT_EQ(Meta->UsedTransaction(), chosen.get());
    // A destroyed transaction is forgotten just as a destroyed connection is, and the component
    // falls back to the connection's transaction although several are still allowed.
    chosen.reset();
    EXPECT_EQ(Meta->Transaction(), nullptr);
    EXPECT_EQ(Meta->UsedTransaction(), Conn->UsedTransaction());
    TDAMetaData none(nullptr);
    // With neither a connection nor a transaction the answer is null, not an exception.
    EXPECT_EQ(none.UsedTransaction(), nullptr);
}

TEST_F(DAMetaDataTest, ListsTheKindsAndRestrictionsOfTheReader) {
    TStringList kinds, restrictions;
    Meta->GetMetaDataKinds(kinds);
    // IndexOf gives -1 for a missing text, so zero or more means found. Only a few entries are
    // looked for, which leaves the rest of the list open.
    EXPECT_GE(kinds.IndexOf("Tables"), 0);
    EXPECT_GE(kinds.IndexOf("IndexColumns"), 0);
    Meta->GetRestrictions(restrictions, "tables");
    EXPECT_GE(restrictions.IndexOf("TABLE_NAME"), 0);
}

} // namespace
