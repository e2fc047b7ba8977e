// Child processes confined to a memory cgroup, for the tests of runaway work.
#include "support/ConfinedRun.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <fstream>
#include <iterator>

namespace testsupport {

namespace {

// Runs a callback in a forked child and turns whatever happens to it into one string. MemoryCgroup
// prepares the limit first: its constructor makes a cgroup directory and writes the limit, leaving
// FDir and FProcs empty if that fails. RunInChild then forks; the child enters the cgroup through
// FProcs before it calls the body and sends the answer down a pipe, while the parent reads until
// end of file or the deadline and reaps the child. The cgroup must outlive that call, since its
// directory can be removed only once no process is left in it.
bool WriteFile(const std::string& File, const std::string& Text) {
    std::ofstream out(File);
    out << Text;
    out.flush();
    return static_cast<bool>(out);
}

bool HasMemoryController(const std::string& Root) {
    std::ifstream in(Root + "/cgroup.controllers");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return all.find("memory") != std::string::npos;
}

} // namespace

MemoryCgroup::MemoryCgroup(std::size_t Bytes) {
    static int made = 0;
    // The process id keeps test programs running side by side apart, the counter several cgroups
    // of one program: process 4711 makes "/mt-confined-4711-1", then "/mt-confined-4711-2".
    const std::string name = "/mt-confined-" + std::to_string(getpid()) + "-" + std::to_string(++made);
    for (const char* root : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}) {
        if (!HasMemoryController(root)) continue;
        const std::string dir = root + name;
        if (mkdir(dir.c_str(), 0755) != 0) continue;
        // Both limits must take: with swap left open, a runaway body could be paged out for a long
        // time instead of being killed. On failure the directory is removed and the next root
        // tried.
        if (WriteFile(dir + "/memory.max", std::to_string(Bytes)) &&
            WriteFile(dir + "/memory.swap.max", "0")) {
            FDir = dir;
            FProcs = dir + "/cgroup.procs";
            return;
        }
        rmdir(dir.c_str());
    }
    const std::string dir = std::string("/sys/fs/cgroup/memory") + name;
    if (mkdir(dir.c_str(), 0755) != 0) return;
    if (!WriteFile(dir + "/memory.limit_in_bytes", std::to_string(Bytes))) {
        rmdir(dir.c_str());
        return;
    }
    FDir = dir;
    FProcs = dir + "/cgroup.procs";
}

MemoryCgroup::~MemoryCgroup() {
    if (!FDir.empty()) rmdir(FDir.c_str());
}

std::string RunInChild(const std::function<std::string()>& Body, std::chrono::seconds Deadline,
                       const MemoryCgroup* Cgroup) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return "no pipe";
    const pid_t pid = fork();
    if (pid < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return "no fork";
    }
    if (pid == 0) {
        close(pipeFds[0]);
        std::string answer;
        // Entering comes before Body because memory is charged to the cgroup a process is in when
        // it allocates. A failed entry fills the answer, which skips the body.
        if (Cgroup && Cgroup->Made() && !WriteFile(Cgroup->Procs(), "0")) answer = "cannot enter the cgroup";
        if (answer.empty()) {
            try {
                answer = Body();
            } catch (const std::exception& e) {
                answer = std::string("raised: ") + e.what();
            }
        }
        const ssize_t written = write(pipeFds[1], answer.data(), answer.size());
        // _exit skips the exit handlers and the flushing of stdio buffers copied from the parent,
        // whose output would otherwise appear twice.
        _exit(written == static_cast<ssize_t>(answer.size()) ? 0 : 1);
    }
    // While the parent held its own copy of the write end, read would never report end of file and
    // each run would last until the deadline.
    close(pipeFds[1]);
    std::string answer;
    bool late = false;
    const auto end = std::chrono::steady_clock::now() + Deadline;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            late = true;
            break;
        }
        pollfd fd{pipeFds[0], POLLIN, 0};
        const int r = poll(&fd, 1, static_cast<int>(left.count()));
        if (r < 0) continue; // interrupted: the deadline still holds
        if (r == 0) continue;
        char buffer[256];
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) break; // the child closed its end: it has ended
        answer.append(buffer, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
    if (late) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // Lateness is tested before the signal, because a late child was killed just above and would
    // otherwise be reported as "killed by signal 9".
    if (late) return "no answer within " + std::to_string(Deadline.count()) + " s";
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    return answer;
}

} // namespace testsupport
