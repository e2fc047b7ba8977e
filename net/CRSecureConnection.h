// One client connection of the HTTP client (plain TCP, or TLS through an IO
// handler), the parameters that describe it and key its pool, and the pools
// that keep idle connections for reuse.
#pragma once

#include "net/CRVioHandler.h"
#include "net/CRVioTcp.h"
#include "net/CRWebHandler.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TEvent;
class TScCancellationToken;
class TScConnectionPool;

inline constexpr int DefValMaxPoolSize = 100;

// Describes a connection; equal parameter sets (Equals) share one pool.
class TScSecureConnectionParameters : public TPersistent {
public:
    const char* ClassName() const noexcept override { return "TScSecureConnectionParameters"; }
    using TPersistent::Assign;
    // Timeout and IOHandler take no part; texts compare ignoring case, the
    // credentials and the TLS settings exactly.
    bool Equals(const TScSecureConnectionParameters* Other) const;

    TProxyOptions& ProxyOptions() { return FProxyOptions; }
    const TProxyOptions& ProxyOptions() const { return FProxyOptions; }
    TSSLOptions& SSLOptions() { return FSSLOptions; }
    const TSSLOptions& SSLOptions() const { return FSSLOptions; }

    int MinPoolSize = 0;
    int MaxPoolSize = DefValMaxPoolSize;
    std::uint32_t ConnectionLifeTime = 0; // milliseconds; 0 = no limit
    std::string ConnectionGroupName;
    std::string ProviderName;
    std::string BindAddress;
    std::string Hostname;
    int Port = 0;
    TIPVersion IPVersion = ivIPv4;
    int Timeout = 0; // seconds
    bool IsSecure = false;
    TCRIOHandler* IOHandler = nullptr; // borrowed

protected:
    void AssignTo(TPersistent* Dest) const override;

private:
    TProxyOptions FProxyOptions;
    TSSLOptions FSSLOptions;
};

// A connection on top of a TCP stream (SOCKS proxies handled inside it) or,
// for a secure connection, an IO handler stream that the HTTP client
// switches to TLS through SetIsSecure.
//
// Life cycle: created without a stream (reference count 1, see
// TCRWebHandler); CreateVio or InitVio builds the stream, Connect opens it,
// Disconnect or Abort ends that use. A connection lent by a pool goes back
// to it on Disconnect (and is freed there when it is no longer connected).
// Errors: "Secure connection is already created", "Invalid input
// arguments", "Secure connection is not available" (Exception) before a
// stream is built; write failures as SocketException.
// Threads: one user at a time; Abort and Disconnect from any thread.
class TScSecureConnection : public TCRWebHandler {
public:
    TScSecureConnection() = default;
    ~TScSecureConnection() override;
    const char* ClassName() const override { return "TScSecureConnection"; }

    void CreateVio(const TScSecureConnectionParameters& Parameters);
    void InitVio(const TScSecureConnectionParameters& Parameters, std::unique_ptr<TCRVioTcp> AVio);
    // A given token closes the stream when cancelled while connecting.
    void Connect(TScCancellationToken* Token = nullptr);
    void Disconnect();
    void Abort();
    bool CheckIsConnected();
    void TryReturnToPool();
    void SetReadWriteTimeout(int Value);
    bool GetIsSecure();
    void SetIsSecure(bool Value);
    void SetOnAsyncReceive(TCRVio::TNotifyEvent Event);
    void SetAfterDisconnect(TCRVio::TNotifyEvent Event);
    void Renegotiate() {}

    // Forwarded to a TCP stream; nothing, empty or 0 for others.
    std::string LocalIP();
    int LocalPort();
    std::string RemoteIP();
    int RemotePort();
    // The TCP stream's socket is bound to Address before it connects.
    void Bind(const std::string& Address);
    int GetSocketOption(int Level, int Name);
    void SetSocketOption(int Level, int Name, int Value);

    // --- TCRWebHandler
    int DirectWrite(const void* Buffer, int Offset, int Count) override;
    bool IsValid() override;
    [[noreturn]] void RaiseLastError() override;
    int ReadNoWait(void* Buffer, int Offset, int Count) override;
    bool WaitForData(int MillisecondsTimeout) override;

    TCRVio* Vio() const { return FVio.get(); }

private:
    void BuildSecureVio(const TScSecureConnectionParameters& Parameters);
    TCRVioTcp* TcpVio() const { return dynamic_cast<TCRVioTcp*>(FVio.get()); }

    std::recursive_mutex FLock;
    std::unique_ptr<TCRVio> FVio;
    bool FIsSecure = false;
    std::uint32_t FConnectionTime = 0;
    int FPoolVersion = 0;
    TScConnectionPool* FPool = nullptr;
    bool FIsConnected = false;
    bool FIsDisconnected = false;
    TCRVio::TNotifyEvent FOnAsyncReceive;

    friend class TScConnectionPool;
};

class TScConnectionPoolManager;

// The idle connections of one parameter set in a ring of MaxPoolSize slots,
// the count of its connections in use, and the gradual retirement of idle
// ones (Validate, run by the manager's thread). Lock order: FLockGet, then
// FLockPooled, then FLockTaken; FLockVersion alone.
class TScConnectionPool {
public:
    TScConnectionPool(TScConnectionPoolManager* Manager, const TScSecureConnectionParameters& Parameters);
    ~TScConnectionPool();

    // Raises Exception "Maximum connections reached in pool" after waiting
    // 30 s for a free place.
    TScSecureConnection* GetConnection();
    // Back to the ring, or freed (false) when dead, too old or unusable.
    bool PutConnection(TScSecureConnection* Connection);
    void Invalidate() { ++FInvalidateVersion; }
    void Validate();
    void Clear();
    int GetTotalConnectionsCount();
    const TScSecureConnectionParameters& ConnectionParameters() const { return FConnectionParameters; }

private:
    friend class TScConnectionPoolManager;
    bool InternalGetConnection(TScSecureConnection*& Connection, int& Version, bool Reserve);
    void InternalReturnConnection(TScSecureConnection* Connection, int Version);
    void InternalFreeConnection(TScSecureConnection*& Connection, bool KeepReservation);
    bool IsLive(TScSecureConnection* Connection) const;
    bool CheckIsConnected(TScSecureConnection* Connection);
    void Unreserve();

    static constexpr int StatisticsCount = 8;

    TScSecureConnectionParameters FConnectionParameters;
    std::mutex FLockGet;
    int FBusyCount = 0; // guarded by the manager's FLockList
    std::vector<TScSecureConnection*> FPooledConnections;
    int FPooledConnectionsCount = 0, FHead = 0, FTail = 0;
    std::vector<int> FVersions;
    int FVersion = 0;
    std::array<int, StatisticsCount> FStatistics{};
    int FDoomedConnectionsCount = 0;
    std::atomic<int> FInvalidateVersion{0};
    std::unique_ptr<TEvent> hBusy;
    std::mutex FLockPooled, FLockTaken, FLockVersion;
    int FTakenConnectionsCount = 0;
};

namespace net_detail {
class TScValidateThread;
}

// One pool per distinct parameter set, created on first use; a validation
// thread checks and retires idle connections every 30 s. The manager lives
// from its first GetConnection to the end of the program.
class TScConnectionPoolManager {
public:
    TScConnectionPoolManager();
    ~TScConnectionPoolManager();

    // The caller gets a connection holding the pool's reference plus its own.
    static TScSecureConnection* GetConnection(const TScSecureConnectionParameters& Parameters);
    // Frees every pool that no caller is inside (waiting for the others).
    static void Clear();
    static int GetPoolManagerIndex();
    // How many pools exist now (for callers that watch retirement).
    static int PoolCount();

private:
    friend class net_detail::TScValidateThread;
    TScConnectionPool* GetConnectionPool(const TScSecureConnectionParameters& Parameters);
    void ReleaseConnectionPool(TScConnectionPool* Pool);
    void InternalClear();
    void ValidatePools(const net_detail::TScValidateThread& Thread);

    std::vector<std::unique_ptr<TScConnectionPool>> FPools;
    std::unique_ptr<net_detail::TScValidateThread> FValidateThread;
    std::mutex FLockList;
};
