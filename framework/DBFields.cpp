// Fields of the dataset framework: value access through the dataset, text and
// variant conversions of every field class, and the field list.
#include "framework/DB.h"
#include "platform/ScopeExit.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "framework/DBConsts.h"
#include "framework/DateTime.h"
#include "framework/NumberFormat.h"
#include "framework/Streams.h"
#include "framework/Text.h"

using namespace framework::dbconsts;

namespace {

std::int64_t DateOfMSecs(TDateTime value) {
    return DateTimeToMSecs(value) / std::int64_t(MSecsPerDay);
}
std::int64_t TimeOfMSecs(TDateTime value) {
    return DateTimeToMSecs(value) % std::int64_t(MSecsPerDay);
}

template <class T> TField* MakeField(TComponent* Owner) {
    return new T(Owner);
}

} // namespace

// ---------------------------------------------------------------------------
// TField
// ---------------------------------------------------------------------------

TField::TField(TComponent* AOwner) : TComponent(AOwner) {}

TField::~TField() {
    if (FDataSet) OwnList(FDataSet, FFieldKind).Remove(this);
}

TFields& TField::OwnList(TDataSet* DataSet, TFieldKind Kind) {
    return Kind == fkAggregate ? DataSet->AggFields() : DataSet->Fields();
}

void TField::SetFieldName(const std::string& Value) {
    if (FDataSet) FDataSet->CheckInactive();
    FFieldName = Value;
}

std::string TField::FullName() const {
    if (FParentField) return FParentField->FullName() + "." + FFieldName;
    return FFieldName;
}

void TField::SetFieldKind(TFieldKind Value) {
    if (FDataSet) {
        FDataSet->CheckInactive();
        // An aggregate field changes lists with its kind.
        if ((Value == fkAggregate) != (FFieldKind == fkAggregate)) {
            OwnList(FDataSet, FFieldKind).Remove(this);
            OwnList(FDataSet, Value).Add(this);
        }
    }
    FFieldKind = Value;
}

int TField::Index() const {
    return FDataSet ? OwnList(FDataSet, FFieldKind).IndexOf(this) : -1;
}

void TField::SetSize(int Value) {
    CheckInactive();
    FSize = Value;
}

void TField::SetDataSet(TDataSet* Value) {
    if (Value == FDataSet) return;
    if (FDataSet) FDataSet->CheckInactive();
    if (Value) Value->CheckInactive();
    if (FDataSet) OwnList(FDataSet, FFieldKind).Remove(this);
    if (Value) OwnList(Value, FFieldKind).Add(this);
    FDataSet = Value;
}

void TField::CheckInactive() const {
    if (FDataSet) FDataSet->CheckInactive();
}

bool TField::CanModify() const {
    if (FReadOnly || !FDataSet) return false;
    return FDataSet->CanModify();
}

void TField::AccessError(const char* TypeName) const {
    DatabaseErrorFmt(SFieldAccessError, {DisplayName(), TypeName});
}

void TField::RangeError(const std::string& value, const std::string& min, const std::string& max) const {
    DatabaseErrorFmt(SFieldRangeError, {value, DisplayName(), min, max});
}

bool TField::GetData(void* Buffer, bool NativeFormat) const {
    if (!FDataSet) DatabaseErrorFmt(SNoDataSet, {DisplayName()});
    if (FValidating) {
        if (!FValueBuffer) return false;
        // The value under validation is in the field's native form; a BCD
        // field asked for its dataset form gets the currency, not the wider
        // packed decimal.
        if (Buffer) {
            if (FDataType == ftVariant) {
                *static_cast<Variant*>(Buffer) = *static_cast<const Variant*>(FValueBuffer);
            } else if (FDataType == ftBCD && !NativeFormat) {
                TBcd bcd;
                std::memcpy(&bcd, FValueBuffer, sizeof bcd);
                const Currency value = BCDToCurr(bcd);
                std::memcpy(Buffer, &value, sizeof value);
            } else {
                std::memcpy(Buffer, FValueBuffer, size_t(DataSize()));
            }
        }
        return true;
    }
    return FDataSet->GetFieldData(const_cast<TField*>(this), Buffer, NativeFormat);
}

namespace {
[[noreturn, gnu::noinline, gnu::cold]] void NoDataSetError(const TField& field) {
    DatabaseErrorFmt(SNoDataSet, {field.DisplayName()});
}
// TField::RangeError for an integer value, kept out of the setters' way.
[[noreturn, gnu::noinline, gnu::cold]] void IntegerRangeError(const TField& field, std::int64_t value,
                                                              std::int64_t min, std::int64_t max) {
    DatabaseErrorFmt(SFieldRangeError,
                     {std::to_string(value), field.DisplayName(), std::to_string(min), std::to_string(max)});
}
} // namespace

// Small enough to be inlined into the typed setters of this unit.
void TField::SetData(const void* Buffer, bool NativeFormat) {
    if (!FDataSet) NoDataSetError(*this);
    FDataSet->SetFieldData(this, Buffer, NativeFormat);
}

void TField::RunValidate(const void* Buffer) {
    FValueBuffer = Buffer;
    FValidating = true;
    platform::ScopeExit cleanup([&] {
        FValidating = false;
        FValueBuffer = nullptr;
    });
    OnValidate(this);
}

void TField::Change() {
    if (OnChange) OnChange(this);
}

void TField::FocusControl() {
    if (FDataSet && FDataSet->Active())
        FDataSet->DataEvent(deFocusControl, reinterpret_cast<std::intptr_t>(this));
}

bool TField::IsNull() const {
    if (FValidating) return FValueBuffer == nullptr;
    return !GetData(nullptr);
}

void TField::Clear() {
    SetData(nullptr);
}

void TField::SetVarValueChecked(const Variant& Value) {
    if (Value.IsNull() || Value.IsEmpty())
        Clear();
    else
        SetVarValue(Value);
}

std::string TField::GetAsString() const {
    std::string text;
    GetText(text, false);
    return text;
}

void TField::SetAsStringValue(const std::string&) {
    AccessError("String");
}

std::u16string TField::GetAsWideString() const {
    return Utf8ToUtf16(GetAsString());
}
void TField::SetAsWideStringValue(const std::u16string& Value) {
    SetAsStringValue(Utf16ToUtf8(Value));
}

std::vector<std::uint8_t> TField::GetAsBytes() const {
    const std::string s = GetAsAnsiString();
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

void TField::SetAsBytesValue(const std::vector<std::uint8_t>& Value) {
    SetAsAnsiStringValue(std::string(Value.begin(), Value.end()));
}

void TField::GetText(std::string& Text, bool) const {
    Text = GetAsVariant().IsNull() ? "" : GetAsVariant().AsString();
}

std::string TField::Text() const {
    std::string text;
    if (OnGetText)
        OnGetText(const_cast<TField*>(this), text, false);
    else
        GetText(text, false);
    return text;
}

std::string TField::DisplayText() const {
    std::string text;
    if (OnGetText)
        OnGetText(const_cast<TField*>(this), text, true);
    else
        GetText(text, true);
    return text;
}

void TField::SetText(const std::string& Value) {
    if (OnSetText)
        OnSetText(this, Value);
    else
        SetTextValue(Value);
}

Variant TField::OldValue() const {
    if (!FDataSet) DatabaseErrorFmt(SNoDataSet, {DisplayName()});
    return FDataSet->GetStateFieldValue(dsOldValue, const_cast<TField*>(this));
}

Variant TField::CurValue() const {
    if (!FDataSet) DatabaseErrorFmt(SNoDataSet, {DisplayName()});
    return FDataSet->GetStateFieldValue(dsCurValue, const_cast<TField*>(this));
}

Variant TField::NewValue() const {
    if (!FDataSet) DatabaseErrorFmt(SNoDataSet, {DisplayName()});
    return FDataSet->GetStateFieldValue(dsNewValue, const_cast<TField*>(this));
}

void TField::SetNewValue(const Variant& Value) {
    if (!FDataSet) DatabaseErrorFmt(SNoDataSet, {DisplayName()});
    FDataSet->SetStateFieldValue(dsNewValue, this, Value);
}

void TField::Assign(const TPersistent* Source) {
    if (!Source) {
        Clear();
        return;
    }
    if (auto* field = dynamic_cast<const TField*>(Source)) {
        SetAsVariant(field->AsVariant());
        return;
    }
    TComponent::Assign(Source);
}

void TField::Bind(bool Binding) {
    FKeyFieldList.clear();
    if (!Binding || FFieldKind != fkLookup) return;
    if (!FLookupDataSet || FKeyFields.empty() || FLookupKeyFields.empty() || FLookupResultField.empty())
        DatabaseErrorFmt(SLookupInfoError, {DisplayName()}, FDataSet);
    FKeyFieldList = FDataSet->GetFieldList(FKeyFields);
    if (FLookupDataSet->Active()) {
        FLookupDataSet->GetFieldList(FLookupKeyFields);
        FLookupDataSet->FieldByName(FLookupResultField);
    }
}

namespace {
// ASCII text needs no conversion, and most field values are ASCII.
std::string ToCp1252(const std::string& s) {
    return IsAsciiText(s) ? s : Utf8ToCp1252(s);
}
std::string ToUtf8(std::string s) {
    // Plain ASCII is handed on as it is: no copy.
    if (IsAsciiText(s)) return s;
    return Cp1252ToUtf8(s);
}
} // namespace

std::string TField::Utf8ToCp1252Text(const std::string& s) {
    return ToCp1252(s);
}
std::string TField::Cp1252ToUtf8Text(const std::string& s) {
    return ToUtf8(s);
}

// ---------------------------------------------------------------------------
// Text fields
// ---------------------------------------------------------------------------

TStringField::TStringField(TComponent* AOwner) : TField(AOwner) {
    SetDataType(ftString);
    TField::SetSize(20);
}

bool TStringField::GetValue(std::string& Value) const {
    std::string buf(size_t(Size()) + 1, '\0');
    if (!GetData(buf.data())) {
        Value.clear();
        return false;
    }
    Value.assign(buf.c_str());
    return true;
}

std::string TStringField::GetAsAnsiString() const {
    std::string v;
    GetValue(v);
    return v;
}

void TStringField::SetAsAnsiStringValue(const std::string& Value) {
    // The native value is Size() + 1 bytes, zero after the text; short
    // fields build it on the stack.
    const size_t size = size_t(std::max(Size(), 0)) + 1;
    const size_t n = std::min(Value.size(), size - 1);
    if (TDataSet* ds = DataSet(); ds && ds->SetFieldText(this, Value.data(), int(n))) return;
    char local[256];
    if (size <= sizeof local) {
        std::memcpy(local, Value.data(), n);
        std::memset(local + n, 0, size - n);
        SetData(local);
        return;
    }
    std::string buf(size, '\0');
    std::memcpy(buf.data(), Value.data(), n);
    SetData(buf.data());
}

std::string TStringField::GetAsString() const {
    return ToUtf8(GetAsAnsiString());
}
void TStringField::SetAsStringValue(const std::string& Value) {
    if (IsAsciiText(Value))
        SetAsAnsiStringValue(Value);
    else
        SetAsAnsiStringValue(Utf8ToCp1252(Value));
}

std::int32_t TStringField::GetAsInteger() const {
    const std::string s = GetAsString();
    std::int64_t v = 0;
    if (!TryStrToInt64(Trim(s), v) || v < INT32_MIN || v > INT32_MAX)
        DatabaseErrorFmt(SInvalidIntegerValue, {s, DisplayName()});
    return std::int32_t(v);
}

std::int64_t TStringField::GetAsLargeInt() const {
    const std::string s = GetAsString();
    std::int64_t v = 0;
    if (!TryStrToInt64(Trim(s), v)) DatabaseErrorFmt(SInvalidIntegerValue, {s, DisplayName()});
    return v;
}

double TStringField::GetAsFloat() const {
    const std::string s = GetAsString();
    double v = 0;
    if (!TryStrToFloat(Trim(s), v)) DatabaseErrorFmt(SInvalidFloatValue, {s, DisplayName()});
    return v;
}

void TStringField::SetAsFloatValue(double Value) {
    SetAsStringValue(FloatToStr(Value));
}

bool TStringField::GetAsBoolean() const {
    const std::string s = GetAsString();
    if (s.empty()) return false;
    switch (s[0]) {
    case 'T':
    case 't':
    case 'Y':
    case 'y':
        return true;
    case 'F':
    case 'f':
    case 'N':
    case 'n':
        return false;
    default:
        DatabaseErrorFmt(SInvalidBoolValue, {s, DisplayName()});
    }
}

TDateTime TStringField::GetAsDateTime() const {
    return StrToDateTime(GetAsString());
}
void TStringField::SetAsDateTimeValue(TDateTime Value) {
    SetAsStringValue(DateTimeToStr(Value));
}

Variant TStringField::GetAsVariant() const {
    std::string v;
    if (!GetValue(v)) return Null();
    return Variant::FromAnsi(v);
}

TGuidField::TGuidField(TComponent* AOwner) : TStringField(AOwner) {
    SetDataType(ftGuid);
    TField::SetSize(38);
}

TWideStringField::TWideStringField(TComponent* AOwner) : TStringField(AOwner) {
    SetDataType(ftWideString);
}

bool TWideStringField::GetWideValue(std::u16string& Value) const {
    std::u16string buf(size_t(Size()) + 1, u'\0');
    if (!GetData(buf.data())) {
        Value.clear();
        return false;
    }
    Value.assign(buf.c_str());
    return true;
}

std::u16string TWideStringField::GetAsWideString() const {
    std::u16string v;
    GetWideValue(v);
    return v;
}

void TWideStringField::SetAsWideStringValue(const std::u16string& Value) {
    std::u16string buf(size_t(Size()) + 1, u'\0');
    std::memcpy(buf.data(), Value.data(), std::min(Value.size(), size_t(Size())) * 2);
    SetData(buf.data());
}

std::string TWideStringField::GetAsString() const {
    return Utf16ToUtf8(GetAsWideString());
}
void TWideStringField::SetAsStringValue(const std::string& Value) {
    SetAsWideStringValue(Utf8ToUtf16(Value));
}
std::string TWideStringField::GetAsAnsiString() const {
    return Utf16ToCp1252(GetAsWideString());
}
void TWideStringField::SetAsAnsiStringValue(const std::string& Value) {
    SetAsWideStringValue(Cp1252ToUtf16(Value));
}

Variant TWideStringField::GetAsVariant() const {
    std::u16string v;
    if (!GetWideValue(v)) return Null();
    return Variant(std::u16string_view(v));
}

// ---------------------------------------------------------------------------
// Whole numbers
// ---------------------------------------------------------------------------

TIntegerField::TIntegerField(TComponent* AOwner)
    : TIntegerField(AOwner, ftInteger, 4, true, INT32_MIN, INT32_MAX) {}

TIntegerField::TIntegerField(TComponent* AOwner, TFieldType Type, int NativeSize, bool IsSigned,
                             std::int64_t Min, std::int64_t Max)
    : TNumericField(AOwner), FNativeSize(NativeSize), FSigned(IsSigned), FTypeMin(Min), FTypeMax(Max) {
    SetDataType(Type);
}

TSmallintField::TSmallintField(TComponent* AOwner)
    : TIntegerField(AOwner, ftSmallint, 2, true, INT16_MIN, INT16_MAX) {}
TShortintField::TShortintField(TComponent* AOwner)
    : TIntegerField(AOwner, ftShortint, 1, true, INT8_MIN, INT8_MAX) {}
TByteField::TByteField(TComponent* AOwner) : TIntegerField(AOwner, ftByte, 1, false, 0, UINT8_MAX) {}
TWordField::TWordField(TComponent* AOwner) : TIntegerField(AOwner, ftWord, 2, false, 0, UINT16_MAX) {}
TLongWordField::TLongWordField(TComponent* AOwner)
    : TIntegerField(AOwner, ftLongWord, 4, false, 0, UINT32_MAX) {}
TAutoIncField::TAutoIncField(TComponent* AOwner)
    : TIntegerField(AOwner, ftAutoInc, 4, true, INT32_MIN, INT32_MAX) {}
TLargeintField::TLargeintField(TComponent* AOwner)
    : TIntegerField(AOwner, ftLargeint, 8, true, INT64_MIN, INT64_MAX) {}

bool TIntegerField::GetValue(std::int64_t& Value) const {
    std::uint8_t buf[8] = {};
    if (!GetData(buf)) {
        Value = 0;
        return false;
    }
    switch (FNativeSize) {
    case 1:
        Value = FSigned ? std::int64_t(std::int8_t(buf[0])) : std::int64_t(buf[0]);
        break;
    case 2: {
        std::uint16_t v;
        std::memcpy(&v, buf, 2);
        Value = FSigned ? std::int64_t(std::int16_t(v)) : std::int64_t(v);
        break;
    }
    case 4: {
        std::uint32_t v;
        std::memcpy(&v, buf, 4);
        Value = FSigned ? std::int64_t(std::int32_t(v)) : std::int64_t(v);
        break;
    }
    default:
        std::memcpy(&Value, buf, 8);
        break;
    }
    return true;
}

void TIntegerField::StoreValue(std::int64_t Value) {
    const bool bounded = FMinValue != 0 || FMaxValue != 0;
    const std::int64_t lo = bounded ? std::max(FMinValue, FTypeMin) : FTypeMin;
    const std::int64_t hi = bounded ? std::min(FMaxValue, FTypeMax) : FTypeMax;
    if (Value < lo || Value > hi) IntegerRangeError(*this, Value, lo, hi);
    std::uint8_t buf[8] = {};
    std::memcpy(buf, &Value, 8); // little-endian: the low bytes come first
    SetData(buf);
}

std::string TIntegerField::GetAsString() const {
    std::int64_t v;
    return GetValue(v) ? std::to_string(v) : std::string();
}

void TIntegerField::SetAsStringValue(const std::string& Value) {
    if (Value.empty()) {
        Clear();
        return;
    }
    std::int64_t v = 0;
    if (!TryStrToInt64(Trim(Value), v)) DatabaseErrorFmt(SInvalidIntegerValue, {Value, DisplayName()});
    StoreValue(v);
}

std::int32_t TIntegerField::GetAsInteger() const {
    std::int64_t v;
    GetValue(v);
    return std::int32_t(v);
}

std::int64_t TIntegerField::GetAsLargeInt() const {
    std::int64_t v;
    GetValue(v);
    return v;
}

double TIntegerField::GetAsFloat() const {
    return double(GetAsLargeInt());
}

void TIntegerField::SetAsFloatValue(double Value) {
    if (!(std::fabs(Value) < 9.2e18))
        RangeError(FloatToStr(Value), std::to_string(FTypeMin), std::to_string(FTypeMax));
    StoreValue(std::llround(Value));
}

bool TIntegerField::GetAsBoolean() const {
    return GetAsLargeInt() != 0;
}

Variant TIntegerField::GetAsVariant() const {
    std::int64_t v;
    if (!GetValue(v)) return Null();
    switch (DataType()) {
    case ftSmallint:
        return Variant(short(v));
    case ftShortint:
        return Variant(static_cast<signed char>(v));
    case ftByte:
        return Variant(static_cast<unsigned char>(v));
    case ftWord:
        return Variant(static_cast<unsigned short>(v));
    case ftLongWord:
        return Variant(unsigned(v));
    case ftLargeint:
        return Variant(static_cast<long long>(v));
    default:
        return Variant(int(v));
    }
}

void TIntegerField::SetVarValue(const Variant& Value) {
    if (VarIsStr(Value))
        SetAsStringValue(Value.AsString());
    else
        StoreValue(Value.AsInt64());
}

// ---------------------------------------------------------------------------
// Floating-point numbers
// ---------------------------------------------------------------------------

TFloatField::TFloatField(TComponent* AOwner) : TNumericField(AOwner) {
    SetDataType(ftFloat);
}

TCurrencyField::TCurrencyField(TComponent* AOwner) : TFloatField(AOwner) {
    SetDataType(ftCurrency);
    SetCurrency(true);
}

TSingleField::TSingleField(TComponent* AOwner) : TFloatField(AOwner) {
    SetDataType(ftSingle);
    SetPrecision(7);
}

TExtendedField::TExtendedField(TComponent* AOwner) : TFloatField(AOwner) {
    SetDataType(ftExtended);
    SetPrecision(19);
}

bool TFloatField::LoadFloat(double& Value) const {
    Value = 0;
    return GetData(&Value);
}

void TFloatField::StoreFloat(double Value) {
    SetData(&Value);
}

bool TFloatField::GetValue(double& Value) const {
    return LoadFloat(Value);
}

void TFloatField::SetAsFloatValue(double Value) {
    if ((FMinValue != 0 || FMaxValue != 0) && (Value < FMinValue || Value > FMaxValue))
        RangeError(FloatToStr(Value), FloatToStr(FMinValue), FloatToStr(FMaxValue));
    StoreFloat(Value);
}

double TFloatField::GetAsFloat() const {
    double v;
    LoadFloat(v);
    return v;
}

std::int32_t TFloatField::GetAsInteger() const {
    return std::int32_t(std::llround(GetAsFloat()));
}
std::int64_t TFloatField::GetAsLargeInt() const {
    return std::llround(GetAsFloat());
}

std::string TFloatField::GetAsString() const {
    double v;
    return LoadFloat(v) ? FloatToStr(v) : std::string();
}

void TFloatField::SetAsStringValue(const std::string& Value) {
    if (Value.empty()) {
        Clear();
        return;
    }
    double v = 0;
    if (!TryStrToFloat(Trim(Value), v)) DatabaseErrorFmt(SInvalidFloatValue, {Value, DisplayName()});
    SetAsFloatValue(v);
}

Variant TFloatField::GetAsVariant() const {
    double v;
    if (!LoadFloat(v)) return Null();
    return Variant(v);
}

void TSingleField::StoreFloat(double Value) {
    const float f = float(Value);
    SetData(&f);
}

bool TSingleField::LoadFloat(double& Value) const {
    float f = 0;
    const bool ok = GetData(&f);
    Value = f;
    return ok;
}

void TExtendedField::StoreFloat(double Value) {
    std::uint8_t buf[sizeof(long double) > 10 ? sizeof(long double) : 10] = {};
    const long double v = Value;
    std::memcpy(buf, &v, sizeof(v));
    SetData(buf);
}

bool TExtendedField::LoadFloat(double& Value) const {
    std::uint8_t buf[sizeof(long double) > 10 ? sizeof(long double) : 10] = {};
    const bool ok = GetData(buf);
    long double v = 0;
    std::memcpy(&v, buf, 10);
    Value = ok ? double(v) : 0;
    return ok;
}

// ---------------------------------------------------------------------------
// Decimals
// ---------------------------------------------------------------------------

TBCDField::TBCDField(TComponent* AOwner) : TNumericField(AOwner) {
    SetDataType(ftBCD);
    TField::SetSize(4);
}

bool TBCDField::GetValue(Currency& Value) const {
    Value = Currency();
    return GetData(&Value, false);
}

Currency TBCDField::GetAsCurrency() const {
    Currency c;
    GetValue(c);
    return c;
}

void TBCDField::SetAsCurrencyValue(Currency Value) {
    SetData(&Value, false);
}

std::string TBCDField::GetAsString() const {
    Currency c;
    return GetValue(c) ? CurrToStr(c) : std::string();
}

void TBCDField::SetAsStringValue(const std::string& Value) {
    if (Value.empty()) {
        Clear();
        return;
    }
    Currency c;
    if (!TryStrToCurr(Trim(Value), c)) DatabaseErrorFmt(SInvalidFloatValue, {Value, DisplayName()});
    SetAsCurrencyValue(c);
}

std::int32_t TBCDField::GetAsInteger() const {
    return std::int32_t(GetAsCurrency().Round());
}
std::int64_t TBCDField::GetAsLargeInt() const {
    return GetAsCurrency().Round();
}
double TBCDField::GetAsFloat() const {
    return GetAsCurrency().ToDouble();
}
TBcd TBCDField::GetAsBCD() const {
    Currency c;
    if (!GetValue(c)) return TBcd();
    return CurrToBCD(c, 32, Size());
}

Variant TBCDField::GetAsVariant() const {
    Currency c;
    if (!GetValue(c)) return Null();
    return Variant(c);
}

TFMTBCDField::TFMTBCDField(TComponent* AOwner) : TNumericField(AOwner) {
    SetDataType(ftFMTBcd);
    TField::SetSize(8);
    FPrecision = 15;
}

bool TFMTBCDField::GetValue(TBcd& Value) const {
    Value = TBcd();
    return GetData(&Value);
}

TBcd TFMTBCDField::GetAsBCD() const {
    TBcd b;
    GetValue(b);
    return b;
}

void TFMTBCDField::SetAsBCDValue(const TBcd& Value) {
    SetData(&Value);
}

std::string TFMTBCDField::GetAsString() const {
    TBcd b;
    return GetValue(b) ? BcdToStr(b) : std::string();
}

void TFMTBCDField::SetAsStringValue(const std::string& Value) {
    if (Value.empty()) {
        Clear();
        return;
    }
    TBcd b;
    if (!TryStrToBcd(Trim(Value), b)) DatabaseErrorFmt(SInvalidFloatValue, {Value, DisplayName()});
    SetAsBCDValue(b);
}

std::int32_t TFMTBCDField::GetAsInteger() const {
    return std::int32_t(BcdToInteger(GetAsBCD(), false));
}
std::int64_t TFMTBCDField::GetAsLargeInt() const {
    return BcdToInteger(GetAsBCD(), false);
}
double TFMTBCDField::GetAsFloat() const {
    return BcdToDouble(GetAsBCD());
}
Currency TFMTBCDField::GetAsCurrency() const {
    return BCDToCurr(GetAsBCD());
}

Variant TFMTBCDField::GetAsVariant() const {
    TBcd b;
    if (!GetValue(b)) return Null();
    return Variant(b);
}

// ---------------------------------------------------------------------------
// Booleans
// ---------------------------------------------------------------------------

TBooleanField::TBooleanField(TComponent* AOwner) : TField(AOwner) {
    SetDataType(ftBoolean);
}

void TBooleanField::SetDisplayValues(const std::string& Value) {
    FDisplayValues = Value;
    const size_t p = Value.find(';');
    if (Value.empty() || p == std::string::npos) {
        FTrueText = Value.empty() ? "True" : Value;
        FFalseText = Value.empty() ? "False" : "";
    } else {
        FTrueText = Value.substr(0, p);
        FFalseText = Value.substr(p + 1);
    }
}

bool TBooleanField::GetAsBoolean() const {
    std::uint16_t w = 0;
    return GetData(&w) && w != 0;
}

void TBooleanField::SetAsBooleanValue(bool Value) {
    const std::uint16_t w = Value ? 0xFFFF : 0;
    SetData(&w);
}

std::string TBooleanField::GetAsString() const {
    std::uint16_t w = 0;
    if (!GetData(&w)) return {};
    return w != 0 ? FTrueText : FFalseText;
}

void TBooleanField::SetAsStringValue(const std::string& Value) {
    if (Value.empty()) {
        Clear();
        return;
    }
    auto startsText = [&](const std::string& full) {
        return !full.empty() && Value.size() <= full.size() && SameText(Value, full.substr(0, Value.size()));
    };
    if (startsText(FFalseText))
        SetAsBooleanValue(false);
    else if (startsText(FTrueText))
        SetAsBooleanValue(true);
    else
        DatabaseErrorFmt(SInvalidBoolValue, {Value, DisplayName()});
}

Variant TBooleanField::GetAsVariant() const {
    std::uint16_t w = 0;
    if (!GetData(&w)) return Null();
    return Variant(w != 0);
}

// ---------------------------------------------------------------------------
// Dates and times
// ---------------------------------------------------------------------------

TDateTimeField::TDateTimeField(TComponent* AOwner) : TDateTimeField(AOwner, ftDateTime) {}
TDateTimeField::TDateTimeField(TComponent* AOwner, TFieldType Type) : TField(AOwner) {
    SetDataType(Type);
}
TDateField::TDateField(TComponent* AOwner) : TDateTimeField(AOwner, ftDate) {}
TTimeField::TTimeField(TComponent* AOwner) : TDateTimeField(AOwner, ftTime) {}

bool TDateTimeField::GetValue(TDateTime& Value) const {
    Value = 0;
    switch (DataType()) {
    case ftDate: {
        std::int32_t days = 0;
        if (!GetData(&days)) return false;
        Value = MSecsToDateTime(std::int64_t(days) * std::int64_t(MSecsPerDay));
        return true;
    }
    case ftTime: {
        std::int32_t ms = 0;
        if (!GetData(&ms)) return false;
        Value = double(ms) / MSecsPerDay;
        return true;
    }
    default: {
        double ms = 0;
        if (!GetData(&ms)) return false;
        Value = MSecsToDateTime(std::int64_t(std::llround(ms)));
        return true;
    }
    }
}

void TDateTimeField::SetAsDateTimeValue(TDateTime Value) {
    switch (DataType()) {
    case ftDate: {
        // A whole day (most dates) is its day number without the trip
        // through milliseconds.
        // (The range check comes first: a value outside it, or not a
        // number, has no integer form.)
        const bool wholeDay =
            Value > MinDateTime - 1 && Value < MaxDateTime + 1 && double(std::int64_t(Value)) == Value;
        const std::int32_t days =
            wholeDay ? std::int32_t(std::int64_t(Value) + DateDelta) : std::int32_t(DateOfMSecs(Value));
        SetData(&days);
        break;
    }
    case ftTime: {
        const std::int32_t ms = std::int32_t(TimeOfMSecs(Value));
        SetData(&ms);
        break;
    }
    default: {
        const double ms = double(DateTimeToMSecs(Value));
        SetData(&ms);
        break;
    }
    }
}

TDateTime TDateTimeField::GetAsDateTime() const {
    TDateTime v;
    GetValue(v);
    return v;
}

double TDateTimeField::GetAsFloat() const {
    return GetAsDateTime();
}

TSQLTimeStamp TDateTimeField::GetAsSQLTimeStamp() const {
    TDateTime v;
    if (!GetValue(v)) return NullSQLTimeStamp;
    return DateTimeToSQLTimeStamp(v);
}

void TDateTimeField::SetAsSQLTimeStampValue(const TSQLTimeStamp& Value) {
    SetAsDateTimeValue(SQLTimeStampToDateTime(Value));
}

void TDateTimeField::GetText(std::string& Text, bool DisplayText) const {
    TDateTime v;
    if (!GetValue(v)) {
        Text.clear();
        return;
    }
    if (DisplayText && !FDisplayFormat.empty()) {
        Text = FormatDateTime(FDisplayFormat, v);
        return;
    }
    switch (DataType()) {
    case ftDate:
        Text = DateToStr(v);
        break;
    case ftTime:
        Text = TimeToStr(v);
        break;
    default:
        Text = DateTimeToStr(v);
        break;
    }
}

std::string TDateTimeField::GetAsString() const {
    std::string text;
    GetText(text, false);
    return text;
}

void TDateTimeField::SetAsStringValue(const std::string& Value) {
    if (Value.empty()) {
        Clear();
        return;
    }
    switch (DataType()) {
    case ftDate:
        SetAsDateTimeValue(StrToDate(Value));
        break;
    case ftTime:
        SetAsDateTimeValue(StrToTime(Value));
        break;
    default:
        SetAsDateTimeValue(StrToDateTime(Value));
        break;
    }
}

Variant TDateTimeField::GetAsVariant() const {
    TDateTime v;
    if (!GetValue(v)) return Null();
    return Variant::FromDate(v);
}

void TDateTimeField::SetVarValue(const Variant& Value) {
    if (VarIsStr(Value))
        SetAsStringValue(Value.AsString());
    else
        SetAsDateTimeValue(Value.AsDateTime());
}

TSQLTimeStampField::TSQLTimeStampField(TComponent* AOwner) : TSQLTimeStampField(AOwner, ftTimeStamp) {}
TSQLTimeStampField::TSQLTimeStampField(TComponent* AOwner, TFieldType Type) : TField(AOwner) {
    SetDataType(Type);
}

TSQLTimeStamp TSQLTimeStampField::GetAsSQLTimeStamp() const {
    TSQLTimeStamp ts;
    if (!GetData(&ts)) return NullSQLTimeStamp;
    return ts;
}

void TSQLTimeStampField::SetAsSQLTimeStampValue(const TSQLTimeStamp& Value) {
    SetData(&Value);
}
TDateTime TSQLTimeStampField::GetAsDateTime() const {
    if (IsNull()) return 0;
    return SQLTimeStampToDateTime(GetAsSQLTimeStamp());
}
void TSQLTimeStampField::SetAsDateTimeValue(TDateTime Value) {
    SetAsSQLTimeStampValue(DateTimeToSQLTimeStamp(Value));
}

std::string TSQLTimeStampField::GetAsString() const {
    TSQLTimeStamp ts;
    if (!GetData(&ts)) return {};
    return SQLTimeStampToStr("", ts);
}

void TSQLTimeStampField::SetAsStringValue(const std::string& Value) {
    if (Value.empty())
        Clear();
    else
        SetAsSQLTimeStampValue(StrToSQLTimeStamp(Value));
}

Variant TSQLTimeStampField::GetAsVariant() const {
    TSQLTimeStamp ts;
    if (!GetData(&ts)) return Null();
    return Variant(ts);
}

void TSQLTimeStampField::SetVarValue(const Variant& Value) {
    if (VarIsStr(Value))
        SetAsStringValue(Value.AsString());
    else
        SetAsSQLTimeStampValue(Value.AsSQLTimeStamp());
}

TSQLTimeStampOffsetField::TSQLTimeStampOffsetField(TComponent* AOwner) : TField(AOwner) {
    SetDataType(ftTimeStampOffset);
}

TSQLTimeStamp TSQLTimeStampOffsetField::GetAsSQLTimeStamp() const {
    TSQLTimeStampOffset ts;
    if (!GetData(&ts)) return NullSQLTimeStamp;
    return SQLTimeStampOffsetToSQLTimeStamp(ts);
}

void TSQLTimeStampOffsetField::SetAsSQLTimeStampValue(const TSQLTimeStamp& Value) {
    const TSQLTimeStampOffset ts = SQLTimeStampToSQLTimeStampOffset(Value);
    SetData(&ts);
}

TDateTime TSQLTimeStampOffsetField::GetAsDateTime() const {
    TSQLTimeStampOffset ts;
    if (!GetData(&ts)) return 0;
    return SQLTimeStampOffsetToDateTime(ts);
}

void TSQLTimeStampOffsetField::SetAsDateTimeValue(TDateTime Value) {
    const TSQLTimeStampOffset ts = DateTimeToSQLTimeStampOffset(Value);
    SetData(&ts);
}

std::string TSQLTimeStampOffsetField::GetAsString() const {
    TSQLTimeStampOffset ts;
    if (!GetData(&ts)) return {};
    return Variant(ts).AsString();
}

void TSQLTimeStampOffsetField::SetAsStringValue(const std::string& Value) {
    if (Value.empty())
        Clear();
    else
        SetVarValue(Variant(Value));
}

Variant TSQLTimeStampOffsetField::GetAsVariant() const {
    TSQLTimeStampOffset ts;
    if (!GetData(&ts)) return Null();
    return Variant(ts);
}

void TSQLTimeStampOffsetField::SetVarValue(const Variant& Value) {
    const TSQLTimeStampOffset ts = Value.AsSQLTimeStampOffset();
    SetData(&ts);
}

// ---------------------------------------------------------------------------
// Variants
// ---------------------------------------------------------------------------

TVariantField::TVariantField(TComponent* AOwner) : TField(AOwner) {
    SetDataType(ftVariant);
}

Variant TVariantField::GetAsVariant() const {
    Variant v;
    if (!GetData(&v)) return Null();
    return v;
}

void TVariantField::SetVarValue(const Variant& Value) {
    SetData(&Value);
}

// ---------------------------------------------------------------------------
// Bytes
// ---------------------------------------------------------------------------

TBytesField::TBytesField(TComponent* AOwner) : TBytesField(AOwner, ftBytes) {}
TBytesField::TBytesField(TComponent* AOwner, TFieldType Type) : TField(AOwner) {
    SetDataType(Type);
    TField::SetSize(16);
}
TVarBytesField::TVarBytesField(TComponent* AOwner) : TBytesField(AOwner, ftVarBytes) {}

std::vector<std::uint8_t> TBytesField::GetAsBytes() const {
    std::vector<std::uint8_t> buf(size_t(std::max(Size(), 0)));
    if (!GetData(buf.data())) return {};
    return buf;
}

void TBytesField::SetAsBytesValue(const std::vector<std::uint8_t>& Value) {
    std::vector<std::uint8_t> buf(size_t(std::max(Size(), 0)));
    std::memcpy(buf.data(), Value.data(), std::min(Value.size(), buf.size()));
    SetData(buf.data());
}

std::vector<std::uint8_t> TVarBytesField::GetAsBytes() const {
    std::vector<std::uint8_t> buf(size_t(std::max(Size(), 0)) + 2);
    if (!GetData(buf.data())) return {};
    std::uint16_t len;
    std::memcpy(&len, buf.data(), 2);
    len = std::uint16_t(std::min<int>(len, Size()));
    return std::vector<std::uint8_t>(buf.begin() + 2, buf.begin() + 2 + len);
}

void TVarBytesField::SetAsBytesValue(const std::vector<std::uint8_t>& Value) {
    std::vector<std::uint8_t> buf(size_t(std::max(Size(), 0)) + 2);
    const std::uint16_t len = std::uint16_t(std::min(Value.size(), size_t(Size())));
    std::memcpy(buf.data(), &len, 2);
    std::memcpy(buf.data() + 2, Value.data(), len);
    SetData(buf.data());
}

std::string TBytesField::GetAsString() const {
    const auto b = GetAsBytes();
    return std::string(b.begin(), b.end());
}

void TBytesField::SetAsStringValue(const std::string& Value) {
    SetAsBytesValue(std::vector<std::uint8_t>(Value.begin(), Value.end()));
}

Variant TBytesField::GetAsVariant() const {
    if (IsNull()) return Null();
    const auto b = GetAsBytes();
    return Variant::FromBytes(b);
}

void TBytesField::SetVarValue(const Variant& Value) {
    SetAsBytesValue(Value.AsBytes());
}

// ---------------------------------------------------------------------------
// Blobs
// ---------------------------------------------------------------------------

TBlobField::TBlobField(TComponent* AOwner) : TBlobField(AOwner, ftBlob) {}
TBlobField::TBlobField(TComponent* AOwner, TFieldType Type) : TField(AOwner) {
    SetDataType(Type);
}
TMemoField::TMemoField(TComponent* AOwner) : TBlobField(AOwner, ftMemo) {}
TWideMemoField::TWideMemoField(TComponent* AOwner) : TBlobField(AOwner, ftWideMemo) {}
TGraphicField::TGraphicField(TComponent* AOwner) : TBlobField(AOwner, ftGraphic) {}

std::string TBlobField::ReadAll() const {
    if (!DataSet()) DatabaseErrorFmt(SNoDataSet, {DisplayName()});
    std::string bytes;
    if (DataSet()->GetBlobBytes(const_cast<TBlobField*>(this), bytes)) return bytes;
    auto stream = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
    if (!stream) return {};
    return stream->ReadRemaining();
}

void TBlobField::WriteAll(const std::string& Bytes) {
    if (!DataSet()) DatabaseErrorFmt(SNoDataSet, {DisplayName()});
    auto stream = DataSet()->CreateBlobStream(this, bmWrite);
    if (stream) stream->WriteBuffer(Bytes.data(), std::int64_t(Bytes.size()));
}

int TBlobField::BlobSize() const {
    if (!DataSet()) return 0;
    auto stream = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
    return stream ? int(stream->Size()) : 0;
}

void TBlobField::LoadFromStream(TStream& Stream) {
    auto stream = DataSet()->CreateBlobStream(this, bmWrite);
    if (stream) stream->CopyFrom(Stream, 0);
}

void TBlobField::SaveToStream(TStream& Stream) const {
    const std::string bytes = ReadAll();
    Stream.WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
}

void TBlobField::LoadFromFile(const std::string& FileName) {
    WriteAll(framework::ReadFileBytes(FileName));
}
void TBlobField::SaveToFile(const std::string& FileName) const {
    framework::WriteFileBytes(FileName, ReadAll());
}

std::string TBlobField::GetAsString() const {
    return ReadAll();
}
void TBlobField::SetAsStringValue(const std::string& Value) {
    WriteAll(Value);
}

std::vector<std::uint8_t> TBlobField::GetAsBytes() const {
    if (DataSet()) {
        std::vector<std::uint8_t> bytes;
        if (DataSet()->GetBlobBytes(const_cast<TBlobField*>(this), bytes)) return bytes;
    }
    const std::string s = ReadAll();
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

void TBlobField::SetAsBytesValue(const std::vector<std::uint8_t>& Value) {
    WriteAll(std::string(Value.begin(), Value.end()));
}

Variant TBlobField::GetAsVariant() const {
    if (IsNull()) return Null();
    const std::string s = ReadAll();
    return Variant::FromBytes(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

void TBlobField::SetVarValue(const Variant& Value) {
    if (Value.IsArray())
        SetAsBytesValue(Value.AsBytes());
    else
        WriteAll(Value.AsAnsiString());
}

void TBlobField::GetText(std::string& Text, bool DisplayText) const {
    if (DisplayText)
        Text = IsNull() ? "(blob)" : "(BLOB)";
    else
        Text = GetAsString();
}

std::string TMemoField::GetAsString() const {
    return ToUtf8(ReadAll());
}
void TMemoField::SetAsStringValue(const std::string& Value) {
    if (IsAsciiText(Value))
        WriteAll(Value);
    else
        WriteAll(Utf8ToCp1252(Value));
}

Variant TMemoField::GetAsVariant() const {
    if (IsNull()) return Null();
    return Variant::FromAnsiString(ReadAll());
}

void TMemoField::SetVarValue(const Variant& Value) {
    WriteAll(Value.AsAnsiString());
}

void TMemoField::GetText(std::string& Text, bool DisplayText) const {
    if (DisplayText)
        Text = IsNull() ? "(memo)" : "(MEMO)";
    else
        Text = GetAsString();
}

std::u16string TWideMemoField::GetAsWideString() const {
    const std::string bytes = ReadAll();
    std::u16string w(bytes.size() / 2, u'\0');
    std::memcpy(w.data(), bytes.data(), w.size() * 2);
    return w;
}

void TWideMemoField::SetAsWideStringValue(const std::u16string& Value) {
    WriteAll(std::string(reinterpret_cast<const char*>(Value.data()), Value.size() * 2));
}

std::string TWideMemoField::GetAsString() const {
    return Utf16ToUtf8(GetAsWideString());
}
void TWideMemoField::SetAsStringValue(const std::string& Value) {
    SetAsWideStringValue(Utf8ToUtf16(Value));
}
std::string TWideMemoField::GetAsAnsiString() const {
    return Utf16ToCp1252(GetAsWideString());
}
void TWideMemoField::SetAsAnsiStringValue(const std::string& Value) {
    SetAsWideStringValue(Cp1252ToUtf16(Value));
}

Variant TWideMemoField::GetAsVariant() const {
    if (IsNull()) return Null();
    const std::u16string w = GetAsWideString();
    return Variant(std::u16string_view(w));
}

void TWideMemoField::SetVarValue(const Variant& Value) {
    SetAsWideStringValue(Value.AsWideString());
}

void TWideMemoField::GetText(std::string& Text, bool DisplayText) const {
    if (DisplayText)
        Text = IsNull() ? "(widememo)" : "(WIDEMEMO)";
    else
        Text = GetAsString();
}

// ---------------------------------------------------------------------------
// Structured values
// ---------------------------------------------------------------------------

TObjectField::TObjectField(TComponent* AOwner, TFieldType Type) : TField(AOwner) {
    SetDataType(Type);
}

std::string TObjectField::GetAsString() const {
    std::string text = "(";
    bool first = true;
    if (!DataSet()) return "()";
    for (TField* f : DataSet()->Fields()) {
        if (f->ParentField() != this) continue;
        if (!first) text += ", ";
        text += f->AsString();
        first = false;
    }
    return text + ")";
}

Variant TObjectField::GetAsVariant() const {
    if (!DataSet()) return Null();
    std::vector<Variant> values;
    for (TField* f : DataSet()->Fields())
        if (f->ParentField() == this) values.push_back(f->AsVariant());
    return VarArrayOf(std::span<const Variant>(values));
}

// ---------------------------------------------------------------------------
// TFields
// ---------------------------------------------------------------------------

TField* TFields::Fields(int Index) const {
    if (Index < 0 || Index >= Count()) DatabaseError(SFieldIndexError, FDataSet);
    return FList[size_t(Index)];
}

void TFields::Add(TField* Field) {
    if (IndexOf(Field) < 0) FList.push_back(Field);
}

void TFields::Remove(TField* Field) {
    const int i = IndexOf(Field);
    if (i >= 0) FList.erase(FList.begin() + i);
}

int TFields::IndexOf(const TField* Field) const {
    for (size_t i = 0; i < FList.size(); ++i)
        if (FList[i] == Field) return int(i);
    return -1;
}

namespace {
// False when the first characters already tell two names apart: both ASCII
// letters or signs that differ even when case is ignored. Most names of a
// lookup are passed over by this alone.
bool MayBeSameText(const std::string& A, const std::string& B) {
    if (A.empty() || B.empty()) return A.empty() == B.empty();
    const auto a = static_cast<unsigned char>(A[0]), b = static_cast<unsigned char>(B[0]);
    if (a == b || ((a | b) & 0x80)) return true;
    const unsigned char lower = a | 0x20;
    return (a ^ b) == 0x20 && lower >= 'a' && lower <= 'z';
}
} // namespace

TField* TFields::FindField(const std::string& FieldName) const {
    for (TField* f : FList)
        if (f->ParentField()
                ? SameText(f->FullName(), FieldName)
                : MayBeSameText(f->FieldName(), FieldName) && SameText(f->FieldName(), FieldName))
            return f;
    for (TField* f : FList)
        if (f->ParentField() && SameText(f->FieldName(), FieldName)) return f;
    return nullptr;
}

TField* TFields::FieldByName(const std::string& FieldName) const {
    TField* f = FindField(FieldName);
    if (!f) DatabaseErrorFmt(SFieldNotFound, {FieldName}, FDataSet);
    return f;
}

TField* TFields::FieldByNumber(int FieldNo) const {
    for (TField* f : FList)
        if (f->FieldNo() == FieldNo) return f;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Field classes by type
// ---------------------------------------------------------------------------

TFieldClass DefaultFieldClass(TFieldType Type) {
    switch (Type) {
    case ftString:
    case ftFixedChar:
        return MakeField<TStringField>;
    case ftSmallint:
        return MakeField<TSmallintField>;
    case ftInteger:
        return MakeField<TIntegerField>;
    case ftWord:
        return MakeField<TWordField>;
    case ftBoolean:
        return MakeField<TBooleanField>;
    case ftFloat:
        return MakeField<TFloatField>;
    case ftCurrency:
        return MakeField<TCurrencyField>;
    case ftBCD:
        return MakeField<TBCDField>;
    case ftDate:
        return MakeField<TDateField>;
    case ftTime:
        return MakeField<TTimeField>;
    case ftDateTime:
        return MakeField<TDateTimeField>;
    case ftBytes:
        return MakeField<TBytesField>;
    case ftVarBytes:
        return MakeField<TVarBytesField>;
    case ftAutoInc:
        return MakeField<TAutoIncField>;
    case ftBlob:
    case ftTypedBinary:
    case ftOraBlob:
        return MakeField<TBlobField>;
    case ftMemo:
    case ftFmtMemo:
    case ftOraClob:
        return MakeField<TMemoField>;
    case ftGraphic:
        return MakeField<TGraphicField>;
    case ftWideString:
    case ftFixedWideChar:
        return MakeField<TWideStringField>;
    case ftLargeint:
        return MakeField<TLargeintField>;
    case ftADT:
    case ftArray:
        return MakeField<TObjectField>;
    case ftVariant:
        return MakeField<TVariantField>;
    case ftGuid:
        return MakeField<TGuidField>;
    case ftTimeStamp:
    case ftOraTimeStamp:
        return MakeField<TSQLTimeStampField>;
    case ftFMTBcd:
        return MakeField<TFMTBCDField>;
    case ftWideMemo:
        return MakeField<TWideMemoField>;
    case ftLongWord:
        return MakeField<TLongWordField>;
    case ftShortint:
        return MakeField<TShortintField>;
    case ftByte:
        return MakeField<TByteField>;
    case ftExtended:
        return MakeField<TExtendedField>;
    case ftTimeStampOffset:
        return MakeField<TSQLTimeStampOffsetField>;
    case ftSingle:
        return MakeField<TSingleField>;
    default:
        return nullptr;
    }
}

// ---------------------------------------------------------------------------
// TAggregateField
// ---------------------------------------------------------------------------

TAggregateField::TAggregateField(TComponent* AOwner) : TField(AOwner) {
    SetFieldKind(fkAggregate);
    SetReadOnly(true);
}

void TAggregateField::Changed() {
    if (DataSet()) DataSet()->ResetAggField(this);
}

void TAggregateField::SetExpression(const std::string& Value) {
    if (Value == FExpression) return;
    FExpression = Value;
    Changed();
}

void TAggregateField::SetActive(bool Value) {
    if (Value == FActive) return;
    FActive = Value;
    Changed();
}

void TAggregateField::SetGroupingLevel(int Value) {
    if (Value == FGroupingLevel) return;
    FGroupingLevel = Value;
    Changed();
}

Variant TAggregateField::GetAsVariant() const {
    return DataSet() ? DataSet()->GetAggregateValue(this) : Null();
}

std::string TAggregateField::GetAsString() const {
    const Variant v = GetAsVariant();
    return v.IsNull() || v.IsEmpty() ? std::string() : v.AsString();
}

double TAggregateField::GetAsFloat() const {
    const Variant v = GetAsVariant();
    return v.IsNull() || v.IsEmpty() ? 0.0 : v.AsDouble();
}

std::int32_t TAggregateField::GetAsInteger() const {
    const Variant v = GetAsVariant();
    return v.IsNull() || v.IsEmpty() ? 0 : v.AsInteger();
}

std::int64_t TAggregateField::GetAsLargeInt() const {
    const Variant v = GetAsVariant();
    return v.IsNull() || v.IsEmpty() ? 0 : v.AsInt64();
}

void TAggregateField::SetAsStringValue(const std::string&) {
    DatabaseErrorFmt(SFieldReadOnly, {DisplayName()}, DataSet());
}
