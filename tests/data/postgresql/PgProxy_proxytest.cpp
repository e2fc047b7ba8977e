// A PostgreSQL session through real proxies on loopback (scripts/testproxy):
// SOCKS5 with user name and password (dante) and HTTP CONNECT with Basic
// authorization (tinyproxy), logging in and running the order-line
// statements; wrong credentials and an unreachable proxy are refused with
// the proxy exchange's own texts (which also shows that the session takes
// the proxy's road: the same settings with the right password connect).
#include "app/detail/Statements.h"
#include "data/access/Uni.h"
#include "data/postgresql/PostgreSQLUniProvider.h"
#include "net/CRVioTcp.h"
#include "support/TestDb.h"
#include "support/TestProxy.h"
#include "support/TunnelEndpoint.h"

#include <gtest/gtest.h>

using testsupport::TestDb;
using testsupport::TestProxy;

namespace {

enum class Route { Socks5, HttpConnect, HttpConnectOptions };

std::unique_ptr<TUniConnection> Connection(Route route, const std::string& password, int port = 0) {
    InitPostgreSQLUniProvider();
    const auto& db = TestDb();
    const auto& proxy = TestProxy();
    auto c = std::make_unique<TUniConnection>(nullptr);
    c->SetProviderName("PostgreSQL");
    c->SetServer(db.Host);
    c->SetPort(db.Port);
    c->SetDatabase(db.Database);
    c->SetUsername(db.ScramUser);
    c->SetPassword(db.ScramPassword);
    c->SetLoginPrompt(false);
    if (route == Route::HttpConnectOptions) {
        // The provider's own connection options.
        c->SpecificOptions().SetValue("ProxyHostname", proxy.Host);
        c->SpecificOptions().SetValue("ProxyPort", std::to_string(port ? port : proxy.HttpPort));
        c->SpecificOptions().SetValue("ProxyUsername", proxy.User);
        c->SpecificOptions().SetValue("ProxyPassword", password);
    } else {
        TProxyOptions& p = c->ProxyOptions();
        p.SetHostname(proxy.Host);
        p.SetPort(port ? port : route == Route::Socks5 ? proxy.SocksPort : proxy.HttpPort);
        p.SetUsername(proxy.User);
        p.SetPassword(password);
        p.SetSocksVersion(route == Route::Socks5 ? svSocks5 : svNoSocks);
    }
    return c;
}

std::unique_ptr<TUniQuery> Query(TUniConnection& c, const std::string& SQL) {
    auto q = std::make_unique<TUniQuery>(nullptr);
    q->SetConnection(&c);
    q->SetSQLText(SQL);
    return q;
}

int Scalar(TUniConnection& c, const std::string& SQL) {
    auto q = Query(c, SQL);
    q->Open();
    return q->Fields()[0]->AsInteger();
}

TEST(PgProxy, OrderLineStatementsRunThroughEachProxy) {
    for (Route route : {Route::Socks5, Route::HttpConnect, Route::HttpConnectOptions}) {
        auto c = Connection(route, TestProxy().Password);
        ASSERT_NO_THROW(c->Connect()) << static_cast<int>(route);

        c->StartTransaction();
        const int order = Scalar(*c, "select min(codpedido) from pedido");
        const int product = Scalar(*c, "select min(codproduto) from produto");
        auto next = Query(*c, mtsql::QCodprodutoPedido);
        next->ParamByName("codpedido")->SetAsInteger(order);
        next->Open();
        const int line = next->Fields()[0]->AsInteger();
        auto list = Query(*c, mtsql::QListaProdutoPedido);
        list->ParamByName("codpedido")->SetAsInteger(order);
        list->Open();
        const int before = list->RecordCount();
        auto insert =
            Query(*c, "insert into produtopedido (codproduto, codpedido, codprodutopedido, quantidade, "
                      "valorunitario, valortotal) values (:p, :o, :l, 2, 3.5, 7)");
        insert->ParamByName("p")->SetAsInteger(product);
        insert->ParamByName("o")->SetAsInteger(order);
        insert->ParamByName("l")->SetAsInteger(line);
        insert->ExecSQL();
        list->Close();
        list->Open();
        EXPECT_EQ(list->RecordCount(), before + 1) << static_cast<int>(route);
        EXPECT_EQ(list->FieldByName("codprodutopedido")->AsInteger(), line);
        c->Rollback();
        c->Disconnect();
    }
}

TEST(PgProxy, WrongCredentialsAndUnreachableProxiesAreRefused) {
    int closedPort = 0;
    {
        // A port on the proxies' address where nothing listens.
        TCRVioTcp probe(nullptr, "", TestProxy().Host, 0, ivIPv4);
        probe.SetBindAddress(TestProxy().Host);
        probe.Bind();
        closedPort = probe.GetLocalPort();
    }
    struct Case {
        Route route;
        std::string password;
        int port;
        std::string message;
    };
    const Case cases[] = {
        {Route::Socks5, "wrong", 0, "Socks access denided"},
        {Route::HttpConnect, "wrong", 0, "HTTP error: 401"},
        {Route::HttpConnectOptions, "wrong", 0, "HTTP error: 401"},
        {Route::Socks5, TestProxy().Password, closedPort,
         "Cannot connect to server on host '" + TestProxy().Host},
        {Route::HttpConnect, TestProxy().Password, closedPort,
         "Cannot connect to server on host '" + TestProxy().Host},
    };
    for (const auto& c : cases) {
        auto conn = Connection(c.route, c.password, c.port);
        try {
            conn->Connect();
            ADD_FAILURE() << c.message;
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u)
                << "[" << e.what() << "] " << e.ClassName();
            // The proxy password never shows in the error.
            EXPECT_EQ(std::string(e.what()).find(c.password), std::string::npos);
        }
        EXPECT_FALSE(conn->GetConnected());
    }
}

// The HTTP tunnel with the HTTP CONNECT proxy in front of its web server:
// the provider's proxy options then belong to the road to the script. The
// proxy only lets CONNECT through to the test cluster's port, so the script
// listens on that port too.
TEST(PgProxy, TheTunnelReachesItsScriptThroughTheHttpProxy) {
    testsupport::TunnelEndpoint script("tunnel", "s3cret", 60, testsupport::TestDb().Port);
    auto tunnel = [&](const std::string& ProxyPassword) {
        auto c = Connection(Route::HttpConnectOptions, ProxyPassword);
        c->SpecificOptions().SetValue("UseHttp", "True");
        c->SpecificOptions().SetValue("HttpUrl", script.Url());
        c->SpecificOptions().SetValue("HttpUsername", "tunnel");
        c->SpecificOptions().SetValue("HttpPassword", "s3cret");
        return c;
    };
    auto c = tunnel(TestProxy().Password);
    ASSERT_NO_THROW(c->Connect());
    EXPECT_EQ(
        Scalar(*c, "select count(*) from produto where codproduto = (select min(codproduto) from produto)"),
        1);
    EXPECT_GT(script.Requests('r'), 0);
    c->Disconnect();

    auto refused = tunnel("wrong");
    try {
        refused->Connect();
        ADD_FAILURE() << "the proxy let a wrong password through";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Cannot establish HTTP connection: ", 0), 0u) << e.what();
        EXPECT_EQ(std::string(e.what()).find("wrong"), std::string::npos) << e.what();
    }
}

} // namespace
