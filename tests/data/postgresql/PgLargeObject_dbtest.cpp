// Large objects against the throwaway cluster: created, written, read,
// moved in, truncated and unlinked through a connection in a transaction;
// refused outside one; read into shared pieces the way a fetch reads them.
// The server's own lo_get and catalogue say what it really holds.
#include "data/postgresql/PgLargeObject.h"

#include "support/UniTestConnection.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>

namespace {

struct PgLargeObjects : ::testing::Test {
    std::unique_ptr<TUniConnection> Conn;
    std::vector<TPgSQLLargeObject*> Objects;

    void SetUp() override {
        Conn = pgtest::TestDbConnection();
        Conn->Connect();
    }
    void TearDown() override {
        for (TPgSQLLargeObject* o : Objects)
            o->Free();
        if (Conn->GetInTransaction()) Conn->Rollback();
        Conn.reset();
    }
    TPgSQLConnection* Pg() const { return dynamic_cast<TPgSQLConnection*>(Conn->IConnection()); }
    TPgSQLLargeObject* NewObject() {
        Objects.push_back(new TPgSQLLargeObject(Pg()));
        return Objects.back();
    }
    std::string Scalar(const std::string& SQL) {
        TUniQuery q(nullptr);
        q.SetConnection(Conn.get());
        q.SetSQLText(SQL);
        q.Open();
        return q.Fields()[0]->AsString();
    }
    // The server's content of an object, as hex.
    std::string ServerHex(std::int32_t oid) {
        return Scalar("select encode(lo_get(" + std::to_string(std::uint32_t(oid)) + "), 'hex')");
    }
    bool ServerHas(std::int32_t oid) {
        return Scalar("select count(*) from pg_largeobject_metadata where oid = " +
                      std::to_string(std::uint32_t(oid))) == "1";
    }
};

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string Content(TPgSQLLargeObject* o) {
    std::string out(o->GetSize(), '\0');
    if (!out.empty()) out.resize(o->Read(0, std::uint32_t(out.size()), out.data()));
    return out;
}

} // namespace

TEST_F(PgLargeObjects, ServerCallsNeedAConnectedConnectionInATransaction) {
    auto expectRefused = [&](TPgSQLLargeObject* o, const std::string& message) {
        for (const auto& call :
             std::vector<std::function<void()>>{[&] { o->CreateObject(); }, [&] { o->ReadBlob(); },
                                                [&] { o->WriteBlob(); }, [&] { o->Seek(0, soPgEnd); }}) {
            try {
                call();
                ADD_FAILURE() << "no error, expected " << message;
            } catch (const Exception& e) {
                EXPECT_EQ(std::string(e.what()), message);
            }
        }
    };
    TPgSQLLargeObject* unbound = NewObject();
    unbound->SetConnection(nullptr);
    expectRefused(unbound, "Connection is not defined");
    expectRefused(NewObject(), "Active transaction is required for operations with large objects");

    // An uncached write outside a transaction creates nothing on the server.
    TPgSQLLargeObject* o = NewObject();
    o->SetCached(false);
    EXPECT_THROW(o->Write(0, 3, "abc"), Exception);
    EXPECT_FALSE(o->IsCreated());

    Conn->Disconnect();
    expectRefused(NewObject(), "Connection is not connected");
}

TEST_F(PgLargeObjects, UncachedWritesGoToTheServerAtOnce) {
    Conn->StartTransaction();
    TPgSQLLargeObject* o = NewObject();
    o->SetCached(false);
    o->Write(0, 6, "abcdef");
    ASSERT_TRUE(o->IsCreated());
    EXPECT_EQ(o->OldOID(), 0) << "a new object's OID counts as changed";
    EXPECT_EQ(ServerHex(o->OID()), Hex("abcdef"));

    // Writing elsewhere moves the descriptor; beyond the end leaves a gap of
    // zero bytes, as the server keeps it.
    o->Write(2, 2, "XY");
    o->Write(8, 1, "!");
    EXPECT_EQ(ServerHex(o->OID()), Hex(std::string("abXYef\0\0!", 9)));
    char buf[4] = {};
    EXPECT_EQ(o->Read(1, 3, buf), 3u);
    EXPECT_EQ(std::string(buf, 3), "bXY");
    EXPECT_EQ(o->Seek(0, soPgEnd), 9);
    EXPECT_EQ(o->Seek(-4, soPgCurrent), 5);

    o->Truncate(4);
    EXPECT_EQ(ServerHex(o->OID()), Hex("abXY"));
    o->Clear();
    EXPECT_EQ(ServerHex(o->OID()), "");

    const std::int32_t oid = o->OID();
    o->UnlinkObject();
    EXPECT_FALSE(o->IsCreated());
    EXPECT_FALSE(ServerHas(oid));
    Conn->Commit();
    EXPECT_FALSE(ServerHas(oid));
}

TEST_F(PgLargeObjects, TenMegabytesWrittenAndReadBackAfterCommit) {
    std::string data(10 * 1024 * 1024, '\0');
    std::mt19937 random(22);
    for (char& c : data)
        c = static_cast<char>(random());
    Conn->StartTransaction();
    TPgSQLLargeObject* o = NewObject();
    o->Write(0, std::uint32_t(data.size()), data.data());
    o->WriteBlob();
    const std::int32_t oid = o->OID();
    Conn->Commit();
    // The server holds the same bytes: slices at the start, across piece
    // boundaries and at the end.
    const std::string id = std::to_string(std::uint32_t(oid));
    for (const std::size_t at :
         {std::size_t(0), std::size_t(65500), std::size_t(5 * 65514 - 7), data.size() - 40})
        EXPECT_EQ(Scalar("select encode(lo_get(" + id + ", " + std::to_string(at) + ", 40), 'hex')"),
                  Hex(data.substr(at, 40)))
            << at;
    EXPECT_EQ(Scalar("select length(lo_get(" + std::to_string(std::uint32_t(oid)) + "))"),
              std::to_string(data.size()));

    Conn->StartTransaction();
    TPgSQLLargeObject* back = NewObject();
    back->SetOID(oid);
    back->ResetOldOID();
    back->ReadBlob();
    EXPECT_EQ(back->GetSize(), data.size());
    EXPECT_TRUE(Content(back) == data);
    back->UnlinkObject();
    Conn->Commit();
}

TEST_F(PgLargeObjects, ReadingIntoASharedPieceKeepsMemorySmall) {
    const int pieceSize = DefaultPieceSize;
    Conn->StartTransaction();
    auto stored = [&](const std::string& bytes) {
        TPgSQLLargeObject* o = NewObject();
        o->SetCached(false);
        o->CreateObject();
        if (!bytes.empty()) o->Write(0, std::uint32_t(bytes.size()), bytes.data());
        o->CloseObject();
        return o->OID();
    };
    struct Case {
        const char* Name;
        std::size_t Size;
        bool Shared;
        int Pieces;
        bool SharedKept; // the caller still has its shared piece
    } cases[] = {
        {"empty", 0, true, 0, true},
        {"short, shared", 100, true, 1, true},
        {"half of a piece, shared", std::size_t(pieceSize / 2), true, 1, false},
        {"twice the piece size", std::size_t(2 * pieceSize), true, 2, false},
        {"short, own piece", 100, false, 1, true},
    };
    PPieceHeader shared = nullptr;
    TCRBlobData::AllocPiece(shared, pieceSize);
    for (const Case& c : cases) {
        std::string bytes(c.Size, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>('a' + i % 26);
        TPgSQLLargeObject* o = NewObject();
        o->SetOID(stored(bytes));
        o->ResetOldOID();
        PPieceHeader given = c.Shared ? shared : nullptr;
        o->ReadBlob(given);
        EXPECT_EQ(o->GetData()->PieceCount(), c.Pieces) << c.Name;
        EXPECT_EQ(Content(o), bytes) << c.Name;
        EXPECT_TRUE(o->IsRead()) << c.Name;
        EXPECT_FALSE(o->IsOpened()) << c.Name;
        // Short content sits in a piece of its own size.
        if (o->FirstPiece()) {
            EXPECT_EQ(o->FirstPiece()->Size, int(c.Size) < pieceSize / 2 ? int(c.Size) : pieceSize) << c.Name;
        }
        if (c.Shared) {
            EXPECT_EQ(given != nullptr, c.SharedKept) << c.Name;
            if (!given) TCRBlobData::AllocPiece(shared, pieceSize); // the blob took it
        }
    }
    std::free(shared);
}

TEST_F(PgLargeObjects, SizeCloneAndOIDChanges) {
    Conn->StartTransaction();
    TPgSQLLargeObject* o = NewObject();
    o->SetCached(false);
    o->Write(0, 5, "hello");
    o->CloseObject();
    const std::int32_t oid = o->OID();

    // Uncached with an OID: the size is the server's, read once.
    TPgSQLLargeObject* u = NewObject();
    u->SetCached(false);
    u->SetOID(oid);
    u->ResetOldOID();
    EXPECT_EQ(u->GetSize(), 5u);
    EXPECT_TRUE(u->IsRead());
    EXPECT_EQ(u->GetSize(), 5u);

    // A clone shares the OID, not the content.
    TPgSQLLargeObject* cached = NewObject();
    cached->SetOID(oid);
    cached->ReadBlob();
    TBlob* clone = cached->CreateClone();
    auto* lo = dynamic_cast<TPgSQLLargeObject*>(clone);
    ASSERT_NE(lo, nullptr);
    EXPECT_EQ(lo->OID(), oid);
    EXPECT_TRUE(lo->Cached());
    EXPECT_EQ(lo->GetData()->GetDataSize(), 0u);
    clone->Free();

    // Truncating an object without OID touches only memory; setting another
    // OID remembers the old one until a commit.
    TPgSQLLargeObject* local = NewObject();
    local->Write(0, 4, "abcd");
    local->Truncate(2);
    EXPECT_EQ(Content(local), "ab");
    local->SetOID(oid);
    EXPECT_EQ(local->OldOID(), 0);
    local->Commit();
    EXPECT_EQ(local->OldOID(), oid);
}

namespace {

// Large-object columns through TUniQuery: fields of their own type whose
// content is read after the fetch, written before the statement that names
// them and unlinked with their row.
struct PgLargeObjectFields : PgLargeObjects {
    void SetUp() override {
        PgLargeObjects::SetUp();
        Exec("create temp table docs (id serial primary key, doc oid, note text)");
        Exec("insert into docs (doc, note) values (lo_from_bytea(0, 'first'), 'a'), (null, 'b'), "
             "(lo_from_bytea(0, ''), 'c')");
    }
    void Exec(const std::string& SQL) {
        TUniQuery q(nullptr);
        q.SetConnection(Conn.get());
        q.SetSQLText(SQL);
        q.ExecSQL();
    }
    std::unique_ptr<TUniQuery> Docs(const std::string& Options = std::string()) {
        auto q = std::make_unique<TUniQuery>(nullptr);
        q->SetConnection(Conn.get());
        q->SetSQLText("select id, doc, note from docs order by id");
        if (const size_t at = Options.find('='); at != std::string::npos)
            q->SpecificOptions().SetValue(Options.substr(0, at), Options.substr(at + 1));
        return q;
    }
    std::int32_t DocOID(int id) {
        return std::int32_t(
            std::stoul(Scalar("select coalesce(doc::text, '0') from docs where id = " + std::to_string(id))));
    }
};

} // namespace

TEST_F(PgLargeObjectFields, ColumnsAreLargeObjectFieldsReadInATransaction) {
    for (const bool unprepared : {true, false}) {
        Conn->StartTransaction();
        auto q = Docs(unprepared ? "UnpreparedExecute=True" : "");
        q->Open();
        TField* doc = q->FieldByName("doc");
        EXPECT_EQ(doc->DataType(), ftOraBlob);
        EXPECT_EQ(doc->AsString(), "first");
        q->Next();
        EXPECT_TRUE(doc->IsNull());
        q->Next();
        EXPECT_EQ(doc->AsString(), "");
        q->Close();
        Conn->Commit();
    }
    // Outside a transaction the content cannot be read: a clear error, not
    // an empty value.
    auto q = Docs();
    q->Open();
    std::string message = "no error";
    try {
        q->FieldByName("doc")->AsString();
    } catch (const std::exception& e) {
        message = e.what();
    }
    EXPECT_EQ(message, "Active transaction is required for operations with large objects");
    // Asked for, the OIDs are plain numbers.
    auto n = Docs("OIDAsInt=True");
    n->Open();
    EXPECT_EQ(n->FieldByName("doc")->DataType(), ftInteger);
    EXPECT_EQ(n->FieldByName("doc")->AsInteger(), DocOID(1));
}

TEST_F(PgLargeObjectFields, EditedContentIsWrittenAndDeletedRowsTakeTheirObjects) {
    Conn->StartTransaction();
    auto q = Docs();
    q->Open();
    const std::int32_t first = DocOID(1);
    q->Edit();
    q->FieldByName("doc")->SetAsString("second version");
    q->Post();
    EXPECT_EQ(DocOID(1), first) << "the object is rewritten in place";
    EXPECT_EQ(ServerHex(first), Hex("second version"));
    // Shorter content leaves nothing of the longer one behind.
    q->Edit();
    q->FieldByName("doc")->SetAsString("third");
    q->Post();
    EXPECT_EQ(ServerHex(first), Hex("third"));

    // A new row's object is created on the server.
    q->Append();
    q->FieldByName("note")->SetAsString("d");
    q->FieldByName("doc")->SetAsString("new");
    q->Post();
    const int newId = std::stoi(Scalar("select id from docs where note = 'd'"));
    ASSERT_NE(DocOID(newId), 0);
    EXPECT_EQ(ServerHex(DocOID(newId)), Hex("new"));

    // A new row without content makes no object.
    const std::string before = Scalar("select count(*) from pg_largeobject_metadata");
    q->Append();
    q->FieldByName("note")->SetAsString("e");
    q->Post();
    EXPECT_EQ(Scalar("select count(*) from pg_largeobject_metadata"), before);
    EXPECT_EQ(Scalar("select count(*) from docs where note = 'e' and doc is null"), "1");

    q->First();
    q->Delete();
    EXPECT_FALSE(ServerHas(first));
    // A row without an object deletes nothing else.
    const std::string objects = Scalar("select count(*) from pg_largeobject_metadata");
    ASSERT_TRUE(q->Locate("note", Variant("b"), 0));
    q->Delete();
    EXPECT_EQ(Scalar("select count(*) from pg_largeobject_metadata"), objects);
    Conn->Commit();

    // Without AutoDeleteBlob the object stays.
    Conn->StartTransaction();
    auto k = Docs("AutoDeleteBlob=False");
    k->Open();
    ASSERT_TRUE(k->Locate("note", Variant("d"), 0));
    const std::int32_t kept = DocOID(newId);
    k->Delete();
    EXPECT_TRUE(ServerHas(kept));
    Conn->Commit();
}

TEST_F(PgLargeObjectFields, SerialColumnsAreMarkedAutoIncrement) {
    Conn->StartTransaction();
    auto q = Docs();
    q->Open();
    EXPECT_EQ(q->FieldByName("id")->AutoGenerateValue(), arAutoInc);
    EXPECT_EQ(q->FieldByName("note")->AutoGenerateValue(), arNone);
}
