// Notifications of the PostgreSQL provider: the event alerter over
// LISTEN/NOTIFY, the per-connection handler with its own listening
// connection, and the thread that waits on it.
#pragma once

#include "data/access/CRAlerter.h"
#include "platform/Threads.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TPgSQLConnection;
class TPgSQLNotificationsThread;

// A handler of received notifications: event name, PID of the notifying
// server process, message.
using TPgSQLNotificationEvent =
    std::function<void(const std::string& EventName, int PID, const std::string& Message)>;
// A handler of a lost listening session: the failure, and whether the
// handler gave up reconnecting (then it listens to nothing any more).
using TPgSQLListenerLostEvent = std::function<void(std::exception_ptr Failure, bool GaveUp)>;

// Listens for the events of every alerter of one ordinary connection, on a
// second connection of its own that a thread keeps waiting for the server.
// Each notification is handed to the main thread through the platform's
// dispatcher and delivered there, in arrival order, to the callbacks of its
// event; the listening thread never waits for that.
//
// Life cycle: idle (no connection, no thread) until the first event is
// registered; Start connects the second connection with the ordinary one's
// settings and starts the thread; when the last event is unregistered, Stop
// disconnects it, ends the thread, and drops notifications not yet
// delivered. The destructor stops a running handler.
//
// A listening session that fails (the server ended it, the network broke)
// is reported at once to every registered owner on the main thread; the
// thread then connects again with a growing pause between attempts and
// LISTENs to every name again. Notifications sent while it was away are
// lost. When every attempt fails the owners hear that it gave up, and the
// handler stops with no events.
//
// Threads: everything but the listening thread's loop runs on the caller's
// thread (the main thread). The caller takes the connection from the thread
// for one LISTEN or UNLISTEN at a time: FAllowLockEvent closes the gate the
// thread passes before it takes FLockConnection, the loop is woken and
// ended, and the caller takes FLockConnection.
class TPgSQLNotificationsHandler {
public:
    explicit TPgSQLNotificationsHandler(TPgSQLConnection* BaseConnection);
    ~TPgSQLNotificationsHandler();
    TPgSQLNotificationsHandler(const TPgSQLNotificationsHandler&) = delete;
    TPgSQLNotificationsHandler& operator=(const TPgSQLNotificationsHandler&) = delete;

    // Listens for each name not yet listened to and adds the callback under
    // every name. Owner identifies the callback for UnregisterEvents.
    void RegisterEvents(TStrings& EventNames, const void* Owner, TPgSQLNotificationEvent Callback,
                        TPgSQLListenerLostEvent OnLost = nullptr);
    // Removes Owner's first callback of each name; a name left without
    // callbacks is no longer listened to, and with no event left the
    // handler stops.
    void UnregisterEvents(TStrings& EventNames, const void* Owner);
    int EventIndex(const std::string& Name) const;

    void Start();
    void Stop();
    bool Running() const { return FThread != nullptr; }
    // The server process that listens for this handler (0 when idle).
    int ListenerProcessID() const;

    // On the listening thread: hands one notification to the main thread.
    void ProcessNotification(const std::string& Name, int PID, const std::string& Message);
    // On the main thread: calls the callbacks of the event, in the order
    // they were registered.
    void DoOnNotification(int PID, const std::string& Name, const std::string& Message);

private:
    friend class TPgSQLNotificationsThread;
    struct TCallback {
        const void* Owner;
        TPgSQLNotificationEvent Event;
        TPgSQLListenerLostEvent OnLost;
    };
    struct TEventInfo {
        std::string EventName;
        std::vector<TCallback> Callbacks;
    };

    void Listen(const std::string& Name);
    void Unlisten(const std::string& Name);
    void LockConnection();
    void ReleaseCallerLock();
    void ExecuteOnConnection(const std::string& SQL);
    // On the listening thread, with the connection lock held: a new
    // session that listens to every name again.
    void Relisten();
    // On the listening thread: hands the loss to the main thread.
    void ReportLost(std::exception_ptr Failure, bool GaveUp);
    // On the main thread: tells every owner once; after giving up the
    // handler first drops its events and stops.
    void DoOnLost(std::exception_ptr Failure, bool GaveUp);

    TPgSQLConnection* FBaseConnection;
    std::unique_ptr<TPgSQLConnection> FConnection;
    std::vector<TEventInfo> FEvents;
    std::unique_ptr<TPgSQLNotificationsThread> FThread;
    TCriticalSection FLockConnection;
    bool FConnectionIsLocked = false;
    TEvent FAllowLockEvent{true, true};
    // Held while the connection's session is replaced and while the caller
    // interrupts the message loop, so that the caller never reaches a
    // protocol object being replaced.
    mutable std::mutex FSessionLock;
    // Set by Stop: ends the thread's pause between reconnect attempts.
    TEvent FStopEvent{true, false};
    // The names listened to, for the thread's LISTEN after a reconnect.
    std::mutex FListenedLock;
    std::vector<std::string> FListened;
    // The handler's entry in the table of live deliveries (see the .cpp).
    std::uint64_t FDeliveryId = 0;
    bool FDeliveryRegistered = false;
};

// The provider's alerter: listens through the handler of its connection and
// sends events with NOTIFY on the connection itself.
class TPgSQLAlerter : public TCRAlerter {
public:
    TPgSQLAlerter() = default;
    ~TPgSQLAlerter() override;

    // NOTIFY with the message as payload (servers before 9.0 get the name
    // only). The name is folded like a listened name: unquoted to lower
    // case, in double quotes kept as written.
    void SendEvent(const std::string& EventName, const std::string& Message) override;
    void Start() override;
    void Stop() override;

    // Called with the PID of the notifying server process as well.
    TPgSQLNotificationEvent OnEvent;

    void DoOnEvent(const std::string& EventName, int PID, const std::string& Message);

private:
    TPgSQLNotificationsHandler* FHandler = nullptr;
};
