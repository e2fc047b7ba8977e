// The database-neutral components: the connection component with its
// options, events, transactions and fail-over, the transaction component,
// and the seams through which data sets and SQL components use them. Chief
// header of the component layer.
//
// Where the classes of this folder live:
//   CRAccess.h            EFailOver, TCRCursor, TCRConnections, TCRTransaction, TMTSTransaction, ...
//   CRAlerter.h           TCRAlerter
//   CRConnectionPool.h    TCRConnectionParameters, TCRLocalConnectionPool, TCRConnectionPoolManager
//   CRConnectionString.h  TConnectionStringParam, TConnectionStringBuilder, TCRConnectionStringBuilder,
//                         TUniConnectionDefStringBuilder, TUniConnectionStringBuilder
//   CRLoader.h            TCRLoaderColumn, TCRLoaderColumns, TCRLoader
//   CRMetaData.h          TDataHelper, TCRMetaData
//   CRParamDesc.h         TParamDesc, TParamDescs, TDAParamInfo, TDAParamsInfo
//   CRRecordSet.h         TCRFieldDesc, TFieldEncryptor, TKeyAndDataFields, TSmartFetchInfo, TSQLGenerator,
//                         ...
//   CRSQLInfo.h           TSQLObjectInfo, TCRTableInfo, TCRTablesInfo, TCRColumnInfo, TCRColumnsInfo, ...
//   CRServerEnumerator.h  TCRServerEnumerator, TCRServiceInfo, TCRNetManager
//   DAAggregates.h        TAggregate, TAggregates
//   DAConditions.h        TDACondition, TDAConditions
//   DAConnectDialog.h     TConnectDialogOption, TCustomConnectDialog, TUniConnectDialog
//   DADataSet.h           TDADataSetOptions, TSmartFetchOptions, TDADataSetFactory, TCustomDADataSet
//   DADataSetService.h    TDADataSetService, TDASQLGeneratorService
//   DADataSetUpdater.h    TDADataSetUpdater
//   DADataSource.h        TCRDataSource
//   DADataTypeMap.h       TDAFieldTypeMap, TFieldTypeInfo, TFieldTypeInfos, TDAMapRule, TDAMapRules, ...
//   DADump.h              TDADumpOptions, TDADumpProcessor, TDADump
//   DAEncryption.h        TUniEncryptor, TDAEncryption
//   DAError.h             EDAError
//   DAMacros.h            TMacro, TMacros
//   DAMetaData.h          TDAMetaData
//   DAParams.h            TDAParamValue, TDAParam, TDAParams
//   DASQL.h               TCustomDASQL
//   DASQLGenerator.h      TSQLGeneratorService, TDASQLGenerator
//   DASQLMonitor.h        TDBMonitorOptions, TCustomDASQLMonitor
//   DAScript.h            TDAStatement, TDAScriptProcessor, TDAScript, TDAScriptUtils, TUniScript
//   DAUpdateSQL.h         TCustomDAUpdateSQL, TUniUpdateSQL
//   DBAccess.h            TFailOverOperation, TDAConnectionClient, TDAInternalSQL, TDAConnectionOptions,
//                         TPoolingOptions, ...
//   DBAccessUtils.h       TDBAccessUtils
//   DBMonitorClient.h     TSocketMessagePacker, TMonitorEvent, TDBMonitor
//   DBMonitorMessages.h   TMessagePacker, TMessageUnPacker, TMsgSQLParam, TMonitorMessage, TEventMessage,
//                         ...
//   EnumTypeInfo.h        TEnumTypeInfo
//   Uni.h                 EUniError, TUniMacro, TUniMacros, TUniConnectionOptions, TUniConnection, ...
//   UniDump.h             TUniDump
//   UniProvider.h         TOption, TIntegerOption, TBooleanOption, TEnumeratorOption, TOptionsList, ...
//   UniSQLMonitor.h       TUniSQLMonitor
//   UniSpecificOptions.h  TSpecificOptionsList, TSpecificOptionsHolder
//   UniSqlFormatter.h     TUniSqlFormatter
#pragma once

#include "data/access/CRAccess.h"
#include "data/access/CRConnectionString.h"
#include "data/access/DAError.h"
#include "data/access/UniProvider.h"
#include "framework/Classes.h"
#include "framework/DBTypes.h"
#include "framework/Filer.h"
#include "platform/Threads.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TStrings;
class TParam;
class TParams;
class TFieldTypeMap;
class TCustomDAConnection;
class TUniConnection;
namespace access_detail {

class ConnectionAccess;
} // namespace access_detail
class TDATransaction;
class TCRMetaData;
class TDAConnectionMapRules;
class TCustomDASQLMonitor;
class TCustomConnectDialog;
// The class of SQL monitor a connection's components report to: a getter of
// its active instance (none when nothing watches).
using TDASQLMonitorClass = TCustomDASQLMonitor* (*)();
// The class of login dialog a connection makes when it has none (its
// constructor takes the owner).
using TConnectDialogClass = TClassRef<TCustomConnectDialog, TComponent*>;

// ---- small shared types -----------------------------------------------------------

enum TStatementType : std::uint8_t {
    stQuery = 0,
    stInsert = 1,
    stUpdate = 2,
    stDelete = 3,
    stLock = 4,
    stRefresh = 5,
    stCustom = 6,
    stRefreshQuick = 7,
    stRefreshCheckDeleted = 8,
    stBatchUpdate = 9,
    stRecCount = 10
};

enum TRetryMode : std::uint8_t { rmRaise = 0, rmReconnect = 1, rmReconnectExecute = 2 };
enum TTransactionType : std::uint8_t { ttNative = 0, ttMTS = 1 };

struct TFailOverOperation {
    TConnLostCause Operation = clUnknown;
    bool AllowFailOver = true;
};
using TOperationsStack = std::vector<TFailOverOperation>;

using TDAConnectionLoginEvent = std::function<void(TCustomDAConnection* Connection, TStrings& LoginParams)>;
using TDAConnectionErrorEvent = std::function<void(TObject* Sender, EDAError& E, bool& Fail)>;
using TConnectionLostEvent = std::function<void(TObject* Sender, TComponent* Component,
                                                TConnLostCause ConnLostCause, TRetryMode& RetryMode)>;
using TDATransactionErrorEvent = std::function<void(TObject* Sender, EDAError& E, bool& Fail)>;

// Update kinds (modify, insert, delete) to statement kinds; any other value
// fails the assertion.
TStatementType UpdateKindToStatementType(TUpdateRecKind UpdateKind);
// Gives every parameter of the list a name of its own (after parameters were
// copied from another list).
void RecreateParamsRef(TParams& Params);
// The wait-cursor hook of a user-interface layer; none is installed here.
extern void (*SetCursorProc)(int Cursor);
void SetCursor(int Cursor);

// ---- the seams to the components that use a connection ----------------------------

enum class TDAClientKind : std::uint8_t { Other, DataSet, SQL, MetaData };

// A component that uses a connection component (a data set, an SQL component,
// a metadata component) and registers itself as its client. The connection
// tells it when the link opens or closes, rebinds its provider object when
// the provider connection changes, and asks it when deciding on fail-over
// and when applying cached updates.
class TDAConnectionClient {
public:
    virtual ~TDAConnectionClient() = default;
    virtual TDAClientKind DAClientKind() const = 0;
    virtual TComponent* DAClientComponent() = 0;
    // The connection opened (Connecting) or is closing: a data set closes.
    virtual void ConnectionChanged(TCustomDAConnection* Connection, bool Connecting) = 0;
    // The connection goes away: the component forgets it.
    virtual void ClearConnection() {}
    // Provider objects to bind to a new provider connection.
    virtual TCRCommand* DAClientCommand() { return nullptr; }
    virtual TCRRecordSet* DAClientRecordSet() { return nullptr; }
    // State read by the fail-over decision.
    virtual bool DAClientPrepared() const { return false; }
    virtual bool DAClientActive() const { return false; }
    virtual bool DAClientFetchAll() const { return false; }
    virtual bool DAClientAllFetched() const { return true; }
    virtual bool DAClientExecuting() const { return false; }
    virtual bool DAClientIsQuery() const { return true; }
    // The transaction the component works in, and its provider object's
    // release after a fatal error.
    virtual TDATransaction* DAClientUsedTransaction() { return nullptr; }
    virtual void DAClientDisconnect() {}
    // Cached updates of a data set.
    virtual TCustomDAConnection* DAClientConnection() { return nullptr; }
    virtual bool DAClientCachedUpdates() const { return false; }
    virtual TDATransaction* DAClientUpdateTransaction() { return nullptr; }
    virtual bool DAClientAutoCommit() const { return true; }
    virtual void SetDAClientAutoCommit(bool) {}
    virtual void DAClientApplyUpdates() {}
    virtual void DAClientCommitUpdates() {}
};

// The internal SQL component through which the connection runs ExecSQL and
// ExecProc; the SQL command component implements it.
class TDAInternalSQL {
public:
    virtual ~TDAInternalSQL() = default;
    // Clears the text, then sets it; the parameters are read from the text.
    virtual void SetSQLText(const std::string& Text) = 0;
    virtual TParams& GetParams() = 0;
    virtual bool IsInOutParamSupported() = 0;
    // The result parameter (a string one when its type was unknown), or null.
    virtual TParam* FindResultParam() = 0;
    // Builds the call of a stored procedure into the text and parameters.
    virtual void CreateProcCall(const std::string& Name, bool NeedDescribe, bool IsQuery) = 0;
    virtual void Execute() = 0;
    virtual void SetDebug(bool Value) = 0;
    // The field type map its parameters are typed by; the neutral one here.
    virtual const TFieldTypeMap& GetFieldTypeMapClass();
};

// ---- options -----------------------------------------------------------------------

// The connection's switches. Form data keeps the published ones, each when
// it differs from a new connection's value.
class TDAConnectionOptions : public TPersistent, public IStreamedProperties {
public:
    explicit TDAConnectionOptions(TCustomDAConnection* Owner) : FOwner(Owner) {}
    const char* ClassName() const noexcept override { return "TDAConnectionOptions"; }
    void DefinePublished(TFiler& Filer) override;

    bool KeepDesignConnected() const { return FKeepDesignConnected; }
    void SetKeepDesignConnected(bool Value) { FKeepDesignConnected = Value; }
    bool DisconnectedMode() const { return FDisconnectedMode; }
    void SetDisconnectedMode(bool Value);
    bool LocalFailover() const { return FLocalFailover; }
    void SetLocalFailover(bool Value) { FLocalFailover = Value; }
    TSortType DefaultSortType() const { return FDefaultSortType; }
    void SetDefaultSortType(TSortType Value);
    bool EnableBCD() const { return FEnableBCD; }
    void SetEnableBCD(bool Value);
    bool EnableFMTBCD() const { return FEnableFMTBCD; }
    void SetEnableFMTBCD(bool Value);
    bool AllowImplicitConnect() const { return FAllowImplicitConnect; }
    void SetAllowImplicitConnect(bool Value) { FAllowImplicitConnect = Value; }
    bool UuidWithBraces() const { return FUuidWithBraces; }
    void SetUuidWithBraces(bool Value);
    TCustomDAConnection* Owner() const { return FOwner; }

protected:
    void AssignTo(TPersistent* Dest) const override;

private:
    void SendProp(int Prop, const Variant& Value);
    bool FKeepDesignConnected = true;
    bool FDisconnectedMode = false;
    bool FLocalFailover = false;
    TSortType FDefaultSortType = stCaseSensitive;
    bool FEnableBCD = false;
    bool FEnableFMTBCD = false;
    bool FAllowImplicitConnect = true;
    bool FUuidWithBraces = true;
    TCustomDAConnection* FOwner;
};

class TPoolingOptions : public TPersistent, public IStreamedProperties {
public:
    explicit TPoolingOptions(TCustomDAConnection* Owner) : FOwner(Owner) {}
    const char* ClassName() const noexcept override { return "TPoolingOptions"; }
    void DefinePublished(TFiler& Filer) override;
    int PoolId = 0;
    int MinPoolSize = 0;
    int MaxPoolSize = 100;
    int ConnectionLifetime = 0;
    bool Validate = false;
    TCustomDAConnection* Owner() const { return FOwner; }

protected:
    void AssignTo(TPersistent* Dest) const override;

private:
    TCustomDAConnection* FOwner;
};

class TDAConnectionSSLOptions : public TPersistent, public IStreamedProperties {
public:
    explicit TDAConnectionSSLOptions(TCustomDAConnection* Owner) : FOwner(Owner) {}
    const char* ClassName() const noexcept override { return "TDAConnectionSSLOptions"; }
    // Form data: the four texts; "ChipherList" of older forms is read into
    // CipherList and never written.
    void DefinePublished(TFiler& Filer) override;
    void DefineProperties(TFiler& Filer) override;
    const std::string& CipherList() const { return FCipherList; }
    void SetCipherList(const std::string& Value);
    const std::string& CACert() const { return FCACert; }
    void SetCACert(const std::string& Value);
    const std::string& Key() const { return FKey; }
    void SetKey(const std::string& Value);
    const std::string& Cert() const { return FCert; }
    void SetCert(const std::string& Value);
    // Stored data of older versions named CipherList "ChipherList".
    bool ReadStoredProperty(const std::string& Name, const std::string& Value);

protected:
    void AssignTo(TPersistent* Dest) const override;

private:
    void Change(std::string& Field, const std::string& Value, int Prop);
    TCustomDAConnection* FOwner;
    std::string FCipherList, FCACert, FKey, FCert;
};

// ---- TCustomDAConnection -----------------------------------------------------------

// The database-neutral connection component. It owns one provider
// connection at a time (made from the class a subclass names), hands it
// credentials and options by property id, and around that link provides the
// connect/disconnect sequence with its events, a connect count for implicit
// use by data sets, the transactions it takes part in, the fail-over
// decision after a lost link, SQL execution through an internal SQL
// component, applying cached updates of several data sets, and name lists.
//
// Life cycle: created disconnected without a provider connection; Connect
// makes or reuses one and opens it; Disconnect closes it and keeps it for
// the next connect; destruction disconnects. Used from one thread at a time;
// client registration is guarded by a lock. Failures of a connect propagate
// (usually as EDAError) and leave the component disconnected.
class TCustomDAConnection : public TComponent, public TProviderOptionsUser, public IStreamedProperties {
public:
    explicit TCustomDAConnection(TComponent* Owner);
    TCustomDAConnection(TComponent* Owner, const std::string& ConnectString);
    ~TCustomDAConnection() override;
    const char* ClassName() const noexcept override { return "TCustomDAConnection"; }
    TOptionsKind ProviderOptionsKind() const override { return TOptionsKind::Connection; }
    // ---- form data: the settings objects (Options, PoolingOptions,
    // SSLOptions when the class has them) and DataTypeMap when it holds
    // rules
    void DefinePublished(TFiler& Filer) override;
    // The universal connection this is, if it is one: asked on every open
    // and execute, where a cast through the two bases costs far more.
    virtual TUniConnection* AsUniConnection() { return nullptr; }

    // ---- link to the server
    bool GetConnected();
    virtual void SetConnected(bool Value);
    void Connect() { SetConnected(true); }
    void Connect(const std::string& ConnectString);
    void Disconnect() { SetConnected(false); }
    void PerformConnect(bool Retry);
    virtual void InternalConnect();
    virtual void InternalDisconnect();
    void Ping();
    void RemoveFromPool();
    int ConnectCount() const { return FConnectCount; }
    TCRConnection* IConnection() const { return FIConnection.get(); }

    // ---- properties
    const std::string& Username() const { return FUsername; }
    void SetUsername(const std::string& Value);
    const std::string& Password() const { return FPassword; }
    void SetPassword(const std::string& Value);
    const std::string& Server() const { return FServer; }
    virtual void SetServer(const std::string& Value);
    bool LoginPrompt() const { return FLoginPrompt; }
    void SetLoginPrompt(bool Value) { FLoginPrompt = Value; }
    bool AutoCommit() const { return FAutoCommit; }
    void SetAutoCommit(bool Value);
    bool ConvertEOL() const { return FConvertEOL; }
    void SetConvertEOL(bool Value);
    bool Pooling() const { return FPooling; }
    void SetPooling(bool Value);
    bool Debug() const { return FDebug; }
    void SetDebug(bool Value);
    TCRIOHandler* IOHandler() const { return FIOHandler; }
    void SetIOHandler(TCRIOHandler* Value);
    TDAConnectionOptions& Options();
    TPoolingOptions& PoolingOptions();
    TDAConnectionSSLOptions* SSLOptions() { return FSSLOptions.get(); }
    // The proxy and the HTTP tunnel every new provider connection is given
    // (a proxy host or an enabled tunnel here wins over the provider's own
    // options of the same meaning). The HTTP options use these proxy options.
    TProxyOptions& ProxyOptions() { return *FProxyOptions; }
    THttpOptions& HttpOptions() { return *FHttpOptions; }
    std::string ConnectString();
    void SetConnectString(const std::string& Value);
    // "Cannot perform this operation on an opened connection" when connected
    // (a connected component at design time is closed instead).
    void CheckInactive();

    // ---- events
    TNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;
    TDAConnectionLoginEvent OnLogin;
    TDAConnectionErrorEvent OnError;
    TConnectionLostEvent OnConnectionLost;

    // ---- form data: Username, Server, Connected (only while connected and
    // not in disconnected mode; read, it opens the link when loading ends,
    // see Loaded), LoginPrompt, AutoCommit, Pooling, Debug, the IOHandler
    // and ConnectDialog references, the events by method name and the
    // password as "EncryptedPassword"
    void DefineProperties(TFiler& Filer) override;

    // ---- stored password (form data)
    // The password is stored as "EncryptedPassword": its UTF-16 bytes, each
    // complemented, in hexadecimal; "Password" in plain text is still read.
    bool ReadStoredProperty(const std::string& Name, const std::string& Value);
    bool HasEncryptedPassword() const { return !FPassword.empty(); }
    std::string WriteEncryptedPassword();
    void ReadEncryptedPassword(const std::string& Value);
    void ReadPassword(const std::string& Value) { SetPassword(Value); }
    virtual std::vector<std::uint8_t> Encrypt(const std::vector<std::uint8_t>& Value);
    virtual std::vector<std::uint8_t> Decrypt(const std::vector<std::uint8_t>& Value);
    std::string EncryptToHex(const std::string& Value);
    std::string DecryptFromHex(const std::string& Value);

    // ---- clients
    void RegisterClient(TDAConnectionClient* Client);
    void UnRegisterClient(TDAConnectionClient* Client);
    int ClientCount() const { return static_cast<int>(FClients.size()); }
    TDAConnectionClient* Client(int Index) const { return FClients.at(static_cast<size_t>(Index)); }

    // ---- transactions
    TDATransaction* DefaultTransaction();
    void SetDefaultTransaction(TDATransaction* Value);
    TDATransaction* InternalDefTransaction();
    int GetTransactionsCount();
    TDATransaction* GetTransaction(int Index);
    virtual bool GetInTransaction() { return DetectInTransaction(false); }
    virtual bool DetectInTransaction(bool CheckNested = false);
    virtual TDATransaction* UsedTransaction();
    virtual bool IsMultipleTransactionsSupported() { return false; }
    virtual bool ApplyUpdatesInTransaction() { return IsMultipleTransactionsSupported(); }
    virtual void StartTransaction();
    virtual void Commit();
    virtual void Rollback();
    virtual void DoCommitRetaining();
    virtual void DoRollbackRetaining();
    virtual void DoSavepoint(const std::string& Name);
    virtual void DoRollbackToSavepoint(const std::string& Name);
    virtual void DoReleaseSavepoint(const std::string& Name);
    virtual void DoAddTransaction(TDATransaction* Transaction);
    virtual void DoRemoveTransaction(TDATransaction* Transaction);
    void InternalAddTransaction(TDATransaction* Transaction);
    void InternalRemoveTransaction(TDATransaction* Transaction);
    void SuppressAutoCommit();
    void RestoreAutoCommit();

    // ---- fail-over
    virtual void PushOperation(TConnLostCause Operation, bool AllowFailOver = true);
    virtual TConnLostCause PopOperation();
    virtual TConnLostCause DetectConnLostCause(TComponent* Component);
    virtual bool IsFailOverAllowed();
    virtual void ResetOnFatalError();
    virtual void RestoreAfterFailOver();
    // Closes only the provider link after it was lost, keeping every client
    // as it is (see the .cpp).
    void DropLostLink();
    // The provider connection's error routine (see the .cpp).
    virtual void DoError(Exception& E, bool& Fail, bool& Reconnect, bool& Reexecute, int ReconnectAttempt,
                         TConnLostCause& ConnLostCause);
    int OperationsStackLen() const { return static_cast<int>(FOperationsStack.size()); }

    // ---- SQL execution and name lists
    Variant ExecSQL(const std::string& Text);
    virtual Variant ExecSQL(const std::string& Text, const std::vector<Variant>& Params);
    virtual Variant ExecSQLEx(const std::string& Text, const std::vector<Variant>& Params);
    virtual Variant ExecProc(const std::string& Name, const std::vector<Variant>& Params);
    virtual Variant ExecProcEx(const std::string& Name, const std::vector<Variant>& Params);
    TParam* ParamByName(const std::string& Name);
    void ApplyUpdates();
    virtual void ApplyUpdates(const std::vector<TDAConnectionClient*>& DataSets);
    virtual void GetTableNames(TStrings& List, bool AllTables = false, bool OnlyTables = false);
    virtual void GetDatabaseNames(TStrings& List);
    virtual void GetStoredProcNames(TStrings& List, bool AllProcs = false);
    virtual void GetFieldNames(const std::string& TableName, TStrings& List);
    virtual void GetKeyFieldNames(const std::string& TableName, TStrings& List);
    virtual std::string DefaultTableSchema() { return std::string(); }

    // ---- provider objects for the components
    std::unique_ptr<TCRCommand> CreateICommand();
    std::unique_ptr<TCRRecordSet> CreateIRecordSet();
    TDAInternalSQL* InternalGetSQL();
    // The field type map of the internal SQL command (made first when
    // there is none yet): the provider's for a universal connection.
    virtual const TFieldTypeMap& GetFieldTypeMapClass();

    // ---- connection-string access by key code
    virtual Variant GetConnectionStringParam(int Code);
    virtual void SetConnectionStringParam(int Code, const Variant& Value);
    TConnectionStringBuilder& ConnectionStringBuilder();

    // ---- copying
    virtual void AssignConnect(TCustomDAConnection* Source);
    void Assign(const TPersistent* Source) override;

    // ---- data type mapping: rules every dataset of the connection uses;
    // they reach the provider at the next connect
    TDAConnectionMapRules& DataTypeMap();

protected:
    friend class TDAConnectionOptions;
    friend class TDATransaction;
    // Datasets, scripts and metadata reach the registration lock and the
    // provider classes through it.
    friend class access_detail::ConnectionAccess;
    friend class TDBAccessUtils;

    // ---- class getters: a subclass names its provider's classes
    virtual TCRConnectionClass GetIConnectionClass();
    virtual TCRCommandClass GetICommandClass();
    virtual TCRRecordSetClass GetIRecordSetClass();
    virtual TCRMetaDataClass GetIMetaDataClass();
    virtual TCRTransactionClass GetITransactionClass();

    virtual std::unique_ptr<TDATransaction> CreateTransaction();
    virtual std::unique_ptr<TDAConnectionOptions> CreateOptions();
    virtual std::unique_ptr<TPoolingOptions> CreatePoolingOptions();
    // Makes the parts that come from virtual factories (the internal default
    // transaction, the options): they cannot be made by the base constructor.
    void CheckCreated();
    // The internal SQL component; the base has none (assertion).
    virtual std::unique_ptr<TDAInternalSQL> CreateSQL();
    virtual std::unique_ptr<TConnectionStringBuilder> CreateConnectionStringBuilder();

    virtual void SetBaseConnectionProps(TCRConnection* Connection);
    // The proxy and tunnel settings given on this component, if any.
    void SetHttpConnectionProps(TCRConnection* Connection);
    virtual void SetConnectionProps(TCRConnection* Connection);
    virtual std::unique_ptr<TCRConnection> GetIConnection();
    virtual void CreateIConnection();
    // Installs a provider connection; returns the one it replaces.
    virtual std::unique_ptr<TCRConnection> SetIConnection(std::unique_ptr<TCRConnection> Value);
    void FreeIConnection();
    // With Pooling: installs a connected provider connection from the pool
    // of this component's settings (unless it holds one of a pool already).
    void TakePooledIConnection();
    // The pool key of this component's connections and the class of the
    // manager that pools them. The base keys a pool on every value it hands
    // a provider connection and pools in the shared manager; a provider
    // with pool classes of its own names them.
    virtual std::unique_ptr<TCRConnectionParameters> CreatePoolKey();
    virtual TCRConnectionPoolManagerClass GetPoolManagerClass();
    void ClearTransactionRefs();
    virtual void DisconnectTransaction();
    virtual std::string InternalGetServer() { return FServer; }

public:
    // The monitor class its components report to; none in the base.
    virtual TDASQLMonitorClass SQLMonitorClass() const { return nullptr; }
    // The login dialog it shows when it connects with its login prompt on
    // and a login form is installed (ShowConnectFormProc); without one
    // assigned it makes one of ConnectDialogClass for the connect, and
    // without that class it connects without a prompt.
    TCustomConnectDialog* ConnectDialog() const { return FConnectDialog; }
    void SetConnectDialog(TCustomConnectDialog* Value);
    virtual TConnectDialogClass ConnectDialogClass() const;
    // A new dialog of ConnectDialogClass (nothing without one).
    std::unique_ptr<TCustomConnectDialog> CreateConnectDialog();

protected:
    virtual bool NeedPrompt();
    virtual void GetLoginParams(TStrings& LoginParams);
    virtual void SetLoginParams(TStrings& LoginParams);
    virtual void AssignConnectOptions(TCustomDAConnection* Source);
    virtual void DoConnect();
    virtual void DoDisconnect();
    void DoAfterConnect();
    void SendConnectEvent(bool Connecting);
    void CheckCommand();
    void ClearRefs();
    void Loaded() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

    bool FInProcessDisconnecting = false;
    std::vector<TDATransaction*> FTransactions;
    std::string FUsername;
    bool FAutoCommit = true;
    bool FInProcessError = false;
    bool FDebug = false;
    bool FConvertEOL = false;
    std::unique_ptr<TDAConnectionOptions> FOptions;
    std::unique_ptr<TPoolingOptions> FPoolingOptions;
    bool FPooling = false;
    TCriticalSection hRegisterClient;
    TDATransaction* FDefaultTransaction = nullptr;
    std::unique_ptr<TDATransaction> FInternalDefTransaction;
    // Read by data sets on other threads only through the connection's own
    // calls; kept atomic so a cross-thread read never tears.
    std::atomic<int> FConnectCount{0};
    std::vector<TDAConnectionClient*> FClients;
    std::unique_ptr<TCRConnection> FIConnection;
    bool FStreamedConnected = false;
    // Set while a client connects implicitly: a stored Connected waits for
    // Loaded, a client that opens in its own Loaded (before this
    // component's) needs the link at once.
    bool FImplicitConnect = false;
    std::string FServer, FPassword;
    bool FShouldShowPrompt = true;
    TOperationsStack FOperationsStack;
    std::unique_ptr<TDAInternalSQL> FCommand;
    bool FLockLoginPrompt = false;
    std::unique_ptr<TConnectionStringBuilder> FConnectionStringBuilder;
    TCRIOHandler* FIOHandler = nullptr;
    TCustomConnectDialog* FConnectDialog = nullptr;
    std::unique_ptr<TDAConnectionSSLOptions> FSSLOptions;
    std::unique_ptr<TProxyOptions> FProxyOptions;
    std::unique_ptr<THttpOptions> FHttpOptions;
    bool FLoginPrompt = true;
    bool FDestroying = false;
    std::unique_ptr<TDAConnectionMapRules> FDataTypeMap;
};

// ---- TDATransaction ------------------------------------------------------------------

// The transaction component: groups connection components under one
// provider transaction, starts, commits and rolls back explicitly, and gives
// statement components a counting protocol for implicit transactions (gain,
// auto-commit, release). A connection's internal default transaction shares
// the provider connection's own transaction instead of making one. Used from
// the thread of its connections; it takes no locks of its own.
class TDATransaction : public TComponent, public TProviderOptionsUser, public IStreamedProperties {
public:
    explicit TDATransaction(TComponent* Owner);
    ~TDATransaction() override;
    const char* ClassName() const noexcept override { return "TDATransaction"; }
    // Form data: TransactionType, IsolationLevel, ReadOnly and
    // DefaultCloseAction, each when it differs from a new transaction's.
    void DefinePublished(TFiler& Filer) override;
    TOptionsKind ProviderOptionsKind() const override { return TOptionsKind::Transaction; }

    bool GetActive() { return DetectInTransaction(false); }
    virtual bool DetectInTransaction(bool CheckNested = false);
    virtual void StartTransaction();
    virtual void Commit();
    virtual void Rollback();
    virtual void DoCommitRetaining();
    virtual void DoRollbackRetaining();
    virtual void DoSavepoint(const std::string& Name);
    virtual void DoReleaseSavepoint(const std::string& Name);
    virtual void DoRollbackToSavepoint(const std::string& Name);

    // ---- implicit use by statement components
    virtual void GainTransaction();
    virtual void AutoCommitTransaction(bool NeedCommit);
    virtual void ReleaseTransaction();
    virtual void CloseTransaction(bool Force = false);
    virtual bool CanAutoCommitExplicitTransaction() { return true; }
    void PrepareTransaction(bool CheckOnly = false);
    void UnPrepareTransaction();
    void CheckITransaction();
    virtual TCustomDAConnection* UsedConnection();
    int TrStartCount() const { return FTrStartCount; }
    int UnCommitedStatementCount() const { return FUnCommitedStatementCount; }

    // ---- connections
    TCustomDAConnection* DefaultConnection() const { return FDefaultConnection; }
    void SetDefaultConnection(TCustomDAConnection* Value);
    int GetConnectionsCount() const { return static_cast<int>(FConnections.size()); }
    TCustomDAConnection* GetConnection(int Index) const {
        return FConnections.at(static_cast<size_t>(Index));
    }
    virtual void DoAddConnection(TCustomDAConnection* Connection);
    virtual void DoRemoveConnection(TCustomDAConnection* Connection);

    // ---- fail-over support
    void Reset();
    void Restore();
    void FreeITransaction();
    TCRTransaction* ITransaction() const { return FITransaction; }

    // ---- properties
    TTransactionType TransactionType() const { return FTransactionType; }
    void SetTransactionType(TTransactionType Value);
    TCRTransactionAction DefaultCloseAction() const { return FDefaultCloseAction; }
    void SetDefaultCloseAction(TCRTransactionAction Value) { FDefaultCloseAction = Value; }
    TCRIsolationLevel IsolationLevel() const { return FIsolationLevel; }
    void SetIsolationLevel(TCRIsolationLevel Value);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value);
    bool ShareTransaction() const { return FShareTransaction; }
    void SetShareTransaction(bool Value) { FShareTransaction = Value; }

    TDATransactionErrorEvent OnError;
    TNotifyEvent OnStart, OnCommit, OnRollback, OnCommitRetaining, OnRollbackRetaining;

    // Form data: the DefaultConnection reference (unless this is that
    // connection's internal default transaction) and the events by method
    // name.
    void DefineProperties(TFiler& Filer) override;

protected:
    friend class TCustomDAConnection;
    virtual TCRTransactionClass GetITransactionClass();
    virtual void SetITransaction(TCRTransaction* Value, std::unique_ptr<TCRTransaction> Owned);
    virtual void CheckActive();
    virtual void CheckInactive();
    void CloseDataSets();
    // Commit and rollback, plain or retaining, differ only in the provider's
    // call, the monitor entry and the event that follows.
    void EndTransaction(bool Commit);
    void EndRetaining(bool Commit);
    void InternalAddConnection(TCustomDAConnection* Connection);
    void InternalRemoveConnection(TCustomDAConnection* Connection);
    void DoError(Exception& E, bool& Fail);
    void ClearRefs();
    void Notification(TComponent* AComponent, TOperation Operation) override;
    void Loaded() override;

    friend class TDBAccessUtils;
    bool FDesignCreate = false;
    TCustomDAConnection* FDefaultConnection = nullptr;
    int FTrStartCount = 0;
    int FUnCommitedStatementCount = 0;
    bool FExplicitlyStarted = false;
    bool FDisconnectedMode = false;
    int FFailOverSatus = 0;
    bool FPrepared = false;
    TTransactionType FTransactionType = ttNative;
    TCRTransactionAction FDefaultCloseAction = taRollback;
    TCRIsolationLevel FIsolationLevel = ilReadCommitted;
    bool FReadOnly = false;
    bool FInProcessError = false;
    TCRTransaction* FITransaction = nullptr;
    std::unique_ptr<TCRTransaction> FOwnedITransaction;
    bool FShareTransaction = false;
    std::vector<TCustomDAConnection*> FConnections;
    bool FDestroying = false;
};
