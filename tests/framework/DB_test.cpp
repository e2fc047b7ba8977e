// The dataset framework's parameters, field definitions and error texts.
#include "framework/DB.h"

#include "framework/DateTime.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

using testsupport::ErrorOf;

TEST(TParams, FindsParametersByNameIgnoringCase) {
    TComponent owner(nullptr);
    // The owner's name matters here: a failed ParamByName puts it in front of its message, as the
    // last expectation shows.
    owner.SetName("Query1");
    TParams params(&owner);
    params.CreateParam(ftInteger, "CodPedido", ptInput);
    params.CreateParam(ftString, "Nome", ptInput);
    EXPECT_EQ(params.ParamByName("codpedido")->Name(), "CodPedido");
    EXPECT_EQ(params.FindParam("NOME"), params.Items(1));
    // FindParam answers an unknown name with nullptr, while ParamByName raises.
    EXPECT_EQ(params.FindParam("x"), nullptr);
    EXPECT_EQ(ErrorOf([&] { params.ParamByName("Mesa"); }), "Query1: Parameter 'Mesa' not found");
}

TEST(TParam, TypedSettersSetTheDataType) {
    TParams params;
    TParam* p = params.AddParam();
    struct Case {
        std::function<void()> set;
        TFieldType type;
        std::string text;
    };
    const Case cases[] = {
        {[&] { p->SetAsInteger(5); }, ftInteger, "5"},
        {[&] { p->SetAsString("abc"); }, ftString, "abc"},
        {[&] { p->SetAsWideString(u"ação"); }, ftWideString, "ação"},
        {[&] { p->SetAsFloat(2.5); }, ftFloat, "2.5"},
        {[&] { p->SetAsLargeInt(1LL << 40); }, ftLargeint, "1099511627776"},
        {[&] { p->SetAsSmallInt(-3); }, ftSmallint, "-3"},
        {[&] { p->SetAsBoolean(true); }, ftBoolean, "True"},
        {[&] { p->SetAsCurrency(Currency::FromRaw(12345)); }, ftCurrency, "1.2345"},
        {[&] { p->SetAsDate(EncodeDate(2024, 5, 6)); }, ftDate, DateToStr(EncodeDate(2024, 5, 6))}};
    for (const Case& c : cases) {
        // The rows share one parameter, so the type left by the previous row is cleared first;
        // what DataType returns afterwards comes from this row's setter alone.
        p->SetDataType(ftUnknown);
        c.set();
        EXPECT_EQ(p->DataType(), c.type) << c.text;
        EXPECT_EQ(p->GetAsString(), c.text);
        EXPECT_TRUE(p->Bound());
        EXPECT_FALSE(p->IsNull());
    }
    p->Clear();
    EXPECT_TRUE(p->IsNull());
    // A null parameter reads as empty text and does not raise.
    EXPECT_EQ(p->GetAsString(), "");
}

TEST(TParam, ValueOfAnUntypedParameterTakesTheVariantsType) {
    TParams params;
    TParam* p = params.AddParam();
    p->SetValue(Variant(7));
    EXPECT_EQ(p->DataType(), ftInteger);
    // The type stays ftInteger although the value is now text, so code must not conclude from
    // DataType what kind of value is stored.
    p->SetValue(Variant("text"));
    EXPECT_EQ(p->DataType(), ftInteger) << "a typed parameter keeps its type";
    EXPECT_EQ(p->Value().AsString(), "text");
    // A second parameter is needed because p already has a type and would keep it. A date variant
    // gives ftDateTime, not ftDate, even at midnight.
    TParam* q = params.AddParam();
    q->SetValue(Variant::FromDate(EncodeDate(2020, 1, 1)));
    EXPECT_EQ(q->DataType(), ftDateTime);
    EXPECT_EQ(q->GetAsDateTime(), EncodeDate(2020, 1, 1));
}

TEST(TParams, AssignValuesCopiesByName) {
    TParams a, b;
    a.CreateParam(ftInteger, "ID", ptInput)->SetAsInteger(1);
    a.CreateParam(ftString, "NAME", ptInput)->SetAsString("x");
    b.CreateParam(ftUnknown, "name", ptInput);
    b.CreateParam(ftUnknown, "OTHER", ptInput);
    // NAME matches "name" in spite of the case. ID has no counterpart in b, which is no error, and
    // OTHER has no source, so it stays null.
    b.AssignValues(a);
    EXPECT_EQ(b.ParamByName("NAME")->GetAsString(), "x");
    EXPECT_TRUE(b.ParamByName("OTHER")->IsNull());
    TParams c;
    c.Assign(&a);
    EXPECT_TRUE(c.IsEqual(a));
}

TEST(TFieldDefs, RefusesDuplicateNamesAndReportsMissingOnes) {
    TFieldDefs defs(nullptr);
    defs.Add("ID", ftInteger, 0, true);
    EXPECT_TRUE(defs.Find("id")->Required());
    // Field numbers start at 1, not 0.
    EXPECT_EQ(defs.Find("ID")->FieldNo(), 1);
    // "Id" clashes with "ID" because names compare without case. The message quotes the spelling
    // being added.
    EXPECT_EQ(ErrorOf([&] { defs.Add("Id", ftString, 10); }), "Duplicate field name 'Id'");
    EXPECT_EQ(ErrorOf([&] { defs.Find("NAME"); }), "Field 'NAME' not found");
    EXPECT_EQ(ErrorOf([&] { defs.Add("", ftString, 10); }), "Field name missing");
}

TEST(DatabaseError, FillsPlaceholdersAndNamesTheComponent) {
    TComponent c(nullptr);
    c.SetName("Table1");
    EXPECT_EQ(ErrorOf([&] { DatabaseErrorFmt("Field '%s' must have a value", {"ID"}, &c); }),
              "Table1: Field 'ID' must have a value");
    EXPECT_EQ(ErrorOf([] { DatabaseError("plain"); }), "plain");
    EXPECT_STREQ(FieldTypeName(ftFMTBcd), "FMTBcd");
    // A number that names no field type still gets a printable text.
    EXPECT_STREQ(FieldTypeName(TFieldType(99)), "Unknown");
}
