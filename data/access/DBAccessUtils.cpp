// The one door to the inner members of connections, transactions, SQL
// commands and datasets for the units beside them.

#include "data/access/DBAccessUtils.h"

#include "data/access/AccessAssert.h"
#include "data/access/CRRecordSet.h"
#include "data/access/DAConnectDialog.h"
#include "data/access/DADataSet.h"
#include "data/access/DADataSetService.h"
#include "data/access/DADataSetUpdater.h"
#include "data/access/DADataSource.h"
#include "data/access/DAMacros.h"
#include "data/access/DAMetaData.h"
#include "data/access/DASQL.h"
#include "data/access/DAUpdateSQL.h"
#include "framework/Strings.h"
#include "platform/ScopeExit.h"

namespace {

// The command or the dataset Obj is; anything else fails the assertion.
struct Either {
    TCustomDASQL* sql = nullptr;
    TCustomDADataSet* ds = nullptr;
};

// After the assertions at least one pointer is set. Callers therefore test sql and, when it is
// null, use ds without a further check.
Either Classify(TComponent* Obj) {
    // Comes before the casts because the second assertion calls ClassName on Obj to build its
    // message.
    ACCESS_ASSERT(Obj != nullptr, "Obj is nil", "DBAccess");
    Either e;
    e.sql = dynamic_cast<TCustomDASQL*>(Obj);
    e.ds = dynamic_cast<TCustomDADataSet*>(Obj);
    ACCESS_ASSERT(e.sql || e.ds, std::string("Obj is ") + Obj->ClassName(), "DBAccess");
    return e;
}

} // namespace

// The pattern for the overloads taking a TComponent: classify, then forward to the member of the
// same purpose on the command or the dataset.
TCustomDAConnection* TDBAccessUtils::UsedConnection(TComponent* Obj) {
    const Either e = Classify(Obj);
    return e.sql ? e.sql->UsedConnection() : e.ds->UsedConnection();
}

TDATransaction* TDBAccessUtils::UsedTransaction(TComponent* Obj) {
    const Either e = Classify(Obj);
    return e.sql ? e.sql->UsedTransaction() : e.ds->UsedTransaction();
}

void TDBAccessUtils::SetAutoCommit(TComponent* Obj, bool Value) {
    const Either e = Classify(Obj);
    if (e.sql)
        e.sql->SetAutoCommit(Value);
    else
        e.ds->SetAutoCommit(Value);
}

bool TDBAccessUtils::GetLockDebug(TComponent* Obj) {
    const Either e = Classify(Obj);
    return e.sql ? e.sql->LockDebug() : e.ds->LockDebug();
}

void TDBAccessUtils::SetLockDebug(TComponent* Obj, bool Value) {
    const Either e = Classify(Obj);
    if (e.sql)
        e.sql->SetLockDebug(Value);
    else
        e.ds->SetLockDebug(Value);
}

// Returns a reference, not a copy, so changes made through it reach the list that the command or
// dataset exposes. SetSQL relies on this.
TStringList& TDBAccessUtils::GetSQL(TComponent* Obj) {
    const Either e = Classify(Obj);
    return e.sql ? e.sql->SQL() : e.ds->SQL();
}

// Classification happens inside GetSQL, so a null or foreign object fails there before anything is
// assigned.
void TDBAccessUtils::SetSQL(TComponent* Obj, const TStringList& Value) {
    GetSQL(Obj).Assign(&Value);
}

// Reads FinalSQL rather than the list that GetSQL returns.
std::string TDBAccessUtils::GetSQLText(TComponent* Obj) {
    const Either e = Classify(Obj);
    return e.sql ? e.sql->FinalSQL() : e.ds->FinalSQL();
}

// Replaces the SQL text with both lock flags set to the given values for just this call. For a
// dataset the work is done on its inner command. If LockMacros was false and true is passed,
// SetSQLText runs with true and the flag is false again on return.
void TDBAccessUtils::SetSQLText(TComponent* Obj, const std::string& Text, bool LockMacros,
                                bool LockScanParams) {
    const Either e = Classify(Obj);
    TCustomDASQL& command = e.sql ? *e.sql : e.ds->Command();
    // Both old values are read before either flag is changed, as the restore below needs them.
    const bool savedMacros = command.LockMacros();
    const bool savedScan = command.LockScanParams();
    command.SetLockMacros(LockMacros);
    command.SetLockScanParams(LockScanParams);
    // Restores the flags on leaving the scope, so they also return to their old values when
    // SetSQLText throws.
    platform::ScopeExit restore([&] {
        command.SetLockMacros(savedMacros);
        command.SetLockScanParams(savedScan);
    });
    command.SetSQLText(Text);
}

// A reference again, so values assigned to the parameters through it act on the object itself.
TDAParams& TDBAccessUtils::GetParams(TComponent* Obj) {
    const Either e = Classify(Obj);
    return e.sql ? e.sql->Params() : e.ds->Params();
}

void TDBAccessUtils::Execute(TComponent* Obj) {
    const Either e = Classify(Obj);
    if (e.sql)
        e.sql->Execute();
    else
        e.ds->Execute();
}

int TDBAccessUtils::GetRowsAffected(TComponent* Obj) {
    const Either e = Classify(Obj);
    return e.sql ? e.sql->RowsAffected() : e.ds->RowsAffected();
}

int TDBAccessUtils::GetParamsProcessed(TComponent* Obj) {
    const Either e = Classify(Obj);
    return e.sql ? e.sql->ParamsProcessed() : e.ds->ParamsProcessed();
}

TCRCommand* TDBAccessUtils::GetICommand(TComponent* Obj) {
    const Either e = Classify(Obj);
    return e.sql ? e.sql->ICommand() : e.ds->ICommand();
}

// The parameter type already limits this to datasets, so only null has to be ruled out.
void TDBAccessUtils::Open(TCustomDADataSet* Obj) {
    ACCESS_ASSERT(Obj != nullptr, "Obj is nil", "DBAccess");
    Obj->Open();
}

// Null when the dataset has no updater, so callers must test the result before using it.
TCustomDADataSet* TDBAccessUtils::GetUpdateQuery(TCustomDADataSet& Obj) {
    return Obj.Updater() ? Obj.Updater()->UpdateQuery() : nullptr;
}

const std::string& TDBAccessUtils::GetUpdatingTable(const TCustomDADataSet& Obj) {
    return Obj.UpdatingTable();
}

void TDBAccessUtils::SetUpdatingTable(TCustomDADataSet& Obj, const std::string& Value) {
    Obj.SetUpdatingTable(Value);
}

std::int64_t TDBAccessUtils::GetLastInsertId(const TCustomDADataSet& Obj) {
    return Obj.LastInsertId();
}

bool TDBAccessUtils::GetFetchAll(const TCustomDADataSet& Obj) {
    return Obj.FetchAll();
}

void TDBAccessUtils::SetFetchAll(TCustomDADataSet& Obj, bool Value) {
    Obj.SetFetchAll(Value);
}

// The same call that TDATransaction::PrepareTransaction makes for connections in disconnected
// mode. InternalDisconnect is its counterpart when the transaction is unprepared.
void TDBAccessUtils::InternalConnect(TCustomDAConnection* Obj) {
    ACCESS_ASSERT(Obj != nullptr, "Obj is nil", "DBAccess");
    Obj->InternalConnect();
}

void TDBAccessUtils::InternalDisconnect(TCustomDAConnection* Obj) {
    ACCESS_ASSERT(Obj != nullptr, "Obj is nil", "DBAccess");
    Obj->InternalDisconnect();
}

// An index outside the list gives null instead of reaching GetConnection. With two connections, 0
// and 1 return an entry, while -1 and 2 return null.
TCustomDAConnection* TDBAccessUtils::GetConnection(const TDATransaction& Obj, int Index) {
    return Index >= 0 && Index < Obj.GetConnectionsCount() ? Obj.GetConnection(Index) : nullptr;
}

// Returns 0 when there is no provider transaction or it is not running. The null test has to come
// first, since the running state is asked of that object.
std::int64_t TDBAccessUtils::GetMultiTransactionID(const TDATransaction& Obj) {
    TCRTransaction* t = Obj.ITransaction();
    return t && t->GetInTransaction() ? t->GetMultiTransactionID() : 0;
}

// ---- design-time creation flags ------------------------------------------------------------------

void TDBAccessUtils::SetDesignCreate(TCustomDADataSet& Obj, bool Value) {
    // Written straight to the field with no setter, so nothing else happens on a change. Each of
    // the five classes in this section has its own pair of overloads, because the field is reached
    // through the concrete type.
    Obj.FDesignCreate = Value;
}
bool TDBAccessUtils::GetDesignCreate(const TCustomDADataSet& Obj) {
    return Obj.FDesignCreate;
}
void TDBAccessUtils::SetDesignCreate(TCustomDASQL& Obj, bool Value) {
    Obj.FDesignCreate = Value;
}
bool TDBAccessUtils::GetDesignCreate(const TCustomDASQL& Obj) {
    return Obj.FDesignCreate;
}
void TDBAccessUtils::SetDesignCreate(TCustomDAUpdateSQL& Obj, bool Value) {
    Obj.FDesignCreate = Value;
}
bool TDBAccessUtils::GetDesignCreate(const TCustomDAUpdateSQL& Obj) {
    return Obj.FDesignCreate;
}
void TDBAccessUtils::SetDesignCreate(TDAMetaData& Obj, bool Value) {
    Obj.FDesignCreate = Value;
}
bool TDBAccessUtils::GetDesignCreate(const TDAMetaData& Obj) {
    return Obj.FDesignCreate;
}
void TDBAccessUtils::SetDesignCreate(TCRDataSource& Obj, bool Value) {
    Obj.FDesignCreate = Value;
}
bool TDBAccessUtils::GetDesignCreate(const TCRDataSource& Obj) {
    return Obj.FDesignCreate;
}

// ---- metadata --------------------------------------------------------------------------------------

TCustomDAConnection* TDBAccessUtils::UsedConnection(TDAMetaData& Obj) {
    // Metadata is not accepted by Classify, so it has its own overload, which returns the
    // Connection property directly.
    return Obj.Connection();
}
TDATransaction* TDBAccessUtils::GetTransaction(const TDAMetaData& Obj) {
    return Obj.Transaction();
}
void TDBAccessUtils::SetTransaction(TDAMetaData& Obj, TDATransaction* Value) {
    Obj.SetTransaction(Value);
}
// Returns the stored field itself, while GetTransaction above goes through the accessor. The
// command and dataset versions further down keep the same distinction.
TDATransaction* TDBAccessUtils::GetFTransaction(const TDAMetaData& Obj) {
    return Obj.FTransaction;
}

// ---- update SQL ------------------------------------------------------------------------------------

TStatementTypes TDBAccessUtils::GetUpdateSQLStatementTypes(const TCustomDADataSet& Obj) {
    return Obj.GetUpdateSQLStatementTypes();
}

// Looks for the SQL text of one statement kind in order: the update object first, then the
// dataset's own update SQL. An empty result can mean that an object is assigned for that kind or
// that no text was found, so callers cannot tell the two apart from the string alone.
std::string TDBAccessUtils::GetUpdateSQLIndex(TCustomDADataSet& Obj, TStatementType Kind) {
    TCustomDAUpdateSQL* object = Obj.UpdateObject();
    if (object) {
        // An object assigned for this kind takes precedence over any text, so the search stops
        // here and the dataset's own SQL is not consulted.
        if (object->GetObjectIndex(Kind)) return std::string();
        // Empty text in the update object does not end the search. If it holds nothing for a
        // delete but the dataset does, the dataset's text is returned below.
        if (!object->GetSQLIndex(Kind).empty()) return object->GetSQLIndex(Kind);
    }
    // UpdateSQL is asked for its text only after HasUpdateSQL has confirmed this kind.
    return Obj.HasUpdateSQL(Kind) ? Obj.UpdateSQL(Kind).Text() : std::string();
}

std::string TDBAccessUtils::GetDataSetClass(const TCustomDAUpdateSQL& Obj) {
    return Obj.DataSetClassName();
}
std::string TDBAccessUtils::GetSQLClass(const TCustomDAUpdateSQL& Obj) {
    return Obj.SQLClassName();
}

// ---- macros ----------------------------------------------------------------------------------------

TSQLParserClass TDBAccessUtils::GetParserClass(const TMacros& Obj) {
    return Obj.ParserClass();
}

// ---- connect dialog --------------------------------------------------------------------------------

void TDBAccessUtils::SaveServerListToRegistry(TCustomConnectDialog& Obj) {
    Obj.SaveServerListToRegistry();
}
void TDBAccessUtils::SetConnection(TCustomConnectDialog& Obj, TCustomDAConnection* Value) {
    Obj.SetConnection(Value);
}
void TDBAccessUtils::SetUseServerHistory(TCustomConnectDialog& Obj, bool Value) {
    Obj.SetUseServerHistory(Value);
}
bool TDBAccessUtils::GetNeedConnect(const TCustomConnectDialog& Obj) {
    return Obj.NeedConnect();
}
void TDBAccessUtils::SetNeedConnect(TCustomConnectDialog& Obj, bool Value) {
    Obj.SetNeedConnect(Value);
}

// ---- stored procedures -----------------------------------------------------------------------------

void TDBAccessUtils::CreateProcCall(TCustomDASQL& Obj, const std::string& Name, bool NeedDescription,
                                    bool IsQuery) {
    Obj.InternalCreateProcCall(Name, NeedDescription, IsQuery);
}

void TDBAccessUtils::CreateProcCall(TCustomDADataSet& Obj, const std::string& Name, bool NeedDescription,
                                    bool IsQuery) {
    // A dataset has the call built on its inner command, so both overloads end in the same
    // InternalCreateProcCall.
    CreateProcCall(Obj.Command(), Name, NeedDescription, IsQuery);
}

// ---- parameters ------------------------------------------------------------------------------

bool TDBAccessUtils::IsSharedObjectDataType(const TDAParam& Obj, TFieldType DataType) {
    return Obj.IsSharedObjectDataType(DataType);
}

bool TDBAccessUtils::IsBlobDataType(const TDAParam& Obj, TFieldType DataType) {
    return Obj.IsBlobDataType(DataType);
}

bool TDBAccessUtils::GetNational(const TDAParam& Obj) {
    return Obj.National();
}

TCRCursor* TDBAccessUtils::GetAsCursor(TDAParam& Obj) {
    return Obj.GetAsCursor();
}

// ---- SQL commands ----------------------------------------------------------------------------

void TDBAccessUtils::CheckConnection(TCustomDASQL& Obj) {
    Obj.CheckConnection();
}

TCustomDAConnection* TDBAccessUtils::UsedConnection(TCustomDASQL& Obj) {
    return Obj.UsedConnection();
}

bool TDBAccessUtils::GetAutoCommit(const TCustomDASQL& Obj) {
    return Obj.AutoCommit();
}

TDATransaction* TDBAccessUtils::GetTransaction(TCustomDASQL& Obj) {
    return Obj.GetTransaction();
}

void TDBAccessUtils::SetTransaction(TCustomDASQL& Obj, TDATransaction* Value) {
    Obj.SetTransaction(Value);
}

TDATransaction* TDBAccessUtils::GetFTransaction(const TCustomDASQL& Obj) {
    return Obj.FTransaction;
}

void TDBAccessUtils::Disconnect(TCustomDASQL& Obj) {
    // The argument is fixed at true, so callers going through this door cannot choose the other
    // value.
    Obj.Disconnect(true);
}

std::string TDBAccessUtils::ParseSQL(TCustomDASQL& Obj, const std::string& SQL, TDAParams* Params) {
    return Obj.ParseSQL(SQL, Params);
}

// The caller owns the returned object, and it is freed with the unique_ptr.
std::unique_ptr<TDAParams> TDBAccessUtils::CreateParamsObject(TCustomDASQL& Obj) {
    return Obj.CreateParamsObject();
}

TCRCommand* TDBAccessUtils::GetICommand(TCustomDASQL& Obj) {
    // The cast selects the TComponent overload, so commands and datasets share one lookup. Without
    // a pointer argument the call would come back to this same overload.
    return GetICommand(static_cast<TComponent*>(&Obj));
}

// ---- datasets --------------------------------------------------------------------------------

void TDBAccessUtils::CheckConnection(TCustomDADataSet& Obj) {
    Obj.CheckConnection();
}

TCustomDAConnection* TDBAccessUtils::UsedConnection(TCustomDADataSet& Obj) {
    return Obj.UsedConnection();
}

bool TDBAccessUtils::GetAutoCommit(const TCustomDADataSet& Obj) {
    return Obj.AutoCommit();
}

TDATransaction* TDBAccessUtils::GetTransaction(TCustomDADataSet& Obj) {
    return Obj.GetTransaction();
}

void TDBAccessUtils::SetTransaction(TCustomDADataSet& Obj, TDATransaction* Value) {
    Obj.SetTransaction(Value);
}

TDATransaction* TDBAccessUtils::GetFTransaction(const TCustomDADataSet& Obj) {
    return Obj.FTransaction;
}

TCRCommand* TDBAccessUtils::GetICommand(TCustomDADataSet& Obj) {
    return GetICommand(static_cast<TComponent*>(&Obj));
}

// Can be null, which is why GetTablesInfo and GetKeyAndDataFields test it before going further.
TCRRecordSet* TDBAccessUtils::GetIRecordSet(const TCustomDADataSet& Obj) {
    return Obj.IRecordSet();
}

void TDBAccessUtils::CheckIRecordSet(TCustomDADataSet& Obj) {
    Obj.CheckIRecordSet();
}

TCRTablesInfo* TDBAccessUtils::GetTablesInfo(const TCustomDADataSet& Obj) {
    // The pointer refers to data reached through the record set, so it is not the caller's to free
    // and should not be kept once that record set is gone. Null means there is no record set.
    return Obj.IRecordSet() ? &Obj.IRecordSet()->TablesInfo() : nullptr;
}

TSQLInfo& TDBAccessUtils::GetSQLInfo(TCustomDADataSet& Obj) {
    return Obj.GetSQLInfo();
}

std::string TDBAccessUtils::QuoteName(TCustomDADataSet& Obj, const std::string& Name) {
    // Has to stay ahead of QuoteName, just as SQLGenerator makes this check before it asks for the
    // service.
    Obj.CheckDataSetService();
    return Obj.QuoteName(Name);
}

TDASQLGenerator* TDBAccessUtils::SQLGenerator(TCustomDADataSet& Obj) {
    Obj.CheckDataSetService();
    TDADataSetService* service = Obj.DAService();
    // A missing service is reported as null here, whereas GetIdentityField treats it as a failed
    // assertion.
    return service ? service->SQLGenerator() : nullptr;
}

// The result goes into the caller's Fields. The record set must already exist, as this method does
// not try to create one.
void TDBAccessUtils::GetKeyAndDataFields(TCustomDADataSet& Obj, TKeyAndDataFields& Fields,
                                         bool ForceUseAllFields) {
    ACCESS_ASSERT(Obj.IRecordSet() != nullptr, "No record set", "DBAccess");
    Obj.IRecordSet()->GetKeyAndDataFields(Fields, ForceUseAllFields);
}

TCRFieldDesc* TDBAccessUtils::GetIdentityField(TCustomDADataSet& Obj) {
    // CheckDataSetService is not called here, so the service must have been set up beforehand, or
    // the assertion below fails.
    TDADataSetService* service = Obj.DAService();
    ACCESS_ASSERT(service != nullptr, "No dataset service", "DBAccess");
    return service->GetIdentityField();
}

// The assertion covers the service only. The updater is returned unchecked, and GetUpdateQuery
// shows that it may be null.
TDADataSetUpdater* TDBAccessUtils::GetUpdater(TCustomDADataSet& Obj) {
    ACCESS_ASSERT(Obj.DAService() != nullptr, "No dataset service", "DBAccess");
    return Obj.Updater();
}

TDADataSetService* TDBAccessUtils::GetDataSetService(TCustomDADataSet& Obj) {
    return Obj.DAService();
}

const TFieldTypeMap& TDBAccessUtils::GetFieldTypeMapClass(const TCustomDADataSet& Obj) {
    return Obj.GetFieldTypeMapClass();
}

TCRCursor* TDBAccessUtils::GetCursor(const TCustomDADataSet& Obj) {
    return Obj.Cursor();
}

void TDBAccessUtils::SetCursor(TCustomDADataSet& Obj, TCRCursor* Value) {
    Obj.SetCursor(Value);
}

TLockMode TDBAccessUtils::GetLockMode(const TCustomDADataSet& Obj) {
    return Obj.LockMode();
}

void TDBAccessUtils::SetLockMode(TCustomDADataSet& Obj, TLockMode Value) {
    Obj.SetLockMode(Value);
}

bool TDBAccessUtils::GetFullRefresh(TCustomDADataSet& Obj) {
    return Obj.Options().FullRefresh();
}

// ---- design-time state -----------------------------------------------------------------------

namespace {

// Sets the object itself, then walks what it owns, depth first. The nested calls pass true, so
// with SetChildren the whole tree below Obj is changed. For a dataset owning two components that
// own nothing, that makes three objects; without SetChildren it is just one.
void SetDesigningOf(TComponent* Obj, bool Value, bool SetChildren) {
    Obj->SetDesigning(Value);
    if (!SetChildren) return;
    for (int i = 0; i < Obj->ComponentCount(); ++i)
        SetDesigningOf(Obj->Components(i), Value, true);
}

} // namespace

// Only the root has to be a dataset, command or connection. Owned components can be of other
// classes, which is why the recursion lives in a helper without this type check.
void TDBAccessUtils::SetDesigning(TComponent* Obj, bool Value, bool SetChildren) {
    // Checked separately and first, because the next assertion reads the class name from Obj.
    ACCESS_ASSERT(Obj != nullptr, "Obj is nil", "DBAccess");
    ACCESS_ASSERT(dynamic_cast<TCustomDADataSet*>(Obj) || dynamic_cast<TCustomDASQL*>(Obj) ||
                      dynamic_cast<TCustomDAConnection*>(Obj),
                  std::string("Obj is ") + Obj->ClassName(), "DBAccess");
    SetDesigningOf(Obj, Value, SetChildren);
}
