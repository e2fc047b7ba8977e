// Starting and stopping a local cluster as a service of the server
// enumerator, on a throwaway cluster of this test made with PostgreSQL's
// cluster tools under a configuration folder of its own.
#include "data/access/CRServerEnumerator.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

namespace fs = std::filesystem;

namespace {

// Runs a command line through the shell and returns its output, standard error included, with the
// newlines at the end stripped so a result compares directly with a plain string. The exit status
// is dropped, so callers judge success by the text or by what is on disk. If the pipe cannot be
// opened the result is empty.
std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen((command + " 2>&1").c_str(), "r")) {
        char buf[256];
        while (size_t n = std::fread(buf, 1, sizeof buf, p))
            out.append(buf, n);
        ::pclose(p);
    }
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

struct ClusterService : ::testing::Test {
    testsupport::TempDir dir;
    // At most six random digits, for example mt4711, so that runs on one machine are unlikely to
    // share a cluster name. Members initialise in declaration order: name must stand before
    // service, and dir before conf and run.
    std::string name = "mt" + std::to_string(std::random_device()() % 1000000);
    // The version in this name has to match the 15 given to pg_createcluster and pg_ctlcluster
    // below.
    std::string service = "postgresql@15-" + name;
    std::string conf = dir.Path() + "/etc", run = dir.Path() + "/run";
    testsupport::ReservedPort port;
    TCRNetManager manager;
    bool made = false;

    void SetUp() override {
        // The server runs as postgres: it reaches its folders through ours.
        fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        fs::create_directories(run);
        fs::create_directories(conf);
        // The server puts its socket in this folder, so its user must own it. Changing the owner
        // needs root rights; without them the set-up ends here.
        ASSERT_EQ(std::system(("chown postgres " + run).c_str()), 0);
        // The empty listen_addresses turns TCP off and leaves the socket as the way in. What
        // follows the double dash goes to initdb, where trust lets psql connect without a
        // password.
        const std::string made_text =
            Shell("PG_CLUSTER_CONF_ROOT=" + conf + " pg_createcluster -u postgres -d " + dir.Path() +
                  "/data -s " + run + " -l " + dir.Path() + "/server.log -p " +
                  std::to_string(port.Number()) + " -o listen_addresses= 15 " + name + " -- -A trust");
        // Shell hides the exit status, so the configuration file is the proof of success. The flag
        // also tells TearDown whether there is a cluster to stop.
        made = fs::exists(conf + "/15/" + name + "/postgresql.conf");
        ASSERT_TRUE(made) << made_text;
        manager.ClusterConfigDir = conf;
        manager.SocketDirs = {run};
    }
    void TearDown() override {
        // TearDown also runs after a failed SetUp, hence the guard. An immediate stop skips the
        // clean shutdown, which is enough for data that is thrown away.
        if (made) Shell("PG_CLUSTER_CONF_ROOT=" + conf + " pg_ctlcluster 15 " + name + " stop -m immediate");
    }
    std::string Show(const std::string& setting) {
        // The port comes from the cluster's own configuration. Unaligned, tuples-only output
        // without a startup file leaves the bare value.
        return Shell("psql -X -A -t -h " + run + " -p $(sed -n 's/^port *= *\\([0-9]*\\).*/\\1/p' " + conf +
                     "/15/" + name + "/postgresql.conf) -U postgres -d postgres -c 'show " + setting + "'");
    }
};

TEST_F(ClusterService, StartsAndStopsAConfiguredCluster) {
    EXPECT_EQ(manager.GetServiceStatus("", service), ssStopped);
    manager.ServiceStart("localhost", service, "-c max_connections=7");
    EXPECT_EQ(manager.GetServiceStatus("", service), ssRunning);
    EXPECT_EQ(Show("max_connections"), "7"); // the parameters reach the server
    // A second start is the tool's refusal, not a silent success.
    EXPECT_NE(testsupport::ErrorOf([&] { manager.ServiceStart("", service, ""); }).find("already running"),
              std::string::npos);
    manager.ServiceStop("", service);
    EXPECT_EQ(manager.GetServiceStatus("", service), ssStopped);
    EXPECT_NE(testsupport::ErrorOf([&] { manager.ServiceStop("", service); }).find("Cannot stop the service"),
              std::string::npos);
    // It starts again without parameters, with its own settings.
    manager.ServiceStart("", service, "");
    EXPECT_EQ(manager.GetServiceStatus("", service), ssRunning);
    // The 7 of the first start was not stored in the cluster.
    EXPECT_EQ(Show("max_connections"), "100");
    manager.ServiceStop("", service);
}

TEST_F(ClusterService, WhatIsNotAConfiguredClusterIsRefusedByName) {
    // The first name has the right form but no configuration, the second lacks the version and
    // cluster form. The third must fail for its server, although this folder has no cluster called
    // main either.
    const struct {
        const char* Server;
        const char* Service;
        const char* Error;
    } cases[] = {
        {"", "postgresql@15-nosuch", "is not a configured PostgreSQL cluster"},
        {"", "postgresql-5432", "is not a configured PostgreSQL cluster"},
        {"db.example", "postgresql@15-main", "another machine"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Service);
        EXPECT_NE(testsupport::ErrorOf([&] { manager.ServiceStart(c.Server, c.Service, ""); }).find(c.Error),
                  std::string::npos);
        EXPECT_NE(testsupport::ErrorOf([&] { manager.ServiceStop(c.Server, c.Service); }).find(c.Error),
                  std::string::npos);
    }
    EXPECT_EQ(manager.GetServiceStatus("", service), ssStopped);
}

} // namespace
