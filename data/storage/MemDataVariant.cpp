// Field values as variants: reading a record-buffer value into a variant and
// storing a variant into a field by the field's type.
#include "data/storage/AnsiText.h"
#include "data/storage/MemData.h"

#include "framework/Bcd.h"
#include "framework/Currency.h"
#include "framework/NumberFormat.h"
#include "framework/SQLTimeStamp.h"
#include "platform/ScopeExit.h"

#include <cmath>
#include <cstring>

// Converts record fields to and from Variant, choosing the byte layout by the field's type. On
// reading, the field-level methods test the null flag, find the value and its length with
// GetDataBuf, and pass both to GetDataAsVariant. On writing, PutFieldAsVariant deals with null
// itself, leaves the conversion to PutDataAsVariant and updates the flags afterwards. Both
// switches must agree on each layout: data inside the record, a pointer to a string heap block, or
// a handle to a shared blob or variant object.
double MemDataSetScale(double value, int scale);

namespace {

// Copies with memcpy because a field may start at any offset of the record, where a direct typed
// read could be misaligned.
template <class T> T Load(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}
template <class T> void Store(void* p, T v) {
    std::memcpy(p, &v, sizeof(T));
}

// Being noreturn lets floatOf leave d unset on its failing branch.
[[noreturn]] void CannotConvert() {
    throw EConvertError("Cannot convert type");
}

bool IsText(TVarType t) {
    return t == varString || t == varUString || t == varOleStr;
}

// Integer value of a numeric or text variant for the 8- to 32-bit fields;
// a value beyond 32 bits raises instead of being cut.
std::int64_t IntegerOf(const Variant& v) {
    if (IsText(v.VType())) return StrToInt(v.AsString());
    if (!VarTypeIsNumeric(v.VType())) CannotConvert();
    return v.AsInteger();
}

// The same for 64-bit fields: text is parsed as a 64-bit integer, so large
// values keep their digits.
std::int64_t Integer64Of(const Variant& v) {
    if (IsText(v.VType())) return StrToInt64(v.AsString());
    if (!VarTypeIsNumeric(v.VType())) CannotConvert();
    return v.AsInt64();
}

// Drops trailing blanks and NULs only. A value made up of blanks becomes empty text, not Null.
std::string TrimmedAnsi(std::string s, bool trim) {
    if (trim)
        while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
            s.pop_back();
    return s;
}

} // namespace

// Reads one value whose null flag the caller has already tested. dataLen counts characters for
// text, char16_t units for wide text and bytes for byte arrays; the numeric types ignore it. The
// two unnamed parameters play no part.
void TData::GetDataAsVariant(const void* dataBuf, int dataLen, TDataType dataType, TDataType, bool,
                             bool isFixed, Variant& value, bool useRollback) {
    const bool trim = isFixed ? FTrimFixedChar : FTrimVarChar;
    switch (dataType) {
    case dtString:
    case dtExtString: {
        // dtExtString keeps a pointer in the record, dtString the characters themselves. A null
        // pointer gives empty text, and the length comes from dataLen, not from a terminator.
        const char* p =
            dataType == dtExtString ? Load<const char*>(dataBuf) : static_cast<const char*>(dataBuf);
        value = Variant::FromAnsi(TrimmedAnsi(p ? std::string(p, size_t(dataLen)) : std::string(), trim));
        break;
    }
    case dtWideString:
    case dtExtWideString: {
        const char16_t* p = dataType == dtExtWideString ? Load<const char16_t*>(dataBuf)
                                                        : static_cast<const char16_t*>(dataBuf);
        std::u16string s = p ? std::u16string(p, size_t(dataLen)) : std::u16string();
        if (trim)
            while (!s.empty() && (s.back() == u' ' || s.back() == 0))
                s.pop_back();
        value = Variant(std::u16string_view(s));
        break;
    }
    case dtInt8:
        value = Variant(Load<signed char>(dataBuf));
        break;
    case dtInt16:
        value = Variant(Load<short>(dataBuf));
        break;
    case dtInt32:
        value = Variant(Load<int>(dataBuf));
        break;
    case dtInt64:
        value = Variant(Load<long long>(dataBuf));
        break;
    case dtUInt64:
        value = Variant(Load<unsigned long long>(dataBuf));
        break;
    case dtUInt8:
        value = Variant(Load<unsigned char>(dataBuf));
        break;
    case dtUInt16:
        value = Variant(Load<unsigned short>(dataBuf));
        break;
    case dtUInt32:
        value = Variant(Load<unsigned>(dataBuf));
        break;
    case dtSingle:
        value = Variant(double(Load<float>(dataBuf)));
        break;
    case dtFloat:
    case dtCurrency:
        value = Variant(Load<double>(dataBuf));
        break;
    case dtExtended: {
        long double v = 0;
        // The field holds ten bytes, and v starts at zero so that the bytes not copied are
        // defined. Narrowing to double may lose digits.
        std::memcpy(&v, dataBuf, 10);
        value = Variant(double(v));
        break;
    }
    case dtBCD:
        value = Variant(Currency::FromRaw(Load<std::int64_t>(dataBuf)));
        break;
    case dtFMTBCD:
        value = Variant(Load<TBcd>(dataBuf));
        break;
    case dtDate:
    case dtTime:
    case dtDateTime:
        value = Variant::FromDate(Load<double>(dataBuf));
        break;
    case dtSQLTimeStamp:
        value = Variant(Load<TSQLTimeStamp>(dataBuf));
        break;
    case dtSQLTimeStampOffset:
        value = Variant(Load<TSQLTimeStampOffset>(dataBuf));
        break;
    case dtBoolean:
        // Tests for non-zero instead of 1, since the Put side can store other numbers here.
        value = Variant(Load<std::uint16_t>(dataBuf) != 0);
        break;
    case dtBytes:
    case dtVarBytes:
        value = Variant::FromBytes(std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(dataBuf),
                                                                 size_t(std::max(dataLen, 0))));
        break;
    case dtExtVarBytes: {
        // The pointer leads to a block that starts with a 16-bit byte count. The count is taken
        // from there, dataLen is not used, and the data begins at p + 2.
        const auto* p = Load<const std::uint8_t*>(dataBuf);
        const size_t n = p ? Load<std::uint16_t>(p) : 0;
        value = Variant::FromBytes(std::span<const std::uint8_t>(p ? p + 2 : p, n));
        break;
    }
    case dtVariant: {
        auto* obj = static_cast<TVariantObject*>(TSharedObject::FromHandle(Load<void*>(dataBuf)));
        value = obj ? obj->Value : Variant();
        break;
    }
    case dtGuid:
        value =
            Variant::FromAnsi(dataLen == 0 ? std::string("{00000000-0000-0000-0000-000000000000}")
                                           : std::string(static_cast<const char*>(dataBuf), size_t(dataLen)));
        break;
    default:
        if (IsBlobDataType(dataType)) {
            auto* blob = static_cast<TBlob*>(TSharedObject::FromHandle(Load<void*>(dataBuf)));
            if (!blob) {
                value = Null();
                break;
            }
            // The mode belongs to the blob object, not to this call, so it is switched on only if
            // it was off. A mode the caller had already set stays as it was.
            const bool rollback = useRollback && !blob->UseRollback() && blob->CanRollback();
            if (rollback) blob->SetUseRollback(true);
            {
                // Restores the mode even when reading the blob throws; otherwise later reads would
                // still get the rollback content.
                platform::ScopeExit cleanup([&] {
                    if (rollback) blob->SetUseRollback(false);
                });
                if (blob->IsNull())
                    value = Null();
                else if (dataType == dtBlob)
                    value = Variant::FromBytes(blob->AsBytes());
                else
                    value = Variant(std::u16string_view(blob->AsWideString()));
            }
            break;
        }
        throw EConvertError("Cannot convert type " + std::to_string(dataType));
    }
}

void TData::GetFieldAsVariant(const TFieldDesc& field, void* recBuf, Variant& value, bool useRollback) {
    // The flag alone decides: the data bytes of a null field are not looked at.
    if (GetNull(field, recBuf)) {
        value = Null();
        return;
    }
    std::uint16_t* lenPtr;
    const std::uint8_t* dataBuf = GetDataBuf(recBuf, field, lenPtr);
    GetDataAsVariant(dataBuf, storage_detail::LoadLen(lenPtr), field.DataType(), field.SubDataType(),
                     field.HasParent(), field.Fixed(), value, useRollback);
}

// Works like GetFieldAsVariant, but for a flat buffer swaps each pointer-holding type for its
// inline twin first. Without the swap, the first characters of the value would be taken for an
// address.
void TData::GetMappedFieldAsVariant(const TFieldDesc& field, void* recBuf, Variant& value, bool useRollback,
                                    bool flatRecBuf) {
    if (GetNull(field, recBuf)) {
        value = Null();
        return;
    }
    std::uint16_t* lenPtr;
    const std::uint8_t* dataBuf = GetDataBuf(recBuf, field, lenPtr);
    TDataType type = field.DataType();
    if (flatRecBuf) {
        // The value lies in the buffer itself.
        if (type == dtExtString)
            type = dtString;
        else if (type == dtExtWideString)
            type = dtWideString;
        else if (type == dtExtVarBytes)
            type = dtVarBytes;
    }
    GetDataAsVariant(dataBuf, storage_detail::LoadLen(lenPtr), type, field.SubDataType(), field.HasParent(),
                     field.Fixed(), value, useRollback);
}

// Writes one value; PutFieldAsVariant has already handled Null and Empty. len is the capacity in
// characters or bytes: longer text is cut to it without an error, while an inline byte array that
// is too long fails an assertion. The null and changed flags are left to the caller.
void TData::PutDataAsVariant(void* dataBuf, std::uint16_t* dataLenPtr, TDataType dataType, int len, int scale,
                             bool, const Variant& value, bool isDatabaseValue) {
    const TVarType vt = value.VType();
    auto setLen = [&](int n) { storage_detail::StoreLen(dataLenPtr, std::uint16_t(n)); };
    // The scale applies to fractional kinds and to text. Integer variants have no fraction to
    // round, and values flagged with isDatabaseValue are stored with the digits they have.
    auto floatOf = [&]() -> double {
        double d;
        if (IsText(vt))
            d = StrToFloat(value.AsString());
        else if (VarTypeIsNumeric(vt))
            d = value.AsDouble();
        else
            CannotConvert();
        const bool exactKind = vt == varSmallint || vt == varInteger || vt == varShortInt || vt == varByte ||
                               vt == varWord || vt == varLongWord || vt == varInt64 || vt == varUInt64;
        return exactKind || isDatabaseValue ? d : MemDataSetScale(d, scale);
    };
    switch (dataType) {
    case dtString:
    case dtExtString: {
        if (!VarTypeIsNumeric(vt) && !IsText(vt) && vt != varBoolean && vt != varDate) CannotConvert();
        std::string s = value.AsAnsiString();
        if (int(s.size()) > len) s.resize(size_t(len));
        if (dataType == dtString) {
            std::memcpy(dataBuf, s.data(), s.size());
            // Inline text needs room for len + 1 characters, as the terminator follows even a text
            // that fills the field.
            static_cast<char*>(dataBuf)[s.size()] = 0;
        } else {
            // The record holds the pointer to the old block, so that block is released before the
            // slot is overwritten. The slot must therefore not contain garbage on entry, even if
            // the field was null until now.
            FStringHeap->DisposeBuf(Load<void*>(dataBuf));
            Store(dataBuf, FStringHeap->AllocStr(s.c_str(), int(s.size())));
        }
        setLen(int(s.size()));
        break;
    }
    case dtWideString:
    case dtExtWideString: {
        if (!VarTypeIsNumeric(vt) && !IsText(vt) && vt != varBoolean && vt != varDate) CannotConvert();
        std::u16string s = value.AsWideString();
        if (int(s.size()) > len) s.resize(size_t(len));
        if (dataType == dtWideString) {
            std::memcpy(dataBuf, s.data(), s.size() * 2);
            Store(static_cast<std::uint8_t*>(dataBuf) + 2 * s.size(), char16_t(0));
        } else {
            FStringHeap->DisposeBuf(Load<void*>(dataBuf));
            Store(dataBuf, FStringHeap->AllocWideStr(s.c_str(), int(s.size())));
        }
        setLen(int(s.size()));
        break;
    }
    case dtInt8:
    case dtUInt8: {
        const std::int64_t v = IntegerOf(value);
        // An 8-bit field may take one or two bytes, and len tells which. With one byte, 200 in a
        // dtUInt8 field is written as the bits of -56 and read back as 200 through unsigned char.
        MEMDATA_ASSERT(len == 1 || len == 2, "Invalid length of an 8-bit integer field");
        if (len == 1)
            Store(dataBuf, std::int8_t(v));
        else
            Store(dataBuf, std::int16_t(v));
        break;
    }
    case dtInt16:
    case dtUInt16:
        // One signed store serves both types because the bits are the same: 40000 is written as
        // -25536, and a dtUInt16 read gives 40000 again.
        Store(dataBuf, std::int16_t(IntegerOf(value)));
        break;
    case dtInt32:
        Store(dataBuf, std::int32_t(IntegerOf(value)));
        break;
    case dtInt64:
        Store(dataBuf, Integer64Of(value));
        break;
    case dtUInt32:
        // Goes through 64 bits, since text such as "4000000000" does not fit a signed 32-bit
        // integer. Floating kinds are rounded with halves away from zero, so 2.5 becomes 3.
        if (IsText(vt))
            Store(dataBuf, std::uint32_t(StrToInt64(value.AsString())));
        else if (vt == varSingle || vt == varDouble || vt == varCurrency)
            Store(dataBuf, std::uint32_t(std::int64_t(std::llround(value.AsDouble()))));
        else
            Store(dataBuf, std::uint32_t(Integer64Of(value)));
        break;
    case dtUInt64:
        if (vt == varUInt64)
            Store(dataBuf, value.AsUInt64());
        else if (IsText(vt)) {
            // Text holds the full unsigned range; a minus sign makes it signed.
            const std::string s = value.AsString();
            std::uint64_t u;
            if (TryStrToUInt64(s, u))
                Store(dataBuf, u);
            else
                Store(dataBuf, std::uint64_t(StrToInt64(s)));
        } else
            Store(dataBuf, std::uint64_t(Integer64Of(value)));
        break;
    case dtSingle:
        Store(dataBuf, float(floatOf()));
        break;
    case dtFloat:
    case dtCurrency:
        Store(dataBuf, floatOf());
        break;
    case dtExtended: {
        const long double v = floatOf();
        std::memset(dataBuf, 0, 10);
        // Copies just the ten bytes that GetDataAsVariant reads. A full long double could run over
        // into the next field.
        std::memcpy(dataBuf, &v, 10);
        break;
    }
    case dtBCD:
        Store(dataBuf, value.AsCurrency().Raw());
        break;
    case dtFMTBCD:
        Store(dataBuf, value.AsBcd());
        break;
    case dtDate:
    case dtTime:
    case dtDateTime:
        Store(dataBuf, value.AsDateTime());
        break;
    case dtSQLTimeStamp:
        Store(dataBuf, value.AsSQLTimeStamp());
        break;
    case dtSQLTimeStampOffset:
        Store(dataBuf, value.AsSQLTimeStampOffset());
        break;
    // Boolean and text variants are stored as 1 or 0. A number such as -1 is stored as it is and
    // still reads back as true.
    case dtBoolean:
        if (vt == varBoolean)
            Store(dataBuf, std::int16_t(value.AsBoolean() ? 1 : 0));
        else if (IsText(vt))
            Store(dataBuf, std::int16_t(value.AsBoolean() ? 1 : 0));
        else
            Store(dataBuf, std::int16_t(Integer64Of(value)));
        break;
    case dtBytes:
    case dtVarBytes:
    case dtExtVarBytes: {
        MEMDATA_ASSERT(vt == (varArray | varByte), "Invalid VType");
        const std::vector<std::uint8_t> bytes = value.AsBytes();
        if (dataType == dtExtVarBytes) {
            FStringHeap->DisposeBuf(Load<void*>(dataBuf));
            // The two extra bytes hold the count that the reader expects in front of the data.
            auto* buf = static_cast<std::uint8_t*>(FStringHeap->NewBuf(int(bytes.size()) + 2));
            Store(buf, std::uint16_t(bytes.size()));
            if (!bytes.empty()) std::memcpy(buf + 2, bytes.data(), bytes.size());
            Store(dataBuf, buf);
        } else {
            MEMDATA_ASSERT(int(bytes.size()) <= len, "Invalid data size");
            if (!bytes.empty()) std::memcpy(dataBuf, bytes.data(), bytes.size());
        }
        setLen(int(bytes.size()));
        break;
    }
    case dtBlob:
    case dtMemo: {
        // The record must already hold a blob object: its content is replaced, while the handle in
        // the record stays the same.
        auto* blob = static_cast<TBlob*>(TSharedObject::FromHandle(Load<void*>(dataBuf)));
        MEMDATA_ASSERT(blob != nullptr, "Blob of a variant value is nil");
        if (vt == (varArray | varByte))
            blob->SetAsBytes(value.AsBytes());
        else
            blob->SetAsAnsiString(value.AsAnsiString());
        break;
    }
    case dtWideMemo: {
        auto* blob = static_cast<TBlob*>(TSharedObject::FromHandle(Load<void*>(dataBuf)));
        MEMDATA_ASSERT(blob != nullptr, "Blob of a variant value is nil");
        blob->SetAsWideString(value.AsWideString());
        break;
    }
    case dtVariant: {
        auto* obj = static_cast<TVariantObject*>(TSharedObject::FromHandle(Load<void*>(dataBuf)));
        MEMDATA_ASSERT(obj != nullptr, "Variant object is nil");
        obj->Value = value;
        break;
    }
    case dtGuid: {
        std::string s = value.AsAnsiString();
        if (int(s.size()) > len) s.resize(size_t(len));
        std::memcpy(dataBuf, s.data(), s.size());
        static_cast<char*>(dataBuf)[s.size()] = 0;
        setLen(int(s.size()));
        break;
    }
    default:
        CannotConvert();
    }
}

// Null and Empty are both recorded as null and leave the data bytes alone. The field is marked as
// changed in either case.
void TData::PutFieldAsVariant(const TFieldDesc& field, void* recBuf, const Variant& value,
                              bool isDatabaseValue) {
    if (value.IsNull() || value.IsEmpty()) {
        SetNull(field, recBuf, true);
        SetChanged(field, recBuf, true);
        return;
    }
    std::uint16_t* lenPtr;
    std::uint8_t* dataBuf = GetDataBuf(recBuf, field, lenPtr);
    // For types without a value length, the low 16 bits of Size() are passed, which is how
    // PutDataAsVariant can tell a one-byte integer field from a two-byte one.
    const int len = field.HasValueLen() ? field.Length() : (field.Size() & 0xFFFF);
    PutDataAsVariant(dataBuf, lenPtr, field.DataType(), len, field.Scale(), field.HasParent(), value,
                     isDatabaseValue);
    // The flags come after the conversion, so a value that cannot be converted raises while both
    // flags are still as they were.
    SetNull(field, recBuf, false);
    SetChanged(field, recBuf, true);
}
