// Form data read back against the throwaway cluster: a query's macros,
// typed parameter values and conditions give the same rows as the query
// that was written; a whole data module (connection, transaction,
// master/detail queries through a data source, update object, events) made
// again from its form opens the same rows and calls the same handlers; a
// connection stored as connected opens at load only when its options say
// so; a module holding an encrypted query and its encryptor reads back the
// value the first one stored.
#include "data/access/DAConditions.h"
#include "data/access/DAEncryption.h"
#include "data/access/DAUpdateSQL.h"
#include "data/access/Uni.h"
#include "data/postgresql/PostgreSQLUniProvider.h"

#include "framework/Filer.h"
#include "framework/FormatSettings.h"
#include "framework/Streams.h"
#include "support/TestDb.h"
#include "support/UniTestConnection.h"

#include <gtest/gtest.h>

#include <random>

namespace {

std::string Rows(TUniQuery& q) {
    std::string rows;
    for (q.First(); !q.Eof(); q.Next())
        rows += (rows.empty() ? "" : ",") + q.Fields()[0]->AsString();
    return rows;
}

TEST(PgFormData, AQueryReadBackGivesTheSameRows) {
    auto conn = pgtest::TestDbConnection();
    conn->Connect();
    conn->ExecSQL("create temp table fd (id int, name text, day date, price numeric(12,4))");
    conn->ExecSQL(
        "insert into fd values (1, 'Pão ''doce''', '2024-02-29', 10.5), (2, 'x', '2024-03-01', 99.9999), "
        "(3, 'Pão ''doce''', '2024-02-29', 12345678.1234), (4, null, null, null)");

    TUniQuery q(nullptr);
    q.SetConnection(conn.get());
    q.SetSQLText("select id from &tab where (name = :name or day = :day or price = :price) and id > :lo "
                 "order by id");
    q.MacroByName("tab")->SetValue("fd");
    q.ParamByName("name")->SetAsString("Pão 'doce'");
    q.ParamByName("day")->SetAsDate(EncodeDate(2024, 3, 1));
    q.ParamByName("price")->SetAsFMTBCD(StrToBcd("12345678.1234", TFormatSettings::Invariant()));
    q.ParamByName("lo")->SetAsInteger(0);
    q.Conditions().Add("notlast", "id < 3");
    q.Conditions().Add("never", "id < 0", false);
    q.Conditions().Enable();
    q.Open();
    const std::string expected = Rows(q);
    ASSERT_EQ(expected, "1,2");
    q.Close();
    // The connection is not part of this form (it has no root to be found
    // in again), so the query is written without it.
    q.SetConnection(nullptr);

    TStringStream form;
    TWriter(form).WriteRootComponent(q);
    form.SetPosition(0);
    TUniQuery back(nullptr);
    TReader(form).ReadRootComponent(back);
    back.SetConnection(conn.get());
    back.Conditions().Enable();
    back.Open();
    EXPECT_EQ(Rows(back), expected);
    back.Conditions().Disable();
    EXPECT_EQ(Rows(back), "1,2,3");
}

// A data module whose methods note who called them.
struct NotingModule : TDataModule {
    std::vector<std::string> Calls;
    NotingModule() : TDataModule(nullptr) {
        AddMethod<void(TObject*)>(
            "Note", [this](TObject* s) { Calls.push_back("Note " + dynamic_cast<TComponent*>(s)->Name()); });
        AddMethod<void(TDataSet*)>("Opened", [this](TDataSet* d) { Calls.push_back("Opened " + d->Name()); });
    }
    template <class T> T& Get(const char* Name) {
        auto* c = dynamic_cast<T*>(FindComponent(Name));
        if (!c) throw Exception(std::string("no ") + Name);
        return *c;
    }
};

template <class T> T* Make(TComponent& Owner, const char* Name) {
    auto* c = new T(&Owner);
    c->SetName(Name);
    return c;
}

TUniConnection* MakeTestConnection(TComponent& Owner) {
    auto* conn = Make<TUniConnection>(Owner, "Conn");
    pgtest::UseTestDb(*conn);
    return conn;
}

// Each product with its bar codes, as the master/detail pair shows them.
std::string MasterDetailRows(NotingModule& dm) {
    auto& master = dm.Get<TUniQuery>("Products");
    auto& detail = dm.Get<TUniQuery>("BarCodes");
    master.Open();
    detail.Open();
    std::string rows;
    for (master.First(); !master.Eof(); master.Next()) {
        rows += master.Fields()[0]->AsString() + ":";
        for (detail.First(); !detail.Eof(); detail.Next())
            rows += " " + detail.Fields()[0]->AsString();
        rows += ";";
    }
    detail.Close();
    master.Close();
    return rows;
}

TEST(PgFormData, ADataModuleMadeAgainFromItsFormOpensTheSameRows) {
    NotingModule dm;
    dm.SetName("Produtos");
    auto* conn = MakeTestConnection(dm);
    auto* trans = Make<TUniTransaction>(dm, "Trans");
    trans->SetDefaultConnection(conn);
    conn->SetDefaultTransaction(trans);
    auto* master = Make<TUniQuery>(dm, "Products");
    master->SetConnection(conn);
    master->SetTransaction(trans);
    master->SetSQLText("select codproduto from produto where codproduto in (1, 2, 3) order by codproduto");
    auto* source = Make<TUniDataSource>(dm, "ProductSource");
    source->SetDataSet(master);
    auto* command = Make<TUniSQL>(dm, "Touch");
    command->SetConnection(conn);
    command->SetSQLText(
        "update codigobarra set codigobarra = :codigobarra where codigobarra = :old_codigobarra");
    auto* upd = Make<TUniUpdateSQL>(dm, "BarCodeUpdate");
    upd->SetModifyObject(command);
    auto* detail = Make<TUniQuery>(dm, "BarCodes");
    detail->SetConnection(conn);
    detail->SetUpdateTransaction(trans);
    detail->SetSQLText("select codigobarra, codproduto from codigobarra order by codigobarra");
    detail->SetMasterSource(source);
    detail->SetMasterFields("codproduto");
    detail->SetDetailFields("codproduto");
    detail->SetUpdateObject(upd);
    conn->AfterConnect = dm.MethodByName<void(TObject*)>("Note");
    master->AfterOpen = dm.MethodByName<void(TDataSet*)>("Opened");
    detail->AfterOpen = dm.MethodByName<void(TDataSet*)>("Opened");
    detail->BeforeClose = dm.MethodByName<void(TDataSet*)>("Opened");

    const std::string expected = MasterDetailRows(dm);
    ASSERT_EQ(expected, "1: 7891234567000 7891234567895;2: 7890000000017;3:;");
    const std::vector<std::string> expectedCalls = dm.Calls;
    ASSERT_FALSE(expectedCalls.empty());
    conn->Disconnect();
    TStringStream form;
    TWriter(form).WriteRootComponent(dm);

    NotingModule back;
    form.SetPosition(0);
    TReader(form).ReadRootComponent(back);
    auto& conn2 = back.Get<TUniConnection>("Conn");
    EXPECT_FALSE(conn2.GetConnected());
    EXPECT_EQ(back.Get<TUniConnection>("Conn").DefaultTransaction(), &back.Get<TUniTransaction>("Trans"));
    EXPECT_EQ(back.Get<TUniQuery>("BarCodes").MasterSource(), &back.Get<TUniDataSource>("ProductSource"));
    EXPECT_EQ(back.Get<TUniQuery>("BarCodes").UpdateObject(), &back.Get<TUniUpdateSQL>("BarCodeUpdate"));
    EXPECT_EQ(back.Get<TUniUpdateSQL>("BarCodeUpdate").ModifyObject(), &back.Get<TUniSQL>("Touch"));
    EXPECT_EQ(MasterDetailRows(back), expected);
    EXPECT_EQ(back.Calls, expectedCalls);
    EXPECT_TRUE(conn2.GetConnected());
    // Nothing of the first module is used by the second.
    EXPECT_FALSE(conn->GetConnected());
}

TEST(PgFormData, AConnectionStoredConnectedOpensAtLoadOnlyWhenItsOptionsKeepIt) {
    NotingModule dm;
    dm.SetName("Module");
    auto* conn = MakeTestConnection(dm);
    conn->AfterConnect = dm.MethodByName<void(TObject*)>("Note");
    conn->Connect();
    TStringStream kept;
    TWriter(kept).WriteRootComponent(dm);
    conn->Options().SetKeepDesignConnected(false);
    TStringStream notKept;
    TWriter(notKept).WriteRootComponent(dm);
    conn->Disconnect();

    // The application's setting: a connection saved connected is not
    // opened while the form loads.
    NotingModule closed;
    MakeTestConnection(closed)->Options().SetKeepDesignConnected(false);
    notKept.SetPosition(0);
    TReader(notKept).ReadRootComponent(closed);
    EXPECT_FALSE(closed.Get<TUniConnection>("Conn").GetConnected());
    EXPECT_TRUE(closed.Calls.empty());

    // A connection made by the form keeps designed connections: it opens
    // once loading ends, with the stored password.
    NotingModule open;
    kept.SetPosition(0);
    TReader(kept).ReadRootComponent(open);
    EXPECT_TRUE(open.Get<TUniConnection>("Conn").GetConnected());
    EXPECT_EQ(open.Calls, (std::vector<std::string>{"Note Conn"}));
}

} // namespace

namespace {

TEST(PgFormData, AnEncryptorMadeAgainFromItsFormDecryptsWhatTheFirstStored) {
    const std::string table = "fd_enc_" + std::to_string(std::random_device()() % 1000000);
    const auto build = [&](NotingModule& dm) {
        dm.SetName("Cards");
        auto* conn = MakeTestConnection(dm);
        auto* enc = Make<TUniEncryptor>(dm, "Cipher");
        enc->SetEncryptionAlgorithm(eaAES256);
        enc->SetHashAlgorithm(haSHA2_256);
        enc->SetInvalidHashAction(ihSkipData);
        enc->SetPassword("chave secreta");
        auto* q = Make<TUniQuery>(dm, "Clients");
        q->SetConnection(conn);
        q->SetSQLText("select id, card from " + table + " order by id");
        q->Encryption().SetEncryptor(enc);
        q->Encryption().SetFields("card");
        q->SetKeyFields("id");
        conn->Connect();
        conn->ExecSQL("create table " + table + " (id int primary key, card text)");
    };
    NotingModule dm;
    build(dm);
    auto& conn = dm.Get<TUniConnection>("Conn");
    struct DropTable {
        TUniConnection& Conn;
        std::string Table;
        ~DropTable() { Conn.ExecSQL("drop table if exists " + Table); }
    } drop{conn, table};
    auto& q = dm.Get<TUniQuery>("Clients");
    q.Open();
    q.Append();
    q.FieldByName("id")->SetAsInteger(1);
    q.FieldByName("card")->SetAsString("4111 1111 1111 1111");
    q.Post();
    q.Close();
    conn.Disconnect();
    TStringStream form;
    TWriter(form).WriteRootComponent(dm);
    EXPECT_EQ(form.DataString().find("chave secreta"), std::string::npos)
        << "the password is stored in clear";

    NotingModule back;
    form.SetPosition(0);
    TReader(form).ReadRootComponent(back);
    auto& enc = back.Get<TUniEncryptor>("Cipher");
    EXPECT_EQ(enc.EncryptionAlgorithm(), eaAES256);
    EXPECT_EQ(enc.HashAlgorithm(), haSHA2_256);
    EXPECT_EQ(enc.InvalidHashAction(), ihSkipData);
    EXPECT_EQ(enc.DataHeader(), ehTagAndHash);
    EXPECT_EQ(enc.Password(), "chave secreta");
    auto& q2 = back.Get<TUniQuery>("Clients");
    ASSERT_EQ(q2.Encryption().Encryptor(), &enc);
    q2.Open();
    ASSERT_FALSE(q2.Eof());
    EXPECT_EQ(q2.FieldByName("card")->AsString(), "4111 1111 1111 1111");
    q2.Close();
    // What the server holds is the stored form, not the number (a piece
    // of it, "4111", turns up in the stored form's random bytes now and
    // then).
    auto raw = std::make_unique<TUniQuery>(nullptr);
    raw->SetConnection(&back.Get<TUniConnection>("Conn"));
    raw->SetSQLText("select card from " + table);
    raw->Open();
    EXPECT_EQ(raw->Fields()[0]->AsString().find("4111 1111 1111 1111"), std::string::npos);
}

} // namespace
