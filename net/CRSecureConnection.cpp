// Secure connection, connection pools and their validation thread.
#include "net/CRSecureConnection.h"

#include "framework/CancellationToken.h"
#include "framework/Cleanup.h"
#include "framework/Text.h"
#include "net/CRVioTcpSSL.h"
#include "platform/ScopeExit.h"
#include "platform/Threads.h"

#include <algorithm>

namespace {
constexpr const char* SAlreadyCreated = "Secure connection is already created";
constexpr const char* SInvalidInputArgs = "Invalid input arguments";
constexpr const char* SMaxConnectionsReached = "Maximum connections reached in pool";
constexpr const char* SConnectionClosedByPeer =
    "Error on data reading from the connection: \r\n"
    "An existing connection was forcibly closed by the remote host";
// The longest a caller waits for a free slot in a full pool before GetConnection throws.
constexpr int PoolWaitMs = 30000;
// The planned time from the start of one validation round to the start of the next.
constexpr int ValidateIntervalMs = 30000;

// The one manager of the process and the lock that creates it. It is made
// on first use and lives until the program ends.
std::mutex& CreateLock() {
    // Every use of Manager() in this file happens with this lock held; new code that reads or sets
    // the pointer has to do the same.
    static std::mutex lock;
    return lock;
}
std::unique_ptr<TScConnectionPoolManager>& Manager() {
    static std::unique_ptr<TScConnectionPoolManager> manager;
    return manager;
}
} // namespace

// ------------------------------------------------------------ parameters

bool TScSecureConnectionParameters::Equals(const TScSecureConnectionParameters* Other) const {
    // GetConnectionPool picks a pool with this comparison, so two requests share connections only
    // if every field compared here agrees. A null Other is unequal.
    if (!Other) return false;
    return MinPoolSize == Other->MinPoolSize && MaxPoolSize == Other->MaxPoolSize &&
           ConnectionLifeTime == Other->ConnectionLifeTime && Port == Other->Port &&
           IPVersion == Other->IPVersion && IsSecure == Other->IsSecure &&
           FProxyOptions.Port() == Other->FProxyOptions.Port() &&
           FProxyOptions.SocksVersion() == Other->FProxyOptions.SocksVersion() &&
           SameText(ConnectionGroupName, Other->ConnectionGroupName) &&
           SameText(BindAddress, Other->BindAddress) && SameText(Hostname, Other->Hostname) &&
           SameText(ProviderName, Other->ProviderName) &&
           SameText(FProxyOptions.Hostname(), Other->FProxyOptions.Hostname()) &&
           // A connection signed in with one set of credentials is never
           // lent to a caller holding another.
           FProxyOptions.Username() == Other->FProxyOptions.Username() &&
           FProxyOptions.Password() == Other->FProxyOptions.Password() &&
           // Nor is a connection whose server was trusted unchecked, or
           // checked against another authority or name, or that shows
           // another client certificate, lent to a caller who asked
           // otherwise.
           FSSLOptions.Equals(&Other->FSSLOptions);
}

// Each pool keeps a copy made through Assign and builds its connections from it. A new parameter
// has to be copied here to reach pooled connections.
void TScSecureConnectionParameters::AssignTo(TPersistent* Dest) const {
    auto* d = dynamic_cast<TScSecureConnectionParameters*>(Dest);
    if (!d) {
        TPersistent::AssignTo(Dest);
        return;
    }
    d->FProxyOptions.Assign(FProxyOptions);
    d->FSSLOptions.Assign(FSSLOptions);
    d->MinPoolSize = MinPoolSize;
    d->MaxPoolSize = MaxPoolSize;
    d->ConnectionLifeTime = ConnectionLifeTime;
    d->ConnectionGroupName = ConnectionGroupName;
    d->ProviderName = ProviderName;
    d->BindAddress = BindAddress;
    d->Hostname = Hostname;
    d->Port = Port;
    d->IPVersion = IPVersion;
    d->Timeout = Timeout;
    d->IsSecure = IsSecure;
    d->IOHandler = IOHandler;
}

// ------------------------------------------------------------ connection

TScSecureConnection::~TScSecureConnection() {
    // For a pooled connection there is nothing left to do by now: InternalFreeConnection detaches
    // it from the pool and disconnects it before releasing it.
    RunInDestructor([&] { Disconnect(); });
}

void TScSecureConnection::BuildSecureVio(const TScSecureConnectionParameters& Parameters) {
    // The handshake starts later, when the HTTP client sets IsSecure (after
    // a proxy's CONNECT, when there is one).
    if (!Parameters.IOHandler) {
        // Our own TLS stream. The server must prove it is the host asked
        // for, against the given authority or the system's, unless the
        // options say to trust it as it is.
        const TSSLOptions& ssl = Parameters.SSLOptions();
        // Either option is enough. The stream then gets neither the configured authority nor a
        // host name to verify.
        const bool trust = ssl.TrustServerCertificate() || ssl.IgnoreServerCertificateValidity();
        auto vio = std::make_unique<TCRVioTcpSSL>(
            Parameters.Hostname, Parameters.Port, ssl.Key(), ssl.Cert(), trust ? std::string() : ssl.CA(),
            std::string(), ssl.Cipher(), Parameters.IPVersion, &Parameters.ProxyOptions());
        if (!trust) vio->SetVerifyHostName(Parameters.Hostname);
        FVio = std::move(vio);
        return;
    }
    FVio =
        std::make_unique<TCRVioHandler>(Parameters.Hostname, Parameters.Port, Parameters.IOHandler, nullptr,
                                        nullptr, &Parameters.SSLOptions(), nullptr, Parameters.IPVersion);
}

// Builds the stream and applies its settings, but does not call Connect; that is left to the
// caller. A connection gets its stream once, and a second attempt throws.
void TScSecureConnection::CreateVio(const TScSecureConnectionParameters& Parameters) {
    if (FVio) throw Exception(SAlreadyCreated);
    FIsDisconnected = false;
    std::lock_guard lock(FLock);
    FIsSecure = Parameters.IsSecure;
    if (FIsSecure)
        BuildSecureVio(Parameters);
    else
        FVio = std::make_unique<TCRVioTcp>(&Parameters.ProxyOptions(), Parameters.ProviderName,
                                           Parameters.Hostname, Parameters.Port, Parameters.IPVersion);
    // Timeout and bind address are handed to the stream, so they can be applied only once FVio
    // exists. The address must also be set before Connect.
    SetReadWriteTimeout(Parameters.Timeout);
    if (!Parameters.BindAddress.empty()) Bind(Parameters.BindAddress);
}

// Counterpart of CreateVio for a caller that already has a TCP stream. AVio is passed by value, so
// the caller gives up ownership, and a null stream throws.
void TScSecureConnection::InitVio(const TScSecureConnectionParameters& Parameters,
                                  std::unique_ptr<TCRVioTcp> AVio) {
    if (!AVio) throw Exception(SInvalidInputArgs);
    if (FVio) throw Exception(SAlreadyCreated);
    FIsDisconnected = false;
    std::lock_guard lock(FLock);
    FIsSecure = Parameters.IsSecure;
    if (FIsSecure)
        BuildSecureVio(Parameters);
    else
        FVio = std::move(AVio);
    SetReadWriteTimeout(Parameters.Timeout);
}

void TScSecureConnection::Connect(TScCancellationToken* Token) {
    // IsLive measures a connection's age from this moment, so the time spent connecting counts
    // towards ConnectionLifeTime.
    FConnectionTime = platform::GetTickCount();
    if (FVio && Token) {
        // Cancelling the token closes the stream, which is how a Connect in progress gets
        // interrupted. The scope guard unregisters the event even when Connect throws, so the
        // token keeps no reference to a stream that may be gone later.
        const TScCancelEvent close(FVio.get(), &TCRVio::Close);
        Token->Register(close);
        platform::ScopeExit unregister([t = Token, &e = close] { t->Unregister(e); });
        FVio->Connect();
    } else if (FVio) {
        FVio->Connect();
    }
    // Reached only when Connect did not throw; after a failure both flags keep their earlier
    // values.
    FIsDisconnected = false;
    FIsConnected = true;
}

// Only the first call acts, because the flag is tested and set under FLock. A pooled connection
// goes back to its pool, which frees it since FIsConnected is now false. The object may therefore
// be gone when this returns, and nothing may touch it after PutConnection.
void TScSecureConnection::Disconnect() {
    {
        // The lock covers only the flags. While freeing the connection the pool calls Disconnect
        // on it again, and that call needs the lock too.
        std::lock_guard lock(FLock);
        if (FIsDisconnected) return;
        FIsDisconnected = true;
        FIsConnected = false;
    }
    if (FPool) {
        // Whatever broke this connection may have broken its idle siblings.
        TScConnectionPool* pool = FPool;
        pool->Invalidate();
        pool->PutConnection(this);
    } else if (FVio) {
        FVio->Close();
    }
}

// Closes the stream but leaves the connection lent: its pool slot stays taken until
// TryReturnToPool, where PutConnection sees the cleared flag and frees the connection.
void TScSecureConnection::Abort() {
    {
        std::lock_guard lock(FLock);
        if (FIsDisconnected) return;
        FIsDisconnected = true;
        FIsConnected = false;
    }
    if (FVio) FVio->Close();
}

// Looks only at the local state. CheckIsConnected also asks the stream and stores the answer in
// FIsConnected, which PutConnection relies on.
bool TScSecureConnection::IsValid() {
    return !FIsDisconnected && FVio;
}

bool TScSecureConnection::CheckIsConnected() {
    FIsConnected = !FIsDisconnected && FVio && FVio->Connected();
    return FIsConnected;
}

// The pool may free the connection during this call, so the caller must not use it afterwards. A
// connection without a pool is left alone.
void TScSecureConnection::TryReturnToPool() {
    if (FPool) FPool->PutConnection(this);
}

void TScSecureConnection::SetReadWriteTimeout(int Value) {
    if (FVio) FVio->SetTimeout(Value);
}

// FIsSecure says that TLS was requested; the answer comes from the stream, which knows whether it
// is on at present. A connection created as plain is false in any case.
bool TScSecureConnection::GetIsSecure() {
    if (!FIsSecure) return false;
    if (auto* ssl = dynamic_cast<TCRVioTcpSSL*>(FVio.get())) return ssl->isSecure();
    auto* handler = dynamic_cast<TCRVioHandler*>(FVio.get());
    return handler && handler->GetIsSecure();
}

// Has no effect on a connection created as plain. Our own TLS stream can only be switched on,
// while a handler stream receives either value.
void TScSecureConnection::SetIsSecure(bool Value) {
    if (!FIsSecure) return;
    if (auto* ssl = dynamic_cast<TCRVioTcpSSL*>(FVio.get())) {
        // A TLS session cannot be switched back to plain bytes.
        if (Value && !ssl->isSecure()) ssl->SetisSecure(true);
        return;
    }
    if (auto* handler = dynamic_cast<TCRVioHandler*>(FVio.get())) handler->SetIsSecure(Value);
}

void TScSecureConnection::SetOnAsyncReceive(TCRVio::TNotifyEvent Event) {
    FOnAsyncReceive = Event;
    if (!FVio) return;
    // Read before the move below, which may leave Event empty. The stream is non-blocking exactly
    // while a handler is assigned.
    const bool assigned = static_cast<bool>(Event);
    FVio->SetOnAsyncReceive(std::move(Event));
    FVio->SetNonBlocking(assigned);
}

void TScSecureConnection::SetAfterDisconnect(TCRVio::TNotifyEvent Event) {
    // Without a stream the event is dropped, so call this after CreateVio or InitVio.
    if (FVio) FVio->SetOnClose(std::move(Event));
}

std::string TScSecureConnection::LocalIP() {
    auto* tcp = TcpVio();
    // The address, port and socket option getters return an empty string or 0 when there is no TCP
    // stream.
    return tcp ? tcp->GetLocalIP() : std::string();
}
int TScSecureConnection::LocalPort() {
    auto* tcp = TcpVio();
    return tcp ? tcp->GetLocalPort() : 0;
}
std::string TScSecureConnection::RemoteIP() {
    auto* tcp = TcpVio();
    return tcp ? tcp->GetRemoteIP() : std::string();
}
int TScSecureConnection::RemotePort() {
    auto* tcp = TcpVio();
    return tcp ? tcp->GetRemotePort() : 0;
}

void TScSecureConnection::Bind(const std::string& Address) {
    // The TCP stream binds its socket to the address before it connects.
    if (auto* tcp = TcpVio()) tcp->SetBindAddress(Address);
}

int TScSecureConnection::GetSocketOption(int Level, int Name) {
    auto* tcp = TcpVio();
    return tcp ? tcp->GetSocketOption(Level, Name) : 0;
}

void TScSecureConnection::SetSocketOption(int Level, int Name, int Value) {
    if (auto* tcp = TcpVio()) tcp->SetSocketOption(Level, Name, Value);
}

// An error code always throws. A short write throws only if the stream also left an error text;
// otherwise the smaller count is returned, and the caller has to send the rest.
int TScSecureConnection::DirectWrite(const void* Buffer, int Offset, int Count) {
    if (!FVio) throw SocketException(SConnectionClosedByPeer);
    const int n = FVio->Write(Buffer, Offset, Count);
    if (FVio->LastErrorCode() != 0) throw SocketException(FVio->LastError(), FVio->LastErrorCode());
    if (n < Count && !FVio->LastError().empty()) throw SocketException(FVio->LastError());
    return n;
}

// Never returns: without a recorded error text it reports the connection as closed by the peer.
void TScSecureConnection::RaiseLastError() {
    if (FVio && !FVio->LastError().empty()) throw SocketException(FVio->LastError(), FVio->LastErrorCode());
    throw SocketException(SConnectionClosedByPeer);
}

int TScSecureConnection::ReadNoWait(void* Buffer, int Offset, int Count) {
    return FVio ? FVio->ReadNoWait(Buffer, Offset, Count) : 0;
}

bool TScSecureConnection::WaitForData(int MillisecondsTimeout) {
    // The base class is polled with a zero timeout first, so data it can already supply is
    // reported without blocking on the stream.
    if (TCRWebHandler::WaitForData(0)) return true;
    return FVio && FVio->Connected() && FVio->WaitForData(MillisecondsTimeout);
}

// ------------------------------------------------------------ pool

TScConnectionPool::TScConnectionPool(TScConnectionPoolManager*,
                                     const TScSecureConnectionParameters& Parameters)
    : hBusy(std::make_unique<TEvent>(true, true)) {
    FConnectionParameters.Assign(&Parameters);
    // At least one slot, since the ring indexes are taken modulo this size. The two arrays run in
    // parallel: FVersions[i] belongs to FPooledConnections[i].
    const int size = std::max(1, FConnectionParameters.MaxPoolSize);
    FPooledConnections.assign(size, nullptr);
    FVersions.assign(size, 0);
}

TScConnectionPool::~TScConnectionPool() {
    Clear();
}

int TScConnectionPool::GetTotalConnectionsCount() {
    int pooled, taken;
    {
        std::lock_guard lock(FLockPooled);
        pooled = FPooledConnectionsCount;
    }
    {
        std::lock_guard lock(FLockTaken);
        taken = FTakenConnectionsCount;
    }
    return pooled + taken;
}

// Gives one slot back. The event changes under FLockTaken together with the count, here and where
// slots are taken, so it is signaled exactly while a slot is free.
void TScConnectionPool::Unreserve() {
    std::lock_guard lock(FLockTaken);
    --FTakenConnectionsCount;
    hBusy->SetEvent();
}

// Reserves a slot first, then fills it with an idle connection or a new one. With a maximum of 2,
// the second loan resets the event and a third caller waits for a return.
TScSecureConnection* TScConnectionPool::GetConnection() {
    const int max = static_cast<int>(FPooledConnections.size());
    if (hBusy->WaitFor(PoolWaitMs) != wrSignaled) throw Exception(SMaxConnectionsReached);
    {
        std::lock_guard lock(FLockTaken);
        // Another thread, such as the validator, can take the last slot between the wait and this
        // lock, so the count is tested again.
        if (FTakenConnectionsCount >= max) throw Exception(SMaxConnectionsReached);
        if (++FTakenConnectionsCount == max) hBusy->ResetEvent();
    }
    TScSecureConnection* connection = nullptr;
    int version = 0;
    // Reserve is false because the slot was counted above. A connection lent before the last
    // invalidation is checked first; if it is dead, it is freed but the slot is kept, and the
    // nulled pointer leads on to the creation of a new one.
    if (InternalGetConnection(connection, version, false) && connection->FPoolVersion < FInvalidateVersion &&
        !CheckIsConnected(connection))
        InternalFreeConnection(connection, true);
    if (!connection) {
        auto fresh = std::make_unique<TScSecureConnection>();
        {
            platform::ScopeFail undo([&] {
                // Nothing was lent, so the reservation goes back.
                Unreserve();
            });
            fresh->CreateVio(FConnectionParameters);
        }
        connection = fresh.release();
    }
    connection->FPool = this;
    connection->FPoolVersion = FInvalidateVersion;
    return connection;
}

// Takes the oldest idle connection from the ring, or returns false with Connection null. With
// Reserve it also counts the connection as taken, so one that Validate or Clear holds still uses
// up a slot.
bool TScConnectionPool::InternalGetConnection(TScSecureConnection*& Connection, int& Version, bool Reserve) {
    const int max = static_cast<int>(FPooledConnections.size());
    Connection = nullptr;
    std::lock_guard pooled(FLockPooled);
    // FLockTaken is acquired inside FLockPooled. No other code here nests the two, and nesting
    // them the other way round could deadlock.
    std::unique_lock<std::mutex> taken(FLockTaken, std::defer_lock);
    if (Reserve) {
        taken.lock();
        if (FTakenConnectionsCount >= max) return false;
    }
    if (FPooledConnectionsCount == 0) return false;
    Connection = FPooledConnections[FHead];
    Version = FVersions[FHead];
    FPooledConnections[FHead] = nullptr;
    // FHead wraps at the end of the ring: with 3 slots, 2 is followed by 0.
    FHead = (FHead + 1) % max;
    --FPooledConnectionsCount;
    if (Reserve && ++FTakenConnectionsCount == max) hBusy->ResetEvent();
    return true;
}

void TScConnectionPool::InternalReturnConnection(TScSecureConnection* Connection, int Version) {
    const int max = static_cast<int>(FPooledConnections.size());
    {
        // The ring is filled before Unreserve wakes a waiter, so the waiter finds this connection
        // instead of building another. No test for a full ring is needed, because idle and lent
        // connections together never exceed its size.
        std::lock_guard lock(FLockPooled);
        FPooledConnections[FTail] = Connection;
        FVersions[FTail] = Version;
        FTail = (FTail + 1) % max;
        ++FPooledConnectionsCount;
    }
    Unreserve();
}

// Closes and releases a connection and sets the caller's pointer to null. KeepReservation is for
// GetConnection, which puts a new connection into the same slot.
void TScConnectionPool::InternalFreeConnection(TScSecureConnection*& Connection, bool KeepReservation) {
    try {
        // With FPool still set, Disconnect would hand the connection back to this pool and end up
        // here again.
        Connection->FPool = nullptr;
        Connection->Disconnect();
        // A connection marked disconnected by its borrower still has its
        // stream open; the pool is done with it either way.
        if (Connection->FVio) Connection->FVio->Close();
    } catch (...) {
        // The connection is being thrown away; its close errors do not matter.
    }
    RunInDestructor([&] { TCRWebHandler::Release(Connection); });
    Connection = nullptr;
    if (!KeepReservation) Unreserve();
}

bool TScConnectionPool::IsLive(TScSecureConnection* Connection) const {
    const std::uint32_t life = FConnectionParameters.ConnectionLifeTime;
    // The age is in milliseconds and runs from Connect, not from the last return. A lifetime of 0
    // means no limit.
    return life == 0 || platform::TickDiff(Connection->FConnectionTime, platform::GetTickCount()) <= life;
}

bool TScConnectionPool::CheckIsConnected(TScSecureConnection* Connection) {
    // The stamp is set before the check, so the connection is not checked again until the next
    // invalidation, while one that arrives during the check still counts.
    Connection->FPoolVersion = FInvalidateVersion;
    return Connection->CheckIsConnected();
}

// Returns true if the connection was kept and false if it was freed. It is kept only if it is
// within its lifetime, marked connected and, when an invalidation came after its last stamp, still
// connected by a fresh check.
bool TScConnectionPool::PutConnection(TScSecureConnection* Connection) {
    Connection->FPool = nullptr;
    if (!IsLive(Connection) || !Connection->FIsConnected ||
        (Connection->FPoolVersion < FInvalidateVersion && !CheckIsConnected(Connection))) {
        InternalFreeConnection(Connection, false);
        return false;
    }
    int version;
    {
        std::lock_guard lock(FLockVersion);
        // The number grows with each return, so it serves Validate as a clock for how recently a
        // connection was used.
        version = ++FVersion;
    }
    InternalReturnConnection(Connection, version);
    return true;
}

// One validation round: drops idle connections that are too old, unused for long or dead, then
// trims part of the surplus above MinPoolSize. FStatistics holds the return counter as it stood at
// earlier rounds, newest first.
void TScConnectionPool::Validate() {
    // prev is the counter at the last round and oldest the one from StatisticsCount rounds ago.
    // Both are read before the shift overwrites them.
    const int prev = FStatistics[0];
    const int oldest = FStatistics[StatisticsCount - 1];
    std::move_backward(FStatistics.begin(), FStatistics.end() - 1, FStatistics.end());
    {
        std::lock_guard lock(FLockVersion);
        FStatistics[0] = FVersion;
    }
    // About an eighth of the surplus noted in the previous round goes now. Twelve idle connections
    // with a minimum of 2 note 10, so the next round frees (10 + 6) / 8 = 2. A surplus of 1 gives
    // 7 / 8 = 0.
    const int toFree = (FDoomedConnectionsCount + 6) / 8;
    int tail;
    {
        std::lock_guard lock(FLockPooled);
        FDoomedConnectionsCount = FPooledConnectionsCount - FConnectionParameters.MinPoolSize - toFree;
        // Connections that are kept go back in at the tail, so stopping at the tail seen here
        // avoids visiting them twice.
        tail = FTail;
    }
    int freed = 0;
    TScSecureConnection* connection = nullptr;
    int version = 0;
    for (;;) {
        {
            std::lock_guard lock(FLockPooled);
            if (FHead == tail) break;
        }
        if (!InternalGetConnection(connection, version, true)) break;
        // A version not above oldest means no return in all those rounds, so the connection goes.
        // One returned since the last round and not invalidated is kept without asking the stream;
        // the others must pass the check.
        const bool keep = version > oldest && IsLive(connection) &&
                          ((version > prev && connection->FPoolVersion >= FInvalidateVersion) ||
                           CheckIsConnected(connection));
        if (keep) {
            // The old version goes back with it, so being validated does not count as use.
            InternalReturnConnection(connection, version);
        } else {
            InternalFreeConnection(connection, false);
            ++freed;
        }
    }
    // Connections dropped by the loop above count towards the quota; only the remainder is taken
    // here, oldest first.
    while (freed < toFree && InternalGetConnection(connection, version, true)) {
        InternalFreeConnection(connection, false);
        ++freed;
    }
}

void TScConnectionPool::Clear() {
    TScSecureConnection* connection = nullptr;
    int version = 0;
    // Each pass takes a slot and InternalFreeConnection gives it back, so the taken count ends
    // where it began.
    while (InternalGetConnection(connection, version, true))
        InternalFreeConnection(connection, false);
}

// ------------------------------------------------------------ validation thread

namespace net_detail {

// Runs Validate over every pool each 30 s and deletes pools that are empty
// and unused. Terminate wakes it at once.
class TScValidateThread : public TThread {
public:
    explicit TScValidateThread(TScConnectionPoolManager* Manager) : FManager(Manager) {}
    ~TScValidateThread() override {
        // The thread must be finished before FEvent is destroyed, because Execute waits on it.
        Terminate();
        WaitFor();
    }

protected:
    void Execute() override {
        std::uint32_t spent = 0;
        try {
            while (!Terminated()) {
                // The last round's duration is taken off the wait: after a round of 4000 ms the
                // thread waits 26000 ms. A round of 30 s or more is followed by the next without a
                // wait.
                if (spent < static_cast<std::uint32_t>(ValidateIntervalMs) &&
                    FEvent.WaitFor(static_cast<int>(ValidateIntervalMs - spent)) == wrSignaled)
                    return;
                const std::uint32_t start = platform::GetTickCount();
                FManager->ValidatePools(*this);
                spent = platform::TickDiff(start, platform::GetTickCount());
            }
        } catch (...) {
            // The pools are then no longer validated; nothing else breaks.
        }
    }
    void TerminatedSet() override { FEvent.SetEvent(); }

private:
    TScConnectionPoolManager* FManager;
    TSimpleEvent FEvent;

    friend class ::TScConnectionPoolManager;
};

} // namespace net_detail

// ------------------------------------------------------------ manager

TScConnectionPoolManager::TScConnectionPoolManager()
    : FValidateThread(std::make_unique<net_detail::TScValidateThread>(this)) {
    // Started in the constructor body, when all members that ValidatePools uses have been
    // constructed.
    FValidateThread->Start();
}

TScConnectionPoolManager::~TScConnectionPoolManager() {
    // The thread works on FPools through this object, so it has to end before the pools are
    // cleared.
    FValidateThread.reset();
    InternalClear();
}

void TScConnectionPoolManager::ValidatePools(const net_detail::TScValidateThread& Thread) {
    // The list stays locked for the whole pass, so requests for a pool wait until it ends or the
    // thread is told to terminate.
    std::lock_guard lock(FLockList);
    // Counting down lets a pool be erased without skipping the one after it.
    for (int i = static_cast<int>(FPools.size()) - 1; i >= 0; --i) {
        if (Thread.Terminated()) return;
        FPools[i]->Validate();
        // Lent connections point back to their pool, so a pool goes only when it has no
        // connections, idle or lent, and no caller is inside GetConnection.
        if (FPools[i]->FBusyCount == 0 && FPools[i]->GetTotalConnectionsCount() == 0)
            FPools.erase(FPools.begin() + i);
    }
}

TScSecureConnection*
TScConnectionPoolManager::GetConnection(const TScSecureConnectionParameters& Parameters) {
    TScConnectionPoolManager* manager;
    {
        // CreateLock covers only finding or making the manager; waiting for a connection happens
        // without it.
        std::lock_guard lock(CreateLock());
        if (!Manager()) Manager() = std::make_unique<TScConnectionPoolManager>();
        manager = Manager().get();
    }
    TScConnectionPool* pool = manager->GetConnectionPool(Parameters);
    // GetConnectionPool raised the pool's busy count, and this guard lowers it on every way out.
    // It is declared before the FLockGet guard so that the mutex is unlocked before the pool may
    // be deleted.
    platform::ScopeExit leave([m = manager, p = pool] { m->ReleaseConnectionPool(p); });
    // Callers of one pool go through one at a time, so while one waits for a free slot the others
    // queue here.
    std::lock_guard get(pool->FLockGet);
    return pool->GetConnection();
}

TScConnectionPool*
TScConnectionPoolManager::GetConnectionPool(const TScSecureConnectionParameters& Parameters) {
    std::lock_guard lock(FLockList);
    for (auto& pool : FPools)
        if (pool->FConnectionParameters.Equals(&Parameters)) {
            // Raised under the list lock, so the validator cannot delete the pool before the
            // caller uses it. Each call needs a matching ReleaseConnectionPool.
            ++pool->FBusyCount;
            return pool.get();
        }
    FPools.push_back(std::make_unique<TScConnectionPool>(this, Parameters));
    ++FPools.back()->FBusyCount;
    return FPools.back().get();
}

void TScConnectionPoolManager::ReleaseConnectionPool(TScConnectionPool* Pool) {
    std::lock_guard lock(FLockList);
    --Pool->FBusyCount;
}

// Deletes every pool and waits for those still busy. The list lock is released during the sleep,
// because ReleaseConnectionPool needs it to lower the busy count.
void TScConnectionPoolManager::InternalClear() {
    for (;;) {
        {
            std::lock_guard lock(FLockList);
            for (int i = static_cast<int>(FPools.size()) - 1; i >= 0; --i)
                if (FPools[i]->FBusyCount == 0) FPools.erase(FPools.begin() + i);
            if (FPools.empty()) return;
        }
        platform::Sleep(1);
    }
}

void TScConnectionPoolManager::Clear() {
    std::lock_guard lock(CreateLock());
    // Only the pools go; the manager and its validation thread stay. Since CreateLock is held
    // throughout, new requests wait until the clearing is done.
    if (Manager()) Manager()->InternalClear();
}

int TScConnectionPoolManager::GetPoolManagerIndex() {
    std::lock_guard lock(CreateLock());
    // There is at most one manager, so its index is 0, or -1 before first use.
    return Manager() ? 0 : -1;
}

int TScConnectionPoolManager::PoolCount() {
    std::lock_guard lock(CreateLock());
    if (!Manager()) return 0;
    // Lock order is CreateLock, then FLockList, as in Clear. Counting does not create a manager.
    std::lock_guard list(Manager()->FLockList);
    return static_cast<int>(Manager()->FPools.size());
}
