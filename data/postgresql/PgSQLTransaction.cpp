// The provider transaction: BEGIN with the isolation level and access mode,
// COMMIT, ROLLBACK and savepoints on the first connection of the transaction.
#include "data/postgresql/PgClassesUni.h"

#include "data/postgresql/detail/PgProviderTexts.h"

namespace txt = detail::pgprov;

TPgSQLTransaction::~TPgSQLTransaction() {
    FCommand.reset();
}

std::string TPgSQLTransaction::BeginText(TCRIsolationLevel Level, bool ReadOnly) {
    std::string text = txt::BeginIsolation;
    switch (Level) {
    case ilReadCommitted:
        text += txt::ReadCommitted;
        break;
    case ilReadUnCommitted:
        text += txt::ReadUncommitted;
        break;
    case ilRepeatableRead:
        text += txt::RepeatableRead;
        break;
    case ilIsolated:
    case ilSnapshot:
        text += txt::Serializable;
        break;
    default:
        throw Exception(txt::UnsupportedIsolationLevel);
    }
    if (ReadOnly) {
        text += txt::ReadOnly;
        if (Level == ilIsolated) text += txt::Deferrable;
    }
    return text;
}

TPgSQLConnection* TPgSQLTransaction::FirstConnection() {
    return static_cast<TPgSQLConnection*>(FConnections[0]);
}

void TPgSQLTransaction::CheckCommand() {
    if (!FCommand) FCommand = FirstConnection()->CreateCommand();
}

void TPgSQLTransaction::ExecuteSQL(const std::string& Text) {
    CheckCommand();
    FCommand->SetSQL(Text);
    FCommand->Execute();
}

void TPgSQLTransaction::StartTransaction() {
    if (FConnections.Count() == 0) throw Exception(txt::NoConnectionsInTransaction);
    TPgSQLConnection* connection = FirstConnection();
    if (!connection->GetConnected()) throw Exception(txt::InactiveConnectionInTransaction);
    const std::string text = BeginText(FIsolationLevel, FReadOnly);
    CheckCommand();
    connection->SetInTransaction(true);
    try {
        ExecuteSQL(text);
    } catch (...) {
        connection->SetInTransaction(false);
        throw;
    }
    FActive = true;
    FNativeTransaction = true;
}

bool TPgSQLTransaction::DetectInTransaction(bool CanActivate) {
    if (FActive || FConnections.Count() == 0) return FActive;
    TPgSQLConnection* connection = FirstConnection();
    TPgSQLProtocol* protocol = connection->GetConnected() ? connection->GetProtocol() : nullptr;
    const char status = protocol ? protocol->TransactionStatus() : 'I';
    const bool open = status == 'T' || status == 'E';
    if (open && CanActivate) {
        FActive = true;
        FNativeTransaction = true;
        connection->SetInTransaction(true);
    }
    return open;
}

void TPgSQLTransaction::Commit() {
    CheckActive();
    if (FNativeTransaction) ExecuteSQL(txt::Commit);
    FActive = false;
    FirstConnection()->SetInTransaction(false);
}

void TPgSQLTransaction::Rollback() {
    CheckActive();
    if (FNativeTransaction) ExecuteSQL(txt::Rollback);
    FActive = false;
    FirstConnection()->SetInTransaction(false);
}

void TPgSQLTransaction::Savepoint(const std::string& Name) {
    CheckActive();
    ExecuteSQL(txt::Savepoint + Name);
}

void TPgSQLTransaction::ReleaseSavepoint(const std::string& Name) {
    CheckActive();
    ExecuteSQL(txt::ReleaseSavepoint + Name);
}

void TPgSQLTransaction::RollbackToSavepoint(const std::string& Name) {
    CheckActive();
    ExecuteSQL(txt::RollbackToSavepoint + Name);
}
