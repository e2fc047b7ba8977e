// A memory cgroup smaller than the machine, for a test that must show a
// runaway size stopped by its bound, limit or budget rather than by the
// kernel: the test runs itself again inside the cgroup and checks that the
// process answered.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace testsupport {

// A cgroup of its own (v2, else v1) limited to Bytes, removed when the
// object goes; Dir is empty when this machine gives none (not root, no
// memory controller).
struct MemoryCgroup {
    // What the instrumented build holds beside the program's own memory: the
    // address checker keeps freed blocks aside (256 MB at most) and a shadow
    // of an eighth of what is in use.
#if defined(__SANITIZE_ADDRESS__)
    static constexpr std::size_t kInstrumentationBytes = std::size_t(320) << 20;
#else
    static constexpr std::size_t kInstrumentationBytes = 0;
#endif
    // A generated table of sizes: far below the machine, far above what
    // an ordinary report or script takes.
    static constexpr std::size_t kTableBytes = (std::size_t(768) << 20) + kInstrumentationBytes;

    std::string Dir, Procs;

    explicit MemoryCgroup(std::size_t Bytes) {
        const std::string name = "/mt-sizes-" + std::to_string(getpid());
        for (const char* root : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}) {
            if (!HasMemoryController(root)) continue;
            const std::string dir = root + name;
            if (mkdir(dir.c_str(), 0755) != 0) continue;
            if (Write(dir + "/memory.max", std::to_string(Bytes)) && Write(dir + "/memory.swap.max", "0")) {
                Dir = dir;
                Procs = dir + "/cgroup.procs";
                return;
            }
            rmdir(dir.c_str());
        }
        const std::string dir = std::string("/sys/fs/cgroup/memory") + name;
        if (mkdir(dir.c_str(), 0755) != 0) return;
        if (!Write(dir + "/memory.limit_in_bytes", std::to_string(Bytes))) {
            rmdir(dir.c_str());
            return;
        }
        Dir = dir;
        Procs = dir + "/cgroup.procs";
    }
    ~MemoryCgroup() {
        if (!Dir.empty()) rmdir(Dir.c_str());
    }
    MemoryCgroup(const MemoryCgroup&) = delete;
    MemoryCgroup& operator=(const MemoryCgroup&) = delete;

    // Runs this test program's test Filter again inside the cgroup, with
    // the environment variable Flag set so that the test knows it is the
    // confined run; answers "exit N" or "killed by signal N".
    std::string RunSelf(const std::string& Filter, const char* Flag) const {
        const pid_t pid = fork();
        if (pid < 0) return "no fork";
        if (pid == 0) {
            if (!Write(Procs, "0")) _exit(125);
            setenv(Flag, "1", 1);
            const std::string filter = "--gtest_filter=" + Filter;
            char exe[] = "/proc/self/exe";
            char* const argv[] = {exe, const_cast<char*>(filter.c_str()), nullptr};
            execv(exe, argv);
            _exit(126);
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0)
            if (errno != EINTR) return "lost the child";
        if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
        return "exit " + std::to_string(WEXITSTATUS(status));
    }

private:
    static bool Write(const std::string& File, const std::string& Text) {
        std::ofstream out(File);
        out << Text;
        out.flush();
        return static_cast<bool>(out);
    }
    static bool HasMemoryController(const std::string& Root) {
        std::ifstream in(Root + "/cgroup.controllers");
        const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return all.find("memory") != std::string::npos;
    }
};

} // namespace testsupport
