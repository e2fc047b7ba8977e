// The provider record set: a record list that executes its command and
// fetches the result block by block into record buffers, with the provider
// field descriptor and the choice of key, data and identity fields.
#pragma once

#include "data/access/CRAccess.h"
#include "data/storage/MemData.h"
#include "data/types/CRConverterManager.h"
#include "data/types/CRDataTypeMap.h"
#include "net/CREncryption.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// ---- TCRFieldDesc ---------------------------------------------------------------

// A field of a provider record set: adds the database type, the mapping rule
// in force, the table the column comes from and its default expression.
class TCRFieldDesc : public TFieldDesc {
public:
    explicit TCRFieldDesc(const TDataTypeClass* RecordSetClass = nullptr) : TFieldDesc(RecordSetClass) {}
    TCRFieldDesc* AsCRFieldDesc() override { return this; }
    const TCRFieldDesc* AsCRFieldDesc() const override { return this; }

    int GetMapLength() const override;
    TDataType GetMapDataType() const override;
    // Copies the base values plus the database type and the mapping; the
    // source must be a provider field descriptor (assertion otherwise).
    void Assign(const TFieldDesc& Source) override;
    // Read-only for columns of other tables than the updating table (with
    // SetFieldsReadOnly); otherwise writable, and not required when the
    // column comes from another table.
    virtual void SetFieldReadOnly(bool SetFieldsReadOnly, TCRTableInfo* UpdatingTable);
    // The actual name, quoted when asked or when the dialect needs it.
    virtual std::string ActualNameQuoted(TSQLInfo& SQLInfo, bool QuoteNames);

    std::uint16_t DBType() const { return FDBType; }
    void SetDBType(std::uint16_t Value) { FDBType = Value; }
    int DBLength() const { return FDBLength; }
    void SetDBLength(int Value) { FDBLength = Value; }
    int DBScale() const { return FDBScale; }
    void SetDBScale(int Value) { FDBScale = Value; }
    TCRTableInfo* TableInfo() const { return FTableInfo; }
    void SetTableInfo(TCRTableInfo* Value) { FTableInfo = Value; }
    const std::string& DefaultExpr() const { return FDefaultExpr; }
    void SetDefaultExpr(const std::string& Value) { FDefaultExpr = Value; }
    bool IsNational() const { return FIsNational; }
    // Bit mask (low byte) and byte index (bits 8 and up) of the field's
    // encrypt-state bit; -1 when the field is not encrypted.
    int EncryptState() const { return FEncryptState; }
    void SetIsNational(bool Value) { FIsNational = Value; }
    TCRMapRule* MapRule() const { return FMapRule; }
    const TOnDemandConverter* OnDemandConverter() const { return FOnDemandConverter; }
    int MapScale() const { return FMapScale; }
    bool MapHasValueLen() const { return FMapHasValueLen; }
    bool IsPrefetched() const { return FIsPrefetched; }
    bool IsImplicityPrefetched() const { return FIsImplicityPrefetched; }

protected:
    friend class TCRRecordSet;
    std::uint16_t FDBType = 0;
    int FDBLength = 0;
    int FDBScale = 0;
    bool FIsImplicityPrefetched = false;
    bool FIsPrefetched = false;
    TCRMapRule* FMapRule = nullptr;
    int FMapLength = -1;
    int FMapScale = -1;
    bool FMapHasValueLen = false;
    const TOnDemandConverter* FOnDemandConverter = nullptr;
    int FEncryptState = -1;
    bool FIsNational = false;
    TCRTableInfo* FTableInfo = nullptr;
    std::string FActualNameQuoted[2];
    std::string FDefaultExpr;
};

namespace access_detail {

// The data-access descriptor behind a record store's field, or null.
inline TCRFieldDesc* CRFieldDescOf(TFieldDesc* Field) {
    return Field ? Field->AsCRFieldDesc() : nullptr;
}
} // namespace access_detail

using TFieldDescArray = std::vector<TFieldDesc*>;

// What the decryption of a stored value found.
using TDecryptStatus = TCRDecryptedDataType;

// The field encryptor of a data set, as its record set uses it: plain bytes
// to their stored form and back.
class TFieldEncryptor {
public:
    virtual ~TFieldEncryptor() = default;
    virtual std::vector<std::uint8_t> Encrypt(const std::vector<std::uint8_t>& Plain) = 0;
    // The plain bytes of a stored value; ddtNonEncrypted when the value was
    // never encrypted, ddtError when it cannot be read (Plain may be empty).
    virtual TDecryptStatus Decrypt(const std::vector<std::uint8_t>& Stored,
                                   std::vector<std::uint8_t>& Plain) = 0;
    // The same for a field of DataType, whose stored bytes are hex text for
    // text and memo types (UTF-16LE for the wide ones) and raw otherwise.
    virtual TDecryptStatus DecryptField(TDataType, const std::vector<std::uint8_t>& Stored,
                                        std::vector<std::uint8_t>& Plain) {
        return Decrypt(Stored, Plain);
    }
};

struct TKeyAndDataFields {
    TFieldDescArray KeyFieldDescs;
    TFieldDescArray DataFieldDescs;
};

enum TSmartFetchState : std::uint8_t { sfNone = 0, sfMetaInfo = 1, sfKeyOnly = 2, sfDataByKey = 3 };
enum TFetchedStatus : std::uint8_t { fsNotFetched = 0, fsFetched = 1, fsFree = 2 };

class TSQLGenerator;

// What a fetch by key keeps between runs: its own copy of the generator, the
// positions of the key parameters, the key fields and the text around the
// generated condition.
struct TSmartFetchInfo {
    std::unique_ptr<TSQLGenerator> SQLGenerator;
    bool GeneratedSmartFetchByKeySQL = false;
    TDAParamsInfo ParamsInfo;
    TFieldDescArray KeyFieldDescs;
    std::string SqlBeforeWhere;
    std::string SqlAfterWhere;
};

// The SQL the record set and the data set ask of the update-SQL generator;
// every operation is implemented by the generator of the data set layer.
class TSQLGenerator {
public:
    virtual ~TSQLGenerator() = default;
    virtual std::unique_ptr<TSQLGenerator> CloneGenerator() = 0;
    virtual std::string GenerateTableSQL(const std::string& TableName, const std::string& OrderFields) = 0;
    virtual std::string GenerateRecCountSQL(bool UseBaseSQL) = 0;
    virtual std::string GenerateSelectValues(const std::string& ValuesList) = 0;
    virtual std::string GenerateEmptyTableSQL(const std::string& TableName) = 0;
    virtual std::string GenerateSmartFetchMetaInfoSQL() = 0;
    virtual std::string GenerateSmartFetchKeyOnlySQL(const std::string& PrefetchedFields) = 0;
    virtual std::string GenerateSmartFetchDataByKeySQL(TSmartFetchInfo& SmartFetchInfo,
                                                       TDAParamsInfo& ParamsInfo, TItemHeader* FirstItem,
                                                       int Count) = 0;
    virtual std::string PrepareSmartFetchDataByKeySQL(const std::string& SQL,
                                                      TSmartFetchInfo& SmartFetchInfo) = 0;
};

// ---- callbacks of the record set ------------------------------------------

using TBeforeFetchProc = std::function<void(bool& Cancel)>;
using TAfterFetchProc = std::function<void()>;
using TGetDBKeyListProc =
    std::function<std::string(const std::string& TableName, const std::string& IndexName)>;
using TFillExtFieldsInfoProc = std::function<void()>;

// ---- TCRRecordSet ---------------------------------------------------------------

// The abstract result set of a provider. Owns its command; executes it and
// fetches the rows block by block (FFetchRows records per block) straight
// into the record list's items. A provider implements CreateCommand,
// CreateFieldDescs (describing the columns) and FetchBlock (filling record
// buffers).
//
// Life cycle: closed -> [prepared] -> open (executed, first block or all rows
// fetched) -> fetching on demand -> fully fetched (command state csFetched)
// -> closed. Used by one thread at a time; BreakFetch may be called from
// another thread (it only sets a flag read before the next block).
class TCRRecordSet : public TMemData {
public:
    TCRRecordSet();
    ~TCRRecordSet() override;

    // ---- provider duties and hooks
    virtual void CreateCommand() = 0;
    virtual void SetCommand(std::unique_ptr<TCRCommand> Value);
    virtual bool ExtFieldsInfoIsInternal() { return true; }
    virtual bool CanUseAllKeyFields() { return false; }
    virtual bool IdentityFieldIsData() { return false; }
    virtual void FillKeyFieldDescs(TFieldDescArray& KeyFieldDescs, bool ForceUseAllFields);
    virtual void FillDataFieldDescs(TFieldDescArray& DataFieldDescs, bool ForceUseAllFields);
    virtual int FindTableInfoBySimpleName(const std::string& /*Name*/) { return -1; }
    virtual void ApplyColumnsInfo(TCRColumnsInfo& Columns, bool ReadFieldsFromServer, int DefaultTable,
                                  int AsteriskCount);
    virtual void RequestFieldsInfo(TSQLObjectsInfo& /*Tables*/, TCRColumnsInfo& /*Columns*/) {}
    virtual bool NeedInitFieldsOnPrepare();
    virtual void AllocFetchBuffer() {}
    virtual void FreeFetchBuffer();
    // Fills up to the block's item count of record buffers; returns how many.
    virtual void FetchBlock(TBlockHeader* Block, bool FetchBack, int& RowsObtained);
    virtual void ProcessFetchedBlock(TBlockHeader* /*Block*/, bool /*FetchBack*/) {}
    virtual void ProcessNoResult(bool /*FetchBack*/) {}
    virtual bool ProcessFetchedException(Exception& /*E*/) { return false; }
    virtual bool FetchingAccessible(bool /*FetchBack*/) { return true; }
    virtual bool InternalFetch(bool FetchBack);
    virtual void InitBlock(TBlockHeader* Block);
    virtual bool CanFetchBack() { return false; }
    virtual void InitFetchedBlock(TBlockHeader* Block, int RowsFetched, bool FetchBack);
    virtual void DoBeforeFetch(bool& Cancel);
    virtual void DoAfterFetch();
    virtual bool NeedInitFieldsOnFetch();
    virtual bool NeedUnPrepareAfterFetch() { return false; }
    virtual bool RequiredReInitFields() { return false; }

    // ---- operations
    virtual void Disconnect();
    virtual void ExecCommand(int Iters = 1, int Offset = 0);
    virtual void DetectIdentityField();
    virtual void DetectKeyGeneratorField();
    virtual void ExecFetch(bool DisableInitFields);
    virtual void FetchAll();
    // Marks (or unmarks) a one-row open: the next open asks the server for
    // the rows of one fetch and nothing ahead of them, on the connection
    // itself (so it sees what that session sees). The base reads nothing
    // ahead and has no other connection.
    virtual void SetOneRowOpen(bool) {}
    virtual void BreakFetch() { FWaitForFetchBreak = true; }
    virtual void WaitForFetch() {}
    virtual bool CanDisconnect();
    virtual bool RowsReturn();
    virtual void SetConnection(TCRConnection* Value);
    virtual void SetTransaction(TCRTransaction* Value);
    virtual void SetSQL(const std::string& Value);
    virtual bool SetProp(int Prop, const Variant& Value);
    virtual bool GetProp(int Prop, Variant& Value);
    virtual bool IsCaseSensitive() { return true; }

    // ---- record store overrides
    void SetTrimFixedChar(bool Value) override;
    void Prepare() override;
    void UnPrepare() override;
    bool IsFullReopen() const override { return FSmartFetchState != sfNone; }
    void Reopen() override;
    bool NeedConvertEOL() const override;
    std::unique_ptr<TFieldDesc> CreateFieldDesc() override;
    void ClearFields() override;
    void GetNextRecord(void* RecBuf) override;
    void GetPriorRecord(void* RecBuf) override;
    void DeleteRecord() override;
    void FilterUpdated() override;
    void CheckIndexFields() override;
    void SetSortDefaults(TSortColumn& SortColumn) override;
    bool Fetch(bool FetchBack = false) override;
    void SortItems() override;
    bool GetChanged(const TFieldDesc& Field, void* RecBuf) override;
    void SetChanged(const TFieldDesc& Field, void* RecBuf, bool Value) override;
    void InitRecord(void* RecBuf) override;
    // A field with an on-demand converter is converted on every read and
    // write (NeedConvert): values in the stored type become the mapped type
    // and back; a failed conversion raises EDataMappingError naming the
    // field unless the rule ignores errors.
    void GetFieldData(const TFieldDesc& Field, void* DataBuf, int& DataLen, void* Dest,
                      bool NeedConvert) override;
    void PutFieldData(const TFieldDesc& Field, void* DataBuf, std::uint16_t* DataLenPtr, const void* ValuePtr,
                      int ValueLen, bool NeedConvert, bool IsDatabaseValue) override;

    // ---- keys, data fields and the updating table
    void GetKeyFieldDescs(TFieldDescArray& List, bool ForceUseAllFields = false);
    void GetDataFieldDescs(TFieldDescArray& List, bool ForceUseAllFields = false);
    void GetKeyAndDataFields(TKeyAndDataFields& Fields, bool ForceUseAllFields = false);
    void ClearCachedKeyFieldDescs();
    void ClearCachedFieldDescs();
    // Changes whenever the cached key and data fields are dropped; no two
    // record sets share a value, so a value and a list of field descriptors
    // found equal to this one's cached list name the same fields.
    std::uint64_t FieldDescsGeneration() const { return FFieldDescsGeneration; }
    bool IsCachedDataFieldList(const TFieldDescArray& List) const;
    void InitUpdatingTableIdx();
    TCRTableInfo* GetUpdatingTableInfo();
    int UpdatingTableInfoIdx() const { return FUpdatingTableInfoIdx; }
    void SetFieldsReadOnly();
    void SetIdentityField(TCRFieldDesc* Value) { FIdentityField = Value; }
    TCRFieldDesc* IdentityField() const { return FIdentityField; }
    TCRFieldDesc* KeyGeneratorField() const { return FKeyGeneratorField; }
    void ClearKeyGeneratorField() { FKeyGeneratorField = nullptr; }
    void InitExtFieldsInfo();
    void GetExtFieldsInfo(bool CallRequestFieldsInfo);
    void CheckFieldDescs();

    // ---- smart fetch
    // A data set that wants its rows fetched by key sets sfMetaInfo before
    // opening (and gives the generator): the open then reads the column
    // layout, then only the key (and prefetched) columns of every row, and
    // whole rows are fetched by key, a block at a time, when first read.
    void SetSmartFetchState(TSmartFetchState Value) { FSmartFetchState = Value; }
    // The key-only query of the data set, when it has one of its own.
    std::function<std::string()> GetKeyValuesSQL;
    bool GetNull(const TFieldDesc& Field, void* RecBuf) override;
    virtual void SyncKeyFields(TFieldDescs& Received, TFieldDescs& Fields);
    virtual void SyncDataFields(TFieldDescs& Received, TFieldDescs& Fields);
    bool IsFieldPrefetched(const TFieldDesc& Field);
    TFetchedStatus FetchState(const void* RecBuf) const;

    // ---- field encryption
    // The data set's encryptor (not owned), or null.
    void SetEncryptor(TFieldEncryptor* Value) { FEncryptor = Value; }
    TFieldEncryptor* Encryptor() const { return FEncryptor; }
    virtual bool IsEncryptableDataType(TDataType DataType);
    virtual TDataType GetDecryptDataType(TDataType DataType) { return DataType; }
    bool FieldIsEncrypted(const std::string& Name);
    // Whether the value of an encrypted field in a record was decrypted.
    bool GetEncrypted(const TFieldDesc& Field, void* RecBuf);
    void SetEncrypted(const TFieldDesc& Field, void* RecBuf, bool Value);
    // Decrypts the encrypted fields of a fetched record in place.
    void DecryptBuffer(TItemHeader* Item);
    void SetNull(const TFieldDesc& Field, void* RecBuf, bool Value) override;

    // ---- mapping rules
    TCRMapRule* GetMapRule(const std::string& FieldName, std::uint16_t DBType, int DBScale, int DBLength);
    const TFetchConverter* GetMapFetchConverter(const std::string& FieldName, std::uint16_t DBType,
                                                int DBLength, int DBScale);
    virtual const TOnDemandConverter* GetMapOnDemandConverter(const std::string& FieldName,
                                                              TDataType DataType, TCRMapRule*& MapRule,
                                                              int DBScale, int DBLength,
                                                              std::uint16_t DBType);

    // ---- access
    // The command, the tables info and the mapping rules are made on first
    // use: the provider's classes cannot be asked for while the base part of
    // the record set is being constructed.
    TCRCommand* GetCommand();
    TCRConnection* GetConnection() { return GetCommand()->GetConnection(); }
    void CloseCommand();
    TComponent* GetComponent() { return GetCommand()->Component(); }
    void SetComponent(TComponent* Value) { GetCommand()->SetComponent(Value); }
    TCRTablesInfo& TablesInfo();
    TCRMapRules& DataTypeMap();
    bool UniDirectional() const { return FUniDirectional; }
    int FetchRows() const { return FFetchRows; }
    bool FetchAllRows() const { return FFetchAll; }
    int LastRowsObtained() const { return FLastRowsObtained; }
    TSmartFetchState SmartFetchState() const { return FSmartFetchState; }
    TSQLGenerator* SQLGenerator() const { return FSQLGenerator; }
    void SetSQLGenerator(TSQLGenerator* Value) { FSQLGenerator = Value; }
    int ChangedIndicatorOffset() const { return FChangedIndicatorOffset; }

    // Events set by the owning dataset.
    TBoolProc AfterExecFetch;
    TBeforeFetchProc OnBeforeFetch;
    TAfterFetchProc OnAfterFetch;
    std::function<void()> OnDataChanged;
    std::function<void()> OnReopen;
    std::function<void()> OnConnectRequest;
    std::function<void()> OnDisconnectRequest;
    TGetDBKeyListProc GetDBKeyList;
    TFillExtFieldsInfoProc FillExtFieldsInfo;

protected:
    void InternalPrepare() override;
    void InternalUnPrepare() override;
    void InternalOpen() override;
    void InternalClose() override;
    void FreeData() override;
    void InitRecordSize() override;
    void InternalInitFieldDescs() override;
    // Adds the tables of the command's text to Tables; odd SQL only leaves
    // the list shorter. A provider may answer from what it parsed before.
    virtual void ParseCommandTables(TCRTablesInfo& Tables);
    virtual void InternalOpen(bool DisableInitFields);
    // Links a fetched block of n rows into the record list.
    void CreateBlockStruct(TBlockHeader* Block, int RowsFetched, bool FetchBack, bool StandAlone);
    void FillFieldDescs(const std::string& Text, TFieldDescArray& List, bool RaiseIfMissing);
    void ReleaseFreeItemsOfBlock(TBlockHeader* Block);
    void CheckFetched(void* RecBuf, const TFieldDesc* Field) override;
    void SmartFetchOpen();
    void SetCommandText(const std::string& Text);
    void RestoreOriginalSQL();
    void ClearDataByKeyParams();
    // Lets the provider describe the current result into the scratch list.
    void DescribeReceivedFields();
    void FetchDataByKey(const std::vector<TItemHeader*>& Run);
    bool SyncBlocks(const std::vector<TItemHeader*>& Run);
    void FreeSmartFetchBlock();
    void SetFetchState(void* RecBuf, TFetchedStatus Value);
    void SetItemPtr(void* RecBuf, TItemHeader* Item);
    TItemHeader* ItemPtr(const void* RecBuf) const;
    void ClearBlockComplexFields(TBlockHeader* Block, int Count);
    bool IsUnidirectionalReuse();

    std::unique_ptr<TCRCommand> FCommand;
    TSQLGenerator* FSQLGenerator = nullptr;
    std::shared_ptr<TFieldDescs> FTmpFields;
    bool FUniDirectional = false;
    int FFetchRows = 0;
    bool FFetchAll = false;
    bool FLockFetchAll = false;
    bool FNoCountData = false;
    bool FLongStrings = true;
    bool FFlatBuffers = true;
    bool FExtendedFieldsInfo = false;
    bool FDefaultValues = false;
    TFieldOrigins FFieldOrigins = foNone;
    bool FReadOnly = false;
    bool FFullRefresh = false;
    bool FSetFieldsReadOnly = false;
    std::string FKeyFields;
    std::string FUpdatingTable;
    void* FFetchBuffer = nullptr;
    std::uint32_t FFetchBufferSize = 0;
    std::atomic<bool> FWaitForFetchBreak{false};
    int FLastRowsObtained = 0;
    bool FInsertAllSetFields = false;
    bool FForceInitFieldsOnFetch = false;
    int FChangedIndicatorOffset = 0;
    bool FInFetching = false;
    int FEncryptStateOffset = 0;
    int FFetchStateOffset = 0;
    int FRefCountOffset = 0;
    int FItemPtrOffset = 0;
    TConvertInfo FConvertInfo;
    std::unique_ptr<TCRMapRules> FDataTypeMap;
    std::string FEncryptedFields;
    TFieldEncryptor* FEncryptor = nullptr;
    int FEncryptedFieldCount = 0;
    void SetupEncryptedFields();
    TSmartFetchState FSmartFetchState = sfNone;
    std::string FPrefetchedFields;
    bool FLiveBlockOnSmartFetch = true;
    std::unique_ptr<TCRTablesInfo> FTablesInfo;
    bool FUpdTableIsArtificial = false;
    int FUpdatingTableInfoIdx = -1;
    bool FUpdatingTableInfoInited = false;
    TCRFieldDesc* FIdentityField = nullptr;
    bool FIdentityIsPartOfComplexPK = false;
    TCRFieldDesc* FKeyGeneratorField = nullptr;
    bool FExtFieldsInfoInited = false;
    TFieldDescArray FCachedKeyFieldDescs[2];
    bool FKeyFieldDescsIsCached[2] = {false, false};
    TFieldDescArray FCachedDataFieldDescs[2];
    bool FDataFieldDescsIsCached[2] = {false, false};
    static std::uint64_t NewFieldDescsGeneration();
    std::uint64_t FFieldDescsGeneration = NewFieldDescsGeneration();
    bool FDestroying = false;
    std::string FOriginalSQL;
    int FOriginalParamsCount = 0;
    bool FOriginalSQLSaved = false;
    std::unique_ptr<TSmartFetchInfo> FSmartFetchInfo;
    bool FIsFetchingDataByKey = false;
    TBlockHeader* FSmartFetchBlock = nullptr;
    bool FDataFieldsWasSynchronized = false;
    // Order number of the last row before a reused block was refilled.
    int FReuseOrderBase = 0;
    TItemHeader* FFirstFetchedItem = nullptr;
};
