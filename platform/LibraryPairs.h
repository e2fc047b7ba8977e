// Libraries that only work as a pair (OpenSSL's crypto and TLS libraries),
// found by file name at run time and shared by every binding of the
// process: each binding takes its own reference, and a pair is unloaded
// only when the last binding lets it go.
#pragma once

#include "platform/DynLib.h"

#include <string>
#include <vector>

namespace platform {

struct LibraryPairNames {
    std::string Crypto; // loaded first
    std::string Tls;
};

// The OpenSSL library files of this system, newest first (3.x, 1.1, 1.0.x,
// then the unversioned development names).
const std::vector<LibraryPairNames>& OpenSSLLibraryPairs();

// How the pairs are searched.
enum class PairSearch {
    // The first crypto library that loads decides: its own partner must
    // load too, or the search fails (no mixing with another pair).
    FirstCryptoDecides,
    // Pairs whose partner is missing are skipped; the first complete pair wins.
    FirstCompletePair,
};

struct LoadedLibraryPair {
    LibraryHandle Crypto = nullptr;
    LibraryHandle Tls = nullptr;
    LibraryPairNames Names;          // as tried
    std::string CryptoFile, TlsFile; // full file names, asked of the system
    bool Loaded() const { return Crypto && Tls; }
};

// Loads a pair; on failure nothing stays loaded and `reasons` (when given)
// holds the system's reason for every attempt, one per line. Thread-safe.
bool LoadLibraryPair(const std::vector<LibraryPairNames>& Pairs, PairSearch Search, LoadedLibraryPair& Out,
                     std::string* Reasons = nullptr);
// Lets a loaded pair go; the files are unloaded when no other binding holds
// them. `Pair` is emptied.
void FreeLibraryPair(LoadedLibraryPair& Pair);

} // namespace platform
