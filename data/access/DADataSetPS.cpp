// TCustomDADataSet: the operations a resolver of a client's changes uses:
// table, keys, default order and parameters of the dataset, statements run
// on the dataset's connection, and the update transaction.
#include "data/access/DADataSet.h"

#include "data/access/CRSQLInfo.h"
#include "data/access/DADataSetUpdater.h"
#include "framework/Cleanup.h"
#include "framework/NumberFormat.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"

namespace {

// Both the dataset and its connection must commit automatically before the PS methods open or end
// a transaction themselves. Otherwise the transaction is left to whoever controls it.
bool BothAutoCommit(TCustomDADataSet& D) {
    TCustomDAConnection* connection = D.UsedConnection();
    return D.AutoCommit() && connection && connection->AutoCommit();
}

} // namespace

bool TCustomDADataSet::PSInTransaction() {
    TDATransaction* t = UsedUpdateTransaction();
    return t && t->GetActive();
}

void TCustomDADataSet::PSStartTransaction() {
    if (!BothAutoCommit(*this)) return;
    if (TDATransaction* t = UsedUpdateTransaction()) t->StartTransaction();
}

// Applies the same test as PSStartTransaction, so auto commit must not change between the two
// calls, or the transaction started there would not be ended here.
void TCustomDADataSet::PSEndTransaction(bool Commit) {
    if (!BothAutoCommit(*this)) return;
    TDATransaction* t = UsedUpdateTransaction();
    if (!t) return;
    if (Commit)
        t->Commit();
    else
        t->Rollback();
}

void TCustomDADataSet::InternalPSExecuteStatement(const std::string& SQL, TParams& Args,
                                                  TCustomDADataSet& Target) {
    // "?" placeholders become :1, :2... ; quoted text is copied whole.
    std::unique_ptr<TSQLParser> parser = GetParserClass()(SQL);
    // Blanks are kept because the statement is rebuilt from its lexems. Comments are dropped, so a
    // question mark inside one is not numbered.
    parser->SetOmitBlank(false);
    parser->SetOmitComment(true);
    parser->SetUppered(false);
    parser->SetQuotedString(true);
    parser->SetDecSeparator('.');
    std::string text, lexem;
    int number = 0;
    for (int code = parser->GetNext(lexem); code != lcEnd; code = parser->GetNext(lexem))
        text += code == lxQuestion ? ":" + std::to_string(++number) : lexem;
    Target.SetSQLText(text);
    TDAParams& params = Target.Params();
    // Stops at the shorter list, so surplus arguments are ignored and surplus parameters keep what
    // SetSQLText gave them.
    for (int i = 0; i < params.Count() && i < Args.Count(); ++i) {
        TDAParam* p = params[i];
        p->Assign(Args.Items(i));
        // Assign may bring in an empty name. The parameter then gets its position back, 1 for the
        // first, matching the :1 written into the text.
        if (Trim(p->Name()).empty()) p->SetName(std::to_string(i + 1));
        if (p->ParamType() == ptUnknown) p->SetParamType(ptInput);
    }
    Target.SetDebug(Debug());
    Target.Execute();
}

// Runs on the updater's shared stCustom query, so the next user of that query finds this
// statement's text in it. Only the number of affected rows is returned.
int TCustomDADataSet::PSExecuteStatement(const std::string& SQL, TParams& Args) {
    CheckDataSetService();
    TDADataSetUpdater* updater = Updater();
    updater->CheckUpdateQuery(stCustom);
    TCustomDADataSet* query = updater->UpdateQuery();
    query->SetLockDebug(false);
    TCustomDAConnection* connection = UsedConnection();
    if (connection && connection->IsMultipleTransactionsSupported())
        query->SetTransaction(UsedUpdateTransaction());
    InternalPSExecuteStatement(SQL, Args, *query);
    return query->RowsAffected();
}

int TCustomDADataSet::PSExecuteStatement(const std::string& SQL, TParams& Args,
                                         std::unique_ptr<TCustomDADataSet>& ResultSet) {
    // The result has to outlive this call, so it gets a dataset of its own, which passes to the
    // caller. If execution fails, ResultSet keeps its earlier content.
    std::unique_ptr<TCustomDADataSet> ds = CreateUpdateDataSet();
    InternalPSExecuteStatement(SQL, Args, *ds);
    const int rows = ds->RowsAffected();
    ResultSet = std::move(ds);
    return rows;
}

// An open dataset asks its record set first and then uses the normalized updating table. A closed
// one takes the cached name, the updating table, or as a last resort the first table found by
// parsing the final SQL.
std::string TCustomDADataSet::PSGetTableName() {
    if (Active()) {
        if (FIRecordSet)
            if (TCRTableInfo* t = FIRecordSet->GetUpdatingTableInfo()) return t->TableName();
        return GetSQLInfo().NormalizeName(FUpdatingTable);
    }
    if (!FPSCachedTableName.empty()) return FPSCachedTableName;
    if (!FUpdatingTable.empty()) return FUpdatingTable;
    TCRTablesInfo tables(ClassRefOf<TCRTableInfo, TCRTableInfo, TCRTablesInfo*>());
    GetSQLInfo().ParseTablesInfo(FinalSQL(), tables);
    return tables.Count() > 0 ? GetSQLInfo().NormalizeName(tables[0]->TableName()) : std::string();
}

void TCustomDADataSet::PSReset() {
    if (!Active()) return;
    Close();
    Open();
}

void TCustomDADataSet::PSSetParams(TParams& Values) {
    if (Values.Count() == 0) return;
    TDAParams& params = Params();
    // With at least as many values as parameters, the whole list is replaced, names included. A
    // shorter list is merged below, which also guarantees that params[i] exists.
    if (Values.Count() >= params.Count()) {
        params.Assign(&Values);
        return;
    }
    params.BeginUpdate();
    platform::ScopeExit cleanup([&] { params.EndUpdate(); });
    for (int i = 0; i < Values.Count(); ++i) {
        TParam* value = Values.Items(i);
        // The name wins over the position. With parameters A, B and C, a single value named B
        // changes only B, while a single value whose name matches none of them goes to A.
        if (TParam* named = params.FindParam(value->Name())) {
            named->Assign(value);
            continue;
        }
        // By position the value lands in the parameter, which keeps its
        // name: the statement still refers to it.
        TParam* target = params[i];
        const std::string name = target->Name();
        target->Assign(value);
        target->SetName(name);
    }
}

void TCustomDADataSet::PSSetCommandText(const std::string& Text) {
    if (!Text.empty()) SetSQLText(Text);
}

// Returns false only when there is no order at all; true does not promise that a field was
// recognized. For "NAME DESC, 2" with CITY as the second column, Fields becomes "NAME;CITY" and
// DescFields "NAME".
bool TCustomDADataSet::PSGetDefaultOrder(std::string& Fields, std::string& DescFields) {
    Fields.clear();
    DescFields.clear();
    const std::string order = GetOrderBy();
    if (order.empty()) return false;
    std::unique_ptr<TSQLParser> parser = GetParserClass()(order);
    parser->SetOmitBlank(true);
    parser->SetOmitComment(true);
    parser->SetUppered(false);
    parser->SetQuotedString(false);
    parser->SetDecSeparator('.');
    auto add = [](std::string& list, const std::string& name) {
        if (!list.empty()) list += ";";
        list += name;
    };
    std::string last, lexem;
    for (int code = parser->GetNext(lexem); code != lcEnd; code = parser->GetNext(lexem)) {
        if (code == lcNumber) {
            // Positions in an order clause count from 1 and the definitions from 0. A number
            // outside the range is skipped, as is one that does not convert, since it becomes 0.
            const int n = StrToIntDef(lexem, 0);
            if (n >= 1 && n <= FieldDefs().Count()) {
                last = FieldDefs()[n - 1]->Name();
                add(Fields, last);
            }
        } else if (code == lcIdent || code == lcString || code >= lxSQLFirst) {
            // The direction follows its field, so it applies to the one remembered in last. Before
            // a field has been recognized it is ignored.
            if (SameText(lexem, "DESC")) {
                if (!last.empty()) add(DescFields, last);
            } else if (FindField(lexem)) {
                last = lexem;
                add(Fields, last);
            }
        }
    }
    return true;
}

// Flags on the fields come first and are not cached, so changes to them show at once. After that
// come the cached names, the KeyFields setting and finally detection, which may run the statement.
std::string TCustomDADataSet::PSGetKeyFields() {
    std::string flagged;
    for (TField* f : Fields())
        if (f->ProviderFlags() & (1u << pfInKey)) flagged += (flagged.empty() ? "" : ";") + f->FieldName();
    if (!flagged.empty()) return flagged;
    if (!FPSCachedKeyFields.empty()) return FPSCachedKeyFields;
    if (!FKeyFields.empty()) {
        FPSCachedKeyFields = FKeyFields;
        return FPSCachedKeyFields;
    }
    if (PreventPSKeyFields || !UsedConnection()) return std::string();
    PSDetectKeyFields(this);
    return FPSCachedKeyFields;
}

void TCustomDADataSet::PSDetectKeyFields(TDataSet* DataSet) {
    CheckDataSetService();
    // The key columns are those the record set detects. A closed dataset
    // that has not described its columns yet runs its statement for one
    // row and is put back as it was.
    TQuickOpenInfo info;
    const bool quick = !Active() && UsedConnection() && (!FIRecordSet || FIRecordSet->Fields().Count() == 0);
    if (quick) QuickOpen(info, false);
    std::string names;
    {
        platform::ScopeFail undo([&] {
            // The original error is the one reported, even if putting the dataset back fails as
            // well. On success Restore is called below instead, where its own errors do reach the
            // caller.
            if (quick) RunAfterFirstError([&] { Restore(info, true); });
        });
        TFieldDescArray keys;
        if (FIRecordSet) FIRecordSet->GetKeyFieldDescs(keys);
        for (TFieldDesc* desc : keys) {
            TField* field = DataSet->FindField(desc->Name());
            // A key column without a field in the given dataset is left out of both the flags and
            // the cached names.
            if (!field) continue;
            field->SetProviderFlags(field->ProviderFlags() | (1u << pfInKey));
            names += (names.empty() ? "" : ";") + desc->Name();
        }
    }
    if (quick) Restore(info, true);
    FPSCachedKeyFields = names;
}

// ===========================================================================
// One-row opens
// ===========================================================================

void TCustomDADataSet::QuickOpen(TQuickOpenInfo& Info, bool Refresh) {
    // The old settings are recorded before the early return, so Restore can be called in either
    // case. An open dataset is then used as it stands.
    Info.OldActive = Active();
    Info.OldDebug = FDebug;
    Info.OldFetchAll = GetFetchAll();
    Info.OldFetchRows = FFetchRows;
    if (Active() && !Refresh) return;
    // A failed open puts every setting back and is reported: a caller that
    // went on would take an empty answer for the statement's.
    platform::ScopeFail undo([&] { RunAfterFirstError([&] { Restore(Info, true); }); });
    SetDebug(false);
    SetFetchAll(false);
    Close();
    SetFetchRows(1);
    FQuickOpenInfo = &Info;
    // The pointer refers to the caller's Info and is set only while Execute runs, so it does not
    // outlast that object.
    platform::ScopeExit done([&] { FQuickOpenInfo = nullptr; });
    Execute();
}

// Each step runs on its own, so one failure does not keep the later settings from being restored.
// The first error is raised at the end.
void TCustomDADataSet::Restore(const TQuickOpenInfo& Info, bool RestoreActive) {
    TFirstError first;
    // Closed before FetchAll comes back: turning it on over the open one
    // row would fetch every row only to drop them.
    if (RestoreActive && (FFetchRows != Info.OldFetchRows || !Info.OldActive)) {
        first.Run([&] { Close(); });
        first.Run([&] { SetFetchRows(Info.OldFetchRows); });
    }
    if (FIRecordSet) first.Run([&] { FIRecordSet->SetOneRowOpen(false); });
    first.Run([&] { SetDebug(Info.OldDebug); });
    first.Run([&] { SetFetchAll(Info.OldFetchAll); });
    if (RestoreActive) first.Run([&] { SetActive(Info.OldActive); });
    first.Rethrow();
}

// An OnUpdateRecord handler replaces the built-in update entirely. The action starts as uaFail, so
// a handler that leaves it alone gives false; only uaApplied gives true.
bool TCustomDADataSet::PSUpdateRecord(TUpdateRecKind UpdateKind, TDataSet* Delta) {
    if (OnUpdateRecord) {
        TUpdateAction action = uaFail;
        OnUpdateRecord(Delta, UpdateKind, action);
        return action == uaApplied;
    }
    if (!Delta) return false;
    CheckDataSetService();
    return Updater()->PerformPSUpdateRecord(UpdateKind, *Delta);
}
