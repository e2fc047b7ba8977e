// TMemDataSet field access: descriptors of fields, reads and writes of field
// values through the record store with the native conversions, calculated
// fields, the field type map and the field definitions built from the
// store's descriptors.
#include "data/storage/MemDS.h"

#include "data/storage/MemFilter.h"
#include "data/storage/detail/MemDSConsts.h"
#include "framework/DBConsts.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"

#include <cmath>
#include <cstring>

using namespace memds;

namespace {

// SetFieldDataChecked asks this about numbered fields. In these two states it refuses a write to a
// field that is not fkInternalCalc, and an fkInternalCalc value reaches the store in these states
// alone.
bool IsCalcState(TDataSetState s) {
    return s == dsCalcFields || s == dsInternalCalc;
}

// The field type reads the store's value of that data type unchanged (after
// the store's own date and text forms).
constexpr bool NativeMatchOf(TFieldType ft, TDataType dt) {
    switch (ft) {
    case ftString:
    case ftFixedChar:
    case ftGuid:
        return dt == dtString || dt == dtExtString || dt == dtFixedChar || dt == dtGuid;
    case ftWideString:
    case ftFixedWideChar:
        return dt == dtWideString || dt == dtExtWideString || dt == dtFixedWideChar;
    // One-byte columns count as a match here and under ftWord although the native value has two
    // bytes. ReadFieldFromBuffer has to fill the upper byte after the store has written the lower
    // one, so a new one-byte match needs that step as well.
    case ftSmallint:
        return dt == dtInt16 || dt == dtInt8 || dt == dtUInt8;
    case ftWord:
        return dt == dtUInt16 || dt == dtUInt8;
    case ftInteger:
    case ftAutoInc:
        return dt == dtInt32;
    case ftLargeint:
        return dt == dtInt64 || dt == dtUInt64;
    case ftLongWord:
        return dt == dtUInt32;
    case ftShortint:
        return dt == dtInt8;
    case ftByte:
        return dt == dtUInt8;
    case ftFloat:
    case ftCurrency:
        return dt == dtFloat || dt == dtCurrency;
    case ftSingle:
        return dt == dtSingle;
    case ftExtended:
        return dt == dtExtended;
    case ftBCD:
        return dt == dtBCD;
    case ftFMTBcd:
        return dt == dtFMTBCD;
    case ftDate:
        return dt == dtDate;
    case ftTime:
        return dt == dtTime;
    case ftDateTime:
        return dt == dtDateTime;
    case ftTimeStamp:
        return dt == dtSQLTimeStamp;
    // ftTimeStampOffset shares the default branch, so unless its number equals that of
    // ftDATimeStampOffset it matches no data type. Its values then travel as variants through
    // VariantToNative and NativeToVariant.
    case ftTimeStampOffset:
    default:
        if (int(ft) == int(ftDATimeStampOffset)) return dt == dtSQLTimeStampOffset;
        return false;
    case ftBoolean:
        return dt == dtBoolean;
    case ftBytes:
        return dt == dtBytes;
    case ftVarBytes:
        return dt == dtVarBytes || dt == dtExtVarBytes;
    case ftVariant:
        return dt == dtVariant;
    case ftBlob:
    case ftMemo:
    case ftWideMemo:
    case ftGraphic:
    case ftFmtMemo:
    case ftOraBlob:
    case ftOraClob:
        return dt == dtBlob || dt == dtMemo || dt == dtWideMemo;
    }
}

// NativeMatchOf answered once for every field type and the data types it can
// name (all below 64): every field read and write asks it.
// Built by the compiler, so it is ready before any static initialiser runs.
struct NativeMatchTable {
    // One mask per field type, with bit dt set when that data type matches. The entry for
    // ftInteger has the single bit of dtInt32, and the one for ftWord has the two bits of dtUInt16
    // and dtUInt8.
    std::uint64_t Types[256] = {};
    constexpr NativeMatchTable() {
        for (int ft = 0; ft < 256; ++ft)
            for (int dt = 0; dt < 64; ++dt)
                if (NativeMatchOf(TFieldType(ft), TDataType(dt))) Types[ft] |= std::uint64_t(1) << dt;
    }
};
constexpr NativeMatchTable NativeMatches;

// The test for 64 comes before the shift, because shifting a 64-bit mask by 64 or more is
// undefined in C++. A data type beyond the mask counts as no match, so its value goes the slower
// way through a variant.
inline bool NativeMatch(TFieldType ft, TDataType dt) {
    return dt < 64 && ((NativeMatches.Types[ft] >> dt) & 1) != 0;
}

// Writes a variant into a field's native buffer by the field's type.
void VariantToNative(TField* field, const Variant& v, void* buffer) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    switch (field->DataType()) {
    case ftString:
    case ftFixedChar:
    case ftGuid: {
        // The text is cut to the field's size and copied with its terminator, so the buffer needs
        // Size() + 1 bytes. With a size of 5, "abcdefg" becomes "abcde" and a zero, six bytes in
        // all.
        std::string s = v.AsAnsiString();
        s.resize(std::min(s.size(), size_t(field->Size())));
        std::memcpy(out, s.c_str(), s.size() + 1);
        break;
    }
    case ftWideString:
    case ftFixedWideChar: {
        // Size() counts UTF-16 units here, not bytes. The buffer therefore needs (Size() + 1) * 2
        // bytes, which for a size of 5 is 12.
        std::u16string s = v.AsWideString();
        s.resize(std::min(s.size(), size_t(field->Size())));
        std::memcpy(out, s.c_str(), (s.size() + 1) * 2);
        break;
    }
    case ftSmallint: {
        const std::int16_t x = std::int16_t(v.AsInteger());
        std::memcpy(out, &x, 2);
        break;
    }
    case ftWord: {
        const std::uint16_t x = std::uint16_t(v.AsInteger());
        std::memcpy(out, &x, 2);
        break;
    }
    case ftShortint:
    case ftByte:
        out[0] = std::uint8_t(v.AsInteger());
        break;
    case ftInteger:
    case ftAutoInc: {
        const std::int32_t x = v.AsInteger();
        std::memcpy(out, &x, 4);
        break;
    }
    case ftLongWord: {
        const std::uint32_t x = std::uint32_t(v.AsInt64());
        std::memcpy(out, &x, 4);
        break;
    }
    case ftLargeint: {
        const std::int64_t x = v.AsInt64();
        std::memcpy(out, &x, 8);
        break;
    }
    case ftSingle: {
        const float x = float(v.AsDouble());
        std::memcpy(out, &x, 4);
        break;
    }
    case ftExtended: {
        // The variant hands over a double, so the value has no more than double precision although
        // it is stored in the ten-byte form. NativeToVariant reads the same ten bytes back.
        const long double x = v.AsDouble();
        std::memcpy(out, &x, 10);
        break;
    }
    case ftBCD: {
        // For an ftBCD field Size() is the number of decimals, not a byte length.
        // SetPrecisionAndSize puts the column's scale there when the definition is made.
        const TBcd b = CurrToBCD(v.AsCurrency(), 32, field->Size());
        std::memcpy(out, &b, sizeof(b));
        break;
    }
    case ftFMTBcd: {
        const TBcd b = v.AsBcd();
        std::memcpy(out, &b, sizeof(b));
        break;
    }
    case ftDate: {
        // Whole days are kept and the time of day is dropped. A count of 280,800,000 ms divided by
        // 86,400,000 gives day 3.
        const std::int32_t d = std::int32_t(DateTimeToMSecs(v.AsDateTime()) / std::int64_t(MSecsPerDay));
        std::memcpy(out, &d, 4);
        break;
    }
    case ftTime: {
        // The remainder is the time of day in milliseconds. The same 280,800,000 ms leaves
        // 21,600,000, which is six hours.
        const std::int32_t t = std::int32_t(DateTimeToMSecs(v.AsDateTime()) % std::int64_t(MSecsPerDay));
        std::memcpy(out, &t, 4);
        break;
    }
    case ftDateTime: {
        const double ms = double(DateTimeToMSecs(v.AsDateTime()));
        std::memcpy(out, &ms, 8);
        break;
    }
    case ftTimeStamp: {
        const TSQLTimeStamp ts = v.AsSQLTimeStamp();
        std::memcpy(out, &ts, sizeof(ts));
        break;
    }
    case ftTimeStampOffset: {
        const TSQLTimeStampOffset ts = v.AsSQLTimeStampOffset();
        std::memcpy(out, &ts, sizeof(ts));
        break;
    }
    case ftBoolean: {
        // A native boolean has two bytes, with all bits set for true. NativeToVariant takes a
        // value other than zero as true, so it does not depend on this exact pattern.
        const std::uint16_t b = v.AsBoolean() ? 0xFFFF : 0;
        std::memcpy(out, &b, 2);
        break;
    }
    case ftBytes: {
        const auto bytes = v.AsBytes();
        // A fixed byte field is filled with zeros first, so a shorter value leaves no old buffer
        // bytes behind it. Two bytes written to a field of size 4 are followed by two zeros.
        std::memset(out, 0, size_t(field->Size()));
        std::memcpy(out, bytes.data(), std::min(bytes.size(), size_t(field->Size())));
        break;
    }
    case ftVarBytes: {
        const auto bytes = v.AsBytes();
        // Variable bytes start with a two-byte count, followed by the data, so the buffer needs
        // Size() + 2 bytes. A value longer than the field is cut, and the count states the length
        // after the cut.
        const std::uint16_t n = std::uint16_t(std::min(bytes.size(), size_t(field->Size())));
        std::memcpy(out, &n, 2);
        std::memcpy(out + 2, bytes.data(), n);
        break;
    }
    // This is an assignment between objects, not a byte copy. The buffer must already hold a
    // constructed Variant, since the assignment works on its old value.
    case ftVariant:
        *static_cast<Variant*>(buffer) = v;
        break;
    default: {
        // ftDATimeStampOffset is tested here because it has no case label above. The other types
        // that arrive here, ftFloat and ftCurrency among them, have an 8-byte double as their
        // native form.
        if (field->DataType() == ftDATimeStampOffset) {
            const TSQLTimeStampOffset ts = v.AsSQLTimeStampOffset();
            std::memcpy(out, &ts, sizeof(ts));
            break;
        }
        const double d = v.AsDouble();
        std::memcpy(out, &d, 8);
        break;
    }
    }
}

// Reads a field's native buffer back into a variant.
Variant NativeToVariant(TField* field, const void* buffer) {
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    // The type of the argument decides how many bytes are read, and its value is overwritten.
    // Copying with memcpy also allows a buffer that is not aligned for the type.
    auto load = [in](auto v) {
        std::memcpy(&v, in, sizeof(v));
        return v;
    };
    switch (field->DataType()) {
    case ftString:
    case ftFixedChar:
    case ftGuid:
        return Variant::FromAnsi(std::string(reinterpret_cast<const char*>(in)));
    case ftWideString:
    case ftFixedWideChar:
        return Variant(std::u16string_view(reinterpret_cast<const char16_t*>(in)));
    case ftSmallint:
        return Variant(short(load(std::int16_t())));
    case ftWord:
        return Variant(static_cast<unsigned short>(load(std::uint16_t())));
    case ftShortint:
        return Variant(static_cast<signed char>(in[0]));
    case ftByte:
        return Variant(static_cast<unsigned char>(in[0]));
    case ftInteger:
    case ftAutoInc:
        return Variant(int(load(std::int32_t())));
    case ftLongWord:
        return Variant(unsigned(load(std::uint32_t())));
    case ftLargeint:
        return Variant(static_cast<long long>(load(std::int64_t())));
    case ftSingle:
        return Variant(double(load(float())));
    case ftExtended: {
        // The variable is cleared first because ten bytes are copied into a type that may take up
        // more. The rest would otherwise be undefined.
        long double x = 0;
        std::memcpy(&x, in, 10);
        return Variant(double(x));
    }
    case ftBCD:
        // This expects a TBcd in the buffer. On the way to the store an ftBCD value is already a
        // Currency, which is why StoreFieldValue builds its variant itself for that type and does
        // not call this function.
        return Variant(BCDToCurr(load(TBcd())));
    case ftFMTBcd:
        return Variant(load(TBcd()));
    case ftDate:
        return Variant::FromDate(
            MSecsToDateTime(std::int64_t(load(std::int32_t())) * std::int64_t(MSecsPerDay)));
    case ftTime:
        // The count is turned into a double before the division, so the result is a fraction of a
        // day. 21,600,000 ms gives 0.25, or six o'clock in the morning.
        return Variant::FromDate(double(load(std::int32_t())) / MSecsPerDay);
    case ftDateTime:
        // The native date and time is a count of milliseconds held as a double. It is rounded to
        // the nearest whole count, where a plain cast would cut it and could lose a millisecond.
        return Variant::FromDate(MSecsToDateTime(std::llround(load(double()))));
    case ftTimeStamp:
        return Variant(load(TSQLTimeStamp()));
    case ftTimeStampOffset:
        return Variant(load(TSQLTimeStampOffset()));
    case ftBoolean:
        return Variant(load(std::uint16_t()) != 0);
    case ftBytes:
        return Variant::FromBytes(std::span<const std::uint8_t>(in, size_t(field->Size())));
    case ftVarBytes: {
        const std::uint16_t n = load(std::uint16_t());
        return Variant::FromBytes(std::span<const std::uint8_t>(in + 2, n));
    }
    case ftVariant:
        return *static_cast<const Variant*>(buffer);
    default:
        if (field->DataType() == ftDATimeStampOffset) return Variant(load(TSQLTimeStampOffset()));
        return Variant(load(double()));
    }
}

// Bytes of a text value up to its zero terminator, at most `max` units.
int TextLength(const void* buffer, int max, bool wide) {
    // The result counts units, not bytes, so a wide text of three characters gives 3 and not 6. A
    // text without a terminator within max gives max, and a max of zero or less gives 0.
    int n = 0;
    if (wide) {
        const auto* s = static_cast<const char16_t*>(buffer);
        while (n < max && s[n])
            ++n;
    } else if (max > 0) {
        const void* end = std::memchr(buffer, 0, size_t(max));
        n = end ? int(static_cast<const char*>(end) - static_cast<const char*>(buffer)) : max;
    }
    return n;
}

} // namespace

// ---------------------------------------------------------------------------
// Field descriptors
// ---------------------------------------------------------------------------

TFieldDesc* TMemDataSet::GetFieldDesc(TField* Field) {
    MEMDS_ASSERT(FData != nullptr, SRecordSetNotSet);
    MEMDS_ASSERT(Field != nullptr, SFieldNil);
    MEMDS_ASSERT(Field->DataSet() == this, SWrongDataSet);
    // A positive number leads straight to the store's descriptor. The searches below serve fields
    // without such a number, for instance calculated fields or fields that are not bound yet.
    if (Field->FieldNo() > 0) return GetFieldDesc(Field->FieldNo());
    const TFieldDescs& descs = FData->Fields();
    // With default fields and equal counts, fields and descriptors stand in the same order, so the
    // position is enough. If the counts differ, the positions no longer agree and the search by
    // name has to decide.
    if (DefaultFields() && FieldCount() == descs.Count()) {
        const int i = Field->Index();
        return i >= 0 && i < descs.Count() ? descs[i] : nullptr;
    }
    const bool dataField = Field->FieldKind() == fkData;
    // A data field is matched by the descriptor's name whatever the descriptor's kind. Another
    // field must find a descriptor that is not fdkData, by full or actual name, so a calculated
    // field does not pick up a data column of the same name. No match gives nullptr, which callers
    // have to test.
    for (const auto& d : descs) {
        if (dataField) {
            if (SameFieldName(d->Name(), Field->FieldName())) return d.get();
        } else if (d->FieldDescKind() != fdkData && (SameFieldName(d->Name(), Field->FullName()) ||
                                                     SameFieldName(d->ActualName(), Field->FullName()))) {
            return d.get();
        }
    }
    return nullptr;
}

// A missing store and an unknown name both end in SFieldNotFound. The overload that takes a TField
// answers nullptr for an unmatched field instead.
TFieldDesc* TMemDataSet::GetFieldDesc(const std::string& FieldName) {
    TFieldDesc* desc = FData ? FData->FindField(FieldName) : nullptr;
    if (!desc) DatabaseErrorFmt(SFieldNotFound, {FieldName}, this);
    return desc;
}

TFieldDesc* TMemDataSet::GetFieldDesc(int FieldNo) {
    return StoreFieldDesc(FieldNo);
}

int TMemDataSet::GetFieldDescNo(TField* Field) {
    TFieldDesc* desc = GetFieldDesc(Field);
    if (!desc) DatabaseErrorFmt(SFieldNotFound, {Field->FieldName()}, this);
    return desc->FieldNo();
}

// The mapping made by DoGetCachedFields is asked first, because it ties a calculated field to its
// descriptor by pointer and needs no name. The cast is there because GetFieldDesc is not a const
// method.
TFieldDesc* TMemDataSet::CalcFieldDesc(TField* Field) const {
    for (const auto& m : FCalcFieldsMapping)
        if (m.Field == Field) return m.FieldDesc;
    return const_cast<TMemDataSet*>(this)->GetFieldDesc(Field);
}

TBlob* TMemDataSet::GetBlob(TField* Field) {
    // A missing field, a closed dataset and, further down, the lack of an active record all give
    // nullptr. A field that is not a blob is treated as a caller's error and raises
    // SFieldIsNotBlob.
    if (!Field || !Active()) return nullptr;
    TFieldDesc* desc = GetFieldDesc(Field);
    if (!desc || !desc->IsBlob()) DatabaseError(SFieldIsNotBlob, this);
    TRecordBuffer buffer;
    if (!GetActiveRecBuf(buffer)) return nullptr;
    return FData->GetBlob(*desc, buffer);
}

TBlob* TMemDataSet::GetBlob(const std::string& FieldName) {
    TField* field = FindField(FieldName);
    return field ? GetBlob(field) : nullptr;
}

// ---------------------------------------------------------------------------
// Reading field values
// ---------------------------------------------------------------------------

void TMemDataSet::ReadFieldFromBuffer(TField* Field, TFieldDesc* Desc, void* RecBuf, void* Buffer,
                                      bool& IsBlank) {
    // A column a mapping rule presents as another type reads through the
    // rule's converter, which writes the presented type's native form.
    if (Buffer && Desc->GetMapDataType() != Desc->DataType()) {
        // This branch stands before the blob and type tests because they look at the stored type,
        // while the buffer is to receive the presented one.
        int len = 0;
        FData->GetField(*Desc, RecBuf, Buffer, len, true, IsBlank);
        return;
    }
    // Without a buffer the caller just asks whether the value is null. Blobs take the same path
    // for that answer, and a blob that is not null is then handed over as an object.
    if (Desc->IsBlob() || !Buffer) {
        int len = 0;
        FData->GetField(*Desc, RecBuf, nullptr, len, false, IsBlank);
        if (Buffer && !IsBlank && Desc->IsBlob()) {
            TBlob* blob = FData->GetBlob(*Desc, RecBuf);
            // The buffer receives the TBlob pointer itself, not the blob's content. It therefore
            // needs room for one pointer, whatever the length of the data.
            std::memcpy(Buffer, &blob, sizeof(blob));
        }
        return;
    }
    const TDataType dt = Desc->DataType();
    if (!NativeMatch(Field->DataType(), dt)) {
        Variant v;
        // The null test comes before the conversion, so a null leaves the buffer untouched and
        // does not turn into a converted zero or empty text.
        IsBlank = FData->GetNull(*Desc, RecBuf);
        if (IsBlank) return;
        FData->GetFieldAsVariant(*Desc, RecBuf, v);
        VariantToNative(Field, v, Buffer);
        return;
    }
    // The store writes a zero-terminated text of its own length; a field
    // sized differently still gets a terminated value of its own length.
    const bool text = dt == dtString || dt == dtExtString || dt == dtWideString || dt == dtExtWideString ||
                      dt == dtFixedChar || dt == dtFixedWideChar || dt == dtGuid;
    const bool wide = dt == dtWideString || dt == dtExtWideString || dt == dtFixedWideChar;
    int len = 0;
    // The store could write more than the field's buffer holds, so a longer column is read into a
    // temporary first. With a wide column of 20 and a field of 10 the temporary has (20 + 1) * 2 +
    // 2 = 44 bytes. A text of 15 units is cut to 10, which copies 20 bytes and adds a two-byte
    // zero.
    if (text && Desc->Length() > Field->Size()) {
        std::vector<std::uint8_t> temp((size_t(Desc->Length()) + 1) * 2 + 2);
        FData->GetField(*Desc, RecBuf, temp.data(), len, false, IsBlank);
        if (IsBlank) return;
        const size_t units = std::min<size_t>(size_t(std::max(len, 0)), size_t(Field->Size()));
        std::memcpy(Buffer, temp.data(), units * (wide ? 2 : 1));
        std::memset(static_cast<std::uint8_t*>(Buffer) + units * (wide ? 2 : 1), 0, wide ? 2 : 1);
        return;
    }
    FData->GetField(*Desc, RecBuf, Buffer, len, false, IsBlank);
    if (IsBlank) return;
    // A one-byte column read into a two-byte field: the upper byte carries
    // the sign of a signed column and nothing of an unsigned one.
    if ((Field->DataType() == ftSmallint || Field->DataType() == ftWord) && (dt == dtInt8 || dt == dtUInt8)) {
        auto* out = static_cast<std::uint8_t*>(Buffer);
        // A signed 0xFE is -2 and becomes 0xFFFE, while an unsigned 0xFE is 254 and becomes
        // 0x00FE. The low byte lies first in the buffer, so out[1] is the upper one.
        out[1] = (dt == dtInt8 && (out[0] & 0x80)) ? 0xFF : 0;
    }
}

bool TMemDataSet::GetFieldData(TField* Field, void* Buffer) {
    return GetFieldData(Field, Buffer, true);
}

namespace {

// Bytes of a value of the field type that the store keeps in the same form
// and size (0 for any other pair): such a value is the record's bytes. A
// date and time value is the store's day fraction turned into milliseconds
// (-1).
constexpr int PlainReadSizeOf(TFieldType ft, TDataType dt) {
    switch (ft) {
    case ftSmallint:
        // The one-byte columns that NativeMatchOf accepts for this type are missing here on
        // purpose of the size rule: their record bytes are not yet the field's value, since the
        // upper byte has to be filled in.
        return dt == dtInt16 ? 2 : 0;
    case ftWord:
        return dt == dtUInt16 ? 2 : 0;
    case ftInteger:
    case ftAutoInc:
        return dt == dtInt32 ? 4 : 0;
    case ftLongWord:
        return dt == dtUInt32 ? 4 : 0;
    case ftLargeint:
        return dt == dtInt64 || dt == dtUInt64 ? 8 : 0;
    case ftFloat:
    case ftCurrency:
        return dt == dtFloat || dt == dtCurrency ? 8 : 0;
    case ftDateTime:
        return dt == dtDateTime ? -1 : 0;
    default:
        return 0;
    }
}

struct PlainReadTable {
    // The first index is the field type and the second the data type. The entry is signed because
    // -1 marks a date and time value, and 0 sends the read to the general path.
    std::int8_t Sizes[256][64] = {};
    constexpr PlainReadTable() {
        for (int ft = 0; ft < 256; ++ft)
            for (int dt = 0; dt < 64; ++dt)
                Sizes[ft][dt] = std::int8_t(PlainReadSizeOf(TFieldType(ft), TDataType(dt)));
    }
};
constexpr PlainReadTable PlainReads;

} // namespace

// Most reads are a number or a date of a column of the current row while
// browsing. Such a value is read from the record at once: the store still
// says whether it is null (a provider may fetch the row first), but the
// layers of ReadFieldFromBuffer, which end in the same bytes, are skipped.
// Answers 1 (a value), 0 (null) or -1 (not such a read).
inline int TMemDataSet::ReadPlainValue(TField* Field, void* Buffer) {
    // Other states may read from a buffer other than the active one, which GetActiveRecBuf sorts
    // out for the general path. Here the state is tested directly, and ActiveBuffer is used
    // without that choice.
    if (FState != dsBrowse || Field->FieldNo() < 1 || !FData || FData->InCacheProcessing() || IsEmpty())
        return -1;
    TRecordBuffer recBuf = ActiveBuffer();
    TFieldDesc* desc = GetFieldDesc(Field->FieldNo());
    if (!recBuf || !desc) return -1;
    const TDataType dt = desc->DataType();
    // The limit of 64 guards the table lookup below. Members of a parent column and columns
    // presented as another type need more than a copy of record bytes, so they are left to the
    // general path.
    if (dt >= 64 || desc->HasParent() || desc->GetMapDataType() != dt) return -1;
    const int size = PlainReads.Sizes[std::uint8_t(Field->DataType())][dt];
    // The descriptor's own size must agree with the native size as well, or the copy would take
    // bytes that belong to something else. For a date the table holds -1, so this comparison is
    // skipped.
    if (size == 0 || (size > 0 && desc->Size() != size)) return -1;
    if (FData->GetNull(*desc, recBuf)) return 0;
    const std::uint8_t* data = recBuf + desc->DataOffset();
    // A positive size is copied as it stands. The remaining case is -1, where GetDateFromBuf turns
    // the stored date and time into milliseconds.
    if (size > 0)
        std::memcpy(Buffer, data, size_t(size));
    else
        TData::GetDateFromBuf(data, Buffer, false, dfMSecs);
    return 1;
}

bool TMemDataSet::GetFieldData(TField* Field, void* Buffer, bool NativeFormat) {
    if (Buffer) {
        const int plain = ReadPlainValue(Field, Buffer);
        // Both 1 and 0 are final answers, a value and a null. With -1 nothing has been written and
        // the general path starts afresh. A call without a buffer skips the attempt, since
        // ReadPlainValue writes to the buffer without testing it.
        if (plain >= 0) return plain == 1;
    }
    TRecordBuffer recBuf;
    if (!GetActiveRecBuf(recBuf)) return false;
    bool isBlank = true;
    if (Field->FieldNo() < 1) {
        const TDataSetState s = State();
        if (!(s == dsBrowse || s == dsEdit || s == dsInsert || s == dsCalcFields || s == dsFilter ||
              s == dsBlockRead || s == dsInternalCalc))
            return false;
        if (!CalcFieldsInStore()) {
            // The filter state looks at a bare store record without the
            // calculated area.
            if (s == dsFilter) return false;
            // Calculated values lie behind the record, each as one flag byte followed by the
            // value. With a record size of 100 and an offset of 12 the flag is at 112 and the
            // value starts at 113. A zero flag means null.
            const std::uint8_t* p = recBuf + FData->RecordSize() + Field->Offset();
            if (!p[0]) return false;
            if (Buffer) {
                if (Field->DataType() == ftVariant)
                    *static_cast<Variant*>(Buffer) = *reinterpret_cast<const Variant*>(p + 1);
                else
                    std::memcpy(Buffer, p + 1, size_t(Field->DataSize()));
            }
            return true;
        }
        TFieldDesc* desc = CalcFieldDesc(Field);
        if (!desc) return false;
        ReadFieldFromBuffer(Field, desc, recBuf, Buffer, isBlank);
        return !isBlank;
    }
    TFieldDesc* desc = GetFieldDesc(Field->FieldNo());
    if (!desc) return false;
    // NativeMatch accepts this pair, but the store's eight bytes are not the TBcd that a native
    // ftBCD read has to deliver. The pair is therefore handled before ReadFieldFromBuffer would
    // copy them unchanged.
    if (Field->DataType() == ftBCD && desc->DataType() == dtBCD && Buffer) {
        // The store keeps money; the non-native form is that money.
        std::int64_t money = 0;
        int len = 0;
        FData->GetField(*desc, recBuf, &money, len, false, isBlank);
        if (isBlank) return false;
        if (NativeFormat) {
            const TBcd b = CurrToBCD(Currency::FromRaw(money), 32, Field->Size());
            std::memcpy(Buffer, &b, sizeof(b));
        } else {
            std::memcpy(Buffer, &money, 8);
        }
        return true;
    }
    ReadFieldFromBuffer(Field, desc, recBuf, Buffer, isBlank);
    return !isBlank;
}

// There is no TField here, so no field type to convert to. The value arrives in the form the store
// gives it, without the variant conversion, the cutting of long text or the widening of one-byte
// columns.
bool TMemDataSet::GetFieldData(int FieldNo, void* Buffer) {
    TRecordBuffer recBuf;
    if (!GetActiveRecBuf(recBuf)) return false;
    TFieldDesc* desc = GetFieldDesc(FieldNo);
    if (!desc) return false;
    int len = 0;
    bool isBlank = true;
    FData->GetField(*desc, recBuf, Buffer, len, false, isBlank);
    return !isBlank;
}

// ---------------------------------------------------------------------------
// Writing field values
// ---------------------------------------------------------------------------

// Most writes are a value for a writable data field of the row being edited
// or inserted, without a validation handler, in the store's own form: none of
// SetFieldDataChecked's checks applies to them. PlainWriteDesc gives the
// store's descriptor of such a write's field (nullptr for any other write),
// WritePlainValue makes the write (false, with nothing written, when the
// write is not one; every failure is left to SetFieldDataChecked).
[[gnu::always_inline]] inline TFieldDesc* TMemDataSet::PlainWriteDesc(TField* Field) {
    const TDataSetState s = FState;
    // A field that fails one of these tests is not refused. It goes to SetFieldDataChecked, which
    // raises the proper error, runs the validation or handles the field's kind.
    if ((s != dsInsert && s != dsEdit) || Field->FieldNo() <= 0 || Field->FieldKind() != fkData ||
        Field->ReadOnly() || Field->OnValidate)
        return nullptr;
    const TFieldType fieldType = Field->DataType();
    // ftBCD and ftVariant are left out because StoreFieldValue passes them on in its own way: one
    // as eight bytes of currency, the other as a Variant object with length 0.
    if (!ActiveBuffer() || fieldType == ftBCD || fieldType == ftVariant) return nullptr;
    TFieldDesc* desc = FOwnEditSteps ? StoreFieldDesc(Field->FieldNo()) : GetFieldDesc(Field->FieldNo());
    if (!desc || !NativeMatch(fieldType, desc->DataType())) return nullptr;
    return desc;
}

// The field change that follows a plain write.
[[gnu::always_inline]] inline void TMemDataSet::PlainValueChanged(TField* Field) {
    if (FOwnEditSteps) {
        // TMemDataSet::DataEvent passes a field change straight on.
        FieldValueChanged(Field);
        NotifySourcesOfEvent(deFieldChange, reinterpret_cast<std::intptr_t>(Field));
    } else {
        DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(Field));
    }
}

[[gnu::always_inline]] inline bool TMemDataSet::WritePlainValue(TField* Field, const void* Buffer,
                                                                int BufferLen) {
    // A null buffer means that the field is to be cleared, which is left to SetFieldDataChecked
    // and StoreFieldValue.
    if (!Buffer) return false;
    TFieldDesc* desc = PlainWriteDesc(Field);
    if (!desc) return false;
    // PutPlainField is tried on a plain store, and its false means that it did not take the value.
    // PutField then writes it, so each write that gets this far reaches the store one way or the
    // other.
    if (!FPlainStore || !FData->PutPlainField(*desc, ActiveBuffer(), Buffer, BufferLen))
        FData->PutField(*desc, ActiveBuffer(), Buffer, BufferLen);
    // The change is announced after the value is in the record, so that whoever reacts to it and
    // reads the field gets the new value.
    PlainValueChanged(Field);
    return true;
}

// Text for a plain store's string column goes from the caller's string into
// the record: one copy instead of the native buffer's and the store's.
bool TMemDataSet::SetFieldText(TField* Field, const char* Text, int Length) {
    // False tells the caller that nothing was written and that the text still has to go through
    // the ordinary write. This holds for the later exits of the method too, because the change is
    // announced after PutPlainField has succeeded.
    if (!FPlainStore || Field->DataType() != ftString) return false;
    TFieldDesc* desc = PlainWriteDesc(Field);
    if (!desc || desc->DataType() != dtString) return false;
    // The native value ends at the first zero byte.
    if (const void* zero = std::memchr(Text, 0, size_t(Length)))
        Length = int(static_cast<const char*>(zero) - Text);
    // Length is the cut length by now. Five bytes "ab", zero, "cd" are stored as the two bytes
    // "ab", the same as TextLength would have given for a native buffer.
    if (!FData->PutPlainField(*desc, ActiveBuffer(), Text, Length)) return false;
    PlainValueChanged(Field);
    return true;
}

void TMemDataSet::SetFieldData(TField* Field, const void* Buffer) {
    SetFieldData(Field, Buffer, true);
}

void TMemDataSet::SetFieldData(TField* Field, const void* Buffer, bool NativeFormat) {
    if (!Buffer) {
        InternalSetFieldData(Field, nullptr, 0);
        return;
    }
    int len;
    // Each case finds the length that the store is to be told, since the native buffer does not
    // carry one in a common form. Text is measured up to its terminator and at most to the field's
    // size.
    switch (Field->DataType()) {
    case ftString:
    case ftFixedChar:
    case ftGuid:
        len = TextLength(Buffer, Field->Size(), false);
        break;
    case ftWideString:
    case ftFixedWideChar:
        len = TextLength(Buffer, Field->Size(), true);
        break;
    case ftBytes:
        len = Field->Size();
        break;
    case ftVarBytes: {
        std::uint16_t n;
        std::memcpy(&n, Buffer, 2);
        // The length is the count from the prefix and does not include the two prefix bytes.
        // Buffer still points at the prefix.
        len = n;
        break;
    }
    case ftBCD:
        // From InternalSetFieldData down, an ftBCD buffer holds a Currency of eight bytes and not
        // a TBcd. A native value is converted here to keep that rule, and a value in the other
        // form already has it.
        if (NativeFormat) {
            TBcd b;
            std::memcpy(&b, Buffer, sizeof(b));
            const Currency c = BCDToCurr(b);
            InternalSetFieldData(Field, &c, 8);
            return;
        }
        len = 8;
        break;
    default:
        len = Field->DataSize();
        break;
    }
    // A plain dataset's own InternalSetFieldData, in place.
    if (!FOwnEditSteps)
        InternalSetFieldData(Field, Buffer, len);
    else if (!WritePlainValue(Field, Buffer, len))
        SetFieldDataChecked(Field, Buffer, len);
}

// Writes a value into the store's record through the field's descriptor.
inline void TMemDataSet::StoreFieldValue(TField* Field, TFieldDesc* Desc, TRecordBuffer RecBuf,
                                         const void* Buffer, int BufferLen) {
    // Null is dealt with first, so that the branches below may read the buffer without testing it.
    if (!Buffer) {
        FData->PutField(*Desc, RecBuf, nullptr, 0);
        return;
    }
    const TFieldType fieldType = Field->DataType();
    const TDataType dataType = Desc->DataType();
    // The mapping is tested before the type comparisons, because they look at the stored type
    // while the buffer holds the presented one. The last argument of PutField asks for the
    // converter.
    if (Desc->GetMapDataType() != dataType) {
        // Back through the mapping rule's converter into the stored type.
        FData->PutField(*Desc, RecBuf, Buffer, BufferLen, true);
        return;
    }
    if (fieldType == ftBCD && dataType == dtBCD) {
        FData->PutField(*Desc, RecBuf, Buffer, 8);
        return;
    }
    // The value goes through a variant when the two types differ in form. An ftBCD buffer holds a
    // Currency at this point, so it is wrapped directly: NativeToVariant would read it as the
    // larger TBcd.
    if (!NativeMatch(fieldType, dataType)) {
        FData->PutFieldAsVariant(*Desc, RecBuf,
                                 fieldType == ftBCD ? Variant(*static_cast<const Currency*>(Buffer))
                                                    : NativeToVariant(Field, Buffer));
        return;
    }
    if (fieldType == ftVariant) {
        Variant copy = *static_cast<const Variant*>(Buffer);
        FData->PutField(*Desc, RecBuf, &copy, 0);
        return;
    }
    FData->PutField(*Desc, RecBuf, Buffer, BufferLen);
}

namespace {
// The states in which a field may be written, as a mask of state bits.
constexpr std::uint32_t StateBit(TDataSetState s) {
    // The shift is defined for state numbers below 32. SetFieldDataChecked tests that before it
    // builds a bit from the current state.
    return std::uint32_t(1) << unsigned(s);
}
// dsBrowse is not part of the mask, so a write while browsing ends in SNotEditing. The silent
// states below are all contained in this mask too: they are writable but announce no change.
constexpr std::uint32_t WritableStates = StateBit(dsEdit) | StateBit(dsInsert) | StateBit(dsSetKey) |
                                         StateBit(dsCalcFields) | StateBit(dsFilter) | StateBit(dsNewValue) |
                                         StateBit(dsInternalCalc);
// States whose writes are no field change for the dataset.
constexpr std::uint32_t SilentStates =
    StateBit(dsCalcFields) | StateBit(dsFilter) | StateBit(dsNewValue) | StateBit(dsInternalCalc);
} // namespace

void TMemDataSet::InternalSetFieldData(TField* Field, const void* Buffer, int BufferLen) {
    // The fast write is tried first and the checked one takes whatever it declines. SetFieldData
    // repeats this pair for a plain dataset, so a change here has to be made there as well.
    if (!WritePlainValue(Field, Buffer, BufferLen)) SetFieldDataChecked(Field, Buffer, BufferLen);
}

void TMemDataSet::SetFieldDataChecked(TField* Field, const void* Buffer, int BufferLen) {
    const TDataSetState s = State();
    // A state number of 32 or more gives an empty bit, which fails the test below and is reported
    // as SNotEditing.
    const std::uint32_t stateBit = unsigned(s) < 32 ? StateBit(s) : 0;
    if (!(stateBit & WritableStates)) DatabaseError(framework::dbconsts::SNotEditing, this);
    TRecordBuffer recBuf;
    if (!GetActiveRecBuf(recBuf)) DatabaseError(framework::dbconsts::SNotEditing, this);

    if (Field->FieldNo() < 1) {
        if (!CalcFieldsInStore()) {
            // The position is the one GetFieldData reads: flag byte first, value after it.
            // Clearing the field resets the flag and leaves the old value bytes in place, which no
            // longer count.
            std::uint8_t* p = recBuf + FData->RecordSize() + Field->Offset();
            p[0] = Buffer ? 1 : 0;
            if (Field->DataType() == ftVariant) {
                // The calculated area holds no objects; variants are kept as null.
                p[0] = 0;
            } else if (Buffer) {
                std::memcpy(p + 1, Buffer, size_t(Field->DataSize()));
            }
        } else if (TFieldDesc* desc = CalcFieldDesc(Field)) {
            StoreFieldValue(Field, desc, recBuf, Buffer, BufferLen);
        }
    } else {
        const TFieldKind kind = Field->FieldKind();
        // While calculated fields are being worked out, a stored data column must not change, so
        // in those states a numbered field is refused unless it is an internal calculated one.
        if (IsCalcState(s) && kind != fkInternalCalc) DatabaseError(framework::dbconsts::SNotEditing, this);
        // A read-only field can still take a value when a key or filter is being set up, or while
        // default expression values are being applied. None of these is an edit of the field by
        // the user.
        if (Field->ReadOnly() && s != dsSetKey && s != dsFilter && !FInSettingDefaultExpressionValues)
            DatabaseErrorFmt(framework::dbconsts::SFieldReadOnly, {Field->DisplayName()}, this);
        // Validation comes before the record is touched. A handler that throws leaves the old
        // value in the store, and no change is announced.
        if (Field->DataType() == ftBCD && Buffer && Field->OnValidate) {
            // The store takes a BCD value as currency; the field's handler
            // reads it in the field's own form.
            Currency value;
            std::memcpy(&value, Buffer, sizeof value);
            const TBcd native = CurrToBCD(value, 32, Field->Size());
            Field->Validate(&native);
        } else {
            Field->Validate(Buffer);
        }
        TFieldDesc* desc = GetFieldDesc(Field->FieldNo());
        MEMDS_ASSERT(desc != nullptr, "Field " + Field->FieldName() + " has no descriptor");
        if (kind != fkInternalCalc) {
            StoreFieldValue(Field, desc, recBuf, Buffer, BufferLen);
        } else if (IsCalcState(s)) {
            StoreFieldValue(Field, desc, recBuf, Buffer, BufferLen);
            // The record that expressions are evaluated on may be a different buffer from the
            // active one. The value is written there too, so that later expressions find it, and
            // the comparison avoids writing the same buffer twice.
            void* exprBuf = FData->GetExpressionRecBuf();
            if (exprBuf && exprBuf != recBuf)
                StoreFieldValue(Field, desc, static_cast<TRecordBuffer>(exprBuf), Buffer, BufferLen);
        }
    }
    if (!(stateBit & SilentStates)) DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(Field));
}

void TMemDataSet::DataConvert(TField* Field, const void* Source, void* Dest, bool ToNative) {
    // The dataset's own conversion gets the first try, and its false hands the value to the base
    // class. InternalDataConvert takes ftBCD and declines every other type.
    if (!InternalDataConvert(Field, Source, Dest, ToNative))
        TDataSet::DataConvert(Field, Source, Dest, ToNative);
}

bool TMemDataSet::InternalDataConvert(TField* Field, const void* Source, void* Dest, bool ToNative) {
    if (Field->DataType() == ftBCD) {
        if (ToNative) {
            std::int64_t money;
            std::memcpy(&money, Source, 8);
            const TBcd b = CurrToBCD(Currency::FromRaw(money), 32, Field->Size());
            std::memcpy(Dest, &b, sizeof(b));
        } else {
            std::memcpy(Dest, Source, 8);
        }
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Calculated fields
// ---------------------------------------------------------------------------

void TMemDataSet::DoGetCachedFields() {
    // The mapping is emptied before the early exit, so no pointers to earlier fields or
    // descriptors stay behind when there is nothing to add.
    FCalcFieldsMapping.clear();
    if (!FCreateCalcFieldDescs || !FData || FieldCount() == 0) return;
    for (TField* f : Fields()) {
        const TFieldKind kind = f->FieldKind();
        if (kind != fkCalculated && kind != fkLookup && kind != fkInternalCalc) continue;
        // An internal calculated field may already have a column in the store. It is skipped here,
        // and CalcFieldDesc then finds that column through GetFieldDesc.
        if (kind == fkInternalCalc && FData->FindField(f->FullName())) continue;
        const TDataType dt = GetFieldTypeMapClass().GetDataType(f->DataType(), dtUnknown);
        // With FCacheCalcFields all three kinds of field become fdkCached descriptors. Without it
        // fkInternalCalc gives fdkInternalCalc, and calculated and lookup fields both give
        // fdkCalculated.
        const TFieldDescKind descKind =
            FCacheCalcFields ? fdkCached : (kind == fkInternalCalc ? fdkInternalCalc : fdkCalculated);
        TFieldDesc& desc = FData->AddField(f->FullName(), dt, f->Size(), descKind);
        // The mapping keeps bare pointers to both sides and owns neither. It has to be rebuilt
        // when the fields or the store's descriptors are replaced.
        FCalcFieldsMapping.push_back({&desc, f});
    }
}

void TMemDataSet::DoGetCachedBuffer(void* Buffer, void* Source) {
    bool any = InternalCalcFields();
    for (TField* f : Fields())
        if (f->FieldKind() == fkCalculated || f->FieldKind() == fkLookup) any = true;
    // Without a calculated field or a handler there is nothing to work out. The buffer is left as
    // it is, and Source is not copied into it.
    if (!any && !OnCalcFields) return;
    const int recordSize = FData->RecordSize();
    const int calcSize = FCacheCalcFields ? 0 : FData->CalcRecordSize();
    // The calculation needs a full record buffer, so the temporary also has room for the
    // calculated area, the record information and the bookmark. The vector starts as zeros, which
    // means that the calculated flags begin as null.
    std::vector<std::uint8_t> temp(size_t(recordSize + calcSize) + sizeof(TRecInfo) + sizeof(TRecBookmark) +
                                   8);
    std::memcpy(temp.data(), Source ? Source : Buffer, size_t(recordSize));
    GetCalcFields(temp.data());
    // The record and its calculated area go back to the caller, and the information behind them
    // stays in the temporary. A record of 100 bytes with a calculated area of 20 copies 120 bytes.
    std::memcpy(Buffer, temp.data(), size_t(recordSize + calcSize));
}

void TMemDataSet::CalculateFields(TRecordBuffer Buffer) {
    // The base calculation comes first, so the expressions of internal calculated fields are
    // evaluated on a record that already holds its results.
    TDataSet::CalculateFields(Buffer);
    CalcInternalCalc(Buffer);
}

void TMemDataSet::RefreshInternalCalcFields(TRecordBuffer Buffer) {
    GetCalcFields(Buffer);
}

void TMemDataSet::CalcInternalCalc(TRecordBuffer Buffer) {
    if (!InternalCalcFields() || !FData) return;
    // The fields are searched for an expression before anything is changed, so a dataset without
    // one avoids the switch of state and its restoring.
    bool hasExpression = false;
    for (TField* f : Fields())
        if (f->FieldKind() == fkInternalCalc && !f->DefaultExpression().empty()) hasExpression = true;
    if (!hasExpression) return;
    // The assignments below go through the normal field setters. In this state SetFieldDataChecked
    // accepts internal calculated fields and announces no change for them, whereas in dsBrowse it
    // would raise SNotEditing.
    const TDataSetState saved = SetTempState(dsInternalCalc);
    const bool modified = Modified();
    void* savedExpr = FData->GetExpressionRecBuf();
    // The guard also runs when an expression or a setter throws. Otherwise the dataset would stay
    // in the temporary state, with the expression buffer still pointing at this caller's record.
    platform::ScopeExit cleanup([&] {
        FData->SetExpressionRecBuf(savedExpr);
        RestoreState(saved);
        SetModified(modified);
    });
    // Expressions read this buffer, and SetFieldDataChecked copies each result into it. The fields
    // are worked out in the order of Fields(), so a later expression finds the results of the
    // earlier ones.
    FData->SetExpressionRecBuf(Buffer);
    for (TField* f : Fields()) {
        if (f->FieldKind() != fkInternalCalc || f->DefaultExpression().empty()) continue;
        TInternalCalcExpression expr(FData.get(), f->DefaultExpression());
        expr.CreateExpression();
        if (!expr.Expression()) continue;
        const storage_detail::ExprValue v = FData->Eval(expr.Expression());
        // The kind of the result, not the type of the field, picks the setter, and the field
        // converts from there. Empty and null both clear the field, a date travels in the same
        // member as a double, and the remaining kinds are passed as text.
        switch (v.kind) {
        case storage_detail::ExprValue::Empty:
        case storage_detail::ExprValue::Null:
            f->Clear();
            break;
        case storage_detail::ExprValue::Bool:
            f->SetAsBoolean(v.b);
            break;
        case storage_detail::ExprValue::Int:
            f->SetAsLargeInt(v.i);
            break;
        case storage_detail::ExprValue::Double:
            f->SetAsFloat(v.d);
            break;
        case storage_detail::ExprValue::Date:
            f->SetAsDateTime(v.d);
            break;
        default:
            f->SetAsString(Utf16ToUtf8(v.AsText()));
            break;
        }
    }
}

// ---------------------------------------------------------------------------
// Field type map
// ---------------------------------------------------------------------------

const TFieldTypeMap& TFieldTypeMap::Instance() {
    // The map is made on the first call, and C++ guarantees that this happens once even with
    // several threads. Callers share the one constant object.
    static const TFieldTypeMap map;
    return map;
}

TFieldType TFieldTypeMap::GetFieldType(TDataType DataType) const {
    // Several data types can share a field type, so GetDataType does not undo this step exactly:
    // dtUInt64 gives ftLargeint, which leads back to dtInt64. dtUnknown is answered quietly, while
    // a type without a case trips the assertion.
    switch (DataType) {
    case dtUnknown:
        return ftUnknown;
    case dtString:
    case dtExtString:
        return ftString;
    case dtWideString:
    case dtExtWideString:
        return ftWideString;
    case dtInt8:
        return ftShortint;
    case dtInt16:
        return ftSmallint;
    case dtInt32:
        return ftInteger;
    case dtInt64:
    case dtUInt64:
        return ftLargeint;
    case dtUInt8:
        return ftByte;
    case dtUInt16:
        return ftWord;
    case dtUInt32:
        return ftLongWord;
    case dtSingle:
        return ftSingle;
    case dtFloat:
        return ftFloat;
    case dtExtended:
        return ftExtended;
    case dtCurrency:
        return ftCurrency;
    case dtBCD:
        return ftBCD;
    case dtFMTBCD:
        return ftFMTBcd;
    case dtDate:
        return ftDate;
    case dtTime:
        return ftTime;
    case dtDateTime:
        return ftDateTime;
    case dtSQLTimeStamp:
        return ftTimeStamp;
    case dtSQLTimeStampOffset:
        // This is the offset type that NativeMatchOf pairs with dtSQLTimeStampOffset, so fields
        // made from such a column are read without a variant.
        return ftDATimeStampOffset;
    case dtBoolean:
        return ftBoolean;
    case dtBytes:
        return ftBytes;
    case dtVarBytes:
    case dtExtVarBytes:
        return ftVarBytes;
    case dtBlob:
        return ftBlob;
    case dtMemo:
        return ftMemo;
    case dtWideMemo:
        return ftWideMemo;
    case dtVariant:
        return ftVariant;
    case dtObject:
        return ftADT;
    case dtReference:
        return ftReference;
    case dtArray:
        return ftArray;
    case dtTable:
        return ftDataSet;
    case dtGuid:
        return ftGuid;
    case dtCursor:
        return ftCursor;
    default:
        MEMDS_ASSERT(false, SUnknownDataType);
    }
    return ftUnknown;
}

TDataType TFieldTypeMap::GetDataType(TFieldType FieldType, TDataType SubDataType) const {
    // The position in the list is the number of the field type, so the order of the entries must
    // follow the enumeration. Entry 2 is dtInt16 and entry 25 is dtInt64. dtUnknown marks a field
    // type without a store type.
    static const TDataType map[FieldTypeCount] = {dtUnknown,
                                                  dtString,
                                                  dtInt16,
                                                  dtInt32,
                                                  dtUInt16,
                                                  dtBoolean,
                                                  dtFloat, // 0-6
                                                  dtCurrency,
                                                  dtBCD,
                                                  dtDate,
                                                  dtTime,
                                                  dtDateTime,
                                                  dtBytes,
                                                  dtVarBytes, // 7-13
                                                  dtInt32,
                                                  dtBlob,
                                                  dtMemo,
                                                  dtBlob,
                                                  dtMemo,
                                                  dtUnknown,
                                                  dtUnknown, // 14-20
                                                  dtUnknown,
                                                  dtCursor,
                                                  dtString,
                                                  dtWideString,
                                                  dtInt64,
                                                  dtObject,
                                                  dtArray, // 21-27
                                                  dtReference,
                                                  dtTable,
                                                  dtUnknown,
                                                  dtUnknown,
                                                  dtVariant,
                                                  dtUnknown,
                                                  dtUnknown, // 28-34
                                                  dtGuid,
                                                  dtSQLTimeStamp,
                                                  dtFMTBCD,
                                                  dtWideString,
                                                  dtWideMemo,
                                                  dtUnknown,
                                                  dtUnknown, // 35-41
                                                  dtUInt32,
                                                  dtInt8,
                                                  dtUInt8,
                                                  dtExtended,
                                                  dtUnknown,
                                                  dtUnknown,
                                                  dtUnknown, // 42-48
                                                  dtSQLTimeStampOffset,
                                                  dtUnknown,
                                                  dtSingle}; // 49-51
    TDataType result = dtUnknown;
    // ftDATimeStampOffset is answered apart from the table. Another number at or above
    // FieldTypeCount keeps dtUnknown, so the table is not read past its end.
    if (FieldType == ftDATimeStampOffset)
        result = dtSQLTimeStampOffset;
    else if (FieldType < FieldTypeCount)
        result = map[FieldType];
    // The hint replaces three of the results and is ignored for the others. ftSmallint with dtInt8
    // gives dtInt8, while ftInteger stays dtInt32 whatever the hint. The hint is not compared with
    // the particular result, so the caller has to pass one that fits.
    if ((result == dtInt16 || result == dtInt64 || result == dtFloat) &&
        (SubDataType == dtInt8 || SubDataType == dtUInt8 || SubDataType == dtUInt32 ||
         SubDataType == dtSingle))
        result = SubDataType;
    return result;
}

// ---------------------------------------------------------------------------
// Field definitions
// ---------------------------------------------------------------------------

TFieldType TMemDataSet::GetFieldType(TDataType DataType) const {
    return GetFieldTypeMapClass().GetFieldType(DataType);
}

TFieldType TMemDataSet::GetFieldType(TFieldDesc* FieldDesc, int& FieldSize, int& FieldLength,
                                     int& FieldScale) const {
    const TFieldType ft = GetFieldType(FieldDesc->DataType());
    FieldSize = GetFieldDefSize(ft, FieldDesc->Length());
    FieldLength = FieldDesc->Length();
    FieldScale = FieldDesc->Scale();
    return ft;
}

int TMemDataSet::GetFieldDefSize(TFieldType FieldType, int FieldLength) const {
    switch (FieldType) {
    case ftString:
    case ftWideString:
    case ftGuid:
        // A text column without a declared length gets a size of 1, while byte types keep their 0.
        // Types outside both groups have no size here, and the BCD types receive theirs from
        // SetPrecisionAndSize.
        return FieldLength == 0 ? 1 : FieldLength;
    case ftBytes:
    case ftVarBytes:
        return FieldLength;
    default:
        return 0;
    }
}

namespace {
bool ProducesFieldDef(const TFieldDesc& d) {
    if (d.HiddenObject()) return false;
    if (d.FieldDescKind() != fdkData && d.FieldDescKind() != fdkInternalCalc) return false;
    // A member of a visible parent is left out because CreateObjectFields makes its definition
    // below the parent's. When the parent is hidden, no such definition exists and the member
    // stands at the top level.
    return !d.ParentField() || d.ParentField()->HiddenObject();
}
} // namespace

bool TMemDataSet::NeedCreateFieldDefs() {
    // If the columns depend on parameters, the same query can return others next time, so the
    // definitions are rebuilt on each call.
    if (!FieldDefs().Updated() || FData->FieldListDependsOnParams()) return true;
    int count = 0;
    for (const auto& d : FData->Fields())
        if (ProducesFieldDef(*d)) ++count;
    // This compares numbers, not names. InternalInitFieldDefs does the comparison by name.
    return count != FieldDefs().Count();
}

bool TMemDataSet::CreateFieldDefs() {
    MEMDS_ASSERT(FData != nullptr, SRecordSetNotSet);
    if (!NeedCreateFieldDefs()) return FieldDefs().Count() > 0;
    FieldDefs().BeginUpdate();
    {
        // CreateFieldDef raises an error for an unsupported type. The guard closes the update in
        // that case too, so the definitions are not left locked.
        platform::ScopeExit cleanup([&] { FieldDefs().EndUpdate(); });
        FieldDefs().Clear();
        int created = 0;
        for (const auto& d : FData->Fields()) {
            // The limit applies to definitions made, not to columns looked at. Hidden columns and
            // nested members do not use it up.
            if (created >= GetMaxFieldCount()) break;
            if (!ProducesFieldDef(*d)) continue;
            CreateFieldDef(d.get());
            ++created;
        }
    }
    // When the store has no columns yet, the definitions are not marked as updated, so the next
    // call tries again.
    FieldDefs().SetUpdated(FData->Fields().Count() > 0);
    return FieldDefs().Count() > 0;
}

namespace {
void SetPrecisionAndSize(TFieldDef* def, TFieldType ft, int length, int scale) {
    switch (ft) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftFloat:
    case ftLargeint:
    case ftLongWord:
    case ftShortint:
    case ftByte:
    case ftSingle:
        def->SetPrecision(length);
        break;
    case ftBCD:
    case ftFMTBcd:
        def->SetPrecision(length);
        // The scale replaces the size of 0 that GetFieldDefSize gives for these types. The callers
        // therefore set the plain size first and call this function afterwards.
        def->SetSize(scale);
        break;
    default:
        break;
    }
}
} // namespace

TFieldDef* TMemDataSet::CreateFieldDef(TFieldDesc* FieldDesc) {
    int size = 0, length = 0, scale = 0;
    const TFieldType ft = GetFieldType(FieldDesc, size, length, scale);
    // The type is checked before AddFieldDef, so an unsupported column leaves no half-filled
    // definition in the list.
    if (ft == ftUnknown) DatabaseError(SDataTypeNotSupported, this);
    TFieldDef* def = FieldDefs().AddFieldDef();
    def->SetName(FieldDesc->Name());
    def->SetDataType(ft);
    def->SetSize(size);
    // A required column becomes a required field when FLocalConstraints is set. Without it the
    // definition does not demand a value.
    def->SetRequired(FieldDesc->Required() && FLocalConstraints);
    def->SetFieldNo(FieldDesc->FieldNo());
    if (FieldDesc->ReadOnly()) def->SetAttributes(def->Attributes() | faReadonly);
    SetPrecisionAndSize(def, ft, length, scale);
    // In the store's numbering the members follow directly after their parent, so the first one
    // has the parent's number plus one.
    if (ft == ftADT || ft == ftArray)
        CreateObjectFields(FieldDesc->ObjectType(), def, FieldDesc->FieldNo() + 1);
    if (FieldDesc->Hidden()) def->SetAttributes(def->Attributes() | faHiddenCol);
    if (FieldDesc->Fixed()) def->SetAttributes(def->Attributes() | faFixed);
    if (FieldDesc->FieldDescKind() == fdkInternalCalc) def->SetInternalCalcField(true);
    return def;
}

std::string TMemDataSet::GetObjectFieldDefName(TFieldDef* Parent, int Index, TObjectType* ObjectType) {
    std::string name = std::to_string(Index);
    // The bare index is enough as a name unless complex names are asked for and the type is an
    // array. Index 2 then gives "2".
    if (!NeedComplexUpdateFieldDefList() || !ObjectType || ObjectType->FDataType != dtArray) return name;
    std::string path;
    // The walk goes upwards and ends with the nearest array. A parent "Lines" that is an array
    // gives "Lines[2]". A parent "Item" of another type inside an array "Rows" gives
    // "Rows.Item[2]".
    for (TFieldDef* p = Parent; p; p = p->ParentDef()) {
        path = path.empty() ? p->Name() : p->Name() + "." + path;
        if (p->DataType() == ftArray) break;
    }
    return path + "[" + name + "]";
}

int TMemDataSet::CreateObjectFields(TObjectType* ObjectType, TFieldDef* Parent, int FieldNo) {
    if (!ObjectType) return FieldNo;
    // An object has one entry per attribute. An array has one per element, at most MaxArrayItem,
    // or a single one when SparseArrays is on.
    const int items = (ObjectType->FDataType == dtObject || SparseArrays())
                          ? 1
                          : std::min<int>(ObjectType->FSize, MaxArrayItem);
    for (int a = 0; a < ObjectType->GetAttributeCount(); ++a) {
        TAttribute* attr = ObjectType->GetAttributes(a);
        for (int i = 0; i < items; ++i) {
            TFieldDesc* desc = GetFieldDesc(FieldNo);
            // Running out of descriptors ends the work quietly, and the definitions made so far
            // remain.
            if (!desc) return FieldNo;
            int size = 0, length = 0, scale = 0;
            const TFieldType ft = GetFieldType(desc, size, length, scale);
            const std::string base = ObjectType->FDataType == dtObject
                                         ? attr->FName
                                         : GetObjectFieldDefName(Parent, i, ObjectType);
            std::string name = base;
            // Names must be unique below one parent. If "Name" is taken, "Name_1" is tried, then
            // "Name_2", until one is free.
            for (int n = 1; Parent->ChildDefs().IndexOf(name) >= 0; ++n)
                name = base + "_" + std::to_string(n);
            TFieldDef* child = Parent->ChildDefs().AddFieldDef();
            child->SetName(name);
            child->SetDataType(ft);
            child->SetSize(size);
            // The member's own number: nested members before it move it on.
            child->SetFieldNo(desc->FieldNo());
            if (Parent->Attributes() & faReadonly) child->SetAttributes(child->Attributes() | faReadonly);
            SetPrecisionAndSize(child, ft, length, scale);
            // FieldNo runs through the whole subtree, and the nested call returns the first number
            // behind its members. For a parent with number 5 and three members, the second being
            // an object with two of its own, the members get 6, 7 and 10, and the nested ones 8
            // and 9.
            ++FieldNo;
            if (ft == ftADT || ft == ftArray)
                FieldNo = CreateObjectFields(attr->ObjectType(), child, FieldNo);
        }
    }
    return FieldNo;
}

void TMemDataSet::InternalInitFieldDefs() {
    MEMDS_ASSERT(FData != nullptr, SRecordSetNotSet);
    // An active store keeps the definitions it was opened with.
    if (FData->Active()) return;
    if (FieldDefs().Count() > 0 && !FieldDefs().Updated()) {
        // The names are copied before ExplicitInitFields describes the columns again, because the
        // old descriptors may not outlive that call.
        std::vector<std::string> names;
        for (const auto& d : FData->Fields())
            names.push_back(d->Name());
        FData->ExplicitInitFields();
        // A different count settles the question at once. Otherwise the names are compared
        // position by position, so columns that merely changed places count as a change too.
        bool changed = int(names.size()) != FData->Fields().Count();
        for (int i = 0; !changed && i < FData->Fields().Count(); ++i)
            changed = names[size_t(i)] != FData->Fields()[i]->Name();
        if (changed) FieldDefs().SetUpdated(false);
    } else if (FieldDefs().Count() == 0 && FData->Fields().Count() == 0) {
        // Nothing described yet: the store describes its columns now.
        FData->ExplicitInitFields();
    }
    // This check has to come first, because the next line uses FDataSetService without testing it.
    // The definitions are made last, from the columns as they stand after PreInitCursor.
    CheckDataSetService();
    FDataSetService->PreInitCursor();
    CreateFieldDefs();
}
