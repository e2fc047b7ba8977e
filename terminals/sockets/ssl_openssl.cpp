// TLS plug-in of the socket library over OpenSSL loaded at run time.
#include "terminals/sockets/ssl_openssl.h"

#include "framework/Streams.h"
#include "framework/Text.h"
#include "platform/Socket.h"
#include "terminals/sockets/SocketUtils.h"
#include "terminals/sockets/tls_openssl_lib.h"

#include <cstring>

using namespace tls_openssl;

namespace {

// Runs TLS for a TCP socket object: builds an OpenSSL context and session from the configured
// properties, performs the client or server handshake, moves data and reports facts about the
// peer. Connect and Accept start with Prepare, which drops any earlier session and calls Init;
// Init configures the context, has SetSslKeys load certificates and keys, and creates the session
// last. Fctx and FSsl live until DeInit, reached from Shutdown, BiShutdown, the next Prepare or
// the destructor. A null FSsl means no session, which the transfer and peer query methods answer
// with a fixed value. SSLCheck moves errors from OpenSSL's queue into FLastError and
// FLastErrorDesc.
const char* const SErrorLoading = "Error loading OpenSSL lib";

// OpenSSL's constants, as the entry points take them.
constexpr int kSslErrorNone = 0, kSslErrorWantRead = 2, kSslErrorWantWrite = 3, kSslErrorZeroReturn = 6;
// OpenSSL's headers define these three operations as macros over its ctrl functions, so they are
// sent as command numbers through SslCtxCtrl and SSLCtrl.
constexpr int kCtrlSetMinProto = 123, kCtrlSetMaxProto = 124, kCtrlSetTlsextHostname = 55;
constexpr unsigned long kOpLegacyServerConnect = 4;
constexpr int kFiletypePem = 1, kFiletypeAsn1 = 2;
constexpr int kEvpPkeyRsa = 6;
constexpr int kMbstringAsc = 0x1001;
constexpr int kVerifyNone = 0, kVerifyPeer = 1;

// Gives the protocol number TLS itself uses, major times 256 plus minor: 771 is 3 * 256 + 3 for
// TLS 1.2. Zero means no single version was chosen, and Init then leaves the version range alone.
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
    // The string is sized first because BioRead fills it in place. A failed read gives a negative
    // count, which is raised to 0 before the cast: -2 yields an empty string, not a huge size.
    std::string out(BioCtrlPending(bio), '\0');
    if (!out.empty())
        out.resize(
            static_cast<std::size_t>(std::max(0, BioRead(bio, out.data(), static_cast<int>(out.size())))));
    return out;
}

} // namespace

TSSLOpenSSL::TSSLOpenSSL(TTCPBlockSocket* Value) : TCustomSSL(Value) {
    // OpenSSL's own keyword for its built-in cipher selection; Init passes the string on as it
    // stands.
    Ciphers = "DEFAULT";
}

TSSLOpenSSL::~TSSLOpenSSL() {
    DeInit();
}

// Init uses this to set the context's verify mode and Connect to decide on the check after the
// handshake, so the two agree as long as the properties stay unchanged in between.
bool TSSLOpenSSL::VerifiesPeer() const {
    return VerifyCert || !CertCAFile().empty() || !SNIHost.empty();
}

// Asking for the version loads OpenSSL if that has not happened yet; the result is empty when
// loading fails.
std::string TSSLOpenSSL::LibVersion() {
    return OpenSSLversion(0);
}

// Takes the oldest entry of OpenSSL's error queue, discards the rest and returns true if there was
// none. With an empty queue FLastError becomes 0, which Connect relies on to tell whether OpenSSL
// gave a reason.
bool TSSLOpenSSL::SSLCheck() {
    FLastErrorDesc.clear();
    // Unloaded, the error wrapper would report an error that is not there.
    if (!IsSSLloaded() || !Ssl().ERR_get_error) return true;
    const unsigned long code = ErrGetError();
    FLastError = static_cast<int>(code);
    ErrClearError();
    if (code == 0) return true;
    FLastErrorDesc = ErrErrorString(code);
    return false;
}

// OpenSSL calls this for the password of an encrypted key file; UserData is the object Init
// registered. The result is the length without the terminator. With Size 5 and a password of 8
// characters, 4 are copied, a zero byte follows and 4 is returned.
int TSSLOpenSSL::PasswordCallback(char* Buf, int Size, int, void* UserData) {
    const auto* self = static_cast<const TSSLOpenSSL*>(UserData);
    if (!self || Size <= 0) return 0;
    std::string pw = self->KeyPassword;
    if (static_cast<int>(pw.size()) > Size - 1) pw.resize(static_cast<std::size_t>(Size - 1));
    std::memcpy(Buf, pw.c_str(), pw.size() + 1);
    return static_cast<int>(pw.size());
}

// The order matters: the session takes its settings from the context when it is created, so SslNew
// comes last, and the password callback must be in place before SetSslKeys opens a key file. A
// failure may leave Fctx allocated; Prepare frees it.
bool TSSLOpenSSL::Init(bool Server) {
    if (!InitSSLInterface()) {
        FLastError = -1;
        FLastErrorDesc = SErrorLoading;
        return false;
    }
    FLastError = 0;
    FLastErrorDesc.clear();
    Fctx = SslCtxNew(SslMethodTLS());
    if (!Fctx) {
        SSLCheck();
        return false;
    }
    // Setting the lowest and highest version to the same number pins the session to that version.
    if (const int proto = ProtocolOf(SSLType); proto != 0) {
        SslCtxCtrl(Fctx, kCtrlSetMinProto, proto, nullptr);
        SslCtxCtrl(Fctx, kCtrlSetMaxProto, proto, nullptr);
    }
    // Unsafe legacy renegotiation only when asked for; the option is
    // cleared otherwise, whatever the library's own default.
    if (AllowUnsafeLegacyRenegotiation)
        SSLCtxSetOptions(Fctx, kOpLegacyServerConnect);
    else if (Ssl().SSL_CTX_clear_options)
        Ssl().SSL_CTX_clear_options(Fctx, kOpLegacyServerConnect);
    SslCtxSetCipherList(Fctx, Ciphers);
    SslCtxSetVerify(Fctx, VerifiesPeer() ? kVerifyPeer : kVerifyNone, nullptr);
    SslCtxSetDefaultPasswdCb(Fctx, &PasswordCallback);
    SslCtxSetDefaultPasswdCbUserdata(Fctx, this);
    // Only a server with no certificate from any of the four sources gets a generated one. It is
    // stored in Certificate and PrivateKey, where SetSslKeys picks it up next, and a later Accept
    // on this object finds it there and reuses it.
    if (Server && CertificateFile.empty() && Certificate.empty() && PFXfile.empty() && PFX.empty())
        CreateSelfSignedCert(FSocket->ResolveIPToName(FSocket->GetRemoteSinIP()));
    if (!SetSslKeys()) return false;
    FSsl = SslNew(Fctx);
    if (!FSsl) {
        SSLCheck();
        return false;
    }
    return true;
}

// The null tests do more than guard the calls: the free wrappers load OpenSSL on demand, so
// without them destroying an unused object would load the library. Clearing the pointers makes
// repeated calls harmless.
void TSSLOpenSSL::DeInit() {
    if (FSsl) SslFree(FSsl);
    FSsl = nullptr;
    if (Fctx) SslCtxFree(Fctx);
    Fctx = nullptr;
    FSSLEnabled = false;
}

// DeInit leaves FLastError and FLastErrorDesc alone, so the reason for a failed Init is still
// there for the caller.
bool TSSLOpenSSL::Prepare(bool Server) {
    DeInit();
    if (Init(Server)) return true;
    DeInit();
    return false;
}

// Applies the configured sources in a fixed order, and the first failure skips the rest. Empty
// properties count as success, so a client without a certificate passes. Success also needs an
// empty error queue at the end.
bool TSSLOpenSSL::SetSslKeys() {
    if (!Fctx) return false;
    bool ok = true;
    if (!CertificateFile.empty()) {
        const std::string& f = CertificateFile;
        ok = SslCtxUseCertificateChainFile(Fctx, f) == 1 ||
             SslCtxUseCertificateFile(Fctx, f, kFiletypePem) == 1 ||
             SslCtxUseCertificateFile(Fctx, f, kFiletypeAsn1) == 1;
    }
    if (ok && !Certificate.empty()) {
        ok = SslCtxUseCertificateASN1(Fctx, Certificate) == 1;
        // Empties the error queue after a successful load, since a leftover entry would make the
        // final SSLCheck report failure.
        if (ok) SSLCheck();
    }
    if (ok && !PrivateKeyFile.empty()) {
        const std::string& f = PrivateKeyFile;
        ok = SslCtxUsePrivateKeyFile(Fctx, f, kFiletypePem) == 1 ||
             SslCtxUsePrivateKeyFile(Fctx, f, kFiletypeAsn1) == 1;
    }
    if (ok && !PrivateKey.empty()) {
        ok = SslCtxUsePrivateKeyASN1(kEvpPkeyRsa, Fctx, PrivateKey) == 1;
        if (ok) SSLCheck();
    }
    if (ok && !CertCAFile().empty()) ok = SslCtxLoadVerifyLocations(Fctx, CertCAFile(), std::string()) == 1;
    if (ok && !PFXfile.empty()) {
        // Reading the file can throw, while this class reports failures through results, so the
        // exception becomes false here.
        try {
            ok = LoadPFX(framework::ReadFileBytes(PFXfile));
        } catch (const std::exception&) {
            ok = false;
        }
    }
    if (ok && !PFX.empty()) ok = LoadPFX(PFX);
    const bool clean = SSLCheck();
    return ok && clean;
}

// Unpacks a PKCS#12 container held in memory and gives its certificate and key to the context. The
// context keeps its own references, so the local objects are freed on success and failure alike.
bool TSSLOpenSSL::LoadPFX(const std::string& Data) {
    BIO* bio = BioNew(BioSMem());
    if (!bio) return false;
    BioWrite(bio, Data.data(), static_cast<int>(Data.size()));
    bool ok = false;
    PKCS12* p12 = d2iPKCS12bio(bio, nullptr);
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    OPENSSL_STACK* ca = nullptr;
    if (p12 && PKCS12parse(p12, KeyPassword, &key, &cert, &ca) == 1)
        ok = SslCtxUseCertificate(Fctx, cert) == 1 && SslCtxUsePrivateKey(Fctx, key) == 1;
    // Extra certificates in the container go into the context's trust store, which takes its own
    // reference to each; that is why the stack can be freed with its contents below.
    if (ok && ca) {
        if (X509_STORE* store = SSL_CTX_get_cert_store(Fctx))
            for (int i = 0; i < OPENSSL_sk_num(ca); ++i)
                if (auto* c = static_cast<X509*>(OPENSSL_sk_value(ca, i))) X509_STORE_add_cert(store, c);
    }
    if (key) EvpPkeyFree(key);
    if (cert) X509Free(cert);
    if (ca) SkX509PopFree(ca);
    if (p12) PKCS12free(p12);
    BioFreeAll(bio);
    return ok;
}

bool TSSLOpenSSL::CreateSelfSignedCert(const std::string& Host) {
    if (!InitSSLInterface()) return true;
    EVP_PKEY* key = EvpPkeyNew();
    X509* x = X509New();
    if (!key || !x) {
        // Without these the context simply goes without a certificate.
        if (key) EvpPkeyFree(key);
        if (x) X509Free(x);
        return true;
    }
    // On success the RSA key belongs to the EVP key, so there is no separate free for it.
    EvpPkeyAssign(key, kEvpPkeyRsa, RsaGenerateKey(2048, 65537));
    // X.509 counts versions from zero, so 2 means version 3.
    X509SetVersion(x, 2);
    Asn1IntegerSet(X509GetSerialNumber(x), static_cast<long>(GetTick()));
    // One time object serves both dates because each setter copies it. The validity runs from one
    // day ago, 86400 seconds, which tolerates a peer whose clock is behind, to 60 days ahead, 60 *
    // 86400 = 5184000.
    if (ASN1_TIME* t = Asn1UtctimeNew()) {
        X509SetNotBefore(x, X509GmtimeAdj(t, -86400));
        X509SetNotAfter(x, X509GmtimeAdj(t, 5184000));
        Asn1UtctimeFree(t);
    }
    X509SetPubkey(x, key);
    X509_NAME* name = X509GetSubjectName(x);
    X509NameAddEntryByTxt(name, "C", kMbstringAsc, "CZ");
    X509NameAddEntryByTxt(name, "CN", kMbstringAsc, Host);
    // Issuer equal to subject is what makes the certificate self-signed. Signing follows once the
    // fields are filled, as the signature covers them.
    X509SetIssuerName(x, name);
    X509Sign(x, key, EvpGetDigestByName(LibVersionIsGreaterThan1_0_0() ? "SHA256" : "SHA1"));
    BIO* b = BioNew(BioSMem());
    i2dX509bio(b, x);
    Certificate = DrainBio(b);
    BioFreeAll(b);
    b = BioNew(BioSMem());
    i2dPrivateKeyBio(b, key);
    PrivateKey = DrainBio(b);
    BioFreeAll(b);
    X509Free(x);
    EvpPkeyFree(key);
    return true;
}

// If the handshake or verification fails, the session object is kept but FSSLEnabled stays false,
// so GetVerifyCert can still tell why. The next Prepare or a shutdown frees it.
bool TSSLOpenSSL::Connect() {
    if (FSocket->Socket() == INVALID_SOCKET || !Prepare(false)) return false;
    if (SslSetFd(FSsl, static_cast<int>(FSocket->Socket())) < 1) {
        SSLCheck();
        return false;
    }
    // The name must be set before the handshake: it goes out in the first message, and OpenSSL
    // compares the certificate with it while verifying.
    if (!SNIHost.empty()) {
        SSLCtrl(FSsl, kCtrlSetTlsextHostname, 0, const_cast<char*>(SNIHost.c_str()));
        SslSet1Host(FSsl, SNIHost);
    }
    // With a timeout the socket is switched to non-blocking, so SslConnect returns whenever it
    // needs the network and the wait happens in CanRead or CanWrite. The timeout limits each wait,
    // not the handshake as a whole. A wait that runs out leaves err at a want code, which counts
    // as failure below.
    if (FSocket->ConnectionTimeout() > 0) {
        const bool oldMode = FSocket->NonBlockMode();
        FSocket->SetNonBlockMode(true);
        int err = kSslErrorNone;
        for (;;) {
            const int r = SslConnect(FSsl);
            err = SslGetError(FSsl, r);
            if (err == kSslErrorWantRead) {
                if (!FSocket->CanRead(FSocket->ConnectionTimeout())) break;
            } else if (err == kSslErrorWantWrite) {
                if (!FSocket->CanWrite(FSocket->ConnectionTimeout())) break;
            } else {
                break;
            }
        }
        FSocket->SetNonBlockMode(oldMode);
        if (err != kSslErrorNone) {
            SSLCheck();
            // A timeout puts nothing in OpenSSL's queue, so the code from SslGetError is stored to
            // keep the failure from looking like error 0.
            if (FLastError == 0) {
                FLastError = err;
                FLastErrorDesc = "TLS handshake did not complete";
            }
            return false;
        }
    } else if (SslConnect(FSsl) < 1) {
        SSLCheck();
        return false;
    }
    if (VerifiesPeer() && (GetVerifyCert() != 0 || !DoVerifyCert())) {
        FLastError = GetVerifyCert();
        FLastErrorDesc = "The server's certificate was not verified";
        return false;
    }
    FSSLEnabled = true;
    return true;
}

bool TSSLOpenSSL::Accept() {
    if (FSocket->Socket() == INVALID_SOCKET || !Prepare(true)) return false;
    if (SslSetFd(FSsl, static_cast<int>(FSocket->Socket())) < 1 || SslAccept(FSsl) < 1) {
        SSLCheck();
        return false;
    }
    FSSLEnabled = true;
    return true;
}

// Sends the closing alert without waiting for the peer's, then frees the session. The result is
// true even with no session.
bool TSSLOpenSSL::Shutdown() {
    if (FSsl) SslShutdown(FSsl);
    DeInit();
    return true;
}

bool TSSLOpenSSL::BiShutdown() {
    // Zero means our closing alert went out but the peer's has not arrived. The sending side of
    // the socket is then closed, so the peer sees the end, and the second call reads its answer.
    if (FSsl && SslShutdown(FSsl) == 0) {
        platform::Shutdown(static_cast<int>(FSocket->Socket()), platform::ShutdownHow::Send);
        SslShutdown(FSsl);
    }
    DeInit();
    return true;
}

// Returns the bytes written, 0 once the peer has closed the TLS session, or -1 without a session.
// A want code repeats the call with the same buffer and length, as OpenSSL requires for a retried
// write.
int TSSLOpenSSL::SendBuffer(const void* Buffer, int Len) {
    if (!FSsl) return -1;
    FLastError = 0;
    FLastErrorDesc.clear();
    for (;;) {
        const int r = SslWrite(FSsl, Buffer, Len);
        const int err = SslGetError(FSsl, r);
        if (err == kSslErrorWantRead || err == kSslErrorWantWrite) continue;
        if (err == kSslErrorZeroReturn) return 0;
        if (err != kSslErrorNone) FLastError = err;
        return r;
    }
}

// Reads with the same result scheme as SendBuffer. A want code can appear here without application
// data, for instance while a protocol message is handled, hence the loop.
int TSSLOpenSSL::RecvBuffer(void* Buffer, int Len) {
    if (!FSsl) return -1;
    FLastError = 0;
    FLastErrorDesc.clear();
    for (;;) {
        const int r = SslRead(FSsl, Buffer, Len);
        const int err = SslGetError(FSsl, r);
        if (err == kSslErrorWantRead || err == kSslErrorWantWrite) continue;
        if (err == kSslErrorZeroReturn) return 0;
        if (err != kSslErrorNone) FLastError = err;
        return r;
    }
}

// Counts bytes already decrypted inside OpenSSL. The socket may look idle while these wait, so a
// caller has to ask here too.
int TSSLOpenSSL::WaitingData() {
    return FSsl ? SslPending(FSsl) : 0;
}

std::string TSSLOpenSSL::GetSSLVersion() {
    return FSsl ? SslGetVersion(FSsl) : std::string();
}

namespace {
// The peer certificate for the length of one call.
struct PeerCert {
    // The call hands over a reference that must be released, which the destructor does. Names read
    // from the certificate point into it, so they must be turned into strings while this object
    // lives.
    explicit PeerCert(SSL* s) : X(s ? SslGetPeerCertificate(s) : nullptr) {}
    ~PeerCert() {
        if (X) X509Free(X);
    }
    X509* X;
};
} // namespace

std::string TSSLOpenSSL::GetPeerSubject() {
    PeerCert c(FSsl);
    return c.X ? X509NameOneline(X509GetSubjectName(c.X)) : std::string();
}

std::string TSSLOpenSSL::GetPeerIssuer() {
    PeerCert c(FSsl);
    return c.X ? X509NameOneline(X509GetIssuerName(c.X)) : std::string();
}

// Cuts the common name out of the one-line subject: in "/C=CZ/CN=alpha/O=Beta" the tag is found at
// 5, the text from 9 on is "alpha/O=Beta", and the part before the next slash is "alpha". Without
// a tag the result is empty.
std::string TSSLOpenSSL::GetPeerName() {
    const std::string s = GetPeerSubject();
    const std::size_t at = s.find("/CN=");
    if (at == std::string::npos) return std::string();
    const std::string rest = s.substr(at + 4);
    return Trim(rest.substr(0, rest.find('/')));
}

int TSSLOpenSSL::GetPeerSerialNo() {
    PeerCert c(FSsl);
    return c.X ? static_cast<int>(Asn1IntegerGet(X509GetSerialNumber(c.X))) : -1;
}

int TSSLOpenSSL::GetPeerNameHash() {
    PeerCert c(FSsl);
    if (!c.X) return 0;
    return static_cast<int>(X509NameHash(X509GetSubjectName(c.X)));
}

// The result is the raw digest, not hex text: 20 bytes for SHA1 or 16 for MD5, so it may contain
// zero bytes.
std::string TSSLOpenSSL::GetPeerFingerprint() {
    PeerCert c(FSsl);
    if (!c.X) return std::string();
    unsigned char md[64];
    unsigned int n = 0;
    X509Digest(c.X, EvpGetDigestByName(LibVersionIsGreaterThan1_0_0() ? "SHA1" : "MD5"), md, &n);
    return std::string(reinterpret_cast<char*>(md), n);
}

std::string TSSLOpenSSL::GetCertInfo() {
    PeerCert c(FSsl);
    if (!c.X) return std::string();
    BIO* b = BioNew(BioSMem());
    X509print(b, c.X);
    const std::string text = DrainBio(b);
    BioFreeAll(b);
    std::string out;
    // OpenSSL ends lines with a bare line feed; each gets a carriage return in front, so "a\nb"
    // becomes "a\r\nb".
    for (char ch : text) {
        if (ch == '\n') out += '\r';
        out += ch;
    }
    return out;
}

std::string TSSLOpenSSL::GetCipherName() {
    if (!FSsl) return std::string();
    return SSLCipherGetName(SSLGetCurrentCipher(FSsl));
}

int TSSLOpenSSL::GetCipherBits() {
    if (!FSsl) return 0;
    return SSLCipherGetBits(SSLGetCurrentCipher(FSsl), nullptr);
}

// OpenSSL returns the secret bits in use as the result and the algorithm's full key size through
// the pointer; this method wants the second, GetCipherBits the first.
int TSSLOpenSSL::GetCipherAlgBits() {
    if (!FSsl) return 0;
    int alg = 0;
    SSLCipherGetBits(SSLGetCurrentCipher(FSsl), &alg);
    return alg;
}

// Zero means verified. Without a session the answer is 1, so a missing session never reads as a
// good certificate.
int TSSLOpenSSL::GetVerifyCert() {
    return FSsl ? static_cast<int>(SSLGetVerifyResult(FSsl)) : 1;
}
