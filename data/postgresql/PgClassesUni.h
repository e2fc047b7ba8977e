// The PostgreSQL provider's implementation of the abstract provider classes:
// the connection with its server settings and spare connection, the
// transaction, the type catalogue, the dialect's SQL info, parameter
// descriptors and cursors, the command and the record set. Chief header of
// the provider; the wire protocol beneath it is PgSQLProtocolUni.h.
//
// Where the classes of this folder live:
//   PgClassesUni.h           TPgSQLInfo, TPgSQLParamDesc, TPgCursor, TPgSQLTypes, TPgSQLConnection, ...
//   PgConverters.h           PgConnectionState, TPgBufferConverter, TPgBinaryConverter, TPgTextConverter
//   PgCrypt.h                TMD5, TUnixCrypt
//   PgDataTypeMapUni.h       TPgConverterManager, TPgMapRules, TPgDataConverters
//   PgDump.h                 TCustomPgDumpProcessor
//   PgError.h                EPgError, TPgErrors
//   PgLargeObject.h          TPgSQLLargeObject, TPgRefCursor
//   PgObjectsUni.h           TPgSharedObject, TCustomPgTimeStamp, TPgTimeStamp, TPgDate, TPgTime, ...
//   PgParser.h               TPgParser
//   PgSQLAlerter.h           TPgSQLNotificationsHandler, TPgSQLAlerter
//   PgSQLGeneratorUni.h      TCustomPgSQLGenerator
//   PgSQLLoader.h            TPgSQLLoaderColumn, TPgSQLLoader
//   PgSQLMetaData.h          TPgSQLMetaData
//   PgSQLNet.h               TPgBufferProvider, TPgSQLNet, TPgNetBufferProvider
//   PgSQLProtocolUni.h       TPgSQLItemDesc, TPgSQLStatement, TPgSQLFuncParam, TPgSQLLargeObjectsAPI,
//                            TPgSQLProtocol, ...
//   PgSQLReader.h            TPgStreamBufferProvider, TPgSQLReadStream, TPgSQLReader
//   PgServerEnumerator.h     TPgServerEnumerator
//   PgServicesUni.h          TCustomPgFieldTypeMap, TCustomPgDataSetService, TCustomPgDataSetUpdater
//   PostgreSQLUniProvider.h  TCustomPostgreSQLUniProvider, TPostgreSQLUniProvider, TPgSqlFormatter,
//                            TPgConnectDialogService, TCustomPgConnectionStringBuilder, ...
#pragma once

#include "data/access/CRAccess.h"
#include "data/postgresql/PgConverters.h"
#include "data/postgresql/PgObjectsRow.h"
#include "data/postgresql/PgSQLProtocolUni.h"
#include "data/postgresql/PgTypes.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

class TPgSQLConnection;
class TPgSQLCommand;
class TPgSQLRecordSet;
class TPgSQLTypes;
class TPgSQLParamDesc;

// ---- property ids of the provider ------------------------------------------------

inline constexpr int prPgSQLBase = 1000;
inline constexpr int prSchema = 1001;
inline constexpr int prCharset = 1003;
inline constexpr int prEnablePgTimeStamps = 1005;
inline constexpr int prIntervalAsString = 1006;
inline constexpr int prEnableGeometrics = 1007;
inline constexpr int prEnableComposites = 1008;
inline constexpr int prSimpleQueryExecute = 1009;
inline constexpr int prOIDAsInt = 1010;
inline constexpr int prCacheBlobs = 1011;
inline constexpr int prDeferredBlobRead = 1012;
inline constexpr int prCursorAsString = 1014;
inline constexpr int prUnknownAsString = 1015;
inline constexpr int prAutoClose = 1016;
inline constexpr int prProtocolVersion = 1017;
inline constexpr int prSSLMode = 1018;
inline constexpr int prFieldsAsText = 1023;
inline constexpr int prBufferSize = 1025;
inline constexpr int prTextMode = 1026;
inline constexpr int prUseParamTypes = 1027;
inline constexpr int prCursorWithHold = 1028;
inline constexpr int prApplicationName = 1029;
inline constexpr int prBCDPrecision = 1030;
inline constexpr int prEnableDomains = 1031;
inline constexpr int prDistinctParams = 1032;
inline constexpr int prImmediateNotices = 1033;
inline constexpr int prMessagesCharset = 1034;
inline constexpr int prRedshiftConnection = 1035;
inline constexpr int prUseIdentity = 1037;
inline constexpr int prQuestDBConnection = 1038;
inline constexpr int prAddDelete = 1039;
inline constexpr int prEnablePgGis = 1040;
inline constexpr int prForcedProtocol = 1041;
inline constexpr int prUseSimpleProtocol = 1042;
inline constexpr int prEnableNumerics = 1043;
inline constexpr int prDumpMode = 1044;
inline constexpr int prCreateConstraints = 1045;
inline constexpr int prDumpDatabase = 1046;
inline constexpr int prDumpSchemas = 1047;
inline constexpr int prDumpLanguages = 1048;
inline constexpr int prDumpDomains = 1049;
inline constexpr int prDumpTypes = 1050;
inline constexpr int prDumpTables = 1051;
inline constexpr int prDumpViews = 1052;
inline constexpr int prDumpSequences = 1053;
inline constexpr int prDumpProcs = 1054;
inline constexpr int prDumpTriggers = 1055;
inline constexpr int prDumpIndexes = 1056;
inline constexpr int prSchemaNames = 1057;
inline constexpr int prObjectNames = 1058;
// Of the dataset service.
inline constexpr int prAutoDeleteBlob = 101;
inline constexpr int prSequenceMode = 102;

// ---- small enumerations and constants ----------------------------------------------

enum TProtocolVersion : std::uint8_t { pv20 = 0, pv30 = 1, pvAuto = 2 };
extern const char* const _ProtocolVersionNames[3];
extern const char* const _IPVersionNames[3];

inline constexpr int PgDefValPort = 5432;
inline constexpr int RsDefValPort = 5439;
inline constexpr int QuestDBDefValPort = 8812;
// The most rows read ahead when the prefetch count is automatic.
inline constexpr int MaxAutoPrefetch = 50;
// The most parameter references one batch statement may carry.
inline constexpr int MaxBatchParams = 65535;

// The module-wide default of the numeric-to-BCD limits: "precision[,scale]".
extern std::string BCDPrecision;

// ---- the dialect's SQL info --------------------------------------------------------

// Identifiers fold to lower case, ONLY may precede table names and "::" casts
// in a select list are skipped when columns are described. Read-only once
// made; one shared object (PgSQLInfo) serves the whole provider.
class TPgSQLInfo : public TSQLInfo {
public:
    explicit TPgSQLInfo(TSQLParserClass ParserClass);

    void ParseExtColumnName(TSQLParser& Parser, int& Code, std::string& Str) const override;
    bool HasOnlyLexem() const override { return true; }
    TIdentCase IdentCase() const override { return icLower; }

    // The comma-separated schema names of Value, each quoted where needed;
    // Names receives them unquoted.
    std::string QuoteSchemasIfNeed(const std::string& Value, std::vector<std::string>& Names) const;
};

// The process-wide SQL info of the provider (made on first use, no lexer of
// its own for tables and columns).
TPgSQLInfo& PgSQLInfo();

// A table's name as written in a query, as its key columns are asked for
// and kept under: each part quoted where needed, the schema when given.
std::string PgKeyListTableName(const std::string& TableName);

// ---- parameter descriptors and cursors ----------------------------------------------

class TPgCursor;

// A command parameter of the provider. Setting the null flag (either way)
// drops a scalar value.
class TPgSQLParamDesc : public TParamDesc {
public:
    void SetNull(bool Value) override;
    // The parameter's object, which must be a cursor.
    TPgCursor* GetAsCursor() const;
    void SetAsCursor(TPgCursor* Value);
};

// A prepared server statement that commands may share (reference counted).
// The cursor frees the protocol statement it made itself, never one it was
// given.
class TPgCursor : public TCRCursor {
public:
    TPgCursor() = default;
    bool CanFetch() override { return FState >= csOpen && FState <= csFetchingAll; }
    void CreateStatement();
    void FreeStatement();
    void SetStmtHandle(TPgSQLStatement* Handle);
    TPgSQLStatement* StmtHandle() const { return FStmtHandle; }
    bool NativeStatement() const { return FNativeStatement; }
    const char* ClassName() const override { return "TPgCursor"; }

protected:
    ~TPgCursor() override;

    TPgSQLStatement* FStmtHandle = nullptr;
    std::unique_ptr<TPgSQLStatement> FOwnedStmt; // the statement when native
    bool FNativeStatement = true;
};

// ---- type catalogue --------------------------------------------------------------------

// Turns server type OIDs into the provider's internal data types and back,
// decodes type modifiers, chooses the record-store type of a column or
// parameter, and describes domains by asking the server once per OID.
// Owned by its connection; lookups may come from several threads that share
// the connection (the caches are locked).
// How the type catalogue makes and recognises one kind of described type:
// PgTypeClassOf<TPgRowType>() and so on.
struct TPgTypeClass {
    TPgType* (*Create)(std::uint32_t TypeOID) = nullptr;
    bool (*IsOf)(const TPgType* Type) = nullptr;
};
template <class T> TPgTypeClass PgTypeClassOf() {
    return {[](std::uint32_t TypeOID) -> TPgType* { return new T(TypeOID); },
            [](const TPgType* Type) { return dynamic_cast<const T*>(Type) != nullptr; }};
}

class TPgSQLTypes {
public:
    explicit TPgSQLTypes(TPgSQLConnection* Connection);
    ~TPgSQLTypes();
    TPgSQLTypes(const TPgSQLTypes&) = delete;
    TPgSQLTypes& operator=(const TPgSQLTypes&) = delete;

    // The internal code of an OID. ObjectType is the row type of a
    // composite (dtObject) and cleared otherwise; the catalogue keeps the
    // reference, a holder takes its own.
    TDataType GetInternalType(std::uint32_t TypeOID, TObjectType*& ObjectType);
    TDataType GetInternalType(std::uint32_t TypeOID) {
        TObjectType* o = nullptr;
        return GetInternalType(TypeOID, o);
    }
    static std::uint32_t DataTypeToOID(TDataType DataType, TDataType SubDataType);
    static void DecodeTypeLength(std::uint32_t TypeOID, std::int32_t TypeModifier, int& Length, int& Scale);
    // The switches of a data set or command that decide how a server type
    // is read; callers name the ones they set.
    struct TDetectOptions {
        bool LongStrings = false;     // text longer than 255 stays a string, not a memo
        bool FlatBuffers = false;     // long strings keep their room in the record
        bool OIDAsInt = false;        // an "oid" column is a number, not a large object
        bool EnableBCD = false;       // numeric as BCD (besides the connection's switch)
        bool EnableFMTBCD = false;    // numeric as FMTBCD (besides the connection's switch)
        bool CursorAsString = false;  // a refcursor is read as its name
        bool UnknownAsString = false; // an unknown type is read as text
        bool FieldsAsText = false;    // every column is read as text
    };
    void DetectDataType(std::uint32_t TypeOID, const TFetchConverter* FetchConverter, TDataType& DataType,
                        TDataType& SubDataType, int DBLength, int& Length, int& Scale, int& Size, bool& Fixed,
                        TObjectType*& ObjectType, const TDetectOptions& Options);
    bool IsUnknownType(std::uint32_t TypeOID);
    // Whether the OID is PostGIS's geometry (geography) type; asked once
    // per OID (PgGisTypes.cpp).
    bool GetPgGisGeometryType(std::uint32_t TypeOID);
    bool GetPgGisGeographyType(std::uint32_t TypeOID);

    // --- described user types. Both the types the catalogue holds and those
    // it does not are cached, so an OID is asked about once per connection.
    // A kind of type is added by a TPgType descendant (its TypeCodeChar
    // narrows the catalogue search) and a getter here that calls GetType
    // with PgTypeClassOf<ThatClass>().
    TPgType* FindType(std::uint32_t TypeOID, const TPgTypeClass& Class);
    TPgType* FindType(const std::string& Name, const TPgTypeClass& Class);
    // The cached type, else one described now (by OID: cached even when not
    // found, see IsDescribed; by name: nullptr when not found).
    TPgType* GetType(std::uint32_t TypeOID, const TPgTypeClass& Class);
    TPgType* GetType(const std::string& Name, const TPgTypeClass& Class);
    TPgDomainType* GetDomainType(std::uint32_t TypeOID);
    TPgRowType* GetRowType(std::uint32_t TypeOID);
    TPgRowType* GetRowType(const std::string& Name);

private:
    // Describes a new type object on this connection, or on a spare one
    // while this one is busy with a half-read result.
    void DescribeType(TPgType* Type, const std::function<bool(TPgType*, TPgSQLConnection*)>& Describe);
    // Adds a newly made type, unless an entry for the same described type
    // came first; the entry kept.
    TPgType* Keep(TPgType* Made, const TPgTypeClass& Class);

    TPgSQLConnection* FConnection;
    std::mutex FLock;
    std::vector<TPgType*> FTypes; // one reference each
    // The connection a describe of this catalogue runs on, and its thread:
    // the types it meets (nested rows, domains) are described on the same
    // connection.
    TPgSQLConnection* FDescribing = nullptr;
    std::thread::id FDescribingThread;
    std::set<std::uint32_t> FUnknownTypes;
};

// ---- connection ---------------------------------------------------------------------

// Date style and order from the server's DateStyle text (upper case).
void ParseDateStyle(const std::string& S, TDateStyle& Style, TDateOrder& Order);

namespace postgresql_detail {

// The client character set the connection asks for: the requested one,
// else the server encoding, else UTF8 with Unicode or the local default;
// "UTF8" and "UNICODE" become the name the server version knows.
std::string ChooseClientCharset(const std::string& Charset, const std::string& ServerEncoding,
                                bool UseUnicode, const std::string& LocalDefault, bool Server81OrNewer);
// The most bytes one character takes in local 8-bit text of a code page.
int CharLengthOfCodePage(std::uint32_t CodePage);
// The decimals of the server's money, from the text of one money unit: the
// digits after the first separator that follows the "1" ("1.00" and "$1.00"
// give 2, "1,000 BD" 3, a yen "1" none).
int MoneyDecimalsOfUnitText(const std::string& Text);
class PgMetaDataCache;
struct PgExtFieldRow;
} // namespace postgresql_detail
class TPgSQLNotificationsHandler;

// One server connection of the provider. Chooses and owns its protocol object
// (or shares another connection's), reads the server's settings at connect,
// sets the client character set and the search path, keeps the type
// catalogue and one spare connection for work that must run while this one
// is busy.
//
// Life cycle: created disconnected without protocol; Connect makes (or
// resets) the protocol object and opens the session; Disconnect ends it and
// keeps the object; the destructor disconnects and frees it. Server errors
// of Connect pass through the component's error routine.
// Threads: one thread at a time; the spare-connection slot is locked.
class TPgSQLConnection : public TCRConnection {
public:
    using TNoticeEvent = std::function<void(TPgErrors& Errors)>;
    using TNotificationEvent =
        std::function<void(const std::string& Name, int PID, const std::string& Message)>;

    TPgSQLConnection();
    ~TPgSQLConnection() override;

    // ---- provider classes
    void InitCommandProp(TCRCommand* Command) override;
    void InitRecordSetProp(TCRRecordSet* RecordSet) override;
    TCRCommandClass GetCommandClass() override;
    TCRRecordSetClass GetRecordSetClass() override;
    TCRTransactionClass GetTransactionClass() override;
    TCRLoaderClass GetLoaderClass() override;
    TCRMetaDataClass GetMetaDataClass() override;
    TCRMapRulesClass GetMapRulesClass() override;
    TDBObject* CreateObject(TDataType DataType, TCRTransaction* Transaction) override;

    // ---- link
    void Connect(const std::string& ConnectString) override;
    void Disconnect() override;
    void Ping() override;
    void Assign(TCRConnection* Source) override;
    void AssignConnect(TCRConnection* Source) override;
    void SetServer(const std::string& Value) override;
    bool CheckIsValid() override;
    void ReturnToPool() override;
    std::string GetServerVersion() override;
    std::string GetServerVersionFull() override;
    std::string GetClientVersion() override;
    bool CanChangeDatabase() override { return false; }
    bool SetProp(int Prop, const Variant& Value) override;
    bool GetProp(int Prop, Variant& Value) override;

    // ---- branch of a distributed transaction (two-phase commit)
    void Enlist(TMTSTransaction* Transaction) override;
    void UnEnlist(TMTSTransaction* Transaction) override;
    void PrepareBranch(const std::string& BranchId) override;
    void CommitPreparedBranch(const std::string& BranchId) override;
    void RollbackPreparedBranch(const std::string& BranchId) override;

    // ---- server facts
    int GetMajorServerVersion() const;
    int GetMinorServerVersion() const;
    bool VersionIsEqualOrHigher(int Major, int Minor) const;
    int GetProcessID() const;
    TProtocolVersion GetProtocolVersion() const { return FProtocolVersion; }
    TPgSQLProtocol* GetProtocol() const { return FProtocol; }
    // The type catalogue; while this connection is lent to another's
    // catalogue to describe a type, that catalogue, so the types met on
    // the way are kept once, by the connection that asked.
    TPgSQLTypes* GetTypes() const { return FLentTo ? FLentTo : FTypes.get(); }
    bool GetInTransaction() const { return FInTransaction; }
    void SetInTransaction(bool Value) { FInTransaction = Value; }
    void BreakExec();
    void DoOnNotice(TPgErrors& Errors);
    void DoOnNotification(const std::string& Name, int PID, const std::string& Message);
    // The LISTEN/NOTIFY handler the alerters of this connection share, made
    // on first use.
    TPgSQLNotificationsHandler& GetNotificationsHandler();

    // ---- schema search path
    std::string GetSchemaNamesForSQL(int Mode) const;
    std::string GetCurrentSchema();
    std::string GetCachedSchema();
    void SetCurrentSchema(const std::string& Value);

    // ---- server settings
    std::string GetServerEncoding();
    void SetClientEncoding();
    bool GetIntegerDateTimes();
    bool GetByteaOutput();
    int GetMoneyDecimals();
    void GetDateStyle();

    // ---- spare connection
    std::unique_ptr<TPgSQLConnection> GetNewConnection();
    std::unique_ptr<TPgSQLConnection> QuerySwapConnection();
    void ReturnSwapConnection(std::unique_ptr<TPgSQLConnection>& Connection);
    void ReleaseSwapConnection();

    // Raises a copy of E that names Component, or a silent EAbort when the
    // component's error routine cleared Fail.
    [[noreturn]] void ProcessInternalException(const EPgError& E, TComponent* Component);

    // What the value codecs read of this connection.
    const postgresql_detail::PgConnectionState* CodecState();

    // Catalogue answers kept between opens of queries on this connection.
    postgresql_detail::PgMetaDataCache& MetaDataCache();
    // Forgets them and the statement descriptions the session keeps.
    void ForgetCatalogueAnswers();

    // ---- settings read by the other provider classes
    const std::string& Database() const { return FDatabase; }
    int Port() const { return FPort; }
    // Seconds a transaction's BEGIN, COMMIT, ROLLBACK or savepoint waits for
    // its answer (0: no limit), as a statement's own command time-out.
    int CommandTimeout() const { return FCommandTimeout; }
    bool UseUnicode() const { return FUseUnicode; }
    bool UnicodeServer() const { return FUnicodeServer; }
    const std::string& Charset() const { return FCharset; }
    int CharLength() const { return FCharLength; }
    const std::string& Schema() const { return FSchema; }
    bool MultipleSchema() const { return FMultipleSchema; }
    const std::vector<std::string>& Schemas() const { return FSchemas; }
    bool EnablePgTimeStamps() const { return FEnablePgTimeStamps; }
    bool IntervalAsString() const { return FIntervalAsString; }
    bool EnableGeometrics() const { return FEnableGeometrics; }
    bool EnableComposites() const { return FEnableComposites; }
    bool EnableDomains() const { return FEnableDomains; }
    bool EnablePgGis() const { return FEnablePgGis; }
    bool EnableNumerics() const { return FEnableNumerics; }
    bool IntegerDateTimes() const { return FIntegerDateTimes; }
    bool ByteaOutputAsHex() const { return FByteaOutputAsHex; }
    int MoneyDecimals() const { return FMoneyDecimals; }
    TDateStyle DateStyle() const { return FDateStyle; }
    TDateOrder DateOrder() const { return FDateOrder; }
    int BCDPrecisionValue() const { return FBCDPrecision; }
    int BCDScaleValue() const { return FBCDScale; }
    bool MultipleConnections() const { return FMultipleConnections; }
    bool RedshiftConnection() const { return FRedhisftConnection; }
    bool QuestDBConnection() const { return FQuestDBConnection; }
    TSSLMode SSLMode() const { return FSSLMode; }
    Encoding* GetEncoding() const { return FEncoding; }

    TNoticeEvent FOnNotice;
    TNotificationEvent FOnNotification;

protected:
    // Makes the protocol object of the chosen version (a seam for tests).
    virtual std::unique_ptr<TPgSQLProtocol> CreateProtocol(TProtocolVersion Version);
    // Runs one internal query and gives the first column of its first row as
    // text ("" without a row).
    std::string QueryValue(const std::string& SQL);
    void DropProtocol();
    // Closes the transport of a protocol object whose connect failed and
    // keeps the object.
    void CloseFailedProtocol();
    void SetDatabaseStyle(TDateStyle Style, TDateOrder Order);
    // COMMIT PREPARED or ROLLBACK PREPARED of a branch, on this link or, when
    // it fails, on a new one that first asks whether the branch is still
    // prepared.
    void FinishPreparedBranch(const std::string& BranchId, bool Commit);

    int FPort = 0;
    TProtocolVersion FProtocolVersion = pvAuto;
    int FConnectionTimeout = 0;
    int FCommandTimeout = 0;
    std::string FApplicationName;
    TSSLMode FSSLMode = smDisable;
    bool FUseUnicode = false;
    bool FUnicodeServer = false;
    std::string FCharset;
    std::string FMessagesCharset;
    int FCharLength = 1;
    std::string FSchema;
    bool FMultipleSchema = false;
    std::vector<std::string> FSchemas;
    std::string FCachedSchema;
    bool FEnablePgTimeStamps = false, FIntervalAsString = false, FEnableGeometrics = false,
         FEnableComposites = false, FEnableDomains = false, FEnablePgGis = false, FEnableNumerics = false,
         FImmediateNotices = false;
    TCriticalSection FLock;
    TPgSQLProtocol* FProtocol = nullptr;
    std::unique_ptr<TPgSQLProtocol> FOwnedProtocol;
    std::unique_ptr<TPgSQLTypes> FTypes;
    TPgSQLTypes* FLentTo = nullptr;
    friend class TPgSQLTypes;
    bool FInTransaction = false;
    bool FIntegerDateTimes = false;
    bool FByteaOutputAsHex = false;
    int FMoneyDecimals = 2; // decimals of the server's money values
    TDateStyle FDateStyle = dsISO;
    TDateOrder FDateOrder = doYMD;
    int FBCDPrecision = 0, FBCDScale = 0;
    TIPVersion FIPVersion = ivIPv4;
    std::int64_t FLastInsertId = 0;
    bool FRedhisftConnection = false;
    bool FQuestDBConnection = false;
    bool FMultipleConnections = true;
    std::unique_ptr<TPgSQLConnection> FSwapConnection;
    // The server's transaction id of each branch this link prepared, so its
    // outcome can be asked when the branch is no longer prepared.
    std::map<std::string, std::string> FBranchXids;
    Encoding* FEncoding = nullptr;
    postgresql_detail::PgConnectionState FCodecState;
    std::unique_ptr<postgresql_detail::PgMetaDataCache> FMetaDataCache;
    // Last, so that it stops listening before the rest goes.
    std::unique_ptr<TPgSQLNotificationsHandler> FNotificationsHandler;
};

// ---- transaction --------------------------------------------------------------------

// Opens and ends a transaction block on the first connection of the
// transaction, and sets, releases and rolls back to savepoints.
class TPgSQLTransaction : public TCRTransaction {
public:
    TPgSQLTransaction() = default;
    ~TPgSQLTransaction() override;

    void StartTransaction() override;
    void Commit() override;
    void Rollback() override;
    void Savepoint(const std::string& Name) override;
    void ReleaseSavepoint(const std::string& Name) override;
    void RollbackToSavepoint(const std::string& Name) override;
    // Asks the server's last word (its transaction status), so a BEGIN sent
    // as plain SQL counts too; CanActivate takes such a transaction over.
    bool DetectInTransaction(bool CanActivate = false) override;

    // The BEGIN text for an isolation level and access mode.
    static std::string BeginText(TCRIsolationLevel Level, bool ReadOnly);

protected:
    void ExecuteSQL(const std::string& Text);
    TPgSQLConnection* FirstConnection();

private:
    // The command that holds Text, parsed: one already holding it, else the
    // next one in turn, given the text.
    TCRCommand& CommandFor(const std::string& Text);

    // BEGIN, COMMIT and ROLLBACK each keep a command of their own, so a
    // transaction a line does not parse its statements' texts again each
    // time; a savepoint's text takes a command in turn.
    std::unique_ptr<TCRCommand> FCommands[3];
    size_t FNextCommand = 0;
};

// ---- command ----------------------------------------------------------------------

// The catalogue description of one routine.
struct TProcParamsInfo {
    std::uint32_t RetTypeOID = 0;
    bool IsReturnSet = false;
    std::vector<std::uint32_t> TypeOIDs;
    std::vector<std::string> Modes;
    std::vector<std::string> Names;
    std::string Schema;
};

// One SQL statement of a connection: named parameters (":name") rewritten to
// "$n", the statement kind, routine calls from the catalogue, and its run on
// the server through the simple or the extended query protocol.
//
// Life cycle: csInactive -> Prepare -> csPrepared -> Execute -> csExecuted;
// a plain command closes its result again, a record set fetches it. An
// execution of an unprepared command prepares it first and drops the
// preparation afterwards. While a fetch connection is borrowed it holds an
// open transaction, committed on Unprepare and rolled back after a failure.
// Threads: one thread; BreakExec may come from another.
class TPgSQLCommand : public TCRCommand {
public:
    TPgSQLCommand();
    ~TPgSQLCommand() override;

    // ---- classes and text
    TSQLInfoClass GetSQLInfoClass() override;
    TSQLParserClass GetParserClass() override;
    TParamDescClass GetParamDescClass() override;
    TCRMapRulesClass GetMapRulesClass() override;
    std::string ParseSQL(const std::string& SQL, TParamDescs* Params,
                         const std::string& RenamePrefix) override;
    using TCRCommand::ParseSQL;
    using TCRCommand::ParseSQLType;
    TParsedSQLType ParseSQLType(const std::string& SQL) override;

private:
    TParsedSQLType ParseSQLTypeOf(const std::string& SQL);
    // The kind of the text asked about last: every execute asks again.
    std::string FSQLTypeText;
    const TSQLInfo* FSQLTypeInfo = nullptr;
    TParsedSQLType FSQLTypeKnown = qtUnparsed;

public:
    std::string CreateProcCall(const std::string& Name, bool NeedDescribe, bool IsQuery) override;
    bool ForceCreateSPParams() override { return true; }

    // ---- run
    void Prepare() override;
    void Unprepare() override;
    bool GetPrepared() override;
    void Execute() override;
    void Close() override;
    void SetConnection(TCRConnection* Value) override;
    TCursorState GetCursorState() override;
    void SetCursorState(TCursorState Value) override;
    TCRCursor* GetCursor() override { return FCursorRef; }
    void SetCursor(TCRCursor* Value) override;
    // The cursor of the first refcursor output parameter (the second one
    // comes next), or null; then each following one that names a server
    // cursor, and null at the end.
    TPgCursor* GetFirstCursor();
    TPgCursor* GetNextCursor();
    // Moves the next cursor on to the following one that names a cursor.
    void AdvanceNextCursor();
    bool SetProp(int Prop, const Variant& Value) override;
    bool GetProp(int Prop, Variant& Value) override;
    void BreakExec() override;

    // ---- batches
    std::string GetBatchSQL(int Iters, int Offset) override { return GetBatchSQL(false, Iters, Offset); }
    std::string GetBatchSQL(bool InlineValues, int Iters, int Offset);
    int GetBatchIters(int Iters) override;
    void InternalExecuteBatch(int Iters, int Offset) override;
    void ExecuteBatch(int Iters, int Offset) override;
    bool IsValidBatchSQL() override;

    // ---- routines
    void GetProcParamsInfo(const std::string& Schema, const std::string& Name, int Overload,
                           TProcParamsInfo& ParamsInfo);
    bool IsProcedure(const std::string& Name, int Overload);
    void InitProcParams(const std::string& Name, int Overload);
    void MakeSPParam(const std::string& Name, std::uint32_t TypeOID, char Mode);

    // ---- texts sent
    std::string GetFinalSQL();
    std::string GetFinalSQLWithParamValues();
    TParsedSQLType GetParsedSQLType();
    void SplitParams();
    void ResetParams();

    // ---- the run's pieces
    TPgSQLProtocol* GetProtocol() const;
    int GetFormatCode(TDataType DataType, int TypeModifier, int Scale, bool IsField);
    bool UseSimpleProtocol();
    bool NeedFetchConnection();
    void PrepareFetchConnection();
    void ReleaseFetchConnection(bool Rollback);
    bool NeedReader();
    void CheckConnection();
    void CallbackBindParamValue(TPgSQLNet* Dest, int ParamNo, TPgSQLItemDesc& ItemDesc);
    void PerformClosePortal();
    void DescribeFields();
    void DescribeParams();
    // How many parameters a first execution may bind without the server's
    // description of them (-1: it needs the description first).
    int DescribableParams(const std::vector<std::int32_t>& Types);
    // A select list that cannot be a call of a function returning nothing.
    bool ResultCannotBeVoid();
    bool NativeCursor() const { return FCursorRef == FCursor; }
    bool OutParamsReturn();
    bool RowsReturn();
    void UpdateRowsAffected();
    bool IsCursor();
    TCRColumnsInfo* GetColumnsInfo(TCRTablesInfo& TablesInfo, TCRColumnsInfo& Columns);
    // The same list kept by the command for its text: every column as
    // parsed (unused), with its table found in TablesInfo. Valid until the
    // next call; for callers that only read it and mark columns used.
    TCRColumnsInfo& KeptColumnsInfo(TCRTablesInfo& TablesInfo);
    // A query prepared to be described by its first execution is described
    // now, before it runs (an extra round trip): for a caller that needs
    // its columns first.
    void DescribeDeferred();

    // ---- state read by the record set and services
    TPgSQLConnection* Connection() const { return FConnectionPg; }
    TPgSQLConnection* UsedConnection() const { return FUsedConnection; }
    TPgSQLRecordSet* RecordSet() const { return FRecordSet; }
    void SetRecordSet(TPgSQLRecordSet* Value) { FRecordSet = Value; }
    TPgCursor* CursorRef() const { return FCursorRef; }
    TPgCursor* OwnCursor() const { return FCursor; }
    TPgSQLStatement* Stmt() const;
    int BindParamsCount() const { return FBindParamsCount; }
    int OutParamsCount() const { return FOutParamsCount; }
    int LeftmostBracket() const { return FLeftmostBracket; }
    int RightmostBracket() const { return FRightmostBracket; }
    std::int64_t LastInsertOID() const { return FLastInsertOID; }
    int RowsAffected() const { return FRowsAffected; }
    bool OIDAsInt() const { return FOIDAsInt; }
    bool FieldsAsText() const { return FFieldsAsText; }
    void SetFieldsAsText(bool Value) { FFieldsAsText = Value; }
    bool UseParamTypes() const { return FUseParamTypes; }
    void SetUseParamTypes(bool Value) { FUseParamTypes = Value; }
    bool DistinctParams() const { return FDistinctParams; }
    int CommandTimeout() const { return FCommandTimeout; }
    void SetCommandTimeout(int Value) { FCommandTimeout = Value; }
    void SetOIDAsInt(bool Value) { FOIDAsInt = Value; }
    TProtocolVersion ForcedProtocol() const { return FForcedProtocol; }
    void SetForcedProtocol(TProtocolVersion Value) { FForcedProtocol = Value; }
    bool UseSimpleProtocolDecision() const { return FUseSimpleProtocol; }
    void SetUseSimpleProtocolDecision(bool Value) { FUseSimpleProtocol = Value; }
    bool ExplicitlyPrepared() const { return FExplicitlyPrepared; }
    bool EnableBCDValue() const { return FEnableBCD; }
    bool EnableFMTBCDValue() const { return FEnableFMTBCD; }
    TPgSQLCommand* BatchOwner() const { return static_cast<TPgSQLCommand*>(FBatchOwner); }
    TPgSQLCommand* BatchCommand() const { return static_cast<TPgSQLCommand*>(FBatchCommand.get()); }

protected:
    void InternalPrepare();
    void InternalUnprepare();
    void InternalExecute();
    void WriteLargeObjectParams();
    void PerformPrepare(const std::string& SQL, TParsedSQLType ParsedSQLType,
                        const std::vector<std::int32_t>& ParamTypes);
    void PerformUnprepare();
    void PerformBindExecute();
    void ReadOutParams();
    // The session's lock while this command runs on its own connection
    // (a fetch connection is this command's alone and takes none).
    TPgSQLProtocolLock LockProtocol();
    // The text of a parameter value for the simple protocol.
    std::string ParamValueText(TParamDesc* Param, int Row);

    TPgSQLConnection* FConnectionPg = nullptr;
    TPgSQLConnection* FUsedConnection = nullptr;
    std::unique_ptr<TPgSQLConnection> FFetchConnection;
    TPgSQLRecordSet* FRecordSet = nullptr;
    int FCommandTimeout = 0;
    // What a run left in the parameter descriptions is still to be read
    // back into the caller's parameters: set by every run, cleared by the
    // caller's reading, so the values are read once a run (not once when the
    // statement has run and again when its rows are fetched).
    bool FParamsToRead = true;
    bool FOIDAsInt = false;
    bool FFieldsAsText = false;
    bool FUseParamTypes = false;
    // The record set's fields were built from a run that brought its rows
    // as text: later runs ask for text while those fields stay.
    bool FFieldsReadText = false;
    bool FDistinctParams = true;
    bool FExplicitlyPrepared = false;
    TPgCursor* FCursor = nullptr;        // own cursor, counted
    TPgCursor* FCursorRef = nullptr;     // current cursor, counted
    TPgCursor* FNextCursorRef = nullptr; // handed out next by GetNextCursor
    bool FNativePreparation = false;
    TProtocolVersion FForcedProtocol = pvAuto;
    bool FUseSimpleProtocol = false;
    std::int64_t FLastInsertOID = 0;
    // The select list of FColumnsInfoSQL as parsed last, before its table
    // qualifiers are matched: reopening the same text does not parse again.
    std::string FColumnsInfoSQL;
    std::vector<TCRColumnInfo> FColumnsInfoParsed;
    TCRColumnsInfo FColumnsInfoKept;
    std::string FColumnsInfoKeptSQL;
    bool FColumnsInfoKeptValid = false;
    bool FColumnsInfoValid = false;
    int FRowsAffected = 0;
    int FLeftmostBracket = 0;
    int FRightmostBracket = 0;
    std::vector<TParamDesc*> FBindParamRefs;
    int FBindParamsCount = 0;
    int FOutParamsCount = 0;
};

// The pieces of a text split at a separator (Split("a,,b", ',') gives "a",
// "", "b"; an empty text gives none).
std::vector<std::string> Split(const std::string& Text, char Separator);

// ---- record set -------------------------------------------------------------------

// A result column of the provider: whether it arrives as text, and the table
// and column it comes from.
class TPgSQLFieldDesc : public TCRFieldDesc {
public:
    explicit TPgSQLFieldDesc(const TDataTypeClass* RecordSetClass) : TCRFieldDesc(RecordSetClass) {}
    bool IsTextMode() const { return FIsTextMode; }
    void SetIsTextMode(bool Value) { FIsTextMode = Value; }
    std::uint32_t TableOID() const { return FTableOID; }
    void SetTableOID(std::uint32_t Value) { FTableOID = Value; }
    std::int16_t TableCol() const { return FTableCol; }
    void SetTableCol(std::int16_t Value) { FTableCol = Value; }

protected:
    bool FIsTextMode = false;
    std::uint32_t FTableOID = 0;
    std::int16_t FTableCol = 0;
};

enum TNeedExtFieldsInfo : std::uint8_t { efiNotNeed = 0, efiOnPrepare = 1, efiOnCreateFields = 2 };

struct TPgExtFieldsInfoState {
    TNeedExtFieldsInfo NeedInfo = efiNotNeed;
    std::unique_ptr<TCRRecordSet> InfoRecordSet;
};

using TCreateFieldObjectFunc = std::function<TSharedObject*(TDataType DataType)>;

// The classification of the provider's data types in record buffers.
class TPgDataTypeClass : public TDataTypeClass {
public:
    bool IsBlobDataType(TDataType t) const override;
    bool IsObjectDataType(TDataType t) const override { return t == dtObject; }
    bool IsComplexDataType(TDataType t) const override;
    static const TPgDataTypeClass& Instance();
};

// The result of one statement, fetched block by block from the connection
// straight into the record store: all rows at open (the default), on demand
// with read-ahead, or through the protocol's background reader. Knows how the
// provider's value objects live in record buffers.
//
// Life cycle: as every provider record set (prepare, open, fetch, close); an
// unprepared open unprepares itself when the rows are read or it closes.
// Threads: the caller's; the background reader only fills the statement's
// read stream.
class TPgSQLRecordSet : public TCRRecordSet {
public:
    TPgSQLRecordSet();
    ~TPgSQLRecordSet() override;

    const TDataTypeClass& DataTypeClass() const override { return TPgDataTypeClass::Instance(); }

    // ---- command
    void CreateCommand() override;
    void SetCommand(std::unique_ptr<TCRCommand> Value) override;
    TPgSQLCommand* Command() { return static_cast<TPgSQLCommand*>(GetCommand()); }
    TPgSQLConnection* UsedConnection();

    // ---- open and fetch
    void Prepare() override;
    bool IsFullReopen() const override;
    void Reopen() override;
    void ExecCommand(int Iters = 1, int Offset = 0) override;
    void ExecFetch(bool DisableInitFields) override;
    void FetchAll() override;
    bool CanDisconnect() override;
    // A first execution may bring its rows as text, described by the
    // execution itself: no fields built yet and no mapping rules.
    bool MayTakeFirstRowsAsText();
    void FetchBlock(TBlockHeader* Block, bool FetchBack, int& RowsObtained) override;
    void ProcessFetchedBlock(TBlockHeader* Block, bool FetchBack) override;
    bool ProcessFetchedException(Exception& E) override;
    // Reads the content of the large objects of the items from First on,
    // through their next links.
    void ReadBlobs(TItemHeader* First);
    bool HasLargeObjectsToRead();
    void DoBeforeFetch(bool& Cancel) override;
    bool NeedInitFieldsOnFetch() override;
    bool NeedUnPrepareAfterFetch() override { return !FPrepared; }
    void SyncKeyFields(TFieldDescs& Received, TFieldDescs& Fields) override;
    void SyncDataFields(TFieldDescs& Received, TFieldDescs& Fields) override;
    void DetectIdentityField() override;
    void SetToEnd() override;
    bool SetProp(int Prop, const Variant& Value) override;
    bool GetProp(int Prop, Variant& Value) override;
    std::unique_ptr<TFieldDesc> CreateFieldDesc() override;

    // ---- values in record buffers
    void CreateComplexField(void* RecBuf, const TFieldDesc& Field) override;
    void FreeComplexField(void* RecBuf, const TFieldDesc& Field) override;
    void CopyComplexField(void* SourceRecBuf, void* DestRecBuf, const TFieldDesc& Field) override;
    void AddRefComplexFields(void* RecBuf, bool CreateBlob = false) override;
    bool GetNull(const TFieldDesc& Field, void* RecBuf) override;
    // A geometry's nullness is its own: setting it null clears the geometry.
    void SetNull(const TFieldDesc& Field, void* RecBuf, bool Value) override;
    // A geometry is its extended text as a variant; a text in either form,
    // or a geometry value, is taken back.
    void GetDataAsVariant(const void* DataBuf, int DataLen, TDataType DataType, TDataType SubDataType,
                          bool HasParent, bool IsFixed, Variant& Value, bool UseRollback) override;
    void PutDataAsVariant(void* DataBuf, std::uint16_t* DataLenPtr, TDataType DataType, int Len, int Scale,
                          bool HasParent, const Variant& Value, bool IsDatabaseValue) override;
    void GetFieldData(const TFieldDesc& Field, void* DataBuf, int& DataLen, void* Dest,
                      bool NeedConvert) override;
    // A mapped field's value written back into the geometry of its slot.
    void PutMappedGeometry(const TCRFieldDesc& Field, void* DataBuf, const void* ValuePtr, int ValueLen);
    void PutFieldData(const TFieldDesc& Field, void* DataBuf, std::uint16_t* DataLenPtr, const void* ValuePtr,
                      int ValueLen, bool NeedConvert, bool IsDatabaseValue) override;
    int InternalCompareFieldValue(const void* ValuePtr, int ValueLen, TDataType ValueType,
                                  const void* DataBuf, int DataLen, TDataType FieldType, bool HasParent,
                                  bool IsFixed, TCompareOptions Options) override;
    TCompareOptions GetSortOptions(const TSortColumn& SortColumn) const override;
    bool IsSupportedDataType(TDataType DataType) const override;
    bool IsSpecificType(const TFieldDesc& Field, TDataType& DataType, std::string& DataTypeName, int& Len,
                        int& Scale) const override;
    // The object a complex field of this type holds in a new record.
    // A large object is made on Connection, cached as CacheBlobs says; a
    // composite row takes ObjectType as its row type.
    static TSharedObject* InternalCreateComplexField(TDataType DataType, TDataType SubDataType,
                                                     const TCreateFieldObjectFunc& CreateFieldObjectFunc,
                                                     TPgSQLConnection* Connection = nullptr,
                                                     bool CacheBlobs = true,
                                                     TObjectType* ObjectType = nullptr);
    // The value object of a complex field in a record, or null.
    static TSharedObject* FieldObject(const void* RecBuf, const TFieldDesc& Field);

    // ---- pieces of the fetch
    void DetectFieldType(const std::string& FieldName, std::int16_t TableCol, std::uint32_t TypeOid,
                         std::int32_t TypeModifier, std::uint16_t& DBType, int& DBLength, int& DBScale,
                         TDataType& DataType, TDataType& SubDataType, int& Length, int& Scale, int& Size,
                         bool& Fixed, TObjectType*& ObjectType);
    int CalcPrefetchRows() const;
    void SetOneRowOpen(bool Value) override;
    bool OneRowOpen() const { return FOneRowOpen; }
    bool IsFetchAll() const { return FFetchAll || FSmartFetchState == sfKeyOnly; }
    void ReceiveFetchBuffer(TPgBufferProvider* Source, int Size, void* FetchBlock, int RowNo, int FieldNo);

    // ---- extended field information
    bool NeedExtFieldsInfo() const {
        return FExtendedFieldsInfo || FDefaultValues || FFieldOrigins != foNone;
    }
    std::string GetExtFieldsInfoSQL(TSQLInfo& SQLInfo, TCRTablesInfo& Tables, bool UseAny, bool WithIdentity);
    // The same, kept for the tables of the last call: a query reopened row
    // after row asks about the same tables each time.
    const std::string& KeptExtFieldsInfoSQL(TSQLInfo& SQLInfo, TCRTablesInfo& Tables, bool UseAny,
                                            bool WithIdentity);
    std::unique_ptr<TCRRecordSet> GetExtFieldsInfo();
    // The catalogue query this open will want and the connection has no
    // answer for, to go ahead of the query's execution (empty: none).
    std::string CatalogueQueryAhead();
    // Keeps the answer of that query (text rows) for the open to find.
    void KeepCatalogueAnswer(const std::string& SQL,
                             const std::vector<std::vector<std::optional<std::string>>>& Rows);
    void LoadExtFieldsInfo();
    void ProcessExtFieldsInfo(const std::vector<postgresql_detail::PgExtFieldRow>& Rows,
                              TCRColumnsInfo& ColumnsInfo, TCRTablesInfo& TablesInfo, TFieldDescs& List,
                              bool UseProtocol30);
    void ProcessExtFieldsInfo(TCRRecordSet* RecordSet, TCRColumnsInfo& ColumnsInfo, TCRTablesInfo& TablesInfo,
                              TFieldDescs& Fields, bool UseProtocol30);
    void ReleaseExtFieldsInfo();
    TPgExtFieldsInfoState& ExtFieldsInfoState() { return FExtFieldsInfoState; }

    bool CursorWithHold() const { return FCursorWithHold; }
    bool ExplicitlyPrepared() const { return FExplicitlyPrepared; }
    bool DescribeExecute() const { return FDescribeExecute; }
    bool CacheBlobs() const { return FCacheBlobs; }

    TCreateFieldObjectFunc OnCreateFieldObject;

protected:
    void InternalPrepare() override;
    void InternalUnPrepare() override;
    void InternalOpen(bool DisableInitFields) override;
    using TCRRecordSet::InternalOpen;
    void InternalClose() override;
    void CreateFieldDescs() override;
    void InitFetchCursor();
    void SetCommandType();
    void RebuildActualFields(TFieldDescs& Fields);
    void ReadAhead(TPgSQLStatement* Stmt, TPgSQLProtocol* Protocol);
    TPgSQLReadStream* ReadStream(TPgSQLStatement* Stmt);

    TPgCursor* FFetchCursor = nullptr; // borrowed from the command
    std::vector<int> FActualFields;
    bool FDescribeExecute = false;
    TPgExtFieldsInfoState FExtFieldsInfoState;
    std::string FExtFieldsInfoSQLKey, FExtFieldsInfoSQL;
    // The catalogue query of CatalogueQueryAhead and what it follows from:
    // the statement's text and the server's version.
    struct AheadQuery {
        bool Valid = false;
        std::string SQL;
        const TSQLInfo* CommandInfo = nullptr;
        const TSQLInfo* Info = nullptr;
        bool UseAny = false, WithIdentity = false;
        std::string Query; // empty: the text names no table
    } FAheadQuery;
    // The tables of FTablesSQL as parsed last (name, alias, view flag).
    struct ParsedTable {
        std::string Name, Alias;
        bool IsView = false;
    };
    std::string FTablesSQL;
    std::vector<ParsedTable> FTablesParsed;
    bool FTablesValid = false;
    void ParseCommandTables(TCRTablesInfo& Tables) override;
    bool FIsFetchStart = false;
    int FPrefetchRows = 0;
    bool FOneRowOpen = false; // nothing read ahead, no fetch connection
    int FPrefetchedRowCount = 0;
    bool FAllRowsPrefetched = true;
    bool FCacheBlobs = true;
    bool FDeferredBlobRead = false;
    bool FCursorAsString = false;
    bool FUnknownAsString = false;
    bool FCursorWithHold = false;
    bool FExplicitlyPrepared = false;
    bool FNoFetchData = false;
    // The per-value callback handed to the protocol, made once.
    TFetchFieldProc FFetchProc;
    // State of the block being filled.
    const postgresql_detail::PgConnectionState* FFetchCodecState = nullptr;
    int FLastInitRow = -1;
};
