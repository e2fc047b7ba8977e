// Floating-point and currency source converters.
#include "ConverterCells.h"

#include <gtest/gtest.h>

using cells::Case;

// Covers three outcomes of a float to integer conversion: a lost fraction, a value outside the
// target, and a value that fits.
TEST(FloatConverters, IntegersReportFractionsAndRange) {
    // Each row gives source type and value, target type, length, scale, the ignore-errors flag,
    // then the expected status and result; "-" in the failing strict rows means no value is
    // expected. A fraction outranks an overflow: 300.5 to Int8 reports csFractionTruncated yet
    // still clamps to 127. The sign is tested sooner, since -0.5 to an unsigned type is out of
    // range. Clamping works for values a 64-bit integer can carry, so 128 becomes 127, while 1e19,
    // NaN and 2 to the 63rd give 0.
    const Case cases[] = {
        {dtFloat, "127.9", dtInt8, 0, 0, false, csFractionTruncated, "-"},
        {dtFloat, "127.9", dtInt8, 0, 0, true, csFractionTruncated, "127"},
        {dtFloat, "300.5", dtInt8, 0, 0, true, csFractionTruncated, "127"},
        {dtFloat, "128", dtInt8, 0, 0, true, csValueOutOfRange, "127"},
        {dtFloat, "-1", dtUInt8, 0, 0, false, csValueOutOfRange, "-"},
        {dtFloat, "-1", dtUInt8, 0, 0, true, csValueOutOfRange, "0"},
        {dtFloat, "1e19", dtInt16, 0, 0, true, csValueOutOfRange, "0"},
        {dtFloat, "nan", dtInt32, 0, 0, true, csValueOutOfRange, "0"},
        {dtSingle, "40000", dtUInt16, 0, 0, false, csSuccess, "40000"},
        {dtSingle, "70000", dtUInt16, 0, 0, true, csValueOutOfRange, "65535"},
        {dtFloat, "1.8e19", dtUInt64, 0, 0, false, csSuccess, "18000000000000000000"},
        {dtFloat, "-0.5", dtUInt64, 0, 0, false, csValueOutOfRange, "-"},
        {dtFloat, "9223372036854775808", dtInt64, 0, 0, true, csValueOutOfRange, "0"},
        {dtExtended, "-2.5", dtInt64, 0, 0, true, csFractionTruncated, "-2"},
    };
    EXPECT_CONVERSIONS(cases);
}

TEST(FloatConverters, SingleRangeBooleanAndWidening) {
    // The limit for Single lies between 3.4e38 and 3.401e38, below the largest finite single, and
    // -1e39 clamps to minus that limit. Successful results print the nearest single widened to
    // double, hence 3.3999999521443642e+38. As a Boolean, NaN counts as true, written -1, while
    // negative zero is false.
    const Case cases[] = {
        {dtFloat, "3.4e38", dtSingle, 0, 0, false, csSuccess, "3.3999999521443642e+38"},
        {dtFloat, "3.401e38", dtSingle, 0, 0, false, csValueOutOfRange, "-"},
        {dtExtended, "-1e39", dtSingle, 0, 0, true, csValueOutOfRange, "-3.3999999521443642e+38"},
        {dtSingle, "0.5", dtExtended, 0, 0, false, csSuccess, "0.5"},
        {dtFloat, "nan", dtBoolean, 0, 0, false, csSuccess, "-1"},
        {dtFloat, "-0.0", dtBoolean, 0, 0, false, csSuccess, "0"},
        {dtFloat, "2.5", dtVariant, 0, 0, false, csSuccess, "2.5"},
    };
    EXPECT_CONVERSIONS(cases);
}

TEST(FloatConverters, DecimalsCutToFourPlacesAndFitTheScale) {
    // A dtBCD result is the value times 10000 held as an integer, so 1.25 reads 12500. The fifth
    // decimal is cut, not rounded: 0.12345 gives 1234. Scale 2 makes 1.255 fail with
    // csInvalidValueScale, while scale 0 sets no limit below four places. For dtFMTBCD the pair 5,
    // 2 leaves three integer digits, so 123456.5 clamps to 999.99, and precision 0 lifts that
    // limit, although 1e70 is still out of range.
    const Case cases[] = {
        {dtFloat, "922337203685477.9", dtBCD, 0, 0, false, csValueOutOfRange, "-"},
        {dtFloat, "922337203685477.9", dtBCD, 0, 0, true, csValueOutOfRange, "9223372036854770000"},
        {dtFloat, "0.12345", dtBCD, 0, 0, false, csFractionTruncated, "-"},
        {dtFloat, "0.12345", dtBCD, 0, 0, true, csFractionTruncated, "1234"},
        {dtFloat, "1.25", dtBCD, 0, 2, false, csSuccess, "12500"},
        {dtFloat, "1.255", dtBCD, 0, 2, false, csInvalidValueScale, "-"},
        {dtFloat, "-1.255", dtBCD, 0, 2, true, csInvalidValueScale, "-12500"},
        {dtSingle, "1.1", dtBCD, 0, 0, true, csFractionTruncated, "11000"},
        {dtFloat, "123.456", dtFMTBCD, 5, 2, true, csInvalidValueScale, "123.45"},
        {dtFloat, "123456.5", dtFMTBCD, 5, 2, true, csValueOutOfRange, "999.99"},
        {dtFloat, "-7.5", dtFMTBCD, 0, 0, false, csSuccess, "-7.5"},
        // Magnitudes whose general text has an exponent.
        {dtFloat, "1e15", dtFMTBCD, 0, 0, false, csSuccess, "1000000000000000"},
        {dtFloat, "1e20", dtFMTBCD, 0, 0, false, csSuccess, "100000000000000000000"},
        {dtFloat, "-2.5e-7", dtFMTBCD, 0, 0, false, csSuccess, "-0.00000025"},
        {dtExtended, "1.5e-5", dtFMTBCD, 0, 0, false, csSuccess, "0.000015"},
        {dtFloat, "1e70", dtFMTBCD, 0, 0, false, csValueOutOfRange, "-"},
    };
    EXPECT_CONVERSIONS(cases);
}

TEST(FloatConverters, CurrencyIgnoresNoiseBelowTheFourthDecimal) {
    // The single 1.1 is 1.10000002384...: a fraction to a float converter,
    // noise to the currency one.
    cells::Run run;
    // The source is stored as dtFloat because currency values travel as doubles here; only the
    // converter called below treats the value as currency.
    run.Source(dtFloat, "1.10000002384185791");
    run.Dest(dtBCD);
    // Called directly rather than through Convert, so that the currency routine is the one under
    // test. The value times 10000 is about 11000.0002, and the remainder is dropped without a
    // status.
    EXPECT_EQ(TDataConverters::CurrencyToBCD(run.ci), csSuccess);
    EXPECT_EQ(run.Result(), "11000");
    // A fresh run with the same value leaves the choice of converter as the one difference between
    // the two results.
    cells::Run plain;
    plain.Source(dtFloat, "1.10000002384185791");
    plain.Dest(dtBCD);
    EXPECT_EQ(plain.Convert(dtFloat, dtBCD), csFractionTruncated);
}

TEST(FloatConverters, TextCutInTheFractionOrTheIntegerPart) {
    // The status depends on where the cut falls. "123.456" in five characters becomes "123.4",
    // losing decimals only, so it is csFractionTruncated; "123456.5" loses an integer digit and is
    // csValueOverflow. Cutting right after the point, as in "2.", still counts as the fraction.
    // Text is cut, not rounded, and a memo of length 0 has no limit. The single 0.1 prints with
    // fifteen significant digits, which exposes its binary error.
    const Case cases[] = {
        {dtFloat, "123.456", dtString, 7, 0, false, csSuccess, "123.456"},
        {dtFloat, "123.456", dtString, 5, 0, false, csFractionTruncated, "-"},
        {dtFloat, "123.456", dtString, 5, 0, true, csFractionTruncated, "123.4"},
        {dtFloat, "123456.5", dtString, 5, 0, false, csValueOverflow, "-"},
        {dtFloat, "123456.5", dtWideString, 5, 0, true, csValueOverflow, "12345"},
        {dtSingle, "0.1", dtExtString, 20, 0, false, csSuccess, "0.100000001490116"},
        {dtFloat, "2.75", dtMemo, 0, 0, false, csSuccess, "2.75"},
        {dtFloat, "2.75", dtWideMemo, 2, 0, true, csFractionTruncated, "2."},
    };
    EXPECT_CONVERSIONS(cases);
}

TEST(FloatConverters, BytesAreTheRawImage) {
    // The bytes are in little-endian order, so the single 1, 3F800000 in hex, ends in 80 3F. An
    // extended takes ten bytes: eight of significand, then sign and exponent. Cutting it to eight
    // drops FF 3F, the part that gives the magnitude, which is why this is reported even when
    // errors are ignored.
    const Case cases[] = {
        {dtSingle, "1", dtBytes, 4, 0, false, csSuccess, "00 00 80 3F"},
        {dtFloat, "1", dtVarBytes, 8, 0, false, csSuccess, "00 00 00 00 00 00 F0 3F"},
        {dtExtended, "1", dtBytes, 8, 0, false, csBinaryTruncated, "-"},
        {dtExtended, "1", dtBytes, 8, 0, true, csBinaryTruncated, "00 00 00 00 00 00 00 80"},
        {dtExtended, "1", dtExtVarBytes, 10, 0, false, csSuccess, "00 00 00 00 00 00 00 80 FF 3F"},
    };
    EXPECT_CONVERSIONS(cases);
}
