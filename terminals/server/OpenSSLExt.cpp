// The wider OpenSSL binding: loading, the entry points its own routines
// use, the missing-name record and the OpenSSL 3 providers.
#include "terminals/server/OpenSSLExt.h"

#include "framework/Text.h"
#include "platform/LibraryPairs.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace openssl_ext {

namespace {

struct Entries {
    // TLS library
    int (*SSL_library_init)() = nullptr;
    void (*SSL_load_error_strings)() = nullptr;
    // crypto library
    unsigned long (*OpenSSL_version_num)() = nullptr;
    const char* (*OpenSSL_version)(int) = nullptr;
    void (*OPENSSL_add_all_algorithms_noconf)() = nullptr;
    int (*RAND_screen)() = nullptr;
    void (*EVP_cleanup)() = nullptr;
    void (*CRYPTO_cleanup_all_ex_data)() = nullptr;
    void (*ERR_remove_state)(unsigned long) = nullptr;
    int (*CRYPTO_num_locks)() = nullptr;
    void (*CRYPTO_set_locking_callback)(void (*)(int, int, const char*, int)) = nullptr;
    OSSL_LIB_CTX* (*OSSL_LIB_CTX_get0_global_default)() = nullptr;
    int (*OSSL_PROVIDER_available)(OSSL_LIB_CTX*, const char*) = nullptr;
    OSSL_PROVIDER* (*OSSL_PROVIDER_load)(OSSL_LIB_CTX*, const char*) = nullptr;
    int (*OSSL_PROVIDER_unload)(OSSL_PROVIDER*) = nullptr;
    int (*OSSL_PROVIDER_set_default_search_path)(OSSL_LIB_CTX*, const char*) = nullptr;
};

struct State {
    std::mutex Lock;
    std::vector<platform::LibraryPairNames> Pairs = platform::OpenSSLLibraryPairs();
    platform::LoadedLibraryPair Libs;
    Entries Entry;
    std::atomic<bool> Loaded{false};
    bool LoadVerbose = true;
    std::string Unavailable;
    std::vector<std::unique_ptr<std::mutex>> Locks;
    // The providers loading put into the global context, in load order;
    // unloading gives them back (their modules and the child context the
    // legacy one keeps are freed only then).
    std::vector<OSSL_PROVIDER*> Providers;
};

State& S() {
    static State state;
    return state;
}

void LockingCallback(int Mode, int N, const char*, int) {
    State& s = S();
    if (N < 0 || N >= static_cast<int>(s.Locks.size())) return;
    if (Mode & 1)
        s.Locks[N]->lock();
    else
        s.Locks[N]->unlock();
}

template <class F>
void GetProcAddr(State& s, platform::LibraryHandle Lib, F& Slot, const char* Name,
                 const char* Fallback = nullptr) {
    Slot = reinterpret_cast<F>(platform::GetProcAddress(Lib, Name));
    if (!Slot && Fallback) Slot = reinterpret_cast<F>(platform::GetProcAddress(Lib, Fallback));
    if (!Slot && s.LoadVerbose) s.Unavailable += std::string(Name) + "\r\n";
}

void LoadSSLEntryPoints(State& s) {
    Entries& e = s.Entry;
    GetProcAddr(s, s.Libs.Tls, e.SSL_library_init, "SSL_library_init");
    GetProcAddr(s, s.Libs.Tls, e.SSL_load_error_strings, "SSL_load_error_strings");
}

void LoadUtilEntryPoints(State& s) {
    Entries& e = s.Entry;
    platform::LibraryHandle u = s.Libs.Crypto;
    GetProcAddr(s, u, e.OpenSSL_version_num, "OpenSSL_version_num", "SSLeay");
    GetProcAddr(s, u, e.OpenSSL_version, "OpenSSL_version", "SSLeay_version");
    GetProcAddr(s, u, e.OPENSSL_add_all_algorithms_noconf, "OPENSSL_add_all_algorithms_noconf");
    GetProcAddr(s, u, e.RAND_screen, "RAND_screen");
    GetProcAddr(s, u, e.EVP_cleanup, "EVP_cleanup");
    GetProcAddr(s, u, e.CRYPTO_cleanup_all_ex_data, "CRYPTO_cleanup_all_ex_data");
    GetProcAddr(s, u, e.ERR_remove_state, "ERR_remove_state");
    GetProcAddr(s, u, e.CRYPTO_num_locks, "CRYPTO_num_locks");
    GetProcAddr(s, u, e.CRYPTO_set_locking_callback, "CRYPTO_set_locking_callback");
    GetProcAddr(s, u, e.OSSL_LIB_CTX_get0_global_default, "OSSL_LIB_CTX_get0_global_default");
    GetProcAddr(s, u, e.OSSL_PROVIDER_available, "OSSL_PROVIDER_available");
    GetProcAddr(s, u, e.OSSL_PROVIDER_load, "OSSL_PROVIDER_load");
    GetProcAddr(s, u, e.OSSL_PROVIDER_unload, "OSSL_PROVIDER_unload");
    GetProcAddr(s, u, e.OSSL_PROVIDER_set_default_search_path, "OSSL_PROVIDER_set_default_search_path");
}

std::string FullVersion(const State& s) {
    const Entries& e = s.Entry;
    if (e.OpenSSL_version_num && e.OpenSSL_version_num() > 0) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%09lX", e.OpenSSL_version_num());
        const std::string h(hex);
        return h.substr(0, 2) + "." + h.substr(2, 2) + "." + h.substr(4, 2) + "." + h.substr(6);
    }
    if (!e.OpenSSL_version) return std::string();
    const std::string text = e.OpenSSL_version(0) ? e.OpenSSL_version(0) : "";
    const auto first = text.find(' ');
    if (first == std::string::npos) return std::string();
    const auto second = text.find(' ', first + 1);
    return text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

bool Version3(const State& s) {
    const std::string v = FullVersion(s);
    try {
        return !v.empty() && std::stoi(v.substr(0, v.find('.'))) > 2;
    } catch (...) {
        return false;
    }
}

void DestroyAtExit() {
    DestroySSLInterface();
}

} // namespace

bool InitSSLInterface() {
    State& s = S();
    if (s.Loaded) return true;
    std::lock_guard guard(s.Lock);
    // Tested again: two first callers must not load and bind twice.
    if (s.Loaded) return true;
    if (!platform::LoadLibraryPair(s.Pairs, platform::PairSearch::FirstCryptoDecides, s.Libs)) return false;
    LoadSSLEntryPoints(s);
    LoadUtilEntryPoints(s);
    const Entries& e = s.Entry;
    if (e.SSL_library_init) e.SSL_library_init();
    if (e.SSL_load_error_strings) e.SSL_load_error_strings();
    if (e.OPENSSL_add_all_algorithms_noconf) e.OPENSSL_add_all_algorithms_noconf();
    if (e.RAND_screen) e.RAND_screen();
    if (e.CRYPTO_num_locks && e.CRYPTO_set_locking_callback) {
        const int n = e.CRYPTO_num_locks();
        for (int i = 0; i < n; ++i)
            s.Locks.push_back(std::make_unique<std::mutex>());
        e.CRYPTO_set_locking_callback(&LockingCallback);
    }
    s.Loaded = true;
    if (Version3(s) && e.OSSL_PROVIDER_set_default_search_path && e.OSSL_PROVIDER_load &&
        !s.Libs.TlsFile.empty()) {
        // The provider modules of this system sit in "ossl-modules" below
        // the libraries' folder.
        std::string folder = s.Libs.TlsFile.substr(0, s.Libs.TlsFile.rfind('/'));
        if (DirectoryExists(folder + "/ossl-modules")) folder += "/ossl-modules";
        e.OSSL_PROVIDER_set_default_search_path(nullptr, folder.c_str());
        // Loading any provider by hand stops the default one from loading
        // on its own, which would take every ordinary algorithm away from
        // the rest of the process: load it first, then the old ciphers.
        for (const char* name : {"default", "legacy"})
            if (OSSL_PROVIDER* provider = e.OSSL_PROVIDER_load(nullptr, name))
                s.Providers.push_back(provider);
    }
    // OpenSSL frees its global context at exit from a handler it registered
    // when first used, and a provider still loaded then is never freed, nor
    // could it be unloaded after. Ours, registered later, runs first.
    static const bool unloadAtExit = std::atexit(&DestroyAtExit) == 0;
    (void)unloadAtExit;
    return true;
}

bool DestroySSLInterface() {
    State& s = S();
    if (!s.Loaded) return true;
    std::lock_guard guard(s.Lock);
    if (!s.Loaded) return true;
    const Entries& e = s.Entry;
    // The old ciphers go before the default ones they were loaded beside.
    if (e.OSSL_PROVIDER_unload)
        for (auto it = s.Providers.rbegin(); it != s.Providers.rend(); ++it)
            e.OSSL_PROVIDER_unload(*it);
    s.Providers.clear();
    if (e.CRYPTO_set_locking_callback && e.CRYPTO_num_locks) e.CRYPTO_set_locking_callback(nullptr);
    s.Locks.clear();
    if (e.EVP_cleanup) e.EVP_cleanup();
    if (e.CRYPTO_cleanup_all_ex_data) e.CRYPTO_cleanup_all_ex_data();
    if (e.ERR_remove_state) e.ERR_remove_state(0);
    s.Entry = Entries{};
    s.Loaded = false;
    platform::FreeLibraryPair(s.Libs);
    return true;
}

bool IsSSLloaded() {
    return S().Loaded;
}

std::string SSLLibFile() {
    std::lock_guard guard(S().Lock);
    return S().Libs.TlsFile;
}

std::string SSLUtilFile() {
    std::lock_guard guard(S().Lock);
    return S().Libs.CryptoFile;
}

void SetLibraryPairs(const std::vector<tls_openssl::LibraryPair>& Pairs) {
    std::lock_guard guard(S().Lock);
    if (Pairs.empty()) {
        S().Pairs = platform::OpenSSLLibraryPairs();
        return;
    }
    S().Pairs.clear();
    for (const auto& pair : Pairs)
        S().Pairs.push_back({pair.Crypto, pair.Tls});
}

void SetLoadVerbose(bool Value) {
    std::lock_guard guard(S().Lock);
    S().LoadVerbose = Value;
}

std::string OpenSSL_unavailable_functions() {
    std::lock_guard guard(S().Lock);
    return S().Unavailable;
}

std::string OpenSSLFullVersion() {
    if (!IsSSLloaded()) return std::string();
    return FullVersion(S());
}

bool IsOpenSSL3() {
    return IsSSLloaded() && Version3(S());
}

void EVPcleanup() {
    if (InitSSLInterface() && S().Entry.EVP_cleanup) S().Entry.EVP_cleanup();
}

void CRYPTOcleanupAllExData() {
    if (InitSSLInterface() && S().Entry.CRYPTO_cleanup_all_ex_data) S().Entry.CRYPTO_cleanup_all_ex_data();
}

OSSL_PROVIDER* OSSL_PROVIDER_load(OSSL_LIB_CTX* Ctx, const std::string& Name) {
    if (!InitSSLInterface() || !S().Entry.OSSL_PROVIDER_load) return nullptr;
    return S().Entry.OSSL_PROVIDER_load(Ctx, Name.c_str());
}

int OSSL_PROVIDER_set_default_search_path(OSSL_LIB_CTX* Ctx, const std::string& Path) {
    if (!InitSSLInterface() || !S().Entry.OSSL_PROVIDER_set_default_search_path) return -1;
    return S().Entry.OSSL_PROVIDER_set_default_search_path(Ctx, Path.c_str());
}

bool OSSL_PROVIDER_available(OSSL_LIB_CTX* Ctx, const std::string& Name) {
    if (!InitSSLInterface() || !S().Entry.OSSL_PROVIDER_available) return false;
    return S().Entry.OSSL_PROVIDER_available(Ctx, Name.c_str()) == 1;
}

} // namespace openssl_ext
