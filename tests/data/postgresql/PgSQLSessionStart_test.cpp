// Session start against a scripted loopback backend: a silent close, the
// application-name retry (and that it is not repeated), a refused TLS
// request, the SASL choice over plain TCP, a foreign SCRAM nonce, and
// authentication methods this platform cannot do.
#include "data/postgresql/PgSQLProtocolUni.h"

#include "net/CRSspi.h"
#include "support/LargestAllocation.h"
#include "support/PgMessages.h"
#include "support/ScriptedServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

using namespace testsupport;

namespace {

std::string ConnectError(int port, const std::string& database, const std::string& appName = "",
                         TSSLMode mode = smDisable) {
    TPgSQLProtocol30 p;
    TSSLOptions ssl;
    p.SetSSLOptions(mode, nullptr, &ssl, nullptr, nullptr);
    try {
        p.Connect("127.0.0.1", port, 5, database, "someone", "secret", appName);
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(connected)";
}

// Answers a startup with AuthenticationOk, BackendKeyData, ReadyForQuery
// and the version query.
void ServeSession(ScriptedConnection& conn) {
    conn.Send(Auth(0) + Msg('S', Str("server_encoding") + Str("UTF8")) + Msg('K', Int32(4242) + Int32(99)) +
              Ready());
    const std::string query = conn.ReadMessage();
    EXPECT_EQ(query, "Q" + Str("SELECT VERSION()"));
    conn.Send(RowDescription({"version"}) + DataRow({"PostgreSQL 15.1 on scripted, 64-bit"}) +
              Complete("SELECT 1") + Ready());
    conn.ReadMessage(); // Terminate
}

} // namespace

TEST(PgSQLSessionStart, SilentCloseSaysSoAndHintsAtAMissingDatabaseName) {
    ScriptedServer server(2, [](int, ScriptedConnection& conn) { conn.ReadPacket(); });
    EXPECT_EQ(ConnectError(server.Port(), ""),
              "The server forcibly closed the connection. Try to specify the database name in the connection "
              "settings.");
    EXPECT_EQ(ConnectError(server.Port(), "db"), "The server forcibly closed the connection");
}

TEST(PgSQLSessionStart, RejectedApplicationNameIsRetriedOnceWithoutIt) {
    std::mutex lock;
    std::vector<std::string> startups;
    ScriptedServer server(2, [&](int index, ScriptedConnection& conn) {
        {
            std::lock_guard<std::mutex> g(lock);
            startups.push_back(conn.ReadPacket());
        }
        if (index == 0) {
            conn.Send(Auth(0) + Error("FATAL", "42704", "unrecognized configuration parameter"));
            return;
        }
        ServeSession(conn);
    });
    TPgSQLProtocol30 p;
    p.Connect("127.0.0.1", server.Port(), 5, "db", "someone", "", "MicroTerminal");
    EXPECT_EQ(p.FServerVersion, "15.1");
    EXPECT_EQ(p.FMajorServerVersion, 15);
    EXPECT_EQ(p.GetBackendPID(), 4242);
    EXPECT_EQ(p.GetServerParameter("server_encoding"), "UTF8");
    p.Disconnect();
    std::lock_guard<std::mutex> g(lock);
    ASSERT_EQ(startups.size(), 2u);
    // Protocol 3.0, user, database, then the application name on the first try only.
    EXPECT_EQ(startups[0], Int32(196608) + Str("user") + Str("someone") + Str("database") + Str("db") +
                               Str("application_name") + Str("MicroTerminal") + Str(""));
    EXPECT_EQ(startups[1],
              Int32(196608) + Str("user") + Str("someone") + Str("database") + Str("db") + Str(""));
}

TEST(PgSQLSessionStart, ApplicationNameRetryDoesNotLoop) {
    ScriptedServer server(3, [](int, ScriptedConnection& conn) {
        conn.ReadPacket();
        conn.Send(Auth(0) + Error("FATAL", "42704", "unrecognized configuration parameter"));
    });
    EXPECT_EQ(ConnectError(server.Port(), "db", "MicroTerminal"), "unrecognized configuration parameter");
    EXPECT_EQ(server.Accepted(), 2);
}

TEST(PgSQLSessionStart, RequiredTlsRefusedByTheServer) {
    std::string request;
    ScriptedServer server(1, [&](int, ScriptedConnection& conn) {
        request = conn.ReadPacket();
        conn.Send("N");
    });
    EXPECT_EQ(ConnectError(server.Port(), "db", "", smRequire), "SSL connection is not allowed");
    EXPECT_EQ(request, Int32(80877103));
}

TEST(PgSQLSessionStart, PlainTcpChoosesScramWithoutChannelBindingAndChecksTheNonce) {
    std::string initial;
    ScriptedServer server(1, [&](int, ScriptedConnection& conn) {
        conn.ReadPacket();
        conn.Send(Auth(10, Str("SCRAM-SHA-256-PLUS") + Str("SCRAM-SHA-256") + Str("")));
        initial = conn.ReadMessage();
        conn.Send(Auth(11, "r=NOTTHECLIENTS0123456789ABCDEFGH,s=c2FsdA==,i=4096"));
        conn.Read(1);
    });
    EXPECT_EQ(ConnectError(server.Port(), "db"), "Authentication failed");
    // 'p', the mechanism, then the length of the client-first message and
    // the message: GS2 header "n,," and an empty user name.
    ASSERT_GT(initial.size(), 30u);
    EXPECT_EQ(initial.substr(0, 1), "p");
    EXPECT_EQ(initial.substr(1, 14), Str("SCRAM-SHA-256"));
    EXPECT_EQ(ScriptedConnection::Int32At(initial, 15), static_cast<int>(initial.size()) - 19);
    EXPECT_EQ(initial.substr(19, 8), "n,,n=,r=");
}

TEST(PgSQLSessionStart, AuthenticationMessageClaimingAGigabyteIsNotSetAsideBeforeItArrives) {
    // The server announces 1 GiB in a SCRAM message or in a GSSAPI
    // continuation and the connection ends after a few bytes: the login
    // fails with the closed connection, having taken memory for the bytes
    // that came, not for the claim.
    struct Case {
        const char* What;
        bool Scram;
    } cases[] = {{"SCRAM server-first message", true}, {"GSSAPI continuation token", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        ScriptedServer server(1, [&](int, ScriptedConnection& conn) {
            conn.ReadPacket();
            if (c.Scram) {
                conn.Send(Auth(10, Str("SCRAM-SHA-256") + Str("")));
                conn.ReadMessage();
                conn.Send("R" + Int32(0x3FFFFFFF) + Int32(11) + "r=abc,s=c2FsdA==,i=4096");
            } else {
                conn.Send("R" + Int32(0x3A000008) + Int32(8) + "token");
            }
        });
        testsupport::LargestAllocation largest;
        EXPECT_EQ(ConnectError(server.Port(), "db"), "The server forcibly closed the connection");
        EXPECT_LT(largest.Bytes(), 1u << 20);
    }
}

// GSSAPI and SSPI logins are answered through the system's GSSAPI: without
// Kerberos credentials the login fails with its text, before anything is
// sent. The old Kerberos 5 method is not known.
TEST(PgSQLSessionStart, IntegratedLoginsWithoutCredentialsAndUnknownMethods) {
    testsupport::TempDir dir;
    ::setenv("KRB5CCNAME", ("FILE:" + dir.File("no-cache")).c_str(), 1);
    struct Case {
        int Code;
        std::string Error;
    } cases[] = {
        {7, "GSSAPI authentication failed: "}, // GSS
        {9, "GSSAPI authentication failed: "}, // SSPI
        {2, "Unknown auth method"},            // Kerberos 5
    };
    for (const auto& c : cases) {
        ScriptedServer server(1, [&](int, ScriptedConnection& conn) {
            conn.ReadPacket();
            conn.Send(Auth(c.Code));
            conn.Read(1);
        });
        const std::string error = ConnectError(server.Port(), "db");
        EXPECT_EQ(error.rfind(c.Error, 0), 0u) << c.Code << ": " << error;
    }
    ::unsetenv("KRB5CCNAME");
}

TEST(PgSQLSessionStart, LoginErrorBeforeAuthenticationIsTheServers) {
    ScriptedServer server(1, [](int, ScriptedConnection& conn) {
        conn.ReadPacket();
        conn.Send(Error("FATAL", "28000", "no pg_hba.conf entry for host"));
    });
    TPgSQLProtocol30 p;
    try {
        p.Connect("127.0.0.1", server.Port(), 5, "db", "someone", "", "");
        FAIL() << "connected";
    } catch (const EPgError& e) {
        EXPECT_EQ(e.Message(), "no pg_hba.conf entry for host");
        EXPECT_TRUE(e.IsFatalError());
    }
}
