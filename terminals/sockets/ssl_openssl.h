// TLS for the blocking TCP sockets over the run-time OpenSSL binding: client
// and server handshakes, certificate and key files, PKCS#12, a self-signed
// certificate for a server without one, and peer information.
#pragma once

#include "terminals/sockets/blocksock.h"

namespace tls_openssl {
struct SSL_CTX;
struct SSL;
} // namespace tls_openssl

// The socket library's default TLS plug-in. Creating one loads nothing:
// OpenSSL is loaded when a handshake starts. Failures are reported through
// the results and LastError/LastErrorDesc, never raised. One socket's
// thread uses it. The peer is verified whenever VerifyCert is set or a CA
// file or SNI host name is given; unsafe legacy renegotiation is off unless
// asked for.
class TSSLOpenSSL : public TCustomSSL {
public:
    explicit TSSLOpenSSL(TTCPBlockSocket* Value);
    ~TSSLOpenSSL() override;

    bool CreateSelfSignedCert(const std::string& Host) override;
    std::string LibVersion() override;
    std::string LibName() override { return "tls_openssl"; }
    bool Connect() override;
    bool Accept() override;
    bool Shutdown() override;
    bool BiShutdown() override;
    int SendBuffer(const void* Buffer, int Len) override;
    int RecvBuffer(void* Buffer, int Len) override;
    int WaitingData() override;
    std::string GetSSLVersion() override;
    std::string GetPeerSubject() override;
    int GetPeerSerialNo() override;
    std::string GetPeerIssuer() override;
    std::string GetPeerName() override;
    int GetPeerNameHash() override;
    std::string GetPeerFingerprint() override;
    std::string GetCertInfo() override;
    std::string GetCipherName() override;
    int GetCipherBits() override;
    int GetCipherAlgBits() override;
    int GetVerifyCert() override;

    bool AllowUnsafeLegacyRenegotiation = false;

    // Whether the peer's certificate is checked: VerifyCert, or a CA file
    // or a host name to check it against.
    bool VerifiesPeer() const;

private:
    bool Init(bool Server);
    void DeInit();
    bool Prepare(bool Server);
    bool SetSslKeys();
    bool LoadPFX(const std::string& Data);
    bool SSLCheck();
    static int PasswordCallback(char* Buf, int Size, int RWFlag, void* UserData);

    tls_openssl::SSL* FSsl = nullptr;
    tls_openssl::SSL_CTX* Fctx = nullptr;
};
