// The HTTP client over https against a real TLS server on loopback: socat
// with a self-signed certificate made on the spot, in front of the tests'
// HTTP server. Pooled connections are lent only to requests that asked
// for the same TLS settings.
#include "net/CRHttp.h"
#include "net/CRSecureConnection.h"

#include "support/HttpTestServer.h"
#include "support/TestSupport.h"
#include "support/TlsFront.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using testsupport::HttpTestConnection;
using testsupport::HttpTestRequest;
using testsupport::HttpTestServer;
using testsupport::TlsFront;

namespace {

std::string Fetch(TCRHttpWebRequest& Request) {
    return Request.GetResponse()->ReadAsString();
}

} // namespace

TEST(HttpsRequest, AConnectionTrustedUncheckedIsNeverLentToARequestThatChecks) {
    HttpTestServer server([](const HttpTestRequest&, HttpTestConnection& c) {
        c.Answer(200, "OK", "hello");
        return true;
    });
    TlsFront front(server.Host(), server.Host() + ":" + std::to_string(server.Port()));
    auto request = [&](bool Trust) {
        auto r = std::make_unique<TCRHttpWebRequest>(front.Url("/"));
        r->SetConnectionGroupName("g");
        TSSLOptions ssl;
        ssl.SetTrustServerCertificate(Trust);
        r->SetSSLOptions(ssl);
        return r;
    };
    auto trusting = request(true);
    EXPECT_EQ(Fetch(*trusting), "hello");
    EXPECT_EQ(server.Accepted(), 1);
    // The pool holds the unchecked connection now: a checking request in
    // the same group makes its own, and the self-signed server fails it.
    auto checking = request(false);
    EXPECT_THROW(Fetch(*checking), Exception);
    EXPECT_EQ(TScConnectionPoolManager::PoolCount(), 2);
    // The trusting request still gets its pooled connection back.
    auto again = request(true);
    EXPECT_EQ(Fetch(*again), "hello");
    EXPECT_EQ(server.Accepted(), 1);
    TScConnectionPoolManager::Clear();
}

TEST(HttpsRequest, EachTlsSettingKeysItsOwnPool) {
    TScSecureConnectionParameters base;
    base.Hostname = "h";
    base.Port = 443;
    base.IsSecure = true;
    base.ConnectionGroupName = "g";
    const std::function<void(TSSLOptions&)> changes[] = {
        [](TSSLOptions& o) { o.SetTrustServerCertificate(true); },
        [](TSSLOptions& o) { o.SetIgnoreServerCertificateValidity(true); },
        [](TSSLOptions& o) { o.SetCA("/etc/other-ca.pem"); },
        [](TSSLOptions& o) { o.SetIdentityDNSName("other"); },
        [](TSSLOptions& o) { o.SetKey("client.key"); },
        [](TSSLOptions& o) { o.SetCert("client.crt"); },
    };
    for (const auto& change : changes) {
        TScSecureConnectionParameters other;
        other.Assign(&base);
        EXPECT_TRUE(base.Equals(&other));
        change(other.SSLOptions());
        EXPECT_FALSE(base.Equals(&other)) << &change - changes;
        EXPECT_FALSE(other.Equals(&base));
    }
}
