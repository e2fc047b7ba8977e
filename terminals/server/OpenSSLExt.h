// The wider OpenSSL binding of the terminal side: the same library pairs
// and loading rules as the socket library's binding, with a record of the
// entry points the loaded libraries lack, the full version text, and on
// OpenSSL 3 the provider that keeps the old ciphers. Only the program-end
// clean-up of RUDuOpenSSLUtils reaches it.
#pragma once

#include "terminals/sockets/tls_openssl_lib.h"

#include <string>
#include <vector>

namespace openssl_ext {

struct OSSL_LIB_CTX;
struct OSSL_PROVIDER;

// Loads and binds once (retried after a failure); true when both libraries
// are loaded. On OpenSSL 3 it also points the provider search at the
// loaded library's module folder and loads the "legacy" provider next to
// the "default" one. Thread-safe. A binding still loaded at exit is let go
// of before OpenSSL's own clean-up runs.
bool InitSSLInterface();
// Unloads the providers it loaded, cleans up and lets the libraries go;
// true at once when not loaded.
bool DestroySSLInterface();
bool IsSSLloaded();
std::string SSLLibFile();
std::string SSLUtilFile();
// Tests may replace the pairs (an empty list restores the default).
void SetLibraryPairs(const std::vector<tls_openssl::LibraryPair>& Pairs);

// While set (it is from the start), every entry point the libraries lack is
// added to OpenSSL_unavailable_functions, one name per line (CR LF).
void SetLoadVerbose(bool Value);
std::string OpenSSL_unavailable_functions();

// "03.00.00.070" from the numeric version, else the second word of the
// version text; empty when not loaded.
std::string OpenSSLFullVersion();
// The number before the first "." of the full version is above 2.
bool IsOpenSSL3();

// These two load the binding first when needed.
void EVPcleanup();
void CRYPTOcleanupAllExData();
// nullptr / -1 when not callable.
OSSL_PROVIDER* OSSL_PROVIDER_load(OSSL_LIB_CTX* Ctx, const std::string& Name);
int OSSL_PROVIDER_set_default_search_path(OSSL_LIB_CTX* Ctx, const std::string& Path);
// False when not callable.
bool OSSL_PROVIDER_available(OSSL_LIB_CTX* Ctx, const std::string& Name);

} // namespace openssl_ext
