// PostGIS geometry values against the real server with the extension: the
// readers and writers compared with the server's own ST_AsEWKB and
// ST_AsEWKT, and every kind edited through a TUniQuery and stored back
// unchanged, with geometries as value objects and as plain text.
#include "data/access/CRLoader.h"
#include "data/access/Uni.h"
#include "data/postgresql/PgClassesUni.h"
#include "data/postgresql/PgGis.h"
#include "data/postgresql/PgSQLLoader.h"
#include "data/postgresql/PostgreSQLUniProvider.h"
#include "data/types/CRDataTypeMap.h"

#include "support/TestDb.h"
#include "support/UniTestConnection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

using testsupport::TestDb;

namespace {

// Literals the server reads; one of every kind, with SRIDs, empties and
// the four dimensions.
const char* const Cases[] = {
    "POINT(1 2)",
    "SRID=4326;POINT(-71.06 42.36)",
    "POINT(0.1 1.2345678901234567)",
    "POINT Z (1 2 3)",
    "POINT M (1 2 3)",
    "POINT ZM (1 2 3 4)",
    "POINT EMPTY",
    "SRID=4326;POINT EMPTY",
    "LINESTRING(0 0,1 1,2 1)",
    "LINESTRING EMPTY",
    "SRID=3857;LINESTRING Z (0 0 0,1 1 1)",
    "LINESTRING M (0 0 5,1 1 6)",
    "POLYGON((0 0,4 0,4 4,0 4,0 0),(1 1,2 1,2 2,1 1))",
    "POLYGON EMPTY",
    "POLYGON ZM ((0 0 0 0,1 0 0 0,1 1 0 0,0 0 0 0))",
    "MULTIPOINT((1 2),(3 4))",
    "MULTIPOINT Z ((1 2 3),(4 5 6))",
    "MULTIPOINT EMPTY",
    "MULTILINESTRING((0 0,1 1),(2 2,3 3))",
    "MULTILINESTRING EMPTY",
    "MULTIPOLYGON(((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6,5 5)))",
    "SRID=4326;MULTIPOLYGON EMPTY",
    "GEOMETRYCOLLECTION(POINT(1 2),LINESTRING(0 0,1 1),POLYGON((0 0,1 0,1 1,0 0)))",
    "GEOMETRYCOLLECTION EMPTY",
    "GEOMETRYCOLLECTION(POINT EMPTY,GEOMETRYCOLLECTION(POINT(1 2)))",
    "GEOMETRYCOLLECTION M (POINT M (1 2 3))",
    "CIRCULARSTRING(0 0,1 1,2 0)",
    "COMPOUNDCURVE((0 0,1 1),CIRCULARSTRING(1 1,2 2,3 1))",
    "CURVEPOLYGON(CIRCULARSTRING(0 0,4 0,4 4,0 4,0 0),(1 1,3 3,3 1,1 1))",
    "MULTICURVE((0 0,5 5),CIRCULARSTRING(4 0,4 4,8 4))",
    "MULTISURFACE(((0 0,1 0,1 1,0 0)),CURVEPOLYGON(CIRCULARSTRING(0 0,4 0,4 4,0 4,0 0)))",
    "TRIANGLE((0 0,0 9,9 0,0 0))",
    "TIN(((0 0 0,0 0 1,0 1 0,0 0 0)),((0 0 0,0 1 0,1 1 0,0 0 0)))",
    "POLYHEDRALSURFACE(((0 0 0,0 1 0,1 1 0,0 0 0)))",
};

std::string Quoted(const std::string& Text) {
    std::string s = "'";
    for (char c : Text)
        s += c == '\'' ? std::string("''") : std::string(1, c);
    return s + "'";
}

struct Value {
    TPgGisGeometry* P = new TPgGisGeometry;
    ~Value() { P->Free(); }
    TPgGisGeometry* operator->() const { return P; }
};

struct PgGis : pgtest::UniQueryTest {

    void SetUp() override {
        ASSERT_FALSE(TestDb().GisDatabase.empty())
            << "PostGIS is not installed in the test cluster (scripts/install-deps)";
        Conn = pgtest::TestDbConnection();
        Conn->SetDatabase(TestDb().GisDatabase);
        Conn->Connect();
    }
    void TearDown() override { Conn.reset(); }

    // The table "shapes" (id, g, original), empty, and the rows that give
    // every case its number from 1 in both columns, for an INSERT.
    std::string CreateShapes() {
        Exec("create temp table shapes (id int primary key, g geometry, original geometry)");
        std::string values;
        for (size_t i = 0; i < std::size(Cases); ++i)
            values += std::string(i ? "," : "") + "(" + std::to_string(i + 1) + "," + Quoted(Cases[i]) + "," +
                      Quoted(Cases[i]) + ")";
        return values;
    }
};

} // namespace

TEST_F(PgGis, ReadersAndWritersAgreeWithTheServer) {
    for (const char* literal : Cases) {
        SCOPED_TRACE(literal);
        const std::string g = Quoted(literal) + "::geometry";
        // The server's text output of a geometry is its hex binary form.
        Value v;
        v->SetAsString(Scalar("select " + g + "::text"));
        EXPECT_EQ(v->AsBinary(), Scalar("select upper(encode(ST_AsEWKB(" + g + ", 'NDR'), 'hex'))"));
        // The extended text written is read by the server as the same value.
        EXPECT_EQ(Scalar("select ST_AsEWKB(" + Quoted(v->AsString()) + "::geometry) = ST_AsEWKB(" + g + ")"),
                  "True")
            << v->AsString();
        // The server's own extended text is read as the same value.
        Value fromText;
        fromText->SetAsString(Scalar("select ST_AsEWKT(" + g + ")"));
        EXPECT_EQ(
            Scalar("select ST_AsEWKT(" + Quoted(fromText->AsBinary()) + "::geometry) = ST_AsEWKT(" + g + ")"),
            "True")
            << fromText->AsString();
    }
}

// Texts written the way people write them, which the server reads: each is
// read here as the value the server makes of it (compared through
// ST_AsEWKT and ST_SRID).
TEST_F(PgGis, TextsTheServerAcceptsAreReadAsTheServerReadsThem) {
    const char* const texts[] = {
        "POINT( 1 2 )",
        "POINT (1 2)",
        "POINT Z ( 1 2 3 )",
        "LINESTRING( 0 0 , 1 1 )",
        "SRID=-1;POINT(1 2)",
        "SRID=0;POINT(1 2)",
        "SRID=4326;POINT( -71.06 42.36 )",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const std::string g = Quoted(text) + "::geometry";
        Value v;
        ASSERT_NO_THROW(v->SetAsString(text));
        EXPECT_EQ(Scalar("select ST_AsEWKT(" + Quoted(v->AsString()) + "::geometry)"),
                  Scalar("select ST_AsEWKT(" + g + ")"));
        EXPECT_EQ(std::to_string(v->Value().SRID().AsCardinal()), Scalar("select ST_SRID(" + g + ")"));
        EXPECT_EQ(Scalar("select ST_AsEWKB(" + Quoted(v->AsBinary()) + "::geometry) = ST_AsEWKB(" + g + ")"),
                  "True")
            << v->AsBinary();
    }
}

// Through TUniQuery a geometry column is the server's hex binary text; the
// application reads it with TPgGisGeometry and writes extended text made
// by it.
TEST_F(PgGis, EveryKindRoundTripsThroughAQueryEdit) {
    const std::string values = CreateShapes();
    const int count = static_cast<int>(std::size(Cases));
    // Rows read in text through the simple protocol and through the
    // extended one.
    for (const bool unprepared : {true, false}) {
        SCOPED_TRACE(unprepared ? "simple" : "extended");
        Exec("delete from shapes");
        Exec("insert into shapes values " + values);
        auto q =
            Query("select id, g, upper(encode(ST_AsEWKB(g, 'NDR'), 'hex')) as ewkb from shapes order by id");
        q->SpecificOptions().SetValue("UnpreparedExecute", unprepared ? "True" : "False");
        q->Open();
        ASSERT_EQ(q->RecordCount(), count);
        // Every value is written back as it was read.
        while (!q->Eof()) {
            const std::string read = q->FieldByName("g")->AsString();
            Value v;
            v->SetAsString(read);
            EXPECT_EQ(v->AsBinary(), q->FieldByName("ewkb")->AsString()) << read;
            q->Edit();
            q->FieldByName("g")->SetAsString(read);
            q->Post();
            q->Next();
        }
        EXPECT_EQ(Scalar("select count(*) from shapes where ST_AsEWKB(g) = ST_AsEWKB(original)"),
                  std::to_string(count));
        // And every row takes the next row's value as extended text.
        q->First();
        while (!q->Eof()) {
            const int row = q->FieldByName("id")->AsInteger();
            Value next;
            next->SetAsString(Cases[row % count]);
            q->Edit();
            q->FieldByName("g")->SetAsString(next->AsString());
            q->Post();
            q->Next();
        }
        EXPECT_EQ(Scalar("select count(*) from shapes a join shapes b on b.id = a.id % " +
                         std::to_string(count) + " + 1 where ST_AsEWKB(a.g) = ST_AsEWKB(b.original)"),
                  std::to_string(count));
    }
}

// With geometry values enabled on the provider connection a geometry column
// of a TUniQuery is a variant field whose value is the geometry's extended
// text while the record keeps the geometry value; edits in extended text,
// in hex binary and to null are stored back, and a text that is no
// geometry is refused without touching the record.
TEST_F(PgGis, GeometryValuesAreQueryFields) {
    Conn->IConnection()->SetProp(prEnablePgGis, true);
    const std::string values = CreateShapes();
    const int count = static_cast<int>(std::size(Cases));
    for (const bool unprepared : {true, false}) {
        SCOPED_TRACE(unprepared ? "text" : "binary");
        Exec("delete from shapes");
        Exec("insert into shapes values " + values);
        auto q = Query("select id, g from shapes order by id");
        q->SpecificOptions().SetValue("UnpreparedExecute", unprepared ? "True" : "False");
        q->Open();
        ASSERT_EQ(q->RecordCount(), count);
        TField* g = q->FieldByName("g");
        EXPECT_EQ(g->DataType(), ftVariant);
        // Read as the value object, as text and as a variant.
        while (!q->Eof()) {
            const int row = q->FieldByName("id")->AsInteger();
            Value expected;
            expected->SetAsString(Cases[row - 1]);
            auto* held = dynamic_cast<TPgGisGeometry*>(q->GetFieldObject(std::string("g")));
            ASSERT_NE(held, nullptr);
            EXPECT_EQ(held->AsBinary(), expected->AsBinary()) << Cases[row - 1];
            EXPECT_EQ(g->AsString(), held->AsString());
            EXPECT_EQ(g->AsVariant().AsString(), held->AsString());
            q->Next();
        }
        // Every row takes the next row's value, in extended text and in
        // hex binary by turns.
        q->First();
        while (!q->Eof()) {
            const int row = q->FieldByName("id")->AsInteger();
            Value next;
            next->SetAsString(Cases[row % count]);
            q->Edit();
            g->SetAsString(row % 2 ? next->AsString() : next->AsBinary());
            q->Post();
            auto* held = dynamic_cast<TPgGisGeometry*>(q->GetFieldObject(std::string("g")));
            ASSERT_NE(held, nullptr);
            EXPECT_EQ(held->AsBinary(), next->AsBinary());
            q->Next();
        }
        EXPECT_EQ(Scalar("select count(*) from shapes a join shapes b on b.id = a.id % " +
                         std::to_string(count) + " + 1 where ST_AsEWKB(a.g) = ST_AsEWKB(b.original)"),
                  std::to_string(count));
        // Null, and a text that is no geometry.
        q->First();
        q->Edit();
        g->Clear();
        q->Post();
        EXPECT_TRUE(g->IsNull());
        EXPECT_EQ(Scalar("select count(*) from shapes where id = 1 and g is null"), "1");
        q->Next();
        const std::string before = g->AsString();
        q->Edit();
        EXPECT_ANY_THROW(g->SetAsString("NOT A GEOMETRY"));
        q->Cancel();
        EXPECT_EQ(g->AsString(), before);
        q->Close();
        q->Open();
        EXPECT_TRUE(q->FieldByName("g")->IsNull());
        q->Next();
        EXPECT_EQ(q->FieldByName("g")->AsString(), before);
    }
}

// With geometry values enabled on the provider connection a geometry or
// geography column holds TPgGisGeometry objects, read from the server's text
// and sent back as parameters in text and in binary.
TEST_F(PgGis, ProviderRecordSetsHoldGeometryObjects) {
    auto* c = dynamic_cast<TPgSQLConnection*>(Conn->IConnection());
    ASSERT_NE(c, nullptr);
    c->SetProp(prEnablePgGis, true);
    Exec("create temp table shapes (id int primary key, g geometry, original geometry)");
    const int count = static_cast<int>(std::size(Cases));
    for (int i = 0; i < count; ++i)
        Exec("insert into shapes values (" + std::to_string(i + 1) + "," + Quoted(Cases[i]) + "," +
             Quoted(Cases[i]) + ")");
    // Null rows before and after values.
    Exec("insert into shapes values (0, null, null), (" + std::to_string(count + 1) + ", null, null)");

    std::unique_ptr<TCRRecordSet> rs = c->CreateRecordSet();
    rs->SetSQL("select id, g, upper(encode(ST_AsEWKB(g, 'NDR'), 'hex')), 'SRID=4326;POINT(10 20)'::geography "
               "from shapes order by id");
    rs->Open();
    ASSERT_EQ(rs->Fields()[1]->DataType(), dtPgGis);
    ASSERT_EQ(rs->Fields()[3]->DataType(), dtPgGis);
    std::vector<TPgGisGeometry*> read;
    void* buf = rs->AllocRecBuf();
    rs->SetToBegin();
    for (;;) {
        rs->GetNextRecord(buf);
        if (rs->GetEOF()) break;
        auto* g = dynamic_cast<TPgGisGeometry*>(TPgSQLRecordSet::FieldObject(buf, *rs->Fields()[1]));
        ASSERT_NE(g, nullptr);
        Variant id, ewkb;
        rs->GetFieldAsVariant(*rs->Fields()[0], buf, id);
        if (id.AsInteger() == 0 || id.AsInteger() == count + 1) {
            EXPECT_TRUE(rs->GetNull(*rs->Fields()[1], buf));
            continue;
        }
        rs->GetFieldAsVariant(*rs->Fields()[2], buf, ewkb);
        EXPECT_EQ(g->AsBinary(), ewkb.AsString());
        auto* geography = dynamic_cast<TPgGisGeometry*>(TPgSQLRecordSet::FieldObject(buf, *rs->Fields()[3]));
        ASSERT_NE(geography, nullptr);
        EXPECT_EQ(geography->AsString(), "SRID=4326;POINT(10 20)");
        auto* copy = new TPgGisGeometry;
        copy->Assign(*g);
        read.push_back(copy);
    }
    TData::FreeRecBuf(buf);
    rs->Close();
    ASSERT_EQ(static_cast<int>(read.size()), count);

    // The objects go back as parameters, by the simple and the extended
    // protocol, and are stored unchanged.
    for (const bool simple : {true, false}) {
        SCOPED_TRACE(simple ? "simple" : "extended");
        Exec("update shapes set g = null");
        std::unique_ptr<TCRCommand> cmd = c->CreateCommand();
        cmd->SetProp(prSimpleQueryExecute, simple);
        cmd->SetSQL("update shapes set g = :g where id = :id");
        for (int i = 0; i < count; ++i) {
            cmd->Params().FindParam("id")->SetDataType(dtInteger);
            cmd->Params().FindParam("id")->SetValue(Variant(i + 1));
            cmd->Params().FindParam("g")->SetDataType(dtPgGis);
            cmd->Params().FindParam("g")->SetValue(read[size_t(i)]->ToVariant());
            cmd->Execute();
        }
        EXPECT_EQ(Scalar("select count(*) from shapes where ST_AsEWKB(g) = ST_AsEWKB(original)"),
                  std::to_string(count));
    }
    for (TPgGisGeometry* g : read)
        g->Free();
}

// The COPY loader fills a geometry column in COPY's text and binary forms,
// from geometry values and, with geometry values off, from texts in
// either form.
TEST_F(PgGis, LoaderCopiesGeometries) {
    Exec("drop table if exists mt_load_shapes");
    Exec("create table mt_load_shapes (id int primary key, g geometry)");
    const int count = static_cast<int>(std::size(Cases));
    for (const bool objects : {false, true}) {
        Conn->IConnection()->SetProp(prEnablePgGis, objects);
        for (const bool text : {true, false}) {
            SCOPED_TRACE(std::string(objects ? "objects" : "strings") + (text ? ", text" : ", binary"));
            Exec("truncate mt_load_shapes");
            std::unique_ptr<TCRLoader> made = Conn->IConnection()->GetLoaderClass().Create();
            std::unique_ptr<TPgSQLLoader> loader(dynamic_cast<TPgSQLLoader*>(made.release()));
            ASSERT_NE(loader, nullptr);
            loader->SetConnection(Conn->IConnection());
            loader->SetTableName("mt_load_shapes");
            loader->SetProp(prTextMode, text);
            loader->CreateColumns();
            loader->Prepare();
            std::vector<TPgGisGeometry*> values;
            for (int i = 0; i < count; ++i) {
                loader->PutColumnData(0, i + 1, Variant(i + 1));
                if (objects) {
                    values.push_back(new TPgGisGeometry(Cases[i]));
                    loader->PutColumnData(1, i + 1, values.back()->ToVariant());
                } else {
                    loader->PutColumnData(1, i + 1, Variant(Cases[i]));
                }
            }
            loader->DoLoad();
            loader->Finish();
            for (TPgGisGeometry* v : values)
                v->Free();
            std::string same;
            for (int i = 0; i < count; ++i)
                same += std::string(i ? " and " : "") +
                        "(select ST_AsEWKB(g) from mt_load_shapes where id = " + std::to_string(i + 1) +
                        ") = ST_AsEWKB(" + Quoted(Cases[i]) + "::geometry)";
            EXPECT_EQ(Scalar("select " + same), "True");
        }
    }
    Exec("drop table mt_load_shapes");
}

// A mapping rule presents a geometry column (geometry values on) as text,
// bytes, a memo or a blob: every kind reads as its extended text, and an edit in
// extended text or hex binary is stored back; a value that is no geometry
// is refused and the row keeps its geometry.
TEST_F(PgGis, MappingRulesPresentGeometriesAsTextAndBytes) {
    Conn->IConnection()->SetProp(prEnablePgGis, true);
    const std::string values = CreateShapes();
    const int count = static_cast<int>(std::size(Cases));
    struct Rule {
        const char* Text;
        TFieldType Type;
        bool Bytes; // read with AsBytes, written in hex binary
    };
    const Rule rules[] = {
        {"[g] -> String(2000)", ftString, false},
        {"[g] -> WideString(2000)", ftWideString, false},
        {"[g] -> VarBytes(2000)", ftVarBytes, true},
        {"[g] -> Bytes(2000)", ftBytes, true},
        {"[g] -> Memo", ftMemo, false},
        {"[g] -> WideMemo", ftWideMemo, false},
        {"[g] -> Blob", ftBlob, true},
    };
    for (const Rule& rule : rules) {
        for (const bool unprepared : {true, false}) {
            SCOPED_TRACE(std::string(rule.Text) + (unprepared ? ", text" : ", binary"));
            Exec("delete from shapes");
            Exec("insert into shapes values " + values);
            auto q = Query("select id, g from shapes order by id");
            q->SpecificOptions().SetValue("UnpreparedExecute", unprepared ? "True" : "False");
            q->DataTypeMap().AddRule(rule.Text);
            q->Open();
            ASSERT_EQ(q->RecordCount(), count);
            TField* g = q->FieldByName("g");
            EXPECT_EQ(g->DataType(), rule.Type);
            auto read = [&] {
                if (!rule.Bytes) return g->AsString();
                // Fixed bytes come padded with zeros.
                const std::vector<std::uint8_t> b = g->AsBytes();
                return std::string(b.begin(), std::find(b.begin(), b.end(), 0));
            };
            while (!q->Eof()) {
                const int row = q->FieldByName("id")->AsInteger();
                Value expected;
                expected->SetAsString(Cases[row - 1]);
                // (A kind read in binary may name its dimension other
                // than the literal did; the value is the same.)
                Value got;
                got->SetAsString(read());
                EXPECT_EQ(got->AsBinary(), expected->AsBinary()) << Cases[row - 1];
                // Each row takes the next row's value.
                Value next;
                next->SetAsString(Cases[row % count]);
                q->Edit();
                if (rule.Bytes) {
                    const std::string hex = next->AsBinary();
                    g->SetAsBytes(std::vector<std::uint8_t>(hex.begin(), hex.end()));
                } else {
                    g->SetAsString(next->AsString());
                }
                q->Post();
                Value stored;
                stored->SetAsString(read());
                EXPECT_EQ(stored->AsBinary(), next->AsBinary());
                q->Next();
            }
            EXPECT_EQ(Scalar("select count(*) from shapes a join shapes b on b.id = a.id % " +
                             std::to_string(count) + " + 1 where ST_AsEWKB(a.g) = ST_AsEWKB(b.original)"),
                      std::to_string(count));
            q->First();
            const std::string before = read();
            q->Edit();
            EXPECT_THROW(g->SetAsString("NOT A GEOMETRY"), EDataMappingError);
            q->Cancel();
            EXPECT_EQ(read(), before);
            // A cancelled edit leaves the fetched value as it was.
            q->Edit();
            g->SetAsString("POINT(7 7)");
            q->Cancel();
            EXPECT_EQ(read(), before);
            EXPECT_EQ(Scalar("select ST_AsEWKB(g) = ST_AsEWKB(" + Quoted(before) +
                             "::geometry) from shapes "
                             "where id = " +
                             q->FieldByName("id")->AsString()),
                      "True");
            // A cleared field stores null.
            q->Edit();
            g->Clear();
            q->Post();
            EXPECT_TRUE(g->IsNull());
            EXPECT_EQ(Scalar("select g is null from shapes where id = " + q->FieldByName("id")->AsString()),
                      "True");
        }
    }
}

// Binary COPY of many geometries given as texts (geometry values off):
// extended text and hex binary by turns, with nulls among them.
TEST_F(PgGis, BinaryCopyLoadsGeometryTexts) {
    const int count = static_cast<int>(std::size(Cases));
    Exec("drop table if exists mt_load_many");
    Exec("create table mt_load_many (id int primary key, g geometry)");
    Exec("create temp table cases (k int, g geometry)");
    std::string values;
    for (int i = 0; i < count; ++i)
        values += std::string(i ? "," : "") + "(" + std::to_string(i) + "," + Quoted(Cases[i]) + ")";
    Exec("insert into cases values " + values);
    std::vector<std::string> hex;
    for (const char* literal : Cases) {
        Value v;
        v->SetAsString(literal);
        hex.push_back(v->AsBinary());
    }

    std::unique_ptr<TCRLoader> made = Conn->IConnection()->GetLoaderClass().Create();
    std::unique_ptr<TPgSQLLoader> loader(dynamic_cast<TPgSQLLoader*>(made.release()));
    ASSERT_NE(loader, nullptr);
    loader->SetConnection(Conn->IConnection());
    loader->SetTableName("mt_load_many");
    loader->CreateColumns();
    loader->Prepare();
    const int rows = 10000;
    for (int row = 1; row <= rows; ++row) {
        loader->PutColumnData(0, row, Variant(row));
        const int k = row % count;
        if (row % 1000 == 0)
            loader->PutColumnData(1, row, Null());
        else
            loader->PutColumnData(1, row, Variant(row % 2 ? std::string(Cases[k]) : hex[size_t(k)]));
    }
    loader->DoLoad();
    loader->Finish();
    EXPECT_EQ(Scalar("select count(*) from mt_load_many"), std::to_string(rows));
    EXPECT_EQ(Scalar("select count(*) from mt_load_many where g is null"), std::to_string(rows / 1000));
    EXPECT_EQ(Scalar("select count(*) from mt_load_many m join cases c on c.k = m.id % " +
                     std::to_string(count) + " where ST_AsEWKB(m.g) = ST_AsEWKB(c.g)"),
              std::to_string(rows - rows / 1000));

    // A text that is no geometry abandons the load with the reader's error,
    // before anything of its row is sent; Finish then says so.
    Exec("truncate mt_load_many");
    loader->Prepare();
    loader->PutColumnData(0, 1, Variant(1));
    loader->PutColumnData(1, 1, Variant(std::string("NOT A GEOMETRY")));
    EXPECT_ANY_THROW(loader->DoLoad());
    EXPECT_THROW(loader->Finish(), Exception);
    EXPECT_EQ(Scalar("select count(*) from mt_load_many"), "0");
    Exec("drop table mt_load_many");
}
