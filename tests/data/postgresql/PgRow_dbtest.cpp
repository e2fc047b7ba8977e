// Composite types against the test cluster: types described from the
// catalogue, composite columns read as rows (binary and text) with null and
// nested members, sent as parameters, and loaded by binary and text COPY.
#include "data/access/CRLoader.h"
#include "data/access/Uni.h"
#include "data/postgresql/PgClassesUni.h"
#include "data/postgresql/PgObjectsRow.h"
#include "data/postgresql/PgSQLLoader.h"

#include "support/TestDb.h"
#include "support/UniTestConnection.h"

#include <gtest/gtest.h>

#include <unistd.h>

using testsupport::RunSuperuserSql;

namespace {

// Owns one reference of a counted object.
template <class T> struct Ref {
    T* P;
    explicit Ref(T* p) : P(p) {}
    ~Ref() {
        if (P) P->Free();
    }
    // A copy would hold the same pointer without a reference of its own, and both destructors
    // would then call Free for the one reference held here.
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    T* operator->() const { return P; }
};

// The row stored in the people table, as the server prints it.
const char* const AnnText = "(Ann,\"(\"\"Main St\"\",10,\"\"(1,2)\"\",2000-01-31,t)\",)";

// Each test gets a schema of its own holding two composite types (person nests addr), a domain and
// a table. Row 1 of people has a nested value and null members, row 2 has both composite columns
// null. The tests read Conn through the query layer, and through Pg() as the provider's own
// connection.
struct PgRowDb : ::testing::Test {
    std::unique_ptr<TUniConnection> Conn;
    std::string Schema = "rows_" + std::to_string(::getpid()) + "_" +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name();

    void SetUp() override {
        // The server folds unquoted identifiers to lower case. The test name brings capitals, and
        // Schema is later compared with names from the catalogue, so it is folded here before its
        // first use. The cast to unsigned char is needed because tolower is undefined for negative
        // values.
        for (auto& c : Schema)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto& db = testsupport::TestDb();
        RunSuperuserSql("create schema " + Schema + " authorization " + db.ScramUser);
        Conn = pgtest::TestDbConnection();
        Conn->Connect();
        // This makes the server find unqualified names in the test's schema. SetCurrentSchema
        // below tells the provider the same for its own catalogue lookups, so the two must name
        // the same schema.
        Conn->ExecSQL("set search_path to " + Schema);
        // The order matters: person has a member of type addr, and people has columns of both, so
        // each type must exist before what uses it.
        Conn->ExecSQL("create type addr as (street text, num int4, pos point, born date, ok boolean)");
        Conn->ExecSQL("create type person as (name varchar(40), home addr, note text)");
        Conn->ExecSQL("create domain price as numeric(10,2)");
        Conn->ExecSQL("create table people (id int primary key, p person, a addr)");
        Conn->ExecSQL("insert into people values "
                      "(1, row('Ann', row('Main St', 10, point(1,2), '2000-01-31', true), null), "
                      "row('Side', null, null, null, false)), (2, null, null)");
        Pg()->SetCurrentSchema(Schema);
    }
    // The connection is closed before the schema is dropped, so that no lock of its session can
    // hold up the drop, which runs on another session. The cascade takes the types, the domain and
    // the table along.
    void TearDown() override {
        Conn.reset();
        RunSuperuserSql("drop schema " + Schema + " cascade");
    }

    TPgSQLConnection* Pg() { return dynamic_cast<TPgSQLConnection*>(Conn->IConnection()); }
    // The switch belongs to the connection and stays until it is set again, so a test that depends
    // on it sets it before its queries are opened.
    void EnableComposites(bool On) { Pg()->SetProp(prEnableComposites, On); }
    // Gives the first column of the first row as text. It goes through Conn, so it sees the
    // session's search_path and what the test has stored so far.
    std::string Scalar(const std::string& SQL) {
        TUniQuery q(nullptr);
        q.SetConnection(Conn.get());
        q.SetSQLText(SQL);
        q.Open();
        return q.Fields()[0]->AsString();
    }
    // Unprepared, every column comes as text.
    std::unique_ptr<TUniQuery> Query(const std::string& SQL, bool Unprepared = false) {
        auto q = std::make_unique<TUniQuery>(nullptr);
        q->SetConnection(Conn.get());
        q->SetSQLText(SQL);
        if (Unprepared) q->SpecificOptions().SetValue("UnpreparedExecute", "True");
        return q;
    }
};

} // namespace

TEST_F(PgRowDb, TypesAreDescribedFromTheCatalogue) {
    TPgSQLTypes* types = Pg()->GetTypes();
    TPgRowType* addr = types->GetRowType("addr");
    ASSERT_NE(addr, nullptr);
    EXPECT_TRUE(addr->IsDescribed());
    EXPECT_EQ(addr->FName, Schema + ".addr");
    EXPECT_EQ(addr->FDataType, dtObject);
    // An OID is an unsigned 32-bit number. Cast to int8 it prints as a plain decimal, which can be
    // compared with std::to_string of the provider's value.
    EXPECT_EQ(std::to_string(addr->TypeOID()), Scalar("select '" + Schema + ".addr'::regtype::oid::int8"));
    // A composite type has two OIDs: its own in pg_type and, in typrelid, that of the pg_class
    // entry that holds its attributes. The two must not be mixed up.
    EXPECT_EQ(std::to_string(addr->TableOID()),
              Scalar("select typrelid::int8 from pg_type where oid = " + std::to_string(addr->TypeOID())));
    struct Attr {
        const char* Name;
        std::uint32_t OID;
        TDataType Type;
    } expected[] = {{"street", 25, dtMemo},
                    {"num", 23, dtInt32},
                    {"pos", 600, dtMemo},
                    {"born", 1082, dtDate},
                    {"ok", 16, dtBoolean}};
    ASSERT_EQ(addr->GetAttributeCount(), 5);
    // Adds up the sizes to check that the attributes lie one after another without gaps: each must
    // start where the one before it ends, and FSize must be the sum of them all.
    int offset = 0;
    for (int i = 0; i < 5; ++i) {
        const auto* a = static_cast<const TPgAttribute*>(addr->GetAttributes(i));
        EXPECT_EQ(a->FName, expected[i].Name);
        EXPECT_EQ(a->FTypeOID, expected[i].OID) << a->FName;
        EXPECT_EQ(a->FDataType, expected[i].Type) << a->FName;
        EXPECT_EQ(a->FAttributeNo, i + 1);
        EXPECT_EQ(a->FOffset, offset) << a->FName;
        offset += a->FSize;
    }
    EXPECT_EQ(addr->FSize, offset);
    // The buffer is larger than the attribute data by five, for a type of five attributes.
    EXPECT_EQ(addr->BufferSize(), offset + 5);

    // The same type by OID and by its qualified name; the cache answers
    // again without asking.
    EXPECT_EQ(types->GetRowType(addr->TypeOID()), addr);
    EXPECT_EQ(types->GetRowType(Schema + ".addr"), addr);
    TPgRowType* person = types->GetRowType("person");
    ASSERT_NE(person, nullptr);
    EXPECT_EQ(person->GetAttributes(1)->FDataType, dtObject);
    const auto* home = dynamic_cast<const TPgRowType*>(person->GetAttributes(1)->ObjectType());
    ASSERT_NE(home, nullptr) << "a nested row is a row whatever the switch";
    EXPECT_EQ(home->TypeOID(), addr->TypeOID());
    EXPECT_EQ(home->GetAttributeCount(), 5);

    // Types the catalogue does not hold.
    EXPECT_EQ(types->GetRowType("nosuch"), nullptr);
    // Types made directly, rather than through GetRowType, are owned by the test, so Ref releases
    // them even when an assertion leaves early.
    Ref<TPgRowType> missing(new TPgRowType());
    EXPECT_FALSE(missing->Describe(Pg(), std::uint32_t(1)));
    EXPECT_FALSE(missing->IsDescribed());
    Ref<TPgRowType> notRow(new TPgRowType());
    EXPECT_FALSE(notRow->Describe(Pg(), std::string("price"))) << "a domain is no composite type";

    const std::uint32_t priceOid = std::stoul(Scalar("select 'price'::regtype::oid::int8"));
    TPgDomainType* price = types->GetDomainType(priceOid);
    ASSERT_NE(price, nullptr);
    EXPECT_TRUE(price->IsDescribed());
    EXPECT_EQ(price->BaseTypeOID(), 1700u);

    // How a name is split.
    EXPECT_EQ(missing->NameRestrictions(Pg(), "public.MyType"),
              "DATATYPE_SCHEMA=public\r\nDATATYPE_NAME=mytype\r\nDATATYPE_TYPE=c");
    EXPECT_EQ(missing->NameRestrictions(Pg(), "mytype"),
              "DATATYPE_SCHEMA=" + Schema + "\r\nDATATYPE_NAME=mytype\r\nDATATYPE_TYPE=c");

    // The connection makes untyped rows, and nothing else.
    TDBObject* made = Pg()->CreateObject(dtObject, nullptr);
    EXPECT_NE(dynamic_cast<TPgRow*>(made), nullptr);
    made->Free();
    EXPECT_THROW(Pg()->CreateObject(dtArray, nullptr), Exception);
}

// A nested row type met while describing the outer one on the spare
// connection is the entry of the asking connection's catalogue: asked for
// again by OID, by name, or through another outer type, it is the same
// object, described once.
TEST_F(PgRowDb, ANestedTypeIsCachedOnceWhateverPathFindsIt) {
    // The type reaches addr by two paths: directly through at, and through the home member of who.
    // Both must end at the same cached object.
    Conn->ExecSQL("create type visit as (who person, at addr)");
    for (const bool spare : {true, false}) {
        SCOPED_TRACE(spare ? "on the spare connection" : "on the connection itself");
        // A connection of its own each pass, with a catalogue of its own.
        auto conn = pgtest::TestDbConnection();
        conn->Connect();
        auto* pg = dynamic_cast<TPgSQLConnection*>(conn->IConnection());
        ASSERT_NE(pg, nullptr);
        // Set before the first type lookup, because it decides which connection that lookup uses.
        pg->SetProp(prMultipleConnections, spare);
        // The path set in SetUp holds only for the session of Conn, so this new session needs its
        // own.
        conn->ExecSQL("set search_path to " + Schema);
        pg->SetCurrentSchema(Schema);
        TPgSQLTypes* types = pg->GetTypes();
        TPgRowType* person = types->GetRowType("person");
        ASSERT_NE(person, nullptr);
        auto* home = dynamic_cast<TPgRowType*>(person->GetAttributes(1)->ObjectType());
        ASSERT_NE(home, nullptr);
        EXPECT_TRUE(home->IsDescribed());
        const std::uint32_t addrOid = std::stoul(Scalar("select 'addr'::regtype::oid::int8"));
        EXPECT_EQ(home->TypeOID(), addrOid);
        // Asked before the GetRowType calls below, so that the entry found is the one that
        // describing person left behind.
        EXPECT_EQ(types->FindType(addrOid, PgTypeClassOf<TPgRowType>()), home);
        EXPECT_EQ(types->GetRowType(addrOid), home);
        EXPECT_EQ(types->GetRowType("addr"), home);
        TPgRowType* visit = types->GetRowType("visit");
        ASSERT_NE(visit, nullptr);
        EXPECT_EQ(visit->GetAttributes(0)->ObjectType(), person);
        EXPECT_EQ(visit->GetAttributes(1)->ObjectType(), home);
    }
}

TEST_F(PgRowDb, CompositeColumnsAreRowsWithTheirMembersAsChildFields) {
    EnableComposites(true);
    for (bool asText : {false, true}) {
        SCOPED_TRACE(asText ? "text" : "binary");
        auto q = Query("select id, p, a from people order by id", asText);
        q->Open();
        TField* p = q->FindField("p");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->DataType(), ftADT);
        // A dotted path reaches members at any depth shown here. The pointer is asserted because
        // the next line dereferences it.
        TField* street = q->FindField("p.home.street");
        ASSERT_NE(street, nullptr);
        EXPECT_EQ(street->AsString(), "Main St");
        EXPECT_EQ(q->FieldByName("p.home.num")->AsInteger(), 10);
        EXPECT_TRUE(q->FieldByName("p.home.ok")->AsBoolean());
        EXPECT_EQ(q->FieldByName("p.home.born")->AsDateTime(), EncodeDate(2000, 1, 31));
        EXPECT_TRUE(q->FieldByName("p.note")->IsNull());
        EXPECT_TRUE(q->FieldByName("a.num")->IsNull());
        EXPECT_EQ(q->FieldByName("a.street")->AsString(), "Side");
        EXPECT_FALSE(q->FieldByName("a.ok")->AsBoolean());
        q->Next();
        // On row 2 the whole column is null. Its member fields still exist and read as null, even
        // two levels down, instead of raising an error.
        EXPECT_TRUE(q->FieldByName("p")->IsNull());
        EXPECT_TRUE(q->FieldByName("p.home.street")->IsNull());
    }
    // With composites off (as the universal layer sets up a connection) the
    // same column is the server's text.
    EnableComposites(false);
    auto q = Query("select p from people where id = 1");
    q->Open();
    EXPECT_NE(q->Fields()[0]->DataType(), ftADT);
    EXPECT_EQ(q->Fields()[0]->AsString(), AnnText);
}

// Edits of members, nested ones and members of a null row included, are
// posted as the whole row; an untouched composite column is left alone.
TEST_F(PgRowDb, MemberEditsArePostedThroughAQuery) {
    EnableComposites(true);
    for (bool asText : {false, true}) {
        SCOPED_TRACE(asText ? "text" : "binary");
        // The first pass leaves edited values in both rows, so each pass puts the starting values
        // back before it opens its query.
        Conn->ExecSQL("update people set p = row('Ann', row('Main St', 10, point(1,2), '2000-01-31', true), "
                      "null), a = row('Side', null, null, null, false) where id = 1");
        Conn->ExecSQL("update people set p = null, a = null where id = 2");
        auto q = Query("select id, p, a from people order by id", asText);
        q->Open();
        q->Edit();
        // The quotes and the comma have a meaning in the text form of a composite, and home is
        // itself nested in p, so this value goes wrong if either level of quoting is missed.
        q->FieldByName("p.home.street")->SetAsString("Elm \"2\", back");
        q->FieldByName("p.home.num")->Clear();
        q->FieldByName("p.note")->SetAsString("moved");
        q->Post();
        EXPECT_EQ(q->FieldByName("p.home.street")->AsString(), "Elm \"2\", back");
        // The coalesce is needed because joining a null with || makes the whole string null. The
        // date and the name were not edited, and show that posting the whole row keeps the other
        // members.
        EXPECT_EQ(Scalar("select (p).home.street || '|' || coalesce((p).home.num::text, 'null') || '|' || "
                         "(p).note || '|' || (p).home.born || '|' || (p).name from people where id = 1"),
                  "Elm \"2\", back|null|moved|2000-01-31|Ann");
        EXPECT_EQ(Scalar("select a::text from people where id = 1"), "(Side,,,,f)");
        q->Next();
        q->Edit();
        // The column is null here, so setting one member has to create a row around it: a becomes
        // (,7,,,) with four null members, while the untouched p stays null.
        q->FieldByName("a.num")->SetAsInteger(7);
        q->Post();
        EXPECT_EQ(Scalar("select coalesce(a::text, 'null') || '|' || coalesce(p::text, 'null') from people "
                         "where id = 2"),
                  "(,7,,,)|null");
        // Reopened, the stored values read back.
        q->Close();
        q->Open();
        EXPECT_EQ(q->FieldByName("p.note")->AsString(), "moved");
        EXPECT_TRUE(q->FieldByName("p.home.num")->IsNull());
        q->Next();
        EXPECT_EQ(q->FieldByName("a.num")->AsInteger(), 7);
    }
}

TEST_F(PgRowDb, RowsTravelAsParametersInBinaryAndText) {
    for (bool composites : {true, false}) {
        SCOPED_TRACE(composites ? "binary" : "text");
        EnableComposites(composites);
        TPgRowType* addr = Pg()->GetTypes()->GetRowType("addr");
        ASSERT_NE(addr, nullptr);
        // Declared before the query, so it is destroyed after it, and the parameter's object
        // outlives its use.
        Ref<TPgRow> row(new TPgRow(addr));
        row->SetAttrValue("street", "Rua \"A\", 5");
        row->SetAttrValue("num", Null());
        row->SetAttrAsString("pos", "(3.5,-4)");
        // The member born is never set and num is set to null. Both arrive as null, the empty
        // places in the expected text.
        row->SetAttrValue("ok", true);

        auto q = Query("select (:a::addr)::text, (:a::addr).street, (:a::addr).num is null");
        if (composites)
            static_cast<TUniParam*>(q->ParamByName("a"))->SetAsObject(row.P);
        else
            q->ParamByName("a")->SetAsString(row->AsString());
        q->Open();
        EXPECT_EQ(q->Fields()[0]->AsString(), "(\"Rua \"\"A\"\", 5\",,\"(3.5,-4)\",,t)");
        EXPECT_EQ(q->Fields()[1]->AsString(), "Rua \"A\", 5");
        EXPECT_TRUE(q->Fields()[2]->AsBoolean());
    }
}

TEST_F(PgRowDb, TheLoaderCopiesCompositeColumnsInBothForms) {
    for (bool textMode : {false, true}) {
        SCOPED_TRACE(textMode ? "text COPY" : "binary COPY");
        // Both passes load ids 1 and 2, which would break the primary key if the rows of the first
        // pass were still there.
        Conn->ExecSQL("truncate people");
        std::unique_ptr<TCRLoader> loader = Pg()->GetLoaderClass().Create();
        loader->SetConnection(Pg());
        loader->SetTableName(Schema + ".people");
        loader->SetProp(prTextMode, textMode);
        loader->CreateColumns();
        loader->Prepare();
        loader->PutColumnData(0, 1, 1);
        // Columns count from 0 and rows from 1. Composite values are given as text in both modes,
        // so for the binary COPY the loader has to turn them into rows itself.
        loader->PutColumnData(1, 1, AnnText);
        loader->PutColumnData(2, 1, "(\"x, y\",7,,,)");
        loader->PutColumnData(0, 2, 2);
        // A null column and a row whose members are all null are different values: the first must
        // read back as null, the second as (,,,,).
        loader->PutColumnData(1, 2, Null());
        loader->PutColumnData(2, 2, "(,,,,)");
        loader->DoLoad();
        loader->Finish();
        EXPECT_EQ(Scalar("select p::text from people where id = 1"), AnnText);
        EXPECT_EQ(Scalar("select a::text from people where id = 1"), "(\"x, y\",7,,,)");
        EXPECT_EQ(Scalar("select coalesce(p::text, 'null') from people where id = 2"), "null");
        EXPECT_EQ(Scalar("select a::text from people where id = 2"), "(,,,,)");
    }
}
