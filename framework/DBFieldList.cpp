// The field list, the field classes by type and the aggregate field.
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

// Keeps a dataset's fields in an ordered list, chooses a field class for a data type, and
// implements the field that shows a dataset aggregate. The list stores plain pointers and compares
// them by identity, while lookups by name or number walk it from the front. DefaultFieldClass
// returns an instance of this template as a function, which creates the field when it is called
// with an owner. An aggregate field stores its settings but no value: a changed setting makes the
// dataset reset it, and the typed getters convert what the dataset returns.
template <class T> TField* MakeField(TComponent* Owner) {
    return new T(Owner);
}

} // namespace

// ---------------------------------------------------------------------------
// TFields
// ---------------------------------------------------------------------------

TField* TFields::Fields(int Index) const {
    // Both ends are tested before the cast to size_t, which would turn -1 into a huge index.
    if (Index < 0 || Index >= Count()) DatabaseError(SFieldIndexError, FDataSet);
    return FList[size_t(Index)];
}

// Adding a field that is already listed does nothing, so a field has one position here.
void TFields::Add(TField* Field) {
    if (IndexOf(Field) < 0) FList.push_back(Field);
}

// A field that is not listed is ignored. The others keep their order, but those behind the removed
// one move down by one index. The field itself is not deleted.
void TFields::Remove(TField* Field) {
    const int i = IndexOf(Field);
    if (i >= 0) FList.erase(FList.begin() + i);
}

// Returns -1 for a field that is not in the list; Add and Remove rely on that.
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
    // Two empty names match, an empty and a non-empty one do not.
    if (A.empty() || B.empty()) return A.empty() == B.empty();
    const auto a = static_cast<unsigned char>(A[0]), b = static_cast<unsigned char>(B[0]);
    // A byte with the high bit set belongs to a non-ASCII character, whose case cannot be judged
    // from one byte, so the full comparison has to decide.
    if (a == b || ((a | b) & 0x80)) return true;
    const unsigned char lower = a | 0x20;
    // 'N' (0x4E) and 'n' (0x6E) differ by just 0x20 and are letters, so they may match. '@' (0x40)
    // and '`' (0x60) also differ by 0x20, but the letter test rejects them.
    return (a ^ b) == 0x20 && lower >= 'a' && lower <= 'z';
}
} // namespace

// The first pass compares nested fields by full path and the others by plain name. A top-level
// CITY is therefore found before a nested ADDR.CITY, whatever their order in the list. Returns
// null when neither pass matches.
TField* TFields::FindField(const std::string& FieldName) const {
    for (TField* f : FList)
        if (f->ParentField()
                ? SameText(f->FullName(), FieldName)
                : MayBeSameText(f->FieldName(), FieldName) && SameText(f->FieldName(), FieldName))
            return f;
    // Second pass: a nested field can also be found by its short name, the first one in the list
    // winning.
    for (TField* f : FList)
        if (f->ParentField() && SameText(f->FieldName(), FieldName)) return f;
    return nullptr;
}

// For callers that need the field to exist: raises an error where FindField returns null.
TField* TFields::FieldByName(const std::string& FieldName) const {
    TField* f = FindField(FieldName);
    if (!f) DatabaseErrorFmt(SFieldNotFound, {FieldName}, FDataSet);
    return f;
}

// Returns the first field with this number, or null if there is none.
TField* TFields::FieldByNumber(int FieldNo) const {
    for (TField* f : FList)
        if (f->FieldNo() == FieldNo) return f;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Field classes by type
// ---------------------------------------------------------------------------

TFieldClass DefaultFieldClass(TFieldType Type) {
    // Several types share a class, and the returned function receives just the owner. It cannot
    // tell which type selected it: a field made for ftFixedChar starts out as ftString, the type
    // its constructor sets.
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
        // A type without a field class gives null, which the caller must test before calling the
        // result.
        return nullptr;
    }
}

// ---------------------------------------------------------------------------
// TAggregateField
// ---------------------------------------------------------------------------

TAggregateField::TAggregateField(TComponent* AOwner) : TField(AOwner) {
    // No dataset is attached yet, so this just records the kind. SetDataSet later uses it to put
    // the field in the aggregate list.
    SetFieldKind(fkAggregate);
    SetReadOnly(true);
}

// Without a dataset there is nothing to reset.
void TAggregateField::Changed() {
    if (DataSet()) DataSet()->ResetAggField(this);
}

void TAggregateField::SetExpression(const std::string& Value) {
    // Setting the same expression again returns early and spares the dataset a reset.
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

// A field without a dataset reads as null.
Variant TAggregateField::GetAsVariant() const {
    return DataSet() ? DataSet()->GetAggregateValue(this) : Null();
}

// Null and empty variants give an empty string; the numeric getters below give 0 for them. Use
// GetAsVariant to tell a missing result from a real zero.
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

// Raises for whatever text is given, because the value comes from the dataset.
void TAggregateField::SetAsStringValue(const std::string&) {
    DatabaseErrorFmt(SFieldReadOnly, {DisplayName()}, DataSet());
}
