// The server lister on this system: clusters found by their configuration
// folders and server sockets, laid out in a temporary folder, and the net
// manager's keyword scan with its cache.
#include "data/access/AccessAssert.h"
#include "data/access/CRServerEnumerator.h"
#include "framework/Strings.h"
#include "platform/Socket.h"
#include "platform/Threads.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// A bound Unix socket at Path, as a running server leaves it.
struct SocketFile {
    int fd = -1;
    explicit SocketFile(const std::string& Path) {
        // The socket is bound but never listens, so no client could connect to it. A server
        // counted as running in these tests is therefore recognized by the socket's presence
        // alone.
        fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // The copy is cut to the size of sun_path and always ends in a zero, so an overlong
        // temporary path cannot write past the field.
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", Path.c_str());
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << Path;
    }
    // Closing the descriptor does not remove the socket's file; that stays in its folder.
    ~SocketFile() { ::close(fd); }
};

struct Machine : ::testing::Test {
    testsupport::TempDir dir;
    // Both paths are built from dir, which therefore has to be declared before them.
    std::string conf = dir.Path() + "/etc", run = dir.Path() + "/run";
    TCRNetManager manager;

    // Points the manager at the temporary folders, so clusters installed on the machine running
    // the tests do not show up. Only the socket folder is made here; the configuration folder
    // comes into being with the first Cluster call.
    void SetUp() override {
        fs::create_directories(run);
        manager.ClusterConfigDir = conf;
        manager.SocketDirs = {run};
    }
    // Lays out version/name/postgresql.conf under the configuration folder. The two folder names
    // make up the service name: 15 and main become postgresql@15-main.
    void Cluster(const std::string& version, const std::string& name, const std::string& settings) {
        fs::create_directories(conf + "/" + version + "/" + name);
        std::ofstream(conf + "/" + version + "/" + name + "/postgresql.conf") << settings;
    }
    std::vector<std::string> Listed(const std::string& keywords, int timeout = 5, int cache = 0) {
        TStringList list;
        // The entry put in beforehand shows that GetServerList empties the list it is given, even
        // when it finds nothing.
        list.Add("stale");
        platform::Sleep(5); // older than a cache time-out of 0 s
        manager.GetServerList(list, keywords, timeout, cache);
        std::vector<std::string> out;
        for (int i = 0; i < list.Count(); ++i)
            out.push_back(list.Strings(i));
        return out;
    }
};

} // namespace

TEST(ServerEnumerator, ServiceStatesAndCommandLineArguments) {
    EXPECT_EQ(ServiceStatusToCurrentStatus(1), ssStopped);
    EXPECT_EQ(ServiceStatusToCurrentStatus(4), ssRunning);
    EXPECT_EQ(ServiceStatusToCurrentStatus(7), ssPaused);
    EXPECT_EQ(testsupport::ErrorOf([] { ServiceStatusToCurrentStatus(8); }), "Unknown service status $8 (8)");
    // The message gives the number in hexadecimal and then in decimal, so 0x1F reads $1F (31).
    EXPECT_EQ(testsupport::ErrorOf([] { ServiceStatusToCurrentStatus(0x1F); }),
              "Unknown service status $1F (31)");

    struct Case {
        std::string line;
        std::vector<std::string> args;
    };
    // Quotes group blanks into an argument and are dropped, also in the middle of a word: y"z w"v
    // gives yz wv. The empty pair before x adds nothing to it.
    for (const Case& c : {Case{R"(a "b c" d)", {"a", "b c", "d"}}, Case{R"(  ""x  y"z w"v )", {"x", "yz wv"}},
                          Case{"", {}}}) {
        std::vector<std::string> args;
        std::string arg;
        size_t p = 0;
        // Each call returns the position where the next one goes on, and an empty argument marks
        // the end of the line.
        while ((p = GetParamStr(p, arg, c.line)), !arg.empty())
            args.push_back(arg);
        EXPECT_EQ(args, c.args) << c.line;
    }

    TCRServerEnumerator base;
    Variant v;
    // The base lister knows no properties and no servers: asking for a property raises, while
    // asking for servers just empties the list.
    EXPECT_THROW(base.GetProp(1, v), ::EAccessAssertion);
    TStringList list;
    list.Add("x");
    base.GetServerList(list);
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(Machine, ClustersAreServicesRunningWhileTheirSocketExists) {
    Cluster("15", "main", "# the default port\nport = 5999 # local\n");
    // This cluster writes its port without blanks and names its own socket folders. Its socket is
    // found in elsewhere and not in the common folder; the entry starting with @ is no folder to
    // look in.
    Cluster("16", "other",
            "port=6001\nunix_socket_directories = '" + dir.Path() + "/elsewhere, @abstract'\n");
    Cluster("16", "broken", ""); // no port: the default one
    fs::create_directories(dir.Path() + "/elsewhere");
    SocketFile main(run + "/.s.PGSQL.5999");
    SocketFile other(dir.Path() + "/elsewhere/.s.PGSQL.6001");
    // No cluster is configured for port 7000, so this socket gets a service of its own, named
    // after the port.
    SocketFile lone(run + "/.s.PGSQL.7000");
    // The lock file beside the socket shares the beginning of its name and must not be listed as
    // another server.
    std::ofstream(run + "/.s.PGSQL.7000.lock") << "pid";

    const TCRServicesInfo services = manager.GetServiceNames("");
    std::vector<std::string> seen;
    for (const TCRServiceInfo& s : services)
        seen.push_back(s.ServiceName + "|" + s.DisplayName + "|" + std::to_string(s.Status));
    // Status 3 goes to the servers with a socket and 0 to the cluster without one. The clusters
    // come first, with 16-broken before 16-other although it was made later, and the lone socket
    // follows.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "postgresql@15-main|PostgreSQL Cluster 15-main (port 5999)|3",
                        "postgresql@16-broken|PostgreSQL Cluster 16-broken (port 5432)|0",
                        "postgresql@16-other|PostgreSQL Cluster 16-other (port 6001)|3",
                        "postgresql-7000|PostgreSQL server on " + run + "/.s.PGSQL.7000 (port 7000)|3",
                    }));
    // The local host name is accepted for this machine just like the empty name above; any other
    // name, as below, raises.
    EXPECT_EQ(manager.GetServiceStatus(platform::LocalHostName(), "postgresql@16-broken"), ssStopped);
    EXPECT_NE(testsupport::ErrorOf([&] { manager.GetServiceNames("db.example"); }).find("another machine"),
              std::string::npos);
    // Services are listed and their state is read, but starting or stopping one raises an error
    // here.
    EXPECT_NE(testsupport::ErrorOf([&] { manager.ServiceStart("", "postgresql@15-main", "-w"); }),
              "no error");
    EXPECT_NE(testsupport::ErrorOf([&] { manager.ServiceStop("", "postgresql@15-main"); }), "no error");
}

TEST_F(Machine, AKeywordScanListsThisMachineWhenAServiceMatches) {
    // Nothing waited for: nothing listed, nothing scanned.
    Cluster("15", "main", "port = 5999\n");
    EXPECT_TRUE(Listed("postgresql", 0).empty());
    // No matching service: not even this machine is listed.
    EXPECT_TRUE(Listed("mysql").empty());
    // The display name counts too ("cluster" is only in it); keywords are
    // lines, matched as written.
    const std::vector<std::string> here{platform::LocalHostName()};
    // The first line matches nothing and the second matches the display name, so one matching
    // keyword is enough.
    EXPECT_EQ(Listed("oracle\ncluster 15-main"), here);
    // Fails on the capital C: the names are compared in lower case while the keyword is left as
    // written.
    EXPECT_TRUE(Listed("Cluster 15-main").empty());
    EXPECT_EQ(Listed("postgresql"), here);

    // Within the cache time-out nothing is scanned again.
    TCRNetManager other;
    other.ClusterConfigDir = conf;
    other.SocketDirs = {run};
    TStringList list;
    other.GetServerList(list, "postgresql", 5, 120);
    EXPECT_EQ(list.Count(), 1);
    fs::remove_all(conf);
    // The first answer may be kept for 120 s and would still name this machine. Only after
    // clearing it does the next call have to look again, and by then the configuration is gone.
    other.ClearCachedServerList();
    other.GetServerList(list, "postgresql", 5, 120);
    EXPECT_EQ(list.Count(), 0); // the answer is the cache's, and it was cleared
}
