// Parameter descriptors: value access by item, arrays for batch execution,
// object values and the encryption of values of encrypted fields.
#include "data/access/CRParamDesc.h"

#include "data/access/AccessAssert.h"
#include "data/access/CRAccess.h"
#include "data/access/CRProps.h"
#include "data/access/DAConsts.h"
#include "data/storage/MemBlob.h"
#include "framework/NumberFormat.h"
#include "framework/Text.h"

#include <utility>

namespace {

// Empty and null variants both count as no value. The null flag and EncryptValue rely on this, so
// a missing value is stored as it is and is not encrypted.
bool IsNullOrEmpty(const Variant& v) {
    return v.IsEmpty() || v.IsNull();
}

bool HoldsObject(const Variant& v) {
    return v.VType() == varUnknown;
}

// Returns null both when the variant holds no object and when the held object is not a
// TSharedObject, so callers need one check for the two cases.
TSharedObject* ObjectOf(const Variant& v) {
    if (!HoldsObject(v)) return nullptr;
    return dynamic_cast<TSharedObject*>(v.AsObject());
}

std::vector<std::uint8_t> ToBytes(const std::string& s) {
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

std::vector<std::uint8_t> Utf16Bytes(const std::u16string& s) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(s.size() * 2);
    // The low byte goes first whatever the byte order of the machine, so the encryptor gets the
    // same bytes on every platform: U+20AC gives AC 20.
    for (char16_t c : s) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return bytes;
}

// Upper-case hex digits, two per byte: how text columns hold encrypted values.
std::string HexText(const std::vector<std::uint8_t>& Bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    s.reserve(2 * Bytes.size());
    for (std::uint8_t b : Bytes) {
        // The high half of the byte comes first: 0x4F gives digits[4] and digits[15], the text
        // "4F".
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// An encryptor that hands back nothing for a non-empty value must not let
// the clear value through to the server in its place.
std::vector<std::uint8_t> EncryptOrFail(const TEncryptValueProc& Encryptor,
                                        const std::vector<std::uint8_t>& Plain) {
    std::vector<std::uint8_t> stored = Encryptor(Plain);
    if (stored.empty() && !Plain.empty()) throw Exception("The field encryptor returned no value");
    return stored;
}

[[noreturn]] void CantEncrypt(TDataType type) {
    throw Exception(Format(dacons::SDataTypeCantBeEncrypted, {std::to_string(type)}));
}

} // namespace

TParamDesc::TParamDesc() = default;

TParamDesc::~TParamDesc() {
    if (FParamObject) FParamObject->Free();
    if (FEncryptedBlob) FEncryptedBlob->Free();
}

void TParamDesc::SetParamObject(TSharedObject* Value) {
    if (Value == FParamObject) return;
    // The new object is counted before the old one is released, so an object kept alive only
    // through the old one survives the exchange.
    if (Value) Value->AddRef();
    if (FParamObject) FParamObject->Free();
    FParamObject = Value;
}

// Drops the reference to the caller's array without touching its elements. A single value in FData
// survives, so SetSize and SetDataType do not lose a scalar value.
void TParamDesc::FreeBuffer() {
    if (FValueArr) {
        FValueArr = nullptr;
        FData = Variant();
    }
}

Variant* TParamDesc::GetItemPtr(int Index) {
    // Index 0 passes this check whatever FArraySize is, and with fewer than two values it leads to
    // FData. From two values on, the index must also lie within the vector, because SetArraySize
    // can set a count while no array is attached: size 5 without an array raises the error even
    // for index 0.
    if (Index < 0 || (Index >= 1 && Index >= FArraySize)) throw ERangeError(dacons::SArrayIndexOutOfRange);
    if (FArraySize < 2) return &FData;
    if (!FValueArr || Index >= static_cast<int>(FValueArr->size()))
        throw ERangeError(dacons::SArrayIndexOutOfRange);
    return &(*FValueArr)[static_cast<size_t>(Index)];
}

bool TParamDesc::GetItemNull(int Index) const {
    // With one value the flag answers. In an array it says nothing about single elements, since
    // SetValueArr sets it to false, so the element itself is examined: a blob by its own null
    // state, another object by its presence.
    if (FArraySize < 2) return FIsNull;
    const Variant* item = GetItemPtr(Index);
    if (IsObjectValue()) {
        TSharedObject* obj = ObjectOf(*item);
        if (!obj) return true;
        if (auto* blob = dynamic_cast<TBlob*>(obj)) return blob->IsNull();
        return false;
    }
    return IsNullOrEmpty(*item);
}

void TParamDesc::SetItemNull(int Index, bool Value) {
    // Passing false changes nothing; an element stops being null when a value is stored in it.
    if (!Value) return;
    if (FArraySize < 2) {
        SetNull(true);
        return;
    }
    Variant* item = GetItemPtr(Index);
    if (IsObjectValue()) {
        if (auto* blob = dynamic_cast<TBlob*>(ObjectOf(*item))) blob->Clear();
    } else {
        *item = Null();
    }
}

TSharedObject* TParamDesc::GetItemObject(int Index) const {
    return ObjectOf(*GetItemPtr(Index));
}

void TParamDesc::SetItemObject(int Index, TSharedObject* Value) {
    Variant* item = GetItemPtr(Index);
    if (ObjectOf(*item) == Value && Value) return;
    *item = Value ? Value->ToVariant() : Null();
}

Variant TParamDesc::GetItemValue(int Index) const {
    return *GetItemPtr(Index);
}

void TParamDesc::SetItemValue(int Index, const Variant& Value) {
    Variant* item = GetItemPtr(Index);
    item->Clear();
    *item = FEncryptor ? EncryptValue(Value) : Value;
    // The flag describes the single value, so array elements leave it alone. It is taken from the
    // plain value, not from the encrypted one.
    if (FArraySize <= 1) FIsNull = IsNullOrEmpty(Value);
}

void TParamDesc::Assign(const TParamDesc& Source) {
    FName = Source.FName;
    FDataType = Source.FDataType;
    FSubDataType = Source.FSubDataType;
    FParamType = Source.FParamType;
    FSize = Source.FSize;
    FIsNull = Source.FIsNull;
    FIsBound = Source.FIsBound;
    FConvertEOL = Source.FConvertEOL;
    FNational = Source.FNational;
}

void TParamDesc::Clear() {
    SetArraySize(1);
    SetParamObject(nullptr);
}

int TParamDesc::GetMaxStringSize(TCRConnection* Connection) const {
    Variant v;
    if (Connection && Connection->GetProp(prMaxStringSize, v)) return v.AsInteger();
    // 0 means that no limit is known: there is no connection, or it does not answer the property.
    return 0;
}

void TParamDesc::SetDataType(TDataType Value) {
    if (Value == FDataType) return;
    FreeBuffer();
    FDataType = Value;
}

void TParamDesc::SetArraySize(int Value) {
    if (Value == FArraySize) return;
    FreeBuffer();
    FArraySize = Value;
}

void TParamDesc::SetSize(int Value) {
    if (Value == FSize) return;
    FreeBuffer();
    FSize = Value;
}

void TParamDesc::SetValue(const Variant& Value) {
    FreeBuffer();
    FData = FEncryptor ? EncryptValue(Value) : Value;
    FIsNull = IsNullOrEmpty(Value);
}

// With an encryptor the stored form is a new variant, so there is nothing to take over and
// SetValue does the work. Otherwise the null flag has to be read before the move, which may leave
// Value empty.
void TParamDesc::TakeValue(Variant&& Value) {
    if (FEncryptor) {
        SetValue(Value);
        return;
    }
    FreeBuffer();
    FIsNull = IsNullOrEmpty(Value);
    FData = std::move(Value);
}

void TParamDesc::SetValueArr(std::vector<Variant>* PValueArr) {
    FreeBuffer();
    FValueArr = PValueArr;
    FData = Variant();
    // The count is read from the vector once, here. Elements appended later stay out of reach,
    // because GetItemPtr refuses indexes from FArraySize on.
    FArraySize = PValueArr ? static_cast<int>(PValueArr->size()) : 1;
    FIsNull = false;
}

bool TParamDesc::IsObjectValue() const {
    return FDataType == dtBlob || FDataType == dtMemo || FDataType == dtWideMemo || FDataType == dtObject;
}

TSharedObject* TParamDesc::GetObject() const {
    return ObjectOf(FData);
}

void TParamDesc::SetObject(TSharedObject* Value) {
    TSharedObject* obj = FEncryptor ? EncryptObject(Value) : Value;
    FData = obj ? obj->ToVariant() : Variant();
}

// For a scalar the data follows the flag in both directions: false replaces the value with an
// empty variant, so a value has to be set after this call, not before it. Objects and arrays keep
// their data, and only the flag changes.
void TParamDesc::SetNull(bool Value) {
    FIsNull = Value;
    if (!HoldsObject(FData) && FArraySize <= 1 && !FValueArr) FData = Value ? Null() : Variant();
}

Variant TParamDesc::EncryptValue(const Variant& Value) const {
    ACCESS_ASSERT(FEncryptor != nullptr, dacons::SAssertionFailure, "CRAccess");
    if (IsNullOrEmpty(Value)) return Value;
    // The data type is used twice: first to choose the bytes to encrypt, then to choose the form
    // of the result. Text and memo types get hex digits, so 16 encrypted bytes become 32
    // characters; blob and byte types keep the raw bytes.
    std::vector<std::uint8_t> plain;
    switch (FDataType) {
    case dtString:
    case dtExtString:
    case dtBlob:
    case dtMemo:
    case dtWideMemo:
        plain = ToBytes(Value.AsAnsiString());
        break;
    case dtWideString:
    case dtExtWideString:
        plain = Utf16Bytes(Value.AsWideString());
        break;
    case dtBytes:
    case dtVarBytes:
    case dtExtVarBytes:
        plain = (Value.VType() == (varArray | varByte)) ? Value.AsBytes() : ToBytes(Value.AsAnsiString());
        break;
    default:
        CantEncrypt(FDataType);
    }
    const std::vector<std::uint8_t> stored = EncryptOrFail(FEncryptor, plain);
    switch (FDataType) {
    case dtString:
    case dtExtString:
    case dtMemo:
        return Variant::FromAnsi(HexText(stored));
    case dtWideString:
    case dtExtWideString:
    case dtWideMemo: {
        const std::string hex = HexText(stored);
        return Variant(std::u16string_view(std::u16string(hex.begin(), hex.end())));
    }
    default:
        return Variant::FromBytes(stored);
    }
}

// Builds the encrypted copy in a blob of its own and does not write to the source. The descriptor
// holds one such blob at a time and releases the former one on the next call, so the returned
// pointer is borrowed. The plain bytes are copied out before that release.
TSharedObject* TParamDesc::EncryptObject(TSharedObject* Value) {
    if (!Value) return nullptr;
    if (FDataType != dtBlob && FDataType != dtMemo && FDataType != dtWideMemo) CantEncrypt(FDataType);
    auto* source = dynamic_cast<TBlob*>(Value);
    if (!source) CantEncrypt(FDataType);
    std::vector<std::uint8_t> plain;
    if (FDataType == dtBlob)
        plain = source->AsBytes();
    else if (FDataType == dtWideMemo && source->IsUnicode())
        plain = Utf16Bytes(source->AsWideString());
    else
        plain = ToBytes(source->AsAnsiString());
    if (FEncryptedBlob) FEncryptedBlob->Free();
    FEncryptedBlob = new TCompressedBlob(false); // counted by FEncryptedBlob, freed in the destructor
    const std::vector<std::uint8_t> stored = EncryptOrFail(FEncryptor, plain);
    if (FDataType == dtBlob) {
        FEncryptedBlob->SetAsBytes(stored);
    } else {
        // Memo columns hold the stored form as hex text.
        const std::string hex = HexText(stored);
        FEncryptedBlob->SetAsBytes(std::vector<std::uint8_t>(hex.begin(), hex.end()));
    }
    return FEncryptedBlob;
}

// ---- lists ------------------------------------------------------------------

TParamDesc* TParamDescs::Add(std::unique_ptr<TParamDesc> Item) {
    // The descriptors are allocated one by one, so the returned pointer stays valid while the list
    // grows, until Clear or Truncate removes the item.
    FItems.push_back(std::move(Item));
    return FItems.back().get();
}

int TParamDescs::IndexByName(const std::string& Name) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i] && SameText(FItems[i]->GetName(), Name)) return static_cast<int>(i);
    return -1;
}

TParamDesc* TParamDescs::FindParam(const std::string& Name) const {
    int i = IndexByName(Name);
    return i >= 0 ? FItems[static_cast<size_t>(i)].get() : nullptr;
}

std::vector<TParamDesc*> TParamDescs::FindParams(const std::vector<std::string_view>& Names) const {
    std::vector<TParamDesc*> found(Names.size(), nullptr);
    // Two ASCII names of different lengths never match: most descriptors
    // are passed over without a comparison.
    std::vector<char> ascii(FItems.size());
    for (size_t i = 0; i < FItems.size(); ++i)
        ascii[i] = FItems[i] && IsAsciiText(FItems[i]->GetName());
    // Results keep the order of Names, and the first matching descriptor wins, as in IndexByName.
    // For the ASCII name "ID" an ASCII item "PRICE" is skipped by its length alone; a name with
    // other characters goes to SameText whatever its length.
    for (size_t n = 0; n < Names.size(); ++n) {
        const std::string_view name = Names[n];
        if (name.empty()) continue;
        const bool asciiName = IsAsciiText(name);
        for (size_t i = 0; i < FItems.size(); ++i) {
            if (!FItems[i]) continue;
            const std::string& itemName = FItems[i]->GetName();
            if (asciiName && ascii[i] && itemName.size() != name.size()) continue;
            if (SameText(itemName, name)) {
                found[n] = FItems[i].get();
                break;
            }
        }
    }
    return found;
}

TParamDesc* TParamDescs::ParamByName(const std::string& Name) const {
    TParamDesc* p = FindParam(Name);
    ACCESS_ASSERT(p != nullptr, dacons::SAssertionFailure, "CRAccess");
    return p;
}

TDAParamInfo* TDAParamsInfo::Add() {
    if (FSpare.empty()) {
        FItems.push_back(std::make_unique<TDAParamInfo>());
    } else {
        // A spare item still carries its former name and references, so it is reset to the
        // defaults before it is handed out.
        FItems.push_back(std::move(FSpare.back()));
        FSpare.pop_back();
        *FItems.back() = TDAParamInfo();
    }
    return FItems.back().get();
}

// The items move to the spare list and are not freed. Pointers from earlier Add calls must be
// dropped all the same, as later Adds overwrite those items for other occurrences.
void TDAParamsInfo::Clear() {
    // Last first, so that the next Adds take them in their former order.
    for (auto it = FItems.rbegin(); it != FItems.rend(); ++it)
        FSpare.push_back(std::move(*it));
    FItems.clear();
}
