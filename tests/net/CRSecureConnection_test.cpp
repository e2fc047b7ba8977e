// Secure connections and their pools against a loopback listener: parameter
// sets that share a pool, reuse, life time, invalidation, the wait for a
// free place and the gradual retirement of idle connections.
#include "net/CRSecureConnection.h"
#include "net/CRVioTcpSSL.h"

#include "platform/Socket.h"
#include "support/HttpTestServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using testsupport::HttpTestServer;

namespace {

struct PoolFixture : ::testing::Test {
    HttpTestServer server{[](const auto&, auto&) { return false; }};
    TScSecureConnectionParameters params;
    PoolFixture() {
        params.Hostname = server.Host();
        params.Port = server.Port();
        params.Timeout = 5;
    }
    // Borrows a connection and connects it, as the HTTP client does.
    TScSecureConnection* Take(TScConnectionPool& pool) {
        TScSecureConnection* c = pool.GetConnection();
        if (!c->CheckIsConnected()) c->Connect();
        return c;
    }
};

} // namespace

TEST_F(PoolFixture, ParameterSetsDifferOnlyInWhatKeysAPool) {
    TScSecureConnectionParameters other;
    other.Assign(&params);
    other.Hostname = server.Host(); // same text; case is ignored anyway
    other.Timeout = 99;
    EXPECT_TRUE(params.Equals(&other));
    // The authority a server was checked against keys the pool too.
    other.SSLOptions().SetCA("ca.pem");
    EXPECT_FALSE(params.Equals(&other));
    params.SSLOptions().SetCA("ca.pem");
    EXPECT_TRUE(params.Equals(&other));
    other.ConnectionGroupName = "A";
    EXPECT_FALSE(params.Equals(&other));
    params.ConnectionGroupName = "a";
    EXPECT_TRUE(params.Equals(&other));
    other.ProxyOptions().SetPassword("x");
    EXPECT_FALSE(params.Equals(&other));
    EXPECT_FALSE(params.Equals(nullptr));
    // Proxy credentials that differ only in case are other credentials: a
    // connection signed in with one is not lent to the holder of the other.
    params.ProxyOptions().SetUsername("waiter");
    params.ProxyOptions().SetPassword("Secret");
    other.ProxyOptions().SetUsername("waiter");
    other.ProxyOptions().SetPassword("Secret");
    EXPECT_TRUE(params.Equals(&other));
    other.ProxyOptions().SetPassword("secret");
    EXPECT_FALSE(params.Equals(&other));
    other.ProxyOptions().SetPassword("Secret");
    other.ProxyOptions().SetUsername("Waiter");
    EXPECT_FALSE(params.Equals(&other));
}

TEST_F(PoolFixture, ReturnedConnectionsAreReusedUnlessTooOldOrBroken) {
    TScConnectionPool pool(nullptr, params);
    TScSecureConnection* first = Take(pool);
    EXPECT_TRUE(pool.PutConnection(first));
    EXPECT_EQ(Take(pool), first);
    // The listener accepts on its own thread and counts once it has.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return server.Accepted() > 0; }));
    EXPECT_EQ(server.Accepted(), 1);

    // Disconnect invalidates the pool and frees the connection.
    first->Disconnect();
    EXPECT_EQ(pool.GetTotalConnectionsCount(), 0);

    params.ConnectionLifeTime = 1;
    TScConnectionPool shortLived(nullptr, params);
    TScSecureConnection* old = Take(shortLived);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(shortLived.PutConnection(old));
    EXPECT_EQ(shortLived.GetTotalConnectionsCount(), 0);
}

TEST_F(PoolFixture, AFullPoolMakesTheNextTakerWaitForAReturn) {
    params.MaxPoolSize = 1;
    TScConnectionPool pool(nullptr, params);
    TScSecureConnection* held = Take(pool);
    // The flag goes up before the return: a taker that gets the connection
    // without waiting for it finds the flag still down.
    std::atomic<bool> returned{false};
    std::thread giver([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        returned = true;
        pool.PutConnection(held);
    });
    TScSecureConnection* next = Take(pool);
    EXPECT_TRUE(returned);
    EXPECT_EQ(next, held);
    giver.join();
    pool.PutConnection(next);
}

TEST_F(PoolFixture, ValidationRetiresConnectionsIdleForEightTicks) {
    TScConnectionPool pool(nullptr, params);
    TScSecureConnection* a = Take(pool);
    TScSecureConnection* b = Take(pool);
    pool.PutConnection(a);
    pool.PutConnection(b);
    ASSERT_EQ(pool.GetTotalConnectionsCount(), 2);
    int ticks = 0;
    while (pool.GetTotalConnectionsCount() > 0 && ticks < 20) {
        pool.Validate();
        ++ticks;
    }
    EXPECT_EQ(pool.GetTotalConnectionsCount(), 0);
    EXPECT_LE(ticks, 9);
    EXPECT_GE(ticks, 2);
}

TEST(SecureConnection, RefusesWhatItCannotBuild) {
    TScSecureConnectionParameters params;
    params.Hostname = "127.0.0.1";
    params.Port = 1;
    auto* c = new TScSecureConnection();
    c->CreateVio(params);
    EXPECT_THROW(
        try { c->CreateVio(params); } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Secure connection is already created");
            throw;
        },
        Exception);
    TCRWebHandler::Release(c);

    // Without an IO handler a secure connection is our own TLS stream,
    // plain until the client asks for the handshake.
    params.IsSecure = true;
    auto* secure = new TScSecureConnection();
    secure->CreateVio(params);
    EXPECT_NE(dynamic_cast<TCRVioTcpSSL*>(secure->Vio()), nullptr);
    EXPECT_FALSE(secure->GetIsSecure());
    TCRWebHandler::Release(secure);
}

// A chosen local address is where the server sees the connection come
// from; an address that is not this machine's is refused when connecting.
// Socket options reach the TCP stream underneath.
TEST(SecureConnection, BindsItsSocketToTheChosenLocalAddressBeforeConnecting) {
    platform::SocketAddress any;
    ASSERT_EQ(platform::ResolveAddress("127.0.0.1", "0", platform::AddressFamily::IPv4,
                                       platform::SocketType::Stream, true, true, any),
              0);
    const int listener = platform::CreateSocket(platform::AddressFamily::IPv4, platform::SocketType::Stream);
    ASSERT_EQ(platform::Bind(listener, any), 0);
    ASSERT_EQ(platform::Listen(listener, 4), 0);
    platform::SocketAddress bound;
    platform::LocalAddress(listener, bound);

    TScSecureConnectionParameters params;
    params.Hostname = "127.0.0.1";
    params.Port = bound.Port();
    params.Timeout = 5;
    for (const char* local : {"127.0.0.2", "127.0.0.3"}) {
        params.BindAddress = local;
        auto* c = new TScSecureConnection();
        c->CreateVio(params);
        c->Connect();
        ASSERT_EQ(platform::WaitReadable(listener, 5000), 1);
        platform::SocketAddress from;
        const int peer = platform::Accept(listener, &from);
        EXPECT_EQ(from.IP(), local);
        EXPECT_EQ(c->LocalIP(), local);
        const int level = platform::SocketLevel(), keepAlive = platform::KeepAliveOption();
        EXPECT_NE(c->GetSocketOption(level, keepAlive), 0);
        c->SetSocketOption(level, keepAlive, 0);
        EXPECT_EQ(c->GetSocketOption(level, keepAlive), 0);
        platform::CloseSocket(peer);
        TCRWebHandler::Release(c);
    }
    params.BindAddress = "192.0.2.1"; // documentation range: no machine's own
    params.Timeout = 0;
    auto* c = new TScSecureConnection();
    c->CreateVio(params);
    try {
        c->Connect();
        ADD_FAILURE() << "connected from a foreign address";
    } catch (const SocketException& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Cannot bind to address '192.0.2.1'", 0), 0u) << e.what();
    }
    TCRWebHandler::Release(c);
    platform::CloseSocket(listener);
}
