// The entry points of the wider OpenSSL binding, one row each, in binding
// order: the name looked up, the older name tried when the first is missing
// (nullptr: none), the C signature, and what the wrapper gives when the
// entry point is missing (Nothing: the wrapper returns without doing
// anything). OpenSSLExt.h turns each row into a slot, a lookup and a wrapper
// of the same name.
//
// Fixed values: no object (nullptr); 0, the libraries' own "failed", for
// status and count results; -1 where 0 would read as success or as a valid
// answer (verification, lengths of encodings, the old DES key checks);
// -2 for the BIO transfers and for the key operations that report "not
// supported" that way; 1 ("an error is present") for the error queue; 50
// (application verification failure) for verification results.
#pragma once

// clang-format off

// The TLS library: 48 routines (49 names with the peer-certificate
// fall-back), then the context's certificate store.
#define OPENSSL_EXT_TLS_ENTRIES(X) \
    X(SSL_get_error, nullptr, int, (const SSL*, int), 1) \
    X(SSL_library_init, nullptr, int, (), 0) \
    X(SSL_load_error_strings, nullptr, void, (), Nothing) \
    X(SSL_CTX_set_cipher_list, nullptr, int, (SSL_CTX*, const char*), 0) \
    X(SSL_CTX_new, nullptr, SSL_CTX*, (const SSL_METHOD*), nullptr) \
    X(SSL_CTX_free, nullptr, void, (SSL_CTX*), Nothing) \
    X(SSL_set_fd, nullptr, int, (SSL*, int), 0) \
    X(SSLv2_method, nullptr, const SSL_METHOD*, (), nullptr) \
    X(SSLv3_method, nullptr, const SSL_METHOD*, (), nullptr) \
    X(TLSv1_method, nullptr, const SSL_METHOD*, (), nullptr) \
    X(TLSv1_1_method, nullptr, const SSL_METHOD*, (), nullptr) \
    X(TLSv1_2_method, nullptr, const SSL_METHOD*, (), nullptr) \
    X(SSLv23_method, nullptr, const SSL_METHOD*, (), nullptr) \
    X(TLS_method, nullptr, const SSL_METHOD*, (), nullptr) \
    X(SSL_CTX_use_PrivateKey, nullptr, int, (SSL_CTX*, EVP_PKEY*), 0) \
    X(SSL_CTX_use_PrivateKey_ASN1, nullptr, int, (int, SSL_CTX*, const unsigned char*, long), 0) \
    X(SSL_CTX_use_RSAPrivateKey_file, nullptr, int, (SSL_CTX*, const char*, int), 0) \
    X(SSL_CTX_use_certificate, nullptr, int, (SSL_CTX*, X509*), 0) \
    X(SSL_CTX_use_certificate_ASN1, nullptr, int, (SSL_CTX*, int, const unsigned char*), 0) \
    X(SSL_CTX_use_certificate_file, nullptr, int, (SSL_CTX*, const char*, int), 0) \
    X(SSL_CTX_use_certificate_chain_file, nullptr, int, (SSL_CTX*, const char*), 0) \
    X(SSL_CTX_check_private_key, nullptr, int, (const SSL_CTX*), 0) \
    X(SSL_CTX_set_default_passwd_cb, nullptr, void, (SSL_CTX*, PasswordCb), Nothing) \
    X(SSL_CTX_set_default_passwd_cb_userdata, nullptr, void, (SSL_CTX*, void*), Nothing) \
    X(SSL_CTX_load_verify_locations, nullptr, int, (SSL_CTX*, const char*, const char*), 0) \
    X(SSL_CTX_ctrl, nullptr, long, (SSL_CTX*, int, long, void*), 0) \
    X(SSL_CTX_set_min_proto_version, nullptr, int, (SSL_CTX*, int), 0) \
    X(SSL_CTX_set_max_proto_version, nullptr, int, (SSL_CTX*, int), 0) \
    X(SSL_new, nullptr, SSL*, (SSL_CTX*), nullptr) \
    X(SSL_free, nullptr, void, (SSL*), Nothing) \
    X(SSL_accept, nullptr, int, (SSL*), -1) \
    X(SSL_connect, nullptr, int, (SSL*), -1) \
    X(SSL_shutdown, nullptr, int, (SSL*), -1) \
    X(SSL_read, nullptr, int, (SSL*, void*, int), -1) \
    X(SSL_peek, nullptr, int, (SSL*, void*, int), -1) \
    X(SSL_write, nullptr, int, (SSL*, const void*, int), -1) \
    X(SSL_pending, nullptr, int, (const SSL*), 0) \
    X(SSL_get1_peer_certificate, "SSL_get_peer_certificate", X509*, (const SSL*), nullptr) \
    X(SSL_get_version, nullptr, const char*, (const SSL*), nullptr) \
    X(SSL_CTX_set_verify, nullptr, void, (SSL_CTX*, int, VerifyCb), Nothing) \
    X(SSL_get_current_cipher, nullptr, const SSL_CIPHER*, (const SSL*), nullptr) \
    X(SSL_CIPHER_get_name, nullptr, const char*, (const SSL_CIPHER*), nullptr) \
    X(SSL_CIPHER_get_bits, nullptr, int, (const SSL_CIPHER*, int*), 0) \
    X(SSL_get_verify_result, nullptr, long, (const SSL*), 50) \
    X(SSL_ctrl, nullptr, long, (SSL*, int, long, void*), 50) \
    X(SSL_get_servername, nullptr, const char*, (const SSL*, int), nullptr) \
    X(SSL_CTX_callback_ctrl, nullptr, long, (SSL_CTX*, int, void (*)()), 0) \
    X(SSL_set_SSL_CTX, nullptr, SSL_CTX*, (SSL*, SSL_CTX*), nullptr) \
    X(SSL_CTX_get_cert_store, nullptr, X509_STORE*, (const SSL_CTX*), nullptr)

// The crypto library, by family.
#define OPENSSL_EXT_UTIL_ENTRIES(X) \
    /* versions, start-up and clean-up */ \
    X(OpenSSL_version_num, "SSLeay", unsigned long, (), 0) \
    X(OpenSSL_version, "SSLeay_version", const char*, (int), nullptr) \
    X(OPENSSL_add_all_algorithms_noconf, nullptr, void, (), Nothing) \
    X(OpenSSL_add_all_ciphers, nullptr, void, (), Nothing) \
    X(OpenSSL_add_all_digests, nullptr, void, (), Nothing) \
    X(EVP_cleanup, nullptr, void, (), Nothing) \
    X(CRYPTO_cleanup_all_ex_data, nullptr, void, (), Nothing) \
    X(CRYPTO_free, nullptr, void, (void*, const char*, int), Nothing) \
    /* thread locks of versions before 1.1 */ \
    X(CRYPTO_num_locks, nullptr, int, (), 0) \
    X(CRYPTO_set_locking_callback, nullptr, void, (LockingCb), Nothing) \
    X(CRYPTO_set_id_callback, nullptr, void, (unsigned long (*)()), Nothing) \
    /* certificates */ \
    X(X509_new, nullptr, X509*, (), nullptr) \
    X(X509_free, nullptr, void, (X509*), Nothing) \
    X(X509_dup, nullptr, X509*, (const X509*), nullptr) \
    X(X509_print, nullptr, int, (BIO*, X509*), 0) \
    X(X509_sign, nullptr, int, (X509*, EVP_PKEY*, const EVP_MD*), 0) \
    X(X509_verify, nullptr, int, (X509*, EVP_PKEY*), -1) \
    X(X509_digest, nullptr, int, (const X509*, const EVP_MD*, unsigned char*, unsigned int*), 0) \
    X(X509_check_private_key, nullptr, int, (const X509*, const EVP_PKEY*), 0) \
    X(X509_get_subject_name, nullptr, X509_NAME*, (const X509*), nullptr) \
    X(X509_set_subject_name, nullptr, int, (X509*, const X509_NAME*), 0) \
    X(X509_get_issuer_name, nullptr, X509_NAME*, (const X509*), nullptr) \
    X(X509_set_issuer_name, nullptr, int, (X509*, const X509_NAME*), 0) \
    X(X509_get_serialNumber, nullptr, ASN1_INTEGER*, (X509*), nullptr) \
    X(X509_set_serialNumber, nullptr, int, (X509*, ASN1_INTEGER*), 0) \
    X(X509_get_version, nullptr, long, (const X509*), 0) \
    X(X509_set_version, nullptr, int, (X509*, long), 0) \
    X(X509_get_pubkey, nullptr, EVP_PKEY*, (X509*), nullptr) \
    X(X509_set_pubkey, nullptr, int, (X509*, EVP_PKEY*), 0) \
    X(X509_gmtime_adj, nullptr, ASN1_TIME*, (ASN1_TIME*, long), nullptr) \
    X(X509_set1_notBefore, "X509_set_notBefore", int, (X509*, const ASN1_TIME*), 0) \
    X(X509_set1_notAfter, "X509_set_notAfter", int, (X509*, const ASN1_TIME*), 0) \
    X(X509_get0_notBefore, nullptr, const ASN1_TIME*, (const X509*), nullptr) \
    X(X509_get0_notAfter, nullptr, const ASN1_TIME*, (const X509*), nullptr) \
    X(X509_get_ext_count, nullptr, int, (const X509*), 0) \
    X(X509_get_ext, nullptr, X509_EXTENSION*, (const X509*, int), nullptr) \
    X(X509_get_ext_by_NID, nullptr, int, (const X509*, int, int), -1) \
    X(X509_get_ext_d2i, nullptr, void*, (const X509*, int, int*, int*), nullptr) \
    X(X509_add_ext, nullptr, int, (X509*, X509_EXTENSION*, int), 0) \
    X(X509_EXTENSION_get_data, nullptr, ASN1_STRING*, (X509_EXTENSION*), nullptr) \
    X(X509_EXTENSION_get_object, nullptr, ASN1_OBJECT*, (X509_EXTENSION*), nullptr) \
    X(X509_EXTENSION_free, nullptr, void, (X509_EXTENSION*), Nothing) \
    X(X509_STORE_new, nullptr, X509_STORE*, (), nullptr) \
    X(X509_STORE_free, nullptr, void, (X509_STORE*), Nothing) \
    X(X509_STORE_add_cert, nullptr, int, (X509_STORE*, X509*), -1) \
    X(X509_STORE_CTX_new, nullptr, X509_STORE_CTX*, (), nullptr) \
    X(X509_STORE_CTX_free, nullptr, void, (X509_STORE_CTX*), Nothing) \
    X(X509_STORE_CTX_init, nullptr, int, (X509_STORE_CTX*, X509_STORE*, X509*, OPENSSL_STACK*), 0) \
    X(X509_STORE_CTX_get_error, nullptr, int, (const X509_STORE_CTX*), 50) \
    X(X509_STORE_CTX_get_current_cert, nullptr, X509*, (const X509_STORE_CTX*), nullptr) \
    X(X509_verify_cert, nullptr, int, (X509_STORE_CTX*), -1) \
    X(X509_verify_cert_error_string, nullptr, const char*, (long), nullptr) \
    X(d2i_X509, nullptr, X509*, (X509**, const unsigned char**, long), nullptr) \
    X(i2d_X509, nullptr, int, (const X509*, unsigned char**), -1) \
    X(d2i_X509_bio, nullptr, X509*, (BIO*, X509**), nullptr) \
    X(i2d_X509_bio, nullptr, int, (BIO*, const X509*), 0) \
    X(ASN1_INTEGER_set, nullptr, int, (ASN1_INTEGER*, long), 0) \
    X(ASN1_INTEGER_get, nullptr, long, (const ASN1_INTEGER*), 0) \
    X(ASN1_UTCTIME_new, nullptr, ASN1_TIME*, (), nullptr) \
    X(ASN1_UTCTIME_free, nullptr, void, (ASN1_TIME*), Nothing) \
    X(ASN1_STRING_length, nullptr, int, (const ASN1_STRING*), 0) \
    X(ASN1_STRING_get0_data, "ASN1_STRING_data", const unsigned char*, (const ASN1_STRING*), nullptr) \
    /* certificate names */ \
    X(X509_NAME_new, nullptr, X509_NAME*, (), nullptr) \
    X(X509_NAME_free, nullptr, void, (X509_NAME*), Nothing) \
    X(X509_NAME_dup, nullptr, X509_NAME*, (const X509_NAME*), nullptr) \
    X(X509_NAME_cmp, nullptr, int, (const X509_NAME*, const X509_NAME*), -2) \
    X(X509_NAME_oneline, nullptr, char*, (const X509_NAME*, char*, int), nullptr) \
    X(X509_NAME_print_ex, nullptr, int, (BIO*, const X509_NAME*, int, unsigned long), -1) \
    X(X509_NAME_hash, nullptr, unsigned long, (const X509_NAME*), 0) \
    X(X509_NAME_hash_ex, nullptr, unsigned long, (const X509_NAME*, OSSL_LIB_CTX*, const char*, int*), 0) \
    X(X509_NAME_add_entry_by_txt, nullptr, int, (X509_NAME*, const char*, int, const unsigned char*, int, int, int), 0) \
    X(X509_NAME_add_entry_by_NID, nullptr, int, (X509_NAME*, int, int, const unsigned char*, int, int, int), 0) \
    X(X509_NAME_entry_count, nullptr, int, (const X509_NAME*), 0) \
    X(X509_NAME_get_entry, nullptr, X509_NAME_ENTRY*, (const X509_NAME*, int), nullptr) \
    X(X509_NAME_get_index_by_NID, nullptr, int, (const X509_NAME*, int, int), -1) \
    X(X509_NAME_get_text_by_NID, nullptr, int, (const X509_NAME*, int, char*, int), -1) \
    X(X509_NAME_ENTRY_get_data, nullptr, ASN1_STRING*, (const X509_NAME_ENTRY*), nullptr) \
    X(X509_NAME_ENTRY_get_object, nullptr, ASN1_OBJECT*, (const X509_NAME_ENTRY*), nullptr) \
    /* certificate requests */ \
    X(X509_REQ_new, nullptr, X509_REQ*, (), nullptr) \
    X(X509_REQ_free, nullptr, void, (X509_REQ*), Nothing) \
    X(X509_REQ_get_version, nullptr, long, (const X509_REQ*), 0) \
    X(X509_REQ_set_version, nullptr, int, (X509_REQ*, long), 0) \
    X(X509_REQ_get_subject_name, nullptr, X509_NAME*, (const X509_REQ*), nullptr) \
    X(X509_REQ_set_subject_name, nullptr, int, (X509_REQ*, const X509_NAME*), 0) \
    X(X509_REQ_get_pubkey, nullptr, EVP_PKEY*, (X509_REQ*), nullptr) \
    X(X509_REQ_set_pubkey, nullptr, int, (X509_REQ*, EVP_PKEY*), 0) \
    X(X509_REQ_sign, nullptr, int, (X509_REQ*, EVP_PKEY*, const EVP_MD*), 0) \
    X(X509_REQ_verify, nullptr, int, (X509_REQ*, EVP_PKEY*), -1) \
    X(X509_REQ_add_extensions, nullptr, int, (X509_REQ*, const OPENSSL_STACK*), 0) \
    X(X509_REQ_get_extensions, nullptr, OPENSSL_STACK*, (X509_REQ*), nullptr) \
    X(X509_REQ_print, nullptr, int, (BIO*, X509_REQ*), 0) \
    X(X509_REQ_to_X509, nullptr, X509*, (X509_REQ*, int, EVP_PKEY*), nullptr) \
    X(d2i_X509_REQ_bio, nullptr, X509_REQ*, (BIO*, X509_REQ**), nullptr) \
    X(i2d_X509_REQ_bio, nullptr, int, (BIO*, const X509_REQ*), 0) \
    /* keys */ \
    X(EVP_PKEY_new, nullptr, EVP_PKEY*, (), nullptr) \
    X(EVP_PKEY_free, nullptr, void, (EVP_PKEY*), Nothing) \
    X(EVP_PKEY_assign, nullptr, int, (EVP_PKEY*, int, void*), 0) \
    X(EVP_PKEY_set1_RSA, nullptr, int, (EVP_PKEY*, RSA*), 0) \
    X(EVP_PKEY_get1_RSA, nullptr, RSA*, (EVP_PKEY*), nullptr) \
    X(EVP_PKEY_get_id, "EVP_PKEY_id", int, (const EVP_PKEY*), 0) \
    X(EVP_PKEY_get_size, "EVP_PKEY_size", int, (const EVP_PKEY*), 0) \
    X(EVP_PKEY_get_bits, "EVP_PKEY_bits", int, (const EVP_PKEY*), 0) \
    X(EVP_PKEY_eq, "EVP_PKEY_cmp", int, (const EVP_PKEY*, const EVP_PKEY*), -2) \
    X(EVP_PKEY_CTX_new, nullptr, EVP_PKEY_CTX*, (EVP_PKEY*, ENGINE*), nullptr) \
    X(EVP_PKEY_CTX_new_id, nullptr, EVP_PKEY_CTX*, (int, ENGINE*), nullptr) \
    X(EVP_PKEY_CTX_free, nullptr, void, (EVP_PKEY_CTX*), Nothing) \
    X(EVP_PKEY_CTX_ctrl, nullptr, int, (EVP_PKEY_CTX*, int, int, int, int, void*), -2) \
    X(EVP_PKEY_keygen_init, nullptr, int, (EVP_PKEY_CTX*), -2) \
    X(EVP_PKEY_keygen, nullptr, int, (EVP_PKEY_CTX*, EVP_PKEY**), -2) \
    X(EVP_PKEY_encrypt_init, nullptr, int, (EVP_PKEY_CTX*), -2) \
    X(EVP_PKEY_encrypt, nullptr, int, (EVP_PKEY_CTX*, unsigned char*, std::size_t*, const unsigned char*, std::size_t), -2) \
    X(EVP_PKEY_decrypt_init, nullptr, int, (EVP_PKEY_CTX*), -2) \
    X(EVP_PKEY_decrypt, nullptr, int, (EVP_PKEY_CTX*, unsigned char*, std::size_t*, const unsigned char*, std::size_t), -2) \
    X(EVP_PKEY_sign_init, nullptr, int, (EVP_PKEY_CTX*), -2) \
    X(EVP_PKEY_sign, nullptr, int, (EVP_PKEY_CTX*, unsigned char*, std::size_t*, const unsigned char*, std::size_t), -2) \
    X(EVP_PKEY_verify_init, nullptr, int, (EVP_PKEY_CTX*), -2) \
    X(EVP_PKEY_verify, nullptr, int, (EVP_PKEY_CTX*, const unsigned char*, std::size_t, const unsigned char*, std::size_t), -2) \
    X(d2i_PrivateKey_bio, nullptr, EVP_PKEY*, (BIO*, EVP_PKEY**), nullptr) \
    X(i2d_PrivateKey_bio, nullptr, int, (BIO*, const EVP_PKEY*), 0) \
    X(d2i_PUBKEY_bio, nullptr, EVP_PKEY*, (BIO*, EVP_PKEY**), nullptr) \
    X(i2d_PUBKEY_bio, nullptr, int, (BIO*, const EVP_PKEY*), 0) \
    /* digests */ \
    X(EVP_MD_CTX_new, "EVP_MD_CTX_create", EVP_MD_CTX*, (), nullptr) \
    X(EVP_MD_CTX_free, "EVP_MD_CTX_destroy", void, (EVP_MD_CTX*), Nothing) \
    X(EVP_MD_CTX_reset, "EVP_MD_CTX_cleanup", int, (EVP_MD_CTX*), 0) \
    X(EVP_MD_CTX_copy_ex, nullptr, int, (EVP_MD_CTX*, const EVP_MD_CTX*), 0) \
    X(EVP_MD_CTX_get0_md, "EVP_MD_CTX_md", const EVP_MD*, (const EVP_MD_CTX*), nullptr) \
    X(EVP_MD_get_size, "EVP_MD_size", int, (const EVP_MD*), 0) \
    X(EVP_MD_get_block_size, "EVP_MD_block_size", int, (const EVP_MD*), 0) \
    X(EVP_MD_get_type, "EVP_MD_type", int, (const EVP_MD*), 0) \
    X(EVP_md5, nullptr, const EVP_MD*, (), nullptr) \
    X(EVP_sha1, nullptr, const EVP_MD*, (), nullptr) \
    X(EVP_sha224, nullptr, const EVP_MD*, (), nullptr) \
    X(EVP_sha256, nullptr, const EVP_MD*, (), nullptr) \
    X(EVP_sha384, nullptr, const EVP_MD*, (), nullptr) \
    X(EVP_sha512, nullptr, const EVP_MD*, (), nullptr) \
    X(EVP_ripemd160, nullptr, const EVP_MD*, (), nullptr) \
    X(EVP_get_digestbyname, nullptr, const EVP_MD*, (const char*), nullptr) \
    X(EVP_get_cipherbyname, nullptr, const EVP_CIPHER*, (const char*), nullptr) \
    X(EVP_DigestInit, nullptr, int, (EVP_MD_CTX*, const EVP_MD*), 0) \
    X(EVP_DigestInit_ex, nullptr, int, (EVP_MD_CTX*, const EVP_MD*, ENGINE*), 0) \
    X(EVP_DigestUpdate, nullptr, int, (EVP_MD_CTX*, const void*, std::size_t), 0) \
    X(EVP_DigestFinal, nullptr, int, (EVP_MD_CTX*, unsigned char*, unsigned int*), 0) \
    X(EVP_DigestFinal_ex, nullptr, int, (EVP_MD_CTX*, unsigned char*, unsigned int*), 0) \
    X(EVP_Digest, nullptr, int, (const void*, std::size_t, unsigned char*, unsigned int*, const EVP_MD*, ENGINE*), 0) \
    /* signatures: the Sign/Verify init and update routines are the digest's */ \
    /* own in several versions, exported only under the digest's names */ \
    X(EVP_DigestSignInit, nullptr, int, (EVP_MD_CTX*, EVP_PKEY_CTX**, const EVP_MD*, ENGINE*, EVP_PKEY*), 0) \
    X(EVP_DigestSignUpdate, "EVP_DigestUpdate", int, (EVP_MD_CTX*, const void*, std::size_t), 0) \
    X(EVP_DigestSignFinal, nullptr, int, (EVP_MD_CTX*, unsigned char*, std::size_t*), 0) \
    X(EVP_DigestVerifyInit, nullptr, int, (EVP_MD_CTX*, EVP_PKEY_CTX**, const EVP_MD*, ENGINE*, EVP_PKEY*), 0) \
    X(EVP_DigestVerifyUpdate, "EVP_DigestUpdate", int, (EVP_MD_CTX*, const void*, std::size_t), 0) \
    X(EVP_DigestVerifyFinal, nullptr, int, (EVP_MD_CTX*, const unsigned char*, std::size_t), -1) \
    X(EVP_SignInit, "EVP_DigestInit", int, (EVP_MD_CTX*, const EVP_MD*), 0) \
    X(EVP_SignInit_ex, "EVP_DigestInit_ex", int, (EVP_MD_CTX*, const EVP_MD*, ENGINE*), 0) \
    X(EVP_SignUpdate, "EVP_DigestUpdate", int, (EVP_MD_CTX*, const void*, std::size_t), 0) \
    X(EVP_SignFinal, nullptr, int, (EVP_MD_CTX*, unsigned char*, unsigned int*, EVP_PKEY*), 0) \
    X(EVP_VerifyInit, "EVP_DigestInit", int, (EVP_MD_CTX*, const EVP_MD*), 0) \
    X(EVP_VerifyInit_ex, "EVP_DigestInit_ex", int, (EVP_MD_CTX*, const EVP_MD*, ENGINE*), 0) \
    X(EVP_VerifyUpdate, "EVP_DigestUpdate", int, (EVP_MD_CTX*, const void*, std::size_t), 0) \
    X(EVP_VerifyFinal, nullptr, int, (EVP_MD_CTX*, const unsigned char*, unsigned int, EVP_PKEY*), -1) \
    /* ciphers */ \
    X(EVP_enc_null, nullptr, const EVP_CIPHER*, (), nullptr) \
    X(EVP_rc2_cbc, nullptr, const EVP_CIPHER*, (), nullptr) \
    X(EVP_rc2_40_cbc, nullptr, const EVP_CIPHER*, (), nullptr) \
    X(EVP_rc4, nullptr, const EVP_CIPHER*, (), nullptr) \
    X(EVP_des_cbc, nullptr, const EVP_CIPHER*, (), nullptr) \
    X(EVP_des_ecb, nullptr, const EVP_CIPHER*, (), nullptr) \
    X(EVP_des_ede_cbc, nullptr, const EVP_CIPHER*, (), nullptr) \
    X(EVP_des_ede3, nullptr, const EVP_CIPHER*, (), nullptr) \
    X(EVP_des_ede3_cbc, nullptr, const EVP_CIPHER*, (), nullptr) \
    X(EVP_aes_128_cbc, nullptr, const EVP_CIPHER*, (), nullptr) \
    X(EVP_aes_192_cbc, nullptr, const EVP_CIPHER*, (), nullptr) \
    X(EVP_aes_256_cbc, nullptr, const EVP_CIPHER*, (), nullptr) \
    X(EVP_aes_128_cfb8, nullptr, const EVP_CIPHER*, (), nullptr) \
    X(EVP_aes_192_cfb8, nullptr, const EVP_CIPHER*, (), nullptr) \
    X(EVP_aes_256_cfb8, nullptr, const EVP_CIPHER*, (), nullptr) \
    X(EVP_camellia_128_cbc, nullptr, const EVP_CIPHER*, (), nullptr) \
    X(EVP_camellia_192_cbc, nullptr, const EVP_CIPHER*, (), nullptr) \
    X(EVP_camellia_256_cbc, nullptr, const EVP_CIPHER*, (), nullptr) \
    X(EVP_CIPHER_get_key_length, "EVP_CIPHER_key_length", int, (const EVP_CIPHER*), 0) \
    X(EVP_CIPHER_get_iv_length, "EVP_CIPHER_iv_length", int, (const EVP_CIPHER*), 0) \
    X(EVP_CIPHER_get_block_size, "EVP_CIPHER_block_size", int, (const EVP_CIPHER*), 0) \
    X(EVP_CIPHER_CTX_new, nullptr, EVP_CIPHER_CTX*, (), nullptr) \
    X(EVP_CIPHER_CTX_free, nullptr, void, (EVP_CIPHER_CTX*), Nothing) \
    X(EVP_CIPHER_CTX_reset, "EVP_CIPHER_CTX_cleanup", int, (EVP_CIPHER_CTX*), 0) \
    X(EVP_CIPHER_CTX_set_padding, nullptr, int, (EVP_CIPHER_CTX*, int), 0) \
    X(EVP_CIPHER_CTX_set_key_length, nullptr, int, (EVP_CIPHER_CTX*, int), 0) \
    X(EVP_CIPHER_CTX_ctrl, nullptr, int, (EVP_CIPHER_CTX*, int, int, void*), 0) \
    X(EVP_CIPHER_CTX_get_block_size, "EVP_CIPHER_CTX_block_size", int, (const EVP_CIPHER_CTX*), 0) \
    X(EVP_CIPHER_CTX_get_key_length, "EVP_CIPHER_CTX_key_length", int, (const EVP_CIPHER_CTX*), 0) \
    X(EVP_CIPHER_CTX_get_iv_length, "EVP_CIPHER_CTX_iv_length", int, (const EVP_CIPHER_CTX*), 0) \
    X(EVP_CipherInit_ex, nullptr, int, (EVP_CIPHER_CTX*, const EVP_CIPHER*, ENGINE*, const unsigned char*, const unsigned char*, int), 0) \
    X(EVP_CipherUpdate, nullptr, int, (EVP_CIPHER_CTX*, unsigned char*, int*, const unsigned char*, int), 0) \
    X(EVP_CipherFinal_ex, nullptr, int, (EVP_CIPHER_CTX*, unsigned char*, int*), 0) \
    X(EVP_EncryptInit, nullptr, int, (EVP_CIPHER_CTX*, const EVP_CIPHER*, const unsigned char*, const unsigned char*), 0) \
    X(EVP_EncryptInit_ex, nullptr, int, (EVP_CIPHER_CTX*, const EVP_CIPHER*, ENGINE*, const unsigned char*, const unsigned char*), 0) \
    X(EVP_EncryptUpdate, nullptr, int, (EVP_CIPHER_CTX*, unsigned char*, int*, const unsigned char*, int), 0) \
    X(EVP_EncryptFinal, nullptr, int, (EVP_CIPHER_CTX*, unsigned char*, int*), 0) \
    X(EVP_EncryptFinal_ex, nullptr, int, (EVP_CIPHER_CTX*, unsigned char*, int*), 0) \
    X(EVP_DecryptInit, nullptr, int, (EVP_CIPHER_CTX*, const EVP_CIPHER*, const unsigned char*, const unsigned char*), 0) \
    X(EVP_DecryptInit_ex, nullptr, int, (EVP_CIPHER_CTX*, const EVP_CIPHER*, ENGINE*, const unsigned char*, const unsigned char*), 0) \
    X(EVP_DecryptUpdate, nullptr, int, (EVP_CIPHER_CTX*, unsigned char*, int*, const unsigned char*, int), 0) \
    X(EVP_DecryptFinal, nullptr, int, (EVP_CIPHER_CTX*, unsigned char*, int*), 0) \
    X(EVP_DecryptFinal_ex, nullptr, int, (EVP_CIPHER_CTX*, unsigned char*, int*), 0) \
    X(EVP_BytesToKey, nullptr, int, (const EVP_CIPHER*, const EVP_MD*, const unsigned char*, const unsigned char*, int, int, unsigned char*, unsigned char*), 0) \
    /* RSA keys */ \
    X(RSA_new, nullptr, RSA*, (), nullptr) \
    X(RSA_free, nullptr, void, (RSA*), Nothing) \
    X(RSA_up_ref, nullptr, int, (RSA*), 0) \
    X(RSA_generate_key, nullptr, RSA*, (int, unsigned long, void (*)(int, int, void*), void*), nullptr) \
    X(RSA_generate_key_ex, nullptr, int, (RSA*, int, BIGNUM*, BN_GENCB*), 0) \
    X(RSA_size, nullptr, int, (const RSA*), 0) \
    X(RSA_check_key, nullptr, int, (const RSA*), -1) \
    X(RSA_public_encrypt, nullptr, int, (int, const unsigned char*, unsigned char*, RSA*, int), -1) \
    X(RSA_private_decrypt, nullptr, int, (int, const unsigned char*, unsigned char*, RSA*, int), -1) \
    X(RSA_private_encrypt, nullptr, int, (int, const unsigned char*, unsigned char*, RSA*, int), -1) \
    X(RSA_public_decrypt, nullptr, int, (int, const unsigned char*, unsigned char*, RSA*, int), -1) \
    X(RSA_sign, nullptr, int, (int, const unsigned char*, unsigned int, unsigned char*, unsigned int*, RSA*), 0) \
    X(RSA_verify, nullptr, int, (int, const unsigned char*, unsigned int, const unsigned char*, unsigned int, RSA*), 0) \
    X(RSA_print, nullptr, int, (BIO*, const RSA*, int), 0) \
    X(RSA_set0_key, nullptr, int, (RSA*, BIGNUM*, BIGNUM*, BIGNUM*), 0) \
    X(RSA_get0_key, nullptr, void, (const RSA*, const BIGNUM**, const BIGNUM**, const BIGNUM**), Nothing) \
    X(RSAPublicKey_dup, nullptr, RSA*, (const RSA*), nullptr) \
    X(RSAPrivateKey_dup, nullptr, RSA*, (const RSA*), nullptr) \
    X(d2i_RSAPrivateKey, nullptr, RSA*, (RSA**, const unsigned char**, long), nullptr) \
    X(i2d_RSAPrivateKey, nullptr, int, (const RSA*, unsigned char**), -1) \
    X(d2i_RSAPublicKey, nullptr, RSA*, (RSA**, const unsigned char**, long), nullptr) \
    X(i2d_RSAPublicKey, nullptr, int, (const RSA*, unsigned char**), -1) \
    X(d2i_RSA_PUBKEY, nullptr, RSA*, (RSA**, const unsigned char**, long), nullptr) \
    X(i2d_RSA_PUBKEY, nullptr, int, (const RSA*, unsigned char**), -1) \
    X(d2i_RSAPrivateKey_bio, nullptr, RSA*, (BIO*, RSA**), nullptr) \
    X(i2d_RSAPrivateKey_bio, nullptr, int, (BIO*, const RSA*), 0) \
    X(d2i_RSAPublicKey_bio, nullptr, RSA*, (BIO*, RSA**), nullptr) \
    X(i2d_RSAPublicKey_bio, nullptr, int, (BIO*, const RSA*), 0) \
    X(d2i_RSA_PUBKEY_bio, nullptr, RSA*, (BIO*, RSA**), nullptr) \
    X(i2d_RSA_PUBKEY_bio, nullptr, int, (BIO*, const RSA*), 0) \
    /* PEM */ \
    X(PEM_read_bio_X509, nullptr, X509*, (BIO*, X509**, PasswordCb, void*), nullptr) \
    X(PEM_read_bio_X509_AUX, nullptr, X509*, (BIO*, X509**, PasswordCb, void*), nullptr) \
    X(PEM_write_bio_X509, nullptr, int, (BIO*, const X509*), 0) \
    X(PEM_read_bio_X509_REQ, nullptr, X509_REQ*, (BIO*, X509_REQ**, PasswordCb, void*), nullptr) \
    X(PEM_write_bio_X509_REQ, nullptr, int, (BIO*, const X509_REQ*), 0) \
    X(PEM_read_bio_PrivateKey, nullptr, EVP_PKEY*, (BIO*, EVP_PKEY**, PasswordCb, void*), nullptr) \
    X(PEM_write_bio_PrivateKey, nullptr, int, (BIO*, const EVP_PKEY*, const EVP_CIPHER*, const unsigned char*, int, PasswordCb, void*), 0) \
    X(PEM_write_bio_PKCS8PrivateKey, nullptr, int, (BIO*, const EVP_PKEY*, const EVP_CIPHER*, const char*, int, PasswordCb, void*), 0) \
    X(PEM_read_bio_PUBKEY, nullptr, EVP_PKEY*, (BIO*, EVP_PKEY**, PasswordCb, void*), nullptr) \
    X(PEM_write_bio_PUBKEY, nullptr, int, (BIO*, const EVP_PKEY*), 0) \
    X(PEM_read_bio_RSAPrivateKey, nullptr, RSA*, (BIO*, RSA**, PasswordCb, void*), nullptr) \
    X(PEM_write_bio_RSAPrivateKey, nullptr, int, (BIO*, const RSA*, const EVP_CIPHER*, const unsigned char*, int, PasswordCb, void*), 0) \
    X(PEM_read_bio_RSAPublicKey, nullptr, RSA*, (BIO*, RSA**, PasswordCb, void*), nullptr) \
    X(PEM_write_bio_RSAPublicKey, nullptr, int, (BIO*, const RSA*), 0) \
    X(PEM_read_bio_RSA_PUBKEY, nullptr, RSA*, (BIO*, RSA**, PasswordCb, void*), nullptr) \
    X(PEM_write_bio_RSA_PUBKEY, nullptr, int, (BIO*, const RSA*), 0) \
    X(PEM_read_bio_PKCS7, nullptr, PKCS7*, (BIO*, PKCS7**, PasswordCb, void*), nullptr) \
    X(PEM_write_bio_PKCS7, nullptr, int, (BIO*, const PKCS7*), 0) \
    /* BIO */ \
    X(BIO_new, nullptr, BIO*, (const BIO_METHOD*), nullptr) \
    X(BIO_free, nullptr, int, (BIO*), 0) \
    X(BIO_free_all, nullptr, void, (BIO*), Nothing) \
    X(BIO_s_mem, nullptr, const BIO_METHOD*, (), nullptr) \
    X(BIO_s_file, nullptr, const BIO_METHOD*, (), nullptr) \
    X(BIO_f_base64, nullptr, const BIO_METHOD*, (), nullptr) \
    X(BIO_new_file, nullptr, BIO*, (const char*, const char*), nullptr) \
    X(BIO_new_mem_buf, nullptr, BIO*, (const void*, int), nullptr) \
    X(BIO_ctrl, nullptr, long, (BIO*, int, long, void*), 0) \
    X(BIO_ctrl_pending, nullptr, std::size_t, (BIO*), 0) \
    X(BIO_read, nullptr, int, (BIO*, void*, int), -2) \
    X(BIO_write, nullptr, int, (BIO*, const void*, int), -2) \
    X(BIO_gets, nullptr, int, (BIO*, char*, int), -2) \
    X(BIO_puts, nullptr, int, (BIO*, const char*), -2) \
    X(BIO_push, nullptr, BIO*, (BIO*, BIO*), nullptr) \
    X(BIO_pop, nullptr, BIO*, (BIO*), nullptr) \
    X(BIO_set_flags, nullptr, void, (BIO*, int), Nothing) \
    /* PKCS#12 and PKCS#7 */ \
    X(d2i_PKCS12_bio, nullptr, PKCS12*, (BIO*, PKCS12**), nullptr) \
    X(i2d_PKCS12_bio, nullptr, int, (BIO*, const PKCS12*), 0) \
    X(PKCS12_parse, nullptr, int, (PKCS12*, const char*, EVP_PKEY**, X509**, OPENSSL_STACK**), 0) \
    X(PKCS12_create, nullptr, PKCS12*, (const char*, const char*, EVP_PKEY*, X509*, OPENSSL_STACK*, int, int, int, int, int), nullptr) \
    X(PKCS12_free, nullptr, void, (PKCS12*), Nothing) \
    X(PKCS7_new, nullptr, PKCS7*, (), nullptr) \
    X(PKCS7_free, nullptr, void, (PKCS7*), Nothing) \
    X(PKCS7_sign, nullptr, PKCS7*, (X509*, EVP_PKEY*, OPENSSL_STACK*, BIO*, int), nullptr) \
    X(PKCS7_verify, nullptr, int, (PKCS7*, OPENSSL_STACK*, X509_STORE*, BIO*, BIO*, int), 0) \
    X(PKCS7_encrypt, nullptr, PKCS7*, (OPENSSL_STACK*, BIO*, const EVP_CIPHER*, int), nullptr) \
    X(PKCS7_decrypt, nullptr, int, (PKCS7*, EVP_PKEY*, X509*, BIO*, int), 0) \
    X(PKCS7_get0_signers, nullptr, OPENSSL_STACK*, (PKCS7*, OPENSSL_STACK*, int), nullptr) \
    X(d2i_PKCS7_bio, nullptr, PKCS7*, (BIO*, PKCS7**), nullptr) \
    X(i2d_PKCS7_bio, nullptr, int, (BIO*, const PKCS7*), 0) \
    X(SMIME_write_PKCS7, nullptr, int, (BIO*, PKCS7*, BIO*, int), 0) \
    X(SMIME_read_PKCS7, nullptr, PKCS7*, (BIO*, BIO**), nullptr) \
    /* random numbers */ \
    X(RAND_screen, nullptr, void, (), Nothing) \
    X(RAND_poll, nullptr, int, (), 0) \
    X(RAND_bytes, nullptr, int, (unsigned char*, int), -1) \
    X(RAND_pseudo_bytes, nullptr, int, (unsigned char*, int), -1) \
    X(RAND_seed, nullptr, void, (const void*, int), Nothing) \
    X(RAND_add, nullptr, void, (const void*, int, double), Nothing) \
    X(RAND_status, nullptr, int, (), 0) \
    X(RAND_load_file, nullptr, int, (const char*, long), 0) \
    X(RAND_write_file, nullptr, int, (const char*), -1) \
    X(RAND_file_name, nullptr, const char*, (char*, std::size_t), nullptr) \
    X(RAND_cleanup, nullptr, void, (), Nothing) \
    /* big numbers */ \
    X(BN_new, nullptr, BIGNUM*, (), nullptr) \
    X(BN_free, nullptr, void, (BIGNUM*), Nothing) \
    X(BN_clear_free, nullptr, void, (BIGNUM*), Nothing) \
    X(BN_dup, nullptr, BIGNUM*, (const BIGNUM*), nullptr) \
    X(BN_copy, nullptr, BIGNUM*, (BIGNUM*, const BIGNUM*), nullptr) \
    X(BN_num_bits, nullptr, int, (const BIGNUM*), 0) \
    X(BN_bn2bin, nullptr, int, (const BIGNUM*, unsigned char*), 0) \
    X(BN_bin2bn, nullptr, BIGNUM*, (const unsigned char*, int, BIGNUM*), nullptr) \
    X(BN_bn2hex, nullptr, char*, (const BIGNUM*), nullptr) \
    X(BN_bn2dec, nullptr, char*, (const BIGNUM*), nullptr) \
    X(BN_hex2bn, nullptr, int, (BIGNUM**, const char*), 0) \
    X(BN_dec2bn, nullptr, int, (BIGNUM**, const char*), 0) \
    X(BN_set_word, nullptr, int, (BIGNUM*, unsigned long), 0) \
    X(BN_get_word, nullptr, unsigned long, (const BIGNUM*), 0) \
    X(BN_add, nullptr, int, (BIGNUM*, const BIGNUM*, const BIGNUM*), 0) \
    X(BN_sub, nullptr, int, (BIGNUM*, const BIGNUM*, const BIGNUM*), 0) \
    X(BN_mul, nullptr, int, (BIGNUM*, const BIGNUM*, const BIGNUM*, BN_CTX*), 0) \
    X(BN_mod_exp, nullptr, int, (BIGNUM*, const BIGNUM*, const BIGNUM*, const BIGNUM*, BN_CTX*), 0) \
    X(BN_rand, nullptr, int, (BIGNUM*, int, int, int), 0) \
    X(BN_CTX_new, nullptr, BN_CTX*, (), nullptr) \
    X(BN_CTX_free, nullptr, void, (BN_CTX*), Nothing) \
    X(BN_to_ASN1_INTEGER, nullptr, ASN1_INTEGER*, (const BIGNUM*, ASN1_INTEGER*), nullptr) \
    X(ASN1_INTEGER_to_BN, nullptr, BIGNUM*, (const ASN1_INTEGER*, BIGNUM*), nullptr) \
    /* the error queue */ \
    X(ERR_get_error, nullptr, unsigned long, (), 1) \
    X(ERR_peek_error, nullptr, unsigned long, (), 1) \
    X(ERR_peek_last_error, nullptr, unsigned long, (), 1) \
    X(ERR_clear_error, nullptr, void, (), Nothing) \
    X(ERR_error_string, nullptr, char*, (unsigned long, char*), nullptr) \
    X(ERR_error_string_n, nullptr, void, (unsigned long, char*, std::size_t), Nothing) \
    X(ERR_lib_error_string, nullptr, const char*, (unsigned long), nullptr) \
    X(ERR_func_error_string, nullptr, const char*, (unsigned long), nullptr) \
    X(ERR_reason_error_string, nullptr, const char*, (unsigned long), nullptr) \
    X(ERR_print_errors, nullptr, void, (BIO*), Nothing) \
    X(ERR_load_crypto_strings, nullptr, void, (), Nothing) \
    X(ERR_free_strings, nullptr, void, (), Nothing) \
    X(ERR_remove_state, nullptr, void, (unsigned long), Nothing) \
    X(ERR_remove_thread_state, nullptr, void, (const void*), Nothing) \
    /* DES under its oldest names (key schedules as opaque blocks) */ \
    X(des_set_odd_parity, nullptr, void, (void*), Nothing) \
    X(des_set_key_checked, nullptr, int, (const void*, void*), -1) \
    X(des_key_sched, nullptr, int, (const void*, void*), -1) \
    X(des_ecb_encrypt, nullptr, void, (const void*, void*, void*, int), Nothing) \
    X(des_ncbc_encrypt, nullptr, void, (const unsigned char*, unsigned char*, long, void*, void*, int), Nothing) \
    X(des_ede3_cbc_encrypt, nullptr, void, (const unsigned char*, unsigned char*, long, void*, void*, void*, void*, int), Nothing) \
    /* providers of OpenSSL 3 */ \
    X(OSSL_LIB_CTX_get0_global_default, nullptr, OSSL_LIB_CTX*, (), nullptr) \
    X(OSSL_PROVIDER_available, nullptr, int, (OSSL_LIB_CTX*, const char*), 0) \
    X(OSSL_PROVIDER_load, nullptr, OSSL_PROVIDER*, (OSSL_LIB_CTX*, const char*), nullptr) \
    X(OSSL_PROVIDER_unload, nullptr, int, (OSSL_PROVIDER*), 0) \
    X(OSSL_PROVIDER_set_default_search_path, nullptr, int, (OSSL_LIB_CTX*, const char*), -1)

// clang-format on
