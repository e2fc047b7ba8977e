// LISTEN/NOTIFY: the alerter, the notifications handler and its listening
// thread.
#include "data/postgresql/PgSQLAlerter.h"

#include "data/access/AccessAssert.h"
#include "data/postgresql/PgClassesUni.h"
#include "data/postgresql/PgSQLProtocolUni.h"
#include "data/postgresql/detail/PgProviderTexts.h"
#include "framework/Cleanup.h"
#include "platform/Dispatcher.h"
#include "platform/ScopeExit.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace {

// Reconnecting a lost listening session: the pause before the first
// attempt, doubled after each failure up to the longest, and the number of
// attempts before the handler gives up (about half a minute in all).
constexpr int kFirstRetryMs = 100;
constexpr int kLongestRetryMs = 5000;
constexpr int kRetries = 10;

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
        while (!Terminated()) {
            FHandler->FAllowLockEvent.WaitFor(platform::kInfinite);
            if (Terminated()) break;
            std::exception_ptr failure;
            {
                TCriticalSectionGuard lock(FHandler->FLockConnection);
                try {
                    TPgSQLProtocol* protocol = FHandler->FConnection->GetProtocol();
                    ACCESS_ASSERT(protocol != nullptr, postgresql_detail::pgprov::AssertionFailure,
                                  postgresql_detail::pgprov::UnitPgClasses);
                    protocol->ProcessMessageQueue(0, false, true);
                } catch (...) {
                    failure = std::current_exception();
                }
            }
            // Stop interrupts the loop too; its failure then says nothing.
            if (!failure || Terminated()) continue;
            FHandler->ReportLost(failure, false);
            if (!Reconnect()) break;
        }
    }

private:
    // Connects again, pausing longer after each failed attempt; false when
    // stopped meanwhile or when every attempt failed (reported as given up).
    bool Reconnect() {
        std::exception_ptr last;
        int pause = kFirstRetryMs;
        for (int attempt = 0; attempt < kRetries; ++attempt) {
            if (FHandler->FStopEvent.WaitFor(pause) == wrSignaled || Terminated()) return false;
            pause = std::min(pause * 2, kLongestRetryMs);
            // The caller may be using the connection: wait as the loop does.
            FHandler->FAllowLockEvent.WaitFor(platform::kInfinite);
            if (Terminated()) return false;
            TCriticalSectionGuard lock(FHandler->FLockConnection);
            try {
                FHandler->Relisten();
                return true;
            } catch (...) {
                last = std::current_exception();
            }
        }
        FHandler->ReportLost(last, true);
        return false;
    }

    TPgSQLNotificationsHandler* FHandler;
};

// ---- handler ------------------------------------------------------------------------------------

TPgSQLNotificationsHandler::TPgSQLNotificationsHandler(TPgSQLConnection* BaseConnection)
    : FBaseConnection(BaseConnection), FConnection(std::make_unique<TPgSQLConnection>()) {}

TPgSQLNotificationsHandler::~TPgSQLNotificationsHandler() {
    RunInDestructor([&] { Stop(); });
}

int TPgSQLNotificationsHandler::EventIndex(const std::string& Name) const {
    for (size_t i = 0; i < FEvents.size(); ++i)
        if (FEvents[i].EventName == Name) return static_cast<int>(i);
    return -1;
}

int TPgSQLNotificationsHandler::ListenerProcessID() const {
    std::lock_guard<std::mutex> session(FSessionLock);
    return FConnection->GetConnected() ? FConnection->GetProcessID() : 0;
}

void TPgSQLNotificationsHandler::ReleaseCallerLock() {
    if (FConnectionIsLocked) {
        FConnectionIsLocked = false;
        FLockConnection.Leave();
    }
}

void TPgSQLNotificationsHandler::RegisterEvents(TStrings& EventNames, const void* Owner,
                                                TPgSQLNotificationEvent Callback,
                                                TPgSQLListenerLostEvent OnLost) {
    platform::ScopeExit cleanup([&] { ReleaseCallerLock(); });
    for (int i = 0; i < EventNames.Count(); ++i) {
        const std::string name = NormalizeEventName(EventNames[i]);
        int index = EventIndex(name);
        if (index < 0) {
            Listen(name);
            FEvents.push_back({name, {}});
            index = static_cast<int>(FEvents.size()) - 1;
        }
        FEvents[static_cast<size_t>(index)].Callbacks.push_back({Owner, Callback, OnLost});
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
    std::lock_guard<std::mutex> lock(FListenedLock);
    FListened.push_back(Name);
}

void TPgSQLNotificationsHandler::Unlisten(const std::string& Name) {
    if (!FConnectionIsLocked) LockConnection();
    ExecuteOnConnection("UNLISTEN " + QuotedIdentifier(Name));
    std::lock_guard<std::mutex> lock(FListenedLock);
    FListened.erase(std::remove(FListened.begin(), FListened.end(), Name), FListened.end());
}

void TPgSQLNotificationsHandler::Relisten() {
    std::vector<std::string> names;
    {
        std::lock_guard<std::mutex> lock(FListenedLock);
        names = FListened;
    }
    {
        std::lock_guard<std::mutex> session(FSessionLock);
        try {
            FConnection->Disconnect();
        } catch (...) {
            // The old session is gone already; closing it can only confirm
            // that, and the new one below is what counts.
            platform::KeepFirstError();
        }
        FConnection->Connect(std::string());
    }
    for (const auto& name : names)
        ExecuteOnConnection("LISTEN " + QuotedIdentifier(name));
}

void TPgSQLNotificationsHandler::ReportLost(std::exception_ptr Failure, bool GaveUp) {
    const std::uint64_t id = FDeliveryId;
    platform::Dispatcher::Instance().Queue([id, Failure, GaveUp] {
        if (TPgSQLNotificationsHandler* handler = Deliveries().Find(id)) handler->DoOnLost(Failure, GaveUp);
    });
}

void TPgSQLNotificationsHandler::DoOnLost(std::exception_ptr Failure, bool GaveUp) {
    // Each owner once, whatever number of names it listens to; a callback
    // may stop its alerter and so change the list: call a copy.
    std::vector<TCallback> owners;
    for (const auto& e : FEvents)
        for (const auto& c : e.Callbacks)
            if (std::none_of(owners.begin(), owners.end(),
                             [&](const TCallback& o) { return o.Owner == c.Owner; }))
                owners.push_back(c);
    if (GaveUp) {
        // Nothing is listened to any more: the owners may start again.
        FEvents.clear();
        Stop();
    }
    for (const auto& c : owners)
        if (c.OnLost) c.OnLost(Failure, GaveUp);
}

void TPgSQLNotificationsHandler::Start() {
    FStopEvent.ResetEvent();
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
    {
        std::lock_guard<std::mutex> session(FSessionLock);
        if (TPgSQLProtocol* protocol = FConnection->GetProtocol()) protocol->TerminateMessageLoop();
    }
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
    FStopEvent.SetEvent();
    {
        std::lock_guard<std::mutex> lock(FListenedLock);
        FListened.clear();
    }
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
    RunInDestructor([&] { Stop(); });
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
    FHandler->RegisterEvents(
        *FEventNames, this,
        [this](const std::string& Name, int PID, const std::string& Message) {
            DoOnEvent(Name, PID, Message);
        },
        [this](std::exception_ptr Failure, bool GaveUp) {
            // After giving up the handler has dropped this alerter's names.
            if (GaveUp) FActive = false;
            if (FOnError) FOnError(Failure);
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
