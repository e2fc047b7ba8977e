// The dataset service: generator and updater ownership, field preparation
// at cursor open, modifiability and key columns from the metadata.
#include "data/access/DADataSetService.h"

#include "data/access/AccessAssert.h"
#include "data/access/CRMetaData.h"
#include "data/access/DADataSetUpdater.h"
#include "data/access/detail/DAMessages.h"
#include "framework/Strings.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"

// ===========================================================================
// TDADataSetService
// ===========================================================================

TDADataSetService::TDADataSetService() : TDataSetService(nullptr) {}

// The order is explicit: the generator goes first, since its service can reach the updater through
// the dataset.
TDADataSetService::~TDADataSetService() {
    FSQLGenerator.reset();
    FUpdater.reset();
}

// Both pointers must be set before the two create calls, which read the dataset's check mode,
// record set and DML refresh setting. FDataSet is the base class's view of the same object.
void TDADataSetService::Init(TCustomDADataSet* DataSet) {
    FDADataSet = DataSet;
    FDataSet = DataSet;
    CreateDataSetUpdater();
    CreateSQLGenerator();
}

void TDADataSetService::CreateDataSetUpdater() {
    SetDataSetUpdater(std::make_unique<TDADataSetUpdater>(this));
}

void TDADataSetService::SetDataSetUpdater(std::unique_ptr<TDataSetUpdater> Value) {
    TDataSetService::SetDataSetUpdater(std::move(Value));
    // Value has been moved away by now, so the updater is fetched again through DAUpdater. One of
    // another class gives nullptr there and receives no check mode.
    if (auto* updater = DAUpdater(); updater && FDADataSet) updater->SetCheckMode(FDADataSet->CheckMode());
}

TDADataSetUpdater* TDADataSetService::DAUpdater() const {
    return dynamic_cast<TDADataSetUpdater*>(FUpdater.get());
}

void TDADataSetService::CreateSQLGenerator() {
    SetSQLGenerator(std::make_unique<TDASQLGenerator>(&TDASQLGeneratorService::Create));
}

// FSQLGenerator owns the generator; the record set gets only a raw pointer to it. A generator
// whose service is of another class is used without a dataset link, and without a dataset the
// design mode and DML refresh settings keep their defaults.
void TDADataSetService::SetSQLGenerator(std::unique_ptr<TDASQLGenerator> Value) {
    FSQLGenerator = std::move(Value);
    if (!FSQLGenerator) return;
    TCRRecordSet* rs = FDADataSet ? FDADataSet->IRecordSet() : nullptr;
    if (rs) rs->SetSQLGenerator(FSQLGenerator.get());
    if (auto* service = dynamic_cast<TDASQLGeneratorService*>(&FSQLGenerator->Service()))
        service->SetDataSet(FDADataSet);
    FSQLGenerator->SetIRecordSet(rs);
    if (FDADataSet) {
        FSQLGenerator->SetDesignMode((FDADataSet->ComponentState() & csDesigning) != 0);
        FSQLGenerator->SetDMLRefresh(FDADataSet->DMLRefresh());
    }
}

bool TDADataSetService::SetProp(int Prop, const Variant& Value) {
    if (Prop == prKeySequence) {
        if (FSQLGenerator) FSQLGenerator->SetKeySequence(VarToStr(Value));
        return true;
    }
    return TDataSetService::SetProp(Prop, Value);
}

// The key sequence lives in the generator, so without one it reads as an empty string; other
// properties go to the base class.
bool TDADataSetService::GetProp(int Prop, Variant& Value) {
    if (Prop == prKeySequence) {
        Value = FSQLGenerator ? Variant(FSQLGenerator->KeySequence()) : Variant(std::string());
        return true;
    }
    return TDataSetService::GetProp(Prop, Value);
}

// Cursor columns need their own field class so that AsCursor is available; other types follow the
// base class.
TFieldClass TDADataSetService::GetFieldClass(TFieldType FieldType, TDataType DataType) {
    if (FieldType == ftCursor) return [](TComponent* Owner) -> TField* { return new TDACursorField(Owner); };
    return TDataSetService::GetFieldClass(FieldType, DataType);
}

void TDADataSetService::PreInitCursor() {
    // The extended field information is read once and stays valid until ClearFieldDescRefs resets
    // the flag. It comes before the read-only marks and before the base class prepares the fields.
    if (!FFieldsExtInited) {
        FFieldsExtInited = true;
        if (TCRRecordSet* rs = FDADataSet ? FDADataSet->IRecordSet() : nullptr) rs->InitExtFieldsInfo();
        SetFieldsReadOnly();
    }
    TDataSetService::PreInitCursor();
}

// Resetting the flag together with the cached descriptions makes the next PreInitCursor read them
// again; doing only one would leave stale references or missing information.
void TDADataSetService::ClearFieldDescRefs() {
    FFieldsExtInited = false;
    if (TCRRecordSet* rs = FDADataSet ? FDADataSet->IRecordSet() : nullptr) rs->ClearCachedFieldDescs();
}

void TDADataSetService::SetFieldsReadOnly() {
    TCRRecordSet* rs = FDADataSet ? FDADataSet->IRecordSet() : nullptr;
    if (!rs) return;
    // Under OldFieldsReadOnly the dataset option decides; otherwise the record set marks its
    // fields regardless of that option.
    if (OldFieldsReadOnly && !FDADataSet->Options().SetFieldsReadOnly()) return;
    rs->SetFieldsReadOnly();
}

// Works on the TField objects in two passes: all data fields become read-only, then those that
// belong to the updatable columns are opened again. The marks on the record set's own descriptions
// are cleared, so the TField flags are what restricts editing.
void TDADataSetService::SetFieldsReadOnlyOld() {
    TCRRecordSet* rs = FDADataSet ? FDADataSet->IRecordSet() : nullptr;
    if (!rs || FDADataSet->ReadOnly() || !FDADataSet->Options().SetFieldsReadOnly()) return;
    TFieldDescArray data;
    rs->GetDataFieldDescs(data);
    for (TField* f : FDADataSet->Fields())
        if (f->FieldKind() == fkData) f->SetReadOnly(true);
    for (int i = 0; i < rs->Fields().Count(); ++i)
        rs->Fields()[i]->SetReadOnly(false);
    for (TField* f : FDADataSet->Fields()) {
        if (f->FieldKind() != fkData || f->FieldNo() < 1) continue;
        TFieldDesc* desc = FDADataSet->GetFieldDesc(f);
        // A nested field is judged by its outermost parent: an attribute CITY inside an object
        // column ADDR is writable if ADDR is among the data fields.
        while (desc && desc->ParentField())
            desc = desc->ParentField();
        if (desc && std::find(data.begin(), data.end(), desc) != data.end()) f->SetReadOnly(false);
    }
}

// The read-only flags have to be settled first, because InitFieldsOptions works out from them
// whether any field can be modified.
void TDADataSetService::InitUpdatingTable() {
    SetFieldsReadOnlyOld();
    InitFieldsOptions();
}

void TDADataSetService::InitCursor() {
    InitFieldsOptions();
    TCRRecordSet* rs = FDADataSet ? FDADataSet->IRecordSet() : nullptr;
    // Fields of this platform carry no origin text: nothing to record of
    // where each one comes from.
    if (!FDADataSet->DefaultFields()) {
        // Persistent fields are the user's choice: nothing is hidden.
    } else {
        // Hidden columns stay in the dataset, where code can still read them, but are neither
        // shown nor editable.
        for (const std::string& name : DetectHiddenFields())
            if (TField* f = FDADataSet->FindField(name)) {
                f->SetVisible(false);
                f->SetReadOnly(true);
            }
    }
    if (!rs) return;
    // A sequence name of blanks counts as none. With a real one, the key field stops being
    // required, so a new row can be posted before the key has its value; without one, an earlier
    // generator field is forgotten.
    if (FSQLGenerator && !Trim(FSQLGenerator->KeySequence()).empty()) {
        rs->DetectKeyGeneratorField();
        if (TCRFieldDesc* key = rs->KeyGeneratorField())
            if (TField* f = FDADataSet->GetField(key)) f->SetRequired(false);
    } else {
        rs->ClearKeyGeneratorField();
    }
}

void TDADataSetService::UpdateFieldsOptions() {
    // Cleared first, so the flag reflects the present fields and not an earlier state. A dataset
    // with no fields ends with false.
    FIsAnyFieldCanBeModified = false;
    for (TField* f : FDADataSet->Fields())
        if (!f->ReadOnly()) FIsAnyFieldCanBeModified = true;
}

void TDADataSetService::InitFieldsOptions() {
    UpdateFieldsOptions();
    if (FDADataSet->Options().DefaultValues()) FillFieldsDefaultValues();
}

void TDADataSetService::FillFieldsDefaultValues() {
    for (TField* f : FDADataSet->Fields()) {
        // Calculated fields and fields without a column number have no column whose default could
        // be copied.
        if (f->FieldKind() != fkData || f->FieldNo() < 1) continue;
        if (auto* desc = access_detail::CRFieldDescOf(FDADataSet->GetFieldDesc(f)))
            f->SetDefaultExpression(desc->DefaultExpr());
    }
}

// Read-only, unidirectional and cloned datasets cannot be modified. Otherwise either local updates
// must be on, or cached updates together with an OnUpdateRecord handler that does the writing.
bool TDADataSetService::DetectCanModify() {
    if (FDADataSet->ReadOnly() || FDADataSet->UniDirectional() || FDADataSet->GetCloned()) return false;
    return FDADataSet->LocalUpdate() || (FDADataSet->CachedUpdates() && FDADataSet->OnUpdateRecord);
}

bool TDADataSetService::OpenNext() {
    throw Exception(damsg::SOperationNotSupported);
}

TCRFieldDesc* TDADataSetService::GetIdentityField() {
    TCRRecordSet* rs = FDADataSet ? FDADataSet->IRecordSet() : nullptr;
    return rs ? rs->IdentityField() : nullptr;
}

TCRFieldDesc* TDADataSetService::GetKeyGeneratorField() {
    TCRRecordSet* rs = FDADataSet ? FDADataSet->IRecordSet() : nullptr;
    return rs ? rs->KeyGeneratorField() : nullptr;
}

// Does nothing if no key generator field was detected or if the dataset has no TField for it.
void TDADataSetService::SetKeyGeneratorValue(const Variant& Value) {
    if (TCRFieldDesc* key = GetKeyGeneratorField())
        if (TField* f = FDADataSet->GetField(key)) f->SetNewValue(Value);
}

// Returns the columns of one unique index as a semicolon-separated list, read from the
// connection's metadata. Without a connection, a metadata class or data, the result is an empty
// string.
std::string TDADataSetService::GetDBKeyList(const std::string& TableName, const std::string& IndexName) {
    TCustomDAConnection* connection = FDADataSet->UsedConnection();
    if (!connection) return std::string();
    FDADataSet->BeginConnection(true);
    // The connection is held for the whole metadata read and released on every return path as well
    // as on exceptions.
    platform::ScopeExit end([D = FDADataSet] { D->EndConnection(); });
    TCRConnection* ic = connection->IConnection();
    if (!ic) return std::string();
    TCRMetaDataClass cls = ic->GetMetaDataClass();
    if (!cls) return std::string();
    TSQLObjectInfo info;
    FDADataSet->GetSQLInfo().SplitObjectName(TableName, info);
    // An unqualified table name is looked up in the current schema, so that tables of the same
    // name elsewhere do not mix in.
    if (info.Schema.empty()) info.Schema = GetCurrentSchema();
    TStringList restrictions;
    restrictions.Add("table_catalog=" + info.Catalog);
    restrictions.Add("table_schema=" + info.Schema);
    restrictions.Add("table_name=" + info.Name);
    restrictions.Add("index_name=" + IndexName);
    restrictions.Add("unique=1");
    std::unique_ptr<TCRMetaData> reader = cls.Create();
    TDATransaction* t = FDADataSet->UsedTransaction();
    TData* data = reader->GetMetaData(ic, t ? t->ITransaction() : nullptr, "indexcolumns", restrictions);
    if (!data) return std::string();
    TDataHelper rows(*data);
    TFieldDesc* column = data->FindField("COLUMN_NAME");
    TFieldDesc* index = data->FindField("INDEX_NAME");
    TFieldDesc* schema = data->FindField("INDEX_SCHEMA");
    std::string result, firstIndex, firstSchema;
    // A separate flag marks the first row, because the index and schema names may themselves be
    // empty when those columns are absent.
    bool first = true;
    while (column && rows.NextRecord()) {
        const std::string idx = index ? VarToStr(rows.GetFieldValue(index->FieldNo())) : std::string();
        const std::string sch = schema ? VarToStr(rows.GetFieldValue(schema->FieldNo())) : std::string();
        if (first) {
            firstIndex = idx;
            firstSchema = sch;
            // Only the first index is used; the loop ends at the first row of another one. Rows
            // PK/ID, PK/LINE, UQ/CODE give "ID;LINE". This relies on the rows of one index being
            // adjacent.
            first = false;
        } else if (idx != firstIndex || sch != firstSchema) {
            break;
        }
        if (!result.empty()) result += ";";
        result += VarToStr(rows.GetFieldValue(column->FieldNo()));
    }
    return result;
}

// ===========================================================================
// TDASQLGeneratorService
// ===========================================================================

void TDASQLGeneratorService::RaiseError(const std::string& Message) {
    DatabaseError(Message);
}

void* TDASQLGeneratorService::GetOldRecBuf() {
    return FDataSet ? FDataSet->GetOldRecBuf() : nullptr;
}

void* TDASQLGeneratorService::GetNewRecBuf() {
    return FDataSet ? FDataSet->GetNewRecBuf() : nullptr;
}

// A column without a TField, or one whose field is not a blob field, counts as unmodified, since
// the cast then gives nullptr.
bool TDASQLGeneratorService::BlobFieldModified(TCRFieldDesc* FieldDesc) {
    if (!FDataSet) return false;
    TField* f = FDataSet->GetField(FieldDesc);
    auto* blob = dynamic_cast<TBlobField*>(f);
    return blob && blob->Modified();
}

// Goes through the overload that reads the active record, so the result is nullptr if there is
// none.
TSharedObject* TDASQLGeneratorService::GetFieldObject(TCRFieldDesc* FieldDesc) {
    return FDataSet ? FDataSet->GetFieldObject(FieldDesc) : nullptr;
}

// Follows the chain from dataset to service to updater to update query; a missing link anywhere
// gives nullptr, so callers must expect that.
TCRCommand* TDASQLGeneratorService::GetUpdateCommand() {
    if (!FDataSet) return nullptr;
    auto* service = FDataSet->DAService();
    TDADataSetUpdater* updater = service ? service->DAUpdater() : nullptr;
    return updater && updater->UpdateQuery() ? updater->UpdateQuery()->ICommand() : nullptr;
}

std::string TDASQLGeneratorService::GetDBKeyList(const std::string& TableName, const std::string& IndexName) {
    return FDataSet ? FDataSet->GetDBKeyList(TableName, IndexName) : std::string();
}

bool TDASQLGeneratorService::ParamExists(const std::string& ParamName) {
    return FDataSet && FDataSet->FindParam(ParamName) != nullptr;
}

// This text lacks the in-place WHERE and ORDER BY edits and has its macros expanded; the edits and
// the filter appear in FinalSQL.
std::string TDASQLGeneratorService::BaseSQL() {
    return FDataSet ? FDataSet->BaseSQL() : std::string();
}

std::string TDASQLGeneratorService::FinalSQL() {
    return FDataSet ? FDataSet->FinalSQL() : std::string();
}

std::string TDASQLGeneratorService::FilterSQL() {
    return FDataSet ? FDataSet->FilterSQL() : std::string();
}
