// Parameters: typed accessors over the parameter's variant, copying from
// fields and other parameters, and the collection searched by name.
#include "framework/DB.h"

#include "framework/DBConsts.h"
#include "framework/DateTime.h"
#include "framework/NumberFormat.h"
#include "framework/Text.h"

using namespace framework::dbconsts;

// ---------------------------------------------------------------------------
// TParam
// ---------------------------------------------------------------------------

TParam::TParam(TCollection* ACollection) : TCollectionItem(ACollection) {
    // The type stays ftUnknown, so the first SetAsVariant derives it from the value it is given.
    FData = Null();
}

TParam::TParam(TParams* AParams, TParamType AParamType) : TCollectionItem(AParams), FParamType(AParamType) {
    FData = Null();
}

// Null when the parameter sits in a plain TCollection, which the first constructor accepts.
TParams* TParam::Params() const {
    return dynamic_cast<TParams*>(Collection());
}

// Common path of the typed setters. It replaces whatever type the parameter had, so SetAsInteger
// on an ftFloat parameter turns it into ftInteger. The parameter counts as bound whatever the
// value is.
void TParam::SetTypedValue(TFieldType Type, const Variant& Value) {
    FDataType = Type;
    FData = Value;
    FBound = true;
}

// A known type is kept and the value is stored as it comes, without conversion; only ftUnknown is
// replaced by a type derived from the variant. A Null value leaves the parameter bound, an Empty
// one unbinds it, although GetIsNull is true for both.
void TParam::SetAsVariant(const Variant& Value) {
    if (GetDataType() == ftUnknown) SetDataTypeValue(VarTypeToDataType(Value.VType()));
    FData = Value;
    FBound = !Value.IsEmpty();
}

// Drops the value only: type, name and the bound flag stay, so callers that need another bound
// state set it afterwards.
void TParam::Clear() {
    FData = Null();
}

// The parameter's type, not the variant's, picks the text form. The same stored date-time reads as
// a date under ftDate and as a time under ftTime. Null reads as an empty string, so use IsNull to
// tell the two apart.
std::string TParam::GetAsString() const {
    if (GetIsNull()) return {};
    switch (GetDataType()) {
    case ftBoolean:
        return FData.AsBoolean() ? "True" : "False";
    case ftDate:
        return DateToStr(FData.AsDateTime());
    case ftTime:
        return TimeToStr(FData.AsDateTime());
    case ftDateTime:
        return DateTimeToStr(FData.AsDateTime());
    default:
        return FData.AsString();
    }
}

// ftFixedChar survives the assignment; any other type becomes ftString.
void TParam::SetAsString(const std::string& Value) {
    SetTypedValue(GetDataType() == ftFixedChar ? ftFixedChar : ftString, Variant(Value));
}

// Converts the result of the virtual GetAsString, so a descendant that overrides that method
// changes this text as well.
std::string TParam::GetAsAnsiString() const {
    return Utf8ToCp1252(GetAsString());
}

void TParam::SetAsAnsiString(const std::string& Value) {
    SetTypedValue(GetDataType() == ftFixedChar ? ftFixedChar : ftString, Variant::FromAnsi(Value));
}

std::u16string TParam::GetAsWideString() const {
    return Utf8ToUtf16(GetAsString());
}

// The wide counterpart of SetAsString: ftFixedWideChar is kept, any other type becomes
// ftWideString.
void TParam::SetAsWideString(const std::u16string& Value) {
    SetTypedValue(GetDataType() == ftFixedWideChar ? ftFixedWideChar : ftWideString,
                  Variant(std::u16string_view(Value)));
}

// As in the other numeric getters, null reads as zero and never reaches the variant's conversion.
std::int32_t TParam::GetAsInteger() const {
    return GetIsNull() ? 0 : FData.AsInteger();
}
void TParam::SetAsInteger(std::int32_t Value) {
    SetTypedValue(ftInteger, Variant(int(Value)));
}
// Takes 32 bits but stores 16, so the caller must keep to the range: 70000 would be stored as
// 4464. SetAsWord, SetAsShortInt and SetAsByte narrow in the same way; 300 as a byte becomes 44.
void TParam::SetAsSmallInt(std::int32_t Value) {
    SetTypedValue(ftSmallint, Variant(short(Value)));
}
void TParam::SetAsWord(std::int32_t Value) {
    SetTypedValue(ftWord, Variant(static_cast<unsigned short>(Value)));
}
void TParam::SetAsShortInt(std::int32_t Value) {
    SetTypedValue(ftShortint, Variant(static_cast<signed char>(Value)));
}
void TParam::SetAsByte(std::int32_t Value) {
    SetTypedValue(ftByte, Variant(static_cast<unsigned char>(Value)));
}
// Reads through 64 bits because the upper half of the unsigned range, 2147483648 to 4294967295,
// does not fit a signed 32-bit integer.
std::uint32_t TParam::GetAsLongWord() const {
    return GetIsNull() ? 0 : std::uint32_t(FData.AsInt64());
}
void TParam::SetAsLongWord(std::uint32_t Value) {
    SetTypedValue(ftLongWord, Variant(unsigned(Value)));
}
std::int64_t TParam::GetAsLargeInt() const {
    return GetIsNull() ? 0 : FData.AsInt64();
}
void TParam::SetAsLargeInt(std::int64_t Value) {
    SetTypedValue(ftLargeint, Variant(static_cast<long long>(Value)));
}
double TParam::GetAsFloat() const {
    return GetIsNull() ? 0 : FData.AsDouble();
}
void TParam::SetAsFloat(double Value) {
    SetTypedValue(ftFloat, Variant(Value));
}
float TParam::GetAsSingle() const {
    return float(GetAsFloat());
}
void TParam::SetAsSingle(float Value) {
    SetTypedValue(ftSingle, Variant(Value));
}
Currency TParam::GetAsCurrency() const {
    return GetIsNull() ? Currency() : FData.AsCurrency();
}
void TParam::SetAsCurrency(Currency Value) {
    SetTypedValue(ftCurrency, Variant(Value));
}
// Stores the same Currency variant as SetAsCurrency; only the type differs.
void TParam::SetAsBCD(Currency Value) {
    SetTypedValue(ftBCD, Variant(Value));
}
TBcd TParam::GetAsFMTBCD() const {
    return GetIsNull() ? TBcd() : FData.AsBcd();
}
void TParam::SetAsFMTBCD(const TBcd& Value) {
    SetTypedValue(ftFMTBcd, Variant(Value));
}
bool TParam::GetAsBoolean() const {
    return GetIsNull() ? false : FData.AsBoolean();
}
void TParam::SetAsBoolean(bool Value) {
    SetTypedValue(ftBoolean, Variant(Value));
}
TDateTime TParam::GetAsDateTime() const {
    return GetIsNull() ? 0 : FData.AsDateTime();
}
void TParam::SetAsDateTime(TDateTime Value) {
    SetTypedValue(ftDateTime, Variant::FromDate(Value));
}
// The time part is not cut off. SetAsDate, SetAsTime and SetAsDateTime store the value alike, and
// the type alone tells readers such as GetAsString which part counts.
void TParam::SetAsDate(TDateTime Value) {
    SetTypedValue(ftDate, Variant::FromDate(Value));
}
void TParam::SetAsTime(TDateTime Value) {
    SetTypedValue(ftTime, Variant::FromDate(Value));
}
TSQLTimeStamp TParam::GetAsSQLTimeStamp() const {
    return GetIsNull() ? NullSQLTimeStamp : FData.AsSQLTimeStamp();
}
void TParam::SetAsSQLTimeStamp(const TSQLTimeStamp& Value) {
    SetTypedValue(ftTimeStamp, Variant(Value));
}
TSQLTimeStampOffset TParam::GetAsSQLTimeStampOffset() const {
    return GetIsNull() ? TSQLTimeStampOffset{} : FData.AsSQLTimeStampOffset();
}
void TParam::SetAsSQLTimeStampOffset(const TSQLTimeStampOffset& Value) {
    SetTypedValue(ftTimeStampOffset, Variant(Value));
}
std::vector<std::uint8_t> TParam::GetAsBytes() const {
    if (GetIsNull()) return {};
    return FData.AsBytes();
}
// Same bytes as SetAsBlob, but typed ftVarBytes instead of ftBlob.
void TParam::SetAsBytes(const std::vector<std::uint8_t>& Value) {
    SetTypedValue(ftVarBytes, Variant::FromBytes(Value));
}
void TParam::SetAsBlob(const std::vector<std::uint8_t>& Value) {
    SetTypedValue(ftBlob, Variant::FromBytes(Value));
}
void TParam::SetAsMemo(const std::string& Value) {
    SetTypedValue(ftMemo, Variant(Value));
}

void TParam::SetText(const std::string& Value) {
    // Text keeps the type and converts to it.
    switch (GetDataType()) {
    case ftUnknown:
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftFixedWideChar:
    case ftMemo:
    case ftWideMemo:
        // Goes through SetAsVariant so that a parameter of unknown type also gets a type from the
        // string variant.
        SetAsVariant(Variant(Value));
        break;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftShortint:
    case ftByte:
    case ftAutoInc:
        FData = Variant(StrToInt(Value));
        FBound = true;
        break;
    case ftLargeint:
    case ftLongWord:
        // 64 bits are needed for ftLongWord too, whose values may exceed the signed 32-bit range.
        FData = Variant(static_cast<long long>(StrToInt64(Value)));
        FBound = true;
        break;
    case ftFloat:
    case ftSingle:
    case ftExtended:
        FData = Variant(StrToFloat(Value));
        FBound = true;
        break;
    case ftCurrency:
    case ftBCD:
        FData = Variant(StrToCurr(Value));
        FBound = true;
        break;
    case ftFMTBcd:
        FData = Variant(StrToBcd(Value));
        FBound = true;
        break;
    case ftBoolean:
        // Any text other than "True" or "T", in whatever case, gives False without an error.
        FData = Variant(SameText(Value, "True") || SameText(Value, "T"));
        FBound = true;
        break;
    case ftDate:
        // StrToDate throws EConvertError on bad text before anything is assigned, so the old value
        // and bound flag survive. The time and date-time cases behave alike.
        FData = Variant::FromDate(StrToDate(Value));
        FBound = true;
        break;
    case ftTime:
        FData = Variant::FromDate(StrToTime(Value));
        FBound = true;
        break;
    case ftDateTime:
        FData = Variant::FromDate(StrToDateTime(Value));
        FBound = true;
        break;
    default:
        // Types without a conversion of their own, such as blobs, keep their type and hold the
        // text as a string variant.
        FData = Variant(Value);
        FBound = true;
        break;
    }
}

TFieldType TParam::VarTypeToDataType(TVarType VarType) {
    // The mask removes flags such as varArray, so the switch sees the bare element type.
    switch (VarType & varTypeMask) {
    case varSmallint:
        return ftSmallint;
    case varInteger:
        return ftInteger;
    case varSingle:
        return ftSingle;
    case varDouble:
        return ftFloat;
    case varCurrency:
        return ftCurrency;
    // A date variant does not say whether it means a date, a time or both, so the widest type is
    // chosen.
    case varDate:
        return ftDateTime;
    case varOleStr:
    case varUString:
        return ftWideString;
    case varString:
        return ftString;
    case varBoolean:
        return ftBoolean;
    case varShortInt:
        return ftShortint;
    case varByte:
        // An array of bytes is binary data and a single byte is a number; the flag is read from
        // the unmasked type.
        return (VarType & varArray) ? ftBlob : ftByte;
    case varWord:
        return ftWord;
    case varLongWord:
        return ftLongWord;
    case varInt64:
        return ftLargeint;
    case varSQLTimeStamp:
        return ftTimeStamp;
    case varSQLTimeStampOffset:
        return ftTimeStampOffset;
    case varFMTBcd:
        return ftFMTBcd;
    default:
        // Leaves the parameter untyped, so a later SetAsVariant tries again.
        return ftUnknown;
    }
}

// Copies the whole definition along with the value. The value is written straight to FData rather
// than through SetAsVariant, which would work out the bound flag anew.
void TParam::AssignParam(const TParam* Param) {
    if (!Param) return;
    SetDataTypeValue(Param->DataType());
    if (Param->IsNull())
        Clear();
    else
        FData = Param->FData;
    // Set after the value, so that a null parameter which was bound stays bound in the copy.
    FBound = Param->FBound;
    FName = Param->FName;
    // A direction already set here wins. Parameters freshly added by TParams::Assign have none and
    // take the source's, while those updated by AssignValues keep their own.
    if (FParamType == ptUnknown) FParamType = Param->FParamType;
    FSize = Param->FSize;
    FPrecision = Param->FPrecision;
    FNumericScale = Param->FNumericScale;
}

// The field supplies the type and Value the content, so a value other than the field's current one
// can be passed under the field's type.
void TParam::AssignFieldValue(const TField* Field, const Variant& Value) {
    if (!Field) return;
    TFieldType t = Field->DataType();
    if (auto* s = dynamic_cast<const TStringField*>(Field); s && s->FixedChar())
        t = t == ftWideString ? ftFixedWideChar : ftFixedChar;
    // Must come before SetAsVariant, which would otherwise derive the type from the variant when
    // this parameter has none.
    SetDataTypeValue(t);
    if (Value.IsNull() || Value.IsEmpty())
        Clear();
    else
        SetAsVariant(Value);
    // A null field value is still a supplied value, and Clear does not touch the flag.
    FBound = true;
}

void TParam::AssignField(const TField* Field) {
    if (!Field) return;
    AssignFieldValue(Field, Field->AsVariant());
    FName = Field->FieldName();
}

// Accepts a parameter or a field; the base class deals with any other source, null included.
void TParam::Assign(const TPersistent* Source) {
    if (auto* p = dynamic_cast<const TParam*>(Source))
        AssignParam(p);
    else if (auto* f = dynamic_cast<const TField*>(Source))
        AssignField(f);
    else
        TCollectionItem::Assign(Source);
}

// The opposite direction of AssignField: the parameter's value is written into a field.
void TParam::AssignTo(TPersistent* Dest) const {
    if (auto* f = dynamic_cast<TField*>(Dest)) {
        f->SetAsVariant(GetAsVariant());
        return;
    }
    TCollectionItem::AssignTo(Dest);
}

// ---------------------------------------------------------------------------
// TParams
// ---------------------------------------------------------------------------

TParams::TParams(TPersistent* AOwner, TItemFactory Factory)
    : TCollection(Factory ? std::move(Factory)
                          : [](TCollection* c) -> TCollectionItem* { return new TParam(c); }),
      FOwner(AOwner) {}

// Linear search; with duplicate names the first one in the list is found.
TParam* TParams::FindParam(const std::string& Value) const {
    for (int i = 0; i < Count(); ++i)
        if (SameText(Items(i)->Name(), Value)) return Items(i);
    return nullptr;
}

TParam* TParams::ParamByName(const std::string& Value) const {
    TParam* p = FindParam(Value);
    // Does not return, so the result is never null. An owner that is not a component casts to
    // null, and the message then has no name in front.
    if (!p) DatabaseErrorFmt(SParameterNotFound, {Value}, dynamic_cast<const TComponent*>(FOwner));
    return p;
}

// The cast relies on the item factory creating TParam or a descendant.
TParam* TParams::AddParam() {
    return static_cast<TParam*>(Add());
}

TParam* TParams::CreateParam(TFieldType FldType, const std::string& ParamName, TParamType ParamType) {
    TParam* p = AddParam();
    p->SetName(ParamName);
    p->SetDataType(FldType);
    p->SetParamType(ParamType);
    return p;
}

void TParams::RemoveParam(TParam* Value) {
    for (int i = 0; i < Count(); ++i)
        if (Items(i) == Value) {
            Delete(i);
            // Stop here: deleting changes the count and the positions the loop depends on.
            return;
        }
}

// Matching parameters take over type, size and bound flag as well as the value. Names missing on
// either side are skipped without an error.
void TParams::AssignValues(const TParams& Value) {
    for (int i = 0; i < Value.Count(); ++i)
        if (TParam* p = FindParam(Value.Items(i)->Name())) p->Assign(Value.Items(i));
}

// Compares position by position, so the same parameters in another order are unequal. Names must
// match in case here, unlike in FindParam. Size, precision and scale are not compared.
bool TParams::IsEqual(const TParams& Value) const {
    if (Count() != Value.Count()) return false;
    for (int i = 0; i < Count(); ++i) {
        const TParam* a = Items(i);
        const TParam* b = Value.Items(i);
        if (a->Name() != b->Name() || a->DataType() != b->DataType() || a->ParamType() != b->ParamType() ||
            a->Bound() != b->Bound() || !VarSameValue(a->Value(), b->Value()))
            return false;
    }
    return true;
}

void TParams::Assign(const TPersistent* Source) {
    if (auto* src = dynamic_cast<const TParams*>(Source)) {
        // Brackets the clearing and refilling as one update of the collection.
        BeginUpdate();
        Clear();
        for (int i = 0; i < src->Count(); ++i)
            AddParam()->Assign(src->Items(i));
        EndUpdate();
        return;
    }
    TCollection::Assign(Source);
}

// Does nothing here; it is the hook that Changed calls, for descendants to override.
void TParams::Update(TCollectionItem*) {}
