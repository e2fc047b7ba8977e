// Form data of the data-access components beyond their own settings:
// references, events and the classes a form creates.
#include "data/access/DAFormLinks.h"

#include "data/access/DAConnectDialog.h"
#include "data/access/DADataSet.h"
#include "data/access/DADataSource.h"
#include "data/access/DAEncryption.h"
#include "data/access/DAFormData.h"
#include "data/access/DAMetaData.h"
#include "data/access/DASQL.h"
#include "data/access/DAUpdateSQL.h"
#include "data/access/Uni.h"
#include "framework/Filer.h"
#include "net/CRVioHandler.h"

namespace {

// Tells a TFiler which references, events and settings of the data-access components belong in a
// form, and registers the classes a form can create by name. A definition typically pairs a
// property name with its current value and a way to take a read value back, either a setter or the
// member itself, so one call serves both writing and reading. Free functions cover datasets and
// SQL components; member functions cover connections, transactions, update-SQL components, data
// sources and metadata. This table of event names is shared by DefineDataSetLinks and
// TDAMetaData::DefinePublished.
void DefinePlatformDataSetEvents(TFiler& Filer, TDataSet& DataSet) {
    const std::pair<const char*, TDataSetNotifyEvent*> notify[] = {
        {"BeforeOpen", &DataSet.BeforeOpen},       {"AfterOpen", &DataSet.AfterOpen},
        {"BeforeClose", &DataSet.BeforeClose},     {"AfterClose", &DataSet.AfterClose},
        {"BeforeInsert", &DataSet.BeforeInsert},   {"AfterInsert", &DataSet.AfterInsert},
        {"BeforeEdit", &DataSet.BeforeEdit},       {"AfterEdit", &DataSet.AfterEdit},
        {"BeforePost", &DataSet.BeforePost},       {"AfterPost", &DataSet.AfterPost},
        {"BeforeCancel", &DataSet.BeforeCancel},   {"AfterCancel", &DataSet.AfterCancel},
        {"BeforeDelete", &DataSet.BeforeDelete},   {"AfterDelete", &DataSet.AfterDelete},
        {"BeforeScroll", &DataSet.BeforeScroll},   {"AfterScroll", &DataSet.AfterScroll},
        {"BeforeRefresh", &DataSet.BeforeRefresh}, {"AfterRefresh", &DataSet.AfterRefresh},
        {"OnCalcFields", &DataSet.OnCalcFields},   {"OnNewRecord", &DataSet.OnNewRecord},
    };
    // The table holds pointers to the dataset's own members because no setter is given: a handler
    // read from a form has to be assigned to the member itself. With copied events the handler
    // would end in the copy and DataSet would never call it.
    for (const auto& [name, event] : notify)
        Filer.DefineEvent(name, *event);
    // This event is reached through a getter and a setter, not a public member, so it cannot join
    // the table and passes its current value and a setter separately.
    Filer.DefineEvent<void(TDataSet*, bool&)>(
        "OnFilterRecord", DataSet.OnFilterRecord(),
        [&DataSet](TFilterRecordEvent v) { DataSet.SetOnFilterRecord(v); });
    Filer.DefineEvent("OnPostError", DataSet.OnPostError);
    Filer.DefineEvent("OnEditError", DataSet.OnEditError);
    Filer.DefineEvent("OnDeleteError", DataSet.OnDeleteError);
}

} // namespace

// ---------------------------------------------------------------------------
// Datasets and SQL components
// ---------------------------------------------------------------------------

void DefineDataSetLinks(TFiler& Filer, TCustomDADataSet& DataSet) {
    // The transactions as assigned: the universal dataset answers its
    // connection's default transaction when none is, which is not stored.
    Filer.DefineReference<TCustomDAConnection>(
        "Connection", DataSet.Connection(), [&DataSet](TCustomDAConnection* v) { DataSet.SetConnection(v); });
    // The qualified call switches off virtual dispatch, so an override that falls back to the
    // connection's default transaction is not asked. A plain GetTransaction() here would put that
    // default into the form as if it had been assigned.
    Filer.DefineReference<TDATransaction>("Transaction", DataSet.TCustomDADataSet::GetTransaction(),
                                          [&DataSet](TDATransaction* v) { DataSet.SetTransaction(v); });
    Filer.DefineReference<TDATransaction>("UpdateTransaction", DataSet.UpdateTransaction(),
                                          [&DataSet](TDATransaction* v) { DataSet.SetUpdateTransaction(v); });
    Filer.DefineReference<TDataSource>("MasterSource", DataSet.MasterSource(),
                                       [&DataSet](TDataSource* v) { DataSet.SetMasterSource(v); });
    Filer.DefineReference<TCustomDAUpdateSQL>(
        "UpdateObject", DataSet.UpdateObject(),
        [&DataSet](TCustomDAUpdateSQL* v) { DataSet.SetUpdateObject(v); });
    Filer.DefineEvent("BeforeExecute", DataSet.BeforeExecute);
    Filer.DefineEvent("AfterExecute", DataSet.AfterExecute);
    Filer.DefineEvent("BeforeUpdateExecute", DataSet.BeforeUpdateExecute);
    Filer.DefineEvent("AfterUpdateExecute", DataSet.AfterUpdateExecute);
    Filer.DefineEvent("OnUpdateError", DataSet.OnUpdateError);
    Filer.DefineEvent("OnUpdateRecord", DataSet.OnUpdateRecord);
    Filer.DefineEvent("BeforeFetch", DataSet.BeforeFetch);
    Filer.DefineEvent("AfterFetch", DataSet.AfterFetch);
    DefinePlatformDataSetEvents(Filer, DataSet);
}

// Works like DefineDataSetLinks, but an SQL component has no master source, update object or fetch
// events to describe here.
void DefineSQLLinks(TFiler& Filer, TCustomDASQL& SQL) {
    Filer.DefineReference<TCustomDAConnection>("Connection", SQL.Connection(),
                                               [&SQL](TCustomDAConnection* v) { SQL.SetConnection(v); });
    // Qualified for the same reason as in DefineDataSetLinks: only a transaction assigned to this
    // component may be stored.
    Filer.DefineReference<TDATransaction>("Transaction", SQL.TCustomDASQL::GetTransaction(),
                                          [&SQL](TDATransaction* v) { SQL.SetTransaction(v); });
    Filer.DefineEvent("BeforeExecute", SQL.BeforeExecute);
    Filer.DefineEvent("AfterExecute", SQL.AfterExecute);
}

// ---------------------------------------------------------------------------
// Connections and transactions
// ---------------------------------------------------------------------------

void TCustomDAConnection::DefineProperties(TFiler& Filer) {
    // The current value comes from the field, but a read value goes through the setter, so
    // whatever the setter does besides storing also happens when a form is loaded.
    StringProperty(Filer, "Username", FUsername, [this](const std::string& v) { SetUsername(v); });
    StringProperty(Filer, "Server", FServer, [this](const std::string& v) { SetServer(v); });
    // Read while loading, True only marks the connection (FStreamedConnected);
    // Loaded then connects when the options allow it.
    Filer.DefineCheckedProperty(
        "Connected",
        [this](TReader& r) {
            // The value is taken from the stream even while the reader is only checking, since the
            // next property starts behind it; only the assignment is skipped. The writer can store
            // a constant True because its condition lets it run only for an open connection
            // outside disconnected mode, so a closed one stores nothing.
            bool v = r.ReadBoolean();
            if (!r.Checking()) SetConnected(v);
        },
        [](TWriter& w) { w.WriteBoolean(true); }, GetConnected() && !Options().DisconnectedMode());
    // The defaults in these four lines must match what a new connection starts with. If AutoCommit
    // started as false while the default here stayed true, a connection set to true would not be
    // written and would come back as false.
    BooleanProperty(Filer, "LoginPrompt", FLoginPrompt, true, [this](bool v) { SetLoginPrompt(v); });
    BooleanProperty(Filer, "AutoCommit", FAutoCommit, true, [this](bool v) { SetAutoCommit(v); });
    BooleanProperty(Filer, "Pooling", FPooling, false, [this](bool v) { SetPooling(v); });
    BooleanProperty(Filer, "Debug", FDebug, false, [this](bool v) { SetDebug(v); });
    Filer.DefineReference<TCRIOHandler>("IOHandler", FIOHandler,
                                        [this](TCRIOHandler* v) { SetIOHandler(v); });
    Filer.DefineReference<TCustomConnectDialog>("ConnectDialog", FConnectDialog,
                                                [this](TCustomConnectDialog* v) { SetConnectDialog(v); });
    Filer.DefineEvent("AfterConnect", AfterConnect);
    Filer.DefineEvent("BeforeConnect", BeforeConnect);
    Filer.DefineEvent("AfterDisconnect", AfterDisconnect);
    Filer.DefineEvent("BeforeDisconnect", BeforeDisconnect);
    Filer.DefineEvent("OnLogin", OnLogin);
    Filer.DefineEvent("OnError", OnError);
    Filer.DefineEvent("OnConnectionLost", OnConnectionLost);
    // The password only in its stored form; "Password" of older forms is
    // read and never written.
    Filer.DefineCheckedProperty(
        "EncryptedPassword",
        [this](TReader& r) {
            // As with "Connected", the string is consumed first and applied only when not
            // checking. Writing depends on HasEncryptedPassword, so a connection without a stored
            // password leaves no entry.
            std::string v = r.ReadString();
            if (!r.Checking()) ReadEncryptedPassword(v);
        },
        [this](TWriter& w) { w.WriteString(WriteEncryptedPassword()); }, HasEncryptedPassword());
    OldStringProperty(Filer, "Password", [this](const std::string& v) { ReadPassword(v); });
}

// The inherited call has to stay: without it a TUniConnection would lose the user name, server,
// events and everything else the base class defines. Only the additions follow here.
void TUniConnection::DefineProperties(TFiler& Filer) {
    TCustomDAConnection::DefineProperties(Filer);
    StringProperty(Filer, "ProviderName", FProviderName,
                   [this](const std::string& v) { SetProviderName(v); });
    // A port of 0 equals the default and is not written, so a form without "Port" and one with the
    // port at 0 load alike.
    IntegerProperty(Filer, "Port", FPort, 0, [this](int v) { SetPort(v); });
    StringProperty(Filer, "Database", FDatabase, [this](const std::string& v) { SetDatabase(v); });
    // The field has a more general type than the property, hence the cast. It gives null both for
    // no transaction and for one that is not a TUniTransaction, and then there is no reference to
    // store.
    Filer.DefineReference<TUniTransaction>("DefaultTransaction",
                                           dynamic_cast<TUniTransaction*>(FDefaultTransaction),
                                           [this](TUniTransaction* v) { SetDefaultTransaction(v); });
}

void TDATransaction::DefineProperties(TFiler& Filer) {
    // A connection's internal default transaction belongs to it and is
    // never part of a form; naming the connection there would say nothing.
    const bool stored = FDefaultConnection && FDefaultConnection->InternalDefTransaction() != this;
    // A null current value keeps the reference out of the form, which covers both a missing
    // default connection and the internal transaction. The setter is passed in either case, so a
    // name found in a form is still applied.
    Filer.DefineReference<TCustomDAConnection>("DefaultConnection", stored ? FDefaultConnection : nullptr,
                                               [this](TCustomDAConnection* v) { SetDefaultConnection(v); });
    Filer.DefineEvent("OnError", OnError);
    Filer.DefineEvent("OnStart", OnStart);
    Filer.DefineEvent("OnCommit", OnCommit);
    Filer.DefineEvent("OnRollback", OnRollback);
    Filer.DefineEvent("OnCommitRetaining", OnCommitRetaining);
    Filer.DefineEvent("OnRollbackRetaining", OnRollbackRetaining);
}

// ---------------------------------------------------------------------------
// Update-SQL components and data sources
// ---------------------------------------------------------------------------

void TCustomDAUpdateSQL::DefineProperties(TFiler& Filer) {
    // Pairs each property name with the statement type that indexes FUpdateObject. The names are
    // what saved forms contain, so changing one cuts off the forms that use it.
    static const std::pair<const char*, TStatementType> objects[] = {{"InsertObject", stInsert},
                                                                     {"ModifyObject", stUpdate},
                                                                     {"DeleteObject", stDelete},
                                                                     {"LockObject", stLock},
                                                                     {"RefreshObject", stRefresh}};
    // An update object may be a dataset or an SQL component, which have no single class to name as
    // a template argument, so a predicate accepts either kind. The setter lambda copies type with
    // an initializer, as C++17 does not allow capturing a structured binding directly.
    for (const auto& [name, type] : objects)
        Filer.DefineReference(
            name, FUpdateObject[type], [this](TComponent* c) { return IsDataSetClass(c) || IsSQLClass(c); },
            [this, type = type](TComponent* c) { SetObjectIndex(type, c); });
}

// Both flags default to true, so only a data source switched off in one of them writes that flag.
void TCRDataSource::DefinePublished(TFiler& Filer) {
    Filer.DefineReference<TDataSet>("DataSet", DataSet(), [this](TDataSet* v) { SetDataSet(v); });
    BooleanProperty(Filer, "AutoEdit", AutoEdit(), true, [this](bool v) { SetAutoEdit(v); });
    BooleanProperty(Filer, "Enabled", Enabled(), true, [this](bool v) { SetEnabled(v); });
    Filer.DefineEvent("OnStateChange", OnStateChange);
    Filer.DefineEvent("OnDataChange", OnDataChange);
    Filer.DefineEvent("OnUpdateData", OnUpdateData);
}

void TDAMetaData::DefinePublished(TFiler& Filer) {
    StringProperty(Filer, "MetaDataKind", FMetaDataKind,
                   [this](const std::string& v) { SetMetaDataKind(v); });
    // There is no setter here: the filer works on the list object itself, so FRestrictions must
    // exist before this runs.
    Filer.DefineStrings("Restrictions", *FRestrictions);
    Filer.DefineReference<TCustomDAConnection>("Connection", FConnection,
                                               [this](TCustomDAConnection* v) { SetConnection(v); });
    Filer.DefineReference<TDATransaction>("Transaction", FTransaction,
                                          [this](TDATransaction* v) { SetTransaction(v); });
    // The metadata component is a dataset too, but it takes only the platform events and not the
    // ones DefineDataSetLinks adds for executing, fetching and updating.
    DefinePlatformDataSetEvents(Filer, *this);
}

// ---------------------------------------------------------------------------
// Classes by name
// ---------------------------------------------------------------------------

void RegisterUniComponents() {
    // The strings are the class names that stand in saved forms, so they must stay as they are
    // even if a C++ class is renamed.
    RegisterComponentClass<TUniConnection>("TUniConnection");
    RegisterComponentClass<TUniTransaction>("TUniTransaction");
    RegisterComponentClass<TUniQuery>("TUniQuery");
    RegisterComponentClass<TUniSQL>("TUniSQL");
    RegisterComponentClass<TUniUpdateSQL>("TUniUpdateSQL");
    RegisterComponentClass<TUniDataSource>("TUniDataSource");
    RegisterComponentClass<TUniMetaData>("TUniMetaData");
    RegisterComponentClass<TUniEncryptor>("TUniEncryptor");
    RegisterComponentClass<TUniConnectDialog>("TUniConnectDialog");
}
