// The wider OpenSSL binding: loading, the table-driven binding of its entry
// points, the missing-name record and the OpenSSL 3 providers.
#include "terminals/server/OpenSSLExt.h"

#include "framework/Text.h"
#include "platform/LibraryPairs.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>

namespace openssl_ext {

namespace {

enum class Library { Tls, Util };

struct EntryName {
    Library Lib;
    Fn Id;
    const char* Name;
    const char* Fallback; // tried when Name is missing; nullptr: none
};

constexpr EntryName kEntries[] = {
#define OPENSSL_EXT_TLS_ROW(Name, Fallback, ...) {Library::Tls, Fn::Name, #Name, Fallback},
#define OPENSSL_EXT_UTIL_ROW(Name, Fallback, ...) {Library::Util, Fn::Name, #Name, Fallback},
    OPENSSL_EXT_TLS_ENTRIES(OPENSSL_EXT_TLS_ROW) OPENSSL_EXT_UTIL_ENTRIES(OPENSSL_EXT_UTIL_ROW)
#undef OPENSSL_EXT_TLS_ROW
#undef OPENSSL_EXT_UTIL_ROW
};
static_assert(std::size(kEntries) == static_cast<std::size_t>(Fn::Count));

using ProviderUnloadFn = int (*)(OSSL_PROVIDER*);

struct State {
    std::mutex Lock; // loading, binding, clearing and unloading
    std::vector<platform::LibraryPairNames> Pairs = platform::OpenSSLLibraryPairs();
    std::string LibPath;
    platform::LoadedLibraryPair Libs;
    // Read by the wrappers without the lock.
    std::array<std::atomic<void*>, static_cast<std::size_t>(Fn::Count)> Slots{};
    std::atomic<bool> Loaded{false};
    bool LoadVerbose = true;
    std::string Unavailable;
    std::set<std::string> UnavailableNames; // each listed once, however often bound
    std::vector<std::unique_ptr<std::mutex>> Locks;
    // The providers loading put into the global context, in load order, and
    // the routine that gives them back, kept apart from the entry points so
    // that clearing those cannot strand them.
    std::vector<OSSL_PROVIDER*> Providers;
    ProviderUnloadFn ProviderUnload = nullptr;
};

State& S() {
    static State state;
    return state;
}

template <class F> F Entry(const State& s, Fn Id) {
    return reinterpret_cast<F>(s.Slots[static_cast<std::size_t>(Id)].load(std::memory_order_acquire));
}

void LockingCallback(int Mode, int N, const char*, int) {
    State& s = S();
    if (N < 0 || N >= static_cast<int>(s.Locks.size())) return;
    if (Mode & 1)
        s.Locks[N]->lock();
    else
        s.Locks[N]->unlock();
}

// The address of an entry point under its name, else under its older one;
// an entry point missing under both is recorded by its first name.
void* GetProcAddr(State& s, platform::LibraryHandle Module, const char* Name, const char* Fallback) {
    void* address = platform::GetProcAddress(Module, Name);
    if (!address && Fallback) address = platform::GetProcAddress(Module, Fallback);
    if (!address && s.LoadVerbose && s.UnavailableNames.insert(Name).second)
        s.Unavailable += std::string(Name) + "\r\n";
    return address;
}

void LoadEntryPoints(State& s, Library Lib) {
    const platform::LibraryHandle module = Lib == Library::Tls ? s.Libs.Tls : s.Libs.Crypto;
    if (!module) return;
    for (const EntryName& e : kEntries)
        if (e.Lib == Lib)
            s.Slots[static_cast<std::size_t>(e.Id)].store(GetProcAddr(s, module, e.Name, e.Fallback),
                                                          std::memory_order_release);
}

void ClearEntryPoints(State& s, Library Lib) {
    for (const EntryName& e : kEntries)
        if (e.Lib == Lib) s.Slots[static_cast<std::size_t>(e.Id)].store(nullptr, std::memory_order_release);
}

void UnloadLibrariesLocked(State& s) {
    // The old ciphers go before the default ones they were loaded beside,
    // and both before the library that runs them.
    if (s.ProviderUnload)
        for (auto it = s.Providers.rbegin(); it != s.Providers.rend(); ++it)
            s.ProviderUnload(*it);
    s.Providers.clear();
    s.ProviderUnload = nullptr;
    s.Loaded = false;
    // The files stay loaded while the socket library's binding uses them.
    platform::FreeLibraryPair(s.Libs);
}

std::vector<platform::LibraryPairNames> PairsIn(const State& s) {
    if (s.LibPath.empty()) return s.Pairs;
    std::vector<platform::LibraryPairNames> pairs;
    for (const auto& pair : s.Pairs)
        pairs.push_back({s.LibPath + pair.Crypto, s.LibPath + pair.Tls});
    return pairs;
}

std::string FullVersion(const State& s) {
    const auto versionNum = Entry<unsigned long (*)()>(s, Fn::OpenSSL_version_num);
    if (versionNum && versionNum() > 0) {
        char hex[24];
        std::snprintf(hex, sizeof hex, "%09lX", versionNum());
        const std::string h(hex);
        return h.substr(0, 2) + "." + h.substr(2, 2) + "." + h.substr(4, 2) + "." + h.substr(6);
    }
    const auto version = Entry<const char* (*)(int)>(s, Fn::OpenSSL_version);
    const char* raw = version ? version(0) : nullptr;
    const std::string text = raw ? raw : "";
    const auto first = text.find(' ');
    if (first == std::string::npos) return std::string();
    const auto second = text.find(' ', first + 1);
    return text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

bool Version3(const State& s) {
    const std::string v = FullVersion(s);
    const auto dot = v.find('.');
    const std::string major = v.substr(0, dot);
    if (major.empty() || major.size() > 4 || major.find_first_not_of("0123456789") != std::string::npos)
        return false;
    return std::stoi(major) > 2;
}

void LoadProviders(State& s) {
    const auto setPath =
        Entry<int (*)(OSSL_LIB_CTX*, const char*)>(s, Fn::OSSL_PROVIDER_set_default_search_path);
    const auto load = Entry<OSSL_PROVIDER* (*)(OSSL_LIB_CTX*, const char*)>(s, Fn::OSSL_PROVIDER_load);
    if (!load) return;
    if (setPath && !s.Libs.TlsFile.empty()) {
        // This system keeps the provider modules in "ossl-modules" below the
        // libraries' folder.
        std::string folder = s.Libs.TlsFile.substr(0, s.Libs.TlsFile.rfind('/'));
        if (DirectoryExists(folder + "/ossl-modules")) folder += "/ossl-modules";
        setPath(nullptr, folder.c_str());
    }
    s.ProviderUnload = Entry<ProviderUnloadFn>(s, Fn::OSSL_PROVIDER_unload);
    // Loading any provider by hand stops the default one from loading on its
    // own, which would take every ordinary algorithm away from the rest of
    // the process: load it first, then the old ciphers. A "legacy" that does
    // not load only leaves those out.
    // The default one is asked for before that: the question brings it up as
    // the process's own first use of OpenSSL would, so that loading it by
    // hand only takes a reference of the binding's. Unloading gives that
    // reference back and leaves the process its default provider, as it had
    // before the binding; without this, it would unload the only one, and
    // every TLS context made after would fail.
    if (const auto available = Entry<int (*)(OSSL_LIB_CTX*, const char*)>(s, Fn::OSSL_PROVIDER_available))
        available(nullptr, "default");
    for (const char* name : {"default", "legacy"})
        if (OSSL_PROVIDER* provider = load(nullptr, name)) s.Providers.push_back(provider);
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
    if (!platform::LoadLibraryPair(PairsIn(s), platform::PairSearch::FirstCryptoDecides, s.Libs))
        return false;
    s.Unavailable.clear();
    s.UnavailableNames.clear();
    LoadEntryPoints(s, Library::Tls);
    LoadEntryPoints(s, Library::Util);
    if (const auto f = Entry<int (*)()>(s, Fn::SSL_library_init)) f();
    if (const auto f = Entry<void (*)()>(s, Fn::SSL_load_error_strings)) f();
    if (const auto f = Entry<void (*)()>(s, Fn::OPENSSL_add_all_algorithms_noconf)) f();
    if (const auto f = Entry<void (*)()>(s, Fn::RAND_screen)) f();
    const auto numLocks = Entry<int (*)()>(s, Fn::CRYPTO_num_locks);
    const auto setLocking = Entry<void (*)(LockingCb)>(s, Fn::CRYPTO_set_locking_callback);
    if (numLocks && setLocking) {
        const int n = numLocks();
        for (int i = 0; i < n; ++i)
            s.Locks.push_back(std::make_unique<std::mutex>());
        setLocking(&LockingCallback);
    }
    s.Loaded = true;
    if (Version3(s)) LoadProviders(s);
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
    if (const auto setLocking = Entry<void (*)(LockingCb)>(s, Fn::CRYPTO_set_locking_callback);
        setLocking && Entry<int (*)()>(s, Fn::CRYPTO_num_locks))
        setLocking(nullptr);
    s.Locks.clear();
    if (const auto f = Entry<void (*)()>(s, Fn::EVP_cleanup)) f();
    if (const auto f = Entry<void (*)()>(s, Fn::CRYPTO_cleanup_all_ex_data)) f();
    if (const auto f = Entry<void (*)(unsigned long)>(s, Fn::ERR_remove_state)) f(0);
    ClearEntryPoints(s, Library::Tls);
    ClearEntryPoints(s, Library::Util);
    UnloadLibrariesLocked(s);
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

void SetSSLLibPath(const std::string& Path) {
    std::lock_guard guard(S().Lock);
    S().LibPath = Path.empty() || Path.back() == '/' ? Path : Path + "/";
}

std::string SSLLibPath() {
    std::lock_guard guard(S().Lock);
    return S().LibPath;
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

void LoadSSLEntryPoints() {
    std::lock_guard guard(S().Lock);
    LoadEntryPoints(S(), Library::Tls);
}

void LoadUtilEntryPoints() {
    std::lock_guard guard(S().Lock);
    LoadEntryPoints(S(), Library::Util);
}

void ClearSSLEntryPoints() {
    std::lock_guard guard(S().Lock);
    ClearEntryPoints(S(), Library::Tls);
}

void ClearUtilEntryPoints() {
    std::lock_guard guard(S().Lock);
    ClearEntryPoints(S(), Library::Util);
}

void UnloadLibraries() {
    std::lock_guard guard(S().Lock);
    // Entry points into libraries that may be gone must not stay callable.
    ClearEntryPoints(S(), Library::Tls);
    ClearEntryPoints(S(), Library::Util);
    UnloadLibrariesLocked(S());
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

void* EntryPoint(Fn Id) {
    if (!InitSSLInterface()) return nullptr;
    return S().Slots[static_cast<std::size_t>(Id)].load(std::memory_order_acquire);
}

void EVPcleanup() {
    EVP_cleanup();
}

void CRYPTOcleanupAllExData() {
    CRYPTO_cleanup_all_ex_data();
}

} // namespace openssl_ext
