// Freezing the test cluster's server: every process below it stops, also
// one it starts while the freeze is under way, and a thaw wakes them all.
#include "support/TestDb.h"
#include "support/TestSupport.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

// State letter and parent of every process, as /proc has them now.
struct Process {
    char State;
    int Parent;
};
std::map<int, Process> Processes() {
    std::map<int, Process> all;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string line;
        if (!std::getline(in, line) || line.rfind(')') == std::string::npos) continue;
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        Process p{};
        if (rest >> p.State >> p.Parent) all[std::stoi(name)] = p;
    }
    return all;
}

// The processes below pid with their states.
std::map<int, char> Below(int pid) {
    const auto all = Processes();
    std::map<int, char> found;
    std::vector<int> next{pid};
    while (!next.empty()) {
        const int p = next.back();
        next.pop_back();
        for (const auto& [id, process] : all)
            if (process.Parent == p) {
                found[id] = process.State;
                next.push_back(id);
            }
    }
    return found;
}

std::string Running(const std::map<int, char>& processes) {
    std::string list;
    for (const auto& [id, state] : processes)
        if (state != 'T' && state != 'Z') list += std::to_string(id) + state + " ";
    return list;
}

// A stand-in for the cluster's server that keeps starting processes (a
// server forking a backend for each session logging in), each one
// starting one of its own: a settings file names a cluster whose pid file
// names it, as `scripts/testdb start` writes them.
class ForkingServer {
public:
    ForkingServer() {
        std::filesystem::create_directories(FDir.File("data/pg"));
        std::ofstream(FDir.File("cluster")) << FDir.File("data") << "\n";
        const char* old = std::getenv("TESTDB_ENV");
        if (old) FOldEnv = old;
        ::setenv("TESTDB_ENV", FDir.File("env").c_str(), 1);
        const char* argv[] = {"sh", "-c", "for i in $(seq 400); do sh -c 'sleep 600' & done; wait", nullptr};
        if (::posix_spawn(&FPid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            FPid = 0;
        std::ofstream(FDir.File("data/pg/postmaster.pid")) << FPid << "\n" << FDir.File("data") << "\n";
    }
    ~ForkingServer() {
        if (FPid > 0) {
            // Only the processes of this test, each by its id, once none
            // of them can start another: a process killed while its child
            // is being forked leaves that child behind.
            try {
                testsupport::FreezeTestDbServer();
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
            for (const auto& [id, state] : Below(FPid))
                ::kill(id, SIGKILL);
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
        }
        if (FOldEnv.empty())
            ::unsetenv("TESTDB_ENV");
        else
            ::setenv("TESTDB_ENV", FOldEnv.c_str(), 1);
    }
    int Pid() const { return FPid; }

private:
    testsupport::TempDir FDir;
    std::string FOldEnv;
    pid_t FPid = 0;
};

} // namespace

TEST(FrozenTestServer, EveryProcessBelowTheServerStopsAlsoOneStartedDuringTheFreezeAndAThawWakesThemAll) {
    ForkingServer server;
    ASSERT_GT(server.Pid(), 0);
    // Frozen while it starts processes as fast as it can.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Below(server.Pid()).size() >= 20; }));
    testsupport::FreezeTestDbServer();
    EXPECT_EQ(Processes()[server.Pid()].State, 'T');
    const auto frozen = Below(server.Pid());
    EXPECT_EQ(Running(frozen), "");
    // Nothing is started while it is frozen.
    EXPECT_EQ(Below(server.Pid()).size(), frozen.size());

    testsupport::ThawTestDbServer();
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        auto all = Below(server.Pid());
        all[server.Pid()] = Processes()[server.Pid()].State;
        for (const auto& [id, state] : all)
            if (state == 'T') return false;
        return true;
    }));
}
