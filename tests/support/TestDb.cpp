// Settings of the test cluster and a psql runner.
#include "support/TestDb.h"

#include "support/TestSupport.h"

#include <signal.h>
#include <sys/wait.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace testsupport {

namespace {

std::map<std::string, std::string> ReadEnvFile() {
    const char* path = std::getenv("TESTDB_ENV");
    if (!path || !*path)
        throw std::runtime_error("TESTDB_ENV is not set: run database tests through ctest (fixture testdb)");
    std::ifstream in(path);
    if (!in) throw std::runtime_error(std::string("cannot read the test database settings ") + path);
    std::map<std::string, std::string> values;
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

// Single quotes for the shell: everything we pass is test data we wrote.
std::string ShellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

PsqlResult RunCommand(const std::string& command) {
    PsqlResult result;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
    if (!pipe) throw std::runtime_error("cannot start psql");
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
        result.Output.append(buffer.data(), n);
    int status = pclose(pipe.release());
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    while (!result.Output.empty() && (result.Output.back() == '\n' || result.Output.back() == '\r'))
        result.Output.pop_back();
    return result;
}

// The folder `scripts/testdb start` wrote the settings file into.
std::string TestDbDir() {
    const char* path = std::getenv("TESTDB_ENV");
    if (!path || !*path) throw std::runtime_error("TESTDB_ENV is not set");
    std::string dir(path);
    const auto slash = dir.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
}

void RunTestDbScript(const std::string& arguments) {
    const auto r = RunCommand(ShellQuote(SourceDir() + "/scripts/testdb") + " " + arguments);
    if (r.ExitCode != 0) throw std::runtime_error("scripts/testdb " + arguments + " failed: " + r.Output);
}

} // namespace

const TestDbSettings& TestDb() {
    static const TestDbSettings settings = [] {
        auto v = ReadEnvFile();
        TestDbSettings s;
        s.Host = v["TESTDB_HOST"];
        s.Port = std::atoi(v["TESTDB_PORT"].c_str());
        s.Database = v["TESTDB_DATABASE"];
        s.SocketDir = v["TESTDB_SOCKET_DIR"];
        s.ScramUser = v["TESTDB_SCRAM_USER"];
        s.ScramPassword = v["TESTDB_SCRAM_PASSWORD"];
        s.Md5User = v["TESTDB_MD5_USER"];
        s.Md5Password = v["TESTDB_MD5_PASSWORD"];
        s.ClearUser = v["TESTDB_CLEAR_USER"];
        s.ClearPassword = v["TESTDB_CLEAR_PASSWORD"];
        s.TrustUser = v["TESTDB_TRUST_USER"];
        s.TlsUser = v["TESTDB_TLS_USER"];
        s.TlsPassword = v["TESTDB_TLS_PASSWORD"];
        s.Superuser = v["TESTDB_SUPERUSER"];
        s.CaFile = v["TESTDB_CA_FILE"];
        s.OtherCaFile = v["TESTDB_OTHER_CA_FILE"];
        s.GisDatabase = v["TESTDB_GIS_DATABASE"];
        if (s.Host.empty()) throw std::runtime_error("the test database settings name no host");
        return s;
    }();
    return settings;
}

PsqlResult RunPsql(const std::string& sql, const std::string& connectionOptions) {
    const auto& db = TestDb();
    std::string conninfo = "host=" + db.Host + " port=" + std::to_string(db.Port) + " dbname=" + db.Database +
                           " connect_timeout=10 " + connectionOptions;
    return RunCommand("psql -X -q -A -t -v ON_ERROR_STOP=1 " + ShellQuote(conninfo) + " -c " +
                      ShellQuote(sql));
}

std::string RunSuperuserSql(const std::string& sql) {
    const auto& db = TestDb();
    // The socket's name carries the port: without it psql looks for 5432's.
    std::string conninfo = "host=" + db.SocketDir + " port=" + std::to_string(db.Port) +
                           " dbname=" + db.Database + " user=" + db.Superuser;
    auto r =
        RunCommand("psql -X -q -A -t -v ON_ERROR_STOP=1 " + ShellQuote(conninfo) + " -c " + ShellQuote(sql));
    if (r.ExitCode != 0) throw std::runtime_error("superuser SQL failed: " + r.Output);
    return r.Output;
}

void StopTestDbServer(const std::string& mode) {
    RunTestDbScript("server-stop " + ShellQuote(TestDbDir()) + " " + ShellQuote(mode));
}

void StartTestDbServer() {
    RunTestDbScript("server-start " + ShellQuote(TestDbDir()));
}

namespace {

// The state letter ('R', 'S', 'T' stopped, 'Z'...) and the parent of a
// process, from /proc; false when it is gone.
bool ProcessStat(int pid, char& state, int& parent) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return false;
    // The name in parentheses may hold blanks and parentheses: the state
    // follows the last ')'.
    const auto close = line.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream rest(line.substr(close + 1));
    return static_cast<bool>(rest >> state >> parent);
}

// The server's process id, from the pid file in its data folder.
int ServerPid() {
    std::ifstream cluster(TestDbDir() + "/cluster");
    std::string data;
    std::getline(cluster, data);
    std::ifstream pidFile(data + "/pg/postmaster.pid");
    int pid = 0;
    if (!(pidFile >> pid) || pid <= 0)
        throw std::runtime_error("cannot read the test server's process id under " + data);
    return pid;
}

// The children of every process, as /proc has them now.
std::multimap<int, int> Children() {
    std::multimap<int, int> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        char state;
        int parent;
        if (ProcessStat(std::stoi(name), state, parent)) children.emplace(parent, std::stoi(name));
    }
    return children;
}

// Every process below pid (its children, theirs...), as /proc has them now.
std::vector<int> Descendants(int pid) {
    const auto children = Children();
    std::vector<int> found;
    std::vector<int> next{pid};
    while (!next.empty()) {
        const int p = next.back();
        next.pop_back();
        for (auto [it, end] = children.equal_range(p); it != end; ++it) {
            found.push_back(it->second);
            next.push_back(it->second);
        }
    }
    return found;
}

// Whether the child of parent has stopped (or is gone, or ending) by now.
// A process of that number under another parent is another one: ours
// ended and its number was taken again.
bool Stopped(int pid, int parent) {
    char state;
    int now;
    return !ProcessStat(pid, state, now) || now != parent || state == 'T' || state == 'Z' || state == 'X';
}

void Signal(int pid, int signal, const char* name) {
    // A process that ended meanwhile has nothing left to stop or wake.
    if (::kill(pid, signal) != 0 && errno != ESRCH)
        throw std::runtime_error(std::string("cannot send ") + name + " to the test server's process " +
                                 std::to_string(pid) + ": " + std::strerror(errno));
}

} // namespace

void FreezeTestDbServer() {
    // From the top down: a process is stopped only once its parent has
    // stopped. A stopped process starts none, so the children it has then
    // are all it will have, the one it was forking as it stopped among them
    // (a signal takes effect on the way back from the system call, so that
    // child is in /proc by then). A child stopped before its parent would
    // hang the freeze: a process that forked it by vfork (a shell starting
    // a command) waits in the system until the child runs another program,
    // and stops only after that; stopped, the child never does.
    const int server = ServerPid();
    char state;
    int serverParent = 0;
    if (!ProcessStat(server, state, serverParent))
        throw std::runtime_error("the test server's process " + std::to_string(server) + " is gone");
    Signal(server, SIGSTOP, "SIGSTOP");
    if (!WaitUntil([&] { return Stopped(server, serverParent); }))
        throw std::runtime_error("the test server does not stop");
    std::vector<int> stopped{server};
    while (!stopped.empty()) {
        const auto children = Children();
        std::vector<std::pair<int, int>> signalled; // child, parent
        for (int parent : stopped)
            for (auto [it, end] = children.equal_range(parent); it != end; ++it) {
                Signal(it->second, SIGSTOP, "SIGSTOP");
                signalled.emplace_back(it->second, parent);
            }
        stopped.clear();
        for (const auto& child : signalled) {
            const int pid = child.first, parent = child.second;
            if (!WaitUntil([&] { return Stopped(pid, parent); }))
                throw std::runtime_error("the test server's process " + std::to_string(pid) +
                                         " does not stop");
            // Only a stopped process's children are its own for good.
            int now;
            if (ProcessStat(pid, state, now) && now == parent && state == 'T') stopped.push_back(pid);
        }
    }
}

void ThawTestDbServer() {
    const int server = ServerPid();
    for (int pid : Descendants(server))
        Signal(pid, SIGCONT, "SIGCONT");
    Signal(server, SIGCONT, "SIGCONT");
}

void TestDbServerRestarter::Freeze() {
    FFrozen = true;
    FreezeTestDbServer();
}

void TestDbServerRestarter::Thaw() {
    ThawTestDbServer();
    FFrozen = false;
}

TestDbServerRestarter::~TestDbServerRestarter() {
    if (FFrozen) {
        try {
            ThawTestDbServer();
        } catch (const std::exception&) {
            // As below: the next database test reports the hung server.
        }
    }
    if (!FStopped) return;
    try {
        StartTestDbServer();
    } catch (const std::exception&) {
        // Nothing more to do from a destructor: the next database test
        // reports the missing server.
    }
}

void TestDbServerRestarter::Stop(const std::string& mode) {
    FStopped = true;
    StopTestDbServer(mode);
}

void TestDbServerRestarter::Start() {
    StartTestDbServer();
    FStopped = false;
}

} // namespace testsupport
