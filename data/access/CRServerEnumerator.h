// Which database servers can be reached, for the connect dialog: the
// abstract lister each provider derives, and the process-wide net manager
// that finds the machines on which a database service matching some
// keywords runs, caching the answer per keyword set.
//
// On this system the services of a machine are the PostgreSQL clusters of
// the local machine: one per cluster configuration under the cluster
// configuration folder (/etc/postgresql/<version>/<name>/postgresql.conf),
// named "postgresql@<version>-<name>", running while its server socket
// exists; and one per server socket in the socket folders
// (/var/run/postgresql) that no configured cluster claims. Other machines'
// services cannot be asked for, and there is no browsing of the local
// network: the machine list holds no other machine. A configured cluster
// is started and stopped through PostgreSQL's cluster tool.
#pragma once

#include "framework/Variant.h"
#include "platform/Threads.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class TStrings;

class TCRServerEnumerator {
public:
    TCRServerEnumerator() = default;
    virtual ~TCRServerEnumerator() = default;
    // The base has no properties: any id is an assertion naming it.
    virtual bool SetProp(int Prop, const Variant& Value);
    virtual bool GetProp(int Prop, Variant& Value);
    // The base lists nothing.
    virtual void GetServerList(TStrings& List);
};

enum TCRServiceStatus : std::uint8_t {
    ssStopped = 0,
    ssStartPending = 1,
    ssStopPending = 2,
    ssRunning = 3,
    ssContinuePending = 4,
    ssPausePending = 5,
    ssPaused = 6
};

struct TCRServiceInfo {
    std::string ServiceName;
    std::string DisplayName;
    TCRServiceStatus Status = ssStopped;
};
using TCRServicesInfo = std::vector<TCRServiceInfo>;

// A service state code (1 stopped .. 7 paused) as a status; another code
// raises "Unknown service status $%X (%d)".
TCRServiceStatus ServiceStatusToCurrentStatus(std::uint32_t State);
// Takes the next argument of a command line from Position: blanks and
// control characters are skipped, a double-quoted part is taken with its
// blanks and without its quotes. Returns the position after it.
size_t GetParamStr(size_t Position, std::string& Argument, const std::string& Text);

// The process-wide manager (CRNetManager). Scans run on one thread per
// machine; their results meet in the cache under a lock.
class TCRNetManager {
public:
    TCRNetManager();
    ~TCRNetManager();
    TCRNetManager(const TCRNetManager&) = delete;
    TCRNetManager& operator=(const TCRNetManager&) = delete;

    // The services of Server (this machine only; another name raises).
    TCRServicesInfo GetServiceNames(const std::string& Server);
    TCRServiceStatus GetServiceStatus(const std::string& Server, const std::string& ServiceName);
    // Start and stop a configured cluster of this machine through
    // PostgreSQL's cluster tool (pg_ctlcluster), waiting for the server;
    // Parameters are options for the server. A server found only by its
    // socket, an unknown service or a failing tool raises.
    void ServiceStart(const std::string& Server, const std::string& ServiceName,
                      const std::string& Parameters);
    void ServiceStop(const std::string& Server, const std::string& ServiceName);
    // The machines of the local network: none is browsed on this system.
    void GetServerList(TStrings& List);
    // The machines on which a service whose name (or, failing that, display
    // name) contains one of the Keywords lines runs, this machine included.
    // Waits at most Timeout seconds for a scan; a scan is made only when
    // the last one is more than CacheTimeout seconds old.
    void GetServerList(TStrings& List, const std::string& Keywords, int Timeout, int CacheTimeout);
    void AddToCachedServerList(const std::string& Keywords, const std::string& Server);
    void ClearCachedServerList();

    // Where clusters are looked for (tests point them elsewhere).
    std::string ClusterConfigDir = "/etc/postgresql";
    std::vector<std::string> SocketDirs{"/var/run/postgresql"};

    // True when Server names this machine (empty, "localhost", "127.0.0.1",
    // "::1" or its host name, in any case and with blanks around).
    static bool IsLocalMachine(const std::string& Server);

private:
    TCriticalSection FServicesCS;
    std::unique_ptr<std::map<std::string, std::vector<std::string>>> FCachedServerList; // keys lower-cased
    std::uint32_t FLastTickCount = 0;
    TCriticalSection FScansLock;
    std::vector<std::thread> FScans; // joined when the manager goes
    bool FScanned = false;
};

TCRNetManager& CRNetManager();
