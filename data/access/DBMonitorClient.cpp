// The monitor client's sender: the send buffer, the ring of queued
// messages and the thread that drains it to the monitor's socket.
#include "data/access/DBMonitorClient.h"

#include "net/CRVio.h"
#include "net/CRVioTcp.h"
#include "platform/Paths.h"
#include "platform/Process.h"

#include <algorithm>
#include <cstring>
#include <mutex>

std::int32_t DBMonitorProcessId() {
    return static_cast<std::int32_t>(platform::CurrentProcessId());
}

// ---- send buffer ------------------------------------------------------------------------------

TSocketMessagePacker::TSocketMessagePacker()
    : FVioTcp(std::make_unique<TCRVioTcp>()), FBuffer(dbmonitor::BUF_SIZE) {}

// Closing here ends the connection with the packer; Close tolerates an empty socket pointer and
// can be called repeatedly.
TSocketMessagePacker::~TSocketMessagePacker() {
    Close();
}

// Returns false both when the monitor cannot be reached and when an attempt is held back. After a
// failure, further calls return at once until FReconnectTimeout ticks have passed, so a missing
// monitor does not cost a connect attempt per message. Both failure paths must record the time, or
// that hold-off would not start.
bool TSocketMessagePacker::Open() {
    if (FLastConnectFailed &&
        platform::TickDiff(FLastConnectTime, platform::GetTickCount()) < FReconnectTimeout)
        return false;
    if (FHost.empty()) FHost = "localhost";
    if (FPort == 0) FPort = dbmonitor::DBMonitorPort;
    FVioTcp->SetHost(FHost);
    FVioTcp->SetPort(FPort);
    bool ok = false;
    try {
        ok = FVioTcp->TryConnect();
    } catch (...) {
        FVioTcp->Close();
        FLastConnectFailed = true;
        FLastConnectTime = platform::GetTickCount();
        throw;
    }
    if (ok) {
        // Integer division: an FSendTimeout of 2500 is passed on as 2.
        FVioTcp->SetSendTimeout(static_cast<int>(FSendTimeout / 1000));
        FLastConnectFailed = false;
        return true;
    }
    FVioTcp->Close();
    FLastConnectFailed = true;
    FLastConnectTime = platform::GetTickCount();
    return false;
}

void TSocketMessagePacker::Close() {
    if (FVioTcp) FVioTcp->Close();
}

bool TSocketMessagePacker::IsActive() {
    return FVioTcp->GetConnected();
}

// A connected flag alone does not show that the peer has gone, so a ping is written as a probe. A
// failed write closes the socket, and the second IsActive call then reports it.
bool TSocketMessagePacker::CheckActive() {
    if (!IsActive()) return false;
    try {
        ClearBuffer();
        WriteInteger(dbmonitor::MT_PING);
        Flush();
    } catch (const SocketException&) {
        Close();
    }
    return IsActive();
}

// A socket failure is absorbed here and the message is lost. Parts of a long message may already
// have been sent, so the connection is closed; otherwise the next message would be read as the
// rest of this one.
void TSocketMessagePacker::WriteMessage(const TMonitorMessage& Message) {
    try {
        ClearBuffer();
        WriteInteger(Message.MessageType);
        Message.Write(*this);
        Flush();
    } catch (const SocketException&) {
        Close();
    }
}

// Makes room for Count bytes by growing first and sending only at the size limit. With 100 bytes
// allocated, 90 used and 20 wanted, the new size is max(110, 200) = 200, if MAX_BUF_SIZE allows
// it. At the limit the contents are flushed and the whole buffer is free again, so Count must not
// exceed the buffer size.
void TSocketMessagePacker::CheckAndRealloc(int Count) {
    const int size = static_cast<int>(FBuffer.size());
    if (size - FBufferOffset >= Count) return;
    if (size < dbmonitor::MAX_BUF_SIZE)
        FBuffer.resize(std::min(std::max(FBufferOffset + Count, 2 * size), dbmonitor::MAX_BUF_SIZE));
    if (static_cast<int>(FBuffer.size()) - FBufferOffset < Count) Flush();
}

void TSocketMessagePacker::WriteByte(std::uint8_t Value) {
    CheckAndRealloc(1);
    FBuffer[FBufferOffset++] = Value;
}

// Integers go out high byte first: 258 becomes 0, 0, 1, 2. The unsigned cast keeps the shifts well
// defined for negative values.
void TSocketMessagePacker::WriteInteger(std::int32_t Value) {
    CheckAndRealloc(4);
    const auto v = static_cast<std::uint32_t>(Value);
    FBuffer[FBufferOffset++] = static_cast<std::uint8_t>(v >> 24);
    FBuffer[FBufferOffset++] = static_cast<std::uint8_t>(v >> 16);
    FBuffer[FBufferOffset++] = static_cast<std::uint8_t>(v >> 8);
    FBuffer[FBufferOffset++] = static_cast<std::uint8_t>(v);
}

// The byte length precedes the text, so an empty string is just a zero length.
void TSocketMessagePacker::WriteString(const std::string& Value) {
    WriteInteger(static_cast<std::int32_t>(Value.size()));
    size_t done = 0;
    while (done < Value.size()) {
        const int remaining = static_cast<int>(Value.size() - done);
        // The request is capped at the current buffer size, which a flush can always satisfy. At
        // least one byte is therefore free on each pass, and text larger than the buffer goes out
        // in pieces.
        CheckAndRealloc(std::min(remaining, static_cast<int>(FBuffer.size())));
        const int piece = std::min(remaining, static_cast<int>(FBuffer.size()) - FBufferOffset);
        std::memcpy(FBuffer.data() + FBufferOffset, Value.data() + done, static_cast<size_t>(piece));
        FBufferOffset += piece;
        done += static_cast<size_t>(piece);
    }
}

void TSocketMessagePacker::Flush() {
    if (FBufferOffset == 0) return;
    const int count = FBufferOffset;
    // Reset before the write, so bytes of a failed send are not left to be sent again with later
    // data.
    FBufferOffset = 0;
    const int written = FVioTcp->Write(FBuffer.data(), 0, count);
    if (written < count) throw SocketException(FVioTcp->LastError());
}

// ---- send thread ------------------------------------------------------------------------------

class TEventSendThread : public TThread {
public:
    explicit TEventSendThread(TDBMonitor& Monitor) : FDBMonitor(Monitor) {}
    ~TEventSendThread() override {
        // Stopping has to happen in this destructor: Execute uses the two events of this class,
        // and TerminatedSet must still resolve to the override below.
        Terminate();
        WaitFor();
    }
    TSimpleEvent FConnectEvent;
    TSimpleEvent FEndEvent;

protected:
    void Execute() override {
        try {
            FDBMonitor.SendThreadLoop(*this);
        } catch (...) {
            FConnectEvent.SetEvent();
            FEndEvent.SetEvent();
            throw;
        }
        FConnectEvent.SetEvent();
        FEndEvent.SetEvent();
    }
    // Wakes the loop from its endless wait; without this the WaitFor in the destructor could hang
    // on an idle queue.
    void TerminatedSet() override { FDBMonitor.FNewMesEvent.SetEvent(); }

private:
    TDBMonitor& FDBMonitor;
};

// ---- the monitor ------------------------------------------------------------------------------

TDBMonitor::TDBMonitor() : FEventCache(dbmonitor::EventCacheSize, nullptr) {}

TDBMonitor::~TDBMonitor() {
    // The thread must be joined first, because it uses the ring and the packer released below.
    // Messages still queued are freed unsent.
    FSendThread.reset();
    for (TMonitorMessage*& m : FEventCache) {
        Release(m);
        m = nullptr;
    }
    FPacker.reset();
}

// The startup message belongs to FStartupMessage and may be queued or sent many times, so it is
// exempt from deletion.
void TDBMonitor::Release(TMonitorMessage* Message) {
    if (Message != FStartupMessage.get()) delete Message;
}

// Built once and then reused, so a caption changed later does not reach its description.
TStartupMessage* TDBMonitor::GetStartupMessage() {
    if (!FStartupMessage) {
        auto m = std::make_unique<TStartupMessage>();
        m->ProcessId = DBMonitorProcessId();
        m->EventType = dbmonitor::ET_APPSTARTED;
        m->Description = FCaption + " monitoring is started";
        m->ExeName = ParamStr(0);
        if (m->ExeName.empty()) m->ExeName = platform::ExecutablePath().substr(0, 260);
        FStartupMessage = std::move(m);
    }
    return FStartupMessage.get();
}

void TDBMonitor::Startup() {
    TStartupMessage* m;
    {
        TCriticalSectionGuard guard(FAddEventLock);
        m = GetStartupMessage();
    }
    AddEvent(m);
}

void TDBMonitor::Finish() {
    auto m = std::make_unique<TEventMessage>();
    m->ProcessId = DBMonitorProcessId();
    m->EventType = dbmonitor::ET_APPFINISHED;
    m->Description = FCaption + " monitoring is finished";
    AddEvent(m.release());
}

// SendEventStart stores the new id in Event, which lets SendEventEnd refer to the same operation.
void TDBMonitor::SendEvent(TMonitorEvent& Event) {
    SendEventStart(Event);
    SendEventEnd(Event);
}

void TDBMonitor::SendEventStart(TMonitorEvent& Event) {
    Event.EventID = ++FLastEventID;
    auto m = std::make_unique<TEventStartMessage>();
    m->ProcessId = DBMonitorProcessId();
    m->EventType = Event.EventType;
    m->Description = Event.Description;
    m->EventID = Event.EventID;
    m->StartTime = platform::GetTickCount();
    m->ObjectID = Event.ObjectID;
    m->ObjectName = Event.ObjectName;
    m->ObjectType = Event.ObjectType;
    m->ObjectTypeName = Event.ObjectTypeName;
    m->ParentID = Event.ParentID;
    m->ParentName = Event.ParentName;
    m->ParentType = Event.ParentType;
    m->ParentTypeName = Event.ParentTypeName;
    m->SQL = Event.SQL;
    m->Params = Event.Params;
    m->CallStack = Event.CallStack;
    AddEvent(m.release());
}

void TDBMonitor::SendEventEnd(const TMonitorEvent& Event) {
    auto m = std::make_unique<TEventEndMessage>();
    m->ProcessId = DBMonitorProcessId();
    m->EventType = Event.EventType;
    m->Description = Event.Description;
    m->EndTime = platform::GetTickCount();
    // An event without an id of its own is matched to the most recently issued one.
    m->EventID = Event.EventID != 0 ? Event.EventID : FLastEventID.load();
    m->Failed = Event.Failed;
    m->ErrorText = Event.ErrorText;
    m->Params = Event.Params;
    m->RowsAffected = Event.RowsAffected;
    AddEvent(m.release());
}

bool TDBMonitor::IsMonitorActive() {
    if (FPacker && FPacker->CheckActive()) return true;
    if (!FPacker) FPacker = std::make_unique<TSocketMessagePacker>();
    // Settings are copied before each connect, so changes apply from the next connection, not to a
    // live one. The packer itself is kept, since it remembers the last failed attempt.
    FPacker->FHost = FHost;
    FPacker->FPort = FPort;
    FPacker->FReconnectTimeout = static_cast<std::uint32_t>(FReconnectTimeout);
    FPacker->FSendTimeout = static_cast<std::uint32_t>(FSendTimeout);
    return FPacker->Open();
}

// Takes ownership of Message. One slot of the ring stays empty to tell full from empty: if the
// next tail would equal the head, the new message is dropped instead of blocking the caller.
void TDBMonitor::AddEvent(TMonitorMessage* Message) {
    TCriticalSectionGuard guard(FAddEventLock);
    const int tail = FCacheTail;
    const int next = tail == dbmonitor::EventCacheSize - 1 ? 0 : tail + 1;
    if (next == FCacheHead.load()) {
        Release(Message);
        return;
    }
    FEventCache[static_cast<size_t>(tail)] = Message;
    FCacheTail = next;
    FNewMesEvent.SetEvent();
    if (!FSendThread) {
        FSendThread = std::make_unique<TEventSendThread>(*this);
        FSendThread->Start();
    }
}

void TDBMonitor::SendThreadLoop(TEventSendThread& Thread) {
    while (!Thread.Terminated()) {
        // One wake-up may stand for several messages, so the inner loop drains the ring: with head
        // 3 and tail 5 it handles slots 3 and 4, then stops.
        FNewMesEvent.WaitFor(platform::kInfinite);
        for (;;) {
            int tail;
            {
                TCriticalSectionGuard guard(FAddEventLock);
                tail = FCacheTail;
            }
            const int head = FCacheHead.load();
            if (head == tail || Thread.Terminated()) break;
            TMonitorMessage* m = FEventCache[static_cast<size_t>(head)];
            // Cleared because the message is now held by the guard below; the monitor's destructor
            // would otherwise release it again.
            FEventCache[static_cast<size_t>(head)] = nullptr;
            struct Advance {
                TDBMonitor& M;
                TMonitorMessage* Msg;
                int Head;
                // Runs on continue and on exceptions too, so a message that cannot be sent is
                // still released. The head moves last, keeping the slot occupied until then.
                ~Advance() {
                    M.Release(Msg);
                    M.FCacheHead.store(Head == dbmonitor::EventCacheSize - 1 ? 0 : Head + 1);
                }
            } advance{*this, m, head};
            const bool wasConnected = FPacker && FPacker->CheckActive();
            const auto* event = dynamic_cast<const TEventMessage*>(m);
            const int type = event ? event->EventType : -1;
            bool canSend;
            try {
                // A finish notice is not worth a new connection, so it goes out only over one that
                // was already open.
                canSend = type == dbmonitor::ET_APPFINISHED ? wasConnected : IsMonitorActive();
            } catch (...) {
                Thread.FConnectEvent.SetEvent();
                throw;
            }
            Thread.FConnectEvent.SetEvent();
            if (!canSend) continue;
            // After a fresh connection the monitor has not been told of this process, so the
            // startup message goes first, unless it is the very message being sent.
            if (!wasConnected && type != dbmonitor::ET_APPSTARTED)
                FPacker->WriteMessage(*GetStartupMessage());
            FPacker->WriteMessage(*m);
            if (type == dbmonitor::ET_APPFINISHED) FPacker->Close();
        }
    }
}

// ---- the process-wide monitor -----------------------------------------------------------------

namespace {
std::mutex gDBMonitorLock;
std::unique_ptr<TDBMonitor>& DBMonitorHolder() {
    static std::unique_ptr<TDBMonitor> holder;
    return holder;
}
} // namespace

TDBMonitor& GetDBMonitor() {
    std::lock_guard<std::mutex> guard(gDBMonitorLock);
    auto& holder = DBMonitorHolder();
    if (!holder) holder = std::make_unique<TDBMonitor>();
    return *holder;
}

// Does not create a monitor merely to finish it. The notice is only queued here; the send thread
// delivers it.
void FinishDBMonitor() {
    std::lock_guard<std::mutex> guard(gDBMonitorLock);
    if (auto& holder = DBMonitorHolder()) holder->Finish();
}
