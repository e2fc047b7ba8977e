// The TLS streams: a TCP stream switched to TLS after the connection
// exists, and TLS carried by another stream (the HTTP tunnel's), over the
// OpenSSL libraries loaded at run time; and the library entry points that
// callers may use once a TLS stream exists.
#pragma once

#include "net/CRVioTcp.h"

#include <memory>
#include <string>

// The library's own opaque types, declared the way its headers declare them.
typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_method_st SSL_METHOD;
typedef struct x509_st X509;
typedef struct X509_name_st X509_NAME;
typedef struct x509_store_ctx_st X509_STORE_CTX;
typedef struct evp_md_st EVP_MD;
typedef struct dh_st DH;
typedef struct bignum_st BIGNUM;
typedef struct ssl_session_st SSL_SESSION;

namespace net_detail {
struct BioTarget;
}

// Entry points bound by name when the libraries load. An entry the loaded
// library lacks raises "SSL function is not linked. You should update SSL
// client library." when called.
namespace sslapi {
extern int (*SSL_write)(SSL*, const void*, int);
extern int (*SSL_read)(SSL*, void*, int);
extern int (*SSL_get_error)(const SSL*, int);
extern void (*SSL_free)(SSL*);
extern void (*SSL_load_error_strings)();
extern const SSL_METHOD* (*TLS_method)();
extern int (*SSL_library_init)();
extern SSL_CTX* (*SSL_CTX_new)(const SSL_METHOD*);
extern int (*SSL_CTX_set_cipher_list)(SSL_CTX*, const char*);
extern void (*SSL_CTX_free)(SSL_CTX*);
extern SSL* (*SSL_new)(SSL_CTX*);
extern int (*SSL_clear)(SSL*);
extern long (*SSL_SESSION_set_timeout)(SSL_SESSION*, long);
extern SSL_SESSION* (*SSL_get_session)(const SSL*);
extern int (*SSL_set_fd)(SSL*, int);
extern void (*SSL_set_connect_state)(SSL*);
extern int (*SSL_do_handshake)(SSL*);
extern X509* (*SSL_get_peer_certificate)(const SSL*);
extern void (*SSL_CTX_set_verify)(SSL_CTX*, int, int (*)(int, X509_STORE_CTX*));
extern int (*SSL_CTX_load_verify_locations)(SSL_CTX*, const char*, const char*);
extern int (*SSL_CTX_set_default_verify_paths)(SSL_CTX*);
extern int (*SSL_CTX_use_certificate_file)(SSL_CTX*, const char*, int);
extern int (*SSL_CTX_use_PrivateKey_file)(SSL_CTX*, const char*, int);
extern int (*SSL_CTX_check_private_key)(const SSL_CTX*);
extern long (*SSL_CTX_ctrl)(SSL_CTX*, int, long, void*);
extern DH* (*DH_new)();
extern void (*DH_free)(DH*);
extern void (*OPENSSL_add_all_algorithms_noconf)();
extern BIGNUM* (*BN_bin2bn)(const unsigned char*, int, BIGNUM*);
extern X509_NAME* (*X509_get_subject_name)(const X509*);
extern char* (*X509_NAME_oneline)(const X509_NAME*, char*, int);
extern int (*X509_STORE_CTX_get_error_depth)(const X509_STORE_CTX*);
extern int (*X509_STORE_CTX_get_error)(const X509_STORE_CTX*);
extern X509* (*X509_STORE_CTX_get_current_cert)(const X509_STORE_CTX*);
extern X509_NAME* (*X509_get_issuer_name)(const X509*);
extern void (*X509_free)(X509*);
extern int (*X509_digest)(const X509*, const EVP_MD*, unsigned char*, unsigned int*);
extern int (*X509_get_signature_nid)(const X509*);
extern int (*OBJ_find_sigid_algs)(int, int*, int*);
extern const char* (*OBJ_nid2sn)(int);
extern const EVP_MD* (*EVP_get_digestbyname)(const char*);
// Used for host-name checks and error texts; optional in older libraries.
extern int (*SSL_set1_host)(SSL*, const char*);
extern int (*SSL_pending)(const SSL*);
extern long (*SSL_get_verify_result)(const SSL*);
extern const char* (*X509_verify_cert_error_string)(long);
extern unsigned long (*ERR_get_error)();
extern void (*ERR_error_string_n)(unsigned long, char*, std::size_t);
} // namespace sslapi

// File names of the loaded crypto and TLS libraries; empty until loaded.
extern std::string LIBEAY32DLL;
extern std::string SSLEAY32DLL;
// The library initialises itself (1.1 and later): old initialisation is skipped.
extern bool OpenSSL11_Mode;

// Loads the libraries once per process (tried in order: the 3.x names, then
// 1.1, then 1.0) and binds the entry points. Unless Silent, a failure raises
// EOSError. Safe to call from several threads.
void LoadSSLLib(bool Silent);
void InitSSLLib(bool Silent);
bool LoadedSSLLib();

// What a TLS client session is set up with: the client certificate and its
// key (empty: the certificate file holds it too), the trust (a CA file or a
// directory of them), the cipher list (blank: the library's), and the host
// name the server certificate must name (empty: not checked). Held alike
// by the TCP and the carried TLS streams.
struct TCRTlsSettings {
    std::string Key;
    std::string Cert;
    std::string CA;
    std::string CAPath;
    std::string Cipher;
    std::string VerifyHostName;
};

// A TCP stream that switches to TLS with SetisSecure(true) once connected;
// every read and write then goes through the TLS session. With proxy
// options the TCP stream is opened through that SOCKS proxy first.
//
// Life cycle: the constructor loads the libraries (a failure fails it);
// Connect opens plain TCP; SetisSecure runs the handshake and raises when
// it fails (the stream stays open in plain TCP); the destructor frees the
// session and context and closes the socket.
// Trust: with a CA file or directory, or a host name to check, the server
// certificate must verify against them (and name that host); without any,
// the server is not verified.
// Threads: one thread at a time, as any stream.
class TCRVioTcpSSL : public TCRVioTcp {
public:
    TCRVioTcpSSL(const std::string& Hostname, int Port, const std::string& SSL_key,
                 const std::string& SSL_cert, const std::string& SSL_ca, const std::string& SSL_capath,
                 const std::string& SSL_cipher, TIPVersion IPVersion,
                 const TProxyOptions* ProxyOptions = nullptr);
    ~TCRVioTcpSSL() override;

    // Runs the TLS handshake on the open connection; only true is accepted.
    void SetisSecure(bool Value);
    bool isSecure() const { return FisSecure; }
    // The host name the server certificate must name; empty: not checked.
    void SetVerifyHostName(const std::string& Value) { FTls.VerifyHostName = Value; }
    const std::string& VerifyHostName() const { return FTls.VerifyHostName; }

    int ReadNoWait(void* Buffer, int Offset, int Count) override;
    int WriteNoWait(const void* Buffer, int Offset, int Count) override;
    // Bytes the session has already decrypted count as waiting data, even
    // when the socket itself has nothing more to read.
    bool WaitForData(int MillisecondsTimeout) override;

    // The server certificate of the session; the caller frees it with X509_free.
    X509* GetPeerCertificate();

private:
    void NewVioSSLConnectorFd();
    int SSLFailure(int Result, int SystemError, bool Reading);

    bool FisSecure = false;
    TCRTlsSettings FTls;
    struct st_VioSSLConnectorFd {
        SSL_CTX* ssl_context = nullptr;
        const SSL_METHOD* ssl_method = nullptr;
    } Fnewcon;
    SSL* Fssl_arg = nullptr;
    // The socket and error slot the session's traffic goes through.
    std::unique_ptr<net_detail::BioTarget> FBioTarget;
    int FBioError = 0;
};

// TLS whose records travel as the bytes of another stream, the carrier,
// which it owns: the HTTP tunnel's stream, say, whose far end is the
// server that speaks TLS. Until SetisSecure(true) bytes pass through to
// the carrier as they are, so a protocol can ask for TLS on it first.
//
// Life cycle: Connect connects the carrier; SetisSecure runs the handshake
// over it and raises when it fails (the carrier's own exception, when the
// carrier raised); Close closes the carrier; the destructor frees the
// session. Trust as in TCRVioTcpSSL. Needs OpenSSL 1.1 or later (the
// library's I/O abstraction); with an older one SetisSecure raises.
// Errors: reads and writes return 0 and say why in LastError, the
// carrier's text first; an exception of the carrier passes through.
// Threads: one thread at a time; Close from any thread, as the carrier's.
class TCRVioStreamSSL : public TCRVio {
public:
    TCRVioStreamSSL(std::unique_ptr<TCRVio> Carrier, const std::string& SSL_key, const std::string& SSL_cert,
                    const std::string& SSL_ca, const std::string& SSL_capath, const std::string& SSL_cipher);
    ~TCRVioStreamSSL() override;

    int GetTimeout() override { return FCarrier->GetTimeout(); }
    void SetTimeout(int Value) override { FCarrier->SetTimeout(Value); }
    int GetConnectionTimeout() override { return FCarrier->GetConnectionTimeout(); }
    void SetConnectionTimeout(int Value) override { FCarrier->SetConnectionTimeout(Value); }
    int GetSendTimeout() override { return FCarrier->GetSendTimeout(); }
    void SetSendTimeout(int Value) override { FCarrier->SetSendTimeout(Value); }
    int GetReceiveTimeout() override { return FCarrier->GetReceiveTimeout(); }
    void SetReceiveTimeout(int Value) override { FCarrier->SetReceiveTimeout(Value); }
    bool GetConnected() override { return TCRVio::GetConnected() && FCarrier->GetConnected(); }
    void Connect() override;
    int ReadNoWait(void* Buffer, int Offset, int Count) override;
    int WriteNoWait(const void* Buffer, int Offset, int Count) override;
    // One session write: the session never writes a part of a record.
    int Write(const void* Buffer, int Offset, int Count) override {
        return WriteNoWait(Buffer, Offset, Count);
    }
    // Bytes the session has already decrypted count as waiting data.
    bool WaitForData(int MillisecondsTimeout) override;

    // Runs the TLS handshake over the connected carrier; only true is accepted.
    void SetisSecure(bool Value);
    bool isSecure() const { return FisSecure; }
    // The host name (or address) the server certificate must name; empty:
    // not checked.
    void SetVerifyHostName(const std::string& Value) { FTls.VerifyHostName = Value; }
    const std::string& VerifyHostName() const { return FTls.VerifyHostName; }
    // The server certificate of the session; the caller frees it with X509_free.
    X509* GetPeerCertificate();
    TCRVio* Carrier() const { return FCarrier.get(); }

protected:
    void InternalClose() override;

private:
    void FreeSession();
    int SessionFailure(int Result, bool Reading);

    std::unique_ptr<TCRVio> FCarrier;
    TCRTlsSettings FTls;
    bool FisSecure = false;
    SSL_CTX* FContext = nullptr;
    SSL* FSsl = nullptr;
    std::unique_ptr<net_detail::BioTarget> FBioTarget;
};
