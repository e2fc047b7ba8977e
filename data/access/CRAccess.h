// The abstract provider layer: the connection, command, transaction and
// cursor classes every database provider implements, the callbacks the
// components install in them, and the fail-over exception. Chief header of
// the provider layer; the record set and the metadata reader follow in
// CRRecordSet.h and CRMetaData.h.
#pragma once

#include "data/access/CRParamDesc.h"
#include "data/access/CRProps.h"
#include "data/access/CRSQLInfo.h"
#include "data/access/ClassRef.h"
#include "data/access/DAError.h"
#include "data/access/ParsedSQLType.h"
#include "data/storage/MemBlob.h"
#include "data/storage/MemDataTypes.h"
#include "framework/Variant.h"
#include "platform/Threads.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TComponent;
class TCRConnection;
class TCRCommand;
class TCRRecordSet;
class TCRTransaction;
class TCRMetaData;
class TCRLoader;
class TCRAlerter;
class TCRMapRules;
class TCRConnectionPool;
class TDBObject;
class TSSLOptions;
class THttpOptions;
class TProxyOptions;

// An external transport component that a connection may use instead of its
// own socket. No such component exists in this system; the pointer is kept
// and handed on.
class TCRIOHandler;

// ---- enumerations of the provider interface (the numbers are fixed) --------

enum TCommandType : std::uint8_t { ctUnknown = 0, ctStatement = 1, ctCursor = 2 };

// The statement kinds live in their own header, shared with the wire protocol.

enum TCursorState : std::uint8_t {
    csInactive = 0,
    csOpen = 1,
    csParsed = 2,
    csPrepared = 3,
    csBound = 4,
    csExecuteFetchAll = 5,
    csExecuting = 6,
    csExecuted = 7,
    csFetching = 8,
    csFetchingAll = 9,
    csFetched = 10
};

enum TCRIsolationLevel : std::uint8_t {
    ilReadCommitted = 0,
    ilReadUnCommitted = 1,
    ilRepeatableRead = 2,
    ilIsolated = 3,
    ilSnapshot = 4,
    ilCustom = 5
};

enum TCRTransactionAction : std::uint8_t { taCommit = 0, taRollback = 1 };
enum TTimeKind : std::uint8_t { tkLocal = 0, tkUTC = 1 };
enum TFieldOrigins : std::uint8_t { foNone = 0, foField = 1, foTableAndField = 2, foTableAliasAndField = 3 };

// ---- callbacks ----------------------------------------------------------------

// The connection component's error routine (see TCRConnection::DoError).
using TErrorProc = std::function<void(Exception& E, bool& Fail, bool& Reconnect, bool& Reexecute,
                                      int ReconnectAttempt, TConnLostCause& ConnLostCause)>;
using TReconnectProc = std::function<void()>;
// Hands out a connection for a provider that needs a second server link.
using TGetPooledConnection = std::function<std::unique_ptr<TCRConnection>()>;
using TBoolProc = std::function<void(bool Value)>;
using TReadParamsProc = std::function<void()>;
// The transaction component's error routine.
using TTransactionErrorProc = std::function<void(Exception& E, bool& Fail)>;

// ---- exceptions ---------------------------------------------------------------

// Tells the caller to repeat the operation that was running when the link to
// the server was lost: the provider connection has reconnected. No message.
class EFailOver : public Exception {
public:
    explicit EFailOver(TConnLostCause ConnLostCause)
        : Exception(std::string()), FConnLostCause(ConnLostCause) {}
    TConnLostCause ConnLostCause() const { return FConnLostCause; }
    const char* ClassName() const noexcept override { return "EFailOver"; }

private:
    TConnLostCause FConnLostCause;
};

MT_DECLARE_EXCEPTION(ESmartFetchError, Exception);

// ---- class references -----------------------------------------------------------

using TCRConnectionClass = TClassRef<TCRConnection>;
using TCRCommandClass = TClassRef<TCRCommand>;
using TCRRecordSetClass = TClassRef<TCRRecordSet>;
using TCRTransactionClass = TClassRef<TCRTransaction>;
using TCRMetaDataClass = TClassRef<TCRMetaData>;
using TCRLoaderClass = TClassRef<TCRLoader>;
using TCRAlerterClass = TClassRef<TCRAlerter>;
using TParamDescClass = TClassRef<TParamDesc>;
using TCRMapRulesClass = TClassRef<TCRMapRules>;

// ---- TCRCursor ------------------------------------------------------------------

// A server cursor that commands can execute into and record sets can read;
// shared by reference count.
class TCRCursor : public TSharedObject {
public:
    virtual bool CanFetch() = 0;
    TCursorState State() const { return FState; }
    void SetState(TCursorState Value) { FState = Value; }
    const char* ClassName() const override { return "TCRCursor"; }

protected:
    ~TCRCursor() override = default;
    TCursorState FState = csInactive;
};

// ---- TCRTransaction -----------------------------------------------------------

// The connections taking part in one transaction; not owned.
class TCRConnections {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    TCRConnection* GetItems(int Index) const { return FItems.at(static_cast<size_t>(Index)); }
    TCRConnection* operator[](int Index) const { return GetItems(Index); }
    int IndexOf(const TCRConnection* Connection) const;
    void Add(TCRConnection* Connection) { FItems.push_back(Connection); }
    void Remove(TCRConnection* Connection);
    void Clear() { FItems.clear(); }

private:
    std::vector<TCRConnection*> FItems;
};

// The abstract transaction of a provider: the connections that take part,
// an active flag, isolation level and read-only flag (property ids 22, 23),
// and start, commit and rollback, which a provider implements (the base
// fails the "Must be overrided" assertion). Retaining forms and savepoints
// raise "Operation is not supported by the database" unless a provider has
// them. Lock/Unlock serialise the users of one transaction object; all else
// runs on the caller's thread.
class TCRTransaction {
public:
    TCRTransaction();
    virtual ~TCRTransaction();
    TCRTransaction(const TCRTransaction&) = delete;
    TCRTransaction& operator=(const TCRTransaction&) = delete;

    virtual bool AddConnection(TCRConnection* Connection);
    virtual bool RemoveConnection(TCRConnection* Connection);
    virtual bool SetProp(int Prop, const Variant& Value);
    virtual bool GetProp(int Prop, Variant& Value);
    virtual bool GetInTransaction() { return FActive; }
    virtual bool DetectInTransaction(bool /*CanActivate*/ = false) { return GetInTransaction(); }
    virtual void AssignConnect(TCRTransaction* Source);
    virtual void StartTransaction();
    virtual void Commit();
    virtual void Rollback();
    virtual std::int64_t GetMultiTransactionID() { return 0; }
    virtual void CommitRetaining();
    virtual void RollbackRetaining();
    virtual void Savepoint(const std::string& Name);
    virtual void ReleaseSavepoint(const std::string& Name);
    virtual void RollbackToSavepoint(const std::string& Name);
    virtual void Reset() { FActive = false; }
    virtual bool CanRestoreAfterFailover() { return false; }

    void Lock() { FLock.Enter(); }
    void Unlock() { FLock.Leave(); }
    // "Can't perform operation on inactive transaction" unless active.
    void CheckActive();
    // "Can't perform operation on active transaction" when active.
    void CheckInactive();

    TCRConnections& Connections() { return FConnections; }
    TComponent* Component() const { return FComponent; }
    void SetComponent(TComponent* Value) { FComponent = Value; }
    const TTransactionErrorProc& OnError() const { return FOnError; }
    void SetOnError(TTransactionErrorProc Value) { FOnError = std::move(Value); }
    TCRIsolationLevel IsolationLevel() const { return FIsolationLevel; }
    bool ReadOnly() const { return FReadOnly; }
    bool NativeTransaction() const { return FNativeTransaction; }

protected:
    TCriticalSection FLock;
    bool FActive = false;
    TComponent* FComponent = nullptr;
    TTransactionErrorProc FOnError;
    TCRConnections FConnections;
    TCRIsolationLevel FIsolationLevel = ilReadCommitted;
    bool FReadOnly = false;
    bool FNativeTransaction = true;
};

// A distributed transaction over all its connections, run by this object as
// the coordinator of a two-phase commit. Each connection is one branch: its
// provider opens a transaction block when it is enlisted (Enlist). Commit
// prepares every branch under an identifier of its own ("mt_<guid>_<n>")
// and, once all are prepared, commits each prepared branch; when a branch
// fails to prepare, the prepared ones are rolled back and the others too,
// and the failure is raised. A branch that cannot be finished after the
// decision stays prepared on its server and is named in the error, so the
// transaction is never reported as done when it is not. A provider without
// branches raises "MS DTC transactions not supported" from Enlist.
class TMTSTransaction : public TCRTransaction {
public:
    TMTSTransaction() = default;
    ~TMTSTransaction() override;

    bool AddConnection(TCRConnection* Connection) override;
    bool RemoveConnection(TCRConnection* Connection) override;
    void StartTransaction() override;
    void Commit() override;
    void Rollback() override;
    void Savepoint(const std::string& Name) override;
    void ReleaseSavepoint(const std::string& Name) override;
    void RollbackToSavepoint(const std::string& Name) override;

    // The identifier of the running transaction ("" when none); its
    // branches are prepared as this identifier, "_" and the branch's number.
    const std::string& GlobalId() const { return FGlobalId; }

protected:
    virtual void StartMTSTransaction();
    virtual void CompleteMTSTransaction(bool Commit);
    virtual void EnlistLink(TCRConnection* Connection);
    virtual void UnEnlistLink(TCRConnection* Connection);
    // The first phase: prepares each branch in turn; raises on the first
    // that fails, with Prepared telling how many were prepared before it.
    virtual void PrepareBranches(const std::vector<TCRConnection*>& Links,
                                 const std::vector<std::string>& BranchIds, size_t& Prepared);

    std::string FGlobalId;
    std::vector<TCRConnection*> FEnlisted;
};

// ---- TCRConnector ---------------------------------------------------------------

// A companion a provider may hand out for its connection; none in this system.
class TCRConnector {
public:
    explicit TCRConnector(TCRConnection* Owner) : FOwner(Owner) {}
    virtual ~TCRConnector() = default;
    virtual std::unique_ptr<Exception> CloneException(const Exception& E);
    virtual void Connect() = 0;
    virtual void Disconnect() = 0;
    virtual void SetDatabase(const std::string& Value) = 0;
    virtual void Enlist(TMTSTransaction* Transaction);
    virtual void UnEnlist(TMTSTransaction* Transaction);
    virtual std::string GetClientVersionFull() { return std::string(); }
    virtual std::string GetClientVersion() = 0;
    virtual int GetClientMajorVersion() = 0;

protected:
    TCRConnection* FOwner;
    std::string FServerName;
    std::string FServerVersion;
    int FServerMajorVersion = 0;
};

// ---- TCRConnection --------------------------------------------------------------

// The abstract server connection of a provider. Owned by a connection
// component (or a pool); every command, record set, transaction and metadata
// reader of the provider reaches the server through it.
//
// Life cycle: created disconnected; Connect opens the link (FConnected,
// FIsValid), Disconnect closes it. A provider's destructor disconnects before
// the base destroys the internal transaction, cached command and record set;
// the base cannot call the provider's Disconnect from its own destructor.
// A pooled connection goes back with ReturnToPool instead of being freed.
//
// Options arrive as property ids (SetProp/GetProp). The internal command and
// record set caches are guarded by a lock; everything else runs on the
// caller's thread. DoError is not re-entrant.
class TCRConnection {
public:
    TCRConnection();
    virtual ~TCRConnection();
    TCRConnection(const TCRConnection&) = delete;
    TCRConnection& operator=(const TCRConnection&) = delete;

    // ---- factories and class getters
    virtual std::unique_ptr<TSQLInfo> CreateSQLInfo();
    virtual std::unique_ptr<TCRMapRules> CreateDataTypeMap();
    // A branch of a distributed transaction: Enlist opens its transaction
    // block, UnEnlist rolls back a block still open (a prepared branch is
    // no longer open). PrepareBranch ends the block as a prepared
    // transaction named BranchId; the other two finish a prepared one, over
    // a new link when this one is lost. The base raises "MS DTC
    // transactions not supported" from each.
    virtual void Enlist(TMTSTransaction* Transaction);
    virtual void UnEnlist(TMTSTransaction* Transaction);
    virtual void PrepareBranch(const std::string& BranchId);
    virtual void CommitPreparedBranch(const std::string& BranchId);
    virtual void RollbackPreparedBranch(const std::string& BranchId);
    virtual TCRCommandClass GetInternalCommandClass() { return GetCommandClass(); }
    virtual bool CheckCommand(TCRCommand* /*Command*/) { return true; }
    virtual void InitCommandProp(TCRCommand* /*Command*/) {}
    virtual bool CheckRecordSet(TCRRecordSet* /*RecordSet*/) { return true; }
    virtual void InitRecordSetProp(TCRRecordSet* RecordSet);
    virtual TCRCommandClass GetCommandClass() = 0;
    virtual TCRRecordSetClass GetRecordSetClass() = 0;
    virtual TCRTransactionClass GetTransactionClass() = 0;
    virtual TCRLoaderClass GetLoaderClass() = 0;
    virtual TCRMetaDataClass GetMetaDataClass() = 0;
    virtual TCRMapRulesClass GetMapRulesClass();
    // Raises "Operation is not supported by the database".
    virtual TDBObject* CreateObject(TDataType DataType, TCRTransaction* Transaction);

    // ---- errors
    // Called by a provider when an operation failed; asks the component's
    // error routine whether to reconnect, reconnects, and raises EFailOver
    // when the routine asked to repeat the operation and the reconnect
    // succeeded. Fail tells the caller whether to raise the original error.
    // A reconnect that fails is tried again only while the routine asks,
    // at most MaxReconnectAttempts times in all; each further attempt
    // waits ReconnectDelay (FirstReconnectDelay, doubled every time). When
    // the last one fails, Fail is set: the original error is raised.
    virtual void DoError(Exception& E, bool& Fail);
    static constexpr int MaxReconnectAttempts = 5;
    static constexpr std::chrono::milliseconds FirstReconnectDelay{100};
    static std::chrono::milliseconds ReconnectDelay(int Attempt);

    // ---- link to the server
    // The base records the connection time and marks the connection valid;
    // a provider opens the link, sets FConnected, then calls the base.
    virtual void Connect(const std::string& ConnectString);
    virtual void Disconnect() = 0;
    virtual void Ping() = 0;
    virtual void Assign(TCRConnection* Source);
    virtual void AssignConnect(TCRConnection* Source) = 0;
    virtual TCRTransaction* GetInternalTransaction();
    virtual void SetIsolationLevel(TCRIsolationLevel Value) { FIsolationLevel = Value; }
    virtual void SetUsername(const std::string& Value) { FUsername = Value; }
    virtual void SetPassword(const std::string& Value) { FPassword = Value; }
    virtual void SetServer(const std::string& Value) { FServer = Value; }
    virtual bool CheckIsValid() = 0;
    // Hands the connection to its pool, which owns it from then on: the
    // caller releases its ownership first. Asserts that a pool is set.
    virtual void ReturnToPool();
    virtual std::string GetServerVersion() = 0;
    virtual std::string GetServerVersionFull() = 0;
    virtual std::string GetClientVersion() = 0;
    virtual TCRConnector* GetConnector() { return nullptr; }
    virtual bool CanChangeDatabase() { return true; }
    virtual bool SetProp(int Prop, const Variant& Value);
    virtual bool GetProp(int Prop, Variant& Value);

    // ---- helpers
    TSQLInfo* GetSQLInfo();
    TCRMapRules* DataTypeMap();
    std::unique_ptr<TCRCommand> CreateCommand();
    std::unique_ptr<TCRRecordSet> CreateRecordSet();
    // The cached internal command (or a new one); give it back with
    // ReleaseCommand.
    std::unique_ptr<TCRCommand> GetCommand();
    void ReleaseCommand(std::unique_ptr<TCRCommand>& Command);
    void ExecuteSQL(const std::string& SQL);
    std::unique_ptr<TCRRecordSet> GetRecordSet();
    void ReleaseRecordSet(std::unique_ptr<TCRRecordSet>& RecordSet);
    // An open record set over the rows of SQL; null (and the record set
    // cached again) when the result has no rows.
    std::unique_ptr<TCRRecordSet> OpenRecordSet(const std::string& SQL);
    bool GetConnected() const { return FConnected; }
    void SetConnected(bool Value);
    const std::string& GetUsername() const { return FUsername; }
    const std::string& GetPassword() const { return FPassword; }
    const std::string& GetServer() const { return FServer; }

    // ---- state the components read and set
    bool IsValid() const { return FIsValid; }
    void SetIsValid(bool Value) { FIsValid = Value; }
    bool NativeConnection() const { return FNativeConnection; }
    bool AutoCommit() const { return FAutoCommit; }
    bool ConvertEOL() const { return FConvertEOL; }
    bool DisconnectedMode() const { return FDisconnectedMode; }
    bool EnableBCD() const { return FEnableBCD; }
    bool EnableFMTBCD() const { return FEnableFMTBCD; }
    bool UuidWithBraces() const { return FUuidWithBraces; }
    TTimeKind TimeKind() const { return FTimeKind; }
    TCRIsolationLevel IsolationLevel() const { return FIsolationLevel; }
    std::uint8_t DefaultSortType() const { return FDefaultSortType; }
    std::uint32_t ConnectionTime() const { return FConnectionTime; }
    bool InProcessError() const { return FInProcessError; }
    bool Reconnected() const { return FReconnected; }
    TComponent* Component() const { return FComponent; }
    void SetComponent(TComponent* Value) { FComponent = Value; }
    TCRConnectionPool* Pool() const { return FPool; }
    void SetPool(TCRConnectionPool* Value) { FPool = Value; }
    int PoolVersion() const { return FPoolVersion; }
    void SetPoolVersion(int Value) { FPoolVersion = Value; }
    TCRIOHandler* IOHandler() const { return FIOHandler; }
    void SetIOHandler(TCRIOHandler* Value) { FIOHandler = Value; }
    THttpOptions& HttpOptions() { return *FHttpOptions; }
    TProxyOptions& ProxyOptions() { return *FProxyOptions; }
    TSSLOptions& SSLOptions() { return *FSSLOptions; }

    TErrorProc OnError;
    TReconnectProc OnReconnectError;
    TReconnectProc OnReconnectSuccess;
    TGetPooledConnection GetPooledConnection;

protected:
    std::uint32_t FConnectionTime = 0;
    std::unique_ptr<TSQLInfo> FSQLinfo;
    std::unique_ptr<TCRMapRules> FDataTypeMap;
    std::unique_ptr<TCRCommand> FCommand;
    std::unique_ptr<TCRRecordSet> FRecordSet;
    TCriticalSection FCommandLock;
    std::unique_ptr<TCRTransaction> FInternalTransaction;
    bool FConnected = false;
    bool FNativeConnection = true;
    std::string FUsername, FPassword, FServer, FDatabase;
    bool FAutoCommit = false;
    bool FConvertEOL = false;
    bool FIsValid = true;
    TCRConnectionPool* FPool = nullptr;
    int FPoolVersion = 0;
    TComponent* FComponent = nullptr;
    bool FDisconnectedMode = false;
    TCRIsolationLevel FIsolationLevel = ilReadCommitted;
    bool FEnableBCD = false, FEnableFMTBCD = false;
    bool FUuidWithBraces = true;
    TTimeKind FTimeKind = tkLocal;
    bool FInProcessError = false;
    bool FReconnected = false;
    std::uint8_t FDefaultSortType = 0;
    TCRIOHandler* FIOHandler = nullptr;
    std::unique_ptr<THttpOptions> FHttpOptions;
    std::unique_ptr<TProxyOptions> FProxyOptions;
    std::unique_ptr<TSSLOptions> FSSLOptions;
};

// The part of a connection pool the provider connection hands itself back
// to. The pool with its manager and validation thread derives from it.
class TCRConnectionPool : public TObject {
public:
    ~TCRConnectionPool() override = default;
    const char* ClassName() const noexcept override { return "TCRConnectionPool"; }
    // Takes the connection; returns whether it was kept (else it is freed).
    bool PutConnection(TCRConnection* Connection) { return InternalPutConnection(Connection); }
    virtual void Invalidate() {}

protected:
    virtual bool InternalPutConnection(TCRConnection* Connection) = 0;
};

// ---- TCRCommand -----------------------------------------------------------------

// The abstract statement of a provider: the SQL as written and as sent
// (named parameters replaced by "?"), its parameter descriptors and their
// positions, the statement type of a light parse, the cursor state and the
// window of parameter rows for batch execution. A provider implements
// preparation and execution. Used by one thread at a time.
class TCRCommand {
public:
    TCRCommand();
    virtual ~TCRCommand();
    TCRCommand(const TCRCommand&) = delete;
    TCRCommand& operator=(const TCRCommand&) = delete;

    virtual std::unique_ptr<TSQLInfo> CreateSQLInfo();
    // Hook called right after a parameter's "?" was written.
    virtual void CheckSQLParamType(std::string& /*ParsedSQL*/, TSQLParser& /*Parser*/,
                                   TParamDesc* /*Param*/) {}
    virtual bool IsLabelSyntax(int /*Code*/, int /*PrevCode*/) { return false; }
    virtual void CreateBatchCommand();
    virtual std::string GetBatchSQL(int /*Iters*/, int /*Offset*/) { return FSQL; }
    virtual int GetBatchIters(int Iters) { return Iters; }
    virtual bool NeedBatchTransaction() { return false; }
    virtual bool NeedBatchSavepoint() { return false; }
    virtual void InternalExecuteBatch(int Iters, int Offset);
    virtual TCRTableInfoClass GetTableInfoClass();
    virtual TSQLInfoClass GetSQLInfoClass();
    // The dialect lexer; the base fails the "Must be overrided" assertion.
    virtual TSQLParserClass GetParserClass();
    virtual TParamDescClass GetParamDescClass();
    virtual TCRMapRulesClass GetMapRulesClass();
    virtual void Prepare() { SetCursorState(csPrepared); }
    virtual void Unprepare();
    virtual bool GetPrepared() = 0;
    // Runs FSQL with the parameter rows FBatchOffset .. FBatchOffset +
    // FBatchIters - 1; sets FCommandType, the cursor state and the rows
    // affected, and calls FAfterExecute.
    virtual void Execute() = 0;
    virtual void ExecuteBatch(int Iters, int Offset);
    virtual void Close() {}
    virtual void SetConnection(TCRConnection* Value) { FConnection = Value; }
    virtual void SetTransaction(TCRTransaction* /*Value*/) {}
    virtual TCRTransaction* GetTransaction() { return nullptr; }
    virtual TCursorState GetCursorState() = 0;
    virtual void SetCursorState(TCursorState Value) = 0;
    virtual void SetSQL(const std::string& Value);
    // Scans SQL for ":name" parameters (never inside strings or comments)
    // and returns the text with each replaced by "?"; see the .cpp.
    virtual std::string ParseSQL(const std::string& SQL, TParamDescs* Params,
                                 const std::string& RenamePrefix);
    virtual TParsedSQLType ParseSQLType() { return ParseSQLType(FSQL); }
    virtual TParsedSQLType ParseSQLType(const std::string& SQL);
    virtual bool IsValidBatchSQL();
    virtual std::string CreateProcCall(const std::string& Name, bool NeedDescribe, bool IsQuery) = 0;
    virtual bool ForceCreateSPParams() { return false; }
    virtual bool IsAllowedArrayType(TDataType DataType) { return DataType < dtVariant; }
    virtual TParamDesc* AddParam();
    virtual TCRCursor* GetCursor() { return nullptr; }
    // Raises "Operation is not supported by the database".
    virtual void SetCursor(TCRCursor* Value);
    virtual bool SetProp(int Prop, const Variant& Value);
    virtual bool GetProp(int Prop, Variant& Value);
    virtual void BreakExec() {}

    TCRConnection* GetConnection() const { return FConnection; }
    TSQLInfo* GetSQLInfo();
    void AddParamPosition(const std::string& ParamName, int StartPosition, int EndPosition,
                          TParamDesc* ParamRef);
    void ClearParams() { FParams.Clear(); }
    TCRCommand* GetBatchCommand() const { return FBatchCommand.get(); }
    void ParseSQL() { FSQL = ParseSQL(FUserSQL, &FParams, std::string()); }

    const std::string& SQL() const { return FSQL; }
    const std::string& UserSQL() const { return FUserSQL; }
    TParamDescs& Params() { return FParams; }
    TDAParamsInfo& ParamsInfo() { return FParamsInfo; }
    TParsedSQLType ParsedSQLType() const { return FParsedSQLType; }
    TCommandType CommandType() const { return FCommandType; }
    void SetCommandType(TCommandType Value) { FCommandType = Value; }
    TComponent* Component() const { return FComponent; }
    void SetComponent(TComponent* Value) { FComponent = Value; }
    bool TrimFixedChar() const { return FTrimFixedChar; }
    void SetTrimFixedChar(bool Value) { FTrimFixedChar = Value; }
    TCompressBlobMode CompressBlob() const { return FCompressBlob; }
    void SetCompressBlob(TCompressBlobMode Value) { FCompressBlob = Value; }
    int BatchIters() const { return FBatchIters; }
    int BatchOffset() const { return FBatchOffset; }
    int ParamsProcessed() const { return FParamsProcessed; }
    bool Executing() const { return FExecuting; }

    TBoolProc AfterExecute;
    TReadParamsProc ReadParams;

protected:
    // Reads one ":name" after its colon and writes its replacement; returns
    // the position in SQL behind what it consumed.
    size_t ParseSQLParam(std::string& Result, TSQLParser& Parser, int ColonStart, int PrevCode,
                         TParamDescs* Params, const std::string& RenamePrefix, const std::string& SQL);

    std::unique_ptr<TSQLInfo> FSQLInfo;
    TCRCommand* FBatchOwner = nullptr;
    std::unique_ptr<TCRCommand> FBatchCommand;
    TComponent* FComponent = nullptr;
    TCRConnection* FConnection = nullptr;
    TCommandType FCommandType = ctUnknown;
    std::string FSQL;
    std::string FUserSQL;
    TParsedSQLType FParsedSQLType = qtUnparsed;
    TParamDescs FParams;
    TDAParamsInfo FParamsInfo;
    bool FAutoCommit = false;
    bool FScanParams = true;
    bool FDisableParamScan = false;
    bool FQuoteNames = false;
    bool FTrimFixedChar = false;
    TCompressBlobMode FCompressBlob = cbNone;
    bool FEnableBCD = false, FEnableFMTBCD = false;
    int FBatchIters = 1;
    int FBatchOffset = 0;
    int FLastBatchIters = 0;
    int FParamsProcessed = 0;
    bool FExecuting = false;
};

#include "data/access/CRRecordSet.h"
