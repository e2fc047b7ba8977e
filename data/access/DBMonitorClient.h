// The monitor client: the process-wide sender that takes trace events from
// any thread into a ring of queued messages and writes them, on a thread of
// its own, over TCP to an external monitor (the local machine, port 1000 by
// default). The traced program never waits for the network: an unreachable
// monitor is tried again at most once per reconnect interval, and the
// events queued meanwhile are dropped.
#pragma once

#include "data/access/DBMonitorMessages.h"
#include "platform/Threads.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TCRVioTcp;

// Writes messages into a send buffer and the buffer to a TCP stream, one
// write per message (a message larger than the largest buffer goes out in
// several writes). Used by the send thread only.
class TSocketMessagePacker : public TMessagePacker {
public:
    TSocketMessagePacker();
    ~TSocketMessagePacker() override;

    // Connects unless the last attempt failed less than the reconnect
    // interval ago. An empty host is the local machine, port 0 is 1000.
    bool Open();
    void Close();
    bool IsActive();
    // Sends a ping; a socket failure closes the stream. True when the
    // stream is still connected afterwards.
    bool CheckActive();
    // Type, fields, one write; a socket failure closes the stream and is
    // swallowed.
    void WriteMessage(const TMonitorMessage& Message);

    void WriteByte(std::uint8_t Value) override;
    void WriteInteger(std::int32_t Value) override;
    void WriteString(const std::string& Value) override;
    // Writes the buffer to the stream; a short write raises SocketException.
    void Flush();
    void ClearBuffer() { FBufferOffset = 0; }

    std::string FHost;
    int FPort = 0;
    std::uint32_t FReconnectTimeout = dbmonitor::DefaultReconnectTimeout;
    std::uint32_t FSendTimeout = dbmonitor::DefaultSendTimeout;

private:
    void CheckAndRealloc(int Count);

    std::unique_ptr<TCRVioTcp> FVioTcp;
    std::uint32_t FLastConnectTime = 0;
    bool FLastConnectFailed = false;
    std::vector<std::uint8_t> FBuffer;
    int FBufferOffset = 0;
};

// What the SQL monitor component hands over for one traced event.
struct TMonitorEvent {
    std::int32_t EventID = 0;
    std::int32_t EventType = 0;
    std::int32_t ObjectID = 0;
    std::string ObjectName, ObjectTypeName, ParentName, ParentTypeName, Description, SQL, ErrorText;
    std::int32_t ObjectType = 0, ParentID = 0, ParentType = 0, RowsAffected = 0;
    TMsgSQLParams Params;
    bool Failed = false;
    std::vector<std::string> CallStack;
};

class TEventSendThread;

// The process-wide sender (GetDBMonitor). Any thread may queue; the ring
// holds 1000 messages and drops what finds it full; every connection it
// opens starts with the startup message.
//
// Life cycle: created idle; the first queued message starts the send
// thread; destruction stops the thread and drops what is still queued.
class TDBMonitor {
public:
    TDBMonitor();
    ~TDBMonitor();
    TDBMonitor(const TDBMonitor&) = delete;
    TDBMonitor& operator=(const TDBMonitor&) = delete;

    void Startup();
    void Finish();
    void SendEvent(TMonitorEvent& Event);
    // Issues the event a fresh id (stored into Event.EventID) and queues
    // its start message.
    void SendEventStart(TMonitorEvent& Event);
    // Queues the end message; an event id of 0 stands for the last issued.
    void SendEventEnd(const TMonitorEvent& Event);
    bool IsMonitorActive();

    // Settings copied into the connection at its next attempt.
    std::string FCaption = "DataAccess";
    std::string FHost;
    int FPort = dbmonitor::DBMonitorPort;
    int FReconnectTimeout = dbmonitor::DefaultReconnectTimeout;
    int FSendTimeout = dbmonitor::DefaultSendTimeout;
    bool FIsDesigning = false;

    int LastEventID() const { return FLastEventID.load(); }

private:
    friend class TEventSendThread;
    void AddEvent(TMonitorMessage* Message);
    TStartupMessage* GetStartupMessage();
    void Release(TMonitorMessage* Message);
    void SendThreadLoop(TEventSendThread& Thread);

    std::unique_ptr<TSocketMessagePacker> FPacker;
    std::atomic<int> FLastEventID{0};
    std::vector<TMonitorMessage*> FEventCache;
    std::atomic<int> FCacheHead{0};
    int FCacheTail = 0;
    std::unique_ptr<TStartupMessage> FStartupMessage;
    TCriticalSection FAddEventLock;
    TEvent FNewMesEvent{false, false};
    std::unique_ptr<TEventSendThread> FSendThread;
};

// The process-wide monitor, created on first use.
TDBMonitor& GetDBMonitor();
// Queues the finish message when the monitor exists.
void FinishDBMonitor();
std::int32_t DBMonitorProcessId();
