// A locate's key against the rows of a plain record list: the field's place
// in the record, its type and the key's value are worked out once per
// locate, so that a bisection step or a scanned row costs a load and a
// comparison, not a chain of calls through the store.
#pragma once

#include "data/storage/AnsiText.h"
#include "data/storage/MemData.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace storage_detail {

// How a key meets a record's value. Every form but General reads the value
// where it lies in the record and compares it exactly as the store's
// CompareFieldValue does for that pair of key and field types; Null is a
// null key, which only the record's null flag answers. General asks the
// store for each row (text that is trimmed, partial or wide, binaries,
// time stamps and the rest).
enum class TKeyForm : std::uint8_t {
    General,
    Null,
    Int8,
    Int16,
    Int32,
    Int64,
    UInt8,
    UInt16,
    UInt32,
    UInt64,
    Single,
    Double,
    Boolean,
    Text,
};

struct TRecordKey {
    TKeyForm Form = TKeyForm::General;
    // The field's null flag is the record's own byte (not a member of a
    // structured value, not a blob).
    bool PlainNull = false;
    bool CaseInsensitive = false;
    // Text compared by character codes (a bisection over a binary sort).
    bool Ordinal = false;
    int NullOffset = 0;
    int DataOffset = 0;
    // Single, Double: values at most this far apart are equal (negative:
    // only equal values).
    double Delta = -1;
    // The key as the store takes it, for General and for the typed loads.
    const void* Value = nullptr;
    int ValueLen = 0;
    TDataType ValueType = dtUnknown;
    TFieldDesc* Field = nullptr;
    TCompareOptions Options;
};

// The form for a key of valueType on field in a plain list (the base
// TMemData's own GetNull and comparisons, no calculated fields); options
// are the ones the comparison will use.
inline TRecordKey MakeRecordKey(const TData& data, TFieldDesc& field, const void* value, int valueLen,
                                TDataType valueType, bool keyNull, TCompareOptions options) {
    TRecordKey key;
    key.Field = &field;
    key.Value = value;
    key.ValueLen = valueLen;
    key.ValueType = valueType;
    key.Options = options;
    key.CaseInsensitive = options.Has(coCaseInsensitive);
    key.Ordinal = options.Has(coOrdinalCompare);
    key.PlainNull = field.FieldDescKind() == fdkData && !field.HasParent() && !field.IsBlob();
    if (!key.PlainNull) return key;
    key.NullOffset = data.DataSize() + field.FieldNo() - 1;
    key.DataOffset = field.DataOffset();
    if (keyNull) {
        key.Form = TKeyForm::Null;
        return key;
    }
    const TDataType fieldType = field.DataType();
    if (fieldType == dtExtString || fieldType == dtExtWideString || fieldType == dtExtVarBytes) return key;
    switch (valueType) {
    case dtInt8:
        key.Form = TKeyForm::Int8;
        break;
    case dtInt16:
        key.Form = TKeyForm::Int16;
        break;
    case dtInt32:
        key.Form = TKeyForm::Int32;
        break;
    case dtInt64:
    case dtBCD:
        key.Form = TKeyForm::Int64;
        break;
    case dtUInt8:
        key.Form = TKeyForm::UInt8;
        break;
    case dtUInt16:
        key.Form = TKeyForm::UInt16;
        break;
    case dtUInt32:
        key.Form = TKeyForm::UInt32;
        break;
    case dtUInt64:
        key.Form = TKeyForm::UInt64;
        break;
    case dtSingle:
        key.Form = TKeyForm::Single;
        key.Delta = SingleValueDelta > 0 ? SingleValueDelta : -1;
        break;
    case dtFloat:
    case dtCurrency:
        key.Form = TKeyForm::Double;
        if (fieldType == dtDate || fieldType == dtTime || fieldType == dtDateTime)
            key.Delta = DateTimeValueDelta;
        else
            key.Delta = DoubleValueDelta > 0 ? DoubleValueDelta : -1;
        break;
    case dtDate:
    case dtTime:
    case dtDateTime:
        key.Form = TKeyForm::Double;
        key.Delta = DateTimeValueDelta;
        break;
    case dtBoolean:
        key.Form = TKeyForm::Boolean;
        break;
    case dtString: {
        // Text compared in place only when the store neither trims it nor
        // looks for a part of it.
        const bool trim = field.Fixed() ? data.TrimFixedChar() : data.TrimVarChar();
        if (fieldType == dtString && !trim && !options.Has(coPartialKey) && !options.Has(coPartialCompare))
            key.Form = TKeyForm::Text;
        break;
    }
    default:
        break;
    }
    return key;
}

template <class T> int CompareLoaded(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

template <class T> T LoadAt(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

// The comparers: each answers the null flag of a record's value, the order
// of the key against a present value (negative: the key comes first) and
// whether the two are equal, which a scan asks once per row. One per common
// type keeps its bisection and scan loops free of any dispatch;
// TAnyComparer serves every form, General included.
template <class T> struct TIntComparer {
    T Key;
    int NullOffset;
    int DataOffset;
    explicit TIntComparer(const TRecordKey& k)
        : Key(LoadAt<T>(k.Value)), NullOffset(k.NullOffset), DataOffset(k.DataOffset) {}
    bool RecordNull(const std::uint8_t* rec) const { return rec[NullOffset] == 1; }
    int operator()(std::uint8_t* rec) const { return CompareLoaded(Key, LoadAt<T>(rec + DataOffset)); }
    bool Equal(std::uint8_t* rec) const { return Key == LoadAt<T>(rec + DataOffset); }
};

struct TDoubleComparer {
    double Key;
    double Delta;
    int NullOffset;
    int DataOffset;
    explicit TDoubleComparer(const TRecordKey& k)
        : Key(LoadAt<double>(k.Value)), Delta(k.Delta), NullOffset(k.NullOffset), DataOffset(k.DataOffset) {}
    bool RecordNull(const std::uint8_t* rec) const { return rec[NullOffset] == 1; }
    int operator()(std::uint8_t* rec) const {
        const double v = LoadAt<double>(rec + DataOffset);
        return std::fabs(Key - v) <= Delta ? 0 : CompareLoaded(Key, v);
    }
    bool Equal(std::uint8_t* rec) const { return (*this)(rec) == 0; }
};

// 8-bit text, zero-terminated in key and record.
inline int CompareText(const char* key, const char* value, bool ordinal, bool caseInsensitive) {
    if (ordinal) {
        const auto* a = reinterpret_cast<const unsigned char*>(key);
        const auto* b = reinterpret_cast<const unsigned char*>(value);
        while (*a && *a == *b)
            ++a, ++b;
        return CompareLoaded(int(*a), int(*b));
    }
    return AnsiCollate(key, value, caseInsensitive);
}

struct TTextComparer {
    const char* Key;
    int NullOffset;
    int DataOffset;
    bool Ordinal;
    bool CaseInsensitive;
    explicit TTextComparer(const TRecordKey& k)
        : Key(static_cast<const char*>(k.Value)), NullOffset(k.NullOffset), DataOffset(k.DataOffset),
          Ordinal(k.Ordinal), CaseInsensitive(k.CaseInsensitive) {}
    bool RecordNull(const std::uint8_t* rec) const { return rec[NullOffset] == 1; }
    int operator()(std::uint8_t* rec) const {
        return CompareText(Key, reinterpret_cast<const char*>(rec + DataOffset), Ordinal, CaseInsensitive);
    }
    // Texts of the same bytes are equal in any order. At their first
    // difference, the end of one, or two ASCII characters that differ in
    // more than case, decide that they are not (AnsiCollateAscii answers
    // there at once); anything else takes the whole comparison.
    bool Equal(std::uint8_t* rec) const {
        const auto* a = reinterpret_cast<const unsigned char*>(Key);
        const std::uint8_t* b = rec + DataOffset;
        while (*a == *b) {
            if (*a == 0) return true;
            ++a, ++b;
        }
        const unsigned x = *a, y = *b;
        if (Ordinal || x == 0 || y == 0) return false;
        if (x < 0x80 && y < 0x80) {
            const unsigned ux = (x >= 'a' && x <= 'z') ? x - 32u : x;
            const unsigned uy = (y >= 'a' && y <= 'z') ? y - 32u : y;
            if (ux != uy) return false;
        }
        return (*this)(rec) == 0;
    }
};

struct TAnyComparer {
    TData* Data;
    const TRecordKey* Key;
    TAnyComparer(TData& data, const TRecordKey& k) : Data(&data), Key(&k) {}
    bool RecordNull(std::uint8_t* rec) const {
        return Key->PlainNull ? rec[Key->NullOffset] == 1 : Data->GetNull(*Key->Field, rec);
    }
    int operator()(std::uint8_t* rec) const {
        const TRecordKey& k = *Key;
        const std::uint8_t* v = rec + k.DataOffset;
        switch (k.Form) {
        case TKeyForm::Int8:
            return CompareLoaded(LoadAt<std::int8_t>(k.Value), LoadAt<std::int8_t>(v));
        case TKeyForm::Int16:
            return CompareLoaded(LoadAt<std::int16_t>(k.Value), LoadAt<std::int16_t>(v));
        case TKeyForm::Int32:
            return CompareLoaded(LoadAt<std::int32_t>(k.Value), LoadAt<std::int32_t>(v));
        case TKeyForm::Int64:
            return CompareLoaded(LoadAt<std::int64_t>(k.Value), LoadAt<std::int64_t>(v));
        case TKeyForm::UInt8:
            return CompareLoaded(LoadAt<std::uint8_t>(k.Value), LoadAt<std::uint8_t>(v));
        case TKeyForm::UInt16:
            return CompareLoaded(LoadAt<std::uint16_t>(k.Value), LoadAt<std::uint16_t>(v));
        case TKeyForm::UInt32:
            return CompareLoaded(LoadAt<std::uint32_t>(k.Value), LoadAt<std::uint32_t>(v));
        case TKeyForm::UInt64:
            return CompareLoaded(LoadAt<std::uint64_t>(k.Value), LoadAt<std::uint64_t>(v));
        case TKeyForm::Single: {
            const float a = LoadAt<float>(k.Value), b = LoadAt<float>(v);
            return std::fabs(double(a) - double(b)) <= k.Delta ? 0 : CompareLoaded(a, b);
        }
        case TKeyForm::Double: {
            const double a = LoadAt<double>(k.Value), b = LoadAt<double>(v);
            return std::fabs(a - b) <= k.Delta ? 0 : CompareLoaded(a, b);
        }
        case TKeyForm::Boolean:
            return CompareLoaded(int(LoadAt<std::uint8_t>(k.Value) != 0), int(LoadAt<std::uint8_t>(v) != 0));
        case TKeyForm::Text:
            return CompareText(static_cast<const char*>(k.Value), reinterpret_cast<const char*>(v), k.Ordinal,
                               k.CaseInsensitive);
        case TKeyForm::General:
        case TKeyForm::Null:
            break;
        }
        return Data->CompareFieldValue(k.Value, k.ValueLen, k.ValueType, *k.Field, rec, k.Options);
    }
    bool Equal(std::uint8_t* rec) const { return (*this)(rec) == 0; }
};

// Calls f with the comparer that suits the key.
template <class F> decltype(auto) WithComparer(TData& data, const TRecordKey& key, F&& f) {
    switch (key.Form) {
    case TKeyForm::Int32:
        return f(TIntComparer<std::int32_t>(key));
    case TKeyForm::Int64:
        return f(TIntComparer<std::int64_t>(key));
    case TKeyForm::Double:
        return f(TDoubleComparer(key));
    case TKeyForm::Text:
        return f(TTextComparer(key));
    default:
        return f(TAnyComparer(data, key));
    }
}

} // namespace storage_detail
