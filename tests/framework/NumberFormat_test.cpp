// Number text: integers, the floating-point forms, picture formats, money,
// Format, and the errors for malformed input.
#include "framework/NumberFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "framework/FormatSettings.h"
#include "framework/Variant.h"

namespace {

// The default format settings are shared state that most calls here read implicitly. Each test
// runs under the invariant ones, so results do not depend on the machine's locale, and the earlier
// ones are put back afterwards, even when a test fails.
class NumberFormatTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = FormatSettings();
        SetDefaultFormatSettings(TFormatSettings::Invariant());
    }
    void TearDown() override { SetDefaultFormatSettings(saved); }
    TFormatSettings saved;
    // Passed explicitly where a test needs a decimal comma; the defaults stay invariant.
    const TFormatSettings br = TFormatSettings::Brazil();
};

// Returns the message so that tests can compare its exact text. If nothing is thrown, the marker
// makes the comparison fail visibly; an exception of another type passes through to the test
// runner.
template <class F> std::string ConvertErrorOf(F&& f) {
    try {
        f();
    } catch (const EConvertError& e) {
        return e.Message();
    }
    return "<no EConvertError>";
}

TEST_F(NumberFormatTest, IntegerText) {
    struct Case {
        const char* text;
        bool ok;
        int64_t value;
    };
    // Hex digits fill the 32-bit pattern, so "$FFFFFFFF" is -1, while decimal 2147483648 is out of
    // range. Blanks are accepted before the number but not after it.
    const Case cases[] = {
        {"0", true, 0},
        {"-17", true, -17},
        {"+5", true, 5},
        {"  42", true, 42},
        {"$FF", true, 255},
        {"0x10", true, 16},
        {"$FFFFFFFF", true, -1},
        {"2147483647", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"42 ", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"1.0", false, 0},
        {"12a", false, 0},
    };
    for (const auto& c : cases) {
        int v = 0;
        EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << c.text;
        // The output value is checked only on success; nothing is promised here about it after a
        // failure.
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    EXPECT_EQ(ConvertErrorOf([] { StrToInt("12a"); }), "'12a' is not a valid integer value");
    EXPECT_EQ(StrToIntDef("x", 7), 7);
    // The data side reads every hex form; scripts take "$" only.
    for (const char* text : {"x1F", "X1F", "0x1F", "0X1F"}) {
        int v = 0;
        int64_t w = 0;
        EXPECT_TRUE(TryStrToInt(text, v)) << text;
        EXPECT_EQ(v, 31) << text;
        EXPECT_FALSE(TryStrToInt(text, v, THexPrefixes::DollarOnly)) << text;
        EXPECT_FALSE(TryStrToInt64(text, w, THexPrefixes::DollarOnly)) << text;
        EXPECT_EQ(StrToInt64(text), 31) << text;
    }
    // The sign goes before the hex prefix.
    EXPECT_EQ(StrToInt("-$1F", THexPrefixes::DollarOnly), -31);
    // Forty bits set fit in 64 bits, so the result stays positive, unlike "$FFFFFFFF" read as a
    // 32-bit integer.
    EXPECT_EQ(StrToInt64(" $FFFFFFFFFF", THexPrefixes::DollarOnly), 0xFFFFFFFFFF);
    EXPECT_EQ(ConvertErrorOf([] { StrToInt("x1", THexPrefixes::DollarOnly); }),
              "'x1' is not a valid integer value");
    // The lowest value has a magnitude one above INT64_MAX, so the same digits without the sign
    // must fail.
    EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(ConvertErrorOf([] { StrToInt64("9223372036854775808"); }),
              "'9223372036854775808' is not a valid integer value");
    EXPECT_EQ(StrToUInt64("18446744073709551615"), UINT64_MAX);
    // A negative number is refused, not wrapped to a large unsigned one.
    EXPECT_THROW(StrToUInt64("-3"), EConvertError);
    EXPECT_THROW(StrToUInt64("18446744073709551616"), EConvertError);
    EXPECT_EQ(IntToStr(-5), "-5");
    EXPECT_EQ(IntToHex(255, 4), "00FF");
    // The digit count is a minimum and never cuts. The width of a negative number follows the
    // argument's type: eight digits for int, sixteen for int64_t.
    EXPECT_EQ(IntToHex(-1, 2), "FFFFFFFF");
    EXPECT_EQ(IntToHex(int64_t(-1), 2), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(IntToHex(size_t(0xABC), 0), "ABC");
}

TEST_F(NumberFormatTest, FloatToStrKeepsFifteenDigits) {
    struct Case {
        double v;
        const char* text;
    };
    // Rounding to 15 significant digits hides binary noise: 0.1 + 0.2 is stored as about
    // 0.30000000000000004 and prints as 0.3. A number with 16 integer digits switches to the
    // exponent form, as does one below 0.00001.
    const Case cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {1.5, "1.5"},
        {-2.25, "-2.25"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {123456789012345.0, "123456789012345"},
        {1234567890123456.0, "1.23456789012346E15"},
        {1e20, "1E20"},
        {0.0001, "0.0001"},
        {0.00001, "0.00001"},
        {0.000001, "1E-6"},
        {-0.0000012345, "-1.2345E-6"},
        {1.5e-10, "1.5E-10"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
        {std::nan(""), "NAN"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToStr(c.v), c.text) << c.text;
    // Only the decimal separator changes; this form puts in no thousands separator.
    EXPECT_EQ(FloatToStr(1234.5, br), "1234,5");
}

TEST_F(NumberFormatTest, FloatToStrFForms) {
    struct Case {
        double v;
        TFloatFormat f;
        int precision, digits;
        const char* text;
    };
    // Precision counts significant digits, while digits means decimals, or the least number of
    // exponent digits for ffExponent: 4 and 2 give 1.235E+03, 3 and 0 give 1.23E-4. The currency
    // literal is split because "5" would otherwise be read as part of the hex escape.
    const Case cases[] = {
        {1234.5678, ffFixed, 15, 2, "1234.57"},
        {1234.5678, ffNumber, 15, 2, "1,234.57"},
        {-1234567.891, ffNumber, 15, 0, "-1,234,568"},
        {0.125, ffFixed, 15, 2, "0.13"},  // half away from zero on the decimal digits
        {-0.001, ffFixed, 15, 2, "0.00"}, // no "-0.00"
        {1234.5678, ffExponent, 4, 2, "1.235E+03"},
        {0.000123, ffExponent, 3, 0, "1.23E-4"},
        {1234.5678, ffGeneral, 6, 0, "1234.57"},
        {1e20, ffFixed, 15, 2, "1E20"}, // too large for fixed: general form
        {5, ffCurrency, 15, 2,
         "\xC2\xA4"
         "5.00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToStrF(c.v, c.f, c.precision, c.digits), c.text) << c.text;
    // The minus sign goes before the currency symbol, not between symbol and number.
    EXPECT_EQ(FloatToStrF(-1234.5, ffCurrency, 15, 2, br), "-R$ 1.234,50");
    EXPECT_EQ(FloatToStrF(1234.5, ffCurrency, 15, 2, br), "R$ 1.234,50");
}

TEST_F(NumberFormatTest, FormatFloatPictures) {
    struct Case {
        const char* format;
        double v;
        const char* text;
    };
    // Sections split by ";" serve positive, negative and zero values. The choice follows the
    // rounded value: -0.001 rounds to 0.00 and so takes the zero section. "#" shows no digit for a
    // zero that is not needed, so 0 under "#.##" gives empty text. The digits before the point set
    // the scale of an exponent: 1234.5 is 12.3E+2 under "00.0E+0". "E-" shows a sign only for
    // negative exponents.
    const Case cases[] = {
        {"0", 0.5, "1"},
        {"0", 1.5, "2"},
        {"0", 2.5, "3"},
        {"0", -0.5, "-1"},
        {"0.00", 1.005, "1.00"}, // 1.005 is stored just below
        {"0.00", 0.125, "0.13"},
        {"0.00", -0.001, "0.00"}, // rounds to zero: no sign
        {"#,##0.00", 1234567.891, "1,234,567.89"},
        {"#,##0", -1234, "-1,234"},
        {"#.##", 0.5, ".5"},
        {"#.##", 0, ""},
        {"0.0#", 1, "1.0"},
        {"0.0#", 1.256, "1.26"},
        {"000", 7, "007"},
        {"0", 123456, "123456"},
        {"\"R$ \"0.00", 3.5, "R$ 3.50"},
        {"'x'0'y'", 3, "x3y"},
        {"0.00;(0.00)", -3.5, "(3.50)"},
        {"0.00;(0.00);'zero'", 0, "zero"},
        {"0.00;(0.00);'zero'", -0.001, "zero"},
        {"0;;'nada'", 0, "nada"},
        {"0.00E+00", 1234.5, "1.23E+03"},
        {"0.00E-00", 0.00012345, "1.23E-04"},
        {"0.00E-00", 1234.5, "1.23E03"},
        {"00.0E+0", 1234.5, "12.3E+2"},
        {"", 1.5, "1.5"},
        {"0.00", 1e20, "1E20"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFloat(c.format, c.v), c.text) << c.format << " " << c.v;
    EXPECT_EQ(FormatFloat("#,##0.00", 1234.5, br), "1.234,50");
}

TEST_F(NumberFormatTest, StrToFloatUsesTheDecimalSeparator) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    // Unlike integers, floats may have blanks on both sides. A bare "." at either end is fine, but
    // an exponent needs digits.
    const Case cases[] = {
        {"1.5", true, 1.5}, {" -2.25 ", true, -2.25}, {"1e3", true, 1000}, {"1.5E-2", true, 0.015},
        {".5", true, 0.5},  {"5.", true, 5},          {"1,5", false, 0},   {"", false, 0},
        {"1e", false, 0},   {"abc", false, 0},        {"1.5.2", false, 0}, {"--1", false, 0},
    };
    for (const auto& c : cases) {
        double v = 0;
        EXPECT_EQ(TryStrToFloat(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
    EXPECT_DOUBLE_EQ(StrToFloat("1,5", br), 1.5);
    EXPECT_EQ(ConvertErrorOf([] { StrToFloat("12,5"); }), "'12,5' is not a valid floating point value");
    // Thousands separators are not accepted on input, even those the same settings produce on
    // output.
    EXPECT_EQ(ConvertErrorOf([&] { StrToFloat("1.234,5", br); }),
              "'1.234,5' is not a valid floating point value");
    EXPECT_DOUBLE_EQ(StrToFloatDef("x", 2.5), 2.5);
}

TEST_F(NumberFormatTest, MoneyIsExact) {
    EXPECT_EQ(CurrToStr(StrToCurr("1234.5678")), "1234.5678");
    // Money is a 64-bit count of ten-thousandths, so this is the largest amount: INT64_MAX,
    // 9223372036854775807, with four decimals. A double could not hold all these digits.
    EXPECT_EQ(CurrToStr(StrToCurr("922337203685477.5807")), "922337203685477.5807");
    EXPECT_EQ(CurrToStr(StrToCurr("0.00005")), "0"); // half to even
    // 0.00015 lies halfway between 1 and 2 ten-thousandths and goes to the even 2; 0.00005 lies
    // between 0 and 1 and goes to 0.
    EXPECT_EQ(CurrToStr(StrToCurr("0.00015")), "0.0002");
    EXPECT_EQ(CurrToStr(StrToCurr("-0.00015")), "-0.0002");
    EXPECT_EQ(CurrToStr(StrToCurr("1.5e2")), "150");
    EXPECT_THROW(StrToCurr("922337203685478"), EConvertError);
    EXPECT_THROW(StrToCurr("1,5"), EConvertError);
    // Formatting rounds halves away from zero, unlike the parsing above: .125 becomes .13, where
    // half to even would give .12.
    EXPECT_EQ(FormatCurr("#,##0.00", StrToCurr("1234567.125")), "1,234,567.13");
    EXPECT_EQ(FormatCurr("#,##0.00", StrToCurr("1234.5"), br), "1.234,50");
    EXPECT_EQ(CurrToStrF(StrToCurr("-2.5"), ffCurrency, 2, br), "-R$ 2,50");
}

TEST_F(NumberFormatTest, FormatSpecifiers) {
    // The same variant is used below for both %d and %s, so its integer must be accepted as a
    // number and as text.
    Variant v(12);
    struct Case {
        std::string got;
        const char* text;
    };
    // For integers the precision is a minimum number of digits, not counting the sign: -7 under
    // %.3d is -007. For strings it is a maximum length. Width counts characters, not bytes, so the
    // two-byte "é" under %4s gets three blanks. "*" takes the width from the argument list, and
    // "1:" picks an argument by its index from zero.
    const Case cases[] = {
        {Format("%d items", {5}), "5 items"},
        {Format("%5d|%-5d|", {42, 42}), "   42|42   |"},
        {Format("%.3d", {7}), "007"},
        {Format("%.3d", {-7}), "-007"},
        {Format("%*d", {4, 7}), "   7"},
        {Format("%u", {-1}), "4294967295"},
        {Format("%x", {255}), "FF"},
        {Format("%x", {-1}), "FFFFFFFF"},
        {Format("%.4x", {255}), "00FF"},
        {Format("%s and %s", {"a", std::string("b")}), "a and b"},
        {Format("%1:s %0:s", {"a", "b"}), "b a"},
        {Format("%.2s|%4s", {"abc", "é"}), "ab|   é"},
        {Format("%f", {1.005}), "1.00"},
        {Format("%.3f", {2.0}), "2.000"},
        {Format("%n", {1234567.891}), "1,234,567.89"},
        {Format("%e", {1234.5}), "1.23450000000000E+003"},
        {Format("%g", {0.5}), "0.5"},
        {Format("%g", {1e20}), "1E20"},
        {Format("%d", {size_t(3)}), "3"},
        {Format("%m", {5.0}), "\xC2\xA4"
                              "5.00"},
        {Format("%f", {Currency::FromRaw(12345)}), "1.23"},
        {Format("%d%%", {50}), "50%"},
        {Format("%d %s", {v, v}), "12 12"},
        {Format("%d", {INT64_MAX}), "9223372036854775807"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.text);
    // The overload with settings takes a span, which does not own its arguments. The list behind
    // it lives until the end of this statement, long enough for the call.
    EXPECT_EQ(Format("%.2f", std::span<const TVarRec>(std::initializer_list<TVarRec>{1.5}), br), "1,50");
}

TEST_F(NumberFormatTest, FormatMismatchRaises) {
    // The message quotes the whole format string, not only the specifier that failed.
    const char* message = "Format '%d' invalid or incompatible with argument";
    EXPECT_EQ(ConvertErrorOf([] { Format("%d", {"x"}); }), message);
    // Each case formats inside its own call, so the arguments stay alive.
    const std::function<std::string()> bad[] = {
        [] { return Format("%d", {1.5}); },  [] { return Format("%f", {1}); },
        [] { return Format("%s", {1}); },    [] { return Format("%d", {}); },
        [] { return Format("%d %d", {1}); }, [] { return Format("%", {1}); },
        [] { return Format("%q", {1}); },    [] { return Format("%p", {1}); },
        [] { return Format("%5", {1}); },    [] { return Format("%2000000000d", {1}); },
    };
    // Arguments are not converted between kinds: an integer is refused by %f and %s, and 1.5 by
    // %d. The other cases are too few arguments, a specifier cut short, one that is unknown or
    // does not fit, and a width too large to pad. The index tells which case failed.
    for (size_t i = 0; i < std::size(bad); ++i)
        EXPECT_THROW(bad[i](), EConvertError) << "case " << i;
    // Null through %s reads as empty text, as VarToStr gives it; an array
    // has no text.
    Variant null = Null(), array = VarArrayOf({1});
    EXPECT_EQ(Format("[%s]", {null}), "[]");
    EXPECT_THROW(Format("%s", {array}), EConvertError);
}

} // namespace
