// The platform socket layer over loopback: connect, transfer, time-outs and
// the mapping of failures to the system's codes and texts.
#include "platform/Socket.h"
#include "platform/Threads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

using namespace platform;

namespace {

// A listening socket on 127.0.0.1 with a port the system picked.
struct Listener {
    SocketHandle s = kInvalidSocket;
    int port = 0;
    explicit Listener(int backlog = 16, const std::string& host = "127.0.0.1") {
        SocketAddress a;
        EXPECT_EQ(0,
                  ResolveAddress(host, "0", AddressFamily::Unspecified, SocketType::Stream, true, true, a));
        s = CreateSocket(a.Family(), SocketType::Stream);
        EXPECT_EQ(0, Bind(s, a));
        EXPECT_EQ(0, Listen(s, backlog));
        SocketAddress local;
        EXPECT_EQ(0, LocalAddress(s, local));
        port = local.Port();
    }
    ~Listener() { CloseSocket(s); }
};

SocketAddress Loopback(int port, const std::string& host = "127.0.0.1") {
    SocketAddress a;
    EXPECT_EQ(0, ResolveAddress(host, std::to_string(port), AddressFamily::Unspecified, SocketType::Stream,
                                false, true, a));
    return a;
}

} // namespace

TEST(SocketErrors, CodesHaveTheirFixedTextsAndOthersAreNamedByNumber) {
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {0, ""},
        {10048, "Address already in use"},
        {10049, "Can't assign requested address"},
        {10054, "Connection reset by peer"},
        {10060, "Connection timed out"},
        {10061, "Connection refused"},
        {10059, "Too many references:can't splice"},
        {11001, "Host not found"},
        {11004, "Valid name, no data record of requested type"},
        {-1, "Other Winsock error (-1)"},
        {12345, "Other Winsock error (12345)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, SocketErrorDescription(c.code)) << c.code;
}

TEST(SocketErrors, ErrnoValuesMapToTheSystemCodes) {
    struct Case {
        int err, code;
    } cases[] = {{EINTR, 10004},        {EACCES, 10013},      {EINVAL, 10022},        {EAGAIN, 10035},
                 {EINPROGRESS, 10036},  {EADDRINUSE, 10048},  {EADDRNOTAVAIL, 10049}, {ECONNABORTED, 10053},
                 {ECONNRESET, 10054},   {EPIPE, 10054},       {ENOTCONN, 10057},      {ETIMEDOUT, 10060},
                 {ECONNREFUSED, 10061}, {EHOSTUNREACH, 10065}};
    for (const auto& c : cases)
        EXPECT_EQ(c.code, SocketErrorFromErrno(c.err)) << c.err;
}

TEST(Socket, ConnectSendReceiveAndAddressesOnIPv4AndIPv6) {
    for (std::string host : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(host);
        Listener l(16, host);
        if (l.s == kInvalidSocket) continue;
        SocketAddress target = Loopback(l.port, host);
        SocketHandle c = CreateSocket(target.Family(), SocketType::Stream);
        ASSERT_EQ(0, ConnectWithTimeout(c, target, 2000));
        SocketAddress peer;
        SocketHandle a = Accept(l.s, &peer);
        ASSERT_NE(kInvalidSocket, a);
        EXPECT_EQ(host, peer.IP());

        SocketAddress remote;
        ASSERT_EQ(0, PeerAddress(c, remote));
        EXPECT_EQ(host, remote.IP());
        EXPECT_EQ(l.port, remote.Port());

        EXPECT_EQ(5, Send(c, "hello", 5));
        ASSERT_EQ(1, WaitReadable(a, 2000));
        EXPECT_EQ(5, BytesAvailable(a));
        char buf[16] = {};
        EXPECT_EQ(2, Recv(a, buf, 2, true)); // peek leaves the bytes
        EXPECT_EQ(5, Recv(a, buf, sizeof(buf)));
        EXPECT_EQ("hello", std::string(buf, 5));

        CloseSocket(c);
        ASSERT_EQ(1, WaitReadable(a, 2000));
        EXPECT_EQ(0, Recv(a, buf, sizeof(buf))); // orderly close reads as 0
        CloseSocket(a);
    }
}

TEST(Socket, BusyPortIsAddressInUse) {
    Listener l;
    SocketAddress a = Loopback(l.port);
    SocketHandle s = CreateSocket(AddressFamily::IPv4, SocketType::Stream);
    EXPECT_EQ(10048, Bind(s, a));
    EXPECT_EQ(10048, LastSocketError());
    EXPECT_EQ("Address already in use", SocketErrorDescription(LastSocketError()));
    CloseSocket(s);
}

TEST(Socket, RefusedConnectionIsReported) {
    int port;
    {
        Listener l;
        port = l.port;
    } // closed: nobody listens there now
    for (int timeout : {0, 2000}) {
        SocketHandle s = CreateSocket(AddressFamily::IPv4, SocketType::Stream);
        int r = timeout ? ConnectWithTimeout(s, Loopback(port), timeout) : Connect(s, Loopback(port));
        EXPECT_EQ(10061, r) << timeout;
        CloseSocket(s);
    }
}

TEST(Socket, ConnectTimesOutWhenTheBacklogIsFull) {
    Listener l(0);
    // Fill the queue of a listener that never accepts; later attempts get
    // no answer at all, which must end in 10060 within the time asked.
    std::vector<SocketHandle> filler;
    int result = 0;
    for (int i = 0; i < 8 && result != 10060; ++i) {
        SocketHandle s = CreateSocket(AddressFamily::IPv4, SocketType::Stream);
        filler.push_back(s);
        auto start = TickCount64();
        result = ConnectWithTimeout(s, Loopback(l.port), 200);
        if (result == 10060) {
            auto took = TickCount64() - start;
            EXPECT_GE(took, 190u);
            EXPECT_LT(took, 2000u);
            EXPECT_FALSE(IsNonBlocking(s)); // the blocking mode is restored
        }
    }
    EXPECT_EQ(10060, result);
    for (auto s : filler)
        CloseSocket(s);
}

// Bytes read late carry when they arrived: a reader held up must not rank
// two clients' bytes by the order it gets to them.
TEST(Socket, BytesReadLateCarryWhenTheyArrived) {
    Listener l;
    SocketHandle c = CreateSocket(AddressFamily::IPv4, SocketType::Stream);
    ASSERT_EQ(0, Connect(c, Loopback(l.port)));
    SocketAddress from;
    SocketHandle a = Accept(l.s, &from);
    ASSERT_NE(kInvalidSocket, a);
    ASSERT_EQ(0, EnableReceiveTimestamps(a));
    char buffer[8];
    std::optional<std::chrono::steady_clock::time_point> chegou;
    // The system turns its stamping on a moment after the first socket of
    // the machine asks for it (and off after the last one closed): bytes
    // before that come unstamped. A probe byte at a time until one is.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
        ASSERT_LT(std::chrono::steady_clock::now(), limite) << "the system stamps nothing";
        ASSERT_EQ(1, Send(c, "p", 1));
        ASSERT_EQ(1, WaitReadable(a, 5000));
        ASSERT_EQ(1, RecvStamped(a, buffer, sizeof buffer, chegou));
    } while (!chegou);
    const auto enviado = std::chrono::steady_clock::now();
    ASSERT_EQ(3, Send(c, "abc", 3));
    // On loopback the bytes are in by the time the send returns.
    const auto recebido = std::chrono::steady_clock::now();
    // The reader is late.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(1, WaitReadable(a, 5000));
    ASSERT_EQ(3, RecvStamped(a, buffer, sizeof buffer, chegou));
    EXPECT_EQ(std::string(buffer, 3), "abc");
    ASSERT_TRUE(chegou.has_value());
    // Within what turning the system's wall-clock stamp into the steady
    // clock may be off by.
    const auto folga = std::chrono::milliseconds(5);
    EXPECT_GE(*chegou, enviado - folga);
    EXPECT_LE(*chegou, recebido + folga);
    CloseSocket(a);
    CloseSocket(c);
}

TEST(Socket, WaitReadableTimesOutWithoutData) {
    Listener l;
    SocketHandle c = CreateSocket(AddressFamily::IPv4, SocketType::Stream);
    ASSERT_EQ(0, Connect(c, Loopback(l.port)));
    SocketHandle a = Accept(l.s, nullptr);
    auto start = TickCount64();
    EXPECT_EQ(0, WaitReadable(a, 50));
    EXPECT_GE(TickCount64() - start, 45u);
    EXPECT_EQ(1, WaitWritable(a, 0));
    std::vector<bool> ready;
    EXPECT_EQ(0, WaitAnyReadable({a, c}, 10, ready));
    Send(c, "x", 1);
    EXPECT_EQ(1, WaitAnyReadable({a, c}, 2000, ready));
    EXPECT_TRUE(ready[0]);
    EXPECT_FALSE(ready[1]);
    CloseSocket(a);
    CloseSocket(c);
}

// Signals from other threads, several before a drain, end one wait beside a
// socket; drained, the handle waits again.
TEST(Socket, AWakeHandleEndsAWaitOnSocketsUntilDrained) {
    Listener l;
    const SocketHandle w = CreateWakeHandle();
    ASSERT_NE(w, kInvalidSocket);
    std::vector<bool> ready;
    EXPECT_EQ(0, WaitAnyReadable({l.s, w}, 10, ready));
    std::thread other([w] {
        Sleep(30);
        SignalWakeHandle(w);
        SignalWakeHandle(w);
    });
    EXPECT_EQ(1, WaitAnyReadable({l.s, w}, 5000, ready));
    other.join();
    EXPECT_FALSE(ready[0]);
    EXPECT_TRUE(ready[1]);
    DrainWakeHandle(w);
    DrainWakeHandle(w); // nothing left: returns at once
    EXPECT_EQ(0, WaitAnyReadable({l.s, w}, 10, ready));
    SignalWakeHandle(w);
    EXPECT_EQ(1, WaitAnyReadable({w}, 0, ready));
    EXPECT_EQ(0, CloseSocket(w));
}

TEST(Socket, WaitingOnNoSocketFailsAtOnce) {
    auto start = TickCount64();
    EXPECT_EQ(-1, WaitReadable(kInvalidSocket, 5000));
    EXPECT_EQ(10038, LastSocketError());
    EXPECT_LT(TickCount64() - start, 1000u);
}

TEST(Socket, SendToAVanishedPeerFailsWithoutASignal) {
    Listener l;
    SocketHandle c = CreateSocket(AddressFamily::IPv4, SocketType::Stream);
    ASSERT_EQ(0, Connect(c, Loopback(l.port)));
    SocketHandle a = Accept(l.s, nullptr);
    SetLinger(a, true, 0);
    CloseSocket(a); // abortive: the client gets a reset
    char buf[4096] = {};
    long r = 0;
    for (int i = 0; i < 50 && r >= 0; ++i)
        r = Send(c, buf, sizeof(buf));
    EXPECT_EQ(-1, r);
    EXPECT_EQ(10054, LastSocketError());
    CloseSocket(c);
}

TEST(Socket, OptionsReachTheSocket) {
    SocketHandle s = CreateSocket(AddressFamily::IPv4, SocketType::Stream);
    EXPECT_EQ(0, SetKeepAlive(s, true, 30, 5, 3));
    EXPECT_EQ(0, SetNoDelay(s, true));
    EXPECT_EQ(0, SetReuseAddress(s, true));
    EXPECT_EQ(0, SetLinger(s, true, 3));
    bool on = false;
    int seconds = 0;
    EXPECT_EQ(0, GetLinger(s, on, seconds));
    EXPECT_TRUE(on);
    EXPECT_EQ(3, seconds);
    EXPECT_EQ(0, SetRecvBufferSize(s, 65536));
    int size = 0;
    EXPECT_EQ(0, GetRecvBufferSize(s, size));
    EXPECT_GE(size, 65536);
    EXPECT_EQ(0, SetTTL(s, 33));
    int ttl = 0;
    EXPECT_EQ(0, GetTTL(s, ttl));
    EXPECT_EQ(33, ttl);
    EXPECT_EQ(0, SetNonBlocking(s, true));
    EXPECT_TRUE(IsNonBlocking(s));
    CloseSocket(s);
    // A closed handle is reported, not crashed on.
    EXPECT_NE(0, SetNoDelay(s, true));
}

TEST(Socket, ResolvingGivesNumericTextAndUnknownHostsFail) {
    SocketAddress a;
    EXPECT_EQ(0, ResolveAddress("", "6550", AddressFamily::IPv4, SocketType::Stream, true, true, a));
    EXPECT_EQ("0.0.0.0", a.IP());
    EXPECT_EQ(6550, a.Port());
    EXPECT_EQ(0, ResolveAddress("localhost", "80", AddressFamily::IPv4, SocketType::Stream, false, true, a));
    EXPECT_EQ("127.0.0.1", a.IP());
    EXPECT_EQ(0, ResolveAddress("::1", "0", AddressFamily::Unspecified, SocketType::Stream, false, true, a));
    EXPECT_EQ(AddressFamily::IPv6, a.Family());
    // .invalid never resolves (reserved name); the resolver may answer
    // "unknown" or "no data" but never success.
    int r =
        ResolveAddress("no-such-host.invalid", "80", AddressFamily::IPv4, SocketType::Stream, false, true, a);
    EXPECT_TRUE(r == 11001 || r == 11002 || r == 11004) << r;
}
