// The dataset framework: errors, field definitions, the dataset's life
// cycle, its fields, and calculated and lookup fields.
#include "framework/DB.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <typeinfo>
#include <utility>
#include <vector>

#include "framework/DBConsts.h"
#include "framework/Text.h"
#include "framework/detail/DBHelpers.h"
#include "platform/ScopeExit.h"

using namespace framework::dbconsts;

using framework_detail::InWriteModes;

// ---------------------------------------------------------------------------
// Errors and type names
// ---------------------------------------------------------------------------

void DatabaseError(const std::string& message, const TComponent* component) {
    if (component && !component->Name().empty()) throw EDatabaseError(component->Name() + ": " + message);
    throw EDatabaseError(message);
}

void DatabaseErrorFmt(const std::string& message, std::initializer_list<std::string> args,
                      const TComponent* component) {
    std::string text;
    auto arg = args.begin();
    for (size_t i = 0; i < message.size(); ++i) {
        if (message[i] == '%' && i + 1 < message.size() && message[i + 1] == 's') {
            if (arg != args.end()) text += *arg++;
            ++i;
        } else {
            text += message[i];
        }
    }
    DatabaseError(text, component);
}

const char* FieldTypeName(TFieldType type) {
    static const char* const names[FieldTypeCount] = {
        "Unknown",    "String",          "Smallint",      "Integer",     "Word",         "Boolean",
        "Float",      "Currency",        "BCD",           "Date",        "Time",         "DateTime",
        "Bytes",      "VarBytes",        "AutoInc",       "Blob",        "Memo",         "Graphic",
        "FmtMemo",    "ParadoxOle",      "DBaseOle",      "TypedBinary", "Cursor",       "FixedChar",
        "WideString", "Largeint",        "ADT",           "Array",       "Reference",    "DataSet",
        "OraBlob",    "OraClob",         "Variant",       "Interface",   "IDispatch",    "Guid",
        "TimeStamp",  "FMTBcd",          "FixedWideChar", "WideMemo",    "OraTimeStamp", "OraInterval",
        "LongWord",   "Shortint",        "Byte",          "Extended",    "Connection",   "Params",
        "Stream",     "TimeStampOffset", "Object",        "Single"};
    return type < FieldTypeCount ? names[type] : "Unknown";
}

namespace {

// Field types that hold the same kind of value for the compatibility check.
TFieldType BaseFieldType(TFieldType t) {
    switch (t) {
    case ftCurrency:
        return ftFloat;
    case ftAutoInc:
        return ftInteger;
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob:
    case ftOraClob:
        return ftBlob;
    case ftFixedChar:
        return ftString;
    case ftFixedWideChar:
        return ftWideString;
    case ftOraTimeStamp:
        return ftTimeStamp;
    default:
        return t;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// TFieldDef and TFieldDefs
// ---------------------------------------------------------------------------

TFieldDef::TFieldDef(TCollection* Owner) : TCollectionItem(Owner) {}
TFieldDef::~TFieldDef() = default;

void TFieldDef::SetRequired(bool Value) {
    if (Value)
        FAttributes |= faRequired;
    else
        FAttributes &= TFieldAttributes(~faRequired);
}

TFieldDefs& TFieldDef::ChildDefs() {
    if (!FChildDefs) {
        auto* owner = static_cast<TFieldDefs*>(Collection());
        FChildDefs = std::make_unique<TFieldDefs>(owner ? owner->DataSet() : nullptr, this);
    }
    return *FChildDefs;
}

bool TFieldDef::HasChildDefs() const {
    return FChildDefs && FChildDefs->Count() > 0;
}

TFieldDef* TFieldDef::ParentDef() const {
    auto* owner = static_cast<TFieldDefs*>(Collection());
    return owner ? owner->ParentDef() : nullptr;
}

std::string TFieldDef::FullName() const {
    TFieldDef* parent = ParentDef();
    return parent ? parent->FullName() + "." + FName : FName;
}

TFieldClass TFieldDef::FieldClass() const {
    auto* owner = static_cast<TFieldDefs*>(Collection());
    if (owner && owner->DataSet()) return owner->DataSet()->GetFieldClass(FDataType);
    return DefaultFieldClass(FDataType);
}

namespace {

// Which of the field classes a definition configures a field is of. Every
// open creates its fields again, so the answer is kept per concrete class.
struct FieldKinds {
    bool String = false, BCD = false, FMTBCD = false, Float = false;
};

FieldKinds KindsOf(TField* field) {
    thread_local std::vector<std::pair<const std::type_info*, FieldKinds>> known;
    const std::type_info* type = &typeid(*field);
    for (const auto& k : known)
        if (k.first == type) return k.second;
    FieldKinds kinds;
    kinds.String = dynamic_cast<TStringField*>(field) != nullptr;
    kinds.BCD = dynamic_cast<TBCDField*>(field) != nullptr;
    kinds.FMTBCD = dynamic_cast<TFMTBCDField*>(field) != nullptr;
    kinds.Float = dynamic_cast<TFloatField*>(field) != nullptr;
    known.emplace_back(type, kinds);
    return kinds;
}

} // namespace

TField* TFieldDef::CreateField(TComponent* Owner, TField* ParentField, const std::string& FieldName) {
    TFieldClass fieldClass = FieldClass();
    if (!fieldClass) DatabaseErrorFmt(SNoFieldDef, {FName});
    TField* field = fieldClass(Owner);
    {
        platform::ScopeFail undo([&] {
            if (!Owner) delete field;
        });
        field->SetFieldName(FieldName.empty() ? FName : FieldName);
        field->SetFieldType(FDataType);
        switch (FDataType) {
        case ftString:
        case ftFixedChar:
        case ftWideString:
        case ftFixedWideChar:
        case ftGuid:
        case ftBytes:
        case ftVarBytes:
        case ftBCD:
        case ftFMTBcd:
            field->SetSize(FSize);
            break;
        default:
            break;
        }
        const FieldKinds kinds = KindsOf(field);
        if (kinds.String)
            static_cast<TStringField*>(field)->SetFixedChar(FDataType == ftFixedChar ||
                                                            FDataType == ftFixedWideChar);
        if (kinds.BCD) static_cast<TBCDField*>(field)->SetPrecision(FPrecision);
        if (kinds.FMTBCD) static_cast<TFMTBCDField*>(field)->SetPrecision(FPrecision);
        if (kinds.Float && FPrecision > 0) static_cast<TFloatField*>(field)->SetPrecision(FPrecision);
        field->SetRequired((FAttributes & faRequired) != 0);
        field->SetReadOnly((FAttributes & faReadonly) != 0);
        if (FInternalCalcField) field->SetFieldKind(fkInternalCalc);
        field->SetParentField(ParentField);
        auto* owner = static_cast<TFieldDefs*>(Collection());
        if (owner && owner->DataSet()) field->SetDataSet(owner->DataSet());
        if (FChildDefs)
            for (int i = 0; i < FChildDefs->Count(); ++i)
                FChildDefs->Items(i)->CreateField(Owner, field);
    }
    return field;
}

TFieldDefs::TFieldDefs(TDataSet* ADataSet, TFieldDef* AParentDef)
    : TCollection([](TCollection* c) -> TCollectionItem* { return new TFieldDef(c); }), FDataSet(ADataSet),
      FParentDef(AParentDef) {}

TFieldDef* TFieldDefs::Add(const std::string& Name, TFieldType DataType, int Size, bool Required) {
    if (Name.empty()) DatabaseError(SFieldNameMissing, FDataSet);
    if (IndexOf(Name) >= 0) DatabaseErrorFmt(SDuplicateFieldName, {Name}, FDataSet);
    TFieldDef* def = AddFieldDef();
    def->SetName(Name);
    def->SetDataType(DataType);
    def->SetSize(Size);
    def->SetRequired(Required);
    def->SetFieldNo(def->Index() + 1);
    return def;
}

int TFieldDefs::IndexOf(const std::string& Name) const {
    for (int i = 0; i < Count(); ++i)
        if (SameText(Items(i)->Name(), Name)) return i;
    return -1;
}

TFieldDef* TFieldDefs::Find(const std::string& Name) const {
    const int i = IndexOf(Name);
    if (i < 0) DatabaseErrorFmt(SFieldNotFound, {Name}, FDataSet);
    return Items(i);
}

void TFieldDefs::Update() {
    if (FUpdated || !FDataSet) return;
    FDataSet->InitFieldDefs();
    FUpdated = true;
}

void TFieldDefs::Changed() {
    TCollection::Changed();
}

// ---------------------------------------------------------------------------
// TDataSet: life cycle
// ---------------------------------------------------------------------------

TDataSet::TDataSet(TComponent* AOwner)
    : TComponent(AOwner), FFields(std::make_unique<TFields>(this)),
      FAggFields(std::make_unique<TFields>(this)), FFieldDefs(std::make_unique<TFieldDefs>(this)) {}

TDataSet::~TDataSet() {
    // A dataset class closes itself in its own destructor (its cursor is
    // gone by now); here only the links to fields and sources are cut.
    for (TField* f : *FFields)
        f->FDataSet = nullptr;
    FFields->Clear();
    for (TField* f : *FAggFields)
        f->FDataSet = nullptr;
    FAggFields->Clear();
    for (TDataSource* s : std::vector<TDataSource*>(FDataSources)) {
        s->FDataSet = nullptr;
        s->UpdateState();
    }
    FDataSources.clear();
}

void TDataSet::CheckActive() const {
    if (FState == dsInactive) DatabaseError(SDataSetClosed, this);
}

void TDataSet::CheckInactive() const {
    if (Active()) DatabaseError(SDataSetOpen, this);
}

void TDataSet::SetActive(bool Value) {
    if (Active() == Value) return;
    if (Value) {
        DoBeforeOpen();
        {
            platform::ScopeFail undo([&] {
                FInternalOpenComplete = false;
                FState = dsInactive;
                CloseCursor();
            });
            OpenCursor(false);
        }
        SetState(dsBrowse);
        DoAfterOpen();
        if (!IsEmpty()) DoAfterScroll();
    } else {
        const bool destroying = (ComponentState() & csDestroying) != 0;
        if (!destroying) DoBeforeClose();
        SetState(dsInactive);
        CloseCursor();
        if (!destroying) DoAfterClose();
    }
}

void TDataSet::OpenCursor(bool InfoQuery) {
    if (InfoQuery)
        InternalInitFieldDefs();
    else
        DoInternalOpen();
}

void TDataSet::DoInternalOpen() {
    FDefaultFields = FieldCount() == 0;
    InternalOpen();
    FInternalOpenComplete = true;
    UpdateBufferCount();
    FBOF = true;
}

void TDataSet::OpenCursorComplete() {
    SetState(dsBrowse);
    DoAfterOpen();
}

void TDataSet::CloseCursor() {
    FBlockReadSize = 0;
    FInternalOpenComplete = false;
    FreeFieldBuffers();
    ClearBuffers();
    for (TRecordBuffer& b : FBuffers)
        if (b) FreeRecordBuffer(b);
    FBuffers.clear();
    FBufferCount = 0;
    InternalClose();
    FDefaultFields = false;
}

void TDataSet::DoAfterOpen() {
    if (AfterOpen) AfterOpen(this);
}

void TDataSet::InitFieldDefs() {
    if (IsCursorOpen()) {
        InternalInitFieldDefs();
        return;
    }
    platform::ScopeExit cleanup([&] { CloseCursor(); });
    OpenCursor(true);
}

void TDataSet::SetState(TDataSetState Value) {
    if (FState == Value) return;
    FState = Value;
    FModified = false;
    // Closing is also remembered while controls are disabled.
    if (Value == dsInactive)
        DataEvent(deUpdateState, 0);
    else
        NotifySourcesOnly(deUpdateState);
}

TDataSetState TDataSet::SetTempState(TDataSetState Value) {
    const TDataSetState old = FState;
    FState = Value;
    ++FDisableCount;
    return old;
}

void TDataSet::RestoreState(TDataSetState Value) {
    FState = Value;
    if (FDisableCount > 0) --FDisableCount;
}

// ---------------------------------------------------------------------------
// Fields
// ---------------------------------------------------------------------------

std::vector<std::string> TDataSet::GetFieldNames() const {
    std::vector<std::string> names;
    if (FFields->Count() > 0) {
        for (TField* f : *FFields)
            names.push_back(f->FieldName());
    } else {
        const_cast<TDataSet*>(this)->FFieldDefs->Update();
        for (int i = 0; i < FFieldDefs->Count(); ++i)
            names.push_back(FFieldDefs->Items(i)->Name());
    }
    return names;
}

std::string TDataSet::ExtractFieldName(const std::string& Fields, size_t& Pos) {
    size_t i = Pos;
    while (i < Fields.size() && Fields[i] != ';')
        ++i;
    std::string name =
        Trim(std::string_view(Fields).substr(std::min(Pos, Fields.size()), i - std::min(Pos, Fields.size())));
    Pos = i < Fields.size() ? i + 1 : i;
    return name;
}

std::vector<TField*> TDataSet::GetFieldList(const std::string& FieldNames) const {
    std::vector<TField*> list;
    size_t pos = 0;
    while (pos < FieldNames.size()) {
        const std::string name = SplitFieldName(FieldNames, pos);
        if (!name.empty()) list.push_back(FieldByName(name));
    }
    return list;
}

namespace {
// Sets the dataset's flag for the time of one pass over its fields.
class OnlyFieldsOwnedScope {
public:
    OnlyFieldsOwnedScope(bool& Flag, bool Value) : FFlag(Flag), FSaved(Flag) { FFlag = Value; }
    ~OnlyFieldsOwnedScope() { FFlag = FSaved; }
    OnlyFieldsOwnedScope(const OnlyFieldsOwnedScope&) = delete;
    OnlyFieldsOwnedScope& operator=(const OnlyFieldsOwnedScope&) = delete;

private:
    bool& FFlag;
    bool FSaved;
};
} // namespace

bool TDataSet::OnlyFieldsOwned() const {
    // The usual case without a type test per component: when as many of the
    // dataset's fields are its own as it owns components, those fields are
    // all it owns.
    int ownFields = 0;
    for (TField* f : *FFields)
        if (f->Owner() == this) ++ownFields;
    if (ownFields == ComponentCount()) {
        for (TField* f : *FFields)
            if (f->ComponentCount() != 0) return false;
        return true;
    }
    for (int i = 0; i < ComponentCount(); ++i) {
        TComponent* c = Components(i);
        if (c->ComponentCount() != 0 || !dynamic_cast<TField*>(c)) return false;
    }
    return true;
}

void TDataSet::CreateFields() {
    OnlyFieldsOwnedScope scope(FOnlyFieldsOwned, OnlyFieldsOwned());
    for (int i = 0; i < FFieldDefs->Count(); ++i) {
        TFieldDef* def = FFieldDefs->Items(i);
        if ((def->Attributes() & faHiddenCol) && !FFieldDefs->HiddenFields()) continue;
        if (!def->FieldClass()) continue;
        def->CreateField(this);
    }
}

void TDataSet::DestroyFields() {
    OnlyFieldsOwnedScope scope(FOnlyFieldsOwned, OnlyFieldsOwned());
    std::vector<TField*> fields(FFields->begin(), FFields->end());
    for (TField* f : fields) {
        if (f->Owner() == this)
            delete f;
        else
            f->SetDataSet(nullptr);
    }
}

std::uint64_t TDataSet::FieldDefsFingerprint() {
    // What CreateFields reads of the definitions, mixed a word at a time; 0
    // stands for definitions whose fields are not set aside (nested ones).
    // The field class follows from the data type alone.
    std::uint64_t h = 0x9e3779b97f4a7c15ull;
    const auto mix = [&h](std::uint64_t v) {
        h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        h *= 0xff51afd7ed558ccdull;
    };
    mix(std::uint64_t(FFieldDefs->HiddenFields()));
    mix(std::uint64_t(FFieldDefs->Count()));
    for (int i = 0; i < FFieldDefs->Count(); ++i) {
        TFieldDef* d = FFieldDefs->Items(i);
        if (d->HasChildDefs()) return 0;
        mix(std::hash<std::string_view>()(d->Name()));
        mix(std::uint64_t(d->DataType()) | std::uint64_t(std::uint32_t(d->Size())) << 16 |
            std::uint64_t(std::uint32_t(d->Precision())) << 40);
        mix(std::uint64_t(d->Attributes()) | std::uint64_t(std::uint32_t(d->FieldNo())) << 16 |
            std::uint64_t(d->InternalCalcField()) << 48);
    }
    return h | 1;
}

void TDataSet::SetAsideDefaultFields() {
    FreeSetAsideFields();
    bool flat = FFields->Count() > 0 && FDefaultFieldsFingerprint != 0;
    for (TField* f : *FFields)
        if (f->Owner() != this || f->ParentField() || f->ComponentCount() != 0 ||
            (f->FieldKind() != fkData && f->FieldKind() != fkInternalCalc))
            flat = false;
    if (!flat) {
        DestroyFields();
        return;
    }
    OnlyFieldsOwnedScope scope(FOnlyFieldsOwned, OnlyFieldsOwned());
    FSetAsideFields.resize(size_t(FFields->Count()));
    // The last made first: they stand last among the owned components.
    for (int i = FFields->Count() - 1; i >= 0; --i) {
        TField* f = FFields->Fields(i);
        RemoveComponent(f);
        f->FDataSet = nullptr;
        FSetAsideFields[size_t(i)].reset(f);
    }
    FFields->Clear();
    FSetAsideFingerprint = FDefaultFieldsFingerprint;
}

void TDataSet::CreateDefaultFields() {
    FFieldsTakenBack = false;
    FDefaultFieldsFingerprint = FieldDefsFingerprint();
    if (FSetAsideFields.empty() || FFields->Count() != 0 || FDefaultFieldsFingerprint == 0 ||
        FDefaultFieldsFingerprint != FSetAsideFingerprint) {
        FreeSetAsideFields();
        CreateFields();
        return;
    }
    // The definitions are those the kept fields were made from, in the same
    // order: each one that makes a field made the one at its place.
    OnlyFieldsOwnedScope scope(FOnlyFieldsOwned, OnlyFieldsOwned());
    size_t next = 0;
    for (int i = 0; i < FFieldDefs->Count() && next < FSetAsideFields.size(); ++i) {
        TFieldDef* def = FFieldDefs->Items(i);
        if ((def->Attributes() & faHiddenCol) && !FFieldDefs->HiddenFields()) continue;
        TField* f = FSetAsideFields[next++].release();
        InsertComponent(f);
        f->FDataSet = this;
        FFields->Add(f);
        // What the open decides for every field it makes, decided again.
        f->SetRequired((def->Attributes() & faRequired) != 0);
        f->SetReadOnly((def->Attributes() & faReadonly) != 0);
        f->SetVisible(true);
        f->SetDefaultExpression(std::string());
        f->SetAutoGenerateValue(arNone);
        f->SetProviderFlags((1u << pfInUpdate) | (1u << pfInWhere));
    }
    FreeSetAsideFields();
    FFieldsTakenBack = true;
}

void TDataSet::FreeSetAsideFields() {
    FSetAsideFields.clear();
    FSetAsideFingerprint = 0;
}

namespace {
TFieldDef* FindDefByFullName(TFieldDefs& defs, const std::string& fullName) {
    for (int i = 0; i < defs.Count(); ++i) {
        TFieldDef* d = defs.Items(i);
        // A top-level definition's full name is its name: no copy to compare.
        if (d->ParentDef() ? SameText(d->FullName(), fullName) : SameText(d->Name(), fullName)) return d;
        if (d->HasChildDefs())
            if (TFieldDef* c = FindDefByFullName(d->ChildDefs(), fullName)) return c;
    }
    return nullptr;
}

// The definitions of a flat list whose names are all ASCII: two ASCII names
// of different lengths never match, so most of them are passed over without
// a comparison. Empty when the list has nested definitions or other names.
std::vector<TFieldDef*> FlatAsciiDefs(TFieldDefs& defs) {
    std::vector<TFieldDef*> flat;
    flat.reserve(size_t(defs.Count()));
    for (int i = 0; i < defs.Count(); ++i) {
        TFieldDef* d = defs.Items(i);
        if (d->HasChildDefs() || !IsAsciiText(d->Name())) return {};
        flat.push_back(d);
    }
    return flat;
}
} // namespace

void TDataSet::BindFields(bool Binding) {
    FCalcFieldsSize = 0;
    FInternalCalcFields = false;
    // Fields taken back over the definitions they were bound to before find
    // theirs at their own place (the visible definitions in order), as the
    // search by name found it then: checked by name and number, and searched
    // for as always when either differs.
    const bool takenBack = std::exchange(FFieldsTakenBack, false) && Binding;
    std::vector<TFieldDef*> placed;
    if (takenBack)
        for (int i = 0; i < FFieldDefs->Count(); ++i) {
            TFieldDef* def = FFieldDefs->Items(i);
            if (!(def->Attributes() & faHiddenCol) || FFieldDefs->HiddenFields()) placed.push_back(def);
        }
    size_t place = 0;
    std::vector<TFieldDef*> flatDefs;
    bool flatDefsMade = false;
    // The first definition of that name, as FindDefByFullName finds it.
    const auto findDef = [&](const std::string& fullName) -> TFieldDef* {
        if (!flatDefsMade) {
            flatDefs = FlatAsciiDefs(*FFieldDefs);
            flatDefsMade = true;
        }
        if (flatDefs.empty() || !IsAsciiText(fullName)) return FindDefByFullName(*FFieldDefs, fullName);
        for (TFieldDef* d : flatDefs)
            if (d->Name().size() == fullName.size() && SameText(d->Name(), fullName)) return d;
        return nullptr;
    };
    const auto placedDef = [&](TField* field) -> TFieldDef* {
        TFieldDef* def = place < placed.size() ? placed[place] : nullptr;
        ++place;
        if (!def || field->ParentField() || def->FieldNo() != field->FFieldNo) return nullptr;
        const std::string& name = field->FieldName();
        // Made from the definition, the name is mostly spelt as it is.
        return def->Name() == name || (def->Name().size() == name.size() && SameText(def->Name(), name))
                   ? def
                   : nullptr;
    };
    for (TField* field : *FFields) {
        if (!Binding) {
            field->Bind(false);
            continue;
        }
        if (field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup) {
            field->FFieldNo = -1;
            field->FOffset = FCalcFieldsSize;
            FCalcFieldsSize += field->DataSize() + 1;
        } else {
            TFieldDef* def = takenBack ? placedDef(field) : nullptr;
            if (!def) def = field->ParentField() ? findDef(field->FullName()) : findDef(field->FieldName());
            if (!def) DatabaseErrorFmt(SFieldNotFound, {field->DisplayName()}, this);
            CheckFieldCompatibility(field, def);
            field->FFieldNo = def->FieldNo();
            if (def->InternalCalcField()) FInternalCalcFields = true;
        }
        field->Bind(true);
    }
}

void TDataSet::CheckFieldCompatibility(TField* Field, TFieldDef* FieldDef) {
    if (BaseFieldType(Field->DataType()) != BaseFieldType(FieldDef->DataType()))
        DatabaseErrorFmt(
            SFieldTypeMismatch,
            {Field->DisplayName(), FieldTypeName(Field->DataType()), FieldTypeName(FieldDef->DataType())},
            this);
}

TFieldClass TDataSet::GetFieldClass(TFieldType FieldType) {
    return DefaultFieldClass(FieldType);
}

void TDataSet::CheckRequiredFields() {
    for (TField* f : *FFields) {
        if (f->Required() && !f->ReadOnly() && f->FieldKind() == fkData && f->IsNull()) {
            f->FocusControl();
            DatabaseErrorFmt(SFieldRequired, {f->DisplayName()}, this);
        }
    }
}

void TDataSet::ClearFields() {
    if (!InWriteModes(FState)) DatabaseError(SNotEditing, this);
    DataEvent(deCheckBrowseMode, 0);
    FreeFieldBuffers();
    InternalInitRecord(ActiveBuffer());
    if (FState != dsSetKey) GetCalcFields(ActiveBuffer());
    DataEvent(deRecordChange, 0);
}

void TDataSet::FreeFieldBuffers() {
    for (TField* f : *FFields)
        f->FreeBuffers();
}

bool TDataSet::GetFieldData(TField* Field, void* Buffer, bool NativeFormat) {
    if (NativeFormat || !Buffer) return GetFieldData(Field, Buffer);
    std::vector<std::uint8_t> temp(size_t(std::max(Field->DataSize(), 8)) + 8);
    const bool notNull = GetFieldData(Field, temp.data());
    if (notNull) DataConvert(Field, temp.data(), Buffer, false);
    return notNull;
}

bool TDataSet::GetFieldData(int FieldNo, void* Buffer) {
    TField* f = FieldByNumber(FieldNo);
    return f ? GetFieldData(f, Buffer) : false;
}

void TDataSet::SetFieldData(TField* Field, const void* Buffer, bool NativeFormat) {
    if (NativeFormat || !Buffer) {
        SetFieldData(Field, Buffer);
        return;
    }
    std::vector<std::uint8_t> temp(size_t(std::max(Field->DataSize(), 8)) + 8);
    DataConvert(Field, Buffer, temp.data(), true);
    SetFieldData(Field, temp.data());
}

void TDataSet::DataConvert(TField* Field, const void* Source, void* Dest, bool ToNative) {
    if (Field->DataType() == ftBCD) {
        if (ToNative) {
            Currency c;
            std::memcpy(&c, Source, sizeof(c));
            const TBcd b = CurrToBCD(c, 32, Field->Size());
            std::memcpy(Dest, &b, sizeof(b));
        } else {
            TBcd b;
            std::memcpy(&b, Source, sizeof(b));
            const Currency c = BCDToCurr(b);
            std::memcpy(Dest, &c, sizeof(c));
        }
        return;
    }
    std::memcpy(Dest, Source, size_t(Field->DataSize()));
}

Variant TDataSet::GetStateFieldValue(TDataSetState State, TField* Field) {
    const TDataSetState saved = SetTempState(State);
    platform::ScopeExit cleanup([&] { RestoreState(saved); });
    return Field->AsVariant();
}

void TDataSet::SetStateFieldValue(TDataSetState State, TField* Field, const Variant& Value) {
    const TDataSetState saved = SetTempState(State);
    platform::ScopeExit cleanup([&] { RestoreState(saved); });
    Field->SetAsVariant(Value);
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField*, TBlobStreamMode) {
    return nullptr;
}

// ---------------------------------------------------------------------------
// Calculated and lookup fields
// ---------------------------------------------------------------------------

void TDataSet::GetCalcFields(TRecordBuffer Buffer) {
    if (!HasCalcWork()) return;
    const TDataSetState saved = SetTempState(dsCalcFields);
    TRecordBuffer savedBuffer = FCalcBuffer;
    FCalcBuffer = Buffer;
    platform::ScopeExit cleanup([&] {
        FCalcBuffer = savedBuffer;
        RestoreState(saved);
    });
    CalculateFields(Buffer);
}

void TDataSet::CalculateFields(TRecordBuffer Buffer) {
    if (FState != dsInternalCalc) {
        ClearCalcFields(Buffer);
        for (TField* f : *FFields)
            if (f->FieldKind() == fkLookup) CalcLookupValue(f);
    }
    DoOnCalcFields();
}

void TDataSet::DoOnCalcFields() {
    if (OnCalcFields) OnCalcFields(this);
}

void TDataSet::CalcLookupValue(TField* Field) {
    TDataSet* lookup = Field->LookupDataSet();
    if (!lookup || !lookup->Active()) return;
    const auto& keys = Field->LookupKeyFieldList();
    if (keys.empty()) return;
    Variant keyValues;
    if (keys.size() == 1) {
        keyValues = keys[0]->AsVariant();
        if (keyValues.IsNull()) return;
    } else {
        std::vector<Variant> values;
        for (TField* k : keys) {
            values.push_back(k->AsVariant());
            if (values.back().IsNull()) return;
        }
        keyValues = VarArrayOf(std::span<const Variant>(values));
    }
    Field->SetAsVariant(lookup->Lookup(Field->LookupKeyFields(), keyValues, Field->LookupResultField()));
}

void TDataSet::InitRecord(TRecordBuffer Buffer) {
    InternalInitRecord(Buffer);
    ClearCalcFields(Buffer);
    SetBookmarkFlag(Buffer, bfInserted);
}
