// TCustomDADataSet: the operations a resolver of a client's changes uses:
// table, keys, default order and parameters of the dataset, statements run
// on the dataset's connection, and the update transaction.
#include "data/access/DADataSet.h"

#include "data/access/CRSQLInfo.h"
#include "data/access/DADataSetUpdater.h"
#include "framework/NumberFormat.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"

namespace {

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
    for (int i = 0; i < params.Count() && i < Args.Count(); ++i) {
        TDAParam* p = params[i];
        p->Assign(Args.Items(i));
        if (Trim(p->Name()).empty()) p->SetName(std::to_string(i + 1));
        if (p->ParamType() == ptUnknown) p->SetParamType(ptInput);
    }
    Target.SetDebug(Debug());
    Target.Execute();
}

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
    std::unique_ptr<TCustomDADataSet> ds = CreateUpdateDataSet();
    InternalPSExecuteStatement(SQL, Args, *ds);
    const int rows = ds->RowsAffected();
    ResultSet = std::move(ds);
    return rows;
}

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
    if (Values.Count() >= params.Count()) {
        params.Assign(&Values);
        return;
    }
    params.BeginUpdate();
    platform::ScopeExit cleanup([&] { params.EndUpdate(); });
    for (int i = 0; i < Values.Count(); ++i) {
        TParam* value = Values.Items(i);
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
            const int n = StrToIntDef(lexem, 0);
            if (n >= 1 && n <= FieldDefs().Count()) {
                last = FieldDefs()[n - 1]->Name();
                add(Fields, last);
            }
        } else if (code == lcIdent || code == lcString || code >= lxSQLFirst) {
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
    // The key columns are those the record set detects; an inactive dataset
    // is opened for the question and closed again.
    const bool opened = !Active() && UsedConnection();
    if (opened) Open();
    platform::ScopeExit close([&] {
        if (opened) Close();
    });
    TStringList keys;
    GetKeyFieldNames(keys);
    std::string names;
    for (int i = 0; i < keys.Count(); ++i) {
        TField* field = DataSet->FindField(keys[i]);
        if (!field) continue;
        field->SetProviderFlags(field->ProviderFlags() | (1u << pfInKey));
        names += (names.empty() ? "" : ";") + keys[i];
    }
    FPSCachedKeyFields = names;
}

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
