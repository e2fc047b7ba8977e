// Fields of the dataset framework: value access through the dataset, and the
// text and variant conversions of text, number, decimal and boolean fields.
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
#include "framework/detail/DBHelpers.h"

using namespace framework::dbconsts;

using framework_detail::ToUtf8;

// ---------------------------------------------------------------------------
// TField
// ---------------------------------------------------------------------------

TField::TField(TComponent* AOwner) : TComponent(AOwner) {}

// Takes the field out of its dataset's list, which would otherwise keep a pointer to a destroyed
// object.
TField::~TField() {
    if (FDataSet) OwnList(FDataSet, FFieldKind).Remove(this);
}

// A dataset keeps aggregate fields in a list of their own. The kind passed here must be the one
// under which the field was added, or the wrong list is searched.
TFields& TField::OwnList(TDataSet* DataSet, TFieldKind Kind) {
    return Kind == fkAggregate ? DataSet->AggFields() : DataSet->Fields();
}

void TField::SetFieldName(const std::string& Value) {
    // The check comes first, so a refusal by an active dataset leaves the old name in place.
    if (FDataSet) FDataSet->CheckInactive();
    FFieldName = Value;
}

// Builds the path from the outermost parent down, such as ADDR.CITY. TFields::FindField compares
// nested fields with this form.
std::string TField::FullName() const {
    if (FParentField) return FParentField->FullName() + "." + FFieldName;
    return FFieldName;
}

void TField::SetFieldKind(TFieldKind Value) {
    if (FDataSet) {
        FDataSet->CheckInactive();
        // An aggregate field changes lists with its kind.
        if ((Value == fkAggregate) != (FFieldKind == fkAggregate)) {
            // Removal needs the old kind and insertion the new one, so FFieldKind may change just
            // after both list operations.
            OwnList(FDataSet, FFieldKind).Remove(this);
            OwnList(FDataSet, Value).Add(this);
        }
    }
    FFieldKind = Value;
}

// The position counts within the field's own list, so a data field and an aggregate field can both
// have index 0. A field without a dataset gives -1.
int TField::Index() const {
    return FDataSet ? OwnList(FDataSet, FFieldKind).IndexOf(this) : -1;
}

void TField::SetSize(int Value) {
    // The size determines buffer lengths in the text and byte fields, so it may change just while
    // the dataset is inactive.
    CheckInactive();
    FSize = Value;
}

// Moves the field from one dataset to another; null detaches it.
void TField::SetDataSet(TDataSet* Value) {
    if (Value == FDataSet) return;
    if (FDataSet) FDataSet->CheckInactive();
    // Both datasets are checked before either list changes. A refusal by the new one therefore
    // leaves the field registered with the old one.
    if (Value) Value->CheckInactive();
    if (FDataSet) OwnList(FDataSet, FFieldKind).Remove(this);
    if (Value) OwnList(Value, FFieldKind).Add(this);
    FDataSet = Value;
}

// A field without a dataset passes the check.
void TField::CheckInactive() const {
    if (FDataSet) FDataSet->CheckInactive();
}

// The field's own read-only flag is tested first; otherwise the dataset decides. A detached field
// cannot be modified.
bool TField::CanModify() const {
    if (FReadOnly || !FDataSet) return false;
    return FDataSet->CanModify();
}

// TypeName is the type the caller asked for and fills the second placeholder of the message.
void TField::AccessError(const char* TypeName) const {
    DatabaseErrorFmt(SFieldAccessError, {DisplayName(), TypeName});
}

void TField::RangeError(const std::string& value, const std::string& min, const std::string& max) const {
    DatabaseErrorFmt(SFieldRangeError, {value, DisplayName(), min, max});
}

// Returns false for null. A null Buffer asks just whether there is a value. NativeFormat selects
// the field's own layout; TBCDField passes false to get a Currency. During validation the pending
// value is read from FValueBuffer instead of from the dataset.
bool TField::GetData(void* Buffer, bool NativeFormat) const {
    if (!FDataSet) DatabaseErrorFmt(SNoDataSet, {DisplayName()});
    if (FValidating) {
        // A null buffer under validation means the field is about to be cleared.
        if (!FValueBuffer) return false;
        // The value under validation is in the field's native form; a BCD
        // field asked for its dataset form gets the currency, not the wider
        // packed decimal.
        if (Buffer) {
            // A Variant may own memory, so it has to be assigned; copying its bytes would leave
            // two objects holding the same content.
            if (FDataType == ftVariant) {
                *static_cast<Variant*>(Buffer) = *static_cast<const Variant*>(FValueBuffer);
            } else if (FDataType == ftBCD && !NativeFormat) {
                // The pending value is a TBcd, but the caller's buffer has room for a Currency. It
                // is unpacked into a local and converted before the copy.
                TBcd bcd;
                std::memcpy(&bcd, FValueBuffer, sizeof bcd);
                const Currency value = BCDToCurr(bcd);
                std::memcpy(Buffer, &value, sizeof value);
            } else {
                // The other types are plain bytes, and both buffers must hold at least DataSize()
                // of them.
                std::memcpy(Buffer, FValueBuffer, size_t(DataSize()));
            }
        }
        return true;
    }
    // The dataset call takes a non-const field, hence the cast in this const method.
    return FDataSet->GetFieldData(const_cast<TField*>(this), Buffer, NativeFormat);
}

namespace {
// Keeps the building of the error text out of SetData, so that SetData stays small enough to
// inline.
[[noreturn, gnu::noinline, gnu::cold]] void NoDataSetError(const TField& field) {
    DatabaseErrorFmt(SNoDataSet, {field.DisplayName()});
}
// TField::RangeError for an integer value, kept out of the setters' way.
[[noreturn, gnu::noinline, gnu::cold]] void IntegerRangeError(const TField& field, std::int64_t value,
                                                              std::int64_t min, std::int64_t max) {
    // The argument order follows SFieldRangeError: value, field, minimum, maximum.
    DatabaseErrorFmt(SFieldRangeError,
                     {std::to_string(value), field.DisplayName(), std::to_string(min), std::to_string(max)});
}
} // namespace

// Small enough to be inlined into the typed setters of this unit.
void TField::SetData(const void* Buffer, bool NativeFormat) {
    if (!FDataSet) NoDataSetError(*this);
    // A null Buffer is passed on as it is and stands for a null value; Clear depends on that.
    FDataSet->SetFieldData(this, Buffer, NativeFormat);
}

// While OnValidate runs, GetData and IsNull answer from Buffer, so a handler that reads the field
// sees the new value and not the stored one. Buffer is not copied and must stay valid until this
// returns. It expects OnValidate to be set, as the call is made without a test.
void TField::RunValidate(const void* Buffer) {
    FValueBuffer = Buffer;
    FValidating = true;
    // A handler rejects a value by throwing. The cleanup runs then too; otherwise the field would
    // go on reading from a buffer that no longer exists.
    platform::ScopeExit cleanup([&] {
        FValidating = false;
        FValueBuffer = nullptr;
    });
    OnValidate(this);
}

// Unlike validation, this notification is optional and is skipped when there is no handler.
void TField::Change() {
    if (OnChange) OnChange(this);
}

// Sends the field's address as the event's integer argument; nothing happens unless the dataset is
// active.
void TField::FocusControl() {
    if (FDataSet && FDataSet->Active())
        FDataSet->DataEvent(deFocusControl, reinterpret_cast<std::intptr_t>(this));
}

bool TField::IsNull() const {
    // Answers for the pending value during validation, in the same way as GetData.
    if (FValidating) return FValueBuffer == nullptr;
    return !GetData(nullptr);
}

void TField::Clear() {
    SetData(nullptr);
}

// Null and empty variants both clear the field here, so the SetVarValue overrides need not handle
// them.
void TField::SetVarValueChecked(const Variant& Value) {
    if (Value.IsNull() || Value.IsEmpty())
        Clear();
    else
        SetVarValue(Value);
}

// The base string value comes from GetText, and the base GetText uses the variant. A class whose
// GetText calls GetAsString, as TBlobField does, must override GetAsString too, or the two would
// call each other without end.
std::string TField::GetAsString() const {
    std::string text;
    GetText(text, false);
    return text;
}

// The default for field types without text input; those that accept text override it.
void TField::SetAsStringValue(const std::string&) {
    AccessError("String");
}

// The wide accessors go through the UTF-8 string value, so a class that overrides just the string
// methods still supports them.
std::u16string TField::GetAsWideString() const {
    return Utf8ToUtf16(GetAsString());
}
void TField::SetAsWideStringValue(const std::u16string& Value) {
    SetAsStringValue(Utf16ToUtf8(Value));
}

// The bytes are those of the 8-bit text, not of the UTF-8 string.
std::vector<std::uint8_t> TField::GetAsBytes() const {
    const std::string s = GetAsAnsiString();
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

void TField::SetAsBytesValue(const std::vector<std::uint8_t>& Value) {
    SetAsAnsiStringValue(std::string(Value.begin(), Value.end()));
}

// Ignores the display flag, since the base class has no display format. Null gives empty text.
void TField::GetText(std::string& Text, bool) const {
    Text = GetAsVariant().IsNull() ? "" : GetAsVariant().AsString();
}

// An OnGetText handler replaces the standard text completely: text starts out empty, and GetText
// is not called. The flag tells the handler whether display or editing text is wanted.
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

// With a handler set, nothing is stored here; the handler has to assign the value itself.
void TField::SetText(const std::string& Value) {
    if (OnSetText)
        OnSetText(this, Value);
    else
        SetTextValue(Value);
}

// The old, current and new values are versions the dataset keeps; the state argument picks one,
// without involving the field's own buffer.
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

// Writes straight to the dataset's new-value version, bypassing the field's typed setters.
void TField::SetNewValue(const Variant& Value) {
    if (!FDataSet) DatabaseErrorFmt(SNoDataSet, {DisplayName()});
    FDataSet->SetStateFieldValue(dsNewValue, this, Value);
}

// A null source clears the field. Another field is copied by value as a variant, so the two types
// may differ as long as the target accepts the conversion.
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

// Prepares a lookup field when its dataset opens and undoes that when Binding is false. The key
// list is emptied first in either case, so no old field pointers remain.
void TField::Bind(bool Binding) {
    FKeyFieldList.clear();
    if (!Binding || FFieldKind != fkLookup) return;
    // A lookup needs the other dataset, the keys on both sides and the result field; one missing
    // setting makes it unusable.
    if (!FLookupDataSet || FKeyFields.empty() || FLookupKeyFields.empty() || FLookupResultField.empty())
        DatabaseErrorFmt(SLookupInfoError, {DisplayName()}, FDataSet);
    FKeyFieldList = FDataSet->GetFieldList(FKeyFields);
    // The names on the lookup side can be resolved just while that dataset is active. The results
    // are not kept: FieldByName is called because it raises an error for an unknown result field.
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
    // Twenty characters is the starting size until another one is set.
    TField::SetSize(20);
}

// Returns false and empty text for null. The buffer has one extra byte and starts as zeros, so the
// text is terminated even at full length.
bool TStringField::GetValue(std::string& Value) const {
    std::string buf(size_t(Size()) + 1, '\0');
    if (!GetData(buf.data())) {
        Value.clear();
        return false;
    }
    // Reads up to the first zero byte, which drops the padding and ends the text at an embedded
    // zero.
    Value.assign(buf.c_str());
    return true;
}

// Null and an empty string look the same here; GetAsVariant tells them apart.
std::string TStringField::GetAsAnsiString() const {
    std::string v;
    GetValue(v);
    return v;
}

void TStringField::SetAsAnsiStringValue(const std::string& Value) {
    // The native value is Size() + 1 bytes, zero after the text; short
    // fields build it on the stack.
    const size_t size = size_t(std::max(Size(), 0)) + 1;
    // Longer text is cut without an error: with size 5, "Hamburg" is stored as "Hambu".
    const size_t n = std::min(Value.size(), size - 1);
    // A dataset that can take the text directly returns true, and the native buffer is not needed.
    if (TDataSet* ds = DataSet(); ds && ds->SetFieldText(this, Value.data(), int(n))) return;
    char local[256];
    // Covers fields of up to 255 characters; longer ones use a heap buffer below.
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
    // ASCII text skips the conversion. Other text is converted before it is cut, so the size
    // counts code page bytes and not UTF-8 bytes.
    if (IsAsciiText(Value))
        SetAsAnsiStringValue(Value);
    else
        SetAsAnsiStringValue(Utf8ToCp1252(Value));
}

std::int32_t TStringField::GetAsInteger() const {
    const std::string s = GetAsString();
    std::int64_t v = 0;
    // Parsing in 64 bits makes the range test possible: "3000000000" parses, but exceeds
    // 2,147,483,647 and is reported as invalid. Spaces around the number are ignored, while the
    // message shows the original text.
    if (!TryStrToInt64(Trim(s), v) || v < INT32_MIN || v > INT32_MAX)
        DatabaseErrorFmt(SInvalidIntegerValue, {s, DisplayName()});
    return std::int32_t(v);
}

std::int64_t TStringField::GetAsLargeInt() const {
    const std::string s = GetAsString();
    std::int64_t v = 0;
    // The parser already works in 64 bits, so no separate range test is needed.
    if (!TryStrToInt64(Trim(s), v)) DatabaseErrorFmt(SInvalidIntegerValue, {s, DisplayName()});
    return v;
}

double TStringField::GetAsFloat() const {
    const std::string s = GetAsString();
    double v = 0;
    if (!TryStrToFloat(Trim(s), v)) DatabaseErrorFmt(SInvalidFloatValue, {s, DisplayName()});
    return v;
}

// Stores the text FloatToStr produces, so the field holds the digits of that text and not the
// exact binary value.
void TStringField::SetAsFloatValue(double Value) {
    SetAsStringValue(FloatToStr(Value));
}

// The first character alone decides: "Yes" and "t" are true, "No" is false, and "1" raises an
// error. Null and empty text are false.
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

// Uses the result of GetValue, so null gives a null variant and not an empty string.
Variant TStringField::GetAsVariant() const {
    std::string v;
    if (!GetValue(v)) return Null();
    return Variant::FromAnsi(v);
}

TGuidField::TGuidField(TComponent* AOwner) : TStringField(AOwner) {
    SetDataType(ftGuid);
    // A GUID in text form has 32 hex digits, 4 hyphens and 2 braces, 38 characters in all.
    TField::SetSize(38);
}

// Keeps the size of 20 set by TStringField, which here counts UTF-16 units instead of bytes.
TWideStringField::TWideStringField(TComponent* AOwner) : TStringField(AOwner) {
    SetDataType(ftWideString);
}

// The wide counterpart of GetValue: one extra zero unit ends the text even at full length.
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
    // The limit counts units and the copy counts bytes. With size 3, "Hello" copies 6 bytes and
    // keeps "Hel"; the rest of the buffer stays zero.
    std::memcpy(buf.data(), Value.data(), std::min(Value.size(), size_t(Size())) * 2);
    SetData(buf.data());
}

// The UTF-16 value is the stored one, so the UTF-8 and code page accessors convert from and to it.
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

// Needs its own version, because the inherited one would read the buffer as 8-bit text.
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

// The integer classes differ just in these parameters: bytes in the native form, signedness and
// the range of the type. GetValue and StoreValue work from them.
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
// The full 64-bit range is allowed here, so just FMinValue and FMaxValue can cause a range error.
TLargeintField::TLargeintField(TComponent* AOwner)
    : TIntegerField(AOwner, ftLargeint, 8, true, INT64_MIN, INT64_MAX) {}

bool TIntegerField::GetValue(std::int64_t& Value) const {
    // Eight bytes hold the widest native form; narrower types use the first FNativeSize of them.
    std::uint8_t buf[8] = {};
    if (!GetData(buf)) {
        Value = 0;
        return false;
    }
    switch (FNativeSize) {
    case 1:
        // Signedness decides how the bits are widened: 0xFF is -1 in a signed field and 255 in an
        // unsigned one. The wider cases follow the same pattern.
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
        // Eight bytes fill the result completely, so there is nothing to extend.
        std::memcpy(&Value, buf, 8);
        break;
    }
    return true;
}

void TIntegerField::StoreValue(std::int64_t Value) {
    // Two zeros mean that no limits were set. Once one is non-zero both count: a minimum of 0 with
    // a maximum of 100 rejects -1.
    const bool bounded = FMinValue != 0 || FMaxValue != 0;
    // Custom limits can narrow the type's range but not widen it: a maximum of 100,000 on a small
    // integer still ends at 32,767.
    const std::int64_t lo = bounded ? std::max(FMinValue, FTypeMin) : FTypeMin;
    const std::int64_t hi = bounded ? std::min(FMaxValue, FTypeMax) : FTypeMax;
    if (Value < lo || Value > hi) IntegerRangeError(*this, Value, lo, hi);
    std::uint8_t buf[8] = {};
    std::memcpy(buf, &Value, 8); // little-endian: the low bytes come first
    SetData(buf);
}

// Null gives an empty string, which SetAsStringValue turns back into null.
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
    // Text that fails to parse is reported here; a number that parses but does not fit is left to
    // the range check in StoreValue.
    if (!TryStrToInt64(Trim(Value), v)) DatabaseErrorFmt(SInvalidIntegerValue, {Value, DisplayName()});
    StoreValue(v);
}

std::int32_t TIntegerField::GetAsInteger() const {
    std::int64_t v;
    GetValue(v);
    // Just the low 32 bits are returned, so long word and large integer values beyond that range
    // need GetAsLargeInt.
    return std::int32_t(v);
}

std::int64_t TIntegerField::GetAsLargeInt() const {
    std::int64_t v;
    GetValue(v);
    return v;
}

// A double holds integers exactly up to 2^53; larger values may be rounded.
double TIntegerField::GetAsFloat() const {
    return double(GetAsLargeInt());
}

void TIntegerField::SetAsFloatValue(double Value) {
    // llround has no defined result outside 64 bits, so the size is tested first, a little below
    // 2^63. The negated comparison also catches NaN, which would pass a test for "too large".
    if (!(std::fabs(Value) < 9.2e18))
        RangeError(FloatToStr(Value), std::to_string(FTypeMin), std::to_string(FTypeMax));
    // Rounds halves away from zero, so 2.5 is stored as 3 and -2.5 as -3.
    StoreValue(std::llround(Value));
}

bool TIntegerField::GetAsBoolean() const {
    return GetAsLargeInt() != 0;
}

Variant TIntegerField::GetAsVariant() const {
    std::int64_t v;
    if (!GetValue(v)) return Null();
    // The variant takes the width and sign of the field's type instead of a common 64-bit type.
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
        // Plain and auto-increment integers end up here.
        return Variant(int(v));
    }
}

// Both paths end in StoreValue, so range limits apply to strings and numbers alike.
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
    // Stored like any other float; just the type and the currency flag set it apart.
    SetCurrency(true);
}

TSingleField::TSingleField(TComponent* AOwner) : TFloatField(AOwner) {
    SetDataType(ftSingle);
    // Seven digits is about what a 32-bit float can carry.
    SetPrecision(7);
}

TExtendedField::TExtendedField(TComponent* AOwner) : TFloatField(AOwner) {
    SetDataType(ftExtended);
    SetPrecision(19);
}

// LoadFloat and StoreFloat are the two places that know the stored layout. The single and extended
// fields supply their own pair and share the rest of this class.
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
    // The same rule as for integers: both limits at zero mean none are set. Text input is checked
    // as well, because SetAsStringValue calls this method.
    if ((FMinValue != 0 || FMaxValue != 0) && (Value < FMinValue || Value > FMaxValue))
        RangeError(FloatToStr(Value), FloatToStr(FMinValue), FloatToStr(FMaxValue));
    StoreFloat(Value);
}

// LoadFloat sets v to 0 for null, so v is defined even though the result is ignored.
double TFloatField::GetAsFloat() const {
    double v;
    LoadFloat(v);
    return v;
}

std::int32_t TFloatField::GetAsInteger() const {
    // Rounds to the nearest whole number instead of cutting off: 2.7 gives 3.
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
    // Null has to be caught here, since LoadFloat also leaves 0 in v for it.
    if (!LoadFloat(v)) return Null();
    return Variant(v);
}

void TSingleField::StoreFloat(double Value) {
    // Narrowing loses digits: 0.1 reads back as about 0.100000001.
    const float f = float(Value);
    SetData(&f);
}

bool TSingleField::LoadFloat(double& Value) const {
    // The buffer must be a float; reading four bytes straight into the double would give a wrong
    // value.
    float f = 0;
    const bool ok = GetData(&f);
    Value = f;
    return ok;
}

void TExtendedField::StoreFloat(double Value) {
    // The buffer has at least ten bytes, the length of an x87 extended value, and starts as zeros
    // so that unused bytes are defined.
    std::uint8_t buf[sizeof(long double) > 10 ? sizeof(long double) : 10] = {};
    const long double v = Value;
    std::memcpy(buf, &v, sizeof(v));
    SetData(buf);
}

bool TExtendedField::LoadFloat(double& Value) const {
    std::uint8_t buf[sizeof(long double) > 10 ? sizeof(long double) : 10] = {};
    const bool ok = GetData(buf);
    long double v = 0;
    // Just the ten bytes that carry the value are copied; v was zeroed so that its padding is
    // defined too.
    std::memcpy(&v, buf, 10);
    Value = ok ? double(v) : 0;
    return ok;
}

// ---------------------------------------------------------------------------
// Decimals
// ---------------------------------------------------------------------------

TBCDField::TBCDField(TComponent* AOwner) : TNumericField(AOwner) {
    SetDataType(ftBCD);
    // For this type the size is the number of decimals, as its use in GetAsBCD shows.
    TField::SetSize(4);
}

// Passing false for NativeFormat asks for a Currency instead of the packed decimal. Leaving it out
// would put a TBcd into the smaller variable.
bool TBCDField::GetValue(Currency& Value) const {
    Value = Currency();
    return GetData(&Value, false);
}

Currency TBCDField::GetAsCurrency() const {
    Currency c;
    GetValue(c);
    return c;
}

// The same flag as in GetValue tells the dataset that the buffer holds a Currency.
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
    // Parsed as a decimal and not by way of double, so a text such as 0.1 keeps its exact value.
    if (!TryStrToCurr(Trim(Value), c)) DatabaseErrorFmt(SInvalidFloatValue, {Value, DisplayName()});
    SetAsCurrencyValue(c);
}

std::int32_t TBCDField::GetAsInteger() const {
    // Currency has a fractional part, which is rounded to a whole number before narrowing to 32
    // bits.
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
    // Null gives a default TBcd; otherwise the field's size supplies the number of decimals.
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
    // Eight decimals and a precision of 15 are starting values.
    TField::SetSize(8);
    FPrecision = 15;
}

// Reads the packed decimal in its native form, so the format flag TBCDField needs is left at its
// default.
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

// Empty text stores null; other text is parsed straight into a packed decimal, without the
// narrower Currency in between.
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
// The number getters start from GetAsBCD, so for a null field they convert a default TBcd.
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

// "Yes;No" gives both texts. "Yes" alone leaves the false text empty, and an empty setting
// restores "True" and "False". Just the first semicolon separates the two.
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
    // Any non-zero word counts as true, not just the 0xFFFF written below. Null reads as false.
    return GetData(&w) && w != 0;
}

void TBooleanField::SetAsBooleanValue(bool Value) {
    // True is stored with all 16 bits set.
    const std::uint16_t w = Value ? 0xFFFF : 0;
    SetData(&w);
}

std::string TBooleanField::GetAsString() const {
    std::uint16_t w = 0;
    // Null gives an empty string, and so does false when no false text was set; use GetAsVariant
    // to tell them apart.
    if (!GetData(&w)) return {};
    return w != 0 ? FTrueText : FFalseText;
}

void TBooleanField::SetAsStringValue(const std::string& Value) {
    if (Value.empty()) {
        Clear();
        return;
    }
    // The entered text may be shortened: "n" matches "No", ignoring case. An unset display text
    // matches nothing.
    auto startsText = [&](const std::string& full) {
        return !full.empty() && Value.size() <= full.size() && SameText(Value, full.substr(0, Value.size()));
    };
    // The false text is tried first and wins a shared beginning: with "On;Off", entering "O"
    // stores false.
    if (startsText(FFalseText))
        SetAsBooleanValue(false);
    else if (startsText(FTrueText))
        SetAsBooleanValue(true);
    else
        DatabaseErrorFmt(SInvalidBoolValue, {Value, DisplayName()});
}

// Returns a real boolean or null, independent of the display texts.
Variant TBooleanField::GetAsVariant() const {
    std::uint16_t w = 0;
    if (!GetData(&w)) return Null();
    return Variant(w != 0);
}
