// The HTTP client and the TCP stream through the real proxies on loopback
// (scripts/testproxy): what the HTTP proxy (tinyproxy, Basic authorization)
// is told never reaches the web server behind it, and the SOCKS5 proxy
// (dante) never gets a request whose fields do not fit their length byte.
#include "net/CRHttp.h"
#include "net/CRVioTcp.h"
#include "support/HttpTestServer.h"
#include "support/TestProxy.h"

#include <gtest/gtest.h>

#include <mutex>

using testsupport::HttpTestConnection;
using testsupport::HttpTestRequest;
using testsupport::HttpTestServer;
using testsupport::TestProxy;

TEST(HttpThroughProxy, TheProxysCredentialsStayWithTheProxy) {
    std::mutex lock;
    std::string seen;
    // The proxy lets CONNECT reach port 5432 only: the web server takes it
    // on an address of its own.
    HttpTestServer origin(
        [&](const HttpTestRequest& r, HttpTestConnection& c) {
            {
                std::lock_guard<std::mutex> guard(lock);
                seen = r.Head;
            }
            c.Answer(200, "OK", "behind the proxy");
            return false;
        },
        5432);
    const auto& proxy = TestProxy();
    TScWebProxy settings;
    settings.Address = proxy.Host;
    settings.Port = proxy.HttpPort;
    settings.Credentials().UserName = proxy.User;
    settings.Credentials().Password = proxy.Password;

    TCRHttpWebRequest request(origin.Url("/through"));
    request.SetProxy(settings);
    auto response = request.GetResponse();
    EXPECT_EQ(response->ReadAsString(), "behind the proxy");
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_EQ(seen.substr(0, 23), "GET /through HTTP/1.1\r\n");
    for (const char* header : {"Proxy-Authorization", "Proxy-Connection", "\r\nPort:"})
        EXPECT_EQ(seen.find(header), std::string::npos) << header << " reached the server:\n" << seen;

    // The same request with a wrong password is the proxy's refusal (this
    // proxy answers a failed Basic authorization with 401).
    settings.Credentials().Password = proxy.Password + "x";
    TCRHttpWebRequest refused(origin.Url("/through"));
    refused.SetProxy(settings);
    try {
        refused.GetResponse();
        ADD_FAILURE() << "the proxy let a wrong password through";
    } catch (const HttpException& e) {
        EXPECT_EQ(e.StatusNumber(), 401);
    }
}

TEST(SocksThroughProxy, FieldsOverAByteOfLengthNeverReachTheProxy) {
    const auto& proxy = TestProxy();
    struct Case {
        std::string user, password;
        std::string error;
    };
    const Case cases[] = {
        {std::string(256, 'u'), proxy.Password, "The Socks user name is longer than 255 bytes"},
        {proxy.User, std::string(256, 'p'), "The Socks password is longer than 255 bytes"},
        // Fields that fit are the proxy's to judge.
        {std::string(255, 'u'), std::string(255, 'p'), "Socks access denided"},
    };
    for (const Case& c : cases) {
        TProxyOptions p;
        p.SetHostname(proxy.Host);
        p.SetPort(proxy.SocksPort);
        p.SetSocksVersion(svSocks5);
        p.SetUsername(c.user);
        p.SetPassword(c.password);
        TCRVioTcp stream(&p, "agent", "127.0.0.1", 5432, ivIPv4);
        stream.SetTimeout(10);
        std::string error = "none";
        try {
            stream.Connect();
        } catch (const SocketException& e) {
            error = e.Message();
        }
        EXPECT_EQ(error, c.error);
    }
}
