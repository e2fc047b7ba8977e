// The update SQL generator: the INSERT, UPDATE, DELETE, lock, refresh and
// count statements that write one row of a dataset back to its table or
// read it again, with a record of every parameter it places.
#pragma once

#include "data/access/CRRecordSet.h"
#include "data/access/DBAccess.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class WideStringBuilder;
class TCRCommand;
class TBlob;
class TSharedObject;

// Sets of statement kinds (TStatementType, declared with the component
// layer).
inline constexpr int StatementTypeCount = 11;
using TStatementTypes = std::uint16_t; // bit set of TStatementType
constexpr TStatementTypes StatementBit(TStatementType t) {
    return TStatementTypes(1u << t);
}
constexpr bool HasStatement(TStatementTypes s, TStatementType t) {
    return (s & StatementBit(t)) != 0;
}
// The kind's name without its "st" prefix ("Insert", "RefreshQuick", ...).
const char* StatementTypeName(TStatementType Type);

// ---------------------------------------------------------------------------
// TSQLGeneratorService: everything the generator needs from the component
// layer. The component side (the dataset service) answers from its dataset.
// ---------------------------------------------------------------------------
class TSQLGeneratorService {
public:
    TSQLGeneratorService() = default;
    virtual ~TSQLGeneratorService() = default;
    TSQLGeneratorService(const TSQLGeneratorService&) = delete;
    TSQLGeneratorService& operator=(const TSQLGeneratorService&) = delete;

    // Raises a plain exception with the message.
    [[noreturn]] virtual void RaiseError(const std::string& Message);
    virtual void* GetOldRecBuf() = 0;
    virtual void* GetNewRecBuf() = 0;
    virtual bool BlobFieldModified(TCRFieldDesc* /*FieldDesc*/) { return false; }
    virtual TSharedObject* GetFieldObject(TCRFieldDesc* /*FieldDesc*/) { return nullptr; }
    virtual TCRCommand* GetUpdateCommand() { return nullptr; }
    virtual std::string GetDBKeyList(const std::string& /*TableName*/, const std::string& /*IndexName*/) {
        return std::string();
    }
    virtual bool ParamExists(const std::string& /*ParamName*/) { return false; }
    virtual std::string BaseSQL() = 0;
    virtual std::string FinalSQL() = 0;
    virtual std::string FilterSQL() = 0;
};

// Makes a service (the generator owns it).
using TSQLGeneratorServiceFactory = std::unique_ptr<TSQLGeneratorService> (*)();

// ---------------------------------------------------------------------------
// TDASQLGenerator: builds one statement at a time in six text builders
// (header, field list, middle, field-parameter list, condition, footer),
// joined in that order. Every parameter placed is appended to the caller's
// TDAParamsInfo with its field, old/new flag, name and position, so that
// values can be bound without parsing the text. A provider subclasses it
// for its own insert, update, lock and count forms.
//
// Errors go through the service's RaiseError. Used by the thread that uses
// its dataset.
// ---------------------------------------------------------------------------
class TDASQLGenerator : public TSQLGenerator {
public:
    explicit TDASQLGenerator(TSQLGeneratorServiceFactory ServiceClass);
    ~TDASQLGenerator() override;

    // ---- entry points
    // The statement of that kind for the current row and its parameters
    // (refilled). Index is -1, or the statement's number inside a batch.
    virtual std::string GenerateSQL(TDAParamsInfo& ParamsInfo, TStatementType StatementType,
                                    bool ModifiedFieldsOnly, int Index = -1);
    std::string GenerateSQLforUpdTable(TDAParamsInfo& ParamsInfo, TCRTableInfo* UpdatingTableInfo,
                                       TKeyAndDataFields& KeyAndDataFields, TStatementType StatementType,
                                       bool ModifiedFieldsOnly, int Index);
    // The kept insert, update or delete the last GenerateSQL gave (its text
    // and parameters as that call returned them), by a number of its own;
    // 0 when that call built nothing kept or something else ran since.
    std::uint64_t LastKeptStatement() const { return FBuiltStatement; }
    // Whether GenerateSQL would give that same statement for the current
    // row: the same key, checked without building text or parameters. Only
    // a statement over the record set's own field list, whose descriptors
    // stay the same objects while its generation does, is told apart so.
    bool SameAsLastKeptStatement(TStatementType StatementType, bool ModifiedFieldsOnly, int Index = -1);
    std::unique_ptr<TSQLGenerator> CloneGenerator() override;
    std::string GenerateTableSQL(const std::string& TableName, const std::string& OrderFields) override;
    std::string GenerateRecCountSQL(bool UseBaseSQL) override;
    std::string GenerateSelectValues(const std::string& ValuesList) override;
    std::string GenerateEmptyTableSQL(const std::string& TableName) override;
    std::string GenerateSmartFetchMetaInfoSQL() override;
    std::string GenerateSmartFetchKeyOnlySQL(const std::string& PrefetchedFields) override;
    // The record set's text with a condition that selects the rows of
    // RowCount items from FirstItem by their keys; each key value becomes a
    // parameter (P_<row>_<name>) of the record set's command.
    std::string GenerateSmartFetchDataByKeySQL(TSmartFetchInfo& SmartFetchInfo, TDAParamsInfo& ParamsInfo,
                                               TItemHeader* FirstItem, int Count) override;
    // Splits SQL where the key condition goes (raises ESmartFetchError
    // "Only SELECT statement is allowed" for a text without a main SELECT).
    std::string PrepareSmartFetchDataByKeySQL(const std::string& SQL,
                                              TSmartFetchInfo& SmartFetchInfo) override;

    // ---- names and texts
    // "_" + the decimal number for a name "_<n>", else -1.
    virtual int DecodeFieldIndex(const std::string& FieldName);
    virtual std::string GenerateIndexName(const std::string& Name) { return "_" + Name; }
    static std::string IndexedPrefix() { return "P_"; }
    std::string QuoteName(const std::string& Name);
    std::string SQLGetFrom(const std::string& SQL);
    std::string SQLGetWhere(const std::string& SQL);
    std::string SQLAddWhere(const std::string& SQL, const std::string& Condition);
    std::string SQLSetOrderBy(const std::string& SQL, const std::string& Fields);
    // Characters of the assembled text that stand before the parameter's
    // builder.
    int GetParamOffset(const TDAParamInfo& ParamInfo);

    // ---- binding
    void SetIRecordSet(TCRRecordSet* Value);
    TCRRecordSet* IRecordSet() const { return FIRecordSet; }
    TSQLGeneratorService& Service() { return *FService; }
    TCRRecordSet* IUpdateRecordSet() const { return FIUpdateRecordSet; }
    void SetIUpdateRecordSet(TCRRecordSet* Value) { FIUpdateRecordSet = Value; }
    bool DesignMode() const { return FDesignMode; }
    void SetDesignMode(bool Value) { FDesignMode = Value; }
    bool DMLRefresh() const { return FDMLRefresh; }
    void SetDMLRefresh(bool Value) { FDMLRefresh = Value; }
    bool SubstituteParamName() const { return FSubstituteParamName; }
    void SetSubstituteParamName(bool Value) { FSubstituteParamName = Value; }
    const std::string& KeySequence() const { return FKeySequence; }
    void SetKeySequence(const std::string& Value) { FKeySequence = Value; }
    const std::string& RefreshSQLFields() const { return FRefreshSQLFields; }
    bool IsUsedIndexNameForFields() const { return FIsUsedIndexNameForFields; }

    // ---- hooks providers override
    virtual void Clear();
    virtual bool FieldIsNull(TCRFieldDesc* FieldDesc, bool OldValue, TData* Data, void* OldRecBuf,
                             void* NewRecBuf);
    bool FieldIsNull(TCRFieldDesc* FieldDesc, bool OldValue);
    virtual bool FieldModified(TCRFieldDesc* FieldDesc, TData* Data, void* OldRecBuf, void* NewRecBuf);
    bool FieldModified(TCRFieldDesc* FieldDesc);
    virtual std::string GetFullTableName();
    virtual int MaxIdentLength() { return INT_MAX; }
    virtual std::string ParamPrefix() { return ":"; }
    virtual bool IsSubstituteParamName() { return FSubstituteParamName; }
    virtual std::string SubstitutedParamName(TDAParamInfo* /*ParamInfo*/) { return "?"; }
    virtual TDAParamInfo* AddParam(TDAParamsInfo& ParamsInfo, WideStringBuilder* SB, TCRFieldDesc* FieldDesc,
                                   TStatementType StatementType, TParamDirection ParamType, int Index,
                                   bool Old = false, bool AllowDuplicates = false);
    virtual void AddFieldToInsertSQL(TDAParamsInfo& ParamsInfo, TCRFieldDesc* FieldDesc, int Index);
    virtual void AddFieldToUpdateSQL(TDAParamsInfo& ParamsInfo, TCRFieldDesc* FieldDesc,
                                     bool ModifiedFieldsOnly, int Index);
    virtual void AddFieldToRefreshSQL(TCRFieldDesc* FieldDesc);
    virtual void AddFieldToCondition(TDAParamsInfo& ParamsInfo, WideStringBuilder* SB,
                                     TCRFieldDesc* FieldDesc, TStatementType StatementType, int Index);
    virtual void GenerateInsertSQL(TDAParamsInfo& ParamsInfo, const TKeyAndDataFields& KeyAndDataFields,
                                   bool ModifiedFieldsOnly, int Index);
    virtual void GenerateUpdateSQL(TDAParamsInfo& ParamsInfo, const TKeyAndDataFields& KeyAndDataFields,
                                   bool ModifiedFieldsOnly, int Index);
    virtual void GenerateDeleteSQL(TDAParamsInfo& ParamsInfo, const TKeyAndDataFields& KeyAndDataFields,
                                   int Index);
    virtual void GenerateLockSQL(TDAParamsInfo& ParamsInfo, const TKeyAndDataFields& KeyAndDataFields,
                                 int Index);
    virtual void GenerateRefreshSQLSelectPart(const TKeyAndDataFields& KeyAndDataFields);
    virtual void GenerateRefreshSQLFromPart();
    virtual void GenerateRefreshSQL(TDAParamsInfo& ParamsInfo, const TKeyAndDataFields& KeyAndDataFields,
                                    bool ModifiedFieldsOnly);
    virtual void GenerateRefreshQuickSQL(TDAParamsInfo& ParamsInfo,
                                         const TKeyAndDataFields& KeyAndDataFields);
    virtual void GenerateRefreshCheckDeletedSQL(const TKeyAndDataFields& KeyAndDataFields);
    virtual void GenerateConditions(TDAParamsInfo& ParamsInfo, WideStringBuilder* SB,
                                    TStatementType StatementType, const TKeyAndDataFields& KeyAndDataFields,
                                    int Index);

protected:
    // ---- dialect and record-set answers
    TSQLInfo& SQLInfo();
    TSQLParserClass ParserClass();
    bool QuoteNames();
    bool IsFullRefresh();
    bool CachedUpdates();
    bool InCacheProcessing();
    bool FieldIsChanged(TCRFieldDesc* FieldDesc);
    bool MultipleTables();
    std::string FieldName(TCRFieldDesc* FieldDesc);
    // The field name with the table alias (or name) in front.
    std::string QualifiedFieldName(TCRFieldDesc* FieldDesc);
    void* OldRecBuf();
    void* NewRecBuf();
    std::string AssembleSQL();
    static void Append(WideStringBuilder* SB, const std::string& Text);
    // Adds to Key whatever of a subclass's own state shapes an insert,
    // update or delete text (called after Clear, before the statement is
    // built); a subclass that overrides it calls the base.
    virtual void AppendStatementKey(std::string& Key, TStatementType StatementType);
    // Appends the raw bytes of a value to a statement key.
    template <typename T> static void AppendKeyValue(std::string& Key, const T& Value) {
        Key.append(reinterpret_cast<const char*>(&Value), sizeof(T));
    }
    static void AppendKeyText(std::string& Key, const std::string& Text);
    // What of a field shapes its name, placeholder and test in a statement.
    static void AppendFieldKey(std::string& Key, const TFieldDesc* Field);

    std::unique_ptr<TSQLGeneratorService> FService;
    TSQLGeneratorServiceFactory FServiceClass;
    TCRRecordSet* FIRecordSet = nullptr;
    TCRCommand* FICommand = nullptr;
    TCRRecordSet* FIUpdateRecordSet = nullptr;
    TCRTableInfo* FTableInfo = nullptr;
    std::string FKeySequence;
    std::unique_ptr<WideStringBuilder> FHeaderSB, FFldSB, FMiddleSB, FFldParamSB, FCondSB, FFooterSB;
    void* FOldRecBuf = nullptr;
    void* FNewRecBuf = nullptr;
    bool FDesignMode = false;
    bool FDMLRefresh = false;
    bool FSubstituteParamName = true;
    std::string FRefreshSQLFields;
    bool FIsUsedIndexNameForFields = false;
    // The last insert, update or delete built: the values that decided its
    // text (field set and names, key fields, which values were null or
    // modified, table, dialect and options), the six builders' contents and
    // its parameters. A row that gives the same key gets the same text, so
    // applying one row after another does not rebuild it.
    struct TStatementCache {
        bool Valid = false;
        std::uint64_t Number = 0;  // told apart from every entry kept before
        bool ByGeneration = false; // the key names the record set's own field list
        std::string Key;
        std::u16string Builders[6];
        std::string Text;
        std::vector<TDAParamInfo> Params;
        std::vector<int> ParamFields; // ParamFieldPosition of each parameter's field
    };
    static constexpr int IdentityParamField = INT_MIN;
    static constexpr int NoParamField = INT_MAX;
    int ParamFieldPosition(const TCRFieldDesc* Field, const TKeyAndDataFields& KeyAndDataFields);
    TCRFieldDesc* CachedParamField(int Position, const TKeyAndDataFields& KeyAndDataFields);
    // The key of the statement about to be built; false when that kind is
    // not kept.
    bool MakeStatementKey(std::string& Key, TStatementType StatementType,
                          const TKeyAndDataFields& KeyAndDataFields, bool ModifiedFieldsOnly, int Index);
    void AppendConditionKey(std::string& Key, TStatementType StatementType,
                            const TKeyAndDataFields& KeyAndDataFields);
    TStatementCache FStatementCache;
    std::string FStatementKey;
    // Whether the key MakeStatementKey built last names the record set's own
    // field list by its generation.
    bool FKeyByGeneration = false;
    // The cache entry whose statement the builders hold (0: none).
    std::uint64_t FBuiltStatement = 0;
    std::uint64_t FKeptStatements = 0;

    // While one statement is generated, the command's quoting option as read
    // at its start (-1 outside a generation): it is asked for every name.
    int FQuoteNamesDuringGeneration = -1;
};
