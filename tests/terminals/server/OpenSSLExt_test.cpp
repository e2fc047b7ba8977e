// The wider OpenSSL binding on this system's OpenSSL 3: the same pairing
// rule as the socket library's binding, the record of missing entry points,
// the full version, and the old-cipher provider loaded without taking the
// default one away.
#include "terminals/server/OpenSSLExt.h"
#include "terminals/server/RUDuOpenSSLUtils.h"

#include "platform/DynLib.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace openssl_ext;

TEST(OpenSSLExt, LoadsLikeTheSocketBindingAndRecordsMissingNames) {
    DestroySSLInterface();
    SetLibraryPairs({{"libcrypto.so.3", "libssl-missing.so"}, {"libcrypto.so.3", "libssl.so.3"}});
    EXPECT_FALSE(InitSSLInterface());
    EXPECT_EQ(OSSL_PROVIDER_load(nullptr, "legacy"), nullptr);
    EXPECT_EQ(OSSL_PROVIDER_set_default_search_path(nullptr, "/tmp"), -1);
    SetLibraryPairs({});

    ASSERT_TRUE(InitSSLInterface());
    EXPECT_NE(SSLLibFile().find("libssl.so.3"), std::string::npos);
    const std::string version = OpenSSLFullVersion();
    EXPECT_EQ(version.substr(0, 3), "03.") << version;
    EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 3) << version;
    EXPECT_TRUE(IsOpenSSL3());
    // Routines of older versions are gone from 3.x and are listed, one a line.
    const std::string missing = OpenSSL_unavailable_functions();
    EXPECT_NE(missing.find("CRYPTO_num_locks\r\n"), std::string::npos) << missing;
    EXPECT_NE(missing.find("SSL_library_init\r\n"), std::string::npos) << missing;
    EXPECT_EQ(missing.find("OSSL_PROVIDER_load\r\n"), std::string::npos) << missing;
}

TEST(OpenSSLExt, OpenSSL3GetsTheLegacyProviderBesideTheDefault) {
    ASSERT_TRUE(InitSSLInterface());
    EXPECT_TRUE(OSSL_PROVIDER_available(nullptr, "legacy"));
    EXPECT_TRUE(OSSL_PROVIDER_available(nullptr, "default"));
}

namespace {
// Asks the crypto library itself, through a handle of the test's own, so the
// answer does not depend on the binding being loaded.
bool ProviderActive(const char* Name) {
    platform::LibraryHandle crypto = platform::LoadLibrary("libcrypto.so.3");
    if (!crypto) {
        ADD_FAILURE() << "libcrypto.so.3 does not load";
        return false;
    }
    auto available =
        platform::GetProc<int (*)(OSSL_LIB_CTX*, const char*)>(crypto, "OSSL_PROVIDER_available");
    const bool active = available && available(nullptr, Name) == 1;
    platform::FreeLibrary(crypto);
    return active;
}
} // namespace

// The providers loading put into the process's global context are its to
// give back: unloaded with the binding, loaded again with it.
TEST(OpenSSLExt, UnloadingGivesTheProvidersBack) {
    ASSERT_TRUE(InitSSLInterface());
    ASSERT_TRUE(OSSL_PROVIDER_available(nullptr, "legacy"));
    EXPECT_TRUE(DestroySSLInterface());
    EXPECT_FALSE(IsSSLloaded());
    EXPECT_FALSE(ProviderActive("legacy"));
    EXPECT_FALSE(ProviderActive("default"));

    ASSERT_TRUE(InitSSLInterface());
    EXPECT_TRUE(OSSL_PROVIDER_available(nullptr, "legacy"));
    EXPECT_TRUE(OSSL_PROVIDER_available(nullptr, "default"));
    EXPECT_TRUE(DestroySSLInterface());
}

// The clean-up lets go of a binding in use and never loads one only to
// clean it up.
TEST(OpenSSLExt, ProgramEndCleanUpRunsOnlyWhenTheBindingWasUsed) {
    using namespace RUDuOpenSSLUtils;
    EXPECT_FALSE(OpenSSLLoaded());
    FreeOpenSSL();
    SetOpenSSLLoaded(true);
    FreeOpenSSL();
    EXPECT_FALSE(OpenSSLLoaded());
    EXPECT_FALSE(IsSSLloaded());

    ASSERT_TRUE(InitSSLInterface());
    FreeOpenSSL();
    EXPECT_TRUE(IsSSLloaded());
    SetOpenSSLLoaded(true);
    FreeOpenSSL();
    EXPECT_FALSE(IsSSLloaded());
    EXPECT_FALSE(ProviderActive("legacy"));
}
