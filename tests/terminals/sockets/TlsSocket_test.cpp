// TLS on the blocking TCP socket against OpenSSL's own command-line peers on
// loopback: our client against "openssl s_server", our server against
// "openssl s_client", certificate verification, PKCS#12 and the
// self-signed certificate of a server without one.
#include "terminals/sockets/blocksock.h"
#include "terminals/sockets/ssl_openssl.h"
#include "terminals/sockets/tls_openssl_lib.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

namespace {

// The parentheses make the redirection cover a whole chain of commands, so error output of each
// part is caught too. The exit status is dropped: callers judge by the text, and a failed popen
// gives an empty one.
std::string Shell(const std::string& command) {
    std::string out;
    FILE* p = popen(("(" + command + ") 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

// Certificates made once for the whole file: a CA, a server certificate it
// signed for "localhost", an expired one, a CA that signed nothing, and a
// PKCS#12 bundle of the server's certificate and key.
struct Certs {
    // Removed with this object, so the paths below are good for as long as the Certs object lives.
    testsupport::TempDir Dir;
    std::string Ca, OtherCa, Cert, Key, Expired, ExpiredKey, Pfx;
    // The steps are joined with &&, so a failure stops the chain and the later files do not
    // appear. Both server certificates come from one signing request; -days -1 puts the end of the
    // second one in the past.
    Certs() {
        const std::string d = Dir.Path();
        Shell(
            "cd " + d +
            " && openssl req -x509 -nodes -newkey rsa:2048 -days 2 -subj /CN=TestCA -keyout ca.key -out "
            "ca.crt"
            " && openssl req -x509 -nodes -newkey rsa:2048 -days 2 -subj /CN=OtherCA -keyout o.key -out "
            "other.crt"
            " && openssl req -nodes -newkey rsa:2048 -subj /CN=localhost -keyout srv.key -out srv.csr"
            " && printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\n' > san.ext"
            " && openssl x509 -req -in srv.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -extfile "
            "san.ext"
            "    -out srv.crt"
            " && openssl x509 -req -in srv.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days -1 -out old.crt"
            " && openssl pkcs12 -export -in srv.crt -inkey srv.key -certfile ca.crt -passout pass:p12pass"
            "    -out srv.p12");
        Ca = d + "/ca.crt";
        OtherCa = d + "/other.crt";
        Cert = d + "/srv.crt";
        Key = d + "/srv.key";
        Expired = d + "/old.crt";
        // The expired certificate was made from the same request as the good one, so the same
        // private key fits both.
        ExpiredKey = Key;
        Pfx = d + "/srv.p12";
    }
};

const Certs& TestCerts() {
    // Built on the first call and kept until the program ends, so the slow key generation runs
    // once for the tests that share it.
    static Certs c;
    return c;
}

// "openssl s_server" answering one connection; with -rev it sends every
// line back reversed.
class OpensslServer {
public:
    OpensslServer(const std::string& cert, const std::string& key) : FPort(FReserved.Number()) {
        // The lambda copies cert and key, since the references may be gone by the time the thread
        // uses them. It reads FPort through this, which holds because the destructor waits for the
        // task.
        FDone = std::async(std::launch::async, [=, this] {
            return Shell("timeout 20 openssl s_server -accept 127.0.0.1:" + std::to_string(FPort) +
                         " -cert " + cert + " -key " + key + " -naccept 1 -rev -quiet");
        });
        // Ready once it accepts TCP connections.
        for (int i = 0; i < 100; ++i) {
            TTCPBlockSocket probe;
            probe.SetConnectionTimeout(1000);
            if (Listening()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // The 20 seconds match the time-out given to the command. The future comes from std::async, so
    // its own destructor then still blocks until the command has ended.
    ~OpensslServer() {
        if (FDone.valid()) FDone.wait_for(std::chrono::seconds(20));
    }
    int Port() const { return FPort; }

private:
    bool Listening() {
        return Shell("ss -ltn 'sport = :" + std::to_string(FPort) + "'").find("LISTEN") != std::string::npos;
    }
    // Declared before FPort because FPort is initialised from it, and members are initialised in
    // order of declaration.
    testsupport::ReservedPort FReserved;
    int FPort;
    std::future<std::string> FDone;
};

TEST(TlsSocket, ClientTalksToOpensslServer) {
    const Certs& c = TestCerts();
    OpensslServer server(c.Cert, c.Key);
    TTCPBlockSocket s;
    // Giving a CA turns verification on. The CA and the host name must be set before SSLDoConnect,
    // which uses them in the handshake.
    s.SSL().SetCertCAFile(c.Ca);
    s.SSL().SNIHost = "localhost";
    // Plain TCP first; TLS starts on the open connection with SSLDoConnect. The two are checked
    // apart, so a failure shows which layer it came from.
    s.Connect("127.0.0.1", std::to_string(server.Port()));
    ASSERT_EQ(s.LastError(), 0) << s.LastErrorDesc();
    s.SSLDoConnect();
    ASSERT_EQ(s.LastError(), 0) << s.SSL().LastErrorDesc();
    EXPECT_TRUE(s.SSL().SSLEnabled());
    EXPECT_EQ(s.SSL().GetVerifyCert(), 0);
    EXPECT_EQ(s.SSL().GetPeerName(), "localhost");
    EXPECT_NE(s.SSL().GetPeerIssuer().find("TestCA"), std::string::npos);
    // The fingerprint is raw bytes, not hex text; 20 is the length of a SHA-1 digest.
    EXPECT_EQ(s.SSL().GetPeerFingerprint().size(), 20u);
    EXPECT_FALSE(s.SSL().GetCipherName().empty());
    EXPECT_GT(s.SSL().GetCipherBits(), 0);
    // A search from the end limited to position 0 is a "starts with" test, so TLSv1.2 and TLSv1.3
    // both pass.
    EXPECT_EQ(s.SSL().GetSSLVersion().rfind("TLSv1", 0), 0u);
    s.SendString("ola mundo\n");
    // The server reverses the line but keeps the newline at its end; RecvTerminated strips that
    // newline from the result.
    EXPECT_EQ(s.RecvTerminated(5000, "\n"), "odnum alo");
    s.SSLDoShutdown();
}

TEST(TlsSocket, VerificationRefusesWrongCaExpiredCertificateAndWrongHost) {
    const Certs& c = TestCerts();
    struct Case {
        std::string cert, ca, host;
        const char* what;
    };
    // One thing is wrong per case. The first two leave the host empty, so a name mismatch cannot
    // be what fails them.
    const Case cases[] = {
        {c.Cert, c.OtherCa, "", "a CA that did not sign it"},
        {c.Expired, c.Ca, "", "an expired certificate"},
        {c.Cert, c.Ca, "wrong.example", "another host name"},
    };
    for (const auto& k : cases) {
        // A new server per case, as each one ends after a single connection. The one key serves
        // both certificates.
        OpensslServer server(k.cert, c.Key);
        TTCPBlockSocket s;
        s.SSL().SetCertCAFile(k.ca); // a CA given means the peer is verified
        s.SSL().SNIHost = k.host;
        s.Connect("127.0.0.1", std::to_string(server.Port()));
        // TCP has to succeed, otherwise the refusal expected below could come from a connection
        // that was not made.
        ASSERT_EQ(s.LastError(), 0);
        s.SSLDoConnect();
        EXPECT_NE(s.LastError(), 0) << k.what;
        EXPECT_FALSE(s.SSL().SSLEnabled()) << k.what;
        s.CloseSocket();
    }
}

// Our server on one accepted connection; returns what it read.
std::string ServeOnce(TTCPBlockSocket& listener, const std::function<void(TCustomSSL&)>& setup) {
    // Waits a limited time, so a client that fails to start gives a readable result instead of a
    // thread stuck in Accept.
    if (!listener.CanRead(10000)) return "<no client>";
    TTCPBlockSocket conn;
    conn.SetSocket(listener.Accept());
    // The certificate settings must be in place before the handshake, which presents them to the
    // client.
    setup(conn.SSL());
    // The failure text is returned in place of the line, so the caller's comparison with "hello"
    // prints the reason.
    if (!conn.SSLAcceptConnection()) return "<handshake failed: " + conn.SSL().LastErrorDesc() + ">";
    const std::string line = conn.RecvTerminated(5000, "\n");
    conn.SendString("eco:" + line + "\n");
    conn.SSLDoShutdown();
    return line;
}

TEST(TlsSocket, ServerAnswersOpensslClient) {
    const Certs& c = TestCerts();
    struct Case {
        const char* what;
        std::function<void(TCustomSSL&)> setup;
        std::string subject; // what the client must see
    };
    // The third case sets nothing and so relies on the certificate the server makes for itself,
    // recognised by its country field. The client still completes that handshake, because s_client
    // reports a verification error and goes on by default.
    const Case cases[] = {
        {"certificate and key files",
         [&](TCustomSSL& s) {
             s.CertificateFile = c.Cert;
             s.PrivateKeyFile = c.Key;
         },
         "CN = localhost"},
        {"PKCS#12 with its password",
         [&](TCustomSSL& s) {
             s.PFXfile = c.Pfx;
             s.KeyPassword = "p12pass";
         },
         "CN = localhost"},
        {"no certificate: a self-signed one for the client's name", [](TCustomSSL&) {}, "C = CZ"},
    };
    for (const auto& k : cases) {
        TTCPBlockSocket listener;
        // Port 0 lets the system choose; the number is read back below. Listening starts before
        // the client is launched, so a client that arrives ahead of the accepting thread waits in
        // the queue.
        listener.Bind("127.0.0.1", "0");
        listener.Listen();
        const std::string port = std::to_string(listener.GetLocalSinPort());
        // The thread borrows listener and k by reference; both outlive it because get() below
        // waits for its end within the same pass.
        auto served = std::async(std::launch::async, [&] { return ServeOnce(listener, k.setup); });
        // With echo as input, s_client sees the end of its input right after "hello"; -ign_eof
        // keeps it reading until the reply has come.
        const std::string out = Shell("echo hello | timeout 20 openssl s_client -connect 127.0.0.1:" + port +
                                      " -CAfile " + c.Ca + " -ign_eof");
        EXPECT_EQ(served.get(), "hello") << k.what;
        EXPECT_NE(out.find("eco:hello"), std::string::npos) << k.what << "\n" << out;
        EXPECT_NE(out.find(k.subject), std::string::npos) << k.what;
    }
}

// Sixty days counted from yesterday end 59 days from now. The two checks enclose that moment:
// still valid after 58 days, expired after 61.
TEST(TlsSocket, SelfSignedCertificateLastsSixtyDaysFromYesterday) {
    TTCPBlockSocket s;
    ASSERT_TRUE(s.SSL().CreateSelfSignedCert("caixa-01"));
    const Certs& c = TestCerts();
    const std::string der = c.Dir.File("self.der");
    {
        FILE* f = std::fopen(der.c_str(), "wb");
        // The certificate is held as binary DER in a string, so it is written by size and in
        // binary mode.
        std::fwrite(s.SSL().Certificate.data(), 1, s.SSL().Certificate.size(), f);
        // Closing flushes the data; openssl reads the file right after.
        std::fclose(f);
    }
    const std::string text =
        Shell("openssl x509 -inform DER -in " + der + " -noout -subject -startdate -enddate");
    EXPECT_NE(text.find("CN = caixa-01"), std::string::npos) << text;
    EXPECT_NE(text.find("C = CZ"), std::string::npos) << text;
    const std::string days =
        Shell("openssl x509 -inform DER -in " + der + " -noout -checkend 5011200"); // 58 days
    EXPECT_NE(days.find("will not expire"), std::string::npos) << days;
    const std::string gone =
        Shell("openssl x509 -inform DER -in " + der + " -noout -checkend 5270400"); // 61 days
    EXPECT_NE(gone.find("will expire"), std::string::npos) << gone;
    EXPECT_FALSE(s.SSL().PrivateKey.empty());
}

TEST(TlsSocket, PairLoadingTakesCryptoAndTlsFromTheSamePair) {
    // Unloads what an earlier test may have loaded; otherwise the broken pair below would not be
    // tried.
    tls_openssl::DestroySSLInterface();
    // A pair whose TLS half is missing fails even though the next is complete.
    tls_openssl::SetLibraryPairs(
        {{"libcrypto.so.3", "libssl-missing.so"}, {"libcrypto.so.3", "libssl.so.3"}});
    EXPECT_FALSE(tls_openssl::InitSSLInterface());
    TTCPBlockSocket s;
    // The plug-in needs a socket to belong to. Whether this connection succeeds does not matter,
    // since Connect below must fail for want of the library.
    s.Connect("127.0.0.1", "1");
    TSSLOpenSSL plugin(&s);
    EXPECT_FALSE(plugin.Connect());
    // An empty list brings back a working choice of libraries, so this test leaves TLS loaded for
    // those that follow.
    tls_openssl::SetLibraryPairs({});
    EXPECT_TRUE(tls_openssl::InitSSLInterface());
    EXPECT_NE(tls_openssl::SSLLibFile().find("libssl.so.3"), std::string::npos);
    EXPECT_TRUE(tls_openssl::LibVersionIsGreaterThan1_0_0());
    EXPECT_EQ(tls_openssl::LibNumVersion().substr(0, 2), "03"); // nine hex digits: 3.x reads 03...
}

} // namespace
