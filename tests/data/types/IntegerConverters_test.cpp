// Integer source converters: range tests and clamps, decimals, text,
// bytes, Booleans and variants, in both error modes.
#include "ConverterCells.h"

#include <gtest/gtest.h>

using cells::Case;

// In both modes the status is the same; the flag decides whether a clamped value is written as
// well.
TEST(IntegerConverters, NarrowingClampsOnlyWhenErrorsAreIgnored) {
    // A value outside the target goes to the nearer bound: -200 becomes -128 in Int8 and -1
    // becomes 0 in an unsigned type. The unsigned rows catch a signed misreading: 4294967295 would
    // be -1 as Int32, and 9223372036854775808 would be negative as Int64, yet both must clamp to
    // the upper bound. The pair 9223372036854775807 and 9223372036854775808 sits on either side of
    // the Int64 limit. Unlike the float converters, the latter clamps here instead of giving 0.
    const Case cases[] = {
        {dtInt16, "-200", dtInt8, 0, 0, false, csValueOutOfRange, "-"},
        {dtInt16, "-200", dtInt8, 0, 0, true, csValueOutOfRange, "-128"},
        {dtInt16, "100", dtInt8, 0, 0, false, csSuccess, "100"},
        {dtInt32, "300", dtUInt8, 0, 0, true, csValueOutOfRange, "255"},
        {dtInt32, "-1", dtUInt8, 0, 0, true, csValueOutOfRange, "0"},
        {dtInt8, "-1", dtUInt64, 0, 0, false, csValueOutOfRange, "-"},
        {dtInt8, "-1", dtUInt64, 0, 0, true, csValueOutOfRange, "0"},
        {dtUInt16, "40000", dtInt16, 0, 0, true, csValueOutOfRange, "32767"},
        {dtUInt8, "200", dtInt8, 0, 0, true, csValueOutOfRange, "127"},
        {dtUInt32, "4294967295", dtInt32, 0, 0, true, csValueOutOfRange, "2147483647"},
        {dtUInt64, "9223372036854775808", dtInt32, 0, 0, true, csValueOutOfRange, "2147483647"},
        {dtUInt64, "9223372036854775808", dtInt64, 0, 0, true, csValueOutOfRange, "9223372036854775807"},
        {dtUInt64, "9223372036854775807", dtInt32, 0, 0, true, csValueOutOfRange, "2147483647"},
        {dtUInt64, "9223372036854775807", dtInt64, 0, 0, false, csSuccess, "9223372036854775807"},
        {dtInt64, "-5000000000", dtInt32, 0, 0, true, csValueOutOfRange, "-2147483648"},
        {dtInt64, "-5000000000", dtUInt32, 0, 0, false, csValueOutOfRange, "-"},
        {dtInt8, "-128", dtInt64, 0, 0, false, csSuccess, "-128"},
    };
    EXPECT_CONVERSIONS(cases);
}

TEST(IntegerConverters, FloatingBooleanAndVariantAlwaysSucceed) {
    // Lost precision is not an error here. A single has 24 significant bits, so 4294967295 rounds
    // to 4294967296 and still reports csSuccess, and the largest UInt64 rounds to 2 to the 64th as
    // a double. The variant keeps that same number exactly, which requires it to stay unsigned. A
    // nonzero integer such as 7 becomes -1 as a Boolean.
    const Case cases[] = {
        {dtUInt32, "4294967295", dtSingle, 0, 0, false, csSuccess, "4294967296"},
        {dtUInt64, "18446744073709551615", dtFloat, 0, 0, false, csSuccess, "1.8446744073709552e+19"},
        {dtInt64, "-7", dtExtended, 0, 0, false, csSuccess, "-7"},
        {dtInt32, "12", dtCurrency, 0, 0, false, csSuccess, "12"},
        {dtInt8, "7", dtBoolean, 0, 0, false, csSuccess, "-1"},
        {dtInt8, "0", dtBoolean, 0, 0, false, csSuccess, "0"},
        {dtUInt64, "18446744073709551615", dtVariant, 0, 0, false, csSuccess, "18446744073709551615"},
        {dtInt16, "-3", dtVariant, 0, 0, false, csSuccess, "-3"},
    };
    EXPECT_CONVERSIONS(cases);
}

TEST(IntegerConverters, DecimalsTestTheirRangeAndPrecision) {
    // dtBCD stores the number times 10000 in 64 bits, so 922337203685477 is the largest integer
    // that fits: one more would need 9223372036854780000, above the Int64 maximum. Clamping
    // therefore stops at 9223372036854770000, a whole number, rather than at the Int64 limit
    // itself. For dtFMTBCD the scale takes digits from the precision: 5, 0 clamps to 99999, but 5,
    // 2 clamps to 999.99. Precision 0 means no limit.
    const Case cases[] = {
        {dtInt32, "-12", dtBCD, 0, 0, false, csSuccess, "-120000"},
        {dtInt64, "922337203685477", dtBCD, 0, 0, false, csSuccess, "9223372036854770000"},
        {dtInt64, "922337203685478", dtBCD, 0, 0, false, csValueOutOfRange, "-"},
        {dtInt64, "-922337203685478", dtBCD, 0, 0, true, csValueOutOfRange, "-9223372036854770000"},
        {dtUInt64, "18446744073709551615", dtBCD, 0, 0, true, csValueOutOfRange, "9223372036854770000"},
        {dtInt32, "123456", dtFMTBCD, 5, 0, false, csValueOutOfRange, "-"},
        {dtInt32, "123456", dtFMTBCD, 5, 0, true, csValueOutOfRange, "99999"},
        {dtInt32, "-123456", dtFMTBCD, 5, 2, true, csValueOutOfRange, "-999.99"},
        {dtInt32, "123456", dtFMTBCD, 0, 0, false, csSuccess, "123456"},
        {dtUInt64, "18446744073709551615", dtFMTBCD, 20, 0, false, csSuccess, "18446744073709551615"},
    };
    EXPECT_CONVERSIONS(cases);
}

TEST(IntegerConverters, TextThatDoesNotFitOverflowsButMemosTruncate) {
    // The same cut has two statuses: "1234" in three characters is csValueOverflow for strings but
    // csStringTruncated for memos. A memo of length 0 is unlimited. The two 64-bit extremes are
    // each exactly 20 characters long, so length 20 must accept them without a cut.
    const Case cases[] = {
        {dtInt32, "1234", dtString, 4, 0, false, csSuccess, "1234"},
        {dtInt32, "1234", dtString, 3, 0, false, csValueOverflow, "-"},
        {dtInt32, "1234", dtString, 3, 0, true, csValueOverflow, "123"},
        {dtInt32, "-5", dtWideString, 1, 0, true, csValueOverflow, "-"},
        {dtInt64, "-9223372036854775808", dtExtString, 20, 0, false, csSuccess, "-9223372036854775808"},
        {dtUInt64, "18446744073709551615", dtExtWideString, 20, 0, false, csSuccess, "18446744073709551615"},
        {dtInt16, "77", dtExtWideString, 1, 0, false, csValueOverflow, "-"},
        {dtInt32, "1234", dtMemo, 0, 0, false, csSuccess, "1234"},
        {dtInt32, "1234", dtMemo, 3, 0, false, csStringTruncated, "-"},
        {dtInt32, "1234", dtWideMemo, 3, 0, true, csStringTruncated, "123"},
    };
    EXPECT_CONVERSIONS(cases);
    // The lone minus sign of a cut negative number in one character.
    cells::Run run;
    // The table has this cut for a wide string, where "-" is the real text and not the mark for no
    // value; here the result and length are checked one by one.
    run.Source(dtInt32, "-5");
    run.Dest(dtString, 1);
    run.ci.IgnoreConvertErrors = true;
    EXPECT_EQ(run.Convert(dtInt32, dtString), csValueOverflow);
    EXPECT_EQ(run.Result(), "-");
    // The length still matches the single character written.
    EXPECT_EQ(run.ci.DestLen, 1);
}

TEST(IntegerConverters, BytesAreTheLittleEndianImage) {
    // 258 is 0x0102, so its low byte 02 comes first, and a cut to two bytes keeps the low-order
    // half. Targets longer than the integer are not padded: an Int16 in ten bytes yields two. A
    // blob of length 0 takes the whole image, while length 2 is a real limit.
    const Case cases[] = {
        {dtInt32, "258", dtBytes, 4, 0, false, csSuccess, "02 01 00 00"},
        {dtInt32, "258", dtBytes, 2, 0, false, csBinaryTruncated, "-"},
        {dtInt32, "258", dtBytes, 2, 0, true, csBinaryTruncated, "02 01"},
        {dtInt16, "-2", dtVarBytes, 10, 0, false, csSuccess, "FE FF"},
        {dtInt16, "513", dtExtVarBytes, 10, 0, false, csSuccess, "01 02"},
        {dtInt64, "1", dtExtBytes, 10, 0, false, csSuccess, "01 00 00 00 00 00 00 00"},
        {dtUInt8, "171", dtBlob, 0, 0, false, csSuccess, "AB"},
        {dtInt32, "258", dtBlob, 2, 0, false, csBinaryTruncated, "-"},
    };
    EXPECT_CONVERSIONS(cases);
    // Only the heap form without a length of its own reports the length back.
    cells::Run heap;
    heap.Source(dtInt16, "5");
    heap.Dest(dtExtBytes, 10);
    EXPECT_EQ(heap.Convert(dtInt16, dtExtBytes), csSuccess);
    // The capacity of 10 passed in has been replaced by the two bytes of an Int16.
    EXPECT_EQ(heap.ci.DestLen, 2);
    cells::Run inline_;
    inline_.Source(dtInt16, "5");
    inline_.Dest(dtBytes, 10);
    EXPECT_EQ(inline_.Convert(dtInt16, dtBytes), csSuccess);
    // The capacity stays as set, so for dtBytes this field cannot be read as the number of bytes
    // written.
    EXPECT_EQ(inline_.ci.DestLen, 10);
}
