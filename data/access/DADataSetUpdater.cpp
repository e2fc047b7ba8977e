// The dataset updater: choosing and generating statements, binding their
// parameters, running them, checking rows affected, copying values back,
// batches, locks and savepoints.
#include "data/access/DADataSetUpdater.h"
#include "data/access/DASQLMonitor.h"

#include "data/access/AccessAssert.h"
#include "data/access/DADataSetService.h"
#include "data/access/DAUpdateSQL.h"
#include "data/access/detail/DAMessages.h"
#include "data/storage/MemBlob.h"
#include "framework/Cleanup.h"
#include "framework/NumberFormat.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"

#include <cmath>
#include <utility>

namespace {

// Joins the lines that are put together here: a FOR clause to the refresh statement it locks, and
// one collected statement to the next in a batch.
constexpr const char* CRLF = "\r\n";

// Leading blanks and letter case do not count, so "  where ID = 1" starts with WHERE. The length
// is checked first, so a text shorter than the word is simply no match.
bool StartsWithWord(const std::string& Text, const char* Word) {
    const std::string t = Trim(Text);
    const size_t n = std::strlen(Word);
    return t.size() >= n && SameText(t.substr(0, n), Word);
}

// Gives the one kind present in the set. An empty set or a set of two or more gives stCustom,
// which is why CheckUpdateSQL takes stRefresh out of a lock-and-refresh set before asking.
TStatementType SingleKind(TStatementTypes Types) {
    int count = 0;
    TStatementType kind = stCustom;
    for (int t = 0; t < StatementTypeCount; ++t)
        if (HasStatement(Types, TStatementType(t))) {
            ++count;
            kind = TStatementType(t);
        }
    return count == 1 ? kind : stCustom;
}

bool IsRefreshKind(TStatementTypes Types) {
    return HasStatement(Types, stRefresh) || HasStatement(Types, stRefreshQuick) ||
           HasStatement(Types, stRefreshCheckDeleted);
}

// Closes the update dataset and drops its values when a statement ends.
class StatementScope {
public:
    // Pairs BeginConnection with the EndConnection of the destructor. If BeginConnection throws,
    // the object was never built and its destructor does not run, so the two calls stay balanced.
    StatementScope(TDADataSetUpdater& Updater, TCustomDADataSet& DataSet, TStatementTypes Types)
        : FUpdater(Updater), FDataSet(DataSet), FTypes(Types) {
        FDataSet.BeginConnection(true);
    }
    ~StatementScope() {
        // The update query is closed and its values dropped while the connection is still held;
        // EndConnection comes last.
        RunInDestructor([&] {
            TDAParams* params = nullptr;
            // The component is asked for now and not when the scope was made, because
            // CheckUpdateSQL picks it while the scope is already open.
            if (TCustomDADataSet* q = FUpdater.UpdateQuery()) {
                q->Close();
                params = &q->Params();
            } else if (TCustomDASQL* s = FUpdater.UpdateSQLObject()) {
                params = &s->Params();
            }
            // The parameters of a batch are left as they are; CheckUpdateQuery clears them when
            // the next batch is set up.
            if (params && !HasStatement(FTypes, stBatchUpdate))
                for (int i = 0; i < params->Count(); ++i) {
                    TDAParam* p = (*params)[i];
                    // A parameter holding an array of values shrinks back to one. A shared object
                    // such as a blob is let go by dropping the reference; a plain value is cleared
                    // with the base class's Clear, named explicitly.
                    if (p->ValueCount() > 1) p->SetValueCount(1);
                    if (p->IsSharedObject())
                        p->SetParamObject(nullptr);
                    else
                        p->TParam::Clear();
                }
        });
        FDataSet.EndConnection();
    }
    StatementScope(const StatementScope&) = delete;
    StatementScope& operator=(const StatementScope&) = delete;

private:
    TDADataSetUpdater& FUpdater;
    TCustomDADataSet& FDataSet;
    TStatementTypes FTypes;
};

} // namespace

// ===========================================================================
// Creation
// ===========================================================================

TDADataSetUpdater::TDADataSetUpdater(TDataSetService* Owner)
    : TDataSetUpdater(Owner),
      FDADataSet(dynamic_cast<TCustomDADataSet*>(Owner ? Owner->DataSet() : nullptr)) {
    // The cast gives null for a missing owner, for an owner without a dataset and for a dataset of
    // another class. The methods below use FDADataSet without testing it, so this has to hold from
    // the start.
    ACCESS_ASSERT(FDADataSet != nullptr, "An updater needs its dataset", "DBAccess");
}

TDADataSetUpdater::~TDADataSetUpdater() {
    FBatchParams.reset();
    for (auto& c : FUpdateComponents)
        c.reset();
}

// ===========================================================================
// Small decisions
// ===========================================================================

bool TDADataSetUpdater::NeedReturnParams() {
    // Decides whether PerformSQL and PerformSQLObject copy values back into the record after a
    // write, either because the option asks for it or because the writing statement itself is to
    // return them.
    return FDADataSet->Options().ReturnParams() || FDADataSet->DMLRefresh();
}

// With DMLRefresh the insert already brings its values back, so a separate refresh statement is
// run only when FullRefresh asks for one. PerformUpdateDelete applies the same condition after an
// update.
bool TDADataSetUpdater::RefreshAfterInsertAllowed() {
    return !FDADataSet->DMLRefresh() || FDADataSet->Options().FullRefresh();
}

bool TDADataSetUpdater::IsPreconnected() {
    return (FDADataSet->State() == dsEdit && IsNeedEditPreconnect()) ||
           (FDADataSet->State() == dsInsert && IsNeedInsertPreconnect());
}

// Tells whether a value read under a lock still equals the one the record holds. Two dates may
// differ by up to DateTimeValueDelta. Null and empty count as the same, so null against empty is
// equal, while null against 0 is a change.
bool TDADataSetUpdater::LockCompare(const Variant& V1, const Variant& V2) {
    const bool date1 = V1.VType() == varDate || V1.VType() == varSQLTimeStamp;
    const bool date2 = V2.VType() == varDate || V2.VType() == varSQLTimeStamp;
    if (date1 && date2) return std::fabs(V1.AsDateTime() - V2.AsDateTime()) <= DateTimeValueDelta;
    if (V1.IsNull() || V2.IsNull() || V1.IsEmpty() || V2.IsEmpty())
        return (V1.IsNull() || V1.IsEmpty()) && (V2.IsNull() || V2.IsEmpty());
    return VarCompareValue(V1, V2) == vrEqual;
}

bool TDADataSetUpdater::IsBatching() {
    return BatchUpdate();
}

bool TDADataSetUpdater::HasPendingChange() {
    // A record with a cached change whose last change is not applied yet.
    const TUpdateStatus status = FDADataSet->UpdateStatus();
    // An unmodified record is settled first, so the update result is looked at only for a record
    // that has a cached change.
    if (status == usUnmodified) return false;
    return FDADataSet->InternalGetUpdateResult() != urApplied;
}

// ===========================================================================
// Hooks of the memory dataset
// ===========================================================================

bool TDADataSetUpdater::PerformAppend() {
    const bool ran = PerformSQL(std::string(), StatementBit(stInsert));
    if (!ran) {
        // PerformSQL returns false when there was no statement to run, which strict mode reports
        // as zero rows updated. While batching this check is skipped, since the row count is
        // compared when the batch is flushed.
        if (FDADataSet->Options().StrictUpdate() && !IsBatching())
            DatabaseError(Format(damsg::SUpdateFailed, {0}));
        return true;
    }
    Variant identity;
    if (GetIdentityFieldValue(identity)) {
        if (TCRFieldDesc* id = IRecordSet() ? IRecordSet()->IdentityField() : nullptr)
            if (TField* f = FDADataSet->GetField(id)) {
                // The identity field may be read-only to the user, so the flag is lifted for this
                // one assignment and then put back as it was.
                const bool ro = f->ReadOnly();
                f->SetReadOnly(false);
                f->SetNewValue(identity);
                f->SetReadOnly(ro);
            }
    }
    // The id is taken from whichever component ran the insert, and before the refresh below: that
    // refresh goes through CheckUpdateSQL, which points FUpdateQuery at another component.
    if (FUpdateQuery)
        FDADataSet->SetLastInsertId(FUpdateQuery->LastInsertId());
    else if (FUpdateSQLObject)
        FDADataSet->SetLastInsertId(FUpdateSQLObject->LastInsertId());
    if ((FDADataSet->RefreshOptions() & RefreshBit(roAfterInsert)) && RefreshAfterInsertAllowed())
        PerformRefreshRecordInUpdate();
    return true;
}

bool TDADataSetUpdater::PerformUpdate() {
    PerformUpdateDelete(stUpdate);
    return true;
}

bool TDADataSetUpdater::PerformDelete() {
    PerformUpdateDelete(stDelete);
    return true;
}

// Shared path of updates and deletes: take the optimistic lock if that mode is set, run the
// statement, read the row back after an update if asked, then let EndUpdate settle the
// transaction. An exception on the way rolls the lock back through one of the two ScopeFail
// guards.
void TDADataSetUpdater::PerformUpdateDelete(TStatementType StatementType) {
    BeginConnection();
    platform::ScopeExit end([this] { DADataSet()->EndConnection(); });
    const bool cached = InCachedUpdates();
    // An optimistic lock checks the row right before it is written, also when
    // a cached change is applied (which always carries a pending change):
    // skipping it there would write over another user's change unnoticed.
    if (FDADataSet->LockMode() == lmOptimistic) {
        // Covers just the lock itself and ends with this block. A failure of the statement further
        // down is handled by the second guard, so the lock is not undone twice.
        platform::ScopeFail undo([&] { UndoLock(true); });
        if (cached) PrepareCachedUpdate();
        PerformLock();
    }
    // From here the lock has been taken. An uncached change rolls back to its lock savepoint,
    // whatever the lock mode. A cached change under a mode other than lmOptimistic undoes nothing
    // here, so a lock taken when the record was edited stays.
    platform::ScopeFail undo([&] {
        if (cached && FDADataSet->LockMode() == lmOptimistic)
            UndoLock(true);
        else if (!cached)
            UndoLock(false);
    });
    const bool ran = PerformSQL(std::string(), StatementBit(StatementType));
    // The refresh has to come before EndUpdate, because it runs in FFixedTransaction when one is
    // set and EndUpdate may commit that transaction and forget it.
    if (ran && StatementType == stUpdate && (FDADataSet->RefreshOptions() & RefreshBit(roAfterUpdate)) &&
        (FDADataSet->Options().FullRefresh() || !FDADataSet->DMLRefresh()))
        PerformRefreshRecordInUpdate();
    // When no statement ran, ran is false and EndUpdate gives the optimistic lock back although no
    // exception was raised.
    EndUpdate(ran);
}

bool TDADataSetUpdater::CacheChanged() {
    UnPrepareCachedUpdate();
    return true;
}

bool TDADataSetUpdater::CacheApplied() {
    FinishCachedUpdate();
    return true;
}

bool TDADataSetUpdater::CacheCanceled() {
    UnLockCachedUpdate();
    return true;
}

bool TDADataSetUpdater::BatchUpdate() {
    // Collecting needs a batch size above 1, so a size of 1 sends each change by itself. A dataset
    // with an update object does not batch either, which is why PerformSQLObject can expect one
    // row per statement.
    return BatchUpdateAllowed() && FDADataSet->InCacheProcessing() && !FDADataSet->UpdateObject() &&
           FDADataSet->Options().UpdateBatchSize() > 1;
}

bool TDADataSetUpdater::CanFlushBatch() {
    // With a batch size of 3 this turns true once the third statement has been collected. Blank
    // statements are not counted by CheckUpdateSQL and so do not bring the flush nearer.
    return FBatchStatements >= FDADataSet->Options().UpdateBatchSize();
}

void TDADataSetUpdater::FlushBatch() {
    if (FBatchStatements > 0) {
        // The batch is emptied also when running it fails; otherwise its statements would still be
        // there and run again with the next flush.
        platform::ScopeExit clear([this] { ClearBatch(); });
        PerformSQL(std::string(), StatementBit(stBatchUpdate));
        return;
    }
    ClearBatch();
}

// Text, parameters and count belong together and are reset together. The count numbers the next
// statement's parameters and is the row total strict mode expects, so a stale one would spoil
// both.
void TDADataSetUpdater::ClearBatch() {
    FBatchSQLs.clear();
    if (FBatchParams) FBatchParams->Clear();
    FBatchStatements = 0;
}

// ===========================================================================
// Where the SQL comes from
// ===========================================================================

std::string TDADataSetUpdater::GetUpdateStatement(TStatementType StatementType) {
    // Gives the statement text the user set on the dataset for this kind, completed where it is
    // only a clause. An empty result lets CheckUpdateSQL go on to the generator.
    if (!FDADataSet->HasUpdateSQL(StatementType)) return std::string();
    std::string text = FDADataSet->UpdateSQL(StatementType).Text();
    if (Trim(text).empty()) return std::string();
    // A refresh text may be just a condition. For "WHERE ID = :ID" the five letters of WHERE are
    // cut off and the rest, " ID = :ID", is added to the dataset's own select by SQLAddWhere.
    if (StatementType == stRefresh && StartsWithWord(text, "WHERE")) {
        const std::string base = SQLGeneratorCompatibility ? FDADataSet->BaseSQL() : FDADataSet->FinalSQL();
        return FDADataSet->SQLAddWhere(base, Trim(text).substr(5));
    }
    // A lock text may be just the locking clause: "FOR UPDATE" is put on a new line under the
    // refresh statement, which supplies the select it belongs to.
    if (StatementType == stLock && StartsWithWord(text, "FOR"))
        return GetUpdateStatement(stRefresh) + CRLF + text;
    return text;
}

bool TDADataSetUpdater::UseSQLGeneratorParams(TStatementTypes StatementTypes) {
    // False means the parameters are read from the statement's text instead of being built from
    // the generator's list. A refresh on a dataset with parameters of its own needs this, since
    // its text can hold more parameters than the generator describes.
    if (HasStatement(StatementTypes, stRefreshQuick) || HasStatement(StatementTypes, stRefreshCheckDeleted))
        return false;
    if (HasStatement(StatementTypes, stRefresh) &&
        (FDADataSet->ParamCount() > 0 || FDADataSet->Options().FullRefresh()))
        return false;
    return true;
}

// Readies the update query for one kind of statement. Each kind has its own component, created on
// first use and kept, so a prepared insert survives an update run in between. FUpdateQuery only
// points at it; FUpdateComponents owns it.
void TDADataSetUpdater::CheckUpdateQuery(TStatementType StatementType) {
    std::unique_ptr<TCustomDADataSet>& slot = FUpdateComponents[StatementType];
    if (slot) {
        // The dataset may have moved to another connection since the component was made, so the
        // component follows it.
        if (slot->Connection() != FDADataSet->UsedConnection())
            slot->SetConnection(FDADataSet->UsedConnection());
    } else {
        slot = FDADataSet->CreateUpdateDataSet();
    }
    TCustomDADataSet* q = slot.get();
    // The query's own tracing is turned off because UpdateExecute reports the statement on behalf
    // of the dataset; without this it could show up twice.
    q->SetLockDebug(true);
    q->Close();
    // A transaction fixed by a lock comes first, so the statement runs where the lock is held.
    // Otherwise writes and locks use the update transaction, while a refresh or custom select uses
    // the reading transaction unless the update transaction is already active.
    TDATransaction* transaction = FFixedTransaction;
    if (!transaction) {
        TDATransaction* update = FDADataSet->UsedUpdateTransaction();
        if ((StatementType == stRefresh || StatementType == stCustom) && !(update && update->GetActive()))
            transaction = FDADataSet->UsedTransaction();
        else
            transaction = update;
    }
    TCustomDAConnection* connection = FDADataSet->UsedConnection();
    if (connection && connection->IsMultipleTransactionsSupported()) q->SetTransaction(transaction);
    q->SetReadOnly(true);
    if (StatementType == stBatchUpdate) {
        // A batch brings its parameters ready-made in FBatchParams, so none are to be read from
        // its text and those of the previous batch are dropped.
        q->SetParamCheck(false);
        q->Params().Clear();
    }
    // Options that shape values are copied from the dataset, so that strings, numbers and blobs
    // going through the update query are treated as the dataset treats its own.
    TDADataSetOptions& o = q->Options();
    TDADataSetOptions& src = FDADataSet->Options();
    o.SetNumberRange(false);
    if (!o.FlatBuffers()) o.SetFlatBuffers(true);
    o.SetTrimFixedChar(src.TrimFixedChar());
    o.SetTrimVarChar(src.TrimVarChar());
    o.SetSetEmptyStrToNull(src.SetEmptyStrToNull());
    o.SetFullRefresh(src.FullRefresh());
    o.SetInsertAllSetFields(src.InsertAllSetFields());
    o.SetEnableBCD(src.EnableBCD());
    o.SetEnableFMTBCD(src.EnableFMTBCD());
    o.SetCompressBlobMode(src.CompressBlobMode());
    if (IsRefreshKind(StatementBit(StatementType)) && o.LongStrings() != src.LongStrings())
        o.SetLongStrings(src.LongStrings());
    SetUpdateQueryOptions(StatementType, false);
    FUpdateQuery = q;
}

// Chooses the component and the statement. A component named by the update object wins; then come
// the SQL passed in, the update object's text, the dataset's own update text and at last the
// generator. While collecting, the statement is also added to the batch. One of FUpdateQuery and
// FUpdateSQLObject is set when this returns.
void TDADataSetUpdater::CheckUpdateSQL(const std::string& SQL, TStatementTypes StatementTypes,
                                       bool AllowGenerate) {
    // Whatever this call sets up, the statement kept from the last row
    // holds only if it takes that statement again.
    const TKeptStatement kept = std::exchange(FKept, TKeptStatement{});
    FIsUsedIndexNameForFields = false;
    FGeneratedText = false;
    FKeptGeneratedStatement = false;
    // A statement that locks the row also reads it, so a set with both kinds is run as a lock
    // alone. Without this SingleKind would see two kinds and answer stCustom.
    TStatementTypes choice = StatementTypes;
    if (HasStatement(choice, stLock) && HasStatement(choice, stRefresh))
        choice &= TStatementTypes(~StatementBit(stRefresh));
    const TStatementType kind = SingleKind(choice);
    // Keeping the last statement is considered only if it is of the same kind, no text was passed
    // in, generating is allowed and nothing is being batched. A text found further down still ends
    // it, because the generator is then not reached.
    const bool mayKeep = kept.Number != 0 && kept.Kind == kind && SQL.empty() && AllowGenerate &&
                         !FCollecting && !HasStatement(StatementTypes, stBatchUpdate);
    // The kept statement's parameter list stays until it is known whether
    // the statement does.
    if (!mayKeep) FParamsInfo.Clear();

    FUpdateQuery = nullptr;
    FUpdateSQLObject = nullptr;
    TCustomDAUpdateSQL* updateObject = FDADataSet->UpdateObject();
    // A batch holds finished statements of several records, so the update object, which is asked
    // for one kind at a time, has no part in it.
    if (updateObject && !HasStatement(StatementTypes, stBatchUpdate)) {
        TComponent* component = updateObject->GetObjectIndex(kind);
        if (auto* carrier = dynamic_cast<TCustomDADataSet*>(component)) {
            // A dataset named for the kind runs as it is: its own SQL, its
            // parameters taking the record's values.
            FParamsInfo.Clear();
            if (Trim(carrier->SQL().Text()).empty()) throw Exception(damsg::SUpdateObjectEmptySQL);
            FUpdateQuery = carrier;
            return;
        }
        if (auto* carrier = dynamic_cast<TCustomDASQL*>(component)) {
            // An SQL component runs the statement the same way but returns
            // no rows: a lock or a refresh, which must read the row back,
            // needs a dataset.
            FParamsInfo.Clear();
            if (Trim(carrier->SQL().Text()).empty()) throw Exception(damsg::SUpdateObjectEmptySQL);
            if (kind != stInsert && kind != stUpdate && kind != stDelete)
                DatabaseError(damsg::SUpdateObjectSQLReturnsNoRows);
            FUpdateSQLObject = carrier;
            return;
        }
    }
    CheckUpdateQuery(kind);
    ACCESS_ASSERT(FUpdateQuery != nullptr,
                  "No update component for statement types " + IntToStr(StatementTypes), "DBAccess");
    TCustomDADataSet* q = FUpdateQuery;
    // Only writing statements take over the dataset's AutoCommit. A lock that committed by itself
    // would end the transaction that holds the row.
    q->SetAutoCommit(HasStatement(StatementTypes, stInsert) || HasStatement(StatementTypes, stUpdate) ||
                             HasStatement(StatementTypes, stDelete) ||
                             HasStatement(StatementTypes, stBatchUpdate)
                         ? FDADataSet->AutoCommit()
                         : false);

    std::string text;
    if (HasStatement(StatementTypes, stBatchUpdate)) {
        FParamsInfo.Clear();
        text = PrepareBatch(FBatchSQLs);
    } else {
        text = SQL;
        if (text.empty() && updateObject) text = updateObject->GetSQLIndex(kind);
        if (text.empty()) {
            text = GetUpdateStatement(kind);
            // Macros are expanded for the dataset's own update text only; text passed in or taken
            // from the update object goes on unchanged.
            if (!text.empty() && FDADataSet->MacroCount() > 0) FDADataSet->Macros().Expand(text);
        }
        // The list describes generated parameters by position. Left over beside a text that was
        // not generated, it would make WriteUQParams bind fields to the wrong parameters.
        if (!text.empty() || !AllowGenerate) FParamsInfo.Clear();
        if (text.empty() && AllowGenerate) {
            TDADataSetService* service = FDADataSet->DAService();
            TDASQLGenerator* gen = service ? service->SQLGenerator() : nullptr;
            ACCESS_ASSERT(gen != nullptr, "No SQL generator", "DBAccess");
            if (FOptionsForAutoGeneratedSQL) SetUpdateQueryOptions(kind, true);
            const bool useParams = UseSQLGeneratorParams(StatementTypes);
            gen->SetSubstituteParamName(useParams);
            // Normally the statement names just the modified fields. At design time, or with
            // UpdateAllFields set, it is generated for all of them.
            const bool modifiedOnly =
                !(FDADataSet->ComponentState() & csDesigning) && !FDADataSet->Options().UpdateAllFields();
            // Inside a batch the generator gets the statement's number, 0 for the first one; -1
            // means the statement stands alone.
            const int index = FCollecting ? FBatchStatements : -1;
            // When this succeeds the text, the parameters and their descriptions are still those
            // of the last row, so nothing remains but to bind new values.
            if (mayKeep && useParams && KeepLastGeneratedStatement(kept, kind, *gen, modifiedOnly, index))
                return;
            FParamsInfo.Clear();
            text = gen->GenerateSQL(FParamsInfo, kind, modifiedOnly, index);
            FIsUsedIndexNameForFields = gen->IsUsedIndexNameForFields();
            FGeneratedText = true;
            TCustomDAConnection* connection = FDADataSet->UsedConnection();
            // The same statement as the last row's stays as it is: prepared
            // when it is to be kept prepared, and not prepared otherwise.
            const bool keepPrepared = FDADataSet->Options().PrepareUpdateSQL() && connection &&
                                      !connection->Options().DisconnectedMode();
            // Setting the text again would lose a prepared statement, so an equal text is left
            // alone. If statements are not to be kept prepared but this one is, the text is set
            // anew all the same.
            const bool keep = SameStatementText(q->SQL(), text) && (keepPrepared || !q->Prepared());
            if (!keep) {
                const bool lockMacros = kind == stInsert || kind == stUpdate || kind == stDelete;
                q->Command().SetLockMacros(lockMacros);
                q->Command().SetLockScanParams(useParams);
                {
                    // If the text cannot be set, both locks are lifted again, since this component
                    // is used for later statements as well.
                    platform::ScopeFail undo([&] {
                        q->Command().SetLockMacros(false);
                        q->Command().SetLockScanParams(false);
                    });
                    q->SetSQLText(text);
                }
                q->Command().SetLockMacros(false);
                if (!useParams) q->Command().SetLockScanParams(false);
            }
            FKeptGeneratedStatement = keep && (!useParams || SameGeneratedParams(q->Params()));
            // The parameters are built in the order of FParamsInfo, because WriteUQParams pairs
            // the two lists by position.
            if (useParams && !FKeptGeneratedStatement) {
                TDAParams& params = q->Params();
                params.BeginUpdate();
                params.Clear();
                for (int i = 0; i < FParamsInfo.Count(); ++i) {
                    TDAParam* p = params.Add();
                    p->SetName(FParamsInfo[i]->ParamName);
                    p->SetParamType(static_cast<TParamType>(FParamsInfo[i]->ParamType));
                }
                params.EndUpdate();
            }
            // Remembers the statement for the next row. The command's SQLChanges is stored with
            // it, so that a text set in the meantime shows up as a different number and the
            // statement is not taken for the old one.
            if (keepPrepared && useParams && !FCollecting && gen->LastKeptStatement() != 0 &&
                q->Params().Count() == FParamsInfo.Count())
                FKept = {gen->LastKeptStatement(), kind, q->Command().SQLChanges(),
                         FIsUsedIndexNameForFields};
        }
    }

    if (FCollecting && kind != stBatchUpdate && kind != stLock && kind != stRefresh &&
        !HasStatement(StatementTypes, stBatchUpdate)) {
        std::string statement = text;
        // The user's own text uses the same parameter names for each record, which would clash
        // inside one batch. A prefix with the statement's number keeps them apart: the second
        // statement gets ":P_1_" in front of its names.
        if (!FGeneratedText && !statement.empty()) {
            TDAParams renamed(nullptr);
            const std::string prefix = ":P_" + IntToStr(FBatchStatements) + "_";
            q->Command().CheckICommand();
            if (q->ICommand()) {
                TParamDescs descs;
                statement = q->ICommand()->ParseSQL(statement, &descs, prefix);
            }
        }
        // A blank statement is neither added nor counted, since strict mode compares the rows of
        // the whole batch with this count. The line break goes between statements, so the first
        // has none before it.
        if (!Trim(statement).empty()) {
            if (FBatchStatements > 0) FBatchSQLs += CRLF;
            FBatchSQLs += statement + GetSQLSeparator();
            ++FBatchStatements;
        }
    }

    // A text that was not generated is set only if it differs, two blank texts counting as equal.
    // For a batch the parameter scan is locked while the text is set, because its parameters come
    // from FBatchParams.
    if (!FGeneratedText && q->SQL().Text() != text && !(text.empty() && Trim(q->SQL().Text()).empty())) {
        q->Command().SetLockScanParams(HasStatement(StatementTypes, stBatchUpdate));
        platform::ScopeExit cleanup([&] { q->Command().SetLockScanParams(false); });
        q->SetSQLText(text);
    }
    TCustomDAConnection* connection = FDADataSet->UsedConnection();
    // A collected statement is only bound here and not run by itself, so preparing it would be
    // wasted work; the batch is prepared when it is flushed.
    if (FDADataSet->Options().PrepareUpdateSQL() && connection && !connection->Options().DisconnectedMode() &&
        !FCollecting)
        q->Options().SetAutoPrepare(true);
}

// Decides without generating any text whether the last row's statement fits this row too. The
// generator must still hold that very statement and confirm it for this kind and these options,
// and the query's text and parameter count must be unchanged. On false, CheckUpdateSQL generates
// as usual.
bool TDADataSetUpdater::KeepLastGeneratedStatement(const TKeptStatement& Kept, TStatementType Kind,
                                                   TDASQLGenerator& Gen, bool ModifiedFieldsOnly, int Index) {
    TCustomDADataSet* q = FUpdateQuery;
    TCustomDAConnection* connection = FDADataSet->UsedConnection();
    // Handlers of the update events see the parameters and may change them;
    // an update component that is not kept prepared has its statement
    // compared and set up each time, as before.
    if (FDADataSet->BeforeUpdateExecute || FDADataSet->AfterUpdateExecute) return false;
    if (!FDADataSet->Options().PrepareUpdateSQL() || !connection || connection->Options().DisconnectedMode())
        return false;
    if (q->Command().SQLChanges() != Kept.SQLChanges || q->Params().Count() != FParamsInfo.Count())
        return false;
    if (Gen.LastKeptStatement() != Kept.Number ||
        !Gen.SameAsLastKeptStatement(Kind, ModifiedFieldsOnly, Index))
        return false;
    // The flags that generating would have set are restored from the kept statement, and FKept is
    // filled again because CheckUpdateSQL emptied it on entry. Otherwise the row after this one
    // could not keep the statement.
    FIsUsedIndexNameForFields = Kept.IndexNames;
    FGeneratedText = true;
    FKeptGeneratedStatement = true;
    FKept = Kept;
    q->Options().SetAutoPrepare(true);
    return true;
}

// ===========================================================================
// Binding parameters
// ===========================================================================

bool TDADataSetUpdater::SameStatementText(const TStrings& SQL, const std::string& Text) {
    // The list gives its lines back each with a line break; the statement
    // has none after its last line.
    // Compared line by line, without joining the list's lines first.
    const std::string& lineBreak = SQL.LineBreak();
    // The view lets pieces of the text be compared without copying them. For the lines "A" and "B"
    // with a two-character break, against "A\r\nB", the position goes 1, 3, 4 and ends at the
    // text's length, so they match.
    const std::string_view text(Text);
    if (SQL.Count() == 0) return false;
    size_t at = 0;
    for (int i = 0; i < SQL.Count(); ++i) {
        if (i > 0) {
            if (text.substr(at, lineBreak.size()) != lineBreak) return false;
            at += lineBreak.size();
        }
        const std::string line = SQL.Get(i);
        if (at > text.size() || text.substr(at, line.size()) != line) return false;
        at += line.size();
    }
    // The text must be used up as well; a statement that goes on after the list's last line is a
    // different one.
    return at == text.size();
}

bool TDADataSetUpdater::BlankStatementText(const TStrings& SQL) {
    // Stops at the first line with something in it. A list without lines is blank too, and
    // PerformSQL takes that as nothing to run.
    for (int i = 0; i < SQL.Count(); ++i)
        if (!Trim(SQL.Get(i)).empty()) return false;
    return true;
}

bool TDADataSetUpdater::SameGeneratedParams(TDAParams& Params) {
    // Handlers of the update events see the parameters and may change them:
    // each statement then gets parameters of its own, as always.
    if (FDADataSet->BeforeUpdateExecute || FDADataSet->AfterUpdateExecute) return false;
    if (Params.Count() != FParamsInfo.Count()) return false;
    // Order matters as much as names: the same parameters in another sequence do not match,
    // because values are bound by position.
    for (int i = 0; i < Params.Count(); ++i) {
        const TDAParam* p = Params[i];
        const TDAParamInfo* info = FParamsInfo[i];
        if (p->Name() != info->ParamName || p->ParamType() != static_cast<TParamType>(info->ParamType))
            return false;
    }
    return true;
}

// Finds the field a parameter name stands for. The whole name is tried first, so a field really
// called OLD_PRICE is found as itself. After that OLD_ asks for the value before the change and
// MAS_ for a field of the active master dataset.
TField* TDADataSetUpdater::FieldByParamName(std::string ParamName, bool& Old, bool& Master) {
    Old = false;
    Master = false;
    if (TField* whole = FDADataSet->FindField(ParamName)) return whole;
    // "OLD_NAME" sets Old and goes on as "NAME". A bare "OLD_" is not split, as nothing would be
    // left to look for.
    if (ParamName.size() > 4 && SameText(ParamName.substr(0, 4), "OLD_")) {
        Old = true;
        ParamName = ParamName.substr(4);
    } else if (ParamName.size() > 4 && SameText(ParamName.substr(0, 4), "MAS_") &&
               FDADataSet->IsMasterDatasetActive()) {
        Master = true;
        // The master's answer is final: if it has no such field the result is null, and the
        // detail's fields are not searched for the shortened name.
        return FDADataSet->MasterSource()->DataSet()->FindField(ParamName.substr(4));
    }
    // A numeric name is a position counted from 1, so "3" means the field at index 2. As the
    // prefix is already gone, "OLD_3" means that field's old value.
    if (!ParamName.empty() && ParamName[0] >= '0' && ParamName[0] <= '9') {
        int number = 0;
        if (TryStrToInt(ParamName, number))
            return FDADataSet->FindField(FDADataSet->Fields()[number - 1]->FieldName());
    }
    return FDADataSet->FindField(ParamName);
}

// CheckUpdateSQL must have run before, since it sets the component whose parameters are returned.
// The SQL component is asked first because FUpdateQuery is null while it is in use.
TDAParams& TDADataSetUpdater::UpdateParams() {
    if (FUpdateSQLObject) return FUpdateSQLObject->Params();
    return FUpdateQuery->Params();
}

// Fills the parameters of the chosen statement from the current record. Generated parameters go by
// position through FParamsInfo; the others are looked up by name among the fields, the dataset's
// own parameters and the columns of the record set.
void TDADataSetUpdater::WriteUQParams(TStatementTypes StatementTypes) {
    TDAParams& params = UpdateParams();
    const bool quick =
        HasStatement(StatementTypes, stRefreshQuick) || HasStatement(StatementTypes, stRefreshCheckDeleted);
    // A refresh's generated parameters are the last ones of its text.
    const int infoOffset = HasStatement(StatementTypes, stRefresh) ? params.Count() - FParamsInfo.Count() : 0;
    // A record being inserted has no earlier values, so parameters asking for an old value get the
    // current one instead.
    const bool inserting = FDADataSet->State() == dsInsert && !FDADataSet->InDeferredPost();
    for (int i = 0; i < params.Count(); ++i) {
        TDAParam* param = params[i];
        const int infoIndex = i - infoOffset;
        TDAParamInfo* info =
            (infoIndex >= 0 && infoIndex < FParamsInfo.Count() && !quick) ? FParamsInfo[infoIndex] : nullptr;
        if (info && info->FieldDesc) {
            const bool old = info->Old && !inserting;
            FDADataSet->AssignFieldValue(*param, info->FieldDesc, old);
            continue;
        }
        std::string name = FDADataSet->GetSQLInfo().UnQuote(param->Name());
        // Removes the prefix that batched parameters carry: for "P_0_NAME" the underscore after
        // the number is at index 3, and "NAME" is left.
        if (name.size() > 2 && SameText(name.substr(0, 2), "P_")) {
            const size_t us = name.find('_', 2);
            if (us != std::string::npos) name = name.substr(us + 1);
        }
        bool old = false, master = false;
        // A parameter of the dataset with the same name takes precedence over a field, so the
        // field search is skipped for it.
        TField* field = FDADataSet->FindParam(name) ? nullptr : FieldByParamName(name, old, master);
        if (field) {
            if (old && inserting) old = false;
            // An output parameter gets the field's type but no value, since the server is to fill
            // it.
            if (UseParamType(param) && (param->ParamType() == ptOutput || param->ParamType() == ptResult)) {
                param->SetDataType(field->DataType());
                param->Clear();
            } else if (master) {
                param->AssignFieldValue(field, old ? field->OldValue() : field->AsVariant());
            } else {
                // Only a field bound to a column of the record has a description to read its value
                // through. Another kind, such as a calculated field, cannot supply the parameter
                // and raises the error.
                TFieldDesc* desc = field->FieldNo() > 0 ? FDADataSet->GetFieldDesc(field) : nullptr;
                if (!desc) DatabaseError(Format(damsg::SNoCorrespondParam, {param->Name()}));
                FDADataSet->AssignFieldValue(*param, desc, old);
            }
            continue;
        }
        // Reached for names without a field object. A column may still exist in the record set,
        // and its current value is then used.
        TFieldDesc* desc = FDADataSet->IRecordSet() ? FDADataSet->IRecordSet()->FindField(name) : nullptr;
        TDAParam* own = FDADataSet->FindParam(name);
        // The dataset's own parameter is copied for a refresh, whose text can contain the
        // dataset's select with its parameters, and for a result parameter. For other statements a
        // column of that name supplies the value.
        if (own && (IsRefreshKind(StatementTypes) || own->ParamType() == ptResult)) {
            param->Assign(own);
        } else if (desc) {
            // A name that matches nothing is an error unless a BeforeUpdateExecute handler is set,
            // which may still fill the parameter, or the parameter is one the server fills.
            FDADataSet->AssignFieldValue(*param, desc, false);
        } else if (!FDADataSet->BeforeUpdateExecute && param->ParamType() != ptOutput &&
                   param->ParamType() != ptResult) {
            DatabaseError(Format(damsg::SNoCorrespondParam, {param->Name()}));
        }
    }
    if (quick && FDADataSet->IsMasterDatasetActive()) FDADataSet->SetMasterParams(params, nullptr);
}

// ===========================================================================
// Running a statement
// ===========================================================================

void TDADataSetUpdater::UpdateExecute(TStatementTypes StatementTypes) {
    // The monitor shows which kind of update statement ran.
    static const char* const kinds[] = {"Query",       "Insert",       "Update",
                                        "Delete",      "Lock",         "Refresh",
                                        "Custom",      "RefreshQuick", "RefreshCheckDeleted",
                                        "BatchUpdate", "RecCount"};
    std::string caption;
    // The first kind found names the statement, so a lock that also refreshes is shown as "Lock".
    // The names are indexed by statement kind and must stay in the order of TStatementType.
    for (int k = 0; k < static_cast<int>(std::size(kinds)); ++k)
        if (StatementTypes & (1u << k)) {
            caption = kinds[k];
            break;
        }
    // The update query's own tracing is locked: the statement is reported
    // here, for the data set it updates.
    TCustomDAConnection* connection = FDADataSet->UsedConnection();
    const TDASQLMonitorClass monitor = connection ? connection->SQLMonitorClass() : nullptr;
    const bool trace = MonitorTraces(monitor, FDADataSet->Debug(), FDADataSet->LockDebug());
    unsigned messageId = 0;
    auto finalSQL = [this] {
        return FUpdateSQLObject ? FUpdateSQLObject->FinalSQL() : FUpdateQuery->FinalSQL();
    };
    // The monitor is called before and after the run with the same messageId, which ties the two
    // calls together. The final text is built only when tracing is on.
    if (trace)
        TCustomDASQLMonitor::SQLExecute(monitor, FDADataSet, finalSQL(), &UpdateParams(), caption, messageId,
                                        true);
    if (FUpdateSQLObject)
        FUpdateSQLObject->Execute();
    else
        FUpdateQuery->Execute();
    if (trace)
        TCustomDASQLMonitor::SQLExecute(monitor, FDADataSet, finalSQL(), &UpdateParams(), caption, messageId,
                                        false);
}

// Runs one statement for the current record from start to end: choose it, bind it, execute it,
// check the rows and copy values back. While collecting, it stops after binding. The result is
// false only when there is no text to run.
bool TDADataSetUpdater::PerformSQL(const std::string& SQL, TStatementTypes StatementTypes) {
    // Set before CheckUpdateSQL, which reads it to number and store the statement. Locks and
    // refreshes are not collected, as their rows are needed at once, and the batch itself is what
    // gets executed.
    FCollecting = BatchUpdate() && !HasStatement(StatementTypes, stBatchUpdate) &&
                  !HasStatement(StatementTypes, stLock) && !HasStatement(StatementTypes, stRefresh);
    StatementScope scope(*this, *FDADataSet, StatementTypes);
    CheckUpdateSQL(SQL, StatementTypes, true);
    if (FUpdateSQLObject) return PerformSQLObject(StatementTypes);
    TCustomDADataSet* q = FUpdateQuery;
    if (BlankStatementText(q->SQL())) return false;

    if (HasStatement(StatementTypes, stBatchUpdate)) {
        if (FBatchParams) q->Params().Assign(FBatchParams.get());
    } else {
        WriteUQParams(StatementTypes);
        if (FCollecting) {
            // The values are copied because the query's own parameters are cleared when the scope
            // ends, long before the batch is flushed.
            if (!FBatchParams) FBatchParams = std::make_unique<TDAParams>(nullptr);
            for (int i = 0; i < q->Params().Count(); ++i) {
                TDAParam* p = FBatchParams->Add();
                p->Assign(q->Params()[i]);
            }
        }
    }
    const bool execute = !FCollecting || HasStatement(StatementTypes, stBatchUpdate);
    // True here means collected and not yet written. Whether the row was reached is found out when
    // FlushBatch runs the whole batch.
    if (!execute) return true;

    TDAParams& params = q->Params();
    ExecuteWithUserParams(StatementTypes, params);

    const bool strict = FDADataSet->Options().StrictUpdate();
    const bool lock = HasStatement(StatementTypes, stLock);
    const bool refresh = HasStatement(StatementTypes, stRefresh);
    // A lock or refresh that opened a cursor must find exactly one row. In strict mode 0 means the
    // row is gone and 2 that the key is not unique; both raise the refresh error.
    if ((lock || refresh) && q->Active()) {
        const int count = q->RecordCount();
        FDADataSet->SetRowsAffected(count);
        if (strict && count != 1) DatabaseError(Format(damsg::SRefreshFailed, {count}));
        // After a lock alone the row is compared or copied if the check mode asks for it, but not
        // with roBeforeEdit, where a refresh before the edit has its own part in bringing the
        // values up to date.
        if (refresh || ((FCheckMode == cmException || FCheckMode == cmRefresh) &&
                        !(FDADataSet->RefreshOptions() & RefreshBit(roBeforeEdit))))
            UpdateActiveRecord(StatementTypes);
    } else if (!HasStatement(StatementTypes, stBatchUpdate)) {
        int count = q->RowsAffected();
        // A statement that returns the written row (RETURNING) opens as a
        // query, whose count is the rows it returned.
        if (count < 0 && q->Active()) count = q->RecordCount();
        FDADataSet->SetRowsAffected(count);
        // A count that is not one, a negative "unknown" included, means the
        // record may not have been written: strict mode must not pass it.
        if (strict && count != 1) {
            // For a lock that returned no cursor, a count other than one is reported as a record
            // changed by someone else and not as a failed update.
            if (lock) DatabaseError(damsg::SRecordChanged);
            DatabaseError(Format(damsg::SUpdateFailed, {count}));
        }
        // The values a write returns come either as a row of the open query or in its output
        // parameters, depending on what the provider supports.
        if (NeedReturnParams() || refresh) {
            if (ReturnParamsAsFields())
                UpdateActiveRecord(StatementTypes);
            else
                UpdateActiveRecordFromParams();
        }
    } else {
        // Each collected statement writes one record, so a batch must report
        // as many rows as it has statements; fewer means some were lost.
        const int count = q->RowsAffected();
        FDADataSet->SetRowsAffected(count);
        if (strict && count != FBatchStatements) DatabaseError(Format(damsg::SUpdateFailed, {count}));
    }
    FinishUpdateExecute(StatementTypes, params);
    return true;
}

// ===========================================================================
// Values back into the record
// ===========================================================================

void TDADataSetUpdater::UpdateActiveRecord(TStatementTypes StatementTypes) {
    // Copies the row the update query returned into the current record, or compares the two when
    // an lmOptimistic or other lock is to detect changes. Without an open row there is nothing to
    // do.
    TCustomDADataSet* q = FUpdateQuery;
    if (!q || !q->Active() || q->IsEmpty()) return;
    TData* data = FDADataSet->Data();
    TCRRecordSet* rs = IRecordSet();
    // While cached changes are being applied the record at work is the one in the new-record
    // buffer, not the one the dataset shows.
    void* target =
        FDADataSet->InCacheProcessing() ? FDADataSet->GetNewRecBuf() : FDADataSet->ActiveRecordBuffer();
    if (!target || !rs) return;
    // In this case the row is only compared. With roBeforeEdit set, the returned values are stored
    // even if the statement was a lock.
    const bool lockCheck = HasStatement(StatementTypes, stLock) && FCheckMode == cmException &&
                           !(FDADataSet->RefreshOptions() & RefreshBit(roBeforeEdit));
    void* oldBuf = nullptr;
    // During an edit or with cached updates the record may already hold the user's values, so the
    // server's row is compared with the old ones.
    if (lockCheck)
        oldBuf = (FDADataSet->InEditOrInsert() || InCachedUpdates()) ? FDADataSet->GetOldRecBuf() : target;
    q->First();
    for (TField* source : q->Fields()) {
        if (source->ParentField()) continue;
        TFieldDesc* desc = nullptr;
        TDASQLGenerator* gen = FDADataSet->DAService() ? FDADataSet->DAService()->SQLGenerator() : nullptr;
        // The generator may have named the result columns by field index instead of field name.
        // Such a name is decoded first; a result outside the field list falls back to the search
        // by name.
        if (FIsUsedIndexNameForFields && gen) {
            const int index = gen->DecodeFieldIndex(source->FieldName());
            if (index >= 0 && index < rs->Fields().Count()) desc = rs->Fields()[index];
        }
        if (!desc) desc = rs->FindField(source->FieldName());
        if (!desc) continue;
        const Variant value = source->AsVariant();
        if (lockCheck) {
            Variant current;
            if (oldBuf) data->GetMappedFieldAsVariant(*desc, oldBuf, current);
            // The first column that differs ends the operation with an error, and the guard of the
            // calling method then gives the lock back.
            if (!LockCompare(current, value)) DatabaseError(damsg::SRecordChanged);
            continue;
        }
        data->PutFieldAsVariant(*desc, target, value, true);
    }
    if (lockCheck) return;
    // The memory data is told of the new values only for a refresh that stands by itself, not for
    // one that is part of applying changes or follows an insert or update.
    if (IsRefreshKind(StatementTypes) && !FDADataSet->InCacheProcessing() && !FRefreshInUpdate)
        if (auto* md = FDADataSet->MemData()) md->RefreshRecord(target);
}

// Runs the statement with its parameters open to the BeforeUpdateExecute
// handler, which must leave none of them without a data type.
void TDADataSetUpdater::ExecuteWithUserParams(TStatementTypes StatementTypes, TDAParams& params) {
    params.SetParamsChangeType(ctUserChecked);
    platform::ScopeExit cleanup([&] { params.SetParamsChangeType(ctGenerated); });
    FDADataSet->DoBeforeUpdateExecute(StatementTypes, params);
    // Without a handler the types are left as the binding set them. A result parameter may stay
    // without a type.
    if (FDADataSet->BeforeUpdateExecute)
        for (int i = 0; i < params.Count(); ++i)
            if (params[i]->DataType() == ftUnknown && params[i]->ParamType() != ptResult)
                DatabaseError(Format(damsg::SUnknownParamDataType, {params[i]->Name()}));
    UpdateExecute(StatementTypes);
}

void TDADataSetUpdater::FinishUpdateExecute(TStatementTypes StatementTypes, TDAParams& params) {
    // The record's values are now the server's: none of them is changed.
    if (TCRRecordSet* rs = IRecordSet())
        if (void* buf = FDADataSet->GetNewRecBuf())
            for (int i = 0; i < rs->Fields().Count(); ++i)
                rs->SetChanged(*rs->Fields()[i], buf, false);
    // The handler runs last, when the values have been copied back and the changed marks are gone.
    FDADataSet->DoAfterUpdateExecute(StatementTypes, params);
}

// The counterpart of PerformSQL's second half for an SQL component of the update object. It
// returns no rows, so values can come back through parameters only, and CheckUpdateSQL lets it in
// for inserts, updates and deletes alone.
bool TDADataSetUpdater::PerformSQLObject(TStatementTypes StatementTypes) {
    TCustomDASQL* s = FUpdateSQLObject;
    WriteUQParams(StatementTypes);
    TDAParams& params = s->Params();
    ExecuteWithUserParams(StatementTypes, params);
    const int count = s->RowsAffected();
    FDADataSet->SetRowsAffected(count);
    if (FDADataSet->Options().StrictUpdate() && count != 1)
        DatabaseError(Format(damsg::SUpdateFailed, {count}));
    if (NeedReturnParams()) UpdateActiveRecordFromParams();
    FinishUpdateExecute(StatementTypes, params);
    return true;
}

// Takes the values the server put into output parameters over into the record's fields. Parameters
// that are input only, or that stand for an old value or a master field, are passed over.
void TDADataSetUpdater::UpdateActiveRecordFromParams() {
    if (!FUpdateQuery && !FUpdateSQLObject) return;
    TDAParams& params = UpdateParams();
    for (int i = 0; i < params.Count(); ++i) {
        TDAParam* p = params[i];
        if (UseParamType(p) && p->ParamType() != ptOutput && p->ParamType() != ptInputOutput &&
            p->ParamType() != ptResult)
            continue;
        TField* field = nullptr;
        if (i < FParamsInfo.Count() && FParamsInfo[i]->FieldDesc) {
            if (FParamsInfo[i]->Old) continue;
            field = FDADataSet->GetField(FParamsInfo[i]->FieldDesc);
        } else {
            bool old = false, master = false;
            field = FieldByParamName(p->Name(), old, master);
            if (old || master) continue;
        }
        if (!field || !FDADataSet->CanRefreshField(field)) continue;
        if (!UseParamType(p)) continue;
        // Server-filled fields are often read-only to the user, so the flag is lifted while the
        // value is stored. A value equal to the present one is not written again.
        const bool ro = field->ReadOnly();
        field->SetReadOnly(false);
        if (p->IsNull())
            field->SetNewValue(Null());
        else if (VarCompareValue(field->AsVariant(), p->Value()) != vrEqual)
            field->SetNewValue(p->Value());
        field->SetReadOnly(ro);
    }
}

// ===========================================================================
// Refresh
// ===========================================================================

void TDADataSetUpdater::PerformRefreshRecord() {
    // An edit in the cache is reverted first when the refresh is called outside cache processing;
    // the refreshed row then replaces the original values and not the user's changes.
    if (InCachedUpdates() && !FDADataSet->InCacheProcessing() && FDADataSet->UpdateStatus() == usModified)
        FDADataSet->RevertRecord();
    if (TRecordBuffer active = FDADataSet->ActiveRecordBuffer()) FDADataSet->FreeRefComplexFields(active);
    PerformSQL(std::string(), StatementBit(stRefresh));
}

void TDADataSetUpdater::PerformRefreshRecordInUpdate() {
    // While the flag is set, UpdateActiveRecord stores the values but does not call RefreshRecord
    // on the memory data. The guard resets it also when the refresh fails.
    FRefreshInUpdate = true;
    platform::ScopeExit reset([&F = FRefreshInUpdate] { F = false; });
    PerformSQL(std::string(), StatementBit(stRefresh));
}

void TDADataSetUpdater::PerformRefreshQuick(bool CheckDeleted) {
    (void)CheckDeleted;
    if (FDADataSet->BeforeRefresh) FDADataSet->BeforeRefresh(FDADataSet);
    BeginConnection();
    platform::ScopeExit end([this] { DADataSet()->EndConnection(); });
    // Without key fields the current row could not be found again after the cursor is read anew,
    // so the refresh is refused before anything is closed.
    TFieldDescArray keys;
    if (IRecordSet()) IRecordSet()->GetKeyFieldDescs(keys);
    if (keys.empty()) DatabaseError(damsg::SUniqueKeyRequired);
    // Rows changed on the server are read again by a full refresh of the
    // cursor; the current row is found again by its keys.
    FDADataSet->Refresh();
    if (FDADataSet->AfterRefresh) FDADataSet->AfterRefresh(FDADataSet);
}

Variant TDADataSetUpdater::SelectDbValue(const std::string& OperationName, const std::string& SQL) {
    (void)OperationName;
    // Uses the component kept for custom statements, which becomes FUpdateQuery. The result is the
    // first column of the first row, or null when the select returns no row or no column.
    CheckUpdateQuery(stCustom);
    TCustomDADataSet* q = FUpdateQuery;
    q->SetSQLText(SQL);
    BeginConnection();
    // The connection is released even if closing the query fails; the first error is kept and
    // raised again after that.
    platform::ScopeExit end([this, Q = q] {
        TFirstError first;
        first.Run([&] { Q->Close(); });
        DADataSet()->EndConnection();
        first.Rethrow();
    });
    q->Open();
    if (q->IsEmpty() || q->FieldCount() == 0) return Null();
    return q->Fields()[0]->AsVariant();
}

void TDADataSetUpdater::UnprepareUpdateObjects() {
    for (auto& c : FUpdateComponents) {
        if (!c) continue;
        // Each component has its own try block, so one that cannot be unprepared does not keep the
        // others from being handled.
        try {
            c->UnPrepare();
            for (int i = 0; i < c->Params().Count(); ++i) {
                TDAParam* p = c->Params()[i];
                if (p->ValueCount() > 1) p->SetValueCount(1);
                if (p->IsSharedObject()) p->SetParamObject(nullptr);
            }
        } catch (...) {
            // Unpreparing a dead statement is not worth reporting.
        }
    }
    FLockTrStarted = ltsNone;
}

// ===========================================================================
// Locks and savepoints
// ===========================================================================

std::string TDADataSetUpdater::GetSavepointName(bool CachedUpdateLock) {
    // The two prefixes keep a row's savepoint apart from that of the whole cache: "LOCK_Orders"
    // and "LOCK_CU_Orders" for a dataset named Orders. A long name is cut at its end to 30
    // characters, so the prefix remains.
    const std::string name = (CachedUpdateLock ? "LOCK_CU_" : "LOCK_") + FDADataSet->Name();
    return name.substr(0, 30);
}

// Tells whether one locking select can also do the refresh before an edit. A complete lock
// statement of the user's own rules it out, while a bare FOR clause does not, because
// GetUpdateStatement puts it under the refresh text. So does a separate refresh text or
// FullRefresh when roBeforeEdit is set.
bool TDADataSetUpdater::CanRefreshByLock() {
    if (!RefreshByLockAllowed()) return false;
    const std::string lockText =
        FDADataSet->HasUpdateSQL(stLock) ? Trim(FDADataSet->UpdateSQL(stLock).Text()) : std::string();
    if (!lockText.empty() && !StartsWithWord(lockText, "FOR")) return false;
    const bool hasRefreshText =
        FDADataSet->HasUpdateSQL(stRefresh) && !Trim(FDADataSet->UpdateSQL(stRefresh).Text()).empty();
    return !((FDADataSet->RefreshOptions() & RefreshBit(roBeforeEdit)) &&
             (hasRefreshText || FDADataSet->Options().FullRefresh()));
}

// Marks the point a lock can be rolled back to. In an active transaction that is a savepoint, if
// the provider has them; otherwise a transaction is started, and FLockTrStarted records which
// level of lock started it.
void TDADataSetUpdater::SetSavepoint(const std::string& Name, bool CachedUpdateLock) {
    TDATransaction* t = FDADataSet->UsedUpdateTransaction();
    if (!t) return;
    if (t->GetActive()) {
        if (SavepointAllowed()) t->DoSavepoint(Name);
        // With cached updates a row lock leaves the state alone, because it may still describe the
        // lock of the whole cache, which outlives the row's.
        if (!InCachedUpdates())
            FLockTrStarted = ltsNone;
        else if (CachedUpdateLock)
            FLockTrStarted = ltsBeforeLockCachedUpdates;
    } else {
        t->StartTransaction();
        FLockTrStarted = CachedUpdateLock ? ltsOnLockCachedUpdates : ltsOnLock;
    }
    // From now on CheckUpdateQuery runs the statements in this transaction, so that the change is
    // made where its lock is held.
    FFixedTransaction = t;
}

void TDADataSetUpdater::RollbackToSavepoint(const std::string& Name, bool CachedUpdateLock) {
    if (!FFixedTransaction) return;
    TDATransaction* t = FFixedTransaction;
    try {
        // The transaction was started by this very lock and holds nothing older, so it is rolled
        // back as a whole.
        if ((!CachedUpdateLock && FLockTrStarted == ltsOnLock) ||
            (CachedUpdateLock && FLockTrStarted == ltsOnLockCachedUpdates)) {
            t->Rollback();
            FLockTrStarted = ltsNone;
        } else if (!SavepointAllowed()) {
            // With no savepoints the lock can be given up only by rolling back the transaction,
            // and with it what was done there before. Where several transactions are supported,
            // the retaining form is used.
            TCustomDAConnection* connection = FDADataSet->UsedConnection();
            if (connection && connection->IsMultipleTransactionsSupported())
                t->DoRollbackRetaining();
            else
                t->Rollback();
            FLockTrStarted = ltsNone;
        } else {
            t->DoRollbackToSavepoint(Name);
            if (CachedUpdateLock && FLockTrStarted == ltsBeforeLockCachedUpdates) FLockTrStarted = ltsNone;
        }
    } catch (...) {
        // Giving a lock up must not hide the error that made us give it up.
    }
    // When a row's lock is undone while the cache's lock still stands, the transaction stays
    // fixed, so that the remaining cached changes are applied in it.
    if (!(InCachedUpdates() && FLockTrStarted != ltsNone)) FFixedTransaction = nullptr;
}

void TDADataSetUpdater::SetLockSavepoint() {
    SetSavepoint(GetLockSavepointName(), false);
}

void TDADataSetUpdater::SetLockCachedUpdatesSavepoint() {
    SetSavepoint(GetLockCachedUpdatesSavepointName(), true);
}

void TDADataSetUpdater::RollbackToLockSavepoint() {
    RollbackToSavepoint(GetLockSavepointName(), false);
}

void TDADataSetUpdater::RollbackToLockCachedUpdatesSavepoint() {
    RollbackToSavepoint(GetLockCachedUpdatesSavepointName(), true);
}

void TDADataSetUpdater::ResetLockCachedUpdatesSavepoint() {
    // Forgets the lock without rolling anything back; what the transaction did is left for its own
    // commit or rollback.
    FFixedTransaction = nullptr;
    FLockTrStarted = ltsNone;
}

void TDADataSetUpdater::PrepareUpdate() {
    if (OldCachedUpdateLockMode && InCachedUpdates()) return;
    const bool cached = InCachedUpdates();
    TStatementTypes kinds = 0;
    // A record inserted into the cache and not applied yet has no row on the server to read.
    const bool wantRefresh = (FDADataSet->RefreshOptions() & RefreshBit(roBeforeEdit)) &&
                             !(cached && FDADataSet->UpdateStatus() == usInserted &&
                               FDADataSet->InternalGetUpdateResult() != urApplied);
    if (wantRefresh) {
        // The refresh is run by itself at once when the lock cannot do it; otherwise it joins the
        // lock below, and both need one statement.
        if (!CanRefreshByLock())
            PerformRefreshRecord();
        else
            kinds |= StatementBit(stRefresh);
    }
    // A record already in edit state or with a pending cached change was dealt with when that
    // change began, so it is not locked again.
    if (FDADataSet->LockMode() == lmPessimistic && FDADataSet->State() != dsEdit &&
        (!cached || !HasPendingChange()))
        kinds |= StatementBit(stLock);
    if (kinds == 0) return;
    platform::ScopeFail undo([&] { UndoLock(cached); });
    // The cache's savepoint is set before the row's, so that the row's lock can be rolled back
    // alone later.
    if (HasStatement(kinds, stLock)) {
        if (cached) PrepareCachedUpdate();
        SetLockSavepoint();
    }
    PerformSQL(std::string(), kinds);
}

void TDADataSetUpdater::PrepareDelete() {
    if (OldCachedUpdateLockMode && InCachedUpdates()) return;
    const bool cached = InCachedUpdates();
    // The row of a pending cached change is not locked a second time; other lock modes do nothing
    // before a delete.
    if (FDADataSet->LockMode() != lmPessimistic || (cached && HasPendingChange())) return;
    platform::ScopeFail undo([&] { UndoLock(cached); });
    if (cached) PrepareCachedUpdate();
    PerformLock();
}

void TDADataSetUpdater::UnPrepareAppendUpdateDelete() {
    if (OldCachedUpdateLockMode && InCachedUpdates()) return;
    if (FDADataSet->LockMode() != lmPessimistic || FDADataSet->State() == dsInsert) return;
    const bool cached = InCachedUpdates();
    // The lock of a row with a pending change must last until the change is applied or canceled,
    // so leaving the edit does not release it.
    if (cached && HasPendingChange()) return;
    UndoLock(cached);
}

// On a failed change this runs under a ScopeFail: when the unlock fails too,
// the change's own error is the one reported.
void TDADataSetUpdater::UndoLock(bool UnPrepareCached) {
    // The row's lock goes first and the cache's after it, the reverse of the order in which they
    // were taken.
    PerformUnLock();
    if (UnPrepareCached) UnPrepareCachedUpdate();
}

void TDADataSetUpdater::PerformLock() {
    // An empty dataset has no row to lock, and no savepoint is set for it either.
    if (FDADataSet->Eof() && FDADataSet->Bof() && FDADataSet->IsEmpty()) return;
    FDADataSet->UpdateCursorPos();
    // The savepoint has to precede the lock statement; set after it, a rollback to it would leave
    // the row locked.
    SetLockSavepoint();
    PerformSQL(std::string(), StatementBit(stLock));
}

void TDADataSetUpdater::PerformUnLock() {
    RollbackToLockSavepoint();
}

// The lock of the whole cache matters only with pessimistic locking and cached updates. Callers
// pass false to act while the cache holds no updated or deleted record, before the first change or
// after the last, and true to act while it still holds some.
bool TDADataSetUpdater::CachedLockSavepointApplies(bool WithChanges) {
    if (OldCachedUpdateLockMode || FDADataSet->LockMode() != lmPessimistic || !InCachedUpdates())
        return false;
    TData* data = FDADataSet->Data();
    return data && data->HasUpdatedOrDeletedRecords() == WithChanges;
}

// Runs before a row is locked, so the savepoint is set for the first change and not again while
// the cache holds others.
void TDADataSetUpdater::PrepareCachedUpdate() {
    if (CachedLockSavepointApplies(false)) SetLockCachedUpdatesSavepoint();
}

void TDADataSetUpdater::FinishCachedUpdate() {
    if (CachedLockSavepointApplies(false)) ResetLockCachedUpdatesSavepoint();
}

void TDADataSetUpdater::UnPrepareCachedUpdate() {
    if (CachedLockSavepointApplies(false)) RollbackToLockCachedUpdatesSavepoint();
}

// Used when the cache is canceled: its changes are still there, and the rollback frees the rows
// they had locked.
void TDADataSetUpdater::UnLockCachedUpdate() {
    if (CachedLockSavepointApplies(true)) RollbackToLockCachedUpdatesSavepoint();
}

void TDADataSetUpdater::EndUpdate(bool Success) {
    if (!Success && FDADataSet->LockMode() == lmOptimistic) PerformUnLock();
    if (!FFixedTransaction || !FDADataSet->AutoCommit()) return;
    // Commits only a transaction that a lock started. One that was active before belongs to the
    // caller, and ending it here would commit the caller's other work.
    if (FLockTrStarted != ltsOnLock && FLockTrStarted != ltsOnLockCachedUpdates) return;
    TCustomDAConnection* connection = FDADataSet->UsedConnection();
    if (connection && connection->IsMultipleTransactionsSupported())
        FFixedTransaction->AutoCommitTransaction(connection->AutoCommit() && FDADataSet->AutoCommit());
    else
        FFixedTransaction->Commit();
    FFixedTransaction = nullptr;
    FLockTrStarted = ltsNone;
}

// Writes one record of a delta with the user's own statement for this kind. When neither the
// update object nor the dataset has one, the result is false and the resolver is left to generate
// its own.
bool TDADataSetUpdater::PerformPSUpdateRecord(TUpdateRecKind UpdateKind, TDataSet& Delta) {
    const TStatementType kind = UpdateKind == ukInsert   ? stInsert
                                : UpdateKind == ukDelete ? stDelete
                                                         : stUpdate;
    // A resolver generating its own statement for this record needs the
    // delta's key fields flagged: the detected ones when nothing names them.
    if (UpdateKind != ukDelete && PreventPSKeyFields && FDADataSet->PSGetKeyFields().empty())
        FDADataSet->PSDetectKeyFields(&Delta);
    const TStatementTypes types = static_cast<TStatementTypes>(1u << kind);
    TCustomDAUpdateSQL* object = FDADataSet->UpdateObject();
    const bool hasComponent = object && object->GetObjectIndex(kind);
    const bool hasText =
        (object && !object->GetSQLIndex(kind).empty()) ||
        (FDADataSet->HasUpdateSQL(kind) && !Trim(FDADataSet->UpdateSQL(kind).Text()).empty());
    if (!hasComponent && !hasText) return false;
    // Generating is switched off, so the statement can come only from the update object or the
    // dataset's update text.
    CheckUpdateSQL(std::string(), types, false);
    TDAParams& params = UpdateParams();
    for (int i = 0; i < params.Count(); ++i) {
        TDAParam* param = params.Items(i);
        const std::string& name = param->Name();
        // The parameters take their values from the delta and not from the current record:
        // "OLD_NAME" means the old value of NAME. A name the delta does not have leaves its
        // parameter as it is.
        const bool old = name.size() > 4 && SameText(name.substr(0, 4), "OLD_");
        TField* field = Delta.FindField(old ? name.substr(4) : name);
        if (!field) continue;
        Variant value = old ? field->OldValue() : field->NewValue();
        // An empty new value means the field was not changed, which is different from null; the
        // old value is then written back.
        if (!old && value.IsEmpty()) value = field->OldValue();
        param->SetDataType(field->DataType());
        param->SetAsVariant(value);
    }
    UpdateExecute(types);
    return true;
}
