// The provider's data type map: OID translation, rule checks against the
// registered descriptions, fetch converters and value-object converters.
#include "data/postgresql/PgDataTypeMapUni.h"

#include "data/postgresql/PgGis.h"
#include "data/postgresql/PgObjectsUni.h"
#include "data/postgresql/PgTypes.h"
#include "data/storage/MemBlob.h"
#include "framework/Text.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(PgDataTypeMap, TranslatesColumnOidsToDatabaseTypes) {
    // A DBType of 0 is the answer for an OID that has no database type here, as in the last three
    // rows.
    struct Case {
        std::uint32_t Oid;
        std::uint16_t DBType;
    } cases[] = {{1043, pgCharacterVarying},
                 {19, pgCharacterVarying},
                 {26, pgInteger},
                 {23, pgInteger},
                 {1700, pgNumeric},
                 {1184, pgTimeStampWithTimeZone},
                 {3802, pgJSONB},
                 {869, 0},
                 {114, 0},
                 {0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(TPgConverterManager::GetDBType(c.Oid), c.DBType) << c.Oid;
    EXPECT_EQ(PgConverterManager().GetDBProvider(), 500);
    TPgMapRules rules;
    // Compares addresses: the rules must refer to the one shared manager, not to a copy of it.
    EXPECT_EQ(rules.GetConverterManager(), &PgConverterManager());
}

TEST(PgDataTypeMap, RulesAreCheckedAgainstTheDescriptions) {
    TPgMapRules rules;
    (void)PgConverterManager(); // registers the descriptions
    EXPECT_THROW(rules.AddRule("", pgBoolean, -1, -1, -1, -1, dtString, -1, -1, false, ""),
                 EInvalidDBTypeMapping);
    // pgInteger with the arguments 1 and 4 is refused, while pgNumeric with the same two, and the
    // same target type, is accepted below.
    EXPECT_THROW(rules.AddRule("", pgInteger, 1, 4, -1, -1, dtInt8, -1, -1, false, ""),
                 EInvalidDBTypeMapping);
    EXPECT_NE(rules.AddRule("", pgNumeric, 1, 4, 0, 0, dtInt8, -1, -1, false, ""), nullptr);
    // Fatal on purpose, since the next check dereferences the same lookup.
    ASSERT_NE(DBTypeInfos().FindTypeInfo("timestamp with time zone", pgBase), nullptr);
    EXPECT_EQ(DBTypeInfos().FindTypeInfo("timestamp with time zone", pgBase)->DBType(),
              pgTimeStampWithTimeZone);
}

TEST(PgDataTypeMap, FetchConvertersChooseWhatTheRecordSetReads) {
    // Fetched is the type the record set reads, which need not be the requested one. A numeric of
    // 12 digits and no scale asked for as dtInt32 is read as dtInt64, and one of 3 digits asked
    // for as dtInt8 as dtInt16. A scale of 2 with an integer target gives no converter at all.
    struct Case {
        std::uint16_t DBType;
        std::int32_t Length, Scale;
        TDataType Requested, Fetched; // 0: no converter
    } cases[] = {
        {pgNumeric, 3, 0, dtInt8, dtInt16},
        {pgNumeric, 12, 0, dtInt32, dtInt64},
        {pgNumeric, 7, 0, dtUInt32, dtInt32},
        {pgNumeric, 5, 2, dtInt32, 0},
        {pgNumeric, 30, 10, dtFMTBCD, dtFMTBCD},
        {pgNumeric, -1, -1, dtString, dtPgNumeric},
        {pgCharacterVarying, 0, 0, dtString, dtMemo},
        {pgCharacterVarying, 20, 0, dtString, dtString},
        {pgCharacterVarying, 0, 0, dtWideString, dtWideMemo},
        {pgText, -1, -1, dtWideString, dtWideMemo},
        {pgBytea, -1, -1, dtString, dtMemo},
        {pgCharacter, 5, 0, dtFixedChar, dtString},
        {pgTimeWithTimeZone, -1, -1, dtPgTime, dtPgTimeTZ},
        {pgTime, -1, -1, dtPgTimeTZ, dtPgTime},
        {pgTimeStamp, -1, -1, dtDate, dtDateTime},
        {pgTimeStampWithTimeZone, -1, -1, dtPgTimeStamp, dtPgTimeStampTZ},
        {pgDate, -1, -1, dtSQLTimeStamp, dtDate},
        {pgReal, -1, -1, dtSingle, dtSingle},
        {pgBoolean, -1, -1, dtString, 0},
    };
    for (const Case& c : cases) {
        const TFetchConverter* converter =
            PgConverterManager().DetectFetchConverter(c.DBType, c.Length, c.Scale, c.Requested);
        // A null converter is mapped to 0, so "no converter" rows share the same comparison.
        EXPECT_EQ(converter ? converter->InternalDataType() : 0, c.Fetched)
            << c.DBType << " " << c.Length << "," << c.Scale << " as " << c.Requested;
    }
}

TEST(PgDataTypeMap, OutputParametersTakeOnlyCorrespondingColumns) {
    // Param is the type of the output parameter and Column that of the column offered to it. Text
    // is not accepted everywhere: dtPgTimeTZ takes a dtString column, dtPgGis and dtBlob do not.
    struct Case {
        TDataType Param, Column;
        bool Ok;
    } cases[] = {
        {dtMemo, dtString, true},
        {dtWideMemo, dtBlob, true},
        {dtBlob, dtString, false},
        {dtBlob, dtWideMemo, true},
        {dtPgNumeric, dtFloat, false},
        {dtPgNumeric, dtPgNumeric, true},
        {dtPgTimeStampTZ, dtDateTime, false},
        {dtPgTimeTZ, dtString, true},
        {dtInt32, dtMemo, true},
        {dtObject, dtObject, true},
        {dtPgGis, dtString, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckTypeCorrespondence(c.Param, c.Column), c.Ok) << c.Param;
}

TEST(PgDataTypeMap, PrecisionAndScaleOption) {
    // Both start at -1, a value that no call below is expected to leave, so an output that was not
    // written would show.
    int p = -1, s = -1;
    GetPrecAndScale(" 14 , 4 ", p, s);
    EXPECT_EQ(p, 14);
    EXPECT_EQ(s, 4);
    // With no comma the scale becomes 0; the 4 from the call before must not survive.
    GetPrecAndScale("10", p, s);
    EXPECT_EQ(p, 10);
    EXPECT_EQ(s, 0);
    // Empty text is no error: it resets both values to 0, whereas text that is not a number
    // throws.
    GetPrecAndScale("", p, s);
    EXPECT_EQ(p, 0);
    EXPECT_EQ(s, 0);
    EXPECT_THROW(GetPrecAndScale("ten", p, s), EConvertError);
}

// A record cell holding an object address, and a text field beside it.
struct Cells {
    // Converters are given the address of this slot, not the object's own address, so they go
    // through one more pointer to reach the object.
    void* Slot = nullptr;
    char Text[64] = {};
    char16_t Wide[32] = {};
};

TEST(PgDataTypeMap, ValueObjectsBecomeTextAndBack) {
    // The test owns this object and ends it with Free; the slot only borrows its address.
    auto* numeric = new TPgNumeric(std::string("12345.678"));
    Cells cells;
    cells.Slot = numeric;
    // One converter object carries both directions: GetDataConverter turns the value object into
    // text, PutDataConverter turns text back into the object's value.
    const TOnDemandConverter* toText = PgConverterManager().DetectOnDemandConverter(dtPgNumeric, dtString);
    ASSERT_NE(toText, nullptr);

    TConvertInfo info;
    info.Source = &cells.Slot;
    info.Dest = cells.Text;
    // The text "12345.678" has 9 characters, so a room of 5 is too small. Without
    // IgnoreConvertErrors the converter refuses and leaves the destination untouched.
    info.DestLen = 5;
    EXPECT_EQ(toText->GetDataConverter()(info), csStringTruncated);
    EXPECT_STREQ(cells.Text, "") << "a refused text writes nothing";
    // DestLen is an output as well as an input, so it is set again before each call.
    info.DestLen = 5;
    // Now the first 5 characters are written, but the status still reports the truncation. The
    // terminator lands at index 5, one place beyond DestLen, so the buffer needs that extra room.
    info.IgnoreConvertErrors = true;
    EXPECT_EQ(toText->GetDataConverter()(info), csStringTruncated);
    EXPECT_STREQ(cells.Text, "12345");
    info.IgnoreConvertErrors = false;
    info.DestLen = 20;
    EXPECT_EQ(toText->GetDataConverter()(info), csSuccess);
    EXPECT_STREQ(cells.Text, "12345.678");

    TConvertInfo back;
    std::strcpy(cells.Text, "-0.5");
    back.Source = cells.Text;
    // With -1 the text ends at its terminator. That matters here, because the buffer still holds
    // the tail of "12345.678" behind the shorter "-0.5".
    back.SourceLen = -1;
    // The destination is the slot, yet the object already in it is changed in place; that is why
    // the numeric pointer sees the new value.
    back.Dest = &cells.Slot;
    EXPECT_EQ(toText->PutDataConverter()(back), csSuccess);
    EXPECT_EQ(numeric->AsString(), "-0.5");
    std::strcpy(cells.Text, "abc");
    EXPECT_EQ(toText->PutDataConverter()(back), csInvalidNumericValue);
    numeric->Free();

    auto* ts = new TPgTimeStamp;
    ts->SetAsString("2021-02-03 04:05:06");
    cells.Slot = ts;
    const TOnDemandConverter* wide =
        PgConverterManager().DetectOnDemandConverter(dtPgTimeStamp, dtWideString);
    ASSERT_NE(wide, nullptr);
    TConvertInfo out;
    out.Source = &cells.Slot;
    out.Dest = cells.Wide;
    out.DestLen = 3; // no room: nothing is written past the destination
    EXPECT_EQ(wide->GetDataConverter()(out), csStringTruncated);
    EXPECT_EQ(std::u16string(cells.Wide), u"");
    // DestLen counts characters, not bytes: "02/03/2021 04:05:06" is 10 + 1 + 8 = 19 char16_t
    // units, an exact fit.
    out.DestLen = 19;
    EXPECT_EQ(wide->GetDataConverter()(out), csSuccess);
    EXPECT_EQ(std::u16string(cells.Wide), u"02/03/2021 04:05:06");
    EXPECT_EQ(out.DestLen, 19);
    ts->Free();
}

} // namespace

namespace {

TEST(PgDataTypeMap, NumericTextKeepsToTheRoomOfItsDestination) {
    // DestLen covers the whole destination, the offset included. "12345.25" has 8 characters: with
    // 12 and offset 3 there is room for 9, so it fits and DestLen becomes 3 + 8 = 11. With 10 and
    // offset 3 only 7 remain, and the text is refused. The length field is compared only in rows
    // that expect text.
    struct Case {
        int destLen, destOffset;
        bool ignore;
        TConvertStatus status;
        const char* text; // nullptr: nothing written
        int length;       // DestLen afterwards
    } cases[] = {
        {8, 0, false, csSuccess, "12345.25", 8},       {7, 0, false, csStringTruncated, nullptr, 7},
        {7, 0, true, csStringTruncated, "12345.2", 7}, {12, 3, false, csSuccess, "ab-12345.25", 11},
        {10, 3, false, csStringTruncated, nullptr, 7},
    };
    for (const Case& c : cases) {
        auto* numeric = new TPgNumeric(std::string("12345.25"));
        void* cell = numeric;
        char dest[32];
        // Filling the buffer with a marker makes any stray write visible.
        std::memset(dest, '~', sizeof dest);
        // Exactly three bytes, without a terminator. For an offset of 3 they must survive in front
        // of the number; for an offset of 0 the number overwrites them.
        std::memcpy(dest, "ab-", 3);
        TConvertInfo ci;
        ci.Source = &cell;
        ci.Dest = dest;
        ci.DestLen = c.destLen;
        ci.DestOffset = c.destOffset;
        ci.IgnoreConvertErrors = c.ignore;
        EXPECT_EQ(TPgDataConverters::PgNumericToAString(ci), c.status) << c.destLen << "/" << c.destOffset;
        if (c.text) {
            EXPECT_STREQ(dest, c.text) << c.destLen << "/" << c.destOffset;
            EXPECT_EQ(ci.DestLen, c.length);
        } else {
            // The byte at the offset shows whether anything was written: at offset 0 it is the 'a'
            // of the prefix, at offset 3 the marker behind it.
            EXPECT_EQ(dest[c.destOffset], c.destOffset ? '~' : 'a') << "nothing written";
        }
        // The byte at destLen may hold the terminator, as with 8 characters in a room of 8, so the
        // first byte that must stay untouched is the one after it.
        EXPECT_EQ(dest[c.destLen + 1], '~') << "nothing past the destination";
        numeric->Free();
    }
}

} // namespace

namespace {

TEST(PgDataTypeMap, TheProviderManagerStartsFromTheStockTable) {
    const TConverterManager& m = PgConverterManager();
    EXPECT_NE(m.DetectOnDemandConverter(dtInt32, dtString), nullptr);
    EXPECT_NE(m.DetectOnDemandConverter(dtMemo, dtDate), nullptr);
    EXPECT_NE(m.DetectOnDemandConverter(dtPgNumeric, dtString), nullptr);
    // This count goes up if the registered pairs outgrow the table, so a failure here concerns its
    // size and not a conversion.
    EXPECT_EQ(m.OnDemandConverters().SlotCount(), 2048)
        << "the stock table and the provider's fit without growing";
}

} // namespace

namespace {

// The geometry pairs a dataset field cannot show yet (memos, blobs,
// variants), at the converter: the geometry's extended
// text goes out, extended text or hex binary comes back, and a text that is
// no geometry leaves the geometry as it was.
TEST(PgDataTypeMap, GeometriesBecomeMemosAndVariantsAndBack) {
    auto* geometry = new TPgGisGeometry("SRID=4326;POINT(1 2)");
    void* slot = geometry;
    auto* other = new TPgGisGeometry("LINESTRING(0 0,1 1)");
    // The hex text is kept in a string of its own, so the object it came from can be freed at
    // once.
    const std::string hexOther = other->AsBinary();
    other->Free();

    for (const TDataType type : {dtMemo, dtBlob, dtWideMemo}) {
        SCOPED_TRACE(type);
        const TOnDemandConverter* c = PgConverterManager().DetectOnDemandConverter(dtPgGis, type);
        ASSERT_NE(c, nullptr);
        // The flag makes a wide blob for dtWideMemo; the checks below then use the wide accessors
        // for that type and the narrow ones for the other two.
        auto* blob = new TBlob(type == dtWideMemo);
        void* cell = blob;
        TConvertInfo out;
        out.Source = &slot;
        out.Dest = &cell;
        out.DestLen = -1;
        EXPECT_EQ(c->GetDataConverter()(out), csSuccess);
        EXPECT_EQ(type == dtWideMemo ? Utf16ToUtf8(blob->AsWideString()) : blob->AsAnsiString(),
                  "SRID=4326;POINT(1 2)");

        TConvertInfo back;
        back.Source = &cell;
        back.SourceLen = -1;
        back.Dest = &slot;
        if (type == dtWideMemo)
            blob->SetAsWideString(Utf8ToUtf16(hexOther));
        else
            blob->SetAsAnsiString(hexOther);
        EXPECT_EQ(c->PutDataConverter()(back), csSuccess);
        EXPECT_EQ(geometry->AsString(), "LINESTRING(0 0,1 1)");
        // Set for every type; for a wide memo the next line then replaces it with the same words
        // as wide text.
        blob->SetAsAnsiString("NOT A GEOMETRY");
        if (type == dtWideMemo) blob->SetAsWideString(u"NOT A GEOMETRY");
        EXPECT_EQ(c->PutDataConverter()(back), csInvalidDataMapping);
        // The geometry must still be the line string from the successful call, so a failed parse
        // may not clear or half-change it.
        EXPECT_EQ(geometry->AsString(), "LINESTRING(0 0,1 1)");
        // Restores the starting value, since the next type in the loop expects the point to go out
        // again.
        geometry->SetAsString("SRID=4326;POINT(1 2)");
        blob->Free();
    }

    const TOnDemandConverter* v = PgConverterManager().DetectOnDemandConverter(dtPgGis, dtVariant);
    ASSERT_NE(v, nullptr);
    // A variant cell holds the address of this holder object, and the converter reads and writes
    // its Value.
    auto* holder = new TVariantObject;
    void* cell = holder;
    TConvertInfo out;
    out.Source = &slot;
    out.Dest = &cell;
    EXPECT_EQ(v->GetDataConverter()(out), csSuccess);
    EXPECT_EQ(holder->Value.AsString(), "SRID=4326;POINT(1 2)");
    TConvertInfo back;
    back.Source = &cell;
    back.Dest = &slot;
    holder->Value = Variant(std::string("POINT EMPTY"));
    EXPECT_EQ(v->PutDataConverter()(back), csSuccess);
    EXPECT_EQ(geometry->AsString(), "POINT EMPTY");
    // A variant that holds a number is refused with the same status as text that is no geometry,
    // and the geometry keeps its value.
    holder->Value = Variant(42);
    EXPECT_EQ(v->PutDataConverter()(back), csInvalidDataMapping);
    EXPECT_EQ(geometry->AsString(), "POINT EMPTY");
    holder->Free();
    geometry->Free();
}

} // namespace
