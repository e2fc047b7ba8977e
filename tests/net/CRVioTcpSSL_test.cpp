// The TLS streams (over TCP, and carried by another stream) against a small
// TLS server on loopback, run by the test with OpenSSL and a certificate
// made on the spot.
#include "net/CRVioTcpSSL.h"

#include "data/storage/MemDataTypes.h"
#include "platform/Socket.h"
#include "support/TestSupport.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

namespace {

// A self-signed certificate for "localhost" and 127.0.0.1, written as PEM.
struct Identity {
    // Both are paths of PEM files, not PEM text. The tests hand them to the server and also to the
    // client, as its CA, certificate or key file, so the directory that holds them must outlive
    // every use.
    std::string cert, key;
};

// Each call makes a new P-256 key, so two identities never verify each other, although both carry
// the common name "localhost". The name given here only tells their files and subjects apart.
Identity MakeIdentity(const testsupport::TempDir& dir, const std::string& name) {
    EVP_PKEY* pkey = EVP_EC_gen("P-256");
    X509* x = X509_new();
    // The version field counts from zero: 2 means X.509 version 3, the one that may carry the
    // extensions added below.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    // Validity starts an hour in the past, so a small clock step cannot make the certificate "not
    // yet valid", and ends 3600 x 24 = 86400 seconds from now.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600L * 24);
    X509_set_pubkey(x, pkey);
    // This points into the certificate, which keeps ownership: the entries added below change the
    // certificate directly, and the name must not be freed.
    X509_NAME* subject = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    // The organisation makes the subjects of "server" and "stranger" differ, so one is not even
    // found by name as the issuer of the other.
    X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
    // Issuer equal to subject, with the signature made by the certificate's own key, is what makes
    // it self-signed.
    X509_set_issuer_name(x, subject);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"},
                              std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        // The certificate takes a copy, appended at the end (-1), so the extension is freed here
        // on every turn.
        X509_add_ext(x, ext, -1);
        X509_EXTENSION_free(ext);
    }
    // Signing comes last because the signature covers all the fields and extensions set above; a
    // change after it would make the certificate fail verification.
    X509_sign(x, pkey, EVP_sha256());
    Identity id{dir.File(name + "-cert.pem"), dir.File(name + "-key.pem")};
    FILE* f = std::fopen(id.cert.c_str(), "w");
    PEM_write_X509(f, x);
    std::fclose(f);
    f = std::fopen(id.key.c_str(), "w");
    // Without a cipher the key is written unencrypted, so neither the server nor a client needs a
    // pass phrase to load it.
    PEM_write_PrivateKey(f, pkey, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    X509_free(x);
    // The certificate held its own reference to the key, so this one has to be released
    // separately.
    EVP_PKEY_free(pkey);
    return id;
}

// The test server's socket traffic goes through the platform layer, which
// never raises a broken-pipe signal, so a client that leaves early cannot
// kill the test process (and the client's own protection is what is tested).
int ServerWrite(BIO* b, const char* data, int len) {
    BIO_clear_retry_flags(b);
    const long n = platform::Send(static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(b))), data,
                                  static_cast<std::size_t>(len));
    return n < 0 ? -1 : static_cast<int>(n);
}
// A receive of 0, the peer's close, passes through as 0. A receive that runs into the socket's
// time-out becomes -1 without a retry flag, so the SSL_read above it fails and the server's loop
// ends.
int ServerRead(BIO* b, char* data, int len) {
    BIO_clear_retry_flags(b);
    const long n = platform::Recv(static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(b))), data,
                                  static_cast<std::size_t>(len));
    return n < 0 ? -1 : static_cast<int>(n);
}
// OpenSSL flushes its BIO during the handshake and takes a result of 0 as failure. Nothing is
// buffered here, so a flush has nothing to do but report success.
long ServerCtrl(BIO*, int cmd, long, void*) {
    return cmd == BIO_CTRL_FLUSH ? 1 : 0;
}

// The method table is built on the first call and shared by all later servers. No destroy callback
// is set, so freeing the BIO leaves the descriptor open and its owner has to close it.
BIO* ServerBio(int fd) {
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "test server socket");
        BIO_meth_set_write(m, ServerWrite);
        BIO_meth_set_read(m, ServerRead);
        BIO_meth_set_ctrl(m, ServerCtrl);
        return m;
    }();
    BIO* b = BIO_new(method);
    BIO_set_data(b, reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
    // OpenSSL refuses reads and writes on a BIO that is not marked as initialised.
    BIO_set_init(b, 1);
    return b;
}

// Answer, Silent and Burst all keep reading after the handshake until the client goes; Vanish
// skips that and closes at once. Burst first sends ten bytes unasked.
enum class Behaviour { Answer, Silent, Vanish, Burst };

// Accepts one connection, completes the handshake, answers "ping" with
// "pong" and then waits for the client to go; or stays silent; or closes
// the connection right after the handshake.
class TlsServer {
public:
    // The socket listens before the constructor returns, so a client may connect at once, even
    // before the thread reaches its accept.
    TlsServer(const Identity& id, Behaviour behaviour = Behaviour::Answer) {
        ctx_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_file(ctx_, id.cert.c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(ctx_, id.key.c_str(), SSL_FILETYPE_PEM);
        platform::SocketAddress a;
        platform::ResolveAddress("127.0.0.1", "0", platform::AddressFamily::IPv4,
                                 platform::SocketType::Stream, true, true, a);
        listener_ = platform::CreateSocket(platform::AddressFamily::IPv4, platform::SocketType::Stream);
        platform::Bind(listener_, a);
        platform::Listen(listener_, 4);
        platform::SocketAddress bound;
        // Binding to port 0 lets the system pick a free port, which can only be read back after
        // the bind.
        platform::LocalAddress(listener_, bound);
        port = bound.Port();
        // Started last, because Serve uses the context and the listener from its first steps.
        thread_ = std::thread([this, behaviour] { Serve(behaviour); });
    }
    // Joins first, since the thread still uses the listener and the context. A test should close
    // its client before this runs; otherwise the join waits until the server's receive time-out
    // ends the loop.
    ~TlsServer() {
        thread_.join();
        platform::CloseSocket(listener_);
        SSL_CTX_free(ctx_);
    }
    int port = 0;
    bool handshakeOk = false;
    std::atomic<bool> closed{false}; // the server's end of the connection

private:
    void Serve(Behaviour behaviour) {
        // The limit keeps the destructor's join from hanging when a test never connects. In that
        // case closed stays false.
        if (platform::WaitReadable(listener_, 5000) != 1) return;
        const int fd = platform::Accept(listener_, nullptr);
        platform::SetRecvTimeout(fd, 5000);
        SSL* ssl = SSL_new(ctx_);
        BIO* bio = ServerBio(fd);
        // One BIO serves both directions. The session takes over its single reference, so SSL_free
        // releases it.
        SSL_set_bio(ssl, bio, bio);
        if (SSL_accept(ssl) == 1) {
            handshakeOk = true;
            // Zeroed and longer than the four bytes read, so the text is terminated for the
            // comparison with "ping".
            char buf[8] = {};
            if (behaviour == Behaviour::Answer && SSL_read(ssl, buf, 4) == 4 && std::string(buf) == "ping")
                SSL_write(ssl, "pong", 4);
            if (behaviour == Behaviour::Burst) SSL_write(ssl, "0123456789", 10); // one record
            // What arrives is dropped; the loop only holds the connection open until the client
            // closes or a receive fails.
            while (behaviour != Behaviour::Vanish && SSL_read(ssl, buf, sizeof buf) > 0) {
            }
        }
        // Freeing the session sends no TLS close notice, so the client sees just the TCP
        // connection end.
        SSL_free(ssl);
        platform::CloseSocket(fd);
        // Set after the socket is closed, so a test that sees true knows the server's end has
        // gone. It is atomic because the test polls it from another thread.
        closed = true;
    }
    SSL_CTX* ctx_ = nullptr;
    int listener_ = -1;
    std::thread thread_;
};

class TlsStream : public ::testing::Test {
protected:
    // Declared before the identities because their initialisers write into it; being destroyed
    // after them, it outlasts their use in a test body.
    testsupport::TempDir dir;
    Identity server = MakeIdentity(dir, "server");
    Identity stranger = MakeIdentity(dir, "stranger");
};

} // namespace

TEST_F(TlsStream, LoadsTheSystemLibrariesOnce) {
    InitSSLLib(false);
    EXPECT_TRUE(LoadedSSLLib());
    // These are the library names of OpenSSL 3 on Linux, so the test holds only on a system that
    // has them.
    EXPECT_EQ(SSLEAY32DLL, "libssl.so.3");
    EXPECT_EQ(LIBEAY32DLL, "libcrypto.so.3");
    EXPECT_TRUE(OpenSSL11_Mode) << "3.x initialises itself";
}

TEST_F(TlsStream, TrustIsCheckedOnlyWhenConfigured) {
    struct Case {
        const char* what;
        std::string ca;
        std::string host;
        bool accepted;
    } cases[] = {
        {"no CA: a self-signed server is accepted", "", "", true},
        {"the server's own certificate as CA", server.cert, "", true},
        {"a CA that did not sign the server", stranger.cert, "", false},
        {"the right CA and the right host name", server.cert, "localhost", true},
        {"the right CA but another host name", server.cert, "db.example.org", false},
        {"a host name to check and no CA: the system store does not know the server", "", "localhost", false},
    };
    // A server accepts a single connection, so each case needs its own.
    for (const auto& c : cases) {
        TlsServer srv(server);
        // The empty strings after the port are the client's key and certificate; the CA file comes
        // after them.
        TCRVioTcpSSL s("127.0.0.1", srv.port, "", "", c.ca, "", "", ivIPv4);
        s.SetVerifyHostName(c.host);
        s.SetTimeout(5);
        s.Connect();
        if (!c.accepted) {
            try {
                s.SetisSecure(true);
                ADD_FAILURE() << c.what;
            } catch (const Exception& e) {
                // rfind with position 0 tests only the start of the text. The number that follows
                // this prefix is left open.
                EXPECT_EQ(
                    std::string(e.what()).rfind("SSL_do_handshake = -1\r\nSSL_get_error(..., r2) = ", 0), 0u)
                    << e.what();
                EXPECT_NE(std::string(e.what()).find("Certificate verify failed"), std::string::npos)
                    << e.what();
            }
            EXPECT_FALSE(s.isSecure()) << c.what;
            // The failed handshake leaves the connection for the caller to close.
            s.Close();
            continue;
        }
        ASSERT_NO_THROW(s.SetisSecure(true)) << c.what;
        EXPECT_TRUE(s.isSecure());
        EXPECT_EQ(s.Write("ping", 0, 4), 4);
        char buf[8] = {};
        EXPECT_EQ(s.Read(buf, 0, 4), 4) << s.LastError();
        EXPECT_STREQ(buf, "pong") << c.what;
        s.Close();
    }
}

TEST_F(TlsStream, MisuseIsAnInternalCheckFailure) {
    // Connect is never called, so nothing has to listen on port 1.
    TCRVioTcpSSL s("127.0.0.1", 1, "", "", "", "", "", ivIPv4);
    EXPECT_THROW(s.SetisSecure(true), EAssertionFailed) << "no connection";
    EXPECT_THROW(s.SetisSecure(false), EAssertionFailed);
    try {
        s.GetPeerCertificate();
        FAIL();
    } catch (const EAssertionFailed& e) {
        EXPECT_STREQ(e.what(), "SSL_get_peer_certificate failure");
    }
    EXPECT_FALSE(s.isSecure());
}

TEST_F(TlsStream, PeerCertificateAndItsDigestThroughTheBoundEntryPoints) {
    TlsServer srv(server);
    TCRVioTcpSSL s("127.0.0.1", srv.port, "", "", "", "", "", ivIPv4);
    s.Connect();
    s.SetisSecure(true);
    X509* cert = s.GetPeerCertificate();
    ASSERT_NE(cert, nullptr);
    // SHA-256 fills 32 of the 64 bytes, the size of the largest digest OpenSSL makes.
    unsigned char digest[64];
    unsigned len = 0;
    ASSERT_EQ(sslapi::X509_digest(cert, sslapi::EVP_get_digestbyname("SHA256"), digest, &len), 1);
    EXPECT_EQ(len, 32u);
    int mdNid = 0, pkeyNid = 0;
    // Splits the signature algorithm into its digest and key type: ECDSA with SHA-256 yields
    // SHA256 as the digest.
    EXPECT_EQ(sslapi::OBJ_find_sigid_algs(sslapi::X509_get_signature_nid(cert), &mdNid, &pkeyNid), 1);
    EXPECT_STREQ(sslapi::OBJ_nid2sn(mdNid), "SHA256");

    // The same digest computed from the file the server uses.
    FILE* f = std::fopen(server.cert.c_str(), "r");
    X509* fromFile = PEM_read_X509(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    unsigned char expected[64];
    unsigned expectedLen = 0;
    X509_digest(fromFile, EVP_sha256(), expected, &expectedLen);
    X509_free(fromFile);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(digest), len),
              std::string(reinterpret_cast<char*>(expected), expectedLen));
    // The certificate returned by the stream is the caller's to free, here through the same bound
    // entry points that served it.
    sslapi::X509_free(cert);
    s.Close();
}

TEST_F(TlsStream, UnusableFilesAreReportedNotIgnored) {
    struct Case {
        const char* what;
        std::string ca, cert, key;
        const char* text;
    } cases[] = {
        {"missing CA file", dir.File("absent.pem"), "", "", "Cannot load the certificate authority"},
        {"missing client certificate", "", dir.File("absent.pem"), "",
         "Cannot load the client certificate file"},
        {"key of another certificate", "", server.cert, stranger.key, "client private key"},
    };
    for (const auto& c : cases) {
        TlsServer srv(server, Behaviour::Silent);
        // The constructor takes key, certificate, CA, the reverse of the order in the Case table.
        TCRVioTcpSSL s("127.0.0.1", srv.port, c.key, c.cert, c.ca, "", "", ivIPv4);
        s.Connect();
        try {
            s.SetisSecure(true);
            ADD_FAILURE() << c.what;
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
        }
        s.Close();
    }
}

TEST_F(TlsStream, SilentServerEndsAReadWithTheTimeOut) {
    TlsServer srv(server, Behaviour::Silent);
    TCRVioTcpSSL s("127.0.0.1", srv.port, "", "", "", "", "", ivIPv4);
    // One second is well below the server's own five-second receive limit, so it is the client's
    // time-out that ends the read.
    s.SetTimeout(1);
    s.Connect();
    s.SetisSecure(true);
    char buf[4];
    EXPECT_EQ(s.Read(buf, 0, 4), 0);
    EXPECT_EQ(s.LastErrorCode(), 10060);
    EXPECT_EQ(s.LastError(), "Error on data reading from the connection:\r\nConnection timed out.\r\nSocket "
                             "Error Code: 10060($274C)");
    s.Close();
}

TEST_F(TlsStream, WritingToAVanishedServerFailsWithoutASignal) {
    TlsServer srv(server, Behaviour::Vanish);
    TCRVioTcpSSL s("127.0.0.1", srv.port, "", "", "", "", "", ivIPv4);
    s.Connect();
    s.SetisSecure(true);
    // Until the server has gone, its buffers take what is written.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return srv.closed.load(); }));
    std::vector<char> chunk(16384, 'x');
    int written = 0;
    // The first writes may still succeed, as the local system accepts them before it learns that
    // the peer is gone. The pause gives the refusal time to arrive, and a short count then ends
    // the loop. At most 200 x 16384 = 3276800 bytes are tried, so a smaller total proves that a
    // write failed.
    for (int i = 0; i < 200; ++i) {
        const int n = s.Write(chunk.data(), 0, static_cast<int>(chunk.size()));
        written += n;
        if (n < static_cast<int>(chunk.size())) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_LT(written, 200 * 16384);
    EXPECT_NE(s.LastErrorCode(), 0);
    EXPECT_EQ(s.LastError().rfind("Error on data writing to the connection:\r\n", 0), 0u) << s.LastError();
    s.Close();
}

TEST_F(TlsStream, WritingAfterTheSendSideIsShutFailsWithoutASignal) {
    TlsServer srv(server, Behaviour::Silent);
    TCRVioTcpSSL s("127.0.0.1", srv.port, "", "", "", "", "", ivIPv4);
    s.Connect();
    s.SetisSecure(true);
    s.ShutDown(SD_SEND); // the system refuses every later send (a broken pipe)
    // The failure shows as a count of 0 with an error code, not as an exception; which code it is
    // stays open.
    EXPECT_EQ(s.Write("data", 0, 4), 0);
    EXPECT_NE(s.LastErrorCode(), 0);
    s.Close();
}

TEST_F(TlsStream, DecryptedBytesLeftInTheSessionCountAsWaitingData) {
    TlsServer srv(server, Behaviour::Burst);
    TCRVioTcpSSL s("127.0.0.1", srv.port, "", "", "", "", "", ivIPv4);
    s.SetTimeout(5);
    s.Connect();
    s.SetisSecure(true);
    char buf[10] = {};
    ASSERT_TRUE(s.WaitForData(5000));
    EXPECT_EQ(s.ReadNoWait(buf, 0, 4), 4); // the rest of the record stays in the session
    // Reading four bytes decrypted the whole ten-byte record, so the socket itself has nothing
    // more to offer. A wait that looked only at the socket would return false here.
    EXPECT_TRUE(s.WaitForData(0)) << "six decrypted bytes are waiting";
    EXPECT_EQ(s.ReadNoWait(buf, 4, 6), 6);
    EXPECT_EQ(std::string(buf, 10), "0123456789");
    EXPECT_FALSE(s.WaitForData(100));
    s.Close();
}

namespace {
// A TCP carrier that can be told to fail its reads by raising, as the HTTP
// tunnel's stream does when its lease failed.
class FailingCarrier : public TCRVioTcp {
public:
    explicit FailingCarrier(int Port) : TCRVioTcp(nullptr, "", "127.0.0.1", Port, ivIPv4) {}
    int ReadNoWait(void* Buffer, int Offset, int Count) override {
        // Checked on each call, so a test can let the handshake through and break the carrier
        // afterwards.
        if (Fail) throw SocketException("the carrier broke", 0);
        return TCRVioTcp::ReadNoWait(Buffer, Offset, Count);
    }
    bool Fail = false;
};
} // namespace

// TLS carried by another stream: the handshake, the trust checks and the
// traffic go through the carrier's reads and writes; bytes pass through
// untouched before the handshake; a carrier's exception comes out of the
// session as it is (it never crosses the library's frames), and a peer that
// goes away ends reads with 0.
TEST_F(TlsStream, TlsCarriedByAnotherStream) {
    struct Case {
        const char* what;
        std::string ca, host;
        bool accepted;
    } cases[] = {
        {"no CA", "", "", true},
        {"the right CA and host", server.cert, "127.0.0.1", true},
        {"a CA that did not sign the server", stranger.cert, "", false},
        {"the right CA, another host", server.cert, "db.example.org", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TlsServer srv(server);
        // The TLS stream owns its carrier, and the host and port are given to the carrier alone.
        TCRVioStreamSSL s(std::make_unique<TCRVioTcp>(nullptr, "", "127.0.0.1", srv.port, ivIPv4), "", "",
                          c.ca, "", "");
        s.SetVerifyHostName(c.host);
        s.SetTimeout(5);
        s.Connect();
        // Connect only brings up the carrier; TLS starts with SetisSecure.
        EXPECT_FALSE(s.isSecure());
        if (!c.accepted) {
            try {
                s.SetisSecure(true);
                ADD_FAILURE() << "accepted";
            } catch (const Exception& e) {
                EXPECT_NE(std::string(e.what()).find("Certificate verify failed"), std::string::npos)
                    << e.what();
            }
            EXPECT_FALSE(s.isSecure());
            s.Close();
            continue;
        }
        ASSERT_NO_THROW(s.SetisSecure(true));
        EXPECT_TRUE(s.isSecure());
        EXPECT_EQ(s.Write("ping", 0, 4), 4);
        char buf[8] = {};
        EXPECT_EQ(s.Read(buf, 0, 4), 4) << s.LastError();
        EXPECT_STREQ(buf, "pong");
        X509* cert = s.GetPeerCertificate();
        EXPECT_NE(cert, nullptr);
        // EXPECT_NE does not stop the test, so a null certificate has to be skipped here.
        if (cert) sslapi::X509_free(cert);
        s.Close();
        EXPECT_FALSE(s.GetConnected());
    }

    {
        TlsServer srv(server, Behaviour::Vanish);
        TCRVioStreamSSL s(std::make_unique<TCRVioTcp>(nullptr, "", "127.0.0.1", srv.port, ivIPv4), "", "", "",
                          "", "");
        s.SetTimeout(5);
        s.Connect();
        s.SetisSecure(true);
        char buf[8] = {};
        EXPECT_EQ(s.ReadNoWait(buf, 0, 4), 0);
        s.Close();
    }
    {
        TlsServer srv(server, Behaviour::Silent);
        auto carrier = std::make_unique<FailingCarrier>(srv.port);
        // Ownership moves into the stream below; this pointer stays usable only as long as that
        // stream keeps the carrier.
        FailingCarrier* raw = carrier.get();
        TCRVioStreamSSL s(std::move(carrier), "", "", "", "", "");
        s.SetTimeout(5);
        s.Connect();
        s.SetisSecure(true);
        // Set only after the handshake, so the exception strikes a read of data.
        raw->Fail = true;
        char buf[8] = {};
        try {
            s.ReadNoWait(buf, 0, 4);
            ADD_FAILURE() << "the carrier's failure was lost";
        } catch (const SocketException& e) {
            EXPECT_STREQ(e.what(), "the carrier broke");
        }
        s.Close();
    }
}
