// TDBAccessUtils: one door through which other units (the script, the SQL
// monitor, the universal layer, the providers) reach the members of the
// connection, transaction, SQL command and dataset components. Each
// operation reads or writes one member or calls one method. Operations
// that take any component accept only the classes they name: anything
// else (or nothing) is an assertion of "DBAccess" ("Obj is <class name>").
#pragma once

#include "data/access/DBAccess.h"

#include <cstdint>
#include <string>

class TCustomDASQL;
class TCustomDADataSet;
class TDAParams;
class TStringList;
class TCRCommand;
class TCRConnection;
class TCRTransaction;

class TDBAccessUtils {
public:
    // ---- any component: an SQL command or a dataset
    static TCustomDAConnection* UsedConnection(TComponent* Obj);
    static TDATransaction* UsedTransaction(TComponent* Obj);
    static void SetAutoCommit(TComponent* Obj, bool Value);
    static bool GetLockDebug(TComponent* Obj);
    static void SetLockDebug(TComponent* Obj, bool Value);
    static TStringList& GetSQL(TComponent* Obj);
    static void SetSQL(TComponent* Obj, const TStringList& Value);
    // The final text (macros, filters and conditions applied).
    static std::string GetSQLText(TComponent* Obj);
    // Sets the text with macro expansion and/or the parameter scan held
    // off for this one assignment.
    static void SetSQLText(TComponent* Obj, const std::string& Text, bool LockMacros, bool LockScanParams);
    static TDAParams& GetParams(TComponent* Obj);
    static void Execute(TComponent* Obj);
    static int GetRowsAffected(TComponent* Obj);
    static int GetParamsProcessed(TComponent* Obj);
    static TCRCommand* GetICommand(TComponent* Obj);

    // ---- datasets
    static void Open(TCustomDADataSet* Obj);
    static TCustomDADataSet* GetUpdateQuery(TCustomDADataSet& Obj);
    static const std::string& GetUpdatingTable(const TCustomDADataSet& Obj);
    static void SetUpdatingTable(TCustomDADataSet& Obj, const std::string& Value);
    static std::int64_t GetLastInsertId(const TCustomDADataSet& Obj);
    static bool GetFetchAll(const TCustomDADataSet& Obj);
    static void SetFetchAll(TCustomDADataSet& Obj, bool Value);

    // ---- connections
    static TCRConnection* GetIConnection(TCustomDAConnection& Obj) { return Obj.IConnection(); }
    static void InternalConnect(TCustomDAConnection* Obj);
    static void InternalDisconnect(TCustomDAConnection* Obj);
    static bool IsMultipleTransactionsSupported(TCustomDAConnection& Obj) {
        return Obj.IsMultipleTransactionsSupported();
    }
    static void PushOperation(TCustomDAConnection& Obj, TConnLostCause Operation, bool AllowFailOver) {
        Obj.PushOperation(Operation, AllowFailOver);
    }
    static TConnLostCause PopOperation(TCustomDAConnection& Obj) { return Obj.PopOperation(); }
    static void RestoreAfterFailOver(TCustomDAConnection& Obj) { Obj.RestoreAfterFailOver(); }
    static bool IsFailOverAllowed(TCustomDAConnection& Obj) { return Obj.IsFailOverAllowed(); }
    static TDASQLMonitorClass SQLMonitorClass(const TCustomDAConnection& Obj) {
        return Obj.SQLMonitorClass();
    }

    // ---- transactions
    static TCRTransaction* GetITransaction(const TDATransaction& Obj) { return Obj.ITransaction(); }
    static int GetConnectionCount(const TDATransaction& Obj) { return Obj.GetConnectionsCount(); }
    // Nothing when Index is not below the count.
    static TCustomDAConnection* GetConnection(const TDATransaction& Obj, int Index);
    static void Savepoint(TDATransaction& Obj, const std::string& Name) { Obj.DoSavepoint(Name); }
    static void RollbackToSavepoint(TDATransaction& Obj, const std::string& Name) {
        Obj.DoRollbackToSavepoint(Name);
    }
    static void ReleaseSavepoint(TDATransaction& Obj, const std::string& Name) {
        Obj.DoReleaseSavepoint(Name);
    }
    static void CommitRetaining(TDATransaction& Obj) { Obj.DoCommitRetaining(); }
    static void RollbackRetaining(TDATransaction& Obj) { Obj.DoRollbackRetaining(); }
    static void GainTransaction(TDATransaction& Obj) { Obj.GainTransaction(); }
    static void AutoCommitTransaction(TDATransaction& Obj, bool NeedCommit) {
        Obj.AutoCommitTransaction(NeedCommit);
    }
    // The running provider transaction's id; 0 without one or outside a
    // transaction.
    static std::int64_t GetMultiTransactionID(const TDATransaction& Obj);
};
