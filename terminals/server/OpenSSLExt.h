// The wider OpenSSL binding of the terminal side: the same library pairs
// and loading rules as the socket library's binding, some three hundred
// entry points of the crypto library besides the TLS ones, a record of the
// entry points the loaded libraries lack, the full version text, and on
// OpenSSL 3 the provider that keeps the old ciphers. Only the program-end
// clean-up of RUDuOpenSSLUtils reaches it in this system.
//
// Every entry point of OpenSSLExtEntries.h has a wrapper of its own name
// here (openssl_ext::EVP_DigestInit_ex(...)): it loads the libraries on
// first use and calls the entry point, or returns the row's fixed value
// when the libraries do not load or lack it. Nothing is thrown.
//
// Threads: loading, binding, clearing and unloading run under one lock;
// wrappers read the bound addresses without it.
#pragma once

#include "terminals/sockets/tls_openssl_lib.h"

#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

namespace openssl_ext {

// Opaque OpenSSL objects: the socket library's binding declares the TLS
// ones and some of the crypto library's; the rest are declared here.
using tls_openssl::ASN1_INTEGER;
using tls_openssl::ASN1_TIME;
using tls_openssl::BIO;
using tls_openssl::BIO_METHOD;
using tls_openssl::EVP_MD;
using tls_openssl::EVP_PKEY;
using tls_openssl::OPENSSL_STACK;
using tls_openssl::PKCS12;
using tls_openssl::RSA;
using tls_openssl::SSL;
using tls_openssl::SSL_CIPHER;
using tls_openssl::SSL_CTX;
using tls_openssl::SSL_METHOD;
using tls_openssl::X509;
using tls_openssl::X509_NAME;
using tls_openssl::X509_STORE;
struct X509_NAME_ENTRY;
struct X509_REQ;
struct X509_STORE_CTX;
struct X509_EXTENSION;
struct EVP_PKEY_CTX;
struct EVP_MD_CTX;
struct EVP_CIPHER;
struct EVP_CIPHER_CTX;
struct ENGINE;
struct PKCS7;
struct BIGNUM;
struct BN_CTX;
struct BN_GENCB;
struct ASN1_STRING;
struct ASN1_OBJECT;
struct OSSL_LIB_CTX;
struct OSSL_PROVIDER;

using tls_openssl::PasswordCb; // (Buffer, Size, Writing, UserData)
using VerifyCb = int (*)(int PreverifyOk, X509_STORE_CTX* Ctx);
using LockingCb = void (*)(int Mode, int N, const char* File, int Line);

// The fixed value of a wrapper that returns nothing.
inline constexpr int Nothing = 0;

} // namespace openssl_ext

#include "terminals/server/OpenSSLExtEntries.h"

namespace openssl_ext {

// ---- loading

// Loads and binds once (retried after a failure); true when both libraries
// are loaded. Runs, when the libraries have them, SSL_library_init,
// SSL_load_error_strings, OPENSSL_add_all_algorithms_noconf and
// RAND_screen, and sets up the thread locks of versions before 1.1. On
// OpenSSL 3 it also points the provider search at the loaded TLS library's
// folder (its "ossl-modules" folder when there is one) and loads the
// "legacy" provider next to the "default" one; a missing "legacy" module
// leaves the old ciphers unavailable and the binding loaded. A binding
// still loaded at exit is let go of before OpenSSL's own clean-up runs.
bool InitSSLInterface();
// Unloads the providers it loaded, frees the locks, runs EVP_cleanup,
// CRYPTO_cleanup_all_ex_data and ERR_remove_state(0), clears the entry
// points and unloads the libraries; true at once when not loaded.
bool DestroySSLInterface();
bool IsSSLloaded();
std::string SSLLibFile();
std::string SSLUtilFile();

// The folder the library files are loaded from; empty (the default) uses
// the system's search order. A trailing "/" is added when missing.
void SetSSLLibPath(const std::string& Path);
std::string SSLLibPath();
// Tests may replace the pairs (an empty list restores the default).
void SetLibraryPairs(const std::vector<tls_openssl::LibraryPair>& Pairs);

// The loader's steps, each under the lock. The Load routines bind the
// entry points of one library (nothing when it is not loaded); the Clear
// routines empty them, after which their wrappers give their fixed values
// until the next Load. UnloadLibraries gives back the providers loading put
// into OpenSSL, clears the loaded flag and lets both libraries go.
void LoadSSLEntryPoints();
void LoadUtilEntryPoints();
void ClearSSLEntryPoints();
void ClearUtilEntryPoints();
void UnloadLibraries();

// While set (it is from the start), every entry point the loaded libraries
// lack, under either of its names, is listed in
// OpenSSL_unavailable_functions by its first name, once, followed by CR LF.
// The list describes the libraries of the last load.
void SetLoadVerbose(bool Value);
std::string OpenSSL_unavailable_functions();

// ---- version

// "03.00.00.070" from the numeric version, else the second word of the
// version text; empty when not loaded.
std::string OpenSSLFullVersion();
// The number before the first "." of the full version is above 2.
bool IsOpenSSL3();

// ---- entry points

enum class Fn : int {
#define OPENSSL_EXT_ENUM(Name, ...) Name,
    OPENSSL_EXT_TLS_ENTRIES(OPENSSL_EXT_ENUM) OPENSSL_EXT_UTIL_ENTRIES(OPENSSL_EXT_ENUM)
#undef OPENSSL_EXT_ENUM
        Count
};

// The address bound for an entry point after loading the libraries when
// needed; nullptr when they do not load or lack it.
void* EntryPoint(Fn Entry);

template <Fn Entry, auto Fixed, class Signature> struct Wrapper;
template <Fn Entry, auto Fixed, class R, class... A> struct Wrapper<Entry, Fixed, R(A...)> {
    R operator()(A... Args) const {
        if (void* address = EntryPoint(Entry)) return reinterpret_cast<R (*)(A...)>(address)(Args...);
        if constexpr (!std::is_void_v<R>) return static_cast<R>(Fixed);
    }
};

#define OPENSSL_EXT_WRAPPER(Name, Fallback, Ret, Params, Fixed)                                              \
    inline constexpr Wrapper<Fn::Name, Fixed, Ret Params> Name{};
OPENSSL_EXT_TLS_ENTRIES(OPENSSL_EXT_WRAPPER)
OPENSSL_EXT_UTIL_ENTRIES(OPENSSL_EXT_WRAPPER)
#undef OPENSSL_EXT_WRAPPER

// EVP_cleanup and CRYPTO_cleanup_all_ex_data under the names the program-end
// clean-up uses; both load the binding first when needed.
void EVPcleanup();
void CRYPTOcleanupAllExData();

} // namespace openssl_ext
