// TLS stream over the OpenSSL libraries loaded at run time.
#include "net/CRVioTcpSSL.h"

#include "framework/Cleanup.h"
#include "framework/SharedExceptions.h" // EAssertionFailed, for broken invariants
#include "net/detail/VioTexts.h"
#include "platform/DynLib.h"
#include "platform/LibraryPairs.h"
#include "platform/ScopeExit.h"
#include "platform/Socket.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <mutex>
#include <utility>

namespace {

const char kNotLinked[] = "SSL function is not linked. You should update SSL client library.";
const char kInitFailed[] = "SSL library initialization failed";
const char kStreamNeedsBio[] = "TLS over this connection needs OpenSSL 1.1 or later";
const char kCannotLoad[] = "OpenSSL client library couldn't be loaded. Please install libssl.so.3 and "
                           "libcrypto.so.3 (or libssl.so.1.1 "
                           "and libcrypto.so.1.1) where the system's library search finds them.";

// These values repeat the ones in OpenSSL's own headers, which are not included since the library
// is only met at run time. They have to match what the loaded library expects and returns.
constexpr int SSL_VERIFY_NONE = 0;
constexpr int SSL_VERIFY_PEER = 1;
constexpr int SSL_ERROR_SSL = 1;
constexpr int SSL_ERROR_WANT_READ = 2;
constexpr int SSL_ERROR_WANT_WRITE = 3;
constexpr int SSL_ERROR_SYSCALL = 5;
constexpr int SSL_ERROR_ZERO_RETURN = 6;
constexpr int SSL_FILETYPE_PEM = 1;
// Upper bound on the retry loops in TCRVioTcpSSL's ReadNoWait and WriteNoWait, so that a session
// that keeps asking for more socket traffic cannot hold the caller for ever.
constexpr int MaxIOAttempts = 10;

// Guards loading and binding, the one-time initialisation flags and the creation of socketMethod.
// It is not recursive: code that holds it must not call InitSSLLib, NewClientContext or
// AttachSocket.
std::mutex SSLInitLock;
platform::LibraryHandle hlibeay = nullptr;
platform::LibraryHandle hssleay = nullptr;
// Both flags are process-wide and change under SSLInitLock. They are set even for a library that
// needs no such call, so they mean "dealt with" rather than "called".
bool ssl_algorithms_added = false;
bool ssl_error_strings_loaded = false;

[[noreturn]] void NotLink() {
    throw Exception(kNotLinked);
}

// A stand-in for a missing entry point of any signature: it raises the
// "not linked" error when called.
template <class R, class... A> R NotLinked(A...) {
    NotLink();
}

// The signature is deduced from the slot, and the first exported name in the list wins. When no
// name is found the slot gets a function of the same type that throws, so a call through it after
// loading raises an error instead of jumping through a null pointer. A missing export is therefore
// no failure at load time.
template <class R, class... A>
void Bind(platform::LibraryHandle lib, R (*&slot)(A...), std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (auto p = platform::GetProcAddress(lib, name)) {
            slot = reinterpret_cast<R (*)(A...)>(p);
            return;
        }
    }
    slot = &NotLinked<R, A...>;
}

// False both before loading (null) and after a failed lookup (the throwing function). Optional
// entry points are tested with this before use; the others are simply called and raise if absent.
template <class R, class... A> bool Linked(R (*slot)(A...)) {
    return slot != nullptr && slot != &NotLinked<R, A...>;
}

// For broken preconditions and library calls that unexpectedly give nothing back. Errors a user
// can cause through settings or certificates are raised as Exception instead.
[[noreturn]] void InternalCheckFailure(const char* text) {
    throw EAssertionFailed(text);
}

// The reason the library gives for its last failure, or "".
std::string LibraryErrorText() {
    // This runs while another error is being reported, so absent entry points must yield an empty
    // text; calling them would throw and hide the first error.
    if (!Linked(sslapi::ERR_get_error) || !Linked(sslapi::ERR_error_string_n)) return {};
    std::string text;
    // Each call takes one entry off the calling thread's error queue and 0 means it is empty, so
    // the loop also leaves the queue drained.
    while (const unsigned long e = sslapi::ERR_get_error()) {
        char buf[256];
        sslapi::ERR_error_string_n(e, buf, sizeof buf);
        text = buf; // the last one is the outermost reason
    }
    return text;
}

// SSL_get_error looks at the thread's error queue, so entries left from an earlier failure could
// be taken for the outcome of a later, unrelated call.
void ClearLibraryErrors() {
    LibraryErrorText();
}

// Entry points of the library's I/O abstraction, used to route the TLS
// session's socket traffic through the platform layer (no broken-pipe
// signal, and our own error codes). Absent in 1.0, which then reads and
// writes the socket itself.
typedef struct bio_st BIO;
typedef struct bio_method_st BIO_METHOD;
namespace bioapi {
// Null until LoadSSLLib binds them. AttachSocket uses this group only when all the entry points it
// needs are linked.
int (*BIO_get_new_index)() = nullptr;
BIO_METHOD* (*BIO_meth_new)(int, const char*) = nullptr;
int (*BIO_meth_set_write)(BIO_METHOD*, int (*)(BIO*, const char*, int)) = nullptr;
int (*BIO_meth_set_read)(BIO_METHOD*, int (*)(BIO*, char*, int)) = nullptr;
int (*BIO_meth_set_ctrl)(BIO_METHOD*, long (*)(BIO*, int, long, void*)) = nullptr;
BIO* (*BIO_new)(const BIO_METHOD*) = nullptr;
void (*BIO_set_data)(BIO*, void*) = nullptr;
void* (*BIO_get_data)(BIO*) = nullptr;
void (*BIO_set_init)(BIO*, int) = nullptr;
void (*BIO_set_flags)(BIO*, int) = nullptr;
void (*BIO_clear_flags)(BIO*, int) = nullptr;
void (*SSL_set_bio)(SSL*, BIO*, BIO*) = nullptr;
// One method table shared by all sessions, created by the first AttachSocket that can and guarded
// by SSLInitLock while that happens.
BIO_METHOD* socketMethod = nullptr;
} // namespace bioapi

// Address checks of the server certificate (an IP address is matched
// against the certificate's IP entries, not its names).
typedef struct X509_VERIFY_PARAM_st X509_VERIFY_PARAM;
namespace verifyapi {
X509_VERIFY_PARAM* (*SSL_get0_param)(SSL*) = nullptr;
int (*X509_VERIFY_PARAM_set1_ip_asc)(X509_VERIFY_PARAM*, const char*) = nullptr;
} // namespace verifyapi

bool IsIPAddressLiteral(const std::string& text) {
    // A host name cannot contain a colon, so one is enough to recognise an IPv6 address.
    if (text.find(':') != std::string::npos) return true;
    int dots = 0;
    for (char c : text) {
        if (c == '.')
            ++dots;
        else if (c < '0' || c > '9')
            return false;
    }
    return dots == 3;
}

// BIO constants, again repeated from the library's headers. The retry mask 0x0F covers the read,
// write and should-retry flags, so clearing it wipes whatever the previous operation left.
constexpr int BIO_TYPE_SOURCE_SINK = 0x0400;
constexpr int BIO_FLAGS_READ = 0x01;
constexpr int BIO_FLAGS_WRITE = 0x02;
constexpr int BIO_FLAGS_SHOULD_RETRY = 0x08;
constexpr int BIO_FLAGS_RETRY_MASK = 0x0F;
constexpr int BIO_CTRL_FLUSH = 11;

} // namespace

namespace sslapi {
// These slots are null until LoadSSLLib has run; after it each holds either the library's function
// or one that throws. Code that may run earlier has to go through InitSSLLib first, as the
// constructors of both stream classes do.
int (*SSL_write)(SSL*, const void*, int) = nullptr;
int (*SSL_read)(SSL*, void*, int) = nullptr;
int (*SSL_get_error)(const SSL*, int) = nullptr;
void (*SSL_free)(SSL*) = nullptr;
void (*SSL_load_error_strings)() = nullptr;
const SSL_METHOD* (*TLS_method)() = nullptr;
int (*SSL_library_init)() = nullptr;
SSL_CTX* (*SSL_CTX_new)(const SSL_METHOD*) = nullptr;
int (*SSL_CTX_set_cipher_list)(SSL_CTX*, const char*) = nullptr;
void (*SSL_CTX_free)(SSL_CTX*) = nullptr;
SSL* (*SSL_new)(SSL_CTX*) = nullptr;
int (*SSL_clear)(SSL*) = nullptr;
long (*SSL_SESSION_set_timeout)(SSL_SESSION*, long) = nullptr;
SSL_SESSION* (*SSL_get_session)(const SSL*) = nullptr;
int (*SSL_set_fd)(SSL*, int) = nullptr;
void (*SSL_set_connect_state)(SSL*) = nullptr;
int (*SSL_do_handshake)(SSL*) = nullptr;
X509* (*SSL_get_peer_certificate)(const SSL*) = nullptr;
void (*SSL_CTX_set_verify)(SSL_CTX*, int, int (*)(int, X509_STORE_CTX*)) = nullptr;
int (*SSL_CTX_load_verify_locations)(SSL_CTX*, const char*, const char*) = nullptr;
int (*SSL_CTX_set_default_verify_paths)(SSL_CTX*) = nullptr;
int (*SSL_CTX_use_certificate_file)(SSL_CTX*, const char*, int) = nullptr;
int (*SSL_CTX_use_PrivateKey_file)(SSL_CTX*, const char*, int) = nullptr;
int (*SSL_CTX_check_private_key)(const SSL_CTX*) = nullptr;
long (*SSL_CTX_ctrl)(SSL_CTX*, int, long, void*) = nullptr;
DH* (*DH_new)() = nullptr;
void (*DH_free)(DH*) = nullptr;
void (*OPENSSL_add_all_algorithms_noconf)() = nullptr;
BIGNUM* (*BN_bin2bn)(const unsigned char*, int, BIGNUM*) = nullptr;
X509_NAME* (*X509_get_subject_name)(const X509*) = nullptr;
char* (*X509_NAME_oneline)(const X509_NAME*, char*, int) = nullptr;
int (*X509_STORE_CTX_get_error_depth)(const X509_STORE_CTX*) = nullptr;
int (*X509_STORE_CTX_get_error)(const X509_STORE_CTX*) = nullptr;
X509* (*X509_STORE_CTX_get_current_cert)(const X509_STORE_CTX*) = nullptr;
X509_NAME* (*X509_get_issuer_name)(const X509*) = nullptr;
void (*X509_free)(X509*) = nullptr;
int (*X509_digest)(const X509*, const EVP_MD*, unsigned char*, unsigned int*) = nullptr;
int (*X509_get_signature_nid)(const X509*) = nullptr;
int (*OBJ_find_sigid_algs)(int, int*, int*) = nullptr;
const char* (*OBJ_nid2sn)(int) = nullptr;
const EVP_MD* (*EVP_get_digestbyname)(const char*) = nullptr;
int (*SSL_set1_host)(SSL*, const char*) = nullptr;
int (*SSL_pending)(const SSL*) = nullptr;
long (*SSL_get_verify_result)(const SSL*) = nullptr;
const char* (*X509_verify_cert_error_string)(long) = nullptr;
unsigned long (*ERR_get_error)() = nullptr;
void (*ERR_error_string_n)(unsigned long, char*, std::size_t) = nullptr;
} // namespace sslapi

std::string LIBEAY32DLL;
std::string SSLEAY32DLL;
// Decided once at load time from what the library exports, not from its file name. When true, the
// old initialisation calls are skipped, because their slots would throw.
bool OpenSSL11_Mode = false;

bool LoadedSSLLib() {
    return hlibeay != nullptr && hssleay != nullptr;
}

// Takes no lock itself; InitSSLLib holds SSLInitLock around it. With Silent set a failed load just
// returns, the handles stay null, and the caller can find out through LoadedSSLLib; a later call
// tries again.
void LoadSSLLib(bool Silent) {
    if (LoadedSSLLib()) return;
    // The pair loader is shared with the socket library's binding; a pair
    // whose partner is missing is skipped for the next generation.
    platform::LoadedLibraryPair pair;
    if (platform::LoadLibraryPair(platform::OpenSSLLibraryPairs(), platform::PairSearch::FirstCompletePair,
                                  pair)) {
        hlibeay = pair.Crypto;
        hssleay = pair.Tls;
        LIBEAY32DLL = pair.Names.Crypto;
        SSLEAY32DLL = pair.Names.Tls;
    }
    if (!LoadedSSLLib()) {
        if (Silent) return;
        throw EOSError(kCannotLoad);
    }

    using namespace sslapi;
    Bind(hssleay, SSL_write, {"SSL_write"});
    Bind(hssleay, SSL_read, {"SSL_read"});
    Bind(hssleay, SSL_get_error, {"SSL_get_error"});
    Bind(hssleay, SSL_free, {"SSL_free"});
    Bind(hssleay, SSL_load_error_strings, {"SSL_load_error_strings"});
    // The slot is named for the general method but is bound to a client-only one. The second name
    // is what 1.0 exports for the same version-negotiating client method.
    Bind(hssleay, TLS_method, {"TLS_client_method", "SSLv23_client_method"});
    // Absent from newer libraries. The throwing function bound in that case is what the
    // OpenSSL11_Mode test below detects.
    Bind(hssleay, SSL_library_init, {"SSL_library_init"});
    Bind(hssleay, SSL_CTX_new, {"SSL_CTX_new"});
    Bind(hssleay, SSL_CTX_set_cipher_list, {"SSL_CTX_set_cipher_list"});
    Bind(hssleay, SSL_CTX_free, {"SSL_CTX_free"});
    Bind(hssleay, SSL_new, {"SSL_new"});
    Bind(hssleay, SSL_clear, {"SSL_clear"});
    Bind(hssleay, SSL_SESSION_set_timeout, {"SSL_SESSION_set_timeout"});
    Bind(hssleay, SSL_get_session, {"SSL_get_session"});
    Bind(hssleay, SSL_set_fd, {"SSL_set_fd"});
    Bind(hssleay, SSL_set_connect_state, {"SSL_set_connect_state"});
    Bind(hssleay, SSL_do_handshake, {"SSL_do_handshake"});
    // OpenSSL 3 exports this only under the get1 name. Both variants hand out a counted reference,
    // so the caller's duty to free the certificate is the same with either.
    Bind(hssleay, SSL_get_peer_certificate, {"SSL_get_peer_certificate", "SSL_get1_peer_certificate"});
    Bind(hssleay, SSL_CTX_set_verify, {"SSL_CTX_set_verify"});
    Bind(hssleay, SSL_CTX_load_verify_locations, {"SSL_CTX_load_verify_locations"});
    Bind(hssleay, SSL_CTX_set_default_verify_paths, {"SSL_CTX_set_default_verify_paths"});
    Bind(hssleay, SSL_CTX_use_certificate_file, {"SSL_CTX_use_certificate_file"});
    Bind(hssleay, SSL_CTX_use_PrivateKey_file, {"SSL_CTX_use_PrivateKey_file"});
    Bind(hssleay, SSL_CTX_check_private_key, {"SSL_CTX_check_private_key"});
    Bind(hssleay, SSL_CTX_ctrl, {"SSL_CTX_ctrl"});
    Bind(hlibeay, DH_new, {"DH_new"});
    Bind(hlibeay, DH_free, {"DH_free"});
    Bind(hlibeay, OPENSSL_add_all_algorithms_noconf,
         {"OPENSSL_add_all_algorithms_noconf", "OpenSSL_add_all_algorithms"});
    Bind(hlibeay, BN_bin2bn, {"BN_bin2bn"});
    Bind(hlibeay, X509_get_subject_name, {"X509_get_subject_name"});
    Bind(hlibeay, X509_NAME_oneline, {"X509_NAME_oneline"});
    Bind(hlibeay, X509_STORE_CTX_get_error_depth, {"X509_STORE_CTX_get_error_depth"});
    Bind(hlibeay, X509_STORE_CTX_get_error, {"X509_STORE_CTX_get_error"});
    Bind(hlibeay, X509_STORE_CTX_get_current_cert, {"X509_STORE_CTX_get_current_cert"});
    Bind(hlibeay, X509_get_issuer_name, {"X509_get_issuer_name"});
    Bind(hlibeay, X509_free, {"X509_free"});
    Bind(hlibeay, X509_digest, {"X509_digest"});
    Bind(hlibeay, X509_get_signature_nid, {"X509_get_signature_nid"});
    Bind(hlibeay, OBJ_find_sigid_algs, {"OBJ_find_sigid_algs"});
    Bind(hlibeay, OBJ_nid2sn, {"OBJ_nid2sn"});
    Bind(hlibeay, EVP_get_digestbyname, {"EVP_get_digestbyname"});
    Bind(hssleay, SSL_set1_host, {"SSL_set1_host"});
    Bind(hssleay, SSL_pending, {"SSL_pending"});
    Bind(hssleay, SSL_get_verify_result, {"SSL_get_verify_result"});
    Bind(hlibeay, X509_verify_cert_error_string, {"X509_verify_cert_error_string"});
    Bind(hlibeay, ERR_get_error, {"ERR_get_error"});
    Bind(hlibeay, ERR_error_string_n, {"ERR_error_string_n"});
    {
        using namespace bioapi;
        Bind(hlibeay, BIO_get_new_index, {"BIO_get_new_index"});
        Bind(hlibeay, BIO_meth_new, {"BIO_meth_new"});
        Bind(hlibeay, BIO_meth_set_write, {"BIO_meth_set_write"});
        Bind(hlibeay, BIO_meth_set_read, {"BIO_meth_set_read"});
        Bind(hlibeay, BIO_meth_set_ctrl, {"BIO_meth_set_ctrl"});
        Bind(hlibeay, BIO_new, {"BIO_new"});
        Bind(hlibeay, BIO_set_data, {"BIO_set_data"});
        Bind(hlibeay, BIO_get_data, {"BIO_get_data"});
        Bind(hlibeay, BIO_set_init, {"BIO_set_init"});
        Bind(hlibeay, BIO_set_flags, {"BIO_set_flags"});
        Bind(hlibeay, BIO_clear_flags, {"BIO_clear_flags"});
        Bind(hssleay, SSL_set_bio, {"SSL_set_bio"});
        Bind(hssleay, verifyapi::SSL_get0_param, {"SSL_get0_param"});
        Bind(hlibeay, verifyapi::X509_VERIFY_PARAM_set1_ip_asc, {"X509_VERIFY_PARAM_set1_ip_asc"});
    }
    // Libraries of 1.1 and later initialise themselves and lack the old calls.
    OpenSSL11_Mode = !Linked(OPENSSL_add_all_algorithms_noconf) || !Linked(SSL_library_init);
}

// Connections created at the same time on several threads load the library once.
void InitSSLLib(bool Silent) {
    std::lock_guard<std::mutex> g(SSLInitLock);
    // The check belongs inside the lock: LoadSSLLib sets the handles before it fills the slots, so
    // a thread that looked without waiting could see a loaded library with null entry points.
    if (!LoadedSSLLib()) LoadSSLLib(Silent);
}

// ------------------------------------------------------------ TCRVioTcpSSL

namespace {

// Used when the server is not verified: the verdict does not decide the
// handshake then, but the chain is still walked.
int vio_verify_callback(int ok, X509_STORE_CTX* ctx) {
    if (ok != 0) return ok;
    // Depth 0 is the server's own certificate and higher depths are its issuers. An error at depth
    // 2 returns 1 and the walk goes on; an error at depth 0 returns 0 and ends it.
    return sslapi::X509_STORE_CTX_get_error_depth(ctx) > 0 ? 1 : 0;
}

} // namespace

namespace net_detail {

// Where a session's records go: a socket, or a stream that carries them
// (the HTTP tunnel's). A carrier's exception cannot pass through the
// library's frames: it waits in Failure until the library call returns.
struct BioTarget {
    // The descriptor and the error pointer serve the socket case only; when stream is set, the
    // callbacks return before touching them. The session's BIO keeps a bare pointer to this
    // struct, so it must stay at the same address and outlive the session.
    int sd = -1;
    int* error = nullptr; // where the last socket error code goes
    TCRVio* stream = nullptr;
    std::exception_ptr failure;
};
} // namespace net_detail

namespace {
using net_detail::BioTarget;

// Called by the library from inside SSL_write or the handshake. The result is the number of bytes
// taken or -1; the flags set on the BIO tell the library whether -1 means "try again" or a real
// failure.
int BioWrite(BIO* b, const char* data, int len) {
    using namespace bioapi;
    auto* t = static_cast<BioTarget*>(BIO_get_data(b));
    // Flags left from an earlier call would make SSL_get_error report a wish to retry where this
    // call failed for good.
    BIO_clear_flags(b, BIO_FLAGS_RETRY_MASK);
    if (t->stream != nullptr) {
        try {
            const int n = t->stream->Write(data, 0, len > 0 ? len : 0);
            // Zero bytes written is turned into -1 without a retry flag, so the library treats a
            // carrier that takes nothing as failed.
            return n > 0 ? n : -1;
        } catch (...) {
            t->failure = std::current_exception();
            return -1;
        }
    }
    const long n = platform::Send(t->sd, data, static_cast<std::size_t>(len > 0 ? len : 0));
    if (n >= 0) return static_cast<int>(n);
    *t->error = platform::LastSocketError();
    // With the retry flags set, SSL_get_error reports "want write", which WriteNoWait's loop acts
    // on. Without them it reports a system-call error, and SSLFailure then picks up the code
    // stored in *t->error.
    if (*t->error == platform::kWSAEWOULDBLOCK || *t->error == platform::kWSAEINTR)
        BIO_set_flags(b, BIO_FLAGS_WRITE | BIO_FLAGS_SHOULD_RETRY);
    return -1;
}

// The reading twin of BioWrite, with one difference: a result of 0 is passed on as the end of the
// data and not turned into -1.
int BioRead(BIO* b, char* data, int len) {
    using namespace bioapi;
    auto* t = static_cast<BioTarget*>(BIO_get_data(b));
    BIO_clear_flags(b, BIO_FLAGS_RETRY_MASK);
    if (t->stream != nullptr) {
        try {
            // 0: the carrier ended or failed; its LastError says which.
            const int n = t->stream->ReadNoWait(data, 0, len > 0 ? len : 0);
            return n > 0 ? n : 0;
        } catch (...) {
            t->failure = std::current_exception();
            return -1;
        }
    }
    const long n = platform::Recv(t->sd, data, static_cast<std::size_t>(len > 0 ? len : 0));
    if (n >= 0) return static_cast<int>(n);
    *t->error = platform::LastSocketError();
    // Leads to "want read" from SSL_get_error. A socket with a receive time-out also ends up here
    // when the time runs out.
    if (*t->error == platform::kWSAEWOULDBLOCK || *t->error == platform::kWSAEINTR)
        BIO_set_flags(b, BIO_FLAGS_READ | BIO_FLAGS_SHOULD_RETRY);
    return -1;
}

// The library flushes after sending handshake messages and gives up if that does not succeed, so
// flush must answer 1. There is nothing to flush, since BioWrite hands its data straight on. Other
// commands get 0, meaning not supported.
long BioCtrl(BIO*, int cmd, long, void*) {
    return cmd == BIO_CTRL_FLUSH ? 1 : 0;
}

// Connects the session to the socket through the platform layer when the
// library allows it, else lets the library use the socket directly. A
// carrying stream has no such fall-back.
void AttachSocket(SSL* ssl, BioTarget* target) {
    using namespace bioapi;
    // All twelve are required. With a partial set, a missing flag or data function would throw
    // from inside a callback, and an exception must not cross the library's frames.
    const bool available = Linked(BIO_meth_new) && Linked(BIO_meth_set_write) && Linked(BIO_meth_set_read) &&
                           Linked(BIO_meth_set_ctrl) && Linked(BIO_new) && Linked(BIO_set_data) &&
                           Linked(BIO_get_data) && Linked(BIO_set_init) && Linked(BIO_set_flags) &&
                           Linked(BIO_clear_flags) && Linked(SSL_set_bio) && Linked(BIO_get_new_index);
    if (available) {
        {
            // Without the lock two sessions starting together could each create a method table.
            std::lock_guard<std::mutex> g(SSLInitLock);
            if (socketMethod == nullptr) {
                // A new index combined with the source/sink bit forms the type number: an index of
                // 0x81, for example, gives 0x0481.
                BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "platform socket");
                if (m != nullptr) {
                    BIO_meth_set_write(m, BioWrite);
                    BIO_meth_set_read(m, BioRead);
                    BIO_meth_set_ctrl(m, BioCtrl);
                    // Published only once its callbacks are in place, so a table found here is
                    // complete.
                    socketMethod = m; // kept for the life of the process
                }
            }
        }
        if (socketMethod != nullptr) {
            if (BIO* bio = BIO_new(socketMethod)) {
                // The callbacks read this pointer on every call, so it has to be set before the
                // session can do any traffic. The BIO does not own the target.
                BIO_set_data(bio, target);
                // The library refuses to read or write through a BIO that is not marked as
                // initialised.
                BIO_set_init(bio, 1);
                // The same BIO serves both directions, and the session takes over the one
                // reference. SSL_free releases it, so nothing here may free it separately.
                SSL_set_bio(ssl, bio, bio);
                return;
            }
        }
    }
    if (target->stream != nullptr) throw Exception(kStreamNeedsBio);
    // On this path the callbacks are not involved and no platform error code is recorded;
    // SSLFailure then relies on the errno value its callers saved.
    sslapi::SSL_set_fd(ssl, target->sd);
}

// A client context: cipher list, client certificate, trust. The caller
// frees it with SSL_CTX_free.
SSL_CTX* NewClientContext(const TCRTlsSettings& Files) {
    using namespace sslapi;
    {
        // The initialisation state belongs to the whole process, so contexts created on different
        // threads have to take turns here.
        std::lock_guard<std::mutex> g(SSLInitLock);
        if (!OpenSSL11_Mode && SSL_library_init() == 0) throw Exception(kInitFailed);
        if (!ssl_algorithms_added) {
            ssl_algorithms_added = true;
            if (!OpenSSL11_Mode) OPENSSL_add_all_algorithms_noconf();
        }
        if (!ssl_error_strings_loaded) {
            ssl_error_strings_loaded = true;
            if (!OpenSSL11_Mode) SSL_load_error_strings();
        }
    }
    // The error texts further down are taken from the queue, and must not quote an older failure.
    ClearLibraryErrors();

    SSL_CTX* ctx = SSL_CTX_new(TLS_method());
    if (ctx == nullptr) InternalCheckFailure("SSL_CTX_new failure");
    // From here on several steps can throw, and this guard frees the context when they do. After a
    // normal return it belongs to the caller.
    platform::ScopeFail undo([&] { SSL_CTX_free(ctx); });

    // An empty setting or one made only of spaces counts as not given, and the library's default
    // cipher list stays in force.
    bool blank = true;
    for (char c : Files.Cipher)
        if (c != ' ') blank = false;
    if (!blank) SSL_CTX_set_cipher_list(ctx, Files.Cipher.c_str());

    // A configured CA (or a host name to check) means the server must prove
    // who it is; without one the connection is encrypted but not verified.
    const bool verify = !Files.CA.empty() || !Files.CAPath.empty() || !Files.VerifyHostName.empty();
    // With verification on, no callback is installed, so the library's own verdict decides whether
    // the handshake goes through.
    SSL_CTX_set_verify(ctx, verify ? SSL_VERIFY_PEER : SSL_VERIFY_NONE,
                       verify ? nullptr : vio_verify_callback);

    // A client certificate that was asked for but cannot be used is an
    // error here, not a silent fall-back to no certificate.
    if (!Files.Cert.empty()) {
        // One PEM file may hold both parts, so with no separate key setting the key is looked for
        // in the certificate file.
        const std::string& key = Files.Key.empty() ? Files.Cert : Files.Key;
        if (SSL_CTX_use_certificate_file(ctx, Files.Cert.c_str(), SSL_FILETYPE_PEM) != 1)
            throw Exception("Cannot load the client certificate file '" + Files.Cert +
                            "': " + LibraryErrorText());
        if (SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) != 1)
            throw Exception("Cannot load the client private key file '" + key + "': " + LibraryErrorText());
        // Comes last because it compares the certificate and key that the two calls above put into
        // the context.
        if (SSL_CTX_check_private_key(ctx) != 1)
            throw Exception("The client private key does not match the client certificate '" + Files.Cert +
                            "'");
    }

    if (!Files.CA.empty() || !Files.CAPath.empty()) {
        // An unset location is passed as null, which the library reads as "not given"; an empty
        // string would be tried as a path. The call fails only if a given location cannot be used.
        if (SSL_CTX_load_verify_locations(ctx, Files.CA.empty() ? nullptr : Files.CA.c_str(),
                                          Files.CAPath.empty() ? nullptr : Files.CAPath.c_str()) != 1)
            throw Exception("Cannot load the certificate authority '" +
                            (Files.CA.empty() ? Files.CAPath : Files.CA) + "': " + LibraryErrorText());
    } else if (SSL_CTX_set_default_verify_paths(ctx) != 1 && verify) {
        // Reached when only a host name was given: verification is on and rests on the system's
        // default trust locations. With verification off their absence does not matter and is
        // passed over.
        InternalCheckFailure("SSL_CTX_set_default_verify_paths failure");
    }
    // No temporary Diffie-Hellman group is installed: it only serves a
    // server's key exchange, and the 512-bit group once used for it is weak.
    return ctx;
}

// A client session on Target, its handshake run: the caller frees it with
// SSL_free. A failed handshake raises with the library's reason (and the
// certificate's, when that was it), or with the carrier's own exception.
SSL* StartClientSession(SSL_CTX* Context, BioTarget* Target, const std::string& VerifyHostName) {
    using namespace sslapi;
    SSL* ssl = SSL_new(Context);
    if (ssl == nullptr) InternalCheckFailure("SSL_new failure");
    // Frees a half-built session on any exception below, together with the BIO attached to it. The
    // target and the context stay with their owners.
    platform::ScopeFail undo([&] { SSL_free(ssl); });
    SSL_clear(ssl);
    AttachSocket(ssl, Target);
    if (!VerifyHostName.empty()) {
        bool set;
        if (IsIPAddressLiteral(VerifyHostName))
            set = Linked(verifyapi::SSL_get0_param) && Linked(verifyapi::X509_VERIFY_PARAM_set1_ip_asc) &&
                  verifyapi::X509_VERIFY_PARAM_set1_ip_asc(verifyapi::SSL_get0_param(ssl),
                                                           VerifyHostName.c_str()) == 1;
        else
            set = SSL_set1_host(ssl, VerifyHostName.c_str()) == 1;
        // Going on would check the certificate chain but not whom the certificate was issued to,
        // so the session is refused.
        if (!set) throw Exception("Cannot check the server's host name '" + VerifyHostName + "'");
    }
    // SSL_do_handshake needs to know its role, client or server, before it starts.
    SSL_set_connect_state(ssl);
    // An exception kept from an earlier operation would otherwise be rethrown as the reason for
    // this handshake's failure.
    Target->failure = nullptr;
    const int r = SSL_do_handshake(ssl);
    // Asked straight after the handshake, because the answer depends on the thread's error queue,
    // which any further library call could change.
    const int e = SSL_get_error(ssl, r);
    // Only 1 is success: 0 and negative results are both failures.
    if (r != 1) {
        if (Target->failure) {
            ClearLibraryErrors();
            // The exchange empties the slot while throwing, so the same exception cannot surface
            // again in a later operation.
            std::rethrow_exception(std::exchange(Target->failure, nullptr));
        }
        std::string text = "SSL_do_handshake = " + std::to_string(r) + "\r\n" +
                           "SSL_get_error(..., r2) = " + std::to_string(e) + "\r\n" +
                           "r2 = " + std::to_string(r);
        // Say why when the server's certificate was the reason, or the
        // carrying stream when it broke off.
        const long verdict = Linked(SSL_get_verify_result) ? SSL_get_verify_result(ssl) : 0;
        if (verdict != 0 && Linked(X509_verify_cert_error_string))
            text += "\r\nCertificate verify failed: " + std::string(X509_verify_cert_error_string(verdict));
        else if (Target->stream != nullptr && !Target->stream->LastError().empty())
            text += "\r\n" + Target->stream->LastError();
        ClearLibraryErrors();
        throw Exception(text);
    }
    return ssl;
}

} // namespace

// The host name to verify starts out empty. Unless it is set before SetisSecure, a CA setting
// alone turns verification on, and the certificate is then not compared with any name.
TCRVioTcpSSL::TCRVioTcpSSL(const std::string& Hostname, int Port, const std::string& SSL_key,
                           const std::string& SSL_cert, const std::string& SSL_ca,
                           const std::string& SSL_capath, const std::string& SSL_cipher, TIPVersion IPVersion,
                           const TProxyOptions* ProxyOptions)
    : TCRVioTcp(ProxyOptions, std::string(), Hostname, Port, IPVersion), FTls{SSL_key,    SSL_cert,
                                                                              SSL_ca,     SSL_capath,
                                                                              SSL_cipher, std::string()} {
    // Loading here makes a missing library show up when the object is created, before any
    // connection is attempted.
    InitSSLLib(false);
}

TCRVioTcpSSL::~TCRVioTcpSSL() {
    // No close notification is sent: the socket is simply closed.
    if (Fssl_arg != nullptr) sslapi::SSL_free(Fssl_arg);
    // The session goes before the context it was made from. FBioTarget, which the session's BIO
    // points to, is still alive, as members are destroyed only after this body.
    if (Fnewcon.ssl_context != nullptr) sslapi::SSL_CTX_free(Fnewcon.ssl_context);
    Fssl_arg = nullptr;
    Fnewcon = {};
}

void TCRVioTcpSSL::NewVioSSLConnectorFd() {
    // A repeated call replaces the context. Fnewcon is emptied before the new one is built, so if
    // that throws, no pointer to the freed context remains for the destructor.
    if (Fnewcon.ssl_context != nullptr) {
        sslapi::SSL_CTX_free(Fnewcon.ssl_context);
        Fnewcon = {};
    }
    Fnewcon.ssl_context = NewClientContext(FTls);
    Fnewcon.ssl_method = sslapi::TLS_method();
}

// Turns an open plain connection into a TLS one, in one direction only: there is no way back to
// plain traffic.
void TCRVioTcpSSL::SetisSecure(bool Value) {
    if (!Value) InternalCheckFailure("Assertion failure (CRVioTcpSSL): SetisSecure accepts only True");
    const int sd = GetSocket();
    if (sd == -1)
        InternalCheckFailure("Assertion failure (CRVioTcpSSL): SetisSecure needs an open connection");

    NewVioSSLConnectorFd();
    // Allocated on the heap so that its address stays fixed for the BIO that stores it. FBioError
    // is where the callbacks leave socket codes for SSLFailure.
    FBioTarget = std::make_unique<BioTarget>();
    FBioTarget->sd = sd;
    FBioTarget->error = &FBioError;
    Fssl_arg = StartClientSession(Fnewcon.ssl_context, FBioTarget.get(), FTls.VerifyHostName);
    // Set only after a completed handshake. Until then, and after a failed one, reads and writes
    // go to the plain TCP base class.
    FisSecure = true;
}

// Turns a failed SSL_read or SSL_write into this stream's error state. The result is 0 in each
// case: a peer's close leaves LastError empty, while a failure fills it, so callers have to look
// there to tell them apart.
int TCRVioTcpSSL::SSLFailure(int Result, int SystemError, bool Reading) {
    // Must come before the error queue is cleared, since the queue is part of what decides the
    // answer.
    const int e = sslapi::SSL_get_error(Fssl_arg, Result);
    // The platform layer's code when the traffic went through it, else the
    // system's error of the library's own socket call.
    const int socketError = FBioError != 0     ? FBioError
                            : SystemError != 0 ? platform::SocketErrorFromErrno(SystemError)
                                               : 0;
    // Zero-return is an announced end of the session; a system-call error with Result 0 is a
    // connection that ended without the announcement. Both count as an ordinary close.
    if (e == SSL_ERROR_ZERO_RETURN || (e == SSL_ERROR_SYSCALL && Result == 0)) {
        ClearLastError(); // the peer closed the connection
        ClearLibraryErrors();
        return 0;
    }
    int code;
    std::string reason;
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
        code = platform::kWSAETIMEDOUT; // the socket's time-out ran out
        reason = platform::SocketErrorDescription(code);
    } else if (e == SSL_ERROR_SYSCALL && socketError != 0) {
        code = socketError;
        reason = platform::SocketErrorDescription(code);
    } else {
        // SSL_get_error can answer 0, and a stored code of 0 would look like no error, so the
        // general TLS error code 1 takes its place.
        code = e == 0 ? SSL_ERROR_SSL : e;
        reason = LibraryErrorText();
        if (reason.empty()) reason = "TLS error " + std::to_string(e);
    }
    ClearLibraryErrors();
    const std::string prefix =
        Reading ? "Error on data reading from the connection" : "Error on data writing to the connection";
    char tail[64];
    // The code appears in decimal and hex: 10054 gives "10054($2746)". The longest possible text
    // has 44 characters, so the buffer of 64 cannot cut it off.
    std::snprintf(tail, sizeof tail, ".\r\nSocket Error Code: %d($%X)", code, static_cast<unsigned>(code));
    SetLastError(prefix + ":\r\n" + reason + tail, code);
    return 0;
}

// Gives back what one successful SSL_read delivers, which may be less than Count; 0 means closed
// or failed, as sorted out by SSLFailure.
int TCRVioTcpSSL::ReadNoWait(void* Buffer, int Offset, int Count) {
    if (!FisSecure) return TCRVioTcp::ReadNoWait(Buffer, Offset, Count);
    if (GetSocket() == -1) throw SocketException(net_detail::texts::SocketNotConnected);
    ClearLastError();
    auto* p = static_cast<std::uint8_t*>(Buffer) + Offset;
    int r = -1;
    int systemError = 0;
    for (int attempt = 0; attempt < MaxIOAttempts; ++attempt) {
        // Both error sources are reset for each attempt, so what SSLFailure sees belongs to the
        // last call and not to an earlier one.
        FBioError = 0;
        errno = 0;
        r = sslapi::SSL_read(Fssl_arg, p, Count);
        // Saved at once, because the calls that follow may overwrite errno.
        systemError = errno;
        if (r > 0) return r;
        if (sslapi::SSL_get_error(Fssl_arg, r) != SSL_ERROR_WANT_READ) break;
        // On a blocking socket "want read" means the receive time-out ran
        // out; try again only when more bytes are already waiting.
        if (platform::WaitReadable(GetSocket(), 0) != 1) break;
    }
    return SSLFailure(r, systemError, true);
}

int TCRVioTcpSSL::WriteNoWait(const void* Buffer, int Offset, int Count) {
    if (!FisSecure) return TCRVioTcp::WriteNoWait(Buffer, Offset, Count);
    if (GetSocket() == -1) throw SocketException(net_detail::texts::SocketNotConnected);
    ClearLastError();
    const auto* p = static_cast<const std::uint8_t*>(Buffer) + Offset;
    int r = -1;
    int systemError = 0;
    for (int attempt = 0; attempt < MaxIOAttempts; ++attempt) {
        FBioError = 0;
        errno = 0;
        // Each retry passes the same pointer and length, because the library demands that an
        // interrupted write be repeated with the same arguments. That is why p does not move
        // inside the loop.
        r = sslapi::SSL_write(Fssl_arg, p, Count);
        systemError = errno;
        if (r > 0) return r;
        if (sslapi::SSL_get_error(Fssl_arg, r) != SSL_ERROR_WANT_WRITE) break;
        // Another attempt is worthwhile only if the socket can take data right now; otherwise the
        // write is reported as timed out.
        if (platform::WaitWritable(GetSocket(), 0) != 1) break;
    }
    return SSLFailure(r, systemError, false);
}

bool TCRVioTcpSSL::WaitForData(int MillisecondsTimeout) {
    // Bytes already decrypted sit in the library, not in the socket. Waiting on the socket alone
    // could run into the time-out although data is ready to be read.
    if (FisSecure && Fssl_arg != nullptr && GetSocket() != -1 && Linked(sslapi::SSL_pending) &&
        sslapi::SSL_pending(Fssl_arg) > 0)
        return true;
    return TCRVioTcp::WaitForData(MillisecondsTimeout);
}

X509* TCRVioTcpSSL::GetPeerCertificate() {
    if (Fssl_arg == nullptr) InternalCheckFailure("SSL_get_peer_certificate failure");
    // The reference belongs to the caller, who frees it with X509_free. The result is null when
    // the peer presented no certificate.
    return sslapi::SSL_get_peer_certificate(Fssl_arg);
}

// ------------------------------------------------------------ TCRVioStreamSSL

TCRVioStreamSSL::TCRVioStreamSSL(std::unique_ptr<TCRVio> Carrier, const std::string& SSL_key,
                                 const std::string& SSL_cert, const std::string& SSL_ca,
                                 const std::string& SSL_capath, const std::string& SSL_cipher)
    : FCarrier(std::move(Carrier)), FTls{SSL_key, SSL_cert, SSL_ca, SSL_capath, SSL_cipher, std::string()},
      FBioTarget(std::make_unique<BioTarget>()) {
    if (!FCarrier) InternalCheckFailure("Assertion failure (CRVioStreamSSL): a carrying stream is needed");
    // From here on the callbacks take their stream branch. The pointer does not own the carrier;
    // FCarrier does, for as long as this object lives.
    FBioTarget->stream = FCarrier.get();
    InitSSLLib(false);
}

TCRVioStreamSSL::~TCRVioStreamSSL() {
    RunInDestructor([&] { Close(); });
    // Runs after the close, while FCarrier and FBioTarget still exist, since members are destroyed
    // only after this body.
    FreeSession();
}

// Brings the object back to its plain state and can be called repeatedly, as the pointers are
// cleared. With FisSecure false, traffic goes to the carrier unencrypted.
void TCRVioStreamSSL::FreeSession() {
    // No close notification is sent: the carrier is simply closed.
    if (FSsl != nullptr) sslapi::SSL_free(FSsl);
    if (FContext != nullptr) sslapi::SSL_CTX_free(FContext);
    FSsl = nullptr;
    FContext = nullptr;
    FisSecure = false;
}

void TCRVioStreamSSL::Connect() {
    TryConnect();
    // A session's keys belong to the connection it was negotiated on, so an old one is dropped
    // before the carrier connects anew. SetisSecure has to be called again afterwards.
    FreeSession();
    FCarrier->Connect();
}

// Closes the carrier but keeps the session's memory, which is released by the next Connect or by
// the destructor.
void TCRVioStreamSSL::InternalClose() {
    FCarrier->Close();
}

void TCRVioStreamSSL::SetisSecure(bool Value) {
    if (!Value) InternalCheckFailure("Assertion failure (CRVioStreamSSL): SetisSecure accepts only True");
    // A second call on a running session does nothing; a new handshake would disturb the traffic
    // already under way.
    if (FisSecure) return;
    // After a failed handshake FContext is still set while FSsl is null. This clears such remains,
    // so the attempt can be repeated without leaking the context.
    FreeSession();
    FContext = NewClientContext(FTls);
    FSsl = StartClientSession(FContext, FBioTarget.get(), FTls.VerifyHostName);
    FisSecure = true;
}

// The counterpart of SSLFailure for a carried session. It returns 0 for a close or an error, with
// LastError telling which, but a carrier's exception is thrown on to the caller.
int TCRVioStreamSSL::SessionFailure(int Result, bool Reading) {
    const int e = sslapi::SSL_get_error(FSsl, Result);
    // The carrier's exception (a failed lease of the tunnel, say) is the
    // reason, and goes on as it is.
    if (FBioTarget->failure) {
        ClearLibraryErrors();
        std::rethrow_exception(std::exchange(FBioTarget->failure, nullptr));
    }
    const std::string carrierError = FCarrier->LastError();
    // A system-call error while the carrier has no complaint means that its data simply ended,
    // which counts as a close just like an announced one.
    if (e == SSL_ERROR_ZERO_RETURN || (e == SSL_ERROR_SYSCALL && carrierError.empty())) {
        ClearLibraryErrors();
        ClearLastError(); // the peer closed the session
        return 0;
    }
    std::string reason = carrierError;
    int code = FCarrier->LastErrorCode();
    // The carrier's own text and code take precedence. Only without them is the library asked:
    // with e = 1 and an empty queue the reason becomes "TLS error 1" and the code 1.
    if (reason.empty()) {
        reason = LibraryErrorText();
        if (reason.empty()) reason = "TLS error " + std::to_string(e);
        code = e == 0 ? SSL_ERROR_SSL : e;
    }
    ClearLibraryErrors();
    const std::string prefix =
        Reading ? "Error on data reading from the connection" : "Error on data writing to the connection";
    SetLastError(prefix + ":\r\n" + reason, code);
    return 0;
}

int TCRVioStreamSSL::ReadNoWait(void* Buffer, int Offset, int Count) {
    if (!FisSecure) return FCarrier->ReadNoWait(Buffer, Offset, Count);
    // SSL_read would answer a request for nothing with 0, which the code below would take for a
    // failure.
    if (Count <= 0) return 0;
    ClearLastError();
    FBioTarget->failure = nullptr;
    // There is no retry loop as in the socket version, because the callbacks never set retry flags
    // for a carrying stream.
    const int r = sslapi::SSL_read(FSsl, static_cast<std::uint8_t*>(Buffer) + Offset, Count);
    if (r > 0) return r;
    return SessionFailure(r, true);
}

int TCRVioStreamSSL::WriteNoWait(const void* Buffer, int Offset, int Count) {
    // Before the handshake the data goes through the carrier's Write, the same call BioWrite uses
    // for the encrypted records, and not through its WriteNoWait.
    if (!FisSecure) return FCarrier->Write(Buffer, Offset, Count);
    if (Count <= 0) return 0;
    ClearLastError();
    // Cleared before each operation so that SessionFailure rethrows only what this one raised.
    FBioTarget->failure = nullptr;
    const int r = sslapi::SSL_write(FSsl, static_cast<const std::uint8_t*>(Buffer) + Offset, Count);
    if (r > 0) return r;
    return SessionFailure(r, false);
}

bool TCRVioStreamSSL::WaitForData(int MillisecondsTimeout) {
    // Decrypted bytes held by the library are invisible to the carrier, so they are checked first.
    if (FisSecure && Linked(sslapi::SSL_pending) && sslapi::SSL_pending(FSsl) > 0) return true;
    return FCarrier->WaitForData(MillisecondsTimeout);
}

X509* TCRVioStreamSSL::GetPeerCertificate() {
    if (FSsl == nullptr) InternalCheckFailure("SSL_get_peer_certificate failure");
    // As with the socket stream, the caller owns the returned reference and must free it.
    return sslapi::SSL_get_peer_certificate(FSsl);
}
