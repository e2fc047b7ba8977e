// Text source converters: parsing into typed values, and copies into
// other text, memos, bytes and variants.
#include "ConverterCells.h"
#include "framework/DateTime.h"

#include <gtest/gtest.h>

using cells::Case;

// Blanks around the text, a $ or 0x prefix and an exponent are accepted: 0x7f is 127, the largest
// dtInt8, while $80 is 128 and out of range. A failing row expects "-" when errors are not
// ignored, and a fallback value when they are.
TEST(TextConverters, IntegersParseDecimalHexAndFloatText) {
    // The fallback depends on how the text fails. 256 into dtUInt8 is held at 255 and -1 at 0, yet
    // 9223372036854775808, one past the dtInt64 maximum, gives 0, and so does 1e30 into dtInt8. A
    // fraction is cut rather than rounded, so 3.7 gives 3 with csFractionTruncated. Empty text is
    // an invalid integer, not a zero.
    const Case cases[] = {
        {dtString, " 42 ", dtInt16, 0, 0, false, csSuccess, "42"},
        {dtWideString, "$7F", dtInt8, 0, 0, false, csSuccess, "127"},
        {dtExtString, "0x7f", dtInt8, 0, 0, false, csSuccess, "127"},
        {dtString, "$80", dtInt8, 0, 0, false, csValueOutOfRange, "-"},
        {dtString, "-1", dtUInt8, 0, 0, true, csValueOutOfRange, "0"},
        {dtString, "256", dtUInt8, 0, 0, true, csValueOutOfRange, "255"},
        {dtString, "9223372036854775808", dtInt64, 0, 0, true, csValueOutOfRange, "0"},
        {dtString, "18446744073709551615", dtUInt64, 0, 0, false, csSuccess, "18446744073709551615"},
        {dtExtWideString, "1.8e19", dtUInt64, 0, 0, false, csSuccess, "18000000000000000000"},
        {dtString, "2.5", dtInt32, 0, 0, false, csFractionTruncated, "-"},
        {dtString, "2.5", dtInt32, 0, 0, true, csFractionTruncated, "2"},
        {dtString, "300", dtInt8, 0, 0, false, csValueOutOfRange, "-"},
        {dtString, "1e30", dtInt8, 0, 0, true, csValueOutOfRange, "0"},
        {dtString, "3.7", dtInt8, 0, 0, true, csFractionTruncated, "3"},
        {dtString, "abc", dtInt32, 0, 0, false, csInvalidIntegerValue, "-"},
        {dtString, "abc", dtInt32, 0, 0, true, csInvalidIntegerValue, "0"},
        {dtString, "", dtInt32, 0, 0, false, csInvalidIntegerValue, "-"},
    };
    EXPECT_CONVERSIONS(cases);
}

// A boolean accepts true, false or a number, where nonzero reads back as -1 and zero as 0, so "-2"
// gives -1. The words yes and T are refused. Unlike the integer case, empty text into dtBCD
// succeeds as 0.
TEST(TextConverters, FloatsDecimalsAndBooleans) {
    // A dtBCD result is expected in ten-thousandths, so 12.5 reads 125000, and 1.23456 fails
    // because its fifth decimal has no place. The dtFMTBCD row with 5 digits and 2 places cuts
    // 123.456 to 123.45 instead of rounding it up. 4e38 is above the largest single, about
    // 3.4028e38, and the ignored error gives the single nearest to 3.4e38, not that maximum.
    const Case cases[] = {
        {dtString, "1.5", dtFloat, 0, 0, false, csSuccess, "1.5"},
        {dtString, "x", dtFloat, 0, 0, true, csInvalidNumericValue, "0"},
        {dtString, "4e38", dtSingle, 0, 0, false, csValueOutOfRange, "-"},
        {dtString, "4e38", dtSingle, 0, 0, true, csValueOutOfRange, "3.3999999521443642e+38"},
        {dtWideString, "-2.25", dtExtended, 0, 0, false, csSuccess, "-2.25"},
        {dtString, "", dtBCD, 0, 0, false, csSuccess, "0"},
        {dtString, "12.5e2", dtFMTBCD, 0, 0, false, csSuccess, "1250"},
        {dtString, "12.5", dtBCD, 0, 2, false, csSuccess, "125000"},
        {dtString, "1.23456", dtBCD, 0, 0, false, csFractionTruncated, "-"},
        {dtString, "nope", dtBCD, 0, 0, false, csInvalidNumericValue, "-"},
        {dtString, "nope", dtBCD, 0, 0, true, csInvalidNumericValue, "0"},
        {dtString, "123.456", dtFMTBCD, 5, 2, true, csInvalidValueScale, "123.45"},
        {dtString, "true", dtBoolean, 0, 0, false, csSuccess, "-1"},
        {dtString, " false ", dtBoolean, 0, 0, false, csSuccess, "0"},
        {dtString, "-2", dtBoolean, 0, 0, false, csSuccess, "-1"},
        {dtString, "0.0", dtBoolean, 0, 0, false, csSuccess, "0"},
        {dtString, "yes", dtBoolean, 0, 0, false, csInvalidBooleanValue, "-"},
        {dtString, "T", dtBoolean, 0, 0, true, csInvalidBooleanValue, "0"},
    };
    EXPECT_CONVERSIONS(cases);
}

TEST(TextConverters, DecimalSeparatorIsTheLocaleOne) {
    // This is a reference, so the assignment below changes the settings the converters read and
    // not a local copy.
    TFormatSettings& s = FormatSettings();
    const char old = s.DecimalSeparator;
    s.DecimalSeparator = ',';
    const Case cases[] = {
        {dtString, "1,5", dtFloat, 0, 0, false, csSuccess, "1.5"},
        {dtString, "1.5", dtFloat, 0, 0, false, csInvalidNumericValue, "-"},
    };
    EXPECT_CONVERSIONS(cases);
    // The old separator goes back because the change would otherwise outlive this test, and other
    // rows here parse 1.5 with a point.
    s.DecimalSeparator = old;
}

TEST(TextConverters, DatesWithAndWithoutAFormat) {
    // EncodeDate counts days from 1899-12-30, while a dtDate cell counts from 0001-01-01 as day 1.
    // Adding 693594 moves between the two: 2021-05-06 is 44322, so the cell holds 737916.
    const std::string day = std::to_string(std::int64_t(EncodeDate(2021, 5, 6)) + 693594);
    // These rows need a format for each text. An ignored failure falls back to day zero of
    // EncodeDate, 1899-12-30: 693594 as a date, and 693594 * 86400000 = 59926521600000
    // milliseconds as dtDateTime. A time is milliseconds since midnight, so 13:45 is 49500 seconds
    // or 49500000. Text left over after the format gives csDataTruncated, but the date is still
    // written even though errors are not ignored.
    struct DateCase {
        const char* text;
        const char* format;
        TDataType d;
        bool ignore;
        TConvertStatus status;
        std::string result;
    } cases[] = {
        {"2021-05-06", "yyyy-mm-dd", dtDate, false, csSuccess, day},
        {"2021-05-06 13:45", "yyyy-mm-dd", dtDate, false, csDataTruncated, day},
        {"06.05.2021", "dd/mm/yyyy", dtDate, false, csSuccess, day},
        {"junk", "yyyy-mm-dd", dtDate, false, csInvalidDateTimeValue, "-"},
        {"junk", "yyyy-mm-dd", dtDate, true, csInvalidDateTimeValue, "693594"},
        {"junk", "hh:nn", dtTime, true, csInvalidDateTimeValue, "0"},
        {"13:45", "hh:nn", dtTime, false, csSuccess, "49500000"},
        {"2021-05-06 13:45:10", "yyyy-mm-dd hh:nn:ss", dtSQLTimeStamp, false, csSuccess,
         "2021-05-06 13:45:10.000"},
        {"junk", "yyyy-mm-dd", dtSQLTimeStamp, false, csInvalidDateTimeValue, "-"},
        {"junk", "yyyy-mm-dd", dtSQLTimeStamp, true, csInvalidDateTimeValue, "1899-12-30 00:00:00.000"},
        {"junk", "yyyy-mm-dd", dtDateTime, true, csInvalidDateTimeValue, "59926521600000"},
        {"", "yyyy-mm-dd", dtDateTime, false, csInvalidDateTimeValue, "-"},
    };
    for (const DateCase& c : cases) {
        // A new Run for each row keeps the format, the ignore flag and the old cell contents from
        // reaching the next row.
        cells::Run run;
        run.Source(dtString, c.text);
        run.Dest(c.d);
        run.ci.Format = c.format;
        run.ci.IgnoreConvertErrors = c.ignore;
        EXPECT_EQ(int(run.Convert(dtString, c.d)), int(c.status)) << c.text << " " << c.format;
        EXPECT_EQ(run.Result(), c.result) << c.text << " " << c.format;
    }
}

// The size of 38 is the 36 characters of the GUID text plus two braces. Braces are added where the
// source has none, surrounding blanks are dropped, and letters stay in the case they came in. An
// ignored failure gives the all-zero GUID, still in braces.
TEST(TextConverters, GuidsAreBracedAndKeepTheirCase) {
    const Case cases[] = {
        {dtString, "a0a1a2a3-b0b1-c0c1-d0d1-e0e1e2e3e4e5", dtGuid, 38, 0, false, csSuccess,
         "{a0a1a2a3-b0b1-c0c1-d0d1-e0e1e2e3e4e5}"},
        {dtWideString, " {A0A1A2A3-B0B1-C0C1-D0D1-E0E1E2E3E4E5} ", dtGuid, 38, 0, false, csSuccess,
         "{A0A1A2A3-B0B1-C0C1-D0D1-E0E1E2E3E4E5}"},
        {dtString, "a", dtGuid, 38, 0, false, csInvalidGUIDValue, "-"},
        {dtString, "not a guid", dtGuid, 38, 0, true, csInvalidGUIDValue,
         "{00000000-0000-0000-0000-000000000000}"},
    };
    EXPECT_CONVERSIONS(cases);
}

TEST(TextConverters, CopiesAreBoundedByTheRoom) {
    // Room is counted in characters for text and in bytes for binary: wide "abcd" fits
    // dtExtWideString at 4 but needs 8 in dtBytes, low byte first, and 7 is refused. For memos,
    // blobs and variants a size of 0 sets no limit. Narrow text can hold the euro sign but not the
    // omega, which turns into a question mark while the status stays csSuccess.
    const Case cases[] = {
        {dtString, "0123456789", dtString, 10, 0, false, csSuccess, "0123456789"},
        {dtString, "0123456789", dtString, 9, 0, false, csStringTruncated, "-"},
        {dtString, "0123456789", dtExtString, 9, 0, true, csStringTruncated, "012345678"},
        {dtString, "caf\xC3\xA9", dtWideString, 10, 0, false, csSuccess, "caf\xC3\xA9"},
        {dtWideString, "\xE2\x82\xAC \xCE\xA9", dtString, 10, 0, false, csSuccess, "\xE2\x82\xAC ?"},
        {dtExtWideString, "abcd", dtExtWideString, 4, 0, false, csSuccess, "abcd"},
        {dtWideString, "abcd", dtBytes, 8, 0, false, csSuccess, "61 00 62 00 63 00 64 00"},
        {dtWideString, "abcd", dtBytes, 7, 0, false, csBinaryTruncated, "-"},
        {dtString, "AB", dtVarBytes, 10, 0, false, csSuccess, "41 42"},
        {dtExtString, "AB", dtExtVarBytes, 10, 0, false, csSuccess, "41 42"},
        {dtString, "text", dtMemo, 0, 0, false, csSuccess, "text"},
        {dtWideString, "text", dtMemo, 3, 0, false, csStringTruncated, "-"},
        {dtString, "text", dtWideMemo, 3, 0, true, csStringTruncated, "tex"},
        {dtWideString, "AB", dtBlob, 0, 0, false, csSuccess, "41 00 42 00"},
        {dtString, "abc", dtVariant, 0, 0, false, csSuccess, "abc"},
    };
    EXPECT_CONVERSIONS(cases);
}

TEST(TextConverters, OffsetsKeepTheStartOfTheOldValue) {
    cells::Run run;
    run.Source(dtString, "XY");
    run.Dest(dtExtString, 10);
    void* old = run.Heap.AllocStr("abcdef", 6);
    // A dtExtString cell holds a pointer to its text, so the old value is planted by copying the
    // pointer itself into the cell. With an offset of 3 the result keeps "abc", drops "def" and
    // gains "XY", which makes a length of 5.
    std::memcpy(run.DestCell(), &old, sizeof old);
    run.ci.DestOffset = 3;
    EXPECT_EQ(run.Convert(dtString, dtExtString), csSuccess);
    EXPECT_EQ(run.Result(), "abcXY");
    EXPECT_EQ(run.ci.DestLen, 5);
    void* now;
    std::memcpy(&now, run.DestCell(), sizeof now);
    EXPECT_NE(now, old) << "a new buffer";

    // An offset beyond an old buffer copies only what the old one holds.
    cells::Run shortOld;
    shortOld.Source(dtString, "Z");
    shortOld.Dest(dtExtVarBytes, 40);
    void* tiny = shortOld.Heap.NewBuf(3);
    // The buffer starts with a two-byte length, low byte first, so this is a value of one byte,
    // 0x41.
    const std::uint8_t word[3] = {1, 0, 0x41};
    std::memcpy(tiny, word, 3);
    std::memcpy(shortOld.DestCell(), &tiny, sizeof tiny);
    shortOld.ci.DestOffset = 30;
    EXPECT_EQ(shortOld.Convert(dtString, dtExtVarBytes), csSuccess);
    // The length counts from the start of the value: offset 30 plus the one byte of "Z", however
    // short the old value was.
    EXPECT_EQ(shortOld.ci.DestLen, 31);

    // A zero-terminated source is measured; across widths it reads as empty.
    cells::Run measured;
    measured.Source(dtString, "abc");
    measured.ci.SourceLen = -1;
    measured.Dest(dtString, 10);
    EXPECT_EQ(measured.Convert(dtString, dtString), csSuccess);
    EXPECT_EQ(measured.Result(), "abc");
    cells::Run across;
    across.Source(dtString, "abc");
    across.ci.SourceLen = -1;
    across.Dest(dtWideString, 10);
    EXPECT_EQ(across.Convert(dtString, dtWideString), csSuccess);
    EXPECT_EQ(across.Result(), "");

    // A destination offset beyond the room writes nothing past the value.
    cells::Run beyond;
    beyond.Source(dtString, "abc");
    beyond.Dest(dtString, 2);
    beyond.ci.DestOffset = 5;
    // Ignoring errors normally keeps the part that fits, but here the offset of 5 is already past
    // the room of 2, so nothing is left to keep and the cell still reads as "-".
    beyond.ci.IgnoreConvertErrors = true;
    EXPECT_EQ(beyond.Convert(dtString, dtString), csStringTruncated);
    EXPECT_EQ(beyond.Result(), "-");
}
