// The TCP stream against loopback peers: data both ways, the exact error
// texts, time-outs, and closes from another thread.
#include "net/CRVioTcp.h"

#include "platform/Socket.h"
#include "support/FailingAllocations.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// A listening socket on 127.0.0.1 at a free port.
class Listener {
public:
    explicit Listener(int backlog = 8, const char* host = "127.0.0.1",
                      platform::AddressFamily family = platform::AddressFamily::IPv4) {
        platform::SocketAddress a;
        EXPECT_EQ(platform::ResolveAddress(host, "0", family, platform::SocketType::Stream, true, true, a),
                  0);
        fd = platform::CreateSocket(family, platform::SocketType::Stream);
        EXPECT_NE(fd, -1);
        EXPECT_EQ(platform::Bind(fd, a), 0);
        EXPECT_EQ(platform::Listen(fd, backlog), 0);
        platform::SocketAddress bound;
        platform::LocalAddress(fd, bound);
        port = bound.Port();
    }
    ~Listener() { platform::CloseSocket(fd); }
    int AcceptOne() {
        EXPECT_EQ(platform::WaitReadable(fd, 5000), 1);
        return platform::Accept(fd, nullptr);
    }
    int fd = -1;
    int port = 0;
};

struct Peer {
    explicit Peer(int s) : fd(s) {}
    ~Peer() { platform::CloseSocket(fd); }
    int fd;
};

std::unique_ptr<TCRVioTcp> Stream(int port, const std::string& host = "127.0.0.1", TIPVersion v = ivIPv4) {
    return std::make_unique<TCRVioTcp>(nullptr, "", host, port, v);
}

// A port on which nothing listens.
int ClosedPort() {
    Listener l;
    return l.port;
}

} // namespace

TEST(TcpStream, ExchangesDataAndReportsAddresses) {
    Listener l;
    auto s = Stream(l.port);
    s->Connect();
    Peer peer(l.AcceptOne());
    EXPECT_TRUE(s->Connected());
    EXPECT_EQ(s->GetRemoteIP(), "127.0.0.1");
    EXPECT_EQ(s->GetRemotePort(), l.port);
    EXPECT_EQ(s->GetLocalIP(), "127.0.0.1");
    EXPECT_GT(s->GetLocalPort(), 0);

    const char hello[] = "hello, server";
    EXPECT_EQ(s->Write(hello, 0, 13), 13);
    char got[32] = {};
    EXPECT_EQ(platform::Recv(peer.fd, got, sizeof got), 13);
    EXPECT_STREQ(got, hello);

    std::vector<std::uint8_t> big(100000);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 13);
    std::thread sender([&] {
        std::size_t off = 0;
        while (off < big.size()) {
            const long n = platform::Send(peer.fd, big.data() + off, big.size() - off);
            ASSERT_GT(n, 0);
            off += static_cast<std::size_t>(n);
        }
    });
    std::vector<std::uint8_t> in(big.size());
    EXPECT_TRUE(s->WaitForData(5000));
    EXPECT_GT(s->Available(), 0);
    EXPECT_EQ(s->Read(in.data(), 0, 7), 7); // small: through the read-ahead buffer
    EXPECT_EQ(s->Read(in.data(), 7, static_cast<int>(in.size()) - 7), static_cast<int>(in.size()) - 7);
    sender.join();
    EXPECT_EQ(in, big);

    // The peer closes: a read gives 0 without an error.
    platform::Shutdown(peer.fd, platform::ShutdownHow::Send);
    std::uint8_t b;
    EXPECT_EQ(s->ReadNoWait(&b, 0, 1), 0);
    EXPECT_EQ(s->LastErrorCode(), 0);
    s->Close();
    EXPECT_FALSE(s->Connected());

    // A closed stream connects again.
    s->Connect();
    Peer again(l.AcceptOne());
    EXPECT_TRUE(s->Connected());
    EXPECT_EQ(s->Write("x", 0, 1), 1);
}

TEST(TcpStream, SettingsCannotChangeWhileConnected) {
    Listener l;
    auto s = Stream(l.port);
    s->Connect();
    struct Case {
        std::function<void()> change;
        const char* text;
    } cases[] = {
        {[&] { s->SetHost("other"); }, "Cannot change host for the active connection"},
        {[&] { s->SetBindAddress("127.0.0.2"); }, "Cannot change host for the active connection"},
        {[&] { s->SetPort(1); }, "Cannot change port for the active connection"},
        {[&] { s->SetIPVersion(ivIPv6); }, "Cannot change TCP/IP version for the active connection"},
    };
    for (auto& c : cases) {
        try {
            c.change();
            ADD_FAILURE() << c.text;
        } catch (const SocketException& e) {
            EXPECT_STREQ(e.what(), c.text);
            EXPECT_EQ(s->LastError(), c.text);
        }
    }
    EXPECT_EQ(s->Host(), "127.0.0.1");
    EXPECT_EQ(s->Port(), l.port);
    EXPECT_EQ(s->IPVersion(), ivIPv4);
}

TEST(TcpStream, ConnectFailuresCarryTheirTexts) {
    const int port = ClosedPort();
    struct Case {
        std::string host;
        TIPVersion version;
        int timeout;
        std::string text;
        int code;
    } cases[] = {
        // An IPv6 literal cannot be resolved for IPv4 (no name server is asked).
        {"::1", ivIPv4, 0, "Unknown host '::1'.\r\nSocket Error Code: 11004($2AFC)", 11004},
        {"127.0.0.1", ivIPv4, 0,
         "Cannot connect to server on host '127.0.0.1':\r\nConnection refused.\r\nSocket Error Code: "
         "10061($274D)",
         10061},
        // The same through the connector thread.
        {"127.0.0.1", ivIPv4, 5,
         "Cannot connect to server on host '127.0.0.1':\r\nConnection refused.\r\nSocket Error Code: "
         "10061($274D)",
         10061},
    };
    for (auto& c : cases) {
        auto s = Stream(port, c.host, c.version);
        s->SetTimeout(c.timeout);
        try {
            s->Connect();
            ADD_FAILURE() << c.text;
        } catch (const SocketException& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
            EXPECT_EQ(e.ErrorCode(), c.code);
        }
        EXPECT_FALSE(s->Connected());
    }
}

TEST(TcpStream, AFailureTheConnectThreadCannotHandleIsTheConnectsError) {
    // The refused connect's text cannot be built on the connector thread:
    // the caller hears of it as the connect's error, and the process goes on.
    auto s = Stream(ClosedPort());
    s->SetTimeout(5);
    std::string text = "no error";
    {
        testsupport::FailingAllocations noMemory;
        try {
            s->Connect();
        } catch (const SocketException& e) {
            text = e.what();
        }
        EXPECT_GT(noMemory.Refused(), 0) << "the connector thread took no memory";
    }
    EXPECT_EQ(text, "Cannot connect to server on host '127.0.0.1': Out of memory");
    EXPECT_FALSE(s->Connected());
}

TEST(TcpStream, EmptyHostConnectsToThisMachine) {
    Listener l;
    auto s = Stream(l.port, "");
    s->SetTimeout(0);
    EXPECT_TRUE(s->TryConnect());
    Peer peer(l.AcceptOne());
    EXPECT_EQ(s->GetRemoteIP(), "127.0.0.1");
}

TEST(TcpStream, HugeConnectionTimeOutIsCappedNotOverflowed) {
    Listener l;
    auto s = Stream(l.port);
    s->SetConnectionTimeout(2147483); // x 1000 overflows 32 bits
    const auto start = Clock::now();
    EXPECT_TRUE(s->TryConnect()) << s->LastError();
    EXPECT_LT(SecondsSince(start), 3.0);
    Peer peer(l.AcceptOne());
}

TEST(TcpStream, ClosedStreamRefusesReadsAndWrites) {
    Listener l;
    auto s = Stream(l.port);
    s->Connect();
    s->Close();
    char b[4] = {};
    EXPECT_EQ(s->Write(b, 0, 4), 0);
    EXPECT_EQ(s->LastError(), "Error on data writing to the connection: Invalid socket");
    EXPECT_EQ(s->LastErrorCode(), 0);
    try {
        s->ReadNoWait(b, 0, 4);
        FAIL();
    } catch (const SocketException& e) {
        EXPECT_STREQ(e.what(), "Socket not connected");
    }
    EXPECT_THROW(s->WaitForData(0), SocketException);
}

TEST(TcpStream, ReceiveTimeOutEndsAReadWithTheReadingError) {
    Listener l;
    auto s = Stream(l.port);
    s->SetTimeout(1);
    s->Connect();
    Peer peer(l.AcceptOne());
    char b[16];
    const auto start = Clock::now();
    EXPECT_EQ(s->Read(b, 0, 16), 0);
    EXPECT_GE(SecondsSince(start), 0.8);
    EXPECT_LT(SecondsSince(start), 5.0);
    EXPECT_EQ(s->LastError(), "Error on data reading from the connection:\r\nConnection timed out.\r\nSocket "
                              "Error Code: 10060($274C)");
    EXPECT_EQ(s->LastErrorCode(), 10060);

    // 0 removes the limit on the open socket: data sent later still arrives.
    s->SetReceiveTimeout(0);
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1300));
        platform::Send(peer.fd, "x", 1);
    });
    EXPECT_EQ(s->ReadNoWait(b, 0, 16), 1);
    late.join();
}

TEST(TcpStream, ConnectTimesOutAgainstAFullBacklog) {
    // Fill a loopback listener's accept queue; further connects hang.
    Listener l(0);
    std::vector<std::unique_ptr<Peer>> fillers;
    platform::SocketAddress target;
    ASSERT_EQ(platform::ResolveAddress("127.0.0.1", std::to_string(l.port), platform::AddressFamily::IPv4,
                                       platform::SocketType::Stream, false, true, target),
              0);
    for (int i = 0; i < 16; ++i) {
        auto p = std::make_unique<Peer>(
            platform::CreateSocket(platform::AddressFamily::IPv4, platform::SocketType::Stream));
        const int r = platform::ConnectWithTimeout(p->fd, target, 300);
        fillers.push_back(std::move(p));
        if (r != 0) break; // this one already hung
    }

    auto s = Stream(l.port);
    s->SetTimeout(1);
    const auto start = Clock::now();
    try {
        s->Connect();
        FAIL() << "connected to a full backlog";
    } catch (const SocketException& e) {
        EXPECT_STREQ(e.what(), "Cannot connect to server on host '127.0.0.1': Connection timed out");
    }
    EXPECT_GE(SecondsSince(start), 0.9);
    EXPECT_LT(SecondsSince(start), 3.0);

    // A close from another thread ends a timed connect at once. The close
    // comes once this thread waits inside the connect: a close before it
    // would only close a stream that is not connecting yet. Without the
    // close the connect would wait 30 s, so 10 s still tells them apart.
    const long self = testsupport::KernelThreadId();
    auto s2 = Stream(l.port);
    s2->SetTimeout(30);
    auto closer = std::async(std::launch::async, [&] {
        EXPECT_TRUE(testsupport::WaitUntilBlocked(self));
        s2->Close();
    });
    const auto start2 = Clock::now();
    EXPECT_FALSE(s2->TryConnect());
    EXPECT_LT(SecondsSince(start2), 10.0);
    closer.get();

    // ... and a connect without a time-out of its own, run in the caller.
    auto s3 = Stream(l.port);
    s3->SetTimeout(0);
    auto closer3 = std::async(std::launch::async, [&] {
        EXPECT_TRUE(testsupport::WaitUntilBlocked(self));
        s3->Close();
    });
    const auto start3 = Clock::now();
    EXPECT_FALSE(s3->TryConnect());
    EXPECT_LT(SecondsSince(start3), 10.0);
    EXPECT_EQ(s3->LastError(), "Socket was aborted");
    closer3.get();
}

// A close from another thread may come at any moment of a timed connect,
// also while its connect thread is being started: it aborts the connect or
// finds it done, and never fails itself (one that came just then threw
// from the close, and the program's stop, cutting its sessions' links while
// one logged in, ended the process).
TEST(TcpStream, ACloseAtAnyMomentOfATimedConnectNeverFails) {
    Listener l(4096);
    for (int i = 0; i < 300; ++i) {
        auto s = Stream(l.port);
        s->SetTimeout(5);
        std::atomic<bool> connecting{true};
        auto closer = std::async(std::launch::async, [&] {
            while (connecting)
                s->Close();
        });
        try {
            s->TryConnect();
        } catch (const SocketException&) {
            // Closed between the connect and the socket's settings.
        }
        connecting = false;
        EXPECT_NO_THROW(closer.get()) << "at connect " << i;
    }
}

TEST(TcpStream, WaitForDataReturnsFalseWhenClosedByAnotherThread) {
    Listener l;
    auto s = Stream(l.port);
    s->Connect();
    Peer peer(l.AcceptOne());
    EXPECT_FALSE(s->WaitForData(100));
    // The close comes once this thread waits: closed before the wait, the
    // stream refuses it instead.
    const long self = testsupport::KernelThreadId();
    auto closer = std::async(std::launch::async, [&] {
        EXPECT_TRUE(testsupport::WaitUntilBlocked(self));
        s->Close();
    });
    const auto start = Clock::now();
    EXPECT_FALSE(s->WaitForData(-1));
    EXPECT_LT(SecondsSince(start), 10.0);
    closer.get();
}

TEST(TcpStream, AsyncReceiveReportsWaitingData) {
    Listener l;
    auto s = Stream(l.port);
    s->Connect();
    Peer peer(l.AcceptOne());

    TBytes buffer(64);
    std::promise<int> got;
    s->BeginReceive(
        buffer, 0, 64, [&](IScAsyncResult* r) { got.set_value(s->EndReceive(r)); }, nullptr);
    EXPECT_THROW(s->BeginReceive(buffer, 0, 64, nullptr, nullptr), Exception) << "a receive is pending";
    platform::Send(peer.fd, "abc", 3);
    auto f = got.get_future();
    ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(f.get(), 3);
    EXPECT_EQ(buffer[0], 'a');

    // Non-blocking mode reports through OnAsyncReceive; the handler reads.
    std::atomic<int> total{0};
    s->SetOnAsyncReceive([&](TCRVio* v) {
        char b[16];
        total += v->ReadNoWait(b, 0, 16);
    });
    s->SetNonBlocking(true);
    platform::Send(peer.fd, "12345", 5);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return total >= 5; }));
    EXPECT_EQ(total, 5);

    // Closing from the peer's side ends the thread, which closes the stream.
    int closes = 0;
    s->SetOnClose([&](TCRVio*) { ++closes; });
    s->Close();
    EXPECT_EQ(closes, 1);
}

TEST(TcpStream, ServerSideBindsListensAndAccepts) {
    auto server = std::make_unique<TCRVioTcp>(nullptr, "", "", 0, ivIPv4);
    server->SetBindAddress("127.0.0.1");
    server->Bind();
    server->Listen(4);
    const int port = server->GetLocalPort();
    EXPECT_GT(port, 0);

    auto client = Stream(port);
    client->Connect();
    int sd = -1;
    platform::SocketAddress from;
    server->Accept(sd, from);
    auto accepted = server->CreateNew(sd, from);
    EXPECT_EQ(accepted->GetRemoteIP(), "127.0.0.1");
    EXPECT_EQ(accepted->GetRemotePort(), client->GetLocalPort());
    EXPECT_EQ(client->Write("ping", 0, 4), 4);
    char b[8] = {};
    EXPECT_EQ(accepted->Read(b, 0, 4), 4);
    EXPECT_STREQ(b, "ping");
}

TEST(TcpStream, IPv6PeersShowEightFullGroups) {
    Listener l(8, "::1", platform::AddressFamily::IPv6);
    if (l.port == 0) GTEST_SKIP() << "no IPv6 loopback";
    auto s = Stream(l.port, "::1", ivIPv6);
    s->Connect();
    Peer peer(l.AcceptOne());
    EXPECT_EQ(s->GetRemoteIP(), "0000:0000:0000:0000:0000:0000:0000:0001");
    EXPECT_EQ(s->GetRemoteIP().size(), 39u);
}

// An accepted stream keeps alive as its listener does; options are read
// and set on the stream's socket and refused without one.
TEST(TcpStream, AcceptedStreamsTakeTheListenersKeepAlive) {
    const int level = platform::SocketLevel(), keepAlive = platform::KeepAliveOption();
    for (int listenerKeepAlive : {0, 1}) {
        auto server = std::make_unique<TCRVioTcp>(nullptr, "", "", 0, ivIPv4);
        server->SetBindAddress("127.0.0.1");
        server->Bind();
        server->Listen(4);
        server->SetSocketOption(level, keepAlive, listenerKeepAlive);
        EXPECT_EQ(server->GetSocketOption(level, keepAlive) != 0, listenerKeepAlive != 0);
        auto client = Stream(server->GetLocalPort());
        client->Connect();
        int sd = -1;
        platform::SocketAddress from;
        server->Accept(sd, from);
        auto accepted = server->CreateNew(sd, from);
        EXPECT_EQ(accepted->GetSocketOption(level, keepAlive) != 0, listenerKeepAlive != 0)
            << "listener keep-alive " << listenerKeepAlive;
        EXPECT_NE(client->GetSocketOption(level, keepAlive), 0) << "a connecting stream keeps alive";
    }
    auto none = Stream(1);
    try {
        none->GetSocketOption(level, keepAlive);
        ADD_FAILURE();
    } catch (const SocketException& e) {
        EXPECT_EQ(e.Message(), "Socket not connected");
    }
    Listener l;
    auto s = Stream(l.port);
    s->Connect();
    try {
        s->SetSocketOption(level, -12345, 1);
        ADD_FAILURE();
    } catch (const SocketException& e) {
        EXPECT_EQ(e.Message().rfind("Error on setting socket options:\r\n", 0), 0u) << e.Message();
    }
}

// IPv6 asked for is IPv6 used: a name goes through IPv6 resolution only, so
// a name known only as an IPv4 address is not reached over IPv4; an IPv6
// literal and the empty host reach the IPv6 loopback.
TEST(TcpStream, IPv6ResolvesNamesAsIPv6Only) {
    Listener v4;
    auto byName = Stream(v4.port, "localhost", ivIPv6);
    byName->SetConnectionTimeout(5);
    std::string error;
    try {
        byName->Connect();
    } catch (const SocketException& e) {
        error = e.Message();
    }
    EXPECT_FALSE(error.empty()) << "an IPv6 stream reached localhost's IPv4 address";
    Listener v6(8, "::1", platform::AddressFamily::IPv6);
    if (v6.port == 0) GTEST_SKIP() << "no IPv6 loopback";
    for (const char* host : {"::1", ""}) {
        auto s = Stream(v6.port, host, ivIPv6);
        s->Connect();
        Peer peer(v6.AcceptOne());
        EXPECT_EQ(s->GetRemoteIP(), "0000:0000:0000:0000:0000:0000:0000:0001") << host;
    }
}
