// TLS plug-in of the socket library over OpenSSL loaded at run time.
#include "terminal/ssl_openssl.h"

#include "platform/Socket.h"
#include "platform/Streams.h"
#include "platform/Text.h"
#include "terminal/SocketUtils.h"
#include "terminal/tls_openssl_lib.h"

#include <cstring>

using namespace tls_openssl;

namespace {

// Reported by Init when the OpenSSL libraries cannot be loaded.
const char* const SErrorLoading = "Error loading OpenSSL lib";

// OpenSSL's constants, as the entry points take them.
constexpr int kSslErrorNone = 0, kSslErrorWantRead = 2, kSslErrorWantWrite = 3, kSslErrorZeroReturn = 6;
// OpenSSL offers these settings as header macros over SSL_CTX_ctrl and SSL_ctrl, not as exported
// functions, so code that loads the library at run time has to pass the command numbers itself.
constexpr int kCtrlSetMinProto = 123, kCtrlSetMaxProto = 124, kCtrlSetTlsextHostname = 55;
constexpr unsigned long kOpLegacyServerConnect = 4;
constexpr int kFiletypePem = 1, kFiletypeAsn1 = 2;
constexpr int kEvpPkeyRsa = 6;
constexpr int kMbstringAsc = 0x1001;
constexpr int kVerifyNone = 0, kVerifyPeer = 1;

// Gives the protocol number as TLS puts it on the wire (771 is 0x0303, TLS 1.2). 0 means that no
// single version is chosen, and Init then leaves the library's own range alone.
int ProtocolOf(TSSLType t) {
    switch (t) {
    case LT_TLSv1:
        return 769;
    case LT_TLSv1_1:
        return 770;
    case LT_TLSv1_2:
        return 771;
    case LT_TLSv1_3:
        return 772;
    default:
        return 0;
    }
}

// The bytes a memory stream holds, read in full.
std::string DrainBio(BIO* bio) {
    // Sizes the buffer by what is pending and shrinks it to what was read; a negative read result
    // counts as 0 bytes.
    const Api& a = Ssl();
    std::string out(a.BIO_ctrl_pending(bio), '\0');
    if (!out.empty())
        out.resize(
            static_cast<std::size_t>(std::max(0, a.BIO_read(bio, out.data(), static_cast<int>(out.size())))));
    return out;
}

} // namespace

// "DEFAULT" is OpenSSL's keyword for its built-in cipher list; Init hands the value to the
// context.
TSSLOpenSSL::TSSLOpenSSL(TTCPBlockSocket* Value) : TCustomSSL(Value) {
    Ciphers = "DEFAULT";
}

// Frees the session without sending the peer a closing message; Shutdown or BiShutdown does that.
TSSLOpenSSL::~TSSLOpenSSL() {
    DeInit();
}

// Setting a CA file or an SNI host turns verification on even when VerifyCert is off. Init uses
// the answer for the context's verify mode and Connect for its check after the handshake, so both
// follow the same rule.
bool TSSLOpenSSL::VerifiesPeer() const {
    return VerifyCert || !CertCAFile().empty() || !SNIHost.empty();
}

// Loads the library if needed; the result is empty when loading fails or the entry point is
// missing.
std::string TSSLOpenSSL::LibVersion() {
    if (!InitSSLInterface() || !Ssl().OpenSSL_version) return std::string();
    return Ssl().OpenSSL_version(0);
}

// Takes the oldest entry of OpenSSL's error queue into FLastError and FLastErrorDesc and discards
// the rest, so that a later check does not report old failures. True means that no error was
// queued, or that the library is not loaded.
bool TSSLOpenSSL::SSLCheck() {
    const Api& a = Ssl();
    FLastErrorDesc.clear();
    if (!IsSSLloaded() || !a.ERR_get_error) return true;
    const unsigned long code = a.ERR_get_error();
    FLastError = static_cast<int>(code);
    if (a.ERR_clear_error) a.ERR_clear_error();
    if (code == 0) return true;
    char buf[256] = {};
    if (a.ERR_error_string_n) a.ERR_error_string_n(code, buf, sizeof buf);
    FLastErrorDesc = buf;
    return false;
}

// OpenSSL calls this while it reads an encrypted key. UserData is the object registered in Init.
// The password is cut to Size - 1 characters to leave room for the closing NUL, which the returned
// length does not count.
int TSSLOpenSSL::PasswordCallback(char* Buf, int Size, int, void* UserData) {
    const auto* self = static_cast<const TSSLOpenSSL*>(UserData);
    if (!self || Size <= 0) return 0;
    std::string pw = self->KeyPassword;
    if (static_cast<int>(pw.size()) > Size - 1) pw.resize(static_cast<std::size_t>(Size - 1));
    std::memcpy(Buf, pw.c_str(), pw.size() + 1);
    return static_cast<int>(pw.size());
}

// Builds the context, then the session. The order matters: the password callback must be in place
// before SetSslKeys reads a key, and SSL_new copies the context's settings, so they have to be
// complete by then. A failure can leave a context behind, which Prepare releases.
bool TSSLOpenSSL::Init(bool Server) {
    if (!InitSSLInterface()) {
        FLastError = -1;
        FLastErrorDesc = SErrorLoading;
        return false;
    }
    const Api& a = Ssl();
    FLastError = 0;
    FLastErrorDesc.clear();
    if (a.SSL_CTX_new && a.TLS_method) Fctx = a.SSL_CTX_new(a.TLS_method());
    if (!Fctx) {
        SSLCheck();
        return false;
    }
    // Setting the minimum and the maximum to the same number pins the connection to that one
    // version.
    if (const int proto = ProtocolOf(SSLType); proto != 0 && a.SSL_CTX_ctrl) {
        a.SSL_CTX_ctrl(Fctx, kCtrlSetMinProto, proto, nullptr);
        a.SSL_CTX_ctrl(Fctx, kCtrlSetMaxProto, proto, nullptr);
    }
    // The option is cleared explicitly when not wanted, because some OpenSSL releases switch it on
    // by default.
    if (AllowUnsafeLegacyRenegotiation && a.SSL_CTX_set_options)
        a.SSL_CTX_set_options(Fctx, kOpLegacyServerConnect);
    else if (a.SSL_CTX_clear_options)
        a.SSL_CTX_clear_options(Fctx, kOpLegacyServerConnect);
    if (a.SSL_CTX_set_cipher_list) a.SSL_CTX_set_cipher_list(Fctx, Ciphers.c_str());
    if (a.SSL_CTX_set_verify) a.SSL_CTX_set_verify(Fctx, VerifiesPeer() ? kVerifyPeer : kVerifyNone, nullptr);
    if (a.SSL_CTX_set_default_passwd_cb) a.SSL_CTX_set_default_passwd_cb(Fctx, &PasswordCallback);
    if (a.SSL_CTX_set_default_passwd_cb_userdata) a.SSL_CTX_set_default_passwd_cb_userdata(Fctx, this);
    // A server with none of the four certificate sources makes its own. That fills Certificate and
    // PrivateKey, so a later Init on this object finds them and uses the same pair again.
    if (Server && CertificateFile.empty() && Certificate.empty() && PFXfile.empty() && PFX.empty())
        CreateSelfSignedCert(FSocket->ResolveIPToName(FSocket->GetRemoteSinIP()));
    if (!SetSslKeys()) return false;
    if (a.SSL_new) FSsl = a.SSL_new(Fctx);
    if (!FSsl) {
        SSLCheck();
        return false;
    }
    return true;
}

// Clears the pointers after freeing, so a repeated call finds nothing to release. The last error
// is kept, which lets callers read it after a failed Prepare.
void TSSLOpenSSL::DeInit() {
    const Api& a = Ssl();
    if (FSsl && a.SSL_free) a.SSL_free(FSsl);
    FSsl = nullptr;
    if (Fctx && a.SSL_CTX_free) a.SSL_CTX_free(Fctx);
    Fctx = nullptr;
    FSSLEnabled = false;
}

// Starts from a clean state: a session from an earlier connection is released first, and so is
// whatever a failed Init had already created.
bool TSSLOpenSSL::Prepare(bool Server) {
    DeInit();
    if (Init(Server)) return true;
    DeInit();
    return false;
}

// Loads each configured source into the context, certificates before their keys, because OpenSSL
// checks a key against the certificate already present. The first failure skips the remaining
// sources.
bool TSSLOpenSSL::SetSslKeys() {
    const Api& a = Ssl();
    if (!Fctx) return false;
    bool ok = true;
    if (!CertificateFile.empty()) {
        const char* f = CertificateFile.c_str();
        ok = (a.SSL_CTX_use_certificate_chain_file && a.SSL_CTX_use_certificate_chain_file(Fctx, f) == 1) ||
             (a.SSL_CTX_use_certificate_file && a.SSL_CTX_use_certificate_file(Fctx, f, kFiletypePem) == 1) ||
             (a.SSL_CTX_use_certificate_file && a.SSL_CTX_use_certificate_file(Fctx, f, kFiletypeAsn1) == 1);
    }
    if (ok && !Certificate.empty()) {
        ok = a.SSL_CTX_use_certificate_ASN1 &&
             a.SSL_CTX_use_certificate_ASN1(Fctx, static_cast<int>(Certificate.size()),
                                            reinterpret_cast<const unsigned char*>(Certificate.data())) == 1;
        // A successful load may still leave entries in the error queue; they are dropped here so
        // that the check at the end does not count them.
        if (ok) SSLCheck();
    }
    if (ok && !PrivateKeyFile.empty()) {
        const char* f = PrivateKeyFile.c_str();
        ok = a.SSL_CTX_use_PrivateKey_file && (a.SSL_CTX_use_PrivateKey_file(Fctx, f, kFiletypePem) == 1 ||
                                               a.SSL_CTX_use_PrivateKey_file(Fctx, f, kFiletypeAsn1) == 1);
    }
    if (ok && !PrivateKey.empty()) {
        ok = a.SSL_CTX_use_PrivateKey_ASN1 &&
             a.SSL_CTX_use_PrivateKey_ASN1(kEvpPkeyRsa, Fctx,
                                           reinterpret_cast<const unsigned char*>(PrivateKey.data()),
                                           static_cast<long>(PrivateKey.size())) == 1;
        if (ok) SSLCheck();
    }
    if (ok && !CertCAFile().empty())
        ok = a.SSL_CTX_load_verify_locations &&
             a.SSL_CTX_load_verify_locations(Fctx, CertCAFile().c_str(), nullptr) == 1;
    if (ok && !PFXfile.empty()) {
        // A file that cannot be read raises an exception; it becomes a plain failure, since
        // callers expect a bool.
        try {
            ok = LoadPFX(platform::ReadFileBytes(PFXfile));
        } catch (const std::exception&) {
            ok = false;
        }
    }
    if (ok && !PFX.empty()) ok = LoadPFX(PFX);
    // Runs even when a step has failed, so that the reason reaches FLastError and FLastErrorDesc.
    const bool clean = SSLCheck();
    return ok && clean;
}

// Parses a PKCS#12 container with KeyPassword and puts its certificate and private key into the
// context. Every object created on the way is released at the end, whether or not the load
// succeeded.
bool TSSLOpenSSL::LoadPFX(const std::string& Data) {
    const Api& a = Ssl();
    if (!a.BIO_new || !a.d2i_PKCS12_bio || !a.PKCS12_parse) return false;
    BIO* bio = a.BIO_new(a.BIO_s_mem());
    if (!bio) return false;
    a.BIO_write(bio, Data.data(), static_cast<int>(Data.size()));
    bool ok = false;
    PKCS12* p12 = a.d2i_PKCS12_bio(bio, nullptr);
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    OPENSSL_STACK* ca = nullptr;
    if (p12 && a.PKCS12_parse(p12, KeyPassword.c_str(), &key, &cert, &ca) == 1)
        ok = a.SSL_CTX_use_certificate(Fctx, cert) == 1 && a.SSL_CTX_use_PrivateKey(Fctx, key) == 1;
    // Further certificates in the container go into the context's store. Adding takes a reference
    // of its own, so the stack can be freed below.
    if (ok && ca && a.SSL_CTX_get_cert_store) {
        X509_STORE* store = a.SSL_CTX_get_cert_store(Fctx);
        for (int i = 0; i < a.OPENSSL_sk_num(ca); ++i)
            if (auto* c = static_cast<X509*>(a.OPENSSL_sk_value(ca, i))) a.X509_STORE_add_cert(store, c);
    }
    // The context holds its own references to the key and certificate, so these are ours to drop.
    if (key) a.EVP_PKEY_free(key);
    if (cert) a.X509_free(cert);
    // Frees the stack together with the certificates in it.
    if (ca) a.OPENSSL_sk_pop_free(ca, reinterpret_cast<void (*)(void*)>(a.X509_free));
    if (p12) a.PKCS12_free(p12);
    a.BIO_free_all(bio);
    return ok;
}

// Makes an RSA key and a certificate for Host signed with that key, and stores both in DER form in
// PrivateKey and Certificate, where SetSslKeys picks them up. The result is true on every path,
// also when nothing was made, so it says nothing about success.
bool TSSLOpenSSL::CreateSelfSignedCert(const std::string& Host) {
    if (!InitSSLInterface()) return true;
    const Api& a = Ssl();
    if (!a.EVP_PKEY_new || !a.X509_new || !a.RSA_generate_key) return true;
    EVP_PKEY* key = a.EVP_PKEY_new();
    X509* x = a.X509_new();
    // The RSA key now belongs to `key` and is freed with it; it must not be freed separately.
    a.EVP_PKEY_assign(key, kEvpPkeyRsa, a.RSA_generate_key(2048, 65537, nullptr, nullptr));
    // Version numbers count from zero, so 2 means X.509 v3.
    a.X509_set_version(x, 2);
    a.ASN1_INTEGER_set(a.X509_get_serialNumber(x), static_cast<long>(GetTick()));
    // Valid from a day ago, which tolerates a peer whose clock runs behind, until 60 days from now
    // (60 * 86400 = 5184000 seconds).
    a.X509_gmtime_adj(a.X509_getm_notBefore(x), -86400);
    a.X509_gmtime_adj(a.X509_getm_notAfter(x), 5184000);
    a.X509_set_pubkey(x, key);
    X509_NAME* name = a.X509_get_subject_name(x);
    a.X509_NAME_add_entry_by_txt(name, "C", kMbstringAsc, reinterpret_cast<const unsigned char*>("CZ"), -1,
                                 -1, 0);
    a.X509_NAME_add_entry_by_txt(name, "CN", kMbstringAsc,
                                 reinterpret_cast<const unsigned char*>(Host.c_str()), -1, -1, 0);
    // Issuer and subject are the same name, which makes the certificate self-signed.
    a.X509_set_issuer_name(x, name);
    // Signing comes after all fields are set, because the signature covers them.
    a.X509_sign(x, key, a.EVP_get_digestbyname(LibVersionIsGreaterThan1_0_0() ? "SHA256" : "SHA1"));
    BIO* b = a.BIO_new(a.BIO_s_mem());
    a.i2d_X509_bio(b, x);
    Certificate = DrainBio(b);
    a.BIO_free_all(b);
    b = a.BIO_new(a.BIO_s_mem());
    a.i2d_PrivateKey_bio(b, key);
    PrivateKey = DrainBio(b);
    a.BIO_free_all(b);
    a.X509_free(x);
    a.EVP_PKEY_free(key);
    return true;
}

// Runs the client handshake on a socket that is already connected. FSSLEnabled becomes true only
// after the handshake and, where required, the certificate check. After a failure in either, the
// session stays allocated until the next Prepare or DeInit.
bool TSSLOpenSSL::Connect() {
    if (FSocket->Socket() == INVALID_SOCKET || !Prepare(false)) return false;
    const Api& a = Ssl();
    if (a.SSL_set_fd(FSsl, static_cast<int>(FSocket->Socket())) < 1) {
        SSLCheck();
        return false;
    }
    if (!SNIHost.empty()) {
        // The host name travels in the first handshake message, so it has to be set before
        // SSL_connect. SSL_set1_host also makes certificate verification compare the name.
        a.SSL_ctrl(FSsl, kCtrlSetTlsextHostname, 0, const_cast<char*>(SNIHost.c_str()));
        if (a.SSL_set1_host) a.SSL_set1_host(FSsl, SNIHost.c_str());
    }
    // With a timeout the handshake runs non-blocking and waits on the socket itself. The limit
    // applies to each wait, so a handshake of several rounds can take longer in total.
    if (FSocket->ConnectionTimeout() > 0) {
        const bool oldMode = FSocket->NonBlockMode();
        FSocket->SetNonBlockMode(true);
        int err = kSslErrorNone;
        for (;;) {
            const int r = a.SSL_connect(FSsl);
            err = a.SSL_get_error(FSsl, r);
            if (err == kSslErrorWantRead) {
                // On a timeout `err` keeps its "want" value, which the test after the loop treats
                // as a failure.
                if (!FSocket->CanRead(FSocket->ConnectionTimeout())) break;
            } else if (err == kSslErrorWantWrite) {
                if (!FSocket->CanWrite(FSocket->ConnectionTimeout())) break;
            } else {
                break;
            }
        }
        // Restored before the result is examined, so that success and failure both leave the
        // socket in its former mode.
        FSocket->SetNonBlockMode(oldMode);
        if (err != kSslErrorNone) {
            SSLCheck();
            // A timeout puts nothing in OpenSSL's error queue, so SSLCheck leaves 0; the code from
            // SSL_get_error is reported instead.
            if (FLastError == 0) {
                FLastError = err;
                FLastErrorDesc = "TLS handshake did not complete";
            }
            return false;
        }
    } else if (a.SSL_connect(FSsl) < 1) {
        SSLCheck();
        return false;
    }
    // Needs both OpenSSL's own result (0 means verified) and the consent of DoVerifyCert.
    if (VerifiesPeer() && (GetVerifyCert() != 0 || !DoVerifyCert())) {
        FLastError = GetVerifyCert();
        FLastErrorDesc = "The server's certificate was not verified";
        return false;
    }
    FSSLEnabled = true;
    return true;
}

// Server side of the handshake. Prepare(true) may first create a self-signed certificate.
// ConnectionTimeout is not used here.
bool TSSLOpenSSL::Accept() {
    if (FSocket->Socket() == INVALID_SOCKET || !Prepare(true)) return false;
    const Api& a = Ssl();
    if (a.SSL_set_fd(FSsl, static_cast<int>(FSocket->Socket())) < 1 || a.SSL_accept(FSsl) < 1) {
        SSLCheck();
        return false;
    }
    FSSLEnabled = true;
    return true;
}

// Sends the closing message and releases the session without waiting for the peer's answer. The
// result is true in any case.
bool TSSLOpenSSL::Shutdown() {
    if (FSsl && Ssl().SSL_shutdown) Ssl().SSL_shutdown(FSsl);
    DeInit();
    return true;
}

// Closes in both directions. A result of 0 from SSL_shutdown means that our closing message went
// out but the peer's has not arrived; the second call then tries to read it.
bool TSSLOpenSSL::BiShutdown() {
    if (FSsl && Ssl().SSL_shutdown && Ssl().SSL_shutdown(FSsl) == 0) {
        // Must follow the first SSL_shutdown, since nothing can be sent on the socket afterwards.
        platform::Shutdown(static_cast<int>(FSocket->Socket()), platform::ShutdownHow::Send);
        Ssl().SSL_shutdown(FSsl);
    }
    DeInit();
    return true;
}

// Returns the number of bytes written, 0 when the peer has closed the TLS session, and -1 without
// a session. Other failures leave OpenSSL's error code in FLastError.
int TSSLOpenSSL::SendBuffer(const void* Buffer, int Len) {
    if (!FSsl) return -1;
    FLastError = 0;
    FLastErrorDesc.clear();
    for (;;) {
        const int r = Ssl().SSL_write(FSsl, Buffer, Len);
        const int err = Ssl().SSL_get_error(FSsl, r);
        // OpenSSL wants an unfinished write repeated with the same buffer and length, so the loop
        // changes neither.
        if (err == kSslErrorWantRead || err == kSslErrorWantWrite) continue;
        if (err == kSslErrorZeroReturn) return 0;
        if (err != kSslErrorNone) FLastError = err;
        return r;
    }
}

// Same results as SendBuffer, for reading; fewer than Len bytes may arrive.
int TSSLOpenSSL::RecvBuffer(void* Buffer, int Len) {
    if (!FSsl) return -1;
    FLastError = 0;
    FLastErrorDesc.clear();
    for (;;) {
        const int r = Ssl().SSL_read(FSsl, Buffer, Len);
        const int err = Ssl().SSL_get_error(FSsl, r);
        // A read may also have to write, because TLS exchanges messages of its own between the
        // data, so both cases repeat the call.
        if (err == kSslErrorWantRead || err == kSslErrorWantWrite) continue;
        if (err == kSslErrorZeroReturn) return 0;
        if (err != kSslErrorNone) FLastError = err;
        return r;
    }
}

// Counts bytes already decrypted and held by OpenSSL. Waiting on the socket does not reveal them,
// since they have already left it.
int TSSLOpenSSL::WaitingData() {
    return FSsl && Ssl().SSL_pending ? Ssl().SSL_pending(FSsl) : 0;
}

std::string TSSLOpenSSL::GetSSLVersion() {
    return FSsl ? Ssl().SSL_get_version(FSsl) : std::string();
}

namespace {
// The peer certificate for the length of one call.
struct PeerCert {
    // SSL_get_peer_certificate hands over a reference that the destructor gives back. X is null
    // without a session or a certificate. Do not copy this struct: both copies would free X.
    explicit PeerCert(SSL* s)
        : X(s && Ssl().SSL_get_peer_certificate ? Ssl().SSL_get_peer_certificate(s) : nullptr) {}
    ~PeerCert() {
        if (X) Ssl().X509_free(X);
    }
    X509* X;
};
// Gives the name in OpenSSL's "/C=.../CN=..." form, cut to the buffer's size; GetPeerName depends
// on that form.
std::string Oneline(X509_NAME* n) {
    char buf[4096] = {};
    Ssl().X509_NAME_oneline(n, buf, sizeof buf);
    return buf;
}
} // namespace

std::string TSSLOpenSSL::GetPeerSubject() {
    PeerCert c(FSsl);
    return c.X ? Oneline(Ssl().X509_get_subject_name(c.X)) : std::string();
}

std::string TSSLOpenSSL::GetPeerIssuer() {
    PeerCert c(FSsl);
    return c.X ? Oneline(Ssl().X509_get_issuer_name(c.X)) : std::string();
}

// Takes the text between "/CN=" and the next slash: "/C=BR/CN=caixa/O=Loja" gives "caixa". Empty
// when the subject has no such part.
std::string TSSLOpenSSL::GetPeerName() {
    const std::string s = GetPeerSubject();
    const std::size_t at = s.find("/CN=");
    if (at == std::string::npos) return std::string();
    const std::string rest = s.substr(at + 4);
    return Trim(rest.substr(0, rest.find('/')));
}

// -1 means that there is no certificate. Serial numbers are often longer than an int, so the
// result does not identify a certificate reliably.
int TSSLOpenSSL::GetPeerSerialNo() {
    PeerCert c(FSsl);
    return c.X ? static_cast<int>(Ssl().ASN1_INTEGER_get(Ssl().X509_get_serialNumber(c.X))) : -1;
}

int TSSLOpenSSL::GetPeerNameHash() {
    PeerCert c(FSsl);
    if (!c.X) return 0;
    X509_NAME* n = Ssl().X509_get_subject_name(c.X);
    // Newer OpenSSL libraries export only the _ex form and older ones only the plain one, so
    // whichever is present is used.
    if (Ssl().X509_NAME_hash_ex) {
        int ok = 0;
        return static_cast<int>(Ssl().X509_NAME_hash_ex(n, nullptr, nullptr, &ok));
    }
    return Ssl().X509_NAME_hash ? static_cast<int>(Ssl().X509_NAME_hash(n)) : 0;
}

// Returns the raw digest bytes, not hexadecimal text: 20 for SHA1, 16 for MD5.
std::string TSSLOpenSSL::GetPeerFingerprint() {
    PeerCert c(FSsl);
    if (!c.X) return std::string();
    unsigned char md[64];
    unsigned int n = 0;
    Ssl().X509_digest(c.X, Ssl().EVP_get_digestbyname(LibVersionIsGreaterThan1_0_0() ? "SHA1" : "MD5"), md,
                      &n);
    return std::string(reinterpret_cast<char*>(md), n);
}

std::string TSSLOpenSSL::GetCertInfo() {
    PeerCert c(FSsl);
    if (!c.X) return std::string();
    BIO* b = Ssl().BIO_new(Ssl().BIO_s_mem());
    Ssl().X509_print(b, c.X);
    const std::string text = DrainBio(b);
    Ssl().BIO_free_all(b);
    std::string out;
    for (char ch : text) {
        // OpenSSL ends its lines with LF; a CR is put before each to give CR LF.
        if (ch == '\n') out += '\r';
        out += ch;
    }
    return out;
}

std::string TSSLOpenSSL::GetCipherName() {
    if (!FSsl) return std::string();
    const char* n = Ssl().SSL_CIPHER_get_name(Ssl().SSL_get_current_cipher(FSsl));
    return n ? n : "";
}

// The strength in bits that the cipher really uses; GetCipherAlgBits gives the key length its
// algorithm works with, which can be larger.
int TSSLOpenSSL::GetCipherBits() {
    if (!FSsl) return 0;
    return Ssl().SSL_CIPHER_get_bits(Ssl().SSL_get_current_cipher(FSsl), nullptr);
}

int TSSLOpenSSL::GetCipherAlgBits() {
    if (!FSsl) return 0;
    int alg = 0;
    Ssl().SSL_CIPHER_get_bits(Ssl().SSL_get_current_cipher(FSsl), &alg);
    return alg;
}

// 0 is OpenSSL's code for a verified certificate. Without a session the result is 1, so that a
// missing connection does not pass as verified.
int TSSLOpenSSL::GetVerifyCert() {
    return FSsl ? static_cast<int>(Ssl().SSL_get_verify_result(FSsl)) : 1;
}
