// Parameters: typing by value, blobs shared by reference, DML arrays and
// their element accessors.
#include "data/access/DAParams.h"

#include "data/access/CRParamDesc.h"
#include "data/storage/MemBlob.h"
#include "framework/Streams.h"

#include <gtest/gtest.h>

namespace {

// Parameters are made here without a direction and, unless a test says otherwise, without a type,
// so the first value set decides the type. Tests set a value through one accessor and then read
// the type, the null state, the element count or the shared blob through others. Params keeps the
// parameters, and Add only hands out pointers to them.
struct ParamsFixture : ::testing::Test {
    TDAParams Params{nullptr};
    TDAParam* Add(const char* name, TFieldType type = ftUnknown) {
        return Params.CreateParam(type, name, ptUnknown);
    }
};

using DAParam = ParamsFixture;

TEST_F(DAParam, UntypedParameterTakesTheTypeOfItsFirstValue) {
    // Each setter needs a parameter of its own: one that already has a type may keep it, as the
    // string tests below show.
    struct Case {
        std::function<void(TDAParam&)> Set;
        TFieldType Type;
    };
    const Case cases[] = {
        {[](TDAParam& p) { p.SetAsString("abc"); }, ftWideString},
        {[](TDAParam& p) { p.SetAsInteger(5); }, ftInteger},
        {[](TDAParam& p) { p.SetValue(Variant(2.5)); }, ftFloat},
        {[](TDAParam& p) { p.SetAsDateTime(44000.25); }, ftDateTime},
        {[](TDAParam& p) {
             p.SetValue(Variant::FromBytes(std::vector<std::uint8_t>{1, 2}));
         },
         ftBlob},
    };
    for (const Case& c : cases) {
        // The parameters all get the same name, which the list accepts; they are told apart by
        // position.
        TDAParam* p = Add("p");
        c.Set(*p);
        EXPECT_EQ(p->DataType(), c.Type);
        EXPECT_TRUE(p->Bound());
        EXPECT_FALSE(p->IsNull());
    }
    // Index 4 is the byte array, the last of the five cases. Its bytes must come back unchanged
    // from the blob.
    EXPECT_EQ(Params[4]->GetAsBytes(), (std::vector<std::uint8_t>{1, 2}));
}

// The data-access parameters type a variant as the platform's parameters
// do, except at the two rows marked: a currency is a BCD there, and a byte
// array is a byte. Both columns come from one table, so a new variant type
// reaches both.
TEST(ParamVarType, DataAccessDepartsFromThePlatformOnlyForCurrencyAndByteArrays) {
    // An array type is the varArray flag combined with the element type. An integer array takes
    // its element's type in both columns; the byte array is where they part.
    const struct Case {
        TVarType Var;
        TFieldType Platform, DataAccess;
    } cases[] = {
        {varEmpty, ftUnknown, ftUnknown},
        {varNull, ftUnknown, ftUnknown},
        {varSmallint, ftSmallint, ftSmallint},
        {varInteger, ftInteger, ftInteger},
        {varSingle, ftSingle, ftSingle},
        {varDouble, ftFloat, ftFloat},
        {varCurrency, ftCurrency, ftBCD}, // departs
        {varDate, ftDateTime, ftDateTime},
        {varOleStr, ftWideString, ftWideString},
        {varUString, ftWideString, ftWideString},
        {varString, ftString, ftString},
        {varBoolean, ftBoolean, ftBoolean},
        {varShortInt, ftShortint, ftShortint},
        {varByte, ftByte, ftByte},
        {varArray | varByte, ftBlob, ftByte}, // departs
        {varWord, ftWord, ftWord},
        {varLongWord, ftLongWord, ftLongWord},
        {varInt64, ftLargeint, ftLargeint},
        {varSQLTimeStamp, ftTimeStamp, ftTimeStamp},
        {varSQLTimeStampOffset, ftTimeStampOffset, ftTimeStampOffset},
        {varFMTBcd, ftFMTBcd, ftFMTBcd},
        {varArray | varInteger, ftInteger, ftInteger},
        {varVariant, ftUnknown, ftUnknown},
    };
    for (const Case& c : cases) {
        // The trace names the failing row, in hexadecimal because the type is partly made of flag
        // bits.
        SCOPED_TRACE(testing::Message() << "variant type 0x" << std::hex << c.Var);
        EXPECT_EQ(TParam::VarTypeToDataType(c.Var), c.Platform);
        EXPECT_EQ(TDAParam::GetVarType(c.Var), c.DataAccess);
    }
}

TEST_F(DAParam, StringOnAnsiTypeKeepsTypeAndLosesNoCharacter) {
    TDAParam* p = Add("p", ftString);
    p->SetAsString("ação");
    // An untyped parameter would have become ftWideString here. A type given beforehand stays, and
    // the value is converted to it where no character is lost.
    EXPECT_EQ(p->DataType(), ftString);
    EXPECT_EQ(p->Value().VType(), varString);
    EXPECT_EQ(p->GetAsString(), "ação");
    // A character the ANSI code page lacks keeps the text whole.
    p->SetAsString("日本");
    EXPECT_EQ(p->DataType(), ftString);
    EXPECT_EQ(p->GetAsString(), "日本");
}

TEST_F(DAParam, VariantArrayMakesADmlArray) {
    TDAParam* p = Add("p");
    // The count and the type both come from the array: three integers make three elements of type
    // ftInteger. A byte array, in contrast, becomes a single blob value.
    p->SetValue(VarArrayOf({Variant(1), Variant(2), Variant(3)}));
    EXPECT_EQ(p->ValueCount(), 3);
    EXPECT_EQ(p->DataType(), ftInteger);
    EXPECT_EQ(p->GetParamValue(2)->GetAsInteger(), 3);
    EXPECT_FALSE(p->IsNull());
    // With three values there is no single one to return, so the plain getter raises an error
    // instead of picking the first.
    try {
        (void)p->GetAsInteger();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Can not access a DML array as a single value");
    }
    // Elements run from 0 to ValueCount - 1, here 0 to 2, and both ends are checked.
    EXPECT_THROW(p->GetParamValue(3), ERangeError);
    EXPECT_THROW(p->GetParamValue(-1), ERangeError);
    try {
        // The elements share the parameter's one data type, so a string cannot go into an integer
        // array. The check comes before the write, which is why element 1 still holds 2
        // afterwards.
        p->GetParamValue(1)->SetAsString("x");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "The parameter has different data type");
    }
    EXPECT_EQ(p->GetParamValue(1)->GetAsInteger(), 2) << "a refused setter changes nothing";
    // A setter on the parameter itself ends the array and leaves one value.
    p->SetAsInteger(7);
    EXPECT_EQ(p->ValueCount(), 1);
    EXPECT_EQ(p->GetAsInteger(), 7);
}

TEST_F(DAParam, ValueCountCarriesTheFirstValueAcross) {
    TDAParam* p = Add("p");
    p->SetAsString("first");
    // Growing from one value to three puts the existing value into element 0 and leaves the others
    // null.
    p->SetValueCount(3);
    EXPECT_EQ(p->GetParamValue(0)->GetAsString(), "first");
    EXPECT_TRUE(p->GetParamValue(1)->IsNull());
    p->GetParamValue(1)->SetAsString("second");
    // Shrinking keeps element 0 and drops "second".
    p->SetValueCount(0); // as 1
    EXPECT_EQ(p->ValueCount(), 1);
    EXPECT_EQ(p->GetAsString(), "first");
    EXPECT_EQ(Params.ValueCount(), 1);
    Params.SetValueCount(2);
    EXPECT_EQ(Params.ValueCount(), 2);
}

TEST_F(DAParam, ElementAccessorsCheckTypes) {
    TDAParam* p = Add("p", ftLargeint);
    p->SetValueCount(2);
    p->GetParamValue(0)->SetAsInteger(5); // accepted for a 64-bit parameter
    // 2 to the 40th does not fit in 32 bits, so reading it back shows that nothing was cut. The LL
    // suffix makes the shift itself 64 bits wide.
    p->GetParamValue(1)->SetAsLargeInt(1LL << 40);
    EXPECT_EQ(p->DataType(), ftLargeint);
    EXPECT_EQ(p->GetParamValue(1)->GetAsLargeInt(), 1LL << 40);
    EXPECT_THROW(p->GetParamValue(0)->SetAsBoolean(true), Exception);
    // A cleared element reads as 0 through a numeric getter, so only IsNull tells it from a real
    // zero.
    p->GetParamValue(1)->Clear();
    EXPECT_TRUE(p->GetParamValue(1)->IsNull());
    EXPECT_DOUBLE_EQ(p->GetParamValue(1)->GetAsFloat(), 0.0);

    TDAParam* d = Add("d", ftDate);
    d->SetValueCount(2);
    // The value is accepted whole: the half day stays although the type is a date.
    d->GetParamValue(0)->SetAsDateTime(44000.5); // a date-time into a date array
    EXPECT_EQ(d->DataType(), ftDate);
    EXPECT_DOUBLE_EQ(d->GetParamValue(0)->GetAsDateTime(), 44000.5);
}

TEST_F(DAParam, BlobParameterHoldsItsValueInASharedBlob) {
    TDAParam* p = Add("p");
    p->SetAsMemo("x");
    EXPECT_EQ(p->DataType(), ftMemo);
    ASSERT_NE(p->GetAsBlobRef(), nullptr);
    EXPECT_FALSE(p->IsNull());
    // The null state is read from the blob, so clearing the blob directly makes the parameter null
    // without any setter being called.
    p->GetAsBlobRef()->Clear();
    EXPECT_TRUE(p->IsNull());
    EXPECT_TRUE(p->Value().IsNull());
    // On a memo parameter the string goes into the blob and the type stays; an untyped parameter
    // would have become ftWideString.
    p->SetAsString("texto");
    EXPECT_EQ(p->GetAsString(), "texto");
    EXPECT_EQ(p->DataType(), ftMemo);

    // Assigning one blob parameter to another shares the blob.
    TDAParam* q = Add("q");
    q->Assign(p);
    EXPECT_EQ(q->GetAsBlobRef(), p->GetAsBlobRef());
    // The setter writes into the existing blob instead of putting a new one in its place, which is
    // why q sees the change.
    p->SetAsString("changed");
    EXPECT_EQ(q->GetAsString(), "changed");
}

TEST_F(DAParam, ChangingTypeReleasesTheBlob) {
    // A new blob carries one reference, which belongs to the test. The parameter adds a second
    // while it holds the blob and gives it back when it becomes an integer, so the count goes 1,
    // 2, 1.
    TBlob* blob = new TBlob(false);
    blob->SetAsAnsiString("abc");
    TDAParam* p = Add("p");
    p->SetAsBlobRef(blob);
    EXPECT_EQ(blob->RefCount(), 2);
    EXPECT_EQ(p->GetAsString(), "abc");
    p->SetAsInteger(1);
    EXPECT_EQ(blob->RefCount(), 1);
    EXPECT_EQ(p->GetAsInteger(), 1);
    // This drops the test's own reference. The count decides when the blob dies, so it is released
    // and not deleted.
    blob->Release();
}

TEST_F(DAParam, BlobArraysKeepOneBlobPerElement) {
    TDAParam* p = Add("p", ftBlob);
    // Setting the count creates no blobs. Element 1 stays without one until it is written, and its
    // getters must cope with that.
    p->SetValueCount(2);
    p->GetParamValue(0)->SetAsBlob({1, 2, 3});
    EXPECT_TRUE(p->GetParamValue(1)->IsNull());
    EXPECT_EQ(p->GetParamValue(0)->GetAsBytes(), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_NE(p->GetParamValue(0)->GetAsBlobRef(), nullptr);
    EXPECT_EQ(p->GetParamValue(1)->GetAsBlobRef(), nullptr);
    // An element without a blob gives an empty variant, which is a different state from a null
    // one.
    EXPECT_TRUE(p->GetParamValue(1)->GetAsVariant().IsEmpty());
    EXPECT_THROW(p->GetParamValue(0)->SetAsInteger(1), Exception);
}

TEST_F(DAParam, LoadingBlobs) {
    TDAParam* p = Add("p");
    TMemoryStream s;
    s.WriteString("data");
    // The stream is read from its start: writing left the position at the end, and nothing here
    // moves it back.
    p->LoadFromStream(s, ftBlob);
    EXPECT_EQ(p->DataType(), ftBlob);
    EXPECT_EQ(p->GetAsBytes(), (std::vector<std::uint8_t>{'d', 'a', 't', 'a'}));
    try {
        // A type that holds no blob is refused.
        p->LoadFromStream(s, ftInteger);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Data type is not supported");
    }
    p->SetBlobData(std::vector<std::uint8_t>{'a', 'b', 0, 'c'});
    EXPECT_EQ(p->DataType(), ftBlob);
    EXPECT_EQ(p->GetAsBytes(), (std::vector<std::uint8_t>{'a', 'b', 0, 'c'})) << "a zero byte is data";
    const char raw[] = {'x', 0, 'y'};
    // The length must be passed, since the array has no terminator and a zero in the middle;
    // measuring it as a C string would stop after 'x'.
    p->SetBlobData(raw, 3);
    EXPECT_EQ(p->GetAsBytes().size(), 3u);
}

TEST(DAParams, ChangeTypeAndLookup) {
    TDAParams params(nullptr);
    TDAParam* p = params.CreateParam(ftBlob, "Blob1", ptInput);
    EXPECT_NE(p->ParamObject(), nullptr) << "a blob parameter gets its blob at creation";
    // Lookup ignores case. For an unknown name FindParam gives null, while ParamByName raises an
    // error.
    EXPECT_EQ(params.FindParam("BLOB1"), p);
    EXPECT_EQ(params.FindParam("none"), nullptr);
    EXPECT_THROW(params.ParamByName("none"), EDatabaseError);
    params.SetParamsChangeType(ctUserChecked);
    // Update moves the change mark from ctUserChecked on to ctUsers, so the mark has to be set
    // first for the step to show.
    params.Update(p);
    EXPECT_EQ(params.ParamsChangeType(), ctUsers);
}

} // namespace
