// The server lister and the net manager on this system: services are the
// PostgreSQL clusters of the local machine, found by their configuration
// and their server sockets.
#include "data/access/CRServerEnumerator.h"

#include "data/access/AccessAssert.h"
#include "framework/Strings.h"
#include "platform/Exception.h"
#include "platform/Process.h"
#include "platform/Socket.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

namespace fs = std::filesystem;

// ---- the lister --------------------------------------------------------------------------------

bool TCRServerEnumerator::SetProp(int Prop, const Variant&) {
    ::UnknownProp(Prop, "CRServerEnumerator");
}

bool TCRServerEnumerator::GetProp(int Prop, Variant&) {
    ::UnknownProp(Prop, "CRServerEnumerator");
}

void TCRServerEnumerator::GetServerList(TStrings& List) {
    List.Clear();
}

// ---- helpers -----------------------------------------------------------------------------------

TCRServiceStatus ServiceStatusToCurrentStatus(std::uint32_t State) {
    // The seven codes map to the enumeration by subtracting one: code 4 becomes 3, ssRunning. The
    // range check comes first because the cast itself would accept a number that has no
    // enumerator.
    if (State >= 1 && State <= 7) return static_cast<TCRServiceStatus>(State - 1);
    char text[64];
    // The code is printed in hexadecimal and in decimal, so 16 reads "$10 (16)".
    std::snprintf(text, sizeof text, "Unknown service status $%X (%u)", State, State);
    throw Exception(text);
}

// Reads one argument per call; feeding the returned position back in as P walks the whole line.
// For the text `  "a b"c d` the blanks are skipped, the quoted part gives `a b`, the c is appended
// to it, and the call returns 8 with the argument `a bc`. At the end of the text the argument is
// empty and the result is Text.size().
size_t GetParamStr(size_t P, std::string& Argument, const std::string& Text) {
    Argument.clear();
    for (;;) {
        while (P < Text.size() && static_cast<unsigned char>(Text[P]) <= ' ')
            ++P;
        // An empty pair of quotes ahead of an argument is skipped like a blank, so it never yields
        // an empty argument of its own: `"" x` gives `x`.
        if (P + 1 < Text.size() && Text[P] == '"' && Text[P + 1] == '"') {
            P += 2;
            continue;
        }
        break;
    }
    while (P < Text.size() && static_cast<unsigned char>(Text[P]) > ' ') {
        if (Text[P] == '"') {
            ++P;
            // Inside quotes, blanks are ordinary characters. A quote that is never closed runs to
            // the end of the text, and the check after the loop keeps P from passing it.
            while (P < Text.size() && Text[P] != '"')
                Argument += Text[P++];
            if (P < Text.size()) ++P;
        } else {
            Argument += Text[P++];
        }
    }
    return P;
}

namespace {

std::string Lower(std::string s) {
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char above 127 can be.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return s.substr(b, e - b);
}

bool IsSocket(const std::string& Path) {
    // With an error code passed in, a missing or unreadable path answers false instead of
    // throwing.
    std::error_code ec;
    return std::filesystem::is_socket(Path, ec);
}

// The value of a "key = value" line of a server configuration, without
// quotes and comment; empty when the key is not set.
std::string ConfigValue(const fs::path& File, const std::string& Key) {
    // A file that cannot be opened gives no lines, so it ends in the same empty result as a key
    // that is not set.
    std::ifstream in(File);
    std::string line, value;
    while (std::getline(in, line)) {
        const std::string t = Trim(line);
        if (t.empty() || t[0] == '#') continue;
        const size_t eq = t.find('=');
        // The equals sign is optional: `port = 5433` splits at the sign, while `port 5433` takes
        // the text before the first space as the key and the rest as the value.
        const std::string k = Trim(eq == std::string::npos ? t.substr(0, t.find(' ')) : t.substr(0, eq));
        // Only the key from the file is lower-cased, so callers must pass Key in lower case.
        if (Lower(k) != Key) continue;
        std::string v = Trim(eq == std::string::npos ? t.substr(k.size()) : t.substr(eq + 1));
        // A quoted value ends at the next quote, so a # inside it is kept. In `'/tmp' # x` the
        // closing quote is at 5 and the four characters between are taken. An unquoted value is
        // cut at the first # instead.
        if (!v.empty() && v[0] == '\'') {
            const size_t close = v.find('\'', 1);
            v = v.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        } else {
            v = Trim(v.substr(0, v.find('#')));
        }
        value = v; // the last setting wins
    }
    return value;
}

struct Cluster {
    std::string Name; // "<version>-<name>"
    // Stays in force when the configuration sets no port; 5432 is PostgreSQL's default.
    int Port = 5432;
    std::vector<std::string> SocketDirs;
};

// Walks Root two levels deep, version and then cluster name, and returns an empty list when Root
// is not a folder.
std::vector<Cluster> ConfiguredClusters(const std::string& Root,
                                        const std::vector<std::string>& DefaultDirs) {
    std::vector<Cluster> out;
    std::error_code ec;
    if (!fs::is_directory(Root, ec)) return out;
    std::vector<fs::path> versions;
    for (const auto& v : fs::directory_iterator(Root, ec))
        if (v.is_directory()) versions.push_back(v.path());
    // Directory iteration has no defined order, so both levels are sorted to keep the service list
    // stable between calls. The order is that of text: "10" comes before "9".
    std::sort(versions.begin(), versions.end());
    for (const auto& v : versions) {
        std::vector<fs::path> names;
        // A subfolder counts as a cluster only if it holds a postgresql.conf.
        for (const auto& n : fs::directory_iterator(v, ec))
            if (fs::exists(n.path() / "postgresql.conf")) names.push_back(n.path());
        std::sort(names.begin(), names.end());
        for (const auto& n : names) {
            Cluster c;
            c.Name = v.filename().string() + "-" + n.filename().string();
            const fs::path conf = n / "postgresql.conf";
            const std::string port = ConfigValue(conf, "port");
            if (!port.empty()) c.Port = std::atoi(port.c_str());
            const std::string dirs = ConfigValue(conf, "unix_socket_directories");
            if (dirs.empty()) {
                c.SocketDirs = DefaultDirs;
            } else {
                size_t p = 0;
                // Splits the list at commas: for `/run/a, /tmp` the first comma is at 6, giving
                // `/run/a`, and the search resumes at 7, where ` /tmp` is trimmed and ends the
                // loop.
                while (p <= dirs.size()) {
                    const size_t comma = dirs.find(',', p);
                    const std::string d =
                        Trim(dirs.substr(p, comma == std::string::npos ? std::string::npos : comma - p));
                    // A leading @ means a socket in the abstract namespace, which has no file to
                    // look for. A cluster left with no folder here is reported as stopped.
                    if (!d.empty() && d[0] != '@') c.SocketDirs.push_back(d);
                    if (comma == std::string::npos) break;
                    p = comma + 1;
                }
            }
            out.push_back(std::move(c));
        }
    }
    return out;
}

// PostgreSQL names its socket file after the port, so port 5433 gives ".s.PGSQL.5433".
std::string SocketName(int Port) {
    return ".s.PGSQL." + std::to_string(Port);
}

} // namespace

// ---- the manager -------------------------------------------------------------------------------

TCRNetManager::TCRNetManager() = default;

TCRNetManager::~TCRNetManager() {
    {
        // The scans must be joined before any member goes, since they use this object and its
        // cache. Waiting under FScansLock cannot deadlock, because a scan thread takes only
        // FServicesCS.
        TCriticalSectionGuard scans(FScansLock);
        for (std::thread& t : FScans)
            if (t.joinable()) t.join();
    }
    ClearCachedServerList();
}

bool TCRNetManager::IsLocalMachine(const std::string& Server) {
    const std::string s = Lower(Trim(Server));
    return s.empty() || s == "localhost" || s == "127.0.0.1" || s == "::1" ||
           s == Lower(platform::LocalHostName());
}

// Works in two passes whose order matters: the configured clusters first record their socket paths
// in claimed, then the socket folders are searched for servers that are not in it. Nothing is
// cached; each call reads the configuration and the folders again.
TCRServicesInfo TCRNetManager::GetServiceNames(const std::string& Server) {
    if (!IsLocalMachine(Server))
        throw Exception("The services of another machine (" + Trim(Server) +
                        ") cannot be listed on this system");
    TCRServicesInfo out;
    std::set<std::string> claimed; // socket paths of configured clusters
    for (const Cluster& c : ConfiguredClusters(ClusterConfigDir, SocketDirs)) {
        TCRServiceInfo info;
        info.ServiceName = "postgresql@" + c.Name;
        info.DisplayName = "PostgreSQL Cluster " + c.Name + " (port " + std::to_string(c.Port) + ")";
        for (const std::string& d : c.SocketDirs) {
            const std::string path = (fs::path(d) / SocketName(c.Port)).string();
            // The path is claimed whether or not the socket exists at this moment, so a server
            // that starts between the two passes is not listed a second time.
            claimed.insert(path);
            // One existing socket in any of the cluster's folders is enough; otherwise the status
            // keeps its default, ssStopped.
            if (IsSocket(path)) info.Status = ssRunning;
        }
        out.push_back(std::move(info));
    }
    for (const std::string& d : SocketDirs) {
        std::error_code ec;
        if (!fs::is_directory(d, ec)) continue;
        std::vector<std::string> sockets;
        for (const auto& e : fs::directory_iterator(d, ec)) {
            const std::string name = e.path().filename().string();
            // The server keeps a ".lock" file beside its socket under the same prefix, so the
            // prefix alone is not enough to pick out sockets.
            if (name.rfind(".s.PGSQL.", 0) == 0 && name.find(".lock") == std::string::npos &&
                IsSocket(e.path().string()) && !claimed.count(e.path().string()))
                sockets.push_back(e.path().string());
        }
        std::sort(sockets.begin(), sockets.end());
        for (const std::string& s : sockets) {
            // The port is what follows the last dot: a path ending in ".s.PGSQL.5433" gives the
            // service "postgresql-5433". The "-" in place of "@" is what tells RunClusterTool that
            // no configuration stands behind it.
            const std::string port = s.substr(s.rfind('.') + 1);
            out.push_back(
                {"postgresql-" + port, "PostgreSQL server on " + s + " (port " + port + ")", ssRunning});
        }
    }
    return out;
}

// Lists all services afresh and compares names exactly, including case. A Server that is not this
// machine already raises in GetServiceNames.
TCRServiceStatus TCRNetManager::GetServiceStatus(const std::string& Server, const std::string& ServiceName) {
    for (const TCRServiceInfo& s : GetServiceNames(Server))
        if (s.ServiceName == ServiceName) return s.Status;
    throw Exception("The service " + ServiceName + " does not exist");
}

namespace {

// Runs PostgreSQL's cluster tool on a configured cluster of this machine:
// "pg_ctlcluster <version> <name> <action>", with the configuration folder
// the manager reads (PG_CLUSTER_CONF_ROOT). The tool switches to the
// cluster's owner when run by root and waits for the server.
void RunClusterTool(TCRNetManager& Manager, const std::string& Server, const std::string& ServiceName,
                    const std::string& Action, const std::string& Parameters) {
    std::string cluster;
    // The name must be one that GetServiceNames lists now and must carry the "@" prefix; only then
    // is the rest used, so "postgresql@15-main" gives "15-main". In every other case cluster stays
    // empty and the call raises below.
    for (const TCRServiceInfo& s : Manager.GetServiceNames(Server))
        if (s.ServiceName == ServiceName && ServiceName.rfind("postgresql@", 0) == 0)
            cluster = ServiceName.substr(std::string("postgresql@").size());
    if (cluster.empty()) {
        // A server found only by its socket has no configuration to go by.
        throw Exception("The service " + ServiceName +
                        " is not a configured PostgreSQL cluster of this machine");
    }
    // Versions hold no "-"; a cluster's name may.
    const size_t dash = cluster.find('-');
    // The tool says why it refuses on its standard output: moved to the
    // error output, which is kept.
    std::vector<std::string> argv{"sh",
                                  "-c",
                                  "exec \"$0\" \"$@\" 1>&2",
                                  "env",
                                  "PG_CLUSTER_CONF_ROOT=" + Manager.ClusterConfigDir,
                                  "pg_ctlcluster",
                                  cluster.substr(0, dash),
                                  cluster.substr(dash + 1),
                                  Action};
    if (!Trim(Parameters).empty()) {
        // The parameters are the server's own options, passed on whole.
        argv.insert(argv.end(), {"--", "-o", Parameters});
    }
    std::string error, output;
    const int rc = platform::RunProgram(argv, &error, &output);
    if (rc == 0) return;
    // The reason is looked for in three steps: the text in output, then the one in error, and last
    // the bare exit code, so the message is never without a cause.
    std::string why = Trim(output);
    if (why.empty()) why = error.empty() ? "pg_ctlcluster ended with " + std::to_string(rc) : error;
    throw Exception("Cannot " + Action + " the service " + ServiceName + ": " + why);
}

} // namespace

void TCRNetManager::ServiceStart(const std::string& Server, const std::string& ServiceName,
                                 const std::string& Parameters) {
    RunClusterTool(*this, Server, ServiceName, "start", Parameters);
}

void TCRNetManager::ServiceStop(const std::string& Server, const std::string& ServiceName) {
    // Empty parameters keep the "-- -o" part off the command line.
    RunClusterTool(*this, Server, ServiceName, "stop", std::string());
}

void TCRNetManager::GetServerList(TStrings& List) {
    List.Clear();
}

void TCRNetManager::AddToCachedServerList(const std::string& Keywords, const std::string& Server) {
    // Scan threads call this concurrently, so both the creation of the map and the change to the
    // list happen under the lock.
    TCriticalSectionGuard guard(FServicesCS);
    if (!FCachedServerList)
        FCachedServerList = std::make_unique<std::map<std::string, std::vector<std::string>>>();
    auto& servers = (*FCachedServerList)[Lower(Keywords)];
    // Names differing only in case are one machine; the spelling that came first is kept.
    for (const std::string& s : servers)
        if (Lower(s) == Lower(Server)) return;
    servers.push_back(Server);
    std::sort(servers.begin(), servers.end(),
              [](const std::string& a, const std::string& b) { return Lower(a) < Lower(b); });
}

void TCRNetManager::ClearCachedServerList() {
    TCriticalSectionGuard guard(FServicesCS);
    FCachedServerList.reset();
}

void TCRNetManager::GetServerList(TStrings& List, const std::string& Keywords, int Timeout,
                                  int CacheTimeout) {
    // A zero Timeout gives an empty list at once, without a scan and without a look at the cache.
    if (Timeout == 0) {
        List.Clear();
        return;
    }
    TStringList work;
    // Sorted, ignoring case and dropping duplicates, so the local host name is not added twice if
    // the list already has it.
    work.SetCaseSensitive(false);
    work.SetSorted(true);
    work.SetDuplicates(dupIgnore);
    const std::uint32_t now = platform::GetTickCount();
    // FScanned covers the first call, when FLastTickCount holds no real time yet. Ticks are
    // milliseconds and CacheTimeout is in seconds, so 30 allows an age of 30000.
    if (!FScanned ||
        platform::TickDiff(FLastTickCount, now) > static_cast<std::uint32_t>(CacheTimeout) * 1000u) {
        GetServerList(work);
        // This machine is always added, so total is at least 1 and some scan is there to signal
        // the event.
        work.Add(platform::LocalHostName());
        std::vector<std::string> machines;
        for (int i = 0; i < work.Count(); ++i)
            machines.push_back(work.Strings(i));
        // One scan per machine; a scan that outlasts the wait goes on and
        // fills the cache for the next call.
        auto done = std::make_shared<std::atomic<int>>(0);
        auto finished = std::make_shared<TEvent>(true, false);
        const int total = static_cast<int>(machines.size());
        // Held until the end of the block, wait included, so another caller that needs a scan
        // stops here until this one has finished waiting.
        TCriticalSectionGuard scans(FScansLock);
        for (const std::string& m : machines) {
            // Everything local is captured by value, and the counter and the event are shared
            // pointers, because a scan may outlive this call. Capturing this is sound only because
            // the destructor joins the threads.
            FScans.emplace_back([this, m, Keywords, done, finished, total] {
                try {
                    std::vector<std::string> lines;
                    size_t p = 0;
                    // Splits the keywords at line ends, dropping a trailing carriage return and
                    // empty lines: "postgres\r\n\r\npg" gives "postgres" and "pg". With no keyword
                    // left nothing matches.
                    while (p <= Keywords.size()) {
                        const size_t nl = Keywords.find('\n', p);
                        std::string k =
                            Keywords.substr(p, nl == std::string::npos ? std::string::npos : nl - p);
                        if (!k.empty() && k.back() == '\r') k.pop_back();
                        if (!k.empty()) lines.push_back(k);
                        if (nl == std::string::npos) break;
                        p = nl + 1;
                    }
                    bool found = false;
                    for (const TCRServiceInfo& s : GetServiceNames(m)) {
                        for (const std::string& k : lines)
                            if (Lower(s.ServiceName).find(k) != std::string::npos ||
                                Lower(s.DisplayName).find(k) != std::string::npos) {
                                found = true;
                                break;
                            }
                        if (found) break;
                    }
                    // The cache is filled before the counter goes up, so a caller woken by the
                    // event finds the results of all scans.
                    if (found) AddToCachedServerList(Keywords, m);
                } catch (...) {
                    // An unreachable machine is simply not listed.
                }
                // Stands after the catch so that a failed scan is counted too; otherwise the
                // caller would wait out the whole Timeout. The atomic increment lets exactly one
                // thread see the total.
                if (++*done == total) finished->SetEvent();
            });
        }
        finished->WaitFor(Timeout * 1000);
        // Taken after the wait, so the age of the cache counts from the end of the scan.
        FLastTickCount = platform::GetTickCount();
        FScanned = true;
    }
    {
        // Scans that outlasted the wait may still be adding entries.
        TCriticalSectionGuard guard(FServicesCS);
        // Only machines where a matching service was found are listed.
        work.Clear();
        if (FCachedServerList) {
            auto it = FCachedServerList->find(Lower(Keywords));
            if (it != FCachedServerList->end())
                for (const std::string& s : it->second)
                    work.Add(s);
        }
    }
    List.Assign(&work);
}

TCRNetManager& CRNetManager() {
    // Built on the first call, which C++ makes safe between threads, and destroyed at program
    // exit, where the destructor waits for running scans.
    static TCRNetManager manager;
    return manager;
}
