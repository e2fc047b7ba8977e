// One client session of the PostgreSQL frontend/backend protocol: session
// start with TLS and authentication, the message loop, simple and extended
// query flows, COPY, large objects through fast-path calls, and cancel.
#pragma once

#include "data/access/ParsedSQLType.h"
#include "data/postgresql/PgError.h"
#include "data/postgresql/PgSQLNet.h"
#include "data/storage/MemDataTypes.h"
#include "net/CRVio.h"
#include "net/CRVioHandler.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class Encoding;
class TCriticalSection;
class TCRNTLMAuth;
class TStringList;
class TObjectType;
class TCRTableInfo;
class TPgSQLReader;
class TPgSQLReadStream;
class TPgSQLProtocol;

enum TPgProtocolState {
    psNone = 0,
    psError = 1,
    psAuthenticating = 2,
    psAuthenticated = 3,
    psBackendParemeters = 4,
    psIsReadyForQuery = 5,
    psStmtPreparing = 6,
    psStmtBinding = 7,
    psStmtExecuting = 8,
    psStmtFetching = 9,
    psFunctionExecuting = 10,
    psFunctionExecuted = 11,
    psCopyIn = 12,
    // COPY ... TO STDOUT: the rows wait for ReadCopyData.
    psCopyOut = 13
};

enum TSSLMode { smDisable = 0, smRequire = 1, smPrefer = 2, smAllow = 3, smVerifyCA = 4, smVerifyFull = 5 };
extern const char* const _PgSSLModeNames[6];

enum TScramAuthType { stSha256 = 0, stSha256Plus = 1 };
extern const char* const AuthMechanismName[2];
extern const char* const ChannelBindingFlag[2];

// One result column or statement parameter. The protocol fills the first
// seven fields from RowDescription and ParameterDescription and reads
// FormatCode when binding; the connection layer owns the rest.
struct TPgSQLItemDesc {
    std::string FieldName;
    std::uint32_t TableOid = 0;
    std::int16_t TableCol = 0;
    std::uint32_t TypeOid = 0;
    std::int16_t TypeSize = 0;
    std::int32_t TypeModifier = 0;
    std::int16_t FormatCode = 0; // 0 text, 1 binary
    bool Described = false;
    std::uint16_t DataType = 0;
    std::uint16_t SubDataType = 0;
    std::int32_t Length = 0;
    std::int32_t Scale = 0;
    std::int32_t Size = 0;
    bool Fixed = false;
    TObjectType* ObjectType = nullptr; // borrowed
    std::string ActualName;
    TCRTableInfo* TableInfo = nullptr; // borrowed
    bool IsAutoIncrement = false;
    std::string DefaultExpr;
    bool IsKey = false;
    bool Nullable = false;
    bool Required = false;
};
using TPgSQLItemDescs = std::vector<TPgSQLItemDesc>;

// Called once per column of a row with Source positioned at the value; Size
// is the value's byte count (-1 for NULL) and the callback must consume
// exactly Size bytes. Dest and RowIndex come from the caller of FetchStmt.
using TFetchFieldProc =
    std::function<void(TPgBufferProvider* Source, int Size, void* Dest, int RowIndex, int FieldIndex)>;
// Writes parameter Index in Bind layout: a 32-bit length (-1 for NULL) and
// the value bytes in the format of ItemDesc.FormatCode.
using TBindParamProc = std::function<void(TPgSQLNet* Dest, int Index, TPgSQLItemDesc& ItemDesc)>;

// A statement handle of a session, created and freed by its owner.
//
// What the server made of the statement (its names, its parameter and
// column descriptions, row counts, the state of its result) is written by
// the session's protocol alone; callers read it, and may choose only the
// wire format of each described parameter and column. What the caller
// chooses (how rows are fetched, the cursor's hold, how many parameters
// describe themselves) goes through the setters below, which refuse a
// value the protocol could not use (EAssertionFailed).
// Threads: used under the session's lock (TPgSQLProtocolLock).
class TPgSQLStatement {
public:
    TPgSQLStatement();
    ~TPgSQLStatement();
    TPgSQLStatement(const TPgSQLStatement&) = delete;
    TPgSQLStatement& operator=(const TPgSQLStatement&) = delete;

    // --- chosen by the caller
    // All rows at once, or FetchSize rows a block with PrefetchSize of them
    // read ahead. Read when the statement runs and at each fetch (a new
    // block size applies from the next block); sizes are never negative.
    void SetFetchMode(bool FetchAll, int FetchSize, int PrefetchSize);
    bool FetchAll() const { return FFetchAll; }
    int FetchSize() const { return FFetchSize; }
    int PrefetchSize() const { return FPrefetchSize; }
    // A cursor kept past the end of its transaction (simple protocol).
    void SetWithHold(bool Value) { FWithHold = Value; }
    bool WithHold() const { return FWithHold; }
    // Before PrepareStmt: the number of parameters whose types are known
    // without asking the server (named in ParamTypes, or sent as text for
    // the server to infer), or -1. A row-returning statement with no kept
    // description is then described by the execution itself, in its one
    // round trip. Refused once the statement is prepared.
    void SetDescribableParams(int Value);
    // Prepared through the extended protocol by its owner: only a statement
    // the protocol has named can be marked prepared.
    void SetPrepared(bool Value);
    bool Prepared() const { return FPrepared; }

    // --- what the server made of it
    const std::string& StatementID() const { return FStatementID; }
    const std::string& StatementName() const { return FStatementName; }
    const std::string& PortalName() const { return FPortalName; }
    bool NoData() const { return FNoData; }
    // Prepared without descriptions: the first execution asks for them.
    bool DescribeAtExecute() const { return FDescribeAtExecute; }
    int ParamsCount() const { return FParamsCount; }
    int FieldsCount() const { return FFieldsCount; }
    // The described items; the caller sets each one's FormatCode, the
    // protocol everything else (their number included).
    std::span<TPgSQLItemDesc> Params() { return FParams; }
    std::span<TPgSQLItemDesc> Fields() { return FFields; }
    const TBytes& FieldNulls() const { return FFieldNulls; }
    // The statement's read-ahead stream, made with it.
    TPgSQLReadStream* ReadStream() const { return FReadStream.get(); }

private:
    // The session's protocol keeps the rest of the statement's state.
    friend class TPgSQLProtocol;
    friend class TPgSQLProtocol30;
    friend class TPgSQLProtocol20;

    bool FSimpleQueryExecute = false; // ran through the simple-query flow
    std::string FStatementID;         // "ST..." of a cursor or prepared statement
    std::string FStatementName;       // "PRSTMT" + id
    std::string FPortalName;          // "PORTAL" + id, empty for the unnamed portal
    TParsedSQLType FParsedSQLType = qtUnparsed;
    std::string FStmtType; // first word of the last command tag
    std::int64_t FLastInsertOID = 0;
    std::int64_t FRowsAffected = 0; // 64-bit: a tag may count beyond 2^31 rows
    bool FFetchAll = true;
    int FFetchSize = 0;
    int FPrefetchSize = 0;
    bool FPrepared = false;
    bool FWithHold = false;
    bool FNoData = true;
    int FParamsCount = 0;
    TPgSQLItemDescs FParams;
    int FFieldsCount = 0;
    TPgSQLItemDescs FFields;
    TBytes FFieldNulls;
    std::string FFinalSQL;
    std::vector<std::int32_t> FParamTypes;
    std::unique_ptr<TPgSQLReadStream> FReadStream;
    // Prepared from kept descriptions: the Parse goes out with the execution.
    bool FParseDeferred = false;
    int FDescribableParams = -1; // see SetDescribableParams
    // Prepared without descriptions: the first execution asks for them (and
    // gets its rows as text); DescribeDeferredStmt asks for them at once.
    bool FDescribeAtExecute = false;
    // The key of the kept description this statement was prepared with
    // (empty when none is kept for it).
    std::string FDescriptionKey;
    // While FStatementName names a statement the server holds (parsed
    // without error, or left by an earlier statement of the same text):
    // the number of the session that holds it; else 0.
    std::uint64_t FServerStatement = 0;
    // The session FStatementName was parsed in (or taken over from an idle
    // statement of): a statement kept prepared through a lost connection is
    // parsed again under its name in the new session.
    std::uint64_t FParsedSession = 0;
    // Set while a run of a statement kept from an earlier run waits for its
    // portal's row description: the description is checked against FFields
    // instead of replacing them, and FColumnsChanged tells whether it
    // differed.
    bool FCheckColumns = false;
    bool FColumnsChanged = false;
    // The body of the last row description found to match FFields (empty
    // when none is known): the same bytes again need no reading.
    std::string FColumnsSeen;
};

// One argument or the result of a fast-path call.
enum TPgSQLFuncDataType { fdtInteger = 0, fdtBuffer = 1 };
struct TPgSQLFuncParam {
    bool IsNull = false;
    std::int32_t Size = 0; // bytes of a buffer value; for the result the length sent (-1 NULL)
    TPgSQLFuncDataType DataType = fdtInteger;
    std::int32_t VInteger = 0;
    void* VPointer = nullptr; // buffer value or result room (Size bytes)
};
using TPgSQLFuncParams = std::vector<TPgSQLFuncParam>;

// The OIDs of the server's large-object functions (0 while unknown).
struct TPgSQLLargeObjectsAPI {
    std::uint32_t lo_creat = 0, lo_create = 0, lo_open = 0, lo_write = 0, lo_read = 0, lo_lseek = 0,
                  lo_tell = 0, lo_close = 0, lo_unlink = 0, lo_truncate = 0;
};

// The session's lock: a critical section with nothing added.
using TPgSQLCriticalSection = TCriticalSection;

// The wire protocol of one connection.
//
// Life cycle: the constructor makes a channel without transport; Connect
// opens the transport, negotiates TLS, starts and authenticates the
// session; Disconnect ends it; Reset gives a fresh channel for another
// Connect. The destructor stops the read-ahead thread and closes the
// transport without saying goodbye.
// Errors: server errors are EPgError with the server's fields; transport
// failures are EPgError of severity sFatal; a fatal error leaves the
// session unusable and the caller drops it. Caller mistakes (fetching a
// statement that is not active, copy calls outside a copy) raise
// EAssertionFailed.
// Threads: a caller holds a TPgSQLProtocolLock around each exchange; taking
// it also waits for the read-ahead thread to pause. RequestCancel and TerminateMessageLoop
// may come from another thread.
class TPgSQLProtocol {
public:
    using TNoticeEvent = std::function<void(TPgErrors& Errors)>;
    using TNotificationEvent =
        std::function<void(const std::string& Channel, int ProcessID, const std::string& Payload)>;

    TPgSQLProtocol();
    virtual ~TPgSQLProtocol();
    TPgSQLProtocol(const TPgSQLProtocol&) = delete;
    TPgSQLProtocol& operator=(const TPgSQLProtocol&) = delete;

    // --- session start (PgSQLProtocolUni.cpp)
    // Borrowed option objects for the next Connect; any may be null.
    void SetSSLOptions(TSSLMode SSLMode, TCRIOHandler* IOHandler, TSSLOptions* SSLOptions,
                       TProxyOptions* ProxyOptions, THttpOptions* HttpOptions);
    void Connect(const std::string& Server, int Port, int ConnectionTimeout, const std::string& Database,
                 const std::string& UserName, const std::string& Password, const std::string& ApplicationName,
                 TIPVersion IPVersion = ivIPv4);
    void Disconnect();
    void Reset();
    void SetTimeout(int Seconds);
    void SetUseUnicode(bool Value);
    void SetClientEncoding(Encoding* Value);
    void SetMessagesCharset(const std::string& Value);
    std::string GetServerParameter(const std::string& Name) const;
    int GetBackendPID() const { return FProcessID; }
    void SetImmediateNotices(bool Value) { FImmediateNotices = Value; }

    TPgProtocolState ProtocolState() const { return FProtocolState.load(); }
    TPgSQLNet* Net() const { return FNet.get(); }
    TPgSQLReader* Reader() const { return FReader.get(); }
    // The transaction status of the last ReadyForQuery: 'I', 'T' or 'E'.
    char TransactionStatus() const { return FtxnStatus; }

    // --- query flows (PgSQLProtocolQuery.cpp)
    virtual bool IsReaderSupported() { return false; }
    virtual void ExecuteStmt(TPgSQLStatement* Stmt, const std::string& SQL, TParsedSQLType ParsedSQLType);
    virtual void ReExecuteStmt(TPgSQLStatement* Stmt);
    virtual void PrepareStmt(TPgSQLStatement* Stmt, const std::string& SQL, TParsedSQLType ParsedSQLType,
                             const std::vector<std::int32_t>& ParamTypes);
    virtual void UnPrepareStmt(TPgSQLStatement* Stmt);
    virtual void BindPreparedStmt(TPgSQLStatement* Stmt, const TBindParamProc& BindParamProc);
    virtual void ExecutePreparedStmt(TPgSQLStatement* Stmt);
    virtual void BindExecutePreparedStmt(TPgSQLStatement* Stmt, const TBindParamProc& BindParamProc,
                                         bool IsCursor);
    // A simple query sent in the same write as the next row-returning
    // execution, ahead of it, and answered in its round trip: its rows as
    // text (a null is an absent value). Only outside a transaction block,
    // so that its failure touches nothing of the execution; Answered tells
    // whether it ran and succeeded. Holds for the next execution only.
    struct TQueryAhead {
        std::string SQL;
        std::vector<std::vector<std::optional<std::string>>> Rows;
        bool Answered = false;
    };
    void SetQueryAhead(TQueryAhead* Value) { FQueryAhead = Value; }
    virtual int FetchStmt(TPgSQLStatement* Stmt, int Rows, int PrefetchedRows, void* Dest,
                          const TFetchFieldProc& FetchFieldProc);
    virtual void CloseStmt(TPgSQLStatement* Stmt);
    virtual void Ping(bool ProcessResponse) = 0;
    // Describes a statement prepared to be described at its execution,
    // before it runs (for a caller that needs the columns first).
    virtual void DescribeDeferredStmt(TPgSQLStatement*) {}

    void InternalExecuteStmt(TPgSQLStatement* Stmt, const std::string& SQL, bool ProcessResponse);
    // Reads and handles backend messages (see the .cpp); raises what the
    // server reported once the exchange reached its stop.
    void ProcessMessageQueue(char RequiredResponse = 0, bool WhileEqual = false, bool Wait = false);
    void TerminateMessageLoop();
    TPgSQLItemDescs& DescribeParams(TPgSQLStatement* Stmt);
    TPgSQLItemDescs& DescribeFields(TPgSQLStatement* Stmt);
    std::int64_t LastInsertOID(TPgSQLStatement* Stmt) const { return Stmt->FLastInsertOID; }
    std::int64_t GetRowsAffected(TPgSQLStatement* Stmt) const { return Stmt->FRowsAffected; }
    void SetRowsAffected(TPgSQLStatement* Stmt, std::int64_t Value) { Stmt->FRowsAffected = Value; }
    std::string StatementType(TPgSQLStatement* Stmt) const { return Stmt->FStmtType; }
    bool RowsReturn(TPgSQLStatement* Stmt) const;
    bool NoData(TPgSQLStatement* Stmt) const { return Stmt->FNoData; }
    bool HasMoreResultSets() const { return FHasMoreResultSets; }
    bool IsVoidFunc(TPgSQLStatement* Stmt) const;

    // --- COPY, fast path, large objects, cancel (PgSQLProtocolCopy.cpp)
    virtual void BeginCopyDataBlock(TPgSQLNet*& Net);
    virtual void EndCopyDataBlock();
    virtual void PutCopyEnd();
    // Abandons a COPY ... FROM STDIN: the data not yet sent is dropped and
    // the server discards what it has of this copy, with Reason as the
    // cause; the session is then ready for queries again. Protocol 2.0 has
    // no message for this: a line of ColumnCount + 1 fields makes the
    // server refuse the copy instead.
    virtual void PutCopyFail(const std::string& Reason, int ColumnCount);
    // The next row of a COPY ... TO STDOUT into Data; false once the copy
    // has ended (the session is then ready for queries again).
    virtual bool ReadCopyData(std::string& Data);
    // A buffer result needs OutParam.Size set to the room at VPointer; a
    // server answer longer than that is refused, never written past it.
    virtual void CallServerFunc(std::uint32_t FuncOID, TPgSQLFuncParams& InParams,
                                TPgSQLFuncParam& OutParam) = 0;
    void CallServerFuncInt(std::uint32_t FuncOID, const std::vector<std::int32_t>& InParams,
                           std::int32_t& OutParam);
    std::uint32_t lo_create(int Mode);
    int lo_open(std::uint32_t ObjOID, int Mode);
    int lo_write(int ObjHandle, const void* Buffer, int Count);
    int lo_read(int ObjHandle, void* Buffer, int Count);
    int lo_lseek(int ObjHandle, int Offset, int Origin);
    int lo_tell(int ObjHandle);
    int lo_close(int ObjHandle);
    int lo_unlink(std::uint32_t ObjOID);
    int lo_truncate(int ObjHandle, int Size);
    const TPgSQLLargeObjectsAPI* LargeObjectsAPI() const { return FLargeObjectsAPI.get(); }
    void RequestCancel();

    // --- read-ahead support (used by TPgSQLReadStream)
    virtual void PreFetchRow(TPgSQLStatement* Stmt, TPgSQLReadStream* Stream) = 0;
    TPgSQLStatement* ActiveStmt() const { return FActiveStmt; }
    // The statement object is going away: the session no longer refers to it.
    void ForgetStmt(TPgSQLStatement* Stmt) {
        if (FActiveStmt == Stmt) FActiveStmt = nullptr;
    }

    // --- kept statement descriptions
    // With Value on (protocol 3.0), preparing a text prepared before on this
    // session takes the parameter and column descriptions the server gave
    // then and sends its Parse together with the execution, saving a round
    // trip. A statement of a kept text that is no longer used stays on the
    // server (up to MaxIdleStatements of them) and the next preparation of
    // the text runs it without a new Parse. The owner forgets them whenever
    // they may have changed (DDL, search path, rollback), which also closes
    // the idle statements; a server answer that differs from the kept one
    // fails the statement once and forgets them too.
    void SetKeepDescriptions(bool Value);
    void ForgetDescriptions();
    static constexpr int MaxIdleStatements = 64;
    int IdleStatementCount() const { return FIdleStatements; }

    // --- values read or set by the connection layer
    std::string FServerVersion;
    std::string FServerVersionFull;
    int FMajorServerVersion = 0;
    int FMinorServerVersion = 0;
    bool FIsRedshiftServer = false;
    bool FIsQuestDBServer = false;
    TNoticeEvent FOnNotice;
    TNotificationEvent FOnNotification;

protected:
    // --- message framing and dispatch
    virtual void PutMsgStart(char MsgType);
    virtual void PutMsgEnd();
    virtual void Flush();
    // Handles one message whose type byte was read; true to keep reading.
    virtual bool ProcessMessage(char MsgType);
    // Reads a message length (with its own 4 bytes) and checks its range;
    // in 3.0 the body is then read within that length (TPgSQLNet's framing).
    virtual int GetSize() = 0;
    virtual std::unique_ptr<EPgError> ReadError(bool SetErrorState, bool UseClientEncoding) = 0;
    virtual void SendStartUpMsg(const std::string& Database, const std::string& UserName,
                                const std::string& ApplicationName) = 0;
    virtual void AuthenticateClearText(const std::string& Password) = 0;
    virtual void AuthenticateCrypt(const std::string& Password) = 0;
    virtual void AuthenticateMD5(const std::string& UserName, const std::string& Password) = 0;
    virtual void AuthenticateSASL(const std::string& UserName, const std::string& Password, int Length) = 0;
    virtual void AuthenticateScram(const std::string& UserName, const std::string& Password,
                                   TScramAuthType Type) = 0;
    virtual void AuthenticateSSPI() = 0;
    // A server token of the integrated login (Length: the message's size).
    virtual void AuthenticateSSPIContinue(int Length) = 0;
    virtual void ReadColDescs() = 0;
    virtual void ReadNotifications() = 0;
    virtual void FetchRow(TPgSQLStatement* Stmt, int RowIndex, void* Dest,
                          const TFetchFieldProc& FetchFieldProc) = 0;
    virtual void ReadCompleteStatus();

    // --- shared steps
    void SetProtocolState(TPgProtocolState State, TPgSQLStatement* Stmt = nullptr);
    [[noreturn]] void RaiseError(const std::string& Msg);
    std::string GenerateStmtID();
    static std::string GetStatementName(const std::string& ID) { return "PRSTMT" + ID; }
    static std::string GetPortalName(const std::string& ID, TParsedSQLType Type);
    std::string FetchCall(TPgSQLStatement* Stmt) const;
    // The encoding of an error text being read.
    Encoding* MessagesEncoding(bool UseClientEncoding);
    // The connected transport of a new session; a subclass may hand a
    // byte stream of its own (a scripted server) to the whole session start.
    virtual std::unique_ptr<TCRVio> CreateVio();
    void TryToInitiateSSL(TPgSQLNet* Net);
    void CheckLargeObjectsAPI();
    // Hands one notice read outside the message loop to the notice handler.
    void DeliverNotice(std::unique_ptr<EPgError> Notice);

    std::string FServer;
    std::uint32_t FPort = 5432;
    std::uint32_t FConnectionTimeout = 0;
    std::int32_t FKey = 0;
    std::int32_t FProcessID = 0;
    std::unique_ptr<TStringList> FServerDefaults;
    Encoding* FMessagesEncoding = nullptr;
    std::int64_t FStmtCounter = 0;
    std::uint64_t FObjectNumber;
    std::unique_ptr<TPgSQLLargeObjectsAPI> FLargeObjectsAPI;
    std::atomic<bool> FTerminated{false};
    TIPVersion FIPVersion = ivIPv4;
    std::string FMessagesCharset;
    std::unique_ptr<TPgSQLNet> FNet;
    std::unique_ptr<TPgSQLReader> FReader;
    std::unique_ptr<TPgBufferProvider> FBufferProvider;
    std::unique_ptr<TPgSQLCriticalSection> FLock;
    std::atomic<TPgProtocolState> FProtocolState{psNone};
    TPgSQLStatement* FActiveStmt = nullptr;
    bool FHasMoreResultSets = false;
    std::unique_ptr<EPgError> FActiveError;
    std::unique_ptr<TPgErrors> FActiveNotices;
    bool FImmediateNotices = false;
    TCRIOHandler* FIOHandler = nullptr;
    THttpOptions* FHttpOptions = nullptr;
    TProxyOptions* FProxyOptions = nullptr;
    TSSLOptions* FSSLOptions = nullptr;
    TSSLMode FSSLMode = smDisable;
    char FtxnStatus = 'I';
    TQueryAhead* FQueryAhead = nullptr;
    struct KeptDescription {
        int ParamsCount = 0;
        TPgSQLItemDescs Params;
        int FieldsCount = 0;
        TPgSQLItemDescs Fields;
        // A server statement of this text that no statement object uses.
        std::string IdleStatement;
    };
    bool FKeepDescriptions = false;
    std::map<std::string, KeptDescription> FDescriptions;
    int FIdleStatements = 0;
    // Counts the channels this object has had: a statement name is valid in
    // the session that made it only.
    std::uint64_t FSessionNumber = 0;
    // Gives Stmt the idle server statement of its text, if there is one.
    bool TakeIdleStatement(TPgSQLStatement* Stmt);
    // Leaves Stmt's server statement idle for the next preparation of its
    // text; false when it is to be closed.
    bool LeaveStatementIdle(TPgSQLStatement* Stmt);
    // Idle statements forgotten and not yet closed: their Close messages
    // open the next request (WritePendingCloses), so that forgetting never
    // writes to the channel, whoever calls it and whenever.
    std::vector<std::string> FStatementsToClose;
    virtual void WritePendingCloses() { FStatementsToClose.clear(); }
    // Close messages of finished statements wait in the send buffer for the
    // next request, which carries them to the server in its own batch
    // instead of a round trip of their own (protocol 3.0).
    bool FClosesPending = false;
    static std::string DescriptionKey(const std::string& SQL, TParsedSQLType Type,
                                      const std::vector<std::int32_t>& ParamTypes);

private:
    // The session's lock is taken and given back only by TPgSQLProtocolLock.
    friend class TPgSQLProtocolLock;
    void Lock();
    void Unlock();
    void Init();
    void Finalize();
    void StartConnection(bool ForceSSL, const std::string& Database, const std::string& UserName,
                         const std::string& ApplicationName);
    void Authenticate(const std::string& UserName, const std::string& Password);
    void RequestServerVersion();
};

// Holds a session's lock for one exchange: taken in the constructor (which
// also waits for the read-ahead thread to pause), given back in the
// destructor however the exchange ends. A null protocol takes nothing. The
// lock is recursive: a holder may take it again for a nested exchange.
class [[nodiscard]] TPgSQLProtocolLock {
public:
    explicit TPgSQLProtocolLock(TPgSQLProtocol* Protocol);
    ~TPgSQLProtocolLock();
    TPgSQLProtocolLock(const TPgSQLProtocolLock&) = delete;
    TPgSQLProtocolLock& operator=(const TPgSQLProtocolLock&) = delete;

private:
    TPgSQLProtocol* FProtocol;
};

// Protocol 3.0.
class TPgSQLProtocol30 : public TPgSQLProtocol {
public:
    TPgSQLProtocol30();
    ~TPgSQLProtocol30() override;

    bool IsReaderSupported() override { return true; }
    void ReExecuteStmt(TPgSQLStatement* Stmt) override { ExecutePreparedStmt(Stmt); }
    void PrepareStmt(TPgSQLStatement* Stmt, const std::string& SQL, TParsedSQLType ParsedSQLType,
                     const std::vector<std::int32_t>& ParamTypes) override;
    void UnPrepareStmt(TPgSQLStatement* Stmt) override;
    void BindPreparedStmt(TPgSQLStatement* Stmt, const TBindParamProc& BindParamProc) override;
    void ExecutePreparedStmt(TPgSQLStatement* Stmt) override;
    void BindExecutePreparedStmt(TPgSQLStatement* Stmt, const TBindParamProc& BindParamProc,
                                 bool IsCursor) override;
    int FetchStmt(TPgSQLStatement* Stmt, int Rows, int PrefetchedRows, void* Dest,
                  const TFetchFieldProc& FetchFieldProc) override;
    void CloseStmt(TPgSQLStatement* Stmt) override;
    void Ping(bool ProcessResponse) override;
    void DescribeDeferredStmt(TPgSQLStatement* Stmt) override;
    void BeginCopyDataBlock(TPgSQLNet*& Net) override;
    void EndCopyDataBlock() override;
    void PutCopyEnd() override;
    void PutCopyFail(const std::string& Reason, int ColumnCount) override;
    void CallServerFunc(std::uint32_t FuncOID, TPgSQLFuncParams& InParams,
                        TPgSQLFuncParam& OutParam) override;
    void PreFetchRow(TPgSQLStatement* Stmt, TPgSQLReadStream* Stream) override;

protected:
    void PutMsgStart(char MsgType) override;
    void PutMsgEnd() override;
    bool ProcessMessage(char MsgType) override;
    int GetSize() override;
    std::unique_ptr<EPgError> ReadError(bool SetErrorState, bool UseClientEncoding) override;
    void SendStartUpMsg(const std::string& Database, const std::string& UserName,
                        const std::string& ApplicationName) override;
    void AuthenticateClearText(const std::string& Password) override;
    void AuthenticateCrypt(const std::string& Password) override;
    void AuthenticateMD5(const std::string& UserName, const std::string& Password) override;
    void AuthenticateSASL(const std::string& UserName, const std::string& Password, int Length) override;
    void AuthenticateScram(const std::string& UserName, const std::string& Password,
                           TScramAuthType Type) override;
    void AuthenticateSSPI() override;
    void AuthenticateSSPIContinue(int Length) override;
    void SendAuthenticationToken(const TBytes& Token);
    void ReadColDescs() override;
    // A row description (its body of Size bytes) checked against the
    // statement's fields.
    void CheckColDescs(TPgSQLStatement* Stmt, int Size);
    void ReadNotifications() override;
    void FetchRow(TPgSQLStatement* Stmt, int RowIndex, void* Dest,
                  const TFetchFieldProc& FetchFieldProc) override;

private:
    // Room for a row description being checked; reused.
    std::string FColumnsScratch;
    // Reads and drops what is left of the server's reply to the request
    // under way, up to its ReadyForQuery, so that the next request finds
    // the session in step.
    void DropRestOfReply(TPgSQLStatement* Stmt);
    // A data row of another number of values than the statement's columns
    // puts the session out of step.
    void CheckRowValueCount(const TPgSQLStatement* Stmt, int Values);
    void WriteParse(const std::string& StmtName, const std::string& SQL,
                    const std::vector<std::int32_t>& Types);
    void WriteDescribe(char Kind, const std::string& Name);
    void WriteBind(const std::string& Portal, const std::string& StmtName, int ParamsCount,
                   TPgSQLItemDescs& Params, const TPgSQLItemDescs& Fields,
                   const TBindParamProc& BindParamProc, bool ResultsAsText = false);
    // Parse and Describe in a round trip of their own; keeps what the
    // server says under Key (unless empty).
    void DescribeNow(TPgSQLStatement* Stmt, const std::string& Key);
    // Reads the answer of a query sent ahead, up to its ReadyForQuery.
    void ReadQueryAhead(TQueryAhead& Ahead);
    void WriteFormatCodes(const TPgSQLItemDescs& Items, int Count);
    void WriteExecute(const std::string& Portal, int RowLimit);
    void WriteClose(char Kind, const std::string& Name);
    void Sync();
    // Writes the Close messages of a finished statement to go with the next
    // request (see FClosesPending); its server statement may stay idle
    // instead (see SetKeepDescriptions).
    void QueueClose(TPgSQLStatement* Stmt);
    void WritePendingCloses() override;
    void Hold();
    void ReadParamDescs();
    void ReadCopyInResponse();
    void ReadCopyOutResponse();
    // Reads the next Authentication message's payload of a SASL exchange.
    std::string ReadSaslPayload();

    std::unique_ptr<TCRNTLMAuth> FNTLMAuth;
};

// Protocol 2.0, for servers before 7.4: messages without length words,
// fixed-width startup fields, single-text errors, rows with a null bitmap,
// and only the simple query flow (the extended operations raise
// "Supported in 3.0 protocol only"). Servers from version 14 on refuse it
// at session start with an error of their own.
class TPgSQLProtocol20 : public TPgSQLProtocol {
public:
    bool IsReaderSupported() override { return true; }
    void Ping(bool ProcessResponse) override;
    void CallServerFunc(std::uint32_t FuncOID, TPgSQLFuncParams& InParams,
                        TPgSQLFuncParam& OutParam) override;
    void EndCopyDataBlock() override;
    void PutCopyEnd() override;
    // A copy out is text lines up to the line of a backslash and a period;
    // each row keeps its line feed.
    bool ReadCopyData(std::string& Data) override;
    void PreFetchRow(TPgSQLStatement* Stmt, TPgSQLReadStream* Stream) override;

protected:
    bool ProcessMessage(char MsgType) override;
    int GetSize() override { return 0; }
    std::unique_ptr<EPgError> ReadError(bool SetErrorState, bool UseClientEncoding) override;
    void SendStartUpMsg(const std::string& Database, const std::string& UserName,
                        const std::string& ApplicationName) override;
    void AuthenticateClearText(const std::string& Password) override;
    void AuthenticateCrypt(const std::string& Password) override;
    void AuthenticateMD5(const std::string& UserName, const std::string& Password) override;
    void AuthenticateSASL(const std::string& UserName, const std::string& Password, int Length) override;
    void AuthenticateScram(const std::string& UserName, const std::string& Password,
                           TScramAuthType Type) override;
    void AuthenticateSSPI() override;
    void AuthenticateSSPIContinue(int Length) override;
    void ReadColDescs() override;
    void ReadNotifications() override;
    void FetchRow(TPgSQLStatement* Stmt, int RowIndex, void* Dest,
                  const TFetchFieldProc& FetchFieldProc) override;

private:
    // A password answer: its length with its own 4 bytes, the text, a zero.
    void SendPassword(const TBytes& Text);
    // A row's null bitmap, into Stmt->FFieldNulls.
    void ReadNullBitmap(TPgSQLStatement* Stmt);
    // The byte count of column Column's value (-1 for NULL); a length a
    // value cannot have breaks the session.
    int ReadValueSize(const TPgSQLStatement* Stmt, int Column);
};

// The internal one-off query ("SELECT VERSION()", the large-object
// catalogue): all values as text, row by row.
class TPgSQLResultSet {
public:
    explicit TPgSQLResultSet(TPgSQLProtocol* Protocol);
    ~TPgSQLResultSet();
    void Open(const std::string& SQL);
    const std::string& GetValue(int FieldNo, int RecordNo) const;
    int RecordCount() const { return FRecordsCount; }
    int FieldCount() const { return FFieldsCount; }

private:
    TPgSQLProtocol* FProtocol;
    std::vector<std::string> FValues;
    int FRecordsCount = 0;
    int FFieldsCount = 0;
};

// --- unit-level routines

// The md5 password answer: "md5" + hex(MD5(hex(MD5(password + user)) + salt)).
std::string CalMD5PasswordHash(const std::string& UserName, const std::string& Password, const TBytes& Salt);

// The code page of a server encoding name (case-insensitive), 0 when unknown.
std::uint32_t EncodingToCodePage(const std::string& Name);
// The server encoding name of a code page, empty when none.
std::string CodePageToEncoding(std::uint32_t CodePage);
// The server encoding of this system's ANSI code page.
std::string DetectEncoding();

struct TPgCodePageRec {
    std::uint32_t CodePage;
    const char* Name;
};
extern const TPgCodePageRec CodePages[41];

namespace postgresql_detail {

// The longest message this session accepts from a server (1 GiB, the
// server's own limit on a value); longer lengths mean a broken stream.
inline constexpr int MaxServerMessageLength = 0x40000000;
// The version word and its two numbers from a "SELECT VERSION()" text.
void ParseServerVersion(const std::string& Full, std::string& Word, int& Major, int& Minor);
} // namespace postgresql_detail
