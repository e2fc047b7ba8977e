// LISTEN/NOTIFY: the alerter, the notifications handler and its listening
// thread.
#include "data/postgresql/PgSQLAlerter.h"

#include "data/access/AccessAssert.h"
#include "data/postgresql/PgClassesUni.h"
#include "data/postgresql/PgSQLProtocolUni.h"
#include "data/postgresql/detail/PgProviderTexts.h"
#include "platform/Dispatcher.h"
#include "platform/ScopeExit.h"

#include <map>
#include <mutex>

namespace {

// Which handlers may still receive deliveries. A notification travels to
// the main thread as a queued call that carries its handler's delivery id,
// not the handler: a handler that stopped (or was destroyed) meanwhile has
// left this table, so its late notifications are dropped, and an id is
// never reused, so they cannot reach a later handler at the same address.
class DeliveryTable {
public:
    std::uint64_t Add(TPgSQLNotificationsHandler* Handler) {
        std::lock_guard<std::mutex> lock(FLock);
        const std::uint64_t id = ++FLastId;
        FHandlers[id] = Handler;
        return id;
    }
    void Remove(std::uint64_t Id) {
        std::lock_guard<std::mutex> lock(FLock);
        FHandlers.erase(Id);
    }
    TPgSQLNotificationsHandler* Find(std::uint64_t Id) {
        std::lock_guard<std::mutex> lock(FLock);
        auto it = FHandlers.find(Id);
        return it == FHandlers.end() ? nullptr : it->second;
    }

private:
    std::mutex FLock;
    std::uint64_t FLastId = 0;
    std::map<std::uint64_t, TPgSQLNotificationsHandler*> FHandlers;
};

DeliveryTable& Deliveries() {
    static DeliveryTable table;
    return table;
}

std::string NormalizeEventName(const std::string& Name) {
    return PgSQLInfo().NormalizeName(Name, false, true);
}

// A name between double quotes, inner quotes doubled, so that whatever the
// name holds it stays one identifier.
std::string QuotedIdentifier(const std::string& Name) {
    std::string out = "\"";
    for (char c : Name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

} // namespace

// ---- listening thread -------------------------------------------------------------------------

// Waits in the protocol's message loop of the handler's connection, which
// passes every notification to the handler, and gives the connection up
// whenever the caller side asks for it (see the handler).
class TPgSQLNotificationsThread : public TThread {
public:
    explicit TPgSQLNotificationsThread(TPgSQLNotificationsHandler* Handler) : FHandler(Handler) {}
    ~TPgSQLNotificationsThread() override { WaitFor(); }

protected:
    void Execute() override {
        TPgSQLProtocol* protocol = FHandler->FConnection->GetProtocol();
        ACCESS_ASSERT(protocol != nullptr, postgresql_detail::pgprov::AssertionFailure,
                      postgresql_detail::pgprov::UnitPgClasses);
        while (!Terminated()) {
            FHandler->FAllowLockEvent.WaitFor(platform::kInfinite);
            if (Terminated()) break;
            FHandler->FLockConnection.Enter();
            try {
                protocol->ProcessMessageQueue(0, false, true);
            } catch (...) {
                // The server or the network failed: the handler keeps its
                // events and hears nothing more until it is started again.
                FHandler->FLockConnection.Leave();
                return;
            }
            FHandler->FLockConnection.Leave();
        }
    }

private:
    TPgSQLNotificationsHandler* FHandler;
};

// ---- handler ------------------------------------------------------------------------------------

TPgSQLNotificationsHandler::TPgSQLNotificationsHandler(TPgSQLConnection* BaseConnection)
    : FBaseConnection(BaseConnection), FConnection(std::make_unique<TPgSQLConnection>()) {}

TPgSQLNotificationsHandler::~TPgSQLNotificationsHandler() {
    try {
        Stop();
    } catch (...) {
        // The handler goes whatever its connection answers.
    }
}

int TPgSQLNotificationsHandler::EventIndex(const std::string& Name) const {
    for (size_t i = 0; i < FEvents.size(); ++i)
        if (FEvents[i].EventName == Name) return static_cast<int>(i);
    return -1;
}

int TPgSQLNotificationsHandler::ListenerProcessID() const {
    return FConnection->GetConnected() ? FConnection->GetProcessID() : 0;
}

void TPgSQLNotificationsHandler::ReleaseCallerLock() {
    if (FConnectionIsLocked) {
        FConnectionIsLocked = false;
        FLockConnection.Leave();
    }
}

void TPgSQLNotificationsHandler::RegisterEvents(TStrings& EventNames, const void* Owner,
                                                TPgSQLNotificationEvent Callback) {
    platform::ScopeExit cleanup([&] { ReleaseCallerLock(); });
    for (int i = 0; i < EventNames.Count(); ++i) {
        const std::string name = NormalizeEventName(EventNames[i]);
        int index = EventIndex(name);
        if (index < 0) {
            Listen(name);
            FEvents.push_back({name, {}});
            index = static_cast<int>(FEvents.size()) - 1;
        }
        FEvents[static_cast<size_t>(index)].Callbacks.push_back({Owner, Callback});
    }
}

void TPgSQLNotificationsHandler::UnregisterEvents(TStrings& EventNames, const void* Owner) {
    platform::ScopeExit cleanup([&] { ReleaseCallerLock(); });
    std::vector<std::string> emptied;
    for (int i = 0; i < EventNames.Count(); ++i) {
        const std::string name = NormalizeEventName(EventNames[i]);
        const int index = EventIndex(name);
        if (index < 0) continue;
        auto& callbacks = FEvents[static_cast<size_t>(index)].Callbacks;
        for (size_t k = 0; k < callbacks.size(); ++k) {
            if (callbacks[k].Owner != Owner) continue;
            if (callbacks.size() == 1) {
                FEvents.erase(FEvents.begin() + index);
                emptied.push_back(name);
            } else {
                callbacks.erase(callbacks.begin() + static_cast<std::ptrdiff_t>(k));
            }
            break;
        }
    }
    if (!FEvents.empty()) {
        for (const auto& name : emptied)
            Unlisten(name);
    } else {
        // The disconnect ends every LISTEN of the session.
        Stop();
    }
}

void TPgSQLNotificationsHandler::ExecuteOnConnection(const std::string& SQL) {
    FConnection->ExecuteSQL(SQL);
}

void TPgSQLNotificationsHandler::Listen(const std::string& Name) {
    if (!FConnection->GetConnected())
        Start();
    else if (!FConnectionIsLocked)
        LockConnection();
    ExecuteOnConnection("LISTEN " + QuotedIdentifier(Name));
}

void TPgSQLNotificationsHandler::Unlisten(const std::string& Name) {
    if (!FConnectionIsLocked) LockConnection();
    ExecuteOnConnection("UNLISTEN " + QuotedIdentifier(Name));
}

void TPgSQLNotificationsHandler::Start() {
    FConnection->Assign(FBaseConnection);
    FConnection->FOnNotification = [this](const std::string& Name, int PID, const std::string& Message) {
        ProcessNotification(Name, PID, Message);
    };
    FConnection->Connect(std::string());
    // The first LISTEN runs under the lock; the thread waits for it until
    // RegisterEvents lets go.
    FLockConnection.Enter();
    FConnectionIsLocked = true;
    FDeliveryId = Deliveries().Add(this);
    FDeliveryRegistered = true;
    FThread = std::make_unique<TPgSQLNotificationsThread>(this);
    FThread->Start();
}

void TPgSQLNotificationsHandler::LockConnection() {
    FAllowLockEvent.ResetEvent();
    if (TPgSQLProtocol* protocol = FConnection->GetProtocol()) protocol->TerminateMessageLoop();
    FLockConnection.Enter();
    FAllowLockEvent.SetEvent();
    FConnectionIsLocked = true;
}

void TPgSQLNotificationsHandler::Stop() {
    // A handler that never started has no delivery, thread or connection
    // to give back.
    if (!FDeliveryRegistered && !FThread) return;
    if (FDeliveryRegistered) {
        Deliveries().Remove(FDeliveryId);
        FDeliveryRegistered = false;
    }
    if (FThread) FThread->Terminate();
    if (!FConnectionIsLocked) LockConnection();
    // The destructor waits for the thread to end.
    platform::ScopeExit cleanup([&] {
        ReleaseCallerLock();
        FThread.reset();
    });
    FConnection->Disconnect();
}

void TPgSQLNotificationsHandler::ProcessNotification(const std::string& Name, int PID,
                                                     const std::string& Message) {
    const std::uint64_t id = FDeliveryId;
    platform::Dispatcher::Instance().Queue([id, Name, PID, Message] {
        if (TPgSQLNotificationsHandler* handler = Deliveries().Find(id))
            handler->DoOnNotification(PID, Name, Message);
    });
}

void TPgSQLNotificationsHandler::DoOnNotification(int PID, const std::string& Name,
                                                  const std::string& Message) {
    const int index = EventIndex(Name);
    if (index < 0) return;
    // A callback may stop its alerter and so change the list: call a copy.
    const std::vector<TCallback> callbacks = FEvents[static_cast<size_t>(index)].Callbacks;
    for (const auto& c : callbacks)
        if (c.Event) c.Event(Name, PID, Message);
}

// ---- alerter ----------------------------------------------------------------------------------

TPgSQLAlerter::~TPgSQLAlerter() {
    try {
        Stop();
    } catch (...) {
        // An alerter that goes stops listening whatever the server answers.
    }
}

void TPgSQLAlerter::SendEvent(const std::string& EventName, const std::string& Message) {
    auto* connection = dynamic_cast<TPgSQLConnection*>(FConnection);
    ACCESS_ASSERT(connection != nullptr, postgresql_detail::pgprov::AssertionFailure,
                  postgresql_detail::pgprov::UnitPgClasses);
    std::string sql = "NOTIFY " + QuotedIdentifier(NormalizeEventName(EventName));
    if (connection->VersionIsEqualOrHigher(9, 0)) sql += ", " + PgSQLInfo().ToStringConst(Message);
    connection->ExecuteSQL(sql);
}

void TPgSQLAlerter::Start() {
    if (FActive) return;
    auto* connection = dynamic_cast<TPgSQLConnection*>(FConnection);
    ACCESS_ASSERT(connection != nullptr, postgresql_detail::pgprov::AssertionFailure,
                  postgresql_detail::pgprov::UnitPgClasses);
    FHandler = &connection->GetNotificationsHandler();
    FHandler->RegisterEvents(*FEventNames, this,
                             [this](const std::string& Name, int PID, const std::string& Message) {
                                 DoOnEvent(Name, PID, Message);
                             });
    FActive = true;
}

void TPgSQLAlerter::Stop() {
    if (!FActive) return;
    FActive = false;
    FHandler->UnregisterEvents(*FEventNames, this);
}

void TPgSQLAlerter::DoOnEvent(const std::string& EventName, int PID, const std::string& Message) {
    try {
        if (FOnEvent) FOnEvent(EventName, Message);
        if (OnEvent) OnEvent(EventName, PID, Message);
    } catch (...) {
        // A failing handler of the user must not cost the other alerters
        // their events: it is reported to this alerter's error callback.
        if (!FOnError) throw;
        FOnError(std::current_exception());
    }
}

// ---- the connection's handler -----------------------------------------------------------------

TPgSQLNotificationsHandler& TPgSQLConnection::GetNotificationsHandler() {
    if (!FNotificationsHandler) FNotificationsHandler = std::make_unique<TPgSQLNotificationsHandler>(this);
    return *FNotificationsHandler;
}
