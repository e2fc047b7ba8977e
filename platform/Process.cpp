// Running another program through posix_spawn.
#include "platform/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/Dispatcher.h"
#include "platform/Files.h"

extern char** environ;

namespace platform {

int RunProgram(const std::vector<std::string>& argv, std::string* error, std::string* errorOutput) {
    if (argv.empty() || argv[0].empty()) {
        if (error) *error = "no program given";
        return -1;
    }
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        if (error) *error = std::strerror(errno);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);

    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        if (error) *error = std::strerror(rc);
        return -1;
    }
    std::string captured;
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        captured.append(buf, static_cast<size_t>(n));
        if (captured.size() > 1024) captured.erase(0, captured.size() - 1024);
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (errorOutput) *errorOutput = captured;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (error) *error = "ended by signal " + std::to_string(WTERMSIG(status));
    return -1;
}

int CurrentProcessId() {
    return static_cast<int>(::getpid());
}

bool OpenFileLimits(long& soft, long& hard) {
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return false;
    soft = r.rlim_cur == RLIM_INFINITY ? -1 : static_cast<long>(r.rlim_cur);
    hard = r.rlim_max == RLIM_INFINITY ? -1 : static_cast<long>(r.rlim_max);
    return true;
}

bool SetOpenFileLimit(long soft) {
    rlimit r{};
    if (soft < 0 || ::getrlimit(RLIMIT_NOFILE, &r) != 0) return false;
    if (r.rlim_max != RLIM_INFINITY && static_cast<rlim_t>(soft) > r.rlim_max) return false;
    r.rlim_cur = static_cast<rlim_t>(soft);
    return ::setrlimit(RLIMIT_NOFILE, &r) == 0;
}

long RaiseOpenFileLimit() {
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return -1;
    if (r.rlim_cur != r.rlim_max) {
        rlimit raised = r;
        raised.rlim_cur = r.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) r = raised;
    }
    return r.rlim_cur == RLIM_INFINITY ? -1 : static_cast<long>(r.rlim_cur);
}

namespace {

int gPipeSinais[2] = {-1, -1};

constexpr int kSinaisDeParada[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

std::mutex& TravaSinais() {
    static std::mutex m;
    return m;
}

std::function<void(int)>& AoParar() {
    static std::function<void(int)> f;
    return f;
}

extern "C" void SinalDeParada(int signal) {
    const int salvo = errno;
    const unsigned char numero = static_cast<unsigned char>(signal);
    // A full pipe already holds a stop to act on.
    [[maybe_unused]] const ssize_t n = ::write(gPipeSinais[1], &numero, 1);
    errno = salvo;
}

void LeSinais() {
    for (;;) {
        unsigned char numero = 0;
        const ssize_t n = ::read(gPipeSinais[0], &numero, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        const int sinal = numero;
        // A stop is never dropped, and nothing leaves the thread, where it
        // would end the process without the orderly stop.
        Dispatcher::Instance().QueueSurely([sinal] {
            std::function<void(int)> f;
            {
                std::lock_guard<std::mutex> trava(TravaSinais());
                f = AoParar();
            }
            if (f) f(sinal);
        });
    }
}

} // namespace

void HandleStopSignals(std::function<void(int signal)> onStop) {
    std::lock_guard<std::mutex> trava(TravaSinais());
    AoParar() = std::move(onStop);
    if (gPipeSinais[0] >= 0) return;
    if (::pipe2(gPipeSinais, O_CLOEXEC) != 0) return;
    ::fcntl(gPipeSinais[1], F_SETFL, ::fcntl(gPipeSinais[1], F_GETFL) | O_NONBLOCK);
    // The reader lives as long as the process; it holds nothing to free.
    std::thread(LeSinais).detach();
    struct sigaction sa {};
    sa.sa_handler = SinalDeParada;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    // Each of them would end the process in the middle of the terminals'
    // traffic: a line stored whose confirmation never went out, a log cut
    // short.
    for (const int sinal : kSinaisDeParada)
        ::sigaction(sinal, &sa, nullptr);
}

void UnblockStandardStreams() {
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) continue;
        if (S_ISSOCK(st.st_mode)) {
            // A socket's send time-out belongs to the socket, not to the
            // descriptor: it bounds every write to it.
            timeval espera{kStandardStreamWaitMs / 1000, (kStandardStreamWaitMs % 1000) * 1000};
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &espera, sizeof espera);
            continue;
        }
        if (!S_ISFIFO(st.st_mode)) continue;
        // O_NONBLOCK on the descriptor inherited would change the parent's
        // too (they share one open file description): a pipe opened again
        // through /proc is a description of this process's own.
        const std::string caminho = "/proc/self/fd/" + std::to_string(fd);
        const int proprio = ::open(caminho.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (proprio < 0) continue;
        ::dup2(proprio, fd);
        ::close(proprio);
    }
}

void WriteStandardError(const std::string& line) {
    static std::mutex trava;
    static bool semEspera = false; // the last line found no room
    std::lock_guard<std::mutex> g(trava);
    const std::string bytes = line + "\n";
    size_t feito = 0;
    const auto limite = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStandardStreamWaitMs);
    while (feito < bytes.size()) {
        const auto resta =
            std::chrono::duration_cast<std::chrono::milliseconds>(limite - std::chrono::steady_clock::now());
        const int espera = semEspera ? 0 : static_cast<int>(std::max<long long>(resta.count(), 0));
        int erro = 0;
        const int64_t n = files::WriteNoWait(STDERR_FILENO, bytes.data() + feito,
                                             static_cast<int64_t>(bytes.size() - feito), espera, erro);
        if (n <= 0) {
            semEspera = true;
            return;
        }
        feito += static_cast<size_t>(n);
    }
    semEspera = false;
}

} // namespace platform
