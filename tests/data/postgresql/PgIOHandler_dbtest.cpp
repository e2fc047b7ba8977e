// A session carried by an IO handler plugged in from outside: a handler of
// type "ssl" whose channels are our TLS streams, against the real server,
// with and without TLS asked for; its failures reach the caller.
#include "data/postgresql/PgSQLProtocolUni.h"
#include "net/CRVioTcpSSL.h"
#include "support/TestDb.h"

#include <gtest/gtest.h>

#include <limits>

using testsupport::TestDb;

namespace {

// Channels are TLS-capable TCP streams; TLS starts when the session asks.
class TlsHandler : public TCRIOHandler {
public:
    struct Channel : TCRIOHandle {
        std::unique_ptr<TCRVioTcpSSL> Vio;
    };
    std::string Type = "ssl";
    int Connects = 0, SecureCalls = 0, TimeoutGiven = 0;

    std::string GetHandlerType() const override { return Type; }
    std::unique_ptr<TCRIOHandle> Connect(const std::string& Server, int Port, THttpOptions*, TProxyOptions*,
                                         TSSLOptions* SSL, TSSHOptions*, TIPVersion IPVersion) override {
        ++Connects;
        auto c = std::make_unique<Channel>();
        c->Vio =
            std::make_unique<TCRVioTcpSSL>(Server, Port, "", "", SSL ? SSL->CA() : "", "", "", IPVersion);
        c->Vio->Connect();
        return c;
    }
    static TCRVioTcpSSL& V(TCRIOHandle* h) { return *static_cast<Channel*>(h)->Vio; }
    void SetIsSecure(TCRIOHandle* h, bool Value) override {
        ++SecureCalls;
        V(h).SetisSecure(Value);
    }
    void Disconnect(TCRIOHandle* h) override { V(h).Close(); }
    int ReadNoWait(TCRIOHandle* h, void* b, int o, int n) override { return V(h).ReadNoWait(b, o, n); }
    int Read(TCRIOHandle* h, void* b, int o, int n) override { return V(h).Read(b, o, n); }
    int Write(TCRIOHandle* h, const void* b, int o, int n) override { return V(h).Write(b, o, n); }
    bool WaitForData(TCRIOHandle* h, int ms) override { return V(h).WaitForData(ms); }
    int GetTimeout(TCRIOHandle* h) override { return V(h).GetTimeout(); }
    void SetTimeout(TCRIOHandle* h, int v) override {
        TimeoutGiven = v;
        V(h).SetTimeout(v);
    }
};

std::string One(TPgSQLProtocol& p, const std::string& sql) {
    TPgSQLStatement stmt;
    p.ExecuteStmt(&stmt, sql, qtUnknown);
    std::string value;
    const TFetchFieldProc proc = [&](TPgBufferProvider* src, int size, void*, int, int) {
        value = size < 0 ? "<null>" : src->ReadString(size);
    };
    p.FetchStmt(&stmt, std::numeric_limits<int>::max(), 0, nullptr, proc);
    p.ForgetStmt(&stmt);
    return value;
}

TEST(PgIOHandler, SessionRunsThroughTheHandler) {
    struct Case {
        TSSLMode mode;
        const char* ssl; // what the server reports for this session
        int secureCalls;
    };
    const Case cases[] = {{smRequire, "t", 1}, {smDisable, "f", 0}};
    for (const auto& c : cases) {
        TlsHandler handler;
        TSSLOptions ssl;
        ssl.SetCA(TestDb().CaFile);
        TPgSQLProtocol30 p;
        p.SetSSLOptions(c.mode, &handler, &ssl, nullptr, nullptr);
        p.SetUseUnicode(true);
        p.Connect(TestDb().Host, TestDb().Port, 15, TestDb().Database, TestDb().ScramUser,
                  TestDb().ScramPassword, "");
        EXPECT_EQ(handler.Connects, 1);
        EXPECT_EQ(handler.SecureCalls, c.secureCalls);
        EXPECT_EQ(handler.TimeoutGiven > 0, true) << "the connection time-out reaches the handler";
        EXPECT_EQ(One(p, "select ssl from pg_stat_ssl where pid = pg_backend_pid()"), c.ssl);
        EXPECT_EQ(One(p, "select count(*) from produtopedido where 1 = 0"), "0");
    }
}

TEST(PgIOHandler, HandlerFailuresReachTheCaller) {
    // A handler whose TLS does not trust the server: the session fails and says why.
    TlsHandler handler;
    TSSLOptions ssl;
    ssl.SetCA(TestDb().OtherCaFile);
    TPgSQLProtocol30 p;
    p.SetSSLOptions(smRequire, &handler, &ssl, nullptr, nullptr);
    try {
        p.Connect(TestDb().Host, TestDb().Port, 15, TestDb().Database, TestDb().ScramUser,
                  TestDb().ScramPassword, "");
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_FALSE(std::string(e.what()).empty());
    }
    // A handler of another kind is left out of a session without TLS.
    TlsHandler other;
    other.Type = "ssh";
    TPgSQLProtocol30 plain;
    plain.SetSSLOptions(smDisable, &other, nullptr, nullptr, nullptr);
    plain.Connect(TestDb().Host, TestDb().Port, 15, TestDb().Database, TestDb().ScramUser,
                  TestDb().ScramPassword, "");
    EXPECT_EQ(other.Connects, 0);
}

} // namespace
