// The ports reserved for the tests' servers: never given to an outgoing
// connection, never held by anything when reserved, never reserved twice.
#include "support/TestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

using testsupport::EphemeralPortRange;
using testsupport::ReservedPort;

namespace {

// A TCP socket of the test, closed with the object.
class Socket {
public:
    Socket() : FFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~Socket() {
        if (FFd >= 0) ::close(FFd);
    }
    Socket(Socket&& o) noexcept : FFd(o.FFd) { o.FFd = -1; }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // 0, or the errno of the failed bind (no SO_REUSEADDR: as a server that
    // does not ask for it).
    int Bind(in_addr_t address, int port) {
        sockaddr_in a = Address(address, port);
        return ::bind(FFd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : errno;
    }
    int Listen() { return ::listen(FFd, 512) == 0 ? 0 : errno; }
    int Connect(int port) {
        sockaddr_in a = Address(htonl(INADDR_LOOPBACK), port);
        return ::connect(FFd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : errno;
    }
    int LocalPort() const {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        ::getsockname(FFd, reinterpret_cast<sockaddr*>(&a), &len);
        return ntohs(a.sin_port);
    }

private:
    static sockaddr_in Address(in_addr_t address, int port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = address;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        return a;
    }
    int FFd;
};

bool WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    out.close();
    return static_cast<bool>(out);
}

// Enters a network of its own (only a loopback, whose sysctls are its own)
// and a folder of port locks of its own: the machine's range and the other
// test processes' reservations stay untouched. An empty result: done;
// otherwise why not.
std::string EnterPrivateNetwork() {
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
        // Without root, a user namespace gives the rights inside.
        const std::string uid = std::to_string(::geteuid()), gid = std::to_string(::getegid());
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWNS) != 0)
            return std::string("no private network namespace: ") + std::strerror(errno);
        if (!WriteFile("/proc/self/setgroups", "deny") ||
            !WriteFile("/proc/self/uid_map", "0 " + uid + " 1") ||
            !WriteFile("/proc/self/gid_map", "0 " + gid + " 1"))
            return "cannot map the user into its namespace";
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("cannot make the mounts private: ") + std::strerror(errno);
    ::mkdir(testsupport::kPortLocks, 01777);
    if (::mount("tmpfs", testsupport::kPortLocks, "tmpfs", 0, "mode=1777") != 0)
        return std::string("cannot mount a private lock folder: ") + std::strerror(errno);
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq lo{};
    std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = s >= 0 && ::ioctl(s, SIOCGIFFLAGS, &lo) == 0;
    lo.ifr_flags = static_cast<short>(lo.ifr_flags | IFF_UP);
    up = up && ::ioctl(s, SIOCSIFFLAGS, &lo) == 0;
    if (s >= 0) ::close(s);
    return up ? "" : "cannot bring the private loopback up";
}

// Sets the private network's range for outgoing connections.
std::string SetOutgoingRange(int first, int last) {
    return WriteFile("/proc/sys/net/ipv4/ip_local_port_range",
                     std::to_string(first) + " " + std::to_string(last))
               ? ""
               : "cannot set the private range " + std::to_string(first) + "-" + std::to_string(last);
}

struct ChildResult {
    bool Skipped = false;
    std::string Failures; // empty when the body held
};

// Runs body in a child process inside a private network; body returns its
// failures (empty: none). The child is single-threaded, as this test
// program is.
ChildResult InPrivateNetwork(const std::function<std::string()>& body) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {false, "no pipe"};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        std::string text = EnterPrivateNetwork();
        int code = 2;
        if (text.empty()) {
            try {
                text = body();
            } catch (const std::exception& e) {
                text = std::string("exception: ") + e.what();
            }
            code = text.empty() ? 0 : 1;
        }
        if (!text.empty() && ::write(out[1], text.data(), text.size()) < 0) code = 1;
        ::_exit(code);
    }
    ::close(out[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return {false, "the child did not end normally " + text};
    if (WEXITSTATUS(status) == 2) return {true, text};
    return {false, WEXITSTATUS(status) == 0 ? "" : text};
}

#define EXPECT_IN_PRIVATE_NETWORK(body)                                                                      \
    do {                                                                                                     \
        const ChildResult r = InPrivateNetwork(body);                                                        \
        if (r.Skipped) GTEST_SKIP() << r.Failures;                                                           \
        EXPECT_EQ(r.Failures, "");                                                                           \
    } while (0)

} // namespace

// Clients take every port of the range for outgoing connections (as tests
// running beside each other open thousands of loopback links): a port
// picked by binding port 0 and letting it go is taken, a reserved one is
// still there for its server.
TEST(ReservedPort, ClientsTakingEveryOutgoingPortLeaveTheReservedOnesToTheirServers) {
    EXPECT_IN_PRIVATE_NETWORK([]() -> std::string {
        Socket target;
        if (target.Bind(htonl(INADDR_LOOPBACK), 0) || target.Listen()) return "no listener";
        if (std::string e = SetOutgoingRange(40000, 40127); !e.empty()) return e;
        std::vector<ReservedPort> reserved(8);
        int letGo;
        {
            Socket kernelPicked;
            kernelPicked.Bind(htonl(INADDR_LOOPBACK), 0);
            letGo = kernelPicked.LocalPort();
        }
        std::vector<Socket> clients;
        for (;;) {
            Socket c;
            const int e = c.Connect(target.LocalPort());
            if (e == EADDRNOTAVAIL) break;
            if (e != 0) return std::string("connect: ") + std::strerror(e);
            clients.push_back(std::move(c));
        }
        std::string failures;
        if (clients.size() < 100) failures += "only " + std::to_string(clients.size()) + " clients; ";
        if (Socket().Bind(htonl(INADDR_LOOPBACK), letGo) != EADDRINUSE)
            failures += "the port let go (" + std::to_string(letGo) + ") was not taken; ";
        for (const ReservedPort& p : reserved) {
            Socket server;
            if (server.Bind(htonl(INADDR_ANY), p.Number()) != 0 || server.Listen() != 0)
                failures += "reserved " + std::to_string(p.Number()) + " cannot be bound; ";
        }
        return failures;
    });
}

// With one port outside the range for outgoing connections, what may and
// may not have it, step by step.
TEST(ReservedPort, APortHeldOnAnyAddressOrReservedIsNotReservedAgainUntilLetGo) {
    EXPECT_IN_PRIVATE_NETWORK([]() -> std::string {
        if (std::string e = SetOutgoingRange(1024, 65534); !e.empty()) return e;
        const auto reserveGives = [](const std::string& when, int expected) -> std::string {
            int got = 0;
            std::string error;
            try {
                got = ReservedPort().Number();
            } catch (const std::exception& e) {
                error = e.what();
            }
            if (got == expected && (expected != 0 || !error.empty())) return "";
            return when + ": got " + std::to_string(got) + " " + error + "; ";
        };
        std::string failures;
        {
            Socket listener;
            listener.Bind(htonl(INADDR_LOOPBACK), 65535);
            listener.Listen();
            failures += reserveGives("listened on at 127.0.0.1", 0);
        }
        {
            Socket bound;
            bound.Bind(inet_addr("127.0.0.9"), 65535);
            failures += reserveGives("bound at 127.0.0.9, not listening", 0);
        }
        {
            ReservedPort first;
            if (first.Number() != 65535) failures += "free: got " + std::to_string(first.Number()) + "; ";
            failures += reserveGives("reserved", 0);
            ReservedPort moved = std::move(first);
            failures += reserveGives("reserved, moved", 0);
        }
        failures += reserveGives("let go", 65535);
        return failures;
    });
}

TEST(ReservedPort, ARangeForOutgoingConnectionsThatLeavesNoPortIsSaidSo) {
    EXPECT_IN_PRIVATE_NETWORK([]() -> std::string {
        if (std::string e = SetOutgoingRange(1024, 65535); !e.empty()) return e;
        try {
            const ReservedPort p;
            return "reserved " + std::to_string(p.Number());
        } catch (const std::exception& e) {
            const std::string text = e.what();
            return text.find("1024 to 65535") != std::string::npos &&
                           text.find("ip_local_port_range") != std::string::npos
                       ? ""
                       : text;
        }
    });
}

// Test programs run side by side (ctest -j): a port reserved in one is not
// reserved in another while it is held, nor twice in one.
TEST(ReservedPort, ReservationsOfTwoProcessesNeverShareAPort) {
    int numbers[2], release[2];
    ASSERT_EQ(::pipe2(numbers, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(release[1]);
        std::vector<ReservedPort> held(30);
        for (const ReservedPort& p : held) {
            const int n = p.Number();
            if (::write(numbers[1], &n, sizeof n) != sizeof n) ::_exit(1);
        }
        ::close(numbers[1]);
        char c;
        (void)::read(release[0], &c, 1); // holds them until the parent has its own
        ::_exit(0);
    }
    ::close(numbers[1]);
    ::close(release[0]);
    std::set<int> theirs;
    for (int n; ::read(numbers[0], &n, sizeof n) == sizeof n;)
        theirs.insert(n);
    ::close(numbers[0]);
    const testsupport::PortRange outgoing = EphemeralPortRange();
    std::vector<ReservedPort> ours(30);
    std::set<int> mine;
    for (const ReservedPort& p : ours) {
        EXPECT_EQ(theirs.count(p.Number()), 0u) << p.Number();
        EXPECT_TRUE(p.Number() < outgoing.First || p.Number() > outgoing.Last) << p.Number();
        EXPECT_TRUE(mine.insert(p.Number()).second) << p.Number() << " twice";
    }
    EXPECT_EQ(theirs.size(), 30u);
    ::close(release[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
