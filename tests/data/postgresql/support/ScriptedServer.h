// A loopback server that plays a scripted PostgreSQL backend, one handler
// call per accepted connection, for session-start cases a real server
// cannot be made to show. Every wait is bounded.
#pragma once

#include "platform/Socket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace testsupport {

class ScriptedConnection {
public:
    explicit ScriptedConnection(platform::SocketHandle fd) : FFd(fd) {}
    ~ScriptedConnection() { platform::CloseSocket(FFd); }

    // Exactly n bytes, or what came before the peer closed or 5 s passed.
    std::string Read(size_t n) {
        std::string out;
        while (out.size() < n) {
            if (platform::WaitReadable(FFd, 5000) != 1) break;
            char buf[4096];
            const long got = platform::Recv(FFd, buf, std::min(sizeof buf, n - out.size()));
            if (got <= 0) break;
            out.append(buf, static_cast<size_t>(got));
        }
        return out;
    }
    static int Int32At(const std::string& s, size_t at) {
        if (s.size() < at + 4) return 0;
        return static_cast<int>(std::uint32_t(static_cast<unsigned char>(s[at])) << 24 |
                                std::uint32_t(static_cast<unsigned char>(s[at + 1])) << 16 |
                                std::uint32_t(static_cast<unsigned char>(s[at + 2])) << 8 |
                                std::uint32_t(static_cast<unsigned char>(s[at + 3])));
    }
    // A packet without a type byte (startup, SSL request): its body.
    std::string ReadPacket() {
        const std::string len = Read(4);
        const int n = Int32At(len, 0);
        return n >= 4 && n < 100000 ? Read(static_cast<size_t>(n - 4)) : std::string();
    }
    // A typed message: the type byte followed by the body.
    std::string ReadMessage() {
        const std::string head = Read(5);
        if (head.size() < 5) return std::string();
        const int n = Int32At(head, 1);
        return head.substr(0, 1) + (n >= 4 && n < 100000 ? Read(static_cast<size_t>(n - 4)) : std::string());
    }
    void Send(const std::string& bytes) { platform::Send(FFd, bytes.data(), bytes.size()); }

private:
    platform::SocketHandle FFd;
};

class ScriptedServer {
public:
    using Handler = std::function<void(int index, ScriptedConnection& conn)>;

    // Serves at most maxConnections connections, each by handler.
    ScriptedServer(int maxConnections, Handler handler) : FHandler(std::move(handler)) {
        platform::SocketAddress a;
        EXPECT_EQ(platform::ResolveAddress("127.0.0.1", "0", platform::AddressFamily::IPv4,
                                           platform::SocketType::Stream, true, true, a),
                  0);
        FListen = platform::CreateSocket(platform::AddressFamily::IPv4, platform::SocketType::Stream);
        EXPECT_EQ(platform::Bind(FListen, a), 0);
        EXPECT_EQ(platform::Listen(FListen, 4), 0);
        platform::SocketAddress bound;
        platform::LocalAddress(FListen, bound);
        FPort = bound.Port();
        FThread = std::thread([this, maxConnections] {
            for (int i = 0; i < maxConnections && !FStop; ++i) {
                // Up to 5 s for the next client, ending early on destruction.
                int waited = 0;
                while (!FStop && waited < 5000 && platform::WaitReadable(FListen, 50) != 1)
                    waited += 50;
                if (FStop || waited >= 5000) break;
                ScriptedConnection conn(platform::Accept(FListen, nullptr));
                ++FAccepted;
                FHandler(i, conn);
            }
        });
    }
    ~ScriptedServer() {
        FStop = true;
        FThread.join();
        platform::CloseSocket(FListen);
    }
    int Port() const { return FPort; }
    int Accepted() const { return FAccepted; }

private:
    Handler FHandler;
    platform::SocketHandle FListen = -1;
    int FPort = 0;
    std::atomic<bool> FStop{false};
    std::atomic<int> FAccepted{0};
    std::thread FThread;
};

} // namespace testsupport
