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
    int (*SSL_library_init)() = nullptr;
    void (*SSL_load_error_strings)() = nullptr;
    const SSL_METHOD* (*SSLv2_method)() = nullptr;
    const SSL_METHOD* (*SSLv3_method)() = nullptr;
    const SSL_METHOD* (*TLSv1_method)() = nullptr;
    const SSL_METHOD* (*TLSv1_1_method)() = nullptr;
    const SSL_METHOD* (*TLSv1_2_method)() = nullptr;
    const SSL_METHOD* (*SSLv23_method)() = nullptr;
    int (*SSL_CTX_check_private_key)(const SSL_CTX*) = nullptr;
    int (*SSL_CTX_set_min_proto_version)(SSL_CTX*, int) = nullptr;
    int (*SSL_CTX_set_max_proto_version)(SSL_CTX*, int) = nullptr;
    int (*SSL_peek)(SSL*, void*, int) = nullptr;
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
    OPENSSL_STACK* (*OPENSSL_sk_new_null)() = nullptr;
    void (*OPENSSL_sk_free)(OPENSSL_STACK*) = nullptr;
    int (*OPENSSL_sk_insert)(OPENSSL_STACK*, const void*, int) = nullptr;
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
    int (*X509_set1_notBefore)(X509*, const ASN1_TIME*) = nullptr; // else X509_set_notBefore
    int (*X509_set1_notAfter)(X509*, const ASN1_TIME*) = nullptr;  // else X509_set_notAfter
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
    void (*EVP_cleanup)() = nullptr;
    void (*ERR_free_strings)() = nullptr;
    void (*ERR_remove_state)(unsigned long) = nullptr;
    void (*OPENSSL_add_all_algorithms_noconf)() = nullptr;
    void (*CRYPTO_cleanup_all_ex_data)() = nullptr;
    int (*RAND_screen)() = nullptr;
    int (*RAND_poll)() = nullptr;
    ASN1_TIME* (*ASN1_UTCTIME_new)() = nullptr;
    void (*ASN1_UTCTIME_free)(ASN1_TIME*) = nullptr;
    X509* (*d2i_X509_bio)(BIO*, X509**) = nullptr;
    X509* (*PEM_read_bio_X509)(BIO*, X509**, PasswordCb, void*) = nullptr;
    void (*DES_set_odd_parity)(void*) = nullptr;
    int (*DES_set_key_checked)(const void*, void*) = nullptr;
    void (*DES_ecb_encrypt)(const void*, void*, const void*, int) = nullptr;
    // Thread locks of versions before 1.1 (absent from 1.1 and 3.x).
    int (*CRYPTO_num_locks)() = nullptr;
    void (*CRYPTO_set_locking_callback)(void (*)(int, int, const char*, int)) = nullptr;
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

// The library pairs tried, crypto first; the first crypto library that
// loads decides, and its own partner must load too.
struct LibraryPair {
    const char* Crypto;
    const char* Tls;
};
// The pairs in the order they are tried; tests may replace them (an empty
// list restores the default, the platform's OpenSSL list) to see which pair
// is taken.
void SetLibraryPairs(const std::vector<LibraryPair>& Pairs);

// --- thread locks
// Versions before 1.1 ask the program for locks through a callback;
// InitSSLInterface sets them up when the library has the two lock entry
// points. 1.1 and 3.x lock themselves and lack them, so on this system's
// OpenSSL 3 the lock path stays idle (LockCount() is 0).
void InitLocks();
void FreeLocks();
void locking_callback(int Mode, int N, const char* File, int Line);
int LockCount();

// --- wrappers
// Each loads the libraries on first use and returns its fixed value when
// they cannot be loaded or the entry point is missing: no object (nullptr),
// 0, -1, -2, 1 (an error present), 50 (application verification failure),
// empty text, or nothing done, as listed per group.

// no object
SSL_CTX* SslCtxNew(const SSL_METHOD* Method);
const SSL_METHOD* SslMethodV2();
const SSL_METHOD* SslMethodV3();
const SSL_METHOD* SslMethodTLSV1();
const SSL_METHOD* SslMethodTLSV11();
const SSL_METHOD* SslMethodTLSV12();
const SSL_METHOD* SslMethodV23();
const SSL_METHOD* SslMethodTLS();
SSL* SslNew(SSL_CTX* Ctx);
X509* SslGetPeerCertificate(const SSL* Ssl);
const SSL_CIPHER* SSLGetCurrentCipher(const SSL* Ssl);
X509* X509New();
X509_NAME* X509GetSubjectName(const X509* Cert);
X509_NAME* X509GetIssuerName(const X509* Cert);
ASN1_INTEGER* X509GetSerialNumber(X509* Cert);
EVP_PKEY* EvpPkeyNew();
BIO* BioNew(const BIO_METHOD* Method);
const BIO_METHOD* BioSMem();
PKCS12* d2iPKCS12bio(BIO* Bio, PKCS12** Out);
ASN1_TIME* Asn1UtctimeNew();
X509_STORE* SSL_CTX_get_cert_store(const SSL_CTX* Ctx);
// 0
int SslCtxSetCipherList(SSL_CTX* Ctx, const std::string& Ciphers);
int SslSetFd(SSL* Ssl, int Fd);
int SslCtxUsePrivateKey(SSL_CTX* Ctx, EVP_PKEY* Key);
int SslCtxUsePrivateKeyASN1(int Type, SSL_CTX* Ctx, const std::string& Der);
int SslCtxUsePrivateKeyFile(SSL_CTX* Ctx, const std::string& File, int Type);
int SslCtxUseCertificate(SSL_CTX* Ctx, X509* Cert);
int SslCtxUseCertificateASN1(SSL_CTX* Ctx, const std::string& Der);
int SslCtxUseCertificateFile(SSL_CTX* Ctx, const std::string& File, int Type);
int SslCtxUseCertificateChainFile(SSL_CTX* Ctx, const std::string& File);
int SslCtxLoadVerifyLocations(SSL_CTX* Ctx, const std::string& CAfile, const std::string& CApath);
long SslCtxCtrl(SSL_CTX* Ctx, int Cmd, long Larg, void* Parg);
unsigned long SSLCtxSetOptions(SSL_CTX* Ctx, unsigned long Options);
int SslPending(const SSL* Ssl);
int SSLCipherGetBits(const SSL_CIPHER* Cipher, int* AlgBits);
int SslSet1Host(SSL* Ssl, const std::string& Host);
unsigned long X509NameHash(const X509_NAME* Name);
int X509Digest(const X509* Cert, const EVP_MD* Type, unsigned char* Md, unsigned int* Len);
int X509print(BIO* Bio, X509* Cert);
int PKCS12parse(PKCS12* P12, const std::string& Pass, EVP_PKEY** Key, X509** Cert, OPENSSL_STACK** Ca);
RSA* RsaGenerateKey(int Bits, unsigned long E);
int EvpPkeyAssign(EVP_PKEY* Key, int Type, void* Data);
int X509SetVersion(X509* Cert, long Version);
int X509SetPubkey(X509* Cert, EVP_PKEY* Key);
int X509SetIssuerName(X509* Cert, const X509_NAME* Name);
int X509NameAddEntryByTxt(X509_NAME* Name, const std::string& Field, int Type, const std::string& Bytes);
int X509Sign(X509* Cert, EVP_PKEY* Key, const EVP_MD* Md);
ASN1_TIME* X509GmtimeAdj(ASN1_TIME* Time, long Adjust);
int X509SetNotBefore(X509* Cert, const ASN1_TIME* Time);
int X509SetNotAfter(X509* Cert, const ASN1_TIME* Time);
int i2dX509bio(BIO* Bio, const X509* Cert);
int i2dPrivateKeyBio(BIO* Bio, const EVP_PKEY* Key);
void* OPENSSL_sk_value(const OPENSSL_STACK* Stack, int Index);
const EVP_MD* EvpGetDigestByName(const std::string& Name);
int Asn1IntegerSet(ASN1_INTEGER* A, long V);
long Asn1IntegerGet(const ASN1_INTEGER* A);
std::size_t BioCtrlPending(BIO* Bio);
unsigned long OpenSSLVersionNum();
// -1
int SslAccept(SSL* Ssl);
int SslConnect(SSL* Ssl);
int SslShutdown(SSL* Ssl);
int SslRead(SSL* Ssl, void* Buffer, int Count);
int SslWrite(SSL* Ssl, const void* Buffer, int Count);
int OPENSSL_sk_num(const OPENSSL_STACK* Stack);
int X509_STORE_add_cert(X509_STORE* Store, X509* Cert);
// -2
int BioRead(BIO* Bio, void* Buffer, int Count);
int BioWrite(BIO* Bio, const void* Buffer, int Count);
// 1 (SSL_ERROR_SSL / an error present)
int SslGetError(const SSL* Ssl, int Ret);
unsigned long ErrGetError();
// 50 (X509_V_ERR_APPLICATION_VERIFICATION)
long SSLGetVerifyResult(const SSL* Ssl);
long SSLCtrl(SSL* Ssl, int Cmd, long Larg, void* Parg);
// empty text
std::string SslGetVersion(const SSL* Ssl);
std::string SSLCipherGetName(const SSL_CIPHER* Cipher);
std::string X509NameOneline(const X509_NAME* Name);
std::string OpenSSLversion(int Type);
// The library's text for an error code, cut at its first zero byte.
std::string ErrErrorString(unsigned long Code, int Length = 256);
// nothing done
void SslCtxFree(SSL_CTX* Ctx);
void SslFree(SSL* Ssl);
void SslCtxSetVerify(SSL_CTX* Ctx, int Mode, void* Callback);
void SslCtxSetDefaultPasswdCb(SSL_CTX* Ctx, PasswordCb Callback);
void SslCtxSetDefaultPasswdCbUserdata(SSL_CTX* Ctx, void* Data);
void X509Free(X509* Cert);
void EvpPkeyFree(EVP_PKEY* Key);
void BioFreeAll(BIO* Bio);
void PKCS12free(PKCS12* P12);
void Asn1UtctimeFree(ASN1_TIME* Time);
void OPENSSL_sk_pop_free(OPENSSL_STACK* Stack, void (*Free)(void*));
// Pops and frees a stack of certificates with the certificate free routine.
void SkX509PopFree(OPENSSL_STACK* Stack);
void ErrClearError();
void ErrRemoveState(unsigned long Pid);
void EVPcleanup();
void CRYPTOcleanupAllExData();

} // namespace tls_openssl
