// Proxy exchanges of the TCP stream against loopback peers: our own SOCKS
// server side for SOCKS4 and SOCKS5 requests, and scripted HTTP and SOCKS
// replies for the refusals. The real proxies are exercised by the
// provider's proxy tests.
#include "net/CRVioTcp.h"

#include "platform/Socket.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

namespace {

// A loopback TCP socket that plays the proxy's side. It owns the listening descriptor and closes
// it on destruction; descriptors handed out by AcceptOne belong to the caller.
class Listener {
public:
    Listener() {
        platform::SocketAddress a;
        // Port "0" lets the system pick a free port, so tests running side by side do not collide.
        // The real number exists only after Bind, which is why it is read back through
        // LocalAddress.
        platform::ResolveAddress("127.0.0.1", "0", platform::AddressFamily::IPv4,
                                 platform::SocketType::Stream, true, true, a);
        fd = platform::CreateSocket(platform::AddressFamily::IPv4, platform::SocketType::Stream);
        platform::Bind(fd, a);
        platform::Listen(fd, 4);
        platform::SocketAddress bound;
        platform::LocalAddress(fd, bound);
        port = bound.Port();
    }
    ~Listener() { platform::CloseSocket(fd); }
    // The wait is limited to 5 seconds: a client that never connects gives -1 instead of blocking
    // the server thread, whose future the test has to join.
    int AcceptOne() {
        if (platform::WaitReadable(fd, 5000) != 1) return -1;
        return platform::Accept(fd, nullptr);
    }
    int fd = -1;
    int port = 0;
};

// Builds a stream that is set up but not yet connected; the target port is 5432 in each test. The
// proxy options are a local that ends with this call, so the stream must not depend on them
// afterwards.
std::unique_ptr<TCRVioTcp> Through(int proxyPort, TCRSocksVersion version, const std::string& target,
                                   bool resolve = true, const std::string& user = "",
                                   const std::string& pass = "") {
    TProxyOptions p;
    p.SetHostname("127.0.0.1");
    p.SetPort(proxyPort);
    p.SetSocksVersion(version);
    p.SetResolveDNS(resolve);
    p.SetUsername(user);
    p.SetPassword(pass);
    auto s = std::make_unique<TCRVioTcp>(&p, "agent", target, 5432, ivIPv4);
    s->SetTimeout(5);
    return s;
}

// Reads what is there (up to a short pause) from a raw socket.
std::string Drain(int fd) {
    std::string got;
    char buf[1024];
    // The loop ends after 300 ms of silence. A peer that pauses longer in the middle of a message
    // would have it cut in two here.
    while (platform::WaitReadable(fd, 300) == 1) {
        const long n = platform::Recv(fd, buf, sizeof buf);
        // A socket closed by its peer stays readable and Recv then gives 0, so without this exit
        // the loop would spin.
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

TEST(ProxyNegotiation, SocksRequestsReachOurServerSideAndCarryData) {
    struct Case {
        TCRSocksVersion version;
        std::string target;
        bool resolve;
        std::string user, password;
        std::string seenHost;
    };
    const Case cases[] = {
        {svSocks4, "127.0.0.9", true, "", "", "127.0.0.9"},
        {svSocks4, "localhost", true, "waiter", "", "127.0.0.1"},
        {svSocks5, "db.example", false, "", "", "db.example"}, // the name itself, unresolved
        {svSocks5, "127.0.0.9", false, "", "", "127.0.0.9"},   // a literal always goes as an address
        {svSocks5, "localhost", true, "u", "p", "127.0.0.1"},
    };
    for (const auto& c : cases) {
        Listener l;
        std::string host;
        int port = 0;
        // Connect blocks until the proxy has answered, so the server side needs its own thread. It
        // writes host and port by reference; the test may read them only after server.get().
        auto server = std::async(std::launch::async, [&] {
            const int fd = l.AcceptOne();
            TCRVioTcp base;
            auto peer = base.CreateNew(fd, {});
            peer->SetTimeout(5);
            // The peer is not told which version the case uses: the same two calls have to serve
            // SOCKS4 and SOCKS5, with or without a user name.
            peer->ReadSocksRequest(host, port);
            peer->WriteSocksResponse("127.0.0.1", 4321);
            char buf[5];
            const int n = peer->Read(buf, 0, 5);
            peer->Write("world", 0, 5);
            return std::string(buf, static_cast<std::size_t>(n));
        });
        auto s = Through(l.port, c.version, c.target, c.resolve, c.user, c.password);
        EXPECT_EQ(s->ProxyOptions().Port(), l.port) << "the stream keeps its own copy";
        s->Connect();
        s->Write("hello", 0, 5);
        char buf[5];
        // If this assertion leaves the test early, the future's destructor still waits for the
        // server thread, so the listener, host and port outlive their use there.
        ASSERT_EQ(s->Read(buf, 0, 5), 5) << c.target;
        EXPECT_EQ(std::string(buf, 5), "world");
        EXPECT_EQ(server.get(), "hello");
        EXPECT_EQ(host, c.seenHost) << c.version << " " << c.target;
        EXPECT_EQ(port, 5432);
    }
}

TEST(ProxyNegotiation, HttpConnectRequestAndRefusals) {
    struct Case {
        std::string user, reply;
        std::string expectedRequest, error;
    };
    // The expected requests show that giving a user changes two things: the request line says
    // HTTP/1.1 instead of 1.0, and a Proxy-Authorization header is added. The last reply has no
    // blank line to end its headers, so its 17 + 1100 = 1117 bytes run into the size limit.
    const Case cases[] = {
        {"", "HTTP/1.0 200 Connection established\r\n\r\n",
         "CONNECT db:5432 HTTP/1.0\r\nUser-Agent: agent\r\n\r\n", ""},
        {"u", "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n",
         "CONNECT db:5432 HTTP/1.1\r\nUser-Agent: agent\r\nProxy-Authorization: Basic dTpw\r\n\r\n",
         "HTTP error: 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic"},
        {"", "HTTP/2.0 200 OK\r\n\r\n", "CONNECT db:5432 HTTP/1.0\r\nUser-Agent: agent\r\n\r\n",
         "Unknown HTTP version: HTTP/2.0 "},
        {"", "HTTP/1.1 200 OK\r\n" + std::string(1100, 'x'),
         "CONNECT db:5432 HTTP/1.0\r\nUser-Agent: agent\r\n\r\n", "HTTP response is too large"},
    };
    for (const auto& c : cases) {
        Listener l;
        auto server = std::async(std::launch::async, [&] {
            const int fd = l.AcceptOne();
            // The reply is sent only after the request has gone quiet, so the text compared later
            // is the whole request and not its first segment.
            const std::string request = Drain(fd);
            platform::Send(fd, c.reply.data(), c.reply.size());
            platform::WaitReadable(fd, 1000); // until the client is done
            platform::CloseSocket(fd);
            return request;
        });
        auto s = Through(l.port, svNoSocks, "db", true, c.user, c.user.empty() ? "" : "p");
        std::string error;
        try {
            s->Connect();
        } catch (const SocketException& e) {
            error = e.Message();
        }
        // After a success the stream is still open. Closing it wakes the server's WaitReadable,
        // which would otherwise sit out its full second before get() returns.
        if (c.error.empty()) s->Close();
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(server.get(), c.expectedRequest);
        if (!c.error.empty()) {
            EXPECT_FALSE(s->GetConnected());
        }
    }
}

TEST(ProxyNegotiation, SocksRefusalsAndAProxyThatHangsUp) {
    struct Case {
        TCRSocksVersion version;
        std::string reply; // after the method choice for SOCKS5
        std::string error;
    };
    // The explicit lengths matter: these strings contain zero bytes, and building one from the
    // bare literal would stop at the first, leaving 1 byte here instead of 2.
    const std::string ok("\x05\x00", 2);
    // The second byte decides the first three refusals: 0x5B for SOCKS4, 0xFF as the method
    // choice, and 5 as the reply code, which is quoted in the error. The fourth has address type
    // 7. The fifth has type 1, which needs 4 + 4 + 2 = 10 bytes, but carries 11.
    const Case cases[] = {
        {svSocks4, std::string("\x00\x5B\x00\x00\x00\x00\x00\x00", 8), "Socks access denided"},
        {svSocks5, std::string("\x05\xFF", 2), "Socks access denided"},
        {svSocks5, ok + std::string("\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10),
         "Socks access denided [5]"},
        {svSocks5, ok + std::string("\x05\x00\x00\x07\x00\x00\x00\x00\x00\x00", 10),
         "Unknown Socks address type [7]"},
        {svSocks5, ok + std::string("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00\x01", 11),
         "Socks response is too large"},
        {svSocks5, "", ""}, // hangs up: the stream's own (empty) text
    };
    for (const auto& c : cases) {
        Listener l;
        auto server = std::async(std::launch::async, [&] {
            const int fd = l.AcceptOne();
            Drain(fd);
            // A long SOCKS5 reply goes out in two steps, as in a real exchange: 2 bytes of method
            // choice, then the rest once the client has sent its connect request. Shorter replies
            // go whole; the empty one sends nothing, and the close about a second later comes
            // before the client's 5-second time-out.
            if (c.version == svSocks5 && c.reply.size() > 2) {
                platform::Send(fd, c.reply.data(), 2);
                Drain(fd);
                platform::Send(fd, c.reply.data() + 2, c.reply.size() - 2);
            } else {
                platform::Send(fd, c.reply.data(), c.reply.size());
            }
            platform::WaitReadable(fd, 1000);
            platform::CloseSocket(fd);
        });
        auto s = Through(l.port, c.version, "127.0.0.9");
        // The hang-up case expects an exception with empty text, so "none" is needed to tell that
        // apart from no exception at all.
        std::string error = "none";
        try {
            s->Connect();
        } catch (const SocketException& e) {
            error = e.Message();
        }
        server.get();
        EXPECT_EQ(error, c.error) << c.version;
        EXPECT_FALSE(s->GetConnected());
    }
}

// SOCKS5 fields carry their length in one byte: a user name, password or
// host name of more than 255 bytes is refused before the proxy gets a
// byte; 255 bytes still go whole.
TEST(ProxyNegotiation, Socks5FieldsOverAByteOfLengthAreRefusedBeforeSending) {
    struct Case {
        std::string user, password, target;
        std::string error;
    };
    // 255 is 0xFF, the largest value one byte holds; 256 is the first length that no longer fits.
    const std::string longest(255, 'a'), tooLong(256, 'b');
    const Case cases[] = {
        {tooLong, "p", "127.0.0.9", "The Socks user name is longer than 255 bytes"},
        {"u", std::string(300, 'c'), "127.0.0.9", "The Socks password is longer than 255 bytes"},
        {"", "", tooLong + ".example", "The Socks host name is longer than 255 bytes"},
    };
    for (const auto& c : cases) {
        Listener l;
        auto server = std::async(std::launch::async, [&] {
            const int fd = l.AcceptOne();
            // A refusal may come before the client has connected at all. AcceptOne then gives -1,
            // and that counts as no bytes received.
            const std::string got = fd < 0 ? std::string() : Drain(fd);
            if (fd >= 0) platform::CloseSocket(fd);
            return got;
        });
        // Resolving is off so that the 256 + 8 = 264 byte name is itself the field to send,
        // instead of being looked up first.
        auto s = Through(l.port, svSocks5, c.target, false, c.user, c.password);
        std::string error = "none";
        try {
            s->Connect();
        } catch (const SocketException& e) {
            error = e.Message();
        }
        s->Close();
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(server.get(), "") << "bytes reached the proxy for " << c.error;
    }
    // The longest fields that fit go out with their true lengths.
    Listener l;
    // This server picks the login method, records the login message and hangs up without answering
    // it, so Connect has to fail although the fields were acceptable.
    auto server = std::async(std::launch::async, [&] {
        const int fd = l.AcceptOne();
        std::string got = Drain(fd);
        platform::Send(fd, "\x05\x02", 2); // user name and password
        got += Drain(fd);
        platform::CloseSocket(fd);
        return got;
    });
    auto s = Through(l.port, svSocks5, "127.0.0.9", false, longest, longest);
    EXPECT_THROW(s->Connect(), SocketException);
    const std::string got = server.get();
    // The login message is a version byte, then each field behind its length: 1 + 1 + 255 + 1 +
    // 255 = 513 bytes. A wrapped or cut length would show up in this comparison.
    const std::string auth = std::string("\x01\xFF", 2) + longest + "\xFF" + longest;
    EXPECT_EQ(got, std::string("\x05\x02\x00\x02", 4) + auth);
}

} // namespace
