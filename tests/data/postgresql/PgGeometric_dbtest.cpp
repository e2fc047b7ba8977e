// The server's geometric types (point, lseg, box, path, polygon, circle,
// line) through TUniQuery with geometric values enabled on the provider
// connection: read in text and in binary, edited, posted and compared
// with what the server stores.
#include "data/access/Uni.h"
#include "data/postgresql/PgClassesUni.h"
#include "data/postgresql/PgObjectsUni.h"
#include "data/postgresql/PostgreSQLUniProvider.h"

#include "support/TestDb.h"
#include "support/UniTestConnection.h"

#include <gtest/gtest.h>

namespace {

struct Shape {
    const char* Column;
    const char* Type;
    const char* Stored; // as inserted
    const char* Read;   // the value's text as the provider gives it
    const char* Edited; // a new value written through the field
};

// The server's own output texts, so the posted value can be compared with
// the column cast to text.
const Shape Shapes[] = {
    {"pt", "point", "(1.5,-2)", "(1.5,-2)", "(3,4.25)"},
    {"seg", "lseg", "[(0,0),(1,1)]", "((0,0),(1,1))", "((2,3),(-4,5))"},
    {"bx", "box", "(3,4),(1,2)", "((3,4),(1,2))", "((10,10),(-1,-1))"},
    {"opath", "path", "[(0,0),(1,1),(2,0)]", "[(0,0),(1,1),(2,0)]", "[(5,5),(6,6)]"},
    {"cpath", "path", "((0,0),(1,1),(2,0))", "((0,0),(1,1),(2,0))", "((0,0),(0.5,0.5))"},
    {"poly", "polygon", "((0,0),(1,0),(1,1))", "((0,0),(1,0),(1,1))", "((0,0),(4,0),(4,4),(0,4))"},
    {"circ", "circle", "<(1,2),3>", "<(1,2),3>", "<(-1.25,0),0.5>"},
    {"ln", "line", "{1,-1,0}", "{1,-1,0}", "{2,3,-4}"},
};

// PostgreSQL prints boxes and segments in its own bracket style.
std::string ServerText(const Shape& S, const char* Value) {
    std::string v = Value;
    if (std::string(S.Type) == "lseg") v = "[" + v.substr(1, v.size() - 2) + "]";
    if (std::string(S.Type) == "box") v = v.substr(1, v.size() - 2);
    return v;
}

struct PgGeometric : pgtest::UniQueryTest {

    void SetUp() override {
        Conn = pgtest::TestDbConnection();
        Conn->Connect();
        Conn->IConnection()->SetProp(prEnableGeometrics, true);
        std::string columns, values;
        for (const Shape& s : Shapes) {
            columns += std::string(", ") + s.Column + " " + s.Type;
            values += std::string(", '") + s.Stored + "'";
        }
        Exec("create temp table shapes (id int primary key" + columns + ")");
        Exec("insert into shapes values (1" + values + ")");
        std::string nulls;
        for (size_t i = 0; i < std::size(Shapes); ++i)
            nulls += ", null";
        Exec("insert into shapes values (2" + nulls + ")");
    }
    void TearDown() override { Conn.reset(); }
};

} // namespace

TEST_F(PgGeometric, EveryTypeIsReadEditedAndPostedThroughAQuery) {
    for (const bool unprepared : {true, false}) {
        SCOPED_TRACE(unprepared ? "text" : "binary");
        auto q = Query("select * from shapes order by id");
        q->SpecificOptions().SetValue("UnpreparedExecute", unprepared ? "True" : "False");
        q->Open();
        for (const Shape& s : Shapes) {
            SCOPED_TRACE(s.Column);
            TField* f = q->FieldByName(s.Column);
            EXPECT_EQ(f->AsString(), s.Read);
            EXPECT_EQ(f->AsVariant().AsString(), s.Read);
            auto* held = dynamic_cast<TPgGeometric*>(q->GetFieldObject(std::string(s.Column)));
            ASSERT_NE(held, nullptr);
            EXPECT_EQ(held->GetAsString(), s.Read);
        }
        q->Edit();
        for (const Shape& s : Shapes)
            q->FieldByName(s.Column)->SetAsString(s.Edited);
        q->Post();
        for (const Shape& s : Shapes) {
            SCOPED_TRACE(s.Column);
            EXPECT_EQ(q->FieldByName(s.Column)->AsString(), s.Edited);
            EXPECT_EQ(Scalar(std::string("select ") + s.Column + "::text from shapes where id = 1"),
                      ServerText(s, s.Edited));
        }
        // The null row reads as null, takes values and gives them back.
        q->Next();
        for (const Shape& s : Shapes)
            EXPECT_TRUE(q->FieldByName(s.Column)->IsNull()) << s.Column;
        q->Edit();
        for (const Shape& s : Shapes)
            q->FieldByName(s.Column)->SetAsString(s.Stored);
        q->Post();
        for (const Shape& s : Shapes)
            EXPECT_EQ(Scalar(std::string("select ") + s.Column + "::text from shapes where id = 2"),
                      ServerText(s, s.Read))
                << s.Column;
        // Back to the first state for the next pass; a cleared field is
        // stored as null.
        q->First();
        q->Edit();
        for (const Shape& s : Shapes)
            q->FieldByName(s.Column)->SetAsString(s.Stored);
        q->Post();
        q->Next();
        q->Edit();
        for (const Shape& s : Shapes)
            q->FieldByName(s.Column)->Clear();
        q->Post();
        EXPECT_EQ(Scalar("select count(*) from shapes where id = 2 and num_nulls(" +
                         [] {
                             std::string list;
                             for (const Shape& s : Shapes)
                                 list += std::string(list.empty() ? "" : ", ") + s.Column;
                             return list;
                         }() +
                         ") = " + std::to_string(std::size(Shapes))),
                  "1");
    }
}

TEST_F(PgGeometric, ATextThatIsNoShapeIsRefusedAndTheRowKept) {
    auto q = Query("select * from shapes where id = 1");
    q->Open();
    struct Bad {
        const char* Column;
        const char* Text;
    };
    for (const Bad& bad :
         {Bad{"pt", "(1 2)"}, Bad{"pt", ""}, Bad{"opath", "[(0,0),(1,1)"}, Bad{"poly", "((0,0),(x,1))"}}) {
        SCOPED_TRACE(std::string(bad.Column) + " <- " + bad.Text);
        const std::string before = q->FieldByName(bad.Column)->AsString();
        q->Edit();
        EXPECT_ANY_THROW(q->FieldByName(bad.Column)->SetAsString(bad.Text));
        q->Cancel();
        EXPECT_EQ(q->FieldByName(bad.Column)->AsString(), before);
    }
    EXPECT_EQ(Scalar("select pt::text || ' ' || opath::text || ' ' || poly::text from shapes where id = 1"),
              "(1.5,-2) [(0,0),(1,1),(2,0)] ((0,0),(1,0),(1,1))");
}

// A segment and a box are two points: a text with one point (or three) is
// refused, as the server refuses it, and the value keeps its points.
TEST_F(PgGeometric, ASegmentOrBoxOfOtherThanTwoPointsIsRefusedAndTheValueKept) {
    struct Case {
        const char* Type;
        const char* Text;
    };
    const Case cases[] = {{"lseg", "(1,2)"}, {"lseg", "[(1,2)]"},          {"lseg", "((1,2),(3,4),(5,6))"},
                          {"box", "(1,2)"},  {"box", "(1,2),(3,4),(5,6)"}, {"lseg", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Type) + " <- " + c.Text);
        EXPECT_ANY_THROW(Scalar(std::string("select '") + c.Text + "'::" + c.Type)) << "the server reads it";
        const bool segment = std::string(c.Type) == "lseg";
        TPgPointsArray* value = segment ? static_cast<TPgPointsArray*>(new TPgLSeg())
                                        : static_cast<TPgPointsArray*>(new TPgBox());
        value->SetAsString("((7,8),(9,10))");
        try {
            value->SetAsString(c.Text);
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Invalid geometric string");
        }
        EXPECT_EQ(value->GetCount(), 2);
        EXPECT_EQ(value->GetAsString(), "((7,8),(9,10))");
        value->Free();
    }
}
