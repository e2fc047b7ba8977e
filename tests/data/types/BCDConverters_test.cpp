// BCD and FMTBCD source converters, and the Boolean ones.
#include "ConverterCells.h"

#include <gtest/gtest.h>

using cells::Case;

// The source text is the raw 64-bit integer of a BCD, which counts ten-thousandths: "123456"
// stands for 12.3456. Integer targets cut toward zero, so -123456 gives -12, and a value past the
// target's limits is clamped to the nearer one, so 3000000 (300) gives 255 in a UInt8.
TEST(BCDConverters, TheRawFormToOtherTypes) {
    // Columns are source type, source text, target type, length, scale, IgnoreConvertErrors,
    // expected status and expected result. Scale 0 sets no limit for a BCD target, so 12345 passes
    // whole, while scale 2 cuts 1.2345 to 1.23, raw 12300. Under length 5 and scale 2, -1234.5678
    // breaks both limits; the range status wins and the result is -999.99.
    const Case cases[] = {
        {dtBCD, "123456", dtInt32, 0, 0, false, csFractionTruncated, "-"},
        {dtBCD, "123456", dtInt32, 0, 0, true, csFractionTruncated, "12"},
        {dtBCD, "-123456", dtInt32, 0, 0, true, csFractionTruncated, "-12"},
        {dtBCD, "3000000", dtUInt8, 0, 0, false, csValueOutOfRange, "-"},
        {dtBCD, "3000000", dtUInt8, 0, 0, true, csValueOutOfRange, "255"},
        {dtBCD, "-10000", dtUInt64, 0, 0, true, csValueOutOfRange, "0"},
        {dtBCD, "-10000", dtInt64, 0, 0, false, csSuccess, "-1"},
        {dtBCD, "12345", dtBCD, 0, 2, false, csInvalidValueScale, "-"},
        {dtBCD, "12345", dtBCD, 0, 2, true, csInvalidValueScale, "12300"},
        {dtBCD, "12345", dtBCD, 0, 0, false, csSuccess, "12345"},
        {dtBCD, "5000", dtBoolean, 0, 0, false, csFractionTruncated, "-"},
        {dtBCD, "5000", dtBoolean, 0, 0, true, csFractionTruncated, "0"},
        {dtBCD, "20000", dtBoolean, 0, 0, false, csSuccess, "-1"},
        {dtBCD, "15000", dtFloat, 0, 0, false, csSuccess, "1.5"},
        {dtBCD, "1", dtFMTBCD, 0, 0, false, csSuccess, "0.0001"},
        {dtBCD, "12345", dtFMTBCD, 5, 2, true, csInvalidValueScale, "1.23"},
        {dtBCD, "-12345678", dtFMTBCD, 5, 2, true, csValueOutOfRange, "-999.99"},
    };
    EXPECT_CONVERSIONS(cases);
}

TEST(BCDConverters, TextOfTheRawForm) {
    // The status depends on which digits a short target loses. 1234567890 is 123456.789, whose six
    // whole digits can't fit four characters, so it overflows; 1234567 is 123.4567 and loses just
    // its fraction, leaving "123." with the point. Bytes receive the raw integer in little-endian
    // order.
    const Case cases[] = {
        {dtBCD, "1", dtString, 10, 0, false, csSuccess, "0.0001"},
        {dtBCD, "1000000", dtString, 10, 0, false, csSuccess, "100"},
        {dtBCD, "-5000", dtWideString, 10, 0, false, csSuccess, "-0.5"},
        {dtBCD, "-30000", dtExtString, 10, 0, false, csSuccess, "-3"},
        {dtBCD, "1234567890", dtString, 4, 0, false, csValueOverflow, "-"},
        {dtBCD, "1234567", dtString, 4, 0, true, csFractionTruncated, "123."},
        {dtBCD, "15000", dtMemo, 0, 0, false, csSuccess, "1.5"},
        {dtBCD, "1", dtBytes, 8, 0, false, csSuccess, "01 00 00 00 00 00 00 00"},
        {dtBCD, "15000", dtVariant, 0, 0, false, csSuccess, "1.5"},
    };
    EXPECT_CONVERSIONS(cases);
}

TEST(BCDConverters, PackedDecimalsToOtherTypes) {
    // Loss is judged by value, not by digit count: 1.234000 fits the four places of a BCD exactly,
    // 1.23456 doesn't. -0.4 to UInt64 is a lost fraction and not a range error, since its whole
    // part is 0. 922337203685478 times 10000 passes the 64-bit limit, and that row expects the
    // clamped maximum even with the ignore flag off.
    const Case cases[] = {
        {dtFMTBCD, "2.5", dtInt8, 0, 0, false, csFractionTruncated, "-"},
        {dtFMTBCD, "2.5", dtInt8, 0, 0, true, csFractionTruncated, "2"},
        {dtFMTBCD, "-2.5", dtInt8, 0, 0, true, csFractionTruncated, "-2"},
        {dtFMTBCD, "-0.4", dtUInt64, 0, 0, true, csFractionTruncated, "0"},
        {dtFMTBCD, "300", dtUInt8, 0, 0, true, csValueOutOfRange, "255"},
        {dtFMTBCD, "0.5", dtBoolean, 0, 0, true, csFractionTruncated, "0"},
        {dtFMTBCD, "1.23456", dtBCD, 0, 0, false, csFractionTruncated, "-"},
        {dtFMTBCD, "1.23456", dtBCD, 0, 0, true, csFractionTruncated, "12345"},
        {dtFMTBCD, "1.234000", dtBCD, 0, 0, false, csSuccess, "12340"},
        {dtFMTBCD, "1.25", dtBCD, 0, 0, false, csSuccess, "12500"},
        {dtFMTBCD, "-922337203685477.5808", dtBCD, 0, 0, false, csSuccess, "-9223372036854775808"},
        {dtFMTBCD, "922337203685478", dtBCD, 0, 0, false, csValueOutOfRange, "9223372036854775807"},
        {dtFMTBCD, "123.456", dtFMTBCD, 5, 2, false, csInvalidValueScale, "-"},
        {dtFMTBCD, "123.456", dtFMTBCD, 5, 2, true, csInvalidValueScale, "123.45"},
        {dtFMTBCD, "1234.5", dtFMTBCD, 5, 2, true, csValueOutOfRange, "999.99"},
        {dtFMTBCD, "12345.678", dtFMTBCD, 0, 0, false, csSuccess, "12345.678"},
        {dtFMTBCD, "-1.5", dtString, 10, 0, false, csSuccess, "-1.5"},
        {dtFMTBCD, "0.25", dtFloat, 0, 0, false, csSuccess, "0.25"},
    };
    EXPECT_CONVERSIONS(cases);
}

TEST(BCDConverters, IntegerPartsBeyond64BitsAreOutOfRange) {
    // The sign picks the limit an oversized value is clamped to. The Boolean row fails although
    // the number is plainly nonzero: the whole part has to fit 64 bits there too.
    const Case cases[] = {
        {dtFMTBCD, "123456789012345678901234567890", dtInt32, 0, 0, false, csValueOutOfRange, "-"},
        {dtFMTBCD, "123456789012345678901234567890", dtInt64, 0, 0, true, csValueOutOfRange,
         "9223372036854775807"},
        {dtFMTBCD, "-123456789012345678901234567890", dtInt64, 0, 0, true, csValueOutOfRange,
         "-9223372036854775808"},
        {dtFMTBCD, "18446744073709551615", dtUInt64, 0, 0, false, csSuccess, "18446744073709551615"},
        {dtFMTBCD, "-3", dtUInt64, 0, 0, false, csValueOutOfRange, "-"},
        {dtFMTBCD, "123456789012345678901234567890", dtBoolean, 0, 0, false, csValueOutOfRange, "-"},
    };
    EXPECT_CONVERSIONS(cases);
}

TEST(BoolConverters, OneOrZeroTheWordsOrTwoBytes) {
    // The Boolean is tested as a whole two-byte value: 256 has a zero low byte and still gives 1.
    // True is normalised, so -1 arrives as 01 00 in bytes and as 10000 in a BCD. Text that is too
    // long reports csValueOverflow for a string target but csStringTruncated for a memo.
    const Case cases[] = {
        {dtBoolean, "1", dtInt32, 0, 0, false, csSuccess, "1"},
        {dtBoolean, "-1", dtUInt8, 0, 0, false, csSuccess, "1"},
        {dtBoolean, "256", dtInt64, 0, 0, false, csSuccess, "1"},
        {dtBoolean, "0", dtFloat, 0, 0, false, csSuccess, "0"},
        {dtBoolean, "-1", dtBCD, 0, 0, false, csSuccess, "10000"},
        {dtBoolean, "-1", dtFMTBCD, 0, 0, false, csSuccess, "1"},
        {dtBoolean, "256", dtString, 10, 0, false, csSuccess, "True"},
        {dtBoolean, "0", dtString, 3, 0, false, csValueOverflow, "-"},
        {dtBoolean, "0", dtString, 3, 0, true, csValueOverflow, "Fal"},
        {dtBoolean, "0", dtExtWideString, 5, 0, false, csSuccess, "False"},
        {dtBoolean, "-1", dtMemo, 2, 0, false, csStringTruncated, "-"},
        {dtBoolean, "-1", dtMemo, 2, 0, true, csStringTruncated, "Tr"},
        {dtBoolean, "-1", dtBytes, 1, 0, false, csBinaryTruncated, "-"},
        {dtBoolean, "-1", dtBytes, 1, 0, true, csBinaryTruncated, "01"},
        {dtBoolean, "-1", dtVarBytes, 2, 0, false, csSuccess, "01 00"},
        {dtBoolean, "0", dtVariant, 0, 0, false, csSuccess, "False"},
    };
    EXPECT_CONVERSIONS(cases);
}
