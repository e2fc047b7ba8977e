// TDBAccessUtils: one door through which other units (the script, the SQL
// monitor, the universal layer, the providers) reach the members of the
// connection, transaction, SQL command and dataset components. Each
// operation reads or writes one member or calls one method. Operations
// that take any component accept only the classes they name: anything
// else (or nothing) is an assertion of "DBAccess" ("Obj is <class name>").
#pragma once

#include "data/access/DADataSet.h"
#include "data/access/DASQLGenerator.h"
#include "data/access/DBAccess.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TCustomDASQL;
class TCustomDADataSet;
class TDAParams;
class TStringList;
class TCRCommand;
class TCRConnection;
class TCRTransaction;
class TCustomDAUpdateSQL;
class TDAMetaData;
class TMacros;
class TCRDataSource;
class TCustomConnectDialog;
class TDAParam;
class TCRCursor;
class TCRRecordSet;
class TCRTablesInfo;
class TCRFieldDesc;
class TSQLInfo;
class TDASQLGenerator;
class TDADataSetUpdater;
class TDADataSetService;
class TFieldTypeMap;
class TDAConnectionClient;
struct TKeyAndDataFields;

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

    // ---- parameters
    static bool IsSharedObjectDataType(const TDAParam& Obj, TFieldType DataType);
    static bool IsBlobDataType(const TDAParam& Obj, TFieldType DataType);
    static bool GetNational(const TDAParam& Obj);
    static TCRCursor* GetAsCursor(TDAParam& Obj);

    // ---- SQL commands
    static void CheckConnection(TCustomDASQL& Obj);
    static TCustomDAConnection* UsedConnection(TCustomDASQL& Obj);
    static bool GetAutoCommit(const TCustomDASQL& Obj);
    static TDATransaction* GetTransaction(TCustomDASQL& Obj);
    static void SetTransaction(TCustomDASQL& Obj, TDATransaction* Value);
    static TDATransaction* GetFTransaction(const TCustomDASQL& Obj);
    static void Disconnect(TCustomDASQL& Obj);
    // Parses parameters out of SQL into Params; returns the text the
    // provider command sends.
    static std::string ParseSQL(TCustomDASQL& Obj, const std::string& SQL, TDAParams* Params);
    static std::unique_ptr<TDAParams> CreateParamsObject(TCustomDASQL& Obj);
    static TCRCommand* GetICommand(TCustomDASQL& Obj);

    // ---- datasets
    static void Open(TCustomDADataSet* Obj);
    static void CheckConnection(TCustomDADataSet& Obj);
    static TCustomDAConnection* UsedConnection(TCustomDADataSet& Obj);
    static bool GetAutoCommit(const TCustomDADataSet& Obj);
    static TDATransaction* GetTransaction(TCustomDADataSet& Obj);
    static void SetTransaction(TCustomDADataSet& Obj, TDATransaction* Value);
    static TDATransaction* GetFTransaction(const TCustomDADataSet& Obj);
    static TCRCommand* GetICommand(TCustomDADataSet& Obj);
    // The provider record set; CheckIRecordSet makes it when missing.
    static TCRRecordSet* GetIRecordSet(const TCustomDADataSet& Obj);
    static void CheckIRecordSet(TCustomDADataSet& Obj);
    // The record set's tables, or nothing without a record set.
    static TCRTablesInfo* GetTablesInfo(const TCustomDADataSet& Obj);
    static TSQLInfo& GetSQLInfo(TCustomDADataSet& Obj);
    // The name quoted by the dataset's rules (its service is made first).
    static std::string QuoteName(TCustomDADataSet& Obj, const std::string& Name);
    static TDASQLGenerator* SQLGenerator(TCustomDADataSet& Obj);
    // Key and data fields of the record set, which must exist.
    static void GetKeyAndDataFields(TCustomDADataSet& Obj, TKeyAndDataFields& Fields, bool ForceUseAllFields);
    // The identity field its service finds (dataset and service required).
    static TCRFieldDesc* GetIdentityField(TCustomDADataSet& Obj);
    // The updater (the service is required) and the service.
    static TDADataSetUpdater* GetUpdater(TCustomDADataSet& Obj);
    static TDADataSetService* GetDataSetService(TCustomDADataSet& Obj);
    static const TFieldTypeMap& GetFieldTypeMapClass(const TCustomDADataSet& Obj);
    static const TFieldTypeMap& GetFieldTypeMapClass(TCustomDAConnection& Obj) {
        return Obj.GetFieldTypeMapClass();
    }
    static TCRCursor* GetCursor(const TCustomDADataSet& Obj);
    static void SetCursor(TCustomDADataSet& Obj, TCRCursor* Value);
    static TLockMode GetLockMode(const TCustomDADataSet& Obj);
    static void SetLockMode(TCustomDADataSet& Obj, TLockMode Value);
    static bool GetFullRefresh(TCustomDADataSet& Obj);
    static TCustomDADataSet* GetUpdateQuery(TCustomDADataSet& Obj);
    static const std::string& GetUpdatingTable(const TCustomDADataSet& Obj);
    static void SetUpdatingTable(TCustomDADataSet& Obj, const std::string& Value);
    static std::int64_t GetLastInsertId(const TCustomDADataSet& Obj);
    static bool GetFetchAll(const TCustomDADataSet& Obj);
    static void SetFetchAll(TCustomDADataSet& Obj, bool Value);
    // A short internal one-row open with its settings kept in Info, and
    // the way back (TCustomDADataSet::QuickOpen, Restore).
    static void QuickOpen(TCustomDADataSet& Obj, TQuickOpenInfo& Info, bool Refresh = false) {
        Obj.QuickOpen(Info, Refresh);
    }
    static void Restore(TCustomDADataSet& Obj, const TQuickOpenInfo& Info, bool RestoreActive = true) {
        Obj.Restore(Info, RestoreActive);
    }

    // ---- connections
    static TCRConnection* GetIConnection(TCustomDAConnection& Obj) { return Obj.IConnection(); }
    static void CreateIConnection(TCustomDAConnection& Obj) { Obj.CreateIConnection(); }
    static bool GetAutoCommit(const TCustomDAConnection& Obj) { return Obj.AutoCommit(); }
    // Suppresses (or allows again) the login prompt of the next connect.
    static void SetLockLoginPrompt(TCustomDAConnection& Obj, bool Value) { Obj.FLockLoginPrompt = Value; }
    static void DisconnectTransaction(TCustomDAConnection& Obj) { Obj.DisconnectTransaction(); }
    static void SuppressAutoCommit(TCustomDAConnection& Obj) { Obj.SuppressAutoCommit(); }
    static void RestoreAutoCommit(TCustomDAConnection& Obj) { Obj.RestoreAutoCommit(); }
    static TDATransaction* UsedTransaction(TCustomDAConnection& Obj) { return Obj.UsedTransaction(); }
    static TDATransaction* GetDefaultTransaction(TCustomDAConnection& Obj) {
        return Obj.DefaultTransaction();
    }
    static void SetDefaultTransaction(TCustomDAConnection& Obj, TDATransaction* Value) {
        Obj.SetDefaultTransaction(Value);
    }
    // The assigned default transaction itself, without the internal one.
    static TDATransaction* GetFDefaultTransaction(const TCustomDAConnection& Obj) {
        return Obj.FDefaultTransaction;
    }
    // The components bound to it, in the order they registered.
    static const std::vector<TDAConnectionClient*>& GetSQLs(const TCustomDAConnection& Obj) {
        return Obj.FClients;
    }
    static void RegisterClient(TCustomDAConnection& Obj, TDAConnectionClient* Client) {
        Obj.RegisterClient(Client);
    }
    static void UnRegisterClient(TCustomDAConnection& Obj, TDAConnectionClient* Client) {
        Obj.UnRegisterClient(Client);
    }
    // Its internal SQL component (made when missing).
    static TDAInternalSQL* GetCommand(TCustomDAConnection& Obj) { return Obj.InternalGetSQL(); }
    // The Connected value read from form data, applied at Loaded.
    static bool GetStreamedConnected(const TCustomDAConnection& Obj) { return Obj.FStreamedConnected; }
    static void Loaded(TCustomDAConnection& Obj) { Obj.Loaded(); }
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
    // The class of login dialog it makes when it has none assigned.
    static TConnectDialogClass ConnectDialogClass(const TCustomDAConnection& Obj) {
        return Obj.ConnectDialogClass();
    }

    // ---- option objects: the component that owns them
    static TCustomDAConnection* FOwner(const TDAConnectionOptions& Obj) { return Obj.Owner(); }
    static TCustomDADataSet* FOwner(const TDADataSetOptions& Obj) { return Obj.Owner(); }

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
    static void ReleaseTransaction(TDATransaction& Obj) { Obj.ReleaseTransaction(); }
    static void AutoCommitTransaction(TDATransaction& Obj, bool NeedCommit) {
        Obj.AutoCommitTransaction(NeedCommit);
    }
    // The running provider transaction's id; 0 without one or outside a
    // transaction.
    static std::int64_t GetMultiTransactionID(const TDATransaction& Obj);

    // ---- the design-time state of a dataset, an SQL command or a
    // connection (class-tested), and with SetChildren of every component
    // it owns, theirs included
    static void SetDesigning(TComponent* Obj, bool Value, bool SetChildren = true);

    // ---- design-time creation flags
    static void SetDesignCreate(TDATransaction& Obj, bool Value) { Obj.FDesignCreate = Value; }
    static bool GetDesignCreate(const TDATransaction& Obj) { return Obj.FDesignCreate; }
    static void SetDesignCreate(TCustomDADataSet& Obj, bool Value);
    static bool GetDesignCreate(const TCustomDADataSet& Obj);
    static void SetDesignCreate(TCustomDASQL& Obj, bool Value);
    static bool GetDesignCreate(const TCustomDASQL& Obj);
    static void SetDesignCreate(TCustomDAUpdateSQL& Obj, bool Value);
    static bool GetDesignCreate(const TCustomDAUpdateSQL& Obj);
    static void SetDesignCreate(TDAMetaData& Obj, bool Value);
    static bool GetDesignCreate(const TDAMetaData& Obj);
    static void SetDesignCreate(TCRDataSource& Obj, bool Value);
    static bool GetDesignCreate(const TCRDataSource& Obj);

    // ---- metadata
    static TCustomDAConnection* UsedConnection(TDAMetaData& Obj);
    static TDATransaction* GetTransaction(const TDAMetaData& Obj);
    static void SetTransaction(TDAMetaData& Obj, TDATransaction* Value);
    // The assigned transaction itself, without the connection's default.
    static TDATransaction* GetFTransaction(const TDAMetaData& Obj);

    // ---- update SQL
    // The statement kinds for which the dataset has texts of its own.
    static TStatementTypes GetUpdateSQLStatementTypes(const TCustomDADataSet& Obj);
    // Nothing when the update object has a component for the kind; else its
    // text for the kind when it has one, or the dataset's own.
    static std::string GetUpdateSQLIndex(TCustomDADataSet& Obj, TStatementType Kind);
    // The class names an update object accepts for its components.
    static std::string GetDataSetClass(const TCustomDAUpdateSQL& Obj);
    static std::string GetSQLClass(const TCustomDAUpdateSQL& Obj);

    // ---- macros
    static TSQLParserClass GetParserClass(const TMacros& Obj);

    // ---- connect dialog
    static void SaveServerListToRegistry(TCustomConnectDialog& Obj);
    static void SetConnection(TCustomConnectDialog& Obj, TCustomDAConnection* Value);
    static void SetUseServerHistory(TCustomConnectDialog& Obj, bool Value);
    static bool GetNeedConnect(const TCustomConnectDialog& Obj);
    static void SetNeedConnect(TCustomConnectDialog& Obj, bool Value);

    // ---- stored procedures
    // Builds the call text of a stored procedure (described from the server
    // when NeedDescription) as the component's SQL.
    static void CreateProcCall(TCustomDASQL& Obj, const std::string& Name, bool NeedDescription,
                               bool IsQuery);
    static void CreateProcCall(TCustomDADataSet& Obj, const std::string& Name, bool NeedDescription,
                               bool IsQuery);
};
