// Data type mapping of the PostgreSQL provider (see PgDataTypeMapUni.h).
#include "data/postgresql/PgDataTypeMapUni.h"
#include "data/storage/MemBlob.h"
#include "data/types/DataConverters.h"
#include "platform/ScopeExit.h"

#include "data/postgresql/PgGis.h"
#include "data/postgresql/PgObjectsUni.h"
#include "data/postgresql/PgTypes.h"
#include "data/postgresql/detail/PgValueTexts.h"
#include "framework/NumberFormat.h"
#include "framework/Text.h"

#include <cstring>
#include <initializer_list>

namespace {

// ---------------------------------------------------------------------------
// Text in and out of record fields
// ---------------------------------------------------------------------------

TPgSharedObject* ObjectAt(void* Buffer, std::int32_t Offset) {
    // The cell holds a pointer to a shared object, not the value itself. The cast is unchecked, so
    // the offset must belong to a field of one of the provider's object types; GeometryAt adds a
    // check of its own.
    return static_cast<TPgSharedObject*>(
        static_cast<TSharedObject*>(storage_detail::LoadSlot(static_cast<char*>(Buffer) + Offset)));
}

// Text into a dtString or dtWideString field under the converter contract:
// the room is DestLen less DestOffset, a text that does not fit reports
// csStringTruncated and is written cut only when errors are ignored, and
// DestLen comes back as DestOffset plus the characters written.
TConvertStatus WriteAnsiText(TConvertInfo& Info, const std::string& Ansi) {
    // The length always comes from the text just produced, so a caller need not set SourceLen
    // before calling.
    Info.SourceLen = static_cast<std::int32_t>(Ansi.size());
    return TDataConverters::InternalWritePAChar(Ansi.c_str(), 0, Info.SourceLen, Info.Dest, Info.DestOffset,
                                                Info.DestLen, Info.IgnoreConvertErrors);
}

// Lengths here count UTF-16 units, not bytes or characters; a character outside the basic plane
// takes two.
TConvertStatus WriteWideText(TConvertInfo& Info, const std::u16string& Wide) {
    Info.SourceLen = static_cast<std::int32_t>(Wide.size());
    return TDataConverters::InternalWritePWChar(Wide.c_str(), 0, Info.SourceLen, Info.Dest, Info.DestOffset,
                                                Info.DestLen, Info.IgnoreConvertErrors);
}

// A negative SourceLen means the text ends at its first zero byte; otherwise exactly SourceLen
// bytes are taken, zero bytes included. The field holds Windows-1252 text and the parsers get
// UTF-8, so the single byte 0xE9 arrives as the two bytes C3 A9.
std::string ReadAnsiText(const TConvertInfo& Info) {
    const char* source = static_cast<const char*>(Info.Source) + Info.SourceOffset;
    const size_t n = Info.SourceLen < 0 ? std::strlen(source) : static_cast<size_t>(Info.SourceLen);
    return Cp1252ToUtf8(std::string_view(source, n));
}

// The wide twin of ReadAnsiText: a negative SourceLen means zero-terminated, any other value
// counts 16-bit units.
std::string ReadWideText(const TConvertInfo& Info) {
    const char* source = static_cast<const char*>(Info.Source) + Info.SourceOffset;
    std::u16string wide;
    if (Info.SourceLen < 0) {
        for (size_t i = 0;; i += 2) {
            char16_t c;
            // A field may start at an odd address within the record, so each unit is copied out
            // instead of being read through a char16_t pointer. The index i counts bytes and
            // therefore moves by 2.
            std::memcpy(&c, source + i, 2);
            if (c == 0) break;
            wide += c;
        }
    } else {
        wide.resize(static_cast<size_t>(Info.SourceLen));
        std::memcpy(wide.data(), source, wide.size() * 2);
    }
    return Utf16ToUtf8(wide);
}

// The object at the destination takes the text; a text its parser refuses
// gives Failure instead of an exception.
TConvertStatus SetObjectText(TConvertInfo& Info, const std::string& Text, TConvertStatus Failure) {
    // Only EConvertError is turned into a status; any other exception, such as one for lack of
    // memory, passes on to the caller.
    try {
        ObjectAt(Info.Dest, Info.DestOffset)->SetAsString(Text);
    } catch (const EConvertError&) {
        return Failure;
    }
    return csSuccess;
}

// ---- geometries

TPgGisGeometry& GeometryAt(void* Buffer, std::int32_t Offset) {
    // An empty slot and an object of another class both give a null pointer here, so both end in
    // the exception and callers can use the reference without a test.
    auto* geometry = dynamic_cast<TPgGisGeometry*>(ObjectAt(Buffer, Offset));
    if (!geometry) throw EAssertionFailed("Geometry value expected (PgDataTypeMap)");
    return *geometry;
}

// The extended text of the geometry at the source, as 8-bit text (the
// forms are ASCII).
std::string GeometryText(const TConvertInfo& Info) {
    return GeometryAt(Info.Source, Info.SourceOffset).GetAsString();
}

// The geometry at the destination takes Text, read completely first so
// that a text that is no geometry leaves the stored one as it was.
TConvertStatus SetGeometryText(TConvertInfo& Info, const std::string& Text) {
    // The destination is looked up first, so a cell without a geometry raises before anything is
    // allocated.
    TPgGisGeometry& stored = GeometryAt(Info.Dest, Info.DestOffset);
    TPgGisGeometry* read = new TPgGisGeometry;
    // Frees the scratch geometry on every way out: the early return, the normal end, and an
    // exception from Clear or Assign.
    const platform::ScopeExit release([&] { read->Free(); });
    try {
        read->SetAsString(Text);
    } catch (const Exception&) {
        return csInvalidDataMapping;
    }
    // The object in the cell stays the same and only its contents change, so the pointer in the
    // record remains valid. Nothing may fail between reading the text and this point, or the old
    // value would be lost without a new one.
    stored.Clear();
    stored.Assign(*read);
    return csSuccess;
}

// Fixed bytes are padded with zeros past the value; no geometry text
// holds a zero byte.
std::string WithoutPadding(std::string Text) {
    // "POINT(1 2)" in a 16-byte field arrives with six zero bytes behind it and is cut to its 10
    // characters. Text that fills the field has no zero byte and is returned whole.
    const size_t end = Text.find('\0');
    if (end != std::string::npos) Text.resize(end);
    return Text;
}

// The block a dtExtBytes or dtExtVarBytes cell points at.
const void* ExtBlock(const TConvertInfo& Info) {
    // The slot can be null, so callers test the result before reading from it.
    return storage_detail::LoadSlot(static_cast<const char*>(Info.Source) + Info.SourceOffset);
}

} // namespace

// The object gives UTF-8 text while the field takes Windows-1252, so the conversion comes before
// the length is measured; the two sizes differ when the text holds characters beyond ASCII.
TConvertStatus TPgDataConverters::PgNumericToAString(TConvertInfo& ConvertInfo) {
    const std::string text =
        Utf8ToCp1252(ObjectAt(ConvertInfo.Source, ConvertInfo.SourceOffset)->GetAsString());
    ConvertInfo.SourceLen = static_cast<std::int32_t>(text.size());
    return WriteAnsiText(ConvertInfo, text);
}

// The field text is parsed by the object already in the destination cell; text it refuses is
// reported as csInvalidNumericValue.
TConvertStatus TPgDataConverters::AStringToPgNumeric(TConvertInfo& ConvertInfo) {
    return SetObjectText(ConvertInfo, ReadAnsiText(ConvertInfo), csInvalidNumericValue);
}

TConvertStatus TPgDataConverters::PgNumericToWString(TConvertInfo& ConvertInfo) {
    const std::u16string text =
        Utf8ToUtf16(ObjectAt(ConvertInfo.Source, ConvertInfo.SourceOffset)->GetAsString());
    ConvertInfo.SourceLen = static_cast<std::int32_t>(text.size());
    return WriteWideText(ConvertInfo, text);
}

TConvertStatus TPgDataConverters::WStringToPgNumeric(TConvertInfo& ConvertInfo) {
    return SetObjectText(ConvertInfo, ReadWideText(ConvertInfo), csInvalidNumericValue);
}

// Date-time texts are written whole: the destination is sized for them.
TConvertStatus TPgDataConverters::PgTimeStampToAString(TConvertInfo& ConvertInfo) {
    // The constructor registers this one routine for all five date and time types. It needs no
    // type test, because the object in the cell produces its own text.
    const std::string text =
        Utf8ToCp1252(ObjectAt(ConvertInfo.Source, ConvertInfo.SourceOffset)->GetAsString());
    ConvertInfo.SourceLen = static_cast<std::int32_t>(text.size());
    return WriteAnsiText(ConvertInfo, text);
}

// Serves the same five types in the other direction: the object in the destination cell decides
// which form of text it accepts, and a refusal becomes csInvalidDateTimeValue.
TConvertStatus TPgDataConverters::AStringToPgTimeStamp(TConvertInfo& ConvertInfo) {
    return SetObjectText(ConvertInfo, ReadAnsiText(ConvertInfo), csInvalidDateTimeValue);
}

TConvertStatus TPgDataConverters::PgTimeStampToWString(TConvertInfo& ConvertInfo) {
    const std::u16string text =
        Utf8ToUtf16(ObjectAt(ConvertInfo.Source, ConvertInfo.SourceOffset)->GetAsString());
    ConvertInfo.SourceLen = static_cast<std::int32_t>(text.size());
    return WriteWideText(ConvertInfo, text);
}

TConvertStatus TPgDataConverters::WStringToPgTimeStamp(TConvertInfo& ConvertInfo) {
    return SetObjectText(ConvertInfo, ReadWideText(ConvertInfo), csInvalidDateTimeValue);
}

// SourceLen is not set here because WriteAnsiText does it; the variants below that call a
// TDataConverters writer directly have to set it themselves.
TConvertStatus TPgDataConverters::PgGisToAString(TConvertInfo& ConvertInfo) {
    return WriteAnsiText(ConvertInfo, GeometryText(ConvertInfo));
}

TConvertStatus TPgDataConverters::AStringToPgGis(TConvertInfo& ConvertInfo) {
    return SetGeometryText(ConvertInfo, ReadAnsiText(ConvertInfo));
}

// Heap strings need StringHeap as well as the cell, so this cannot go through WriteAnsiText, and
// SourceLen must be filled in before the call that passes it on.
TConvertStatus TPgDataConverters::PgGisToExtAString(TConvertInfo& ConvertInfo) {
    const std::string text = GeometryText(ConvertInfo);
    ConvertInfo.SourceLen = static_cast<std::int32_t>(text.size());
    return TDataConverters::InternalWriteExtPAChar(
        ConvertInfo.StringHeap, text.c_str(), 0, ConvertInfo.SourceLen, ConvertInfo.Dest,
        ConvertInfo.DestOffset, ConvertInfo.DestLen, ConvertInfo.IgnoreConvertErrors);
}

// The text goes to the parser as read, without a code page step, which makes no difference to the
// ASCII geometry forms.
TConvertStatus TPgDataConverters::ExtAStringToPgGis(TConvertInfo& ConvertInfo) {
    return SetGeometryText(ConvertInfo,
                           TDataConverters::InternalReadExtAStr(static_cast<const char*>(ConvertInfo.Source) +
                                                                    ConvertInfo.SourceOffset,
                                                                ConvertInfo.SourceLen));
}

TConvertStatus TPgDataConverters::PgGisToWString(TConvertInfo& ConvertInfo) {
    return WriteWideText(ConvertInfo, Utf8ToUtf16(GeometryText(ConvertInfo)));
}

TConvertStatus TPgDataConverters::WStringToPgGis(TConvertInfo& ConvertInfo) {
    return SetGeometryText(ConvertInfo, ReadWideText(ConvertInfo));
}

// SourceLen is measured after the conversion to UTF-16, since the writer is given 16-bit units.
TConvertStatus TPgDataConverters::PgGisToExtWString(TConvertInfo& ConvertInfo) {
    const std::u16string text = Utf8ToUtf16(GeometryText(ConvertInfo));
    ConvertInfo.SourceLen = static_cast<std::int32_t>(text.size());
    return TDataConverters::InternalWriteExtPWChar(
        ConvertInfo.StringHeap, text.c_str(), 0, ConvertInfo.SourceLen, ConvertInfo.Dest,
        ConvertInfo.DestOffset, ConvertInfo.DestLen, ConvertInfo.IgnoreConvertErrors);
}

// The heap text is UTF-16 and the geometry parser takes 8-bit text, so it is converted to UTF-8 on
// the way.
TConvertStatus TPgDataConverters::ExtWStringToPgGis(TConvertInfo& ConvertInfo) {
    return SetGeometryText(
        ConvertInfo,
        Utf16ToUtf8(TDataConverters::InternalReadExtWStr(
            static_cast<const char*>(ConvertInfo.Source) + ConvertInfo.SourceOffset, ConvertInfo.SourceLen)));
}

// The bytes stored are the characters of the geometry's text form, not a binary geometry, and
// BytesToPgGis reads them back as text.
TConvertStatus TPgDataConverters::PgGisToBytes(TConvertInfo& ConvertInfo) {
    const std::string text = GeometryText(ConvertInfo);
    ConvertInfo.SourceLen = static_cast<std::int32_t>(text.size());
    return TDataConverters::InternalCopyToBytes(text.data(), 0, ConvertInfo.SourceLen, ConvertInfo.Dest,
                                                ConvertInfo.DestOffset, ConvertInfo.DestLen,
                                                ConvertInfo.IgnoreConvertErrors);
}

TConvertStatus TPgDataConverters::BytesToPgGis(TConvertInfo& ConvertInfo) {
    std::string text;
    // A local copy is passed, so ConvertInfo.SourceLen keeps its value whatever the helper does
    // with its argument.
    std::int32_t length = ConvertInfo.SourceLen;
    TDataConverters::InternalBytesToAStr(
        static_cast<const char*>(ConvertInfo.Source) + ConvertInfo.SourceOffset, length, text);
    // The length of a fixed bytes field covers its zero padding as well, which has to go before
    // the text is parsed.
    return SetGeometryText(ConvertInfo, WithoutPadding(text));
}

TConvertStatus TPgDataConverters::PgGisToExtBytes(TConvertInfo& ConvertInfo) {
    const std::string text = GeometryText(ConvertInfo);
    ConvertInfo.SourceLen = static_cast<std::int32_t>(text.size());
    return TDataConverters::InternalCopyToExtBytes(
        ConvertInfo.StringHeap, text.data(), 0, ConvertInfo.SourceLen, ConvertInfo.Dest,
        ConvertInfo.DestOffset, ConvertInfo.DestLen, ConvertInfo.IgnoreConvertErrors);
}

TConvertStatus TPgDataConverters::ExtBytesToPgGis(TConvertInfo& ConvertInfo) {
    std::string text;
    std::int32_t length = ConvertInfo.SourceLen;
    // With no block in the cell the text stays empty, and the outcome is whatever SetGeometryText
    // makes of empty text.
    if (const void* block = ExtBlock(ConvertInfo)) TDataConverters::InternalBytesToAStr(block, length, text);
    return SetGeometryText(ConvertInfo, WithoutPadding(text));
}

TConvertStatus TPgDataConverters::PgGisToVarBytes(TConvertInfo& ConvertInfo) {
    const std::string text = GeometryText(ConvertInfo);
    ConvertInfo.SourceLen = static_cast<std::int32_t>(text.size());
    return TDataConverters::InternalCopyToVarBytes(text.data(), 0, ConvertInfo.SourceLen, ConvertInfo.Dest,
                                                   ConvertInfo.DestOffset, ConvertInfo.DestLen,
                                                   ConvertInfo.IgnoreConvertErrors);
}

TConvertStatus TPgDataConverters::VarBytesToPgGis(TConvertInfo& ConvertInfo) {
    std::string text;
    // A var-bytes value carries its own length, so SourceLen is not consulted and no padding has
    // to be cut off.
    std::int32_t length = 0;
    TDataConverters::InternalVarBytesToAStr(
        static_cast<const char*>(ConvertInfo.Source) + ConvertInfo.SourceOffset, text, length);
    return SetGeometryText(ConvertInfo, text);
}

// A heap var-bytes value is a block of its own (16-bit length, then the
// bytes), so it is written as bytes, not as heap text.
TConvertStatus TPgDataConverters::PgGisToExtVarBytes(TConvertInfo& ConvertInfo) {
    const std::string text = GeometryText(ConvertInfo);
    ConvertInfo.SourceLen = static_cast<std::int32_t>(text.size());
    return TDataConverters::InternalCopyToExtVarBytes(
        ConvertInfo.StringHeap, text.data(), 0, ConvertInfo.SourceLen, ConvertInfo.Dest,
        ConvertInfo.DestOffset, ConvertInfo.DestLen, ConvertInfo.IgnoreConvertErrors);
}

TConvertStatus TPgDataConverters::ExtVarBytesToPgGis(TConvertInfo& ConvertInfo) {
    std::string text;
    std::int32_t length = 0;
    // As in ExtBytesToPgGis, a null block leaves the text empty instead of being read.
    if (const void* block = ExtBlock(ConvertInfo))
        TDataConverters::InternalVarBytesToAStr(block, text, length);
    return SetGeometryText(ConvertInfo, text);
}

TConvertStatus TPgDataConverters::PgGisToVariant(TConvertInfo& ConvertInfo) {
    const std::string text = GeometryText(ConvertInfo);
    // The variant takes a string of any length, so DestLen and IgnoreConvertErrors play no part
    // and the conversion cannot report truncation.
    VariantCellObject(static_cast<char*>(ConvertInfo.Dest) + ConvertInfo.DestOffset).Value = Variant(text);
    ConvertInfo.SourceLen = static_cast<std::int32_t>(text.size());
    return csSuccess;
}

TConvertStatus TPgDataConverters::VariantToPgGis(TConvertInfo& ConvertInfo) {
    const Variant& value =
        VariantCellObject(static_cast<char*>(ConvertInfo.Source) + ConvertInfo.SourceOffset).Value;
    // Only string variants are parsed; for any other kind the status is returned before the
    // geometry in the destination is touched.
    if (!VarIsStr(value)) return csInvalidDataMapping;
    return SetGeometryText(ConvertInfo, value.AsString());
}

// Also registered for dtBlob, so a geometry put in a blob is stored as Windows-1252 text, just as
// in a memo.
TConvertStatus TPgDataConverters::PgGisToMemo(TConvertInfo& ConvertInfo) {
    const std::string text = Utf8ToCp1252(GeometryText(ConvertInfo));
    ConvertInfo.SourceLen = static_cast<std::int32_t>(text.size());
    return TDataConverters::InternalAStrToMemo(text, 0, ConvertInfo.SourceLen, ConvertInfo.Dest,
                                               ConvertInfo.DestOffset, ConvertInfo.DestLen,
                                               ConvertInfo.IgnoreConvertErrors);
}

TConvertStatus TPgDataConverters::MemoToPgGis(TConvertInfo& ConvertInfo) {
    std::string text;
    std::int32_t offset = ConvertInfo.SourceOffset;
    std::int32_t length = ConvertInfo.SourceLen;
    const TConvertStatus read =
        TDataConverters::InternalMemoToAStr(ConvertInfo.Source, offset, length, 0, -1, text);
    // A failed read is returned as it stands, before the destination is touched, so the stored
    // geometry survives and the caller sees the memo's own status.
    if (read != csSuccess) return read;
    return SetGeometryText(ConvertInfo, Cp1252ToUtf8(text));
}

TConvertStatus TPgDataConverters::PgGisToWideMemo(TConvertInfo& ConvertInfo) {
    const std::u16string text = Utf8ToUtf16(GeometryText(ConvertInfo));
    ConvertInfo.SourceLen = static_cast<std::int32_t>(text.size());
    return TDataConverters::InternalWStrToWideMemo(text, 0, ConvertInfo.SourceLen, ConvertInfo.Dest,
                                                   ConvertInfo.DestOffset, ConvertInfo.DestLen,
                                                   ConvertInfo.IgnoreConvertErrors, false);
}

// The wide counterpart of MemoToPgGis, with the same order: read the memo, return its status on
// failure, and only then parse and replace the geometry.
TConvertStatus TPgDataConverters::WideMemoToPgGis(TConvertInfo& ConvertInfo) {
    std::u16string text;
    std::int32_t offset = ConvertInfo.SourceOffset;
    std::int32_t length = ConvertInfo.SourceLen;
    const TConvertStatus read =
        TDataConverters::InternalWideMemoToWStr(ConvertInfo.Source, offset, length, 0, -1, text, true);
    if (read != csSuccess) return read;
    return SetGeometryText(ConvertInfo, Utf16ToUtf8(text));
}

// ---------------------------------------------------------------------------
// TPgConverterManager
// ---------------------------------------------------------------------------

TPgConverterManager::TPgConverterManager() {
    // Adds one rule for each requested type, all with the same fetched type and ranges. Ranges
    // left at -1 are those the rule does not restrict.
    auto fetch = [this](std::uint16_t dbType, std::initializer_list<TDataType> requested, TDataType fetched,
                        std::int32_t lengthMin = -1, std::int32_t lengthMax = -1, std::int32_t scaleMin = -1,
                        std::int32_t scaleMax = -1) {
        for (TDataType type : requested)
            AddFetchConverter(dbType, lengthMin, lengthMax, scaleMin, scaleMax, type, fetched);
    };
    // The variable keeps the list's backing array alive for the whole constructor; the copies
    // handed to fetch only refer to it.
    const auto integers = {dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64};

    fetch(pgCharacter, {dtString, dtFixedChar}, dtString);
    fetch(pgCharacter, {dtWideString, dtFixedWideChar}, dtWideString);
    // A varchar without a declared length has no bound: it is read as a memo.
    fetch(pgCharacterVarying, {dtString}, dtMemo, 0, 0);
    fetch(pgCharacterVarying, {dtWideString}, dtWideMemo, 0, 0);
    // The same requests with no length range: a varchar(20) lies outside the 0 to 0 range above
    // and is fetched as a plain string.
    fetch(pgCharacterVarying, {dtString}, dtString);
    fetch(pgCharacterVarying, {dtWideString}, dtWideString);
    // Neither type has a declared length, so even a request for a string is fetched as a memo.
    for (std::uint16_t dbType : {pgText, pgBytea}) {
        fetch(dbType, {dtMemo, dtString}, dtMemo);
        fetch(dbType, {dtWideMemo, dtWideString}, dtWideMemo);
    }
    fetch(pgReal, {dtSingle}, dtSingle);
    fetch(pgNumeric, {dtString, dtWideString}, dtPgNumeric);
    // The digit limits keep every value within the fetched type: 9999 fits 16 bits but 99999 does
    // not, and 999999999 fits 32 bits while ten digits may not. Scale 0 to 0 keeps numeric(10,2)
    // out of the integer rules.
    fetch(pgNumeric, integers, dtInt16, 1, 4, 0, 0);
    fetch(pgNumeric, integers, dtInt32, 5, 9, 0, 0);
    // Up to 18 digits fit 64 bits; a wider numeric is fetched in its own
    // form and converted value by value, so one value too large is a
    // conversion error of that field, not a broken fetch.
    fetch(pgNumeric, integers, dtInt64, 10, 18, 0, 0);
    fetch(pgNumeric, {dtFloat, dtSingle}, dtFloat);
    fetch(pgNumeric, {dtBCD}, dtBCD);
    fetch(pgNumeric, {dtFMTBCD}, dtFMTBCD);
    fetch(pgDate, {dtDate, dtDateTime, dtSQLTimeStamp}, dtDate);
    fetch(pgDate, {dtPgDate}, dtPgDate);
    fetch(pgTime, {dtTime, dtDateTime}, dtTime);
    fetch(pgTime, {dtSQLTimeStamp}, dtSQLTimeStamp);
    // Whichever of the two provider types is asked for, the column is fetched in its own form,
    // without a zone here and with one for pgTimeWithTimeZone. The timestamp rules below follow
    // the same pattern.
    fetch(pgTime, {dtPgTime, dtPgTimeTZ}, dtPgTime);
    fetch(pgTimeWithTimeZone, {dtTime, dtDateTime}, dtTime);
    fetch(pgTimeWithTimeZone, {dtSQLTimeStamp}, dtSQLTimeStamp);
    fetch(pgTimeWithTimeZone, {dtPgTimeTZ, dtPgTime}, dtPgTimeTZ);
    // A request for only the date or only the time still fetches the whole dtDateTime, so neither
    // part is dropped at this stage.
    fetch(pgTimeStamp, {dtTime, dtDate, dtDateTime}, dtDateTime);
    fetch(pgTimeStamp, {dtSQLTimeStamp}, dtSQLTimeStamp);
    fetch(pgTimeStamp, {dtPgTimeStamp, dtPgTimeStampTZ}, dtPgTimeStamp);
    fetch(pgTimeStampWithTimeZone, {dtTime, dtDate, dtDateTime}, dtDateTime);
    fetch(pgTimeStampWithTimeZone, {dtSQLTimeStamp}, dtSQLTimeStamp);
    fetch(pgTimeStampWithTimeZone, {dtPgTimeStampTZ, dtPgTimeStamp}, dtPgTimeStampTZ);

    // A geometry to each text, bytes, variant and memo kind, then each of
    // them back to a geometry (the same pair, get and put exchanged).
    struct GisPair {
        TDataType Type;
        // Get writes a geometry out as Type, and Put reads a geometry from Type.
        TConvertProcedure Get, Put;
        // True where the rule gets CopySize as its size function; variants, memos and blobs get an
        // empty one.
        bool Sized;
    };
    using C = TPgDataConverters;
    const GisPair gis[] = {
        {dtString, C::PgGisToAString, C::AStringToPgGis, true},
        {dtExtString, C::PgGisToExtAString, C::ExtAStringToPgGis, true},
        {dtWideString, C::PgGisToWString, C::WStringToPgGis, true},
        {dtExtWideString, C::PgGisToExtWString, C::ExtWStringToPgGis, true},
        {dtBytes, C::PgGisToBytes, C::BytesToPgGis, true},
        {dtExtBytes, C::PgGisToExtBytes, C::ExtBytesToPgGis, true},
        {dtVarBytes, C::PgGisToVarBytes, C::VarBytesToPgGis, true},
        {dtExtVarBytes, C::PgGisToExtVarBytes, C::ExtVarBytesToPgGis, true},
        {dtVariant, C::PgGisToVariant, C::VariantToPgGis, false},
        {dtMemo, C::PgGisToMemo, C::MemoToPgGis, false},
        {dtWideMemo, C::PgGisToWideMemo, C::WideMemoToPgGis, false},
        {dtBlob, C::PgGisToMemo, C::MemoToPgGis, false},
    };
    for (const GisPair& p : gis)
        AddOnDemandConverter(dtPgGis, p.Type, p.Get, p.Put,
                             p.Sized ? TCalcSizeFunc(TSizeConverters::CopySize) : TCalcSizeFunc());
    // Here the other type is the source, so Put becomes the forward routine and Get the way back.
    // A new row in the table is therefore registered in both directions at once.
    for (const GisPair& p : gis)
        AddOnDemandConverter(p.Type, dtPgGis, p.Put, p.Get,
                             p.Sized ? TCalcSizeFunc(TSizeConverters::CopySize) : TCalcSizeFunc());

    // Numerics and the date and time types below are registered only with the provider type as
    // source; the parsing routine goes in as the second of the pair.
    AddOnDemandConverter(dtPgNumeric, dtString, TPgDataConverters::PgNumericToAString,
                         TPgDataConverters::AStringToPgNumeric, TSizeConverters::CopySize);
    AddOnDemandConverter(dtPgNumeric, dtWideString, TPgDataConverters::PgNumericToWString,
                         TPgDataConverters::WStringToPgNumeric, TSizeConverters::CopySize);
    for (TDataType type : {dtPgDate, dtPgTime, dtPgTimeTZ, dtPgTimeStamp, dtPgTimeStampTZ}) {
        AddOnDemandConverter(type, dtString, TPgDataConverters::PgTimeStampToAString,
                             TPgDataConverters::AStringToPgTimeStamp, TSizeConverters::CopySize);
        AddOnDemandConverter(type, dtWideString, TPgDataConverters::PgTimeStampToWString,
                             TPgDataConverters::WStringToPgTimeStamp, TSizeConverters::CopySize);
    }
}

// Translates the server's type number into the provider's code. pgSerial and pgBigSerial are never
// returned, because a PostgreSQL serial column is an integer column with a sequence default and is
// reported as such.
std::uint16_t TPgConverterManager::GetDBType(std::uint32_t SQLType) {
    switch (SQLType) {
    case SQL_PG_BOOLEAN:
        return pgBoolean;
    case SQL_PG_BYTEA:
        return pgBytea;
    // The name type shares the code of varchar and so falls under the same fetch rules.
    case SQL_PG_NAME:
    case SQL_PG_VARCHAR:
        return pgCharacterVarying;
    case SQL_PG_BIGINT:
        return pgBigInt;
    case SQL_PG_SMALLINT:
        return pgSmallint;
    case SQL_PG_INT:
    case SQL_PG_OID:
        return pgInteger;
    case SQL_PG_TEXT:
        return pgText;
    case SQL_PG_POINT:
        return pgPoint;
    case SQL_PG_LSEG:
        return pgLseg;
    case SQL_PG_PATH:
        return pgPath;
    case SQL_PG_BOX:
        return pgBox;
    case SQL_PG_POLYGON:
        return pgPolygon;
    case SQL_PG_LINE:
        return pgLine;
    case SQL_PG_CIDR:
        return pgCidr;
    case SQL_PG_REAL:
        return pgReal;
    case SQL_PG_DOUBLE:
        return pgDoublePrecision;
    case SQL_PG_CIRCLE:
        return pgCircle;
    case SQL_PG_MONEY:
        return pgMoney;
    case SQL_PG_CHAR:
        return pgCharacter;
    case SQL_PG_DATE:
        return pgDate;
    case SQL_PG_TIME:
        return pgTime;
    case SQL_PG_TIMESTAMP:
        return pgTimeStamp;
    case SQL_PG_TIMESTAMPTZ:
        return pgTimeStampWithTimeZone;
    case SQL_PG_INTERVAL:
        return pgInterval;
    case SQL_PG_TIMETZ:
        return pgTimeWithTimeZone;
    case SQL_PG_BIT:
        return pgBit;
    case SQL_PG_VARBIT:
        return pgBitVarying;
    case SQL_PG_NUMERIC:
        return pgNumeric;
    case SQL_PG_UUID:
        return pgUUID;
    case SQL_PG_JSONB:
        return pgJSONB;
    default:
        // Zero stands for a type without a code here, so callers must be ready for it.
        return 0;
    }
}

TPgConverterManager& PgConverterManager() {
    // The descriptions go first: rules are checked against them.
    static const bool typesRegistered = (InitPgTypes(), true);
    (void)typesRegistered;
    static TPgConverterManager manager;
    return manager;
}

// ---------------------------------------------------------------------------
// Unit routines
// ---------------------------------------------------------------------------

void InitPgTypes() {
    struct Row {
        std::uint16_t Code;
        const char* Name;
        // Whether the type takes a length and a scale; in the table below only Numeric has both,
        // its length being the precision.
        bool Length, Scale;
    };
    static const Row rows[] = {
        {pgCharacter, "Character", true, false},
        {pgCharacterVarying, "Character Varying", true, false},
        {pgSmallint, "Smallint", false, false},
        {pgInteger, "Integer", false, false},
        {pgBigInt, "BigInt", false, false},
        {pgSerial, "Serial", false, false},
        {pgBigSerial, "BigSerial", false, false},
        {pgDoublePrecision, "Double Precision", false, false},
        {pgReal, "Real", false, false},
        {pgMoney, "Money", false, false},
        {pgNumeric, "Numeric", true, true},
        {pgDate, "Date", false, false},
        {pgTime, "Time", false, false},
        {pgTimeWithTimeZone, "Time With Time Zone", false, false},
        {pgTimeStamp, "TimeStamp", false, false},
        {pgTimeStampWithTimeZone, "TimeStamp With Time Zone", false, false},
        {pgBytea, "Bytea", false, false},
        {pgText, "Text", false, false},
        {pgUUID, "UUID", false, false},
    };
    // Every call adds all rows again; PgConverterManager reaches this only once, through its
    // static.
    for (const Row& row : rows)
        DBTypeInfos().Add(row.Code, row.Name, row.Length, row.Scale);
}

// The answer depends on direction: dtPgNumeric as source accepts only itself, while dtString as
// source falls to the default and accepts dtPgNumeric. A memo may become a string, but a blob may
// not.
bool CheckTypeCorrespondence(TDataType SourceType, TDataType DestType) {
    switch (SourceType) {
    case dtBlob:
        return DestType == dtBlob || DestType == dtMemo || DestType == dtWideMemo;
    case dtMemo:
    case dtWideMemo:
        return DestType == SourceType || DestType == dtString || DestType == dtWideString ||
               DestType == dtBlob || DestType == dtMemo || DestType == dtWideMemo;
    case dtObject:
    case dtPgNumeric:
    case dtPgDate:
    case dtPgTime:
    case dtPgTimeStamp:
    case dtPgInterval:
    case dtPgTimeStampTZ:
    case dtPgPoint:
    case dtPgLSeg:
    case dtPgBox:
    case dtPgPath:
    case dtPgPolygon:
    case dtPgCircle:
    case dtPgNumericFloating:
    case dtPgLine:
    case dtPgGis:
        // Values held as objects correspond only to their own type, even where a converter to text
        // is registered above.
        return DestType == SourceType;
    default:
        return true;
    }
}

void GetPrecAndScale(const std::string& Value, int& Precision, int& Scale) {
    // Both results are cleared before anything else, so empty or blank text yields 0 and 0 and
    // never leaves old values behind.
    Precision = 0;
    Scale = 0;
    const std::string text = Trim(Value);
    if (text.empty()) return;
    const size_t comma = text.find(',');
    // A single number is a precision with scale 0: "10" gives 10 and 0, while " 10 , 2 " gives 10
    // and 2, as each part is trimmed separately.
    if (comma == std::string::npos) {
        Precision = StrToInt(text);
        return;
    }
    Precision = StrToInt(Trim(text.substr(0, comma)));
    Scale = StrToInt(Trim(text.substr(comma + 1)));
}
