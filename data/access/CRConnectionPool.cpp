// Connection pool: keys, the ring of idle connections with its version
// stamps, validation, and the manager with its validation thread.
#include "data/access/CRConnectionPool.h"

#include "data/access/AccessAssert.h"
#include "data/access/DAConsts.h"
#include "framework/Cleanup.h"
#include "framework/NumberFormat.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"

#include <algorithm>

namespace {

// A pooled connect enters through the manager's static GetConnection, which picks the manager of a
// class, finds or makes the pool with an equal key and asks it for a connection. The pool reserves
// a slot first, then takes an idle connection from the ring or opens a new one. A returned
// connection goes through InternalPutConnection, which puts it back in the ring or closes it;
// either way the slot is released last. Invalidate and AsyncClear only raise counters, which are
// compared with the stamp on a connection when it is next handled. Where locks nest, FLockList
// comes first, then FLockPooled, then FLockTaken.
constexpr const char* SMaxConnectionsReached = "Maximum connections reached in pool";
// Milliseconds a caller waits for a free slot of a full pool.
constexpr int Timeout = 30000;

} // namespace

// ---- TCRConnectionParameters ----------------------------------------------------------

bool TCRConnectionParameters::SetProp(int Prop, const Variant& Value) {
    // A repeated id is overwritten in place and keeps its first position, so ids stay unique,
    // which Equals relies on, and InitConnectorParams replays them in the order they were first
    // set.
    for (auto& p : Props)
        if (p.first == Prop) {
            p.second = Value;
            return true;
        }
    Props.emplace_back(Prop, Value);
    return true;
}

bool TCRConnectionParameters::Equals(const TCRConnectionParameters* P) const {
    if (!P) return false;
    if (PoolId != P->PoolId || MinPoolSize != P->MinPoolSize || MaxPoolSize != P->MaxPoolSize ||
        ConnectionLifeTime != P->ConnectionLifeTime || Validate != P->Validate)
        return false;
    if (ConnectionString != P->ConnectionString || Password != P->Password) return false;
    if (!SameText(Username, P->Username) || !SameText(Server, P->Server)) return false;
    if (IOHandler != P->IOHandler || !(ConnectorClass == P->ConnectorClass)) return false;
    // Equal sizes plus finding each id of this key in the other one prove the two sets equal,
    // whatever order the values were set in. This holds because SetProp keeps an id from appearing
    // twice.
    if (Props.size() != P->Props.size()) return false;
    for (const auto& p : Props) {
        const auto other =
            std::find_if(P->Props.begin(), P->Props.end(), [&](const auto& q) { return q.first == p.first; });
        if (other == P->Props.end()) return false;
        // The variant type has to match as well as the value, so an integer 1 and a text "1" make
        // different keys.
        if (p.second.VType() != other->second.VType() || !(p.second == other->second)) return false;
    }
    return true;
}

// Copies exactly this class, so a derived key with fields of its own has to override Clone or the
// pool would keep only the base part. The IOHandler pointer is copied, not the handler behind it.
std::unique_ptr<TCRConnectionParameters> TCRConnectionParameters::Clone() const {
    return std::make_unique<TCRConnectionParameters>(*this);
}

// This text reaches the SQL monitor through AsString when a pool is created. It carries the user
// name and server but neither the password nor the connection string.
std::string TCRConnectionParameters::ConnectParamsToString() const {
    return Format("Username=%s\rServer=%s\r", {Username, Server});
}

std::string TCRConnectionParameters::PoolParamsToString() const {
    return Format("PoolId=%d\rMinPoolSize=%d\rMaxPoolSize=%d\rConnectionLifeTime=%d\rValidate=",
                  {PoolId, MinPoolSize, MaxPoolSize, static_cast<int>(ConnectionLifeTime)}) +
           (Validate ? "True" : "False") + "\r";
}

// ---- TCRLocalConnectionPool ------------------------------------------------------------

TCRLocalConnectionPool::TCRLocalConnectionPool(TCRConnectionPoolManager* Manager,
                                               const TCRConnectionParameters& Parameters)
    : FManager(Manager), FConnectionParameters(Parameters.Clone()) {
    // A size below one could never hand out a connection; such a key asks
    // for a pool of one.
    const auto size = static_cast<size_t>(std::max(1, FConnectionParameters->MaxPoolSize));
    FConnectionParameters->MaxPoolSize = static_cast<int>(size);
    // The ring gets its full length once and is never resized; MaxPoolSize is also the modulus for
    // FHead and FTail, so it must not change after this.
    FPooledConnections.assign(size, nullptr);
    FVersions.assign(size, 0);
    PoolMessage("Connection pool created", false, true);
}

TCRLocalConnectionPool::~TCRLocalConnectionPool() {
    Clear();
    PoolMessage("Connection pool destroyed", false);
}

void TCRLocalConnectionPool::PoolMessage(const char* Msg, bool WithCount, bool WithParams) {
    const TDASQLMonitorClass monitor = FManager ? FManager->SQLMonitorClass() : nullptr;
    // Leaves before any text is built or any lock is taken when nobody is monitoring. With a
    // monitor, WithCount takes FLockPooled and FLockTaken through GetTotalConnectionsCount, and -1
    // stands for no count.
    if (!TCustomDASQLMonitor::HasMonitor(monitor)) return;
    TCustomDASQLMonitor::PoolMessage(monitor, this, Msg, WithCount ? GetTotalConnectionsCount() : -1,
                                     WithParams ? FConnectionParameters->AsString() : std::string());
}

int TCRLocalConnectionPool::PooledConnectionsCount() {
    TCriticalSectionGuard guard(FLockPooled);
    return FPooledConnectionsCount;
}

int TCRLocalConnectionPool::GetTotalConnectionsCount() {
    // Both locks are held together so that the two counts belong to the same moment. FLockPooled
    // comes before FLockTaken, as in InternalGetConnection; the opposite order in one place could
    // deadlock the two.
    TCriticalSectionGuard pooled(FLockPooled);
    TCriticalSectionGuard taken(FLockTaken);
    return FTakenConnectionsCount + FPooledConnectionsCount;
}

// Counts one more slot as taken, or refuses when the pool is full. Taking the last slot resets
// hBusy, so the next GetConnection waits: with MaxPoolSize 3, the third reservation raises the
// count from 2 to 3 and resets it. A successful reservation must be paired with one decrement and
// a SetEvent.
bool TCRLocalConnectionPool::ReserveConnection() {
    TCriticalSectionGuard guard(FLockTaken);
    if (FTakenConnectionsCount >= FConnectionParameters->MaxPoolSize) return false;
    if (++FTakenConnectionsCount >= FConnectionParameters->MaxPoolSize) hBusy.ResetEvent();
    return true;
}

TCRConnection* TCRLocalConnectionPool::InternalGetConnection(int& Version, bool Reserve) {
    TCriticalSectionGuard guard(FLockPooled);
    // FHead equals FTail both in an empty and in a full ring, so the count, not the indexes, tells
    // whether there is something to take.
    if (FPooledConnectionsCount == 0) return nullptr;
    // The slot is reserved while FLockPooled is still held and before the ring changes, so a
    // refusal leaves the connection where it was.
    if (Reserve && !ReserveConnection()) return nullptr;
    const int size = FConnectionParameters->MaxPoolSize;
    TCRConnection* connection = FPooledConnections[static_cast<size_t>(FHead)];
    Version = FVersions[static_cast<size_t>(FHead)];
    FPooledConnections[static_cast<size_t>(FHead)] = nullptr;
    // Wraps at the end of the ring: with MaxPoolSize 3, a head of 2 moves on to 0. Connections are
    // taken at the head and put back at the tail, so the one idle longest is reused first.
    FHead = (FHead + 1) % size;
    --FPooledConnectionsCount;
    return connection;
}

// Puts a connection at the tail and gives up the slot its holder had reserved. Validate passes the
// old Version back in, so being examined does not make an idle connection look recently used.
void TCRLocalConnectionPool::InternalReturnConnection(TCRConnection* Connection, int Version) {
    {
        TCriticalSectionGuard guard(FLockPooled);
        FPooledConnections[static_cast<size_t>(FTail)] = Connection;
        FVersions[static_cast<size_t>(FTail)] = Version;
        FTail = (FTail + 1) % FConnectionParameters->MaxPoolSize;
        ++FPooledConnectionsCount;
    }
    // The slot is released only after the connection is in the ring, so a caller woken by hBusy
    // finds it there instead of opening another. The first lock has been dropped by then; the two
    // are not nested here.
    TCriticalSectionGuard guard(FLockTaken);
    --FTakenConnectionsCount;
    hBusy.SetEvent();
}

// Closes and destroys the connection and nulls the caller's pointer. Reserved true means the
// caller keeps its slot for a replacement, as GetConnection does; with false the slot is released
// and a waiting caller can go on.
void TCRLocalConnectionPool::InternalFreeConnection(TCRConnection*& Connection, bool Reserved) {
    std::unique_ptr<TCRConnection> owned(Connection);
    Connection = nullptr;
    try {
        owned->Disconnect();
    } catch (...) {
        // A connection being thrown away may fail to say goodbye (its
        // backend may be gone); that must not stop the pool from freeing
        // its slot.
    }
    RunInDestructor([&] { owned.reset(); });
    if (!Reserved) {
        TCriticalSectionGuard guard(FLockTaken);
        --FTakenConnectionsCount;
        hBusy.SetEvent();
    }
    PoolMessage("Connection destroyed in pool", true);
}

bool TCRLocalConnectionPool::CheckIsValid(TCRConnection& Connection) {
    const bool valid = Connection.CheckIsValid();
    // Stamps the connection with the current counter, so it is not checked again on account of the
    // same Invalidate.
    Connection.SetPoolVersion(FInvalidateVersion);
    return valid;
}

bool TCRLocalConnectionPool::IsLive(const TCRConnection& Connection) const {
    const std::uint32_t life = FConnectionParameters->ConnectionLifeTime;
    // The age is the tick difference since the connection was opened, not since its last use, and
    // the limit is inclusive: with a life of 60000, an age of 60000 passes and 60001 does not.
    return life == 0 || platform::TickDiff(Connection.ConnectionTime(), platform::GetTickCount()) <= life;
}

bool TCRLocalConnectionPool::ResetConnection(TCRConnection& Connection) {
    // The next user must not inherit the last one's transaction: whatever
    // it left open (also a BEGIN sent as plain SQL) is rolled back.
    try {
        TCRTransaction* transaction = Connection.GetInternalTransaction();
        // Without an internal transaction there is nothing to roll back and the connection counts
        // as reset. An exception from detecting or rolling back makes this return false, and
        // InternalPutConnection then closes the connection.
        if (transaction && transaction->DetectInTransaction(true)) transaction->Rollback();
        return true;
    } catch (...) {
        return false;
    }
}

TCRConnectionClass TCRLocalConnectionPool::GetConnectorClass() {
    return FConnectionParameters->ConnectorClass;
}

std::unique_ptr<TCRConnection> TCRLocalConnectionPool::CreateNewConnector() {
    std::unique_ptr<TCRConnection> connection = GetConnectorClass().Create();
    InitConnectorParams(*connection);
    return connection;
}

void TCRLocalConnectionPool::InitConnectorParams(TCRConnection& Connection) {
    const TCRConnectionParameters& key = *FConnectionParameters;
    Connection.SetServer(key.Server);
    Connection.SetUsername(key.Username);
    Connection.SetPassword(key.Password);
    Connection.SetIOHandler(key.IOHandler);
    // Provider values are applied after the server, the credentials and the IO handler, and before
    // OpenConnector connects.
    for (const auto& p : key.Props)
        Connection.SetProp(p.first, p.second);
}

void TCRLocalConnectionPool::OpenConnector(TCRConnection& Connection) {
    Connection.Connect(std::string());
}

// The manager calls this with FLockGet held, so callers of one pool wait their turn here.
// Returning a connection does not take that lock, which is how a waiting caller can be woken.
std::unique_ptr<TCRConnection> TCRLocalConnectionPool::GetConnection() {
    if (hBusy.WaitFor(Timeout) != wrSignaled) throw Exception(SMaxConnectionsReached);
    // The event only says that a slot was free; the reservation is what claims it. From here on
    // each way out has to hand the slot on with a connection or give it back.
    if (!ReserveConnection()) throw Exception(SMaxConnectionsReached);
    int version = 0;
    TCRConnection* connection = nullptr;
    while ((connection = InternalGetConnection(version, false)) != nullptr) {
        // A check is due when the key asks for one on each take, or when the stamp is older than
        // the last Invalidate. With FInvalidateVersion 2 and FClearVersion 1, a connection stamped
        // 1 is checked, while one stamped 0 is closed unchecked.
        const bool check = FConnectionParameters->Validate || connection->PoolVersion() < FInvalidateVersion;
        // The clear stamp is compared first because CheckIsValid overwrites it with
        // FInvalidateVersion, after which a doomed connection would pass. A rejected connection is
        // freed with its slot kept, and the loop tries the next idle one.
        if (connection->PoolVersion() < FClearVersion || (check && !CheckIsValid(*connection)))
            InternalFreeConnection(connection, true);
        else
            break;
    }
    if (!connection) {
        // Declared outside the block so that it still exists when the undo step runs on the way
        // out of it.
        std::unique_ptr<TCRConnection> created;
        {
            // Undoes a failed open. If the connection object exists, InternalFreeConnection
            // destroys it and releases the slot; if creating it failed, only the slot is given
            // back. Without this each failed connect would shrink the pool by one.
            platform::ScopeFail undo([&] {
                TCRConnection* raw = created.release();
                if (raw) {
                    InternalFreeConnection(raw, false);
                } else {
                    TCriticalSectionGuard guard(FLockTaken);
                    --FTakenConnectionsCount;
                    hBusy.SetEvent();
                }
            });
            created = CreateNewConnector();
            PoolMessage("Connection created in pool", false);
            OpenConnector(*created);
        }
        connection = created.release();
    }
    connection->SetPool(this);
    // The stamp marks the connection as current, so only an Invalidate or AsyncClear made while it
    // is out will show when it comes back.
    connection->SetPoolVersion(FInvalidateVersion);
    std::unique_ptr<TCRConnection> taken(connection);
    PoolMessage("Connection taken from pool", true);
    return taken;
}

// Takes ownership of the connection and returns true when it went back to the ring, false when it
// was closed. The connection must belong to this pool, and its pool pointer is cleared before
// anything else is decided.
bool TCRLocalConnectionPool::InternalPutConnection(TCRConnection* Connection) {
    ACCESS_ASSERT(Connection->Pool() == this, dacons::SAssertionFailure, "CRConnectionPool");
    Connection->SetPool(nullptr);
    // The component that held it is gone from its callbacks.
    Connection->OnError = nullptr;
    Connection->OnReconnectError = nullptr;
    Connection->OnReconnectSuccess = nullptr;
    Connection->GetPooledConnection = nullptr;
    Connection->SetComponent(nullptr);
    // The tests stop at the first failure. The clear stamp has to come before CheckIsValid, which
    // overwrites it, and the rollback comes last so that it is tried only on a connection that is
    // otherwise worth keeping.
    const bool keep = IsLive(*Connection) && Connection->IsValid() && Connection->GetConnected() &&
                      Connection->PoolVersion() >= FClearVersion &&
                      (Connection->PoolVersion() >= FInvalidateVersion || CheckIsValid(*Connection)) &&
                      ResetConnection(*Connection);
    if (!keep) {
        InternalFreeConnection(Connection, false);
        return false;
    }
    int version;
    {
        // Each return gets the next number, so Validate can order idle connections by their last
        // use without storing times.
        TCriticalSectionGuard guard(FLockVersion);
        version = ++FVersion;
    }
    InternalReturnConnection(Connection, version);
    PoolMessage("Connection returned to pool", true);
    return true;
}

// Makes one pass over the idle connections: closes those unused for long, expired or doomed,
// checks the ones in between, and then shrinks a surplus over MinPoolSize little by little.
// FStatistics holds the return counter as it stood at the last eight passes.
void TCRLocalConnectionPool::Validate() {
    // n0 is the return counter at the previous pass and n7 the one eight passes back. A number
    // above n0 means returned since the last pass; one at or below n7 means idle for eight passes,
    // about four minutes at the 30-second interval. Until eight passes have run n7 is 0, and as
    // return numbers start at 1 nothing is too old yet.
    const int n0 = FStatistics[0];
    const int n7 = FStatistics[StatisticsCount - 1];
    std::move_backward(FStatistics.begin(), FStatistics.end() - 1, FStatistics.end());
    {
        TCriticalSectionGuard guard(FLockVersion);
        FStatistics[0] = FVersion;
    }
    const int toDoom = (FDoomedConnectionsCount + 6) / 8;
    int tail;
    {
        TCriticalSectionGuard guard(FLockPooled);
        FDoomedConnectionsCount = FPooledConnectionsCount - FConnectionParameters->MinPoolSize - toDoom;
        // Kept connections are appended behind this position, so reaching it ends the loop instead
        // of examining them a second time.
        tail = FTail;
    }
    int destroyed = 0;
    int version = 0;
    for (;;) {
        {
            TCriticalSectionGuard guard(FLockPooled);
            if (FHead == tail) break;
        }
        // Reserving a slot keeps the connection in the total while it is out of the ring for its
        // check; both branches below release that slot again.
        TCRConnection* connection = InternalGetConnection(version, true);
        if (!connection) break;
        bool keep;
        // Connections too old, expired or doomed are closed without asking the server. One
        // returned since the last pass and not invalidated is kept unasked, and the rest have to
        // pass CheckIsValid.
        if (version <= n7 || !IsLive(*connection) || connection->PoolVersion() < FClearVersion)
            keep = false;
        else if (version > n0 && connection->PoolVersion() >= FInvalidateVersion)
            keep = true;
        else
            keep = CheckIsValid(*connection);
        if (keep) {
            InternalReturnConnection(connection, version);
        } else {
            InternalFreeConnection(connection, false);
            ++destroyed;
        }
    }
    while (destroyed < toDoom) {
        TCRConnection* connection = InternalGetConnection(version, true);
        if (!connection) break;
        InternalFreeConnection(connection, false);
        ++destroyed;
    }
}

void TCRLocalConnectionPool::Clear() {
    int version = 0;
    // Takes with a reservation because InternalFreeConnection with false gives a slot back;
    // without it the taken count would fall below the truth.
    while (TCRConnection* connection = InternalGetConnection(version, true))
        InternalFreeConnection(connection, false);
}

void TCRLocalConnectionPool::AsyncClear() {
    // Both counters rise together, so FInvalidateVersion never falls behind FClearVersion. From 0
    // and 0 they go to 1 and 1, and a connection stamped 0 is then below FClearVersion.
    ++FInvalidateVersion;
    ++FClearVersion;
}

void TCRLocalConnectionPool::Invalidate() {
    ++FInvalidateVersion;
}

// ---- TCRConnectionPoolManager ---------------------------------------------------------------

// Validates the pools every 30 seconds, or back to back when a pass takes
// longer. Terminating sets the event, so shutting down never waits out the
// interval.
class TCRConnectionPoolManager::TValidateThread : public TThread {
public:
    explicit TValidateThread(TCRConnectionPoolManager* Manager) : FManager(Manager) {}

protected:
    void Execute() override {
        std::uint32_t elapsed = 0;
        while (!Terminated()) {
            // The time the last pass took is deducted from the wait: after a pass of 12000 ms the
            // thread waits 18000. After 30000 or more it does not wait, and the loop condition
            // alone notices termination. A signalled event means terminate, not validate.
            if (elapsed < ValidateInterval &&
                FEvent.WaitFor(static_cast<int>(ValidateInterval - elapsed)) == wrSignaled)
                break;
            const std::uint32_t start = platform::GetTickCount();
            FManager->ValidatePools(this);
            elapsed = platform::TickDiff(start, platform::GetTickCount());
        }
    }
    void TerminatedSet() override { FEvent.SetEvent(); }

private:
    TCRConnectionPoolManager* FManager;
    TEvent FEvent{true, false};
};

TCRConnectionPoolManager::TCRConnectionPoolManager() {
    FValidateThread = std::make_unique<TValidateThread>(this);
    FValidateThread->Start();
}

TCRConnectionPoolManager::~TCRConnectionPoolManager() {
    // The thread works on FPools through its manager pointer, so it has to be finished before the
    // pools are cleared and the members go.
    FValidateThread->Terminate();
    FValidateThread->WaitFor();
    FValidateThread.reset();
    InternalClear();
}

// Every manager of the process, in the order they started. A manager is
// made on the first pooled connect that names its class, from any thread,
// and lives to the end of the process.
class TCRConnectionPoolManager::TManagers {
public:
    ~TManagers() {
        // Newest first; a manager's class forgets its slot before the
        // manager goes (its own override is gone once its destructor runs).
        while (!List.empty()) {
            List.back()->SetPoolManagerIndex(-1);
            List.pop_back();
        }
    }
    // Every manager, for the calls that serve them all; the list only
    // grows before the process ends, so the managers outlive the copy.
    std::vector<TCRConnectionPoolManager*> All() {
        TCriticalSectionGuard guard(CreateLock);
        std::vector<TCRConnectionPoolManager*> all;
        for (const auto& m : List)
            all.push_back(m.get());
        return all;
    }

    TCriticalSection CreateLock;
    std::vector<std::unique_ptr<TCRConnectionPoolManager>> List;
};

TCRConnectionPoolManager::TManagers& TCRConnectionPoolManager::Managers() {
    static TManagers managers;
    return managers;
}

TCRConnectionPoolManager&
TCRConnectionPoolManager::Instance(const TCRConnectionPoolManagerClass& ManagerClass) {
    // Managers are told apart by their exact dynamic type, so a derived manager never serves a
    // request for its base class. An empty class reference stands for the shared manager.
    const std::type_info& type = ManagerClass ? *ManagerClass.TypeInfo() : typeid(TCRConnectionPoolManager);
    TManagers& managers = Managers();
    // Held across both the search and the creation, so two threads naming the same class for the
    // first time get one manager between them.
    TCriticalSectionGuard guard(managers.CreateLock);
    for (const auto& m : managers.List)
        if (auto& manager = *m; typeid(manager) == type) return manager;
    managers.List.push_back(ManagerClass ? ManagerClass.Create()
                                         : std::make_unique<TCRConnectionPoolManager>());
    TCRConnectionPoolManager& manager = *managers.List.back();
    manager.SetPoolManagerIndex(static_cast<int>(managers.List.size()) - 1);
    return manager;
}

std::unique_ptr<TCRLocalConnectionPool>
TCRConnectionPoolManager::CreateConnectionPool(const TCRConnectionParameters& Parameters) {
    return std::make_unique<TCRLocalConnectionPool>(this, Parameters);
}

TCRLocalConnectionPool*
TCRConnectionPoolManager::GetConnectionPool(const TCRConnectionParameters& Parameters) {
    TCriticalSectionGuard guard(FLockList);
    TCRLocalConnectionPool* pool = nullptr;
    for (const auto& p : FPools)
        if (p->FConnectionParameters->Equals(&Parameters)) {
            pool = p.get();
            break;
        }
    if (pool) {
        // Equals leaves OnError out, so the key found may hold another component's handler; the
        // latest caller's replaces it.
        pool->FConnectionParameters->OnError = Parameters.OnError;
    } else {
        FPools.push_back(CreateConnectionPool(Parameters));
        pool = FPools.back().get();
    }
    // Raised under FLockList, the lock the cleaning passes hold too, so the pool cannot be erased
    // between being found here and being used by the caller.
    ++pool->FBusyCount;
    return pool;
}

void TCRConnectionPoolManager::ReleaseConnectionPool(TCRLocalConnectionPool* Pool) {
    TCriticalSectionGuard guard(FLockList);
    --Pool->FBusyCount;
}

std::unique_ptr<TCRConnection>
TCRConnectionPoolManager::GetConnection(const TCRConnectionParameters& Parameters,
                                        const TCRConnectionPoolManagerClass& ManagerClass,
                                        TDASQLMonitorClass SQLMonitorClass) {
    TCRConnectionPoolManager& manager = Instance(ManagerClass);
    if (SQLMonitorClass) {
        TDASQLMonitorClass none = nullptr;
        // Stores the monitor class only while none is set, in one atomic step, so with two callers
        // at once one wins and the other changes nothing.
        manager.FSQLMonitorClass.compare_exchange_strong(none, SQLMonitorClass);
    }
    TCRLocalConnectionPool* pool = manager.GetConnectionPool(Parameters);
    // Declared before the guard below and so run after it: FLockGet is released first, then the
    // busy count drops. In the other order the pool could be erased while its lock was still held.
    platform::ScopeExit release([&Manager = manager, Pool = pool] { Manager.ReleaseConnectionPool(Pool); });
    TCriticalSectionGuard guard(pool->FLockGet);
    return pool->GetConnection();
}

void TCRConnectionPoolManager::ValidatePools(const TThread* Thread) {
    TCriticalSectionGuard guard(FLockList);
    // Counts down so that erasing a pool does not shift the ones still to be visited.
    for (size_t i = FPools.size(); i-- > 0;) {
        // Asked between pools, so a terminating thread finishes at most the pool it is in.
        // ValidateNow passes null and goes through them all.
        if (Thread && Thread->Terminated()) return;
        FPools[i]->Validate();
        // A pool goes only when nobody is inside GetConnection and it has no connections, idle or
        // out.
        if (FPools[i]->FBusyCount == 0 && FPools[i]->GetTotalConnectionsCount() == 0)
            FPools.erase(FPools.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void TCRConnectionPoolManager::InternalClear() {
    for (;;) {
        {
            TCriticalSectionGuard guard(FLockList);
            // A pool with connections out stays: those connections come back
            // to it, and freeing it would leave them naming a freed pool.
            std::erase_if(FPools, [](const auto& p) {
                return p->FBusyCount == 0 && p->GetTotalConnectionsCount() == p->PooledConnectionsCount();
            });
            const bool busy =
                std::any_of(FPools.begin(), FPools.end(), [](const auto& p) { return p->FBusyCount > 0; });
            if (!busy) return;
        }
        // Sleeps with FLockList released, since a caller inside a pool needs that lock in
        // ReleaseConnectionPool to lower the busy count this loop waits for.
        platform::Sleep(1);
    }
}

void TCRConnectionPoolManager::Clear() {
    for (TCRConnectionPoolManager* manager : Managers().All())
        manager->InternalClear();
}

void TCRConnectionPoolManager::AsyncClear() {
    for (TCRConnectionPoolManager* manager : Managers().All()) {
        TCriticalSectionGuard guard(manager->FLockList);
        for (const auto& p : manager->FPools)
            p->AsyncClear();
    }
}

void TCRConnectionPoolManager::ValidateNow() {
    for (TCRConnectionPoolManager* manager : Managers().All())
        manager->ValidatePools(nullptr);
}

TCRLocalConnectionPool* TCRConnectionPoolManager::FindPool(const TCRConnectionParameters& Parameters) {
    for (TCRConnectionPoolManager* manager : Managers().All()) {
        TCriticalSectionGuard guard(manager->FLockList);
        for (const auto& p : manager->FPools)
            if (const auto& params = *p->FConnectionParameters;
                typeid(params) == typeid(Parameters) && params.Equals(&Parameters))
                return p.get();
    }
    return nullptr;
}
