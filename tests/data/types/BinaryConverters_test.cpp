// Binary, blob, memo, variant and GUID source converters.
#include "ConverterCells.h"
#include "data/types/CRConverterManager.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using cells::Case;

// A binary source is taken as the target's own memory image, low byte first: 01 00 00 80 is
// 0x80000001, or -2147483647. A wrong size is reported as csInvalidBinaryValue, while a
// right-sized image with an impossible value gets the status of its type, such as
// csInvalidDateTimeValue.
TEST(BinaryConverters, RawImagesNeedTheirExactSize) {
    // Under IgnoreConvertErrors a bad date becomes day 693594, which is 1899-12-30, and a bad time
    // becomes 0. The date-time replacement is the same day in milliseconds: 693594 * 86400000 =
    // 59926521600000. An all-zero timestamp is accepted, but E5 07 0D 00 reads as year 2021, month
    // 13 and is refused.
    const Case cases[] = {
        {dtBytes, "01 00 00 80", dtInt32, 0, 0, false, csSuccess, "-2147483647"},
        {dtBytes, "01 00 00", dtInt32, 0, 0, false, csInvalidBinaryValue, "-"},
        {dtVarBytes, "02 01", dtInt16, 0, 0, false, csSuccess, "258"},
        {dtExtBytes, "02 01", dtUInt16, 0, 0, false, csSuccess, "258"},
        {dtExtVarBytes, "00 00 80 3F", dtSingle, 0, 0, false, csSuccess, "1"},
        {dtBytes, "00 00", dtBoolean, 0, 0, false, csSuccess, "0"},
        {dtBytes, "00 01", dtBoolean, 0, 0, false, csSuccess, "-1"},
        {dtBytes, "01", dtBoolean, 0, 0, false, csInvalidBinaryValue, "-"},
        {dtBytes, "01", dtBoolean, 0, 0, true, csInvalidBinaryValue, "-1"},
        {dtBytes, "FF FF FF FF", dtDate, 0, 0, false, csInvalidDateTimeValue, "-"},
        {dtBytes, "FF FF FF FF", dtDate, 0, 0, true, csInvalidDateTimeValue, "693594"},
        {dtBytes, "FF FF FF FF", dtTime, 0, 0, true, csInvalidDateTimeValue, "0"},
        {dtBytes, "00 00 00 00 00 00 00", dtDateTime, 0, 0, true, csInvalidBinaryValue, "59926521600000"},
        {dtBytes, "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", dtSQLTimeStamp, 0, 0, false, csSuccess,
         "0000-00-00 00:00:00.000"},
        {dtBytes, "E5 07 0D 00 01 00 00 00 00 00 00 00 00 00 00 00", dtSQLTimeStamp, 0, 0, false,
         csInvalidSQLTimeStampValue, "-"},
        {dtVarBytes, "E5 07 0D 00 01 00 00 00 00 00 00 00 00 00 00 00", dtSQLTimeStamp, 0, 0, true,
         csInvalidSQLTimeStampValue, "1899-12-30 00:00:00.000"},
        {dtBytes, "E5 07 02 00", dtSQLTimeStamp, 0, 0, true, csInvalidBinaryValue, "1899-12-30 00:00:00.000"},
    };
    EXPECT_CONVERSIONS(cases);
    // A packed decimal's image enters only well-formed: at most 64 digits,
    // no more places than digits, every digit a decimal one.
    auto packed = [](int precision, int places, std::uint8_t firstByte) {
        // The image is 34 bytes: digit count, places, then 32 bytes with two digits each, which is
        // where the limit of 64 digits comes from. Bytes not set below stay zero and so are valid
        // digits.
        std::uint8_t b[34] = {};
        // With precision 3, one place and a first byte of 0x12, the digits are 1, 2, 5 and the
        // value is 12.5. A first byte of 0x1A or 0xA2 puts a non-decimal digit in the low or the
        // high half.
        b[0] = std::uint8_t(precision), b[1] = std::uint8_t(places), b[2] = firstByte, b[3] = 0x50;
        return cells::Hex(b, 34);
    };
    // The temporary vector lives until the end of the full expression, so Hex can still read its
    // bytes.
    const std::string allOnes = cells::Hex(std::vector<std::uint8_t>(34, 0xFF).data(), 34);
    // Each refused image breaks one rule: 65 digits, 4 places for 3 digits, or a digit above 9.
    // The image of FF bytes breaks them together. With the ignore flag on, a refused image becomes
    // 0 and none of its digits are kept.
    const Case decimals[] = {
        {dtBytes, packed(3, 1, 0x12), dtFMTBCD, 0, 0, false, csSuccess, "12.5"},
        {dtBytes, allOnes, dtFMTBCD, 0, 0, false, csInvalidBinaryValue, "-"},
        {dtBytes, allOnes, dtFMTBCD, 0, 0, true, csInvalidBinaryValue, "0"},
        {dtBytes, packed(65, 1, 0x12), dtFMTBCD, 0, 0, false, csInvalidBinaryValue, "-"},
        {dtBytes, packed(3, 4, 0x12), dtFMTBCD, 0, 0, false, csInvalidBinaryValue, "-"},
        {dtBytes, packed(3, 1, 0x1A), dtFMTBCD, 0, 0, false, csInvalidBinaryValue, "-"},
        {dtExtVarBytes, packed(3, 1, 0xA2), dtFMTBCD, 0, 0, true, csInvalidBinaryValue, "0"},
    };
    EXPECT_CONVERSIONS(decimals);
    // A short image under IgnoreConvertErrors fills only the low bytes.
    cells::Run run;
    run.Source(dtBytes, "01 02 03");
    run.Dest(dtInt32);
    run.ci.IgnoreConvertErrors = true;
    // Three bytes arrive for a four-byte integer. The top byte 0xA5 expected below isn't in the
    // source; it is what the target cell held before the call, so the converter must neither clear
    // the cell nor read past the third source byte.
    EXPECT_EQ(run.Convert(dtBytes, dtInt32), csInvalidBinaryValue);
    EXPECT_EQ(run.Result(), std::to_string(std::int32_t(0xA5030201)));
}

TEST(BinaryConverters, TextGuidsCopiesAndVariants) {
    // Fixed bytes lose their trailing zeros when they become text. For UTF-16 an odd last byte
    // counts as the low half of a character, so 41 00 42 still gives "AB". A GUID needs exactly 16
    // bytes and prints them in the order they are stored; a shorter source gives the zero GUID
    // when errors are ignored.
    const Case cases[] = {
        {dtBytes, "41 42 00 00", dtString, 10, 0, false, csSuccess, "AB"},
        {dtBytes, "00 00 00 00", dtExtString, 10, 0, false, csSuccess, ""},
        {dtBytes, "41 00 42 00 00 00", dtWideString, 10, 0, false, csSuccess, "AB"},
        {dtBytes, "41 00 42", dtWideString, 10, 0, false, csSuccess, "AB"},
        {dtBytes, "41 00 00", dtExtWideString, 10, 0, false, csSuccess, "A"},
        {dtBytes, "41 42 43", dtString, 2, 0, false, csStringTruncated, "-"},
        {dtBytes, "A0 A1 A2 A3 B0 B1 C0 C1 D0 D1 E0 E1 E2 E3 E4 E5", dtGuid, 38, 0, false, csSuccess,
         "{A0A1A2A3-B0B1-C0C1-D0D1-E0E1E2E3E4E5}"},
        {dtBytes, "A0 A1 A2 A3 B0 B1 C0 C1 D0 D1 E0 E1 E2 E3 E4", dtGuid, 38, 0, false, csInvalidGUIDValue,
         "-"},
        {dtBytes, "A0 A1", dtGuid, 38, 0, true, csInvalidGUIDValue, "{00000000-0000-0000-0000-000000000000}"},
        {dtBytes, "01 02 03", dtVarBytes, 10, 0, false, csSuccess, "01 02 03"},
        {dtVarBytes, "01 02 03", dtExtVarBytes, 10, 0, false, csSuccess, "01 02 03"},
        {dtExtBytes, "01 02 03", dtBytes, 2, 0, false, csBinaryTruncated, "-"},
        {dtExtVarBytes, "01 02 03", dtBytes, 2, 0, true, csBinaryTruncated, "01 02"},
        {dtBytes, "01 02 03", dtBlob, 0, 0, false, csSuccess, "01 02 03"},
    };
    EXPECT_CONVERSIONS(cases);
    // Var-bytes keep zero bytes as characters.
    cells::Run var;
    var.Source(dtVarBytes, "41 42 00 00");
    var.Dest(dtString, 10);
    EXPECT_EQ(var.Convert(dtVarBytes, dtString), csSuccess);
    // Two letters and two zero bytes make four characters, where dtBytes with the same content
    // would give two.
    EXPECT_EQ(var.ci.DestLen, 4);
    // A byte array from the offset on.
    cells::Run array;
    array.Source(dtBytes, "01 02 03 04 05");
    array.ci.SourceOffset = 2;
    array.Dest(dtVariant);
    EXPECT_EQ(array.Convert(dtBytes, dtVariant), csSuccess);
    // The converter also writes back the length it used: five source bytes less the offset of 2
    // leave 3.
    EXPECT_EQ(array.ci.SourceLen, 3);
    // The target cell holds a pointer to the variant object and not the object itself, hence the
    // double pointer.
    auto* v = *static_cast<TVariantObject**>(array.DestCell());
    EXPECT_EQ(v->Value.AsBytes(), (std::vector<std::uint8_t>{3, 4, 5}));
}

TEST(BlobConverters, BlobsAsImagesTextAndBytes) {
    // An empty blob converts to a fixed-size type as zero and with success, while a filled blob of
    // the wrong size is csInvalidBlobValue. Unlike dtBytes, a blob read as UTF-16 drops an odd
    // last byte: 41 00 42 00 43 gives "AB". Lengths of wide targets count characters, so six bytes
    // don't fit a length of 2.
    const Case cases[] = {
        {dtBlob, "", dtInt32, 0, 0, false, csSuccess, "0"},
        {dtBlob, "01 02", dtInt32, 0, 0, false, csInvalidBlobValue, "-"},
        {dtBlob, "", dtBoolean, 0, 0, false, csSuccess, "0"},
        {dtBlob, "01", dtBoolean, 0, 0, true, csInvalidBlobValue, "-1"},
        {dtBlob, "", dtDate, 0, 0, false, csSuccess, "0"},
        {dtBlob, "FF FF FF FF", dtDate, 0, 0, true, csInvalidDateTimeValue, "693594"},
        {dtBlob, "41 00 42 00 43", dtWideString, 10, 0, false, csSuccess, "AB"},
        {dtBlob, "41 00 42 00 43 00", dtWideString, 2, 0, false, csStringTruncated, "-"},
        {dtBlob, "41 00 42 00 43 00", dtExtWideString, 2, 0, true, csStringTruncated, "AB"},
        {dtBlob, "01 02 03", dtVarBytes, 10, 0, false, csSuccess, "01 02 03"},
        {dtBlob, "01 02 03", dtBytes, 2, 0, false, csBinaryTruncated, "-"},
    };
    EXPECT_CONVERSIONS(cases);
    // A blob shown as 8-bit text reads like a memo.
    TConverterManager m;
    cells::Run run;
    run.Source(dtBlob, "41 42");
    run.Dest(dtString, 10);
    // The converter comes from the manager's table here instead of through Run. A new manager
    // already has this pair registered, so nothing is added first.
    EXPECT_EQ(m.DetectOnDemandConverter(dtBlob, dtString)->GetDataConverter()(run.ci), csSuccess);
    EXPECT_EQ(run.Result(), "AB");
}

TEST(BlobConverters, MemosConvertLikeTextOfTheirWidth) {
    // Number parsing follows the text rules, so "x" becomes 0 when errors are ignored. The two
    // memo widths differ on text that is too long for an 8-bit string: dtMemo leaves the target
    // alone unless errors are ignored, while dtWideMemo writes "01234" even with the flag off.
    // Both report csStringTruncated.
    const Case cases[] = {
        {dtMemo, "1234", dtInt32, 0, 0, false, csSuccess, "1234"},
        {dtWideMemo, "x", dtInt32, 0, 0, true, csInvalidIntegerValue, "0"},
        {dtMemo, "12.5", dtBCD, 0, 2, false, csSuccess, "125000"},
        {dtMemo, "12.5", dtFMTBCD, 0, 0, false, csSuccess, "12.5"},
        {dtMemo, "0123456789", dtString, 5, 0, false, csStringTruncated, "-"},
        {dtMemo, "0123456789", dtString, 5, 0, true, csStringTruncated, "01234"},
        {dtWideMemo, "0123456789", dtString, 5, 0, false, csStringTruncated, "01234"},
        {dtMemo, "caf\xC3\xA9", dtWideString, 10, 0, false, csSuccess, "caf\xC3\xA9"},
        {dtWideMemo, "abc", dtExtWideString, 3, 0, false, csSuccess, "abc"},
        {dtMemo, "abc", dtVariant, 0, 0, false, csSuccess, "abc"},
    };
    EXPECT_CONVERSIONS(cases);
    // Only the text after the offset.
    cells::Run run;
    run.Source(dtMemo, "abc42");
    // Without the offset the parser would meet "abc42" and fail; skipping three characters leaves
    // "42".
    run.ci.SourceOffset = 3;
    run.Dest(dtInt32);
    EXPECT_EQ(run.Convert(dtMemo, dtInt32), csSuccess);
    EXPECT_EQ(run.Result(), "42");
}

TEST(BlobConverters, LargeObjectsShareOneBlobAsEachOther) {
    TConverterManager m;
    cells::Run run;
    run.Source(dtBlob, "41 42");
    run.Dest(dtMemo);
    EXPECT_EQ(m.DetectOnDemandConverter(dtBlob, dtMemo)->GetDataConverter()(run.ci), csSuccess);
    // Both cells hold a blob pointer, and comparing the pointers shows that the target refers to
    // the same blob and didn't get a copy of its content.
    EXPECT_EQ(*static_cast<void**>(run.DestCell()), *static_cast<void**>(run.ci.Source));
}

TEST(BlobConverters, AMemoCellWithoutABlobBreaksTheContract) {
    cells::Run run;
    run.Source(dtString, "x");
    run.Dest(dtInt32); // a cell holding no blob
    // Zeroing a pointer's width makes the cell read as a null blob pointer. The converter has to
    // raise an assertion for it and not return a status, since statuses describe bad data and this
    // is a caller's mistake.
    std::memset(run.DestCell(), 0, sizeof(void*));
    EXPECT_THROW(TDataConverters::Converter(dtString, dtMemo)(run.ci), EAssertionFailed);
}

TEST(VariantConverters, PlatformConversionsBecomeStatuses) {
    // These rows hold a Variant instead of source text, so they need a structure of their own and
    // a source cell built by hand in the loop below.
    struct VariantCase {
        Variant value;
        TDataType d;
        int destLen;
        bool ignore;
        TConvertStatus status;
        std::string result;
    } cases[] = {
        {Variant(200), dtInt8, 0, false, csValueOutOfRange, "-"},
        {Variant(200), dtInt8, 0, true, csValueOutOfRange, "127"},
        {Variant(-200), dtInt8, 0, true, csValueOutOfRange, "-128"},
        {Variant(-1), dtUInt32, 0, true, csValueOutOfRange, "0"},
        {Variant(4294967296LL), dtUInt32, 0, true, csValueOutOfRange, "4294967295"},
        {Variant("x"), dtInt32, 0, false, csInvalidIntegerValue, "-"},
        {Variant("x"), dtInt32, 0, true, csInvalidIntegerValue, "0"},
        {Null(), dtInt32, 0, false, csInvalidIntegerValue, "-"},
        {Variant("2.5"), dtFloat, 0, false, csSuccess, "2.5"},
        {Variant(0.12345), dtBCD, 0, true, csFractionTruncated, "1234"},
        {Variant(true), dtBoolean, 0, false, csSuccess, "-1"},
        {Variant::FromDate(1.5), dtDate, 0, false, csDataTruncated, "-"},
        {Variant::FromDate(1.5), dtDate, 0, true, csDataTruncated, "693595"},
        {Variant::FromDate(1.5), dtTime, 0, true, csDataTruncated, "43200000"},
        {Variant::FromDate(0.25), dtTime, 0, false, csSuccess, "21600000"},
        {Variant::FromDate(1.0), dtDateTime, 0, false, csSuccess, "59926608000000"},
        {Variant("abc"), dtString, 10, false, csSuccess, "abc"},
        {Variant("abcdef"), dtWideString, 3, false, csStringTruncated, "-"},
        {VarArrayOf({Variant(1)}), dtString, 10, false, csInvalidDataMapping, "-"},
        {VarArrayOf({Variant(1)}), dtString, 10, true, csInvalidDataMapping, ""},
        {Variant(1), dtBytes, 4, false, csSuccess, "01 00 00 00"},
        {Variant(u"ab"), dtVarBytes, 10, false, csSuccess, "61 00 62 00 00 00"},
        {Variant(), dtBytes, 4, false, csSuccess, ""},
        {Null(), dtBlob, 0, false, csSuccess, "-"},
        // Dates off the calendar and numbers past a single's range are
        // reported with their replacement.
        {Variant::FromDate(-700000), dtSQLTimeStamp, 0, false, csInvalidDateTimeValue, "-"},
        {Variant::FromDate(-700000), dtSQLTimeStamp, 0, true, csInvalidDateTimeValue,
         "1899-12-30 00:00:00.000"},
        {Variant::FromDate(1e10), dtDate, 0, false, csInvalidDateTimeValue, "-"},
        {Variant(1e300), dtSingle, 0, false, csValueOutOfRange, "-"},
        {Variant(-1e300), dtSingle, 0, true, csValueOutOfRange, "-3.3999999521443642e+38"},
        {Variant(std::numeric_limits<double>::infinity()), dtSingle, 0, true, csValueOutOfRange,
         "3.3999999521443642e+38"},
        {Variant(1e20), dtFMTBCD, 0, false, csSuccess, "100000000000000000000"},
    };
    int index = 0;
    for (const VariantCase& c : cases) {
        ++index;
        cells::Run run;
        // The object is made on the heap because it is released through Free at the end of the
        // pass.
        auto* source = new TVariantObject;
        source->Value = c.value;
        // The source cell is allocated and assigned inside the call, then receives the address of
        // the object. The converter thus finds a pointer to a TVariantObject behind ci.Source, the
        // same layout the variant target cell has.
        std::memcpy(run.ci.Source = new std::uint8_t[sizeof(void*)], &source, sizeof source);
        run.Dest(c.d, c.destLen);
        run.ci.IgnoreConvertErrors = c.ignore;
        EXPECT_EQ(int(run.Convert(dtVariant, c.d)), int(c.status)) << "case " << index;
        // Dates show how the parts split: 1.5 is one day and twelve hours after 1899-12-30, so a
        // date target gets 693594 + 1 = 693595 and a time target 43200000 ms, each with
        // csDataTruncated for the half it drops. A date of 0.25 has no day part, so its time of
        // 21600000 ms converts without loss.
        EXPECT_EQ(run.Result(), c.result) << "case " << index;
        // The expectations above are the non-fatal kind, so a failed row still reaches this
        // cleanup. Deleting the cell frees just the stored pointer; the object needs its own
        // release.
        delete[] static_cast<std::uint8_t*>(run.ci.Source);
        source->Free();
    }
}

TEST(GuidConverters, TextAndBytesInDigitOrder) {
    const std::string guid = "{A0A1A2A3-B0B1-C0C1-D0D1-E0E1E2E3E4E5}";
    const std::string bytes = "A0 A1 A2 A3 B0 B1 C0 C1 D0 D1 E0 E1 E2 E3 E4 E5";
    // The text form takes 38 characters, so 37 is too short. Bytes are all or nothing: with room
    // for 15 the ignore flag yields fifteen zeros and not the first fifteen bytes. Pairs that
    // aren't hexadecimal read as 00 and the status stays csSuccess, as the ZZ row shows.
    const Case cases[] = {
        {dtGuid, guid, dtString, 38, 0, false, csSuccess, guid},
        {dtGuid, guid, dtWideString, 38, 0, false, csSuccess, guid},
        {dtGuid, guid, dtExtString, 37, 0, false, csStringTruncated, "-"},
        {dtGuid, guid, dtBytes, 16, 0, false, csSuccess, bytes},
        {dtGuid, guid, dtBytes, 15, 0, false, csBinaryTruncated, "-"},
        {dtGuid, guid, dtBytes, 15, 0, true, csBinaryTruncated,
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {dtGuid, guid, dtVarBytes, 16, 0, false, csSuccess, bytes},
        {dtGuid, guid, dtExtVarBytes, 16, 0, false, csSuccess, bytes},
        {dtGuid, "{A0A1A2A3-B0B1-C0C1-D0D1-E0E1ZZZZZZZZ}", dtBytes, 16, 0, false, csSuccess,
         "A0 A1 A2 A3 B0 B1 C0 C1 D0 D1 E0 E1 00 00 00 00"},
    };
    EXPECT_CONVERSIONS(cases);
    // The length word never claims more than the room.
    cells::Run run;
    run.Source(dtGuid, guid);
    run.Dest(dtVarBytes, 4);
    run.ci.IgnoreConvertErrors = true;
    EXPECT_EQ(run.Convert(dtGuid, dtVarBytes), csBinaryTruncated);
    // The result has four bytes because the length word was cut to the room of 4; a length of 16
    // would make a reader run past the cell.
    EXPECT_EQ(run.Result(), "00 00 00 00");
    // From the text offset on for 8-bit text; whole for UTF-16.
    cells::Run offset;
    offset.Source(dtGuid, guid);
    offset.ci.SourceOffset = 5;
    offset.Dest(dtString, 38);
    EXPECT_EQ(offset.Convert(dtGuid, dtString), csSuccess);
    // Offset 5 skips the brace and the first two bytes' digits, so the text starts with
    // "A2A3-B0B1".
    EXPECT_EQ(offset.Result(), guid.substr(5));
    cells::Run wide;
    wide.Source(dtGuid, guid);
    wide.ci.SourceOffset = 5;
    wide.Dest(dtWideString, 38);
    EXPECT_EQ(wide.Convert(dtGuid, dtWideString), csSuccess);
    EXPECT_EQ(wide.Result(), guid);
}

// The data of a variant as bytes: text with its terminator in its own
// width, scalars in their native layout, other kinds refused.
TEST(VariantConverters, VariantDataAsBytes) {
    struct BytesCase {
        Variant value;
        TConvertStatus status;
        std::vector<std::uint8_t> bytes;
    };
    // Plain and OLE strings come out as UTF-16, so the UTF-8 pair C3 A9 becomes the single unit E9
    // 00, followed by a two-byte terminator. FromAnsi keeps one byte per character and a one-byte
    // terminator. Empty text still yields its terminator, whereas an empty or null variant yields
    // no bytes at all and succeeds.
    const BytesCase cases[] = {
        {Variant(u"ab"), csSuccess, {0x61, 0, 0x62, 0, 0, 0}},
        {Variant("ab"), csSuccess, {0x61, 0, 0x62, 0, 0, 0}},
        {Variant::FromOleStr("\xC3\xA9"), csSuccess, {0xE9, 0, 0, 0}},
        {Variant::FromAnsi("ab"), csSuccess, {0x61, 0x62, 0}},
        {Variant::FromAnsi("\xE9"), csSuccess, {0xE9, 0}},
        {Variant::FromAnsi(""), csSuccess, {0}},
        {Variant(u""), csSuccess, {0, 0}},
        {Variant(short(0x0102)), csSuccess, {0x02, 0x01}},
        {Variant(), csSuccess, {}},
        {Null(), csSuccess, {}},
        {Variant(TSQLTimeStamp()), csInvalidDataMapping, {}},
    };
    for (const BytesCase& c : cases) {
        SCOPED_TRACE(VarTypeAsText(c.value.VType()));
        // The address 1 and the size -1 below are values no correct call leaves behind, so a
        // converter that forgets to set its outputs is noticed. The pointer is never read unless
        // the call replaced it.
        const void* buf = reinterpret_cast<const void*>(1);
        std::int32_t size = -1;
        EXPECT_EQ(int(TDataConverters::InternalVariantToBytes(c.value, buf, size)), int(c.status));
        // A fatal check, because the comparison below reads size bytes from buf and must not run
        // with a wrong size.
        ASSERT_EQ(size, std::int32_t(c.bytes.size()));
        if (size == 0)
            EXPECT_EQ(buf, nullptr);
        else
            EXPECT_EQ(std::vector<std::uint8_t>(static_cast<const std::uint8_t*>(buf),
                                                static_cast<const std::uint8_t*>(buf) + size),
                      c.bytes);
    }
}
