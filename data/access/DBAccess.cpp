// The connection component: connect and disconnect sequences, implicit use,
// provider connection hand-over, options, stored password, transactions,
// fail-over, SQL execution, cached updates of several data sets and name
// lists.
#include "data/access/DBAccess.h"
#include "data/access/DAConnectDialog.h"
#include "data/access/DADataTypeMap.h"
#include "data/access/DASQLMonitor.h"
#include "net/CRVio.h"

#include "data/access/AccessAssert.h"
#include "data/access/CRConnectionPool.h"
#include "data/access/CRMetaData.h"
#include "data/access/DAConsts.h"
#include "data/access/detail/PoolKeyRecorder.h"
#include "framework/DBParams.h"
#include "framework/NumberFormat.h"
#include "framework/Strings.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"

#include <algorithm>

void (*SetCursorProc)(int Cursor) = nullptr;

void RecreateParamsRef(TParams& Params) {
    // Names are values here, never shared between lists; storing each name
    // again keeps the contract for callers that rely on it.
    for (int i = 0; i < Params.Count(); ++i) {
        const std::string name = Params[i]->Name();
        Params[i]->SetName(std::string());
        Params[i]->SetName(name);
    }
}

void SetCursor(int Cursor) {
    if (SetCursorProc) SetCursorProc(Cursor);
}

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

[[noreturn]] void MustBeOverrided() {
    ::AccessAssertFailed(dacons::SMustBeOverrided, "DBAccess");
}

template <class T> void EraseValue(std::vector<T*>& list, const T* value) {
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

// A hexadecimal digit of the stored password, as the password reader takes
// it: characters from "0" to "f" are readable, the ones that are no digit
// count 0; -1 outside that range.
int StoredHexValue(char c) {
    if (c < '0' || c > 'f') return -1;
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

bool IsIntegerKind(const Variant& v) {
    switch (v.VType()) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
        return true;
    default:
        return false;
    }
}

void AssignParamValue(TParam& p, const Variant& v) {
    if (IsIntegerKind(v))
        p.SetAsInteger(v.AsInteger());
    else if (v.VType() == varLongWord)
        p.SetAsLongWord(static_cast<std::uint32_t>(v.AsInt64()));
    else
        p.SetValue(v);
}

// Reads a metadata result row by row, by column name.
class RowReader {
public:
    explicit RowReader(TData* data) : FData(data), FHelper(*data) {}
    bool Next() { return FHelper.NextRecord(); }
    bool Has(const std::string& column) const { return FData->FindField(column) != nullptr; }
    std::string Text(const std::string& column) {
        TFieldDesc* f = FData->FindField(column);
        if (!f) return std::string();
        Variant v = FHelper.GetFieldValue(f->FieldNo());
        return VarToStr(v);
    }

private:
    TData* FData;
    TDataHelper FHelper;
};

} // namespace

// ---- options -----------------------------------------------------------------------

void TDAConnectionOptions::SendProp(int Prop, const Variant& Value) {
    if (FOwner && FOwner->IConnection()) FOwner->IConnection()->SetProp(Prop, Value);
}

void TDAConnectionOptions::SetDisconnectedMode(bool Value) {
    if (Value == FDisconnectedMode) return;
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
    FHttpOptions->SetProxyOptions(FProxyOptions.get());
}

TCustomDAConnection::TCustomDAConnection(TComponent* Owner, const std::string& ConnectString)
    : TCustomDAConnection(Owner) {
    SetConnectString(ConnectString);
}

TCustomDAConnection::~TCustomDAConnection() {
    FDestroying = true;
    SetConnectDialog(nullptr);
    try {
        Disconnect();
    } catch (...) {
        // A destructor cannot report; the link is dropped below either way.
    }
    ClearRefs();
    FCommand.reset();
    if (FInternalDefTransaction) {
        InternalRemoveTransaction(FInternalDefTransaction.get());
        FInternalDefTransaction->FDefaultConnection = nullptr;
        EraseValue(FInternalDefTransaction->FConnections, static_cast<const TCustomDAConnection*>(this));
        FInternalDefTransaction->FreeITransaction();
        FInternalDefTransaction.reset();
    }
    while (!FTransactions.empty())
        DoRemoveTransaction(FTransactions.back());
    FreeIConnection();
}

void TCustomDAConnection::CheckCreated() {
    if (!FOptions) FOptions = CreateOptions();
    if (!FPoolingOptions) FPoolingOptions = CreatePoolingOptions();
    if (!FInternalDefTransaction && !FDestroying) {
        FInternalDefTransaction = CreateTransaction();
        if (!Name().empty()) {
            try {
                FInternalDefTransaction->SetName("tr" + Name());
            } catch (const Exception&) {
            }
        }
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

std::unique_ptr<TDAInternalSQL> TCustomDAConnection::CreateSQL() {
    MustBeOverrided();
}

std::unique_ptr<TConnectionStringBuilder> TCustomDAConnection::CreateConnectionStringBuilder() {
    return std::make_unique<TCRConnectionStringBuilder>(
        [this](int code, const Variant& v) { SetConnectionStringParam(code, v); },
        [this](int code) { return GetConnectionStringParam(code); });
}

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
    Connection->SetUsername(FUsername);
    Connection->SetPassword(FPassword);
    Connection->SetServer(FServer);
    Connection->OnError = [this](Exception& E, bool& Fail, bool& Reconnect, bool& Reexecute, int Attempt,
                                 TConnLostCause& Cause) {
        DoError(E, Fail, Reconnect, Reexecute, Attempt, Cause);
    };
    Connection->SetIOHandler(FIOHandler);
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
    Connection->GetPooledConnection = [this] { return GetIConnection(); };
}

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

void TCustomDAConnection::TakePooledIConnection() {
    if (FIConnection && FIConnection->Pool()) return;
    const std::unique_ptr<TCRConnectionParameters> ownKey = CreatePoolKey();
    TCRConnectionParameters& key = *ownKey;
    key.ConnectorClass = GetIConnectionClass();
    const TPoolingOptions& options = PoolingOptions();
    key.PoolId = options.PoolId;
    key.MinPoolSize = options.MinPoolSize;
    key.MaxPoolSize = options.MaxPoolSize;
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
    key.Username = FUsername;
    key.Password = FPassword;
    key.Server = InternalGetServer();
    std::unique_ptr<TCRConnection> pooled =
        TCRConnectionPoolManager::GetConnection(key, GetPoolManagerClass());
    TCustomDASQLMonitor::PoolMessage(SQLMonitorClass(), this, "Connection taken from pool", -1,
                                     "Server=" + key.Server + ";User ID=" + key.Username);
    pooled->GetPooledConnection = [this] { return GetIConnection(); };
    FreeIConnection();
    std::unique_ptr<TCRConnection> old = SetIConnection(std::move(pooled));
    (void)old;
}

void TCustomDAConnection::CreateIConnection() {
    if (!FIConnection) {
        std::unique_ptr<TCRConnection> old = SetIConnection(GetIConnection());
        (void)old;
    }
}

std::unique_ptr<TCRConnection> TCustomDAConnection::SetIConnection(std::unique_ptr<TCRConnection> Value) {
    if (Value || (FIConnection && !FDestroying)) {
        for (TDAConnectionClient* client : FClients) {
            if (TCRCommand* cmd = client->DAClientCommand()) cmd->SetConnection(Value.get());
            if (TCRRecordSet* rs = client->DAClientRecordSet()) rs->SetConnection(Value.get());
        }
    }
    std::unique_ptr<TCRConnection> old = std::move(FIConnection);
    FIConnection = std::move(Value);
    if (FIConnection) {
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

void TCustomDAConnection::FreeIConnection() {
    if (!FIConnection) return;
    ClearTransactionRefs();
    std::unique_ptr<TCRConnection> old;
    {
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
    rs->SetConnection(FIConnection.get());
    return rs;
}

// ---- connect and disconnect --------------------------------------------------------------

bool TCustomDAConnection::GetConnected() {
    return FIConnection && FIConnection->GetConnected();
}

void TCustomDAConnection::Connect(const std::string& ConnectString) {
    SetConnectString(ConnectString);
    Connect();
}

void TCustomDAConnection::SetConnected(bool Value) {
    CheckCreated();
    if (GetConnected() == Value) return;
    if (Value) {
        if ((ComponentState() & csLoading) && !FImplicitConnect) {
            FStreamedConnected = true;
            return;
        }
        const int count = ++FConnectCount;
        {
            platform::ScopeFail undo([&] { FConnectCount = GetConnected() ? count : count - 1; });
            if (FLoginPrompt && !(ComponentState() & csDesigning) && OnLogin) {
                TStringList params;
                GetLoginParams(params);
                OnLogin(this, params);
                SetLoginParams(params);
                PerformConnect(false);
            } else if (NeedPrompt() && ShowConnectFormProc) {
                // The dialog's form connects the connection itself.
                std::unique_ptr<TCustomConnectDialog> own;
                TCustomConnectDialog* dialog = FConnectDialog;
                if (!dialog) {
                    own = CreateConnectDialog();
                    dialog = own.get();
                }
                dialog->SetConnection(this);
                if (!dialog->Execute()) {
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
        FConnectCount = count;
        return;
    }

    // Disconnecting.
    FConnectCount = 0;
    FShouldShowPrompt = true;
    if (BeforeDisconnect) BeforeDisconnect(this);
    std::exception_ptr failure;
    bool pass = false;
    {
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
                if (e.IsFatalError() && passes + 1 < maxPasses) continue;
                failure = std::current_exception();
                break;
            } catch (...) {
                failure = std::current_exception();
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
    if (failure) std::rethrow_exception(failure);
}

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
    if (!FDataTypeMap) FDataTypeMap = std::make_unique<TDAConnectionMapRules>(this);
    return *FDataTypeMap;
}

void TCustomDAConnection::DoConnect() {
    CheckCreated();
    if (FPooling) TakePooledIConnection();
    CreateIConnection();
    PushOperation(clConnect, true);
    StartWait();
    platform::ScopeExit cleanup([&] {
        StopWait();
        PopOperation();
    });
    FInternalDefTransaction->CheckITransaction();
    FIConnection->SetUsername(FUsername);
    FIConnection->SetPassword(FPassword);
    FIConnection->SetServer(InternalGetServer());
    if (FDataTypeMap) FDataTypeMap->WriteTo(*FIConnection->DataTypeMap());
    FIConnection->Connect(std::string());
}

void TCustomDAConnection::DisconnectTransaction() {
    std::vector<TDATransaction*> transactions = FTransactions;
    for (TDATransaction* t : transactions)
        t->CloseTransaction(true);
    ClearTransactionRefs();
}

void TCustomDAConnection::DoDisconnect() {
    try {
        DisconnectTransaction();
        if (GetConnected()) {
            if (FIConnection->Pool() && FIConnection->IsValid()) {
                std::unique_ptr<TCRConnection> pooled;
                {
                    platform::ScopeFail undo([&] {
                        if (!pooled) pooled = std::move(FIConnection);
                        pooled.release()->ReturnToPool();
                    });
                    pooled = SetIConnection(nullptr);
                }
                pooled.release()->ReturnToPool();
                TCustomDASQLMonitor::PoolMessage(SQLMonitorClass(), this, "Connection returned to pool", -1,
                                                 std::string());
            } else {
                FIConnection->Disconnect();
            }
        }
    } catch (const EDAError& e) {
        if (!(FDestroying && e.IsFatalError())) throw;
    }
}

void TCustomDAConnection::DoAfterConnect() {
    if (AfterConnect) AfterConnect(this);
}

void TCustomDAConnection::SendConnectEvent(bool Connecting) {
    std::vector<TDAConnectionClient*> clients = FClients;
    for (TDAConnectionClient* c : clients)
        if (std::find(FClients.begin(), FClients.end(), c) != FClients.end())
            c->ConnectionChanged(this, Connecting);
}

void TCustomDAConnection::InternalConnect() {
    const int saved = ++FConnectCount;
    int count = saved;
    const bool savedPrompt = FLoginPrompt;
    FLoginPrompt = FLoginPrompt && FShouldShowPrompt;
    platform::ScopeExit restore([&] {
        FConnectCount = count;
        FLoginPrompt = savedPrompt;
        FShouldShowPrompt = !GetConnected();
    });
    platform::ScopeFail uncount([&] {
        if (!GetConnected()) --count;
    });
    const bool savedImplicit = FImplicitConnect;
    FImplicitConnect = true;
    platform::ScopeExit implicitDone([&] { FImplicitConnect = savedImplicit; });
    try {
        Connect();
    } catch (const EFailOver&) {
        // The operation that lost the link repeats itself after the reconnect.
    }
}

void TCustomDAConnection::InternalDisconnect() {
    if (FConnectCount > 0) --FConnectCount;
    if (FConnectCount == 0 && Options().DisconnectedMode() && !GetInTransaction()) Disconnect();
    FShouldShowPrompt = false;
}

void TCustomDAConnection::Ping() {
    InternalConnect();
    platform::ScopeExit cleanup([&] { InternalDisconnect(); });
    FIConnection->Ping();
}

void TCustomDAConnection::RemoveFromPool() {
    if (FIConnection) FIConnection->SetIsValid(false);
}

bool TCustomDAConnection::NeedPrompt() {
    const bool designing = (ComponentState() & csDesigning) != 0;
    return FLoginPrompt && !FLockLoginPrompt &&
           !(designing && ((ComponentState() & csReading) || FStreamedConnected));
}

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

void TCustomDAConnection::Loaded() {
    TComponent::Loaded();
    const bool streamed = FStreamedConnected;
    FStreamedConnected = false;
    if (streamed && (Options().KeepDesignConnected() || (ComponentState() & csDesigning))) SetConnected(true);
}

void TCustomDAConnection::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation != opRemove) return;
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
        if (FConnectDialog->Connection() == this) FConnectDialog->SetConnection(nullptr);
    }
    FConnectDialog = Value;
    if (Value) {
        Value->FreeNotification(this);
        Value->SetConnection(this);
    }
}

std::unique_ptr<TCustomConnectDialog> TCustomDAConnection::CreateConnectDialog() {
    return std::make_unique<TCustomConnectDialog>(nullptr);
}

void TCustomDAConnection::CheckInactive() {
    if (!GetConnected()) return;
    if (ComponentState() & csDesigning)
        Disconnect();
    else
        throw EDatabaseError(dacons::SConnectionOpen);
}

// ---- properties -------------------------------------------------------------------------

void TCustomDAConnection::SetUsername(const std::string& Value) {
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

void TCustomDAConnection::SetPooling(bool Value) {
    if (Value == FPooling) return;
    SetConnected(false);
    FreeIConnection();
    FPooling = Value;
}

void TCustomDAConnection::SetDebug(bool Value) {
    FDebug = Value;
    if (FCommand) FCommand->SetDebug(Value);
}

void TCustomDAConnection::SetIOHandler(TCRIOHandler* Value) {
    if (Value == FIOHandler) return;
    Disconnect();
    FIOHandler = Value;
    if (FIConnection) FIConnection->SetIOHandler(Value);
}

std::string TCustomDAConnection::ConnectString() {
    return ConnectionStringBuilder().GetConnectionString();
}

void TCustomDAConnection::SetConnectString(const std::string& Value) {
    ConnectionStringBuilder().SetConnectionString(Value);
}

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
    std::vector<std::uint8_t> out(Value.size());
    for (size_t i = 0; i < Value.size(); ++i)
        out[i] = static_cast<std::uint8_t>(~Value[i]);
    return out;
}

std::vector<std::uint8_t> TCustomDAConnection::Decrypt(const std::vector<std::uint8_t>& Value) {
    return Encrypt(Value);
}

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
    const size_t n = chars.size() / 2;
    std::vector<std::uint8_t> bytes;
    for (size_t i = 0; i < n; ++i) {
        const char16_t a = chars[2 * i], b = chars[2 * i + 1];
        const int hi = a < 128 ? StoredHexValue(static_cast<char>(a)) : -1;
        const int lo = b < 128 ? StoredHexValue(static_cast<char>(b)) : -1;
        if (hi < 0 || lo < 0) break;
        bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    bytes = Decrypt(bytes);
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    return Utf16ToUtf8(text);
}

std::string TCustomDAConnection::WriteEncryptedPassword() {
    return EncryptToHex(FPassword);
}

void TCustomDAConnection::ReadEncryptedPassword(const std::string& Value) {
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
    if (FSSLOptions && Name.rfind("SSLOptions.", 0) == 0)
        return FSSLOptions->ReadStoredProperty(Name.substr(11), Value);
    return false;
}

// ---- clients ---------------------------------------------------------------------------------------

void TCustomDAConnection::RegisterClient(TDAConnectionClient* Client) {
    TCriticalSectionGuard guard(hRegisterClient);
    if (std::find(FClients.begin(), FClients.end(), Client) == FClients.end()) FClients.push_back(Client);
}

void TCustomDAConnection::UnRegisterClient(TDAConnectionClient* Client) {
    TCriticalSectionGuard guard(hRegisterClient);
    EraseValue(FClients, static_cast<const TDAConnectionClient*>(Client));
}

void TCustomDAConnection::ClearRefs() {
    std::vector<TDAConnectionClient*> clients = FClients;
    for (TDAConnectionClient* c : clients)
        c->ClearConnection();
    FClients.clear();
}

void TCustomDAConnection::CheckCommand() {
    if (!FCommand) {
        FCommand = CreateSQL();
        FCommand->SetDebug(FDebug);
    }
}

TDAInternalSQL* TCustomDAConnection::InternalGetSQL() {
    CheckCommand();
    return FCommand.get();
}

// ---- transactions ------------------------------------------------------------------------------------

TDATransaction* TCustomDAConnection::InternalDefTransaction() {
    CheckCreated();
    return FInternalDefTransaction.get();
}

int TCustomDAConnection::GetTransactionsCount() {
    CheckCreated();
    return static_cast<int>(FTransactions.size());
}

TDATransaction* TCustomDAConnection::GetTransaction(int Index) {
    CheckCreated();
    return FTransactions.at(static_cast<size_t>(Index));
}

TDATransaction* TCustomDAConnection::DefaultTransaction() {
    CheckCreated();
    return FDefaultTransaction ? FDefaultTransaction : FInternalDefTransaction.get();
}

void TCustomDAConnection::SetDefaultTransaction(TDATransaction* Value) {
    CheckCreated();
    if (Value == FInternalDefTransaction.get()) Value = nullptr;
    if (Value == FDefaultTransaction) return;
    if (FDefaultTransaction) {
        TDATransaction* old = FDefaultTransaction;
        RemoveFreeNotification(old);
        DoRemoveTransaction(old);
    }
    if (Value) {
        DoAddTransaction(Value);
        FreeNotification(Value);
    }
    FDefaultTransaction = Value;
}

void TCustomDAConnection::InternalAddTransaction(TDATransaction* Transaction) {
    if (std::find(FTransactions.begin(), FTransactions.end(), Transaction) == FTransactions.end())
        FTransactions.push_back(Transaction);
}

void TCustomDAConnection::InternalRemoveTransaction(TDATransaction* Transaction) {
    EraseValue(FTransactions, static_cast<const TDATransaction*>(Transaction));
    if (FDefaultTransaction == Transaction) FDefaultTransaction = nullptr;
}

void TCustomDAConnection::DoAddTransaction(TDATransaction* Transaction) {
    InternalAddTransaction(Transaction);
    Transaction->DoAddConnection(this);
}

void TCustomDAConnection::DoRemoveTransaction(TDATransaction* Transaction) {
    Transaction->DoRemoveConnection(this);
    InternalRemoveTransaction(Transaction);
}

TDATransaction* TCustomDAConnection::UsedTransaction() {
    CheckCreated();
    if (!IsMultipleTransactionsSupported())
        for (TDATransaction* t : FTransactions)
            if (t->GetActive()) return t;
    return DefaultTransaction();
}

bool TCustomDAConnection::DetectInTransaction(bool CheckNested) {
    CheckCreated();
    for (TDATransaction* t : FTransactions)
        if (t->DetectInTransaction(CheckNested && t == FInternalDefTransaction.get())) return true;
    return false;
}

void TCustomDAConnection::StartTransaction() {
    DefaultTransaction()->StartTransaction();
}
void TCustomDAConnection::Commit() {
    DefaultTransaction()->Commit();
}
void TCustomDAConnection::Rollback() {
    DefaultTransaction()->Rollback();
}
void TCustomDAConnection::DoCommitRetaining() {
    if (TDATransaction* t = DefaultTransaction()) t->DoCommitRetaining();
}
void TCustomDAConnection::DoRollbackRetaining() {
    if (TDATransaction* t = DefaultTransaction()) t->DoRollbackRetaining();
}
void TCustomDAConnection::DoSavepoint(const std::string& Name) {
    if (TDATransaction* t = DefaultTransaction()) t->DoSavepoint(Name);
}
void TCustomDAConnection::DoRollbackToSavepoint(const std::string& Name) {
    if (TDATransaction* t = DefaultTransaction()) t->DoRollbackToSavepoint(Name);
}
void TCustomDAConnection::DoReleaseSavepoint(const std::string& Name) {
    if (TDATransaction* t = DefaultTransaction()) t->DoReleaseSavepoint(Name);
}

void TCustomDAConnection::SuppressAutoCommit() {
    if (FIConnection) FIConnection->SetProp(prAutoCommit, false);
}

void TCustomDAConnection::RestoreAutoCommit() {
    if (FIConnection) FIConnection->SetProp(prAutoCommit, FAutoCommit);
}

// ---- fail-over ------------------------------------------------------------------------------------------

void TCustomDAConnection::PushOperation(TConnLostCause Operation, bool AllowFailOver) {
    if (!Options().LocalFailover()) return;
    if (FOperationsStack.size() == FOperationsStack.capacity())
        FOperationsStack.reserve(FOperationsStack.size() + 50);
    FOperationsStack.push_back({Operation, AllowFailOver});
}

TConnLostCause TCustomDAConnection::PopOperation() {
    if (!Options().LocalFailover() || FOperationsStack.empty()) return clUnknown;
    const TConnLostCause op = FOperationsStack.back().Operation;
    FOperationsStack.pop_back();
    return op;
}

bool TCustomDAConnection::IsFailOverAllowed() {
    for (TDATransaction* t : FTransactions) {
        TCRTransaction* it = t->FITransaction;
        if (it && it->GetInTransaction() && !it->CanRestoreAfterFailover()) return false;
    }
    return true;
}

TConnLostCause TCustomDAConnection::DetectConnLostCause(TComponent* Component) {
    TConnLostCause result = clUnknown;
    bool allow = true;
    TDAConnectionClient* named = nullptr;
    for (TDAConnectionClient* c : FClients)
        if (c->DAClientComponent() == Component) named = c;
    const bool countsImplicitUse =
        named && ((named->DAClientKind() == TDAClientKind::DataSet && !named->DAClientIsQuery()) ||
                  named->DAClientKind() == TDAClientKind::SQL);
    for (auto it = FOperationsStack.rbegin(); it != FOperationsStack.rend(); ++it) {
        if (it->Operation > result) {
            result = it->Operation;
            allow = it->AllowFailOver;
        }
        if ((result == clExecute || result == clOpen) && countsImplicitUse) ++FConnectCount;
        if (result == clConnect) {
            if (FShouldShowPrompt) result = clUnknown;
            break;
        }
    }
    if (!allow) result = clUnknown;
    if ((result == clExecute || result == clOpen || result == clServiceQuery || result == clTransStart) &&
        !IsFailOverAllowed())
        result = clUnknown;
    return result;
}

void TCustomDAConnection::ResetOnFatalError() {
    std::vector<TDATransaction*> transactions = FTransactions;
    for (TDATransaction* t : transactions)
        t->Reset();
}

void TCustomDAConnection::RestoreAfterFailOver() {
    for (TDATransaction* t : FTransactions)
        t->Restore();
}

void TCustomDAConnection::DoError(Exception& E, bool& Fail, bool& Reconnect, bool& Reexecute,
                                  int ReconnectAttempt, TConnLostCause& ConnLostCause) {
    ConnLostCause = clUnknown;
    auto* da = dynamic_cast<EDAError*>(&E);
    if (da && ReconnectAttempt == 0) TCustomDASQLMonitor::DBError(SQLMonitorClass(), *da);
    const bool fatal = da && da->IsFatalError();
    TComponent* component = da ? da->Component() : nullptr;
    if (fatal) {
        ConnLostCause = DetectConnLostCause(component);
        Reconnect = ((GetConnected() && ReconnectAttempt == 0) ||
                     (Options().LocalFailover() && ReconnectAttempt > 0) ||
                     (Options().DisconnectedMode() && ConnLostCause == clConnect)) &&
                    (IsFailOverAllowed() || ConnLostCause == clConnectionApply);
        for (TDAConnectionClient* c : FClients) {
            if (!Reconnect) break;
            if (c->DAClientKind() != TDAClientKind::DataSet) continue;
            if (c->DAClientPrepared()) {
                Reconnect = false;
                break;
            }
            if (c->DAClientActive() && !c->DAClientFetchAll() && !c->DAClientAllFetched()) {
                const bool exempt = ConnLostCause == clTransStart ||
                                    (ConnLostCause == clOpen && c->DAClientComponent() != component) ||
                                    (ConnLostCause == clRefresh && c->DAClientComponent() == component);
                if (!exempt) Reconnect = false;
            }
        }
        for (TDAConnectionClient* c : FClients) {
            if (!Reconnect) break;
            if (c->DAClientKind() == TDAClientKind::SQL && c->DAClientPrepared() && !c->DAClientExecuting())
                Reconnect = false;
        }
    }
    if (Reconnect && Options().LocalFailover()) {
        TRetryMode mode =
            (ConnLostCause == clUnknown || ConnLostCause == clExecute) ? rmRaise : rmReconnectExecute;
        if (OnConnectionLost) OnConnectionLost(this, component, ConnLostCause, mode);
        Reconnect = mode != rmRaise;
        Reexecute = (mode == rmReconnectExecute && ConnLostCause != clUnknown) ||
                    (ConnLostCause == clConnect && mode != rmRaise);
        Fail = !Reexecute;
    }
    if (!Reexecute && OnError && da) OnError(this, *da, Fail);
    if (fatal && FIConnection) {
        FIConnection->SetIsValid(false);
        if (FIConnection->Pool()) FIConnection->Pool()->Invalidate();
    }
    if (fatal && ReconnectAttempt == 0) ResetOnFatalError();
    if (fatal && ReconnectAttempt == 0 && !Reconnect && !FInProcessError) {
        FInProcessError = true;
        DropLostLink();
        FInProcessError = false;
    }
}

void TCustomDAConnection::DropLostLink() {
    // This runs inside the error routine of the operation that lost the
    // link: that operation's data set, command and record set are still on
    // the stack. A full Disconnect would close every client (data sets free
    // their rows, commands their statements) right under it. Only the link
    // goes: the component reads as disconnected, clients keep what they
    // hold as in disconnected mode, and the next operation connects again.
    if (!FIConnection) return;
    try {
        FIConnection->Disconnect();
    } catch (...) {
        // The link is gone already; the reported error is what matters.
    }
}

// ---- SQL execution
// ------------------------------------------------------------------------------------------

Variant TCustomDAConnection::ExecSQL(const std::string& Text) {
    return ExecSQL(Text, {});
}

Variant TCustomDAConnection::ExecSQL(const std::string& Text, const std::vector<Variant>& Params) {
    CheckCommand();
    FCommand->SetSQLText(Text);
    TParams& params = FCommand->GetParams();
    const TParamType type = FCommand->IsInOutParamSupported() ? ptInputOutput : ptUnknown;
    for (int i = 0; i < params.Count() && i < static_cast<int>(Params.size()); ++i) {
        params[i]->SetParamType(type);
        AssignParamValue(*params[i], Params[static_cast<size_t>(i)]);
    }
    TParam* result = FCommand->FindResultParam();
    FCommand->Execute();
    return result ? result->Value() : Null();
}

namespace {

// Name/value pairs of ExecSQLEx and ExecProcEx; a single Null means none.
std::vector<std::pair<std::string, Variant>> NamedValues(const std::vector<Variant>& Params) {
    std::vector<std::pair<std::string, Variant>> pairs;
    if (Params.size() == 1 && Params[0].IsNull()) return pairs;
    if (Params.size() % 2 != 0) throw Exception(dacons::SInvalidParamsArray);
    for (size_t i = 0; i < Params.size(); i += 2) {
        if (!VarIsStr(Params[i])) throw Exception(dacons::SInvalidParamsArray);
        pairs.emplace_back(Params[i].AsString(), Params[i + 1]);
    }
    return pairs;
}

} // namespace

Variant TCustomDAConnection::ExecSQLEx(const std::string& Text, const std::vector<Variant>& Params) {
    const auto pairs = NamedValues(Params);
    CheckCommand();
    FCommand->SetSQLText(Text);
    TParams& params = FCommand->GetParams();
    const TParamType type = FCommand->IsInOutParamSupported() ? ptInputOutput : ptUnknown;
    for (const auto& [name, value] : pairs) {
        TParam* p = params.ParamByName(name);
        p->SetParamType(type);
        AssignParamValue(*p, value);
    }
    TParam* result = FCommand->FindResultParam();
    FCommand->Execute();
    return result ? result->Value() : Variant();
}

Variant TCustomDAConnection::ExecProc(const std::string& Name, const std::vector<Variant>& Params) {
    CheckCommand();
    FCommand->SetSQLText(std::string());
    FCommand->CreateProcCall(Name, true, false);
    TParam* result = FCommand->FindResultParam();
    TParams& params = FCommand->GetParams();
    size_t next = 0;
    for (int i = 0; i < params.Count(); ++i) {
        TParam* p = params[i];
        if (p == result) continue;
        if (next < Params.size())
            AssignParamValue(*p, Params[next++]);
        else if (p->ParamType() == ptInput)
            p->SetBound(false);
    }
    FCommand->Execute();
    return result ? result->Value() : Variant();
}

Variant TCustomDAConnection::ExecProcEx(const std::string& Name, const std::vector<Variant>& Params) {
    const auto pairs = NamedValues(Params);
    CheckCommand();
    FCommand->SetSQLText(std::string());
    FCommand->CreateProcCall(Name, true, false);
    TParam* result = FCommand->FindResultParam();
    TParams& params = FCommand->GetParams();
    for (int i = 0; i < params.Count(); ++i)
        if (params[i]->ParamType() == ptInput) params[i]->SetBound(false);
    for (const auto& [name, value] : pairs)
        params.ParamByName(name)->SetValue(value);
    FCommand->Execute();
    return result ? result->Value() : Variant();
}

TParam* TCustomDAConnection::ParamByName(const std::string& Name) {
    CheckCommand();
    return FCommand->GetParams().ParamByName(Name);
}

// ---- cached updates of several data sets ------------------------------------------------------------------

void TCustomDAConnection::ApplyUpdates() {
    std::vector<TDAConnectionClient*> dataSets;
    for (TDAConnectionClient* c : FClients)
        if (c->DAClientKind() == TDAClientKind::DataSet) dataSets.push_back(c);
    ApplyUpdates(dataSets);
}

void TCustomDAConnection::ApplyUpdates(const std::vector<TDAConnectionClient*>& DataSets) {
    std::vector<TDATransaction*> transactions;
    std::vector<TDAConnectionClient*> collected;
    for (TDAConnectionClient* d : DataSets) {
        if (d->DAClientConnection() != this) {
            const TComponent* c = d->DAClientComponent();
            throw EDatabaseError(Format(dacons::SNotOwnedDataSet, {c ? c->Name() : std::string(), Name()}));
        }
        if (d->DAClientActive() && d->DAClientCachedUpdates()) {
            TDATransaction* t = d->DAClientUpdateTransaction();
            if (!t) throw Exception(dacons::STransactionNotAssigned);
            if (std::find(transactions.begin(), transactions.end(), t) == transactions.end())
                transactions.push_back(t);
            collected.push_back(d);
        }
    }
    PushOperation(clConnectionApply, IsFailOverAllowed());
    {
        platform::ScopeExit cleanup([&] { PopOperation(); });
        std::vector<bool> startedHere(transactions.size(), false);
        // A transaction started here ends here; one that was already running
        // goes on, retaining, where the provider can.
        auto endAll = [&](bool Commit) {
            for (size_t i = 0; i < transactions.size(); ++i) {
                if (!Commit && !transactions[i]->GetActive()) continue;
                if (!ApplyUpdatesInTransaction() || startedHere[i]) {
                    if (Commit)
                        transactions[i]->Commit();
                    else
                        transactions[i]->Rollback();
                } else if (IsMultipleTransactionsSupported()) {
                    if (Commit)
                        transactions[i]->DoCommitRetaining();
                    else
                        transactions[i]->DoRollbackRetaining();
                }
            }
        };
        bool first = true;
        for (;;) {
            try {
                for (size_t i = 0; i < transactions.size(); ++i) {
                    if (first) startedHere[i] = !transactions[i]->GetActive();
                    if (!transactions[i]->GetActive()) transactions[i]->StartTransaction();
                }
                for (TDAConnectionClient* d : collected) {
                    const bool autoCommit = d->DAClientAutoCommit();
                    d->SetDAClientAutoCommit(false);
                    platform::ScopeExit cleanup([&] { d->SetDAClientAutoCommit(autoCommit); });
                    d->DAClientApplyUpdates();
                }
                if (FAutoCommit) endAll(true);
                break;
            } catch (const EFailOver&) {
                RestoreAfterFailOver();
                first = false;
            } catch (...) {
                // Not a cleanup guard: a lost link (above) is retried, any
                // other failure undoes the half-applied changes.
                endAll(false);
                throw;
            }
        }
    }
    for (TDAConnectionClient* d : collected)
        d->DAClientCommitUpdates();
}

// ---- name lists
// ----------------------------------------------------------------------------------------------

namespace {

// Runs one metadata request on the provider connection's reader.
class MetaRequest {
public:
    MetaRequest(TCustomDAConnection& Connection, const std::string& Kind, TStrings& Restrictions) {
        TCRConnection* c = Connection.IConnection();
        ACCESS_ASSERT(c != nullptr, dacons::SAssertionFailure, "DBAccess");
        FMeta = c->GetMetaDataClass().Create();
        TDATransaction* t = Connection.DefaultTransaction();
        FData = FMeta->GetMetaData(c, t ? t->ITransaction() : nullptr, Kind, Restrictions);
    }
    TData* Data() const { return FData; }

private:
    std::unique_ptr<TCRMetaData> FMeta;
    TData* FData = nullptr;
};

std::string QuotePart(TSQLInfo& info, const std::string& part) {
    return info.QuoteIfNeed(part);
}

} // namespace

void TCustomDAConnection::GetTableNames(TStrings& List, bool AllTables, bool OnlyTables) {
    InternalConnect();
    platform::ScopeExit cleanup([&] { InternalDisconnect(); });
    TStringList restrictions;
    if (!AllTables) restrictions.Add("SCOPE=LOCAL");
    if (OnlyTables) restrictions.Add("TABLE_TYPE=TABLE");
    MetaRequest request(*this, "tables", restrictions);
    TSQLInfo& info = *FIConnection->GetSQLInfo();
    RowReader rows(request.Data());
    List.BeginUpdate();
    List.Clear();
    const std::string defaultSchema = DefaultTableSchema();
    while (rows.Next()) {
        std::string name = QuotePart(info, rows.Text("TABLE_NAME"));
        const std::string schema = rows.Text("TABLE_SCHEMA");
        if (AllTables) {
            if (!schema.empty()) name = QuotePart(info, schema) + "." + name;
            const std::string catalog = rows.Text("TABLE_CATALOG");
            if (!catalog.empty()) name = QuotePart(info, catalog) + "." + name;
        } else if (!defaultSchema.empty() && !schema.empty() && LowerCase(schema) != defaultSchema) {
            name = schema + "." + name;
        }
        List.Add(name);
    }
    List.EndUpdate();
}

void TCustomDAConnection::GetDatabaseNames(TStrings& List) {
    TStringList restrictions;
    MetaRequest request(*this, "Databases", restrictions);
    RowReader rows(request.Data());
    List.BeginUpdate();
    List.Clear();
    while (rows.Next())
        List.Add(rows.Text("DATABASE_NAME"));
    List.EndUpdate();
}

void TCustomDAConnection::GetStoredProcNames(TStrings& List, bool AllProcs) {
    InternalConnect();
    platform::ScopeExit cleanup([&] { InternalDisconnect(); });
    TStringList restrictions;
    if (!AllProcs) restrictions.Add("SCOPE=LOCAL");
    MetaRequest request(*this, "procedures", restrictions);
    TSQLInfo& info = *FIConnection->GetSQLInfo();
    RowReader rows(request.Data());
    List.BeginUpdate();
    List.Clear();
    while (rows.Next()) {
        std::string name = QuotePart(info, rows.Text("PROCEDURE_NAME"));
        if (rows.Has("PROCEDURE_PACKAGE")) {
            const std::string package = rows.Text("PROCEDURE_PACKAGE");
            if (!package.empty()) name = QuotePart(info, package) + "." + name;
        }
        if (AllProcs) {
            const std::string schema = rows.Text("PROCEDURE_SCHEMA");
            if (!schema.empty()) name = QuotePart(info, schema) + "." + name;
            const std::string catalog = rows.Text("PROCEDURE_CATALOG");
            if (!catalog.empty()) name = QuotePart(info, catalog) + "." + name;
        }
        if (rows.Has("OVERLOAD")) {
            const std::string overload = rows.Text("OVERLOAD");
            if (!overload.empty()) name += info.ProcedureOverloadSeparator() + overload;
        }
        List.Add(name);
    }
    List.EndUpdate();
}

void TCustomDAConnection::GetFieldNames(const std::string& TableName, TStrings& List) {
    InternalConnect();
    platform::ScopeExit cleanup([&] { InternalDisconnect(); });
    TStringList restrictions;
    restrictions.Add("SCOPE=LOCAL");
    restrictions.Add("TABLE_NAME=" + TableName);
    MetaRequest request(*this, "columns", restrictions);
    TSQLInfo& info = *FIConnection->GetSQLInfo();
    RowReader rows(request.Data());
    List.BeginUpdate();
    List.Clear();
    while (rows.Next())
        List.Add(QuotePart(info, rows.Text("COLUMN_NAME")));
    List.EndUpdate();
}

void TCustomDAConnection::GetKeyFieldNames(const std::string& TableName, TStrings& List) {
    InternalConnect();
    platform::ScopeExit cleanup([&] { InternalDisconnect(); });
    List.BeginUpdate();
    List.Clear();
    TStringList restrictions;
    restrictions.Add("SCOPE=LOCAL");
    restrictions.Add("TABLE_NAME=" + TableName);
    std::string constraint;
    {
        MetaRequest request(*this, "Constraints", restrictions);
        RowReader rows(request.Data());
        while (rows.Next())
            if (rows.Text("CONSTRAINT_TYPE") == "PRIMARY KEY") {
                constraint = rows.Text("CONSTRAINT_NAME");
                break;
            }
    }
    if (!constraint.empty()) {
        MetaRequest request(*this, "ConstraintColumns", restrictions);
        TSQLInfo& info = *FIConnection->GetSQLInfo();
        RowReader rows(request.Data());
        while (rows.Next())
            if (rows.Text("CONSTRAINT_NAME") == constraint)
                List.Add(QuotePart(info, rows.Text("COLUMN_NAME")));
    }
    List.EndUpdate();
}

// ---- copying
// ---------------------------------------------------------------------------------------------------

void TCustomDAConnection::AssignConnectOptions(TCustomDAConnection* Source) {
    SetUsername(Source->FUsername);
    SetPassword(Source->FPassword);
    SetServer(Source->FServer);
}

void TCustomDAConnection::AssignConnect(TCustomDAConnection* Source) {
    if (Source == this) return;
    Disconnect();
    if (FPooling || (Source && Source->FPooling)) throw Exception(dacons::SOperationNotAllowedWithPooling);
    if (!Source) {
        if (FIConnection) FIConnection->AssignConnect(nullptr);
        return;
    }
    AssignConnectOptions(Source);
    if (Source->FIConnection && !FIConnection) CreateIConnection();
    if (!Source->FIConnection && FIConnection) FreeIConnection();
    if (Source->FIConnection && FIConnection) {
        FIConnection->AssignConnect(Source->FIConnection.get());
        if (FIConnection->GetInternalTransaction()->GetInTransaction())
            DefaultTransaction()->PrepareTransaction(false);
    }
}

void TCustomDAConnection::Assign(const TPersistent* Source) {
    const auto* src = dynamic_cast<const TCustomDAConnection*>(Source);
    if (!src) {
        TComponent::Assign(Source);
        return;
    }
    auto* s = const_cast<TCustomDAConnection*>(src);
    SetUsername(s->FUsername);
    SetPassword(s->FPassword);
    SetServer(s->FServer);
    FLoginPrompt = s->FLoginPrompt;
    PoolingOptions().Assign(&s->PoolingOptions());
    SetPooling(s->FPooling);
    OnError = s->OnError;
    SetConvertEOL(s->FConvertEOL);
    Options().Assign(&s->Options());
    SetAutoCommit(s->FAutoCommit);
    AfterConnect = s->AfterConnect;
    BeforeConnect = s->BeforeConnect;
    AfterDisconnect = s->AfterDisconnect;
    BeforeDisconnect = s->BeforeDisconnect;
    OnLogin = s->OnLogin;
    SetIOHandler(s->FIOHandler);
    if (FSSLOptions && s->FSSLOptions) FSSLOptions->Assign(s->FSSLOptions.get());
}

// ---- TDATransaction
// ---------------------------------------------------------------------------------------------

TDATransaction::TDATransaction(TComponent* Owner) : TComponent(Owner) {
    FDesignCreate = Owner && (Owner->ComponentState() & csDesigning);
}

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

TCRTransactionClass TDATransaction::GetITransactionClass() {
    if (FTransactionType == ttMTS) return ClassRefOf<TMTSTransaction, TCRTransaction>();
    MustBeOverrided();
}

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

void TDATransaction::FreeITransaction() {
    FOwnedITransaction.reset();
    FITransaction = nullptr;
}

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

void TDATransaction::PrepareTransaction(bool CheckOnly) {
    for (TCustomDAConnection* c : FConnections)
        if ((!c->Options().DisconnectedMode() || CheckOnly) && !c->GetConnected())
            throw Exception(dacons::SConnectionInTransactionNotActive);
    if (!CheckOnly) {
        for (size_t i = 0; i < FConnections.size(); ++i) {
            TCustomDAConnection* c = FConnections[i];
            if (!c->Options().DisconnectedMode()) continue;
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
    FDisconnectedMode = true;
    for (TCustomDAConnection* c : FConnections) {
        if (c->IConnection()) FITransaction->AddConnection(c->IConnection());
        FDisconnectedMode = FDisconnectedMode && c->Options().DisconnectedMode();
    }
    FPrepared = !CheckOnly;
}

void TDATransaction::UnPrepareTransaction() {
    if (!FPrepared) return;
    FPrepared = false;
    FTrStartCount = 0;
    FExplicitlyStarted = false;
    FUnCommitedStatementCount = 0;
    std::vector<TCustomDAConnection*> connections = FConnections;
    for (TCustomDAConnection* c : connections)
        if (!c->IsMultipleTransactionsSupported()) c->RestoreAutoCommit();
    for (TCustomDAConnection* c : connections)
        c->InternalDisconnect();
}

namespace {
TDASQLMonitorClass MonitorOf(const TDATransaction* T) {
    return T->DefaultConnection() ? T->DefaultConnection()->SQLMonitorClass() : nullptr;
}

// Reports a transaction operation before and after it runs.
struct TransactionTrace {
    using Entry = void (*)(TDASQLMonitorClass, TObject*, unsigned&, bool);
    TransactionTrace(TDATransaction* T, Entry E) : FT(T), FEntry(E), FMonitor(MonitorOf(T)) {
        FEntry(FMonitor, FT, FId, true);
    }
    void Done() { FEntry(FMonitor, FT, FId, false); }
    TDATransaction* FT;
    Entry FEntry;
    TDASQLMonitorClass FMonitor;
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
    const std::string& FName;
    unsigned FId = 0;
};
} // namespace

void TDATransaction::StartTransaction() {
    CheckInactive();
    TransactionTrace trace(this, &TCustomDASQLMonitor::TRStart);
    for (TCustomDAConnection* c : FConnections)
        if (!c->IsMultipleTransactionsSupported() && c->DetectInTransaction(false))
            throw Exception(dacons::SMultipleTransactionsNotSupported);
    PrepareTransaction(false);
    TCustomDAConnection* single = FConnections.size() == 1 ? FConnections.front() : nullptr;
    if (single) single->PushOperation(clTransStart, single->IsFailOverAllowed());
    StartWait();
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
    FTrStartCount = 1;
    FExplicitlyStarted = true;
    trace.Done();
    if (OnStart) OnStart(this);
}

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

void TDATransaction::EndTransaction(bool Commit) {
    if (!FPrepared) PrepareTransaction(false);
    TransactionTrace trace(this, Commit ? &TCustomDASQLMonitor::TRCommit : &TCustomDASQLMonitor::TRRollback);
    StartWait();
    {
        platform::ScopeExit finish([&] {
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

void TDATransaction::GainTransaction() {
    const int count = ++FTrStartCount;
    if (count == 1 && !GetActive()) {
        StartTransaction();
        FExplicitlyStarted = false;
    }
    FTrStartCount = count;
}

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
        FFailOverSatus = FITransaction->CanRestoreAfterFailover() ? FTrStartCount : 0;
        for (TCustomDAConnection* c : FConnections) {
            std::vector<TDAConnectionClient*> clients = c->FClients;
            for (TDAConnectionClient* client : clients) {
                if (client->DAClientUsedTransaction() != this) continue;
                try {
                    client->DAClientDisconnect();
                } catch (...) {
                }
            }
        }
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
    FTrStartCount = 0;
    FExplicitlyStarted = false;
    FUnCommitedStatementCount = 0;
    UnPrepareTransaction();
}

void TDATransaction::Restore() {
    if (FFailOverSatus <= 0) return;
    if (!GetActive()) {
        CheckITransaction();
        FITransaction->StartTransaction();
    }
    FTrStartCount = FFailOverSatus;
}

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
    if (GetActive() && FTransactionType != ttMTS) CloseTransaction(false);
    if (FDefaultConnection == Connection) FDefaultConnection = nullptr;
    EraseValue(FConnections, static_cast<const TCustomDAConnection*>(Connection));
    if (!FShareTransaction && FITransaction && Connection->IConnection())
        FITransaction->RemoveConnection(Connection->IConnection());
}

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
    FDefaultConnection = Value;
}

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
    if (Value != FTransactionType) FreeITransaction();
    FTransactionType = Value;
}

void TDATransaction::SetIsolationLevel(TCRIsolationLevel Value) {
    CheckInactive();
    if (FITransaction) FITransaction->SetProp(prIsolationLevel, static_cast<unsigned char>(Value));
    FIsolationLevel = Value;
}

void TDATransaction::SetReadOnly(bool Value) {
    CheckInactive();
    if (FITransaction) FITransaction->SetProp(prTransactionReadOnly, Value);
    FReadOnly = Value;
}
