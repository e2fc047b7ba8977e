// A PostgreSQL session through the HTTP tunnel: the provider's connection
// options ("UseHttp", "HttpUrl", "HttpUsername", "HttpPassword") reach the
// tunnel, the session logs in and runs the order-line statements through
// the relay script of the tests, and wrong credentials, an unreachable
// script and a script that cannot reach the database are refused with the
// tunnel's own texts. The script is also reached over https, through a
// TLS front (socat) on the test cluster's address with its certificate,
// and the server's own TLS runs inside the tunnel.
#include "app/detail/Statements.h"
#include "net/CRVioTcp.h"
#include "support/TestSupport.h"
#include "support/TlsFront.h"
#include "support/TunnelEndpoint.h"
#include "support/UniTestConnection.h"

#include <gtest/gtest.h>

using testsupport::TlsFront;
using testsupport::TunnelEndpoint;

namespace {

std::unique_ptr<TUniConnection> TunnelConnection(const std::string& Url, const std::string& User,
                                                 const std::string& Password) {
    auto c = pgtest::TestDbConnection();
    c->SpecificOptions().SetValue("UseHttp", "True");
    c->SpecificOptions().SetValue("HttpUrl", Url);
    c->SpecificOptions().SetValue("HttpUsername", User);
    c->SpecificOptions().SetValue("HttpPassword", Password);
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

int ClosedPort(const std::string& Host) {
    TCRVioTcp probe(nullptr, "", Host, 0, ivIPv4);
    probe.SetBindAddress(Host);
    probe.Bind();
    return probe.GetLocalPort();
}

// "host:port" of an http:// address.
std::string HostAndPort(const std::string& Url) {
    const size_t start = Url.find("//") + 2;
    return Url.substr(start, Url.find('/', start) - start);
}

// A TLS front before the script, on the test cluster's address with the
// cluster's certificate.
TlsFront HttpsFront(const TunnelEndpoint& Script) {
    const auto& db = testsupport::TestDb();
    const std::string dir = db.CaFile.substr(0, db.CaFile.rfind('/'));
    return TlsFront(db.Host, HostAndPort(Script.Url()), dir + "/server.crt", dir + "/server.key");
}

} // namespace

TEST(PgTunnel, OrderLineStatementsRunThroughTheTunnel) {
    TunnelEndpoint script("tunnel", "s3cret");
    auto c = TunnelConnection(script.Url(), "tunnel", "s3cret");
    ASSERT_NO_THROW(c->Connect());
    EXPECT_EQ(script.Requests('c'), 1);
    EXPECT_EQ(script.OpenRelays(), 1);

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
    auto insert = Query(*c, "insert into produtopedido (codproduto, codpedido, codprodutopedido, quantidade, "
                            "valorunitario, valortotal) values (:p, :o, :l, 2, 3.5, 7)");
    insert->ParamByName("p")->SetAsInteger(product);
    insert->ParamByName("o")->SetAsInteger(order);
    insert->ParamByName("l")->SetAsInteger(line);
    insert->ExecSQL();
    list->Close();
    list->Open();
    EXPECT_EQ(list->RecordCount(), before + 1);
    EXPECT_EQ(list->FieldByName("codprodutopedido")->AsInteger(), line);
    c->Rollback();

    // The bytes really went through the script.
    EXPECT_GT(script.Requests('w'), 3);
    EXPECT_GT(script.Requests('r'), 3);
    c->Disconnect();
    EXPECT_EQ(script.Requests('x'), 1);
    EXPECT_EQ(script.OpenRelays(), 0);
}

TEST(PgTunnel, RefusalsCarryTheTunnelsTexts) {
    TunnelEndpoint script("tunnel", "s3cret");
    TunnelEndpoint lostDatabase;
    const std::string host = "127.0.0.1";
    const int closed = ClosedPort(host);
    struct Case {
        const char* name;
        std::string url, password;
        int databasePort;
        std::string message;
    };
    const Case cases[] = {
        {"wrong password", script.Url(), "wrong", 0, "Cannot establish HTTP connection: Unauthorized"},
        {"no script there", "http://" + host + ":" + std::to_string(closed) + "/relay.php", "s3cret", 0,
         "Cannot establish HTTP connection: Cannot connect to server on host '" + host + "'"},
        {"script cannot reach the database", lostDatabase.Url(), "", closed,
         "Cannot establish HTTP connection: Cannot reach the database server"},
    };
    for (const auto& c : cases) {
        auto conn = TunnelConnection(c.url, c.password.empty() ? "" : "tunnel", c.password);
        if (c.databasePort) conn->SetPort(c.databasePort);
        try {
            conn->Connect();
            ADD_FAILURE() << c.name;
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << c.name << ": [" << e.what() << "]";
            if (!c.password.empty()) {
                EXPECT_EQ(std::string(e.what()).find(c.password), std::string::npos);
            }
        }
        EXPECT_FALSE(conn->GetConnected()) << c.name;
    }
}

// The tunnel over https: our own TLS to the web server. The server's
// certificate is checked (the system's authorities do not know the test's)
// unless the connection is told to trust it.
TEST(PgTunnel, AnHttpsScriptIsReachedOverTls) {
    TunnelEndpoint script("tunnel", "s3cret");
    const TlsFront front = HttpsFront(script);
    {
        auto c = TunnelConnection(front.Url("/relay.php"), "tunnel", "s3cret");
        c->SpecificOptions().SetValue("HttpTrustServerCertificate", "True");
        ASSERT_NO_THROW(c->Connect());
        EXPECT_EQ(Scalar(*c, "select 6 * 7"), 42);
        EXPECT_GT(script.Requests('w'), 0);
        c->Disconnect();
        EXPECT_EQ(script.OpenRelays(), 0);
    }
    const int before = script.Requests('c');
    auto c = TunnelConnection(front.Url("/relay.php"), "tunnel", "s3cret");
    try {
        c->Connect();
        ADD_FAILURE() << "an unknown certificate was accepted";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("certificate"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(c->GetConnected());
    EXPECT_EQ(script.Requests('c'), before); // nothing reached the script
}

// The server's own TLS inside the tunnel: the SSL request and the handshake
// travel through the relay script as the session's bytes, so the server
// sees a TLS session (its TLS-only role gets in), whether the tunnel itself
// is plain http or https. A server whose certificate the given authority
// did not sign is refused before anything is asked of it.
TEST(PgTunnel, TheServersTlsRunsInsideTheTunnel) {
    TunnelEndpoint script("tunnel", "s3cret");
    const TlsFront front = HttpsFront(script);
    const auto& db = testsupport::TestDb();
    struct Case {
        const char* name;
        std::string url, mode, ca;
        bool accepted;
    };
    const Case cases[] = {
        {"require", script.Url(), "smRequire", "", true},
        {"verify-full", script.Url(), "smVerifyFull", db.CaFile, true},
        {"verify-ca over https", front.Url("/relay.php"), "smVerifyCA", db.CaFile, true},
        {"verify-full, another authority", script.Url(), "smVerifyFull", db.OtherCaFile, false},
    };
    for (const auto& k : cases) {
        auto c = TunnelConnection(k.url, "tunnel", "s3cret");
        c->SpecificOptions().SetValue("HttpTrustServerCertificate", "True");
        c->SetUsername(db.TlsUser);
        c->SetPassword(db.TlsPassword);
        c->SpecificOptions().SetValue("SSLMode", k.mode);
        c->SpecificOptions().SetValue("SSLCACert", k.ca);
        const int writes = script.Requests('w');
        if (!k.accepted) {
            try {
                c->Connect();
                ADD_FAILURE() << k.name << ": connected";
            } catch (const Exception& e) {
                EXPECT_NE(std::string(e.what()).find("certificate"), std::string::npos)
                    << k.name << ": " << e.what();
            }
            EXPECT_FALSE(c->GetConnected()) << k.name;
            continue;
        }
        ASSERT_NO_THROW(c->Connect()) << k.name;
        EXPECT_EQ(Scalar(*c, "select 42"), 42) << k.name;
        auto ssl = Query(*c, "select ssl from pg_stat_ssl where pid = pg_backend_pid()");
        ssl->Open();
        EXPECT_TRUE(ssl->Fields()[0]->AsBoolean()) << k.name;
        EXPECT_GT(script.Requests('w'), writes) << k.name; // through the script, not around it
        c->Disconnect();
        EXPECT_EQ(script.OpenRelays(), 0) << k.name;
    }
}
