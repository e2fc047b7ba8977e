// The PostgreSQL dataset service and updater: sequence keys, record counts,
// key columns from the catalogue and the update query's settings.
#include "data/postgresql/PgServicesUni.h"

#include "data/access/DASQLMonitor.h"
#include "data/access/DAUpdateSQL.h"
#include "data/access/Uni.h"

#include "data/postgresql/PgClassesUni.h"
#include "data/postgresql/PgLargeObject.h"
#include "data/postgresql/PgTypes.h"
#include "data/postgresql/PostgreSQLUniProvider.h"
#include "data/postgresql/detail/PgMetaDataCache.h"
#include "framework/Strings.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"

namespace {
// GetSequenceNextVal replaces the placeholder with a string constant, since NEXTVAL takes the
// sequence's name as text.
const char* const SequenceNextVal = "SELECT NEXTVAL(%s)";
// The key columns of a table, in key order: those of the primary key, else
// those of its first unique index. Partial indexes and indexes over
// expressions do not single out a row by column values and are passed over.
const char* const KeyColumns =
    "select a.attname from pg_catalog.pg_index i join pg_catalog.pg_attribute a on a.attrelid = i.indrelid "
    "and a.attnum = any(i.indkey) where i.indexrelid = (select k.indexrelid from pg_catalog.pg_index k where "
    "k.indrelid = to_regclass(%s) and k.indisunique and k.indpred is null and k.indexprs is null order by "
    "k.indisprimary desc, k.indexrelid limit 1) order by array_position(i.indkey::int2[], a.attnum)";
} // namespace

TDADataSetServiceClass PgDataSetServiceClass() {
    return ClassRefOf<TCustomPgDataSetService, TDADataSetService>();
}

// ---- field types ------------------------------------------------------------------------

TFieldType TCustomPgFieldTypeMap::GetFieldType(TDataType DataType) const {
    // Large objects get a field type of their own, so that GetDataType can map it back to
    // dtPgLargeObject without confusing them with bytea columns.
    if (DataType == dtPgLargeObject) return ftOraBlob;
    // A geometry or a geometric value is a variant field: its value is the
    // value's text, and the record keeps the value object itself.
    if (DataType == dtPgGis || IsPgGeometricType(DataType)) return ftVariant;
    return TDAFieldTypeMap::GetFieldType(DataType);
}

TDataType TCustomPgFieldTypeMap::GetDataType(TFieldType FieldType, TDataType SubDataType) const {
    if (FieldType == ftOraBlob) return dtPgLargeObject;
    // ftVariant alone does not say which geometry it holds, so the subtype decides. Any other
    // variant is left to the base.
    if (FieldType == ftVariant && (SubDataType == dtPgGis || IsPgGeometricType(SubDataType)))
        return SubDataType;
    return TDAFieldTypeMap::GetDataType(FieldType, SubDataType);
}

// ---- service ---------------------------------------------------------------------------

TCustomPgDataSetService::~TCustomPgDataSetService() {
    // FPgUpdater is a second, typed pointer to the updater that the base owns. It is cleared here
    // before the base's destructor runs.
    FPgUpdater = nullptr;
}

// Looked up anew on each call, so it follows a change of the dataset's connection. The result is
// null without a dataset, without a connection or when the connection belongs to another provider,
// and callers must allow for that.
TPgSQLConnection* TCustomPgDataSetService::PgConnection() const {
    TCustomDAConnection* c = FDADataSet ? FDADataSet->UsedConnection() : nullptr;
    return c ? dynamic_cast<TPgSQLConnection*>(c->IConnection()) : nullptr;
}

TCustomPgSQLGenerator* TCustomPgDataSetService::PgGenerator() const {
    // The cast relies on CreateSQLGenerator having installed this class. Before that the result is
    // null, which is why the property code and the sequence tests check it.
    return static_cast<TCustomPgSQLGenerator*>(FSQLGenerator.get());
}

void TCustomPgDataSetService::CreateDataSetUpdater() {
    SetDataSetUpdater(std::make_unique<TCustomPgDataSetUpdater>(this));
}

void TCustomPgDataSetService::SetDataSetUpdater(std::unique_ptr<TDataSetUpdater> Value) {
    // The typed pointer has to be taken before the move, which leaves Value empty. An updater of
    // another class gives null here.
    FPgUpdater = dynamic_cast<TCustomPgDataSetUpdater*>(Value.get());
    TDADataSetService::SetDataSetUpdater(std::move(Value));
}

void TCustomPgDataSetService::CreateSQLGenerator() {
    SetSQLGenerator(std::make_unique<TCustomPgSQLGenerator>(&TDASQLGeneratorService::Create));
}

bool TCustomPgDataSetService::SetProp(int Prop, const Variant& Value) {
    switch (Prop) {
    case prAutoDeleteBlob:
        FAutoDeleteBlob = Value.AsBoolean();
        return true;
    case prSequenceMode:
        if (PgGenerator()) PgGenerator()->FSequenceMode = static_cast<std::uint8_t>(Value.AsInteger());
        return true;
    default:
        return TDADataSetService::SetProp(Prop, Value);
    }
}

bool TCustomPgDataSetService::GetProp(int Prop, Variant& Value) {
    switch (Prop) {
    case prAutoDeleteBlob:
        Value = FAutoDeleteBlob;
        return true;
    case prSequenceMode:
        // Without a generator the answer is the post mode.
        Value = PgGenerator() ? static_cast<int>(PgGenerator()->FSequenceMode) : static_cast<int>(_smPost);
        return true;
    default:
        return TDADataSetService::GetProp(Prop, Value);
    }
}

void TCustomPgDataSetService::ApplyServiceOptions() {
    // The universal dataset hands its option lines to the record set and
    // the command only; the options meant for this service are read here.
    auto* uni = dynamic_cast<TCustomUniDataSet*>(FDADataSet);
    TUniProvider* provider = UniProviders().GetProvider(TPostgreSQLUniProvider::GetProviderName());
    // A dataset of another class, or a provider that is not registered, has no option lines to
    // read, and the service keeps its current settings.
    if (!uni || !provider) return;
    provider->GetDataSetOptions()->ImportOptions(
        uni->SpecificOptions(), this, typeid(TCustomPgDataSetService),
        [this](int Prop, const Variant& Value) { return SetProp(Prop, Value); });
}

void TCustomPgDataSetService::InitCursor() {
    // The options come before the base's work, so that the sequence mode and the blob setting are
    // in place while the cursor is being set up.
    ApplyServiceOptions();
    TDADataSetService::InitCursor();
    for (TField* f : FDADataSet->Fields()) {
        // Calculated and lookup fields, and those without a column number, have no server column
        // whose description could be read.
        if (f->FieldKind() != fkData || f->FieldNo() < 1) continue;
        const TFieldDesc* desc = FDADataSet->GetFieldDesc(f);
        if (desc && desc->IsAutoIncrement()) f->SetAutoGenerateValue(arAutoInc);
    }
}

bool TCustomPgDataSetService::DetectCanModify() {
    // A dataset that the base would refuse can still be edited if it is not read-only and at least
    // one field can be modified.
    return TDADataSetService::DetectCanModify() || (!FDADataSet->ReadOnly() && FIsAnyFieldCanBeModified);
}

bool TCustomPgDataSetService::DetectCanDelete() {
    return TDADataSetService::DetectCanDelete() || !FDADataSet->ReadOnly();
}

std::string TCustomPgDataSetService::GetCurrentSchema() {
    TPgSQLConnection* c = PgConnection();
    // The schema is quoted so that it can be put into a statement as it is. Without a PostgreSQL
    // connection the result is empty.
    return c ? PgSQLInfo().Quote(c->GetCachedSchema()) : std::string();
}

// Moves the dataset to the next cursor that its command returned. A closed dataset is simply
// opened and counts as success; false means there is no further cursor, and the current result
// then stays open.
bool TCustomPgDataSetService::OpenNext() {
    if (!FDADataSet->Active()) {
        FDADataSet->Open();
        return true;
    }
    auto* cmd = dynamic_cast<TPgSQLCommand*>(FDADataSet->ICommand());
    TPgCursor* next = cmd ? cmd->GetNextCursor() : nullptr;
    if (!next) return false;
    // The next cursor keeps a reference while the dataset closes (which
    // returns the command to its own cursor).
    next->AddRef();
    {
        // Gives back the extra reference if closing or switching fails. Once it has been released
        // in the normal way, next is set to null, so a failure in the final Open does not release
        // it twice.
        platform::ScopeFail undo([&] {
            if (next) next->Free();
        });
        FDADataSet->Close();
        cmd->SetCursor(next);
        next->Free();
        next = nullptr;
        FDADataSet->Open();
    }
    return true;
}

// Tells whether the key is drawn when a new record is begun; SequenceRequestOnPost tells the same
// for posting. The mode holds one value, so at most one of the two is true and a record does not
// use up two sequence numbers.
bool TCustomPgDataSetService::SequenceRequestOnInsert() {
    TCRRecordSet* rs = FDADataSet ? FDADataSet->IRecordSet() : nullptr;
    return rs && rs->KeyGeneratorField() && PgGenerator() && PgGenerator()->FSequenceMode == _smInsert;
}

bool TCustomPgDataSetService::SequenceRequestOnPost() {
    TCRRecordSet* rs = FDADataSet ? FDADataSet->IRecordSet() : nullptr;
    return rs && rs->KeyGeneratorField() && PgGenerator() && PgGenerator()->FSequenceMode == _smPost;
}

bool TCustomPgDataSetService::SequenceRequestUseReturning() {
    TPgSQLConnection* c = PgConnection();
    // An insert of the user's own (the dataset's or its update object's)
    // would not carry the NEXTVAL: the key is drawn before it instead.
    const TCustomDAUpdateSQL* update = FDADataSet->UpdateObject();
    const bool ownInsert = update && (update->InsertObject() || !Trim(update->InsertSQL()).empty());
    // The short way, with NEXTVAL inside the INSERT and the key read back, needs a generated
    // statement and INSERT ... RETURNING, which servers have from 8.2 on. If any condition fails,
    // PerformAppend draws the key with a query of its own.
    return SequenceRequestOnPost() && Trim(FDADataSet->SQLInsert().Text()).empty() && !ownInsert && c &&
           c->VersionIsEqualOrHigher(8, 2);
}

// Counts with the user's statement if there is one, otherwise with a generated one. It runs on the
// updater's query for custom statements, so the dataset's own cursor is not disturbed.
int TCustomPgDataSetService::GetRecCount() {
    std::string sql = Trim(FDADataSet->SQLRecCount().Text());
    if (sql.empty()) sql = FSQLGenerator->GenerateRecCountSQL(false);
    TCustomPgDataSetUpdater* updater = FPgUpdater;
    updater->CheckUpdateQuery(stCustom);
    TCustomDADataSet* q = updater->UpdateQuery();
    q->SetSQLText(sql);
    // The count takes the dataset's parameter values, so that a parameter in its filter selects
    // the same rows.
    q->Params().Assign(&FDADataSet->Params());
    // The update query's own tracing is locked: the count is reported for
    // the dataset it counts.
    TCustomDAConnection* connection = FDADataSet->UsedConnection();
    const TDASQLMonitorClass monitor = connection ? connection->SQLMonitorClass() : nullptr;
    const bool trace = MonitorTraces(monitor, FDADataSet->Debug(), FDADataSet->LockDebug());
    // Shared by the two monitor calls, the first before the query and the second after it, so both
    // must get the same variable.
    unsigned messageId = 0;
    if (trace)
        TCustomDASQLMonitor::SQLExecute(monitor, FDADataSet, sql, &q->Params(), "Get RecordCount", messageId,
                                        true);
    q->Open();
    if (trace)
        TCustomDASQLMonitor::SQLExecute(monitor, FDADataSet, sql, &q->Params(), "Get RecordCount", messageId,
                                        false);
    // A custom statement may return no row or no column; that counts as 0.
    if (q->IsEmpty() || q->FieldCount() == 0) return 0;
    return q->Fields()[0]->AsVariant().AsInteger();
}

// Gives the spelling under which a table's key list is cached, so that different ways of writing
// one name meet in one entry. A schema is added only if the caller gave one; otherwise the server
// finds the table through its search path.
std::string PgKeyListTableName(const std::string& TableName) {
    TSQLObjectInfo info;
    PgSQLInfo().SplitObjectName(TableName, info);
    std::string name = PgSQLInfo().NormalizeName(info.Name, true, false);
    if (!info.Schema.empty()) name = PgSQLInfo().NormalizeName(info.Schema, true, false) + "." + name;
    return name;
}

// Returns the key columns separated by semicolons, in key order: a key over a and b gives "a;b".
// The result is empty without a live connection and for a table with no suitable index.
std::string TCustomPgDataSetService::GetDBKeyList(const std::string& TableName, const std::string&) {
    TPgSQLConnection* c = PgConnection();
    if (!c || !c->GetConnected()) return std::string();
    const std::string name = PgKeyListTableName(TableName);
    // Asked once per connection and table (see PgMetaDataCache), unless the
    // table's field information brought it.
    postgresql_detail::PgMetaDataCache& cache = c->MetaDataCache();
    std::string result;
    if (cache.FindKeyList(name, result)) return result;
    std::string sql = KeyColumns;
    // The name goes in as a string constant for to_regclass, which yields null for a table that
    // does not exist. The query then returns no rows rather than an error.
    sql.replace(sql.find("%s"), 2, PgSQLInfo().ToStringConst(name));
    std::unique_ptr<TCRRecordSet> rs = c->GetRecordSet();
    {
        // The record set belongs to the connection and must go back to it even if the query fails.
        platform::ScopeExit cleanup([&] { c->ReleaseRecordSet(rs); });
        rs->SetSQL(sql);
        rs->Open();
        void* buf = rs->AllocRecBuf();
        rs->SetToBegin();
        for (;;) {
            rs->GetNextRecord(buf);
            // The end shows only after a fetch, so it is tested before the field is read. An empty
            // result leaves the loop on the first pass.
            if (rs->GetEOF()) break;
            Variant v;
            rs->GetFieldAsVariant(*rs->Fields()[0], buf, v);
            if (!result.empty()) result += ";";
            result += VarToStr(v);
        }
        TData::FreeRecBuf(buf);
    }
    // An empty list is handed to the cache as well, not just a key that was found.
    cache.StoreKeyList(name, result);
    return result;
}

// ---- updater ---------------------------------------------------------------------------

TCustomPgDataSetUpdater::TCustomPgDataSetUpdater(TDataSetService* Owner)
    : TDADataSetUpdater(Owner), FDataSetService(static_cast<TCustomPgDataSetService*>(Owner)) {}

// Draws the next number with a separate query and puts it into the key field, from where the
// insert takes it like any other value.
void TCustomPgDataSetUpdater::GetSequenceNextVal() {
    TCustomPgSQLGenerator* gen = PgService()->PgGenerator();
    std::string sql = SequenceNextVal;
    sql.replace(sql.find("%s"), 2, PgSQLInfo().ToStringConst(gen->KeySequence()));
    const Variant value = SelectDbValue("Get sequence value", sql);
    PgService()->SetKeyGeneratorValue(value);
}

void TCustomPgDataSetUpdater::PrepareAppend() {
    // Serves the insert mode only; for the post mode the number is drawn in PerformAppend.
    if (PgService()->SequenceRequestOnInsert()) GetSequenceNextVal();
}

// Carries out the insert and decides how a key wanted on posting is obtained: through RETURNING in
// the same statement, or by a query just before it.
bool TCustomPgDataSetUpdater::PerformAppend() {
    TDADataSetOptions& options = FDADataSet->Options();
    const bool returnParams = options.ReturnParams();
    const bool onPost = PgService()->SequenceRequestOnPost();
    const bool useReturning = PgService()->SequenceRequestUseReturning();
    // Written on every insert, false included, so that the generator does not act on the choice
    // made for an earlier record.
    PgService()->PgGenerator()->FSequenceRequestUseReturning = useReturning;
    // The key is created on the server, so the returned values must be read back for the record to
    // learn it. The user's setting is put back afterwards, also when the insert throws.
    if (useReturning) options.SetReturnParams(true);
    bool result;
    {
        platform::ScopeExit cleanup([&] {
            if (useReturning) options.SetReturnParams(returnParams);
        });
        // This must precede the base call, which sends the record's values: the key has to be
        // among them by then.
        if (onPost && !useReturning) GetSequenceNextVal();
        result = TDADataSetUpdater::PerformAppend();
    }
    return result;
}

void TCustomPgDataSetUpdater::CheckUpdateQuery(TStatementType StatementType) {
    TDADataSetUpdater::CheckUpdateQuery(StatementType);
    if (StatementType == stRefresh || StatementType == stRefreshQuick ||
        StatementType == stRefreshCheckDeleted) {
        FUpdateQuery->CheckIRecordSet();
        // Refreshes go through the simple query flow, which writes the parameter values into the
        // text. That is why CheckUpdateSQL has to supply exact positions. The property is set
        // after the base call, when FUpdateQuery is the query for this kind of statement.
        if (TCRRecordSet* rs = FUpdateQuery->IRecordSet()) rs->SetProp(prSimpleQueryExecute, true);
    }
}

void TCustomPgDataSetUpdater::SetUpdateQueryOptions(TStatementType StatementType, bool) {
    TCRRecordSet* source = FDADataSet->IRecordSet();
    // The base calls this before it makes the query current: the query of
    // that kind is taken from its slot.
    TCustomDADataSet* q = FUpdateComponents[StatementType].get();
    if (!source || !q) return;
    q->CheckIRecordSet();
    TCRRecordSet* dest = q->IRecordSet();
    if (!dest) return;
    // Values that the update query reads back should be interpreted as the dataset interprets its
    // own, so these settings are copied. A property the source does not answer is left as the
    // target has it.
    for (int prop : {prOIDAsInt, prCacheBlobs, prCommandTimeout, prUnknownAsString, prSimpleQueryExecute,
                     prUseParamTypes}) {
        Variant v;
        if (source->GetProp(prop, v)) dest->SetProp(prop, v);
    }
    // Extended field information is off by default for update queries; CheckUpdateSQL turns it on
    // again for a refresh.
    dest->SetProp(prExtendedFieldsInfo, false);
}

// After the base has set the statement, this passes the places of the generated parameters on to
// the command. Statements that do not use the generator's parameters leave early, since there are
// no positions for them.
void TCustomPgDataSetUpdater::CheckUpdateSQL(const std::string& SQL, TStatementTypes StatementTypes,
                                             bool AllowGenerate) {
    TDADataSetUpdater::CheckUpdateSQL(SQL, StatementTypes, AllowGenerate);
    if (HasStatement(StatementTypes, stRefresh)) {
        FUpdateQuery->CheckIRecordSet();
        if (TCRRecordSet* rs = FUpdateQuery->IRecordSet()) rs->SetProp(prExtendedFieldsInfo, true);
    }
    if (FParamsInfo.Count() == 0 || !UseSQLGeneratorParams(StatementTypes)) return;
    TDASQLGenerator* gen = PgService()->SQLGenerator();
    TCRCommand* cmd = FUpdateQuery->ICommand();
    if (!gen || !cmd) return;
    // The generator's positions count from the start of their own piece
    // of the statement; the command needs them in the whole text (for the
    // simple query flow, which writes the values into it).
    TDAParamsInfo& positions = cmd->ParamsInfo();
    // The same text with the same parameters has the same positions; the
    // descriptors they point at are looked up again when values are written.
    if (FKeptGeneratedStatement && positions.Count() == FParamsInfo.Count()) return;
    positions.Clear();
    // The names are views into FParamsInfo, which must not change until the loop below ends. All
    // are looked up in one call, and descs keeps their order, so the same index serves both lists.
    std::vector<std::string_view> names;
    names.reserve(size_t(FParamsInfo.Count()));
    for (int i = 0; i < FParamsInfo.Count(); ++i)
        names.push_back(FParamsInfo[i]->ParamName);
    const std::vector<TParamDesc*> descs = cmd->Params().FindParams(names);
    for (int i = 0; i < FParamsInfo.Count(); ++i) {
        const TDAParamInfo& info = *FParamsInfo[i];
        // If a piece begins at offset 40 of the whole statement, a parameter at 5 to 8 within it
        // is registered at 45 to 48.
        const int offset = gen->GetParamOffset(info);
        TParamDesc* desc =
            info.ParamName.empty() ? cmd->Params().FindParam(info.ParamName) : descs[size_t(i)];
        cmd->AddParamPosition(info.ParamName, info.StartPosition + offset, info.EndPosition + offset, desc);
    }
}

// Locks and refreshes run with the protocol that the dataset's own command uses. Other statements,
// and calls without both commands, go straight to the base.
void TCustomPgDataSetUpdater::UpdateExecute(TStatementTypes StatementTypes) {
    TCRCommand* source = FDADataSet->ICommand();
    TCRCommand* dest = FUpdateQuery ? FUpdateQuery->ICommand() : nullptr;
    if ((!HasStatement(StatementTypes, stLock) && !HasStatement(StatementTypes, stRefresh)) || !source ||
        !dest) {
        TDADataSetUpdater::UpdateExecute(StatementTypes);
        return;
    }
    Variant simple;
    source->GetProp(prUseSimpleProtocol, simple);
    dest->SetProp(prForcedProtocol, static_cast<int>(simple.AsBoolean() ? pv20 : pv30));
    // The update query is used again for later statements, so the forced protocol must not outlast
    // this call, even when it throws.
    platform::ScopeExit cleanup([&] { dest->SetProp(prForcedProtocol, static_cast<int>(pvAuto)); });
    TDADataSetUpdater::UpdateExecute(StatementTypes);
}

// Deleting a row leaves the large objects it refers to in the database. With AutoDeleteBlob on
// they are unlinked here, after the delete has run; if it throws, this part is not reached and the
// objects stay.
bool TCustomPgDataSetUpdater::PerformSQL(const std::string& SQL, TStatementTypes StatementTypes) {
    const bool result = TDADataSetUpdater::PerformSQL(SQL, StatementTypes);
    if (!HasStatement(StatementTypes, stDelete) || !PgService()->AutoDeleteBlob()) return result;
    TCRRecordSet* rs = FDADataSet->IRecordSet();
    TRecordBuffer buf = nullptr;
    // The identifiers of the objects come from the record buffer, which is still at hand although
    // the row has been deleted on the server.
    if (!rs || !FDADataSet->GetActiveRecBuf(buf)) return result;
    for (const auto& field : rs->Fields()) {
        if (field->DataType() != dtPgLargeObject) continue;
        // A field without a large object in its buffer gives null and is passed over, as is an
        // object that has not been created.
        auto* object = dynamic_cast<TPgSQLLargeObject*>(TPgSQLRecordSet::FieldObject(buf, *field));
        if (object && object->IsCreated()) object->UnlinkObject();
    }
    return result;
}
