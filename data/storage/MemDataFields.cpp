// Reading and writing single field values of a record buffer: null flags,
// native field data, text helpers, blob content and child fields.
#include "data/storage/AnsiText.h"
#include "data/storage/MemData.h"
#include "data/storage/MemFilter.h"
#include "data/storage/MemObjectType.h"

#include <cmath>
#include <cstring>

namespace {

// For these three types the record slot holds a pointer to a separate buffer instead of the data.
// GetField uses the test to tell them from the other complex fields, which it still reads when
// blank.
bool IsExtType(TDataType t) {
    return t == dtExtString || t == dtExtWideString || t == dtExtVarBytes;
}

std::uint8_t* Bytes(void* p) {
    return static_cast<std::uint8_t*>(p);
}

// Copying the pointer byte by byte is valid at any address, so a slot in the record buffer needs
// no pointer alignment.
void* LoadPtr(const void* at) {
    void* p;
    std::memcpy(&p, at, sizeof(p));
    return p;
}
// Overwrites the slot without looking at the old pointer; callers that own a heap buffer there
// must dispose of it first, as PutFieldData does.
void StorePtr(void* at, void* p) {
    std::memcpy(at, &p, sizeof(p));
}

// Round half away from zero to `scale` decimals; values without a fraction
// at that scale, zero, denormals and huge values pass unchanged.
double SetScale(double value, int scale) {
    // The isnormal test also lets NaN and infinity through unchanged, and a scale of zero or less
    // switches rounding off.
    if (scale <= 0 || value == 0 || !std::isnormal(value)) return value;
    int exp;
    std::frexp(value, &exp);
    // frexp returns a mantissa in [0.5, 1), so exp - 1 is the power of two of the leading bit.
    // From 2^50 upwards a double has almost no bits left for a fraction, and scaling it would only
    // add error.
    if (exp - 1 >= 50) return value;
    const double p = std::pow(10.0, scale);
    double d = value * p;
    if (d == std::trunc(d)) return value;
    // Adding half with the sign of the value and then truncating rounds away from zero. With scale
    // 2, 0.125 becomes 12.5, then 13.0, and returns as 0.13; -0.125 gives -0.13.
    d += value >= 0 ? 0.5 : -0.5;
    return std::trunc(d) / p;
}

} // namespace

// Exposed for tests of the rounding rule.
double MemDataSetScale(double value, int scale) {
    return SetScale(value, scale);
}

// ---------------------------------------------------------------------------
// Child fields
// ---------------------------------------------------------------------------

void TData::GetChildFieldInfo(const TFieldDesc& field, const TFieldDesc*& root, std::string& path) {
    // Builds the path from the inside out. For field C in B, where B lies in the top-level field
    // A, the path starts as "C", becomes "B.C", and root ends as A. The root's own name stays out
    // of the path, because the path is resolved inside the root's object.
    path = field.Name();
    const TFieldDesc* f = field.ParentField();
    while (f && f->HasParent()) {
        // Array items carry their index as their name and attach directly.
        if (f->DataType() == dtArray)
            path = f->Name() + path;
        else
            path = f->Name() + "." + path;
        f = f->ParentField();
    }
    // Null when the field has no parent at all; ChildObject then returns null without touching the
    // record.
    root = f;
}

namespace {
// Only the root field has a slot in the record buffer, and that slot holds the handle of the
// structured object. The path that comes back is relative to this object.
TDBObject* ChildObject(const TFieldDesc& field, void* recBuf, std::string& path) {
    const TFieldDesc* root = nullptr;
    TData::GetChildFieldInfo(field, root, path);
    if (!root) return nullptr;
    void* handle = LoadPtr(Bytes(recBuf) + root->DataOffset());
    return static_cast<TDBObject*>(TSharedObject::FromHandle(handle));
}
} // namespace

void TData::GetChildField(const TFieldDesc& field, void* recBuf, bool& isNative, bool& isNull,
                          std::uint16_t& len, void*& valuePtr) {
    std::string path;
    TDBObject* obj = ChildObject(field, recBuf, path);
    // The defaults describe a native null value, so a record without an object for the root reads
    // as null and needs no separate error path.
    isNative = true;
    isNull = true;
    valuePtr = nullptr;
    len = 0;
    if (obj) obj->GetAttributeValue(path, valuePtr, len, isNull, isNative);
}

bool TData::GetChildFieldIsNull(const TFieldDesc& field, void* recBuf) {
    std::string path;
    TDBObject* obj = ChildObject(field, recBuf, path);
    // A missing parent object counts as a null child.
    return obj ? obj->GetAttrIsNull(path) : true;
}

void TData::PutChildField(const TFieldDesc& field, void* recBuf, const void* valuePtr,
                          std::uint16_t valueLen) {
    std::string path;
    if (TDBObject* obj = ChildObject(field, recBuf, path)) obj->SetAttributeValue(path, valuePtr, valueLen);
}

bool TMemData::IsSpecificType(const TFieldDesc&, TDataType& dataType, std::string& dataTypeName, int& len,
                              int& scale) const {
    // The default answer is that no field has a specific type. The outputs are still reset, with
    // -1 for length and scale, so a caller does not read stale values.
    dataType = 0;
    dataTypeName.clear();
    len = -1;
    scale = -1;
    return false;
}

// ---------------------------------------------------------------------------
// Null flags
// ---------------------------------------------------------------------------

namespace {
// Each field has one indicator byte, and field numbers start at 1. With a DataSize of 40, field
// number 3 uses byte 42. Calculated fields keep theirs behind the record and the calculated data,
// indexed by ActualFieldNo.
std::uint8_t* IndicatorPtr(const TData& data, const TFieldDesc& field, void* recBuf) {
    if (field.FieldDescKind() == fdkCalculated)
        return Bytes(recBuf) + data.RecordSize() + data.CalcDataSize() + field.ActualFieldNo() - 1;
    return Bytes(recBuf) + data.DataSize() + field.FieldNo() - 1;
}
} // namespace

bool TData::GetNull(const TFieldDesc& field, void* recBuf) {
    if (field.HasParent()) return GetChildFieldIsNull(field, recBuf);
    // Only the value 1 means null. Even then a blob gets a second look, because its object can be
    // filled without going through the record's flag.
    if (*IndicatorPtr(*this, field, recBuf) != 1) return false;
    return GetNullByBlob(field, recBuf);
}

// Called once the indicator says null, which is why a field that is not a blob simply confirms it.
// For a blob with content the flag is out of date: it is cleared here, so a mere null test can
// write to the record buffer.
bool TData::GetNullByBlob(const TFieldDesc& field, void* recBuf) {
    if (!field.IsBlob()) return true;
    void* handle = LoadPtr(Bytes(recBuf) + field.DataOffset());
    auto* blob = static_cast<TBlob*>(TSharedObject::FromHandle(handle));
    if (blob && blob->GetSize() != 0) {
        SetNull(field, recBuf, false);
        return false;
    }
    return true;
}

void TData::SetNull(const TFieldDesc& field, void* recBuf, bool value) {
    if (field.HasParent()) {
        PutChildField(field, recBuf, nullptr, 0);
        return;
    }
    *IndicatorPtr(*this, field, recBuf) = value ? 1 : 0;
    // The object has to be emptied along with setting the flag, otherwise GetNullByBlob would find
    // content on the next read and turn the field non-null again. The handle stays in the slot, so
    // the object can be filled later.
    if (value && field.IsBlob()) {
        void* handle = LoadPtr(Bytes(recBuf) + field.DataOffset());
        if (handle) static_cast<TBlob*>(TSharedObject::FromHandle(handle))->Clear();
    }
}

// Returns addresses inside recBuf, not copies, so they are valid only as long as the record
// buffer. The 16-bit length sits at Offset and the data at DataOffset; dataLenPtr is null for
// types without a stored length.
std::uint8_t* TData::GetDataBuf(void* recBuf, const TFieldDesc& field, std::uint16_t*& dataLenPtr) {
    dataLenPtr =
        field.HasValueLen() ? reinterpret_cast<std::uint16_t*>(Bytes(recBuf) + field.Offset()) : nullptr;
    return Bytes(recBuf) + field.DataOffset();
}

void* TData::GetFieldBuf(void* recBuf, const TFieldDesc& field, int& dataLen, bool& isBlank,
                         bool& nativeBuffer) {
    if (field.HasParent()) {
        void* value = nullptr;
        std::uint16_t len = 0;
        // For a child, the address comes from the parent object. If nativeBuffer comes back false,
        // the value is a separate allocation, which GetField releases with std::free.
        GetChildField(field, recBuf, nativeBuffer, isBlank, len, value);
        dataLen = len;
        return value;
    }
    isBlank = GetNull(field, recBuf);
    std::uint16_t* lenPtr;
    std::uint8_t* dataBuf = GetDataBuf(recBuf, field, lenPtr);
    dataLen = storage_detail::LoadLen(lenPtr);
    nativeBuffer = true;
    // This is the raw slot even when isBlank is true; for the ext types it contains a pointer, not
    // the text or bytes.
    return dataBuf;
}

void* TData::GetMappedFieldBuf(void* recBuf, const TFieldDesc& field, int& dataLen, TDataType& dataType,
                               bool& hasParent, bool& isFixed, bool& isBlank, bool& nativeBuffer) {
    // The descriptive outputs are set before any early return, so they are valid for blank and
    // child fields too.
    dataType = field.DataType();
    hasParent = field.HasParent();
    isFixed = field.Fixed();
    if (field.HasParent()) {
        void* value = nullptr;
        std::uint16_t len = 0;
        GetChildField(field, recBuf, nativeBuffer, isBlank, len, value);
        dataLen = len;
        return value;
    }
    dataLen = 0;
    nativeBuffer = true;
    isBlank = GetNull(field, recBuf);
    const TDataType t = field.DataType();
    // Blank plain values and blank ext values have nothing to map. Other complex fields go on even
    // when blank, since their slot holds an object handle that the caller may still need.
    if (isBlank && (!field.IsComplex() || t == dtExtString || t == dtExtWideString || t == dtExtVarBytes))
        return nullptr;
    std::uint16_t* lenPtr;
    std::uint8_t* dataBuf = GetDataBuf(recBuf, field, lenPtr);
    if (lenPtr) dataLen = storage_detail::LoadLen(lenPtr);
    return GetMappedDataBuf(field, dataBuf, dataLen, dataType, hasParent, isFixed, nativeBuffer);
}

// ---------------------------------------------------------------------------
// Native field data
// ---------------------------------------------------------------------------

namespace {

// Lone LF becomes CR LF; the result is cut to destLen units and zero-ended.
template <class Ch> int AddCR(const Ch* src, int srcLen, Ch* dest, int destLen) {
    // dest needs room for destLen + 1 units, because the closing zero is written after the last
    // counted one. The source ends at srcLen or at its first zero, whichever comes first.
    int o = 0;
    for (int i = 0; i < srcLen && o < destLen && src[i] != 0; ++i) {
        // An existing CR LF is copied as a pair and the extra step skips its LF, which would
        // otherwise gain a second CR.
        if (src[i] == Ch('\r') && i + 1 < srcLen && src[i + 1] == Ch('\n')) {
            dest[o++] = Ch('\r');
            if (o < destLen) dest[o++] = Ch('\n');
            ++i;
        } else if (src[i] == Ch('\n')) {
            // The cut can fall inside a pair: "a\nb" with destLen 3 gives "a\r\n" and loses the b,
            // while destLen 2 gives "a\r".
            dest[o++] = Ch('\r');
            if (o < destLen) dest[o++] = Ch('\n');
        } else {
            dest[o++] = src[i];
        }
    }
    dest[o] = 0;
    return o;
}

} // namespace

int AddCRString(const char* source, int sourceLen, char* dest, int destLen) {
    return AddCR(source, sourceLen, dest, destLen);
}
int AddCRUnicode(const char16_t* source, int sourceLen, char16_t* dest, int destLen) {
    return AddCR(source, sourceLen, dest, destLen);
}

// dataLen arrives as the stored length, in characters for text and in bytes for binary types, and
// is changed where the delivered length differs. The caller must supply a dest large enough for
// the type, including the terminator or length prefix added below. The last flag is not used here.
void TData::GetFieldData(const TFieldDesc& field, void* dataBuf, int& dataLen, void* dest, bool) {
    const TDataType t = field.DataType();
    switch (t) {
    case dtString:
    case dtExtString: {
        // The inline type keeps its characters in the slot, the ext type a pointer to them. A null
        // pointer is delivered as an empty string.
        const char* src =
            t == dtExtString ? static_cast<const char*>(LoadPtr(dataBuf)) : static_cast<const char*>(dataBuf);
        auto* out = static_cast<char*>(dest);
        if (!src) {
            dataLen = 0;
            out[0] = 0;
        } else if (NeedConvertEOL()) {
            // Converted text can grow, so it is cut at the declared field length rather than at
            // the stored length; a buffer of Length + 1 characters is always enough.
            dataLen = AddCR(src, dataLen, out, field.Length());
        } else {
            std::memcpy(out, src, size_t(dataLen));
            out[dataLen] = 0;
        }
        break;
    }
    case dtWideString:
    case dtExtWideString: {
        const char16_t* src = t == dtExtWideString ? static_cast<const char16_t*>(LoadPtr(dataBuf))
                                                   : static_cast<const char16_t*>(dataBuf);
        auto* out = static_cast<char16_t*>(dest);
        if (!src) {
            dataLen = 0;
            out[0] = 0;
        } else if (NeedConvertEOL()) {
            dataLen = AddCR(src, dataLen, out, field.Length());
        } else {
            // The length counts UTF-16 units, hence the factor 2 for the byte count.
            std::memcpy(out, src, size_t(dataLen) * 2);
            out[dataLen] = 0;
        }
        break;
    }
    case dtUInt32:
        std::memcpy(dest, dataBuf, 4);
        break;
    case dtFMTBCD:
        std::memcpy(dest, dataBuf, 34);
        break;
    case dtDate:
        // Date and time values pass through a conversion that is told whether the value comes from
        // a child field, as such values need not have the record's own format.
        GetDateFromBuf(dataBuf, dest, field.HasParent(), dfDate);
        break;
    case dtTime:
        GetDateFromBuf(dataBuf, dest, field.HasParent(), dfTime);
        break;
    case dtDateTime:
        GetDateFromBuf(dataBuf, dest, field.HasParent(), dfMSecs);
        break;
    case dtBytes:
        std::memcpy(dest, dataBuf, size_t(dataLen));
        break;
    case dtVarBytes: {
        // The slot holds the bare bytes with the length stored apart, but the delivered form
        // starts with a 16-bit length. Five bytes of data therefore fill seven bytes of dest.
        const std::uint16_t len = std::uint16_t(dataLen);
        std::memcpy(dest, &len, 2);
        std::memcpy(Bytes(dest) + 2, dataBuf, len);
        break;
    }
    case dtExtVarBytes: {
        // The heap buffer holds the 16-bit length and the bytes.
        const void* src = LoadPtr(dataBuf);
        std::uint16_t len = 0;
        if (src) std::memcpy(&len, src, 2);
        std::memcpy(dest, &len, 2);
        if (src) std::memcpy(Bytes(dest) + 2, static_cast<const std::uint8_t*>(src) + 2, len);
        dataLen = len;
        break;
    }
    case dtVariant: {
        // The value is assigned, not copied as raw memory, so dest must point to a constructed
        // Variant. A missing object gives an empty one.
        auto* obj = static_cast<TVariantObject*>(TSharedObject::FromHandle(LoadPtr(dataBuf)));
        *static_cast<Variant*>(dest) = obj ? obj->Value : Variant();
        break;
    }
    case dtGuid:
        std::memcpy(dest, dataBuf, size_t(dataLen));
        // The terminator goes after the counted bytes, so dest needs dataLen + 1 bytes.
        Bytes(dest)[dataLen] = 0;
        break;
    default:
        // For a blob only the handle is copied, not the content; the receiver then refers to the
        // same object as the record.
        std::memcpy(dest, dataBuf, field.IsBlob() ? sizeof(void*) : size_t(field.Size()));
        break;
    }
}

void TData::GetField(const TFieldDesc& field, void* recBuf, void* dest, int& destLen, bool needConvert,
                     bool& isBlank) {
    destLen = 0;
    isBlank = GetNull(field, recBuf);
    // A null dest turns the call into a pure null test.
    if (!dest) return;
    const TDataType t = field.DataType();
    // A blank value leaves dest untouched with destLen 0. The exception is complex fields that are
    // neither ext types nor variants: their handle is delivered even when isBlank is true.
    if (isBlank && !(field.IsComplex() && !IsExtType(t) && t != dtVariant)) return;
    if (field.HasParent()) {
        void* value = nullptr;
        std::uint16_t len = 0;
        bool blank = true, native = true;
        GetChildField(field, recBuf, native, blank, len, value);
        if (value) {
            destLen = len;
            GetFieldData(field, value, destLen, dest, needConvert);
            // A non-native value was allocated for this call, so it is released as soon as
            // GetFieldData has copied it. A native one still belongs to the parent object and must
            // not be freed.
            if (!native) std::free(value);
        }
    } else {
        std::uint16_t* lenPtr;
        std::uint8_t* dataBuf = GetDataBuf(recBuf, field, lenPtr);
        destLen = storage_detail::LoadLen(lenPtr);
        GetFieldData(field, dataBuf, destLen, dest, needConvert);
    }
    if (isBlank || destLen <= 0) return;
    switch (field.GetMapDataType()) {
    case dtString:
    case dtExtString:
        // Fixed and variable length text have separate trim switches. Trailing blanks and zeros
        // are both removed, so "ab" followed by two blanks goes from length 4 to 2 and is ended
        // anew; leading blanks stay.
        if (field.Fixed() ? FTrimFixedChar : FTrimVarChar) {
            auto* s = static_cast<char*>(dest);
            while (destLen > 0 && (s[destLen - 1] == ' ' || s[destLen - 1] == 0))
                --destLen;
            s[destLen] = 0;
        }
        break;
    case dtWideString:
    case dtExtWideString:
        if (field.Fixed() ? FTrimFixedChar : FTrimVarChar) {
            auto* s = static_cast<char16_t*>(dest);
            while (destLen > 0 && (s[destLen - 1] == u' ' || s[destLen - 1] == 0))
                --destLen;
            s[destLen] = 0;
        }
        break;
    // A short value is filled with zeros up to the mapped length, so the receiver sees no leftover
    // bytes, but destLen still reports the real count. With 4 bytes and a mapped length of 8,
    // bytes 4 to 7 are cleared.
    case dtBytes:
        if (destLen < field.GetMapLength())
            std::memset(Bytes(dest) + destLen, 0, size_t(field.GetMapLength() - destLen));
        break;
    default:
        break;
    }
}

void TData::PutFieldData(const TFieldDesc& field, void* dataBuf, std::uint16_t* dataLenPtr,
                         const void* valuePtr, int valueLen, bool, bool isDatabaseValue) {
    const TDataType t = field.DataType();
    // The cast to 16 bits relies on the cases below having limited n to the field length first.
    auto setLen = [&](int n) { storage_detail::StoreLen(dataLenPtr, std::uint16_t(n)); };
    switch (t) {
    case dtString: {
        // Longer input is silently cut to the declared length. The slot needs one more byte than
        // that, for the terminator.
        const int n = std::min<int>(valueLen, field.Length());
        std::memcpy(dataBuf, valuePtr, size_t(n));
        Bytes(dataBuf)[n] = 0;
        setLen(n);
        break;
    }
    case dtExtString: {
        const int n = std::min<int>(valueLen, field.Length());
        // The slot owns its heap string, so the old one is given back before the new pointer
        // replaces it. This requires the slot to hold null or a live buffer from FStringHeap at
        // all times.
        FStringHeap->DisposeBuf(LoadPtr(dataBuf));
        StorePtr(dataBuf, FStringHeap->AllocStr(static_cast<const char*>(valuePtr), n));
        setLen(n);
        break;
    }
    case dtWideString: {
        const int n = std::min<int>(valueLen, field.Length());
        std::memcpy(dataBuf, valuePtr, size_t(n) * 2);
        // The terminator is written as two bytes at byte offset 2 * n, since n counts UTF-16
        // units.
        std::memset(Bytes(dataBuf) + 2 * n, 0, 2);
        setLen(n);
        break;
    }
    case dtExtWideString: {
        const int n = std::min<int>(valueLen, field.Length());
        FStringHeap->DisposeBuf(LoadPtr(dataBuf));
        StorePtr(dataBuf, FStringHeap->AllocWideStr(static_cast<const char16_t*>(valuePtr), n));
        setLen(n);
        break;
    }
    case dtFloat: {
        double v;
        std::memcpy(&v, valuePtr, 8);
        // Values from the database are stored exactly as delivered; only values set by the
        // application are rounded to the field's scale.
        if (!isDatabaseValue) v = SetScale(v, field.Scale());
        std::memcpy(dataBuf, &v, 8);
        break;
    }
    case dtDate:
        PutDateToBuf(dataBuf, valuePtr, field.HasParent(), dfDate);
        break;
    case dtTime:
        PutDateToBuf(dataBuf, valuePtr, field.HasParent(), dfTime);
        break;
    case dtDateTime:
        PutDateToBuf(dataBuf, valuePtr, field.HasParent(), dfMSecs);
        break;
    case dtBytes: {
        const int n = std::min<int>(valueLen, field.Length());
        std::memcpy(dataBuf, valuePtr, size_t(n));
        setLen(n);
        break;
    }
    case dtVarBytes:
    case dtExtVarBytes: {
        // Null input is handled here because the code below reads the length out of the value
        // itself.
        if (!valuePtr) {
            if (t == dtExtVarBytes) {
                FStringHeap->DisposeBuf(LoadPtr(dataBuf));
                StorePtr(dataBuf, nullptr);
            } else {
                std::memset(dataBuf, 0, 4);
            }
            setLen(0);
            break;
        }
        // The value starts with its own 16-bit length, which decides how much is copied; valueLen
        // plays no part for these types. The length is limited to the field length before it is
        // used.
        std::uint16_t len;
        std::memcpy(&len, valuePtr, 2);
        if (len > field.Length()) len = field.Length();
        const auto* src = static_cast<const std::uint8_t*>(valuePtr) + 2;
        if (t == dtVarBytes) {
            std::memcpy(dataBuf, src, len);
        } else {
            FStringHeap->DisposeBuf(LoadPtr(dataBuf));
            // The heap block repeats the length in front of the data, which is the layout
            // GetFieldData expects when it reads the value back. Three data bytes take a block of
            // five.
            auto* buf = static_cast<std::uint8_t*>(FStringHeap->NewBuf(len + 2));
            std::memcpy(buf, &len, 2);
            std::memcpy(buf + 2, src, len);
            StorePtr(dataBuf, buf);
        }
        setLen(len);
        break;
    }
    case dtVariant: {
        // The variant moves into the field's object; the source is emptied.
        auto* obj = static_cast<TVariantObject*>(TSharedObject::FromHandle(LoadPtr(dataBuf)));
        auto* source = const_cast<Variant*>(static_cast<const Variant*>(valuePtr));
        if (obj) obj->Value = *source;
        source->Clear();
        break;
    }
    case dtGuid: {
        const int n = std::min<int>(valueLen, field.Length());
        std::memcpy(dataBuf, valuePtr, size_t(n));
        Bytes(dataBuf)[n] = 0;
        setLen(n);
        break;
    }
    default: {
        // The usual sizes are copied without a library call.
        const size_t size = field.IsBlob() ? sizeof(void*) : size_t(field.Size());
        if (size == 8)
            std::memcpy(dataBuf, valuePtr, 8);
        else if (size == 4)
            std::memcpy(dataBuf, valuePtr, 4);
        else if (size == 2)
            std::memcpy(dataBuf, valuePtr, 2);
        else
            std::memcpy(dataBuf, valuePtr, size);
        break;
    }
    }
}

void TData::PutField(const TFieldDesc& field, void* recBuf, const void* valuePtr, int valueLen,
                     bool needConvert, bool isDatabaseValue) {
    // Simple constraints are checked before anything is written, so an exception from the check
    // leaves the record as it was. Complex constraints are not checked here.
    if (field.CustomConstraint() && !field.CustomConstraint()->ComplexConstraint())
        CheckConstraint(field, recBuf, valuePtr, valueLen, *field.CustomConstraint());
    // Past this point the value is known to be non-null, which most branches of PutFieldData
    // depend on because they copy from it without a test.
    if (!valuePtr) {
        SetNull(field, recBuf, true);
        SetChanged(field, recBuf, true);
        return;
    }
    if (field.HasParent()) {
        PutChildField(field, recBuf, valuePtr, std::uint16_t(valueLen));
        return;
    }
    std::uint16_t* lenPtr =
        field.HasValueLen() ? reinterpret_cast<std::uint16_t*>(Bytes(recBuf) + field.Offset()) : nullptr;
    PutFieldData(field, Bytes(recBuf) + field.DataOffset(), lenPtr, valuePtr, valueLen, needConvert,
                 isDatabaseValue);
    const TDataType t = field.DataType();
    // The range test relies on the text types standing next to each other in the type numbering,
    // from dtString to dtExtWideString. It looks at the length just stored, so the data must be
    // written first.
    const bool emptyText =
        lenPtr && t >= dtString && t <= dtExtWideString && storage_detail::LoadLen(lenPtr) == 0;
    // The flag is written in both directions: a normal value clears an earlier null, while an
    // empty text becomes null if either option is on.
    SetNull(field, recBuf, emptyText && (FSetEmptyStrToNull || FRequireEmptyStrToNull));
    SetChanged(field, recBuf, true);
}

// ---------------------------------------------------------------------------
// Text helpers
// ---------------------------------------------------------------------------

std::string TData::GetFieldString(const TFieldDesc& field, void* recBuf) {
    const TDataType t = field.DataType();
    const bool wide = t == dtWideString || t == dtExtWideString || t == dtFixedWideChar;
    if (field.IsBlob()) {
        if (GetNull(field, recBuf)) return {};
        return GetBlob(field, recBuf)->AsAnsiString();
    }
    // Room for the declared length plus the terminator that GetFieldData writes, doubled for wide
    // text. A wide field of length 10 gets 11 * 2 + 4 = 26 bytes.
    std::vector<std::uint8_t> buf((size_t(field.Length()) + 1) * (wide ? 2 : 1) + 4, 0);
    int len = 0;
    bool blank = true;
    GetField(field, recBuf, buf.data(), len, false, blank);
    if (blank) return {};
    // For wide types len counts UTF-16 units, not bytes, so it can serve directly as the length of
    // the view.
    if (wide) return ::WideToAnsi(std::u16string_view(reinterpret_cast<char16_t*>(buf.data()), size_t(len)));
    return std::string(reinterpret_cast<char*>(buf.data()), size_t(len));
}

void TData::PutFieldString(const TFieldDesc& field, void* recBuf, const std::string& value) {
    const TDataType t = field.DataType();
    if (field.IsBlob()) {
        // The text goes into the existing blob object and bypasses PutField, so neither its
        // constraint check nor its rule for empty strings applies.
        GetBlob(field, recBuf)->SetAsAnsiString(value);
        SetNull(field, recBuf, false);
        return;
    }
    if (t == dtWideString || t == dtExtWideString || t == dtFixedWideChar) {
        const std::u16string w = ::AnsiToWide(value);
        // The size is passed in UTF-16 units, the measure PutFieldData uses for wide types.
        PutField(field, recBuf, w.c_str(), int(w.size()));
    } else {
        PutField(field, recBuf, value.c_str(), int(value.size()));
    }
}

// ---------------------------------------------------------------------------
// Blobs
// ---------------------------------------------------------------------------

TBlob* TData::GetBlob(const TFieldDesc& field, void* recBuf) {
    if (!field.IsBlob()) throw Exception("Field is not BLOB");
    void* handle = nullptr;
    if (field.HasParent()) {
        // A member of a structured value: its object lives in that value.
        bool isNative = true, isNull = true;
        std::uint16_t len = 0;
        void* place = nullptr;
        GetChildField(field, recBuf, isNative, isNull, len, place);
        // For a child, the parent object returns the address of the place that holds the handle,
        // so one more load is needed to reach the handle.
        if (place) handle = LoadPtr(place);
    } else {
        handle = LoadPtr(Bytes(recBuf) + field.DataOffset());
    }
    // A blob field is expected to have its object attached before its content is used; this method
    // does not create one.
    MEMDATA_ASSERT(handle != nullptr, "Object for field " + field.Name() + " (" +
                                          std::to_string(field.FieldNo() - 1) + ") = nil");
    return static_cast<TBlob*>(TSharedObject::FromHandle(handle));
}

void TData::SetBlob(const TFieldDesc& field, void* recBuf, TBlob* blob) {
    if (!field.IsBlob()) throw Exception("Field is not BLOB");
    // Replaces only the handle. The null flag and the object that was attached before are left to
    // the caller.
    StorePtr(Bytes(recBuf) + field.DataOffset(), blob ? blob->GetGCHandle() : nullptr);
}

namespace {
// Switches the blob to its rollback content for the length of one call and switches it back even
// if that call throws. The destructor sets the mode to false instead of restoring an earlier
// state, so scopes on the same blob must not be nested.
struct RollbackScope {
    TBlob& blob;
    RollbackScope(TBlob& b, bool on) : blob(b) { blob.SetUseRollback(on); }
    ~RollbackScope() { blob.SetUseRollback(false); }
};
} // namespace

// Position, count and result are in bytes of the encoding the caller asked for. If the blob stores
// the other encoding, positions are translated, the text is read into a temporary and converted. A
// count of 0 asks for everything, so dest must then hold the whole converted text.
std::uint32_t TData::ReadBlob(TBlob& blob, std::uint32_t position, std::uint32_t count, void* dest,
                              bool fromRollback, bool trueUnicode) {
    RollbackScope scope(blob, fromRollback);
    if (trueUnicode == blob.IsUnicode()) return blob.Read(position, count, dest);
    if (trueUnicode) {
        // Caller counts UTF-16 bytes of 8-bit text.
        const std::uint32_t pos = blob.TranslatePositionToUni(position);
        const std::uint32_t cnt = count == 0 ? 0 : blob.TranslatePositionToUni(count);
        std::string bytes(cnt == 0 ? blob.GetSize() : cnt, '\0');
        // Read may return less than asked for, and the surplus zeros must not be converted as
        // text.
        bytes.resize(blob.Read(pos, cnt, bytes.data()));
        const std::u16string w = ::AnsiToWide(bytes);
        std::memcpy(dest, w.data(), w.size() * 2);
        return std::uint32_t(w.size() * 2);
    }
    const std::uint32_t pos = blob.TranslatePositionToAnsi(position);
    const std::uint32_t cnt = count == 0 ? 0 : blob.TranslatePositionToAnsi(count);
    // The byte count is turned into UTF-16 units, with one spare unit so that an odd count is not
    // rounded down: 5 bytes give 3 units.
    std::u16string w((cnt == 0 ? blob.GetSize() : cnt) / 2 + 1, u'\0');
    const std::uint32_t got = blob.Read(pos, cnt, w.data());
    w.resize(got / 2);
    const std::string a = ::WideToAnsi(w);
    std::memcpy(dest, a.data(), a.size());
    return std::uint32_t(a.size());
}

std::uint32_t TData::ReadBlob(const TFieldDesc& field, void* recBuf, std::uint32_t position,
                              std::uint32_t count, void* dest, bool fromRollback, bool trueUnicode) {
    return ReadBlob(*GetBlob(field, recBuf), position, count, dest, fromRollback, trueUnicode);
}

void TData::WriteBlob(TBlob& blob, std::uint32_t position, std::uint32_t count, const void* source,
                      bool trueUnicode) {
    // Must come before the write, so that rollback is already enabled when the content changes.
    blob.EnableRollback();
    if (trueUnicode == blob.IsUnicode()) {
        blob.Write(position, count, source);
    } else if (!trueUnicode) {
        // 8-bit text into a Unicode blob.
        const std::u16string w = ::AnsiToWide(std::string_view(static_cast<const char*>(source), count));
        // count measures the source in 8-bit characters, while the blob is written in bytes of its
        // own encoding: "abc" with count 3 becomes 6 bytes.
        blob.Write(blob.TranslatePositionToAnsi(position), std::uint32_t(w.size() * 2), w.data());
    } else {
        // Here count is in bytes of UTF-16, so half of it is the number of units.
        const std::string a =
            ::WideToAnsi(std::u16string_view(static_cast<const char16_t*>(source), count / 2));
        blob.Write(blob.TranslatePositionToUni(position), std::uint32_t(a.size()), a.data());
    }
}

void TData::WriteBlob(const TFieldDesc& field, void* recBuf, std::uint32_t position, std::uint32_t count,
                      const void* source, bool trueUnicode) {
    WriteBlob(*GetBlob(field, recBuf), position, count, source, trueUnicode);
    SetNull(field, recBuf, false);
}

std::uint32_t TData::TruncateBlob(TBlob& blob, std::uint32_t size, bool trueUnicode) {
    blob.EnableRollback();
    if (trueUnicode != blob.IsUnicode())
        size = trueUnicode ? blob.TranslatePositionToUni(size) : blob.TranslatePositionToAnsi(size);
    blob.Truncate(size);
    // The result is in the blob's own encoding, not the caller's. It suits a test for zero but
    // should not be compared with the size passed in when the encodings differ.
    return size;
}

std::uint32_t TData::TruncateBlob(const TFieldDesc& field, void* recBuf, std::uint32_t size,
                                  bool trueUnicode) {
    const std::uint32_t applied = TruncateBlob(*GetBlob(field, recBuf), size, trueUnicode);
    // Cutting a blob down to nothing makes the field null, unlike storing an empty string through
    // PutFieldString.
    if (applied == 0) SetNull(field, recBuf, true);
    return applied;
}

std::uint32_t TData::GetBlobSize(TBlob& blob, bool fromRollback, bool trueUnicode) {
    RollbackScope scope(blob, fromRollback);
    // The size is reported in the caller's encoding, so it matches the positions and counts used
    // with ReadBlob.
    if (trueUnicode == blob.IsUnicode()) return blob.GetSize();
    return trueUnicode ? blob.GetSizeUni() : blob.GetSizeAnsi();
}

std::uint32_t TData::GetBlobSize(const TFieldDesc& field, void* recBuf, bool fromRollback, bool trueUnicode) {
    // Testing for null first also means that a null field needs no attached object, which GetBlob
    // would insist on.
    if (GetNull(field, recBuf)) return 0;
    return GetBlobSize(*GetBlob(field, recBuf), fromRollback, trueUnicode);
}

void TData::SetBlobSize(TBlob& blob, std::uint32_t newSize, bool fromRollback, bool trueUnicode) {
    RollbackScope scope(blob, fromRollback);
    if (trueUnicode == blob.IsUnicode()) {
        blob.SetSize(newSize);
    } else if (trueUnicode) {
        const std::uint32_t uni = blob.GetSizeUni();
        // Growth is worked out as a difference in the caller's measure and then scaled, one stored
        // byte standing for two UTF-16 bytes. With GetSize() 10, GetSizeUni() 20 and newSize 30,
        // the blob is set to 10 + 10 / 2 = 15 bytes.
        if (uni < newSize)
            blob.SetSize(blob.GetSize() + (newSize - uni) / 2);
        else
            blob.Truncate(blob.TranslatePositionToUni(newSize));
    } else {
        const std::uint32_t ansi = blob.GetSizeAnsi();
        // The reverse scaling: each missing 8-bit character needs two stored bytes. With GetSize()
        // 20, GetSizeAnsi() 10 and newSize 15, the blob grows to 20 + 2 * 5 = 30 bytes.
        if (ansi < newSize)
            blob.SetSize(blob.GetSize() + 2 * (newSize - ansi));
        else
            blob.Truncate(blob.TranslatePositionToAnsi(newSize));
    }
}
