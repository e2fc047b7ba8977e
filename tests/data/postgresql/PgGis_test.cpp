// PostGIS geometry values without a server: coordinates and SRIDs, the
// extended text and hex binary forms of every kind, the value object's kind
// detection, collections' closure and continuity rules, and refusals of
// malformed input.
#include "data/postgresql/PgGis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// The message of the exception Action raises, or "<no error>".
std::string ErrorOf(const std::function<void()>& Action) {
    // Only exceptions derived from Exception are caught; one of another type passes through and
    // fails the test. The marker returned on success lets a test expect either a given message or,
    // by comparing for inequality, just that something was raised.
    try {
        Action();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "<no error>";
}

// Owns one geometry made with new and given back through Free in the destructor. Copying a holder
// would free the same pointer twice, so each test builds its own in place.
struct Value {
    TPgGisGeometry* P = new TPgGisGeometry;
    Value() = default;
    // Reads in the constructor, which suits valid text. Tests that expect a refusal build the
    // holder empty and call SetAsString inside ErrorOf, so that the exception is caught there.
    explicit Value(const std::string& Text) { P->SetAsString(Text); }
    ~Value() { P->Free(); }
    TPgGisGeometry* operator->() const { return P; }
};

} // namespace

// Fifteen digits are tried first and more are used only if they do not read back to the same
// double. 0.1 + 0.2 would come out as 0.3, which is another double, so 17 digits are written,
// while the literal 0.3 stays short. The exponent starts where 15 digits no longer hold the whole
// part (999999999999999 is plain, 1e15 is 1E15) and below 0.0001, and it carries no plus sign or
// leading zeros.
TEST(PgGisCoordinate, WritesFifteenSignificantDigitsInGeneralFormat) {
    struct Case {
        double Value;
        const char* Text;
    } cases[] = {
        {1e15, "1E15"},
        {999999999999999, "999999999999999"},
        {0.0001, "0.0001"},
        {0.00001, "1E-5"},
        {0.3, "0.3"},
        {-2.25e20, "-2.25E20"},
        // More digits only where 15 do not give the value back.
        {0.1 + 0.2, "0.30000000000000004"},
        {1.2345678901234567, "1.2345678901234567"},
        {1.5e-5, "1.5E-5"},
        {0, "0"},
        {-12.5, "-12.5"},
        {123456.789, "123456.789"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TPgGisCoordinate(c.Value).AsString(), c.Text) << c.Value;
}

// One coordinate is taken through its states in order: null when new, set from text, null again
// from empty text, then set from a double and from hex. The steps share the object, so their order
// matters.
TEST(PgGisCoordinate, ReadsDecimalTextAndHexInBothByteOrders) {
    TPgGisCoordinate c;
    EXPECT_TRUE(c.IsNull());
    EXPECT_TRUE(c.IsEmpty());
    // Reading a null coordinate raises an error instead of giving 0, which would pass for a real
    // position.
    EXPECT_EQ(ErrorOf([&] { c.AsDouble(); }), "Variable not allow the null value");
    // Blanks around the number are ignored, but the whole of the rest must be a number: a decimal
    // comma and an exponent without digits are both refused below.
    c.SetAsString(" 12.5 ");
    EXPECT_EQ(c.AsDouble(), 12.5);
    EXPECT_FALSE(c.IsNull());
    EXPECT_EQ(ErrorOf([&] { c.SetAsString("12,5"); }), "'12,5' is not a valid floating point value");
    EXPECT_EQ(ErrorOf([&] { c.SetAsString("1e"); }), "'1e' is not a valid floating point value");
    // Empty text is no error here: it clears the 12.5 read earlier and makes the coordinate null.
    c.SetAsString("");
    EXPECT_TRUE(c.IsNull());

    c.SetAsDouble(1.0);
    // The two forms hold the same eight bytes in opposite order. AsWKB puts the most significant
    // byte first, so 1.0 begins with 3FF0, and AsEWKB puts it last, so the text ends in F03F.
    EXPECT_EQ(c.AsWKB(), "3FF0000000000000");
    EXPECT_EQ(c.AsEWKB(), "000000000000F03F");
    // Hex digits are read in either case, though they are written in upper case.
    c.SetAsEWKB("000000000000f03f");
    EXPECT_EQ(c.AsDouble(), 1.0);
    // The length is checked before the digits. This text has 15 characters instead of 16 and fails
    // on length; the next one has 16 and fails on its G.
    EXPECT_EQ(ErrorOf([&] { c.SetAsWKB("3FF000000000000"); }), "Invalid value length: 3FF000000000000");
    EXPECT_EQ(ErrorOf([&] { c.SetAsWKB("3FF000000000000G"); }),
              "'3FF000000000000G' is not a valid integer value");
}

// 4326 is 10E6 in hex, so the form with the high byte first is 000010E6 and the reversed one is
// E6100000.
TEST(PgGisSRID, TextAndBothHexForms) {
    TPgGisSRID s(4326);
    EXPECT_EQ(s.AsWKB(), "000010E6");
    EXPECT_EQ(s.AsEWKB(), "E6100000");
    s.SetAsEWKB("E6100000");
    EXPECT_EQ(s.AsCardinal(), 4326u);
    // Seven characters are refused by length, although all of them are digits.
    EXPECT_EQ(ErrorOf([&] { s.SetAsString("1234567"); }), "Invalid value length: 1234567");
    s.SetAsString("");
    // An SRID differs from a coordinate here: empty text gives the number 0.
    EXPECT_EQ(s.AsCardinal(), 0u);
    EXPECT_EQ(ErrorOf([&] { s.SetAsString("12a"); }), "'12a' is not a valid integer value");
}

// Texts read by the value object and written back, with the class chosen.
TEST(PgGisText, EveryKindReadsAndWritesBack) {
    // Points have a type of their own for each dimension, while line strings share
    // dtPgGisLineString whatever theirs is. The dimension suffix is written only if the text had
    // one: POINT(1 2 3) is a PointZ and stays bare, and POINT Z (1 2 3) comes back as POINTZ(1 2
    // 3).
    struct Case {
        const char* In;
        const char* Out; // nullptr: the same text
        std::uint16_t Types;
    } cases[] = {
        {"POINT(1 2)", nullptr, dtPgGisPoint},
        {"SRID=4326;POINT(1 2)", nullptr, dtPgGisPoint},
        {"srid=4326; point (1 2)", "SRID=4326;POINT(1 2)", dtPgGisPoint},
        {"POINT(1 2 3)", nullptr, dtPgGisPointZ},
        {"POINT Z (1 2 3)", "POINTZ(1 2 3)", dtPgGisPointZ},
        {"POINTM(1 2 3)", nullptr, dtPgGisPointM},
        {"POINT(1 2 3 4)", nullptr, dtPgGisPointZM},
        {"POINT ZM (1 2 3 4)", "POINTZM(1 2 3 4)", dtPgGisPointZM},
        {"POINT EMPTY", nullptr, dtPgGisPoint},
        {"LINESTRING(1 2,3 4)", nullptr, dtPgGisLineString},
        {"LINESTRING Z (1 2 3,4 5 6)", "LINESTRINGZ(1 2 3,4 5 6)", dtPgGisLineString},
        {"LINESTRING M (1 2 3,4 5 6)", "LINESTRINGM(1 2 3,4 5 6)", dtPgGisLineString},
        {"LINESTRINGM EMPTY", nullptr, dtPgGisLineString},
        {"CIRCULARSTRING(0 0,1 1,2 0)", nullptr, dtPgGisCircularString},
        {"TRIANGLE((0 0,0 9,9 0,0 0))", nullptr, dtPgGisTriangle},
        {"MULTIPOINT((1 2),(3 4))", nullptr, dtPgGisMultiPoint},
        // As the server writes it.
        {"MULTIPOINT(1 2,3 4)", "MULTIPOINT((1 2),(3 4))", dtPgGisMultiPoint},
        {"POLYGON((0 0,4 0,4 4,0 0),(1 1,2 1,2 2,1 1))", nullptr, dtPgGisPolygon},
        {"MULTILINESTRING((1 2,3 4),(5 6,7 8))", nullptr, dtPgGisMultiLine},
        {"MULTIPOLYGON(((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6,5 5)))", nullptr, dtPgGisMultiPolygon},
        {"TIN(((0 0 0,0 0 1,0 1 0,0 0 0)),((0 0 0,0 1 0,1 1 0,0 0 0)))", nullptr, dtPgGisTIN},
        {"POLYHEDRALSURFACE(((0 0 0,0 1 0,1 1 0,0 0 0)),((0 0 0,0 0 1,0 1 1,0 0 0)))", nullptr,
         dtPgGisPolyhedralSurface},
        {"COMPOUNDCURVE((0 0,1 1),CIRCULARSTRING(1 1,2 2,3 1))", nullptr, dtPgGisCompoundCurve},
        {"MULTICURVE((0 0,5 5),CIRCULARSTRING(4 0,4 4,8 4))", nullptr, dtPgGisMultiCurve},
        {"CURVEPOLYGON(CIRCULARSTRING(0 0,4 0,4 4,0 4,0 0),(1 1,3 3,3 1,1 1))", nullptr, dtPgGisCurvePolygon},
        {"MULTISURFACE(((0 0,1 0,1 1,0 0)),CURVEPOLYGON(CIRCULARSTRING(0 0,4 0,4 4,0 4,0 0)))", nullptr,
         dtPgGisMultiSurface},
        {"GEOMETRYCOLLECTION(POINT(1 2),LINESTRING(1 2,3 4))", nullptr, dtPgGisCollection},
        {"GEOMETRYCOLLECTION EMPTY", nullptr, dtPgGisCollection},
        {"SRID=3857;GEOMETRYCOLLECTION(POINT(1 2),GEOMETRYCOLLECTION(POINT(3 4)))", nullptr,
         dtPgGisCollection},
        {"POINT(0.30000000000000004 1E15)", nullptr, dtPgGisPoint},
        {"POINT(0.300000000000000 1000000000000000)", "POINT(0.3 1E15)", dtPgGisPoint},
        {"GEOMETRYCOLLECTION(POINT EMPTY,GEOMETRYCOLLECTION(POINT(1 2)))", nullptr, dtPgGisCollection},
    };
    for (const Case& c : cases) {
        Value v(c.In);
        EXPECT_EQ(v->AsString(), c.Out ? c.Out : c.In);
        // The type is checked apart from the text, since a dimension can be implied by the count
        // of numbers without showing in the keyword.
        EXPECT_EQ(v->Value().Types(), c.Types) << c.In;
        // This holds for the EMPTY texts too: an empty geometry read from text is a value, not a
        // null.
        EXPECT_FALSE(v->IsNull()) << c.In;
        // The binary form of what was read reads back to the same value.
        Value again(v->AsBinary());
        EXPECT_EQ(again->AsBinary(), v->AsBinary()) << c.In;
    }
}

TEST(PgGisText, MalformedTextsAreRefusedWithTheirReason) {
    // Messages are compared whole, so the part they quote counts as well. It is often only the
    // piece being read when the error arose: POINT(1 x) names just x, and SRID=1234567 just the
    // number. In LINESTRING(1 2,3 4 5) the points differ in dimension, and CIRCULARSTRING(0 0,1 1)
    // has two points where an odd number is needed.
    struct Case {
        const char* In;
        const char* Error;
    } cases[] = {
        {"", "Invalid value length: "},
        {"POINTEMPTY", "Invalid variable value: POINTEMPTY"},
        {"LINESTRING M EMPTY", "Invalid variable value: LINESTRING M EMPTY"},
        {"POINT(1 2", "Invalid count of bracket"},
        {"POINT(1 2))", "Invalid count of bracket"},
        {"LINESTRING(1 2,3 4 5)", "Invalid type of variable"},
        {"CIRCULARSTRING(0 0,1 1)", "There must be an odd number of points greater than one"},
        {"POLYGON((0 0,1 0,1 1,0 1))", "The first and last points must be equal"},
        {"MULTIPOINT((1 2) (3 4))", "Invalid count of commas"},
        {"COMPOUNDCURVE((0 0,1 1),(2 2,3 3))",
         "The last point of the previos line must be equal to the first point of the next line"},
        {"TRIANGLE EMPTY", "Invalid count of bracket"},
        {"TRIANGLE((0 0,0 9,9 0,1 1))", "The first and last points must be equal"},
        {"CIRCLE(0 0,1 1)", "Invalid command format: CIRCLE(0 0,1 1)"},
        {"XYZ", "Invalid variable value: XYZ"},
        {"POINT(1 x)", "'x' is not a valid floating point value"},
        {"SRID=4326POINT(1 2)", "Invalid variable value: SRID=4326POINT(1 2)"},
        {"SRID=1234567;POINT(1 2)", "Invalid value length: 1234567"},
        {"LINESTRING()", "Invalid variable value: "},
        {"MULTIPOLYGON(((0 0,1 0,1 1,0 0))", "Invalid count of bracket"},
        {"T", "Invalid value length: T"},
    };
    for (const Case& c : cases) {
        // A new holder for each case keeps a former value from influencing the error.
        Value v;
        EXPECT_EQ(ErrorOf([&] { v->SetAsString(c.In); }), c.Error) << c.In;
    }
}

TEST(PgGisText, FailedReadKeepsOrDropsTheFormerValue) {
    // The steps build on one another: the point must survive the first failure for the second to
    // show that it is dropped. XYZ fails while the kind is being told; LINESTRING(1 2 is
    // recognised and fails later, on its bracket count.
    Value v("POINT(1 2)");
    // A kind that cannot be told keeps the former geometry.
    EXPECT_NE(ErrorOf([&] { v->SetAsString("XYZ"); }), "<no error>");
    EXPECT_EQ(v->AsString(), "POINT(1 2)");
    // A kind told but not read leaves a generic null value.
    EXPECT_NE(ErrorOf([&] { v->SetAsString("LINESTRING(1 2"); }), "<no error>");
    EXPECT_TRUE(v->IsNull());
    // A null is written as [null], which keeps it apart from an empty geometry, written with its
    // keyword and EMPTY.
    EXPECT_EQ(v->AsString(), "[null]");
}

// Binary forms as the server writes them (ST_AsEWKB in hex, NDR).
TEST(PgGisBinary, ServerFormsReadAndWriteBack) {
    // Each row is checked in both directions, so the hex must be exactly what the writer produces,
    // upper case included. The SRID and the dimensions travel inside the binary form, so a suffix
    // such as POINTZ appears in the text although no keyword was read.
    struct Case {
        const char* Hex;
        const char* Text;
    } cases[] = {
        {"0101000000000000000000F03F0000000000000040", "POINT(1 2)"},
        {"0101000020E6100000000000000000F03F0000000000000040", "SRID=4326;POINT(1 2)"},
        {"0101000080000000000000F03F00000000000000400000000000000840", "POINTZ(1 2 3)"},
        {"0101000040000000000000F03F00000000000000400000000000000840", "POINTM(1 2 3)"},
        {"01010000C0000000000000F03F000000000000004000000000000008400000000000001040", "POINTZM(1 2 3 4)"},
        {"0101000000000000000000F87F000000000000F87F", "POINT EMPTY"},
        {"01020000000200000000000000000000000000000000000000000000000000F03F000000000000F03F",
         "LINESTRING(0 0,1 1)"},
        {"010200000000000000", "LINESTRING EMPTY"},
        {"010700000000000000", "GEOMETRYCOLLECTION EMPTY"},
    };
    for (const Case& c : cases) {
        Value v(c.Hex);
        EXPECT_EQ(v->AsString(), c.Text) << c.Hex;
        EXPECT_EQ(v->AsBinary(), c.Hex) << c.Text;
    }
}

TEST(PgGisBinary, MalformedFormsAreRefusedWithTheirReason) {
    // The quoted part shows how far the reader got: a wrong first byte is named alone, a bad type
    // word with what goes with it, and bad coordinates as the data left over. For the huge element
    // count the count itself is refused, not the points missing after it. Geometry rules hold for
    // binary input too, as the unclosed ring in the last row shows.
    struct Case {
        const char* Hex;
        const char* Error;
    } cases[] = {
        {"0001000000000000000000F03F0000000000000040", "Invalid variable value: 00"},
        {"0101", "Invalid value length: 01"},
        {"0101000000000000000000F03F000000000000004000",
         "Invalid variable value: 000000000000F03F000000000000004000"},
        {"0101000080000000000000F03F0000000000000040000000000000084000",
         "Invalid value length: 000000000000F03F00000000000000400000000000000840"
         "00"},
        {"01010000a0", "Invalid variable value: 010000a0"},
        {"0101000000000000000000F03F00000000000000",
         "Invalid variable value: 000000000000F03F00000000000000"},
        {"0102000000FFFFFFFF", "Invalid value length: FFFFFFFF"},
        {"01020000000200000000000000000000000000000000000000", "Invalid variable value: "},
        {"0199000000", "Invalid variable value: 99000000"},
        {"0101000020E610", "Invalid value length: E610"},
        {"0101000000000000000000F03F000000000000004G", "'000000000000004G' is not a valid integer value"},
        {"0103000000010000000400000000000000000000000000000000000000000000000000F03F000000000000F03F000000000"
         "000F03F"
         "00000000000000000000000000000000000000000000F03F",
         "The first and last points must be equal"},
    };
    for (const Case& c : cases) {
        Value v;
        EXPECT_EQ(ErrorOf([&] { v->SetAsString(c.Hex); }), c.Error) << c.Hex;
    }
    // A line string given bare data that begins with 0 reads it as binary.
    TPgGisLineString line;
    // The quoted part is the first two characters, the place where the binary form keeps its byte
    // order.
    EXPECT_EQ(ErrorOf([&] { line.SetAsString("0 0,1 1"); }), "Invalid variable value: 0 ");
}

// Both readers descend once for each nested collection, so without a limit the depth of the input
// would set the depth of the stack. The inputs have 200 levels against the 64 allowed.
TEST(PgGisBinary, DeepNestingIsRefusedNotRecursedWithoutEnd) {
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "GEOMETRYCOLLECTION(";
    // Every bracket is closed, so the depth is the only thing left to refuse.
    text += "POINT(1 2)" + std::string(200, ')');
    Value v;
    EXPECT_EQ(ErrorOf([&] { v->SetAsString(text); }),
              "Geometry collections are nested deeper than 64 levels");
    std::string hex;
    // Each repeat is the header of a collection that announces one element, and the next header is
    // that element.
    for (int i = 0; i < 200; ++i)
        hex += "010700000001000000";
    // The innermost element is a complete point, so the hex is well formed apart from its depth.
    hex += "0101000000000000000000F03F0000000000000040";
    EXPECT_EQ(ErrorOf([&] { v->SetAsString(hex); }), "Geometry collections are nested deeper than 64 levels");
}

TEST(PgGisGeometry, TypedReadersAndAssign) {
    Value empty;
    EXPECT_TRUE(empty->IsNull());
    EXPECT_EQ(empty->AsString(), "[null]");

    Value point("SRID=4326;POINT(1 2)");
    EXPECT_EQ(point->AsPoint2D().X(), 1);
    EXPECT_EQ(point->AsPoint2D().SRID().AsCardinal(), 4326u);
    // Typed readers do not convert: a 2D point is refused as a 3D one instead of being given a Z.
    EXPECT_EQ(ErrorOf([&] { point->AsPoint3D(); }), "Invalid type of variable");
    Value z("POINT(1 2 3)");
    EXPECT_EQ(z->AsPoint3D().Z(), 3);
    Value fromBinary("0101000020E6100000000000000000F03F0000000000000040");
    // The same point read from text passes AsPoint2D above; read from hex it does not. Callers
    // that need the typed reader depend on the form the value was read from.
    EXPECT_EQ(ErrorOf([&] { fromBinary->AsPoint2D(); }), "Invalid type of variable");

    // Typed readers take the class and its descendants only.
    Value surface("POLYHEDRALSURFACE(((0 0 0,0 1 0,1 1 0,0 0 0)))");
    // A polyhedral surface is made of polygons, and a curve polygon of curves, but neither is
    // accepted as the plain collection of such parts.
    EXPECT_EQ(ErrorOf([&] { surface->AsMultiPolygon(); }), "Invalid type of variable");
    Value curved("CURVEPOLYGON(CIRCULARSTRING(0 0,4 0,4 4,0 4,0 0))");
    EXPECT_EQ(ErrorOf([&] { curved->AsMultiCurve(); }), "Invalid type of variable");

    Value polygon("POLYGON((0 0,4 0,4 4,0 0))");
    Value copy;
    // A holder without a value takes the kind of its source. One that already holds a point
    // refuses a polygon below.
    copy->Assign(*polygon.P);
    EXPECT_EQ(copy->AsString(), "POLYGON((0 0,4 0,4 4,0 0))");
    // The pointers differ because Assign copies the rings as well, so the two polygons can be
    // edited and freed independently.
    EXPECT_NE(copy->AsPolygon().GetGeom(0), polygon->AsPolygon().GetGeom(0));
    EXPECT_EQ(ErrorOf([&] { point->Assign(*polygon.P); }), "Invalid type of variable");

    // Value passes through the text form, which keeps every digit.
    Value exact;
    TPgGisPoint2D p(0.1 + 0.2, 5, "POINT");
    exact->SetValue(p);
    // Exact equality is meant: had the text form stopped at 15 digits, X would be 0.3 and the
    // check would fail.
    EXPECT_EQ(exact->AsPoint2D().X(), 0.1 + 0.2);
}

TEST(PgGisCollections, ItemRules) {
    TPgGisLineString line;
    EXPECT_TRUE(line.IsNull());
    // Setting the count to 0 does not turn a null line into an empty one; it takes an added item
    // to do away with the null.
    line.SetCount(0);
    EXPECT_TRUE(line.IsNull());
    TPgGisPoint2D a(0, 0, "POINT"), b(1, 1, "POINT"), c(2, 0, "POINT");
    line.Add(a);
    EXPECT_FALSE(line.IsNull());
    EXPECT_FALSE(line.IsEmpty());
    // The line keeps a copy of the point, so the local object stays with the caller and later
    // changes to it do not reach the line.
    EXPECT_NE(line.GetGeom(0), &a);
    TPgGisPoint3DZ z(1, 2, 3, "POINTZ");
    // The line holds 2D points, so one with a Z is refused, and the count below shows that nothing
    // was added.
    EXPECT_EQ(ErrorOf([&] { line.Add(z); }), "Invalid type of variable");
    EXPECT_EQ(line.GetCount(), 1u);
    EXPECT_EQ(ErrorOf([&] { line.GetGeom(1); }), "Index out of range");

    TPgGisLineString fresh;
    // A new line has no valid position, not even 0, so its first item must come through Add.
    EXPECT_EQ(ErrorOf([&] { fresh.Insert(0, a); }), "Index out of range");

    TPgGisPolygon polygon;
    polygon.SetAsString("POLYGON((0 0,4 0,4 4,0 4,0 0))");
    // This is the polygon's own ring, not a copy, so the edit made through it shows in the
    // polygon's text below.
    auto& ring = static_cast<TPgGisLinearRing&>(*polygon.GetGeom(0));
    // The first and last points of a ring must stay equal. Deleting an end or adding behind it
    // would open the ring, so both are refused.
    EXPECT_EQ(ErrorOf([&] { ring.Delete(0); }), "You cannot work with last and first element");
    EXPECT_EQ(ErrorOf([&] { ring.Add(a); }), "Operation not supported");
    // Replacing one end moves the other with it: setting point 0 to 1 1 also changes the closing
    // point from 0 0 to 1 1.
    ring.SetGeom(0, b);
    EXPECT_EQ(polygon.AsString(), "POLYGON((1 1,4 0,4 4,0 4,1 1))");

    TPgGisCompoundCurve curve;
    TPgGisLineString first, apart;
    first.SetAsString("LINESTRING(0 0,1 1)");
    apart.SetAsString("LINESTRING(2 2,3 3)");
    curve.Add(first);
    // The first line ends at 1 1 and the second starts at 2 2, so they do not join.
    EXPECT_EQ(ErrorOf([&] { curve.Add(apart); }),
              "The last point of the previos line must be equal to the first point of the next line");

    TPgGisCurvePolygon surface;
    // The line accepted by the compound curve is refused here, because it runs from 0 0 to 1 1 and
    // a ring of a surface must be closed.
    EXPECT_EQ(ErrorOf([&] { surface.Add(first); }), "The first and last points must be equal");

    TPgGisMultiLine lines, other;
    lines.SetAsString("MULTILINESTRING((1 2,3 4),(5 6,7 8))");
    other.Assign(lines);
    EXPECT_EQ(other.AsString(), lines.AsString());
    EXPECT_NE(other.GetGeom(0), lines.GetGeom(0));
    (void)c;
}

TEST(PgGisBinary, ReadingIntoAnExistingGeometry) {
    // A form without an SRID field leaves the former SRID in place.
    TPgGisPoint2D point(5, 6, "POINT");
    point.SetSRID(TPgGisSRID(4326));
    // The hex replaces the coordinates 5 6 only. The SRID set before survives, and so AsBinary
    // writes a longer form than the one read.
    point.SetAsBinary("0101000000000000000000F03F0000000000000040");
    EXPECT_EQ(point.AsString(), "SRID=4326;POINT(1 2)");
    EXPECT_EQ(point.AsBinary(), "0101000020E6100000000000000000F03F0000000000000040");
    // An empty collection is null through the binary reader and a value
    // through the text reader.
    TPgGisLineString line;
    line.SetAsBinary("010200000000000000");
    EXPECT_TRUE(line.IsNull());
    EXPECT_TRUE(line.IsEmpty());
    line.SetAsString("010200000000000000");
    EXPECT_FALSE(line.IsNull());
    EXPECT_EQ(line.AsString(), "LINESTRING EMPTY");
    // A value of one kind takes only binary forms of that kind, and an XYM
    // line gets its keyword suffix.
    TPgGisGeometry* value = new TPgGisGeometry;
    // The first binary form settles the kind of a new value object. The polygon form that follows
    // is refused, whereas SetAsString tells the kind anew from each input.
    value->SetAsBinary(
        "01020000400200000000000000000000000000000000000000000000000000F03F000000000000F03F000000000000"
        "F03F0000000000000040");
    // The M must be written, since three bare numbers are read as X, Y and Z.
    EXPECT_EQ(value->AsString(), "LINESTRINGM(0 0 1,1 1 2)");
    EXPECT_EQ(ErrorOf([&] { value->SetAsBinary("010300000000000000"); }), "Invalid type of variable");
    value->Free();
}
