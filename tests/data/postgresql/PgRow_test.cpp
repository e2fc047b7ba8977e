// Composite row values without a server: the text form written and read,
// attribute access by name and path, null state and copies, on row types
// laid out here the way the catalogue would lay them out.
#include "data/postgresql/PgClassesUni.h"
#include "data/postgresql/PgGis.h"
#include "data/postgresql/PgLargeObject.h"
#include "data/postgresql/PgObjectsRow.h"
#include "data/postgresql/PgObjectsUni.h"

#include "data/storage/MemData.h"
#include "framework/DateTime.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A row type filled by hand: attributes in order, sized as the record
// store sizes them.
class HandRowType : public TPgRowType {
public:
    // Appends one attribute at the end of the row, so calls must come in attribute order. It
    // returns the type itself, which lets calls be chained. Nested is given for dtObject, where it
    // is the row type of the inner row.
    HandRowType& Add(const std::string& Name, TDataType Type, int Length = 0, TObjectType* Nested = nullptr) {
        auto attr = std::make_unique<TPgAttribute>();
        attr->FName = Name;
        attr->FDataType = Type;
        attr->FSubDataType = Type;
        attr->FLength = static_cast<std::uint16_t>(Length);
        attr->FSize = TPgDataTypeClass::Instance().GetBufferSize(Type, Length);
        // These types sit in the row as a pointer, so their slot is one pointer wide whatever
        // GetBufferSize gave for them.
        if (Type == dtObject || IsPgGeometricType(Type) || Type == dtMemo || Type == dtWideMemo ||
            Type == dtBlob || Type == dtCursor || Type == dtPgGis ||
            (Type >= dtPgLargeObject && Type <= dtPgInterval))
            attr->FSize = static_cast<int>(sizeof(void*));
        // Read before AddAttribute, so the first attribute gets number 1, not 0.
        attr->FAttributeNo = static_cast<std::uint16_t>(GetAttributeCount() + 1);
        // The offset is the summed size of the attributes before this one, so it has to be taken
        // before FSize grows below.
        attr->FOffset = FSize;
        attr->SetObjectType(Nested);
        FSize += attr->FSize;
        AddAttribute(std::move(attr));
        FDataType = dtObject;
        // The buffer holds one byte per attribute on top of the values. The count is read after
        // AddAttribute and so includes the attribute just added.
        FBufferSize = FSize + GetAttributeCount();
        return *this;
    }
};

// Owns one reference of a counted object.
template <class T> struct Ref {
    T* P;
    // Takes over the reference that comes with new and adds none, so one pointer must not go into
    // two Refs. The destructor calls Free without a null test.
    explicit Ref(T* p) : P(p) {}
    ~Ref() { P->Free(); }
    // A copy would free the same single reference a second time.
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    T* operator->() const { return P; }
    T& operator*() const { return *P; }
};

// int4, varchar(20), int4 and a text long enough to live outside the row.
HandRowType* NewSimple() {
    // The caller gets the reference and must free it; the tests hand it straight to a Ref.
    auto* t = new HandRowType;
    t->Add("n", dtInt32).Add("s", dtString, 20).Add("x", dtInt32).Add("e", dtExtString, 40);
    return t;
}

} // namespace

TEST(PgRow, WritesTheServersTextForm) {
    Ref<HandRowType> type(NewSimple());
    Ref<TPgRow> row(new TPgRow(type.P));
    // A space forces quotes, a null leaves nothing between its commas, and an empty text becomes
    // "" so that it stays distinct from null. Inside quotes, a quote or backslash gets a backslash
    // in front, so c:\dir is written "c:\\dir". Parentheses and commas force quotes as well, while
    // a tab does not.
    struct Case {
        Variant N, S, X, E;
        const char* Text;
    } cases[] = {
        {1, "a b", Null(), "", "(1,\"a b\",,\"\")"},
        {Null(), Null(), Null(), Null(), "(,,,)"},
        {-5, "say \"hi\"", 7, "c:\\dir", "(-5,\"say \\\"hi\\\"\",7,\"c:\\\\dir\")"},
        {0, "(x,y)", 0, "tab\there", "(0,\"(x,y)\",0,tab\there)"},
    };
    // One row serves every case, so each case sets all four attributes, nulls included, to
    // overwrite what the case before left behind.
    for (const Case& c : cases) {
        row->SetAttrValue("n", c.N);
        row->SetAttrValue("s", c.S);
        row->SetAttrValue("x", c.X);
        row->SetAttrValue("e", c.E);
        EXPECT_EQ(row->AsString(), c.Text);
        // What is written reads back to the same row.
        Ref<TPgRow> back(new TPgRow(type.P));
        // Goes into a fresh row, so nothing left from the written one can hide a value lost in
        // reading.
        back->SetAsString(row->AsString());
        EXPECT_EQ(back->AsString(), c.Text);
    }
    // The row holds the last case here, which has a value in each attribute.
    EXPECT_FALSE(row->IsNull());
}

TEST(PgRow, ReadsTheTextFormOrRefusesIt) {
    Ref<HandRowType> type(NewSimple());
    // Expected is the text written back, so it shows the value read and not the spelling of the
    // input. A doubled quote is read as one quote and comes back as \", and \, outside quotes is a
    // plain comma and comes back quoted. Blanks around the parentheses are skipped. Attributes
    // left out at the end read as null, so (1) gives (1,,,), but a fifth value for four attributes
    // is refused.
    struct Case {
        const char* Text;
        const char* Expected; // nullptr: refused with "Invalid ROW string"
    } cases[] = {
        {"(1,\"a \"\"q\"\" b\",2,x)", "(1,\"a \\\"q\\\" b\",2,x)"},
        {"  (1,\"it's\",2,\\,)  ", "(1,it's,2,\",\")"},
        {"(,)", "(,,,)"},
        {"(1)", "(1,,,)"},
        {"(1,\"\",,)", "(1,\"\",,)"},
        {"(1,2,3,4,5)", nullptr},
        {"1,2", nullptr},
        {"(1,2", nullptr},
        {"(1,2) x", nullptr},
        {"(1,\"abc", nullptr},
        {"(1,abc\"", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        Ref<TPgRow> row(new TPgRow(type.P));
        // Filled first for two reasons: a refused text must leave these values standing, and a
        // short one such as (1) must clear the three attributes it does not mention.
        row->SetAsString("(9,keep,9,keep)");
        if (!c.Expected) {
            try {
                row->SetAsString(c.Text);
                // ADD_FAILURE does not leave the test, so the check for an unchanged row below
                // still runs.
                ADD_FAILURE() << c.Text << " was read";
            } catch (const EConvertError& e) {
                EXPECT_STREQ(e.what(), "Invalid ROW string") << c.Text;
            }
            // Some faults show up late: in "(1,2) x" two good values come before the stray x, so
            // values must not reach the row until the whole text has been accepted.
            EXPECT_EQ(row->AsString(), "(9,keep,9,keep)") << "a refused text changes nothing: " << c.Text;
            continue;
        }
        row->SetAsString(c.Text);
        EXPECT_EQ(row->AsString(), c.Expected) << c.Text;
    }
    // Without a row type there is nothing to read into.
    Ref<TPgRow> untyped(new TPgRow());
    // The empty text is accepted here, although a row with a type refuses it in the table above.
    EXPECT_NO_THROW(untyped->SetAsString(""));
    EXPECT_EQ(untyped->AsString(), "");
    EXPECT_THROW(untyped->SetAsString("(1)"), Exception);
    EXPECT_THROW(untyped->GetAttrValue("n"), Exception);
    EXPECT_TRUE(untyped->IsNull());
}

TEST(PgRow, NestedRowsAndValueObjectsByPath) {
    Ref<HandRowType> inner(new HandRowType);
    // The inner type is declared before the outer one that points to it, so it is released after
    // it.
    inner->Add("p", dtPgPoint).Add("when", dtDateTime).Add("ok", dtBoolean);
    Ref<HandRowType> outer(new HandRowType);
    outer->Add("id", dtInt16).Add("in", dtObject, 0, inner.P).Add("memo", dtMemo);

    Ref<TPgRow> row(new TPgRow(outer.P));
    // Quoting is applied once per level. Taking off the outer quotes and backslashes leaves
    // ("(1,2)","2024-02-29 13:45:10.250000",t), which the inner row reads in turn; its first
    // value, unquoted again, is the point (1,2).
    row->SetAsString("(3,\"(\\\"(1,2)\\\",\\\"2024-02-29 13:45:10.250000\\\",t)\",\"long text\")");
    // The attribute was added as "id", so names are matched without regard to case.
    EXPECT_EQ(row->GetAttrValue("ID").AsInteger(), 3);
    // A value object comes as itself, or as its text.
    const Variant point = row->GetAttrValue("in.p");
    // A variant that carries an object reports varUnknown. The test stops here if it does not,
    // since AsObject below relies on it.
    ASSERT_EQ(point.VType(), varUnknown);
    EXPECT_NE(dynamic_cast<TPgPoint*>(point.AsObject()), nullptr);
    EXPECT_EQ(row->GetAttrAsString("in.p"), "(1,2)");
    EXPECT_TRUE(row->GetAttrValue("in.ok").AsBoolean());
    // Blanks around the parts of a path are ignored. The value is a day number plus a fraction of
    // a day, and .250000 in the text is 250 milliseconds.
    EXPECT_DOUBLE_EQ(row->GetAttrValue(" in. when").AsDouble(),
                     EncodeDate(2024, 2, 29) + EncodeTime(13, 45, 10, 250));
    EXPECT_EQ(row->GetAttrAsString("memo"), "long text");
    EXPECT_EQ(row->AsString(), "(3,\"(\\\"(1,2)\\\",\\\"2024-02-29 13:45:10.250000\\\",t)\",\"long text\")");

    // Unknown names and paths through simple attributes change nothing.
    for (const char* bad : {"nope", "id.x", "in.nope", "[1]"}) {
        // The names fail in different places: "nope" in the outer row, "in.nope" in the inner one,
        // "id.x" by stepping into an integer, and "[1]" as an index without a name.
        EXPECT_THROW(row->SetAttrValue(bad, 1), Exception) << bad;
        EXPECT_THROW(row->GetAttrValue(bad), Exception) << bad;
    }
    // Had "id.x" been taken for "id", the write of 1 would show here.
    EXPECT_EQ(row->GetAttrValue("id").AsInteger(), 3);

    // Typed object access checks the attribute's type.
    EXPECT_NE(row->GetAsPgRow("in"), nullptr);
    EXPECT_THROW(row->GetAsPgRow("id"), EConvertError);
    // The attribute is a point, so asking for it as a box is refused even though both are
    // geometric types.
    EXPECT_THROW(row->GetAsObject("in.p", dtPgBox), EConvertError);

    // A null blob-type attribute is emptied as well.
    row->SetAttrValue("memo", Null());
    EXPECT_TRUE(row->GetAttrIsNull("memo"));
    EXPECT_EQ(row->GetAttrAsString("memo"), "");
    row->SetAttrValue("in.ok", Null());
    EXPECT_TRUE(row->GetAttrIsNull("in.ok"));
    // The inner null leaves nothing before the inner closing parenthesis, and the memo nothing
    // after the last comma.
    EXPECT_EQ(row->AsString(), "(3,\"(\\\"(1,2)\\\",\\\"2024-02-29 13:45:10.250000\\\",)\",)");

    // A copy owns its own objects.
    Ref<TPgRow> copy(new TPgRow(outer.P));
    // Both rows are built on the same row type, which Assign requires; the last check of this test
    // shows the refusal otherwise.
    copy->Assign(*row);
    row->SetAttrAsString("in.p", "(5,6)");
    EXPECT_EQ(copy->GetAttrAsString("in.p"), "(1,2)");
    Ref<TPgRow> other(new TPgRow(inner.P));
    EXPECT_THROW(other->Assign(*row), Exception);
}

TEST(PgRow, DateAndTimeAttributesKeepWhatTheirTypeHolds) {
    Ref<HandRowType> type(new HandRowType);
    type->Add("d", dtDate).Add("t", dtTime).Add("dt", dtDateTime);
    Ref<TPgRow> row(new TPgRow(type.P));
    // The sum puts the day in the whole part and the time in the fraction, so each of the three
    // types can take its share of one value.
    const double when = EncodeDate(2023, 7, 14) + EncodeTime(8, 30, 15, 123);
    for (const char* name : {"d", "t", "dt"})
        row->SetAttrValue(name, Variant::FromDate(when));
    EXPECT_DOUBLE_EQ(row->GetAttrValue("d").AsDouble(), EncodeDate(2023, 7, 14));
    // The time is split off a large day number, which costs low bits, so equality is too strict.
    // The tolerance of 1e-9 days is about 86 microseconds, well below one millisecond.
    EXPECT_NEAR(row->GetAttrValue("t").AsDouble(), EncodeTime(8, 30, 15, 123), 1e-9);
    EXPECT_NEAR(row->GetAttrValue("dt").AsDouble(), when, 1e-9);
    // The 123 milliseconds are written as six digits, .123000. Of the three, the date with time
    // alone contains a space and so is quoted.
    EXPECT_EQ(row->AsString(), "(2023-07-14,08:30:15.123000,\"2023-07-14 08:30:15.123000\")");
}

TEST(PgRow, ChildFieldsOfADatasetReadAndWriteThroughTheNativeBuffer) {
    Ref<HandRowType> type(NewSimple());
    Ref<TPgRow> row(new TPgRow(type.P));
    const char text[] = "hello";
    // The length is given as 5, so the zero byte that ends the array is not part of the value.
    row->SetAttributeValue("s", text, 5);
    const std::int32_t n = 42;
    row->SetAttributeValue("n", &n, sizeof n);
    row->SetAttributeValue("e", "a longer text here", 18);
    void* buf = nullptr;
    std::uint16_t len = 0;
    // Both flags start as the opposite of what the first call should report, so a call that leaves
    // them alone fails the test.
    bool blank = true, native = false;
    row->GetAttributeValue("s", buf, len, blank, native);
    EXPECT_FALSE(blank);
    EXPECT_TRUE(native);
    EXPECT_EQ(std::string(static_cast<const char*>(buf), len), "hello");
    // Nothing was stored in "x", and an attribute of a new row starts out null.
    row->GetAttributeValue("x", buf, len, blank, native);
    EXPECT_TRUE(blank);
    EXPECT_EQ(row->AsString(), "(42,hello,,\"a longer text here\")");
    // A null pointer with length 0 makes the attribute null; it does not store a zero.
    row->SetAttributeValue("n", nullptr, 0);
    EXPECT_TRUE(row->GetAttrIsNull("n"));
}

// Each typed accessor reads the object of an attribute of its own type and
// stores another in its place; an attribute of another type is refused, and so is
// an object of another class stored under the accessor's type.
TEST(PgRow, TypedAccessorsCheckTheAttributesTypeAndTheObjectsClass) {
    // The functions work on TSharedObject so that accessors of different classes fit one table.
    // The object from make carries a reference that the caller has to free.
    struct Case {
        const char* name;
        TDataType type;
        std::function<TSharedObject*(TPgRow&, const std::string&)> get;
        std::function<void(TPgRow&, const std::string&, TSharedObject*)> set;
        std::function<TSharedObject*()> make;
    };
// Suffix is pasted into the accessor names, so PgDate gives GetAsPgDate and SetAsPgDate. The
// arguments after Class go to its constructor, as the nullptr for TPgSQLLargeObject does.
#define PG_ROW_CASE(Attr, Type, Suffix, Class, ...)                                                          \
    Case {                                                                                                   \
        Attr, Type, [](TPgRow& r, const std::string& n) -> TSharedObject* { return r.GetAs##Suffix(n); },    \
            [](TPgRow& r, const std::string& n, TSharedObject* o) {                                          \
                r.SetAs##Suffix(n, dynamic_cast<Class*>(o));                                                 \
            },                                                                                               \
            []() -> TSharedObject* { return new Class(__VA_ARGS__); }                                        \
    }
    // Each entry is tested against the next one, and the last against the first. Neighbours
    // therefore need different types, and a class that the entry before cannot accept in its cast.
    const Case cases[] = {
        PG_ROW_CASE("d", dtPgDate, PgDate, TPgDate),
        PG_ROW_CASE("t", dtPgTime, PgTime, TPgTime),
        PG_ROW_CASE("ts", dtPgTimeStamp, PgTimeStamp, TPgTimeStamp),
        PG_ROW_CASE("iv", dtPgInterval, PgInterval, TPgInterval),
        PG_ROW_CASE("lo", dtPgLargeObject, PgLargeObject, TPgSQLLargeObject, nullptr),
        PG_ROW_CASE("pt", dtPgPoint, PgPoint, TPgPoint),
        PG_ROW_CASE("ls", dtPgLSeg, PgLSeg, TPgLSeg),
        PG_ROW_CASE("bx", dtPgBox, PgBox, TPgBox),
        PG_ROW_CASE("pa", dtPgPath, PgPath, TPgPath),
        PG_ROW_CASE("pg", dtPgPolygon, PgPolygon, TPgPolygon),
        PG_ROW_CASE("ci", dtPgCircle, PgCircle, TPgCircle),
        PG_ROW_CASE("li", dtPgLine, PgLine, TPgLine),
        PG_ROW_CASE("cu", dtCursor, PgCursor, TPgRefCursor),
        PG_ROW_CASE("gi", dtPgGis, PgGis, TPgGisGeometry),
    };
#undef PG_ROW_CASE
    Ref<HandRowType> type(new HandRowType);
    // A plain integer, which serves as a wrong type for every accessor.
    type->Add("n", dtInt32);
    for (const Case& c : cases)
        type->Add(c.name, c.type);
    Ref<TPgRow> row(new TPgRow(type.P));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // The object the row made for the attribute.
        TSharedObject* own = c.get(*row, c.name);
        ASSERT_NE(own, nullptr);
        // The pointers are compared, so both ways in must reach the same object and not equal
        // copies.
        EXPECT_EQ(own, row->GetAsObject(c.name, c.type));
        // A new object takes its place.
        Ref<TSharedObject> made(c.make());
        c.set(*row, c.name, made.P);
        EXPECT_EQ(c.get(*row, c.name), made.P);
        // Another attribute's type: "Cannot convert type", nothing stored.
        const Case& other = cases[(i + 1) % std::size(cases)];
        for (const char* wrong : {"n", other.name}) {
            // Stays in place if nothing is thrown, so a missing error shows up as a failed
            // comparison.
            std::string message = "no error";
            try {
                c.get(*row, wrong);
            } catch (const EConvertError& e) {
                message = e.what();
            }
            EXPECT_EQ(message, "Cannot convert type") << wrong;
            EXPECT_THROW(c.set(*row, wrong, made.P), EConvertError) << wrong;
        }
        // An object of another class under this accessor's type.
        Ref<TSharedObject> stranger(other.make());
        // The typed setter cannot be used for this, because the cast in its lambda would turn the
        // stranger into null. SetAsObject accepts it, as c.type is the attribute's own type; the
        // class is checked when the typed getter casts.
        row->SetAsObject(c.name, c.type, stranger.P);
        std::string message = "no error";
        try {
            c.get(*row, c.name);
        } catch (const Exception& e) {
            message = e.what();
        }
        EXPECT_EQ(message, "Invalid class typecast");
    }
}
