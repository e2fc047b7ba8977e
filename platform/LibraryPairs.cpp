// Shared loading of library pairs with per-binding references.
#include "platform/LibraryPairs.h"

#include <map>
#include <mutex>

namespace platform {

namespace {

// References per handle: the dynamic-library layer keeps one handle per
// name, so two bindings of the same file share it, and freeing it for one
// would pull the code from under the other.
std::mutex& Lock() {
    static std::mutex lock;
    return lock;
}
std::map<LibraryHandle, int>& References() {
    static std::map<LibraryHandle, int> references;
    return references;
}

LibraryHandle Take(const std::string& Name, std::string* Reasons) {
    std::string error;
    LibraryHandle handle = LoadLibrary(Name, &error);
    if (!handle) {
        if (Reasons) *Reasons += error + "\n";
        return nullptr;
    }
    ++References()[handle];
    return handle;
}

void Drop(LibraryHandle Handle) {
    if (!Handle) return;
    auto it = References().find(Handle);
    if (it == References().end()) return;
    if (--it->second > 0) return;
    References().erase(it);
    FreeLibrary(Handle);
}

} // namespace

const std::vector<LibraryPairNames>& OpenSSLLibraryPairs() {
    static const std::vector<LibraryPairNames> pairs = {
        {"libcrypto.so.3", "libssl.so.3"},         {"libcrypto.so.1.1", "libssl.so.1.1"},
        {"libcrypto.so.1.0.2", "libssl.so.1.0.2"}, {"libcrypto.so.1.0.0", "libssl.so.1.0.0"},
        {"libcrypto.so.10", "libssl.so.10"},       {"libcrypto.so", "libssl.so"},
    };
    return pairs;
}

bool LoadLibraryPair(const std::vector<LibraryPairNames>& Pairs, PairSearch Search, LoadedLibraryPair& Out,
                     std::string* Reasons) {
    std::lock_guard guard(Lock());
    Out = LoadedLibraryPair{};
    for (const LibraryPairNames& pair : Pairs) {
        LibraryHandle crypto = Take(pair.Crypto, Reasons);
        if (!crypto) continue;
        LibraryHandle tls = Take(pair.Tls, Reasons);
        if (tls) {
            Out.Crypto = crypto;
            Out.Tls = tls;
            Out.Names = pair;
            Out.CryptoFile = GetModuleFileName(crypto);
            Out.TlsFile = GetModuleFileName(tls);
            return true;
        }
        Drop(crypto);
        if (Search == PairSearch::FirstCryptoDecides) return false;
    }
    return false;
}

void FreeLibraryPair(LoadedLibraryPair& Pair) {
    std::lock_guard guard(Lock());
    Drop(Pair.Tls);
    Drop(Pair.Crypto);
    Pair = LoadedLibraryPair{};
}

} // namespace platform
