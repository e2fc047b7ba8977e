// The transaction component: starting, committing and rolling back over its
// connections, savepoints, retaining, implicit use and its properties.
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
using access_detail::MustBeOverrided;
// ---- TDATransaction
// ---------------------------------------------------------------------------------------------

TDATransaction::TDATransaction(TComponent* Owner) : TComponent(Owner) {
    // The null test on Owner comes first, so a transaction created without an owner simply gets
    // false here. Loaded clears the flag again.
    FDesignCreate = Owner && (Owner->ComponentState() & csDesigning);
}

// The order matters: FDestroying is set before closing because CloseTransaction reads it,
// ClearRefs still needs the provider transaction to detach connections from it, and only then is
// that object freed. Errors from the close are swallowed because a destructor must not throw.
TDATransaction::~TDATransaction() {
    FDestroying = true;
    try {
        CloseTransaction(true);
    } catch (...) {
    }
    ClearRefs();
    FreeITransaction();
}

void TDATransaction::Loaded() {
    TComponent::Loaded();
    FDesignCreate = false;
}

// Only ttMTS is resolved here. Any other type ends in MustBeOverrided, so a descendant has to
// supply its own class.
TCRTransactionClass TDATransaction::GetITransactionClass() {
    if (FTransactionType == ttMTS) return ClassRefOf<TMTSTransaction, TCRTransaction>();
    MustBeOverrided();
}

// Value is the object to use, and Owned carries its ownership when this component created it. For
// a shared transaction Owned is null and the connection keeps ownership. Isolation level and
// read-only are pushed in here, so values set before a provider object existed still take effect.
void TDATransaction::SetITransaction(TCRTransaction* Value, std::unique_ptr<TCRTransaction> Owned) {
    FOwnedITransaction.reset();
    FITransaction = Value;
    FOwnedITransaction = std::move(Owned);
    if (FITransaction) {
        FITransaction->SetProp(prIsolationLevel, static_cast<unsigned char>(FIsolationLevel));
        FITransaction->SetProp(prTransactionReadOnly, FReadOnly);
        FITransaction->SetOnError([this](Exception& E, bool& Fail) { DoError(E, Fail); });
        FITransaction->SetComponent(this);
    }
}

// With a shared transaction FOwnedITransaction is empty, so only the pointer is dropped and the
// connection's object lives on.
void TDATransaction::FreeITransaction() {
    FOwnedITransaction.reset();
    FITransaction = nullptr;
}

// Makes FITransaction match the current settings, replacing it only when it doesn't. Preparing and
// restoring both pass through here before they use the provider object.
void TDATransaction::CheckITransaction() {
    if (FShareTransaction) {
        // The connection's own provider transaction, whatever its class.
        ACCESS_ASSERT(FDefaultConnection && FDefaultConnection->IConnection(), dacons::SAssertionFailure,
                      "DBAccess");
        TCRTransaction* shared = FDefaultConnection->IConnection()->GetInternalTransaction();
        if (FITransaction == shared) return;
        FreeITransaction();
        SetITransaction(shared, nullptr);
        return;
    }
    const TCRTransactionClass cls = GetITransactionClass();
    // The class must match exactly. An object of another class is thrown away, and SetITransaction
    // then sets up the new one.
    if (cls.IsExactClassOf(FITransaction)) return;
    FreeITransaction();
    std::unique_ptr<TCRTransaction> t = cls.Create();
    TCRTransaction* raw = t.get();
    SetITransaction(raw, std::move(t));
}

bool TDATransaction::DetectInTransaction(bool) {
    return FITransaction && FITransaction->GetInTransaction();
}

void TDATransaction::CheckActive() {
    if (!GetActive()) throw Exception(dacons::SCantExecuteOnInactiveTransaction);
}

void TDATransaction::CheckInactive() {
    if (GetActive()) throw Exception(dacons::SCantExecuteOnActiveTransaction);
}

TCustomDAConnection* TDATransaction::UsedConnection() {
    if (FDefaultConnection) return FDefaultConnection;
    return FConnections.empty() ? nullptr : FConnections.front();
}

// With CheckOnly every connection must already be open and nothing is connected. Without it,
// connections in disconnected mode are opened here, while the others must be open beforehand.
// Either way the provider transaction exists afterwards and has been given the connections'
// provider objects.
void TDATransaction::PrepareTransaction(bool CheckOnly) {
    for (TCustomDAConnection* c : FConnections)
        if ((!c->Options().DisconnectedMode() || CheckOnly) && !c->GetConnected())
            throw Exception(dacons::SConnectionInTransactionNotActive);
    if (!CheckOnly) {
        for (size_t i = 0; i < FConnections.size(); ++i) {
            TCustomDAConnection* c = FConnections[i];
            if (!c->Options().DisconnectedMode()) continue;
            // Runs only when InternalConnect throws. If the third of three disconnected-mode
            // connections fails, i is 2, so entries 0 to 2 are visited and those that are
            // connected get disconnected again.
            platform::ScopeFail undo([&] {
                for (size_t j = 0; j <= i; ++j) {
                    TCustomDAConnection* d = FConnections[j];
                    if (d->Options().DisconnectedMode() && d->GetConnected()) d->InternalDisconnect();
                }
            });
            c->InternalConnect();
        }
    }
    CheckITransaction();
    // Ends up true only if each connection is in disconnected mode; one ordinary connection makes
    // it false, and an empty list leaves it true. ReleaseTransaction uses it to decide whether the
    // last user may close the transaction.
    FDisconnectedMode = true;
    for (TCustomDAConnection* c : FConnections) {
        if (c->IConnection()) FITransaction->AddConnection(c->IConnection());
        FDisconnectedMode = FDisconnectedMode && c->Options().DisconnectedMode();
    }
    // A check-only pass leaves this false, so UnPrepareTransaction does nothing after it and
    // EndTransaction still does the full preparation.
    FPrepared = !CheckOnly;
}

void TDATransaction::UnPrepareTransaction() {
    if (!FPrepared) return;
    // Cleared before the connections are touched, so a nested call returns at once.
    FPrepared = false;
    FTrStartCount = 0;
    FExplicitlyStarted = false;
    FUnCommitedStatementCount = 0;
    // The loops walk a copy, so a disconnect that changes FConnections cannot invalidate them.
    std::vector<TCustomDAConnection*> connections = FConnections;
    // Counterpart of SuppressAutoCommit in StartTransaction. It runs for all such connections
    // before the first one is disconnected.
    for (TCustomDAConnection* c : connections)
        if (!c->IsMultipleTransactionsSupported()) c->RestoreAutoCommit();
    for (TCustomDAConnection* c : connections)
        c->InternalDisconnect();
}

namespace {
// Only the default connection supplies a monitor. Without one the result is null, even if
// FConnections has entries, and the trace entries receive that null.
TDASQLMonitorClass MonitorOf(const TDATransaction* T) {
    return T->DefaultConnection() ? T->DefaultConnection()->SQLMonitorClass() : nullptr;
}

// Reports a transaction operation before and after it runs.
struct TransactionTrace {
    using Entry = void (*)(TDASQLMonitorClass, TObject*, unsigned&, bool);
    // The constructor sends the before entry and Done the after entry. There is no destructor
    // doing this, so an operation that throws never sends its after entry.
    TransactionTrace(TDATransaction* T, Entry E) : FT(T), FEntry(E), FMonitor(MonitorOf(T)) {
        FEntry(FMonitor, FT, FId, true);
    }
    void Done() { FEntry(FMonitor, FT, FId, false); }
    TDATransaction* FT;
    Entry FEntry;
    TDASQLMonitorClass FMonitor;
    // Passed by reference to both calls, so a value stored by the first is still there for the
    // second.
    unsigned FId = 0;
};

struct SavepointTrace {
    using Entry = void (*)(TDASQLMonitorClass, TObject*, const std::string&, unsigned&, bool);
    SavepointTrace(TDATransaction* T, Entry E, const std::string& Name)
        : FT(T), FEntry(E), FMonitor(MonitorOf(T)), FName(Name) {
        FEntry(FMonitor, FT, FName, FId, true);
    }
    void Done() { FEntry(FMonitor, FT, FName, FId, false); }
    TDATransaction* FT;
    Entry FEntry;
    TDASQLMonitorClass FMonitor;
    // Held by reference, so the caller's string has to outlive the trace. The savepoint methods
    // pass their own parameter, which does.
    const std::string& FName;
    unsigned FId = 0;
};
} // namespace

void TDATransaction::StartTransaction() {
    CheckInactive();
    TransactionTrace trace(this, &TCustomDASQLMonitor::TRStart);
    // A connection limited to one transaction cannot take a second. This is tested before
    // PrepareTransaction, so a refusal opens no connections.
    for (TCustomDAConnection* c : FConnections)
        if (!c->IsMultipleTransactionsSupported() && c->DetectInTransaction(false))
            throw Exception(dacons::SMultipleTransactionsNotSupported);
    PrepareTransaction(false);
    // The clTransStart operation is pushed, and the connection restored after a failover, only
    // when there is exactly one connection. With two or more this is null and those steps are
    // skipped.
    TCustomDAConnection* single = FConnections.size() == 1 ? FConnections.front() : nullptr;
    if (single) single->PushOperation(clTransStart, single->IsFailOverAllowed());
    StartWait();
    // Runs on success and on failure alike, undoing StartWait and PushOperation. An inactive
    // transaction at this point means the start failed, so the connections are let go as well.
    auto finish = [&] {
        StopWait();
        if (single) single->PopOperation();
        if (!GetActive()) {
            std::vector<TCustomDAConnection*> connections = FConnections;
            for (TCustomDAConnection* c : connections)
                c->InternalDisconnect();
        }
    };
    {
        platform::ScopeExit cleanup([&] { finish(); });
        // Repeats until the start succeeds or an exception leaves the loop. Only a failover whose
        // cause is clTransStart is retried, and PrepareTransaction must run again first to
        // reconnect and hand over the connections.
        for (;;) {
            try {
                FITransaction->StartTransaction();
                break;
            } catch (const EFailOver& e) {
                if (e.ConnLostCause() != clTransStart) throw;
                if (single) single->RestoreAfterFailOver();
                PrepareTransaction(false);
            }
        }
    }
    for (TCustomDAConnection* c : FConnections)
        if (!c->IsMultipleTransactionsSupported()) c->SuppressAutoCommit();
    // An explicit start counts as one user. GainTransaction overwrites both fields after calling
    // this method for an implicit start.
    FTrStartCount = 1;
    FExplicitlyStarted = true;
    trace.Done();
    if (OnStart) OnStart(this);
}

// Tells only the clients that use this transaction, and only on connections that allow several
// transactions. The client list is copied because a notified client may change it.
void TDATransaction::CloseDataSets() {
    for (TCustomDAConnection* c : FConnections) {
        if (!c->IsMultipleTransactionsSupported()) continue;
        std::vector<TDAConnectionClient*> clients = c->FClients;
        for (TDAConnectionClient* client : clients)
            if (client->DAClientUsedTransaction() == this) client->ConnectionChanged(c, false);
    }
}

void TDATransaction::Commit() {
    EndTransaction(true);
}

void TDATransaction::Rollback() {
    EndTransaction(false);
}

// Commit and Rollback share this path. It has no check for an active transaction; an unprepared
// one is prepared first. The monitor's after entry and the event follow only on success, once the
// cleanup has run, so a handler already sees the counters reset.
void TDATransaction::EndTransaction(bool Commit) {
    if (!FPrepared) PrepareTransaction(false);
    TransactionTrace trace(this, Commit ? &TCustomDASQLMonitor::TRCommit : &TCustomDASQLMonitor::TRRollback);
    StartWait();
    {
        platform::ScopeExit finish([&] {
            // If the provider is still in a transaction, for instance after a failed commit, the
            // preparation is kept, so the caller can still roll back over the same connections.
            if (!FITransaction || !FITransaction->GetInTransaction()) UnPrepareTransaction();
            StopWait();
        });
        CloseDataSets();
        if (Commit)
            FITransaction->Commit();
        else
            FITransaction->Rollback();
    }
    trace.Done();
    if (TNotifyEvent& done = Commit ? OnCommit : OnRollback) done(this);
}

void TDATransaction::DoCommitRetaining() {
    EndRetaining(true);
}

void TDATransaction::DoRollbackRetaining() {
    EndRetaining(false);
}

// The transaction goes on afterwards, so datasets stay open, the connections stay prepared and
// FTrStartCount is untouched. Only the count of uncommitted statements returns to zero, and only
// when the provider call succeeded.
void TDATransaction::EndRetaining(bool Commit) {
    CheckActive();
    TransactionTrace trace(this, Commit ? &TCustomDASQLMonitor::TRCommitRetaining
                                        : &TCustomDASQLMonitor::TRRollbackRetaining);
    if (Commit)
        FITransaction->CommitRetaining();
    else
        FITransaction->RollbackRetaining();
    trace.Done();
    FUnCommitedStatementCount = 0;
    if (TNotifyEvent& done = Commit ? OnCommitRetaining : OnRollbackRetaining) done(this);
}

void TDATransaction::DoSavepoint(const std::string& Name) {
    // Preparing in check-only mode means a savepoint call never opens a connection; a closed one
    // raises an error instead.
    if (!FPrepared) PrepareTransaction(true);
    SavepointTrace trace(this, &TCustomDASQLMonitor::TRSavepoint, Name);
    FITransaction->Savepoint(Name);
    trace.Done();
}

void TDATransaction::DoReleaseSavepoint(const std::string& Name) {
    if (!FPrepared) PrepareTransaction(true);
    SavepointTrace trace(this, &TCustomDASQLMonitor::TRReleaseSavepoint, Name);
    FITransaction->ReleaseSavepoint(Name);
    trace.Done();
}

void TDATransaction::DoRollbackToSavepoint(const std::string& Name) {
    if (!FPrepared) PrepareTransaction(true);
    SavepointTrace trace(this, &TCustomDASQLMonitor::TRRollbackToSavepoint, Name);
    FITransaction->RollbackToSavepoint(Name);
    trace.Done();
}

// Counts implicit users. The first one starts the transaction unless it is already active. After
// an explicit start the count is already 1, so the next user makes it 2 and nothing is started.
void TDATransaction::GainTransaction() {
    const int count = ++FTrStartCount;
    if (count == 1 && !GetActive()) {
        StartTransaction();
        // StartTransaction has just marked the start as explicit. This must be undone, or
        // AutoCommitTransaction would ask CanAutoCommitExplicitTransaction before committing.
        FExplicitlyStarted = false;
    }
    FTrStartCount = count;
}

// With one user left the transaction is really committed; with two or more it is commit retaining,
// so the others keep theirs. When no commit is due, the statement is counted instead, and
// ReleaseTransaction then leaves the transaction open.
void TDATransaction::AutoCommitTransaction(bool NeedCommit) {
    if (NeedCommit && (!FExplicitlyStarted || CanAutoCommitExplicitTransaction())) {
        if (FTrStartCount == 1)
            Commit();
        else if (FTrStartCount > 1)
            DoCommitRetaining();
    } else {
        ++FUnCommitedStatementCount;
    }
}

// Counts above 1 just go down, for example from 3 to 2. The last user closes the transaction only
// in disconnected mode with no uncommitted statements. With some pending, the count drops to 0 but
// the transaction stays open.
void TDATransaction::ReleaseTransaction() {
    if (FTrStartCount == 1) {
        if (FDisconnectedMode) {
            if (FUnCommitedStatementCount == 0)
                CloseTransaction(false);
            else
                --FTrStartCount;
        }
    } else if (FTrStartCount > 1) {
        --FTrStartCount;
    }
}

// Any close action other than taCommit rolls back. Force swallows errors, and for an EDAError it
// also resets the provider transaction. During destruction a fatal EDAError is dropped even
// without Force.
void TDATransaction::CloseTransaction(bool Force) {
    if (!GetActive()) return;
    try {
        if (FDefaultCloseAction == taCommit)
            Commit();
        else
            Rollback();
    } catch (const EDAError& e) {
        if (FDestroying && e.IsFatalError()) return;
        if (!Force) throw;
        if (FITransaction) FITransaction->Reset();
    } catch (...) {
        if (!Force) throw;
    }
}

void TDATransaction::Reset() {
    if (GetActive()) {
        // Saved for Restore, so it must be read before FTrStartCount is zeroed below. Zero means
        // there is nothing to restore.
        FFailOverSatus = FITransaction->CanRestoreAfterFailover() ? FTrStartCount : 0;
        for (TCustomDAConnection* c : FConnections) {
            std::vector<TDAConnectionClient*> clients = c->FClients;
            for (TDAConnectionClient* client : clients) {
                if (client->DAClientUsedTransaction() != this) continue;
                // One client's failure is ignored so that the remaining clients are still
                // disconnected.
                try {
                    client->DAClientDisconnect();
                } catch (...) {
                }
            }
        }
        // Calls the provider directly rather than Commit or Rollback, so no monitor entries or
        // events are raised here.
        try {
            if (FDefaultCloseAction == taCommit)
                FITransaction->Commit();
            else
                FITransaction->Rollback();
        } catch (...) {
            FITransaction->Reset();
        }
        if (FTrStartCount == 1) {
            std::vector<TCustomDAConnection*> connections = FConnections;
            for (TCustomDAConnection* c : connections)
                c->InternalDisconnect();
        }
    } else {
        FFailOverSatus = 0;
    }
    // Zeroed here too, because UnPrepareTransaction returns early when the transaction was not
    // prepared.
    FTrStartCount = 0;
    FExplicitlyStarted = false;
    FUnCommitedStatementCount = 0;
    UnPrepareTransaction();
}

// Starts the provider transaction directly, without OnStart or a monitor entry, and puts back the
// user count. If Reset saved 2, the count is 2 again.
void TDATransaction::Restore() {
    if (FFailOverSatus <= 0) return;
    if (!GetActive()) {
        CheckITransaction();
        FITransaction->StartTransaction();
    }
    FTrStartCount = FFailOverSatus;
}

// OnError fires first and may change Fail, but only for an EDAError. A fatal one then closes the
// transaction by force. FInProcessError stops recursion, since closing can report another error
// through this same callback.
void TDATransaction::DoError(Exception& E, bool& Fail) {
    auto* da = dynamic_cast<EDAError*>(&E);
    if (OnError && da) OnError(this, *da, Fail);
    if (!FInProcessError && da && da->IsFatalError()) {
        FInProcessError = true;
        try {
            CloseTransaction(true);
        } catch (...) {
        }
        FInProcessError = false;
    }
}

// An active MTS transaction takes the new connection in as it runs. Any other active transaction
// is closed first, and if that fails the exception leaves the list unchanged.
void TDATransaction::InternalAddConnection(TCustomDAConnection* Connection) {
    if (GetActive()) {
        if (FTransactionType == ttMTS) {
            if (Connection->IConnection()) FITransaction->AddConnection(Connection->IConnection());
        } else {
            CloseTransaction(false);
        }
    }
    if (std::find(FConnections.begin(), FConnections.end(), Connection) == FConnections.end())
        FConnections.push_back(Connection);
}

void TDATransaction::InternalRemoveConnection(TCustomDAConnection* Connection) {
    // Closed while the connection is still listed, so ending the transaction still reaches its
    // clients.
    if (GetActive() && FTransactionType != ttMTS) CloseTransaction(false);
    if (FDefaultConnection == Connection) FDefaultConnection = nullptr;
    EraseValue(FConnections, static_cast<const TCustomDAConnection*>(Connection));
    // A shared provider transaction belongs to the connection itself, so its connections are left
    // alone.
    if (!FShareTransaction && FITransaction && Connection->IConnection())
        FITransaction->RemoveConnection(Connection->IConnection());
}

// The link has two sides, this list and the connection's own record of its transactions.
// DoRemoveConnection takes down both.
void TDATransaction::DoAddConnection(TCustomDAConnection* Connection) {
    InternalAddConnection(Connection);
    Connection->InternalAddTransaction(this);
}

void TDATransaction::DoRemoveConnection(TCustomDAConnection* Connection) {
    InternalRemoveConnection(Connection);
    Connection->InternalRemoveTransaction(this);
}

void TDATransaction::SetDefaultConnection(TCustomDAConnection* Value) {
    if (Value == FDefaultConnection) return;
    if (FDefaultConnection) {
        TCustomDAConnection* old = FDefaultConnection;
        if (!FShareTransaction) RemoveFreeNotification(old);
        DoRemoveConnection(old);
    }
    if (Value) {
        DoAddConnection(Value);
        if (!FShareTransaction) FreeNotification(Value);
    }
    // Assigned last, because removing the old connection sets this field to null.
    FDefaultConnection = Value;
}

// A default connection being destroyed is only forgotten here; nothing is closed or called on it.
// It is erased from the list before the pointer that identifies it is cleared.
void TDATransaction::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == static_cast<TComponent*>(FDefaultConnection)) {
        EraseValue(FConnections, FDefaultConnection);
        FDefaultConnection = nullptr;
    }
}

void TDATransaction::ClearRefs() {
    while (!FConnections.empty())
        DoRemoveConnection(FConnections.back());
}

void TDATransaction::SetTransactionType(TTransactionType Value) {
    CheckInactive();
    // The provider object is of the old type's class, so it is dropped and CheckITransaction
    // creates a fitting one later.
    if (Value != FTransactionType) FreeITransaction();
    FTransactionType = Value;
}

void TDATransaction::SetIsolationLevel(TCRIsolationLevel Value) {
    CheckInactive();
    // The provider gets the value first, so if it refuses with an exception the stored level stays
    // as it was.
    if (FITransaction) FITransaction->SetProp(prIsolationLevel, static_cast<unsigned char>(Value));
    FIsolationLevel = Value;
}

void TDATransaction::SetReadOnly(bool Value) {
    CheckInactive();
    if (FITransaction) FITransaction->SetProp(prTransactionReadOnly, Value);
    FReadOnly = Value;
}
