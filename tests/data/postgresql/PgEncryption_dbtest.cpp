// Encrypted fields of a TUniQuery against the real server: the stored form
// written to text and bytea columns byte for byte, clear values read back,
// plain rows left alone, a whole table encrypted in one pass, and the
// failures a wrong key or missing settings give.
#include "data/access/DAEncryption.h"
#include "data/access/Uni.h"
#include "data/postgresql/PostgreSQLUniProvider.h"
#include "net/CRCipher.h"
#include "net/CRHash.h"
#include "support/TestDb.h"
#include "support/UniTestConnection.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TBytes FromHex(const std::string& h) {
    TBytes b;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        b.push_back(static_cast<std::uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return b;
}

TBytes Utf16(const std::string& ascii) {
    TBytes b;
    for (char c : ascii)
        b.insert(b.end(), {static_cast<std::uint8_t>(c), 0});
    return b;
}

struct PgEncryption : ::testing::Test {
    std::unique_ptr<TUniConnection> Conn;
    TUniEncryptor Encryptor;

    void SetUp() override {
        Conn = pgtest::TestDbConnection();
        Conn->Connect();
        Exec("drop table if exists enc_fields");
        Exec("create table enc_fields (id int4 primary key, name varchar(400), card text, photo bytea)");
        Encryptor.SetPassword("segredo");
    }
    void TearDown() override {
        if (Conn && Conn->GetConnected()) Exec("drop table if exists enc_fields");
        Conn.reset();
    }

    std::unique_ptr<TUniQuery> Query(const std::string& SQL) {
        auto q = std::make_unique<TUniQuery>(nullptr);
        q->SetConnection(Conn.get());
        q->SetSQLText(SQL);
        return q;
    }
    std::unique_ptr<TUniQuery> Encrypted(const std::string& Fields = "name;photo") {
        auto q = Query("select id, name, card, photo from enc_fields order by id");
        q->Encryption().SetEncryptor(&Encryptor);
        q->Encryption().SetFields(Fields);
        return q;
    }
    void Exec(const std::string& SQL) { Query(SQL)->ExecSQL(); }
    // The column as the server holds it: hex of bytea, text as it is.
    std::string Raw(const std::string& Column, int Id) {
        auto q = Query("select " + Column + " from enc_fields where id = " + std::to_string(Id));
        q->Open();
        return q->Fields()[0]->AsString();
    }
    TBytes RawBytes(const std::string& Column, int Id) {
        return FromHex(Raw("upper(encode(" + Column + ", 'hex'))", Id));
    }

    // Deciphers a stored value with the key the password gives Blowfish and
    // checks every part of its layout.
    void ExpectStoredForm(const TBytes& stored, const TBytes& plain) {
        const std::size_t n = 8 * ((plain.size() + 8 + 20) / 8 + 1);
        ASSERT_EQ(stored.size(), 24 + n);
        const std::uint8_t guid[16] = {0xC5, 0x44, 0xE5, 0x29, 0x2C, 0x9C, 0x42, 0xA5,
                                       0xB9, 0x4F, 0xE2, 0x79, 0x12, 0x70, 0x29, 0x01};
        EXPECT_EQ(std::memcmp(stored.data(), guid, 16), 0);
        TBytes key = THash_SHA1().ComputeHash(Utf16("segredo"));
        const TBytes md5 = THash_MD5().ComputeHash(Utf16("segredo"));
        key.insert(key.end(), md5.begin(), md5.begin() + 12);
        TCipher_Blowfish bf;
        bf.SetKey(key);
        bf.Set_IV(TBytes(stored.begin() + 16, stored.begin() + 24));
        TBytes region(stored.begin() + 24, stored.end() - 20);
        bf.DecodeBuffer(region.data(), region.data(), region.size());
        const auto L = static_cast<std::uint8_t>(plain.size());
        EXPECT_EQ(TBytes(region.begin(), region.begin() + 8), (TBytes{0x0D, 0xF0, 0xAD, 0xBA, L, 0, 0, 0}));
        EXPECT_EQ(TBytes(region.begin() + 8, region.begin() + 8 + plain.size()), plain);
        EXPECT_EQ(TBytes(stored.end() - 20, stored.end()), THash_SHA1().ComputeHash(plain));
    }
};

TEST_F(PgEncryption, WritesTheStoredFormAndReadsClearValuesBack) {
    const std::string photo("\x89PNG\0\x01\x02 binary \xFF", 16);
    {
        auto q = Encrypted();
        q->Open();
        q->Append();
        q->FieldByName("id")->SetAsInteger(1);
        q->FieldByName("name")->SetAsString("Maria da Silva");
        q->FieldByName("card")->SetAsString("plain card");
        q->FieldByName("photo")->SetAsString(photo);
        q->Post();
    }
    // On the server: upper-case hex text in the text column, raw bytes in bytea.
    const std::string hex = Raw("name", 1);
    EXPECT_EQ(hex.substr(0, 32), "C544E5292C9C42A5B94FE27912702901");
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    ExpectStoredForm(FromHex(hex),
                     TBytes{'M', 'a', 'r', 'i', 'a', ' ', 'd', 'a', ' ', 'S', 'i', 'l', 'v', 'a'});
    ExpectStoredForm(RawBytes("photo", 1), TBytes(photo.begin(), photo.end()));
    EXPECT_EQ(Raw("card", 1), "plain card");

    // A row written in clear by someone else sits beside it and reads as it is.
    Exec("insert into enc_fields values (2, 'Jo\xC3\xA3o', 'c2', 'raw')");
    auto q = Encrypted();
    q->Open();
    EXPECT_EQ(q->FieldByName("name")->AsString(), "Maria da Silva");
    EXPECT_EQ(q->FieldByName("photo")->AsString(), photo);
    EXPECT_TRUE(q->Encryption().IsFieldEncrypted("name"));
    EXPECT_FALSE(q->Encryption().IsFieldEncrypted("card"));
    q->Next();
    EXPECT_EQ(q->FieldByName("name")->AsString(), "Jo\xC3\xA3o");
    EXPECT_FALSE(q->Encryption().IsFieldEncrypted("name"));

    // Editing writes a fresh stored form that still reads back.
    q->First();
    q->Edit();
    q->FieldByName("name")->SetAsString("Maria S.");
    q->Post();
    EXPECT_NE(Raw("name", 1), hex);
    auto again = Encrypted();
    again->Open();
    EXPECT_EQ(again->FieldByName("name")->AsString(), "Maria S.");
}

TEST_F(PgEncryption, EncryptDataSetRewritesEveryRow) {
    Exec("insert into enc_fields values (1, 'um', 'c1', 'p1'), (2, 'dois', 'c2', null), (3, null, 'c3', "
         "'p3')");
    auto q = Encrypted();
    q->Open();
    q->Next();
    q->Encryption().EncryptDataSet();
    EXPECT_EQ(q->FieldByName("id")->AsInteger(), 2); // back at the row it was on
    EXPECT_EQ(Raw("name", 1).substr(0, 32), "C544E5292C9C42A5B94FE27912702901");
    ExpectStoredForm(FromHex(Raw("name", 2)), TBytes{'d', 'o', 'i', 's'});
    ExpectStoredForm(RawBytes("photo", 3), TBytes{'p', '3'});
    EXPECT_EQ(Raw("name is null", 3), "True");
    EXPECT_EQ(Raw("photo is null", 2), "True");
    EXPECT_EQ(Raw("card", 1), "c1");

    auto read = Encrypted();
    read->Open();
    EXPECT_EQ(read->FieldByName("name")->AsString(), "um");
    EXPECT_EQ(read->FieldByName("photo")->AsString(), "p1");
}

TEST_F(PgEncryption, WrongKeyAndMissingSettingsAreErrors) {
    {
        auto q = Encrypted();
        q->Open();
        q->Append();
        q->FieldByName("id")->SetAsInteger(1);
        q->FieldByName("name")->SetAsString("segredo de estado");
        q->Post();
    }
    // A value that does not decrypt is an error, never a silent NULL.
    TUniEncryptor wrong;
    wrong.SetPassword("outra");
    auto q = Query("select id, name from enc_fields");
    q->Encryption().SetEncryptor(&wrong);
    q->Encryption().SetFields("name");
    EXPECT_THROW(q->Open(), Exception);

    struct Case {
        bool encryptor;
        std::string fields;
        const char* message;
    };
    const Case cases[] = {{false, "name", "Encryptor is not defined"},
                          {true, "", "Fields for encryption are not defined"}};
    for (const auto& c : cases) {
        auto d = Query("select id, name from enc_fields");
        if (c.encryptor) d->Encryption().SetEncryptor(&Encryptor);
        d->Encryption().SetFields(c.fields);
        d->Open();
        try {
            d->Encryption().EncryptDataSet();
            ADD_FAILURE() << c.message;
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // Fields cannot change while open; the same text again is accepted.
    auto open = Encrypted();
    open->Open();
    EXPECT_NO_THROW(open->Encryption().SetFields("name;photo"));
    EXPECT_THROW(open->Encryption().SetFields("name"), Exception);
    // Another encryptor closes the dataset.
    TUniEncryptor other;
    other.SetPassword("segredo");
    open->Encryption().SetEncryptor(&other);
    EXPECT_FALSE(open->Active());
}

} // namespace
