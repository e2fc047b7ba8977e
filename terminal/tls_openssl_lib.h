// Run-time binding of the OpenSSL libraries for the socket library's TLS:
// the library pair is found by file name on first use (libssl.so.3 with
// libcrypto.so.3 first), bound once under a lock, and every call goes
// through an entry point that may be missing. Without the libraries every
// socket that does not start TLS keeps working.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tls_openssl {

// Opaque OpenSSL objects.
struct SSL_CTX;
struct SSL;
struct SSL_METHOD;
struct SSL_CIPHER;
struct X509;
struct X509_NAME;
struct X509_STORE;
struct EVP_PKEY;
struct EVP_MD;
struct BIO;
struct BIO_METHOD;
struct PKCS12;
struct OPENSSL_STACK;
struct RSA;
struct ASN1_INTEGER;
struct ASN1_TIME;

using PasswordCb = int (*)(char*, int, int, void*);

// The bound entry points; a missing one is nullptr.
struct Api {
    // TLS library
    int (*SSL_get_error)(const SSL*, int) = nullptr;
    int (*SSL_CTX_set_cipher_list)(SSL_CTX*, const char*) = nullptr;
    SSL_CTX* (*SSL_CTX_new)(const SSL_METHOD*) = nullptr;
    void (*SSL_CTX_free)(SSL_CTX*) = nullptr;
    int (*SSL_set_fd)(SSL*, int) = nullptr;
    const SSL_METHOD* (*TLS_method)() = nullptr;
    int (*SSL_CTX_use_PrivateKey)(SSL_CTX*, EVP_PKEY*) = nullptr;
    int (*SSL_CTX_use_PrivateKey_ASN1)(int, SSL_CTX*, const unsigned char*, long) = nullptr;
    int (*SSL_CTX_use_PrivateKey_file)(SSL_CTX*, const char*, int) = nullptr;
    int (*SSL_CTX_use_certificate)(SSL_CTX*, X509*) = nullptr;
    int (*SSL_CTX_use_certificate_ASN1)(SSL_CTX*, int, const unsigned char*) = nullptr;
    int (*SSL_CTX_use_certificate_file)(SSL_CTX*, const char*, int) = nullptr;
    int (*SSL_CTX_use_certificate_chain_file)(SSL_CTX*, const char*) = nullptr;
    void (*SSL_CTX_set_default_passwd_cb)(SSL_CTX*, PasswordCb) = nullptr;
    void (*SSL_CTX_set_default_passwd_cb_userdata)(SSL_CTX*, void*) = nullptr;
    int (*SSL_CTX_load_verify_locations)(SSL_CTX*, const char*, const char*) = nullptr;
    long (*SSL_CTX_ctrl)(SSL_CTX*, int, long, void*) = nullptr;
    unsigned long (*SSL_CTX_set_options)(SSL_CTX*, unsigned long) = nullptr;
    unsigned long (*SSL_CTX_clear_options)(SSL_CTX*, unsigned long) = nullptr;
    SSL* (*SSL_new)(SSL_CTX*) = nullptr;
    void (*SSL_free)(SSL*) = nullptr;
    int (*SSL_accept)(SSL*) = nullptr;
    int (*SSL_connect)(SSL*) = nullptr;
    int (*SSL_shutdown)(SSL*) = nullptr;
    int (*SSL_read)(SSL*, void*, int) = nullptr;
    int (*SSL_write)(SSL*, const void*, int) = nullptr;
    int (*SSL_pending)(const SSL*) = nullptr;
    X509* (*SSL_get_peer_certificate)(const SSL*) = nullptr; // the counted ("get1") form
    const char* (*SSL_get_version)(const SSL*) = nullptr;
    void (*SSL_CTX_set_verify)(SSL_CTX*, int, void*) = nullptr;
    const SSL_CIPHER* (*SSL_get_current_cipher)(const SSL*) = nullptr;
    const char* (*SSL_CIPHER_get_name)(const SSL_CIPHER*) = nullptr;
    int (*SSL_CIPHER_get_bits)(const SSL_CIPHER*, int*) = nullptr;
    long (*SSL_get_verify_result)(const SSL*) = nullptr;
    long (*SSL_ctrl)(SSL*, int, long, void*) = nullptr;
    int (*SSL_set1_host)(SSL*, const char*) = nullptr;
    X509_STORE* (*SSL_CTX_get_cert_store)(const SSL_CTX*) = nullptr;
    // crypto library
    int (*OPENSSL_sk_num)(const OPENSSL_STACK*) = nullptr;
    void* (*OPENSSL_sk_value)(const OPENSSL_STACK*, int) = nullptr;
    void (*OPENSSL_sk_pop_free)(OPENSSL_STACK*, void (*)(void*)) = nullptr;
    int (*X509_STORE_add_cert)(X509_STORE*, X509*) = nullptr;
    X509* (*X509_new)() = nullptr;
    void (*X509_free)(X509*) = nullptr;
    char* (*X509_NAME_oneline)(const X509_NAME*, char*, int) = nullptr;
    X509_NAME* (*X509_get_subject_name)(const X509*) = nullptr;
    X509_NAME* (*X509_get_issuer_name)(const X509*) = nullptr;
    unsigned long (*X509_NAME_hash_ex)(const X509_NAME*, void*, const char*, int*) = nullptr;
    unsigned long (*X509_NAME_hash)(const X509_NAME*) = nullptr;
    int (*X509_digest)(const X509*, const EVP_MD*, unsigned char*, unsigned int*) = nullptr;
    int (*X509_print)(BIO*, X509*) = nullptr;
    int (*X509_set_version)(X509*, long) = nullptr;
    int (*X509_set_pubkey)(X509*, EVP_PKEY*) = nullptr;
    int (*X509_set_issuer_name)(X509*, const X509_NAME*) = nullptr;
    int (*X509_NAME_add_entry_by_txt)(X509_NAME*, const char*, int, const unsigned char*, int, int,
                                      int) = nullptr;
    int (*X509_sign)(X509*, EVP_PKEY*, const EVP_MD*) = nullptr;
    ASN1_TIME* (*X509_gmtime_adj)(ASN1_TIME*, long) = nullptr;
    ASN1_TIME* (*X509_getm_notBefore)(const X509*) = nullptr;
    ASN1_TIME* (*X509_getm_notAfter)(const X509*) = nullptr;
    ASN1_INTEGER* (*X509_get_serialNumber)(X509*) = nullptr;
    EVP_PKEY* (*EVP_PKEY_new)() = nullptr;
    void (*EVP_PKEY_free)(EVP_PKEY*) = nullptr;
    int (*EVP_PKEY_assign)(EVP_PKEY*, int, void*) = nullptr;
    const EVP_MD* (*EVP_get_digestbyname)(const char*) = nullptr;
    unsigned long (*OpenSSL_version_num)() = nullptr;
    const char* (*OpenSSL_version)(int) = nullptr;
    void (*ERR_error_string_n)(unsigned long, char*, std::size_t) = nullptr;
    unsigned long (*ERR_get_error)() = nullptr;
    void (*ERR_clear_error)() = nullptr;
    BIO* (*BIO_new)(const BIO_METHOD*) = nullptr;
    void (*BIO_free_all)(BIO*) = nullptr;
    const BIO_METHOD* (*BIO_s_mem)() = nullptr;
    std::size_t (*BIO_ctrl_pending)(BIO*) = nullptr;
    int (*BIO_read)(BIO*, void*, int) = nullptr;
    int (*BIO_write)(BIO*, const void*, int) = nullptr;
    PKCS12* (*d2i_PKCS12_bio)(BIO*, PKCS12**) = nullptr;
    int (*PKCS12_parse)(PKCS12*, const char*, EVP_PKEY**, X509**, OPENSSL_STACK**) = nullptr;
    void (*PKCS12_free)(PKCS12*) = nullptr;
    RSA* (*RSA_generate_key)(int, unsigned long, void*, void*) = nullptr;
    int (*ASN1_INTEGER_set)(ASN1_INTEGER*, long) = nullptr;
    long (*ASN1_INTEGER_get)(const ASN1_INTEGER*) = nullptr;
    int (*i2d_X509_bio)(BIO*, const X509*) = nullptr;
    int (*i2d_PrivateKey_bio)(BIO*, const EVP_PKEY*) = nullptr;
    void (*CRYPTO_free)(void*, const char*, int) = nullptr;
};

// Loads and binds once (retried after a failure); true when both libraries
// are loaded. Safe from any thread.
bool InitSSLInterface();
// Unloads; entry points are cleared.
bool DestroySSLInterface();
bool IsSSLloaded();
// The bound entry points; only valid after InitSSLInterface gave true.
const Api& Ssl();
// The loaded libraries' file names; empty when not loaded.
std::string SSLLibFile();
std::string SSLUtilFile();
// Nine hexadecimal digits of the numeric version ("030000000" for 3.0.0).
std::string LibNumVersion();
bool LibVersionIsGreaterThan1_0_0();

// The library pairs tried, crypto first; each pair stands or falls together.
struct LibraryPair {
    const char* Crypto;
    const char* Tls;
};
// The pairs in the order they are tried; tests may replace them (an empty
// list restores the default) to see which pair is taken.
void SetLibraryPairs(const std::vector<LibraryPair>& Pairs);

} // namespace tls_openssl
