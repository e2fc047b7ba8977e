// OpenSSL binding of the socket library: pair loading, binding, clean-up.
#include "terminal/tls_openssl_lib.h"

#include "platform/DynLib.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace tls_openssl {

namespace {

// Newest first; on Linux the system's own sonames stand where other
// platforms name their files.
const std::vector<LibraryPair> kDefaultPairs = {
    {"libcrypto.so.3", "libssl.so.3"},
    {"libcrypto.so.1.1", "libssl.so.1.1"},
    {"libcrypto.so.1.0.2", "libssl.so.1.0.2"},
    {"libcrypto.so.10", "libssl.so.10"},
    {"libcrypto.so", "libssl.so"},
};

// One process-wide instance holds everything. Lock guards the handles, the file names and the pair
// list; Loaded is atomic so that it can be read without the lock.
struct State {
    std::mutex Lock; // serialises loading and unloading
    std::vector<LibraryPair> Pairs = kDefaultPairs;
    platform::LibraryHandle SslLib = nullptr, UtilLib = nullptr;
    std::string SslFile, UtilFile;
    Api Entry;
    std::atomic<bool> Loaded{false};
};

// Built on the first call, which C++ makes thread-safe for a function-local static. That call
// copies kDefaultPairs, so it must come after the list itself has been constructed.
State& S() {
    static State state;
    return state;
}

// Takes the first name the library exports, so names are listed in order of preference. The slot's
// own type supplies the signature and nothing checks it against the library, so alternative names
// must share one calling form. No match is not an error: the slot stays nullptr.
template <class F> void Bind(platform::LibraryHandle lib, F& slot, std::initializer_list<const char*> names) {
    slot = nullptr;
    for (const char* n : names)
        if (void* p = platform::GetProcAddress(lib, n)) {
            slot = reinterpret_cast<F>(p);
            return;
        }
}

// Runs with Lock already held by InitSSLInterface and must not take it again, as std::mutex is not
// recursive. Either both handles are set on return or both are nullptr.
bool LoadLibraries(State& s) {
    for (const LibraryPair& pair : s.Pairs) {
        s.UtilLib = platform::LoadLibrary(pair.Crypto);
        if (!s.UtilLib) continue;
        // The TLS library of the same pair, never of another.
        s.SslLib = platform::LoadLibrary(pair.Tls);
        break;
    }
    if (s.UtilLib && s.SslLib) {
        // The names come from the loaded modules rather than from the pair.
        s.UtilFile = platform::GetModuleFileName(s.UtilLib);
        s.SslFile = platform::GetModuleFileName(s.SslLib);
        return true;
    }
    // One half may have loaded without the other; it is released here, so a failed attempt leaves
    // no handle behind.
    if (s.SslLib) platform::FreeLibrary(s.SslLib);
    if (s.UtilLib) platform::FreeLibrary(s.UtilLib);
    // Cleared so that a later DestroySSLInterface does not free the same handles twice.
    s.SslLib = s.UtilLib = nullptr;
    return false;
}

// Reports no failure: a symbol the loaded version lacks just leaves its slot empty, so callers
// test the slots that depend on the version.
void BindAll(State& s) {
    Api& a = s.Entry;
    platform::LibraryHandle l = s.SslLib, u = s.UtilLib;
    Bind(l, a.SSL_get_error, {"SSL_get_error"});
    Bind(l, a.SSL_CTX_set_cipher_list, {"SSL_CTX_set_cipher_list"});
    Bind(l, a.SSL_CTX_new, {"SSL_CTX_new"});
    Bind(l, a.SSL_CTX_free, {"SSL_CTX_free"});
    Bind(l, a.SSL_set_fd, {"SSL_set_fd"});
    // TLS_method is the 1.1.0 name for what older versions export as SSLv23_method.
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
    // Many OpenSSL settings are macros over this call and have no symbol of their own to bind.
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
    // OpenSSL 3 exports the get1 name and older versions the other. Both hand over a counted
    // reference, which the caller releases with X509_free.
    Bind(l, a.SSL_get_peer_certificate, {"SSL_get1_peer_certificate", "SSL_get_peer_certificate"});
    Bind(l, a.SSL_get_version, {"SSL_get_version"});
    Bind(l, a.SSL_CTX_set_verify, {"SSL_CTX_set_verify"});
    Bind(l, a.SSL_get_current_cipher, {"SSL_get_current_cipher"});
    Bind(l, a.SSL_CIPHER_get_name, {"SSL_CIPHER_get_name"});
    Bind(l, a.SSL_CIPHER_get_bits, {"SSL_CIPHER_get_bits"});
    Bind(l, a.SSL_get_verify_result, {"SSL_get_verify_result"});
    Bind(l, a.SSL_ctrl, {"SSL_ctrl"});
    // Exported from 1.1.0 on, so the slot is nullptr with the 1.0.2 pair.
    Bind(l, a.SSL_set1_host, {"SSL_set1_host"});
    Bind(l, a.SSL_CTX_get_cert_store, {"SSL_CTX_get_cert_store"});

    // The stack functions gained their OPENSSL_ prefix in 1.1.0; the plain names serve the older
    // libraries.
    Bind(u, a.OPENSSL_sk_num, {"OPENSSL_sk_num", "sk_num"});
    Bind(u, a.OPENSSL_sk_value, {"OPENSSL_sk_value", "sk_value"});
    Bind(u, a.OPENSSL_sk_pop_free, {"OPENSSL_sk_pop_free", "sk_pop_free"});
    Bind(u, a.X509_STORE_add_cert, {"X509_STORE_add_cert"});
    Bind(u, a.X509_new, {"X509_new"});
    Bind(u, a.X509_free, {"X509_free"});
    Bind(u, a.X509_NAME_oneline, {"X509_NAME_oneline"});
    Bind(u, a.X509_get_subject_name, {"X509_get_subject_name"});
    Bind(u, a.X509_get_issuer_name, {"X509_get_issuer_name"});
    // The two hash functions take different parameters, so each has its own slot instead of one
    // being the other's fallback.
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
}

} // namespace

bool InitSSLInterface() {
    State& s = S();
    // Quick path without the lock. Loaded is set only after BindAll, so a thread that sees true
    // here also sees the filled table.
    if (s.Loaded) return true;
    std::lock_guard<std::mutex> guard(s.Lock);
    // Checked again because another thread may have finished loading while this one waited for the
    // lock.
    if (s.Loaded) return true;
    if (!LoadLibraries(s)) return false; // nothing remembered: the next call tries again
    BindAll(s);
    // Versions 1.1 and later initialise themselves and need no lock callbacks.
    s.Loaded = true;
    return true;
}

// No thread may be inside an entry point, and no OpenSSL object may still be needed, because the
// code behind them is unloaded. With nothing loaded it changes nothing and still returns true. The
// pair list is kept, so a later InitSSLInterface can load again.
bool DestroySSLInterface() {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.Lock);
    // Lowered first, so that new InitSSLInterface calls leave the quick path and wait for the
    // lock.
    s.Loaded = false;
    s.Entry = Api{};
    // The TLS library goes first because it depends on the crypto library.
    if (s.SslLib) platform::FreeLibrary(s.SslLib);
    if (s.UtilLib) platform::FreeLibrary(s.UtilLib);
    s.SslLib = s.UtilLib = nullptr;
    s.SslFile.clear();
    s.UtilFile.clear();
    return true;
}

bool IsSSLloaded() {
    return S().Loaded;
}

// Refers to the one shared table, not a copy: after an unload the same reference shows empty
// slots. It does not load anything itself.
const Api& Ssl() {
    return S().Entry;
}

std::string SSLLibFile() {
    // The string is rewritten during loading and unloading, so it is copied out under the lock.
    std::lock_guard<std::mutex> guard(S().Lock);
    return S().SslFile;
}

std::string SSLUtilFile() {
    std::lock_guard<std::mutex> guard(S().Lock);
    return S().UtilFile;
}

// Loads the libraries if needed. All zeros means that loading failed or the version function is
// missing.
std::string LibNumVersion() {
    if (!InitSSLInterface() || !Ssl().OpenSSL_version_num) return "000000000";
    char text[16];
    // Padding to nine digits gives the major version two places: 1.1.1 reports 0x101010xx, which
    // becomes "0101010xx".
    std::snprintf(text, sizeof text, "%09lX", Ssl().OpenSSL_version_num());
    return text;
}

// Compares major and minor only, so 1.0.2 ("01", "00") gives false, while 1.1.0 ("01", "01") and
// 3.0.0 ("03", "00") give true. The all-zero text of a failed load gives false.
bool LibVersionIsGreaterThan1_0_0() {
    const std::string v = LibNumVersion();
    const int major = std::stoi(v.substr(0, 2)), minor = std::stoi(v.substr(2, 2));
    return major > 1 || (major == 1 && minor > 0);
}

// Takes effect at the next load; libraries already loaded stay until DestroySSLInterface. Only the
// pointers in each pair are copied, so the name strings must outlive their use here.
void SetLibraryPairs(const std::vector<LibraryPair>& Pairs) {
    std::lock_guard<std::mutex> guard(S().Lock);
    S().Pairs = Pairs.empty() ? kDefaultPairs : Pairs;
}

} // namespace tls_openssl
