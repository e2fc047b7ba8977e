// The provider transaction: BEGIN with the isolation level and access mode,
// COMMIT, ROLLBACK and savepoints on the first connection of the transaction.
#include "data/postgresql/PgClassesUni.h"

#include "data/postgresql/detail/PgProviderTexts.h"
#include "platform/ScopeExit.h"

#include <iterator>

namespace txt = postgresql_detail::pgprov;

TPgSQLTransaction::~TPgSQLTransaction() = default;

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

TCRCommand& TPgSQLTransaction::CommandFor(const std::string& Text) {
    for (const std::unique_ptr<TCRCommand>& c : FCommands)
        if (c && c->UserSQL() == Text) return *c;
    std::unique_ptr<TCRCommand>& slot = FCommands[FNextCommand];
    FNextCommand = (FNextCommand + 1) % std::size(FCommands);
    if (!slot) slot = FirstConnection()->CreateCommand();
    // A text that failed to parse is not taken for parsed the next time.
    platform::ScopeFail forget([&] { slot.reset(); });
    slot->SetSQL(Text);
    return *slot;
}

void TPgSQLTransaction::ExecuteSQL(const std::string& Text) {
    TCRCommand& command = CommandFor(Text);
    // BEGIN, COMMIT and ROLLBACK wait for their answer no longer than a
    // statement does: a server gone silent fails them with the same error
    // instead of holding the caller forever.
    command.SetProp(prCommandTimeout, FirstConnection()->CommandTimeout());
    command.Execute();
}

void TPgSQLTransaction::StartTransaction() {
    if (FConnections.Count() == 0) throw Exception(txt::NoConnectionsInTransaction);
    TPgSQLConnection* connection = FirstConnection();
    if (!connection->GetConnected()) throw Exception(txt::InactiveConnectionInTransaction);
    const std::string text = BeginText(FIsolationLevel, FReadOnly);
    connection->SetInTransaction(true);
    {
        platform::ScopeFail undo([&] { connection->SetInTransaction(false); });
        ExecuteSQL(text);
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

namespace {

// A savepoint name as one identifier. A name in double quotes keeps its case
// (inner quotes doubled, as the caller wrote them); any other name is folded
// to lower case, as the server folds an unquoted name, so "SP1" and "sp1"
// stay the same savepoint. Either way it is sent quoted: a name with a
// blank, a keyword or a quote can no longer break or extend the statement.
std::string SavepointIdentifier(const std::string& Name) {
    std::string name;
    bool quoted = Name.size() >= 2 && Name.front() == '"' && Name.back() == '"';
    if (quoted) {
        for (size_t i = 1; i + 1 < Name.size(); ++i) {
            if (Name[i] != '"') {
                name += Name[i];
            } else if (i + 2 < Name.size() && Name[i + 1] == '"') {
                name += '"';
                ++i;
            } else {
                quoted = false; // a lone quote inside: not a quoted name
                break;
            }
        }
    }
    if (!quoted) {
        name = Name;
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    std::string result = "\"";
    for (char c : name) {
        result += c;
        if (c == '"') result += '"';
    }
    return result + '"';
}

} // namespace

void TPgSQLTransaction::Savepoint(const std::string& Name) {
    CheckActive();
    ExecuteSQL(txt::Savepoint + SavepointIdentifier(Name));
}

void TPgSQLTransaction::ReleaseSavepoint(const std::string& Name) {
    CheckActive();
    ExecuteSQL(txt::ReleaseSavepoint + SavepointIdentifier(Name));
}

void TPgSQLTransaction::RollbackToSavepoint(const std::string& Name) {
    CheckActive();
    ExecuteSQL(txt::RollbackToSavepoint + SavepointIdentifier(Name));
}
