// The abstract provider layer: connection (caches, error routine, property
// ids), command (parameter scan, statement type, batch execution) and
// transaction.
#include "data/access/CRAccess.h"

#include "data/access/AccessAssert.h"
#include "data/access/DAConsts.h"
#include "data/storage/CRTimer.h"
#include "data/types/CRDataTypeMap.h"
#include "framework/Cleanup.h"
#include "framework/NumberFormat.h"
#include "framework/Text.h"
#include "net/CRVio.h"
#include "platform/ScopeExit.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

namespace {

// Reports an operation the base layer does not offer as a plain Exception, so callers can tell it
// from the assertion raised by MustBeOverrided. Being noreturn, it lets functions with a result
// type end in this call without a return statement.
[[noreturn]] void NotSupported() {
    throw Exception(dacons::SOperationNotSupported);
}

// Marks a method that a provider class has to replace. Reaching it is a broken invariant of the
// layer, hence an EAccessAssertion and not an ordinary error.
[[noreturn]] void MustBeOverrided() {
    ::AccessAssertFailed(dacons::SMustBeOverrided, "CRAccess");
}

// Keyword codes start at lxSQLFirst, so this one comparison covers them. ParseSQLParam uses it to
// let a keyword serve as a parameter name, as in ":select".
bool IsKeywordCode(int code) {
    return code >= lxSQLFirst;
}

} // namespace

// ---- TCRConnections ---------------------------------------------------------

int TCRConnections::IndexOf(const TCRConnection* Connection) const {
    // Compares pointers, not contents: two connections with equal settings are still different
    // entries.
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i] == Connection) return static_cast<int>(i);
    return -1;
}

void TCRConnections::Remove(TCRConnection* Connection) {
    // A connection that is not in the list is ignored. Only the pointer is erased; the connection
    // object itself is not destroyed.
    int i = IndexOf(Connection);
    if (i >= 0) FItems.erase(FItems.begin() + i);
}

// ---- TCRTransaction ---------------------------------------------------------

TCRTransaction::TCRTransaction() = default;
TCRTransaction::~TCRTransaction() = default;

// Returns true only when the list really changed. TMTSTransaction relies on that result to enlist
// a newly added connection once and to skip a duplicate.
bool TCRTransaction::AddConnection(TCRConnection* Connection) {
    if (FConnections.IndexOf(Connection) >= 0) return false;
    FConnections.Add(Connection);
    return true;
}

// False means the connection was not linked, which spares the distributed override from leaving a
// transaction the connection was not part of.
bool TCRTransaction::RemoveConnection(TCRConnection* Connection) {
    if (FConnections.IndexOf(Connection) < 0) return false;
    FConnections.Remove(Connection);
    return true;
}

bool TCRTransaction::SetProp(int Prop, const Variant& Value) {
    switch (Prop) {
    case prIsolationLevel:
        FIsolationLevel = static_cast<TCRIsolationLevel>(Value.AsInteger());
        return true;
    case prTransactionReadOnly:
        FReadOnly = Value.AsBoolean();
        return true;
    default:
        // UnknownProp does not return, which is why no return statement follows the switch. The
        // same pattern closes the other property methods.
        UnknownProp(Prop);
    }
}

bool TCRTransaction::GetProp(int Prop, Variant& Value) {
    switch (Prop) {
    case prIsolationLevel:
        Value = static_cast<unsigned char>(FIsolationLevel);
        return true;
    case prTransactionReadOnly:
        Value = FReadOnly;
        return true;
    default:
        UnknownProp(Prop);
    }
}

// Takes over the active state of another transaction; a null Source makes this one inactive.
// FNativeTransaction is cleared only when the result is active, otherwise it keeps its earlier
// value.
void TCRTransaction::AssignConnect(TCRTransaction* Source) {
    FActive = Source ? Source->FActive : false;
    if (FActive) FNativeTransaction = false;
}

void TCRTransaction::StartTransaction() {
    MustBeOverrided();
}

void TCRTransaction::Commit() {
    MustBeOverrided();
}

void TCRTransaction::Rollback() {
    MustBeOverrided();
}

// The retaining and savepoint operations are optional for a provider, so their base versions
// report an unsupported operation, while StartTransaction, Commit and Rollback above assert.
void TCRTransaction::CommitRetaining() {
    NotSupported();
}

void TCRTransaction::RollbackRetaining() {
    NotSupported();
}

void TCRTransaction::Savepoint(const std::string&) {
    NotSupported();
}

void TCRTransaction::ReleaseSavepoint(const std::string&) {
    NotSupported();
}

void TCRTransaction::RollbackToSavepoint(const std::string&) {
    NotSupported();
}

// Guards operations that need a running transaction. It asks GetInTransaction instead of reading
// FActive directly, as does its counterpart CheckInactive.
void TCRTransaction::CheckActive() {
    if (!GetInTransaction()) throw Exception(dacons::SCantExecuteOnInactiveTransaction);
}

void TCRTransaction::CheckInactive() {
    if (GetInTransaction()) throw Exception(dacons::SCantExecuteOnActiveTransaction);
}

// ---- TMTSTransaction --------------------------------------------------------

namespace {

// A fresh identifier for a distributed transaction: "mt_" and 32 random hex
// digits, short enough for a server's limit on prepared transaction names
// with a branch number after it.
std::string NewGlobalTransactionId() {
    static const char digits[] = "0123456789abcdef";
    // Four 32-bit words give eight hex digits each, 32 in all; with the three characters of the
    // prefix the id is 35 characters long, and 37 with a branch suffix such as "_1".
    std::random_device device;
    std::string id = "mt_";
    for (int i = 0; i < 4; ++i) {
        // Digits are taken from the low end of the word, so 0x1234ABCD is written as "dcba4321".
        // The order does not matter, as the text only has to be unique.
        std::uint32_t word = device();
        for (int j = 0; j < 8; ++j, word >>= 4)
            id += digits[word & 0xF];
    }
    return id;
}

// Turns a stored exception into text by throwing it again and catching it by type. The pointer
// must not be null, since std::rethrow_exception requires a real exception; callers pass
// current_exception from inside a handler or a failure they have tested first.
std::string MessageOf(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace

TMTSTransaction::~TMTSTransaction() = default;

// A connection added while the distributed transaction is running joins it at once; one added
// earlier is enlisted later by StartTransaction.
bool TMTSTransaction::AddConnection(TCRConnection* Connection) {
    bool changed = TCRTransaction::AddConnection(Connection);
    if (changed && GetInTransaction()) EnlistLink(Connection);
    return changed;
}

// The connection leaves the list first and then, if a transaction is running, its branch. From
// then on CompleteMTSTransaction no longer sees it, so its work is not part of the later commit.
bool TMTSTransaction::RemoveConnection(TCRConnection* Connection) {
    bool changed = TCRTransaction::RemoveConnection(Connection);
    if (changed && GetInTransaction()) UnEnlistLink(Connection);
    return changed;
}

void TMTSTransaction::StartTransaction() {
    CheckInactive();
    // Every connection is checked before anything is started, so one closed connection stops the
    // call while no branch has been opened and there is nothing to undo.
    for (int i = 0; i < FConnections.Count(); ++i)
        if (!FConnections[i]->GetConnected()) throw Exception(dacons::SConnectionInTransactionNotActive);
    StartMTSTransaction();
    // FActive is set before the guard is armed because Rollback begins with CheckActive. If the
    // third of three connections fails to enlist, the guard rolls back the two already in
    // FEnlisted and the enlist error goes on to the caller.
    FActive = true;
    platform::ScopeFail undo([&] { Rollback(); });
    for (int i = 0; i < FConnections.Count(); ++i)
        EnlistLink(FConnections[i]);
}

void TMTSTransaction::StartMTSTransaction() {
    // The isolation level is checked before the id is made. An unsupported level therefore throws
    // while FGlobalId and FEnlisted are unchanged and FActive is still unset.
    switch (FIsolationLevel) {
    case ilReadCommitted:
    case ilReadUnCommitted:
    case ilRepeatableRead:
    case ilIsolated:
        break;
    default:
        throw Exception(dacons::SMTSIsolationLevelNotSupported);
    }
    // A non-empty FGlobalId marks a started transaction; CompleteMTSTransaction asserts on it and
    // takes it away, so each start needs its own id.
    FGlobalId = NewGlobalTransactionId();
    FEnlisted.clear();
}

// Prepares the branches in order and stops at the first failure, which is thrown on. Prepared is a
// reference so that the count outlives the throw: if the second of three links fails, it is left
// at 1, and only the first branch counts as prepared. Both vectors must have the same length.
void TMTSTransaction::PrepareBranches(const std::vector<TCRConnection*>& Links,
                                      const std::vector<std::string>& BranchIds, size_t& Prepared) {
    for (Prepared = 0; Prepared < Links.size(); ++Prepared)
        Links[Prepared]->PrepareBranch(BranchIds[Prepared]);
}

// Ends the transaction in two phases. On commit all branches are prepared first, then the prepared
// ones are committed, or rolled back if any preparation failed. On rollback nothing is prepared,
// so the count stays 0 and the work is left to the UnEnlistLink loop. Errors are collected on the
// way and thrown only at the end.
void TMTSTransaction::CompleteMTSTransaction(bool Commit) {
    ACCESS_ASSERT(!FGlobalId.empty(), dacons::SAssertionFailure, "CRAccess");
    // The state is moved into locals before any provider call. Whatever fails below, the object is
    // already inactive, with no id and no enlisted links, and can be started again.
    FActive = false;
    const std::string id = std::move(FGlobalId);
    // A moved-from string or vector is valid but its content is unspecified, so both members are
    // cleared explicitly.
    FGlobalId.clear();
    const std::vector<TCRConnection*> links = std::move(FEnlisted);
    FEnlisted.clear();
    std::vector<std::string> branchIds;
    for (size_t i = 0; i < links.size(); ++i)
        branchIds.push_back(id + "_" + std::to_string(i + 1));

    std::exception_ptr failure;
    std::string unfinished; // branches left prepared, with what went wrong
    size_t prepared = 0;
    if (Commit) {
        try {
            PrepareBranches(links, branchIds, prepared);
        } catch (...) {
            // The failure is kept instead of thrown, because the branches prepared so far still
            // have to be rolled back. With three links and a failure on the second, branch 1 is
            // rolled back as a prepared branch, all three links are unenlisted, and then this
            // error is thrown again.
            failure = std::current_exception();
        }
    }
    // Every prepared branch is finished, one failure stopping none of the
    // others: all are committed once all were prepared, else rolled back.
    const bool commitPrepared = Commit && !failure;
    // Only the first "prepared" entries are visited; a branch whose preparation threw is not among
    // them.
    for (size_t i = 0; i < prepared; ++i) {
        try {
            if (commitPrepared)
                links[i]->CommitPreparedBranch(branchIds[i]);
            else
                links[i]->RollbackPreparedBranch(branchIds[i]);
        } catch (...) {
            // Branch ids and their messages are joined with "; ", so the final text names each
            // branch that could not be finished and why.
            unfinished += (unfinished.empty() ? "" : "; ") + branchIds[i] + " (" +
                          MessageOf(std::current_exception()) + ")";
        }
    }
    // The branches not prepared are still open blocks: rolled back here.
    for (TCRConnection* link : links) {
        try {
            // FEnlisted is already empty at this point, so UnEnlistLink finds nothing to erase and
            // merely tells the connection to leave.
            UnEnlistLink(link);
        } catch (...) {
            // Only the first failure is kept; a later error while leaving does not replace the
            // reason the transaction failed.
            if (!failure) failure = std::current_exception();
        }
    }
    // Branches left prepared take precedence over the original failure, since someone has to
    // finish them on the servers. The failure is then appended to the text and not lost.
    if (!unfinished.empty()) {
        std::string text =
            commitPrepared ? "The distributed transaction was committed, but these branches could not be "
                             "committed and may remain prepared on their servers: "
                           : "The distributed transaction was rolled back, but these branches could not be "
                             "rolled back and may remain prepared on their servers: ";
        text += unfinished;
        if (failure) text += "; the transaction failed with: " + MessageOf(failure);
        throw Exception(text);
    }
    if (failure) std::rethrow_exception(failure);
}

void TMTSTransaction::Commit() {
    CheckActive();
    CompleteMTSTransaction(true);
}

void TMTSTransaction::Rollback() {
    CheckActive();
    CompleteMTSTransaction(false);
}

// Passes the name on to the internal transaction of each linked connection, in list order; the
// distributed id plays no part. Whether savepoints work is decided by the provider, as the base
// TCRTransaction rejects them.
void TMTSTransaction::Savepoint(const std::string& Name) {
    for (int i = 0; i < FConnections.Count(); ++i)
        FConnections[i]->GetInternalTransaction()->Savepoint(Name);
}

void TMTSTransaction::ReleaseSavepoint(const std::string& Name) {
    for (int i = 0; i < FConnections.Count(); ++i)
        FConnections[i]->GetInternalTransaction()->ReleaseSavepoint(Name);
}

void TMTSTransaction::RollbackToSavepoint(const std::string& Name) {
    for (int i = 0; i < FConnections.Count(); ++i)
        FConnections[i]->GetInternalTransaction()->RollbackToSavepoint(Name);
}

void TMTSTransaction::EnlistLink(TCRConnection* Connection) {
    // The link is recorded only after Enlist has succeeded. A connection that refused to join is
    // thus not asked to leave when StartTransaction undoes its work.
    Connection->Enlist(this);
    FEnlisted.push_back(Connection);
}

void TMTSTransaction::UnEnlistLink(TCRConnection* Connection) {
    // The entry is erased before the connection is told, so an error from UnEnlist does not leave
    // the link in the list. A link that is not found is still unenlisted, which
    // CompleteMTSTransaction depends on.
    auto it = std::find(FEnlisted.begin(), FEnlisted.end(), Connection);
    if (it != FEnlisted.end()) FEnlisted.erase(it);
    Connection->UnEnlist(this);
}

// ---- TCRConnector -----------------------------------------------------------

std::unique_ptr<Exception> TCRConnector::CloneException(const Exception& E) {
    // Only the message is carried over; a derived exception comes back as a plain Exception.
    return std::make_unique<Exception>(E.Message());
}

void TCRConnector::Enlist(TMTSTransaction*) {
    throw Exception(dacons::SMTSNotSupported);
}

void TCRConnector::UnEnlist(TMTSTransaction*) {
    throw Exception(dacons::SMTSNotSupported);
}

// ---- TCRConnection ----------------------------------------------------------

TCRConnection::TCRConnection()
    : FHttpOptions(std::make_unique<THttpOptions>()), FProxyOptions(std::make_unique<TProxyOptions>()),
      FSSLOptions(std::make_unique<TSSLOptions>()) {
    // The HTTP options hold a raw pointer to the proxy options, and the connection owns both.
    // Replacing FProxyOptions with another object would require setting this pointer again; Assign
    // avoids that by copying values into the existing objects.
    FHttpOptions->SetProxyOptions(FProxyOptions.get());
}

TCRConnection::~TCRConnection() {
    // The cached objects go first: they may still refer to the transaction.
    FRecordSet.reset();
    FCommand.reset();
    FInternalTransaction.reset();
}

// The SQL description depends on the parser class, which only a command knows, so a temporary
// command is made to build it and is dropped afterwards.
std::unique_ptr<TSQLInfo> TCRConnection::CreateSQLInfo() {
    std::unique_ptr<TCRCommand> probe = GetCommandClass().Create();
    return probe->CreateSQLInfo();
}

std::unique_ptr<TCRMapRules> TCRConnection::CreateDataTypeMap() {
    return GetMapRulesClass().Create();
}

TCRMapRulesClass TCRConnection::GetMapRulesClass() {
    return ClassRefOf<TCRMapRules, TCRMapRules>();
}

// Distributed transactions are refused by default. A provider that takes part has to supply this
// method, UnEnlist and the three branch methods below, because TMTSTransaction uses all of them.
void TCRConnection::Enlist(TMTSTransaction*) {
    throw Exception(dacons::SMTSNotSupported);
}

void TCRConnection::UnEnlist(TMTSTransaction*) {
    throw Exception(dacons::SMTSNotSupported);
}

void TCRConnection::PrepareBranch(const std::string&) {
    throw Exception(dacons::SMTSNotSupported);
}

void TCRConnection::CommitPreparedBranch(const std::string&) {
    throw Exception(dacons::SMTSNotSupported);
}

void TCRConnection::RollbackPreparedBranch(const std::string&) {
    throw Exception(dacons::SMTSNotSupported);
}

// Defaults for record sets made by CreateRecordSet. GetRecordSet does not apply them again to a
// cached one, so a property changed by an earlier user is not reset here.
void TCRConnection::InitRecordSetProp(TCRRecordSet* RecordSet) {
    RecordSet->SetProp(prFlatBuffers, false);
    RecordSet->SetProp(prLongStrings, true);
    RecordSet->SetProp(prFetchAll, true);
}

TDBObject* TCRConnection::CreateObject(TDataType, TCRTransaction*) {
    NotSupported();
}

TSQLInfo* TCRConnection::GetSQLInfo() {
    // Built once and kept for the life of the connection. Commands attached to the connection
    // share this object through their own GetSQLInfo, so the pointer must not be freed by the
    // caller.
    if (!FSQLinfo) FSQLinfo = CreateSQLInfo();
    return FSQLinfo.get();
}

TCRMapRules* TCRConnection::DataTypeMap() {
    if (!FDataTypeMap) FDataTypeMap = CreateDataTypeMap();
    return FDataTypeMap.get();
}

TCRTransaction* TCRConnection::GetInternalTransaction() {
    // Made on first use: the provider's transaction class cannot be asked for
    // while the base part of the connection is being constructed.
    if (!FInternalTransaction) {
        FInternalTransaction = GetTransactionClass().Create();
        // The transaction is linked to its connection at creation; without this entry its
        // connection list would be empty.
        FInternalTransaction->AddConnection(this);
    }
    return FInternalTransaction.get();
}

// Passes an error to OnError and, if the routine asks for it, tries to reconnect. Fail goes back
// to the caller as the routine left it, except that giving up forces it to true. After a
// successful reconnect with reexecute set, EFailOver is thrown so that the operation can be
// repeated. Without a handler, attempt is 0 and reconnect false, so the loop ends after one pass.
void TCRConnection::DoError(Exception& E, bool& Fail) {
    // Errors raised while the handlers or the reconnect are running come back here; the flag stops
    // them from starting a second round inside the first.
    if (FInProcessError) return;
    int attempt = 0;
    bool reconnect;
    bool givenUp = false;
    do {
        // The routine is called before each attempt and sees true from the second one on, so a
        // retry continues unless it clears the flag. On the first call it has to ask for the
        // reconnect itself.
        reconnect = attempt > 0;
        bool reexecute = false;
        TConnLostCause cause = clUnknown;
        if (OnError) {
            FInProcessError = true;
            platform::ScopeExit cleanup([&] { FInProcessError = false; });
            OnError(E, Fail, reconnect, reexecute, attempt, cause);
        }
        if (reconnect) {
            // A server that is down would otherwise be hammered for as long
            // as the routine keeps asking: wait longer before each further
            // attempt, and give up after a bounded number of them.
            if (attempt > 0) std::this_thread::sleep_for(ReconnectDelay(attempt));
            FReconnected = false;
            FInProcessError = true;
            // The old link is closed only before the first attempt, with the timeout property set
            // to 1 during the call so that a dead link does not hold things up. The guard puts the
            // former value back even when Disconnect throws.
            if (attempt == 0) {
                try {
                    Variant timeout;
                    GetProp(prConnectionTimeout, timeout);
                    SetProp(prConnectionTimeout, 1);
                    platform::ScopeExit cleanup([&] { SetProp(prConnectionTimeout, timeout); });
                    Disconnect();
                } catch (...) {
                    // A link that is already broken may fail to close; the
                    // reconnect below decides.
                }
            }
            try {
                Connect(std::string());
                if (OnReconnectSuccess) OnReconnectSuccess();
                FReconnected = true;
            } catch (...) {
                // A failed Connect and an exception from OnReconnectSuccess count alike as a
                // failed attempt and lead to the next round.
                FReconnected = false;
            }
            FInProcessError = false;
            // The flag is cleared just before this throw, so the next error on the connection is
            // handled again. If the routine did not ask for reexecution, the loop simply ends with
            // the link restored.
            if (FReconnected && reexecute) throw EFailOver(cause);
            ++attempt;
            if (!FReconnected && attempt >= MaxReconnectAttempts) {
                // The operation is not repeated, so its error must reach the
                // caller whatever the routine planned.
                givenUp = true;
                Fail = true;
            }
        }
        // Reports a reconnect that finally failed, either because the routine stopped asking or
        // because the attempts ran out. At least one attempt must have been made, so an error for
        // which no reconnect was wanted does not get here.
        if ((!reconnect || givenUp) && attempt > 0 && !FReconnected && OnReconnectError) {
            FInProcessError = true;
            // FConnected is true only while OnReconnectError runs and gets its real value back
            // afterwards; the handler must not take it as proof of a live link.
            const bool wasConnected = FConnected;
            FConnected = true;
            // The connection's own error goes on; the handler's failure does
            // not replace it.
            RunAfterFirstError([&] { OnReconnectError(); });
            FConnected = wasConnected;
            FInProcessError = false;
        }
    } while (reconnect && !FReconnected && !givenUp);
}

// The wait doubles with each attempt: attempt 1 waits FirstReconnectDelay, attempt 2 twice that,
// attempt 3 four times. Attempt must be at least 1, as a smaller value would give a negative
// shift; DoError calls this only when attempt is above 0.
std::chrono::milliseconds TCRConnection::ReconnectDelay(int Attempt) {
    return FirstReconnectDelay * (1 << (Attempt - 1));
}

// The common part of connecting: it notes the time and marks the connection valid. It opens no
// link and leaves FConnected alone.
void TCRConnection::Connect(const std::string&) {
    FConnectionTime = platform::GetTickCount();
    FIsValid = true;
}

// Copies settings, not session state: the connected flag, the pool, the cached objects and the
// internal transaction stay as they are. Source must not be null.
void TCRConnection::Assign(TCRConnection* Source) {
    FServer = Source->FServer;
    FUsername = Source->FUsername;
    FPassword = Source->FPassword;
    FEnableBCD = Source->FEnableBCD;
    FEnableFMTBCD = Source->FEnableFMTBCD;
    FUuidWithBraces = Source->FUuidWithBraces;
    FTimeKind = Source->FTimeKind;
    OnError = Source->OnError;
    FIOHandler = Source->FIOHandler;
    FHttpOptions->Assign(*Source->FHttpOptions);
    FProxyOptions->Assign(*Source->FProxyOptions);
    FSSLOptions->Assign(*Source->FSSLOptions);
}

void TCRConnection::ReturnToPool() {
    ACCESS_ASSERT(FPool != nullptr, dacons::SAssertionFailure, "CRAccess");
    // The error routine and the component belong to the user who is giving the connection back, so
    // they are dropped before the pool receives it. Otherwise a later user's errors would reach
    // the former owner's handler.
    OnError = nullptr;
    FComponent = nullptr;
    FPool->PutConnection(this);
}

void TCRConnection::SetConnected(bool Value) {
    if (Value)
        Connect(std::string());
    else
        Disconnect();
}

// Stores a property by id and returns true for each id it knows; an unknown id raises an
// assertion. User name, password, server and isolation level go through their setters instead of
// being written to the fields.
bool TCRConnection::SetProp(int Prop, const Variant& Value) {
    switch (Prop) {
    case prUsername:
        SetUsername(Value.AsString());
        return true;
    case prPassword:
        SetPassword(Value.AsString());
        return true;
    case prServer:
        SetServer(Value.AsString());
        return true;
    // Accepted without being stored, so that generic code such as DoError may set a timeout on any
    // connection. GetProp answers 0 for the timeout.
    case prConnectionTimeout:
    case prDatabase:
    case prPort:
        return true;
    case prAutoCommit:
        FAutoCommit = Value.AsBoolean();
        return true;
    case prConvertEOL:
        FConvertEOL = Value.AsBoolean();
        return true;
    case prDisconnectedMode:
        FDisconnectedMode = Value.AsBoolean();
        return true;
    case prIsolationLevel:
        SetIsolationLevel(static_cast<TCRIsolationLevel>(Value.AsInteger()));
        return true;
    case prEnableBCD:
        FEnableBCD = Value.AsBoolean();
        return true;
    case prEnableFmtBCD:
        FEnableFMTBCD = Value.AsBoolean();
        return true;
    case prDefaultSortType:
        FDefaultSortType = static_cast<std::uint8_t>(Value.AsInteger());
        return true;
    case prUuidWithBraces:
        FUuidWithBraces = Value.AsBoolean();
        return true;
    case prUseHttp:
        FHttpOptions->SetEnabled(Value.AsBoolean());
        return true;
    case prHttpUrl:
        FHttpOptions->SetUrl(Value.AsString());
        return true;
    case prHttpUsername:
        FHttpOptions->SetUsername(Value.AsString());
        return true;
    case prHttpPassword:
        FHttpOptions->SetPassword(Value.AsString());
        return true;
    case prHttpTrustServerCertificate:
        FHttpOptions->SetTrustServerCertificate(Value.AsBoolean());
        return true;
    case prProxyHostname:
        FProxyOptions->SetHostname(Value.AsString());
        return true;
    case prProxyPort:
        FProxyOptions->SetPort(Value.AsInteger());
        return true;
    case prProxyUsername:
        FProxyOptions->SetUsername(Value.AsString());
        return true;
    case prProxyPassword:
        FProxyOptions->SetPassword(Value.AsString());
        return true;
    case prProxySocksVersion:
        FProxyOptions->SetSocksVersion(static_cast<TCRSocksVersion>(Value.AsInteger()));
        return true;
    case prProxyResolveDNS:
        FProxyOptions->SetResolveDNS(Value.AsBoolean());
        return true;
    case prUseSSL:
        FSSLOptions->SetEnabled(Value.AsBoolean());
        return true;
    case prSSLCA:
        FSSLOptions->SetCA(Value.AsString());
        return true;
    case prSSLCert:
        FSSLOptions->SetCert(Value.AsString());
        return true;
    case prSSLKey:
        FSSLOptions->SetKey(Value.AsString());
        return true;
    case prSSLCipher:
        FSSLOptions->SetCipher(Value.AsString());
        return true;
    case prSSLIgnoreServerCertificateValidity:
        FSSLOptions->SetIgnoreServerCertificateValidity(Value.AsBoolean());
        return true;
    case prSSLIgnoreServerCertificateConstraints:
        FSSLOptions->SetIgnoreServerCertificateConstraints(Value.AsBoolean());
        return true;
    case prSSLTrustServerCertificate:
        FSSLOptions->SetTrustServerCertificate(Value.AsBoolean());
        return true;
    case prSSLIgnoreServerCertificateInsecurity:
        FSSLOptions->SetIgnoreServerCertificateInsecurity(Value.AsBoolean());
        return true;
    case prTimeKind:
        FTimeKind = static_cast<TTimeKind>(Value.AsInteger());
        return true;
    default:
        UnknownProp(Prop);
    }
}

// Reads back what SetProp stored, from the fields or from the HTTP, proxy and SSL option objects.
// Its set of ids is not the same as that of SetProp, so being able to set a property does not
// imply that it can be read here.
bool TCRConnection::GetProp(int Prop, Variant& Value) {
    switch (Prop) {
    case prUsername:
        Value = FUsername;
        return true;
    case prPassword:
        Value = FPassword;
        return true;
    case prServer:
        Value = FServer;
        return true;
    // The base layer has no values for these, so 0 stands in until a provider answers them itself.
    case prConnectionTimeout:
    case prMaxStringSize:
    case prLastInsertId:
        Value = 0;
        return true;
    case prAutoCommit:
        Value = FAutoCommit;
        return true;
    case prIsolationLevel:
        Value = static_cast<unsigned char>(FIsolationLevel);
        return true;
    case prUuidWithBraces:
        Value = FUuidWithBraces;
        return true;
    case prUseHttp:
        Value = FHttpOptions->Enabled();
        return true;
    case prHttpUrl:
        Value = FHttpOptions->Url();
        return true;
    case prHttpUsername:
        Value = FHttpOptions->Username();
        return true;
    case prHttpPassword:
        Value = FHttpOptions->Password();
        return true;
    case prHttpTrustServerCertificate:
        Value = FHttpOptions->TrustServerCertificate();
        return true;
    case prProxyHostname:
        Value = FProxyOptions->Hostname();
        return true;
    case prProxyPort:
        Value = FProxyOptions->Port();
        return true;
    case prProxyUsername:
        Value = FProxyOptions->Username();
        return true;
    case prProxyPassword:
        Value = FProxyOptions->Password();
        return true;
    case prProxySocksVersion:
        Value = static_cast<int>(FProxyOptions->SocksVersion());
        return true;
    case prProxyResolveDNS:
        Value = FProxyOptions->ResolveDNS();
        return true;
    case prUseSSL:
        Value = FSSLOptions->Enabled();
        return true;
    case prSSLCA:
        Value = FSSLOptions->CA();
        return true;
    case prSSLCert:
        Value = FSSLOptions->Cert();
        return true;
    case prSSLKey:
        Value = FSSLOptions->Key();
        return true;
    case prSSLCipher:
        Value = FSSLOptions->Cipher();
        return true;
    case prSSLIgnoreServerCertificateValidity:
        Value = FSSLOptions->IgnoreServerCertificateValidity();
        return true;
    case prSSLIgnoreServerCertificateConstraints:
        Value = FSSLOptions->IgnoreServerCertificateConstraints();
        return true;
    case prSSLTrustServerCertificate:
        Value = FSSLOptions->TrustServerCertificate();
        return true;
    case prSSLIgnoreServerCertificateInsecurity:
        Value = FSSLOptions->IgnoreServerCertificateInsecurity();
        return true;
    case prTimeKind:
        Value = static_cast<unsigned char>(FTimeKind);
        return true;
    default:
        UnknownProp(Prop);
    }
}

std::unique_ptr<TCRCommand> TCRConnection::CreateCommand() {
    std::unique_ptr<TCRCommand> command = GetInternalCommandClass().Create();
    // The connection and the component are set before InitCommandProp, so the hook can use both.
    command->SetConnection(this);
    command->SetComponent(FComponent);
    InitCommandProp(command.get());
    return command;
}

// Hands out the cached command if there is one that still passes CheckCommand, else a new one.
// Ownership moves to the caller, so a second request made meanwhile gets a different command;
// ReleaseCommand gives it back.
std::unique_ptr<TCRCommand> TCRConnection::GetCommand() {
    {
        TCriticalSectionGuard guard(FCommandLock);
        if (FCommand) {
            // Moving the pointer out empties the cache, and a command that fails the check is
            // destroyed at the end of this block while the lock is still held.
            std::unique_ptr<TCRCommand> cached = std::move(FCommand);
            if (CheckCommand(cached.get())) return cached;
        }
    }
    // The new command is built outside the lock, so a slow construction does not hold up other
    // threads.
    return CreateCommand();
}

// Puts the command back in the single cache slot and leaves the caller's pointer empty. A null
// pointer is accepted and ignored.
void TCRConnection::ReleaseCommand(std::unique_ptr<TCRCommand>& Command) {
    if (!Command) return;
    // Declared outside the locked block on purpose: when the slot is already taken, the extra
    // command is destroyed after the lock has been released.
    std::unique_ptr<TCRCommand> surplus;
    {
        TCriticalSectionGuard guard(FCommandLock);
        if (FCommand)
            surplus = std::move(Command);
        else
            FCommand = std::move(Command);
    }
    Command.reset();
}

void TCRConnection::ExecuteSQL(const std::string& SQL) {
    std::unique_ptr<TCRCommand> command = GetCommand();
    // The command goes back to the cache even when the statement fails, and the error still
    // reaches the caller.
    platform::ScopeExit cleanup([&] { ReleaseCommand(command); });
    command->SetSQL(SQL);
    command->Execute();
}

std::unique_ptr<TCRRecordSet> TCRConnection::CreateRecordSet() {
    std::unique_ptr<TCRRecordSet> recordSet = GetRecordSetClass().Create();
    recordSet->SetConnection(this);
    InitRecordSetProp(recordSet.get());
    return recordSet;
}

std::unique_ptr<TCRRecordSet> TCRConnection::GetRecordSet() {
    {
        TCriticalSectionGuard guard(FCommandLock);
        if (FRecordSet) {
            std::unique_ptr<TCRRecordSet> cached = std::move(FRecordSet);
            if (CheckRecordSet(cached.get())) return cached;
        }
    }
    return CreateRecordSet();
}

void TCRConnection::ReleaseRecordSet(std::unique_ptr<TCRRecordSet>& RecordSet) {
    if (!RecordSet) return;
    {
        // A record set that cannot be closed is destroyed instead of cached, and the error is
        // passed on. The cache therefore receives only record sets whose Close succeeded.
        platform::ScopeFail undo([&] { RecordSet.reset(); });
        RecordSet->Close();
    }
    std::unique_ptr<TCRRecordSet> surplus;
    {
        TCriticalSectionGuard guard(FCommandLock);
        if (FRecordSet)
            surplus = std::move(RecordSet);
        else
            FRecordSet = std::move(RecordSet);
    }
    RecordSet.reset();
}

// Opens a query and gives the caller ownership of the record set. A result without rows is
// returned as nullptr, so callers have to test for it before use; the record set itself then goes
// back to the cache.
std::unique_ptr<TCRRecordSet> TCRConnection::OpenRecordSet(const std::string& SQL) {
    std::unique_ptr<TCRRecordSet> recordSet = GetRecordSet();
    {
        // After a failed open the record set is destroyed, not released to the cache, as its state
        // is uncertain.
        platform::ScopeFail undo([&] { recordSet.reset(); });
        recordSet->SetSQL(SQL);
        recordSet->Open();
    }
    if (recordSet->GetRecordCount() == 0) {
        ReleaseRecordSet(recordSet);
        return nullptr;
    }
    return recordSet;
}

// ---- TCRCommand -------------------------------------------------------------

TCRCommand::TCRCommand() = default;
TCRCommand::~TCRCommand() = default;

std::unique_ptr<TSQLInfo> TCRCommand::CreateSQLInfo() {
    // The SQL description is created with this command's parser class, so a provider that supplies
    // its own parser gets a matching description.
    return GetSQLInfoClass().Create(GetParserClass());
}

TCRTableInfoClass TCRCommand::GetTableInfoClass() {
    // The last template argument names the constructor parameter that Create will need, here the
    // owning table list.
    return ClassRefOf<TCRTableInfo, TCRTableInfo, TCRTablesInfo*>();
}

TSQLInfoClass TCRCommand::GetSQLInfoClass() {
    return ClassRefOf<TSQLInfo, TSQLInfo, TSQLParserClass>();
}

TSQLParserClass TCRCommand::GetParserClass() {
    MustBeOverrided();
}

TParamDescClass TCRCommand::GetParamDescClass() {
    return ClassRefOf<TParamDesc, TParamDesc>();
}

TCRMapRulesClass TCRCommand::GetMapRulesClass() {
    return ClassRefOf<TCRMapRules, TCRMapRules>();
}

TSQLInfo* TCRCommand::GetSQLInfo() {
    // With a connection its shared description is used; a command without one builds its own and
    // keeps it.
    if (FConnection) return FConnection->GetSQLInfo();
    if (!FSQLInfo) FSQLInfo = CreateSQLInfo();
    return FSQLInfo.get();
}

void TCRCommand::AddParamPosition(const std::string& ParamName, int StartPosition, int EndPosition,
                                  TParamDesc* ParamRef) {
    // The entry belongs to FParamsInfo, but ParamRef is a plain reference into the parameter list
    // and may be null when no parameter matched the placeholder.
    TDAParamInfo* info = FParamsInfo.Add();
    info->ParamName = ParamName;
    info->StartPosition = StartPosition;
    info->EndPosition = EndPosition;
    info->ParamRef = ParamRef;
}

TParamDesc* TCRCommand::AddParam() {
    // The list owns the new parameter, whose class the provider may choose; the returned pointer
    // is only borrowed.
    TParamDesc* param = FParams.Add(GetParamDescClass().Create());
    param->SetCommand(this);
    return param;
}

void TCRCommand::SetCursor(TCRCursor*) {
    NotSupported();
}

void TCRCommand::Unprepare() {
    // The cursor state is reset first and the batch command, if one was prepared, is unprepared
    // after it. The batch command object is kept for the next batch.
    SetCursorState(csInactive);
    if (FBatchCommand && FBatchCommand->GetPrepared()) FBatchCommand->Unprepare();
}

void TCRCommand::SetSQL(const std::string& Value) {
    // New text makes everything derived from the old text stale, so the statement type and the
    // batch counters go back to their initial values. InternalExecuteBatch has to set its counters
    // after this call for the same reason.
    FParsedSQLType = qtUnparsed;
    FBatchIters = 1;
    FBatchOffset = 0;
    FLastBatchIters = 0;
    FUserSQL = Value;
    // With the scan disabled the text is sent as given, and neither FParams nor FParamsInfo is
    // touched.
    if (FDisableParamScan)
        FSQL = Value;
    else
        FSQL = ParseSQL(Value, &FParams, std::string());
}

// Replaces named parameters by "?" and finds the statement type in the same pass. "SELECT :a + :b"
// becomes "SELECT ? + ?" with placeholders recorded at positions 8 and 12, counted from 1. Text
// between parameters is copied from the source by offset, so spacing and comments stay as written.
std::string TCRCommand::ParseSQL(const std::string& SQL, TParamDescs* Params,
                                 const std::string& RenamePrefix) {
    FParamsInfo.Clear();
    if (FScanParams && Params) Params->Clear();
    // Text without a colon cannot hold a parameter and is returned at once. The type is then not
    // determined here; IsValidBatchSQL has ParseSQLType do it when the type is needed.
    if (SQL.find(':') == std::string::npos) return SQL;

    FParsedSQLType = qtUnknown;
    TSQLInfo* info = GetSQLInfo();
    std::unique_ptr<TSQLParser> parser = GetParserClass()(SQL);
    // Blanks must be reported, because ParseSQLParam tells ":1abc" from ":1 abc" by the lexem that
    // directly follows the number. Omitted comments, on the other hand, keep a colon inside a
    // comment from being taken for a parameter.
    parser->SetOmitBlank(false);
    parser->SetOmitComment(true);
    parser->SetQuotedString(true);
    parser->SetUppered(false);
    parser->SetDecSeparator('.');

    std::string result;
    result.reserve(SQL.size() * 3 / 2);
    size_t copied = 0;
    int prevCode = lcEnd;
    std::string lexem;
    for (;;) {
        const int code = parser->GetNext(lexem);
        if (code == lcEnd) break;
        if (code == lxColon) {
            const int colonStart = static_cast<int>(parser->PrevPos());
            // Copies the source from the end of the last parameter up to this colon; ParseSQLParam
            // then returns the offset at which copying resumes.
            result.append(SQL, copied, static_cast<size_t>(colonStart) - copied);
            copied = ParseSQLParam(result, *parser, colonStart, prevCode, Params, RenamePrefix, SQL);
            prevCode = lxColon;
            continue;
        }
        // The first keyword that is recognised decides the type, so "INSERT ... SELECT" stays an
        // insert. Later lexems can only add the returning variant.
        if (FParsedSQLType == qtUnknown) {
            if (code == lxDELETE)
                FParsedSQLType = qtDelete;
            else if (code == lxINSERT)
                FParsedSQLType = qtInsert;
            else if (code == lxSELECT || code == lxWITH)
                FParsedSQLType = qtSelect;
            else if (code == lxUPDATE)
                FParsedSQLType = qtUpdate;
            else if (code != lcBlank && info->IsCursorSQLType(code))
                FParsedSQLType = qtCursor;
        } else if (code == lxRETURNING && info->DetectReturningSQLType()) {
            if (FParsedSQLType == qtInsert)
                FParsedSQLType = qtInsertReturning;
            else if (FParsedSQLType == qtUpdate)
                FParsedSQLType = qtUpdateReturning;
        }
        // Blanks are skipped so that IsLabelSyntax gets the last meaningful code before the colon.
        if (code != lcBlank) prevCode = code;
    }
    if (copied < SQL.size()) result.append(SQL, copied, std::string::npos);
    return result;
}

// Handles one colon: writes either the placeholder or the untouched text to Result and returns the
// source offset just after what it consumed.
size_t TCRCommand::ParseSQLParam(std::string& Result, TSQLParser& Parser, int ColonStart, int PrevCode,
                                 TParamDescs* Params, const std::string& RenamePrefix,
                                 const std::string& SQL) {
    std::string lexem;
    int code = Parser.GetNext(lexem);
    bool at = false;
    // An "@" between the colon and the name belongs to the name: ":@x" yields the parameter "@x".
    if (code == lxAt) {
        at = true;
        code = Parser.GetNext(lexem);
    }
    const bool accepted =
        (code == lcIdent || code == lcNumber || IsKeywordCode(code)) && !IsLabelSyntax(code, PrevCode);
    if (!accepted) {
        // Written back as it stood: "::" and a lone ":" are no parameters.
        const size_t end = code == lcEnd ? SQL.size() : static_cast<size_t>(Parser.CurrPos());
        Result.append(SQL, static_cast<size_t>(ColonStart), end - static_cast<size_t>(ColonStart));
        return end;
    }
    std::string name = lexem;
    size_t end = static_cast<size_t>(Parser.CurrPos());
    // A name may start with digits, which the parser splits: ":1abc" arrives as "1" and "abc" and
    // is joined again. If no identifier follows directly, Back returns the lexem so that the main
    // loop still sees it.
    if (code == lcNumber) {
        std::string rest;
        if (Parser.GetNext(rest) == lcIdent) {
            name += rest;
            end = static_cast<size_t>(Parser.CurrPos());
        } else {
            Parser.Back();
        }
    }
    TSQLInfo* info = GetSQLInfo();
    // Quotes are taken off before "@" is put in front, since they are looked for at both ends of
    // the name. The length test keeps a lone quote character from being stripped.
    if (name.size() > 1 && name.front() == info->LeftQuote() && name.back() == info->RightQuote())
        name = name.substr(1, name.size() - 2);
    if (at) name = "@" + name;

    // Without a parameter list the statement is only renamed: the colon is dropped and the prefix
    // and name are written, so "p_" turns ":id" into "p_id". Nothing is recorded in this mode.
    if (!Params) {
        Result += RenamePrefix + name;
        return end;
    }
    TParamDesc* param = nullptr;
    // While scanning, each occurrence adds a parameter of its own, even when a name is repeated.
    if (FScanParams) {
        param = AddParam();
        param->SetName(name);
    } else {
        param = Params->FindParam(name);
        // A name that is not found falls back to the position: with two placeholders recorded, the
        // third takes item 2. When the list is too short, param stays null.
        if (!param && FParamsInfo.Count() < Params->Count()) param = Params->GetItems(FParamsInfo.Count());
    }
    Result += '?';
    // Taken after "?" was appended, so the size is the 1-based position of that character and pos
    // + 1 lies just behind it.
    const int pos = static_cast<int>(Result.size());
    AddParamPosition(name, pos, pos + 1, param);
    CheckSQLParamType(Result, Parser, param);
    return end;
}

// Finds the statement type from the first lexem, then looks further ahead where that is not
// enough. The result is also stored in FParsedSQLType. Text that begins with nothing known stays
// qtUnknown.
TParsedSQLType TCRCommand::ParseSQLType(const std::string& SQL) {
    FParsedSQLType = qtUnknown;
    TSQLParserClass parserClass = GetParserClass();
    std::unique_ptr<TSQLParser> parser = parserClass(SQL);
    parser->SetOmitBlank(true);
    parser->SetOmitComment(true);
    std::string lexem;
    const int code = parser->GetNext(lexem);
    TSQLInfo* info = GetSQLInfo();
    switch (code) {
    case lxDELETE:
        FParsedSQLType = qtDelete;
        break;
    case lxINSERT:
        FParsedSQLType = qtInsert;
        // The text is searched for RETURNING only if the SQL description wants these types told
        // apart; otherwise the plain type stands.
        if (info->DetectReturningSQLType() && parser->ToLexem(lxRETURNING) == lxRETURNING)
            FParsedSQLType = qtInsertReturning;
        break;
    case lxUPDATE:
        FParsedSQLType = qtUpdate;
        if (info->DetectReturningSQLType() && parser->ToLexem(lxRETURNING) == lxRETURNING)
            FParsedSQLType = qtUpdateReturning;
        break;
    case lxWITH:
        FParsedSQLType = qtSelect;
        break;
    case lxSELECT: {
        FParsedSQLType = qtSelect;
        // INTO may stand before or after FROM, so a second search follows once FROM is found.
        // "SELECT a INTO b FROM t" and "SELECT a FROM t INTO b" both give qtSelectInto, while
        // "SELECT f(1)", having neither word, gives qtSelectProc.
        const int found = parser->ToLexem(std::vector<int>{lxFROM, lxINTO});
        if (found == lxINTO)
            FParsedSQLType = qtSelectInto;
        else if (found == lxFROM) {
            if (parser->ToLexem(lxINTO) == lxINTO) FParsedSQLType = qtSelectInto;
        } else
            FParsedSQLType = qtSelectProc;
        break;
    }
    default:
        if (code != lcEnd && info->IsCursorSQLType(code)) FParsedSQLType = qtCursor;
    }
    return FParsedSQLType;
}

bool TCRCommand::IsValidBatchSQL() {
    if (FParsedSQLType == qtUnparsed) ParseSQLType();
    // Relies on the order of TParsedSQLType: the types from qtInsert to qtUpdateReturning are the
    // ones allowed in a batch. A new value placed between them would be accepted as well.
    return FParsedSQLType >= qtInsert && FParsedSQLType <= qtUpdateReturning;
}

void TCRCommand::CreateBatchCommand() {
    // Made once and reused by later batches. It needs a connection, whose command class is used
    // for the helper.
    if (FBatchCommand) return;
    FBatchCommand = FConnection->GetCommandClass().Create();
    FBatchCommand->FBatchOwner = this;
    FBatchCommand->SetConnection(FConnection);
    // The helper runs text already produced by GetBatchSQL, so it must take it unchanged and not
    // look for parameters in it.
    FBatchCommand->SetProp(prDisableParamScan, true);
    FBatchCommand->FTrimFixedChar = FTrimFixedChar;
}

void TCRCommand::InternalExecuteBatch(int Iters, int Offset) {
    ACCESS_ASSERT(FBatchCommand != nullptr, dacons::SAssertionFailure, "CRAccess");
    FBatchCommand->SetSQL(GetBatchSQL(Iters, Offset));
    // These must follow SetSQL, which sets the iterations to 1 and the offset to 0.
    FBatchCommand->FBatchIters = Iters;
    FBatchCommand->FBatchOffset = Offset;
    FBatchCommand->FParamsProcessed = 0;
    FBatchCommand->Execute();
}

// Runs the statement for Iters rows of array parameters starting at Offset. If the caller already
// has a transaction, it is neither committed nor fully rolled back here, and a savepoint protects
// it where needed. Otherwise a transaction may be started and is committed at the end.
// AfterExecute is told the outcome either way.
void TCRCommand::ExecuteBatch(int Iters, int Offset) {
    if (!IsValidBatchSQL()) throw Exception(dacons::SNotAllowableBulkSQL);
    // The arrays must reach the end of the requested range: 100 iterations from offset 50 need at
    // least 150 elements. Only the first parameter is checked.
    if (FParams.Count() > 0 && FParams[0]->GetArraySize() < Iters + Offset)
        throw Exception(dacons::SInvalidBatchParamsCount);
    CreateBatchCommand();
    TCRTransaction* transaction = FConnection->GetInternalTransaction();
    const bool activeAtEntry = transaction->GetInTransaction();
    if (activeAtEntry) transaction->Lock();
    // Declared before the rollback guard, so the caller's transaction stays locked until any
    // rollback and the AfterExecute calls are over.
    platform::ScopeExit unlocker([&] {
        if (activeAtEntry) transaction->Unlock();
    });

    const int n = GetBatchIters(Iters);
    bool startedHere = false;
    std::string savepoint;
    {
        platform::ScopeFail undo([&] {
            try {
                if (transaction->GetInTransaction()) {
                    // A savepoint exists only in a transaction that was active at entry, so going
                    // back to it keeps the caller's earlier work. A full rollback is made only for
                    // a transaction started here.
                    if (!savepoint.empty())
                        transaction->RollbackToSavepoint(savepoint);
                    else if (startedHere)
                        transaction->Rollback();
                }
            } catch (...) {
                // The batch's own failure is the one to report.
            }
            if (AfterExecute) AfterExecute(false);
        });
        // A count from GetBatchIters that differs from Iters asks for a transaction by itself,
        // even if the provider does not otherwise need one.
        if ((NeedBatchTransaction() || n != Iters) && !activeAtEntry) {
            transaction->StartTransaction();
            startedHere = true;
        }
        if ((NeedBatchSavepoint() || n != Iters) && transaction->GetInTransaction() && activeAtEntry) {
            char id[16];
            // The name uses the low 32 bits of the command's address as eight hex digits: an
            // address ending in 12345678 gives "SAVEPOINT_BU_12345678". Commands whose addresses
            // differ in those bits do not share a savepoint name.
            std::snprintf(id, sizeof id, "%08X",
                          static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(this) & 0xFFFFFFFFu));
            savepoint = std::string("SAVEPOINT_BU_") + id;
            transaction->Savepoint(savepoint);
        }
        InternalExecuteBatch(Iters, Offset);
        // The commit is still inside the guarded block, so a failed commit is undone and reported
        // like a failed execution.
        if (transaction->GetInTransaction() && !activeAtEntry) transaction->Commit();
    }
    // Called outside the guarded block, so an exception from the handler does not set off the undo
    // or a second call with false.
    if (AfterExecute) AfterExecute(true);
}

bool TCRCommand::SetProp(int Prop, const Variant& Value) {
    switch (Prop) {
    case prAutoCommit:
        FAutoCommit = Value.AsBoolean();
        return true;
    case prScanParams: {
        const bool v = Value.AsBoolean();
        // Switching the scan on for a command that already has text parses it again, since its
        // parameters were not collected before. FScanParams has to be set first because ParseSQL
        // reads it.
        const bool reparse = v && !FScanParams && !FUserSQL.empty();
        FScanParams = v;
        if (reparse) ParseSQL();
        return true;
    }
    case prCompressBlobMode:
        FCompressBlob = static_cast<TCompressBlobMode>(Value.AsInteger());
        return true;
    case prDisableParamScan:
        FDisableParamScan = Value.AsBoolean();
        return true;
    case prQuoteNames:
        FQuoteNames = Value.AsBoolean();
        return true;
    case prEnableBCD:
        FEnableBCD = Value.AsBoolean();
        return true;
    case prEnableFmtBCD:
        FEnableFMTBCD = Value.AsBoolean();
        return true;
    case prBatchIters:
        FBatchIters = Value.AsInteger();
        return true;
    case prBatchOffset:
        FBatchOffset = Value.AsInteger();
        return true;
    // Accepted and ignored, so generic code can set these on any command without meeting the
    // assertion below.
    case prCanReadParams:
    case prIsStoredProc:
    case prParamsProcessed:
    case prCommandTimeout:
    case prNonBlocking:
        return true;
    default:
        UnknownProp(Prop);
    }
}

bool TCRCommand::GetProp(int Prop, Variant& Value) {
    switch (Prop) {
    case prScanParams:
        Value = FScanParams;
        return true;
    case prDisableParamScan:
        Value = FDisableParamScan;
        return true;
    case prQuoteNames:
        Value = FQuoteNames;
        return true;
    // Fixed answers of the base command, not stored values; setting prCanReadParams or
    // prCommandTimeout through SetProp does not change what is returned here.
    case prCanReadParams:
        Value = true;
        return true;
    case prIsSelectParams:
    case prUseDescribeParams:
    case prNonBlocking:
        Value = false;
        return true;
    case prParamsProcessed:
        Value = FParamsProcessed;
        return true;
    case prCommandTimeout:
        Value = 0;
        return true;
    default:
        UnknownProp(Prop);
    }
}
