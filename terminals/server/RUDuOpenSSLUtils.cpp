// Program-end clean-up of the wider OpenSSL binding.
#include "terminals/server/RUDuOpenSSLUtils.h"

#include "terminals/server/OpenSSLExt.h"

#include <atomic>

namespace RUDuOpenSSLUtils {

namespace {
std::atomic<bool> Loaded{false};

// Runs FreeOpenSSL when the program ends.
struct AtProgramEnd {
    ~AtProgramEnd() { FreeOpenSSL(); }
} atProgramEnd;
} // namespace

bool OpenSSLLoaded() {
    return Loaded;
}

void SetOpenSSLLoaded(bool Value) {
    Loaded = Value;
}

void FreeOpenSSL() {
    if (!Loaded) return;
    // Lets go of the binding when it is loaded (its EVP clean-up included)
    // and does not load the libraries only to clean them up.
    openssl_ext::DestroySSLInterface();
    Loaded = false;
}

} // namespace RUDuOpenSSLUtils
