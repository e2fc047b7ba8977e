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
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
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

// A stand-in for the cluster's server: a settings file names a cluster
// whose pid file names the process Start gives, as `scripts/testdb start`
// writes them.
class StandInServer {
public:
    explicit StandInServer(const std::function<pid_t()>& Start) {
        std::filesystem::create_directories(FDir.File("data/pg"));
        std::ofstream(FDir.File("cluster")) << FDir.File("data") << "\n";
        const char* old = std::getenv("TESTDB_ENV");
        if (old) FOldEnv = old;
        ::setenv("TESTDB_ENV", FDir.File("env").c_str(), 1);
        FPid = Start();
        std::ofstream(FDir.File("data/pg/postmaster.pid")) << FPid << "\n" << FDir.File("data") << "\n";
    }
    ~StandInServer() {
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
    std::string File(const std::string& Name) const { return FDir.File(Name); }

private:
    testsupport::TempDir FDir;
    std::string FOldEnv;
    pid_t FPid = 0;
};

// A server that keeps starting processes (a server forking a backend for
// each session logging in), each one starting one of its own.
pid_t StartForkingServer() {
    const char* argv[] = {"sh", "-c", "for i in $(seq 400); do sh -c 'sleep 600' & done; wait", nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return 0;
    return pid;
}

// Whether the process has a stop signal waiting (sent, not yet taken).
bool StopPending(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    const unsigned long long stop = 1ull << (SIGSTOP - 1);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("ShdPnd:", 0) == 0 || line.rfind("SigPnd:", 0) == 0)
            if (std::stoull(line.substr(7), nullptr, 16) & stop) return true;
    return false;
}

} // namespace

// A shell below the server starting a command forks it by vfork and waits
// in the system until the command's program runs: it stops only after
// that. The freeze catches it there, its child not yet running its
// program, and must still end with both stopped.
TEST(FrozenTestServer, AProcessWaitingForItsVforkChildToStartItsProgramStopsOnceTheChildHas) {
    testsupport::TempDir flagDir;
    const std::string flag = flagDir.File("go");
    int waiting = 0; // the process in vfork
    StandInServer server([&] {
        const pid_t pid = ::fork();
        if (pid != 0) return pid > 0 ? pid : 0;
        // Below: only what is safe after fork in a process with threads.
        const pid_t shell = ::fork();
        if (shell == 0) {
            if (::vfork() == 0) {
                // Runs its program only once told to.
                while (::access(flag.c_str(), F_OK) != 0) {
                }
                const char* const sleepArgv[] = {"sleep", "600", nullptr};
                ::execve("/bin/sleep", const_cast<char* const*>(sleepArgv), environ);
                ::_exit(127);
            }
            ::pause();
            ::_exit(0);
        }
        for (;;)
            ::pause();
    });
    ASSERT_GT(server.Pid(), 0);
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        for (const auto& [id, state] : Below(server.Pid()))
            if (Processes()[id].Parent == server.Pid() && Below(id).size() == 1) waiting = id;
        return waiting != 0;
    }));
    // The child starts its program once the shell has been told to stop,
    // not before: the freeze finds it before it does.
    std::thread go([&] {
        if (testsupport::WaitUntil([&] { return StopPending(waiting); }, 60000)) std::ofstream{flag};
    });
    EXPECT_NO_THROW(testsupport::FreezeTestDbServer());
    if (!std::filesystem::exists(flag)) std::ofstream{flag}; // lets a frozen child go on
    go.join();
    EXPECT_EQ(Running(Below(server.Pid())), "");
    testsupport::ThawTestDbServer();
}

TEST(FrozenTestServer, EveryProcessBelowTheServerStopsAlsoOneStartedDuringTheFreezeAndAThawWakesThemAll) {
    StandInServer server(StartForkingServer);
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
