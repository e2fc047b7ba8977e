// The connection component: connect and disconnect sequences, implicit use,
// provider connection hand-over, options, stored password, transactions,
// fail-over, SQL execution, cached updates of several data sets and name
// lists.
#include "data/access/DBAccess.h"
#include "data/access/DAConnectDialog.h"
#include "data/access/DADataTypeMap.h"
#include "data/access/DASQLMonitor.h"
#include "framework/Cleanup.h"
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

// Hook for showing a cursor; while it is null, SetCursor does nothing.
void (*SetCursorProc)(int Cursor) = nullptr;

void RecreateParamsRef(TParams& Params) {
    // Names are values here, never shared between lists; storing each name
    // again keeps the contract for callers that rely on it.
    for (int i = 0; i < Params.Count(); ++i) {
        // A copy, not a reference, since the next line empties the name it was read from.
        const std::string name = Params[i]->Name();
        Params[i]->SetName(std::string());
        Params[i]->SetName(name);
    }
}

void SetCursor(int Cursor) {
    if (SetCursorProc) SetCursorProc(Cursor);
}

// The result feeds arrays indexed by statement, so a kind outside the three cases is treated as a
// programming error instead of being mapped to a default.
TStatementType UpdateKindToStatementType(TUpdateRecKind UpdateKind) {
    switch (UpdateKind) {
    case ukUpdate:
        return stUpdate;
    case ukInsert:
        return stInsert;
    case ukDelete:
        return stDelete;
    default:
        ::AccessAssertFailed(dacons::SAssertionFailure, "DBAccess");
    }
}

namespace {

// A hexadecimal digit of the stored password, as the password reader takes
// it: characters from "0" to "f" are readable, the ones that are no digit
// count 0; -1 outside that range.
int StoredHexValue(char c) {
    // For example "7" gives 7 and "b" gives 11, while ":" lies inside the range without being a
    // digit and gives 0, and "g" lies past "f" and gives -1.
    if (c < '0' || c > 'f') return -1;
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

} // namespace

// ---- options -----------------------------------------------------------------------

void TDAConnectionOptions::SendProp(int Prop, const Variant& Value) {
    // Passes a changed option on to the provider connection if there is one. Without one the value
    // stays in the option field, and SetConnectionProps hands over the options it covers when a
    // provider connection is made.
    if (FOwner && FOwner->IConnection()) FOwner->IConnection()->SetProp(Prop, Value);
}

void TDAConnectionOptions::SetDisconnectedMode(bool Value) {
    if (Value == FDisconnectedMode) return;
    // The connection is closed while the old mode still applies; InternalDisconnect reads this
    // flag to decide whether the end of a use closes the link.
    if (FOwner) FOwner->Disconnect();
    FDisconnectedMode = Value;
    SendProp(prDisconnectedMode, Value);
}

void TDAConnectionOptions::SetDefaultSortType(TSortType Value) {
    if (Value == FDefaultSortType) return;
    FDefaultSortType = Value;
    SendProp(prDefaultSortType, static_cast<unsigned char>(Value));
}

void TDAConnectionOptions::SetEnableBCD(bool Value) {
    FEnableBCD = Value;
    SendProp(prEnableBCD, Value);
}

void TDAConnectionOptions::SetEnableFMTBCD(bool Value) {
    FEnableFMTBCD = Value;
    SendProp(prEnableFmtBCD, Value);
}

void TDAConnectionOptions::SetUuidWithBraces(bool Value) {
    FUuidWithBraces = Value;
    SendProp(prUuidWithBraces, Value);
}

// Options with a side effect go through the destination's setters, so its provider connection
// learns them and a differing DisconnectedMode closes it. The others are plain fields and are
// copied directly.
void TDAConnectionOptions::AssignTo(TPersistent* Dest) const {
    auto* d = dynamic_cast<TDAConnectionOptions*>(Dest);
    if (!d) {
        TPersistent::AssignTo(Dest);
        return;
    }
    d->FKeepDesignConnected = FKeepDesignConnected;
    d->SetDisconnectedMode(FDisconnectedMode);
    d->FLocalFailover = FLocalFailover;
    d->SetEnableBCD(FEnableBCD);
    d->SetEnableFMTBCD(FEnableFMTBCD);
    d->FAllowImplicitConnect = FAllowImplicitConnect;
    d->SetUuidWithBraces(FUuidWithBraces);
}

void TPoolingOptions::AssignTo(TPersistent* Dest) const {
    auto* d = dynamic_cast<TPoolingOptions*>(Dest);
    if (!d) {
        TPersistent::AssignTo(Dest);
        return;
    }
    d->PoolId = PoolId;
    d->MinPoolSize = MinPoolSize;
    d->MaxPoolSize = MaxPoolSize;
    d->ConnectionLifetime = ConnectionLifetime;
    d->Validate = Validate;
}

// Shared path of the four SSL setters, with Field naming the member to change. Setting the present
// value again does nothing, even on an open connection; a real change goes through CheckInactive
// first, which closes the connection at design time and raises at run time, so the field is still
// untouched when it throws.
void TDAConnectionSSLOptions::Change(std::string& Field, const std::string& Value, int Prop) {
    if (Field == Value) return;
    if (FOwner) FOwner->CheckInactive();
    Field = Value;
    if (FOwner && FOwner->IConnection()) FOwner->IConnection()->SetProp(Prop, Value);
}

void TDAConnectionSSLOptions::SetCipherList(const std::string& Value) {
    Change(FCipherList, Value, prSSLCipher);
}
void TDAConnectionSSLOptions::SetCACert(const std::string& Value) {
    Change(FCACert, Value, prSSLCA);
}
void TDAConnectionSSLOptions::SetKey(const std::string& Value) {
    Change(FKey, Value, prSSLKey);
}
void TDAConnectionSSLOptions::SetCert(const std::string& Value) {
    Change(FCert, Value, prSSLCert);
}

bool TDAConnectionSSLOptions::ReadStoredProperty(const std::string& Name, const std::string& Value) {
    // Both spellings are accepted and lead to the same setting. Other names return false, which
    // tells the caller that nothing was read.
    if (SameText(Name, "ChipherList") || SameText(Name, "CipherList")) {
        SetCipherList(Value);
        return true;
    }
    return false;
}

void TDAConnectionSSLOptions::AssignTo(TPersistent* Dest) const {
    auto* d = dynamic_cast<TDAConnectionSSLOptions*>(Dest);
    if (!d) {
        TPersistent::AssignTo(Dest);
        return;
    }
    d->SetCipherList(FCipherList);
    d->SetCACert(FCACert);
    d->SetKey(FKey);
    d->SetCert(FCert);
}

// ---- TCustomDAConnection: creation ---------------------------------------------------

TCustomDAConnection::TCustomDAConnection(TComponent* Owner)
    : TComponent(Owner), FProxyOptions(std::make_unique<TProxyOptions>()),
      FHttpOptions(std::make_unique<THttpOptions>()) {
    // The HTTP options get a plain pointer to the proxy options; both objects are owned by this
    // connection.
    FHttpOptions->SetProxyOptions(FProxyOptions.get());
}

TCustomDAConnection::TCustomDAConnection(TComponent* Owner, const std::string& ConnectString)
    : TCustomDAConnection(Owner) {
    SetConnectString(ConnectString);
}

// FDestroying is set before anything else because later steps depend on it: CheckCreated makes no
// new default transaction, DoDisconnect swallows fatal errors and AfterDisconnect does not fire.
// The link is closed while clients and transactions still exist, then the references to this
// object are taken apart, and the provider connection goes last.
TCustomDAConnection::~TCustomDAConnection() {
    FDestroying = true;
    SetConnectDialog(nullptr);
    RunInDestructor([&] { Disconnect(); });
    ClearRefs();
    FCommand.reset();
    if (FInternalDefTransaction) {
        InternalRemoveTransaction(FInternalDefTransaction.get());
        // The internal transaction is stripped of its pointers to this connection by hand, so that
        // its own destruction in reset() does not find a half-destroyed owner.
        FInternalDefTransaction->FDefaultConnection = nullptr;
        EraseValue(FInternalDefTransaction->FConnections, static_cast<const TCustomDAConnection*>(this));
        FInternalDefTransaction->FreeITransaction();
        FInternalDefTransaction.reset();
    }
    // The loop ends only because DoRemoveTransaction takes the transaction out of FTransactions; a
    // change there must keep that.
    while (!FTransactions.empty())
        DoRemoveTransaction(FTransactions.back());
    FreeIConnection();
}

// Builds the parts that come from overridable Create methods. This cannot happen in the
// constructor, where a virtual call would still reach the base class version and not the one of
// the derived connection. Repeated calls are harmless, as existing parts are kept.
void TCustomDAConnection::CheckCreated() {
    if (!FOptions) FOptions = CreateOptions();
    if (!FPoolingOptions) FPoolingOptions = CreatePoolingOptions();
    if (!FInternalDefTransaction && !FDestroying) {
        FInternalDefTransaction = CreateTransaction();
        if (!Name().empty()) {
            try {
                FInternalDefTransaction->SetName("tr" + Name());
            } catch (const Exception&) {
                // A name the transaction cannot take leaves it unnamed: the
                // name only labels it, nothing finds it by name.
            }
        }
        // Marks the transaction as shared, which makes ClearTransactionRefs free its provider
        // transaction instead of merely removing this connection from it.
        FInternalDefTransaction->FShareTransaction = true;
        FInternalDefTransaction->SetDefaultConnection(this);
    }
}

std::unique_ptr<TDAConnectionOptions> TCustomDAConnection::CreateOptions() {
    return std::make_unique<TDAConnectionOptions>(this);
}

std::unique_ptr<TPoolingOptions> TCustomDAConnection::CreatePoolingOptions() {
    return std::make_unique<TPoolingOptions>(this);
}

std::unique_ptr<TDATransaction> TCustomDAConnection::CreateTransaction() {
    return std::make_unique<TDATransaction>(nullptr);
}

// Has no usable default: MustBeOverrided does not return, so a concrete connection has to supply
// its own. The same goes for the provider class getters further down.
std::unique_ptr<TDAInternalSQL> TCustomDAConnection::CreateSQL() {
    MustBeOverrided();
}

// The builder holds no settings of this component itself; it reads and writes them by code through
// the two callbacks. They capture this, so the builder must not outlive the connection.
std::unique_ptr<TConnectionStringBuilder> TCustomDAConnection::CreateConnectionStringBuilder() {
    return std::make_unique<TCRConnectionStringBuilder>(
        [this](int code, const Variant& v) { SetConnectionStringParam(code, v); },
        [this](int code) { return GetConnectionStringParam(code); });
}

// Made on first use, so options can be set before CheckCreated has run. CheckCreated finds the
// object and keeps it.
TDAConnectionOptions& TCustomDAConnection::Options() {
    if (!FOptions) FOptions = CreateOptions();
    return *FOptions;
}

TPoolingOptions& TCustomDAConnection::PoolingOptions() {
    if (!FPoolingOptions) FPoolingOptions = CreatePoolingOptions();
    return *FPoolingOptions;
}

TConnectionStringBuilder& TCustomDAConnection::ConnectionStringBuilder() {
    if (!FConnectionStringBuilder) FConnectionStringBuilder = CreateConnectionStringBuilder();
    return *FConnectionStringBuilder;
}

TCRConnectionClass TCustomDAConnection::GetIConnectionClass() {
    MustBeOverrided();
}
TCRCommandClass TCustomDAConnection::GetICommandClass() {
    MustBeOverrided();
}
TCRRecordSetClass TCustomDAConnection::GetIRecordSetClass() {
    MustBeOverrided();
}
TCRMetaDataClass TCustomDAConnection::GetIMetaDataClass() {
    MustBeOverrided();
}
TCRTransactionClass TCustomDAConnection::GetITransactionClass() {
    MustBeOverrided();
}

// ---- provider connection -----------------------------------------------------------------

void TCustomDAConnection::SetBaseConnectionProps(TCRConnection* Connection) {
    // These values are also replayed into the key recorder of TakePooledIConnection, so a setting
    // added here becomes part of the pool key step too. The server given here is the plain field;
    // DoConnect replaces it with InternalGetServer just before opening.
    Connection->SetUsername(FUsername);
    Connection->SetPassword(FPassword);
    Connection->SetServer(FServer);
    Connection->OnError = [this](Exception& E, bool& Fail, bool& Reconnect, bool& Reexecute, int Attempt,
                                 TConnLostCause& Cause) {
        DoError(E, Fail, Reconnect, Reexecute, Attempt, Cause);
    };
    Connection->SetIOHandler(FIOHandler);
    // Connections without SSL options leave the provider's SSL properties alone.
    if (FSSLOptions) {
        Connection->SetProp(prSSLCipher, FSSLOptions->CipherList());
        Connection->SetProp(prSSLCA, FSSLOptions->CACert());
        Connection->SetProp(prSSLKey, FSSLOptions->Key());
        Connection->SetProp(prSSLCert, FSSLOptions->Cert());
    }
    SetHttpConnectionProps(Connection);
}

void TCustomDAConnection::SetHttpConnectionProps(TCRConnection* Connection) {
    // Only settings that were given: empty ones would undo the provider's
    // options of the same meaning.
    if (!FProxyOptions->Hostname().empty()) {
        Connection->SetProp(prProxyHostname, Variant(std::string_view(FProxyOptions->Hostname())));
        Connection->SetProp(prProxyPort, FProxyOptions->Port());
        Connection->SetProp(prProxyUsername, Variant(std::string_view(FProxyOptions->Username())));
        Connection->SetProp(prProxyPassword, Variant(std::string_view(FProxyOptions->Password())));
        Connection->SetProp(prProxySocksVersion, static_cast<int>(FProxyOptions->SocksVersion()));
        Connection->SetProp(prProxyResolveDNS, FProxyOptions->ResolveDNS());
    }
    // The URL and credentials are sent only while HTTP is enabled; filling them in alone has no
    // effect on the provider.
    if (FHttpOptions->Enabled()) {
        Connection->SetProp(prUseHttp, true);
        Connection->SetProp(prHttpUrl, Variant(std::string_view(FHttpOptions->Url())));
        Connection->SetProp(prHttpUsername, Variant(std::string_view(FHttpOptions->Username())));
        Connection->SetProp(prHttpPassword, Variant(std::string_view(FHttpOptions->Password())));
        Connection->SetProp(prHttpTrustServerCertificate, FHttpOptions->TrustServerCertificate());
    }
}

void TCustomDAConnection::SetConnectionProps(TCRConnection* Connection) {
    Connection->SetProp(prDisconnectedMode, Options().DisconnectedMode());
    Connection->SetProp(prEnableBCD, Options().EnableBCD());
    Connection->SetProp(prEnableFmtBCD, Options().EnableFMTBCD());
    Connection->SetProp(prUuidWithBraces, Options().UuidWithBraces());
    // Lets the provider connection ask for a further one set up from this component. The callback
    // captures this, and each call makes a new object owned by the caller.
    Connection->GetPooledConnection = [this] { return GetIConnection(); };
}

// Returns a configured but unopened provider connection that the caller owns; it is not stored in
// FIConnection here. CreateIConnection does that through SetIConnection.
std::unique_ptr<TCRConnection> TCustomDAConnection::GetIConnection() {
    // No pool manager is part of this system yet, so pooled components open
    // their own provider connection too.
    std::unique_ptr<TCRConnection> connection = GetIConnectionClass().Create();
    SetBaseConnectionProps(connection.get());
    SetConnectionProps(connection.get());
    return connection;
}

std::unique_ptr<TCRConnectionParameters> TCustomDAConnection::CreatePoolKey() {
    return std::make_unique<TCRConnectionParameters>();
}

TCRConnectionPoolManagerClass TCustomDAConnection::GetPoolManagerClass() {
    return {};
}

// Swaps the provider connection for one from the pool. It builds a key from the pooling options
// and the connection settings, asks the pool manager for a connection matching it, and installs
// the result. If the current provider connection already belongs to a pool it is kept and nothing
// is asked for.
void TCustomDAConnection::TakePooledIConnection() {
    if (FIConnection && FIConnection->Pool()) return;
    const std::unique_ptr<TCRConnectionParameters> ownKey = CreatePoolKey();
    TCRConnectionParameters& key = *ownKey;
    key.ConnectorClass = GetIConnectionClass();
    const TPoolingOptions& options = PoolingOptions();
    key.PoolId = options.PoolId;
    key.MinPoolSize = options.MinPoolSize;
    key.MaxPoolSize = options.MaxPoolSize;
    // The target is unsigned, so a negative lifetime is raised to 0 first; without that, -1 would
    // turn into 4294967295.
    key.ConnectionLifeTime = static_cast<std::uint32_t>(std::max(0, options.ConnectionLifetime));
    key.Validate = options.Validate;
    {
        // The key learns the provider values from the same two steps that set
        // up a connection of the component's own.
        access_detail::TPoolKeyRecorder recorder(key);
        SetBaseConnectionProps(&recorder);
        SetConnectionProps(&recorder);
        key.IOHandler = recorder.IOHandler();
    }
    // Written after the recorder has run, so these values decide. The server in particular comes
    // from InternalGetServer and not from the plain field that SetBaseConnectionProps uses.
    key.Username = FUsername;
    key.Password = FPassword;
    key.Server = InternalGetServer();
    std::unique_ptr<TCRConnection> pooled =
        TCRConnectionPoolManager::GetConnection(key, GetPoolManagerClass(), SQLMonitorClass());
    // The connection was not made by GetIConnection of this component, so the callback has to be
    // bound to this component here.
    pooled->GetPooledConnection = [this] { return GetIConnection(); };
    // The present provider connection is given up only now, after the pool has delivered; if
    // GetConnection throws, the component still has the one it had. After this call FIConnection
    // is null, so the value returned by SetIConnection below is empty.
    FreeIConnection();
    std::unique_ptr<TCRConnection> old = SetIConnection(std::move(pooled));
    (void)old;
}

void TCustomDAConnection::CreateIConnection() {
    // After TakePooledIConnection has installed a connection this does nothing, which is why
    // DoConnect can call both in a row.
    if (!FIConnection) {
        std::unique_ptr<TCRConnection> old = SetIConnection(GetIConnection());
        (void)old;
    }
}

// Installs a provider connection and returns the previous one, leaving it to the caller whether
// that is destroyed or goes back to its pool. Dropping the result destroys the old connection.
std::unique_ptr<TCRConnection> TCustomDAConnection::SetIConnection(std::unique_ptr<TCRConnection> Value) {
    // Commands and record sets of the clients are pointed at the new connection before the old one
    // is moved out, so they do not keep a pointer to an object the caller may destroy. Clearing is
    // skipped when there was no connection or when the component is being destroyed.
    if (Value || (FIConnection && !FDestroying)) {
        for (TDAConnectionClient* client : FClients) {
            if (TCRCommand* cmd = client->DAClientCommand()) cmd->SetConnection(Value.get());
            if (TCRRecordSet* rs = client->DAClientRecordSet()) rs->SetConnection(Value.get());
        }
    }
    std::unique_ptr<TCRConnection> old = std::move(FIConnection);
    FIConnection = std::move(Value);
    if (FIConnection) {
        // A pooled connection was configured through the key recorder and not by
        // SetBaseConnectionProps, so this is where its error handler is tied to this component.
        // The reconnect callbacks are set here for both kinds.
        FIConnection->OnError = [this](Exception& E, bool& Fail, bool& Reconnect, bool& Reexecute,
                                       int Attempt, TConnLostCause& Cause) {
            DoError(E, Fail, Reconnect, Reexecute, Attempt, Cause);
        };
        FIConnection->OnReconnectError = [this] { DropLostLink(); };
        FIConnection->OnReconnectSuccess = [this] { DoAfterConnect(); };
        FIConnection->SetComponent(this);
    }
    return old;
}

// Gives up the provider connection: one from a pool is returned to it, any other is destroyed when
// old leaves scope. Transactions are detached first, while FIConnection still points to the object
// that has to be removed from them.
void TCustomDAConnection::FreeIConnection() {
    if (!FIConnection) return;
    ClearTransactionRefs();
    std::unique_ptr<TCRConnection> old;
    {
        // If a client throws while being repointed, SetIConnection has not yet moved the
        // connection out. This takes it out anyway and returns it to its pool where it has one, so
        // that the component does not keep it after a failure.
        platform::ScopeFail undo([&] {
            old = std::move(FIConnection);
            if (old && old->Pool()) old.release()->ReturnToPool();
        });
        old = SetIConnection(nullptr);
    }
    if (old && old->Pool()) old.release()->ReturnToPool();
}

void TCustomDAConnection::ClearTransactionRefs() {
    for (TDATransaction* t : FTransactions) {
        // Transactions without a provider object have nothing to detach. A transaction that is not
        // shared may span several connections, so it keeps its provider transaction and loses just
        // this member.
        if (!t->FITransaction) continue;
        if (t->FShareTransaction)
            t->FreeITransaction();
        else if (FIConnection)
            t->FITransaction->RemoveConnection(FIConnection.get());
    }
}

std::unique_ptr<TCRCommand> TCustomDAConnection::CreateICommand() {
    return GetICommandClass().Create();
}

std::unique_ptr<TCRRecordSet> TCustomDAConnection::CreateIRecordSet() {
    std::unique_ptr<TCRRecordSet> rs = GetIRecordSetClass().Create();
    // Binds the new record set to the current provider connection, which may be null;
    // SetIConnection repoints the record sets of registered clients later.
    rs->SetConnection(FIConnection.get());
    return rs;
}

// ---- connect and disconnect --------------------------------------------------------------

bool TCustomDAConnection::GetConnected() {
    return FIConnection && FIConnection->GetConnected();
}

// The string is applied before the open, so the settings in it already count for this connect.
void TCustomDAConnection::Connect(const std::string& ConnectString) {
    SetConnectString(ConnectString);
    Connect();
}

// Opens or closes the connection; asking for the present state changes nothing, not even the use
// counter. Opening takes one of three ways: the OnLogin event, the connect dialog, or a direct
// PerformConnect. Closing tells the clients first, then ends the link, and reports an error from
// the clients at the very end.
void TCustomDAConnection::SetConnected(bool Value) {
    CheckCreated();
    if (GetConnected() == Value) return;
    if (Value) {
        // While the form is loading, the settings may be incomplete, so the wish is only noted and
        // Loaded carries it out. An implicit connect cannot wait and goes on.
        if ((ComponentState() & csLoading) && !FImplicitConnect) {
            FStreamedConnected = true;
            return;
        }
        const int count = ++FConnectCount;
        {
            // On an error the count follows the real state: if the link is up, as when
            // AfterConnect throws, the use stays counted; otherwise it is taken back.
            platform::ScopeFail undo([&] { FConnectCount = GetConnected() ? count : count - 1; });
            if (FLoginPrompt && !(ComponentState() & csDesigning) && OnLogin) {
                TStringList params;
                GetLoginParams(params);
                OnLogin(this, params);
                SetLoginParams(params);
                PerformConnect(false);
            } else if (NeedPrompt() && ShowConnectFormProc && (FConnectDialog || ConnectDialogClass())) {
                // The dialog's form connects the connection itself.
                std::unique_ptr<TCustomConnectDialog> own;
                // An assigned dialog is used as it is. Otherwise a temporary one is made, and own
                // keeps it alive until this branch ends.
                TCustomConnectDialog* dialog = FConnectDialog;
                if (!dialog) {
                    own = CreateConnectDialog();
                    dialog = own.get();
                }
                dialog->SetConnection(this);
                if (!dialog->Execute()) {
                    // A refused dialog is an ordinary error at design time or for a streamed open;
                    // elsewhere it ends as EAbort, the customary silent exception.
                    if (FStreamedConnected || (ComponentState() & csDesigning))
                        DatabaseError("Cannot connect to database");
                    throw EAbort(std::string());
                }
                if (!GetConnected()) PerformConnect(false);
            } else {
                // Without a login form there is nothing to prompt with.
                PerformConnect(false);
            }
        }
        // PerformConnect counts too, so the counter is set back to one use. Starting from 0, count
        // is 1, PerformConnect makes the field 2, and this line returns it to 1.
        FConnectCount = count;
        return;
    }

    // Disconnecting.
    FConnectCount = 0;
    // After an explicit disconnect the next implicit connect may ask for the login again;
    // InternalConnect combines this flag with FLoginPrompt.
    FShouldShowPrompt = true;
    if (BeforeDisconnect) BeforeDisconnect(this);
    // Holds the first error of the client pass so that the disconnect can run to its end; Rethrow
    // at the bottom then reports it.
    TFirstError failure;
    bool pass = false;
    {
        // The flag is tested and set under the lock, so a nested or concurrent disconnect does not
        // start a second pass over the clients.
        TCriticalSectionGuard guard(hRegisterClient);
        if (!FInProcessDisconnecting) {
            FInProcessDisconnecting = true;
            pass = true;
        }
    }
    if (pass) {
        // A client that reports a fatal error closes its own link; the pass
        // then starts again, but not forever: a client that keeps failing
        // fatally ends the repeats after one pass per client.
        const size_t maxPasses = FClients.size() + 1;
        for (size_t passes = 0;; ++passes) {
            try {
                SendConnectEvent(false);
                break;
            } catch (const EDAError& e) {
                // With three clients maxPasses is 4: fatal errors in passes 0, 1 and 2 start the
                // round again, while one in pass 3 is kept and ends it. Errors that are not fatal
                // end the loop at once.
                if (e.IsFatalError() && passes + 1 < maxPasses) continue;
                failure.Keep();
                break;
            } catch (...) {
                failure.Keep();
                break;
            }
        }
        FInProcessDisconnecting = false;
    }
    if (!(ComponentState() & csLoading)) {
        SendConnectEvent(false);
        unsigned messageId = 0;
        const TDASQLMonitorClass monitor = SQLMonitorClass();
        TCustomDASQLMonitor::DBDisconnect(monitor, this, messageId, true);
        DoDisconnect();
        TCustomDASQLMonitor::DBDisconnect(monitor, this, messageId, false);
        if (AfterDisconnect && !FDestroying) AfterDisconnect(this);
    } else {
        FStreamedConnected = false;
    }
    failure.Rethrow();
}

// Does the actual open without any login prompt. Retry leaves out BeforeConnect, while the monitor
// calls, the counter, the client notice and AfterConnect still happen. An exception from DoConnect
// leaves before the counter is raised or a client hears of a connection.
void TCustomDAConnection::PerformConnect(bool Retry) {
    if ((ComponentState() & csLoading) && !FImplicitConnect) {
        FStreamedConnected = true;
        return;
    }
    if (GetConnected()) return;
    if (!Retry && BeforeConnect) BeforeConnect(this);
    unsigned messageId = 0;
    const TDASQLMonitorClass monitor = SQLMonitorClass();
    TCustomDASQLMonitor::DBConnect(monitor, this, messageId, true);
    DoConnect();
    TCustomDASQLMonitor::DBConnect(monitor, this, messageId, false);
    ++FConnectCount;
    {
        TCriticalSectionGuard guard(hRegisterClient);
        SendConnectEvent(true);
    }
    if (AfterConnect) AfterConnect(this);
}

TDAConnectionMapRules& TCustomDAConnection::DataTypeMap() {
    // Made on demand; DoConnect writes type rules to the provider only if this object exists.
    if (!FDataTypeMap) FDataTypeMap = std::make_unique<TDAConnectionMapRules>(this);
    return *FDataTypeMap;
}

// The order matters: CheckCreated supplies the internal transaction, the pool gets the first
// chance to supply the provider connection, and CreateIConnection fills in when none is there.
// Only then can the transaction be checked and the settings be handed over.
void TCustomDAConnection::DoConnect() {
    CheckCreated();
    if (FPooling) TakePooledIConnection();
    CreateIConnection();
    PushOperation(clConnect, true);
    StartWait();
    // Ends the wait state and removes the operation on both normal and failing exits, in the
    // reverse order of their start.
    platform::ScopeExit cleanup([&] {
        StopWait();
        PopOperation();
    });
    FInternalDefTransaction->CheckITransaction();
    // Username, password and server are sent again because their setters change only the
    // component's fields; a provider connection kept from an earlier session would still hold the
    // old values.
    FIConnection->SetUsername(FUsername);
    FIConnection->SetPassword(FPassword);
    FIConnection->SetServer(InternalGetServer());
    if (FDataTypeMap) FDataTypeMap->WriteTo(*FIConnection->DataTypeMap());
    FIConnection->Connect(std::string());
}

void TCustomDAConnection::DisconnectTransaction() {
    // Walks a copy, so closing a transaction may change FTransactions without upsetting the loop.
    std::vector<TDATransaction*> transactions = FTransactions;
    for (TDATransaction* t : transactions)
        t->CloseTransaction(true);
    ClearTransactionRefs();
}

// Closes the transactions while the link is still open, then ends the link. A valid pooled
// connection goes back to its pool without Disconnect being called here; one marked by
// RemoveFromPool, and one without a pool, is disconnected.
void TCustomDAConnection::DoDisconnect() {
    try {
        DisconnectTransaction();
        if (GetConnected()) {
            if (FIConnection->Pool() && FIConnection->IsValid()) {
                std::unique_ptr<TCRConnection> pooled;
                {
                    // If SetIConnection throws before the swap, pooled is still empty and the
                    // connection is fetched from FIConnection, so it reaches the pool on this path
                    // as well.
                    platform::ScopeFail undo([&] {
                        if (!pooled) pooled = std::move(FIConnection);
                        pooled.release()->ReturnToPool();
                    });
                    pooled = SetIConnection(nullptr);
                }
                pooled.release()->ReturnToPool();
            } else {
                FIConnection->Disconnect();
            }
        }
    } catch (const EDAError& e) {
        // A fatal error means the link is lost anyway, so during destruction it is dropped. In
        // other cases the caller gets it.
        if (!(FDestroying && e.IsFatalError())) throw;
    }
}

// Run by the provider's reconnect callback, so AfterConnect also fires after an automatic
// reconnect and not just after PerformConnect.
void TCustomDAConnection::DoAfterConnect() {
    if (AfterConnect) AfterConnect(this);
}

void TCustomDAConnection::SendConnectEvent(bool Connecting) {
    // A client's handler may unregister clients. The copy keeps the loop valid, and the search in
    // the live list skips those that have gone: if A's handler removes B from A, B, C, then B is
    // not called.
    std::vector<TDAConnectionClient*> clients = FClients;
    for (TDAConnectionClient* c : clients)
        if (std::find(FClients.begin(), FClients.end(), c) != FClients.end())
            c->ConnectionChanged(this, Connecting);
}

// Opens the connection for one operation and counts that use; InternalDisconnect is its
// counterpart. Starting from 0, the counter ends at 1 whatever the connect did to it in between,
// and at 0 if the connect throws and no link exists. The login prompt and the implicit flag are
// changed only for the duration of the call.
void TCustomDAConnection::InternalConnect() {
    const int saved = ++FConnectCount;
    int count = saved;
    const bool savedPrompt = FLoginPrompt;
    // Prompts only if both flags agree, so a reopen after InternalDisconnect does not bother the
    // user again.
    FLoginPrompt = FLoginPrompt && FShouldShowPrompt;
    platform::ScopeExit restore([&] {
        FConnectCount = count;
        FLoginPrompt = savedPrompt;
        FShouldShowPrompt = !GetConnected();
    });
    // Declared after restore and therefore run before it, which lets restore store the lowered
    // count. It acts only when an exception leaves this method, so the swallowed EFailOver keeps
    // the use counted.
    platform::ScopeFail uncount([&] {
        if (!GetConnected()) --count;
    });
    const bool savedImplicit = FImplicitConnect;
    // Makes SetConnected and PerformConnect open at once even while the form is loading, instead
    // of putting the open off.
    FImplicitConnect = true;
    platform::ScopeExit implicitDone([&] { FImplicitConnect = savedImplicit; });
    try {
        Connect();
    } catch (const EFailOver&) {
        // The operation that lost the link repeats itself after the reconnect.
    }
}

// Ends a use begun by InternalConnect. The link is closed only when the last use has ended,
// DisconnectedMode is on and no transaction is running; otherwise it stays open for the next
// operation.
void TCustomDAConnection::InternalDisconnect() {
    if (FConnectCount > 0) --FConnectCount;
    if (FConnectCount == 0 && Options().DisconnectedMode() && !GetInTransaction()) Disconnect();
    // Must stay after the possible disconnect, since closing through SetConnected turns the flag
    // on; cleared here, the next implicit connect reopens without a prompt.
    FShouldShowPrompt = false;
}

void TCustomDAConnection::Ping() {
    InternalConnect();
    // Set up after InternalConnect has succeeded, so a failed connect, which takes back its own
    // count, is not counted down twice.
    platform::ScopeExit cleanup([&] { InternalDisconnect(); });
    FIConnection->Ping();
}

void TCustomDAConnection::RemoveFromPool() {
    // Does not close anything yet. DoDisconnect sees the mark and disconnects instead of returning
    // the connection to the pool.
    if (FIConnection) FIConnection->SetIsValid(false);
}

// Decides whether SetConnected shows the dialog. At design time the prompt is held back while the
// form is being read or an open from the form data is pending.
bool TCustomDAConnection::NeedPrompt() {
    const bool designing = (ComponentState() & csDesigning) != 0;
    return FLoginPrompt && !FLockLoginPrompt &&
           !(designing && ((ComponentState() & csReading) || FStreamedConnected));
}

// Fills the list with name=value lines under the names that SetLoginParams reads back, so an
// OnLogin handler can edit the values in between.
void TCustomDAConnection::GetLoginParams(TStrings& LoginParams) {
    LoginParams.Clear();
    LoginParams.Add(std::string(dacons::SServer) + "=" + FServer);
    LoginParams.Add(std::string(dacons::SUsername) + "=" + FUsername);
    LoginParams.Add(std::string(dacons::SPassword) + "=" + FPassword);
}

void TCustomDAConnection::SetLoginParams(TStrings& LoginParams) {
    SetServer(LoginParams.Values(dacons::SServer));
    SetUsername(LoginParams.Values(dacons::SUsername));
    SetPassword(LoginParams.Values(dacons::SPassword));
}

// Carries out an open that was put off during loading. The flag is cleared before the attempt, so
// it counts once even if connecting throws. At run time the open happens only with
// KeepDesignConnected.
void TCustomDAConnection::Loaded() {
    TComponent::Loaded();
    const bool streamed = FStreamedConnected;
    FStreamedConnected = false;
    if (streamed && (Options().KeepDesignConnected() || (ComponentState() & csDesigning))) SetConnected(true);
}

void TCustomDAConnection::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation != opRemove) return;
    // Both the list entry and the field are raw pointers to the transaction being destroyed, so
    // both have to go.
    if (AComponent == static_cast<TComponent*>(FDefaultTransaction)) {
        EraseValue(FTransactions, FDefaultTransaction);
        FDefaultTransaction = nullptr;
    }
    if (AComponent == static_cast<TComponent*>(FConnectDialog)) FConnectDialog = nullptr;
}

void TCustomDAConnection::SetConnectDialog(TCustomConnectDialog* Value) {
    if (Value == FConnectDialog) return;
    if (FConnectDialog) {
        FConnectDialog->RemoveFreeNotification(this);
        // The old dialog is released only if it still points here; it may have been given to
        // another connection meanwhile.
        if (FConnectDialog->Connection() == this) FConnectDialog->SetConnection(nullptr);
    }
    // Stored before the dialog is told, so a call back into this setter with the same dialog
    // returns at once.
    FConnectDialog = Value;
    if (Value) {
        Value->FreeNotification(this);
        Value->SetConnection(this);
    }
}

TConnectDialogClass TCustomDAConnection::ConnectDialogClass() const {
    return ClassRefOf<TCustomConnectDialog, TCustomConnectDialog, TComponent*>();
}

std::unique_ptr<TCustomConnectDialog> TCustomDAConnection::CreateConnectDialog() {
    const TConnectDialogClass dialogClass = ConnectDialogClass();
    // Without a dialog class the result is null; SetConnected tests the class before it comes
    // here.
    if (!dialogClass) return nullptr;
    return dialogClass.Create(nullptr);
}

// Guards settings that may not change on an open connection: at design time the connection is
// simply closed, at run time the change is refused.
void TCustomDAConnection::CheckInactive() {
    if (!GetConnected()) return;
    if (ComponentState() & csDesigning)
        Disconnect();
    else
        throw EDatabaseError(dacons::SConnectionOpen);
}

// ---- properties -------------------------------------------------------------------------

void TCustomDAConnection::SetUsername(const std::string& Value) {
    // An unchanged value leaves an open connection alone. A new one closes it before the field
    // changes, and takes effect at the next DoConnect; password and server work the same way.
    if (Value == FUsername) return;
    Disconnect();
    FUsername = Value;
}

void TCustomDAConnection::SetPassword(const std::string& Value) {
    if (Value == FPassword) return;
    Disconnect();
    FPassword = Value;
}

void TCustomDAConnection::SetServer(const std::string& Value) {
    if (Value == FServer) return;
    Disconnect();
    FServer = Value;
}

void TCustomDAConnection::SetAutoCommit(bool Value) {
    FAutoCommit = Value;
    if (FIConnection) FIConnection->SetProp(prAutoCommit, Value);
}

void TCustomDAConnection::SetConvertEOL(bool Value) {
    FConvertEOL = Value;
    if (FIConnection) FIConnection->SetProp(prConvertEOL, Value);
}

// The switch closes the link and also gives up the provider connection, returning it to its pool
// or destroying it. Otherwise DoConnect would go on using an object of the old kind.
void TCustomDAConnection::SetPooling(bool Value) {
    if (Value == FPooling) return;
    SetConnected(false);
    FreeIConnection();
    FPooling = Value;
}

void TCustomDAConnection::SetDebug(bool Value) {
    FDebug = Value;
    // A command not made yet gets the value later, when CheckCommand creates it.
    if (FCommand) FCommand->SetDebug(Value);
}

void TCustomDAConnection::SetIOHandler(TCRIOHandler* Value) {
    if (Value == FIOHandler) return;
    Disconnect();
    FIOHandler = Value;
    // The provider connection outlives the disconnect, so it is told directly; one made later gets
    // the handler from SetBaseConnectionProps.
    if (FIConnection) FIConnection->SetIOHandler(Value);
}

std::string TCustomDAConnection::ConnectString() {
    return ConnectionStringBuilder().GetConnectionString();
}

void TCustomDAConnection::SetConnectString(const std::string& Value) {
    ConnectionStringBuilder().SetConnectionString(Value);
}

// Read side of the connection string builder. Codes without a case, and SSL codes on a connection
// that has no SSL options, leave the switch and raise the unknown parameter error.
Variant TCustomDAConnection::GetConnectionStringParam(int Code) {
    switch (Code) {
    case cpLoginPrompt:
        return FLoginPrompt;
    case cpPooling:
        return FPooling;
    case cpPoolId:
        return PoolingOptions().PoolId;
    case cpMinPoolSize:
        return PoolingOptions().MinPoolSize;
    case cpMaxPoolSize:
        return PoolingOptions().MaxPoolSize;
    case cpConnectionLifetime:
        return PoolingOptions().ConnectionLifetime;
    case cpValidateConnection:
        return PoolingOptions().Validate;
    case prSSLCA:
        if (FSSLOptions) return FSSLOptions->CACert();
        break;
    case prSSLCert:
        if (FSSLOptions) return FSSLOptions->Cert();
        break;
    case prSSLKey:
        if (FSSLOptions) return FSSLOptions->Key();
        break;
    case prSSLCipher:
        if (FSSLOptions) return FSSLOptions->CipherList();
        break;
    default:
        break;
    }
    throw Exception(dacons::SConnectionParameterUnknown);
}

void TCustomDAConnection::SetConnectionStringParam(int Code, const Variant& Value) {
    switch (Code) {
    case cpLoginPrompt:
        FLoginPrompt = Value.AsBoolean();
        return;
    case cpPooling:
        // Goes through the setter, because a change of pooling has to close the connection; the
        // other pooling values are plain fields read when the next pool key is built.
        SetPooling(Value.AsBoolean());
        return;
    case cpPoolId:
        PoolingOptions().PoolId = Value.AsInteger();
        return;
    case cpMinPoolSize:
        PoolingOptions().MinPoolSize = Value.AsInteger();
        return;
    case cpMaxPoolSize:
        PoolingOptions().MaxPoolSize = Value.AsInteger();
        return;
    case cpConnectionLifetime:
        PoolingOptions().ConnectionLifetime = Value.AsInteger();
        return;
    case cpValidateConnection:
        PoolingOptions().Validate = Value.AsBoolean();
        return;
    case prSSLCA:
        // The SSL setters call CheckInactive, so a string that changes one of these values raises
        // on an open connection at run time.
        if (FSSLOptions) return FSSLOptions->SetCACert(Value.AsString());
        break;
    case prSSLCert:
        if (FSSLOptions) return FSSLOptions->SetCert(Value.AsString());
        break;
    case prSSLKey:
        if (FSSLOptions) return FSSLOptions->SetKey(Value.AsString());
        break;
    case prSSLCipher:
        if (FSSLOptions) return FSSLOptions->SetCipherList(Value.AsString());
        break;
    default:
        break;
    }
    throw Exception(dacons::SConnectionParameterUnknown);
}

// ---- stored password -------------------------------------------------------------------------

std::vector<std::uint8_t> TCustomDAConnection::Encrypt(const std::vector<std::uint8_t>& Value) {
    // Flips the bits of each byte, so 0x41 becomes 0xBE. Doing it twice gives the start value
    // again, which is why Decrypt can call this method.
    std::vector<std::uint8_t> out(Value.size());
    for (size_t i = 0; i < Value.size(); ++i)
        out[i] = static_cast<std::uint8_t>(~Value[i]);
    return out;
}

std::vector<std::uint8_t> TCustomDAConnection::Decrypt(const std::vector<std::uint8_t>& Value) {
    return Encrypt(Value);
}

// Turns the text into UTF-16, low byte first, flips the bytes and writes two upper-case digits for
// each. "A" is 41 00, flipped BE FF, and comes out as "BEFF". The byte order must match the one in
// DecryptFromHex, or stored passwords no longer read back.
std::string TCustomDAConnection::EncryptToHex(const std::string& Value) {
    const std::u16string text = Utf8ToUtf16(Value);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (std::uint8_t b : Encrypt(bytes)) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

std::string TCustomDAConnection::DecryptFromHex(const std::string& Value) {
    // Counted in characters; a character that is not ASCII ends the decoding
    // like any other character outside "0".."f".
    const std::u16string chars = Utf8ToUtf16(Value);
    // Whole pairs only: a single character left at the end is ignored.
    const size_t n = chars.size() / 2;
    std::vector<std::uint8_t> bytes;
    for (size_t i = 0; i < n; ++i) {
        const char16_t a = chars[2 * i], b = chars[2 * i + 1];
        const int hi = a < 128 ? StoredHexValue(static_cast<char>(a)) : -1;
        const int lo = b < 128 ? StoredHexValue(static_cast<char>(b)) : -1;
        // An unreadable character ends the input without an error; the bytes before it are still
        // decoded.
        if (hi < 0 || lo < 0) break;
        bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    bytes = Decrypt(bytes);
    std::u16string text;
    // Joins two bytes into one UTF-16 unit, low byte first, and drops a byte left without a
    // partner. "BEFFBE" gives the bytes 41 00 41 and so just "A".
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    return Utf16ToUtf8(text);
}

std::string TCustomDAConnection::WriteEncryptedPassword() {
    return EncryptToHex(FPassword);
}

void TCustomDAConnection::ReadEncryptedPassword(const std::string& Value) {
    // Uses the normal setter, so a password that differs from the present one closes an open
    // connection.
    SetPassword(DecryptFromHex(Value));
}

bool TCustomDAConnection::ReadStoredProperty(const std::string& Name, const std::string& Value) {
    if (Name == "EncryptedPassword") {
        ReadEncryptedPassword(Value);
        return true;
    }
    if (Name == "Password") {
        ReadPassword(Value);
        return true;
    }
    // The rfind call tests for the prefix, which is 11 characters long: "SSLOptions.CipherList"
    // passes on "CipherList". False means the property was not taken.
    if (FSSLOptions && Name.rfind("SSLOptions.", 0) == 0)
        return FSSLOptions->ReadStoredProperty(Name.substr(11), Value);
    return false;
}

// ---- clients ---------------------------------------------------------------------------------------

void TCustomDAConnection::RegisterClient(TDAConnectionClient* Client) {
    TCriticalSectionGuard guard(hRegisterClient);
    // A client already in the list is not added again, so it gets one notice per event and a
    // single UnRegisterClient removes it.
    if (std::find(FClients.begin(), FClients.end(), Client) == FClients.end()) FClients.push_back(Client);
}

void TCustomDAConnection::UnRegisterClient(TDAConnectionClient* Client) {
    TCriticalSectionGuard guard(hRegisterClient);
    EraseValue(FClients, static_cast<const TDAConnectionClient*>(Client));
}

void TCustomDAConnection::ClearRefs() {
    // Works on a copy because ClearConnection may make a client unregister itself and so change
    // FClients during the loop.
    std::vector<TDAConnectionClient*> clients = FClients;
    for (TDAConnectionClient* c : clients)
        c->ClearConnection();
    FClients.clear();
}

// Makes the connection's own SQL object on first need and gives it the present debug setting,
// since SetDebug reaches only an existing one.
void TCustomDAConnection::CheckCommand() {
    if (!FCommand) {
        FCommand = CreateSQL();
        FCommand->SetDebug(FDebug);
    }
}

const TFieldTypeMap& TDAInternalSQL::GetFieldTypeMapClass() {
    return TFieldTypeMap::Instance();
}

const TFieldTypeMap& TCustomDAConnection::GetFieldTypeMapClass() {
    // The type map is asked of the SQL object, so the call creates one if needed, and a derived
    // SQL class can supply its own map.
    CheckCommand();
    return FCommand->GetFieldTypeMapClass();
}

// The caller gets a pointer to the connection's shared SQL object and must not delete it.
TDAInternalSQL* TCustomDAConnection::InternalGetSQL() {
    CheckCommand();
    return FCommand.get();
}
