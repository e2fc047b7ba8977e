// OpenSSL binding of the socket library: pair loading, binding, clean-up.
#include "terminals/sockets/tls_openssl_lib.h"

#include "platform/DynLib.h"
#include "platform/LibraryPairs.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

namespace tls_openssl {

namespace {

// Loads the OpenSSL library pair for the whole process, looks up its functions by name and offers
// wrappers that load it on demand. One State object holds the library handles, the table of
// function pointers and the mutexes lent to older OpenSSL. Its Lock covers loading and unloading,
// while the atomic Loaded flag lets later calls skip that lock. Most wrappers go through Call or
// Do, which run InitSSLInterface and then call the slot, or fall back to a fixed result when
// loading failed or the slot is null. After DestroySSLInterface the next such wrapper call loads
// the pair again.
struct State {
    std::mutex Lock; // serialises loading and unloading
    // Candidate file names for the next load; they start as the platform's defaults and
    // SetLibraryPairs replaces them.
    std::vector<platform::LibraryPairNames> Pairs = platform::OpenSSLLibraryPairs();
    // What FreeLibraryPair needs to release the pair. The handles and file names below are copies
    // taken from it.
    platform::LoadedLibraryPair Libs;
    platform::LibraryHandle SslLib = nullptr, UtilLib = nullptr;
    std::string SslFile, UtilFile;
    // A null slot means the loaded version does not export that function, so code using the table
    // directly must test the slot first.
    Api Entry;
    // Read without Lock on the fast path, so it is set to true only after the table and the lock
    // callback are ready.
    std::atomic<bool> Loaded{false};
    // Handed to OpenSSL before 1.1 through locking_callback.
    std::vector<std::unique_ptr<std::mutex>> Locks;
};

// A local static is built on first use, and C++ makes that construction thread-safe, so code
// running during static initialisation can call in as well.
State& S() {
    static State state;
    return state;
}

// Tries the names in order and keeps the first one exported, so newer names go before older ones.
// The slot is cleared first, which leaves null rather than a stale pointer when no name matches.
template <class F> void Bind(platform::LibraryHandle lib, F& slot, std::initializer_list<const char*> names) {
    slot = nullptr;
    for (const char* n : names)
        if (void* p = platform::GetProcAddress(lib, n)) {
            slot = reinterpret_cast<F>(p);
            return;
        }
}

bool LoadLibraries(State& s) {
    // The TLS library of the pair whose crypto library loaded, never of another.
    if (!platform::LoadLibraryPair(s.Pairs, platform::PairSearch::FirstCryptoDecides, s.Libs)) return false;
    s.UtilLib = s.Libs.Crypto;
    s.SslLib = s.Libs.Tls;
    s.UtilFile = s.Libs.CryptoFile;
    s.SslFile = s.Libs.TlsFile;
    return true;
}

// Fills the table from both libraries: l is the TLS library, u the crypto library, and each
// function has to be looked up in the one that exports it. A missing name is not an error here; it
// shows up later as a wrapper's fallback.
void BindAll(State& s) {
    Api& a = s.Entry;
    platform::LibraryHandle l = s.SslLib, u = s.UtilLib;
    Bind(l, a.SSL_get_error, {"SSL_get_error"});
    Bind(l, a.SSL_library_init, {"SSL_library_init"});
    Bind(l, a.SSL_load_error_strings, {"SSL_load_error_strings"});
    Bind(l, a.SSLv2_method, {"SSLv2_method"});
    Bind(l, a.SSLv3_method, {"SSLv3_method"});
    Bind(l, a.TLSv1_method, {"TLSv1_method"});
    Bind(l, a.TLSv1_1_method, {"TLSv1_1_method"});
    Bind(l, a.TLSv1_2_method, {"TLSv1_2_method"});
    Bind(l, a.SSLv23_method, {"SSLv23_method"});
    Bind(l, a.SSL_CTX_check_private_key, {"SSL_CTX_check_private_key"});
    Bind(l, a.SSL_CTX_set_min_proto_version, {"SSL_CTX_set_min_proto_version"});
    Bind(l, a.SSL_CTX_set_max_proto_version, {"SSL_CTX_set_max_proto_version"});
    Bind(l, a.SSL_peek, {"SSL_peek"});
    Bind(l, a.SSL_CTX_set_cipher_list, {"SSL_CTX_set_cipher_list"});
    Bind(l, a.SSL_CTX_new, {"SSL_CTX_new"});
    Bind(l, a.SSL_CTX_free, {"SSL_CTX_free"});
    Bind(l, a.SSL_set_fd, {"SSL_set_fd"});
    // With a library that has no TLS_method, the older SSLv23_method takes its place; despite its
    // name it also negotiates the version.
    Bind(l, a.TLS_method, {"TLS_method", "SSLv23_method"});
    Bind(l, a.SSL_CTX_use_PrivateKey, {"SSL_CTX_use_PrivateKey"});
    Bind(l, a.SSL_CTX_use_PrivateKey_ASN1, {"SSL_CTX_use_PrivateKey_ASN1"});
    Bind(l, a.SSL_CTX_use_PrivateKey_file, {"SSL_CTX_use_PrivateKey_file", "SSL_CTX_use_RSAPrivateKey_file"});
    Bind(l, a.SSL_CTX_use_certificate, {"SSL_CTX_use_certificate"});
    Bind(l, a.SSL_CTX_use_certificate_ASN1, {"SSL_CTX_use_certificate_ASN1"});
    Bind(l, a.SSL_CTX_use_certificate_file, {"SSL_CTX_use_certificate_file"});
    Bind(l, a.SSL_CTX_use_certificate_chain_file, {"SSL_CTX_use_certificate_chain_file"});
    Bind(l, a.SSL_CTX_set_default_passwd_cb, {"SSL_CTX_set_default_passwd_cb"});
    Bind(l, a.SSL_CTX_set_default_passwd_cb_userdata, {"SSL_CTX_set_default_passwd_cb_userdata"});
    Bind(l, a.SSL_CTX_load_verify_locations, {"SSL_CTX_load_verify_locations"});
    Bind(l, a.SSL_CTX_ctrl, {"SSL_CTX_ctrl"});
    Bind(l, a.SSL_CTX_set_options, {"SSL_CTX_set_options"});
    Bind(l, a.SSL_CTX_clear_options, {"SSL_CTX_clear_options"});
    Bind(l, a.SSL_new, {"SSL_new"});
    Bind(l, a.SSL_free, {"SSL_free"});
    Bind(l, a.SSL_accept, {"SSL_accept"});
    Bind(l, a.SSL_connect, {"SSL_connect"});
    Bind(l, a.SSL_shutdown, {"SSL_shutdown"});
    Bind(l, a.SSL_read, {"SSL_read"});
    Bind(l, a.SSL_write, {"SSL_write"});
    Bind(l, a.SSL_pending, {"SSL_pending"});
    // Both names return a reference the caller must free, so callers need not know which was
    // bound.
    Bind(l, a.SSL_get_peer_certificate, {"SSL_get1_peer_certificate", "SSL_get_peer_certificate"});
    Bind(l, a.SSL_get_version, {"SSL_get_version"});
    Bind(l, a.SSL_CTX_set_verify, {"SSL_CTX_set_verify"});
    Bind(l, a.SSL_get_current_cipher, {"SSL_get_current_cipher"});
    Bind(l, a.SSL_CIPHER_get_name, {"SSL_CIPHER_get_name"});
    Bind(l, a.SSL_CIPHER_get_bits, {"SSL_CIPHER_get_bits"});
    Bind(l, a.SSL_get_verify_result, {"SSL_get_verify_result"});
    Bind(l, a.SSL_ctrl, {"SSL_ctrl"});
    Bind(l, a.SSL_set1_host, {"SSL_set1_host"});
    Bind(l, a.SSL_CTX_get_cert_store, {"SSL_CTX_get_cert_store"});

    // From here on the functions come from the crypto library. The stack functions had shorter
    // names before 1.1, hence the second name in this group.
    Bind(u, a.OPENSSL_sk_new_null, {"OPENSSL_sk_new_null", "sk_new_null"});
    Bind(u, a.OPENSSL_sk_free, {"OPENSSL_sk_free", "sk_free"});
    Bind(u, a.OPENSSL_sk_insert, {"OPENSSL_sk_insert", "sk_insert"});
    Bind(u, a.OPENSSL_sk_num, {"OPENSSL_sk_num", "sk_num"});
    Bind(u, a.OPENSSL_sk_value, {"OPENSSL_sk_value", "sk_value"});
    Bind(u, a.OPENSSL_sk_pop_free, {"OPENSSL_sk_pop_free", "sk_pop_free"});
    Bind(u, a.X509_STORE_add_cert, {"X509_STORE_add_cert"});
    Bind(u, a.X509_new, {"X509_new"});
    Bind(u, a.X509_free, {"X509_free"});
    Bind(u, a.X509_NAME_oneline, {"X509_NAME_oneline"});
    Bind(u, a.X509_get_subject_name, {"X509_get_subject_name"});
    Bind(u, a.X509_get_issuer_name, {"X509_get_issuer_name"});
    // This form takes more arguments than X509_NAME_hash, so it has a slot of its own instead of
    // serving as an alternative name. X509NameHash picks between the two.
    Bind(u, a.X509_NAME_hash_ex, {"X509_NAME_hash_ex"});
    Bind(u, a.X509_NAME_hash, {"X509_NAME_hash"});
    Bind(u, a.X509_digest, {"X509_digest"});
    Bind(u, a.X509_print, {"X509_print"});
    Bind(u, a.X509_set_version, {"X509_set_version"});
    Bind(u, a.X509_set_pubkey, {"X509_set_pubkey"});
    Bind(u, a.X509_set_issuer_name, {"X509_set_issuer_name"});
    Bind(u, a.X509_NAME_add_entry_by_txt, {"X509_NAME_add_entry_by_txt"});
    Bind(u, a.X509_sign, {"X509_sign"});
    Bind(u, a.X509_gmtime_adj, {"X509_gmtime_adj"});
    // The old and new setters both copy the time they are given, so the caller keeps ownership
    // either way.
    Bind(u, a.X509_set1_notBefore, {"X509_set1_notBefore", "X509_set_notBefore"});
    Bind(u, a.X509_set1_notAfter, {"X509_set1_notAfter", "X509_set_notAfter"});
    Bind(u, a.X509_getm_notBefore, {"X509_getm_notBefore"});
    Bind(u, a.X509_getm_notAfter, {"X509_getm_notAfter"});
    Bind(u, a.X509_get_serialNumber, {"X509_get_serialNumber"});
    Bind(u, a.EVP_PKEY_new, {"EVP_PKEY_new"});
    Bind(u, a.EVP_PKEY_free, {"EVP_PKEY_free"});
    Bind(u, a.EVP_PKEY_assign, {"EVP_PKEY_assign"});
    Bind(u, a.EVP_get_digestbyname, {"EVP_get_digestbyname"});
    Bind(u, a.OpenSSL_version_num, {"OpenSSL_version_num", "SSLeay"});
    Bind(u, a.OpenSSL_version, {"OpenSSL_version", "SSLeay_version"});
    Bind(u, a.ERR_error_string_n, {"ERR_error_string_n"});
    Bind(u, a.ERR_get_error, {"ERR_get_error"});
    Bind(u, a.ERR_clear_error, {"ERR_clear_error"});
    Bind(u, a.BIO_new, {"BIO_new"});
    Bind(u, a.BIO_free_all, {"BIO_free_all"});
    Bind(u, a.BIO_s_mem, {"BIO_s_mem"});
    Bind(u, a.BIO_ctrl_pending, {"BIO_ctrl_pending"});
    Bind(u, a.BIO_read, {"BIO_read"});
    Bind(u, a.BIO_write, {"BIO_write"});
    Bind(u, a.d2i_PKCS12_bio, {"d2i_PKCS12_bio"});
    Bind(u, a.PKCS12_parse, {"PKCS12_parse"});
    Bind(u, a.PKCS12_free, {"PKCS12_free"});
    Bind(u, a.RSA_generate_key, {"RSA_generate_key"});
    Bind(u, a.ASN1_INTEGER_set, {"ASN1_INTEGER_set"});
    Bind(u, a.ASN1_INTEGER_get, {"ASN1_INTEGER_get"});
    Bind(u, a.i2d_X509_bio, {"i2d_X509_bio"});
    Bind(u, a.i2d_PrivateKey_bio, {"i2d_PrivateKey_bio"});
    Bind(u, a.CRYPTO_free, {"CRYPTO_free"});
    Bind(u, a.EVP_cleanup, {"EVP_cleanup"});
    Bind(u, a.ERR_free_strings, {"ERR_free_strings"});
    Bind(u, a.ERR_remove_state, {"ERR_remove_state"});
    Bind(u, a.OPENSSL_add_all_algorithms_noconf, {"OPENSSL_add_all_algorithms_noconf"});
    Bind(u, a.CRYPTO_cleanup_all_ex_data, {"CRYPTO_cleanup_all_ex_data"});
    Bind(u, a.RAND_screen, {"RAND_screen"});
    Bind(u, a.RAND_poll, {"RAND_poll"});
    Bind(u, a.ASN1_UTCTIME_new, {"ASN1_UTCTIME_new"});
    Bind(u, a.ASN1_UTCTIME_free, {"ASN1_UTCTIME_free"});
    Bind(u, a.d2i_X509_bio, {"d2i_X509_bio"});
    Bind(u, a.PEM_read_bio_X509, {"PEM_read_bio_X509"});
    Bind(u, a.DES_set_odd_parity, {"DES_set_odd_parity"});
    Bind(u, a.DES_set_key_checked, {"DES_set_key_checked"});
    Bind(u, a.DES_ecb_encrypt, {"DES_ecb_encrypt"});
    Bind(u, a.CRYPTO_num_locks, {"CRYPTO_num_locks"});
    Bind(u, a.CRYPTO_set_locking_callback, {"CRYPTO_set_locking_callback"});
}

// Creates one mutex for each lock number OpenSSL reports and only then installs the callback,
// which may be called from that moment and indexes the vector. The caller must hold Lock and have
// checked both slots.
void SetUpLocks(State& s) {
    s.Locks.clear();
    const int n = s.Entry.CRYPTO_num_locks();
    // Mutexes can be neither copied nor moved, so the vector holds pointers to them.
    for (int i = 0; i < n; ++i)
        s.Locks.push_back(std::make_unique<std::mutex>());
    s.Entry.CRYPTO_set_locking_callback(&locking_callback);
}

// Removes the callback before destroying the mutexes; the other way round OpenSSL could still ask
// for a lock that is gone.
void TearDownLocks(State& s) {
    if (s.Entry.CRYPTO_set_locking_callback) s.Entry.CRYPTO_set_locking_callback(nullptr);
    s.Locks.clear();
}

} // namespace

// Makes the library ready and returns true if it already is. The first test avoids the lock; the
// second, made under it, catches a thread that waited while another finished loading. The steps
// below call through the table, not the wrappers: with Loaded still false a wrapper would come
// back here and block on the lock this thread holds.
bool InitSSLInterface() {
    State& s = S();
    if (s.Loaded) return true;
    std::lock_guard<std::mutex> guard(s.Lock);
    if (s.Loaded) return true;
    if (!LoadLibraries(s)) return false; // nothing remembered: the next call tries again
    BindAll(s);
    // 1.1 and 3.x initialise themselves and export none of these; older
    // versions need each call.
    const Api& a = s.Entry;
    if (a.SSL_library_init) a.SSL_library_init();
    if (a.SSL_load_error_strings) a.SSL_load_error_strings();
    if (a.OPENSSL_add_all_algorithms_noconf) a.OPENSSL_add_all_algorithms_noconf();
    if (a.RAND_poll) a.RAND_poll();
    if (a.CRYPTO_num_locks && a.CRYPTO_set_locking_callback) SetUpLocks(s);
    // Set last, because another thread that sees true uses the table without taking the lock.
    s.Loaded = true;
    return true;
}

// Undoes InitSSLInterface and returns true even if nothing was loaded. OpenSSL objects must be
// freed before this call, since their code may go away with the library.
bool DestroySSLInterface() {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.Lock);
    if (s.Loaded) {
        const Api& a = s.Entry;
        // The cleanup calls need the library still mapped and the slots still filled, so they come
        // before the table is cleared and the pair released.
        if (a.CRYPTO_num_locks && a.CRYPTO_set_locking_callback) TearDownLocks(s);
        if (a.EVP_cleanup) a.EVP_cleanup();
        if (a.CRYPTO_cleanup_all_ex_data) a.CRYPTO_cleanup_all_ex_data();
        if (a.ERR_remove_state) a.ERR_remove_state(0);
    }
    s.Loaded = false;
    // Clears the pointers before the release, so none is left pointing into an unloaded library.
    s.Entry = Api{};
    // The files stay loaded while another binding of the process uses them.
    platform::FreeLibraryPair(s.Libs);
    s.SslLib = s.UtilLib = nullptr;
    s.SslFile.clear();
    s.UtilFile.clear();
    return true;
}

// Only reports the state and never triggers a load, unlike the wrappers.
bool IsSSLloaded() {
    return S().Loaded;
}

// Returns the live table without loading anything. Before a successful InitSSLInterface the slots
// are unset, and the reference follows later loads and unloads.
const Api& Ssl() {
    return S().Entry;
}

// The name is copied under the lock because loading and unloading change the string. It is empty
// while nothing is loaded.
std::string SSLLibFile() {
    std::lock_guard<std::mutex> guard(S().Lock);
    return S().SslFile;
}

std::string SSLUtilFile() {
    std::lock_guard<std::mutex> guard(S().Lock);
    return S().UtilFile;
}

// Gives the version number as at least nine hex digits, padded with zeros so that
// LibVersionIsGreaterThan1_0_0 can cut it at fixed places. If the library or the function is
// missing, the zeros read as version 0.0.
std::string LibNumVersion() {
    if (!InitSSLInterface() || !Ssl().OpenSSL_version_num) return "000000000";
    char text[16];
    std::snprintf(text, sizeof text, "%09lX", Ssl().OpenSSL_version_num());
    return text;
}

// The first two digits are the major version, the next two the minor. "01010100F" gives 1 and 1,
// so true; "01000200F" gives 1 and 0, so false; "0300000B0" gives 3 and is true through the major
// number alone. An unavailable library gives false.
bool LibVersionIsGreaterThan1_0_0() {
    const std::string v = LibNumVersion();
    const int major = std::stoi(v.substr(0, 2)), minor = std::stoi(v.substr(2, 2));
    return major > 1 || (major == 1 && minor > 0);
}

// Takes effect at the next load; a pair already loaded stays in use until DestroySSLInterface. An
// empty list restores the platform's defaults.
void SetLibraryPairs(const std::vector<LibraryPair>& Pairs) {
    std::lock_guard<std::mutex> guard(S().Lock);
    if (Pairs.empty()) {
        S().Pairs = platform::OpenSSLLibraryPairs();
        return;
    }
    S().Pairs.clear();
    for (const auto& pair : Pairs)
        S().Pairs.push_back({pair.Crypto, pair.Tls});
}

// ------------------------------------------------------------ thread locks

void locking_callback(int Mode, int N, const char*, int) {
    constexpr int CRYPTO_LOCK = 1;
    // State::Lock must not be taken here: OpenSSL may call this during the set-up done by
    // InitSSLInterface, which already holds it.
    State& s = S();
    // A number outside the vector is ignored, which covers a call made while no mutexes exist.
    if (N < 0 || N >= static_cast<int>(s.Locks.size())) return;
    // Only the lock bit is tested; OpenSSL adds read or write flags to it. Mode 5, lock plus read,
    // locks, and mode 6, unlock plus read, unlocks, so readers exclude each other too.
    if (Mode & CRYPTO_LOCK)
        s.Locks[N]->lock();
    else
        s.Locks[N]->unlock();
}

// Does not load the library; it has no effect while nothing is loaded or when the loaded version
// lacks the two lock functions.
void InitLocks() {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.Lock);
    if (s.Entry.CRYPTO_num_locks && s.Entry.CRYPTO_set_locking_callback) SetUpLocks(s);
}

void FreeLocks() {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.Lock);
    TearDownLocks(s);
}

// Zero with a library that manages its own locks, because SetUpLocks does not run then.
int LockCount() {
    return static_cast<int>(S().Locks.size());
}

// ------------------------------------------------------------ wrappers

namespace {
// Calls the entry point when the libraries load and it is bound; else
// gives the fixed value.
template <class R, class F, class... A> R Call(R Fallback, F Api::*Slot, A&&... Args) {
    // Loading comes first because the slot is filled by it. A failed load is not remembered, so
    // each wrapper call tries again and returns the fallback meanwhile.
    if (!InitSSLInterface()) return Fallback;
    const F f = Ssl().*Slot;
    if (!f) return Fallback;
    // The cast lets a slot's own return type differ from the one the wrapper promises.
    return static_cast<R>(f(std::forward<A>(Args)...));
}
// The counterpart of Call for functions whose result is not needed; when the function is
// unavailable nothing happens and the caller is not told.
template <class F, class... A> void Do(F Api::*Slot, A&&... Args) {
    if (!InitSSLInterface()) return;
    if (const F f = Ssl().*Slot) f(std::forward<A>(Args)...);
}
// Building a std::string from a null pointer is undefined, and null is what Call returns when the
// function is unavailable, so it becomes an empty string.
std::string Text(const char* p) {
    return p ? std::string(p) : std::string();
}
// The pointer borrows the string's storage and is valid only while that string lives unchanged.
const unsigned char* Bytes(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}
} // namespace

// The wrappers that return a pointer fall back to null, which is also how OpenSSL reports failure,
// so one test covers both cases.
SSL_CTX* SslCtxNew(const SSL_METHOD* Method) {
    return Call<SSL_CTX*>(nullptr, &Api::SSL_CTX_new, Method);
}
// The methods bound to one protocol version give null when the library was built without that
// version.
const SSL_METHOD* SslMethodV2() {
    return Call<const SSL_METHOD*>(nullptr, &Api::SSLv2_method);
}
const SSL_METHOD* SslMethodV3() {
    return Call<const SSL_METHOD*>(nullptr, &Api::SSLv3_method);
}
const SSL_METHOD* SslMethodTLSV1() {
    return Call<const SSL_METHOD*>(nullptr, &Api::TLSv1_method);
}
const SSL_METHOD* SslMethodTLSV11() {
    return Call<const SSL_METHOD*>(nullptr, &Api::TLSv1_1_method);
}
const SSL_METHOD* SslMethodTLSV12() {
    return Call<const SSL_METHOD*>(nullptr, &Api::TLSv1_2_method);
}
const SSL_METHOD* SslMethodV23() {
    return Call<const SSL_METHOD*>(nullptr, &Api::SSLv23_method);
}
// Gives the method that negotiates the version; Init narrows the range on the context afterwards.
const SSL_METHOD* SslMethodTLS() {
    return Call<const SSL_METHOD*>(nullptr, &Api::TLS_method);
}
SSL* SslNew(SSL_CTX* Ctx) {
    return Call<SSL*>(nullptr, &Api::SSL_new, Ctx);
}
// The caller owns the returned reference and must pass it to X509Free.
X509* SslGetPeerCertificate(const SSL* Ssl_) {
    return Call<X509*>(nullptr, &Api::SSL_get_peer_certificate, Ssl_);
}
// The cipher belongs to the library and must not be freed.
const SSL_CIPHER* SSLGetCurrentCipher(const SSL* Ssl_) {
    return Call<const SSL_CIPHER*>(nullptr, &Api::SSL_get_current_cipher, Ssl_);
}
X509* X509New() {
    return Call<X509*>(nullptr, &Api::X509_new);
}
// Points into the certificate: it must not be freed and is invalid once the certificate is. The
// issuer name and the serial number below follow the same rule.
X509_NAME* X509GetSubjectName(const X509* Cert) {
    return Call<X509_NAME*>(nullptr, &Api::X509_get_subject_name, Cert);
}
X509_NAME* X509GetIssuerName(const X509* Cert) {
    return Call<X509_NAME*>(nullptr, &Api::X509_get_issuer_name, Cert);
}
ASN1_INTEGER* X509GetSerialNumber(X509* Cert) {
    return Call<ASN1_INTEGER*>(nullptr, &Api::X509_get_serialNumber, Cert);
}
EVP_PKEY* EvpPkeyNew() {
    return Call<EVP_PKEY*>(nullptr, &Api::EVP_PKEY_new);
}
// Release the result with BioFreeAll. A null method, as BioSMem gives without a library, comes
// with a null result here.
BIO* BioNew(const BIO_METHOD* Method) {
    return Call<BIO*>(nullptr, &Api::BIO_new, Method);
}
const BIO_METHOD* BioSMem() {
    return Call<const BIO_METHOD*>(nullptr, &Api::BIO_s_mem);
}
PKCS12* d2iPKCS12bio(BIO* Bio, PKCS12** Out) {
    return Call<PKCS12*>(nullptr, &Api::d2i_PKCS12_bio, Bio, Out);
}
ASN1_TIME* Asn1UtctimeNew() {
    return Call<ASN1_TIME*>(nullptr, &Api::ASN1_UTCTIME_new);
}
// The store stays the property of the context, so it must not be freed separately.
X509_STORE* SSL_CTX_get_cert_store(const SSL_CTX* Ctx) {
    return Call<X509_STORE*>(nullptr, &Api::SSL_CTX_get_cert_store, Ctx);
}

// The int wrappers from here on mostly fall back to 0, OpenSSL's value for failure; callers
// compare with 1 or test for less than 1.
int SslCtxSetCipherList(SSL_CTX* Ctx, const std::string& Ciphers) {
    return Call<int>(0, &Api::SSL_CTX_set_cipher_list, Ctx, Ciphers.c_str());
}
int SslSetFd(SSL* Ssl_, int Fd) {
    return Call<int>(0, &Api::SSL_set_fd, Ssl_, Fd);
}
int SslCtxUsePrivateKey(SSL_CTX* Ctx, EVP_PKEY* Key) {
    return Call<int>(0, &Api::SSL_CTX_use_PrivateKey, Ctx, Key);
}
// The length is taken from the string, so DER data with zero bytes passes through whole. Here the
// data comes before the length, while the certificate call below has the length first.
int SslCtxUsePrivateKeyASN1(int Type, SSL_CTX* Ctx, const std::string& Der) {
    return Call<int>(0, &Api::SSL_CTX_use_PrivateKey_ASN1, Type, Ctx, Bytes(Der),
                     static_cast<long>(Der.size()));
}
int SslCtxUsePrivateKeyFile(SSL_CTX* Ctx, const std::string& File, int Type) {
    return Call<int>(0, &Api::SSL_CTX_use_PrivateKey_file, Ctx, File.c_str(), Type);
}
int SslCtxUseCertificate(SSL_CTX* Ctx, X509* Cert) {
    return Call<int>(0, &Api::SSL_CTX_use_certificate, Ctx, Cert);
}
int SslCtxUseCertificateASN1(SSL_CTX* Ctx, const std::string& Der) {
    return Call<int>(0, &Api::SSL_CTX_use_certificate_ASN1, Ctx, static_cast<int>(Der.size()), Bytes(Der));
}
int SslCtxUseCertificateFile(SSL_CTX* Ctx, const std::string& File, int Type) {
    return Call<int>(0, &Api::SSL_CTX_use_certificate_file, Ctx, File.c_str(), Type);
}
int SslCtxUseCertificateChainFile(SSL_CTX* Ctx, const std::string& File) {
    return Call<int>(0, &Api::SSL_CTX_use_certificate_chain_file, Ctx, File.c_str());
}
// OpenSSL takes null as "not given", whereas an empty string would be taken for a path, so empty
// arguments are turned into null.
int SslCtxLoadVerifyLocations(SSL_CTX* Ctx, const std::string& CAfile, const std::string& CApath) {
    return Call<int>(0, &Api::SSL_CTX_load_verify_locations, Ctx, CAfile.empty() ? nullptr : CAfile.c_str(),
                     CApath.empty() ? nullptr : CApath.c_str());
}
long SslCtxCtrl(SSL_CTX* Ctx, int Cmd, long Larg, void* Parg) {
    return Call<long>(0, &Api::SSL_CTX_ctrl, Ctx, Cmd, Larg, Parg);
}
unsigned long SSLCtxSetOptions(SSL_CTX* Ctx, unsigned long Options) {
    return Call<unsigned long>(0, &Api::SSL_CTX_set_options, Ctx, Options);
}
int SslPending(const SSL* Ssl_) {
    return Call<int>(0, &Api::SSL_pending, Ssl_);
}
// AlgBits may be null when only the returned bit count is wanted.
int SSLCipherGetBits(const SSL_CIPHER* Cipher, int* AlgBits) {
    return Call<int>(0, &Api::SSL_CIPHER_get_bits, Cipher, AlgBits);
}
int SslSet1Host(SSL* Ssl_, const std::string& Host) {
    return Call<int>(0, &Api::SSL_set1_host, Ssl_, Host.c_str());
}
// Tries the extended form only if the plain one is not bound. The test loads the library first,
// because before that both slots would look missing.
unsigned long X509NameHash(const X509_NAME* Name) {
    // 3.x exports only the extended form.
    if (InitSSLInterface() && !Ssl().X509_NAME_hash && Ssl().X509_NAME_hash_ex)
        return Ssl().X509_NAME_hash_ex(Name, nullptr, nullptr, nullptr);
    return Call<unsigned long>(0, &Api::X509_NAME_hash, Name);
}
// Md must have room for the chosen digest; Len receives the number of bytes written.
int X509Digest(const X509* Cert, const EVP_MD* Type, unsigned char* Md, unsigned int* Len) {
    return Call<int>(0, &Api::X509_digest, Cert, Type, Md, Len);
}
int X509print(BIO* Bio, X509* Cert) {
    return Call<int>(0, &Api::X509_print, Bio, Cert);
}
// On success the key, certificate and stack passed back belong to the caller. The password goes
// over as a C string and so ends at its first zero byte.
int PKCS12parse(PKCS12* P12, const std::string& Pass, EVP_PKEY** Key, X509** Cert, OPENSSL_STACK** Ca) {
    return Call<int>(0, &Api::PKCS12_parse, P12, Pass.c_str(), Key, Cert, Ca);
}
// The caller owns the key until EvpPkeyAssign succeeds in handing it to an EVP key.
RSA* RsaGenerateKey(int Bits, unsigned long E) {
    return Call<RSA*>(nullptr, &Api::RSA_generate_key, Bits, E, nullptr, nullptr);
}
int EvpPkeyAssign(EVP_PKEY* Key, int Type, void* Data) {
    return Call<int>(0, &Api::EVP_PKEY_assign, Key, Type, Data);
}
int X509SetVersion(X509* Cert, long Version) {
    return Call<int>(0, &Api::X509_set_version, Cert, Version);
}
int X509SetPubkey(X509* Cert, EVP_PKEY* Key) {
    return Call<int>(0, &Api::X509_set_pubkey, Cert, Key);
}
int X509SetIssuerName(X509* Cert, const X509_NAME* Name) {
    return Call<int>(0, &Api::X509_set_issuer_name, Cert, Name);
}
// The value is passed with its length, so it need not be terminated. The last two arguments, -1
// and 0, append the entry at the end as a new component of the name, so call order decides the
// order of the fields.
int X509NameAddEntryByTxt(X509_NAME* Name, const std::string& Field, int Type, const std::string& Value) {
    return Call<int>(0, &Api::X509_NAME_add_entry_by_txt, Name, Field.c_str(), Type, Bytes(Value),
                     static_cast<int>(Value.size()), -1, 0);
}
// Success is the size of the signature, not 1, so test for a nonzero result.
int X509Sign(X509* Cert, EVP_PKEY* Key, const EVP_MD* Md) {
    return Call<int>(0, &Api::X509_sign, Cert, Key, Md);
}
// Sets the time to now plus Adjust seconds. A time passed in is overwritten and returned, so no
// new object has to be freed.
ASN1_TIME* X509GmtimeAdj(ASN1_TIME* Time, long Adjust) {
    return Call<ASN1_TIME*>(nullptr, &Api::X509_gmtime_adj, Time, Adjust);
}
int X509SetNotBefore(X509* Cert, const ASN1_TIME* Time) {
    return Call<int>(0, &Api::X509_set1_notBefore, Cert, Time);
}
int X509SetNotAfter(X509* Cert, const ASN1_TIME* Time) {
    return Call<int>(0, &Api::X509_set1_notAfter, Cert, Time);
}
int i2dX509bio(BIO* Bio, const X509* Cert) {
    return Call<int>(0, &Api::i2d_X509_bio, Bio, Cert);
}
int i2dPrivateKeyBio(BIO* Bio, const EVP_PKEY* Key) {
    return Call<int>(0, &Api::i2d_PrivateKey_bio, Bio, Key);
}
void* OPENSSL_sk_value(const OPENSSL_STACK* Stack, int Index) {
    return Call<void*>(nullptr, &Api::OPENSSL_sk_value, Stack, Index);
}
// An unknown digest name gives null just as a missing library does.
const EVP_MD* EvpGetDigestByName(const std::string& Name) {
    return Call<const EVP_MD*>(nullptr, &Api::EVP_get_digestbyname, Name.c_str());
}
int Asn1IntegerSet(ASN1_INTEGER* A, long V) {
    return Call<int>(0, &Api::ASN1_INTEGER_set, A, V);
}
long Asn1IntegerGet(const ASN1_INTEGER* A) {
    return Call<long>(0, &Api::ASN1_INTEGER_get, A);
}
// Falls back to 0, so DrainBio sees an empty stream and skips the read.
std::size_t BioCtrlPending(BIO* Bio) {
    return Call<std::size_t>(0, &Api::BIO_ctrl_pending, Bio);
}
unsigned long OpenSSLVersionNum() {
    return Call<unsigned long>(0, &Api::OpenSSL_version_num);
}

// The session calls fall back to -1 because 0 carries a meaning of its own here, above all in
// SslShutdown, where it says the peer's closing alert is still outstanding.
int SslAccept(SSL* Ssl_) {
    return Call<int>(-1, &Api::SSL_accept, Ssl_);
}
int SslConnect(SSL* Ssl_) {
    return Call<int>(-1, &Api::SSL_connect, Ssl_);
}
int SslShutdown(SSL* Ssl_) {
    return Call<int>(-1, &Api::SSL_shutdown, Ssl_);
}
int SslRead(SSL* Ssl_, void* Buffer, int Count) {
    return Call<int>(-1, &Api::SSL_read, Ssl_, Buffer, Count);
}
int SslWrite(SSL* Ssl_, const void* Buffer, int Count) {
    return Call<int>(-1, &Api::SSL_write, Ssl_, Buffer, Count);
}
// The negative fallback makes a counting loop such as the one in LoadPFX run zero times.
int OPENSSL_sk_num(const OPENSSL_STACK* Stack) {
    return Call<int>(-1, &Api::OPENSSL_sk_num, Stack);
}
int X509_STORE_add_cert(X509_STORE* Store, X509* Cert) {
    return Call<int>(-1, &Api::X509_STORE_add_cert, Store, Cert);
}
// The BIO transfers fall back to -2, the value OpenSSL itself uses for an operation a stream does
// not support. Callers must not use the result as a size before checking its sign.
int BioRead(BIO* Bio, void* Buffer, int Count) {
    return Call<int>(-2, &Api::BIO_read, Bio, Buffer, Count);
}
int BioWrite(BIO* Bio, const void* Buffer, int Count) {
    return Call<int>(-2, &Api::BIO_write, Bio, Buffer, Count);
}
// Ret must be the result of the operation just made on this session in this thread, because the
// answer also depends on the thread's error queue. The fallback 1 is neither success nor a want
// code, so retry loops stop.
int SslGetError(const SSL* Ssl_, int Ret) {
    return Call<int>(1, &Api::SSL_get_error, Ssl_, Ret);
}
// Falls back to 1, which reads as an error, so a caller that must tell a missing function from a
// real error tests the slot first, as SSLCheck does.
unsigned long ErrGetError() {
    return Call<unsigned long>(1, &Api::ERR_get_error);
}
// Zero would mean a verified certificate, so the fallback is nonzero and an unavailable function
// counts as not verified.
long SSLGetVerifyResult(const SSL* Ssl_) {
    return Call<long>(50, &Api::SSL_get_verify_result, Ssl_);
}
long SSLCtrl(SSL* Ssl_, int Cmd, long Larg, void* Parg) {
    return Call<long>(50, &Api::SSL_ctrl, Ssl_, Cmd, Larg, Parg);
}
std::string SslGetVersion(const SSL* Ssl_) {
    return Text(Call<const char*>(nullptr, &Api::SSL_get_version, Ssl_));
}
std::string SSLCipherGetName(const SSL_CIPHER* Cipher) {
    return Text(Call<const char*>(nullptr, &Api::SSL_CIPHER_get_name, Cipher));
}
// OpenSSL writes into the local buffer and returns its address, and Text copies it before the
// buffer goes away. Supplying the buffer also avoids a string allocated by OpenSSL that would need
// freeing. Names of more than 1023 characters are cut.
std::string X509NameOneline(const X509_NAME* Name) {
    char buffer[1024] = {};
    return Text(
        Call<const char*>(nullptr, &Api::X509_NAME_oneline, Name, buffer, static_cast<int>(sizeof buffer)));
}
std::string OpenSSLversion(int Type) {
    return Text(Call<const char*>(nullptr, &Api::OpenSSL_version, Type));
}
// At least one byte is reserved, so a Length of 0 or less still leaves room for the terminator.
// The result ends at the first zero byte; if the function is missing the buffer stays zeroed and
// the text is empty.
std::string ErrErrorString(unsigned long Code, int Length) {
    std::string buffer(static_cast<std::size_t>(std::max(Length, 1)), '\0');
    Do(&Api::ERR_error_string_n, Code, buffer.data(), buffer.size());
    return buffer.substr(0, buffer.find('\0'));
}

// The free wrappers load the library if needed, so callers that may hold nothing should test for
// null first, as DeInit does.
void SslCtxFree(SSL_CTX* Ctx) {
    Do(&Api::SSL_CTX_free, Ctx);
}
void SslFree(SSL* Ssl_) {
    Do(&Api::SSL_free, Ssl_);
}
void SslCtxSetVerify(SSL_CTX* Ctx, int Mode, void* Callback) {
    Do(&Api::SSL_CTX_set_verify, Ctx, Mode, Callback);
}
// The callback is stored in the context, and its user data is set separately below; both must stay
// valid as long as the context can ask for a password.
void SslCtxSetDefaultPasswdCb(SSL_CTX* Ctx, PasswordCb Callback) {
    Do(&Api::SSL_CTX_set_default_passwd_cb, Ctx, Callback);
}
void SslCtxSetDefaultPasswdCbUserdata(SSL_CTX* Ctx, void* Data) {
    Do(&Api::SSL_CTX_set_default_passwd_cb_userdata, Ctx, Data);
}
void X509Free(X509* Cert) {
    Do(&Api::X509_free, Cert);
}
void EvpPkeyFree(EVP_PKEY* Key) {
    Do(&Api::EVP_PKEY_free, Key);
}
void BioFreeAll(BIO* Bio) {
    Do(&Api::BIO_free_all, Bio);
}
void PKCS12free(PKCS12* P12) {
    Do(&Api::PKCS12_free, P12);
}
void Asn1UtctimeFree(ASN1_TIME* Time) {
    Do(&Api::ASN1_UTCTIME_free, Time);
}
// Frees the stack itself and calls Free on each element, so the elements must not be used
// afterwards.
void OPENSSL_sk_pop_free(OPENSSL_STACK* Stack, void (*Free)(void*)) {
    Do(&Api::OPENSSL_sk_pop_free, Stack, Free);
}
// Frees a stack of certificates together with its contents. It needs two slots at once, the second
// passed as a function pointer, so it tests both itself instead of using Do.
void SkX509PopFree(OPENSSL_STACK* Stack) {
    if (!InitSSLInterface() || !Ssl().OPENSSL_sk_pop_free || !Ssl().X509_free) return;
    Ssl().OPENSSL_sk_pop_free(Stack, reinterpret_cast<void (*)(void*)>(Ssl().X509_free));
}
void ErrClearError() {
    Do(&Api::ERR_clear_error);
}
// A Pid of 0 stands for the calling thread.
void ErrRemoveState(unsigned long Pid) {
    Do(&Api::ERR_remove_state, Pid);
}
void EVPcleanup() {
    Do(&Api::EVP_cleanup);
}
void CRYPTOcleanupAllExData() {
    Do(&Api::CRYPTO_cleanup_all_ex_data);
}

} // namespace tls_openssl
