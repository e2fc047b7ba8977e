// Library pairs shared by several bindings: the search rules, and that one
// binding letting a pair go leaves it loaded for another.
#include "platform/LibraryPairs.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(LibraryPairs, TheSearchRuleDecidesWhetherAnIncompletePairEndsTheSearch) {
    // Both entries name the same libcrypto and only the second has a libssl that can load, so the
    // result depends on the search rule alone.
    const std::vector<LibraryPairNames> pairs = {{"libcrypto.so.3", "libssl-missing.so"},
                                                 {"libcrypto.so.3", "libssl.so.3"}};
    LoadedLibraryPair pair;
    std::string reasons;
    // The first entry's libcrypto loads, so its missing libssl ends the search in failure; the
    // complete second entry is not used.
    EXPECT_FALSE(LoadLibraryPair(pairs, PairSearch::FirstCryptoDecides, pair, &reasons));
    EXPECT_FALSE(pair.Loaded());
    EXPECT_NE(reasons.find("libssl-missing.so"), std::string::npos) << reasons;

    // With the same list, this rule passes over the incomplete first entry and takes the second.
    ASSERT_TRUE(LoadLibraryPair(pairs, PairSearch::FirstCompletePair, pair));
    EXPECT_EQ(pair.Names.Tls, "libssl.so.3");
    EXPECT_NE(pair.TlsFile.find("libssl.so.3"), std::string::npos);
    FreeLibraryPair(pair);
    EXPECT_FALSE(pair.Loaded());
}

TEST(LibraryPairs, APairStaysLoadedWhileAnotherBindingHoldsIt) {
    LoadedLibraryPair first, second;
    ASSERT_TRUE(LoadLibraryPair(OpenSSLLibraryPairs(), PairSearch::FirstCryptoDecides, first));
    ASSERT_TRUE(LoadLibraryPair(OpenSSLLibraryPairs(), PairSearch::FirstCryptoDecides, second));
    // Copied because the name is still needed after both pairs are freed.
    const std::string tls = first.Names.Tls;
    FreeLibraryPair(first);
    EXPECT_NE(GetModuleHandle(tls), nullptr);
    EXPECT_NE(GetProcAddress(second.Tls, "SSL_CTX_new"), nullptr);
    FreeLibraryPair(second);
    // Holds only if nothing else in the process keeps this libssl loaded, such as a pair another
    // test did not free.
    EXPECT_EQ(GetModuleHandle(tls), nullptr);
}
