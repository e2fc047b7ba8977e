// A memory cgroup smaller than the machine, and work run inside it.
#include "support/MemoryCgroup.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/Exception.h"

namespace testsupport {

namespace {

const char* const kProcsVariable = "MT_CGROUP_PROCS";
const char* const kAnswerVariable = "MT_CGROUP_ANSWER_FD";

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

// The checks of the running test that have failed so far.
int FailedChecks() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!test) return 0;
    int failed = 0;
    for (int i = 0; i < test->result()->total_part_count(); ++i)
        failed += test->result()->GetTestPartResult(i).failed() ? 1 : 0;
    return failed;
}

// Work's answer, with what it raised as "class: message", and a word when
// checks of Work's own failed (their messages are in the output already).
std::string Answer(const std::function<std::string()>& Work) {
    const int failedBefore = FailedChecks();
    try {
        std::string answer = Work();
        if (FailedChecks() > failedBefore) answer += " (with failed expectations)";
        return answer;
    } catch (const Exception& e) {
        return std::string(e.ClassName()) + ": " + e.Message();
    } catch (const std::exception& e) {
        return std::string("std::exception: ") + e.what();
    }
}

void WriteAll(int Fd, const std::string& Text) {
    for (std::size_t at = 0; at < Text.size();) {
        const ssize_t n = write(Fd, Text.data() + at, Text.size() - at);
        if (n <= 0) _exit(1);
        at += static_cast<std::size_t>(n);
    }
}

// What the child wrote to the pipe, or how it ended without a whole answer;
// a child still at work after Deadline is killed.
std::string Collect(int ReadFd, pid_t Child, std::chrono::seconds Deadline) {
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
        pollfd fd{ReadFd, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue; // the deadline still holds
        char buffer[256];
        const ssize_t n = read(ReadFd, buffer, sizeof buffer);
        if (n <= 0) break; // the child closed its end: it has ended
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    close(ReadFd);
    if (late) kill(Child, SIGKILL);
    int status = 0;
    waitpid(Child, &status, 0);
    if (late) return "no answer within " + std::to_string(Deadline.count()) + " s";
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "ended with status " + std::to_string(WEXITSTATUS(status)) + " after: " + answer;
    return answer;
}

} // namespace

MemoryCgroup::MemoryCgroup(std::size_t Bytes) {
    // The program RunTestIn started: the cgroup it was started into.
    if (const char* procs = std::getenv(kProcsVariable)) {
        Procs = procs;
        Dir = Procs.substr(0, Procs.rfind('/'));
        return;
    }
    static std::atomic<int> made{0};
    const std::string name = "/mt-test-" + std::to_string(getpid()) + "-" + std::to_string(made++);
    for (const char* root : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}) {
        if (!HasMemoryController(root)) continue;
        const std::string dir = root + name;
        if (mkdir(dir.c_str(), 0755) != 0) continue;
        if (WriteFile(dir + "/memory.max", std::to_string(Bytes)) &&
            WriteFile(dir + "/memory.swap.max", "0")) {
            Dir = dir;
            Procs = dir + "/cgroup.procs";
            FOwned = true;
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
    Dir = dir;
    Procs = dir + "/cgroup.procs";
    FOwned = true;
}

MemoryCgroup::~MemoryCgroup() {
    if (FOwned) rmdir(Dir.c_str());
}

std::string RunForkedIn(const MemoryCgroup& Cgroup, const std::function<std::string()>& Work,
                        std::chrono::seconds Deadline) {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    std::fflush(nullptr); // so that the child does not print it again
    const pid_t pid = fork();
    if (pid < 0) return "no fork";
    if (pid == 0) {
        close(fds[0]);
        WriteAll(fds[1], WriteFile(Cgroup.Procs, "0") ? Answer(Work) : "cannot enter the cgroup");
        std::fflush(nullptr); // what Work printed, its failed checks with it
        _exit(0);
    }
    close(fds[1]);
    return Collect(fds[0], pid, Deadline);
}

void RunTestConfined(std::size_t Bytes, const std::function<void()>& Table) {
    const MemoryCgroup cgroup(Bytes);
    if (!cgroup.Made()) return Table();
    EXPECT_EQ(RunTestIn(cgroup,
                        [&] {
                            Table();
                            return std::string("done");
                        }),
              "done");
}

std::string RunTestIn(const MemoryCgroup& Cgroup, const std::function<std::string()>& Work) {
    // The program started below: enter, work, answer, end.
    if (const char* procs = std::getenv(kProcsVariable)) {
        const char* fd = std::getenv(kAnswerVariable);
        const int answerFd = fd ? std::atoi(fd) : 2;
        WriteAll(answerFd, WriteFile(procs, "0") ? Answer(Work) : "cannot enter the cgroup");
        std::fflush(nullptr); // what Work printed, its failed checks with it
        _exit(0);
    }
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!test) return "no test runs";
    // Everything the child needs is made before the fork: it only moves
    // descriptors and starts the program.
    std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    constexpr int kAnswerFd = 100;
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        environment.emplace_back(*e);
    environment.push_back(std::string(kProcsVariable) + "=" + Cgroup.Procs);
    environment.push_back(std::string(kAnswerVariable) + "=" + std::to_string(kAnswerFd));
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, filter.data(), nullptr};
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return "no pipe";
    const pid_t pid = fork();
    if (pid < 0) return "no fork";
    if (pid == 0) {
        // The answer's end of the pipe is the one descriptor of it that
        // stays open across the exec; the test's own output goes with this
        // test's, so that a failed check there shows its message here.
        if (dup2(fds[1], kAnswerFd) < 0) _exit(1);
        execve(self, argv, envp.data());
        _exit(127);
    }
    close(fds[1]);
    return Collect(fds[0], pid, std::chrono::seconds(600));
}

} // namespace testsupport
