// A monitor of the tests' own for the monitor client: it listens on a
// loopback port the kernel picks, keeps the bytes of every connection it
// accepts, and reads them back into messages.
#pragma once

#include "data/access/DBMonitorMessages.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// Records what clients send to a loopback port and decodes it afterwards. One thread runs Run,
// which polls the listener and the open sockets together and appends received bytes to FBytes, one
// entry per connection, kept after the connection closes. Tests look at copies through Connections
// or WaitFor, under FLock. ReadMonitorStream then takes one such string and uses BytesUnPacker to
// turn it into message objects.
class LoopbackMonitor {
public:
    // Port 0: one the kernel picks.
    explicit LoopbackMonitor(int port = 0) {
        FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        // Lets a fixed port be bound again while old connections on it still linger in TIME_WAIT.
        const int on = 1;
        ::setsockopt(FListener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (FListener < 0 || ::bind(FListener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(FListener, 8) != 0)
            throw std::runtime_error("the loopback monitor cannot listen");
        socklen_t len = sizeof a;
        ::getsockname(FListener, reinterpret_cast<sockaddr*>(&a), &len);
        FPort = ntohs(a.sin_port);
        // Started last, when the listener and the port are ready; a throw above therefore leaves
        // no thread to join.
        FThread = std::thread([this] { Run(); });
    }
    ~LoopbackMonitor() {
        FStopping = true;
        // Run notices the flag within about 20 ms, its poll time-out. Only after the join may the
        // sockets be closed and FSockets be read without the lock.
        FThread.join();
        ::close(FListener);
        for (int s : FSockets)
            ::close(s);
    }
    LoopbackMonitor(const LoopbackMonitor&) = delete;
    LoopbackMonitor& operator=(const LoopbackMonitor&) = delete;

    int Port() const { return FPort; }
    // The bytes received on each accepted connection, in order of arrival.
    std::vector<std::string> Connections() {
        std::lock_guard<std::mutex> g(FLock);
        return FBytes;
    }
    // Waits until test(connections) holds; false after the time-out, which
    // only ends a hang.
    bool WaitFor(const std::function<bool(const std::vector<std::string>&)>& test, int timeoutMs = 30000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            if (test(Connections())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // One last look after the deadline, so that a condition met during the final sleep still
        // counts, and a time-out of 0 still tests once.
        return test(Connections());
    }
    // Connections that the client closed.
    int Closed() const { return FClosed; }

private:
    void Run() {
        while (!FStopping) {
            // Slot 0 is the listener, so slot i belongs to FSockets[i - 1]. The list is rebuilt on
            // each round because connections come and go.
            std::vector<pollfd> fds{{FListener, POLLIN, 0}};
            for (int s : FSockets)
                fds.push_back({s, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                const int s = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
                if (s >= 0) {
                    std::lock_guard<std::mutex> g(FLock);
                    // The new socket goes to the end and has no slot in fds yet, so the pairing
                    // used by the loop below still holds; it is polled from the next round on.
                    FSockets.push_back(s);
                    // Ties the socket to its entry in FBytes, which never shrinks. If the first of
                    // two connections closes, FIndex goes from {0, 1} to {1}, and the second still
                    // appends to its own entry.
                    FIndex.push_back(static_cast<int>(FBytes.size()));
                    FBytes.emplace_back();
                }
            }
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                char buf[65536];
                const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
                std::lock_guard<std::mutex> g(FLock);
                if (n > 0) {
                    FBytes[static_cast<size_t>(FIndex[i - 1])].append(buf, static_cast<size_t>(n));
                } else {
                    ::close(fds[i].fd);
                    FSockets.erase(FSockets.begin() + static_cast<long>(i - 1));
                    FIndex.erase(FIndex.begin() + static_cast<long>(i - 1));
                    ++FClosed;
                    // Erasing shifted the later sockets by one, so the remaining slots no longer
                    // match. Their data is not lost: the next poll reports it again.
                    break;
                }
            }
        }
    }

    int FListener = -1;
    int FPort = 0;
    std::vector<int> FSockets;
    std::vector<int> FIndex; // FBytes index of each open socket
    std::vector<std::string> FBytes;
    std::mutex FLock;
    std::atomic<bool> FStopping{false};
    std::atomic<int> FClosed{0};
    std::thread FThread;
};

// Reads the fields of a received byte stream; running out of bytes raises.
class BytesUnPacker : public TMessageUnPacker {
public:
    // Keeps a reference, not a copy, so the string must outlive the reader; a temporary would
    // dangle.
    explicit BytesUnPacker(const std::string& Bytes) : FBytes(Bytes) {}
    bool AtEnd() const { return FPos >= FBytes.size(); }
    std::uint8_t ReadByte() override {
        Need(1);
        return static_cast<std::uint8_t>(FBytes[FPos++]);
    }
    // The same four bytes read as signed: FF FF FF FF gives -1.
    std::int32_t ReadInteger() override { return static_cast<std::int32_t>(ReadCardinal()); }
    std::uint32_t ReadCardinal() override {
        Need(4);
        std::uint32_t v = 0;
        // Most significant byte first: 00 00 01 02 gives 258.
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | static_cast<std::uint8_t>(FBytes[FPos++]);
        return v;
    }
    // A four-byte length comes first, then that many raw bytes with no terminator: 00 00 00 02 6F
    // 6B gives "ok" and moves FPos by 6.
    std::string ReadString() override {
        const auto n = static_cast<size_t>(ReadInteger());
        Need(n);
        std::string s = FBytes.substr(FPos, n);
        FPos += n;
        return s;
    }

private:
    void Need(size_t n) const {
        if (FPos + n > FBytes.size()) throw std::runtime_error("the monitor stream ends inside a message");
    }
    const std::string& FBytes;
    size_t FPos = 0;
};

// The messages of one connection's stream; pings come back as messages of
// type 6 with no body.
inline std::vector<std::unique_ptr<TMonitorMessage>> ReadMonitorStream(const std::string& Bytes) {
    std::vector<std::unique_ptr<TMonitorMessage>> out;
    BytesUnPacker r(Bytes);
    while (!r.AtEnd()) {
        const std::int32_t type = r.ReadInteger();
        std::unique_ptr<TMonitorMessage> m;
        switch (type) {
        // A ping is its type alone, so the type is set by hand and Read is skipped; reading fields
        // here would eat the start of the next message.
        case dbmonitor::MT_PING:
            m = std::make_unique<TMonitorMessage>();
            m->MessageType = type;
            out.push_back(std::move(m));
            continue;
        case dbmonitor::MT_EVENT:
            m = std::make_unique<TEventMessage>();
            break;
        case dbmonitor::MT_STARTUP:
            m = std::make_unique<TStartupMessage>();
            break;
        case dbmonitor::MT_EVENTSTART:
            m = std::make_unique<TEventStartMessage>();
            break;
        case dbmonitor::MT_EVENTEND:
            m = std::make_unique<TEventEndMessage>();
            break;
        // The stream carries no message length, so an unknown type cannot be skipped: where the
        // next message starts is unknown.
        default:
            throw std::runtime_error("unknown monitor message type " + std::to_string(type));
        }
        // The type has already been consumed, so Read starts at the first field after it and must
        // take exactly its own fields for the next pass to land on a type.
        m->Read(r);
        out.push_back(std::move(m));
    }
    return out;
}

} // namespace testsupport
