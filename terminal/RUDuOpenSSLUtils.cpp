// Program-end clean-up of the wider OpenSSL binding.
#include "terminal/RUDuOpenSSLUtils.h"

#include "terminal/OpenSSLExt.h"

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
    openssl_ext::EVPcleanup();
    Loaded = false;
}

} // namespace RUDuOpenSSLUtils
