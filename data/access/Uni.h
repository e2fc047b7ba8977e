// The universal components: the connection bound to a provider chosen by
// name, the universal dataset and query, the SQL command, the transaction,
// parameters with provider value objects, universal macros, and the error
// that wraps database errors. Chief header of the universal layer.
#pragma once

#include "data/access/DADataSet.h"
#include "data/access/DADataSource.h"
#include "data/access/DADataTypeMap.h"
#include "data/access/DAMetaData.h"
#include "data/access/DASQL.h"
#include "data/access/DBAccess.h"
#include "data/access/UniProvider.h"
#include "data/access/UniSpecificOptions.h"
#include "data/access/UniSqlFormatter.h"
#include "data/storage/MemBlob.h"

#include <exception>
#include <memory>
#include <string>
#include <vector>

class TUniConnection;
class TUniTransaction;
class TUniSQL;
class TCustomUniDataSet;

// Process-wide switches of the universal layer.
extern bool EnableUniSQL;
extern bool OldTransactionBehaviour;

// ---------------------------------------------------------------------------
// EUniError: a database error of a universal component, wrapping the
// provider's error (kept whole, so its class still answers IsFatalError and
// IsKeyViolation).
// ---------------------------------------------------------------------------
class EUniError : public EDAError {
public:
    EUniError(const EDAError& Inner, std::exception_ptr InnerPtr);
    const char* ClassName() const noexcept override { return "EUniError"; }
    bool IsFatalError() const override { return FFatal; }
    bool IsKeyViolation() const override { return FKeyViolation; }
    // The wrapped error, or null.
    const EDAError* InnerError() const;

private:
    std::exception_ptr FInner;
    bool FFatal = false;
    bool FKeyViolation = false;
};

// Used inside an exception handler: a database error becomes an EUniError
// around it; anything else is raised again unchanged.
[[noreturn]] void HandleInternalError();

// ---------------------------------------------------------------------------
// Universal macros: named texts with an optional condition (the name of
// another macro or a predefined macro of the provider) that the connection
// applies to SQL texts through the provider's formatter.
// ---------------------------------------------------------------------------
class TUniMacro : public TCollectionItem {
public:
    explicit TUniMacro(TCollection* Collection) : TCollectionItem(Collection) {}
    const char* ClassName() const noexcept override { return "TUniMacro"; }
    const std::string& Name() const { return FName; }
    void SetName(const std::string& Value);
    const std::string& Value() const { return FValue; }
    void SetValue(const std::string& Value);
    const std::string& Condition() const { return FCondition; }
    void SetCondition(const std::string& Value);

protected:
    void AssignTo(TPersistent* Dest) const override;

private:
    void Changed();
    std::string FName, FValue, FCondition;
};

class TUniMacros : public TCollection {
public:
    explicit TUniMacros(TUniConnection* Owner);
    const char* ClassName() const noexcept override { return "TUniMacros"; }
    TUniMacro* Items(int Index) const { return static_cast<TUniMacro*>(TCollection::Items(Index)); }
    TUniMacro* Add(const std::string& Name, const std::string& Value, const std::string& Condition = {});
    TUniMacro* FindMacro(const std::string& Name) const;
    // The macro of that name, appended when there is none.
    TUniMacro* MacroByName(const std::string& Name);
    void BeginUpdate();
    void EndUpdate();
    void NotifyChanged();

protected:
    void Changed() override;

private:
    TUniConnection* FOwner;
    int FUpdating = 0;
};

// The connection's options: the neutral ones plus ConvertEOL.
class TUniConnectionOptions : public TDAConnectionOptions {
public:
    explicit TUniConnectionOptions(TCustomDAConnection* Owner) : TDAConnectionOptions(Owner) {}
    const char* ClassName() const noexcept override { return "TUniConnectionOptions"; }
    // The neutral options and ConvertEOL.
    void DefinePublished(TFiler& Filer) override;
    bool ConvertEOL() const { return Owner() && Owner()->ConvertEOL(); }
    void SetConvertEOL(bool Value) {
        if (Owner()) Owner()->SetConvertEOL(Value);
    }
};

// ---------------------------------------------------------------------------
// TUniConnection: the connection component bound to a provider chosen by
// name (ProviderName), whose provider connection class it instantiates. Adds
// database and port, provider-specific option lines, universal macros and
// the rewriting of universal SQL escapes, and wraps database errors into
// EUniError. The provider is looked up when the name is set; a name without
// a registered provider fails at the next use ("Provider is not defined",
// "<name> is not a valid provider name" or the not-registered message).
// Used from one thread.
// ---------------------------------------------------------------------------
class TUniConnection : public TCustomDAConnection, public TDADataSetFactory {
public:
    explicit TUniConnection(TComponent* Owner);
    ~TUniConnection() override;
    // Its components report to the active TUniSQLMonitor.
    TDASQLMonitorClass SQLMonitorClass() const override;
    // Its login dialog lists servers through its provider.
    TConnectDialogClass ConnectDialogClass() const override;
    const char* ClassName() const noexcept override { return "TUniConnection"; }
    TUniConnection* AsUniConnection() override { return this; }
    // Form data: the neutral connection's settings objects and
    // SpecificOptions.
    void DefinePublished(TFiler& Filer) override;

    // ---- provider
    const std::string& ProviderName() const { return FProviderName; }
    void SetProviderName(const std::string& Value);
    TUniProvider* GetProvider();
    TUniProvider* FindProvider() const { return FProvider; }

    // ---- settings
    const std::string& Database() const { return FDatabase; }
    void SetDatabase(const std::string& Value);
    int Port() const { return FPort; }
    void SetPort(int Value);
    TSpecificOptionsList& SpecificOptions() { return FSpecificOptions->Values(); }
    void SetSpecificOptions(const TStrings& Value) { SpecificOptions().Assign(&Value); }
    TUniConnectionOptions& Options() {
        return static_cast<TUniConnectionOptions&>(TCustomDAConnection::Options());
    }
    std::string ServerVersion();
    std::string ServerVersionFull();
    std::string ClientVersion();
    TUniSQL* SQL();
    // The provider's formatter, made ready with the active macros.
    TUniSqlFormatter& SqlFormatter();

    // ---- transactions
    TUniTransaction* DefaultTransaction();
    void SetDefaultTransaction(TUniTransaction* Value);
    TDATransaction* UsedTransaction() override;
    bool IsMultipleTransactionsSupported() override;
    void StartTransaction() override;
    void StartTransaction(TCRIsolationLevel IsolationLevel, bool ReadOnly);
    void CommitRetaining() { DoCommitRetaining(); }
    void RollbackRetaining() { DoRollbackRetaining(); }
    void Savepoint(const std::string& Name) { DoSavepoint(Name); }
    void ReleaseSavepoint(const std::string& Name) { DoReleaseSavepoint(Name); }
    void RollbackToSavepoint(const std::string& Name) { DoRollbackToSavepoint(Name); }

    // ---- macros
    TUniMacros& Macros() { return *FMacros; }
    TUniMacro* MacroByName(const std::string& Name) { return FMacros->MacroByName(Name); }
    // The value of the active macro of that name (empty variant when it is
    // not active or no provider is set).
    Variant ActiveMacroValueByName(const std::string& Name);
    // Rewrites the universal escapes and macros of SQL for the provider.
    void ExpandMacros(std::string& SQL);
    int MacrosVersion() const { return FMacrosVersion; }
    void MacrosChanged();

    // ---- factories
    std::unique_ptr<TCustomDADataSet> CreateDataSet(TComponent* Owner) override;
    std::unique_ptr<TUniSQL> CreateUniSQL();
    std::unique_ptr<TUniTransaction> CreateUniTransaction();

    // ---- the connection component's hooks
    void DoError(Exception& E, bool& Fail, bool& Reconnect, bool& Reexecute, int ReconnectAttempt,
                 TConnLostCause& ConnLostCause) override;
    std::string DefaultTableSchema() override;
    Variant GetConnectionStringParam(int Code) override;
    void SetConnectionStringParam(int Code, const Variant& Value) override;
    void AssignConnect(TCustomDAConnection* Source) override;
    void Assign(const TPersistent* Source) override;
    TCRRecordSetClass RecordSetClass() { return GetIRecordSetClass(); }
    // Form data: the neutral connection's values, then ProviderName, Port,
    // Database and the DefaultTransaction reference.
    void DefineProperties(TFiler& Filer) override;

protected:
    TCRConnectionClass GetIConnectionClass() override;
    TCRCommandClass GetICommandClass() override;
    TCRRecordSetClass GetIRecordSetClass() override;
    TCRMetaDataClass GetIMetaDataClass() override;
    TCRTransactionClass GetITransactionClass() override;
    std::unique_ptr<TDATransaction> CreateTransaction() override;
    std::unique_ptr<TDAConnectionOptions> CreateOptions() override;
    std::unique_ptr<TDAInternalSQL> CreateSQL() override;
    std::unique_ptr<TConnectionStringBuilder> CreateConnectionStringBuilder() override;
    void SetBaseConnectionProps(TCRConnection* Connection) override;
    void SetConnectionProps(TCRConnection* Connection) override;
    // The provider's pool key and manager; a provider without pool classes
    // of its own pools through the shared ones.
    std::unique_ptr<TCRConnectionParameters> CreatePoolKey() override;
    TCRConnectionPoolManagerClass GetPoolManagerClass() override;
    void CreateIConnection() override;
    std::unique_ptr<TCRConnection> SetIConnection(std::unique_ptr<TCRConnection> Value) override;
    void DoConnect() override;
    void DoDisconnect() override;
    void AssignConnectOptions(TCustomDAConnection* Source) override;

private:
    friend class TUniConnectionSpecificOptions;
    void CheckProvider();
    void CheckSqlFormatter();
    void DetectActiveMacros();
    bool GetActive(int Depth, const std::string& Condition);

    std::string FProviderName;
    TUniProvider* FProvider = nullptr;
    int FPort = 0;
    std::string FDatabase;
    std::unique_ptr<TSpecificOptionsHolder> FSpecificOptions;
    std::unique_ptr<TUniMacros> FMacros;
    std::unique_ptr<TUniSqlFormatter> FSQLFormatter;
    const std::type_info* FSQLFormatterType = nullptr;
    TStringList FMacroNames, FMacroValues;
    bool FMacrosChanged = true;
    int FMacrosVersion = 0;
    std::unique_ptr<TUniTransaction> FInternalTransaction;
};

namespace access_detail {

// The universal connection behind a data-access connection, or null.
inline TUniConnection* UniConnectionOf(TCustomDAConnection* Connection) {
    return Connection ? Connection->AsUniConnection() : nullptr;
}
} // namespace access_detail

// ---------------------------------------------------------------------------
// TUniParam and TUniParams: parameters whose blob and cursor values are
// neutral objects turned into the provider's own when a statement needs
// them; names pass through the provider.
// ---------------------------------------------------------------------------
class TUniBlob : public TCompressedBlob {
public:
    explicit TUniBlob(bool IsUnicode = false) : TCompressedBlob(IsUnicode) {}
    const char* ClassName() const override { return "TUniBlob"; }
    TBlob* NativeBlob() const { return FNativeBlob; }
    // The provider's blob, made to share this blob's data.
    void SetNativeBlob(TBlob* Value);
    void Disconnect() override;

protected:
    ~TUniBlob() override;

private:
    TBlob* FNativeBlob = nullptr; // counted
};

class TUniCursor : public TCRCursor {
public:
    bool CanFetch() override { return FNativeCursor && FNativeCursor->CanFetch(); }
    const char* ClassName() const override { return "TUniCursor"; }
    TCRCursor* NativeCursor() const { return FNativeCursor; }
    void SetNativeCursor(TCRCursor* Value);
    void Disconnect() override;

protected:
    ~TUniCursor() override;

private:
    TCRCursor* FNativeCursor = nullptr; // counted
};

class TUniParam : public TDAParam {
public:
    explicit TUniParam(TCollection* Collection) : TDAParam(Collection) {}
    const char* ClassName() const noexcept override { return "TUniParam"; }
    bool IsBlobDataType(TFieldType DataType) const override;
    bool IsSharedObjectDataType(TFieldType DataType) const override;
    bool NeedBlobUnicode() const override;
    using TDAParam::GetNativeParamObject;
    TSharedObject* GetNativeParamObject(TSharedObject* Object) override;
    TUniConnection* GetConnection() const;
    // An object (ftADT) or array (ftArray) value. Reading an untyped
    // parameter types it; the value is none until one is set, or until the
    // connection's provider made one (a provider that makes none raises).
    TDBObject* GetAsObject();
    void SetAsObject(TDBObject* Value);
    TDBObject* GetAsArray();
    void SetAsArray(TDBObject* Value);
    bool GetIsNull() const override;
    // The provider's objects of an array's elements, kept while a
    // statement runs over them.
    std::vector<Variant>& NativeDataArr() { return FNativeDataArr; }

protected:
    TSharedObject* CreateObject() override;

private:
    std::vector<Variant> FNativeDataArr;
};

class TUniParams : public TDAParams {
public:
    explicit TUniParams(TPersistent* Owner);
    const char* ClassName() const noexcept override { return "TUniParams"; }
    TUniParam* Items(int Index) const { return static_cast<TUniParam*>(TDAParams::Items(Index)); }
    TDAParam* ParamByName(const std::string& Value) const override;
    TDAParam* FindParam(const std::string& Value) const;
    void Update(TCollectionItem* Item) override;
    void SetOwnerSQL(TUniSQL* Value) { FOwnerSQL = Value; }

private:
    std::string ProviderName(const std::string& Value) const;
    TUniSQL* FOwnerSQL = nullptr;
};

// ---------------------------------------------------------------------------
// TUniTransaction: the transaction component of the universal layer.
// ---------------------------------------------------------------------------
class TUniTransaction : public TDATransaction {
public:
    explicit TUniTransaction(TComponent* Owner);
    ~TUniTransaction() override;
    const char* ClassName() const noexcept override { return "TUniTransaction"; }
    void DefinePublished(TFiler& Filer) override;

    TUniConnection* DefaultConnection() const;
    void SetDefaultConnection(TUniConnection* Value) { TDATransaction::SetDefaultConnection(Value); }
    TUniProvider* GetProvider();
    TSpecificOptionsList& SpecificOptions() { return FSpecificOptions->Values(); }
    void Commit() override;
    void Rollback() override;
    void DoSavepoint(const std::string& Name) override;
    void DoReleaseSavepoint(const std::string& Name) override;
    void DoRollbackToSavepoint(const std::string& Name) override;
    void Savepoint(const std::string& Name) { DoSavepoint(Name); }
    void ReleaseSavepoint(const std::string& Name) { DoReleaseSavepoint(Name); }
    void RollbackToSavepoint(const std::string& Name) { DoRollbackToSavepoint(Name); }
    void CommitRetaining() { DoCommitRetaining(); }
    void RollbackRetaining() { DoRollbackRetaining(); }
    void CheckInactive() override { TDATransaction::CheckInactive(); }
    void CheckActive() override { TDATransaction::CheckActive(); }

protected:
    TCRTransactionClass GetITransactionClass() override;
    void SetITransaction(TCRTransaction* Value, std::unique_ptr<TCRTransaction> Owned) override;
    void AssignTo(TPersistent* Dest) const override;

private:
    bool MultipleTransactions();
    std::unique_ptr<TSpecificOptionsHolder> FSpecificOptions;
};

// ---------------------------------------------------------------------------
// TUniDataSource: binds data-aware controls to a universal dataset.
// ---------------------------------------------------------------------------
class TUniDataSource : public TCRDataSource {
public:
    explicit TUniDataSource(TComponent* Owner) : TCRDataSource(Owner) {}
    const char* ClassName() const noexcept override { return "TUniDataSource"; }
};

// ---------------------------------------------------------------------------
// TUniMetaData: the metadata component of the universal layer. The
// transaction used when a reading begins stays pinned until the component
// is neither prepared nor open, so a reading never changes transaction
// half-way.
// ---------------------------------------------------------------------------
class TUniMetaData : public TDAMetaData {
public:
    explicit TUniMetaData(TComponent* Owner) : TDAMetaData(Owner) {}
    const char* ClassName() const noexcept override { return "TUniMetaData"; }

    TUniConnection* Connection() const;
    void SetConnection(TUniConnection* Value) { TDAMetaData::SetConnection(Value); }
    TUniTransaction* Transaction() const;
    void SetTransaction(TUniTransaction* Value) { SetTransaction(static_cast<TDATransaction*>(Value)); }
    void SetTransaction(TDATransaction* Value) override;
    TDATransaction* UsedTransaction() override;

protected:
    void BeginConnection() override;
    void EndConnection() override;
    void CloseCursor() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    TDATransaction* FFixedUsedTransaction = nullptr;
};

// ---------------------------------------------------------------------------
// TUniSQL: the SQL command of the universal layer: universal macros and
// escapes are expanded into the text sent, ":name" parameters are found
// without a provider connection, one parameter may stand at several places
// of the text, and database errors surface as EUniError.
// ---------------------------------------------------------------------------
class TUniSQL : public TCustomDASQL {
public:
    explicit TUniSQL(TComponent* Owner);
    ~TUniSQL() override;
    const char* ClassName() const noexcept override { return "TUniSQL"; }
    void DefinePublished(TFiler& Filer) override;

    TUniConnection* Connection() const { return dynamic_cast<TUniConnection*>(FConnection); }
    TUniParams& Params() { return static_cast<TUniParams&>(*FParams); }
    TSpecificOptionsList& SpecificOptions() { return FSpecificOptions->Values(); }
    TUniProvider* FindProvider() const;
    TUniProvider* GetProvider() const;
    TDAParam* FindParam(const std::string& Name) override;
    TDAParam* ParamByName(const std::string& Name) override;
    TParam* FindResultParam() override;
    bool IsInOutParamSupported() override;
    bool EnableUni() const { return FEnableUniSQL; }
    void SetEnableUni(bool Value) { FEnableUniSQL = Value; }
    void ResetParamRefs();
    void CheckUniMacros();

    void SetICommand(TCRCommand* Value) override;
    void BeginConnection(bool NoConnectCheck = true) override;
    void EndConnection() override;
    TDATransaction* GetTransaction() override;
    TDATransaction* UsedTransaction() override;
    std::string GetFinalSQL() override;
    void AssembleSQL() override;
    std::string ParseSQL(const std::string& SQL, TDAParams* Params) override;
    void WriteParams(bool WriteValue = true) override;
    void ReadParams() override;
    void CreateParams() override;
    TFieldType FieldTypeOf(TDataType DataType) override;
    TDataType DataTypeOf(TFieldType FieldType, TDataType SubDataType) override;
    // The provider's field types; its dataset's, or the neutral ones,
    // without a provider.
    const TFieldTypeMap& GetFieldTypeMapClass() override;

protected:
    std::unique_ptr<TDAParams> CreateParamsObject() override;
    void InternalPrepare() override;
    void InternalUnPrepare() override;
    void InternalExecute(int Iters, int Offset) override;
    void InternalCreateProcCall(const std::string& Name, bool NeedDescription, bool IsQuery) override;
    bool NeedRecreateProcCall() override;
    void AssignParamValue(TParamDesc& Desc, TDAParam& Param) override;
    void AssignTo(TPersistent* Dest) const override;

private:
    TUniConnection* UsedUniConnection() const;
    std::unique_ptr<TSpecificOptionsHolder> FSpecificOptions;
    TDATransaction* FFixedUsedTransaction = nullptr;
    bool FWriteAllParams = false;
    std::vector<TDAParam*> FParamRefs;
    bool FLockParamRefsReset = false;
    // The names of the descriptors WriteParams added after those of the
    // text (output and result parameters the text does not name); they are
    // dropped and made again on every write, so that a parameter taken off
    // the list leaves no descriptor behind.
    std::vector<std::string> FAppendedParams;
    std::unique_ptr<TDAFieldTypeMap> FFieldTypeMap; // of the provider last asked
    int FMacrosVersion = 0;
    bool FEnableUniSQL = true;
    bool FInDestroy = false;
};

// ---------------------------------------------------------------------------
// TCustomUniDataSet and TUniQuery: the universal dataset. Its internal
// command is a TUniSQL; its record set, dataset service, parser and option
// tables come from the connection's provider; the transaction it used when
// it connected stays pinned while it is prepared or open.
// ---------------------------------------------------------------------------
class TUniDataSetOptions : public TDADataSetOptions {
public:
    explicit TUniDataSetOptions(TCustomDADataSet* Owner) : TDADataSetOptions(Owner) {}
    const char* ClassName() const noexcept override { return "TUniDataSetOptions"; }
};

class TCustomUniDataSet : public TCustomDADataSet {
public:
    explicit TCustomUniDataSet(TComponent* Owner);
    ~TCustomUniDataSet() override;
    const char* ClassName() const noexcept override { return "TCustomUniDataSet"; }
    void DefinePublished(TFiler& Filer) override;

    TUniConnection* GetConnection() const { return dynamic_cast<TUniConnection*>(Connection()); }
    void SetConnection(TCustomDAConnection* Value) override { TCustomDADataSet::SetConnection(Value); }
    TUniProvider* FindProvider() const;
    TUniProvider* GetProvider() const;
    TSpecificOptionsList& SpecificOptions() { return FSpecificOptions->Values(); }
    TUniDataSetOptions& Options() { return static_cast<TUniDataSetOptions&>(TCustomDADataSet::Options()); }
    TUniParams& Params() { return static_cast<TUniParams&>(TCustomDADataSet::Params()); }
    TUniSQL& UniCommand() { return static_cast<TUniSQL&>(Command()); }
    TDAParam* ParamByName(const std::string& Name) override;
    TDAParam* FindParam(const std::string& Name) override;
    bool LockFetchAll() const { return FLockFetchAll; }
    void SetLockFetchAll(bool Value);
    bool GetFetchAll() const override;
    bool GetNonBlocking() const override;
    // With fetch-all locked: the provider's options cannot turn it back on
    // for the one row.
    void QuickOpen(TQuickOpenInfo& Info, bool Refresh) override;
    void Restore(const TQuickOpenInfo& Info, bool RestoreActive) override;

    TDATransaction* GetTransaction() override;
    void SetTransaction(TDATransaction* Value) override;
    TDATransaction* UsedTransaction() override;
    void BeginConnection(bool NoConnectCheck = true) override;
    void EndConnection() override;
    void Prepare() override;
    void UnPrepare() override;
    TSQLParserClass GetParserClass() override;
    std::string SQLAddWhere(const std::string& SQL, const std::string& Condition) override;
    std::string SQLSetOrderBy(const std::string& SQL, const std::string& Fields) override;
    void SetIRecordSet(std::unique_ptr<TData> Value) override;
    void SetDataSetService(std::unique_ptr<TDataSetService> Value) override;
    // A neutral cursor (an output parameter's value) is opened through the
    // provider's cursor it wraps.
    void SetCRCursor(TCRCursor* Value) override;
    std::unique_ptr<TCustomDADataSet> CreateUpdateDataSet() override;
    void ApplySpecificOptions();
    // The provider's field types (large objects, for one, have a type of
    // their own); the dataset layer's without a provider.
    const TFieldTypeMap& GetFieldTypeMapClass() const override;

protected:
    std::unique_ptr<TCustomDASQL> CreateCommand() override;
    std::unique_ptr<TDADataSetOptions> CreateOptions() override;
    TDADataSetServiceClass ServiceFactory() const override;
    void OpenCursor(bool InfoQuery) override;
    std::vector<Variant> SelectFirstRow() override;
    void CloseCursor() override;
    void InternalExecute(int Iters, int Offset) override;
    void SetFetchAllValue(bool Value) override;
    void AssignTo(TPersistent* Dest) const override;

private:
    std::unique_ptr<TSpecificOptionsHolder> FSpecificOptions;
    TDATransaction* FFixedUsedTransaction = nullptr;
    bool FLockFetchAll = false;
    mutable std::unique_ptr<TDAFieldTypeMap> FFieldTypeMap; // of the provider last asked
};

// The query component the application places on its data modules.
class TUniQuery : public TCustomUniDataSet {
public:
    explicit TUniQuery(TComponent* Owner) : TCustomUniDataSet(Owner) {}
    const char* ClassName() const noexcept override { return "TUniQuery"; }
};
