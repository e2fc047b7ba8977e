// Variant values: kinds, conversions, operator promotion, arrays, shared
// objects and the failure texts.
#include "framework/Variant.h"

#include <gtest/gtest.h>

#include <cmath>

#include "framework/FormatSettings.h"
#include "framework/MathErrors.h"

namespace {

// Runs each test with the invariant settings and restores the default.
class VariantTest : public ::testing::Test {
protected:
    void SetUp() override {
        // This is a copy held by value, so replacing the process-wide settings on the next line
        // does not change it.
        saved = FormatSettings();
        SetDefaultFormatSettings(TFormatSettings::Invariant());
    }
    // The test framework calls this after a failed assertion too, so settings changed inside one
    // test do not reach the next.
    void TearDown() override { SetDefaultFormatSettings(saved); }
    TFormatSettings saved;
};

// Runs f and returns the message of the E it throws. The fixed text for no exception matches no
// expected message, so a missing throw fails the comparison. An exception of another type is not
// caught here and fails the test by itself.
template <class E, class F> std::string MessageOf(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.Message();
    }
    return "<no exception>";
}

TEST_F(VariantTest, ConstructorsPickTheKindOfTheCppType) {
    struct Case {
        Variant v;
        TVarType type;
    };
    // The casts matter because a bare 5 is an int and would pick varInteger. A date is passed as a
    // plain double and 8-bit text as a plain string, so those kinds need named factories. The
    // literal "abc" must reach a text constructor, although a pointer also converts to bool.
    const Case cases[] = {
        {Variant(), varEmpty},
        {Null(), varNull},
        {Variant(true), varBoolean},
        {Variant(static_cast<signed char>(-5)), varShortInt},
        {Variant(static_cast<unsigned char>(5)), varByte},
        {Variant(static_cast<short>(5)), varSmallint},
        {Variant(static_cast<unsigned short>(5)), varWord},
        {Variant(5), varInteger},
        {Variant(5u), varLongWord},
        {Variant(5LL), varInt64},
        {Variant(5ULL), varUInt64},
        {Variant(1.5f), varSingle},
        {Variant(1.5), varDouble},
        {Variant(Currency(3)), varCurrency},
        {Variant::FromDate(1.5), varDate},
        {Variant("abc"), varUString},
        {Variant::FromAnsi("abc"), varString},
        {Variant::FromOleStr("abc"), varOleStr},
        {Variant(StrToBcd("1.5")), varFMTBcd},
        {Variant(TSQLTimeStamp{2020, 1, 2, 3, 4, 5, 6}), varSQLTimeStamp},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VarType(c.v), c.type) << VarTypeAsText(c.type);
}

TEST_F(VariantTest, TypeNamesForMessages) {
    EXPECT_EQ(VarTypeAsText(varNull), "Null");
    EXPECT_EQ(VarTypeAsText(varUString), "UnicodeString");
    EXPECT_EQ(VarTypeAsText(varString), "String");
    // The array and by-reference flags are added to an element kind and appear as a word in front
    // of its name.
    EXPECT_EQ(VarTypeAsText(varArray | varVariant), "Array Variant");
    EXPECT_EQ(VarTypeAsText(varByRef | varInteger), "Ref Integer");
}

TEST_F(VariantTest, ConversionsBetweenKinds) {
    struct Case {
        Variant v;
        int32_t asInt;
        double asDouble;
        std::string asString;
        bool asBool;
    };
    // True is -1 as a number, and the text "True" converts the same way. Halves round to the even
    // neighbour, so 2.5 gives 2 and 3.5 gives 4, while -12.75 is simply nearest to -13. Raw
    // currency 12345 means 1.2345, four decimal places. Blanks around 17 do not hinder the number
    // but stay in the string.
    const Case cases[] = {
        {Variant(), 0, 0, "", false},
        {Variant(true), -1, -1, "True", true},
        {Variant(false), 0, 0, "False", false},
        {Variant(42), 42, 42, "42", true},
        {Variant(2.5), 2, 2.5, "2.5", true}, // half to even
        {Variant(3.5), 4, 3.5, "3.5", true},
        {Variant(-2.5), -2, -2.5, "-2.5", true},
        {Variant(Currency::FromRaw(12345)), 1, 1.2345, "1.2345", true},
        {Variant(" 17 "), 17, 17, " 17 ", true},
        {Variant("2.5"), 2, 2.5, "2.5", true},
        {Variant("True"), -1, -1, "True", true},
        {Variant(StrToBcd("-12.75")), -13, -12.75, "-12.75", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asString);
        EXPECT_EQ(c.v.AsInteger(), c.asInt);
        EXPECT_DOUBLE_EQ(c.v.AsDouble(), c.asDouble);
        EXPECT_EQ(c.v.AsString(), c.asString);
        EXPECT_EQ(c.v.AsBoolean(), c.asBool);
    }
}

TEST_F(VariantTest, NullConvertsOnlyThroughVarToStr) {
    Variant n = Null();
    EXPECT_EQ(VarToStr(n), "");
    // The default replaces Null only. An Empty value still gives an empty string, as the next line
    // shows.
    EXPECT_EQ(VarToStrDef(n, "x"), "x");
    EXPECT_EQ(VarToStrDef(Variant(), "x"), "");
    // Unlike Empty, which converts to zero or empty text, Null has no value to convert, so the
    // direct conversions raise a cast error.
    EXPECT_EQ(MessageOf<EVariantTypeCastError>([&] { (void)n.AsInteger(); }),
              "Could not convert variant of type (Null) into type (Integer)");
    EXPECT_EQ(MessageOf<EVariantTypeCastError>([&] { (void)n.AsString(); }),
              "Could not convert variant of type (Null) into type (UnicodeString)");
    EXPECT_THROW((void)n.AsDouble(), EVariantTypeCastError);
    EXPECT_THROW((void)n.AsBoolean(), EVariantTypeCastError);
    EXPECT_THROW((void)n.AsDateTime(), EVariantTypeCastError);
}

TEST_F(VariantTest, BadTextAndRangeErrors) {
    EXPECT_EQ(MessageOf<EVariantTypeCastError>([] { (void)Variant("abc").AsInteger(); }),
              "Could not convert variant of type (UnicodeString) into type (Integer)");
    // The invariant settings from SetUp use a decimal point, so the comma makes this text no
    // number. The message names the source kind, String for 8-bit text and UnicodeString for the
    // other.
    EXPECT_EQ(MessageOf<EVariantTypeCastError>([] { (void)Variant::FromAnsi("1,5").AsDouble(); }),
              "Could not convert variant of type (String) into type (Double)");
    // The value is a number but lies above 2147483647, so it raises the range error and not the
    // cast error that bad text gives.
    EXPECT_EQ(MessageOf<EVariantOverflowError>([] { (void)Variant(3e10).AsInteger(); }),
              "Range check error converting variant of type (Double) into type (Integer)");
    EXPECT_THROW((void)VarAsType(Variant(300), varByte), EVariantOverflowError);
    EXPECT_THROW((void)VarAsType(Variant(-1), varWord), EVariantOverflowError);
    EXPECT_THROW((void)Variant(-1).AsUInt64(), EVariantOverflowError);
    // NaN has no integer value, and it is reported as an overflow like the numbers that are too
    // large.
    EXPECT_THROW((void)Variant(std::nan("")).AsInt64(), EVariantOverflowError);
    EXPECT_THROW((void)Variant(1e300).AsCurrency(), EVariantOverflowError);
}

TEST_F(VariantTest, TextUsesTheProcessSettings) {
    // Text conversion reads the current process settings in both directions: the comma is now
    // written and also accepted, and dates put the day first.
    SetDefaultFormatSettings(TFormatSettings::Brazil());
    EXPECT_EQ(Variant(1.5).AsString(), "1,5");
    EXPECT_DOUBLE_EQ(Variant("2,25").AsDouble(), 2.25);
    EXPECT_EQ(Variant::FromDate(EncodeDate(2024, 2, 29)).AsString(), "29/02/2024");
    EXPECT_DOUBLE_EQ(Variant("29/02/2024 10:30").AsDateTime(), EncodeDateTime(2024, 2, 29, 10, 30, 0, 0));
}

TEST_F(VariantTest, EightBitTextRoundTripsThroughCodePage1252) {
    Variant ansi = Variant::FromAnsi("A\xE7\xE3o"); // "Ação" in code page 1252
    EXPECT_EQ(ansi.AsString(), "Ação");
    Variant wide = VarAsType(ansi, varUString);
    // TextRef shows the text as stored, which is UTF-8 for varUString and code page bytes for
    // varString. AsString converts, so it gives UTF-8 for both.
    EXPECT_EQ(wide.TextRef(), "Ação");
    EXPECT_EQ(VarAsType(wide, varString).TextRef(), "A\xE7\xE3o");
    EXPECT_EQ(Variant(u"Ação").AsWideString(), u"Ação");
}

TEST_F(VariantTest, VarAsTypeTable) {
    struct Case {
        Variant from;
        TVarType to;
        std::string text;
    };
    const Case cases[] = {
        {Variant("12"), varInteger, "12"},      {Variant("12"), varSmallint, "12"},
        {Variant(12.75), varCurrency, "12.75"}, {Variant(7), varDouble, "7"},
        {Variant(7), varString, "7"},           {Variant("1.25"), varFMTBcd, "1.25"},
        {Variant(-1), varBoolean, "True"},      {Variant(0.0), varBoolean, "False"},
        {Variant(), varInteger, "0"},
    };
    for (const auto& c : cases) {
        Variant r = VarAsType(c.from, c.to);
        // The kind is checked along with the text, since 7 as a double and 7 as a string both read
        // "7".
        EXPECT_EQ(VarType(r), c.to);
        EXPECT_EQ(r.AsString(), c.text);
    }
    // Null can be asked for as a target even though the value is lost. The other direction fails,
    // as Null to Integer shows next.
    EXPECT_EQ(VarType(VarAsType(Variant(1), varNull)), varNull);
    EXPECT_THROW(VarAsType(Null(), varInteger), EVariantTypeCastError);
    EXPECT_THROW(VarAsType(VarArrayOf({1, 2}), varInteger), EVariantTypeCastError);
}

TEST_F(VariantTest, ArithmeticPromotion) {
    struct Case {
        const char* what;
        Variant result;
        TVarType type;
        std::string text;
    };
    // Integer results widen only when they do not fit: 2147483647 + 1 becomes Int64, and a sum
    // beyond Int64 becomes a double, which rounds. Division of integers always gives a double.
    // Plus joins two texts but adds as soon as one side is a number, while text times text
    // multiplies. True counts as -1, so adding 1 gives 0. Date 1.0 plus one day is 2.0, which is
    // 01/01/1900 because day 0 is 30/12/1899.
    const Case cases[] = {
        {"int + int", Variant(2) + Variant(3), varInteger, "5"},
        {"int overflow widens", Variant(INT32_MAX) + Variant(1), varInt64, "2147483648"},
        {"int product widens", Variant(100000) * Variant(100000), varInt64, "10000000000"},
        {"int64 overflow goes to double", Variant(INT64_MAX) + Variant(1), varDouble, "9.22337203685478E18"},
        {"int / int is real", Variant(7) / Variant(2), varDouble, "3.5"},
        {"int + double", Variant(1) + Variant(0.5), varDouble, "1.5"},
        {"text + text concatenates", Variant("1") + Variant("2"), varUString, "12"},
        {"ansi + ansi stays ansi", Variant::FromAnsi("a") + Variant::FromAnsi("b"), varString, "ab"},
        {"text + number adds", Variant("1.5") + Variant(2), varDouble, "3.5"},
        {"text * text multiplies", Variant("3") * Variant("4"), varDouble, "12"},
        {"empty + int", Variant() + Variant(4), varInteger, "4"},
        {"empty + text", Variant() + Variant("x"), varUString, "x"},
        {"bool + int", Variant(true) + Variant(1), varInteger, "0"},
        {"currency stays exact", Variant(Currency::FromRaw(1)) * Variant(3), varCurrency, "0.0003"},
        {"currency / currency", Variant(Currency(10)) / Variant(Currency(4)), varCurrency, "2.5"},
        {"date + days", Variant::FromDate(1.0) + Variant(1), varDate, "01/01/1900"},
        {"date - date", Variant::FromDate(5.5) - Variant::FromDate(1.0), varDouble, "4.5"},
        {"bcd is exact", Variant(StrToBcd("0.1")) + Variant(StrToBcd("0.2")), varFMTBcd, "0.3"},
        {"bcd with int", Variant(StrToBcd("1.25")) * Variant(4), varFMTBcd, "5"},
        {"negate int min", -Variant(INT32_MIN), varInt64, "2147483648"},
        {"single + single", Variant(1.5f) + Variant(1.0f), varSingle, "2.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The kind needs its own check, because an integer 5 and a BCD 5 have the same text.
        EXPECT_EQ(VarType(c.result), c.type) << VarTypeAsText(VarType(c.result));
        EXPECT_EQ(c.result.AsString(), c.text);
    }
}

TEST_F(VariantTest, NullPropagatesThroughEveryOperator) {
    Variant n = Null();
    EXPECT_TRUE(VarIsNull(n + Variant(1)));
    EXPECT_TRUE(VarIsNull(Variant("a") + n));
    EXPECT_TRUE(VarIsNull(n * Variant(2.5)));
    // Null is handled before the divisor is looked at, so dividing it by zero gives Null instead
    // of an exception.
    EXPECT_TRUE(VarIsNull(n / Variant(0)));
    EXPECT_TRUE(VarIsNull(VarIntDiv(n, Variant(0))));
    // Null wins here as well. In SQL the same expression would be false, because one false side
    // settles it.
    EXPECT_TRUE(VarIsNull(VarAnd(n, Variant(false))));
    EXPECT_TRUE(VarIsNull(VarConcat(n, Variant("x"))));
    EXPECT_TRUE(VarIsNull(VarNot(n)));
    EXPECT_TRUE(VarIsNull(-n));
}

TEST_F(VariantTest, IntegerDivisionModAndLogic) {
    EXPECT_EQ(VarIntDiv(Variant(7), Variant(2)).AsInteger(), 3);
    // The quotient is cut toward zero, so -3.5 becomes -3. The remainder takes the sign of the
    // dividend, which keeps -3 * 2 + -1 equal to -7.
    EXPECT_EQ(VarIntDiv(Variant(-7), Variant(2)).AsInteger(), -3);
    EXPECT_EQ(VarMod(Variant(-7), Variant(2)).AsInteger(), -1);
    // Operands are rounded to integers before dividing, so this is 8 / 2. Dropping the fraction of
    // 7.6 first would give 3.
    EXPECT_EQ(VarIntDiv(Variant(7.6), Variant(2)).AsInteger(), 4); // 7.6 rounds to 8
    // Integer operations report a zero divisor as EDivByZero. The real division below raises
    // EZeroDivide, or EInvalidOp when the dividend is zero too.
    EXPECT_EQ(MessageOf<EDivByZero>([] { VarMod(Variant(1), Variant(0)); }), "Division by zero");
    EXPECT_EQ(MessageOf<EZeroDivide>([] { Variant(1) / Variant(0); }), "Floating point division by zero");
    EXPECT_EQ(MessageOf<EInvalidOp>([] { Variant(0.0) / Variant(0); }), "Invalid floating point operation");

    // Two Booleans give a Boolean result. With integers the same functions work bit by bit: 12 is
    // 1100 and 10 is 1010, which share only the bit worth 8.
    EXPECT_EQ(VarType(VarAnd(Variant(true), Variant(false))), varBoolean);
    EXPECT_FALSE(VarAnd(Variant(true), Variant(false)).AsBoolean());
    EXPECT_TRUE(VarOr(Variant(true), Variant(false)).AsBoolean());
    EXPECT_TRUE(VarXor(Variant(true), Variant(false)).AsBoolean());
    EXPECT_EQ(VarAnd(Variant(12), Variant(10)).AsInteger(), 8);
    EXPECT_EQ(VarOr(Variant(12), Variant(3)).AsInteger(), 15);
    // Inverting every bit of zero gives -1, while for a Boolean the same call is logical negation.
    EXPECT_EQ(VarNot(Variant(0)).AsInteger(), -1);
    EXPECT_FALSE(VarNot(Variant(true)).AsBoolean());
    EXPECT_EQ(VarShl(Variant(1), Variant(4)).AsInteger(), 16);
}

TEST_F(VariantTest, OperandsThatCannotTakePart) {
    // Text is a permitted operand, so the failure lies in converting "abc" to a number. Arrays and
    // error values are refused as operands, which is a different exception.
    EXPECT_THROW(Variant("abc") + Variant(1), EVariantTypeCastError);
    EXPECT_THROW(VarArrayOf({1}) + Variant(1), EVariantInvalidOpError);
    EXPECT_THROW(Variant::FromError(5) * Variant(1), EVariantInvalidOpError);
}

TEST_F(VariantTest, ComparisonRules) {
    EXPECT_TRUE(Variant(1) == Variant(1.0));
    EXPECT_TRUE(Variant("10") > Variant(9));   // text against number compares numbers
    EXPECT_TRUE(Variant("10") < Variant("9")); // text against text compares characters
    EXPECT_TRUE(Variant("a") != Variant("A"));
    EXPECT_TRUE(Null() == Null());
    // Unlike Empty, Null does not equal zero. The operators still give it a place in the order,
    // below the number -1000 on the next line.
    EXPECT_FALSE(Null() == Variant(0));
    EXPECT_TRUE(Null() < Variant(-1000));
    // VarCompareValue reports Null against a value as not equal and gives no order, although the
    // less-than operator just above does.
    EXPECT_EQ(VarCompareValue(Null(), Variant(1)), vrNotEqual);
    EXPECT_EQ(VarCompareValue(Variant(2), Variant(1)), vrGreaterThan);
    // Empty compares as the blank value of the other side's kind, so it equals both zero and empty
    // text.
    EXPECT_TRUE(Variant() == Variant(0));
    EXPECT_TRUE(Variant() == Variant(""));
    EXPECT_TRUE(Variant(INT64_MAX) > Variant(INT64_MAX - 1)); // no detour through double
    EXPECT_TRUE(Variant(StrToBcd("0.30")) == Variant(StrToBcd("0.3")));
    EXPECT_TRUE(Variant(Currency::FromRaw(1)) > Variant(0));
    // VarSameValue also requires the same kind, so an integer 1 and a double 1 differ here
    // although == calls them equal.
    EXPECT_FALSE(VarSameValue(Variant(1), Variant(1.0)));
}

TEST_F(VariantTest, ArraysWithBounds) {
    // Bounds come in pairs of low and high, one pair per dimension. This is 1..3 by 0..1, six
    // elements, each starting at zero.
    Variant a = VarArrayCreate({1, 3, 0, 1}, varInteger);
    EXPECT_EQ(VarType(a), varArray | varInteger);
    EXPECT_EQ(VarArrayDimCount(a), 2);
    // Dimensions are numbered from 1, whatever the index bounds inside them are.
    EXPECT_EQ(VarArrayLowBound(a, 1), 1);
    EXPECT_EQ(VarArrayHighBound(a, 1), 3);
    EXPECT_EQ(VarArrayHighBound(a, 2), 1);
    EXPECT_EQ(VarArrayGet(a, {2, 1}).AsInteger(), 0);
    VarArrayPut(a, Variant("7"), {2, 1}); // converted to the element type
    EXPECT_EQ(VarType(VarArrayGet(a, {2, 1})), varInteger);
    EXPECT_EQ(VarArrayGet(a, {2, 1}).AsInteger(), 7);
    EXPECT_EQ(MessageOf<EVariantBadIndexError>([&] {
                  VarArrayGet(a, {4, 0});
              }),
              "Variant or safe array index out of bounds");
    // The number of indexes must match the number of dimensions, so a single index into two
    // dimensions is a bad index.
    EXPECT_THROW(VarArrayGet(a, {1}), EVariantBadIndexError);
    EXPECT_THROW(VarArrayHighBound(a, 3), EVariantBadIndexError);
    // One number is not a full pair of bounds.
    EXPECT_THROW(VarArrayCreate({0}, varInteger), EVariantArrayCreateError);
    // Each dimension has 2^31 elements, so the total of 2^62 bytes has to be refused before
    // anything is allocated.
    EXPECT_THROW(VarArrayCreate({0, INT32_MAX, 0, INT32_MAX}, varByte), EVariantArrayCreateError);
    // A high bound just below the low one would mean an empty dimension. This one is two below it
    // and is rejected.
    EXPECT_THROW(VarArrayCreate({5, 3}, varVariant), EVariantArrayCreateError);
    EXPECT_THROW(VarArrayCreate({0, 1}, varNull), EVariantArrayCreateError);
    // Asking a plain value for bounds is an invalid argument, while reading an element from it, as
    // below, reports that it is not an array.
    EXPECT_THROW(VarArrayLowBound(Variant(1), 1), EVariantInvalidArgError);
    EXPECT_EQ(MessageOf<EVariantNotAnArrayError>([] { VarArrayGet(Variant(1), {0}); }),
              "Variant is not an array");

    // Redim keeps the elements; copies are independent.
    VarArrayRedim(a, 2);
    // Redim moves only the upper bound of the last dimension, from 1 to 2, so element (2, 1) is
    // still found under the same indexes.
    EXPECT_EQ(VarArrayHighBound(a, 2), 2);
    EXPECT_EQ(VarArrayGet(a, {2, 1}).AsInteger(), 7);
    Variant copy = a;
    VarArrayPut(copy, Variant(9), {2, 1});
    EXPECT_EQ(VarArrayGet(a, {2, 1}).AsInteger(), 7);
}

TEST_F(VariantTest, VariantArraysAndByteArrays) {
    // The elements are Variants themselves, so numbers, text and Null can stand side by side.
    // Indexes start at 0.
    Variant v = VarArrayOf({1, "two", Null()});
    EXPECT_EQ(VarArrayLength(v), 3);
    EXPECT_EQ(v.GetElement(1).AsString(), "two");
    EXPECT_TRUE(VarIsNull(v.GetElement(2)));
    // An element of a Variant array takes on the kind of the new value, so Null becomes a double
    // here.
    v.PutElement(2, Variant(2.5));
    EXPECT_EQ(VarType(v.GetElement(2)), varDouble);
    // The argument is the new upper bound and not a length: 0 leaves one element, and -1 leaves
    // none.
    VarArrayRedim(v, 0);
    EXPECT_EQ(VarArrayLength(v), 1);
    VarArrayRedim(v, -1);
    EXPECT_EQ(VarArrayLength(v), 0);

    const uint8_t bytes[] = {0, 1, 255};
    Variant b = Variant::FromBytes(bytes);
    EXPECT_EQ(VarType(b), varArray | varByte);
    EXPECT_EQ(b.ByteData().size(), 3u);
    EXPECT_EQ(b.GetElement(2).AsInteger(), 255);
    // A byte array converts to its element kind, and 256 is just past the 255 that fits.
    EXPECT_THROW(b.PutElement(0, Variant(256)), EVariantOverflowError);
    EXPECT_EQ(b.AsBytes(), std::vector<uint8_t>(bytes, bytes + 3));
    // No bytes still give an array, one of length 0, in which index 0 is already out of bounds.
    Variant none = Variant::FromBytes({});
    EXPECT_EQ(VarArrayLength(none), 0);
    EXPECT_THROW(none.GetElement(0), EVariantBadIndexError);
}

// A reference-counted object that tracks its live instances. It refers to the caller's counter, so
// that counter must outlive the last Variant holding the object.
struct Counted : framework::RefCounted {
    explicit Counted(int& alive) : Alive(alive) { ++Alive; }
    ~Counted() override { --Alive; }
    int& Alive;
};

TEST_F(VariantTest, SharedObjectsAreCountedByEveryCopy) {
    int alive = 0;
    {
        Variant a = Variant::FromObject(new Counted(alive));
        EXPECT_EQ(alive, 1);
        // The new object is held by this one Variant. Reading it through AsObject does not add to
        // the count.
        EXPECT_EQ(a.AsObject()->RefCount(), 1);
        {
            Variant b = a;
            Variant c = VarArrayOf({a});
            // The three holders are a, b and the array element in c. Both b and c release theirs
            // at the end of the block, which brings the count back to 1.
            EXPECT_EQ(a.AsObject()->RefCount(), 3);
        }
        EXPECT_EQ(a.AsObject()->RefCount(), 1);
        EXPECT_FALSE(VarIsClear(a));
        // A Variant made from a null object pointer counts as clear, while one that holds an
        // object does not.
        EXPECT_TRUE(VarIsClear(Variant::FromObject(nullptr)));
        EXPECT_THROW((void)Variant(1).AsObject(), EVariantTypeCastError);
        EXPECT_EQ(alive, 1);
    }
    // The last Variant to go deletes the object, so nothing in the test frees it by hand.
    EXPECT_EQ(alive, 0);
}

TEST_F(VariantTest, ScalarsKeepTheirNativeImage) {
    Variant s(0.1f), w(static_cast<unsigned short>(0xBEEF)), i(-2), c(Currency::FromRaw(12345));
    // DataPtr points at the value as it is stored, so the pointer must be cast to exactly the C++
    // type that belongs to the kind.
    EXPECT_EQ(*static_cast<const float*>(s.DataPtr()), 0.1f);
    // Widening to double keeps the rounding of the float. The result equals double(0.1f), which is
    // not the same number as 0.1.
    EXPECT_EQ(s.AsDouble(), double(0.1f));
    EXPECT_EQ(VarType(-s), varSingle);
    EXPECT_EQ(*static_cast<const uint16_t*>(w.DataPtr()), 0xBEEF);
    EXPECT_EQ(*static_cast<const int32_t*>(i.DataPtr()), -2);
    // Currency is stored as a 64-bit integer of ten-thousandths, so 1.2345 is held as 12345.
    EXPECT_EQ(*static_cast<const int64_t*>(c.DataPtr()), 12345);
    // As with VarToStr, Null gives empty text here and raises no cast error.
    EXPECT_EQ(VarToWideStr(Null()), u"");
    EXPECT_EQ(VarToWideStr(Variant(1.5)), u"1.5");
}

TEST_F(VariantTest, Predicates) {
    // VarIsNumeric accepts a Boolean value, but VarTypeIsNumeric in the table below rejects the
    // Boolean kind, so the two cannot stand in for each other.
    EXPECT_TRUE(VarIsNumeric(Variant(true)));
    EXPECT_TRUE(VarIsNumeric(Variant(Currency(1))));
    EXPECT_TRUE(VarIsNumeric(Variant(StrToBcd("1"))));
    EXPECT_FALSE(VarIsNumeric(Variant("1")));
    // A date is a number of days inside but does not count as numeric.
    EXPECT_FALSE(VarIsNumeric(Variant::FromDate(1)));
    struct Case {
        TVarType type;
        bool number; // VarTypeIsNumeric
    } kinds[] = {{varSmallint, true}, {varInteger, true},  {varShortInt, true}, {varByte, true},
                 {varWord, true},     {varLongWord, true}, {varInt64, true},    {varUInt64, true},
                 {varSingle, true},   {varDouble, true},   {varCurrency, true}, {varFMTBcd, true},
                 {varBoolean, false}, {varDate, false},    {varString, false},  {varUString, false},
                 {varNull, false},    {varEmpty, false}};
    for (const auto& k : kinds)
        EXPECT_EQ(VarTypeIsNumeric(k.type), k.number) << VarTypeAsText(k.type);
    EXPECT_TRUE(VarIsStr(Variant::FromAnsi("")));
    // An array without elements is still an array.
    EXPECT_TRUE(VarIsArray(VarArrayOf({})));
    EXPECT_TRUE(VarIsClear(Variant()));
    // Clear covers Empty and a null object, but Null is a value of its own.
    EXPECT_FALSE(VarIsClear(Null()));
}

TEST_F(VariantTest, MovedFromValueIsEmpty) {
    Variant a("text");
    Variant b = std::move(a);
    // The standard library leaves a moved-from string merely valid, but a moved-from Variant is
    // promised to be Empty, so it may be tested and used again.
    EXPECT_TRUE(VarIsEmpty(a)); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(b.AsString(), "text");
    const Variant& self = b;
    // This assigns b to itself through a reference. Assignment must not release the old text
    // before it has copied it, or the value would be lost.
    b = self;
    EXPECT_EQ(b.AsString(), "text");
}

} // namespace
