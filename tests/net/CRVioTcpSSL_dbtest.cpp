// The TCP and TLS streams against the test PostgreSQL cluster: the server
// itself reports whether the session is encrypted (pg_stat_ssl), and a
// certificate that does not verify is refused.
#include "net/CRVioTcpSSL.h"

#include "support/TestDb.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Appends the value with its highest byte first, as the protocol wants: 196608 is 3 * 65536 and
// becomes the bytes 0, 3, 0, 0.
void PutInt32(std::string& out, std::int32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((v >> shift) & 0xFF);
}

// Needs four readable bytes. They are widened to unsigned before shifting, so a high top byte
// cannot overflow a signed int; four 0xFF bytes give -1, the length that marks a NULL value.
std::int32_t GetInt32(const std::uint8_t* p) {
    return static_cast<std::int32_t>((std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
                                     (std::uint32_t(p[2]) << 8) | p[3]);
}

// Just enough of the frontend/backend protocol to log in without a
// password and run one query that returns one text value.
class MiniClient {
public:
    explicit MiniClient(TCRVio& vio) : vio_(vio) {}

    // A failed ASSERT returns from this helper only: the test is marked as failed, but the caller
    // runs on.
    void Send(const std::string& bytes) {
        ASSERT_EQ(vio_.Write(bytes.data(), 0, static_cast<int>(bytes.size())), static_cast<int>(bytes.size()))
            << vio_.LastError();
    }

    // One backend message: its type and body.
    std::pair<char, std::string> Receive() {
        std::uint8_t header[5];
        // Type '\0' stands for a failed read, with the stream's error text in place of the body.
        if (vio_.Read(header, 0, 5) != 5) return {'\0', vio_.LastError()};
        // The length field counts its own 4 bytes but not the type byte, so a length of 5 means a
        // body of 1 byte.
        std::string body(static_cast<std::size_t>(GetInt32(header + 1) - 4), '\0');
        if (!body.empty() &&
            vio_.Read(body.data(), 0, static_cast<int>(body.size())) != static_cast<int>(body.size()))
            return {'\0', vio_.LastError()};
        return {static_cast<char>(header[0]), body};
    }

    // Asks for TLS; true when the server agrees.
    bool RequestTls() {
        std::string request;
        // The request is just two 4-byte integers without a type byte, and its length of 8
        // includes itself.
        PutInt32(request, 8);
        PutInt32(request, 80877103);
        Send(request);
        char answer = 0;
        // The answer is a bare byte, not a message, so Receive cannot be used for it.
        EXPECT_EQ(vio_.Read(&answer, 0, 1), 1);
        return answer == 'S';
    }

    void Login(const std::string& user, const std::string& database) {
        std::string body;
        PutInt32(body, 196608); // protocol 3.0
        body += "user";
        body += '\0';
        body += user;
        body += '\0';
        body += "database";
        body += '\0';
        body += database;
        body += '\0';
        // Names and values each end in a zero byte; this extra one is an empty name that closes
        // the list.
        body += '\0';
        std::string message;
        PutInt32(message, static_cast<std::int32_t>(body.size() + 4));
        Send(message + body);
        // Other messages are skipped until 'Z' says that the server is ready for a query; sending
        // one earlier would mix its replies with those of the login.
        for (;;) {
            auto [type, payload] = Receive();
            ASSERT_NE(type, 'E') << payload;
            ASSERT_NE(type, '\0') << payload;
            if (type == 'Z') return;
        }
    }

    // The first column of the first row, as text.
    std::string QueryValue(const std::string& sql) {
        std::string message = "Q";
        // The 5 is the length field itself plus the closing zero byte; the leading 'Q' is not
        // counted. An 8-character query gives 13.
        PutInt32(message, static_cast<std::int32_t>(sql.size() + 5));
        message += sql;
        message += '\0';
        Send(message);
        std::string value;
        for (;;) {
            auto [type, payload] = Receive();
            if (type == '\0' || type == 'E') return "error: " + payload;
            if (type == 'D') {
                // A row starts with a 2-byte column count, then the 4-byte length of the first
                // value, so the text begins at offset 6.
                const std::int32_t len = GetInt32(reinterpret_cast<const std::uint8_t*>(payload.data()) + 2);
                value = len < 0 ? "NULL" : payload.substr(6, static_cast<std::size_t>(len));
            }
            if (type == 'Z') return value;
        }
    }

private:
    // Only a reference: the stream must outlive the client. The same client carries on after the
    // stream has switched to TLS.
    TCRVio& vio_;
};

// The cast to text makes the server send the words "true" or "false"; the pid condition limits the
// answer to this very session.
const char kSslQuery[] = "select ssl::text from pg_stat_ssl where pid = pg_backend_pid()";

} // namespace

TEST(DatabaseTransport, PlainTcpReachesTheServerUnencrypted) {
    const auto& db = testsupport::TestDb();
    TCRVioTcp vio(nullptr, "", db.Host, db.Port, ivIPv4);
    vio.SetTimeout(15);
    vio.Connect();
    MiniClient client(vio);
    client.Login(db.TrustUser, db.Database);
    EXPECT_EQ(client.QueryValue(kSslQuery), "false");
    vio.Close();
}

TEST(DatabaseTransport, TlsSessionIsVerifiedAgainstTheConfiguredCA) {
    const auto& db = testsupport::TestDb();
    struct Case {
        const char* what;
        std::string ca;
        std::string host;
        bool accepted;
    } cases[] = {
        {"no CA: encrypted, not verified", "", "", true},
        {"the cluster's CA", db.CaFile, "", true},
        {"the cluster's CA and its address", db.CaFile, db.Host, true},
        {"the cluster's CA and a name the certificate lacks", db.CaFile, "db.example.org", false},
        {"a CA that did not sign the server", db.OtherCaFile, "", false},
    };
    for (const auto& c : cases) {
        TCRVioTcpSSL vio(db.Host, db.Port, "", "", c.ca, "", "", ivIPv4);
        // The name to verify is set apart from the address connected to, so the mismatch case
        // still reaches the same server. Left empty, it does not stop a certificate signed by the
        // given CA from being accepted.
        vio.SetVerifyHostName(c.host);
        vio.SetTimeout(15);
        vio.Connect();
        MiniClient client(vio);
        ASSERT_TRUE(client.RequestTls()) << c.what;
        if (!c.accepted) {
            // The certificate is judged during the switch to TLS, after the server has agreed to
            // it and before Login sends the user name.
            EXPECT_THROW(vio.SetisSecure(true), Exception) << c.what;
            vio.Close();
            continue;
        }
        ASSERT_NO_THROW(vio.SetisSecure(true)) << c.what;
        client.Login(db.TrustUser, db.Database);
        EXPECT_EQ(client.QueryValue(kSslQuery), "true") << c.what;
        vio.Close();
    }
}
