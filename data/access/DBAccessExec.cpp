// The connection component once connected: its transactions, fail-over,
// SQL execution, cached updates of several data sets, name lists and
// copying.
#include "data/access/DAConnectDialog.h"
#include "data/access/DADataTypeMap.h"
#include "data/access/DASQLMonitor.h"
#include "data/access/DBAccess.h"
#include "net/CRVio.h"

#include "data/access/AccessAssert.h"
#include "data/access/CRConnectionPool.h"
#include "data/access/CRMetaData.h"
#include "data/access/DAConsts.h"
#include "data/access/detail/DBAccessHelpers.h"
#include "data/access/detail/PoolKeyRecorder.h"
#include "framework/DBParams.h"
#include "framework/NumberFormat.h"
#include "framework/Strings.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"

#include <algorithm>
using access_detail::EraseValue;

namespace {
// Lists the kinds whose whole range fits a signed 32-bit integer. varLongWord is left out because
// its upper half does not fit, and AssignParamValue handles it separately.
bool IsIntegerKind(const Variant& v) {
    switch (v.VType()) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
        return true;
    default:
        return false;
    }
}

// Picks the setter by the variant's kind so that the parameter gets a matching data type. A
// varLongWord goes through AsInt64 first: 3000000000 is above the signed 32-bit limit of
// 2147483647, yet fits in 64 bits and then in uint32. Everything else, nulls and strings included,
// keeps its own variant type through SetValue.
void AssignParamValue(TParam& p, const Variant& v) {
    if (IsIntegerKind(v))
        p.SetAsInteger(v.AsInteger());
    else if (v.VType() == varLongWord)
        p.SetAsLongWord(static_cast<std::uint32_t>(v.AsInt64()));
    else
        p.SetValue(v);
}

// Reads a metadata result row by row, by column name.
class RowReader {
public:
    // Keeps a bare pointer to the data, so the metadata request that supplied it has to stay alive
    // while rows are read.
    explicit RowReader(TData* data) : FData(data), FHelper(*data) {}
    bool Next() { return FHelper.NextRecord(); }
    // Tells a column that this result does not have from one that is merely empty; Text gives an
    // empty string for a missing column.
    bool Has(const std::string& column) const { return FData->FindField(column) != nullptr; }
    std::string Text(const std::string& column) {
        TFieldDesc* f = FData->FindField(column);
        if (!f) return std::string();
        Variant v = FHelper.GetFieldValue(f->FieldNo());
        return VarToStr(v);
    }

private:
    TData* FData;
    TDataHelper FHelper;
};

} // namespace
// ---- transactions ------------------------------------------------------------------------------------

TDATransaction* TCustomDAConnection::InternalDefTransaction() {
    CheckCreated();
    return FInternalDefTransaction.get();
}

int TCustomDAConnection::GetTransactionsCount() {
    CheckCreated();
    return static_cast<int>(FTransactions.size());
}

// The bounds check is at(): an index past the end throws std::out_of_range, and so does a negative
// one, since the cast turns it into a huge unsigned value.
TDATransaction* TCustomDAConnection::GetTransaction(int Index) {
    CheckCreated();
    return FTransactions.at(static_cast<size_t>(Index));
}

// A null FDefaultTransaction means that no outside transaction was assigned, and the built-in one
// owned by this connection takes its place.
TDATransaction* TCustomDAConnection::DefaultTransaction() {
    CheckCreated();
    return FDefaultTransaction ? FDefaultTransaction : FInternalDefTransaction.get();
}

void TCustomDAConnection::SetDefaultTransaction(TDATransaction* Value) {
    CheckCreated();
    // The built-in transaction is stored as null, so assigning it and assigning null both mean
    // going back to the built-in one, and the comparison below sees them as equal.
    if (Value == FInternalDefTransaction.get()) Value = nullptr;
    if (Value == FDefaultTransaction) return;
    if (FDefaultTransaction) {
        // DoRemoveTransaction ends in InternalRemoveTransaction, which sets FDefaultTransaction to
        // null, so the old pointer is held in a local while it is being unlinked.
        TDATransaction* old = FDefaultTransaction;
        RemoveFreeNotification(old);
        DoRemoveTransaction(old);
    }
    if (Value) {
        DoAddTransaction(Value);
        FreeNotification(Value);
    }
    FDefaultTransaction = Value;
}

// Adding a transaction twice has no effect. The methods that walk this list, such as
// ResetOnFatalError, therefore handle each transaction once.
void TCustomDAConnection::InternalAddTransaction(TDATransaction* Transaction) {
    if (std::find(FTransactions.begin(), FTransactions.end(), Transaction) == FTransactions.end())
        FTransactions.push_back(Transaction);
}

// Also clears the default when that very transaction goes, so that DefaultTransaction falls back
// to the built-in one instead of returning a pointer that is no longer listed.
void TCustomDAConnection::InternalRemoveTransaction(TDATransaction* Transaction) {
    EraseValue(FTransactions, static_cast<const TDATransaction*>(Transaction));
    if (FDefaultTransaction == Transaction) FDefaultTransaction = nullptr;
}

// The link has two sides: this connection lists the transaction and the transaction is told of the
// connection. DoRemoveTransaction undoes both in the opposite order.
void TCustomDAConnection::DoAddTransaction(TDATransaction* Transaction) {
    InternalAddTransaction(Transaction);
    Transaction->DoAddConnection(this);
}

void TCustomDAConnection::DoRemoveTransaction(TDATransaction* Transaction) {
    Transaction->DoRemoveConnection(this);
    InternalRemoveTransaction(Transaction);
}

// Where the provider runs one transaction at a time, an active one in the list is the one in
// effect, whichever object started it. Otherwise, or when none is active, the default transaction
// is used.
TDATransaction* TCustomDAConnection::UsedTransaction() {
    CheckCreated();
    if (!IsMultipleTransactionsSupported())
        for (TDATransaction* t : FTransactions)
            if (t->GetActive()) return t;
    return DefaultTransaction();
}

bool TCustomDAConnection::DetectInTransaction(bool CheckNested) {
    CheckCreated();
    // The nested check is passed on just for the built-in transaction; the other transactions are
    // asked with false whatever the caller requested.
    for (TDATransaction* t : FTransactions)
        if (t->DetectInTransaction(CheckNested && t == FInternalDefTransaction.get())) return true;
    return false;
}

void TCustomDAConnection::StartTransaction() {
    DefaultTransaction()->StartTransaction();
}
void TCustomDAConnection::Commit() {
    DefaultTransaction()->Commit();
}
void TCustomDAConnection::Rollback() {
    DefaultTransaction()->Rollback();
}
void TCustomDAConnection::DoCommitRetaining() {
    if (TDATransaction* t = DefaultTransaction()) t->DoCommitRetaining();
}
void TCustomDAConnection::DoRollbackRetaining() {
    if (TDATransaction* t = DefaultTransaction()) t->DoRollbackRetaining();
}
void TCustomDAConnection::DoSavepoint(const std::string& Name) {
    if (TDATransaction* t = DefaultTransaction()) t->DoSavepoint(Name);
}
void TCustomDAConnection::DoRollbackToSavepoint(const std::string& Name) {
    if (TDATransaction* t = DefaultTransaction()) t->DoRollbackToSavepoint(Name);
}
void TCustomDAConnection::DoReleaseSavepoint(const std::string& Name) {
    if (TDATransaction* t = DefaultTransaction()) t->DoReleaseSavepoint(Name);
}

// Changes the provider's property but leaves FAutoCommit alone, which is how RestoreAutoCommit
// knows the value to put back. Without a provider connection both do nothing.
void TCustomDAConnection::SuppressAutoCommit() {
    if (FIConnection) FIConnection->SetProp(prAutoCommit, false);
}

void TCustomDAConnection::RestoreAutoCommit() {
    if (FIConnection) FIConnection->SetProp(prAutoCommit, FAutoCommit);
}

// ---- fail-over ------------------------------------------------------------------------------------------

void TCustomDAConnection::PushOperation(TConnLostCause Operation, bool AllowFailOver) {
    if (!Options().LocalFailover()) return;
    if (FOperationsStack.size() == FOperationsStack.capacity())
        FOperationsStack.reserve(FOperationsStack.size() + 50);
    FOperationsStack.push_back({Operation, AllowFailOver});
}

TConnLostCause TCustomDAConnection::PopOperation() {
    if (!Options().LocalFailover() || FOperationsStack.empty()) return clUnknown;
    const TConnLostCause op = FOperationsStack.back().Operation;
    FOperationsStack.pop_back();
    return op;
}

// A running transaction forbids fail-over unless it can be restored afterwards, because its
// uncommitted work is lost with the link. Transactions without a provider object, or not started,
// do not stand in the way.
bool TCustomDAConnection::IsFailOverAllowed() {
    for (TDATransaction* t : FTransactions) {
        TCRTransaction* it = t->FITransaction;
        if (it && it->GetInTransaction() && !it->CanRestoreAfterFailover()) return false;
    }
    return true;
}

// Finds the operation to blame for a lost link by walking the stack from the innermost entry
// outwards and keeping the highest TConnLostCause, so the order of that enum's values matters. It
// also raises FConnectCount on the way, so a second call for the same error would count again.
TConnLostCause TCustomDAConnection::DetectConnLostCause(TComponent* Component) {
    TConnLostCause result = clUnknown;
    bool allow = true;
    TDAConnectionClient* named = nullptr;
    for (TDAConnectionClient* c : FClients)
        if (c->DAClientComponent() == Component) named = c;
    const bool countsImplicitUse =
        named && ((named->DAClientKind() == TDAClientKind::DataSet && !named->DAClientIsQuery()) ||
                  named->DAClientKind() == TDAClientKind::SQL);
    for (auto it = FOperationsStack.rbegin(); it != FOperationsStack.rend(); ++it) {
        // The comparison is strict: among entries with the same cause the innermost one decides
        // whether fail-over is allowed.
        if (it->Operation > result) {
            result = it->Operation;
            allow = it->AllowFailOver;
        }
        if ((result == clExecute || result == clOpen) && countsImplicitUse) ++FConnectCount;
        // Nothing outside a connect attempt is looked at. If the login prompt should be shown, the
        // cause is reported as unknown, which by default makes DoError raise the error instead of
        // repeating the connect.
        if (result == clConnect) {
            if (FShouldShowPrompt) result = clUnknown;
            break;
        }
    }
    if (!allow) result = clUnknown;
    // These causes may depend on work done earlier in a transaction, so one that cannot be
    // restored turns the cause into clUnknown.
    if ((result == clExecute || result == clOpen || result == clServiceQuery || result == clTransStart) &&
        !IsFailOverAllowed())
        result = clUnknown;
    return result;
}

void TCustomDAConnection::ResetOnFatalError() {
    // Works on a copy, so the loop stays valid even if resetting a transaction changes
    // FTransactions.
    std::vector<TDATransaction*> transactions = FTransactions;
    for (TDATransaction* t : transactions)
        t->Reset();
}

void TCustomDAConnection::RestoreAfterFailOver() {
    for (TDATransaction* t : FTransactions)
        t->Restore();
}

// Decides what happens after an error and reports it through the reference parameters: Reconnect
// to link again, Reexecute to repeat the operation, Fail to raise. Fatal errors, meaning a lost
// link, go through the reconnect checks. ReconnectAttempt is 0 for the first report and higher for
// errors during later attempts; monitoring, resetting transactions and dropping the link happen on
// the first report alone.
void TCustomDAConnection::DoError(Exception& E, bool& Fail, bool& Reconnect, bool& Reexecute,
                                  int ReconnectAttempt, TConnLostCause& ConnLostCause) {
    ConnLostCause = clUnknown;
    auto* da = dynamic_cast<EDAError*>(&E);
    if (da && ReconnectAttempt == 0) TCustomDASQLMonitor::DBError(SQLMonitorClass(), *da);
    const bool fatal = da && da->IsFatalError();
    TComponent* component = da ? da->Component() : nullptr;
    if (fatal) {
        ConnLostCause = DetectConnLostCause(component);
        // Reconnecting is considered in three cases: a live link was lost on the first report, a
        // local fail-over attempt failed, or a connect failed in disconnected mode. Open
        // transactions must then be restorable, except under clConnectionApply, where ApplyUpdates
        // starts its transactions and applies the changes again.
        Reconnect = ((GetConnected() && ReconnectAttempt == 0) ||
                     (Options().LocalFailover() && ReconnectAttempt > 0) ||
                     (Options().DisconnectedMode() && ConnLostCause == clConnect)) &&
                    (IsFailOverAllowed() || ConnLostCause == clConnectionApply);
        // Data sets can veto the reconnect, because a new link does not carry over their server
        // state. A prepared data set always does.
        for (TDAConnectionClient* c : FClients) {
            if (!Reconnect) break;
            if (c->DAClientKind() != TDAClientKind::DataSet) continue;
            if (c->DAClientPrepared()) {
                Reconnect = false;
                break;
            }
            // A data set with rows still to be fetched would lose the rest. It is exempt when the
            // lost operation was a transaction start, when another data set was being opened, or
            // when this data set was itself being refreshed.
            if (c->DAClientActive() && !c->DAClientFetchAll() && !c->DAClientAllFetched()) {
                const bool exempt = ConnLostCause == clTransStart ||
                                    (ConnLostCause == clOpen && c->DAClientComponent() != component) ||
                                    (ConnLostCause == clRefresh && c->DAClientComponent() == component);
                if (!exempt) Reconnect = false;
            }
        }
        // A prepared SQL command that is idle vetoes too, since its prepared statement belongs to
        // the lost link. One that is executing does not.
        for (TDAConnectionClient* c : FClients) {
            if (!Reconnect) break;
            if (c->DAClientKind() == TDAClientKind::SQL && c->DAClientPrepared() && !c->DAClientExecuting())
                Reconnect = false;
        }
    }
    if (Reconnect && Options().LocalFailover()) {
        // The default mode is to raise for clUnknown and clExecute, as the statement may have
        // taken effect before the link broke. With no handler, clOpen gives rmReconnectExecute,
        // hence Reconnect and Reexecute true and Fail false; clExecute gives rmRaise, hence
        // Reconnect and Reexecute false and Fail true. OnConnectionLost may change the mode.
        TRetryMode mode =
            (ConnLostCause == clUnknown || ConnLostCause == clExecute) ? rmRaise : rmReconnectExecute;
        if (OnConnectionLost) OnConnectionLost(this, component, ConnLostCause, mode);
        Reconnect = mode != rmRaise;
        // An unknown cause is never repeated here. A lost connect is repeated under any mode but
        // rmRaise, since for it reconnecting and repeating are the same thing.
        Reexecute = (mode == rmReconnectExecute && ConnLostCause != clUnknown) ||
                    (ConnLostCause == clConnect && mode != rmRaise);
        Fail = !Reexecute;
    }
    // OnError is skipped when the operation will be repeated, so the application does not hear of
    // an error that may yet be recovered. Otherwise its handler can still change Fail.
    if (!Reexecute && OnError && da) OnError(this, *da, Fail);
    // Marks the provider connection as unusable and tells its pool, if it has one, to invalidate
    // as well.
    if (fatal && FIConnection) {
        FIConnection->SetIsValid(false);
        if (FIConnection->Pool()) FIConnection->Pool()->Invalidate();
    }
    if (fatal && ReconnectAttempt == 0) ResetOnFatalError();
    // FInProcessError stops a further fatal error raised while the link is being dropped from
    // entering this branch again.
    if (fatal && ReconnectAttempt == 0 && !Reconnect && !FInProcessError) {
        FInProcessError = true;
        DropLostLink();
        FInProcessError = false;
    }
}

void TCustomDAConnection::DropLostLink() {
    // This runs inside the error routine of the operation that lost the
    // link: that operation's data set, command and record set are still on
    // the stack. A full Disconnect would close every client (data sets free
    // their rows, commands their statements) right under it. Only the link
    // goes: the component reads as disconnected, clients keep what they
    // hold as in disconnected mode, and the next operation connects again.
    if (!FIConnection) return;
    try {
        FIConnection->Disconnect();
    } catch (...) {
        // The link is gone already; the reported error is what matters.
    }
}

// ---- SQL execution
// ------------------------------------------------------------------------------------------

Variant TCustomDAConnection::ExecSQL(const std::string& Text) {
    return ExecSQL(Text, {});
}

// Values are matched to parameters by position. Surplus values are ignored, and parameters beyond
// the last value are not touched. The result is the value of the result parameter, or Null when
// the statement has none; ExecSQLEx and the procedure calls return a default-constructed Variant
// in that case.
Variant TCustomDAConnection::ExecSQL(const std::string& Text, const std::vector<Variant>& Params) {
    CheckCommand();
    FCommand->SetSQLText(Text);
    TParams& params = FCommand->GetParams();
    // Where the provider supports it, parameters are passed as input and output, so the statement
    // can also hand values back through them; ParamByName reads them afterwards.
    const TParamType type = FCommand->IsInOutParamSupported() ? ptInputOutput : ptUnknown;
    for (int i = 0; i < params.Count() && i < static_cast<int>(Params.size()); ++i) {
        params[i]->SetParamType(type);
        AssignParamValue(*params[i], Params[static_cast<size_t>(i)]);
    }
    TParam* result = FCommand->FindResultParam();
    FCommand->Execute();
    return result ? result->Value() : Null();
}

namespace {

// Name/value pairs of ExecSQLEx and ExecProcEx; a single Null means none.
std::vector<std::pair<std::string, Variant>> NamedValues(const std::vector<Variant>& Params) {
    std::vector<std::pair<std::string, Variant>> pairs;
    if (Params.size() == 1 && Params[0].IsNull()) return pairs;
    // Names and values alternate, so the count must be even and each even position must hold a
    // string: {"id", 5, "name", "x"} gives the pairs id=5 and name=x, while {"id", 5, "name"}
    // throws.
    if (Params.size() % 2 != 0) throw Exception(dacons::SInvalidParamsArray);
    for (size_t i = 0; i < Params.size(); i += 2) {
        if (!VarIsStr(Params[i])) throw Exception(dacons::SInvalidParamsArray);
        pairs.emplace_back(Params[i].AsString(), Params[i + 1]);
    }
    return pairs;
}

} // namespace

Variant TCustomDAConnection::ExecSQLEx(const std::string& Text, const std::vector<Variant>& Params) {
    // Checked before the command is touched, so a malformed array leaves the previous SQL text and
    // parameters in place.
    const auto pairs = NamedValues(Params);
    CheckCommand();
    FCommand->SetSQLText(Text);
    TParams& params = FCommand->GetParams();
    const TParamType type = FCommand->IsInOutParamSupported() ? ptInputOutput : ptUnknown;
    for (const auto& [name, value] : pairs) {
        TParam* p = params.ParamByName(name);
        p->SetParamType(type);
        AssignParamValue(*p, value);
    }
    TParam* result = FCommand->FindResultParam();
    FCommand->Execute();
    return result ? result->Value() : Variant();
}

// Builds the call from the procedure's name and fills its parameters in order, leaving out the
// result parameter. For a function with a result and arguments a and b, the values {1, 2}
// therefore set a=1 and b=2.
Variant TCustomDAConnection::ExecProc(const std::string& Name, const std::vector<Variant>& Params) {
    CheckCommand();
    FCommand->SetSQLText(std::string());
    FCommand->CreateProcCall(Name, true, false);
    TParam* result = FCommand->FindResultParam();
    TParams& params = FCommand->GetParams();
    size_t next = 0;
    for (int i = 0; i < params.Count(); ++i) {
        TParam* p = params[i];
        if (p == result) continue;
        if (next < Params.size())
            AssignParamValue(*p, Params[next++]);
        else if (p->ParamType() == ptInput)
            p->SetBound(false);
    }
    FCommand->Execute();
    return result ? result->Value() : Variant();
}

Variant TCustomDAConnection::ExecProcEx(const std::string& Name, const std::vector<Variant>& Params) {
    const auto pairs = NamedValues(Params);
    CheckCommand();
    FCommand->SetSQLText(std::string());
    FCommand->CreateProcCall(Name, true, false);
    TParam* result = FCommand->FindResultParam();
    TParams& params = FCommand->GetParams();
    // All input parameters start as not bound, and then the named ones get their values. An input
    // the caller did not name thus stays apart from one given an explicit Null.
    for (int i = 0; i < params.Count(); ++i)
        if (params[i]->ParamType() == ptInput) params[i]->SetBound(false);
    for (const auto& [name, value] : pairs)
        params.ParamByName(name)->SetValue(value);
    FCommand->Execute();
    return result ? result->Value() : Variant();
}

// Reaches the parameters of the command that the Exec methods share, so what it returns belongs to
// the latest call; the next one replaces the SQL text.
TParam* TCustomDAConnection::ParamByName(const std::string& Name) {
    CheckCommand();
    return FCommand->GetParams().ParamByName(Name);
}

// ---- cached updates of several data sets ------------------------------------------------------------------

void TCustomDAConnection::ApplyUpdates() {
    std::vector<TDAConnectionClient*> dataSets;
    for (TDAConnectionClient* c : FClients)
        if (c->DAClientKind() == TDAClientKind::DataSet) dataSets.push_back(c);
    ApplyUpdates(dataSets);
}

// Applies the cached changes of several data sets as one unit: collect the transactions, start
// them, apply each data set, end the transactions, then tell the data sets. A lost link repeats
// the whole pass, and any other error rolls back and is passed on.
void TCustomDAConnection::ApplyUpdates(const std::vector<TDAConnectionClient*>& DataSets) {
    std::vector<TDATransaction*> transactions;
    std::vector<TDAConnectionClient*> collected;
    for (TDAConnectionClient* d : DataSets) {
        // Ownership is checked for closed data sets too. A wrong one throws before any transaction
        // is started or any change is sent.
        if (d->DAClientConnection() != this) {
            const TComponent* c = d->DAClientComponent();
            throw EDatabaseError(Format(dacons::SNotOwnedDataSet, {c ? c->Name() : std::string(), Name()}));
        }
        if (d->DAClientActive() && d->DAClientCachedUpdates()) {
            TDATransaction* t = d->DAClientUpdateTransaction();
            if (!t) throw Exception(dacons::STransactionNotAssigned);
            // Data sets may share an update transaction; it is listed once so that it is started
            // and ended once.
            if (std::find(transactions.begin(), transactions.end(), t) == transactions.end())
                transactions.push_back(t);
            collected.push_back(d);
        }
    }
    // Whether fail-over is allowed is worked out before the transactions below are started, so it
    // reflects just the work that was already open when the call began.
    PushOperation(clConnectionApply, IsFailOverAllowed());
    {
        platform::ScopeExit cleanup([&] { PopOperation(); });
        std::vector<bool> startedHere(transactions.size(), false);
        // A transaction started here ends here; one that was already running
        // goes on, retaining, where the provider can.
        auto endAll = [&](bool Commit) {
            for (size_t i = 0; i < transactions.size(); ++i) {
                // A rollback passes over transactions that are not active, for instance when
                // starting an earlier one failed.
                if (!Commit && !transactions[i]->GetActive()) continue;
                // With two transactions, one started here and one already running, and
                // ApplyUpdatesInTransaction on, the first is committed and the second is committed
                // retaining. If the provider has no multiple transactions, the second is left open
                // for whoever started it.
                if (!ApplyUpdatesInTransaction() || startedHere[i]) {
                    if (Commit)
                        transactions[i]->Commit();
                    else
                        transactions[i]->Rollback();
                } else if (IsMultipleTransactionsSupported()) {
                    if (Commit)
                        transactions[i]->DoCommitRetaining();
                    else
                        transactions[i]->DoRollbackRetaining();
                }
            }
        };
        bool first = true;
        for (;;) {
            try {
                for (size_t i = 0; i < transactions.size(); ++i) {
                    // Noted on the first pass alone. After a fail-over RestoreAfterFailOver may
                    // have made a transaction active again, and asking then would make one started
                    // here look like the caller's.
                    if (first) startedHere[i] = !transactions[i]->GetActive();
                    if (!transactions[i]->GetActive()) transactions[i]->StartTransaction();
                }
                for (TDAConnectionClient* d : collected) {
                    // Auto-commit is off while the data set applies, so its rows are not committed
                    // one by one and a later failure can still undo them. The guard restores the
                    // setting even when applying throws.
                    const bool autoCommit = d->DAClientAutoCommit();
                    d->SetDAClientAutoCommit(false);
                    platform::ScopeExit cleanup([&] { d->SetDAClientAutoCommit(autoCommit); });
                    d->DAClientApplyUpdates();
                }
                // With auto-commit off the transactions stay open after success, and the caller
                // has to commit or roll back.
                if (FAutoCommit) endAll(true);
                break;
            } catch (const EFailOver&) {
                RestoreAfterFailOver();
                first = false;
            } catch (...) {
                // Not a cleanup guard: a lost link (above) is retried, any
                // other failure undoes the half-applied changes.
                endAll(false);
                throw;
            }
        }
    }
    // A failure above throws past this loop, so no data set is told its updates are committed
    // unless all of them were applied.
    for (TDAConnectionClient* d : collected)
        d->DAClientCommitUpdates();
}

// ---- name lists
// ----------------------------------------------------------------------------------------------

namespace {

// Runs one metadata request on the provider connection's reader.
class MetaRequest {
public:
    // Needs a provider connection. FMeta is kept as a member because the data is read after the
    // constructor returns, so callers keep the request in scope for as long as their RowReader.
    MetaRequest(TCustomDAConnection& Connection, const std::string& Kind, TStrings& Restrictions) {
        TCRConnection* c = Connection.IConnection();
        ACCESS_ASSERT(c != nullptr, dacons::SAssertionFailure, "DBAccess");
        FMeta = c->GetMetaDataClass().Create();
        TDATransaction* t = Connection.DefaultTransaction();
        FData = FMeta->GetMetaData(c, t ? t->ITransaction() : nullptr, Kind, Restrictions);
    }
    TData* Data() const { return FData; }

private:
    std::unique_ptr<TCRMetaData> FMeta;
    TData* FData = nullptr;
};

std::string QuotePart(TSQLInfo& info, const std::string& part) {
    return info.QuoteIfNeed(part);
}

} // namespace

void TCustomDAConnection::GetTableNames(TStrings& List, bool AllTables, bool OnlyTables) {
    InternalConnect();
    // Balances InternalConnect on every way out, including an exception from the metadata request.
    platform::ScopeExit cleanup([&] { InternalDisconnect(); });
    TStringList restrictions;
    if (!AllTables) restrictions.Add("SCOPE=LOCAL");
    if (OnlyTables) restrictions.Add("TABLE_TYPE=TABLE");
    MetaRequest request(*this, "tables", restrictions);
    TSQLInfo& info = *FIConnection->GetSQLInfo();
    RowReader rows(request.Data());
    List.BeginUpdate();
    List.Clear();
    const std::string defaultSchema = DefaultTableSchema();
    while (rows.Next()) {
        std::string name = QuotePart(info, rows.Text("TABLE_NAME"));
        const std::string schema = rows.Text("TABLE_SCHEMA");
        // The full name grows from right to left: table T, schema S and catalog C give C.S.T, and
        // empty parts are left out. The shorter list adds a schema only when it differs from the
        // default: with default "public", a table orders in schema Sales is listed as
        // Sales.orders.
        if (AllTables) {
            if (!schema.empty()) name = QuotePart(info, schema) + "." + name;
            const std::string catalog = rows.Text("TABLE_CATALOG");
            if (!catalog.empty()) name = QuotePart(info, catalog) + "." + name;
        } else if (!defaultSchema.empty() && !schema.empty() && LowerCase(schema) != defaultSchema) {
            name = schema + "." + name;
        }
        List.Add(name);
    }
    List.EndUpdate();
}

// Does not connect by itself as the other lists do, so the provider connection must exist before
// the call.
void TCustomDAConnection::GetDatabaseNames(TStrings& List) {
    TStringList restrictions;
    MetaRequest request(*this, "Databases", restrictions);
    RowReader rows(request.Data());
    List.BeginUpdate();
    List.Clear();
    while (rows.Next())
        List.Add(rows.Text("DATABASE_NAME"));
    List.EndUpdate();
}

void TCustomDAConnection::GetStoredProcNames(TStrings& List, bool AllProcs) {
    InternalConnect();
    platform::ScopeExit cleanup([&] { InternalDisconnect(); });
    TStringList restrictions;
    if (!AllProcs) restrictions.Add("SCOPE=LOCAL");
    MetaRequest request(*this, "procedures", restrictions);
    TSQLInfo& info = *FIConnection->GetSQLInfo();
    RowReader rows(request.Data());
    List.BeginUpdate();
    List.Clear();
    while (rows.Next()) {
        std::string name = QuotePart(info, rows.Text("PROCEDURE_NAME"));
        // Packages and overloads are not reported by every provider, so the column is looked for
        // first. Package P, procedure RUN and overload 2 give P.RUN, then the provider's
        // separator, then 2.
        if (rows.Has("PROCEDURE_PACKAGE")) {
            const std::string package = rows.Text("PROCEDURE_PACKAGE");
            if (!package.empty()) name = QuotePart(info, package) + "." + name;
        }
        if (AllProcs) {
            const std::string schema = rows.Text("PROCEDURE_SCHEMA");
            if (!schema.empty()) name = QuotePart(info, schema) + "." + name;
            const std::string catalog = rows.Text("PROCEDURE_CATALOG");
            if (!catalog.empty()) name = QuotePart(info, catalog) + "." + name;
        }
        if (rows.Has("OVERLOAD")) {
            const std::string overload = rows.Text("OVERLOAD");
            if (!overload.empty()) name += info.ProcedureOverloadSeparator() + overload;
        }
        List.Add(name);
    }
    List.EndUpdate();
}

void TCustomDAConnection::GetFieldNames(const std::string& TableName, TStrings& List) {
    InternalConnect();
    platform::ScopeExit cleanup([&] { InternalDisconnect(); });
    TStringList restrictions;
    restrictions.Add("SCOPE=LOCAL");
    restrictions.Add("TABLE_NAME=" + TableName);
    MetaRequest request(*this, "columns", restrictions);
    TSQLInfo& info = *FIConnection->GetSQLInfo();
    RowReader rows(request.Data());
    List.BeginUpdate();
    List.Clear();
    while (rows.Next())
        List.Add(QuotePart(info, rows.Text("COLUMN_NAME")));
    List.EndUpdate();
}

// Takes two requests: the first finds the name of the table's primary key constraint, the second
// lists constraint columns and keeps those under that name. Without a primary key the list stays
// empty, as it was cleared beforehand.
void TCustomDAConnection::GetKeyFieldNames(const std::string& TableName, TStrings& List) {
    InternalConnect();
    platform::ScopeExit cleanup([&] { InternalDisconnect(); });
    List.BeginUpdate();
    List.Clear();
    TStringList restrictions;
    restrictions.Add("SCOPE=LOCAL");
    restrictions.Add("TABLE_NAME=" + TableName);
    std::string constraint;
    {
        // The inner block releases this request and its reader before the second request is made.
        MetaRequest request(*this, "Constraints", restrictions);
        RowReader rows(request.Data());
        while (rows.Next())
            if (rows.Text("CONSTRAINT_TYPE") == "PRIMARY KEY") {
                constraint = rows.Text("CONSTRAINT_NAME");
                break;
            }
    }
    if (!constraint.empty()) {
        MetaRequest request(*this, "ConstraintColumns", restrictions);
        TSQLInfo& info = *FIConnection->GetSQLInfo();
        RowReader rows(request.Data());
        while (rows.Next())
            if (rows.Text("CONSTRAINT_NAME") == constraint)
                List.Add(QuotePart(info, rows.Text("COLUMN_NAME")));
    }
    List.EndUpdate();
}

// ---- copying
// ---------------------------------------------------------------------------------------------------

void TCustomDAConnection::AssignConnectOptions(TCustomDAConnection* Source) {
    SetUsername(Source->FUsername);
    SetPassword(Source->FPassword);
    SetServer(Source->FServer);
}

// Makes this component use the provider link of another one. Its own link is closed first, even if
// the pooling check then throws. A null source detaches the provider connection, and assigning the
// component to itself does nothing.
void TCustomDAConnection::AssignConnect(TCustomDAConnection* Source) {
    if (Source == this) return;
    Disconnect();
    if (FPooling || (Source && Source->FPooling)) throw Exception(dacons::SOperationNotAllowedWithPooling);
    if (!Source) {
        if (FIConnection) FIConnection->AssignConnect(nullptr);
        return;
    }
    AssignConnectOptions(Source);
    // Brings both sides into step: a provider object is created here if just the source has one,
    // and freed if just this side has one, so the hand-over below runs with both present.
    if (Source->FIConnection && !FIConnection) CreateIConnection();
    if (!Source->FIConnection && FIConnection) FreeIConnection();
    if (Source->FIConnection && FIConnection) {
        FIConnection->AssignConnect(Source->FIConnection.get());
        // The adopted link may already be inside a transaction, in which case the default
        // transaction of this component has to be prepared for it.
        if (FIConnection->GetInternalTransaction()->GetInTransaction())
            DefaultTransaction()->PrepareTransaction(false);
    }
}

// Copies settings and event handlers but not the link itself, which is the job of AssignConnect. A
// source of another class is left to the base class.
void TCustomDAConnection::Assign(const TPersistent* Source) {
    const auto* src = dynamic_cast<const TCustomDAConnection*>(Source);
    if (!src) {
        TComponent::Assign(Source);
        return;
    }
    auto* s = const_cast<TCustomDAConnection*>(src);
    SetUsername(s->FUsername);
    SetPassword(s->FPassword);
    SetServer(s->FServer);
    FLoginPrompt = s->FLoginPrompt;
    // The pooling options go before the pooling switch, so that when pooling is turned on the
    // copied options are already in place.
    PoolingOptions().Assign(&s->PoolingOptions());
    SetPooling(s->FPooling);
    OnError = s->OnError;
    SetConvertEOL(s->FConvertEOL);
    Options().Assign(&s->Options());
    SetAutoCommit(s->FAutoCommit);
    AfterConnect = s->AfterConnect;
    BeforeConnect = s->BeforeConnect;
    AfterDisconnect = s->AfterDisconnect;
    BeforeDisconnect = s->BeforeDisconnect;
    OnLogin = s->OnLogin;
    SetIOHandler(s->FIOHandler);
    // The contents are copied rather than the pointer, so each connection keeps its own SSL
    // options object; nothing is copied if either side has none.
    if (FSSLOptions && s->FSSLOptions) FSSLOptions->Assign(s->FSSLOptions.get());
}
