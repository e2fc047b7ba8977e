// A connection as one branch of a distributed transaction: a transaction
// block that the coordinator ends with PREPARE TRANSACTION and finishes with
// COMMIT PREPARED or ROLLBACK PREPARED (the server's two-phase commit).
#include "data/postgresql/PgClassesUni.h"

#include "data/postgresql/PgSQLProtocolUni.h"

namespace {

constexpr const char* SBranchNotOpen =
    "The branch of the distributed transaction on this connection is not open";
constexpr const char* SBranchFailed = "A statement of the distributed transaction failed on this connection: "
                                      "the transaction cannot be committed";
constexpr const char* SBranchLost = "The connection of a branch of the distributed transaction is lost";

char StatusOf(TPgSQLConnection& c) {
    TPgSQLProtocol* protocol = c.GetConnected() ? c.GetProtocol() : nullptr;
    return protocol ? protocol->TransactionStatus() : 'I';
}

} // namespace

void TPgSQLConnection::Enlist(TMTSTransaction* Transaction) {
    if (!GetConnected()) throw Exception(SBranchLost);
    ExecuteSQL(TPgSQLTransaction::BeginText(Transaction->IsolationLevel(), Transaction->ReadOnly()));
    SetInTransaction(true);
}

void TPgSQLConnection::UnEnlist(TMTSTransaction*) {
    const char status = StatusOf(*this);
    SetInTransaction(false);
    // A prepared branch has left the session idle; a block still open (or
    // failed) is rolled back. A lost link has lost its block with it.
    if (status == 'T' || status == 'E') ExecuteSQL("ROLLBACK");
}

void TPgSQLConnection::PrepareBranch(const std::string& BranchId) {
    switch (StatusOf(*this)) {
    case 'T':
        break;
    case 'E':
        // The server would roll back such a block on PREPARE and answer
        // without an error: refused here instead.
        throw Exception(SBranchFailed);
    default:
        throw Exception(GetConnected() ? SBranchNotOpen : SBranchLost);
    }
    FBranchXids.erase(BranchId);
    if (VersionIsEqualOrHigher(13, 0))
        FBranchXids[BranchId] = QueryValue("SELECT pg_current_xact_id()::text");
    ExecuteSQL("PREPARE TRANSACTION " + PgSQLInfo().ToStringConst(BranchId));
    SetInTransaction(false);
}

void TPgSQLConnection::CommitPreparedBranch(const std::string& BranchId) {
    FinishPreparedBranch(BranchId, true);
}

void TPgSQLConnection::RollbackPreparedBranch(const std::string& BranchId) {
    FinishPreparedBranch(BranchId, false);
}

void TPgSQLConnection::FinishPreparedBranch(const std::string& BranchId, bool Commit) {
    const std::string id = PgSQLInfo().ToStringConst(BranchId);
    const std::string finish = (Commit ? "COMMIT PREPARED " : "ROLLBACK PREPARED ") + id;
    std::string xid;
    if (auto it = FBranchXids.find(BranchId); it != FBranchXids.end()) {
        xid = it->second;
        FBranchXids.erase(it);
    }
    if (GetConnected() && StatusOf(*this) == 'I') {
        try {
            ExecuteSQL(finish);
            return;
        } catch (const std::exception&) {
            // Asked again below over a new link: this one may be gone, or
            // the answer may have been lost after the server did it.
        }
    }
    std::unique_ptr<TPgSQLConnection> other = GetNewConnection();
    other->Connect("");
    if (other->QueryValue("SELECT count(*) FROM pg_prepared_xacts WHERE gid = " + id) != "0") {
        other->ExecuteSQL(finish);
        return;
    }
    // No longer prepared: finished, by this link before it broke or by
    // someone else. The server's record of the transaction tells which.
    const std::string wanted = Commit ? "committed" : "aborted";
    const std::string status =
        xid.empty()
            ? std::string()
            : other->QueryValue("SELECT pg_xact_status(" + PgSQLInfo().ToStringConst(xid) + "::xid8)");
    if (status == wanted) return;
    throw Exception(
        "The branch " + BranchId + " is no longer prepared and was not " + wanted +
        (status.empty() ? std::string(": its outcome is not known") : " (the server says: " + status + ")"));
}
