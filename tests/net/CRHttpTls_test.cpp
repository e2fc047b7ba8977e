// The HTTP client over https against a real TLS server on loopback: socat
// with a self-signed certificate made on the spot, in front of the tests'
// HTTP server. Pooled connections are lent only to requests that asked
// for the same TLS settings.
#include "net/CRHttp.h"
#include "net/CRSecureConnection.h"

#include "support/HttpTestServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

using testsupport::HttpTestConnection;
using testsupport::HttpTestRequest;
using testsupport::HttpTestServer;

namespace {

std::string Shell(const std::string& Command) {
    std::string out;
    if (FILE* p = ::popen(Command.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

// socat serving TLS on Host and a port of its own, with a self-signed
// certificate, and passing the plain bytes on to Target's address.
class TlsFront {
public:
    explicit TlsFront(const HttpTestServer& Target) : FHost(Target.Host()) {
        const std::string cert = FDir.File("cert.pem"), key = FDir.File("key.pem");
        Shell("openssl req -x509 -nodes -newkey ec -pkeyopt ec_paramgen_curve:P-256 -days 2 -subj /CN=" +
              FHost + " -addext subjectAltName=IP:" + FHost + " -keyout " + key + " -out " + cert +
              " 2>/dev/null");
        for (int attempt = 0; attempt < 5 && FPid.empty(); ++attempt) {
            FPort = testsupport::FreeTcpPort();
            const std::string pid =
                Shell("socat openssl-listen:" + std::to_string(FPort) + ",bind=" + FHost +
                      ",reuseaddr,fork,verify=0,cert=" + cert + ",key=" + key + " tcp:" + FHost + ":" +
                      std::to_string(Target.Port()) + " >/dev/null 2>&1 & echo $!");
            if (pid.empty()) continue;
            const std::string probe =
                "bash -c '</dev/tcp/" + FHost + "/" + std::to_string(FPort) + "' 2>/dev/null";
            if (testsupport::WaitUntil([&] { return std::system(probe.c_str()) == 0; }, 10000))
                FPid = pid;
            else
                std::system(("kill " + pid).c_str());
        }
        EXPECT_FALSE(FPid.empty()) << "socat did not start";
    }
    ~TlsFront() {
        if (!FPid.empty()) std::system(("kill " + FPid).c_str());
    }
    std::string Url(const std::string& Path) const {
        return "https://" + FHost + ":" + std::to_string(FPort) + Path;
    }

private:
    testsupport::TempDir FDir;
    std::string FHost, FPid;
    int FPort = 0;
};

std::string Fetch(TCRHttpWebRequest& Request) {
    return Request.GetResponse()->ReadAsString();
}

} // namespace

TEST(HttpsRequest, AConnectionTrustedUncheckedIsNeverLentToARequestThatChecks) {
    HttpTestServer server([](const HttpTestRequest&, HttpTestConnection& c) {
        c.Answer(200, "OK", "hello");
        return true;
    });
    TlsFront front(server);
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
