// Packed decimals and money: text round trips, exact arithmetic, fitting to
// precision and places, conversions and overflow.
#include "framework/Bcd.h"

#include <gtest/gtest.h>

#include "framework/Currency.h"
#include "framework/FormatSettings.h"
#include "framework/MathErrors.h"

namespace {

// Parsing and printing without explicit settings use the shared defaults, so each test runs with
// the invariant ones and a decimal point, whatever the machine's locale.
class BcdTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The copy has to be taken before the defaults are replaced, or TearDown would have
        // nothing to restore.
        saved = FormatSettings();
        SetDefaultFormatSettings(TFormatSettings::Invariant());
    }
    void TearDown() override { SetDefaultFormatSettings(saved); }
    TFormatSettings saved;
};

std::string Str(const TBcd& b) {
    return BcdToStr(b);
}

// Precision counts the stored digits, including trailing zeros and the single zero before the
// point: 1.50 has 3 digits and 2 places although it prints as 1.5, and 0.05 also has 3. Extra
// leading zeros go, so 007 has 1, and -0 loses its sign. The long rows reach the limit of 64
// digits, or 63 places after a leading zero.
TEST_F(BcdTest, TextRoundTrips) {
    struct Case {
        const char* in;
        const char* out;
        int precision, places;
    };
    const Case cases[] = {
        {"0", "0", 1, 0},
        {"12.34", "12.34", 4, 2},
        {"-12.34", "-12.34", 4, 2},
        {"1.50", "1.5", 3, 2},
        {"0.05", "0.05", 3, 2},
        {"007", "7", 1, 0},
        {"-0", "0", 1, 0},
        {" +3.", "3", 1, 0},
        {".5", "0.5", 2, 1},
        {"1234567890123456789012345678901234567890", "1234567890123456789012345678901234567890", 40, 0},
        {"0.000000000000000000000000000000000000000000000000000000000000001",
         "0.000000000000000000000000000000000000000000000000000000000000001", 64, 63},
        {"-9999999999999999999999999999999999999999999999999999999999999999",
         "-9999999999999999999999999999999999999999999999999999999999999999", 64, 0},
    };
    for (const auto& c : cases) {
        TBcd b = StrToBcd(c.in);
        EXPECT_EQ(Str(b), c.out) << c.in;
        EXPECT_EQ(b.Precision, c.precision) << c.in;
        EXPECT_EQ(BcdScale(b), c.places) << c.in;
    }
    EXPECT_EQ(BcdToStr(StrToBcd("1,25", TFormatSettings::Brazil()), TFormatSettings::Brazil()), "1,25");
}

// Two digits share a byte, the first in the high half, so 12345 is stored as 12 34 50 with the odd
// last half left zero. The sign is the top bit of SignSpecialPlaces and the number of places sits
// in its low bits, which gives 0x83 for -12.345.
TEST_F(BcdTest, StorageLayout) {
    TBcd b = StrToBcd("-12.345");
    EXPECT_EQ(b.Precision, 5);
    EXPECT_EQ(b.SignSpecialPlaces, 0x80 | 3);
    EXPECT_EQ(b.Fraction[0], 0x12);
    EXPECT_EQ(b.Fraction[1], 0x34);
    EXPECT_EQ(b.Fraction[2], 0x50);
    EXPECT_EQ(b.Fraction[3], 0x00);
}

TEST_F(BcdTest, MalformedTextRaises) {
    // An exponent, inner blanks, a second sign and a lone point are refused. "1,5" fails because
    // the invariant separator is a point.
    const char* bad[] = {"", "abc", "1.2.3", "1e5", "--1", "1 2", "1,5", "."};
    for (const char* text : bad) {
        TBcd b;
        EXPECT_FALSE(TryStrToBcd(text, b)) << text;
        EXPECT_THROW(StrToBcd(text), EBcdException) << text;
    }
    try {
        StrToBcd("12x");
        FAIL();
    } catch (const EBcdException& e) {
        EXPECT_EQ(e.Message(), "12x is not a valid BCD value");
    }
    TBcd damaged = StrToBcd("12");
    // The low half of this byte becomes C, which is no decimal digit. Both printing and comparing
    // must notice it, even when a value is compared with itself.
    damaged.Fraction[0] = 0x1C;
    EXPECT_THROW(BcdToStr(damaged), EBcdException);
    EXPECT_THROW(BcdCompare(damaged, damaged), EBcdException);
    std::string tooLong(65, '9');
    EXPECT_THROW(StrToBcd(tooLong), EBcdOverflowException);
    // Trailing fraction zeros beyond 64 digits carry nothing and are dropped.
    EXPECT_EQ(Str(StrToBcd(std::string(64, '9') + ".000")), std::string(64, '9'));
}

// Operands and results are compared as text, so no binary rounding can hide an error. A quotient
// that does not end is rounded at 63 places: 1/3 ends in 3 and 2/3 ends in 7.
TEST_F(BcdTest, ArithmeticIsExact) {
    struct Case {
        const char* a;
        char op;
        const char* b;
        const char* result;
    };
    const Case cases[] = {
        {"0.1", '+', "0.2", "0.3"},
        {"1", '-', "0.0000000001", "0.9999999999"},
        {"-5.5", '+', "2.25", "-3.25"},
        {"2.25", '-', "2.25", "0"},
        {"99999999999999999999", '+', "1", "100000000000000000000"},
        {"1.5", '*', "-2", "-3"},
        {"123456789.123456789", '*', "987654321.987654321", "121932631356500531.347203169112635269"},
        {"0", '*', "-7", "0"},
        {"1", '/', "4", "0.25"},
        {"10", '/', "-4", "-2.5"},
        {"1", '/', "3", "0.333333333333333333333333333333333333333333333333333333333333333"},
        {"2", '/', "3", "0.666666666666666666666666666666666666666666666666666666666666667"},
        {"100", '/', "0.01", "10000"},
        {"0", '/', "5", "0"},
    };
    for (const auto& c : cases) {
        TBcd a = StrToBcd(c.a), b = StrToBcd(c.b), r;
        switch (c.op) {
        case '+':
            BcdAdd(a, b, r);
            break;
        case '-':
            BcdSubtract(a, b, r);
            break;
        case '*':
            BcdMultiply(a, b, r);
            break;
        default:
            BcdDivide(a, b, r);
            break;
        }
        EXPECT_EQ(Str(r), c.result) << c.a << c.op << c.b;
    }
    // Zero divided by zero has its own exception, and the stored places of 0.00 do not stop it
    // from counting as zero.
    EXPECT_THROW(StrToBcd("1") / StrToBcd("0"), EZeroDivide);
    EXPECT_THROW(StrToBcd("0") / StrToBcd("0.00"), EInvalidOp);
    // 64 nines plus 1 needs 65 digits, and 40 nines times 30 nines needs 70, so both pass the
    // limit of 64 and raise instead of losing digits.
    EXPECT_THROW(StrToBcd(std::string(64, '9')) + StrToBcd("1"), EBcdOverflowException);
    EXPECT_THROW(StrToBcd(std::string(40, '9')) * StrToBcd(std::string(30, '9')), EBcdOverflowException);
}

TEST_F(BcdTest, CompareIgnoresStoredPlaces) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"1.50", "1.5", 0}, {"-0", "0", 0},        {"-1", "1", -1},      {"-2", "-1", -1},
        {"10", "9.99", 1},  {"0.001", "0.01", -1}, {"-0.5", "-0.50", 0},
    };
    for (const auto& c : cases) {
        int r = BcdCompare(StrToBcd(c.a), StrToBcd(c.b));
        // The result is reduced to -1, 0 or 1, since the test relies on its sign and not on its
        // size.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
}

// The result keeps the given places and precision minus places whole digits, and the return value
// tells whether anything nonzero was cut. At 3 and 1, 123.4 loses its leading 1 and becomes 23.4,
// while 12.30 stays exact because the dropped digit is zero. Digits are cut, not rounded: 0.05 at
// one place is 0.
TEST_F(BcdTest, NormalizeCutsAndReportsLostDigits) {
    struct Case {
        const char* in;
        int precision, places;
        bool exact;
        const char* out;
    };
    const Case cases[] = {
        {"12.34", 3, 1, false, "12.3"}, {"12.34", 6, 3, true, "12.34"}, {"123.4", 3, 1, false, "23.4"},
        {"12.30", 3, 1, true, "12.3"},  {"-5", 4, 2, true, "-5"},       {"0.05", 4, 1, false, "0"},
    };
    for (const auto& c : cases) {
        TBcd out;
        EXPECT_EQ(NormalizeBcd(StrToBcd(c.in), out, c.precision, c.places), c.exact) << c.in;
        EXPECT_EQ(Str(out), c.out) << c.in;
        EXPECT_EQ(out.Precision, c.precision);
        EXPECT_EQ(BcdScale(out), c.places);
    }
    TBcd untouched = StrToBcd("7");
    // A precision of 65 is over the limit, so the call returns false and leaves the output value
    // as it was.
    EXPECT_FALSE(NormalizeBcd(StrToBcd("1"), untouched, 65, 0));
    EXPECT_EQ(Str(untouched), "7");
}

// BcdPrecision counts from the first nonzero digit, unlike the Precision field: 0.05 gives 1 here
// but stores 3, and zero gives 0. BcdScale does count trailing zeros, so 12.250 has 3 places.
TEST_F(BcdTest, PrecisionAndScale) {
    EXPECT_EQ(BcdPrecision(StrToBcd("1200")), 4);
    EXPECT_EQ(BcdPrecision(StrToBcd("0.05")), 1);
    EXPECT_EQ(BcdPrecision(StrToBcd("0")), 0);
    EXPECT_EQ(BcdScale(StrToBcd("12.250")), 3);
    EXPECT_TRUE(IsBcdZero(StrToBcd("-0.000")));
    EXPECT_TRUE(IsBcdNegative(StrToBcd("-0.1")));
}

TEST_F(BcdTest, ConversionsToOtherKinds) {
    EXPECT_EQ(Str(IntegerToBcd(INT64_MIN)), "-9223372036854775808");
    // The magnitude of INT64_MIN is one more than INT64_MAX, so it must convert without passing
    // through a positive 64-bit value. The same digits without the sign overflow below.
    EXPECT_EQ(BcdToInteger(StrToBcd("-9223372036854775808")), INT64_MIN);
    EXPECT_EQ(BcdToInteger(StrToBcd("2.7")), 2);
    // By default the fraction is cut, so 2.7 gives 2. Passing false rounds instead, with halves
    // going away from zero.
    EXPECT_EQ(BcdToInteger(StrToBcd("-2.5"), false), -3);
    EXPECT_THROW(BcdToInteger(StrToBcd("9223372036854775808")), EBcdOverflowException);
    EXPECT_EQ(Str(DoubleToBcd(0.1)), "0.1");
    EXPECT_EQ(Str(DoubleToBcd(-1234.5678)), "-1234.5678");
    EXPECT_EQ(Str(DoubleToBcd(1e20)), "100000000000000000000");
    EXPECT_DOUBLE_EQ(BcdToDouble(StrToBcd("-0.125")), -0.125);
    EXPECT_EQ(Str(CurrToBCD(Currency::FromRaw(-12345))), "-1.2345");
    EXPECT_EQ(BCDToCurr(StrToBcd("1.23455")).Raw(), 12346); // half to even
    EXPECT_EQ(BCDToCurr(StrToBcd("1.23445")).Raw(), 12344);
    // This is just above the half, so it goes up to 12345, where the exact half in the line before
    // stays on the even 12344.
    EXPECT_EQ(BCDToCurr(StrToBcd("1.234451")).Raw(), 12345);
    Currency c;
    // At four places this needs 10000000000000000000 units, more than a signed 64-bit number
    // holds. This overload reports that by returning false.
    EXPECT_FALSE(BCDToCurr(StrToBcd("1000000000000000"), c));
    EXPECT_EQ(FormatBcd("#,##0.00", StrToBcd("12345678901234567890.125")), "12,345,678,901,234,567,890.13");
}

TEST(Currency, ArithmeticAndRounding) {
    Currency a = Currency::FromRaw(12345); // 1.2345
    EXPECT_EQ((a + a).Raw(), 24690);
    EXPECT_EQ((a * Currency(2)).Raw(), 24690);
    EXPECT_EQ((Currency::FromRaw(5) * Currency::FromRaw(5000)).Raw(), 2);  // 0.00025 -> 0.0002
    EXPECT_EQ((Currency::FromRaw(15) * Currency::FromRaw(5000)).Raw(), 8); // 0.00075 -> 0.0008
    EXPECT_EQ((Currency(1) / Currency(3)).Raw(), 3333);
    EXPECT_EQ((Currency(-2) / Currency(3)).Raw(), -6667);
    EXPECT_EQ(Currency::FromDouble(0.1).Raw(), 1000);
    EXPECT_EQ(Currency::FromRaw(25000).Round(), 2);
    EXPECT_EQ(Currency::FromRaw(35000).Round(), 4);
    EXPECT_EQ(Currency::FromRaw(-25000).Round(), -2);
    EXPECT_EQ(Currency::FromRaw(-19999).Trunc(), -1);
    EXPECT_THROW(MaxCurrency + Currency::FromRaw(1), EOverflow);
    // The range reaches further below zero than above it, so the smallest value has no positive
    // counterpart.
    EXPECT_THROW(-MinCurrency, EOverflow);
    EXPECT_THROW(MaxCurrency * Currency(2), EOverflow);
    EXPECT_THROW(Currency(1) / Currency(), EZeroDivide);
    EXPECT_THROW(Currency::FromDouble(1e16), EOverflow);
    EXPECT_LT(Currency(-1), Currency::FromRaw(1));
}

} // namespace
