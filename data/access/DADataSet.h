// The database-neutral SQL dataset: a memory dataset whose rows come from a
// provider record set executing its SQL, with parameters and macros, SQL
// editing, master/detail links, cached updates written back through the
// updater, default values, record locks and the dataset options.
#pragma once

#include "data/access/CRRecordSet.h"
#include "data/access/DASQL.h"
#include "data/access/DASQLGenerator.h"
#include "data/storage/MemDS.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

class TCustomDADataSet;
class TDAConditions;
class TAggregates;
class TCustomDAUpdateSQL;
class TDADataSetService;
class TDADataSetUpdater;
class TDADataSetMapRules;
class TDAEncryption;

enum TRefreshOption : std::uint8_t { roAfterInsert = 0, roAfterUpdate = 1, roBeforeEdit = 2 };
using TRefreshOptions = std::uint8_t; // bit set of TRefreshOption
constexpr TRefreshOptions RefreshBit(TRefreshOption o) {
    return TRefreshOptions(1u << o);
}
enum TLockMode : std::uint8_t { lmNone = 0, lmPessimistic = 1, lmOptimistic = 2 };
enum TCheckMode : std::uint8_t { cmNone = 0, cmException = 1, cmRefresh = 2 };

using TDataSetAfterExecuteEvent = std::function<void(TObject* Sender, bool Result)>;
using TBeforeFetchEvent = std::function<void(TCustomDADataSet* DataSet, bool& Cancel)>;
using TAfterFetchEvent = std::function<void(TCustomDADataSet* DataSet)>;
using TUpdateExecuteEvent =
    std::function<void(TDataSet* Sender, TStatementTypes StatementTypes, TDAParams& Params)>;

// Process-wide switch: defaults are taken as field text without the
// analysis of simple values.
// (DefaultExpressionOldBehavior and LocateExOldBehavior are the memory
// dataset's.)
extern bool PreventPSKeyFields;
extern bool SQLGeneratorCompatibility;
extern bool ResyncBeforeFetch;
extern bool OldFieldsReadOnly;
extern bool OldCachedUpdateLockMode;

// ---------------------------------------------------------------------------
// TDADataSetOptions: the switches of a dataset, passed on to its record set
// or command as property ids the moment they change. Options that change
// the record layout may only change while the dataset is closed.
// ---------------------------------------------------------------------------
class TDADataSetOptions : public TPersistent, public IStreamedProperties {
public:
    explicit TDADataSetOptions(TCustomDADataSet* Owner);
    const char* ClassName() const noexcept override { return "TDADataSetOptions"; }
    // Form data: every option, each when it differs from a new dataset's
    // value; "FieldsOrigin" of older forms is read into FieldOrigins.
    void DefinePublished(TFiler& Filer) override;
    void DefineProperties(TFiler& Filer) override;

    bool SetFieldsReadOnly() const { return FSetFieldsReadOnly; }
    void SetSetFieldsReadOnly(bool Value);
    bool RequiredFields() const { return FRequiredFields; }
    void SetRequiredFields(bool Value);
    bool StrictUpdate() const { return FStrictUpdate; }
    void SetStrictUpdate(bool Value) { FStrictUpdate = Value; }
    bool NumberRange() const { return FNumberRange; }
    void SetNumberRange(bool Value);
    bool QueryRecCount() const { return FQueryRecCount; }
    void SetQueryRecCount(bool Value) { FQueryRecCount = Value; }
    bool AutoPrepare() const { return FAutoPrepare; }
    void SetAutoPrepare(bool Value);
    bool ReturnParams() const { return FReturnParams; }
    void SetReturnParams(bool Value) { FReturnParams = Value; }
    bool TrimFixedChar() const { return FTrimFixedChar; }
    void SetTrimFixedChar(bool Value);
    bool TrimVarChar() const { return FTrimVarChar; }
    void SetTrimVarChar(bool Value);
    bool SetEmptyStrToNull() const { return FSetEmptyStrToNull; }
    void SetSetEmptyStrToNull(bool Value);
    bool LongStrings() const { return FLongStrings; }
    void SetLongStrings(bool Value);
    bool RemoveOnRefresh() const { return FRemoveOnRefresh; }
    void SetRemoveOnRefresh(bool Value) { FRemoveOnRefresh = Value; }
    bool FlatBuffers() const { return FFlatBuffers; }
    void SetFlatBuffers(bool Value);
    bool QuoteNames() const { return FQuoteNames; }
    void SetQuoteNames(bool Value);
    int DetailDelay() const;
    void SetDetailDelay(int Value);
    TCompressBlobMode CompressBlobMode() const { return FCompressBlobMode; }
    void SetCompressBlobMode(TCompressBlobMode Value);
    bool FullRefresh() const { return FFullRefresh; }
    void SetFullRefresh(bool Value);
    bool LocalMasterDetail() const { return FLocalMasterDetail; }
    void SetLocalMasterDetail(bool Value);
    bool CacheCalcFields() const;
    void SetCacheCalcFields(bool Value);
    TFieldOrigins FieldOrigins() const { return FFieldOrigins; }
    void SetFieldOrigins(TFieldOrigins Value);
    // The legacy boolean form of FieldOrigins.
    bool FieldsOrigin() const { return FFieldOrigins != foNone; }
    void SetFieldsOrigin(bool Value);
    bool DefaultValues() const { return FDefaultValues; }
    void SetDefaultValues(bool Value);
    bool ExtendedFieldsInfo() const { return FExtendedFieldsInfo; }
    void SetExtendedFieldsInfo(bool Value);
    int UpdateBatchSize() const { return FUpdateBatchSize; }
    void SetUpdateBatchSize(int Value) { FUpdateBatchSize = Value; }
    bool UpdateAllFields() const { return FUpdateAllFields; }
    void SetUpdateAllFields(bool Value) { FUpdateAllFields = Value; }
    bool PrepareUpdateSQL() const { return FPrepareUpdateSQL; }
    void SetPrepareUpdateSQL(bool Value) { FPrepareUpdateSQL = Value; }
    bool EnableBCD() const { return FEnableBCD; }
    void SetEnableBCD(bool Value);
    bool EnableFMTBCD() const { return FEnableFMTBCD; }
    void SetEnableFMTBCD(bool Value);
    bool MasterFieldsNullable() const { return FMasterFieldsNullable; }
    void SetMasterFieldsNullable(bool Value);
    bool InsertAllSetFields() const { return FInsertAllSetFields; }
    void SetInsertAllSetFields(bool Value);

    TCustomDADataSet* Owner() const { return FOwner; }

protected:
    void AssignTo(TPersistent* Dest) const override;

private:
    void RecordSetProp(int Prop, const Variant& Value);
    void CommandProp(int Prop, const Variant& Value);
    void CheckInactive();

    TCustomDADataSet* FOwner;
    bool FSetFieldsReadOnly = true;
    bool FRequiredFields = true;
    bool FStrictUpdate = true;
    bool FNumberRange = false;
    bool FQueryRecCount = false;
    bool FAutoPrepare = false;
    bool FReturnParams = false;
    bool FTrimFixedChar = true;
    bool FTrimVarChar = false;
    bool FSetEmptyStrToNull = false;
    bool FLongStrings = true;
    bool FRemoveOnRefresh = true;
    bool FFlatBuffers = false;
    bool FQuoteNames = false;
    TCompressBlobMode FCompressBlobMode = cbNone;
    bool FFullRefresh = false;
    bool FLocalMasterDetail = false;
    TFieldOrigins FFieldOrigins = foNone;
    bool FDefaultValues = false;
    bool FExtendedFieldsInfo = false;
    int FUpdateBatchSize = 1;
    bool FUpdateAllFields = false;
    bool FPrepareUpdateSQL = false;
    bool FEnableBCD = false;
    bool FEnableFMTBCD = false;
    bool FMasterFieldsNullable = false;
    bool FInsertAllSetFields = false;
};

// The dataset's smart-fetch settings.
class TSmartFetchOptions : public TPersistent, public IStreamedProperties {
public:
    explicit TSmartFetchOptions(TCustomDADataSet* Owner);
    const char* ClassName() const noexcept override { return "TSmartFetchOptions"; }
    // Form data: Enabled, LiveBlock, PrefetchedFields and SQLGetKeyValues.
    void DefinePublished(TFiler& Filer) override;

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    bool LiveBlock() const { return FLiveBlock; }
    void SetLiveBlock(bool Value);
    const std::string& PrefetchedFields() const { return FPrefetchedFields; }
    void SetPrefetchedFields(const std::string& Value);
    TStringList& SQLGetKeyValues() { return FSQLGetKeyValues; }
    void SetSQLGetKeyValues(const TStrings& Value) { FSQLGetKeyValues.Assign(&Value); }

protected:
    void AssignTo(TPersistent* Dest) const override;

private:
    void CheckLiveBlockConflict(bool Enabled, bool LiveBlock);
    TCustomDADataSet* FOwner;
    bool FEnabled = false;
    bool FLiveBlock = true;
    std::string FPrefetchedFields;
    TStringList FSQLGetKeyValues;
    TStringList FSQLGetDataValues;
};

// A field over a server cursor column: its value is the provider's cursor
// object of the current record (nullptr while the record holds none), which
// another dataset or a provider call can fetch from. Read-only.
class TDACursorField : public TField {
public:
    explicit TDACursorField(TComponent* AOwner);
    const char* ClassName() const noexcept override { return "TDACursorField"; }
    TCRCursor* AsCursor() const;
    int DataSize() const override { return int(sizeof(void*)); }

protected:
    std::string GetAsString() const override;
};

// Made by connection classes that can create datasets for a dataset's own
// use (the updater's statements, the values of default expressions).
class TDADataSetFactory {
public:
    virtual ~TDADataSetFactory() = default;
    virtual std::unique_ptr<TCustomDADataSet> CreateDataSet(TComponent* Owner) = 0;
};

// What a one-row open (TCustomDADataSet::QuickOpen) changed, for Restore to
// put back.
struct TQuickOpenInfo {
    bool OldActive = false;
    bool OldDebug = false;
    bool OldFetchAll = false;
    int OldFetchRows = 0;
};

// ---------------------------------------------------------------------------
// TCustomDADataSet: the SQL dataset. The rows live in the provider record
// set (the memory dataset's record store) that the connection makes; the
// statement text, parameters and macros live in the owned SQL command
// component; the dataset service owns the update SQL generator and the
// updater that writes posted and cached changes.
//
// Every operation that needs the server brackets itself with a connection
// use (BeginConnection / EndConnection); an open cursor holds one use until
// all its rows are fetched or it closes. Failures: "Connection is not
// defined", "Connection is not connected", "Transaction not assigned", the
// provider's errors and the texts of the operations below. Used from one
// thread.
// ---------------------------------------------------------------------------
class TCustomDADataSet : public TMemDataSet,
                         public TDAConnectionClient,
                         public TProviderOptionsUser,
                         public IStreamedProperties {
public:
    explicit TCustomDADataSet(TComponent* Owner);
    ~TCustomDADataSet() override;
    friend class TDAEncryption; // reads the current record's encrypt-state flags
    friend class TDBAccessUtils;
    const char* ClassName() const noexcept override { return "TCustomDADataSet"; }
    TOptionsKind ProviderOptionsKind() const override { return TOptionsKind::DataSet; }

    // ---- form data: the settings of the query (SQL texts, key fields,
    // fetch and filter settings, Options, SmartFetch, Encryption, lock,
    // refresh and check modes, ...); "ParamData" and "MacroData" when there
    // are parameters or macros, "Conditions" when there are conditions,
    // "CommandStoredProcName" and "StoredProcIsQuery" when set. The
    // references (Connection, Transaction, UpdateTransaction, MasterSource,
    // UpdateObject) are kept by component name and the events by method
    // name (DefineDataSetLinks). A stored Active opens the dataset once the
    // form is loaded (Loaded), unless its connection's
    // Options.KeepDesignConnected is False outside design time.
    void DefinePublished(TFiler& Filer) override;
    void DefineProperties(TFiler& Filer) override;

    // ---- data type mapping: the dataset's own rules (ahead of the
    // connection's); they reach the record set at the next open
    TDADataSetMapRules& DataTypeMap();
    // The field type, size, length and scale a field is created with: the
    // presented type of a mapped column. A rule the converters cannot
    // honour raises EUnsupportedDataTypeMapping unless the rules ignore
    // invalid rules.
    TFieldType GetFieldType(TFieldDesc* FieldDesc, int& FieldSize, int& FieldLength,
                            int& FieldScale) const override;
    using TMemDataSet::GetFieldType;

    // ---- connection and transactions
    TCustomDAConnection* Connection() const { return FConnection; }
    virtual void SetConnection(TCustomDAConnection* Value);
    TDATransaction* Transaction() { return GetTransaction(); }
    virtual void SetTransaction(TDATransaction* Value);
    TDATransaction* UpdateTransaction() const { return FUpdateTransaction; }
    void SetUpdateTransaction(TDATransaction* Value);
    virtual TCustomDAConnection* UsedConnection() const { return FConnection; }
    virtual TDATransaction* UsedTransaction();
    virtual TDATransaction* UsedUpdateTransaction();
    virtual TDATransaction* GetTransaction() { return FTransaction; }
    virtual void BeginConnection(bool NoConnectCheck = true);
    virtual void EndConnection();
    void CheckConnection() { BeginConnection(false); }
    virtual void Disconnect(bool NeedClose);
    bool Disconnected() const { return FDisconnected; }
    void SetDisconnected(bool Value) { FDisconnected = Value; }

    // ---- SQL text, parameters and macros
    TStringList& SQL() { return Command().SQL(); }
    void SetSQL(const TStrings& Value) { Command().SetSQL(Value); }
    void SetSQLText(const std::string& Text) { Command().SetSQLText(Text); }
    TDAParams& Params() { return Command().Params(); }
    void SetParams(const TDAParams& Value);
    int ParamCount() { return Command().ParamCount(); }
    bool ParamCheck() { return Command().ParamCheck(); }
    void SetParamCheck(bool Value) { Command().SetParamCheck(Value); }
    TMacros& Macros() { return Command().Macros(); }
    int MacroCount() { return Command().MacroCount(); }
    virtual TDAParam* ParamByName(const std::string& Name);
    virtual TDAParam* FindParam(const std::string& Name);
    TMacro* MacroByName(const std::string& Name) { return Macros().MacroByName(Name); }
    TMacro* FindMacro(const std::string& Name) { return Macros().FindMacro(Name); }
    // The user's statement of a kind (insert, update, delete, lock, refresh,
    // record count); SQLInsert etc. below.
    TStringList& UpdateSQL(TStatementType Type);
    TStringList& SQLInsert() { return UpdateSQL(stInsert); }
    TStringList& SQLUpdate() { return UpdateSQL(stUpdate); }
    TStringList& SQLDelete() { return UpdateSQL(stDelete); }
    TStringList& SQLLock() { return UpdateSQL(stLock); }
    TStringList& SQLRefresh() { return UpdateSQL(stRefresh); }
    TStringList& SQLRecCount() { return UpdateSQL(stRecCount); }
    bool HasUpdateSQL(TStatementType Type) const {
        return Type < FUpdateSQL.size() && FUpdateSQL[Type] != nullptr;
    }
    virtual TStatementTypes GetUpdateSQLStatementTypes() const;

    // ---- aggregates
    // Recomputed after the dataset opens, posts, deletes or refreshes while
    // AggregatesActive is set.
    TAggregates& Aggregates();
    bool AggregatesActive() const { return FAggregatesActive; }
    void SetAggregatesActive(bool Value);
    // The value of an expression (the grammar of filters) over the current
    // record.
    Variant GetAggregateValue(const std::string& Expression);
    // What an aggregate field shows: COUNT is the record count; SUM, MIN,
    // MAX and AVG come from the last pass over the records (AVG over the
    // records whose argument is not Null). Text when the field has a
    // DisplayFormat or is a Currency field.
    Variant GetAggregateValue(const TField* Field) override;
    void ResetAggField(TField* Field) override;

    // ---- update object
    // The component whose texts (or datasets) the updater asks first.
    TCustomDAUpdateSQL* UpdateObject() const { return FUpdateObject; }
    void SetUpdateObject(TCustomDAUpdateSQL* Value);

    // ---- SQL editing
    // The named WHERE conditions added to the SQL while they are enabled.
    TDAConditions& Conditions();
    void AddWhere(const std::string& Condition);
    void DeleteWhere();
    void SetOrderBy(const std::string& Fields);
    std::string GetOrderBy();
    void SaveSQL();
    void RestoreSQL();
    bool SQLSaved() const { return !FBaseSQL.empty(); }
    std::string BaseSQL();
    std::string FinalSQL() { return GetFinalSQL(); }
    const std::string& FilterSQL() const { return FFilterSQL; }
    virtual void SetFilterSQL(const std::string& Value);
    virtual std::string GetFinalSQL();
    virtual TSQLParserClass GetParserClass();
    virtual std::string SQLGetFrom(const std::string& SQL);
    virtual std::string SQLGetWhere(const std::string& SQL);
    virtual std::string SQLAddWhere(const std::string& SQL, const std::string& Condition);
    virtual std::string SQLDeleteWhere(const std::string& SQL);
    virtual std::string SQLGetOrderBy(const std::string& SQL);
    virtual std::string SQLSetOrderBy(const std::string& SQL, const std::string& Fields);
    virtual void CheckSQL() {}
    void AssembleSQL();
    virtual void ScanMacros();
    // The texts whose macro references make the macro list.
    std::string MacroText();

    // ---- preparing, opening, executing
    void Prepare() override;
    void UnPrepare() override;
    void Execute() { Execute(1, 0); }
    void ExecSQL() { Execute(1, 0); }
    virtual void Execute(int Iters, int Offset);
    int RowsAffected() const { return FRowsAffected; }
    int ParamsProcessed() const { return FParamsProcessed; }
    std::int64_t LastInsertId() const { return FLastInsertId; }
    bool IsQuery() { return GetIsQuery(); }
    bool Executing() const;
    bool Fetching() const;
    bool FetchingAll() const;
    bool Fetched() const;
    virtual void BreakExec();
    void SetActive(bool Value) override;
    // A short internal open: saves Active, Debug, FetchAll and FetchRows in
    // Info and, unless the dataset is open and Refresh is false, reopens it
    // for one row without tracing (the server is asked for that one row
    // only). A failure puts everything back and propagates.
    virtual void QuickOpen(TQuickOpenInfo& Info, bool Refresh);
    // Puts Debug and FetchAll back; with RestoreActive also FetchRows
    // (closing first when it differs) and the Active state.
    virtual void Restore(const TQuickOpenInfo& Info, bool RestoreActive);

    // ---- settings
    int FetchRows() const { return FFetchRows; }
    void SetFetchRows(int Value);
    bool FetchAll() const { return GetFetchAll(); }
    void SetFetchAll(bool Value) { SetFetchAllValue(Value); }
    bool UniDirectional() const { return FUniDirectional; }
    void SetUniDirectional(bool Value);
    bool IsUniDirectional() const override { return FUniDirectional; }
    bool ReadOnly() const { return FReadOnly; }
    virtual void SetReadOnly(bool Value);
    bool AutoCommit() const { return FAutoCommit; }
    void SetAutoCommit(bool Value);
    bool NonBlocking() const { return GetNonBlocking(); }
    void SetNonBlocking(bool Value);
    TRefreshOptions RefreshOptions() const { return FRefreshOptions; }
    void SetRefreshOptions(TRefreshOptions Value);
    const std::string& KeyFields() const { return FKeyFields; }
    void SetKeyFields(const std::string& Value);
    const std::string& UpdatingTable() const { return FUpdatingTable; }
    void SetUpdatingTable(const std::string& Value);
    TCheckMode CheckMode() const { return FCheckMode; }
    void SetCheckMode(TCheckMode Value);
    TLockMode LockMode() const { return FLockMode; }
    void SetLockMode(TLockMode Value) { FLockMode = Value; }
    bool DMLRefresh() const { return FDMLRefresh; }
    void SetDMLRefresh(bool Value);
    bool Debug() const { return FDebug; }
    void SetDebug(bool Value);
    TDADataSetOptions& Options();
    // The fields stored encrypted and the encryptor that does it.
    TDAEncryption& Encryption() { return *FEncryption; }
    void SetOptions(const TDADataSetOptions& Value) { Options().Assign(&Value); }
    TSmartFetchOptions& SmartFetch();
    void SetSmartFetch(const TSmartFetchOptions& Value) { SmartFetch().Assign(&Value); }
    bool LockDebug() const { return FLockDebug; }
    void SetLockDebug(bool Value) { FLockDebug = Value; }

    // ---- editing
    void ApplyUpdates(TUpdateRecKinds UpdateRecKinds) override;
    void ApplyUpdates() override { ApplyUpdates(AllUpdateKinds); }
    void RefreshRecord();
    void Lock();
    void UnLock();
    TDADataSetUpdater* Updater();
    TDADataSetService* DAService();

    // ---- values for generated statements (used by the updater)
    void AssignFieldValue(TDAParam& Param, TField* Field, bool Old);
    void AssignFieldValue(TDAParam& Param, TFieldDesc* FieldDesc, bool Old);
    void AssignFieldType(TDAParam& Param, TFieldDesc* FieldDesc);
    virtual bool CanRefreshField(TField*) { return true; }
    void GetCurrentKeys(TFieldDescArray& FieldDescs, std::vector<TField*>& Fields);
    Variant GetCurrentValues(const TFieldDescArray& FieldDescs);
    void GetCurrentKeysAndValues(TFieldDescArray& FieldDescs, std::vector<TField*>& Fields, Variant& Values);

    // ---- searching
    bool LocateEx(const std::vector<TField*>& KeyFields, const Variant& KeyValues, TLocateExOptions Options,
                  const std::vector<TFieldDesc*>& FieldDescs);
    bool LocateRecord(const std::vector<TFieldDesc*>& KeyFields, const Variant& KeyValues,
                      TLocateExOptions Options, bool SavePos) override;
    bool FindKey(const std::vector<Variant>& KeyValues);
    void FindNearest(const std::vector<Variant>& KeyValues);
    void GotoCurrent(TCustomDADataSet* DataSet);
    void SetFiltered(bool Value) override;
    void CloneCursor(TMemDataSet* Source, bool Reset, bool KeepSettings = false) override;

    // ---- master/detail
    bool SetMasterParams(TDAParams& Params, TField* MasterField);
    void InitMasterParams();
    bool MDLinksRefreshed(TField* Field) override { return SetMasterParams(Params(), Field); }
    bool UseLocalMasterDetailFilter() override;
    void MDPropertiesChanged() override;
    void RefreshDetail(TObject* Sender) override;
    void GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields) override;
    std::string SplitFieldName(const std::string& Fields, size_t& Pos) const override;

    // ---- field questions
    TSQLInfo& GetSQLInfo();
    std::string QuoteName(const std::string& Name);
    TCRFieldDesc* GetFieldDescOf(const std::string& FieldName, const std::string& TableName);
    TDataType GetDataType(const std::string& FieldName);
    int GetFieldPrecision(const std::string& FieldName);
    int GetFieldScale(const std::string& FieldName);
    TSharedObject* GetFieldObject(TFieldDesc* FieldDesc, void* RecBuf);
    TSharedObject* GetFieldObject(TFieldDesc* FieldDesc);
    TSharedObject* GetFieldObject(const std::string& FieldName);

    // ---- server cursors
    // The provider cursor the command fetches from; nullptr without a
    // command.
    TCRCursor* Cursor() const;
    // Opens over a cursor the server already holds (a refcursor read from a
    // cursor field or returned in an output parameter): the dataset is
    // closed and unprepared, and its next Open fetches that cursor's rows
    // instead of running its SQL. Setting the cursor it already has does
    // nothing. Needs the connection (connects it when allowed).
    void SetCursor(TCRCursor* Value) { SetCRCursor(Value); }
    virtual void SetCRCursor(TCRCursor* Value);
    TField* GetField(TFieldDesc* FieldDesc);
    void GetKeyFieldNames(TStrings& List);
    using TMemDataSet::GetFieldDesc;

    // ---- provider support: what a resolver of a client's changes asks of
    // the dataset (table, keys, order, parameters, statements, transaction)
    bool PSInTransaction();
    // Start and end the update transaction, only when this dataset and its
    // connection both commit automatically.
    void PSStartTransaction();
    void PSEndTransaction(bool Commit);
    // Runs SQL ("?" placeholders, parameters by position) on the updater's
    // query; the rows affected.
    int PSExecuteStatement(const std::string& SQL, TParams& Args);
    // The same on a new dataset of the connection, handed over in ResultSet.
    int PSExecuteStatement(const std::string& SQL, TParams& Args,
                           std::unique_ptr<TCustomDADataSet>& ResultSet);
    // Runs the dataset's own statement (Execute).
    void PSExecute() { Execute(); }
    TDAParams& PSGetParams() { return Params(); }
    char PSGetQuoteChar() const { return '"'; }
    std::string PSGetTableName();
    bool PSIsSQLBased() const { return true; }
    bool PSIsSQLSupported() const { return true; }
    void PSReset();
    void PSSetParams(TParams& Values);
    void PSSetCommandText(const std::string& Text);
    // The ORDER BY list as index fields and descending fields (";"-joined);
    // false when the text has no ORDER BY.
    bool PSGetDefaultOrder(std::string& Fields, std::string& DescFields);
    // The fields flagged pfInKey; else the setting KeyFields; else, when
    // PreventPSKeyFields is off, the keys the record set detects.
    std::string PSGetKeyFields();
    // The record set's key columns that are fields of DataSet (a resolver's
    // delta): they are flagged pfInKey there and cached as this dataset's
    // answer. An inactive dataset without field descriptors is opened for
    // one row (QuickOpen) and put back as it was.
    void PSDetectKeyFields(TDataSet* DataSet);
    // Applies one record of a resolver's Delta: OnUpdateRecord decides when
    // set (applied only when it answers uaApplied); otherwise the update
    // object's or the dataset's own statement of the kind runs with the
    // delta's values. False when nothing applied it.
    bool PSUpdateRecord(TUpdateRecKind UpdateKind, TDataSet* Delta);

    // ---- provider objects
    TCRRecordSet* IRecordSet() const { return FIRecordSet; }
    TCRCommand* ICommand() const { return FICommand; }
    TCustomDASQL& Command();
    virtual void CheckIRecordSet();
    void CreateIRecordSet() override;
    void SetIRecordSet(std::unique_ptr<TData> Value) override;
    TDataSetServiceClass GetDataSetServiceClass() const override;
    void SetDataSetService(std::unique_ptr<TDataSetService> Value) override;
    bool GetIsQuery();
    // The provider reads the statement text as a SELECT.
    bool StatementReturnsRows();
    virtual bool GetFetchAll() const { return FFetchAll; }
    virtual bool GetNonBlocking() const { return FNonBlocking; }

    // ---- events
    TNotifyEvent BeforeExecute;
    TDataSetAfterExecuteEvent AfterExecute;
    TBeforeFetchEvent BeforeFetch;
    TAfterFetchEvent AfterFetch;
    TUpdateExecuteEvent BeforeUpdateExecute;
    TUpdateExecuteEvent AfterUpdateExecute;
    void DoBeforeUpdateExecute(TStatementTypes StatementTypes, TDAParams& Params);
    void DoAfterUpdateExecute(TStatementTypes StatementTypes, TDAParams& Params);

    // ---- the connection's view of this dataset
    TDAClientKind DAClientKind() const override { return TDAClientKind::DataSet; }
    TComponent* DAClientComponent() override { return this; }
    void ConnectionChanged(TCustomDAConnection* Connection, bool Connecting) override;
    void ClearConnection() override;
    TCRCommand* DAClientCommand() override { return nullptr; }
    TCRRecordSet* DAClientRecordSet() override { return FIRecordSet; }
    bool DAClientPrepared() const override { return Prepared(); }
    bool DAClientActive() const override { return Active(); }
    bool DAClientFetchAll() const override { return GetFetchAll(); }
    bool DAClientAllFetched() const override { return Fetched(); }
    bool DAClientExecuting() const override { return Executing(); }
    bool DAClientIsQuery() const override;
    TDATransaction* DAClientUsedTransaction() override { return UsedTransaction(); }
    void DAClientDisconnect() override { Disconnect(true); }
    TCustomDAConnection* DAClientConnection() override { return UsedConnection(); }
    bool DAClientCachedUpdates() const override { return CachedUpdates(); }
    TDATransaction* DAClientUpdateTransaction() override { return UsedUpdateTransaction(); }
    bool DAClientAutoCommit() const override { return FAutoCommit; }
    void SetDAClientAutoCommit(bool Value) override { SetAutoCommit(Value); }
    void DAClientApplyUpdates() override { TMemDataSet::ApplyUpdates(AllUpdateKinds); }
    void DAClientCommitUpdates() override { CommitUpdates(); }

    // ---- called by the provider objects and the service
    void DoAfterExecute(bool Result);
    void DoAfterExecFetch(bool Result);
    void DoOnBeforeFetch(bool& Cancel);
    void DoOnAfterFetch();
    void DoOnReopen();
    std::string GetDBKeyList(const std::string& TableName, const std::string& IndexName);
    // Rewrites SQL for Target and runs it with Args by position.
    void InternalPSExecuteStatement(const std::string& SQL, TParams& Args, TCustomDADataSet& Target);
    void SetPSCachedKeyFields(const std::string& Value) { FPSCachedKeyFields = Value; }
    // A dataset for the updater's statements (and the values of default
    // expressions), bound to this dataset's connection.
    virtual std::unique_ptr<TCustomDADataSet> CreateUpdateDataSet();
    TRecordBuffer ActiveRecordBuffer() const { return ActiveBuffer(); }
    void SelectDefaultValues(const std::string& SQL, const std::vector<TField*>& Fields);
    // Runs the dataset's query and gives the values of its first row, one
    // per column (Null without a row), through the record set alone: the
    // dataset stays closed and makes no fields. For the internal queries
    // that read one row of values.
    virtual std::vector<Variant> SelectFirstRow();
    // The command component's text changed: forget the saved base text
    // (unless kept), close and unprepare.
    void DoSQLChanged(bool KeepBaseSQL, bool LockAssembleSQL);
    void SetRowsAffected(int Value) { FRowsAffected = Value; }
    void SetLastInsertId(std::int64_t Value) { FLastInsertId = Value; }
    bool InEditOrInsert() const { return State() == dsEdit || State() == dsInsert; }

protected:
    // ---- factories (called on first use, after construction)
    virtual std::unique_ptr<TCustomDASQL> CreateCommand();
    virtual std::unique_ptr<TDADataSetOptions> CreateOptions();
    // The class of the dataset service (providers name their own).
    virtual TDADataSetServiceClass ServiceFactory() const;

    // ---- memory dataset overrides
    void OpenCursor(bool InfoQuery) override;
    void CloseCursor() override;
    void InternalOpen() override;
    void InternalClose() override;
    void InternalRefresh() override;
    void InternalLast() override;
    void InternalInsert() override;
    void InternalEdit() override;
    void InternalDelete() override;
    void InternalCancel() override;
    void InternalPost() override;
    void DataReopen() override;
    void SetDefaultExpressionValues() override;
    int GetRecordCount() override;
    bool GetCanModify() override;
    bool GetCanDelete() override;
    void DoAfterOpen() override;
    void DoAfterPost() override;
    void DoAfterDelete() override;
    void DoAfterRefresh() override;
    void DoAfterScroll() override;
    void SetIndexFieldNamesValue(const std::string& Value) override;
    void Loaded() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;
    void AssignTo(TPersistent* Dest) const override;

    // ---- dataset hooks
    virtual void BeforeOpenCursor(bool) {}
    virtual void AfterOpenCursor(bool) {}
    virtual void InternalExecute(int Iters, int Offset);
    virtual void SetFetchAllValue(bool Value);
    void DoBeforeExecute();
    void DoAfterExecuteEvent(bool Result);
    void SaveModifiedSQL(const std::string& NewSQL);
    bool ExtractSimpleValue(TField* Field, const std::string& Expression, std::string& Value);
    void ReleaseCursorConnection();
    void ReleaseExecuteUse();

    TCustomDAConnection* FConnection = nullptr;
    TDATransaction* FTransaction = nullptr;
    TDATransaction* FUpdateTransaction = nullptr;
    int FFetchRows = 25;
    TQuickOpenInfo* FQuickOpenInfo = nullptr; // while a one-row open runs
    bool FDebug = false;
    bool FReadOnly = false;
    bool FUniDirectional = false;
    bool FAutoCommit = true;
    TRefreshOptions FRefreshOptions = 0;
    std::unique_ptr<TDADataSetOptions> FOptions;
    std::unique_ptr<TDAEncryption> FEncryption;
    std::unique_ptr<TSmartFetchOptions> FSmartFetchOptions;
    std::string FBaseSQL;
    TLockMode FLockMode = lmNone;
    std::string FKeyFields;
    bool FDMLRefresh = false;
    TLocateExOptions FFindKeyOptions = 0;
    bool FDisconnected = false;
    TCheckMode FCheckMode = cmException;
    std::string FPSCachedKeyFields, FPSCachedTableName;
    TCRRecordSet* FIRecordSet = nullptr;
    std::unique_ptr<TDADataSetMapRules> FDataTypeMap;
    // The service set last, as the data-access service it is (or null).
    TDADataSetService* FDAService = nullptr;
    TCRCommand* FICommand = nullptr;
    std::unique_ptr<TCustomDASQL> FCommand;
    std::string FFilterSQL;
    std::string FUpdatingTable;
    bool FDesignCreate = false;
    bool FNonBlocking = false;
    bool FLockDebug = false;
    std::array<std::unique_ptr<TStringList>, StatementTypeCount> FUpdateSQL;
    int FRowsAffected = -1;
    int FRecordCount = 0;
    std::int64_t FLastInsertId = 0;
    int FParamsProcessed = 0;
    bool FFetchAll = false;
    bool FFetchCanceled = false;
    bool FStreamedOpen = false;
    // The Active value read from form data, applied by Loaded.
    bool FStreamedActive = false;
    // The connection use an open cursor holds until its rows are all
    // fetched or it closes.
    bool FCursorConnectionHeld = false;
    // The connection use an Execute holds until its statement has run.
    bool FExecuteUseHeld = false;
    bool FRegistered = false;
    bool FInSelectingDefaults = false;
    std::unique_ptr<TDAConditions> FConditions;
    TCustomDAUpdateSQL* FUpdateObject = nullptr;
    std::unique_ptr<TAggregates> FAggregates;
    bool FAggregatesActive = false;
    // The running values of the aggregate fields, by full name and level,
    // kept apart from the published Aggregates; and how many non-null
    // values went into each average.
    std::unique_ptr<TAggregates> FAggFieldValues;
    std::map<std::pair<std::string, int>, int> FAggFieldCounts;
    // Aggregate fields with a GroupingLevel: one value per group of records
    // that share the values of the first GroupingLevel index fields, keyed
    // by field name (upper case), level and the group's values.
    struct TAggGroupValue {
        Variant Value;   // Null until a row gives a value
        int Counted = 0; // rows whose argument was not Null (the average's divisor)
        int Rows = 0;    // rows of the group (COUNT)
    };
    std::map<std::tuple<std::string, int, std::string>, TAggGroupValue> FAggGroupValues;
    // The current record's group at a level: its first Level index fields'
    // values as one text; empty without index fields.
    std::string AggGroupKey(int Level);
    void CalcAggregates();
    void ChangeAggregate();
};
