// The dataset updater: writes a dataset's posted and cached changes to the
// server as INSERT, UPDATE and DELETE statements, refreshes and locks rows,
// and collects generated statements into batches.
#pragma once

#include "data/access/DADataSet.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

enum TLockTrStarted : std::uint8_t {
    ltsNone = 0,
    ltsOnLock = 1,
    ltsOnLockCachedUpdates = 2,
    ltsBeforeLockCachedUpdates = 3
};

// ---------------------------------------------------------------------------
// TDADataSetUpdater: for every statement it chooses the text (the dataset's
// own statement of that kind, or the SQL generator's), prepares an internal
// dataset for it, binds the parameters from the record's fields, runs it,
// checks the rows it touched and copies returned values into the record.
// It also takes record locks under savepoints. Created by the dataset
// service; used on the dataset's thread. Failures are the platform's
// database errors with the texts of the operations below.
// ---------------------------------------------------------------------------
class TDADataSetUpdater : public TDataSetUpdater {
public:
    explicit TDADataSetUpdater(TDataSetService* Owner);
    ~TDADataSetUpdater() override;

    // ---- hooks of the memory dataset
    bool PerformAppend() override;
    bool PerformDelete() override;
    bool PerformUpdate() override;
    bool CacheChanged() override;
    bool CacheApplied() override;
    bool CacheCanceled() override;
    bool BatchUpdate() override;
    bool CanFlushBatch() override;
    void FlushBatch() override;

    // ---- small decisions providers may change
    virtual bool UseParamType(TDAParam*) { return false; }
    virtual void SetDefaultParamType(TDAParam& Param) { Param.SetParamType(ptInput); }
    virtual bool NeedReturnParams();
    virtual bool ReturnParamsAsFields() { return false; }
    virtual std::string GetSQLSeparator() { return ";"; }
    virtual bool RefreshAfterInsertAllowed();
    virtual bool IsNeedInsertPreconnect() { return false; }
    virtual bool IsNeedEditPreconnect() { return false; }
    virtual bool IsPreconnected();
    virtual bool RefreshByLockAllowed() { return true; }
    virtual bool GetIdentityFieldValue(Variant&) { return false; }
    virtual bool SavepointAllowed() { return true; }
    virtual bool IsRefreshQuickField(TFieldDesc*) { return false; }
    virtual void SaveMaxRefreshQuickValue(TFieldDesc*, const Variant&) {}
    virtual bool BatchUpdateAllowed() { return true; }
    virtual std::string PrepareBatch(const std::string& SQL) { return SQL; }
    virtual bool GetDefaultExpressionValue(const std::string&, Variant&) { return false; }
    // Equal values, or two date-time values within DateTimeValueDelta.
    virtual bool LockCompare(const Variant& V1, const Variant& V2);

    // ---- statements
    // True when a statement ran; false when there was no SQL for it.
    virtual bool PerformSQL(const std::string& SQL, TStatementTypes StatementTypes);
    virtual void CheckUpdateSQL(const std::string& SQL, TStatementTypes StatementTypes, bool AllowGenerate);
    virtual void CheckUpdateQuery(TStatementType StatementType);
    virtual void SetUpdateQueryOptions(TStatementType, bool) {}
    virtual void UpdateExecute(TStatementTypes StatementTypes);
    // Applies one record of a resolver's Delta through the update object's
    // or the dataset's own statement of that kind (nothing is generated):
    // a parameter "OLD_<field>" takes the field's old value, any other the
    // new one (the old one when no new value was set). False when there is
    // no statement for the kind.
    virtual bool PerformPSUpdateRecord(TUpdateRecKind UpdateKind, TDataSet& Delta);
    virtual std::string GetUpdateStatement(TStatementType StatementType);
    bool UseSQLGeneratorParams(TStatementTypes StatementTypes);
    // The list holds exactly Text (as its lines).
    static bool SameStatementText(const TStrings& SQL, const std::string& Text);
    // Every line of the list is blank.
    static bool BlankStatementText(const TStrings& SQL);
    // Params are the generated statement's (names and directions, in order)
    // and nothing may have changed them since it ran.
    bool SameGeneratedParams(TDAParams& Params);
    // The field a parameter name refers to ("OLD_", "MAS_", a number, or a
    // name); Old tells whether the old value is meant.
    virtual TField* FieldByParamName(std::string ParamName, bool& Old, bool& Master);

    // ---- entry points of the dataset
    virtual void PrepareAppend() {}
    virtual void PrepareUpdate();
    virtual void PrepareDelete();
    virtual void UnPrepareAppendUpdateDelete();
    virtual void PerformLock();
    virtual void PerformUnLock();
    virtual void PerformUpdateDelete(TStatementType StatementType);
    virtual void PerformRefreshRecord();
    virtual void PerformRefreshRecordInUpdate();
    void PerformRefreshQuick(bool CheckDeleted);
    // The first column of the first row of a one-row query.
    Variant SelectDbValue(const std::string& OperationName, const std::string& SQL);
    void UnprepareUpdateObjects();
    void ResetLockTrStarted() { FLockTrStarted = ltsNone; }
    void ClearBatch();

    // ---- locks and savepoints
    virtual void PrepareCachedUpdate();
    virtual void FinishCachedUpdate();
    virtual void UnPrepareCachedUpdate();
    virtual void UnLockCachedUpdate();
    // Lets go of a lock taken for a change, and of the cached update it was
    // prepared for when UnPrepareCached is set.
    void UndoLock(bool UnPrepareCached);
    // True when a pessimistic lock in cached updates keeps its savepoint and
    // the data set's cached changes are (WithChanges) or are not pending.
    bool CachedLockSavepointApplies(bool WithChanges);
    virtual void SetSavepoint(const std::string& Name, bool CachedUpdateLock);
    virtual void RollbackToSavepoint(const std::string& Name, bool CachedUpdateLock);
    bool CanRefreshByLock();
    std::string GetSavepointName(bool CachedUpdateLock);
    std::string GetLockSavepointName() { return GetSavepointName(false); }
    std::string GetLockCachedUpdatesSavepointName() { return GetSavepointName(true); }
    void SetLockSavepoint();
    void SetLockCachedUpdatesSavepoint();
    void RollbackToLockSavepoint();
    void RollbackToLockCachedUpdatesSavepoint();
    void ResetLockCachedUpdatesSavepoint();
    void EndUpdate(bool Success);

    // ---- state
    TCheckMode CheckMode() const { return FCheckMode; }
    void SetCheckMode(TCheckMode Value) { FCheckMode = Value; }
    TLockTrStarted LockTrStarted() const { return FLockTrStarted; }
    TDATransaction* FixedTransaction() const { return FFixedTransaction; }
    // The dataset that runs the statement in hand (nullptr while an SQL
    // component named by the update object runs it).
    TCustomDADataSet* UpdateQuery() const { return FUpdateQuery; }
    // The SQL component named by the update object for the statement in
    // hand, or nullptr.
    TCustomDASQL* UpdateSQLObject() const { return FUpdateSQLObject; }
    TDAParamsInfo& ParamsInfo() { return FParamsInfo; }
    int BatchStatements() const { return FBatchStatements; }
    const std::string& BatchSQL() const { return FBatchSQLs; }
    TCustomDADataSet* DADataSet() const { return FDADataSet; }

protected:
    void WriteUQParams(TStatementTypes StatementTypes);
    void UpdateActiveRecord(TStatementTypes StatementTypes);
    void UpdateActiveRecordFromParams();
    // The parameters of whichever component runs the statement in hand.
    TDAParams& UpdateParams();
    // PerformSQL's steps when an SQL component runs the statement.
    bool PerformSQLObject(TStatementTypes StatementTypes);
    void ExecuteWithUserParams(TStatementTypes StatementTypes, TDAParams& params);
    // After a statement ran: the record's changed flags cleared and the
    // after-update event.
    void FinishUpdateExecute(TStatementTypes StatementTypes, TDAParams& params);
    TCRRecordSet* IRecordSet() const { return FDADataSet->IRecordSet(); }
    bool IsBatching();
    bool HasPendingChange();
    bool InCachedUpdates() const { return FDADataSet->CachedUpdates(); }
    void BeginConnection() { FDADataSet->BeginConnection(true); }
    void EndConnection() { FDADataSet->EndConnection(); }

    TCustomDADataSet* FDADataSet;
    TCustomDADataSet* FUpdateQuery = nullptr;
    TCustomDASQL* FUpdateSQLObject = nullptr; // borrowed from the update object
    std::array<std::unique_ptr<TCustomDADataSet>, StatementTypeCount> FUpdateComponents;
    TDAParamsInfo FParamsInfo;
    bool FIsUsedIndexNameForFields = false;
    TDATransaction* FFixedTransaction = nullptr;
    TLockTrStarted FLockTrStarted = ltsNone;
    std::string FBatchSQLs;
    std::unique_ptr<TDAParams> FBatchParams;
    int FBatchStatements = 0;
    bool FRefreshInUpdate = false;
    bool FOptionsForAutoGeneratedSQL = false;
    TCheckMode FCheckMode = cmException;
    bool FGeneratedText = false;
    // The generated statement is the update component's text and parameters
    // as they were for the last row: nothing derived from them changed.
    bool FKeptGeneratedStatement = false;
    bool FCollecting = false;
    // The generated statement that FParamsInfo and the update component of
    // its kind still hold from the last row, kept prepared: while the
    // generator finds the same statement for the next row, neither is built
    // again. Number is the generator's (0: nothing kept).
    struct TKeptStatement {
        std::uint64_t Number = 0;
        TStatementType Kind = stCustom;
        std::uint64_t SQLChanges = 0; // the update component's text as it was set
        bool IndexNames = false;
    };
    TKeptStatement FKept;
    // CheckUpdateSQL's way round building a statement the component holds.
    bool KeepLastGeneratedStatement(const TKeptStatement& Kept, TStatementType Kind, TDASQLGenerator& Gen,
                                    bool ModifiedFieldsOnly, int Index);
};
