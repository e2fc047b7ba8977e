// Comparison of a key value with a field value and of one field in two
// records: text with the compare options, numbers, dates, binary data.
#include "data/storage/AnsiText.h"
#include "data/storage/MemData.h"
#include "data/storage/detail/FieldText.h"
#include "framework/Bcd.h"
#include "platform/ScopeExit.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Values of these types hold a pointer to a heap buffer, not the data itself, so the pointer must
// be followed before any bytes are compared.
bool IsExtType(TDataType t) {
    return t == dtExtString || t == dtExtWideString || t == dtExtVarBytes;
}

// Copies the value out byte by byte, so p may point at any offset in a record; a cast and
// dereference would need an aligned address.
template <class T> T Load(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

// Compares instead of subtracting, so extreme values cannot overflow: the lowest int32 against 1
// gives -1, where a difference would wrap. Two floating values of which neither is less, including
// any pair with a NaN, give 0.
template <class T> int Cmp(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Reduces a result of any size, such as a byte difference of 111, to -1, 0 or 1.
int Sign(int v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// Key text: trimmed like the field when trimming applies, else the counted
// characters (or up to the zero character when no count is given).
template <class Ch> std::basic_string<Ch> KeyText(const Ch* p, int len, bool trim) {
    std::basic_string<Ch> s;
    if (!p) return s;
    // Without a positive count the text must end in a zero character, as nothing else stops the
    // scan. With trimming, the scan stops at the first zero but never passes len: "ab", zero, "cd"
    // with len 5 becomes "ab". Untrimmed, the same key keeps all five characters, embedded zero
    // included.
    if (len < 1 || trim) {
        size_t n = 0;
        while (p[n] && (len < 1 || int(n) < len))
            ++n;
        s.assign(p, n);
    } else {
        s.assign(p, size_t(len));
    }
    if (trim)
        while (!s.empty() && (s.back() == Ch(' ') || s.back() == Ch(0)))
            s.pop_back();
    return s;
}

// A type with no comparison is a broken invariant of the record store.
[[noreturn]] void CannotCompare(TDataType type) {
    ::storage_detail::MemDataAssertFailed("Cannot compare values of type " + std::to_string(type), __LINE__);
}

} // namespace

// ---------------------------------------------------------------------------
// Text comparisons
// ---------------------------------------------------------------------------

int TData::InternalAnsiStrComp(const char* s1, const char* s2, TCompareOptions options) const {
    // Ordinal order goes by byte value and takes no notice of coCaseInsensitive. The bytes are
    // read as unsigned because plain char may be signed: 0xE9 (233) against 'z' (122) gives 111,
    // while a signed char would put it before all ASCII letters. The result is a difference, not
    // -1 or 1, so callers pass it through Sign.
    if (options.Has(coOrdinalCompare)) {
        const auto* a = reinterpret_cast<const unsigned char*>(s1);
        const auto* b = reinterpret_cast<const unsigned char*>(s2);
        while (*a && *a == *b)
            ++a, ++b;
        return int(*a) - int(*b);
    }
    return ::AnsiCollate(s1, s2, options.Has(coCaseInsensitive));
}

// Counterpart of InternalAnsiStrComp for counted strings: in ordinal mode a zero character is
// compared like any other and does not end the text.
int TData::InternalAnsiCompareText(const std::string& s1, const std::string& s2,
                                   TCompareOptions options) const {
    if (options.Has(coOrdinalCompare)) {
        const size_t n = std::min(s1.size(), s2.size());
        for (size_t i = 0; i < n; ++i)
            if (s1[i] != s2[i])
                return int(static_cast<unsigned char>(s1[i])) - int(static_cast<unsigned char>(s2[i]));
        // All shared characters are equal here, so the shorter text sorts first: "ab" against
        // "abc" gives 2 - 3 = -1.
        return int(s1.size()) - int(s2.size());
    }
    return ::AnsiCollate(s1, s2, options.Has(coCaseInsensitive));
}

int TData::InternalWStrComp(const std::u16string& s1, const std::u16string& s2,
                            TCompareOptions options) const {
    // Ordinal order is by 16-bit code unit, again without regard to case.
    if (options.Has(coOrdinalCompare)) return Sign(s1.compare(s2));
    return ::WideCollate(s1, s2, options.Has(coCaseInsensitive));
}

// Compares s1 with at most its own length of s2, which makes s1 a prefix key. A shorter s2 is used
// whole, and an empty s1 equals any s2.
int TData::InternalWStrLComp(const std::u16string& s1, const std::u16string& s2,
                             TCompareOptions options) const {
    return InternalWStrComp(s1, s2.substr(0, s1.size()), options);
}

// Applies the partial options before the plain comparison. coPartialCompare is tested first, so it
// wins when coPartialKey is set as well.
int TData::CompareStrValues(const std::string& value, const std::string& fieldValue,
                            TCompareOptions options) const {
    // Searches for the key anywhere in the field. The answer is only 0 (found) or 1 (not found),
    // so it can select records but gives no order. An empty key is found in every value. For
    // case-insensitive search both sides are upper-cased first, so "LL" is found in "Hello".
    if (options.Has(coPartialCompare)) {
        if (options.Has(coCaseInsensitive))
            return ::AnsiUpper(fieldValue).find(::AnsiUpper(value)) != std::string::npos ? 0 : 1;
        return fieldValue.find(value) != std::string::npos ? 0 : 1;
    }
    if (options.Has(coPartialKey)) {
        // An empty 8-bit key matches only an empty field value.
        const size_t len = value.empty() ? fieldValue.size() : value.size();
        // A field shorter than the key cannot begin with it, so it counts as a mismatch before any
        // text is compared.
        if (fieldValue.size() < len) return 1;
        // Only the leading part of the field takes part: key "Sm" against "Smith" compares "Sm"
        // with "Sm" and gives 0.
        return InternalAnsiCompareText(value, fieldValue.substr(0, len), options);
    }
    return InternalAnsiCompareText(value, fieldValue, options);
}

int TData::CompareWideStrValues(const std::u16string& value, const std::u16string& fieldValue,
                                TCompareOptions options) const {
    if (options.Has(coPartialCompare)) {
        if (options.Has(coCaseInsensitive))
            return ::WideUpper(fieldValue).find(::WideUpper(value)) != std::u16string::npos ? 0 : 1;
        return fieldValue.find(value) != std::u16string::npos ? 0 : 1;
    }
    // Here an empty key matches every field value, unlike in CompareStrValues: the length test
    // passes and InternalWStrLComp cuts the field to zero characters.
    if (options.Has(coPartialKey)) {
        if (fieldValue.size() < value.size()) return 1;
        return InternalWStrLComp(value, fieldValue, options);
    }
    return InternalWStrComp(value, fieldValue, options);
}

// Compares raw bytes by explicit length, so zeros inside the data are ordinary values. It uses no
// member state and honours the same partial options as the text comparisons, with coPartialCompare
// first.
int TData::CompareBinValues(const void* value, int valueLen, const void* data, int dataLen,
                            TCompareOptions options) {
    const auto* v = static_cast<const std::uint8_t*>(value);
    const auto* d = static_cast<const std::uint8_t*>(data);
    if (options.Has(coPartialCompare)) {
        if (valueLen > dataLen) return 1;
        // Tries each start at which the whole key still fits. A 2-byte key in 5 bytes of data is
        // tested at positions 0 to 3.
        for (int pos = 0; pos <= dataLen - valueLen; ++pos)
            if (std::memcmp(d + pos, v, size_t(valueLen)) == 0) return 0;
        return 1;
    }
    if (options.Has(coPartialKey)) {
        if (dataLen < valueLen) return 1;
        const int c = valueLen ? std::memcmp(v, d, size_t(valueLen)) : 0;
        return Sign(c);
    }
    // The common leading bytes decide first and the length only breaks a tie: 02 against 01 FF
    // gives 1, while 01 02 against 01 02 03 gives -1. With nothing in common memcmp is skipped,
    // since an empty operand may come with a null pointer.
    const int n = std::min(valueLen, dataLen);
    const int c = n ? std::memcmp(v, d, size_t(n)) : 0;
    if (c != 0) return Sign(c);
    return Cmp(valueLen, dataLen);
}

// Orders two variants in three steps: byte arrays first, then values of the same or numeric types,
// then mixed types, where text on either side makes it a text comparison.
int TData::CompareVariantFieldValues(const Variant& key, const Variant& field,
                                     TCompareOptions options) const {
    const bool keyBytes = key.VType() == (varArray | varByte),
               fieldBytes = field.VType() == (varArray | varByte);
    if (keyBytes || fieldBytes) {
        // Nulls are settled before AsBytes is called. A null sorts before any byte array, so a
        // null field makes the key greater.
        if (key.IsNull() && field.IsNull()) return 0;
        if (field.IsNull()) return 1;
        if (key.IsNull()) return -1;
        if (key.VType() != field.VType()) return key.VType() > field.VType() ? 1 : -1;
        const auto a = key.AsBytes(), b = field.AsBytes();
        // Byte arrays are ordered by size before content, so a longer array is greater whatever
        // its bytes. CompareBinValues therefore only sees arrays of equal size, and a partial
        // option cannot match a shorter key here.
        if (a.size() != b.size()) return a.size() > b.size() ? 1 : -1;
        return Sign(CompareBinValues(a.data(), int(a.size()), b.data(), int(b.size()), options));
    }
    if (key.VType() == field.VType() || (VarTypeIsNumeric(key.VType()) && VarTypeIsNumeric(field.VType()))) {
        // Testing the key alone is enough: a text key reaches this branch only when the field has
        // the same type. Text goes through CompareStrValues so that the options apply; VarCompare
        // is not given them.
        if (key.VType() == varString || key.VType() == varUString || key.VType() == varOleStr)
            return Sign(CompareStrValues(key.AsAnsiString(), field.AsAnsiString(), options));
        return VarCompare(key, field);
    }
    auto text = [](TVarType t) { return t == varString || t == varUString || t == varOleStr; };
    // With text on one side only, or two different kinds of text, both become 8-bit text. A text
    // key "10" against the number 9 is thus compared by characters and sorts before it.
    if (text(key.VType()) || text(field.VType()))
        return Sign(CompareStrValues(key.AsAnsiString(), field.AsAnsiString(), options));
    // Unrelated types have no common value order, so the type code decides, which still gives the
    // same answer each time.
    return key.VType() > field.VType() ? 1 : -1;
}

// ---------------------------------------------------------------------------
// Key against field
// ---------------------------------------------------------------------------

// The comparisons that build texts live apart from InternalCompareFieldValue,
// so that comparing numbers, dates and plain texts (once per row of a scan or
// twice per step of a sort) does not pay for their strings.
namespace storage_detail {

// An 8-bit key against a field value turned into text.
int CompareAnsiKeyWithText(TData& data, const char* key, int keyLen, bool trimKey, const void* dataBuf,
                           int dataLen, TDataType fieldType, bool isFixed, TCompareOptions options) {
    // The key is trimmed by the caller's choice, which must agree with how the field text is
    // trimmed; otherwise a key with trailing spaces would not equal the same stored text.
    const std::string keyText = KeyText(key, keyLen, trimKey);
    const std::string text = FieldAsAnsiText(data, dataBuf, dataLen, fieldType, isFixed, options);
    return Sign(data.CompareStrValues(keyText, text, options));
}

// A wide key against a field value turned into wide text.
int CompareWideKeyWithText(TData& data, const char16_t* key, int keyLen, bool trimKey, const void* dataBuf,
                           int dataLen, TDataType fieldType, bool isFixed, TCompareOptions options) {
    const std::u16string keyText = KeyText(key, keyLen, trimKey);
    const std::u16string text = FieldAsWideText(data, dataBuf, dataLen, fieldType, isFixed, options);
    return Sign(data.CompareWideStrValues(keyText, text, options));
}

// A blob key's content against a field value as text.
int CompareBlobKeyWithText(TData& data, const void* keyHandle, const void* dataBuf, int dataLen,
                           TDataType fieldType, bool isFixed, TCompareOptions options) {
    auto* key = static_cast<TBlob*>(TSharedObject::FromHandle(const_cast<void*>(keyHandle)));
    // The blob key decides the character width, and the field is converted to match it, so a
    // Unicode key is never narrowed to 8 bits.
    if (key && key->IsUnicode()) {
        const std::u16string text = FieldAsWideText(data, dataBuf, dataLen, fieldType, isFixed, options);
        return Sign(data.CompareWideStrValues(key->AsWideString(), text, options));
    }
    // A null handle counts as empty text and takes the 8-bit path.
    const std::string keyText = key ? key->AsAnsiString() : std::string();
    const std::string text = FieldAsAnsiText(data, dataBuf, dataLen, fieldType, isFixed, options);
    return Sign(data.CompareStrValues(keyText, text, options));
}

} // namespace storage_detail

namespace {

// Key and field values of a fixed size, compared where they lie. False for a
// key type that is not one of these.
bool CompareFixed(const void* valuePtr, TDataType valueType, const void* dataBuf, TDataType fieldType,
                  int& result) {
    // The key type alone selects how both buffers are read, so the field value must already have
    // the key's layout. The buffers may lie at any address, as Load copies them.
    switch (valueType) {
    case dtInt8:
        result = Cmp(Load<std::int8_t>(valuePtr), Load<std::int8_t>(dataBuf));
        return true;
    case dtInt16:
        result = Cmp(Load<std::int16_t>(valuePtr), Load<std::int16_t>(dataBuf));
        return true;
    case dtInt32:
        result = Cmp(Load<std::int32_t>(valuePtr), Load<std::int32_t>(dataBuf));
        return true;
    case dtInt64:
    // dtBCD is compared as a plain 64-bit integer. No scale is applied here, so both values must
    // already use the same one.
    case dtBCD:
        result = Cmp(Load<std::int64_t>(valuePtr), Load<std::int64_t>(dataBuf));
        return true;
    case dtUInt8:
        result = Cmp(Load<std::uint8_t>(valuePtr), Load<std::uint8_t>(dataBuf));
        return true;
    case dtUInt16:
        result = Cmp(Load<std::uint16_t>(valuePtr), Load<std::uint16_t>(dataBuf));
        return true;
    case dtUInt32:
        result = Cmp(Load<std::uint32_t>(valuePtr), Load<std::uint32_t>(dataBuf));
        return true;
    case dtUInt64:
        result = Cmp(Load<std::uint64_t>(valuePtr), Load<std::uint64_t>(dataBuf));
        return true;
    case dtSingle: {
        const float a = Load<float>(valuePtr), b = Load<float>(dataBuf);
        // A positive SingleValueDelta makes close values equal; otherwise the comparison is exact.
        // With a delta of 0.001, for example, 1.0 and 1.0005 give 0. The difference is taken in
        // double so that rounding to float does not disturb the test.
        result = SingleValueDelta > 0 && std::fabs(double(a) - double(b)) <= SingleValueDelta ? 0 : Cmp(a, b);
        return true;
    }
    case dtFloat:
    case dtCurrency: {
        const double a = Load<double>(valuePtr), b = Load<double>(dataBuf);
        // A floating key may be searched for in a date field. The field type then picks the date
        // tolerance, so the result agrees with that of a date key.
        if (fieldType == dtDate || fieldType == dtTime || fieldType == dtDateTime)
            result = std::fabs(a - b) <= DateTimeValueDelta ? 0 : Cmp(a, b);
        else
            result = DoubleValueDelta > 0 && std::fabs(a - b) <= DoubleValueDelta ? 0 : Cmp(a, b);
        return true;
    }
    case dtDate:
    case dtTime:
    case dtDateTime: {
        const double a = Load<double>(valuePtr), b = Load<double>(dataBuf);
        result = std::fabs(a - b) <= DateTimeValueDelta ? 0 : Cmp(a, b);
        return true;
    }
    case dtBoolean: {
        // Any non-zero byte means true, so 1 and 255 are equal; false sorts before true.
        const bool a = Load<std::uint8_t>(valuePtr) != 0, b = Load<std::uint8_t>(dataBuf) != 0;
        result = Cmp(int(a), int(b));
        return true;
    }
    default:
        // result is left unset here, so callers must check the return value before they read it.
        return false;
    }
}

} // namespace

int TData::InternalCompareFieldValue(const void* valuePtr, int valueLen, TDataType valueType,
                                     const void* dataBuf, int dataLen, TDataType fieldType, bool hasParent,
                                     bool isFixed, TCompareOptions options) {
    // Numbers, dates and flags in place first: the rest builds texts and
    // follows heap pointers, and is kept out of this path.
    int result;
    // An ext type on either side rules out the direct comparison, because that buffer holds a
    // pointer whose bits would be compared as if they were the value.
    if (!IsExtType(valueType) && !IsExtType(fieldType) &&
        CompareFixed(valuePtr, valueType, dataBuf, fieldType, result))
        return result;
    return CompareOtherValues(valuePtr, valueLen, valueType, dataBuf, dataLen, fieldType, hasParent, isFixed,
                              options);
}

// Every other comparison of a key with a field value, and those of fixed-size
// values reached through a heap pointer.
int TData::CompareOtherValues(const void* valuePtr, int valueLen, TDataType valueType, const void* dataBuf,
                              int dataLen, TDataType fieldType, bool hasParent, bool isFixed,
                              TCompareOptions options) {
    (void)hasParent;
    // Ext values: follow the heap pointer of key and field alike.
    if (IsExtType(valueType)) valuePtr = Load<const void*>(valuePtr);
    if (IsExtType(fieldType)) dataBuf = Load<const void*>(dataBuf);
    // Fixed and variable-length text have separate trim settings. The field's kind decides, also
    // for the key.
    const bool trim = isFixed ? FTrimFixedChar : FTrimVarChar;
    const bool partial = options.Has(coPartialKey) || options.Has(coPartialCompare);
    const bool fieldIsText = fieldType == dtString || fieldType == dtExtString || fieldType == dtWideString ||
                             fieldType == dtExtWideString;
    static const char kEmpty[1] = {0};
    static const char16_t kEmptyW[1] = {0};

    switch (valueType) {
    case dtString:
    case dtExtString:
    case dtGuid: {
        if (!valuePtr) valuePtr = kEmpty;
        // Plain text against plain text needs no string copies, but it relies on both buffers
        // ending in zero. Partial matching needs lengths and substrings, and trimming must drop
        // trailing spaces, so both take the path that builds strings.
        if ((fieldType == dtString || fieldType == dtExtString) && !partial && !trim)
            return Sign(InternalAnsiStrComp(static_cast<const char*>(valuePtr),
                                            dataBuf ? static_cast<const char*>(dataBuf) : kEmpty, options));
        return storage_detail::CompareAnsiKeyWithText(*this, static_cast<const char*>(valuePtr), valueLen,
                                                      trim && fieldIsText, dataBuf, dataLen, fieldType,
                                                      isFixed, options);
    }
    case dtWideString:
    case dtExtWideString: {
        if (!valuePtr) valuePtr = kEmptyW;
        return storage_detail::CompareWideKeyWithText(*this, static_cast<const char16_t*>(valuePtr), valueLen,
                                                      trim && fieldIsText, dataBuf, dataLen, fieldType,
                                                      isFixed, options);
    }
    case dtFMTBCD:
        return Sign(BcdCompare(Load<TBcd>(valuePtr), Load<TBcd>(dataBuf)));
    case dtSQLTimeStamp:
    case dtSQLTimeStampOffset:
        return storage_detail::CompareSQLTimeStamps(valuePtr, dataBuf, valueType == dtSQLTimeStampOffset);
    case dtBytes:
    case dtVarBytes:
    case dtExtVarBytes: {
        const std::uint8_t* v = static_cast<const std::uint8_t*>(valuePtr);
        const std::uint8_t* d = static_cast<const std::uint8_t*>(dataBuf);
        int vl = valueLen, dl = dataLen;
        // Heap buffers of variable binaries carry their own length.
        if (valueType == dtExtVarBytes) {
            // The buffer starts with a 16-bit length and the data follows it, so the pointer moves
            // on by two bytes. A null buffer is an empty value of length 0.
            vl = v ? Load<std::uint16_t>(v) : 0;
            v = v ? v + 2 : v;
        }
        if (fieldType == dtExtVarBytes) {
            dl = d ? Load<std::uint16_t>(d) : 0;
            d = d ? d + 2 : d;
        }
        // Only a dtBytes key asks for this. The longer side loses zeros at its end, but never
        // becomes shorter than the other: 01 02 00 00 against 01 02 shrinks to two bytes and is
        // equal, while 01 02 03 00 stops at three bytes and stays greater.
        if (valueType == dtBytes) {
            // Trailing zero padding of the longer operand does not count.
            if (vl > dl) {
                while (vl > dl && v[vl - 1] == 0)
                    --vl;
            } else {
                while (dl > vl && d[dl - 1] == 0)
                    --dl;
            }
        }
        return Sign(CompareBinValues(v, vl, d, dl, options));
    }
    case dtVariant: {
        // Key and field both hold an object handle, so the field must be a variant too. A null
        // handle is compared as an empty Variant.
        auto* key = static_cast<TVariantObject*>(TSharedObject::FromHandle(Load<void*>(valuePtr)));
        auto* field = static_cast<TVariantObject*>(TSharedObject::FromHandle(Load<void*>(dataBuf)));
        return CompareVariantFieldValues(key ? key->Value : Variant(), field ? field->Value : Variant(),
                                         options);
    }
    default: {
        int result;
        // Reached by fixed-size keys when the field is an ext type, which
        // InternalCompareFieldValue does not compare directly; dataBuf has been followed to the
        // heap by now.
        if (CompareFixed(valuePtr, valueType, dataBuf, fieldType, result)) return result;
        if (IsBlobDataType(valueType))
            return storage_detail::CompareBlobKeyWithText(*this, Load<void*>(valuePtr), dataBuf, dataLen,
                                                          fieldType, isFixed, options);
        CannotCompare(valueType);
    }
    }
}

// Compares without testing the field for null on the direct path; CompareFields settles nulls
// before it calls this. A negative result means that the key sorts before the field value.
int TData::CompareFieldValue(const void* valuePtr, int valueLen, TDataType valueType, const TFieldDesc& field,
                             void* recBuf, TCompareOptions options, bool mapped) {
    if (!mapped && !field.HasParent()) {
        // The common case: the value lies in the record itself, with nothing
        // converted and nothing to free.
        std::uint16_t* lenPtr;
        const void* dataBuf = GetDataBuf(recBuf, field, lenPtr);
        return InternalCompareFieldValue(valuePtr, valueLen, valueType, dataBuf,
                                         storage_detail::LoadLen(lenPtr), field.DataType(), false,
                                         field.Fixed(), options);
    }
    return CompareFetchedFieldValue(valuePtr, valueLen, valueType, field, recBuf, options, mapped);
}

// A mapped or child field's value is fetched, perhaps converted, first.
int TData::CompareFetchedFieldValue(const void* valuePtr, int valueLen, TDataType valueType,
                                    const TFieldDesc& field, void* recBuf, TCompareOptions options,
                                    bool mapped) {
    int dataLen = 0;
    bool isBlank = false, native = true;
    // These start as the field's own properties, but a mapped fetch is handed them to fill in. The
    // final comparison must use these locals, not field, so that type and buffer match.
    TDataType fieldType = field.DataType();
    bool hasParent = field.HasParent(), isFixed = field.Fixed();
    void* dataBuf;
    if (mapped) {
        dataBuf = GetMappedFieldBuf(recBuf, field, dataLen, fieldType, hasParent, isFixed, isBlank, native);
    } else {
        dataBuf = GetFieldBuf(recBuf, field, dataLen, isBlank, native);
    }
    // A converted or copied value buffer is ours to free, also on failure.
    platform::ScopeExit owned([p = native ? nullptr : dataBuf] {
        if (p) std::free(p);
    });
    // No value at all (a blank mapped or child field): the key is greater, as
    // nulls sort first.
    if (!dataBuf) return 1;
    return InternalCompareFieldValue(valuePtr, valueLen, valueType, dataBuf, dataLen, fieldType, hasParent,
                                     isFixed, options);
}

int TData::CompareFields(void* recBuf1, void* recBuf2, const TFieldDesc& field, TCompareOptions options,
                         bool mapped) {
    // Nulls are decided before any value is read. By default a null in the first record gives -1
    // and in the second 1; coInvertNullOrder swaps these, so nulls sort last. Two nulls are equal
    // in either order.
    const bool null1 = GetNull(field, recBuf1), null2 = GetNull(field, recBuf2);
    const int nullFirst = options.Has(coInvertNullOrder) ? 1 : -1;
    if (null1 && null2) return 0;
    if (null1) return nullFirst;
    if (null2) return -nullFirst;
    std::uint16_t* lenPtr;
    // The first record's value is used where it lies and plays the part of the key, typed and
    // sized as the field; only the second record goes through the field lookup in
    // CompareFieldValue.
    const std::uint8_t* key = GetDataBuf(recBuf1, field, lenPtr);
    return CompareFieldValue(key, storage_detail::LoadLen(lenPtr), field.DataType(), field, recBuf2, options,
                             mapped);
}
