// Connection pool: keyed pools of open provider connections, the ring each
// pool keeps its idle connections in, and the manager with the thread that
// checks idle connections every 30 seconds.
#pragma once

#include "data/access/CRAccess.h"
#include "data/access/ClassRef.h"
#include "data/access/DASQLMonitor.h"
#include "platform/Threads.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TCRConnectionPoolManager;
class TCRLocalConnectionPool;

// A pool manager class: each provider that pools has its own.
using TCRConnectionPoolManagerClass = TClassRef<TCRConnectionPoolManager>;

// The key of a pool: every value a provider connection is opened with.
// Two components whose keys are equal share one pool. Besides the values
// every provider knows (credentials, pool limits) the key holds the
// provider's connection class and the provider values in the order the
// component set them, so a new connection of the pool is set up exactly as
// the component would set up its own.
class TCRConnectionParameters {
public:
    virtual ~TCRConnectionParameters() = default;

    int PoolId = 0;
    std::string ConnectionString;
    int MinPoolSize = 0;
    int MaxPoolSize = 100;
    std::string Username, Server, Password;
    std::uint32_t ConnectionLifeTime = 0; // milliseconds; 0 = unlimited
    bool Validate = false;                // check every connection taken from the pool
    TCRIOHandler* IOHandler = nullptr;
    TErrorProc OnError;
    TCRConnectionClass ConnectorClass;
    std::vector<std::pair<int, Variant>> Props;

    // Records a provider value (the last value of an id wins).
    virtual bool SetProp(int Prop, const Variant& Value);
    // Equal keys share a pool. User name and server ignore case; the
    // password and the connection string do not; OnError is not compared.
    virtual bool Equals(const TCRConnectionParameters* P) const;
    virtual std::unique_ptr<TCRConnectionParameters> Clone() const;

    virtual std::string ConnectParamsToString() const;
    std::string PoolParamsToString() const;
    std::string AsString() const { return ConnectParamsToString() + PoolParamsToString(); }
};

// The pool of connections that share a key: a ring of idle connections,
// version stamps that let a caller invalidate or clear the connections it
// holds out, and the validation that prunes idle ones. Any thread may get
// and return connections; the manager's thread validates beside them. The
// destructor closes every idle connection; connections handed out must be
// back before.
class TCRLocalConnectionPool : public TCRConnectionPool {
public:
    static constexpr int StatisticsCount = 8;

    TCRLocalConnectionPool(TCRConnectionPoolManager* Manager, const TCRConnectionParameters& Parameters);
    ~TCRLocalConnectionPool() override;
    const char* ClassName() const noexcept override { return "TCRLocalConnectionPool"; }
    // The manager that owns it (its parent in the SQL monitor).
    TCRConnectionPoolManager* Manager() const { return FManager; }

    // Waits up to 30 seconds for a free slot ("Maximum connections reached
    // in pool" after that), then hands out an idle connection or opens one.
    virtual std::unique_ptr<TCRConnection> GetConnection();
    // Examines the idle connections (the manager's thread, every 30 s).
    virtual void Validate();
    // Closes every idle connection now.
    virtual void Clear();
    // Dooms every connection: each is closed when next taken or returned.
    virtual void AsyncClear();
    // Every connection is checked with a round trip before it is used again.
    void Invalidate() override;
    int GetTotalConnectionsCount();
    int PooledConnectionsCount();
    const TCRConnectionParameters& ConnectionParameters() const { return *FConnectionParameters; }

protected:
    bool InternalPutConnection(TCRConnection* Connection) override;
    // The class of the connections this pool opens: the key's.
    virtual TCRConnectionClass GetConnectorClass();
    virtual std::unique_ptr<TCRConnection> CreateNewConnector();
    virtual void InitConnectorParams(TCRConnection& Connection);
    virtual void OpenConnector(TCRConnection& Connection);
    void InternalReturnConnection(TCRConnection* Connection, int Version);

    friend class TCRConnectionPoolManager;
    TCRConnectionPoolManager* FManager;
    std::unique_ptr<TCRConnectionParameters> FConnectionParameters;
    TCriticalSection FLockGet;
    int FBusyCount = 0; // guarded by the manager's list lock
    int FTakenConnectionsCount = 0;

private:
    // Tells the manager's SQL monitor (when there is one): the message, with
    // ". Pool has N connection(s)" when WithCount, and the key's text in the
    // statement field when WithParams.
    void PoolMessage(const char* Msg, bool WithCount, bool WithParams = false);
    bool ReserveConnection();
    // Takes the head of the ring; with Reserve the slot is also counted as
    // taken, refused when the pool is full.
    TCRConnection* InternalGetConnection(int& Version, bool Reserve);
    void InternalFreeConnection(TCRConnection*& Connection, bool Reserved);
    bool CheckIsValid(TCRConnection& Connection);
    bool IsLive(const TCRConnection& Connection) const;
    // Rolls back what the last user left open; false when that fails.
    bool ResetConnection(TCRConnection& Connection);

    std::vector<TCRConnection*> FPooledConnections;
    std::vector<int> FVersions;
    int FPooledConnectionsCount = 0;
    int FHead = 0, FTail = 0;
    int FVersion = 0;
    std::array<int, StatisticsCount> FStatistics{};
    int FDoomedConnectionsCount = 0;
    int FInvalidateVersion = 0, FClearVersion = 0;
    TEvent hBusy{true, true};
    TCriticalSection FLockPooled, FLockTaken, FLockVersion;
};

// Keeps one pool per key and the thread that validates them. There is one
// manager per manager class (the shared one of this class, and one per
// provider that pools with classes of its own); each starts with the first
// pooled connect that names it and ends with the process.
class TCRConnectionPoolManager : public TObject {
public:
    TCRConnectionPoolManager();
    ~TCRConnectionPoolManager() override;
    const char* ClassName() const noexcept override { return "TCRConnectionPoolManager"; }

    // A connected provider connection for the key, from its pool in the
    // manager of ManagerClass (an empty class: the shared manager). The
    // pools of the manager report to the SQL monitor class of the first
    // caller that names one.
    static std::unique_ptr<TCRConnection>
    GetConnection(const TCRConnectionParameters& Parameters,
                  const TCRConnectionPoolManagerClass& ManagerClass = {},
                  TDASQLMonitorClass SQLMonitorClass = nullptr);
    TDASQLMonitorClass SQLMonitorClass() const { return FSQLMonitorClass.load(); }
    // Over every manager: frees every pool nobody is inside; AsyncClear
    // dooms every connection.
    static void Clear();
    static void AsyncClear();
    // Runs one validation pass of every manager now, as their threads do
    // every 30 seconds.
    static void ValidateNow();
    // The pool of a key in any manager, or null (for callers that inspect a
    // pool).
    static TCRLocalConnectionPool* FindPool(const TCRConnectionParameters& Parameters);

    // The slot of this manager's class among the managers, -1 while the
    // class has no manager.
    virtual int GetPoolManagerIndex() const { return FPoolManagerIndex; }
    virtual void SetPoolManagerIndex(int Value) { FPoolManagerIndex = Value; }

    static constexpr int ValidateInterval = 30000;

protected:
    virtual std::unique_ptr<TCRLocalConnectionPool>
    CreateConnectionPool(const TCRConnectionParameters& Parameters);

private:
    class TValidateThread;
    class TManagers;
    static TManagers& Managers();
    static TCRConnectionPoolManager& Instance(const TCRConnectionPoolManagerClass& ManagerClass);
    TCRLocalConnectionPool* GetConnectionPool(const TCRConnectionParameters& Parameters);
    void ReleaseConnectionPool(TCRLocalConnectionPool* Pool);
    void ValidatePools(const TThread* Thread);
    void InternalClear();

    std::vector<std::unique_ptr<TCRLocalConnectionPool>> FPools;
    TCriticalSection FLockList;
    std::unique_ptr<TValidateThread> FValidateThread;
    std::atomic<TDASQLMonitorClass> FSQLMonitorClass{nullptr};
    static inline int FPoolManagerIndex = -1;
};
